// A folder that exists for the lifetime of the object and is removed, with
// everything in it, when the object goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace corvane::host {

class TemporaryDirectory {
public:
    // Creates a fresh, private folder in the system's temporary directory.
    // Throws std::runtime_error when it cannot be created.
    explicit TemporaryDirectory(std::string_view prefix = "corvane");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
    TemporaryDirectory(TemporaryDirectory&& other) noexcept;
    TemporaryDirectory& operator=(TemporaryDirectory&& other) noexcept;

    const std::filesystem::path& path() const { return path_; }

private:
    void Remove() noexcept;
    std::filesystem::path path_;
};

}  // namespace corvane::host
