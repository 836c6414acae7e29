#include "runtime/status.h"

#include <cstdio>

namespace corvane {

thread_local int ErrorStatus = 0;
thread_local char ErrorMessage[kErrorMessageSize] = {};
thread_local int tunableParameterChanged = 0;

void ModelError(double time, int terminate, const char* text) {
    // snprintf cuts the text to the buffer and always terminates it.
    const char* body = text != nullptr ? text : "";
    if (terminate != 0) {
        std::snprintf(ErrorMessage, sizeof ErrorMessage, "Simulation terminated at t=%20.16e: %s\n", time, body);
    } else {
        std::snprintf(ErrorMessage, sizeof ErrorMessage, "Error at t=%20.16e: %s\n", time, body);
    }
    ErrorStatus = terminate != 0 ? 2 : 1;
}

}  // namespace corvane
