// A Model Exchange library exports the Co-Simulation functions as FMI 3.0
// requires, and refuses them.
#include "runtime/fmi3/face.h"

using namespace corvane;
using namespace corvane::fmi3;

namespace {
// Completes the refusal message of the three functions below that take an instance. The
// instantiation refusal writes its own sentence, because it passes a whole message with the
// function name already in brackets.
constexpr const char* kModelExchangeOnly = "this library implements Model Exchange only";
}  // namespace

// No instance exists yet to report through, so the host's own callback and environment go to the
// refusal with loggingOn. The other arguments stay unnamed because nothing reads them.
CORVANE_EXPORT fmi3Instance fmi3InstantiateCoSimulation(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                                        fmi3Boolean loggingOn, fmi3Boolean, fmi3Boolean,
                                                        const fmi3ValueReference[], size_t,
                                                        fmi3InstanceEnvironment environment,
                                                        fmi3LogMessageCallback logMessage,
                                                        fmi3IntermediateUpdateCallback) {
    RefuseInstantiation(loggingOn, environment, logMessage,
                        "[fmi3InstantiateCoSimulation]: Not supported: this library implements Model Exchange only.");
    // A null instance is how FMI tells the host that instantiation failed.
    return nullptr;
}

CORVANE_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance c) {
    return RefuseUnsupported(AsInstance(c), "fmi3EnterStepMode", kModelExchangeOnly);
}

CORVANE_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                   const fmi3Int32[], fmi3Float64[], size_t) {
    return RefuseUnsupported(AsInstance(c), "fmi3GetOutputDerivatives", kModelExchangeOnly);
}

// The four output pointers are unnamed and never written, so a host must look at the status before
// it reads them.
CORVANE_EXPORT fmi3Status fmi3DoStep(fmi3Instance c, fmi3Float64, fmi3Float64, fmi3Boolean, fmi3Boolean*,
                                     fmi3Boolean*, fmi3Boolean*, fmi3Float64*) {
    return RefuseUnsupported(AsInstance(c), "fmi3DoStep", kModelExchangeOnly);
}
