#include "simulator/sweep_table.h"

#include <set>

#include "simulator/csv.h"
#include "simulator/input_file.h"
#include "simulator/options.h"

namespace corvane::sim {
namespace {

bool IsOption(const std::string& column) { return column.rfind("--", 0) == 0; }

}  // namespace

RunTable::RunTable(const std::filesystem::path& path) : path_(path) {
    text_ = ReadInputFile(path, "table");
    std::size_t lineNumber = 0;
    std::size_t position = 0;
    while (position < text_.size()) {
        auto end = text_.find('\n', position);
        if (end == std::string::npos) end = text_.size();
        std::string line = text_.substr(position, end - position);
        position = end + 1;
        ++lineNumber;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        auto cells = SplitCsvLine(line);
        const std::string where = path.string() + " line " + std::to_string(lineNumber);
        if (columns_.empty()) {
            std::set<std::string> seen;
            for (const auto& cell : cells) {
                if (cell.empty() || cell == "--") throw ToolError(where + ": a column without a name");
                if (!seen.insert(cell).second) throw ToolError(where + ": the column '" + cell + "' appears twice");
            }
            columns_ = std::move(cells);
            continue;
        }
        if (cells.size() != columns_.size()) {
            throw ToolError(where + ": " + std::to_string(cells.size()) + " cells where the header has " +
                            std::to_string(columns_.size()));
        }
        rows_.push_back(std::move(cells));
    }
    if (columns_.empty()) throw ToolError("the table " + path.string() + " has no header");
}

std::vector<std::string> RunTable::Arguments(std::size_t run) const {
    std::vector<std::string> arguments;
    const auto& cells = rows_.at(run - 1);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (cells[i].empty()) continue;
        if (IsOption(columns_[i])) {
            arguments.push_back(columns_[i] + "=" + cells[i]);
        } else {
            arguments.push_back("--set");
            arguments.push_back(columns_[i] + "=" + cells[i]);
        }
    }
    return arguments;
}

void RunTable::CheckVariables(const host::ModelDescription& description) const {
    for (const auto& column : columns_) {
        if (!IsOption(column) && description.find(column) == nullptr) {
            throw ToolError("the table " + path_.string() + " names '" + column +
                            "', which is neither a variable of the model nor an option (--name)");
        }
    }
}

}  // namespace corvane::sim
