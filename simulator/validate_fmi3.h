// `validate` for FMI 3.0 model descriptions and archives: the structure
// (when no schema judges it), the FMI 3.0 rules for causality, variability
// and initial, start values, value references unique across the model,
// array dimensions, derivatives, the references of <ModelStructure>, and the
// libraries of the archive with the FMI 3.0 functions they export.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "simulator/written_description.h"

namespace corvane::sim {

inline constexpr const char* kFmi3SchemaFile = "fmi3ModelDescription.xsd";

// What the FMI 3.0 schema would judge: elements, attributes and value formats.
std::vector<std::string> CheckFmi3Structure(const WrittenDescription& description);
// The rules no schema can express.
std::vector<std::string> CheckFmi3Description(const WrittenDescription& description);
// The library of each interface type for this platform (binaries/<tuple>/)
// and, when the archive has one, for 64-bit Windows: every FMI 3.0 function
// exported, whatever the interface type (FMI 3.0 libraries export all of them).
std::vector<std::string> CheckFmi3Binaries(const std::filesystem::path& folder, const WrittenDescription& description,
                                           bool load = false);

// The boolean capability flags of <ModelExchange>, <CoSimulation> or <ScheduledExecution>.
std::vector<std::string> Fmi3CapabilityFlags(std::string_view kind);
// The attributes of <CoSimulation> that are numbers.
std::vector<std::string> Fmi3CoSimulationNumbers();

// The initial a variable has under the FMI 3.0 table: its attribute, or the
// default of its causality and variability; empty when it has none (the
// independent variable) or the combination is not legal.
std::string Fmi3EffectiveInitial(const WrittenVariable& variable);

// The sizes of an array variable, one per <Dimension>: the start value, or
// the name of the variable that holds it; empty for a scalar.
std::vector<std::string> Fmi3Dimensions(const WrittenDescription& description, const WrittenVariable& variable);

}  // namespace corvane::sim
