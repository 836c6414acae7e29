// Our FMI 3.0 importer's loader: loads a library by path (local binding, as
// for FMI 2.0) and binds every FMI 3.0 function by name. FMI 3.0 libraries
// export all functions whatever their interface type, so one table serves.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/fmi2.h"
#include "runtime/fmi3.h"

namespace corvane::host {

// Every FMI 3.0 function; a null member was not found.
struct Fmi3Api {
    // This member and those below take the function pointer types of the FMI 3.0 header and start
    // out null, so a table is valid to read before anything is bound. Test a pointer before
    // calling it, as Require does in Fmi3Instance.
    fmi3GetVersionTYPE fmi3GetVersion = nullptr;
    fmi3SetDebugLoggingTYPE fmi3SetDebugLogging = nullptr;
    // The three instantiate functions have different parameter lists, one for each interface type.
    // Fmi3Instance uses this one and the Co-Simulation one.
    fmi3InstantiateModelExchangeTYPE fmi3InstantiateModelExchange = nullptr;
    fmi3InstantiateCoSimulationTYPE fmi3InstantiateCoSimulation = nullptr;
    fmi3InstantiateScheduledExecutionTYPE fmi3InstantiateScheduledExecution = nullptr;
    // Fmi3Instance refuses to start without this one, whereas it looks for most others only when
    // they are called.
    fmi3FreeInstanceTYPE fmi3FreeInstance = nullptr;
    fmi3EnterInitializationModeTYPE fmi3EnterInitializationMode = nullptr;
    fmi3ExitInitializationModeTYPE fmi3ExitInitializationMode = nullptr;
    fmi3EnterEventModeTYPE fmi3EnterEventMode = nullptr;
    fmi3TerminateTYPE fmi3Terminate = nullptr;
    fmi3ResetTYPE fmi3Reset = nullptr;
    // The numeric, Boolean and string getters share one shape: references and their count, then
    // values and their count. The setters further down mirror it with constant values.
    fmi3GetFloat32TYPE fmi3GetFloat32 = nullptr;
    fmi3GetFloat64TYPE fmi3GetFloat64 = nullptr;
    fmi3GetInt8TYPE fmi3GetInt8 = nullptr;
    fmi3GetUInt8TYPE fmi3GetUInt8 = nullptr;
    fmi3GetInt16TYPE fmi3GetInt16 = nullptr;
    fmi3GetUInt16TYPE fmi3GetUInt16 = nullptr;
    fmi3GetInt32TYPE fmi3GetInt32 = nullptr;
    fmi3GetUInt32TYPE fmi3GetUInt32 = nullptr;
    fmi3GetInt64TYPE fmi3GetInt64 = nullptr;
    fmi3GetUInt64TYPE fmi3GetUInt64 = nullptr;
    fmi3GetBooleanTYPE fmi3GetBoolean = nullptr;
    fmi3GetStringTYPE fmi3GetString = nullptr;
    // Differs from the other getters by an extra array of sizes, since a binary value has no end
    // mark. Fmi3Instance splits and joins its BinaryValue items for this.
    fmi3GetBinaryTYPE fmi3GetBinary = nullptr;
    fmi3GetClockTYPE fmi3GetClock = nullptr;
    fmi3SetFloat32TYPE fmi3SetFloat32 = nullptr;
    fmi3SetFloat64TYPE fmi3SetFloat64 = nullptr;
    fmi3SetInt8TYPE fmi3SetInt8 = nullptr;
    fmi3SetUInt8TYPE fmi3SetUInt8 = nullptr;
    fmi3SetInt16TYPE fmi3SetInt16 = nullptr;
    fmi3SetUInt16TYPE fmi3SetUInt16 = nullptr;
    fmi3SetInt32TYPE fmi3SetInt32 = nullptr;
    fmi3SetUInt32TYPE fmi3SetUInt32 = nullptr;
    fmi3SetInt64TYPE fmi3SetInt64 = nullptr;
    fmi3SetUInt64TYPE fmi3SetUInt64 = nullptr;
    fmi3SetBooleanTYPE fmi3SetBoolean = nullptr;
    fmi3SetStringTYPE fmi3SetString = nullptr;
    fmi3SetBinaryTYPE fmi3SetBinary = nullptr;
    fmi3SetClockTYPE fmi3SetClock = nullptr;
    fmi3GetNumberOfVariableDependenciesTYPE fmi3GetNumberOfVariableDependencies = nullptr;
    fmi3GetVariableDependenciesTYPE fmi3GetVariableDependencies = nullptr;
    // The state functions work on an opaque handle made by the library, which is to be given back
    // through fmi3FreeFMUState.
    fmi3GetFMUStateTYPE fmi3GetFMUState = nullptr;
    fmi3SetFMUStateTYPE fmi3SetFMUState = nullptr;
    fmi3FreeFMUStateTYPE fmi3FreeFMUState = nullptr;
    fmi3SerializedFMUStateSizeTYPE fmi3SerializedFMUStateSize = nullptr;
    fmi3SerializeFMUStateTYPE fmi3SerializeFMUState = nullptr;
    fmi3DeserializeFMUStateTYPE fmi3DeserializeFMUState = nullptr;
    fmi3GetDirectionalDerivativeTYPE fmi3GetDirectionalDerivative = nullptr;
    fmi3GetAdjointDerivativeTYPE fmi3GetAdjointDerivative = nullptr;
    fmi3EnterConfigurationModeTYPE fmi3EnterConfigurationMode = nullptr;
    fmi3ExitConfigurationModeTYPE fmi3ExitConfigurationMode = nullptr;
    fmi3GetIntervalDecimalTYPE fmi3GetIntervalDecimal = nullptr;
    fmi3GetIntervalFractionTYPE fmi3GetIntervalFraction = nullptr;
    fmi3GetShiftDecimalTYPE fmi3GetShiftDecimal = nullptr;
    fmi3GetShiftFractionTYPE fmi3GetShiftFraction = nullptr;
    fmi3SetIntervalDecimalTYPE fmi3SetIntervalDecimal = nullptr;
    fmi3SetIntervalFractionTYPE fmi3SetIntervalFraction = nullptr;
    fmi3SetShiftDecimalTYPE fmi3SetShiftDecimal = nullptr;
    fmi3SetShiftFractionTYPE fmi3SetShiftFraction = nullptr;
    fmi3EvaluateDiscreteStatesTYPE fmi3EvaluateDiscreteStates = nullptr;
    // Returns its results through separate pointers, which Fmi3Instance::newDiscreteStates gathers
    // into one fmi2EventInfo.
    fmi3UpdateDiscreteStatesTYPE fmi3UpdateDiscreteStates = nullptr;
    fmi3EnterContinuousTimeModeTYPE fmi3EnterContinuousTimeMode = nullptr;
    fmi3CompletedIntegratorStepTYPE fmi3CompletedIntegratorStep = nullptr;
    fmi3SetTimeTYPE fmi3SetTime = nullptr;
    fmi3SetContinuousStatesTYPE fmi3SetContinuousStates = nullptr;
    fmi3GetContinuousStateDerivativesTYPE fmi3GetContinuousStateDerivatives = nullptr;
    fmi3GetEventIndicatorsTYPE fmi3GetEventIndicators = nullptr;
    fmi3GetContinuousStatesTYPE fmi3GetContinuousStates = nullptr;
    fmi3GetNominalsOfContinuousStatesTYPE fmi3GetNominalsOfContinuousStates = nullptr;
    fmi3GetNumberOfEventIndicatorsTYPE fmi3GetNumberOfEventIndicators = nullptr;
    fmi3GetNumberOfContinuousStatesTYPE fmi3GetNumberOfContinuousStates = nullptr;
    fmi3EnterStepModeTYPE fmi3EnterStepMode = nullptr;
    fmi3GetOutputDerivativesTYPE fmi3GetOutputDerivatives = nullptr;
    // Reports early ends and the time reached through output pointers beside its status;
    // Fmi3Instance keeps them in DoStepOutputs.
    fmi3DoStepTYPE fmi3DoStep = nullptr;
    fmi3ActivateModelPartitionTYPE fmi3ActivateModelPartition = nullptr;
    // The live data channel (optional: other FMUs do not have it)
    getCorvaneVideoDataLengthTYPE getCorvaneVideoDataLength = nullptr;
    // Usable only together with the length function above, which tells how many doubles the buffer
    // must hold.
    getCorvaneVideoDataTYPE getCorvaneVideoData = nullptr;
};

// The names of the FMI 3.0 functions, in the order of Fmi3Api.
std::vector<std::string> Fmi3FunctionNames();

// Owns the loaded library from construction to destruction. An object that exists has its library
// loaded, though single functions may be null.
class Fmi3Library {
public:
    // Loads the library and binds every FMI 3.0 function it exports.
    // Throws std::runtime_error when the library cannot be loaded.
    explicit Fmi3Library(const std::filesystem::path& path);
    // Unloads the library, so instances made from it must be gone by then: their destructors call
    // into it.
    ~Fmi3Library();
    // Not copyable, because two owners of one handle would close it twice. Declaring these also
    // leaves the class without move operations, so it stays where it was created.
    Fmi3Library(const Fmi3Library&) = delete;
    Fmi3Library& operator=(const Fmi3Library&) = delete;

    // The reference lasts as long as this object. A copy of the table can outlive it, but its
    // pointers are good only while the library is loaded.
    const Fmi3Api& api() const { return api_; }
    // The FMI 3.0 functions the library does not export, in the order of Fmi3FunctionNames.
    const std::vector<std::string>& missing() const { return missing_; }
    // The path as given to the constructor, not made absolute.
    const std::filesystem::path& path() const { return path_; }

private:
    // Never null once the constructor has finished, since a failed load throws.
    void* handle_ = nullptr;
    std::filesystem::path path_;
    // Filled once in the constructor and read-only from outside afterwards.
    Fmi3Api api_;
    // Empty when all the listed FMI functions were found; the video functions never appear in it.
    std::vector<std::string> missing_;
};

}  // namespace corvane::host
