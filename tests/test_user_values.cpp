// What the user gives corvane-sim as text, through the built tool: numbers it
// wrote itself read back everywhere, one rule for every value of a variable
// (type, range, Enumeration items) checked before anything runs, tables
// whose faults are located, state files that name the FMU and time they
// belong to, and text from files shown with its control characters escaped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "models/guids.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// Each test builds text or archive input in its own folder, runs the tool on it and judges the
// result by exit code, standard error and the files left behind. GoogleTest constructs a new
// fixture object per test, so file names such as in.csv can be reused without tests seeing each
// other's files. StateFiles extends this with a saved state that its tests edit and load again.
class UserValues : public testing::Test {
protected:
    // The options are taken by value so that the subcommand and archive path can be put in front
    // of them; callers pass only what differs between runs.
    ToolRun Simulate(const std::string& identifier, std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", Archive(identifier).string()});
        return RunTool(folder_.path(), options);
    }
    // Binary mode keeps every byte as given, which the carriage return in odd.state and the raw
    // doubles in r.bin rely on. The stream is a temporary, so it is flushed and closed at the end
    // of its statement, before the tool opens the file.
    fs::path Write(const std::string& name, const std::string& contents) const {
        const auto path = folder_.path() / name;
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    // Builds a path without creating anything, so tests can also use it to assert that an output
    // was not written.
    fs::path File(const std::string& name) const { return folder_.path() / name; }

    host::TemporaryDirectory folder_{"corvane-values-test"};
};

// --- Numbers: what the tool writes, it reads.

TEST_F(UserValues, SubnormalsAndSpacesReadInSettingsAndTables) {
    // The smallest subnormal and the one below DBL_MIN, as the tool writes them.
    const auto table = Write("in.csv", "time,velocityInput\n0, 1.1e-322\n1,2.225073858506956e-309 \n");
    // The settings carry a subnormal and a number padded on both sides, while the table has a
    // space before one value and after the other. Number parsers often report subnormals as a
    // range error, so a reader that took this as failure would refuse them.
    const auto run = Simulate("Corvane_SD1_FMU_ME", {"--set", "restLength=5e-324", "--set", "damping= 2 ", "--input",
                                                     table.string(), "--stop", "1", "--quiet"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
}

TEST_F(UserValues, NonFiniteValueRefusedTheSameWayEverywhere) {
    const auto setting = Simulate("Corvane_SD1_FMU_CS", {"--set", "velocityInput=nan"});
    EXPECT_EQ(setting.exitCode, 1);
    EXPECT_THAT(setting.err, HasSubstr("bad value 'nan' for Real variable 'velocityInput' (a finite number)"));
    const auto table = Write("in.csv", "time,velocityInput\n0,-inf\n");
    const auto input = Simulate("Corvane_SD1_FMU_CS", {"--input", table.string()});
    EXPECT_EQ(input.exitCode, 1);
    EXPECT_THAT(input.err, HasSubstr("line 2: bad value '-inf' for Real input 'velocityInput' (a finite number)"));
}

// --- One value check, before the model is instantiated.

TEST_F(UserValues, EnumerationSettingCheckedAgainstItsItemsBeforeInstantiating) {
    // 2 is a well-formed integer, so only the comparison with the declared items can refuse it.
    // Logging the calls is what gives the later check for a missing fmi2Instantiate its meaning.
    const auto refused = Simulate("Fixture_Bounce", {"--set", "gear=2", "--log-calls", "--quiet"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_THAT(refused.err,
                HasSubstr("bad value '2' for Enumeration variable 'gear' (one of -1 reverse, 0 neutral, 1 first)"));
    EXPECT_THAT(refused.err, Not(HasSubstr("fmi2Instantiate")));
    // A listed item with a minus sign must pass, which shows that the refusal above depends on the
    // items and not on the option or its syntax.
    const auto accepted = Simulate("Fixture_Bounce", {"--set", "gear=-1", "--quiet"});
    EXPECT_EQ(accepted.exitCode, 0) << accepted.err;
}

TEST_F(UserValues, RangeOfTheDescriptionChecked) {
    // J1 with J declared positive.
    const fs::path archive = File("bounded.fmu");
    Repack(Archive("Corvane_J1_FMU_CS"), archive, [](std::string text) {
        // The search for the type element starts at J's name, so it finds J's own Real and not
        // that of an earlier variable. Adding 5, the length of "<Real", puts the new attributes
        // directly after the element name.
        const auto at = text.find("name=\"J\"");
        const auto real = text.find("<Real", at);
        text.insert(real + 5, " min=\"1e-3\" max=\"1e3\"");
        return text;
    }, {});
    const auto run = RunTool(folder_.path(), {"simulate", archive.string(), "--set", "J=0"});
    EXPECT_EQ(run.exitCode, 1);
    // The bounds are shown as numbers, not as the text of the description: 1e-3 appears as 0.001
    // and 1e3 as 1000. The value 0 is finite and fails only against the lower bound.
    EXPECT_THAT(run.err, HasSubstr("bad value '0' for Real variable 'J' (from 0.001 to 1000)"));
}

TEST_F(UserValues, SweepChecksEveryCellBeforeAnyRun) {
    struct Row {
        const char* table;
        const char* reason;
    };
    // In the first three tables a good row comes before the bad one. With a single job, a sweep
    // that checked each row just before running it would have started run 1 by then. The last two
    // tables show that a column may also be headed by an option, whose values get their own rules.
    for (const Row& row : {Row{"J\n1\nabc\n", "run 2 of"}, Row{"J\n1\n2\nnan\n", "(a finite number)"},
                           Row{"--stop\n3\n-5\n", "the stop time must be a number after the start time"},
                           Row{"--output-interval\n0\n", "the output interval must be a positive number"}}) {
        SCOPED_TRACE(row.table);
        const auto out = File("out");
        const auto run = RunTool(folder_.path(), {"sweep", Archive("Corvane_J1_FMU_CS").string(), "--table",
                                                  Write("runs.csv", row.table).string(), "--output-dir", out.string(),
                                                  "--jobs", "1", "--quiet"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr(row.reason));
        // One line means that the sweep stops at the reason, with no further message for the other
        // rows.
        EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
        EXPECT_FALSE(fs::exists(out)) << "a run started";
    }
}

// --- Tables: the faults of their text, located.

TEST_F(UserValues, InputTableFaultsNamedByFileLineAndColumn) {
    struct Row {
        const char* table;
        const char* reason;
    };
    for (const Row& row : {Row{"time,velocityInput,velocityInput\n0,1,2\n", "line 1, column 3: the column 'velocityInput' appears twice"},
                           Row{"time,velocityInput\n0,\"1\n", "line 2, column 2: the quote is not closed"}}) {
        SCOPED_TRACE(row.table);
        const auto path = Write("in.csv", row.table);
        const auto run = Simulate("Corvane_SD1_FMU_CS", {"--input", path.string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("input file " + path.string() + ", " + row.reason));
    }
}

// --- State files: who saved them, and when.

class StateFiles : public UserValues {
protected:
    // A state of J1 CS at t = 1.5 and its header's lines.
    std::string SavedState() {
        // The file s.state stays in the folder after its text is returned, so a test can edit a
        // copy and still load the original. The exit code is checked with EXPECT because the
        // ASSERT macros cannot be used in a function that returns a value.
        const auto run = Simulate("Corvane_J1_FMU_CS", {"--stop", "1.5", "--save-state", File("s.state").string(), "--quiet"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return ReadText(File("s.state"));
    }
    // Changes the first occurrence only. If the text is absent, the test fails with that text
    // named and the input comes back unchanged, instead of replace throwing on npos.
    static std::string Replaced(std::string text, const std::string& from, const std::string& to) {
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
        return text;
    }
};

TEST_F(StateFiles, HeaderNamesTheFmuThatSavedIt) {
    const auto lines = Lines(SavedState());
    // Guards the indexing below, which reaches lines[5].
    ASSERT_GE(lines.size(), 6u);
    EXPECT_EQ(lines[0], "corvane-sim state 3");
    EXPECT_EQ(lines[1], std::string("guid ") + guids::kJ1CoSimulation);
    EXPECT_EQ(lines[2], "model-identifier Corvane_J1_FMU_CS");
    EXPECT_EQ(lines[3], "kind co-simulation");
    EXPECT_EQ(lines[5], "time 1.5");
}

TEST_F(StateFiles, StateOfAnotherFmuRefusedBeforeInstantiating) {
    SavedState();
    // Both FMUs are co-simulation ones, so the kind alone cannot tell them apart; the identity in
    // the header has to.
    const auto run = Simulate("Corvane_SD1_FMU_CS", {"--load-state", File("s.state").string(), "--log-calls"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("s.state: saved by Corvane_J1_FMU_CS (co-simulation, GUID " +
                                   std::string(guids::kJ1CoSimulation) + "), not by this FMU's Corvane_SD1_FMU_CS"));
    EXPECT_THAT(run.err, Not(HasSubstr("fmi2Instantiate")));
}

TEST_F(StateFiles, TimeOutsideTheRunRefused) {
    const std::string state = SavedState();
    struct Row {
        const char* time;
        const char* reason;
    };
    // The first two rows fail as times in themselves, the other three against the run. The run
    // from 0 to 3 is open at its end: a state at exactly 3 leaves nothing to simulate and is
    // refused.
    for (const Row& row : {Row{"nan", "bad time 'nan'"}, Row{"inf", "bad time 'inf'"},
                           Row{"1e300", "its time 1e+300 is not inside this run (from 0 to before 3)"},
                           Row{"-5", "its time -5 is not inside this run"}, Row{"3", "its time 3 is not inside"}}) {
        SCOPED_TRACE(row.time);
        Write("t.state", Replaced(state, "time 1.5\n", std::string("time ") + row.time + "\n"));
        const auto run = Simulate("Corvane_J1_FMU_CS", {"--load-state", File("t.state").string(), "--stop", "3",
                                                        "--output", File("o.csv").string()});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr(row.reason));
        EXPECT_FALSE(fs::exists(File("o.csv")));
    }
    // The unedited state at 1.5 runs in the same interval, so the refusals above come from the
    // changed time line alone.
    const auto inside = Simulate("Corvane_J1_FMU_CS", {"--load-state", File("s.state").string(), "--stop", "3", "--quiet"});
    EXPECT_EQ(inside.exitCode, 0) << inside.err;
}

TEST_F(StateFiles, HeaderOfAnEarlierLayoutRefused) {
    const std::string state = SavedState();
    // Only the first line changes. The rest is still a good state, so the refusal must come from
    // the layout number.
    Write("old.state", Replaced(state, "corvane-sim state 3\n", "corvane-sim state 1\n"));
    const auto run = Simulate("Corvane_J1_FMU_CS", {"--load-state", File("old.state").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("written in another layout ('corvane-sim state 1')"));
}

// --- Text from files reaches the terminal escaped.

TEST_F(StateFiles, ControlCharactersOfAHeaderLineEscaped) {
    const std::string state = SavedState();
    // The added line ends in a carriage return and a newline. The newline ends the line, so the
    // carriage return stays part of its text and has to be shown as \r.
    Write("odd.state", Replaced(state, "kind co-simulation\n", "kind co-simulation\n\x1b]0;owned\x07\x1b[2J\r\n"));
    const auto run = Simulate("Corvane_J1_FMU_CS", {"--load-state", File("odd.state").string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("unknown header line '\\x1b]0;owned\\x07\\x1b[2J\\r'"));
    // The raw bytes are searched for as well, since the escaped form could be present while
    // another part of the output still carried them.
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.err.find('\x07'), std::string::npos);
}

TEST_F(UserValues, DecodedModelMessageEscaped) {
    // A J1 ME result file (6 variables, 3 parameters) ending in a message record.
    std::vector<double> file = {6, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, -1e10};
    // The literal is split after \x9b because a hex escape takes every hex digit that follows and
    // would swallow the 1.
    for (const char c : std::string("failed\x1b[2J\x9b" "1m\xc2\x9bnow, caf\xc3\xa9")) {
        // Every character is stored as one double. Going through signed char gives 0x9b the value
        // -101 whether or not plain char is signed on the platform.
        file.push_back(static_cast<signed char>(c));
    }
    file.push_back(0.0);
    std::string bytes(file.size() * sizeof(double), '\0');
    std::memcpy(bytes.data(), file.data(), bytes.size());
    const auto path = Write("r.bin", bytes);
    const auto run = RunTool(folder_.path(), {"decode", Archive("Corvane_J1_FMU_ME").string(), path.string(), "--output",
                                              File("r.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // The escape byte, the lone 0x9b and the UTF-8 pair c2 9b, which encodes the control character
    // U+009B, are escaped. The pair c3 a9 is a printable é and passes unchanged, so escaping every
    // byte above 0x7f would fail here.
    EXPECT_THAT(run.out, HasSubstr("message: failed\\x1b[2J\\x9b1m\\xc2\\x9bnow, caf\xc3\xa9\n"));
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace corvane::test
