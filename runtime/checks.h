// The call-sequence and argument checks every exported function runs first,
// in the fixed order call state, array arguments, value references. Each
// check reports, moves the instance to Error, marks its error answer and
// answers 1 on failure.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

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

// Every fmi2Error the runtime answers for an instance is marked in faceMode,
// for a face whose state machine an error moves on: the refusals below mark
// theirs, every other error exit calls this before its report (so the
// instance is not needed past the report, and the common road keeps its
// registers).
inline void MarkErrorAnswer(ModelInstance& instance) { instance.faceMode = kFaceModeAfterError; }

// The refusals: each marks its error answer, reports and moves the instance to Error. Kept out of
// line, so the checks that pass cost a compare and a branch.
[[gnu::cold]] void RefuseCallState(ModelInstance* instance, const char* functionName);
[[gnu::cold]] void RefuseNullArgument(ModelInstance* instance, const char* functionName, const char* argumentName);
[[gnu::cold]] void RefuseValueReference(ModelInstance* instance, const char* functionName,
                                       fmi2ValueReference valueReference);
[[gnu::cold]] void RefuseArgumentValue(ModelInstance* instance, const char* functionName, const char* argumentName,
                                      int value, int expected);

// The test of CheckCallState alone, without the report.
inline bool CallStateAdmits(const ModelInstance* instance, int expectedStates) {
    return instance != nullptr && instance->callState != 0 && expectedStates != 0;
}

// The common road of the functions a host calls in its inner loops: true only
// for a live instance (CallStateAdmits with a non-zero mask) with loggingOn
// clear. Such a function tests this, and its own arguments, without a call;
// anything else takes its checked road, which makes every check in order with
// its report and runs the traced body where loggingOn is set.
inline bool OnQuietRoad(const ModelInstance* instance) {
    if (instance == nullptr) return false;
    if constexpr (std::endian::native == std::endian::little) {
        // callState and loggingOn are adjacent: one load holds callState in
        // its low half and loggingOn in its high half. The pair minus one is
        // below 2^31 only for a callState from 1 to 2^31 (every call state is)
        // with loggingOn zero; any other pair takes the checked road.
        static_assert(offsetof(ModelInstance, loggingOn) == offsetof(ModelInstance, callState) + sizeof(int) &&
                      sizeof(int) == 4);
        std::uint64_t pair;
        std::memcpy(&pair, &instance->callState, sizeof pair);
        return (pair - 1) >> 31 == 0;
    } else {
        return instance->callState != 0 && instance->loggingOn == 0;
    }
}

inline int CheckCallState(ModelInstance* instance, const char* functionName, int expectedStates) {
    if (CallStateAdmits(instance, expectedStates)) [[likely]] return 0;
    RefuseCallState(instance, functionName);
    return 1;
}

inline int CheckNullArgument(ModelInstance* instance, const char* functionName, const char* argumentName,
                             const void* pointer) {
    if (pointer != nullptr) [[likely]] return 0;
    RefuseNullArgument(instance, functionName, argumentName);
    return 1;
}

inline int CheckValueReference(ModelInstance* instance, const char* functionName, fmi2ValueReference valueReference,
                               int limit) {
    if (valueReference < static_cast<fmi2ValueReference>(limit)) [[likely]] return 0;
    RefuseValueReference(instance, functionName, valueReference);
    return 1;
}

inline int CheckArgumentValue(ModelInstance* instance, const char* functionName, const char* argumentName, int value,
                              int expected) {
    if (value == expected) [[likely]] return 0;
    RefuseArgumentValue(instance, functionName, argumentName, value, expected);
    return 1;
}

}  // namespace corvane
