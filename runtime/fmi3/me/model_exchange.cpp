// The FMI 3.0 Model Exchange functions, over the routines of their FMI 2.0
// twins: the event mode's discrete update, the continuous-time calls and the
// state vectors.
#include "runtime/fmi3/face.h"
#include "runtime/logging.h"
#include "runtime/routines.h"

using namespace corvane;
using namespace corvane::fmi3;

// The type passed here decides two later things: Instantiate fills in the start values, so they
// can be read while the mode is still kInstantiated, and leaving initialization leads to
// kEventMode. From there the functions below move the instance between kEventMode and
// kContinuousTimeMode. The resource path is dropped, and a failed instantiation returns null.
CORVANE_EXPORT fmi3Instance fmi3InstantiateModelExchange(fmi3String instanceName, fmi3String instantiationToken,
                                                         fmi3String /*resourcePath*/, fmi3Boolean visible,
                                                         fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                                                         fmi3LogMessageCallback logMessage) {
    return Instantiate(fmi2ModelExchange, instanceName, instantiationToken, visible,
                       loggingOn, environment, logMessage);
}

// Admitted from kContinuousTimeMode alone. After fmi3ExitInitializationMode the instance is in
// kEventMode already, so calling this first is refused and ends the run in kTerminated.
CORVANE_EXPORT fmi3Status fmi3EnterEventMode(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3EnterEventMode", kModesEnterEventMode)) return fmi3Error;
    const fmi2Status status = EnterEventModeAfterCheck(*instance);
    // A warning counts as success. With any higher status the mode is not touched here, so the
    // Terminated mark the runtime leaves on an error is not overwritten.
    if (status <= fmi2Warning) {
        SetMode(*instance, kEventMode);
        // Sent with fmi2OK under the event category, which ForwardToHost maps to logEvents; under
        // another category an OK message would count as logCalls.
        CORVANE_LOG(*instance, fmi2OK, CORVANE_EVENT_CATEGORY, "fmi3EnterEventMode: t = %.16g",
                    instance->dataVector[0]);
    }
    return Answer(status);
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
    // Has to come before the output checks: it also turns away a null instance, which NullRefused
    // would dereference when it sets the mode.
    if (ModeRefuses(instance, kName, kModesUpdateDiscreteStates)) return fmi3Error;
    // Stops at the first null output, so one call reports one argument. No output has been written
    // and the discrete update has not run by then, but the instance is now in kTerminated.
    if (NullRefused(instance, kName, "discreteStatesNeedUpdate", discreteStatesNeedUpdate) ||
        NullRefused(instance, kName, "terminateSimulation", terminateSimulation) ||
        NullRefused(instance, kName, "nominalsOfContinuousStatesChanged", nominalsOfContinuousStatesChanged) ||
        NullRefused(instance, kName, "valuesOfContinuousStatesChanged", valuesOfContinuousStatesChanged) ||
        NullRefused(instance, kName, "nextEventTimeDefined", nextEventTimeDefined) ||
        NullRefused(instance, kName, "nextEventTime", nextEventTime)) {
        return fmi3Error;
    }
    // Zeroed because the outputs are copied from it whatever the status: should the routine fail
    // before filling it, the host gets false and 0.0 instead of indeterminate values.
    fmi2EventInfo info{};
    const fmi2Status status = NewDiscreteStatesAfterCheck(*instance, &info);
    *discreteStatesNeedUpdate = info.newDiscreteStatesNeeded != fmi2False;
    *terminateSimulation = info.terminateSimulation != fmi2False;
    *nominalsOfContinuousStatesChanged = info.nominalsOfContinuousStatesChanged != fmi2False;
    *valuesOfContinuousStatesChanged = info.valuesOfContinuousStatesChanged != fmi2False;
    *nextEventTimeDefined = info.nextEventTimeDefined != fmi2False;
    *nextEventTime = info.nextEventTime;
    // The mode stays kEventMode after the update, so the host can call again while
    // discreteStatesNeedUpdate is true and then go on with fmi3EnterContinuousTimeMode. The
    // message reads the outputs back, so it has to follow the copies above.
    if (status <= fmi2Warning) {
        CORVANE_LOG(*instance, fmi2OK, CORVANE_EVENT_CATEGORY,
                    "%s: t = %.16g, valuesOfContinuousStatesChanged = %s, terminateSimulation = %s", kName,
                    instance->dataVector[0], *valuesOfContinuousStatesChanged ? "true" : "false",
                    *terminateSimulation ? "true" : "false");
    }
    return Answer(status);
}

// The routine of fmi2EnterContinuousTimeMode has nothing to do past its check.
CORVANE_EXPORT fmi3Status fmi3EnterContinuousTimeMode(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3EnterContinuousTimeMode", kModesEnterContinuousTimeMode)) return fmi3Error;
    // This sets the bit that the inner loop tests. On the quiet road faceMode becomes 8, which
    // matches kModesContinuousTime directly; while calls are traced it becomes 8 << 8 = 2048,
    // which fails OnQuietMode but passes ModeRefuses, so the calls below take their checked road
    // and still do their work.
    SetMode(*instance, kContinuousTimeMode);
    return fmi3OK;
}

// The continuous-time calls of the host's inner loop: each routine's quiet
// road inlines here as into its FMI 2.0 twin; one test of the mode and the
// arguments takes it, anything else the checked road.

namespace {

// Coming here does not mean an error: a traced instance in the right mode with good pointers
// passes both checks and completes its step. What ends in fmi3Error before the routine is a null
// instance, a wrong mode or a null output.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedCompletedIntegratorStep(ModelInstance* instance,
                                                                       fmi3Boolean* enterEventMode,
                                                                       fmi3Boolean* terminateSimulation) {
    if (ModeRefuses(instance, "fmi3CompletedIntegratorStep", kModesContinuousTime)) return fmi3Error;
    if (NullRefused(instance, "fmi3CompletedIntegratorStep", "enterEventMode", enterEventMode) ||
        NullRefused(instance, "fmi3CompletedIntegratorStep", "terminateSimulation", terminateSimulation)) {
        return fmi3Error;
    }
    // Locals stand between the two interfaces because fmi2Boolean is an int and fmi3Boolean a
    // bool, so the host's pointers cannot be handed to the routine.
    fmi2Boolean enter = fmi2False;
    fmi2Boolean terminate = fmi2False;
    const fmi2Status status = CompletedIntegratorStepAfterCheck(*instance, &enter, &terminate);
    *enterEventMode = enter != fmi2False;
    *terminateSimulation = terminate != fmi2False;
    return Answer(status);
}

// The time is not judged here; the routine gets it as it came, and its status is the answer.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedSetTime(ModelInstance* instance, fmi3Float64 time) {
    if (ModeRefuses(instance, "fmi3SetTime", kModesContinuousTime)) return fmi3Error;
    return Answer(SetTimeAfterCheck(*instance, time));
}

// Only the mode is settled here. A wrong count or a null array, which also lead to this road, go
// on to the routine, which takes the count that the quiet one does without.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedSetContinuousStates(ModelInstance* instance,
                                                                   const fmi3Float64 continuousStates[],
                                                                   size_t nContinuousStates) {
    if (ModeRefuses(instance, "fmi3SetContinuousStates", kModesContinuousTime)) return fmi3Error;
    return Answer(SetContinuousStatesAfterCheck(*instance, continuousStates, nContinuousStates));
}

// The mask admits kTerminated, so derivatives can still be asked for after a failed run. An error
// leaves faceMode at 32 << 8 = 8192, which is off the quiet road but inside the shifted half of
// the mask, so such a call arrives here and is let through to the routine.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedGetDerivatives(ModelInstance* instance, fmi3Float64 derivatives[],
                                                              size_t nContinuousStates) {
    if (ModeRefuses(instance, "fmi3GetContinuousStateDerivatives", kModesGetModelExchangeValues)) return fmi3Error;
    return Answer(GetDerivativesAfterCheck(*instance, derivatives, nContinuousStates));
}

// Takes what the quiet road cannot: tracing, a mode outside the mask, a count that differs from
// the model's, or a null array where the model has indicators.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedGetEventIndicators(ModelInstance* instance,
                                                                  fmi3Float64 eventIndicators[],
                                                                  size_t nEventIndicators) {
    if (ModeRefuses(instance, "fmi3GetEventIndicators", kModesGetModelExchangeValues)) return fmi3Error;
    return Answer(GetEventIndicatorsAfterCheck(*instance, eventIndicators, nEventIndicators));
}

}  // namespace

CORVANE_EXPORT fmi3Status fmi3CompletedIntegratorStep(
    fmi3Instance c, fmi3Boolean /*noSetFMUStatePriorToCurrentPoint*/, fmi3Boolean* enterEventMode,
    fmi3Boolean* terminateSimulation) {
    ModelInstance* instance = AsInstance(c);
    // OnQuietMode is false for a null instance too, so this single condition covers the handle,
    // the mode, tracing and both outputs, and the code after it may dereference all three
    // pointers.
    if (!OnQuietMode(instance, kModesContinuousTime) || enterEventMode == nullptr || terminateSimulation == nullptr)
        [[unlikely]] {
        return CheckedCompletedIntegratorStep(instance, enterEventMode, terminateSimulation);
    }
    fmi2Boolean enter = fmi2False;
    fmi2Boolean terminate = fmi2False;
    // A true enterEventMode is only a report: the mode stays kContinuousTimeMode until the host
    // calls fmi3EnterEventMode.
    const fmi2Status status = QuietCompletedIntegratorStep(*instance, &enter, &terminate);
    *enterEventMode = enter != fmi2False;
    *terminateSimulation = terminate != fmi2False;
    return Answer(status);
}

CORVANE_EXPORT fmi3Status fmi3SetTime(fmi3Instance c, fmi3Float64 time) {
    ModelInstance* instance = AsInstance(c);
    // The handle and the mode are all there is to test, as the time is passed by value.
    if (!OnQuietMode(instance, kModesContinuousTime)) [[unlikely]] return CheckedSetTime(instance, time);
    return Answer(QuietSetTime(*instance, time));
}

CORVANE_EXPORT fmi3Status fmi3SetContinuousStates(fmi3Instance c,
                                                                           const fmi3Float64 continuousStates[],
                                                                           size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    // The count has to be compared here because QuietSetContinuousStates is given none: with 3
    // states in the model, a host array of 2 must not reach it. A model without states called with
    // a null array takes the checked road, even though the counts agree at 0.
    if (!OnQuietMode(instance, kModesContinuousTime) ||
        nContinuousStates != static_cast<size_t>(BoundModel().constants.numStates) || continuousStates == nullptr)
        [[unlikely]] {
        return CheckedSetContinuousStates(instance, continuousStates, nContinuousStates);
    }
    return Answer(QuietSetContinuousStates(*instance, continuousStates));
}

CORVANE_EXPORT fmi3Status fmi3GetContinuousStateDerivatives(fmi3Instance c,
                                                                                     fmi3Float64 derivatives[],
                                                                                     size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    // Same test as for setting the states, but with the wider mask, so the quiet road also serves
    // kInitializationMode and kEventMode. The count is that of the states, one derivative for
    // each.
    if (!OnQuietMode(instance, kModesGetModelExchangeValues) ||
        nContinuousStates != static_cast<size_t>(BoundModel().constants.numStates) || derivatives == nullptr)
        [[unlikely]] {
        return CheckedGetDerivatives(instance, derivatives, nContinuousStates);
    }
    return Answer(QuietGetDerivatives(*instance, derivatives));
}

CORVANE_EXPORT fmi3Status fmi3GetEventIndicators(fmi3Instance c,
                                                                          fmi3Float64 eventIndicators[],
                                                                          size_t nEventIndicators) {
    ModelInstance* instance = AsInstance(c);
    const auto numEventIndicators = static_cast<size_t>(BoundModel().constants.numEventIndicators);
    // The order of the tests lets a null array pass when there is nothing to write: with 0
    // indicators and a count of 0 the answer is fmi3OK before the pointer is looked at. With 2
    // indicators, a count of 2 and a null array, control falls out of both blocks to the checked
    // road.
    if (OnQuietMode(instance, kModesGetModelExchangeValues) && nEventIndicators == numEventIndicators) [[likely]] {
        // A model without indicators is done once the count matches.
        if (numEventIndicators == 0) return fmi3OK;
        if (eventIndicators != nullptr) [[likely]] {
            return Answer(QuietGetEventIndicators(*instance, eventIndicators));
        }
    }
    return CheckedGetEventIndicators(instance, eventIndicators, nEventIndicators);
}

// Has no quiet road of its own: ModeRefuses accepts the traced and the untraced half of faceMode
// in one test, and the routine receives the array and its count as the host gave them.
CORVANE_EXPORT fmi3Status fmi3GetContinuousStates(fmi3Instance c, fmi3Float64 continuousStates[],
                                                  size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetContinuousStates", kModesGetModelExchangeValues)) return fmi3Error;
    return Answer(GetContinuousStatesAfterCheck(*instance, continuousStates, nContinuousStates));
}

// Shares the mask of the other value getters, so it is refused in kInstantiated although the
// number of states can be asked for there.
CORVANE_EXPORT fmi3Status fmi3GetNominalsOfContinuousStates(fmi3Instance c, fmi3Float64 nominals[],
                                                            size_t nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetNominalsOfContinuousStates", kModesGetModelExchangeValues)) return fmi3Error;
    return Answer(GetNominalsOfContinuousStatesAfterCheck(*instance, nominals, nContinuousStates));
}

// Admitted in kInstantiated and kEventMode only. The mask is 1 | 4 = 5, so a call in
// kContinuousTimeMode (8) is refused and ends the run; a host should fetch the count before it
// enters its integration loop.
CORVANE_EXPORT fmi3Status fmi3GetNumberOfEventIndicators(fmi3Instance c, size_t* nEventIndicators) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetNumberOfEventIndicators", kModesGetNumberOf)) return fmi3Error;
    if (NullRefused(instance, "fmi3GetNumberOfEventIndicators", "nEventIndicators", nEventIndicators)) {
        return fmi3Error;
    }
    *nEventIndicators = static_cast<size_t>(BoundModel().constants.numEventIndicators);
    return fmi3OK;
}

// The number comes from the model's constants, and the instance serves only for the mode check and
// the reports. It is the count that the state and derivative calls above compare with the host's
// nContinuousStates.
CORVANE_EXPORT fmi3Status fmi3GetNumberOfContinuousStates(fmi3Instance c, size_t* nContinuousStates) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetNumberOfContinuousStates", kModesGetNumberOf)) return fmi3Error;
    // Even in this plain query a null pointer is an error that moves the instance to kTerminated.
    if (NullRefused(instance, "fmi3GetNumberOfContinuousStates", "nContinuousStates", nContinuousStates)) {
        return fmi3Error;
    }
    *nContinuousStates = static_cast<size_t>(BoundModel().constants.numStates);
    return fmi3OK;
}
