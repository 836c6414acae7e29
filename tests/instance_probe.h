// Looks inside an instance through its own serialized FMU state, as a host that
// stores states sees it: the value-field image, the DataVector, EventState and
// StartValues sections, and crafted states written back. Also the run-up to
// Running and the logger's messages by category.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "runtime/instance.h"
#include "runtime/snapshot.h"
#include "tests/support.h"

namespace corvane::test {

using Bytes = std::vector<unsigned char>;

// Setup and initialization: the instance ends Running and evaluated.
inline void StartRun(LoadedFmu& fmu, fmi2Component c, double startTime = 0.0) {
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(StartExperiment(fmu, c, startTime), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
}

// One library per parameter, whose tests start instances of its own kind.
class StartedLibraryTest : public testing::TestWithParam<Deliverable> {
protected:
    StartedLibraryTest() : fmu_(GetParam()) {}
    fmi2Component StartedInstance() {
        fmi2Component c = fmu_.Instantiate();
        StartRun(fmu_, c);
        return c;
    }
    LoadedFmu fmu_;
};

// The instance's state as serialized bytes; the block is released again.
inline Bytes SerializedState(LoadedFmu& fmu, fmi2Component c) {
    fmi2FMUstate state = nullptr;
    EXPECT_EQ(fmu.api().fmi2GetFMUstate(c, &state), fmi2OK);
    size_t size = 0;
    EXPECT_EQ(fmu.api().fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    Bytes bytes(size);
    EXPECT_EQ(fmu.api().fmi2SerializeFMUstate(c, state, reinterpret_cast<fmi2Byte*>(bytes.data()), size), fmi2OK);
    EXPECT_EQ(fmu.api().fmi2FreeFMUstate(c, &state), fmi2OK);
    return bytes;
}

// Deserializes the bytes and restores the instance from them.
inline fmi2Status RestoreSerialized(LoadedFmu& fmu, fmi2Component c, const Bytes& bytes) {
    fmi2FMUstate state = nullptr;
    fmi2Status status =
        fmu.api().fmi2DeSerializeFMUstate(c, reinterpret_cast<const fmi2Byte*>(bytes.data()), bytes.size(), &state);
    if (status != fmi2OK) return status;
    status = fmu.api().fmi2SetFMUstate(c, state);
    EXPECT_EQ(fmu.api().fmi2FreeFMUstate(c, &state), fmi2OK);
    return status;
}

template <typename T>
T ReadAt(const Bytes& bytes, std::size_t offset) {
    T value{};
    EXPECT_LE(offset + sizeof value, bytes.size());
    if (offset + sizeof value <= bytes.size()) std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <typename T>
void WriteAt(Bytes& bytes, std::size_t offset, const T& value) {
    ASSERT_LE(offset + sizeof value, bytes.size());
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

inline SnapshotImage ImageOf(const Bytes& bytes) { return ReadAt<SnapshotImage>(bytes, kSnapshotHeaderSize); }
inline SnapshotImage ImageOf(LoadedFmu& fmu, fmi2Component c) { return ImageOf(SerializedState(fmu, c)); }

// The section layout of a state, as its image describes it.
inline SnapshotLayout LayoutOf(const LoadedFmu& fmu, const Bytes& state) {
    const SnapshotImage image = ImageOf(state);
    return SnapshotLayout::For(fmu.constants(), image.withStartValues != 0,
                               static_cast<std::size_t>(image.messageLength));
}

// `count` doubles or words of a section starting at `offset`.
template <typename T>
std::vector<T> SectionOf(const Bytes& bytes, std::size_t offset, int count) {
    std::vector<T> values;
    for (int i = 0; i < count; ++i) values.push_back(ReadAt<T>(bytes, offset + sizeof(T) * static_cast<std::size_t>(i)));
    return values;
}

// Raises the instance's own model status with a message, its values untouched,
// by restoring its state with the status and message replaced: a failure
// pending in this instance alone, as a failed initialization leaves one.
inline void PendFailure(LoadedFmu& fmu, fmi2Component c, int code, const std::string& message) {
    Bytes state = SerializedState(fmu, c);
    const SnapshotLayout layout = LayoutOf(fmu, state);
    WriteAt(state, layout.errorStatus, static_cast<std::int64_t>(code));
    std::size_t at = layout.texts;
    for (int i = 0; i < fmu.constants().numStrings; ++i) {
        at += std::strlen(reinterpret_cast<const char*>(state.data() + at)) + 1;
    }
    state.resize(at);
    state.insert(state.end(), message.begin(), message.end());
    state.push_back(0);
    WriteAt(state, 8, static_cast<std::int64_t>(state.size()));
    ASSERT_EQ(RestoreSerialized(fmu, c, state), fmi2OK);
}

// The formatted texts the logger received under a category.
inline std::vector<std::string> Messages(LoadedFmu& fmu, const std::string& category) {
    std::vector<std::string> texts;
    for (const auto& record : fmu.logger().records()) {
        if (record.category == category) texts.push_back(record.text);
    }
    return texts;
}

}  // namespace corvane::test
