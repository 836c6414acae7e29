// The routines behind the exported functions, shared by the FMI 2.0 face and
// the FMI 3.0 face: an exported function makes its face's check (the call
// state in FMI 2.0, the mode in FMI 3.0), then runs the routine, so both faces
// share everything after their one check.
//
// A function with a quiet road has two routines: Quiet..., inlined into both
// faces, for a live instance with loggingOn clear and arguments its face has
// tested; and ...AfterCheck, out of line, the checked road past the face's
// check: the argument checks in order with their reports, then the body,
// traced where loggingOn is set. The other functions have one ...AfterCheck
// routine, everything their FMI 2.0 function did after its call-state check.
//
// The routines are defined in the runtime's sources, which a library compiles
// as one translation unit with its face, so each inlines where it is called;
// the quiet roads always do.
#pragma once

#include <cstddef>

#include "runtime/fmi2.h"
#include "runtime/instance.h"

namespace corvane {

// The arrays of an accessor, refused with a report where NULL with elements to pass.
bool AccessorArraysRefused(ModelInstance& instance, const char* name, size_t nvr, const void* vr, const void* value);

// Lifecycle and logging
inline fmi2Status SetDebugLoggingAfterCheck(ModelInstance& instance, fmi2Boolean loggingOn, size_t nCategories,
                                            const fmi2String categories[]);
inline fmi2Status SetupExperimentAfterCheck(ModelInstance& instance, fmi2Boolean toleranceDefined, fmi2Real tolerance,
                                            fmi2Real startTime, fmi2Boolean stopTimeDefined, fmi2Real stopTime);
inline fmi2Status EnterInitializationModeAfterCheck(ModelInstance& instance);
inline fmi2Status ExitInitializationModeAfterCheck(ModelInstance& instance);
inline fmi2Status TerminateAfterCheck(ModelInstance& instance);
inline fmi2Status ResetAfterCheck(ModelInstance& instance);

// Variables (the arguments of the quiet roads: nvr > 0, vr and value not NULL;
// for the getter also a model that is not stale).
inline fmi2Status QuietGetReal(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]);
fmi2Status GetRealAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr, fmi2Real value[]);
inline fmi2Status QuietSetReal(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr,
                               const fmi2Real value[]);
fmi2Status SetRealAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr,
                             const fmi2Real value[]);
inline fmi2Status GetStringAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr,
                                      fmi2String value[]);
inline fmi2Status SetStringAfterCheck(ModelInstance& instance, const fmi2ValueReference vr[], size_t nvr,
                                      const fmi2String value[]);

// FMU states
inline fmi2Status GetFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate* FMUstate);
inline fmi2Status SetFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate FMUstate);
inline fmi2Status FreeFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate* FMUstate);
inline fmi2Status SerializedFMUstateSizeAfterCheck(ModelInstance& instance, fmi2FMUstate FMUstate, size_t* size);
inline fmi2Status SerializeFMUstateAfterCheck(ModelInstance& instance, fmi2FMUstate FMUstate,
                                              fmi2Byte serializedState[], size_t size);
inline fmi2Status DeSerializeFMUstateAfterCheck(ModelInstance& instance, const fmi2Byte serializedState[],
                                                size_t size, fmi2FMUstate* FMUstate);

// Model Exchange (the quiet roads' counts are the model's; their arrays and
// outputs are not NULL)
inline fmi2Status EnterEventModeAfterCheck(ModelInstance& instance);
inline fmi2Status NewDiscreteStatesAfterCheck(ModelInstance& instance, fmi2EventInfo* eventInfo);
inline fmi2Status GetContinuousStatesAfterCheck(ModelInstance& instance, fmi2Real states[], size_t nx);
inline fmi2Status GetNominalsOfContinuousStatesAfterCheck(ModelInstance& instance, fmi2Real x_nominal[], size_t nx);
inline fmi2Status QuietSetTime(ModelInstance& instance, fmi2Real time);
fmi2Status SetTimeAfterCheck(ModelInstance& instance, fmi2Real time);
inline fmi2Status QuietSetContinuousStates(ModelInstance& instance, const fmi2Real x[]);
fmi2Status SetContinuousStatesAfterCheck(ModelInstance& instance, const fmi2Real x[], size_t nx);
inline fmi2Status QuietGetDerivatives(ModelInstance& instance, fmi2Real derivatives[]);
fmi2Status GetDerivativesAfterCheck(ModelInstance& instance, fmi2Real derivatives[], size_t nx);
// For a model with indicators; a model without is done once the count matches.
inline fmi2Status QuietGetEventIndicators(ModelInstance& instance, fmi2Real eventIndicators[]);
fmi2Status GetEventIndicatorsAfterCheck(ModelInstance& instance, fmi2Real eventIndicators[], size_t ni);
inline fmi2Status QuietCompletedIntegratorStep(ModelInstance& instance, fmi2Boolean* enterEventMode,
                                               fmi2Boolean* terminateSimulation);
fmi2Status CompletedIntegratorStepAfterCheck(ModelInstance& instance, fmi2Boolean* enterEventMode,
                                             fmi2Boolean* terminateSimulation);

// Co-Simulation
inline fmi2Status QuietDoStep(ModelInstance& instance, fmi2Real currentCommunicationPoint,
                              fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint);
fmi2Status DoStepAfterCheck(ModelInstance& instance, fmi2Real currentCommunicationPoint,
                            fmi2Real communicationStepSize, fmi2Boolean noSetFMUStatePriorToCurrentPoint);

}  // namespace corvane
