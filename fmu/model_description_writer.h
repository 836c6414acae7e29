// Renders the FMI 2.0 modelDescription.xml of a library from its Model
// record: identity, capability flags, units, the variable table with the
// start values the model's defaults routine writes, and the model structure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fmu/model_description_rows.h"
#include "models/model.h"

namespace corvane::fmu {

// The two variables every library adds to its model's table: the minimum
// sample step at real value reference N and the result file name at string
// value reference N + 1.
inline constexpr const char* kMinSampleStepName = "minSampleStep";
inline constexpr const char* kResultFileVariableName = "resultFileName";

// The one file of an archive's sources/ to compile: <modelIdentifier>.cpp.
std::string SourceFileName(const Model& model);

// Throws std::invalid_argument when the table uses a unit without a definition.
// `listsSources`: the archive carries sources/, named in <SourceFiles>.
std::string RenderModelDescription(const Model& model, bool listsSources = false);

}  // namespace corvane::fmu
