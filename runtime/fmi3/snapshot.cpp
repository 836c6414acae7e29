// The FMI 3.0 state functions: the FMI 2.0 snapshot routines under the FMI 3.0
// names; a state's bytes are the same through either face.
#include "runtime/fmi3/face.h"
#include "runtime/routines.h"

using namespace corvane;
using namespace corvane::fmi3;

CORVANE_EXPORT fmi3Status fmi3GetFMUState(fmi3Instance c, fmi3FMUState* FMUState) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3GetFMUState", kModesFmuState)) return fmi3Error;
    return Answer(GetFMUstateAfterCheck(*instance, FMUState));
}

// Hot, as its twin: a host that rolls back restores every step, and the hint
// keeps the compiler from laying the restore out for size.
CORVANE_EXPORT __attribute__((hot)) fmi3Status fmi3SetFMUState(fmi3Instance c, fmi3FMUState FMUState) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3SetFMUState", kModesFmuState)) return fmi3Error;
    const int modeBefore = ModeOf(*instance);
    const fmi2Status status = SetFMUstateAfterCheck(*instance, FMUState);
    // The state restores the call state, the mode's source, and loggingOn,
    // which decides the quiet road: so an instance Terminated by an error
    // goes on from a state taken before it.
    if (status <= fmi2Warning) SetMode(*instance, RestoredMode(*instance, modeBefore));
    return Answer(status);
}

CORVANE_EXPORT fmi3Status fmi3FreeFMUState(fmi3Instance c, fmi3FMUState* FMUState) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3FreeFMUState", kModesFmuState)) return fmi3Error;
    // A NULL state is ignored.
    if (FMUState != nullptr && *FMUState == nullptr) return fmi3OK;
    return Answer(FreeFMUstateAfterCheck(*instance, FMUState));
}

CORVANE_EXPORT fmi3Status fmi3SerializedFMUStateSize(fmi3Instance c, fmi3FMUState FMUState, size_t* size) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3SerializedFMUStateSize", kModesFmuState)) return fmi3Error;
    return Answer(SerializedFMUstateSizeAfterCheck(*instance, FMUState, size));
}

CORVANE_EXPORT fmi3Status fmi3SerializeFMUState(fmi3Instance c, fmi3FMUState FMUState, fmi3Byte serializedState[],
                                                size_t size) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3SerializeFMUState", kModesFmuState)) return fmi3Error;
    return Answer(SerializeFMUstateAfterCheck(*instance, FMUState, reinterpret_cast<fmi2Byte*>(serializedState), size));
}

CORVANE_EXPORT fmi3Status fmi3DeserializeFMUState(fmi3Instance c, const fmi3Byte serializedState[], size_t size,
                                                  fmi3FMUState* FMUState) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3DeserializeFMUState", kModesFmuState)) return fmi3Error;
    return Answer(DeSerializeFMUstateAfterCheck(*instance, reinterpret_cast<const fmi2Byte*>(serializedState), size, FMUState));
}
