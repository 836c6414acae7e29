// The FMI 3.0 Co-Simulation functions: fmi3DoStep over the routine of
// fmi2DoStep, with its outputs. The libraries have no event mode and never
// return early, so hasEventMode and canReturnEarlyAfterIntermediateUpdate
// are false and every step runs to its end or fails.
#include "runtime/fmi3/face.h"
#include "runtime/routines.h"

using namespace corvane;
using namespace corvane::fmi3;

CORVANE_EXPORT fmi3Instance fmi3InstantiateCoSimulation(fmi3String instanceName, fmi3String instantiationToken,
                                                        fmi3String /*resourcePath*/, fmi3Boolean visible,
                                                        fmi3Boolean loggingOn, fmi3Boolean eventModeUsed,
                                                        fmi3Boolean /*earlyReturnAllowed: never returns early*/,
                                                        const fmi3ValueReference /*requiredIntermediateVariables*/[],
                                                        size_t nRequiredIntermediateVariables,
                                                        fmi3InstanceEnvironment environment,
                                                        fmi3LogMessageCallback logMessage,
                                                        fmi3IntermediateUpdateCallback /*intermediateUpdate*/) {
    if (eventModeUsed) {
        RefuseInstantiation(loggingOn, environment, logMessage,
                            "[fmi3InstantiateCoSimulation]: Not supported: the model has no event mode in "
                            "Co-Simulation (hasEventMode is false).");
        return nullptr;
    }
    if (nRequiredIntermediateVariables > 0) {
        RefuseInstantiation(loggingOn, environment, logMessage,
                            "[fmi3InstantiateCoSimulation]: Not supported: no variable is accessible in "
                            "intermediate update mode.");
        return nullptr;
    }
    return Instantiate(fmi2CoSimulation, instanceName, instantiationToken, visible,
                       loggingOn, environment, logMessage);
}

namespace {

// What FMI 3.0 hands out beside the status. A failed step or a requested
// stop ends the run: what FMI 2.0 hosts read from
// fmi2GetBooleanStatus(fmi2Terminated) and fmi2GetRealStatus.
fmi3Status StepOutputs(ModelInstance* instance, fmi2Status status, fmi3Boolean* terminateSimulation,
                       fmi3Float64* lastSuccessfulTime) {
    // A step that answers OK ran to its end (a requested stop answers fmi2Discard).
    *terminateSimulation = status != fmi2OK && instance->callState == Terminated;
    *lastSuccessfulTime = instance->lastSuccessfulTime;
    return Answer(status);
}

// The checked road: the mode and the outputs with their reports, then the
// routine's checked road.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedDoStep(ModelInstance* instance, fmi3Float64 currentCommunicationPoint,
                                                      fmi3Float64 communicationStepSize,
                                                      fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                                      fmi3Boolean* eventHandlingNeeded,
                                                      fmi3Boolean* terminateSimulation, fmi3Boolean* earlyReturn,
                                                      fmi3Float64* lastSuccessfulTime) {
    if (ModeRefuses(instance, "fmi3DoStep", kModesDoStep)) return fmi3Error;
    if (NullRefused(instance, "fmi3DoStep", "eventHandlingNeeded", eventHandlingNeeded) ||
        NullRefused(instance, "fmi3DoStep", "terminateSimulation", terminateSimulation) ||
        NullRefused(instance, "fmi3DoStep", "earlyReturn", earlyReturn) ||
        NullRefused(instance, "fmi3DoStep", "lastSuccessfulTime", lastSuccessfulTime)) {
        return fmi3Error;
    }
    *eventHandlingNeeded = false;
    *earlyReturn = false;
    const fmi2Status status = DoStepAfterCheck(*instance, currentCommunicationPoint, communicationStepSize,
                                               noSetFMUStatePriorToCurrentPoint ? fmi2True : fmi2False);
    return StepOutputs(instance, status, terminateSimulation, lastSuccessfulTime);
}

}  // namespace

// The step inlines here as it does into fmi2DoStep, so the common road makes
// no call.
CORVANE_EXPORT fmi3Status fmi3DoStep(fmi3Instance c, fmi3Float64 currentCommunicationPoint,
                                     fmi3Float64 communicationStepSize, fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                     fmi3Boolean* eventHandlingNeeded, fmi3Boolean* terminateSimulation,
                                     fmi3Boolean* earlyReturn, fmi3Float64* lastSuccessfulTime) {
    ModelInstance* instance = AsInstance(c);
    if (!OnQuietMode(instance, kModesDoStep) || eventHandlingNeeded == nullptr || terminateSimulation == nullptr ||
        earlyReturn == nullptr || lastSuccessfulTime == nullptr) [[unlikely]] {
        return CheckedDoStep(instance, currentCommunicationPoint, communicationStepSize,
                             noSetFMUStatePriorToCurrentPoint, eventHandlingNeeded, terminateSimulation, earlyReturn,
                             lastSuccessfulTime);
    }
    *eventHandlingNeeded = false;
    *earlyReturn = false;
    const fmi2Status status = QuietDoStep(*instance, currentCommunicationPoint, communicationStepSize,
                                          noSetFMUStatePriorToCurrentPoint ? fmi2True : fmi2False);
    return StepOutputs(instance, status, terminateSimulation, lastSuccessfulTime);
}

CORVANE_EXPORT fmi3Status fmi3EnterStepMode(fmi3Instance c) {
    return RefuseUnsupported(AsInstance(c), "fmi3EnterStepMode", kNoEventMode);
}

CORVANE_EXPORT fmi3Status fmi3GetOutputDerivatives(fmi3Instance c, const fmi3ValueReference[], size_t,
                                                   const fmi3Int32[], fmi3Float64[], size_t) {
    return RefuseUnsupported(AsInstance(c), "fmi3GetOutputDerivatives",
                             "the model computes no output derivatives (maxOutputDerivativeOrder is 0)");
}
