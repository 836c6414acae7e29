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

// A text in the host's memory, sized to the longest text it has held: it
// takes memory only once a text exists, and later texts reuse the buffer.
struct OwnedText {
    int length;            // characters, without the terminating zero
    std::size_t capacity;  // bytes of the buffer; 0 while none was obtained
    char* text;            // nullptr before the first text
    fmi2CallbackAllocateMemory allocateMemory;  // the owning instance's host callbacks
    fmi2CallbackFreeMemory freeMemory;
};

// The text; empty while there is none.
inline const char* TextOf(const OwnedText& owned) { return owned.text != nullptr ? owned.text : ""; }

// Obtains a buffer for a text of `length` characters (the zero besides),
// keeping nothing of the old one; false when none could be obtained.
bool GrowText(OwnedText& owned, std::size_t length);

// Makes room for a text of `length` characters (the zero besides); false
// when no buffer could be obtained. An empty text needs no buffer, and the
// present buffer serves when it is large enough.
inline bool ReserveText(OwnedText& owned, std::size_t length) {
    return length < owned.capacity || length == 0 || GrowText(owned, length);
}

// Replaces the text with `length` characters of `text`, cut to
// kErrorMessageSize; false when no buffer could be obtained (nothing changed).
bool AssignText(OwnedText& owned, const char* text, std::size_t length);

// Returns the buffer; the text is empty afterwards.
void ReleaseText(OwnedText& owned);

struct ModelStatus {
    int code;  // 0 none, 1 error, 2 stop requested, negative warning
    OwnedText message;
};

inline const char* MessageOf(const ModelStatus& status) { return TextOf(status.message); }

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

// Returns the message buffer; the status is empty afterwards.
void ReleaseModelStatus(ModelStatus& status);

}  // namespace corvane
