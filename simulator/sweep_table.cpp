/*
 * Turns a sweep's CSV table into the arguments of its single runs. The constructor reads and
 * checks the shape of the whole table, so Arguments can pair cells with columns by index without
 * checking again. CheckVariables is a separate step because it needs the model's description. Both
 * tell options from variables by the leading "--" alone.
 */
#include "simulator/sweep_table.h"

#include "simulator/csv.h"
#include "simulator/input_file.h"
#include "simulator/options.h"
#include "simulator/suggestion.h"

namespace corvane::sim {
namespace {

bool IsOption(const std::string& column) { return column.rfind("--", 0) == 0; }

}  // namespace

RunTable::RunTable(const std::filesystem::path& path) : path_(path) {
    CsvTable table = ReadCsvTable(path, "table");
    if (table.header.empty()) throw ToolError("the table " + path.string() + " has no header");
    for (std::size_t column = 0; column < table.header.size(); ++column) {
        // A bare "--" would pass IsOption and turn into the argument "--=value".
        if (table.header[column] == "--") {
            throw ToolError("table " + path.string() + ", line " + std::to_string(table.headerLine) + ", column " +
                            std::to_string(column + 1) + ": a column without a name");
        }
    }
    for (auto& [line, cells] : table.rows) {
        // Arguments reads one cell per column, so a shorter row would be read past its end.
        if (cells.size() != table.header.size()) {
            throw ToolError(path.string() + " line " + std::to_string(line) + ": " + std::to_string(cells.size()) +
                            " cells where the header has " + std::to_string(table.header.size()));
        }
        rows_.push_back(std::move(cells));
    }
    text_ = std::move(table.text);
    columns_ = std::move(table.header);
}

std::vector<std::string> RunTable::Arguments(std::size_t run) const {
    std::vector<std::string> arguments;
    // Run 1 is row 0. Run 0 wraps around to the largest index, which at() answers with
    // std::out_of_range.
    const auto& cells = rows_.at(run - 1);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (cells[i].empty()) continue;
        if (IsOption(columns_[i])) {
            arguments.push_back(columns_[i] + "=" + cells[i]);
        } else {
            // Column k with cell 2.5 gives two arguments, "--set" and "k=2.5"; column --stop with
            // cell 10 gives the single "--stop=10".
            arguments.push_back("--set");
            arguments.push_back(columns_[i] + "=" + cells[i]);
        }
    }
    return arguments;
}

void RunTable::CheckVariables(const host::ModelDescription& description) const {
    for (const auto& column : columns_) {
        // Option columns pass here whatever their name.
        if (!IsOption(column) && description.find(column) == nullptr) {
            throw ToolError("the table " + path_.string() + " names '" + column +
                            "', which is neither a variable of the model nor an option (--name)" +
                            Suggestion(column, VariableNames(description)));
        }
    }
}

}  // namespace corvane::sim
