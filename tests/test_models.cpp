// The J1 and SD1 routines on their own, without a library: start values bit
// for bit, the initialization sequences, the step switching and the failures,
// the SD1 rate estimator and both force equations.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "runtime/me/event_engine.h"
#include "runtime/status.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

// Used as an input only. EXPECT_EQ against a NaN fails even for a NaN result, so a test that
// expects one has to ask std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
// Fills the DataVector before a routine runs, so a slot the routine must not
// write shows up as still holding it.
constexpr double kUntouched = 42.25;

// Compares representations instead of values: -0.0 == 0.0 is true, but their bits differ in the
// sign. The start values and several results depend on that sign, so those checks go through here.
std::uint64_t Bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Every routine reports through the status record it is given; each case has its own.
class ModelRoutines : public testing::Test {
protected:
    StandaloneStatus owned_;
    // A reference into owned_, which must stay declared first because members are initialized in
    // declaration order. googletest builds a new fixture for each test, so a status code never
    // carries over from one test to the next; a test that loops over inputs has to reset it
    // itself.
    ModelStatus& status_ = owned_.status;
};

struct DefaultsCase {
    std::string name;
    const Model* model;
    std::vector<double> expected;  // every DataVector slot; kUntouched where nothing may be written
    std::vector<EventWord> words;  // EventState after the defaults, empty without one
};

class Defaults : public ModelRoutines, public testing::WithParamInterface<DefaultsCase> {};

TEST_P(Defaults, WriteTheStartValuesBitForBitAndLeaveOtherSlots) {
    const DefaultsCase& c = GetParam();
    const ModelConstants& constants = c.model->constants;
    // An ASSERT because dv below takes its size from the expected list. If the list were shorter
    // than the model's DataVector, the routine could write past the end of dv, so the test has to
    // stop here.
    ASSERT_EQ(c.expected.size(), static_cast<std::size_t>(constants.dataVectorLength));
    std::vector<double> dv(c.expected.size(), kUntouched);
    // The previous-value word is the event engine's: the defaults leave it alone.
    std::vector<EventWord> es(static_cast<std::size_t>(constants.eventStateLength), 9);
    // A model without event state has eventStateLength 0, so es is empty and the routine gets a
    // null pointer. The comparison with c.words then holds for two empty vectors.
    c.model->routines.setDefaults(dv.data(), es.empty() ? nullptr : es.data());
    for (std::size_t i = 0; i < dv.size(); ++i) {
        // The values are streamed as well because a mismatch in raw bits would otherwise print
        // only two large integers.
        EXPECT_EQ(Bits(dv[i]), Bits(c.expected[i])) << "slot " << i << ": " << dv[i] << " expected " << c.expected[i];
    }
    EXPECT_EQ(es, c.words);
    EXPECT_EQ(status_.code, 0);
}

// Each expected list spans the whole DataVector: 19 and 16 slots for J1, 20 and 18 for SD1, Model
// Exchange first. A slot added to a model therefore needs an entry here, either its start value or
// kUntouched. In the J1_ME words the 9 is the test's own fill value surviving in the
// previous-value word.
INSTANTIATE_TEST_SUITE_P(
    AllVariants, Defaults,
    testing::Values(
        // Indicator slot 18 holds stepTime - time = 1.0; the relation starts true (word 0 = 1), linked to slot 6.
        DefaultsCase{"J1_ME", &j1::kModelExchange,
                     {0.0, -0.0, 0.0, 0.0, 0.0, -0.0, 1.0, 1.0, 1.0, 1.0, 0.0, 0.0, kUntouched, kUntouched, kUntouched,
                      kUntouched, kUntouched, kUntouched, 1.0},
                     {1, 9, 0, 6, 0}},
        DefaultsCase{"J1_CS", &j1::kCoSimulation,
                     {0.0, -0.0, 0.0, 0.0, 0.0, -0.0, 1.0, 1.0, 1.0, 0.0, 0.0, kUntouched, kUntouched, kUntouched,
                      kUntouched, kUntouched},
                     {}},
        DefaultsCase{"SD1_ME", &sd1::kModelExchange,
                     {0.0, 0.0, 0.0, 0.0, -0.0, -0.0, 1.0, 1.0, 0.0, 0.0, 0.0, kUntouched, kUntouched, kUntouched,
                      kUntouched, kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
                     {}},
        DefaultsCase{"SD1_CS", &sd1::kCoSimulation,
                     {0.0, 0.0, 0.0, 0.0, -0.0, -0.0, 1.0, 1.0, 0.0, kUntouched, kUntouched, kUntouched, kUntouched,
                      kUntouched, kUntouched, kUntouched, kUntouched, kUntouched},
                     {}}),
    RowName());

// --- J1 -------------------------------------------------------------------

struct J1Me {
    // Starts from zeros instead of kUntouched, so slots the defaults skip read 0.0 in the tests
    // below. Must be declared before the constructor body uses it, which writes the defaults over
    // these zeros.
    std::vector<double> dv = std::vector<double>(j1::me::length, 0.0);
    // Five words, the length the J1_ME defaults row expects. The previous-value word stays 0 after
    // the defaults, so a 1 found there later was put there by another routine.
    std::vector<EventWord> es = std::vector<EventWord>(5, 0);
    J1Me() { j1::me::SetDefaults(dv.data(), es.data()); }
};

// The Co-Simulation variant has no event state, hence the null pointer and no second vector.
struct J1Cs {
    std::vector<double> dv = std::vector<double>(j1::cs::length, 0.0);
    J1Cs() { j1::cs::SetDefaults(dv.data(), nullptr); }
};

// At time 0 with stepTime 1 the indicator is 1 - 0 = 1, so the relation holds and the step
// contributes nothing. The previous-value word was 0 after the defaults, so reading 1 shows that
// Initialize brings both words into agreement.
TEST_F(ModelRoutines, J1MeInitializeAtTheDefaultsKeepsTheStepOff) {
    J1Me m;
    j1::me::Initialize(m.dv.data(), m.es.data(), status_);
    EXPECT_EQ(status_.code, 0);
    EXPECT_EQ(m.dv[j1::me::beforeStep], 1.0);
    EXPECT_EQ(m.es[kCurrentWord], 1);
    EXPECT_EQ(m.es[kPreviousWord], 1);
    // (-0.0 + 0.0) / 1 is +0.0.
    EXPECT_EQ(Bits(m.dv[j1::me::der_w]), Bits(0.0));
    EXPECT_EQ(m.dv[j1::me::indicator], 1.0);
}

// With time 0 and stepTime -1 the indicator is -1 - 0 = -1, so the relation is already false at
// the start. Initialize must clear beforeStep and both event words at once, without waiting for an
// event, and the derivative must include the step: (0.5 + 3.0) / 2.0 = 1.75.
TEST_F(ModelRoutines, J1MeInitializeWithStepTimeBeforeStartTurnsTheStepOn) {
    J1Me m;
    m.dv[j1::me::stepTime] = -1.0;
    m.dv[j1::me::tau] = 0.5;
    m.dv[j1::me::J] = 2.0;
    m.dv[j1::me::stepHeight] = 3.0;
    j1::me::Initialize(m.dv.data(), m.es.data(), status_);
    EXPECT_EQ(status_.code, 0) << MessageOf(status_);
    EXPECT_EQ(Bits(m.dv[j1::me::beforeStep]), Bits(0.0));
    EXPECT_EQ(m.es[kCurrentWord], 0);
    EXPECT_EQ(m.es[kPreviousWord], 0);
    EXPECT_EQ(m.dv[j1::me::tauStep], 3.0);
    EXPECT_EQ(m.dv[j1::me::der_w], (0.5 + 3.0) / 2.0);
    EXPECT_EQ(m.dv[j1::me::indicator], -1.0);
}

// One row for either step-switching suite. An expectedTauStep of 0.0 means the step is still off;
// 2.0 is the stepHeight both tests set.
struct StepSwitchCase {
    std::string name;
    double time;
    double stepTime;
    double expectedTauStep;
};

class J1CsStepSwitch : public ModelRoutines, public testing::WithParamInterface<StepSwitchCase> {};

// The step is off only while time is less than stepTime. Equality therefore switches it on, and so
// does a NaN on either side, because a comparison with NaN is false. JustBefore uses the largest
// double below 1.0 to show that this variant has no tolerance.
TEST_P(J1CsStepSwitch, ComparesTimeWithStepTime) {
    const StepSwitchCase& c = GetParam();
    J1Cs m;
    m.dv[j1::cs::time] = c.time;
    m.dv[j1::cs::stepTime] = c.stepTime;
    m.dv[j1::cs::stepHeight] = 2.0;
    j1::cs::Derivatives(c.time, m.dv.data());
    EXPECT_EQ(m.dv[j1::cs::tauStep], c.expectedTauStep);
    EXPECT_EQ(m.dv[j1::cs::der_w], c.expectedTauStep);  // tau is -0.0 and J is 1
}

INSTANTIATE_TEST_SUITE_P(
    Cases, J1CsStepSwitch,
    testing::Values(StepSwitchCase{"JustBefore", std::nextafter(1.0, 0.0), 1.0, 0.0},
                    StepSwitchCase{"AtStepTime", 1.0, 1.0, 2.0},
                    StepSwitchCase{"After", 1.5, 1.0, 2.0},
                    StepSwitchCase{"NaNStepTime", 0.0, kNaN, 2.0},
                    StepSwitchCase{"NaNTime", kNaN, 1.0, 2.0}),
    RowName());

// The Model Exchange variant only switches when the indicator leaves the hysteresis band.
class J1MeStepSwitch : public ModelRoutines, public testing::WithParamInterface<StepSwitchCase> {};

TEST_P(J1MeStepSwitch, EventUpdateSwitchesOnlyPastTheBand) {
    const StepSwitchCase& c = GetParam();
    J1Me m;
    m.dv[j1::me::stepHeight] = 2.0;
    // Initializes at time 0, where the indicator is +1 and the relation is true. Only then is the
    // time moved, so EventUpdate sees the indicator change relative to a settled state.
    j1::me::Initialize(m.dv.data(), m.es.data(), status_);
    ASSERT_EQ(status_.code, 0);
    m.dv[j1::me::time] = c.time;
    EXPECT_EQ(j1::me::EventUpdate(m.dv.data(), m.es.data(), status_), 0);
    // tauStep is read only after this call: EventUpdate settles the switch, and Derivatives turns
    // it into a torque.
    j1::me::Derivatives(c.time, m.dv.data());
    EXPECT_EQ(m.dv[j1::me::tauStep], c.expectedTauStep);
    EXPECT_EQ(m.dv[j1::me::beforeStep], c.expectedTauStep == 0.0 ? 1.0 : 0.0);
}

// With stepTime 1 the indicator is 0, about -5e-11 and about -3e-10 in these rows. Only the last
// is far enough below zero to switch. AtStepTime thus stays off here, while the Co-Simulation row
// of the same name is already on.
INSTANTIATE_TEST_SUITE_P(
    Cases, J1MeStepSwitch,
    testing::Values(StepSwitchCase{"AtStepTime", 1.0, 1.0, 0.0},
                    StepSwitchCase{"InsideTheBand", 1.0 + 5e-11, 1.0, 0.0},
                    StepSwitchCase{"PastTheBand", 1.0 + 3e-10, 1.0, 2.0}),
    RowName());

TEST_F(ModelRoutines, J1MeEventActionTogglesOnlyOnTheRelationCode) {
    J1Me m;
    EXPECT_EQ(j1::me::EventAction(2, m.dv.data()), 0);
    EXPECT_EQ(m.dv[j1::me::beforeStep], 1.0);
    EXPECT_EQ(j1::me::EventAction(1, m.dv.data()), 0);
    EXPECT_EQ(m.dv[j1::me::beforeStep], 0.0);
    EXPECT_EQ(j1::me::EventAction(1, m.dv.data()), 0);
    EXPECT_EQ(m.dv[j1::me::beforeStep], 1.0);
}

// The return value is 1 when beforeStep changed and 0 when it did not. No hysteresis applies here:
// time 1.0 equal to stepTime already switches, unlike in EventUpdate.
TEST_F(ModelRoutines, J1MeUpdateSwitchesReportsAChange) {
    J1Me m;
    EXPECT_EQ(j1::me::UpdateSwitches(0.0, m.dv.data()), 0);
    EXPECT_EQ(j1::me::UpdateSwitches(1.0, m.dv.data()), 1);
    EXPECT_EQ(m.dv[j1::me::beforeStep], 0.0);
    m.dv[j1::me::stepTime] = kNaN;
    // Set back to 1.0 so that there is something to change. The NaN stepTime makes the relation
    // false, and with beforeStep still 0.0 from the previous call no change could be reported.
    m.dv[j1::me::beforeStep] = 1.0;
    EXPECT_EQ(j1::me::UpdateSwitches(0.0, m.dv.data()), 1);
    EXPECT_EQ(m.dv[j1::me::beforeStep], 0.0);
}

// J = 0 divides into the derivative of w: 0/0 with the step off, x/0 with a torque.
struct SingularCase {
    std::string name;
    double tau;
    // When false, the derivative must be infinite instead, with either sign.
    bool expectNaN;
    bool modelExchange;
    bool initialize;  // ModelInitialize, else ModelEvaluate
};

class J1SingularInertia : public ModelRoutines, public testing::WithParamInterface<SingularCase> {};

TEST_P(J1SingularInertia, ReportsTheDerivativeFailure) {
    const SingularCase& c = GetParam();
    J1Me me;
    J1Cs cs;
    double* dv = c.modelExchange ? me.dv.data() : cs.dv.data();
    // The two variants keep their indices in separate sets of constants; int{} gives both branches
    // of the conditional the same type.
    const int der_w = c.modelExchange ? int{j1::me::der_w} : int{j1::cs::der_w};
    dv[c.modelExchange ? int{j1::me::J} : int{j1::cs::J}] = 0.0;
    dv[j1::me::tau] = c.tau;  // the same index in both variants
    // Slot 0 is the time. 0.5 is still before the default stepTime of 1, so the step adds no
    // torque and tau alone decides between 0/0 and x/0. It is also the t=5.0000000000000000e-01 in
    // the expected message.
    dv[0] = 0.5;
    if (c.modelExchange) {
        c.initialize ? j1::me::Initialize(dv, me.es.data(), status_) : j1::me::Evaluate(dv, 0, status_);
    } else {
        c.initialize ? j1::cs::Initialize(dv, nullptr, status_) : j1::cs::Evaluate(dv, 0, status_);
    }
    // The bad derivative stays in its slot; the failure is reported through the status and does
    // not clear the value.
    EXPECT_EQ(std::isnan(dv[der_w]), c.expectNaN);
    EXPECT_EQ(std::isinf(dv[der_w]), !c.expectNaN);
    EXPECT_EQ(status_.code, 1);
    EXPECT_STREQ(MessageOf(status_), "Error at t=5.0000000000000000e-01: index-1 and derivative evaluation failure\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, J1SingularInertia,
    testing::Values(SingularCase{"MeEvaluateZeroOverZero", 0.0, true, true, false},
                    SingularCase{"MeEvaluateTorqueOverZero", 1.0, false, true, false},
                    SingularCase{"MeInitializeZeroOverZero", 0.0, true, true, true},
                    SingularCase{"MeInitializeTorqueOverZero", -1.0, false, true, true},
                    SingularCase{"CsEvaluateZeroOverZero", 0.0, true, false, false},
                    SingularCase{"CsInitializeTorqueOverZero", 1.0, false, false, true}),
    RowName());

// The second argument of Evaluate is the skip flag. With it set, neither the zero inertia nor the
// NaN already in der_w raises a failure, and alpha keeps its 7.0, so the outputs are not written
// either.
TEST_F(ModelRoutines, EvaluateWithSkipSetTestsNothing) {
    J1Cs m;
    m.dv[j1::cs::J] = 0.0;
    m.dv[j1::cs::der_w] = kNaN;
    m.dv[j1::cs::alpha] = 7.0;
    j1::cs::Evaluate(m.dv.data(), 1, status_);
    EXPECT_EQ(status_.code, 0);
    EXPECT_EQ(m.dv[j1::cs::alpha], 7.0);
}

// An infinite der_phi passes unreported with status 0. A maintainer cannot rely on the status
// alone to know that both J1 derivatives are finite.
TEST_F(ModelRoutines, OnlyTheFirstDerivativeIsTested) {
    J1Cs m;
    m.dv[j1::cs::w] = kInf;  // the derivative of phi becomes infinite, the one of w stays finite
    j1::cs::Evaluate(m.dv.data(), 0, status_);
    EXPECT_EQ(status_.code, 0);
    EXPECT_TRUE(std::isinf(m.dv[j1::cs::der_phi]));
}

// --- SD1 ------------------------------------------------------------------

using sd1::lastTime;
using sd1::lastValue;
using sd1::previousTime;
using sd1::previousValue;

struct EstimatorCase {
    std::string name;
    std::array<double, 4> history;  // lastTime, lastValue, previousTime, previousValue
    double time;
    double velocity;
    // Nonzero shifts the samples even when time has not advanced and no estimate can be made.
    int forceShift;
    double expectedAcceleration;  // kUntouched: no estimate
    std::array<double, 4> expectedHistory;
};

class Estimator : public ModelRoutines, public testing::WithParamInterface<EstimatorCase> {};

TEST_P(Estimator, EstimatesAndShiftsAsTheSamplesAllow) {
    const EstimatorCase& c = GetParam();
    std::vector<double> dv(sd1::me::length, 0.0);
    dv[sd1::me::time] = c.time;
    dv[sd1::me::velocity] = c.velocity;
    dv[sd1::me::acceleration] = kUntouched;
    std::copy(c.history.begin(), c.history.end(), dv.begin() + sd1::me::inputHistory);
    // The start of the four history slots is passed in because each variant has its own
    // inputHistory index, so one routine serves both.
    sd1::UpdateInputHistory(dv.data(), sd1::me::inputHistory, c.forceShift);
    // acceleration was preset to kUntouched, so a row without an estimate checks that the slot was
    // not written, not that it became zero.
    EXPECT_EQ(Bits(dv[sd1::me::acceleration]), Bits(c.expectedAcceleration))
        << dv[sd1::me::acceleration] << " expected " << c.expectedAcceleration;
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(dv[static_cast<std::size_t>(sd1::me::inputHistory + k)], c.expectedHistory[static_cast<std::size_t>(k)])
            << "history slot " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Estimator,
    testing::Values(
        // Samples of V = T^2: the quadratic's derivative at 0.2 is 0.4, up to the last bit.
        EstimatorCase{"ThreePoint", {0.1, 0.01, 0.0, 0.0}, 0.2, 0.04, 0, std::nextafter(0.4, 0.0),
                      {0.2, 0.04, 0.1, 0.01}},
        EstimatorCase{"TwoPoint", {0.1, 0.01, 0.1, 0.01}, 0.2, 0.04, 0, 0.3, {0.2, 0.04, 0.1, 0.01}},
        EstimatorCase{"EqualTime", {0.1, 0.01, 0.0, 0.0}, 0.1, 0.04, 0, kUntouched, {0.1, 0.01, 0.0, 0.0}},
        EstimatorCase{"EarlierTime", {0.1, 0.01, 0.0, 0.0}, 0.05, 0.04, 0, kUntouched, {0.1, 0.01, 0.0, 0.0}},
        EstimatorCase{"NaNTime", {0.1, 0.01, 0.0, 0.0}, kNaN, 0.04, 0, kUntouched, {0.1, 0.01, 0.0, 0.0}},
        EstimatorCase{"ForcedShiftWithoutEstimate", {0.1, 0.01, 0.0, 0.0}, 0.1, 0.04, 1, kUntouched,
                      {0.1, 0.04, 0.1, 0.01}}),
    RowName());

// Estimating and shifting have separate conditions. A time 5e-11 after the last sample is late
// enough for an estimate, 1e-10 / 5e-11 = 2, but too close to replace the sample, so later
// estimates still measure from time 1.0. The check needs a tolerance because 1.0 + 5e-11 is
// rounded to a double before the difference is taken.
TEST_F(ModelRoutines, EstimatorJustAfterTheLastSampleEstimatesButKeepsTheSamples) {
    std::vector<double> dv(sd1::cs::length, 0.0);
    const double history[4] = {1.0, 0.0, 1.0, 0.0};
    std::copy(std::begin(history), std::end(history), dv.begin() + sd1::cs::inputHistory);
    dv[sd1::cs::time] = 1.0 + 5e-11;
    dv[sd1::cs::velocity] = 1e-10;
    sd1::UpdateInputHistory(dv.data(), sd1::cs::inputHistory, 0);
    // Two-point estimate over a difference of about 5e-11.
    EXPECT_NEAR(dv[sd1::cs::acceleration], 2.0, 1e-6);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(dv[static_cast<std::size_t>(sd1::cs::inputHistory + k)], history[k]);
}

// Damping and velocity are zero, which leaves the spring alone: 3.0 * (2.0 - 1.0 - 0.5) = 1.5. All
// these numbers are exact in binary, so plain equality is enough.
TEST_F(ModelRoutines, Sd1MeForceFollowsTheSpringTerm) {
    std::vector<double> dv(sd1::me::length, 0.0);
    sd1::me::SetDefaults(dv.data(), nullptr);
    dv[sd1::me::position] = 1.0;
    dv[sd1::me::positionOffset] = 0.5;
    dv[sd1::me::restLength] = 2.0;
    dv[sd1::me::stiffness] = 3.0;
    dv[sd1::me::damping] = 0.0;
    dv[sd1::me::velocity] = 0.0;
    sd1::me::Outputs(dv.data());
    EXPECT_EQ(dv[sd1::me::force], 1.5);
}

struct Sd1Variant {
    std::string name;
    const Model* model;
    // Start of the four history slots in this variant's DataVector.
    int historyIndex;
};

class Sd1Initialize : public ModelRoutines, public testing::WithParamInterface<Sd1Variant> {};

TEST_P(Sd1Initialize, AtTheDefaultsGivesNegativeZeroForceAndSeedsTheHistory) {
    const Sd1Variant& v = GetParam();
    std::vector<double> dv(static_cast<std::size_t>(v.model->constants.dataVectorLength), kUntouched);
    v.model->routines.setDefaults(dv.data(), nullptr);
    // A nonzero start time, so that the seeded sample times can be told from a default of 0.0.
    dv[0] = 0.75;
    v.model->routines.initialize(dv.data(), nullptr, status_);
    EXPECT_EQ(status_.code, 0);
    EXPECT_EQ(Bits(dv[sd1::me::force]), Bits(-0.0));
    // velocity copies the input -0.0; both samples sit at the start point, so no estimate is made.
    EXPECT_EQ(Bits(dv[sd1::me::velocity]), Bits(-0.0));
    EXPECT_EQ(Bits(dv[sd1::me::acceleration]), Bits(0.0));
    const double* history = dv.data() + v.historyIndex;
    EXPECT_EQ(history[lastTime], 0.75);
    EXPECT_EQ(history[previousTime], 0.75);
    EXPECT_EQ(Bits(history[lastValue]), Bits(-0.0));
    EXPECT_EQ(Bits(history[previousValue]), Bits(-0.0));
}

TEST_P(Sd1Initialize, NonFiniteInputIsADerivativeFailure) {
    const Sd1Variant& v = GetParam();
    for (const double input : {kNaN, -kInf}) {
        SCOPED_TRACE(input);
        // Both inputs run in one fixture, so the failure left by the previous pass has to be
        // cleared before the next check means anything.
        status_.code = 0;
        std::vector<double> dv(static_cast<std::size_t>(v.model->constants.dataVectorLength), 0.0);
        v.model->routines.setDefaults(dv.data(), nullptr);
        dv[0] = 0.75;
        dv[sd1::me::velocityInput] = input;
        v.model->routines.initialize(dv.data(), nullptr, status_);
        EXPECT_EQ(status_.code, 1);
        EXPECT_STREQ(MessageOf(status_), "Error at t=7.5000000000000000e-01: index-1 and derivative evaluation failure\n");
        // The failure stops before the history is seeded.
        EXPECT_EQ(dv[static_cast<std::size_t>(v.historyIndex + lastTime)], 0.0);
        // Evaluate must report the failure itself, so the code that Initialize set is cleared
        // first. The force still holds its default -0.0 afterwards; computed from a NaN or
        // infinite velocity it would be non-finite.
        status_.code = 0;
        v.model->routines.evaluate(dv.data(), 0, status_);
        EXPECT_EQ(status_.code, 1);
        EXPECT_EQ(Bits(dv[sd1::me::force]), Bits(-0.0)) << "outputs run only after a finite derivative";
    }
}

INSTANTIATE_TEST_SUITE_P(AllVariants, Sd1Initialize,
                         testing::Values(Sd1Variant{"ME", &sd1::kModelExchange, sd1::me::inputHistory},
                                         Sd1Variant{"CS", &sd1::kCoSimulation, sd1::cs::inputHistory}),
                         RowName());

// With the default parameters the position contributes -0.02 and the velocity -2.0. The comparison
// is exact, so regrouping the products or sums in Outputs can fail this test through a different
// last bit.
TEST_F(ModelRoutines, Sd1CsForceMultipliesInItsOwnOrder) {
    std::vector<double> dv(sd1::cs::length, 0.0);
    sd1::cs::SetDefaults(dv.data(), nullptr);
    dv[sd1::cs::position] = 0.02;
    dv[sd1::cs::velocity] = 2.0;
    sd1::cs::Outputs(dv.data());
    EXPECT_EQ(dv[sd1::cs::force], -2.02);
}

// Both old samples are dropped and replaced by the current point (0.3, 5.0), so no later estimate
// reaches back across the event. With the two samples equal, the next one falls back to the
// two-point slope. The event itself makes no estimate, so acceleration keeps its value.
TEST_F(ModelRoutines, Sd1EventUpdateReseedsBothSamplesAtTheCurrentPoint) {
    std::vector<double> dv(sd1::me::length, 0.0);
    const double history[4] = {0.1, 0.01, 0.0, 0.0};
    std::copy(std::begin(history), std::end(history), dv.begin() + sd1::me::inputHistory);
    dv[sd1::me::time] = 0.3;
    dv[sd1::me::velocity] = 5.0;
    dv[sd1::me::acceleration] = kUntouched;
    EXPECT_EQ(sd1::me::EventUpdate(dv.data(), nullptr, status_), 0);
    const double* h = dv.data() + sd1::me::inputHistory;
    EXPECT_EQ(h[lastTime], 0.3);
    EXPECT_EQ(h[previousTime], 0.3);
    EXPECT_EQ(h[lastValue], 5.0);
    EXPECT_EQ(h[previousValue], 5.0);
    EXPECT_EQ(dv[sd1::me::acceleration], kUntouched);
}

}  // namespace
}  // namespace corvane::test
