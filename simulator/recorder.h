// Samples the chosen variables at each recorded point and writes them as CSV
// rows (time first) to one or more files, each with its own columns.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "host/fmu_instance.h"
#include "host/model_description.h"

namespace corvane::sim {

class Recorder {
public:
    // Adds a file; throws ToolError when it cannot be created.
    void addFile(const std::filesystem::path& path, std::vector<const host::ScalarVariable*> columns);
    bool empty() const { return files_.empty(); }
    // Reads every column's value at the instance's current point and appends a row.
    void record(host::FmuInstance& instance, double time);
    // Flushes and closes the files; throws ToolError on a write error.
    void close();

private:
    struct FileCloser {
        void operator()(std::FILE* file) const { std::fclose(file); }
    };
    struct File {
        std::filesystem::path path;
        std::unique_ptr<std::FILE, FileCloser> stream;
        std::vector<std::size_t> slots;  // positions in `variables_`
    };
    std::size_t Slot(const host::ScalarVariable* variable);

    std::vector<File> files_;
    std::vector<const host::ScalarVariable*> variables_;  // union of all files' columns
};

// The variables named in `names`, or the default set when `names` is empty:
// the outputs, or when the model has none every variable that is neither a
// parameter nor the independent variable. Throws ToolError for an unknown name.
std::vector<const host::ScalarVariable*> SelectVariables(const host::ModelDescription& description,
                                                         const std::vector<std::string>& names);

}  // namespace corvane::sim
