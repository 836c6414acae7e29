#include "simulator/variable_value.h"

#include <cmath>

#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"
#include "simulator/suggestion.h"

namespace corvane::sim {
namespace {

std::string Range(const host::ScalarVariable& variable) {
    if (variable.min && variable.max) return " (from " + FormatReal(*variable.min) + " to " + FormatReal(*variable.max) + ")";
    if (variable.min) return " (at least " + FormatReal(*variable.min) + ")";
    return " (at most " + FormatReal(*variable.max) + ")";
}

bool InRange(const host::ScalarVariable& variable, double value) {
    return !(variable.min && value < *variable.min) && !(variable.max && value > *variable.max);
}

std::string Items(const host::ScalarVariable& variable) {
    std::string text = " (one of";
    for (std::size_t i = 0; i < variable.items.size(); ++i) {
        text += i == 0 ? " " : ", ";
        text += std::to_string(variable.items[i].value) + " " + variable.items[i].name;
    }
    return text + ")";
}

}  // namespace

VariableValue ReadVariableValue(const host::ScalarVariable& variable, const std::string& text, std::string_view role) {
    VariableValue value;
    auto refuse = [&](const std::string& expected) {
        value.problem = "bad value '" + text + "' for " +
                        (variable.enumeration ? "Enumeration" : host::TypeName(variable.type)) + " " +
                        std::string(role) + " '" + variable.name + "'" + expected;
        return value;
    };
    switch (variable.type) {
        case host::VariableType::Real: {
            const auto number = ReadReal(text);
            if (!number) return refuse("");
            // No model or interpolation has a use for them, and a table cell
            // or setting that gives one is far likelier a slip.
            if (!std::isfinite(*number)) return refuse(" (a finite number)");
            if (!InRange(variable, *number)) return refuse(Range(variable));
            value.number = *number;
            break;
        }
        case host::VariableType::Integer: {
            const auto number = ParseInteger(text);
            if (!number) return refuse(" (a whole number)");
            if (variable.enumeration && !variable.items.empty()) {
                bool item = false;
                for (const auto& candidate : variable.items) item = item || candidate.value == *number;
                if (!item) return refuse(Items(variable));
            }
            if (!InRange(variable, *number)) return refuse(Range(variable));
            value.number = *number;
            break;
        }
        case host::VariableType::Boolean: {
            const auto flag = ParseBoolean(text);
            if (!flag) return refuse(" (true, false, 1 or 0)");
            value.number = *flag ? 1.0 : 0.0;
            break;
        }
        case host::VariableType::String: break;
    }
    return value;
}

std::vector<Setting> ReadSettings(const std::vector<std::string>& settings, const host::ModelDescription& description) {
    std::vector<Setting> read;
    for (const auto& setting : settings) {
        const auto equals = setting.find('=');
        if (equals == std::string::npos || equals == 0) {
            throw ToolError("bad setting '" + setting + "': expected name=value");
        }
        const std::string name = setting.substr(0, equals);
        const std::string text = setting.substr(equals + 1);
        const auto* variable = description.find(name);
        if (variable == nullptr) throw ToolError(UnknownVariable(name, description));
        // Only what the model lets the environment choose before initialization.
        const bool settable = variable->variability != "constant" &&
                              (variable->causality == "parameter" || variable->causality == "input" ||
                               (variable->start.has_value() && variable->causality != "independent" &&
                                variable->causality != "calculatedParameter"));
        if (!settable) {
            throw ToolError("variable '" + name + "' cannot be set (causality " + variable->causality +
                            (variable->initial.empty() ? "" : ", initial " + variable->initial) + ")");
        }
        const VariableValue value = ReadVariableValue(*variable, text, "variable");
        if (!value.problem.empty()) throw ToolError(value.problem);
        read.push_back({variable, text, value.number});
    }
    return read;
}

}  // namespace corvane::sim
