// What result writing costs a run: each of the four FMUs simulated over
// 100 000 output points in-process, once without output and once with a CSV
// row at every point, in the same iteration, ten iterations so that a burst
// of other load on a shared machine weighs little. The counter csv_over_none
// is the ratio of the two runs' CPU times (the process's user and system
// time, so the writes count and other load on the machine does not).
#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <string>

#include "host/temporary_directory.h"
#include "simulator/loaded_fmu.h"
#include "simulator/options.h"

namespace {

namespace sim = corvane::sim;

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

constexpr double kInterval = 0.001;  // the Co-Simulation libraries' Euler sub-step
constexpr long kRows = 100000;

void CsvAgainstNoOutput(benchmark::State& state, const char* identifier) {
    const auto archive = std::filesystem::path(CORVANE_FMU_DIR) / (std::string(identifier) + ".fmu");
    sim::LoadedFmu loaded(archive, "");
    corvane::host::TemporaryDirectory folder("corvane-bench");
    sim::SimulationOptions none;
    none.fmu = archive;
    none.startTime = 0.0;
    none.stopTime = kRows * kInterval;
    none.outputInterval = kInterval;
    // Model Exchange by fixed-step Euler: the cheapest integration, so the
    // row writing weighs most.
    none.solver = sim::Solver::Euler;
    none.step = kInterval;
    none.quiet = true;
    sim::SimulationOptions csv = none;
    csv.output = folder.path() / "out.csv";

    double noneSeconds = 0.0;
    double csvSeconds = 0.0;
    for (auto _ : state) {
        const double t0 = CpuSeconds();
        benchmark::DoNotOptimize(sim::Simulate(none, loaded));
        const double t1 = CpuSeconds();
        benchmark::DoNotOptimize(sim::Simulate(csv, loaded));
        const double t2 = CpuSeconds();
        noneSeconds += t1 - t0;
        csvSeconds += t2 - t1;
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["none_ms"] = 1e3 * noneSeconds / runs;
    state.counters["csv_ms"] = 1e3 * csvSeconds / runs;
    state.counters["csv_over_none"] = csvSeconds / noneSeconds;
    state.counters["csv_ns_per_row"] = 1e9 * (csvSeconds - noneSeconds) / runs / kRows;
}
BENCHMARK_CAPTURE(CsvAgainstNoOutput, J1_ME, "Corvane_J1_FMU_ME")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(CsvAgainstNoOutput, J1_CS, "Corvane_J1_FMU_CS")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(CsvAgainstNoOutput, SD1_ME, "Corvane_SD1_FMU_ME")->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(CsvAgainstNoOutput, SD1_CS, "Corvane_SD1_FMU_CS")->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
