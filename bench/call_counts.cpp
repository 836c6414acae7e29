// The workload behind the instruction counts of bench/measure.sh: one kind of
// call repeated on one library, nothing else, so that callgrind's totals of
// two runs with different repetition counts differ by exactly the calls and
// their driver loop. The "loop" workload is that driver loop alone, calling
// an empty function, which the script subtracts. Each workload runs through
// either face: the FMI 2.0 libraries, or with --fmi3 the FMI 3.0 libraries,
// with the same loops, so each FMI 3.0 call stands beside its FMI 2.0 twin.
//
//   corvane_call_counts [--fmi3] <library file> <workload> <repetitions>
//   corvane_call_counts <library file> memory
//   corvane_call_counts_heap --fmi3 <library file> memory
//
// "memory" prints the heap bytes one instance holds right after instantiation
// and the bytes of one FMU state of an initialized instance (no message
// pending): for FMI 2.0 as the counting allocator sees them, for FMI 3.0,
// whose libraries take their memory from the C heap, as the program's own
// malloc, calloc and free see them (the libraries' calls resolve to these).
// Only corvane_call_counts_heap, this program built with CORVANE_COUNT_C_HEAP,
// has them: they would add to the instructions of every allocation the other
// workloads count.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/fmi3_library.h"
#include "host/library.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace {

// The C heap's blocks taken while armed, with their requested sizes, until
// they are freed. Disarmed (every workload but "memory") nothing is kept and
// each call passes straight on. The libraries call no realloc.
struct CountedHeap {
    struct Block {
        void* address;
        std::size_t bytes;
    };
    bool armed = false;
    std::size_t liveBytes = 0;
    std::size_t blocks = 0;
    Block block[1024]{};

    void* Take(void* address, std::size_t bytes) {
        if (address == nullptr || !armed) return address;
        if (blocks == std::size(block)) std::abort();  // far more than an instance and a state hold
        block[blocks++] = {address, bytes};
        liveBytes += bytes;
        return address;
    }
    void Forget(void* address) {
        for (std::size_t i = 0; i < blocks; ++i) {
            if (block[i].address == address) {
                liveBytes -= block[i].bytes;
                block[i] = block[--blocks];
                return;
            }
        }
    }
};
constinit CountedHeap heap;

#ifdef CORVANE_COUNT_C_HEAP
constexpr bool kCountsCHeap = true;
#else
constexpr bool kCountsCHeap = false;
#endif

}  // namespace

#ifdef CORVANE_COUNT_C_HEAP
extern "C" void* __libc_malloc(std::size_t size);
extern "C" void* __libc_calloc(std::size_t count, std::size_t size);
extern "C" void __libc_free(void* block);

extern "C" void* malloc(std::size_t size) { return heap.Take(__libc_malloc(size), size); }

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return heap.Take(__libc_calloc(count, size), count * size);  // calloc refuses an overflowing product
}

extern "C" void free(void* address) {
    heap.Forget(address);
    __libc_free(address);
}
#endif

namespace {

using corvane::Model;
using corvane::host::CountingAllocator;
using corvane::host::Fmi2Api;
using corvane::host::Fmi3Api;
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

bool IsModelExchange(const Model& model) { return model.kind == corvane::FmiKind::ModelExchange; }

// The driver loop's own call: as many arguments as a typical FMI call, no work.
[[gnu::noinline]] int Nothing(void* c, const unsigned* vr, size_t n, double* value) {
    asm volatile("" : : "r"(c), "r"(vr), "r"(n), "r"(value) : "memory");
    return 0;
}

// Each face spells the calls of the workloads in its own functions.
struct Fmi2Face {
    using Instance = fmi2Component;
    using State = fmi2FMUstate;
    const Model& model;
    const Fmi2Api api;  // a copy: each call then loads one pointer, as with the table at hand
    fmi2CallbackFunctions callbacks{Quiet, CountingAllocator::Allocate, CountingAllocator::Free, nullptr, nullptr};
    mutable fmi2Boolean enterEventMode = fmi2False;
    mutable fmi2Boolean terminate = fmi2False;

    fmi2Type type() const { return IsModelExchange(model) ? fmi2ModelExchange : fmi2CoSimulation; }
    Instance Instantiate() const {
        return api.fmi2Instantiate("counted", type(), model.guid, "", &callbacks, fmi2False, fmi2False);
    }
    void Initialize(Instance c, const char* resultFile) const {
        if (resultFile != nullptr) {
            const auto slot = static_cast<fmi2ValueReference>(model.constants.stringRef());
            api.fmi2SetString(c, &slot, 1, &resultFile);
        }
        api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
        api.fmi2EnterInitializationMode(c);
        api.fmi2ExitInitializationMode(c);
        if (IsModelExchange(model)) {
            fmi2EventInfo info{};
            api.fmi2NewDiscreteStates(c, &info);
            api.fmi2EnterContinuousTimeMode(c);
        }
    }
    void Free(Instance c) const { api.fmi2FreeInstance(c); }
    void DoStep(Instance c, double t, double h) const { api.fmi2DoStep(c, t, h, fmi2True); }
    void GetContinuousStates(Instance c, double* x, size_t nx) const { api.fmi2GetContinuousStates(c, x, nx); }
    void SetTime(Instance c, double t) const { api.fmi2SetTime(c, t); }
    void SetContinuousStates(Instance c, const double* x, size_t nx) const { api.fmi2SetContinuousStates(c, x, nx); }
    void GetDerivatives(Instance c, double* dx, size_t nx) const { api.fmi2GetDerivatives(c, dx, nx); }
    void GetEventIndicators(Instance c, double* z, size_t ni) const { api.fmi2GetEventIndicators(c, z, ni); }
    void CompletedIntegratorStep(Instance c) const {
        api.fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate);
    }
    void GetReal(Instance c, const unsigned* vr, double* value) const { api.fmi2GetReal(c, vr, 1, value); }
    void SetReal(Instance c, const unsigned* vr, const double* value) const { api.fmi2SetReal(c, vr, 1, value); }
    void GetState(Instance c, State* state) const { api.fmi2GetFMUstate(c, state); }
    void SetState(Instance c, State state) const { api.fmi2SetFMUstate(c, state); }
    void FreeState(Instance c, State* state) const { api.fmi2FreeFMUstate(c, state); }
    void SerializedSize(Instance c, State state, size_t* size) const { api.fmi2SerializedFMUstateSize(c, state, size); }
    void Serialize(Instance c, State state, char* bytes, size_t size) const {
        api.fmi2SerializeFMUstate(c, state, bytes, size);
    }
};

struct Fmi3Face {
    using Instance = fmi3Instance;
    using State = fmi3FMUState;
    const Model& model;
    const Fmi3Api api;
    mutable bool eventHandlingNeeded = false;
    mutable bool terminate = false;
    mutable bool earlyReturn = false;
    mutable double lastSuccessfulTime = 0.0;

    Instance Instantiate() const {
        if (IsModelExchange(model)) {
            return api.fmi3InstantiateModelExchange("counted", model.guid, nullptr, false, false, nullptr, nullptr);
        }
        return api.fmi3InstantiateCoSimulation("counted", model.guid, nullptr, false, false, false, false, nullptr, 0,
                                               nullptr, nullptr, nullptr);
    }
    void Initialize(Instance c, const char* resultFile) const {
        if (resultFile != nullptr) {
            const auto slot = static_cast<fmi3ValueReference>(model.constants.stringRef());
            api.fmi3SetString(c, &slot, 1, &resultFile, 1);
        }
        api.fmi3EnterInitializationMode(c, false, 0.0, 0.0, false, 0.0);
        api.fmi3ExitInitializationMode(c);
        if (IsModelExchange(model)) {
            bool flags[5] = {};
            double next = 0.0;
            api.fmi3UpdateDiscreteStates(c, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4], &next);
            api.fmi3EnterContinuousTimeMode(c);
        }
    }
    void Free(Instance c) const { api.fmi3FreeInstance(c); }
    void DoStep(Instance c, double t, double h) const {
        api.fmi3DoStep(c, t, h, true, &eventHandlingNeeded, &terminate, &earlyReturn, &lastSuccessfulTime);
    }
    void GetContinuousStates(Instance c, double* x, size_t nx) const { api.fmi3GetContinuousStates(c, x, nx); }
    void SetTime(Instance c, double t) const { api.fmi3SetTime(c, t); }
    void SetContinuousStates(Instance c, const double* x, size_t nx) const { api.fmi3SetContinuousStates(c, x, nx); }
    void GetDerivatives(Instance c, double* dx, size_t nx) const {
        api.fmi3GetContinuousStateDerivatives(c, dx, nx);
    }
    void GetEventIndicators(Instance c, double* z, size_t ni) const { api.fmi3GetEventIndicators(c, z, ni); }
    void CompletedIntegratorStep(Instance c) const {
        api.fmi3CompletedIntegratorStep(c, true, &eventHandlingNeeded, &terminate);
    }
    void GetReal(Instance c, const unsigned* vr, double* value) const { api.fmi3GetFloat64(c, vr, 1, value, 1); }
    void SetReal(Instance c, const unsigned* vr, const double* value) const {
        api.fmi3SetFloat64(c, vr, 1, value, 1);
    }
    void GetState(Instance c, State* state) const { api.fmi3GetFMUState(c, state); }
    void SetState(Instance c, State state) const { api.fmi3SetFMUState(c, state); }
    void FreeState(Instance c, State* state) const { api.fmi3FreeFMUState(c, state); }
    void SerializedSize(Instance c, State state, size_t* size) const {
        api.fmi3SerializedFMUStateSize(c, state, size);
    }
    void Serialize(Instance c, State state, char* bytes, size_t size) const {
        api.fmi3SerializeFMUState(c, state, reinterpret_cast<fmi3Byte*>(bytes), size);
    }
};

// The bytes a library holds: FMI 2.0 through the counting allocator, FMI 3.0
// on the C heap.
std::size_t LiveBytes(const Fmi2Face&) { return CountingAllocator::LiveBytes(); }
std::size_t LiveBytes(const Fmi3Face&) { return heap.liveBytes; }

template <typename Face>
int Memory(const Face& face) {
    CountingAllocator::Reset();
    // Armed across library calls only: the host allocates nothing between them
    // (no result file, no logger).
    heap.armed = true;
    typename Face::Instance c = face.Instantiate();
    const std::size_t instanceBytes = LiveBytes(face);
    face.Free(c);
    c = face.Instantiate();
    face.Initialize(c, nullptr);
    const std::size_t before = LiveBytes(face);
    typename Face::State state = nullptr;
    face.GetState(c, &state);
    const std::size_t stateBytes = LiveBytes(face) - before;
    face.FreeState(c, &state);
    face.Free(c);
    heap.armed = false;
    std::printf("%zu %zu\n", instanceBytes, stateBytes);
    return 0;
}

template <typename Face>
int Run(const Face& face, const std::string& workload, long repetitions) {
    const corvane::ModelConstants& k = face.model.constants;
    if (workload == "instantiate") {
        for (long i = 0; i < repetitions; ++i) face.Free(face.Instantiate());
        return 0;
    }
    // Initialized and running; "dostep1file" is "dostep1" with every step's
    // sample record going to a result file.
    typename Face::Instance c = face.Instantiate();
    face.Initialize(c, workload == "dostep1file" ? "/dev/null" : nullptr);
    const auto nx = static_cast<std::size_t>(k.numStates);
    const auto ni = static_cast<std::size_t>(k.numEventIndicators);
    std::vector<double> x(nx), dx(nx), z(ni);
    const unsigned output = 1;
    const auto input = static_cast<unsigned>(k.inputRef);
    const double inputs[2] = {0.25, 0.5};
    double value = 0.0;
    if (workload == "loop") {
        for (long i = 0; i < repetitions; ++i) Nothing(c, &output, 1, &value);
    } else if (workload == "dostep100" || workload == "dostep1" || workload == "dostep1file") {
        const double h = workload == "dostep100" ? 0.1 : 0.001;
        double t = 0.0;
        for (long i = 0; i < repetitions; ++i, t += h) face.DoStep(c, t, h);
    } else if (workload == "mecycle") {
        // Small steps keep J1 before its step event for any repetition count.
        face.GetContinuousStates(c, x.data(), nx);
        double t = 0.0;
        for (long i = 0; i < repetitions; ++i) {
            t += 1e-7;
            face.SetTime(c, t);
            face.SetContinuousStates(c, x.data(), nx);
            face.GetDerivatives(c, dx.data(), nx);
            face.GetEventIndicators(c, z.data(), ni);
            face.CompletedIntegratorStep(c);
        }
    } else if (workload == "getreal") {
        for (long i = 0; i < repetitions; ++i) face.GetReal(c, &output, &value);
    } else if (workload == "setreal") {
        for (long i = 0; i < repetitions; ++i) face.SetReal(c, &input, &inputs[i & 1]);
    } else if (workload == "state") {
        typename Face::State state = nullptr;
        face.GetState(c, &state);
        for (long i = 0; i < repetitions; ++i) {
            face.GetState(c, &state);
            face.SetState(c, state);
        }
        face.FreeState(c, &state);
    } else if (workload == "serialize") {
        typename Face::State state = nullptr;
        face.GetState(c, &state);
        std::vector<char> bytes(1 << 16);
        for (long i = 0; i < repetitions; ++i) {
            size_t size = 0;
            face.SerializedSize(c, state, &size);
            face.Serialize(c, state, bytes.data(), size);
        }
        face.FreeState(c, &state);
    } else {
        std::fprintf(stderr, "unknown workload %s\n", workload.c_str());
        return 2;
    }
    face.Free(c);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool fmi3 = argc > 1 && std::strcmp(argv[1], "--fmi3") == 0;
    if (fmi3) {
        --argc;
        ++argv;
    }
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s [--fmi3] <library file> <workload> [repetitions]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const Model* model = ModelOf(path);
    if (model == nullptr) {
        std::fprintf(stderr, "%s is not one of the four libraries\n", argv[1]);
        return 2;
    }
    const std::string workload = argv[2];
    const long repetitions = argc > 3 ? std::atol(argv[3]) : 1000;
    if (fmi3) {
        const corvane::host::Fmi3Library library(path);
        const Fmi3Face face{*model, library.api()};
        if (workload == "memory") {
            if (kCountsCHeap) return Memory(face);
            std::fprintf(stderr, "the C heap is counted by corvane_call_counts_heap\n");
            return 2;
        }
        return Run(face, workload, repetitions);
    }
    const Interface kind = IsModelExchange(*model) ? Interface::ModelExchange : Interface::CoSimulation;
    const corvane::host::FmuLibrary library(path, kind);
    const Fmi2Face face{*model, library.api()};
    if (workload == "memory") return Memory(face);
    return Run(face, workload, repetitions);
}
