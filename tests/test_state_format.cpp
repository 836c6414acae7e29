// The serialized FMU state as a format that outlives a build: its version,
// the refusal of another version or another model's state with a message
// that says so, a golden state that pins the layout to its version, and the
// result file name a restored state gives back.
#include <gmock/gmock.h>

#include <cstdint>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

fmi2Status Deserialize(LoadedFmu& fmu, fmi2Component c, const Bytes& bytes) {
    fmi2FMUstate state = nullptr;
    const fmi2Status status =
        fmu.api().fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()), bytes.size(), &state);
    if (state != nullptr) {
        EXPECT_EQ(fmu.api().fmi2FreeFMUstate(c, &state), fmi2OK);
    }
    return status;
}

using StateFormat = StartedLibraryTest;

TEST_P(StateFormat, AnotherVersionRefusedWithItsNumber) {
    fmi2Component c = StartedInstance();
    for (const std::uint32_t version : {0u, kSnapshotFormatVersion - 1, kSnapshotFormatVersion + 1}) {
        Bytes bytes = SerializedState(fmu_, c);
        WriteAt(bytes, 0, std::uint64_t{kSnapshotMark} | std::uint64_t{version} << 32);
        fmu_.logger().clear();
        EXPECT_EQ(Deserialize(fmu_, c, bytes), fmi2Error);
        EXPECT_EQ(Messages(fmu_, "error"),
                  std::vector<std::string>{"fmi2DeSerializeFMUstate: serializedState is of format version " +
                                           std::to_string(version) + "; this library reads version " +
                                           std::to_string(kSnapshotFormatVersion)});
    }
}

TEST_P(StateFormat, AnotherModelsStateRefused) {
    // Every other library's state, of either kind, as this one's host would be handed it.
    fmi2Component c = StartedInstance();
    for (const Deliverable& other : kDeliverables) {
        if (other.model == GetParam().model) continue;
        SCOPED_TRACE(other.name());
        LoadedFmu foreign(other);
        fmi2Component f = foreign.Instantiate();
        StartRun(foreign, f);
        const Bytes bytes = SerializedState(foreign, f);
        fmu_.logger().clear();
        EXPECT_EQ(Deserialize(fmu_, c, bytes), fmi2Error);
        EXPECT_EQ(Messages(fmu_, "error"),
                  std::vector<std::string>{std::string("fmi2DeSerializeFMUstate: serializedState was taken from "
                                                       "another model than ") + GetParam().name()});
    }
}

// The result file name reads as its start value whenever it designates no text.
TEST_P(StateFormat, UnsetResultFileNameReadsItsStartValue) {
    const auto ref = static_cast<fmi2ValueReference>(fmu_.constants().stringRef());
    auto name = [&](fmi2Component c) {
        fmi2String text = nullptr;
        EXPECT_EQ(fmu_.api().fmi2GetString(c, &ref, 1, &text), fmi2OK);
        return std::string(text != nullptr ? text : "(null)");
    };
    fmi2Component c = fmu_.Instantiate();
    EXPECT_EQ(name(c), "DISABLED") << "fresh";
    StartRun(fmu_, c);
    const Bytes unnamed = SerializedState(fmu_, c);
    ASSERT_EQ(fmu_.api().fmi2Terminate(c), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2Reset(c), fmi2OK);
    EXPECT_EQ(name(c), "DISABLED") << "after fmi2Reset";

    StartRun(fmu_, c);
    ASSERT_EQ(SetResultFileName(fmu_, c, "later.bin"), fmi2OK);
    EXPECT_EQ(name(c), "later.bin");
    ASSERT_EQ(RestoreSerialized(fmu_, c, unnamed), fmi2OK);
    EXPECT_EQ(name(c), "DISABLED") << "after restoring a state taken before any name was set";
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, StateFormat, testing::ValuesIn(kDeliverables), DeliverableName());

// --- The golden state: J1 Co-Simulation after three steps of 0.5 s over the
// torque step, with a result file name set. Its bytes are the layout of the
// current format version; a layout change makes them differ, and then the
// version must be raised and a golden state of the new version kept.

std::string Hex(const Bytes& bytes) {
    std::ostringstream text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        text << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(bytes[i]);
        if (i % 32 == 31 || i + 1 == bytes.size()) text << '\n';
    }
    return text.str();
}

std::filesystem::path GoldenPath(std::uint32_t version) {
    return std::filesystem::path(CORVANE_SOURCE_DIR) / "tests" / "fixtures" /
           ("state_j1_cs_v" + std::to_string(version) + ".hex");
}

Bytes GoldenScenario(LoadedFmu& fmu, fmi2Component c) {
    EXPECT_EQ(fmu.api().fmi2SetupExperiment(c, fmi2False, 0.0, 0.0, fmi2True, 3.0), fmi2OK);
    EXPECT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    EXPECT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
    for (int step = 0; step < 3; ++step) EXPECT_EQ(fmu.api().fmi2DoStep(c, 0.5 * step, 0.5, fmi2True), fmi2OK);
    EXPECT_EQ(SetResultFileName(fmu, c, "golden.bin"), fmi2OK);
    return SerializedState(fmu, c);
}

TEST(GoldenState, BytesOfThisFormatVersionAreUnchanged) {
    LoadedFmu fmu(kDeliverables[1]);
    ASSERT_STREQ(fmu.deliverable().name(), "Corvane_J1_FMU_CS");
    const std::string now = Hex(GoldenScenario(fmu, fmu.Instantiate()));
    std::ifstream in(GoldenPath(kSnapshotFormatVersion));
    ASSERT_TRUE(in) << "no golden state of format version " << kSnapshotFormatVersion << "; keep this one as "
                    << GoldenPath(kSnapshotFormatVersion) << ":\n"
                    << now;
    const std::string golden((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(now, golden) << "the serialized state's layout changed under format version " << kSnapshotFormatVersion
                           << ": raise kSnapshotFormatVersion (runtime/snapshot.h) and keep the new golden state";
}

TEST(GoldenState, RestoresToTheValuesOfItsScenario) {
    LoadedFmu fmu(kDeliverables[1]);
    std::ifstream in(GoldenPath(kSnapshotFormatVersion));
    ASSERT_TRUE(in);
    Bytes golden;
    for (std::string pair; in >> std::setw(2) >> pair;) golden.push_back(static_cast<unsigned char>(std::stoi(pair, nullptr, 16)));
    fmi2Component live = fmu.Instantiate();
    GoldenScenario(fmu, live);
    fmi2Component restored = fmu.Instantiate();
    StartRun(fmu, restored);
    ASSERT_EQ(RestoreSerialized(fmu, restored, golden), fmi2OK);
    for (int reference = 0; reference < fmu.constants().dataVectorLength; ++reference) {
        EXPECT_EQ(RealValue(fmu, restored, reference), RealValue(fmu, live, reference)) << "reference " << reference;
    }
    EXPECT_NEAR(RealValue(fmu, restored, j1::cs::time), 1.5, 1e-12);  // after its sub-steps
}

}  // namespace
}  // namespace corvane::test
