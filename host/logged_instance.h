// An instance whose every call is written to a call log as it happens
// (function, arguments, results, status), named as the instance's FMI version
// names it. FmuInstance writes its FMI 2.0 log itself; this wraps an FMI 3.0
// instance the same way.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "host/instance.h"

namespace corvane::host {

// Can stand in wherever an Instance is expected. It keeps no model state of its own, only the
// wrapped instance and the stream, so a new virtual call in Instance needs an override here to
// reach the wrapped one.
class LoggedInstance final : public Instance {
public:
    // Takes the instance; `callLog` stays the caller's.
    LoggedInstance(std::unique_ptr<Instance> instance, std::FILE* callLog);
    // Logs the instance's freeing, then frees it.
    ~LoggedInstance() override;
    // Declaring the copies deleted also suppresses the implicit moves, so one object stays tied to
    // one instance and the freeing is logged once.
    LoggedInstance(const LoggedInstance&) = delete;
    LoggedInstance& operator=(const LoggedInstance&) = delete;

    // Plain queries are answered by the wrapped instance and leave no line.
    bool fmi3() const override { return inner_->fmi3(); }
    bool canReset() const override { return inner_->canReset(); }

    fmi2Status setDebugLogging(bool loggingOn) override;
    fmi2Status setupExperiment(std::optional<double> tolerance, double startTime,
                               std::optional<double> stopTime) override;
    fmi2Status enterInitializationMode() override;
    fmi2Status exitInitializationMode() override;
    fmi2Status terminate() override;
    fmi2Status reset() override;

    fmi2Status getFMUstate(void** state) override;
    fmi2Status setFMUstate(void* state) override;
    fmi2Status freeFMUstate(void** state) override;
    // `size` must not be null, since the logged line reads it after the call.
    fmi2Status serializedFMUstateSize(void* state, std::size_t* size) override;
    fmi2Status serializeFMUstate(void* state, std::span<fmi2Byte> bytes) override;
    fmi2Status deSerializeFMUstate(std::span<const fmi2Byte> bytes, void** state) override;

    fmi2Status enterEventMode() override;
    // `eventInfo` is filled by the wrapped instance and then read for the log.
    fmi2Status newDiscreteStates(fmi2EventInfo& eventInfo) override;
    fmi2Status enterContinuousTimeMode() override;
    fmi2Status completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                       bool& terminateSimulation) override;
    fmi2Status setTime(double time) override;
    fmi2Status setContinuousStates(std::span<const double> x) override;
    fmi2Status getDerivatives(std::span<double> derivatives) override;
    fmi2Status getEventIndicators(std::span<double> indicators) override;
    fmi2Status getContinuousStates(std::span<double> x) override;
    fmi2Status getNominalsOfContinuousStates(std::span<double> nominals) override;

    fmi2Status doStep(double currentCommunicationPoint, double communicationStepSize,
                      bool noSetFMUStatePriorToCurrentPoint) override;
    // Writes a line only when it returns a time, and returns the wrapped instance's answer
    // unchanged.
    std::optional<double> endedInStep(fmi2Status status, double currentCommunicationPoint) override;

    // Not logged.
    std::optional<std::vector<double>> fetchVideoPacket() override;

protected:
    fmi2Status getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                         std::size_t count) override;
    // `values` must hold `count` elements of the C++ type that belongs to `type`, because the log
    // reads them as well as the wrapped instance.
    fmi2Status setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                         std::size_t count) override;

private:
    // The default type serves the calls whose name does not depend on a variable type; getValues
    // and setValues pass theirs.
    fmi2Status Logged(Call call, const std::string& arguments, fmi2Status status,
                      VariableType type = VariableType::Real) const;

    // Released in the destructor's body, before the final line is written.
    std::unique_ptr<Instance> inner_;
    // Borrowed: it is written to but not closed here, and is still used during destruction.
    std::FILE* callLog_;
};

}  // namespace corvane::host
