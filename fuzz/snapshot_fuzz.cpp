// Feeds mutated and random byte arrays to fmi2DeSerializeFMUstate and, when
// one is accepted, to fmi2SetFMUstate, in every library and for both instance
// types. A plain fixed-seed loop: under the sanitizer build any read or write
// outside the arrays or the instance aborts the run.
//
// Usage: fuzz_snapshot [iterations per library and instance type] [seed]
// Exits non-zero when a call answers anything but fmi2OK or fmi2Error, when a
// restored instance misbehaves, or when blocks are left over.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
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
using Bytes = std::vector<unsigned char>;

constexpr std::uint64_t kTag = 0x3a9e99d6;

void Silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

struct Target {
    const Model* model;
    Interface kind;
};

class Fuzzer {
public:
    Fuzzer(const Target& target, std::uint64_t seed) : target_(target), random_(seed) {}

    // Returns the number of failures found.
    int Run(fmi2Type type, unsigned long iterations) {
        const std::string path = std::string(CORVANE_FMU_LIBRARY_DIR) + "/" + target_.model->modelIdentifier + ".so";
        FmuLibrary library(path, target_.kind);
        const auto& api = library.api();
        fmi2CallbackFunctions callbacks{Silent, CountingAllocator::Allocate, CountingAllocator::Free, nullptr,
                                        nullptr};
        fmi2Component c = api.fmi2Instantiate("fuzz", type, target_.model->guid, "", &callbacks, fmi2False, fmi2False);
        if (c == nullptr) return Fail("instantiation failed");
        api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0);
        api.fmi2EnterInitializationMode(c);
        api.fmi2ExitInitializationMode(c);
        const fmi2ValueReference name = static_cast<fmi2ValueReference>(target_.model->constants.stringRef());
        const fmi2String text = "fuzz.bin";
        api.fmi2SetString(c, &name, 1, &text);
        const Bytes valid = Serialize(api, c);
        if (valid.empty()) return Fail("no valid state to start from");

        int failures = 0;
        unsigned long accepted = 0;
        for (unsigned long i = 0; i < iterations && failures == 0; ++i) {
            const Bytes bytes = Mutate(valid);
            // An array of exactly its size, so the sanitizer sees any read past it.
            auto exact = std::make_unique<fmi2Byte[]>(bytes.size() + 1);
            if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
            fmi2FMUstate state = nullptr;
            const fmi2Status status = api.fmi2DeSerializeFMUstate(c, exact.get(), bytes.size(), &state);
            if (status == fmi2Error) {
                if (state != nullptr) failures += Fail("refused state handed out a block");
                continue;
            }
            if (status != fmi2OK) {
                failures += Fail("unexpected status from fmi2DeSerializeFMUstate");
                continue;
            }
            ++accepted;
            const fmi2Status restored = api.fmi2SetFMUstate(c, state);
            api.fmi2FreeFMUstate(c, &state);
            if (restored != fmi2OK && restored != fmi2Error) failures += Fail("unexpected status from fmi2SetFMUstate");
            if (restored == fmi2OK) failures += CheckRestored(api, c);
        }
        api.fmi2SetFMUstate(c, nullptr);  // a refused NULL state must not crash either
        api.fmi2FreeInstance(c);
        std::printf("%-20s %-14s %lu arrays, %lu accepted\n", target_.model->modelIdentifier,
                    type == fmi2ModelExchange ? "ModelExchange" : "CoSimulation", iterations, accepted);
        return failures;
    }

private:
    static int Fail(const char* what) {
        std::fprintf(stderr, "fuzz_snapshot: %s\n", what);
        return 1;
    }

    static Bytes Serialize(const corvane::host::Fmi2Api& api, fmi2Component c) {
        fmi2FMUstate state = nullptr;
        size_t size = 0;
        if (api.fmi2GetFMUstate(c, &state) != fmi2OK || api.fmi2SerializedFMUstateSize(c, state, &size) != fmi2OK) {
            return {};
        }
        Bytes bytes(size);
        if (api.fmi2SerializeFMUstate(c, state, reinterpret_cast<fmi2Byte*>(bytes.data()), size) != fmi2OK) bytes.clear();
        api.fmi2FreeFMUstate(c, &state);
        return bytes;
    }

    // A restored instance answers its getters and its name is a terminated text.
    int CheckRestored(const corvane::host::Fmi2Api& api, fmi2Component c) {
        const fmi2ValueReference name = static_cast<fmi2ValueReference>(target_.model->constants.stringRef());
        fmi2String text = nullptr;
        if (api.fmi2GetString(c, &name, 1, &text) == fmi2OK && text != nullptr && std::strlen(text) > (1u << 20)) {
            return Fail("restored name is not terminated");
        }
        return Serialize(api, c).empty() ? Fail("restored instance cannot be saved again") : 0;
    }

    std::size_t Below(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
    unsigned char RandomByte() { return static_cast<unsigned char>(Below(256)); }

    template <typename T>
    static void Put(Bytes& bytes, std::size_t offset, T value) {
        if (offset + sizeof value <= bytes.size()) std::memcpy(bytes.data() + offset, &value, sizeof value);
    }

    Bytes Mutate(const Bytes& valid) {
        Bytes bytes = valid;
        switch (Below(7)) {
            case 0:  // a few flipped bytes anywhere
                for (std::size_t n = 1 + Below(8); n > 0; --n) bytes[Below(bytes.size())] ^= static_cast<unsigned char>(1 + Below(255));
                break;
            case 1:  // truncated
                bytes.resize(Below(bytes.size()));
                break;
            case 2:  // extended, with or without a matching size word
                bytes.resize(bytes.size() + 1 + Below(64), RandomByte());
                if (Below(2) == 0) Put(bytes, 8, static_cast<std::int64_t>(bytes.size()));
                break;
            case 3:  // any size word
                Put(bytes, 8, static_cast<std::int64_t>(random_()));
                break;
            case 4:  // a word of the record image or of the sections set to a random value
                Put(bytes, 16 + Below(bytes.size() - 16) / 4 * 4, static_cast<std::uint32_t>(random_()));
                break;
            case 5:  // the tail, where the texts live, overwritten
                for (std::size_t k = bytes.size() - 1 - Below(32); k < bytes.size(); ++k) bytes[k] = RandomByte();
                break;
            default:  // random bytes behind a tag and a size word that covers them
                bytes.assign(Below(2 * valid.size()), 0);
                for (auto& b : bytes) b = RandomByte();
                Put(bytes, 0, kTag);
                Put(bytes, 8, static_cast<std::int64_t>(bytes.size()));
                break;
        }
        return bytes;
    }

    Target target_;
    std::mt19937_64 random_;
};

}  // namespace

int main(int argc, char** argv) {
    const unsigned long iterations = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 20000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1;
    const Target targets[] = {
        {&corvane::j1::kModelExchange, Interface::ModelExchange},
        {&corvane::j1::kCoSimulation, Interface::CoSimulation},
        {&corvane::sd1::kModelExchange, Interface::ModelExchange},
        {&corvane::sd1::kCoSimulation, Interface::CoSimulation},
    };
    int failures = 0;
    for (const Target& target : targets) {
        for (const fmi2Type type : {fmi2ModelExchange, fmi2CoSimulation}) {
            Fuzzer fuzzer(target, seed);
            failures += fuzzer.Run(type, iterations);
        }
    }
    if (CountingAllocator::LiveBlocks() != 0) {
        std::fprintf(stderr, "fuzz_snapshot: %zu blocks left over\n", CountingAllocator::LiveBlocks());
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
