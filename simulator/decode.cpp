// Turns a library's binary result file into CSV named after the model's
// variables, and shows the parameters and any failure message it holds.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "host/fmu_archive.h"
#include "host/result_reader.h"
#include "simulator/csv.h"
#include "simulator/input_file.h"
#include "simulator/options.h"
#include "simulator/output_file.h"
#include "simulator/printable.h"

namespace corvane::sim {
namespace {

// Result files address the DataVector, whose slots are the real value references.
std::string NameOf(const host::ModelDescription& description, int slot) {
    const auto* variable = description.find(host::VariableType::Real, static_cast<fmi2ValueReference>(slot));
    if (variable != nullptr) return variable->name;
    std::string name = "#";
    name += std::to_string(slot);
    return name;
}

// The layout the model's library writes: its DataVector holds the streamed
// variables from slot 1 up to the first parameter, then the parameters in
// consecutive slots. The slots are the Real value references.
std::optional<host::ResultLayout> ExpectedLayout(const host::ModelDescription& description) {
    std::vector<fmi2ValueReference> parameters;
    for (const auto& variable : description.variables) {
        if (variable.type == host::VariableType::Real && variable.causality == "parameter") {
            parameters.push_back(variable.valueReference);
        }
    }
    if (parameters.empty()) return std::nullopt;
    std::sort(parameters.begin(), parameters.end());
    host::ResultLayout layout;
    layout.numVariables = static_cast<int>(parameters.front()) - 1;
    while (static_cast<std::size_t>(layout.numParameters) < parameters.size() &&
           parameters[static_cast<std::size_t>(layout.numParameters)] ==
               parameters.front() + static_cast<fmi2ValueReference>(layout.numParameters)) {
        ++layout.numParameters;
    }
    return layout;
}

std::string Counts(const host::ResultLayout& layout) {
    auto count = [](int number, const char* what) {
        return std::to_string(number) + " " + what + (number == 1 ? "" : "s");
    };
    return count(layout.numVariables, "variable") + " and " + count(layout.numParameters, "parameter");
}

}  // namespace

void Decode(const DecodeOptions& options) {
    const host::FmuArchive archive(options.fmu);
    const auto& md = archive.description();
    // A library that writes result files takes their name in this String
    // parameter; the layout of any other FMU's would only be guessed.
    const auto* name = md.find("resultFileName");
    if (name == nullptr || name->type != host::VariableType::String || name->causality != "parameter") {
        throw ToolError(options.fmu.string() + " writes no result file: it has no String parameter 'resultFileName'");
    }
    const auto contents = host::ParseResultDoubles(
        host::ResultDoubles(ReadInputFile(options.resultFile, "result file"), options.resultFile.string()));
    if (contents.runs.empty() && !contents.message) throw ToolError("the result file " + options.resultFile.string() + " is empty");
    // Names come from the FMU, so a file written by another model would be
    // labelled wrongly: its header must give the FMU's own counts.
    const auto expected = ExpectedLayout(md);
    for (const auto& run : contents.runs) {
        if (!expected || run.layout.numVariables != expected->numVariables ||
            run.layout.numParameters != expected->numParameters) {
            throw ToolError("the result file " + options.resultFile.string() + " holds " + Counts(run.layout) +
                            ", but " + options.fmu.string() + " writes " +
                            (expected ? Counts(*expected) : std::string("no result file")) +
                            ": it was written by another model");
        }
    }

    std::unique_ptr<OutputFile> file;
    std::FILE* csv = stdout;
    std::FILE* notes = stderr;  // beside CSV on stdout, the notes must not mix into it
    if (options.output) {
        file = std::make_unique<OutputFile>(*options.output);
        csv = file->stream();
        notes = stdout;
    }

    if (!contents.runs.empty()) {
        const auto layout = contents.runs.front().layout;
        std::string header = "time";
        for (int slot = 1; slot <= layout.numVariables; ++slot) {
            header += ',';
            header += CsvCell(NameOf(md, slot));
        }
        std::fprintf(csv, "%s\n", header.c_str());
        for (const auto& run : contents.runs) {
            if (run.layout.numVariables != layout.numVariables) {
                throw ToolError("the result file changes its number of variables at byte " +
                                std::to_string(run.headerOffset.value_or(0)));
            }
            for (std::size_t i = 0; i < run.parameters.size(); ++i) {
                const int slot = run.layout.numVariables + 1 + static_cast<int>(i);
                std::fprintf(notes, "parameter %s = %s\n", NameOf(md, slot).c_str(), FormatReal(run.parameters[i]).c_str());
            }
            for (const auto& sample : run.samples) {
                std::string line;
                for (std::size_t i = 0; i < sample.values.size(); ++i) {
                    if (i > 0) line += ',';
                    line += FormatReal(sample.values[i]);
                }
                std::fprintf(csv, "%s\n", line.c_str());
            }
        }
    }
    if (contents.message) {
        std::string text = contents.message->text;
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        std::fprintf(notes, "message: %s\n", Printable(text).c_str());
    }
    if (file) file->Commit();
}

}  // namespace corvane::sim
