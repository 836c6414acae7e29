// The Windows side of the host's platform layer.
#include "host/platform.h"

#include <windows.h>

#include <stdexcept>
#include <system_error>

namespace corvane::host::platform {
namespace {

std::string LastErrorText() {
    const DWORD code = GetLastError();
    return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

}  // namespace

const char* LibrarySuffix() { return ".dll"; }

void* OpenLibrary(const std::filesystem::path& path, std::string& error) {
    // The wide-character path reaches the loader without the ANSI code page;
    // the altered search order finds the library's own dependencies beside it.
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    HMODULE library = LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library == nullptr) error = LastErrorText();
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
    // A FARPROC converts to a data pointer on every Windows target, as the
    // dlsym result does on POSIX; the host converts it back to the function type.
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

std::filesystem::path CreatePrivateDirectory(const std::string& prefix) {
    // CreateDirectoryW fails when the name exists, so a name is ours only once
    // the call succeeded; the process id and a counter make a clash rare.
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::filesystem::path candidate =
            base / (prefix + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(GetTickCount64()) +
                    "-" + std::to_string(counter++));
        if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            throw std::runtime_error("cannot create a temporary folder " + candidate.string() + ": " + LastErrorText());
        }
    }
    throw std::runtime_error("cannot create a temporary folder in " + base.string() + ": every name was taken");
}

}  // namespace corvane::host::platform
