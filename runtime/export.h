// Marks the functions a library exports with C linkage; everything else stays
// hidden. How that is spelled per platform lives in the platform layer.
#pragma once

#include "runtime/platform/platform.h"
