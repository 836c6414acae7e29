/*
 * Carries out the failing side of the inline checks: each refusal puts the instance in Error and
 * marks faceMode before it logs, so nothing is written to the instance after the report. Only the
 * call-state refusal accepts a null instance, so that check must pass before the others are made.
 */
#include "runtime/checks.h"

#include "runtime/logging.h"

namespace corvane {

void RefuseCallState(ModelInstance* instance, const char* functionName) {
    // Without an instance there is no state to change and nothing to log through; CheckCallState
    // still answers 1.
    if (instance == nullptr) return;
    instance->callState = Error;
    MarkErrorAnswer(*instance);
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Illegal call sequence.", functionName);
}

void RefuseNullArgument(ModelInstance* instance, const char* functionName, const char* argumentName) {
    instance->callState = Error;
    MarkErrorAnswer(*instance);
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Invalid argument %s = NULL.", functionName, argumentName);
}

void RefuseValueReference(ModelInstance* instance, const char* functionName, fmi2ValueReference valueReference) {
    instance->callState = Error;
    MarkErrorAnswer(*instance);
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Illegal value reference %u.", functionName, valueReference);
}

void RefuseArgumentValue(ModelInstance* instance, const char* functionName, const char* argumentName, int value,
                        int expected) {
    instance->callState = Error;
    MarkErrorAnswer(*instance);
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Invalid argument %s = %d. Expected %d.", functionName,
                argumentName, value, expected);
}

}  // namespace corvane
