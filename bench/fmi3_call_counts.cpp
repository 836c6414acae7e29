// The FMI 3.0 twin of call_counts.cpp: the same workloads through the FMI 3.0
// libraries, so bench/measure.sh can set each FMI 3.0 call beside its FMI 2.0
// twin. The FMI 3.0 libraries take their memory from the C heap, which the
// counting allocator does not see, so there is no "memory" workload here.
//
//   corvane_fmi3_call_counts <FMI 3.0 library file> <workload> <repetitions>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/fmi3_library.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace {

using corvane::Model;
using corvane::host::Fmi3Api;

// The file name without directory and last extension must equal a model's modelIdentifier exactly,
// so a "lib" prefix or a renamed copy finds nothing. Null tells main to stop before it loads the
// library.
const Model* ModelOf(const std::filesystem::path& library) {
    const std::string stem = library.stem().string();
    for (const Model* model : {&corvane::j1::kModelExchange, &corvane::j1::kCoSimulation,
                               &corvane::sd1::kModelExchange, &corvane::sd1::kCoSimulation}) {
        if (stem == model->modelIdentifier) return model;
    }
    return nullptr;
}

// The driver loop's own call, as in call_counts.cpp.
[[gnu::noinline]] fmi3Status Nothing(fmi3Instance c, const fmi3ValueReference* vr, size_t n, double* value) {
    // The empty asm takes every argument as an input and claims to touch memory, so the compiler
    // must still prepare the arguments and make the call. Without it the loop to be subtracted
    // could shrink to nothing.
    asm volatile("" : : "r"(c), "r"(vr), "r"(n), "r"(value) : "memory");
    return fmi3OK;
}

// Holds references only: the model and the function table must outlive the session.
struct Session {
    const Model& model;
    const Fmi3Api& api;
    bool modelExchange() const { return model.kind == corvane::FmiKind::ModelExchange; }

    fmi3Instance Instantiate() const {
        if (modelExchange()) {
            return api.fmi3InstantiateModelExchange("counted", model.guid, nullptr, false, false, nullptr, nullptr);
        }
        // Event mode, early return and intermediate updates are all declined, so a Co-Simulation
        // instance can go straight from initialization to stepping.
        return api.fmi3InstantiateCoSimulation("counted", model.guid, nullptr, false, false, false, false, nullptr, 0,
                                               nullptr, nullptr, nullptr);
    }
    // Brings a new instance to the point where the measured calls are allowed. The caller owns it
    // and must free it.
    fmi3Instance Started(const char* resultFile = nullptr) const {
        fmi3Instance c = Instantiate();
        if (resultFile != nullptr) {
            const auto slot = static_cast<fmi3ValueReference>(model.constants.stringRef());
            // The result file name has to be set before initialization mode is entered and left.
            api.fmi3SetString(c, &slot, 1, &resultFile, 1);
        }
        // Starts at time 0 with no tolerance and no stop time, so no end time is announced that
        // many repetitions could run past.
        api.fmi3EnterInitializationMode(c, false, 0.0, 0.0, false, 0.0);
        api.fmi3ExitInitializationMode(c);
        // A Model Exchange instance leaves initialization in event mode. The discrete states are
        // updated once and continuous-time mode entered, as setting time and states requires.
        if (modelExchange()) {
            bool flags[5] = {};
            double next = 0.0;
            api.fmi3UpdateDiscreteStates(c, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4], &next);
            api.fmi3EnterContinuousTimeMode(c);
        }
        return c;
    }
};

int Run(const Session& s, const std::string& workload, long repetitions) {
    const Fmi3Api& api = s.api;
    const corvane::ModelConstants& k = s.model.constants;
    // Handled before Started, so that only creation and release are repeated, without any
    // initialization.
    if (workload == "instantiate") {
        for (long i = 0; i < repetitions; ++i) api.fmi3FreeInstance(s.Instantiate());
        return 0;
    }
    fmi3Instance c = s.Started(workload == "dostep1file" ? "/dev/null" : nullptr);
    const auto nx = static_cast<std::size_t>(k.numStates);
    const auto ni = static_cast<std::size_t>(k.numEventIndicators);
    std::vector<double> x(nx), dx(nx), z(ni);
    const fmi3ValueReference output = 1;
    const auto input = static_cast<fmi3ValueReference>(k.inputRef);
    const double inputs[2] = {0.25, 0.5};
    double value = 0.0;
    bool eventHandlingNeeded = false, terminate = false, earlyReturn = false;
    double lastSuccessfulTime = 0.0;
    if (workload == "loop") {
        for (long i = 0; i < repetitions; ++i) Nothing(c, &output, 1, &value);
    } else if (workload == "dostep100" || workload == "dostep1" || workload == "dostep1file") {
        const double h = workload == "dostep100" ? 0.1 : 0.001;
        double t = 0.0;
        // t grows by the same h that was just stepped, so each call begins where the previous one
        // ended: 0, 0.1, 0.2 and so on for "dostep100".
        for (long i = 0; i < repetitions; ++i, t += h) {
            api.fmi3DoStep(c, t, h, true, &eventHandlingNeeded, &terminate, &earlyReturn, &lastSuccessfulTime);
        }
    } else if (workload == "mecycle") {
        // The states are read once and written back unchanged in every cycle; the derivatives are
        // fetched but not integrated.
        api.fmi3GetContinuousStates(c, x.data(), nx);
        bool enterEventMode = false;
        double t = 0.0;
        for (long i = 0; i < repetitions; ++i) {
            // A million repetitions advance time only to about 0.1. Time and states are set before
            // the derivatives and indicators that depend on them are read.
            t += 1e-7;
            api.fmi3SetTime(c, t);
            api.fmi3SetContinuousStates(c, x.data(), nx);
            api.fmi3GetContinuousStateDerivatives(c, dx.data(), nx);
            api.fmi3GetEventIndicators(c, z.data(), ni);
            api.fmi3CompletedIntegratorStep(c, true, &enterEventMode, &terminate);
        }
    } else if (workload == "getreal") {
        for (long i = 0; i < repetitions; ++i) api.fmi3GetFloat64(c, &output, 1, &value, 1);
    } else if (workload == "setreal") {
        // Even passes write 0.25 and odd ones 0.5, so each call changes the input.
        for (long i = 0; i < repetitions; ++i) api.fmi3SetFloat64(c, &input, 1, &inputs[i & 1], 1);
    } else if (workload == "state") {
        fmi3FMUState state = nullptr;
        // The null handle makes this first call allocate the state. The loop then passes the same
        // handle and measures saving into an existing state.
        api.fmi3GetFMUState(c, &state);
        for (long i = 0; i < repetitions; ++i) {
            api.fmi3GetFMUState(c, &state);
            api.fmi3SetFMUState(c, state);
        }
        api.fmi3FreeFMUState(c, &state);
    } else if (workload == "serialize") {
        fmi3FMUState state = nullptr;
        api.fmi3GetFMUState(c, &state);
        // Allocated once, outside the loop. The size passed on is the state's own, so a serialized
        // state must fit in these 65536 bytes.
        std::vector<fmi3Byte> bytes(1 << 16);
        for (long i = 0; i < repetitions; ++i) {
            size_t size = 0;
            api.fmi3SerializedFMUStateSize(c, state, &size);
            api.fmi3SerializeFMUState(c, state, bytes.data(), size);
        }
        api.fmi3FreeFMUState(c, &state);
    } else {
        std::fprintf(stderr, "unknown workload %s\n", workload.c_str());
        return 2;
    }
    api.fmi3FreeInstance(c);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <FMI 3.0 library file> <workload> [repetitions]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path path = argv[1];
    const Model* model = ModelOf(path);
    if (model == nullptr) {
        std::fprintf(stderr, "%s is not one of the four libraries\n", argv[1]);
        return 2;
    }
    const corvane::host::Fmi3Library library(path);
    const Session session{*model, library.api()};
    // Without a count 1000 is used; text that is not a number gives 0, which runs the setup and no
    // repeated calls.
    const long repetitions = argc > 3 ? std::atol(argv[3]) : 1000;
    return Run(session, argv[2], repetitions);
}
