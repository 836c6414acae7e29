// The binary result file: a plain sequence of little-endian doubles holding a
// header, the parameters, one sample per accepted step and, when the model
// fails, the failure message. Records collect in a 64 KiB buffer of the
// instance, held while the file is open in place of the stream's own buffer,
// and go to the file a buffer at a time; closing writes what is left.
#pragma once

#include "runtime/instance.h"

namespace corvane {

inline constexpr double kMessageMarker = -1e10;  // first double of a message record

// fmi2SetupExperiment: closes an open file (no message record), opens the
// file named by the string variable unless it is "DISABLED" or "'DISABLED'",
// and restarts the sample bookkeeping.
void OpenResultFile(ModelInstance& instance);

void WriteHeaderRecord(ModelInstance& instance);     // the two streamHeader values
void WriteParameterRecord(ModelInstance& instance);  // the parameter slots of the DataVector
void WriteSampleRecord(ModelInstance& instance);     // time and the streamed variables

// Ends an open file with the message record (the instance's model message, or
// "unknown error" when its model status is 0) and closes it.
void CloseResultFile(ModelInstance& instance);

// Closes an open file after its last record, without a message record.
void CloseResultFileWithoutMessage(ModelInstance& instance);

}  // namespace corvane
