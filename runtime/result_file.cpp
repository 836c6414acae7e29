#include "runtime/result_file.h"

#include <cstring>

#include "runtime/logging.h"
#include "runtime/platform/platform.h"

namespace corvane {
namespace {

constexpr const char* kQuotedDisabled = "'DISABLED'";
constexpr std::size_t kStreamBufferSize = 1 << 16;

// A failing stream is reported once per file; the FMI results stay as they are.
void ReportFailure(ModelInstance& instance) {
    if (instance.resultFileFailureReported != 0) return;
    instance.resultFileFailureReported = 1;
    CORVANE_LOG(instance, fmi2Warning, "warning", "Writing the result file %s failed; its records are incomplete.",
                TextOrEmpty(instance.resultFileName));
}

void WriteDoubles(ModelInstance& instance, const double* values, std::size_t count) {
    if (instance.resultFile == nullptr) return;
    if (std::fwrite(values, sizeof(double), count, instance.resultFile) != count) ReportFailure(instance);
}

void CloseStream(ModelInstance& instance) {
    if (std::fclose(instance.resultFile) != 0) ReportFailure(instance);
    instance.resultFile = nullptr;
}

}  // namespace

void OpenResultFile(ModelInstance& instance) {
    CloseResultFileWithoutMessage(instance);
    const char* name = instance.resultFileName;
    if (name != nullptr && std::strcmp(name, kDisabledResultFileName) != 0 && std::strcmp(name, kQuotedDisabled) != 0) {
        instance.resultFile = platform::OpenForWriting(name);
        if (instance.resultFile != nullptr) std::setvbuf(instance.resultFile, nullptr, _IOFBF, kStreamBufferSize);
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
