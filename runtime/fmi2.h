// FMI 2.0 binary interface for x86_64 Linux: the scalar types, records,
// enumerations and function signatures a host binds by name. Written for this
// project from the published binary facts of the standard; shared by the
// libraries and by our host.
#pragma once

#include <cstddef>

extern "C" {

using fmi2Component = void*;
using fmi2ComponentEnvironment = void*;
using fmi2FMUstate = void*;
using fmi2ValueReference = unsigned int;
using fmi2Real = double;
using fmi2Integer = int;
using fmi2Boolean = int;
using fmi2Char = char;
using fmi2String = const fmi2Char*;
using fmi2Byte = char;

// The flag travels as an int, so test it against zero, as fmi2DoStep does with its last argument,
// rather than comparing it with fmi2True: a host that passes 2 then still means true.
inline constexpr fmi2Boolean fmi2True = 1;
// Also what zeroed memory reads as: an fmi2EventInfo filled with zeros asks for no further
// iteration, no stop and no next event.
inline constexpr fmi2Boolean fmi2False = 0;

// The numbers are part of the binary interface. 0 to 4 rise in severity and match fmi3Status, so
// they carry over by number; fmi2Pending is the largest but is no severity, so the worse of two
// statuses is their maximum only when neither is pending. fmi2DoStep answers fmi2OK, fmi2Discard
// or fmi2Error: a model warning is reported and the step still returns fmi2OK. Without a fixed
// underlying type this enum holds 0 to 7 only, and casting a larger int to it is undefined.
enum fmi2Status { fmi2OK = 0, fmi2Warning = 1, fmi2Discard = 2, fmi2Error = 3, fmi2Fatal = 4, fmi2Pending = 5 };
// The two enumerations a host passes in carry int as their fixed underlying
// type: the C host's enum is an int, so every value it may pass (7 for a
// type, 1000 for a kind) is a valid value here and is compared, not assumed.
enum fmi2Type : int { fmi2ModelExchange = 0, fmi2CoSimulation = 1 };
// Each kind goes with the query function of its answer's type: fmi2DoStepStatus with
// fmi2GetStatus, fmi2PendingStatus with fmi2GetStringStatus, fmi2LastSuccessfulTime with
// fmi2GetRealStatus, fmi2Terminated with fmi2GetBooleanStatus. fmi2DoStep moves the instance's
// last successful time only at the end of a completed step: if the step from 0.0 to 0.1 succeeds
// and the next one fails, it stays at 0.1.
enum fmi2StatusKind : int { fmi2DoStepStatus = 0, fmi2PendingStatus = 1, fmi2LastSuccessfulTime = 2, fmi2Terminated = 3 };

using fmi2CallbackLogger = void (*)(fmi2ComponentEnvironment, fmi2String instanceName, fmi2Status status,
                                    fmi2String category, fmi2String message, ...);
using fmi2CallbackAllocateMemory = void* (*)(size_t nobj, size_t size);
using fmi2CallbackFreeMemory = void (*)(void* obj);
using fmi2StepFinished = void (*)(fmi2ComponentEnvironment, fmi2Status);

// The host fills this and passes its address to fmi2Instantiate, so member order and size are
// binary interface: five pointers, 40 bytes on x86_64. Reordering them would make the library call
// the wrong function.
struct fmi2CallbackFunctions {
    // The message is a printf format and the arguments after it must match its conversions, so
    // text that may contain a % has to be passed as an argument for "%s".
    fmi2CallbackLogger logger;
    // Works like calloc: room for nobj objects of size bytes each, zeroed, or null when the memory
    // cannot be had.
    fmi2CallbackAllocateMemory allocateMemory;
    // Takes back only what allocateMemory returned, since the host may keep a heap of its own.
    fmi2CallbackFreeMemory freeMemory;
    // May be null when the host wants no asynchronous steps. fmi2DoStep does its work before
    // returning and never answers fmi2Pending.
    fmi2StepFinished stepFinished;
    // Opaque to the library, which hands it back unchanged as the first argument of logger and
    // stepFinished; the two memory callbacks do not receive it.
    fmi2ComponentEnvironment componentEnvironment;
};

// Filled by fmi2NewDiscreteStates. On x86_64 the five 4-byte flags take 20 bytes and 4 bytes of
// padding follow, so nextEventTime sits at offset 24 and the record takes 32 bytes.
struct fmi2EventInfo {
    // While this is true the host has to call fmi2NewDiscreteStates again before it goes back to
    // continuous time.
    fmi2Boolean newDiscreteStatesNeeded;
    // A request that the host end the run. fmi2DoStep has no such record and reports a requested
    // stop by returning fmi2Discard.
    fmi2Boolean terminateSimulation;
    // When true, nominal values read earlier are stale and have to be fetched again with
    // fmi2GetNominalsOfContinuousStates.
    fmi2Boolean nominalsOfContinuousStatesChanged;
    // When true, the event has changed at least one state, and a host that does not fetch them
    // again with fmi2GetContinuousStates would integrate on from the values before the event.
    fmi2Boolean valuesOfContinuousStatesChanged;
    // Guards nextEventTime, which has no meaning while this is false, whatever number it holds.
    fmi2Boolean nextEventTimeDefined;
    // A point in simulation time, not an interval: at t = 2.0, an event due half a second later is
    // given as 2.5.
    fmi2Real nextEventTime;
};

// Function types, named after the function they describe.
using fmi2GetTypesPlatformTYPE = const char* (*)();
using fmi2GetVersionTYPE = const char* (*)();
using fmi2SetDebugLoggingTYPE = fmi2Status (*)(fmi2Component, fmi2Boolean, size_t, const fmi2String[]);
using fmi2InstantiateTYPE = fmi2Component (*)(fmi2String, fmi2Type, fmi2String, fmi2String,
                                              const fmi2CallbackFunctions*, fmi2Boolean, fmi2Boolean);
using fmi2FreeInstanceTYPE = void (*)(fmi2Component);
using fmi2SetupExperimentTYPE = fmi2Status (*)(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real);
using fmi2EnterInitializationModeTYPE = fmi2Status (*)(fmi2Component);
using fmi2ExitInitializationModeTYPE = fmi2Status (*)(fmi2Component);
using fmi2TerminateTYPE = fmi2Status (*)(fmi2Component);
using fmi2ResetTYPE = fmi2Status (*)(fmi2Component);
using fmi2GetRealTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, fmi2Real[]);
using fmi2GetIntegerTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, fmi2Integer[]);
using fmi2GetBooleanTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, fmi2Boolean[]);
using fmi2GetStringTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, fmi2String[]);
using fmi2SetRealTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Real[]);
using fmi2SetIntegerTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Integer[]);
using fmi2SetBooleanTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Boolean[]);
using fmi2SetStringTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t, const fmi2String[]);
using fmi2GetFMUstateTYPE = fmi2Status (*)(fmi2Component, fmi2FMUstate*);
using fmi2SetFMUstateTYPE = fmi2Status (*)(fmi2Component, fmi2FMUstate);
using fmi2FreeFMUstateTYPE = fmi2Status (*)(fmi2Component, fmi2FMUstate*);
using fmi2SerializedFMUstateSizeTYPE = fmi2Status (*)(fmi2Component, fmi2FMUstate, size_t*);
using fmi2SerializeFMUstateTYPE = fmi2Status (*)(fmi2Component, fmi2FMUstate, fmi2Byte[], size_t);
using fmi2DeSerializeFMUstateTYPE = fmi2Status (*)(fmi2Component, const fmi2Byte[], size_t, fmi2FMUstate*);
using fmi2GetDirectionalDerivativeTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t,
                                                        const fmi2ValueReference[], size_t, const fmi2Real[],
                                                        fmi2Real[]);
// Model Exchange
using fmi2EnterEventModeTYPE = fmi2Status (*)(fmi2Component);
using fmi2NewDiscreteStatesTYPE = fmi2Status (*)(fmi2Component, fmi2EventInfo*);
using fmi2EnterContinuousTimeModeTYPE = fmi2Status (*)(fmi2Component);
using fmi2CompletedIntegratorStepTYPE = fmi2Status (*)(fmi2Component, fmi2Boolean, fmi2Boolean*, fmi2Boolean*);
using fmi2SetTimeTYPE = fmi2Status (*)(fmi2Component, fmi2Real);
using fmi2SetContinuousStatesTYPE = fmi2Status (*)(fmi2Component, const fmi2Real[], size_t);
using fmi2GetDerivativesTYPE = fmi2Status (*)(fmi2Component, fmi2Real[], size_t);
using fmi2GetEventIndicatorsTYPE = fmi2Status (*)(fmi2Component, fmi2Real[], size_t);
using fmi2GetContinuousStatesTYPE = fmi2Status (*)(fmi2Component, fmi2Real[], size_t);
using fmi2GetNominalsOfContinuousStatesTYPE = fmi2Status (*)(fmi2Component, fmi2Real[], size_t);
// Co-Simulation
using fmi2SetRealInputDerivativesTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t,
                                                       const fmi2Integer[], const fmi2Real[]);
using fmi2GetRealOutputDerivativesTYPE = fmi2Status (*)(fmi2Component, const fmi2ValueReference[], size_t,
                                                        const fmi2Integer[], fmi2Real[]);
using fmi2DoStepTYPE = fmi2Status (*)(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
using fmi2CancelStepTYPE = fmi2Status (*)(fmi2Component);
using fmi2GetStatusTYPE = fmi2Status (*)(fmi2Component, const fmi2StatusKind, fmi2Status*);
using fmi2GetRealStatusTYPE = fmi2Status (*)(fmi2Component, const fmi2StatusKind, fmi2Real*);
using fmi2GetIntegerStatusTYPE = fmi2Status (*)(fmi2Component, const fmi2StatusKind, fmi2Integer*);
using fmi2GetBooleanStatusTYPE = fmi2Status (*)(fmi2Component, const fmi2StatusKind, fmi2Boolean*);
using fmi2GetStringStatusTYPE = fmi2Status (*)(fmi2Component, const fmi2StatusKind, fmi2String*);

// The live data channel every library exports beside the FMI functions.
using getCorvaneVideoDataLengthTYPE = fmi2Status (*)(fmi2Component, int* length);
using getCorvaneVideoDataTYPE = fmi2Status (*)(fmi2Component, double* data);

}  // extern "C"
