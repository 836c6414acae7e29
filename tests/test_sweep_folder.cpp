// A sweep's output folder belongs to one sweep: a resume with another FMU,
// other options or other files read is refused naming the difference, a
// second live sweep (or the same shard twice) is refused while the first
// runs, temporary files of runs killed mid-write go when the sweep resumes,
// and no setting writes a run's result file outside the folder.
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

class SweepFolderTest : public testing::Test {
protected:
    fs::path File(const std::string& name) const { return folder_.path() / name; }
    fs::path Table(const std::string& text, const std::string& name = "runs.csv") const {
        std::ofstream(File(name)) << text;
        return File(name);
    }
    std::vector<std::string> Arguments(const fs::path& fmu, const fs::path& table, std::vector<std::string> options) const {
        std::vector<std::string> arguments{"sweep", fmu.string(), "--table", table.string(), "--output-dir",
                                           File("out").string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return arguments;
    }
    ToolRun Sweep(const fs::path& fmu, const fs::path& table, std::vector<std::string> options = {}) {
        return RunTool(folder_.path(), Arguments(fmu, table, std::move(options)));
    }
    // "@dir/" stands for the test's folder.
    std::string Expand(std::string text) const {
        for (std::size_t at; (at = text.find("@dir/")) != std::string::npos;) {
            text.replace(at, 5, folder_.path().string() + "/");
        }
        return text;
    }

    host::TemporaryDirectory folder_{"corvane-sweep-folder"};
};

// --- The result file's name, in a column, a --set cell or --set for every
// run, is refused as --result-file is: every run would write one file,
// wherever the name points.

struct NamedResultFile {
    const char* name;
    const char* table;
    std::vector<std::string> options;
    const char* message;
};

class ResultFileNameRefused : public SweepFolderTest, public testing::WithParamInterface<NamedResultFile> {};

TEST_P(ResultFileNameRefused, LikeTheResultFileOption) {
    const auto& c = GetParam();
    std::vector<std::string> options;
    for (const auto& option : c.options) options.push_back(Expand(option));
    const auto run = Sweep(Archive("Corvane_J1_FMU_CS"), Table(Expand(c.table)), options);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_THAT(run.err, HasSubstr(Expand(c.message)));
    EXPECT_THAT(run.err, HasSubstr("does not apply to a sweep: runs would overwrite each other's file"));
    EXPECT_FALSE(fs::exists(File("out")));
    EXPECT_FALSE(fs::exists(File("outside.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ResultFileNameRefused,
    testing::Values(
        NamedResultFile{"ResultFileColumn", "--result-file\n@dir/outside.bin\n", {}, "--result-file"},
        NamedResultFile{"VariableColumn", "J,resultFileName\n1,\n2,@dir/outside.bin\n", {},
                        "run 2 of @dir/runs.csv: resultFileName names the result file like --result-file"},
        NamedResultFile{"SetCell", "--set\nresultFileName=@dir/outside.bin\n", {},
                        "run 1 of @dir/runs.csv: resultFileName names the result file"},
        NamedResultFile{"SetForEveryRun", "J\n1\n", {"--set", "resultFileName=@dir/outside.bin"},
                        "error: resultFileName names the result file"}),
    RowName());

// --- A resume must be the same sweep: what differs is named, and the folder
// stays as it was.

struct OtherSweep {
    const char* name;
    std::vector<std::string> options;  // the resume's; the first sweep had --stop 2 --set J=2 --input @dir/tau.csv
    const char* message;
};

class ResumeOfAnotherSweep : public SweepFolderTest, public testing::WithParamInterface<OtherSweep> {};

TEST_P(ResumeOfAnotherSweep, IsRefusedNamingTheDifference) {
    std::ofstream(File("tau.csv")) << "time,tau\n0,0\n3,1\n";
    const auto table = Table("stepHeight\n1\n2\n");
    const auto fmu = Archive("Corvane_J1_FMU_ME");
    const std::vector<std::string> first = {"--stop", "2", "--set", "J=2", "--input", File("tau.csv").string()};
    ASSERT_EQ(Sweep(fmu, table, first).exitCode, 0);
    const std::string summary = ReadText(File("out") / "summary.csv");

    auto options = GetParam().options;
    fs::path resumed = fmu;
    for (auto& option : options) {
        option = Expand(option);
        if (option == "@other-fmu") {
            // The same model description, one more entry: another archive.
            Repack(fmu, File("other.fmu"), [](std::string text) { return text; }, {{"documentation/note.txt", "new"}});
            resumed = File("other.fmu");
            option = "--quiet";
        }
        if (option == "@edit-input") {
            std::ofstream(File("tau.csv")) << "time,tau\n0,0\n3,2\n";
            option = "--quiet";
        }
    }
    const auto run = Sweep(resumed, table, options);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_THAT(run.err, HasSubstr(File("out").string() + " holds the runs of another sweep: " + GetParam().message));
    EXPECT_EQ(ReadText(File("out") / "summary.csv"), summary);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ResumeOfAnotherSweep,
    testing::Values(
        OtherSweep{"StopTime", {"--stop", "3", "--set", "J=2", "--input", "@dir/tau.csv"}, "--stop was '2' and is '3'"},
        OtherSweep{"SettingDropped", {"--stop", "2", "--input", "@dir/tau.csv"}, "--set was 'J=2' and is not given"},
        OtherSweep{"SolverGiven", {"--stop", "2", "--set", "J=2", "--input", "@dir/tau.csv", "--solver", "euler"},
                   "--solver was 'bdf' and is 'euler'"},
        OtherSweep{"OtherArchive", {"--stop", "2", "--set", "J=2", "--input", "@dir/tau.csv", "@other-fmu"},
                   "the content of the FMU differs"},
        OtherSweep{"InputEdited", {"--stop", "2", "--set", "J=2", "--input", "@dir/tau.csv", "@edit-input"},
                   "the content of the file of --input differs"}),
    RowName());

// --- A live sweep holds its folder; shards of one sweep share it, each shard alone.

// Run 1 hangs; run 2 ends at once.
constexpr const char* kHangingTable = "fault,gain\n4,1\n0,2\n";

// A sweep started beside the test, held up by a run that hangs, so it holds
// the folder (or its shard) until it is killed, at the latest with the test.
class HangingSweep {
public:
    HangingSweep(const fs::path& folder, std::vector<std::string> arguments, const fs::path& summary)
        : folder_(folder) {
        fs::create_directory(folder_);
        pid_ = StartTool(folder_, std::move(arguments));
        // Its summary is there once it holds the folder.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (pid_ > 0 && !fs::exists(summary) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        holds_ = pid_ > 0 && fs::exists(summary);
    }
    ~HangingSweep() { Kill(); }
    HangingSweep(const HangingSweep&) = delete;
    HangingSweep& operator=(const HangingSweep&) = delete;

    bool holds() const { return holds_; }
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        FinishTool(pid_, folder_);
        pid_ = -1;
    }

private:
    fs::path folder_;
    pid_t pid_ = -1;
    bool holds_ = false;
};

TEST_F(SweepFolderTest, SecondLiveSweepIsRefused) {
    const auto table = Table(kHangingTable);
    HangingSweep first(File("first"), Arguments(CORVANE_FAULTY_FMU, table, {"--jobs", "1"}), File("out") / "summary.csv");
    ASSERT_TRUE(first.holds());

    const auto second = Sweep(CORVANE_FAULTY_FMU, table, {"--timeout", "0.5"});
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_THAT(second.err, HasSubstr("another sweep is still running in " + File("out").string()));
    EXPECT_EQ(Lines(second.err).size(), 1u) << second.err;

    first.Kill();
    // The killed sweep's lock went with it: the folder is free again.
    const auto resumed = Sweep(CORVANE_FAULTY_FMU, table, {"--timeout", "0.5"});
    EXPECT_EQ(resumed.exitCode, 1);
    EXPECT_THAT(resumed.err, HasSubstr("corvane-sim: 2 runs: 2 ran (1 failed), 0 already complete"));
    EXPECT_THAT(resumed.err, HasSubstr("error: 1 of 2 runs failed; its error is in"));
}

TEST_F(SweepFolderTest, EachShardRunsOnceWhileTheOthersShareTheFolder) {
    // Run 1, which hangs, is shard 0's of 2; run 2 is shard 1's.
    const auto table = Table(kHangingTable);
    HangingSweep first(File("first"), Arguments(CORVANE_FAULTY_FMU, table, {"--shard", "0/2"}),
                       File("out") / "summary.shard-0-of-2.csv");
    ASSERT_TRUE(first.holds());

    const auto other = Sweep(CORVANE_FAULTY_FMU, table, {"--shard", "1/2"});
    EXPECT_EQ(other.exitCode, 0) << other.err;
    EXPECT_THAT(other.err, HasSubstr("corvane-sim: 1 run: 1 ran (0 failed)"));
    const auto again = Sweep(CORVANE_FAULTY_FMU, table, {"--shard", "0/2"});
    EXPECT_EQ(again.exitCode, 1);
    EXPECT_THAT(again.err, HasSubstr("shard 0/2 is already running in " + File("out").string()));
    const auto whole = Sweep(CORVANE_FAULTY_FMU, table);
    EXPECT_EQ(whole.exitCode, 1);
    EXPECT_THAT(whole.err, HasSubstr("another sweep is still running in"));
}

// --- Temporary files of runs killed mid-write go when their shard resumes;
// another shard's, which may be running, stay.

TEST_F(SweepFolderTest, ResumeRemovesTheTemporariesOfItsKilledRuns) {
    const auto table = Table("stepHeight\n1\n2\n3\n4\n");
    const auto fmu = Archive("Corvane_J1_FMU_CS");
    ASSERT_EQ(Sweep(fmu, table, {"--shard", "0/2"}).exitCode, 0);
    const std::vector<std::string> ours = {".run-000001.csv.tmp-Ab12Cd", ".run-000003.csv.tmp-x9Y8z7",
                                           ".summary.shard-0-of-2.csv.tmp-QwErTy"};
    const std::vector<std::string> theirs = {".run-000002.csv.tmp-Zz00Zz", ".summary.shard-1-of-2.csv.tmp-AaBbCc"};
    for (const auto& name : ours) std::ofstream(File("out") / name) << "half a ro";
    for (const auto& name : theirs) std::ofstream(File("out") / name) << "half a ro";

    const auto resumed = Sweep(fmu, table, {"--shard", "0/2"});
    ASSERT_EQ(resumed.exitCode, 0) << resumed.err;
    EXPECT_THAT(resumed.err, HasSubstr("2 runs: 0 ran (0 failed), 2 already complete"));
    for (const auto& name : ours) EXPECT_FALSE(fs::exists(File("out") / name)) << name;
    for (const auto& name : theirs) EXPECT_TRUE(fs::exists(File("out") / name)) << name;

    // A whole sweep holds the folder alone: every temporary file there is stale.
    ASSERT_EQ(Sweep(fmu, table).exitCode, 0);
    for (const auto& name : theirs) EXPECT_FALSE(fs::exists(File("out") / name)) << name;
}

}  // namespace
}  // namespace corvane::test
