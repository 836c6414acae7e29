/*
 * Turns a CSV table into model inputs that can be set at the times of a run. The constructor maps
 * header cells to columns_, derives order_ from them, and fills times_, rows_ and events_ row by
 * row. Cells of the kept-aside types go to aside_, and the row then holds their index. During a
 * run, nextEventAfter and eventAt answer from events_, while apply takes its values from valueAt
 * and hands them to the instance in one batch. The lookups are binary searches, so they rest on
 * the time order the constructor enforces.
 */
#include "simulator/input_table.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"
#include "simulator/recorder.h"
#include "simulator/suggestion.h"
#include "simulator/variable_value.h"

namespace corvane::sim {
namespace {

// Types whose cells are kept aside and addressed by index: texts, bytes, and
// whole numbers a double does not hold exactly.
bool KeptAside(host::VariableType type) {
    return type == host::VariableType::String || type == host::VariableType::Binary ||
           type == host::VariableType::Int64 || type == host::VariableType::UInt64;
}

// The input variable and element a header cell names: a scalar by its name,
// an array element as its CSV column is headed.
std::optional<std::pair<const host::ScalarVariable*, std::size_t>> FindElement(const host::ModelDescription& description,
                                                                                const std::string& name) {
    // The full name is tried first, so a scalar whose own name contains a bracket is found before
    // the text is split at '['.
    if (const auto* variable = description.find(name); variable != nullptr && variable->dimensions.empty()) {
        return std::make_pair(variable, std::size_t{0});
    }
    const auto bracket = name.find('[');
    if (bracket == std::string::npos) return std::nullopt;
    const auto* variable = description.find(name.substr(0, bracket));
    if (variable == nullptr || variable->dimensions.empty()) return std::nullopt;
    for (std::size_t element = 0; element < variable->size(); ++element) {
        if (ElementName(*variable, element) == name) return std::make_pair(variable, element);
    }
    return std::nullopt;
}

}  // namespace

InputTable::InputTable(const std::filesystem::path& path, const host::ModelDescription& description) {
    const CsvTable table = ReadCsvTable(path, "input file");
    auto fail = [&](std::size_t line, const std::string& what) {
        throw ToolError("input file " + path.string() + ", line " + std::to_string(line) + ": " + what);
    };
    const auto& header = table.header;
    if (header.size() < 2) fail(table.headerLine, "the header needs a time column and at least one input");
    for (std::size_t column = 1; column < header.size(); ++column) {
        const auto found = FindElement(description, header[column]);
        if (!found) {
            const auto* variable = description.find(header[column]);
            if (variable != nullptr && !variable->dimensions.empty()) {
                fail(table.headerLine, "variable '" + header[column] + "' is an array: give a column per element, " +
                                           ElementName(*variable, 0) + " and on");
            }
            fail(table.headerLine, UnknownVariable(header[column], description));
        }
        const auto [variable, element] = *found;
        if (variable->causality != "input") fail(table.headerLine, "variable '" + header[column] + "' is not an input");
        for (const auto& other : columns_) {
            if (other.variable == variable && other.element == element) {
                fail(table.headerLine, "two columns for '" + header[column] + "'");
            }
        }
        // The pointer comes from the description, which therefore has to outlive the table. Header
        // cell c becomes column c - 1, since the time has no column.
        columns_.push_back({variable, IsDiscrete(*variable), element});
    }
    // An array is set whole: every element needs its column, and the set
    // call takes them in order.
    std::map<const host::ScalarVariable*, std::size_t> firstColumn;
    for (std::size_t k = 0; k < columns_.size(); ++k) firstColumn.emplace(columns_[k].variable, k);
    for (const auto& [variable, first] : firstColumn) {
        // columns_.size() is no valid index and marks an element without a column.
        std::vector<std::size_t> elements(variable->size(), columns_.size());
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            if (columns_[k].variable == variable) elements[columns_[k].element] = k;
        }
        for (std::size_t element = 0; element < elements.size(); ++element) {
            if (elements[element] == columns_.size()) {
                fail(table.headerLine, "the array '" + variable->name + "' is set whole, but the table has no column " +
                                           ElementName(*variable, element));
            }
        }
    }
    // Each variable is handled at its first column, with its elements in ascending order. The
    // header time, a[2], b, a[1] gives columns 0 to 2 and order_ 2, 0, 1. Walking columns_ rather
    // than the map, which sorts by pointer, ties the order to the header.
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        if (firstColumn.at(columns_[k].variable) != k) continue;
        for (std::size_t element = 0; element < columns_[k].variable->size(); ++element) {
            for (std::size_t j = 0; j < columns_.size(); ++j) {
                if (columns_[j].variable == columns_[k].variable && columns_[j].element == element) order_.push_back(j);
            }
        }
    }
    for (const auto& [line, cells] : table.rows) {
        if (cells.size() != header.size()) {
            fail(line, "expected " + std::to_string(header.size()) + " values, found " + std::to_string(cells.size()));
        }
        const std::optional<double> t = ReadReal(cells.front());
        if (!t || !std::isfinite(*t)) fail(line, "bad time '" + cells.front() + "'");
        // Equal times pass, as they express a jump; a smaller one would break the binary searches
        // over times_ and events_.
        if (!times_.empty() && *t < times_.back()) fail(line, "time goes backwards");
        std::vector<double> values;
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            const auto& cell = cells[k + 1];
            const auto* variable = columns_[k].variable;
            VariableValue value = ReadVariableValue(*variable, cell, "input");
            if (!value.problem.empty()) fail(line, value.problem);
            if (KeptAside(variable->type)) {
                // The index is taken before the push, so it names the cell appended next.
                values.push_back(static_cast<double>(aside_.size()));
                aside_.push_back({cell, std::move(value)});
            } else {
                values.push_back(value.number);
            }
        }
        // Events: a repeated time, or a discrete value that differs from the row before.
        if (!rows_.empty()) {
            // A continuous column raises an event only through a repeated time; a mere change of
            // slope does not.
            bool event = *t == times_.back();
            for (std::size_t k = 0; k < columns_.size() && !event; ++k) {
                if (!columns_[k].discrete) continue;
                const double before = rows_.back()[k];
                const double after = values[k];
                if (KeptAside(columns_[k].variable->type)) {
                    // The indices differ from row to row even for equal cells, so the cells
                    // themselves are compared.
                    const auto& a = aside_[static_cast<std::size_t>(before)];
                    const auto& b = aside_[static_cast<std::size_t>(after)];
                    switch (columns_[k].variable->type) {
                        case host::VariableType::String: event = a.text != b.text; break;
                        case host::VariableType::Binary: event = a.value.bytes != b.value.bytes; break;
                        default: event = a.value.whole != b.value.whole; break;
                    }
                } else {
                    event = before != after;
                }
            }
            // Times never decrease, so a look at the last entry is enough to keep events_ sorted
            // and unique: rows at 0, 1, 1, 1 add 1 once.
            if (event && (events_.empty() || events_.back() != *t)) events_.push_back(*t);
        }
        times_.push_back(*t);
        rows_.push_back(std::move(values));
    }
    if (times_.empty()) fail(table.headerLine, "the table has no rows");
}

// For times 0, 1, 1, 2 and t = 1, the right limit finds index 3 and a continuous column starts
// from row 2 with weight 0, while the left limit finds index 1 and returns row 1.
double InputTable::valueAt(std::size_t k, double t, bool rightLimit) const {
    // The rows at or before t (right limit) or strictly before t (left limit) end at `after`.
    const auto after = rightLimit ? std::upper_bound(times_.begin(), times_.end(), t)
                                  : std::lower_bound(times_.begin(), times_.end(), t);
    if (after == times_.begin()) return rows_.front()[k];
    if (after == times_.end()) return rows_.back()[k];
    const auto i = static_cast<std::size_t>(after - times_.begin());
    // Must come before the interpolation: a kept-aside column carries an index into aside_, and a
    // blend of two indices would address an unrelated cell.
    if (columns_[k].discrete) return rows_[i - 1][k];
    const double t0 = times_[i - 1];
    const double t1 = times_[i];
    if (!rightLimit && t == t1) return rows_[i][k];  // the first row at t is the value reached from the left
    // The search leaves t0 <= t < t1 or t0 < t <= t1, so equal row times never reach the division.
    // Values 10 at time 1 and 20 at time 3 give weight 0.25 and the result 12.5 at t = 1.5.
    const double weight = (t - t0) / (t1 - t0);
    return rows_[i - 1][k] + weight * (rows_[i][k] - rows_[i - 1][k]);
}

void InputTable::apply(host::Instance& instance, double t, bool rightLimit, bool discrete, const StatusCheck& check) {
    batch_.clear();
    for (const std::size_t k : order_) {
        if (columns_[k].discrete && !discrete) continue;
        const auto* variable = columns_[k].variable;
        // order_ puts element 0 first, so the reference is added once per variable and the values
        // of its elements follow.
        if (columns_[k].element == 0) batch_.reference(*variable);
        const double value = valueAt(k, t, rightLimit);
        ValueToSet set;
        if (KeptAside(variable->type)) {
            const auto& cell = aside_[static_cast<std::size_t>(value)];
            // text and binary point into aside_, which nothing changes after construction, so they
            // stay valid until the batch is applied.
            set.text = cell.text.c_str();
            set.whole = cell.value.whole;
            set.binary = {cell.value.bytes.data(), cell.value.bytes.size()};
        } else {
            set.number = value;
            // Whole numbers below 2^53 are exact in the row's double.
            set.whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(value));
        }
        batch_.add(variable->type, set);
    }
    batch_.apply(instance, check);
}

std::optional<double> InputTable::nextEventAfter(double t) const {
    const auto next = std::upper_bound(events_.begin(), events_.end(), t);
    if (next == events_.end()) return std::nullopt;
    return *next;
}

// The comparison is exact: t has to be the very double of the row, as nextEventAfter returns it; a
// time summed up from steps may miss it.
bool InputTable::eventAt(double t) const { return std::binary_search(events_.begin(), events_.end(), t); }

}  // namespace corvane::sim
