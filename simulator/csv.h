// The CSV dialect of the tool: comma-separated, double quotes around a cell
// that holds a comma, a quote or a line break, a doubled quote inside.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

std::vector<std::string> SplitCsvLine(std::string_view line);
std::string CsvCell(std::string_view text);
// Shortest text that reads back as the same double.
std::string FormatReal(double value);

}  // namespace corvane::sim
