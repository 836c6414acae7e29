// The model description as written: every element the tools report on, with
// its attributes as text and its line, read without judging any of it. `info`
// shows it and `validate` checks it; the simulation itself reads the typed,
// strict form of host/model_description.h.
#pragma once

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/fmu_archive.h"
#include "host/temporary_directory.h"

namespace corvane::sim {

struct Element {
    std::string name;
    int line = 0;
    std::map<std::string, std::string, std::less<>> attributes;

    std::optional<std::string> get(std::string_view attribute) const;
    bool has(std::string_view attribute) const { return attributes.find(attribute) != attributes.end(); }
};

struct WrittenVariable {
    std::size_t index = 0;           // 1-based position in ModelVariables
    Element element;                 // <ScalarVariable>; in FMI 3.0 the typed element (<Float64>, ...)
    // The type elements (Real, Integer, Enumeration, Boolean, String); one
    // when sound. In FMI 3.0 the variable's own element, which carries the type's attributes.
    std::vector<Element> types;
    std::vector<Element> others;     // any other child element (FMI 3.0: Dimension, Start, Alias, Annotations)
    bool fmi3 = false;

    std::string name() const { return element.get("name").value_or(""); }
    // The attribute, or the standard's default when absent: in FMI 3.0 only
    // floating-point variables default to continuous, the others to discrete.
    std::string causality() const { return element.get("causality").value_or("local"); }
    std::string variability() const {
        const bool floating = !fmi3 || typeName() == "Float32" || typeName() == "Float64";
        return element.get("variability").value_or(floating ? "continuous" : "discrete");
    }
    const Element* type() const { return types.empty() ? nullptr : &types.front(); }
    std::string typeName() const { return types.empty() ? "" : types.front().name; }
    std::optional<std::string> typeAttribute(std::string_view attribute) const;
};

struct WrittenUnknown {
    std::string list;  // Outputs, Derivatives or InitialUnknowns; in FMI 3.0 the element's own name (Output, ...)
    Element element;   // <Unknown>; in FMI 3.0 <Output>, <ContinuousStateDerivative>, ...
};

// A <SimpleType> of TypeDefinitions with its one type element; in FMI 3.0 a
// type definition (<Float64Type>, ...), which is both.
struct WrittenType {
    Element element;
    std::optional<Element> type;
    std::vector<Element> items;  // FMI 3.0 <EnumerationType>: its <Item> elements
};

struct WrittenDescription {
    std::string file;              // the name problems are reported under
    Element root;                  // <fmiModelDescription>
    std::vector<Element> sections;  // the root's child elements, in order
    std::vector<Element> kinds;    // <ModelExchange> and <CoSimulation> (FMI 3.0: and <ScheduledExecution>)
    std::optional<Element> defaultExperiment;
    std::vector<Element> units;    // <Unit> of UnitDefinitions
    std::vector<WrittenType> types;
    std::vector<WrittenVariable> variables;
    std::vector<Element> structureLists;  // the children of ModelStructure, in order
    std::vector<WrittenUnknown> unknowns;  // in document order

    // fmiVersion 3.x: the variables are typed elements and ModelStructure
    // lists value references.
    bool fmi3() const;
    const WrittenType* findType(std::string_view name) const;
    // The variable at a 1-based ModelVariables index, or nullptr.
    const WrittenVariable* at(std::size_t index) const;
};

// Reads the file. Throws ToolError naming it when it is not well-formed XML
// or its root is not <fmiModelDescription>: nothing more can be said then.
WrittenDescription ReadWrittenDescription(const std::filesystem::path& path, std::string file = "modelDescription.xml");

// An archive unpacked into a private folder with its description as written.
struct UnpackedFmu {
    host::TemporaryDirectory folder;
    WrittenDescription description;
};
// Throws ToolError naming the archive when it cannot be unpacked or holds no
// readable modelDescription.xml.
UnpackedFmu Unpack(const std::filesystem::path& fmu, std::string_view folderPrefix,
                   host::EntrySelection selection);

// The unit shown for a variable: its own, else that of its declared type.
std::string UnitOf(const WrittenDescription& description, const WrittenVariable& variable);

}  // namespace corvane::sim
