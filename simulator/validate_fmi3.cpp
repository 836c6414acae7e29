/*
 * Checks an FMI 3.0 model description, already read into a WrittenDescription, and the libraries
 * beside it; problems become text lines and the checking goes on after one is found. The structure
 * pass judges elements, attributes and value formats against the tables below, and the rule pass
 * judges how the variables, references and lists agree. The rule pass cannot count on the
 * structure pass having run, so it steps over malformed values instead of reporting them. It
 * builds one map from value reference to variable and hands it to the checks that follow
 * references. That map and the sets made from it point into the description, which must stay alive
 * and unchanged meanwhile.
 */
#include "simulator/validate_fmi3.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <set>

#include "host/fmi3_library.h"
#include "host/fmu_archive.h"
#include "simulator/validate_checks.h"

namespace corvane::sim {
namespace {

// ---- The legal combinations of causality, variability and initial ---------

// FMI 3.0 gives inputs an initial of their own (exact, and nothing else) and
// adds structural parameters; the rest is as in FMI 2.0.
const std::vector<Combination> kCombinations = {
    {"structuralParameter", "fixed", {"exact"}},
    {"structuralParameter", "tunable", {"exact"}},
    {"parameter", "fixed", {"exact"}},
    {"parameter", "tunable", {"exact"}},
    {"calculatedParameter", "fixed", {"calculated", "approx"}},
    {"calculatedParameter", "tunable", {"calculated", "approx"}},
    {"input", "discrete", {"exact"}},
    {"input", "continuous", {"exact"}},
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

// The three word lists below serve two checks: CheckVariableStructure reports a word outside them,
// and CheckVariableRules then leaves out the combination check, so a misspelled causality gives
// one line and not also a complaint about its combination.
const std::vector<std::string> kCausalities = {"parameter", "calculatedParameter", "input", "output",
                                               "local", "independent", "structuralParameter"};
const std::vector<std::string> kVariabilities = {"constant", "fixed", "tunable", "discrete", "continuous"};
const std::vector<std::string> kInitials = {"exact", "approx", "calculated"};

// ---- The elements and attributes each part may have -----------------------

const std::vector<std::string> kSections = {"ModelExchange",   "CoSimulation",  "ScheduledExecution",
                                            "UnitDefinitions", "TypeDefinitions", "LogCategories",
                                            "DefaultExperiment", "ModelVariables", "ModelStructure", "Annotations"};

const std::vector<std::string> kRootAttributes = {
    "fmiVersion", "modelName", "instantiationToken", "description", "author", "version", "copyright", "license",
    "generationTool", "generationDateAndTime", "variableNamingConvention"};

// Fmi3CapabilityFlags puts these in front of the flags of the kind, and CheckSections reads each
// returned name as a boolean. An attribute with another format must stay out of the flag lists, or
// its legal values would be reported.
const std::vector<std::string> kInterfaceFlags = {"needsExecutionTool", "canBeInstantiatedOnlyOncePerProcess",
                                                  "canGetAndSetFMUState", "canSerializeFMUState",
                                                  "providesDirectionalDerivatives", "providesAdjointDerivatives",
                                                  "providesPerElementDependencies"};
const std::vector<std::string> kModelExchangeFlags = {"needsCompletedIntegratorStep", "providesEvaluateDiscreteStates"};
const std::vector<std::string> kCoSimulationFlags = {"canHandleVariableCommunicationStepSize", "providesIntermediateUpdate",
                                                     "mightReturnEarlyFromDoStep", "canReturnEarlyAfterIntermediateUpdate",
                                                     "hasEventMode", "providesEvaluateDiscreteStates"};
// Being listed here makes an attribute known but gives it no format. A new number also needs its
// own CheckFormat call in CheckSections.
const std::vector<std::string> kCoSimulationNumbers = {"fixedInternalStepSize", "maxOutputDerivativeOrder",
                                                       "recommendedIntermediateInputSmoothness"};

const std::vector<std::string> kFloatTypes = {"Float32", "Float64"};
// ReadsAsInteger tells signed from unsigned by the leading U of these names and takes a name it
// does not compare with as 64 bits wide.
const std::vector<std::string> kIntegerTypes = {"Int8", "UInt8", "Int16", "UInt16", "Int32", "UInt32", "Int64", "UInt64"};
const std::vector<std::string> kTypes = {"Float32", "Float64", "Int8",    "UInt8",  "Int16",  "UInt16",      "Int32", "UInt32",
                                         "Int64",   "UInt64",  "Boolean", "String", "Binary", "Enumeration", "Clock"};

// Accepted on a variable of any type. The start attribute is here even though String, Binary and
// Clock may not use it: CheckStartFormat then says what to write instead, and no second line calls
// it unknown.
const std::vector<std::string> kVariableAttributes = {
    "name",        "valueReference", "description", "causality", "variability", "canHandleMultipleSetPerTimeInstant",
    "clocks",      "intermediateUpdate", "previous", "declaredType", "initial", "start"};
// The further attributes of each type, keyed by what TypeFamily returns. Boolean and String have
// no row, so a lookup finds nothing and they keep to the common attributes.
const std::map<std::string, std::vector<std::string>, std::less<>> kTypeAttributes = {
    {"Float", {"quantity", "unit", "displayUnit", "relativeQuantity", "unbounded", "min", "max", "nominal", "derivative", "reinit"}},
    {"Integer", {"quantity", "min", "max"}},
    {"Enumeration", {"quantity", "min", "max"}},
    {"Binary", {"mimeType", "maxSize"}},
    {"Clock", {"canBeDeactivated", "priority", "intervalVariability", "intervalDecimal", "shiftDecimal", "supportsFraction",
               "resolution", "intervalCounter", "shiftCounter"}},
};

// In this order, each element any number of times.
const std::vector<std::string> kStructureElements = {"Output", "ContinuousStateDerivative", "ClockedState",
                                                     "InitialUnknown", "EventIndicator"};

bool IsFloat(const WrittenVariable& v) { return OneOf(v.typeName(), kFloatTypes); }

// Folds the sized types into one key of kTypeAttributes: Float32 gives Float and UInt8 gives
// Integer, while Clock or Boolean stays as it is.
std::string TypeFamily(const std::string& type) {
    if (OneOf(type, kFloatTypes)) return "Float";
    if (OneOf(type, kIntegerTypes)) return "Integer";
    return type;
}

// The value of an integer type, by its range.
bool ReadsAsInteger(const std::string& text, const std::string& type) {
    // Both cases would slip through the C parsers below: they skip leading space, and for empty
    // text they return 0 with the end pointer at the end of the text.
    if (text.empty() || StartsWithSpace(text)) return false;
    char* end = nullptr;
    // The parsers set errno on overflow but do not clear it on success, so an ERANGE left by an
    // earlier call would make a good value fail.
    errno = 0;
    if (type.front() == 'U') {
        // strtoull accepts a minus sign and wraps the value: -1 would become the largest 64-bit
        // number and pass as a UInt64.
        if (text.front() == '-') return false;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        const unsigned long long top = type == "UInt8" ? 0xFFull : type == "UInt16" ? 0xFFFFull
                                       : type == "UInt32" ? 0xFFFFFFFFull : ~0ull;
        // The end pointer refuses trailing text such as 12a or 1.5. The ERANGE test matters for
        // UInt64: 18446744073709551616 is clamped to the largest value, which equals top and would
        // otherwise pass.
        return end == text.c_str() + text.size() && errno != ERANGE && value <= top;
    }
    const long long value = std::strtoll(text.c_str(), &end, 10);
    const long long top = type == "Int8" ? 0x7F : type == "Int16" ? 0x7FFF : type == "Int32" ? 0x7FFFFFFF : 0x7FFFFFFFFFFFFFFF;
    // The lower bound comes from two's complement: for Int8, top is 127 and -top - 1 is -128, so
    // -128 passes and -129 fails. Written this way, the bound for Int64 does not overflow either.
    return end == text.c_str() + text.size() && errno != ERANGE && value <= top && value >= -top - 1;
}

// Accepts either form of start value whatever the type, because the rules on initial ask just
// whether one exists. Whether the form suits the type is judged in CheckVariableStructure.
bool HasStart(const WrittenVariable& v) {
    if (v.element.has("start")) return true;
    return std::any_of(v.others.begin(), v.others.end(), [](const Element& e) { return e.name == "Start"; });
}

// XML allows both true and 1 for a set boolean. An absent attribute is an empty optional, which
// equals neither, so it counts as false.
bool FlagSet(const Element& element, const char* flag) {
    const auto value = element.get(flag);
    return value == "true" || value == "1";
}

// The variables by value reference; the first of a repeated one.
std::map<std::string, const WrittenVariable*> ByValueReference(const WrittenDescription& d) {
    std::map<std::string, const WrittenVariable*> variables;
    for (const WrittenVariable& v : d.variables) {
        // A reference that is not a number is left out of the map; CheckVariableStructure reports
        // it.
        if (auto reference = v.element.get("valueReference"); reference && IsUnsigned(*reference)) {
            // Parsing the number and printing it again makes one key of different spellings, such
            // as 7 and 007. Lookup and CheckVariableRules build their keys the same way, and the
            // three must change together. emplace leaves an existing entry alone, which is what
            // keeps the first variable.
            variables.emplace(std::to_string(std::strtoull(reference->c_str(), nullptr, 10)), &v);
        }
    }
    return variables;
}

// Returns nullptr both for text that is no value reference and for a reference no variable has.
// Callers that report a dangling reference test IsUnsigned themselves first, so that a malformed
// value is not described as a missing variable.
const WrittenVariable* Lookup(const std::map<std::string, const WrittenVariable*>& variables, const std::string& text) {
    if (!IsUnsigned(text)) return nullptr;
    const auto found = variables.find(std::to_string(std::strtoull(text.c_str(), nullptr, 10)));
    return found == variables.end() ? nullptr : found->second;
}

// ---- Structure --------------------------------------------------------------

void CheckSections(Problems& problems, const WrittenDescription& d) {
    const Element& root = d.root;
    CheckRequired(problems, root, {"fmiVersion", "modelName", "instantiationToken"});
    CheckAttributes(problems, root, root, kRootAttributes);
    if (auto convention = root.get("variableNamingConvention"); convention && !OneOf(*convention, {"flat", "structured"})) {
        problems.at(root, "variableNamingConvention '" + *convention + "' is not flat or structured");
    }
    const std::set<std::string> seen = CheckSectionOrder(problems, d, kSections);
    // CheckSectionOrder judges the sections that are there; absence is judged here, and the other
    // sections may be left out.
    for (const char* required : {"ModelVariables", "ModelStructure"}) {
        if (seen.count(required) == 0) problems.at(root, std::string("<") + required + "> is missing");
    }
    for (const Element& kind : d.kinds) {
        CheckRequired(problems, kind, {"modelIdentifier"});
        auto known = Fmi3CapabilityFlags(kind.name);
        // The list still holds nothing but flags at this point. The names with other formats are
        // appended after this loop; added earlier, modelIdentifier would be reported as not a
        // boolean.
        for (const auto& flag : known) CheckFormat(problems, kind, kind, flag.c_str(), Format::Boolean);
        known.push_back("modelIdentifier");
        if (kind.name == "CoSimulation") {
            CheckFormat(problems, kind, kind, "fixedInternalStepSize", Format::Number);
            CheckFormat(problems, kind, kind, "maxOutputDerivativeOrder", Format::Unsigned);
            // Read with a sign, unlike the derivative order above, because FMI 3.0 gives negative
            // values of this attribute a meaning.
            CheckFormat(problems, kind, kind, "recommendedIntermediateInputSmoothness", Format::Integer);
            known.insert(known.end(), kCoSimulationNumbers.begin(), kCoSimulationNumbers.end());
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
        const std::string& name = type.element.name;
        // Takes the four letters of Type off the end: Float64Type leaves Float64, which must be a
        // known type. The length test makes sure at least one letter remains, so a bare Type is
        // refused.
        if (name.size() < 5 || !name.ends_with("Type") || !OneOf(name.substr(0, name.size() - 4), kTypes)) {
            problems.at(type.element, "unknown element in <TypeDefinitions>");
        } else {
            CheckRequired(problems, type.element, {"name"});
        }
    }
}

// Expects a variable whose element name is in kTypes; CheckVariableStructure returns before this
// call for others. The last branch of the chain below can therefore take the type as one of the
// integer types.
void CheckStartFormat(Problems& problems, const WrittenVariable& v) {
    const auto start = v.element.get("start");
    if (!start) return;
    const std::string type = v.typeName();
    if (type == "String" || type == "Binary" || type == "Clock") {
        problems.at(v, "a " + type + " gives its start values as <Start> elements, not a start attribute");
        return;
    }
    // Arrays list their start values separated by spaces.
    for (const auto& word : Words(*start)) {
        // Each word is judged alone, so a UInt8 array with start 1 2 300 gets one line, for 300,
        // which is above 255. Enumeration values are read as Int64, the integer type behind FMI
        // 3.0 enumerations.
        const bool reads = IsFloat(v)                 ? IsNumber(word)
                           : type == "Boolean"        ? IsBoolean(word)
                           : type == "Enumeration"    ? ReadsAsInteger(word, "Int64")
                                                      : ReadsAsInteger(word, type);
        if (!reads) problems.at(v, "start '" + word + "' is not a value of " + type);
    }
}

void CheckVariableStructure(Problems& problems, const WrittenVariable& v) {
    // Without a known type there is no attribute list to compare with, so the element gets this
    // one line. CheckVariableRules and the second half of CheckModelStructure skip such elements
    // by the same test.
    if (!OneOf(v.element.name, kTypes)) {
        problems.at(v.element, "unknown element in <ModelVariables>");
        return;
    }
    CheckRequired(problems, v.element, {"name", "valueReference"});
    auto known = kVariableAttributes;
    // The accepted attributes depend on the type: unit is known on a Float64 but is reported as
    // unknown on an Int32.
    if (const auto own = kTypeAttributes.find(TypeFamily(v.typeName())); own != kTypeAttributes.end()) {
        known.insert(known.end(), own->second.begin(), own->second.end());
    }
    CheckAttributes(problems, v, v.element, known);
    CheckFormat(problems, v, v.element, "valueReference", Format::Unsigned);
    CheckFormat(problems, v, v.element, "derivative", Format::Unsigned);
    if (auto causality = v.element.get("causality"); causality && !OneOf(*causality, kCausalities)) {
        problems.at(v, "causality '" + *causality + "' is not " + Join(kCausalities));
    }
    if (auto variability = v.element.get("variability"); variability && !OneOf(*variability, kVariabilities)) {
        problems.at(v, "variability '" + *variability + "' is not " + Join(kVariabilities));
    }
    if (auto initial = v.element.get("initial"); initial && !OneOf(*initial, kInitials)) {
        problems.at(v, "initial '" + *initial + "' is not " + Join(kInitials));
    }
    // Asks just for the attribute. CheckVariableRules finds out whether the named type exists and
    // fits.
    if (v.typeName() == "Enumeration" && !v.element.has("declaredType")) problems.at(v, "<Enumeration> lacks its declaredType");
    CheckStartFormat(problems, v);
    const bool textual = v.typeName() == "String" || v.typeName() == "Binary";
    for (const Element& child : v.others) {
        if (child.name == "Dimension") {
            // Equal answers mean that both attributes are there or neither is, and both cases are
            // wrong: a size is either a fixed number or taken from another variable.
            if (child.has("start") == child.has("valueReference")) {
                problems.at(v, "a <Dimension> needs either start or valueReference");
            }
        } else if (!(child.name == "Start" && textual) && child.name != "Alias" && child.name != "Annotations") {
            problems.at(v, "unknown element <" + child.name + ">");
        }
    }
}

void CheckStructureElements(Problems& problems, const WrittenDescription& d) {
    std::size_t next = 0;
    const std::vector<std::string> kinds = {"dependent", "constant", "fixed", "tunable", "discrete"};
    for (const WrittenUnknown& u : d.unknowns) {
        const Element& e = u.element;
        const auto position = std::find(kStructureElements.begin(), kStructureElements.end(), e.name);
        if (position == kStructureElements.end()) {
            problems.at(e, "unknown element in <ModelStructure>");
            continue;
        }
        const auto index = static_cast<std::size_t>(position - kStructureElements.begin());
        if (index < next) problems.at(e, "out of order: it comes after <" + kStructureElements[next - 1] + ">");
        next = std::max(next, index);
        CheckRequired(problems, e, {"valueReference"});
        CheckFormat(problems, e, e, "valueReference", Format::Unsigned);
        CheckAttributes(problems, e, e, {"valueReference", "dependencies", "dependenciesKind"});
        // An absent attribute and an empty one both read as no text here, so the comparison with
        // dependenciesKind below has to ask for the attribute itself as well.
        const auto dependencies = Words(e.get("dependencies").value_or(""));
        for (const auto& word : dependencies) {
            if (!IsUnsigned(word)) problems.at(e, "dependency '" + word + "' is not a value reference");
        }
        if (auto text = e.get("dependenciesKind")) {
            const auto words = Words(*text);
            for (const auto& word : words) {
                if (!OneOf(word, kinds)) problems.at(e, "dependenciesKind '" + word + "' is not " + Join(kinds));
            }
            // The two lists are matched by position. With dependencies 1 2 and dependenciesKind
            // constant the counts are 2 and 1, which is reported. Kinds without a dependencies
            // attribute are reported whatever their count.
            if (!e.has("dependencies") || words.size() != dependencies.size()) {
                problems.at(e, "dependenciesKind does not have one entry per dependency");
            }
        }
    }
}

// ---- Rules ------------------------------------------------------------------

void CheckVariableRules(Problems& problems, const WrittenDescription& d) {
    // Both maps keep the first variable met under a key, so each later duplicate is reported with
    // the line of the first one and not with that of the duplicate before it.
    std::map<std::string, const WrittenVariable*> names;
    std::map<std::string, const WrittenVariable*> references;
    std::size_t independents = 0;
    for (const WrittenVariable& v : d.variables) {
        // An element of unknown type is left out of the rules altogether: it claims no name or
        // value reference and does not count as an independent variable.
        if (!OneOf(v.element.name, kTypes)) continue;
        if (auto name = v.element.get("name")) {
            if (name->empty()) problems.at(v, "the name is empty");
            const auto [found, inserted] = names.emplace(*name, &v);
            if (!inserted) problems.at(v, "the name is used before, at line " + std::to_string(found->second->element.line));
        }
        // FMI 3.0 has one space of value references for all types; aliases are <Alias> elements.
        if (auto reference = v.element.get("valueReference"); reference && IsUnsigned(*reference)) {
            const std::string key = std::to_string(std::strtoull(reference->c_str(), nullptr, 10));
            const auto [found, inserted] = references.emplace(key, &v);
            if (!inserted) {
                problems.at(v, "value reference " + key + " is also that of '" + found->second->name() + "' (line " +
                                   std::to_string(found->second->element.line) + "); each variable needs its own");
            }
        }
        if (auto declared = v.element.get("declaredType")) {
            const WrittenType* type = d.findType(*declared);
            if (type == nullptr) {
                problems.at(v, "declaredType '" + *declared + "' is not in <TypeDefinitions>");
            } else if (type->element.name != v.typeName() + "Type") {
                problems.at(v, "declaredType '" + *declared + "' is defined by <" + type->element.name + ">, which does not fit a " +
                               v.typeName());
            }
        }
        const std::string causality = v.causality();
        const std::string variability = v.variability();
        if (causality == "independent") {
            ++independents;
            if (!IsFloat(v)) problems.at(v, "the independent variable must be a Float32 or Float64");
        }
        // The combination table knows nothing of types. An Int32 output with variability
        // continuous has a legal row there, so this is the test that catches it.
        if (variability == "continuous" && !IsFloat(v)) {
            problems.at(v, "only a Float32 or Float64 can be continuous, not " + v.typeName() + "; it needs variability discrete or slower");
        }
        // A word outside the allowed ones is the structure check's to report.
        const auto initial = v.element.get("initial");
        // A Clock leaves here too, after the checks of its name, reference and declared type: the
        // table and the start rules below are not applied to it.
        if (!OneOf(causality, kCausalities) || !OneOf(variability, kVariabilities) ||
            (initial && !OneOf(*initial, kInitials)) || v.typeName() == "Clock") {
            continue;
        }
        const Combination* combination = FindCombination(kCombinations, v);
        if (combination == nullptr) {
            problems.at(v, "causality " + causality + " with variability " + variability + " is not allowed");
            continue;
        }
        // An input with initial approx is reported with exact as the allowed word. The independent
        // variable has an empty row, so any initial on it ends up here.
        if (initial && !OneOf(*initial, combination->initials)) {
            problems.at(v, "initial " + *initial + " is not allowed for causality " + causality + " with variability " +
                               variability + (combination->initials.empty() ? " (no initial at all)"
                                                                            : " (" + Join(combination->initials) + ")"));
            // Going on would add a misleading line: Fmi3EffectiveInitial returns an empty text for
            // a forbidden initial, and a start value would then be reported as not allowed.
            continue;
        }
        const std::string effective = Fmi3EffectiveInitial(v);
        // An exact start is the value itself and an approx start is the first guess of an
        // iteration, so both need one. An output that is continuous and has no initial attribute
        // defaults to calculated, and a start on it is reported below.
        const bool needsStart = effective == "exact" || effective == "approx";
        const bool start = HasStart(v);
        if (needsStart && !start) problems.at(v, "needs a start value (initial " + effective + ")");
        if (!needsStart && start) {
            // The effective initial is empty here just for the independent variable, since the
            // other causes have left the loop above; that is why it gets wording of its own.
            problems.at(v, "must not have a start value (" +
                               (causality == "independent" ? std::string("the independent variable")
                                                           : "initial " + effective) + ")");
        }
    }
    // Reported at the root because with a count of 0 there is no variable to point to.
    if (independents != 1) {
        problems.at(d.root, std::to_string(independents) + " variables are independent; exactly one must be");
    }
}

// Follows the value references that variables hold to each other: a derivative to its state, and
// an array dimension to the variable giving its size. References that are not numbers are passed
// over here.
void CheckReferences(Problems& problems, const WrittenDescription& d,
                     const std::map<std::string, const WrittenVariable*>& variables) {
    for (const WrittenVariable& v : d.variables) {
        if (auto text = v.element.get("derivative"); text && IsUnsigned(*text)) {
            // The attribute sits on the derivative and names the state: derivative 1 on a variable
            // makes it the time derivative of the variable with value reference 1.
            const WrittenVariable* state = Lookup(variables, *text);
            if (state == nullptr) {
                problems.at(v, "derivative " + *text + " is the value reference of no variable");
            } else if (state == &v) {
                problems.at(v, "is named as its own derivative");
            } else if (!IsFloat(*state) || state->variability() != "continuous") {
                problems.at(v, "derivative " + *text + " names '" + state->name() + "', which is not a continuous Float32 or Float64");
            }
        }
        for (const Element& dimension : v.others) {
            const auto text = dimension.get("valueReference");
            // A dimension with a fixed start has no reference to follow, and the other children of
            // a variable, such as <Start>, are passed over as well.
            if (dimension.name != "Dimension" || !text || !IsUnsigned(*text)) continue;
            const WrittenVariable* size = Lookup(variables, *text);
            if (size == nullptr) {
                problems.at(v, "<Dimension> refers to value reference " + *text + ", which no variable has");
            } else if (size->typeName() != "UInt64" ||
                       (size->causality() != "structuralParameter" && size->variability() != "constant")) {
                problems.at(v, "<Dimension> refers to '" + size->name() + "', which is not a constant or structural parameter of type UInt64");
            }
        }
    }
}

// Works in two directions. The first loop goes from the lists to the variables and records what is
// listed; the second goes from the variables to the lists and needs that record complete to tell
// what is missing.
void CheckModelStructure(Problems& problems, const WrittenDescription& d,
                         const std::map<std::string, const WrittenVariable*>& variables) {
    // Keyed by element name, with the variables each list holds. Asking with [] for a list the
    // description lacks creates an empty set, so a missing list behaves like an empty one.
    std::map<std::string, std::set<const WrittenVariable*>> listed;
    for (const WrittenUnknown& u : d.unknowns) {
        const Element& e = u.element;
        const auto text = e.get("valueReference");
        if (!OneOf(e.name, kStructureElements) || !text || !IsUnsigned(*text)) continue;
        const WrittenVariable* variable = Lookup(variables, *text);
        if (variable == nullptr) {
            problems.at(e, "no variable has value reference " + *text);
            continue;
        }
        // The set compares variables and not text, so two spellings of one number count as the
        // same entry.
        if (!listed[e.name].insert(variable).second) problems.at(e, "lists '" + variable->name() + "' twice");
        if (e.name == "Output" && variable->causality() != "output") {
            problems.at(e, "lists '" + variable->name() + "', which is not an output");
        }
        if (e.name == "ContinuousStateDerivative" && !variable->element.has("derivative")) {
            problems.at(e, "lists '" + variable->name() + "', which has no derivative attribute");
        }
        for (const auto& word : Words(e.get("dependencies").value_or(""))) {
            if (IsUnsigned(word) && Lookup(variables, word) == nullptr) {
                problems.at(e, "dependency " + word + " of '" + variable->name() + "' is the value reference of no variable");
            }
        }
    }
    // The lists name derivatives but not states, so the states are found through the derivative
    // attribute of each listed derivative. A listed variable without that attribute looks up empty
    // text and adds nothing.
    std::set<const WrittenVariable*> states;
    for (const WrittenVariable* derivative : listed["ContinuousStateDerivative"]) {
        if (const auto* state = Lookup(variables, derivative->element.get("derivative").value_or(""))) states.insert(state);
    }
    const auto isListed = [&](const char* list, const WrittenVariable* v) { return listed[list].count(v) != 0; };
    for (const WrittenVariable& v : d.variables) {
        if (!OneOf(v.element.name, kTypes)) continue;
        if (v.causality() == "output" && !isListed("Output", &v)) problems.at(v, "is an output missing from <Output>");
        if (IsFloat(v) && v.element.has("derivative") && v.variability() == "continuous" &&
            !isListed("ContinuousStateDerivative", &v)) {
            problems.at(v, "is a derivative missing from <ContinuousStateDerivative>");
        }
        // What initialization computes must be listed among the initial unknowns, and nothing else.
        const std::string initial = Fmi3EffectiveInitial(v);
        const bool calculated = initial == "calculated" || initial == "approx";
        const bool stateOrDerivative = states.count(&v) != 0 || isListed("ContinuousStateDerivative", &v);
        // A calculated parameter is required whatever its initial says, since its rows in the
        // table allow calculated and approx alone. Others depend on their effective initial: a
        // state with initial exact is not required, while its derivative, calculated by default,
        // is. A calculated local that is neither state nor derivative must stay out of the list.
        const bool required = v.causality() == "calculatedParameter" ||
                              (calculated && (v.causality() == "output" || stateOrDerivative));
        const bool initialUnknown = isListed("InitialUnknown", &v);
        if (required && !initialUnknown) problems.at(v, "is missing from <InitialUnknown>");
        if (!required && initialUnknown) {
            problems.at(v, "is listed in <InitialUnknown>, which holds only what initialization calculates: outputs, "
                           "calculated parameters, states and derivatives");
        }
    }
}

void CheckInterfaces(Problems& problems, const WrittenDescription& d) {
    for (const Element& kind : d.kinds) {
        // The rule runs one way, because serializing works on a state that was fetched first.
        // Getting and setting the state without serializing it is legal.
        if (FlagSet(kind, "canSerializeFMUState") && !FlagSet(kind, "canGetAndSetFMUState")) {
            problems.at(kind, "canSerializeFMUState is true without canGetAndSetFMUState");
        }
    }
}

}  // namespace

// The flags shared by the interface types come first, then those of the given kind. Any other
// name, ScheduledExecution included, gets the shared flags alone.
std::vector<std::string> Fmi3CapabilityFlags(std::string_view kind) {
    auto flags = kInterfaceFlags;
    // A named empty list, so that the choice below yields a reference in each case without
    // copying. It has to live as long as that reference is used.
    const std::vector<std::string> none;
    const auto& own = kind == "ModelExchange" ? kModelExchangeFlags : kind == "CoSimulation" ? kCoSimulationFlags : none;
    flags.insert(flags.end(), own.begin(), own.end());
    return flags;
}

std::vector<std::string> Fmi3CoSimulationNumbers() { return kCoSimulationNumbers; }

// An empty result has three causes: no row for the causality and variability, a row without
// initials, or a written initial the row forbids. A fixed local without the attribute gives
// calculated, the first entry of its row; the same variable with initial exact gives an empty
// text.
std::string Fmi3EffectiveInitial(const WrittenVariable& variable) {
    const Combination* combination = FindCombination(kCombinations, variable);
    if (combination == nullptr || combination->initials.empty()) return "";
    const auto initial = variable.element.get("initial");
    if (!initial) return combination->initials.front();
    return OneOf(*initial, combination->initials) ? *initial : "";
}

// Gives one text per dimension in document order: the number as written, or the name of the
// variable that holds the size. A fixed 3 followed by a reference to a variable n gives 3 and n; a
// reference that cannot be resolved gives a question mark, so the count of dimensions stays right.
std::vector<std::string> Fmi3Dimensions(const WrittenDescription& description, const WrittenVariable& variable) {
    std::vector<std::string> sizes;
    const auto isDimension = [](const Element& child) { return child.name == "Dimension"; };
    // Scalars leave before the map over the whole description is built, which would otherwise be
    // done anew on each call.
    if (std::none_of(variable.others.begin(), variable.others.end(), isDimension)) return sizes;
    const auto variables = ByValueReference(description);
    for (const Element& dimension : variable.others) {
        if (dimension.name != "Dimension") continue;
        if (auto start = dimension.get("start")) {
            sizes.push_back(*start);
        } else {
            const WrittenVariable* size = Lookup(variables, dimension.get("valueReference").value_or(""));
            sizes.push_back(size != nullptr ? size->name() : "?");
        }
    }
    return sizes;
}

// Problems are appended as they are found, so the order of these calls is the order of the lines
// in the result.
std::vector<std::string> CheckFmi3Structure(const WrittenDescription& description) {
    Problems problems(description);
    CheckSections(problems, description);
    for (const WrittenVariable& variable : description.variables) CheckVariableStructure(problems, variable);
    CheckStructureElements(problems, description);
    return problems.take();
}

std::vector<std::string> CheckFmi3Description(const WrittenDescription& description) {
    Problems problems(description);
    // Built before the checks and shared by the two that follow references. Where a value
    // reference is repeated it leads to the first variable; CheckVariableRules reports the
    // repetition.
    const auto variables = ByValueReference(description);
    CheckInterfaces(problems, description);
    CheckVariableRules(problems, description);
    CheckReferences(problems, description, variables);
    CheckModelStructure(problems, description, variables);
    return problems.take();
}

std::vector<std::string> CheckFmi3Binaries(const std::filesystem::path& folder, const WrittenDescription& description,
                                           bool load) {
    std::vector<std::string> problems;
    // The list does not depend on the interface type, which is why one check is enough for a
    // library that several types share.
    const auto required = host::Fmi3FunctionNames();
    std::set<std::string> checked;  // interface types may share one library
    for (const Element& kind : description.kinds) {
        const auto identifier = kind.get("modelIdentifier");
        // CheckSections reports a missing modelIdentifier; here there is just no file name to look
        // for.
        if (!identifier) continue;
        // The identifier becomes part of the file paths below, so text that is no C identifier,
        // for instance one holding a slash, is turned away before any path is built.
        if (!IsCIdentifier(*identifier)) {
            problems.push_back(description.file + ":" + std::to_string(kind.line) + ": <" + kind.name +
                               ">: modelIdentifier '" + *identifier + "' is not a C identifier, so no function names can start with it");
            continue;
        }
        const std::string entry = std::string("binaries/") + host::kFmi3BinaryPlatform + "/" + *identifier + ".so";
        std::error_code ec;
        // With an error code, a folder that is missing or cannot be read makes the test false
        // instead of throwing, and so ends as a problem line.
        if (!std::filesystem::is_regular_file(folder / entry, ec)) {
            // A missing file is not entered in checked, so two interface types that name the same
            // absent library each get a line saying they cannot run.
            problems.push_back(entry + ": missing, so <" + kind.name + "> cannot run on " + host::kFmi3BinaryPlatform);
        } else if (checked.insert(entry).second) {
            if (load) {
                // Loading can fail for reasons outside the export table, such as a dependency that
                // is not found. The exception becomes a problem line, so the Windows library and
                // the remaining interface types are still checked.
                try {
                    ReportExports(problems, entry, host::Fmi3Library(folder / entry).missing(), "every FMI 3.0 library exports");
                } catch (const std::exception& error) {
                    // The loader's message may span several lines, and each problem must stay on
                    // one.
                    problems.push_back(entry + ": " + OneLine(error.what()));
                }
            } else {
                ReportExports(problems, entry, MissingExports(folder / entry, required), "every FMI 3.0 library exports");
            }
        }
        // A Windows library, when the archive has one, is read from its file (it cannot be loaded here).
        const std::string windowsEntry = std::string("binaries/") + host::kFmi3WindowsPlatform + "/" + *identifier + ".dll";
        // An absent Windows library is no problem and adds no line. The set also holds the entries
        // of the other platform; the full path keeps the two apart.
        if (std::filesystem::is_regular_file(folder / windowsEntry, ec) && checked.insert(windowsEntry).second) {
            ReportExports(problems, windowsEntry, MissingExports(folder / windowsEntry, required),
                          "every FMI 3.0 library exports");
        }
    }
    return problems;
}

}  // namespace corvane::sim
