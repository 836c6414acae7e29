/*
 * Checks an unpacked FMU against the FMI rules and turns each breach into a line of text. The
 * entry points at the end unpack the archive and hand it to ValidateUnpacked, which picks the FMI
 * 2.0 or 3.0 checks. For 2.0 that means the libxml2 schema or, when none is found, the
 * hand-written structure checks, then the rules on how values relate, then the exports of the
 * libraries. Later checks run even after earlier ones reported problems, so they must cope with
 * malformed values. Checking that cannot go on throws ToolError instead.
 */
#include "simulator/validate.h"

#include <libxml/parser.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <variant>

#include "host/exported_names.h"
#include "host/fmu_archive.h"
#include "host/library.h"
#include "host/model_description.h"
#include "host/xml_file.h"
#include "simulator/options.h"
#include "simulator/validate_checks.h"
#include "simulator/validate_fmi3.h"

namespace corvane::sim {

// ---- What both versions' checks share (validate_checks.h) ------------------

bool StartsWithSpace(const std::string& text) {
    // The cast matters: std::isspace is undefined for a negative char, which a byte of a UTF-8
    // text can be.
    return !text.empty() && std::isspace(static_cast<unsigned char>(text.front())) != 0;
}

// Accepts plain decimal digits from 0 to 4294967295, the range of a 32-bit unsigned value. Leading
// zeros pass; "12x", "+1", " 1" and 4294967296 do not.
bool IsUnsigned(const std::string& text) {
    // strtoull would skip leading white space and accept a sign. A minus even wraps, so
    // "-18446744073709551615" would come back as 1 and pass the range test below.
    if (text.empty() || text.front() == '-' || text.front() == '+' || StartsWithSpace(text)) return false;
    char* end = nullptr;
    // strtoull leaves errno alone on success, so an old ERANGE would otherwise reject a good
    // number.
    errno = 0;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    // Comparing with the end of the std::string, not with a terminating zero, makes sure the whole
    // text was digits.
    return end == text.c_str() + text.size() && errno != ERANGE && value <= 0xFFFFFFFFull;
}

// Turns an attribute into a number, giving nothing both when it is absent and when it is
// malformed. Callers that need to tell the two apart must test the attribute themselves. Zero is
// returned as a number; whether it is a usable index is left to the lookup.
std::optional<std::size_t> Index(const std::optional<std::string>& text) {
    if (!text || !IsUnsigned(*text)) return std::nullopt;
    // No error handling is needed in this second parse, as IsUnsigned has just accepted the same
    // text.
    return static_cast<std::size_t>(std::strtoull(text->c_str(), nullptr, 10));
}

// The signed counterpart of IsUnsigned, limited to 32 bits: -2147483648 to 2147483647. Here a
// leading sign is fine, so "+5" passes, but white space before it is not.
bool IsInteger(const std::string& text) {
    if (text.empty() || StartsWithSpace(text)) return false;
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    return end == text.c_str() + text.size() && errno != ERANGE && value >= -2147483648LL && value <= 2147483647LL;
}

// XML Schema allows exactly these four spellings of a boolean; "True" and "TRUE" fail.
bool IsBoolean(const std::string& text) { return text == "true" || text == "false" || text == "1" || text == "0"; }

// The XML form of a double: an optional sign, digits with an optional point,
// an optional exponent; or INF, -INF, NaN. No hexadecimal, no "inf".
bool IsNumber(const std::string& text) {
    // These words are matched in full and in this case only; the digit scan below would reject
    // them.
    if (text == "INF" || text == "-INF" || text == "+INF" || text == "NaN") return true;
    std::size_t i = 0;
    // Moves i past a run of digits and returns its length, so a caller can tell an empty run from
    // a filled one.
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) ++i;
        return i - from;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point together. ".5" gives 0 + 1 and "5." gives 1 + 0, so
    // both pass, while "." gives 0 and fails.
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        // An exponent mark needs at least one digit after its optional sign: "1e-3" passes, "1e"
        // and "1e-" do not.
        if (digits() == 0) return false;
    }
    // Anything left over, such as the "x" in "1.5x" or a trailing space, makes the text no number.
    return i == text.size();
}

// Splits an XML list value at white space. Runs of spaces and line breaks count as one separator,
// and an empty or blank text gives an empty list rather than one empty word.
std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

// FMI function names are built from the model identifier, so it has to be a letter or underscore
// followed by letters, digits or underscores. The empty text is refused before front() is called
// on it.
bool IsCIdentifier(const std::string& text) {
    if (text.empty() || std::isdigit(static_cast<unsigned char>(text.front())) != 0) return false;
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; });
}

// Builds the list of choices for a message: one word stays as it is, and {"exact", "approx",
// "calculated"} becomes "exact, approx or calculated". An empty list gives an empty text.
std::string Join(const std::vector<std::string>& words) {
    std::string text;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) text += i + 1 == words.size() ? " or " : ", ";
        text += words[i];
    }
    return text;
}

// Compares whole words and their case, as XML enumeration values require.
bool OneOf(const std::string& word, const std::vector<std::string>& words) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

// Tells whether a value can be read in the given format. FormatName puts the same format into
// words, so a new Format needs a case in both.
bool Reads(const std::string& text, Format format) {
    switch (format) {
        case Format::Text: return true;
        case Format::Number: return IsNumber(text);
        case Format::Integer: return IsInteger(text);
        case Format::Unsigned: return IsUnsigned(text);
        case Format::Boolean: return IsBoolean(text);
    }
    // Reached only for a value outside the enumerators; nothing reads as such a format.
    return false;
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::Text: return "text";
        case Format::Number: return "a number";
        case Format::Integer: return "an integer";
        case Format::Unsigned: return "a non-negative integer";
        case Format::Boolean: return "true, false, 1 or 0";
    }
    return "";
}

// Walks the sections as written and reports unknown, repeated and misplaced ones. Returns the
// names found in `order`, so the caller can look for missing sections without another walk;
// unknown names are left out of the set.
std::set<std::string> CheckSectionOrder(Problems& problems, const WrittenDescription& d,
                                        const std::vector<std::string>& order) {
    // One past the furthest position in `order` reached so far. If ModelStructure (position 8 in
    // kSections) comes first, next becomes 9, and a later ModelVariables at position 7 is reported
    // as belonging before ModelStructure.
    std::size_t next = 0;
    std::set<std::string> seen;
    for (const Element& section : d.sections) {
        const auto position = std::find(order.begin(), order.end(), section.name);
        if (position == order.end()) {
            problems.at(section, "unknown element");
            continue;
        }
        // A repeat is reported once as such and not also as out of order, which it would be by
        // definition: its position is below next.
        if (!seen.insert(section.name).second) {
            problems.at(section, "appears more than once");
            continue;
        }
        const auto index = static_cast<std::size_t>(position - order.begin());
        // index < next implies next is at least 1, so order[next - 1] exists. It names the
        // furthest section seen, not necessarily the neighbour.
        if (index < next) problems.at(section, "out of order: it comes before <" + order[next - 1] + ">");
        // The maximum keeps next from falling back after a misplaced section, so those after it
        // are still measured against the furthest one.
        next = std::max(next, index + 1);
    }
    return seen;
}

// Tests presence only, with one problem per missing attribute. An attribute written as "" counts
// as present here; CheckRules reports an empty variable name.
void CheckRequired(Problems& problems, const Element& element, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        if (!element.has(name)) problems.at(element, std::string("the attribute ") + name + " is missing");
    }
}

// Keeps a message on one line, since problems are printed one to a line. Line breaks inside become
// spaces and trailing ones are dropped: "a\nb\n" becomes "a b".
std::string OneLine(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Returns a pointer into `table`, so the table must outlive its use, or null when the pair is not
// listed. A null result means the pair is illegal; an entry with an empty initials list means it
// is legal but allows no initial.
const Combination* FindCombination(const std::vector<Combination>& table, const WrittenVariable& variable) {
    for (const Combination& combination : table) {
        if (variable.causality() == combination.causality && variable.variability() == combination.variability) {
            return &combination;
        }
    }
    return nullptr;
}

namespace {

// ---- The legal combinations of causality, variability and initial ---------

const std::vector<Combination> kCombinations = {
    {"parameter", "fixed", {"exact"}},
    {"parameter", "tunable", {"exact"}},
    {"calculatedParameter", "fixed", {"calculated", "approx"}},
    {"calculatedParameter", "tunable", {"calculated", "approx"}},
    {"input", "discrete", {}},
    {"input", "continuous", {}},
    {"output", "constant", {"exact"}},
    {"output", "discrete", {"calculated", "exact", "approx"}},
    {"output", "continuous", {"calculated", "exact", "approx"}},
    {"local", "constant", {"exact"}},
    {"local", "fixed", {"calculated", "approx"}},
    {"local", "tunable", {"calculated", "approx"}},
    {"local", "discrete", {"calculated", "exact", "approx"}},
    {"local", "continuous", {"calculated", "exact", "approx"}},
    {"independent", "continuous", {}},
};

// The order of these three lists is the order in which Join names the choices in messages; it has
// no effect on what is accepted.
const std::vector<std::string> kCausalities = {"parameter", "calculatedParameter", "input", "output", "local", "independent"};
const std::vector<std::string> kVariabilities = {"constant", "fixed", "tunable", "discrete", "continuous"};
const std::vector<std::string> kInitials = {"exact", "approx", "calculated"};

// ---- The elements and attributes each part may have -----------------------

const std::vector<std::string> kSections = {"ModelExchange",   "CoSimulation",      "UnitDefinitions",
                                            "TypeDefinitions", "LogCategories",     "DefaultExperiment",
                                            "VendorAnnotations", "ModelVariables",  "ModelStructure"};

// An attribute used on the root element must be listed here, as CheckSections hands this list to
// CheckAttributes as the known names.
const std::vector<std::string> kRootAttributes = {
    "fmiVersion", "modelName", "guid", "description", "author", "version", "copyright", "license",
    "generationTool", "generationDateAndTime", "variableNamingConvention", "numberOfEventIndicators"};

// The flags common to both kinds. CapabilityFlags appends the list of one kind to them, and
// CheckSections reads each as a boolean.
const std::vector<std::string> kKindFlags = {"needsExecutionTool", "canBeInstantiatedOnlyOncePerProcess",
                                             "canNotUseMemoryManagementFunctions", "canGetAndSetFMUstate",
                                             "canSerializeFMUstate", "providesDirectionalDerivative"};
const std::vector<std::string> kModelExchangeFlags = {"completedIntegratorStepNotNeeded"};
// The spelling canRunAsynchronuously is the one in the FMI 2.0 schema. Changing it would make the
// attribute of a conforming description unknown.
const std::vector<std::string> kCoSimulationFlags = {"canHandleVariableCommunicationStepSize", "canInterpolateInputs",
                                                     "canRunAsynchronuously"};

const std::vector<std::string> kVariableAttributes = {"name",        "valueReference", "description", "causality",
                                                      "variability", "initial",        "canHandleMultipleSetPerTimeInstant"};

// Pairs an attribute with the way its value must read, so that CheckVariableStructure can take
// both the known names and the format checks from one table.
struct AttributeFormat {
    const char* name;
    Format format;
};

// The attributes of each type element and how their values read; `start`,
// `min` and `max` read as the type's own values.
const std::map<std::string, std::vector<AttributeFormat>, std::less<>> kTypeAttributes = {
    {"Real",
     {{"declaredType", Format::Text}, {"quantity", Format::Text}, {"unit", Format::Text}, {"displayUnit", Format::Text},
      {"relativeQuantity", Format::Boolean}, {"min", Format::Number}, {"max", Format::Number},
      {"nominal", Format::Number}, {"unbounded", Format::Boolean}, {"start", Format::Number},
      {"derivative", Format::Unsigned}, {"reinit", Format::Boolean}}},
    {"Integer",
     {{"declaredType", Format::Text}, {"quantity", Format::Text}, {"min", Format::Integer}, {"max", Format::Integer},
      {"start", Format::Integer}}},
    {"Enumeration",
     {{"declaredType", Format::Text}, {"quantity", Format::Text}, {"min", Format::Integer}, {"max", Format::Integer},
      {"start", Format::Integer}}},
    {"Boolean", {{"declaredType", Format::Text}, {"start", Format::Boolean}}},
    {"String", {{"declaredType", Format::Text}, {"start", Format::Text}}},
};

// Start values of aliases agree when they are the same text or the same number ("1" and "1.0").
bool SameValue(const std::string& a, const std::string& b) {
    // Comparing the text first settles strings that are no numbers, and also "NaN", which would
    // never equal itself as a double.
    if (a == b) return true;
    const auto x = host::ParseNumber(a);
    const auto y = host::ParseNumber(b);
    // Both texts must parse; otherwise differing texts count as different values.
    return x && y && *x == *y;
}

// Integer and Enumeration variables share fmi2GetInteger and so one space of value references.
std::string ValueReferenceSpace(const std::string& typeName) { return typeName == "Enumeration" ? "Integer" : typeName; }

// ---- The checks -----------------------------------------------------------

void CheckSections(Problems& problems, const WrittenDescription& d) {
    const Element& root = d.root;
    CheckRequired(problems, root, {"fmiVersion", "modelName", "guid"});
    CheckAttributes(problems, root, root, kRootAttributes);
    // A missing version was already reported by CheckRequired, so only a written one is judged
    // here.
    if (auto version = root.get("fmiVersion"); version && *version != "2.0") {
        problems.at(root, "fmiVersion is '" + *version + "', not 2.0");
    }
    CheckFormat(problems, root, root, "numberOfEventIndicators", Format::Unsigned);
    if (auto convention = root.get("variableNamingConvention"); convention && !OneOf(*convention, {"flat", "structured"})) {
        problems.at(root, "variableNamingConvention '" + *convention + "' is not flat or structured");
    }

    const std::set<std::string> seen = CheckSectionOrder(problems, d, kSections);
    if (d.kinds.empty()) problems.at(root, "neither <ModelExchange> nor <CoSimulation> is present");
    // The other sections are optional; the two kinds are covered by the test above, which needs
    // just one of them.
    for (const char* required : {"ModelVariables", "ModelStructure"}) {
        if (seen.count(required) == 0) problems.at(root, std::string("<") + required + "> is missing");
    }

    for (const Element& kind : d.kinds) {
        CheckRequired(problems, kind, {"modelIdentifier"});
        // A copy, extended below with the attributes that are not flags. The flags are checked as
        // booleans before that, so modelIdentifier is never read as one.
        auto known = CapabilityFlags(kind.name);
        for (const auto& flag : known) CheckFormat(problems, kind, kind, flag.c_str(), Format::Boolean);
        known.push_back("modelIdentifier");
        // Only co-simulation has this attribute; on ModelExchange it stays out of the known names.
        if (kind.name == "CoSimulation") {
            known.push_back("maxOutputDerivativeOrder");
            CheckFormat(problems, kind, kind, "maxOutputDerivativeOrder", Format::Unsigned);
        }
        CheckAttributes(problems, kind, kind, known);
    }
    if (d.defaultExperiment) {
        const Element& experiment = *d.defaultExperiment;
        CheckAttributes(problems, experiment, experiment, {"startTime", "stopTime", "tolerance", "stepSize"});
        for (const char* name : {"startTime", "stopTime", "tolerance", "stepSize"}) {
            CheckFormat(problems, experiment, experiment, name, Format::Number);
        }
    }
    for (const Element& unit : d.units) {
        if (unit.name != "Unit") problems.at(unit, "unknown element in <UnitDefinitions>");
        else CheckRequired(problems, unit, {"name"});
    }
    for (const WrittenType& type : d.types) {
        if (type.element.name != "SimpleType") problems.at(type.element, "unknown element in <TypeDefinitions>");
        else CheckRequired(problems, type.element, {"name"});
        if (!type.type) problems.at(type.element, "has no type element (Real, Integer, Enumeration, Boolean or String)");
    }
}

// Checks one variable by itself, without looking at others: which attributes it has, how they
// read, and that it holds one type element. Whether the values fit together is for CheckRules.
void CheckVariableStructure(Problems& problems, const WrittenVariable& v) {
    if (v.element.name != "ScalarVariable") {
        problems.at(v.element, "unknown element in <ModelVariables>");
        // An element of another name has none of a variable's attributes, so further checks would
        // only add follow-up problems.
        return;
    }
    CheckRequired(problems, v.element, {"name", "valueReference"});
    CheckAttributes(problems, v, v.element, kVariableAttributes);
    CheckFormat(problems, v, v.element, "valueReference", Format::Unsigned);
    CheckFormat(problems, v, v.element, "canHandleMultipleSetPerTimeInstant", Format::Boolean);
    // Looks at the attribute as written, so an absent one passes. The same holds for variability
    // and initial below.
    if (auto causality = v.element.get("causality"); causality && !OneOf(*causality, kCausalities)) {
        problems.at(v, "causality '" + *causality + "' is not " + Join(kCausalities));
    }
    if (auto variability = v.element.get("variability"); variability && !OneOf(*variability, kVariabilities)) {
        problems.at(v, "variability '" + *variability + "' is not " + Join(kVariabilities));
    }
    if (auto initial = v.element.get("initial"); initial && !OneOf(*initial, kInitials)) {
        problems.at(v, "initial '" + *initial + "' is not " + Join(kInitials));
    }
    // Both zero and several type elements are wrong, and the count in the message tells which.
    if (v.types.size() != 1) {
        problems.at(v, "has " + std::to_string(v.types.size()) +
                           " type elements; exactly one of Real, Integer, Enumeration, Boolean or String is needed");
    }
    for (const Element& other : v.others) {
        if (other.name != "Annotations") problems.at(v, "unknown element <" + other.name + ">");
    }
    const Element* type = v.type();
    // Without a type element there is no attribute table to check against.
    if (type == nullptr) return;
    // at() throws for a name missing from the table, so a type that a variable can hold needs an
    // entry in kTypeAttributes.
    const auto& formats = kTypeAttributes.at(type->name);
    // Collected in the same loop as the format checks, so the names CheckAttributes accepts cannot
    // drift from those whose formats are checked.
    std::vector<std::string> known;
    for (const auto& [name, format] : formats) {
        known.emplace_back(name);
        CheckFormat(problems, v, *type, name, format);
    }
    CheckAttributes(problems, v, *type, known);
    if (type->name == "Enumeration" && !type->has("declaredType")) problems.at(v, "<Enumeration> lacks its declaredType");
}

// Checks the lists of ModelStructure and the form of their entries. Whether an index points at a
// fitting variable is left to CheckRules, which has the variables to hand.
void CheckUnknownStructure(Problems& problems, const WrittenDescription& d) {
    std::size_t next = 0;
    const std::vector<std::string> lists = {"Outputs", "Derivatives", "InitialUnknowns"};
    std::set<std::string> seen;
    for (const Element& list : d.structureLists) {
        const auto position = std::find(lists.begin(), lists.end(), list.name);
        if (position == lists.end()) {
            problems.at(list, "unknown element in <ModelStructure>");
            continue;
        }
        if (!seen.insert(list.name).second) problems.at(list, "appears more than once");
        const auto index = static_cast<std::size_t>(position - lists.begin());
        if (index < next) problems.at(list, "out of order: it comes before <" + lists[next - 1] + ">");
        // Works as in CheckSectionOrder: next never goes back. With InitialUnknowns first, next
        // becomes 3, and a following Outputs at position 0 is reported as belonging before it.
        next = std::max(next, index + 1);
    }
    const std::vector<std::string> kinds = {"dependent", "constant", "fixed", "tunable", "discrete"};
    for (const WrittenUnknown& u : d.unknowns) {
        if (u.element.name != "Unknown") {
            problems.at(u.element, "unknown element in <" + u.list + ">");
            continue;
        }
        if (!u.element.has("index")) problems.at(u, "the attribute index is missing");
        CheckFormat(problems, u, u.element, "index", Format::Unsigned);
        CheckAttributes(problems, u, u.element, {"index", "dependencies", "dependenciesKind"});
        // An absent and an empty dependencies attribute both give no words here; the test at
        // dependenciesKind tells them apart with has().
        const auto dependencies = Words(u.element.get("dependencies").value_or(""));
        for (const auto& word : dependencies) {
            if (!IsUnsigned(word)) problems.at(u, "dependency '" + word + "' is not an index");
        }
        if (auto text = u.element.get("dependenciesKind")) {
            const auto words = Words(*text);
            for (const auto& word : words) {
                if (!OneOf(word, kinds)) problems.at(u, "dependenciesKind '" + word + "' is not " + Join(kinds));
            }
            // The kinds are matched to the dependencies by position, so the counts must agree: "1
            // 3" with "fixed" is 2 against 1 and is reported. Two empty lists agree, but kinds
            // without any dependencies attribute do not.
            if (!u.element.has("dependencies") || words.size() != dependencies.size()) {
                problems.at(u, "dependenciesKind does not have one entry per dependency");
            }
        }
    }
}

// The rules no schema can express: uniqueness, the combination table, start
// values, derivatives and what ModelStructure must list.
void CheckRules(Problems& problems, const WrittenDescription& d) {
    // Holds the first variable of each name. emplace leaves an existing entry alone, so a third
    // use is also reported against the first one's line.
    std::map<std::string, const WrittenVariable*> names;
    // Variables of one type sharing a value reference are aliases of one value.
    std::map<std::pair<std::string, std::string>, const WrittenVariable*> starts;
    // Counted before the early exits in the loop, so an independent variable with another fault
    // still counts.
    std::size_t independents = 0;
    for (const WrittenVariable& v : d.variables) {
        // Other elements were given no meaning here; reporting them belongs to the structure check
        // or the schema.
        if (v.element.name != "ScalarVariable") continue;
        if (auto name = v.element.get("name")) {
            if (name->empty()) problems.at(v, "the name is empty");
            const auto [found, inserted] = names.emplace(*name, &v);
            if (!inserted) problems.at(v, "the name is used before, at line " + std::to_string(found->second->element.line));
        }
        const auto reference = v.element.get("valueReference");
        const auto start = v.typeAttribute("start");
        // Only variables with a start value enter the map, which is why the lookup below can
        // dereference the stored variable's start. An alias without one is no conflict.
        if (reference && start && v.type() != nullptr) {
            // An Integer and an Enumeration with reference 5 both get the key ("Integer", "5") and
            // must agree, while a Real with reference 5 is a separate value.
            const auto key = std::pair(ValueReferenceSpace(v.typeName()), *reference);
            const auto [found, inserted] = starts.emplace(key, &v);
            // Later aliases are compared with the first one that has a start, not with each other.
            if (!inserted && !SameValue(*found->second->typeAttribute("start"), *start)) {
                problems.at(v, v.typeName() + " value reference " + *reference + " is also that of '" +
                                   found->second->name() + "' with another start value");
            }
        }
        if (auto declared = v.typeAttribute("declaredType")) {
            const WrittenType* type = d.findType(*declared);
            if (type == nullptr) {
                problems.at(v, "declaredType '" + *declared + "' is not in <TypeDefinitions>");
            } else if (type->type && type->type->name != v.typeName()) {
                problems.at(v, "declaredType '" + *declared + "' is a " + type->type->name + ", not a " + v.typeName());
            }
        }
        const std::string causality = v.causality();
        const std::string variability = v.variability();
        if (causality == "independent") ++independents;
        if (causality == "independent" && v.typeName() != "Real") problems.at(v, "the independent variable must be a Real");
        if (variability == "continuous" && v.type() != nullptr && v.typeName() != "Real") {
            problems.at(v, "only a Real can be continuous; a " + v.typeName() + " needs variability discrete or slower");
        }
        // A word outside the allowed ones is the structure check's to report.
        const auto initial = v.element.get("initial");
        // Going on would look up a misspelt word in the table and report a second, misleading
        // problem about the combination.
        if (!OneOf(causality, kCausalities) || !OneOf(variability, kVariabilities) ||
            (initial && !OneOf(*initial, kInitials))) {
            continue;
        }
        const Combination* combination = FindCombination(kCombinations, v);
        if (combination == nullptr) {
            problems.at(v, "causality " + causality + " with variability " + variability + " is not allowed");
            // With no table entry the effective initial would be empty, and the start value would
            // be judged by a rule that does not apply.
            continue;
        }
        // A written initial must be in the list even if it is a valid word elsewhere: "exact" is
        // refused for a calculatedParameter, and any initial is refused for an input, whose list
        // is empty.
        if (initial && !OneOf(*initial, combination->initials)) {
            problems.at(v, "initial " + *initial + " is not allowed for causality " + causality + " with variability " +
                               variability + (combination->initials.empty() ? " (no initial at all)"
                                                                            : " (" + Join(combination->initials) + ")"));
            continue;
        }
        // From here the combination and any written initial are legal, so an empty result means
        // only that the combination has no initial at all.
        const std::string effective = EffectiveInitial(v);
        // An input has no initial but still needs a start value, hence the separate test. A
        // continuous output without a written initial counts as "calculated" and must not have
        // one; with "exact" it must.
        const bool needsStart = causality == "input" || effective == "exact" || effective == "approx";
        if (needsStart && !start) {
            problems.at(v, "needs a start value (" + (causality == "input" ? std::string("an input")
                                                                             : "initial " + effective) + ")");
        }
        if (!needsStart && start) {
            problems.at(v, "must not have a start value (" +
                               (causality == "independent" ? std::string("the independent variable")
                                                            : "initial " + effective) + ")");
        }
    }
    if (independents > 1) problems.at(d.root, std::to_string(independents) + " variables are independent; at most one may be");

    // Derivatives: a Real pointing at the continuous Real state it is the derivative of.
    for (const WrittenVariable& v : d.variables) {
        const auto text = v.typeAttribute("derivative");
        if (!text) continue;
        if (v.typeName() != "Real") {
            problems.at(v, "only a Real can be a derivative");
            continue;
        }
        const auto index = Index(text);
        // A malformed number and one out of range both end as null and share one message, which
        // quotes the text as written.
        const WrittenVariable* state = index ? d.at(*index) : nullptr;
        if (state == nullptr) {
            problems.at(v, "derivative " + *text + " is no index in ModelVariables (1 to " +
                               std::to_string(d.variables.size()) + ")");
        } else if (state == &v) {
            problems.at(v, "is named as its own derivative");
        } else if (state->typeName() != "Real" || state->variability() != "continuous") {
            problems.at(v, "derivative " + *text + " names '" + state->name() + "', which is not a continuous Real");
        }
    }

    // ModelStructure: indices in range, each list exactly what it must hold.
    std::map<std::string, std::vector<std::size_t>> listed;
    // Fills `listed` with the indices of each list. Only indices that lead to a variable get in,
    // and the code after this loop relies on that when it dereferences d.at().
    for (const WrittenUnknown& u : d.unknowns) {
        if (u.element.name != "Unknown") continue;
        const auto index = Index(u.element.get("index"));
        // A missing or unreadable index is a matter of form, which the structure check or the
        // schema reports.
        if (!index) continue;
        const WrittenVariable* variable = d.at(*index);
        if (variable == nullptr) {
            problems.at(u, "index " + std::to_string(*index) + " is no index in ModelVariables (1 to " +
                               std::to_string(d.variables.size()) + ")");
            continue;
        }
        auto& list = listed[u.list];
        // Searched before the push below, or each entry would find itself. Duplicates are judged
        // within one list; a variable may well stand in both Outputs and InitialUnknowns.
        if (std::find(list.begin(), list.end(), *index) != list.end()) {
            problems.at(u, "lists '" + variable->name() + "' twice");
        }
        list.push_back(*index);
        if (u.list == "Outputs" && variable->causality() != "output") {
            problems.at(u, "lists '" + variable->name() + "', which is not an output");
        }
        if (u.list == "Derivatives" && !variable->typeAttribute("derivative")) {
            problems.at(u, "lists '" + variable->name() + "', which has no derivative attribute");
        }
        for (const auto& word : Words(u.element.get("dependencies").value_or(""))) {
            const auto dependency = Index(word);
            // A word that is no number is skipped here, as its form is checked elsewhere; only a
            // readable index that leads nowhere is reported.
            if (dependency && d.at(*dependency) == nullptr) {
                problems.at(u, "dependency " + word + " of '" + variable->name() + "' is no index in ModelVariables");
            }
        }
    }
    // The states are not marked in the description; they are the variables that listed derivatives
    // point at. If variable 2 has derivative="1" and stands in Derivatives, then 1 goes into this
    // set.
    std::set<std::size_t> states;
    for (std::size_t index : listed["Derivatives"]) {
        // The pointer is not null, as the loop above let only valid indices in. Index() gives
        // nothing for an entry without a derivative attribute, which was reported there.
        if (const auto state = Index(d.at(index)->typeAttribute("derivative"))) states.insert(*state);
    }
    // Uses operator[] on the map, so a list that the description leaves out counts as empty.
    const auto isListed = [&](const char* list, std::size_t index) {
        const auto& indices = listed[list];
        return std::find(indices.begin(), indices.end(), index) != indices.end();
    };
    for (const WrittenVariable& v : d.variables) {
        if (v.element.name != "ScalarVariable") continue;
        // The reverse of the test in the loop above: that one finds entries that are no outputs,
        // this one finds outputs without an entry.
        if (v.causality() == "output" && !isListed("Outputs", v.index)) problems.at(v, "is an output missing from <Outputs>");
        if (v.typeName() == "Real" && v.typeAttribute("derivative") && !isListed("Derivatives", v.index)) {
            problems.at(v, "is a derivative missing from <Derivatives>");
        }
        // What initialization computes must be listed among the initial unknowns, and nothing else.
        const std::string initial = EffectiveInitial(v);
        // "approx" counts too: its start value is only a guess from which initialization computes
        // the final one.
        const bool calculated = initial == "calculated" || initial == "approx";
        const bool stateOrDerivative = states.count(v.index) != 0 || isListed("Derivatives", v.index);
        // A calculatedParameter is required whatever its initial. An output with initial "exact"
        // is not, since its start value already fixes it, and neither is a state that starts from
        // an exact value. A calculated local that is neither state nor derivative is not required
        // and may not be listed.
        const bool required = v.causality() == "calculatedParameter" ||
                              (calculated && (v.causality() == "output" || stateOrDerivative));
        const bool initialUnknown = isListed("InitialUnknowns", v.index);
        if (required && !initialUnknown) problems.at(v, "is missing from <InitialUnknowns>");
        if (!required && initialUnknown) problems.at(v, "is listed in <InitialUnknowns>, which holds only what initialization calculates: outputs, "
                                             "calculated parameters, states and derivatives");
    }
}

// ---- The schema -----------------------------------------------------------

struct SchemaParserDeleter {
    void operator()(xmlSchemaParserCtxt* context) const { xmlSchemaFreeParserCtxt(context); }
};
struct SchemaDeleter {
    void operator()(xmlSchema* schema) const { xmlSchemaFree(schema); }
};
struct ValidationDeleter {
    void operator()(xmlSchemaValidCtxt* context) const { xmlSchemaFreeValidCtxt(context); }
};

// What the schema callback needs through its void pointer: the file name to put before each
// message, and the place to gather them.
struct SchemaMessages {
    std::string file;
    std::vector<std::string> lines;
};

// libxml2 changed the constness of the error its handlers receive; take what
// this version passes.
template <typename Handler>
struct ErrorArgumentOf;
// Matches the handler's pointer type and picks out its second parameter. The primary template has
// no body, so a handler of another shape fails to compile instead of being misread.
template <typename Error>
struct ErrorArgumentOf<void (*)(void*, Error)> {
    using type = Error;
};
using XmlErrorArgument = ErrorArgumentOf<xmlStructuredErrorFunc>::type;

// Called by libxml2 for each schema violation. Puts it in the form "file:line: variable 'x': text"
// and appends it to the SchemaMessages passed as context.
void CollectSchemaMessage(void* context, XmlErrorArgument error) {
    auto* messages = static_cast<SchemaMessages*>(context);
    // libxml2 ends its messages with a line break, which OneLine removes.
    const std::string text = OneLine(error->message != nullptr ? error->message : "schema violation");
    std::string where = messages->file + ":" + std::to_string(error->line) + ": ";
    // Name the variable the element belongs to, as the other checks do.
    // The variable is the <ScalarVariable> (FMI 2.0) or the typed element
    // (FMI 3.0) whose parent is <ModelVariables>.
    for (auto* node = static_cast<const xmlNode*>(error->node); node != nullptr; node = node->parent) {
        const auto* parent = node->parent;
        // Climbs from the offending node until the parent is ModelVariables, so a fault in a Real
        // element is reported under the variable that holds it. A fault elsewhere reaches the top
        // without a match and gets no name.
        if (node->type != XML_ELEMENT_NODE || parent == nullptr || parent->type != XML_ELEMENT_NODE ||
            std::string_view(reinterpret_cast<const char*>(parent->name)) != "ModelVariables") {
            continue;
        }
        // xmlGetProp returns a copy that the caller must release with xmlFree, and null when the
        // variable has no name.
        if (xmlChar* name = xmlGetProp(node, reinterpret_cast<const xmlChar*>("name"))) {
            where += "variable '" + std::string(reinterpret_cast<const char*>(name)) + "': ";
            xmlFree(name);
        }
        // The enclosing variable is found, named or not, so climbing further is pointless.
        break;
    }
    messages->lines.push_back(where + text);
}

// Swallows the messages from reading the schema itself, which would otherwise go to stderr; the
// null result of xmlSchemaParse is what gets reported.
void IgnoreMessage(void*, XmlErrorArgument) {}

}  // namespace

// Returns a fresh list the caller may extend. Any kind other than "ModelExchange" gets the
// co-simulation flags.
std::vector<std::string> CapabilityFlags(std::string_view kind) {
    auto flags = kKindFlags;
    const auto& own = kind == "ModelExchange" ? kModelExchangeFlags : kCoSimulationFlags;
    flags.insert(flags.end(), own.begin(), own.end());
    return flags;
}

// Gives the initial a variable really has: the written one if legal, else the default of its
// combination. Empty when the combination is illegal, when it allows no initial, or when the
// written one does not fit. FMI 3.0 variables have rules of their own.
std::string EffectiveInitial(const WrittenVariable& variable) {
    if (variable.fmi3) return Fmi3EffectiveInitial(variable);
    const Combination* combination = FindCombination(kCombinations, variable);
    if (combination == nullptr || combination->initials.empty()) return "";
    const auto initial = variable.element.get("initial");
    // The first entry of each initials list is the default, so the order inside kCombinations
    // matters. A local continuous variable without an initial is "calculated", a local constant
    // one "exact".
    if (!initial) return combination->initials.front();
    return OneOf(*initial, combination->initials) ? *initial : "";
}

// Stands in for the schema when there is none; ValidateUnpacked runs one or the other, as both
// would report the same faults twice.
std::vector<std::string> CheckStructure(const WrittenDescription& description) {
    Problems problems(description);
    CheckSections(problems, description);
    for (const WrittenVariable& variable : description.variables) CheckVariableStructure(problems, variable);
    CheckUnknownStructure(problems, description);
    return problems.take();
}

// Runs in addition to either the schema or CheckStructure, and so may meet a description that
// already failed them.
std::vector<std::string> CheckDescription(const WrittenDescription& description) {
    Problems problems(description);
    CheckRules(problems, description);
    return problems.take();
}

// `file` is the name shown in messages, while descriptionFile is the path that is really read;
// they differ because the description lies in an unpacked folder.
std::vector<std::string> CheckSchema(const std::filesystem::path& descriptionFile, const std::string& file,
                                     const std::filesystem::path& schemaDirectory) {
    return CheckAgainstSchema(descriptionFile, file, schemaDirectory / "fmi2ModelDescription.xsd");
}

// Returns the violations as lines, empty when the document passes. A schema that cannot be read or
// a description that is no readable XML throws ToolError, as there is then nothing to validate.
std::vector<std::string> CheckAgainstSchema(const std::filesystem::path& descriptionFile, const std::string& file,
                                            const std::filesystem::path& schemaFile) {
    // The owners are released in reverse order of declaration, so the validation context goes
    // before the schema it refers to.
    std::unique_ptr<xmlSchemaParserCtxt, SchemaParserDeleter> parser(xmlSchemaNewParserCtxt(schemaFile.c_str()));
    if (!parser) throw ToolError("cannot read the schema " + schemaFile.string());
    // Has to be set before xmlSchemaParse, which is where the messages arise.
    xmlSchemaSetParserStructuredErrors(parser.get(), IgnoreMessage, nullptr);
    std::unique_ptr<xmlSchema, SchemaDeleter> schema(xmlSchemaParse(parser.get()));
    if (!schema) throw ToolError("cannot read the schema " + schemaFile.string());
    std::unique_ptr<xmlSchemaValidCtxt, ValidationDeleter> validation(xmlSchemaNewValidCtxt(schema.get()));
    if (!validation) throw ToolError("cannot use the schema " + schemaFile.string());
    SchemaMessages messages{file, {}};
    // The callback keeps the address of `messages`, so that object must stay in place until
    // validation is done.
    xmlSchemaSetValidStructuredErrors(validation.get(), CollectSchemaMessage, &messages);
    const host::XmlRead read = host::ReadXmlFile(descriptionFile);
    if (!read.document) throw ToolError(file + ": " + read.reason);
    const int result = xmlSchemaValidateDoc(validation.get(), read.document.get());
    // A non-zero result covers both an invalid document and an internal error of libxml2. If no
    // message arrived, this line keeps the failure from looking like a pass.
    if (result != 0 && messages.lines.empty()) messages.lines.push_back(file + ": does not pass the schema");
    return messages.lines;
}

namespace {

// The functions of the kind the library lacks, or the reason it cannot tell:
// read from the file, or with `load` as the loader binds them.
std::variant<std::vector<std::string>, std::string> MissingFunctions(const std::filesystem::path& path,
                                                                     host::Interface kind, bool load) {
    if (load) {
        // A library that cannot be loaded becomes a problem line of its own, and the remaining
        // checks go on.
        try {
            return host::FmuLibrary(path, kind).missing();
        } catch (const std::exception& error) {
            // Converts to the string alternative of the variant, which ReportExports reads as a
            // reason rather than a list of names.
            return OneLine(error.what());
        }
    }
    return MissingExports(path, host::FunctionNames(kind));
}

void CheckLibrary(std::vector<std::string>& problems, const std::string& entry, const std::filesystem::path& path,
                  const Element& kind, bool load) {
    // Both kinds need different functions, so a library serving both is checked once for each.
    const auto interface = kind.name == "ModelExchange" ? host::Interface::ModelExchange : host::Interface::CoSimulation;
    ReportExports(problems, entry, MissingFunctions(path, interface, load), kind.name + " needs");
}

}  // namespace

// Reads the export table from the file without loading the library, which also works for a library
// of another platform. An empty list means nothing is missing; a string means the names could not
// be read.
std::variant<std::vector<std::string>, std::string> MissingExports(const std::filesystem::path& library,
                                                                   const std::vector<std::string>& required) {
    host::ExportedNames exported = host::ReadExportedNames(library);
    if (!exported.error.empty()) return std::move(exported.error);
    std::vector<std::string> missing;
    for (const auto& function : required) {
        if (exported.names.count(function) == 0) missing.push_back(function);
    }
    return missing;
}

// Writes one line for a reason, or one per missing function. With needs = "CoSimulation needs" a
// line reads "does not export fmi2DoStep, which CoSimulation needs".
void ReportExports(std::vector<std::string>& problems, const std::string& entry,
                   const std::variant<std::vector<std::string>, std::string>& missing, const std::string& needs) {
    if (const auto* reason = std::get_if<std::string>(&missing)) {
        problems.push_back(entry + ": " + *reason);
        return;
    }
    for (const auto& function : std::get<std::vector<std::string>>(missing)) {
        problems.push_back(entry + ": does not export " + function + ", which " + needs);
    }
}

// Looks for the library of each kind in the unpacked folder. This platform's library must be
// there; the Windows one is checked only if present.
std::vector<std::string> CheckBinaries(const std::filesystem::path& folder, const WrittenDescription& description,
                                       bool load) {
    std::vector<std::string> problems;
    for (const Element& kind : description.kinds) {
        const auto identifier = kind.get("modelIdentifier");
        // A missing identifier is reported by the structure check or the schema, and without it
        // there is no file name to look for.
        if (!identifier) continue;
        // Tested before the name goes into a path, so an identifier such as "../x" gives a problem
        // line and no file lookup.
        if (!IsCIdentifier(*identifier)) {
            problems.push_back(description.file + ":" + std::to_string(kind.line) + ": <" + kind.name +
                               ">: modelIdentifier '" + *identifier + "' is not a C identifier, so no function names can start with it");
            continue;
        }
        const std::string entry = std::string("binaries/") + host::kBinaryPlatform + "/" + *identifier + ".so";
        std::error_code ec;
        // With the error code the test does not throw; a path that cannot be examined counts as
        // missing.
        if (std::filesystem::is_regular_file(folder / entry, ec)) {
            CheckLibrary(problems, entry, folder / entry, kind, load);
        } else {
            problems.push_back(entry + ": missing, so <" + kind.name + "> cannot run on " + host::kBinaryPlatform);
        }
        // A Windows library, when the archive has one and it was unpacked, is
        // read from its file (it cannot be loaded here).
        const std::string windowsEntry = std::string("binaries/") + host::kWindowsPlatform + "/" + *identifier + ".dll";
        if (std::filesystem::is_regular_file(folder / windowsEntry, ec)) {
            // Passes false whatever the caller asked for, so `load` affects only this platform's
            // library.
            CheckLibrary(problems, windowsEntry, folder / windowsEntry, kind, false);
        }
    }
    return problems;
}

// Picks the folder with the schema of the given version, or nothing if the structure checks are to
// be used instead. A folder the user named must hold the schema file, or this throws; a built-in
// folder without it is passed over quietly. noSchema wins over both.
std::optional<std::filesystem::path> FindSchemaDirectory(const ValidateOptions& options, bool fmi3) {
    if (options.noSchema) return std::nullopt;
    const char* schemaFile = fmi3 ? kFmi3SchemaFile : "fmi2ModelDescription.xsd";
    if (options.schemaDirectory) {
        if (!std::filesystem::is_regular_file(*options.schemaDirectory / schemaFile)) {
            throw ToolError("--schema " + options.schemaDirectory->string() + ": no " + schemaFile + " there");
        }
        return options.schemaDirectory->lexically_normal();
    }
    // Stays empty when the build defines no folder for this version, and the result is then the
    // same as for a folder that lacks the file.
    std::optional<std::filesystem::path> beside;
#ifdef CORVANE_FMI2_SCHEMA_DIR
    if (!fmi3) beside = CORVANE_FMI2_SCHEMA_DIR;
#endif
#ifdef CORVANE_FMI3_SCHEMA_DIR
    if (fmi3) beside = CORVANE_FMI3_SCHEMA_DIR;
#endif
    std::error_code ec;
    // Uses the form with an error code, as a missing built-in folder is an ordinary case here.
    if (beside && std::filesystem::is_regular_file(*beside / schemaFile, ec)) return beside->lexically_normal();
    return std::nullopt;
}

namespace {

// The version's checks, with the schema of that version when there is one.
Validation ValidateUnpacked(const UnpackedFmu& unpacked, const ValidateOptions& options, bool load) {
    const WrittenDescription& description = unpacked.description;
    const auto descriptionFile = unpacked.folder.path() / "modelDescription.xml";
    const auto schemaDirectory = FindSchemaDirectory(options, description.fmi3());
    Validation validation;
    if (description.fmi3()) {
        if (schemaDirectory) {
            validation.schema = *schemaDirectory / kFmi3SchemaFile;
            // Assigned before the loops below append to the same vector; an assignment after them
            // would drop their lines.
            validation.problems = CheckAgainstSchema(descriptionFile, description.file, *validation.schema);
        } else {
            validation.problems = CheckFmi3Structure(description);
        }
        for (auto& line : CheckFmi3Description(description)) validation.problems.push_back(std::move(line));
        for (auto& line : CheckFmi3Binaries(unpacked.folder.path(), description, load)) {
            validation.problems.push_back(std::move(line));
        }
        return validation;
    }
    // The FMI 2.0 path, with the same three steps in the same order as above: form, then rules,
    // then libraries.
    if (schemaDirectory) {
        validation.problems = CheckSchema(descriptionFile, description.file, *schemaDirectory);
        validation.schema = *schemaDirectory / "fmi2ModelDescription.xsd";
    } else {
        validation.problems = CheckStructure(description);
    }
    for (auto& line : CheckDescription(description)) validation.problems.push_back(std::move(line));
    for (auto& line : CheckBinaries(unpacked.folder.path(), description, load)) validation.problems.push_back(std::move(line));
    return validation;
}

// Prints each problem as a warning on stderr, which leaves stdout to the simulation. With `strict`
// the exception comes after the last warning, so the user sees the whole list and not just the
// count.
void WarnOrRefuse(const std::filesystem::path& fmu, const Validation& validation, bool strict) {
    for (const auto& problem : validation.problems) {
        std::fprintf(stderr, "corvane-sim: warning: %s: %s\n", fmu.string().c_str(), problem.c_str());
    }
    if (strict && !validation.problems.empty()) {
        const std::size_t count = validation.problems.size();
        throw ToolError(fmu.string() + " fails validation (" + std::to_string(count) +
                        (count == 1 ? " problem" : " problems") + " above); --strict refuses to simulate it");
    }
}

}  // namespace

// Uses the Checked selection, so that the Windows library is unpacked too when the archive has
// one; CheckBinaries finds it only then.
Validation ValidateFmu(const ValidateOptions& options) {
    const UnpackedFmu unpacked = Unpack(options.fmu, "corvane-validate", host::EntrySelection::Checked);
    return ValidateUnpacked(unpacked, options, options.load);
}

// Returns the exit code: 0 for a valid FMU, 1 for one with problems. The report goes to stdout as
// the result of the command. A ToolError passes through to the caller, so failing to check is not
// mistaken for an invalid FMU.
int Validate(const ValidateOptions& options) {
    const Validation validation = ValidateFmu(options);
    for (const auto& problem : validation.problems) std::printf("%s\n", problem.c_str());
    const std::string how = validation.schema ? "checked against the schema " + validation.schema->string()
                                              : std::string("structure checked without a schema");
    if (validation.problems.empty()) {
        std::printf("%s: valid (%s)\n", options.fmu.string().c_str(), how.c_str());
        return 0;
    }
    std::printf("%s: %zu problem%s (%s)\n", options.fmu.string().c_str(), validation.problems.size(),
                validation.problems.size() == 1 ? "" : "s", how.c_str());
    return 1;
}

void CheckBeforeSimulating(const std::filesystem::path& fmu, bool strict) {
    // No schema folder is named and both switches are off, so a built-in schema is used if there
    // is one, and the libraries are read from their files rather than loaded.
    const ValidateOptions options{fmu, std::nullopt, false, false};
    // What a run here needs, not the Windows libraries `validate` also reads.
    const UnpackedFmu unpacked = Unpack(fmu, "corvane-validate", host::EntrySelection::ThisPlatform);
    WarnOrRefuse(fmu, ValidateUnpacked(unpacked, options, false), strict);
}

// Does the work of CheckBeforeSimulating and reads the description as well, unpacking the archive
// once for both.
host::ModelDescription CheckAndDescribe(const std::filesystem::path& fmu, bool strict) {
    const ValidateOptions options{fmu, std::nullopt, false, false};
    // Unpacked as host::FmuArchive unpacks it, so that its description is
    // read from the same place and fails, if at all, with the same message.
    const UnpackedFmu unpacked = Unpack(fmu, "corvane-fmu", host::EntrySelection::ThisPlatform);
    // Comes before the description is read, so the warnings are out even if reading it fails, and
    // a strict refusal wins over a reading error.
    WarnOrRefuse(fmu, ValidateUnpacked(unpacked, options, false), strict);
    return host::ReadModelDescription(unpacked.folder.path() / "modelDescription.xml");
}

}  // namespace corvane::sim
