/*
 * Moves the instance's time and states forward in place in its data vector; the model must be
 * evaluated again before the next call.
 */
#include "runtime/cs/euler_step.h"

namespace corvane {

void EulerStep(ModelInstance& instance, double h) {
    const ModelConstants& constants = BoundModel().constants;
    double* dv = instance.dataVector;
    dv[0] = dv[0] + h;
    for (int i = 0; i < constants.numStates; ++i) {
        const double increment = h * dv[constants.derivativeRefs[i]];
        dv[constants.stateRefs[i]] = dv[constants.stateRefs[i]] + increment;
    }
}

}  // namespace corvane
