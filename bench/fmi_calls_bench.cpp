// The costs a host pays per call: communication steps of one and of a hundred
// sub-steps, one Model Exchange integrator step, single and multi-value gets
// and sets, a snapshot round trip and its serialization, creating and freeing
// an instance; and, as counters, the heap bytes of one instance and of one
// FMU state as the counting allocator sees them.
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
using corvane::host::CountingAllocator;
using corvane::host::FmuLibrary;
using corvane::host::Interface;

std::filesystem::path PathOf(const Model& model) {
    return std::filesystem::path(CORVANE_FMU_LIBRARY_DIR) / (std::string(model.modelIdentifier) + ".so");
}

void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

Interface KindOf(const Model& model) {
    return model.kind == corvane::FmiKind::ModelExchange ? Interface::ModelExchange : Interface::CoSimulation;
}

fmi2Type TypeOf(Interface kind) { return kind == Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation; }

// A loaded library and the callbacks its instances get.
class Loaded {
public:
    Loaded(const Model& model, Interface kind) : model_(model), kind_(kind), library_(PathOf(model), kind) {}
    const corvane::host::Fmi2Api& api() const { return library_.api(); }
    fmi2Component Instantiate() const {
        return api().fmi2Instantiate("bench", TypeOf(kind_), model_.guid, "", &callbacks_, fmi2False, fmi2False);
    }

private:
    const Model& model_;
    Interface kind_;
    FmuLibrary library_;
    fmi2CallbackFunctions callbacks_{Quiet, CountingAllocator::Allocate, CountingAllocator::Free, nullptr, nullptr};
};

// One initialized instance of a library, freed at the end of the benchmark.
class Running {
public:
    Running(const Model& model, Interface kind) : loaded_(model, kind) {
        c_ = loaded_.Instantiate();
        api().fmi2SetupExperiment(c_, fmi2False, 0.0, 0.0, fmi2False, 0.0);
        api().fmi2EnterInitializationMode(c_);
        api().fmi2ExitInitializationMode(c_);
    }
    ~Running() { api().fmi2FreeInstance(c_); }
    const corvane::host::Fmi2Api& api() const { return loaded_.api(); }
    fmi2Component c() const { return c_; }

private:
    Loaded loaded_;
    fmi2Component c_ = nullptr;
};

// The four libraries, each with instances of its own kind.
#define CORVANE_FOR_EACH_LIBRARY(benchmark)                              \
    BENCHMARK_CAPTURE(benchmark, J1_CS, &corvane::j1::kCoSimulation);    \
    BENCHMARK_CAPTURE(benchmark, SD1_CS, &corvane::sd1::kCoSimulation);  \
    BENCHMARK_CAPTURE(benchmark, J1_ME, &corvane::j1::kModelExchange);   \
    BENCHMARK_CAPTURE(benchmark, SD1_ME, &corvane::sd1::kModelExchange)

// fmi2DoStep over 0.1, a hundred Euler sub-steps, and over 0.001, one sub-step.
void DoStep(benchmark::State& state, const Model* model, double h, int subSteps) {
    Running fmu(*model, Interface::CoSimulation);
    double t = 0.0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fmu.api().fmi2DoStep(fmu.c(), t, h, fmi2True));
        t += h;
    }
    state.SetItemsProcessed(state.iterations() * subSteps);  // sub-steps
}
BENCHMARK_CAPTURE(DoStep, J1_100_SubSteps, &corvane::j1::kCoSimulation, 0.1, 100);
BENCHMARK_CAPTURE(DoStep, SD1_100_SubSteps, &corvane::sd1::kCoSimulation, 0.1, 100);
BENCHMARK_CAPTURE(DoStep, J1_1_SubStep, &corvane::j1::kCoSimulation, 0.001, 1);
BENCHMARK_CAPTURE(DoStep, SD1_1_SubStep, &corvane::sd1::kCoSimulation, 0.001, 1);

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

// One output read, the model up to date.
void GetReal(benchmark::State& state, const Model* model) {
    Running fmu(*model, KindOf(*model));
    const fmi2ValueReference output = 1;
    double value = 0.0;
    for (auto _ : state) benchmark::DoNotOptimize(fmu.api().fmi2GetReal(fmu.c(), &output, 1, &value));
}
CORVANE_FOR_EACH_LIBRARY(GetReal);

// One input written, alternating between two values so that every call changes it.
void SetReal(benchmark::State& state, const Model* model) {
    Running fmu(*model, KindOf(*model));
    const auto input = static_cast<fmi2ValueReference>(model->constants.inputRef);
    const double inputs[2] = {0.25, 0.5};
    std::size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(fmu.api().fmi2SetReal(fmu.c(), &input, 1, &inputs[i++ & 1]));
}
CORVANE_FOR_EACH_LIBRARY(SetReal);

// Save into a reused block, then restore it; the counter is the block's heap bytes.
void SnapshotRoundTrip(benchmark::State& state, const Model* model) {
    Running fmu(*model, KindOf(*model));
    fmi2FMUstate snapshot = nullptr;
    const std::size_t before = CountingAllocator::LiveBytes();
    fmu.api().fmi2GetFMUstate(fmu.c(), &snapshot);
    state.counters["state_bytes"] = static_cast<double>(CountingAllocator::LiveBytes() - before);
    for (auto _ : state) {
        fmu.api().fmi2GetFMUstate(fmu.c(), &snapshot);
        benchmark::DoNotOptimize(fmu.api().fmi2SetFMUstate(fmu.c(), snapshot));
    }
    fmu.api().fmi2FreeFMUstate(fmu.c(), &snapshot);
}
CORVANE_FOR_EACH_LIBRARY(SnapshotRoundTrip);

// The size of a state, then its serialized bytes.
void Serialize(benchmark::State& state, const Model* model) {
    Running fmu(*model, KindOf(*model));
    fmi2FMUstate snapshot = nullptr;
    fmu.api().fmi2GetFMUstate(fmu.c(), &snapshot);
    std::vector<fmi2Byte> bytes(1 << 16);
    for (auto _ : state) {
        size_t size = 0;
        fmu.api().fmi2SerializedFMUstateSize(fmu.c(), snapshot, &size);
        benchmark::DoNotOptimize(fmu.api().fmi2SerializeFMUstate(fmu.c(), snapshot, bytes.data(), size));
    }
    fmu.api().fmi2FreeFMUstate(fmu.c(), &snapshot);
}
CORVANE_FOR_EACH_LIBRARY(Serialize);

// A new instance, freed at once; the counter is the heap bytes it holds right after fmi2Instantiate.
void InstantiateAndFree(benchmark::State& state, const Model* model) {
    const Loaded library(*model, KindOf(*model));
    const std::size_t before = CountingAllocator::LiveBytes();
    fmi2Component c = library.Instantiate();
    state.counters["instance_bytes"] = static_cast<double>(CountingAllocator::LiveBytes() - before);
    library.api().fmi2FreeInstance(c);
    for (auto _ : state) {
        c = library.Instantiate();
        benchmark::DoNotOptimize(c);
        library.api().fmi2FreeInstance(c);
    }
}
CORVANE_FOR_EACH_LIBRARY(InstantiateAndFree);

}  // namespace

BENCHMARK_MAIN();
