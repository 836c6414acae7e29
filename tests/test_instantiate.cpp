// Creating and releasing instances through the built libraries: every refusal
// with its exact message, instances of the other FMI type, the debug traces,
// and the allocator's balance after success and after each failed allocation.
#include <bit>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

using host::CountingAllocator;
using host::LogRecord;

// Spells the type as the library does between the brackets of its messages, so a changed spelling
// here breaks the text checks below. Like the library, it treats any value other than
// fmi2ModelExchange as Co-Simulation.
const char* TypeName(fmi2Type type) { return type == fmi2ModelExchange ? "ModelExchange" : "CoSimulation"; }

// What a host hands to fmi2Instantiate; each refusal case spoils one part.
struct Arguments {
    // The refusal rows repeat this name as expectedName unless they spoil it, so the two change
    // together.
    const char* instanceName = "instance";
    std::string guid;
    // A std::string cannot stand for a null pointer, so a null GUID is a flag. When it is set, the
    // text in guid is not passed.
    bool nullGuid = false;
    // A copy of the fixture's callback record, so a row can clear one pointer and leave the
    // fixture's own record whole.
    fmi2CallbackFunctions callbacks{};
    bool nullCallbacks = false;
};

// The table below fills these fields by position, so a new field goes at the end or every row
// changes with it.
struct RefusalCase {
    std::string name;
    fmi2Type type;
    std::function<void(Arguments&)> spoil;
    const char* format;        // nullptr: refused without a message
    std::string expectedText;  // "{guid}" stands for the library GUID, "{given}" for the GUID passed
    std::string expectedName;  // instance name the logger receives
};

// Replaces each occurrence of token. The search resumes behind the inserted value, so a value that
// contains the token is not expanded again. The token must not be empty: find would match at every
// position and the loop would not end.
std::string Replace(std::string text, const std::string& token, const std::string& value) {
    for (auto at = text.find(token); at != std::string::npos; at = text.find(token, at + value.size())) {
        text.replace(at, token.size(), value);
    }
    return text;
}

// J1's Model Exchange model gets J1's Co-Simulation GUID, and every other model gets J1's Model
// Exchange GUID. The wrong GUID is thus a well-formed one that belongs to a real library.
const char* OtherLibraryGuid(const Model& model) {
    return model.guid == j1::kModelExchange.guid ? j1::kCoSimulation.guid : j1::kModelExchange.guid;
}

class Refusal : public testing::TestWithParam<std::tuple<Deliverable, RefusalCase>> {};

// Builds a valid argument set, lets the row spoil it and makes one call. Logging is requested, so
// finding a single record also shows that the GUID trace of a successful call is not sent before a
// refusal.
TEST_P(Refusal, ReturnsNullWithItsMessageAndAllocatesNothing) {
    const auto& [deliverable, c] = GetParam();
    LoadedFmu fmu(deliverable);
    Arguments args;
    args.guid = deliverable.model->guid;
    args.callbacks = fmu.callbacks();
    // Runs after the valid GUID and callbacks are in place, because several spoilers edit what is
    // already there.
    c.spoil(args);
    // A spoiler sees the arguments but not the model, so it leaves the marker "{other}" and the
    // real GUID is filled in here.
    if (args.guid == "{other}") args.guid = OtherLibraryGuid(*deliverable.model);

    const fmi2Component instance =
        fmu.api().fmi2Instantiate(args.instanceName, c.type, args.nullGuid ? nullptr : args.guid.c_str(), "",
                                  args.nullCallbacks ? nullptr : &args.callbacks, fmi2False, fmi2True);
    EXPECT_EQ(instance, nullptr);
    EXPECT_EQ(CountingAllocator::Allocations(), 0u);
    const auto records = fmu.logger().records();
    // These rows take away the logger or the whole callback record. The fixture's logger must then
    // have received nothing, and there is no record to compare.
    if (c.format == nullptr) {
        EXPECT_TRUE(records.empty());
        return;
    }
    // Stops the test on any other count, so records[0] below exists.
    ASSERT_EQ(records.size(), 1u);
    const LogRecord& r = records[0];
    // The logger must get back the environment pointer from the callback record, which is the
    // address of the fixture's logger.
    EXPECT_EQ(r.environment, &fmu.logger());
    EXPECT_EQ(r.instanceName, c.expectedName);
    EXPECT_EQ(r.status, fmi2Error);
    EXPECT_EQ(r.category, "error");
    EXPECT_EQ(r.format, c.format);
    // Fills in both placeholders. With a right GUID of "{ab}" and "ab" passed, the expected text
    // ends in "Inconsistent GUID ab. Expected {ab}." A null GUID is expected to print as empty
    // text, which leaves "GUID ." in the message.
    EXPECT_EQ(r.text, Replace(Replace(c.expectedText, "{guid}", deliverable.model->guid), "{given}",
                              args.nullGuid ? "" : args.guid));
}

void NoCallbacks(Arguments& a) { a.nullCallbacks = true; }
void NoLogger(Arguments& a) { a.callbacks.logger = nullptr; }
void NoAllocate(Arguments& a) { a.callbacks.allocateMemory = nullptr; }
void NoFree(Arguments& a) { a.callbacks.freeMemory = nullptr; }
void NullName(Arguments& a) { a.instanceName = nullptr; }
void EmptyName(Arguments& a) { a.instanceName = ""; }
void NullGuid(Arguments& a) { a.nullGuid = true; }
// Changes the first letter from a to f and stops, so "{12ab}" becomes "{12Ab}". The row therefore
// needs a GUID with at least one such letter; without one the arguments would stay valid.
void UpperCaseHexLetter(Arguments& a) {
    for (char& ch : a.guid) {
        if (ch >= 'a' && ch <= 'f') {
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            return;
        }
    }
}
// Drops the first and last characters: "{ab}" has size 4, and substr(1, 2) gives "ab".
void NoBraces(Arguments& a) { a.guid = a.guid.substr(1, a.guid.size() - 2); }
// The right GUID is now a proper prefix of the one passed, so a comparison that stops at the end
// of the expected text would accept it.
void LongerGuid(Arguments& a) { a.guid += "0"; }
// The reverse of LongerGuid: the text passed is a proper prefix of the right GUID.
void ShorterGuid(Arguments& a) { a.guid.pop_back(); }
void OtherGuid(Arguments& a) { a.guid = "{other}"; }

// The logger receives the format and its arguments separately. These are the unexpanded formats,
// while expectedText in each row holds the expanded message.
constexpr const char* kNoCallback = "[%s]: Callback function is not found.";
constexpr const char* kNoName = "[%s]: Instance name is not found.";
constexpr const char* kBadGuid = "[%s]: Inconsistent GUID %s. Expected %s.";

// The type in a row is independent of the library under test: each row runs against each library,
// so a library is also asked for the type it was not built for.
const RefusalCase kRefusals[] = {
    {"NoCallbackRecord", fmi2ModelExchange, NoCallbacks, nullptr, "", ""},
    {"NoLogger", fmi2CoSimulation, NoLogger, nullptr, "", ""},
    {"NoAllocateMemory", fmi2CoSimulation, NoAllocate, kNoCallback, "[CoSimulation]: Callback function is not found.",
     "instance"},
    {"NoFreeMemory", fmi2ModelExchange, NoFree, kNoCallback, "[ModelExchange]: Callback function is not found.",
     "instance"},
    {"NullName", fmi2ModelExchange, NullName, kNoName, "[ModelExchange]: Instance name is not found.", ""},
    {"EmptyName", fmi2CoSimulation, EmptyName, kNoName, "[CoSimulation]: Instance name is not found.", ""},
    {"NullGuid", fmi2CoSimulation, NullGuid, kBadGuid, "[CoSimulation]: Inconsistent GUID . Expected {guid}.",
     "instance"},
    {"GuidCaseDiffers", fmi2ModelExchange, UpperCaseHexLetter, kBadGuid,
     "[ModelExchange]: Inconsistent GUID {given}. Expected {guid}.", "instance"},
    {"GuidWithoutBraces", fmi2CoSimulation, NoBraces, kBadGuid,
     "[CoSimulation]: Inconsistent GUID {given}. Expected {guid}.", "instance"},
    {"GuidLonger", fmi2ModelExchange, LongerGuid, kBadGuid,
     "[ModelExchange]: Inconsistent GUID {given}. Expected {guid}.", "instance"},
    {"GuidShorter", fmi2ModelExchange, ShorterGuid, kBadGuid,
     "[ModelExchange]: Inconsistent GUID {given}. Expected {guid}.", "instance"},
    {"GuidOfAnotherLibrary", fmi2CoSimulation, OtherGuid, kBadGuid,
     "[CoSimulation]: Inconsistent GUID {given}. Expected {guid}.", "instance"},
    // The checks run in a fixed order: the first failing one is reported.
    {"CallbacksCheckedBeforeName", fmi2ModelExchange, [](Arguments& a) {
         // Three faults at once, and the callback message must win. The name was emptied as well,
         // so the logger is expected to receive an empty one.
         NoFree(a);
         EmptyName(a);
         NullGuid(a);
     },
     kNoCallback, "[ModelExchange]: Callback function is not found.", ""},
    {"NameCheckedBeforeGuid", fmi2CoSimulation, [](Arguments& a) {
         // A null name reaches the logger as an empty string, and the wrong GUID must go
         // unmentioned.
         NullName(a);
         NoBraces(a);
     }, kNoName,
     "[CoSimulation]: Instance name is not found.", ""},
};

INSTANTIATE_TEST_SUITE_P(AllLibraries, Refusal,
                         testing::Combine(testing::ValuesIn(kDeliverables), testing::ValuesIn(kRefusals)),
                         DeliverableRowName());

// --- Successful instantiation ----------------------------------------------

class Instance : public testing::TestWithParam<Deliverable> {
protected:
    // GoogleTest builds a new fixture object for each test, so each test works on its own
    // LoadedFmu.
    LoadedFmu fmu{GetParam()};

    // Every real variable, minSampleStep included, as bit patterns.
    std::vector<std::uint64_t> ReadAll(fmi2Component c) {
        // References 0 to dataVectorLength - 1 are the DataVector, and the one after them is
        // minSampleStep. A vector length of 10 gives 11 values.
        const auto n = static_cast<std::size_t>(fmu.constants().dataVectorLength) + 1;
        std::vector<fmi2ValueReference> vr(n);
        for (std::size_t i = 0; i < n; ++i) vr[i] = static_cast<fmi2ValueReference>(i);
        // Starts from -1.0 so that an entry the getter leaves unwritten does not pass for a zero.
        std::vector<double> values(n, -1.0);
        EXPECT_EQ(fmu.api().fmi2GetReal(c, vr.data(), n, values.data()), fmi2OK);
        std::vector<std::uint64_t> bits;
        // Bit patterns tell -0.0 from 0.0 and let a NaN equal itself, which comparing doubles
        // would not do.
        for (double v : values) bits.push_back(std::bit_cast<std::uint64_t>(v));
        return bits;
    }
    // The model's start values on a fresh zero-filled DataVector, then minSampleStep.
    std::vector<std::uint64_t> Defaults() {
        const ModelConstants& k = fmu.constants();
        std::vector<double> dv(static_cast<std::size_t>(k.dataVectorLength), 0.0);
        std::vector<EventWord> es(static_cast<std::size_t>(k.eventStateLength), 0);
        // A model without event state passes an explicit null, since data() of an empty vector
        // need not be null.
        fmu.deliverable().model->routines.setDefaults(dv.data(), es.empty() ? nullptr : es.data());
        // minSampleStep lies outside the DataVector, so it is appended to match the order of
        // ReadAll.
        dv.push_back(k.defaultMinSampleStep);
        std::vector<std::uint64_t> bits;
        for (double v : dv) bits.push_back(std::bit_cast<std::uint64_t>(v));
        return bits;
    }
    // Same order as ReadAll. An all-zero pattern is +0.0, so a default of -0.0 written too early
    // would show up.
    std::vector<std::uint64_t> ZeroFilled() {
        std::vector<std::uint64_t> bits(static_cast<std::size_t>(fmu.constants().dataVectorLength), 0);
        bits.push_back(std::bit_cast<std::uint64_t>(fmu.constants().defaultMinSampleStep));
        return bits;
    }
    // Record, DataVector, EventState, StartValues (Model Exchange type), string-slot array and name copy,
    // all in one block of host memory.
    std::size_t ExpectedBytes(fmi2Type type, std::size_t nameLength) {
        // The sum has no term for padding, so it holds while the parts follow each other without
        // gaps. With 8-byte doubles, a vector length of 10 and the name "instance", the values
        // take 80 bytes, or 160 for the Model Exchange type, and the name takes 8 + 1.
        const ModelConstants& k = fmu.constants();
        const auto values = sizeof(double) * static_cast<std::size_t>(k.dataVectorLength);
        return sizeof(ModelInstance) + values + sizeof(EventWord) * static_cast<std::size_t>(k.eventStateLength) +
               (type == fmi2ModelExchange ? values : 0) + sizeof(char*) * static_cast<std::size_t>(k.numStrings) +
               nameLength + 1;
    }
};

TEST_P(Instance, CoSimulationTypeHoldsTheDefaultsAtOnce) {
    const fmi2Component c = fmu.Instantiate(fmi2CoSimulation);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ReadAll(c), Defaults());
    EXPECT_TRUE(fmu.logger().records().empty());
}

TEST_P(Instance, ModelExchangeTypeWaitsForInitialization) {
    const fmi2Component c = fmu.Instantiate(fmi2ModelExchange);
    ASSERT_NE(c, nullptr);
    // Defaults and start values come together at initialization; until then the DataVector is as allocated.
    EXPECT_EQ(ReadAll(c), ZeroFilled());
    EXPECT_TRUE(fmu.logger().records().empty());
}

// The name is unset, and reads as the declared start value.
TEST_P(Instance, ResultFileNameStartsAsTheDeclaredStartValue) {
    for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
        const fmi2Component c = fmu.Instantiate(type);
        ASSERT_NE(c, nullptr);
        const fmi2ValueReference vr = static_cast<fmi2ValueReference>(fmu.constants().stringRef());
        // Starts as null so that the check below can tell whether the getter stored a pointer,
        // before the text is compared.
        fmi2String value = nullptr;
        EXPECT_EQ(fmu.api().fmi2GetString(c, &vr, 1, &value), fmi2OK);
        ASSERT_NE(value, nullptr);
        EXPECT_STREQ(value, "DISABLED");
    }
}

// fmuType is a plain integer at the boundary: every value but
// fmi2ModelExchange makes a Co-Simulation-type instance, which holds the
// defaults at once.
TEST_P(Instance, AnyOtherFmuTypeMakesACoSimulationTypeInstance) {
    using Instantiate = fmi2Component (*)(fmi2String, int, fmi2String, fmi2String, const fmi2CallbackFunctions*,
                                          fmi2Boolean, fmi2Boolean);
    // The values tried below lie outside the range of the fmi2Type enumeration, and converting
    // them to it would be undefined. The entry point is therefore called through a signature that
    // takes an int.
    const auto instantiate = reinterpret_cast<Instantiate>(fmu.library().symbol("fmi2Instantiate"));
    ASSERT_NE(instantiate, nullptr);
    // The valid values are 0 and 1, so -1 and 2 are their direct neighbours and 7 lies further
    // off.
    for (const int type : {7, -1, 2}) {
        SCOPED_TRACE(type);
        fmu.logger().clear();
        const fmi2Component c =
            instantiate("odd", type, fmu.deliverable().model->guid, "", &fmu.callbacks(), fmi2False, fmi2True);
        ASSERT_NE(c, nullptr);
        // The bracketed name in the GUID trace shows which type the library settled on, which is
        // why this call turns logging on.
        EXPECT_EQ(Messages(fmu, "log"),
                  std::vector<std::string>{std::string("[CoSimulation]: GUID = ") + fmu.deliverable().model->guid});
        ASSERT_EQ(fmu.api().fmi2SetDebugLogging(c, fmi2False, 0, nullptr), fmi2OK);
        EXPECT_EQ(ReadAll(c), Defaults());
        fmu.api().fmi2FreeInstance(c);
    }
}

TEST_P(Instance, LoggingOnTracesTheGuidAndTheRelease) {
    for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
        SCOPED_TRACE(TypeName(type));
        fmu.logger().clear();
        const fmi2Component c = fmu.Instantiate(type, true, "traced");
        ASSERT_NE(c, nullptr);
        fmu.Free(c);
        const auto records = fmu.logger().records();
        // Exactly two records: instantiation and release each leave one, and nothing else is
        // traced in between.
        ASSERT_EQ(records.size(), 2u);
        const std::string guid = fmu.deliverable().model->guid;
        // In order of arrival. The release trace has no placeholders, so its format and its text
        // are the same.
        const LogRecord expected[] = {
            {&fmu.logger(), "traced", fmi2OK, "log", "[%s]: GUID = %s", std::string("[") + TypeName(type) + "]: GUID = " + guid},
            {&fmu.logger(), "traced", fmi2OK, "log", "fmi2FreeInstance", "fmi2FreeInstance"},
        };
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(records[i].environment, expected[i].environment);
            EXPECT_EQ(records[i].instanceName, expected[i].instanceName);
            EXPECT_EQ(records[i].status, expected[i].status);
            EXPECT_EQ(records[i].category, expected[i].category);
            EXPECT_EQ(records[i].format, expected[i].format);
            EXPECT_EQ(records[i].text, expected[i].text);
        }
    }
}

TEST_P(Instance, LoggingOffTracesNothing) {
    for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
        const fmi2Component c = fmu.Instantiate(type, false);
        ASSERT_NE(c, nullptr);
        fmu.Free(c);
    }
    // The log is not cleared between the two types, so this one check covers both.
    EXPECT_TRUE(fmu.logger().records().empty());
}

TEST_P(Instance, FreeInstanceReturnsEveryBlock) {
    for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
        SCOPED_TRACE(TypeName(type));
        // Starts each type from zero, so the counts below belong to a single instance.
        CountingAllocator::Reset();
        const fmi2Component c = fmu.Instantiate(type);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(CountingAllocator::Allocations(), 1u) << "one block per instance";
        EXPECT_EQ(CountingAllocator::LiveBytes(), ExpectedBytes(type, std::strlen("instance")));
        // A named result file adds a string slot of its own.
        const fmi2ValueReference vr = static_cast<fmi2ValueReference>(fmu.constants().stringRef());
        const fmi2String name = "never-opened.dat";
        // Makes the instance hold more than its one block, so the zero balance after the release
        // also covers what was added later. No initialization follows.
        EXPECT_EQ(fmu.api().fmi2SetString(c, &vr, 1, &name), fmi2OK);
        EXPECT_GT(CountingAllocator::LiveBlocks(), 0u);
        fmu.Free(c);
        EXPECT_EQ(CountingAllocator::LiveBlocks(), 0u);
        EXPECT_EQ(CountingAllocator::LiveBytes(), 0u);
    }
}

TEST_P(Instance, FailedAllocationLeavesNothingBehind) {
    for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
        SCOPED_TRACE(TypeName(type));
        CountingAllocator::Reset();
        fmu.logger().clear();
        // Makes the first allocation fail, which is also the only one an instance needs, as
        // FreeInstanceReturnsEveryBlock checks.
        CountingAllocator::FailAllocation(1);
        EXPECT_EQ(fmu.Instantiate(type), nullptr);
        const auto records = fmu.logger().records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].status, fmi2Error);
        EXPECT_EQ(records[0].category, "error");
        EXPECT_EQ(records[0].format, "[%s]: Cannot allocate memory.");
        EXPECT_EQ(records[0].text, std::string("[") + TypeName(type) + "]: Cannot allocate memory.");
        EXPECT_EQ(records[0].instanceName, "instance");
        // The failed attempt counts as an allocation, so 1 also means that the library did not try
        // again.
        EXPECT_EQ(CountingAllocator::Allocations(), 1u);
        EXPECT_EQ(CountingAllocator::LiveBlocks(), 0u);
        EXPECT_EQ(CountingAllocator::LiveBytes(), 0u);
    }
}

// Without an instance there is no logger to reach and no memory to return, so the call must leave
// both the log and the allocator untouched.
TEST_P(Instance, FreeInstanceOfNullDoesNothing) {
    fmu.api().fmi2FreeInstance(nullptr);
    EXPECT_TRUE(fmu.logger().records().empty());
    EXPECT_EQ(CountingAllocator::Allocations(), 0u);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Instance, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
