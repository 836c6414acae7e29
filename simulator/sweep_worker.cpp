// The sweep's worker: one process runs many rows. The archive is unpacked
// and its library loaded once; each run reuses the instance, reset, when the
// previous run ended cleanly (see LoadedFmu).
#include <chrono>
#include <memory>

#include "simulator/loaded_fmu.h"
#include "simulator/recorder.h"
#include "simulator/sweep.h"
#include "simulator/sweep_summary.h"
#include "simulator/sweep_table.h"
#include "simulator/sweep_workers.h"

namespace corvane::sim {
void RunSweepWorker(const SweepOptions& options, const RunTable& table, const SimulateParser& parse) {
    CoordinatorChannel channel;
    std::unique_ptr<LoadedFmu> loaded;
    std::string loadedInterface;
    // Loaded while the coordinator still checks the table.
    try {
        const SimulationOptions common = parse(RunArguments(options, {}));
        loaded = std::make_unique<LoadedFmu>(common.fmu, common.interface);
        loadedInterface = common.interface;
    } catch (const std::exception&) {
        // Each run then tries to load it and reports why it cannot.
    }
    // The time a run may take starts now, not while the FMU loads.
    channel.Ready();
    const auto summary = channel.SummaryVariables();
    if (!summary) return;
    while (const auto run = channel.NextRun()) {
        const auto started = std::chrono::steady_clock::now();
        auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); };
        std::string line;
        try {
            SimulationOptions simulation = parse(RunArguments(options, table.Arguments(*run)));
            RefuseSingleRunOptions(simulation);
            // The result file appears under its name only when the run succeeds.
            simulation.output = RunResultPath(options.outputDir, *run);
            simulation.quiet = true;
            if (!loaded || loadedInterface != simulation.interface) {
                loaded.reset();
                loaded = std::make_unique<LoadedFmu>(simulation.fmu, simulation.interface);
                loadedInterface = simulation.interface;
            }
            const RunSummary ran = Simulate(simulation, *loaded);
            Recorder final;
            const auto variables = SelectVariables(loaded->description(), *summary);
            final.watch(variables);
            final.sample(*loaded->finishedInstance(), ran.endTime);
            std::vector<std::string> values;
            for (const auto* variable : variables) values.push_back(final.text(variable));
            line = SummaryLine(*run, true, seconds(), values, "");
        } catch (const std::exception& error) {
            line = FailedSummaryLine(*run, seconds(), summary->size(), error.what());
        }
        channel.Reply(line);
    }
}

}  // namespace corvane::sim
