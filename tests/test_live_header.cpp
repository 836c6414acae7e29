// The live header corvane-sim prints shows the parameters the run uses, with
// or without a result file, for every kind of library.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

// One run of the tool: the options are appended to the fixed simulate arguments, and header is the
// exact text the first line of its output must have.
struct HeaderCase {
    const char* name;
    const char* identifier;
    std::vector<std::string> options;
    const char* header;
};

class LiveHeader : public testing::TestWithParam<HeaderCase> {
protected:
    host::TemporaryDirectory folder_{"corvane-live-test"};
};

TEST_P(LiveHeader, ShowsTheParametersTheRunUses) {
    // Both passes expect the same header, so asking for a result file must neither remove the line
    // nor change its numbers.
    for (const bool resultFile : {false, true}) {
        SCOPED_TRACE(resultFile ? "with a result file" : "without a result file");
        std::vector<std::string> arguments = {"simulate", Archive(GetParam().identifier).string(), "--stop", "0.01",
                                              "--live", "--quiet"};
        // The case's own options follow the fixed ones; SD1CoSimulation has an empty list and so
        // runs without overrides.
        arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
        if (resultFile) arguments.insert(arguments.end(), {"--result-file", (folder_.path() / "r.bin").string()});
        const auto run = RunTool(folder_.path(), arguments);
        // A non-zero exit code ends the test, second pass included, and shows the run's error
        // text.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto lines = Lines(run.out);
        // Stops before lines.front(), which is undefined on an empty vector, so a run that prints
        // nothing is reported as a failure.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), GetParam().header);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Libraries, LiveHeader,
    testing::Values(HeaderCase{"J1ModelExchange", "Corvane_J1_FMU_ME", {"--set", "J=2"}, "live header: 6 3 2 1 1"},
                    HeaderCase{"J1CoSimulation", "Corvane_J1_FMU_CS", {"--set", "stepTime=0.5"}, "live header: 5 3 1 1 0.5"},
                    HeaderCase{"SD1ModelExchange", "Corvane_SD1_FMU_ME", {"--set", "restLength=3"}, "live header: 5 4 1 1 3 0"},
                    HeaderCase{"SD1CoSimulation", "Corvane_SD1_FMU_CS", {}, "live header: 5 2 1 1"}),
    RowName());

}  // namespace
}  // namespace corvane::test
