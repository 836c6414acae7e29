// Renders the FMI 3.0 modelDescription.xml of a library from its Model
// record, from the same rows as the FMI 2.0 description: the same variables,
// value references, start values and units, in FMI 3.0's elements.
#pragma once

#include <string>

#include "models/model.h"

namespace corvane::fmu {

// Throws std::invalid_argument when the table uses a unit without a definition.
std::string RenderFmi3ModelDescription(const Model& model);

}  // namespace corvane::fmu
