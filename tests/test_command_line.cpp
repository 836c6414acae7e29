// A newcomer's mistakes on corvane-sim's command line: the unknown word is
// named with the nearest one meant, a refused value names its choices, and
// every message about a file names that file, in the tool's own words rather
// than those of the libraries underneath.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;
using testing::Not;

// One row of the table below. Rows are filled by position, so the order of the fields must match
// every initialiser.
struct Mistake {
    const char* name;
    std::vector<std::string> arguments;  // "@dir/" stands for the test's folder, "@fmu/" for an archive
    std::vector<std::string> environment;
    // Matched as a substring, so a row can stop where the text starts to vary: "cannot read the
    // input file " ends just before the path.
    const char* message;                 // part of the one error line
};

// googletest builds a new fixture for each row, so no run sees files left behind by another.
class CommandLineMistake : public testing::TestWithParam<Mistake> {
protected:
    // Every row gets the same set of files, whether or not its arguments name them. "@dir/out" is
    // not made here.
    void SetUp() override {
        // A directory to pass where the tool expects a file.
        fs::create_directory(folder_.path() / "folder");
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the tool runs.
        std::ofstream(folder_.path() / "runs.csv") << "J\n1\n";
        // The first cell is a valid solver and the second is not, so the error has to point at
        // "run 2 of" the sweep.
        std::ofstream(folder_.path() / "solvers.csv") << "--solver\neuler\ncvode\n";
        std::ofstream(folder_.path() / "in.csv") << "time,velocityInpt\n0,1\n";
    }
    host::TemporaryDirectory folder_{"corvane-command-line-test"};
};

TEST_P(CommandLineMistake, NamedInOneLineOfTheToolsOwnWords) {
    // A copy, because GetParam() returns a const reference and the placeholders are replaced in
    // place.
    auto arguments = GetParam().arguments;
    for (auto& argument : arguments) {
        // rfind with position 0 can match only at the start. Both prefixes are five characters
        // long, so "@dir/runs.csv" leaves "runs.csv" to join to the folder.
        if (argument.rfind("@dir/", 0) == 0) argument = (folder_.path() / argument.substr(5)).string();
        if (argument.rfind("@fmu/", 0) == 0) argument = Archive(argument.substr(5)).string();
    }
    const auto run = RunTool(folder_.path(), arguments, GetParam().environment);
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.err);
    // ASSERT rather than EXPECT: with no lines at all, the calls to front() below would be
    // undefined behaviour. The whole error output is printed on failure.
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines.front(), testing::StartsWith("corvane-sim: error: "));
    EXPECT_THAT(lines.front(), HasSubstr(GetParam().message));
    // Fragments that would show a library's or the program's inner wording leaking through. The
    // whole line is searched, so a row whose own argument holds one of them, such as "->", would
    // fail as well.
    for (const char* internal : {"->", "FAILED", "not expected", "filesystem error", "basic_filebuf", "Could not convert"}) {
        EXPECT_THAT(lines.front(), Not(HasSubstr(internal)));
    }
}

// The names RowName() yields must be unique and hold only letters, digits and underscores, or
// googletest rejects them.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineMistake,
    testing::Values(
        Mistake{"MistypedCommand", {"simulte", "@fmu/Corvane_J1_FMU_CS"}, {}, "unknown command 'simulte' (did you mean simulate?)"},
        Mistake{"NoCommand", {}, {}, "a command is required: simulate, decode, info, validate"},
        Mistake{"MistypedOption", {"simulate", "@fmu/Corvane_J1_FMU_CS", "--stop-time", "5"}, {},
                "unknown option '--stop-time' for simulate (did you mean --stop?)"},
        Mistake{"MistypedFlag", {"info", "@fmu/Corvane_J1_FMU_CS", "--jsn"}, {}, "unknown option '--jsn' for info (did you mean --json?)"},
        Mistake{"MistypedOptionOfASweep",
                {"sweep", "@fmu/Corvane_J1_FMU_CS", "--table", "@dir/runs.csv", "--output-dir", "@dir/out", "--stop-time", "3"},
                {}, "unknown option '--stop-time' (did you mean --stop?)"},
        Mistake{"UnknownSolver", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--solver", "cvode"}, {},
                "--solver: 'cvode' is no solver: choose bdf, adams or euler"},
        Mistake{"SolverByNumber", {"simulate", "@fmu/Corvane_J1_FMU_ME", "--solver", "2"}, {}, "'2' is no solver"},
        Mistake{"UnknownSolverInASweepCell",
                {"sweep", "@fmu/Corvane_J1_FMU_ME", "--table", "@dir/solvers.csv", "--output-dir", "@dir/out"}, {},
                "run 2 of"},
        Mistake{"NumberOptionNotANumber", {"simulate", "@fmu/Corvane_J1_FMU_CS", "--stop", "abc"}, {},
                "bad value 'abc' for --stop (a number)"},
        Mistake{"MistypedVariable", {"simulate", "@fmu/Corvane_J1_FMU_CS", "--set", "stepHieght=2"}, {},
                "unknown variable 'stepHieght' (did you mean stepHeight?)"},
        Mistake{"VariableInTheWrongCase", {"simulate", "@fmu/Corvane_J1_FMU_CS", "--variables", "W"}, {},
                "unknown variable 'W' (did you mean w?)"},
        Mistake{"MistypedInputColumn", {"simulate", "@fmu/Corvane_SD1_FMU_CS", "--input", "@dir/in.csv"}, {},
                "unknown variable 'velocityInpt' (did you mean velocityInput?)"},
        Mistake{"HelpOnAMistypedCommand", {"help", "swep"}, {}, "help: unknown command 'swep' (did you mean sweep?)"},
        Mistake{"FolderAsInputTable", {"simulate", "@fmu/Corvane_SD1_FMU_CS", "--input", "@dir/folder"}, {},
                "cannot read the input file "},
        Mistake{"FolderAsStateFile", {"simulate", "@fmu/Corvane_SD1_FMU_CS", "--load-state", "@dir/folder"}, {},
                "folder: is a folder"},
        Mistake{"FolderAsResultFile", {"decode", "@fmu/Corvane_SD1_FMU_CS", "@dir/folder"}, {},
                "cannot read the result file "},
        Mistake{"FolderAsSweepTable", {"sweep", "@fmu/Corvane_SD1_FMU_CS", "--table", "@dir/folder", "--output-dir", "@dir/out"},
                {}, "cannot read the table "},
        Mistake{"MissingTemporaryFolder", {"simulate", "@fmu/Corvane_SD1_FMU_CS"}, {"TMPDIR=/nonexistent/corvane"},
                "cannot create a temporary folder in /nonexistent/corvane (TMPDIR)"}),
    RowName());

// The list is kept by hand, so a new command is covered only once it is added here.
TEST(CommandLineHelp, EveryCommandHasItsHelp) {
    host::TemporaryDirectory folder("corvane-command-line-test");
    for (const char* command : {"simulate", "decode", "info", "validate", "sweep", "sweep-merge"}) {
        // Adds the command's name to any failure in this pass of the loop.
        SCOPED_TRACE(command);
        const auto run = RunTool(folder.path(), {"help", command});
        // EXPECT lets the remaining commands be checked after one fails.
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // The closing space keeps "sweep" from being satisfied by the usage line of "sweep-merge".
        EXPECT_THAT(run.out, HasSubstr(std::string("Usage: corvane-sim ") + command + " "));
    }
}

}  // namespace
}  // namespace corvane::test
