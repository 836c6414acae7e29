// Which functions a library exports is read from its file, never by loading
// it: `validate` reports what the loader would bind without running the
// library's code unless --load asks for that, and the reader takes any bytes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/exported_names.h"
#include "host/library.h"
#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// The Windows library of a deliverable; empty when this build makes none.
fs::path WindowsLibrary(const Deliverable& deliverable) {
    const fs::path folder(CORVANE_WIN64_LIBRARY_DIR);
    return folder.empty() ? fs::path() : folder / (std::string(deliverable.name()) + ".dll");
}

class ExportedNames : public testing::TestWithParam<Deliverable> {};

// The file's names are the loader's: every function of the library's kind,
// none of the other kind's; the Windows library, written from the same list,
// exports the same names.
TEST_P(ExportedNames, AgreeWithWhatTheLoaderBinds) {
    const Deliverable& deliverable = GetParam();
    const auto exported = host::ReadExportedNames(LibraryPath(*deliverable.model));
    ASSERT_EQ(exported.error, "");
    const host::FmuLibrary library(LibraryPath(*deliverable.model), deliverable.kind);
    ASSERT_TRUE(library.missing().empty());
    for (const auto& name : host::FunctionNames(deliverable.kind)) EXPECT_EQ(exported.names.count(name), 1u) << name;
    const auto other = deliverable.kind == host::Interface::ModelExchange ? host::Interface::CoSimulation
                                                                          : host::Interface::ModelExchange;
    for (const auto& name : host::FunctionNames(other)) {
        EXPECT_EQ(exported.names.count(name) != 0, library.symbol(name.c_str()) != nullptr) << name;
    }
    EXPECT_EQ(exported.names.count("getCorvaneVideoData"), 1u);
    if (WindowsLibrary(deliverable).empty()) return;
    const auto windows = host::ReadExportedNames(WindowsLibrary(deliverable));
    EXPECT_EQ(windows.error, "");
    EXPECT_EQ(windows.names, exported.names);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExportedNames, testing::ValuesIn(kDeliverables), DeliverableName());

// Cut anywhere, or not a library at all, the file gives a reason (or, cut
// after all it needs, every name), never a read outside it (the sanitizer
// build would catch one).
TEST(ExportedNamesOfBadFiles, AreRefusedWithAReason) {
    const host::TemporaryDirectory folder("corvane-exported-names-test");
    const fs::path file = folder.path() / "library";
    const auto read = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        return host::ReadExportedNames(file);
    };
    for (const auto& [bytes, reason] : std::vector<std::pair<std::string, std::string>>{
             {"not a library\n", "is neither an ELF shared library nor a Windows DLL"},
             {"", "is neither an ELF shared library nor a Windows DLL"},
             {ReadText(LibraryPath(*kDeliverables[0].model)).substr(0, 20), "is not a 64-bit little-endian ELF file"},
             {"MZ" + std::string(100, '\0'), "is not a Windows PE file"}}) {
        const auto exported = read(bytes);
        EXPECT_EQ(exported.error, reason) << bytes.size() << " bytes";
        EXPECT_TRUE(exported.names.empty());
    }
    std::vector<fs::path> libraries = {LibraryPath(*kDeliverables[0].model)};
    if (!WindowsLibrary(kDeliverables[0]).empty()) libraries.push_back(WindowsLibrary(kDeliverables[0]));
    for (const auto& library : libraries) {
        const std::string whole = ReadText(library);
        const auto all = host::ReadExportedNames(library).names;
        ASSERT_FALSE(all.empty()) << library;
        for (std::size_t part = 1; part < 64; ++part) {
            const auto exported = read(whole.substr(0, whole.size() * part / 64));
            if (exported.error.empty()) {
                EXPECT_EQ(exported.names, all) << library << " cut at " << part << "/64";
            } else {
                EXPECT_TRUE(exported.names.empty()) << library << " cut at " << part << "/64";
            }
        }
    }
}

// validate reads the Windows library beside ours too: one of the other kind
// lacks the functions the archive's kind needs.
TEST(ValidateWindowsLibrary, ReportsTheFunctionsItLacks) {
    if (WindowsLibrary(kDeliverables[0]).empty()) GTEST_SKIP() << "this build makes no Windows libraries";
    const host::TemporaryDirectory folder("corvane-exported-names-test");
    const fs::path fmu = folder.path() / "wrong-dll.fmu";
    const std::string entry = "binaries/win64/Corvane_J1_FMU_CS.dll";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; },
           {{entry, ReadText(WindowsLibrary(kDeliverables[0]))}});  // J1's Model Exchange library
    const auto run = RunTool(folder.path(), {"validate", fmu.string(), "--no-schema"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, testing::HasSubstr(entry + ": does not export fmi2DoStep, which CoSimulation needs"));
    EXPECT_THAT(run.out, testing::Not(testing::HasSubstr("linux64")));
}

// A library whose constructor leaves a trace file: validate reads its
// exports (two of the many a kind needs) without loading it; --load loads it
// and finds the same.
TEST(ValidateWithoutLoading, ReportsWhatLoadingReportsAndRunsNoCode) {
    const host::TemporaryDirectory folder("corvane-exported-names-test");
    const fs::path fmu = folder.path() / "trace.fmu";
    const std::string library = "binaries/linux64/Corvane_J1_FMU_CS.so";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; }, {{library, ReadText(CORVANE_TRACE_LIBRARY)}});
    const fs::path trace = folder.path() / "loaded";
    const std::string environment = "CORVANE_TRACE_FILE=" + trace.string();

    const auto quiet = RunTool(folder.path(), {"validate", fmu.string(), "--no-schema"}, {environment});
    EXPECT_FALSE(fs::exists(trace)) << "validate loaded the library";
    EXPECT_EQ(quiet.exitCode, 1);
    EXPECT_THAT(quiet.out, testing::HasSubstr(library + ": does not export fmi2Instantiate, which CoSimulation needs"));
    EXPECT_THAT(quiet.out, testing::Not(testing::HasSubstr("does not export fmi2GetVersion")));

    const auto simulate = RunTool(folder.path(), {"simulate", fmu.string(), "--strict"}, {environment});
    EXPECT_EQ(simulate.exitCode, 1);
    EXPECT_FALSE(fs::exists(trace)) << "simulate --strict loaded a library that fails validation";

    const auto loaded = RunTool(folder.path(), {"validate", fmu.string(), "--no-schema", "--load"}, {environment});
    EXPECT_TRUE(fs::exists(trace)) << "validate --load did not load the library";
    EXPECT_EQ(loaded.exitCode, 1);
    EXPECT_EQ(loaded.out, quiet.out);
}

}  // namespace
}  // namespace corvane::test
