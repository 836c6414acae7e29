// Numeric variable access by value reference through the built libraries:
// reference bounds, minSampleStep, the fixed-parameter rule, partial writes,
// integer words, and getters that must not evaluate.
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

// Converted to a 32-bit int this reference would be -1, so a bound checked with signed numbers
// would let it through.
constexpr fmi2ValueReference kLargestReference = std::numeric_limits<fmi2ValueReference>::max();

enum class Accessor { GetReal, SetReal, GetInteger, SetInteger, GetBoolean, SetBoolean };

struct AccessorRow {
    const char* name;
    // Tells Access which function to call; the name beside it is the one expected in the error
    // message.
    Accessor accessor;
};

// The names have to match the function names that the library logs, since IllegalReference builds
// the expected message from them.
constexpr AccessorRow kAccessors[] = {
    {"fmi2GetReal", Accessor::GetReal},       {"fmi2SetReal", Accessor::SetReal},
    {"fmi2GetInteger", Accessor::GetInteger}, {"fmi2SetInteger", Accessor::SetInteger},
    {"fmi2GetBoolean", Accessor::GetBoolean}, {"fmi2SetBoolean", Accessor::SetBoolean},
};

// The first reference each accessor refuses: N + 1 for reals (N itself is
// minSampleStep), the EventState length for integers, 0 for booleans.
fmi2ValueReference Bound(const ModelConstants& constants, Accessor accessor) {
    switch (accessor) {
        case Accessor::GetReal:
        case Accessor::SetReal:
            return static_cast<fmi2ValueReference>(constants.dataVectorLength + 1);
        case Accessor::GetInteger:
        case Accessor::SetInteger:
            return static_cast<fmi2ValueReference>(constants.eventStateLength);
        // With a bound of 0 no boolean reference is legal, so the bounds test skips its accepted
        // call for these accessors.
        default:
            return 0;
    }
}

// One element through the accessor; setters write what the getter read first,
// so an accepted call changes nothing.
fmi2Status Access(LoadedFmu& fmu, fmi2Component c, Accessor accessor, fmi2ValueReference vr) {
    const auto& api = fmu.api();
    fmi2Real real = 0.0;
    fmi2Integer integer = 0;
    fmi2Boolean boolean = fmi2False;
    switch (accessor) {
        case Accessor::GetReal:
            return api.fmi2GetReal(c, &vr, 1, &real);
        case Accessor::SetReal:
            // A refused reference is not read first: the failing getter would log its own message
            // and put the instance into Error before the setter is tried. The setter then gets
            // 0.0.
            if (vr < Bound(fmu.constants(), accessor)) real = RealValue(fmu, c, static_cast<int>(vr));
            return api.fmi2SetReal(c, &vr, 1, &real);
        case Accessor::GetInteger:
            return api.fmi2GetInteger(c, &vr, 1, &integer);
        case Accessor::SetInteger:
            // The same guard as for reals: only a legal reference is read before it is written.
            if (vr < Bound(fmu.constants(), accessor)) {
                EXPECT_EQ(api.fmi2GetInteger(c, &vr, 1, &integer), fmi2OK);
            }
            return api.fmi2SetInteger(c, &vr, 1, &integer);
        case Accessor::GetBoolean:
            return api.fmi2GetBoolean(c, &vr, 1, &boolean);
        case Accessor::SetBoolean:
            return api.fmi2SetBoolean(c, &vr, 1, &boolean);
    }
    // Each enumerator returns from its own case, so this is reached only by a value outside the
    // enumeration.
    return fmi2Fatal;
}

// Builds the whole expected line, function name in brackets included, so the tests compare
// complete messages and not fragments.
std::string IllegalReference(const char* function, fmi2ValueReference reference) {
    std::ostringstream text;
    text << '[' << function << "]: Illegal value reference " << reference << '.';
    return text.str();
}

class Variables : public StartedLibraryTest {
protected:
    // Only the Model Exchange libraries are checked for a start value recorded in the stored
    // state.
    bool WithStartValues() const { return GetParam().kind == host::Interface::ModelExchange; }
    // Takes the values out of a serialized state and not through fmi2GetReal, because that getter
    // evaluates the model while Running and would change the values and the flag under test.
    std::vector<double> StoredDataVector(fmi2Component c) {
        const Bytes state = SerializedState(fmu_, c);
        return SectionOf<double>(state, LayoutOf(fmu_, state).dataVector, fmu_.constants().dataVectorLength);
    }
    // fmu_ belongs to the base class, so it exists before this reference is bound to it.
    const ModelConstants& constants_ = fmu_.constants();
};

TEST_P(Variables, ReferenceBoundsOfEveryAccessor) {
    for (const AccessorRow& row : kAccessors) {
        SCOPED_TRACE(row.name);
        // With a DataVector of N values the bound for reals is N + 1, so the last legal reference,
        // bound - 1, is N, the minSampleStep.
        const fmi2ValueReference bound = Bound(constants_, row.accessor);
        if (bound > 0) {
            fmi2Component c = StartedInstance();
            EXPECT_EQ(Access(fmu_, c, row.accessor, bound - 1), fmi2OK) << "the last legal reference";
            EXPECT_EQ(ImageOf(fmu_, c).callState, Running);
        }
        // A refused reference leaves the instance in Error, so each one gets an instance of its
        // own. The bound itself catches a check that is off by one, the largest reference one that
        // overflows.
        for (const fmi2ValueReference refused : {bound, kLargestReference}) {
            fmi2Component c = StartedInstance();
            // Dropping the records of the start leaves just the message of the refused call to
            // compare.
            fmu_.logger().clear();
            EXPECT_EQ(Access(fmu_, c, row.accessor, refused), fmi2Error) << refused;
            EXPECT_EQ(Messages(fmu_, "error"), std::vector<std::string>{IllegalReference(row.name, refused)});
            EXPECT_EQ(ImageOf(fmu_, c).callState, Error);
        }
    }
}

TEST_P(Variables, EmptyCallsIgnoreTheirArrays) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    // With a count of 0 the null arrays must not be looked at. This holds for booleans too,
    // although they have no legal reference at all.
    EXPECT_EQ(api.fmi2GetReal(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(api.fmi2SetReal(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(api.fmi2GetInteger(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(api.fmi2SetInteger(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(api.fmi2GetBoolean(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(api.fmi2SetBoolean(c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_TRUE(fmu_.logger().records().empty());
    EXPECT_EQ(ImageOf(fmu_, c).callState, Running);
}

TEST_P(Variables, MinSampleStepIsTheRealAfterTheDataVector) {
    fmi2Component c = StartedInstance();
    const int n = constants_.minSampleStepRef();
    EXPECT_EQ(RealValue(fmu_, c, n), 0.025);
    // The read above has evaluated the model, so the flag is 1 here. Without this starting point
    // the check after the write would prove nothing.
    ASSERT_EQ(ImageOf(fmu_, c).evaluated, 1);

    const std::vector<double> values = StoredDataVector(c);
    ASSERT_EQ(SetRealValue(fmu_, c, n, 0.125), fmi2OK);
    const SnapshotImage image = ImageOf(fmu_, c);  // before a getter could evaluate again
    EXPECT_EQ(image.minSampleStep, 0.125);
    EXPECT_EQ(image.evaluated, 1) << "minSampleStep is no model value";
    // The write goes to a place of its own and leaves all values of the DataVector as they were.
    EXPECT_EQ(StoredDataVector(c), values);
    EXPECT_EQ(RealValue(fmu_, c, n), 0.125);

    // For contrast: a changed input does clear the flag.
    ASSERT_EQ(SetRealValue(fmu_, c, constants_.inputRef, RealValue(fmu_, c, constants_.inputRef) + 1.0), fmi2OK);
    EXPECT_EQ(ImageOf(fmu_, c).evaluated, 0);
}

TEST_P(Variables, FixedParameterRuleAfterInitialization) {
    struct Row {
        const char* name;
        // A plain function pointer; the lambdas below capture nothing, so they convert to it.
        double (*value)(double stored);
        fmi2Status expected;
    };
    // Only a value equal to the stored one is accepted. NaN is equal to nothing, so it counts as a
    // change and is refused.
    const Row rows[] = {
        {"NewValue", [](double stored) { return stored + 1.0; }, fmi2Error},
        {"SameValue", [](double stored) { return stored; }, fmi2OK},
        {"NaN", [](double) { return std::numeric_limits<double>::quiet_NaN(); }, fmi2Error},
    };
    // The parameters lie directly before the derivatives, so the first derivative ends the loop.
    for (int p = constants_.firstParameter(); p < constants_.firstDerivative(); ++p) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + " for parameter " + std::to_string(p));
            // A new instance for each row, so no row depends on what an earlier one did.
            fmi2Component c = StartedInstance();
            // This read also evaluates the model, which is why the flag is expected to be 1 after
            // the write, refused or not.
            const double stored = RealValue(fmu_, c, p);
            fmu_.logger().clear();
            EXPECT_EQ(SetRealValue(fmu_, c, p, row.value(stored)), row.expected);
            const SnapshotImage image = ImageOf(fmu_, c);
            // Unlike an illegal reference, which puts the instance into Error, this refusal lets
            // the run go on.
            EXPECT_EQ(image.callState, Running) << "the refusal leaves the call state alone";
            EXPECT_EQ(image.evaluated, 1);
            EXPECT_EQ(RealValue(fmu_, c, p), stored);
            if (row.expected == fmi2OK) {
                EXPECT_TRUE(fmu_.logger().records().empty());
            } else {
                EXPECT_EQ(Messages(fmu_, "error"),
                          std::vector<std::string>{"fmi2SetReal: attempt to change fixed parameter after initialization."});
            }
        }
    }
}

TEST_P(Variables, OnlyParametersAreFixed) {
    fmi2Component c = StartedInstance();
    // These references lie outside the parameter range, so the rule does not apply to them even
    // while Running.
    for (const int reference : {constants_.inputRef, 1, constants_.firstDerivative()}) {
        EXPECT_EQ(SetRealValue(fmu_, c, reference, 42.0), fmi2OK) << reference;
    }
    EXPECT_TRUE(fmu_.logger().records().empty());

    // During initialization mode every parameter may still change.
    fmi2Component initializing = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, initializing), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2EnterInitializationMode(initializing), fmi2OK);
    const int parameter = constants_.firstParameter();
    ASSERT_EQ(SetRealValue(fmu_, initializing, parameter, 3.5), fmi2OK);
    if (WithStartValues()) {
        const Bytes state = SerializedState(fmu_, initializing);
        // The start values are doubles in reference order, so parameter p begins 8 * p bytes into
        // the section; p = 3 would be at byte 24.
        const std::size_t at = LayoutOf(fmu_, state).startValues + sizeof(double) * static_cast<std::size_t>(parameter);
        EXPECT_EQ(ReadAt<double>(state, at), 3.5) << "recorded as a start value";
    }
    ASSERT_EQ(fmu_.api().fmi2ExitInitializationMode(initializing), fmi2OK);
    // Leaving initialization mode must keep the value that was set and not put a default in its
    // place.
    EXPECT_EQ(RealValue(fmu_, initializing, parameter), 3.5);
}

TEST_P(Variables, ElementsBeforeAFailingOneAreWritten) {
    const int input = constants_.inputRef;
    const int slot = constants_.firstDerivative();  // written, and recomputed by any evaluation
    struct Row {
        const char* name;
        int failing;
    };
    // The two rows fail for different reasons, one past the last legal reference and a parameter
    // that is fixed by now, yet both must stop the call at the same element.
    const Row rows[] = {{"IllegalReference", constants_.dataVectorLength + 1},
                        {"FixedParameter", constants_.firstParameter()}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fmi2Component c = StartedInstance();
        const std::vector<double> before = StoredDataVector(c);
        // The third of four elements fails. The fourth names the input again, so a setter that
        // went on after the failure would replace 11.0 by 14.0 there.
        const fmi2ValueReference vr[] = {static_cast<fmi2ValueReference>(input), static_cast<fmi2ValueReference>(slot),
                                         static_cast<fmi2ValueReference>(row.failing),
                                         static_cast<fmi2ValueReference>(input)};
        const double value[] = {11.0, 12.0, 13.0, 14.0};
        EXPECT_EQ(fmu_.api().fmi2SetReal(c, vr, 4, value), fmi2Error);
        std::vector<double> expected = before;
        expected[static_cast<std::size_t>(input)] = 11.0;
        expected[static_cast<std::size_t>(slot)] = 12.0;
        // Read from the stored state, since an evaluation would recompute the derivative slot and
        // hide the 12.0 written to it.
        EXPECT_EQ(StoredDataVector(c), expected);
    }

    // A getter fills the elements before the failing one and leaves the rest.
    fmi2Component c = StartedInstance();
    const double stored = RealValue(fmu_, c, input);
    const fmi2ValueReference vr[] = {static_cast<fmi2ValueReference>(input), kLargestReference,
                                     static_cast<fmi2ValueReference>(input)};
    // The marks of -7.0 show which elements the getter wrote: the first is filled, the failing
    // second and the legal third keep their mark.
    double value[] = {-7.0, -7.0, -7.0};
    EXPECT_EQ(fmu_.api().fmi2GetReal(c, vr, 3, value), fmi2Error);
    EXPECT_EQ(value[0], stored);
    EXPECT_EQ(value[1], -7.0);
    EXPECT_EQ(value[2], -7.0);
}

TEST_P(Variables, GettersInTerminatedReadWithoutEvaluating) {
    fmi2Component c = StartedInstance();
    ASSERT_EQ(fmu_.api().fmi2Terminate(c), fmi2OK);
    const int input = constants_.inputRef;
    // Reals can still be set after fmi2Terminate, and the changed input clears the flag. That
    // leaves values which a getter would have reason to evaluate again.
    ASSERT_EQ(SetRealValue(fmu_, c, input, RealValue(fmu_, c, input) + 2.0), fmi2OK);
    ASSERT_EQ(ImageOf(fmu_, c).evaluated, 0);
    // Taken before the getter runs, so it holds the new input next to results that still belong to
    // the old one.
    const std::vector<double> stored = StoredDataVector(c);

    std::vector<fmi2ValueReference> vr;
    // Covers the whole DataVector but not minSampleStep, whose reference is the length itself.
    for (int r = 0; r < constants_.dataVectorLength; ++r) vr.push_back(static_cast<fmi2ValueReference>(r));
    std::vector<double> read(vr.size());
    ASSERT_EQ(fmu_.api().fmi2GetReal(c, vr.data(), vr.size(), read.data()), fmi2OK);
    // If the getter had evaluated, results that depend on the input could differ from the stored
    // ones.
    EXPECT_EQ(read, stored);
    EXPECT_EQ(ImageOf(fmu_, c).evaluated, 0);

    // For contrast: while Running the same getter evaluates.
    fmi2Component running = StartedInstance();
    ASSERT_EQ(SetRealValue(fmu_, running, input, RealValue(fmu_, running, input) + 2.0), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2GetReal(running, vr.data(), vr.size(), read.data()), fmi2OK);
    EXPECT_EQ(ImageOf(fmu_, running).evaluated, 1);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Variables, testing::ValuesIn(kDeliverables), DeliverableName());

// ---------------------------------------------------------------------------
// J1 Model Exchange: the only library with integer variables (its EventState
// words) and with a parameter whose start value of 0.0 equals the zeros of a
// fresh DataVector.

const Deliverable& J1ModelExchange() { return kDeliverables[0]; }

TEST(J1ModelExchangeIntegers, SetSignExtendsAndGetKeepsTheLowBits) {
    LoadedFmu fmu(J1ModelExchange());
    fmi2Component c = fmu.Instantiate();
    StartRun(fmu, c);
    const fmi2ValueReference first = 0;
    const fmi2Integer minusOne = -1;
    ASSERT_EQ(fmu.api().fmi2SetInteger(c, &first, 1, &minusOne), fmi2OK);
    Bytes state = SerializedState(fmu, c);
    const std::size_t words = LayoutOf(fmu, state).eventState;
    // A word has 64 bits, so the sign has to be extended: -1 padded with zeros would read
    // 4294967295.
    EXPECT_EQ(ReadAt<std::int64_t>(state, words), -1);
    // A written integer clears the flag just as a changed input does.
    EXPECT_EQ(ImageOf(state).evaluated, 0);
    fmi2Integer read = 0;
    ASSERT_EQ(fmu.api().fmi2GetInteger(c, &first, 1, &read), fmi2OK);
    EXPECT_EQ(read, -1);

    // Words that do not fit 32 bits, planted through a stored state.
    struct Row {
        const char* name;
        std::int64_t word;
        fmi2Integer low;
    };
    // The getter returns the low 32 bits as a signed number. 2^32 + 5 leaves 5, low bits of
    // 0x80000000 give the most negative integer, -2^32 leaves 0, and 0xFFFFFFFF reads as -1.
    const Row rows[] = {
        {"HighBitsDropped", (std::int64_t{1} << 32) + 5, 5},
        {"LowBitsNegative", std::int64_t{0x7FFFFFFF80000000}, std::numeric_limits<fmi2Integer>::min()},
        {"OnlyHighBits", -(std::int64_t{1} << 32), 0},
        {"LowBitsAllOnes", std::int64_t{0xFFFFFFFF}, -1},
    };
    std::vector<fmi2ValueReference> vr;
    for (std::size_t w = 0; w < std::size(rows); ++w) {
        // Row w replaces word w, 8 bytes per word, in the state serialized above; its other bytes
        // stay as they were, so the library gets a complete state back. The EventState needs at
        // least as many words as there are rows.
        WriteAt(state, words + sizeof(std::int64_t) * w, rows[w].word);
        vr.push_back(static_cast<fmi2ValueReference>(w));
    }
    ASSERT_EQ(RestoreSerialized(fmu, c, state), fmi2OK);
    std::vector<fmi2Integer> low(vr.size());
    ASSERT_EQ(fmu.api().fmi2GetInteger(c, vr.data(), vr.size(), low.data()), fmi2OK);
    for (std::size_t w = 0; w < std::size(rows); ++w) EXPECT_EQ(low[w], rows[w].low) << rows[w].name;
}

TEST(J1ModelExchangeStartValues, StepTimeOfZeroTakesEffect) {
    LoadedFmu fmu(J1ModelExchange());
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(RealValue(fmu, c, j1::me::stepTime), 0.0) << "a fresh DataVector already holds 0.0";
    // Writes the value that is already there. It must still count as set, because a setter that
    // passed over equal values would let the default of 1.0 take effect at the start.
    ASSERT_EQ(SetRealValue(fmu, c, j1::me::stepTime, 0.0), fmi2OK);
    StartRun(fmu, c);
    EXPECT_EQ(RealValue(fmu, c, j1::me::stepTime), 0.0) << "not the default 1.0";
    // Starts away from 0, so an indicator that was not written fails the check below.
    double indicator = 1.0;
    ASSERT_EQ(fmu.api().fmi2GetEventIndicators(c, &indicator, 1), fmi2OK);
    EXPECT_LT(std::fabs(indicator), 1e-9) << "the step is due at time 0";
}

}  // namespace
}  // namespace corvane::test
