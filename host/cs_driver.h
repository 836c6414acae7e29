// A Co-Simulation master for one instance: experiment setup, start values,
// initialization, fmi2DoStep over equal communication intervals with an input
// applied before each step and outputs read after it, and termination.
#pragma once

#include <cstddef>
#include <string>

#include "host/instance_driver.h"

namespace corvane::host {

using CoSimulationSetup = ExperimentSetup;

// The input set for a communication interval is held over it; watched outputs
// are reported after every successful step with the interval's end.
template <typename Binding>
class BasicCoSimulationDriver : public BasicInstanceDriver<Binding> {
public:
    // Instantiates a Co-Simulation instance, freed with the driver. `callbacks`
    // must outlive the driver. Throws std::runtime_error when instantiation fails.
    BasicCoSimulationDriver(const typename Binding::Library& library, const std::string& guid,
                            const typename Binding::Callbacks& callbacks, bool loggingOn = false,
                            const std::string& instanceName = "instance");

    // Setup, start values and both initialization calls; stops at the first call that fails.
    fmi2Status initialize(const CoSimulationSetup& setup);
    // One fmi2DoStep from the current communication point; the point moves on only on success.
    fmi2Status step(double communicationStepSize);
    // Equal steps from the current point until `endTime`. The points are the
    // current point plus k steps, so rounding does not build up over a long
    // run; stops at the first step that does not succeed.
    fmi2Status run(double endTime, double communicationStepSize);

    // time() is the current communication point.
    std::size_t successfulSteps() const { return steps_; }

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

    fmi2Status stepFrom(double communicationPoint, double communicationStepSize, double reached);
};

extern template class BasicCoSimulationDriver<FmuInstance>;
extern template class BasicCoSimulationDriver<Fmi3Instance>;
using CoSimulationDriver = BasicCoSimulationDriver<FmuInstance>;
using Fmi3CoSimulationDriver = BasicCoSimulationDriver<Fmi3Instance>;

}  // namespace corvane::host
