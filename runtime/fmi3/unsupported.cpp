// The FMI 3.0 functions of features the models do not have: Scheduled
// Execution, clocks, structural parameters (configuration mode), directional
// and adjoint derivatives and per-element dependencies. The model description
// announces none of them; a host that calls one anyway gets fmi3Error and a
// message naming what is missing.
#include "runtime/fmi3/face.h"

using namespace corvane;
using namespace corvane::fmi3;

namespace {

// Shared by the ten clock, interval and shift functions below, so that they all give the same
// reason.
constexpr const char* kNoClocks = "the model has no clocks";
// Shared by the directional and the adjoint function, so the text has to stay true of both.
constexpr const char* kNoDerivatives = "the model provides no directional or adjoint derivatives";

// The common path of the refusals that take an instance: it converts the opaque handle and hands
// back the status of RefuseUnsupported. The host's arrays and counts are not passed on, so they
// are neither validated nor written, and the reason given is the missing feature even when the
// arguments are wrong too.
fmi3Status RefuseFeature(fmi3Instance c, const char* functionName, const char* what) {
    return RefuseUnsupported(AsInstance(c), functionName, what);
}

}  // namespace

// The three callbacks for clock updates and preemption are dropped unnamed. Only the logging
// arguments are used, since without an instance the refusal has no other way to the host.
CORVANE_EXPORT fmi3Instance fmi3InstantiateScheduledExecution(
    fmi3String, fmi3String, fmi3String, fmi3Boolean, fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
    fmi3LogMessageCallback logMessage, fmi3ClockUpdateCallback, fmi3LockPreemptionCallback,
    fmi3UnlockPreemptionCallback) {
    // The two literals are joined into one message at compile time, so the space that ends the
    // first one is needed between "Execution" and "interface".
    RefuseInstantiation(loggingOn, environment, logMessage,
                        "[fmi3InstantiateScheduledExecution]: Not supported: the model has no Scheduled Execution "
                        "interface.");
    return nullptr;
}

// Names the missing interface rather than the missing clocks, in step with the refusal of the
// instantiation above.
CORVANE_EXPORT fmi3Status fmi3ActivateModelPartition(fmi3Instance c, fmi3ValueReference, fmi3Float64) {
    return RefuseFeature(c, "fmi3ActivateModelPartition", "the model has no Scheduled Execution interface");
}

// The clock array keeps whatever the host had in it. This holds for the other getters below as
// well: after the refusal their output arrays carry no answer.
CORVANE_EXPORT fmi3Status fmi3GetClock(fmi3Instance c, const fmi3ValueReference[], size_t, fmi3Clock[]) {
    return RefuseFeature(c, "fmi3GetClock", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3SetClock(fmi3Instance c, const fmi3ValueReference[], size_t, const fmi3Clock[]) {
    return RefuseFeature(c, "fmi3SetClock", kNoClocks);
}

// Neither the intervals nor their qualifiers are filled in, so a qualifier read after this call is
// the host's own old value.
CORVANE_EXPORT fmi3Status fmi3GetIntervalDecimal(fmi3Instance c, const fmi3ValueReference[], size_t, fmi3Float64[],
                                                 fmi3IntervalQualifier[]) {
    return RefuseFeature(c, "fmi3GetIntervalDecimal", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3GetIntervalFraction(fmi3Instance c, const fmi3ValueReference[], size_t, fmi3UInt64[],
                                                  fmi3UInt64[], fmi3IntervalQualifier[]) {
    return RefuseFeature(c, "fmi3GetIntervalFraction", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3GetShiftDecimal(fmi3Instance c, const fmi3ValueReference[], size_t, fmi3Float64[]) {
    return RefuseFeature(c, "fmi3GetShiftDecimal", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3GetShiftFraction(fmi3Instance c, const fmi3ValueReference[], size_t, fmi3UInt64[],
                                               fmi3UInt64[]) {
    return RefuseFeature(c, "fmi3GetShiftFraction", kNoClocks);
}

// The setters refuse in the same way as the getters, before looking at a single reference. Even a
// call with zero references is refused here, unlike one for a variable type the model lacks, which
// returns fmi3OK when it asks for nothing.
CORVANE_EXPORT fmi3Status fmi3SetIntervalDecimal(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                 const fmi3Float64[]) {
    return RefuseFeature(c, "fmi3SetIntervalDecimal", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3SetIntervalFraction(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                  const fmi3UInt64[], const fmi3UInt64[]) {
    return RefuseFeature(c, "fmi3SetIntervalFraction", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3SetShiftDecimal(fmi3Instance c, const fmi3ValueReference[], size_t,
                                              const fmi3Float64[]) {
    return RefuseFeature(c, "fmi3SetShiftDecimal", kNoClocks);
}

CORVANE_EXPORT fmi3Status fmi3SetShiftFraction(fmi3Instance c, const fmi3ValueReference[], size_t, const fmi3UInt64[],
                                               const fmi3UInt64[]) {
    return RefuseFeature(c, "fmi3SetShiftFraction", kNoClocks);
}

// The refusal comes without any mode test or a SetMode call in this function, so there is no
// configuration mode for the rest of the runtime to account for.
CORVANE_EXPORT fmi3Status fmi3EnterConfigurationMode(fmi3Instance c) {
    return RefuseFeature(c, "fmi3EnterConfigurationMode", "the model has no structural parameters");
}

// Gives the same reason as the entry function, since a mode that cannot be entered cannot be left
// either.
CORVANE_EXPORT fmi3Status fmi3ExitConfigurationMode(fmi3Instance c) {
    return RefuseFeature(c, "fmi3ExitConfigurationMode", "the model has no structural parameters");
}

// The sensitivities are not written. A host that needs a Jacobian has to form it by other means,
// for instance by finite differences.
CORVANE_EXPORT fmi3Status fmi3GetDirectionalDerivative(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                       const fmi3ValueReference[], size_t, const fmi3Float64[],
                                                       size_t, fmi3Float64[], size_t) {
    return RefuseFeature(c, "fmi3GetDirectionalDerivative", kNoDerivatives);
}

CORVANE_EXPORT fmi3Status fmi3GetAdjointDerivative(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                   const fmi3ValueReference[], size_t, const fmi3Float64[], size_t,
                                                   fmi3Float64[], size_t) {
    return RefuseFeature(c, "fmi3GetAdjointDerivative", kNoDerivatives);
}

// The count is left unwritten, so a host must not size the arrays for fmi3GetVariableDependencies
// from it.
CORVANE_EXPORT fmi3Status fmi3GetNumberOfVariableDependencies(fmi3Instance c, fmi3ValueReference, size_t*) {
    return RefuseFeature(c, "fmi3GetNumberOfVariableDependencies", "the model provides no per-element dependencies");
}

CORVANE_EXPORT fmi3Status fmi3GetVariableDependencies(fmi3Instance c, fmi3ValueReference, size_t[],
                                                      fmi3ValueReference[], size_t[], fmi3DependencyKind[], size_t) {
    return RefuseFeature(c, "fmi3GetVariableDependencies", "the model provides no per-element dependencies");
}

// providesEvaluateDiscreteStates is false, where the call has no effect.
CORVANE_EXPORT fmi3Status fmi3EvaluateDiscreteStates(fmi3Instance c) {
    // Unlike the functions above, this one is a legal call without work to do, so it does not go
    // through RefuseFeature.
    ModelInstance* instance = AsInstance(c);
    // The mode is still tested, so a call at the wrong moment fails although a call at the right
    // one does nothing.
    if (ModeRefuses(instance, "fmi3EvaluateDiscreteStates", kModesUpdateDiscreteStates)) return fmi3Error;
    return fmi3OK;
}
