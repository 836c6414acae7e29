// Initialization and the instance lifecycle.
#pragma once

#include "runtime/instance.h"

namespace corvane {

// The lazy evaluation behind every getter: in initialization mode the full
// initialization (defaults, the host's start values, ModelInitialize), after
// it a ModelEvaluate. Does nothing unless Running and not yet evaluated
// (tested inline; BringUpToDate does the rest).
// Returns fmi2OK, or fmi2Error / fmi2Discard after reporting a model failure
// under functionName; callers return any other result at once.
fmi2Status BringUpToDate(ModelInstance& instance, const char* functionName);
inline bool IsStale(const ModelInstance& instance) { return instance.callState == Running && instance.evaluated == 0; }
inline fmi2Status InitializeIfNeeded(ModelInstance& instance, const char* functionName) {
    if (!IsStale(instance)) [[likely]] return fmi2OK;
    return BringUpToDate(instance, functionName);
}

// Algebraic copy-back of a Model Exchange-type instance: StartValues keep the
// algebraic values of the last accepted point.
void SaveAlgebraicBlock(ModelInstance& instance);
void RestoreAlgebraicBlock(ModelInstance& instance);

// A warning the model reported: logged under functionName, then cleared.
void ReportModelWarning(ModelInstance& instance, const char* functionName);

// After a Model Exchange call evaluated the model and the status is raised:
// a failure is published, cleared and answered with fmi2Discard (the run
// ends there when `failureTerminates`); a warning is reported and the call
// goes on with fmi2OK.
[[gnu::cold]] fmi2Status AfterEvaluationStatus(ModelInstance& instance, const char* functionName,
                                               bool failureTerminates);

}  // namespace corvane
