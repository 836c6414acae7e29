// How a corvane-sim run ends: a model that stops the run because it failed
// fails the run in either kind, a run longer than --timeout is stopped, a run
// planned beyond --max-rows is refused before it starts, and the rows hold
// each time once (Euler's step after an event adds none of its own).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using testing::HasSubstr;

class RunOutcomeTest : public testing::Test {
protected:
    fs::path File(const std::string& name) const { return folder_.path() / name; }
    ToolRun Simulate(const fs::path& archive, std::vector<std::string> options) {
        options.insert(options.begin(), {"simulate", archive.string()});
        return RunTool(folder_.path(), options);
    }
    // The time column of a CSV the tool wrote.
    std::vector<double> Times(const std::string& name) const {
        std::vector<double> times;
        const auto lines = Lines(ReadText(File(name)));
        for (std::size_t i = 1; i < lines.size(); ++i) times.push_back(std::stod(lines[i].substr(0, lines[i].find(','))));
        return times;
    }

    host::TemporaryDirectory folder_{"corvane-run-outcome"};
};

// --- J1 with a vanishing inertia and a huge torque step fails at the step in
// either kind: the Co-Simulation library discards the step and says it
// terminated, after an error message. The run fails with that message, and
// the rows so far are kept aside, as for any failure.

class ModelFailureFailsTheRun : public RunOutcomeTest, public testing::WithParamInterface<const char*> {};

TEST_P(ModelFailureFailsTheRun, WithTheModelsMessage) {
    std::ofstream(File("out.csv")) << "precious\n";
    const auto run = Simulate(Archive(GetParam()), {"--set", "J=1e-300", "--set", "stepHeight=1e300", "--output",
                                                   File("out.csv").string(), "--quiet"});
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines.front(), testing::StartsWith("corvane-sim: error: "));
    EXPECT_THAT(lines.front(), HasSubstr("index-1 and derivative evaluation failure"));
    EXPECT_THAT(lines.front(), testing::EndsWith("the rows computed so far are in " + File("out.partial.csv").string()));
    EXPECT_EQ(ReadText(File("out.csv")), "precious\n");
    const auto times = Times("out.partial.csv");
    ASSERT_FALSE(times.empty());
    EXPECT_LE(times.back(), 1.0 + 1e-9);  // nothing after the step that failed
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModelFailureFailsTheRun, testing::Values("Corvane_J1_FMU_CS", "Corvane_J1_FMU_ME"));

// --- A bound on the rows a run plans: a default experiment of tiny steps
// over a huge interval is refused at once; the user may raise the bound.

std::string TinyStepsForEver(std::string description) {
    return std::regex_replace(description, std::regex("<DefaultExperiment [^>]*/>"),
                              R"(<DefaultExperiment startTime="0" stopTime="1e300" stepSize="1e-300"/>)");
}

TEST_F(RunOutcomeTest, RunPlannedBeyondTheRowBoundIsRefused) {
    Repack(Archive("Corvane_J1_FMU_CS"), File("forever.fmu"), TinyStepsForEver, {});
    const auto forever = Simulate(File("forever.fmu"), {"--output", File("out.csv").string()});
    EXPECT_EQ(forever.exitCode, 1);
    ASSERT_EQ(Lines(forever.err).size(), 1u) << forever.err;
    EXPECT_THAT(forever.err, HasSubstr("more than --max-rows 10000000; raise the output interval or --max-rows"));
    EXPECT_FALSE(fs::exists(File("out.csv")));

    // 0, 0.001, ..., 1: 1001 rows.
    const std::vector<std::string> second = {"--stop", "1", "--output-interval", "0.001", "--output",
                                             File("out.csv").string()};
    auto bound = [&](const char* rows) {
        auto options = second;
        options.insert(options.end(), {"--max-rows", rows});
        return Simulate(Archive("Corvane_J1_FMU_CS"), options);
    };
    const auto under = bound("1000");
    EXPECT_EQ(under.exitCode, 1);
    EXPECT_THAT(under.err, HasSubstr("the run would write 1001 rows"));
    const auto raised = bound("1001");
    ASSERT_EQ(raised.exitCode, 0) << raised.err;
    EXPECT_EQ(Times("out.csv").size(), 1001u);
}

// --- --timeout stops a run in each driver: between steps of Co-Simulation
// and Euler, and inside CVODE's steps.

struct Endless {
    const char* name;
    const char* identifier;
    std::vector<std::string> options;
};

class TimeoutStopsTheRun : public RunOutcomeTest, public testing::WithParamInterface<Endless> {};

TEST_P(TimeoutStopsTheRun, KeepingTheRowsSoFar) {
    auto options = GetParam().options;
    // A row per second of model time, so that the rows so far stay few.
    options.insert(options.end(), {"--stop", "1e9", "--output-interval", "1", "--max-rows", "10000000000", "--timeout",
                                   "0.5", "--output", File("out.csv").string()});
    const auto run = Simulate(Archive(GetParam().identifier), options);
    EXPECT_EQ(run.exitCode, 1);
    const auto lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_THAT(lines.front(), HasSubstr("the run took longer than --timeout 0.5 s; it reached t = "));
    EXPECT_FALSE(fs::exists(File("out.csv")));
    EXPECT_FALSE(Times("out.partial.csv").empty());
}

INSTANTIATE_TEST_SUITE_P(Drivers, TimeoutStopsTheRun,
                         testing::Values(Endless{"CoSimulation", "Corvane_J1_FMU_CS", {}},
                                         Endless{"Euler", "Corvane_J1_FMU_ME", {"--solver", "euler", "--step", "0.001"}},
                                         Endless{"Cvode", "Corvane_J1_FMU_ME", {"--solver", "bdf", "--step", "0.001"}}),
                         RowName());

// --- Euler in Model Exchange: after the event at the step's end the run
// goes on from the output grid, with no row a rounding error after another.

TEST_F(RunOutcomeTest, EulerAddsNoNearDuplicateRowAfterAnEvent) {
    const auto run = Simulate(Archive("Corvane_J1_FMU_ME"), {"--solver", "euler", "--output-interval", "0.001", "--stop",
                                                            "1.01", "--output", File("out.csv").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto times = Times("out.csv");
    ASSERT_GT(times.size(), 1000u);
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        // Two rows at one time are the two sides of an event; any other gap is a step.
        EXPECT_TRUE(gap == 0.0 || gap > 1e-6) << "rows at " << times[i - 1] << " and " << times[i];
    }
}

}  // namespace
}  // namespace corvane::test
