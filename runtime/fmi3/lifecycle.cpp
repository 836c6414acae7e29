// The FMI 3.0 lifecycle: initialization with the experiment's arguments,
// termination and reset, over the routines of their FMI 2.0 twins.
#include "runtime/fmi3/face.h"
#include "runtime/routines.h"

using namespace corvane;
using namespace corvane::fmi3;

namespace {

// A transition happens only when the call succeeded.
fmi3Status MoveOnSuccess(ModelInstance* instance, fmi2Status status, Mode next) {
    if (status <= fmi2Warning) SetMode(*instance, next);
    return Answer(status);
}

}  // namespace

// FMI 3.0 joins the experiment's setup and the entry into initialization.
CORVANE_EXPORT fmi3Status fmi3EnterInitializationMode(fmi3Instance c, fmi3Boolean toleranceDefined,
                                                      fmi3Float64 tolerance, fmi3Float64 startTime,
                                                      fmi3Boolean stopTimeDefined, fmi3Float64 stopTime) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3EnterInitializationMode", kModesEnterInitializationMode)) return fmi3Error;
    const fmi2Status setup =
        SetupExperimentAfterCheck(*instance, toleranceDefined ? fmi2True : fmi2False, tolerance, startTime,
                                  stopTimeDefined ? fmi2True : fmi2False, stopTime);
    if (setup > fmi2Warning) return Answer(setup);
    return MoveOnSuccess(instance, EnterInitializationModeAfterCheck(*instance), kInitializationMode);
}

// Model Exchange goes on in Event Mode; Co-Simulation, without event mode, in Step Mode.
CORVANE_EXPORT fmi3Status fmi3ExitInitializationMode(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3ExitInitializationMode", kModesExitInitializationMode)) return fmi3Error;
    return MoveOnSuccess(instance, ExitInitializationModeAfterCheck(*instance),
                         instance->fmuType == fmi2ModelExchange ? kEventMode : kStepMode);
}

CORVANE_EXPORT fmi3Status fmi3Terminate(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3Terminate", kModesTerminate)) return fmi3Error;
    return MoveOnSuccess(instance, TerminateAfterCheck(*instance), kTerminated);
}

CORVANE_EXPORT fmi3Status fmi3Reset(fmi3Instance c) {
    ModelInstance* instance = AsInstance(c);
    if (ModeRefuses(instance, "fmi3Reset", kModesReset)) return fmi3Error;
    const fmi2Status status = ResetAfterCheck(*instance);
    if (status <= fmi2Warning && instance->fmuType == fmi2ModelExchange) {
        // Start values readable again, as after instantiation.
        BoundModel().routines.setDefaults(instance->dataVector, instance->eventState);
    }
    return MoveOnSuccess(instance, status, kInstantiated);
}
