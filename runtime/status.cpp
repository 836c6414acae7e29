/*
 * Keeps the message of a model status in a buffer from the host's allocator. Raising a status
 * measures the formatted text, makes room for it and then formats it into place, while plain texts
 * are moved in under the same length limit. The status code is set whether or not memory can be
 * had. The buffer is kept between messages until a release hands it back.
 */
#include "runtime/status.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace corvane {
// The new buffer is obtained before the old one is freed, so a failure leaves the old text intact.
// On success the caller still has to write the text and set length.
bool GrowText(OwnedText& owned, std::size_t length) {
    if (owned.allocateMemory == nullptr || owned.freeMemory == nullptr) return false;
    auto* buffer = static_cast<char*>(owned.allocateMemory(length + 1, 1));
    if (buffer == nullptr) return false;
    if (owned.text != nullptr) owned.freeMemory(owned.text);
    owned.text = buffer;
    owned.capacity = length + 1;
    return true;
}

bool AssignText(OwnedText& owned, const char* text, std::size_t length) {
    if (length > kErrorMessageSize - 1) length = kErrorMessageSize - 1;
    if (!ReserveText(owned, length)) return false;
    if (owned.text == nullptr) return true;  // empty, and never held a text
    // The source may lie inside the buffer itself.
    std::memmove(owned.text, text, length);
    owned.text[length] = '\0';
    owned.length = static_cast<int>(length);
    return true;
}

void ReleaseText(OwnedText& owned) {
    if (owned.text != nullptr && owned.freeMemory != nullptr) owned.freeMemory(owned.text);
    owned.text = nullptr;
    owned.capacity = 0;
    owned.length = 0;
}

void RaiseModelStatusV(ModelStatus& status, int code, const char* format, std::va_list args) {
    std::va_list measure;
    // Formatting consumes a va_list, so the measuring pass runs on a copy and args stays fresh for
    // the second pass.
    va_copy(measure, args);
    const int wanted = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    status.code = code;
    OwnedText& message = status.message;
    std::size_t length = wanted > 0 ? static_cast<std::size_t>(wanted) : 0;
    if (length > kErrorMessageSize - 1) length = kErrorMessageSize - 1;
    if (!ReserveText(message, length)) {
        if (message.capacity == 0) {
            message.length = 0;
            return;
        }
        // Without memory for more, the present buffer sets the limit: a capacity of 101 keeps 100
        // characters.
        length = message.capacity - 1;
    }
    if (message.text == nullptr) {  // empty, and never held a text
        message.length = 0;
        return;
    }
    // vsnprintf cuts the text to the buffer and always terminates it.
    std::vsnprintf(message.text, length + 1, format, args);
    message.length = static_cast<int>(length);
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

// The host callbacks stay in place, so a later message can obtain a buffer again.
void ReleaseModelStatus(ModelStatus& status) {
    ReleaseText(status.message);
    status.code = 0;
}

}  // namespace corvane
