// The model status through which model routines and the event engine report
// to the FMI layer. One per loaded library and per thread: instances driven
// from one thread share it exactly as the FMI functions expect, while
// instances driven from different threads never see each other's status.
#pragma once

#include <cstddef>

namespace corvane {

inline constexpr std::size_t kErrorMessageSize = 10000;

// 0 none, 1 error, 2 stop requested, negative warning.
extern thread_local int ErrorStatus;
extern thread_local char ErrorMessage[kErrorMessageSize];

// Raised by fmi2SetReal when a tunable parameter changes after
// initialization; fmi2DoStep tests and clears it.
extern thread_local int tunableParameterChanged;

// Formats "Error at t=..." (terminate == 0) or "Simulation terminated at t=..."
// into ErrorMessage, cut to its size, and raises ErrorStatus to 1 or 2.
void ModelError(double time, int terminate, const char* text);

}  // namespace corvane
