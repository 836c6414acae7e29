// J1, Model Exchange variant: the step is a time event located by the host
// through the indicator stepTime - time and applied by the event engine.
#include "models/guids.h"
#include "models/j1/j1.h"
#include "runtime/me/event_engine.h"
#include "runtime/status.h"

namespace corvane::j1::me {
namespace {

// Position links each state to its derivative: entry 0 is w and der_w, entry 1 is phi and der_phi.
constexpr int kStateRefs[] = {w, phi};
constexpr int kDerivativeRefs[] = {der_w, der_phi};
constexpr int kParameterTunable[] = {0, 0, 0};

// Rows follow this variant's Ref order. beforeStep takes index 6, which moves the parameters and
// derivatives up by one: J is 7 here and 6 in the Co-Simulation variant, so value references
// cannot be carried from one to the other.
constexpr VariableInfo kVariables[] = {
    {time, "time", "Simulation time", "s", Causality::independent, Variability::continuous, Initial::none, -1},
    {w, "w", "Angular velocity of the inertia", "rad/s", Causality::output, Variability::continuous, Initial::exact, -1},
    {phi, "phi", "Rotation angle of the inertia", "rad", Causality::output, Variability::continuous, Initial::exact, -1},
    {alpha, "alpha", "Angular acceleration of the inertia", "rad/s2", Causality::output, Variability::continuous, Initial::calculated, -1},
    {tauStep, "tauStep", "Torque of the step, 0 before stepTime", "N.m", Causality::local, Variability::continuous, Initial::calculated, -1},
    {tau, "tau", "Input torque", "N.m", Causality::input, Variability::continuous, Initial::none, -1},
    {beforeStep, "beforeStep", "Switch: 1 while time is before stepTime, 0 after", nullptr, Causality::local, Variability::discrete, Initial::calculated, -1},
    {J, "J", "Moment of inertia", "kg.m2", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {stepHeight, "stepHeight", "Height of the torque step", "N.m", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {stepTime, "stepTime", "Time at which the torque step switches on", "s", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {der_w, "der(w)", "Derivative of w", "rad/s2", Causality::local, Variability::continuous, Initial::calculated, w},
    {der_phi, "der(phi)", "Derivative of phi", "rad/s", Causality::local, Variability::continuous, Initial::calculated, phi},
};

// At events beforeStep follows time, so alpha and der(w) depend on time as
// well as on the input; at initialization the switch also reads stepTime.
constexpr Dependency kDependencies[] = {
    {w, DependsOn(w), {}},
    {phi, DependsOn(phi), {}},
    {alpha, DependsOn(time, tau), DependsOn(time, tau, J, stepHeight, stepTime)},
    {der_w, DependsOn(time, tau), DependsOn(time, tau, J, stepHeight, stepTime)},
    {der_phi, DependsOn(w), DependsOn(w)},
};

}  // namespace

// The order matters: the indicator is computed from time and stepTime, and RelationInit is then
// given that indicator, so the plain values must be in place first. The defaults give 1.0 - 0.0 =
// 1.0, a positive indicator that agrees with beforeStep being 1.
void SetDefaults(double* dv, EventWord* es) {
    dv[time] = 0.0;
    dv[w] = -0.0;
    dv[phi] = 0.0;
    dv[alpha] = 0.0;
    dv[tauStep] = 0.0;
    dv[tau] = -0.0;
    dv[beforeStep] = 1.0;
    dv[J] = 1.0;
    dv[stepHeight] = 1.0;
    dv[stepTime] = 1.0;
    dv[der_w] = 0.0;
    dv[der_phi] = 0.0;
    // The step relation is linked to beforeStep.
    es[kKindWordA] = 0;
    // Stores the data vector index, 6, not the switch's value.
    es[kLinkWord] = beforeStep;
    es[kKindWordB] = 0;
    // Input and output share the data vector without harm: the routine reads stepTime and writes
    // only entry 18.
    EventIndicators(dv[time], dv, dv + indicator);
    RelationInit(kModelExchange.constants, dv + indicator, dv, es);
}

// Time is ignored on purpose of the event scheme: the torque jumps only when beforeStep changes,
// so the derivatives stay smooth while an integrator tries points past stepTime. With the
// defaults, an evaluation at 1.2 before the event is applied still gives tauStep 0.
void Derivatives(double /*time*/, double* dv) {
    // A NaN switch is not 1.0, so it counts as "after the step".
    dv[tauStep] = dv[beforeStep] == 1.0 ? 0.0 : dv[stepHeight];
    // Nothing guards the division; a zero J shows up as a non-finite der_w, which Initialize
    // tests.
    dv[alpha] = (dv[tau] + dv[tauStep]) / dv[J];
    dv[der_w] = dv[alpha];
    dv[der_phi] = dv[w];
}

// The template receives this variant's Derivatives, so an evaluation uses the switch as it stands
// and does not update it.
void Evaluate(double* dv, int skip, ModelStatus& status) {
    EvaluateModel<Derivatives, nullptr>(kDerivativeRefs[0], dv, skip, status);
}

// Works in a fixed order: indicator, initial events, switch, derivatives, then a further event
// check. Each failure is recorded in status and ends the routine before StepHook.
void Initialize(double* dv, EventWord* es, ModelStatus& status) {
    const double t = dv[time];
    // Time and stepTime may differ from the defaults by now, so the indicator from SetDefaults
    // cannot be relied on.
    EventIndicators(t, dv, dv + indicator);
    if (RunEvents(kModelExchange, dv, es, kInitialIteration, kMaxEventIterations, status) < 0) {
        ModelError(status, t, 0, "error running events");
        return;
    }
    // Sets the switch directly from time, whatever the event run left in it. Starting at 2 with
    // stepTime 1 gives beforeStep 0, so the derivatives below include the step. The returned
    // change flag is not needed, as they are computed either way.
    UpdateSwitches(t, dv);
    dv[der_w] = 0.0;
    Derivatives(t, dv);
    if (!IsFinite(dv[der_w])) {
        ModelError(status, t, 0, "index-1 and derivative evaluation failure");
        return;
    }
    // Runs after the switch and derivatives are set, in the same mode that EventUpdate uses. Only
    // a negative result counts as failure.
    if (RunEvents(kModelExchange, dv, es, kEventCheck, kMaxEventIterations, status) < 0) {
        ModelError(status, t, 0, "error running events");
        return;
    }
    StepHook(dv);
}

void StepHook(double* /*dv*/) {}

// Passes the engine's result on unchanged; Initialize treats a negative one from the same call as
// an error.
int EventUpdate(double* dv, EventWord* es, ModelStatus& status) {
    return RunEvents(kModelExchange, dv, es, kEventCheck, kMaxEventIterations, status);
}

// With stepTime 1 the indicator is 0.25 at time 0.75 and -0.25 at 1.25, so its sign change marks
// the switching instant.
void EventIndicators(double time, const double* dv, double* indicators) {
    // Positive while time is before stepTime: the step relation is true then.
    indicators[0] = dv[stepTime] - time;
}

int EventAction(int code, double* dv) {
    // This toggles the switch rather than setting it, so it must run once per crossing: a second
    // run would turn 0 back into 1. Other codes leave dv alone.
    if (code == 1) dv[beforeStep] = 1.0 - dv[beforeStep];
    return 0;
}

// Derives the switch from time, so repeating the call with the same time changes nothing and
// returns 0. The strict comparison makes it 0 at time == stepTime, the instant at which the
// Co-Simulation variant also turns the step on.
int UpdateSwitches(double time, double* dv) {
    const double value = dv[stepTime] > time ? 1.0 : 0.0;
    const int changed = value != dv[beforeStep] ? 1 : 0;
    dv[beforeStep] = value;
    return changed;
}

}  // namespace corvane::j1::me

namespace corvane::j1 {

// beforeStep counts as a variable here, which makes 6 and a stream header of 6, 3. The data vector
// follows from that: 6 entries from firstPreValue at 12, then one indicator at 18, for a length of
// 19. A change to the enum must be carried into these counts. The routines above can name this
// object before its definition because the header declares it.
const Model kModelExchange{
    .modelIdentifier = "Corvane_J1_FMU_ME",
    .modelName = "J1",
    .description = "Rotational inertia driven by an input torque and a torque step (Model Exchange)",
    .guid = guids::kJ1ModelExchange,
    .kind = FmiKind::ModelExchange,
    .constants = {.dataVectorLength = me::length, .numVariables = 6, .numParameters = 3, .numStates = 2,
                  .numEventIndicators = 1, .numRelations = 1, .eventStateLength = 5,
                  .stateRefs = me::kStateRefs, .derivativeRefs = me::kDerivativeRefs,
                  .firstAlgebraic = me::alpha, .lastAlgebraic = me::tauStep, .inputRef = me::tau,
                  .streamHeader = {6.0, 3.0}, .defaultMinSampleStep = 0.025, .numStrings = 1,
                  .parameterTunable = me::kParameterTunable},
    .routines = {.setDefaults = me::SetDefaults, .derivatives = me::Derivatives, .outputs = nullptr,
                 .evaluate = me::Evaluate, .initialize = me::Initialize, .stepHook = me::StepHook,
                 .eventUpdate = me::EventUpdate, .eventIndicators = me::EventIndicators,
                 .eventAction = me::EventAction, .updateSwitches = me::UpdateSwitches},
    .variables = me::kVariables,
    .dependencies = me::kDependencies,
    .defaultExperiment = {.startTime = 0.0, .stopTime = 3.0, .tolerance = 1e-6, .stepSize = 0.0},
};

}  // namespace corvane::j1
