// The FMI 3.0 libraries: what they export, the same runs as their FMI 2.0
// twins to the last bit (every value, message, result-file byte and live
// packet), snapshots in either face, the FMI 3.0 state machine, the features
// they refuse, and log categories.
#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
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

// The host's FMI 3.0 instance takes the FMI 2.0 type as well, so this one mapping serves both
// instances of the state comparison.
fmi2Type TypeOf(const Deliverable& deliverable) {
    return deliverable.kind == host::Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation;
}

// A file that cannot be opened reads as an empty string, not as an error. Two missing files would
// therefore compare equal, which is why the default-run test also asks for more than 1000 bytes.
std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything a run shows a host, with doubles kept as their bits.
struct RunRecord {
    // Flat, with no separators: a model with n variables adds 1 + n entries per output point, the
    // time first. Comparing bits tells 0.0 from -0.0 and lets a NaN equal an identical NaN, which
    // comparing doubles would not.
    std::vector<std::uint64_t> samples;  // time and every watched value at each output point
    // One entry per packet received, not per output point: a point without a packet adds nothing.
    std::vector<std::vector<std::uint64_t>> packets;
    std::vector<std::string> messages;  // status, then the text
    // Runs parallel to messages, so entry i of both describes the same record; the default-run
    // test relies on that to filter by category.
    std::vector<std::string> categories;  // of each message
    std::string resultFile;
    // The driver's own account of what went wrong; empty after a good run.
    std::string failure;
};

// Keeps the order of the model's table, so position i means the same variable in each face's
// samples and in the saved and restored values of the state test.
std::vector<fmi2ValueReference> AllVariables(const Model& model) {
    std::vector<fmi2ValueReference> references;
    for (const VariableInfo& variable : model.variables) {
        references.push_back(static_cast<fmi2ValueReference>(variable.valueReference));
    }
    return references;
}

// The input of the scenario: SD1 follows the ramp velocityInput = t; J1 runs on its defaults.
host::InputFunction ScenarioInput(const Model& model) {
    // Comparing with a std::string compares the text, even where the name is a plain character
    // pointer. The other models get an empty function, that is, no input at all.
    if (model.modelName != std::string("SD1")) return {};
    const auto input = static_cast<fmi2ValueReference>(model.constants.inputRef);
    // The reference is captured by value because the returned function outlives this call. At t =
    // 0.25 it yields the single pair of the input's reference and 0.25.
    return [input](double time) { return std::vector<host::RealValue>{{input, time}}; };
}

// Each FMI 2.0 function that shares its routine with an FMI 3.0 function,
// and that function's name.
constexpr std::pair<const char*, const char*> kFmi3Names[] = {
    {"fmi2SetDebugLogging", "fmi3SetDebugLogging"},
    {"fmi2FreeInstance", "fmi3FreeInstance"},
    {"fmi2SetupExperiment", "fmi3EnterInitializationMode"},
    {"fmi2EnterInitializationMode", "fmi3EnterInitializationMode"},
    {"fmi2ExitInitializationMode", "fmi3ExitInitializationMode"},
    {"fmi2Terminate", "fmi3Terminate"},
    {"fmi2Reset", "fmi3Reset"},
    {"fmi2GetReal", "fmi3GetFloat64"},
    {"fmi2SetReal", "fmi3SetFloat64"},
    {"fmi2GetString", "fmi3GetString"},
    {"fmi2SetString", "fmi3SetString"},
    {"fmi2EnterEventMode", "fmi3EnterEventMode"},
    {"fmi2NewDiscreteStates", "fmi3UpdateDiscreteStates"},
    {"fmi2EnterContinuousTimeMode", "fmi3EnterContinuousTimeMode"},
    {"fmi2CompletedIntegratorStep", "fmi3CompletedIntegratorStep"},
    {"fmi2SetTime", "fmi3SetTime"},
    {"fmi2SetContinuousStates", "fmi3SetContinuousStates"},
    {"fmi2GetDerivatives", "fmi3GetContinuousStateDerivatives"},
    {"fmi2GetEventIndicators", "fmi3GetEventIndicators"},
    {"fmi2GetContinuousStates", "fmi3GetContinuousStates"},
    {"fmi2GetNominalsOfContinuousStates", "fmi3GetNominalsOfContinuousStates"},
    {"fmi2DoStep", "fmi3DoStep"},
};

// A message of an FMI 2.0 library as its FMI 3.0 twin sends it: every FMI 2.0
// function name it holds as the name of the FMI 3.0 function.
std::string WithFmi3Names(std::string message) {
    // Makes one pass over the message per table row. The replacements start with fmi3, so a later
    // row cannot match inside a name that an earlier row has put in.
    for (const auto& [fmi2Name, fmi3Name] : kFmi3Names) {
        const std::string_view from(fmi2Name);
        for (std::size_t at = message.find(from); at != std::string::npos; at = message.find(from, at)) {
            const std::size_t end = at + from.size();
            // A letter after the match means that the table name is just the start of another
            // function's name: fmi2GetReal also begins fmi2GetRealOutputDerivatives, which must
            // stay as it is. The cast is needed because isalpha is undefined for negative char
            // values.
            if (end < message.size() && std::isalpha(static_cast<unsigned char>(message[end])) != 0) {
                at = end;  // a longer name
                continue;
            }
            message.replace(at, from.size(), fmi3Name);
            // The search goes on behind the inserted name, whose length may differ from the old
            // one: fmi2GetReal has 11 characters, fmi3GetFloat64 has 14.
            at += std::strlen(fmi3Name);
        }
    }
    return message;
}

// Runs the library's default experiment through one face with the result
// file on, logging on, every variable watched and every live packet taken.
template <typename Driver>
RunRecord RunScenario(const Deliverable& deliverable, const typename Driver::Library& library, const fs::path& folder) {
    const Model& model = *deliverable.model;
    // Declared outside the block below, so the logger outlives the driver that sends messages to
    // it and can still be read afterwards.
    host::RecordingLogger logger;
    RunRecord record;
    const fs::path resultFile = folder / "result.bin";
    {
        // The driver lives in this inner block so that it is destroyed before the log and the
        // result file are read; whatever it still sends or writes on its way out is then part of
        // the record.
        typename Driver::Callbacks callbacks{};
        // The two faces have different callback types, so the choice is made at compile time; the
        // branch not taken is never instantiated and need not fit the type.
        if constexpr (std::is_same_v<typename Driver::Library, host::Fmi3Library>) {
            callbacks = host::MakeFmi3Callbacks(logger);
        } else {
            callbacks = host::MakeCallbacks(logger);
        }
        typename Driver::Type driver(library, model.guid, callbacks, true);
        driver.setInput(ScenarioInput(model));
        // Called at each output point. It refers to the driver and the record by reference, and
        // both outlive the run. The packet is fetched right after the values, so both faces are
        // polled at the same points and their packet lists can be compared one to one.
        driver.watchOutputs(AllVariables(model), [&](double time, std::span<const double> values) {
            record.samples.push_back(std::bit_cast<std::uint64_t>(time));
            for (double value : values) record.samples.push_back(std::bit_cast<std::uint64_t>(value));
            if (std::optional<std::vector<double>> packet = driver.instance().fetchVideoPacket()) {
                std::vector<std::uint64_t> bits;
                for (double value : *packet) bits.push_back(std::bit_cast<std::uint64_t>(value));
                record.packets.push_back(std::move(bits));
            }
        });
        // The fields set here exist in the setups of both kinds, which lets one template serve
        // Model Exchange and Co-Simulation.
        typename Driver::Setup setup;
        setup.startTime = model.defaultExperiment.startTime;
        setup.stopTime = model.defaultExperiment.stopTime;
        // The string variable names the result file. It is handed over with the setup, so it is in
        // place for the initialization.
        setup.strings.push_back({static_cast<fmi2ValueReference>(model.constants.stringRef()), resultFile.string()});
        fmi2Status status = driver.initialize(setup);
        // Status values rise with severity, so this lets OK and Warning through and stops at
        // Discard, Error or Fatal. After a failure the remaining calls are skipped, and the reason
        // is picked up from the driver below. Output points are 0.001 apart.
        if (status <= fmi2Warning) status = driver.run(model.defaultExperiment.stopTime, 0.001);
        if (status <= fmi2Warning) driver.terminate();
        // Must be read inside the block, while the driver still exists.
        record.failure = driver.failure();
    }
    for (const host::LogRecord& message : logger.records()) {
        record.messages.push_back(std::string(host::StatusName(message.status)) + " " + message.text);
        record.categories.push_back(message.category);
    }
    // Read into memory at once, because the second run of the comparison uses the same folder and
    // file name.
    record.resultFile = ReadBytes(resultFile);
    return record;
}

// The driver of each face and kind, with what Run needs to know of it.
template <typename D, typename L, typename C, typename S>
struct DriverOf {
    using Type = D;
    using Library = L;
    using Callbacks = C;
    using Setup = S;
};

// GoogleTest builds a new fixture for every test and deliverable, so the log and the list of
// instances start empty each time. Tests create instances through Instantiate and leave freeing
// them to the destructor.
class Fmi3Test : public testing::TestWithParam<Deliverable> {
protected:
    Fmi3Test() : library_(Fmi3LibraryPath(*GetParam().model)) {}

    const host::Fmi3Api& api() const { return library_.api(); }
    const Model& model() const { return *GetParam().model; }
    bool modelExchange() const { return GetParam().kind == host::Interface::ModelExchange; }

    // An instance of the library's own interface type, logging into logger_.
    fmi3Instance Instantiate(bool loggingOn = true) {
        // This struct may be local: just the two pointers in it are passed on to the library. The
        // logger behind them is a member and outlives the instances.
        const host::Fmi3Callbacks callbacks = host::MakeFmi3Callbacks(logger_);
        // The model's GUID serves as the FMI 3.0 instantiation token. For Co-Simulation the two
        // flags after loggingOn are eventModeUsed and earlyReturnAllowed, both off; turning the
        // first on makes these libraries refuse the instance.
        fmi3Instance instance =
            modelExchange()
                ? api().fmi3InstantiateModelExchange("instance", model().guid, nullptr, false, loggingOn,
                                                     callbacks.environment, callbacks.logMessage)
                : api().fmi3InstantiateCoSimulation("instance", model().guid, nullptr, false, loggingOn, false,
                                                    false, nullptr, 0, callbacks.environment, callbacks.logMessage,
                                                    nullptr);
        // A refused instantiation is not recorded, so the destructor never frees a null pointer.
        // The caller has to check the result itself.
        if (instance != nullptr) instances_.push_back(instance);
        return instance;
    }
    // Runs before any member is destroyed, so the library is still loaded and the logger can still
    // take messages while the instances are freed. It also covers a test that an ASSERT ends
    // early. A test that freed an instance itself would have it freed twice.
    ~Fmi3Test() override {
        for (fmi3Instance instance : instances_) api().fmi3FreeInstance(instance);
    }

    // The default experiment of most tests: no tolerance, start time 0 and no stop time, so no
    // step is refused for passing the end.
    fmi3Status EnterInitialization(fmi3Instance instance) {
        return api().fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0);
    }

    // Compares the entire text with its category in front, such as "logStatusError: [fmi3SetTime]:
    // Illegal call sequence."; a part of a message does not count.
    bool Logged(const std::string& message) const {
        // The list is kept in a variable because Messages returns a new vector on every call;
        // begin and end taken from two calls would belong to different vectors.
        const std::vector<std::string> messages = Messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }

    // Each text has the form "category: text", in the order received. The status is left out, so a
    // check on these strings says nothing about it.
    std::vector<std::string> Messages() const {
        std::vector<std::string> texts;
        for (const host::LogRecord& record : logger_.records()) texts.push_back(record.category + ": " + record.text);
        return texts;
    }

    // Declared first and so destroyed last, after the logger and the list of instances.
    host::Fmi3Library library_;
    host::RecordingLogger logger_;
    // What Instantiate created and the destructor has to free. Instances that a test creates by
    // calling the library directly are not in it.
    std::vector<fmi3Instance> instances_;
};

TEST_P(Fmi3Test, ExportsEveryFmi3FunctionAndTheLiveChannel) {
    // The streamed front() is evaluated only when the check fails, and then the list has at least
    // one entry; on success it never touches the empty list.
    EXPECT_TRUE(library_.missing().empty()) << library_.missing().front();
    EXPECT_EQ(library_.missing().size(), 0u);
    // Pins the length of the list the loader works through. Without it, a name dropped from that
    // list would go unnoticed, since missing() can report only names that are on it.
    EXPECT_EQ(host::Fmi3FunctionNames().size(), 75u);
    EXPECT_STREQ(api().fmi3GetVersion(), "3.0");
    EXPECT_NE(api().getCorvaneVideoDataLength, nullptr);
    EXPECT_NE(api().getCorvaneVideoData, nullptr);
}

// Plays the same scenario through both faces and compares the two records part by part. Where two
// empty records would also be equal, a separate check on the FMI 2.0 side makes sure that there
// was something to compare.
TEST_P(Fmi3Test, DefaultRunIsIdenticalToTheFmi2Run) {
    // One result file name for both runs, one after the other.
    host::TemporaryDirectory folder("corvane-fmi3-");
    const host::FmuLibrary library2(LibraryPath(model()), GetParam().kind);
    RunRecord fmi2;
    RunRecord fmi3;
    if (modelExchange()) {
        // The runs differ in driver, library and callbacks alone; the setup type, the folder and
        // the scenario are the same.
        fmi2 = RunScenario<DriverOf<host::ModelExchangeDriver, host::FmuLibrary, fmi2CallbackFunctions,
                            host::ModelExchangeSetup>>(GetParam(), library2, folder.path());
        fmi3 = RunScenario<DriverOf<host::Fmi3ModelExchangeDriver, host::Fmi3Library, host::Fmi3Callbacks,
                            host::ModelExchangeSetup>>(GetParam(), library_, folder.path());
    } else {
        fmi2 = RunScenario<DriverOf<host::CoSimulationDriver, host::FmuLibrary, fmi2CallbackFunctions,
                            host::CoSimulationSetup>>(GetParam(), library2, folder.path());
        fmi3 = RunScenario<DriverOf<host::Fmi3CoSimulationDriver, host::Fmi3Library, host::Fmi3Callbacks,
                            host::CoSimulationSetup>>(GetParam(), library_, folder.path());
    }
    EXPECT_EQ(fmi2.failure, "");
    EXPECT_EQ(fmi3.failure, "");
    // Every point of the default experiment, 0.001 apart, with each variable.
    EXPECT_GT(fmi2.samples.size(), 1000 * model().variables.size());
    // Compared with == inside EXPECT_TRUE so that a failure prints one short line instead of two
    // vectors of thousands of numbers.
    EXPECT_TRUE(fmi3.samples == fmi2.samples) << "the watched values differ";
    EXPECT_FALSE(fmi2.packets.empty());
    EXPECT_TRUE(fmi3.packets == fmi2.packets) << "the live packets differ";
    // Rules out two missing or nearly empty files passing as identical.
    EXPECT_GT(fmi2.resultFile.size(), 1000u);
    EXPECT_TRUE(fmi3.resultFile == fmi2.resultFile) << "the result files differ";
    // The same messages, each naming the FMI 3.0 function the host called.
    // FMI 3.0 adds its reports of entering event mode and of the discrete
    // update under logEvents.
    EXPECT_FALSE(fmi2.messages.empty());
    std::vector<std::string> expected;
    for (const std::string& message : fmi2.messages) expected.push_back(WithFmi3Names(message));
    std::vector<std::string> sent;
    // Counts the logEvents messages, including those that are then left out of the comparison.
    std::size_t events = 0;
    for (std::size_t i = 0; i < fmi3.messages.size(); ++i) {
        const std::string& message = fmi3.messages[i];
        // The bracketed prefix names the function that refused or traced the call, so an FMI 2.0
        // name there would show that a shared routine reports the wrong face.
        EXPECT_EQ(message.find("[fmi2"), std::string::npos) << message;
        // An event message is counted and then dropped, because FMI 2.0 has no counterpart to it.
        // One that says the model requested termination is counted too but stays in the
        // comparison.
        if (fmi3.categories[i] == "logEvents") {
            ++events;
            // A stop the model requests FMI 2.0 reports as well, under its trace's category.
            if (message.find("model requested termination") == std::string::npos) continue;
        }
        sent.push_back(message);
    }
    // Order and number matter as well as text: a message that is missing, doubled or moved fails
    // here.
    EXPECT_EQ(sent, expected);
    // Model Exchange: entering event mode and the discrete update at the start.
    EXPECT_EQ(events > 0, modelExchange());
}

// A state serialized by either face is the same bytes at the same point, and
// the FMI 3.0 library restores it and goes on as from that point.
TEST_P(Fmi3Test, SerializedStateMatchesFmi2AndRestores) {
    const host::FmuLibrary library2(LibraryPath(model()), GetParam().kind);
    host::RecordingLogger logger2;
    const fmi2CallbackFunctions callbacks2 = host::MakeCallbacks(logger2);
    // Both instances get the same name, GUID and logging setting, so that what they serialize can
    // differ only through the face.
    host::FmuInstance instance2(library2, TypeOf(GetParam()), "instance", model().guid, "", callbacks2, false);
    host::Fmi3Instance instance3(library_, TypeOf(GetParam()), "instance", model().guid, "",
                                 host::MakeFmi3Callbacks(logger_), false);
    // Brings an instance of either face from instantiation to the given time with the same calls
    // and the same arithmetic, which is what allows a comparison byte for byte. The ASSERT macros
    // return from the lambda, so it must not return a value.
    const auto reach = [&](auto& instance, double end) {
        ASSERT_EQ(instance.setupExperiment(std::nullopt, 0.0, std::nullopt), fmi2OK);
        ASSERT_EQ(instance.enterInitializationMode(), fmi2OK);
        ASSERT_EQ(instance.exitInitializationMode(), fmi2OK);
        // A Model Exchange instance leaves initialization in Event Mode and needs the discrete
        // update and the mode change before the integration below can begin. Co-Simulation can
        // step right away.
        if (modelExchange()) {
            fmi2EventInfo info{};
            ASSERT_EQ(instance.newDiscreteStates(info), fmi2OK);
            ASSERT_EQ(instance.enterContinuousTimeMode(), fmi2OK);
        }
        // With end = 0.5 this makes 50 steps, the last one ending at t = 0.5. The cast truncates,
        // so an end time whose quotient falls just below a whole number would lose its last step.
        for (int k = 1; k <= static_cast<int>(end / 0.01); ++k) {
            if (modelExchange()) {
                // One explicit Euler step: states and derivatives are read at the old time, then x
                // += 0.01 * dx is set at the new time. Moving the time first would pair the old
                // states with the new time in the derivatives.
                std::vector<double> x(static_cast<std::size_t>(model().constants.numStates));
                std::vector<double> dx(x.size());
                ASSERT_EQ(instance.getContinuousStates(x), fmi2OK);
                ASSERT_EQ(instance.getDerivatives(dx), fmi2OK);
                for (std::size_t i = 0; i < x.size(); ++i) x[i] += 0.01 * dx[i];
                // The time is computed from k instead of being summed up, so rounding errors do
                // not pile up over the steps.
                ASSERT_EQ(instance.setTime(k * 0.01), fmi2OK);
                ASSERT_EQ(instance.setContinuousStates(x), fmi2OK);
                // Both flags are received but not acted on: the loop stays in Continuous-Time Mode
                // and the sequence of calls is the same for both faces.
                bool enterEventMode = false;
                bool terminate = false;
                ASSERT_EQ(instance.completedIntegratorStep(true, enterEventMode, terminate), fmi2OK);
            } else {
                // Step k runs from (k - 1) * 0.01 to k * 0.01, so the first starts at 0, the start
                // time given above.
                ASSERT_EQ(instance.doStep((k - 1) * 0.01, 0.01, true), fmi2OK);
            }
        }
    };
    // Asks for the size first and then fills a buffer of exactly that size. It returns the bytes,
    // so the checks are EXPECT: an ASSERT cannot be used in a function that returns a value.
    const auto serialize = [](auto& instance, auto state) {
        std::size_t size = 0;
        EXPECT_EQ(instance.serializedFMUstateSize(state, &size), fmi2OK);
        std::vector<fmi2Byte> bytes(size);
        EXPECT_EQ(instance.serializeFMUstate(state, bytes), fmi2OK);
        return bytes;
    };
    reach(instance2, 0.5);
    reach(instance3, 0.5);
    // Must start as null: FMI takes a null state as the request to allocate a new one, and any
    // other value as an existing state to overwrite.
    fmi2FMUstate state2 = nullptr;
    fmi3FMUState state3 = nullptr;
    ASSERT_EQ(instance2.getFMUstate(&state2), fmi2OK);
    ASSERT_EQ(instance3.getFMUstate(&state3), fmi2OK);
    const std::vector<fmi2Byte> bytes2 = serialize(instance2, state2);
    const std::vector<fmi2Byte> bytes3 = serialize(instance3, state3);
    // Two empty results would be equal too, so the bytes must exist before the comparison means
    // anything.
    EXPECT_FALSE(bytes3.empty());
    EXPECT_TRUE(bytes3 == bytes2) << "the serialized states differ";

    // On past the saved point, then back through a deserialized copy.
    const std::vector<fmi2ValueReference> all = AllVariables(model());
    // The values at the saved point, t = 0.5, against which the restored ones are checked.
    std::vector<double> saved(all.size());
    ASSERT_EQ(instance3.getReal(all, saved), fmi2OK);
    // Moves a Co-Simulation instance from 0.5 to 0.75, so that the restore has changed values to
    // bring back.
    if (!modelExchange()) {
        ASSERT_EQ(instance3.doStep(0.5, 0.25, true), fmi2OK);
    }
    // Built from the bytes and not from state3, so the restore depends on everything the
    // serialized form carries.
    fmi3FMUState copy = nullptr;
    ASSERT_EQ(instance3.deSerializeFMUstate(bytes3, &copy), fmi2OK);
    ASSERT_EQ(instance3.setFMUstate(copy), fmi2OK);
    std::vector<double> restored(all.size());
    ASSERT_EQ(instance3.getReal(all, restored), fmi2OK);
    // Compares bits: a zero that changed its sign counts as a difference, and an unchanged NaN
    // does not.
    EXPECT_EQ(std::memcmp(saved.data(), restored.data(), saved.size() * sizeof(double)), 0);
    // Takes the address because freeing also sets the caller's pointer to null, as the next check
    // confirms. States belong to the caller and are freed through the instance they came from.
    EXPECT_EQ(instance3.freeFMUstate(&copy), fmi2OK);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(instance3.freeFMUstate(&state3), fmi2OK);
    EXPECT_EQ(instance2.freeFMUstate(&state2), fmi2OK);
}

// Reads the first parameter straight after instantiation and compares it with what the model's own
// defaults routine writes into a data vector made here.
TEST_P(Fmi3Test, StartValuesAreReadableBeforeInitialization) {
    fmi3Instance instance = Instantiate();
    ASSERT_NE(instance, nullptr);
    const int parameter = model().constants.firstParameter();
    const fmi3ValueReference vr = static_cast<fmi3ValueReference>(parameter);
    // Starts at a value that shows up in the comparison if the getter returns OK without writing,
    // unless the default happens to be -1.
    double value = -1.0;
    ASSERT_EQ(api().fmi3GetFloat64(instance, &vr, 1, &value, 1), fmi3OK);
    std::vector<double> defaults(static_cast<std::size_t>(model().constants.dataVectorLength));
    // At least one word long, so that a model without event state still hands the routine a valid
    // pointer.
    std::vector<EventWord> words(static_cast<std::size_t>(std::max(model().constants.eventStateLength, 1)));
    model().routines.setDefaults(defaults.data(), words.data());
    // Compared exactly: a default is copied, not computed with a tolerance.
    EXPECT_EQ(value, defaults[static_cast<std::size_t>(parameter)]);
}

// Calls the FMI 3.0 state machine does not admit where they are made: each is
// refused with fmi3Error and the runtime's message for an illegal call
// sequence, and the instance is then Terminated (only reset, free, getters
// and the state functions work).
TEST_P(Fmi3Test, CallOutOfItsModeIsRefusedAndTerminates) {
    // One instance goes through several refusals. Each leaves it Terminated, so a reset has to
    // come before the next legal sequence.
    fmi3Instance instance = Instantiate();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(api().fmi3ExitInitializationMode(instance), fmi3Error);
    EXPECT_TRUE(Logged("logStatusError: [fmi3ExitInitializationMode]: Illegal call sequence."));
    // Terminated: initialization is refused until a reset.
    EXPECT_EQ(EnterInitialization(instance), fmi3Error);
    // A reset leads from Terminated back to the state after instantiation, which is why entering
    // and leaving initialization succeeds next.
    EXPECT_EQ(api().fmi3Reset(instance), fmi3OK);
    EXPECT_EQ(EnterInitialization(instance), fmi3OK);
    EXPECT_EQ(api().fmi3ExitInitializationMode(instance), fmi3OK);
    // Initialized: a second initialization is refused.
    EXPECT_EQ(EnterInitialization(instance), fmi3Error);
    // Needed because the refused second initialization has terminated the instance again.
    EXPECT_EQ(api().fmi3Reset(instance), fmi3OK);

    EXPECT_EQ(EnterInitialization(instance), fmi3OK);
    EXPECT_EQ(api().fmi3ExitInitializationMode(instance), fmi3OK);
    // Each branch ends with a refused call and so leaves the instance Terminated, which the getter
    // check after it depends on.
    if (modelExchange()) {
        // Event Mode after initialization: no continuous-time calls yet.
        EXPECT_EQ(api().fmi3SetTime(instance, 0.1), fmi3Error);
        EXPECT_TRUE(Logged("logStatusError: [fmi3SetTime]: Illegal call sequence."));
    } else {
        // One variable takes all three flag outputs of a step, since their values are not looked
        // at.
        bool flag = false;
        double lastTime = 0.0;
        EXPECT_EQ(api().fmi3DoStep(instance, 0.0, 0.1, true, &flag, &flag, &flag, &lastTime), fmi3OK);
        // Exact on purpose: a completed step from 0 over 0.1 reports 0.1 itself, not a sum of
        // sub-steps with rounding errors.
        EXPECT_EQ(lastTime, 0.1);
        // Here the instance is terminated by a regular call and not by an error; a further step is
        // refused in the same way.
        EXPECT_EQ(api().fmi3Terminate(instance), fmi3OK);
        EXPECT_EQ(api().fmi3DoStep(instance, 0.1, 0.1, true, &flag, &flag, &flag, &lastTime), fmi3Error);
        EXPECT_TRUE(Logged("logStatusError: [fmi3DoStep]: Illegal call sequence."));
    }
    // Getters still answer in Terminated.
    const fmi3ValueReference time = 0;
    double value = -1.0;
    EXPECT_EQ(api().fmi3GetFloat64(instance, &time, 1, &value, 1), fmi3OK);
}

// What the libraries do not have: each call is refused with fmi3Error and a
// message naming what is missing.
TEST_P(Fmi3Test, UnsupportedFeaturesAreRefusedWithAReason) {
    fmi3Instance instance = Instantiate();
    ASSERT_NE(instance, nullptr);
    const fmi3ValueReference vr = 1;
    struct Refusal {
        const char* name;
        std::function<fmi3Status()> call;
        const char* message;
    };
    // Dummy arguments for the calls below, captured by reference. Each call is refused, so their
    // contents play no part.
    std::int32_t integer = 0;
    bool boolean = false;
    double real = 0.0;
    const std::vector<Refusal> refusals = {
        {"fmi3GetInt32", [&] { return api().fmi3GetInt32(instance, &vr, 1, &integer, 1); },
         "[fmi3GetInt32]: Illegal value reference 1: the model has no Int32 variables."},
        {"fmi3SetBoolean", [&] { return api().fmi3SetBoolean(instance, &vr, 1, &boolean, 1); },
         "[fmi3SetBoolean]: Illegal value reference 1: the model has no Boolean variables."},
        {"fmi3GetClock", [&] { return api().fmi3GetClock(instance, &vr, 1, &boolean); },
         "[fmi3GetClock]: Not supported: the model has no clocks."},
        {"fmi3EnterConfigurationMode", [&] { return api().fmi3EnterConfigurationMode(instance); },
         "[fmi3EnterConfigurationMode]: Not supported: the model has no structural parameters."},
        {"fmi3GetDirectionalDerivative",
         [&] { return api().fmi3GetDirectionalDerivative(instance, &vr, 1, &vr, 1, &real, 1, &real, 1); },
         "[fmi3GetDirectionalDerivative]: Not supported: the model provides no directional or adjoint derivatives."},
        {"fmi3GetOutputDerivatives",
         [&] { return api().fmi3GetOutputDerivatives(instance, &vr, 1, &integer, &real, 1); },
         modelExchange() ? "[fmi3GetOutputDerivatives]: Not supported: this library implements Model Exchange only."
                         : "[fmi3GetOutputDerivatives]: Not supported: the model computes no output derivatives "
                           "(maxOutputDerivativeOrder is 0)."},
    };
    for (const Refusal& refusal : refusals) {
        // The previous refusal has ended the instance's run, and without a reset the next call
        // could be refused for its mode instead of for the missing feature.
        ASSERT_EQ(api().fmi3Reset(instance), fmi3OK) << refusal.name;
        // Comes after the reset, because this instance logs everything and the trace of the reset
        // would otherwise be counted.
        logger_.clear();
        EXPECT_EQ(refusal.call(), fmi3Error) << refusal.name;
        // The whole log must be this one message, so a refusal that is also traced, or reported
        // twice, fails.
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string("logStatusError: ") + refusal.message});
    }
}

// Null results are expected throughout, so these calls go to the library directly and not through
// Instantiate. The reasons still reach the logger, because the callbacks are arguments of the
// instantiation itself.
TEST_P(Fmi3Test, InstantiationRefusesWhatTheLibraryCannotBe) {
    const host::Fmi3Callbacks callbacks = host::MakeFmi3Callbacks(logger_);
    EXPECT_EQ(api().fmi3InstantiateScheduledExecution("instance", model().guid, nullptr, false, true,
                                                      callbacks.environment, callbacks.logMessage, nullptr, nullptr,
                                                      nullptr),
              nullptr);
    // The other interface type, and Co-Simulation with event mode.
    if (modelExchange()) {
        EXPECT_EQ(api().fmi3InstantiateCoSimulation("instance", model().guid, nullptr, false, true, false, false,
                                                    nullptr, 0, callbacks.environment, callbacks.logMessage, nullptr),
                  nullptr);
    } else {
        EXPECT_EQ(api().fmi3InstantiateModelExchange("instance", model().guid, nullptr, false, true,
                                                     callbacks.environment, callbacks.logMessage),
                  nullptr);
        EXPECT_EQ(api().fmi3InstantiateCoSimulation("instance", model().guid, nullptr, false, true, true, false,
                                                    nullptr, 0, callbacks.environment, callbacks.logMessage, nullptr),
                  nullptr);
    }
    // One message per refusal. Model Exchange has two, for Scheduled Execution and Co-Simulation;
    // Co-Simulation has three, for Scheduled Execution, Model Exchange and event mode.
    EXPECT_EQ(Messages().size(), modelExchange() ? 2u : 3u);
    // A token from another library: the runtime's GUID check.
    logger_.clear();
    const char* otherToken = "{not-this-library}";
    // Asks for the interface type the library does implement, so that the token is the one thing
    // wrong with the call.
    const fmi3Instance other =
        modelExchange() ? api().fmi3InstantiateModelExchange("instance", otherToken, nullptr, false, true,
                                                             callbacks.environment, callbacks.logMessage)
                        : api().fmi3InstantiateCoSimulation("instance", otherToken, nullptr, false, true, false, false,
                                                            nullptr, 0, callbacks.environment, callbacks.logMessage,
                                                            nullptr);
    EXPECT_EQ(other, nullptr);
    // ASSERT, because front() on an empty list in the next line would be undefined.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages().front().find("Inconsistent GUID {not-this-library}"), std::string::npos);
}

// Only the enabled categories reach the host; with logging off, nothing does.
TEST_P(Fmi3Test, OnlyEnabledLogCategoriesAreSent) {
    fmi3Instance quiet = Instantiate(false);
    ASSERT_NE(quiet, nullptr);
    // The refusal itself does not depend on logging: the status is an error although no message is
    // sent.
    EXPECT_EQ(api().fmi3ExitInitializationMode(quiet), fmi3Error);
    EXPECT_TRUE(Messages().empty());

    // A second instance, because the refused call has terminated the first.
    fmi3Instance instance = Instantiate(false);
    ASSERT_NE(instance, nullptr);
    const fmi3String errors[] = {"logStatusError"};
    ASSERT_EQ(api().fmi3SetDebugLogging(instance, true, 1, errors), fmi3OK);
    ASSERT_EQ(EnterInitialization(instance), fmi3OK);  // traced under logCalls: not sent
    EXPECT_TRUE(Messages().empty());
    // The instance is already in Initialization Mode, so entering it once more is illegal and
    // produces an error message, the one category that is enabled.
    EXPECT_EQ(api().fmi3EnterInitializationMode(instance, false, 0.0, 0.0, false, 0.0), fmi3Error);
    EXPECT_EQ(Messages(), std::vector<std::string>{"logStatusError: [fmi3EnterInitializationMode]: Illegal call sequence."});

    logger_.clear();
    const fmi3String unknown[] = {"logEverything"};
    // The category enabled before is still on, so the complaint about the unknown name reaches the
    // host.
    EXPECT_EQ(api().fmi3SetDebugLogging(instance, true, 1, unknown), fmi3Error);
    EXPECT_EQ(Messages(), std::vector<std::string>{"logStatusError: [fmi3SetDebugLogging]: Unknown log category logEverything."});
}

// A refusal inside a routine the two faces share names the FMI 3.0 function
// the host called, with the text of the FMI 2.0 message. The table runs on an
// instance that traces its calls (the checked roads) and on one that sends
// only errors (the quiet roads, where a bad value reference is found); after
// each refusal the instance is Terminated, the silent refusal of a step past
// the stop time included.
TEST_P(Fmi3Test, RefusalsInSharedRoutinesNameTheFmi3Function) {
    const fmi3ValueReference bad = 9999;
    const fmi3ValueReference time = 0;
    double real = 0.0;
    fmi3String text = "result.bin";
    // Memory that no call returned as a state. The rows below pass it both as a state and as
    // serialized bytes, to be recognized as neither.
    std::vector<unsigned char> garbage(256, 0);
    const auto numStates = static_cast<size_t>(model().constants.numStates);
    const auto numIndicators = static_cast<size_t>(model().constants.numEventIndicators);
    // One element more than the model has states, so the excessive count given to the state calls
    // still lies within the buffer.
    std::vector<double> states(numStates + 1);
    const ModelConstants& constants = model().constants;
    fmi3ValueReference fixedParameter = bad;
    // Runs downwards and overwrites on each match, so the fixed parameter with the lowest index
    // remains: with parameters 1 and 3 fixed, k = 3 is stored first and k = 1 replaces it.
    for (int k = constants.numParameters - 1; k >= 0; --k) {
        if (constants.parameterTunable[static_cast<size_t>(k)] == 0) {
            fixedParameter = static_cast<fmi3ValueReference>(constants.firstParameter() + k);
        }
    }
    ASSERT_NE(fixedParameter, bad) << "every model has a parameter fixed after initialization";
    const double changed = 12345.5;
    struct Refusal {
        const char* name;
        bool modelExchangeOnly;
        bool coSimulationOnly;
        // Takes the instance as an argument because every row runs on a new one.
        std::function<fmi3Status(fmi3Instance)> call;
        // A std::string, since some texts are put together from the model's own counts.
        std::string message;  // empty: refused without a message
        double stopTime = 0.0;  // the experiment's stop time where positive
    };
    // The texts are compared whole, so the two styles, "[name]: ..." and "name: ...", have to stay
    // as the shared routines write them. The last row alone sets a stop time.
    const std::vector<Refusal> refusals = {
        {"GetFloat64 reference", false, false,
         [&](fmi3Instance c) { return api().fmi3GetFloat64(c, &bad, 1, &real, 1); },
         "[fmi3GetFloat64]: Illegal value reference 9999."},
        {"SetFloat64 reference", false, false,
         [&](fmi3Instance c) { return api().fmi3SetFloat64(c, &bad, 1, &real, 1); },
         "[fmi3SetFloat64]: Illegal value reference 9999."},
        {"GetFloat64 NULL", false, false,
         [&](fmi3Instance c) { return api().fmi3GetFloat64(c, &time, 1, nullptr, 1); },
         "[fmi3GetFloat64]: Invalid argument value[] = NULL."},
        {"SetFloat64 fixed parameter", false, false,
         [&](fmi3Instance c) { return api().fmi3SetFloat64(c, &fixedParameter, 1, &changed, 1); },
         "fmi3SetFloat64: attempt to change fixed parameter after initialization."},
        {"SetString reference", false, false,
         [&](fmi3Instance c) { return api().fmi3SetString(c, &bad, 1, &text, 1); },
         "[fmi3SetString]: Illegal value reference 9999."},
        {"SetFMUState", false, false,
         [&](fmi3Instance c) { return api().fmi3SetFMUState(c, garbage.data()); },
         "fmi3SetFMUState: called with invalid FMUstate"},
        {"SerializedFMUStateSize", false, false,
         [&](fmi3Instance c) {
             size_t size = 0;
             return api().fmi3SerializedFMUStateSize(c, garbage.data(), &size);
         },
         "fmi3SerializedFMUStateSize: called with invalid FMUstate"},
        {"SerializeFMUState", false, false,
         [&](fmi3Instance c) { return api().fmi3SerializeFMUState(c, garbage.data(), garbage.data(), 8); },
         "fmi3SerializeFMUState: called with invalid FMUstate"},
        {"DeserializeFMUState", false, false,
         [&](fmi3Instance c) {
             fmi3FMUState state = nullptr;
             return api().fmi3DeserializeFMUState(c, garbage.data(), garbage.size(), &state);
         },
         "fmi3DeserializeFMUState: called with serializedState not containing valid FMUstate"},
        {"SetContinuousStates count", true, false,
         [&](fmi3Instance c) {
             // Initialization ends in Event Mode, where setting states would be refused as an
             // illegal call. Changing the mode first lets the call get as far as the check of its
             // count.
             api().fmi3EnterContinuousTimeMode(c);
             return api().fmi3SetContinuousStates(c, states.data(), numStates + 1);
         },
         "[fmi3SetContinuousStates]: Invalid argument nx = " + std::to_string(numStates + 1) + ". Expected " +
             std::to_string(numStates) + "."},
        {"GetContinuousStateDerivatives count", true, false,
         [&](fmi3Instance c) { return api().fmi3GetContinuousStateDerivatives(c, states.data(), numStates + 1); },
         "[fmi3GetContinuousStateDerivatives]: Invalid argument nx = " + std::to_string(numStates + 1) +
             ". Expected " + std::to_string(numStates) + "."},
        {"GetEventIndicators count", true, false,
         [&](fmi3Instance c) { return api().fmi3GetEventIndicators(c, states.data(), numIndicators + 1); },
         "[fmi3GetEventIndicators]: Invalid argument ni = " + std::to_string(numIndicators + 1) + ". Expected " +
             std::to_string(numIndicators) + "."},
        {"GetContinuousStates count", true, false,
         [&](fmi3Instance c) { return api().fmi3GetContinuousStates(c, states.data(), numStates + 1); },
         "[fmi3GetContinuousStates]: Invalid argument nx = " + std::to_string(numStates + 1) + ". Expected " +
             std::to_string(numStates) + "."},
        {"DoStep size", false, true,
         [&](fmi3Instance c) {
             bool flag = false;
             double last = 0.0;
             // At no more than 0.001 per sub-step this would take about 1e303 sub-steps, far
             // beyond what an integer can count, so the step is refused before any computing
             // starts.
             return api().fmi3DoStep(c, 0.0, 1e300, true, &flag, &flag, &flag, &last);
         },
         "fmi3DoStep: communicationStepSize = 1e+300 cannot be divided into sub-steps of at most 0.001."},
        {"DoStep past the stop time", false, true,
         [&](fmi3Instance c) {
             bool flag = false;
             double last = 0.0;
             // A step from 0 to 0.5 passes the stop time of 0.25 given at the end of this row. The
             // empty message means that the error status is all the host gets.
             return api().fmi3DoStep(c, 0.0, 0.5, true, &flag, &flag, &flag, &last);
         },
         "", 0.25},
    };
    for (const bool traced : {true, false}) {
        for (const Refusal& refusal : refusals) {
            if ((refusal.modelExchangeOnly && !modelExchange()) || (refusal.coSimulationOnly && modelExchange())) {
                continue;
            }
            SCOPED_TRACE(std::string(refusal.name) + (traced ? ", traced" : ", quiet"));
            // A new instance per row, because the refusal leaves the previous one Terminated.
            fmi3Instance instance = Instantiate(traced);
            ASSERT_NE(instance, nullptr);
            const fmi3String errors[] = {"logStatusError"};
            // The quiet instance starts with logging off and then turns on errors alone, so it
            // still reports the refusal but does not trace its calls.
            if (!traced) {
                ASSERT_EQ(api().fmi3SetDebugLogging(instance, true, 1, errors), fmi3OK);
            }
            // The stop time counts as defined only when the row gives a positive one; the default
            // of 0.0 means an experiment without an end.
            ASSERT_EQ(api().fmi3EnterInitializationMode(instance, false, 0.0, 0.0, refusal.stopTime > 0.0,
                                                        refusal.stopTime),
                      fmi3OK);
            ASSERT_EQ(api().fmi3ExitInitializationMode(instance), fmi3OK);
            // Drops the trace of the initialization, so what follows belongs to the refused call.
            logger_.clear();
            EXPECT_EQ(refusal.call(instance), fmi3Error);
            // A traced instance may also log the call itself under another category, so only the
            // errors are picked out for the comparison.
            std::vector<std::string> errorsSent;
            for (const std::string& message : Messages()) {
                if (message.starts_with("logStatusError: ")) errorsSent.push_back(message);
            }
            std::vector<std::string> expected;
            if (!refusal.message.empty()) expected.push_back("logStatusError: " + refusal.message);
            EXPECT_EQ(errorsSent, expected);
            // Terminated: fmi3Terminate, which needs an initialized instance, is refused.
            logger_.clear();
            // An initialized instance would accept this call, so its refusal shows that the error
            // above has ended the run, even where no message was sent.
            EXPECT_EQ(api().fmi3Terminate(instance), fmi3Error);
            EXPECT_TRUE(Logged("logStatusError: [fmi3Terminate]: Illegal call sequence."));
        }
    }
}

// Events go out under logEvents, the trace under logCalls: a host that
// enables some categories gets exactly those the calls produce. The Model
// Exchange libraries report entering event mode and each discrete update;
// the Co-Simulation libraries have no event mode, and a step that runs to its
// end reports no event.
TEST_P(Fmi3Test, EventsGoOutUnderLogEventsAndOnlyEnabledCategoriesAreSent) {
    const std::vector<std::vector<std::string>> enabledSets = {
        {"logEvents"}, {"logCalls"}, {"logEvents", "logCalls"}, {"logStatusError"}};
    for (const std::vector<std::string>& enabled : enabledSets) {
        SCOPED_TRACE(enabled.front() + (enabled.size() > 1 ? " and more" : ""));
        fmi3Instance instance = Instantiate(false);
        ASSERT_NE(instance, nullptr);
        // Holds pointers into the strings of enabled, which outlive the call that uses them.
        std::vector<fmi3String> names;
        for (const std::string& name : enabled) names.push_back(name.c_str());
        ASSERT_EQ(api().fmi3SetDebugLogging(instance, true, names.size(), names.data()), fmi3OK);
        // Removes anything the logging call itself sent, so the categories collected below come
        // from the model's calls.
        logger_.clear();
        ASSERT_EQ(EnterInitialization(instance), fmi3OK);
        ASSERT_EQ(api().fmi3ExitInitializationMode(instance), fmi3OK);
        // Receives the five flag outputs of a discrete update; a step uses the first three. None
        // of them is checked.
        bool flags[5] = {};
        double next = 0.0;
        if (modelExchange()) {
            ASSERT_EQ(api().fmi3UpdateDiscreteStates(instance, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4],
                                                     &next),
                      fmi3OK);
            ASSERT_EQ(api().fmi3EnterContinuousTimeMode(instance), fmi3OK);
            // Moves the time so that the second pair of events carries t = 0.5 and can be told
            // from the update at t = 0.
            ASSERT_EQ(api().fmi3SetTime(instance, 0.5), fmi3OK);
            ASSERT_EQ(api().fmi3EnterEventMode(instance), fmi3OK);
            ASSERT_EQ(api().fmi3UpdateDiscreteStates(instance, &flags[0], &flags[1], &flags[2], &flags[3], &flags[4],
                                                     &next),
                      fmi3OK);
        } else {
            double last = 0.0;
            ASSERT_EQ(api().fmi3DoStep(instance, 0.0, 0.1, true, &flags[0], &flags[1], &flags[2], &last), fmi3OK);
        }
        std::vector<std::string> events;
        std::set<std::string> categories;
        for (const host::LogRecord& record : logger_.records()) {
            categories.insert(record.category);
            if (record.category == "logEvents") events.push_back(record.text);
        }
        // Errors are never expected, since every call here succeeds; with logStatusError alone
        // enabled, the set must stay empty. Events are expected from Model Exchange only.
        std::set<std::string> expected;
        for (const std::string& name : enabled) {
            if (name == "logCalls" || (name == "logEvents" && modelExchange())) expected.insert(name);
        }
        EXPECT_EQ(categories, expected);
        if (expected.contains("logEvents")) {
            // The update at t = 0, the entry into Event Mode at 0.5 and the update there. The
            // Event Mode that follows initialization is not reported as entered, or there would be
            // four.
            ASSERT_EQ(events.size(), 3u);
            EXPECT_TRUE(events[0].starts_with("fmi3UpdateDiscreteStates: t = 0, ")) << events[0];
            EXPECT_EQ(events[1], "fmi3EnterEventMode: t = 0.5");
            EXPECT_TRUE(events[2].starts_with("fmi3UpdateDiscreteStates: t = 0.5, ")) << events[2];
        }
    }
}

// A restored state brings back the mode it was taken in, from any mode,
// Terminated by an error included: the importer may restore a state taken
// before the error and go on. An initialized Model Exchange state keeps Event
// or Continuous-Time Mode where the instance is in one of them (the state does
// not tell them apart) and comes back in Event Mode otherwise. Each mode is
// probed with a call only that mode admits.
TEST_P(Fmi3Test, ARestoredStateBringsBackItsModeAfterAnError) {
    // The order matters: each value lies one stage further on than the one before, and reach
    // compares with >= to pass through all the stages up to its goal.
    enum At { kInstantiated, kInitialization, kInitialized, kContinuousTime };
    // What happens between taking the state and restoring it: an error, or a move to one of the
    // two Model Exchange modes.
    enum Into { kAfterError, kInEventMode, kInContinuousTime };
    struct Case {
        At taken;
        Into into;
        At expected;
        bool modelExchangeOnly;
    };
    // The fourth row, for example, takes the state in Continuous-Time Mode, terminates the
    // instance by an error, restores, and expects Event Mode, since a Terminated instance has no
    // mode of its own to keep.
    const Case cases[] = {
        {kInstantiated, kAfterError, kInstantiated, false},
        {kInitialization, kAfterError, kInitialization, false},
        {kInitialized, kAfterError, kInitialized, false},  // Step Mode, or Event Mode
        {kContinuousTime, kAfterError, kInitialized, true},
        {kContinuousTime, kInContinuousTime, kContinuousTime, true},
        {kInitialized, kInContinuousTime, kContinuousTime, true},
        {kContinuousTime, kInEventMode, kInitialized, true},
    };
    bool flags[5] = {};
    double next = 0.0;
    // Cumulative: kContinuousTime runs all three blocks, kInitialized the first two, and
    // kInstantiated none.
    const auto reach = [&](fmi3Instance instance, At at) {
        if (at >= kInitialization) {
            ASSERT_EQ(EnterInitialization(instance), fmi3OK);
        }
        if (at >= kInitialized) {
            ASSERT_EQ(api().fmi3ExitInitializationMode(instance), fmi3OK);
        }
        if (at >= kContinuousTime) {
            ASSERT_EQ(api().fmi3UpdateDiscreteStates(instance, &flags[0], &flags[1], &flags[2], &flags[3],
                                                     &flags[4], &next),
                      fmi3OK);
            ASSERT_EQ(api().fmi3EnterContinuousTimeMode(instance), fmi3OK);
        }
    };
    // The one call each mode alone admits.
    const auto probe = [&](fmi3Instance instance, At at) {
        switch (at) {
            case kInstantiated: return EnterInitialization(instance);
            case kInitialization: return api().fmi3ExitInitializationMode(instance);
            case kInitialized: {
                // The kinds differ here: an initialized Model Exchange instance is in Event Mode,
                // which this call leaves, while a Co-Simulation instance is ready to step.
                if (modelExchange()) return api().fmi3EnterContinuousTimeMode(instance);
                double last = 0.0;
                return api().fmi3DoStep(instance, 0.0, 0.01, true, &flags[0], &flags[1], &flags[2], &last);
            }
            case kContinuousTime: return api().fmi3SetTime(instance, 0.01);
        }
        // No listed value gets here, but the function has to return something. Fatal matches
        // neither the OK nor the error that the callers expect.
        return fmi3Fatal;
    };
    // Logging on and off take different paths through the library, and a state may be used
    // directly or after serialization. That makes four rounds: 28 runs for Model Exchange with its
    // seven cases and 12 for Co-Simulation with three.
    for (const bool loggingOn : {false, true}) {
        for (const bool deserialized : {false, true}) {
            for (const Case& c : cases) {
                if (c.modelExchangeOnly && !modelExchange()) continue;
                SCOPED_TRACE(testing::Message() << "taken " << c.taken << ", into " << c.into << ", loggingOn "
                                                << loggingOn << ", deserialized " << deserialized);
                fmi3Instance instance = Instantiate(loggingOn);
                ASSERT_NE(instance, nullptr);
                reach(instance, c.taken);
                fmi3FMUState state = nullptr;
                ASSERT_EQ(api().fmi3GetFMUState(instance, &state), fmi3OK);
                // Replaces the state by one rebuilt from its bytes. The original is freed first,
                // so the restore cannot draw on it.
                if (deserialized) {
                    std::size_t size = 0;
                    ASSERT_EQ(api().fmi3SerializedFMUStateSize(instance, state, &size), fmi3OK);
                    std::vector<fmi3Byte> bytes(size);
                    ASSERT_EQ(api().fmi3SerializeFMUState(instance, state, bytes.data(), size), fmi3OK);
                    ASSERT_EQ(api().fmi3FreeFMUState(instance, &state), fmi3OK);
                    ASSERT_EQ(api().fmi3DeserializeFMUState(instance, bytes.data(), size, &state), fmi3OK);
                }
                switch (c.into) {
                    case kAfterError: {
                        const fmi3ValueReference unknown = 9999;
                        double value = 0.0;
                        // Reading an unknown reference is an error in any mode, which makes it a
                        // uniform way to terminate the instance.
                        ASSERT_EQ(api().fmi3GetFloat64(instance, &unknown, 1, &value, 1), fmi3Error);
                        // Terminated: the mode the state was taken in is refused.
                        ASSERT_EQ(probe(instance, c.taken), fmi3Error);
                        break;
                    }
                    case kInEventMode:
                        // A state taken after initialization already finds the instance in Event
                        // Mode; one taken in Continuous-Time Mode needs the change.
                        if (c.taken == kContinuousTime) {
                            ASSERT_EQ(api().fmi3EnterEventMode(instance), fmi3OK);
                        }
                        break;
                    case kInContinuousTime:
                        // The reverse: the instance moves on from Event Mode unless reach has
                        // already brought it to Continuous-Time Mode.
                        if (c.taken != kContinuousTime) {
                            ASSERT_EQ(api().fmi3EnterContinuousTimeMode(instance), fmi3OK);
                        }
                        break;
                }
                ASSERT_EQ(api().fmi3SetFMUState(instance, state), fmi3OK);
                // Probed once, because a successful probe changes the mode or the time and a
                // second one would test something else.
                EXPECT_EQ(probe(instance, c.expected), fmi3OK);
                // Restoring does not use up the state; it still belongs to the caller and is freed
                // while the instance exists.
                EXPECT_EQ(api().fmi3FreeFMUState(instance, &state), fmi3OK);
            }
        }
    }
}

// Runs each test of the fixture once per deliverable, so the bodies choose between Model Exchange
// and Co-Simulation at run time.
INSTANTIATE_TEST_SUITE_P(Libraries, Fmi3Test, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
