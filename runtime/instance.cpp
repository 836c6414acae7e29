#include <cmath>
#include <cstring>

#include "runtime/export.h"
#include "runtime/logging.h"
#include "runtime/result_file.h"

namespace corvane {
namespace {

// The built-in result file name; "DISABLED" keeps the result file off until
// the host names one.
constexpr const char* kDefaultResultFileName = kDisabledResultFileName;

const char* FmuTypeName(int fmuType) { return fmuType == fmi2ModelExchange ? "ModelExchange" : "CoSimulation"; }

template <typename T>
T* Obtain(const fmi2CallbackFunctions& functions, std::size_t count) {
    return static_cast<T*>(functions.allocateMemory(count, sizeof(T)));
}

void Release(const fmi2CallbackFunctions& functions, void* block) {
    if (block != nullptr) functions.freeMemory(block);
}

// Returns every block the instance holds, the record last.
void ReleaseInstance(ModelInstance* instance) {
    const fmi2CallbackFunctions functions = instance->functions;
    ReleaseModelStatus(instance->status);
    ReleaseText(instance->packetMessage);
    Release(functions, instance->instanceName);
    Release(functions, instance->dataVector);
    Release(functions, instance->eventState);
    Release(functions, instance->startValues);
    if (instance->stringValues != nullptr) {
        for (int i = 0; i < BoundModel().constants.numStrings; ++i) Release(functions, instance->stringValues[i]);
    }
    Release(functions, instance->stringValues);
    Release(functions, instance);
}

char* CopyText(const fmi2CallbackFunctions& functions, const char* text) {
    const std::size_t length = std::strlen(text);
    char* copy = Obtain<char>(functions, length + 1);
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

}  // namespace
}  // namespace corvane

using namespace corvane;

CORVANE_EXPORT const char* fmi2GetTypesPlatform() { return "default"; }

CORVANE_EXPORT const char* fmi2GetVersion() { return "2.0"; }

// A host may pass any fmuType: every value but fmi2ModelExchange makes a
// Co-Simulation-type instance.
CORVANE_EXPORT fmi2Component fmi2Instantiate(fmi2String instanceName, fmi2Type fmuType, fmi2String fmuGUID,
                                             fmi2String /*fmuResourceLocation*/,
                                             const fmi2CallbackFunctions* functions, fmi2Boolean /*visible*/,
                                             fmi2Boolean loggingOn) {
    const char* typeName = FmuTypeName(fmuType);
    if (functions == nullptr || functions->logger == nullptr) return nullptr;
    const fmi2CallbackFunctions& host = *functions;
    const char* name = TextOrEmpty(instanceName);
    const auto fail = [&](const char* format) {
        SendToLogger(host, name, fmi2Error, "error", format, typeName);
        return nullptr;
    };

    if (host.allocateMemory == nullptr || host.freeMemory == nullptr) {
        return fail("[%s]: Callback function is not found.");
    }
    if (instanceName == nullptr || instanceName[0] == '\0') return fail("[%s]: Instance name is not found.");
    const Model& model = BoundModel();
    if (fmuGUID == nullptr || std::strcmp(fmuGUID, model.guid) != 0) {
        SendToLogger(host, name, fmi2Error, "error", "[%s]: Inconsistent GUID %s. Expected %s.", typeName,
                     TextOrEmpty(fmuGUID), model.guid);
        return nullptr;
    }

    const ModelConstants& constants = model.constants;
    auto* instance = Obtain<ModelInstance>(host, 1);
    char* nameCopy = CopyText(host, instanceName);
    if (nameCopy == nullptr) {
        Release(host, instance);
        return fail("[%s]: Cannot allocate memory.");
    }
    if (instance == nullptr) {
        Release(host, nameCopy);
        return fail("[%s]: Cannot allocate memory.");
    }
    // From here on the record owns what is obtained, so one release frees any part-way state.
    instance->functions = host;
    instance->status.message.allocateMemory = host.allocateMemory;
    instance->status.message.freeMemory = host.freeMemory;
    instance->packetMessage.allocateMemory = host.allocateMemory;
    instance->packetMessage.freeMemory = host.freeMemory;
    instance->instanceName = nameCopy;
    instance->dataVector = Obtain<double>(host, static_cast<std::size_t>(constants.dataVectorLength));
    if (fmuType == fmi2ModelExchange) {
        instance->startValues = Obtain<double>(host, static_cast<std::size_t>(constants.dataVectorLength));
    }
    if (constants.eventStateLength > 0) {
        instance->eventState = Obtain<EventWord>(host, static_cast<std::size_t>(constants.eventStateLength));
    }
    instance->stringValues = Obtain<char*>(host, static_cast<std::size_t>(constants.numStrings));
    if (instance->dataVector == nullptr || instance->stringValues == nullptr ||
        (constants.eventStateLength > 0 && instance->eventState == nullptr)) {
        ReleaseInstance(instance);
        return fail("[%s]: Cannot allocate memory.");
    }

    instance->fmuType = fmuType;
    instance->loggingOn = loggingOn;
    if (instance->startValues != nullptr) {
        for (int i = 0; i < constants.dataVectorLength; ++i) instance->startValues[i] = INFINITY;
        instance->evaluated = 0;
    } else {
        // Without StartValues the host's values go straight into the DataVector, so it needs the defaults now.
        model.routines.setDefaults(instance->dataVector, instance->eventState);
        instance->evaluated = 1;
    }
    instance->inInitializationMode = 0;
    instance->callState = Instantiated;
    instance->videoPacketKind = kNoPacket;
    instance->minSampleStep = constants.defaultMinSampleStep;
    instance->resultFile = nullptr;

    if (std::strcmp(kDefaultResultFileName, kDisabledResultFileName) == 0) {
        instance->resultFileName = nullptr;
    } else {
        instance->stringValues[0] = CopyText(host, kDefaultResultFileName);
        if (instance->stringValues[0] == nullptr) {
            ReleaseInstance(instance);
            return fail("[%s]: Cannot allocate memory.");
        }
        instance->resultFileName = instance->stringValues[0];
    }

    if (loggingOn != 0) SendToLogger(host, name, fmi2OK, "log", "[%s]: GUID = %s", typeName, fmuGUID);
    return instance;
}

CORVANE_EXPORT void fmi2FreeInstance(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr) return;
    CORVANE_TRACE(*instance, "fmi2FreeInstance");
    // A host that frees without fmi2Terminate still gets a complete file.
    CloseResultFileWithoutMessage(*instance);
    ReleaseInstance(instance);
}
