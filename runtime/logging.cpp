/*
 * Forwards a model's own message to the host's logger and lets the host switch trace messages on
 * or off through loggingOn.
 */
#include "runtime/logging.h"

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/routines.h"

namespace corvane {

void LogModelMessage(const ModelInstance& instance, const char* functionName, const char* category,
                     fmi2Status status) {
    // The model's text is passed as an argument and not as the format, so a percent sign in it is
    // not read as a conversion.
    CORVANE_LOG(instance, status, category, "[%s]: %s", functionName, MessageOf(instance.status));
}

}  // namespace corvane

using namespace corvane;

namespace corvane {

inline fmi2Status SetDebugLoggingAfterCheck(ModelInstance& instance, fmi2Boolean loggingOn, size_t nCategories, const fmi2String categories[]) {
    // Traced under the old setting: going from 1 to 0 is still logged, going from 0 to 1 is not.
    CORVANE_TRACE(instance, CORVANE_NAME_SetDebugLogging ": loggingOn = %d", loggingOn);
    // Categories are not told apart: naming any switches every message on.
    instance.loggingOn = (nCategories != 0 && categories != nullptr) ? 1 : loggingOn;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component c, fmi2Boolean loggingOn, size_t nCategories,
                                              const fmi2String categories[]) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_SetDebugLogging, kMaskSetDebugLogging) != 0) return fmi2Error;
    return SetDebugLoggingAfterCheck(*instance, loggingOn, nCategories, categories);
}
#endif
