// Renders documentation/index.html of a library's archive from the same Model
// record as its model description: what the model is, its kind, the variable
// table, the default experiment, the result file and the live data channel
// with how to read them, and the plot of the reference run as inline SVG.
#pragma once

#include <string>
#include <string_view>

#include "models/model.h"

namespace corvane::fmu {

struct DocumentationInputs {
    std::string_view plotSvg;   // the reference run's plot as an SVG document (its XML prolog is dropped)
    std::string_view runNote;   // how the reference run drives the model's inputs
    std::string_view resultCsv; // the reference result's file name in extra/
    bool hasSources = false;    // the archive carries sources/
};

// Throws std::invalid_argument when the plot is not an SVG document.
std::string RenderDocumentation(const Model& model, const DocumentationInputs& inputs);

}  // namespace corvane::fmu
