// The costs a host pays per call on the hot paths: one communication step,
// one Model Exchange integrator step, a multi-value get, a snapshot round trip.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/library.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace {

using corvane::Model;
using corvane::host::FmuLibrary;
using corvane::host::Interface;

std::filesystem::path PathOf(const Model& model) {
    return std::filesystem::path(CORVANE_FMU_LIBRARY_DIR) / (std::string(model.modelIdentifier) + ".so");
}

void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// One initialized instance of a library, freed at the end of the benchmark.
class Running {
public:
    Running(const Model& model, Interface kind) : library_(PathOf(model), kind) {
        callbacks_ = {Quiet, corvane::host::CountingAllocator::Allocate, corvane::host::CountingAllocator::Free,
                      nullptr, nullptr};
        const fmi2Type type = kind == Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation;
        c_ = api().fmi2Instantiate("bench", type, model.guid, "", &callbacks_, fmi2False, fmi2False);
        api().fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0);
        api().fmi2EnterInitializationMode(c_);
        api().fmi2ExitInitializationMode(c_);
    }
    ~Running() { api().fmi2FreeInstance(c_); }
    const corvane::host::Fmi2Api& api() const { return library_.api(); }
    fmi2Component c() const { return c_; }

private:
    FmuLibrary library_;
    fmi2CallbackFunctions callbacks_{};
    fmi2Component c_ = nullptr;
};

// fmi2DoStep over 0.01: ten Euler sub-steps with evaluation, update and hook each.
void DoStep(benchmark::State& state, const Model* model) {
    Running fmu(*model, Interface::CoSimulation);
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmu.api().fmi2DoStep(fmu.c(), t, 0.01, fmi2True));
        t += 0.01;
    }
    state.SetItemsProcessed(state.iterations() * 10);  // sub-steps
}
BENCHMARK_CAPTURE(DoStep, J1, &corvane::j1::kCoSimulation);
BENCHMARK_CAPTURE(DoStep, SD1, &corvane::sd1::kCoSimulation);

// The calls of one accepted explicit step of an integrating host.
void ModelExchangeStep(benchmark::State& state, const Model* model) {
    Running fmu(*model, Interface::ModelExchange);
    fmi2EventInfo info{};
    fmu.api().fmi2NewDiscreteStates(fmu.c(), &info);
    fmu.api().fmi2EnterContinuousTimeMode(fmu.c());
    const auto nx = model->constants.stateRefs.size();
    std::vector<double> x(nx), dx(nx), z(static_cast<std::size_t>(model->constants.numEventIndicators));
    fmu.api().fmi2GetContinuousStates(fmu.c(), x.data(), nx);
    double t = 0.0;
    const double h = 1e-6;  // keeps J1 before its step event for any realistic iteration count
    fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
    for (auto _ : state) {
        fmu.api().fmi2GetDerivatives(fmu.c(), dx.data(), nx);
        t += h;
        for (std::size_t i = 0; i < nx; ++i) x[i] += h * dx[i];
        fmu.api().fmi2SetTime(fmu.c(), t);
        fmu.api().fmi2SetContinuousStates(fmu.c(), x.data(), nx);
        fmu.api().fmi2GetEventIndicators(fmu.c(), z.data(), z.size());
        benchmark::DoNotOptimize(fmu.api().fmi2CompletedIntegratorStep(fmu.c(), fmi2True, &enterEventMode, &terminate));
    }
}
BENCHMARK_CAPTURE(ModelExchangeStep, J1, &corvane::j1::kModelExchange);
BENCHMARK_CAPTURE(ModelExchangeStep, SD1, &corvane::sd1::kModelExchange);

// Every real variable at once, after a setter made the model stale: one evaluation per call.
void GetAllReals(benchmark::State& state, const Model* model) {
    Running fmu(*model, Interface::ModelExchange);
    std::vector<fmi2ValueReference> refs(static_cast<std::size_t>(model->constants.dataVectorLength));
    std::iota(refs.begin(), refs.end(), 0u);
    std::vector<double> values(refs.size());
    const fmi2ValueReference input = static_cast<fmi2ValueReference>(model->constants.inputRef);
    double u = 0.0;
    for (auto _ : state) {
        u += 1e-3;
        fmu.api().fmi2SetReal(fmu.c(), &input, 1, &u);
        benchmark::DoNotOptimize(fmu.api().fmi2GetReal(fmu.c(), refs.data(), refs.size(), values.data()));
    }
}
BENCHMARK_CAPTURE(GetAllReals, J1, &corvane::j1::kModelExchange);
BENCHMARK_CAPTURE(GetAllReals, SD1, &corvane::sd1::kModelExchange);

// Save into a reused block, then restore it.
void SnapshotRoundTrip(benchmark::State& state, const Model* model) {
    Running fmu(*model, Interface::ModelExchange);
    fmi2FMUstate snapshot = nullptr;
    for (auto _ : state) {
        fmu.api().fmi2GetFMUstate(fmu.c(), &snapshot);
        benchmark::DoNotOptimize(fmu.api().fmi2SetFMUstate(fmu.c(), snapshot));
    }
    fmu.api().fmi2FreeFMUstate(fmu.c(), &snapshot);
}
BENCHMARK_CAPTURE(SnapshotRoundTrip, J1, &corvane::j1::kModelExchange);
BENCHMARK_CAPTURE(SnapshotRoundTrip, SD1, &corvane::sd1::kModelExchange);

}  // namespace

BENCHMARK_MAIN();
