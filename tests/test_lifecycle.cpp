// The instance lifecycle: experiment setup, the lazy initialization around
// fmi2EnterInitializationMode and fmi2ExitInitializationMode, terminate and
// reset, and the algebraic copy-back of Model Exchange-type instances.
#include <cmath>
#include <limits>
#include <tuple>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const Deliverable& J1ModelExchange() { return kDeliverables[0]; }
const Deliverable& J1CoSimulation() { return kDeliverables[1]; }
const Deliverable& SD1ModelExchange() { return kDeliverables[2]; }
const Deliverable& SD1CoSimulation() { return kDeliverables[3]; }

bool IsModelExchange(const Deliverable& deliverable) { return deliverable.kind == host::Interface::ModelExchange; }

// What the library's routines write as defaults, read from the same source the library is built from.
std::vector<double> ModelDefaults(const Model& model) {
    std::vector<double> dataVector(static_cast<std::size_t>(model.constants.dataVectorLength));
    std::vector<EventWord> eventState(static_cast<std::size_t>(std::max(1, model.constants.eventStateLength)));
    model.routines.setDefaults(dataVector.data(), eventState.data());
    return dataVector;
}

// Every DataVector entry through fmi2GetReal.
std::vector<double> AllReals(LoadedFmu& fmu, fmi2Component c) {
    std::vector<fmi2ValueReference> refs(static_cast<std::size_t>(fmu.constants().dataVectorLength));
    for (std::size_t i = 0; i < refs.size(); ++i) refs[i] = static_cast<fmi2ValueReference>(i);
    std::vector<double> values(refs.size());
    EXPECT_EQ(fmu.api().fmi2GetReal(c, refs.data(), refs.size(), values.data()), fmi2OK);
    return values;
}

// A StartValues entry as the instance's serialized state holds it.
double SavedStartValue(LoadedFmu& fmu, fmi2Component c, int index) {
    const Bytes state = SerializedState(fmu, c);
    return ReadAt<double>(state, LayoutOf(fmu, state).startValues + 8 * static_cast<std::size_t>(index));
}

class Lifecycle : public testing::TestWithParam<Deliverable> {
protected:
    LoadedFmu fmu_{GetParam()};
    const host::Fmi2Api& api_ = fmu_.api();
    const ModelConstants& constants_ = fmu_.constants();
};

TEST_P(Lifecycle, InitializesAtTheExperimentStartTimeUnlessTheHostSetsTheTime) {
    fmi2Component plain = fmu_.Instantiate();
    StartRun(fmu_, plain, 0.5);
    EXPECT_EQ(RealValue(fmu_, plain, 0), 0.5);

    fmi2Component timed = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, timed, 0.5), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu_, timed, 0, 0.25), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(timed), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(timed), fmi2OK);
    EXPECT_EQ(RealValue(fmu_, timed, 0), 0.25);
}

TEST_P(Lifecycle, SecondRunAfterTerminateAndResetStartsFromTheDefaults) {
    fmi2Component fresh = fmu_.Instantiate();
    StartRun(fmu_, fresh);
    const std::vector<double> reference = AllReals(fmu_, fresh);

    fmi2Component c = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu_, c, constants_.firstParameter(), 2.0), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu_, c, constants_.inputRef, 0.5), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_NE(AllReals(fmu_, c), reference) << "the first run must differ for the test to mean anything";

    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);
    ASSERT_EQ(api_.fmi2Reset(c), fmi2OK);
    StartRun(fmu_, c);
    EXPECT_EQ(AllReals(fmu_, c), reference);
}

// A Co-Simulation-type instance gets its defaults back at once, the time
// included; a Model Exchange-type instance keeps its DataVector until the
// next initialization rewrites it.
TEST_P(Lifecycle, ResetRewritesTheDataVectorOnlyWithoutStartValues) {
    fmi2Component c = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, c, 0.5), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu_, c, constants_.firstParameter(), 2.0), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(api_.fmi2Reset(c), fmi2OK);

    const std::vector<double> defaults = ModelDefaults(*GetParam().model);
    const bool keeps = IsModelExchange(GetParam());
    EXPECT_EQ(RealValue(fmu_, c, 0), keeps ? 0.5 : 0.0);
    EXPECT_EQ(RealValue(fmu_, c, constants_.firstParameter()),
              keeps ? 2.0 : defaults[static_cast<std::size_t>(constants_.firstParameter())]);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Lifecycle, testing::ValuesIn(kDeliverables), DeliverableName());

class CoSimulationStopTime : public Lifecycle {};

TEST_P(CoSimulationStopTime, EnforcedOnlyWhenDefined) {
    fmi2Component undefined = fmu_.Instantiate();
    ASSERT_EQ(api_.fmi2SetupExperiment(undefined, fmi2False, 0.0, 0.0, fmi2False, 0.05), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(undefined), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(undefined), fmi2OK);
    EXPECT_EQ(api_.fmi2DoStep(undefined, 0.0, 0.1, fmi2True), fmi2OK);

    fmi2Component defined = fmu_.Instantiate();
    ASSERT_EQ(api_.fmi2SetupExperiment(defined, fmi2False, 0.0, 0.0, fmi2True, 0.05), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(defined), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(defined), fmi2OK);
    EXPECT_EQ(api_.fmi2DoStep(defined, 0.0, 0.1, fmi2True), fmi2Error);
}

INSTANTIATE_TEST_SUITE_P(CoSimulationLibraries, CoSimulationStopTime,
                         testing::Values(J1CoSimulation(), SD1CoSimulation()), DeliverableName());

// Whether a call evaluates the model is seen through the instance's model
// status: with a failure pending, an evaluation fails with its message, and a
// call that does not evaluate passes. A failed evaluation after
// initialization clears it again.
class EvaluationCount : public testing::TestWithParam<FailingStart> {
protected:
    fmi2Type fmuType() const { return IsModelExchange(GetParam().deliverable) ? fmi2ModelExchange : fmi2CoSimulation; }

    void RaisePendingFailure(fmi2Component c) {
        PendFailure(fmu_, c, 1, kPending);
        fmu_.logger().clear();
    }

    // Also proves the status was still raised, so a call that passed before did not evaluate.
    void ExpectFailureStillPending(fmi2Component c) {
        ASSERT_EQ(SetRealValue(fmu_, c, fmu_.constants().inputRef, 1.0), fmi2OK);
        double value = 0.0;
        const auto vr = static_cast<fmi2ValueReference>(fmu_.constants().inputRef);
        EXPECT_EQ(api_.fmi2GetReal(c, &vr, 1, &value), fmi2Discard);
        EXPECT_EQ(api_.fmi2GetReal(c, &vr, 1, &value), fmi2OK);
    }

    fmi2Component Entered() {
        fmi2Component c = fmu_.Instantiate(fmuType(), false, "observed");
        EXPECT_EQ(StartExperiment(fmu_, c), fmi2OK);
        EXPECT_EQ(api_.fmi2EnterInitializationMode(c), fmi2OK);
        return c;
    }

    static constexpr const char* kPending = "pending failure\n";
    LoadedFmu fmu_{GetParam().deliverable};
    const host::Fmi2Api& api_ = fmu_.api();
};

TEST_P(EvaluationCount, EnterEvaluatesNothingAndExitEvaluates) {
    fmi2Component c = Entered();
    RaisePendingFailure(c);
    EXPECT_EQ(api_.fmi2ExitInitializationMode(c), fmi2Error);
    const auto records = fmu_.logger().records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].instanceName, "observed");
    EXPECT_EQ(records[0].text, std::string("[fmi2ExitInitializationMode]: ") + kPending);
}

TEST_P(EvaluationCount, GetterEvaluatesAndExitThenDoesNot) {
    fmi2Component c = Entered();
    RealValue(fmu_, c, 1);
    RaisePendingFailure(c);
    EXPECT_EQ(api_.fmi2ExitInitializationMode(c), fmi2OK);
    EXPECT_TRUE(fmu_.logger().records().empty());
    ExpectFailureStillPending(c);
}

TEST_P(EvaluationCount, SetterAfterGetterMakesExitEvaluateAgain) {
    fmi2Component c = Entered();
    RealValue(fmu_, c, 1);
    ASSERT_EQ(SetRealValue(fmu_, c, fmu_.constants().inputRef, 0.5), fmi2OK);
    RaisePendingFailure(c);
    EXPECT_EQ(api_.fmi2ExitInitializationMode(c), fmi2Error);
}

INSTANTIATE_TEST_SUITE_P(FailingLibraries, EvaluationCount, testing::ValuesIn(kFailingStarts), FailingStartName());

struct StartValueCase {
    const char* name;
    double value;
    bool applied;  // finite values replace the default, the others are skipped
};

constexpr StartValueCase kStartValueCases[] = {
    {"NaN", kNaN, false},       {"PlusInfinity", kInf, false}, {"MinusInfinity", -kInf, false},
    {"Finite", 2.5, true},      {"MinusZero", -0.0, true},
};

// A parameter whose default is neither zero nor needed non-zero by the initialization.
struct StartValueTarget {
    Deliverable deliverable;
    int parameter;
};

class StartValues : public testing::TestWithParam<std::tuple<StartValueTarget, StartValueCase>> {};

TEST_P(StartValues, OnlyFiniteOnesReplaceTheDefault) {
    const auto& [target, row] = GetParam();
    const auto& [deliverable, parameter] = target;
    LoadedFmu fmu(deliverable);
    const double fallback = ModelDefaults(*deliverable.model)[static_cast<std::size_t>(parameter)];
    ASSERT_NE(fallback, 0.0) << "a default of zero cannot tell -0.0 apart";

    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu, c, parameter, row.value), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
    const double expected = row.applied ? row.value : fallback;
    const double actual = RealValue(fmu, c, parameter);
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(std::signbit(actual), std::signbit(expected));
}

INSTANTIATE_TEST_SUITE_P(ModelExchangeLibraries, StartValues,
                         testing::Combine(testing::Values(StartValueTarget{J1ModelExchange(), j1::me::stepHeight},
                                                          StartValueTarget{SD1ModelExchange(), sd1::me::damping}),
                                          testing::ValuesIn(kStartValueCases)),
                         [](const auto& row) {
                             return std::string(std::get<0>(row.param).deliverable.name()) + "_" +
                                    std::get<1>(row.param).name;
                         });

// After a getter has evaluated, a setter in initialization mode makes the next
// evaluation start again from the defaults plus every value set so far, both
// those set before fmi2EnterInitializationMode and those set since.
TEST(J1ModelExchangeInitialization, ReevaluatesFromDefaultsPlusEveryValueSet) {
    using namespace j1::me;
    LoadedFmu fmu(J1ModelExchange());
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu, c, J, 4.0), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(RealValue(fmu, c, alpha), 0.0);

    // Evaluated on the stored DataVector, the NaN torque would fail the initialization.
    ASSERT_EQ(SetRealValue(fmu, c, tau, kNaN), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu, c, stepTime, -1.0), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);

    const double tauNow = RealValue(fmu, c, tau);
    EXPECT_EQ(tauNow, 0.0);
    EXPECT_TRUE(std::signbit(tauNow)) << "the default torque is -0.0";
    EXPECT_EQ(RealValue(fmu, c, J), 4.0);
    EXPECT_EQ(RealValue(fmu, c, beforeStep), 0.0);
    EXPECT_EQ(RealValue(fmu, c, tauStep), 1.0);
    EXPECT_EQ(RealValue(fmu, c, alpha), 0.25);
}

// The algebraic values of the last accepted point are kept in StartValues:
// saved by fmi2ExitInitializationMode, not by a later evaluation.
TEST(AlgebraicCopyBack, J1ModelExchangeSavesAlphaAndTauStepAtExit) {
    using namespace j1::me;
    LoadedFmu fmu(J1ModelExchange());
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    for (const auto& [reference, value] : {std::pair{tau, 3.0}, {J, 2.0}, {stepHeight, 2.0}, {stepTime, -1.0}}) {
        ASSERT_EQ(SetRealValue(fmu, c, reference, value), fmi2OK);
    }
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);

    EXPECT_EQ(SavedStartValue(fmu, c, alpha), 2.5);
    EXPECT_EQ(SavedStartValue(fmu, c, tauStep), 2.0);
    EXPECT_EQ(SavedStartValue(fmu, c, tau), 3.0);

    ASSERT_EQ(SetRealValue(fmu, c, tau, 5.0), fmi2OK);
    EXPECT_EQ(RealValue(fmu, c, alpha), 3.5);
    EXPECT_EQ(SavedStartValue(fmu, c, alpha), 2.5);
    EXPECT_EQ(SavedStartValue(fmu, c, tauStep), 2.0);
}

// The evaluation after initialization starts from the saved block. SD1's
// acceleration is written only by its step hook, so the restored value is
// what a re-evaluation shows.
TEST(AlgebraicCopyBack, ReevaluationStartsFromTheSavedBlock) {
    using namespace sd1::me;
    LoadedFmu fmu(SD1ModelExchange());
    fmi2Component c = fmu.Instantiate();
    StartRun(fmu, c);
    ASSERT_EQ(RealValue(fmu, c, acceleration), 0.0);

    Bytes bytes = SerializedState(fmu, c);
    const double planted = 7.0;
    WriteAt(bytes, LayoutOf(fmu, bytes).startValues + 8 * static_cast<std::size_t>(acceleration), planted);
    ASSERT_EQ(RestoreSerialized(fmu, c, bytes), fmi2OK);

    ASSERT_EQ(SetRealValue(fmu, c, velocityInput, 1.0), fmi2OK);
    EXPECT_EQ(RealValue(fmu, c, acceleration), planted);
    EXPECT_EQ(RealValue(fmu, c, velocity), 1.0);
}

}  // namespace
}  // namespace corvane::test
