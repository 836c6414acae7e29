// The names a library file exports, read from the file itself: loading a
// library to look at it runs its constructors, which a check must not do.
// An ELF shared object exports the defined global and weak symbols of
// default or protected visibility in its dynamic symbol table; a PE DLL the
// names of its export directory.
#pragma once

#include <filesystem>
#include <set>
#include <string>

namespace corvane::host {

// The names, or none with the reason in `error` (not a library, truncated,
// built for another machine). Every offset in the file is checked against its
// size, so any file can be given.
struct ExportedNames {
    std::set<std::string> names;
    std::string error;
};

ExportedNames ReadExportedNames(const std::filesystem::path& library);

}  // namespace corvane::host
