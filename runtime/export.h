// Marks the functions a library exports with C linkage; everything else stays
// hidden (the build also restricts the dynamic symbol table to these names).
#pragma once

#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))
