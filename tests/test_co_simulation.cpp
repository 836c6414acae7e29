// Co-Simulation stepping and the functions around it, driven through the host
// driver against the two Co-Simulation libraries: whole runs, the sub-step
// plan, the step-size and stop-time refusals, the failure exits with what
// they leave behind, the samples, and the status and derivative queries.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/cs_driver.h"
#include "host/result_reader.h"
#include "host/temporary_directory.h"
#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

using host::CoSimulationDriver;
using host::CoSimulationSetup;
using host::RealValue;

// The libraries are picked by position, so reordering kDeliverables would silently run these
// tests, with their j1 and sd1 references, against other libraries.
const Deliverable& J1 = kDeliverables[1];
const Deliverable& SD1 = kDeliverables[3];
const std::array<Deliverable, 2> kCoSimulationLibraries = {J1, SD1};

constexpr fmi2ValueReference Ref(int index) { return static_cast<fmi2ValueReference>(index); }

// A message as the host's logger received it.
struct Message {
    fmi2Status status;
    std::string category;
    std::string text;
    // Compares all three fields, so comparing two vectors of messages also checks their number and
    // order.
    bool operator==(const Message&) const = default;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it in failure output, so it
// has to stay in the namespace of Message.
void PrintTo(const Message& m, std::ostream* os) {
    *os << "{" << host::StatusName(m.status) << ", \"" << m.category << "\", \"" << m.text << "\"}";
}

// Every message so far; each must carry the host's componentEnvironment.
std::vector<Message> Messages(LoadedFmu& fmu) {
    // Keeps only what the tests compare. The raw format is left out; a test that needs it goes to
    // the logger's records directly.
    std::vector<Message> messages;
    for (const host::LogRecord& record : fmu.logger().records()) {
        EXPECT_EQ(record.environment, &fmu.logger()) << record.text;
        messages.push_back({record.status, record.category, record.text});
    }
    return messages;
}

// The driver works with the library and callbacks of fmu, so the tests declare the LoadedFmu first
// and the driver is destroyed before it. The name matters where two instances of one library run
// side by side.
std::unique_ptr<CoSimulationDriver> NewDriver(LoadedFmu& fmu, bool loggingOn = false,
                                              const std::string& name = "instance") {
    return std::make_unique<CoSimulationDriver>(fmu.library(), fmu.deliverable().model->guid, fmu.callbacks(),
                                                loggingOn, name);
}

double Real(CoSimulationDriver& driver, int index) {
    const fmi2ValueReference vr = Ref(index);
    // NaN equals nothing, itself included, so a read that leaves the value unwritten fails the
    // caller's comparison.
    double value = NAN;
    EXPECT_EQ(driver.instance().getReal(std::span(&vr, 1), std::span(&value, 1)), fmi2OK);
    return value;
}

void SetReal(CoSimulationDriver& driver, int index, double value) {
    const fmi2ValueReference vr = Ref(index);
    EXPECT_EQ(driver.instance().setReal(std::span(&vr, 1), std::span(&value, 1)), fmi2OK);
}

// The outside view of the call state. StatusQueriesLeaveTheCallStateAlone shows that asking does
// not change the answer, so tests may call this between steps.
bool IsTerminated(CoSimulationDriver& driver) {
    bool terminated = false;
    EXPECT_EQ(driver.instance().getBooleanStatus(fmi2Terminated, terminated), fmi2OK);
    return terminated;
}

// The time reached by `count` additions of h, as the Euler sub-steps form it.
double Accumulate(double start, double h, int count) {
    double t = start;
    // A product would round once where this rounds at every addition, and the tests compare for
    // equality. Ten additions of 0.001 to 0 end one ulp above 0.01, for instance.
    for (int i = 0; i < count; ++i) t += h;
    return t;
}

std::string ModelErrorText(double time, const char* text) {
    char buffer[256];
    // 17 significant digits tell neighbouring doubles apart, so a message comparison also checks
    // the exact time. The layout is the one ModelErrorFormat pins for ModelError.
    std::snprintf(buffer, sizeof buffer, "Error at t=%20.16e: %s\n", time, text);
    return buffer;
}

// The text a message packet carries from byte 8 on, up to its terminating zero.
std::string PacketText(const std::vector<double>& packet) {
    const char* bytes = reinterpret_cast<const char*>(packet.data()) + sizeof(double);
    // The search for the terminating zero is limited to the doubles after the first, so a text
    // without one cannot lead past the packet. The packet must hold at least one double, or size()
    // - 1 would wrap around.
    return std::string(bytes, strnlen(bytes, (packet.size() - 1) * sizeof(double)));
}

CoSimulationSetup StartValues(std::vector<RealValue> values) {
    CoSimulationSetup setup;
    setup.startValues = std::move(values);
    return setup;
}

// The result file is named through the string variable before the experiment is set up.
CoSimulationSetup WithResultFile(CoSimulationSetup setup, const ModelConstants& constants,
                                 const std::filesystem::path& file) {
    setup.strings.push_back({Ref(constants.stringRef()), file.string()});
    return setup;
}

// ---------------------------------------------------------------------------
// Whole runs

TEST(CoSimulationRun, J1TorqueStepActsFromTheFirstSubStepStartingAtStepTime) {
    LoadedFmu fmu(J1);
    auto driver = NewDriver(fmu);
    std::vector<std::array<double, 3>> trace;  // t, w, phi
    // The watcher runs after each successful step and not for the initial point. That makes
    // trace[99] the interval ending at 1 and trace[100] the one ending at 1.01.
    driver->watchOutputs({Ref(j1::cs::w), Ref(j1::cs::phi)}, [&](double t, std::span<const double> v) {
        trace.push_back({t, v[0], v[1]});
    });
    ASSERT_EQ(driver->initialize({}), fmi2OK);
    ASSERT_EQ(driver->run(3.0, 0.01), fmi2OK) << driver->failure();
    ASSERT_EQ(trace.size(), 300u);

    // The last evaluation of the interval ending at stepTime = 1 finds the
    // step on, so all ten sub-steps of the next interval carry it; before
    // that, no sub-step does.
    EXPECT_EQ(trace[99][1], 0.0) << "w at t=" << trace[99][0];
    EXPECT_NEAR(trace[100][1], 0.01, 1e-15) << "w at t=" << trace[100][0];

    // 2000 sub-steps of 0.001 under a unit torque: w = 2 up to rounding;
    // forward Euler lags phi by h * (t - stepTime) / 2 = 0.001 behind the exact 2.
    const double h = 0.001;
    const double n = 2000;
    EXPECT_DOUBLE_EQ(trace.back()[0], 3.0);
    EXPECT_NEAR(trace.back()[1], 2.0, 1e-12);
    // With h = 0.001 and n = 2000 the sum is 1e-6 * 2000 * 1999 / 2 = 1.999. That is 0.001 short
    // of the exact value, which the last check allows for with its margin of 0.0011.
    EXPECT_NEAR(trace.back()[2], h * h * n * (n - 1) / 2, 1e-9);
    EXPECT_NEAR(trace.back()[2], 2.0, 0.0011);
}

TEST(CoSimulationRun, Sd1ConstantVelocityOverOneInterval) {
    LoadedFmu fmu(SD1);
    auto driver = NewDriver(fmu);
    ASSERT_EQ(driver->initialize(StartValues({{Ref(sd1::cs::velocityInput), 2.0}})), fmi2OK);
    ASSERT_EQ(driver->step(0.01), fmi2OK);
    // Ten additions of 0.001 * 2 land one ulp above 0.02.
    EXPECT_EQ(Real(*driver, sd1::cs::position), std::nextafter(0.02, 1.0));
    EXPECT_EQ(Real(*driver, sd1::cs::velocity), 2.0);
    EXPECT_EQ(Real(*driver, sd1::cs::force), -2.02);
}

// The rate estimate belongs to the communication points: after each interval
// it is the two-point rate of the input between the last two points, whatever
// the number of sub-steps, so a ramp gives its slope for every step size.
constexpr double kRampSlope = 2.5;

struct RampCase {
    const char* name;
    double communicationStep;
};

void PrintTo(const RampCase& row, std::ostream* os) { *os << row.name; }

class Sd1Ramp : public testing::TestWithParam<RampCase> {};

// The input is a pure function of time, so the slope is known beforehand. The test reads time,
// velocity and acceleration at every communication point and recomputes the rate from the host's
// side.
TEST_P(Sd1Ramp, AccelerationIsTheRateBetweenCommunicationPoints) {
    LoadedFmu fmu(SD1);
    auto driver = NewDriver(fmu);
    driver->setInput([](double t) { return std::vector<RealValue>{{Ref(sd1::cs::velocityInput), kRampSlope * t}}; });
    struct Point {
        double time, velocity, acceleration;
    };
    std::vector<Point> points;
    driver->watchOutputs({Ref(sd1::cs::time), Ref(sd1::cs::velocity), Ref(sd1::cs::acceleration)},
                         [&](double, std::span<const double> v) { points.push_back({v[0], v[1], v[2]}); });
    ASSERT_EQ(driver->initialize(StartValues({{Ref(sd1::cs::velocityInput), 0.0}})), fmi2OK);
    const double h = GetParam().communicationStep;
    ASSERT_EQ(driver->run(6 * h, h), fmi2OK) << driver->failure();
    // Asking for at least five points keeps the test independent of whether rounding adds or drops
    // a step on the way to 6 * h.
    ASSERT_GE(points.size(), 5u);
    // The first interval holds the initial input, so its estimate is 0.
    EXPECT_EQ(points[0].acceleration, 0.0);
    for (std::size_t i = 1; i < points.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].acceleration, kRampSlope, 1e-9);
        // The estimator's two-point formula, on the points the host saw.
        const double rate =
            (1.0 / (points[i].time - points[i - 1].time)) * (points[i].velocity - points[i - 1].velocity);
        // Exact equality depends on forming the rate in this order, the reciprocal first and then
        // the product; a plain quotient may round to a different double.
        EXPECT_EQ(points[i].acceleration, rate);
    }
}

// A sub-step is at most 0.001 long, so these sizes give 1, 2, 10 and 100 sub-steps per interval,
// and the estimate must not depend on which.
INSTANTIATE_TEST_SUITE_P(Intervals, Sd1Ramp,
                         testing::Values(RampCase{"OneSubStepEach", 0.001}, RampCase{"TwoSubSteps", 0.002},
                                         RampCase{"TenSubSteps", 0.01}, RampCase{"HundredSubSteps", 0.1}),
                         RowName());

// ---------------------------------------------------------------------------
// The sub-step plan

struct SubStepCase {
    const char* name;
    double stepSize;
    int count;  // n of the plan; h is stepSize / n
};

void PrintTo(const SubStepCase& row, std::ostream* os) { *os << row.name; }

class SubStepPlan : public testing::TestWithParam<SubStepCase> {};

// Under a constant unit torque (stepTime before the start) w gains h per
// sub-step and phi sums the earlier w values: phi = h^2 n (n - 1) / 2 tells n
// apart, and the model time, n additions of h to the communication point, tells h.
TEST_P(SubStepPlan, CountAndLengthOfTheSubSteps) {
    const SubStepCase& row = GetParam();
    // Differs from the start time, so the model time shows that the sub-steps begin at the point
    // passed to the call. 0.25 is exact in binary and adds no rounding of its own.
    constexpr double kPoint = 0.25;
    LoadedFmu fmu(J1);
    auto driver = NewDriver(fmu);
    // With the step in the past, the torque acts from the first sub-step on, as the formulas for w
    // and phi assume.
    ASSERT_EQ(driver->initialize(StartValues({{Ref(j1::cs::stepTime), -1.0}})), fmi2OK);
    ASSERT_EQ(driver->instance().doStep(kPoint, row.stepSize, true), fmi2OK);

    const double h = row.stepSize / row.count;
    const double n = row.count;
    // Compared for equality, because repeating the same additions must give the same double. A
    // different count or length would show up in the last digits.
    EXPECT_EQ(Real(*driver, j1::cs::time), Accumulate(kPoint, h, row.count));
    EXPECT_NEAR(Real(*driver, j1::cs::w), row.stepSize, 1e-12 * row.stepSize);
    // For 0.0015 and n = 2, h is 0.00075 and phi is 5.625e-7; a single sub-step would leave phi at
    // 0, while w would be 0.0015 either way. The tolerance follows the square of the step size
    // because phi does.
    EXPECT_NEAR(Real(*driver, j1::cs::phi), h * h * n * (n - 1) / 2, 1e-9 * row.stepSize * row.stepSize);
}

// The count is rounded up, but with a tolerance: 0.001 + 1e-13 still makes one slightly longer
// sub-step, while 0.0015 makes two. 1e-12 is the smallest size here and still counts as one;
// EmptyStep covers smaller ones.
INSTANTIATE_TEST_SUITE_P(Table, SubStepPlan,
                         testing::Values(SubStepCase{"HalfMaximum", 0.0005, 1}, SubStepCase{"Maximum", 0.001, 1},
                                         SubStepCase{"MaximumPlusTolerance", 0.001 + 1e-13, 1},
                                         SubStepCase{"OneAndAHalfMaximum", 0.0015, 2},
                                         SubStepCase{"TenMaximum", 0.01, 10}, SubStepCase{"Tenth", 0.1, 100},
                                         SubStepCase{"One", 1.0, 1000}, SubStepCase{"AtTolerance", 1e-12, 1}),
                         RowName());

class CoSimulationLibrary : public testing::TestWithParam<Deliverable> {};

TEST_P(CoSimulationLibrary, ModelTimeAccumulatesWhileLastSuccessfulTimeIsTheSum) {
    LoadedFmu fmu(GetParam());
    auto driver = NewDriver(fmu);
    ASSERT_EQ(driver->initialize({}), fmi2OK);
    ASSERT_EQ(driver->step(0.01), fmi2OK);
    // The model time is the result of ten separate additions, so it ends one ulp above the 0.01
    // the host asked for.
    EXPECT_EQ(Real(*driver, 0), std::nextafter(0.01, 1.0));
    // The next interval starts from its own communication point, not from the accumulated time.
    ASSERT_EQ(driver->step(0.01), fmi2OK);
    EXPECT_EQ(Real(*driver, 0), Accumulate(0.01, 0.001, 10));
    // The last successful time is refused while the instance is running, so it has to be
    // terminated before the query.
    ASSERT_EQ(driver->terminate(), fmi2OK);
    double last = NAN;
    ASSERT_EQ(driver->instance().getRealStatus(fmi2LastSuccessfulTime, last), fmi2OK);
    // Formed from the communication point and the step size of the last call, so the rounding of
    // the sub-steps does not enter it.
    EXPECT_EQ(last, 0.01 + 0.01);
}

// Steps that make no Euler update: 0 makes one pass at the communication
// point (evaluation, discrete update, step hook), a size below the counting
// tolerance or a negative one makes no pass at all. Each still ends as a
// successful step. The discrete update shows in SD1's newest input sample.
struct EmptyStepCase {
    const char* name;
    double stepSize;
    // Whether the single pass at the communication point happens; this is the only difference
    // expected between the rows.
    bool passRuns;
};

void PrintTo(const EmptyStepCase& row, std::ostream* os) { *os << row.name; }

class EmptyStep : public testing::TestWithParam<EmptyStepCase> {};

TEST_P(EmptyStep, EndsAsASuccessfulStepWithoutIntegrating) {
    const EmptyStepCase& row = GetParam();
    constexpr double kPoint = 0.5;
    // The reference of one entry inside the input history: the position of the history plus the
    // offset of the newest sample's time within it.
    const int newestSampleTime = int{sd1::cs::inputHistory} + int{sd1::lastTime};
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "run.bin";
    LoadedFmu fmu(SD1);
    auto driver = NewDriver(fmu);
    ASSERT_EQ(driver->initialize(
                  WithResultFile(StartValues({{Ref(sd1::cs::velocityInput), 1.0}}), SD1.constants(), file)),
              fmi2OK);
    // Fetching takes away the packet left by initialization, so the one found after the step must
    // come from the step itself.
    ASSERT_TRUE(driver->instance().fetchVideoPacket().has_value());
    // The point 0.5 is away from the start time 0, so the checks can tell values that moved to the
    // point from values left over from initialization.
    ASSERT_EQ(driver->instance().doStep(kPoint, row.stepSize, true), fmi2OK);

    EXPECT_EQ(Real(*driver, sd1::cs::time), kPoint);
    EXPECT_EQ(Real(*driver, sd1::cs::position), 0.0);
    // 0.5 if the discrete update ran, otherwise still the 0 recorded at initialization.
    EXPECT_EQ(Real(*driver, newestSampleTime), row.passRuns ? kPoint : 0.0);
    const auto packet = driver->instance().fetchVideoPacket();
    ASSERT_TRUE(packet.has_value());
    // Six doubles are the size of an ordinary sample packet for this model, one leading value and
    // then its variables, so even an empty step publishes a normal sample.
    EXPECT_EQ(packet->size(), 6u);
    ASSERT_EQ(driver->terminate(), fmi2OK);
    double last = NAN;
    ASSERT_EQ(driver->instance().getRealStatus(fmi2LastSuccessfulTime, last), fmi2OK);
    // The sum is taken literally even for a negative size: the row with -0.001 leaves 0.499, which
    // is earlier than the communication point.
    EXPECT_EQ(last, kPoint + row.stepSize);
    const auto contents = host::ReadResultFile(file);
    ASSERT_EQ(contents.runs.size(), 1u);
    ASSERT_EQ(contents.runs[0].samples.size(), 2u);  // initialization and the step
    EXPECT_EQ(contents.runs[0].samples[1].time(), kPoint);
    EXPECT_FALSE(contents.message.has_value());
}

INSTANTIATE_TEST_SUITE_P(Sizes, EmptyStep,
                         testing::Values(EmptyStepCase{"Zero", 0.0, true},
                                         EmptyStepCase{"BelowCountingTolerance", 5e-13, false},
                                         EmptyStepCase{"Negative", -0.001, false}),
                         RowName());

// ---------------------------------------------------------------------------
// Refusals

TEST_P(CoSimulationLibrary, StopTimeAcceptedAtEqualityRefusedBeyondWithoutMessage) {
    LoadedFmu fmu(GetParam());
    auto driver = NewDriver(fmu);
    CoSimulationSetup setup;
    setup.stopTime = 1.0;
    ASSERT_EQ(driver->initialize(setup), fmi2OK);
    ASSERT_EQ(driver->instance().doStep(0.9, 0.1, true), fmi2OK);  // 0.9 + 0.1 is exactly 1.0
    // Kept to show that the refused call leaves the model time alone. The packet of the accepted
    // step is fetched next, so a new one would be noticed.
    const double reached = Real(*driver, 0);
    ASSERT_TRUE(driver->instance().fetchVideoPacket().has_value());

    // 0.95 + 0.1 passes the stop time of 1.0. No message goes with this refusal, so a host learns
    // of it from the status alone.
    EXPECT_EQ(driver->instance().doStep(0.95, 0.1, true), fmi2Error);
    EXPECT_TRUE(Messages(fmu).empty());
    EXPECT_EQ(Real(*driver, 0), reached);
    EXPECT_FALSE(driver->instance().fetchVideoPacket().has_value());
    EXPECT_FALSE(IsTerminated(*driver));
}

// A size whose sub-step count cannot be formed is refused before anything changes.
class UnusableStepSize : public testing::TestWithParam<double> {};

TEST_P(UnusableStepSize, RefusedWithAnErrorAndNothingChanged) {
    LoadedFmu fmu(J1);
    auto driver = NewDriver(fmu);
    // With the torque acting from time 0, the first step moves w away from 0. Otherwise an
    // unchanged w would not tell a refused step from one that integrated nothing.
    ASSERT_EQ(driver->initialize(StartValues({{Ref(j1::cs::stepTime), 0.0}})), fmi2OK);
    ASSERT_EQ(driver->step(0.01), fmi2OK);
    ASSERT_TRUE(driver->instance().fetchVideoPacket().has_value());
    const double t = Real(*driver, j1::cs::time);
    const double w = Real(*driver, j1::cs::w);
    fmu.logger().clear();

    EXPECT_EQ(driver->instance().doStep(0.01, GetParam(), true), fmi2Error);
    const auto messages = Messages(fmu);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].status, fmi2Error);
    EXPECT_EQ(messages[0].category, "error");
    // Only the beginning is compared, since the number printed after it differs from row to row.
    // The search with position 0 makes this a starts-with test.
    EXPECT_EQ(messages[0].text.rfind("fmi2DoStep: communicationStepSize = ", 0), 0u) << messages[0].text;
    EXPECT_EQ(Real(*driver, j1::cs::time), t);
    EXPECT_EQ(Real(*driver, j1::cs::w), w);
    EXPECT_FALSE(driver->instance().fetchVideoPacket().has_value());
    EXPECT_FALSE(IsTerminated(*driver));
    // The refusal is not fatal to the instance: a usable size from the same communication point
    // goes through afterwards.
    EXPECT_EQ(driver->step(0.01), fmi2OK);
}

// 3e6 is finite, but divided into sub-steps of 0.001 it would need 3e9 of them, more than the
// 2147483647 that a signed 32-bit count can hold.
INSTANTIATE_TEST_SUITE_P(Sizes, UnusableStepSize,
                         testing::Values(NAN, INFINITY, -INFINITY, 3e6),
                         [](const testing::TestParamInfo<double>& size) {
                             const double s = size.param;
                             return std::string(std::isnan(s) ? "NaN" : std::isinf(s) ? (s > 0 ? "Infinity"
                                                                                              : "MinusInfinity")
                                                                                      : "CountBeyond32Bits");
                         });

// ---------------------------------------------------------------------------
// Failure exits

// An input set just before the step reaches the states one sub-step late, so
// a NaN input fails the evaluation after the first sub-step of the interval.
TEST_P(CoSimulationLibrary, NonFiniteInputMidIntervalDiscardsTheStep) {
    const ModelConstants& constants = GetParam().constants();
    const int state = constants.stateRefs[0];
    const int derivative = constants.derivativeRefs[0];
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "run.bin";
    LoadedFmu fmu(GetParam());
    auto driver = NewDriver(fmu);
    ASSERT_EQ(driver->initialize(WithResultFile(StartValues({{Ref(constants.inputRef), 1.0}}), constants, file)),
              fmi2OK);
    ASSERT_EQ(driver->run(0.02, 0.01), fmi2OK);
    // The state and its derivative are saved at 0.02 because they determine the one Euler update
    // that still succeeds before the evaluation fails.
    const double stateBefore = Real(*driver, state);
    const double derivativeBefore = Real(*driver, derivative);
    SetReal(*driver, constants.inputRef, NAN);
    // Placed after the input change, so the only message expected is that of the failing step.
    fmu.logger().clear();

    EXPECT_EQ(driver->step(0.01), fmi2Discard);

    // The first sub-step is done and the evaluation at its end fails, which puts the failure one
    // sub-step past the communication point and not at it.
    const double failedAt = 0.02 + 0.001;
    const std::string message = ModelErrorText(failedAt, "index-1 and derivative evaluation failure");
    EXPECT_EQ(Messages(fmu), (std::vector<Message>{{fmi2Discard, "error", "[fmi2DoStep]: " + message}}));
    EXPECT_EQ(fmu.logger().records()[0].format, "[%s]: %s");
    EXPECT_EQ(Real(*driver, 0), failedAt);
    // A discarded step is not rolled back: the state keeps the sub-step that was completed, here
    // 0.001 times the old derivative, and the model time stays at 0.021.
    EXPECT_EQ(Real(*driver, state), stateBefore + 0.001 * derivativeBefore);

    const auto packet = driver->instance().fetchVideoPacket();
    ASSERT_TRUE(packet.has_value());
    // The leading -1e10 marks a packet that carries a message; the text starts in the next double,
    // where PacketText begins to read.
    EXPECT_EQ((*packet)[0], -1e10);
    EXPECT_EQ(PacketText(*packet), message);

    const auto contents = host::ReadResultFile(file);
    ASSERT_EQ(contents.runs.size(), 1u);
    // The failed step adds its message to the file but no sample, so the count stays at what the
    // two successful steps left.
    EXPECT_EQ(contents.runs[0].samples.size(), 3u);  // initialization and two steps
    ASSERT_TRUE(contents.message.has_value());
    EXPECT_EQ(contents.message->text, message);

    EXPECT_TRUE(IsTerminated(*driver));
    double last = NAN;
    ASSERT_EQ(driver->instance().getRealStatus(fmi2LastSuccessfulTime, last), fmi2OK);
    // Stays at the end of the last complete step, although the model time has already moved on to
    // 0.021.
    EXPECT_EQ(last, 0.02);

    // The exit cleared the model status: another instance steps normally.
    auto other = NewDriver(fmu, false, "other");
    ASSERT_EQ(other->initialize({}), fmi2OK);
    EXPECT_EQ(other->step(0.01), fmi2OK);
}

// A failed initialization leaves the instance's model status raised: each
// later Euler sub-step of that instance fails with the old message and leaves
// the status raised again, until an exit that clears it runs. Other instances
// of the library step normally throughout.
TEST(CoSimulationFailure, RaisedStatusFailsEveryLaterEulerStepOfItsInstanceUntilCleared) {
    LoadedFmu fmu(J1);
    // Initialized before the failure is planted and stepped after each failed attempt, so a status
    // shared between instances would show up here.
    auto bystander = NewDriver(fmu, false, "bystander");
    ASSERT_EQ(bystander->initialize({}), fmi2OK);
    auto failing = NewDriver(fmu, false, "failing");
    CoSimulationSetup late;
    late.startTime = 2.0;
    ASSERT_EQ(failing->initialize(late), fmi2OK);
    const std::string message = ModelErrorText(0.0, "index-1 and derivative evaluation failure");
    // Plants the raised status on an instance whose own initialization succeeded. The text carries
    // time 0.0 while the instance starts at 2.0, so finding it later proves that the old message
    // is reported and not a new one.
    PendFailure(fmu, failing->component(), 1, message);

    // The second attempt is the point of the loop: it fails in the same way only if the first exit
    // left the status raised.
    for (int attempt = 0; attempt < 2; ++attempt) {
        fmu.logger().clear();
        // The Euler exit returns fmi2Error and reports under its own name, unlike the evaluation
        // exit further down, which returns fmi2Discard and reports as fmi2DoStep.
        EXPECT_EQ(failing->step(0.01), fmi2Error);
        EXPECT_EQ(Messages(fmu), (std::vector<Message>{{fmi2Error, "error", "[EulerStep]: " + message}}));
        EXPECT_TRUE(IsTerminated(*failing));
        double last = NAN;
        ASSERT_EQ(failing->instance().getRealStatus(fmi2LastSuccessfulTime, last), fmi2OK);
        EXPECT_EQ(last, 0.0);  // no interval succeeded, whatever the start time
        const auto packet = failing->instance().fetchVideoPacket();
        ASSERT_TRUE(packet.has_value());
        EXPECT_EQ(PacketText(*packet), message);
        EXPECT_EQ(bystander->step(0.01), fmi2OK);
    }

    // A step of size 0 makes no Euler update; its evaluation sees the raised
    // status and takes the evaluation exit, which clears it.
    fmu.logger().clear();
    EXPECT_EQ(failing->step(0.0), fmi2Discard);
    EXPECT_EQ(Messages(fmu), (std::vector<Message>{{fmi2Discard, "error", "[fmi2DoStep]: " + message}}));
    // A full step with Euler updates now succeeds, which confirms that the exit above cleared the
    // status.
    EXPECT_EQ(failing->step(0.01), fmi2OK);
}

// ---------------------------------------------------------------------------
// Samples

class SamplesPerStep : public testing::TestWithParam<std::tuple<Deliverable, double>> {};

// The minimum sample step must have no influence here: even at 1e9, far beyond the simulated time,
// each communication step still yields its record and its packet.
TEST_P(SamplesPerStep, OneRecordAndOnePacketPerSuccessfulStep) {
    const auto& [deliverable, minSampleStep] = GetParam();
    const ModelConstants& constants = deliverable.constants();
    host::TemporaryDirectory folder;
    const auto file = folder.path() / "run.bin";
    LoadedFmu fmu(deliverable);
    auto driver = NewDriver(fmu);
    std::vector<double> stepEnds;
    int packets = 0;
    driver->watchOutputs({}, [&](double t, std::span<const double>) {
        stepEnds.push_back(t);
        // Fetched inside the watcher, that is after every step, so a later packet cannot hide a
        // missing one. Only packets of the size of a sample are counted.
        const auto packet = driver->instance().fetchVideoPacket();
        if (packet.has_value() && packet->size() == static_cast<std::size_t>(1 + constants.numVariables)) ++packets;
    });
    ASSERT_EQ(driver->initialize(
                  WithResultFile(StartValues({{Ref(constants.minSampleStepRef()), minSampleStep}}), constants, file)),
              fmi2OK);
    // The first argument is the time to run to. Five steps of 0.001, three of 0.01 from 0.005 to
    // 0.035 and the one of size 0 make the nine steps expected below.
    ASSERT_EQ(driver->run(0.005, 0.001), fmi2OK);
    ASSERT_EQ(driver->run(0.035, 0.01), fmi2OK);
    ASSERT_EQ(driver->step(0.0), fmi2OK);
    ASSERT_EQ(driver->terminate(), fmi2OK);

    ASSERT_EQ(stepEnds.size(), 9u);
    EXPECT_EQ(packets, 9);
    const auto contents = host::ReadResultFile(file);
    ASSERT_EQ(contents.runs.size(), 1u);
    const auto& samples = contents.runs[0].samples;
    // One more than the steps, for the sample written at initialization; this is also why the loop
    // compares with samples[i + 1].
    ASSERT_EQ(samples.size(), 1 + stepEnds.size());
    for (std::size_t i = 0; i < stepEnds.size(); ++i) {
        // The sample carries the model time with the rounding of its sub-steps, while the host
        // adds whole step sizes, so the two agree only within a margin.
        EXPECT_NEAR(samples[i + 1].time(), stepEnds[i], 1e-12) << "sample " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(MinSampleSteps, SamplesPerStep,
                         testing::Combine(testing::ValuesIn(kCoSimulationLibraries),
                                          testing::Values(0.0, 0.025, 1e9)),
                         [](const auto& row) {
                             // GoogleTest names allow only letters, digits and underscores, so the
                             // number is turned into a word. A further value in the list needs its
                             // own branch, or two rows would share a name.
                             const double step = std::get<1>(row.param);
                             return std::string(std::get<0>(row.param).name()) +
                                    (step == 0.0 ? "_Zero" : step < 1.0 ? "_Default" : "_Huge");
                         });

// ---------------------------------------------------------------------------
// Status and derivative functions

enum class Phase { Running, Terminated };

struct StatusCase {
    const char* name;
    Phase phase;
    // Makes the call and checks what it wrote (or left alone).
    std::function<fmi2Status(const host::Fmi2Api&, fmi2Component)> call;
    fmi2Status returned;
    // The complete list of messages with logging on, in order. The next field is the list for
    // logging off, where traces are missing and some refusals are silent as well.
    std::vector<Message> loggingOn;
    std::vector<Message> loggingOff;
};

void PrintTo(const StatusCase& row, std::ostream* os) { *os << row.name; }

// Start value for results that must not be written. It differs from the values the queries can
// deliver in these rows, 0.0 and 0.01.
constexpr double kUntouched = 7.25;

const Message kCancelTrace{fmi2OK, "log", "fmi2CancelStep"};
const Message kCancelRefusal{fmi2Error, "error",
                             "fmi2CancelStep: Can be called when fmi2DoStep returned fmi2Pending. This is not the case."};
const Message kDoStepStatusTrace{fmi2OK, "log", "[fmi2GetStatus]: fmi2StatusKind = fmi2DoStepStatus"};
const Message kDoStepStatusRefusal{fmi2Error, "error",
                                   "[fmi2GetStatus]: Can be called with fmi2DoStepStatus when fmi2DoStep returned "
                                   "fmi2Pending. This is not the case."};
const Message kRealStatusTrace{fmi2OK, "log", "[fmi2GetRealStatus]: fmi2StatusKind = fmi2LastSuccessfulTime"};
const Message kRealStatusRefusal{fmi2Error, "error",
                                 "[fmi2GetRealStatus]: Can be called with fmi2LastSuccessfulTime when fmi2DoStep "
                                 "returned fmi2Discard. This is not the case."};
const Message kBooleanStatusTrace{fmi2OK, "log", "[fmi2GetBooleanStatus]: fmi2StatusKind = fmi2Terminated"};
const Message kPendingStatusTrace{fmi2OK, "log", "[fmi2GetStringStatus]: fmi2StatusKind = fmi2PendingStatus"};
const Message kPendingStatusRefusal{fmi2Error, "error",
                                    "[fmi2GetStatus]: Can be called with fmi2PendingStatus when fmi2DoStep returned "
                                    "fmi2Pending. This is not the case."};
const Message kInputDerivativesRefusal{fmi2Error, "warning",
                                       "fmi2SetRealInputDerivatives: ignoring function call. This model cannot "
                                       "interpolate inputs: canInterpolateInputs = \"fmi2False\""};
const Message kOutputDerivativesRefusal{fmi2Error, "warning",
                                        "fmi2GetRealOutputDerivatives: ignoring function call. This model cannot "
                                        "compute derivatives of outputs: MaxOutputDerivativeOrder=\"0\""};

// The message of the shared null check, the same text that the Refusal tests expect from the
// variable functions.
Message NullArgument(const char* function, const char* argument) {
    return {fmi2Error, "error", std::string("[") + function + "]: Invalid argument " + argument + " = NULL."};
}

fmi2Status CallOutputDerivatives(const host::Fmi2Api& api, fmi2Component c, std::size_t nvr) {
    const fmi2ValueReference vr[3] = {1, 2, 3};
    const fmi2Integer order[3] = {1, 1, 1};
    // One element more than the largest nvr in use, so the loop below also catches a write past
    // the end: with nvr = 3, the first three become 0.0 and value[3] stays 7.25.
    double value[4] = {kUntouched, kUntouched, kUntouched, kUntouched};
    const fmi2Status status = api.fmi2GetRealOutputDerivatives(c, vr, nvr, order, value);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(value[i], i < nvr ? 0.0 : kUntouched) << "value[" << i << "]";
    return status;
}

const std::vector<StatusCase> kStatusCases = {
    {"CancelStep", Phase::Running, [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2CancelStep(c); },
     fmi2Error, {kCancelTrace, kCancelRefusal}, {kCancelRefusal}},
    {"StatusOfDoStep", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // fmi2Pending is the value a host would wait on, so leaving it in place makes sure the
         // query did not write a status of its own.
         fmi2Status value = fmi2Pending;
         const fmi2Status status = api.fmi2GetStatus(c, fmi2DoStepStatus, &value);
         EXPECT_EQ(value, fmi2Pending);
         return status;
     },
     fmi2Error, {kDoStepStatusTrace, kDoStepStatusRefusal}, {}},
    {"StatusOfOtherKind", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         fmi2Status value = fmi2Pending;
         return api.fmi2GetStatus(c, fmi2PendingStatus, &value);
     },
     fmi2Error, {}, {}},
    {"LastSuccessfulTimeWhileRunning", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double value = kUntouched;
         const fmi2Status status = api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &value);
         EXPECT_EQ(value, kUntouched);
         return status;
     },
     fmi2Error, {kRealStatusTrace, kRealStatusRefusal}, {kRealStatusRefusal}},
    {"LastSuccessfulTimeAfterTerminate", Phase::Terminated,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double value = kUntouched;
         const fmi2Status status = api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &value);
         // The test body makes a single step of 0.01 from time 0 before the call, which is where
         // this value comes from.
         EXPECT_EQ(value, 0.01);
         return status;
     },
     fmi2OK, {kRealStatusTrace}, {}},
    {"RealStatusOfOtherKind", Phase::Terminated,
     [](const host::Fmi2Api& api, fmi2Component c) {
         double value = kUntouched;
         // fmi2Terminated is a kind for the Boolean query. Asked of the real one it is refused
         // without a message, even with logging on.
         const fmi2Status status = api.fmi2GetRealStatus(c, fmi2Terminated, &value);
         EXPECT_EQ(value, kUntouched);
         return status;
     },
     fmi2Error, {}, {}},
    {"IntegerStatus", Phase::Terminated,
     [](const host::Fmi2Api& api, fmi2Component c) {
         fmi2Integer value = 7;
         const fmi2Status status = api.fmi2GetIntegerStatus(c, fmi2LastSuccessfulTime, &value);
         EXPECT_EQ(value, 7);
         return status;
     },
     fmi2Error, {}, {}},
    {"TerminatedWhileRunning", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // 7 is neither fmi2True nor fmi2False, so the expected answer can only come from a write
         // by the query.
         fmi2Boolean value = 7;
         const fmi2Status status = api.fmi2GetBooleanStatus(c, fmi2Terminated, &value);
         EXPECT_EQ(value, fmi2False);
         return status;
     },
     fmi2OK, {kBooleanStatusTrace}, {}},
    {"TerminatedAfterTerminate", Phase::Terminated,
     [](const host::Fmi2Api& api, fmi2Component c) {
         fmi2Boolean value = 7;
         const fmi2Status status = api.fmi2GetBooleanStatus(c, fmi2Terminated, &value);
         EXPECT_EQ(value, fmi2True);
         return status;
     },
     fmi2OK, {kBooleanStatusTrace}, {}},
    {"BooleanStatusOfOtherKind", Phase::Terminated,
     [](const host::Fmi2Api& api, fmi2Component c) {
         fmi2Boolean value = 7;
         const fmi2Status status = api.fmi2GetBooleanStatus(c, fmi2DoStepStatus, &value);
         EXPECT_EQ(value, 7);
         return status;
     },
     fmi2Error, {}, {}},
    {"StringStatusPending", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         fmi2String value = "untouched";
         const fmi2Status status = api.fmi2GetStringStatus(c, fmi2PendingStatus, &value);
         EXPECT_STREQ(value, "untouched");
         return status;
     },
     fmi2Error, {kPendingStatusTrace, kPendingStatusRefusal}, {}},
    {"StringStatusOfOtherKind", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         fmi2String value = "untouched";
         return api.fmi2GetStringStatus(c, fmi2DoStepStatus, &value);
     },
     fmi2Error, {}, {}},
    {"InputDerivatives", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // The same reference appears twice with orders 1 and 2. The call is turned down as a
         // whole, so the contents of the arrays play no part and only the count shows up in the
         // trace.
         const fmi2ValueReference vr[2] = {5, 5};
         const fmi2Integer order[2] = {1, 2};
         const double value[2] = {1.0, 2.0};
         return api.fmi2SetRealInputDerivatives(c, vr, 2, order, value);
     },
     fmi2Warning, {{fmi2OK, "log", "fmi2SetRealInputDerivatives: nvr= 2"}, kInputDerivativesRefusal},
     {kInputDerivativesRefusal}},
    {"OutputDerivativesZeroed", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) { return CallOutputDerivatives(api, c, 3); }, fmi2Warning,
     {{fmi2OK, "log", "fmi2GetRealOutputDerivatives: nvr= 3"}, kOutputDerivativesRefusal},
     {kOutputDerivativesRefusal}},
    {"OutputDerivativesNone", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) { return CallOutputDerivatives(api, c, 0); }, fmi2Warning,
     {{fmi2OK, "log", "fmi2GetRealOutputDerivatives: nvr= 0"}, kOutputDerivativesRefusal},
     {kOutputDerivativesRefusal}},
    {"OutputDerivativesNoArrayForNone", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // With a count of 0 the null arrays are acceptable, so this gives the usual warning and
         // not the null refusal that NullOutputDerivatives expects.
         return api.fmi2GetRealOutputDerivatives(c, nullptr, 0, nullptr, nullptr);
     },
     fmi2Warning, {{fmi2OK, "log", "fmi2GetRealOutputDerivatives: nvr= 0"}, kOutputDerivativesRefusal},
     {kOutputDerivativesRefusal}},
    // A NULL result pointer is refused, with the call state left alone, only
    // where the query would write through it.
    {"NullStatusNeverWritten", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetStatus(c, fmi2DoStepStatus, nullptr); },
     fmi2Error, {kDoStepStatusTrace, kDoStepStatusRefusal}, {}},
    {"NullRealStatus", Phase::Terminated,
     [](const host::Fmi2Api& api, fmi2Component c) {
         return api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr);
     },
     fmi2Error, {kRealStatusTrace, NullArgument("fmi2GetRealStatus", "value")},
     {NullArgument("fmi2GetRealStatus", "value")}},
    {"NullRealStatusNotWrittenWhileRunning", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         // While running, the query is refused before it would write, so the message is about the
         // call state and not about the null pointer as in the row above.
         return api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr);
     },
     fmi2Error, {kRealStatusTrace, kRealStatusRefusal}, {kRealStatusRefusal}},
    {"NullBooleanStatus", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetBooleanStatus(c, fmi2Terminated, nullptr); },
     fmi2Error, {kBooleanStatusTrace, NullArgument("fmi2GetBooleanStatus", "value")},
     {NullArgument("fmi2GetBooleanStatus", "value")}},
    {"NullStringStatusNeverWritten", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) { return api.fmi2GetStringStatus(c, fmi2PendingStatus, nullptr); },
     fmi2Error, {kPendingStatusTrace, kPendingStatusRefusal}, {}},
    {"NullOutputDerivatives", Phase::Running,
     [](const host::Fmi2Api& api, fmi2Component c) {
         const fmi2ValueReference vr[2] = {1, 2};
         const fmi2Integer order[2] = {1, 1};
         return api.fmi2GetRealOutputDerivatives(c, vr, 2, order, nullptr);
     },
     fmi2Error, {NullArgument("fmi2GetRealOutputDerivatives", "value[]")},
     {NullArgument("fmi2GetRealOutputDerivatives", "value[]")}},
};

class StatusFunctions : public testing::TestWithParam<std::tuple<Deliverable, StatusCase, bool>> {};

// Every row sees the same history, one step of 0.01 and, where asked for, a termination. The rows
// are crossed with logging on and off, so each one needs both lists of messages.
TEST_P(StatusFunctions, ResultAndExactMessages) {
    const auto& [deliverable, row, loggingOn] = GetParam();
    LoadedFmu fmu(deliverable);
    auto driver = NewDriver(fmu, loggingOn);
    ASSERT_EQ(driver->initialize({}), fmi2OK);
    ASSERT_EQ(driver->step(0.01), fmi2OK);
    if (row.phase == Phase::Terminated) {
        ASSERT_EQ(driver->terminate(), fmi2OK);
    }
    // Must follow the termination: with logging on, the setup calls may leave traces of their own
    // that would spoil the exact comparison.
    fmu.logger().clear();

    EXPECT_EQ(row.call(fmu.api(), driver->component()), row.returned);
    EXPECT_EQ(Messages(fmu), loggingOn ? row.loggingOn : row.loggingOff);
}

INSTANTIATE_TEST_SUITE_P(Table, StatusFunctions,
                         testing::Combine(testing::ValuesIn(kCoSimulationLibraries), testing::ValuesIn(kStatusCases),
                                          testing::Bool()),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).name()) + "_" +
                                    std::get<1>(row.param).name + (std::get<2>(row.param) ? "_LoggingOn"
                                                                                          : "_LoggingOff");
                         });

// The queries report on the call state and never change it: after each of
// them with a NULL result pointer a terminated instance still answers as
// terminated.
TEST_P(CoSimulationLibrary, StatusQueriesLeaveTheCallStateAlone) {
    LoadedFmu fmu(GetParam());
    const host::Fmi2Api& api = fmu.api();
    auto driver = NewDriver(fmu);
    ASSERT_EQ(driver->initialize({}), fmi2OK);
    ASSERT_EQ(driver->step(0.01), fmi2OK);
    ASSERT_EQ(driver->terminate(), fmi2OK);
    const fmi2Component c = driver->component();
    EXPECT_EQ(api.fmi2GetStatus(c, fmi2DoStepStatus, nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2GetBooleanStatus(c, fmi2Terminated, nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2GetStringStatus(c, fmi2PendingStatus, nullptr), fmi2Error);
    double last = NAN;
    // This kind is refused while an instance is running, so an fmi2OK here shows that none of the
    // four null queries took it out of its terminated state.
    EXPECT_EQ(api.fmi2GetRealStatus(c, fmi2LastSuccessfulTime, &last), fmi2OK);
    EXPECT_EQ(last, 0.01);
    EXPECT_TRUE(IsTerminated(*driver));
}

// The kind is a plain integer at the boundary: one outside fmi2StatusKind is
// an unsupported kind, answered with fmi2Error and no message.
TEST_P(CoSimulationLibrary, KindOutsideTheEnumerationIsUnsupported) {
    LoadedFmu fmu(GetParam());
    auto driver = NewDriver(fmu, true);
    ASSERT_EQ(driver->initialize({}), fmi2OK);
    // Terminated, because the real query then has a kind it answers. A number mistaken for that
    // kind would be noticed by a changed value.
    ASSERT_EQ(driver->terminate(), fmi2OK);
    fmu.logger().clear();
    using Query = fmi2Status (*)(fmi2Component, int, void*);
    for (const char* name : {"fmi2GetStatus", "fmi2GetRealStatus", "fmi2GetIntegerStatus", "fmi2GetBooleanStatus",
                             "fmi2GetStringStatus"}) {
        // Fetched by name and called with an int for the kind, which lets the test pass numbers
        // that the enumeration type does not provide for.
        const auto query = reinterpret_cast<Query>(fmu.library().symbol(name));
        ASSERT_NE(query, nullptr) << name;
        // The kinds run from 0 to 3, so 4 is the first number past them; -1 would get by a check
        // that tested only the upper bound on a signed value.
        for (const int kind : {4, -1, 1000}) {
            // One double serves as the target for all five result types, since no query is
            // expected to write to it.
            double value = kUntouched;
            EXPECT_EQ(query(driver->component(), kind, &value), fmi2Error) << name << " " << kind;
            EXPECT_EQ(value, kUntouched);
        }
    }
    // Logging was switched on for this instance, so the empty log excludes traces as well as error
    // messages.
    EXPECT_TRUE(fmu.logger().records().empty());
    EXPECT_TRUE(IsTerminated(*driver));
}

// All result pointers and arrays are valid, which leaves the null instance as the only reason to
// refuse. The log stays empty because the callbacks belong to an instance.
TEST_P(CoSimulationLibrary, NullInstanceRefusedSilently) {
    LoadedFmu fmu(GetParam());
    const host::Fmi2Api& api = fmu.api();
    fmi2Status status = fmi2OK;
    double real = 0.0;
    fmi2Integer integer = 0;
    fmi2Boolean boolean = fmi2False;
    fmi2String string = nullptr;
    double values[1] = {0.0};
    const fmi2ValueReference vr[1] = {1};
    const fmi2Integer order[1] = {1};
    EXPECT_EQ(api.fmi2DoStep(nullptr, 0.0, 0.01, fmi2True), fmi2Error);
    EXPECT_EQ(api.fmi2CancelStep(nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2GetStatus(nullptr, fmi2DoStepStatus, &status), fmi2Error);
    EXPECT_EQ(api.fmi2GetRealStatus(nullptr, fmi2LastSuccessfulTime, &real), fmi2Error);
    EXPECT_EQ(api.fmi2GetIntegerStatus(nullptr, fmi2LastSuccessfulTime, &integer), fmi2Error);
    EXPECT_EQ(api.fmi2GetBooleanStatus(nullptr, fmi2Terminated, &boolean), fmi2Error);
    EXPECT_EQ(api.fmi2GetStringStatus(nullptr, fmi2PendingStatus, &string), fmi2Error);
    EXPECT_EQ(api.fmi2SetRealInputDerivatives(nullptr, vr, 1, order, values), fmi2Error);
    EXPECT_EQ(api.fmi2GetRealOutputDerivatives(nullptr, vr, 1, order, values), fmi2Error);
    EXPECT_TRUE(fmu.logger().records().empty());
}

INSTANTIATE_TEST_SUITE_P(Libraries, CoSimulationLibrary, testing::ValuesIn(kCoSimulationLibraries),
                         DeliverableName());

}  // namespace
}  // namespace corvane::test
