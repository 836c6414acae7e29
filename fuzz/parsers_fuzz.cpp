// libFuzzer target: the readers corvane-sim applies to files that come from
// anyone. The first byte picks the reader, the rest is the file:
//   0  number text: what WriteReal writes reads back bit for bit, any text
//      ReadReal accepts writes and reads back as the same double
//   1  tables: the CSV reader, a sweep table, an input table of every input type
//   2  state files
//   3  result files, with their own header and as a headerless stream
//   4  model descriptions, as the simulation reads them and as written (info, validate)
//   5  values of variables of every type, range and Enumeration, and the escaping of text
// A reader may refuse its input with an exception; it must not crash, read
// out of bounds, leak or break its round trip.
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"
#include "host/result_reader.h"
#include "simulator/csv.h"
#include "simulator/input_table.h"
#include "simulator/number_text.h"
#include "simulator/printable.h"
#include "simulator/state_file.h"
#include "simulator/sweep_table.h"
#include "simulator/variable_value.h"
#include "simulator/written_description.h"

namespace {

using namespace corvane;

// One scratch file per process, rewritten for each input.
const std::filesystem::path& Scratch() {
    static const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("corvane-fuzz-parsers-" + std::to_string(getpid()));
    return path;
}

const std::filesystem::path& WriteScratch(std::string_view bytes) {
    std::FILE* file = std::fopen(Scratch().c_str(), "wb");
    if (file == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
    return Scratch();
}

void ExpectReadsBack(double value) {
    char text[sim::kRealTextCapacity];
    const std::string_view written(text, static_cast<std::size_t>(sim::WriteReal(text, value) - text));
    const auto read = sim::ReadReal(written);
    if (!read) __builtin_trap();
    if (std::isnan(value) ? !std::isnan(*read) : std::bit_cast<std::uint64_t>(*read) != std::bit_cast<std::uint64_t>(value)) {
        __builtin_trap();
    }
}

void NumberText(std::string_view body) {
    if (body.size() >= sizeof(double)) {
        double value = 0.0;
        std::memcpy(&value, body.data(), sizeof value);
        ExpectReadsBack(value);
    }
    if (const auto read = sim::ReadReal(body)) ExpectReadsBack(*read);
    (void)sim::ParseInteger(body);
    (void)sim::ParseBoolean(body);
}

host::ScalarVariable Variable(const char* name, host::VariableType type, const char* causality, const char* variability) {
    host::ScalarVariable variable;
    variable.name = name;
    variable.type = type;
    variable.causality = causality;
    variable.variability = variability;
    variable.start = "0";
    return variable;
}

// Inputs of every type, a bounded Real and an Enumeration among them.
const host::ModelDescription& Description() {
    static const host::ModelDescription description = [] {
        host::ModelDescription md;
        md.variables.push_back(Variable("time", host::VariableType::Real, "independent", "continuous"));
        md.variables.push_back(Variable("u", host::VariableType::Real, "input", "continuous"));
        md.variables.back().min = -1.0;
        md.variables.back().max = 1.0;
        md.variables.push_back(Variable("ud", host::VariableType::Real, "input", "discrete"));
        md.variables.push_back(Variable("i", host::VariableType::Integer, "input", "discrete"));
        md.variables.push_back(Variable("gear", host::VariableType::Integer, "input", "discrete"));
        md.variables.back().enumeration = true;
        md.variables.back().items = {{"reverse", -1}, {"first", 1}};
        md.variables.push_back(Variable("b", host::VariableType::Boolean, "input", "discrete"));
        md.variables.push_back(Variable("s", host::VariableType::String, "input", "discrete"));
        md.variables.push_back(Variable("k", host::VariableType::Real, "parameter", "fixed"));
        return md;
    }();
    return description;
}

void Tables(std::string_view body) {
    const auto& path = WriteScratch(body);
    try {
        (void)sim::ReadCsvTable(path, "table");
    } catch (const std::exception&) {
    }
    try {
        const sim::RunTable table(path);
        for (std::size_t run = 1; run <= table.runs(); ++run) (void)table.Arguments(run);
        table.CheckVariables(Description());
    } catch (const std::exception&) {
    }
    try {
        const sim::InputTable inputs(path, Description());
        for (std::size_t k = 0; k < inputs.columns().size(); ++k) {
            for (const double t : {-1.0, 0.0, 0.5, 1.0, 1e300}) {
                (void)inputs.valueAt(k, t, true);
                (void)inputs.valueAt(k, t, false);
            }
        }
        for (double t = -1.0; const auto next = inputs.nextEventAfter(t); t = *next) (void)inputs.eventAt(*next);
    } catch (const std::exception&) {
    }
}

void StateFile(std::string_view body) {
    try {
        const auto state = sim::ReadStateFile(WriteScratch(body));
        // A state with a header is written back as it was read; a bare one has none to write.
        if (!state.identity) return;
        const auto encoded = sim::EncodeState(state);
        const auto again = sim::ReadStateFile(WriteScratch(std::string_view(encoded.data(), encoded.size())));
        if (again.bytes != state.bytes || again.identity != state.identity || again.mode != state.mode) __builtin_trap();
    } catch (const std::exception&) {
    }
}

void ResultFile(std::string_view body) {
    std::vector<double> raw(body.size() / sizeof(double));
    if (!raw.empty()) std::memcpy(raw.data(), body.data(), raw.size() * sizeof(double));
    for (const auto& headerless : {std::optional<host::ResultLayout>(), std::optional<host::ResultLayout>(host::ResultLayout{3, 2})}) {
        try {
            (void)host::ParseResultDoubles(raw, headerless);
        } catch (const std::exception&) {
        }
    }
    try {
        (void)host::ReadResultFile(WriteScratch(body));
    } catch (const std::exception&) {
    }
}

void ModelDescriptions(std::string_view body) {
    const auto& path = WriteScratch(body);
    try {
        (void)host::ReadModelDescription(path);
    } catch (const std::exception&) {
    }
    try {
        (void)sim::ReadWrittenDescription(path);
    } catch (const std::exception&) {
    }
}

void Values(std::string_view body) {
    const std::string text(body);
    for (const auto& variable : Description().variables) (void)sim::ReadVariableValue(variable, text, "input");
    const std::string shown = sim::Printable(body);
    for (const char c : shown) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 6) {
        case 0: NumberText(body); break;
        case 1: Tables(body); break;
        case 2: StateFile(body); break;
        case 3: ResultFile(body); break;
        case 4: ModelDescriptions(body); break;
        default: Values(body); break;
    }
    return 0;
}
