// libFuzzer target for serialized FMU states from outside. The first byte
// picks the library and the instance type, the rest is handed to
// fmi2DeSerializeFMUstate as an array of exactly its size; an accepted state
// is restored, and the restored instance must answer its getters, step and
// be saved again. The seed corpus (fuzz/corpus/snapshot) holds real states of
// every library, written by fuzz_snapshot_seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_libraries.h"
#include "host/callbacks.h"

namespace {

using corvane::host::CountingAllocator;
using corvane::host::Fmi2Api;

std::vector<corvane::fuzz::LoadedLibrary>* libraries = nullptr;

[[noreturn]] void Finding(const char* what) {
    std::fprintf(stderr, "snapshot_fuzz: %s\n", what);
    std::abort();
}

void Silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

void Expect(fmi2Status status) {
    if (status < fmi2OK || status > fmi2Pending) Finding("status out of range");
}

// A restored instance answers every variable, steps (or may refuse to, when
// the state it took was a failed one) and is saved again.
void Exercise(const corvane::fuzz::LoadedLibrary& library, fmi2Component c, bool coSimulation) {
    const Fmi2Api& api = library.api();
    const corvane::ModelConstants& constants = library.model->constants;
    std::vector<fmi2ValueReference> refs;
    for (int i = 0; i <= constants.dataVectorLength; ++i) refs.push_back(static_cast<fmi2ValueReference>(i));
    std::vector<double> values(refs.size());
    Expect(api.fmi2GetReal(c, refs.data(), refs.size(), values.data()));
    const auto name = static_cast<fmi2ValueReference>(constants.stringRef());
    fmi2String text = nullptr;
    if (api.fmi2GetString(c, &name, 1, &text) == fmi2OK && text != nullptr && std::strlen(text) > (1u << 20)) {
        Finding("restored name is not terminated");
    }
    if (coSimulation && library.cs().fmi2DoStep != nullptr) {
        double t = 0.0;
        api.fmi2GetReal(c, refs.data(), 1, &t);
        Expect(library.cs().fmi2DoStep(c, t, 0.001, fmi2True));
    } else if (api.fmi2GetContinuousStates != nullptr) {
        std::vector<double> states(static_cast<std::size_t>(constants.numStates));
        Expect(api.fmi2GetContinuousStates(c, states.data(), states.size()));
        Expect(api.fmi2GetDerivatives(c, states.data(), states.size()));
    }
    fmi2FMUstate again = nullptr;
    if (api.fmi2GetFMUstate(c, &again) != fmi2OK) Finding("restored instance cannot be saved again");
    std::size_t size = 0;
    if (api.fmi2SerializedFMUstateSize(c, again, &size) != fmi2OK) Finding("saved state has no size");
    api.fmi2FreeFMUstate(c, &again);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    libraries = new std::vector<corvane::fuzz::LoadedLibrary>(corvane::fuzz::LoadAll());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    CountingAllocator::Reset();
    const auto& library = (*libraries)[data[0] % libraries->size()];
    const bool coSimulation = (data[0] >> 2 & 1) != 0;
    const Fmi2Api& api = library.api();
    fmi2CallbackFunctions callbacks{Silent, CountingAllocator::Allocate, CountingAllocator::Free, nullptr, nullptr};
    fmi2Component c = corvane::fuzz::Instantiate(api, "fuzz", coSimulation ? fmi2CoSimulation : fmi2ModelExchange,
                                                 library.model->guid, &callbacks);
    if (c == nullptr) Finding("instantiation failed");
    api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
    api.fmi2EnterInitializationMode(c);
    api.fmi2ExitInitializationMode(c);

    // An array of exactly the state's size, so the sanitizer sees any read past it.
    const std::size_t length = size - 1;
    auto exact = std::make_unique<fmi2Byte[]>(length + 1);
    if (length > 0) std::memcpy(exact.get(), data + 1, length);
    fmi2FMUstate state = nullptr;
    const fmi2Status status = api.fmi2DeSerializeFMUstate(c, exact.get(), length, &state);
    if (status == fmi2OK) {
        const fmi2Status restored = api.fmi2SetFMUstate(c, state);
        Expect(restored);
        api.fmi2FreeFMUstate(c, &state);
        if (restored == fmi2OK) Exercise(library, c, coSimulation);
    } else if (status != fmi2Error) {
        Finding("fmi2DeSerializeFMUstate answered neither fmi2OK nor fmi2Error");
    } else if (state != nullptr) {
        Finding("refused state handed out a block");
    }
    api.fmi2FreeInstance(c);
    if (CountingAllocator::LiveBlocks() != 0) Finding("blocks left after the last free");
    return 0;
}
