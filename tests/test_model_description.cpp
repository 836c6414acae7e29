// The shipped .fmu archives: exactly the model description and the library,
// a description that passes the FMI 2.0 schema and the standard's rules the
// schema cannot express, and that agrees with what the library does.
#include <gmock/gmock.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <zip.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>

#include "fmu/fmi3_model_description_writer.h"
#include "fmu/model_description_writer.h"
#include "tests/support.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

fs::path ArchivePath(const Model& model) {
    return fs::path(CORVANE_FMU_DIR) / (std::string(model.modelIdentifier) + ".fmu");
}

// The path inside the zip, not on disk. FMI 2.0 fixes both the folder name linux64 and that the
// file is named after the model identifier.
std::string LibraryEntry(const Model& model) {
    return std::string("binaries/linux64/") + model.modelIdentifier + ".so";
}

// The other platforms' libraries the build packs: the folder below binaries/,
// the file suffix, and where the cross build puts them (empty when the build
// packs none for that platform).
struct CrossLibraries {
    const char* folder;
    const char* suffix;
    fs::path directory;
    // The path inside the archive. The suffix carries its own dot, so win64 and .dll with the
    // identifier Corvane_J1_FMU_ME give binaries/win64/Corvane_J1_FMU_ME.dll.
    std::string entry(const Model& model) const {
        return std::string("binaries/") + folder + "/" + model.modelIdentifier + suffix;
    }
};
const CrossLibraries kCrossLibraries[] = {
    {"win64", ".dll", CORVANE_WIN64_LIBRARY_DIR},
    {"aarch64-linux", ".so", CORVANE_AARCH64_LIBRARY_DIR},
};
// The same builds' FMI 3.0 libraries (in fmi3/ below the directory), under
// FMI 3.0's platform folder names.
const CrossLibraries kFmi3CrossLibraries[] = {
    {"x86_64-windows", ".dll", CORVANE_WIN64_LIBRARY_DIR},
    {"aarch64-linux", ".so", CORVANE_AARCH64_LIBRARY_DIR},
};

// Reads in binary mode so the bytes compare exactly with an archive entry. A file that cannot be
// opened gives an empty string and no failure here; the comparison in the caller has to show it.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Every entry of a zip archive with its bytes; fails the test when the archive cannot be read.
std::map<std::string, std::string> ReadArchive(const fs::path& path) {
    int error = 0;
    // The archive is only read, so the deleter is zip_discard, which closes it without writing
    // anything back. unique_ptr skips the deleter when zip_open returned null.
    std::unique_ptr<zip_t, decltype(&zip_discard)> archive(zip_open(path.c_str(), ZIP_RDONLY, &error), zip_discard);
    std::map<std::string, std::string> entries;
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. The explicit return below stops the work instead.
    EXPECT_NE(archive, nullptr) << path << ": zip error " << error;
    if (archive == nullptr) return entries;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_uint64_t i = 0; i < static_cast<zip_uint64_t>(count); ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        EXPECT_EQ(zip_stat_index(archive.get(), i, 0, &stat), 0);
        // The buffer gets the uncompressed size from the entry's stat, so the single read below
        // can fill it completely.
        std::string bytes(static_cast<std::size_t>(stat.size), '\0');
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen_index(archive.get(), i, 0), zip_fclose);
        EXPECT_NE(file, nullptr) << stat.name;
        if (file == nullptr) continue;
        // zip_fread returns the number of bytes read, or -1 on error, so comparing with the full
        // size catches short reads as well as errors.
        EXPECT_EQ(zip_fread(file.get(), bytes.data(), stat.size), static_cast<zip_int64_t>(stat.size)) << stat.name;
        entries.emplace(stat.name, std::move(bytes));
    }
    return entries;
}

// ---- The parsed description ------------------------------------------------

struct Variable {
    int index = 1;  // 1-based position in ModelVariables
    std::string name;
    unsigned valueReference = 0;
    std::string type;  // Real, Integer, Boolean, String
    // This default and the one for variability are what FMI 2.0 prescribes for an absent
    // attribute; Parse leaves them in place when the XML gives none.
    std::string causality = "local";
    std::string variability = "continuous";
    std::optional<std::string> initial;
    std::optional<std::string> start;
    std::optional<std::string> unit;
    // Set on a derivative variable: the 1-based index of the state it is the derivative of, not a
    // value reference.
    std::optional<int> derivative;
};

struct Unknown {
    // The 1-based position in ModelVariables, to be resolved with Description::at.
    int index;
    // An empty list differs from an absent one: it claims that the unknown depends on no known at
    // all.
    std::optional<std::vector<int>> dependencies;  // absent: depends on every known
};

// Holds copies of everything the tests need from the XML, so it stays valid after Parse has freed
// the document.
struct Description {
    std::map<std::string, std::string> root;
    std::map<std::string, std::map<std::string, std::string>> kinds;  // ModelExchange / CoSimulation attributes
    std::set<std::string> units;
    std::vector<std::string> categories;
    std::vector<Variable> variables;
    std::vector<Unknown> outputs, derivatives, initialUnknowns;

    // Turns the standard's 1-based index into a vector position. Index 0 becomes a huge size_t and
    // makes vector::at throw, as does an index past the end.
    const Variable& at(int index) const { return variables.at(static_cast<std::size_t>(index - 1)); }
    // Looks among Real variables alone, because in FMI 2.0 another type may use the same number.
    // Returns null when there is none; the pointer refers into variables and lasts as long as that
    // vector is unchanged.
    const Variable* real(unsigned valueReference) const {
        for (const Variable& v : variables) {
            if (v.type == "Real" && v.valueReference == valueReference) return &v;
        }
        return nullptr;
    }
};

// Returns the direct child elements in document order. Text nodes, such as the line breaks between
// elements, and comments are skipped; an empty name selects elements of whatever name.
std::vector<const xmlNode*> Children(const xmlNode* parent, std::string_view name = {}) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* n = parent->children; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (name.empty() || name == reinterpret_cast<const char*>(n->name)) children.push_back(n);
    }
    return children;
}

// Keeps an absent attribute (nullopt) apart from one that is present but empty, which matters for
// dependencies.
std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (value == nullptr) return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    // xmlGetProp returns an allocated copy that the caller must free, so the text is copied into
    // the string first.
    xmlFree(value);
    return text;
}

std::map<std::string, std::string> Attributes(const xmlNode* node) {
    std::map<std::string, std::string> attributes;
    for (const xmlAttr* a = node->properties; a != nullptr; a = a->next) {
        const std::string name(reinterpret_cast<const char*>(a->name));
        // The name comes from the node's own attribute list, so the lookup finds a value and the
        // optional can be dereferenced.
        attributes[name] = *Attribute(node, name.c_str());
    }
    return attributes;
}

// Reads whitespace-separated integers: "1 4 6" gives {1, 4, 6} and an empty text gives an empty
// list. Reading stops at the first token that is not a number.
std::vector<int> IndexList(const std::string& text) {
    std::istringstream in(text);
    std::vector<int> list;
    for (int i = 0; in >> i;) list.push_back(i);
    return list;
}

// Collects the Unknown elements below the named list in document order. A missing list gives an
// empty vector, the same as a list without entries.
std::vector<Unknown> Unknowns(const xmlNode* structure, const char* listName) {
    std::vector<Unknown> unknowns;
    for (const xmlNode* list : Children(structure, listName)) {
        for (const xmlNode* u : Children(list, "Unknown")) {
            const auto dependencies = Attribute(u, "dependencies");
            // An absent dependencies attribute stays nullopt, while dependencies="" becomes an
            // empty list; the dependency tests skip the first and check the second.
            unknowns.push_back({std::stoi(*Attribute(u, "index")),
                                dependencies ? std::optional(IndexList(*dependencies)) : std::nullopt});
        }
    }
    return unknowns;
}

// Walks the document once and copies it into a Description. Mandatory attributes are dereferenced
// directly, so Parse relies on them being present, while optional ones keep their default or stay
// nullopt.
Description Parse(const std::string& xml) {
    // XML_PARSE_NONET keeps the parser from fetching anything over the network. The xmlNode
    // pointers used below belong to doc and end with it.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "modelDescription.xml", nullptr, XML_PARSE_NONET),
        xmlFreeDoc);
    Description d;
    EXPECT_NE(doc, nullptr);
    // Text that is not well-formed XML gives an empty Description; the fixture's check that
    // variables is not empty then stops the test.
    if (doc == nullptr) return d;
    const xmlNode* root = xmlDocGetRootElement(doc.get());
    d.root = Attributes(root);
    for (const char* kind : {"ModelExchange", "CoSimulation"}) {
        // An entry appears in kinds only if the element exists, so the size of kinds tells how
        // many interfaces the description offers.
        for (const xmlNode* n : Children(root, kind)) d.kinds[kind] = Attributes(n);
    }
    for (const xmlNode* units : Children(root, "UnitDefinitions")) {
        for (const xmlNode* unit : Children(units, "Unit")) d.units.insert(*Attribute(unit, "name"));
    }
    for (const xmlNode* categories : Children(root, "LogCategories")) {
        for (const xmlNode* c : Children(categories, "Category")) d.categories.push_back(*Attribute(c, "name"));
    }
    for (const xmlNode* list : Children(root, "ModelVariables")) {
        for (const xmlNode* sv : Children(list, "ScalarVariable")) {
            // In FMI 2.0 the type is a child element of ScalarVariable, and start, unit and
            // derivative are attributes of that child rather than of ScalarVariable. It is taken
            // as the first child element; at(0) throws if there is none.
            const xmlNode* typed = Children(sv).at(0);
            Variable v;
            // The size before the push plus one is the 1-based position: the first variable gets
            // 1, the second 2.
            v.index = static_cast<int>(d.variables.size()) + 1;
            v.name = *Attribute(sv, "name");
            v.valueReference = static_cast<unsigned>(std::stoul(*Attribute(sv, "valueReference")));
            v.type = reinterpret_cast<const char*>(typed->name);
            // The current member value is the fallback, so the defaults of Variable are stated in
            // one place.
            v.causality = Attribute(sv, "causality").value_or(v.causality);
            v.variability = Attribute(sv, "variability").value_or(v.variability);
            v.initial = Attribute(sv, "initial");
            v.start = Attribute(typed, "start");
            v.unit = Attribute(typed, "unit");
            if (const auto derivative = Attribute(typed, "derivative")) v.derivative = std::stoi(*derivative);
            d.variables.push_back(v);
        }
    }
    for (const xmlNode* structure : Children(root, "ModelStructure")) {
        d.outputs = Unknowns(structure, "Outputs");
        d.derivatives = Unknowns(structure, "Derivatives");
        d.initialUnknowns = Unknowns(structure, "InitialUnknowns");
    }
    return d;
}

// ---- The standard's rules for one variable ---------------------------------

// The allowed initial values of each causality and variability, first the
// default; an empty text stands for "no initial attribute".
struct Combination {
    const char* causality;
    const char* variability;
    // Must not be empty, since EffectiveInitial takes the front element as the default.
    std::vector<std::string> initials;
};

// A causality and variability pair without a row is forbidden; parameter with continuous, for
// instance, is not listed.
const std::vector<Combination> kCombinations = {
    {"parameter", "fixed", {"exact"}},
    {"parameter", "tunable", {"exact"}},
    {"calculatedParameter", "fixed", {"calculated", "approx"}},
    {"calculatedParameter", "tunable", {"calculated", "approx"}},
    {"input", "discrete", {""}},
    {"input", "continuous", {""}},
    {"output", "constant", {"exact"}},
    {"output", "discrete", {"calculated", "exact", "approx"}},
    {"output", "continuous", {"calculated", "exact", "approx"}},
    {"local", "constant", {"exact"}},
    {"local", "fixed", {"calculated", "approx"}},
    {"local", "tunable", {"calculated", "approx"}},
    {"local", "discrete", {"calculated", "exact", "approx"}},
    {"local", "continuous", {"calculated", "exact", "approx"}},
    {"independent", "continuous", {""}},
};

// The initial a variable has, given or by default; nullopt for a combination the standard forbids.
std::optional<std::string> EffectiveInitial(const Variable& v) {
    for (const Combination& c : kCombinations) {
        if (v.causality != c.causality || v.variability != c.variability) continue;
        // Without the attribute the default applies: a fixed parameter becomes "exact", a
        // continuous local "calculated", and an input the empty text.
        if (!v.initial) return c.initials.front();
        // Only the listed texts may be given explicitly. An input with initial="exact" finds just
        // the empty text in its row and is rejected.
        if (std::find(c.initials.begin(), c.initials.end(), *v.initial) == c.initials.end()) return std::nullopt;
        return v.initial;
    }
    return std::nullopt;
}

// Returns one text per broken rule, empty for a valid variable. The combination is judged first,
// because the start rule depends on the effective initial.
std::vector<std::string> RuleViolations(const Variable& v) {
    std::vector<std::string> violations;
    const auto initial = EffectiveInitial(v);
    // Without an effective initial the start rule cannot be applied, so this is the sole violation
    // reported.
    if (!initial) return {"causality/variability/initial combination not allowed"};
    // An input needs a start although its initial is the empty text. A continuous output defaults
    // to "calculated", so a start on it is a violation unless initial is "exact" or "approx".
    const bool needsStart = v.causality == "input" || *initial == "exact" || *initial == "approx";
    if (needsStart && !v.start) violations.push_back("start missing");
    if (!needsStart && v.start) violations.push_back("start not allowed");
    if (v.derivative && v.type != "Real") violations.push_back("derivative on a non-Real");
    return violations;
}

struct RuleCase {
    const char* name;
    Variable variable;
    bool valid;
};

// Tests the checker itself on hand-made variables, so that an empty violation list for a shipped
// description means something.
TEST(ModelDescriptionRules, CheckerRejectsWhatTheStandardForbids) {
    // Builds a Real without unit or derivative, so a case can break only the combination and start
    // rules. Passing nullopt stands for an attribute missing from the XML.
    const auto make = [](const char* causality, const char* variability, std::optional<std::string> initial,
                         std::optional<std::string> start) {
        Variable v;
        v.name = "v";
        v.type = "Real";
        v.causality = causality;
        v.variability = variability;
        v.initial = initial;
        v.start = start;
        return v;
    };
    const std::vector<RuleCase> cases = {
        {"FixedParameterWithStart", make("parameter", "fixed", std::nullopt, "1"), true},
        {"ParameterWithoutStart", make("parameter", "fixed", "exact", std::nullopt), false},
        {"ContinuousParameter", make("parameter", "continuous", std::nullopt, "1"), false},
        {"CalculatedParameterExact", make("calculatedParameter", "fixed", "exact", "1"), false},
        {"InputWithStart", make("input", "continuous", std::nullopt, "0"), true},
        {"InputWithoutStart", make("input", "continuous", std::nullopt, std::nullopt), false},
        {"InputWithInitial", make("input", "continuous", "exact", "0"), false},
        {"IndependentWithStart", make("independent", "continuous", std::nullopt, "0"), false},
        {"DiscreteIndependent", make("independent", "discrete", std::nullopt, std::nullopt), false},
        {"StateWithExactStart", make("output", "continuous", "exact", "0"), true},
        {"CalculatedOutputWithStart", make("output", "continuous", "calculated", "0"), false},
        {"CalculatedLocalByDefault", make("local", "continuous", std::nullopt, std::nullopt), true},
        {"FixedOutput", make("output", "fixed", std::nullopt, "1"), false},
    };
    for (const RuleCase& c : cases) {
        // Compares just whether there are violations, not their texts; the case name tells which
        // one disagreed.
        EXPECT_EQ(RuleViolations(c.variable).empty(), c.valid) << c.name;
    }
}

// ---- Per library ---------------------------------------------------------

class ModelDescription : public testing::TestWithParam<Deliverable> {
protected:
    // Runs before each test and reads the archive anew. When one of the fatal assertions fails
    // here, GoogleTest skips the test body, so the bodies can rely on a parsed description with
    // variables.
    void SetUp() override {
        entries_ = ReadArchive(ArchivePath(model()));
        const auto xml = entries_.find("modelDescription.xml");
        ASSERT_NE(xml, entries_.end());
        xml_ = xml->second;
        description_ = Parse(xml_);
        ASSERT_FALSE(description_.variables.empty());
    }
    const Model& model() const { return *GetParam().model; }
    const ModelConstants& constants() const { return GetParam().constants(); }
    const Description& description() const { return description_; }

    // A Co-Simulation-type instance holds the model's defaults from instantiation on.
    double LibraryValue(LoadedFmu& fmu, fmi2Component c, unsigned valueReference) {
        // Set to zero so the function returns a defined number even if the call below fails and
        // writes nothing.
        double value = 0.0;
        EXPECT_EQ(fmu.api().fmi2GetReal(c, &valueReference, 1, &value), fmi2OK) << "vr " << valueReference;
        return value;
    }

    std::map<std::string, std::string> entries_;
    std::string xml_;
    Description description_;
};

TEST_P(ModelDescription, ArchiveHoldsExactlyTheDescriptionLibrariesAndPages) {
    std::set<std::string> names;
    // The names are copied first, because entries_[...] further down would insert an empty entry
    // for a missing name.
    for (const auto& [name, bytes] : entries_) names.insert(name);
    const std::string references = std::string("extra/org.fmi-standard.fmi-ls-ref/");
    std::set<std::string> expected{"modelDescription.xml", LibraryEntry(model()), "documentation/index.html",
                                   references + model().modelName + "_out.csv", references + "fmi-ls-manifest.xml"};
    // Platforms with an empty directory are not expected, so such a library in the archive would
    // make the sets differ.
    for (const CrossLibraries& cross : kCrossLibraries) {
        if (!cross.directory.empty()) expected.insert(cross.entry(model()));
    }
    // Source files are left to SourcesHoldEverythingTheListedFileIncludes; without this the exact
    // comparison would need their names too.
    std::erase_if(names, [](const std::string& name) { return name.starts_with("sources/"); });
    EXPECT_EQ(names, expected);
    // The archive is current: it holds the built libraries and the description of today's tables.
    EXPECT_TRUE(entries_[LibraryEntry(model())] == ReadFile(LibraryPath(model())));
    for (const CrossLibraries& cross : kCrossLibraries) {
        if (cross.directory.empty()) continue;
        EXPECT_TRUE(entries_[cross.entry(model())] ==
                    ReadFile(cross.directory / (std::string(model().modelIdentifier) + cross.suffix)))
            << cross.entry(model());
    }
    // Compares the text byte for byte, so a change in the writer or the model tables fails here
    // until the archive is rebuilt.
    EXPECT_EQ(xml_, fmu::RenderModelDescription(model(), CORVANE_ARCHIVE_SOURCES));
}

// sources/ holds the one file <SourceFiles> names and, transitively, every
// file it includes by a quoted path, so it builds with nothing else at hand.
TEST_P(ModelDescription, SourcesHoldEverythingTheListedFileIncludes) {
    const std::string listed = fmu::SourceFileName(model());
    // Searches for the literal element text, so a change in how the writer formats File elements
    // must be followed here.
    const bool named = xml_.find("<File name=\"" + listed + "\"/>") != std::string::npos;
    EXPECT_EQ(named, CORVANE_ARCHIVE_SOURCES != 0);
    // Without packed sources the test has just one thing left to check: that no entry lies under
    // sources/.
    if (!CORVANE_ARCHIVE_SOURCES) {
        for (const auto& [name, bytes] : entries_) {
            EXPECT_FALSE(name.starts_with("sources/")) << name;
        }
        return;
    }
    // Follows the includes with a work list: pending holds paths relative to sources/, reached the
    // archive names already visited.
    std::vector<std::string> pending{listed};
    std::set<std::string> reached;
    while (!pending.empty()) {
        const std::string file = "sources/" + pending.back();
        pending.pop_back();
        // A file included twice, or by a cycle, is processed once; without this check a cycle
        // would keep the loop running forever.
        if (!reached.insert(file).second) continue;
        const auto entry = entries_.find(file);
        if (entry == entries_.end()) {
            // A non-fatal failure, so one run lists every missing file the walk meets.
            ADD_FAILURE() << file << " is included but not in the archive";
            continue;
        }
        std::istringstream lines(entry->second);
        for (std::string line; std::getline(lines, line);) {
            const std::string marker = "#include \"";
            // Directives are recognised only at the very start of a line with this exact spacing;
            // includes in angle brackets are passed over.
            if (!line.starts_with(marker)) continue;
            // Takes the text between the quotes. For #include "a/b.h" the marker is 10 characters
            // long and the closing quote is at 15, which gives 5 characters: a/b.h. The path is
            // taken from sources/, not from the including file's folder.
            pending.push_back(line.substr(marker.size(), line.find('"', marker.size()) - marker.size()));
        }
    }
    // Both platform layers, whichever compiler builds it.
    EXPECT_TRUE(reached.contains("sources/runtime/platform/posix.cpp"));
    EXPECT_TRUE(reached.contains("sources/runtime/platform/windows.cpp"));
    // Nothing in sources/ that the listed file does not need.
    for (const auto& [name, bytes] : entries_) {
        if (name.starts_with("sources/")) {
            EXPECT_TRUE(reached.contains(name)) << name << " is never included";
        }
    }
}

TEST_P(ModelDescription, PassesTheSchema) {
    const fs::path schema = fs::path(CORVANE_FMI2_SCHEMA_DIR) / "fmi2ModelDescription.xsd";
    // A machine without the schema files reports a skipped test instead of a failed one.
    if (!fs::exists(schema)) GTEST_SKIP() << "no schema at " << schema;
    // The identifier in the file name keeps the libraries apart when their tests run at the same
    // time.
    const fs::path file = fs::path(testing::TempDir()) / (std::string(model().modelIdentifier) + ".xml");
    // The temporary stream is destroyed at the end of this statement, so the file is flushed and
    // closed before xmllint opens it.
    std::ofstream(file, std::ios::binary) << xml_;
    const std::string command = "xmllint --noout --schema '" + schema.string() + "' '" + file.string() + "'";
    // xmllint exits with 0 only for a valid document. If the program is not installed the shell
    // returns a non-zero code, so that fails the test too.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(file);
}

TEST_P(ModelDescription, IdentityAndCapabilitiesMatchTheLibrary) {
    const Description& d = description();
    EXPECT_EQ(d.root.at("fmiVersion"), "2.0");
    EXPECT_EQ(d.root.at("guid"), model().guid);
    EXPECT_EQ(std::stoi(d.root.at("numberOfEventIndicators")), constants().numEventIndicators);
    // The categories are compared as a vector, so their order counts as well as their names.
    EXPECT_EQ(d.categories, (std::vector<std::string>{"log", "warning", "error"}));

    const bool me = GetParam().kind == host::Interface::ModelExchange;
    // One interface per library: a description with both elements, or with neither, stops here
    // before begin() is dereferenced.
    ASSERT_EQ(d.kinds.size(), 1u);
    const auto& kind = d.kinds.begin()->second;
    EXPECT_EQ(d.kinds.begin()->first, me ? "ModelExchange" : "CoSimulation");
    // The stem is the file name without .so, and a host builds the library's name from this
    // attribute.
    EXPECT_EQ(kind.at("modelIdentifier"), LibraryPath(model()).stem().string());

    // These flags are expected for both interfaces; the ones that differ are added below.
    std::map<std::string, std::string> flags = {
        {"needsExecutionTool", "false"},           {"canNotUseMemoryManagementFunctions", "false"},
        {"canGetAndSetFMUstate", "true"},          {"canSerializeFMUstate", "true"},
        {"providesDirectionalDerivative", "false"},
    };
    if (me) {
        // The false value tells the host that it has to call fmi2CompletedIntegratorStep after its
        // integrator steps.
        flags["completedIntegratorStepNotNeeded"] = "false";
    } else {
        // canRunAsynchronuously is the spelling the FMI 2.0 schema uses, so it must not be
        // corrected here.
        flags.insert({{"canHandleVariableCommunicationStepSize", "true"},
                      {"canInterpolateInputs", "false"},
                      {"maxOutputDerivativeOrder", "0"},
                      {"canRunAsynchronuously", "false"}});
    }
    for (const auto& [flag, value] : flags) {
        // An omitted flag reads as "(absent)" and fails, even where leaving it out would mean the
        // same by the standard's default.
        EXPECT_EQ(kind.count(flag) != 0 ? kind.at(flag) : "(absent)", value) << flag;
    }

    // The library accepts the GUID a host reads from the description.
    LoadedFmu fmu(GetParam());
    fmi2Component c = fmu.api().fmi2Instantiate("i", me ? fmi2ModelExchange : fmi2CoSimulation,
                                                d.root.at("guid").c_str(), "", &fmu.callbacks(), fmi2False, fmi2False);
    EXPECT_NE(c, nullptr);
    fmu.api().fmi2FreeInstance(c);
}

TEST_P(ModelDescription, EveryVariableFollowsTheStandardsRules) {
    const Description& d = description();
    std::set<std::string> names;
    // Value references are unique per type in FMI 2.0, so the type is part of the key.
    std::set<std::pair<std::string, unsigned>> references;
    int independent = 0;
    for (const Variable& v : d.variables) {
        SCOPED_TRACE(v.name);
        // Comparing with an empty vector, rather than testing empty(), makes a failure print the
        // violations.
        EXPECT_EQ(RuleViolations(v), std::vector<std::string>{});
        EXPECT_TRUE(names.insert(v.name).second) << "duplicate name";
        EXPECT_TRUE(references.insert({v.type, v.valueReference}).second) << "duplicate value reference";
        if (v.unit) {
            EXPECT_EQ(d.units.count(*v.unit), 1u) << "undefined unit " << *v.unit;
        }
        if (v.causality == "independent") ++independent;
        if (v.derivative) {
            // The index is checked fatally, since Description::at would throw on a bad one. It
            // starts at 1, and the variable count is itself a valid index.
            ASSERT_GE(*v.derivative, 1);
            ASSERT_LE(*v.derivative, static_cast<int>(d.variables.size()));
            const Variable& state = d.at(*v.derivative);
            EXPECT_EQ(state.type, "Real");
            EXPECT_EQ(state.variability, "continuous");
        }
    }
    // Counted over the whole list: a description with no time variable fails, and so does one with
    // two.
    EXPECT_EQ(independent, 1);
}

TEST_P(ModelDescription, ValueReferencesFollowTheRuntimeLayout) {
    const Description& d = description();
    const ModelConstants& k = constants();
    // The bound of the real references: 0 is time, n the sample step, and the string parameter
    // takes n + 1.
    const unsigned n = static_cast<unsigned>(k.dataVectorLength);
    std::set<unsigned> parameters;
    std::vector<std::pair<unsigned, unsigned>> statesAndDerivatives;
    for (const Variable& v : d.variables) {
        SCOPED_TRACE(v.name);
        ASSERT_TRUE(v.type == "Real" || v.type == "String") << "the libraries have only real and string variables";
        if (v.type == "String") {
            EXPECT_EQ(v.valueReference, n + 1);
            EXPECT_EQ(v.causality, "parameter");
            // Leaves the string parameter out of the set below, which is compared with the real
            // parameters.
            continue;
        }
        EXPECT_LE(v.valueReference, n) << "beyond the real value-reference bound";
        if (v.causality == "independent") {
            EXPECT_EQ(v.valueReference, 0u);
        }
        if (v.causality == "input") {
            EXPECT_EQ(v.valueReference, static_cast<unsigned>(k.inputRef));
        }
        if (v.causality == "parameter") parameters.insert(v.valueReference);
        // Parameters the runtime refuses to change after initialization must be fixed, the others tunable.
        const int slot = static_cast<int>(v.valueReference) - k.firstParameter();
        if (slot >= 0 && slot < k.numParameters) {
            EXPECT_EQ(v.variability, k.parameterTunable[static_cast<std::size_t>(slot)] == 0 ? "fixed" : "tunable");
        }
    }
    // The real parameters must be exactly the sample step and the runtime's contiguous parameter
    // block; a parameter missing from the description fails as much as an extra one.
    std::set<unsigned> expected = {n};
    for (int p = k.firstParameter(); p < k.firstParameter() + k.numParameters; ++p) expected.insert(static_cast<unsigned>(p));
    EXPECT_EQ(parameters, expected);
    ASSERT_NE(d.real(n), nullptr);
    EXPECT_EQ(d.real(n)->variability, "tunable") << "the host may change the sample step at any time";

    // The Derivatives list fixes the host's state vector: it must follow the runtime's state order.
    for (const Unknown& u : d.derivatives) {
        const Variable& derivative = d.at(u.index);
        // Fatal, because the next line dereferences it: an entry in Derivatives has to say which
        // state it belongs to.
        ASSERT_TRUE(derivative.derivative.has_value()) << derivative.name;
        // State first, derivative second, the same order as the runtime pairs below.
        statesAndDerivatives.emplace_back(d.at(*derivative.derivative).valueReference, derivative.valueReference);
    }
    std::vector<std::pair<unsigned, unsigned>> runtime;
    // stateRefs and derivativeRefs are parallel: element i of one belongs to element i of the
    // other.
    for (std::size_t i = 0; i < k.stateRefs.size(); ++i) {
        runtime.emplace_back(static_cast<unsigned>(k.stateRefs[i]), static_cast<unsigned>(k.derivativeRefs[i]));
    }
    // Compared as vectors, so the same pairs in another order fail.
    EXPECT_EQ(statesAndDerivatives, runtime);
}

TEST_P(ModelDescription, StartValuesAreWhatTheLibraryHolds) {
    LoadedFmu fmu(GetParam());
    // Created as Co-Simulation for the Model Exchange libraries too, because LibraryValue relies
    // on an instance that holds the defaults right after instantiation.
    fmi2Component c = fmu.Instantiate(fmi2CoSimulation);
    ASSERT_NE(c, nullptr);
    int compared = 0;
    for (const Variable& v : description().variables) {
        // String variables cannot be read with fmi2GetReal, and a calculated variable has no start
        // to compare.
        if (v.type != "Real" || !v.start) continue;
        SCOPED_TRACE(v.name);
        const double value = LibraryValue(fmu, c, v.valueReference);
        // Bit for bit, so a negative-zero start is written as -0.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(std::strtod(v.start->c_str(), nullptr)), std::bit_cast<std::uint64_t>(value))
            << "description " << *v.start << ", library " << value;
        ++compared;
    }
    // Keeps the loop from passing with too little compared: the runtime's parameters plus the
    // sample step have to be among the values.
    EXPECT_GE(compared, constants().numParameters + 1);
}

TEST_P(ModelDescription, ModelStructureListsExactlyTheRequiredUnknowns) {
    const Description& d = description();
    std::vector<int> outputs, derivatives, initial;
    std::set<int> states;
    // The states are collected in a pass of their own, because a state may stand before the
    // derivative that points at it, and the next loop needs the full set.
    for (const Variable& v : d.variables) {
        if (v.derivative) states.insert(*v.derivative);
    }
    for (const Variable& v : d.variables) {
        // A forbidden combination counts as not calculated here;
        // EveryVariableFollowsTheStandardsRules reports it.
        const std::string init = EffectiveInitial(v).value_or("");
        const bool calculated = init == "calculated" || init == "approx";
        if (v.causality == "output") outputs.push_back(v.index);
        if (v.derivative) derivatives.push_back(v.index);
        // Calculated parameters count without a look at their initial, since their rows in
        // kCombinations allow just "calculated" and "approx". A state with an exact start is
        // given, not computed, so it is left out.
        if ((v.causality == "output" && calculated) || v.causality == "calculatedParameter" ||
            ((v.derivative || states.count(v.index) != 0) && calculated)) {
            initial.push_back(v.index);
        }
    }
    const auto indices = [](const std::vector<Unknown>& list) {
        std::vector<int> out;
        for (const Unknown& u : list) out.push_back(u.index);
        return out;
    };
    EXPECT_EQ(indices(d.outputs), outputs);
    // Derivatives is in the runtime's state order, which need not be ascending, so a sorted copy
    // is compared. Outputs and InitialUnknowns are compared as they stand and must be ascending.
    auto listed = indices(d.derivatives);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, derivatives);
    EXPECT_EQ(indices(d.initialUnknowns), initial);

    // Dependencies name only knowns, ascending and once each.
    const auto runTimeKnown = [&](const Variable& v) {
        return v.causality == "input" || v.causality == "independent" || states.count(v.index) != 0;
    };
    // During initialization the knowns are inputs, time and whatever has an exact start, which
    // covers parameters and exactly started states.
    const auto initialKnown = [&](const Variable& v) {
        return v.causality == "input" || v.causality == "independent" || EffectiveInitial(v) == "exact";
    };
    const auto check = [&](const std::vector<Unknown>& list, auto isKnown) {
        for (const Unknown& u : list) {
            // An absent list means dependence on every known, so it names nothing that could be
            // wrong.
            if (!u.dependencies) continue;
            SCOPED_TRACE(d.at(u.index).name);
            EXPECT_TRUE(std::is_sorted(u.dependencies->begin(), u.dependencies->end()));
            // is_sorted accepts equal neighbours, so 2 2 5 passes the line above; this one finds
            // the repeated 2.
            EXPECT_EQ(std::adjacent_find(u.dependencies->begin(), u.dependencies->end()), u.dependencies->end());
            for (int k : *u.dependencies) EXPECT_TRUE(isKnown(d.at(k))) << d.at(k).name << " is no known";
        }
    };
    check(d.outputs, runTimeKnown);
    check(d.derivatives, runTimeKnown);
    check(d.initialUnknowns, initialKnown);
}

// A declared dependency list claims that the knowns it leaves out do not
// influence the unknown: from a point where every known is away from its
// default (so no term vanishes by a zero factor), change each left-out known
// alone and the unknown must stay.
TEST_P(ModelDescription, UnlistedKnownsLeaveTheUnknownUnchanged) {
    const Description& d = description();
    std::set<int> states;
    for (const Variable& v : d.variables) {
        if (v.derivative) states.insert(*v.derivative);
    }
    // The same two sets of knowns as in ModelStructureListsExactlyTheRequiredUnknowns, kept as
    // variables and limited to Reals, since the shifts are numbers.
    std::vector<const Variable*> runTimeKnowns, initialKnowns;
    for (const Variable& v : d.variables) {
        if (v.type != "Real") continue;
        if (v.causality == "input" || v.causality == "independent" || states.count(v.index) != 0) runTimeKnowns.push_back(&v);
        if (v.causality == "input" || v.causality == "independent" || EffectiveInitial(v) == "exact") initialKnowns.push_back(&v);
    }
    // Dereferences the dependency list, so callers must first skip unknowns without one.
    const auto unlisted = [](const Unknown& u, const std::vector<const Variable*>& knowns) {
        std::vector<const Variable*> out;
        for (const Variable* k : knowns) {
            if (std::find(u.dependencies->begin(), u.dependencies->end(), k->index) == u.dependencies->end()) out.push_back(k);
        }
        return out;
    };
    // Shifts that keep every model finite and J1 before its step (time stays below stepTime).
    constexpr double kBase = 0.375;
    // Both shifts are exact in binary: a value of 1 moves to 1.375 and then 1.625, and taking 0.25
    // off again gives 1.375.
    constexpr double kChange = 0.25;

    LoadedFmu fmu(GetParam());
    // The shift is relative to what the instance holds now, so a second call adds to the first.
    const auto set = [&](fmi2Component c, const Variable* v, double shift) {
        const double value = LibraryValue(fmu, c, v->valueReference) + shift;
        EXPECT_EQ(fmu.api().fmi2SetReal(c, &v->valueReference, 1, &value), fmi2OK) << v->name;
    };
    // Value of `unknown` right after initialization from the base point, with `changed` moved further.
    const auto initialValue = [&](unsigned unknown, const Variable* changed) {
        // Each evaluation uses a new instance, so no change carries over from the known tried
        // before. The values are set before initialization mode, while exact starts may still be
        // changed.
        fmi2Component c = fmu.Instantiate(fmi2CoSimulation);
        double startTime = kBase;
        for (const Variable* k : initialKnowns) {
            // The base point shifts a known by 0.375 and the changed one by 0.625. With changed
            // null no pointer matches, which gives the reference value.
            const double shift = kBase + (k == changed ? kChange : 0.0);
            if (k->causality == "independent") {
                // Time is not set as a variable here: it reaches the library as the start time of
                // fmi2SetupExperiment.
                startTime = shift;
            } else {
                set(c, k, shift);
            }
        }
        EXPECT_EQ(fmu.api().fmi2SetupExperiment(c, fmi2False, 0.0, startTime, fmi2False, 0.0), fmi2OK);
        EXPECT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
        EXPECT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
        const double value = LibraryValue(fmu, c, unknown);
        fmu.Free(c);
        return value;
    };
    int checked = 0;
    for (const Unknown& u : d.initialUnknowns) {
        if (!u.dependencies) continue;
        const Variable& unknown = d.at(u.index);
        const double reference = initialValue(unknown.valueReference, nullptr);
        for (const Variable* known : unlisted(u, initialKnowns)) {
            // Exact equality, without a tolerance: a known that has no influence must leave the
            // result the same.
            EXPECT_EQ(initialValue(unknown.valueReference, known), reference)
                << "initial " << unknown.name << " changes with " << known->name;
            ++checked;
        }
    }

    fmi2Component c = fmu.Instantiate(fmi2CoSimulation);
    ASSERT_EQ(StartExperiment(fmu, c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2EnterInitializationMode(c), fmi2OK);
    ASSERT_EQ(fmu.api().fmi2ExitInitializationMode(c), fmi2OK);
    // From here one initialized instance serves all run-time checks. Time is moved through its
    // value reference like the other knowns.
    for (const Variable* k : runTimeKnowns) set(c, k, kBase);
    std::vector<Unknown> runTimeUnknowns = d.outputs;
    runTimeUnknowns.insert(runTimeUnknowns.end(), d.derivatives.begin(), d.derivatives.end());
    for (const Unknown& u : runTimeUnknowns) {
        if (!u.dependencies) continue;
        const Variable& unknown = d.at(u.index);
        for (const Variable* known : unlisted(u, runTimeKnowns)) {
            // Read anew for each known, so the comparison is with the state just before this one
            // change.
            const double before = LibraryValue(fmu, c, unknown.valueReference);
            set(c, known, kChange);
            EXPECT_EQ(LibraryValue(fmu, c, unknown.valueReference), before)
                << unknown.name << " changes with " << known->name;
            set(c, known, -kChange);
            // Counts the pairs tried in both parts; the check at the end fails a description that
            // leaves nothing out and so would test nothing.
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ModelDescription, testing::ValuesIn(kDeliverables), DeliverableName());

// ---- The FMI 3.0 archives -------------------------------------------------

// The FMI 3.0 description of a library next to its FMI 2.0 one: the same
// records rendered in FMI 3.0's elements.
class Fmi3Description : public ModelDescription {
protected:
    void SetUp() override {
        // Loads the FMI 2.0 archive first, so the tests can compare both descriptions. A fatal
        // failure in there returns only to this function, but GoogleTest still skips the test
        // body.
        ModelDescription::SetUp();
        entries3_ = ReadArchive(fs::path(CORVANE_FMU_DIR) / "fmi3" / (std::string(model().modelIdentifier) + ".fmu"));
        const auto xml = entries3_.find("modelDescription.xml");
        ASSERT_NE(xml, entries3_.end());
        xml3_ = xml->second;
        // The document is kept in the fixture, because root_ and the nodes found from it point
        // into its memory.
        document_.reset(xmlReadMemory(xml3_.data(), static_cast<int>(xml3_.size()), "modelDescription.xml", nullptr,
                                      XML_PARSE_NONET));
        ASSERT_NE(document_, nullptr);
        root_ = xmlDocGetRootElement(document_.get());
    }

    std::map<std::string, std::string> entries3_;
    std::string xml3_;
    // A function pointer as deleter has no usable default, so it is given here together with the
    // null document.
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> document_{nullptr, xmlFreeDoc};
    const xmlNode* root_ = nullptr;
};

TEST_P(Fmi3Description, ArchiveHoldsTheDescriptionAndTheFmi3Libraries) {
    const std::string name = model().modelIdentifier;
    std::set<std::string> names;
    for (const auto& [entry, bytes] : entries3_) names.insert(entry);
    // FMI 3.0 names the platform folder x86_64-linux where FMI 2.0 has linux64, so LibraryEntry
    // does not fit here.
    std::set<std::string> expected{"modelDescription.xml", "binaries/x86_64-linux/" + name + ".so"};
    for (const CrossLibraries& cross : kFmi3CrossLibraries) {
        if (!cross.directory.empty()) expected.insert(cross.entry(model()));
    }
    // Exact equality: these archives hold neither documentation nor sources.
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(entries3_["binaries/x86_64-linux/" + name + ".so"] ==
                ReadFile(fs::path(CORVANE_FMI3_LIBRARY_DIR) / (name + ".so")));
    for (const CrossLibraries& cross : kFmi3CrossLibraries) {
        if (cross.directory.empty()) continue;
        EXPECT_TRUE(entries3_[cross.entry(model())] == ReadFile(cross.directory / "fmi3" / (name + cross.suffix)))
            << cross.entry(model());
    }
    EXPECT_EQ(xml3_, fmu::RenderFmi3ModelDescription(model()));
}

TEST_P(Fmi3Description, PassesTheFmi3Schema) {
    const fs::path schema = fs::path(CORVANE_FMI3_SCHEMA_DIR) / "fmi3ModelDescription.xsd";
    if (!fs::exists(schema)) GTEST_SKIP() << "no schema at " << schema;
    // The suffix keeps this file apart from the one PassesTheSchema writes for the same model to
    // the same folder.
    const fs::path file = fs::path(testing::TempDir()) / (std::string(model().modelIdentifier) + "-fmi3.xml");
    std::ofstream(file, std::ios::binary) << xml3_;
    const std::string command = "xmllint --noout --schema '" + schema.string() + "' '" + file.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(file);
}

TEST_P(Fmi3Description, IdentityAndInterfaceAreTheFmi3Ones) {
    // The optional itself is compared, so a missing attribute is a failed expectation instead of
    // an exception.
    EXPECT_EQ(Attribute(root_, "fmiVersion"), "3.0");
    // FMI 3.0 renames guid to instantiationToken; both descriptions of a model carry the same
    // value.
    EXPECT_EQ(Attribute(root_, "instantiationToken"), model().guid);
    const bool modelExchange = model().kind == FmiKind::ModelExchange;
    const std::vector<const xmlNode*> kinds = Children(root_, modelExchange ? "ModelExchange" : "CoSimulation");
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_TRUE(Children(root_, modelExchange ? "CoSimulation" : "ModelExchange").empty());
    EXPECT_EQ(Attribute(kinds[0], "modelIdentifier"), model().modelIdentifier);
    // FMI 3.0 writes FMUState with a capital S, while the FMI 2.0 flags above have FMUstate.
    EXPECT_EQ(Attribute(kinds[0], "canGetAndSetFMUState"), "true");
    EXPECT_EQ(Attribute(kinds[0], "canSerializeFMUState"), "true");
    // These two attributes belong to the CoSimulation element and are not looked for in a Model
    // Exchange description.
    if (!modelExchange) {
        EXPECT_EQ(Attribute(kinds[0], "hasEventMode"), "false");
        EXPECT_EQ(Attribute(kinds[0], "canReturnEarlyAfterIntermediateUpdate"), "false");
    }
    std::vector<std::string> categories;
    for (const xmlNode* category : Children(Children(root_, "LogCategories").at(0), "Category")) {
        categories.push_back(*Attribute(category, "name"));
    }
    // Other categories and another order are accepted, unlike in the FMI 2.0 check, which compares
    // the whole list.
    EXPECT_THAT(categories, testing::IsSupersetOf({"logStatusWarning", "logStatusError"}));
    const xmlNode* experiment = Children(root_, "DefaultExperiment").at(0);
    // A missing stopTime becomes NaN, which equals nothing, so the expectation fails without stod
    // throwing.
    EXPECT_EQ(std::stod(Attribute(experiment, "stopTime").value_or("nan")), model().defaultExperiment.stopTime);
}

// Every FMI 2.0 variable is there with the same value reference, causality,
// variability, initial, start and unit; only the event indicators' variables
// are new.
TEST_P(Fmi3Description, VariablesAreTheFmi2Variables) {
    std::map<unsigned, const xmlNode*> byReference;
    // No name is given, because in FMI 3.0 the element itself is named after the type, such as
    // Float64 or String.
    for (const xmlNode* node : Children(Children(root_, "ModelVariables").at(0))) {
        const unsigned reference = static_cast<unsigned>(std::stoul(*Attribute(node, "valueReference")));
        // FMI 3.0 wants value references unique across types, so the number alone is the key here,
        // without the type.
        EXPECT_TRUE(byReference.emplace(reference, node).second) << "value reference " << reference << " twice";
    }
    for (const Variable& v : description().variables) {
        const auto found = byReference.find(v.valueReference);
        ASSERT_NE(found, byReference.end()) << v.name;
        const xmlNode* node = found->second;
        // Real is the one type name that changes; String keeps its name.
        EXPECT_EQ(reinterpret_cast<const char*>(node->name), v.type == "Real" ? std::string("Float64") : v.type);
        EXPECT_EQ(Attribute(node, "name"), v.name);
        EXPECT_EQ(Attribute(node, "causality").value_or("local"), v.causality) << v.name;
        // The fallbacks here and for causality match the defaults in Variable, so an omitted
        // attribute equals a written default.
        EXPECT_EQ(Attribute(node, "variability").value_or("continuous"), v.variability) << v.name;
        EXPECT_EQ(Attribute(node, "initial"), v.initial) << v.name;
        EXPECT_EQ(Attribute(node, "unit"), v.unit) << v.name;
        if (v.type == "Real") {
            EXPECT_EQ(Attribute(node, "start"), v.start) << v.name;
        } else {
            // A String variable has its start in a child element Start, where a Float64 has an
            // attribute.
            EXPECT_EQ(Attribute(Children(node, "Start").at(0), "value"), v.start) << v.name;
        }
        if (v.derivative) {
            // FMI 3.0 points to the state by value reference, FMI 2.0 by position. The index is
            // therefore resolved first and its reference compared.
            EXPECT_EQ(Attribute(node, "derivative"), std::to_string(description().at(*v.derivative).valueReference));
        }
        // Matched variables are removed, so the map ends up holding just what FMI 3.0 adds.
        byReference.erase(found);
    }
    // What is left: one variable per event indicator, in the indicators' DataVector slots.
    const int indicators = model().kind == FmiKind::ModelExchange ? constants().numEventIndicators : 0;
    EXPECT_EQ(byReference.size(), static_cast<std::size_t>(indicators));
    for (const auto& [reference, node] : byReference) {
        // The map's keys are distinct and their number was compared above, so when they also lie
        // in this range they fill the indicator slots without a gap.
        EXPECT_GE(static_cast<int>(reference), constants().firstIndicator());
        EXPECT_LT(static_cast<int>(reference), constants().firstIndicator() + indicators);
    }
}

// The same unknowns as the FMI 2.0 structure, named by value reference, and
// the event indicators in the order fmi3GetEventIndicators gives them.
TEST_P(Fmi3Description, ModelStructureMatchesTheFmi2Structure) {
    const xmlNode* structure = Children(root_, "ModelStructure").at(0);
    const auto references = [&](const char* element) {
        std::vector<unsigned> list;
        for (const xmlNode* node : Children(structure, element)) {
            list.push_back(static_cast<unsigned>(std::stoul(*Attribute(node, "valueReference"))));
        }
        return list;
    };
    // Turns FMI 2.0's positions into value references so both structures can be compared in the
    // same terms.
    const auto fmi2References = [&](const std::vector<Unknown>& unknowns) {
        std::vector<unsigned> list;
        for (const Unknown& unknown : unknowns) list.push_back(description().at(unknown.index).valueReference);
        return list;
    };
    // The lists are compared in order, which for the derivatives also carries the state order over
    // to FMI 3.0.
    EXPECT_EQ(references("Output"), fmi2References(description().outputs));
    EXPECT_EQ(references("ContinuousStateDerivative"), fmi2References(description().derivatives));
    EXPECT_EQ(references("InitialUnknown"), fmi2References(description().initialUnknowns));
    // Stays empty for Co-Simulation, which then requires that no EventIndicator element is
    // present.
    std::vector<unsigned> indicators;
    if (model().kind == FmiKind::ModelExchange) {
        for (int k = 0; k < constants().numEventIndicators; ++k) {
            // The indicators take consecutive slots: a first indicator of 7 and a count of 2 give
            // 7 and 8.
            indicators.push_back(static_cast<unsigned>(constants().firstIndicator() + k));
        }
    }
    EXPECT_EQ(references("EventIndicator"), indicators);
}

INSTANTIATE_TEST_SUITE_P(Libraries, Fmi3Description, testing::ValuesIn(kDeliverables), DeliverableName());

}  // namespace
}  // namespace corvane::test
