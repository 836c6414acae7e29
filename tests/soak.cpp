// Soak: per library, CYCLES cycles of instantiate, run, reset, run, free,
// then one long run with the result file on. Memory must stay flat: the
// counting allocator holds nothing after each cycle, and the resident size
// after the cycles (and after the long run) is within a small margin of the
// size after a warm-up. The long run's file must hold every sample.
//
// Usage: corvane_soak CYCLES LONG_STEPS [--no-resident-check]
// (the resident check is meaningless under AddressSanitizer, which keeps
// freed memory in quarantine). Prints one line per library; exits non-zero
// on any broken promise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/callbacks.h"
#include "host/library.h"
#include "host/temporary_directory.h"
#include "models/j1/j1.h"
#include "models/sd1/sd1.h"

namespace {

using corvane::Model;
using corvane::host::CountingAllocator;
using corvane::host::FmuLibrary;
using corvane::host::Interface;

constexpr int kStepsPerRun = 10;
constexpr double kStep = 0.001;
constexpr long kResidentMargin = 1 << 20;  // bytes the resident size may move by without counting as growth

// The second number in statm is the resident size in pages, hence the multiplication: 2560 pages
// of 4096 bytes are 10 MiB. If the file cannot be opened or does not yield two numbers, the answer
// is 0.
long ResidentBytes() {
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    return resident * sysconf(_SC_PAGESIZE);
}

void Silent(fmi2ComponentEnvironment, fmi2String, fmi2Status, fmi2String, fmi2String, ...) {}

// One library with the tally of its broken promises. The instances are given the address of
// `callbacks`, so the struct lives here, where it outlasts each of them, and not in a method.
struct Soak {
    const Model& model;
    FmuLibrary library;
    fmi2CallbackFunctions callbacks{Silent, CountingAllocator::Allocate, CountingAllocator::Free, nullptr, nullptr};
    int failures = 0;

    Soak(const Model& m, Interface kind)
        : model(m),
          library(std::filesystem::path(CORVANE_FMU_LIBRARY_DIR) / (std::string(m.modelIdentifier) + ".so"), kind) {}

    // Every failure is counted but only the first five are printed, so a fault repeated in each
    // step cannot flood the output. The sixth still makes the program exit non-zero.
    void Expect(bool ok, const char* what) {
        if (ok) return;
        if (failures++ < 5) std::fprintf(stderr, "%s: %s\n", model.modelIdentifier, what);
    }

    bool coSimulation() const { return library.kind() == Interface::CoSimulation; }

    // Runs once per run, not once per instance: fmi2Reset takes an instance back to its state
    // after instantiation, so set-up and initialization have to be repeated before it can step
    // again.
    void Start(fmi2Component c) {
        const auto& api = library.api();
        Expect(api.fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2False, 0.0) == fmi2OK, "set-up failed");
        Expect(api.fmi2EnterInitializationMode(c) == fmi2OK, "initialization failed");
        Expect(api.fmi2ExitInitializationMode(c) == fmi2OK, "initialization failed");
    }

    // Drives the input along 0.5 t, set before each step: k = 3 gives t = 0.003 and u = 0.0015.
    // For Model Exchange the host moves only the time and reports the step complete; it neither
    // reads nor writes the continuous states, so nothing is integrated here.
    void Steps(fmi2Component c, int from, int count) {
        const auto& api = library.api();
        const auto input = static_cast<fmi2ValueReference>(model.constants.inputRef);
        for (int k = from; k < from + count; ++k) {
            const double t = k * kStep;
            const double u = 0.5 * t;
            Expect(api.fmi2SetReal(c, &input, 1, &u) == fmi2OK, "input refused");
            if (coSimulation()) {
                Expect(api.fmi2DoStep(c, t, kStep, fmi2True) == fmi2OK, "step failed");
            } else {
                fmi2Boolean enterEventMode = fmi2False, terminate = fmi2False;
                Expect(api.fmi2SetTime(c, t + kStep) == fmi2OK, "time refused");
                Expect(api.fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminate) == fmi2OK,
                       "step failed");
                if (enterEventMode != fmi2False) {
                    fmi2EventInfo info{};
                    api.fmi2EnterEventMode(c);
                    api.fmi2NewDiscreteStates(c, &info);
                    api.fmi2EnterContinuousTimeMode(c);
                }
            }
        }
    }

    // The second run, after the reset, shows whether a reused instance still gives back all its
    // memory. The block count is shared by the whole process, so it can be expected to be zero
    // only after the free and with no other instance alive.
    void Cycle() {
        const auto& api = library.api();
        fmi2Component c = api.fmi2Instantiate("soak", coSimulation() ? fmi2CoSimulation : fmi2ModelExchange,
                                              model.guid, "", &callbacks, fmi2False, fmi2False);
        Expect(c != nullptr, "instantiation failed");
        if (c == nullptr) return;
        Start(c);
        Steps(c, 0, kStepsPerRun);
        Expect(api.fmi2Reset(c) == fmi2OK, "reset failed");
        Start(c);
        Steps(c, 0, kStepsPerRun);
        api.fmi2FreeInstance(c);
        Expect(CountingAllocator::LiveBlocks() == 0, "blocks left after a cycle");
    }

    // One run of `steps` steps with the result file on; answers the file's size.
    std::uintmax_t LongRun(const std::filesystem::path& file, int steps) {
        const auto& api = library.api();
        fmi2Component c = api.fmi2Instantiate("long", coSimulation() ? fmi2CoSimulation : fmi2ModelExchange,
                                              model.guid, "", &callbacks, fmi2False, fmi2False);
        const auto name = static_cast<fmi2ValueReference>(model.constants.stringRef());
        // Keeps the characters alive for the call below, since `value` only points into this
        // string.
        const std::string text = file.string();
        const fmi2String value = text.c_str();
        Expect(api.fmi2SetString(c, &name, 1, &value) == fmi2OK, "result file name refused");
        // Every completed step sampled, in both kinds.
        const auto minSampleStep = static_cast<fmi2ValueReference>(model.constants.minSampleStepRef());
        const double zero = 0.0;
        Expect(api.fmi2SetReal(c, &minSampleStep, 1, &zero) == fmi2OK, "minSampleStep refused");
        Start(c);
        Steps(c, 0, steps);
        Expect(api.fmi2Terminate(c) == fmi2OK, "terminate failed");
        // The instance is freed before the file is measured, so that output still held back by an
        // open file is not missed.
        api.fmi2FreeInstance(c);
        Expect(CountingAllocator::LiveBlocks() == 0, "blocks left after the long run");
        return std::filesystem::file_size(file);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: corvane_soak CYCLES LONG_STEPS [--no-resident-check]\n");
        return 2;
    }
    const long cycles = std::atol(argv[1]);
    const int longSteps = std::atoi(argv[2]);
    const bool residentCheck = !(argc > 3 && std::strcmp(argv[3], "--no-resident-check") == 0);
    const struct {
        const Model* model;
        Interface kind;
    } deliverables[] = {{&corvane::j1::kModelExchange, Interface::ModelExchange},
                        {&corvane::j1::kCoSimulation, Interface::CoSimulation},
                        {&corvane::sd1::kModelExchange, Interface::ModelExchange},
                        {&corvane::sd1::kCoSimulation, Interface::CoSimulation}};
    corvane::host::TemporaryDirectory folder("corvane-soak");
    int failures = 0;
    std::printf("%-20s %9s %14s %14s %14s %12s\n", "library", "cycles", "resident0 KiB", "after cycles", "after long",
                "file bytes");
    for (const auto& deliverable : deliverables) {
        Soak soak(*deliverable.model, deliverable.kind);
        CountingAllocator::Reset();
        // The warm-up cycles go through the same checks, so a failure here counts as well.
        for (int i = 0; i < 1000; ++i) soak.Cycle();  // warm-up: the C library's own buffers settle
        // Each library gets its own baseline, so growth left behind by an earlier one is not
        // charged to it.
        const long before = ResidentBytes();
        for (long i = 0; i < cycles; ++i) soak.Cycle();
        const long afterCycles = ResidentBytes();
        const std::filesystem::path file = folder.path() / (std::string(deliverable.model->modelIdentifier) + ".bin");
        const std::uintmax_t size = soak.LongRun(file, longSteps);
        const long afterLong = ResidentBytes();
        std::filesystem::remove(file);
        // Sizes are printed in KiB, while the checks below compare bytes.
        std::printf("%-20s %9ld %14ld %14ld %14ld %12ju\n", deliverable.model->modelIdentifier, cycles, before / 1024,
                    afterCycles / 1024, afterLong / 1024, size);

        // The header, the parameter record, the first sample and one sample per step.
        const auto& c = deliverable.model->constants;
        // Everything is counted in 8-byte values. With 10 parameters, 20 variables and 1000 steps
        // this is 8 * (2 + 10 + 1001 * 21) = 168264 bytes. The cast widens the product, so a long
        // run does not overflow 32 bits.
        const std::uintmax_t expected =
            8u * (2u + static_cast<unsigned>(c.numParameters) +
                  static_cast<std::uintmax_t>(longSteps + 1) * (1u + static_cast<unsigned>(c.numVariables)));
        // The sizes must be equal, so a surplus sample fails just as a lost one does.
        soak.Expect(size == expected, "the long run's file does not hold every sample");
        if (residentCheck) {
            soak.Expect(afterCycles - before <= kResidentMargin, "resident size grew over the cycles");
            // Measured from the same baseline as the cycles, so both phases share one margin: 700
            // KiB gained in the cycles and 400 KiB in the long run pass the first check but fail
            // this one. A shrinking size gives a negative difference and passes.
            soak.Expect(afterLong - before <= kResidentMargin, "resident size grew over the long run");
        }
        failures += soak.failures;
    }
    // The count is reduced to 0 or 1 because an exit status keeps only its low eight bits, and 256
    // failures would read as success.
    return failures == 0 ? 0 : 1;
}
