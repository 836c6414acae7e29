// The Model Exchange functions at the boundaries of the host's steps and
// events: completed steps feed the result streams, event mode runs the
// discrete update.
#include <climits>
#include <cmath>

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/lifecycle.h"
#include "runtime/logging.h"
#include "runtime/routines.h"
#include "runtime/me/event_engine.h"
#include "runtime/result_file.h"
#include "runtime/video.h"

using namespace corvane;

namespace {

// A step is sampled when its time reaches this fraction of the next sample
// time, so steps of exactly minSampleStep are not lost to rounding.
constexpr double kSampleTolerance = 0.999999999999999;
constexpr int kRecordCountWarning = 100000;
constexpr double kChangeRelative = 1e-12;
constexpr double kChangeFloor = 1e-15;

bool SampleDue(double t, double lastTime, double minSampleStep) {
    return t >= (lastTime + minSampleStep) * kSampleTolerance;  // false for a NaN on either side
}

// The result file's sample, off the common road: the record and its count.
[[gnu::noinline]] fmi2Status RecordSample(ModelInstance& instance) {
    const double t = instance.dataVector[0];
    WriteSampleRecord(instance);
    instance.lastSampleTime = t;
    const int written = instance.sampleCount;
    // Saturates rather than overflows: the count may come from a restored state.
    if (written < INT_MAX) instance.sampleCount = written + 1;
    if (written == kRecordCountWarning) {
        CORVANE_LOG(instance, fmi2Warning, "warning",
                    "[" CORVANE_NAME_CompletedIntegratorStep "]: At time t=%.16g, %d data points were written into file %s; "
                    "consider increasing the minimum sample step, %.16g, to limit file size.",
                    t, kRecordCountWarning, TextOrEmpty(instance.resultFileName), instance.minSampleStep);
    }
    return fmi2OK;
}

fmi2Status SampleStreams(ModelInstance& instance) {
    const double t = instance.dataVector[0];
    if (SampleDue(t, instance.lastVideoTime, instance.minSampleStep)) {
        instance.videoPacketKind = kSamplePacket;
        instance.lastVideoTime = t;
    }
    if (instance.resultFile == nullptr || !SampleDue(t, instance.lastSampleTime, instance.minSampleStep)) return fmi2OK;
    return RecordSample(instance);
}

enum class Outcome { Continue, Return };

// The rule applied after each phase of the discrete update: a failure or a
// requested stop ends the call and the run; a warning is reported and cleared.
Outcome ApplyOutcomeRule(ModelInstance& instance, int rc, fmi2EventInfo& eventInfo, fmi2Status& result) {
    if (rc < 0 || instance.status.code == 1) {
        PublishModelFailure(instance);
        eventInfo.terminateSimulation = fmi2True;
        instance.callState = Terminated;
        MarkErrorAnswer(instance);
        LogModelMessage(instance, CORVANE_NAME_NewDiscreteStates, "error", fmi2Error);
        result = fmi2Error;
        return Outcome::Return;
    }
    if (rc > 0 || instance.status.code == 2) {
        CORVANE_LOG(instance, fmi2OK, CORVANE_EVENT_CATEGORY, CORVANE_NAME_NewDiscreteStates ": model requested termination at t = %g",
                    instance.dataVector[0]);
        PublishModelFailure(instance);
        eventInfo.terminateSimulation = fmi2True;
        instance.callState = Terminated;
        LogModelMessage(instance, CORVANE_NAME_NewDiscreteStates, "warning", fmi2Discard);
        result = fmi2OK;
        return Outcome::Return;
    }
    if (instance.status.code < 0) ReportModelWarning(instance, CORVANE_NAME_NewDiscreteStates);
    return Outcome::Continue;
}

// Relative change test with an absolute floor near zero; a NaN never counts.
bool Changed(double before, double after) {
    double scale = kChangeFloor;
    if (std::fabs(before) > scale) scale = std::fabs(before);
    if (std::fabs(after) > scale) scale = std::fabs(after);
    return std::fabs(after - before) > kChangeRelative * scale;
}

constexpr int kMaxVariables = 64;

// The accepted step's point goes to the step hook, the StartValues and the
// result streams.
fmi2Status FinishIntegratorStep(ModelInstance& instance, fmi2Boolean* enterEventMode) {
    BoundModel().routines.stepHook(instance.dataVector);
    // After the step hook, so StartValues hold what the accepted step computed (the SD1 estimate included).
    SaveAlgebraicBlock(instance);
    *enterEventMode = fmi2False;
    return SampleStreams(instance);
}

// A step accepted at a point the model was not evaluated at: evaluated first.
[[gnu::noinline]] fmi2Status EvaluateAndFinishIntegratorStep(ModelInstance& instance, fmi2Boolean* enterEventMode) {
    BoundModel().routines.evaluate(instance.dataVector, 0, instance.status);
    if (instance.status.code != 0) [[unlikely]] {
        const fmi2Status status = AfterEvaluationStatus(instance, CORVANE_NAME_CompletedIntegratorStep, true);
        if (status != fmi2OK) return status;
    }
    instance.evaluated = 1;
    return FinishIntegratorStep(instance, enterEventMode);
}

// Called once the arguments passed.
template <bool kTraced>
fmi2Status CompleteIntegratorStep(ModelInstance& instance, fmi2Boolean* enterEventMode,
                                  fmi2Boolean* terminateSimulation) {
    if constexpr (kTraced) CORVANE_TRACE(instance, CORVANE_NAME_CompletedIntegratorStep);
    *terminateSimulation = fmi2False;
    if (instance.evaluated == 0) return EvaluateAndFinishIntegratorStep(instance, enterEventMode);
    return FinishIntegratorStep(instance, enterEventMode);
}

}  // namespace

namespace corvane {

inline fmi2Status EnterEventModeAfterCheck(ModelInstance& instance) {
    // One second in the past, so the first discrete update after entering event mode runs its time check.
    instance.lastEventTime = instance.dataVector[0] - 1.0;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
namespace {

// The FMI 2.0 functions' checked roads: the call-state check, then the routine's.
[[gnu::cold, gnu::noinline]] fmi2Status CheckedCompletedIntegratorStep(ModelInstance* instance, fmi2Boolean* enterEventMode,
                                                                       fmi2Boolean* terminateSimulation) {
    if (CheckCallState(instance, CORVANE_NAME_CompletedIntegratorStep, kMaskCompletedIntegratorStep) != 0) return fmi2Error;
    return CompletedIntegratorStepAfterCheck(*instance, enterEventMode, terminateSimulation);
}

}  // namespace

CORVANE_EXPORT fmi2Status fmi2EnterEventMode(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr) return fmi2Error;
    return EnterEventModeAfterCheck(*instance);
}
#endif

CORVANE_EXPORT fmi2Status fmi2EnterContinuousTimeMode(fmi2Component c) {
    return c == nullptr ? fmi2Error : fmi2OK;
}

namespace corvane {

[[gnu::always_inline]] fmi2Status QuietCompletedIntegratorStep(ModelInstance& instance, fmi2Boolean* enterEventMode,
                                        fmi2Boolean* terminateSimulation) {
    return CompleteIntegratorStep<false>(instance, enterEventMode, terminateSimulation);
}

// The checked road past the face's check: the outputs with their reports,
// then the body, traced where loggingOn is set.
[[gnu::cold, gnu::noinline]] fmi2Status CompletedIntegratorStepAfterCheck(ModelInstance& instance,
                                                                          fmi2Boolean* enterEventMode,
                                                                          fmi2Boolean* terminateSimulation) {
    if (CheckNullArgument(&instance, CORVANE_NAME_CompletedIntegratorStep, "enterEventMode", enterEventMode) != 0) {
        return fmi2Error;
    }
    if (CheckNullArgument(&instance, CORVANE_NAME_CompletedIntegratorStep, "terminateSimulation",
                          terminateSimulation) != 0) {
        return fmi2Error;
    }
    if (instance.loggingOn != 0) return CompleteIntegratorStep<true>(instance, enterEventMode, terminateSimulation);
    return CompleteIntegratorStep<false>(instance, enterEventMode, terminateSimulation);
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2CompletedIntegratorStep(fmi2Component c, fmi2Boolean /*noSetFMUStatePriorToCurrentPoint*/,
                                                      fmi2Boolean* enterEventMode, fmi2Boolean* terminateSimulation) {
    ModelInstance* instance = AsInstance(c);
    if (!OnQuietRoad(instance) || enterEventMode == nullptr || terminateSimulation == nullptr) [[unlikely]] {
        return CheckedCompletedIntegratorStep(instance, enterEventMode, terminateSimulation);
    }
    return CompleteIntegratorStep<false>(*instance, enterEventMode, terminateSimulation);
}
#endif

namespace corvane {

inline fmi2Status NewDiscreteStatesAfterCheck(ModelInstance& instance, fmi2EventInfo* eventInfo) {
    const Model& model = BoundModel();
    const ModelConstants& constants = model.constants;
    if (CheckNullArgument(&instance, CORVANE_NAME_NewDiscreteStates, "eventInfo", eventInfo) != 0) return fmi2Error;

    eventInfo->newDiscreteStatesNeeded = fmi2False;
    eventInfo->terminateSimulation = fmi2False;
    eventInfo->nominalsOfContinuousStatesChanged = fmi2False;
    eventInfo->valuesOfContinuousStatesChanged = fmi2False;
    eventInfo->nextEventTimeDefined = fmi2False;
    eventInfo->nextEventTime = -0.0;

    double* dv = instance.dataVector;
    fmi2Status result = fmi2OK;
    if (constants.numRelations == 0) {
        // Without relations the discrete update is the model's own, alone.
        const int rc = model.routines.eventUpdate(dv, instance.eventState, instance.status);
        ApplyOutcomeRule(instance, rc, *eventInfo, result);
        return result;
    }

    double before[kMaxVariables];
    for (int k = 1; k <= constants.numVariables; ++k) before[k - 1] = dv[k];

    int rc = model.routines.eventUpdate(dv, instance.eventState, instance.status);
    if (ApplyOutcomeRule(instance, rc, *eventInfo, result) == Outcome::Return) return result;
    if (!(dv[0] == instance.lastEventTime)) {
        rc = RunEvents(model, dv, instance.eventState, kEventCheck, kMaxEventIterations, instance.status);
        if (ApplyOutcomeRule(instance, rc, *eventInfo, result) == Outcome::Return) return result;
        instance.lastEventTime = dv[0];
    }
    rc = RunEvents(model, dv, instance.eventState, kDiscreteStep, kMaxEventIterations, instance.status);
    if (ApplyOutcomeRule(instance, rc, *eventInfo, result) == Outcome::Return) return result;

    for (int k = 1; k <= constants.numVariables; ++k) {
        if (Changed(before[k - 1], dv[k])) eventInfo->valuesOfContinuousStatesChanged = fmi2True;
    }
    if (eventInfo->valuesOfContinuousStatesChanged == fmi2True) model.routines.stepHook(dv);
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2NewDiscreteStates(fmi2Component c, fmi2EventInfo* eventInfo) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_NewDiscreteStates, kMaskNewDiscreteStates) != 0) return fmi2Error;
    return NewDiscreteStatesAfterCheck(*instance, eventInfo);
}
#endif
