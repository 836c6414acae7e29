/*
 * Takes an instance from experiment setup through initialization to termination or reset, and
 * holds the lazy evaluation behind InitializeIfNeeded. Entering initialization mode marks the
 * instance stale; the next InitializeIfNeeded, at the latest the one on leaving that mode, runs
 * the initialization through BringUpToDate. After that mode a stale instance gets a plain
 * evaluation instead. The road taken depends on callState, evaluated and inInitializationMode.
 * StartValues, where present, first carry the host's start values and later the saved algebraic
 * block.
 */
#include "runtime/lifecycle.h"

#include <cmath>

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/logging.h"
#include "runtime/routines.h"
#include "runtime/result_file.h"
#include "runtime/video.h"

namespace corvane {
namespace {

// Entries the host has not set hold +inf; NaN is skipped as well.
bool IsSetStartValue(double x) { return x - x == 0.0; }

// Layers the values by rising priority: model defaults, start time, then the host's entries. A
// Co-Simulation-type instance skips the layering because its DataVector already holds the defaults
// and what the host wrote over them.
void InitializeFromDefaults(ModelInstance& instance) {
    const Model& model = BoundModel();
    const ModelConstants& constants = model.constants;
    if (instance.startValues != nullptr) {
        model.routines.setDefaults(instance.dataVector, instance.eventState);
        // A Model Exchange-type instance starts at the experiment's start time
        // unless the host set the time itself.
        instance.dataVector[0] = instance.startTime;
        for (int i = 0; i < constants.dataVectorLength; ++i) {
            // Slot 0 takes part too: with startTime 2.0, an entry of +inf leaves the time at 2.0,
            // while an entry of 5.0 makes it 5.0.
            if (IsSetStartValue(instance.startValues[i])) instance.dataVector[i] = instance.startValues[i];
        }
    }
    model.routines.initialize(instance.dataVector, instance.eventState, instance.status);
}

}  // namespace

// Both bounds are inclusive: a block from 4 to 6 copies three values, and a last index below the
// first copies none.
void SaveAlgebraicBlock(ModelInstance& instance) {
    if (!HasStartValues(instance)) return;
    const ModelConstants& constants = BoundModel().constants;
    for (int i = constants.firstAlgebraic; i <= constants.lastAlgebraic; ++i) {
        instance.startValues[i] = instance.dataVector[i];
    }
}

// Runs before the evaluation in BringUpToDate, so the algebraic slots start from the saved point
// and not from whatever the previous evaluation left there.
void RestoreAlgebraicBlock(ModelInstance& instance) {
    if (!HasStartValues(instance)) return;
    const ModelConstants& constants = BoundModel().constants;
    for (int i = constants.firstAlgebraic; i <= constants.lastAlgebraic; ++i) {
        instance.dataVector[i] = instance.startValues[i];
    }
}

// Call this only with a nonzero status code, since zero would take the warning branch and log a
// message. The evaluated flag is left alone; the caller sets it after fmi2OK.
fmi2Status AfterEvaluationStatus(ModelInstance& instance, const char* functionName, bool failureTerminates) {
    if (instance.status.code > 0) {
        PublishModelFailure(instance);
        instance.status.code = 0;
        if (failureTerminates) instance.callState = Terminated;
        LogModelMessage(instance, functionName, "error", fmi2Discard);
        return fmi2Discard;
    }
    ReportModelWarning(instance, functionName);
    return fmi2OK;
}

void ReportModelWarning(ModelInstance& instance, const char* functionName) {
    LogModelMessage(instance, functionName, "warning", fmi2Warning);
    instance.status.code = 0;
}

fmi2Status BringUpToDate(ModelInstance& instance, const char* functionName) {
    if (instance.inInitializationMode != 0) {
        InitializeFromDefaults(instance);
        if (instance.status.code > 0) {
            // The status stays raised: this instance's next evaluation sees it.
            PublishModelFailure(instance);
            // Terminated also makes IsStale false, so later getters do not start the failed
            // initialization again.
            instance.callState = Terminated;
            MarkErrorAnswer(instance);
            LogModelMessage(instance, functionName, "error", fmi2Error);
            return fmi2Error;
        }
    } else {
        RestoreAlgebraicBlock(instance);
        BoundModel().routines.evaluate(instance.dataVector, 0, instance.status);
        if (instance.status.code > 0) {
            PublishModelFailure(instance);
            // Only the code is cleared. The instance stays Running with evaluated at 0, so the
            // next getter evaluates again, for instance after the host has set another time or
            // other states.
            instance.status.code = 0;
            LogModelMessage(instance, functionName, "error", fmi2Error);
            return fmi2Discard;
        }
    }
    if (instance.status.code < 0) ReportModelWarning(instance, functionName);
    instance.evaluated = 1;
    return fmi2OK;
}

}  // namespace corvane

using namespace corvane;

namespace corvane {

// The start time is stored twice because setDefaults may overwrite DataVector slot 0 on a Model
// Exchange-type instance; InitializeFromDefaults then puts it back from startTime. An undefined
// stop time is stored as 0.0, so read stopTime together with stopTimeDefined.
inline fmi2Status SetupExperimentAfterCheck(ModelInstance& instance, fmi2Boolean /*toleranceDefined*/,
                                            fmi2Real /*tolerance*/, fmi2Real startTime, fmi2Boolean stopTimeDefined,
                                            fmi2Real stopTime) {
    instance.dataVector[0] = startTime;
    instance.startTime = startTime;
    instance.stopTime = stopTimeDefined != 0 ? stopTime : 0.0;
    instance.stopTimeDefined = stopTimeDefined;
    OpenResultFile(instance);
    instance.videoPacketKind = kNoPacket;
    instance.lastVideoTime = kFarPast;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component c, fmi2Boolean toleranceDefined,
                                              fmi2Real tolerance, fmi2Real startTime,
                                              fmi2Boolean stopTimeDefined, fmi2Real stopTime) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr) return fmi2Error;
    return SetupExperimentAfterCheck(*instance, toleranceDefined, tolerance, startTime, stopTimeDefined, stopTime);
}
#endif

namespace corvane {

// Running with evaluated at 0 is what IsStale tests for, and inInitializationMode selects the full
// initialization, so all three must be set before InitializeIfNeeded is called. Without a result
// file the initialization waits for a later call.
inline fmi2Status EnterInitializationModeAfterCheck(ModelInstance& instance) {
    CORVANE_TRACE(instance, CORVANE_NAME_EnterInitializationMode);
    instance.evaluated = 0;
    instance.inInitializationMode = 1;
    instance.callState = Running;
    instance.videoPacketKind = kHeaderPacket;
    if (instance.resultFile != nullptr) {
        // With a result file the initialization happens here, so the parameter
        // record holds the values the model starts from.
        WriteHeaderRecord(instance);
        const fmi2Status status = InitializeIfNeeded(instance, CORVANE_NAME_EnterInitializationMode);
        if (status != fmi2OK) return status;
        WriteParameterRecord(instance);
    }
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_EnterInitializationMode, kMaskEnterInitializationMode) != 0) {
        return fmi2Error;
    }
    return EnterInitializationModeAfterCheck(*instance);
}
#endif

namespace corvane {

// The initialization must finish while inInitializationMode is still 1, or BringUpToDate would
// evaluate a model that never got its defaults. Saving the algebraic block afterwards replaces the
// +inf marks, which the first restore would otherwise copy into the DataVector. On failure the
// mode flag stays set.
inline fmi2Status ExitInitializationModeAfterCheck(ModelInstance& instance) {
    const fmi2Status status = InitializeIfNeeded(instance, CORVANE_NAME_ExitInitializationMode);
    if (status != fmi2OK) return status;
    instance.inInitializationMode = 0;
    SaveAlgebraicBlock(instance);
    instance.videoPacketKind = kSamplePacket;
    if (instance.resultFile != nullptr) WriteSampleRecord(instance);
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr) return fmi2Error;
    return ExitInitializationModeAfterCheck(*instance);
}
#endif

namespace corvane {

inline fmi2Status TerminateAfterCheck(ModelInstance& instance) {
    CORVANE_TRACE(instance, CORVANE_NAME_Terminate);
    CloseResultFileWithoutMessage(instance);
    instance.callState = Terminated;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2Terminate(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_Terminate, kMaskTerminate) != 0) return fmi2Error;
    return TerminateAfterCheck(*instance);
}
#endif

namespace corvane {

// With StartValues, only the host's entries are forgotten here; the DataVector keeps its old
// contents until the next initialization sets the defaults. Without them the defaults must go in
// at once, because InitializeFromDefaults will not set them.
inline fmi2Status ResetAfterCheck(ModelInstance& instance) {
    CORVANE_TRACE(instance, CORVANE_NAME_Reset);
    instance.callState = Instantiated;
    instance.evaluated = 0;
    if (instance.startValues != nullptr) {
        for (int i = 0; i < BoundModel().constants.dataVectorLength; ++i) instance.startValues[i] = INFINITY;
    } else {
        BoundModel().routines.setDefaults(instance.dataVector, instance.eventState);
    }
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2Reset(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_Reset, kMaskReset) != 0) return fmi2Error;
    return ResetAfterCheck(*instance);
}
#endif
