// Host-side callbacks for driving a library: a logger that records every
// message with its raw format and formatted text, and an allocator that counts
// what is live and can be told to fail an allocation.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/fmi2.h"

namespace corvane::host {

struct LogRecord {
    void* environment;
    std::string instanceName;
    fmi2Status status;
    std::string category;
    std::string format;  // the format exactly as the library passed it
    std::string text;    // the format filled in with its arguments
};

// The text of a logger message: its format filled in with the arguments the
// library passed, the way an FMI logger receives them. Consumes
// `args`; a null format gives an empty text.
[[gnu::format(printf, 1, 0)]] std::string FormatLogMessage(fmi2String format, std::va_list args);

class RecordingLogger {
public:
    // The FMI logger callback; componentEnvironment must be the RecordingLogger.
    [[gnu::format(printf, 5, 6)]] static void Callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                         fmi2String category, fmi2String message, ...);

    std::vector<LogRecord> records() const;
    void clear();
    // Also print every message to stderr as it arrives.
    void setEcho(bool echo) { echo_ = echo; }

private:
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
    bool echo_ = false;
};

// Process-wide, because the FMI allocation callbacks carry no context.
class CountingAllocator {
public:
    static void* Allocate(std::size_t count, std::size_t size);  // zero-filled, like calloc
    static void Free(void* block);

    static void Reset();                   // forget counts and any planned failure
    static std::size_t LiveBlocks();
    static std::size_t LiveBytes();
    static std::size_t Allocations();      // allocations since Reset, failed ones included
    static void FailAllocation(std::size_t n);  // the n-th allocation from now (1 = the next) returns NULL
};

// Callbacks that log into `logger` and allocate through the CountingAllocator.
fmi2CallbackFunctions MakeCallbacks(RecordingLogger& logger);

}  // namespace corvane::host
