// Model SD1: a spring-damper whose moving end is driven by a velocity input.
// position integrates the input; acceleration is the input's rate estimated
// from the last input samples; force is the spring-damper force.
#pragma once

#include "models/model.h"

namespace corvane::sd1 {

namespace me {
enum Ref : int {
    time = 0, position = 1, velocity = 2, acceleration = 3, force = 4, velocityInput = 5,
    damping = 6, stiffness = 7, restLength = 8, positionOffset = 9, positionDerivative = 10,
    firstPreValue = 11, inputHistory = 16, length = 20,
};
}  // namespace me

namespace cs {
enum Ref : int {
    time = 0, position = 1, velocity = 2, acceleration = 3, force = 4, velocityInput = 5,
    damping = 6, stiffness = 7, positionDerivative = 8,
    firstPreValue = 9, inputHistory = 14, length = 18,
};
}  // namespace cs

static_assert(int{me::velocity} == int{cs::velocity} && int{me::acceleration} == int{cs::acceleration});

// Offsets inside the four InputHistory slots.
enum HistorySlot : int { lastTime = 0, lastValue = 1, previousTime = 2, previousValue = 3 };

// The rate estimator: with forceShift clear it estimates the rate of
// `velocity` at the current time from the two stored samples, then it moves
// the samples when forced or when time has advanced by more than 1e-10.
// velocity and acceleration sit at the same indices in both layouts.
void UpdateInputHistory(double* dv, int historyIndex, int forceShift);

extern const Model kModelExchange;
extern const Model kCoSimulation;

namespace me {
void SetDefaults(double* dv, EventWord* es);
void Derivatives(double time, double* dv);
void Outputs(double* dv);
void Evaluate(double* dv, int skip, ModelStatus& status);
void Initialize(double* dv, EventWord* es, ModelStatus& status);
void StepHook(double* dv);
int EventUpdate(double* dv, EventWord* es, ModelStatus& status);
}  // namespace me

namespace cs {
void SetDefaults(double* dv, EventWord* es);
void Derivatives(double time, double* dv);
void Outputs(double* dv);
void Evaluate(double* dv, int skip, ModelStatus& status);
void Initialize(double* dv, EventWord* es, ModelStatus& status);
void StepHook(double* dv);
int EventUpdate(double* dv, EventWord* es, ModelStatus& status);
}  // namespace cs

}  // namespace corvane::sd1
