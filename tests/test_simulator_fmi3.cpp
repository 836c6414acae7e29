// corvane-sim on FMI 3.0 archives: the same scenario through the FMI 2.0 and
// the FMI 3.0 archive of each model writes the same bytes; decode, sweep and
// state files work on FMI 3.0 runs; a state never crosses the versions; the
// fixture FMUs carry every FMI 3.0 type (arrays, Binary, 64-bit integers)
// through inputs and outputs, and one ends the run itself.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

// One identifier string picks both versions of a model: the FMI 3.0 archive lies in the fmi3
// subfolder, under the identifier itself as its file name.
fs::path Fmi3Archive(const std::string& identifier) {
    return fs::path(CORVANE_FMU_DIR) / "fmi3" / (identifier + ".fmu");
}

// An FMI 3.0 fixture FMU the tests build (Fixture3_...).
fs::path Fixture(const std::string& identifier) { return fs::path(CORVANE_FIXTURE_FMU_DIR) / (identifier + ".fmu"); }

// GoogleTest builds a new fixture object for each test, so the folder below belongs to one test.
// Within a test, names such as out.csv are shared between runs, and a later run writes over the
// file of an earlier one.
class Fmi3Simulator : public testing::Test {
protected:
    fs::path File(const std::string& name) const { return folder_.path() / name; }
    ToolRun Tool(std::vector<std::string> arguments) { return RunTool(folder_.path(), std::move(arguments)); }
    // Puts the subcommand, the archive and --quiet in front of the caller's options, so a test
    // lists just what is particular to its run. Tests that pass --events or --log-calls still find
    // those lines in the output.
    ToolRun Simulate(const fs::path& archive, std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", archive.string(), "--quiet"});
        return Tool(std::move(options));
    }
    fs::path Write(const std::string& name, const std::string& text) const {
        // Binary mode keeps the line ends as written on each platform. The stream is a temporary,
        // destroyed at the end of this statement, so the file is flushed and closed before a tool
        // run opens it.
        std::ofstream(File(name), std::ios::binary) << text;
        return File(name);
    }

    host::TemporaryDirectory folder_{"corvane-sim-fmi3-test"};
};

// --- Parity: every solver and both interfaces, inputs and settings included.

struct ParityCase {
    // Becomes the last part of the test name, so it must be unique in the suite and made of
    // letters and digits.
    const char* name;
    // Names the FMI 2.0 and the FMI 3.0 archive alike; the test gives it to Archive() and to
    // Fmi3Archive().
    const char* identifier;
    std::vector<std::string> options;  // "@ramp" stands for the input table
    bool events;                       // the run reports events
};

class Fmi3Parity : public Fmi3Simulator, public testing::WithParamInterface<ParityCase> {};

// There are no stored reference values: the FMI 2.0 run is the reference for the FMI 3.0 run. A
// change that alters both in the same way passes here.
TEST_P(Fmi3Parity, SameCsvAsTheFmi2Archive) {
    const auto& c = GetParam();
    // A ramp with a jump at t = 1, so the input's event path runs too.
    const auto ramp = Write("ramp.csv", "time,velocityInput\n0,0\n1,1\n1,0.5\n2,2\n");
    // The two calls differ in the archive and in the name of the CSV file. As the names differ,
    // the equality of the output streams below also requires that neither stream mentions the
    // file.
    const auto run = [&](const fs::path& archive, const std::string& csv) {
        std::vector<std::string> options = {"--output", File(csv).string()};
        // The placeholder is replaced here because the list of cases is built before a test, and
        // so its folder, exists.
        for (const auto& option : c.options) options.push_back(option == "@ramp" ? ramp.string() : option);
        return Simulate(archive, options);
    };
    const auto fmi2 = run(Archive(c.identifier), "fmi2.csv");
    const auto fmi3 = run(Fmi3Archive(c.identifier), "fmi3.csv");
    ASSERT_EQ(fmi2.exitCode, 0) << fmi2.err;
    ASSERT_EQ(fmi3.exitCode, 0) << fmi3.err;
    const std::string csv = ReadText(File("fmi2.csv"));
    // Two empty or header-only files would be equal as well; the row count makes sure that the
    // comparison has something to compare.
    EXPECT_GT(Lines(csv).size(), 50u);
    EXPECT_EQ(ReadText(File("fmi3.csv")), csv);
    EXPECT_EQ(fmi3.out, fmi2.out);
    EXPECT_EQ(fmi3.err, fmi2.err);
    // Guards against a pair of runs that agree because both are silent. One check is enough, as
    // the two outputs were already compared.
    if (c.events) {
        EXPECT_THAT(fmi3.out, HasSubstr("event at t="));
    }
}

// The Model Exchange rows go through the solvers, the Co-Simulation rows through the FMU's own
// stepping. The flag for events is true in the rows that pass --events. The @ramp rows stop at 2,
// the last time in the table, and so pass the jump at 1.
INSTANTIATE_TEST_SUITE_P(
    OurArchives, Fmi3Parity,
    testing::Values(
        ParityCase{"J1Bdf", "Corvane_J1_FMU_ME", {"--stop", "3", "--events", "--set", "stepTime=1.25"}, true},
        ParityCase{"J1Adams", "Corvane_J1_FMU_ME", {"--stop", "3", "--events", "--solver", "adams"}, true},
        ParityCase{"J1Euler", "Corvane_J1_FMU_ME", {"--stop", "3", "--events", "--solver", "euler", "--step", "0.001"}, true},
        ParityCase{"J1CoSimulation", "Corvane_J1_FMU_CS", {"--stop", "3", "--set", "J=2"}, false},
        ParityCase{"Sd1Bdf", "Corvane_SD1_FMU_ME", {"--stop", "2", "--input", "@ramp", "--set", "damping=2"}, false},
        ParityCase{"Sd1Euler", "Corvane_SD1_FMU_ME",
                   {"--stop", "2", "--input", "@ramp", "--solver", "euler", "--set", "stiffness=3"}, false},
        ParityCase{"Sd1CoSimulation", "Corvane_SD1_FMU_CS",
                   {"--stop", "2", "--input", "@ramp", "--output-interval", "0.001", "--set", "stiffness=3"}, false}),
    [](const auto& row) { return std::string(row.param.name); });

// --- decode and sweep on FMI 3.0 archives.

TEST_F(Fmi3Simulator, DecodesTheResultFileAsFromTheFmi2Archive) {
    for (const auto* version : {"fmi2", "fmi3"}) {
        SCOPED_TRACE(version);
        // The same archive serves the simulation and the decoding, so each version reads back its
        // own result file before the two are compared.
        const fs::path archive = std::string(version) == "fmi2" ? Archive("Corvane_J1_FMU_CS")
                                                                 : Fmi3Archive("Corvane_J1_FMU_CS");
        const auto result = File(std::string(version) + ".bin");
        ASSERT_EQ(Simulate(archive, {"--stop", "1.5", "--set", "J=2", "--result-file", result.string()}).exitCode, 0);
        const auto decoded = Tool({"decode", archive.string(), result.string(), "--output",
                                   File(std::string(version) + ".csv").string()});
        ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
        // decode is given no --set, so it has just the archive and the result file to learn the 2
        // from.
        EXPECT_THAT(Lines(decoded.out), testing::Contains("parameter J = 2"));
    }
    // The result files themselves must be equal, not merely the tables decoded from them.
    EXPECT_EQ(ReadText(File("fmi3.bin")), ReadText(File("fmi2.bin")));
    const std::string csv = ReadText(File("fmi2.csv"));
    EXPECT_GT(Lines(csv).size(), 10u);
    EXPECT_EQ(ReadText(File("fmi3.csv")), csv);
}

TEST_F(Fmi3Simulator, SweepRunsMatchTheFmi2Sweep) {
    // The second row leaves its --stop cell empty while the command line gives --stop 2. The test
    // asks that both versions treat the row alike; it does not check where the run ends.
    const auto table = Write("runs.csv", "J,--stop\n0.5,1.5\n2,\n");
    for (const auto* version : {"fmi2", "fmi3"}) {
        const fs::path archive = std::string(version) == "fmi2" ? Archive("Corvane_J1_FMU_CS")
                                                                 : Fmi3Archive("Corvane_J1_FMU_CS");
        const auto run = Tool({"sweep", archive.string(), "--table", table.string(), "--output-dir",
                               File(version).string(), "--jobs", "1", "--stop", "2"});
        // Stops at the first sweep that fails, as the files read below would be absent or
        // incomplete.
        ASSERT_EQ(run.exitCode, 0) << version << ": " << run.err;
    }
    // Run files are numbered from 1 with six digits, one for each row of the table.
    for (const auto* file : {"run-000001.csv", "run-000002.csv"}) {
        const std::string csv = ReadText(File("fmi2") / file);
        EXPECT_GT(Lines(csv).size(), 10u) << file;
        EXPECT_EQ(ReadText(File("fmi3") / file), csv) << file;
    }
    // The summary's final values, the wall time (third cell) aside.
    const auto fmi2 = Lines(ReadText(File("fmi2") / "summary.csv"));
    const auto fmi3 = Lines(ReadText(File("fmi3") / "summary.csv"));
    // A header and one line per table row. Both sizes are asserted because the loop below indexes
    // one list by the size of the other.
    ASSERT_EQ(fmi3.size(), 3u);
    ASSERT_EQ(fmi2.size(), 3u);
    EXPECT_EQ(fmi3[0], fmi2[0]);
    for (std::size_t i = 1; i < fmi2.size(); ++i) {
        // The nested searches find the third comma, and the rest of the line from there is
        // compared: of "a,b,c,d" that is ",d". The first two cells are therefore left out along
        // with the wall time.
        EXPECT_EQ(fmi3[i].substr(fmi3[i].find(',', fmi3[i].find(',', fmi3[i].find(',') + 1) + 1)),
                  fmi2[i].substr(fmi2[i].find(',', fmi2[i].find(',', fmi2[i].find(',') + 1) + 1)));
    }
}

// --- State files: within FMI 3.0 a run resumes; across the versions a state is refused.

struct StateCase {
    const char* name;
    const char* identifier;
};

class Fmi3States : public Fmi3Simulator, public testing::WithParamInterface<StateCase> {};

TEST_P(Fmi3States, ResumesWithinTheVersionAndIsRefusedAcrossIt) {
    const std::string identifier = GetParam().identifier;
    const fs::path fmi2 = Archive(identifier);
    const fs::path fmi3 = Fmi3Archive(identifier);
    const auto save = [&](const fs::path& archive, const char* state) {
        // The state is saved at the stop time, 1.5, which is where a resumed run has to begin.
        return Simulate(archive, {"--stop", "1.5", "--save-state", File(state).string()});
    };
    ASSERT_EQ(save(fmi3, "fmi3.state").exitCode, 0);
    ASSERT_EQ(save(fmi2, "fmi2.state").exitCode, 0);
    const std::string header = ReadText(File("fmi3.state"));
    EXPECT_EQ(Lines(header).front(), "corvane-sim state 3");
    // The pattern ends in an empty line, so the version must be the last line of the header.
    EXPECT_THAT(header, HasSubstr("\nfmi-version 3.0\n\n"));
    EXPECT_THAT(ReadText(File("fmi2.state")), HasSubstr("\nfmi-version 2.0\n\n"));

    // The continuation from the FMI 3.0 state is the FMI 2.0 one's.
    const auto resume = [&](const fs::path& archive, const char* state, const char* csv) {
        // Resuming goes on to 3. The archive and the state file are separate arguments so that the
        // crossings below can pair them wrongly on purpose.
        return Simulate(archive, {"--stop", "3", "--load-state", File(state).string(), "--output", File(csv).string()});
    };
    const auto resumed3 = resume(fmi3, "fmi3.state", "resumed3.csv");
    ASSERT_EQ(resumed3.exitCode, 0) << resumed3.err;
    ASSERT_EQ(resume(fmi2, "fmi2.state", "resumed2.csv").exitCode, 0);
    const std::string csv = ReadText(File("resumed2.csv"));
    EXPECT_EQ(Lines(csv).at(1).substr(0, 4), "1.5,");
    EXPECT_EQ(ReadText(File("resumed3.csv")), csv);

    struct Crossing {
        // A reference is enough: the two paths are locals of the test and outlive the loop.
        const fs::path& archive;
        const char* state;
        // An owning string, since the text is put together from temporaries that are gone when the
        // loop body runs.
        std::string reason;
    };
    for (const Crossing& crossing :
         {Crossing{fmi2, "fmi3.state", "saved by an FMI 3.0 FMU (" + identifier + "), not by an FMI 2.0 FMU"},
          Crossing{fmi3, "fmi2.state", "saved by an FMI 2.0 FMU (" + identifier + "), not by an FMI 3.0 FMU"}}) {
        SCOPED_TRACE(crossing.state);
        const auto refused = resume(crossing.archive, crossing.state, "crossed.csv");
        EXPECT_EQ(refused.exitCode, 1);
        EXPECT_THAT(refused.err, HasSubstr(crossing.reason));
        // The refusal must come before the output file is created. Both crossings use the same
        // name, so a file left by the first would also show in the second.
        EXPECT_FALSE(fs::exists(File("crossed.csv")));
    }
}

// One model of each interface, as the state of a Model Exchange run and that of a Co-Simulation
// run both have to carry the version.
INSTANTIATE_TEST_SUITE_P(OurArchives, Fmi3States,
                         testing::Values(StateCase{"ModelExchange", "Corvane_J1_FMU_ME"},
                                         StateCase{"CoSimulation", "Corvane_SD1_FMU_CS"}),
                         [](const auto& row) { return std::string(row.param.name); });

// A state file written before the header named the FMI version came from an FMI 2.0 run.
TEST_F(Fmi3Simulator, StateOfTheEarlierLayoutIsAnFmi2State) {
    // The older file is made from a current one, so its state bytes are those a run of today
    // writes and the header alone differs.
    ASSERT_EQ(Simulate(Archive("Corvane_J1_FMU_CS"), {"--stop", "1.5", "--save-state", File("s.state").string()}).exitCode,
              0);
    std::string state = ReadText(File("s.state"));
    state.replace(0, std::string("corvane-sim state 3").size(), "corvane-sim state 2");
    // Takes the version line out and leaves the bytes around it as they are. If the line were
    // absent, find would give npos and replace would throw, which fails the test.
    state.replace(state.find("fmi-version 2.0\n"), std::string("fmi-version 2.0\n").size(), "");
    Write("old.state", state);
    EXPECT_EQ(Simulate(Archive("Corvane_J1_FMU_CS"), {"--stop", "3", "--load-state", File("old.state").string()}).exitCode,
              0);
    // With no version line the file counts as FMI 2.0, so the FMI 3.0 archive refuses it with the
    // reason used for a current FMI 2.0 state.
    const auto refused = Simulate(Fmi3Archive("Corvane_J1_FMU_CS"), {"--stop", "3", "--load-state", File("old.state").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err, HasSubstr("saved by an FMI 2.0 FMU"));
}

// A failing FMI 3.0 call is named in FMI 3.0's words.
TEST_F(Fmi3Simulator, FailureNamesTheFmi3Function) {
    // Without the tool's header line the content gets as far as the FMU's own deserialization,
    // which is the call that has to fail here.
    Write("bare.state", "not a state of this model");
    const auto run = Simulate(Fmi3Archive("Corvane_J1_FMU_CS"), {"--load-state", File("bare.state").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("fmi3DeserializeFMUState returned fmi3Error"));
    EXPECT_THAT(run.err, testing::Not(HasSubstr("fmi2")));
}

// --log-calls logs the FMI 3.0 calls, each under its FMI 3.0 name, from instantiation to freeing.
TEST_F(Fmi3Simulator, CallLogNamesTheFmi3Functions) {
    // Two steps of 0.001 are enough to show a step that does not start at 0, and keep the log
    // short.
    const auto run = Simulate(Fmi3Archive("Corvane_J1_FMU_CS"),
                              {"--stop", "0.002", "--output-interval", "0.001", "--log-calls", "--set", "J=2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> calls;
    for (const auto& line : Lines(run.err)) {
        // rfind with position 0 tests for a prefix. Other lines of the error stream are dropped,
        // so front and back below are the first and the last logged call.
        if (line.rfind("fmi", 0) == 0) calls.push_back(line);
    }
    // Also protects front() and back(), which must not be called on an empty vector.
    ASSERT_GE(calls.size(), 7u) << run.err;
    EXPECT_THAT(calls.front(), testing::StartsWith("fmi3InstantiateCoSimulation(\"Corvane_J1_FMU_CS\""));
    // The value reference is left open as any number, while the value has to be logged as the 2
    // given by --set.
    EXPECT_THAT(calls, testing::Contains(testing::MatchesRegex(R"(fmi3SetFloat64\(vr=\[[0-9]+\], value=\[2\]\) -> fmi3OK)")));
    // This is the second step: it starts at 0.001 and is 0.001 long.
    EXPECT_THAT(calls, testing::Contains("fmi3DoStep(0.001, 0.001, fmi3True) -> fmi3OK"));
    EXPECT_THAT(calls, testing::Contains("fmi3Terminate() -> fmi3OK"));
    // fmi3FreeInstance returns nothing, so its line carries no status.
    EXPECT_EQ(calls.back(), "fmi3FreeInstance()");
    for (const auto& call : calls) EXPECT_EQ(call.rfind("fmi2", 0), std::string::npos) << call;
}

// --- The fixture FMUs: every type, arrays, Binary, an FMU that ends the run.

constexpr const char* kTypesHeader =
    "time,x,crossings,afterTimeEvent,f32_out,f64_out,i8_out,u8_out,i16_out,u16_out,i32_out,u32_out,i64_out,u64_out,"
    "b_out,s_out,bin_out,gear_out,v3_out[1],v3_out[2],v3_out[3],\"m[1,1]\",\"m[1,2]\",\"m[1,3]\",\"m[2,1]\",\"m[2,2]\","
    "\"m[2,3]\"";

// Every output cell after x, which the solvers compute differently.
std::string EchoedCells(const std::string& row) {
    // Skips the time and x: "0,1,0,0,0.1" becomes "0,0,0.1". A row with fewer than two commas
    // comes back whole, because npos + 1 is 0.
    const auto first = row.find(',');
    const auto afterX = row.find(',', first + 1);
    return row.substr(afterX + 1);
}

// The parameter is the value given to --interface, so each test below runs the same FMU once per
// interface.
class Fmi3Fixture : public Fmi3Simulator, public testing::WithParamInterface<const char*> {};

TEST_P(Fmi3Fixture, EveryTypeInAndOutWithArraysAndBinary) {
    // The extremes of each type (the 64-bit ones beyond a double's 2^53), a
    // String that needs quoting, Binary in either case; the second row
    // changes every discrete input at 0.02, the array at 0.01 and 0.02.
    const auto inputs = Write(
        "in.csv",
        "time,f32_in,f64_in,i8_in,u8_in,i16_in,u16_in,i32_in,u32_in,i64_in,u64_in,b_in,s_in,bin_in,gear_in,"
        "v3_in[1],v3_in[2],v3_in[3]\n"
        "0,0.1,0,-128,255,-32768,65535,-2147483648,4294967295,-9223372036854775808,18446744073709551614,true,\"a,b\","
        "00ff,-1,1,2,3\n"
        "0.02,1.5,2,127,0,32767,0,2147483647,0,9223372036854775807,1,0,x,DEADbeef,2,3,2,1\n");
    const auto run = Simulate(Fixture("Fixture3_Types"),
                              {"--interface", GetParam(), "--stop", "0.04", "--input", inputs.string(), "--output",
                               File("out.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(ReadText(File("out.csv")));
    // The header and the times 0 to 0.04 in steps of 0.01. The assertion also covers the access to
    // lines[3] below.
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], kTypesHeader);
    // The expected matrix cells follow m[i,j] = i * v3_in[j] + f64_in. With f64_in 0 and the array
    // 1, 2, 3 the rows are 1, 2, 3 and 2, 4, 6. The Boolean given as true is written as 1.
    EXPECT_EQ(EchoedCells(lines[1]),
              "0,0,0.1,0,-128,255,-32768,65535,-2147483648,4294967295,-9223372036854775808,18446744073709551614,1,"
              "\"a,b\",00ff,-1,1,2,3,1,2,3,2,4,6");
    // Continuous inputs interpolated (f64_in 1 and v3_in 2 2 2 at 0.01), discrete ones held. Model
    // Exchange shows them at 0.01; Co-Simulation holds them over the step from 0.01 and shows them at 0.02.
    const std::string& interpolated = std::string(GetParam()) == "me" ? lines[2] : lines[3];
    EXPECT_THAT(interpolated, testing::StartsWith(std::string(GetParam()) == "me" ? "0.01," : "0.02,"));
    // Starts at f64_out, so x, the two counters and f32_out are not checked in this row. Halfway
    // between the input rows the array is (1+3)/2, (2+2)/2, (3+1)/2, and the matrix is 2 + 1 = 3
    // and 4 + 1 = 5.
    const std::string half = "1,-128,255,-32768,65535,-2147483648,4294967295,-9223372036854775808,18446744073709551614,"
                             "1,\"a,b\",00ff,-1,2,2,2,3,3,3,5,5,5";
    EXPECT_THAT(interpolated, testing::EndsWith(half));
    // The last row has the second input row in full. The mixed-case Binary comes back in lower
    // case, and with f64_in 2 the matrix is 3+2, 2+2, 1+2 and 6+2, 4+2, 2+2.
    EXPECT_EQ(EchoedCells(lines.back()),
              "0,0,1.5,2,127,0,32767,0,2147483647,0,9223372036854775807,1,0,x,deadbeef,2,3,2,1,5,4,3,8,6,4");
}

TEST_P(Fmi3Fixture, SettingsOfEveryTypeReachTheModelExactly) {
    // Both 64-bit settings need more digits than a double holds, so a detour through a double
    // would change them in the output.
    const auto run = Simulate(Fixture("Fixture3_Types"),
                              {"--interface", GetParam(), "--stop", "0.01", "--output", File("out.csv").string(),
                               "--set", "i64_in=-9223372036854775807", "--set", "u64_in=12345678901234567891", "--set",
                               "bin_in=0102", "--set", "gear_in=2", "--set", "f32_in=0.1", "--set", "s_in=set"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(ReadText(File("out.csv")));
    ASSERT_EQ(lines.size(), 3u);
    // The first row, at time 0, already has the settings. Inputs that were not set show the
    // model's start values, such as -8 and 8 for the 8-bit integers.
    EXPECT_EQ(EchoedCells(lines[1]),
              "0,0,0.1,0,-8,8,-16,16,-32,32,-9223372036854775807,12345678901234567891,0,set,0102,2,1,2,3,1,2,3,2,4,6");
}

INSTANTIATE_TEST_SUITE_P(BothInterfaces, Fmi3Fixture, testing::Values("me", "cs"),
                         [](const auto& row) { return std::string(row.param); });

TEST_F(Fmi3Simulator, ValuesOutsideTheirTypeRefused) {
    struct Row {
        const char* setting;
        const char* reason;
    };
    // The integer rows lie one past a limit: 128 for Int8, -1 for UInt64 and 2^63 for Int64. 1e39
    // is finite as a double but above the largest Float32, about 3.4e38. "0g" has a digit that is
    // not hexadecimal, "abc" an odd number of digits.
    for (const Row& row :
         {Row{"i8_in=128", "bad value '128' for Int8 variable 'i8_in' (a whole number from -128 to 127)"},
          Row{"u64_in=-1", "bad value '-1' for UInt64 variable 'u64_in' (a whole number from 0 to 18446744073709551615)"},
          Row{"i64_in=9223372036854775808", "for Int64 variable 'i64_in'"},
          Row{"gear_in=3", "bad value '3' for Enumeration variable 'gear_in' (one of -1 reverse, 0 neutral, 1 first, 2 second)"},
          Row{"bin_in=0g", "bad value '0g' for Binary variable 'bin_in' (hexadecimal, two digits per byte)"},
          Row{"bin_in=abc", "for Binary variable 'bin_in'"},
          Row{"f32_in=1e39", "bad value '1e39' for Float32 variable 'f32_in' (a finite Float32)"},
          Row{"v3_in=1", "variable 'v3_in' is an array: --set takes scalar variables"}}) {
        SCOPED_TRACE(row.setting);
        const auto run = Simulate(Fixture("Fixture3_Types"), {"--set", row.setting, "--output", File("o.csv").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr(row.reason));
        // A refused setting must stop the run before the output file is created.
        EXPECT_FALSE(fs::exists(File("o.csv")));
    }
}

TEST_F(Fmi3Simulator, ArrayInputNeedsEveryElement) {
    // Elements 1 and 3 are given and 2 is not. The run is refused with the missing column named,
    // not filled up with a start value.
    const auto partial = Write("partial.csv", "time,v3_in[1],v3_in[3]\n0,1,3\n");
    const auto run = Simulate(Fixture("Fixture3_Types"), {"--input", partial.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("the array 'v3_in' is set whole, but the table has no column v3_in[2]"));
    // The array name without an index is refused too, with a message of its own that says how to
    // write the columns.
    const auto whole = Write("whole.csv", "time,v3_in\n0,1\n");
    EXPECT_THAT(Simulate(Fixture("Fixture3_Types"), {"--input", whole.string()}).err,
                HasSubstr("variable 'v3_in' is an array: give a column per element, v3_in[1] and on"));
}

TEST_F(Fmi3Simulator, FmuThatEndsTheRunExitsZeroWithItsRows) {
    const auto run = Simulate(Fixture("Fixture3_Stop"), {"--stop", "1", "--output", File("out.csv").string()});
    // An end asked for by the FMU is a normal end, although --stop 1 was not reached.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(run.err, HasSubstr("the model ended the simulation at t = 0.5"));
    const auto lines = Lines(ReadText(File("out.csv")));
    // The header and six rows: the start and five steps of 0.1 up to 0.5.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines.front(), "time,x,steps");
    EXPECT_EQ(lines.back(), "0.5,0.5,5");

    // Ending between two output points keeps the row of the time it reached.
    const auto early = Simulate(Fixture("Fixture3_Stop"),
                                {"--stop", "1", "--set", "endTime=0.25", "--output", File("early.csv").string()});
    ASSERT_EQ(early.exitCode, 0) << early.err;
    // Two steps reach 0.2 and the third is cut short at 0.25, so the last row lies off the output
    // grid and counts 3 steps.
    EXPECT_EQ(Lines(ReadText(File("early.csv"))).back(), "0.25,0.25,3");
}

TEST_F(Fmi3Simulator, StateEventAndTimeEventOfTheFixture) {
    // x = exp(-t) crosses the threshold 0.5 at ln 2; the time event is at tEvent.
    for (const auto* solver : {"bdf", "adams", "euler"}) {
        SCOPED_TRACE(solver);
        // --variables leaves three columns after the time, so EchoedCells, which drops the time
        // and x, returns just the two counters.
        const auto run = Simulate(Fixture("Fixture3_Types"),
                                  {"--solver", solver, "--stop", "1", "--events", "--set", "tEvent=0.25", "--variables",
                                   "x,crossings,afterTimeEvent", "--output", File("out.csv").string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = Lines(run.out);
        // Exactly two events, in order of time. A crossing reported twice, or a time event missed
        // by one solver, fails here.
        ASSERT_EQ(lines.size(), 2u) << run.out;
        EXPECT_EQ(lines[0], "event at t=0.25");
        ASSERT_THAT(lines[1], testing::StartsWith("event at t="));
        // "event at t=" has 11 characters, so the number begins at index 11.
        const double crossing = std::stod(lines[1].substr(11));
        // ln 2 = 0.6931...; Euler's x = 0.99^n crosses at n = 69.
        EXPECT_GT(crossing, 0.68);
        // The bounds take in both answers: the exact 0.693 and Euler's 0.69, where 0.99^68 is
        // still about 0.505 and 0.99^69 about 0.4998.
        EXPECT_LT(crossing, 0.7);
        EXPECT_EQ(EchoedCells(Lines(ReadText(File("out.csv"))).back()), "1,1");
    }
}

}  // namespace
}  // namespace corvane::test
