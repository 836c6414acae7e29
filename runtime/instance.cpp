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

// The instance's one block: the record, then the DataVector, the EventState
// words and the StartValues back to back (the order of a snapshot's
// sections), the string-slot array and the name copy. One allocation makes an
// instance cheap to create and free, and leaves nothing part-way to undo.
struct BlockLayout {
    std::size_t dataVector;
    std::size_t eventState;
    std::size_t startValues;
    std::size_t stringValues;
    std::size_t name;
    std::size_t size;

    static BlockLayout For(const ModelConstants& constants, bool withStartValues, std::size_t nameLength) {
        static_assert(alignof(ModelInstance) <= alignof(double) && alignof(EventWord) == alignof(double) &&
                      alignof(char*) == alignof(double));
        const std::size_t values = sizeof(double) * static_cast<std::size_t>(constants.dataVectorLength);
        BlockLayout layout{};
        layout.dataVector = (sizeof(ModelInstance) + alignof(double) - 1) / alignof(double) * alignof(double);
        layout.eventState = layout.dataVector + values;
        layout.startValues =
            layout.eventState + sizeof(EventWord) * static_cast<std::size_t>(constants.eventStateLength);
        layout.stringValues = layout.startValues + (withStartValues ? values : 0);
        layout.name = layout.stringValues + sizeof(char*) * static_cast<std::size_t>(constants.numStrings);
        layout.size = layout.name + nameLength + 1;
        return layout;
    }
};

// Returns the texts the instance obtained after its creation, then its block.
void ReleaseInstance(ModelInstance* instance) {
    const HostFunctions& functions = instance->functions;
    ReleaseModelStatus(instance->status);
    ReleaseText(instance->packetMessage);
    for (int i = 0; i < BoundModel().constants.numStrings; ++i) {
        if (instance->stringValues[i] != nullptr) functions.freeMemory(instance->stringValues[i]);
    }
    functions.freeMemory(instance);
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
    const std::size_t nameLength = std::strlen(instanceName);
    const BlockLayout layout = BlockLayout::For(constants, fmuType == fmi2ModelExchange, nameLength);
    auto* block = static_cast<unsigned char*>(host.allocateMemory(1, layout.size));
    if (block == nullptr) return fail("[%s]: Cannot allocate memory.");
    // The block comes zero-filled: every field not set below starts at 0, every string slot empty.
    auto* instance = reinterpret_cast<ModelInstance*>(block);
    KeepHostFunctions(instance->functions, host);
    instance->status.message.allocateMemory = host.allocateMemory;
    instance->status.message.freeMemory = host.freeMemory;
    instance->packetMessage.allocateMemory = host.allocateMemory;
    instance->packetMessage.freeMemory = host.freeMemory;
    instance->instanceName = reinterpret_cast<char*>(block + layout.name);
    std::memcpy(instance->instanceName, instanceName, nameLength + 1);
    instance->dataVector = reinterpret_cast<double*>(block + layout.dataVector);
    if (constants.eventStateLength > 0) instance->eventState = reinterpret_cast<EventWord*>(block + layout.eventState);
    if (fmuType == fmi2ModelExchange) instance->startValues = reinterpret_cast<double*>(block + layout.startValues);
    instance->stringValues = reinterpret_cast<char**>(block + layout.stringValues);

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
    instance->resultRecords = nullptr;
    instance->resultBuffered = 0;

    if (std::strcmp(kDefaultResultFileName, kDisabledResultFileName) == 0) {
        instance->resultFileName = nullptr;
    } else {
        const std::size_t length = std::strlen(kDefaultResultFileName);
        instance->stringValues[0] = static_cast<char*>(host.allocateMemory(length + 1, 1));
        if (instance->stringValues[0] == nullptr) {
            ReleaseInstance(instance);
            return fail("[%s]: Cannot allocate memory.");
        }
        std::memcpy(instance->stringValues[0], kDefaultResultFileName, length + 1);
        instance->resultFileName = instance->stringValues[0];
    }

    if (loggingOn != 0) SendToLogger(host, name, fmi2OK, "log", "[%s]: GUID = %s", typeName, fmuGUID);
    return instance;
}

CORVANE_EXPORT void fmi2FreeInstance(fmi2Component c) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr) return;
    CORVANE_TRACE(*instance, CORVANE_NAME_FreeInstance);
    // A host that frees without fmi2Terminate still gets a complete file.
    CloseResultFileWithoutMessage(*instance);
    ReleaseInstance(instance);
}
