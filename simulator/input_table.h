// Inputs from a CSV table: the first column is time, the header names the
// input variables, of any type, an array's elements as its output columns
// are headed (name[1], ...; every element of an array the table sets).
// Continuous float inputs (Real, Float64, Float32) are interpolated linearly
// between rows; discrete inputs (every other type, and floats of discrete
// variability) hold the value of the last row at or before t. Every value is held before the first and after the
// last row. Two rows with the same time make a jump: the earlier row's value
// applies up to that time, the later row's from it on.
//
// A Model Exchange model may see a discrete input change only in event mode,
// so the table names the times where one changes (and where any input
// jumps): the run stops there and applies the change at an event.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/instance.h"
#include "host/model_description.h"
#include "simulator/value_batch.h"
#include "simulator/variable_value.h"

namespace corvane::sim {

class InputTable {
public:
    // Reads the table and checks every column names an input of the model and
    // every cell reads as a value of its type. Throws ToolError naming the
    // file, line and fault.
    InputTable(const std::filesystem::path& path, const host::ModelDescription& description);

    // Sets the inputs for time t. At a row time, `rightLimit` chooses the
    // value from that row on; otherwise the value reached just before it.
    // `discrete` false sets only the continuous Real inputs, as continuous-time
    // mode allows.
    void apply(host::Instance& instance, double t, bool rightLimit, bool discrete, const StatusCheck& check);
    // The first time strictly after t where a discrete input changes or an input jumps.
    std::optional<double> nextEventAfter(double t) const;
    bool eventAt(double t) const;

    struct Column {
        const host::ScalarVariable* variable;
        bool discrete;
        std::size_t element = 0;  // of an array, row-major
    };
    const std::vector<Column>& columns() const { return columns_; }
    // The value of column k at t as a number (a String, Binary, Int64 or
    // UInt64 column gives the index of its cell, kept aside).
    double valueAt(std::size_t k, double t, bool rightLimit) const;

private:
    struct AsideCell {
        std::string text;
        VariableValue value;
    };
    std::vector<Column> columns_;
    std::vector<std::size_t> order_;  // the columns as the set calls take them: by variable, then element
    std::vector<double> times_;
    std::vector<std::vector<double>> rows_;  // one value per column; some index aside_
    std::vector<AsideCell> aside_;
    std::vector<double> events_;  // sorted, unique

    // Reused by apply, so setting inputs allocates nothing once warm.
    SetBatch batch_;
};

}  // namespace corvane::sim
