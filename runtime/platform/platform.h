// Everything in the libraries that differs between Linux and 64-bit Windows,
// and nothing else: how an exported function is marked and how a file named
// by the host is opened. The rest of the runtime is the same source on both.
//
// Thread-local storage needs nothing here: the runtime keeps no thread-local
// state (each instance owns its model status), and C++ thread_local would work
// on both (the Windows build links libgcc's emulated TLS statically). Nor do
// printf formats: the runtime hands its formats to the host's logger, and prints
// 64-bit integers nowhere; where it prints a `long` (32 bits on Windows,
// 64 on Linux) the conversion is %li, right on both, which -Wformat checks.
#pragma once

#include <cstdio>

#if defined(_WIN32) && defined(CORVANE_EXPORTS_FROM_DEF)
// Our builds: the module-definition file generated from fmu/exports.txt alone
// gives the export table (an FMI 3.0 library holds the FMI 2.0 functions its
// face calls, and exports none of them).
#define CORVANE_EXPORT extern "C"
#elif defined(_WIN32)
// A one-command build from the archive's sources (MSVC or MinGW, without the
// module-definition file) exports the marked names.
#define CORVANE_EXPORT extern "C" __declspec(dllexport)
#else
// Everything else is hidden; the version script generated from fmu/exports.txt
// also restricts the dynamic symbol table to these names.
#define CORVANE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace corvane::platform {

// Opens for binary writing the file whose name the host passed as UTF-8 text,
// truncating it; nullptr when it cannot be opened. On Windows the narrow file
// functions read names in the ANSI code page, so the name goes through the
// wide-character ones instead.
std::FILE* OpenForWriting(const char* utf8Name);

}  // namespace corvane::platform
