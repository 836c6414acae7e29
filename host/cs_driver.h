// A Co-Simulation master for one instance: experiment setup, start values,
// initialization, fmi2DoStep over equal communication intervals with an input
// applied before each step and outputs read after it, and termination.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

struct CoSimulationSetup {
    double startTime = 0.0;
    std::optional<double> stopTime;      // the stop time fmi2DoStep enforces, when given
    std::vector<StringValue> strings;    // before fmi2SetupExperiment, which opens the result file they name
    std::vector<RealValue> startValues;  // after fmi2SetupExperiment, before initialization
};

// The inputs to hold over the communication interval that starts at `time`.
using InputFunction = std::function<std::vector<RealValue>(double time)>;
// Called after every successful step with the interval's end and the watched
// values, in the order their references were given.
using OutputCallback = std::function<void(double time, std::span<const double> values)>;

class CoSimulationDriver {
public:
    // Instantiates a Co-Simulation instance, freed with the driver. `callbacks`
    // must outlive the driver. Throws std::runtime_error when instantiation fails.
    CoSimulationDriver(const FmuLibrary& library, const std::string& guid, const fmi2CallbackFunctions& callbacks,
                       bool loggingOn = false, const std::string& instanceName = "instance");

    void setInput(InputFunction input) { input_ = std::move(input); }
    void watchOutputs(std::vector<fmi2ValueReference> references, OutputCallback onOutputs);

    // Setup, start values and both initialization calls; stops at the first call that fails.
    fmi2Status initialize(const CoSimulationSetup& setup);
    // One fmi2DoStep from the current communication point; the point moves on only on success.
    fmi2Status step(double communicationStepSize);
    // Equal steps from the current point until `endTime`. The points are the
    // current point plus k steps, so rounding does not build up over a long
    // run; stops at the first step that does not succeed.
    fmi2Status run(double endTime, double communicationStepSize);
    fmi2Status terminate();

    double time() const { return time_; }                  // the current communication point
    std::size_t successfulSteps() const { return steps_; }
    // The first call that did not succeed, with its status; empty while all did.
    const std::string& failure() const { return failure_; }

    FmuInstance& instance() { return instance_; }
    fmi2Component component() const { return instance_.component(); }

private:
    fmi2Status stepFrom(double communicationPoint, double communicationStepSize, double reached);
    fmi2Status check(const char* call, fmi2Status status);

    FmuInstance instance_;
    InputFunction input_;
    std::vector<fmi2ValueReference> outputReferences_;
    OutputCallback onOutputs_;
    std::vector<double> outputValues_;
    double time_ = 0.0;
    std::size_t steps_ = 0;
    std::string failure_;
};

}  // namespace corvane::host
