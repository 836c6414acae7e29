// The table of a sweep: a CSV file whose header names what each row sets and
// whose every further non-blank line is one run. A column named after a model
// variable sets that variable before initialization (a parameter, a start
// value, a constant input); a column named after a simulate option ("--stop",
// "--solver", "--input", ...) gives that option for the run. An empty cell
// leaves the variable or option as the command line has it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

class RunTable {
public:
    // Reads the table; throws ToolError naming the file and line of a fault.
    explicit RunTable(const std::filesystem::path& path);

    const std::vector<std::string>& columns() const { return columns_; }
    // Runs are numbered from 1, in the order of the file.
    std::size_t runs() const { return rows_.size(); }
    // The file exactly as read, so the output folder keeps the sweep it holds.
    const std::string& text() const { return text_; }
    // The simulate arguments of run `run`: "--set name=value" per variable
    // cell, "--option=value" per option cell.
    std::vector<std::string> Arguments(std::size_t run) const;
    // Throws ToolError for a column that names no variable of the model.
    void CheckVariables(const host::ModelDescription& description) const;

private:
    std::filesystem::path path_;
    std::string text_;
    std::vector<std::string> columns_;
    std::vector<std::vector<std::string>> rows_;
};

}  // namespace corvane::sim
