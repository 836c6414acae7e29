#include "runtime/checks.h"

#include "runtime/logging.h"

namespace corvane {

int CheckCallState(ModelInstance* instance, const char* functionName, int expectedStates) {
    if (instance == nullptr) return 1;
    if (instance->callState != 0 && expectedStates != 0) return 0;
    instance->callState = Error;
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Illegal call sequence.", functionName);
    return 1;
}

int CheckNullArgument(ModelInstance* instance, const char* functionName, const char* argumentName,
                      const void* pointer) {
    if (pointer != nullptr) return 0;
    instance->callState = Error;
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Invalid argument %s = NULL.", functionName, argumentName);
    return 1;
}

int CheckValueReference(ModelInstance* instance, const char* functionName, fmi2ValueReference valueReference,
                        int limit) {
    if (valueReference < static_cast<fmi2ValueReference>(limit)) return 0;
    instance->callState = Error;
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Illegal value reference %u.", functionName, valueReference);
    return 1;
}

int CheckArgumentValue(ModelInstance* instance, const char* functionName, const char* argumentName, int value,
                       int expected) {
    if (value == expected) return 0;
    instance->callState = Error;
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Invalid argument %s = %d. Expected %d.", functionName,
                argumentName, value, expected);
    return 1;
}

}  // namespace corvane
