#include "simulator/input_table.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>

#include "simulator/csv.h"
#include "simulator/options.h"

namespace corvane::sim {

InputTable::InputTable(const std::filesystem::path& path, const host::ModelDescription& description) {
    std::ifstream in(path);
    if (!in) throw ToolError("cannot read the input file " + path.string());
    auto fail = [&](std::size_t line, const std::string& what) {
        throw ToolError("input file " + path.string() + ", line " + std::to_string(line) + ": " + what);
    };
    std::string text;
    std::size_t line = 0;
    std::vector<std::string> header;
    while (header.empty() && std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (!text.empty()) header = SplitCsvLine(text);
    }
    if (header.size() < 2) fail(line, "the header needs a time column and at least one input");
    for (std::size_t column = 1; column < header.size(); ++column) {
        const auto* variable = description.find(header[column]);
        if (variable == nullptr) fail(line, "unknown variable '" + header[column] + "'");
        if (variable->causality != "input") fail(line, "variable '" + header[column] + "' is not an input");
        if (variable->type != host::VariableType::Real) {
            fail(line, "input '" + header[column] + "' is not Real; the table feeds Real inputs only");
        }
        references_.push_back(variable->valueReference);
    }
    while (std::getline(in, text)) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty()) continue;
        const auto cells = SplitCsvLine(text);
        if (cells.size() != header.size()) {
            fail(line, "expected " + std::to_string(header.size()) + " values, found " + std::to_string(cells.size()));
        }
        std::vector<double> values;
        for (const auto& cell : cells) {
            const std::optional<double> value = host::ParseNumber(cell);
            if (!value || !std::isfinite(*value)) fail(line, "bad number '" + cell + "'");
            values.push_back(*value);
        }
        const double t = values.front();
        if (!times_.empty() && t < times_.back()) fail(line, "time goes backwards");
        if (!times_.empty() && t == times_.back() && (jumps_.empty() || jumps_.back() != t)) jumps_.push_back(t);
        times_.push_back(t);
        values.erase(values.begin());
        rows_.push_back(std::move(values));
    }
    if (times_.empty()) fail(line, "the table has no rows");
}

std::vector<double> InputTable::valuesAt(double t, bool rightLimit) const {
    // The rows at or before t (right limit) or strictly before t (left limit) end at `after`.
    const auto after = rightLimit ? std::upper_bound(times_.begin(), times_.end(), t)
                                  : std::lower_bound(times_.begin(), times_.end(), t);
    if (after == times_.begin()) return rows_.front();
    if (after == times_.end()) return rows_.back();
    const auto i = static_cast<std::size_t>(after - times_.begin());
    const double t0 = times_[i - 1];
    const double t1 = times_[i];
    if (!rightLimit && t == t1) return rows_[i];  // the first row at t is the value reached from the left
    const double weight = (t - t0) / (t1 - t0);
    std::vector<double> values(rows_[i].size());
    for (std::size_t k = 0; k < values.size(); ++k) values[k] = rows_[i - 1][k] + weight * (rows_[i][k] - rows_[i - 1][k]);
    return values;
}

std::optional<double> InputTable::nextJumpAfter(double t) const {
    const auto next = std::upper_bound(jumps_.begin(), jumps_.end(), t);
    if (next == jumps_.end()) return std::nullopt;
    return *next;
}

bool InputTable::isJump(double t) const { return std::binary_search(jumps_.begin(), jumps_.end(), t); }

}  // namespace corvane::sim
