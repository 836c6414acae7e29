#include "runtime/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace corvane {
namespace {

// A buffer for `length` characters and the zero; the present one when it is large enough.
bool Reserve(ModelStatus& status, std::size_t length) {
    if (length < status.capacity) return true;
    if (status.allocateMemory == nullptr || status.freeMemory == nullptr) return false;
    auto* buffer = static_cast<char*>(status.allocateMemory(length + 1, 1));
    if (buffer == nullptr) return false;
    if (status.text != nullptr) status.freeMemory(status.text);
    status.text = buffer;
    status.capacity = length + 1;
    return true;
}

}  // namespace

void RaiseModelStatusV(ModelStatus& status, int code, const char* format, std::va_list args) {
    std::va_list measure;
    va_copy(measure, args);
    const int wanted = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    status.code = code;
    std::size_t length = wanted > 0 ? static_cast<std::size_t>(wanted) : 0;
    if (length > kErrorMessageSize - 1) length = kErrorMessageSize - 1;
    if (!Reserve(status, length)) {
        if (status.capacity == 0) {
            status.length = 0;
            return;
        }
        length = status.capacity - 1;
    }
    // vsnprintf cuts the text to the buffer and always terminates it.
    std::vsnprintf(status.text, length + 1, format, args);
    status.length = static_cast<int>(length);
}

void RaiseModelStatus(ModelStatus& status, int code, const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    RaiseModelStatusV(status, code, format, args);
    va_end(args);
}

void ModelError(ModelStatus& status, double time, int terminate, const char* text) {
    const char* body = text != nullptr ? text : "";
    if (terminate != 0) {
        RaiseModelStatus(status, 2, "Simulation terminated at t=%20.16e: %s\n", time, body);
    } else {
        RaiseModelStatus(status, 1, "Error at t=%20.16e: %s\n", time, body);
    }
}

bool CopyModelMessage(ModelStatus& status, const char* text, std::size_t length) {
    if (length == 0 && status.text == nullptr) {
        status.length = 0;
        return true;
    }
    if (!Reserve(status, length)) return false;
    std::memcpy(status.text, text, length);
    status.text[length] = '\0';
    status.length = static_cast<int>(length);
    return true;
}

void ReleaseModelStatus(ModelStatus& status) {
    if (status.text != nullptr && status.freeMemory != nullptr) status.freeMemory(status.text);
    status.text = nullptr;
    status.capacity = 0;
    status.length = 0;
    status.code = 0;
}

}  // namespace corvane
