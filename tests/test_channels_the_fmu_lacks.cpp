// Asking for what only our libraries offer, of an FMU without it: the live
// data channel and the binary result file. The tool says so and stops before
// anything runs or is written, instead of printing nothing or decoding a
// file by a guessed layout.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

class ChannelTheFmuLacks : public testing::Test {
protected:
    host::TemporaryDirectory folder_{"corvane-channels-test"};
    const std::string fmu_ = Archive("Fixture_Bounce").string();
};

TEST_F(ChannelTheFmuLacks, LiveIsRefusedBeforeTheRun) {
    const fs::path output = folder_.path() / "out.csv";
    const auto run = RunTool(folder_.path(), {"simulate", fmu_, "--live", "--output", output.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, testing::HasSubstr("--live: " + fmu_ + " has no live data channel"));
    EXPECT_FALSE(fs::exists(output));
    // The same run without --live is sound.
    EXPECT_EQ(RunTool(folder_.path(), {"simulate", fmu_, "--output", output.string()}).exitCode, 0);
}

// The fixture has four variables before two parameters, so a file of that
// layout would pass the header check; it still writes no result file.
TEST_F(ChannelTheFmuLacks, DecodeRefusesAnFmuThatWritesNoResultFile) {
    const fs::path result = folder_.path() / "result.bin";
    const std::vector<double> doubles = {4, 2, 9.81, 0.7, 0, 1, 0, 0, 0};
    std::ofstream(result, std::ios::binary)
        .write(reinterpret_cast<const char*>(doubles.data()), static_cast<std::streamsize>(doubles.size() * sizeof(double)));
    const auto run = RunTool(folder_.path(), {"decode", fmu_, result.string()});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.err, testing::HasSubstr(fmu_ + " writes no result file: it has no String parameter 'resultFileName'"));
    EXPECT_EQ(run.out, "");
}

}  // namespace
}  // namespace corvane::test
