// Writes the seed corpus of the snapshot target: real serialized states of
// every library and instance type, taken after initialization, after steps
// with the input and the result file name set, after fmi2Terminate and after
// a model failure. Each file is the target's selector byte, then the state.
//
// Usage: fuzz_snapshot_seeds FOLDER
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_libraries.h"
#include "host/callbacks.h"

namespace {

using corvane::host::CountingAllocator;

void Silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// Returns the instance's current state as bytes, or an empty vector when saving, sizing or
// serializing fails. The caller takes empty as "nothing to write", so all three failures end the
// same way.
std::vector<char> Serialized(const corvane::host::Fmi2Api& api, fmi2Component c) {
    fmi2FMUstate state = nullptr;
    std::size_t size = 0;
    std::vector<char> bytes;
    if (api.fmi2GetFMUstate(c, &state) == fmi2OK && api.fmi2SerializedFMUstateSize(c, state, &size) == fmi2OK) {
        bytes.resize(size);
        // The buffer already has its full size here, so without the clear a failed call would
        // leave bytes that look like a valid state.
        if (api.fmi2SerializeFMUstate(c, state, bytes.data(), size) != fmi2OK) bytes.clear();
    }
    // Reached on the failure paths too, so a state that was saved but not serialized does not stay
    // behind as a live block in main's final count.
    api.fmi2FreeFMUstate(c, &state);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_snapshot_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const auto libraries = corvane::fuzz::LoadAll();
    int written = 0;
    for (std::size_t index = 0; index < libraries.size(); ++index) {
        const auto& library = libraries[index];
        const auto& api = library.api();
        const corvane::ModelConstants& constants = library.model->constants;
        for (const int type : {fmi2ModelExchange, fmi2CoSimulation}) {
            // Writes one seed named model, type and point, such as the identifier followed by
            // "_cs_stepped". An existing file of that name is replaced, and a state that could not
            // be serialized leaves no file and is not counted.
            const auto save = [&](fmi2Component c, const char* point) {
                std::vector<char> bytes = Serialized(api, c);
                if (bytes.empty()) return;
                // Bit 2 carries the instance type and the low bits the library index, which must
                // match how the fuzz target reads its first byte. With four libraries, index 1 as
                // Co-Simulation gives 1 | 4 = 5, read back as 5 % 4 = 1 with bit 2 set.
                const char selector = static_cast<char>(index | (type == fmi2CoSimulation ? 4u : 0u));
                std::ofstream file(folder / (std::string(library.model->modelIdentifier) +
                                             (type == fmi2CoSimulation ? "_cs_" : "_me_") + point),
                                   std::ios::binary);
                file.put(selector);
                file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
                ++written;
            };
            // Each pass uses a fresh instance: the normal one yields the started, stepped and
            // terminated states, the failing one only the failed state.
            for (const bool failing : {false, true}) {
                fmi2CallbackFunctions callbacks{Silent, CountingAllocator::Allocate, CountingAllocator::Free, nullptr,
                                                nullptr};
                fmi2Component c = corvane::fuzz::Instantiate(api, "seed", static_cast<fmi2Type>(type), library.model->guid,
                                                             &callbacks);
                const auto input = static_cast<fmi2ValueReference>(constants.inputRef);
                const auto name = static_cast<fmi2ValueReference>(constants.stringRef());
                // A non-finite input fails every model's evaluation.
                const double value = failing ? NAN : 1.0;
                api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
                api.fmi2EnterInitializationMode(c);
                api.fmi2ExitInitializationMode(c);
                // Named after the set-up, so the states carry a name but no file is opened.
                const fmi2String text = "seed.bin";
                api.fmi2SetString(c, &name, 1, &text);
                if (!failing) save(c, "started");
                // Set after initialization and after the "started" save, so a NaN first acts on
                // the steps and the started state does not carry the new input.
                api.fmi2SetReal(c, &input, 1, &value);
                for (int step = 0; step < 10; ++step) {
                    if (library.cs().fmi2DoStep != nullptr) {
                        // Start points run from 0 to 0.009, so ten accepted steps end at 0.010.
                        library.cs().fmi2DoStep(c, 0.001 * step, 0.001, fmi2True);
                    } else {
                        fmi2Boolean enter = 0, terminate = 0;
                        // Without fmi2DoStep the time is set by hand to the end of each interval,
                        // 0.001 for the first and 0.010 for the last.
                        api.fmi2SetTime(c, 0.001 * (step + 1));
                        api.fmi2CompletedIntegratorStep(c, fmi2True, &enter, &terminate);
                        double derivatives[8];
                        // Asking for derivatives makes the model evaluate at the new time and
                        // input, which is where a NaN input can take effect. numStates must fit
                        // the eight slots of the buffer.
                        api.fmi2GetDerivatives(c, derivatives, static_cast<std::size_t>(constants.numStates));
                    }
                }
                save(c, failing ? "failed" : "stepped");
                if (!failing) {
                    api.fmi2Terminate(c);
                    save(c, "terminated");
                }
                api.fmi2FreeInstance(c);
            }
        }
    }
    std::printf("%d states written to %s\n", written, folder.c_str());
    // The allocator is not reset during the run, so this count covers every instance created
    // above; a block still live turns the exit code to 1, while 2 is kept for wrong usage.
    return CountingAllocator::LiveBlocks() == 0 ? 0 : 1;
}
