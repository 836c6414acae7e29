// The Model Exchange interface driven as a host drives it: whole runs with
// the Euler driver, and the continuous-time and event-mode functions at the
// points where their rules matter.
#include <gmock/gmock.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "host/me_driver.h"
#include "host/result_reader.h"
#include "host/temporary_directory.h"
#include "runtime/me/event_engine.h"
#include "tests/instance_probe.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

namespace j1me = j1::me;
namespace sd1me = sd1::me;
using host::ModelExchangeDriver;
using host::ModelExchangeSetup;
using testing::Contains;

// Both constants stand above the test suites because testing::Values(kJ1, kSD1) copies them during
// static initialization, which runs from top to bottom within a source file. The rows of
// kArgumentCases keep only their addresses.
const Deliverable kJ1{&j1::kModelExchange, host::Interface::ModelExchange};
const Deliverable kSD1{&sd1::kModelExchange, host::Interface::ModelExchange};

// Serves two purposes. As a start value in an output buffer it makes a forgotten write visible,
// since NaN compares equal to nothing; as an input it plays the undefined value that the model
// must reject.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// The trailing newline belongs to the message. The tests compare this text exactly, in the log and
// in the result file, so dropping the newline breaks both checks.
constexpr const char* kDerivativeFailureAtZero =
    "Error at t=0.0000000000000000e+00: index-1 and derivative evaluation failure\n";

constexpr fmi2ValueReference Ref(int index) { return static_cast<fmi2ValueReference>(index); }

// Shows a table row by its name in failure messages.
template <typename Row>
    requires requires(const Row& row) { std::string(row.name); }
// GoogleTest finds this overload through argument-dependent lookup, so it has to stay in the same
// namespace as the row structs. Without it, failures would show a row as raw bytes.
void PrintTo(const Row& row, std::ostream* os) {
    *os << row.name;
}

// Compares the three fields for exact equality and ignores the instance name, so a test with
// several instances must check instanceName itself.
MATCHER_P3(LogEntry, status, category, text, "") {
    return arg.status == status && arg.category == category && arg.text == text;
}

// Builds the setup that goes with the loaded model: the array sizes come from the model's own
// constants, so the same helper serves J1 with two states and SD1 with one. Start values left out
// keep the model's defaults.
ModelExchangeSetup SetupFor(const LoadedFmu& fmu, std::vector<host::RealValue> startValues = {},
                            const std::filesystem::path& resultFile = {}) {
    ModelExchangeSetup setup;
    setup.startValues = std::move(startValues);
    // The result file is requested through a string start value. With an empty path no string is
    // passed at all, so such runs name no file.
    if (!resultFile.empty()) setup.strings.push_back({Ref(fmu.constants().stringRef()), resultFile.string()});
    setup.numStates = static_cast<std::size_t>(fmu.constants().numStates);
    setup.numEventIndicators = static_cast<std::size_t>(fmu.constants().numEventIndicators);
    return setup;
}

// Tests declare the LoadedFmu before the driver made here, so the driver, which is built from its
// library and callbacks, is destroyed first. Several drivers may share one LoadedFmu; the name
// then tells their log records apart.
ModelExchangeDriver MakeDriver(LoadedFmu& fmu, const char* name = "instance", bool loggingOn = false) {
    return ModelExchangeDriver(fmu.library(), fmu.deliverable().model->guid, fmu.callbacks(), loggingOn, name);
}

// The value and its reference are copied into locals because the FMI call takes arrays by pointer;
// here both arrays have length one. The status is handed back unchecked, so the caller has to
// assert on it.
fmi2Status SetInteger(const LoadedFmu& fmu, fmi2Component c, int index, int value) {
    const fmi2ValueReference vr = Ref(index);
    const fmi2Integer integer = value;
    return fmu.api().fmi2SetInteger(c, &vr, 1, &integer);
}

// Reports one accepted step at the current time and drops both output flags, so it suits only
// tests that care about the status. The time must have been set with fmi2SetTime beforehand.
fmi2Status CompleteStep(const LoadedFmu& fmu, fmi2Component c) {
    fmi2Boolean enterEventMode = fmi2True;
    fmi2Boolean terminateSimulation = fmi2True;
    return fmu.api().fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminateSimulation);
}

// Sets the time, enters event mode and runs one discrete update there.
fmi2Status DiscreteUpdateAt(const LoadedFmu& fmu, fmi2Component c, double time, fmi2EventInfo& info) {
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns a status. After a successful update the instance is still in event
    // mode; a caller that wants continuous time must call fmi2EnterContinuousTimeMode, as the
    // Indicators test does.
    EXPECT_EQ(fmu.api().fmi2SetTime(c, time), fmi2OK);
    EXPECT_EQ(fmu.api().fmi2EnterEventMode(c), fmi2OK);
    return fmu.api().fmi2NewDiscreteStates(c, &info);
}

// A fresh initialization fails exactly when a model failure is pending.
bool FailurePending(LoadedFmu& fmu) {
    // The probe is a second instance of the same library with default values, which initializes
    // without error unless something outside it is left over from an earlier failure. It shows
    // whether a failure has leaked out of the instance that caused it.
    ModelExchangeDriver probe = MakeDriver(fmu, "probe");
    return probe.initialize(SetupFor(fmu)) != fmi2OK;
}

// ---------------------------------------------------------------------------
// Whole runs

struct J1RunCase {
    const char* name;
    // Must not be zero: the expected slopes divide by it.
    double J;
    // Torque added to tau once time has passed 1.
    double stepHeight;
    double tau;
};

class J1Run : public testing::TestWithParam<J1RunCase> {};

// Compares a whole run with the closed-form motion under a torque that jumps at t = 1. The angular
// velocity w is piecewise linear and the angle phi piecewise quadratic, so each recorded row can
// be checked against a formula, with tolerances that allow for the Euler step and the late switch.
TEST_P(J1Run, SlopesFollowTheTorqueStep) {
    const J1RunCase& run = GetParam();
    LoadedFmu fmu(kJ1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    struct Row {
        double t, w, phi;
    };
    std::vector<Row> rows;
    // The callback receives the values in the order of the references, so v[0] is w and v[1] is
    // phi. It must be registered before the run, and rows is captured by reference and filled
    // while the driver steps.
    driver.watchOutputs({Ref(j1me::w), Ref(j1me::phi)},
                        [&](double t, std::span<const double> v) { rows.push_back({t, v[0], v[1]}); });
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {{Ref(j1me::J), run.J},
                                               {Ref(j1me::stepHeight), run.stepHeight},
                                               {Ref(j1me::tau), run.tau}})),
              fmi2OK)
        << driver.failure();
    constexpr double h = 0.01;
    ASSERT_EQ(driver.run(3.0, h), fmi2OK) << driver.failure();
    EXPECT_EQ(driver.terminate(), fmi2OK);
    // 3.0 / 0.01 gives 300 steps and one row for each; the starting point at t = 0 is not
    // reported.
    ASSERT_EQ(rows.size(), 300u);

    // The step at stepTime = 1 is found within one step of the crossing.
    ASSERT_EQ(driver.eventTimes().size(), 1u);
    // The event is noticed only at the end of the step that crosses t = 1, so its time is strictly
    // later than 1 and at most one step late. The extra 1e-12 absorbs rounding in the summed step
    // times.
    const double eventTime = driver.eventTimes().front();
    EXPECT_GT(eventTime, 1.0);
    EXPECT_LE(eventTime, 1.0 + h + 1e-12);

    // Piecewise-constant slopes are integrated exactly by Euler except for the
    // late switch, which shifts w by at most one step of the slope change.
    const double before = run.tau / run.J;
    // For the second case, before = 0.5 / 2 = 0.25 and after = (0.5 + 3) / 2 = 1.75.
    const double after = (run.tau + run.stepHeight) / run.J;
    for (const Row& row : rows) {
        const double s = row.t - 1.0;
        const double w = s <= 0.0 ? before * row.t : before + after * s;
        // The two branches meet at s = 0, where w equals before and phi equals before / 2. For the
        // second case at t = 3, s is 2 and phi is 0.125 + 0.5 + 3.5 = 4.125.
        const double phi = s <= 0.0 ? before * row.t * row.t / 2 : before / 2 + before * s + after * s * s / 2;
        // Rows are split at the event that was found, not at t = 1, because the old slope still
        // holds until the event has been handled.
        if (row.t < eventTime) {
            // Without torque w must stay exactly zero, so no tolerance is allowed. The default tau
            // of -0.0 takes this branch too, since -0.0 == 0.0.
            if (before == 0.0) {
                EXPECT_EQ(row.w, 0.0) << "t = " << row.t;
            }
            EXPECT_NEAR(row.w, w, 1e-12) << "t = " << row.t;
        } else {
            // The old slope may act for up to one step too long, which costs at most (after -
            // before) * h: 1.5 * 0.01 = 0.015 in the second case.
            EXPECT_NEAR(row.w, w, std::fabs(after - before) * h + 1e-12) << "t = " << row.t;
        }
        // The error of phi builds up with time, so its bound is scaled by t. In the second case it
        // is 0.01 * (0.25 + 1.75 + 1.5) = 0.035 for each unit of time.
        EXPECT_NEAR(row.phi, phi, h * (std::fabs(before) + std::fabs(after) + std::fabs(after - before)) * row.t)
            << "t = " << row.t;
    }
}

INSTANTIATE_TEST_SUITE_P(ModelExchange, J1Run,
                         testing::Values(J1RunCase{"Defaults", 1.0, 1.0, -0.0},
                                         J1RunCase{"HeavierInertiaWithInputTorque", 2.0, 3.0, 0.5}),
                         RowName());

// Feeds the velocity input with the ramp v = t, so the position has a known Euler sum and the
// force can be recomputed from the other outputs of the same row.
TEST(ModelExchangeRun, SD1PositionIntegratesARampAndForceFollowsItsFormula) {
    LoadedFmu fmu(kSD1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    // The driver evaluates this function at its own times. The exact comparison of velocity with
    // row.t below holds only if the input for a time is set before the outputs of that time are
    // read.
    driver.setInput([](double t) { return std::vector<host::RealValue>{{Ref(sd1me::velocityInput), t}}; });
    struct Row {
        double t, position, velocity, force;
    };
    std::vector<Row> rows;
    driver.watchOutputs({Ref(sd1me::position), Ref(sd1me::velocity), Ref(sd1me::force)},
                        [&](double t, std::span<const double> v) { rows.push_back({t, v[0], v[1], v[2]}); });
    constexpr double damping = 2.0, stiffness = 3.0, restLength = 0.5, positionOffset = 0.25;
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {{Ref(sd1me::damping), damping},
                                               {Ref(sd1me::stiffness), stiffness},
                                               {Ref(sd1me::restLength), restLength},
                                               {Ref(sd1me::positionOffset), positionOffset}})),
              fmi2OK)
        << driver.failure();
    constexpr double h = 0.01;
    ASSERT_EQ(driver.run(1.0, h), fmi2OK) << driver.failure();
    ASSERT_EQ(rows.size(), 100u);
    for (const Row& row : rows) {
        EXPECT_EQ(row.velocity, row.t);
        // Euler on a ramp sums the left end points: exactly t (t - h) / 2, t^2 / 2 within h t / 2.
        EXPECT_NEAR(row.position, row.t * (row.t - h) / 2, 1e-12) << "t = " << row.t;
        // Exact equality works because the expression performs the operations in the order the
        // model's result agrees with; regrouping the terms could change the last bit. At t = 1 the
        // position is 0.495 and the force is -(2 + 3 * 0.245) = -2.735.
        EXPECT_EQ(row.force, -((damping * row.velocity) + stiffness * ((row.position + positionOffset) - restLength)))
            << "t = " << row.t;
    }
}

// Acceleration is estimated from the velocities of completed steps, while velocity follows the
// input directly. The test separates the two: a new input value without a completed step must
// change the one and leave the other alone.
TEST(ModelExchangeRun, SD1GetterAfterSetterReadsTheLatestRateEstimate) {
    LoadedFmu fmu(kSD1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    // A quadratic input makes every completed step estimate a different rate.
    driver.setInput([](double t) { return std::vector<host::RealValue>{{Ref(sd1me::velocityInput), t * t}}; });
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    ASSERT_EQ(driver.run(0.5, 0.1), fmi2OK) << driver.failure();
    // The run is not terminated, so the instance is still live and its values can be read and set
    // directly.
    const fmi2Component c = driver.component();
    const double latest = RealValue(fmu, c, sd1me::acceleration);
    EXPECT_NEAR(latest, 2 * 0.5, 1e-9);  // the three-point estimate is exact on a quadratic

    // The setter clears the evaluation; the getter restores the saved
    // algebraic values before evaluating, and must find this step's estimate.
    ASSERT_EQ(SetRealValue(fmu, c, sd1me::velocityInput, 7.0), fmi2OK);
    // Compared for exact equality: an estimate saved one step earlier would belong to a smaller t
    // and, with the input t * t, differ clearly from the value near 1.0.
    EXPECT_EQ(RealValue(fmu, c, sd1me::acceleration), latest);
    EXPECT_EQ(RealValue(fmu, c, sd1me::velocity), 7.0);
}

// ---------------------------------------------------------------------------
// Continuous-time functions

TEST(DerivativesInInitializationMode, CompleteAPendingInitializationFirst) {
    // The test uses the raw FMI calls instead of the driver, because it has to stop inside
    // initialization mode, a point that driver.initialize passes through.
    LoadedFmu fmu(kJ1);
    const fmi2Component c = fmu.Instantiate(fmi2ModelExchange);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    // Only tau is set by the host. J is left alone, so the later reading of 1.0 proves that the
    // defaults were applied and that they did not overwrite the 0.5 given here.
    ASSERT_EQ(SetRealValue(fmu, c, j1me::tau, 0.5), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    // Evaluated without its defaults the instance would divide by J = 0.
    double derivatives[2] = {kNaN, kNaN};
    ASSERT_EQ(fmu.api().fmi2GetDerivatives(c, derivatives, 2), fmi2OK);
    // The first derivative is tau / J = 0.5 / 1.0. The second is the angular velocity, still zero
    // at the start.
    EXPECT_EQ(derivatives[0], 0.5);
    EXPECT_EQ(derivatives[1], 0.0);
    EXPECT_EQ(RealValue(fmu, c, j1me::J), 1.0);
}

TEST(DerivativesInInitializationMode, FailureEndsTheInitialization) {
    LoadedFmu fmu(kJ1);
    const fmi2Component c = fmu.Instantiate(fmi2ModelExchange);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    // Here the zero is a value given explicitly by the host, so applying defaults does not replace
    // it and the division by J fails.
    ASSERT_EQ(SetRealValue(fmu, c, j1me::J, 0.0), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    double derivatives[2] = {};
    // During initialization an evaluation failure is a final fmi2Error. Once initialization is
    // complete, the same failure gives fmi2Discard instead, as the EvaluationFailure cases show.
    EXPECT_EQ(fmu.api().fmi2GetDerivatives(c, derivatives, 2), fmi2Error);
    EXPECT_THAT(fmu.logger().records(),
                Contains(LogEntry(fmi2Error, "error",
                                  std::string("[fmi2GetDerivatives]: ") + kDerivativeFailureAtZero)));
    // Terminated: the fixed-parameter rule no longer applies.
    EXPECT_EQ(SetRealValue(fmu, c, j1me::J, 2.0), fmi2OK);
}

struct ArgumentCase {
    const char* name;
    // Points at kJ1 or kSD1, which live as long as the program.
    const Deliverable* deliverable;
    // A plain function pointer, so the table's lambdas must not capture anything; each one
    // supplies its own arrays.
    fmi2Status (*call)(const host::Fmi2Api& api, fmi2Component c);
    fmi2Status expected;
    const char* message;  // the error logged, or nullptr for none
};

class ArgumentChecks : public testing::TestWithParam<ArgumentCase> {};

// Makes one call with a bad argument on an initialized instance and checks both the status and the
// exact log text. A row without a message instead requires that the call logs nothing.
TEST_P(ArgumentChecks, RefuseWrongCountsAndNullArrays) {
    const ArgumentCase& check = GetParam();
    LoadedFmu fmu(*check.deliverable);
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    // Clears whatever initialization logged, so the counts below concern the tested call alone.
    fmu.logger().clear();
    EXPECT_EQ(check.call(fmu.api(), driver.component()), check.expected);
    const auto records = fmu.logger().records();
    if (check.message == nullptr) {
        EXPECT_TRUE(records.empty());
    } else {
        // Exactly one record: a refused call must stop at its first complaint and not go on to
        // report a second one.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_THAT(records.front(), LogEntry(fmi2Error, "error", check.message));
    }
}

// J1 has two states and one event indicator, SD1 one state and no indicator, which gives the
// expected counts in the messages. Each row breaks one argument rule, apart from the row that
// checks their order and the row that is accepted.
const ArgumentCase kArgumentCases[] = {
    {"J1GetContinuousStatesCount", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double x[2] = {};
         return api.fmi2GetContinuousStates(c, x, 1);
     },
     fmi2Error, "[fmi2GetContinuousStates]: Invalid argument nx = 1. Expected 2."},
    {"SD1GetContinuousStatesCount", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // The array really holds the two values that the wrong count claims, so a missing count
         // check would show up as a wrong status and not as a write past the array.
         double x[2] = {};
         return api.fmi2GetContinuousStates(c, x, 2);
     },
     fmi2Error, "[fmi2GetContinuousStates]: Invalid argument nx = 2. Expected 1."},
    {"J1SetContinuousStatesCount", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         const double x[3] = {};
         return api.fmi2SetContinuousStates(c, x, 3);
     },
     fmi2Error, "[fmi2SetContinuousStates]: Invalid argument nx = 3. Expected 2."},
    {"J1NominalsCount", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double x[2] = {};
         return api.fmi2GetNominalsOfContinuousStates(c, x, 0);
     },
     fmi2Error, "[fmi2GetNominalsOfContinuousStates]: Invalid argument nx = 0. Expected 2."},
    {"J1CountCheckedBeforeNull", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetDerivatives(c, nullptr, 1); }, fmi2Error,
     "[fmi2GetDerivatives]: Invalid argument nx = 1. Expected 2."},
    // Counts whose low 32 bits equal the model's count must not pass as that count.
    {"J1SetStatesCountBeyondInt", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // Only two values stand behind a claimed count of 4294967298, so the count must be
         // refused before the array is read.
         const double x[2] = {};
         // 2^32 + 2 becomes 2 when cut to 32 bits, which is exactly J1's state count. The message
         // shows the count limited to 2147483647, the largest int. The shift requires a
         // std::size_t wider than 32 bits.
         return api.fmi2SetContinuousStates(c, x, (std::size_t{1} << 32) + 2);
     },
     fmi2Error, "[fmi2SetContinuousStates]: Invalid argument nx = 2147483647. Expected 2."},
    {"J1GetStatesCountBeyondInt", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double x[2] = {};
         return api.fmi2GetContinuousStates(c, x, (std::size_t{1} << 32) + 2);
     },
     fmi2Error, "[fmi2GetContinuousStates]: Invalid argument nx = 2147483647. Expected 2."},
    {"SD1DerivativesCountBeyondInt", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double x[1] = {};
         // The same trap for a model with one state: 2^32 + 1 becomes 1 when cut to 32 bits.
         return api.fmi2GetDerivatives(c, x, (std::size_t{1} << 32) + 1);
     },
     fmi2Error, "[fmi2GetDerivatives]: Invalid argument nx = 2147483647. Expected 1."},
    {"J1IndicatorCountBeyondInt", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double z[1] = {};
         return api.fmi2GetEventIndicators(c, z, (std::size_t{1} << 32) + 1);
     },
     fmi2Error, "[fmi2GetEventIndicators]: Invalid argument ni = 2147483647. Expected 1."},
    {"J1IndicatorCount", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double z[1] = {};
         return api.fmi2GetEventIndicators(c, z, 0);
     },
     fmi2Error, "[fmi2GetEventIndicators]: Invalid argument ni = 0. Expected 1."},
    {"SD1IndicatorCount", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double z[1] = {};
         // A model without indicators expects a count of zero, so even a single one is refused.
         return api.fmi2GetEventIndicators(c, z, 1);
     },
     fmi2Error, "[fmi2GetEventIndicators]: Invalid argument ni = 1. Expected 0."},
    {"SD1NoIndicatorsAcceptNull", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetEventIndicators(c, nullptr, 0); }, fmi2OK,
     nullptr},
    {"J1IndicatorsNull", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetEventIndicators(c, nullptr, 1); }, fmi2Error,
     "[fmi2GetEventIndicators]: Invalid argument eventIndicators[] = NULL."},
    {"J1SetStatesNull", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2SetContinuousStates(c, nullptr, 2); },
     fmi2Error, "[fmi2SetContinuousStates]: Invalid argument x[] = NULL."},
    {"J1GetStatesNull", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetContinuousStates(c, nullptr, 2); },
     fmi2Error, "[fmi2GetContinuousStates]: Invalid argument states[] = NULL."},
    {"SD1DerivativesNull", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetDerivatives(c, nullptr, 1); }, fmi2Error,
     "[fmi2GetDerivatives]: Invalid argument derivatives[] = NULL."},
    {"SD1NominalsNull", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetNominalsOfContinuousStates(c, nullptr, 1); },
     fmi2Error, "[fmi2GetNominalsOfContinuousStates]: Invalid argument x_nominal[] = NULL."},
    {"J1CompletedStepEnterEventModeNull", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // 7 is neither fmi2True nor fmi2False, so any write to the flag would be seen.
         fmi2Boolean terminateSimulation = 7;
         const fmi2Status status = api.fmi2CompletedIntegratorStep(c, fmi2True, nullptr, &terminateSimulation);
         // Both pointers have to be checked before either flag is written; otherwise the valid one
         // would have changed although the call was refused.
         EXPECT_EQ(terminateSimulation, 7);
         return status;
     },
     fmi2Error, "[fmi2CompletedIntegratorStep]: Invalid argument enterEventMode = NULL."},
    {"SD1CompletedStepTerminateSimulationNull", &kSD1,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // The mirror case: the first output is valid and the second is null, so writing the first
         // before checking the second would be caught.
         fmi2Boolean enterEventMode = 7;
         const fmi2Status status = api.fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, nullptr);
         EXPECT_EQ(enterEventMode, 7);
         return status;
     },
     fmi2Error, "[fmi2CompletedIntegratorStep]: Invalid argument terminateSimulation = NULL."},
    {"J1EventInfoNull", &kJ1,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2NewDiscreteStates(c, nullptr); }, fmi2Error,
     "[fmi2NewDiscreteStates]: Invalid argument eventInfo = NULL."},
};

INSTANTIATE_TEST_SUITE_P(ModelExchange, ArgumentChecks, testing::ValuesIn(kArgumentCases),
                         RowName());

class Nominals : public testing::TestWithParam<Deliverable> {};

// Takes the expected size from the model's constants, which lets the same body run for both
// models.
TEST_P(Nominals, AreOneAndLogTheLastIndex) {
    LoadedFmu fmu(GetParam());
    // Logging is switched on because the test looks for an ordinary fmi2OK record of category
    // "log", not for an error.
    ModelExchangeDriver driver = MakeDriver(fmu, "instance", true);
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    const int nx = fmu.constants().numStates;
    // Filled with zeros so that an entry the call skips fails the comparison with 1.0.
    std::vector<double> nominals(static_cast<std::size_t>(nx), 0.0);
    ASSERT_EQ(driver.instance().getNominalsOfContinuousStates(nominals), fmi2OK);
    EXPECT_THAT(nominals, testing::Each(1.0));
    // The text names the last index, not the count: "[0..1]" for J1 with two states and "[0..0]"
    // for SD1 with one.
    EXPECT_THAT(fmu.logger().records(),
                Contains(LogEntry(fmi2OK, "log",
                                  "fmi2GetNominalsOfContinuousStates: x_nominal[0.." + std::to_string(nx - 1) +
                                      "] = 1.0")));
}

INSTANTIATE_TEST_SUITE_P(ModelExchange, Nominals, testing::Values(kJ1, kSD1), DeliverableName());

struct EvaluationCase {
    const char* name;
    // Its own status is not checked; only the effect on the following fmi2GetDerivatives counts.
    void (*change)(const host::Fmi2Api& api, fmi2Component c);
    // True if the change must discard the stored derivatives.
    bool evaluates;
};

class EvaluationKept : public testing::TestWithParam<EvaluationCase> {};

// A pending model failure makes every evaluation of its instance fail, which shows whether
// fmi2GetDerivatives evaluated or returned the stored derivatives.
TEST_P(EvaluationKept, OnlyARealChangeOfTimeOrStatesReevaluates) {
    LoadedFmu fmu(kJ1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    // Raised only after initialization, which evaluates the model and would itself fail. The
    // derivatives stored by that initialization are the ones a kept evaluation returns.
    PendFailure(fmu, driver.component(), 1, "pending failure\n");
    GetParam().change(fmu.api(), driver.component());
    // NaN in both places ensures that a call returning fmi2OK without filling the array cannot
    // pass.
    double derivatives[2] = {kNaN, kNaN};
    const fmi2Status status = fmu.api().fmi2GetDerivatives(driver.component(), derivatives, 2);
    if (GetParam().evaluates) {
        EXPECT_EQ(status, fmi2Discard);
    } else {
        ASSERT_EQ(status, fmi2OK);
        // The defaults have no torque and no motion at t = 0, so both stored derivatives are zero.
        // EXPECT_EQ accepts a zero of either sign.
        EXPECT_EQ(derivatives[0], 0.0);
        EXPECT_EQ(derivatives[1], 0.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ModelExchange, EvaluationKept,
    testing::Values(
        EvaluationCase{"SameTime", [](const host::Fmi2Api& api, fmi2Component c) { api.fmi2SetTime(c, 0.0); }, false},
        EvaluationCase{"NegativeZeroTime",
                       [](const host::Fmi2Api& api, fmi2Component c) { api.fmi2SetTime(c, -0.0); }, false},
        EvaluationCase{"SameStates",
                       [](const host::Fmi2Api& api, fmi2Component c) {
                           const double x[2] = {0.0, 0.0};
                           api.fmi2SetContinuousStates(c, x, 2);
                       },
                       false},
        EvaluationCase{"NewTime", [](const host::Fmi2Api& api, fmi2Component c) { api.fmi2SetTime(c, 0.5); }, true},
        EvaluationCase{"NewState",
                       [](const host::Fmi2Api& api, fmi2Component c) {
                           const double x[2] = {0.0, 0.25};
                           api.fmi2SetContinuousStates(c, x, 2);
                       },
                       true},
        EvaluationCase{"NaNState",
                       [](const host::Fmi2Api& api, fmi2Component c) {
                           const double x[2] = {kNaN, 0.0};
                           api.fmi2SetContinuousStates(c, x, 2);
                       },
                       true}),
    RowName());

struct IndicatorCase {
    const char* name;
    double time;
    // Decides which side of the switch the instance believes it is on, independently of the time.
    bool processEvent;  // run the discrete update at that time first
    double expected;
    double slot;  // the indicator slot of the DataVector, which the getter leaves alone
};

class Indicators : public testing::TestWithParam<IndicatorCase> {};

// The raw indicator is 1 - t. The getter adds 2e-10 while the step has not been processed and
// subtracts it afterwards, so the zero crossing lies slightly beyond the switch in the direction
// of travel and an indicator close to zero cannot flip back at once.
TEST_P(Indicators, AreShiftedTowardsTheSideOfTheSwitch) {
    const IndicatorCase& point = GetParam();
    LoadedFmu fmu(kJ1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    ASSERT_EQ(fmu.api().fmi2SetTime(c, point.time), fmi2OK);
    if (point.processEvent) {
        fmi2EventInfo info{};
        ASSERT_EQ(DiscreteUpdateAt(fmu, c, point.time, info), fmi2OK);
        // The update leaves the instance in event mode; the indicators are read as an integrator
        // would read them, in continuous-time mode.
        ASSERT_EQ(fmu.api().fmi2EnterContinuousTimeMode(c), fmi2OK);
    }
    double z = kNaN;
    ASSERT_EQ(fmu.api().fmi2GetEventIndicators(c, &z, 1), fmi2OK);
    EXPECT_EQ(z, point.expected);
    // The getter computes its result separately from the stored slot. Past the step but before the
    // event, z is already near -0.5 while the slot still holds the 1.0 from initialization; the
    // discrete update brings it to -0.5.
    EXPECT_EQ(RealValue(fmu, c, j1me::indicator), point.slot);
}

// At t = 1.5 the raw value is 1 - 1.5 = -0.5 in both rows. Only the sign of the shift differs,
// which shows that it depends on the processed event and not on the time.
INSTANTIATE_TEST_SUITE_P(ModelExchange, Indicators,
                         testing::Values(IndicatorCase{"DefaultsAtStart", 0.0, false, 1.0 + 2e-10, 1.0},
                                         IndicatorCase{"PastTheStepBeforeItsEvent", 1.5, false, -0.5 + 2e-10, 1.0},
                                         IndicatorCase{"PastTheStepAfterItsEvent", 1.5, true, -0.5 - 2e-10, -0.5}),
                         RowName());

// ---------------------------------------------------------------------------
// Event-mode functions

struct DiscreteUpdateCase {
    const char* name;
    double time;
    // Expected valuesOfContinuousStatesChanged; true only where the step takes place.
    bool valuesChanged;
    // 1.0 before the torque step has been processed, 0.0 after it.
    double beforeStep;
    double tauStep;
};

class DiscreteUpdate : public testing::TestWithParam<DiscreteUpdateCase> {};

// Runs one update shortly after the switch, within its tolerance band and far before it. All
// results, including the torque, must agree on whether the step has happened.
TEST_P(DiscreteUpdate, ReportsTheStepOnlyPastTheHysteresisBand) {
    const DiscreteUpdateCase& point = GetParam();
    LoadedFmu fmu(kJ1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    // Each flag starts as fmi2True and the time as 42, the opposite of what most checks below
    // expect, so a field that the update fails to write is noticed.
    fmi2EventInfo info{fmi2True, fmi2True, fmi2True, fmi2True, fmi2True, 42.0};
    ASSERT_EQ(DiscreteUpdateAt(fmu, c, point.time, info), fmi2OK);
    EXPECT_EQ(info.newDiscreteStatesNeeded, fmi2False);
    EXPECT_EQ(info.terminateSimulation, fmi2False);
    EXPECT_EQ(info.nominalsOfContinuousStatesChanged, fmi2False);
    EXPECT_EQ(info.valuesOfContinuousStatesChanged, point.valuesChanged ? fmi2True : fmi2False);
    EXPECT_EQ(info.nextEventTimeDefined, fmi2False);
    EXPECT_EQ(info.nextEventTime, 0.0);
    // The comparison above accepts both zeros, so the sign bit is needed to tell that the value is
    // -0.0.
    EXPECT_TRUE(std::signbit(info.nextEventTime));
    EXPECT_EQ(RealValue(fmu, c, j1me::beforeStep), point.beforeStep);
    EXPECT_EQ(RealValue(fmu, c, j1me::tauStep), point.tauStep);
    // With the defaults J = 1 and no input torque, alpha equals the step torque itself.
    EXPECT_EQ(RealValue(fmu, c, j1me::alpha), point.tauStep);
}

// With the shift of 2e-10 seen in the indicators, 1 + 3e-10 gives 1 - t + 2e-10 = -1e-10, which is
// past the switch. 1 + 5e-11 gives +1.5e-10, which is still in front of it, so nothing may change
// although t is greater than 1.
INSTANTIATE_TEST_SUITE_P(ModelExchange, DiscreteUpdate,
                         testing::Values(DiscreteUpdateCase{"JustPastTheStep", 1.0 + 3e-10, true, 0.0, 1.0},
                                         DiscreteUpdateCase{"InsideTheHysteresisBand", 1.0 + 5e-11, false, 1.0, 0.0},
                                         DiscreteUpdateCase{"QuietPoint", 0.5, false, 1.0, 0.0}),
                         RowName());

struct ChangeCase {
    const char* name;
    // Value of alpha at the start of the discrete update.
    double before;
    // Value that the update computes for alpha; it is set through tau.
    double after;
    bool changed;
};

class ChangeTest : public testing::TestWithParam<ChangeCase> {};

// The event iteration re-evaluates alpha only after an event action. The step
// relation is reconfigured as a rising edge so that one action fires while
// beforeStep moves by two ulps around 0.5 (far below the relative tolerance);
// alpha then goes from the value set beforehand to tau, and the change test
// sees nothing else.
TEST_P(ChangeTest, IsRelativeWithAnAbsoluteFloor) {
    const ChangeCase& change = GetParam();
    LoadedFmu fmu(kJ1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    // A step height of zero keeps the step torque at zero whatever beforeStep holds, so alpha
    // depends on tau alone.
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {{Ref(j1me::stepHeight), 0.0}})), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    // The event action replaces beforeStep by 1 - beforeStep. Starting one ulp above 0.5 lands
    // just below 0.5, which crosses the switching level but moves the value by only about 2.2e-16.
    const double switchValue = std::nextafter(0.5, 1.0);
    ASSERT_EQ(SetRealValue(fmu, c, j1me::beforeStep, switchValue), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu, c, j1me::tau, change.after), fmi2OK);
    double derivatives[2] = {};
    // Confirms first that the model turns tau into exactly change.after, as J is 1. Only then is
    // alpha overwritten with the old value, because an evaluation after that would replace it too
    // early.
    ASSERT_EQ(fmu.api().fmi2GetDerivatives(c, derivatives, 2), fmi2OK);
    ASSERT_EQ(derivatives[0], change.after);
    ASSERT_EQ(SetRealValue(fmu, c, j1me::alpha, change.before), fmi2OK);
    ASSERT_EQ(SetInteger(fmu, c, 3, 0), fmi2OK);  // no linked variable
    ASSERT_EQ(SetInteger(fmu, c, 2, 1), fmi2OK);  // rising edge
    ASSERT_EQ(SetInteger(fmu, c, 0, 0), fmi2OK);  // currently false

    fmi2EventInfo info{};
    ASSERT_EQ(DiscreteUpdateAt(fmu, c, 0.0, info), fmi2OK);
    // Proves that the event action ran. Without this check the two rows that expect no change
    // would also pass if no event had fired at all.
    EXPECT_EQ(RealValue(fmu, c, j1me::beforeStep), 1.0 - switchValue);
    EXPECT_EQ(info.valuesOfContinuousStatesChanged, change.changed ? fmi2True : fmi2False);
}

// The first two rows both double the value, yet only the one with a difference of 1e-20 counts, so
// the absolute floor lies between 1e-30 and 1e-20. The last two rows place the relative tolerance
// between 1e-13 and 1e-11.
INSTANTIATE_TEST_SUITE_P(ModelExchange, ChangeTest,
                         testing::Values(ChangeCase{"DoublingNearZero", 1e-20, 2e-20, true},
                                         ChangeCase{"DoublingBelowTheFloor", 1e-30, 2e-30, false},
                                         ChangeCase{"BelowTheRelativeTolerance", 1.0, 1.0 + 1e-13, false},
                                         ChangeCase{"AboveTheRelativeTolerance", 1.0, 1.0 + 1e-11, true}),
                         RowName());

// Follows one failure through each place where a host can learn of it: the returned status, the
// terminate flag, the log, the result file and the video packet.
TEST(ModelFailure, UndefinedVariableEndsTheRunInTheDiscreteUpdate) {
    LoadedFmu fmu(kJ1);
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "run.bin";
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {}, file)), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    // The setter accepts NaN; the undefined value is noticed only when the discrete update begins.
    ASSERT_EQ(SetRealValue(fmu, c, j1me::tau, kNaN), fmi2OK);

    fmi2EventInfo info{};
    EXPECT_EQ(DiscreteUpdateAt(fmu, c, 0.5, info), fmi2Error);
    EXPECT_EQ(info.terminateSimulation, fmi2True);
    const std::string message = "undefined value encountered on entry into RunEvents at t=0.500000";
    EXPECT_THAT(fmu.logger().records(), Contains(LogEntry(fmi2Error, "error", "[fmi2NewDiscreteStates]: " + message)));
    // Read while the instance still exists and without a call to terminate, so the failure itself
    // must have put the message into the file.
    const auto contents = host::ReadResultFile(file);
    ASSERT_TRUE(contents.message.has_value());
    EXPECT_EQ(contents.message->text, message);
    const auto packet = driver.instance().fetchVideoPacket();
    ASSERT_TRUE(packet.has_value());
    // The first value of a packet is normally a time; here the marker tells the reader that a
    // message follows instead of a sample.
    EXPECT_EQ(packet->front(), host::kResultMessageMarker);
    // Terminated: the fixed-parameter rule no longer applies.
    EXPECT_EQ(SetRealValue(fmu, c, j1me::J, 2.0), fmi2OK);
}

// The relation's link word is writable through fmi2SetInteger; a link past the
// DataVector is refused as a bad relation instead of being followed.
TEST(ModelFailure, RelationLinkOutsideTheDataVectorIsABadEvent) {
    LoadedFmu fmu(kJ1);
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu)), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    // The index 1 << 30 lies far past the model's data, so following it would read memory outside
    // the DataVector.
    ASSERT_EQ(SetInteger(fmu, c, kLinkWord, 1 << 30), fmi2OK);

    double z = 0.0;
    // The getter tolerates the bad relation and returns the plain 1 - t = 1.0, without the usual
    // 2e-10. Only the discrete update turns it into an error.
    EXPECT_EQ(fmu.api().fmi2GetEventIndicators(c, &z, 1), fmi2OK);
    EXPECT_EQ(z, 1.0) << "a bad relation shifts nothing";
    fmi2EventInfo info{};
    EXPECT_EQ(DiscreteUpdateAt(fmu, c, 0.5, info), fmi2Error);
    EXPECT_EQ(info.terminateSimulation, fmi2True);
    EXPECT_THAT(fmu.logger().records(),
                Contains(LogEntry(fmi2Error, "error", "[fmi2NewDiscreteStates]: internal error: bad event at t=0.500000")));
}

// The failure stays with its instance: another instance's update at a quiet
// point succeeds, while the failing instance's next update fails again with
// its first message, the status being left raised by the failure exit.
TEST(ModelFailure, AFailedDiscreteUpdateStaysWithItsInstance) {
    LoadedFmu fmu(kJ1);
    // This instance is initialized first and left idle, so it exists throughout the other one's
    // failure. Both write to the same logger.
    ModelExchangeDriver other = MakeDriver(fmu, "other");
    ASSERT_EQ(other.initialize(SetupFor(fmu)), fmi2OK) << other.failure();
    ModelExchangeDriver failing = MakeDriver(fmu, "failing");
    ASSERT_EQ(failing.initialize(SetupFor(fmu)), fmi2OK) << failing.failure();
    ASSERT_EQ(SetRealValue(fmu, failing.component(), j1me::w, kNaN), fmi2OK);
    fmi2EventInfo info{};
    ASSERT_EQ(DiscreteUpdateAt(fmu, failing.component(), 0.25, info), fmi2Error);
    fmu.logger().clear();

    // Reset so that the terminate flag of the failed update cannot be mistaken for a result of
    // this one.
    info = fmi2EventInfo{};
    EXPECT_EQ(DiscreteUpdateAt(fmu, other.component(), 0.5, info), fmi2OK);
    EXPECT_EQ(info.terminateSimulation, fmi2False);
    EXPECT_TRUE(fmu.logger().records().empty());
    EXPECT_FALSE(FailurePending(fmu));

    // Takes away the cause: w is defined again. The next update can therefore fail only because of
    // the status kept from the first failure.
    ASSERT_EQ(SetRealValue(fmu, failing.component(), j1me::w, 0.0), fmi2OK);
    info = fmi2EventInfo{};
    EXPECT_EQ(DiscreteUpdateAt(fmu, failing.component(), 0.5, info), fmi2Error);
    const auto records = fmu.logger().records();
    ASSERT_EQ(records.size(), 1u);
    // The update ran at t = 0.5 but the text still says 0.250000, so it is the stored first
    // message and not a newly detected error.
    EXPECT_EQ(records.front().instanceName, "failing");
    EXPECT_EQ(records.front().text,
              "[fmi2NewDiscreteStates]: undefined value encountered on entry into RunEvents at t=0.250000");
}

struct EvaluationFailureCase {
    const char* name;
    // Name expected in brackets at the start of the log message.
    const char* function;
    // Brings the initialized instance to the failing call and makes it.
    fmi2Status (*fail)(LoadedFmu& fmu, fmi2Component c);
    bool stillRunning;  // the instance was Running and must stay so
};

class EvaluationFailure : public testing::TestWithParam<EvaluationFailureCase> {};

// Each case provokes the same evaluation failure in a different call. The failure must be logged,
// written to the result file and then cleared, so that a fresh instance can still initialize.
TEST_P(EvaluationFailure, DiscardsWithTheMessageAndClosesTheResultFile) {
    const EvaluationFailureCase& failure = GetParam();
    LoadedFmu fmu(kJ1);
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "run.bin";
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {}, file)), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    fmu.logger().clear();

    // fmi2Discard tells the host that this evaluation could not be done, whereas a failed discrete
    // update returns fmi2Error and ends the run.
    EXPECT_EQ(failure.fail(fmu, c), fmi2Discard);
    EXPECT_THAT(fmu.logger().records(),
                Contains(LogEntry(fmi2Discard, "error",
                                  std::string("[") + failure.function + "]: " + kDerivativeFailureAtZero)));
    const auto contents = host::ReadResultFile(file);
    ASSERT_TRUE(contents.message.has_value());
    EXPECT_EQ(contents.message->text, kDerivativeFailureAtZero);
    ASSERT_EQ(contents.runs.size(), 1u);
    EXPECT_EQ(contents.runs.front().samples.size(), 1u);  // the initial sample only
    // The failure exit has cleared the status.
    EXPECT_FALSE(FailurePending(fmu));
    // The fixed-parameter rule holds only while the instance is running.
    if (failure.stillRunning) {
        // A refused change of the fixed parameter J is the visible sign that the instance is still
        // running.
        EXPECT_EQ(SetRealValue(fmu, c, j1me::J, 2.0), fmi2Error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ModelExchange, EvaluationFailure,
    testing::Values(
        // J is fixed once the instance runs; a state the host restores can still carry J = 0.
        EvaluationFailureCase{"ZeroInertiaInGetDerivatives", "fmi2GetDerivatives",
                              [](LoadedFmu& fmu, fmi2Component c) {
                                  Bytes state = SerializedState(fmu, c);
                                  // Overwrites J inside the serialized bytes: the data vector's
                                  // offset plus one double for each variable in front of J. This
                                  // goes around the setter, which refuses J while the instance
                                  // runs.
                                  WriteAt(state, LayoutOf(fmu, state).dataVector + sizeof(double) * j1me::J, 0.0);
                                  // Marks the saved state as not evaluated. Otherwise
                                  // fmi2GetDerivatives could return the stored derivatives and
                                  // never divide by the new J.
                                  WriteAt(state, kSnapshotHeaderSize + offsetof(SnapshotImage, evaluated),
                                          std::int32_t{0});
                                  EXPECT_EQ(RestoreSerialized(fmu, c, state), fmi2OK);
                                  double derivatives[2] = {};
                                  return fmu.api().fmi2GetDerivatives(c, derivatives, 2);
                              },
                              true},
        EvaluationFailureCase{"InfiniteTorqueInGetDerivatives", "fmi2GetDerivatives",
                              [](LoadedFmu& fmu, fmi2Component c) {
                                  // The setter takes an infinite torque without complaint; the
                                  // failure appears when the resulting acceleration is computed.
                                  EXPECT_EQ(SetRealValue(fmu, c, j1me::tau, kInfinity), fmi2OK);
                                  double derivatives[2] = {};
                                  return fmu.api().fmi2GetDerivatives(c, derivatives, 2);
                              },
                              true},
        // J is a fixed parameter, changeable only outside Running: a refused
        // argument moves the instance to Error first.
        EvaluationFailureCase{"ZeroInertiaInCompletedIntegratorStep", "fmi2CompletedIntegratorStep",
                              [](LoadedFmu& fmu, fmi2Component c) {
                                  const fmi2ValueReference none = 0;
                                  fmi2Boolean value = fmi2False;
                                  // Asks for a boolean that the model refuses. The call is made
                                  // only for its side effect of leaving the Running state, after
                                  // which the setter accepts J = 0.
                                  EXPECT_EQ(fmu.api().fmi2GetBoolean(c, &none, 1, &value), fmi2Error);
                                  EXPECT_EQ(SetRealValue(fmu, c, j1me::J, 0.0), fmi2OK);
                                  fmi2Boolean enterEventMode = 7;
                                  fmi2Boolean terminateSimulation = fmi2True;
                                  const fmi2Status status = fmu.api().fmi2CompletedIntegratorStep(
                                      c, fmi2True, &enterEventMode, &terminateSimulation);
                                  // On a failed evaluation terminateSimulation is cleared but
                                  // enterEventMode is left as the host passed it, so a host must
                                  // not read the latter after fmi2Discard.
                                  EXPECT_EQ(enterEventMode, 7);
                                  EXPECT_EQ(terminateSimulation, fmi2False);
                                  return status;
                              },
                              false}),
    RowName());

// ---------------------------------------------------------------------------
// Sampling of completed steps

struct SamplingCase {
    const char* name;
    // Length of the integrator step, in contrast to the minimum sample step, which keeps its
    // default here.
    double step;
    double stop;
    std::vector<std::size_t> sampledSteps;  // 1-based numbers of the steps that are sampled
};

class Sampling : public testing::TestWithParam<SamplingCase> {};

// A step is recorded once the minimum of 0.025 has passed since the last record. With steps of
// 0.01 the first record is at 0.01 and the next is due at 0.035, so step 3 at 0.03 is too early
// and step 4 at 0.04 is taken; from there on it is each third step.
TEST_P(Sampling, ThinsRecordsAndPacketsByTheMinimumSampleStep) {
    const SamplingCase& sampling = GetParam();
    LoadedFmu fmu(kSD1);
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "run.bin";
    ModelExchangeDriver driver = MakeDriver(fmu);
    std::vector<double> stepTimes;
    std::vector<double> packetTimes;
    driver.watchOutputs({}, [&](double t, std::span<const double>) {
        stepTimes.push_back(t);
        // Fetched after each step so that a packet is picked up before the next one arrives. Its
        // first value is the sample time.
        if (auto packet = driver.instance().fetchVideoPacket()) packetTimes.push_back(packet->front());
    });
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {}, file)), fmi2OK) << driver.failure();
    ASSERT_EQ(driver.run(sampling.stop, sampling.step), fmi2OK) << driver.failure();
    // Ends the run before the file is read back.
    ASSERT_EQ(driver.terminate(), fmi2OK);

    std::vector<double> expected;
    // Uses the times the driver actually reached, not n * step, because the lists are compared
    // exactly and summed steps carry rounding errors. The step numbers start at 1, hence n - 1.
    for (std::size_t n : sampling.sampledSteps) expected.push_back(stepTimes.at(n - 1));
    const auto contents = host::ReadResultFile(file);
    ASSERT_EQ(contents.runs.size(), 1u);
    std::vector<double> recordTimes;
    for (const auto& sample : contents.runs.front().samples) recordTimes.push_back(sample.time());
    // Has to be an ASSERT: front and erase below are undefined on an empty vector.
    ASSERT_FALSE(recordTimes.empty());
    EXPECT_EQ(recordTimes.front(), 0.0);  // written when initialization ends
    // The record at t = 0 belongs to no step, so it is removed before the list is compared with
    // the sampled steps.
    recordTimes.erase(recordTimes.begin());
    EXPECT_EQ(recordTimes, expected);
    EXPECT_EQ(packetTimes, expected);
}

// Returns 1 to count, matching the numbering of sampledSteps; a count of zero gives an empty list.
std::vector<std::size_t> EveryStep(std::size_t count) {
    std::vector<std::size_t> steps(count);
    for (std::size_t n = 0; n < count; ++n) steps[n] = n + 1;
    return steps;
}

// Steps of exactly the minimum reach the next sample time only within the
// tolerance factor: k * 0.025 falls below (k - 1) * 0.025 + 0.025 for k = 13.
INSTANTIATE_TEST_SUITE_P(ModelExchange, Sampling,
                         testing::Values(SamplingCase{"ShorterSteps", 0.01, 0.2, {1, 4, 7, 10, 13, 16, 19}},
                                         SamplingCase{"StepsOfExactlyTheMinimum", 0.025, 1.0, EveryStep(40)}),
                         RowName());

TEST(SamplingWarning, ComesOnceWithTheRecordAfterTheFirst100000) {
    LoadedFmu fmu(kSD1);
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "long.bin";
    ModelExchangeDriver driver = MakeDriver(fmu);
    // With no minimum every completed step at a new time writes a record.
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {{Ref(fmu.constants().minSampleStepRef()), 0.0}}, file)), fmi2OK)
        << driver.failure();
    const fmi2Component c = driver.component();
    // Goes a little past step 100001, where the warning is due, so a warning repeated on the
    // following steps would be caught.
    constexpr int kSteps = 100003;
    constexpr double h = 1e-3;
    int notOk = 0;
    for (int k = 1; k <= kSteps; ++k) {
        // Drives the instance directly through the FMI calls. Each k * h is a new, later time,
        // which the one-record-per-step count depends on.
        ASSERT_EQ(fmu.api().fmi2SetTime(c, k * h), fmi2OK);
        // Failures are counted and checked once after the loop, which avoids up to 100003 separate
        // reports. The step that logs the warning must return fmi2OK as well.
        if (CompleteStep(fmu, c) != fmi2OK) ++notOk;
    }
    EXPECT_EQ(notOk, 0);
    ASSERT_EQ(driver.terminate(), fmi2OK);

    std::vector<host::LogRecord> warnings;
    for (const auto& record : fmu.logger().records()) {
        if (record.category == "warning") warnings.push_back(record);
    }
    ASSERT_EQ(warnings.size(), 1u);
    char expected[512];
    // The time is formed by the same product as in the loop, so all 16 digits agree. The minimum
    // sample step appears as 0 because the setup set it to zero.
    std::snprintf(expected, sizeof expected,
                  "[fmi2CompletedIntegratorStep]: At time t=%.16g, 100000 data points were written into file %s; "
                  "consider increasing the minimum sample step, 0, to limit file size.",
                  100001 * h, file.c_str());
    EXPECT_EQ(warnings.front().status, fmi2Warning);
    EXPECT_EQ(warnings.front().text, expected);
    const auto contents = host::ReadResultFile(file);
    ASSERT_EQ(contents.runs.size(), 1u);
    // One record from initialization plus one for each step, 100004 in total: the warning does not
    // stop the recording.
    EXPECT_EQ(contents.runs.front().samples.size(), 1u + kSteps);
}

// The record count travels in a saved state, which a host may keep in a file:
// a count at the int maximum keeps recording instead of overflowing.
TEST(SamplingWarning, RestoredCountAtTheIntMaximumKeepsRecording) {
    LoadedFmu fmu(kSD1);
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "restored.bin";
    ModelExchangeDriver driver = MakeDriver(fmu);
    ASSERT_EQ(driver.initialize(SetupFor(fmu, {}, file)), fmi2OK) << driver.failure();
    const fmi2Component c = driver.component();
    Bytes state = SerializedState(fmu, c);
    // Puts the count at 2147483647 directly in the serialized bytes. One more increment would
    // overflow a signed int, which is undefined behaviour in C++.
    WriteAt(state, kSnapshotHeaderSize + offsetof(SnapshotImage, sampleCount), std::numeric_limits<std::int32_t>::max());
    ASSERT_EQ(RestoreSerialized(fmu, c, state), fmi2OK);
    // The times lie much further apart than the minimum sample step, so both steps are due for a
    // record.
    for (const double t : {1.0, 2.0}) {
        ASSERT_EQ(fmu.api().fmi2SetTime(c, t), fmi2OK);
        EXPECT_EQ(CompleteStep(fmu, c), fmi2OK);
    }
    // The count stays at its maximum instead of wrapping to a negative number.
    EXPECT_EQ(ImageOf(fmu, c).sampleCount, std::numeric_limits<std::int32_t>::max());
    ASSERT_EQ(driver.terminate(), fmi2OK);
    // The initial record and the two steps after the restore: recording goes on although the count
    // no longer grows.
    EXPECT_EQ(host::ReadResultFile(file).runs.front().samples.size(), 3u);
}

}  // namespace
}  // namespace corvane::test
