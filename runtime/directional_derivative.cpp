// Directional derivatives are not provided (providesDirectionalDerivative is false).
#include "runtime/export.h"
#include "runtime/fmi2.h"

CORVANE_EXPORT fmi2Status fmi2GetDirectionalDerivative(fmi2Component, const fmi2ValueReference[], size_t,
                                                       const fmi2ValueReference[], size_t, const fmi2Real[],
                                                       fmi2Real[]) {
    return fmi2Error;
}
