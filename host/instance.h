// The instance the simulator drives, whatever FMI version its library
// implements: FmuInstance (FMI 2.0) and Fmi3Instance (FMI 3.0) both are one.
// Every call has the same arguments and results in both versions (statuses
// and the event info have the same values); where the versions differ (how
// a Co-Simulation FMU says it ended the run, the types of values) the
// interface asks the question both can answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "host/model_description.h"
#include "runtime/fmi2.h"

namespace corvane::host {

// A Binary value: the bytes stay the library's (or the caller's, when set)
// until the next call.
struct BinaryValue {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// The C++ type of one value of each type, the same for both versions.
template <VariableType> struct ValueOf;
template <> struct ValueOf<VariableType::Real> { using type = double; };
template <> struct ValueOf<VariableType::Float32> { using type = float; };
template <> struct ValueOf<VariableType::Int8> { using type = std::int8_t; };
template <> struct ValueOf<VariableType::UInt8> { using type = std::uint8_t; };
template <> struct ValueOf<VariableType::Int16> { using type = std::int16_t; };
template <> struct ValueOf<VariableType::UInt16> { using type = std::uint16_t; };
template <> struct ValueOf<VariableType::Integer> { using type = std::int32_t; };
template <> struct ValueOf<VariableType::UInt32> { using type = std::uint32_t; };
template <> struct ValueOf<VariableType::Int64> { using type = std::int64_t; };
template <> struct ValueOf<VariableType::UInt64> { using type = std::uint64_t; };
template <> struct ValueOf<VariableType::Boolean> { using type = bool; };
template <> struct ValueOf<VariableType::String> { using type = const char*; };
template <> struct ValueOf<VariableType::Binary> { using type = BinaryValue; };
template <VariableType type>
using ValueType = typename ValueOf<type>::type;

// The FMI calls a failure message names; each version spells them its own way.
enum class Call {
    SetDebugLogging, SetupExperiment, EnterInitializationMode, ExitInitializationMode, Terminate,
    Get, Set, GetFMUState, SetFMUState, SerializeFMUState, DeserializeFMUState,
    EnterEventMode, UpdateDiscreteStates, EnterContinuousTimeMode, CompletedIntegratorStep, SetTime,
    SetContinuousStates, GetDerivatives, GetEventIndicators, GetContinuousStates, GetNominalsOfContinuousStates,
    DoStep, GetStatus, Reset, FreeFMUState, SerializedFMUStateSize
};

class Instance {
public:
    virtual ~Instance() = default;

    virtual bool fmi3() const = 0;
    // The name of the function of `call` in this version: "fmi2DoStep" or
    // "fmi3DoStep"; Get and Set are named for the type they access.
    const char* functionName(Call call, VariableType type = VariableType::Real) const;
    // A status as this version names it: "fmi2Discard" or "fmi3Discard".
    const char* statusName(fmi2Status status) const;

    // Values of one type: `values` holds every element of the variables in
    // turn (an array's elements row-major), FMI 3.0's nValues.
    template <VariableType type>
    fmi2Status get(std::span<const fmi2ValueReference> vr, std::span<ValueType<type>> values) {
        return getValues(type, vr, values.data(), values.size());
    }
    template <VariableType type>
    fmi2Status set(std::span<const fmi2ValueReference> vr, std::span<const ValueType<type>> values) {
        return setValues(type, vr, values.data(), values.size());
    }

    virtual fmi2Status setDebugLogging(bool loggingOn) = 0;
    virtual fmi2Status setupExperiment(std::optional<double> tolerance, double startTime,
                                       std::optional<double> stopTime) = 0;
    virtual fmi2Status enterInitializationMode() = 0;
    virtual fmi2Status exitInitializationMode() = 0;
    virtual fmi2Status terminate() = 0;
    virtual fmi2Status reset() = 0;
    virtual bool canReset() const = 0;

    virtual fmi2Status getFMUstate(void** state) = 0;
    virtual fmi2Status setFMUstate(void* state) = 0;
    virtual fmi2Status freeFMUstate(void** state) = 0;
    virtual fmi2Status serializedFMUstateSize(void* state, std::size_t* size) = 0;
    virtual fmi2Status serializeFMUstate(void* state, std::span<fmi2Byte> bytes) = 0;
    virtual fmi2Status deSerializeFMUstate(std::span<const fmi2Byte> bytes, void** state) = 0;

    // Model Exchange
    virtual fmi2Status enterEventMode() = 0;
    virtual fmi2Status newDiscreteStates(fmi2EventInfo& eventInfo) = 0;
    virtual fmi2Status enterContinuousTimeMode() = 0;
    virtual fmi2Status completedIntegratorStep(bool noSetFMUStatePriorToCurrentPoint, bool& enterEventMode,
                                               bool& terminateSimulation) = 0;
    virtual fmi2Status setTime(double time) = 0;
    virtual fmi2Status setContinuousStates(std::span<const double> x) = 0;
    virtual fmi2Status getDerivatives(std::span<double> derivatives) = 0;
    virtual fmi2Status getEventIndicators(std::span<double> indicators) = 0;
    virtual fmi2Status getContinuousStates(std::span<double> x) = 0;
    virtual fmi2Status getNominalsOfContinuousStates(std::span<double> nominals) = 0;

    // Co-Simulation
    virtual fmi2Status doStep(double currentCommunicationPoint, double communicationStepSize,
                              bool noSetFMUStatePriorToCurrentPoint) = 0;
    // After a step that returned `status`: when the model ended the
    // simulation in it, the time it reached. FMI 2.0 says so by discarding
    // the step and answering fmi2Terminated; FMI 3.0 by the step's
    // terminateSimulation with its lastSuccessfulTime.
    virtual std::optional<double> endedInStep(fmi2Status status, double currentCommunicationPoint) = 0;

    // The live data channel: the pending packet, or nothing when the library
    // lacks the channel or has no packet pending.
    virtual std::optional<std::vector<double>> fetchVideoPacket() = 0;

protected:
    friend class LoggedInstance;  // forwards the typed calls of the instance it logs
    Instance() = default;
    Instance(const Instance&) = default;
    Instance& operator=(const Instance&) = default;

    // `values` points to `count` values of ValueType<type>.
    virtual fmi2Status getValues(VariableType type, std::span<const fmi2ValueReference> vr, void* values,
                                 std::size_t count) = 0;
    virtual fmi2Status setValues(VariableType type, std::span<const fmi2ValueReference> vr, const void* values,
                                 std::size_t count) = 0;
};

// A number as the call logs of both versions show it: all seventeen digits.
std::string Number(double value);

}  // namespace corvane::host
