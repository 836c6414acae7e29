// FMU state snapshots through the built libraries: block sizes, round trips,
// the serialized form, and the refusal of states that are not this library's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

// Bytes of a state besides the record image and the string text: header words,
// DataVector, EventState, StartValues (Model Exchange-type only), ErrorStatus.
struct SectionBytes {
    // Larger than the other count for the same library, because this instance type also stores its
    // start values.
    std::size_t modelExchangeType;
    std::size_t coSimulationType;
};
// Written out as numbers and not computed from the layout code, so a change of the layout shows up
// as a failing size. Each library has both counts because the tests instantiate it as both types,
// whatever its name says.
const std::map<std::string, SectionBytes> kSectionBytes = {
    {"Corvane_J1_FMU_ME", {368, 216}},
    {"Corvane_J1_FMU_CS", {280, 152}},
    {"Corvane_SD1_FMU_ME", {344, 184}},
    {"Corvane_SD1_FMU_CS", {312, 168}},
};

// Reads the second header word: the tag takes the first 8 bytes of a block and its size in bytes
// the next 8. The state must not be null. memcpy copies the word without treating the raw block as
// an integer object.
std::int64_t SizeWord(fmi2FMUstate state) {
    std::int64_t word = 0;
    std::memcpy(&word, static_cast<const unsigned char*>(state) + 8, sizeof word);
    return word;
}

// Deserializes from an array of exactly the given bytes, so a read past them is
// caught by the sanitizer build.
fmi2Status Deserialize(LoadedFmu& fmu, fmi2Component c, const Bytes& bytes, fmi2FMUstate* state) {
    auto exact = std::make_unique<fmi2Byte[]>(bytes.size() + 1);  // never a zero-length array
    // The data pointer of an empty vector may be null, and memcpy must not be given a null pointer
    // even for zero bytes.
    if (!bytes.empty()) std::memcpy(exact.get(), bytes.data(), bytes.size());
    return fmu.api().fmi2DeSerializeFMUstate(c, exact.get(), bytes.size(), state);
}

// The one record the logger holds. Without a format of its own the text must
// have gone to the logger as the format, with no arguments.
void ExpectOnlyMessage(LoadedFmu& fmu, fmi2Status status, const std::string& category, const std::string& text,
                       const char* format = nullptr) {
    // The caller has to clear the logger just before the call under test; an older record would
    // make the count below wrong.
    const auto records = fmu.logger().records();
    // Leaves this helper, not the calling test, and keeps records[0] from being read when nothing
    // was logged.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].status, status);
    EXPECT_EQ(records[0].category, category);
    EXPECT_EQ(records[0].text, text);
    EXPECT_EQ(records[0].format, format != nullptr ? format : text);
}

// ---------------------------------------------------------------------------
// Per library and per instance type.

struct TypedDeliverable {
    // The instance type is chosen apart from the library, so a library named for one interface is
    // also tested as the other.
    Deliverable deliverable;
    fmi2Type type;
    bool modelExchangeType() const { return type == fmi2ModelExchange; }
};

// Two entries per library. A library added to kDeliverables also needs its row in kSectionBytes,
// because the size test looks it up with at(), which throws for an unknown name.
std::vector<TypedDeliverable> AllTypedDeliverables() {
    std::vector<TypedDeliverable> all;
    for (const Deliverable& d : kDeliverables) {
        all.push_back({d, fmi2ModelExchange});
        all.push_back({d, fmi2CoSimulation});
    }
    return all;
}

class SnapshotOfType : public testing::TestWithParam<TypedDeliverable> {
protected:
    SnapshotOfType() : fmu_(GetParam().deliverable) {}
    // Instantiates with the type of the parameter and starts the run. Tests that need a second
    // instance, or one of the other type, make it themselves.
    fmi2Component StartedInstance() {
        fmi2Component c = fmu_.Instantiate(GetParam().type);
        StartRun(fmu_, c);
        return c;
    }
    LoadedFmu fmu_;
};

// One state pointer goes through three names, so the test covers a first allocation, a replacement
// and a reuse of the block, and traces the size by the length of the text.
TEST_P(SnapshotOfType, SizeIsImageSectionsAndText) {
    const SectionBytes sections = kSectionBytes.at(GetParam().deliverable.name());
    // The part of the size that does not depend on strings; the expectations below add the text
    // bytes to it.
    const std::size_t base =
        sizeof(SnapshotImage) + (GetParam().modelExchangeType() ? sections.modelExchangeType : sections.coSimulationType);
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();

    fmi2FMUstate state = nullptr;
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    // An empty slot and the empty model message of a healthy instance are one zero byte each.
    EXPECT_EQ(SizeWord(state), static_cast<std::int64_t>(base + 2));
    size_t size = 0;
    ASSERT_EQ(api.fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    EXPECT_EQ(size, base + 2);

    // A longer name no longer fits: a new block replaces the old one.
    ASSERT_EQ(SetResultFileName(fmu_, c, "result.bin"), fmi2OK);
    // Counted after the name was set, so that memory the instance takes for the longer name is not
    // mistaken for a change in the number of state blocks.
    const std::size_t liveBlocks = host::CountingAllocator::LiveBlocks();
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    // "result.bin" is 10 characters and its zero, and the empty model message adds one more zero:
    // 12 bytes.
    EXPECT_EQ(SizeWord(state), static_cast<std::int64_t>(base + 12));
    // An equal count means that the old block was released when the new one was made.
    EXPECT_EQ(host::CountingAllocator::LiveBlocks(), liveBlocks);

    // A shorter name fits: the block is reused and gets the smaller size word.
    ASSERT_EQ(SetResultFileName(fmu_, c, "r.bin"), fmi2OK);
    // This is the total of allocations, not the number of live blocks, so a new block followed by
    // a release of the old one would be noticed.
    const std::size_t allocations = host::CountingAllocator::Allocations();
    const fmi2FMUstate reused = state;
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    EXPECT_EQ(state, reused);
    EXPECT_EQ(host::CountingAllocator::Allocations(), allocations);
    // "r.bin" takes 5 + 1 bytes and the empty message 1, so 7. The size word follows the content
    // although the memory behind it is larger.
    EXPECT_EQ(SizeWord(state), static_cast<std::int64_t>(base + 7));
    ASSERT_EQ(api.fmi2SerializedFMUstateSize(c, state, &size), fmi2OK);
    // The size reported to the host is the size word, not the room the block once needed.
    EXPECT_EQ(size, base + 7);

    EXPECT_TRUE(fmu_.logger().records().empty());
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);
}

// Saves a state, changes reals, event words, the name, the logging flag and the call state, and
// then compares the restored instance with the values and bytes read before the changes.
TEST_P(SnapshotOfType, RestoreBringsBackEveryValue) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    const ModelConstants& constants = fmu_.constants();
    ASSERT_EQ(SetResultFileName(fmu_, c, "first.bin"), fmi2OK);
    std::vector<fmi2ValueReference> reals;
    // The upper bound is included, so one more value than dataVectorLength is read and compared.
    for (int r = 0; r <= constants.dataVectorLength; ++r) reals.push_back(static_cast<fmi2ValueReference>(r));
    std::vector<double> savedReals(reals.size());
    ASSERT_EQ(api.fmi2GetReal(c, reals.data(), reals.size(), savedReals.data()), fmi2OK);
    // The serialized bytes cover parts that the getters below do not read, so comparing them later
    // checks the whole state at once.
    const Bytes saved = SerializedState(fmu_, c);

    fmi2FMUstate state = nullptr;
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    for (int r = 0; r <= constants.dataVectorLength; ++r) {
        // Parameters occupy the references from firstParameter() up to, but not including,
        // firstDerivative() and are left as they are. The other reals get 100 + r, a different
        // value each, so a restore that swaps two places is noticed.
        const bool parameter = r >= constants.firstParameter() && r < constants.firstDerivative();
        if (!parameter) {
            ASSERT_EQ(SetRealValue(fmu_, c, r, 100.0 + r), fmi2OK) << "reference " << r;
        }
    }
    // The event state is reached through the integer functions, with references that count from 0.
    for (int w = 0; w < constants.eventStateLength; ++w) {
        const auto vr = static_cast<fmi2ValueReference>(w);
        const fmi2Integer value = 77;
        ASSERT_EQ(api.fmi2SetInteger(c, &vr, 1, &value), fmi2OK);
    }
    // A longer name than the saved one, so that the restore has to put a short text where a long
    // one stood.
    ASSERT_EQ(SetResultFileName(fmu_, c, "a-much-longer-name.bin"), fmi2OK);
    ASSERT_EQ(api.fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);
    // The first restore thus has to work on a terminated instance and bring it back to the saved
    // call state.
    ASSERT_EQ(api.fmi2Terminate(c), fmi2OK);

    // Restoring twice: a block stays usable until it is released.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(api.fmi2SetFMUstate(c, state), fmi2OK);
        // Drops what was logged up to and during the restore, so the check for "log" messages
        // below sees just the calls made after it.
        fmu_.logger().clear();
        EXPECT_EQ(SerializedState(fmu_, c), saved) << "round " << round;
        std::vector<double> restored(reals.size());
        ASSERT_EQ(api.fmi2GetReal(c, reals.data(), reals.size(), restored.data()), fmi2OK);
        EXPECT_EQ(restored, savedReals);
        fmi2String name = nullptr;
        const auto vr = static_cast<fmi2ValueReference>(constants.stringRef());
        ASSERT_EQ(api.fmi2GetString(c, &vr, 1, &name), fmi2OK);
        EXPECT_STREQ(name, "first.bin");
        EXPECT_TRUE(Messages(fmu_, "log").empty()) << "loggingOn is back to 0";
        // Changes the instance again, so the second round has something to undo and cannot pass by
        // finding the first restore still in place.
        ASSERT_EQ(SetResultFileName(fmu_, c, "x"), fmi2OK);
    }
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);
}

TEST_P(SnapshotOfType, BlockOfTheOtherTypeIsRefused) {
    fmi2Component c = StartedInstance();
    fmi2Component other = fmu_.Instantiate(GetParam().modelExchangeType() ? fmi2CoSimulation : fmi2ModelExchange);
    StartRun(fmu_, other);
    // Taken before the refused call, to show afterwards that the instance did not change in part.
    const Bytes before = SerializedState(fmu_, c);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu_.api().fmi2GetFMUstate(other, &state), fmi2OK);
    // Starting two instances and saving their states may have logged something, and the helper
    // below accepts a single record.
    fmu_.logger().clear();

    EXPECT_EQ(fmu_.api().fmi2SetFMUstate(c, state), fmi2Error);
    ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2SetFMUstate: called with FMUstate of the other fmuType");
    EXPECT_EQ(SerializedState(fmu_, c), before);
    // The block is released through the instance that made it.
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(other, &state), fmi2OK);
}

std::string TypedName(const testing::TestParamInfo<TypedDeliverable>& info) {
    return std::string(info.param.deliverable.name()) +
           (info.param.modelExchangeType() ? "_ModelExchangeType" : "_CoSimulationType");
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, SnapshotOfType, testing::ValuesIn(AllTypedDeliverables()), TypedName);

// ---------------------------------------------------------------------------
// Per library, with the library's own instance type.

class Snapshot : public StartedLibraryTest {
protected:
    int CallState(fmi2Component c) { return ImageOf(fmu_, c).callState; }
};

TEST_P(Snapshot, RestoredInstanceBehavesAsSaved) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    int length = 0;
    // The pending packet is part of what the snapshot has to hold, so the test first makes sure
    // that there is one.
    ASSERT_EQ(api.getCorvaneVideoDataLength(c, &length), fmi2OK) << "a sample packet is pending after initialization";
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);

    std::vector<double> packet(static_cast<std::size_t>(length) + 8);
    // Taking the packet uses it up, as the warning from the next length query shows. The restore
    // has to make it available again.
    ASSERT_EQ(api.getCorvaneVideoData(c, packet.data()), fmi2OK);
    ASSERT_EQ(api.getCorvaneVideoDataLength(c, &length), fmi2Warning) << "the packet was taken";
    // From here three more things are changed: a real value, the call state and the logging flag.
    // The checks after the restore cover each of them.
    ASSERT_EQ(SetRealValue(fmu_, c, fmu_.constants().minSampleStepRef(), 0.5), fmi2OK);
    ASSERT_EQ(api.fmi2Terminate(c), fmi2OK);
    ASSERT_EQ(api.fmi2SetDebugLogging(c, fmi2True, 0, nullptr), fmi2OK);

    ASSERT_EQ(api.fmi2SetFMUstate(c, state), fmi2OK);
    EXPECT_EQ(CallState(c), Running);
    EXPECT_EQ(api.getCorvaneVideoDataLength(c, &length), fmi2OK);
    // A packet has one value more than the model has variables.
    EXPECT_EQ(length, 1 + fmu_.constants().numVariables);
    // The value at the time of the snapshot, in place of the 0.5 set afterwards.
    EXPECT_EQ(RealValue(fmu_, c, fmu_.constants().minSampleStepRef()), 0.025);
    fmu_.logger().clear();
    // Called for what it would log if logging were still on; the value it returns is not used.
    RealValue(fmu_, c, 1);
    EXPECT_TRUE(Messages(fmu_, "log").empty()) << "loggingOn was 0 when the state was saved";
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);
}

TEST_P(Snapshot, NameSetAfterTheSnapshotIsUndoneByTheRestore) {
    fmi2Component c = StartedInstance();
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu_.api().fmi2GetFMUstate(c, &state), fmi2OK);
    ASSERT_EQ(SetResultFileName(fmu_, c, "later.bin"), fmi2OK);
    // Keeps the pointer handed out before the restore, to find out below what happens to that
    // memory.
    fmi2String held = nullptr;
    const auto vr = static_cast<fmi2ValueReference>(fmu_.constants().stringRef());
    ASSERT_EQ(fmu_.api().fmi2GetString(c, &vr, 1, &held), fmi2OK);

    ASSERT_EQ(fmu_.api().fmi2SetFMUstate(c, state), fmi2OK);
    EXPECT_EQ(ImageOf(fmu_, c).resultFileNamed, 0) << "no file name, as at the snapshot";
    fmi2String name = nullptr;
    ASSERT_EQ(fmu_.api().fmi2GetString(c, &vr, 1, &name), fmi2OK);
    EXPECT_STREQ(name, "DISABLED") << "the start value, as the unset name read at the snapshot";
    // The text is emptied in the buffer itself. Were the buffer released by the restore, this read
    // through the old pointer would touch freed memory.
    EXPECT_STREQ(held, "") << "the buffer the host may still hold stays in place";
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(c, &state), fmi2OK);
}

TEST_P(Snapshot, ErrorStatusTravelsSignExtended) {
    fmi2Component c = StartedInstance();
    const Bytes clean = SerializedState(fmu_, c);
    // The offset is worked out from these very bytes. It stays right for the crafted copies, since
    // they have the same length and texts.
    const std::size_t at = LayoutOf(fmu_, clean).errorStatus;
    // A healthy instance has status 0, which is what the warning case at the end of the test has
    // to return to.
    ASSERT_EQ(ReadAt<std::int64_t>(clean, at), 0);

    struct Row {
        const char* name;
        std::int64_t word;
        std::int64_t restored;
    };
    // The status is kept as 32 bits and written as a 64-bit word. So -3 comes back as -3 with its
    // sign extended, while 2^32 + 1 loses its upper half and comes back as 1.
    const Row rows[] = {
        {"Warning", -3, -3},
        {"Stop", 2, 2},
        {"OnlyLowBitsCount", (std::int64_t{1} << 32) | 1, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts from the clean bytes, so one row's status cannot carry over into the
        // next.
        Bytes crafted = clean;
        WriteAt(crafted, at, row.word);
        ASSERT_EQ(RestoreSerialized(fmu_, c, crafted), fmi2OK);
        EXPECT_EQ(ReadAt<std::int64_t>(SerializedState(fmu_, c), at), row.restored);
    }

    // A restored warning is reported by the next evaluation and then cleared.
    Bytes warning = clean;
    WriteAt(warning, at, std::int64_t{-1});
    ASSERT_EQ(RestoreSerialized(fmu_, c, warning), fmi2OK);
    const int input = fmu_.constants().inputRef;
    // Moves the input away from its present value, so the read below has to evaluate the model
    // again and does not answer from earlier results.
    ASSERT_EQ(SetRealValue(fmu_, c, input, RealValue(fmu_, c, input) + 1.0), fmi2OK);
    fmu_.logger().clear();
    // This read evaluates the model, which reports the restored warning once and sets the status
    // word back to 0.
    RealValue(fmu_, c, 1);
    EXPECT_EQ(Messages(fmu_, "warning").size(), 1u);
    EXPECT_EQ(ReadAt<std::int64_t>(SerializedState(fmu_, c), at), 0);
}

TEST_P(Snapshot, SerializeNeedsRoomForTheWholeBlock) {
    fmi2Component c = StartedInstance();
    ASSERT_EQ(SetResultFileName(fmu_, c, "run.bin"), fmi2OK);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu_.api().fmi2GetFMUstate(c, &state), fmi2OK);
    // The size word is the exact need: one byte less has to be refused, and more room is allowed.
    const auto exact = static_cast<std::size_t>(SizeWord(state));

    struct Row {
        const char* name;
        std::size_t size;
        fmi2Status expected;
    };
    const Row rows[] = {{"Exact", exact, fmi2OK}, {"OneByteShort", exact - 1, fmi2Error}, {"Larger", exact + 32, fmi2OK}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fmu_.logger().clear();
        // The fill pattern makes bytes visible that the call did not write.
        Bytes out(row.size, 0xAB);
        EXPECT_EQ(fmu_.api().fmi2SerializeFMUstate(c, state, reinterpret_cast<fmi2Byte*>(out.data()), row.size),
                  row.expected);
        if (row.expected == fmi2OK) {
            EXPECT_TRUE(fmu_.logger().records().empty());
            // The serialized form is the block itself, byte for byte, header included.
            EXPECT_EQ(std::memcmp(out.data(), state, exact), 0);
            EXPECT_EQ(std::count(out.begin() + static_cast<std::ptrdiff_t>(exact), out.end(), 0xAB),
                      static_cast<std::ptrdiff_t>(row.size - exact))
                << "bytes beyond the block are not touched";
        } else {
            ExpectOnlyMessage(fmu_, fmi2Error, "error",
                              "fmi2SerializedFMUstate: called with size not sufficient to contain FMUstate");
            // A buffer that is too small is left untouched; no part of the state is copied before
            // the refusal.
            EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<std::ptrdiff_t>(row.size));
        }
    }
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(c, &state), fmi2OK);
}

TEST_P(Snapshot, WrongTagIsRecognisedByEveryFunction) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    Bytes foreign = SerializedState(fmu_, c);
    // The tag alone is wrong. The rest is a valid state of this instance, so no other check can be
    // the cause of the refusal.
    WriteAt(foreign, 0, kSnapshotTag + 1);

    struct Row {
        const char* name;
        // Takes the address of the state because getting and freeing may change the host's
        // pointer.
        std::function<fmi2Status(fmi2FMUstate*)> call;
        fmi2Status expected;
        // The logged status, which can differ from the returned one: Get and Free return fmi2OK
        // and log a warning, the other calls return and log an error.
        fmi2Status status;
        const char* text;
    };
    const Row rows[] = {
        {"Set", [&](fmi2FMUstate* s) { return api.fmi2SetFMUstate(c, *s); }, fmi2Error, fmi2Error,
         "fmi2SetFMUstate: called with invalid FMUstate"},
        {"Size",
         [&](fmi2FMUstate* s) {
             size_t size = 0;
             return api.fmi2SerializedFMUstateSize(c, *s, &size);
         },
         fmi2Error, fmi2Error, "fmi2SerializedFMUstateSize: called with invalid FMUstate"},
        {"Serialize",
         [&](fmi2FMUstate* s) {
             Bytes out(foreign.size());
             return api.fmi2SerializeFMUstate(c, *s, reinterpret_cast<fmi2Byte*>(out.data()), out.size());
         },
         fmi2Error, fmi2Error, "fmi2SerializedFMUstate: called with invalid FMUstate"},
        {"Deserialize",
         [&](fmi2FMUstate*) {
             // Deserializing does not use the block of this row. It reads the same foreign bytes
             // from an array and would put its result in a pointer of its own.
             fmi2FMUstate made = nullptr;
             return Deserialize(fmu_, c, foreign, &made);
         },
         fmi2Error, fmi2Error, "fmi2DeSerializedFMUstate: called with serializedState not containing valid FMUstate"},
        {"Get", [&](fmi2FMUstate* s) { return api.fmi2GetFMUstate(c, s); }, fmi2OK, fmi2Warning,
         "fmi2GetFMUstate: called with non-NULL state pointer of unknown size. Assuming sufficiently large."},
        {"Free", [&](fmi2FMUstate* s) { return api.fmi2FreeFMUstate(c, s); }, fmi2OK, fmi2Warning,
         "fmi2FreeFMUstate: called with invalid FMUstate"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A block of the host's own, as large as a state, that does not start with the tag.
        fmi2FMUstate block = host::CountingAllocator::Allocate(1, foreign.size());
        std::memcpy(block, foreign.data(), foreign.size());
        fmi2FMUstate state = block;
        // Counted with the block already allocated, so Free has to lower the number by one and the
        // other calls have to leave it alone.
        const std::size_t liveBlocks = host::CountingAllocator::LiveBlocks();
        fmu_.logger().clear();

        EXPECT_EQ(row.call(&state), row.expected);
        ExpectOnlyMessage(fmu_, row.status, row.status == fmi2Warning ? "warning" : "error", row.text);
        // Neither a refusal nor a warning may move the instance out of the running state.
        EXPECT_EQ(CallState(c), Running);
        if (std::string(row.name) == "Free") {
            EXPECT_EQ(state, nullptr);
            EXPECT_EQ(host::CountingAllocator::LiveBlocks(), liveBlocks - 1) << "the block is released all the same";
            // Free has released the block, so the release at the end of the loop must not run a
            // second time.
            continue;
        }
        EXPECT_EQ(state, block);
        EXPECT_EQ(host::CountingAllocator::LiveBlocks(), liveBlocks);
        if (std::string(row.name) == "Get") {
            // Written into as it was: now a valid state of this instance.
            EXPECT_EQ(api.fmi2SetFMUstate(c, state), fmi2OK);
        }
        // In the other rows the block is still the host's and is released here directly.
        host::CountingAllocator::Free(block);
    }
}

TEST_P(Snapshot, DeserializeRefusesMalformedStates) {
    fmi2Component c = StartedInstance();
    // A name that is not empty gives the text part some content for the rows that cut or damage
    // it.
    ASSERT_EQ(SetResultFileName(fmu_, c, "run.bin"), fmi2OK);
    const Bytes valid = SerializedState(fmu_, c);
    const SnapshotLayout layout = LayoutOf(fmu_, valid);
    const std::size_t image = kSnapshotHeaderSize;
    const char* notValid = "fmi2DeSerializedFMUstate: called with serializedState not containing valid FMUstate";
    // There are two kinds of refusal. This text is for an array with fewer bytes than the header
    // or the size word asks for; the other is for contents that cannot be a state.
    const char* tooShort = "fmi2SerializedFMUstate: called with size not sufficient to contain serializedState";

    struct Row {
        const char* name;
        std::function<void(Bytes&)> change;
        const char* text;
    };
    const auto setSizeWord = [](std::int64_t word) { return [word](Bytes& b) { WriteAt(b, 8, word); }; };
    const auto setImageField = [&](std::size_t offset, std::int32_t value) {
        // Captures by value, because the returned function is called after the offset and value
        // parameters are gone.
        return [=](Bytes& b) { WriteAt(b, image + offset, value); };
    };
    const std::int64_t size = static_cast<std::int64_t>(valid.size());
    // The order of the checks shows in the texts: 5 bytes cannot hold the tag and are not valid,
    // while 8 bytes hold a right tag but no size word and are too short. A size word one above the
    // array is too short, one below it is not valid, because the array suffices but the text is
    // cut.
    const Row rows[] = {
        {"Empty", [](Bytes& b) { b.clear(); }, notValid},
        {"ShorterThanTheTag", [](Bytes& b) { b.resize(5); }, notValid},
        {"OnlyTheTag", [](Bytes& b) { b.resize(8); }, tooShort},
        {"TruncatedByOneByte", [](Bytes& b) { b.pop_back(); }, tooShort},
        {"TruncatedToTheHeader", [](Bytes& b) { b.resize(kSnapshotHeaderSize); }, tooShort},
        {"SizeWordBeyondTheArray", setSizeWord(size + 1), tooShort},
        {"SizeWordHuge", setSizeWord(std::numeric_limits<std::int64_t>::max()), tooShort},
        {"SizeWordNegative", setSizeWord(-1), notValid},
        {"SizeWordOnlyTheHeader", setSizeWord(16), notValid},
        {"SizeWordCutsTheText", setSizeWord(size - 1), notValid},
        {"SizeWordBeforeTheText", setSizeWord(static_cast<std::int64_t>(layout.texts)), notValid},
        {"OversizedWithPadding",
         [&](Bytes& b) {
             // The array and the size word grow by the same 8 bytes and so agree with each other.
             // The state is still refused, because its size has to match the layout exactly.
             b.resize(b.size() + 8, 0);
             WriteAt(b, 8, size + 8);
         },
         notValid},
        {"TextWithoutItsZero", [](Bytes& b) { b.back() = 'x'; }, notValid},
        {"UnknownCallState", setImageField(offsetof(SnapshotImage, callState), 3), notValid},
        {"CallStateZero", setImageField(offsetof(SnapshotImage, callState), 0), notValid},
        {"UnknownVideoPacket", setImageField(offsetof(SnapshotImage, videoPacketKind), 7), notValid},
        {"StartValuesFlagNotAFlag", setImageField(offsetof(SnapshotImage, withStartValues), 2), notValid},
        {"StartValuesFlagOfTheOtherLayout",
         [&](Bytes& b) {
             // Both values of the flag are legal, so turning 0 into 1 or 1 into 0 passes the range
             // check. It is refused because the sections then no longer add up to the size.
             const auto flag = ReadAt<std::int32_t>(b, image + offsetof(SnapshotImage, withStartValues));
             WriteAt(b, image + offsetof(SnapshotImage, withStartValues), 1 - flag);
         },
         notValid},
        {"ResultFileFlagNotAFlag", setImageField(offsetof(SnapshotImage, resultFileNamed), -1), notValid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Works on a copy, so each row has a single defect.
        Bytes bytes = valid;
        row.change(bytes);
        fmu_.logger().clear();
        const std::size_t liveBlocks = host::CountingAllocator::LiveBlocks();
        fmi2FMUstate state = nullptr;
        EXPECT_EQ(Deserialize(fmu_, c, bytes, &state), fmi2Error);
        EXPECT_EQ(state, nullptr);
        // A block allocated before the defect was found has to be released again.
        EXPECT_EQ(host::CountingAllocator::LiveBlocks(), liveBlocks);
        ExpectOnlyMessage(fmu_, fmi2Error, "error", row.text);
    }

    // A larger array around a valid state is fine; the block keeps the whole array.
    Bytes larger = valid;
    // The size word keeps the true size, so the 24 extra bytes lie outside the state and do not
    // count as padding inside it.
    larger.resize(valid.size() + 24, 0x5A);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(Deserialize(fmu_, c, larger, &state), fmi2OK);
    EXPECT_EQ(SizeWord(state), size);
    EXPECT_EQ(fmu_.api().fmi2SetFMUstate(c, state), fmi2OK);
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(c, &state), fmi2OK);
}

TEST_P(Snapshot, RandomBytesAreRefused) {
    fmi2Component c = StartedInstance();
    const Bytes valid = SerializedState(fmu_, c);
    // A fixed seed repeats the same arrays from run to run with the same standard library, so an
    // array number in a failure message can be reproduced.
    std::mt19937_64 random(20240611);
    std::uniform_int_distribution<int> byte(0, 255);
    // Lengths from 0 to twice a valid state give arrays that are too short as well as too long.
    std::uniform_int_distribution<std::size_t> length(0, 2 * valid.size());
    const std::size_t liveBlocks = host::CountingAllocator::LiveBlocks();
    for (int i = 0; i < 300; ++i) {
        Bytes bytes(length(random));
        for (auto& b : bytes) b = static_cast<unsigned char>(byte(random));
        // Most arrays get past the tag and the size word, so the layout checks see them.
        if (i % 3 != 0 && bytes.size() >= kSnapshotHeaderSize) {
            WriteAt(bytes, 0, kSnapshotTag);
            // Arrays with i % 3 == 1 get a matching size word and so reach the checks of the
            // layout. Those with i % 3 == 2 keep a random size word behind a right tag, and those
            // with i % 3 == 0 stay random throughout.
            if (i % 3 == 1) WriteAt(bytes, 8, static_cast<std::int64_t>(bytes.size()));
        }
        fmi2FMUstate state = nullptr;
        ASSERT_EQ(Deserialize(fmu_, c, bytes, &state), fmi2Error) << "array " << i;
        ASSERT_EQ(state, nullptr);
    }
    EXPECT_EQ(host::CountingAllocator::LiveBlocks(), liveBlocks);
    // One error for each of the 300 arrays. The logger is not cleared in this test, so starting
    // the instance must not have logged an error either.
    EXPECT_EQ(Messages(fmu_, "error").size(), 300u);
}

TEST_P(Snapshot, SetRefusesABlockThatDoesNotFit) {
    fmi2Component c = StartedInstance();
    ASSERT_EQ(SetResultFileName(fmu_, c, "run.bin"), fmi2OK);
    const Bytes before = SerializedState(fmu_, c);
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(fmu_.api().fmi2GetFMUstate(c, &state), fmi2OK);
    // The damage is done in the host's block itself, since fmi2SetFMUstate is given a pointer and
    // no length and has to judge by the contents.
    auto* block = static_cast<unsigned char*>(state);
    const auto size = static_cast<std::size_t>(SizeWord(state));

    struct Row {
        const char* name;
        std::size_t offset;
        unsigned char value;
    };
    // Each row changes one byte. The size word and the call state are changed through their first
    // byte in memory, which is the lowest one on a little-endian machine: the call state becomes
    // 0x10, a value no state has.
    const Row rows[] = {
        {"TextWithoutItsZero", size - 1, 'x'},
        {"SizeWordOneLess", 8, static_cast<unsigned char>(size - 1)},
        {"CallStateUnknown", kSnapshotHeaderSize + offsetof(SnapshotImage, callState), 0x10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The byte is put back after the call, so the next row starts from a valid block and the
        // release at the end gets one too.
        const unsigned char kept = block[row.offset];
        block[row.offset] = row.value;
        fmu_.logger().clear();
        EXPECT_EQ(fmu_.api().fmi2SetFMUstate(c, state), fmi2Error);
        ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2SetFMUstate: called with invalid FMUstate");
        block[row.offset] = kept;
        // Compares the whole instance, so a restore that copied some parts before it found the
        // defect would fail.
        EXPECT_EQ(SerializedState(fmu_, c), before);
    }
    ASSERT_EQ(fmu_.api().fmi2FreeFMUstate(c, &state), fmi2OK);
}

// Sizing and serializing copy a block as bytes, so its size word is all they
// read: one smaller than any block of this library, negative included, is
// refused before a byte is copied.
TEST_P(Snapshot, SizeAndSerializeRefuseASizeWordNoBlockHas) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    fmi2FMUstate state = nullptr;
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    const std::int64_t size = SizeWord(state);
    // The smallest block has no start values and no characters of text. It ends after one zero
    // byte per string and one for the model message.
    const std::int64_t smallest = static_cast<std::int64_t>(
        SnapshotLayout::For(fmu_.constants(), false, 0).texts + static_cast<std::size_t>(fmu_.constants().numStrings) + 1);
    // If this did not hold, the value one below the smallest would not be a proper boundary for
    // the instance's own block.
    ASSERT_LE(smallest, size);

    // The last value is the boundary itself, one byte below the smallest block. The negative one
    // would turn into a huge length if it were taken as unsigned.
    const std::int64_t refused[] = {-1, 0, static_cast<std::int64_t>(kSnapshotHeaderSize), smallest - 1};
    for (const std::int64_t word : refused) {
        SCOPED_TRACE(word);
        std::memcpy(static_cast<unsigned char*>(state) + 8, &word, sizeof word);
        fmu_.logger().clear();
        // An arbitrary mark: it has to survive, as a refused call must not write a size.
        std::size_t reported = 7;
        EXPECT_EQ(api.fmi2SerializedFMUstateSize(c, state, &reported), fmi2Error);
        EXPECT_EQ(reported, 7u);
        ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2SerializedFMUstateSize: called with invalid FMUstate");
        fmu_.logger().clear();
        // As large as the real block, so a lack of room cannot be the reason for the refusal.
        Bytes out(static_cast<std::size_t>(size), 0xAB);
        EXPECT_EQ(api.fmi2SerializeFMUstate(c, state, reinterpret_cast<fmi2Byte*>(out.data()), out.size()), fmi2Error);
        ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2SerializedFMUstate: called with invalid FMUstate");
        EXPECT_EQ(std::count(out.begin(), out.end(), 0xAB), static_cast<std::ptrdiff_t>(out.size()));
    }
    // With the true size back the same block is accepted again, which shows that the size word was
    // the one obstacle.
    std::memcpy(static_cast<unsigned char*>(state) + 8, &size, sizeof size);
    std::size_t reported = 0;
    EXPECT_EQ(api.fmi2SerializedFMUstateSize(c, state, &reported), fmi2OK);
    EXPECT_EQ(reported, static_cast<std::size_t>(size));
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);
}

TEST_P(Snapshot, NullPointersAreRefused) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    const Bytes valid = SerializedState(fmu_, c);
    fmi2FMUstate state = nullptr;
    // A real state is needed for the rows in which another argument is the null one.
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    size_t size = 0;
    Bytes out(valid.size());
    auto* bytes = reinterpret_cast<fmi2Byte*>(out.data());
    const auto* in = reinterpret_cast<const fmi2Byte*>(valid.data());

    struct Row {
        const char* name;
        // Takes the instance as an argument so that the loop can repeat the same call without one.
        std::function<fmi2Status(fmi2Component)> call;
        const char* text;
    };
    const Row rows[] = {
        {"GetOutPointer", [&](fmi2Component i) { return api.fmi2GetFMUstate(i, nullptr); },
         "[fmi2GetFMUstate]: Invalid argument FMUstate = NULL."},
        {"SetState", [&](fmi2Component i) { return api.fmi2SetFMUstate(i, nullptr); },
         "[fmi2SetFMUstate]: Invalid argument FMUstate = NULL."},
        {"FreeOutPointer", [&](fmi2Component i) { return api.fmi2FreeFMUstate(i, nullptr); },
         "[fmi2FreeFMUstate]: Invalid argument FMUstate = NULL."},
        {"SizeState", [&](fmi2Component i) { return api.fmi2SerializedFMUstateSize(i, nullptr, &size); },
         "[fmi2SerializedFMUstateSize]: Invalid argument FMUstate = NULL."},
        {"SizeOut", [&](fmi2Component i) { return api.fmi2SerializedFMUstateSize(i, state, nullptr); },
         "[fmi2SerializedFMUstateSize]: Invalid argument size = NULL."},
        {"SerializeState", [&](fmi2Component i) { return api.fmi2SerializeFMUstate(i, nullptr, bytes, out.size()); },
         "[fmi2SerializeFMUstate]: Invalid argument FMUstate = NULL."},
        {"SerializeArray", [&](fmi2Component i) { return api.fmi2SerializeFMUstate(i, state, nullptr, out.size()); },
         "[fmi2SerializeFMUstate]: Invalid argument serializedState = NULL."},
        {"DeserializeArray",
         [&](fmi2Component i) { return api.fmi2DeSerializeFMUstate(i, nullptr, valid.size(), &state); },
         "[fmi2DeSerializeFMUstate]: Invalid argument serializedState = NULL."},
        {"DeserializeOutPointer",
         [&](fmi2Component i) { return api.fmi2DeSerializeFMUstate(i, in, valid.size(), nullptr); },
         "[fmi2DeSerializeFMUstate]: Invalid argument FMUstate = NULL."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fmu_.logger().clear();
        EXPECT_EQ(row.call(c), fmi2Error);
        // Here the logger gets a format with two arguments, the function and the parameter name,
        // so the format is checked apart from the finished text.
        ExpectOnlyMessage(fmu_, fmi2Error, "error", row.text, "[%s]: Invalid argument %s = NULL.");
        // With a null instance just the status is checked, and the call has to return without
        // touching an instance.
        EXPECT_EQ(row.call(nullptr), fmi2Error) << "no instance";
    }
    // The deserialize row with a null array was given the address of this state; the refusal must
    // not have cleared it.
    EXPECT_NE(state, nullptr);
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);
    fmu_.logger().clear();
    // The first release set the pointer to null, so a second one on the same variable does nothing
    // and logs nothing.
    EXPECT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK) << "an empty state is nothing to release";
    EXPECT_TRUE(fmu_.logger().records().empty());
}

TEST_P(Snapshot, FailedAllocationLeavesTheHostsPointers) {
    fmi2Component c = StartedInstance();
    const auto& api = fmu_.api();
    const Bytes valid = SerializedState(fmu_, c);

    // No block yet.
    fmi2FMUstate state = nullptr;
    // Makes the next allocation fail, and that one alone: the following call for a state succeeds
    // with no reset in between.
    host::CountingAllocator::FailAllocation(1);
    fmu_.logger().clear();
    EXPECT_EQ(api.fmi2GetFMUstate(c, &state), fmi2Error);
    ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2GetFMUstate: Out of memory.");
    EXPECT_EQ(state, nullptr);

    // A block that has become too small stays the host's and valid.
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    const fmi2FMUstate old = state;
    // The name adds 10 bytes to the text, so the block made for an empty name no longer has room
    // and a new one is needed.
    ASSERT_EQ(SetResultFileName(fmu_, c, "longer.bin"), fmi2OK);
    host::CountingAllocator::FailAllocation(1);
    EXPECT_EQ(api.fmi2GetFMUstate(c, &state), fmi2Error);
    // The new block has to be obtained before the old one is given up, or the host would be left
    // with a pointer to released memory.
    EXPECT_EQ(state, old);

    // Deserialization keeps the block the host held.
    host::CountingAllocator::FailAllocation(1);
    fmu_.logger().clear();
    EXPECT_EQ(Deserialize(fmu_, c, valid, &state), fmi2Error);
    ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2DeSerializeFMUstate: Out of memory.");
    // The host's pointer is replaced after the allocation has succeeded and not before.
    EXPECT_EQ(state, old);
    EXPECT_EQ(api.fmi2SetFMUstate(c, state), fmi2OK) << "the old block still restores";
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);

    // A restore that must enlarge the string slot of an instance whose slot is empty.
    ASSERT_EQ(SetResultFileName(fmu_, c, "longer.bin"), fmi2OK);
    // The pointer is null after the release above, so this makes a new block that holds the long
    // name.
    ASSERT_EQ(api.fmi2GetFMUstate(c, &state), fmi2OK);
    // A new instance has an empty name slot, while the one that saved the state already has room
    // for the name and would not need to allocate.
    fmi2Component fresh = StartedInstance();
    const Bytes before = SerializedState(fmu_, fresh);
    // Set after the instance and its reference bytes are made, as an allocation on their way would
    // otherwise be the one to fail.
    host::CountingAllocator::FailAllocation(1);
    fmu_.logger().clear();
    // The room for the string has to be obtained before anything is copied into the instance; the
    // comparison below would show a restore that stopped halfway.
    EXPECT_EQ(api.fmi2SetFMUstate(fresh, state), fmi2Error);
    ExpectOnlyMessage(fmu_, fmi2Error, "error", "fmi2SetFMUstate: Out of memory.");
    EXPECT_EQ(SerializedState(fmu_, fresh), before) << "nothing was restored";
    ASSERT_EQ(api.fmi2FreeFMUstate(c, &state), fmi2OK);
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Snapshot, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
