// The ModelInstance record behind every fmi2Component, and the call states it
// moves through.
#pragma once

#include <cstdio>

#include "models/model.h"
#include "runtime/fmi2.h"
#include "runtime/status.h"

namespace corvane {

// Each call state is one bit, so a set of states is the sum of their values.
enum CallState : int { Instantiated = 1, Running = 2, Terminated = 4, Error = 8 };

// Kinds of the pending video packet.
enum VideoPacketKind : int { kNoPacket = 0, kHeaderPacket = 1, kSamplePacket = 2, kMessagePacket = -1 };

inline constexpr double kFarPast = -1e10;  // start of lastSampleTime and lastVideoTime
inline constexpr const char* kDisabledResultFileName = "DISABLED";

struct ModelInstance {
    double* dataVector;          // DataVector: time, variables, parameters, derivatives, ...
    EventWord* eventState;       // present only when the model has EventState words
    double* startValues;         // Model Exchange-type instances only; +inf marks "not set by the host"
    char** stringValues;         // one slot per string variable; slot 0 is the result file name
    char* instanceName;
    int fmuType;                 // fmi2ModelExchange, or anything else for Co-Simulation
    fmi2CallbackFunctions functions;
    int loggingOn;
    int evaluated;               // derived values are current for time, states, inputs and parameters
    int callState;
    int stopTimeDefined;
    double stopTime;
    double startTime;            // the start time of fmi2SetupExperiment, where a Model Exchange-type instance initializes
    double lastEventTime;
    double lastSuccessfulTime;
    int inInitializationMode;
    std::FILE* resultFile;
    int resultFileFailureReported;  // a write or close failure of the open file was reported once
    const char* resultFileName;  // nullptr, or the text in string slot 0
    int sampleCount;
    double lastSampleTime;
    double minSampleStep;
    int videoPacketKind;
    OwnedText packetMessage;     // the message packet's text, read while videoPacketKind is kMessagePacket
    double lastVideoTime;
    ModelStatus status;          // this instance's model status and message
    int tunableParameterChanged; // raised by fmi2SetReal after initialization; fmi2DoStep tests and clears it
};

inline ModelInstance* AsInstance(fmi2Component c) { return static_cast<ModelInstance*>(c); }

// True for an instance created as fmi2ModelExchange that holds StartValues.
inline bool HasStartValues(const ModelInstance& instance) {
    return instance.fmuType == fmi2ModelExchange && instance.startValues != nullptr;
}

}  // namespace corvane
