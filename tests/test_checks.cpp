// The call and argument checks seen from a host: each refusal's message, its
// move to the Error call state, the checks' indifference to the state they
// find, fmi2SetDebugLogging's switching rules, and ModelError's texts.
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "runtime/checks.h"
#include "runtime/status.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

using host::LogRecord;

// A Model Exchange-type instance in initialization mode. Reads bring it up to
// date only while its call state is Running, so whether a changed input shows
// in the first algebraic variable (J1's alpha, SD1's velocity: both equal the
// input at the defaults) tells whether a check moved the instance to Error.
class Checked {
public:
    // Leaves the instance in initialization mode with an empty log. GoogleTest's fatal assertions
    // cannot be used in a constructor, so the steps use EXPECT and a failure here lets the test
    // body run on, perhaps with c null.
    explicit Checked(const Deliverable& deliverable) : fmu(deliverable) {
        c = fmu.Instantiate(fmi2ModelExchange);
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(StartExperiment(fmu, c), fmi2OK);
        EXPECT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
        // Clearing comes last, so the record counts in the tests cover only the call under test
        // and nothing logged during setup.
        fmu.logger().clear();
    }
    // Sets the input to 0.5 and reads the first algebraic variable back:
    // 0.5 when the read evaluated the model, the stored value otherwise.
    double AlgebraicAfterInputChange() {
        const auto input = static_cast<fmi2ValueReference>(fmu.constants().inputRef);
        const double half = 0.5;
        // Setting the input is expected to succeed in the Error state too, so the status says
        // nothing about the call state here; only the value read back below does.
        EXPECT_EQ(fmu.api().fmi2SetReal(c, &input, 1, &half), fmi2OK);
        const auto vr = static_cast<fmi2ValueReference>(fmu.constants().firstAlgebraic);
        // The start value -1.0 is neither of the two results the tests look for, 0.5 after an
        // evaluation and 0.0 without one, so a read that wrote nothing cannot pass for either.
        double value = -1.0;
        EXPECT_EQ(fmu.api().fmi2GetReal(c, &vr, 1, &value), fmi2OK);
        return value;
    }
    // Returns a copy, so records taken before a later call or a clear of the logger stay as they
    // were.
    std::vector<LogRecord> Records() { return fmu.logger().records(); }

    // The constructor obtains c from fmu, so fmu has to be built first, and c is of use only as
    // long as fmu lives.
    LoadedFmu fmu;
    fmi2Component c = nullptr;
};

// Proves the positive answer of the probe. Without it, the 0.0 that Refusal expects after a
// refused call could also come from a model that does not react to the input at all.
TEST(CheckedInstance, ReadsEvaluateWhileRunning) {
    for (const Deliverable& deliverable : kDeliverables) {
        SCOPED_TRACE(deliverable.name());
        Checked checked(deliverable);
        EXPECT_EQ(checked.AlgebraicAfterInputChange(), 0.5);
    }
}

// --- Each refusal ----------------------------------------------------------

struct RefusalCase {
    std::string name;
    // Works on the plain function table, so a row can pass null arrays, wrong counts and
    // references outside the model directly to the library.
    std::function<fmi2Status(const host::Fmi2Api&, fmi2Component, const ModelConstants&)> call;
    // The format as the logger received it, before its arguments are filled in. Checking it beside
    // the finished text tells a changed format from a wrong argument.
    const char* format;
    // A function rather than a string, because some texts contain sizes that differ from model to
    // model.
    std::function<std::string(const ModelConstants&)> text;
};

fmi2ValueReference Ref(std::int64_t r) { return static_cast<fmi2ValueReference>(r); }

// These rows run against every library. Each passes exactly one element, because with a count of 0
// the arrays are not looked at and nothing would be refused; ArraysAreNotCheckedWithoutElements
// covers that case.
const RefusalCase kRefusals[] = {
    {"GetRealNullReferences",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         double value[1];
         return api.fmi2GetReal(c, nullptr, 1, value);
     },
     "[%s]: Invalid argument %s = NULL.",
     [](const ModelConstants&) { return std::string("[fmi2GetReal]: Invalid argument vr[] = NULL."); }},
    {"SetRealNullValues",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         const fmi2ValueReference vr[] = {1};
         return api.fmi2SetReal(c, vr, 1, nullptr);
     },
     "[%s]: Invalid argument %s = NULL.",
     [](const ModelConstants&) { return std::string("[fmi2SetReal]: Invalid argument value[] = NULL."); }},
    {"GetRealPastTheLastReference",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         // The refused reference is dataVectorLength + 1, while the integer row below uses
         // eventStateLength itself. The expected text repeats the same sum, so both places must
         // change together.
         const fmi2ValueReference vr[] = {Ref(k.dataVectorLength + 1)};
         double value[1];
         return api.fmi2GetReal(c, vr, 1, value);
     },
     "[%s]: Illegal value reference %u.",
     [](const ModelConstants& k) {
         return "[fmi2GetReal]: Illegal value reference " + std::to_string(k.dataVectorLength + 1) + ".";
     }},
    {"SetRealLargestReferenceIsUnsigned",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         // The largest 32-bit reference, 4294967295, would be -1 if it were handled as a signed
         // int: it would slip under an upper bound and print as -1. The expected text rules out
         // both.
         const fmi2ValueReference vr[] = {std::numeric_limits<fmi2ValueReference>::max()};
         const double value[] = {0.0};
         return api.fmi2SetReal(c, vr, 1, value);
     },
     "[%s]: Illegal value reference %u.",
     [](const ModelConstants&) { return std::string("[fmi2SetReal]: Illegal value reference 4294967295."); }},
    {"GetBooleanRefusesEveryReference",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         // fmi2GetReal accepts reference 0 in MasksAdmitEveryLiveState, so the refusal here comes
         // from the Boolean function and not from the number.
         const fmi2ValueReference vr[] = {0};
         fmi2Boolean value[1];
         return api.fmi2GetBoolean(c, vr, 1, value);
     },
     "[%s]: Illegal value reference %u.",
     [](const ModelConstants&) { return std::string("[fmi2GetBoolean]: Illegal value reference 0."); }},
    {"GetIntegerPastTheEventState",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         // The bound itself is already refused: with an eventStateLength of 3, reference 3 fails
         // and the text ends in "reference 3.".
         const fmi2ValueReference vr[] = {Ref(k.eventStateLength)};
         fmi2Integer value[1];
         return api.fmi2GetInteger(c, vr, 1, value);
     },
     "[%s]: Illegal value reference %u.",
     [](const ModelConstants& k) {
         return "[fmi2GetInteger]: Illegal value reference " + std::to_string(k.eventStateLength) + ".";
     }},
};

// The count checks of the Model Exchange functions.
const RefusalCase kModelExchangeRefusals[] = {
    {"GetContinuousStatesCount",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         // The array is valid and only the count is wrong, by one, so the record must come from
         // the count check and not from the null check.
         double states[4];
         return api.fmi2GetContinuousStates(c, states, static_cast<size_t>(k.numStates + 1));
     },
     "[%s]: Invalid argument %s = %d. Expected %d.",
     [](const ModelConstants& k) {
         return "[fmi2GetContinuousStates]: Invalid argument nx = " + std::to_string(k.numStates + 1) +
                ". Expected " + std::to_string(k.numStates) + ".";
     }},
    {"GetEventIndicatorsCount",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         // The count is off by two here. With one event indicator the text would read "ni = 3.
         // Expected 1.", which also pins the order of the two numbers.
         double indicators[4];
         return api.fmi2GetEventIndicators(c, indicators, static_cast<size_t>(k.numEventIndicators + 2));
     },
     "[%s]: Invalid argument %s = %d. Expected %d.",
     [](const ModelConstants& k) {
         return "[fmi2GetEventIndicators]: Invalid argument ni = " + std::to_string(k.numEventIndicators + 2) +
                ". Expected " + std::to_string(k.numEventIndicators) + ".";
     }},
    {"GetDerivativesNullArray",
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         // The count is the right one, so the null array is the only thing left to refuse.
         return api.fmi2GetDerivatives(c, nullptr, static_cast<size_t>(k.numStates));
     },
     "[%s]: Invalid argument %s = NULL.",
     [](const ModelConstants&) { return std::string("[fmi2GetDerivatives]: Invalid argument derivatives[] = NULL."); }},
};

class Refusal : public testing::TestWithParam<std::tuple<Deliverable, RefusalCase>> {};

// Every pair of library and row gets an instance of its own. A refused instance stays in Error,
// where the probe reads 0.0 anyway, so sharing one would let a later row pass without its own
// refusal having any effect.
TEST_P(Refusal, ReportsAndMovesTheInstanceToError) {
    const auto& [deliverable, row] = GetParam();
    Checked checked(deliverable);
    EXPECT_EQ(row.call(checked.fmu.api(), checked.c, checked.fmu.constants()), fmi2Error);
    const auto records = checked.Records();
    // Fatal on purpose: the lines below index records[0]. Exactly one record also means that a
    // refusal is not reported a second time on its way out.
    ASSERT_EQ(records.size(), 1u);
    // The host gives its logger as componentEnvironment, so getting the same address back shows
    // that the library passes that pointer through unchanged.
    EXPECT_EQ(records[0].environment, &checked.fmu.logger());
    EXPECT_EQ(records[0].instanceName, "instance");
    EXPECT_EQ(records[0].status, fmi2Error);
    EXPECT_EQ(records[0].category, "error");
    EXPECT_EQ(records[0].format, row.format);
    EXPECT_EQ(records[0].text, row.text(checked.fmu.constants()));
    // In Error a read returns what the DataVector holds, without evaluating.
    EXPECT_EQ(checked.AlgebraicAfterInputChange(), 0.0);
}

// Filters by interface kind, so a Model Exchange library added to kDeliverables takes part in the
// count checks without further changes here.
std::vector<Deliverable> ModelExchangeLibraries() {
    std::vector<Deliverable> libraries;
    for (const Deliverable& d : kDeliverables) {
        if (d.kind == host::Interface::ModelExchange) libraries.push_back(d);
    }
    return libraries;
}

// Refusal is instantiated twice under different prefixes, which keeps the test names apart. Rows
// added to kRefusals must therefore hold for libraries of both kinds.
INSTANTIATE_TEST_SUITE_P(AllLibraries, Refusal,
                         testing::Combine(testing::ValuesIn(kDeliverables), testing::ValuesIn(kRefusals)),
                         DeliverableRowName());
// These rows call functions that FMI 2.0 defines for Model Exchange only, so they are combined
// with the filtered list and not with kDeliverables.
INSTANTIATE_TEST_SUITE_P(ModelExchangeLibraries, Refusal,
                         testing::Combine(testing::ValuesIn(ModelExchangeLibraries()),
                                          testing::ValuesIn(kModelExchangeRefusals)),
                         DeliverableRowName());

class Checks : public testing::TestWithParam<Deliverable> {};

// Null arrays are acceptable when the count is 0. The closing probe reads 0.5, which shows that
// the instance also stayed out of the Error state.
TEST_P(Checks, ArraysAreNotCheckedWithoutElements) {
    Checked checked(GetParam());
    EXPECT_EQ(checked.fmu.api().fmi2GetReal(checked.c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_EQ(checked.fmu.api().fmi2SetReal(checked.c, nullptr, 0, nullptr), fmi2OK);
    EXPECT_TRUE(checked.Records().empty());
    EXPECT_EQ(checked.AlgebraicAfterInputChange(), 0.5);
}

TEST_P(Checks, InErrorTheInstanceKeepsAnsweringEveryCall) {
    Checked checked(GetParam());
    const auto& api = checked.fmu.api();
    const fmi2ValueReference bad = 0;
    fmi2Boolean flag = fmi2False;
    // This refused read is what brings the instance into Error. It is a fatal assertion because
    // the rest of the test means nothing in any other state.
    ASSERT_EQ(api.fmi2GetBoolean(checked.c, &bad, 1, &flag), fmi2Error);
    // Drops the record of the deliberate refusal, so the empty log demanded at the end speaks for
    // the later calls alone.
    checked.fmu.logger().clear();
    // The call state is never compared bit by bit with a mask: Error passes every check.
    const fmi2ValueReference vr = static_cast<fmi2ValueReference>(checked.fmu.constants().inputRef);
    const double input = 0.5;
    EXPECT_EQ(api.fmi2SetReal(checked.c, &vr, 1, &input), fmi2OK);
    EXPECT_EQ(api.fmi2SetDebugLogging(checked.c, fmi2False, 0, nullptr), fmi2OK);
    // Called twice because the second call finds whatever state the first one left, and it has to
    // succeed from there as well.
    EXPECT_EQ(api.fmi2Terminate(checked.c), fmi2OK);
    EXPECT_EQ(api.fmi2Terminate(checked.c), fmi2OK);
    EXPECT_TRUE(checked.Records().empty());
}

// Each call is made in a state that its mask does not name and still succeeds without a record.
// CallStateCheck shows the other side: only a state or a mask of 0 is refused.
TEST_P(Checks, MasksAdmitEveryLiveState) {
    LoadedFmu fmu(GetParam());
    const fmi2Component c = fmu.Instantiate();
    ASSERT_NE(c, nullptr);
    const auto& api = fmu.api();
    // Reads (mask Running | Terminated) and fmi2Terminate (mask Running) in Instantiated.
    const fmi2ValueReference vr = 0;
    double value = -1.0;
    EXPECT_EQ(api.fmi2GetReal(c, &vr, 1, &value), fmi2OK);
    EXPECT_EQ(api.fmi2Terminate(c), fmi2OK);
    // Setters (mask Instantiated | Running) in Terminated.
    EXPECT_EQ(api.fmi2SetReal(c, &vr, 1, &value), fmi2OK);
    EXPECT_TRUE(fmu.logger().records().empty());
}

// The callbacks are reached through the instance, so without one there is no logger to report to
// and the returned status is the only sign. The other arguments are valid, which leaves the null
// instance as the sole reason.
TEST_P(Checks, NullInstanceIsRefusedSilently) {
    LoadedFmu fmu(GetParam());
    const auto& api = fmu.api();
    const fmi2ValueReference vr = 0;
    double real = 0.0;
    fmi2Integer integer = 0;
    fmi2Boolean boolean = fmi2False;
    EXPECT_EQ(api.fmi2SetDebugLogging(nullptr, fmi2True, 0, nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2EnterInitializationMode(nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2Terminate(nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2Reset(nullptr), fmi2Error);
    EXPECT_EQ(api.fmi2GetReal(nullptr, &vr, 1, &real), fmi2Error);
    EXPECT_EQ(api.fmi2SetReal(nullptr, &vr, 1, &real), fmi2Error);
    EXPECT_EQ(api.fmi2GetInteger(nullptr, &vr, 1, &integer), fmi2Error);
    EXPECT_EQ(api.fmi2SetBoolean(nullptr, &vr, 1, &boolean), fmi2Error);
    EXPECT_TRUE(fmu.logger().records().empty());
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Checks, testing::ValuesIn(kDeliverables), DeliverableName());

// The refusal no library can reach: a call state or a mask of 0.
TEST(CallStateCheck, RefusesOnlyAZeroStateOrMask) {
    struct Row {
        int callState;
        int mask;
        bool refused;
    };
    // The first three rows have a zero on one side or on both. The last three are live states with
    // a nonzero mask; Instantiated passes kMaskGetVariable although that mask names only Running
    // and Terminated.
    const Row rows[] = {{0, kMaskGetVariable, true}, {Instantiated, 0, true}, {0, 0, true},
                        {Error, kMaskEnterInitializationMode, false}, {Terminated, kMaskTerminate, false},
                        {Instantiated, kMaskGetVariable, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "state " << row.callState << ", mask " << row.mask);
        host::RecordingLogger logger;
        // Value-initialized, so everything not set below starts out empty. The check is expected
        // to manage with the callbacks, the name and the call state.
        ModelInstance instance{};
        instance.functions = host::MakeCallbacks(logger);
        char name[] = "direct";
        instance.instanceName = name;
        instance.callState = row.callState;
        // CheckCallState answers with 1 for refused and 0 for passed; it does not return an
        // fmi2Status.
        EXPECT_EQ(CheckCallState(&instance, "fmi2Terminate", row.mask), row.refused ? 1 : 0);
        const auto records = logger.records();
        if (!row.refused) {
            // A check that passes must leave the call state as it found it.
            EXPECT_EQ(instance.callState, row.callState);
            EXPECT_TRUE(records.empty());
            continue;
        }
        // The refusal replaces even a state of 0 with Error, so later checks of the same instance
        // find a nonzero state and pass as long as their mask is not 0.
        EXPECT_EQ(instance.callState, Error);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].environment, &logger);
        EXPECT_EQ(records[0].instanceName, "direct");
        EXPECT_EQ(records[0].status, fmi2Error);
        EXPECT_EQ(records[0].category, "error");
        EXPECT_EQ(records[0].format, "[%s]: Illegal call sequence.");
        EXPECT_EQ(records[0].text, "[fmi2Terminate]: Illegal call sequence.");
    }
    EXPECT_EQ(CheckCallState(nullptr, "fmi2Terminate", kMaskTerminate), 1);
}

// The quiet road is taken only where every check would pass and no trace is
// due, and for every call state with loggingOn clear; the pairs where one
// field's value could carry into the other's test take the checked road.
TEST(QuietRoad, OnlyForALiveInstanceWithLoggingOff) {
    struct Row {
        int callState;
        int loggingOn;
        bool quiet;
    };
    constexpr int kMin = std::numeric_limits<int>::min();
    // As bit patterns, -1 has every bit set and kMin only the sign bit, so the rows show that any
    // nonzero loggingOn counts as on. State 0 is not quiet even with logging off, because it still
    // has to be refused with a record.
    const Row rows[] = {{Instantiated, 0, true}, {Running, 0, true}, {Terminated, 0, true}, {Error, 0, true},
                        {0, 0, false},           {0, 1, false},      {0, -1, false},        {0, kMin, false},
                        {Running, 1, false},     {Running, -1, false}, {Running, kMin, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "callState " << row.callState << ", loggingOn " << row.loggingOn);
        ModelInstance instance{};
        instance.callState = row.callState;
        instance.loggingOn = row.loggingOn;
        EXPECT_EQ(OnQuietRoad(&instance), row.quiet);
    }
    EXPECT_FALSE(OnQuietRoad(nullptr));
}

// --- fmi2SetDebugLogging -----------------------------------------------------

struct DebugLoggingCase {
    std::string name;
    bool initiallyOn;
    fmi2Boolean loggingOn;
    size_t nCategories;
    // Kept apart from nCategories so that a row can make the count and the array disagree.
    bool withCategories;
    bool reported;  // the call itself is traced (only when logging was on before)
    bool on;        // logging afterwards
};

class DebugLogging : public testing::TestWithParam<std::tuple<Deliverable, DebugLoggingCase>> {};

TEST_P(DebugLogging, SwitchesAndReportsByItsRules) {
    const auto& [deliverable, row] = GetParam();
    LoadedFmu fmu(deliverable);
    const fmi2Component c = fmu.Instantiate(row.initiallyOn);
    ASSERT_NE(c, nullptr);
    // Removes whatever instantiation logged, which matters for the rows that start with logging
    // on.
    fmu.logger().clear();
    // One array serves all rows, as no row passes a count above 1.
    const fmi2String categories[] = {"logAll"};
    EXPECT_EQ(fmu.api().fmi2SetDebugLogging(c, row.loggingOn, row.nCategories,
                                            row.withCategories ? categories : nullptr),
              fmi2OK);
    auto records = fmu.logger().records();
    if (row.reported) {
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].environment, &fmu.logger());
        EXPECT_EQ(records[0].status, fmi2OK);
        EXPECT_EQ(records[0].category, "log");
        EXPECT_EQ(records[0].format, "fmi2SetDebugLogging: loggingOn = %d");
        // The trace repeats the flag as passed, not the outcome:
        // CategoriesKeepItOnWhenSwitchingOff reports 0 although logging stays on.
        EXPECT_EQ(records[0].text, "fmi2SetDebugLogging: loggingOn = " + std::to_string(row.loggingOn));
    } else {
        EXPECT_TRUE(records.empty());
    }
    // A second call is traced exactly when the first one left logging on.
    fmu.logger().clear();
    EXPECT_EQ(fmu.api().fmi2SetDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
    EXPECT_EQ(fmu.logger().records().size(), row.on ? 1u : 0u);
}

// Two rules produce the last two columns. The call is reported exactly when logging was on before.
// Logging is on afterwards if the flag is set, or if a nonzero count comes with an array. For
// example, flag false with count 1 gives on with an array and off without one.
const DebugLoggingCase kDebugLoggingCases[] = {
    {"OffToOnIsSilent", false, fmi2True, 0, false, false, true},
    {"OnToOffIsReported", true, fmi2False, 0, false, true, false},
    {"OnToOnIsReported", true, fmi2True, 0, false, true, true},
    {"OffStaysOff", false, fmi2False, 0, false, false, false},
    {"CategoriesSwitchOnWhateverTheFlag", false, fmi2False, 1, true, false, true},
    {"CategoriesKeepItOnWhenSwitchingOff", true, fmi2False, 1, true, true, true},
    {"CountWithoutArrayFollowsTheFlag", false, fmi2False, 1, false, false, false},
    {"ArrayWithoutCountFollowsTheFlag", true, fmi2False, 0, true, true, false},
};

INSTANTIATE_TEST_SUITE_P(AllLibraries, DebugLogging,
                         testing::Combine(testing::ValuesIn(kDeliverables), testing::ValuesIn(kDebugLoggingCases)),
                         DeliverableRowName());

// --- ModelError and the model status record ----------------------------------

class ModelErrorTest : public testing::Test {
protected:
    // Must stay declared before status_, which is bound to a part of it and is initialized in
    // order of declaration.
    StandaloneStatus owned_;
    ModelStatus& status_ = owned_.status;
};

struct ModelErrorCase {
    std::string name;
    // The time is printed with 16 decimals, so 1.5 takes 22 characters and already exceeds the
    // field width of 20.
    double time;
    int terminate;
    const char* text;
    // 1 for an error and 2 for a requested termination; any nonzero terminate value selects the
    // latter.
    int expectedStatus;
    const char* expectedMessage;
};

// ModelErrorTest already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class ModelErrorFormat : public ModelErrorTest, public testing::WithParamInterface<ModelErrorCase> {};

TEST_P(ModelErrorFormat, FormatsTheMessageAndRaisesTheStatus) {
    const ModelErrorCase& row = GetParam();
    ModelError(status_, row.time, row.terminate, row.text);
    EXPECT_EQ(status_.code, row.expectedStatus);
    EXPECT_STREQ(MessageOf(status_), row.expectedMessage);
    EXPECT_EQ(status_.message.length, static_cast<int>(std::strlen(row.expectedMessage)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ModelErrorFormat,
    testing::Values(
        ModelErrorCase{"Error", 1.5, 0, "index-1 and derivative evaluation failure", 1,
                       "Error at t=1.5000000000000000e+00: index-1 and derivative evaluation failure\n"},
        ModelErrorCase{"Terminate", 1.5, 1, "done", 2, "Simulation terminated at t=1.5000000000000000e+00: done\n"},
        ModelErrorCase{"AnyNonZeroTerminate", -2.0, -7, "done", 2,
                       "Simulation terminated at t=-2.0000000000000000e+00: done\n"},
        ModelErrorCase{"PercentSignsKeptAsText", 0.0, 0, "100% %s %d", 1,
                       "Error at t=0.0000000000000000e+00: 100% %s %d\n"},
        // The field width of 20 shows only where the number is short.
        ModelErrorCase{"NaNTimePadded", std::numeric_limits<double>::quiet_NaN(), 0, "x", 1,
                       "Error at t=                 nan: x\n"}),
    RowName());

TEST_F(ModelErrorTest, ModelErrorCutsTheMessageToItsLimit) {
    // The prefix has 35 characters: 11 up to the equals sign, 22 for the number and 2 for the
    // colon and space. A text of room - 36 characters plus the line break therefore fills the room
    // exactly.
    const std::string prefix = "Error at t=1.5000000000000000e+00: ";
    const std::size_t room = kErrorMessageSize - 1;  // characters before the terminating zero
    struct Row {
        std::size_t textLength;
        char last;
    };
    // A text that just fits keeps its line break; one more character pushes the break out.
    for (const Row row : {Row{room - prefix.size() - 1, '\n'}, Row{room - prefix.size(), 'x'}, Row{20000, 'x'}}) {
        SCOPED_TRACE(row.textLength);
        const std::string text(row.textLength, 'x');
        // The same status is used for all rows without a reset, so each call also has to replace
        // the previous message completely.
        ModelError(status_, 1.5, 0, text.c_str());
        const std::string message = MessageOf(status_);
        EXPECT_EQ(message.size(), room);
        EXPECT_EQ(message.compare(0, prefix.size(), prefix), 0);
        EXPECT_EQ(message.back(), row.last);
        EXPECT_EQ(status_.code, 1);
    }
}

// The message takes memory sized to its text, and a shorter one reuses it.
TEST_F(ModelErrorTest, TheMessageBufferFitsTheFirstTextAndIsReused) {
    // No buffer exists before the first error, and MessageOf turns that into an empty string, so
    // callers need no null check.
    EXPECT_EQ(status_.message.text, nullptr);
    EXPECT_STREQ(MessageOf(status_), "");
    ModelError(status_, 1.5, 0, "a longer first text");
    const char* first = status_.message.text;
    // The message has 35 + 19 + 1 = 55 characters, which gives a capacity of 56 with the
    // terminating zero. The second message needs only 42, so the same address must come back
    // below.
    EXPECT_EQ(status_.message.capacity, static_cast<std::size_t>(status_.message.length) + 1);
    ModelError(status_, 2.5, 0, "short");
    EXPECT_EQ(status_.message.text, first);
    EXPECT_STREQ(MessageOf(status_), "Error at t=2.5000000000000000e+00: short\n");
}

// Without memory for the message the status is still raised, with the text
// cut to the buffer it already had.
TEST_F(ModelErrorTest, WithoutMemoryTheStatusIsRaisedWithAShorterText) {
    // The allocator has to be replaced before the first ModelError, because that is the call that
    // asks for the buffer.
    status_.message.allocateMemory = [](size_t, size_t) -> void* { return nullptr; };
    ModelError(status_, 1.5, 0, "text");
    EXPECT_EQ(status_.code, 1);
    // There was no earlier buffer in this test, so nothing of the text can be kept, yet the code
    // above is raised all the same.
    EXPECT_STREQ(MessageOf(status_), "");
}

}  // namespace
}  // namespace corvane::test
