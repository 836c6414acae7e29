// FMU state snapshots: save, restore, release and the serialized form. Once
// the host holds a block it is outside input (a serialized state may come back
// from a file), so every function that reads one first checks that its size
// word and contents fit this library's layout; a restore never reads or writes
// outside the block or the instance's own buffers.
#include "runtime/snapshot.h"

#include <cstring>

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/logging.h"

namespace corvane {
namespace {

using Byte = unsigned char;

template <typename T>
T Load(const Byte* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

template <typename T>
void Store(Byte* at, const T& value) {
    std::memcpy(at, &value, sizeof value);
}

bool HasTag(const void* block) { return Load<std::uint64_t>(static_cast<const Byte*>(block)) == kSnapshotTag; }

std::size_t TextLength(const char* text) { return text != nullptr ? std::strlen(text) : 0; }

std::size_t ValuesSize(int count) { return sizeof(double) * static_cast<std::size_t>(count); }

// The model message travels with a raised status only; a cleared status has no message to report.
std::size_t SavedMessageLength(const ModelInstance& instance) {
    return instance.status.code != 0 ? static_cast<std::size_t>(instance.status.message.length) : 0;
}

// The packet's text is read only while a message packet is pending.
std::size_t SavedPacketLength(const ModelInstance& instance) {
    return instance.videoPacketKind == kMessagePacket ? static_cast<std::size_t>(instance.packetMessage.length) : 0;
}

// An empty slot is saved as an empty text, so every slot has its zero byte.
std::size_t SnapshotSize(const ModelInstance& instance) {
    const ModelConstants& constants = BoundModel().constants;
    std::size_t size = SnapshotLayout::For(constants, HasStartValues(instance), SavedPacketLength(instance)).texts;
    for (int i = 0; i < constants.numStrings; ++i) size += TextLength(instance.stringValues[i]) + 1;
    return size + SavedMessageLength(instance) + 1;
}

void WriteSnapshot(const ModelInstance& instance, Byte* block, std::size_t size) {
    const ModelConstants& constants = BoundModel().constants;
    const bool withStartValues = HasStartValues(instance);
    const std::size_t packetLength = SavedPacketLength(instance);
    const SnapshotLayout layout = SnapshotLayout::For(constants, withStartValues, packetLength);

    SnapshotImage image;
    image.stopTime = instance.stopTime;
    image.startTime = instance.startTime;
    image.lastEventTime = instance.lastEventTime;
    image.lastSuccessfulTime = instance.lastSuccessfulTime;
    image.lastSampleTime = instance.lastSampleTime;
    image.minSampleStep = instance.minSampleStep;
    image.lastVideoTime = instance.lastVideoTime;
    image.callState = instance.callState;
    image.loggingOn = instance.loggingOn;
    image.evaluated = instance.evaluated;
    image.inInitializationMode = instance.inInitializationMode;
    image.stopTimeDefined = instance.stopTimeDefined;
    image.sampleCount = instance.sampleCount;
    image.videoPacketKind = instance.videoPacketKind;
    image.fmuType = instance.fmuType;
    image.withStartValues = withStartValues ? 1 : 0;
    image.resultFileNamed = instance.resultFileName != nullptr ? 1 : 0;
    image.tunableParameterChanged = instance.tunableParameterChanged;
    image.messageLength = static_cast<std::int32_t>(packetLength);

    Store(block, kSnapshotTag);
    Store(block + sizeof kSnapshotTag, static_cast<std::int64_t>(size));
    Store(block + kSnapshotHeaderSize, image);
    if (packetLength > 0) {
        std::memcpy(block + kSnapshotHeaderSize + sizeof image, instance.packetMessage.text, packetLength);
    }
    std::memcpy(block + layout.dataVector, instance.dataVector, ValuesSize(constants.dataVectorLength));
    if (constants.eventStateLength > 0) {
        std::memcpy(block + layout.eventState, instance.eventState,
                    sizeof(EventWord) * static_cast<std::size_t>(constants.eventStateLength));
    }
    if (withStartValues) {
        std::memcpy(block + layout.startValues, instance.startValues, ValuesSize(constants.dataVectorLength));
    }
    Store(block + layout.errorStatus, static_cast<std::int64_t>(instance.status.code));
    std::size_t at = layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) {
        const char* text = instance.stringValues[i];
        const std::size_t length = TextLength(text);
        if (length > 0) std::memcpy(block + at, text, length);
        block[at + length] = '\0';
        at += length + 1;
    }
    const std::size_t messageLength = SavedMessageLength(instance);
    if (messageLength > 0) std::memcpy(block + at, instance.status.message.text, messageLength);
    block[at + messageLength] = '\0';
}

bool IsFlag(std::int32_t value) { return value == 0 || value == 1; }

bool IsCallState(std::int32_t value) {
    return value == Instantiated || value == Running || value == Terminated || value == Error;
}

bool IsPacketKind(std::int32_t value) {
    return value == kNoPacket || value == kHeaderPacket || value == kSamplePacket || value == kMessagePacket;
}

// A tagged block whose size word and contents fit this library's layout.
struct CheckedBlock {
    SnapshotImage image;
    SnapshotLayout layout;
    std::size_t size;
};

// The size word must cover exactly the sections of the image's instance type
// and the slot texts, each ending with its zero byte, the last at the end of
// the block; the image's fields must hold values this library writes. Nothing
// beyond the size word is read.
bool CheckBlock(const Byte* block, CheckedBlock& checked) {
    const ModelConstants& constants = BoundModel().constants;
    const auto sizeWord = Load<std::int64_t>(block + sizeof kSnapshotTag);
    if (sizeWord < static_cast<std::int64_t>(kSnapshotHeaderSize + sizeof(SnapshotImage))) return false;
    checked.size = static_cast<std::size_t>(sizeWord);
    checked.image = Load<SnapshotImage>(block + kSnapshotHeaderSize);
    const SnapshotImage& image = checked.image;
    if (!IsCallState(image.callState) || !IsPacketKind(image.videoPacketKind) || !IsFlag(image.withStartValues) ||
        !IsFlag(image.resultFileNamed) || image.messageLength < 0 ||
        image.messageLength > static_cast<std::int32_t>(kErrorMessageSize - 1)) {
        return false;
    }
    checked.layout = SnapshotLayout::For(constants, image.withStartValues != 0,
                                         static_cast<std::size_t>(image.messageLength));
    std::size_t at = checked.layout.texts;
    for (int i = 0; i <= constants.numStrings; ++i) {  // the slots, then the model message
        if (at >= checked.size) return false;
        const void* zero = std::memchr(block + at, 0, checked.size - at);
        if (zero == nullptr) return false;
        at = static_cast<std::size_t>(static_cast<const Byte*>(zero) - block) + 1;
    }
    return at == checked.size;
}

// A block made by this library build: its tag, then its size word and contents.
bool IsValidBlock(const Byte* block, CheckedBlock& checked) { return HasTag(block) && CheckBlock(block, checked); }

// A block of the other fmuType has its StartValues section present or absent
// unlike this instance, so its sections do not fit the instance's buffers.
bool FitsInstanceType(const SnapshotImage& image, const ModelInstance& instance) {
    return (image.fmuType == fmi2ModelExchange) == (instance.fmuType == fmi2ModelExchange) &&
           (image.withStartValues != 0) == HasStartValues(instance);
}

// Whether slot i needs a buffer for a saved text of the given length: an
// empty saved text needs none, unless the result file name designates it.
bool NeedsBuffer(int slot, std::size_t savedLength, const SnapshotImage& image) {
    return savedLength > 0 || (slot == 0 && image.resultFileNamed != 0);
}

// The saved model message, checked to end with its zero byte before the end of the block.
const char* SavedMessage(const Byte* block, const CheckedBlock& checked, std::size_t& length) {
    std::size_t at = checked.layout.texts;
    for (int i = 0; i < BoundModel().constants.numStrings; ++i) {
        at += strnlen(reinterpret_cast<const char*>(block + at), checked.size - at) + 1;
    }
    const char* saved = reinterpret_cast<const char*>(block + at);
    length = strnlen(saved, checked.size - at);
    if (length > kErrorMessageSize - 1) length = kErrorMessageSize - 1;
    return saved;
}

// Gives every slot, the model message and the packet text a buffer large
// enough for its saved text before anything is restored, so a failed allocation leaves the instance as it was. A grown
// buffer keeps the current text, and the result file name follows slot 0.
bool GrowSlots(ModelInstance& instance, const Byte* block, const CheckedBlock& checked) {
    std::size_t messageLength = 0;
    SavedMessage(block, checked, messageLength);
    if (!ReserveText(instance.status.message, messageLength) ||
        !ReserveText(instance.packetMessage, static_cast<std::size_t>(checked.image.messageLength))) {
        return false;
    }
    const int slots = BoundModel().constants.numStrings;
    std::size_t at = checked.layout.texts;
    for (int i = 0; i < slots; ++i) {
        const char* saved = reinterpret_cast<const char*>(block + at);
        const std::size_t savedLength = strnlen(saved, checked.size - at);
        at += savedLength + 1;
        char*& slot = instance.stringValues[i];
        if (!NeedsBuffer(i, savedLength, checked.image)) continue;
        if (slot != nullptr && std::strlen(slot) >= savedLength) continue;
        auto* buffer = static_cast<char*>(instance.functions.allocateMemory(savedLength + 1, 1));
        if (buffer == nullptr) return false;
        if (slot != nullptr) {
            std::strcpy(buffer, slot);
            if (i == 0 && instance.resultFileName == slot) instance.resultFileName = buffer;
            instance.functions.freeMemory(slot);
        }
        slot = buffer;
    }
    return true;
}

// The instance's buffers keep their addresses and receive the saved values;
// its name, type, callbacks and result file stay its own.
void RestoreSnapshot(ModelInstance& instance, const Byte* block, const CheckedBlock& checked) {
    const ModelConstants& constants = BoundModel().constants;
    const SnapshotImage& image = checked.image;
    const SnapshotLayout& layout = checked.layout;

    instance.stopTime = image.stopTime;
    instance.startTime = image.startTime;
    instance.lastEventTime = image.lastEventTime;
    instance.lastSuccessfulTime = image.lastSuccessfulTime;
    instance.lastSampleTime = image.lastSampleTime;
    instance.minSampleStep = image.minSampleStep;
    instance.lastVideoTime = image.lastVideoTime;
    instance.callState = image.callState;
    instance.loggingOn = image.loggingOn;
    instance.evaluated = image.evaluated;
    instance.inInitializationMode = image.inInitializationMode;
    instance.stopTimeDefined = image.stopTimeDefined;
    instance.sampleCount = image.sampleCount;
    instance.videoPacketKind = image.videoPacketKind;
    instance.tunableParameterChanged = image.tunableParameterChanged;
    // GrowSlots made room for both texts, so neither assignment can fail.
    AssignText(instance.packetMessage, reinterpret_cast<const char*>(block + kSnapshotHeaderSize + sizeof image),
               static_cast<std::size_t>(image.messageLength));
    std::size_t messageLength = 0;
    const char* message = SavedMessage(block, checked, messageLength);
    AssignText(instance.status.message, message, messageLength);

    std::memcpy(instance.dataVector, block + layout.dataVector, ValuesSize(constants.dataVectorLength));
    if (constants.eventStateLength > 0) {
        std::memcpy(instance.eventState, block + layout.eventState,
                    sizeof(EventWord) * static_cast<std::size_t>(constants.eventStateLength));
    }
    if (image.withStartValues != 0) {
        std::memcpy(instance.startValues, block + layout.startValues, ValuesSize(constants.dataVectorLength));
    }
    // The low 32 bits of the saved word, as the status was sign-extended when saved.
    instance.status.code =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(Load<std::int64_t>(block + layout.errorStatus)));

    std::size_t at = layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) {
        const char* saved = reinterpret_cast<const char*>(block + at);
        const std::size_t savedLength = strnlen(saved, checked.size - at);
        // A slot without a buffer was left empty by GrowSlots because its saved text is empty.
        if (instance.stringValues[i] != nullptr) std::memcpy(instance.stringValues[i], saved, savedLength + 1);
        at += savedLength + 1;
    }
    instance.resultFileName = image.resultFileNamed != 0 ? instance.stringValues[0] : nullptr;
}

}  // namespace
}  // namespace corvane

using namespace corvane;

CORVANE_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2GetFMUstate", kMaskFmuState) != 0) return fmi2Error;
    if (CheckNullArgument(instance, "fmi2GetFMUstate", "FMUstate", FMUstate) != 0) return fmi2Error;
    const std::size_t size = SnapshotSize(*instance);
    auto* block = static_cast<Byte*>(*FMUstate);
    if (block != nullptr) {
        if (!HasTag(block)) {
            CORVANE_LOG(*instance, fmi2Warning, "warning",
                        "fmi2GetFMUstate: called with non-NULL state pointer of unknown size. Assuming sufficiently "
                        "large.");
        } else if (Load<std::int64_t>(block + sizeof kSnapshotTag) < static_cast<std::int64_t>(size)) {
            block = nullptr;
        }
    }
    if (block == nullptr) {
        block = static_cast<Byte*>(instance->functions.allocateMemory(1, size));
        if (block == nullptr) {
            // The host's block, if it had one, stays its own and valid.
            CORVANE_LOG(*instance, fmi2Error, "error", "fmi2GetFMUstate: Out of memory.");
            return fmi2Error;
        }
        if (*FMUstate != nullptr) instance->functions.freeMemory(*FMUstate);
        *FMUstate = block;
    }
    WriteSnapshot(*instance, block, size);
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2SetFMUstate", kMaskFmuState) != 0) return fmi2Error;
    if (CheckNullArgument(instance, "fmi2SetFMUstate", "FMUstate", FMUstate) != 0) return fmi2Error;
    const auto* block = static_cast<const Byte*>(FMUstate);
    CheckedBlock checked;
    if (!IsValidBlock(block, checked)) {
        CORVANE_LOG(*instance, fmi2Error, "error", "fmi2SetFMUstate: called with invalid FMUstate");
        return fmi2Error;
    }
    if (!FitsInstanceType(checked.image, *instance)) {
        CORVANE_LOG(*instance, fmi2Error, "error", "fmi2SetFMUstate: called with FMUstate of the other fmuType");
        return fmi2Error;
    }
    if (!GrowSlots(*instance, block, checked)) {
        CORVANE_LOG(*instance, fmi2Error, "error", "fmi2SetFMUstate: Out of memory.");
        return fmi2Error;
    }
    RestoreSnapshot(*instance, block, checked);
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2FreeFMUstate", kMaskFreeFmuState) != 0) return fmi2Error;
    if (CheckNullArgument(instance, "fmi2FreeFMUstate", "FMUstate", FMUstate) != 0) return fmi2Error;
    if (*FMUstate != nullptr) {
        if (!HasTag(*FMUstate)) {
            CORVANE_LOG(*instance, fmi2Warning, "warning", "fmi2FreeFMUstate: called with invalid FMUstate");
        }
        instance->functions.freeMemory(*FMUstate);
    }
    *FMUstate = nullptr;
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2SerializedFMUstateSize", kMaskFmuState) != 0) return fmi2Error;
    if (CheckNullArgument(instance, "fmi2SerializedFMUstateSize", "FMUstate", FMUstate) != 0 ||
        CheckNullArgument(instance, "fmi2SerializedFMUstateSize", "size", size) != 0) {
        return fmi2Error;
    }
    const auto* block = static_cast<const Byte*>(FMUstate);
    CheckedBlock checked;
    if (!IsValidBlock(block, checked)) {
        CORVANE_LOG(*instance, fmi2Error, "error", "fmi2SerializedFMUstateSize: called with invalid FMUstate");
        return fmi2Error;
    }
    *size = checked.size;
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                                size_t size) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2SerializeFMUstate", kMaskFmuState) != 0) return fmi2Error;
    if (CheckNullArgument(instance, "fmi2SerializeFMUstate", "FMUstate", FMUstate) != 0 ||
        CheckNullArgument(instance, "fmi2SerializeFMUstate", "serializedState", serializedState) != 0) {
        return fmi2Error;
    }
    const auto* block = static_cast<const Byte*>(FMUstate);
    CheckedBlock checked;
    if (!IsValidBlock(block, checked)) {
        CORVANE_LOG(*instance, fmi2Error, "error", "fmi2SerializedFMUstate: called with invalid FMUstate");
        return fmi2Error;
    }
    if (checked.size > size) {
        CORVANE_LOG(*instance, fmi2Error, "error",
                    "fmi2SerializedFMUstate: called with size not sufficient to contain FMUstate");
        return fmi2Error;
    }
    std::memcpy(serializedState, block, checked.size);
    return fmi2OK;
}

CORVANE_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                                  fmi2FMUstate* FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, "fmi2DeSerializeFMUstate", kMaskFmuState) != 0) return fmi2Error;
    if (CheckNullArgument(instance, "fmi2DeSerializeFMUstate", "serializedState", serializedState) != 0 ||
        CheckNullArgument(instance, "fmi2DeSerializeFMUstate", "FMUstate", FMUstate) != 0) {
        return fmi2Error;
    }
    const auto* bytes = reinterpret_cast<const Byte*>(serializedState);
    if (size < sizeof kSnapshotTag || !HasTag(bytes)) {
        CORVANE_LOG(*instance, fmi2Error, "error",
                    "fmi2DeSerializedFMUstate: called with serializedState not containing valid FMUstate");
        return fmi2Error;
    }
    const std::int64_t sizeWord = size < kSnapshotHeaderSize ? 0 : Load<std::int64_t>(bytes + sizeof kSnapshotTag);
    if (size < kSnapshotHeaderSize || (sizeWord > 0 && static_cast<std::uint64_t>(sizeWord) > size)) {
        CORVANE_LOG(*instance, fmi2Error, "error",
                    "fmi2SerializedFMUstate: called with size not sufficient to contain serializedState");
        return fmi2Error;
    }
    CheckedBlock checked;
    if (!CheckBlock(bytes, checked)) {
        CORVANE_LOG(*instance, fmi2Error, "error",
                    "fmi2DeSerializedFMUstate: called with serializedState not containing valid FMUstate");
        return fmi2Error;
    }
    auto* block = static_cast<Byte*>(instance->functions.allocateMemory(1, size));
    if (block == nullptr) {
        CORVANE_LOG(*instance, fmi2Error, "error", "fmi2DeSerializeFMUstate: Out of memory.");
        return fmi2Error;
    }
    std::memcpy(block, bytes, size);
    *FMUstate = block;
    return fmi2OK;
}
