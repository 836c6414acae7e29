// The event iteration and its relation routines on a small fixture model whose
// indicator, derivative and discrete behaviour each test dictates through its
// parameters, so every relation kind, mode and failure can be reached.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "runtime/me/event_engine.h"
#include "runtime/status.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Fixture layout: two variables (a switch the relation may link to, and a
// counter), three parameters that script the routines, one state.
enum Slot : int {
    // The order follows the engine's layout: time in slot 0, then variables, parameters,
    // derivatives, pre-values and indicators. With 2 variables, 4 parameters and 1 state that puts
    // the derivative at 1 + 2 + 4 = 7, the pre-values at 8 and the indicators at 10. A slot added
    // here needs the counts in Constants changed with it.
    kTime = 0,
    kSwitch = 1,        // variable; relation 0 links here when configured as linked
    kCounter = 2,       // variable; the discrete-update step may keep changing it
    kIndicator0 = 3,    // parameter: value of indicator 0
    kIndicator1 = 4,    // parameter: value of indicator 1 (two-relation fixture)
    kDerivative = 5,    // parameter: what ModelDerivatives writes into the derivative slot
    kBehaviour = 6,     // parameter: bit 1 counter keeps changing, bit 2 derivatives poison the counter
    kDerSlot = 7,       // the one derivative slot
    // The engine copies the variables here, in the same order as slots 1 and 2, so a test can tell
    // which values a pass started from.
    kPreSwitch = 8,
    kPreCounter = 9,
    kIndicatorSlot0 = 10,
    kIndicatorSlot1 = 11,
};

// These are separate bits, so they can be added: a kBehaviour of 6.0 would poison the counter and
// let it change once.
constexpr int kCounterKeepsChanging = 1;
constexpr int kDerivativesPoisonCounter = 2;
constexpr int kCounterChangesOnce = 4;

// The model's routines are plain function pointers and cannot carry a test's state, so the record
// is a global. SetUp clears it, and a test that runs the engine in a loop must clear it between
// runs.
std::vector<int> actions;  // event action codes in call order

// The flags sit in the DataVector as a double. Integers this small are exact in a double, so the
// cast loses nothing.
bool Has(const double* dv, int flag) { return (static_cast<int>(dv[kBehaviour]) & flag) != 0; }

void Derivatives(double /*time*/, double* dv) {
    dv[kDerSlot] = dv[kDerivative];
    // The derivative itself can stay finite while a variable becomes NaN, which lets a test reach
    // the check of the variables separately from that of the derivatives.
    if (Has(dv, kDerivativesPoisonCounter)) dv[kCounter] = kNaN;
}

// Two values are written even for the model with one relation, so z must have room for both.
void Indicators(double /*time*/, const double* dv, double* z) {
    z[0] = dv[kIndicator0];
    z[1] = dv[kIndicator1];
}

void DiscreteUpdate(double* dv) {
    if (Has(dv, kCounterKeepsChanging)) dv[kCounter] += 1.0;
    // The test for 0.0 makes this settle by itself: the first call moves the counter from 0 to 1
    // and later calls leave it there, so the iteration can end.
    if (Has(dv, kCounterChangesOnce) && dv[kCounter] == 0.0) dv[kCounter] = 1.0;
}

// Code 1 flips the switch; the last code (numRelations + 1) is the discrete update.
int OneRelationAction(int code, double* dv) {
    actions.push_back(code);
    // The switch toggles between 0.0 and 1.0. For a linked relation this also changes which side
    // of the band is watched next.
    if (code == 1) dv[kSwitch] = 1.0 - dv[kSwitch];
    if (code == 2) DiscreteUpdate(dv);
    return 0;
}

// Code 2 belongs to the second relation here and is recorded without any effect, so the discrete
// update moves to code 3.
int TwoRelationAction(int code, double* dv) {
    actions.push_back(code);
    if (code == 1) dv[kSwitch] = 1.0 - dv[kSwitch];
    if (code == 3) DiscreteUpdate(dv);
    return 0;
}

// Both fixtures keep two indicator slots, so they share every index.
constexpr ModelConstants Constants(int numRelations) {
    // The length of 12 is 1 time, 2 variables, 4 parameters, 1 derivative, 2 pre-values and 2
    // indicators. It stays 12 with one relation, where the last slot is spare. An algebraic range
    // from 0 to -1 is empty.
    return ModelConstants{.dataVectorLength = 12, .numVariables = 2, .numParameters = 4, .numStates = 1,
                          .numEventIndicators = numRelations, .numRelations = numRelations,
                          .eventStateLength = numRelations * kRelationWords, .stateRefs = {}, .derivativeRefs = {},
                          .firstAlgebraic = 0, .lastAlgebraic = -1, .inputRef = 0, .streamHeader = {2.0, 4.0},
                          .defaultMinSampleStep = 0.025, .numStrings = 0, .parameterTunable = {}};
}

// Only the constants and the routines the engine calls are filled in.
Model FixtureModel(int numRelations, int (*action)(int, double*)) {
    Model model{};
    model.kind = FmiKind::ModelExchange;
    model.constants = Constants(numRelations);
    model.routines.derivatives = Derivatives;
    model.routines.eventIndicators = Indicators;
    model.routines.eventAction = action;
    return model;
}

const Model kOneRelation = FixtureModel(1, OneRelationAction);
const Model kTwoRelations = FixtureModel(2, TwoRelationAction);

// These tie the slot numbers to the offsets the engine computes from the constants. If a count and
// the enum drift apart, the build stops here instead of a test reading the wrong slot.
static_assert(Constants(2).firstDerivative() == kDerSlot);
static_assert(Constants(2).firstPreValue() == kPreSwitch);
static_assert(Constants(2).firstIndicator() == kIndicatorSlot0);

// The kinds differ in where a relation's starting truth comes from: the linked switch, the
// relation's own current word, or a fixed true. Bad is a relation of no kind at all.
enum class Kind { Linked, RisingEdge, OneWay, Bad };

// Words of one relation: current, previous, kind A, link, kind B.
std::array<EventWord, kRelationWords> Words(Kind kind, EventWord current, EventWord previous) {
    // One word selects each kind: a nonzero link, kind A or kind B. Bad leaves all three at 0, so
    // a link of 0 means that there is no link and not a link to the time slot.
    switch (kind) {
        case Kind::Linked: return {current, previous, 0, kSwitch, 0};
        case Kind::RisingEdge: return {current, previous, 1, 0, 0};
        case Kind::OneWay: return {current, previous, 0, 0, 1};
        case Kind::Bad: break;
    }
    return {current, previous, 0, 0, 0};
}

// Compares doubles by their bit patterns, because NaN is unequal to itself and 0.0 equals -0.0.
// Only bits can show that a vector holding NaN was left untouched.
std::vector<std::uint64_t> Bits(const std::vector<double>& values) {
    std::vector<std::uint64_t> bits;
    for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
    return bits;
}

class EventEngine : public testing::Test {
protected:
    // Runs before each test, and a test may call it again to start afresh inside a loop. It does
    // not reset status_, so a code raised by an earlier run stays pending.
    void SetUp() override {
        actions.clear();
        dv.assign(12, 0.0);
        // This time is what the expected messages print as t=1.500000.
        dv[kTime] = 1.5;
        dv[kDerivative] = 0.25;
        // There is room for two relations in every test, and the model with one relation uses the
        // first half.
        es.assign(2 * kRelationWords, 0);
    }
    // Replaces all the words of one relation, starting at relation * kRelationWords. A change to a
    // single word, such as a link, must therefore come after this call.
    void Configure(int relation, Kind kind, EventWord current, EventWord previous) {
        const auto words = Words(kind, current, previous);
        std::copy(words.begin(), words.end(), es.begin() + relation * kRelationWords);
    }
    int Run(int mode, const Model& model = kOneRelation) {
        // The engine works directly on dv and es, so after a run the tests read its results,
        // including those of a failed run, from these vectors.
        return RunEvents(model, dv.data(), es.data(), mode, kMaxEventIterations, status_);
    }

    std::vector<double> dv;
    std::vector<EventWord> es;
    // The reference below points into owned_, so owned_ is declared first and is constructed
    // before it.
    StandaloneStatus owned_;
    ModelStatus& status_ = owned_.status;
};

// --- RelationUpdate -------------------------------------------------------

struct UpdateCase {
    std::string name;
    Kind kind;
    // The starting words often differ from the expected ones even where no event is expected, so
    // that a row shows whether the words were really rewritten.
    EventWord current, previous;
    double linked;  // value of the switch (only linked relations read it)
    double z;
    int expectedResult;
    EventWord expectedCurrent, expectedPrevious;
};

class RelationUpdateRule : public EventEngine, public testing::WithParamInterface<UpdateCase> {};

TEST_P(RelationUpdateRule, AppliesTheHysteresisOfItsKind) {
    const UpdateCase& c = GetParam();
    Configure(0, c.kind, c.current, c.previous);
    dv[kSwitch] = c.linked;
    const double z[] = {c.z};
    // The result is 1 if a relation changed in a way that needs an event, 0 if none did, and -1
    // for a relation that cannot be evaluated.
    EXPECT_EQ(RelationUpdate(kOneRelation.constants, z, dv.data(), es.data()), c.expectedResult);
    EXPECT_EQ(es[kCurrentWord], c.expectedCurrent);
    EXPECT_EQ(es[kPreviousWord], c.expectedPrevious);
}

// These are the doubles next to the band edges, on the outside. Paired with rows at exactly -1e-10
// and 1e-10 they pin the comparisons as strict: the edge itself still belongs to the band.
const double kJustBelowBand = std::nextafter(-1e-10, -1.0);
const double kJustAboveBand = std::nextafter(1e-10, 1.0);

// A true relation falls when z < -1e-10 and a false one rises when z > 1e-10; NaN fails both
// comparisons and changes nothing. Linked takes its starting truth from the switch: with stored
// words 1, 0, a switch of 1.0 and z just below the band, previous becomes 1, current 0 and the
// result 1. RisingEdge starts from its current word and reports a rise alone, so a fall sets both
// words to 0 with result 0. OneWay starts from true each time. Bad leaves its words as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, RelationUpdateRule,
    testing::Values(
        UpdateCase{"LinkedTrueAtLowerBandEdge", Kind::Linked, 1, 0, 1.0, -1e-10, 0, 1, 1},
        UpdateCase{"LinkedTrueJustBelowBand", Kind::Linked, 1, 0, 1.0, kJustBelowBand, 1, 0, 1},
        UpdateCase{"LinkedTrueAtZero", Kind::Linked, 0, 0, 1.0, 0.0, 0, 1, 1},
        UpdateCase{"LinkedTrueNaN", Kind::Linked, 0, 0, 1.0, kNaN, 0, 1, 1},
        UpdateCase{"LinkedFalseAtUpperBandEdge", Kind::Linked, 1, 1, 0.0, 1e-10, 0, 0, 0},
        UpdateCase{"LinkedFalseJustAboveBand", Kind::Linked, 0, 1, 0.0, kJustAboveBand, 1, 1, 0},
        UpdateCase{"LinkedFalseNaN", Kind::Linked, 1, 1, 0.0, kNaN, 0, 0, 0},
        UpdateCase{"LinkedNotExactlyOneIsFalse", Kind::Linked, 0, 1, 0.999, 2e-10, 1, 1, 0},
        UpdateCase{"RisingFromFalsePastBand", Kind::RisingEdge, 0, 0, 0.0, kJustAboveBand, 1, 1, 0},
        UpdateCase{"RisingFromFalseAtBandEdge", Kind::RisingEdge, 0, 0, 0.0, 1e-10, 0, 0, 0},
        UpdateCase{"RisingFromTrueFallsSilently", Kind::RisingEdge, 1, 1, 0.0, kJustBelowBand, 0, 0, 0},
        UpdateCase{"RisingFromTrueAtBandEdge", Kind::RisingEdge, 1, 1, 0.0, -1e-10, 0, 1, 1},
        UpdateCase{"RisingFromTrueStaysHigh", Kind::RisingEdge, 1, 1, 0.0, 5.0, 0, 1, 1},
        UpdateCase{"RisingNaN", Kind::RisingEdge, 0, 0, 0.0, kNaN, 0, 0, 0},
        UpdateCase{"OneWayFalls", Kind::OneWay, 1, 0, 0.0, kJustBelowBand, 1, 0, 1},
        UpdateCase{"OneWayAtBandEdge", Kind::OneWay, 0, 0, 0.0, -1e-10, 0, 1, 1},
        UpdateCase{"OneWayNaN", Kind::OneWay, 0, 0, 0.0, kNaN, 0, 1, 1},
        UpdateCase{"BadRefused", Kind::Bad, 1, 0, 1.0, -1.0, -1, 1, 0}),
    RowName());

TEST_F(EventEngine, RelationUpdateStopsAtTheFirstBadRelation) {
    Configure(0, Kind::Bad, 0, 0);
    Configure(1, Kind::OneWay, 1, 0);
    // The second value lies below the band and would turn the second relation's words from 1, 0
    // into 0, 1. Finding them unchanged shows that the loop stopped.
    const double z[] = {1.0, -1.0};
    EXPECT_EQ(RelationUpdate(kTwoRelations.constants, z, dv.data(), es.data()), -1);
    EXPECT_EQ(es[kRelationWords + kCurrentWord], 1) << "the relation after the bad one was processed";
    EXPECT_EQ(es[kRelationWords + kPreviousWord], 0);
}

// Link words can come from the host (integer access, a restored state): a
// link past the DataVector must never be followed.
TEST_F(EventEngine, LinkOutsideTheDataVectorIsABadRelation) {
    // The first link, 12, is one past the last slot, and the others lie far beyond it.
    for (const EventWord link : {EventWord{12}, EventWord{1} << 40, std::numeric_limits<EventWord>::max()}) {
        SCOPED_TRACE(testing::Message() << "link " << link);
        Configure(0, Kind::Linked, 1, 1);
        es[kLinkWord] = link;
        const double z[] = {-1.0};
        EXPECT_EQ(RelationUpdate(kOneRelation.constants, z, dv.data(), es.data()), -1);
        double shifted[] = {1.0};
        EXPECT_EQ(ShiftEventIndicators(kOneRelation.constants, shifted, dv.data(), es.data()), -1);
        EXPECT_EQ(shifted[0], 1.0);
        // A pending failure would keep its earlier message, so the code is cleared to let each
        // link raise its own.
        status_.code = 0;
        EXPECT_EQ(Run(kEventCheck), kEventBadRelation);
        EXPECT_STREQ(MessageOf(status_), "internal error: bad event at t=1.500000");
    }
    // With slot 11 at 1.0 the relation starts out true, and z = -1.0 lies below the band, so a
    // result of 1 shows that the slot was read.
    Configure(0, Kind::Linked, 1, 1);
    es[kLinkWord] = 11;  // the last slot is still inside and is followed
    dv[11] = 1.0;
    const double z[] = {-1.0};
    EXPECT_EQ(RelationUpdate(kOneRelation.constants, z, dv.data(), es.data()), 1);
}

TEST_F(EventEngine, RelationUpdateReportsAChangeOfAnyRelation) {
    // This relation stays true at z = 1.0 and the next one rises from 0 to 1, so the result must
    // cover all the relations and not just the first.
    Configure(0, Kind::OneWay, 1, 1);
    Configure(1, Kind::RisingEdge, 0, 0);
    const double z[] = {1.0, 1.0};
    EXPECT_EQ(RelationUpdate(kTwoRelations.constants, z, dv.data(), es.data()), 1);
    EXPECT_EQ(es[kRelationWords + kCurrentWord], 1);
}

// --- RelationInit and ShiftEventIndicators ---------------------------------

struct InitCase {
    std::string name;
    Kind kind;
    double linked;
    double z;
    EventWord expectedCurrent;
};

class RelationInitRule : public EventEngine, public testing::WithParamInterface<InitCase> {};

TEST_P(RelationInitRule, SetsTheCurrentValueOnly) {
    const InitCase& c = GetParam();
    // The routine is expected to set 0 or 1, so a 7 that remains shows a word that was not
    // written.
    Configure(0, c.kind, 7, 7);
    dv[kSwitch] = c.linked;
    const double z[] = {c.z};
    RelationInit(kOneRelation.constants, z, dv.data(), es.data());
    EXPECT_EQ(es[kCurrentWord], c.expectedCurrent);
    EXPECT_EQ(es[kPreviousWord], 7);
}

// The sign of z decides first, without any band: 1e-300 gives 1 and -1e-300 gives 0. Zero,
// negative zero and NaN have no side, so the kind decides: a linked relation takes the switch,
// OneWay becomes 1 and RisingEdge becomes 0. The last two rows set the switch to 1.0 to show that
// RisingEdge ignores it.
INSTANTIATE_TEST_SUITE_P(Cases, RelationInitRule,
                         testing::Values(InitCase{"Positive", Kind::Linked, 0.0, 1e-300, 1},
                                         InitCase{"Negative", Kind::OneWay, 1.0, -1e-300, 0},
                                         InitCase{"ZeroLinkedTrue", Kind::Linked, 1.0, 0.0, 1},
                                         InitCase{"NegativeZeroLinkedFalse", Kind::Linked, 0.0, -0.0, 0},
                                         InitCase{"NaNLinkedTrue", Kind::Linked, 1.0, kNaN, 1},
                                         InitCase{"ZeroOneWay", Kind::OneWay, 0.0, 0.0, 1},
                                         InitCase{"ZeroRisingEdge", Kind::RisingEdge, 1.0, 0.0, 0},
                                         InitCase{"NaNRisingEdge", Kind::RisingEdge, 1.0, kNaN, 0}),
                         RowName());

struct ShiftCase {
    std::string name;
    Kind kind;
    EventWord current;
    double linked;
    int expectedResult;
    double expected;  // shifted value of an indicator of 1.0
};

class ShiftRule : public EventEngine, public testing::WithParamInterface<ShiftCase> {};

TEST_P(ShiftRule, ShiftsTowardsTheSideTheRelationLeaves) {
    const ShiftCase& c = GetParam();
    Configure(0, c.kind, c.current, c.current);
    dv[kSwitch] = c.linked;
    double z[] = {1.0};
    EXPECT_EQ(ShiftEventIndicators(kOneRelation.constants, z, dv.data(), es.data()), c.expectedResult);
    // The comparison is exact, so the shift has to be a single addition or subtraction of 2e-10 in
    // double precision.
    EXPECT_EQ(z[0], c.expected);
}

// A true relation shifts its indicator up by 2e-10 and a false one down, except that OneWay shifts
// down here with its current word at 1. The Linked rows store a current word opposite to the
// switch, and the RisingEdge rows set the switch opposite to the word, which shows which of the
// two each kind reads.
INSTANTIATE_TEST_SUITE_P(Cases, ShiftRule,
                         testing::Values(ShiftCase{"LinkedTrue", Kind::Linked, 0, 1.0, 0, 1.0 + 2e-10},
                                         ShiftCase{"LinkedFalse", Kind::Linked, 1, 0.0, 0, 1.0 - 2e-10},
                                         ShiftCase{"RisingEdgeTrue", Kind::RisingEdge, 1, 0.0, 0, 1.0 + 2e-10},
                                         ShiftCase{"RisingEdgeFalse", Kind::RisingEdge, 0, 1.0, 0, 1.0 - 2e-10},
                                         ShiftCase{"OneWay", Kind::OneWay, 1, 1.0, 0, 1.0 - 2e-10},
                                         ShiftCase{"Bad", Kind::Bad, 1, 1.0, -1, 1.0}),
                         RowName());

TEST_F(EventEngine, ShiftStopsAtTheFirstBadRelation) {
    Configure(0, Kind::OneWay, 1, 1);
    Configure(1, Kind::Bad, 1, 1);
    double z[] = {1.0, 1.0};
    EXPECT_EQ(ShiftEventIndicators(kTwoRelations.constants, z, dv.data(), es.data()), -1);
    // The shift made before the bad relation was met stays in place, so after a result of -1 the
    // array may be partly shifted.
    EXPECT_EQ(z[0], 1.0 - 2e-10);
    EXPECT_EQ(z[1], 1.0);

    // With the order reversed the bad relation comes first, so the valid one behind it must not be
    // reached.
    Configure(0, Kind::Bad, 1, 1);
    Configure(1, Kind::OneWay, 1, 1);
    double w[] = {1.0, 1.0};
    EXPECT_EQ(ShiftEventIndicators(kTwoRelations.constants, w, dv.data(), es.data()), -1);
    EXPECT_EQ(w[1], 1.0) << "an indicator after the bad relation was shifted";
}

// --- RunEvents: the three modes -------------------------------------------

TEST_F(EventEngine, EventCheckWithoutChangeReturnsAtOnceWithFreshPreValues) {
    Configure(0, Kind::Linked, 1, 0);
    dv[kSwitch] = 1.0;
    dv[kCounter] = 3.0;
    dv[kIndicator0] = 0.5;
    // The value -9.0 occurs nowhere else in the setup, so finding the variables' values here
    // afterwards proves that they were copied.
    dv[kPreSwitch] = dv[kPreCounter] = -9.0;
    EXPECT_EQ(Run(kEventCheck), 0);
    EXPECT_TRUE(actions.empty());
    EXPECT_EQ(dv[kPreSwitch], 1.0);
    EXPECT_EQ(dv[kPreCounter], 3.0);
    EXPECT_EQ(dv[kIndicatorSlot0], 0.5);
    EXPECT_EQ(es[kPreviousWord], 1);
    EXPECT_EQ(dv[kDerSlot], 0.0) << "no derivative evaluation without a change";
}

TEST_F(EventEngine, EventCheckAppliesAChangeAndIteratesUntilQuiet) {
    Configure(0, Kind::Linked, 1, 1);
    dv[kSwitch] = 1.0;
    // This is the smallest step outside the band, so the whole iteration is started by the least
    // indicator that counts as an event.
    dv[kIndicator0] = kJustBelowBand;
    EXPECT_EQ(Run(kEventCheck), 0);
    // Pass 0 flips the switch (code 1) and runs the discrete update (code 2);
    // pass 1 finds the relation settled and nothing changed.
    EXPECT_EQ(actions, (std::vector<int>{1, 2, 2}));
    // With the switch at 0.0 the relation starts from false and would need an indicator above
    // 1e-10 to change again. The same negative indicator is therefore quiet in the next pass.
    EXPECT_EQ(dv[kSwitch], 0.0);
    EXPECT_EQ(es[kCurrentWord], 0);
    EXPECT_EQ(es[kPreviousWord], 0);
    // The last pass copied the variables again after the flip, so the pre-value has caught up with
    // the switch.
    EXPECT_EQ(dv[kPreSwitch], 0.0);
    EXPECT_EQ(dv[kDerSlot], 0.25);
}

TEST_F(EventEngine, IndicatorInsideTheBandOrNaNCausesNoEvent) {
    for (const double z : {-1e-10, 0.0, -0.0, kNaN}) {
        SCOPED_TRACE(z);
        actions.clear();
        // The words and the switch are set again for each value, so no result depends on the run
        // before it.
        Configure(0, Kind::Linked, 1, 1);
        dv[kSwitch] = 1.0;
        dv[kIndicator0] = z;
        EXPECT_EQ(Run(kEventCheck), 0);
        EXPECT_TRUE(actions.empty());
        EXPECT_EQ(dv[kSwitch], 1.0);
        EXPECT_EQ(es[kCurrentWord], 1);
    }
}

TEST_F(EventEngine, DiscreteStepSkipsTheRelationsInItsFirstPass) {
    Configure(0, Kind::Linked, 1, 1);
    dv[kSwitch] = 1.0;
    dv[kIndicator0] = -1.0;  // would be an event in the other modes
    // An arbitrary marker: evaluating the indicators would overwrite it with -1.0.
    dv[kIndicatorSlot0] = 123.0;
    EXPECT_EQ(Run(kDiscreteStep), 0);
    EXPECT_EQ(actions, (std::vector<int>{2}));
    EXPECT_EQ(dv[kSwitch], 1.0);
    EXPECT_EQ(dv[kIndicatorSlot0], 123.0) << "indicators were evaluated";
}

TEST_F(EventEngine, DiscreteStepEvaluatesTheRelationsAfterAChange) {
    Configure(0, Kind::Linked, 1, 1);
    dv[kSwitch] = 1.0;
    dv[kIndicator0] = -1.0;
    // The counter goes from 0 to 1 in the first update and then rests. That single change is what
    // makes the engine look at the relations.
    dv[kBehaviour] = kCounterChangesOnce;
    EXPECT_EQ(Run(kDiscreteStep), 0);
    // Pass 0: the update alone changes the counter; the relation change found
    // after it is applied in pass 1; pass 2 finds everything settled.
    EXPECT_EQ(actions, (std::vector<int>{2, 1, 2, 2}));
    EXPECT_EQ(dv[kSwitch], 0.0);
    EXPECT_EQ(dv[kCounter], 1.0);
}

TEST_F(EventEngine, InitialIterationRunsOnePassEvenWithoutChange) {
    Configure(0, Kind::Linked, 1, 0);
    dv[kSwitch] = 1.0;
    dv[kIndicator0] = 0.5;
    EXPECT_EQ(Run(kInitialIteration), 0);
    // The event check returns without any action from this same kind of quiet state, while this
    // mode still runs the discrete update once.
    EXPECT_EQ(actions, (std::vector<int>{2}));
    EXPECT_EQ(dv[kIndicatorSlot0], 0.5);
    EXPECT_EQ(es[kPreviousWord], 1);
}

// --- RunEvents: failures ---------------------------------------------------

TEST_F(EventEngine, UndefinedVariableOnEntryChangesNothing) {
    for (const double bad : {kNaN, kInf, -kInf}) {
        for (const int slot : {kSwitch, kCounter}) {
            SCOPED_TRACE(testing::Message() << bad << " in slot " << slot);
            // The previous round left a NaN or an infinity in the vectors, so each round starts
            // from a fresh setup.
            SetUp();
            Configure(0, Kind::Linked, 1, 0);
            dv[kSwitch] = 1.0;
            // This would be an event if the iteration began, so the empty action list below shows
            // that the entry check comes before the relations.
            dv[kIndicator0] = -1.0;
            // The bad value is written last, because for kSwitch it has to replace the 1.0 set
            // above.
            dv[slot] = bad;
            const auto dvBefore = Bits(dv);
            const auto esBefore = es;
            EXPECT_EQ(Run(kEventCheck), kEventUndefinedOnEntry);
            EXPECT_EQ(status_.code, 1);
            EXPECT_STREQ(MessageOf(status_), "undefined value encountered on entry into RunEvents at t=1.500000");
            EXPECT_EQ(Bits(dv), dvBefore);
            EXPECT_EQ(es, esBefore);
            EXPECT_TRUE(actions.empty());
        }
    }
}

TEST_F(EventEngine, PassLimitReportsTheCountOfOneHundred) {
    Configure(0, Kind::Linked, 1, 1);
    dv[kSwitch] = 1.0;
    // The indicator stays on the true side, so the relation causes no action and the counter alone
    // keeps the iteration going.
    dv[kIndicator0] = 0.5;
    dv[kBehaviour] = kCounterKeepsChanging;
    EXPECT_EQ(Run(kInitialIteration), kEventIterationLimit);
    EXPECT_STREQ(MessageOf(status_), "maximum number of event iterations reached (100) at t=1.500000");
    EXPECT_EQ(status_.code, 1);
    // Passes 0 to 100 each ran the discrete update; the counter keeps the last one (no rollback).
    EXPECT_EQ(actions, std::vector<int>(101, 2));
    EXPECT_EQ(dv[kCounter], 101.0);
}

struct FailureCase {
    std::string name;
    int behaviour;
    double derivative;
    Kind kind;
    int mode;
    int expectedCode;
    const char* expectedMessage;
};

class RunEventsFailure : public EventEngine, public testing::WithParamInterface<FailureCase> {};

TEST_P(RunEventsFailure, ReturnsItsCodeWithItsMessage) {
    const FailureCase& c = GetParam();
    Configure(0, c.kind, 1, 1);
    dv[kSwitch] = 1.0;
    // With the switch at 1.0 this starts a pass in the event check, which is how the derivative
    // rows get as far as evaluating a derivative.
    dv[kIndicator0] = -1.0;  // an event for a linked relation
    dv[kDerivative] = c.derivative;
    dv[kBehaviour] = c.behaviour;
    EXPECT_EQ(Run(c.mode), c.expectedCode);
    EXPECT_EQ(status_.code, 1);
    EXPECT_STREQ(MessageOf(status_), c.expectedMessage);
}

// The two bad relation rows reach the same code by different routes. The event check evaluates the
// relations before its first pass and fails there. The discrete step skips them at first, so its
// row also keeps the counter changing, which forces the relations to be evaluated inside a pass.
// The poison row keeps a finite derivative of 0.25, so that it is the variable that fails. An
// infinite derivative counts as a failure just like NaN.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunEventsFailure,
    testing::Values(
        FailureCase{"DerivativeNaN", 0, kNaN, Kind::Linked, kEventCheck, kEventDerivativeFailure,
                    "index-1 and derivative evaluation failure on event at t=1.500000"},
        FailureCase{"DerivativeInfinite", 0, -kInf, Kind::Linked, kEventCheck, kEventDerivativeFailure,
                    "index-1 and derivative evaluation failure on event at t=1.500000"},
        FailureCase{"VariableUndefinedAfterAPass", kDerivativesPoisonCounter, 0.25, Kind::Linked, kEventCheck,
                    kEventUndefinedDuringIteration,
                    "undefined value encountered during execution of RunEvents at t=1.500000"},
        FailureCase{"BadRelationBeforeThePasses", 0, 0.25, Kind::Bad, kEventCheck, kEventBadRelation,
                    "internal error: bad event at t=1.500000"},
        FailureCase{"BadRelationInsideAPass", kCounterKeepsChanging, 0.25, Kind::Bad, kDiscreteStep,
                    kEventBadRelation, "internal error: bad event at t=1.500000"}),
    RowName());

TEST_F(EventEngine, NoRollbackAfterAFailedPass) {
    Configure(0, Kind::Linked, 1, 1);
    dv[kSwitch] = 1.0;
    dv[kIndicator0] = -1.0;
    dv[kDerivative] = kNaN;
    EXPECT_EQ(Run(kEventCheck), kEventDerivativeFailure);
    EXPECT_EQ(dv[kSwitch], 0.0) << "the applied event action was undone";
    // Both words are 0 because a linked relation whose switch now reads 0.0 starts from false and
    // stays there at z = -1.0.
    EXPECT_EQ(es[kCurrentWord], 0);
    EXPECT_EQ(es[kPreviousWord], 0);
    // NaN equals nothing, itself included, so an equality check could not confirm it.
    EXPECT_TRUE(std::isnan(dv[kDerSlot]));
    EXPECT_EQ(dv[kPreSwitch], 1.0) << "pre-values stay those copied before the failing pass";
}

struct PendingCase {
    std::string name;
    // The status raised before the run, as if an earlier call had left it pending.
    int status;
    bool keepsMessage;
};

class PendingStatus : public EventEngine, public testing::WithParamInterface<PendingCase> {};

TEST_P(PendingStatus, APendingFailureKeepsTheEarlierMessage) {
    const PendingCase& c = GetParam();
    // The text goes in as an argument of "%s" and ends in a newline, which the comparison below
    // expects to find unchanged.
    RaiseModelStatus(status_, c.status, "%s", "earlier message\n");
    Configure(0, Kind::Bad, 0, 0);
    // The return value reports this run's own failure whatever was pending. Only the stored code
    // and message depend on the earlier status.
    EXPECT_EQ(Run(kEventCheck), kEventBadRelation);
    EXPECT_EQ(status_.code, c.keepsMessage ? c.status : 1);
    EXPECT_STREQ(MessageOf(status_), c.keepsMessage ? "earlier message\n" : "internal error: bad event at t=1.500000");
}

// Positive codes count as pending failures and keep both their code and their message. A warning
// of -1 or a code of 0 gives way to the new failure, which stores 1 and its own text.
INSTANTIATE_TEST_SUITE_P(Cases, PendingStatus,
                         testing::Values(PendingCase{"Error", 1, true}, PendingCase{"StopRequested", 2, true},
                                         PendingCase{"Warning", -1, false}, PendingCase{"None", 0, false}),
                         RowName());

}  // namespace
}  // namespace corvane::test
