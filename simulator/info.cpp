#include "simulator/info.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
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
#include "simulator/written_description.h"

namespace corvane::sim {
namespace {

using Json = nlohmann::ordered_json;

const char* KindTitle(const std::string& kind) { return kind == "ModelExchange" ? "Model Exchange" : "Co-Simulation"; }

bool FlagSet(const Element& kind, const std::string& flag) {
    const auto value = kind.get(flag);
    return value == "true" || value == "1";
}

// A value as its JSON type when it reads as one, else the text as written.
Json Typed(const std::string& type, const std::string& text) {
    if (type == "Real") {
        const auto number = host::ParseNumber(text);
        if (number && std::isfinite(*number)) return *number;
    } else if (type == "Integer" || type == "Enumeration") {
        char* end = nullptr;
        errno = 0;
        const long long value = std::strtoll(text.c_str(), &end, 10);
        if (!text.empty() && end == text.c_str() + text.size() && errno != ERANGE) return value;
    } else if (type == "Boolean") {
        if (text == "true" || text == "1") return true;
        if (text == "false" || text == "0") return false;
    }
    return text;
}

struct Row {
    std::string valueReference, name, type, causality, variability, initial, start, unit, description;
};

std::vector<Row> Rows(const WrittenDescription& d) {
    std::vector<Row> rows;
    for (const WrittenVariable& v : d.variables) {
        const std::string initial = EffectiveInitial(v);
        rows.push_back({v.element.get("valueReference").value_or(""), v.name(), v.typeName(), v.causality(),
                        v.variability(), initial.empty() ? v.element.get("initial").value_or("") : initial,
                        v.typeAttribute("start").value_or(""), UnitOf(d, v), v.element.get("description").value_or("")});
    }
    return rows;
}

std::string ExperimentText(const Element& experiment) {
    std::string text;
    for (const auto& [attribute, label] : {std::pair{"startTime", "start"}, std::pair{"stopTime", "stop"},
                                           std::pair{"tolerance", "tolerance"}, std::pair{"stepSize", "step"}}) {
        if (auto value = experiment.get(attribute)) text += (text.empty() ? "" : ", ") + std::string(label) + " " + *value;
    }
    return text.empty() ? "none" : text;
}

void PrintField(const char* label, const std::string& value) { std::printf("%-20s%s\n", label, value.c_str()); }

void PrintText(const std::filesystem::path& fmu, const WrittenDescription& d, const std::vector<std::string>& platforms) {
    PrintField("File", fmu.string());
    PrintField("Model", d.root.get("modelName").value_or(""));
    if (auto description = d.root.get("description")) PrintField("Description", *description);
    PrintField("FMI version", d.root.get("fmiVersion").value_or(""));
    PrintField("GUID", d.root.get("guid").value_or(""));
    PrintField("Generation tool", d.root.get("generationTool").value_or("not given"));
    if (auto date = d.root.get("generationDateAndTime")) PrintField("Generated", *date);
    const char* label = "Kinds";
    for (const Element& kind : d.kinds) {
        PrintField(label, std::string(KindTitle(kind.name)) + ", model identifier " + kind.get("modelIdentifier").value_or("?"));
        label = "";
    }
    std::string platformList;
    for (const auto& platform : platforms) platformList += (platformList.empty() ? "" : ", ") + platform;
    PrintField("Platforms", platformList.empty() ? "none (no binaries)" : platformList);
    PrintField("Default experiment", d.defaultExperiment ? ExperimentText(*d.defaultExperiment) : "none");
    PrintField("Event indicators", d.root.get("numberOfEventIndicators").value_or("0"));
    label = "Capabilities";
    for (const Element& kind : d.kinds) {
        std::string flags;
        for (const auto& flag : CapabilityFlags(kind.name)) {
            if (FlagSet(kind, flag)) flags += (flags.empty() ? "" : ", ") + flag;
        }
        if (auto order = kind.get("maxOutputDerivativeOrder")) flags += (flags.empty() ? "" : ", ") + ("maxOutputDerivativeOrder " + *order);
        PrintField(label, std::string(KindTitle(kind.name)) + ": " + (flags.empty() ? "none" : flags));
        label = "";
    }
    PrintField("Variables", std::to_string(d.variables.size()));

    std::vector<Row> rows = Rows(d);
    rows.insert(rows.begin(), Row{"vr", "name", "type", "causality", "variability", "initial", "start", "unit", "description"});
    std::vector<std::size_t> widths(8, 0);
    for (const Row& row : rows) {
        const std::string* cells[] = {&row.valueReference, &row.name, &row.type, &row.causality,
                                      &row.variability, &row.initial, &row.start, &row.unit};
        for (std::size_t i = 0; i < 8; ++i) widths[i] = std::max(widths[i], cells[i]->size());
    }
    std::printf("\n");
    for (const Row& row : rows) {
        const std::string* cells[] = {&row.valueReference, &row.name, &row.type, &row.causality,
                                      &row.variability, &row.initial, &row.start, &row.unit};
        std::string line;
        // The value reference is a number: right-aligned; the rest left-aligned.
        line += std::string(widths[0] - cells[0]->size(), ' ') + *cells[0];
        for (std::size_t i = 1; i < 8; ++i) line += "  " + *cells[i] + std::string(widths[i] - cells[i]->size(), ' ');
        line += "  " + row.description;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        std::printf("%s\n", line.c_str());
    }
}

Json ToJson(const std::filesystem::path& fmu, const WrittenDescription& d, const std::vector<std::string>& platforms) {
    Json out;
    out["file"] = fmu.string();
    out["modelName"] = d.root.get("modelName").value_or("");
    out["fmiVersion"] = d.root.get("fmiVersion").value_or("");
    out["guid"] = d.root.get("guid").value_or("");
    out["description"] = d.root.get("description").value_or("");
    out["generationTool"] = d.root.get("generationTool").value_or("");
    out["generationDateAndTime"] = d.root.get("generationDateAndTime").value_or("");
    out["numberOfEventIndicators"] = Typed("Integer", d.root.get("numberOfEventIndicators").value_or("0"));
    Json kinds = Json::object();
    for (const Element& kind : d.kinds) {
        Json entry;
        entry["modelIdentifier"] = kind.get("modelIdentifier").value_or("");
        Json capabilities = Json::object();
        for (const auto& flag : CapabilityFlags(kind.name)) capabilities[flag] = FlagSet(kind, flag);
        if (kind.name == "CoSimulation") {
            capabilities["maxOutputDerivativeOrder"] = Typed("Integer", kind.get("maxOutputDerivativeOrder").value_or("0"));
        }
        entry["capabilities"] = std::move(capabilities);
        kinds[kind.name] = std::move(entry);
    }
    out["kinds"] = std::move(kinds);
    out["platforms"] = platforms;
    Json experiment = Json::object();
    if (d.defaultExperiment) {
        for (const char* attribute : {"startTime", "stopTime", "tolerance", "stepSize"}) {
            if (auto value = d.defaultExperiment->get(attribute)) experiment[attribute] = Typed("Real", *value);
        }
    }
    out["defaultExperiment"] = std::move(experiment);
    Json variables = Json::array();
    const std::vector<Row> rows = Rows(d);
    for (const WrittenVariable& v : d.variables) {
        const Row& row = rows[v.index - 1];
        Json entry;
        entry["valueReference"] = Typed("Integer", row.valueReference);
        entry["name"] = row.name;
        entry["type"] = row.type;
        entry["causality"] = row.causality;
        entry["variability"] = row.variability;
        entry["initial"] = row.initial.empty() ? Json() : Json(row.initial);
        const auto start = v.typeAttribute("start");
        entry["start"] = start ? Typed(row.type, *start) : Json();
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
