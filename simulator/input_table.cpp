#include "simulator/input_table.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"
#include "simulator/suggestion.h"
#include "simulator/variable_value.h"

namespace corvane::sim {

InputTable::InputTable(const std::filesystem::path& path, const host::ModelDescription& description) {
    const CsvTable table = ReadCsvTable(path, "input file");
    auto fail = [&](std::size_t line, const std::string& what) {
        throw ToolError("input file " + path.string() + ", line " + std::to_string(line) + ": " + what);
    };
    const auto& header = table.header;
    if (header.size() < 2) fail(table.headerLine, "the header needs a time column and at least one input");
    for (std::size_t column = 1; column < header.size(); ++column) {
        const auto* variable = description.find(header[column]);
        if (variable == nullptr) fail(table.headerLine, UnknownVariable(header[column], description));
        if (variable->causality != "input") fail(table.headerLine, "variable '" + header[column] + "' is not an input");
        const bool discrete = variable->type != host::VariableType::Real || variable->variability == "discrete";
        columns_.push_back({variable, discrete});
    }
    for (const auto& [line, cells] : table.rows) {
        if (cells.size() != header.size()) {
            fail(line, "expected " + std::to_string(header.size()) + " values, found " + std::to_string(cells.size()));
        }
        const std::optional<double> t = ReadReal(cells.front());
        if (!t || !std::isfinite(*t)) fail(line, "bad time '" + cells.front() + "'");
        if (!times_.empty() && *t < times_.back()) fail(line, "time goes backwards");
        std::vector<double> values;
        for (std::size_t k = 0; k < columns_.size(); ++k) {
            const auto& cell = cells[k + 1];
            const auto* variable = columns_[k].variable;
            const VariableValue value = ReadVariableValue(*variable, cell, "input");
            if (!value.problem.empty()) fail(line, value.problem);
            if (variable->type == host::VariableType::String) {
                values.push_back(static_cast<double>(texts_.size()));
                texts_.push_back(cell);
            } else {
                values.push_back(value.number);
            }
        }
        // Events: a repeated time, or a discrete value that differs from the row before.
        if (!rows_.empty()) {
            bool event = *t == times_.back();
            for (std::size_t k = 0; k < columns_.size() && !event; ++k) {
                if (!columns_[k].discrete) continue;
                const double before = rows_.back()[k];
                const double after = values[k];
                event = columns_[k].variable->type == host::VariableType::String
                            ? texts_[static_cast<std::size_t>(before)] != texts_[static_cast<std::size_t>(after)]
                            : before != after;
            }
            if (event && (events_.empty() || events_.back() != *t)) events_.push_back(*t);
        }
        times_.push_back(*t);
        rows_.push_back(std::move(values));
    }
    if (times_.empty()) fail(table.headerLine, "the table has no rows");
}

double InputTable::valueAt(std::size_t k, double t, bool rightLimit) const {
    // The rows at or before t (right limit) or strictly before t (left limit) end at `after`.
    const auto after = rightLimit ? std::upper_bound(times_.begin(), times_.end(), t)
                                  : std::lower_bound(times_.begin(), times_.end(), t);
    if (after == times_.begin()) return rows_.front()[k];
    if (after == times_.end()) return rows_.back()[k];
    const auto i = static_cast<std::size_t>(after - times_.begin());
    if (columns_[k].discrete) return rows_[i - 1][k];
    const double t0 = times_[i - 1];
    const double t1 = times_[i];
    if (!rightLimit && t == t1) return rows_[i][k];  // the first row at t is the value reached from the left
    const double weight = (t - t0) / (t1 - t0);
    return rows_[i - 1][k] + weight * (rows_[i][k] - rows_[i - 1][k]);
}

void InputTable::apply(host::FmuInstance& instance, double t, bool rightLimit, bool discrete, const Check& check) {
    realRefs_.clear();
    integerRefs_.clear();
    booleanRefs_.clear();
    stringRefs_.clear();
    reals_.clear();
    integers_.clear();
    booleans_.clear();
    strings_.clear();
    for (std::size_t k = 0; k < columns_.size(); ++k) {
        if (columns_[k].discrete && !discrete) continue;
        const auto* variable = columns_[k].variable;
        const double value = valueAt(k, t, rightLimit);
        switch (variable->type) {
            case host::VariableType::Real:
                realRefs_.push_back(variable->valueReference);
                reals_.push_back(value);
                break;
            case host::VariableType::Integer:
                integerRefs_.push_back(variable->valueReference);
                integers_.push_back(static_cast<fmi2Integer>(value));
                break;
            case host::VariableType::Boolean:
                booleanRefs_.push_back(variable->valueReference);
                booleans_.push_back(value != 0.0 ? fmi2True : fmi2False);
                break;
            case host::VariableType::String:
                stringRefs_.push_back(variable->valueReference);
                strings_.push_back(texts_[static_cast<std::size_t>(value)].c_str());
                break;
        }
    }
    if (!realRefs_.empty()) check(instance.setReal(realRefs_, reals_), "fmi2SetReal");
    if (!integerRefs_.empty()) check(instance.setInteger(integerRefs_, integers_), "fmi2SetInteger");
    if (!booleanRefs_.empty()) check(instance.setBoolean(booleanRefs_, booleans_), "fmi2SetBoolean");
    if (!stringRefs_.empty()) check(instance.setString(stringRefs_, strings_), "fmi2SetString");
}

std::optional<double> InputTable::nextEventAfter(double t) const {
    const auto next = std::upper_bound(events_.begin(), events_.end(), t);
    if (next == events_.end()) return std::nullopt;
    return *next;
}

bool InputTable::eventAt(double t) const { return std::binary_search(events_.begin(), events_.end(), t); }

}  // namespace corvane::sim
