// What a host needs from an FMI 2.0 modelDescription.xml: identity, the two
// kinds with their capability flags, the variables, the model structure and
// the default experiment.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fmi2.h"

namespace corvane::host {

enum class VariableType { Real, Integer, Boolean, String };

struct EnumerationItem {
    std::string name;
    int value = 0;
};

struct ScalarVariable {
    std::string name;
    fmi2ValueReference valueReference = 0;
    VariableType type = VariableType::Real;
    std::string causality = "local";     // the standard's defaults when the attribute is absent
    std::string variability = "continuous";
    std::string initial;                 // empty when absent
    std::optional<std::string> start;    // the attribute text, unparsed
    std::optional<int> derivative;       // 1-based index of the state in ModelVariables
    std::string unit;                    // the type element's unit attribute, empty when absent
    // The range a value must keep: the type element's min and max, else its
    // declared type's; absent when neither gives one.
    std::optional<double> min;
    std::optional<double> max;
    bool enumeration = false;            // an Enumeration (its type is Integer)
    std::vector<EnumerationItem> items;  // an Enumeration's items, from its declared type
    std::string description;
};

// One <ModelExchange> or <CoSimulation> element; every attribute is kept
// as text so the boolean flags read the same way for either kind.
struct KindDescription {
    std::string modelIdentifier;
    std::map<std::string, std::string, std::less<>> attributes;
    bool flag(std::string_view name) const;  // "true" or "1"; absent is false
};

struct DefaultExperiment {
    std::optional<double> startTime;
    std::optional<double> stopTime;
    std::optional<double> tolerance;
    std::optional<double> stepSize;
};

struct ModelDescription {
    std::string fmiVersion;
    std::string modelName;
    std::string guid;
    std::size_t numberOfEventIndicators = 0;
    std::optional<KindDescription> modelExchange;
    std::optional<KindDescription> coSimulation;
    std::vector<ScalarVariable> variables;          // in ModelVariables order
    std::vector<std::size_t> outputs;               // 1-based indices into variables
    std::vector<std::size_t> derivatives;           // 1-based indices into variables
    DefaultExperiment defaultExperiment;

    // The variable of that name, or nullptr.
    const ScalarVariable* find(std::string_view name) const;
    // The variable of that type and value reference, or nullptr.
    const ScalarVariable* find(VariableType type, fmi2ValueReference valueReference) const;
};

// Reads and checks a model description. Throws std::runtime_error naming the
// file and the fault when it cannot be read or is not a usable FMI 2.0 description.
ModelDescription ReadModelDescription(const std::filesystem::path& path);

const char* TypeName(VariableType type);

// The whole text as a double, read the way the description's numbers are:
// nothing after the number and nothing out of range. Empty when it is not one.
std::optional<double> ParseNumber(const std::string& text);

}  // namespace corvane::host
