// The file of --save-state and --load-state: the serialized FMU state plus
// what the host must know to resume from it. A restored state puts the FMU
// back into the mode it was saved in, so the mode is kept with it, and so is
// the next time event, which the FMU announced to the host and will not
// announce again.
//
// The header names the FMU that saved it (FMI version, GUID or instantiation
// token, model identifier, kind), so that a state is restored only into the
// same model of the same FMI version, and the time it was taken, which must
// lie inside the run that restores it.
//
// Layout: the text line "corvane-sim state 3", then "guid <guid>",
// "model-identifier <identifier>", "kind <model-exchange|co-simulation>",
// "mode <mode>", "time <t>", when one is pending "next-event <t>", and
// "fmi-version <2.0|3.0>" lines, an empty line, and the serialized bytes. A
// header "corvane-sim state 2" (from before FMI 3.0 ran) is the same without
// the version line and was saved by an FMI 2.0 FMU. A file without a first
// line "corvane-sim state ..." is taken as bare serialized bytes of an FMU in
// event mode.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "runtime/fmi2.h"

namespace corvane::sim {

// Where an FMU is in its call sequence when its state is taken.
enum class FmuMode { Event, ContinuousTime, StepComplete };

// Who saved a state.
struct StateIdentity {
    std::string fmiVersion;  // "2.0" or "3.0": the version's major number, as FMI 3.0's x stays compatible
    std::string guid;
    std::string modelIdentifier;
    std::string kind;  // "model-exchange" or "co-simulation"
    bool operator==(const StateIdentity&) const = default;
};

struct SavedState {
    std::optional<StateIdentity> identity;  // absent in a bare file
    FmuMode mode = FmuMode::Event;
    std::optional<double> time;  // absent in a bare file
    std::optional<double> nextEventTime;
    std::vector<fmi2Byte> bytes;
};

// Throws ToolError naming the file.
SavedState ReadStateFile(const std::filesystem::path& path);
// The bytes of the file, for an OutputFile.
std::vector<char> EncodeState(const SavedState& state);

}  // namespace corvane::sim
