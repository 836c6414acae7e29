/*
 * Drives one FMU instance through the FMI 2.0 C functions of a loaded library. A typical call
 * passes through Require, which throws if the library lacks the function, then runs on component_
 * and ends in Logged, which writes a line if a call log is open and hands the status back
 * unchanged. Error statuses are returned, not thrown, so the caller must judge them, and the order
 * of calls that FMI demands is not checked here. getValues and setValues choose the typed call at
 * run time and share booleans_ as a conversion buffer, so they must not run at the same time on
 * one instance.
 */
#include "host/fmu_instance.h"

#include <cstring>
#include <stdexcept>
#include <string_view>

namespace corvane::host {
namespace {

// Formats values for the call log, for example [1, 2]. T may be const or not, and remove_const
// lets both take the same branch.
template <typename T>
std::string List(std::span<T> values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0) text += ", ";
        if constexpr (std::is_convertible_v<T, std::string_view> || std::is_same_v<std::remove_const_t<T>, fmi2String>) {
            // A string the FMU left NULL must be caught here, because appending a null pointer to
            // a std::string is undefined. Real strings are quoted, so the text "NULL" and a null
            // pointer look different in the log.
            if (values[i] == nullptr) {
                text += "NULL";
            } else {
                text += '"';
                text += values[i];
                text += '"';
            }
        } else if constexpr (std::is_floating_point_v<std::remove_const_t<T>>) {
            text += Number(values[i]);
        } else {
            // fmi2Boolean is an int in FMI 2.0, so lists of booleans are logged as 1 and 0, while
            // single flags go through Bool.
            text += std::to_string(values[i]);
        }
    }
    return text + "]";
}

const char* Bool(bool value) { return value ? "fmi2True" : "fmi2False"; }

}  // namespace

// Hands the pointer back so that check and call fit in one expression. The check happens when a
// method is used, so a library that lacks a function can still serve for everything else.
template <typename Function>
Function FmuInstance::Require(Function function, const char* name) const {
    if (function == nullptr) throw std::runtime_error(std::string("the library does not export ") + name);
    return function;
}

// Formats every reference and value, which costs time on long lists, so the getters and setters
// call it only after logging() says a log is open.
template <typename T>
fmi2Status FmuInstance::LoggedValues(const char* name, std::span<const fmi2ValueReference> vr,
                                     std::span<const T> value, fmi2Status status) const {
    return Logged(name, "vr=" + List(vr) + ", value=" + List(value), status);
}

// Returns the status it was given, so a method can end in "return Logged(...)". The arguments text
// is built by the caller even when no log is open, which is why methods with longer text test
// logging() first.
fmi2Status FmuInstance::Logged(const char* name, const std::string& arguments, fmi2Status status) const {
    if (callLog_ != nullptr) {
        std::fprintf(callLog_, "%s(%s) -> %s\n", name, arguments.c_str(), StatusName(status));
    }
    return status;
}

FmuInstance::FmuInstance(const FmuLibrary& library, fmi2Type type, const std::string& instanceName,
                         const std::string& guid, const std::string& resourceUri,
                         const fmi2CallbackFunctions& callbacks, bool loggingOn, std::FILE* callLog)
    : api_(library.api()), callLog_(callLog) {
    // Both functions are required before an instance exists. Without the second check an instance
    // could be created that the destructor has no way to free.
    auto instantiate = Require(api_.fmi2Instantiate, "fmi2Instantiate");
    Require(api_.fmi2FreeInstance, "fmi2FreeInstance");
    // The address of the caller's own callbacks struct is passed on. If the library keeps that
    // pointer, the struct must outlive this object.
    component_ = instantiate(instanceName.c_str(), type, guid.c_str(), resourceUri.c_str(), &callbacks, fmi2False,
                             loggingOn ? fmi2True : fmi2False);
    // Written before the null check, so a failed instantiation leaves its line in the log too.
    if (callLog_ != nullptr) {
        std::fprintf(callLog_, "fmi2Instantiate(\"%s\", %s, \"%s\", \"%s\", visible=fmi2False, loggingOn=%s) -> %s\n",
                     instanceName.c_str(), type == fmi2ModelExchange ? "fmi2ModelExchange" : "fmi2CoSimulation",
                     guid.c_str(), resourceUri.c_str(), Bool(loggingOn), component_ != nullptr ? "instance" : "NULL");
    }
    // A throw from the constructor means the destructor does not run, so fmi2FreeInstance is not
    // called with a null component.
    if (component_ == nullptr) throw std::runtime_error("fmi2Instantiate returned NULL");
}

// Needs no Require: the constructor has already checked this function, and an exception leaving a
// destructor would end the program.
FmuInstance::~FmuInstance() {
    api_.fmi2FreeInstance(component_);
    if (callLog_ != nullptr) std::fprintf(callLog_, "fmi2FreeInstance()\n");
}

// Zero categories with a null list applies the switch to all of the FMU's log categories.
fmi2Status FmuInstance::setDebugLogging(bool loggingOn) {
    const auto status = Require(api_.fmi2SetDebugLogging, "fmi2SetDebugLogging")(
        component_, loggingOn ? fmi2True : fmi2False, 0, nullptr);
    return Logged("fmi2SetDebugLogging", std::string(Bool(loggingOn)) + ", 0, NULL", status);
}

// FMI 2.0 takes an optional value as a flag and a number. With no tolerance and a stop time of 10,
// the library gets fmi2False, 0.0, the start time, fmi2True and 10.0; a 0.0 behind fmi2False
// carries no meaning.
fmi2Status FmuInstance::setupExperiment(std::optional<double> tolerance, double startTime,
                                        std::optional<double> stopTime) {
    const auto status = Require(api_.fmi2SetupExperiment, "fmi2SetupExperiment")(
        component_, tolerance ? fmi2True : fmi2False, tolerance.value_or(0.0), startTime,
        stopTime ? fmi2True : fmi2False, stopTime.value_or(0.0));
    if (!logging()) return status;
    return Logged("fmi2SetupExperiment",
                  std::string(Bool(tolerance.has_value())) + ", " + Number(tolerance.value_or(0.0)) + ", " +
                      Number(startTime) + ", " + Bool(stopTime.has_value()) + ", " + Number(stopTime.value_or(0.0)),
                  status);
}

// The library call is an argument of Logged, so it has finished before the log line is written.
// The short methods below use the same form.
fmi2Status FmuInstance::enterInitializationMode() {
    return Logged("fmi2EnterInitializationMode", "",
                  Require(api_.fmi2EnterInitializationMode, "fmi2EnterInitializationMode")(component_));
}

fmi2Status FmuInstance::exitInitializationMode() {
    return Logged("fmi2ExitInitializationMode", "",
                  Require(api_.fmi2ExitInitializationMode, "fmi2ExitInitializationMode")(component_));
}

// Does not free the component; the destructor does that whether or not terminate was called.
fmi2Status FmuInstance::terminate() {
    return Logged("fmi2Terminate", "", Require(api_.fmi2Terminate, "fmi2Terminate")(component_));
}

fmi2Status FmuInstance::reset() { return Logged("fmi2Reset", "", Require(api_.fmi2Reset, "fmi2Reset")(component_)); }

// The getters and setters, called once per type and row: the call, and the
// call log's line out of line, so the common road stays small enough to
// inline into getValues and setValues.
#define CORVANE_GETTER(Method, Function, T)                                                                  \
    fmi2Status FmuInstance::Method(std::span<const fmi2ValueReference> vr, std::span<T> value) {            \
        const auto status = Require(api_.Function, #Function)(component_, vr.data(), vr.size(), value.data()); \
        if (!logging()) [[likely]] return status;                                                           \
        return LoggedValues(#Function, vr, std::span<const T>(value), status);                              \
    }
// The setters take const values and can hand the span to LoggedValues as it is; the getters
// convert theirs to a const span first.
#define CORVANE_SETTER(Method, Function, T)                                                                  \
    fmi2Status FmuInstance::Method(std::span<const fmi2ValueReference> vr, std::span<const T> value) {      \
        const auto status = Require(api_.Function, #Function)(component_, vr.data(), vr.size(), value.data()); \
        if (!logging()) [[likely]] return status;                                                           \
        return LoggedValues(#Function, vr, value, status);                                                  \
    }
// Only vr.size() reaches the library as the count, so value must hold at least that many elements;
// nothing here compares the two. After getString the characters still belong to the FMU, so copy
// them before calling it again.
CORVANE_GETTER(getReal, fmi2GetReal, fmi2Real)
CORVANE_GETTER(getInteger, fmi2GetInteger, fmi2Integer)
CORVANE_GETTER(getBoolean, fmi2GetBoolean, fmi2Boolean)
CORVANE_GETTER(getString, fmi2GetString, fmi2String)
CORVANE_SETTER(setReal, fmi2SetReal, fmi2Real)
CORVANE_SETTER(setInteger, fmi2SetInteger, fmi2Integer)
CORVANE_SETTER(setBoolean, fmi2SetBoolean, fmi2Boolean)
CORVANE_SETTER(setString, fmi2SetString, fmi2String)
#undef CORVANE_GETTER
#undef CORVANE_SETTER

fmi2Status FmuInstance::getFMUstate(fmi2FMUstate* state) {
    // A null *state asks the library to allocate a new state, and any other value is taken as an
    // earlier state to reuse. The caller must therefore set it before the first call.
    return Logged("fmi2GetFMUstate", "&state", Require(api_.fmi2GetFMUstate, "fmi2GetFMUstate")(component_, state));
}

fmi2Status FmuInstance::setFMUstate(fmi2FMUstate state) {
    return Logged("fmi2SetFMUstate", "state", Require(api_.fmi2SetFMUstate, "fmi2SetFMUstate")(component_, state));
}

// Takes the address of the handle so that the library can reset it to null once the state is
// freed.
fmi2Status FmuInstance::freeFMUstate(fmi2FMUstate* state) {
    return Logged("fmi2FreeFMUstate", "&state", Require(api_.fmi2FreeFMUstate, "fmi2FreeFMUstate")(component_, state));
}

// *size is read after the call whatever the status, so size must not be null and should point to
// an initialised value.
fmi2Status FmuInstance::serializedFMUstateSize(fmi2FMUstate state, std::size_t* size) {
    const auto status =
        Require(api_.fmi2SerializedFMUstateSize, "fmi2SerializedFMUstateSize")(component_, state, size);
    return Logged("fmi2SerializedFMUstateSize", "state, size=" + std::to_string(*size), status);
}

// The buffer needs the length that serializedFMUstateSize reported for the same state; its size is
// passed on unchecked.
fmi2Status FmuInstance::serializeFMUstate(fmi2FMUstate state, std::span<fmi2Byte> bytes) {
    const auto status =
        Require(api_.fmi2SerializeFMUstate, "fmi2SerializeFMUstate")(component_, state, bytes.data(), bytes.size());
    return Logged("fmi2SerializeFMUstate", "state, bytes, " + std::to_string(bytes.size()), status);
}

fmi2Status FmuInstance::deSerializeFMUstate(std::span<const fmi2Byte> bytes, fmi2FMUstate* state) {
    const auto status = Require(api_.fmi2DeSerializeFMUstate, "fmi2DeSerializeFMUstate")(component_, bytes.data(),
                                                                                          bytes.size(), state);
    return Logged("fmi2DeSerializeFMUstate", "bytes, " + std::to_string(bytes.size()) + ", &state", status);
}

fmi2Status FmuInstance::enterEventMode() {
    return Logged("fmi2EnterEventMode", "", Require(api_.fmi2EnterEventMode, "fmi2EnterEventMode")(component_));
}

// Runs a single event iteration. While newDiscreteStatesNeeded comes back true and no end is
// requested, the caller has to call again.
fmi2Status FmuInstance::newDiscreteStates(fmi2EventInfo& eventInfo) {
    const auto status = Require(api_.fmi2NewDiscreteStates, "fmi2NewDiscreteStates")(component_, &eventInfo);
    if (!logging()) return status;
    // Each flag is compared with fmi2False, so a nonzero value other than fmi2True also logs as
    // true.
    return Logged("fmi2NewDiscreteStates",
                  std::string("newDiscreteStatesNeeded=") + Bool(eventInfo.newDiscreteStatesNeeded != fmi2False) +
                      ", terminateSimulation=" + Bool(eventInfo.terminateSimulation != fmi2False) +
                      ", nominalsOfContinuousStatesChanged=" +
                      Bool(eventInfo.nominalsOfContinuousStatesChanged != fmi2False) +
                      ", valuesOfContinuousStatesChanged=" +
                      Bool(eventInfo.valuesOfContinuousStatesChanged != fmi2False) +
                      ", nextEventTimeDefined=" + Bool(eventInfo.nextEventTimeDefined != fmi2False) +
                      ", nextEventTime=" + Number(eventInfo.nextEventTime),
                  status);
}

fmi2Status FmuInstance::enterContinuousTimeMode() {
    return Logged("fmi2EnterContinuousTimeMode", "",
                  Require(api_.fmi2EnterContinuousTimeMode, "fmi2EnterContinuousTimeMode")(component_));
}

fmi2Status FmuInstance::completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                                bool& terminateSimulation) {
    // fmi2Boolean is an int, so the library cannot write straight into the caller's bools.
    // Starting from fmi2False means that a library that fails without writing requests neither
    // event mode nor an end.
    fmi2Boolean enter = fmi2False;
    fmi2Boolean terminate = fmi2False;
    const auto status = Require(api_.fmi2CompletedIntegratorStep, "fmi2CompletedIntegratorStep")(
        component_, noSetFMUStatePriorToCurrentPoint ? fmi2True : fmi2False, &enter, &terminate);
    // Both outputs are set even when the status is an error, so look at the status before acting
    // on them.
    enterEventMode = enter != fmi2False;
    terminateSimulation = terminate != fmi2False;
    if (!logging()) return status;
    return Logged("fmi2CompletedIntegratorStep",
                  std::string(Bool(noSetFMUStatePriorToCurrentPoint)) + ", enterEventMode=" + Bool(enterEventMode) +
                      ", terminateSimulation=" + Bool(terminateSimulation),
                  status);
}

fmi2Status FmuInstance::setTime(double time) {
    const auto status = Require(api_.fmi2SetTime, "fmi2SetTime")(component_, time);
    if (!logging()) return status;
    return Logged("fmi2SetTime", Number(time), status);
}

// Shared by the methods that pass one array of reals and its length. Const is "const" for the
// setter, whose values the library only reads, and empty for the getters, which explains the bare
// comma in their lines.
#define CORVANE_STATES(Method, Function, Const)                                                     \
    fmi2Status FmuInstance::Method(std::span<Const fmi2Real> values) {                             \
        const auto status = Require(api_.Function, #Function)(component_, values.data(), values.size()); \
        if (!logging()) return status;                                                              \
        return Logged(#Function, List(values) + ", " + std::to_string(values.size()), status);     \
    }
// The length of the span is the count the library sees, so the caller must size it to the model's
// number of continuous states or, for getEventIndicators, of event indicators.
CORVANE_STATES(setContinuousStates, fmi2SetContinuousStates, const)
CORVANE_STATES(getDerivatives, fmi2GetDerivatives, )
CORVANE_STATES(getEventIndicators, fmi2GetEventIndicators, )
CORVANE_STATES(getContinuousStates, fmi2GetContinuousStates, )
CORVANE_STATES(getNominalsOfContinuousStates, fmi2GetNominalsOfContinuousStates, )
#undef CORVANE_STATES

fmi2Status FmuInstance::doStep(double currentCommunicationPoint, double communicationStepSize,
                               bool noSetFMUStatePriorToCurrentPoint) {
    // fmi2Discard is returned like any other status; endedInStep, given the same communication
    // point, can then tell whether the model ended the simulation.
    const auto status = Require(api_.fmi2DoStep, "fmi2DoStep")(
        component_, currentCommunicationPoint, communicationStepSize,
        noSetFMUStatePriorToCurrentPoint ? fmi2True : fmi2False);
    if (!logging()) return status;
    return Logged("fmi2DoStep",
                  Number(currentCommunicationPoint) + ", " + Number(communicationStepSize) + ", " +
                      Bool(noSetFMUStatePriorToCurrentPoint),
                  status);
}

// The library writes directly into value, so it keeps the caller's number if nothing is written.
// endedInStep makes use of that.
fmi2Status FmuInstance::getRealStatus(fmi2StatusKind kind, double& value) {
    const auto status = Require(api_.fmi2GetRealStatus, "fmi2GetRealStatus")(component_, kind, &value);
    if (!logging()) return status;
    return Logged("fmi2GetRealStatus", std::to_string(kind) + ", value=" + Number(value), status);
}

fmi2Status FmuInstance::getBooleanStatus(fmi2StatusKind kind, bool& value) {
    fmi2Boolean result = fmi2False;
    const auto status = Require(api_.fmi2GetBooleanStatus, "fmi2GetBooleanStatus")(component_, kind, &result);
    // Assigned whatever the status: value becomes false if the library wrote nothing, even if it
    // was true before the call.
    value = result != fmi2False;
    if (!logging()) return status;
    return Logged("fmi2GetBooleanStatus", std::to_string(kind) + ", value=" + Bool(value), status);
}

std::optional<double> FmuInstance::endedInStep(fmi2Status status, double currentCommunicationPoint) {
    // The step was discarded because the model ended the simulation: it says
    // so through fmi2Terminated and keeps the time it reached.
    if (status != fmi2Discard) return std::nullopt;
    bool terminated = false;
    const fmi2Status asked = getBooleanStatus(fmi2Terminated, terminated);
    // A warning still counts as an answer. Termination has to be confirmed before the time is
    // asked for, because a last successful time alone does not show that the model ended.
    if ((asked != fmi2OK && asked != fmi2Warning) || !terminated) return std::nullopt;
    // Starts at the beginning of the step, the time returned if the library reports success
    // without writing one.
    double reached = currentCommunicationPoint;
    if (const fmi2Status read = getRealStatus(fmi2LastSuccessfulTime, reached); read != fmi2OK && read != fmi2Warning) {
        return std::nullopt;
    }
    return reached;
}

// The element type behind values must match type, with one exception to note: Boolean expects an
// array of bool, not of fmi2Boolean. count should equal vr.size(), since it sizes the buffer while
// the references set how many elements the library handles.
fmi2Status FmuInstance::getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                                  std::size_t count) {
    switch (type) {
        case VariableType::Real: return getReal(vr, std::span(static_cast<fmi2Real*>(values), count));
        case VariableType::Integer: return getInteger(vr, std::span(static_cast<fmi2Integer*>(values), count));
        case VariableType::String: return getString(vr, std::span(static_cast<fmi2String*>(values), count));
        case VariableType::Boolean: return getBooleanFlags(vr, static_cast<bool*>(values), count);
        default: break;  // no other type exists in FMI 2.0
    }
    // Reached only for a type without a case above; the library is not called and nothing is
    // logged.
    return fmi2Error;
}

// bool and fmi2Boolean differ in size, so the array cannot simply be cast as for the other types.
// The buffer is a member so that repeated calls reuse its memory once it has grown.
fmi2Status FmuInstance::getBooleanFlags(std::span<const fmi2ValueReference> vr, bool* flags, std::size_t count) {
    booleans_.resize(count);
    const fmi2Status status = getBoolean(vr, booleans_);
    // Copies even after a failed call, when the buffer may still hold values from an earlier one,
    // so flags mean something only with a good status.
    for (std::size_t i = 0; i < count; ++i) flags[i] = booleans_[i] != fmi2False;
    return status;
}

// The mirror of getValues, with the same rules for the element type and count.
fmi2Status FmuInstance::setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                                  std::size_t count) {
    switch (type) {
        case VariableType::Real: return setReal(vr, std::span(static_cast<const fmi2Real*>(values), count));
        case VariableType::Integer: return setInteger(vr, std::span(static_cast<const fmi2Integer*>(values), count));
        case VariableType::String: return setString(vr, std::span(static_cast<const fmi2String*>(values), count));
        case VariableType::Boolean: return setBooleanFlags(vr, static_cast<const bool*>(values), count);
        default: break;
    }
    return fmi2Error;
}

// Here the conversion comes before the call, and it overwrites all count elements, so nothing from
// an earlier call reaches the library.
fmi2Status FmuInstance::setBooleanFlags(std::span<const fmi2ValueReference> vr, const bool* flags,
                                        std::size_t count) {
    booleans_.resize(count);
    for (std::size_t i = 0; i < count; ++i) booleans_[i] = flags[i] ? fmi2True : fmi2False;
    return setBoolean(vr, booleans_);
}

std::optional<std::vector<double>> FmuInstance::fetchVideoPacket() {
    // These two functions are not part of FMI 2.0, so a library without them is normal and gives
    // nullopt where Require would throw. Both are needed, as the first supplies the buffer length
    // for the second.
    if (api_.getCorvaneVideoDataLength == nullptr || api_.getCorvaneVideoData == nullptr) return std::nullopt;
    int length = 0;
    const auto lengthStatus = api_.getCorvaneVideoDataLength(component_, &length);
    if (logging()) Logged("getCorvaneVideoDataLength", "length=" + std::to_string(length), lengthStatus);
    // Also protects the cast below, where a length of -1 would turn into an enormous size.
    if (lengthStatus != fmi2OK || length <= 0) return std::nullopt;
    // The data call is given no length, so the library must write no more doubles than it has just
    // announced.
    std::vector<double> packet(static_cast<std::size_t>(length));
    const auto dataStatus = api_.getCorvaneVideoData(component_, packet.data());
    if (logging()) Logged("getCorvaneVideoData", "data[" + std::to_string(length) + "]", dataStatus);
    // Only fmi2OK is accepted, so a packet that comes with a warning is dropped, stricter than
    // endedInStep. The caller sees the same nullopt for no support, no packet and a failed call.
    if (dataStatus != fmi2OK) return std::nullopt;
    return packet;
}

}  // namespace corvane::host
