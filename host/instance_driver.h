// What the Model Exchange and the Co-Simulation drivers share: one instance,
// its inputs and watched outputs, the set-up and initialization sequence, and
// the record of the first call that failed.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/fmi3_instance.h"
#include "host/fmu_instance.h"

namespace corvane::host {

struct RealValue {
    fmi2ValueReference valueReference;
    double value;
};

struct StringValue {
    fmi2ValueReference valueReference;
    std::string value;
};

struct ExperimentSetup {
    double startTime = 0.0;
    std::optional<double> stopTime;      // a Co-Simulation library enforces it in fmi2DoStep
    std::vector<StringValue> strings;    // before fmi2SetupExperiment, which opens the result file they name
    std::vector<RealValue> startValues;  // after fmi2SetupExperiment, before initialization
};

// The inputs for a point in time: held over the communication interval that
// starts there, or set at a Model Exchange step end before the model is
// evaluated there.
using InputFunction = std::function<std::vector<RealValue>(double time)>;
// Called with a point's time and the watched values, in the order their
// references were given.
using OutputCallback = std::function<void(double time, std::span<const double> values)>;

// Written once over the instance binding: FmuInstance (FMI 2.0) or
// Fmi3Instance (FMI 3.0), which offer the same calls.
template <typename Binding>
class BasicInstanceDriver {
public:
    void setInput(InputFunction input) { input_ = std::move(input); }
    void watchOutputs(std::vector<fmi2ValueReference> references, OutputCallback onOutputs);

    fmi2Status terminate();

    double time() const { return time_; }
    // The first call that did not succeed, with its status; empty while all did.
    const std::string& failure() const { return failure_; }

    Binding& instance() { return instance_; }
    void* component() const { return instance_.component(); }

protected:
    // Instantiates the instance, freed with the driver. `callbacks` must
    // outlive the driver. Throws std::runtime_error when instantiation fails.
    BasicInstanceDriver(const typename Binding::Library& library, fmi2Type type, const std::string& guid,
                        const typename Binding::Callbacks& callbacks, bool loggingOn,
                        const std::string& instanceName);
    ~BasicInstanceDriver() = default;

    // Keeps the first failing call as the failure; returns `status` unchanged.
    fmi2Status check(const char* call, fmi2Status status);
    // Keeps `message` as the failure unless an earlier one is kept already.
    void fail(std::string message);
    // Strings, setup, start values, and both initialization calls; the inputs
    // for the start time go in before initialization when asked, for a model
    // that is evaluated there. Stops at the first call that fails.
    fmi2Status initializeInstance(const ExperimentSetup& setup, bool inputsBeforeInitialization);
    fmi2Status applyInputs(double time);
    // Reads the watched outputs and hands them to the callback, if one watches.
    fmi2Status reportOutputs(double time);

    Binding instance_;
    double time_ = 0.0;
    std::size_t steps_ = 0;

private:
    InputFunction input_;
    std::vector<fmi2ValueReference> outputReferences_;
    OutputCallback onOutputs_;
    std::vector<double> outputValues_;
    std::string failure_;
};

extern template class BasicInstanceDriver<FmuInstance>;
extern template class BasicInstanceDriver<Fmi3Instance>;
using InstanceDriver = BasicInstanceDriver<FmuInstance>;

}  // namespace corvane::host
