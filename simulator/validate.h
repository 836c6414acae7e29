// `validate`: an FMU against the rules of its FMI version a host relies on
// (FMI 3.0: validate_fmi3.h), the model
// description (structure, names, value references, the legal combinations of
// causality, variability and initial, start values, derivatives and the model
// structure) and the archive (a binary for this platform exporting every
// function of its kinds). `simulate` runs the same checks first.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/model_description.h"
#include "simulator/written_description.h"

namespace corvane::sim {

struct ValidateOptions {
    std::filesystem::path fmu;
    std::optional<std::filesystem::path> schemaDirectory;  // the folder holding fmi2ModelDescription.xsd or fmi3ModelDescription.xsd
    bool noSchema = false;
    bool load = false;  // check the exports by loading each library, which runs its code
};

// Every problem of the description, one line each, naming the variable or
// element and the line. With a schema, it judges the structure (elements,
// attributes, value formats) in place of the checks in code; the rules the
// schema cannot express are checked either way.
std::vector<std::string> CheckDescription(const WrittenDescription& description);
std::vector<std::string> CheckStructure(const WrittenDescription& description);
std::vector<std::string> CheckSchema(const std::filesystem::path& descriptionFile, const std::string& file,
                                     const std::filesystem::path& schemaDirectory);
// The binary of each kind for this platform and the functions it exports,
// read from its symbol table (with `load`, as the loader binds them), and
// the Windows library of each kind when one was unpacked, read from its file.
std::vector<std::string> CheckBinaries(const std::filesystem::path& folder, const WrittenDescription& description,
                                       bool load = false);

struct Validation {
    std::vector<std::string> problems;
    std::optional<std::filesystem::path> schema;  // the schema file used, if any
};
// Unpacks the archive and runs every check. Throws ToolError when the archive
// cannot be opened or unpacked, or holds no readable model description.
Validation ValidateFmu(const ValidateOptions& options);

// The schema folder given, else the one beside the sources the tool was built
// from when it is still there; empty when neither. The folder holds the
// schema of the version: fmi2ModelDescription.xsd, or with `fmi3`
// fmi3ModelDescription.xsd.
std::optional<std::filesystem::path> FindSchemaDirectory(const ValidateOptions& options, bool fmi3 = false);

// The command: prints each problem and a closing line; 0 only when there is none.
int Validate(const ValidateOptions& options);

// Before a simulation: each problem as a warning on standard error; with
// `strict`, a problem refuses the run (throws ToolError).
void CheckBeforeSimulating(const std::filesystem::path& fmu, bool strict);
// CheckBeforeSimulating, then the model description as host::FmuArchive
// reads it, from one unpacking of the archive instead of two.
host::ModelDescription CheckAndDescribe(const std::filesystem::path& fmu, bool strict);

// The boolean capability flags of <ModelExchange> or <CoSimulation>.
std::vector<std::string> CapabilityFlags(std::string_view kind);

// The initial a variable has: its attribute, or the default of its causality
// and variability; empty when it has none (inputs, the independent variable)
// or the combination is not legal. FMI 3.0 variables follow their own table.
std::string EffectiveInitial(const WrittenVariable& variable);

}  // namespace corvane::sim
