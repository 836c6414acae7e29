/*
 * Turns the XML tree of a model description into plain value structs and answers look-ups on them.
 * ReadWrittenDescription checks the root's name, then walks the root's children once; Read copies
 * names, lines and attributes, so the result keeps no pointer into the XML document. The FMI
 * version is taken from the root first, because it decides how variables, types and structure
 * entries are shaped. Unpack puts archive extraction in front of this, and UnitOf combines a
 * variable with its declared type.
 */
#include "simulator/written_description.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

#include "host/fmu_archive.h"
#include "host/xml_file.h"
#include "simulator/options.h"

namespace corvane::sim {
namespace {

const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

Element Read(const xmlNode* node) {
    Element element;
    element.name = Text(node->name);
    element.line = static_cast<int>(xmlGetLineNo(node));
    for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
        // The value is a list of text and entity nodes; this call joins them into a newly
        // allocated string, which has to be freed here.
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        // A null result is stored as an empty string, so the attribute still counts as present and
        // get answers "" instead of nothing.
        element.attributes[Text(attribute->name)] = value != nullptr ? Text(value) : "";
        xmlFree(value);
    }
    return element;
}

// Text and comment nodes are siblings of the elements, so even indentation would show up without
// this filter. The pointers borrow from the document and are valid only while it lives.
std::vector<const xmlNode*> Children(const xmlNode* parent) {
    std::vector<const xmlNode*> children;
    for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
        if (node->type == XML_ELEMENT_NODE) children.push_back(node);
    }
    return children;
}

bool IsTypeElement(std::string_view name) {
    return name == "Real" || name == "Integer" || name == "Enumeration" || name == "Boolean" || name == "String";
}

// In FMI 3.0 the variable's own element is also stored as its type, so typeAttribute works alike
// for both versions: <Real unit="m"/> inside a <ScalarVariable> and <Float64 unit="m"/> both
// answer "m".
WrittenVariable ReadVariable(const xmlNode* node, std::size_t index, bool fmi3) {
    WrittenVariable variable;
    variable.index = index;
    variable.element = Read(node);
    variable.fmi3 = fmi3;
    if (fmi3) {
        variable.types.push_back(variable.element);
        for (const xmlNode* child : Children(node)) variable.others.push_back(Read(child));
        return variable;
    }
    for (const xmlNode* child : Children(node)) {
        Element element = Read(child);
        (IsTypeElement(element.name) ? variable.types : variable.others).push_back(std::move(element));
    }
    return variable;
}

}  // namespace

std::optional<std::string> Element::get(std::string_view attribute) const {
    const auto found = attributes.find(attribute);
    if (found == attributes.end()) return std::nullopt;
    return found->second;
}

// With several type elements the first one answers.
std::optional<std::string> WrittenVariable::typeAttribute(std::string_view attribute) const {
    return types.empty() ? std::nullopt : types.front().get(attribute);
}

bool WrittenDescription::fmi3() const { return root.get("fmiVersion").value_or("").starts_with("3."); }

// The first of several types with the same name wins, and a type without a name matches nothing,
// not even "". The pointer leads into the types vector, so changing that vector can invalidate it.
const WrittenType* WrittenDescription::findType(std::string_view name) const {
    for (const auto& type : types) {
        if (type.element.get("name") == name) return &type;
    }
    return nullptr;
}

// Index 1 gives variables[0]. Testing for 0 first keeps index - 1 from wrapping around.
const WrittenVariable* WrittenDescription::at(std::size_t index) const {
    return index >= 1 && index <= variables.size() ? &variables[index - 1] : nullptr;
}

WrittenDescription ReadWrittenDescription(const std::filesystem::path& path, std::string file) {
    const host::XmlRead read = host::ReadXmlFile(path);
    if (!read.document) {
        // A known line gives "modelDescription.xml:12: reason"; without one the number is left
        // out.
        const std::string line = read.line > 0 ? ":" + std::to_string(read.line) : "";
        throw ToolError(file + line + ": " + read.reason);
    }
    const xmlNode* root = xmlDocGetRootElement(read.document.get());
    if (root == nullptr || Text(root->name) != std::string_view("fmiModelDescription")) {
        throw ToolError(file + ": the root element is not <fmiModelDescription>");
    }

    WrittenDescription description;
    description.file = std::move(file);
    description.root = Read(root);
    const bool fmi3 = description.fmi3();
    for (const xmlNode* section : Children(root)) {
        Element element = Read(section);
        // Copied because the element is moved away on the next line while the branches below still
        // compare the name.
        const std::string name = element.name;
        description.sections.push_back(std::move(element));
        if (name == "ModelExchange" || name == "CoSimulation" || (fmi3 && name == "ScheduledExecution")) {
            description.kinds.push_back(description.sections.back());
        } else if (name == "DefaultExperiment") {
            description.defaultExperiment = description.sections.back();
        } else if (name == "UnitDefinitions") {
            for (const xmlNode* unit : Children(section)) description.units.push_back(Read(unit));
        } else if (name == "TypeDefinitions") {
            for (const xmlNode* simpleType : Children(section)) {
                if (fmi3) {
                    // An FMI 3.0 definition is its own type element, so it fills both members and
                    // UnitOf needs no version check.
                    WrittenType type{Read(simpleType), Read(simpleType), {}};
                    for (const xmlNode* item : Children(simpleType)) type.items.push_back(Read(item));
                    description.types.push_back(std::move(type));
                    continue;
                }
                WrittenType type{Read(simpleType), std::nullopt, {}};
                for (const xmlNode* child : Children(simpleType)) {
                    if (IsTypeElement(Text(child->name))) type.type = Read(child);
                }
                description.types.push_back(std::move(type));
            }
        } else if (name == "ModelVariables") {
            for (const xmlNode* variable : Children(section)) {
                // The size is taken before the append, so the first variable gets index 1,
                // matching at().
                description.variables.push_back(ReadVariable(variable, description.variables.size() + 1, fmi3));
            }
        } else if (name == "ModelStructure") {
            for (const xmlNode* list : Children(section)) {
                description.structureLists.push_back(Read(list));
                if (fmi3) {
                    description.unknowns.push_back({Text(list->name), description.structureLists.back()});
                    continue;
                }
                for (const xmlNode* unknown : Children(list)) {
                    description.unknowns.push_back({Text(list->name), Read(unknown)});
                }
            }
        }
    }
    return description;
}

UnpackedFmu Unpack(const std::filesystem::path& fmu, std::string_view folderPrefix, host::EntrySelection selection) {
    host::TemporaryDirectory folder(folderPrefix);
    host::ExtractArchive(fmu, folder.path(), selection);
    const auto descriptionFile = folder.path() / "modelDescription.xml";
    // With the error code a failed file query returns false instead of throwing, and is reported
    // as missing too.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(descriptionFile, ec)) {
        throw ToolError("archive " + fmu.string() + ": modelDescription.xml is missing");
    }
    try {
        WrittenDescription description = ReadWrittenDescription(descriptionFile);
        return {std::move(folder), std::move(description)};
    } catch (const ToolError& error) {
        // Puts the archive in front of the inner message, as in "archive a.fmu:
        // modelDescription.xml:12: reason".
        throw ToolError("archive " + fmu.string() + ": " + error.what());
    }
}

// A unit attribute on the variable ends the search even when it is empty. An undeclared type, or
// one without a unit, gives "".
std::string UnitOf(const WrittenDescription& description, const WrittenVariable& variable) {
    if (auto unit = variable.typeAttribute("unit")) return *unit;
    if (auto declared = variable.typeAttribute("declaredType")) {
        const WrittenType* type = description.findType(*declared);
        if (type != nullptr && type->type) return type->type->get("unit").value_or("");
    }
    return "";
}

}  // namespace corvane::sim
