// Turns a library's binary result file into CSV named after the model's
// variables, and shows the parameters and any failure message it holds.
#include <cstdio>
#include <memory>

#include "host/fmu_archive.h"
#include "host/result_reader.h"
#include "simulator/csv.h"
#include "simulator/options.h"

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

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void Decode(const DecodeOptions& options) {
    const host::FmuArchive archive(options.fmu);
    const auto& md = archive.description();
    const auto contents = host::ReadResultFile(options.resultFile);
    if (contents.runs.empty() && !contents.message) throw ToolError("the result file " + options.resultFile.string() + " is empty");

    std::unique_ptr<std::FILE, FileCloser> file;
    std::FILE* csv = stdout;
    std::FILE* notes = stderr;  // beside CSV on stdout, the notes must not mix into it
    if (options.output) {
        file.reset(std::fopen(options.output->c_str(), "w"));
        if (!file) throw ToolError("cannot create " + options.output->string());
        csv = file.get();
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
        std::fprintf(notes, "message: %s\n", text.c_str());
    }
    if (file) {
        const bool failed = std::ferror(file.get()) != 0;
        if (std::fclose(file.release()) != 0 || failed) throw ToolError("cannot write " + options.output->string());
    }
}

}  // namespace corvane::sim
