#include "runtime/result_file.h"

#include <cstdlib>
#include <cstring>

#include "runtime/logging.h"
#include "runtime/platform/platform.h"

namespace corvane {
namespace {

constexpr const char* kQuotedDisabled = "'DISABLED'";
// Records collect in the instance's own buffer and go to the file in writes
// of this size. The buffer takes the place of the stream's own and comes from
// the same heap; without it the records go through the stream's own buffer.
constexpr std::size_t kResultBufferSize = 1 << 16;

// A failing stream is reported once per file; the FMI results stay as they are.
void ReportFailure(ModelInstance& instance) {
    if (instance.resultFileFailureReported != 0) return;
    instance.resultFileFailureReported = 1;
    CORVANE_LOG(instance, fmi2Warning, "warning", "Writing the result file %s failed; its records are incomplete.",
                TextOrEmpty(instance.resultFileName));
}

void WriteToStream(ModelInstance& instance, const void* bytes, std::size_t count) {
    if (std::fwrite(bytes, 1, count, instance.resultFile) != count) ReportFailure(instance);
}

void FlushRecords(ModelInstance& instance) {
    if (instance.resultBuffered == 0) return;
    WriteToStream(instance, instance.resultRecords, instance.resultBuffered);
    instance.resultBuffered = 0;
}

// Copies a record into the buffer when it has room: the common case, inline.
inline bool BufferRecord(ModelInstance& instance, const double* values, std::size_t bytes) {
    if (instance.resultRecords == nullptr || bytes > kResultBufferSize - instance.resultBuffered) return false;
    std::memcpy(instance.resultRecords + instance.resultBuffered, values, bytes);
    instance.resultBuffered += bytes;
    return true;
}

// A record the buffer has no room for: the buffer goes to the file first.
// Without a buffer, or for a record larger than it, the record goes to the
// stream itself; without a file, nowhere.
[[gnu::noinline]] void FlushAndWrite(ModelInstance& instance, const double* values, std::size_t bytes) {
    if (instance.resultFile == nullptr) return;
    FlushRecords(instance);
    if (BufferRecord(instance, values, bytes)) return;
    WriteToStream(instance, values, bytes);
}

// The doubles as they are in memory: little-endian on every platform built for.
inline void WriteDoubles(ModelInstance& instance, const double* values, std::size_t count) {
    const std::size_t bytes = count * sizeof(double);
    if (BufferRecord(instance, values, bytes)) return;
    FlushAndWrite(instance, values, bytes);
}

void CloseStream(ModelInstance& instance) {
    FlushRecords(instance);
    std::free(instance.resultRecords);
    instance.resultRecords = nullptr;
    if (std::fclose(instance.resultFile) != 0) ReportFailure(instance);
    instance.resultFile = nullptr;
}

}  // namespace

void OpenResultFile(ModelInstance& instance) {
    CloseResultFileWithoutMessage(instance);
    const char* name = instance.resultFileName;
    if (name != nullptr && std::strcmp(name, kDisabledResultFileName) != 0 && std::strcmp(name, kQuotedDisabled) != 0) {
        instance.resultFile = platform::OpenForWriting(name);
        if (instance.resultFile != nullptr) {
            instance.resultRecords = static_cast<char*>(std::malloc(kResultBufferSize));
            if (instance.resultRecords != nullptr) {
                std::setvbuf(instance.resultFile, nullptr, _IONBF, 0);
            } else {
                std::setvbuf(instance.resultFile, nullptr, _IOFBF, kResultBufferSize);
            }
            instance.resultBuffered = 0;
        }
        instance.resultFileFailureReported = 0;
    }
    instance.sampleCount = 0;
    instance.lastSampleTime = kFarPast;
}

void WriteHeaderRecord(ModelInstance& instance) {
    const auto& header = BoundModel().constants.streamHeader;
    WriteDoubles(instance, header.data(), header.size());
}

void WriteParameterRecord(ModelInstance& instance) {
    const ModelConstants& constants = BoundModel().constants;
    WriteDoubles(instance, instance.dataVector + constants.firstParameter(),
                 static_cast<std::size_t>(constants.numParameters));
}

void WriteSampleRecord(ModelInstance& instance) {
    WriteDoubles(instance, instance.dataVector, static_cast<std::size_t>(BoundModel().constants.numVariables) + 1);
}

void CloseResultFile(ModelInstance& instance) {
    if (instance.resultFile == nullptr) return;
    const char* message = instance.status.code != 0 ? MessageOf(instance.status) : "unknown error";
    // The marker, then one double per character (its signed byte value), the terminating zero included.
    constexpr std::size_t kChunk = 256;
    double chunk[kChunk];
    std::size_t used = 0;
    chunk[used++] = kMessageMarker;
    const std::size_t length = std::strlen(message);
    for (std::size_t i = 0; i <= length; ++i) {
        chunk[used++] = static_cast<double>(static_cast<signed char>(message[i]));
        if (used == kChunk) {
            WriteDoubles(instance, chunk, used);
            used = 0;
        }
    }
    WriteDoubles(instance, chunk, used);
    CloseStream(instance);
}

void CloseResultFileWithoutMessage(ModelInstance& instance) {
    if (instance.resultFile != nullptr) CloseStream(instance);
}

}  // namespace corvane
