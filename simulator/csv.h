// The CSV dialect of the tool: comma-separated, double quotes around a cell
// that holds a comma, a quote or a line break, a doubled quote inside.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

std::vector<std::string> SplitCsvLine(std::string_view line);
std::string CsvCell(std::string_view text);
// Shortest text that reads back as the same double.
std::string FormatReal(double value);

// The text forms a user gives for Integer (and Enumeration) and Boolean
// values, on the command line and in input tables: a whole number in the
// 32-bit range; true, false, 1 or 0. Empty when the text is not one.
std::optional<int> ParseInteger(const std::string& text);
std::optional<bool> ParseBoolean(const std::string& text);

}  // namespace corvane::sim
