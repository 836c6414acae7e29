// The variable rows both model-description writers render, taken from a
// Model record, and the helpers they share: attribute texts, numbers, escaping,
// units and the dependency lookup. What differs between the FMI versions
// (element names, indices or value references) is left to each writer.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "models/model.h"

namespace corvane::fmu {

enum class Type { Real, String };

// One variable as it is written; in an FMI 2.0 description its index in
// ModelVariables is its position in the list plus one.
struct Row {
    int valueReference;
    std::string name;
    std::string description;
    const char* unit;
    Causality causality;
    Variability variability;
    Initial initial;
    Type type;
    std::optional<std::string> start;
    int derivativeOf;
};

const char* Text(Causality causality);
const char* Text(Variability variability);
const char* Text(Initial initial);  // nullptr for Initial::none

// Shortest text that reads back as the same double, so -0 stays negative zero.
std::string Number(double value);
std::string Escaped(std::string_view text);

// The rows of the model's variables followed by the two every library adds.
std::vector<Row> Rows(const Model& model);

// The UnitDefinitions element for the units the rows use (none without any);
// throws std::invalid_argument for a unit without a definition.
void WriteUnits(std::ostringstream& xml, const std::vector<Row>& rows);

// The knowns an unknown depends on after and during initialization; nullptr
// when the model states none (the unknown then depends on every known).
const Knowns* KnownsAtRunTime(const Model& model, int valueReference);
const Knowns* KnownsInitially(const Model& model, int valueReference);

// Whether a row is an initial unknown: an output, state or state derivative
// the initialization calculates (or only approximates), or a calculated parameter.
bool IsInitialUnknown(const Model& model, const Row& row);

}  // namespace corvane::fmu
