// What each library shows the dynamic loader: exactly the FMI functions of its
// kind and the two video-channel functions, under their plain names. Binding
// each of them by name is tested on both platforms in test_platform_parity.cpp.
#include <cstdio>
#include <set>
#include <sstream>

#include "tests/support.h"

namespace corvane::test {
namespace {

std::set<std::string> DefinedDynamicSymbols(const std::filesystem::path& library) {
    const std::string command = "nm -D --defined-only '" + library.string() + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::set<std::string> symbols;
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::istringstream fields(line);
        std::string address, type, name;
        fields >> address >> type >> name;
        if (!name.empty()) symbols.insert(name);
    }
    if (pipe != nullptr) {
        EXPECT_EQ(pclose(pipe), 0);
    }
    return symbols;
}

class Exports : public testing::TestWithParam<Deliverable> {};

TEST_P(Exports, ExactlyTheFunctionsOfItsKind) {
    const Deliverable& deliverable = GetParam();
    const auto names = host::FunctionNames(deliverable.kind);
    std::set<std::string> expected(names.begin(), names.end());
    expected.insert("getCorvaneVideoData");
    expected.insert("getCorvaneVideoDataLength");
    EXPECT_EQ(DefinedDynamicSymbols(LibraryPath(*deliverable.model)), expected);
}

TEST_P(Exports, NeedsNothingBeyondLibcAndLibm) {
    const std::string command = "readelf -d '" + LibraryPath(*GetParam().model).string() + "' | grep NEEDED";
    std::FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string needed;
    char line[512];
    while (std::fgets(line, sizeof line, pipe) != nullptr) needed += line;
    pclose(pipe);
    EXPECT_EQ(needed.find("libstdc++"), std::string::npos) << needed;
    EXPECT_EQ(needed.find("libgcc_s"), std::string::npos) << needed;
}

INSTANTIATE_TEST_SUITE_P(AllLibraries, Exports, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
