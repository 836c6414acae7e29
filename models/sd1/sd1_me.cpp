// SD1, Model Exchange variant.
#include "models/guids.h"
#include "models/sd1/sd1.h"
#include "runtime/status.h"

namespace corvane::sd1::me {
namespace {

// State and derivative lists run in parallel: slot 10 holds the rate of the state in slot 1.
// Evaluate tests kDerivativeRefs[0] for finiteness, so its first entry must be a slot that
// Derivatives writes.
constexpr int kStateRefs[] = {position};
constexpr int kDerivativeRefs[] = {positionDerivative};
constexpr int kParameterTunable[] = {0, 0, 0, 0};

// Row i describes value reference i, from time at 0 to der(position) at 10. The input history in
// slots 16 to 19 has no row, so the table does not name it.
constexpr VariableInfo kVariables[] = {
    {time, "time", "Simulation time", "s", Causality::independent, Variability::continuous, Initial::none, -1},
    {position, "position", "Position of the driven end: integral of the velocity input", "m", Causality::output, Variability::continuous, Initial::exact, -1},
    {velocity, "velocity", "Velocity of the driven end: the input as the model last evaluated it", "m/s", Causality::output, Variability::continuous, Initial::calculated, -1},
    {acceleration, "acceleration", "Rate of the velocity input, estimated from its last samples", "m/s2", Causality::output, Variability::continuous, Initial::calculated, -1},
    {force, "force", "Spring-damper force", "N", Causality::output, Variability::continuous, Initial::calculated, -1},
    {velocityInput, "velocityInput", "Velocity input driving the end", "m/s", Causality::input, Variability::continuous, Initial::none, -1},
    {damping, "damping", "Damping coefficient", "N.s/m", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {stiffness, "stiffness", "Spring stiffness", "N/m", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {restLength, "restLength", "Rest length of the spring, subtracted in the spring term", "m", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {positionOffset, "positionOffset", "Offset added to the position in the spring term", "m", Causality::parameter, Variability::fixed, Initial::exact, -1},
    {positionDerivative, "der(position)", "Derivative of position", "m/s", Causality::local, Variability::continuous, Initial::calculated, position},
};

// acceleration has no entry: it is estimated from the history of completed
// steps, not from the present knowns.
constexpr Dependency kDependencies[] = {
    {position, DependsOn(position), {}},
    {velocity, DependsOn(velocityInput), DependsOn(velocityInput)},
    {force, DependsOn(position, velocityInput),
     DependsOn(position, velocityInput, damping, stiffness, restLength, positionOffset)},
    {positionDerivative, DependsOn(velocityInput), DependsOn(velocityInput)},
};

// Binds the shared estimator to this layout, whose samples start at slot 16. It reads
// dv[velocity], not the input, so Derivatives must have copied the input first.
void History(double* dv, int forceShift) { UpdateInputHistory(dv, inputHistory, forceShift); }

}  // namespace

void SetDefaults(double* dv, EventWord* /*es*/) {
    dv[time] = 0.0;
    dv[position] = 0.0;
    dv[velocity] = 0.0;
    dv[acceleration] = 0.0;
    // Matches what Outputs gives for these defaults: 1 * 0 + 1 * ((0 + 0) - 0) is +0.0, and the
    // outer minus makes it -0.0.
    dv[force] = -0.0;
    dv[velocityInput] = -0.0;
    dv[damping] = 1.0;
    dv[stiffness] = 1.0;
    dv[restLength] = 0.0;
    dv[positionOffset] = 0.0;
    dv[positionDerivative] = 0.0;
}

// Copies the input into both the state derivative and velocity. Outputs and History read velocity,
// so they see a new input only after this has run.
void Derivatives(double /*time*/, double* dv) {
    dv[positionDerivative] = dv[velocityInput];
    dv[velocity] = dv[positionDerivative];
}

void Outputs(double* dv) {
    // The order of the operations is part of the result: the outer minus
    // turns a sum of +0.0 into -0.0.
    dv[force] = -((dv[damping] * dv[velocity]) + dv[stiffness] * ((dv[position] + dv[positionOffset]) - dv[restLength]));
}

// Leaves acceleration and the samples alone, so repeated evaluations within a step do not disturb
// the estimate. If the derivative is not finite, force keeps its earlier value.
void Evaluate(double* dv, int skip, ModelStatus& status) { EvaluateModel<Derivatives, Outputs>(kDerivativeRefs[0], dv, skip, status); }

// Evaluates the input, seeds the history, then computes force through StepHook. A non-finite
// derivative returns before the history is touched.
void Initialize(double* dv, EventWord* /*es*/, ModelStatus& status) {
    dv[positionDerivative] = 0.0;
    Derivatives(dv[time], dv);
    if (!IsFinite(dv[positionDerivative])) {
        ModelError(status, dv[time], 0, "index-1 and derivative evaluation failure");
        return;
    }
    // Both samples start at the initial point.
    History(dv, 1);
    // The first forced shift stores the current point as the last sample; this one copies it into
    // the previous sample too. With equal sample times, the next estimate is a plain difference:
    // from velocity 2 at time 0 to 2.5 at 0.1 it gives 5.
    History(dv, 1);
    // No time has passed since the last sample, so acceleration keeps its value here and only
    // force is refreshed.
    StepHook(dv);
}

// Estimates acceleration before storing the new sample, then recomputes force. A second call at
// the same time changes neither the estimate nor the samples.
void StepHook(double* dv) {
    History(dv, 0);
    Outputs(dv);
}

// Overwrites both samples with the current time and velocity, so the next estimate does not fit a
// quadratic across the event. Acceleration itself is left unchanged.
int EventUpdate(double* dv, EventWord* /*es*/, ModelStatus& /*status*/) {
    History(dv, 1);
    History(dv, 1);
    return 0;
}

}  // namespace corvane::sd1::me

namespace corvane::sd1 {

// The counts must agree with me::Ref: 5 variables and 4 parameters put the derivative at 10 and
// the pre-values at 11 to 15, just before the history.
const Model kModelExchange{
    .modelIdentifier = "Corvane_SD1_FMU_ME",
    .modelName = "SD1",
    .description = "Spring-damper driven by a velocity input (Model Exchange)",
    .guid = guids::kSD1ModelExchange,
    .kind = FmiKind::ModelExchange,
    .constants = {.dataVectorLength = me::length, .numVariables = 5, .numParameters = 4, .numStates = 1,
                  .numEventIndicators = 0, .numRelations = 0, .eventStateLength = 0,
                  .stateRefs = me::kStateRefs, .derivativeRefs = me::kDerivativeRefs,
                  .firstAlgebraic = me::velocity, .lastAlgebraic = me::force, .inputRef = me::velocityInput,
                  .streamHeader = {5.0, 4.0}, .defaultMinSampleStep = 0.025, .numStrings = 1,
                  .parameterTunable = me::kParameterTunable},
    .routines = {.setDefaults = me::SetDefaults, .derivatives = me::Derivatives, .outputs = me::Outputs,
                 .evaluate = me::Evaluate, .initialize = me::Initialize, .stepHook = me::StepHook,
                 .eventUpdate = me::EventUpdate, .eventIndicators = nullptr, .eventAction = nullptr,
                 .updateSwitches = nullptr},
    .variables = me::kVariables,
    .dependencies = me::kDependencies,
    .defaultExperiment = {.startTime = 0.0, .stopTime = 2.0, .tolerance = 1e-6, .stepSize = 0.001},
};

}  // namespace corvane::sd1
