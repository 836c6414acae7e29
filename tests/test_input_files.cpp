// Every file the tool reads whole (the input table, the sweep table, a state
// file, a result file to decode) must be a regular file within the input
// size limit: a device that never ends, a FIFO nobody writes to, a folder or
// an oversized file is refused at once with the file's name and the reason.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "host/temporary_directory.h"
#include "simulator/input_file.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

struct Reader {
    const char* name;
    const char* what;  // as the error names the file
    std::function<std::vector<std::string>(const std::string& file, const fs::path& folder)> command;
};

struct Input {
    const char* name;
    std::function<fs::path(const fs::path& folder)> make;
    std::string reason;
};

void PrintTo(const Reader& reader, std::ostream* os) { *os << reader.name; }
void PrintTo(const Input& input, std::ostream* os) { *os << input.name; }

const std::string kFmu = Archive("Corvane_J1_FMU_CS").string();

const std::vector<Reader> kReaders = {
    {"LoadState", "state file", [](const std::string& file, const fs::path&) {
         return std::vector<std::string>{"simulate", kFmu, "--load-state", file};
     }},
    {"InputTable", "input file", [](const std::string& file, const fs::path&) {
         return std::vector<std::string>{"simulate", kFmu, "--input", file};
     }},
    {"SweepTable", "table", [](const std::string& file, const fs::path& folder) {
         return std::vector<std::string>{"sweep", kFmu, "--table", file, "--output-dir", (folder / "sweep").string(),
                                         "--quiet"};
     }},
    {"ResultFile", "result file", [](const std::string& file, const fs::path&) {
         return std::vector<std::string>{"decode", kFmu, file};
     }},
};

const std::vector<Input> kInputs = {
    {"EndlessDevice", [](const fs::path&) { return fs::path("/dev/zero"); }, "is not a regular file"},
    {"FifoWithoutWriter",
     [](const fs::path& folder) {
         const fs::path fifo = folder / "fifo";
         EXPECT_EQ(mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
     },
     "is not a regular file"},
    {"Folder", [](const fs::path& folder) { return folder; }, "is a folder"},
    // Sparse: it takes no room on the disk, only its size is over the limit.
    {"OverTheLimit",
     [](const fs::path& folder) {
         const fs::path big = folder / "big.csv";
         std::ofstream{big};
         fs::resize_file(big, sim::kMaxInputFileBytes + 1);
         return big;
     },
     "is larger than the limit of 256 MiB"},
};

class UnreadableInput : public testing::TestWithParam<std::tuple<Reader, Input>> {
protected:
    host::TemporaryDirectory folder_{"corvane-input-files-test"};
};

// The tool, given at most `seconds` to end; killed and reported otherwise.
ToolRun RunBounded(const fs::path& folder, const std::vector<std::string>& arguments, int seconds) {
    const pid_t child = StartTool(folder, arguments);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) {
            ToolRun run;
            run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            run.out = ReadText(folder / "tool.out");
            run.err = ReadText(folder / "tool.err");
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ADD_FAILURE() << "still running after " << seconds << " s";
    return {};
}

TEST_P(UnreadableInput, IsRefusedAtOnceNamingTheFile) {
    const auto& [reader, input] = GetParam();
    const fs::path work = folder_.path() / "work";
    fs::create_directory(work);
    const std::string file = input.make(work).string();
    const auto run = RunBounded(folder_.path(), reader.command(file, folder_.path()), 30);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_THAT(run.err, testing::HasSubstr(std::string("cannot read the ") + reader.what + " " + file + ": " +
                                            input.reason));
}

struct ReaderInputName {
    std::string operator()(const testing::TestParamInfo<std::tuple<Reader, Input>>& row) const {
        return std::string(std::get<0>(row.param).name) + "_" + std::get<1>(row.param).name;
    }
};

INSTANTIATE_TEST_SUITE_P(Readers, UnreadableInput, testing::Combine(testing::ValuesIn(kReaders), testing::ValuesIn(kInputs)),
                         ReaderInputName());

}  // namespace
}  // namespace corvane::test
