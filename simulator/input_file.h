// Reading a whole input file the user names (a table, a state file, a result
// file). Only a regular file is read: a device such as /dev/zero never ends
// and a FIFO blocks until someone writes to it, so both are refused without
// reading. A file larger than the limit is refused before it is read, and the
// read stops at the limit should the file grow meanwhile.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace corvane::sim {

// The largest input file the tools read: far above any table, state or
// result file of a sensible run, far below what would exhaust memory.
inline constexpr std::uintmax_t kMaxInputFileBytes = std::uintmax_t{256} << 20;

// The bytes of the file. Throws ToolError "cannot read the <what> <path>: <reason>",
// the reason being "is a folder", "is not a regular file", the limit or the system's.
std::string ReadInputFile(const std::filesystem::path& path, const std::string& what,
                          std::uintmax_t maxBytes = kMaxInputFileBytes);

}  // namespace corvane::sim
