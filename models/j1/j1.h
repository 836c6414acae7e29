// Model J1: a rotational inertia J driven by an input torque tau and a torque
// step of height stepHeight that switches on at stepTime. The Model Exchange
// variant finds the switching instant with one event indicator and the switch
// variable beforeStep; the Co-Simulation variant compares time and stepTime
// in its derivative routine.
#pragma once

#include "models/model.h"

namespace corvane::j1 {

// DataVector indices (= real value references) of the Model Exchange variant.
namespace me {
enum Ref : int {
    time = 0, w = 1, phi = 2, alpha = 3, tauStep = 4, tau = 5, beforeStep = 6,
    J = 7, stepHeight = 8, stepTime = 9, der_w = 10, der_phi = 11,
    firstPreValue = 12, indicator = 18, length = 19,
};
}  // namespace me

// DataVector indices of the Co-Simulation variant.
namespace cs {
enum Ref : int {
    time = 0, w = 1, phi = 2, alpha = 3, tauStep = 4, tau = 5,
    J = 6, stepHeight = 7, stepTime = 8, der_w = 9, der_phi = 10,
    firstPreValue = 11, length = 16,
};
}  // namespace cs

extern const Model kModelExchange;
extern const Model kCoSimulation;

// Routines, exposed for testing them without loading a library.
namespace me {
void SetDefaults(double* dv, EventWord* es);
void Derivatives(double time, double* dv);
void Evaluate(double* dv, int skip, ModelStatus& status);
void Initialize(double* dv, EventWord* es, ModelStatus& status);
void StepHook(double* dv);
int EventUpdate(double* dv, EventWord* es, ModelStatus& status);
void EventIndicators(double time, const double* dv, double* indicators);
int EventAction(int code, double* dv);
int UpdateSwitches(double time, double* dv);
}  // namespace me

namespace cs {
void SetDefaults(double* dv, EventWord* es);
void Derivatives(double time, double* dv);
void Evaluate(double* dv, int skip, ModelStatus& status);
void Initialize(double* dv, EventWord* es, ModelStatus& status);
void StepHook(double* dv);
int EventUpdate(double* dv, EventWord* es, ModelStatus& status);
}  // namespace cs

}  // namespace corvane::j1
