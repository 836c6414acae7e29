#pragma once

#include "runtime/instance.h"

namespace corvane {

// Longest Euler sub-step of fmi2DoStep.
inline constexpr double kMaxSubStep = 0.001;

// One forward-Euler sub-step of length h: time and every state advance with
// the derivatives of the last evaluation (product first, then the sum).
void EulerStep(ModelInstance& instance, double h);

}  // namespace corvane
