// The values a user gives variables: `--set name=value` (and a sweep table's
// cells, which become such settings) before the run, and input table cells
// over it. One reading for all of them: by the variable's type, inside its
// range (min, max) and, for an Enumeration, one of its items.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"

namespace corvane::sim {

struct VariableValue {
    double number = 0.0;  // a Real, Integer or Enumeration value; a Boolean as 1 or 0; 0 for a String
    // Why the text is refused, as one message naming the text and the
    // variable ("bad value 'x' for Integer input 'n' (a whole number)");
    // empty when it is accepted.
    std::string problem;
};

// `role` is the word the message calls the variable: "variable" or "input".
VariableValue ReadVariableValue(const host::ScalarVariable& variable, const std::string& text, std::string_view role);

struct Setting {
    const host::ScalarVariable* variable;
    std::string text;
    double number = 0.0;  // the Real, Integer or Boolean value
};

// Reads `name=value` settings: the name must be a variable the environment
// may set before initialization and the value one it takes. Throws ToolError
// on the first that is not.
std::vector<Setting> ReadSettings(const std::vector<std::string>& settings, const host::ModelDescription& description);

}  // namespace corvane::sim
