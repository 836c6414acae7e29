// Parameter sweeps: `sweep` runs every row of a table as one simulation, in
// worker processes, into one output folder with a summary line per run;
// `sweep-merge` joins the summaries of the shards of a folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "simulator/options.h"

namespace CLI {
class App;
}

namespace corvane::sim {

// Turns simulate's command-line arguments (the archive first) into its
// options, so that every simulate option applies to each run of a sweep
// exactly as simulate reads it. Throws on a bad argument.
using SimulateParser = std::function<SimulationOptions(std::vector<std::string> arguments)>;

struct SweepOptions {
    std::filesystem::path fmu;
    std::filesystem::path table;
    std::filesystem::path outputDir;
    std::optional<std::size_t> jobs;        // default: the usable cores
    std::vector<std::string> summary;       // default: the outputs
    std::string shard;                      // "K/N"; default: Slurm's array variables, else the whole table
    std::optional<double> timeout;          // seconds one run may take
    std::vector<std::string> simulateArguments;  // the simulate options given for every run
};

// Adds the sweep and sweep-merge subcommands to the tool's command line.
class SweepCommands {
public:
    // `simulate` is the simulate subcommand, which parses into `simulation`.
    SweepCommands(CLI::App& app, CLI::App& simulate, SimulationOptions& simulation);
    bool parsed() const;
    // Runs the parsed subcommand; throws ToolError (a sweep with failed runs included).
    void Run();

private:
    SimulateParser parser_;
    CLI::App* sweep_ = nullptr;
    CLI::App* merge_ = nullptr;
    SweepOptions options_;
    std::filesystem::path mergeFolder_;
};

// One shard of the table: run r (from 1) belongs to shard (r - 1) mod count.
// A count of 0 is the whole table.
struct Shard {
    std::size_t index = 0;
    std::size_t count = 0;
    bool has(std::size_t run) const { return count == 0 || (run - 1) % count == index; }
};
// "K/N" with 0 <= K < N; when empty, Slurm's array variables of the job
// (task K of N), else the whole table. Throws ToolError.
Shard ResolveShard(const std::string& text);

class RunTable;
// A worker of `sweep`: answers the coordinator's runs of `table` until it has
// no more (see sweep_workers.h).
void RunSweepWorker(const SweepOptions& options, const RunTable& table, const SimulateParser& parse);
// The simulate arguments of one run: the archive, the options given for
// every run, then the row's own, which win.
std::vector<std::string> RunArguments(const SweepOptions& options, const std::vector<std::string>& row);
// Throws ToolError for an option that makes no sense for one run of many.
void RefuseSingleRunOptions(const SimulationOptions& options);

}  // namespace corvane::sim
