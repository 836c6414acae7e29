// The CSV dialect of the tool: comma-separated, double quotes around a cell
// that holds a comma, a quote or a line break, a doubled quote inside.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sim {

// The cells of one line, each without the spaces around it. A quote still
// open at the end of the line leaves its cell's column (from 1) in
// `unclosedQuote`, when given, and 0 there otherwise.
std::vector<std::string> SplitCsvLine(std::string_view line, std::size_t* unclosedQuote = nullptr);

// A table file: its first non-blank line names the columns, each further
// non-blank line is a row.
struct CsvTable {
    struct Row {
        std::size_t line;  // from 1
        std::vector<std::string> cells;
    };
    std::string text;  // the file as read
    std::size_t headerLine = 0;
    std::vector<std::string> header;
    std::vector<Row> rows;
};
// Reads `path`, the table the tool calls `what` ("input file", "table"), and
// refuses a column name that is empty or repeated and a quote left open, with
// the file, line and column. Throws ToolError.
CsvTable ReadCsvTable(const std::filesystem::path& path, std::string_view what);
std::string CsvCell(std::string_view text);
// Shortest text that reads back as the same double.
std::string FormatReal(double value);

// The text forms a user gives for Integer (and Enumeration) and Boolean
// values, on the command line and in input tables: a whole number in the
// 32-bit range; true, false, 1 or 0. Spaces and tabs around it are ignored,
// as around a Real (ReadReal). Empty when the text is not one.
std::optional<int> ParseInteger(std::string_view text);
std::optional<bool> ParseBoolean(std::string_view text);

}  // namespace corvane::sim
