// Our FMI 2.0 importer's core: loads a library by path (local binding, so
// libraries with the same symbol names never mix) and binds the functions of
// the chosen FMI kind by name.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "runtime/fmi2.h"

namespace corvane::host {

enum class Interface { ModelExchange, CoSimulation };

// Every function a host may bind; a null member was not found.
struct Fmi2Api {
    fmi2GetTypesPlatformTYPE fmi2GetTypesPlatform = nullptr;
    fmi2GetVersionTYPE fmi2GetVersion = nullptr;
    fmi2SetDebugLoggingTYPE fmi2SetDebugLogging = nullptr;
    fmi2InstantiateTYPE fmi2Instantiate = nullptr;
    fmi2FreeInstanceTYPE fmi2FreeInstance = nullptr;
    fmi2SetupExperimentTYPE fmi2SetupExperiment = nullptr;
    fmi2EnterInitializationModeTYPE fmi2EnterInitializationMode = nullptr;
    fmi2ExitInitializationModeTYPE fmi2ExitInitializationMode = nullptr;
    fmi2TerminateTYPE fmi2Terminate = nullptr;
    fmi2ResetTYPE fmi2Reset = nullptr;
    fmi2GetRealTYPE fmi2GetReal = nullptr;
    fmi2GetIntegerTYPE fmi2GetInteger = nullptr;
    fmi2GetBooleanTYPE fmi2GetBoolean = nullptr;
    fmi2GetStringTYPE fmi2GetString = nullptr;
    fmi2SetRealTYPE fmi2SetReal = nullptr;
    fmi2SetIntegerTYPE fmi2SetInteger = nullptr;
    fmi2SetBooleanTYPE fmi2SetBoolean = nullptr;
    fmi2SetStringTYPE fmi2SetString = nullptr;
    fmi2GetFMUstateTYPE fmi2GetFMUstate = nullptr;
    fmi2SetFMUstateTYPE fmi2SetFMUstate = nullptr;
    fmi2FreeFMUstateTYPE fmi2FreeFMUstate = nullptr;
    fmi2SerializedFMUstateSizeTYPE fmi2SerializedFMUstateSize = nullptr;
    fmi2SerializeFMUstateTYPE fmi2SerializeFMUstate = nullptr;
    fmi2DeSerializeFMUstateTYPE fmi2DeSerializeFMUstate = nullptr;
    fmi2GetDirectionalDerivativeTYPE fmi2GetDirectionalDerivative = nullptr;
    // Model Exchange
    fmi2EnterEventModeTYPE fmi2EnterEventMode = nullptr;
    fmi2NewDiscreteStatesTYPE fmi2NewDiscreteStates = nullptr;
    fmi2EnterContinuousTimeModeTYPE fmi2EnterContinuousTimeMode = nullptr;
    fmi2CompletedIntegratorStepTYPE fmi2CompletedIntegratorStep = nullptr;
    fmi2SetTimeTYPE fmi2SetTime = nullptr;
    fmi2SetContinuousStatesTYPE fmi2SetContinuousStates = nullptr;
    fmi2GetDerivativesTYPE fmi2GetDerivatives = nullptr;
    fmi2GetEventIndicatorsTYPE fmi2GetEventIndicators = nullptr;
    fmi2GetContinuousStatesTYPE fmi2GetContinuousStates = nullptr;
    fmi2GetNominalsOfContinuousStatesTYPE fmi2GetNominalsOfContinuousStates = nullptr;
    // Co-Simulation
    fmi2SetRealInputDerivativesTYPE fmi2SetRealInputDerivatives = nullptr;
    fmi2GetRealOutputDerivativesTYPE fmi2GetRealOutputDerivatives = nullptr;
    fmi2DoStepTYPE fmi2DoStep = nullptr;
    fmi2CancelStepTYPE fmi2CancelStep = nullptr;
    fmi2GetStatusTYPE fmi2GetStatus = nullptr;
    fmi2GetRealStatusTYPE fmi2GetRealStatus = nullptr;
    fmi2GetIntegerStatusTYPE fmi2GetIntegerStatus = nullptr;
    fmi2GetBooleanStatusTYPE fmi2GetBooleanStatus = nullptr;
    fmi2GetStringStatusTYPE fmi2GetStringStatus = nullptr;
    // The live data channel (optional: other FMUs do not have it)
    getCorvaneVideoDataLengthTYPE getCorvaneVideoDataLength = nullptr;
    getCorvaneVideoDataTYPE getCorvaneVideoData = nullptr;
};

// The names of the functions a library of the given kind must export.
std::vector<std::string> FunctionNames(Interface kind);

class FmuLibrary {
public:
    // Loads the library and binds every function of `kind` it exports.
    // Throws std::runtime_error when the library cannot be loaded.
    FmuLibrary(const std::filesystem::path& path, Interface kind);
    ~FmuLibrary();
    FmuLibrary(const FmuLibrary&) = delete;
    FmuLibrary& operator=(const FmuLibrary&) = delete;
    FmuLibrary(FmuLibrary&& other) noexcept;
    FmuLibrary& operator=(FmuLibrary&& other) noexcept;

    const Fmi2Api& api() const { return api_; }
    Interface kind() const { return kind_; }
    // The functions of the kind the library does not export, in the order of FunctionNames.
    const std::vector<std::string>& missing() const { return missing_; }
    // Looks up any symbol; nullptr when absent.
    void* symbol(const char* name) const;
    const std::filesystem::path& path() const { return path_; }

private:
    void* handle_ = nullptr;
    Interface kind_;
    std::filesystem::path path_;
    Fmi2Api api_;
    std::vector<std::string> missing_;
};

const char* StatusName(fmi2Status status);

}  // namespace corvane::host
