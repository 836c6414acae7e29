/*
 * Shows what a model description states, either as an aligned text listing or as JSON. Info
 * unpacks the description, collects the platforms and hands both to PrintText or ToJson. These two
 * share the small readers above them, which hide the differences between FMI 2.0 and 3.0, and the
 * table that Rows builds. Values stay text as written until ToJson passes them through Typed. An
 * absent value is shown as a word or a blank in the listing, and as null, an empty string, a
 * default or a left-out key in the JSON.
 */
#include "simulator/info.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <set>
#include <vector>

#include "host/fmu_archive.h"
#include "host/model_description.h"
#include "simulator/options.h"
#include "simulator/validate.h"
#include "simulator/validate_checks.h"
#include "simulator/validate_fmi3.h"
#include "simulator/written_description.h"

namespace corvane::sim {
namespace {

using Json = nlohmann::ordered_json;

// Any name other than the two tested ones is titled Co-Simulation.
const char* KindTitle(const std::string& kind) {
    if (kind == "ScheduledExecution") return "Scheduled Execution";
    return kind == "ModelExchange" ? "Model Exchange" : "Co-Simulation";
}

// The FMI version picks the list of names; whether a flag is set is read separately with FlagSet.
std::vector<std::string> Flags(const WrittenDescription& d, const Element& kind) {
    return d.fmi3() ? Fmi3CapabilityFlags(kind.name) : CapabilityFlags(kind.name);
}

// The numeric attributes of an interface type shown beside its flags.
std::vector<std::string> Numbers(const WrittenDescription& d, const Element& kind) {
    if (kind.name != "CoSimulation") return {};
    return d.fmi3() ? Fmi3CoSimulationNumbers() : std::vector<std::string>{"maxOutputDerivativeOrder"};
}

// FMI 2.0 states the number in an attribute; FMI 3.0 lists each indicator in ModelStructure.
std::string EventIndicatorCount(const WrittenDescription& d) {
    // An absent attribute counts as no indicators.
    if (!d.fmi3()) return d.root.get("numberOfEventIndicators").value_or("0");
    return std::to_string(std::count_if(d.unknowns.begin(), d.unknowns.end(),
                                        [](const WrittenUnknown& u) { return u.element.name == "EventIndicator"; }));
}

// The start value as written: the attribute, or in FMI 3.0 the values of
// the <Start> elements of a String or Binary, separated by spaces.
std::optional<std::string> StartText(const WrittenVariable& v) {
    // The attribute wins over child elements. Two <Start> children with the values a and b give "a
    // b". Without either the result stays empty, which differs from a start value that is an empty
    // string.
    if (auto start = v.typeAttribute("start")) return start;
    std::optional<std::string> text;
    for (const Element& child : v.others) {
        if (child.name != "Start" || !v.fmi3) continue;
        text = (text ? *text + " " : std::string()) + child.get("value").value_or("");
    }
    return text;
}

// The type with an array's dimensions: Float64[2][3], or the name of the variable holding a size.
std::string TypeText(const WrittenDescription& d, const WrittenVariable& v) {
    std::string text = v.typeName();
    if (v.fmi3) {
        for (const auto& size : Fmi3Dimensions(d, v)) text += "[" + size + "]";
    }
    return text;
}

// An absent flag counts as false; "1" is accepted because XML booleans allow both spellings.
bool FlagSet(const Element& kind, const std::string& flag) {
    const auto value = kind.get(flag);
    return value == "true" || value == "1";
}

// A value as its JSON type when it reads as one, else the text as written.
Json Typed(const std::string& type, const std::string& text) {
    if (type == "Real" || type == "Float32" || type == "Float64") {
        const auto number = host::ParseNumber(text);
        // JSON has no infinity or NaN, so these fall through and stay text.
        if (number && std::isfinite(*number)) return *number;
    } else if (type == "UInt64") {
        // Kept apart from the signed types because the upper half of this range does not fit a
        // long long.
        char* end = nullptr;
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
        // The minus test is needed since strtoull accepts "-1" and wraps it to the largest value.
        // The end test refuses trailing characters, and ERANGE an overflow.
        if (!text.empty() && text.front() != '-' && end == text.c_str() + text.size() && errno != ERANGE) {
            return static_cast<std::uint64_t>(value);
        }
    } else if (type == "Integer" || type == "Enumeration" || type == "Int8" || type == "UInt8" || type == "Int16" ||
               type == "UInt16" || type == "Int32" || type == "UInt32" || type == "Int64") {
        char* end = nullptr;
        // strtoll sets errno on overflow but does not clear it, so an old ERANGE would make a good
        // number look bad.
        errno = 0;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        // The narrower types share this path without a check of their own range: an Int8 of "300"
        // becomes the number 300.
        if (!text.empty() && end == text.c_str() + text.size() && errno != ERANGE) return value;
    } else if (type == "Boolean") {
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
    }
    // Types without a branch, such as String, end here, and so does text that failed its type's
    // test, so a malformed value stays visible.
    return text;
}

// One variable as display text. An absent attribute is an empty string, so a reader cannot tell it
// from one that was written empty.
struct Row {
    std::string valueReference, name, type, causality, variability, initial, start, unit, description;
};

// Gives one row per variable in the order of d.variables; ToJson relies on this to find a
// variable's row by its index.
std::vector<Row> Rows(const WrittenDescription& d) {
    std::vector<Row> rows;
    for (const WrittenVariable& v : d.variables) {
        const std::string initial = EffectiveInitial(v);
        // When no effective initial can be determined, the attribute as written is shown instead.
        rows.push_back({v.element.get("valueReference").value_or(""), v.name(), TypeText(d, v), v.causality(),
                        v.variability(), initial.empty() ? v.element.get("initial").value_or("") : initial,
                        StartText(v).value_or(""), UnitOf(d, v), v.element.get("description").value_or("")});
    }
    return rows;
}

// Lists just the attributes that are present, for example "start 0, stop 10"; an element with none
// of the four reads "none", like a missing element.
std::string ExperimentText(const Element& experiment) {
    std::string text;
    for (const auto& [attribute, label] : {std::pair{"startTime", "start"}, std::pair{"stopTime", "stop"},
                                           std::pair{"tolerance", "tolerance"}, std::pair{"stepSize", "step"}}) {
        if (auto value = experiment.get(attribute)) text += (text.empty() ? "" : ", ") + std::string(label) + " " + *value;
    }
    return text.empty() ? "none" : text;
}

// The label is padded to 20 characters, so values line up and an empty label makes a continuation
// line.
void PrintField(const char* label, const std::string& value) { std::printf("%-20s%s\n", label, value.c_str()); }

void PrintText(const std::filesystem::path& fmu, const WrittenDescription& d, const std::vector<std::string>& platforms) {
    PrintField("File", fmu.string());
    PrintField("Model", d.root.get("modelName").value_or(""));
    if (auto description = d.root.get("description")) PrintField("Description", *description);
    PrintField("FMI version", d.root.get("fmiVersion").value_or(""));
    if (d.fmi3()) PrintField("Token", d.root.get("instantiationToken").value_or(""));
    else PrintField("GUID", d.root.get("guid").value_or(""));
    PrintField("Generation tool", d.root.get("generationTool").value_or("not given"));
    if (auto date = d.root.get("generationDateAndTime")) PrintField("Generated", *date);
    const char* label = "Kinds";
    for (const Element& kind : d.kinds) {
        PrintField(label, std::string(KindTitle(kind.name)) + ", model identifier " + kind.get("modelIdentifier").value_or("?"));
        // Further interface types are printed under the first without repeating the label; the
        // capabilities below do the same.
        label = "";
    }
    std::string platformList;
    for (const auto& platform : platforms) platformList += (platformList.empty() ? "" : ", ") + platform;
    PrintField("Platforms", platformList.empty() ? "none (no binaries)" : platformList);
    PrintField("Default experiment", d.defaultExperiment ? ExperimentText(*d.defaultExperiment) : "none");
    PrintField("Event indicators", EventIndicatorCount(d));
    label = "Capabilities";
    for (const Element& kind : d.kinds) {
        std::string flags;
        for (const auto& flag : Flags(d, kind)) {
            // The listing names only flags that are set, while the JSON gives each one with true
            // or false.
            if (FlagSet(kind, flag)) flags += (flags.empty() ? "" : ", ") + flag;
        }
        for (const auto& number : Numbers(d, kind)) {
            // A number is shown whenever the attribute is written, even if it is 0.
            if (auto value = kind.get(number)) flags += (flags.empty() ? "" : ", ") + (number + " " + *value);
        }
        PrintField(label, std::string(KindTitle(kind.name)) + ": " + (flags.empty() ? "none" : flags));
        label = "";
    }
    PrintField("Variables", std::to_string(d.variables.size()));

    std::vector<Row> rows = Rows(d);
    // The titles go in as an ordinary row, so they count for the column widths and are printed by
    // the same loop.
    rows.insert(rows.begin(), Row{"vr", "name", "type", "causality", "variability", "initial", "start", "unit", "description"});
    // Eight of the nine columns are measured. The description comes last and needs no padding.
    // Widths count bytes, not characters.
    std::vector<std::size_t> widths(8, 0);
    for (const Row& row : rows) {
        const std::string* cells[] = {&row.valueReference, &row.name, &row.type, &row.causality,
                                      &row.variability, &row.initial, &row.start, &row.unit};
        for (std::size_t i = 0; i < 8; ++i) widths[i] = std::max(widths[i], cells[i]->size());
    }
    std::printf("\n");
    for (const Row& row : rows) {
        // The order must match the array in the measuring loop, or cells would be padded with
        // another column's width and the subtraction below could wrap.
        const std::string* cells[] = {&row.valueReference, &row.name, &row.type, &row.causality,
                                      &row.variability, &row.initial, &row.start, &row.unit};
        std::string line;
        // The value reference is a number: right-aligned; the rest left-aligned.
        line += std::string(widths[0] - cells[0]->size(), ' ') + *cells[0];
        // Two spaces separate columns. With a width of 6, the cell "Real" gets two more spaces
        // behind it.
        for (std::size_t i = 1; i < 8; ++i) line += "  " + *cells[i] + std::string(widths[i] - cells[i]->size(), ' ');
        line += "  " + row.description;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        // Printed through "%s" because a name or description may contain a percent sign.
        std::printf("%s\n", line.c_str());
    }
}

// Keys appear in the order they are assigned here, since Json is the ordered variant; moving a
// line changes the output.
Json ToJson(const std::filesystem::path& fmu, const WrittenDescription& d, const std::vector<std::string>& platforms) {
    Json out;
    out["file"] = fmu.string();
    out["modelName"] = d.root.get("modelName").value_or("");
    out["fmiVersion"] = d.root.get("fmiVersion").value_or("");
    if (d.fmi3()) out["instantiationToken"] = d.root.get("instantiationToken").value_or("");
    else out["guid"] = d.root.get("guid").value_or("");
    out["description"] = d.root.get("description").value_or("");
    out["generationTool"] = d.root.get("generationTool").value_or("");
    out["generationDateAndTime"] = d.root.get("generationDateAndTime").value_or("");
    // The count is held as text for both FMI versions, so Typed turns it into a number; an
    // unreadable attribute stays a string.
    out["numberOfEventIndicators"] = Typed("Integer", EventIndicatorCount(d));
    Json kinds = Json::object();
    for (const Element& kind : d.kinds) {
        Json entry;
        entry["modelIdentifier"] = kind.get("modelIdentifier").value_or("");
        Json capabilities = Json::object();
        for (const auto& flag : Flags(d, kind)) capabilities[flag] = FlagSet(kind, flag);
        // FMI 2.0 has this one number, with 0 when absent. It is handled here, and the loop below
        // gets an empty list for that version.
        if (!d.fmi3() && kind.name == "CoSimulation") {
            capabilities["maxOutputDerivativeOrder"] = Typed("Integer", kind.get("maxOutputDerivativeOrder").value_or("0"));
        }
        for (const auto& number : d.fmi3() ? Numbers(d, kind) : std::vector<std::string>{}) {
            // Absent: the default the schema gives (fixedInternalStepSize has none).
            const auto value = kind.get(number);
            // The step size is the one real number in the list, the others are whole. Absent, it
            // is left out, while the others are given as 0.
            if (value) capabilities[number] = Typed(number == "fixedInternalStepSize" ? "Float64" : "Int64", *value);
            else if (number != "fixedInternalStepSize") capabilities[number] = 0;
        }
        entry["capabilities"] = std::move(capabilities);
        kinds[kind.name] = std::move(entry);
    }
    out["kinds"] = std::move(kinds);
    out["platforms"] = platforms;
    Json experiment = Json::object();
    if (d.defaultExperiment) {
        for (const char* attribute : {"startTime", "stopTime", "tolerance", "stepSize"}) {
            // Absent attributes get no key, so a description without a default experiment yields
            // an empty object.
            if (auto value = d.defaultExperiment->get(attribute)) experiment[attribute] = Typed("Real", *value);
        }
    }
    out["defaultExperiment"] = std::move(experiment);
    Json variables = Json::array();
    const std::vector<Row> rows = Rows(d);
    for (const WrittenVariable& v : d.variables) {
        // The index counts from 1, so the first variable takes rows[0].
        const Row& row = rows[v.index - 1];
        Json entry;
        // The integer branch reads a long long, so a reference above the signed 32-bit range is
        // still a number.
        entry["valueReference"] = Typed("Integer", row.valueReference);
        entry["name"] = row.name;
        // The bare type name, unlike row.type, which has the sizes appended; here they go into
        // "dimensions".
        entry["type"] = v.typeName();
        if (const auto sizes = v.fmi3 ? Fmi3Dimensions(d, v) : std::vector<std::string>{}; !sizes.empty()) {
            Json dimensions = Json::array();
            // A size given by a variable's name is not a number and stays text: Float64[2][n]
            // becomes [2, "n"]. A scalar gets no "dimensions" key.
            for (const auto& size : sizes) dimensions.push_back(Typed("UInt64", size));
            entry["dimensions"] = std::move(dimensions);
        }
        entry["causality"] = row.causality;
        entry["variability"] = row.variability;
        // A default-constructed Json is null, which marks the value as not given.
        entry["initial"] = row.initial.empty() ? Json() : Json(row.initial);
        // Read again instead of taken from row.start, where a missing start and an empty one look
        // alike.
        const auto start = StartText(v);
        if (start && v.fmi3 && !Fmi3Dimensions(d, v).empty()) {
            Json values = Json::array();
            // An array's start is one text with a value per word, and each word is typed on its
            // own: "1 2.5" becomes two numbers.
            for (const auto& word : Words(*start)) values.push_back(Typed(v.typeName(), word));
            entry["start"] = std::move(values);
        } else {
            // A scalar's text is typed whole, so a String keeps the spaces inside it.
            entry["start"] = start ? Typed(v.typeName(), *start) : Json();
        }
        entry["unit"] = row.unit.empty() ? Json() : Json(row.unit);
        entry["description"] = row.description;
        variables.push_back(std::move(entry));
    }
    out["variables"] = std::move(variables);
    return out;
}

}  // namespace

void Info(const InfoOptions& options) {
    // The platforms come from the entry list; only the model description is unpacked.
    const UnpackedFmu unpacked = Unpack(options.fmu, "corvane-info", host::EntrySelection::Description);
    // Refers into `unpacked`, which therefore has to stay alive until the output is written.
    const WrittenDescription& description = unpacked.description;
    const auto platforms = host::ArchivePlatforms(options.fmu);
    if (options.json) {
        // Invalid UTF-8 in the description is replaced, never a reason to fail.
        std::cout << ToJson(options.fmu, description, platforms).dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
        PrintText(options.fmu, description, platforms);
    }
}

}  // namespace corvane::sim
