// FMU state snapshots: save, restore, release and the serialized form. Once
// the host holds a block it is outside input (a serialized state may come back
// from a file), so a block's size word and contents are checked to fit this
// library's layout where they are read: a restore checks them all, and never
// reads or writes outside the block or the instance's own buffers; sizing and
// serializing, which copy the block as bytes, check its tag and size word.
#include "runtime/snapshot.h"

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstring>

#include "runtime/checks.h"
#include "runtime/export.h"
#include "runtime/logging.h"
#include "runtime/routines.h"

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

// Worked out on first use: a state is taken far more often than a library
// is loaded. Not a guarded local static, which would link the C++ runtime's
// exception support into the library; threads that race here store the same
// value.
std::atomic<std::uint64_t> cachedModelKey{0};

std::uint64_t ModelKey() {
    std::uint64_t key = cachedModelKey.load(std::memory_order_relaxed);
    if (key == 0) [[unlikely]] {
        key = SnapshotModelKey(BoundModel().guid);
        cachedModelKey.store(key, std::memory_order_relaxed);
    }
    return key;
}

// Most texts of a state are empty, so the first byte settles them without a call.
std::size_t LengthOf(const char* text) { return text[0] == '\0' ? 0 : std::strlen(text); }

std::size_t SlotLength(const char* slot) { return slot != nullptr ? LengthOf(slot) : 0; }

// The DataVector, EventState and StartValues sections lie back to back in a
// block as in the instance's memory, so one copy moves them.
std::size_t ValueSectionsSize(const SnapshotLayout& layout) { return layout.errorStatus - layout.dataVector; }

[[maybe_unused]] bool ValueSectionsAdjoin(const ModelInstance& instance, const ModelConstants& constants) {
    const double* eventState = instance.dataVector + constants.dataVectorLength;
    const double* startValues = eventState + constants.eventStateLength;
    return (instance.eventState == nullptr || static_cast<const void*>(instance.eventState) == eventState) &&
           (instance.startValues == nullptr || instance.startValues == startValues);
}

// The instance's value fields that the image's first kSavedFieldsSize bytes copy.
#define CORVANE_SAVED_AT_IMAGE_OFFSET(field) \
    (offsetof(ModelInstance, field) - offsetof(ModelInstance, stopTime) == offsetof(SnapshotImage, field))
constexpr bool SavedFieldsMatchImage() {
    return CORVANE_SAVED_AT_IMAGE_OFFSET(startTime) && CORVANE_SAVED_AT_IMAGE_OFFSET(lastEventTime) &&
           CORVANE_SAVED_AT_IMAGE_OFFSET(lastSuccessfulTime) && CORVANE_SAVED_AT_IMAGE_OFFSET(lastSampleTime) &&
           CORVANE_SAVED_AT_IMAGE_OFFSET(minSampleStep) && CORVANE_SAVED_AT_IMAGE_OFFSET(lastVideoTime) &&
           CORVANE_SAVED_AT_IMAGE_OFFSET(callState) && CORVANE_SAVED_AT_IMAGE_OFFSET(loggingOn) &&
           CORVANE_SAVED_AT_IMAGE_OFFSET(evaluated) && CORVANE_SAVED_AT_IMAGE_OFFSET(inInitializationMode) &&
           CORVANE_SAVED_AT_IMAGE_OFFSET(stopTimeDefined) && CORVANE_SAVED_AT_IMAGE_OFFSET(sampleCount) &&
           CORVANE_SAVED_AT_IMAGE_OFFSET(videoPacketKind) && CORVANE_SAVED_AT_IMAGE_OFFSET(tunableParameterChanged) &&
           sizeof(int) == sizeof(std::int32_t) &&
           offsetof(ModelInstance, tunableParameterChanged) + sizeof(int) - offsetof(ModelInstance, stopTime) ==
               kSavedFieldsSize;
}
#undef CORVANE_SAVED_AT_IMAGE_OFFSET
static_assert(SavedFieldsMatchImage(), "the instance's saved value fields must lie as in the snapshot image");

const Byte* SavedFields(const ModelInstance& instance) {
    return reinterpret_cast<const Byte*>(&instance) + offsetof(ModelInstance, stopTime);
}

Byte* SavedFields(ModelInstance& instance) { return reinterpret_cast<Byte*>(&instance) + offsetof(ModelInstance, stopTime); }

// The model message travels with a raised status only; a cleared status has no message to report.
std::size_t SavedMessageLength(const ModelInstance& instance) {
    return instance.status.code != 0 ? static_cast<std::size_t>(instance.status.message.length) : 0;
}

// The packet's text is read only while a message packet is pending.
std::size_t SavedPacketLength(const ModelInstance& instance) {
    return instance.videoPacketKind == kMessagePacket ? static_cast<std::size_t>(instance.packetMessage.length) : 0;
}

// An empty slot is saved as an empty text, so every slot has its zero byte.
std::size_t SnapshotSize(const ModelInstance& instance, const ModelConstants& constants, const SnapshotLayout& layout) {
    std::size_t size = layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) size += SlotLength(instance.stringValues[i]) + 1;
    return size + SavedMessageLength(instance) + 1;
}

void WriteSnapshot(const ModelInstance& instance, const ModelConstants& constants, const SnapshotLayout& layout,
                   Byte* block, std::size_t size) {
    const std::size_t packetLength = SavedPacketLength(instance);
    Byte* image = block + kSnapshotHeaderSize;
    Store(block, kSnapshotTag);
    Store(block + sizeof kSnapshotTag, static_cast<std::int64_t>(size));
    std::memcpy(image, SavedFields(instance), kSavedFieldsSize);
    Store(image + offsetof(SnapshotImage, fmuType), static_cast<std::int32_t>(instance.fmuType));
    Store(image + offsetof(SnapshotImage, withStartValues), std::int32_t{HasStartValues(instance) ? 1 : 0});
    Store(image + offsetof(SnapshotImage, resultFileNamed), std::int32_t{instance.resultFileName != nullptr ? 1 : 0});
    Store(image + offsetof(SnapshotImage, messageLength), static_cast<std::int32_t>(packetLength));
    Store(image + offsetof(SnapshotImage, model), ModelKey());
    if (packetLength > 0) std::memcpy(image + sizeof(SnapshotImage), instance.packetMessage.text, packetLength);
    assert(ValueSectionsAdjoin(instance, constants));
    std::memcpy(block + layout.dataVector, instance.dataVector, ValueSectionsSize(layout));
    Store(block + layout.errorStatus, static_cast<std::int64_t>(instance.status.code));
    std::size_t at = layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) {
        const char* text = instance.stringValues[i];
        const std::size_t length = SlotLength(text);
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

// Where the sections and texts of a block lie, once its size word and
// contents were found to fit this library's layout.
struct CheckedBlock {
    std::size_t size;
    std::size_t packetLength;     // the image's messageLength
    std::int32_t withStartValues;
    std::int32_t resultFileNamed;
    SnapshotLayout layout;
    std::size_t message;        // offset of the model message, the last text of the block
    std::size_t messageLength;  // its characters, cut to the longest message
};

std::int32_t ImageWord(const Byte* block, std::size_t field) {
    return Load<std::int32_t>(block + kSnapshotHeaderSize + field);
}

// The offset right after the zero byte that ends the text at `at`; 0 when
// the text does not end before `size`. Most texts of a state are empty.
std::size_t PastText(const Byte* block, std::size_t at, std::size_t size) {
    if (at >= size) return 0;
    if (block[at] == 0) return at + 1;
    const void* zero = std::memchr(block + at + 1, 0, size - at - 1);
    return zero != nullptr ? static_cast<std::size_t>(static_cast<const Byte*>(zero) - block) + 1 : 0;
}

// The size word must cover exactly the sections of the image's instance type
// and the slot texts, each ending with its zero byte, the last at the end of
// the block; the image's fields must hold values this library writes. Nothing
// beyond the size word is read. Inlined into each caller, as it runs on every
// call that takes a block.
[[gnu::always_inline]] inline bool CheckBlock(const Byte* block, const ModelConstants& constants,
                                              CheckedBlock& checked) {
    const auto sizeWord = Load<std::int64_t>(block + sizeof kSnapshotTag);
    if (sizeWord < static_cast<std::int64_t>(kSnapshotHeaderSize + sizeof(SnapshotImage))) return false;
    const auto size = static_cast<std::size_t>(sizeWord);
    const std::int32_t withStartValues = ImageWord(block, offsetof(SnapshotImage, withStartValues));
    const std::int32_t messageLength = ImageWord(block, offsetof(SnapshotImage, messageLength));
    if (!IsCallState(ImageWord(block, offsetof(SnapshotImage, callState))) ||
        !IsPacketKind(ImageWord(block, offsetof(SnapshotImage, videoPacketKind))) || !IsFlag(withStartValues) ||
        !IsFlag(ImageWord(block, offsetof(SnapshotImage, resultFileNamed))) || messageLength < 0 ||
        messageLength > static_cast<std::int32_t>(kErrorMessageSize - 1)) {
        return false;
    }
    checked.size = size;
    checked.packetLength = static_cast<std::size_t>(messageLength);
    checked.withStartValues = withStartValues;
    checked.resultFileNamed = ImageWord(block, offsetof(SnapshotImage, resultFileNamed));
    checked.layout = SnapshotLayout::For(constants, withStartValues != 0, checked.packetLength);
    std::size_t at = checked.layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) {
        at = PastText(block, at, size);
        if (at == 0) return false;
    }
    checked.message = at;
    if (PastText(block, at, size) != size) return false;
    const std::size_t savedLength = size - 1 - at;
    checked.messageLength = savedLength < kErrorMessageSize - 1 ? savedLength : kErrorMessageSize - 1;
    return true;
}

// A block made by this library build: its tag, then its size word and contents.
[[gnu::always_inline]] inline bool IsValidBlock(const Byte* block, const ModelConstants& constants,
                                                CheckedBlock& checked) {
    return HasTag(block) && CheckBlock(block, constants, checked);
}

// Sizing and serializing read nothing of a block but its size word, so they
// need only the tag and a size word that covers the smallest block this
// library writes; the contents are checked where they are read
// (fmi2SetFMUstate) and where a block comes in from outside
// (fmi2DeSerializeFMUstate).
bool HasTagAndSize(const Byte* block, const ModelConstants& constants, std::size_t& size) {
    if (!HasTag(block)) return false;
    const auto sizeWord = Load<std::int64_t>(block + sizeof kSnapshotTag);
    const std::size_t smallest = SnapshotLayout::For(constants, false, 0).texts + static_cast<std::size_t>(constants.numStrings) + 1;
    if (sizeWord < static_cast<std::int64_t>(smallest)) return false;
    size = static_cast<std::size_t>(sizeWord);
    return true;
}

// A block of the other fmuType has its StartValues section present or absent
// unlike this instance, so its sections do not fit the instance's buffers.
bool FitsInstanceType(const Byte* block, const CheckedBlock& checked, const ModelInstance& instance) {
    return (ImageWord(block, offsetof(SnapshotImage, fmuType)) == fmi2ModelExchange) ==
               (instance.fmuType == fmi2ModelExchange) &&
           (checked.withStartValues != 0) == HasStartValues(instance);
}

// Whether slot i needs a buffer for a saved text of the given length: an
// empty saved text needs none, unless the result file name designates it.
bool NeedsBuffer(int slot, std::size_t savedLength, const CheckedBlock& checked) {
    return savedLength > 0 || (slot == 0 && checked.resultFileNamed != 0);
}

// Gives every slot, the model message and the packet text a buffer large
// enough for its saved text before anything is restored, so a failed
// allocation leaves the instance as it was. A grown buffer keeps the current
// text, and the result file name follows slot 0.
bool GrowTexts(ModelInstance& instance, const ModelConstants& constants, const Byte* block,
               const CheckedBlock& checked) {
    if (!ReserveText(instance.status.message, checked.messageLength) ||
        !ReserveText(instance.packetMessage, checked.packetLength)) {
        return false;
    }
    std::size_t at = checked.layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) {
        const std::size_t savedLength = LengthOf(reinterpret_cast<const char*>(block + at));
        at += savedLength + 1;
        char*& slot = instance.stringValues[i];
        if (!NeedsBuffer(i, savedLength, checked)) continue;
        if (slot != nullptr && SlotLength(slot) >= savedLength) continue;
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

// Copies a saved text into a buffer GrowTexts made large enough; a text that
// never had a buffer is empty and stays so.
void PutText(OwnedText& owned, const Byte* saved, std::size_t length) {
    if (owned.text == nullptr) return;
    std::memcpy(owned.text, saved, length);
    owned.text[length] = '\0';
    owned.length = static_cast<int>(length);
}

// The instance's buffers keep their addresses and receive the saved values;
// its name, type, callbacks and result file stay its own.
void RestoreSnapshot(ModelInstance& instance, const ModelConstants& constants, const Byte* block,
                     const CheckedBlock& checked) {
    const SnapshotLayout& layout = checked.layout;
    std::memcpy(SavedFields(instance), block + kSnapshotHeaderSize, kSavedFieldsSize);
    PutText(instance.packetMessage, block + kSnapshotHeaderSize + sizeof(SnapshotImage), checked.packetLength);
    PutText(instance.status.message, block + checked.message, checked.messageLength);

    assert(ValueSectionsAdjoin(instance, constants));
    std::memcpy(instance.dataVector, block + layout.dataVector, ValueSectionsSize(layout));
    // The low 32 bits of the saved word, as the status was sign-extended when saved.
    instance.status.code =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(Load<std::int64_t>(block + layout.errorStatus)));

    std::size_t at = layout.texts;
    for (int i = 0; i < constants.numStrings; ++i) {
        const char* saved = reinterpret_cast<const char*>(block + at);
        const std::size_t savedLength = LengthOf(saved);
        // A slot without a buffer was left empty by GrowTexts because its saved text is empty.
        if (instance.stringValues[i] != nullptr) std::memcpy(instance.stringValues[i], saved, savedLength + 1);
        at += savedLength + 1;
    }
    instance.resultFileName = checked.resultFileNamed != 0 ? instance.stringValues[0] : nullptr;
}

}  // namespace
}  // namespace corvane

using namespace corvane;

namespace corvane {

inline fmi2Status GetFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate* FMUstate) {
    if (CheckNullArgument(&instance, CORVANE_NAME_GetFMUstate, "FMUstate", FMUstate) != 0) return fmi2Error;
    const ModelConstants& constants = BoundModel().constants;
    const SnapshotLayout layout =
        SnapshotLayout::For(constants, HasStartValues(instance), SavedPacketLength(instance));
    const std::size_t size = SnapshotSize(instance, constants, layout);
    auto* block = static_cast<Byte*>(*FMUstate);
    if (block != nullptr) {
        if (!HasTag(block)) {
            CORVANE_LOG(instance, fmi2Warning, "warning",
                        CORVANE_NAME_GetFMUstate ": called with non-NULL state pointer of unknown size. Assuming sufficiently "
                        "large.");
        } else if (Load<std::int64_t>(block + sizeof kSnapshotTag) < static_cast<std::int64_t>(size)) {
            block = nullptr;
        }
    }
    if (block == nullptr) {
        block = static_cast<Byte*>(instance.functions.allocateMemory(1, size));
        if (block == nullptr) {
            // The host's block, if it had one, stays its own and valid.
            MarkErrorAnswer(instance);
            CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_GetFMUstate ": Out of memory.");
            return fmi2Error;
        }
        if (*FMUstate != nullptr) instance.functions.freeMemory(*FMUstate);
        *FMUstate = block;
    }
    WriteSnapshot(instance, constants, layout, block, size);
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_GetFMUstate, kMaskFmuState) != 0) return fmi2Error;
    return GetFMUstateAfterCheck(*instance, FMUstate);
}
#endif

namespace corvane {

inline fmi2Status SetFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate FMUstate) {
    if (CheckNullArgument(&instance, CORVANE_NAME_SetFMUstate, "FMUstate", FMUstate) != 0) return fmi2Error;
    const ModelConstants& constants = BoundModel().constants;
    const auto* block = static_cast<const Byte*>(FMUstate);
    CheckedBlock checked;
    if (!IsValidBlock(block, constants, checked)) [[unlikely]] {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SetFMUstate ": called with invalid FMUstate");
        return fmi2Error;
    }
    if (!FitsInstanceType(block, checked, instance)) [[unlikely]] {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SetFMUstate ": called with FMUstate of the other fmuType");
        return fmi2Error;
    }
    if (!GrowTexts(instance, constants, block, checked)) [[unlikely]] {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SetFMUstate ": Out of memory.");
        return fmi2Error;
    }
    RestoreSnapshot(instance, constants, block, checked);
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
// Hot: a host that rolls back restores every step, and the hint keeps the
// compiler from laying the restore out for size (a string move for the value
// fields).
CORVANE_EXPORT __attribute__((hot)) fmi2Status fmi2SetFMUstate(fmi2Component c, fmi2FMUstate FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_SetFMUstate, kMaskFmuState) != 0) return fmi2Error;
    return SetFMUstateAfterCheck(*instance, FMUstate);
}
#endif

namespace corvane {

inline fmi2Status FreeFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate* FMUstate) {
    if (CheckNullArgument(&instance, CORVANE_NAME_FreeFMUstate, "FMUstate", FMUstate) != 0) return fmi2Error;
    if (*FMUstate != nullptr) {
        if (!HasTag(*FMUstate)) {
            CORVANE_LOG(instance, fmi2Warning, "warning", CORVANE_NAME_FreeFMUstate ": called with invalid FMUstate");
        }
        instance.functions.freeMemory(*FMUstate);
    }
    *FMUstate = nullptr;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component c, fmi2FMUstate* FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_FreeFMUstate, kMaskFreeFmuState) != 0) return fmi2Error;
    return FreeFMUstateAfterCheck(*instance, FMUstate);
}
#endif

namespace corvane {

[[gnu::always_inline]] inline fmi2Status SerializedFMUstateSizeAfterCheck(ModelInstance& instance, fmi2FMUstate FMUstate, size_t* size) {
    if (CheckNullArgument(&instance, CORVANE_NAME_SerializedFMUstateSize, "FMUstate", FMUstate) != 0 ||
        CheckNullArgument(&instance, CORVANE_NAME_SerializedFMUstateSize, "size", size) != 0) {
        return fmi2Error;
    }
    std::size_t blockSize = 0;
    if (!HasTagAndSize(static_cast<const Byte*>(FMUstate), BoundModel().constants, blockSize)) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SerializedFMUstateSize ": called with invalid FMUstate");
        return fmi2Error;
    }
    *size = blockSize;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component c, fmi2FMUstate FMUstate, size_t* size) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_SerializedFMUstateSize, kMaskFmuState) != 0) return fmi2Error;
    return SerializedFMUstateSizeAfterCheck(*instance, FMUstate, size);
}
#endif

namespace corvane {

[[gnu::always_inline]] inline fmi2Status SerializeFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate FMUstate, fmi2Byte serializedState[], size_t size) {
    if (CheckNullArgument(&instance, CORVANE_NAME_SerializeFMUstate, "FMUstate", FMUstate) != 0 ||
        CheckNullArgument(&instance, CORVANE_NAME_SerializeFMUstate, "serializedState", serializedState) != 0) {
        return fmi2Error;
    }
    std::size_t blockSize = 0;
    if (!HasTagAndSize(static_cast<const Byte*>(FMUstate), BoundModel().constants, blockSize)) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_SerializedFMUstate ": called with invalid FMUstate");
        return fmi2Error;
    }
    if (blockSize > size) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_SerializedFMUstate ": called with size not sufficient to contain FMUstate");
        return fmi2Error;
    }
    std::memcpy(serializedState, FMUstate, blockSize);
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component c, fmi2FMUstate FMUstate, fmi2Byte serializedState[],
                                                size_t size) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_SerializeFMUstate, kMaskFmuState) != 0) return fmi2Error;
    return SerializeFMUstateAfterCheck(*instance, FMUstate, serializedState, size);
}
#endif

namespace corvane {

inline fmi2Status DeSerializeFMUstateAfterCheck(ModelInstance& instance, const fmi2Byte serializedState[], size_t size, fmi2FMUstate* FMUstate) {
    if (CheckNullArgument(&instance, CORVANE_NAME_DeSerializeFMUstate, "serializedState", serializedState) != 0 ||
        CheckNullArgument(&instance, CORVANE_NAME_DeSerializeFMUstate, "FMUstate", FMUstate) != 0) {
        return fmi2Error;
    }
    const auto* bytes = reinterpret_cast<const Byte*>(serializedState);
    const std::uint64_t tag = size < sizeof kSnapshotTag ? 0 : Load<std::uint64_t>(bytes);
    if (static_cast<std::uint32_t>(tag) == kSnapshotMark && tag != kSnapshotTag) {
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_DeSerializeFMUstate ": serializedState is of format version %u; this library reads version %u",
                    static_cast<unsigned>(tag >> 32), static_cast<unsigned>(kSnapshotFormatVersion));
        return fmi2Error;
    }
    if (size < sizeof kSnapshotTag || !HasTag(bytes)) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_DeSerializedFMUstate ": called with serializedState not containing valid FMUstate");
        return fmi2Error;
    }
    const std::int64_t sizeWord = size < kSnapshotHeaderSize ? 0 : Load<std::int64_t>(bytes + sizeof kSnapshotTag);
    if (size < kSnapshotHeaderSize || (sizeWord > 0 && static_cast<std::uint64_t>(sizeWord) > size)) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_SerializedFMUstate ": called with size not sufficient to contain serializedState");
        return fmi2Error;
    }
    // The image's model word lies within every block this version writes;
    // the size check above has shown the bytes reach it.
    if (size >= kSnapshotHeaderSize + sizeof(SnapshotImage) &&
        Load<std::uint64_t>(bytes + kSnapshotHeaderSize + offsetof(SnapshotImage, model)) != ModelKey()) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_DeSerializeFMUstate ": serializedState was taken from another model than %s",
                    BoundModel().modelIdentifier);
        return fmi2Error;
    }
    CheckedBlock checked;
    if (!CheckBlock(bytes, BoundModel().constants, checked)) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error",
                    CORVANE_NAME_DeSerializedFMUstate ": called with serializedState not containing valid FMUstate");
        return fmi2Error;
    }
    auto* block = static_cast<Byte*>(instance.functions.allocateMemory(1, size));
    if (block == nullptr) {
        MarkErrorAnswer(instance);
        CORVANE_LOG(instance, fmi2Error, "error", CORVANE_NAME_DeSerializeFMUstate ": Out of memory.");
        return fmi2Error;
    }
    std::memcpy(block, bytes, size);
    *FMUstate = block;
    return fmi2OK;
}

}  // namespace corvane

#if CORVANE_FMI2_FACE
CORVANE_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component c, const fmi2Byte serializedState[], size_t size,
                                                  fmi2FMUstate* FMUstate) {
    ModelInstance* instance = AsInstance(c);
    if (CheckCallState(instance, CORVANE_NAME_DeSerializeFMUstate, kMaskFmuState) != 0) return fmi2Error;
    return DeSerializeFMUstateAfterCheck(*instance, serializedState, size, FMUstate);
}
#endif
