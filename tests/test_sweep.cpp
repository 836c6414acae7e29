// corvane-sim sweep and sweep-merge run as separate processes: runs match
// single simulations, failing and crashing runs are recorded while the others
// go on, an interrupted sweep resumes, shards merge into the whole, and the
// merge refuses a folder where a run is missing or repeated.
#include <signal.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells(1);
    for (const char c : line) {
        if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    return cells;
}

std::string RunFile(std::size_t run) {
    char name[32];
    std::snprintf(name, sizeof name, "run-%06zu.csv", run);
    return name;
}

// The summary without its wall times, which differ from sweep to sweep.
std::vector<std::string> WithoutWallTimes(const std::string& summary) {
    std::vector<std::string> lines;
    for (const auto& line : Lines(summary)) {
        auto cells = Cells(line);
        cells.erase(cells.begin() + 2);
        std::string joined;
        for (const auto& cell : cells) joined += cell + ",";
        lines.push_back(joined);
    }
    return lines;
}

class SweepTest : public testing::Test {
protected:
    fs::path File(const std::string& name) const { return folder_.path() / name; }
    fs::path Table(const std::string& text) const {
        const auto path = File("runs.csv");
        std::ofstream(path) << text;
        return path;
    }
    std::vector<std::string> SweepArguments(const fs::path& fmu, const fs::path& table, const fs::path& output,
                                            std::vector<std::string> options) const {
        std::vector<std::string> arguments{"sweep", fmu.string(), "--table", table.string(), "--output-dir",
                                           output.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    ToolRun Sweep(const fs::path& fmu, const fs::path& table, const fs::path& output,
                  std::vector<std::string> options = {}, std::vector<std::string> environment = {}) {
        return RunTool(folder_.path(), SweepArguments(fmu, table, output, options), environment);
    }
    ToolRun Tool(std::vector<std::string> arguments) { return RunTool(folder_.path(), arguments); }

    host::TemporaryDirectory folder_{"corvane-sweep-test"};
};

// --- Every run of a worker, the instance reset between them, writes what simulate writes for the same settings.

struct LibrarySweep {
    const char* name;  // the model identifier
    const char* parameter;
};

class SweepOfEachLibrary : public SweepTest, public testing::WithParamInterface<LibrarySweep> {};

TEST_P(SweepOfEachLibrary, RunsMatchSingleSimulations) {
    const auto& library = GetParam();
    // The third run keeps the parameter's default and the second the stop time given for every run.
    const auto table = Table(std::string(library.parameter) + ",--stop\n0.5,1.5\n2,\n,2.5\n");
    const auto run = Sweep(Archive(library.name), table, File("out"), {"--jobs", "1", "--stop", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::vector<std::string>> settings = {
        {"--set", std::string(library.parameter) + "=0.5", "--stop", "1.5"},
        {"--set", std::string(library.parameter) + "=2", "--stop", "2"},
        {"--stop", "2.5"},
    };
    const auto summary = Lines(ReadText(File("out") / "summary.csv"));
    ASSERT_EQ(summary.size(), 4u);
    for (std::size_t i = 0; i < settings.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        std::vector<std::string> arguments{"simulate", Archive(library.name).string(), "--output",
                                           File("single.csv").string()};
        arguments.insert(arguments.end(), settings[i].begin(), settings[i].end());
        ASSERT_EQ(Tool(arguments).exitCode, 0);
        const std::string result = ReadText(File("out") / RunFile(i + 1));
        EXPECT_EQ(result, ReadText(File("single.csv")));

        // The summary holds the final value of each output, the last row of the result file.
        const auto header = Cells(Lines(result).front());
        const auto last = Cells(Lines(result).back());
        const auto line = Cells(summary[i + 1]);
        ASSERT_EQ(line.size(), header.size() + 3) << summary[i + 1];
        EXPECT_EQ(line[0], std::to_string(i + 1));
        EXPECT_EQ(line[1], "ok");
        for (std::size_t column = 1; column < header.size(); ++column) EXPECT_EQ(line[column + 2], last[column]);
        EXPECT_EQ(line.back(), "");
    }
    EXPECT_THAT(summary[0], testing::StartsWith("run,status,wall_time,"));
    EXPECT_THAT(summary[0], testing::EndsWith(",error"));
}

INSTANTIATE_TEST_SUITE_P(Libraries, SweepOfEachLibrary,
                         testing::Values(LibrarySweep{"Corvane_J1_FMU_ME", "stepHeight"},
                                         LibrarySweep{"Corvane_J1_FMU_CS", "stepHeight"},
                                         LibrarySweep{"Corvane_SD1_FMU_ME", "stiffness"},
                                         LibrarySweep{"Corvane_SD1_FMU_CS", "stiffness"}),
                         RowName());

// --- Failing runs, a crashing FMU included, are recorded and never stop the others.

TEST_F(SweepTest, FailedAndCrashedRunsAreRecordedWhileTheOthersRun) {
    // fault: 1 crashes the worker, 2 fails the run, 3 kills the worker.
    const auto table = Table("fault,gain\n0,2\n1,0\n0,3\n2,0\n3,0\n0,4\n");
    const auto run = Sweep(CORVANE_FAULTY_FMU, table, File("out"), {"--jobs", "2"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("3 of 6 runs failed"));

    struct Expected {
        const char* status;
        const char* y;
        const char* error;
    };
    const Expected expected[] = {
        {"ok", "2", ""},
        // Signal 11, or under AddressSanitizer its own exit after the report.
        {"failed", "", "the worker process running it "},
        {"ok", "3", ""},
        {"failed", "", "fmi2DoStep returned fmi2Error: fault 2 chosen"},
        {"failed", "", "the worker process running it was killed by signal 9"},
        {"ok", "4", ""},
    };
    const auto summary = Lines(ReadText(File("out") / "summary.csv"));
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[0], "run,status,wall_time,y,error");
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(summary[i + 1]);
        const auto cells = Cells(summary[i + 1]);
        ASSERT_EQ(cells.size(), 5u);
        EXPECT_EQ(cells[0], std::to_string(i + 1));
        EXPECT_EQ(cells[1], expected[i].status);
        EXPECT_EQ(cells[3], expected[i].y);
        EXPECT_THAT(cells[4], HasSubstr(expected[i].error));
        EXPECT_EQ(fs::exists(File("out") / RunFile(i + 1)), cells[1] == "ok");
    }
}

// A run's --timeout starts once its worker has loaded the FMU: the worker
// started after run 1 ends its process loads slowly, and run 2 still has its
// time. (Run 1 kills its process rather than crashing: under AddressSanitizer
// a crash's report can take longer than the timeout.)
TEST_F(SweepTest, LoadingTheFmuDoesNotCountAgainstTheTimeout) {
    const auto table = Table("fault,gain\n3,0\n0,3\n");
    setenv("CORVANE_FAULTY_LOAD_SECONDS", "1", 1);
    const auto run = Sweep(CORVANE_FAULTY_FMU, table, File("out"), {"--jobs", "1", "--timeout", "0.5"});
    unsetenv("CORVANE_FAULTY_LOAD_SECONDS");
    EXPECT_THAT(run.err, HasSubstr("2 runs: 2 ran (1 failed)"));
    const auto summary = Lines(ReadText(File("out") / "summary.csv"));
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_THAT(summary[1], testing::StartsWith("1,failed,"));
    EXPECT_THAT(summary[1], HasSubstr("the worker process running it"));
    EXPECT_THAT(summary[2], testing::StartsWith("2,ok,"));
}

// Runs put back into the queue after the queue ran out go only to a worker
// that can still be sent runs. Here one worker hangs on run 6 with runs sent
// behind it while the other, restarted after its faults near the end, has
// been told there are no more; when run 6 times out, its runs behind must
// not be handed to that one, which would end without them and leave a good
// run failed as "exited with status 0". The window depends on timing, so a
// regression may show in some sweeps only.
TEST_F(SweepTest, RunsPutBackAfterTheQueueRanOutAreNotLost) {
    std::string text = "fault,gain\n";
    for (int row = 1; row <= 60; ++row) {
        const int fault = row == 6 ? 4 : row == 11 || row == 41 ? 1 : row == 51 ? 3 : 0;
        text += std::to_string(fault) + "," + std::to_string(row) + "\n";
    }
    const auto run = Sweep(CORVANE_FAULTY_FMU, Table(text), File("out"), {"--jobs", "2", "--timeout", "0.6"},
                           {"CORVANE_FAULTY_LOAD_SECONDS=0.4"});
    EXPECT_THAT(run.err, HasSubstr("60 runs: 60 ran (4 failed)"));
    const auto summary = Lines(ReadText(File("out") / "summary.csv"));
    ASSERT_EQ(summary.size(), 61u);
    for (std::size_t i = 1; i < summary.size(); ++i) {
        const auto cells = Cells(summary[i]);
        const bool faulty = cells[0] == "6" || cells[0] == "11" || cells[0] == "41" || cells[0] == "51";
        EXPECT_EQ(cells[1], faulty ? "failed" : "ok") << summary[i];
    }
}

// --- An interrupted sweep resumes: complete runs are kept, the rest run again.

bool AnyProcessMentions(const std::string& text) {
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string command = ReadText(entry.path() / "cmdline");
        if (command.find(text) != std::string::npos) return true;
    }
    return false;
}

TEST_F(SweepTest, InterruptedSweepResumesWhereItStopped) {
    // Run 3 hangs; the coordinator is killed while it waits for it.
    const auto table = Table("fault,gain\n0,1\n0,2\n4,0\n0,4\n");
    const auto out = File("out");
    const pid_t coordinator =
        StartTool(folder_.path(), SweepArguments(CORVANE_FAULTY_FMU, table, out, {"--jobs", "1"}));
    ASSERT_GT(coordinator, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Lines(ReadText(out / "summary.csv")).size() < 3 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(Lines(ReadText(out / "summary.csv")).size(), 3u) << "runs 1 and 2 never finished";
    kill(coordinator, SIGKILL);
    FinishTool(coordinator, folder_.path());
    // The hung worker goes with its coordinator.
    while (AnyProcessMentions(out.string()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(AnyProcessMentions(out.string())) << "a worker outlived its coordinator";

    // A result file without its summary line is not complete, and neither is
    // a summary line cut short by the interruption.
    std::ofstream(out / RunFile(4)) << "left over\n";
    std::ofstream(out / "summary.csv", std::ios::app) << "4,ok,0.001,4,";
    const auto kept = fs::last_write_time(out / RunFile(1));

    const auto run = Sweep(CORVANE_FAULTY_FMU, table, out, {"--jobs", "1", "--timeout", "0.5"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("4 runs: 2 ran (1 failed), 2 already complete"));
    const auto summary = Lines(ReadText(out / "summary.csv"));
    ASSERT_EQ(summary.size(), 5u);
    EXPECT_THAT(summary[1], testing::StartsWith("1,ok,"));
    EXPECT_THAT(summary[2], testing::StartsWith("2,ok,"));
    EXPECT_THAT(summary[3], testing::StartsWith("3,failed,"));
    EXPECT_THAT(summary[3], HasSubstr("the run took longer than --timeout 0.5 s"));
    EXPECT_THAT(summary[4], testing::StartsWith("4,ok,"));
    EXPECT_EQ(Lines(ReadText(out / RunFile(4))).back(), "1,4");
    EXPECT_EQ(fs::last_write_time(out / RunFile(1)), kept) << "a complete run ran again";
}

// --- Shards split the table, and their merge is the whole sweep's summary.

TEST_F(SweepTest, ShardsMergeIntoTheWholeSweep) {
    const auto table = Table("stepHeight\n1\n2\n3\n4\n5\n6\n7\n");
    const auto fmu = Archive("Corvane_J1_FMU_CS");
    ASSERT_EQ(Sweep(fmu, table, File("whole"), {"--jobs", "2"}).exitCode, 0);
    const std::vector<std::vector<std::string>> shardRuns = {{"1", "4", "7"}, {"2", "5"}, {"3", "6"}};
    for (std::size_t shard = 0; shard < 3; ++shard) {
        ASSERT_EQ(Sweep(fmu, table, File("shards"), {"--shard", std::to_string(shard) + "/3"}).exitCode, 0);
        std::vector<std::string> runs;
        const auto lines = Lines(ReadText(File("shards") / ("summary.shard-" + std::to_string(shard) + "-of-3.csv")));
        for (std::size_t i = 1; i < lines.size(); ++i) runs.push_back(Cells(lines[i])[0]);
        EXPECT_EQ(runs, shardRuns[shard]) << "shard " << shard;
    }
    const auto merged = Tool({"sweep-merge", File("shards").string()});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_THAT(merged.out, HasSubstr("merged 7 runs (0 failed)"));
    EXPECT_EQ(WithoutWallTimes(ReadText(File("shards") / "summary.csv")),
              WithoutWallTimes(ReadText(File("whole") / "summary.csv")));
    for (std::size_t run = 1; run <= 7; ++run) {
        EXPECT_EQ(ReadText(File("shards") / RunFile(run)), ReadText(File("whole") / RunFile(run))) << "run " << run;
    }
}

TEST_F(SweepTest, ShardComesFromTheSlurmArrayTask) {
    const auto table = Table("stepHeight\n1\n2\n3\n4\n5\n6\n7\n");
    // Tasks 10, 12, 14 of an array with step 2: the third is shard 2 of 3.
    const auto run = Sweep(Archive("Corvane_J1_FMU_CS"), table, File("out"), {},
                           {"SLURM_ARRAY_TASK_ID=14", "SLURM_ARRAY_TASK_COUNT=3", "SLURM_ARRAY_TASK_MIN=10",
                            "SLURM_ARRAY_TASK_STEP=2"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(ReadText(File("out") / "summary.shard-2-of-3.csv"));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_THAT(lines[1], testing::StartsWith("3,ok,"));
    EXPECT_THAT(lines[2], testing::StartsWith("6,ok,"));
}

// --- The merge checks that every run of the table ran exactly once.

struct MergeFault {
    const char* name;
    void (*spoil)(const fs::path& folder);
    const char* message;
};

class MergeRefuses : public SweepTest, public testing::WithParamInterface<MergeFault> {};

TEST_P(MergeRefuses, AFolderWhereARunIsMissingOrRepeated) {
    const auto table = Table("stepHeight\n1\n2\n3\n4\n5\n");
    for (const char* shard : {"0/3", "1/3", "2/3"}) {
        ASSERT_EQ(Sweep(Archive("Corvane_J1_FMU_CS"), table, File("out"), {"--shard", shard}).exitCode, 0);
    }
    GetParam().spoil(File("out"));
    const auto merged = Tool({"sweep-merge", File("out").string()});
    EXPECT_EQ(merged.exitCode, 1);
    EXPECT_THAT(merged.err, HasSubstr(GetParam().message));
    EXPECT_EQ(Lines(merged.err).size(), 1u) << merged.err;
    EXPECT_FALSE(fs::exists(File("out") / "summary.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, MergeRefuses,
    testing::Values(
        MergeFault{"MissingShard", [](const fs::path& out) { fs::remove(out / "summary.shard-1-of-3.csv"); },
                   "2 runs (2, 5) did not run"},
        MergeFault{"RepeatedRun",
                   [](const fs::path& out) {
                       const auto first = Lines(ReadText(out / "summary.shard-0-of-3.csv"))[1];
                       std::ofstream(out / "summary.shard-2-of-3.csv", std::ios::app) << first << "\n";
                   },
                   "1 run (1) ran more than once"},
        MergeFault{"LostResultFile", [](const fs::path& out) { fs::remove(out / RunFile(4)); },
                   "1 run (4) succeeded but lacks its result file"}),
    RowName());

// --- A sweep that cannot work is refused on one line before any run starts.

struct BadSweep {
    const char* name;
    const char* table;
    std::vector<std::string> options;
    const char* message;
};

class BadSweepRefused : public SweepTest, public testing::WithParamInterface<BadSweep> {};

TEST_P(BadSweepRefused, BeforeAnyRun) {
    const auto run = Sweep(Archive("Corvane_J1_FMU_CS"), Table(GetParam().table), File("out"), GetParam().options);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("corvane-sim: error: "));
    EXPECT_THAT(run.err, HasSubstr(GetParam().message));
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_FALSE(fs::exists(File("out")));
}

TEST_F(SweepTest, RefusedSweepLeavesNoUnpackedFmuBehind) {
    // The workers start and unpack the FMU while the coordinator checks the
    // rows; a bad last row of a long table refuses the sweep after that.
    std::string table = "--stop\n";
    for (int row = 0; row < 20000; ++row) table += "1\n";
    table += "soon\n";
    const auto scratch = File("tmp");
    fs::create_directory(scratch);
    const auto run = Sweep(Archive("Corvane_J1_FMU_CS"), Table(table), File("out"), {"--jobs", "2"},
                           {"TMPDIR=" + scratch.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, HasSubstr("run 20001 of"));
    EXPECT_TRUE(fs::is_empty(scratch)) << "an unpacked FMU was left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadSweepRefused,
    testing::Values(
        BadSweep{"UnknownColumn", "stepHight\n1\n", {}, "names 'stepHight', which is neither a variable"},
        BadSweep{"ShortRow", "stepHeight,--stop\n1,2\n1\n", {}, "runs.csv line 3: 1 cells where the header has 2"},
        BadSweep{"DuplicateColumn", "J,J\n1,2\n", {}, "the column 'J' appears twice"},
        BadSweep{"BadOptionCell", "--stop\n2\nsoon\n", {}, "run 2 of"},
        // The rows are read while the FMU is checked; a fault of the columns still comes first.
        BadSweep{"UnknownColumnBeforeBadRow", "stepHight,--stop\n1,soon\n", {}, "names 'stepHight'"},
        BadSweep{"OutputOfOneRun", "J\n1\n", {"--output", "x.csv"}, "--output does not apply to a sweep"},
        BadSweep{"ShardOutOfRange", "J\n1\n", {"--shard", "3/3"}, "bad --shard '3/3'"}),
    RowName());

}  // namespace
}  // namespace corvane::test
