// The call-sequence and argument checks every exported function runs first,
// in the fixed order call state, array arguments, value references. Each
// check reports, moves the instance to Error and answers 1 on failure.
#pragma once

#include "runtime/instance.h"

namespace corvane {

// The call states each function admits, passed to CheckCallState. The check
// only refuses an instance whose call state or mask is 0, so every live
// instance passes; the masks document which states the standard admits.
inline constexpr int kMaskEnterInitializationMode = Instantiated;
inline constexpr int kMaskTerminate = Running;
inline constexpr int kMaskReset = Running;
inline constexpr int kMaskFmuState = Running;  // get, set, size, serialize, deserialize
inline constexpr int kMaskFreeFmuState = Instantiated | Running | Terminated | Error;
inline constexpr int kMaskSetVariable = Instantiated | Running;
inline constexpr int kMaskGetVariable = Running | Terminated;
inline constexpr int kMaskSetDebugLogging = Instantiated | Running | Terminated;
inline constexpr int kMaskSetTime = Instantiated | Running;
inline constexpr int kMaskSetContinuousStates = Running;
inline constexpr int kMaskNewDiscreteStates = Running;
inline constexpr int kMaskCompletedIntegratorStep = Running;
inline constexpr int kMaskGetModelExchangeValues = Running | Terminated;  // states, derivatives, indicators, nominals
inline constexpr int kMaskDoStep = Running;
inline constexpr int kMaskCancelStep = Running;
inline constexpr int kMaskInputOutputDerivatives = Running;
inline constexpr int kMaskStatusQuery = Instantiated | Running;

int CheckCallState(ModelInstance* instance, const char* functionName, int expectedStates);
int CheckNullArgument(ModelInstance* instance, const char* functionName, const char* argumentName,
                      const void* pointer);
int CheckValueReference(ModelInstance* instance, const char* functionName, fmi2ValueReference valueReference,
                        int limit);
int CheckArgumentValue(ModelInstance* instance, const char* functionName, const char* argumentName, int value,
                       int expected);

}  // namespace corvane
