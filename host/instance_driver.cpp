/*
 * Carries one FMU instance through set-up and initialization, feeds it inputs and reports its
 * watched outputs, for either FMI version. Calls into the instance go through check, which records
 * the first failure and hands the status back, so that each sequence can stop there. The derived
 * drivers share time_, which dates the failure messages.
 */
#include "host/instance_driver.h"

#include <utility>

namespace corvane::host {

template <typename Binding>
BasicInstanceDriver<Binding>::BasicInstanceDriver(const typename Binding::Library& library, fmi2Type type,
                                                  const std::string& guid,
                                                  const typename Binding::Callbacks& callbacks, bool loggingOn,
                                                  const std::string& instanceName)
    : instance_(library, type, instanceName, guid, "", callbacks, loggingOn) {}

// Replaces any earlier watch. The buffer gets one element per reference because getReal takes the
// two as matching spans.
template <typename Binding>
void BasicInstanceDriver<Binding>::watchOutputs(std::vector<fmi2ValueReference> references, OutputCallback onOutputs) {
    outputReferences_ = std::move(references);
    outputValues_.assign(outputReferences_.size(), 0.0);
    onOutputs_ = std::move(onOutputs);
}

template <typename Binding>
fmi2Status BasicInstanceDriver<Binding>::terminate() { return check("fmi2Terminate", instance_.terminate()); }

template <typename Binding>
fmi2Status BasicInstanceDriver<Binding>::check(const char* call, fmi2Status status) {
    // Relies on the order of fmi2Status: OK and Warning pass, while Discard and everything above
    // it counts as a failure. to_string gives six decimals, so a time of 0.5 reads "t=0.500000".
    if (status > fmi2Warning) fail(std::string(call) + " at t=" + std::to_string(time_) + ": " + StatusName(status));
    return status;
}

template <typename Binding>
void BasicInstanceDriver<Binding>::fail(std::string message) {
    if (failure_.empty()) failure_ = std::move(message);
}

template <typename Binding>
fmi2Status BasicInstanceDriver<Binding>::initializeInstance(const ExperimentSetup& setup, bool inputsBeforeInitialization) {
    for (const StringValue& string : setup.strings) {
        const fmi2String text = string.value.c_str();
        const fmi2Status status = check(
            "fmi2SetString", instance_.setString(std::span(&string.valueReference, 1), std::span(&text, 1)));
        if (status > fmi2Warning) return status;
    }
    // Set before the setup call so that failures from here on are reported at the start time.
    time_ = setup.startTime;
    fmi2Status status =
        check("fmi2SetupExperiment", instance_.setupExperiment(std::nullopt, setup.startTime, setup.stopTime));
    if (status > fmi2Warning) return status;
    for (const RealValue& start : setup.startValues) {
        status = check("fmi2SetReal",
                       instance_.setReal(std::span(&start.valueReference, 1), std::span(&start.value, 1)));
        if (status > fmi2Warning) return status;
    }
    // Inputs follow the start values, so an input for the same reference overrides its start
    // value.
    if (inputsBeforeInitialization) {
        status = applyInputs(setup.startTime);
        if (status > fmi2Warning) return status;
    }
    status = check("fmi2EnterInitializationMode", instance_.enterInitializationMode());
    if (status > fmi2Warning) return status;
    return check("fmi2ExitInitializationMode", instance_.exitInitializationMode());
}

// Sets the values one call at a time; when one fails, those before it stay set. Leaves time_
// alone, so a failure is dated by the driver's time, not by the argument.
template <typename Binding>
fmi2Status BasicInstanceDriver<Binding>::applyInputs(double time) {
    if (!input_) return fmi2OK;
    for (const RealValue& input : input_(time)) {
        const fmi2Status status =
            check("fmi2SetReal", instance_.setReal(std::span(&input.valueReference, 1), std::span(&input.value, 1)));
        if (status > fmi2Warning) return status;
    }
    return fmi2OK;
}

template <typename Binding>
fmi2Status BasicInstanceDriver<Binding>::reportOutputs(double time) {
    if (!onOutputs_) return fmi2OK;
    const fmi2Status status = check("fmi2GetReal", instance_.getReal(outputReferences_, outputValues_));
    if (status > fmi2Warning) return status;
    // Reached after a warning too. The callback sees the driver's own buffer, which the next
    // report overwrites, so it must copy what it keeps.
    onOutputs_(time, outputValues_);
    return status;
}

// The member definitions are visible only here, so another binding needs its own line here and an
// extern declaration in the header.
template class BasicInstanceDriver<FmuInstance>;
template class BasicInstanceDriver<Fmi3Instance>;

}  // namespace corvane::host
