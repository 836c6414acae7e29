/*
 * Fills and hands out the one packet that waits on an instance, with videoPacketKind as the shared
 * state that says what it is. The length call only reads that state, so the host can repeat it.
 * The data call copies the packet out and resets the state to kNoPacket. It takes no buffer size,
 * so the host must first size its buffer with the length call for the same packet.
 */
#include "runtime/video.h"

#include <cstring>

#include "runtime/export.h"
#include "runtime/result_file.h"

namespace corvane {

void SetMessagePacket(ModelInstance& instance) {
    const char* text = instance.status.code != 0 ? MessageOf(instance.status) : "unknown error";
    // Counts at most kErrorMessageSize - 1 characters, so a longer text is cut; the terminating
    // zero is not counted.
    std::size_t length = strnlen(text, kErrorMessageSize - 1);
    // Without memory for the whole text the packet carries what fits the buffer it has.
    OwnedText& packet = instance.packetMessage;
    // One place of the capacity is kept for the terminating zero: a capacity of 64 leaves 63
    // characters. A capacity of 0 gives length 0, not 0 - 1.
    if (!ReserveText(packet, length)) length = packet.capacity > 0 ? packet.capacity - 1 : 0;
    AssignText(packet, text, length);
    // A header or sample the host has not pulled yet is no longer offered after this.
    instance.videoPacketKind = kMessagePacket;
}

void PublishModelFailure(ModelInstance& instance) {
    SetMessagePacket(instance);
    CloseResultFile(instance);
}

}  // namespace corvane

using namespace corvane;

CORVANE_EXPORT fmi2Status getCorvaneVideoDataLength(fmi2Component c, int* length) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr || length == nullptr) return fmi2Error;
    const ModelConstants& constants = BoundModel().constants;
    switch (instance->videoPacketKind) {
        case kNoPacket:
            *length = 0;
            // An idle channel is a warning here, but the data call answers the same state with an
            // error.
            return fmi2Warning;
        case kHeaderPacket:
            *length = 2 + constants.numParameters;
            return fmi2OK;
        case kSamplePacket:
            *length = 1 + constants.numVariables;
            return fmi2OK;
        case kMessagePacket:
            // Eight characters per double after the marker, the terminating zero included.
            *length = instance->packetMessage.length / 8 + 2;
            return fmi2OK;
        default:
            *length = 0;
            return fmi2Error;
    }
}

CORVANE_EXPORT fmi2Status getCorvaneVideoData(fmi2Component c, double* data) {
    ModelInstance* instance = AsInstance(c);
    if (instance == nullptr || data == nullptr) return fmi2Error;
    const ModelConstants& constants = BoundModel().constants;
    switch (instance->videoPacketKind) {
        case kHeaderPacket:
            data[0] = constants.streamHeader[0];
            data[1] = constants.streamHeader[1];
            std::memcpy(data + 2, instance->dataVector + constants.firstParameter(),
                        sizeof(double) * static_cast<std::size_t>(constants.numParameters));
            break;
        case kSamplePacket:
            // The extra double is slot 0, which precedes the variables and matches the 1 in the
            // length call.
            std::memcpy(data, instance->dataVector, sizeof(double) * (static_cast<std::size_t>(constants.numVariables) + 1));
            break;
        case kMessagePacket: {
            data[0] = kMessageMarker;
            const auto length = static_cast<std::size_t>(instance->packetMessage.length);
            // The text goes in as raw bytes, not one number per character; length + 1 takes the
            // terminating zero along.
            std::memcpy(reinterpret_cast<char*>(data + 1), TextOf(instance->packetMessage), length + 1);
            break;
        }
        default:
            return fmi2Error;
    }
    // Reached only after a copy. The error returns above leave the pending packet in place.
    instance->videoPacketKind = kNoPacket;
    return fmi2OK;
}
