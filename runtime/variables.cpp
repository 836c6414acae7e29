// Numeric variable access by value reference: real references index the
// DataVector (reference N is minSampleStep), integer references the EventState
// words; there are no boolean variables.
#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/lifecycle.h"
#include "runtime/logging.h"
#include "runtime/routines.h"

using namespace corvane;

namespace corvane {

bool AccessorArraysRefused(ModelInstance& instance, const char* name, size_t nvr, const void* vr, const void* value) {
    if (nvr == 0) return false;
    return CheckNullArgument(&instance, name, "vr[]", vr) != 0 || CheckNullArgument(&instance, name, "value[]", value) != 0;
}

}  // namespace corvane

namespace {

int CountOf(size_t nvr) { return static_cast<int>(nvr); }

// The prologue every accessor shares: call state, then the two arrays when there are elements.
bool PrologueFails(ModelInstance* instance, const char* name, int mask, size_t nvr, const void* vr,
                   const void* value) {
    if (CheckCallState(instance, name, mask) != 0) return true;
    return AccessorArraysRefused(*instance, name, nvr, vr, value);
}

// Whether the real accessors' common road is open, tested without a call:
// a live instance with loggingOn clear, and elements with their two arrays.
// Anything else (a call without elements too) takes the checked road, which
// runs PrologueFails.
[[maybe_unused]] bool OnQuietAccessorRoad(const ModelInstance* instance, size_t nvr, const void* vr, const void* value) {
    return OnQuietRoad(instance) && nvr != 0 && vr != nullptr && value != nullptr;
}

// Getters bring the model up to date first, except in Terminated, where the stored values are read as they are.
fmi2Status RefreshForGetter(ModelInstance& instance, const char* name) {
    if (instance.callState == Terminated) return fmi2OK;
    return InitializeIfNeeded(instance, name);
}

bool IsParameter(const ModelConstants& constants, int reference) {
    const int k = reference - constants.firstParameter();
    return k >= 0 && k < constants.numParameters;
}

// Whether a reference names a variable (1 to numVariables): not time, a
// parameter, a derivative or any slot beyond.
bool IsVariable(const ModelConstants& constants, fmi2ValueReference reference) {
    return reference - 1 < static_cast<fmi2ValueReference>(constants.numVariables);
}

// For a parameter reference: whether the parameter is fixed after initialization.
bool IsFixedParameter(const ModelConstants& constants, int reference) {
    return constants.parameterTunable[static_cast<size_t>(reference - constants.firstParameter())] == 0;
}

// The element loops of the real accessors exist twice: with a trace line per
// element, and without for a clear loggingOn, where the loop makes no call.
template <bool kTraced>
fmi2Status ReadReals(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    const int n = BoundModel().constants.dataVectorLength;
    for (size_t i = 0; i < nvr; ++i) {
        if (CheckValueReference(&instance, CORVANE_NAME_GetReal, vr[i], n + 1) != 0) return fmi2Error;
        value[i] = vr[i] == static_cast<fmi2ValueReference>(n) ? instance.minSampleStep : instance.dataVector[vr[i]];
        if constexpr (kTraced) CORVANE_TRACE(instance, CORVANE_NAME_GetReal ": #r%u# = %.16g", vr[i], value[i]);
    }
    return fmi2OK;
}

[[gnu::cold]] void RefuseFixedParameter(ModelInstance& instance) {
    MarkErrorAnswer(instance);
    CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SetReal ": attempt to change fixed parameter after initialization.");
}

bool AfterInitialization(const ModelInstance& instance) {
    return instance.callState == Running && instance.inInitializationMode == 0;
}

template <bool kTraced>
fmi2Status WriteReals(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
    const ModelConstants& constants = BoundModel().constants;
    const auto n = static_cast<fmi2ValueReference>(constants.dataVectorLength);
    for (size_t i = 0; i < nvr; ++i) {
        const fmi2ValueReference r = vr[i];
        if (CheckValueReference(&instance, CORVANE_NAME_SetReal, r, static_cast<int>(n) + 1) != 0) return fmi2Error;
        const double x = value[i];
        if constexpr (kTraced) CORVANE_TRACE(instance, CORVANE_NAME_SetReal ": #r%d# = %.16g", static_cast<int>(r), x);
        if (r == n) {
            instance.minSampleStep = x;
            continue;
        }
        // The comparison with the DataVector decides whether anything changes at all,
        // so rewriting a fixed parameter with its present value is accepted silently.
        // A Model Exchange-type instance still records a value set before or during
        // initialization, even one equal to what the DataVector holds now: the
        // initialization starts again from the defaults.
        if (x == instance.dataVector[r]) [[unlikely]] {
            if (HasStartValues(instance) && !AfterInitialization(instance)) instance.startValues[r] = x;
            continue;
        }
        if (IsParameter(constants, static_cast<int>(r)) && AfterInitialization(instance)) {
            if (IsFixedParameter(constants, static_cast<int>(r))) [[unlikely]] {
                RefuseFixedParameter(instance);
                return fmi2Error;
            }
            instance.tunableParameterChanged = 1;
        }
        if (HasStartValues(instance)) instance.startValues[r] = x;
        instance.dataVector[r] = x;
        instance.evaluated = 0;
    }
    return fmi2OK;
}

[[gnu::noinline]] fmi2Status WriteRealsGenerally(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr,
                                                 const fmi2Real value[]) {
    return WriteReals<false>(instance, vr, nvr, value);
}

// fmi2SetReal's common road: values that change a variable (not time, a
// parameter or minSampleStep) are written without a call; from the first
// other element on the general loop takes over.
fmi2Status WriteChangedVariables(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr,
                                 const fmi2Real value[]) {
    const ModelConstants& constants = BoundModel().constants;
    if (nvr == 0) [[unlikely]] return fmi2OK;
    size_t i = 0;
    do {
        const fmi2ValueReference r = vr[i];
        const double x = value[i];
        if (!IsVariable(constants, r) || x == instance.dataVector[r]) [[unlikely]] {
            return WriteRealsGenerally(instance, vr + i, nvr - i, value + i);
        }
        if (HasStartValues(instance)) instance.startValues[r] = x;
        instance.dataVector[r] = x;
        instance.evaluated = 0;
    } while (++i < nvr);
    return fmi2OK;
}

}  // namespace

namespace corvane {

[[gnu::always_inline]] fmi2Status QuietGetReal(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    return ReadReals<false>(instance, vr, nvr, value);
}

// fmi2GetReal's checked road past the face's check: the arrays with their
// reports, then a stale model brought up to date and the values read, traced
// where loggingOn is set.
[[gnu::noinline, gnu::cold]] fmi2Status GetRealAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[],
                                                          size_t nvr, fmi2Real value[]) {
    if (AccessorArraysRefused(instance, CORVANE_NAME_GetReal, nvr, vr, value)) return fmi2Error;
    const fmi2Status status = RefreshForGetter(instance, CORVANE_NAME_GetReal);
    if (status != fmi2OK) return status;
    if (instance.loggingOn != 0) return ReadReals<true>(instance, vr, nvr, value);
    return ReadReals<false>(instance, vr, nvr, value);
}

[[gnu::always_inline]] fmi2Status QuietSetReal(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
    return WriteChangedVariables(instance, vr, nvr, value);
}

// fmi2SetReal's checked road past the face's check: the arrays with their
// reports, then the values written, traced where loggingOn is set.
[[gnu::noinline, gnu::cold]] fmi2Status SetRealAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[],
                                                          size_t nvr, const fmi2Real value[]) {
    if (AccessorArraysRefused(instance, CORVANE_NAME_SetReal, nvr, vr, value)) return fmi2Error;
    if (instance.loggingOn != 0) {
        CORVANE_TRACE(instance, CORVANE_NAME_SetReal ": nvr = %d", CountOf(nvr));
        return WriteReals<true>(instance, vr, nvr, value);
    }
    return WriteChangedVariables(instance, vr, nvr, value);
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
namespace {

// The FMI 2.0 function's checked road: the call-state check, then the routine's.
[[gnu::cold, gnu::noinline]] fmi2Status CheckedGetReal(ModelInstance* instance, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    if (CheckCallState(instance, CORVANE_NAME_GetReal, kMaskGetVariable) != 0) return fmi2Error;
    return GetRealAfterCheck(*instance, vr, nvr, value);
}

// The FMI 2.0 function's checked road: the call-state check, then the routine's.
[[gnu::cold, gnu::noinline]] fmi2Status CheckedSetReal(ModelInstance* instance, const fmi2ValueReference vr[], size_t nvr, const fmi2Real value[]) {
    if (CheckCallState(instance, CORVANE_NAME_SetReal, kMaskSetVariable) != 0) return fmi2Error;
    return SetRealAfterCheck(*instance, vr, nvr, value);
}

}  // namespace

CORVANE_EXPORT fmi2Status fmi2GetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]) {
    ModelInstance* instance = AsInstance(c);
    if (!OnQuietAccessorRoad(instance, nvr, vr, value) || IsStale(*instance)) [[unlikely]] {
        return CheckedGetReal(instance, vr, nvr, value);
    }
    return ReadReals<false>(*instance, vr, nvr, value);
}

CORVANE_EXPORT fmi2Status fmi2SetReal(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2Real value[]) {
    ModelInstance* instance = AsInstance(c);
    if (!OnQuietAccessorRoad(instance, nvr, vr, value)) [[unlikely]] {
        return CheckedSetReal(instance, vr, nvr, value);
    }
    return WriteChangedVariables(*instance, vr, nvr, value);
}
#endif

CORVANE_EXPORT fmi2Status fmi2GetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         fmi2Integer value[]) {
    ModelInstance* instance = AsInstance(c);
    if (PrologueFails(instance, "fmi2GetInteger", kMaskGetVariable, nvr, vr, value)) return fmi2Error;
    const fmi2Status status = RefreshForGetter(*instance, "fmi2GetInteger");
    if (status != fmi2OK) return status;
    const int limit = BoundModel().constants.eventStateLength;
    for (size_t i = 0; i < nvr; ++i) {
        if (CheckValueReference(instance, "fmi2GetInteger", vr[i], limit) != 0) return fmi2Error;
        // The low 32 bits of the word, read as a signed number.
        value[i] = static_cast<fmi2Integer>(static_cast<std::uint32_t>(instance->eventState[vr[i]]));
        CORVANE_TRACE(*instance, "fmi2GetInteger: #i%u# = %d", vr[i], value[i]);
    }
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2SetInteger(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         const fmi2Integer value[]) {
    ModelInstance* instance = AsInstance(c);
    if (PrologueFails(instance, "fmi2SetInteger", kMaskSetVariable, nvr, vr, value)) return fmi2Error;
    CORVANE_TRACE(*instance, "fmi2SetInteger: nvr = %d", CountOf(nvr));
    const int limit = BoundModel().constants.eventStateLength;
    for (size_t i = 0; i < nvr; ++i) {
        if (CheckValueReference(instance, "fmi2SetInteger", vr[i], limit) != 0) return fmi2Error;
        CORVANE_TRACE(*instance, "fmi2SetInteger: #i%d# = %d", static_cast<int>(vr[i]), value[i]);
        const EventWord word = value[i];  // sign-extended
        if (word != instance->eventState[vr[i]]) {
            instance->eventState[vr[i]] = word;
            instance->evaluated = 0;
        }
    }
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2GetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         fmi2Boolean value[]) {
    ModelInstance* instance = AsInstance(c);
    if (PrologueFails(instance, "fmi2GetBoolean", kMaskGetVariable, nvr, vr, value)) return fmi2Error;
    const fmi2Status status = RefreshForGetter(*instance, "fmi2GetBoolean");
    if (status != fmi2OK) return status;
    // No boolean variables: the first element is refused.
    if (nvr > 0 && CheckValueReference(instance, "fmi2GetBoolean", vr[0], 0) != 0) return fmi2Error;
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2SetBoolean(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                         const fmi2Boolean value[]) {
    ModelInstance* instance = AsInstance(c);
    if (PrologueFails(instance, "fmi2SetBoolean", kMaskSetVariable, nvr, vr, value)) return fmi2Error;
    CORVANE_TRACE(*instance, "fmi2SetBoolean: nvr = %d", CountOf(nvr));
    if (nvr > 0 && CheckValueReference(instance, "fmi2SetBoolean", vr[0], 0) != 0) return fmi2Error;
    return fmi2OK;
}
