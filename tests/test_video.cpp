// The live data channel: which packet is pending after each lifecycle step,
// its length and contents as read at fetch time, delivery at most once, and
// the message packet that a failure leaves.
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/instance.h"
#include "runtime/video.h"
#include "tests/support.h"

// The channel's own code is linked into this test too, so the message packet
// can be driven with texts of any length; the model it sizes packets by:
namespace corvane {
// Defined outside the unnamed namespace, because the linked channel code has to find it by this
// name.
const Model& BoundModel() { return j1::kModelExchange; }
}  // namespace corvane

// Declared with C linkage to match the definitions linked into this test. The message packet tests
// call these two directly, while the library tests go through fmu.api().
extern "C" fmi2Status getCorvaneVideoDataLength(fmi2Component c, int* length);
extern "C" fmi2Status getCorvaneVideoData(fmi2Component c, double* data);

namespace corvane::test {
namespace {

// Not zero, so that a terminating zero shows as written, and not a lowercase letter, so that no
// character of the generated texts looks untouched.
constexpr unsigned char kUntouched = 0x5A;

// A buffer larger than any packet, filled with a byte pattern so that
// anything written beyond the packet shows.
struct PacketBuffer {
    PacketBuffer() { std::memset(values.data(), kUntouched, sizeof values); }
    const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(values.data()); }
    // Counts in bytes, not in doubles, because a message packet can end in the middle of a double.
    bool UntouchedFrom(std::size_t byte) const {
        for (std::size_t i = byte; i < sizeof values; ++i) {
            if (bytes()[i] != kUntouched) return false;
        }
        return true;
    }
    // 64 doubles, or 512 bytes; the packets fetched into it must stay shorter, or writes past
    // their end could not be seen.
    std::array<double, 64> values{};
};

void ExpectNothingPending(LoadedFmu& fmu, fmi2Component c) {
    // The -1 shows that the call itself stores the 0 when nothing is pending.
    int length = -1;
    EXPECT_EQ(fmu.api().getCorvaneVideoDataLength(c, &length), fmi2Warning);
    EXPECT_EQ(length, 0);
    PacketBuffer buffer;
    // Asking for the length of nothing is only a warning, but fetching it is an error and must
    // leave the buffer alone.
    EXPECT_EQ(fmu.api().getCorvaneVideoData(c, buffer.values.data()), fmi2Error);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
}

// Fetches the pending packet: its reported length, then its contents.
std::vector<double> Fetch(LoadedFmu& fmu, fmi2Component c) {
    int length = -1;
    EXPECT_EQ(fmu.api().getCorvaneVideoDataLength(c, &length), fmi2OK);
    PacketBuffer buffer;
    EXPECT_EQ(fmu.api().getCorvaneVideoData(c, buffer.values.data()), fmi2OK);
    // A length outside the buffer would make the iterators below invalid, so it gives an empty
    // packet, which the caller's comparison then rejects.
    if (length < 0 || length > static_cast<int>(buffer.values.size())) return {};
    // The length counts doubles, so the packet ends at byte 8 * length.
    EXPECT_TRUE(buffer.UntouchedFrom(8 * static_cast<std::size_t>(length))) << "written beyond the packet";
    return {buffer.values.begin(), buffer.values.begin() + length};
}

struct PacketSizes {
    Deliverable deliverable;
    // Both sizes are counted in doubles, as the length function reports them.
    std::size_t header;
    std::size_t sample;
};

// GoogleTest finds this by argument type and prints the library's name for a failing row instead
// of a dump of its bytes.
void PrintTo(const PacketSizes& row, std::ostream* os) { *os << row.deliverable.name(); }

class VideoChannel : public testing::TestWithParam<PacketSizes> {
protected:
    // Must stay the first member: members are initialized in the order of declaration, and the two
    // references below point into it.
    LoadedFmu fmu_{GetParam().deliverable};
    const host::Fmi2Api& api_ = fmu_.api();
    const ModelConstants& constants_ = fmu_.constants();
};

TEST_P(VideoChannel, NothingPendingBeforeInitialization) {
    fmi2Component c = fmu_.Instantiate();
    ExpectNothingPending(fmu_, c);
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ExpectNothingPending(fmu_, c);
}

TEST_P(VideoChannel, HeaderPacketShowsTheParametersAtFetchTimeOnce) {
    fmi2Component c = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(c), fmi2OK);
    // Set after the header was marked, so the 3.0 can only arrive if the contents are read when
    // the packet is fetched.
    ASSERT_EQ(SetRealValue(fmu_, c, constants_.firstParameter(), 3.0), fmi2OK);
    // A header holds the two counts and then each parameter, that is 2 + numParameters doubles; a
    // library with 3 parameters sends 5.
    std::vector<double> expected = {static_cast<double>(constants_.numVariables),
                                    static_cast<double>(constants_.numParameters)};
    for (int k = 0; k < constants_.numParameters; ++k) {
        expected.push_back(RealValue(fmu_, c, constants_.firstParameter() + k));
    }
    // Confirms that the parameter took the new value; without it a packet with the old value could
    // match the expectation.
    ASSERT_EQ(expected[2], 3.0);

    const std::vector<double> packet = Fetch(fmu_, c);
    EXPECT_EQ(packet.size(), GetParam().header);
    EXPECT_EQ(packet, expected);
    ExpectNothingPending(fmu_, c);
}

// The sample marked at the end of initialization replaces the unread header
// and shows an input set after the mark.
TEST_P(VideoChannel, SamplePacketShowsTheLatestValuesOnce) {
    fmi2Component c = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu_, c, constants_.inputRef, 0.75), fmi2OK);

    const std::vector<double> packet = Fetch(fmu_, c);
    ASSERT_EQ(packet.size(), GetParam().sample);
    EXPECT_EQ(packet[0], 0.0);
    // The sample is indexed like the DataVector, so the input stands at its own reference.
    EXPECT_EQ(packet[static_cast<std::size_t>(constants_.inputRef)], 0.75);
    ExpectNothingPending(fmu_, c);
}

TEST_P(VideoChannel, MarkOutlivesTerminateAndResetButNotSetup) {
    fmi2Component c = fmu_.Instantiate();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ASSERT_EQ(api_.fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(api_.fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);
    // Neither fmi2Terminate nor fmi2Reset drops the pending sample; the new experiment set up
    // below does.
    ASSERT_EQ(api_.fmi2Reset(c), fmi2OK);
    int length = -1;
    EXPECT_EQ(api_.getCorvaneVideoDataLength(c, &length), fmi2OK);
    EXPECT_EQ(static_cast<std::size_t>(length), GetParam().sample);
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    ExpectNothingPending(fmu_, c);
}

// The sizes are written out per library and not derived from the constants, so a change of the
// packet layout shows here.
INSTANTIATE_TEST_SUITE_P(AllLibraries, VideoChannel,
                         testing::Values(PacketSizes{kDeliverables[0], 5, 7}, PacketSizes{kDeliverables[1], 5, 6},
                                         PacketSizes{kDeliverables[2], 6, 6}, PacketSizes{kDeliverables[3], 4, 6}),
                         [](const auto& row) { return std::string(row.param.deliverable.name()); });

// Model Exchange marks a completed step once minSampleStep has passed since the
// last mark (the end of initialization does not count); Co-Simulation marks
// every step.
struct MarkCase {
    Deliverable deliverable;
    // The first step is marked because no mark counts yet. Steps 1 and 2 come 0.01 and 0.02 after
    // it, which is short of 0.025, and step 3 comes 0.03 after it and is marked again. In
    // Co-Simulation all four are marked.
    std::vector<bool> marked;  // for steps of 0.01 from time 0, with minSampleStep 0.025
};

void PrintTo(const MarkCase& row, std::ostream* os) { *os << row.deliverable.name(); }

class SampleMarks : public testing::TestWithParam<MarkCase> {};

TEST_P(SampleMarks, FollowTheMinimumSampleStepInModelExchangeOnly) {
    LoadedFmu fmu(GetParam().deliverable);
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(SetRealValue(fmu, c, fmu.constants().minSampleStepRef(), 0.025), fmi2OK);
    PacketBuffer buffer;
    // Fetches the sample left by the end of initialization, which would otherwise look like a mark
    // of the first step.
    ASSERT_EQ(fmu.api().getCorvaneVideoData(c, buffer.values.data()), fmi2OK);

    const std::vector<bool>& marked = GetParam().marked;
    for (std::size_t i = 0; i < marked.size(); ++i) {
        ASSERT_EQ(AcceptStep(fmu, c, 0.01 * static_cast<double>(i), 0.01), fmi2OK);
        int length = -1;
        EXPECT_EQ(fmu.api().getCorvaneVideoDataLength(c, &length), marked[i] ? fmi2OK : fmi2Warning) << "step " << i;
        if (marked[i]) {
            // Emptying the channel after a mark means that a packet pending after a later step
            // must come from that step.
            EXPECT_EQ(fmu.api().getCorvaneVideoData(c, buffer.values.data()), fmi2OK);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, SampleMarks,
                         testing::Values(MarkCase{kDeliverables[0], {true, false, false, true}},
                                         MarkCase{kDeliverables[1], {true, true, true, true}},
                                         MarkCase{kDeliverables[2], {true, false, false, true}},
                                         MarkCase{kDeliverables[3], {true, true, true, true}}),
                         [](const auto& row) { return std::string(row.param.deliverable.name()); });

// The bytes of a message packet: the marker, then the text with its zero.
void ExpectMessagePacket(const PacketBuffer& buffer, int length, const std::string& text) {
    // One double for the marker, then the text and its zero rounded up to whole doubles. 7
    // characters need 8 bytes and give 2 in all; 8 characters need 9 bytes and give 3.
    EXPECT_EQ(static_cast<std::size_t>(length), text.size() / 8 + 2) << "text of " << text.size() << " characters";
    EXPECT_EQ(buffer.values[0], -1e10);
    // The text starts at byte 8, directly after the marker.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.bytes()) + 8, text.size()), text);
    EXPECT_EQ(buffer.bytes()[8 + text.size()], 0);
    // The last double may be filled only in part, so its remaining bytes must still hold the
    // pattern.
    EXPECT_TRUE(buffer.UntouchedFrom(8 + text.size() + 1)) << "bytes after the zero must not be written";
}

class FailureMessage : public testing::TestWithParam<FailingStart> {};

TEST_P(FailureMessage, CarriesTheLoggedModelMessageOnce) {
    LoadedFmu fmu(GetParam().deliverable);
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    // The value is accepted here and on entering initialization mode; the failure comes only when
    // that mode is left.
    ASSERT_EQ(SetRealValue(fmu, c, GetParam().reference, GetParam().value), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2Error);
    const auto records = fmu.logger().records();
    ASSERT_EQ(records.size(), 1u);
    const std::string prefix = "[fmi2ExitInitializationMode]: ";
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // record begins with the prefix.
    ASSERT_EQ(records[0].text.rfind(prefix, 0), 0u);

    int length = -1;
    ASSERT_EQ(fmu.api().getCorvaneVideoDataLength(c, &length), fmi2OK);
    PacketBuffer buffer;
    ASSERT_EQ(fmu.api().getCorvaneVideoData(c, buffer.values.data()), fmi2OK);
    // The packet carries the model's message without the function name that the log puts in front.
    ExpectMessagePacket(buffer, length, records[0].text.substr(prefix.size()));
    ExpectNothingPending(fmu, c);
}

INSTANTIATE_TEST_SUITE_P(FailingLibraries, FailureMessage, testing::ValuesIn(kFailingStarts), FailingStartName());

// Model messages are far longer than a packet's eight-character steps, so the
// packet is driven here directly with texts of every remainder.
class MessagePacket : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        // This instance is not made by fmi2Instantiate, so the test supplies the allocator of both
        // texts before anything is stored in them.
        for (OwnedText* text : {&instance_.status.message, &instance_.packetMessage}) {
            text->allocateMemory = std::calloc;
            text->freeMemory = std::free;
        }
    }
    // Both texts belong to the instance and are given back here, while it and its free functions
    // still exist.
    void TearDown() override {
        ReleaseModelStatus(instance_.status);
        ReleaseText(instance_.packetMessage);
    }
    ModelInstance instance_{};
};

TEST_P(MessagePacket, LengthAndBytesForEveryTextLength) {
    std::string text;
    // Successive letters, from 'a' up to 'q' for 17 characters, so a shifted, repeated or missing
    // byte is noticed.
    for (int i = 0; i < GetParam(); ++i) text.push_back(static_cast<char>('a' + i));
    // The text is passed as an argument and not as the format.
    RaiseModelStatus(instance_.status, 1, "%s", text.c_str());
    // Pretends that a sample is waiting, so the test also shows that a failure replaces it.
    instance_.videoPacketKind = kSamplePacket;
    PublishModelFailure(instance_);

    int length = -1;
    ASSERT_EQ(getCorvaneVideoDataLength(&instance_, &length), fmi2OK);
    PacketBuffer buffer;
    ASSERT_EQ(getCorvaneVideoData(&instance_, buffer.values.data()), fmi2OK);
    ExpectMessagePacket(buffer, length, text);
    // A second fetch fails, since the message is delivered once like the other packets.
    EXPECT_EQ(getCorvaneVideoData(&instance_, buffer.values.data()), fmi2Error);
}

// The end is exclusive, so the lengths are 0 to 17. They include the empty text and the steps from
// 7 to 8 and from 15 to 16, where the packet grows by one double.
INSTANTIATE_TEST_SUITE_P(TextLengths, MessagePacket, testing::Range(0, 18));

struct StatusCase {
    const char* label;
    int status;
    // The text expected in the packet, which need not be the one raised with the status.
    const char* expected;
};

void PrintTo(const StatusCase& row, std::ostream* os) { *os << row.label; }

class MessagePacketText : public testing::TestWithParam<StatusCase> {
protected:
    void SetUp() override {
        // As in the fixture above, both texts need an allocator, because the instance is built by
        // the test itself.
        for (OwnedText* text : {&instance_.status.message, &instance_.packetMessage}) {
            text->allocateMemory = std::calloc;
            text->freeMemory = std::free;
        }
    }
    void TearDown() override {
        ReleaseModelStatus(instance_.status);
        ReleaseText(instance_.packetMessage);
    }
    ModelInstance instance_{};
};

// Any pending model status selects the model's message; without one the
// packet still tells the host that something failed.
TEST_P(MessagePacketText, ChosenByTheModelStatus) {
    // The same text goes in for each status, so only the status decides what the packet says: 0
    // gives "unknown error", while positive and negative ones give the model's text.
    RaiseModelStatus(instance_.status, GetParam().status, "model text");
    PublishModelFailure(instance_);
    int length = -1;
    ASSERT_EQ(getCorvaneVideoDataLength(&instance_, &length), fmi2OK);
    PacketBuffer buffer;
    ASSERT_EQ(getCorvaneVideoData(&instance_, buffer.values.data()), fmi2OK);
    ExpectMessagePacket(buffer, length, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Statuses, MessagePacketText,
                         testing::Values(StatusCase{"None", 0, "unknown error"}, StatusCase{"Error", 1, "model text"},
                                         StatusCase{"StopRequested", 2, "model text"},
                                         StatusCase{"Warning", -1, "model text"}),
                         [](const auto& row) { return std::string(row.param.label); });

TEST(VideoPacketKind, UnknownKindReportsAnError) {
    ModelInstance instance{};
    // A kind that the channel does not know must fail in both functions and not be taken for an
    // empty channel, which gives only a warning for the length.
    instance.videoPacketKind = 3;
    int length = -1;
    EXPECT_EQ(getCorvaneVideoDataLength(&instance, &length), fmi2Error);
    // The length is set to 0 on this error as well, so a host that ignores the status does not
    // read a stale number.
    EXPECT_EQ(length, 0);
    PacketBuffer buffer;
    EXPECT_EQ(getCorvaneVideoData(&instance, buffer.values.data()), fmi2Error);
    EXPECT_TRUE(buffer.UntouchedFrom(0));
    // The failed fetch leaves the kind as it is, unlike a successful one, which ends the pending
    // packet.
    EXPECT_EQ(instance.videoPacketKind, 3);
}

}  // namespace
}  // namespace corvane::test
