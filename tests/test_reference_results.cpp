// The reference result in each archive (extra/org.fmi-standard.fmi-ls-ref/):
// its manifest names it as the layered standard asks, and simulating the
// archive's default experiment again, with the arguments the build used,
// gives the packed file byte for byte.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/fmu_archive.h"
#include "host/model_description.h"
#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Unpacks a deliverable's archive into a temporary folder and checks the reference files found
// there. One test parses the manifest as XML; the other runs the tool's simulate command on the
// archive and compares two CSV texts. Both take the CSV's name from the model name, so the
// manifest and the packed file must agree on it. The recorded arguments come from
// CORVANE_REFERENCE_DIR, not from the archive.
constexpr const char* kLayer = "extra/org.fmi-standard.fmi-ls-ref/";

// Each line is one argument, so an argument containing spaces stays whole. A file that cannot be
// opened gives an empty list rather than an error, which the caller has to check.
std::vector<std::string> RunArguments(const Deliverable& deliverable) {
    std::ifstream in(fs::path(CORVANE_REFERENCE_DIR) / (std::string(deliverable.name()) + ".args"));
    std::vector<std::string> arguments;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) arguments.push_back(line);
    }
    return arguments;
}

class ReferenceResult : public testing::TestWithParam<Deliverable> {
protected:
    void SetUp() override { host::ExtractArchive(Archive(GetParam().name()), folder_.path()); }
    fs::path Packed(const std::string& name) const { return folder_.path() / kLayer / name; }
    std::string ResultName() const { return std::string(GetParam().model->modelName) + "_out.csv"; }

    host::TemporaryDirectory folder_{"corvane-reference-test"};
};

TEST_P(ReferenceResult, ManifestNamesTheResult) {
    using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;
    // A parse failure gives null, which the next line catches. XML_PARSE_NONET keeps the parser
    // from fetching anything over the network.
    const Document document(xmlReadFile(Packed("fmi-ls-manifest.xml").c_str(), nullptr, XML_PARSE_NONET), xmlFreeDoc);
    ASSERT_NE(document, nullptr);
    const xmlNode* root = xmlDocGetRootElement(document.get());
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(root->name), "fmiReferences");
    const auto attribute = [](const xmlNode* node, const char* name, const char* ns) {
        xmlChar* value = ns != nullptr ? xmlGetNsProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(ns))
                                       : xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
        // The text is copied before libxml2's own copy is freed. The marker tells an absent
        // attribute from an empty one.
        std::string text = value != nullptr ? reinterpret_cast<const char*>(value) : "(none)";
        xmlFree(value);
        return text;
    };
    constexpr const char* ns = "http://fmi-standard.org/fmi-ls-manifest";
    EXPECT_EQ(attribute(root, "fmi-ls-name", ns), "org.fmi-standard.fmi-ls-ref");
    EXPECT_EQ(attribute(root, "fmi-ls-version", ns), "1.0.0-alpha.1");
    std::vector<const xmlNode*> related;
    // Whitespace between elements appears as text nodes, so only element nodes are counted.
    for (const xmlNode* child = root->children; child != nullptr; child = child->next) {
        if (child->type == XML_ELEMENT_NODE) related.push_back(child);
    }
    ASSERT_EQ(related.size(), 1u);
    EXPECT_STREQ(reinterpret_cast<const char*>(related[0]->name), "Related");
    EXPECT_EQ(attribute(related[0], "type", nullptr), "text/csv");
    EXPECT_EQ(attribute(related[0], "source", nullptr), ResultName());
    EXPECT_EQ(attribute(related[0], "role", nullptr), "result");
    EXPECT_NE(attribute(related[0], "description", nullptr), "(none)");
    EXPECT_TRUE(fs::is_regular_file(Packed(ResultName())));
}

TEST_P(ReferenceResult, DefaultExperimentGivesThePackedFile) {
    std::vector<std::string> arguments{"simulate", Archive(GetParam().name()).string()};
    const std::vector<std::string> run = RunArguments(GetParam());
    // Without this check a missing arguments file would run the tool on its own defaults, and the
    // cause of a difference would be hidden.
    ASSERT_FALSE(run.empty()) << "no arguments recorded for " << GetParam().name();
    arguments.insert(arguments.end(), run.begin(), run.end());
    // A separate name keeps the rerun from overwriting the packed file it is compared with.
    const fs::path output = folder_.path() / "again.csv";
    arguments.insert(arguments.end(), {"--output", output.string()});
    const ToolRun simulated = RunTool(folder_.path(), arguments);
    ASSERT_EQ(simulated.exitCode, 0) << simulated.err;
    const std::string packed = ReadText(Packed(ResultName()));
    // The default experiment from its start to its stop, a row per output point.
    const std::vector<std::string> rows = Lines(packed);
    ASSERT_GT(rows.size(), 100u);
    EXPECT_THAT(rows.front(), testing::StartsWith("time,"));
    // The text before the first comma is the row's time: a row "2,0.5" gives "2". The comparison
    // is exact, so a last row that is off by a rounding error fails.
    EXPECT_EQ(host::ParseNumber(rows.back().substr(0, rows.back().find(','))), GetParam().model->defaultExperiment.stopTime);
    // Comparing inside EXPECT_TRUE prints just the message on a mismatch, where EXPECT_EQ would
    // print both files.
    EXPECT_TRUE(ReadText(output) == packed) << "the rerun differs from " << ResultName();
}

INSTANTIATE_TEST_SUITE_P(Libraries, ReferenceResult, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
