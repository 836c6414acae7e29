// Inputs from a CSV table: the first column is time, the header names the
// input variables. Values are interpolated linearly between rows and held
// constant before the first and after the last row; two rows with the same
// time make a jump, whose left value applies up to that time and right value
// from it on.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

class InputTable {
public:
    // Reads the table and checks every column names a Real input of the model.
    // Throws ToolError naming the file, line and fault.
    InputTable(const std::filesystem::path& path, const host::ModelDescription& description);

    const std::vector<fmi2ValueReference>& valueReferences() const { return references_; }
    // The inputs at time t; at a jump, `rightLimit` chooses the value after it.
    std::vector<double> valuesAt(double t, bool rightLimit) const;
    // The first jump strictly after t, if any.
    std::optional<double> nextJumpAfter(double t) const;
    bool isJump(double t) const;

private:
    std::vector<fmi2ValueReference> references_;
    std::vector<double> times_;
    std::vector<std::vector<double>> rows_;
    std::vector<double> jumps_;
};

}  // namespace corvane::sim
