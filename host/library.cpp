/*
 * Loads a model library, resolves its exported functions by name and keeps the results in a table
 * of typed pointers. One list of functions, walked by a visitor, drives both the name listing and
 * the binding, so the two agree in content and order. Construction opens the library first and
 * then fills the table. Functions it cannot find are recorded rather than treated as an error. The
 * bound pointers lead into the loaded library, so they are usable only while the object owning the
 * handle lives. Moving hands that ownership on.
 */
#include "host/library.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "host/platform.h"

namespace corvane::host {
namespace {

template <typename Function>
struct Binding {
    const char* name;
    Function Fmi2Api::*member;
};

// Visits every (name, member) pair of the kind; the visitor binds or lists it.
template <typename Visitor>
void ForEachFunction(Interface kind, Visitor&& visit) {
// The export name and the member pointer come from the same token, so a member of Fmi2Api must be
// spelled exactly like the symbol it binds. The members differ in type, so the visitor has to be
// generic.
#define CORVANE_BIND(name) visit(#name, &Fmi2Api::name)
    CORVANE_BIND(fmi2GetTypesPlatform);
    CORVANE_BIND(fmi2GetVersion);
    CORVANE_BIND(fmi2SetDebugLogging);
    CORVANE_BIND(fmi2Instantiate);
    CORVANE_BIND(fmi2FreeInstance);
    CORVANE_BIND(fmi2SetupExperiment);
    CORVANE_BIND(fmi2EnterInitializationMode);
    CORVANE_BIND(fmi2ExitInitializationMode);
    CORVANE_BIND(fmi2Terminate);
    CORVANE_BIND(fmi2Reset);
    CORVANE_BIND(fmi2GetReal);
    CORVANE_BIND(fmi2GetInteger);
    CORVANE_BIND(fmi2GetBoolean);
    CORVANE_BIND(fmi2GetString);
    CORVANE_BIND(fmi2SetReal);
    CORVANE_BIND(fmi2SetInteger);
    CORVANE_BIND(fmi2SetBoolean);
    CORVANE_BIND(fmi2SetString);
    CORVANE_BIND(fmi2GetFMUstate);
    CORVANE_BIND(fmi2SetFMUstate);
    CORVANE_BIND(fmi2FreeFMUstate);
    CORVANE_BIND(fmi2SerializedFMUstateSize);
    CORVANE_BIND(fmi2SerializeFMUstate);
    CORVANE_BIND(fmi2DeSerializeFMUstate);
    CORVANE_BIND(fmi2GetDirectionalDerivative);
    if (kind == Interface::ModelExchange) {
        CORVANE_BIND(fmi2EnterEventMode);
        CORVANE_BIND(fmi2NewDiscreteStates);
        CORVANE_BIND(fmi2EnterContinuousTimeMode);
        CORVANE_BIND(fmi2CompletedIntegratorStep);
        CORVANE_BIND(fmi2SetTime);
        CORVANE_BIND(fmi2SetContinuousStates);
        CORVANE_BIND(fmi2GetDerivatives);
        CORVANE_BIND(fmi2GetEventIndicators);
        CORVANE_BIND(fmi2GetContinuousStates);
        CORVANE_BIND(fmi2GetNominalsOfContinuousStates);
    } else {
        CORVANE_BIND(fmi2SetRealInputDerivatives);
        CORVANE_BIND(fmi2GetRealOutputDerivatives);
        CORVANE_BIND(fmi2DoStep);
        CORVANE_BIND(fmi2CancelStep);
        CORVANE_BIND(fmi2GetStatus);
        CORVANE_BIND(fmi2GetRealStatus);
        CORVANE_BIND(fmi2GetIntegerStatus);
        CORVANE_BIND(fmi2GetBooleanStatus);
        CORVANE_BIND(fmi2GetStringStatus);
    }
#undef CORVANE_BIND
}

}  // namespace

std::vector<std::string> FunctionNames(Interface kind) {
    std::vector<std::string> names;
    // The member pointer is ignored here; only the order of the visits matters, since missing()
    // follows it.
    ForEachFunction(kind, [&](const char* name, auto) { names.emplace_back(name); });
    return names;
}

FmuLibrary::FmuLibrary(const std::filesystem::path& path, Interface kind) : kind_(kind), path_(path) {
    std::string reason;
    handle_ = platform::OpenLibrary(path, reason);
    if (handle_ == nullptr) throw std::runtime_error("cannot load " + path.string() + ": " + reason);
    // The member's type changes with each visit, hence the auto parameter.
    ForEachFunction(kind, [&](const char* name, auto member) {
        void* address = platform::FindSymbol(handle_, name);
        if (address == nullptr) {
            missing_.emplace_back(name);
            // Leaves only this visit, so the remaining functions are still bound and the member
            // keeps its null default.
            return;
        }
        // Both platforms guarantee that the data pointer converts to a function pointer.
        std::memcpy(&(api_.*member), &address, sizeof address);
    });
    // Optional symbols are looked up outside the list, so their absence leaves a null pointer and
    // no entry in missing_.
    void* length = platform::FindSymbol(handle_, "getCorvaneVideoDataLength");
    void* data = platform::FindSymbol(handle_, "getCorvaneVideoData");
    std::memcpy(&api_.getCorvaneVideoDataLength, &length, sizeof length);
    std::memcpy(&api_.getCorvaneVideoData, &data, sizeof data);
}

FmuLibrary::~FmuLibrary() {
    if (handle_ != nullptr) platform::CloseLibrary(handle_);
}

// Nulling the source's handle leaves one owner, so the library is closed once. The table is
// copied, and its pointers stay valid through the new owner.
FmuLibrary::FmuLibrary(FmuLibrary&& other) noexcept
    : handle_(std::exchange(other.handle_, nullptr)),
      kind_(other.kind_),
      path_(std::move(other.path_)),
      api_(other.api_),
      missing_(std::move(other.missing_)) {}

FmuLibrary& FmuLibrary::operator=(FmuLibrary&& other) noexcept {
    // Without this test a self-move would close the library and then keep the closed handle.
    if (this != &other) {
        if (handle_ != nullptr) platform::CloseLibrary(handle_);
        handle_ = std::exchange(other.handle_, nullptr);
        kind_ = other.kind_;
        path_ = std::move(other.path_);
        api_ = other.api_;
        missing_ = std::move(other.missing_);
    }
    return *this;
}

void* FmuLibrary::symbol(const char* name) const { return platform::FindSymbol(handle_, name); }

const char* StatusName(fmi2Status status) {
    switch (status) {
        case fmi2OK: return "fmi2OK";
        case fmi2Warning: return "fmi2Warning";
        case fmi2Discard: return "fmi2Discard";
        case fmi2Error: return "fmi2Error";
        case fmi2Fatal: return "fmi2Fatal";
        case fmi2Pending: return "fmi2Pending";
    }
    // Reached only by a value outside the listed enumerators, such as an out-of-range integer
    // returned by a library.
    return "unknown status";
}

}  // namespace corvane::host
