/*
 * Decorates an instance so that calls pass through to it and leave a line of text with function,
 * arguments and status. A call is forwarded to the inner instance, its arguments or results are
 * turned into text by the local helpers, and Logged writes the line and hands the status back
 * unchanged. Calls that only take input build their text alongside the forwarded call, while calls
 * that return data run first and are formatted afterwards. The inner instance's FMI version
 * decides how booleans and some arguments are spelled. A few calls are forwarded without a line.
 */
#include "host/logged_instance.h"

#include <cinttypes>

#include "host/library.h"

namespace corvane::host {
namespace {

const char* Bool(bool fmi3, bool value) {
    if (fmi3) return value ? "fmi3True" : "fmi3False";
    return value ? "fmi2True" : "fmi2False";
}

// Two digits per byte, high nibble first and with leading zeros kept: the bytes 0x2f 0x05 become
// "2f05". An empty value gives an empty string.
std::string Hex(const BinaryValue& value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < value.size; ++i) {
        text += kDigits[value.data[i] >> 4];
        text += kDigits[value.data[i] & 0xf];
    }
    return text;
}

// Formats an array as "[a, b]", with "[]" for a count of zero, in which case `values` is not read.
// The element type picks the branch at compile time, so each instantiation contains only the
// conversion that is valid for it.
template <typename T>
std::string List(const T* values, std::size_t count, bool fmi3) {
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) text += ", ";
        // Tested before the general case, because std::to_string would print a bool as 0 or 1
        // instead of the FMI constant.
        if constexpr (std::is_same_v<T, bool>) {
            text += Bool(fmi3, values[i]);
        } else if constexpr (std::is_same_v<T, const char*>) {
            // A null string is printed as a bare NULL, which keeps it apart from the quoted text
            // "NULL". Building a std::string from a null pointer would be undefined. Quotes inside
            // the text are not escaped.
            text += values[i] == nullptr ? std::string("NULL") : '"' + std::string(values[i]) + '"';
        } else if constexpr (std::is_same_v<T, BinaryValue>) {
            text += Hex(values[i]);
        } else if constexpr (std::is_floating_point_v<T>) {
            text += Number(values[i]);
        } else {
            // Also takes the 8-bit integers: std::to_string promotes them to int, so the value 65
            // prints as 65 and not as the letter A.
            text += std::to_string(values[i]);
        }
    }
    return text + "]";
}

// The values of a typed call: `values` holds `count` values of ValueType<type>.
std::string Values(VariableType type, const void* values, std::size_t count, bool fmi3) {
    // The type tag is the only description of the untyped buffer. A case that casts to the wrong
    // element type would step through memory with the wrong stride, so a new type needs its own
    // matching case.
    switch (type) {
        case VariableType::Real: return List(static_cast<const double*>(values), count, fmi3);
        case VariableType::Float32: return List(static_cast<const float*>(values), count, fmi3);
        case VariableType::Int8: return List(static_cast<const std::int8_t*>(values), count, fmi3);
        case VariableType::UInt8: return List(static_cast<const std::uint8_t*>(values), count, fmi3);
        case VariableType::Int16: return List(static_cast<const std::int16_t*>(values), count, fmi3);
        case VariableType::UInt16: return List(static_cast<const std::uint16_t*>(values), count, fmi3);
        case VariableType::Integer: return List(static_cast<const std::int32_t*>(values), count, fmi3);
        case VariableType::UInt32: return List(static_cast<const std::uint32_t*>(values), count, fmi3);
        case VariableType::Int64: return List(static_cast<const std::int64_t*>(values), count, fmi3);
        case VariableType::UInt64: return List(static_cast<const std::uint64_t*>(values), count, fmi3);
        case VariableType::Boolean: return List(static_cast<const bool*>(values), count, fmi3);
        case VariableType::String: return List(static_cast<const char* const*>(values), count, fmi3);
        case VariableType::Binary: return List(static_cast<const BinaryValue*>(values), count, fmi3);
        // Clock values are not formatted; the line shows an empty list whatever the count is.
        case VariableType::Clock: break;
    }
    return "[]";
}

}  // namespace

// Takes ownership of the instance, which must not be null because the other methods dereference it
// unchecked. The log stream is only borrowed and has to stay open until this object is destroyed.
LoggedInstance::LoggedInstance(std::unique_ptr<Instance> instance, std::FILE* callLog)
    : inner_(std::move(instance)), callLog_(callLog) {}

LoggedInstance::~LoggedInstance() {
    // The version has to be asked before the reset, since inner_ is null afterwards.
    const char* name = inner_->fmi3() ? "fmi3FreeInstance" : "fmi2FreeInstance";
    // Releasing explicitly here, instead of leaving it to the member's own destruction, puts the
    // line after whatever the inner instance writes while it is freed.
    inner_.reset();
    std::fprintf(callLog_, "%s()\n", name);
}

// Writes one line of the form name(arguments) -> status. `type` only helps to select the function
// name of typed get and set calls. The status is returned as it came, so callers can use the
// result as their own return value.
fmi2Status LoggedInstance::Logged(Call call, const std::string& arguments, fmi2Status status, VariableType type) const {
    std::fprintf(callLog_, "%s(%s) -> %s\n", functionName(call, type), arguments.c_str(), statusName(status));
    return status;
}

fmi2Status LoggedInstance::setDebugLogging(bool loggingOn) {
    // The category count 0 and the NULL list are fixed text, as this interface offers no way to
    // choose log categories.
    return Logged(Call::SetDebugLogging, std::string(Bool(fmi3(), loggingOn)) + ", 0, NULL",
                  inner_->setDebugLogging(loggingOn));
}

fmi2Status LoggedInstance::setupExperiment(std::optional<double> tolerance, double startTime,
                                           std::optional<double> stopTime) {
    // Forwarded for both versions before the version test: an FMI 3.0 instance still needs the
    // values, even though no line is written here.
    const fmi2Status status = inner_->setupExperiment(tolerance, startTime, stopTime);
    // FMI 3.0 passes the experiment with the initialization call: logged there.
    if (fmi3()) return status;
    // Only FMI 2.0 gets this far, hence the constant false given to Bool. An absent optional is
    // logged as fmi2False followed by a zero placeholder, so a missing stop time is still distinct
    // from a stop time of 0.
    return Logged(Call::SetupExperiment,
                  std::string(Bool(false, tolerance.has_value())) + ", " + Number(tolerance.value_or(0.0)) + ", " +
                      Number(startTime) + ", " + Bool(false, stopTime.has_value()) + ", " +
                      Number(stopTime.value_or(0.0)),
                  status);
}

fmi2Status LoggedInstance::enterInitializationMode() {
    return Logged(Call::EnterInitializationMode, "", inner_->enterInitializationMode());
}
fmi2Status LoggedInstance::exitInitializationMode() {
    return Logged(Call::ExitInitializationMode, "", inner_->exitInitializationMode());
}
fmi2Status LoggedInstance::terminate() { return Logged(Call::Terminate, "", inner_->terminate()); }
fmi2Status LoggedInstance::reset() { return Logged(Call::Reset, "", inner_->reset()); }

fmi2Status LoggedInstance::getFMUstate(void** state) {
    // State handles appear as fixed words, not as pointer values, so the log does not change with
    // the addresses of a particular run.
    return Logged(Call::GetFMUState, "&state", inner_->getFMUstate(state));
}
fmi2Status LoggedInstance::setFMUstate(void* state) {
    return Logged(Call::SetFMUState, "state", inner_->setFMUstate(state));
}
fmi2Status LoggedInstance::freeFMUstate(void** state) {
    return Logged(Call::FreeFMUState, "&state", inner_->freeFMUstate(state));
}
fmi2Status LoggedInstance::serializedFMUstateSize(void* state, std::size_t* size) {
    // The call must finish before *size is formatted. The order in which function arguments are
    // evaluated is unspecified, so nesting the call inside Logged could print the old size. *size
    // is read whatever the status is, so it must point to an initialized value.
    const fmi2Status status = inner_->serializedFMUstateSize(state, size);
    return Logged(Call::SerializedFMUStateSize, "state, size=" + std::to_string(*size), status);
}
fmi2Status LoggedInstance::serializeFMUstate(void* state, std::span<fmi2Byte> bytes) {
    // Only the length of the buffer is logged, not its contents, which keeps large states out of
    // the log.
    return Logged(Call::SerializeFMUState, "state, bytes, " + std::to_string(bytes.size()),
                  inner_->serializeFMUstate(state, bytes));
}
fmi2Status LoggedInstance::deSerializeFMUstate(std::span<const fmi2Byte> bytes, void** state) {
    return Logged(Call::DeserializeFMUState, "bytes, " + std::to_string(bytes.size()) + ", &state",
                  inner_->deSerializeFMUstate(bytes, state));
}

fmi2Status LoggedInstance::enterEventMode() { return Logged(Call::EnterEventMode, "", inner_->enterEventMode()); }

fmi2Status LoggedInstance::newDiscreteStates(fmi2EventInfo& eventInfo) {
    // Runs first because every logged argument is a result of this call.
    const fmi2Status status = inner_->newDiscreteStates(eventInfo);
    const bool v3 = fmi3();
    // Both versions fill the same fmi2EventInfo; only the name of the first flag and the spelling
    // of the booleans differ. nextEventTime is printed even when nextEventTimeDefined is false,
    // and then carries no meaning.
    return Logged(Call::UpdateDiscreteStates,
                  std::string(v3 ? "discreteStatesNeedUpdate=" : "newDiscreteStatesNeeded=") +
                      Bool(v3, eventInfo.newDiscreteStatesNeeded != fmi2False) +
                      ", terminateSimulation=" + Bool(v3, eventInfo.terminateSimulation != fmi2False) +
                      ", nominalsOfContinuousStatesChanged=" +
                      Bool(v3, eventInfo.nominalsOfContinuousStatesChanged != fmi2False) +
                      ", valuesOfContinuousStatesChanged=" +
                      Bool(v3, eventInfo.valuesOfContinuousStatesChanged != fmi2False) +
                      ", nextEventTimeDefined=" + Bool(v3, eventInfo.nextEventTimeDefined != fmi2False) +
                      ", nextEventTime=" + Number(eventInfo.nextEventTime),
                  status);
}

fmi2Status LoggedInstance::enterContinuousTimeMode() {
    return Logged(Call::EnterContinuousTimeMode, "", inner_->enterContinuousTimeMode());
}

fmi2Status LoggedInstance::completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                                   bool& terminateSimulation) {
    // The two flags are outputs, so they are read only after the call. The first argument is an
    // input and is logged without a name.
    const fmi2Status status =
        inner_->completedIntegratorStep(noSetFMUStatePriorToCurrentPoint, enterEventMode, terminateSimulation);
    return Logged(Call::CompletedIntegratorStep,
                  std::string(Bool(fmi3(), noSetFMUStatePriorToCurrentPoint)) +
                      ", enterEventMode=" + Bool(fmi3(), enterEventMode) +
                      ", terminateSimulation=" + Bool(fmi3(), terminateSimulation),
                  status);
}

fmi2Status LoggedInstance::setTime(double time) { return Logged(Call::SetTime, Number(time), inner_->setTime(time)); }

fmi2Status LoggedInstance::setContinuousStates(std::span<const double> x) {
    // The states are const input, so the text is the same whether it is built before or after the
    // forwarded call.
    return Logged(Call::SetContinuousStates, List(x.data(), x.size(), fmi3()) + ", " + std::to_string(x.size()),
                  inner_->setContinuousStates(x));
}
fmi2Status LoggedInstance::getDerivatives(std::span<double> derivatives) {
    // The derivatives are formatted after the call has filled them, as in the getters below. After
    // a failing call the line shows whatever the buffer holds, and the status tells whether the
    // numbers count.
    const fmi2Status status = inner_->getDerivatives(derivatives);
    return Logged(Call::GetDerivatives,
                  List(derivatives.data(), derivatives.size(), fmi3()) + ", " + std::to_string(derivatives.size()),
                  status);
}
fmi2Status LoggedInstance::getEventIndicators(std::span<double> indicators) {
    const fmi2Status status = inner_->getEventIndicators(indicators);
    return Logged(Call::GetEventIndicators,
                  List(indicators.data(), indicators.size(), fmi3()) + ", " + std::to_string(indicators.size()), status);
}
fmi2Status LoggedInstance::getContinuousStates(std::span<double> x) {
    const fmi2Status status = inner_->getContinuousStates(x);
    return Logged(Call::GetContinuousStates, List(x.data(), x.size(), fmi3()) + ", " + std::to_string(x.size()),
                  status);
}
fmi2Status LoggedInstance::getNominalsOfContinuousStates(std::span<double> nominals) {
    const fmi2Status status = inner_->getNominalsOfContinuousStates(nominals);
    return Logged(Call::GetNominalsOfContinuousStates,
                  List(nominals.data(), nominals.size(), fmi3()) + ", " + std::to_string(nominals.size()), status);
}

fmi2Status LoggedInstance::doStep(double currentCommunicationPoint, double communicationStepSize,
                                  bool noSetFMUStatePriorToCurrentPoint) {
    // Logs the point and the step size as passed, not the time the instance actually reached;
    // endedInStep can add that.
    return Logged(Call::DoStep,
                  Number(currentCommunicationPoint) + ", " + Number(communicationStepSize) + ", " +
                      Bool(fmi3(), noSetFMUStatePriorToCurrentPoint),
                  inner_->doStep(currentCommunicationPoint, communicationStepSize, noSetFMUStatePriorToCurrentPoint));
}

std::optional<double> LoggedInstance::endedInStep(fmi2Status status, double currentCommunicationPoint) {
    const std::optional<double> ended = inner_->endedInStep(status, currentCommunicationPoint);
    // Adds an indented line beneath the calls already logged, and only when the inner instance
    // reports an early end. Ordinary steps leave no trace here.
    if (ended) std::fprintf(callLog_, "  terminateSimulation, lastSuccessfulTime=%s\n", Number(*ended).c_str());
    return ended;
}

// Forwarded without a line, so fetching packets does not show up in the call log.
std::optional<std::vector<double>> LoggedInstance::fetchVideoPacket() { return inner_->fetchVideoPacket(); }

fmi2Status LoggedInstance::getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                                     std::size_t count) {
    // The values exist only once this call returns, so it cannot be nested in the Logged call.
    const fmi2Status status = inner_->getValues(type, vr, values, count);
    // References and values are counted separately: in FMI 3.0 one reference can name an array, so
    // a single reference with three values logs one entry in vr and three in value.
    return Logged(Call::Get, "vr=" + List(vr.data(), vr.size(), fmi3()) + ", value=" + Values(type, values, count, fmi3()),
                  status, type);
}

fmi2Status LoggedInstance::setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                                     std::size_t count) {
    // The inputs are const, so formatting them next to the call is independent of evaluation
    // order. Unlike in the untyped calls, `type` goes to Logged too, because the function name
    // depends on it.
    return Logged(Call::Set, "vr=" + List(vr.data(), vr.size(), fmi3()) + ", value=" + Values(type, values, count, fmi3()),
                  inner_->setValues(type, vr, values, count), type);
}

}  // namespace corvane::host
