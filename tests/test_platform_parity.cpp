// The same runs on every platform. Built for x86-64 Linux, these tests record
// what each library did into platform-parity/ of that build; built for Windows
// and run under Wine against the DLLs, or for aarch64 Linux and run under qemu
// against the aarch64 libraries, the same tests check that each library did
// exactly the same: every call with its arguments and results (doubles to
// their last bit), every logger message, the statuses of bad calls and the
// result file byte for byte. Snapshots are taken and restored by the same
// platform's library. The FMI 3.0 library of each name makes the same whole
// run, compared with what its x86-64 Linux build recorded.
#include <bit>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "host/cs_driver.h"
#include "host/fmi3_instance.h"
#include "host/fmi3_library.h"
#include "host/me_driver.h"
#include "host/temporary_directory.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether this run records what the libraries do. The x86-64 Linux build
// records the libraries it built; every other build of this file, and the
// x86-64 build pointed at other libraries (CORVANE_FMU_LIBRARY_DIR, such as
// libraries built from an archive's sources), compares with that record.
bool Recording() {
#if CORVANE_PARITY_RECORD
    const char* other = std::getenv("CORVANE_FMU_LIBRARY_DIR");
    return other == nullptr || *other == '\0';
#else
    return false;
#endif
}

// Records the x86-64 Linux libraries' behaviour, or compares the libraries
// under test with that record: the one place the runs differ.
void RecordOrCompare(const std::string& name, const std::string& actual) {
    const fs::path reference = fs::path(CORVANE_PARITY_DIR) / name;
    if (Recording()) {
        fs::create_directories(reference.parent_path());
        std::ofstream(reference, std::ios::binary | std::ios::trunc) << actual;
        EXPECT_EQ(ReadBytes(reference), actual) << "cannot write " << reference;
        return;
    }
    ASSERT_TRUE(fs::exists(reference)) << reference << " is missing: the x86-64 Linux tests record it";
    const std::string expected = ReadBytes(reference);
    if (expected == actual) return;
    std::size_t at = 0;
    while (at < expected.size() && at < actual.size() && expected[at] == actual[at]) ++at;
    std::string where = "at byte " + std::to_string(at);
    if (name.ends_with(".txt")) {
        // Show the first line that differs rather than both records.
        const std::size_t start = expected.rfind('\n', at == 0 ? 0 : at - 1);
        const std::size_t from = start == std::string::npos || at == 0 ? 0 : start + 1;
        const auto line = [from](const std::string& text) { return text.substr(from, text.find('\n', from) - from); };
        where += "\n  recorded: " + line(expected) + "\n  here:     " + line(actual);
    }
    ADD_FAILURE() << name << " differs from the x86-64 Linux record (" << expected.size() << " bytes there, "
                  << actual.size() << " here) " << where;
}

// One line per output point: the time and each value by its bits, so that
// "identical" means identical.
void AppendSample(std::string& record, double time, std::span<const double> values) {
    char text[24];
    record.append("at");
    std::snprintf(text, sizeof text, " %016" PRIx64, std::bit_cast<std::uint64_t>(time));
    record.append(text);
    for (double value : values) {
        std::snprintf(text, sizeof text, " %016" PRIx64, std::bit_cast<std::uint64_t>(value));
        record.append(text);
    }
    record.push_back('\n');
}

std::string Messages(host::RecordingLogger& logger) {
    std::string text;
    for (const host::LogRecord& record : logger.records()) {
        text.append("log ").append(host::StatusName(record.status)).append(" ").append(record.category);
        text.append(" ").append(record.instanceName).append(": ").append(record.text).append("\n");
    }
    logger.clear();
    return text;
}

// The run each library is put through: its default experiment (with a step
// of 0.01 where it suggests none), every input on the ramp u = t, every
// streamed variable watched, a result file and debug logging on.
struct Experiment {
    explicit Experiment(const Deliverable& library) : deliverable(library) {
        const Model& model = *library.model;
        start = model.defaultExperiment.startTime;
        stop = model.defaultExperiment.stopTime;
        step = model.defaultExperiment.stepSize > 0 ? model.defaultExperiment.stepSize : 0.01;
        for (const VariableInfo& variable : model.variables) {
            if (variable.causality == Causality::input) inputs.push_back(Ref(variable.valueReference));
        }
        for (int r = 1; r <= library.constants().numVariables; ++r) watched.push_back(Ref(r));
    }
    static fmi2ValueReference Ref(int r) { return static_cast<fmi2ValueReference>(r); }

    host::InputFunction Ramp() const {
        return [inputs = inputs](double t) {
            std::vector<host::RealValue> values;
            for (fmi2ValueReference r : inputs) values.push_back({r, t});
            return values;
        };
    }
    host::OutputCallback Recorder(std::string& record) const {
        return [&record](double t, std::span<const double> values) {
            AppendSample(record, t, values);
        };
    }
    host::ExperimentSetup Setup(const std::string& resultFile) const {
        host::ExperimentSetup setup;
        setup.startTime = start;
        setup.stopTime = stop;
        setup.strings = {{static_cast<fmi2ValueReference>(deliverable.constants().stringRef()), resultFile}};
        return setup;
    }

    Deliverable deliverable;
    double start = 0.0;
    double stop = 0.0;
    double step = 0.0;
    std::vector<fmi2ValueReference> inputs;
    std::vector<fmi2ValueReference> watched;
};

class PlatformParity : public testing::TestWithParam<Deliverable> {
protected:
    PlatformParity() : fmu_(GetParam()), folder_("corvane-parity"), working_(folder_.path()) {}
    std::string Prefix() const { return std::string(GetParam().name()) + "."; }

    LoadedFmu fmu_;
    host::TemporaryDirectory folder_;
    WorkingFolder working_;
};

TEST_P(PlatformParity, EveryFunctionIsBoundByName) {
    EXPECT_TRUE(fmu_.library().missing().empty()) << "first missing: " << fmu_.library().missing().front();
    EXPECT_NE(fmu_.api().getCorvaneVideoData, nullptr);
    EXPECT_NE(fmu_.api().getCorvaneVideoDataLength, nullptr);
    EXPECT_STREQ(fmu_.api().fmi2GetVersion(), "2.0");
    EXPECT_STREQ(fmu_.api().fmi2GetTypesPlatform(), "default");
}

// A whole run of the deliverable's own kind through one binding (FmuInstance
// for FMI 2.0, Fmi3Instance for FMI 3.0): every output value and every logger
// message, the result file written to run.bin in the working folder.
template <typename Binding>
std::string WholeRun(const Deliverable& deliverable, const typename Binding::Library& library,
                     const typename Binding::Callbacks& callbacks, host::RecordingLogger& logger) {
    const Experiment run(deliverable);
    std::string record;
    fmi2Status outcome;
    if (deliverable.kind == host::Interface::ModelExchange) {
        host::BasicModelExchangeDriver<Binding> driver(library, deliverable.model->guid, callbacks, true);
        driver.setInput(run.Ramp());
        driver.watchOutputs(run.watched, run.Recorder(record));
        host::ModelExchangeSetup setup;
        static_cast<host::ExperimentSetup&>(setup) = run.Setup("run.bin");
        setup.numStates = static_cast<std::size_t>(deliverable.constants().numStates);
        setup.numEventIndicators = static_cast<std::size_t>(deliverable.constants().numEventIndicators);
        outcome = driver.initialize(setup);
        if (outcome == fmi2OK) outcome = driver.run(run.stop, run.step);
        if (outcome == fmi2OK) outcome = driver.terminate();
        EXPECT_EQ(driver.failure(), "");
    } else {
        host::BasicCoSimulationDriver<Binding> driver(library, deliverable.model->guid, callbacks, true);
        driver.setInput(run.Ramp());
        driver.watchOutputs(run.watched, run.Recorder(record));
        outcome = driver.initialize(run.Setup("run.bin"));
        if (outcome == fmi2OK) outcome = driver.run(run.stop, run.step);
        if (outcome == fmi2OK) outcome = driver.terminate();
        EXPECT_EQ(driver.failure(), "");
    }
    EXPECT_EQ(outcome, fmi2OK);
    // The driver's instance is freed and the result file closed by now.
    return record + Messages(logger);
}

// A whole run of the library's own kind, with every call, message and
// output value, then the result file it wrote.
TEST_P(PlatformParity, WholeRunAndResultFile) {
    const std::string record = WholeRun<host::FmuInstance>(GetParam(), fmu_.library(), fmu_.callbacks(), fmu_.logger());
    EXPECT_GT(record.size(), 0u);
    RecordOrCompare(Prefix() + "run.txt", record);
    const std::string resultFile = ReadBytes(folder_.path() / "run.bin");
    // More than the header and the parameter record: the run's samples follow.
    EXPECT_GT(resultFile.size(), sizeof(double) * static_cast<std::size_t>(2 + GetParam().constants().numParameters));
    RecordOrCompare(Prefix() + "run.bin", resultFile);
}

// The same run through the FMI 3.0 library of the same name, against what the
// x86-64 Linux FMI 3.0 library recorded.
TEST_P(PlatformParity, Fmi3WholeRunAndResultFile) {
    if (LibraryDirectory() != fs::path(CORVANE_FMU_LIBRARY_DIR)) {
        GTEST_SKIP() << "libraries from elsewhere are FMI 2.0 libraries only";
    }
    const host::Fmi3Library library(Fmi3LibraryPath(*GetParam().model));
    host::RecordingLogger logger;
    const host::Fmi3Callbacks callbacks = host::MakeFmi3Callbacks(logger);
    const std::string record = WholeRun<host::Fmi3Instance>(GetParam(), library, callbacks, logger);
    EXPECT_GT(record.size(), 0u);
    RecordOrCompare(Prefix() + "fmi3.run.txt", record);
    const std::string resultFile = ReadBytes(folder_.path() / "run.bin");
    EXPECT_GT(resultFile.size(), sizeof(double) * static_cast<std::size_t>(2 + GetParam().constants().numParameters));
    RecordOrCompare(Prefix() + "fmi3.run.bin", resultFile);
}

// The host names the result file in UTF-8; the file gets that name on both
// platforms (on Windows through the wide-character file functions).
TEST_P(PlatformParity, ResultFileNameIsUtf8) {
    const std::u8string name = u8"r\u00e9sultat-\u03a9.bin";
    fmi2Component c = fmu_.Instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(SetResultFileName(fmu_, c, std::string(name.begin(), name.end())), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2ExitInitializationMode(c), fmi2OK);
    fmu_.Free(c);
    EXPECT_GT(fs::file_size(folder_.path() / fs::path(name)), 0u);
}

// One accepted step of the library's own kind: fmi2DoStep, or an explicit
// Euler step through fmi2SetTime, fmi2SetContinuousStates and
// fmi2CompletedIntegratorStep (events are left alone: both platforms see the
// same calls, which is all this needs).
fmi2Status Advance(LoadedFmu& fmu, fmi2Component c, double t, double h) {
    if (fmu.deliverable().kind == host::Interface::CoSimulation) return fmu.api().fmi2DoStep(c, t, h, fmi2True);
    const auto n = static_cast<std::size_t>(fmu.constants().numStates);
    std::vector<double> x(n), dx(n);
    fmi2Status status = fmu.api().fmi2GetContinuousStates(c, x.data(), n);
    if (status == fmi2OK) status = fmu.api().fmi2GetDerivatives(c, dx.data(), n);
    for (std::size_t i = 0; i < n; ++i) x[i] += h * dx[i];
    if (status == fmi2OK) status = fmu.api().fmi2SetTime(c, t + h);
    if (status == fmi2OK) status = fmu.api().fmi2SetContinuousStates(c, x.data(), n);
    fmi2Boolean enterEventMode = fmi2False;
    fmi2Boolean terminateSimulation = fmi2False;
    if (status == fmi2OK) status = fmu.api().fmi2CompletedIntegratorStep(c, fmi2True, &enterEventMode, &terminateSimulation);
    return status;
}

// Steps from step index `from` to `to`, recording every watched value after each step.
std::string Continue(LoadedFmu& fmu, fmi2Component c, const Experiment& run, int from, int to) {
    std::string record;
    std::vector<double> values(run.watched.size());
    for (int k = from; k < to; ++k) {
        const double t = run.start + k * run.step;
        EXPECT_EQ(Advance(fmu, c, t, run.step), fmi2OK) << "step " << k;
        EXPECT_EQ(fmu.api().fmi2GetReal(c, run.watched.data(), run.watched.size(), values.data()), fmi2OK);
        AppendSample(record, run.start + (k + 1) * run.step, values);
    }
    return record;
}

// A state serialized halfway and restored after the run went on gives the
// same second half again, bit for bit.
TEST_P(PlatformParity, SerializedSnapshotRestoresTheSameRun) {
    const Experiment run(GetParam());
    fmi2Component c = fmu_.Instantiate();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(StartExperiment(fmu_, c, run.start), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2ExitInitializationMode(c), fmi2OK);
    if (GetParam().kind == host::Interface::ModelExchange) {
        fmi2EventInfo info{};
        info.newDiscreteStatesNeeded = fmi2True;
        while (info.newDiscreteStatesNeeded == fmi2True) {
            ASSERT_EQ(fmu_.api().fmi2NewDiscreteStates(c, &info), fmi2OK);
        }
        ASSERT_EQ(fmu_.api().fmi2EnterContinuousTimeMode(c), fmi2OK);
    }
    const int steps = 20;
    const std::string firstHalf = Continue(fmu_, c, run, 0, steps / 2);

    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu_.api().fmi2GetFMUstate(c, &state), fmi2OK);
    std::size_t size = 0;
    ASSERT_EQ(fmu_.api().fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    std::vector<fmi2Byte> bytes(size);
    ASSERT_EQ(fmu_.api().fmi2SerializeFMUstate(c, state, bytes.data(), size), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(c, &state), fmi2OK);

    const std::string secondHalf = Continue(fmu_, c, run, steps / 2, steps);
    fmi2FMUstate restored = nullptr;
    ASSERT_EQ(fmu_.api().fmi2DeSerializeFMUstate(c, bytes.data(), size, &restored), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2SetFMUstate(c, restored), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(c, &restored), fmi2OK);
    EXPECT_EQ(Continue(fmu_, c, run, steps / 2, steps), secondHalf);

    std::string record = "serialized size ";
    record.append(std::to_string(size)).append("\n").append(firstHalf).append(secondHalf).append(Messages(fmu_.logger()));
    RecordOrCompare(Prefix() + "snapshot.txt", record);
}

// Calls a host gets wrong, each on a fresh running instance: the status and
// every message it brings.
struct BadCall {
    std::string name;
    bool modelExchangeOnly;
    bool coSimulationOnly;
    std::function<fmi2Status(const host::Fmi2Api&, fmi2Component, const ModelConstants&)> call;
};

fmi2ValueReference Ref(long long r) { return static_cast<fmi2ValueReference>(r); }

const BadCall kBadCalls[] = {
    {"GetRealNullReferences", false, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         double value[1];
         return api.fmi2GetReal(c, nullptr, 1, value);
     }},
    {"GetRealPastTheLastReference", false, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         const fmi2ValueReference vr[] = {Ref(k.dataVectorLength + 1)};
         double value[1];
         return api.fmi2GetReal(c, vr, 1, value);
     }},
    {"SetRealLargestReference", false, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         const fmi2ValueReference vr[] = {std::numeric_limits<fmi2ValueReference>::max()};
         const double value[] = {0.0};
         return api.fmi2SetReal(c, vr, 1, value);
     }},
    {"GetBooleanAnyReference", false, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         const fmi2ValueReference vr[] = {0};
         fmi2Boolean value[1];
         return api.fmi2GetBoolean(c, vr, 1, value);
     }},
    {"GetIntegerPastTheEventState", false, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         const fmi2ValueReference vr[] = {Ref(k.eventStateLength)};
         fmi2Integer value[1];
         return api.fmi2GetInteger(c, vr, 1, value);
     }},
    {"DeSerializeForeignBytes", false, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         const fmi2Byte bytes[] = "not a state of this library";
         fmi2FMUstate state = nullptr;
         return api.fmi2DeSerializeFMUstate(c, bytes, sizeof bytes, &state);
     }},
    {"GetContinuousStatesCount", true, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         double states[8];
         return api.fmi2GetContinuousStates(c, states, static_cast<size_t>(k.numStates + 1));
     }},
    {"GetDerivativesNullArray", true, false,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants& k) {
         return api.fmi2GetDerivatives(c, nullptr, static_cast<size_t>(k.numStates));
     }},
    // The message prints the size with %g, so NaN's text is compared too.
    {"DoStepSizeNotANumber", false, true,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         return api.fmi2DoStep(c, 0.0, std::numeric_limits<double>::quiet_NaN(), fmi2True);
     }},
    {"GetRealStatusOfAnUnknownKind", false, true,
     [](const host::Fmi2Api& api, fmi2Component c, const ModelConstants&) {
         double value = 0.0;
         return api.fmi2GetRealStatus(c, static_cast<fmi2StatusKind>(99), &value);
     }},
};

TEST_P(PlatformParity, BadCallsGetTheSameStatusesAndMessages) {
    const bool modelExchange = GetParam().kind == host::Interface::ModelExchange;
    std::string record;
    // A GUID of another library: refused before any instance exists.
    const fmi2Component none = fmu_.api().fmi2Instantiate("instance", modelExchange ? fmi2ModelExchange : fmi2CoSimulation,
                                                          "{not-this-library}", "", &fmu_.callbacks(), fmi2False,
                                                          fmi2False);
    EXPECT_EQ(none, nullptr);
    record.append("InstantiateForeignGuid: ").append(none == nullptr ? "NULL" : "an instance").append("\n");
    record.append(Messages(fmu_.logger()));
    for (const BadCall& row : kBadCalls) {
        if ((row.modelExchangeOnly && !modelExchange) || (row.coSimulationOnly && modelExchange)) continue;
        SCOPED_TRACE(row.name);
        fmi2Component c = fmu_.Instantiate();
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
        ASSERT_EQ(fmu_.api().fmi2EnterInitializationMode(c), fmi2OK);
        ASSERT_EQ(fmu_.api().fmi2ExitInitializationMode(c), fmi2OK);
        fmu_.logger().clear();
        const fmi2Status status = row.call(fmu_.api(), c, fmu_.constants());
        EXPECT_NE(status, fmi2OK);
        record.append(row.name).append(": ").append(host::StatusName(status)).append("\n");
        record.append(Messages(fmu_.logger()));
        fmu_.Free(c);
    }
    RecordOrCompare(Prefix() + "bad-calls.txt", record);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, PlatformParity, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
