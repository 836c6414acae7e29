// Marks the functions a library exports with C linkage; everything else stays
// hidden. How that is spelled per platform lives in the platform layer.
#pragma once

#include "runtime/platform/platform.h"

// Whether the library exports the FMI 2.0 face. A library built with the FMI
// 3.0 face (CORVANE_FMI3_FACE) leaves out the FMI 2.0 functions whose routines
// its own functions run: each routine then has one caller there as in an FMI
// 2.0 library, and inlines the same way.
#if defined(CORVANE_FMI3_FACE)
#define CORVANE_FMI2_FACE 0
#else
#define CORVANE_FMI2_FACE 1
#endif
