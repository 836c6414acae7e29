/*
 * Converts between a SavedState and the bytes of its file, a text header followed by the raw FMU
 * state. Reading picks the layout from the first line, takes header lines in any order up to the
 * first empty one, and keeps the rest untouched as state. Writing emits the same keys in a fixed
 * order, so a key or mode name changed on one side must change on the other. Whether the state
 * fits the FMU at hand is left to the caller.
 */
#include "simulator/state_file.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

#include "simulator/csv.h"
#include "simulator/input_file.h"
#include "simulator/number_text.h"
#include "simulator/options.h"

namespace corvane::sim {
namespace {

// The first line of every header; its number changes with the header's layout.
constexpr std::string_view kSignature = "corvane-sim state 3\n";
// The layout before the header named the FMI version: only FMI 2.0 FMUs saved it.
constexpr std::string_view kFmi2Signature = "corvane-sim state 2\n";
// Recognizes a header with any number, so that an unsupported layout is refused instead of being
// handed to the FMU as bare bytes.
constexpr std::string_view kSignaturePrefix = "corvane-sim state ";

const char* ModeName(FmuMode mode) {
    switch (mode) {
        case FmuMode::Event: return "event";
        case FmuMode::ContinuousTime: return "continuous-time";
        case FmuMode::StepComplete: return "step-complete";
    }
    return "event";
}

}  // namespace

SavedState ReadStateFile(const std::filesystem::path& path) {
    const std::string bytes = ReadInputFile(path, "state file");
    // Throws on every call, so the code after a failed check may rely on the checked value.
    auto fail = [&](const std::string& what) { throw ToolError("state file " + path.string() + ": " + what); };
    SavedState state;
    std::size_t body = 0;
    const bool fmi2Layout = bytes.starts_with(kFmi2Signature);
    if (bytes.starts_with(kSignaturePrefix) && !bytes.starts_with(kSignature) && !fmi2Layout) {
        const auto end = bytes.find('\n');
        // With no line break `end` is npos, and the minimum then quotes at most 64 bytes of what
        // may be binary data.
        fail("written in another layout ('" + bytes.substr(0, std::min(end, std::size_t{64})) +
             "'); this corvane-sim reads '" + std::string(kSignature.substr(0, kSignature.size() - 1)) + "'");
    }
    if (bytes.starts_with(kSignature) || fmi2Layout) {
        // Both accepted signatures are 20 bytes long, so one offset serves either; a number with
        // two digits would need its own.
        std::size_t at = kSignature.size();
        bool modeSeen = false;
        StateIdentity identity;
        if (fmi2Layout) identity.fmiVersion = "2.0";
        while (true) {
            const auto end = bytes.find('\n', at);
            if (end == std::string::npos) fail("the header does not end");
            const std::string line = bytes.substr(at, end - at);
            at = end + 1;
            if (line.empty()) break;
            const auto space = line.find(' ');
            const std::string key = line.substr(0, space);
            // Only the first space separates, so a value may hold spaces: "guid a b" gives "a b".
            // A key without a space gets an empty value, and a repeated key keeps its last.
            const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
            if (key == "mode") {
                if (value == "event") state.mode = FmuMode::Event;
                else if (value == "continuous-time") state.mode = FmuMode::ContinuousTime;
                else if (value == "step-complete") state.mode = FmuMode::StepComplete;
                else fail("unknown mode '" + value + "'");
                modeSeen = true;
            } else if (key == "time" || key == "next-event") {
                const auto number = ReadReal(value);
                if (!number || !std::isfinite(*number)) fail("bad " + key + " '" + value + "'");
                (key == "time" ? state.time : state.nextEventTime) = *number;
            } else if (key == "guid") {
                identity.guid = value;
            } else if (key == "model-identifier") {
                identity.modelIdentifier = value;
            } else if (key == "fmi-version" && !fmi2Layout) {
                // In the older layout this key ends in the unknown-line error, so it cannot
                // replace the preset "2.0".
                if (value != "2.0" && value != "3.0") fail("unknown FMI version '" + value + "'");
                identity.fmiVersion = value;
            } else if (key == "kind") {
                if (value != "model-exchange" && value != "co-simulation") fail("unknown kind '" + value + "'");
                identity.kind = value;
            } else {
                fail("unknown header line '" + line + "'");
            }
        }
        // The mode defaults to Event, so only this flag reveals a missing line.
        if (!modeSeen) fail("the header names no mode");
        if (identity.guid.empty() || identity.modelIdentifier.empty() || identity.kind.empty() ||
            identity.fmiVersion.empty()) {
            fail("the header does not name the FMU that saved it (guid, model-identifier, kind and fmi-version)");
        }
        if (!state.time) fail("the header names no time");
        state.identity = std::move(identity);
        body = at;
    }
    state.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(body), bytes.end());
    // Catches an empty file as well as a header with nothing after it.
    if (state.bytes.empty()) fail("it holds no FMU state");
    return state;
}

// Identity and time must be set for ReadStateFile to accept the result; without them their lines
// are left out.
std::vector<char> EncodeState(const SavedState& state) {
    std::string header(kSignature);
    if (state.identity) {
        header += "guid " + state.identity->guid + "\n";
        header += "model-identifier " + state.identity->modelIdentifier + "\n";
        header += "kind " + state.identity->kind + "\n";
    }
    header += "mode ";
    header += ModeName(state.mode);
    header += '\n';
    if (state.time) header += "time " + FormatReal(*state.time) + "\n";
    if (state.nextEventTime) header += "next-event " + FormatReal(*state.nextEventTime) + "\n";
    if (state.identity) header += "fmi-version " + state.identity->fmiVersion + "\n";
    // Must follow the last header line, since the reader takes everything after it as state, line
    // breaks included.
    header += '\n';
    std::vector<char> bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), state.bytes.begin(), state.bytes.end());
    return bytes;
}

}  // namespace corvane::sim
