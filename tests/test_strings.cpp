// The one string variable, the result file name, through the built libraries:
// its reference, the slot buffer that only grows, partial writes and a failed
// allocation.
#include <limits>
#include <sstream>

#include "tests/instance_probe.h"

namespace corvane::test {
namespace {

// Checks how a library stores and returns its single string, running each test once per entry of
// kDeliverables. A text goes in through fmi2SetString, directly or by SetResultFileName, and comes
// back through Name. ImageOf then shows the instance's internal flags and call state, and
// CountingAllocator what the call did to memory. Messages is compared as a whole list, so tests
// clear the logger just before the call they examine.
class Strings : public StartedLibraryTest {
protected:
    // Returns the library's own pointer, not a copy, so callers can compare addresses as well as
    // text.
    fmi2String Name(fmi2Component c) {
        // If the call leaves the pointer unwritten, the comparison fails on this text instead of
        // reading an indeterminate pointer.
        fmi2String text = "not read";
        EXPECT_EQ(fmu_.api().fmi2GetString(c, &ref_, 1, &text), fmi2OK);
        return text;
    }
    // The base class is constructed first, so fmu_ is ready when this initializer runs.
    const fmi2ValueReference ref_ = static_cast<fmi2ValueReference>(fmu_.constants().stringRef());
};

// The slot is empty, and the name reads as its declared start value.
TEST_P(Strings, FreshSlotIsEmpty) {
    fmi2Component c = fmu_.Instantiate();
    EXPECT_STREQ(Name(c), "DISABLED");
    StartRun(fmu_, c);
    EXPECT_STREQ(Name(c), "DISABLED");
    // The start value can be read although no name counts as set.
    EXPECT_EQ(ImageOf(fmu_, c).resultFileNamed, 0);
}

TEST_P(Strings, OnlyTheStringReferenceIsLegal) {
    const int n = fmu_.constants().dataVectorLength;
    for (const bool set : {false, true}) {
        const char* function = set ? "fmi2SetString" : "fmi2GetString";
        // Covers both ends of the unsigned range and two values near the data vector length.
        for (const fmi2ValueReference refused : {fmi2ValueReference{0}, static_cast<fmi2ValueReference>(n),
                                                 static_cast<fmi2ValueReference>(n + 2),
                                                 std::numeric_limits<fmi2ValueReference>::max()}) {
            SCOPED_TRACE(std::string(function) + " of " + std::to_string(refused));
            // Each case needs a new instance, because a refused call leaves the old one in the
            // Error state.
            fmi2Component c = StartedInstance();
            fmu_.logger().clear();
            fmi2String text = "x.bin";
            const fmi2Status status = set ? fmu_.api().fmi2SetString(c, &refused, 1, &text)
                                          : fmu_.api().fmi2GetString(c, &refused, 1, &text);
            EXPECT_EQ(status, fmi2Error);
            std::ostringstream expected;
            expected << '[' << function << "]: Illegal value reference " << refused << '.';
            EXPECT_EQ(Messages(fmu_, "error"), std::vector<std::string>{expected.str()});
            EXPECT_EQ(ImageOf(fmu_, c).callState, Error);
            // Reading still returns fmi2OK in the Error state, and the refused set has stored
            // nothing.
            EXPECT_STREQ(Name(c), "DISABLED");
        }
    }
}

TEST_P(Strings, BufferIsReusedUntilATextOutgrowsIt) {
    fmi2Component c = StartedInstance();
    using host::CountingAllocator;

    ASSERT_EQ(SetResultFileName(fmu_, c, "abcd.bin"), fmi2OK);
    const fmi2String first = Name(c);
    EXPECT_STREQ(first, "abcd.bin");

    // Baselines are taken after the first text is stored, so the differences below come from later
    // calls only.
    const std::size_t allocations = CountingAllocator::Allocations();
    const std::size_t liveBytes = CountingAllocator::LiveBytes();
    ASSERT_EQ(SetResultFileName(fmu_, c, "a"), fmi2OK);
    EXPECT_EQ(CountingAllocator::Allocations(), allocations);
    EXPECT_EQ(Name(c), first) << "the shorter text went into the same buffer";
    EXPECT_STREQ(Name(c), "a");

    // Longer than the text now held (not than the buffer): a new buffer, the old one released.
    ASSERT_EQ(SetResultFileName(fmu_, c, "abcd.bin"), fmi2OK);
    EXPECT_EQ(CountingAllocator::Allocations(), allocations + 1);
    EXPECT_EQ(CountingAllocator::LiveBytes(), liveBytes);
    ASSERT_EQ(SetResultFileName(fmu_, c, "abcde.bin"), fmi2OK);
    EXPECT_EQ(CountingAllocator::Allocations(), allocations + 2);
    // The text grows from 8 to 9 characters, so the replacement buffer is one byte larger.
    EXPECT_EQ(CountingAllocator::LiveBytes(), liveBytes + 1);
    EXPECT_STREQ(Name(c), "abcde.bin");

    const SnapshotImage image = ImageOf(fmu_, c);
    EXPECT_EQ(image.resultFileNamed, 1);
    EXPECT_EQ(image.evaluated, 1) << "a name is no model value";
}

// A host may hand back a pointer into the text it read, which overlaps the slot.
TEST_P(Strings, TextInsideTheSlotItselfIsCopiedSafely) {
    fmi2Component c = StartedInstance();
    ASSERT_EQ(SetResultFileName(fmu_, c, "abcd.bin"), fmi2OK);
    // Skips "abcd" and points at ".bin". With its terminator that is bytes 4 to 8, copied to bytes
    // 0 to 4 of the same buffer, so source and destination share byte 4.
    const fmi2String suffix = Name(c) + 4;
    ASSERT_EQ(fmu_.api().fmi2SetString(c, &ref_, 1, &suffix), fmi2OK);
    EXPECT_STREQ(Name(c), ".bin");
}

TEST_P(Strings, ElementsAreSetInOrderUpToAFailingOne) {
    struct Row {
        const char* name;
        std::vector<const char*> texts;
        fmi2Status expected;
        const char* stored;
    };
    const Row rows[] = {
        {"LastOfTwoWins", {"one.bin", "two.bin"}, fmi2OK, "two.bin"},
        {"NullTextAfterAGoodOne", {"one.bin", nullptr}, fmi2Error, "one.bin"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fmi2Component c = StartedInstance();
        fmu_.logger().clear();
        // Every element names the same variable, so a later text overwrites an earlier one.
        // Nothing is rolled back: in the second row "one.bin" stays although the call returns
        // fmi2Error.
        const std::vector<fmi2ValueReference> vr(row.texts.size(), ref_);
        EXPECT_EQ(fmu_.api().fmi2SetString(c, vr.data(), vr.size(), row.texts.data()), row.expected);
        EXPECT_STREQ(Name(c), row.stored);
        if (row.expected == fmi2Error) {
            // The message carries a literal "i", not the index of the failing element.
            EXPECT_EQ(Messages(fmu_, "error"),
                      std::vector<std::string>{"[fmi2SetString]: Invalid argument value[i] = NULL."});
            EXPECT_EQ(ImageOf(fmu_, c).callState, Error);
        }
    }
}

TEST_P(Strings, FailedAllocationKeepsTheOldText) {
    fmi2Component c = StartedInstance();
    ASSERT_EQ(SetResultFileName(fmu_, c, "old.bin"), fmi2OK);
    const fmi2String old = Name(c);
    const std::size_t liveBlocks = host::CountingAllocator::LiveBlocks();
    // Armed only after "old.bin" is stored, so the failure hits the longer name: 15 characters do
    // not fit where 7 were held.
    host::CountingAllocator::FailAllocation(1);
    fmu_.logger().clear();

    EXPECT_EQ(SetResultFileName(fmu_, c, "much-longer.bin"), fmi2Error);
    EXPECT_EQ(Messages(fmu_, "error"), std::vector<std::string>{"fmi2SetString: Out of memory."});
    // An unchanged block count means the old buffer was not released and nothing new was left
    // behind.
    EXPECT_EQ(host::CountingAllocator::LiveBlocks(), liveBlocks);
    EXPECT_EQ(Name(c), old) << "a text the host holds stays valid";
    EXPECT_STREQ(old, "old.bin");
    const SnapshotImage image = ImageOf(fmu_, c);
    EXPECT_EQ(image.callState, Error);
    // Still set from the first, successful call.
    EXPECT_EQ(image.resultFileNamed, 1);
}

TEST_P(Strings, TraceLinesShowReferenceAndText) {
    // Logging is switched on here, and the name is set before the run starts.
    fmi2Component c = fmu_.Instantiate(true);
    fmu_.logger().clear();
    ASSERT_EQ(SetResultFileName(fmu_, c, "trace.bin"), fmi2OK);
    const std::string ref = std::to_string(ref_);
    EXPECT_EQ(Messages(fmu_, "log"),
              (std::vector<std::string>{"fmi2SetString: nvr = 1", "fmi2SetString: #s" + ref + "# = 'trace.bin'"}));
    // Drops the setter's lines, so the single line expected next comes from the read, which logs
    // no nvr line.
    fmu_.logger().clear();
    EXPECT_STREQ(Name(c), "trace.bin");
    EXPECT_EQ(Messages(fmu_, "log"), (std::vector<std::string>{"fmi2GetString: #s" + ref + "# = 'trace.bin'"}));
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Strings, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
