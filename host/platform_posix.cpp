// The Linux side of the host's platform layer.
#include "host/platform.h"

#include <dlfcn.h>
#include <stdlib.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace corvane::host::platform {

const char* LibrarySuffix() { return ".so"; }

void* OpenLibrary(const std::filesystem::path& path, std::string& error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "unknown";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void CloseLibrary(void* library) { dlclose(library); }

std::filesystem::path CreatePrivateDirectory(const std::string& prefix) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error);
    if (error) {
        // The folder comes from TMPDIR; the library's own message names neither.
        const char* variable = std::getenv("TMPDIR");
        throw std::runtime_error("cannot create a temporary folder in " + std::string(variable != nullptr ? variable : "/tmp") +
                                 " (TMPDIR): " + error.message());
    }
    std::string pattern = (folder / (prefix + "-XXXXXX")).string();
    // mkdtemp creates the folder with mode 0700 and a name no other process holds.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder " + pattern + ": " + std::strerror(errno));
    }
    return pattern;
}

}  // namespace corvane::host::platform
