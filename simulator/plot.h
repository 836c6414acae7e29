// Plots recorded columns against time with gnuplot, run as a child process
// without a shell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

struct PlotLabels {
    std::string title;     // the model name
    std::string timeUnit;  // of the independent variable; empty when it has none
};

// The gnuplot terminal for the image's extension (.png or .svg). Throws
// ToolError for any other, so the check can run before the simulation.
std::string PlotTerminal(const std::filesystem::path& image);

// `data` is a CSV file whose first column is time and whose next columns are
// `columns`, in order. One panel per unit, stacked, each y axis labelled
// with its unit; the image is written to `into` (the caller moves it into
// place). The script is written into `workFolder`. Throws ToolError naming
// `image`.
void DrawPlot(const std::filesystem::path& image, const std::filesystem::path& into, const std::filesystem::path& data,
              const std::vector<const host::ScalarVariable*>& columns, const PlotLabels& labels,
              const std::filesystem::path& workFolder);

// A gnuplot single-quoted string holding `text` literally.
std::string GnuplotQuoted(std::string_view text);

}  // namespace corvane::sim
