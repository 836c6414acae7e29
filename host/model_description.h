// What a host needs from a modelDescription.xml of FMI 2.0 or FMI 3.0:
// identity, the interfaces with their capability flags, the variables, the
// model structure and the default experiment, in one form for both versions.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/fmi2.h"

namespace corvane::host {

// The value types. FMI 2.0 has the first four; FMI 3.0 calls Real Float64 and
// Integer Int32 and adds the rest. An Enumeration is an Integer in FMI 2.0 and
// an Int64 in FMI 3.0.
enum class VariableType {
    Real, Integer, Boolean, String,
    Float32, Int8, UInt8, Int16, UInt16, UInt32, Int64, UInt64, Binary, Clock
};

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
    bool fmi3 = false;                   // read from an FMI 3.0 description: its type names are FMI 3.0's
    // An array's sizes, outermost first (fixed ones from the description,
    // the others from their structural parameter's start); empty for a scalar.
    std::vector<std::size_t> dimensions;

    // The number of values: 1 for a scalar, the product of the sizes for an array.
    std::size_t size() const;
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
    std::string fmiVersion;                         // "2.0", or FMI 3.0's "3.x"
    std::string modelName;
    std::string guid;                               // FMI 3.0's instantiationToken
    std::size_t numberOfEventIndicators = 0;
    std::optional<KindDescription> modelExchange;
    std::optional<KindDescription> coSimulation;
    std::optional<KindDescription> scheduledExecution;  // FMI 3.0; described, not run
    std::vector<ScalarVariable> variables;          // in ModelVariables order
    std::vector<std::size_t> outputs;               // 1-based indices into variables
    std::vector<std::size_t> derivatives;           // 1-based indices into variables
    std::vector<std::size_t> initialUnknowns;       // 1-based indices into variables (FMI 3.0)
    std::vector<std::size_t> eventIndicators;       // 1-based indices into variables (FMI 3.0)
    DefaultExperiment defaultExperiment;

    bool isFmi3() const { return fmiVersion.starts_with("3."); }
    // The number of continuous states: the values of the derivatives.
    std::size_t stateCount() const;

    // The variable of that name, or nullptr.
    const ScalarVariable* find(std::string_view name) const;
    // The variable of that type and value reference, or nullptr.
    const ScalarVariable* find(VariableType type, fmi2ValueReference valueReference) const;
};

// Reads and checks a model description. Throws std::runtime_error naming the
// file and the fault when it cannot be read or is not a usable FMI 2.0 or
// FMI 3.0 description.
ModelDescription ReadModelDescription(const std::filesystem::path& path);

// The FMI 2.0 name of the first four types, the FMI 3.0 name of the others.
const char* TypeName(VariableType type);
// The name of the variable's type as its description writes it ("Float64",
// "Enumeration", "Real", ...).
const char* TypeName(const ScalarVariable& variable);

// The whole text as a double, read the way the description's numbers are:
// nothing after the number and nothing out of range. Empty when it is not one.
std::optional<double> ParseNumber(const std::string& text);

}  // namespace corvane::host
