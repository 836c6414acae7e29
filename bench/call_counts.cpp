// The workload behind the instruction counts of bench/measure.sh: one kind of
// call repeated on one library, nothing else, so that callgrind's totals of
// two runs with different repetition counts differ by exactly the calls and
// their driver loop. The "loop" workload is that driver loop alone, calling
// an empty function, which the script subtracts.
//
//   corvane_call_counts <library file> <workload> <repetitions>
//   corvane_call_counts <library file> memory
//
// "memory" prints the heap bytes one instance holds right after
// fmi2Instantiate and the bytes of one FMU state of an initialized instance,
// both as the counting allocator sees them (no message pending).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/library.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace {

using corvane::Model;
using corvane::host::CountingAllocator;
using corvane::host::Fmi2Api;
using corvane::host::Interface;

void Quiet(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

const Model* ModelOf(const std::filesystem::path& library) {
    const std::string stem = library.stem().string();
    for (const Model* model : {&corvane::j1::kModelExchange, &corvane::j1::kCoSimulation,
                               &corvane::sd1::kModelExchange, &corvane::sd1::kCoSimulation}) {
        if (stem == model->modelIdentifier) return model;
    }
    return nullptr;
}

// The driver loop's own call: as many arguments as a typical FMI call, no work.
[[gnu::noinline]] fmi2Status Nothing(fmi2Component c, const fmi2ValueReference* vr, size_t n, double* value) {
    asm volatile("" : : "r"(c), "r"(vr), "r"(n), "r"(value) : "memory");
    return fmi2OK;
}

struct Session {
    const Model& model;
    const Fmi2Api& api;
    fmi2CallbackFunctions callbacks{Quiet, CountingAllocator::Allocate, CountingAllocator::Free, nullptr, nullptr};
    fmi2Type type() const { return model.kind == corvane::FmiKind::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation; }

    fmi2Component Instantiate() const {
        return api.fmi2Instantiate("counted", type(), model.guid, "", &callbacks, fmi2False, fmi2False);
    }
    // Initialized and running; with a result file when one is named.
    fmi2Component Started(const char* resultFile = nullptr) const {
        fmi2Component c = Instantiate();
        if (resultFile != nullptr) {
            const auto slot = static_cast<fmi2ValueReference>(model.constants.stringRef());
            api.fmi2SetString(c, &slot, 1, &resultFile);
        }
        api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
        api.fmi2EnterInitializationMode(c);
        api.fmi2ExitInitializationMode(c);
        if (type() == fmi2ModelExchange) {
            fmi2EventInfo info{};
            api.fmi2NewDiscreteStates(c, &info);
            api.fmi2EnterContinuousTimeMode(c);
        }
        return c;
    }
};

int Memory(const Session& s) {
    CountingAllocator::Reset();
    fmi2Component c = s.Instantiate();
    const std::size_t instanceBytes = CountingAllocator::LiveBytes();
    s.api.fmi2FreeInstance(c);
    c = s.Started();
    const std::size_t before = CountingAllocator::LiveBytes();
    fmi2FMUstate state = nullptr;
    s.api.fmi2GetFMUstate(c, &state);
    const std::size_t stateBytes = CountingAllocator::LiveBytes() - before;
    s.api.fmi2FreeFMUstate(c, &state);
    s.api.fmi2FreeInstance(c);
    std::printf("%zu %zu\n", instanceBytes, stateBytes);
    return 0;
}

int Run(const Session& s, const std::string& workload, long repetitions) {
    const Fmi2Api& api = s.api;
    const corvane::ModelConstants& k = s.model.constants;
    if (workload == "instantiate") {
        for (long i = 0; i < repetitions; ++i) api.fmi2FreeInstance(s.Instantiate());
        return 0;
    }
    // "dostep1file" is "dostep1" with every step's sample record going to a result file.
    fmi2Component c = s.Started(workload == "dostep1file" ? "/dev/null" : nullptr);
    const auto nx = static_cast<std::size_t>(k.numStates);
    const auto ni = static_cast<std::size_t>(k.numEventIndicators);
    std::vector<double> x(nx), dx(nx), z(ni);
    const fmi2ValueReference output = 1;
    const auto input = static_cast<fmi2ValueReference>(k.inputRef);
    const double inputs[2] = {0.25, 0.5};
    double value = 0.0;
    if (workload == "loop") {
        for (long i = 0; i < repetitions; ++i) Nothing(c, &output, 1, &value);
    } else if (workload == "dostep100" || workload == "dostep1" || workload == "dostep1file") {
        const double h = workload == "dostep100" ? 0.1 : 0.001;
        double t = 0.0;
        for (long i = 0; i < repetitions; ++i, t += h) api.fmi2DoStep(c, t, h, fmi2True);
    } else if (workload == "mecycle") {
        // Small steps keep J1 before its step event for any repetition count.
        api.fmi2GetContinuousStates(c, x.data(), nx);
        fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
        double t = 0.0;
        for (long i = 0; i < repetitions; ++i) {
            t += 1e-7;
            api.fmi2SetTime(c, t);
            api.fmi2SetContinuousStates(c, x.data(), nx);
            api.fmi2GetDerivatives(c, dx.data(), nx);
            api.fmi2GetEventIndicators(c, z.data(), ni);
            api.fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate);
        }
    } else if (workload == "getreal") {
        for (long i = 0; i < repetitions; ++i) api.fmi2GetReal(c, &output, 1, &value);
    } else if (workload == "setreal") {
        for (long i = 0; i < repetitions; ++i) api.fmi2SetReal(c, &input, 1, &inputs[i & 1]);
    } else if (workload == "state") {
        fmi2FMUstate state = nullptr;
        api.fmi2GetFMUstate(c, &state);
        for (long i = 0; i < repetitions; ++i) {
            api.fmi2GetFMUstate(c, &state);
            api.fmi2SetFMUstate(c, state);
        }
        api.fmi2FreeFMUstate(c, &state);
    } else if (workload == "serialize") {
        fmi2FMUstate state = nullptr;
        api.fmi2GetFMUstate(c, &state);
        std::vector<fmi2Byte> bytes(1 << 16);
        for (long i = 0; i < repetitions; ++i) {
            size_t size = 0;
            api.fmi2SerializedFMUstateSize(c, state, &size);
            api.fmi2SerializeFMUstate(c, state, bytes.data(), size);
        }
        api.fmi2FreeFMUstate(c, &state);
    } else {
        std::fprintf(stderr, "unknown workload %s\n", workload.c_str());
        return 2;
    }
    api.fmi2FreeInstance(c);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <library file> <workload> [repetitions]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const Model* model = ModelOf(path);
    if (model == nullptr) {
        std::fprintf(stderr, "%s is not one of the four libraries\n", argv[1]);
        return 2;
    }
    const Interface kind =
        model->kind == corvane::FmiKind::ModelExchange ? Interface::ModelExchange : Interface::CoSimulation;
    const corvane::host::FmuLibrary library(path, kind);
    const Session session{*model, library.api()};
    const std::string workload = argv[2];
    if (workload == "memory") return Memory(session);
    const long repetitions = argc > 3 ? std::atol(argv[3]) : 1000;
    return Run(session, workload, repetitions);
}
