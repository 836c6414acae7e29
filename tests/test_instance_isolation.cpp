// Instances of one library share nothing: a model failure, its status and
// message belong to the instance that had it. Instances made before or after
// it, on the same thread or another, run as if it never happened, while the
// failing instance itself keeps failing exactly as a single instance does.
#include <string>
#include <thread>
#include <vector>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

class InstanceIsolation : public testing::TestWithParam<FailingStart> {
protected:
    InstanceIsolation() : fmu_(GetParam().deliverable) {}

    fmi2Component Started(const char* name) {
        fmi2Component c = fmu_.Instantiate(fmuType(), false, name);
        StartRun(fmu_, c);
        return c;
    }

    // Sets the failing start value and initializes: fmi2ExitInitializationMode fails.
    fmi2Component Failed(const char* name) {
        fmi2Component c = fmu_.Instantiate(fmuType(), false, name);
        EXPECT_EQ(StartExperiment(fmu_, c), fmi2OK);
        EXPECT_EQ(SetRealValue(fmu_, c, GetParam().reference, GetParam().value), fmi2OK);
        EXPECT_EQ(fmu_.api().fmi2EnterInitializationMode(c), fmi2OK);
        EXPECT_EQ(fmu_.api().fmi2ExitInitializationMode(c), fmi2Error);
        return c;
    }

    fmi2Type fmuType() const {
        return GetParam().deliverable.kind == host::Interface::ModelExchange ? fmi2ModelExchange : fmi2CoSimulation;
    }

    // Error messages with the name of the instance that sent them.
    std::vector<std::string> Errors() {
        std::vector<std::string> errors;
        for (const auto& record : fmu_.logger().records()) {
            if (record.category == "error") errors.push_back(record.instanceName + " " + record.text);
        }
        return errors;
    }

    LoadedFmu fmu_;
};

const std::string kFailure =
    "[fmi2ExitInitializationMode]: Error at t=0.0000000000000000e+00: index-1 and derivative evaluation failure\n";

TEST_P(InstanceIsolation, AFailureLeavesEarlierAndLaterInstancesAlone) {
    fmi2Component earlier = Started("earlier");
    fmi2Component failed = Failed("failed");
    EXPECT_EQ(AcceptStep(fmu_, earlier, 0.0, 0.01), fmi2OK);
    EXPECT_EQ(AcceptStep(fmu_, earlier, 0.01, 0.01), fmi2OK);
    fmu_.Free(failed);
    fmi2Component later = Started("later");
    EXPECT_EQ(AcceptStep(fmu_, later, 0.0, 0.01), fmi2OK);
    EXPECT_EQ(Errors(), std::vector<std::string>{"failed " + kFailure});
}

TEST_P(InstanceIsolation, AnotherThreadNeverSeesTheFailure) {
    Failed("failed");
    fmi2Status stepped = fmi2Fatal;
    std::thread other([&] {
        fmi2Component c = Started("other");
        stepped = AcceptStep(fmu_, c, 0.0, 0.01);
    });
    other.join();
    EXPECT_EQ(stepped, fmi2OK);
    EXPECT_EQ(Errors(), std::vector<std::string>{"failed " + kFailure});
}

// The status stays raised for the failing instance: after fmi2Reset its next
// initialization fails again with the first message, as a lone instance does.
TEST_P(InstanceIsolation, TheFailingInstanceKeepsItsRaisedStatus) {
    fmi2Component failed = Failed("failed");
    fmi2Component healthy = Started("healthy");
    ASSERT_EQ(fmu_.api().fmi2Reset(failed), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu_, failed), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2EnterInitializationMode(failed), fmi2OK);
    EXPECT_EQ(fmu_.api().fmi2ExitInitializationMode(failed), fmi2Error);
    EXPECT_EQ(AcceptStep(fmu_, healthy, 0.0, 0.01), fmi2OK);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"failed " + kFailure, "failed " + kFailure}));
}

// A state carries the status and message of the instance it was taken from.
TEST_P(InstanceIsolation, AStateCarriesItsInstancesStatusAndMessage) {
    fmi2Component failed = Failed("failed");
    fmi2Component healthy = Started("healthy");
    const Bytes failedState = SerializedState(fmu_, failed);
    const Bytes healthyState = SerializedState(fmu_, healthy);

    ASSERT_EQ(RestoreSerialized(fmu_, failed, healthyState), fmi2OK);
    EXPECT_EQ(AcceptStep(fmu_, failed, 0.0, 0.01), fmi2OK);

    ASSERT_EQ(RestoreSerialized(fmu_, healthy, failedState), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2Reset(healthy), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu_, healthy), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2EnterInitializationMode(healthy), fmi2OK);
    EXPECT_EQ(fmu_.api().fmi2ExitInitializationMode(healthy), fmi2Error);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"failed " + kFailure, "healthy " + kFailure}));
}

INSTANTIATE_TEST_SUITE_P(FailingLibraries, InstanceIsolation, testing::ValuesIn(kFailingStarts), FailingStartName());

}  // namespace
}  // namespace corvane::test
