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

class ExportedNames : public testing::TestWithParam<Deliverable> {};

// The file's names are the loader's: every function of the library's kind,
// none of the other kind's.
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
}

INSTANTIATE_TEST_SUITE_P(Libraries, ExportedNames, testing::ValuesIn(kDeliverables), DeliverableName());

// Cut anywhere, or not a library at all, the file gives a reason, never a
// read outside it (the sanitizer build would catch one).
TEST(ExportedNamesOfBadFiles, AreRefusedWithAReason) {
    const host::TemporaryDirectory folder("corvane-exported-names-test");
    const std::string library = ReadText(LibraryPath(*kDeliverables[0].model));
    struct Cut {
        std::string name;
        std::string bytes;
        std::string reason;
    };
    std::vector<Cut> cuts = {{"text", "not a library\n", "is not an ELF shared library"},
                             {"empty", "", "is not an ELF shared library"},
                             {"header only", library.substr(0, 20), "is not a 64-bit little-endian ELF file"}};
    for (std::size_t part = 1; part < 16; ++part) {
        // The section headers lie at the end of the file, so every cut loses them.
        cuts.push_back({"cut at " + std::to_string(part) + "/16", library.substr(0, library.size() * part / 16), ""});
    }
    for (const auto& cut : cuts) {
        const fs::path file = folder.path() / "library.so";
        std::ofstream(file, std::ios::binary | std::ios::trunc) << cut.bytes;
        const auto exported = host::ReadExportedNames(file);
        EXPECT_TRUE(exported.names.empty()) << cut.name;
        if (cut.reason.empty()) {
            EXPECT_NE(exported.error, "") << cut.name;
        } else {
            EXPECT_EQ(exported.error, cut.reason) << cut.name;
        }
    }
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
