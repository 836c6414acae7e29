#include "simulator/recorder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "simulator/csv.h"
#include "simulator/options.h"

namespace corvane::sim {

std::size_t Recorder::Slot(const host::ScalarVariable* variable) {
    const auto found = std::find(variables_.begin(), variables_.end(), variable);
    if (found != variables_.end()) return static_cast<std::size_t>(found - variables_.begin());
    variables_.push_back(variable);
    return variables_.size() - 1;
}

void Recorder::addFile(const std::filesystem::path& path, std::vector<const host::ScalarVariable*> columns) {
    File file{path, std::unique_ptr<std::FILE, FileCloser>(std::fopen(path.c_str(), "w")), {}};
    if (!file.stream) throw ToolError("cannot create " + path.string() + ": " + std::strerror(errno));
    std::string header = "time";
    for (const auto* variable : columns) {
        file.slots.push_back(Slot(variable));
        header += ',';
        header += CsvCell(variable->name);
    }
    std::fprintf(file.stream.get(), "%s\n", header.c_str());
    files_.push_back(std::move(file));
}

void Recorder::record(host::FmuInstance& instance, double time) {
    if (files_.empty()) return;
    std::vector<std::string> cells(variables_.size());
    // One call per type keeps the library's evaluation to once per row.
    auto gather = [&](host::VariableType type, auto& values, auto get, auto format) {
        std::vector<fmi2ValueReference> refs;
        std::vector<std::size_t> at;
        for (std::size_t i = 0; i < variables_.size(); ++i) {
            if (variables_[i]->type != type) continue;
            refs.push_back(variables_[i]->valueReference);
            at.push_back(i);
        }
        if (refs.empty()) return;
        values.resize(refs.size());
        const fmi2Status status = (instance.*get)(refs, values);
        if (status != fmi2OK && status != fmi2Warning) {
            throw ToolError(std::string("reading ") + host::TypeName(type) + " variables at t=" + FormatReal(time) +
                            " returned " + host::StatusName(status));
        }
        for (std::size_t k = 0; k < refs.size(); ++k) cells[at[k]] = format(values[k]);
    };
    std::vector<fmi2Real> reals;
    std::vector<fmi2Integer> integers;
    std::vector<fmi2Boolean> booleans;
    std::vector<fmi2String> strings;
    gather(host::VariableType::Real, reals, &host::FmuInstance::getReal, [](fmi2Real v) { return FormatReal(v); });
    gather(host::VariableType::Integer, integers, &host::FmuInstance::getInteger,
           [](fmi2Integer v) { return std::to_string(v); });
    gather(host::VariableType::Boolean, booleans, &host::FmuInstance::getBoolean,
           [](fmi2Boolean v) { return std::string(v != fmi2False ? "1" : "0"); });
    gather(host::VariableType::String, strings, &host::FmuInstance::getString,
           [](fmi2String v) { return CsvCell(v != nullptr ? v : ""); });
    const std::string t = FormatReal(time);
    for (auto& file : files_) {
        std::string line = t;
        for (const std::size_t slot : file.slots) {
            line += ',';
            line += cells[slot];
        }
        std::fprintf(file.stream.get(), "%s\n", line.c_str());
    }
}

void Recorder::close() {
    for (auto& file : files_) {
        const bool failed = std::ferror(file.stream.get()) != 0;
        if (std::fclose(file.stream.release()) != 0 || failed) throw ToolError("cannot write " + file.path.string());
    }
    files_.clear();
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
