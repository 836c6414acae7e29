// The names messages give the function a host called, in the spelling of the
// face the library exports: the FMI 2.0 names, or, in a library built with
// the FMI 3.0 face (CORVANE_FMI3_FACE), the FMI 3.0 function that reaches the
// same routine. String literals, so a message is one literal either way and
// an FMI 2.0 library's format texts stay what they are. The functions only
// the FMI 2.0 face has keep their names where they are written.
#pragma once

#if defined(CORVANE_FMI3_FACE)
#define CORVANE_FACE_NAME(fmi2Name, fmi3Name) fmi3Name
#else
#define CORVANE_FACE_NAME(fmi2Name, fmi3Name) fmi2Name
#endif

// The category of the runtime's reports of events (a stop the model requests):
// the category of its trace in FMI 2.0, where it has always sent them so, and
// FMI 3.0's own category for events.
#define CORVANE_EVENT_CATEGORY CORVANE_FACE_NAME("log", "logEvents")

#define CORVANE_NAME_SetDebugLogging CORVANE_FACE_NAME("fmi2SetDebugLogging", "fmi3SetDebugLogging")
#define CORVANE_NAME_FreeInstance CORVANE_FACE_NAME("fmi2FreeInstance", "fmi3FreeInstance")
// FMI 3.0 joins the experiment's setup and the entry into initialization.
#define CORVANE_NAME_SetupExperiment CORVANE_FACE_NAME("fmi2SetupExperiment", "fmi3EnterInitializationMode")
#define CORVANE_NAME_EnterInitializationMode \
    CORVANE_FACE_NAME("fmi2EnterInitializationMode", "fmi3EnterInitializationMode")
#define CORVANE_NAME_ExitInitializationMode \
    CORVANE_FACE_NAME("fmi2ExitInitializationMode", "fmi3ExitInitializationMode")
#define CORVANE_NAME_Terminate CORVANE_FACE_NAME("fmi2Terminate", "fmi3Terminate")
#define CORVANE_NAME_Reset CORVANE_FACE_NAME("fmi2Reset", "fmi3Reset")
#define CORVANE_NAME_GetReal CORVANE_FACE_NAME("fmi2GetReal", "fmi3GetFloat64")
#define CORVANE_NAME_SetReal CORVANE_FACE_NAME("fmi2SetReal", "fmi3SetFloat64")
#define CORVANE_NAME_GetString CORVANE_FACE_NAME("fmi2GetString", "fmi3GetString")
#define CORVANE_NAME_SetString CORVANE_FACE_NAME("fmi2SetString", "fmi3SetString")
#define CORVANE_NAME_GetFMUstate CORVANE_FACE_NAME("fmi2GetFMUstate", "fmi3GetFMUState")
#define CORVANE_NAME_SetFMUstate CORVANE_FACE_NAME("fmi2SetFMUstate", "fmi3SetFMUState")
#define CORVANE_NAME_FreeFMUstate CORVANE_FACE_NAME("fmi2FreeFMUstate", "fmi3FreeFMUState")
#define CORVANE_NAME_SerializedFMUstateSize \
    CORVANE_FACE_NAME("fmi2SerializedFMUstateSize", "fmi3SerializedFMUStateSize")
#define CORVANE_NAME_SerializeFMUstate CORVANE_FACE_NAME("fmi2SerializeFMUstate", "fmi3SerializeFMUState")
#define CORVANE_NAME_DeSerializeFMUstate CORVANE_FACE_NAME("fmi2DeSerializeFMUstate", "fmi3DeserializeFMUState")
// Some FMI 2.0 messages of the two functions above have always spelled their
// names so; FMI 2.0 hosts may match on them.
#define CORVANE_NAME_SerializedFMUstate CORVANE_FACE_NAME("fmi2SerializedFMUstate", "fmi3SerializeFMUState")
#define CORVANE_NAME_DeSerializedFMUstate CORVANE_FACE_NAME("fmi2DeSerializedFMUstate", "fmi3DeserializeFMUState")
#define CORVANE_NAME_EnterEventMode CORVANE_FACE_NAME("fmi2EnterEventMode", "fmi3EnterEventMode")
#define CORVANE_NAME_NewDiscreteStates CORVANE_FACE_NAME("fmi2NewDiscreteStates", "fmi3UpdateDiscreteStates")
#define CORVANE_NAME_EnterContinuousTimeMode \
    CORVANE_FACE_NAME("fmi2EnterContinuousTimeMode", "fmi3EnterContinuousTimeMode")
#define CORVANE_NAME_CompletedIntegratorStep \
    CORVANE_FACE_NAME("fmi2CompletedIntegratorStep", "fmi3CompletedIntegratorStep")
#define CORVANE_NAME_SetTime CORVANE_FACE_NAME("fmi2SetTime", "fmi3SetTime")
#define CORVANE_NAME_SetContinuousStates CORVANE_FACE_NAME("fmi2SetContinuousStates", "fmi3SetContinuousStates")
#define CORVANE_NAME_GetDerivatives CORVANE_FACE_NAME("fmi2GetDerivatives", "fmi3GetContinuousStateDerivatives")
#define CORVANE_NAME_GetEventIndicators CORVANE_FACE_NAME("fmi2GetEventIndicators", "fmi3GetEventIndicators")
#define CORVANE_NAME_GetContinuousStates CORVANE_FACE_NAME("fmi2GetContinuousStates", "fmi3GetContinuousStates")
#define CORVANE_NAME_GetNominalsOfContinuousStates \
    CORVANE_FACE_NAME("fmi2GetNominalsOfContinuousStates", "fmi3GetNominalsOfContinuousStates")
#define CORVANE_NAME_DoStep CORVANE_FACE_NAME("fmi2DoStep", "fmi3DoStep")
