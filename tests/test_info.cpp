// `corvane-sim info`: what it says of each of our archives agrees with the
// host's own reading of the archive, in the table and in --json.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/fmu_archive.h"
#include "host/temporary_directory.h"
#include "tests/support.h"
#include "tests/tool_run.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;

// Runs the tool's `info` command on archives and compares its JSON and its table with what is
// known of them another way. For the FMI 2.0 archives the expected values come from the host,
// which opens the same archive and hands over its parsed description; for the FMI 3.0 ones they
// are written out as literals. The tests that follow these repack an archive with entries added or
// left out, then check what the host extracts and how it fails. Each test works in a temporary
// directory of its own, so the tests need no order among themselves.
class Info : public testing::TestWithParam<Deliverable> {
protected:
    // archive_ is null until this has run, so description() and kind() can be used from the test
    // bodies but not from a member initializer.
    void SetUp() override { archive_ = std::make_unique<host::FmuArchive>(Archive(GetParam().name())); }
    const host::ModelDescription& description() const { return archive_->description(); }
    // Precondition: the description holds the interface the deliverable was built for, since the
    // matching member is dereferenced unchecked. The other interface may be absent and is not
    // touched.
    const host::KindDescription& kind() const {
        return GetParam().kind == host::Interface::ModelExchange ? *description().modelExchange : *description().coSimulation;
    }
    // The spelling is that of the keys in the JSON "kinds" object; the table writes the same
    // interfaces as "Model Exchange" and "Co-Simulation".
    const char* kindName() const { return GetParam().kind == host::Interface::ModelExchange ? "ModelExchange" : "CoSimulation"; }

    host::TemporaryDirectory folder_{"corvane-info-test"};
    std::unique_ptr<host::FmuArchive> archive_;
};

TEST_P(Info, JsonAgreesWithTheHostsReading) {
    const auto run = RunTool(folder_.path(), {"info", Archive(GetParam().name()).string(), "--json"});
    // An assertion, so that a failed run ends here with the tool's own error text instead of an
    // exception from parsing output that is not JSON.
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    const auto& md = description();
    EXPECT_EQ(json["modelName"], md.modelName);
    EXPECT_EQ(json["fmiVersion"], "2.0");
    EXPECT_EQ(json["guid"], md.guid);
    // A second source for the same value: the host and the tool could agree on a wrong guid, but
    // not with the one the model itself carries.
    EXPECT_EQ(json["guid"], GetParam().model->guid);
    EXPECT_EQ(json["numberOfEventIndicators"], md.numberOfEventIndicators);
    EXPECT_EQ(json["generationTool"], "Corvane model description writer");
    ASSERT_EQ(json["kinds"].size(), 1u);
    const auto& kindJson = json["kinds"][kindName()];
    EXPECT_EQ(kindJson["modelIdentifier"], GetParam().name());
    // Walks the capabilities the tool reports and looks each boolean up in the host's reading.
    // Values that are not booleans, such as a maximum order, are passed over.
    for (const auto& [flag, value] : kindJson["capabilities"].items()) {
        if (value.is_boolean()) {
            EXPECT_EQ(value, kind().flag(flag)) << flag;
        }
    }
    // One flag asked for by name, because the loop above would also pass on an empty capabilities
    // object.
    EXPECT_EQ(kindJson["capabilities"]["canSerializeFMUstate"], true);
    EXPECT_THAT(json["platforms"].get<std::vector<std::string>>(), testing::Contains(host::kBinaryPlatform));
    // -1.0 stands for "no stop time" on both sides: if neither has one, the two defaults match,
    // and if just one has a stop time of, say, 10, then 10 is compared with -1 and fails.
    EXPECT_EQ(json["defaultExperiment"].value("stopTime", -1.0), md.defaultExperiment.stopTime.value_or(-1.0));

    // The sizes must match before the loop, which indexes both lists with the same i. It also
    // fixes the order: the JSON lists variables as the description does.
    ASSERT_EQ(json["variables"].size(), md.variables.size());
    for (std::size_t i = 0; i < md.variables.size(); ++i) {
        const auto& v = md.variables[i];
        const auto& entry = json["variables"][i];
        SCOPED_TRACE(v.name);
        EXPECT_EQ(entry["name"], v.name);
        EXPECT_EQ(entry["valueReference"], v.valueReference);
        EXPECT_EQ(entry["type"], host::TypeName(v.type));
        EXPECT_EQ(entry["causality"], v.causality);
        EXPECT_EQ(entry["variability"], v.variability);
        EXPECT_EQ(entry["description"], v.description);
        // Without an explicit `initial` in the description there is nothing to compare, so
        // whatever the tool reports then is left unchecked.
        if (!v.initial.empty()) {
            EXPECT_EQ(entry["initial"], v.initial);
        }
        // json is const here, so operator[] adds no absent key and needs the key to be there: a
        // variable without a start value is expected to have "start" as an explicit null.
        if (!v.start) {
            EXPECT_TRUE(entry["start"].is_null());
        } else if (v.type == host::VariableType::Real) {
            // The description keeps start values as text while the JSON has a number for a Real,
            // so the text is parsed first. "1.50" and 1.5 then compare equal, which they would not
            // as strings.
            EXPECT_EQ(entry["start"].get<double>(), *host::ParseNumber(*v.start));
        } else {
            // Types other than Real are compared with the description's text as it stands, so the
            // JSON must hold a string for them.
            EXPECT_EQ(entry["start"], *v.start);
        }
    }
    // Units come from the type element: every state of the models carries one.
    EXPECT_THAT(json["variables"][1]["unit"], testing::Not(nlohmann::json()));
}

TEST_P(Info, TableHasAFieldPerFactAndARowPerVariable) {
    const auto run = RunTool(folder_.path(), {"info", Archive(GetParam().name()).string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    const auto& md = description();
    // MatchesRegex has to match the whole line, and the model name goes into the pattern
    // unescaped, so it must not hold characters special to a regular expression.
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Model +" + md.modelName)));
    EXPECT_THAT(lines, testing::Contains(testing::HasSubstr("model identifier " + std::string(GetParam().name()))));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Platforms +.*linux64.*")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Capabilities +.*canGetAndSetFMUstate.*")));
    // rfind from position 0 tests for a prefix. The header marks where the table starts, as the
    // summary lines above it vary in number.
    const auto header = std::find_if(lines.begin(), lines.end(),
                                     [](const std::string& line) { return line.rfind("vr  name", 0) == 0; });
    ASSERT_NE(header, lines.end()) << run.out;
    EXPECT_THAT(*header, testing::MatchesRegex("vr +name +type +causality +variability +initial +start +unit +description"));
    // Counts the lines from the header to the end, less the header itself: with 5 variables the
    // distance is 6 and 6 - 1 = 5. So the table must be the last thing printed, with one line per
    // variable.
    ASSERT_EQ(static_cast<std::size_t>(lines.end() - header) - 1, md.variables.size());
    for (std::size_t i = 0; i < md.variables.size(); ++i) {
        const auto& v = md.variables[i];
        // Extraction splits at white space, so the first four columns are read whatever their
        // padding. The later columns are not read back this way: they may be empty or hold several
        // words, which would shift the fields.
        std::istringstream row(*(header + 1 + static_cast<std::ptrdiff_t>(i)));
        unsigned valueReference = 0;
        std::string name, type, causality;
        row >> valueReference >> name >> type >> causality;
        EXPECT_EQ(valueReference, v.valueReference);
        EXPECT_EQ(name, v.name);
        EXPECT_EQ(type, host::TypeName(v.type));
        EXPECT_EQ(causality, v.causality);
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Info, testing::ValuesIn(kDeliverables), DeliverableName());

// ---- FMI 3.0 ------------------------------------------------------------------

// Fixture3_Types offers both interface types, every variable type and arrays
// (Fixture3_Types.xml): the summary says so, with numbers beyond a double's
// 53 bits kept exact.
TEST(Fmi3Info, JsonShowsVersionInterfacesPlatformsAndArrays) {
    const host::TemporaryDirectory folder("corvane-info-test");
    const auto run = RunTool(folder.path(), {"info", Archive("Fixture3_Types").string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["fmiVersion"], "3.0");
    EXPECT_EQ(json["instantiationToken"], "{f1a7c0de-0003-4000-8000-0000000000a1}");
    EXPECT_FALSE(json.contains("guid"));
    EXPECT_EQ(json["numberOfEventIndicators"], 1);
    // Compared as a whole array, so an additional platform in the fixture would fail here.
    EXPECT_EQ(json["platforms"], nlohmann::json::array({"x86_64-linux"}));
    EXPECT_EQ(json["defaultExperiment"]["stepSize"], 0.01);

    ASSERT_EQ(json["kinds"].size(), 2u);
    const auto& me = json["kinds"]["ModelExchange"];
    const auto& cs = json["kinds"]["CoSimulation"];
    EXPECT_EQ(me["modelIdentifier"], "Fixture3_Types");
    EXPECT_EQ(cs["modelIdentifier"], "Fixture3_Types");
    // Flags set in the description, flags left to their default, and the FMI 3.0 names (FMUState, not FMUstate).
    EXPECT_EQ(me["capabilities"]["needsCompletedIntegratorStep"], true);
    EXPECT_EQ(me["capabilities"]["canSerializeFMUState"], true);
    EXPECT_EQ(me["capabilities"]["providesAdjointDerivatives"], false);
    // This flag belongs to Co-Simulation, so it must be absent from Model Exchange rather than
    // reported as false.
    EXPECT_FALSE(me["capabilities"].contains("canHandleVariableCommunicationStepSize"));
    EXPECT_EQ(cs["capabilities"]["canHandleVariableCommunicationStepSize"], true);
    EXPECT_EQ(cs["capabilities"]["hasEventMode"], false);
    EXPECT_EQ(cs["capabilities"]["maxOutputDerivativeOrder"], 0);
    EXPECT_FALSE(cs["capabilities"].contains("canGetAndSetFMUstate"));

    // Keyed by name so that the checks do not depend on the order of the variables. Two entries of
    // one name would collapse into one, so the count of 41 below also shows the names to be
    // distinct. Looking up an unknown name yields a null entry, which fails a comparison with a
    // value.
    std::map<std::string, nlohmann::json> variables;
    for (const auto& entry : json["variables"]) variables[entry["name"].get<std::string>()] = entry;
    ASSERT_EQ(variables.size(), 41u);
    EXPECT_EQ(variables["m"]["type"], "Float64");
    EXPECT_EQ(variables["m"]["dimensions"], nlohmann::json::array({2, 3}));
    // A fixed dimension is a number, as in [2, 3] above; one set by another variable appears as
    // that variable's name.
    EXPECT_EQ(variables["v3_in"]["dimensions"], nlohmann::json::array({"n"}));
    EXPECT_EQ(variables["v3_in"]["start"], nlohmann::json::array({1.0, 2.0, 3.0}));
    EXPECT_FALSE(variables["x"].contains("dimensions"));
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold: passing through
    // one would give 9007199254740992. The unsigned value below is 2^64 - 1, which is also too
    // large for a signed 64-bit integer.
    EXPECT_EQ(variables["i64_in"]["start"].get<std::int64_t>(), 9007199254740993LL);
    EXPECT_EQ(variables["u64_in"]["start"].get<std::uint64_t>(), 18446744073709551615ULL);
    EXPECT_EQ(variables["s_in"]["start"], "hello");
    EXPECT_EQ(variables["bin_in"]["start"], "c0ffee");
    EXPECT_EQ(variables["gear_in"]["start"], 1);
    EXPECT_EQ(variables["b_in"]["start"], false);
    EXPECT_EQ(variables["x"]["unit"], "m");  // from its declared type
    // Only floating-point variables default to continuous in FMI 3.0.
    EXPECT_EQ(variables["n"]["variability"], "constant");
    EXPECT_EQ(variables["f64_in"]["initial"], "exact");
    EXPECT_EQ(variables["crossings"]["initial"], "calculated");
}

TEST(Fmi3Info, TableShowsVersionInterfacesWithFlagsAndArrays) {
    const host::TemporaryDirectory folder("corvane-info-test");
    const auto run = RunTool(folder.path(), {"info", Archive("Fixture3_Types").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto lines = Lines(run.out);
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("FMI version +3\\.0")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Token +\\{f1a7c0de-0003-4000-8000-0000000000a1\\}")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Kinds +Model Exchange, model identifier Fixture3_Types")));
    // The second interface goes on a continuation line that starts with blanks in place of the
    // label, hence the leading " +".
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(" +Co-Simulation, model identifier Fixture3_Types")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Platforms +x86_64-linux")));
    // No ".*" at the end, so this flag must be the last on its line; the Co-Simulation pattern
    // below allows more after it.
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Capabilities +Model Exchange: .*needsCompletedIntegratorStep")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex(" +Co-Simulation: .*canHandleVariableCommunicationStepSize.*")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("Event indicators +1")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("42 +m +Float64\\[2\\]\\[3\\] +output +continuous +calculated .*")));
    // The pattern ends at the start values, so nothing may follow them, not even trailing blanks.
    // An array's values are separated by blanks in the table.
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("40 +v3_in +Float64\\[n\\] +input +continuous +exact +1 2 3")));
    EXPECT_THAT(lines, testing::Contains(testing::MatchesRegex("26 +i64_in +Int64 +input +discrete +exact +9007199254740993")));
}

// Our four FMI 3.0 archives: one interface each, both Linux and (when the
// build makes it) Windows libraries, the FMI 3.0 flags.
class Fmi3ArchiveInfo : public testing::TestWithParam<Deliverable> {};

TEST_P(Fmi3ArchiveInfo, ShowsItsInterfaceAndPlatforms) {
    const host::TemporaryDirectory folder("corvane-info-test");
    const auto run = RunTool(folder.path(), {"info", Fmi3Archive(GetParam().name()).string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["fmiVersion"], "3.0");
    const char* kind = GetParam().kind == host::Interface::ModelExchange ? "ModelExchange" : "CoSimulation";
    ASSERT_EQ(json["kinds"].size(), 1u);
    EXPECT_EQ(json["kinds"][kind]["modelIdentifier"], GetParam().name());
    EXPECT_EQ(json["kinds"][kind]["capabilities"]["canGetAndSetFMUState"], true);
    EXPECT_THAT(json["platforms"].get<std::vector<std::string>>(), testing::Contains("x86_64-linux"));
    // A closed list: a build that adds a library for another platform has to add its name here.
    for (const auto& platform : json["platforms"]) {
        EXPECT_THAT(platform.get<std::string>(), testing::AnyOf("x86_64-linux", "x86_64-windows", "aarch64-linux"));
    }
}

INSTANTIATE_TEST_SUITE_P(Libraries, Fmi3ArchiveInfo, testing::ValuesIn(kDeliverables), DeliverableName());

// A host unpacks what it runs: other platforms' libraries stay in the archive,
// this platform's folder and the resources come out whole. `info` reads the
// platforms from the entry list and unpacks no library at all.
TEST(ArchiveEntries, OtherPlatformsLibrariesStayPacked) {
    const host::TemporaryDirectory work("corvane-entries-test");
    const fs::path fmu = work.path() / "platforms.fmu";
    const std::string own = std::string("binaries/") + host::kBinaryPlatform;
    // The function returns the model description unchanged; just the entries differ. Their
    // contents are plain text, which is enough because extraction is checked by path and nothing
    // is loaded.
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; },
           {{"binaries/darwin64/Corvane_J1_FMU_CS.dylib", "other"},
            {own + "/notes.txt", "beside the library"},
            {"resources/table.csv", "time,x\n"}});
    struct Row {
        const char* name;
        host::EntrySelection selection;
        bool ownLibrary;
        bool otherPlatforms;
        bool resources;
    };
    // Each selection unpacks the same archive into a folder of its own, so files left by one row
    // cannot satisfy the next.
    for (const Row row : {Row{"everything", host::EntrySelection::Everything, true, true, true},
                          Row{"this-platform", host::EntrySelection::ThisPlatform, true, false, true},
                          Row{"description", host::EntrySelection::Description, false, false, false}}) {
        const fs::path to = work.path() / row.name;
        host::ExtractArchive(fmu, to, row.selection);
        EXPECT_TRUE(fs::is_regular_file(to / "modelDescription.xml")) << to;
        EXPECT_EQ(fs::is_regular_file(to / "resources/table.csv"), row.resources) << to;
        EXPECT_EQ(fs::is_regular_file(to / own / "Corvane_J1_FMU_CS.so"), row.ownLibrary) << to;
        // Shares its expectation with the library: what is chosen is the platform's whole folder,
        // not single files by name.
        EXPECT_EQ(fs::is_regular_file(to / own / "notes.txt"), row.ownLibrary) << to;
        EXPECT_EQ(fs::exists(to / "binaries/darwin64"), row.otherPlatforms) << to;
    }
    // Opening an archive for use must behave as the "this-platform" row does, without being told a
    // selection.
    const host::FmuArchive archive(fmu);
    EXPECT_TRUE(fs::is_regular_file(archive.directory() / own / "Corvane_J1_FMU_CS.so"));
    EXPECT_FALSE(fs::exists(archive.directory() / "binaries/darwin64"));
    // Asked of the packed file, not of the unpacked folder, so darwin64 is found although it was
    // not extracted. A superset, because the archive may hold further platforms.
    EXPECT_THAT(host::ArchivePlatforms(fmu), testing::IsSupersetOf({std::string("darwin64"), std::string(host::kBinaryPlatform)}));
}

// Without a library for the machine it runs on, the host names the platforms
// the archive does have, and `info` still lists them.
TEST(ArchiveEntries, MissingOwnPlatformNamesThePlatformsThere) {
    const host::TemporaryDirectory work("corvane-entries-test");
    const fs::path fmu = work.path() / "elsewhere.fmu";
    const std::string own = std::string("binaries/") + host::kBinaryPlatform + "/Corvane_J1_FMU_CS.so";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; },
           {{"binaries/darwin64/Corvane_J1_FMU_CS.dylib", "other"}}, {own});
    // Opening must succeed without the library; the error is due when its path is asked for. A
    // throw here is outside the try block and fails the test.
    const host::FmuArchive archive(fmu);
    try {
        (void)archive.libraryPath(host::Interface::CoSimulation);
        ADD_FAILURE() << "a missing library was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_THAT(e.what(), testing::HasSubstr(own + " is missing"));
        EXPECT_THAT(e.what(), testing::HasSubstr("the archive has libraries for"));
        EXPECT_THAT(e.what(), testing::HasSubstr("darwin64"));
        // The own platform's name is part of the path reported as missing, so it cannot be ruled
        // out of the whole message. What must not appear is that name opening the list of
        // platforms, as "for <platform>,".
        EXPECT_THAT(e.what(), testing::Not(testing::HasSubstr(std::string("for ") + host::kBinaryPlatform + ",")));
    }
    const ToolRun run = RunTool(work.path(), {"info", fmu.string(), "--json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto json = nlohmann::json::parse(run.out);
    EXPECT_THAT(json["platforms"].get<std::vector<std::string>>(), testing::Contains("darwin64"));
}

TEST(ArchiveEntries, AnEscapingNameIsRefusedWhereItWouldNotBeUnpacked) {
    const host::TemporaryDirectory work("corvane-entries-test");
    const fs::path fmu = work.path() / "escaping.fmu";
    const fs::path to = work.path() / "unpacked" / "folder";
    Repack(Archive("Corvane_J1_FMU_CS"), fmu, [](std::string md) { return md; },
           {{"binaries/darwin64/../../../escaped.txt", "outside"}});
    try {
        // The entry lies under another platform's folder, which this selection would leave packed.
        // It must be refused all the same, so names have to be checked before the selection is
        // applied.
        host::ExtractArchive(fmu, to, host::EntrySelection::ThisPlatform);
        ADD_FAILURE() << "the escaping entry was accepted";
    } catch (const std::runtime_error& error) {
        EXPECT_THAT(error.what(), testing::HasSubstr("points outside"));
    }
    EXPECT_FALSE(fs::exists(work.path() / "escaped.txt"));
}

}  // namespace
}  // namespace corvane::test
