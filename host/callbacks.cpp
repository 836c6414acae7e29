/*
 * Turns the FMI 2 logger and memory callbacks into data a host can inspect. Log messages arrive
 * through a static function, which finds its RecordingLogger in the component environment and
 * appends a formatted record under a mutex. Memory requests go through calloc with a small header
 * that remembers the size, so freeing can correct the process-wide atomic counters. MakeCallbacks
 * ties both to one logger.
 */
#include "host/callbacks.h"

#include "host/library.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvane::host {

std::string FormatLogMessage(fmi2String format, std::va_list args) {
    std::string text;
    if (format == nullptr) return text;
    std::va_list copy;
    // The measuring pass uses up its argument list, so it gets the copy and `args` stays fresh for
    // the writing pass.
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length > 0) {
        // The extra byte is for the terminator vsnprintf writes: "ab" measures 2, is written into
        // 3 bytes and is cut back to 2. A negative length, meaning a format error, leaves the text
        // empty.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    return text;
}

void RecordingLogger::Callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                               fmi2String category, fmi2String message, ...) {
    LogRecord record{environment, instanceName != nullptr ? instanceName : "<null>", status,
                     category != nullptr ? category : "<null>", message != nullptr ? message : "<null>", {}};
    std::va_list args;
    va_start(args, message);
    // Passes the original pointer rather than record.format, so a null message gives an empty text
    // while its format is recorded as "<null>".
    record.text = FormatLogMessage(message, args);
    va_end(args);
    auto* self = static_cast<RecordingLogger*>(environment);
    if (self == nullptr) return;
    if (self->echo_) {
        std::fprintf(stderr, "[%s] %s %s: %s\n", record.category.c_str(), record.instanceName.c_str(),
                     StatusName(status), record.text.c_str());
    }
    std::lock_guard lock(self->mutex_);
    self->records_.push_back(std::move(record));
}

std::vector<LogRecord> RecordingLogger::records() const {
    std::lock_guard lock(mutex_);
    // The copy is made under the lock, so callers can walk it while other threads go on logging.
    return records_;
}

void RecordingLogger::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

namespace {

// Each block carries its size in front of the caller's memory.
constexpr std::size_t kHeader = 16;

std::atomic<std::size_t> liveBlocks{0};
std::atomic<std::size_t> liveBytes{0};
std::atomic<std::size_t> allocations{0};
std::atomic<std::size_t> failAt{0};  // 0: no planned failure; otherwise the allocation number that fails

}  // namespace

void* CountingAllocator::Allocate(std::size_t count, std::size_t size) {
    const std::size_t number = ++allocations;
    // A planned failure hits one number only: after 5 allocations FailAllocation(1) sets failAt to
    // 6, the sixth returns null and the seventh goes through.
    if (failAt != 0 && number == failAt) return nullptr;
    // Keeps count * size + kHeader from wrapping to a small block; the zero test comes first
    // because size is the divisor.
    if (size != 0 && count > (SIZE_MAX - kHeader) / size) return nullptr;
    const std::size_t bytes = count * size;
    auto* raw = static_cast<unsigned char*>(std::calloc(1, kHeader + bytes));
    if (raw == nullptr) return nullptr;
    std::memcpy(raw, &bytes, sizeof bytes);
    ++liveBlocks;
    liveBytes += bytes;
    return raw + kHeader;
}

void CountingAllocator::Free(void* block) {
    if (block == nullptr) return;
    auto* raw = static_cast<unsigned char*>(block) - kHeader;
    std::size_t bytes = 0;
    std::memcpy(&bytes, raw, sizeof bytes);
    --liveBlocks;
    liveBytes -= bytes;
    std::free(raw);
}

// Frees nothing. Call it with no blocks live, since freeing an older block afterwards would take
// the unsigned counters below zero to huge values.
void CountingAllocator::Reset() {
    liveBlocks = 0;
    liveBytes = 0;
    allocations = 0;
    failAt = 0;
}

std::size_t CountingAllocator::LiveBlocks() { return liveBlocks; }
std::size_t CountingAllocator::LiveBytes() { return liveBytes; }
std::size_t CountingAllocator::Allocations() { return allocations; }
void CountingAllocator::FailAllocation(std::size_t n) { failAt = allocations + n; }

fmi2CallbackFunctions MakeCallbacks(RecordingLogger& logger) {
    // The logger's address becomes the component environment, so it must outlive every instance
    // using these callbacks.
    return fmi2CallbackFunctions{RecordingLogger::Callback, CountingAllocator::Allocate, CountingAllocator::Free,
                                 nullptr, &logger};
}

}  // namespace corvane::host
