/*
 * Drives one FMI 3.0 instance through calls that take and return FMI 2.0 types. A call takes its
 * function pointer from a copy of the library's table, passes the stored instance with the
 * arguments and casts the status it gets back. A function the library lacks shows only when it is
 * needed, as an exception from Require, while the video channel just yields no value. Two calls
 * leave state for a later one: setupExperiment for enterInitializationMode, and doStep for
 * endedInStep. The Fmi3Library must outlive the instance, because the copied pointers lead into
 * the loaded library and the destructor still calls one.
 */
#include "host/fmi3_instance.h"

#include <stdexcept>

namespace corvane::host {
namespace {

// Returns the pointer unchanged, so a caller can check and call it in one expression. Loading
// accepts a library with functions missing, so this is where a null pointer is stopped before it
// is called.
template <typename Function>
Function Require(Function function, const char* name) {
    // With a null fmi3Reset, for example, the text is "the library does not export fmi3Reset".
    if (function == nullptr) throw std::runtime_error(std::string("the library does not export ") + name);
    return function;
}

// The statuses have the same values in both versions.
fmi2Status Status(fmi3Status status) { return static_cast<fmi2Status>(status); }

// FMI 3.0 sends finished text and no instance name: recorded as the text of
// a "%s" format, so a '%' in it stays as it is.
void RecordFmi3Message(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                       fmi3String message) {
    // A null category or message becomes empty text, because formatting a null pointer with "%s"
    // is undefined. The environment goes through untouched: it is the logger address that
    // MakeFmi3Callbacks stored.
    RecordingLogger::Callback(environment, "", Status(status), category != nullptr ? category : "", "%s",
                              message != nullptr ? message : "");
}

}  // namespace

// Stores the address of the logger, not a copy. The logger must therefore outlive any instance
// created with these callbacks, including its destruction, during which the library may still send
// messages.
Fmi3Callbacks MakeFmi3Callbacks(RecordingLogger& logger) { return {&RecordFmi3Message, &logger}; }

// Copies the function table, then instantiates for the given type; a type other than
// fmi2ModelExchange takes the Co-Simulation branch. The destructor does not run when a constructor
// throws, so each throw here happens while there is no instance to free.
Fmi3Instance::Fmi3Instance(const Fmi3Library& library, fmi2Type type, const std::string& instanceName,
                           const std::string& instantiationToken, const std::string& resourceLocation,
                           const Fmi3Callbacks& callbacks, bool loggingOn)
    : api_(library.api()) {
    // Checked before anything is instantiated: otherwise an instance could exist that cannot be
    // freed. It also lets the destructor call the pointer without a check.
    Require(api_.fmi3FreeInstance, "fmi3FreeInstance");
    // The pointer refers to the caller's string, which lives through the instantiate call below.
    const char* resources = resourceLocation.empty() ? nullptr : resourceLocation.c_str();
    if (type == fmi2ModelExchange) {
        // The first false is the visible flag, so the FMU is asked to run without a user
        // interface. Scheduled Execution has no branch here.
        instance_ = Require(api_.fmi3InstantiateModelExchange, "fmi3InstantiateModelExchange")(
            instanceName.c_str(), instantiationToken.c_str(), resources, false, loggingOn, callbacks.environment,
            callbacks.logMessage);
    } else {
        // After visible and loggingOn come event mode and early return, both off, then an empty
        // list of intermediate variables. The final null pointer is the intermediate update
        // callback, which is not needed with that list empty.
        instance_ = Require(api_.fmi3InstantiateCoSimulation, "fmi3InstantiateCoSimulation")(
            instanceName.c_str(), instantiationToken.c_str(), resources, false, loggingOn, false, false, nullptr, 0,
            callbacks.environment, callbacks.logMessage, nullptr);
    }
    if (instance_ == nullptr) throw std::runtime_error("fmi3Instantiate returned NULL");
}

// Frees the instance without calling terminate first, so a driver that wants fmi3Terminate has to
// call it itself.
Fmi3Instance::~Fmi3Instance() { api_.fmi3FreeInstance(instance_); }

// Zero categories with a null list applies the switch to all log categories rather than to chosen
// ones.
fmi2Status Fmi3Instance::setDebugLogging(bool loggingOn) {
    return Status(Require(api_.fmi3SetDebugLogging, "fmi3SetDebugLogging")(instance_, loggingOn, 0, nullptr));
}

// Makes no call into the library, so it returns fmi2OK whatever the values are; the library can
// reject them only in enterInitializationMode. It has to be called before that, or the defaults go
// out: no tolerance, start time 0.0 and no stop time.
fmi2Status Fmi3Instance::setupExperiment(std::optional<double> tolerance, double startTime,
                                         std::optional<double> stopTime) {
    tolerance_ = tolerance;
    startTime_ = startTime;
    stopTime_ = stopTime;
    return fmi2OK;
}

// Each optional is sent as a flag and a number. A stop time of 10.0 goes out as true and 10.0, an
// absent one as false and 0.0, where the flag tells the library to ignore the number. The stored
// values stay in place afterwards.
fmi2Status Fmi3Instance::enterInitializationMode() {
    return Status(Require(api_.fmi3EnterInitializationMode, "fmi3EnterInitializationMode")(
        instance_, tolerance_.has_value(), tolerance_.value_or(0.0), startTime_, stopTime_.has_value(),
        stopTime_.value_or(0.0)));
}

fmi2Status Fmi3Instance::exitInitializationMode() {
    return Status(Require(api_.fmi3ExitInitializationMode, "fmi3ExitInitializationMode")(instance_));
}

fmi2Status Fmi3Instance::terminate() { return Status(Require(api_.fmi3Terminate, "fmi3Terminate")(instance_)); }

// Leaves the stored tolerance and times alone, so a later enterInitializationMode sends them again
// unless setupExperiment replaces them. canReset tells beforehand whether this call would throw
// for a missing function.
fmi2Status Fmi3Instance::reset() { return Status(Require(api_.fmi3Reset, "fmi3Reset")(instance_)); }

fmi2Status Fmi3Instance::getReal(std::span<const fmi2ValueReference> vr, std::span<double> value) {
    return Status(Require(api_.fmi3GetFloat64, "fmi3GetFloat64")(instance_, vr.data(), vr.size(), value.data(),
                                                                  value.size()));
}

fmi2Status Fmi3Instance::setReal(std::span<const fmi2ValueReference> vr, std::span<const double> value) {
    return Status(Require(api_.fmi3SetFloat64, "fmi3SetFloat64")(instance_, vr.data(), vr.size(), value.data(),
                                                                  value.size()));
}

// The library writes pointers to its own text into the span. Copy the text before calling the
// library again if it is needed for longer.
fmi2Status Fmi3Instance::getString(std::span<const fmi2ValueReference> vr, std::span<fmi2String> value) {
    return Status(Require(api_.fmi3GetString, "fmi3GetString")(instance_, vr.data(), vr.size(), value.data(),
                                                                value.size()));
}

fmi2Status Fmi3Instance::setString(std::span<const fmi2ValueReference> vr, std::span<const fmi2String> value) {
    return Status(Require(api_.fmi3SetString, "fmi3SetString")(instance_, vr.data(), vr.size(), value.data(),
                                                                value.size()));
}

// The state handle belongs to the library that wrote it; give it back through freeFMUstate while
// this instance still exists.
fmi2Status Fmi3Instance::getFMUstate(fmi3FMUState* state) {
    return Status(Require(api_.fmi3GetFMUState, "fmi3GetFMUState")(instance_, state));
}

fmi2Status Fmi3Instance::setFMUstate(fmi3FMUState state) {
    return Status(Require(api_.fmi3SetFMUState, "fmi3SetFMUState")(instance_, state));
}

// Takes the address of the handle, not the handle itself, so that the library can clear it once
// the state is freed.
fmi2Status Fmi3Instance::freeFMUstate(fmi3FMUState* state) {
    return Status(Require(api_.fmi3FreeFMUState, "fmi3FreeFMUState")(instance_, state));
}

fmi2Status Fmi3Instance::serializedFMUstateSize(fmi3FMUState state, std::size_t* size) {
    return Status(Require(api_.fmi3SerializedFMUStateSize, "fmi3SerializedFMUStateSize")(instance_, state, size));
}

// The span must have the size that serializedFMUstateSize gave for this same state. The cast only
// changes the byte type from the FMI 2.0 one to the FMI 3.0 one; no data is converted.
fmi2Status Fmi3Instance::serializeFMUstate(fmi3FMUState state, std::span<fmi2Byte> bytes) {
    return Status(Require(api_.fmi3SerializeFMUState, "fmi3SerializeFMUState")(
        instance_, state, reinterpret_cast<fmi3Byte*>(bytes.data()), bytes.size()));
}

fmi2Status Fmi3Instance::deSerializeFMUstate(std::span<const fmi2Byte> bytes, fmi3FMUState* state) {
    return Status(Require(api_.fmi3DeserializeFMUState, "fmi3DeserializeFMUState")(
        instance_, reinterpret_cast<const fmi3Byte*>(bytes.data()), bytes.size(), state));
}

fmi2Status Fmi3Instance::enterEventMode() {
    return Status(Require(api_.fmi3EnterEventMode, "fmi3EnterEventMode")(instance_));
}

// FMI 3.0 writes each result through its own pointer to bool, whereas fmi2EventInfo holds integer
// booleans, so locals receive the results and are converted afterwards.
fmi2Status Fmi3Instance::newDiscreteStates(fmi2EventInfo& eventInfo) {
    bool needUpdate = false;
    bool terminateSimulation = false;
    bool nominalsChanged = false;
    bool valuesChanged = false;
    bool nextEventTimeDefined = false;
    double nextEventTime = 0.0;
    const fmi3Status status = Require(api_.fmi3UpdateDiscreteStates, "fmi3UpdateDiscreteStates")(
        instance_, &needUpdate, &terminateSimulation, &nominalsChanged, &valuesChanged, &nextEventTimeDefined,
        &nextEventTime);
    // The copy is made whatever the status is. If the call fails before writing anything, the
    // caller gets the initial values, false and 0.0, rather than what an earlier call left in
    // eventInfo.
    eventInfo.newDiscreteStatesNeeded = needUpdate ? fmi2True : fmi2False;
    eventInfo.terminateSimulation = terminateSimulation ? fmi2True : fmi2False;
    eventInfo.nominalsOfContinuousStatesChanged = nominalsChanged ? fmi2True : fmi2False;
    eventInfo.valuesOfContinuousStatesChanged = valuesChanged ? fmi2True : fmi2False;
    eventInfo.nextEventTimeDefined = nextEventTimeDefined ? fmi2True : fmi2False;
    // Carries meaning only when nextEventTimeDefined is true.
    eventInfo.nextEventTime = nextEventTime;
    return Status(status);
}

fmi2Status Fmi3Instance::enterContinuousTimeMode() {
    return Status(Require(api_.fmi3EnterContinuousTimeMode, "fmi3EnterContinuousTimeMode")(instance_));
}

// The two references are handed over as addresses, so the library writes straight into the
// caller's variables. Here enterEventMode is the output parameter, which hides the method of that
// name.
fmi2Status Fmi3Instance::completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                                 bool& terminateSimulation) {
    return Status(Require(api_.fmi3CompletedIntegratorStep, "fmi3CompletedIntegratorStep")(
        instance_, noSetFMUStatePriorToCurrentPoint, &enterEventMode, &terminateSimulation));
}

fmi2Status Fmi3Instance::setTime(double time) {
    return Status(Require(api_.fmi3SetTime, "fmi3SetTime")(instance_, time));
}

fmi2Status Fmi3Instance::setContinuousStates(std::span<const double> x) {
    return Status(Require(api_.fmi3SetContinuousStates, "fmi3SetContinuousStates")(instance_, x.data(), x.size()));
}

fmi2Status Fmi3Instance::getDerivatives(std::span<double> derivatives) {
    return Status(Require(api_.fmi3GetContinuousStateDerivatives, "fmi3GetContinuousStateDerivatives")(
        instance_, derivatives.data(), derivatives.size()));
}

fmi2Status Fmi3Instance::getEventIndicators(std::span<double> indicators) {
    return Status(Require(api_.fmi3GetEventIndicators, "fmi3GetEventIndicators")(instance_, indicators.data(),
                                                                                  indicators.size()));
}

fmi2Status Fmi3Instance::getContinuousStates(std::span<double> x) {
    return Status(Require(api_.fmi3GetContinuousStates, "fmi3GetContinuousStates")(instance_, x.data(), x.size()));
}

fmi2Status Fmi3Instance::getNominalsOfContinuousStates(std::span<double> nominals) {
    return Status(Require(api_.fmi3GetNominalsOfContinuousStates, "fmi3GetNominalsOfContinuousStates")(
        instance_, nominals.data(), nominals.size()));
}

// Sends the addresses of the fields in doStep_, which then hold this step's outputs until the next
// doStep.
fmi2Status Fmi3Instance::doStep(double currentCommunicationPoint, double communicationStepSize,
                                bool noSetFMUStatePriorToCurrentPoint) {
    // Cleared first, so a call that fails before writing its outputs cannot leave the
    // terminateSimulation of an earlier step for endedInStep to find.
    doStep_ = {};
    return Status(Require(api_.fmi3DoStep, "fmi3DoStep")(
        instance_, currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint,
        &doStep_.eventHandlingNeeded, &doStep_.terminateSimulation, &doStep_.earlyReturn,
        &doStep_.lastSuccessfulTime));
}

// Call it with the status of the latest doStep, since it reads what that step stored. The
// communication point is not needed, because the library reports the time it reached itself. OK,
// warning and discard pass the test below; error and fatal do not.
std::optional<double> Fmi3Instance::endedInStep(fmi2Status status, double /*currentCommunicationPoint*/) {
    // A step that fails for another reason also says terminateSimulation
    // when the FMU cannot go on: that is a failure, reported as one.
    if (status > fmi2Discard || !doStep_.terminateSimulation) return std::nullopt;
    // For a step from 1.0 to 1.5 in which the FMU ends the simulation at 1.2, this is 1.2.
    return doStep_.lastSuccessfulTime;
}

// The type picks both the function and the element type of the buffer. Nothing checks the buffer
// at run time: it must hold `count` elements of exactly the type its case casts to. `count` is the
// number of values, which arrays can make larger than the number of references.
fmi2Status Fmi3Instance::getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                                   std::size_t count) {
    // Generic, so one body serves the different function types. A case that pairs a function with
    // the wrong pointer type, such as fmi3GetFloat32 with double*, does not compile.
    const auto get = [&](auto function, const char* name, auto* typed) {
        return Status(Require(function, name)(instance_, vr.data(), vr.size(), typed, count));
    };
    switch (type) {
        case VariableType::Real: return get(api_.fmi3GetFloat64, "fmi3GetFloat64", static_cast<double*>(values));
        case VariableType::Float32: return get(api_.fmi3GetFloat32, "fmi3GetFloat32", static_cast<float*>(values));
        case VariableType::Int8: return get(api_.fmi3GetInt8, "fmi3GetInt8", static_cast<fmi3Int8*>(values));
        case VariableType::UInt8: return get(api_.fmi3GetUInt8, "fmi3GetUInt8", static_cast<fmi3UInt8*>(values));
        case VariableType::Int16: return get(api_.fmi3GetInt16, "fmi3GetInt16", static_cast<fmi3Int16*>(values));
        case VariableType::UInt16: return get(api_.fmi3GetUInt16, "fmi3GetUInt16", static_cast<fmi3UInt16*>(values));
        case VariableType::Integer: return get(api_.fmi3GetInt32, "fmi3GetInt32", static_cast<fmi3Int32*>(values));
        case VariableType::UInt32: return get(api_.fmi3GetUInt32, "fmi3GetUInt32", static_cast<fmi3UInt32*>(values));
        case VariableType::Int64: return get(api_.fmi3GetInt64, "fmi3GetInt64", static_cast<fmi3Int64*>(values));
        case VariableType::UInt64: return get(api_.fmi3GetUInt64, "fmi3GetUInt64", static_cast<fmi3UInt64*>(values));
        // The elements are bool, not the integer fmi2Boolean, so a buffer laid out for FMI 2.0
        // does not fit.
        case VariableType::Boolean: return get(api_.fmi3GetBoolean, "fmi3GetBoolean", static_cast<fmi3Boolean*>(values));
        case VariableType::String: return get(api_.fmi3GetString, "fmi3GetString", static_cast<fmi3String*>(values));
        case VariableType::Binary: {
            // Cleared to size 0 and null, so an entry the library does not fill reads as empty
            // rather than as a value from an earlier call.
            binarySizes_.assign(count, 0);
            binaryData_.assign(count, nullptr);
            const fmi3Status status = Require(api_.fmi3GetBinary, "fmi3GetBinary")(
                instance_, vr.data(), vr.size(), binarySizes_.data(), binaryData_.data(), count);
            auto* binaries = static_cast<BinaryValue*>(values);
            // Only pointers and sizes are paired up; the bytes stay in the library's memory, so
            // copy them before calling it again.
            for (std::size_t i = 0; i < count; ++i) binaries[i] = {binaryData_[i], binarySizes_[i]};
            return Status(status);
        }
        // Clocks are not read here: the call ends in fmi2Error without reaching the library.
        case VariableType::Clock: break;
    }
    return fmi2Error;
}

// The counterpart of getValues, with the same rules for the type, the buffer and `count`.
fmi2Status Fmi3Instance::setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                                   std::size_t count) {
    const auto set = [&](auto function, const char* name, const auto* typed) {
        return Status(Require(function, name)(instance_, vr.data(), vr.size(), typed, count));
    };
    switch (type) {
        case VariableType::Real: return set(api_.fmi3SetFloat64, "fmi3SetFloat64", static_cast<const double*>(values));
        case VariableType::Float32: return set(api_.fmi3SetFloat32, "fmi3SetFloat32", static_cast<const float*>(values));
        case VariableType::Int8: return set(api_.fmi3SetInt8, "fmi3SetInt8", static_cast<const fmi3Int8*>(values));
        case VariableType::UInt8: return set(api_.fmi3SetUInt8, "fmi3SetUInt8", static_cast<const fmi3UInt8*>(values));
        case VariableType::Int16: return set(api_.fmi3SetInt16, "fmi3SetInt16", static_cast<const fmi3Int16*>(values));
        case VariableType::UInt16: return set(api_.fmi3SetUInt16, "fmi3SetUInt16", static_cast<const fmi3UInt16*>(values));
        case VariableType::Integer: return set(api_.fmi3SetInt32, "fmi3SetInt32", static_cast<const fmi3Int32*>(values));
        case VariableType::UInt32: return set(api_.fmi3SetUInt32, "fmi3SetUInt32", static_cast<const fmi3UInt32*>(values));
        case VariableType::Int64: return set(api_.fmi3SetInt64, "fmi3SetInt64", static_cast<const fmi3Int64*>(values));
        case VariableType::UInt64: return set(api_.fmi3SetUInt64, "fmi3SetUInt64", static_cast<const fmi3UInt64*>(values));
        case VariableType::Boolean:
            return set(api_.fmi3SetBoolean, "fmi3SetBoolean", static_cast<const fmi3Boolean*>(values));
        case VariableType::String: return set(api_.fmi3SetString, "fmi3SetString", static_cast<const fmi3String*>(values));
        case VariableType::Binary: {
            const auto* binaries = static_cast<const BinaryValue*>(values);
            // Resizing is enough here, unlike in getValues, because the loop overwrites every
            // entry. Two values of 3 and 5 bytes give the sizes {3, 5} and two pointers to the
            // caller's bytes, which must stay valid until the call returns. Both vectors are
            // shared with getValues.
            binarySizes_.resize(count);
            binaryData_.resize(count);
            for (std::size_t i = 0; i < count; ++i) {
                binarySizes_[i] = binaries[i].size;
                binaryData_[i] = binaries[i].data;
            }
            return Status(Require(api_.fmi3SetBinary, "fmi3SetBinary")(instance_, vr.data(), vr.size(),
                                                                        binarySizes_.data(), binaryData_.data(), count));
        }
        case VariableType::Clock: break;
    }
    return fmi2Error;
}

// Asks for the length first and then for that many doubles. A library without the two functions, a
// status other than fmi2OK (a warning included) and an empty packet all give nullopt, so the
// caller cannot tell these apart.
std::optional<std::vector<double>> Fmi3Instance::fetchVideoPacket() {
    if (api_.getCorvaneVideoDataLength == nullptr || api_.getCorvaneVideoData == nullptr) return std::nullopt;
    int length = 0;
    if (api_.getCorvaneVideoDataLength(instance_, &length) != fmi2OK || length <= 0) return std::nullopt;
    // The length counts doubles, not bytes. It was checked to be positive before this cast, since
    // -1 would turn into an enormous size.
    std::vector<double> packet(static_cast<std::size_t>(length));
    if (api_.getCorvaneVideoData(instance_, packet.data()) != fmi2OK) return std::nullopt;
    return packet;
}

}  // namespace corvane::host
