// Inputs from a CSV table: the first column is time, the header names the
// input variables, of any type. Continuous Real inputs are interpolated
// linearly between rows; discrete inputs (Integer, Boolean, String,
// Enumeration, and Reals of discrete variability) hold the value of the last
// row at or before t. Every value is held before the first and after the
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

#include "host/fmu_instance.h"
#include "host/model_description.h"

namespace corvane::sim {

class InputTable {
public:
    // Reads the table and checks every column names an input of the model and
    // every cell reads as a value of its type. Throws ToolError naming the
    // file, line and fault.
    InputTable(const std::filesystem::path& path, const host::ModelDescription& description);

    // Receives each set call's status with the function's name.
    using Check = std::function<void(fmi2Status status, const char* function)>;
    // Sets the inputs for time t. At a row time, `rightLimit` chooses the
    // value from that row on; otherwise the value reached just before it.
    // `discrete` false sets only the continuous Real inputs, as continuous-time
    // mode allows.
    void apply(host::FmuInstance& instance, double t, bool rightLimit, bool discrete, const Check& check);
    // The first time strictly after t where a discrete input changes or an input jumps.
    std::optional<double> nextEventAfter(double t) const;
    bool eventAt(double t) const;

    struct Column {
        const host::ScalarVariable* variable;
        bool discrete;
    };
    const std::vector<Column>& columns() const { return columns_; }
    // The value of column k at t as a number (a String column gives the index of its text).
    double valueAt(std::size_t k, double t, bool rightLimit) const;

private:
    std::vector<Column> columns_;
    std::vector<double> times_;
    std::vector<std::vector<double>> rows_;  // one value per column; String cells index texts_
    std::vector<std::string> texts_;
    std::vector<double> events_;  // sorted, unique

    // Reused by apply, so setting inputs allocates nothing once warm.
    std::vector<fmi2ValueReference> realRefs_, integerRefs_, booleanRefs_, stringRefs_;
    std::vector<fmi2Real> reals_;
    std::vector<fmi2Integer> integers_;
    std::vector<fmi2Boolean> booleans_;
    std::vector<fmi2String> strings_;
};

}  // namespace corvane::sim
