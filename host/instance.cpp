/*
 * Turns calls and statuses into the names that messages show, in the spelling of the FMI version
 * an instance implements. Two constant tables hold both spellings side by side: functionName takes
 * the row from the call, or from the value type for Get and Set, and the virtual fmi3() selects
 * the column. Number stands apart and formats doubles for the call logs.
 */
#include "host/instance.h"

#include <cstdio>

#include "host/library.h"

namespace corvane::host {
namespace {

// Null marks a version without a name for the entry; functionName puts a generic phrase in its
// place, so it never returns null.
struct Spellings {
    const char* fmi2;
    const char* fmi3;
};

// FMI 3.0 passes the experiment to fmi3EnterInitializationMode and calls the
// event iteration's step fmi3UpdateDiscreteStates.
constexpr Spellings kCalls[] = {
    {"fmi2SetDebugLogging", "fmi3SetDebugLogging"},
    {"fmi2SetupExperiment", "fmi3EnterInitializationMode"},
    {"fmi2EnterInitializationMode", "fmi3EnterInitializationMode"},
    {"fmi2ExitInitializationMode", "fmi3ExitInitializationMode"},
    {"fmi2Terminate", "fmi3Terminate"},
    {nullptr, nullptr},  // Get: by type
    {nullptr, nullptr},  // Set: by type
    {"fmi2GetFMUstate", "fmi3GetFMUState"},
    {"fmi2SetFMUstate", "fmi3SetFMUState"},
    {"fmi2SerializeFMUstate", "fmi3SerializeFMUState"},
    {"fmi2DeSerializeFMUstate", "fmi3DeserializeFMUState"},
    {"fmi2EnterEventMode", "fmi3EnterEventMode"},
    {"fmi2NewDiscreteStates", "fmi3UpdateDiscreteStates"},
    {"fmi2EnterContinuousTimeMode", "fmi3EnterContinuousTimeMode"},
    {"fmi2CompletedIntegratorStep", "fmi3CompletedIntegratorStep"},
    {"fmi2SetTime", "fmi3SetTime"},
    {"fmi2SetContinuousStates", "fmi3SetContinuousStates"},
    {"fmi2GetDerivatives", "fmi3GetContinuousStateDerivatives"},
    {"fmi2GetEventIndicators", "fmi3GetEventIndicators"},
    {"fmi2GetContinuousStates", "fmi3GetContinuousStates"},
    {"fmi2GetNominalsOfContinuousStates", "fmi3GetNominalsOfContinuousStates"},
    {"fmi2DoStep", "fmi3DoStep"},
    {"fmi2GetRealStatus", "fmi3DoStep"},
    {"fmi2Reset", "fmi3Reset"},
    {"fmi2FreeFMUstate", "fmi3FreeFMUState"},
    {"fmi2SerializedFMUstateSize", "fmi3SerializedFMUStateSize"},
};

struct TypedSpellings {
    VariableType type;
    Spellings get;
    Spellings set;
};

// Searched by type, so the rows may stand in any order, unlike those of kCalls. Float32 on an FMI
// 2.0 instance finds its row but a null name, and gives "an FMI function".
constexpr TypedSpellings kTyped[] = {
    {VariableType::Real, {"fmi2GetReal", "fmi3GetFloat64"}, {"fmi2SetReal", "fmi3SetFloat64"}},
    {VariableType::Integer, {"fmi2GetInteger", "fmi3GetInt32"}, {"fmi2SetInteger", "fmi3SetInt32"}},
    {VariableType::Boolean, {"fmi2GetBoolean", "fmi3GetBoolean"}, {"fmi2SetBoolean", "fmi3SetBoolean"}},
    {VariableType::String, {"fmi2GetString", "fmi3GetString"}, {"fmi2SetString", "fmi3SetString"}},
    {VariableType::Float32, {nullptr, "fmi3GetFloat32"}, {nullptr, "fmi3SetFloat32"}},
    {VariableType::Int8, {nullptr, "fmi3GetInt8"}, {nullptr, "fmi3SetInt8"}},
    {VariableType::UInt8, {nullptr, "fmi3GetUInt8"}, {nullptr, "fmi3SetUInt8"}},
    {VariableType::Int16, {nullptr, "fmi3GetInt16"}, {nullptr, "fmi3SetInt16"}},
    {VariableType::UInt16, {nullptr, "fmi3GetUInt16"}, {nullptr, "fmi3SetUInt16"}},
    {VariableType::UInt32, {nullptr, "fmi3GetUInt32"}, {nullptr, "fmi3SetUInt32"}},
    {VariableType::Int64, {nullptr, "fmi3GetInt64"}, {nullptr, "fmi3SetInt64"}},
    {VariableType::UInt64, {nullptr, "fmi3GetUInt64"}, {nullptr, "fmi3SetUInt64"}},
    {VariableType::Binary, {nullptr, "fmi3GetBinary"}, {nullptr, "fmi3SetBinary"}},
    {VariableType::Clock, {nullptr, "fmi3GetClock"}, {nullptr, "fmi3SetClock"}},
};

}  // namespace

const char* Instance::functionName(Call call, VariableType type) const {
    const auto pick = [this](const Spellings& spellings) {
        const char* name = fmi3() ? spellings.fmi3 : spellings.fmi2;
        return name != nullptr ? name : "an FMI function";
    };
    if (call == Call::Get || call == Call::Set) {
        for (const auto& typed : kTyped) {
            if (typed.type == type) return pick(call == Call::Get ? typed.get : typed.set);
        }
        return "an FMI function";
    }
    // The enumerator's value is the index, so kCalls needs one row per Call in declaration order,
    // including the two unused rows for Get and Set. Call::DoStep is 21 and reads row 21; an
    // enumerator inserted without its row would shift the names after it.
    return pick(kCalls[static_cast<int>(call)]);
}

// Both versions report through fmi2Status, so only fmi3() decides the prefix. A value outside the
// five cases gets StatusName's text in either version.
const char* Instance::statusName(fmi2Status status) const {
    if (!fmi3()) return StatusName(status);
    switch (status) {
        case fmi2OK: return "fmi3OK";
        case fmi2Warning: return "fmi3Warning";
        case fmi2Discard: return "fmi3Discard";
        case fmi2Error: return "fmi3Error";
        case fmi2Fatal: return "fmi3Fatal";
        default: break;
    }
    return StatusName(status);
}

std::string Number(double value) {
    // The longest finite result has 24 characters (sign, 17 digits, point, and an exponent such as
    // e-308), so 32 hold it with the terminator. Seventeen digits let a double be read back
    // exactly: 0.1 prints as 0.10000000000000001.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

}  // namespace corvane::host
