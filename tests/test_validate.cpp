// `corvane-sim validate` and the checks `simulate` runs first: our four
// archives pass; each small mutation of a valid description or archive is
// reported on a line naming the variable or element, with a failing exit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the validator over sound archives, which must yield a single "valid" line, and over copies
// broken by one table row each, which must yield the expected problem line. The structure of a
// description can be checked by the tool's own code or by the schema, and the tests cover both.
// The schema is optional: when its file is not in the directory fixed at build time, the schema
// runs are left out and the code runs remain. The last test leaves `validate` and shows what
// `simulate` does with such an archive.
bool SchemaPresent() { return fs::exists(fs::path(CORVANE_FMI2_SCHEMA_DIR) / "fmi2ModelDescription.xsd"); }

class ValidArchive : public testing::TestWithParam<Deliverable> {
protected:
    host::TemporaryDirectory folder_{"corvane-validate-test"};
};

TEST_P(ValidArchive, HasNoProblemWithOrWithoutTheSchema) {
    const std::string fmu = Archive(GetParam().name()).string();
    std::vector<std::vector<std::string>> modes = {{"--no-schema"}};
    // Without the schema file this mode is left out and the test still passes on the in-code
    // check.
    if (SchemaPresent()) modes.push_back({"--schema", CORVANE_FMI2_SCHEMA_DIR});
    for (const auto& mode : modes) {
        std::vector<std::string> arguments = {"validate", fmu};
        arguments.insert(arguments.end(), mode.begin(), mode.end());
        const auto run = RunTool(folder_.path(), arguments);
        EXPECT_EQ(run.exitCode, 0) << mode.front() << "\n" << run.out << run.err;
        // ElementsAre with one matcher demands exactly one line of output, so a stray warning
        // beside the verdict fails the test too.
        EXPECT_THAT(Lines(run.out), testing::ElementsAre(testing::StartsWith(fmu + ": valid"))) << mode.front();
        EXPECT_EQ(run.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, ValidArchive, testing::ValuesIn(kDeliverables), DeliverableName());

// ---- Broken fixtures: one mutation of Corvane_J1_FMU_ME each ----------------

struct Edit {
    // Matched as literal text, so it has to follow the spacing and attribute order of the packed
    // description exactly.
    std::string from;
    // Left empty to delete the matched text, as the rows that drop an attribute or an element do.
    std::string to;
};

// An aggregate whose last members have defaults, so a row lists only what it needs and may stop
// after the problem.
struct Mutation {
    const char* name;
    std::vector<Edit> edits;          // each replaces the first occurrence
    std::set<std::string> dropped;    // archive entries left out
    std::string problem;              // part of one problem line; empty: the archive stays valid
    bool schemaDecides = false;       // a structural fault: with the schema, its own message reports it
    // The default copies the problem, which works because members are initialized in the order of
    // their declaration; this one must stay after it. Rows decided by the schema give a shorter
    // text, such as "variable 'w'", since the wording around it is the schema's.
    std::string subject = problem;    // what a line names in either mode
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Mutation. Without it a failing case would be shown as the raw bytes of the object.
void PrintTo(const Mutation& mutation, std::ostream* os) { *os << mutation.name; }

// Serves both as the archive entry to drop and as the start of the expected message. It has to be
// defined before the table, whose initialization reads it; objects of one source file are
// initialized in order.
const std::string kLibrary = "binaries/linux64/Corvane_J1_FMU_ME.so";

// Derivative and Unknown entries in FMI 2.0 are 1-based positions in ModelVariables, not value
// references: derivative 7 leads to 'beforeStep', although value reference 7 belongs to 'J'.
// SectionOutOfOrder needs two edits, one to remove the element and one to put another after
// ModelVariables; the insertion alone would leave two of them. Sharing a value reference is a
// fault only when the start values differ, so the two alias rows with equal starts have an empty
// problem. The last row declares co-simulation for a library built for model exchange, which shows
// only in its exported functions.
const std::vector<Mutation> kMutations = {
    // Structure (the schema's part when it is there)
    {"BogusCausality", {{R"(name="w" valueReference="1" description="Angular velocity of the inertia" causality="output")",
                         R"(name="w" valueReference="1" description="Angular velocity of the inertia" causality="bogus")"}},
     {}, "variable 'w': causality 'bogus' is not parameter", true, "variable 'w'"},
    {"ValueReferenceNotANumber", {{R"(valueReference="5")", R"(valueReference="five")"}}, {},
     "variable 'tau': valueReference 'five' is not a non-negative integer", true, "variable 'tau'"},
    {"MissingModelIdentifier", {{R"(modelIdentifier="Corvane_J1_FMU_ME" )", ""}}, {},
     "<ModelExchange>: the attribute modelIdentifier is missing", true, "ModelExchange"},
    {"TwoTypeElements", {{R"(<Real unit="N.m" start="-0"/>)", R"(<Real unit="N.m" start="-0"/><Integer start="0"/>)"}}, {},
     "variable 'tau': has 2 type elements", true, "variable 'tau'"},
    {"UnknownSection", {{"<LogCategories>", "<Logs/>\n  <LogCategories>"}}, {}, "<Logs>: unknown element", true, "Logs"},
    {"SectionOutOfOrder", {{R"(<DefaultExperiment startTime="0" stopTime="3" tolerance="1e-06"/>)", ""},
                           {"</ModelVariables>", "</ModelVariables>\n  <DefaultExperiment startTime=\"0\"/>"}},
     {}, "<DefaultExperiment>: out of order", true, "DefaultExperiment"},
    {"StartNotANumber", {{R"(<Real unit="kg.m2" start="1"/>)", R"(<Real unit="kg.m2" start="one"/>)"}}, {},
     "variable 'J': start 'one' is not a number", true, "variable 'J'"},
    // Rules no schema expresses
    {"DuplicateName", {{R"(name="phi" valueReference="2")", R"(name="w" valueReference="2")"}}, {},
     "variable 'w': the name is used before, at line"},
    {"AliasWithAnotherStart", {{R"(name="J" valueReference="7")", R"(name="J" valueReference="1")"}}, {},
     "variable 'J': Real value reference 1 is also that of 'w' with another start value"},
    // -0 and 0 are one number: phi may alias w.
    {"AliasWithAnEqualStart", {{R"(name="phi" valueReference="2")", R"(name="phi" valueReference="1")"}}, {}, ""},
    {"AliasWithTheSameStart", {{R"(name="stepHeight" valueReference="8")", R"(name="stepHeight" valueReference="7")"}}, {}, ""},
    {"ContinuousParameter", {{R"(name="J" valueReference="7" description="Moment of inertia" causality="parameter" variability="fixed")",
                              R"(name="J" valueReference="7" description="Moment of inertia" causality="parameter" variability="continuous")"}},
     {}, "variable 'J': causality parameter with variability continuous is not allowed"},
    {"InputWithInitial", {{R"(causality="input" variability="continuous")", R"(causality="input" variability="continuous" initial="exact")"}},
     {}, "variable 'tau': initial exact is not allowed for causality input"},
    {"ContinuousInteger", {{R"(<Real unit="N.m" start="-0"/>)", R"(<Integer start="0"/>)"}}, {},
     "variable 'tau': only a Real can be continuous"},
    {"ParameterWithoutStart", {{R"(<Real unit="kg.m2" start="1"/>)", R"(<Real unit="kg.m2"/>)"}}, {},
     "variable 'J': needs a start value (initial exact)"},
    {"CalculatedWithStart", {{R"(<Real unit="rad/s2"/>)", R"(<Real unit="rad/s2" start="0"/>)"}}, {},
     "variable 'alpha': must not have a start value (initial calculated)"},
    {"DerivativeOutsideTheVariables", {{R"(derivative="2")", R"(derivative="99")"}}, {},
     "variable 'der(w)': derivative 99 is no index in ModelVariables (1 to 14)"},
    {"DerivativeOfADiscreteVariable", {{R"(derivative="2")", R"(derivative="7")"}}, {},
     "variable 'der(w)': derivative 7 names 'beforeStep', which is not a continuous Real"},
    {"OutputMissingFromOutputs", {{R"(<Unknown index="3" dependencies="3"/>)", ""}}, {},
     "variable 'phi': is an output missing from <Outputs>"},
    {"DerivativeMissingFromDerivatives", {{R"(<Unknown index="12" dependencies="2"/>)", ""}}, {},
     "variable 'der(phi)': is a derivative missing from <Derivatives>"},
    {"StructureIndexOutsideTheVariables", {{R"(<Unknown index="4" dependencies="1 6"/>)", R"(<Unknown index="40" dependencies="1 6"/>)"}},
     {}, "<Outputs> <Unknown>: index 40 is no index in ModelVariables (1 to 14)"},
    {"StructureListsALocal", {{R"(<Unknown index="4" dependencies="1 6"/>)", R"(<Unknown index="5" dependencies="1 6"/>)"}},
     {}, "<Outputs> <Unknown>: lists 'tauStep', which is not an output"},
    {"InitialUnknownMissing", {{R"(<Unknown index="4" dependencies="1 6 8 9 10"/>)", ""}}, {},
     "variable 'alpha': is missing from <InitialUnknowns>"},
    {"DeclaredTypeUndefined", {{R"(<Real unit="rad" start="0"/>)", R"(<Real declaredType="Angle" unit="rad" start="0"/>)"}},
     {}, "variable 'phi': declaredType 'Angle' is not in <TypeDefinitions>"},
    // The archive
    {"NoBinaryForThisPlatform", {}, {kLibrary}, kLibrary + ": missing"},
    {"KindWhoseFunctionsAreNotExported",
     {{"<UnitDefinitions>", "<CoSimulation modelIdentifier=\"Corvane_J1_FMU_ME\"/>\n  <UnitDefinitions>"}}, {},
     kLibrary + ": does not export fmi2DoStep, which CoSimulation needs"},
};

// Edits are applied in turn to the same text, so a later one sees the result of an earlier one.
std::string Edited(std::string text, const std::vector<Edit>& edits) {
    for (const Edit& edit : edits) {
        const auto at = text.find(edit.from);
        // Catches a description that has changed under the table. The rows that expect a valid
        // archive would otherwise pass on unedited text and prove nothing.
        EXPECT_NE(at, std::string::npos) << "the fixture no longer holds " << edit.from;
        if (at != std::string::npos) text.replace(at, edit.from.size(), edit.to);
    }
    return text;
}

class BrokenArchive : public testing::TestWithParam<Mutation> {
protected:
    void SetUp() override {
        // The archive is built anew for each case from the sound one, so cases do not build on
        // each other and may run in any order.
        Repack(Archive("Corvane_J1_FMU_ME"), fmu_, [](std::string text) { return Edited(std::move(text), GetParam().edits); },
               {}, GetParam().dropped);
    }
    // Puts the subcommand and the archive in front of the mode, so that a test passes nothing but
    // the options of the structure check.
    ToolRun Validate(std::vector<std::string> mode) {
        mode.insert(mode.begin(), {"validate", fmu_.string()});
        return RunTool(folder_.path(), mode);
    }

    host::TemporaryDirectory folder_{"corvane-validate-test"};
    // Initialized from folder_, so it must stay declared after it.
    fs::path fmu_ = folder_.path() / "broken.fmu";
};

TEST_P(BrokenArchive, ProblemIsReportedOnOneLineNamingItsSubject) {
    const Mutation& m = GetParam();
    const auto run = Validate({"--no-schema"});
    // An empty problem means that the edited archive is still valid. The test must end here,
    // because every string contains the empty one and the search below would prove nothing.
    if (m.problem.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return;
    }
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const auto lines = Lines(run.out);
    // The least output is one problem line and the closing summary.
    ASSERT_GE(lines.size(), 2u);
    // Contains allows other lines, because one edit may break more than one rule.
    EXPECT_THAT(lines, testing::Contains(testing::HasSubstr(m.problem))) << run.out;
    EXPECT_THAT(lines.back(), testing::StartsWith(fmu_.string() + ": "));
    // Every line but the last must be a problem: two lines in all call for "1 problem". The text
    // stops before a plural s, so it fits "3 problems" as well.
    EXPECT_THAT(lines.back(), testing::HasSubstr(std::to_string(lines.size() - 1) + " problem"));
}

TEST_P(BrokenArchive, SchemaModeReportsItToo) {
    const Mutation& m = GetParam();
    // Skipping, not passing, keeps the absence of the schema visible in the test report.
    if (!SchemaPresent()) GTEST_SKIP() << "no schema at " << CORVANE_FMI2_SCHEMA_DIR;
    const auto run = Validate({"--schema", CORVANE_FMI2_SCHEMA_DIR});
    if (m.problem.empty()) {
        EXPECT_EQ(run.exitCode, 0) << run.out;
        return;
    }
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    const auto lines = Lines(run.out);
    // For a structural fault the schema's message replaces the tool's own, so only the name of the
    // variable or element can be expected. The rules that no schema expresses must read the same
    // in both modes.
    EXPECT_THAT(lines, testing::Contains(testing::HasSubstr(m.schemaDecides ? m.subject : m.problem))) << run.out;
    // Shows that the schema was really used. If the tool fell back to its own check, the problem
    // line alone could still match.
    EXPECT_THAT(lines.back(), testing::HasSubstr("checked against the schema"));
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenArchive, testing::ValuesIn(kMutations), RowName());

// ---- FMI 3.0 ------------------------------------------------------------------

bool Fmi3SchemaPresent() { return fs::exists(fs::path(CORVANE_FMI3_SCHEMA_DIR) / "fmi3ModelDescription.xsd"); }

// Each mode of the structure check: in code, and the schema when it is there.
std::vector<std::vector<std::string>> Fmi3Modes() {
    // The check in code needs nothing installed, so it comes first and is there in every run. The
    // first word of a mode also labels its failures in the tests below.
    std::vector<std::vector<std::string>> modes = {{"--no-schema"}};
    if (Fmi3SchemaPresent()) modes.push_back({"--schema", CORVANE_FMI3_SCHEMA_DIR});
    return modes;
}

// A free function with the folder as an argument, so that the two parameterized fixtures and the
// test without a fixture can share it.
ToolRun ValidateIn(const fs::path& folder, const fs::path& fmu, const std::vector<std::string>& mode) {
    std::vector<std::string> arguments = {"validate", fmu.string()};
    arguments.insert(arguments.end(), mode.begin(), mode.end());
    return RunTool(folder, arguments);
}

class ValidFmi3Archive : public testing::TestWithParam<std::string> {
protected:
    host::TemporaryDirectory folder_{"corvane-validate-test"};
};

TEST_P(ValidFmi3Archive, HasNoProblemWithOrWithoutTheSchema) {
    const std::string& name = GetParam();
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with the prefix. The Corvane names exist for both FMI versions and need the FMI
    // 3.0 lookup; the fixtures come from the general one.
    const fs::path fmu = name.rfind("Fixture3_", 0) == 0 ? Archive(name) : Fmi3Archive(name);
    for (const auto& mode : Fmi3Modes()) {
        const auto run = ValidateIn(folder_.path(), fmu, mode);
        EXPECT_EQ(run.exitCode, 0) << mode.front() << "\n" << run.out << run.err;
        EXPECT_THAT(Lines(run.out), testing::ElementsAre(testing::StartsWith(fmu.string() + ": valid"))) << mode.front();
        EXPECT_EQ(run.err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, ValidFmi3Archive,
                         testing::Values("Corvane_J1_FMU_ME", "Corvane_J1_FMU_CS", "Corvane_SD1_FMU_ME", "Corvane_SD1_FMU_CS",
                                         "Fixture3_Types", "Fixture3_Stop"));

// Fixture3_Broken breaks one rule on each marked line of its description, and
// its library lacks fmi3DoStep: every fault is named, and nothing else.
TEST(BrokenFmi3Archive, NamesEachFaultAndNothingElse) {
    struct Fault {
        const char* rule;
        // A part of the expected line, without the text that may surround it in the report.
        const char* line;
    };
    // The length of this list is also the count expected in the summary, so a new broken rule in
    // the fixture needs exactly one new row here. One variable may account for two rows:
    // 'der(ghost)' names a missing state and is itself missing from the structure section.
    const std::vector<Fault> faults = {
        {"serializing needs get and set", "<CoSimulation>: canSerializeFMUState is true without canGetAndSetFMUState"},
        {"the independent variable has no start", "variable 'time': must not have a start value (the independent variable)"},
        {"value references are unique", "variable 'twin': value reference 4 is also that of 'steps'"},
        {"no fixed output", "variable 'fixedOutput': causality output with variability fixed is not allowed"},
        {"a parameter is exact", "variable 'calculatedParameter': initial calculated is not allowed for causality parameter "
                                 "with variability fixed (exact)"},
        {"exact needs a start", "variable 'noStart': needs a start value (initial exact)"},
        {"only floats are continuous", "variable 'counter': only a Float32 or Float64 can be continuous, not Int32"},
        {"a dimension names a variable", "variable 'vector': <Dimension> refers to value reference 77, which no variable has"},
        {"a derivative names a variable", "variable 'der(ghost)': derivative 66 is the value reference of no variable"},
        {"<Output> lists outputs", "<Output>: lists 'endTime', which is not an output"},
        {"<Output> lists variables", "<Output>: no variable has value reference 99"},
        {"every output is in <Output>", "variable 'x': is an output missing from <Output>"},
        {"every derivative is in <ContinuousStateDerivative>",
         "variable 'der(ghost)': is a derivative missing from <ContinuousStateDerivative>"},
        {"the library exports every function",
         "binaries/x86_64-linux/Fixture3_Broken.so: does not export fmi3DoStep, which every FMI 3.0 library exports"},
    };
    const host::TemporaryDirectory folder("corvane-validate-test");
    const fs::path fmu = Archive("Fixture3_Broken");
    for (const auto& mode : Fmi3Modes()) {
        SCOPED_TRACE(mode.front());
        const auto run = ValidateIn(folder.path(), fmu, mode);
        EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        auto lines = Lines(run.out);
        ASSERT_FALSE(lines.empty());
        // A match at position 0 means that the summary starts with this text. With the 14 rows
        // above it reads "14 problems (" after the path.
        EXPECT_EQ(lines.back().rfind(fmu.string() + ": " + std::to_string(faults.size()) + " problems (", 0), 0u) << lines.back();
        // The summary is no fault, so it is taken off before the remaining lines are paired with
        // the rows.
        lines.pop_back();
        std::vector<testing::Matcher<std::string>> expected;
        for (const Fault& fault : faults) expected.push_back(testing::HasSubstr(fault.line));
        // Each line must pair with a row of its own, in any order. A fault reported twice, a
        // missing one or an additional one all fail, and this holds with the schema too.
        EXPECT_THAT(lines, testing::UnorderedElementsAreArray(expected)) << run.out;
    }
}

// One mutation of the valid Fixture3_Types each, for the rules the broken
// fixture leaves out.
const std::string kFmi3Library = "binaries/x86_64-linux/Fixture3_Types.so";

// In FMI 3.0 the references between variables are value references, not positions: derivative 7
// leads to 'crossings', the variable with value reference 7. Sharing one is refused between
// variables of different types, as when 'b_out' takes 14 from 'i8_in'. No row sets schemaDecides,
// because the test expects the same wording in both modes. Each row also needs a problem text,
// since the test has no branch for archives that stay valid.
const std::vector<Mutation> kFmi3Mutations = {
    {"ValueReferenceOfAnotherType", {{R"(name="b_out" valueReference="31")", R"(name="b_out" valueReference="14")"}}, {},
     "variable 'b_out': value reference 14 is also that of 'i8_in'"},
    {"DuplicateName", {{R"(name="i8_out")", R"(name="i8_in")"}}, {}, "variable 'i8_in': the name is used before, at line"},
    {"NoIndependentVariable", {{R"(causality="independent" variability="continuous")", R"(causality="local" variability="continuous")"}},
     {}, "0 variables are independent; exactly one must be"},
    {"InputCalculated", {{R"(name="f32_in" valueReference="10" causality="input")",
                          R"(name="f32_in" valueReference="10" initial="calculated" causality="input")"}},
     {}, "variable 'f32_in': initial calculated is not allowed for causality input with variability discrete (exact)"},
    {"InputWithoutStart", {{R"(causality="input" variability="discrete" start="-8")", R"(causality="input" variability="discrete")"}},
     {}, "variable 'i8_in': needs a start value (initial exact)"},
    {"DimensionOfAParameter", {{R"(<Dimension valueReference="39"/>)", R"(<Dimension valueReference="3"/>)"}}, {},
     "variable 'v3_in': <Dimension> refers to 'k', which is not a constant or structural parameter of type UInt64"},
    {"DeclaredTypeOfAnotherType", {{R"(initial="exact" declaredType="Level" start="1")", R"(initial="exact" declaredType="Gear" start="1")"}},
     {}, "variable 'x': declaredType 'Gear' is defined by <EnumerationType>, which does not fit a Float64"},
    {"InitialUnknownMissing", {{R"(<InitialUnknown valueReference="42"/>)", ""}}, {},
     "variable 'm': is missing from <InitialUnknown>"},
    {"InitialUnknownOfAnInput", {{R"(<InitialUnknown valueReference="42"/>)", R"(<InitialUnknown valueReference="42"/><InitialUnknown valueReference="12"/>)"}},
     {}, "variable 'f64_in': is listed in <InitialUnknown>"},
    {"DerivativeOfADiscreteVariable", {{R"(derivative="1")", R"(derivative="7")"}}, {},
     "variable 'der(x)': derivative 7 names 'crossings', which is not a continuous Float32 or Float64"},
    {"StructureListsTwice", {{R"(<Output valueReference="7"/>)", R"(<Output valueReference="7"/><Output valueReference="7"/>)"}},
     {}, "<Output>: lists 'crossings' twice"},
    {"NoBinaryForThisPlatform", {}, {kFmi3Library}, kFmi3Library + ": missing, so <ModelExchange> cannot run on x86_64-linux"},
};

class BrokenFmi3Mutation : public testing::TestWithParam<Mutation> {
protected:
    void SetUp() override {
        // The same steps as for the FMI 2.0 cases, starting from the fixture that passes
        // validation above, so that a reported problem comes from the edit or the dropped entry.
        Repack(Archive("Fixture3_Types"), fmu_, [](std::string text) { return Edited(std::move(text), GetParam().edits); },
               {}, GetParam().dropped);
    }

    host::TemporaryDirectory folder_{"corvane-validate-test"};
    // Built from folder_, which therefore has to be declared first.
    fs::path fmu_ = folder_.path() / "broken.fmu";
};

TEST_P(BrokenFmi3Mutation, ProblemIsReportedInEitherMode) {
    for (const auto& mode : Fmi3Modes()) {
        const auto run = ValidateIn(folder_.path(), fmu_, mode);
        EXPECT_EQ(run.exitCode, 1) << mode.front() << "\n" << run.out << run.err;
        // Looks for the problem among all lines, since an edit such as a changed causality can
        // also upset the model structure.
        EXPECT_THAT(Lines(run.out), testing::Contains(testing::HasSubstr(GetParam().problem))) << mode.front() << "\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BrokenFmi3Mutation, testing::ValuesIn(kFmi3Mutations), RowName());

// ---- simulate checks first -----------------------------------------------

TEST(SimulateOnABrokenArchive, WarnsAndRunsOrRefusesWithStrict) {
    host::TemporaryDirectory folder("corvane-validate-test");
    const auto fmu = folder.path() / "duplicate.fmu";
    // A repeated name is a fault that leaves the model runnable, which is what allows the same
    // archive to be simulated with a warning and refused under --strict.
    Repack(Archive("Corvane_J1_FMU_ME"), fmu,
           [](std::string text) { return Edited(std::move(text), {{R"(name="phi" valueReference="2")", R"(name="w" valueReference="2")"}}); },
           {});
    const auto output = folder.path() / "out.csv";
    const auto warned = RunTool(folder.path(), {"simulate", fmu.string(), "--output", output.string()});
    EXPECT_EQ(warned.exitCode, 0) << warned.err;
    // One matcher inside ElementsAre means exactly one line, and AllOf requires that same line to
    // carry both the warning prefix and the finding.
    EXPECT_THAT(Lines(warned.err), testing::ElementsAre(testing::AllOf(
                                       testing::StartsWith("corvane-sim: warning: " + fmu.string() + ": "),
                                       testing::HasSubstr("variable 'w': the name is used before"))));
    EXPECT_TRUE(fs::exists(output));
    // The first run has written this file. It must go before the strict run, or the last check
    // would find the old one.
    fs::remove(output);

    const auto refused = RunTool(folder.path(), {"simulate", fmu.string(), "--strict", "--output", output.string()});
    EXPECT_EQ(refused.exitCode, 1);
    const auto lines = Lines(refused.err);
    // The finding comes first and the refusal last, so the user sees the reason as well as the
    // verdict.
    ASSERT_EQ(lines.size(), 2u) << refused.err;
    EXPECT_THAT(lines.back(), testing::StartsWith("corvane-sim: error: " + fmu.string() + " fails validation"));
    EXPECT_FALSE(fs::exists(output)) << "a refused run touches no file";
}

}  // namespace
}  // namespace corvane::test
