// What a run needs of an FMU that may outlive the run: the unpacked archive,
// the loaded library of the chosen kind, the logger and the instance. A
// single simulation makes one for itself; a sweep worker keeps one for many
// runs, so the archive is unpacked and the library loaded once, and the
// instance is reset between runs rather than made anew.
#pragma once

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "host/fmi3_instance.h"
#include "host/fmi3_library.h"
#include "host/fmu_archive.h"
#include "host/fmu_instance.h"

namespace corvane::sim {

// The FMI logger of the tool: echoes the library's messages when debug
// logging is on, always shows warnings, and keeps the last error so that a
// failed call can be reported on one line with its reason.
struct LogSink {
    static void Callback(fmi2ComponentEnvironment environment, fmi2String instanceName, fmi2Status status,
                         fmi2String category, fmi2String message, ...);
    // FMI 3.0 hands finished text and no instance name: the one we gave is shown.
    static void Fmi3Callback(fmi3InstanceEnvironment environment, fmi3Status status, fmi3String category,
                             fmi3String message);
    // The library's message, already formatted.
    void Receive(const std::string& text, const char* instanceName, fmi2Status status, const char* category);
    bool echo = false;
    std::string lastError;
    std::string instanceName;  // for FMI 3.0's messages
};

class LoadedFmu {
public:
    // Unpacks the archive and loads the library of `interface` ("me", "cs",
    // or empty: the one the archive has, Model Exchange when both), of the
    // FMI version its description names. Throws ToolError.
    LoadedFmu(const std::filesystem::path& archive, const std::string& interface);
    ~LoadedFmu();
    LoadedFmu(const LoadedFmu&) = delete;
    LoadedFmu& operator=(const LoadedFmu&) = delete;

    const host::ModelDescription& description() const { return archive_.description(); }
    host::Interface kind() const { return kind_; }
    bool fmi3() const { return description().isFmi3(); }
    // Whether the library exports the live data channel.
    bool hasLiveChannel() const;
    LogSink& log() { return log_; }

    // An instance in the instantiated state for a new run: the previous one
    // when it ended cleanly with the same logging and the library resets it,
    // else a new one. Throws ToolError when instantiation fails.
    host::Instance& StartRun(bool debugLogging, std::FILE* callLog);
    // The run that StartRun began ended; a run that did not end cleanly
    // leaves its instance in an unknown state, so it is freed.
    void EndRun(bool clean);
    // The instance of the run that last ended cleanly, terminated and still
    // readable until the next StartRun; null after a failed run.
    host::Instance* finishedInstance() { return reusable_ ? instance_.get() : nullptr; }

private:
    host::FmuArchive archive_;
    host::Interface kind_;
    std::optional<host::FmuLibrary> library_;      // FMI 2.0
    std::optional<host::Fmi3Library> fmi3Library_;  // FMI 3.0
    LogSink log_;
    fmi2CallbackFunctions callbacks_{};
    host::Fmi3Callbacks fmi3Callbacks_{};
    std::unique_ptr<host::Instance> instance_;
    bool reusable_ = false;
    bool debugLogging_ = false;
    std::FILE* callLog_ = nullptr;
};

}  // namespace corvane::sim
