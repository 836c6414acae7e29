/*
 * Integrates a model's continuous states with fixed explicit Euler steps and handles the events
 * found at the step ends. After initialize has brought the instance to continuous-time mode, run
 * computes the step ends and calls stepTo for each. When an indicator changes sign or the model
 * asks for it, stepTo switches to event mode and iterateEvents brings the instance back. Statuses
 * up to fmi2Warning let the work go on and higher ones end it. A model's own wish to stop travels
 * in terminatedByModel_, because the status can still be good then.
 */
#include "host/me_driver.h"

#include <cmath>

namespace corvane::host {

// Zero belongs to the non-positive side: 0.5 to 0.0 is a change, 0.0 to -0.5 is not. `after` must
// be at least as long as `before`; empty spans give false.
bool SignChanged(std::span<const double> before, std::span<const double> after) {
    for (std::size_t i = 0; i < before.size(); ++i) {
        if ((before[i] > 0.0) != (after[i] > 0.0)) return true;
    }
    return false;
}

template <typename Binding>
BasicModelExchangeDriver<Binding>::BasicModelExchangeDriver(const typename Binding::Library& library,
                                                            const std::string& guid,
                                                            const typename Binding::Callbacks& callbacks,
                                                            bool loggingOn, const std::string& instanceName)
    : Base(library, fmi2ModelExchange, guid, callbacks, loggingOn, instanceName) {}

// The instance is in event mode: new discrete states until the model needs no
// more, then back to continuous time with the states re-read when they moved.
template <typename Binding>
fmi2Status BasicModelExchangeDriver<Binding>::iterateEvents() {
    fmi2EventInfo info{};
    // Preset so that the loop asks the model at least once.
    info.newDiscreteStatesNeeded = fmi2True;
    while (info.newDiscreteStatesNeeded != fmi2False) {
        const fmi2Status status = check("fmi2NewDiscreteStates", instance_.newDiscreteStates(info));
        if (status > fmi2Warning) return status;
        if (info.terminateSimulation != fmi2False) {
            // The status returned here is at most a warning, so callers must test this flag as
            // well to notice the stop. The instance stays in event mode.
            terminatedByModel_ = true;
            return status;
        }
    }
    if (info.nextEventTimeDefined != fmi2False) {
        fail("fmi2NewDiscreteStates at t=" + std::to_string(time_) + ": announced a time event at t=" +
             std::to_string(info.nextEventTime) + ", which this driver does not integrate");
        return fmi2Error;
    }
    fmi2Status status = check("fmi2EnterContinuousTimeMode", instance_.enterContinuousTimeMode());
    if (status > fmi2Warning) return status;
    // An event may reset states, as a bouncing ball does with its velocity. Without this read the
    // next step would integrate from the old values.
    if (info.valuesOfContinuousStatesChanged != fmi2False && !states_.empty()) {
        status = check("fmi2GetContinuousStates", instance_.getContinuousStates(states_));
        if (status > fmi2Warning) return status;
    }
    // Takes the indicators as they stand after the event as the baseline for the next step.
    // Otherwise a jump made by the event itself would look like a new crossing.
    if (!indicators_.empty()) {
        status = check("fmi2GetEventIndicators", instance_.getEventIndicators(indicators_));
        if (status > fmi2Warning) return status;
    }
    return fmi2OK;
}

template <typename Binding>
fmi2Status BasicModelExchangeDriver<Binding>::initialize(const ModelExchangeSetup& setup) {
    states_.assign(setup.numStates, 0.0);
    derivatives_.assign(setup.numStates, 0.0);
    indicators_.assign(setup.numEventIndicators, 0.0);
    nextIndicators_.assign(setup.numEventIndicators, 0.0);
    // Initialization evaluates the model, so the inputs at the start time go in first.
    fmi2Status status = initializeInstance(setup, true);
    if (status > fmi2Warning) return status;

    // fmi2ExitInitializationMode leaves the instance in event mode.
    status = iterateEvents();
    if (status > fmi2Warning || terminatedByModel_) return status;
    // Read regardless of the changed flag, as states_ still holds the zeros assigned above if the
    // event iteration did not fetch them.
    if (!states_.empty()) return check("fmi2GetContinuousStates", instance_.getContinuousStates(states_));
    return fmi2OK;
}

template <typename Binding>
fmi2Status BasicModelExchangeDriver<Binding>::stepTo(double end) {
    fmi2Status status = fmi2OK;
    if (!states_.empty()) {
        // Must precede setTime: explicit Euler uses the slope at the start of the step. With a
        // state of 1, a derivative of -2 and h = 0.1 the new state is 0.8.
        status = check("fmi2GetDerivatives", instance_.getDerivatives(derivatives_));
        if (status > fmi2Warning) return status;
        const double h = end - time_;
        for (std::size_t i = 0; i < states_.size(); ++i) states_[i] += h * derivatives_[i];
    }
    status = check("fmi2SetTime", instance_.setTime(end));
    if (status > fmi2Warning) return status;
    status = applyInputs(end);
    if (status > fmi2Warning) return status;
    if (!states_.empty()) {
        status = check("fmi2SetContinuousStates", instance_.setContinuousStates(states_));
        if (status > fmi2Warning) return status;
    }
    // Evaluated after time, inputs and states are all at the new point. The previous values stay
    // in indicators_ for the comparison.
    if (!nextIndicators_.empty()) {
        status = check("fmi2GetEventIndicators", instance_.getEventIndicators(nextIndicators_));
        if (status > fmi2Warning) return status;
    }
    bool enterEventMode = false;
    bool terminateSimulation = false;
    // The true promises that the driver will not return to a state before this point.
    status = check("fmi2CompletedIntegratorStep",
                   instance_.completedIntegratorStep(true, enterEventMode, terminateSimulation));
    if (status > fmi2Warning) return status;
    // The step counts as accepted only now, so a failing call above leaves time_ and steps_ as
    // they were.
    time_ = end;
    ++steps_;
    if (terminateSimulation) {
        terminatedByModel_ = true;
        return status;
    }

    // Compared before the swap, which then makes the new values the baseline without copying.
    const bool crossed = SignChanged(indicators_, nextIndicators_);
    indicators_.swap(nextIndicators_);
    if (crossed || enterEventMode) {
        eventTimes_.push_back(end);
        status = check("fmi2EnterEventMode", instance_.enterEventMode());
        if (status > fmi2Warning) return status;
        status = iterateEvents();
        if (status > fmi2Warning || terminatedByModel_) return status;
    }
    // Comes after the event handling, so the outputs reported for `end` include the event's
    // effect.
    status = reportOutputs(end);
    if (status > fmi2Warning) return status;
    return fmi2OK;
}

template <typename Binding>
fmi2Status BasicModelExchangeDriver<Binding>::run(double endTime, double stepSize) {
    // Kept because stepTo moves time_ while the step ends are measured from the start.
    const double origin = time_;
    // Rounds instead of truncating: 0.3 / 0.1 comes out just below 3 in double and would lose a
    // step. The last step lands on endTime when the span is a whole multiple of stepSize.
    const long long count = std::llround((endTime - origin) / stepSize);
    for (long long k = 0; k < count; ++k) {
        const fmi2Status status = stepTo(origin + static_cast<double>(k + 1) * stepSize);
        if (status > fmi2Warning || terminatedByModel_) return status;
    }
    return fmi2OK;
}

// The member templates are defined in this file, so a further binding needs its instantiation here
// and a matching extern declaration in the header to link.
template class BasicModelExchangeDriver<FmuInstance>;
template class BasicModelExchangeDriver<Fmi3Instance>;

}  // namespace corvane::host
