/*
 * Turns a modelDescription.xml into a ModelDescription by walking the libxml2 tree; FMI 2.0 and
 * 3.x share the section loop but read variables and structure their own way. ReadModelDescription
 * checks the root element and picks the path from fmiVersion. Both paths go over the root's
 * children twice, type definitions first and then interfaces and variables, so that a variable can
 * look up its declared type in Reader's map. References between variables are settled only once
 * the list is complete, since a variable may point to a later one. Reader's checks report through
 * Fail, which throws, so a description that fails one is never returned half filled.
 */
#include "host/model_description.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <stdexcept>

#include "host/xml_file.h"

namespace corvane::host {
namespace {

// xmlGetProp hands its caller an allocated copy that must go back through xmlFree, not delete or
// free.
struct XmlTextDeleter {
    void operator()(xmlChar* text) const { xmlFree(text); }
};

const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// The node type is tested first because the lists walked here also hold text and comment nodes.
// The name is compared without its namespace prefix.
bool Is(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && name == Text(node->name);
}

// An absent attribute gives nullopt and an empty one gives an empty string, so callers can tell
// them apart. The result is a copy that does not depend on the tree.
std::optional<std::string> Attribute(const xmlNode* node, const char* name) {
    std::unique_ptr<xmlChar, XmlTextDeleter> value(xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)));
    if (!value) return std::nullopt;
    return std::string(Text(value.get()));
}

// Holds what has to outlast a single element: the path for messages, the declared types, and the
// FMI 3.0 derivative references that wait for the full variable list.
class Reader {
public:
    explicit Reader(const std::filesystem::path& path) : path_(path.string()) {}

    // Being noreturn, it lets callers dereference an optional or pointer right after the check,
    // and lets IndexOf end without a return.
    [[noreturn]] void Fail(const std::string& what) const {
        throw std::runtime_error("model description " + path_ + ": " + what);
    }

    // Only absence fails; an attribute that is present but empty is returned as it is.
    std::string Required(const xmlNode* node, const char* name) const {
        auto value = Attribute(node, name);
        if (!value) Fail(std::string("<") + Text(node->name) + "> lacks the attribute " + name);
        return *value;
    }

    double Number(const std::string& text, const char* what) const {
        const std::optional<double> value = ParseNumber(text);
        if (!value) Fail(std::string("bad number '") + text + "' for " + what);
        return *value;
    }

    // Takes the whole text as a decimal count from 0 to max inclusive. The bound lets callers cast
    // the result to a narrower type without losing bits.
    unsigned long long Unsigned(const std::string& text, const char* what, unsigned long long max) const {
        char* end = nullptr;
        // strtoull sets errno on overflow but never clears it, so a value left by an earlier call
        // would look like a failure here.
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        // strtoull accepts a minus sign and wraps the value, turning "-1" into the largest
        // unsigned long long, hence the test of the first character. For "12x" the end pointer
        // stops at the x and the text is refused.
        if (text.empty() || text.front() == '-' || end != text.c_str() + text.size() || errno == ERANGE ||
            value > max) {
            Fail(std::string("bad count '") + text + "' for " + what);
        }
        return value;
    }

    int Integer(const std::string& text, const char* what) const {
        char* end = nullptr;
        errno = 0;
        const long value = std::strtol(text.c_str(), &end, 10);
        // Where long has 64 bits, the int limits catch a value such as 3000000000; where it has
        // 32, strtol reports ERANGE for it instead.
        if (text.empty() || end != text.c_str() + text.size() || errno == ERANGE ||
            value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
            Fail(std::string("bad integer '") + text + "' for " + what);
        }
        return static_cast<int>(value);
    }

    // Absence is allowed, but an attribute that is present and malformed still fails the whole
    // read.
    std::optional<double> OptionalNumber(const xmlNode* node, const char* name) const {
        auto text = Attribute(node, name);
        if (!text) return std::nullopt;
        return Number(*text, name);
    }

    // min and max from the variable's own element, else from its declared type.
    void ReadRange(ScalarVariable& variable, const xmlNode* node, const xmlNode* declared) const {
        // Each bound falls back on its own: an element with only min 0 and a declared type with
        // min -5 and max 10 give the range 0 to 10. The declared node may be null, and then a
        // missing bound stays absent.
        variable.min = OptionalNumber(node, "min");
        variable.max = OptionalNumber(node, "max");
        if (declared != nullptr && !variable.min) variable.min = OptionalNumber(declared, "min");
        if (declared != nullptr && !variable.max) variable.max = OptionalNumber(declared, "max");
    }

    // The items of an enumeration's declared type.
    void ReadItems(ScalarVariable& variable, const xmlNode* declared) const {
        // Items are appended in document order, and each must have both a name and an integer
        // value.
        for (const xmlNode* item = declared->children; item != nullptr; item = item->next) {
            if (!Is(item, "Item")) continue;
            variable.items.push_back({Required(item, "name"), Integer(Required(item, "value"), "an item's value")});
        }
    }

    // Keeps every attribute as text for KindDescription::flag to interpret later. The
    // modelIdentifier is required and ends up both in its own field and in the map.
    KindDescription Kind(const xmlNode* node) const {
        KindDescription kind;
        kind.modelIdentifier = Required(node, "modelIdentifier");
        for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
            if (auto value = Attribute(node, Text(attribute->name))) kind.attributes[Text(attribute->name)] = *value;
        }
        return kind;
    }

    // The SimpleTypes of <TypeDefinitions> by name: what a variable's declared
    // type gives it unless its own type element says otherwise.
    void ReadTypeDefinitions(const xmlNode* definitions) {
        // Stores pointers to nodes, not copies, so the document must stay alive while variables
        // are read. A name defined twice keeps the later definition.
        for (const xmlNode* type = definitions->children; type != nullptr; type = type->next) {
            if (!Is(type, "SimpleType")) continue;
            const auto name = Attribute(type, "name");
            if (!name) continue;
            // The first element child holds the type's attributes and, for an enumeration, its
            // items; the break leaves only this inner loop. A SimpleType without an element child
            // is not registered.
            for (const xmlNode* element = type->children; element != nullptr; element = element->next) {
                if (element->type != XML_ELEMENT_NODE) continue;
                types_[*name] = element;
                break;
            }
        }
    }

    // FMI 3.0's <TypeDefinitions> hold the type elements themselves
    // (<Float64Type name=..>, <EnumerationType name=..>), by name.
    void ReadFmi3TypeDefinitions(const xmlNode* definitions) {
        for (const xmlNode* type = definitions->children; type != nullptr; type = type->next) {
            if (type->type != XML_ELEMENT_NODE) continue;
            if (const auto name = Attribute(type, "name")) types_[*name] = type;
        }
    }

    // One FMI 3.0 variable: the element is its type; arrays carry
    // <Dimension> children whose sizes ResolveDimensions fills in.
    ScalarVariable Fmi3Variable(const xmlNode* node, std::vector<std::vector<std::string>>& dimensionReferences) const {
        // Enumeration shares Int64 with the plain Int64 element, so the enumeration flag set below
        // is what tells the two apart.
        static const std::map<std::string, VariableType, std::less<>> kTypes = {
            {"Float32", VariableType::Float32}, {"Float64", VariableType::Real},     {"Int8", VariableType::Int8},
            {"UInt8", VariableType::UInt8},     {"Int16", VariableType::Int16},     {"UInt16", VariableType::UInt16},
            {"Int32", VariableType::Integer},   {"UInt32", VariableType::UInt32},   {"Int64", VariableType::Int64},
            {"UInt64", VariableType::UInt64},   {"Boolean", VariableType::Boolean}, {"String", VariableType::String},
            {"Binary", VariableType::Binary},   {"Enumeration", VariableType::Int64}, {"Clock", VariableType::Clock}};
        // Fields whose attribute is absent keep the defaults that ScalarVariable declares, such as
        // causality "local".
        ScalarVariable variable;
        variable.fmi3 = true;
        variable.type = kTypes.at(Text(node->name));
        variable.enumeration = Is(node, "Enumeration");
        variable.name = Required(node, "name");
        variable.valueReference = static_cast<fmi2ValueReference>(
            Unsigned(Required(node, "valueReference"), "valueReference", std::numeric_limits<fmi2ValueReference>::max()));
        if (auto causality = Attribute(node, "causality")) variable.causality = *causality;
        // FMI 3.0 defaults: continuous for Float32 and Float64, discrete for every other type.
        const bool floating = variable.type == VariableType::Real || variable.type == VariableType::Float32;
        variable.variability = Attribute(node, "variability").value_or(floating ? "continuous" : "discrete");
        if (auto initial = Attribute(node, "initial")) variable.initial = *initial;
        if (auto description = Attribute(node, "description")) variable.description = *description;
        variable.start = Attribute(node, "start");
        // Types are looked up in the map filled by ReadFmi3TypeDefinitions, which therefore has to
        // run first. An undefined name is an error here, whereas the FMI 2.0 reader carries on
        // without the declared type.
        const xmlNode* declared = nullptr;
        if (auto name = Attribute(node, "declaredType")) {
            const auto found = types_.find(*name);
            if (found == types_.end()) Fail("variable '" + variable.name + "' names the undefined type '" + *name + "'");
            declared = found->second;
        }
        // The variable's own unit wins, even when empty; the declared type's unit is used only
        // when the attribute is absent.
        if (auto unit = Attribute(node, "unit")) variable.unit = *unit;
        else if (declared != nullptr) variable.unit = Attribute(declared, "unit").value_or("");
        // These four types have no min or max, so the range is read for the numeric types and
        // enumerations only.
        if (variable.type != VariableType::String && variable.type != VariableType::Binary &&
            variable.type != VariableType::Boolean && variable.type != VariableType::Clock) {
            ReadRange(variable, node, declared);
        }
        if (variable.enumeration && declared != nullptr) ReadItems(variable, declared);
        // Only the text is saved, because the value reference may belong to a variable that has
        // not been read yet; ResolveDerivatives looks it up later.
        if (auto derivative = Attribute(node, "derivative")) derivativeReferences_.emplace_back(variable.name, *derivative);
        std::vector<std::string> references;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            // A start attribute takes precedence over Start children, and among those the first
            // one with a value is kept.
            if (Is(child, "Start") && !variable.start) {
                variable.start = Attribute(child, "value");  // String starts are elements
            } else if (Is(child, "Dimension")) {
                // Sizes and references grow in step, one entry each per Dimension. A first
                // Dimension with start 3 and a second with valueReference 7 give dimensions {3, 0}
                // and references {"", "7"}, where the empty entry marks a size already known and
                // the 0 holds the place of one to be resolved.
                if (auto size = Attribute(child, "start")) {
                    variable.dimensions.push_back(static_cast<std::size_t>(Unsigned(*size, "a dimension's start", 1u << 24)));
                    references.emplace_back();
                } else {
                    variable.dimensions.push_back(0);
                    references.push_back(Required(child, "valueReference"));
                }
            }
        }
        // A row is added for scalars too, empty in their case, so that row v belongs to variable v
        // when ResolveDimensions pairs them up.
        dimensionReferences.push_back(std::move(references));
        return variable;
    }

    // Sizes given by a structural parameter: its start value.
    void ResolveDimensions(ModelDescription& md, const std::vector<std::vector<std::string>>& references) const {
        // Needs the complete variable list, as the parameter may come after the array that uses
        // it. With dimensions {3, 0}, references {"", "7"} and start "4" on the variable with
        // reference 7, the result is {3, 4}.
        for (std::size_t v = 0; v < md.variables.size(); ++v) {
            auto& variable = md.variables[v];
            for (std::size_t d = 0; d < references[v].size(); ++d) {
                if (references[v][d].empty()) continue;
                const auto reference = Unsigned(references[v][d], "a dimension's valueReference",
                                                std::numeric_limits<fmi2ValueReference>::max());
                const ScalarVariable* parameter = nullptr;
                for (const auto& candidate : md.variables) {
                    if (candidate.valueReference == reference) parameter = &candidate;
                }
                // The parameter must have a start value, since the size is taken from that text;
                // without one the placeholder 0 would remain and the array would count as having
                // no values.
                if (parameter == nullptr || !parameter->start) {
                    Fail("variable '" + variable.name + "' takes a dimension from value reference " + references[v][d] +
                         ", which is no variable with a start value");
                }
                // The size is held to the same limit as a fixed dimension, at most 16777216.
                variable.dimensions[d] =
                    static_cast<std::size_t>(Unsigned(*parameter->start, "a structural parameter's start", 1u << 24));
            }
        }
    }

    // FMI 3.0 names derivatives by value reference; kept as the index FMI 2.0 gives.
    void ResolveDerivatives(ModelDescription& md) const {
        // The variable is found again by its name rather than by a saved pointer, because the
        // vector may have moved its elements while it grew.
        for (const auto& [name, reference] : derivativeReferences_) {
            ScalarVariable* variable = nullptr;
            for (auto& candidate : md.variables) {
                if (candidate.name == name) variable = &candidate;
            }
            // Fails when no variable has the reference, so a derivative index stored here points
            // into the list.
            const std::size_t index = IndexOf(md, reference, "derivative");
            if (variable != nullptr) variable->derivative = static_cast<int>(index);
        }
    }

    // The 1-based index of the variable with that value reference.
    std::size_t IndexOf(const ModelDescription& md, const std::string& text, const char* what) const {
        const auto reference = Unsigned(text, what, std::numeric_limits<fmi2ValueReference>::max());
        for (std::size_t i = 0; i < md.variables.size(); ++i) {
            if (md.variables[i].valueReference == reference) return i + 1;
        }
        Fail(std::string(what) + " names value reference " + text + ", which no variable has");
    }

    // Sorts the entries into four index lists in document order and skips other elements. It needs
    // the full variable list for IndexOf and resolved dimensions for the count at the end.
    void Fmi3Structure(ModelDescription& md, const xmlNode* structure) const {
        for (const xmlNode* node = structure->children; node != nullptr; node = node->next) {
            if (node->type != XML_ELEMENT_NODE) continue;
            std::vector<std::size_t>* into = nullptr;
            if (Is(node, "Output")) into = &md.outputs;
            else if (Is(node, "ContinuousStateDerivative")) into = &md.derivatives;
            else if (Is(node, "InitialUnknown")) into = &md.initialUnknowns;
            else if (Is(node, "EventIndicator")) into = &md.eventIndicators;
            else continue;
            into->push_back(IndexOf(md, Required(node, "valueReference"), Text(node->name)));
        }
        // The indicators are counted by value, not by entry: one scalar and one array of 3 make 4.
        // The subtraction turns the 1-based index into a vector position.
        md.numberOfEventIndicators = 0;
        for (const std::size_t index : md.eventIndicators) md.numberOfEventIndicators += md.variables[index - 1].size();
    }

    // In FMI 2.0 the type is a child element that carries start, unit, range and derivative, while
    // name, causality and variability sit on the ScalarVariable itself.
    ScalarVariable Variable(const xmlNode* node) const {
        ScalarVariable variable;
        variable.name = Required(node, "name");
        variable.valueReference = static_cast<fmi2ValueReference>(
            Unsigned(Required(node, "valueReference"), "valueReference", std::numeric_limits<fmi2ValueReference>::max()));
        if (auto causality = Attribute(node, "causality")) variable.causality = *causality;
        if (auto variability = Attribute(node, "variability")) variable.variability = *variability;
        if (auto initial = Attribute(node, "initial")) variable.initial = *initial;
        if (auto description = Attribute(node, "description")) variable.description = *description;
        const xmlNode* typeNode = nullptr;
        // The first child with a known type name decides and ends the search; other elements are
        // passed over. An Enumeration is stored as Integer and told apart by the flag set further
        // down.
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (child->type != XML_ELEMENT_NODE) continue;
            if (Is(child, "Real")) variable.type = VariableType::Real;
            else if (Is(child, "Integer") || Is(child, "Enumeration")) variable.type = VariableType::Integer;
            else if (Is(child, "Boolean")) variable.type = VariableType::Boolean;
            else if (Is(child, "String")) variable.type = VariableType::String;
            else continue;
            typeNode = child;
            break;
        }
        if (typeNode == nullptr) Fail("variable '" + variable.name + "' has no type element");
        variable.start = Attribute(typeNode, "start");
        if (auto unit = Attribute(typeNode, "unit")) variable.unit = *unit;
        const xmlNode* declared = nullptr;
        if (auto name = Attribute(typeNode, "declaredType")) {
            // A name that is not in the map leaves the declared type null, so the variable just
            // gets no inherited range or items.
            const auto found = types_.find(*name);
            if (found != types_.end()) declared = found->second;
        }
        variable.enumeration = Is(typeNode, "Enumeration");
        if (variable.type == VariableType::Real || variable.type == VariableType::Integer) {
            ReadRange(variable, typeNode, declared);
        }
        if (variable.enumeration && declared != nullptr) ReadItems(variable, declared);
        // Only the int limit can be checked here, because the number of variables is not known
        // yet; ReadModelDescription refuses 0 and indices past the end afterwards.
        if (auto derivative = Attribute(typeNode, "derivative")) {
            variable.derivative = static_cast<int>(Unsigned(*derivative, "derivative", std::numeric_limits<int>::max()));
        }
        return variable;
    }

    // The count is the number of variables read, so ModelVariables must be complete before this
    // runs. With 5 variables, index 5 passes and 6 fails.
    std::vector<std::size_t> Unknowns(const xmlNode* node, std::size_t count) const {
        std::vector<std::size_t> indices;
        for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
            if (!Is(child, "Unknown")) continue;
            const auto index = Unsigned(Required(child, "index"), "index", count);
            // Unsigned lets 0 through, and the users of these lists subtract 1, which would wrap
            // around to a huge position.
            if (index == 0) Fail("ModelStructure index 0 (indices start at 1)");
            indices.push_back(static_cast<std::size_t>(index));
        }
        return indices;
    }

private:
    std::string path_;
    // Type name to the element with its attributes and items. The nodes belong to the document
    // that ReadModelDescription holds, so the pointers are valid only during that call.
    std::map<std::string, const xmlNode*, std::less<>> types_;
    // Mutable because Fmi3Variable is const and still appends to it.
    mutable std::vector<std::pair<std::string, std::string>> derivativeReferences_;  // FMI 3.0: name, value reference
};

}  // namespace

// The comparison is exact, so "True" or "TRUE" reads as false.
bool KindDescription::flag(std::string_view name) const {
    auto found = attributes.find(name);
    return found != attributes.end() && (found->second == "true" || found->second == "1");
}

std::size_t ScalarVariable::size() const {
    // Starting from 1 makes the empty product right for a scalar. Sizes {3, 4} give 12, and a
    // single 0 makes the whole array empty.
    std::size_t count = 1;
    for (const std::size_t size : dimensions) count *= size;
    return count;
}

std::size_t ModelDescription::stateCount() const {
    std::size_t count = 0;
    // For an FMI 3.0 array derivative every element is a state: a scalar and an array of 3 make 4.
    // The reading functions have checked that the indices lie from 1 to the number of variables.
    for (const std::size_t index : derivatives) count += variables[index - 1].size();
    return count;
}

// A linear search that returns the first match. The pointer goes into the variables vector, so it
// must not be kept once that vector is changed or destroyed.
const ScalarVariable* ModelDescription::find(std::string_view name) const {
    for (const auto& variable : variables) {
        if (variable.name == name) return &variable;
    }
    return nullptr;
}

// The type is part of the key because FMI 2.0 lets variables of different types share a value
// reference. An enumeration is found under the type it is stored as, Integer or Int64.
const ScalarVariable* ModelDescription::find(VariableType type, fmi2ValueReference valueReference) const {
    for (const auto& variable : variables) {
        if (variable.type == type && variable.valueReference == valueReference) return &variable;
    }
    return nullptr;
}

// The end pointer must reach the end of the text, so "1.5 m" is refused. On ERANGE only an
// infinite or zero result is: "1e400" overflows and "1e-400" vanishes to 0, while "1e-310" is kept
// as a subnormal. A plain "0" raises no ERANGE and passes.
std::optional<double> ParseNumber(const std::string& text) {
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size()) return std::nullopt;
    // A subnormal is in range although strtod reports its underflow.
    if (errno == ERANGE && (std::isinf(value) || value == 0.0)) return std::nullopt;
    return value;
}

const char* TypeName(VariableType type) {
    // There is no default case, so compilers that check switches over enums can warn when a new
    // type lacks a name. The return after the switch covers values outside the enum.
    switch (type) {
        case VariableType::Real: return "Real";
        case VariableType::Integer: return "Integer";
        case VariableType::Boolean: return "Boolean";
        case VariableType::String: return "String";
        case VariableType::Float32: return "Float32";
        case VariableType::Int8: return "Int8";
        case VariableType::UInt8: return "UInt8";
        case VariableType::Int16: return "Int16";
        case VariableType::UInt16: return "UInt16";
        case VariableType::UInt32: return "UInt32";
        case VariableType::Int64: return "Int64";
        case VariableType::UInt64: return "UInt64";
        case VariableType::Binary: return "Binary";
        case VariableType::Clock: return "Clock";
    }
    return "unknown";
}

const char* TypeName(const ScalarVariable& variable) {
    // Enumerations are tested first because their stored type would otherwise name them Integer or
    // Int64. The next two lines cover the types that FMI 3.0 shares with 2.0 under another name.
    if (variable.enumeration) return "Enumeration";
    if (variable.fmi3 && variable.type == VariableType::Real) return "Float64";
    if (variable.fmi3 && variable.type == VariableType::Integer) return "Int32";
    return TypeName(variable.type);
}

namespace {

// The sections both versions share: the interfaces, the default experiment
// and the variables (each child of <ModelVariables> to `variable`). Returns
// <ModelStructure>, which each version reads its own way, or nullptr.
template <typename VariableReader>
const xmlNode* ReadSections(const Reader& reader, const xmlNode* root, ModelDescription& md,
                            VariableReader&& variable) {
    const xmlNode* structure = nullptr;
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        // An interface counts as present as soon as its element is, and the callers test the
        // optionals to require at least one.
        if (Is(node, "ModelExchange")) {
            md.modelExchange = reader.Kind(node);
        } else if (Is(node, "CoSimulation")) {
            md.coSimulation = reader.Kind(node);
        } else if (Is(node, "ScheduledExecution")) {
            md.scheduledExecution = reader.Kind(node);
        } else if (Is(node, "DefaultExperiment")) {
            md.defaultExperiment.startTime = reader.OptionalNumber(node, "startTime");
            md.defaultExperiment.stopTime = reader.OptionalNumber(node, "stopTime");
            md.defaultExperiment.tolerance = reader.OptionalNumber(node, "tolerance");
            md.defaultExperiment.stepSize = reader.OptionalNumber(node, "stepSize");
        } else if (Is(node, "ModelVariables")) {
            // The children include the text nodes between elements, so the callback has to filter
            // them itself.
            for (const xmlNode* child = node->children; child != nullptr; child = child->next) variable(child);
        } else if (Is(node, "ModelStructure")) {
            // Only remembered here, because its indices can be checked only after all variables
            // have been read, wherever the element stands.
            structure = node;
        }
    }
    return structure;
}

// Takes over the description with fmiVersion already set and fills in the rest. The Reader is not
// const because the type definitions are stored in it.
ModelDescription ReadFmi3(Reader& reader, const xmlNode* root, ModelDescription md) {
    md.modelName = reader.Required(root, "modelName");
    md.guid = reader.Required(root, "instantiationToken");
    // A pass of its own, so that every declaredType can be resolved no matter where the
    // definitions stand in the file.
    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (Is(node, "TypeDefinitions")) reader.ReadFmi3TypeDefinitions(node);
    }
    std::vector<std::vector<std::string>> dimensionReferences;
    // The callback appends to the same md that ReadSections is filling. Each element adds one
    // variable and one row of references, which keeps the two lists aligned.
    const xmlNode* structure = ReadSections(reader, root, md, [&](const xmlNode* variable) {
        if (variable->type == XML_ELEMENT_NODE) md.variables.push_back(reader.Fmi3Variable(variable, dimensionReferences));
    });
    if (!md.modelExchange && !md.coSimulation && !md.scheduledExecution) {
        reader.Fail("none of <ModelExchange>, <CoSimulation> and <ScheduledExecution> is present");
    }
    // Dimensions must be resolved before the structure is read, since Fmi3Structure adds up
    // variable sizes for the event indicators and an unresolved size is still 0.
    reader.ResolveDimensions(md, dimensionReferences);
    reader.ResolveDerivatives(md);
    if (structure != nullptr) reader.Fmi3Structure(md, structure);
    return md;
}

}  // namespace

ModelDescription ReadModelDescription(const std::filesystem::path& path) {
    Reader reader(path);
    // Owns the tree. It has to stay in scope until the reading is done, as the nodes and the
    // Reader's type map point into it.
    const XmlRead read = ReadXmlFile(path);
    if (!read.document) reader.Fail(read.reason);
    const xmlNode* root = xmlDocGetRootElement(read.document.get());
    if (root == nullptr || !Is(root, "fmiModelDescription")) reader.Fail("the root element is not <fmiModelDescription>");

    ModelDescription md;
    md.fmiVersion = reader.Required(root, "fmiVersion");
    // Any minor version of 3 takes this path, while for version 2 only the exact text "2.0" is
    // accepted below.
    if (md.fmiVersion.starts_with("3.")) return ReadFmi3(reader, root, std::move(md));
    if (md.fmiVersion != "2.0") reader.Fail("fmiVersion is '" + md.fmiVersion + "', neither 2.0 nor 3.x");
    md.modelName = reader.Required(root, "modelName");
    md.guid = reader.Required(root, "guid");
    // FMI 2.0 states the count directly, and an absent attribute leaves it at 0; for FMI 3.0 it is
    // worked out from the model structure.
    if (auto count = Attribute(root, "numberOfEventIndicators")) {
        md.numberOfEventIndicators = reader.Unsigned(*count, "numberOfEventIndicators", 1u << 24);
    }

    for (const xmlNode* node = root->children; node != nullptr; node = node->next) {
        if (Is(node, "TypeDefinitions")) reader.ReadTypeDefinitions(node);
    }
    // Children other than ScalarVariable are skipped, so the 1-based indices used below count only
    // the variables.
    const xmlNode* structure = ReadSections(reader, root, md, [&](const xmlNode* variable) {
        if (Is(variable, "ScalarVariable")) md.variables.push_back(reader.Variable(variable));
    });
    if (!md.modelExchange && !md.coSimulation) reader.Fail("neither <ModelExchange> nor <CoSimulation> is present");
    if (structure != nullptr) {
        // Runs after ReadSections so that md.variables.size() is the final bound for the indices.
        for (const xmlNode* node = structure->children; node != nullptr; node = node->next) {
            if (Is(node, "Outputs")) md.outputs = reader.Unknowns(node, md.variables.size());
            else if (Is(node, "Derivatives")) md.derivatives = reader.Unknowns(node, md.variables.size());
        }
    }
    // Variable could not check this while the list was still growing. With 4 variables, derivative
    // indices 1 to 4 pass and 0 or 5 fails, so users can subtract 1 and index the vector.
    for (const auto& variable : md.variables) {
        if (variable.derivative && (*variable.derivative < 1 || static_cast<std::size_t>(*variable.derivative) > md.variables.size())) {
            reader.Fail("variable '" + variable.name + "' names a derivative index outside ModelVariables");
        }
    }
    return md;
}

}  // namespace corvane::host
