/*
 * Loads an FMI 3.0 library and fills a table of function pointers from its symbols. One list pairs
 * each symbol name with its table member; the constructor walks it to bind, and Fmi3FunctionNames
 * walks it to list the names, so both keep the same order. A symbol that is not found leaves a
 * null pointer and a note in the missing list, and only a failure to load the library throws. The
 * two video functions are bound outside the list, as they are not part of FMI.
 */
#include "host/fmi3_library.h"

#include <cstring>
#include <stdexcept>

#include "host/platform.h"

namespace corvane::host {
namespace {

// Visits every (name, member) pair; the visitor binds or lists it.
template <typename Visitor>
void ForEachFmi3Function(Visitor&& visit) {
    // The second argument is a pointer to member, and its type differs from entry to entry, so a
    // visitor must be generic. Nothing checks that a name and a member belong together: a wrong
    // pair compiles and binds the wrong function. A function added to Fmi3Api needs a line here
    // too, or its pointer stays null without being reported as missing.
    visit("fmi3GetVersion", &Fmi3Api::fmi3GetVersion);
    visit("fmi3SetDebugLogging", &Fmi3Api::fmi3SetDebugLogging);
    visit("fmi3InstantiateModelExchange", &Fmi3Api::fmi3InstantiateModelExchange);
    visit("fmi3InstantiateCoSimulation", &Fmi3Api::fmi3InstantiateCoSimulation);
    visit("fmi3InstantiateScheduledExecution", &Fmi3Api::fmi3InstantiateScheduledExecution);
    visit("fmi3FreeInstance", &Fmi3Api::fmi3FreeInstance);
    visit("fmi3EnterInitializationMode", &Fmi3Api::fmi3EnterInitializationMode);
    visit("fmi3ExitInitializationMode", &Fmi3Api::fmi3ExitInitializationMode);
    visit("fmi3EnterEventMode", &Fmi3Api::fmi3EnterEventMode);
    visit("fmi3Terminate", &Fmi3Api::fmi3Terminate);
    visit("fmi3Reset", &Fmi3Api::fmi3Reset);
    visit("fmi3GetFloat32", &Fmi3Api::fmi3GetFloat32);
    visit("fmi3GetFloat64", &Fmi3Api::fmi3GetFloat64);
    visit("fmi3GetInt8", &Fmi3Api::fmi3GetInt8);
    visit("fmi3GetUInt8", &Fmi3Api::fmi3GetUInt8);
    visit("fmi3GetInt16", &Fmi3Api::fmi3GetInt16);
    visit("fmi3GetUInt16", &Fmi3Api::fmi3GetUInt16);
    visit("fmi3GetInt32", &Fmi3Api::fmi3GetInt32);
    visit("fmi3GetUInt32", &Fmi3Api::fmi3GetUInt32);
    visit("fmi3GetInt64", &Fmi3Api::fmi3GetInt64);
    visit("fmi3GetUInt64", &Fmi3Api::fmi3GetUInt64);
    visit("fmi3GetBoolean", &Fmi3Api::fmi3GetBoolean);
    visit("fmi3GetString", &Fmi3Api::fmi3GetString);
    visit("fmi3GetBinary", &Fmi3Api::fmi3GetBinary);
    visit("fmi3GetClock", &Fmi3Api::fmi3GetClock);
    visit("fmi3SetFloat32", &Fmi3Api::fmi3SetFloat32);
    visit("fmi3SetFloat64", &Fmi3Api::fmi3SetFloat64);
    visit("fmi3SetInt8", &Fmi3Api::fmi3SetInt8);
    visit("fmi3SetUInt8", &Fmi3Api::fmi3SetUInt8);
    visit("fmi3SetInt16", &Fmi3Api::fmi3SetInt16);
    visit("fmi3SetUInt16", &Fmi3Api::fmi3SetUInt16);
    visit("fmi3SetInt32", &Fmi3Api::fmi3SetInt32);
    visit("fmi3SetUInt32", &Fmi3Api::fmi3SetUInt32);
    visit("fmi3SetInt64", &Fmi3Api::fmi3SetInt64);
    visit("fmi3SetUInt64", &Fmi3Api::fmi3SetUInt64);
    visit("fmi3SetBoolean", &Fmi3Api::fmi3SetBoolean);
    visit("fmi3SetString", &Fmi3Api::fmi3SetString);
    visit("fmi3SetBinary", &Fmi3Api::fmi3SetBinary);
    visit("fmi3SetClock", &Fmi3Api::fmi3SetClock);
    visit("fmi3GetNumberOfVariableDependencies", &Fmi3Api::fmi3GetNumberOfVariableDependencies);
    visit("fmi3GetVariableDependencies", &Fmi3Api::fmi3GetVariableDependencies);
    visit("fmi3GetFMUState", &Fmi3Api::fmi3GetFMUState);
    visit("fmi3SetFMUState", &Fmi3Api::fmi3SetFMUState);
    visit("fmi3FreeFMUState", &Fmi3Api::fmi3FreeFMUState);
    visit("fmi3SerializedFMUStateSize", &Fmi3Api::fmi3SerializedFMUStateSize);
    visit("fmi3SerializeFMUState", &Fmi3Api::fmi3SerializeFMUState);
    visit("fmi3DeserializeFMUState", &Fmi3Api::fmi3DeserializeFMUState);
    visit("fmi3GetDirectionalDerivative", &Fmi3Api::fmi3GetDirectionalDerivative);
    visit("fmi3GetAdjointDerivative", &Fmi3Api::fmi3GetAdjointDerivative);
    visit("fmi3EnterConfigurationMode", &Fmi3Api::fmi3EnterConfigurationMode);
    visit("fmi3ExitConfigurationMode", &Fmi3Api::fmi3ExitConfigurationMode);
    visit("fmi3GetIntervalDecimal", &Fmi3Api::fmi3GetIntervalDecimal);
    visit("fmi3GetIntervalFraction", &Fmi3Api::fmi3GetIntervalFraction);
    visit("fmi3GetShiftDecimal", &Fmi3Api::fmi3GetShiftDecimal);
    visit("fmi3GetShiftFraction", &Fmi3Api::fmi3GetShiftFraction);
    visit("fmi3SetIntervalDecimal", &Fmi3Api::fmi3SetIntervalDecimal);
    visit("fmi3SetIntervalFraction", &Fmi3Api::fmi3SetIntervalFraction);
    visit("fmi3SetShiftDecimal", &Fmi3Api::fmi3SetShiftDecimal);
    visit("fmi3SetShiftFraction", &Fmi3Api::fmi3SetShiftFraction);
    visit("fmi3EvaluateDiscreteStates", &Fmi3Api::fmi3EvaluateDiscreteStates);
    visit("fmi3UpdateDiscreteStates", &Fmi3Api::fmi3UpdateDiscreteStates);
    visit("fmi3EnterContinuousTimeMode", &Fmi3Api::fmi3EnterContinuousTimeMode);
    visit("fmi3CompletedIntegratorStep", &Fmi3Api::fmi3CompletedIntegratorStep);
    visit("fmi3SetTime", &Fmi3Api::fmi3SetTime);
    visit("fmi3SetContinuousStates", &Fmi3Api::fmi3SetContinuousStates);
    visit("fmi3GetContinuousStateDerivatives", &Fmi3Api::fmi3GetContinuousStateDerivatives);
    visit("fmi3GetEventIndicators", &Fmi3Api::fmi3GetEventIndicators);
    visit("fmi3GetContinuousStates", &Fmi3Api::fmi3GetContinuousStates);
    visit("fmi3GetNominalsOfContinuousStates", &Fmi3Api::fmi3GetNominalsOfContinuousStates);
    visit("fmi3GetNumberOfEventIndicators", &Fmi3Api::fmi3GetNumberOfEventIndicators);
    visit("fmi3GetNumberOfContinuousStates", &Fmi3Api::fmi3GetNumberOfContinuousStates);
    visit("fmi3EnterStepMode", &Fmi3Api::fmi3EnterStepMode);
    visit("fmi3GetOutputDerivatives", &Fmi3Api::fmi3GetOutputDerivatives);
    visit("fmi3DoStep", &Fmi3Api::fmi3DoStep);
    // The video functions are left out on purpose: listed here, they would count as missing in
    // FMUs that never had them.
    visit("fmi3ActivateModelPartition", &Fmi3Api::fmi3ActivateModelPartition);
}

}  // namespace

// Works without a library, since it uses only the names and ignores the member pointers.
std::vector<std::string> Fmi3FunctionNames() {
    std::vector<std::string> names;
    ForEachFmi3Function([&](const char* name, auto) { names.emplace_back(name); });
    return names;
}

// Binds in one pass after loading. An incomplete library still gives a usable object; the caller
// decides from missing() whether the gaps matter.
Fmi3Library::Fmi3Library(const std::filesystem::path& path) : path_(path) {
    std::string reason;
    handle_ = platform::OpenLibrary(path, reason);
    // Thrown before there is a handle to close. The destructor does not run in this case, so it
    // never sees a null handle.
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path.string() + ": " + reason);
    // Takes the member by reference to its own function pointer type, so one lambda fills them
    // all. It returns whether the symbol was found.
    const auto bind = [&](const char* name, auto& member) {
        // A symbol that is not found gives null, which is copied like an address and keeps the
        // member null.
        void* address = platform::FindSymbol(handle_, name);
        // Both platforms guarantee that the data pointer converts to a function pointer.
        std::memcpy(&member, &address, sizeof address);
        return address != nullptr;
    };
    // `api_.*member` selects the field of this object's table that the pointer to member stands
    // for. If fmi3GetClock is the only symbol not found, missing_ ends up holding just that name.
    ForEachFmi3Function([&](const char* name, auto member) {
        if (!bind(name, api_.*member)) missing_.emplace_back(name);
    });
    // The result is ignored, so a library without the video channel is not reported as incomplete.
    // Fmi3Instance::fetchVideoPacket tests both pointers before using them.
    bind("getCorvaneVideoDataLength", api_.getCorvaneVideoDataLength);
    bind("getCorvaneVideoData", api_.getCorvaneVideoData);
}

// Closing the library ends the use of all pointers bound from it, including those in copies of the
// table. Destroy the instances first.
Fmi3Library::~Fmi3Library() { platform::CloseLibrary(handle_); }

}  // namespace corvane::host
