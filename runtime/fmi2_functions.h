// The FMI 2.0 functions the runtime defines, declared for the FMI 3.0 face,
// which calls each as the routine behind its own function of the same rule.
#pragma once

#include "runtime/export.h"
#include "runtime/fmi2.h"

CORVANE_EXPORT fmi2Status fmi2SetDebugLogging(fmi2Component, fmi2Boolean, size_t, const fmi2String[]);
// Failure shows as a null component, not as a status, so the result has to be tested before it is
// passed on.
CORVANE_EXPORT fmi2Component fmi2Instantiate(fmi2String, fmi2Type, fmi2String, fmi2String,
                                             const fmi2CallbackFunctions*, fmi2Boolean, fmi2Boolean);
CORVANE_EXPORT void fmi2FreeInstance(fmi2Component);
// Has to run before fmi2EnterInitializationMode. FMI 3.0 has no counterpart:
// fmi3EnterInitializationMode takes these five values itself, in the same order.
CORVANE_EXPORT fmi2Status fmi2SetupExperiment(fmi2Component, fmi2Boolean, fmi2Real, fmi2Real, fmi2Boolean, fmi2Real);
CORVANE_EXPORT fmi2Status fmi2EnterInitializationMode(fmi2Component);
CORVANE_EXPORT fmi2Status fmi2ExitInitializationMode(fmi2Component);
CORVANE_EXPORT fmi2Status fmi2Terminate(fmi2Component);
CORVANE_EXPORT fmi2Status fmi2Reset(fmi2Component);
CORVANE_EXPORT fmi2Status fmi2GetReal(fmi2Component, const fmi2ValueReference[], size_t, fmi2Real[]);
CORVANE_EXPORT fmi2Status fmi2SetReal(fmi2Component, const fmi2ValueReference[], size_t, const fmi2Real[]);
CORVANE_EXPORT fmi2Status fmi2GetString(fmi2Component, const fmi2ValueReference[], size_t, fmi2String[]);
CORVANE_EXPORT fmi2Status fmi2SetString(fmi2Component, const fmi2ValueReference[], size_t, const fmi2String[]);
// A null state asks for a new one and a state from an earlier call is reused, so the pointer must
// be initialized before the call.
CORVANE_EXPORT fmi2Status fmi2GetFMUstate(fmi2Component, fmi2FMUstate*);
CORVANE_EXPORT fmi2Status fmi2SetFMUstate(fmi2Component, fmi2FMUstate);
CORVANE_EXPORT fmi2Status fmi2FreeFMUstate(fmi2Component, fmi2FMUstate*);
CORVANE_EXPORT fmi2Status fmi2SerializedFMUstateSize(fmi2Component, fmi2FMUstate, size_t*);
// fmi2Byte is char and fmi3Byte is an unsigned 8-bit type: an FMI 3.0 buffer needs a pointer cast,
// while its length carries over unchanged.
CORVANE_EXPORT fmi2Status fmi2SerializeFMUstate(fmi2Component, fmi2FMUstate, fmi2Byte[], size_t);
CORVANE_EXPORT fmi2Status fmi2DeSerializeFMUstate(fmi2Component, const fmi2Byte[], size_t, fmi2FMUstate*);

// Model Exchange
CORVANE_EXPORT fmi2Status fmi2EnterEventMode(fmi2Component);
// The results arrive in one record, whereas fmi3UpdateDiscreteStates has a pointer for each, so a
// caller serving it must copy them out singly.
CORVANE_EXPORT fmi2Status fmi2NewDiscreteStates(fmi2Component, fmi2EventInfo*);
CORVANE_EXPORT fmi2Status fmi2EnterContinuousTimeMode(fmi2Component);
// Both results are written as 4-byte ints. A pointer to a one-byte fmi3Boolean must not be cast
// and passed here, as the write would overrun it by three bytes.
CORVANE_EXPORT fmi2Status fmi2CompletedIntegratorStep(fmi2Component, fmi2Boolean, fmi2Boolean*, fmi2Boolean*);
CORVANE_EXPORT fmi2Status fmi2SetTime(fmi2Component, fmi2Real);
CORVANE_EXPORT fmi2Status fmi2SetContinuousStates(fmi2Component, const fmi2Real[], size_t);
// Element i is the derivative of the state at element i of fmi2GetContinuousStates.
CORVANE_EXPORT fmi2Status fmi2GetDerivatives(fmi2Component, fmi2Real[], size_t);
CORVANE_EXPORT fmi2Status fmi2GetEventIndicators(fmi2Component, fmi2Real[], size_t);
CORVANE_EXPORT fmi2Status fmi2GetContinuousStates(fmi2Component, fmi2Real[], size_t);
CORVANE_EXPORT fmi2Status fmi2GetNominalsOfContinuousStates(fmi2Component, fmi2Real[], size_t);

// Co-Simulation
CORVANE_EXPORT fmi2Status fmi2DoStep(fmi2Component, fmi2Real, fmi2Real, fmi2Boolean);
