#include "host/cs_driver.h"

#include <cmath>

namespace corvane::host {

CoSimulationDriver::CoSimulationDriver(const FmuLibrary& library, const std::string& guid,
                                       const fmi2CallbackFunctions& callbacks, bool loggingOn,
                                       const std::string& instanceName)
    : instance_(library, fmi2CoSimulation, instanceName, guid, "", callbacks, loggingOn) {}

void CoSimulationDriver::watchOutputs(std::vector<fmi2ValueReference> references, OutputCallback onOutputs) {
    outputReferences_ = std::move(references);
    outputValues_.assign(outputReferences_.size(), 0.0);
    onOutputs_ = std::move(onOutputs);
}

fmi2Status CoSimulationDriver::check(const char* call, fmi2Status status) {
    if (status > fmi2Warning && failure_.empty()) {
        failure_ = std::string(call) + " at t=" + std::to_string(time_) + ": " + StatusName(status);
    }
    return status;
}

fmi2Status CoSimulationDriver::initialize(const CoSimulationSetup& setup) {
    for (const StringValue& string : setup.strings) {
        const fmi2String text = string.value.c_str();
        const fmi2Status status = check(
            "fmi2SetString", instance_.setString(std::span(&string.valueReference, 1), std::span(&text, 1)));
        if (status > fmi2Warning) return status;
    }
    time_ = setup.startTime;
    fmi2Status status = check("fmi2SetupExperiment", instance_.setupExperiment(std::nullopt, setup.startTime,
                                                                               setup.stopTime));
    if (status > fmi2Warning) return status;
    for (const RealValue& start : setup.startValues) {
        status = check("fmi2SetReal",
                       instance_.setReal(std::span(&start.valueReference, 1), std::span(&start.value, 1)));
        if (status > fmi2Warning) return status;
    }
    status = check("fmi2EnterInitializationMode", instance_.enterInitializationMode());
    if (status > fmi2Warning) return status;
    return check("fmi2ExitInitializationMode", instance_.exitInitializationMode());
}

fmi2Status CoSimulationDriver::stepFrom(double communicationPoint, double communicationStepSize, double reached) {
    if (input_) {
        for (const RealValue& input : input_(communicationPoint)) {
            const fmi2Status status = check(
                "fmi2SetReal", instance_.setReal(std::span(&input.valueReference, 1), std::span(&input.value, 1)));
            if (status > fmi2Warning) return status;
        }
    }
    const fmi2Status status =
        check("fmi2DoStep", instance_.doStep(communicationPoint, communicationStepSize, true));
    if (status > fmi2Warning) return status;
    ++steps_;
    time_ = reached;
    if (onOutputs_) {
        const fmi2Status read = check("fmi2GetReal", instance_.getReal(outputReferences_, outputValues_));
        if (read > fmi2Warning) return read;
        onOutputs_(reached, outputValues_);
    }
    return status;
}

fmi2Status CoSimulationDriver::step(double communicationStepSize) {
    return stepFrom(time_, communicationStepSize, time_ + communicationStepSize);
}

fmi2Status CoSimulationDriver::run(double endTime, double communicationStepSize) {
    const double origin = time_;
    const long long count = std::llround((endTime - origin) / communicationStepSize);
    for (long long k = 0; k < count; ++k) {
        const fmi2Status status = stepFrom(origin + static_cast<double>(k) * communicationStepSize,
                                           communicationStepSize,
                                           origin + static_cast<double>(k + 1) * communicationStepSize);
        if (status > fmi2Warning) return status;
    }
    return fmi2OK;
}

fmi2Status CoSimulationDriver::terminate() { return check("fmi2Terminate", instance_.terminate()); }

}  // namespace corvane::host
