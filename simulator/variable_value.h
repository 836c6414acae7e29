// The values a user gives variables: `--set name=value` (and a sweep table's
// cells, which become such settings) before the run, and input table cells
// over it. One reading for all of them: by the variable's type, inside its
// range (min, max) and, for an Enumeration, one of its items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

struct VariableValue {
    // A float or whole number (an Int64 or UInt64 beyond 2^53 rounded); a
    // Boolean as 1 or 0; 0 for a String and a Binary.
    double number = 0.0;
    // A whole number exactly, of any integer type: its two's complement bits.
    std::uint64_t whole = 0;
    std::vector<std::uint8_t> bytes;  // a Binary value
    // Why the text is refused, as one message naming the text and the
    // variable ("bad value 'x' for Integer input 'n' (a whole number)");
    // empty when it is accepted.
    std::string problem;
};

// `role` is the word the message calls the variable: "variable" or "input".
// A Binary value is written in hexadecimal, two digits per byte.
VariableValue ReadVariableValue(const host::ScalarVariable& variable, const std::string& text, std::string_view role);

// Whether a table's values of the variable change only at events: every type
// but the floats, and floats of discrete variability.
bool IsDiscrete(const host::ScalarVariable& variable);

struct Setting {
    const host::ScalarVariable* variable;
    std::string text;
    double number = 0.0;  // the float, whole number or Boolean value
    VariableValue value;
};

// Reads `name=value` settings: the name must be a variable the environment
// may set before initialization and the value one it takes. Throws ToolError
// on the first that is not.
std::vector<Setting> ReadSettings(const std::vector<std::string>& settings, const host::ModelDescription& description);

}  // namespace corvane::sim
