// Everything in the host that differs between Linux and 64-bit Windows:
// loading a library and finding its functions (dlopen/dlsym there,
// LoadLibrary/GetProcAddress here), the library file suffix, and creating a
// private temporary folder. One implementation file per platform:
// platform_posix.cpp and platform_windows.cpp.
#pragma once

#include <filesystem>
#include <string>

namespace corvane::host::platform {

// The file suffix of a library built for this platform: ".so" or ".dll".
const char* LibrarySuffix();

// The folder below an archive's binaries/ that holds libraries for the
// machine this host is built for: the FMI 2.0 names for x86-64 Linux and
// Windows, the FMI 3.0 platform tuple (which FMI 2.0.4 points to for other
// platforms) for aarch64 Linux.
#if defined(_WIN32) && defined(_M_X64) || defined(_WIN32) && defined(__x86_64__)
inline constexpr const char* kBinariesFolder = "win64";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr const char* kBinariesFolder = "linux64";
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr const char* kBinariesFolder = "aarch64-linux";
#else
#error "no binaries folder known for this platform"
#endif
// The same folder in an FMI 3.0 archive: always the platform tuple.
#if defined(_WIN32) && defined(_M_X64) || defined(_WIN32) && defined(__x86_64__)
inline constexpr const char* kFmi3BinariesFolder = "x86_64-windows";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr const char* kFmi3BinariesFolder = "x86_64-linux";
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr const char* kFmi3BinariesFolder = "aarch64-linux";
#endif

// Loads a library with its symbols kept to itself (libraries with the same
// function names never mix); nullptr on failure, with the loader's reason in `error`.
void* OpenLibrary(const std::filesystem::path& path, std::string& error);
// The address of an exported function; nullptr when the library has none of that name.
void* FindSymbol(void* library, const char* name);
void CloseLibrary(void* library);

// Creates a folder no other process holds, readable by this user only where
// the platform has such modes, named `prefix` plus a unique ending, in the
// system's temporary directory. Throws std::runtime_error on failure.
std::filesystem::path CreatePrivateDirectory(const std::string& prefix);

}  // namespace corvane::host::platform
