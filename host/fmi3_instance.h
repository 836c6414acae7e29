// One instance of a loaded FMI 3.0 library, freed when the object goes. It
// offers the calls of FmuInstance, our FMI 2.0 instance, with the same
// arguments and results (statuses and the event info have the same values in
// both versions), so one driver per kind runs either; the FMI 3.0 spelling of
// each call stays inside.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/fmi3_library.h"
#include "host/instance.h"

namespace corvane::host {

// What an FMI 3.0 instance calls back: the logger and its environment.
struct Fmi3Callbacks {
    fmi3LogMessageCallback logMessage = nullptr;
    fmi3InstanceEnvironment environment = nullptr;
};

// Callbacks that record every message into `logger`, as MakeCallbacks does for FMI 2.0.
Fmi3Callbacks MakeFmi3Callbacks(RecordingLogger& logger);

// What the last fmi3DoStep handed out beside its status.
struct DoStepOutputs {
    bool eventHandlingNeeded = false;
    bool terminateSimulation = false;
    bool earlyReturn = false;
    double lastSuccessfulTime = 0.0;
};

class Fmi3Instance final : public Instance {
public:
    using Library = Fmi3Library;
    using Callbacks = Fmi3Callbacks;

    // Calls fmi3InstantiateModelExchange or fmi3InstantiateCoSimulation (no
    // event mode, no early return, no intermediate variables); throws
    // std::runtime_error when it returns NULL. An empty resource location
    // passes none.
    Fmi3Instance(const Fmi3Library& library, fmi2Type type, const std::string& instanceName,
                 const std::string& instantiationToken, const std::string& resourceLocation,
                 const Fmi3Callbacks& callbacks, bool loggingOn);
    ~Fmi3Instance();
    Fmi3Instance(const Fmi3Instance&) = delete;
    Fmi3Instance& operator=(const Fmi3Instance&) = delete;

    fmi3Instance component() const { return instance_; }
    const Fmi3Api& api() const { return api_; }
    bool fmi3() const override { return true; }
    bool canReset() const override { return api_.fmi3Reset != nullptr; }

    fmi2Status setDebugLogging(bool loggingOn) override;
    // FMI 3.0 passes the experiment to fmi3EnterInitializationMode: kept until then.
    fmi2Status setupExperiment(std::optional<double> tolerance, double startTime, std::optional<double> stopTime) override;
    fmi2Status enterInitializationMode() override;
    fmi2Status exitInitializationMode() override;
    fmi2Status terminate() override;
    fmi2Status reset() override;

    fmi2Status getReal(std::span<const fmi2ValueReference> vr, std::span<double> value);
    fmi2Status setReal(std::span<const fmi2ValueReference> vr, std::span<const double> value);
    fmi2Status getString(std::span<const fmi2ValueReference> vr, std::span<fmi2String> value);
    fmi2Status setString(std::span<const fmi2ValueReference> vr, std::span<const fmi2String> value);

    fmi2Status getFMUstate(fmi3FMUState* state) override;
    fmi2Status setFMUstate(fmi3FMUState state) override;
    fmi2Status freeFMUstate(fmi3FMUState* state) override;
    fmi2Status serializedFMUstateSize(fmi3FMUState state, std::size_t* size) override;
    fmi2Status serializeFMUstate(fmi3FMUState state, std::span<fmi2Byte> bytes) override;
    fmi2Status deSerializeFMUstate(std::span<const fmi2Byte> bytes, fmi3FMUState* state) override;

    // Model Exchange
    fmi2Status enterEventMode() override;
    fmi2Status newDiscreteStates(fmi2EventInfo& eventInfo) override;  // fmi3UpdateDiscreteStates
    fmi2Status enterContinuousTimeMode() override;
    fmi2Status completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                       bool& terminateSimulation) override;
    fmi2Status setTime(double time) override;
    fmi2Status setContinuousStates(std::span<const double> x) override;
    fmi2Status getDerivatives(std::span<double> derivatives) override;  // fmi3GetContinuousStateDerivatives
    fmi2Status getEventIndicators(std::span<double> indicators) override;
    fmi2Status getContinuousStates(std::span<double> x) override;
    fmi2Status getNominalsOfContinuousStates(std::span<double> nominals) override;

    // Co-Simulation
    fmi2Status doStep(double currentCommunicationPoint, double communicationStepSize,
                      bool noSetFMUStatePriorToCurrentPoint) override;
    const DoStepOutputs& lastDoStep() const { return doStep_; }
    std::optional<double> endedInStep(fmi2Status status, double currentCommunicationPoint) override;

    // The live data channel, as FmuInstance::fetchVideoPacket.
    std::optional<std::vector<double>> fetchVideoPacket() override;

protected:
    fmi2Status getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                         std::size_t count) override;
    fmi2Status setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                         std::size_t count) override;

private:
    Fmi3Api api_;
    fmi3Instance instance_ = nullptr;
    std::optional<double> tolerance_;
    double startTime_ = 0.0;
    std::optional<double> stopTime_;
    DoStepOutputs doStep_;
    // fmi3GetBinary and fmi3SetBinary take sizes and pointers apart.
    std::vector<std::size_t> binarySizes_;
    std::vector<const fmi3Byte*> binaryData_;
};

}  // namespace corvane::host
