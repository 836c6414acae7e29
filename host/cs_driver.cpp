/*
 * Drives a Co-Simulation instance from one communication point to the next. Both step and run go
 * through stepFrom, which applies the inputs, performs the step, moves the time and reports the
 * outputs, in that order. A warning counts as success throughout; anything above it ends the call.
 */
#include "host/cs_driver.h"

#include <cmath>

namespace corvane::host {

template <typename Binding>
BasicCoSimulationDriver<Binding>::BasicCoSimulationDriver(const typename Binding::Library& library,
                                                          const std::string& guid,
                                                          const typename Binding::Callbacks& callbacks,
                                                          bool loggingOn, const std::string& instanceName)
    : Base(library, fmi2CoSimulation, guid, callbacks, loggingOn, instanceName) {}

// The inputs of the first interval go in with its step, not before initialization.
template <typename Binding>
fmi2Status BasicCoSimulationDriver<Binding>::initialize(const CoSimulationSetup& setup) { return initializeInstance(setup, false); }

template <typename Binding>
fmi2Status BasicCoSimulationDriver<Binding>::stepFrom(double communicationPoint, double communicationStepSize, double reached) {
    const fmi2Status input = applyInputs(communicationPoint);
    if (input > fmi2Warning) return input;
    const fmi2Status status =
        check("fmi2DoStep", instance_.doStep(communicationPoint, communicationStepSize, true));
    if (status > fmi2Warning) return status;
    ++steps_;
    // Moved before the outputs are read, so a failure in reading them still leaves the step
    // counted and the time advanced.
    time_ = reached;
    const fmi2Status read = reportOutputs(reached);
    if (read > fmi2Warning) return read;
    return status;
}

template <typename Binding>
fmi2Status BasicCoSimulationDriver<Binding>::step(double communicationStepSize) {
    return stepFrom(time_, communicationStepSize, time_ + communicationStepSize);
}

template <typename Binding>
fmi2Status BasicCoSimulationDriver<Binding>::run(double endTime, double communicationStepSize) {
    // Fixed before the loop because stepFrom changes time_.
    const double origin = time_;
    // Rounds to the nearest count: 0.3 / 0.1 comes out just below 3 in doubles and still gives 3
    // steps, while an end time of 1.0 with steps of 0.3 gives 3 and stops at 0.9. An end before
    // the origin gives no steps and fmi2OK.
    const long long count = std::llround((endTime - origin) / communicationStepSize);
    for (long long k = 0; k < count; ++k) {
        const fmi2Status status = stepFrom(origin + static_cast<double>(k) * communicationStepSize,
                                           communicationStepSize,
                                           origin + static_cast<double>(k + 1) * communicationStepSize);
        if (status > fmi2Warning) return status;
    }
    return fmi2OK;
}

template class BasicCoSimulationDriver<FmuInstance>;
template class BasicCoSimulationDriver<Fmi3Instance>;

}  // namespace corvane::host
