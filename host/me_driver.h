// A Model Exchange host for one instance: experiment setup, start values,
// initialization with its event iteration, then fixed-step explicit Euler
// integration with state events found by sign changes of the event
// indicators, and termination.
//
// Events are handled at the end of the step in which an indicator changed
// sign, so an event is found at most one step late. Time events are not
// integrated: a library that announces one makes the driver stop with a
// failure instead of stepping past it unnoticed.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "host/instance_driver.h"

namespace corvane::host {

// The zero crossing of event indicators: one of them moved between z > 0 and z <= 0.
bool SignChanged(std::span<const double> before, std::span<const double> after);

struct ModelExchangeSetup : ExperimentSetup {
    std::size_t numStates = 0;  // nx and ni, as the model description gives them
    std::size_t numEventIndicators = 0;
};

// Inputs for a point are set at the start time before initialization and at
// every new point before the model is evaluated there. Watched outputs are
// reported after every accepted step, and after the event that ended it, with
// the step's end time.
template <typename Binding>
class BasicModelExchangeDriver : public BasicInstanceDriver<Binding> {
public:
    // Instantiates a Model Exchange instance, freed with the driver. `callbacks`
    // must outlive the driver. Throws std::runtime_error when instantiation fails.
    BasicModelExchangeDriver(const typename Binding::Library& library, const std::string& guid,
                             const typename Binding::Callbacks& callbacks, bool loggingOn = false,
                             const std::string& instanceName = "instance");

    // Setup, start values, initialization, the event iteration until no new
    // discrete states are needed, and continuous-time mode. Stops at the first
    // call that fails.
    fmi2Status initialize(const ModelExchangeSetup& setup);
    // Euler steps from the current time to `endTime`. The step ends are the
    // current time plus k steps, so rounding does not build up over a long
    // run. Stops at the first call that fails or when the model asks to
    // terminate.
    fmi2Status run(double endTime, double stepSize);

    std::size_t acceptedSteps() const { return steps_; }
    // End times of the steps after which an event was handled.
    const std::vector<double>& eventTimes() const { return eventTimes_; }
    // The model set terminateSimulation.
    bool terminatedByModel() const { return terminatedByModel_; }

private:
    using Base = BasicInstanceDriver<Binding>;
    using Base::applyInputs;
    using Base::check;
    using Base::fail;
    using Base::initializeInstance;
    using Base::instance_;
    using Base::reportOutputs;
    using Base::steps_;
    using Base::time_;

    fmi2Status iterateEvents();
    fmi2Status stepTo(double end);

    std::vector<double> states_;
    std::vector<double> derivatives_;
    std::vector<double> indicators_;
    std::vector<double> nextIndicators_;
    std::vector<double> eventTimes_;
    bool terminatedByModel_ = false;
};

extern template class BasicModelExchangeDriver<FmuInstance>;
extern template class BasicModelExchangeDriver<Fmi3Instance>;
using ModelExchangeDriver = BasicModelExchangeDriver<FmuInstance>;
using Fmi3ModelExchangeDriver = BasicModelExchangeDriver<Fmi3Instance>;

}  // namespace corvane::host
