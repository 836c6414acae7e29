// FMI 3.0 variable access: Float64 and String are the types the models have,
// served by the FMI 2.0 Real and String routines; every other type is refused.
#include "runtime/fmi3/face.h"
#include "runtime/lifecycle.h"
#include "runtime/logging.h"
#include "runtime/routines.h"

using namespace corvane;
using namespace corvane::fmi3;

namespace {

// The getters and setters of a type without variables: the mode and the
// arguments are checked as for any type, then the first reference is refused.
// No references at all asks for nothing, and gets it.
fmi3Status RefuseType(fmi3Instance c, const char* functionName, const char* typeName, int mask,
                      const fmi3ValueReference valueReferences[], size_t nValueReferences, const void* values,
                      size_t nValues) {
    // The tests run in a fixed order: mode, count, empty request, null arrays, and last the
    // reference itself. The first one that fails decides what the host is told.
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, functionName, mask)) return fmi3Error;
    // Tested before the empty request, so zero references with one value is a count error and not
    // fmi3OK.
    if (nValues != nValueReferences) return RefuseValueCount(instance, functionName, nValues, nValueReferences);
    // Has to come before the null tests: a host that asks for nothing may pass null arrays.
    if (nValueReferences == 0) return fmi3OK;
    // The second test runs only if the first finds nothing, so when both arrays are null only
    // valueReferences[] is reported.
    if (NullRefused(instance, functionName, "valueReferences[]", valueReferences) ||
        NullRefused(instance, functionName, "values[]", values)) {
        return fmi3Error;
    }
    // The mode and the call state change together. The mode is derived from the call state when a
    // snapshot is restored, so setting just one of them would leave the two in disagreement.
    SetMode(*instance, kTerminated);
    instance->callState = Error;
    // Only the first reference is named: a request for 7 and 9 reports 7. Element 0 can be read
    // because the count is nonzero and the array is not null by now.
    CORVANE_LOG(*instance, fmi2Error, "error", "[%s]: Illegal value reference %u: the model has no %s variables.",
                functionName, valueReferences[0], typeName);
    return fmi3Error;
}

}  // namespace

namespace {

// The checked roads of the Float64 accessors: the mode and the count, then
// the routine's checked road.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedGetFloat64(ModelInstance* instance,
                                                          const fmi3ValueReference valueReferences[],
                                                          size_t nValueReferences, fmi3Float64 values[],
                                                          size_t nValues) {
    // The quiet road's failed test is not passed along, so the mode is tested again here to find
    // out whether it was the cause and to name the function in the refusal.
    if (ModeRefuses(instance, "fmi3GetFloat64", kModesGetVariable)) return fmi3Error;
    // Equal counts mean one value for each reference, as scalar variables need. Two references
    // with three values are refused.
    if (nValues != nValueReferences) return RefuseValueCount(instance, "fmi3GetFloat64", nValues, nValueReferences);
    // Zero references and null arrays get this far when the mode and the count are right, so the
    // routine's own checks answer them. nValues is dropped, since it equals nValueReferences here.
    return Answer(GetRealAfterCheck(*instance, valueReferences, nValueReferences, values));
}

// The setter's twin, with the mask of the modes that allow writing.
[[gnu::cold, gnu::noinline]] fmi3Status CheckedSetFloat64(ModelInstance* instance,
                                                          const fmi3ValueReference valueReferences[],
                                                          size_t nValueReferences, const fmi3Float64 values[],
                                                          size_t nValues) {
    if (ModeRefuses(instance, "fmi3SetFloat64", kModesSetVariable)) return fmi3Error;
    if (nValues != nValueReferences) return RefuseValueCount(instance, "fmi3SetFloat64", nValues, nValueReferences);
    return Answer(SetRealAfterCheck(*instance, valueReferences, nValueReferences, values));
}

// The quiet road's arguments, as the FMI 2.0 accessors test them, and the count.
bool QuietArguments(size_t nValueReferences, const void* valueReferences, const void* values, size_t nValues) {
    // False does not mean an error, only that the quiet road is closed. Two references with two
    // values and both arrays present pass, while zero with zero goes to the checked road.
    return nValues == nValueReferences && nValueReferences != 0 && valueReferences != nullptr && values != nullptr;
}

}  // namespace

// Tries the quiet road first and leaves everything unusual to CheckedGetFloat64, which is kept out
// of line so that the usual call stays short.
CORVANE_EXPORT fmi3Status fmi3GetFloat64(fmi3Instance c,
                                                                  const fmi3ValueReference valueReferences[],
                                                                  size_t nValueReferences, fmi3Float64 values[],
                                                                  size_t nValues) {
    ModelInstance* instance = AsInstance(c);
    // The order matters: IsStale dereferences the instance, and is reached only after OnQuietMode
    // has accepted the pointer.
    if (!OnQuietMode(instance, kModesGetVariable) ||
        !QuietArguments(nValueReferences, valueReferences, values, nValues) || IsStale(*instance)) [[unlikely]] {
        // This road can still succeed. A call that came here only because the instance is stale
        // passes the mode and count tests and gets its values from GetRealAfterCheck.
        return CheckedGetFloat64(instance, valueReferences, nValueReferences, values, nValues);
    }
    // No test stands between here and the routine, so whatever QuietGetReal relies on must be
    // covered by the condition above.
    return Answer(QuietGetReal(*instance, valueReferences, nValueReferences, values));
}

CORVANE_EXPORT fmi3Status fmi3SetFloat64(fmi3Instance c,
                                                                  const fmi3ValueReference valueReferences[],
                                                                  size_t nValueReferences, const fmi3Float64 values[],
                                                                  size_t nValues) {
    ModelInstance* instance = AsInstance(c);
    // There is no staleness test, unlike in the getter: a stale instance does not keep a write off
    // the quiet road.
    if (!OnQuietMode(instance, kModesSetVariable) ||
        !QuietArguments(nValueReferences, valueReferences, values, nValues)) [[unlikely]] {
        return CheckedSetFloat64(instance, valueReferences, nValueReferences, values, nValues);
    }
    return Answer(QuietSetReal(*instance, valueReferences, nValueReferences, values));
}

// Strings have no quiet road, so each call goes through the mode and count tests. Empty requests
// and null arrays are left to the routine.
CORVANE_EXPORT fmi3Status fmi3GetString(fmi3Instance c, const fmi3ValueReference valueReferences[],
                                        size_t nValueReferences, fmi3String values[], size_t nValues) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetString", kModesGetVariable)) return fmi3Error;
    if (nValues != nValueReferences) return RefuseValueCount(instance, "fmi3GetString", nValues, nValueReferences);
    return Answer(GetStringAfterCheck(*instance, valueReferences, nValueReferences, values));
}

CORVANE_EXPORT fmi3Status fmi3SetString(fmi3Instance c, const fmi3ValueReference valueReferences[],
                                        size_t nValueReferences, const fmi3String values[], size_t nValues) {
    ModelInstance* instance = AsInstance(c);
    // Writing has its own mask, so a mode that lets a string be read need not let it be set.
    if (ModeRefuses(instance, "fmi3SetString", kModesSetVariable)) return fmi3Error;
    if (nValues != nValueReferences) return RefuseValueCount(instance, "fmi3SetString", nValues, nValueReferences);
    return Answer(SetStringAfterCheck(*instance, valueReferences, nValueReferences, values));
}

// The types without variables. The J1 Model Exchange library's integer words
// (its step relation's internal state, which FMI 2.0 hosts may read) have no
// place here: FMI 3.0 value references are unique across all types, and the
// words' references 0 to 4 belong to Float64 variables.
#define CORVANE_REFUSED_TYPE(T, element)                                                                          \
    CORVANE_EXPORT fmi3Status fmi3Get##T(fmi3Instance c, const fmi3ValueReference valueReferences[],             \
                                         size_t nValueReferences, element values[], size_t nValues) {            \
        return RefuseType(c, "fmi3Get" #T, #T, kModesGetVariable, valueReferences, nValueReferences, values,       \
                          nValues);                                                                              \
    }                                                                                                            \
    CORVANE_EXPORT fmi3Status fmi3Set##T(fmi3Instance c, const fmi3ValueReference valueReferences[],             \
                                         size_t nValueReferences, const element values[], size_t nValues) {      \
        return RefuseType(c, "fmi3Set" #T, #T, kModesSetVariable, valueReferences, nValueReferences, values,       \
                          nValues);                                                                              \
    }

// Each line defines a getter and a setter. Int32 gives fmi3GetInt32 and fmi3SetInt32, and reading
// reference 5 logs "[fmi3GetInt32]: Illegal value reference 5: the model has no Int32 variables."
// Float64 and String must stay off this list, since their accessors are defined above and a line
// here would define them twice.
CORVANE_REFUSED_TYPE(Float32, fmi3Float32)
CORVANE_REFUSED_TYPE(Int8, fmi3Int8)
CORVANE_REFUSED_TYPE(UInt8, fmi3UInt8)
CORVANE_REFUSED_TYPE(Int16, fmi3Int16)
CORVANE_REFUSED_TYPE(UInt16, fmi3UInt16)
CORVANE_REFUSED_TYPE(Int32, fmi3Int32)
CORVANE_REFUSED_TYPE(UInt32, fmi3UInt32)
CORVANE_REFUSED_TYPE(Int64, fmi3Int64)
CORVANE_REFUSED_TYPE(UInt64, fmi3UInt64)
CORVANE_REFUSED_TYPE(Boolean, fmi3Boolean)

#undef CORVANE_REFUSED_TYPE

CORVANE_EXPORT fmi3Status fmi3GetBinary(fmi3Instance c, const fmi3ValueReference valueReferences[],
                                        size_t nValueReferences, size_t /*valueSizes*/[], fmi3Binary values[],
                                        size_t nValues) {
    // Binary is written out by hand because its signature has an extra array of sizes, which the
    // macro has no place for. That array is not tested: a null one changes nothing in the outcome.
    return RefuseType(c, "fmi3GetBinary", "Binary", kModesGetVariable, valueReferences, nValueReferences, values,
                      nValues);
}

CORVANE_EXPORT fmi3Status fmi3SetBinary(fmi3Instance c, const fmi3ValueReference valueReferences[],
                                        size_t nValueReferences, const size_t /*valueSizes*/[],
                                        const fmi3Binary values[], size_t nValues) {
    // The sizes are ignored here too, and no byte of the host's data is read, because RefuseType
    // only compares the values pointer with null.
    return RefuseType(c, "fmi3SetBinary", "Binary", kModesSetVariable, valueReferences, nValueReferences, values,
                      nValues);
}
