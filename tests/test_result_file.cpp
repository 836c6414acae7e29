// The binary result file as the libraries write it, read back with the
// host's reader: its byte layout, the message record of a failed
// initialization, and when the file is opened, restarted and closed.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "host/result_reader.h"
#include "host/temporary_directory.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Drives the libraries through FMI 2 calls and compares the doubles in their result files with
// values read through the API. A run in the file is a header of two counts, a parameter record and
// samples; a message record may end the stream. The usual order is to instantiate, name the file,
// set up the experiment, initialize, step and terminate. Files are read back after a terminate, a
// free, a new setup or a failed initialization has closed them. The last tests give the reader
// hand-made input, with no library involved.
void EnterAndExit(LoadedFmu& fmu, fmi2Component c) {
    // A failed ASSERT leaves just this helper; the calling test goes on with its next statement.
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
}

// Reads the value references from first up to, but not including, first + count. Called with 0 and
// numVariables + 1 it gives the doubles of one sample in file order.
std::vector<double> Reals(LoadedFmu& fmu, fmi2Component c, int first, int count) {
    std::vector<double> values;
    for (int r = first; r < first + count; ++r) values.push_back(RealValue(fmu, c, r));
    return values;
}

// Supplies the counts for a stream that has no header to take them from; variables come first,
// then parameters, as in the header.
host::ResultLayout LayoutOf(const ModelConstants& constants) {
    return {constants.numVariables, constants.numParameters};
}

class ResultFile : public testing::TestWithParam<Deliverable> {
protected:
    // An instance whose result file opens at the next fmi2SetupExperiment.
    fmi2Component Recording() {
        fmi2Component c = fmu_.Instantiate();
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The instance is returned even if naming the file failed.
        EXPECT_EQ(SetResultFileName(fmu_, c, file_.string()), fmi2OK);
        return c;
    }

    // Declared first, so the instances, which may hold files in it, go before it.
    host::TemporaryDirectory dir_{"corvane-result"};
    // The initializer uses dir_, so this member has to stay below it. It is just a path; no file
    // exists until a setup opens one.
    fs::path file_ = dir_.path() / "run.bin";
    LoadedFmu fmu_{GetParam()};
    // This and constants_ are bound from calls on fmu_ and must be declared after it, since
    // members are initialized in declaration order.
    const host::Fmi2Api& api_ = fmu_.api();
    const ModelConstants& constants_ = fmu_.constants();
};

// The expected numbers are literals, not taken from ModelConstants, so a change in a library's
// counts shows up here instead of moving both sides of the comparison.
struct Layout {
    Deliverable deliverable;
    // Number of variables, then number of parameters.
    double header[2];
    // In bytes from the start of the file.
    std::size_t firstSampleOffset;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// Layout; it prints the name in place of the raw bytes of the row.
void PrintTo(const Layout& row, std::ostream* os) { *os << row.deliverable.name(); }

class ResultFileLayout : public testing::TestWithParam<Layout> {};

TEST_P(ResultFileLayout, HeaderParametersAndFirstSampleAtTheirOffsets) {
    const Layout& row = GetParam();
    host::TemporaryDirectory dir("corvane-result");
    LoadedFmu fmu(row.deliverable);
    const fs::path file = dir.path() / "run.bin";
    const ModelConstants& constants = fmu.constants();
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(SetResultFileName(fmu, c, file.string()), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    // Set between setup and initialization, so the check for 2.0 below shows that the parameter
    // record holds the values the host set.
    ASSERT_EQ(SetRealValue(fmu, c, constants.firstParameter(), 2.0), fmi2OK);
    EnterAndExit(fmu, c);
    ASSERT_EQ(fmu.api().fmi2Terminate(c), fmi2OK);

    const host::ResultFileContents contents = host::ReadResultFile(file);
    const std::size_t headerAndParameters = 2 + static_cast<std::size_t>(constants.numParameters);
    // The file holds exactly one run with one sample. With 6 variables and 3 parameters that is 2
    // + 3 + 1 + 6 = 12 doubles, or 96 bytes.
    ASSERT_EQ(contents.raw.size(), headerAndParameters + 1 + static_cast<std::size_t>(constants.numVariables));
    EXPECT_EQ(contents.raw[0], row.header[0]);
    EXPECT_EQ(contents.raw[1], row.header[1]);
    ASSERT_EQ(contents.runs.size(), 1u);
    const host::ResultRun& run = contents.runs[0];
    EXPECT_EQ(run.headerOffset, 0u);
    // Two header doubles of 8 bytes each come before the parameters.
    EXPECT_EQ(run.parameterOffset, 16u);
    EXPECT_EQ(run.parameters, Reals(fmu, c, constants.firstParameter(), constants.numParameters));
    EXPECT_EQ(run.parameters.front(), 2.0);
    ASSERT_EQ(run.samples.size(), 1u);
    EXPECT_EQ(run.samples[0].offset, row.firstSampleOffset);
    // One double more than the variable count, because the value of reference 0 leads each sample.
    EXPECT_EQ(run.samples[0].values, Reals(fmu, c, 0, constants.numVariables + 1));
    EXPECT_FALSE(contents.message) << "a terminated run ends after its last sample";
}

// The offset is 16 bytes of header plus 8 per parameter: 3 parameters give 40, 4 give 48 and 2
// give 32.
INSTANTIATE_TEST_SUITE_P(AllLibraries, ResultFileLayout,
                         testing::Values(Layout{kDeliverables[0], {6.0, 3.0}, 40},
                                         Layout{kDeliverables[1], {5.0, 3.0}, 40},
                                         Layout{kDeliverables[2], {5.0, 4.0}, 48},
                                         Layout{kDeliverables[3], {5.0, 2.0}, 32}),
                         [](const auto& row) { return std::string(row.param.deliverable.name()); });

TEST_P(ResultFile, ResetWithoutNewSetupAppendsASecondRun) {
    fmi2Component c = Recording();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    EnterAndExit(fmu_, c);
    // The reset comes without a terminate or a new setup. The file must stay open across it, so
    // that the second initialization appends its own header, parameters and sample.
    ASSERT_EQ(api_.fmi2Reset(c), fmi2OK);
    EnterAndExit(fmu_, c);
    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);

    const host::ResultFileContents contents = host::ReadResultFile(file_);
    ASSERT_EQ(contents.runs.size(), 2u);
    // Header, parameters and one sample at 8 bytes a double, which is where the second header must
    // start: byte 96 for 6 variables and 3 parameters.
    const std::size_t firstRunBytes =
        8 * (2 + static_cast<std::size_t>(constants_.numParameters) + 1 + static_cast<std::size_t>(constants_.numVariables));
    EXPECT_EQ(contents.runs[1].headerOffset, firstRunBytes);
    for (const host::ResultRun& run : contents.runs) {
        EXPECT_EQ(run.parameters.size(), static_cast<std::size_t>(constants_.numParameters));
        EXPECT_EQ(run.samples.size(), 1u);
    }
    EXPECT_FALSE(contents.message);
}

TEST_P(ResultFile, SecondSetupTruncatesTheFile) {
    fmi2Component c = Recording();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    EnterAndExit(fmu_, c);
    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);
    // Shows that there was content to lose, so the zero size after the second setup does mean
    // truncation.
    ASSERT_GT(fs::file_size(file_), 0u);

    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    // Setup alone puts nothing in the file; the header comes with initialization.
    EXPECT_EQ(fs::file_size(file_), 0u);
    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);
    // An empty file is valid input for the reader and gives no runs, not an error.
    EXPECT_TRUE(host::ReadResultFile(file_).runs.empty());
}

// The first file is closed complete; the second receives samples without a
// header, since initialization is already over.
TEST_P(ResultFile, SetupDuringARunRestartsTheStreamWithoutHeader) {
    fmi2Component c = Recording();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    EnterAndExit(fmu_, c);
    const fs::path second = dir_.path() / "second.bin";
    ASSERT_EQ(SetResultFileName(fmu_, c, second.string()), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);

    // Read while the instance is still running, so this passes only if the setup itself wrote out
    // the buffered records of the first file.
    const host::ResultFileContents first = host::ReadResultFile(file_);
    ASSERT_EQ(first.runs.size(), 1u);
    EXPECT_EQ(first.runs[0].samples.size(), 1u);
    EXPECT_FALSE(first.message);

    ASSERT_EQ(AcceptStep(fmu_, c, 0.0, 0.05), fmi2OK);
    // Taken before the terminate, at the same point as the sample that the step recorded.
    const std::vector<double> sample = Reals(fmu_, c, 0, constants_.numVariables + 1);
    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);
    // The layout has to be passed in, as the stream starts directly with a sample and carries no
    // counts.
    const host::ResultFileContents restarted = host::ReadResultFile(second, LayoutOf(constants_));
    ASSERT_EQ(restarted.runs.size(), 1u);
    EXPECT_FALSE(restarted.runs[0].headerOffset);
    ASSERT_EQ(restarted.runs[0].samples.size(), 1u);
    EXPECT_EQ(restarted.runs[0].samples[0].offset, 0u);
    EXPECT_EQ(restarted.runs[0].samples[0].values, sample);
}

// Records collect in a buffer of the instance that goes to the file when full:
// enough steps to fill it more than twice, each sample in the file as the
// host read it at its step.
TEST_P(ResultFile, SamplesAcrossSeveralBufferFillsAreWholeAndInOrder) {
    constexpr int kSteps = 3000;
    fmi2Component c = Recording();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    EnterAndExit(fmu_, c);
    const int streamed = constants_.numVariables + 1;
    // Initialization already records one sample, so the list starts with it and ends with 3001
    // entries.
    std::vector<std::vector<double>> read{Reals(fmu_, c, 0, streamed)};
    for (int i = 0; i < kSteps; ++i) {
        ASSERT_EQ(AcceptStep(fmu_, c, 0.05 * i, 0.05), fmi2OK);
        read.push_back(Reals(fmu_, c, 0, streamed));
    }
    ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);

    const host::ResultFileContents contents = host::ReadResultFile(file_);
    // Guards the step count: the file must exceed 131072 bytes. With 5 variables a sample takes 48
    // bytes, so 3001 samples make 144048. Lowering kSteps much would fail here instead of quietly
    // testing fewer buffer fills.
    ASSERT_GT(contents.raw.size() * sizeof(double), std::size_t{2} << 16);
    ASSERT_EQ(contents.runs.size(), 1u);
    const auto& samples = contents.runs[0].samples;
    ASSERT_EQ(samples.size(), read.size());
    // ASSERT stops at the first differing sample; one shifted double would otherwise report
    // thousands of failures.
    for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_EQ(samples[i].values, read[i]) << "sample " << i;
    EXPECT_FALSE(contents.message);
}

TEST_P(ResultFile, FreeingAnInstanceLeavesACompleteFile) {
    fmi2Component c = Recording();
    ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
    EnterAndExit(fmu_, c);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(AcceptStep(fmu_, c, 0.05 * i, 0.05), fmi2OK);
    // Must be read before the free, after which the component may no longer be used.
    const std::vector<double> last = Reals(fmu_, c, 0, constants_.numVariables + 1);
    // There is no terminate before this, so freeing has to write out the buffered samples and
    // close the file by itself.
    fmu_.Free(c);

    const host::ResultFileContents contents = host::ReadResultFile(file_);
    ASSERT_EQ(contents.runs.size(), 1u);
    // One sample from initialization and one for each of the three steps.
    ASSERT_EQ(contents.runs[0].samples.size(), 4u);
    EXPECT_EQ(contents.runs[0].samples.back().values, last);
    EXPECT_FALSE(contents.message);
}

// Writes go through a stream buffer, so a full device shows at a flush or
// at the close; the warning comes once however many writes fail.
TEST_P(ResultFile, WriteFailureIsWarnedOncePerFile) {
    // The Linux device /dev/full opens normally but fails writes as if the disk were full; other
    // systems may lack it.
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "needs /dev/full";
    fmi2Component c = fmu_.Instantiate();
    ASSERT_EQ(SetResultFileName(fmu_, c, "/dev/full"), fmi2OK);
    // The same instance runs twice without being named again. Each setup opens the device anew,
    // and the second file must bring a warning of its own.
    for (int file = 1; file <= 2; ++file) {
        ASSERT_EQ(StartExperiment(fmu_, c), fmi2OK);
        EnterAndExit(fmu_, c);
        // Enough samples to overflow any stream buffer before the close.
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(AcceptStep(fmu_, c, 0.001 * i, 0.001), fmi2OK);
        ASSERT_EQ(api_.fmi2Terminate(c), fmi2OK);

        std::vector<host::LogRecord> warnings;
        // The log is not cleared between files, so the count is cumulative: one warning after the
        // first file, two after the second. Any other record that is not fmi2OK would also break
        // the count.
        for (const host::LogRecord& record : fmu_.logger().records()) {
            if (record.status != fmi2OK) warnings.push_back(record);
        }
        ASSERT_EQ(warnings.size(), static_cast<std::size_t>(file)) << "after file " << file;
        EXPECT_EQ(warnings.back().status, fmi2Warning);
        EXPECT_EQ(warnings.back().category, "warning");
        EXPECT_NE(warnings.back().text.find("/dev/full"), std::string::npos) << warnings.back().text;
    }
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, ResultFile, testing::ValuesIn(kDeliverables), DeliverableName());

class FailedInitialization : public testing::TestWithParam<FailingStart> {};

// With a file the initialization runs inside fmi2EnterInitializationMode; its
// failure leaves the header and the message record, one double per character.
TEST_P(FailedInitialization, LeavesHeaderAndMessageRecord) {
    host::TemporaryDirectory dir("corvane-result");
    LoadedFmu fmu(GetParam().deliverable);
    const fs::path file = dir.path() / "failed.bin";
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(SetResultFileName(fmu, c, file.string()), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    // This start value is what makes the initialization fail, so it has to be set before the call
    // below.
    ASSERT_EQ(SetRealValue(fmu, c, GetParam().reference, GetParam().value), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2Error);

    const auto records = fmu.logger().records();
    ASSERT_EQ(records.size(), 1u);
    const std::string prefix = "[fmi2EnterInitializationMode]: ";
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    ASSERT_EQ(records[0].text.rfind(prefix, 0), 0u) << records[0].text;
    // The logged text without its function prefix is what the file must hold, including the final
    // newline.
    const std::string message = records[0].text.substr(prefix.size());

    const host::ResultFileContents contents = host::ReadResultFile(file);
    ASSERT_EQ(contents.runs.size(), 1u);
    // The failure comes before the parameters are written, so the message follows the header
    // directly, at byte 16.
    EXPECT_FALSE(contents.runs[0].parameterOffset);
    EXPECT_TRUE(contents.runs[0].samples.empty());
    ASSERT_TRUE(contents.message);
    EXPECT_EQ(contents.message->offset, 16u);
    EXPECT_EQ(contents.message->text, message);
    EXPECT_EQ(message.rfind("Error at t=", 0), 0u) << message;
    EXPECT_TRUE(message.ends_with(": index-1 and derivative evaluation failure\n")) << message;

    // Two header doubles, the marker, one double per character and the closing zero.
    ASSERT_EQ(contents.raw.size(), 2 + 1 + message.size() + 1);
    // The marker stands where the next record would begin and tells the reader that characters
    // follow.
    EXPECT_EQ(contents.raw[2], -1e10);
    for (std::size_t i = 0; i < message.size(); ++i) {
        // The cast through signed char fixes the sign on all platforms: a byte of 0xC3 is stored
        // as -61, not 195.
        EXPECT_EQ(contents.raw[3 + i], static_cast<double>(static_cast<signed char>(message[i]))) << "character " << i;
    }
    // The message's own newline, followed by the zero that ends the record.
    EXPECT_EQ(contents.raw[contents.raw.size() - 2], 10.0);
    EXPECT_EQ(contents.raw.back(), 0.0);

    // The failure closed the file: nothing more is written to it.
    EXPECT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2Terminate(c), fmi2OK);
    EXPECT_EQ(host::ReadResultDoubles(file), contents.raw);
}

INSTANTIATE_TEST_SUITE_P(FailingLibraries, FailedInitialization, testing::ValuesIn(kFailingStarts),
                         FailingStartName());

// Which names open a file: the two spellings of the built-in "off" name are
// compared byte for byte, so near misses are ordinary file names.
struct NameCase {
    // Becomes part of the test name, so it must be made of letters and digits.
    const char* label;
    std::optional<std::string> name;  // none: the string variable is never set
    // Must be false where name is empty, because the test dereferences the name when a file is
    // expected.
    bool opens;
};

class ResultFileName : public testing::TestWithParam<NameCase> {};

TEST_P(ResultFileName, OpensAFileUnlessDisabled) {
    const NameCase& row = GetParam();
    host::TemporaryDirectory dir("corvane-result");
    LoadedFmu fmu(kDeliverables[1]);
    // Names are relative, so the working folder shows any file they open.
    const WorkingFolder inside(dir.path());
    fmi2Component c = fmu.Instantiate();
    if (row.name) {
        ASSERT_EQ(SetResultFileName(fmu, c, *row.name), fmi2OK);
    }
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    EnterAndExit(fmu, c);
    ASSERT_EQ(fmu.api().fmi2Terminate(c), fmi2OK);

    // The folder starts out empty, so anything in it was created by the run, whatever its name.
    const bool opened = !fs::is_empty(dir.path());
    EXPECT_EQ(opened, row.opens);
    if (row.opens) {
        EXPECT_EQ(host::ReadResultFile(dir.path() / *row.name).runs.size(), 1u);
    }
    EXPECT_TRUE(fmu.logger().records().empty());
}

INSTANTIATE_TEST_SUITE_P(Names, ResultFileName,
                         testing::Values(NameCase{"NeverSet", std::nullopt, false},
                                         NameCase{"Disabled", "DISABLED", false},
                                         NameCase{"QuotedDisabled", "'DISABLED'", false},
                                         NameCase{"LowerCase", "disabled", true},
                                         NameCase{"TrailingSpace", "DISABLED ", true},
                                         NameCase{"Plain", "run.bin", true}),
                         [](const auto& row) { return std::string(row.param.label); });

// An unset name reads as its declared start value, never as NULL, so a host
// that copies every string finds a text; writing it back keeps the file off.
class ResultFileLibrary : public testing::TestWithParam<Deliverable> {};

TEST_P(ResultFileLibrary, UnsetNameReadsAsDisabledAndWritesBackUnchanged) {
    host::TemporaryDirectory dir("corvane-result");
    LoadedFmu fmu(GetParam());
    const WorkingFolder inside(dir.path());
    fmi2Component c = fmu.Instantiate();
    const auto vr = static_cast<fmi2ValueReference>(fmu.constants().stringRef());
    fmi2String name = nullptr;
    ASSERT_EQ(fmu.api().fmi2GetString(c, &vr, 1, &name), fmi2OK);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "DISABLED");
    // Hands the library the very pointer it returned, as a host that saves and restores all
    // strings might do.
    ASSERT_EQ(fmu.api().fmi2SetString(c, &vr, 1, &name), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    EnterAndExit(fmu, c);
    EXPECT_EQ(AcceptStep(fmu, c, 0.0, 0.01), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2Terminate(c), fmi2OK);
    // Cleared so that the second read cannot pass on the pointer left from the first.
    name = nullptr;
    ASSERT_EQ(fmu.api().fmi2GetString(c, &vr, 1, &name), fmi2OK);
    EXPECT_STREQ(name, "DISABLED");
    EXPECT_TRUE(fs::is_empty(dir.path()));
    EXPECT_TRUE(fmu.logger().records().empty());
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, ResultFileLibrary, testing::ValuesIn(kDeliverables), DeliverableName());

// A name that cannot be opened leaves the run without a file and says nothing.
TEST(ResultFileName, UnopenableNameRunsWithoutFileAndMessage) {
    host::TemporaryDirectory dir("corvane-result");
    LoadedFmu fmu(kDeliverables[0]);
    // The folder "missing" is not created, so the open fails; the check at the end shows that the
    // library does not create it either.
    const fs::path file = dir.path() / "missing" / "run.bin";
    fmi2Component c = fmu.Instantiate();
    ASSERT_EQ(SetResultFileName(fmu, c, file.string()), fmi2OK);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    EnterAndExit(fmu, c);
    ASSERT_EQ(AcceptStep(fmu, c, 0.0, 0.05), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2Terminate(c), fmi2OK);
    EXPECT_FALSE(fs::exists(file.parent_path()));
    EXPECT_TRUE(fmu.logger().records().empty());
}

// The reader refuses what no library writes, so a damaged file is not taken
// for a shorter run.
struct MalformedCase {
    const char* label;
    // The whole stream as doubles, starting with the header.
    std::vector<double> raw;
};

class ResultReaderRefuses : public testing::TestWithParam<MalformedCase> {};

// In SampleCut the header 2, 1 takes 7 as the parameter, which leaves 0, 1 where a sample needs
// three doubles. MessageUnterminated ends without a zero, and 128 in MessageOutOfByteRange is one
// above the largest signed character. In DataAfterMessage the zero closes an empty message, and
// the complete sample after it is still refused.
TEST_P(ResultReaderRefuses, MalformedStream) {
    EXPECT_THROW(host::ParseResultDoubles(GetParam().raw), host::ResultFileError);
}

// Header 2, 1: parameter record of one double, samples of three.
INSTANTIATE_TEST_SUITE_P(Streams, ResultReaderRefuses,
                         testing::Values(MalformedCase{"HeaderCut", {2.0}},
                                         MalformedCase{"HeaderNotCounts", {2.5, 1.0, 0.0}},
                                         MalformedCase{"HeaderNegative", {-1.0, 1.0, 0.0}},
                                         MalformedCase{"ParametersCut", {2.0, 2.0, 7.0}},
                                         MalformedCase{"SampleCut", {2.0, 1.0, 7.0, 0.0, 1.0}},
                                         MalformedCase{"MessageUnterminated", {2.0, 1.0, -1e10, 65.0}},
                                         MalformedCase{"MessageNotCharacters", {2.0, 1.0, -1e10, 65.5, 0.0}},
                                         MalformedCase{"MessageOutOfByteRange", {2.0, 1.0, -1e10, 128.0, 0.0}},
                                         MalformedCase{"DataAfterMessage", {2.0, 1.0, -1e10, 0.0, 1.0, 2.0, 3.0}}),
                         [](const auto& row) { return std::string(row.param.label); });

// By index, the first run takes doubles 0 to 5 and the second header stands at 6, which is byte
// 48. Its parameter 8 is at index 8, its sample at 9 (byte 72) and the message marker at 12 (byte
// 96).
TEST(ResultReader, ReadsSignedCharactersAndASecondHeader) {
    const host::ResultFileContents contents = host::ParseResultDoubles(
        std::vector<double>{2.0, 1.0, 7.0, 0.0, 1.0, 2.0, 2.0, 1.0, 8.0, 0.5, 3.0, 4.0, -1e10, 65.0, -61.0, -87.0, 0.0});
    ASSERT_EQ(contents.runs.size(), 2u);
    EXPECT_EQ(contents.runs[1].headerOffset, 48u);
    EXPECT_EQ(contents.runs[1].parameters, std::vector<double>{8.0});
    ASSERT_EQ(contents.runs[1].samples.size(), 1u);
    EXPECT_EQ(contents.runs[1].samples[0].offset, 72u);
    ASSERT_TRUE(contents.message);
    EXPECT_EQ(contents.message->offset, 96u);
    // The values -61 and -87 turn back into the bytes 0xC3 and 0xA9, a two-byte UTF-8 character.
    EXPECT_EQ(contents.message->text, "A\xC3\xA9");
}

TEST(ResultReader, RefusesAFileOfPartialDoubles) {
    host::TemporaryDirectory dir("corvane-result");
    const fs::path file = dir.path() / "odd.bin";
    {
        // The inner block closes the stream, so all bytes are in the file before it is read.
        std::ofstream out(file, std::ios::binary);
        // Ten bytes are one double and two bytes over.
        out << "0123456789";
    }
    EXPECT_THROW(host::ReadResultFile(file), host::ResultFileError);
    // A file that does not exist gives the same exception type as a damaged one, not an empty
    // result.
    EXPECT_THROW(host::ReadResultFile(dir.path() / "absent.bin"), host::ResultFileError);
}

}  // namespace
}  // namespace corvane::test
