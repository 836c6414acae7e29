// The FMU state block: a tag word, the block's own size, an image of the
// instance's value fields followed by the pending packet's message text
// (only its characters, as many as the image says), then the DataVector, the EventState words, the
// StartValues (Model Exchange-type instances only), the model status and the
// texts: the string slots', then the model message (empty while the status is 0). The block is self-describing and contiguous, so its serialized
// form is a byte copy of it. All words are little-endian, with no padding
// between the sections.
#pragma once

#include <cstddef>
#include <cstdint>

#include "models/model.h"
#include "runtime/status.h"

namespace corvane {

// The tag word: a fixed mark in its low half and the format version in its
// high half. The version changes with every change of the block's layout, so
// a state written by another build of the layout is refused, never misread;
// tests/fixtures holds a golden state of the current version that fails the
// snapshot test when the layout changes under the same version.
inline constexpr std::uint32_t kSnapshotMark = 0x3a9e99d6;
inline constexpr std::uint32_t kSnapshotFormatVersion = 2;
inline constexpr std::uint64_t kSnapshotTag = kSnapshotMark | std::uint64_t{kSnapshotFormatVersion} << 32;
inline constexpr std::size_t kSnapshotHeaderSize = 16;  // the tag word and the size word

// The value fields a snapshot saves, in a fixed layout of plain values. It
// holds no pointer: a restore takes the instance's buffers, name, callbacks
// and result file from the instance itself, never from a block. The fields up
// to tunableParameterChanged lie in the instance's record in the same order
// and widths, so one copy moves them (runtime/snapshot.cpp checks this).
struct SnapshotImage {
    double stopTime;
    double startTime;
    double lastEventTime;
    double lastSuccessfulTime;
    double lastSampleTime;
    double minSampleStep;
    double lastVideoTime;
    std::int32_t callState;
    std::int32_t loggingOn;
    std::int32_t evaluated;
    std::int32_t inInitializationMode;
    std::int32_t stopTimeDefined;
    std::int32_t sampleCount;
    std::int32_t videoPacketKind;
    std::int32_t tunableParameterChanged;
    // What the block says about itself and its instance, not restored as such.
    std::int32_t fmuType;          // of the instance the block was taken from; a restore refuses the other type
    std::int32_t withStartValues;  // 1 when the block carries a StartValues section
    std::int32_t resultFileNamed;  // 1 when resultFileName designated the text of string slot 0
    std::int32_t messageLength;    // characters of the message packet's text right after the image; 0 without one
    std::uint64_t model;           // SnapshotModelKey of the model the block was taken from
};

// Every byte of the image is a field, so a block never carries stray memory.
static_assert(sizeof(SnapshotImage) == 8 * sizeof(double) + 12 * sizeof(std::int32_t));

// A number for the model's GUID (64-bit FNV-1a), so a state of another
// model is told from one that is damaged.
constexpr std::uint64_t SnapshotModelKey(const char* guid) {
    std::uint64_t key = 0xcbf29ce484222325ULL;
    for (; *guid != '\0'; ++guid) key = (key ^ static_cast<unsigned char>(*guid)) * 0x100000001b3ULL;
    return key;
}

// The part of the image that is a copy of the instance's value fields.
inline constexpr std::size_t kSavedFieldsSize = offsetof(SnapshotImage, fmuType);

// Byte offsets of the sections of a block, for one instance type.
struct SnapshotLayout {
    std::size_t dataVector;
    std::size_t eventState;
    std::size_t startValues;
    std::size_t errorStatus;
    std::size_t texts;  // the string slot texts and the model message, each with its zero byte, up to the end of the block

    static constexpr SnapshotLayout For(const ModelConstants& constants, bool withStartValues,
                                        std::size_t messageLength) {
        const std::size_t values = sizeof(double) * static_cast<std::size_t>(constants.dataVectorLength);
        SnapshotLayout layout{};
        layout.dataVector = kSnapshotHeaderSize + sizeof(SnapshotImage) + messageLength;
        layout.eventState = layout.dataVector + values;
        layout.startValues = layout.eventState + sizeof(EventWord) * static_cast<std::size_t>(constants.eventStateLength);
        layout.errorStatus = layout.startValues + (withStartValues ? values : 0);
        layout.texts = layout.errorStatus + sizeof(std::int64_t);
        return layout;
    }
};

}  // namespace corvane
