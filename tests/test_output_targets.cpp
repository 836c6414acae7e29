// Where corvane-sim writes: a regular file or a new name is replaced in one
// step, a symbolic link is followed to the file it names, a device or a FIFO
// is written in place, a folder is refused, and a target the run could not
// write (the library's result file included) is refused before the run.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
using testing::StartsWith;

// Ten rows of J1 Co-Simulation, little enough for a pipe's buffer.
const std::vector<std::string> kShortRun = {"--stop", "0.1", "--output-interval", "0.01", "--quiet"};

class OutputTargetTest : public testing::Test {
protected:
    fs::path File(const std::string& name) const { return folder_.path() / name; }
    ToolRun Simulate(std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", Archive("Corvane_J1_FMU_CS").string()});
        options.insert(options.end(), kShortRun.begin(), kShortRun.end());
        return RunTool(folder_.path(), options);
    }
    static fs::file_type Type(const fs::path& path) { return fs::symlink_status(path).type(); }
    // Every name in the test's folder, sorted: no temporary file is left behind.
    std::vector<std::string> FolderNames() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_.path())) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // "@dir/" stands for the test's folder.
    std::string Expand(std::string text) const {
        for (std::size_t at; (at = text.find("@dir/")) != std::string::npos;) {
            text.replace(at, 5, folder_.path().string() + "/");
        }
        return text;
    }

    host::TemporaryDirectory folder_{"corvane-output-targets"};
};

// --- A symbolic link stays a link; the file it names gets the results, for
// every file the tool writes.

TEST_F(OutputTargetTest, LinksAreFollowedToTheFileTheyName) {
    for (const char* name : {"out.csv", "state.bin", "plot.svg"}) {
        std::ofstream(File(std::string("real-") + name)) << "old\n";
        fs::create_symlink(std::string("real-") + name, File(name));
    }
    // A link to a name that does not exist yet: the file is made there.
    fs::create_symlink("made.csv", File("new-link.csv"));
    const auto run = Simulate({"--output", File("out.csv").string(), "--save-state", File("state.bin").string(), "--plot",
                               File("plot.svg").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char* name : {"out.csv", "state.bin", "plot.svg"}) {
        EXPECT_EQ(Type(File(name)), fs::file_type::symlink) << name;
        EXPECT_NE(ReadText(File(std::string("real-") + name)), "old\n") << name;
    }
    EXPECT_THAT(ReadText(File("real-out.csv")), StartsWith("time,"));

    const auto again = Simulate({"--output", File("new-link.csv").string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(Type(File("new-link.csv")), fs::file_type::symlink);
    EXPECT_EQ(ReadText(File("made.csv")), ReadText(File("real-out.csv")));
}

TEST_F(OutputTargetTest, DecodeFollowsALinkToo) {
    ASSERT_EQ(Simulate({"--result-file", File("j1.bin").string()}).exitCode, 0);
    std::ofstream(File("real.csv")) << "old\n";
    fs::create_symlink("real.csv", File("link.csv"));
    const auto run = RunTool(folder_.path(), {"decode", Archive("Corvane_J1_FMU_CS").string(), File("j1.bin").string(),
                                              "--output", File("link.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Type(File("link.csv")), fs::file_type::symlink);
    EXPECT_THAT(ReadText(File("real.csv")), StartsWith("time,"));
}

// --- A FIFO and a device node are written in place and stay what they are.

TEST_F(OutputTargetTest, FifoReceivesTheRowsAndStaysAFifo) {
    ASSERT_EQ(mkfifo(File("rows").c_str(), 0600), 0);
    // Open for reading first, so the tool's open for writing does not wait.
    const int reader = open(File("rows").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const auto run = Simulate({"--output", File("rows").string()});
    std::string received;
    char buffer[4096];
    for (ssize_t n; (n = read(reader, buffer, sizeof buffer)) > 0;) received.append(buffer, static_cast<std::size_t>(n));
    close(reader);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Type(File("rows")), fs::file_type::fifo);
    EXPECT_THAT(received, StartsWith("time,"));
    EXPECT_EQ(Lines(received).size(), 12u);  // the header and t = 0, 0.01, ..., 0.1
    EXPECT_THAT(FolderNames(), testing::ElementsAre("rows", "tool.err", "tool.out"));
}

TEST_F(OutputTargetTest, DeviceNodeStaysADevice) {
    // A copy of /dev/null's node in the test's folder; making one needs the
    // right to, which an ordinary user lacks.
    const auto node = File("null.svg");
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod is not permitted here";
    for (const char* option : {"--output", "--save-state", "--plot"}) {
        const auto run = Simulate({option, node.string()});
        ASSERT_EQ(run.exitCode, 0) << option << ": " << run.err;
        EXPECT_EQ(Type(node), fs::file_type::character) << option;
    }
    EXPECT_THAT(FolderNames(), testing::ElementsAre("null.svg", "tool.err", "tool.out"));
}

TEST_F(OutputTargetTest, DevNullAndStandardOutputWork) {
    const auto discarded = Simulate({"--output", "/dev/null"});
    EXPECT_EQ(discarded.exitCode, 0) << discarded.err;
    EXPECT_EQ(discarded.out, "");
    EXPECT_EQ(Type("/dev/null"), fs::file_type::character);

    // Standard output goes to a file here (tool.out): the link through /proc
    // names that open file, which is written, not replaced.
    const auto shown = Simulate({"--output", "/dev/stdout"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_THAT(shown.out, StartsWith("time,"));
    EXPECT_EQ(Lines(shown.out).size(), 12u);
    EXPECT_EQ(Type("/dev/stdout"), fs::file_type::symlink);
}

// --- What cannot be written is refused before the run, in one line.

struct Unwritable {
    const char* name;
    // Each with a result a run that started would have written first.
    std::vector<std::string> options;  // "@dir/" stands for the test's folder
    const char* message;
};

class UnwritableTarget : public OutputTargetTest, public testing::WithParamInterface<Unwritable> {};

TEST_P(UnwritableTarget, RefusedBeforeTheRun) {
    fs::create_directory(File("folder.svg"));
    std::vector<std::string> options;
    for (const auto& option : GetParam().options) options.push_back(Expand(option));
    const auto run = Simulate(options);
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_THAT(run.err, StartsWith("corvane-sim: error: "));
    EXPECT_THAT(run.err, HasSubstr(Expand(GetParam().message)));
    EXPECT_THAT(FolderNames(), testing::ElementsAre("folder.svg", "tool.err", "tool.out"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnwritableTarget,
    testing::Values(
        Unwritable{"OutputIsAFolder", {"--output", "@dir/folder.svg", "--save-state", "@dir/state.bin"},
                   "@dir/folder.svg: it is a folder"},
        Unwritable{"PlotIsAFolder", {"--plot", "@dir/folder.svg", "--output", "@dir/out.csv"}, "it is a folder"},
        Unwritable{"StateIsAFolder", {"--save-state", "@dir/folder.svg", "--output", "@dir/out.csv"},
                   "@dir/folder.svg: it is a folder"},
        Unwritable{"StateInAMissingFolder", {"--save-state", "@dir/missing/state.bin", "--output", "@dir/out.csv"},
                   "cannot create @dir/missing/state.bin: the folder @dir/missing does not exist"},
        Unwritable{"ResultFileInAMissingFolder", {"--result-file", "/missing/dir/x.bin", "--output", "@dir/out.csv"},
                   "cannot create the result file /missing/dir/x.bin: the folder /missing/dir does not exist"},
        Unwritable{"ResultFileSetByName", {"--set", "resultFileName=/missing/dir/x.bin", "--output", "@dir/out.csv"},
                   "cannot create the result file /missing/dir/x.bin"},
        Unwritable{"ResultFileIsAFolder", {"--result-file", "@dir/folder.svg", "--output", "@dir/out.csv"},
                   "cannot write the result file @dir/folder.svg: it is a folder"}),
    RowName());

}  // namespace
}  // namespace corvane::test
