// The Model Exchange functions of continuous-time mode: the host sets time and
// states, reads derivatives, indicators, states and nominals. Setters only
// store and mark the model stale; getters bring it up to date first.
#include <climits>

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/lifecycle.h"
#include "runtime/logging.h"
#include "runtime/routines.h"
#include "runtime/me/event_engine.h"
#include "runtime/video.h"

using namespace corvane;

namespace {

// A NaN on either side counts as a change.
bool Differs(double stored, double given) { return !(stored == given); }

// A count for the count checks and their "%d": one beyond the int range stays
// beyond every model's count instead of wrapping onto it.
int ClampedCount(size_t count) { return count > INT_MAX ? INT_MAX : static_cast<int>(count); }

// The checks of a function that passes an array of the model's states past
// its face's check, in order with their reports: the count nx, the array.
bool StateArrayRefused(ModelInstance& instance, const char* functionName, size_t nx, const char* arrayName,
                       const void* array) {
    if (CheckArgumentValue(&instance, functionName, "nx", ClampedCount(nx), BoundModel().constants.numStates) != 0) {
        return true;
    }
    return CheckNullArgument(&instance, functionName, arrayName, array) != 0;
}

template <bool kTraced>
fmi2Status SetTime(ModelInstance& instance, fmi2Real time) {
    if constexpr (kTraced) CORVANE_TRACE(instance, CORVANE_NAME_SetTime ": time = %.16g", time);
    if (Differs(instance.dataVector[0], time)) {
        instance.dataVector[0] = time;
        instance.evaluated = 0;
    }
    return fmi2OK;
}

// Called once the count matched: nx is the model's number of states.
template <bool kTraced>
fmi2Status SetContinuousStates(ModelInstance& instance, const fmi2Real x[]) {
    const ModelConstants& constants = BoundModel().constants;
    for (int i = 0; i < constants.numStates; ++i) {
        const int r = constants.stateRefs[static_cast<size_t>(i)];
        if constexpr (kTraced) CORVANE_TRACE(instance, CORVANE_NAME_SetContinuousStates ": #r%d# = %.16g", r, x[i]);
        if (Differs(instance.dataVector[r], x[i])) {
            instance.dataVector[r] = x[i];
            instance.evaluated = 0;
        }
    }
    return fmi2OK;
}

template <bool kTraced>
fmi2Status CopyDerivatives(const ModelInstance& instance, fmi2Real derivatives[]) {
    const ModelConstants& constants = BoundModel().constants;
    for (int i = 0; i < constants.numStates; ++i) {
        const int r = constants.derivativeRefs[static_cast<size_t>(i)];
        derivatives[i] = instance.dataVector[r];
        if constexpr (kTraced) CORVANE_TRACE(instance, CORVANE_NAME_GetDerivatives ": #r%d# = %.16g", r, derivatives[i]);
    }
    return fmi2OK;
}

// A pending initialization completes first, so the model is never evaluated
// without its defaults.
template <bool kTraced>
[[gnu::cold, gnu::noinline]] fmi2Status InitializeAndGetDerivatives(ModelInstance& instance, fmi2Real derivatives[]) {
    const fmi2Status status = InitializeIfNeeded(instance, CORVANE_NAME_GetDerivatives);
    if (status != fmi2OK) return status;
    return CopyDerivatives<kTraced>(instance, derivatives);
}

// The evaluation raised a status: a failure ends the call, a warning is
// reported and the derivatives are read.
template <bool kTraced>
[[gnu::cold, gnu::noinline]] fmi2Status GetDerivativesAfterStatus(ModelInstance& instance, fmi2Real derivatives[]) {
    const fmi2Status status = AfterEvaluationStatus(instance, CORVANE_NAME_GetDerivatives, false);
    if (status != fmi2OK) return status;
    instance.evaluated = 1;
    return CopyDerivatives<kTraced>(instance, derivatives);
}

template <bool kTraced>
[[gnu::cold, gnu::noinline]] fmi2Status GetDerivativesAfterFailure(ModelInstance& instance, fmi2Real derivatives[]) {
    RaiseEvaluationFailure(instance.status, instance.dataVector);
    return GetDerivativesAfterStatus<kTraced>(instance, derivatives);
}

// Called once the arguments passed: the count is the model's number of states.
// The model's evaluate routine in its two halves, so that the common road
// makes no call: the evaluation, and its report on the cold road.
template <bool kTraced>
fmi2Status GetDerivatives(ModelInstance& instance, fmi2Real derivatives[]) {
    if (IsStale(instance)) {
        if (instance.inInitializationMode != 0) [[unlikely]] {
            return InitializeAndGetDerivatives<kTraced>(instance, derivatives);
        }
        const Model& model = BoundModel();
        if (!EvaluatesFinite(model.routines.derivatives, model.routines.outputs, model.constants.derivativeRefs[0],
                             instance.dataVector)) [[unlikely]] {
            return GetDerivativesAfterFailure<kTraced>(instance, derivatives);
        }
        if (instance.status.code != 0) [[unlikely]] return GetDerivativesAfterStatus<kTraced>(instance, derivatives);
        instance.evaluated = 1;
    }
    return CopyDerivatives<kTraced>(instance, derivatives);
}

template <bool kTraced>
fmi2Status GetEventIndicators(ModelInstance& instance, fmi2Real eventIndicators[]);

// A stale model is brought up to date first, off the common road.
template <bool kTraced>
[[gnu::noinline]] fmi2Status RefreshAndGetEventIndicators(ModelInstance& instance, fmi2Real eventIndicators[]) {
    const fmi2Status status = BringUpToDate(instance, CORVANE_NAME_GetEventIndicators);
    if (status != fmi2OK) return status;
    return GetEventIndicators<kTraced>(instance, eventIndicators);
}

// Called once the arguments passed, for a model with indicators.
template <bool kTraced>
fmi2Status GetEventIndicators(ModelInstance& instance, fmi2Real eventIndicators[]) {
    const Model& model = BoundModel();
    const ModelConstants& constants = model.constants;
    if (IsStale(instance)) return RefreshAndGetEventIndicators<kTraced>(instance, eventIndicators);
    // Computed afresh for the host; the indicator slots and the EventState stay as they are.
    model.routines.eventIndicators(instance.dataVector[0], instance.dataVector, eventIndicators);
    ShiftEventIndicators(constants, eventIndicators, instance.dataVector, instance.eventState);
    if constexpr (kTraced) {
        for (int i = 0; i < constants.numEventIndicators; ++i) {
            CORVANE_TRACE(instance, CORVANE_NAME_GetEventIndicators ": z%d = %.16g", i, eventIndicators[i]);
        }
    }
    return fmi2OK;
}

}  // namespace

// The routines of both faces: the quiet roads, and the checked roads past the
// face's check, with every further check in order with its report, then the
// body, traced where loggingOn is set.
namespace corvane {

[[gnu::always_inline]] fmi2Status QuietSetTime(ModelInstance& instance, fmi2Real time) { return SetTime<false>(instance, time); }

[[gnu::cold, gnu::noinline]] fmi2Status SetTimeAfterCheck(ModelInstance& instance, fmi2Real time) {
    if (instance.loggingOn != 0) return SetTime<true>(instance, time);
    return SetTime<false>(instance, time);
}

[[gnu::always_inline]] fmi2Status QuietSetContinuousStates(ModelInstance& instance, const fmi2Real x[]) {
    return SetContinuousStates<false>(instance, x);
}

[[gnu::cold, gnu::noinline]] fmi2Status SetContinuousStatesAfterCheck(ModelInstance& instance, const fmi2Real x[],
                                                                      size_t nx) {
    if (StateArrayRefused(instance, CORVANE_NAME_SetContinuousStates, nx, "x[]", x)) return fmi2Error;
    if (instance.loggingOn != 0) return SetContinuousStates<true>(instance, x);
    return SetContinuousStates<false>(instance, x);
}

[[gnu::always_inline]] fmi2Status QuietGetDerivatives(ModelInstance& instance, fmi2Real derivatives[]) {
    return GetDerivatives<false>(instance, derivatives);
}

[[gnu::cold, gnu::noinline]] fmi2Status GetDerivativesAfterCheck(ModelInstance& instance, fmi2Real derivatives[],
                                                                 size_t nx) {
    if (StateArrayRefused(instance, CORVANE_NAME_GetDerivatives, nx, "derivatives[]", derivatives)) return fmi2Error;
    if (instance.loggingOn != 0) return GetDerivatives<true>(instance, derivatives);
    return GetDerivatives<false>(instance, derivatives);
}

[[gnu::always_inline]] fmi2Status QuietGetEventIndicators(ModelInstance& instance, fmi2Real eventIndicators[]) {
    return GetEventIndicators<false>(instance, eventIndicators);
}

[[gnu::cold, gnu::noinline]] fmi2Status GetEventIndicatorsAfterCheck(ModelInstance& instance,
                                                                     fmi2Real eventIndicators[], size_t ni) {
    const ModelConstants& constants = BoundModel().constants;
    if (CheckArgumentValue(&instance, CORVANE_NAME_GetEventIndicators, "ni", ClampedCount(ni),
                           constants.numEventIndicators) != 0) {
        return fmi2Error;
    }
    // A model without indicators is done once the count matches.
    if (constants.numEventIndicators == 0) return fmi2OK;
    if (CheckNullArgument(&instance, CORVANE_NAME_GetEventIndicators, "eventIndicators[]", eventIndicators) != 0) {
        return fmi2Error;
    }
    if (instance.loggingOn != 0) return GetEventIndicators<true>(instance, eventIndicators);
    return GetEventIndicators<false>(instance, eventIndicators);
}

inline fmi2Status GetContinuousStatesAfterCheck(ModelInstance& instance, fmi2Real states[], size_t nx) {
    const ModelConstants& constants = BoundModel().constants;
    if (StateArrayRefused(instance, CORVANE_NAME_GetContinuousStates, nx, "states[]", states)) return fmi2Error;
    const fmi2Status status = InitializeIfNeeded(instance, CORVANE_NAME_GetContinuousStates);
    if (status != fmi2OK) return status;
    for (size_t i = 0; i < nx; ++i) {
        const int r = constants.stateRefs[i];
        states[i] = instance.dataVector[r];
        CORVANE_TRACE(instance, CORVANE_NAME_GetContinuousStates ": #r%u# = %.16g", static_cast<unsigned>(r),
                      states[i]);
    }
    return fmi2OK;
}

inline fmi2Status GetNominalsOfContinuousStatesAfterCheck(ModelInstance& instance, fmi2Real x_nominal[], size_t nx) {
    if (StateArrayRefused(instance, CORVANE_NAME_GetNominalsOfContinuousStates, nx, "x_nominal[]", x_nominal)) {
        return fmi2Error;
    }
    CORVANE_TRACE(instance, CORVANE_NAME_GetNominalsOfContinuousStates ": x_nominal[0..%d] = 1.0",
                  ClampedCount(nx) - 1);
    for (size_t i = 0; i < nx; ++i) x_nominal[i] = 1.0;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
namespace {

// The FMI 2.0 functions' checked roads: the call-state check, then the routine's.
[[gnu::cold, gnu::noinline]] fmi2Status CheckedSetTime(ModelInstance* instance, fmi2Real time) {
    if (CheckCallState(instance, CORVANE_NAME_SetTime, kMaskSetTime) != 0) return fmi2Error;
    return SetTimeAfterCheck(*instance, time);
}

[[gnu::cold, gnu::noinline]] fmi2Status CheckedSetContinuousStates(ModelInstance* instance, const fmi2Real x[], size_t nx) {
    if (CheckCallState(instance, CORVANE_NAME_SetContinuousStates, kMaskSetContinuousStates) != 0) return fmi2Error;
    return SetContinuousStatesAfterCheck(*instance, x, nx);
}

[[gnu::cold, gnu::noinline]] fmi2Status CheckedGetDerivatives(ModelInstance* instance, fmi2Real derivatives[], size_t nx) {
    if (CheckCallState(instance, CORVANE_NAME_GetDerivatives, kMaskGetModelExchangeValues) != 0) return fmi2Error;
    return GetDerivativesAfterCheck(*instance, derivatives, nx);
}

[[gnu::cold, gnu::noinline]] fmi2Status CheckedGetEventIndicators(ModelInstance* instance, fmi2Real eventIndicators[], size_t ni) {
    if (CheckCallState(instance, CORVANE_NAME_GetEventIndicators, kMaskGetModelExchangeValues) != 0) return fmi2Error;
    return GetEventIndicatorsAfterCheck(*instance, eventIndicators, ni);
}

}  // namespace

CORVANE_EXPORT fmi2Status fmi2SetTime(fmi2Component c, fmi2Real time) {
    ModelInstance* instance = AsInstance(c);
    if (!OnQuietRoad(instance)) [[unlikely]] {
        return CheckedSetTime(instance, time);
    }
    return SetTime<false>(*instance, time);
}

CORVANE_EXPORT fmi2Status fmi2SetContinuousStates(fmi2Component c, const fmi2Real x[], size_t nx) {
    ModelInstance* instance = AsInstance(c);
    const auto numStates = static_cast<size_t>(BoundModel().constants.numStates);
    if (!OnQuietRoad(instance) || nx != numStates || x == nullptr) [[unlikely]] {
        return CheckedSetContinuousStates(instance, x, nx);
    }
    return SetContinuousStates<false>(*instance, x);
}

CORVANE_EXPORT fmi2Status fmi2GetContinuousStates(fmi2Component c, fmi2Real states[], size_t nx) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_GetContinuousStates, kMaskGetModelExchangeValues) != 0) return fmi2Error;
    return GetContinuousStatesAfterCheck(*instance, states, nx);
}

CORVANE_EXPORT fmi2Status fmi2GetDerivatives(fmi2Component c, fmi2Real derivatives[], size_t nx) {
    ModelInstance* instance = AsInstance(c);
    const auto numStates = static_cast<size_t>(BoundModel().constants.numStates);
    if (!OnQuietRoad(instance) || nx != numStates || derivatives == nullptr) [[unlikely]] {
        return CheckedGetDerivatives(instance, derivatives, nx);
    }
    return GetDerivatives<false>(*instance, derivatives);
}

CORVANE_EXPORT fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component c, fmi2Real x_nominal[], size_t nx) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_GetNominalsOfContinuousStates, kMaskGetModelExchangeValues) != 0) {
        return fmi2Error;
    }
    return GetNominalsOfContinuousStatesAfterCheck(*instance, x_nominal, nx);
}

CORVANE_EXPORT fmi2Status fmi2GetEventIndicators(fmi2Component c, fmi2Real eventIndicators[], size_t ni) {
    ModelInstance* instance = AsInstance(c);
    const auto numEventIndicators = static_cast<size_t>(BoundModel().constants.numEventIndicators);
    if (OnQuietRoad(instance) && ni == numEventIndicators) [[likely]] {
        // A model without indicators is done once the count matches.
        if (numEventIndicators == 0) return fmi2OK;
        if (eventIndicators != nullptr) [[likely]] return GetEventIndicators<false>(*instance, eventIndicators);
    }
    return CheckedGetEventIndicators(instance, eventIndicators, ni);
}
#endif
