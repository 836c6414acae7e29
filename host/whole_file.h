// A file the tools read whole (tables, state and result files), with a
// failure that names the file and says why.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane::host {

// The file's bytes. Throws std::runtime_error "cannot read the <what> <path>:
// <reason>" when it is a folder or cannot be opened or read.
std::string ReadWholeFile(const std::filesystem::path& path, std::string_view what);

}  // namespace corvane::host
