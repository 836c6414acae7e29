// The FMI 3.0 face: what its exported functions share. An fmi3Instance is the
// runtime's ModelInstance itself (so the live-data functions take either
// face's handle), and every fmi3 function checks the FMI 3.0 mode, converts
// its arguments and calls the routine its FMI 2.0 twin exports. The FMI 3.0
// mode lives in the instance's faceMode; the FMI 3.0 logger, its environment
// and the enabled log categories in a FaceLogger record that the runtime
// sees as the environment of its logger.
#pragma once

#include <cstddef>
#include <new>

#include "runtime/checks.h"
#include "runtime/fmi2.h"
#include "runtime/fmi3.h"
#include "runtime/fmi3/face_logger.h"
#include "runtime/instance.h"

namespace corvane::fmi3 {

// The modes of the FMI 3.0 state machine the libraries reach, one bit each,
// so a set of modes is the sum of their values. Configuration, Reconfiguration,
// Intermediate Update and Clock modes never occur: the models have no
// structural parameters, intermediate variables or clocks.
enum Mode : int {
    kInstantiated = 1,
    kInitializationMode = 2,
    kEventMode = 4,
    kContinuousTimeMode = 8,
    kStepMode = 16,
    kTerminated = 32,
};

// faceMode holds the mode's bit, moved up by kTracedShift while the runtime
// traces calls (its loggingOn set). A function's modes then match faceMode
// only for an instance on the quiet road, so that road is one test
// (OnQuietMode), the only check its call makes; a mode check that admits
// either half is one test too (ModeRefuses).
inline constexpr int kTracedShift = 8;
inline constexpr int kModeBits = (1 << kTracedShift) - 1;

inline int ModeOf(const ModelInstance& instance) {
    return (instance.faceMode | instance.faceMode >> kTracedShift) & kModeBits;
}

// Enters `mode`; after a change of loggingOn, SetMode(instance, ModeOf(instance)) moves the bit.
inline void SetMode(ModelInstance& instance, int mode) {
    instance.faceMode = instance.loggingOn != 0 ? mode << kTracedShift : mode;
}

inline bool OnQuietMode(const ModelInstance* instance, int modes) {
    return instance != nullptr && (instance->faceMode & modes) != 0;
}

// The FMI 3.0 mode that goes with a restored state, from the call state it
// restored: Instantiated, Initialization Mode, Step Mode (Co-Simulation) or
// Terminated (a terminated or failed run). The runtime keeps no mark of Event
// Mode versus Continuous-Time Mode, so an initialized Model Exchange state
// keeps whichever of the two the instance is in, and brings it to Event Mode
// from any other mode (after an error, say), where every way on is legal.
inline int RestoredMode(const ModelInstance& instance, int modeBefore) {
    if (instance.callState == Running) [[likely]] {
        if (instance.inInitializationMode != 0) return kInitializationMode;
        if (instance.fmuType != fmi2ModelExchange) return kStepMode;
        return (modeBefore & (kEventMode | kContinuousTimeMode)) != 0 ? modeBefore : kEventMode;
    }
    return instance.callState == Instantiated ? kInstantiated : kTerminated;
}

inline constexpr int kFmuStateSettable =
    kInstantiated | kInitializationMode | kEventMode | kContinuousTimeMode | kStepMode | kTerminated;
inline constexpr int kInitialized = kEventMode | kContinuousTimeMode | kStepMode;

// The modes each function admits (kModes... beside the call-state masks kMask...
// of runtime/checks.h): the state-machine table of the standard for
// the modes above, one row per function or group of functions.
inline constexpr int kModesSetDebugLogging = kFmuStateSettable;
inline constexpr int kModesFmuState = kFmuStateSettable;  // the six state functions
inline constexpr int kModesReset = kFmuStateSettable;
inline constexpr int kModesEnterInitializationMode = kInstantiated;
inline constexpr int kModesExitInitializationMode = kInitializationMode;
inline constexpr int kModesTerminate = kInitialized;
inline constexpr int kModesGetVariable = kInstantiated | kInitializationMode | kInitialized | kTerminated;
inline constexpr int kModesSetVariable = kInstantiated | kInitializationMode | kInitialized;
inline constexpr int kModesEnterEventMode = kContinuousTimeMode;
inline constexpr int kModesEnterContinuousTimeMode = kEventMode;
inline constexpr int kModesUpdateDiscreteStates = kEventMode;
inline constexpr int kModesGetNumberOf = kInstantiated | kEventMode;
inline constexpr int kModesGetModelExchangeValues = kInitializationMode | kEventMode | kContinuousTimeMode | kTerminated;
inline constexpr int kModesContinuousTime = kContinuousTimeMode;  // SetTime, SetContinuousStates, CompletedIntegratorStep
inline constexpr int kModesDoStep = kStepMode;

// The names of the log categories, in the order of their bits.
enum Category : unsigned {
    kLogCalls = 1u << 0,          // the runtime's trace of calls and values
    kLogStatusWarning = 1u << 1,
    kLogStatusDiscard = 1u << 2,
    kLogStatusError = 1u << 3,
    kLogStatusFatal = 1u << 4,
    kLogEvents = 1u << 5,         // events: entering event mode, the discrete update, a requested stop
};
inline constexpr unsigned kAllCategories = kLogCalls | kLogStatusWarning | kLogStatusDiscard | kLogStatusError |
                                           kLogStatusFatal | kLogEvents;

struct CategoryName {
    Category category;
    const char* name;
};
inline constexpr CategoryName kCategoryNames[] = {
    {kLogCalls, "logCalls"},
    {kLogStatusWarning, "logStatusWarning"},
    {kLogStatusDiscard, "logStatusDiscard"},
    {kLogStatusError, "logStatusError"},
    {kLogStatusFatal, "logStatusFatal"},
    {kLogEvents, "logEvents"},
};

#if defined(CORVANE_FMI3_FACE)
static_assert(sizeof(FaceLogger) <= sizeof(HostFunctions::faceLogger) &&
              alignof(FaceLogger) <= alignof(HostFunctions));
inline FaceLogger& LoggerOf(ModelInstance& instance) {
    return *std::launder(reinterpret_cast<FaceLogger*>(instance.functions.faceLogger));
}
#endif

// Any error ends in Terminated, as the FMI 3.0 state machine says: the runtime
// marks every error it answers with this mode (Terminated off the quiet
// road), so a function returns its routine's status as it is, with no test
// after the routine.
static_assert(kFaceModeAfterError == kTerminated << kTracedShift);

// The status an FMI 2.0 routine answered, as the FMI 3.0 status of the same value.
inline fmi3Status Answer(fmi2Status status) { return static_cast<fmi3Status>(status); }

// Refuses a call in a mode its function does not admit, with the runtime's
// message for an illegal call sequence; the instance then is Terminated.
[[gnu::cold]] void RefuseMode(ModelInstance* instance, const char* functionName);

// The mode check of a function whose routine traces by itself: true when
// refused. Traced or not, one test of both halves of faceMode; a refusal
// ends the call, so nothing is kept past the report's call.
inline bool ModeRefuses(ModelInstance* instance, const char* functionName, int mask) {
    if (instance != nullptr && (instance->faceMode & (mask | mask << kTracedShift)) != 0) [[likely]] return false;
    RefuseMode(instance, functionName);
    return true;
}

inline constexpr const char* kNoEventMode = "the model has no event mode in Co-Simulation (hasEventMode is false)";

// The refusal of a function for something the libraries do not have (a type
// without variables, clocks, configuration, derivatives): an error naming
// what is missing; the instance then is Terminated.
[[gnu::cold]] fmi3Status RefuseUnsupported(ModelInstance* instance, const char* functionName, const char* what);

// The refusal of an nValues that differs from nValueReferences: every
// variable is a scalar.
[[gnu::cold]] fmi3Status RefuseValueCount(ModelInstance* instance, const char* functionName, std::size_t nValues,
                                          std::size_t nValueReferences);

// A required output pointer that is NULL: refused with the runtime's message.
inline bool NullRefused(ModelInstance* instance, const char* functionName, const char* argumentName,
                        const void* pointer) {
    if (pointer != nullptr) [[likely]] return false;
    CheckNullArgument(instance, functionName, argumentName, pointer);
    SetMode(*instance, kTerminated);
    return true;
}

// Creates the instance of one interface type: the FMI 2.0 instantiation with
// the C heap as its allocator and the FMI 3.0 logger behind the runtime's.
fmi3Instance Instantiate(fmi2Type type, fmi3String instanceName, fmi3String instantiationToken, fmi3Boolean visible,
                         fmi3Boolean loggingOn, fmi3InstanceEnvironment environment, fmi3LogMessageCallback logMessage);

// Reports, before any instance exists, why an instantiate function returns
// NULL (only where the host turned logging on).
void RefuseInstantiation(fmi3Boolean loggingOn, fmi3InstanceEnvironment environment,
                         fmi3LogMessageCallback logMessage, const char* message);

}  // namespace corvane::fmi3
