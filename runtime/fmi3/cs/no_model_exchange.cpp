// A Co-Simulation library exports the Model Exchange functions as FMI 3.0
// requires, and refuses them; event mode is among them, since the
// Co-Simulation libraries have none.
#include "runtime/fmi3/face.h"

using namespace corvane;
using namespace corvane::fmi3;

namespace {

// Completes the sentence RefuseUnsupported builds, so it carries no function name and no full
// stop: fmi3SetTime reports "[fmi3SetTime]: Not supported: this library implements Co-Simulation
// only."
constexpr const char* kCoSimulationOnly = "this library implements Co-Simulation only";

// A refusal is not free of effect: RefuseUnsupported moves the instance to kTerminated before it
// logs, so a host that tries one of these functions in the middle of a run has its next fmi3DoStep
// refused as well. A null handle gets fmi3Error with no message, as there is no instance to log
// through.
fmi3Status RefuseModelExchange(fmi3Instance c, const char* functionName, const char* what = kCoSimulationOnly) {
    return RefuseUnsupported(AsInstance(c), functionName, what);
}

}  // namespace

CORVANE_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                                         fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                                         fmi3LogMessageCallback logMessage) {
    // No instance exists to log through, so the message goes straight to the host's callback, and
    // only with loggingOn set and a callback given. The null return reports the failure either
    // way.
    RefuseInstantiation(loggingOn, environment, logMessage,
                        "[fmi3InstantiateModelExchange]: Not supported: this library implements Co-Simulation only.");
    return nullptr;
}

CORVANE_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c) { return RefuseModelExchange(c, "fmi3EnterEventMode", kNoEventMode); }

// The output pointers are unnamed and stay unwritten, so a host must look at the status before it
// reads them.
CORVANE_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance c, fmi3Boolean*, fmi3Boolean*, fmi3Boolean*,
                                                   fmi3Boolean*, fmi3Boolean*, fmi3Float64*) {
    return RefuseModelExchange(c, "fmi3UpdateDiscreteStates", kNoEventMode);
}

CORVANE_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance c) { return RefuseModelExchange(c, "fmi3EnterContinuousTimeMode"); }

CORVANE_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance c, fmi3Boolean, fmi3Boolean*, fmi3Boolean*) {
    return RefuseModelExchange(c, "fmi3CompletedIntegratorStep");
}

CORVANE_EXPORT fmi3Status fmi3SetTime(fmi3Instance c, fmi3Float64) { return RefuseModelExchange(c, "fmi3SetTime"); }

CORVANE_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance c, const fmi3Float64[], size_t) {
    return RefuseModelExchange(c, "fmi3SetContinuousStates");
}

CORVANE_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance c, fmi3Float64[], size_t) {
    return RefuseModelExchange(c, "fmi3GetContinuousStateDerivatives");
}

CORVANE_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance c, fmi3Float64[], size_t) {
    return RefuseModelExchange(c, "fmi3GetEventIndicators");
}

CORVANE_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance c, fmi3Float64[], size_t) {
    return RefuseModelExchange(c, "fmi3GetContinuousStates");
}

CORVANE_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance c, fmi3Float64[], size_t) {
    return RefuseModelExchange(c, "fmi3GetNominalsOfContinuousStates");
}

// The count is left as the host had it, not set to zero.
CORVANE_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance c, size_t*) {
    return RefuseModelExchange(c, "fmi3GetNumberOfEventIndicators");
}

CORVANE_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance c, size_t*) {
    return RefuseModelExchange(c, "fmi3GetNumberOfContinuousStates");
}
