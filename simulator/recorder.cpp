#include "simulator/recorder.h"

#include <algorithm>
#include <bit>
#include <charconv>

#include "simulator/csv.h"
#include "simulator/number_text.h"
#include "simulator/options.h"

namespace corvane::sim {
namespace {

void AppendInteger(std::string& line, int value) {
    char text[16];
    const auto result = std::to_chars(text, text + sizeof text, value);
    line.append(text, result.ptr);
}

void AppendReal(std::string& line, double value) {
    char text[kRealTextCapacity];
    line.append(text, WriteReal(text, value));
}

// The cell of CsvCell, appended in place.
void AppendText(std::string& line, const char* text) {
    if (text == nullptr) return;
    const std::string_view view(text);
    if (view.find_first_of(",\"\r\n") == std::string_view::npos) {
        line.append(view);
        return;
    }
    line += '"';
    for (const char c : view) {
        if (c == '"') line += '"';
        line += c;
    }
    line += '"';
}

template <typename Value, typename Get>
void Read(host::FmuInstance& instance, Get get, host::VariableType type, const std::vector<fmi2ValueReference>& refs,
          std::vector<Value>& values, double time) {
    if (refs.empty()) return;
    const fmi2Status status = (instance.*get)(refs, values);
    if (status != fmi2OK && status != fmi2Warning) {
        throw ToolError(std::string("reading ") + host::TypeName(type) + " variables at t=" + FormatReal(time) +
                        " returned " + host::StatusName(status));
    }
}

}  // namespace

std::size_t Recorder::SlotOf(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found != variables_.end()) return static_cast<std::size_t>(found - variables_.begin());
    auto add = [&](std::vector<fmi2ValueReference>& refs, auto& values) {
        slots_.push_back({variable->type, static_cast<std::uint32_t>(refs.size())});
        refs.push_back(variable->valueReference);
        values.resize(refs.size());
    };
    switch (variable->type) {
        case host::VariableType::Real:
            add(realRefs_, reals_);
            realTexts_.resize(realRefs_.size());
            break;
        case host::VariableType::Integer: add(integerRefs_, integers_); break;
        case host::VariableType::Boolean: add(booleanRefs_, booleans_); break;
        case host::VariableType::String: add(stringRefs_, strings_); break;
    }
    variables_.push_back(variable);
    return variables_.size() - 1;
}

void Recorder::watch(const std::vector<const host::ScalarVariable*>& variables) {
    for (const auto* variable : variables) SlotOf(variable);
}

void Recorder::addStream(std::FILE* stream, const std::vector<const host::ScalarVariable*>& columns) {
    Stream added{stream, {}};
    std::string header = "time";
    for (const auto* variable : columns) {
        added.slots.push_back(SlotOf(variable));
        header += ',';
        header += CsvCell(variable->name);
    }
    header += '\n';
    std::fwrite(header.data(), 1, header.size(), stream);
    streams_.push_back(std::move(added));
    // Room for the widest row: every cell at its longest number, so no row reallocates.
    line_.reserve(32 * (variables_.size() + 1) + 1);
}

void Recorder::sample(host::FmuInstance& instance, double time) {
    // One call per type keeps the library's evaluation to once per row.
    Read(instance, &host::FmuInstance::getReal, host::VariableType::Real, realRefs_, reals_, time);
    Read(instance, &host::FmuInstance::getInteger, host::VariableType::Integer, integerRefs_, integers_, time);
    Read(instance, &host::FmuInstance::getBoolean, host::VariableType::Boolean, booleanRefs_, booleans_, time);
    Read(instance, &host::FmuInstance::getString, host::VariableType::String, stringRefs_, strings_, time);
}

void Recorder::AppendCell(std::size_t slot) {
    const Slot& at = slots_[slot];
    switch (at.type) {
        case host::VariableType::Real: {
            RealText& cached = realTexts_[at.index];
            const double value = reals_[at.index];
            // Bits, not ==: 0 and -0 read differently, and a NaN equals itself here.
            const auto bits = std::bit_cast<std::uint64_t>(value);
            if (!cached.valid || cached.bits != bits) {
                cached.bits = bits;
                cached.valid = true;
                cached.length = static_cast<std::uint8_t>(WriteReal(cached.text, value) - cached.text);
            }
            line_.append(cached.text, cached.length);
            break;
        }
        case host::VariableType::Integer: AppendInteger(line_, integers_[at.index]); break;
        case host::VariableType::Boolean: line_ += booleans_[at.index] != fmi2False ? '1' : '0'; break;
        case host::VariableType::String: AppendText(line_, strings_[at.index]); break;
    }
}

void Recorder::record(host::FmuInstance& instance, double time) {
    if (streams_.empty()) return;
    sample(instance, time);
    for (const auto& stream : streams_) {
        line_.clear();
        AppendReal(line_, time);
        for (const std::size_t slot : stream.slots) {
            line_ += ',';
            AppendCell(slot);
        }
        line_ += '\n';
        std::fwrite(line_.data(), 1, line_.size(), stream.file);
    }
    ++rows_;
}

std::string Recorder::text(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found == variables_.end()) return {};
    line_.clear();
    AppendCell(static_cast<std::size_t>(found - variables_.begin()));
    return line_;
}

std::vector<const host::ScalarVariable*> SelectVariables(const host::ModelDescription& description,
                                                         const std::vector<std::string>& names) {
    std::vector<const host::ScalarVariable*> selected;
    for (const auto& name : names) {
        const auto* variable = description.find(name);
        if (variable == nullptr) throw ToolError("unknown variable '" + name + "'");
        selected.push_back(variable);
    }
    if (!names.empty()) return selected;
    for (const auto& variable : description.variables) {
        if (variable.causality == "output") selected.push_back(&variable);
    }
    if (!selected.empty()) return selected;
    for (const auto& variable : description.variables) {
        if (variable.causality != "parameter" && variable.causality != "calculatedParameter" &&
            variable.causality != "independent") {
            selected.push_back(&variable);
        }
    }
    return selected;
}

}  // namespace corvane::sim
