// The Co-Simulation functions around fmi2DoStep. Stepping is synchronous,
// inputs are not interpolated and output derivatives are not computed, so
// most of them report that the call does not apply; fmi2GetRealStatus and
// fmi2GetBooleanStatus answer after a failed step or termination.
#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/logging.h"

using namespace corvane;

namespace {

// The queries answer about the call state, so a missing result pointer is
// reported without moving the instance to Error; it is refused only where
// the query would write through it.
bool RefuseNullValue(ModelInstance& instance, const char* functionName, const void* value) {
    if (value != nullptr) return false;
    MarkErrorAnswer(instance);
    CORVANE_LOG(instance, fmi2Error, "error", "[%s]: Invalid argument %s = NULL.", functionName, "value");
    return true;
}

}  // namespace

CORVANE_EXPORT fmi2Status fmi2CancelStep(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2CancelStep", kMaskCancelStep) != 0) return fmi2Error;
    CORVANE_TRACE(*instance, "fmi2CancelStep");
    MarkErrorAnswer(*instance);
    CORVANE_LOG(*instance, fmi2Error, "error",
                "fmi2CancelStep: Can be called when fmi2DoStep returned fmi2Pending. This is not the case.");
    instance->callState = Error;
    return fmi2Error;
}

// A host may pass any kind; only the standard's kinds are answered.
CORVANE_EXPORT fmi2Status fmi2GetStatus(fmi2Component c, const fmi2StatusKind s, fmi2Status* /*value: never written*/) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2GetStatus", kMaskStatusQuery) != 0) return fmi2Error;
    MarkErrorAnswer(*instance);
    if (s == fmi2DoStepStatus && instance->loggingOn != 0) {
        CORVANE_TRACE(*instance, "[fmi2GetStatus]: fmi2StatusKind = fmi2DoStepStatus");
        CORVANE_LOG(*instance, fmi2Error, "error",
                    "[fmi2GetStatus]: Can be called with fmi2DoStepStatus when fmi2DoStep returned fmi2Pending. "
                    "This is not the case.");
    }
    return fmi2Error;
}

CORVANE_EXPORT fmi2Status fmi2GetRealStatus(fmi2Component c, const fmi2StatusKind s, fmi2Real* value) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2GetRealStatus", kMaskStatusQuery) != 0) return fmi2Error;
    if (s != fmi2LastSuccessfulTime) {
        MarkErrorAnswer(*instance);
        return fmi2Error;
    }
    CORVANE_TRACE(*instance, "[fmi2GetRealStatus]: fmi2StatusKind = fmi2LastSuccessfulTime");
    if (instance->callState == Terminated) {
        if (RefuseNullValue(*instance, "fmi2GetRealStatus", value)) return fmi2Error;
        *value = instance->lastSuccessfulTime;
        return fmi2OK;
    }
    MarkErrorAnswer(*instance);
    CORVANE_LOG(*instance, fmi2Error, "error",
                "[fmi2GetRealStatus]: Can be called with fmi2LastSuccessfulTime when fmi2DoStep returned "
                "fmi2Discard. This is not the case.");
    return fmi2Error;
}

CORVANE_EXPORT fmi2Status fmi2GetIntegerStatus(fmi2Component, const fmi2StatusKind, fmi2Integer*) {
    return fmi2Error;
}

CORVANE_EXPORT fmi2Status fmi2GetBooleanStatus(fmi2Component c, const fmi2StatusKind s, fmi2Boolean* value) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2GetBooleanStatus", kMaskStatusQuery) != 0) return fmi2Error;
    if (s != fmi2Terminated) {
        MarkErrorAnswer(*instance);
        return fmi2Error;
    }
    CORVANE_TRACE(*instance, "[fmi2GetBooleanStatus]: fmi2StatusKind = fmi2Terminated");
    if (RefuseNullValue(*instance, "fmi2GetBooleanStatus", value)) return fmi2Error;
    *value = instance->callState == Terminated ? fmi2True : fmi2False;
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2GetStringStatus(fmi2Component c, const fmi2StatusKind s, fmi2String* /*value: never written*/) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2GetStringStatus", kMaskStatusQuery) != 0) return fmi2Error;
    MarkErrorAnswer(*instance);
    if (s == fmi2PendingStatus && instance->loggingOn != 0) {
        CORVANE_TRACE(*instance, "[fmi2GetStringStatus]: fmi2StatusKind = fmi2PendingStatus");
        // The bracketed name is fmi2GetStatus, as hosts have always seen it.
        CORVANE_LOG(*instance, fmi2Error, "error",
                    "[fmi2GetStatus]: Can be called with fmi2PendingStatus when fmi2DoStep returned fmi2Pending. "
                    "This is not the case.");
    }
    return fmi2Error;
}

CORVANE_EXPORT fmi2Status fmi2SetRealInputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                                      const fmi2Integer[], const fmi2Real[]) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2SetRealInputDerivatives", kMaskInputOutputDerivatives) != 0) return fmi2Error;
    CORVANE_TRACE(*instance, "fmi2SetRealInputDerivatives: nvr= %d", static_cast<int>(nvr));
    // Status fmi2Error with category "warning" is what hosts of these libraries expect here.
    CORVANE_LOG(*instance, fmi2Error, "warning",
                "fmi2SetRealInputDerivatives: ignoring function call. This model cannot interpolate inputs: "
                "canInterpolateInputs = \"fmi2False\"");
    return fmi2Warning;
}

CORVANE_EXPORT fmi2Status fmi2GetRealOutputDerivatives(fmi2Component c, const fmi2ValueReference[], size_t nvr,
                                                       const fmi2Integer[], fmi2Real value[]) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2GetRealOutputDerivatives", kMaskInputOutputDerivatives) != 0) {
        return fmi2Error;
    }
    const int count = static_cast<int>(nvr);
    if (count > 0 && CheckNullArgument(instance, "fmi2GetRealOutputDerivatives", "value[]", value) != 0) {
        return fmi2Error;
    }
    CORVANE_TRACE(*instance, "fmi2GetRealOutputDerivatives: nvr= %d", count);
    CORVANE_LOG(*instance, fmi2Error, "warning",
                "fmi2GetRealOutputDerivatives: ignoring function call. This model cannot compute derivatives of "
                "outputs: MaxOutputDerivativeOrder=\"0\"");
    for (int i = 0; i < count; ++i) value[i] = 0.0;
    return fmi2Warning;
}
