// The live data channel: one pending packet per instance (a header, the
// latest sample, or the model's failure message) that the host pulls with
// getCorvaneVideoDataLength and getCorvaneVideoData.
#pragma once

#include "runtime/instance.h"

namespace corvane {

// Turns the pending packet into a message packet carrying the instance's model
// message, or "unknown error" when its model status is 0.
void SetMessagePacket(ModelInstance& instance);

// The wrap-up every failure exit runs first, while the instance's model status is
// still raised: the message packet, then the message record that ends an
// open result file.
void PublishModelFailure(ModelInstance& instance);

}  // namespace corvane
