// FMI 3.0 binary interface for x86_64 Linux and Windows: the scalar types,
// enumerations, callback types and function signatures a host binds by name.
// Written for this project from the published binary facts of the standard;
// shared by the libraries and by our host.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

using fmi3Instance = void*;
using fmi3InstanceEnvironment = void*;
using fmi3FMUState = void*;
using fmi3ValueReference = std::uint32_t;

using fmi3Float32 = float;
using fmi3Float64 = double;
using fmi3Int8 = std::int8_t;
using fmi3UInt8 = std::uint8_t;
using fmi3Int16 = std::int16_t;
using fmi3UInt16 = std::uint16_t;
using fmi3Int32 = std::int32_t;
using fmi3UInt32 = std::uint32_t;
using fmi3Int64 = std::int64_t;
using fmi3UInt64 = std::uint64_t;
using fmi3Boolean = bool;  // one byte, unlike fmi2Boolean
using fmi3Char = char;
using fmi3String = const fmi3Char*;
using fmi3Byte = std::uint8_t;
using fmi3Binary = const fmi3Byte*;
using fmi3Clock = bool;

// A single flag converts to fmi2Boolean by value and arrives as 1, but an array or an output
// pointer cannot be reinterpreted. Three flags take 3 bytes here and 12 as fmi2Boolean, so a
// routine working on ints would read or write past the end. Such values have to go through a
// temporary of the other type, element by element. A byte other than 0 or 1 is not a valid bool,
// so the nonzero test that works for fmi2Boolean cannot repair a bad value after it has been read
// as fmi3Boolean.
inline constexpr fmi3Boolean fmi3True = true;
// Going from fmi2Boolean to this type, convert by value or compare with zero, and do not copy the
// lowest byte. The int 256 is true when tested against zero, yet its lowest byte is 0 and would
// read as false. Conversion to bool in C++ makes the nonzero test by itself, so plain assignment
// from the int gives the right answer.
inline constexpr fmi3Boolean fmi3False = false;
// fmi3Clock and fmi3Boolean are both aliases of bool. The compiler therefore accepts one for the
// other without complaint, and the two cannot be told apart by overloading or template
// specialization. The function types do differ: fmi3GetClockTYPE and fmi3SetClockTYPE take no
// trailing value count, because there is one clock value for each value reference. The Boolean
// pair has that count, since a single reference may stand for an array: 2 references to arrays of
// 3 elements need 6 values.
inline constexpr fmi3Clock fmi3ClockActive = true;
// Equal to fmi3False and to a zero byte, so a zero-filled fmi3Clock array says that none of its
// clocks is active. A caller of fmi3SetClock can start from such an array and mark just the clocks
// that tick.
inline constexpr fmi3Clock fmi3ClockInactive = false;
// Compare it with the result of fmi3GetVersion by content, for example with strcmp: the host and a
// library each hold their own copy of the text, so equal versions have different addresses.
// Because this is a pointer and not an array, sizeof gives the size of the pointer, 8 on x86_64,
// and not the 4 bytes of the text with its terminator. As an inline variable it is one object
// within a program, however many source files include the header.
inline constexpr const char* fmi3Version = "3.0";

// Plain C enumerations: int-sized, so an array of them has 4-byte elements.
enum fmi3Status : int { fmi3OK = 0, fmi3Warning = 1, fmi3Discard = 2, fmi3Error = 3, fmi3Fatal = 4 };
// Tells how an unknown depends on one of its inputs, as written by fmi3GetVariableDependencies.
// fmi3Independent means no dependency. fmi3Constant, fmi3Fixed, fmi3Tunable and fmi3Discrete
// describe a linear one and differ in when its factor may change, and fmi3Dependent makes no
// promise about the form. For y = 3 * u the kind is fmi3Constant, for y = u * u it is
// fmi3Dependent. The caller first asks fmi3GetNumberOfVariableDependencies for the count and sizes
// all four output arrays by it, as entry i of each describes the same dependency.
enum fmi3DependencyKind : int {
    fmi3Independent = 0, fmi3Constant = 1, fmi3Fixed = 2, fmi3Tunable = 3, fmi3Discrete = 4, fmi3Dependent = 5
};
// Comes back beside each clock interval and decides whether that interval may be used, so it has
// to be looked at first. With fmi3IntervalNotYetKnown the value has no meaning, with
// fmi3IntervalUnchanged the interval given earlier still holds, and with fmi3IntervalChanged the
// value is new and has to be scheduled. The fraction form needs the same check before dividing its
// two integers: a counter of 1 with a resolution of 1000 is 0.001 seconds. A zero-filled array
// reads as not yet known, which keeps an entry that was not written from passing as an interval.
enum fmi3IntervalQualifier : int { fmi3IntervalNotYetKnown = 0, fmi3IntervalUnchanged = 1, fmi3IntervalChanged = 2 };

// Callbacks: separate arguments of the instantiate functions, each may be NULL.
// The message is finished text, not a printf format.
using fmi3LogMessageCallback = void (*)(fmi3InstanceEnvironment instanceEnvironment, fmi3Status status,
                                        fmi3String category, fmi3String message);
using fmi3IntermediateUpdateCallback = void (*)(fmi3InstanceEnvironment instanceEnvironment,
                                                fmi3Float64 intermediateUpdateTime,
                                                fmi3Boolean intermediateVariableSetRequested,
                                                fmi3Boolean intermediateVariableGetAllowed,
                                                fmi3Boolean intermediateStepFinished, fmi3Boolean canReturnEarly,
                                                fmi3Boolean* earlyReturnRequested, fmi3Float64* earlyReturnTime);
using fmi3ClockUpdateCallback = void (*)(fmi3InstanceEnvironment instanceEnvironment);
using fmi3LockPreemptionCallback = void (*)();
using fmi3UnlockPreemptionCallback = void (*)();

// Function types, named after the function they describe (pointer types, as
// for FMI 2.0 in runtime/fmi2.h).
using fmi3GetVersionTYPE = const char* (*)();
using fmi3SetDebugLoggingTYPE = fmi3Status (*)(fmi3Instance, fmi3Boolean, size_t, const fmi3String[]);
using fmi3InstantiateModelExchangeTYPE = fmi3Instance (*)(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                                          fmi3Boolean, fmi3InstanceEnvironment,
                                                          fmi3LogMessageCallback);
using fmi3InstantiateCoSimulationTYPE = fmi3Instance (*)(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                                         fmi3Boolean, fmi3Boolean, fmi3Boolean,
                                                         const fmi3ValueReference[], size_t, fmi3InstanceEnvironment,
                                                         fmi3LogMessageCallback, fmi3IntermediateUpdateCallback);
using fmi3InstantiateScheduledExecutionTYPE = fmi3Instance (*)(fmi3String, fmi3String, fmi3String, fmi3Boolean,
                                                               fmi3Boolean, fmi3InstanceEnvironment,
                                                               fmi3LogMessageCallback, fmi3ClockUpdateCallback,
                                                               fmi3LockPreemptionCallback,
                                                               fmi3UnlockPreemptionCallback);
using fmi3FreeInstanceTYPE = void (*)(fmi3Instance);
using fmi3EnterInitializationModeTYPE = fmi3Status (*)(fmi3Instance, fmi3Boolean, fmi3Float64, fmi3Float64,
                                                       fmi3Boolean, fmi3Float64);
using fmi3ExitInitializationModeTYPE = fmi3Status (*)(fmi3Instance);
using fmi3EnterEventModeTYPE = fmi3Status (*)(fmi3Instance);
using fmi3TerminateTYPE = fmi3Status (*)(fmi3Instance);
using fmi3ResetTYPE = fmi3Status (*)(fmi3Instance);

using fmi3GetFloat32TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Float32[], size_t);
using fmi3GetFloat64TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Float64[], size_t);
using fmi3GetInt8TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Int8[], size_t);
using fmi3GetUInt8TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3UInt8[], size_t);
using fmi3GetInt16TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Int16[], size_t);
using fmi3GetUInt16TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3UInt16[], size_t);
using fmi3GetInt32TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Int32[], size_t);
using fmi3GetUInt32TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3UInt32[], size_t);
using fmi3GetInt64TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Int64[], size_t);
using fmi3GetUInt64TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3UInt64[], size_t);
using fmi3GetBooleanTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Boolean[], size_t);
using fmi3GetStringTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3String[], size_t);
using fmi3GetBinaryTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, size_t[], fmi3Binary[],
                                         size_t);
using fmi3GetClockTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Clock[]);

using fmi3SetFloat32TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Float32[],
                                          size_t);
using fmi3SetFloat64TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Float64[],
                                          size_t);
using fmi3SetInt8TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Int8[], size_t);
using fmi3SetUInt8TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3UInt8[], size_t);
using fmi3SetInt16TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Int16[], size_t);
using fmi3SetUInt16TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3UInt16[],
                                         size_t);
using fmi3SetInt32TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Int32[], size_t);
using fmi3SetUInt32TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3UInt32[],
                                         size_t);
using fmi3SetInt64TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Int64[], size_t);
using fmi3SetUInt64TYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3UInt64[],
                                         size_t);
using fmi3SetBooleanTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Boolean[],
                                          size_t);
using fmi3SetStringTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3String[],
                                         size_t);
using fmi3SetBinaryTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const size_t[],
                                         const fmi3Binary[], size_t);
using fmi3SetClockTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3Clock[]);

using fmi3GetNumberOfVariableDependenciesTYPE = fmi3Status (*)(fmi3Instance, fmi3ValueReference, size_t*);
using fmi3GetVariableDependenciesTYPE = fmi3Status (*)(fmi3Instance, fmi3ValueReference, size_t[],
                                                       fmi3ValueReference[], size_t[], fmi3DependencyKind[], size_t);

using fmi3GetFMUStateTYPE = fmi3Status (*)(fmi3Instance, fmi3FMUState*);
using fmi3SetFMUStateTYPE = fmi3Status (*)(fmi3Instance, fmi3FMUState);
using fmi3FreeFMUStateTYPE = fmi3Status (*)(fmi3Instance, fmi3FMUState*);
using fmi3SerializedFMUStateSizeTYPE = fmi3Status (*)(fmi3Instance, fmi3FMUState, size_t*);
using fmi3SerializeFMUStateTYPE = fmi3Status (*)(fmi3Instance, fmi3FMUState, fmi3Byte[], size_t);
using fmi3DeserializeFMUStateTYPE = fmi3Status (*)(fmi3Instance, const fmi3Byte[], size_t, fmi3FMUState*);

using fmi3GetDirectionalDerivativeTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t,
                                                        const fmi3ValueReference[], size_t, const fmi3Float64[],
                                                        size_t, fmi3Float64[], size_t);
using fmi3GetAdjointDerivativeTYPE = fmi3GetDirectionalDerivativeTYPE;

using fmi3EnterConfigurationModeTYPE = fmi3Status (*)(fmi3Instance);
using fmi3ExitConfigurationModeTYPE = fmi3Status (*)(fmi3Instance);

using fmi3GetIntervalDecimalTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Float64[],
                                                  fmi3IntervalQualifier[]);
using fmi3GetIntervalFractionTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3UInt64[],
                                                   fmi3UInt64[], fmi3IntervalQualifier[]);
using fmi3GetShiftDecimalTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3Float64[]);
using fmi3GetShiftFractionTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, fmi3UInt64[],
                                                fmi3UInt64[]);
using fmi3SetIntervalDecimalTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t,
                                                  const fmi3Float64[]);
using fmi3SetIntervalFractionTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t,
                                                   const fmi3UInt64[], const fmi3UInt64[]);
using fmi3SetShiftDecimalTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t,
                                               const fmi3Float64[]);
using fmi3SetShiftFractionTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t, const fmi3UInt64[],
                                                const fmi3UInt64[]);

using fmi3EvaluateDiscreteStatesTYPE = fmi3Status (*)(fmi3Instance);
using fmi3UpdateDiscreteStatesTYPE = fmi3Status (*)(fmi3Instance, fmi3Boolean*, fmi3Boolean*, fmi3Boolean*,
                                                    fmi3Boolean*, fmi3Boolean*, fmi3Float64*);

// Model Exchange
using fmi3EnterContinuousTimeModeTYPE = fmi3Status (*)(fmi3Instance);
using fmi3CompletedIntegratorStepTYPE = fmi3Status (*)(fmi3Instance, fmi3Boolean, fmi3Boolean*, fmi3Boolean*);
using fmi3SetTimeTYPE = fmi3Status (*)(fmi3Instance, fmi3Float64);
using fmi3SetContinuousStatesTYPE = fmi3Status (*)(fmi3Instance, const fmi3Float64[], size_t);
using fmi3GetContinuousStateDerivativesTYPE = fmi3Status (*)(fmi3Instance, fmi3Float64[], size_t);
using fmi3GetEventIndicatorsTYPE = fmi3Status (*)(fmi3Instance, fmi3Float64[], size_t);
using fmi3GetContinuousStatesTYPE = fmi3Status (*)(fmi3Instance, fmi3Float64[], size_t);
using fmi3GetNominalsOfContinuousStatesTYPE = fmi3Status (*)(fmi3Instance, fmi3Float64[], size_t);
using fmi3GetNumberOfEventIndicatorsTYPE = fmi3Status (*)(fmi3Instance, size_t*);
using fmi3GetNumberOfContinuousStatesTYPE = fmi3Status (*)(fmi3Instance, size_t*);

// Co-Simulation
using fmi3EnterStepModeTYPE = fmi3Status (*)(fmi3Instance);
using fmi3GetOutputDerivativesTYPE = fmi3Status (*)(fmi3Instance, const fmi3ValueReference[], size_t,
                                                    const fmi3Int32[], fmi3Float64[], size_t);
using fmi3DoStepTYPE = fmi3Status (*)(fmi3Instance, fmi3Float64, fmi3Float64, fmi3Boolean, fmi3Boolean*,
                                      fmi3Boolean*, fmi3Boolean*, fmi3Float64*);

// Scheduled Execution
using fmi3ActivateModelPartitionTYPE = fmi3Status (*)(fmi3Instance, fmi3ValueReference, fmi3Float64);

}  // extern "C"

// Stops the build when a compiler lays these types out differently from what the host expects. The
// size of bool is left to the implementation, so that test does not follow from the declarations,
// and fmi3Clock is covered by it as the same type. The enums depend on int being 4 bytes wide.
// Without the check a mismatch would still compile and link, because functions bound by name at
// run time carry no type information, and the damage would show only in data: with 4-byte flags on
// one side, the second element of a flag array would be looked for at byte 4 and not at byte 1.
static_assert(sizeof(fmi3Boolean) == 1 && sizeof(fmi3Status) == 4 && sizeof(fmi3ValueReference) == 4 &&
              sizeof(fmi3IntervalQualifier) == 4 && sizeof(fmi3DependencyKind) == 4);
