// The model status through which model routines and the event engine report
// to the FMI layer. Every instance owns one: a failure belongs to the
// instance that had it, so no other instance, on this thread or another, ever
// sees it, and nothing in the library is shared between instances.
#pragma once

#include <cstdarg>
#include <cstddef>

#include "runtime/fmi2.h"

namespace corvane {

// Longest message text, the terminating zero included.
inline constexpr std::size_t kErrorMessageSize = 10000;

struct ModelStatus {
    int code;              // 0 none, 1 error, 2 stop requested, negative warning
    int length;            // characters of the message text
    std::size_t capacity;  // bytes of the text buffer; 0 while none was obtained
    char* text;            // the message, obtained on the first failure and reused; nullptr before
    // Where the text buffer comes from: the host's callbacks of the owning instance.
    fmi2CallbackAllocateMemory allocateMemory;
    fmi2CallbackFreeMemory freeMemory;
};

// The message text; empty while there is none.
inline const char* MessageOf(const ModelStatus& status) { return status.text != nullptr ? status.text : ""; }

// Formats "Error at t=..." (terminate == 0) or "Simulation terminated at t=..."
// as the message, cut to kErrorMessageSize, and raises the code to 1 or 2.
void ModelError(ModelStatus& status, double time, int terminate, const char* text);

// Sets the code and a formatted message, cut to kErrorMessageSize. When no
// buffer for the whole text can be obtained, the text is cut to the buffer
// the status already has (an empty text without one); the code is set all
// the same.
[[gnu::format(printf, 3, 4)]] void RaiseModelStatus(ModelStatus& status, int code, const char* format, ...);
[[gnu::format(printf, 3, 0)]] void RaiseModelStatusV(ModelStatus& status, int code, const char* format,
                                                   std::va_list args);

// Replaces the message with a copy of `length` characters of `text` (the
// snapshot restore); false when no buffer could be obtained, nothing changed.
bool CopyModelMessage(ModelStatus& status, const char* text, std::size_t length);

// Returns the text buffer; the status is empty afterwards.
void ReleaseModelStatus(ModelStatus& status);

}  // namespace corvane
