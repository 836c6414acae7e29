// corvane-sim run as a separate process on the packed archives: results
// against the models' analytic solutions, one-line answers to bad input, the
// plot, the decoded result file, snapshots carried across runs and the live
// channel.
#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "models/guids.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the tool with standard error on a terminal; returns what the terminal showed.
std::string RunOnTerminal(std::vector<std::string> arguments) {
    // The program path goes in front because argv[0] is by convention the program's own name. The
    // argv pointers below point into these strings, so the vector must not grow or be changed once
    // they are collected.
    arguments.insert(arguments.begin(), CORVANE_SIM);
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A pseudo-terminal stands in for a real one: this process holds the master end and the child
    // writes to the other. O_NOCTTY keeps either end from becoming the controlling terminal of the
    // test process. If the setup fails, the returned text matches neither a progress bar nor an
    // empty screen, so the calling test fails instead of passing by accident.
    const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return "no terminal";
    const int side = open(ptsname(terminal), O_RDWR | O_NOCTTY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output is discarded, so the returned text holds only what the child wrote to
    // standard error.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, side, 2);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, CORVANE_SIM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(side);  // the child's copy is the last: reading ends when it exits
    std::string shown;
    if (spawned == 0) {
        char buffer[4096];
        // Output is drained before waitpid, since a child that fills the terminal's buffer would
        // block and never exit. Once the last descriptor of the other end is closed, read returns
        // 0 or, on Linux, fails with EIO, and the condition n > 0 ends the loop in both cases.
        for (ssize_t n; (n = read(terminal, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
        waitpid(child, nullptr, 0);
    }
    close(terminal);
    return shown;
}

// Numeric view of a CSV result. Cells are addressed as rows[i][column(name)], and the tests rely
// on index 0 being the time.
struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows;
    // The index fits each row because ReadCsv checks every row against the width of the header.
    // Callers must ask for a name that was in --variables or is written by default.
    std::size_t column(const std::string& name) const {
        const auto found = std::find(columns.begin(), columns.end(), name);
        EXPECT_NE(found, columns.end()) << "no column " << name;
        return static_cast<std::size_t>(found - columns.begin());
    }
};

// Splits at bare commas and knows nothing of quoting, so it suits only results whose columns are
// all numeric. A cell that does not start with a number makes std::stod throw, which fails the
// test. Empty text gives a table without columns or rows.
Table ReadCsv(const std::string& text) {
    Table table;
    const auto lines = Lines(text);
    if (lines.empty()) return table;
    std::istringstream header(lines.front());
    for (std::string cell; std::getline(header, cell, ',');) table.columns.push_back(cell);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::vector<double> row;
        std::istringstream in(lines[i]);
        for (std::string cell; std::getline(in, cell, ',');) row.push_back(std::stod(cell));
        EXPECT_EQ(row.size(), table.columns.size()) << "row " << i;
        table.rows.push_back(row);
    }
    return table;
}

// Every "event at t=..." line of the tool's output.
std::vector<double> EventTimes(const std::string& out) {
    std::vector<double> times;
    for (const auto& line : Lines(out)) {
        // rfind with position 0 matches only at the start of the line, so it acts as a prefix
        // test. The prefix is 11 characters long, and stod stops at the first character that
        // cannot belong to the number, so text after the time does no harm.
        if (line.rfind("event at t=", 0) == 0) times.push_back(std::stod(line.substr(11)));
    }
    return times;
}

// Base of the tests here. Each test gets a folder of its own, in which the tool runs and the input
// and output files are placed, so that tests running at the same time do not see each other's
// files.
class SimulatorTest : public testing::Test {
protected:
    // Puts the command and the archive path ahead of the options and leaves judging the run to the
    // caller. A failed run is an ordinary result here, seen in exitCode and err, because several
    // tests expect one.
    ToolRun Simulate(const std::string& identifier, std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", Archive(identifier).string()});
        return RunTool(folder_.path(), options);
    }
    fs::path File(const std::string& name) const { return folder_.path() / name; }
    // velocityInput = t over 0 ... 2
    fs::path Ramp() const {
        // Two points are enough, as values between them are interpolated linearly. The stream is a
        // temporary that is closed at the end of its statement, so the file is complete before its
        // path is handed out.
        const auto path = File("ramp.csv");
        std::ofstream(path) << "time,velocityInput\n0,0\n2,2\n";
        return path;
    }

    host::TemporaryDirectory folder_{"corvane-sim-test"};
};

// --- J1: w = max(0, t - 1), phi = max(0, t - 1)^2 / 2 after the unit step at t = 1.

struct J1Case {
    const char* name;
    const char* identifier;
    std::vector<std::string> options;
    std::size_t events;     // events the tool reports
    double eventTolerance;  // how far after t = 1 the event may be found
    // Bounds both w and phi. For Euler with step 0.001, phi at t = 3 can lag by 0.001 * 2 from the
    // late start and by about 0.001 * 2 / 2 from the first-order sum, 0.003 together, which is
    // within the 3.5e-3 given.
    double valueTolerance;
};

class J1Solution : public SimulatorTest, public testing::WithParamInterface<J1Case> {};

// One body serves all solvers: the case adds its solver options to a common command line and
// states how many events and how much error to accept. The rows are compared with the closed-form
// solution, not with stored results.
TEST_P(J1Solution, FollowsTheTorqueStep) {
    const auto& c = GetParam();
    std::vector<std::string> options = {"--stop", "3", "--events", "--output", File("out.csv").string(),
                                        "--variables", "w,phi"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const auto run = Simulate(c.identifier, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto events = EventTimes(run.out);
    ASSERT_EQ(events.size(), c.events);
    for (const double t : events) {
        // Strictly greater: an event reported at exactly 1 or earlier would mean that the step was
        // acted on before the indicator had changed sign. With no events, as for Co-Simulation,
        // the loop checks nothing and the size check above is what counts.
        EXPECT_GT(t, 1.0);
        EXPECT_LT(t - 1.0, c.eventTolerance);
    }
    const auto table = ReadCsv(ReadText(File("out.csv")));
    // Guards the loop below, which would pass on a table with hardly any rows.
    ASSERT_GT(table.rows.size(), 100u);
    EXPECT_EQ(table.rows.front()[0], 0.0);
    EXPECT_EQ(table.rows.back()[0], 3.0);
    const auto w = table.column("w");
    const auto phi = table.column("phi");
    for (const auto& row : table.rows) {
        // For example, at t = 2.5 this is 1.5, so w should be 1.5 and phi 1.5 * 1.5 / 2 = 1.125.
        // Up to t = 1 both should be 0.
        const double after = std::max(0.0, row[0] - 1.0);
        ASSERT_NEAR(row[w], after, c.valueTolerance) << "t=" << row[0];
        ASSERT_NEAR(row[phi], after * after / 2.0, c.valueTolerance) << "t=" << row[0];
    }
    // At t = 3 the step has acted for 2 time units: w = 2 and phi = 2 * 2 / 2, which is also 2.
    // Checking the last row by itself shows that the run got past the step.
    EXPECT_NEAR(table.rows.back()[w], 2.0, c.valueTolerance);
    EXPECT_NEAR(table.rows.back()[phi], 2.0, c.valueTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Solvers, J1Solution,
    testing::Values(
        // The indicator is shifted by 2e-10, so the root lies just after t = 1.
        J1Case{"CvodeBdf", "Corvane_J1_FMU_ME", {"--tolerance", "1e-8"}, 1, 1e-9, 1e-6},
        J1Case{"CvodeAdams", "Corvane_J1_FMU_ME", {"--solver", "adams", "--tolerance", "1e-8"}, 1, 1e-9, 1e-6},
        // Euler finds the sign change at the end of the step that crosses it,
        // so the step starts up to 0.001 late on top of the first-order error.
        J1Case{"Euler", "Corvane_J1_FMU_ME", {"--solver", "euler", "--step", "0.001"}, 1, 1.001e-3, 3.5e-3},
        // The library's own Euler sub-steps of 0.001; no events reach the host.
        J1Case{"CoSimulation", "Corvane_J1_FMU_CS", {"--output-interval", "0.01"}, 0, 0.0, 2.5e-3}),
    RowName());

// --- SD1 driven by velocityInput = t: position = t^2 / 2, velocity = t, and
// force from the row's own values by each library's formula.

struct Sd1Case {
    const char* name;
    const char* identifier;
    std::vector<std::string> options;
    // For Co-Simulation the lag at t = 2 is about 1.5 * 0.001 * 2 = 0.003, which the 3.5e-3 of
    // that case covers. Its velocity lags by one held step of 0.001, hence a tolerance just above
    // that.
    double positionTolerance;
    double velocityTolerance;
    // A plain function pointer, so the lambdas given for it cannot capture. They look columns up
    // in the table they are passed and take the coefficients from the constants below.
    double (*force)(const Table& table, const std::vector<double>& row);
};

// These must equal the values passed with --set: damping and stiffness in the test body,
// restLength and positionOffset in the Model Exchange case. Changing one side alone makes the
// force check fail.
constexpr double kDamping = 2.0;
constexpr double kStiffness = 3.0;
constexpr double kRestLength = 0.5;
constexpr double kPositionOffset = 0.25;

class Sd1Solution : public SimulatorTest, public testing::WithParamInterface<Sd1Case> {};

TEST_P(Sd1Solution, FollowsTheRampInput) {
    const auto& c = GetParam();
    std::vector<std::string> options = {"--stop", "2", "--input", Ramp().string(), "--output", File("out.csv").string(),
                                        "--set", "damping=2", "--set", "stiffness=3"};
    options.insert(options.end(), c.options.begin(), c.options.end());
    const auto run = Simulate(c.identifier, options);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const auto table = ReadCsv(ReadText(File("out.csv")));
    ASSERT_GT(table.rows.size(), 100u);
    EXPECT_EQ(table.rows.back()[0], 2.0);
    const auto position = table.column("position");
    const auto velocity = table.column("velocity");
    const auto acceleration = table.column("acceleration");
    const auto force = table.column("force");
    for (const auto& row : table.rows) {
        const double t = row[0];
        ASSERT_NEAR(row[position], t * t / 2.0, c.positionTolerance) << "t=" << t;
        ASSERT_NEAR(row[velocity], t, c.velocityTolerance) << "t=" << t;
        // The expected force is computed from the position and velocity printed in the same row,
        // so integration error cancels out and only rounding is allowed. At t = 2, with position
        // and velocity both 2, Model Exchange gives -(2 * 2 + 3 * (2.25 - 0.5)) = -9.25 and
        // Co-Simulation -(3 * 2 + 2 * 2) = -10.
        ASSERT_NEAR(row[force], c.force(table, row), 1e-12 * (1.0 + std::abs(row[force]))) << "t=" << t;
        // The estimated rate of a ramp is its slope once two samples exist.
        if (t >= 0.01) {
            ASSERT_NEAR(row[acceleration], 1.0, 1e-6) << "t=" << t;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Sd1Solution,
    testing::Values(
        Sd1Case{"ModelExchange", "Corvane_SD1_FMU_ME",
                {"--tolerance", "1e-9", "--output-interval", "0.01", "--set", "restLength=0.5", "--set",
                 "positionOffset=0.25"},
                1e-6, 1e-12,
                [](const Table& table, const std::vector<double>& row) {
                    return -(kDamping * row[table.column("velocity")] +
                             kStiffness * ((row[table.column("position")] + kPositionOffset) - kRestLength));
                }},
        // The input is held over each 0.001 step and reaches the states one
        // sub-step late: position trails t^2/2 by about 1.5 * 0.001 * t.
        Sd1Case{"CoSimulation", "Corvane_SD1_FMU_CS", {"--output-interval", "0.001"}, 3.5e-3, 1.0001e-3,
                [](const Table& table, const std::vector<double>& row) {
                    return -(row[table.column("position")] * kStiffness + row[table.column("velocity")] * kDamping);
                }}),
    RowName());

// --- Bad input: one line on stderr, a non-zero exit, no crash.

std::string SameDescription(std::string text) { return text; }
// Puts a different GUID of the same form in place of the first occurrence, so the description
// stays well-formed and only the identity check can object. The text must contain the J1 Model
// Exchange GUID: without it find returns npos and replace throws.
std::string OtherGuid(std::string text) {
    const std::string guid = guids::kJ1ModelExchange;
    text.replace(text.find(guid), guid.size(), "{00000000-0000-0000-0000-000000000000}");
    return text;
}

// One command line that has to be refused. An argument may also start with "@fmu/", which stands
// for the path of the packed archive named after it.
struct BadInput {
    const char* name;
    std::vector<std::string> arguments;  // "@dir/" stands for the test's folder
    const char* reason;                  // part of the error line
};

class BadInputAnswer : public SimulatorTest, public testing::WithParamInterface<BadInput> {
protected:
    // Prepares the broken files for every case, though a given case uses at most one or two of
    // them. The names matter, since several expected messages quote them.
    void SetUp() override {
        // Starts with the signature of a zip entry, so a look at the first bytes alone would
        // accept it; the failure has to come from reading the archive.
        std::ofstream(File("garbage.fmu"), std::ios::binary) << "PK\x03\x04 this is not a zip archive";
        Repack(Archive("Corvane_J1_FMU_ME"), File("other-guid.fmu"), OtherGuid, {});
        // The extra entry climbs one level out of the folder it is unpacked into. Carrying the
        // name of the test's folder makes the file name unique, so finding it later cannot be the
        // doing of another test.
        Repack(Archive("Corvane_J1_FMU_ME"), File("escaping.fmu"), SameDescription,
               {{"../" + folder_.path().filename().string() + "-escaped.txt", "outside"}});
        // Serves two cases: as an input table whose second line has text where a Real belongs, and
        // as a result file that decode must refuse.
        std::ofstream(File("bad-input.csv")) << "time,velocityInput\n0,zero\n";
        Repack(Archive("Corvane_J1_FMU_ME"), File("not-xml.fmu"), [](std::string) { return std::string("<fmiModelDescription"); }, {});
    }
};

// Replaces the placeholders, runs the tool and checks the form of the answer along with its
// content. A message that spills onto a second line fails the test even if the reason is in it.
TEST_P(BadInputAnswer, OneErrorLineAndFailure) {
    auto arguments = GetParam().arguments;
    for (auto& argument : arguments) {
        // Only a placeholder at the very start of an argument is replaced. "@dir/" with nothing
        // after it becomes the test's folder itself, which the schema case uses as a directory
        // without a schema.
        if (argument.rfind("@dir/", 0) == 0) argument = File(argument.substr(5)).string();
        if (argument.rfind("@fmu/", 0) == 0) argument = Archive(argument.substr(5)).string();
    }
    const auto run = RunTool(folder_.path(), arguments);
    EXPECT_NE(run.exitCode, 0);
    // Exit codes from 128 up are taken as death by a signal, which the non-zero check above would
    // accept as an ordinary refusal.
    EXPECT_LT(run.exitCode, 128) << "killed by a signal";
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines.front(), testing::StartsWith("corvane-sim: error: "));
    EXPECT_THAT(lines.front(), testing::HasSubstr(GetParam().reason));
    // Checked in every case, though only the escaping archive could create the file. An error
    // message alone would not show that nothing had been written before the refusal.
    EXPECT_FALSE(fs::exists(folder_.path().parent_path() / (folder_.path().filename().string() + "-escaped.txt")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadInputAnswer,
    testing::Values(
        BadInput{"UnknownVariable", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--set", "inertia=2"}, "unknown variable 'inertia'"},
        BadInput{"BadValue", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--set", "J=1,5"}, "bad value '1,5'"},
        BadInput{"SettingWithoutValue", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--set", "J"}, "expected name=value"},
        BadInput{"CalculatedVariableSet", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--set", "alpha=1"}, "cannot be set"},
        BadInput{"UnknownOutputVariable", {"simulate", "@fmu/Corvane_J1_FMU_CS", "--variables", "w,omega"}, "unknown variable 'omega'"},
        BadInput{"BadInputTable", {"simulate", "@fmu/Corvane_SD1_FMU_CS", "--input", "@dir/bad-input.csv"}, "line 2: bad value 'zero' for Real input 'velocityInput'"},
        BadInput{"MissingArchive", {"simulate", "@dir/absent.fmu"}, "no such file"},
        BadInput{"CorruptArchive", {"simulate", "@dir/garbage.fmu"}, "garbage.fmu"},
        BadInput{"GuidMismatch", {"simulate", "@dir/other-guid.fmu"}, "Inconsistent GUID"},
        BadInput{"EntryEscapingTheFolder", {"simulate", "@dir/escaping.fmu"}, "points outside"},
        BadInput{"ModelFailure", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--set", "J=0"}, "index-1 and derivative evaluation failure"},
        BadInput{"ModelFailureInCoSimulation", {"simulate", "@fmu/Corvane_J1_FMU_CS", "--set", "J=0"}, "index-1 and derivative evaluation failure"},
        BadInput{"MissingInterface", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--interface", "cs"}, "no Co-Simulation interface"},
        BadInput{"UnknownOption", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--frobnicate"}, "--frobnicate"},
        BadInput{"StopBeforeStart", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--start", "2", "--stop", "1"}, "stop time"},
        BadInput{"UnsupportedPlotFormat", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--plot", "@dir/plot.jpg"}, ".png or .svg"},
        BadInput{"CorruptResultFile", {"decode", "@fmu/Corvane_J1_FMU_ME", "@dir/bad-input.csv"}, "bad-input.csv"},
        BadInput{"InfoOnMissingArchive", {"info", "@dir/absent.fmu"}, "absent.fmu: no such file"},
        BadInput{"ValidateCorruptArchive", {"validate", "@dir/garbage.fmu"}, "garbage.fmu"},
        BadInput{"DescriptionNotXml", {"info", "@dir/not-xml.fmu"}, "not-xml.fmu: modelDescription.xml:1: "},
        BadInput{"ValidateWithoutSchemaThere", {"validate", "@fmu/Corvane_J1_FMU_ME", "--schema", "@dir/"}, "--schema"},
        BadInput{"HelpOnUnknownCommand", {"help", "frobnicate"}, "unknown command 'frobnicate'"}),
    RowName());

TEST_F(SimulatorTest, VersionAndHelpAnswerOnStandardOutput) {
    const auto version = RunTool(folder_.path(), {"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // MatchesRegex has to match the whole text, so the version line must be all that is printed,
    // including its newline.
    EXPECT_THAT(version.out, testing::MatchesRegex("corvane-sim [0-9]+\\.[0-9]+\\.[0-9]+\n"));
    const auto overview = RunTool(folder_.path(), {"help"});
    EXPECT_EQ(overview.exitCode, 0);
    for (const char* command : {"simulate", "decode", "info", "validate", "help"}) {
        // The two leading spaces and the one after the name tie the match to an entry of the
        // command list, so a mention of the word elsewhere in the help does not count.
        EXPECT_THAT(Lines(overview.out), testing::Contains(testing::StartsWith(std::string("  ") + command + " ")));
    }
    const auto one = RunTool(folder_.path(), {"help", "validate"});
    EXPECT_EQ(one.exitCode, 0);
    EXPECT_THAT(one.out, testing::HasSubstr("Usage: corvane-sim validate"));
    EXPECT_THAT(one.out, testing::HasSubstr("--no-schema"));
}

// --- Plot, decoded result file, snapshots, live channel, call log.

TEST_F(SimulatorTest, PlotIsDrawnInTheFormatOfItsExtension) {
    // The signature is looked for within the first 400 bytes instead of at offset 0, because an
    // SVG file may have an XML declaration or a comment before its root element. The size check
    // rules out a file with little more than a header.
    for (const auto& [name, signature] : {std::pair{"plot.png", std::string("\x89PNG")}, std::pair{"plot.svg", std::string("<svg")}}) {
        const auto run = Simulate("Corvane_J1_FMU_ME", {"--plot", File(name).string(), "--plot-variables", "w,der(w),phi"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto image = ReadText(File(name));
        EXPECT_GT(image.size(), 1000u) << name;
        EXPECT_THAT(image.substr(0, 400), testing::HasSubstr(signature)) << name;
    }
    // The model name as title, time with its unit, one panel per unit with the unit on its y axis.
    const auto svg = ReadText(File("plot.svg"));
    // The angle brackets make each label the whole content of an element. Without them "rad" would
    // also be found in "rad/s" and a missing panel for phi would go unnoticed.
    for (const char* label : {">J1<", ">time [s]<", ">rad/s<", ">rad/s2<", ">rad<"}) {
        EXPECT_THAT(svg, testing::HasSubstr(label));
    }
}

// One run writes its values twice, as CSV and as a binary result file. Decoding the latter must
// give back the same columns and rows, with the changed J among the parameters.
TEST_F(SimulatorTest, DecodedResultFileMatchesTheSimulatedRows) {
    // Co-Simulation writes a record at initialization and after every step,
    // the same points the CSV gets.
    const auto run = Simulate("Corvane_J1_FMU_CS",
                              {"--stop", "1.5", "--output-interval", "0.01", "--set", "J=2", "--result-file",
                               File("result.bin").string(), "--output", File("out.csv").string(), "--variables",
                               "w,phi,alpha,tauStep,tau"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto decoded = RunTool(folder_.path(), {"decode", Archive("Corvane_J1_FMU_CS").string(),
                                                  File("result.bin").string(), "--output", File("decoded.csv").string()});
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    EXPECT_THAT(Lines(decoded.out),
                testing::ElementsAre("parameter J = 2", "parameter stepHeight = 1", "parameter stepTime = 1"));
    const auto simulated = ReadCsv(ReadText(File("out.csv")));
    const auto fromFile = ReadCsv(ReadText(File("decoded.csv")));
    EXPECT_EQ(fromFile.columns, simulated.columns);
    // 1.5 / 0.01 gives 150 steps, and the record at initialization makes 151.
    ASSERT_EQ(fromFile.rows.size(), 151u);
    ASSERT_EQ(simulated.rows.size(), fromFile.rows.size());
    for (std::size_t i = 0; i < fromFile.rows.size(); ++i) {
        // The file holds the model time after the library's sub-steps, the
        // CSV the communication point: they differ by rounding only.
        EXPECT_NEAR(fromFile.rows[i][0], simulated.rows[i][0], 1e-12);
        // Skips the time in the first cell and compares the rest exactly: both files hold the same
        // computed values, so a tolerance would only hide a loss in writing or decoding.
        EXPECT_EQ(std::vector<double>(fromFile.rows[i].begin() + 1, fromFile.rows[i].end()),
                  std::vector<double>(simulated.rows[i].begin() + 1, simulated.rows[i].end()))
            << "t=" << simulated.rows[i][0];
    }
}

struct Continuation {
    const char* name;
    const char* identifier;
};

class StateCarriedAcrossRuns : public SimulatorTest, public testing::WithParamInterface<Continuation> {};

// Three runs: one to 1.5 that saves its state, one that loads it and goes on to 3, and one
// straight through to 3 as reference. The save comes after the torque step at t = 1, so the
// restored state has to include its effect. No --start is given to the second run; its start time
// comes from the state file.
TEST_P(StateCarriedAcrossRuns, ContinuesWhereTheSavedRunEnded) {
    const char* identifier = GetParam().identifier;
    const std::vector<std::string> common = {"--output-interval", "0.01", "--tolerance", "1e-8", "--variables", "w,phi"};
    auto first = common;
    first.insert(first.end(), {"--stop", "1.5", "--save-state", File("state.bin").string()});
    ASSERT_EQ(Simulate(identifier, first).exitCode, 0);
    auto second = common;
    second.insert(second.end(), {"--stop", "3", "--load-state", File("state.bin").string(), "--output",
                                 File("continued.csv").string()});
    const auto continued = Simulate(identifier, second);
    ASSERT_EQ(continued.exitCode, 0) << continued.err;
    auto whole = common;
    whole.insert(whole.end(), {"--stop", "3", "--output", File("whole.csv").string()});
    ASSERT_EQ(Simulate(identifier, whole).exitCode, 0);

    const auto part = ReadCsv(ReadText(File("continued.csv")));
    const auto all = ReadCsv(ReadText(File("whole.csv")));
    // Columns are addressed by position below: 0 is the time, then w and phi in the order of
    // --variables.
    ASSERT_FALSE(part.rows.empty());
    EXPECT_NEAR(part.rows.front()[0], 1.5, 1e-12);
    EXPECT_NEAR(part.rows.front()[1], 0.5, 1e-6);  // w(1.5) from the saved run, not the start value 0
    EXPECT_EQ(part.rows.back()[0], 3.0);
    // The two runs may choose different internal steps after 1.5, so the ends are compared within
    // a tolerance and not bit by bit.
    EXPECT_NEAR(part.rows.back()[1], all.rows.back()[1], 1e-6);
    EXPECT_NEAR(part.rows.back()[2], all.rows.back()[2], 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Kinds, StateCarriedAcrossRuns,
                         testing::Values(Continuation{"ModelExchange", "Corvane_J1_FMU_ME"},
                                         Continuation{"CoSimulation", "Corvane_J1_FMU_CS"}),
                         RowName());

// Runs five steps of 0.001 with the live channel on and matches the printed packets against the
// CSV rows, including the row at t = 0.
TEST_F(SimulatorTest, LivePacketsFollowEveryStep) {
    const auto run = Simulate("Corvane_SD1_FMU_CS", {"--stop", "0.005", "--output-interval", "0.001", "--set",
                                                     "damping=4", "--live", "--output", File("out.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    ASSERT_FALSE(lines.empty());
    // numVariables, numParameters, then damping and stiffness.
    EXPECT_EQ(lines.front(), "live header: 5 2 4 1");
    const auto rows = ReadCsv(ReadText(File("out.csv"))).rows;
    // One header line, then exactly one sample for each CSV row; a lost or doubled packet changes
    // the count.
    ASSERT_EQ(lines.size(), 1 + rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::istringstream sample(lines[i + 1].substr(std::string("live sample: ").size()));
        // No row has a negative time, so a sample line with nothing after its prefix cannot pass
        // for the row at t = 0.
        double time = -1.0;
        sample >> time;
        EXPECT_EQ(time, rows[i][0]) << lines[i + 1];
    }
}

TEST_F(SimulatorTest, ProgressBarOnlyOnATerminalAndNotWhenQuiet) {
    const std::vector<std::string> run = {"simulate", Archive("Corvane_J1_FMU_CS").string(), "--stop", "3"};
    const auto shown = RunOnTerminal(run);
    // The bar must reach its final state: 100 percent, the stop time and no time left. This also
    // shows that the child ran, without which the empty screen expected from the quiet run would
    // prove nothing.
    EXPECT_THAT(shown, testing::HasSubstr("] 100%  t = 3 "));
    EXPECT_THAT(shown, testing::HasSubstr("left 0:00"));
    auto quiet = run;
    quiet.push_back("--quiet");
    EXPECT_EQ(RunOnTerminal(quiet), "");
    // Here standard error is captured and is not a terminal, so the bar must stay away even
    // without --quiet.
    const auto toFile = Simulate("Corvane_J1_FMU_CS", {"--stop", "3"});
    EXPECT_EQ(toFile.err, "");
}

TEST_F(SimulatorTest, CallLogShowsEveryCallWithArgumentsAndStatus) {
    const auto run = Simulate("Corvane_J1_FMU_CS", {"--stop", "0.002", "--output-interval", "0.001", "--set", "J=2",
                                                    "--log-calls"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.err);
    ASSERT_FALSE(lines.empty());
    const std::string instantiate =
        "fmi2Instantiate(\"Corvane_J1_FMU_CS\", fmi2CoSimulation, \"" + std::string(guids::kJ1CoSimulation) + "\"";
    // Only the start of the line is compared, up to the GUID, so the remaining arguments of the
    // call are left open. It has to be the first line of the log.
    EXPECT_THAT(lines.front(), testing::StartsWith(instantiate));
    // IsSupersetOf asks for each of these lines but allows others between them and does not check
    // the order. The first is --set J=2 as the library receives it, and the two steps are 0.002
    // split into intervals of 0.001.
    EXPECT_THAT(lines, testing::IsSupersetOf({"fmi2SetReal(vr=[6], value=[2]) -> fmi2OK",
                                              "fmi2DoStep(0, 0.001, fmi2True) -> fmi2OK",
                                              "fmi2DoStep(0.001, 0.001, fmi2True) -> fmi2OK",
                                              "fmi2Terminate() -> fmi2OK"}));
}


// --- A model that ends the run itself: the rows up to that time are the
// result, and the run succeeds in either kind.

struct EndingCase {
    const char* name;
    const char* identifier;
};

class ModelEndsTheRun : public SimulatorTest, public testing::WithParamInterface<EndingCase> {};

// The end time 0.555 lies between two output points, so the last row has to be added at the time
// the model ended and not at the next multiple of 0.01. The notice goes to standard error although
// the run succeeds.
TEST_P(ModelEndsTheRun, KeepsEveryRowAndSucceeds) {
    const auto run = Simulate(GetParam().identifier,
                              {"--set", "endTime=0.555", "--output", File("out.csv").string(), "--variables", "h,v"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(Lines(run.err), testing::ElementsAre("corvane-sim: the model ended the simulation at t = 0.555"));
    const auto table = ReadCsv(ReadText(File("out.csv")));
    ASSERT_GE(table.rows.size(), 57u);  // 0, 0.01, ..., 0.55 and the end
    EXPECT_EQ(table.rows.back()[0], 0.555);
    // Equal neighbours are allowed because an event may give two rows at one time; going backwards
    // is not.
    for (std::size_t i = 1; i < table.rows.size(); ++i) EXPECT_GE(table.rows[i][0], table.rows[i - 1][0]);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelEndsTheRun,
                         testing::Values(EndingCase{"CoSimulationDiscardWithTerminated", "Fixture_Stair"},
                                         EndingCase{"ModelExchangeTerminateSimulation", "Fixture_Bounce"}),
                         RowName());

// --- Output files: nothing of the user's is touched by a run that fails,
// the rows of a run that fails after it started are kept under a name that
// says so, and a run without a file still answers.

// No file of the folder but those named: no temporary file is left behind.
std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        // The first two names are the captured output of the tool and the third is an archive that
        // a test itself puts there. None of them is a product of the run under test.
        if (name != "tool.out" && name != "tool.err" && name != "other-guid.fmu") names.push_back(name);
    }
    // A directory is listed in no particular order, while ElementsAre compares in order.
    std::sort(names.begin(), names.end());
    return names;
}

struct FailingRun {
    const char* name;
    const char* identifier;  // "@other-guid" for the repacked archive
    std::vector<std::string> options;
    const char* reason;
};

class FailedRunKeepsTheResultFile : public SimulatorTest, public testing::WithParamInterface<FailingRun> {};

// Each case fails before the first row is computed. The run is asked for a table, a plot and a
// state file, with a table already in place, and afterwards the folder must look as it did before.
TEST_P(FailedRunKeepsTheResultFile, UntouchedAndNoPartialFile) {
    const auto& c = GetParam();
    std::ofstream(File("out.csv")) << "precious\n";
    std::vector<std::string> arguments = {"simulate"};
    if (std::string(c.identifier) == "@other-guid") {
        Repack(Archive("Corvane_J1_FMU_ME"), File("other-guid.fmu"), OtherGuid, {});
        arguments.push_back(File("other-guid.fmu").string());
    } else {
        arguments.push_back(Archive(c.identifier).string());
    }
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"--output", File("out.csv").string(), "--plot", File("plot.png").string(),
                                       "--save-state", File("state.bin").string()});
    const auto run = RunTool(folder_.path(), arguments);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_THAT(run.err, testing::HasSubstr(c.reason));
    EXPECT_EQ(ReadText(File("out.csv")), "precious\n");
    // out.csv is the file written above; anything else here would be a plot, a saved state, a
    // partial result or a temporary file left behind.
    EXPECT_THAT(FolderEntries(folder_.path()), testing::ElementsAre("out.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailedRunKeepsTheResultFile,
    testing::Values(
        FailingRun{"UnknownSetting", "Corvane_J1_FMU_ME", {"--set", "inertia=2"}, "unknown variable 'inertia'"},
        FailingRun{"BadSettingValue", "Corvane_J1_FMU_CS", {"--set", "J=two"}, "bad value 'two'"},
        FailingRun{"GuidMismatch", "@other-guid", {}, "Inconsistent GUID"},
        FailingRun{"FailureInInitialization", "Corvane_J1_FMU_ME", {"--set", "J=0"}, "fmi2ExitInitializationMode"},
        FailingRun{"MissingStateFile", "Corvane_J1_FMU_ME", {"--load-state", "/nonexistent/state.bin"}, "state file"}),
    RowName());

// Unlike the cases above, this run has rows to save when it fails. They go to a file with
// ".partial" set before the extension, while the older out.csv keeps its content.
TEST_F(SimulatorTest, FailureAfterTheStartKeepsTheRowsUnderAPartialName) {
    std::ofstream(File("out.csv")) << "precious\n";
    const auto run = Simulate("Fixture_Stair", {"--set", "failTime=0.5", "--output", File("out.csv").string(),
                                                "--variables", "h,v"});
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines.front(), testing::HasSubstr("failed on purpose"));
    EXPECT_THAT(lines.front(), testing::EndsWith("the rows computed so far are in " + File("out.partial.csv").string()));
    EXPECT_EQ(ReadText(File("out.csv")), "precious\n");
    EXPECT_THAT(FolderEntries(folder_.path()), testing::ElementsAre("out.csv", "out.partial.csv"));
    const auto rows = ReadCsv(ReadText(File("out.partial.csv"))).rows;
    ASSERT_EQ(rows.size(), 50u);  // 0 ... 0.49: the step into failTime failed
    // Allows a few units in the last place, since a time reached by stepping need not be the
    // double nearest to 0.49.
    EXPECT_DOUBLE_EQ(rows.back()[0], 0.49);
}

// The same short run three ways: into a file, to standard output and with no output option. A
// successful run replaces the old file, the counterpart of the failing runs above that leave it
// alone.
TEST_F(SimulatorTest, ResultsGoToTheFileToStandardOutputOrAsFinalValues) {
    std::ofstream(File("out.csv")) << "old results\n";
    const std::vector<std::string> common = {"--stop", "0.02", "--output-interval", "0.01", "--variables", "w,phi",
                                             "--events", "--set", "J=2"};
    auto toFile = common;
    toFile.insert(toFile.end(), {"--output", File("out.csv").string()});
    const auto file = Simulate("Corvane_J1_FMU_CS", toFile);
    ASSERT_EQ(file.exitCode, 0) << file.err;
    // Compared as text because the sign of the zero in the first row would be lost in a numeric
    // comparison. All values stay 0, as the torque step at t = 1 is far beyond the stop time of
    // 0.02.
    EXPECT_EQ(ReadText(File("out.csv")), "time,w,phi\n0,-0,0\n0.01,0,0\n0.02,0,0\n");
    EXPECT_THAT(FolderEntries(folder_.path()), testing::ElementsAre("out.csv"));

    auto toStandardOutput = common;
    toStandardOutput.insert(toStandardOutput.end(), {"--output", "-"});
    const auto piped = Simulate("Corvane_J1_FMU_CS", toStandardOutput);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    // Standard output must hold the table and nothing else, even with --events, so that it can be
    // piped into another program.
    EXPECT_EQ(piped.out, ReadText(File("out.csv")));

    const auto plain = Simulate("Corvane_J1_FMU_CS", common);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_THAT(Lines(plain.out), testing::ElementsAre("final values at t = 0.02", "  w = 0", "  phi = 0"));
}

// Rows of a file leave the tool in large blocks, rows to standard output one
// by one: the same bytes either way, over many blocks, and a row longer than
// a block (a long String value) whole and escaped.
TEST_F(SimulatorTest, RowsWrittenInBlocksMatchRowsWrittenOneByOne) {
    const std::vector<std::string> common = {"--stop", "40", "--output-interval", "0.001", "--set", "J=2"};
    auto toFile = common;
    toFile.insert(toFile.end(), {"--output", File("out.csv").string()});
    ASSERT_EQ(Simulate("Corvane_J1_FMU_CS", toFile).exitCode, 0);
    auto toStandardOutput = common;
    toStandardOutput.insert(toStandardOutput.end(), {"--output", "-"});
    const auto piped = Simulate("Corvane_J1_FMU_CS", toStandardOutput);
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    const std::string written = ReadText(File("out.csv"));
    EXPECT_GT(written.size(), 1'000'000u);  // some twenty blocks
    // 40 / 0.001 gives 40000 steps; the row at t = 0 and the header make 40002 lines.
    EXPECT_EQ(Lines(written).size(), 40'002u);
    // EXPECT_TRUE on the comparison instead of EXPECT_EQ, which would print both texts, each over
    // a megabyte, when they differ.
    EXPECT_TRUE(piped.out == written) << "the file and standard output differ";
}

TEST_F(SimulatorTest, RowLongerThanABlockIsWrittenWhole) {
    // The fixture keeps 63 characters of a String; 1200 columns of it, each
    // quoted with its quotes doubled, make a row of some 80 kB.
    std::ofstream(File("inputs.csv")) << "time,s\n0,\"a,\"\"b\"\"" << std::string(57, 'x') << "\"\n";
    std::string columns = "ys";
    // The same variable is asked for 1200 times, which makes a long row without a model of that
    // many outputs.
    for (int i = 1; i < 1200; ++i) columns += ",ys";
    const auto run = Simulate("Fixture_Stair", {"--stop", "0.02", "--output-interval", "0.01", "--input",
                                                File("inputs.csv").string(), "--output", File("out.csv").string(),
                                                "--variables", columns});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string cells;
    // A cell takes 67 bytes: a comma, two outer quotes, the 62 characters and two more for the
    // doubled quotes. 1200 of them are 80400 bytes.
    for (int i = 0; i < 1200; ++i) cells += ",\"a,\"\"b\"\"" + std::string(57, 'x') + "\"";
    const auto lines = Lines(ReadText(File("out.csv")));
    // The header and the rows at 0, 0.01 and 0.02. The table has a single point at time 0, so its
    // value must hold to the end of the run.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_GT(lines[1].size(), 65'536u);
    EXPECT_TRUE(lines[1] == "0" + cells && lines[2] == "0.01" + cells && lines[3] == "0.02" + cells)
        << "a long row is not written whole";
}

// --- A state restored in continuous-time mode resumes there, with the time
// event its run was told of, on a model that refuses any other sequence.

TEST_F(SimulatorTest, RestoredStateResumesTheLegalCallSequence) {
    // endTime lies after the save at 0.5 and before the second run's stop at 1. The event is
    // therefore still pending when the state is written and has to take effect after it is loaded.
    const std::vector<std::string> common = {"--set", "endTime=0.8", "--variables", "h,v", "--tolerance", "1e-9"};
    auto first = common;
    first.insert(first.end(), {"--stop", "0.5", "--save-state", File("state.bin").string()});
    const auto saved = Simulate("Fixture_Bounce", first);
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    auto second = common;
    second.insert(second.end(), {"--stop", "1", "--load-state", File("state.bin").string(), "--output",
                                 File("continued.csv").string()});
    const auto continued = Simulate("Fixture_Bounce", second);
    ASSERT_EQ(continued.exitCode, 0) << continued.err;
    // The time event announced before the save still ends the run.
    EXPECT_THAT(continued.err, testing::HasSubstr("the model ended the simulation at t = 0.8"));
    auto whole = common;
    whole.insert(whole.end(), {"--stop", "1", "--output", File("whole.csv").string()});
    ASSERT_EQ(Simulate("Fixture_Bounce", whole).exitCode, 0);

    const auto part = ReadCsv(ReadText(File("continued.csv")));
    const auto all = ReadCsv(ReadText(File("whole.csv")));
    ASSERT_FALSE(part.rows.empty());
    EXPECT_EQ(part.rows.front()[0], 0.5);
    EXPECT_EQ(part.rows.back()[0], 0.8);
    EXPECT_NEAR(part.rows.back()[1], all.rows.back()[1], 1e-6);
    EXPECT_NEAR(part.rows.back()[2], all.rows.back()[2], 1e-6);
}

// --- decode names the columns from the FMU, so it refuses another model's file.

TEST_F(SimulatorTest, DecodeRefusesAResultFileOfAnotherModel) {
    ASSERT_EQ(Simulate("Corvane_J1_FMU_CS", {"--stop", "0.01", "--result-file", File("j1.bin").string()}).exitCode, 0);
    const auto own = RunTool(folder_.path(), {"decode", Archive("Corvane_J1_FMU_CS").string(), File("j1.bin").string()});
    EXPECT_EQ(own.exitCode, 0) << own.err;
    const auto other =
        RunTool(folder_.path(), {"decode", Archive("Corvane_SD1_FMU_CS").string(), File("j1.bin").string()});
    EXPECT_EQ(other.exitCode, 1);
    EXPECT_THAT(Lines(other.err), testing::ElementsAre(testing::AllOf(
                                      testing::HasSubstr("holds 5 variables and 3 parameters"),
                                      testing::HasSubstr("writes 5 variables and 2 parameters"))));
    // The refusal has to come before any output, so not even a header row may have been printed.
    EXPECT_TRUE(other.out.empty()) << other.out;
}

// --- --step bounds the variable-step solver's steps.

TEST_F(SimulatorTest, StepIsTheLargestStepOfTheVariableStepSolver) {
    // Counts how often the solver asks for derivatives by reading the call log. The output
    // interval of 1 keeps output points from forcing short steps. The exit code is checked with
    // EXPECT because the fatal ASSERT macros return without a value and cannot be used in a lambda
    // that returns one.
    auto evaluations = [&](std::vector<std::string> options) {
        options.insert(options.end(), {"--stop", "3", "--output-interval", "1", "--log-calls"});
        const auto run = Simulate("Corvane_J1_FMU_ME", options);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        const auto lines = Lines(run.err);
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("fmi2GetDerivatives(", 0) == 0; });
    };
    // Over 3 time units at most 0.01 per step: at least one evaluation per step.
    EXPECT_GE(evaluations({"--step", "0.01"}), 300);
    // The counterpart: without a limit the solver needs fewer than 300 evaluations, so the counts
    // with --step come from the limit and not from the problem.
    EXPECT_LT(evaluations({}), 300);
    EXPECT_GE(evaluations({"--solver", "adams", "--step", "0.01"}), 300);
}

// --- Inputs of every type from one table: continuous Reals interpolated,
// discrete inputs held, a repeated time a jump, and in Model Exchange every
// discrete change made at an event at exactly its time (the fixture refuses
// a discrete input in continuous-time mode).

class InputTableFeedsEveryType : public SimulatorTest {
protected:
    void SetUp() override {
        // The table covers the cases at once: a change at 0.25, two rows at 0.5 that make a jump,
        // a change at the stop time, and truth values spelled both as words and as 0 and 1.
        std::ofstream(File("inputs.csv")) << "time,u,ud,i,gear,b,s\n"
                                             "0,0,0,0,1,false,low\n"
                                             "0.25,1,1,1,0,true,mid\n"
                                             "0.5,2,2,2,-1,0,mid\n"
                                             "0.5,10,3,3,1,1,high\n"
                                             "1,11,4,4,0,false,top\n";
    }
    // The rows of the run: time, yu, yud, yi, ygear, yb and the text of ys.
    struct Row {
        double t;
        std::vector<double> numbers;
        std::string text;
    };
    // Returns the parsed rows for either kind of fixture. ReadCsv cannot be used because the last
    // column is text; here the five numeric cells are split off first and the rest of the line is
    // taken as it is.
    std::vector<Row> Run(const char* identifier) {
        const auto run = Simulate(identifier, {"--stop", "1", "--output-interval", "0.05", "--input",
                                               File("inputs.csv").string(), "--output", File("out.csv").string(),
                                               "--variables", "yu,yud,yi,ygear,yb,ys"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::vector<Row> rows;
        const auto lines = Lines(ReadText(File("out.csv")));
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::istringstream in(lines[i]);
            Row row;
            std::string cell;
            std::getline(in, cell, ',');
            row.t = std::stod(cell);
            for (int k = 0; k < 5; ++k) {
                std::getline(in, cell, ',');
                row.numbers.push_back(std::stod(cell));
            }
            std::getline(in, row.text);
            rows.push_back(row);
        }
        return rows;
    }
};

// The inputs the table gives at t: from the left at a row time, from the right after it.
std::vector<double> Expected(double t, bool rightLimit) {
    // The times are compared exactly, which works because 0.25, 0.5 and 1 are exact in binary.
    // Only the first value is interpolated; the others hold what the last row passed has set.
    if (t < 0.25 || (!rightLimit && t == 0.25)) return {4.0 * t, 0, 0, 1, 0};
    // Approaching 0.5 from the left, the first value reaches 2, the entry of the first of the two
    // rows there. The other values still come from the row at 0.25, so the discrete entries of
    // that first row at 0.5 never appear.
    if (t < 0.5 || (!rightLimit && t == 0.5)) return {1.0 + 4.0 * (t - 0.25), 1, 1, 0, 1};
    // Starts from the second row at 0.5, after the jump from 2 to 10, and climbs to 11 at t = 1
    // with slope (11 - 10) / 0.5 = 2. At 0.75 it gives 10.5.
    if (t < 1.0 || (!rightLimit && t == 1.0)) return {10.0 + 2.0 * (t - 0.5), 3, 3, 1, 1};
    return {11, 4, 4, 0, 0};
}

TEST_F(InputTableFeedsEveryType, ModelExchangeChangesDiscreteInputsAtEvents) {
    const auto rows = Run("Fixture_Bounce");
    ASSERT_GT(rows.size(), 20u);
    std::map<double, int> rowsAt;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        ++rowsAt[row.t];
        // The second row at one time is the value after the event there.
        const bool after = i > 0 && rows[i - 1].t == row.t;
        // At t = 0.5, for example, the first row must show 2, 1, 1, 0, 1 and the second 10, 3, 3,
        // 1, 1.
        const auto expected = Expected(row.t, after || i == 0);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(row.numbers[k], expected[k], 1e-12) << "t=" << row.t << " column " << k;
        }
    }
    // An event row pair at each change: left value, then right value.
    EXPECT_EQ(rowsAt[0.25], 2);
    EXPECT_EQ(rowsAt[0.5], 2);
    EXPECT_EQ(rows.front().text, "low");
    // The value set at t = 1 shows that a change at the stop time itself is still applied before
    // the run ends.
    EXPECT_EQ(rows.back().text, "top");
}

TEST_F(InputTableFeedsEveryType, CoSimulationHoldsEachInputOverItsStep) {
    const auto rows = Run("Fixture_Stair");
    // 1 / 0.05 gives 20 steps, plus the row at t = 0. That first row has no step before it, so the
    // loop below starts at 1.
    ASSERT_EQ(rows.size(), 21u);
    // A row shows the inputs set at the start of the step that ended there.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // The row at 0.3 must show the inputs at 0.25, so its first number is 1 and not the
        // interpolated 1.2. The right limit is taken because a step that starts at a table time
        // uses the new values.
        const auto expected = Expected(rows[i - 1].t, true);
        for (std::size_t k = 0; k < expected.size(); ++k) {
            EXPECT_NEAR(rows[i].numbers[k], expected[k], 1e-12) << "t=" << rows[i].t << " column " << k;
        }
    }
    // Row 5 is at 5 * 0.05 = 0.25, so row 6 is the first that shows the text set there; row 11
    // follows 0.5 in the same way.
    EXPECT_EQ(rows[6].text, "mid");    // set at 0.25
    EXPECT_EQ(rows[11].text, "high");  // set at 0.5, after the jump
}

}  // namespace
}  // namespace corvane::test
