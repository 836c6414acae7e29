// J1, Co-Simulation variant: no events; the derivative routine switches the
// step on at every evaluation whose time is not below stepTime.
#include "models/guids.h"
#include "models/j1/j1.h"
#include "runtime/status.h"

namespace corvane::j1::cs {
namespace {

// States and derivatives pair by position, w with der_w and phi with der_phi, so a change of order
// must be made in both lists.
constexpr int kStateRefs[] = {w, phi};
constexpr int kDerivativeRefs[] = {der_w, der_phi};
// One entry for each of J, stepHeight and stepTime, which the table below declares fixed.
constexpr int kParameterTunable[] = {0, 0, 0};

// Rows follow the Ref order, indices 0 to 10. The last column is -1 except for a derivative, where
// it holds the index of its state: 1 for der(w), 2 for der(phi). The entries from firstPreValue on
// have no row.
constexpr VariableInfo kVariables[] = {
    {time, "time", "Simulation time", "s", Causality::independent, Variability::continuous, Initial::none, -1},
    {w, "w", "Angular velocity of the inertia", "rad/s", Causality::output, Variability::continuous, Initial::exact, -1},
    {phi, "phi", "Rotation angle of the inertia", "rad", Causality::output, Variability::continuous, Initial::exact, -1},
    {alpha, "alpha", "Angular acceleration of the inertia", "rad/s2", Causality::output, Variability::continuous, Initial::calculated, -1},
    {tauStep, "tauStep", "Torque of the step, 0 before stepTime", "N.m", Causality::local, Variability::continuous, Initial::calculated, -1},
    {tau, "tau", "Input torque", "N.m", Causality::input, Variability::continuous, Initial::none, -1},
    {J, "J", "Moment of inertia", "kg.m2", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {stepHeight, "stepHeight", "Height of the torque step", "N.m", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {stepTime, "stepTime", "Time at which the torque step switches on", "s", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {der_w, "der(w)", "Derivative of w", "rad/s2", Causality::local, Variability::continuous, Initial::calculated, w},
    {der_phi, "der(phi)", "Derivative of phi", "rad/s", Causality::local, Variability::continuous, Initial::calculated, phi},
};

// The step switches on by comparing time with stepTime.
constexpr Dependency kDependencies[] = {
    {w, DependsOn(w), {}},
    {phi, DependsOn(phi), {}},
    {alpha, DependsOn(time, tau), DependsOn(time, tau, J, stepHeight, stepTime)},
    {der_w, DependsOn(time, tau), DependsOn(time, tau, J, stepHeight, stepTime)},
    {der_phi, DependsOn(w), DependsOn(w)},
};

}  // namespace

// Sets the entries that kVariables describes and leaves those from firstPreValue on untouched.
void SetDefaults(double* dv, EventWord* /*es*/) {
    dv[time] = 0.0;
    // Negative zero compares equal to 0.0 but has another sign bit, so writing 0.0 here would
    // change the stored bytes.
    dv[w] = -0.0;
    dv[phi] = 0.0;
    dv[alpha] = 0.0;
    dv[tauStep] = 0.0;
    dv[tau] = -0.0;
    dv[J] = 1.0;
    dv[stepHeight] = 1.0;
    dv[stepTime] = 1.0;
    dv[der_w] = 0.0;
    dv[der_phi] = 0.0;
}

// The parameter hides the index of the same name: the step follows the time passed in, and
// dv[time] is neither read nor updated. With the defaults, alpha is 0 at time 0.999 and 1 at time
// 1.0.
void Derivatives(double time, double* dv) {
    // At time == stepTime, and when either is NaN, the step is on.
    dv[tauStep] = dv[stepTime] > time ? 0.0 : dv[stepHeight];
    // tauStep must be set first, and der_w copies the result. A J of zero gives infinity or NaN,
    // which Initialize reports.
    dv[alpha] = (dv[tau] + dv[tauStep]) / dv[J];
    dv[der_w] = dv[alpha];
    dv[der_phi] = dv[w];
}

// Binds the shared evaluation template to this variant's derivative routine. J1 has no outputs
// routine, hence the nullptr here and in the model table.
void Evaluate(double* dv, int skip, ModelStatus& status) {
    EvaluateModel<Derivatives, nullptr>(kDerivativeRefs[0], dv, skip, status);
}

void Initialize(double* dv, EventWord* /*es*/, ModelStatus& status) {
    dv[der_w] = 0.0;
    Derivatives(dv[time], dv);
    // der_w is a copy of alpha, so this one test catches a NaN torque as well as a zero J. On
    // failure dv keeps the values just computed and StepHook is not called.
    if (!IsFinite(dv[der_w])) {
        ModelError(status, dv[time], 0, "index-1 and derivative evaluation failure");
        return;
    }
    StepHook(dv);
}

// Empty because J1 has no extra work here, but Initialize calls it and the model table points to
// it.
void StepHook(double* /*dv*/) {}

// This variant has no relations and no event state, so the arguments go unused and the result is
// 0.
int EventUpdate(double* /*dv*/, EventWord* /*es*/, ModelStatus& /*status*/) { return 0; }

}  // namespace corvane::j1::cs

namespace corvane::j1 {

// The counts must agree with the enum and with the stream header. The 5 variables are w, phi,
// alpha, tauStep and tau, without time, parameters or derivatives, so the header is 5, 3. The data
// vector has as many entries from firstPreValue: 11 + 5 = 16. By default, a stepSize of 0.001 up
// to stopTime 3.0 makes 3000 steps.
const Model kCoSimulation{
    .modelIdentifier = "Corvane_J1_FMU_CS",
    .modelName = "J1",
    .description = "Rotational inertia driven by an input torque and a torque step (Co-Simulation)",
    .guid = guids::kJ1CoSimulation,
    .kind = FmiKind::CoSimulation,
    .constants = {.dataVectorLength = cs::length, .numVariables = 5, .numParameters = 3, .numStates = 2,
                  .numEventIndicators = 0, .numRelations = 0, .eventStateLength = 0,
                  .stateRefs = cs::kStateRefs, .derivativeRefs = cs::kDerivativeRefs,
                  .firstAlgebraic = cs::alpha, .lastAlgebraic = cs::tauStep, .inputRef = cs::tau,
                  .streamHeader = {5.0, 3.0}, .defaultMinSampleStep = 0.025, .numStrings = 1,
                  .parameterTunable = cs::kParameterTunable},
    .routines = {.setDefaults = cs::SetDefaults, .derivatives = cs::Derivatives, .outputs = nullptr,
                 .evaluate = cs::Evaluate, .initialize = cs::Initialize, .stepHook = cs::StepHook,
                 .eventUpdate = cs::EventUpdate, .eventIndicators = nullptr, .eventAction = nullptr,
                 .updateSwitches = nullptr},
    .variables = cs::kVariables,
    .dependencies = cs::kDependencies,
    .defaultExperiment = {.startTime = 0.0, .stopTime = 3.0, .tolerance = 0.0, .stepSize = 0.001},
};

}  // namespace corvane::j1
