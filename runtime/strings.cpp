// The one string variable: the result file name, taking effect at the next
// fmi2SetupExperiment. Its buffer belongs to the instance and only grows.
#include <cstring>

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/lifecycle.h"
#include "runtime/logging.h"
#include "runtime/routines.h"

using namespace corvane;

namespace {

bool RefuseReference(ModelInstance& instance, const char* name, fmi2ValueReference reference) {
    if (reference == static_cast<fmi2ValueReference>(BoundModel().constants.stringRef())) return false;
    instance.callState = Error;
    MarkErrorAnswer(instance);
    CORVANE_LOG(instance, fmi2Error, "error", "[%s]: Illegal value reference %u.", name, reference);
    return true;
}

}  // namespace

namespace corvane {

inline fmi2Status GetStringAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, fmi2String value[]) {
    if (nvr > 0 && (CheckNullArgument(&instance, CORVANE_NAME_GetString, "vr[]", vr) != 0 ||
                    CheckNullArgument(&instance, CORVANE_NAME_GetString, "value[]", value) != 0)) {
        return fmi2Error;
    }
    if (instance.callState != Terminated) {
        const fmi2Status status = InitializeIfNeeded(instance, CORVANE_NAME_GetString);
        if (status != fmi2OK) return status;
    }
    for (size_t i = 0; i < nvr; ++i) {
        if (RefuseReference(instance, CORVANE_NAME_GetString, vr[i])) return fmi2Error;
        // The text the name designates; while it designates none (never set,
        // or restored from a state taken before it was), the declared start
        // value, since hosts copy string values without a NULL test. The slot
        // may then hold a restored empty text, which is not the variable's value.
        value[i] = instance.resultFileName != nullptr ? instance.resultFileName : kDisabledResultFileName;
        CORVANE_TRACE(instance, CORVANE_NAME_GetString ": #s%u# = '%s'", vr[i], TextOrEmpty(value[i]));
    }
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2GetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        fmi2String value[]) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_GetString, kMaskGetVariable) != 0) return fmi2Error;
    return GetStringAfterCheck(*instance, vr, nvr, value);
}
#endif

namespace corvane {

inline fmi2Status SetStringAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, const fmi2String value[]) {
    if (nvr > 0 && (CheckNullArgument(&instance, CORVANE_NAME_SetString, "vr[]", vr) != 0 ||
                    CheckNullArgument(&instance, CORVANE_NAME_SetString, "value[]", value) != 0)) {
        return fmi2Error;
    }
    CORVANE_TRACE(instance, CORVANE_NAME_SetString ": nvr = %d", static_cast<int>(nvr));
    char*& slot = instance.stringValues[0];
    for (size_t i = 0; i < nvr; ++i) {
        if (RefuseReference(instance, CORVANE_NAME_SetString, vr[i])) return fmi2Error;
        CORVANE_TRACE(instance, CORVANE_NAME_SetString ": #s%d# = '%s'", static_cast<int>(vr[i]), TextOrEmpty(value[i]));
        if (CheckNullArgument(&instance, CORVANE_NAME_SetString, "value[i]", value[i]) != 0) return fmi2Error;
        const std::size_t length = std::strlen(value[i]);
        if (slot == nullptr || std::strlen(slot) < length) {
            char* buffer = static_cast<char*>(instance.functions.allocateMemory(length + 1, 1));
            if (buffer == nullptr) {
                // The old text stays the host's to read: the slot and the file name keep it.
                instance.callState = Error;
                MarkErrorAnswer(instance);
                CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SetString ": Out of memory.");
                return fmi2Error;
            }
            if (slot != nullptr) instance.functions.freeMemory(slot);
            slot = buffer;
        }
        // The host may pass a text inside the slot itself (a pointer from fmi2GetString).
        std::memmove(slot, value[i], length + 1);
        instance.resultFileName = slot;
    }
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2SetString(fmi2Component c, const fmi2ValueReference vr[], size_t nvr,
                                        const fmi2String value[]) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_SetString, kMaskSetVariable) != 0) return fmi2Error;
    return SetStringAfterCheck(*instance, vr, nvr, value);
}
#endif
