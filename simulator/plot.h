// Plots recorded columns against time with gnuplot, run as a child process
// without a shell.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

// `data` is a CSV file whose first column is time and whose next columns are
// `columns`, in order. The image format follows the extension (.png or .svg).
// The script is written into `workFolder`. Throws ToolError.
void DrawPlot(const std::filesystem::path& image, const std::filesystem::path& data,
              const std::vector<const host::ScalarVariable*>& columns, const std::filesystem::path& workFolder);

// A gnuplot single-quoted string holding `text` literally.
std::string GnuplotQuoted(std::string_view text);

}  // namespace corvane::sim
