// Renders the FMI 2.0 modelDescription.xml of a library from its Model
// record: identity, capability flags, units, the variable table with the
// start values the model's defaults routine writes, and the model structure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/model.h"

namespace corvane::fmu {

// The two variables every library adds to its model's table: the minimum
// sample step at real value reference N and the result file name at string
// value reference N + 1.
inline constexpr const char* kMinSampleStepName = "minSampleStep";
inline constexpr const char* kResultFileVariableName = "resultFileName";

enum class Type { Real, String };

// One ScalarVariable as the model description writes it (and the archive's
// documentation shows it); its index in ModelVariables is its position in the
// list plus one.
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

// The model's variables followed by the two every library adds, with the
// start values its defaults routine writes.
std::vector<Row> Rows(const Model& model);

const char* Text(Causality causality);
const char* Text(Variability variability);
const char* Text(Initial initial);  // nullptr for Initial::none
// Shortest text that reads back as the same double, so -0 stays negative zero.
std::string Number(double value);
// Text with the five markup characters written as entities (XML and HTML alike).
std::string Escaped(std::string_view text);

// The one file of an archive's sources/ to compile: <modelIdentifier>.cpp.
std::string SourceFileName(const Model& model);

// Throws std::invalid_argument when the table uses a unit without a definition.
// `listsSources`: the archive carries sources/, named in <SourceFiles>.
std::string RenderModelDescription(const Model& model, bool listsSources = false);

}  // namespace corvane::fmu
