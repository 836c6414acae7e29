/*
 * Ties a folder on disk to one owning object: construction creates it, and the destructor and move
 * assignment delete it through Remove.
 */
#include "host/temporary_directory.h"

#include <string>
#include <system_error>
#include <utility>

#include "host/platform.h"

namespace corvane::host {

TemporaryDirectory::TemporaryDirectory(std::string_view prefix)
    : path_(platform::CreatePrivateDirectory(std::string(prefix))) {}

TemporaryDirectory::~TemporaryDirectory() { Remove(); }

// Emptying the source path leaves one owner, since Remove skips an empty path.
TemporaryDirectory::TemporaryDirectory(TemporaryDirectory&& other) noexcept : path_(std::exchange(other.path_, {})) {}

TemporaryDirectory& TemporaryDirectory::operator=(TemporaryDirectory&& other) noexcept {
    // Without this test, self-assignment would delete the folder still in use.
    if (this != &other) {
        Remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TemporaryDirectory::Remove() noexcept {
    if (path_.empty()) return;
    // The error-code overload keeps a failed deletion from throwing; the path is cleared
    // regardless.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    path_.clear();
}

}  // namespace corvane::host
