/*
 * Splits comma-separated text into cells, reads whole tables with positions for error messages,
 * and converts single values to and from text. ReadCsvTable cuts the file into lines and passes
 * each non-blank one to SplitCsvLine, so quoting is resolved one line at a time. CsvCell does the
 * reverse for one cell on output. The value parsers return an empty optional for bad text and
 * leave the error message to their caller.
 */
#include "simulator/csv.h"

#include <charconv>
#include <set>

#include "simulator/input_file.h"
#include "simulator/number_text.h"
#include "simulator/options.h"

namespace corvane::sim {

std::vector<std::string> SplitCsvLine(std::string_view line, std::size_t* unclosedQuote) {
    // Starting with one cell makes an empty line yield one empty cell, and "a," yield two.
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            // Must be tested before the closing quote, or the first of a pair would end the
            // quoting. The text "a""b" in quotes becomes a"b.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cells.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cells.back() += c;
            }
        } else if (c == '"') {
            // A quote may open in the middle of a cell: ab"c,d" is the single cell abc,d.
            quoted = true;
        } else if (c == ',') {
            cells.emplace_back();
        } else {
            cells.back() += c;
        }
    }
    // Runs after the quotes are gone, so spaces just inside quotes are trimmed as well.
    for (auto& cell : cells) cell = std::string(WithoutSurroundingSpaces(cell));
    // Commas do not split while a quote is open, so the unclosed cell is the last one and the cell
    // count is its column.
    if (unclosedQuote != nullptr) *unclosedQuote = quoted ? cells.size() : 0;
    return cells;
}

CsvTable ReadCsvTable(const std::filesystem::path& path, std::string_view what) {
    CsvTable table;
    table.text = ReadInputFile(path, std::string(what));
    auto fail = [&](std::size_t line, std::size_t column, const std::string& problem) {
        throw ToolError(std::string(what) + " " + path.string() + ", line " + std::to_string(line) + ", column " +
                        std::to_string(column) + ": " + problem);
    };
    std::size_t lineNumber = 0;
    for (std::size_t position = 0; position < table.text.size();) {
        auto end = table.text.find('\n', position);
        if (end == std::string::npos) end = table.text.size();
        std::string_view line(table.text.data() + position, end - position);
        // For a last line without a line break this lands past the end of the text, which ends the
        // loop.
        position = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // The line is already counted, so line numbers in messages still match the file.
        if (WithoutSurroundingSpaces(line).empty()) continue;
        std::size_t unclosedQuote = 0;
        auto cells = SplitCsvLine(line, &unclosedQuote);
        // A cell's text never spans lines in a table, so an open quote is a typo.
        if (unclosedQuote != 0) fail(lineNumber, unclosedQuote, "the quote is not closed on its line");
        if (table.header.empty()) {
            // The views point into the strings of `cells`, which stay unchanged until the loop is
            // done.
            std::set<std::string_view> seen;
            for (std::size_t column = 0; column < cells.size(); ++column) {
                // A trailing comma in the header is refused here too, as it makes an empty last
                // cell.
                if (cells[column].empty()) fail(lineNumber, column + 1, "a column without a name");
                if (!seen.insert(cells[column]).second) {
                    fail(lineNumber, column + 1, "the column '" + cells[column] + "' appears twice");
                }
            }
            table.headerLine = lineNumber;
            table.header = std::move(cells);
        } else {
            // The number of cells is not compared with the header, so a row may be shorter or
            // longer.
            table.rows.push_back({lineNumber, std::move(cells)});
        }
    }
    return table;
}

std::string CsvCell(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string cell = "\"";
    for (const char c : text) {
        if (c == '"') cell += '"';
        cell += c;
    }
    cell += '"';
    return cell;
}

std::string FormatReal(double value) {
    char text[kRealTextCapacity];
    return std::string(text, WriteReal(text, value));
}

std::optional<int> ParseInteger(std::string_view text) {
    text = WithoutSurroundingSpaces(text);
    if (!text.empty() && text.front() == '+') {
        // std::from_chars accepts no plus sign, so it is removed first. The minus test keeps "+-5"
        // from being read as -5.
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return std::nullopt;
    }
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end must be reached, so "12abc" and "1.5" are refused; a number outside the range of int
    // comes back as an error.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<bool> ParseBoolean(std::string_view text) {
    text = WithoutSurroundingSpaces(text);
    if (text == "true" || text == "1") return true;
    if (text == "false" || text == "0") return false;
    return std::nullopt;
}

}  // namespace corvane::sim
