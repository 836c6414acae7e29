// Instances of one library share nothing, in either FMI version. A model
// failure, its status and message belong to the instance that had it and
// reach the host through that instance's own environment (every instance
// here logs into a logger of its own). Instances made before or after it, on
// the same thread or another, run as if it never happened, while the failing
// instance itself keeps failing exactly as a single instance does. Healthy
// instances run side by side answer, stream and write their result files
// exactly as each does alone.
#include <deque>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>
#include <variant>
#include <vector>

#include "host/temporary_directory.h"
#include "tests/run_track.h"

namespace corvane::test {
namespace {

using Bytes = std::vector<fmi2Byte>;

enum class Version { Fmi2, Fmi3 };

const char* NameOf(Version version) { return version == Version::Fmi3 ? "Fmi3" : "Fmi2"; }

void PrintTo(Version version, std::ostream* os) { *os << NameOf(version); }

// Instances of one library of the binding's version, each logging into its
// own logger (its instance environment), freed with the object.
template <typename Binding>
class Instances {
public:
    explicit Instances(const Deliverable& deliverable)
        : deliverable_(deliverable), library_(OpenLibrary<Binding>(deliverable)) {}

    Binding& Instantiate(const std::string& name) {
        Entry& entry = entries_.emplace_back();
        entry.name = name;
        entry.callbacks = CallbacksInto<Binding>(entry.logger);
        return entry.instance.emplace(*library_, TypeOf(deliverable_), name, deliverable_.model->guid, "",
                                      entry.callbacks, true);
    }

    void Free(Binding& instance) {
        for (Entry& entry : entries_) {
            if (entry.instance && &*entry.instance == &instance) entry.instance.reset();
        }
    }

    // Setup and both initialization calls; the status of the last.
    fmi2Status Initialize(Binding& instance) {
        EXPECT_EQ(instance.setupExperiment(std::nullopt, 0.0, std::nullopt), fmi2OK);
        EXPECT_EQ(instance.enterInitializationMode(), fmi2OK);
        return instance.exitInitializationMode();
    }

    // Initialized; Model Exchange goes on from Event Mode into Continuous-Time Mode.
    Binding& Started(const std::string& name) {
        Binding& instance = Instantiate(name);
        EXPECT_EQ(Initialize(instance), fmi2OK);
        if (deliverable_.kind == host::Interface::ModelExchange) {
            fmi2EventInfo info{};
            EXPECT_EQ(instance.newDiscreteStates(info), fmi2OK);
            EXPECT_EQ(instance.enterContinuousTimeMode(), fmi2OK);
        }
        return instance;
    }

    // The failing start value set: fmi2ExitInitializationMode (or its FMI 3.0 twin) fails.
    Binding& Failed(const std::string& name, const FailingStart& failing) {
        Binding& instance = Instantiate(name);
        const auto vr = static_cast<fmi2ValueReference>(failing.reference);
        EXPECT_EQ(instance.setReal(std::span(&vr, 1), std::span(&failing.value, 1)), fmi2OK);
        EXPECT_EQ(Initialize(instance), fmi2Error);
        return instance;
    }

    // One accepted step from t to t + size: a communication step, or a new
    // time and a completed integrator step.
    fmi2Status AcceptStep(Binding& instance, double t, double size) {
        if (deliverable_.kind == host::Interface::CoSimulation) return instance.doStep(t, size, true);
        const fmi2Status timeSet = instance.setTime(t + size);
        if (timeSet != fmi2OK) return timeSet;
        bool enterEventMode = false;
        bool terminateSimulation = false;
        return instance.completedIntegratorStep(true, enterEventMode, terminateSimulation);
    }

    Bytes SerializedState(Binding& instance) {
        void* state = nullptr;
        EXPECT_EQ(instance.getFMUstate(&state), fmi2OK);
        std::size_t size = 0;
        EXPECT_EQ(instance.serializedFMUstateSize(state, &size), fmi2OK);
        Bytes bytes(size);
        EXPECT_EQ(instance.serializeFMUstate(state, bytes), fmi2OK);
        EXPECT_EQ(instance.freeFMUstate(&state), fmi2OK);
        return bytes;
    }

    fmi2Status RestoreSerialized(Binding& instance, const Bytes& bytes) {
        void* state = nullptr;
        fmi2Status status = instance.deSerializeFMUstate(bytes, &state);
        if (status != fmi2OK) return status;
        status = instance.setFMUstate(state);
        EXPECT_EQ(instance.freeFMUstate(&state), fmi2OK);
        return status;
    }

    // Every error message as "<instance name> <text>", taken from each
    // instance's own logger, instance by instance in the order they were made.
    std::vector<std::string> Errors() const {
        std::vector<std::string> errors;
        for (const Entry& entry : entries_) {
            for (const host::LogRecord& record : entry.logger.records()) {
                if (record.status == fmi2Error) errors.push_back(entry.name + " " + record.text);
            }
        }
        return errors;
    }

private:
    struct Entry {
        std::string name;
        host::RecordingLogger logger;
        typename Binding::Callbacks callbacks{};
        std::optional<Binding> instance;
    };

    const Deliverable& deliverable_;
    std::unique_ptr<typename Binding::Library> library_;
    std::deque<Entry> entries_;  // a deque: the callbacks hold their logger's address
};

using AnyInstances = std::variant<Instances<host::FmuInstance>, Instances<host::Fmi3Instance>>;

AnyInstances Open(Version version, const Deliverable& deliverable) {
    if (version == Version::Fmi3) return AnyInstances(std::in_place_index<1>, deliverable);
    return AnyInstances(std::in_place_index<0>, deliverable);
}

class InstanceIsolation : public testing::TestWithParam<std::tuple<Version, FailingStart>> {
protected:
    InstanceIsolation() : fmu_(Open(std::get<0>(GetParam()), failing().deliverable)) {}

    const FailingStart& failing() const { return std::get<1>(GetParam()); }
    // The runtime's own message, naming the function of the version's face.
    std::string failure() const {
        return std::string(std::get<0>(GetParam()) == Version::Fmi3 ? "[fmi3" : "[fmi2") +
               "ExitInitializationMode]: Error at t=0.0000000000000000e+00: index-1 and derivative evaluation failure\n";
    }

    AnyInstances fmu_;
};


TEST_P(InstanceIsolation, AFailureLeavesEarlierAndLaterInstancesAlone) {
    std::visit([&](auto& fmu) {
        auto& earlier = fmu.Started("earlier");
        auto& failed = fmu.Failed("failed", failing());
        EXPECT_EQ(fmu.AcceptStep(earlier, 0.0, 0.01), fmi2OK);
        EXPECT_EQ(fmu.AcceptStep(earlier, 0.01, 0.01), fmi2OK);
        fmu.Free(failed);
        auto& later = fmu.Started("later");
        EXPECT_EQ(fmu.AcceptStep(later, 0.0, 0.01), fmi2OK);
        EXPECT_EQ(fmu.Errors(), std::vector<std::string>{"failed " + failure()});
    }, fmu_);
}

TEST_P(InstanceIsolation, AnotherThreadNeverSeesTheFailure) {
    std::visit([&](auto& fmu) {
        fmu.Failed("failed", failing());
        fmi2Status stepped = fmi2Fatal;
        std::thread other([&] {
            auto& instance = fmu.Started("other");
            stepped = fmu.AcceptStep(instance, 0.0, 0.01);
        });
        other.join();
        EXPECT_EQ(stepped, fmi2OK);
        EXPECT_EQ(fmu.Errors(), std::vector<std::string>{"failed " + failure()});
    }, fmu_);
}

// The status stays raised for the failing instance: after a reset its next
// initialization fails again with the first message, as a lone instance does.
TEST_P(InstanceIsolation, TheFailingInstanceKeepsItsRaisedStatus) {
    std::visit([&](auto& fmu) {
        auto& failed = fmu.Failed("failed", failing());
        auto& healthy = fmu.Started("healthy");
        ASSERT_EQ(failed.reset(), fmi2OK);
        EXPECT_EQ(fmu.Initialize(failed), fmi2Error);
        EXPECT_EQ(fmu.AcceptStep(healthy, 0.0, 0.01), fmi2OK);
        EXPECT_EQ(fmu.Errors(), (std::vector<std::string>{"failed " + failure(), "failed " + failure()}));
    }, fmu_);
}

// A state carries the status and message of the instance it was taken from:
// restored into another instance, it raises or clears that instance's status.
TEST_P(InstanceIsolation, AStateCarriesItsInstancesStatusAndMessage) {
    std::visit([&](auto& fmu) {
        auto& failed = fmu.Failed("failed", failing());
        auto& healthy = fmu.Started("healthy");
        const Bytes failedState = fmu.SerializedState(failed);
        const Bytes healthyState = fmu.SerializedState(healthy);

        ASSERT_EQ(fmu.RestoreSerialized(failed, healthyState), fmi2OK);
        ASSERT_EQ(failed.reset(), fmi2OK);
        EXPECT_EQ(fmu.Initialize(failed), fmi2OK);

        ASSERT_EQ(fmu.RestoreSerialized(healthy, failedState), fmi2OK);
        ASSERT_EQ(healthy.reset(), fmi2OK);
        EXPECT_EQ(fmu.Initialize(healthy), fmi2Error);
        EXPECT_EQ(fmu.Errors(), (std::vector<std::string>{"failed " + failure(), "healthy " + failure()}));
    }, fmu_);
}

// After an error a host may restore a state saved before it and go on from
// there: the instance answers as the one the state was taken from.
TEST_P(InstanceIsolation, ARestoredStateResumesAfterAnError) {
    std::visit([&](auto& fmu) {
        auto& failed = fmu.Failed("failed", failing());
        auto& healthy = fmu.Started("healthy");
        ASSERT_EQ(fmu.RestoreSerialized(failed, fmu.SerializedState(healthy)), fmi2OK);
        // An FMI 3.0 state does not tell Event Mode from Continuous-Time Mode:
        // restored into a Terminated instance it comes back in Event Mode, and
        // the host moves it on, as it would after initialization.
        if (std::get<0>(GetParam()) == Version::Fmi3 &&
            failing().deliverable.kind == host::Interface::ModelExchange) {
            EXPECT_EQ(failed.enterContinuousTimeMode(), fmi2OK);
        }
        EXPECT_EQ(fmu.AcceptStep(failed, 0.0, 0.01), fmi2OK);
        EXPECT_EQ(fmu.AcceptStep(healthy, 0.0, 0.01), fmi2OK);
        EXPECT_EQ(fmu.Errors(), std::vector<std::string>{"failed " + failure()});
    }, fmu_);
}

struct VersionedName {
    template <typename Row>
    std::string operator()(const testing::TestParamInfo<std::tuple<Version, Row>>& info) const {
        const Row& row = std::get<1>(info.param);
        if constexpr (std::is_same_v<Row, FailingStart>) {
            return std::string(NameOf(std::get<0>(info.param))) + "_" + row.deliverable.name();
        } else {
            return std::string(NameOf(std::get<0>(info.param))) + "_" + row.name();
        }
    }
};

INSTANTIATE_TEST_SUITE_P(FailingLibraries, InstanceIsolation,
                         testing::Combine(testing::Values(Version::Fmi2, Version::Fmi3),
                                          testing::ValuesIn(kFailingStarts)),
                         VersionedName());

// Three instances of one library, each with its own input ramp and result
// file, run one after another and then side by side, stepped in turn: each
// answers every call, streams every live packet, sends every message and
// writes every result-file byte as it did alone.
template <typename Binding>
void CheckSideBySide(const Deliverable& deliverable) {
    constexpr int kInstances = 3;
    constexpr int kSteps = 200;
    const std::unique_ptr<typename Binding::Library> library = OpenLibrary<Binding>(deliverable);
    host::TemporaryDirectory folder("corvane-isolation-");
    const auto add = [&](std::deque<Track<Binding>>& tracks, int i) -> Track<Binding>& {
        return tracks.emplace_back(*library, deliverable, 0.5 * i, nullptr,
                                   folder.path() / ("instance" + std::to_string(i) + ".bin"));
    };
    std::deque<Track<Binding>> alone;
    for (int i = 0; i < kInstances; ++i) {
        Track<Binding>& track = add(alone, i);
        track.Start();
        for (int k = 0; k < kSteps; ++k) track.Step(k);
        track.Finish();
    }
    std::deque<Track<Binding>> together;
    for (int i = 0; i < kInstances; ++i) add(together, i).Start();
    for (int k = 0; k < kSteps; ++k) {
        for (Track<Binding>& track : together) track.Step(k);
    }
    for (Track<Binding>& track : together) track.Finish();

    for (int i = 0; i < kInstances; ++i) {
        SCOPED_TRACE("instance " + std::to_string(i));
        EXPECT_FALSE(alone[i].failed());
        EXPECT_FALSE(alone[i].packets().empty());
        // More than the header and the parameter record: samples follow.
        EXPECT_GT(alone[i].resultBytes().size(),
                  sizeof(double) * static_cast<std::size_t>(2 + deliverable.constants().numParameters));
        EXPECT_TRUE(together[i].answers() == alone[i].answers()) << "answers differ";
        EXPECT_TRUE(together[i].packets() == alone[i].packets()) << "live packets differ";
        EXPECT_EQ(together[i].texts(), alone[i].texts());
        EXPECT_TRUE(together[i].resultBytes() == alone[i].resultBytes()) << "result files differ";
    }
    // The inputs differ, so anything shared between the instances would show.
    EXPECT_FALSE(alone[0].answers() == alone[1].answers());
    EXPECT_FALSE(alone[0].resultBytes() == alone[1].resultBytes());
}

class SideBySide : public testing::TestWithParam<std::tuple<Version, Deliverable>> {};

TEST_P(SideBySide, InstancesRunTogetherAsEachRunsAlone) {
    const auto& [version, deliverable] = GetParam();
    if (version == Version::Fmi3) {
        CheckSideBySide<host::Fmi3Instance>(deliverable);
    } else {
        CheckSideBySide<host::FmuInstance>(deliverable);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, SideBySide,
                         testing::Combine(testing::Values(Version::Fmi2, Version::Fmi3),
                                          testing::ValuesIn(kDeliverables)),
                         VersionedName());

}  // namespace
}  // namespace corvane::test
