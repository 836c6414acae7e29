// The FMI 3.0 Model Exchange functions, over the routines of their FMI 2.0
// twins: the event mode's discrete update, the continuous-time calls and the
// state vectors.
#include "runtime/fmi2_functions.h"
#include "runtime/fmi3/face.h"

using namespace corvane;
using namespace corvane::fmi3;

CORVANE_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                                         fmi3String /*resourcePath*/, fmi3Boolean visible,
                                                         fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                                         fmi3LogMessageCallback logMessage) {
    return Instantiate("fmi3InstantiateModelExchange", fmi2ModelExchange, instanceName, instantiationToken, visible,
                       loggingOn, environment, logMessage);
}

CORVANE_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3EnterEventMode", kModesEnterEventMode)) return fmi3Error;
    const fmi2Status status = fmi2EnterEventMode(c);
    if (status <= fmi2Warning) instance->faceMode = kEventMode;
    return Answer(instance, status);
}

// The discrete update of fmi2NewDiscreteStates, its event info handed out
// through the six FMI 3.0 outputs.
CORVANE_EXPORT fmi3Status fmi3UpdateDiscreteStates(fmi3Instance c, fmi3Boolean* discreteStatesNeedUpdate,
                                                   fmi3Boolean* terminateSimulation,
                                                   fmi3Boolean* nominalsOfContinuousStatesChanged,
                                                   fmi3Boolean* valuesOfContinuousStatesChanged,
                                                   fmi3Boolean* nextEventTimeDefined, fmi3Float64* nextEventTime) {
    constexpr const char* kName = "fmi3UpdateDiscreteStates";
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, kName, kModesUpdateDiscreteStates)) return fmi3Error;
    if (NullRefused(instance, kName, "discreteStatesNeedUpdate", discreteStatesNeedUpdate) ||
        NullRefused(instance, kName, "terminateSimulation", terminateSimulation) ||
        NullRefused(instance, kName, "nominalsOfContinuousStatesChanged", nominalsOfContinuousStatesChanged) ||
        NullRefused(instance, kName, "valuesOfContinuousStatesChanged", valuesOfContinuousStatesChanged) ||
        NullRefused(instance, kName, "nextEventTimeDefined", nextEventTimeDefined) ||
        NullRefused(instance, kName, "nextEventTime", nextEventTime)) {
        return fmi3Error;
    }
    fmi2EventInfo info{};
    const fmi2Status status = fmi2NewDiscreteStates(c, &info);
    *discreteStatesNeedUpdate = info.newDiscreteStatesNeeded != fmi2False;
    *terminateSimulation = info.terminateSimulation != fmi2False;
    *nominalsOfContinuousStatesChanged = info.nominalsOfContinuousStatesChanged != fmi2False;
    *valuesOfContinuousStatesChanged = info.valuesOfContinuousStatesChanged != fmi2False;
    *nextEventTimeDefined = info.nextEventTimeDefined != fmi2False;
    *nextEventTime = info.nextEventTime;
    return Answer(instance, status);
}

CORVANE_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3EnterContinuousTimeMode", kModesEnterContinuousTimeMode)) return fmi3Error;
    const fmi2Status status = fmi2EnterContinuousTimeMode(c);
    if (status <= fmi2Warning) instance->faceMode = kContinuousTimeMode;
    return Answer(instance, status);
}

CORVANE_EXPORT fmi3Status fmi3CompletedIntegratorStep(fmi3Instance c, fmi3Boolean noSetFMUStatePriorToCurrentPoint,
                                                      fmi3Boolean* enterEventMode, fmi3Boolean* terminateSimulation) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3CompletedIntegratorStep", kModesContinuousTime)) [[unlikely]] return fmi3Error;
    if (NullRefused(instance, "fmi3CompletedIntegratorStep", "enterEventMode", enterEventMode) ||
        NullRefused(instance, "fmi3CompletedIntegratorStep", "terminateSimulation", terminateSimulation)) {
        return fmi3Error;
    }
    fmi2Boolean enter = fmi2False;
    fmi2Boolean terminate = fmi2False;
    const fmi2Status status = fmi2CompletedIntegratorStep(
        c, noSetFMUStatePriorToCurrentPoint ? fmi2True : fmi2False, &enter, &terminate);
    *enterEventMode = enter != fmi2False;
    *terminateSimulation = terminate != fmi2False;
    return Answer(instance, status);
}

CORVANE_EXPORT fmi3Status fmi3SetTime(fmi3Instance c, fmi3Float64 time) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3SetTime", kModesContinuousTime)) [[unlikely]] return fmi3Error;
    return Answer(instance, fmi2SetTime(c, time));
}

CORVANE_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance c, const fmi3Float64 continuousStates[],
                                                  size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3SetContinuousStates", kModesContinuousTime)) [[unlikely]] return fmi3Error;
    return Answer(instance, fmi2SetContinuousStates(c, continuousStates, nContinuousStates));
}

CORVANE_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance c, fmi3Float64 derivatives[],
                                                            size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetContinuousStateDerivatives", kModesGetModelExchangeValues)) [[unlikely]] {
        return fmi3Error;
    }
    return Answer(instance, fmi2GetDerivatives(c, derivatives, nContinuousStates));
}

CORVANE_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance c, fmi3Float64 eventIndicators[],
                                                 size_t nEventIndicators) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetEventIndicators", kModesGetModelExchangeValues)) [[unlikely]] return fmi3Error;
    return Answer(instance, fmi2GetEventIndicators(c, eventIndicators, nEventIndicators));
}

CORVANE_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance c, fmi3Float64 continuousStates[],
                                                  size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetContinuousStates", kModesGetModelExchangeValues)) return fmi3Error;
    return Answer(instance, fmi2GetContinuousStates(c, continuousStates, nContinuousStates));
}

CORVANE_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance c, fmi3Float64 nominals[],
                                                            size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetNominalsOfContinuousStates", kModesGetModelExchangeValues)) return fmi3Error;
    return Answer(instance, fmi2GetNominalsOfContinuousStates(c, nominals, nContinuousStates));
}

CORVANE_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance c, size_t* nEventIndicators) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetNumberOfEventIndicators", kModesGetNumberOf)) return fmi3Error;
    if (NullRefused(instance, "fmi3GetNumberOfEventIndicators", "nEventIndicators", nEventIndicators)) {
        return fmi3Error;
    }
    *nEventIndicators = static_cast<size_t>(BoundModel().constants.numEventIndicators);
    return fmi3OK;
}

CORVANE_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance c, size_t* nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetNumberOfContinuousStates", kModesGetNumberOf)) return fmi3Error;
    if (NullRefused(instance, "fmi3GetNumberOfContinuousStates", "nContinuousStates", nContinuousStates)) {
        return fmi3Error;
    }
    *nContinuousStates = static_cast<size_t>(BoundModel().constants.numStates);
    return fmi3OK;
}
