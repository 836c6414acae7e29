// One instance of a loaded library, freed when the object goes, with every
// FMI call optionally written to a call log (function, arguments, results,
// status) as it happens.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/library.h"

namespace corvane::host {

class FmuInstance final : public Instance {
public:
    // What the drivers, written once for both FMI versions, take to make one.
    using Library = FmuLibrary;
    using Callbacks = fmi2CallbackFunctions;

    // Calls fmi2Instantiate; throws std::runtime_error when it returns NULL.
    // `callbacks` must outlive the instance. `callLog` (may be null) receives
    // one line per FMI call.
    FmuInstance(const FmuLibrary& library, fmi2Type type, const std::string& instanceName, const std::string& guid,
                const std::string& resourceUri, const fmi2CallbackFunctions& callbacks, bool loggingOn,
                std::FILE* callLog = nullptr);
    ~FmuInstance();
    FmuInstance(const FmuInstance&) = delete;
    FmuInstance& operator=(const FmuInstance&) = delete;

    fmi2Component component() const { return component_; }
    const Fmi2Api& api() const { return api_; }
    bool fmi3() const override { return false; }
    bool canReset() const override { return api_.fmi2Reset != nullptr; }

    fmi2Status setDebugLogging(bool loggingOn) override;
    fmi2Status setupExperiment(std::optional<double> tolerance, double startTime, std::optional<double> stopTime) override;
    fmi2Status enterInitializationMode() override;
    fmi2Status exitInitializationMode() override;
    fmi2Status terminate() override;
    fmi2Status reset() override;

    fmi2Status getReal(std::span<const fmi2ValueReference> vr, std::span<fmi2Real> value);
    fmi2Status getInteger(std::span<const fmi2ValueReference> vr, std::span<fmi2Integer> value);
    fmi2Status getBoolean(std::span<const fmi2ValueReference> vr, std::span<fmi2Boolean> value);
    fmi2Status getString(std::span<const fmi2ValueReference> vr, std::span<fmi2String> value);
    fmi2Status setReal(std::span<const fmi2ValueReference> vr, std::span<const fmi2Real> value);
    fmi2Status setInteger(std::span<const fmi2ValueReference> vr, std::span<const fmi2Integer> value);
    fmi2Status setBoolean(std::span<const fmi2ValueReference> vr, std::span<const fmi2Boolean> value);
    fmi2Status setString(std::span<const fmi2ValueReference> vr, std::span<const fmi2String> value);

    fmi2Status getFMUstate(fmi2FMUstate* state) override;
    fmi2Status setFMUstate(fmi2FMUstate state) override;
    fmi2Status freeFMUstate(fmi2FMUstate* state) override;
    fmi2Status serializedFMUstateSize(fmi2FMUstate state, std::size_t* size) override;
    fmi2Status serializeFMUstate(fmi2FMUstate state, std::span<fmi2Byte> bytes) override;
    fmi2Status deSerializeFMUstate(std::span<const fmi2Byte> bytes, fmi2FMUstate* state) override;

    // Model Exchange
    fmi2Status enterEventMode() override;
    fmi2Status newDiscreteStates(fmi2EventInfo& eventInfo) override;
    fmi2Status enterContinuousTimeMode() override;
    fmi2Status completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                       bool& terminateSimulation) override;
    fmi2Status setTime(double time) override;
    fmi2Status setContinuousStates(std::span<const fmi2Real> x) override;
    fmi2Status getDerivatives(std::span<fmi2Real> derivatives) override;
    fmi2Status getEventIndicators(std::span<fmi2Real> indicators) override;
    fmi2Status getContinuousStates(std::span<fmi2Real> x) override;
    fmi2Status getNominalsOfContinuousStates(std::span<fmi2Real> nominals) override;

    // Co-Simulation
    fmi2Status doStep(double currentCommunicationPoint, double communicationStepSize,
                      bool noSetFMUStatePriorToCurrentPoint) override;
    fmi2Status getRealStatus(fmi2StatusKind kind, double& value);
    fmi2Status getBooleanStatus(fmi2StatusKind kind, bool& value);
    std::optional<double> endedInStep(fmi2Status status, double currentCommunicationPoint) override;

    // The live data channel: the pending packet, or nothing when the library
    // lacks the channel or has no packet pending.
    std::optional<std::vector<double>> fetchVideoPacket() override;

protected:
    fmi2Status getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                         std::size_t count) override;
    fmi2Status setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                         std::size_t count) override;

private:
    template <typename Function>
    Function Require(Function function, const char* name) const;
    fmi2Status Logged(const char* name, const std::string& arguments, fmi2Status status) const;
    // A getter's or setter's line of the call log.
    template <typename T>
    [[gnu::noinline, gnu::cold]] fmi2Status LoggedValues(const char* name, std::span<const fmi2ValueReference> vr,
                                                         std::span<const T> value, fmi2Status status) const;
    bool logging() const { return callLog_ != nullptr; }

    Fmi2Api api_;
    fmi2Component component_ = nullptr;
    std::FILE* callLog_;
    std::vector<fmi2Boolean> booleans_;  // FMI 2.0's Booleans are ints: converted here
    // The Boolean cases of getValues and setValues, out of line so that the
    // other types' cases are a plain jump.
    [[gnu::noinline]] fmi2Status getBooleanFlags(std::span<const fmi2ValueReference> vr, bool* flags, std::size_t count);
    [[gnu::noinline]] fmi2Status setBooleanFlags(std::span<const fmi2ValueReference> vr, const bool* flags,
                                                 std::size_t count);
};

}  // namespace corvane::host
