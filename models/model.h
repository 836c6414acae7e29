// The contract between the runtime and a model: the constants that fix the
// DataVector layout and the model's dimensions, the routine set the runtime
// calls, and the variable table that names every value reference for the
// model description. The runtime never mentions a particular model; each
// deliverable binds exactly one `Model` at build time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace corvane {

struct ModelStatus;
void ModelError(ModelStatus& status, double time, int terminate, const char* text);  // runtime/status.h

// Element type of the EventState: relation values and relation configuration.
using EventWord = std::int64_t;

enum class FmiKind { ModelExchange, CoSimulation };

struct ModelConstants {
    int dataVectorLength;    // N: doubles in the DataVector; value reference of minSampleStep
    int numVariables;        // streamed variables at indices 1 ... numVariables
    int numParameters;       // parameters right after the variables
    int numStates;
    int numEventIndicators;
    int numRelations;
    int eventStateLength;    // 0: the model has no EventState
    std::span<const int> stateRefs;
    std::span<const int> derivativeRefs;
    int firstAlgebraic;      // block copied between DataVector and StartValues
    int lastAlgebraic;
    int inputRef;
    std::array<double, 2> streamHeader;   // numVariables, numParameters: head of every result stream
    double defaultMinSampleStep;
    int numStrings;                       // entries of the string table
    std::span<const int> parameterTunable;  // numParameters entries; 0 = fixed after initialization

    // Index layout that follows from the counts.
    constexpr int firstParameter() const { return numVariables + 1; }
    constexpr int firstDerivative() const { return numVariables + numParameters + 1; }
    constexpr int firstPreValue() const { return firstDerivative() + numStates; }
    constexpr int firstIndicator() const { return firstPreValue() + numVariables; }
    constexpr int minSampleStepRef() const { return dataVectorLength; }
    constexpr int stringRef() const { return dataVectorLength + 1; }
};

// Routine set. Each routine works in place on the DataVector (time in slot 0)
// and, where the model has one, the EventState; none allocates, logs or
// touches the host. Failures are reported through ModelError into the status
// record the caller passes (the calling instance's own). A null pointer
// marks a routine the model does not have (and no caller uses).
struct ModelRoutines {
    void (*setDefaults)(double* dataVector, EventWord* eventState);
    void (*derivatives)(double time, double* dataVector);
    void (*outputs)(double* dataVector);
    void (*evaluate)(double* dataVector, int skip, ModelStatus& status);
    void (*initialize)(double* dataVector, EventWord* eventState, ModelStatus& status);
    void (*stepHook)(double* dataVector);
    int (*eventUpdate)(double* dataVector, EventWord* eventState, ModelStatus& status);
    void (*eventIndicators)(double time, const double* dataVector, double* indicators);
    int (*eventAction)(int code, double* dataVector);
    int (*updateSwitches)(double time, double* dataVector);
};

// What the model description says about a variable. Start values are not
// typed here: they are what setDefaults writes.
enum class Causality { parameter, calculatedParameter, input, output, local, independent };
enum class Variability { constant, fixed, tunable, discrete, continuous };
enum class Initial { none, exact, approx, calculated };

struct VariableInfo {
    int valueReference;
    const char* name;
    const char* description;
    const char* unit;            // nullptr: dimensionless or not physical
    Causality causality;
    Variability variability;
    Initial initial;
    int derivativeOf;            // value reference of the state this is the derivative of, or -1
};

// The knowns an unknown of the model structure depends on, as value
// references. `stated` false means the dependencies are not declared, which a
// host must read as "depends on every known".
struct Knowns {
    bool stated = false;
    int count = 0;
    std::array<int, 8> refs{};

    constexpr std::span<const int> list() const { return {refs.data(), static_cast<std::size_t>(count)}; }
};

// A declared dependency list; every argument is a value reference.
constexpr Knowns DependsOn(auto... refs) {
    static_assert(sizeof...(refs) <= 8, "Knowns holds at most eight references");
    return {true, static_cast<int>(sizeof...(refs)), {static_cast<int>(refs)...}};
}

// The dependencies of one unknown (an output, a state derivative or an
// initial unknown). At run time the knowns are the inputs, the continuous
// states and time; in initialization mode the inputs, time and the variables
// with an exact start value. An unknown without an entry depends on every known.
struct Dependency {
    int unknown;
    Knowns atRunTime;
    Knowns initially;
};

// The run a host starts with unless told otherwise. A tolerance or step size
// of 0 suggests none.
struct DefaultExperiment {
    double startTime;
    double stopTime;
    double tolerance;
    double stepSize;
};

struct Model {
    const char* modelIdentifier;  // library file name without ".so"
    const char* modelName;
    const char* description;
    const char* guid;
    FmiKind kind;
    ModelConstants constants;
    ModelRoutines routines;
    std::span<const VariableInfo> variables;  // the named DataVector entries, in value-reference order
    std::span<const Dependency> dependencies;
    DefaultExperiment defaultExperiment;
};

// The model a deliverable is built with; defined by the deliverable's binding.
const Model& BoundModel();

// The finiteness test used wherever a value is checked: NaN and +-infinity
// fail, every finite value (0.0 and -0.0 included) passes.
inline bool IsFinite(double x) { return x - x == 0.0; }

// The shared evaluation every model's `evaluate` follows, without its report:
// derivatives at the current point, the test of the first derivative slot,
// then the outputs (nullptr for a model without). False when the test fails;
// the outputs are then not computed. Routines known at compile time are
// called directly and inline.
template <typename Derivatives, typename Outputs>
inline bool EvaluatesFinite(Derivatives derivatives, Outputs outputs, int firstDerivativeRef, double* dataVector) {
    derivatives(dataVector[0], dataVector);
    // Only the first derivative is tested: it is the one every model divides into.
    if (!IsFinite(dataVector[firstDerivativeRef])) return false;
    if constexpr (!std::is_null_pointer_v<Outputs>) {
        if (outputs != nullptr) outputs(dataVector);
    }
    return true;
}

// The report of a failed evaluation.
inline void RaiseEvaluationFailure(ModelStatus& status, const double* dataVector) {
    ModelError(status, dataVector[0], 0, "index-1 and derivative evaluation failure");
}

// The shared evaluation with its report. The routines are template arguments,
// so they are called directly and inline where the model is evaluated.
template <auto kDerivatives, auto kOutputs>
inline void EvaluateModel(int firstDerivativeRef, double* dataVector, int skip, ModelStatus& status) {
    if (skip != 0) return;
    if (!EvaluatesFinite(kDerivatives, kOutputs, firstDerivativeRef, dataVector)) {
        RaiseEvaluationFailure(status, dataVector);
    }
}

}  // namespace corvane
