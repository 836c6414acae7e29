#include "host/instance_driver.h"

#include <utility>

namespace corvane::host {

InstanceDriver::InstanceDriver(const FmuLibrary& library, fmi2Type type, const std::string& guid,
                               const fmi2CallbackFunctions& callbacks, bool loggingOn,
                               const std::string& instanceName)
    : instance_(library, type, instanceName, guid, "", callbacks, loggingOn) {}

void InstanceDriver::watchOutputs(std::vector<fmi2ValueReference> references, OutputCallback onOutputs) {
    outputReferences_ = std::move(references);
    outputValues_.assign(outputReferences_.size(), 0.0);
    onOutputs_ = std::move(onOutputs);
}

fmi2Status InstanceDriver::terminate() { return check("fmi2Terminate", instance_.terminate()); }

fmi2Status InstanceDriver::check(const char* call, fmi2Status status) {
    if (status > fmi2Warning) fail(std::string(call) + " at t=" + std::to_string(time_) + ": " + StatusName(status));
    return status;
}

void InstanceDriver::fail(std::string message) {
    if (failure_.empty()) failure_ = std::move(message);
}

fmi2Status InstanceDriver::initializeInstance(const ExperimentSetup& setup, bool inputsBeforeInitialization) {
    for (const StringValue& string : setup.strings) {
        const fmi2String text = string.value.c_str();
        const fmi2Status status = check(
            "fmi2SetString", instance_.setString(std::span(&string.valueReference, 1), std::span(&text, 1)));
        if (status > fmi2Warning) return status;
    }
    time_ = setup.startTime;
    fmi2Status status =
        check("fmi2SetupExperiment", instance_.setupExperiment(std::nullopt, setup.startTime, setup.stopTime));
    if (status > fmi2Warning) return status;
    for (const RealValue& start : setup.startValues) {
        status = check("fmi2SetReal",
                       instance_.setReal(std::span(&start.valueReference, 1), std::span(&start.value, 1)));
        if (status > fmi2Warning) return status;
    }
    if (inputsBeforeInitialization) {
        status = applyInputs(setup.startTime);
        if (status > fmi2Warning) return status;
    }
    status = check("fmi2EnterInitializationMode", instance_.enterInitializationMode());
    if (status > fmi2Warning) return status;
    return check("fmi2ExitInitializationMode", instance_.exitInitializationMode());
}

fmi2Status InstanceDriver::applyInputs(double time) {
    if (!input_) return fmi2OK;
    for (const RealValue& input : input_(time)) {
        const fmi2Status status =
            check("fmi2SetReal", instance_.setReal(std::span(&input.valueReference, 1), std::span(&input.value, 1)));
        if (status > fmi2Warning) return status;
    }
    return fmi2OK;
}

fmi2Status InstanceDriver::reportOutputs(double time) {
    if (!onOutputs_) return fmi2OK;
    const fmi2Status status = check("fmi2GetReal", instance_.getReal(outputReferences_, outputValues_));
    if (status > fmi2Warning) return status;
    onOutputs_(time, outputValues_);
    return status;
}

}  // namespace corvane::host
