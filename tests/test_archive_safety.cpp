// Archives from anyone: a model description that declares entities, an entry
// that inflates far beyond its packed size, two entries of one name, and a
// folder where an archive belongs are refused by every command, with a
// message naming the file, before anything is expanded or written.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "host/fmu_archive.h"
#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Every command that opens an archive, run on `fmu`; decode gets a result
// file that exists, so only the archive can be the reason for a refusal.
std::vector<std::vector<std::string>> EveryCommand(const fs::path& fmu, const fs::path& folder) {
    const fs::path result = folder / "result.bin";
    std::ofstream(result, std::ios::binary) << std::string(16, '\0');
    return {{"info", fmu.string()},
            {"validate", fmu.string(), "--no-schema"},
            {"simulate", fmu.string(), "--stop", "0.01"},
            {"decode", fmu.string(), result.string()}};
}

// ---- Entities in the model description -------------------------------------

struct DoctypeCase {
    const char* name;
    std::string doctype;    // put before <fmiModelDescription>
    std::string reference;  // put at the start of the model's description attribute
    std::string refusal;    // part of the error; empty: every command accepts it
};

void PrintTo(const DoctypeCase& row, std::ostream* os) { *os << row.name; }

const std::string kBigText(4000, 'x');

const std::vector<DoctypeCase> kDoctypes = {
    {"GeneralEntityInAnAttribute", "<!DOCTYPE fmiModelDescription [<!ENTITY big \"" + kBigText + "\">]>\n",
     "&big;&big;&big;&big;", "declares the entity 'big'; entity declarations are refused"},
    {"UnusedGeneralEntity", "<!DOCTYPE fmiModelDescription [<!ENTITY unused \"x\">]>\n", "",
     "declares the entity 'unused'"},
    {"ParameterEntity", "<!DOCTYPE fmiModelDescription [<!ENTITY % p \"<!ENTITY q 'x'>\"> %p;]>\n", "&q;",
     "declares the entity 'p'"},
    {"ExternalEntity", "<!DOCTYPE fmiModelDescription [<!ENTITY file SYSTEM \"/etc/hostname\">]>\n", "&file;",
     "declares the entity 'file'"},
    // A DOCTYPE alone declares nothing and expands nothing.
    {"DoctypeWithoutEntities", "<!DOCTYPE fmiModelDescription>\n", "", ""},
};

class DeclaredEntities : public testing::TestWithParam<DoctypeCase> {
protected:
    host::TemporaryDirectory folder_{"corvane-archive-safety-test"};
};

TEST_P(DeclaredEntities, AreRefusedByEveryCommandBeforeExpanding) {
    const DoctypeCase& row = GetParam();
    const fs::path fmu = folder_.path() / "entities.fmu";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu,
           [&](std::string md) {
               md.insert(md.find("<fmiModelDescription"), row.doctype);
               md.insert(md.find("description=\"") + 13, row.reference);
               return md;
           },
           {});
    for (const auto& command : EveryCommand(fmu, folder_.path())) {
        const auto run = RunTool(folder_.path(), command);
        if (row.refusal.empty()) {
            // decode of the dummy result file fails for its own reason.
            EXPECT_THAT(run.err, testing::Not(testing::HasSubstr("entity"))) << command.front();
            if (command.front() != "decode") {
                EXPECT_EQ(run.exitCode, 0) << command.front() << ": " << run.err;
            }
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr(row.refusal)) << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr(fmu.string())) << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr("modelDescription.xml")) << command.front();
        EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("xxxx"))) << command.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Doctypes, DeclaredEntities, testing::ValuesIn(kDoctypes), RowName());

// ---- Archives made byte by byte ---------------------------------------------

// A zip archive of the given entries, deflated.
void WriteZip(const fs::path& to, const std::vector<std::pair<std::string, std::string>>& entries) {
    int error = 0;
    zip_t* zip = zip_open(to.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const auto& [name, bytes] : entries) {
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0) << name;
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
    }
    ASSERT_EQ(zip_close(zip), 0);
}

// Rewrites a 32-bit field of the named entry in its local header and in the
// central directory: the CRC (offsets 14 and 16) or the size (22 and 24).
struct HeaderField {
    std::size_t local;
    std::size_t central;
};
constexpr HeaderField kCrc{14, 16};
constexpr HeaderField kSize{22, 24};

void PatchEntry(const fs::path& archive, const std::string& name, HeaderField field, std::uint32_t value) {
    std::string bytes = ReadText(archive);
    int patched = 0;
    for (const auto& [signature, offset, nameAt] : {std::tuple<std::string, std::size_t, std::size_t>{"PK\x03\x04", field.local, 30},
                                                    {"PK\x01\x02", field.central, 46}}) {
        for (std::size_t at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 1)) {
            if (bytes.compare(at + nameAt, name.size(), name) != 0) continue;
            std::memcpy(bytes.data() + at + offset, &value, sizeof value);  // little-endian, as zip is
            ++patched;
        }
    }
    ASSERT_EQ(patched, 2) << name;
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

// Renames an entry of an archive to a name of the same length, even to one
// the archive already holds (which libzip itself never writes).
void RenameEntry(const fs::path& archive, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = ReadText(archive);
    int renamed = 0;
    for (std::size_t at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + 1)) {
        bytes.replace(at, to.size(), to);
        ++renamed;
    }
    ASSERT_EQ(renamed, 2) << from;  // the local header and the central directory
    std::ofstream(archive, std::ios::binary | std::ios::trunc) << bytes;
}

class ArchiveSafety : public testing::Test {
protected:
    host::TemporaryDirectory folder_{"corvane-archive-safety-test"};
};

// ---- Bounds on unpacking --------------------------------------------------

// An entry that inflates a thousandfold is refused by each command that
// would unpack it, before anything is written; `info`, which unpacks the
// model description only, never inflates it.
TEST_F(ArchiveSafety, ABombIsRefusedBeforeAnythingIsWrittenByEveryCommandThatWouldUnpackIt) {
    const fs::path fmu = folder_.path() / "bomb.fmu";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; },
           {{"resources/zeros.bin", std::string(std::size_t{16} << 20, '\0')}});
    ASSERT_LT(fs::file_size(fmu), std::uintmax_t{1} << 20);
    for (const auto& command : EveryCommand(fmu, folder_.path())) {
        const auto run = RunTool(folder_.path(), command);
        if (command.front() == "info") {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            continue;
        }
        EXPECT_EQ(run.exitCode, 1) << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr("archive " + fmu.string() +
                                                ": entry 'resources/zeros.bin' would inflate from "))
            << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr("to 16777216 bytes, more than 200 times its packed size; refused as a zip bomb"))
            << command.front();
    }
    const fs::path to = folder_.path() / "unpacked";
    EXPECT_THROW(host::ExtractArchive(fmu, to, host::EntrySelection::ThisPlatform), std::runtime_error);
    EXPECT_FALSE(fs::exists(to / "modelDescription.xml"));
}

struct SizeLie {
    const char* name;
    std::uint32_t declared;  // the size the headers are made to declare
    std::string refusal;
};

// What the archive declares is what is checked; an entry that holds more
// than it declares is cut off at the declared size.
TEST_F(ArchiveSafety, DeclaredSizesAreBoundedAndHeldTo) {
    const std::string data(std::size_t{6} << 20, '\0');
    const std::vector<SizeLie> lies = {
        // 1.1 GiB from about 6 KiB would also be a bomb; from a stored entry of 6 MiB it is not.
        {"TotalOverTheLimit", 1181116006u, "the entries to unpack hold more than 1 GiB; refused"},
        {"HoldsMoreThanDeclared", 100u, "entry 'data.bin' inflates beyond the 100 bytes it declares"},
    };
    for (const auto& lie : lies) {
        const fs::path fmu = folder_.path() / (std::string(lie.name) + ".fmu");
        int openError = 0;
        zip_t* zip = zip_open(fmu.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &openError);
        ASSERT_NE(zip, nullptr);
        const zip_int64_t index = zip_file_add(zip, "data.bin", zip_source_buffer(zip, data.data(), data.size(), 0), 0);
        ASSERT_GE(index, 0);
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        ASSERT_EQ(zip_close(zip), 0);
        PatchEntry(fmu, "data.bin", kSize, lie.declared);
        const fs::path to = folder_.path() / lie.name;
        try {
            host::ExtractArchive(fmu, to);
            ADD_FAILURE() << lie.name << ": unpacked";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(lie.refusal)) << lie.name;
        }
        const fs::path unpacked = to / "data.bin";
        EXPECT_LE(fs::exists(unpacked) ? fs::file_size(unpacked) : 0, lie.declared) << lie.name;
    }
}

// With the file size limited to 64 KiB, the first write past it fails; the
// unpacking ends there. (The entry's CRC is wrong, so inflating it to its
// end would be reported as a corrupt entry instead.)
TEST_F(ArchiveSafety, TheFirstFailedWriteEndsTheUnpacking) {
    const fs::path fmu = folder_.path() / "large.zip";
    WriteZip(fmu, {{"data.bin", std::string(std::size_t{1} << 20, 'x')}});
    PatchEntry(fmu, "data.bin", kCrc, 0x12345678u);
    const fs::path to = folder_.path() / "unpacked";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeEnds[0]);
        const rlimit limit{64 << 10, 64 << 10};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
        std::string outcome = "unpacked";
        try {
            host::ExtractArchive(fmu, to);
        } catch (const std::exception& error) {
            outcome = error.what();
        }
        [[maybe_unused]] const auto written = write(pipeEnds[1], outcome.data(), outcome.size());
        _exit(0);
    }
    close(pipeEnds[1]);
    std::string outcome;
    char buffer[512];
    for (ssize_t count; (count = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) outcome.append(buffer, static_cast<std::size_t>(count));
    close(pipeEnds[0]);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(outcome, "archive " + fmu.string() + ": cannot write " + (to / "data.bin").string() + ": " +
                           std::strerror(EFBIG));
}

// ---- One name, one entry ----------------------------------------------------

struct Repeat {
    const char* name;
    std::string entry;     // added beside the archive's own entries
    std::string renameTo;  // the added entry's name then becomes this one; empty: stays
    std::string refusal;
};

void PrintTo(const Repeat& row, std::ostream* os) { *os << row.name; }

const std::string kLibraryEntry = "binaries/linux64/Corvane_J1_FMU_CS.so";

const std::vector<Repeat> kRepeats = {
    {"SameNameTwice", "binaries/linux64/Corvane_J1_FMU_XX.so", kLibraryEntry,
     "entry '" + kLibraryEntry + "' repeats the name of entry '" + kLibraryEntry + "'"},
    {"Backslashes", "binaries\\linux64\\Corvane_J1_FMU_CS.so", "",
     "entry 'binaries\\linux64\\Corvane_J1_FMU_CS.so' repeats the name of entry '" + kLibraryEntry + "'"},
    {"DotSlashPrefix", "./modelDescription.xml", "",
     "entry './modelDescription.xml' repeats the name of entry 'modelDescription.xml'"},
    {"DoubledSeparator", "binaries//linux64/Corvane_J1_FMU_CS.so", "",
     "entry 'binaries//linux64/Corvane_J1_FMU_CS.so' repeats the name of entry '" + kLibraryEntry + "'"},
};

class RepeatedEntry : public testing::TestWithParam<Repeat> {
protected:
    host::TemporaryDirectory folder_{"corvane-archive-safety-test"};
};

TEST_P(RepeatedEntry, IsRefusedByEveryCommand) {
    const Repeat& row = GetParam();
    const fs::path fmu = folder_.path() / "repeated.fmu";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; }, {{row.entry, "another library"}});
    if (!row.renameTo.empty()) RenameEntry(fmu, row.entry, row.renameTo);
    for (const auto& command : EveryCommand(fmu, folder_.path())) {
        const auto run = RunTool(folder_.path(), command);
        EXPECT_EQ(run.exitCode, 1) << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr("archive " + fmu.string() + ": " + row.refusal)) << command.front();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, RepeatedEntry, testing::ValuesIn(kRepeats), RowName());

// ---- Not an archive -----------------------------------------------------------

TEST_F(ArchiveSafety, AFolderGivenAsTheFmuIsNamedAsOne) {
    const fs::path unpacked = folder_.path() / "Corvane_J1_FMU_CS";
    host::ExtractArchive(Archive("Corvane_J1_FMU_CS"), unpacked);
    for (const auto& command : EveryCommand(unpacked, folder_.path())) {
        const auto run = RunTool(folder_.path(), command);
        EXPECT_EQ(run.exitCode, 1) << command.front();
        EXPECT_THAT(run.err, testing::HasSubstr("archive " + unpacked.string() + ": is a folder, not an .fmu archive"))
            << command.front();
    }
}

}  // namespace
}  // namespace corvane::test
