// The ModelInstance record behind every fmi2Component, and the call states it
// moves through.
#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "models/model.h"
#include "runtime/fmi2.h"
#include "runtime/status.h"

namespace corvane {

// Each call state is one bit, so a set of states is the sum of their values.
enum CallState : int { Instantiated = 1, Running = 2, Terminated = 4, Error = 8 };

// Kinds of the pending video packet.
enum VideoPacketKind : int { kNoPacket = 0, kHeaderPacket = 1, kSamplePacket = 2, kMessagePacket = -1 };

// What faceMode becomes whenever the runtime answers fmi2Error (MarkErrorAnswer
// in runtime/checks.h): the mode an error leads to in a face whose state
// machine moves on errors, so that face needs no test after a routine. The
// FMI 3.0 face's Terminated, off its quiet road (runtime/fmi3/face.h).
inline constexpr int kFaceModeAfterError = 1 << 13;

inline constexpr double kFarPast = -1e10;  // start of lastSampleTime and lastVideoTime
inline constexpr const char* kDisabledResultFileName = "DISABLED";

// The host's callbacks an instance keeps. An FMI 2.0 library keeps the
// host's record (stepFinished is never called: every step is synchronous).
// An FMI 3.0 host gives no allocator: the C heap serves, so the record keeps
// the face's logger record (runtime/fmi3/face.h) where FMI 2.0 keeps the
// allocator's two pointers and stepFinished, and an FMI 3.0 instance is no
// larger than its FMI 2.0 twin.
#if defined(CORVANE_FMI3_FACE)
struct HostFunctions {
    static void* allocateMemory(std::size_t count, std::size_t size) { return std::calloc(count, size); }
    static void freeMemory(void* block) { std::free(block); }
    fmi2CallbackLogger logger;
    fmi2ComponentEnvironment componentEnvironment;
    alignas(void*) unsigned char faceLogger[3 * sizeof(void*)];
};
static_assert(sizeof(HostFunctions) == sizeof(fmi2CallbackFunctions));
#else
using HostFunctions = fmi2CallbackFunctions;
#endif

// Keeps the callbacks of the host's record the instance uses.
inline void KeepHostFunctions(HostFunctions& kept, const fmi2CallbackFunctions& host) {
#if defined(CORVANE_FMI3_FACE)
    kept.logger = host.logger;
    kept.componentEnvironment = host.componentEnvironment;
#else
    kept = host;
#endif
}

// The record heads the instance's one block of host memory, followed by the
// DataVector, the EventState words and the StartValues back to back in this
// order (as in a snapshot, which copies them at once), the string-slot array
// and the name copy.
struct ModelInstance {
    double* dataVector;          // DataVector: time, variables, parameters, derivatives, ...
    EventWord* eventState;       // present only when the model has EventState words, right after the DataVector
    double* startValues;         // Model Exchange-type instances only, right after the EventState; +inf marks "not set by the host"
    char** stringValues;         // one slot per string variable; slot 0 is the result file name
    char* instanceName;
    int fmuType;                 // fmi2ModelExchange, or anything else for Co-Simulation
    int faceMode;                // kept by an exported face whose state machine has more modes than callState; the runtime never reads it, and writes only kFaceModeAfterError
    HostFunctions functions;
    std::FILE* resultFile;
    char* resultRecords;         // the open file's record buffer (64 KiB from the C heap), or nullptr
    std::size_t resultBuffered;  // bytes of records waiting in resultRecords
    int resultFileFailureReported;  // a write or close failure of the open file was reported once
    const char* resultFileName;  // nullptr, or the text in string slot 0
    OwnedText packetMessage;     // the message packet's text, read while videoPacketKind is kMessagePacket
    ModelStatus status;          // this instance's model status and message

    // The value fields a snapshot saves, back to back in the order of its
    // image (runtime/snapshot.h), so that one copy saves or restores them all.
    double stopTime;
    double startTime;            // the start time of fmi2SetupExperiment, where a Model Exchange-type instance initializes
    double lastEventTime;
    double lastSuccessfulTime;
    double lastSampleTime;
    double minSampleStep;
    double lastVideoTime;
    int callState;
    int loggingOn;
    int evaluated;               // derived values are current for time, states, inputs and parameters
    int inInitializationMode;
    int stopTimeDefined;
    int sampleCount;
    int videoPacketKind;
    int tunableParameterChanged; // raised by fmi2SetReal after initialization; fmi2DoStep tests and clears it
};

inline ModelInstance* AsInstance(fmi2Component c) { return static_cast<ModelInstance*>(c); }

// True for an instance created as fmi2ModelExchange that holds StartValues:
// only such an instance is ever given them.
inline bool HasStartValues(const ModelInstance& instance) { return instance.startValues != nullptr; }

}  // namespace corvane
