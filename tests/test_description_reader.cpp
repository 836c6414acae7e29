// The one model description reader, on FMI 3.0: our archives read as their
// FMI 2.0 twins do, every FMI 3.0 type with arrays and declared types, and
// the faults of an FMI 3.0 description named.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "host/fmu_archive.h"
#include "host/model_description.h"
#include "host/temporary_directory.h"

namespace corvane::test {
namespace {

namespace fs = std::filesystem;
using host::ModelDescription;
using host::ScalarVariable;
using host::VariableType;

// Unpacks the description from the archive into the caller's folder and parses it there. The file
// has the same name whatever the FMI version, so two archives compared side by side need a folder
// each.
ModelDescription ReadArchiveDescription(const fs::path& archive, const host::TemporaryDirectory& folder) {
    host::ExtractArchive(archive, folder.path(), host::EntrySelection::Description);
    return host::ReadModelDescription(folder.path() / "modelDescription.xml");
}

// Turns one-based structure indices into names, so index 1 is variables[0]. An index of 0 wraps to
// the largest size_t and at() throws instead of reading out of bounds.
std::vector<std::string> Names(const ModelDescription& md, const std::vector<std::size_t>& indices) {
    std::vector<std::string> names;
    for (const std::size_t index : indices) names.push_back(md.variables.at(index - 1).name);
    return names;
}

// The parameter is an archive's file name without its extension. The same name is looked up in the
// FMU directory and in its fmi3 subdirectory.
class BothVersions : public testing::TestWithParam<const char*> {};

// Everything the simulator reads is the same in both descriptions; the FMI
// 3.0 one adds only the event indicators' own variables.
TEST_P(BothVersions, ReadAlike) {
    const host::TemporaryDirectory fmi2Folder("corvane-reader-2");
    const host::TemporaryDirectory fmi3Folder("corvane-reader-3");
    const std::string identifier = GetParam();
    const auto fmi2 = ReadArchiveDescription(fs::path(CORVANE_FMU_DIR) / (identifier + ".fmu"), fmi2Folder);
    const auto fmi3 = ReadArchiveDescription(fs::path(CORVANE_FMU_DIR) / "fmi3" / (identifier + ".fmu"), fmi3Folder);
    EXPECT_FALSE(fmi2.isFmi3());
    EXPECT_TRUE(fmi3.isFmi3());
    EXPECT_EQ(fmi3.fmiVersion, "3.0");
    EXPECT_EQ(fmi3.guid, fmi2.guid);
    EXPECT_EQ(fmi3.modelName, fmi2.modelName);
    EXPECT_EQ(fmi3.modelExchange.has_value(), fmi2.modelExchange.has_value());
    EXPECT_EQ(fmi3.coSimulation.has_value(), fmi2.coSimulation.has_value());
    EXPECT_EQ(fmi3.defaultExperiment.stopTime, fmi2.defaultExperiment.stopTime);
    EXPECT_EQ(fmi3.defaultExperiment.stepSize, fmi2.defaultExperiment.stepSize);
    EXPECT_EQ(fmi3.numberOfEventIndicators, fmi2.numberOfEventIndicators);
    EXPECT_EQ(fmi3.stateCount(), fmi2.stateCount());
    // Names are compared instead of indices, because the additional FMI 3.0 variables may move the
    // others to different positions.
    EXPECT_EQ(Names(fmi3, fmi3.outputs), Names(fmi2, fmi2.outputs));
    EXPECT_EQ(Names(fmi3, fmi3.derivatives), Names(fmi2, fmi2.derivatives));
    // The loop walks the FMI 2.0 list and looks each name up in the other, so variables found only
    // in the FMI 3.0 description cause no failure.
    for (const ScalarVariable& v : fmi2.variables) {
        SCOPED_TRACE(v.name);
        const ScalarVariable* w = fmi3.find(v.name);
        // ASSERT ends the test here, since every check below dereferences w.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->valueReference, v.valueReference);
        EXPECT_EQ(w->type, v.type);
        EXPECT_EQ(w->causality, v.causality);
        EXPECT_EQ(w->variability, v.variability);
        EXPECT_EQ(w->initial, v.initial);
        EXPECT_EQ(w->start, v.start);
        EXPECT_EQ(w->unit, v.unit);
        EXPECT_EQ(w->min, v.min);
        EXPECT_EQ(w->max, v.max);
        EXPECT_TRUE(w->dimensions.empty());
        // This has to be an ASSERT too: the branch below tests v.derivative alone and then
        // dereferences both optionals.
        ASSERT_EQ(w->derivative.has_value(), v.derivative.has_value());
        if (v.derivative) {
            // The derivative is a one-based index into its own description's list, so each is
            // resolved there and the names are compared.
            EXPECT_EQ(fmi3.variables.at(static_cast<std::size_t>(*w->derivative) - 1).name,
                      fmi2.variables.at(static_cast<std::size_t>(*v.derivative) - 1).name);
        }
        // Both descriptions store Real for a floating point variable, but the FMI 3.0 one must
        // report it as Float64. For any other type the two reported names must be equal.
        EXPECT_STREQ(host::TypeName(*w), v.type == VariableType::Real ? "Float64" : host::TypeName(v));
    }
}

INSTANTIATE_TEST_SUITE_P(OurArchives, BothVersions,
                         testing::Values("Corvane_J1_FMU_ME", "Corvane_J1_FMU_CS", "Corvane_SD1_FMU_ME",
                                         "Corvane_SD1_FMU_CS"));

TEST(Fmi3Description, EveryTypeArraysAndDeclaredTypes) {
    const auto md =
        host::ReadModelDescription(fs::path(CORVANE_SOURCE_DIR) / "tests" / "fixtures" / "fmi3" / "Fixture3_Types.xml");
    // The stored type and the reported name are checked apart because they can differ: Float64 is
    // stored as Real, Int32 as Integer and an Enumeration as Int64.
    struct Row {
        const char* name;
        VariableType type;
        const char* typeName;
    };
    // The rows i64_in and gear_in share the stored type Int64 yet expect different names, so
    // TypeName must look at more of the variable than its type.
    for (const Row& row : {Row{"f32_in", VariableType::Float32, "Float32"}, Row{"f64_in", VariableType::Real, "Float64"},
                           Row{"i8_in", VariableType::Int8, "Int8"}, Row{"u8_in", VariableType::UInt8, "UInt8"},
                           Row{"i16_in", VariableType::Int16, "Int16"}, Row{"u16_in", VariableType::UInt16, "UInt16"},
                           Row{"i32_in", VariableType::Integer, "Int32"}, Row{"u32_in", VariableType::UInt32, "UInt32"},
                           Row{"i64_in", VariableType::Int64, "Int64"}, Row{"u64_in", VariableType::UInt64, "UInt64"},
                           Row{"b_in", VariableType::Boolean, "Boolean"}, Row{"s_in", VariableType::String, "String"},
                           Row{"bin_in", VariableType::Binary, "Binary"},
                           Row{"gear_in", VariableType::Int64, "Enumeration"}}) {
        SCOPED_TRACE(row.name);
        const ScalarVariable* v = md.find(row.name);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, row.type);
        EXPECT_STREQ(host::TypeName(*v), row.typeName);
        EXPECT_EQ(v->causality, "input");
        // A scalar counts as one value, although it has no dimensions.
        EXPECT_EQ(v->size(), 1u);
    }
    EXPECT_EQ(md.find("s_in")->start, "hello");                  // a String's start is its <Start> element
    // This is 2^64 - 1. A detour through double would round it to 18446744073709551616.
    EXPECT_EQ(md.find("u64_in")->start, "18446744073709551615");  // kept as text: exact
    EXPECT_EQ(md.find("x")->unit, "m");                          // from the declared type
    EXPECT_EQ(md.find("der(x)")->unit, "m/s");                   // its own
    const ScalarVariable* gear = md.find("gear_in");
    // The size is asserted first because front() on an empty vector is undefined.
    ASSERT_EQ(gear->items.size(), 4u);
    EXPECT_EQ(gear->items.front().name, "reverse");
    // A negative value shows that an item carries its own signed number and not its position in
    // the list.
    EXPECT_EQ(gear->items.front().value, -1);
    // Sizes: fixed, and from the structural parameter n's start.
    EXPECT_EQ(md.find("v3_in")->dimensions, (std::vector<std::size_t>{3}));
    // The order of the dimensions counts: {3, 2} would fail here although its product is 6 as
    // well.
    EXPECT_EQ(md.find("m")->dimensions, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(md.find("m")->size(), 6u);
    // The structure by value reference, kept as indices as FMI 2.0's.
    EXPECT_EQ(Names(md, md.derivatives), std::vector<std::string>{"der(x)"});
    EXPECT_EQ(md.variables.at(static_cast<std::size_t>(*md.find("der(x)")->derivative) - 1).name, "x");
    EXPECT_EQ(Names(md, md.eventIndicators), std::vector<std::string>{"z"});
    EXPECT_EQ(md.numberOfEventIndicators, 1u);
    EXPECT_EQ(md.stateCount(), 1u);
    EXPECT_EQ(md.outputs.size(), 19u);
    EXPECT_EQ(md.initialUnknowns.size(), 19u);
    EXPECT_TRUE(md.modelExchange && md.coSimulation);
    EXPECT_EQ(md.find("time")->variability, "continuous");
}

// Each row makes one textual edit to a description that is otherwise valid, so the fault reported
// can be put down to that edit. The reader must throw a runtime_error whose text contains the
// row's reason.
TEST(Fmi3Description, FaultsNamed) {
    const std::string base =
        R"(<fmiModelDescription fmiVersion="3.0" modelName="M" instantiationToken="{t}">
  <CoSimulation modelIdentifier="M"/>
  <ModelVariables>
    <Float64 name="x" valueReference="1" causality="output"/>
    <Float64 name="dx" valueReference="2" derivative="1"/>
    <Float64 name="v" valueReference="3" causality="output"><Dimension start="2"/></Float64>
  </ModelVariables>
  <ModelStructure><Output valueReference="1"/><Output valueReference="3"/></ModelStructure>
</fmiModelDescription>)";
    struct Row {
        const char* name;
        // The text to look for must occur in the base. Its first occurrence is replaced by the
        // next field, and an empty replacement deletes it.
        std::string from;
        std::string to;
        const char* reason;
    };
    const host::TemporaryDirectory folder("corvane-reader-faults");
    const auto replaced = [&](const Row& row) {
        std::string text = base;
        const auto at = text.find(row.from);
        // An ASSERT cannot be used in a lambda that returns a value, so a missing pattern is
        // recorded with EXPECT and the text comes back unedited.
        EXPECT_NE(at, std::string::npos) << row.from;
        if (at != std::string::npos) text.replace(at, row.from.size(), row.to);
        return text;
    };
    for (const Row& row : {
             Row{"UnknownVersion", "fmiVersion=\"3.0\"", "fmiVersion=\"4.0\"", "fmiVersion is '4.0', neither 2.0 nor 3.x"},
             Row{"NoToken", "instantiationToken=\"{t}\"", "", "lacks the attribute instantiationToken"},
             Row{"DerivativeOfNoVariable", "derivative=\"1\"", "derivative=\"9\"",
                 "derivative names value reference 9, which no variable has"},
             Row{"OutputOfNoVariable", "<Output valueReference=\"3\"/>", "<Output valueReference=\"7\"/>",
                 "Output names value reference 7, which no variable has"},
             Row{"SizeOfNoParameter", "<Dimension start=\"2\"/>", "<Dimension valueReference=\"8\"/>",
                 "variable 'v' takes a dimension from value reference 8, which is no variable with a start value"},
             Row{"UndefinedType", "<Float64 name=\"x\"", "<Float64 declaredType=\"T\" name=\"x\"",
                 "variable 'x' names the undefined type 'T'"},
             Row{"NoInterface", "<CoSimulation modelIdentifier=\"M\"/>", "",
                 "none of <ModelExchange>, <CoSimulation> and <ScheduledExecution> is present"},
         }) {
        SCOPED_TRACE(row.name);
        const fs::path file = folder.path() / (std::string(row.name) + ".xml");
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read. A named stream still open below could leave the reader with
        // an incomplete file.
        std::ofstream(file) << replaced(row);
        try {
            host::ReadModelDescription(file);
            // ADD_FAILURE records the failure without throwing, so the handler below sees what the
            // reader threw and nothing else.
            ADD_FAILURE() << "read without a fault";
        } catch (const std::runtime_error& error) {
            EXPECT_THAT(error.what(), testing::HasSubstr(row.reason));
        }
    }
    // The base itself reads, and a Clock is listed (running it is refused elsewhere).
    const fs::path clock = folder.path() / "clock.xml";
    // The closing tag is replaced by the Clock followed by the same tag, which inserts it as the
    // last variable. Value reference 9 is free in the base, and this row's name and reason are not
    // used.
    std::ofstream(clock) << replaced({"", "</ModelVariables>",
                                      "<Clock name=\"c\" valueReference=\"9\" causality=\"input\"/></ModelVariables>", ""});
    EXPECT_EQ(host::ReadModelDescription(clock).find("c")->type, VariableType::Clock);
}

}  // namespace
}  // namespace corvane::test
