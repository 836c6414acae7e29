/*
 * Turns the text a user gives for a variable into a value of that variable's type, or into a
 * message saying why it is refused. ReadVariableValue chooses the reading by type and reports a
 * refusal in `problem` without throwing one itself. ReadSettings splits each name=value, looks the
 * name up, checks that the variable may be set, then passes the text to ReadVariableValue and
 * throws any problem as a ToolError. Each Setting keeps the variable pointer the description
 * returned, so that pointer must stay valid for as long as the settings are used.
 */
#include "simulator/variable_value.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"
#include "simulator/suggestion.h"

namespace corvane::sim {
namespace {

// Call only when at least one bound exists: the last return dereferences max unchecked. The
// callers meet this because InRange can fail only on a bound that is present.
std::string Range(const host::ScalarVariable& variable) {
    if (variable.min && variable.max) return " (from " + FormatReal(*variable.min) + " to " + FormatReal(*variable.max) + ")";
    if (variable.min) return " (at least " + FormatReal(*variable.min) + ")";
    return " (at most " + FormatReal(*variable.max) + ")";
}

// Both bounds are inclusive and a missing one admits everything. A NaN would pass, as both
// comparisons are false for it, so the float case must refuse it beforehand.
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

// A whole number of exactly the integer type T: its range is the type's.
template <typename T>
bool ReadWhole(std::string_view text, VariableValue& value) {
    text = WithoutSurroundingSpaces(text);
    // std::from_chars accepts a minus sign but no plus, so a leading plus is dropped here. Without
    // the second test "+-5" would then be read as -5.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-') return false;
    }
    T number{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // The error covers overflow of T, such as "300" for a UInt8, and the end test refuses trailing
    // text, such as "12x".
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return false;
    value.number = static_cast<double>(number);
    // A negative number is sign-extended: an Int8 of -1 becomes 64 one bits, and casting the low 8
    // back to Int8 gives -1 again.
    value.whole = static_cast<std::uint64_t>(number);
    return true;
}

template <typename T>
std::string WholeRange() {
    // std::to_string has no 8-bit overload, so Int8 limits are promoted to int and print as -128
    // and 127, not as characters.
    return " (a whole number from " + std::to_string(std::numeric_limits<T>::min()) + " to " +
           std::to_string(std::numeric_limits<T>::max()) + ")";
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends one byte per pair of digits: "4f" gives 4 * 16 + 15 = 79. Empty text succeeds with no
// bytes. After a failure `bytes` may hold the pairs before the bad one.
bool ReadHex(std::string_view text, std::vector<std::uint8_t>& bytes) {
    text = WithoutSurroundingSpaces(text);
    // The even length also keeps text[i + 1] within bounds below.
    if (text.size() % 2 != 0) return false;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexDigit(text[i]);
        const int low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<std::uint8_t>(high * 16 + low));
    }
    return true;
}

}  // namespace

bool IsDiscrete(const host::ScalarVariable& variable) {
    const bool floating = variable.type == host::VariableType::Real || variable.type == host::VariableType::Float32;
    return !floating || variable.variability == "discrete";
}

VariableValue ReadVariableValue(const host::ScalarVariable& variable, const std::string& text, std::string_view role) {
    VariableValue value;
    // Returns the value with `problem` filled in. Other fields may already be set by then, for
    // example when a whole number is read but is no listed item, so callers must test `problem`
    // first.
    auto refuse = [&](const std::string& expected) {
        value.problem = "bad value '" + text + "' for " + host::TypeName(variable) + " " + std::string(role) + " '" +
                        variable.name + "'" + expected;
        return value;
    };
    // The FMI 3.0 whole numbers, each in its own type's range.
    const auto whole = [&]<typename T>(T) {
        if (!ReadWhole<T>(text, value)) return refuse(WholeRange<T>());
        // An enumeration that lists no items takes any whole number within its range.
        if (variable.enumeration && !variable.items.empty()) {
            bool item = false;
            for (const auto& candidate : variable.items) {
                // Compared as signed 64-bit numbers, so that a negative item matches the
                // sign-extended bits in `whole`.
                item = item || static_cast<std::int64_t>(candidate.value) == static_cast<std::int64_t>(value.whole);
            }
            if (!item) return refuse(Items(variable));
        }
        if (!InRange(variable, value.number)) return refuse(Range(variable));
        return value;
    };
    switch (variable.type) {
        // The zero passed only selects T; its value is not used.
        case host::VariableType::Int8: return whole(std::int8_t{});
        case host::VariableType::UInt8: return whole(std::uint8_t{});
        case host::VariableType::Int16: return whole(std::int16_t{});
        case host::VariableType::UInt16: return whole(std::uint16_t{});
        case host::VariableType::UInt32: return whole(std::uint32_t{});
        case host::VariableType::Int64: return whole(std::int64_t{});
        case host::VariableType::UInt64: return whole(std::uint64_t{});
        case host::VariableType::Binary:
            if (!ReadHex(text, value.bytes)) return refuse(" (hexadecimal, two digits per byte)");
            return value;
        case host::VariableType::Clock: return refuse(" (a Clock is not set)");
        case host::VariableType::Float32:
        case host::VariableType::Real: {
            const auto number = ReadReal(text);
            if (!number) return refuse("");
            // No model or interpolation has a use for them, and a table cell
            // or setting that gives one is far likelier a slip.
            if (!std::isfinite(*number)) return refuse(" (a finite number)");
            if (!InRange(variable, *number)) return refuse(Range(variable));
            // A Float32 takes the float nearest the text; one beyond its range is refused.
            if (variable.type == host::VariableType::Float32 && std::isinf(static_cast<float>(*number))) {
                return refuse(" (a finite Float32)");
            }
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
            value.whole = static_cast<std::uint64_t>(static_cast<std::int64_t>(*number));
            break;
        }
        case host::VariableType::Boolean: {
            const auto flag = ParseBoolean(text);
            if (!flag) return refuse(" (true, false, 1 or 0)");
            value.number = *flag ? 1.0 : 0.0;
            break;
        }
        // Any text is accepted, even empty. It is not copied into the value, so the caller must
        // keep it, as Setting::text does.
        case host::VariableType::String: break;
    }
    return value;
}

// Settings come back in the order given, and a name given twice yields two entries.
std::vector<Setting> ReadSettings(const std::vector<std::string>& settings, const host::ModelDescription& description) {
    std::vector<Setting> read;
    for (const auto& setting : settings) {
        // Only the first '=' splits, so "a=b=c" sets a to "b=c". An empty name is refused here,
        // while an empty value is left to the type's reading.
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
        // Tested before `settable`, so an array gets this message whatever its causality.
        if (!variable->dimensions.empty()) {
            throw ToolError("variable '" + name + "' is an array: --set takes scalar variables");
        }
        if (!settable) {
            throw ToolError("variable '" + name + "' cannot be set (causality " + variable->causality +
                            (variable->initial.empty() ? "" : ", initial " + variable->initial) + ")");
        }
        const VariableValue value = ReadVariableValue(*variable, text, "variable");
        if (!value.problem.empty()) throw ToolError(value.problem);
        read.push_back({variable, text, value.number, value});
    }
    return read;
}

}  // namespace corvane::sim
