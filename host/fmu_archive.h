// An opened .fmu: the archive unpacked into a private temporary folder, its
// model description read, and the library of either kind ready to load.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/library.h"
#include "host/model_description.h"
#include "host/platform.h"
#include "host/temporary_directory.h"

namespace corvane::host {

// The folder below binaries/ that holds the libraries this host can load.
inline constexpr const char* kBinaryPlatform = platform::kBinariesFolder;

// Which entries ExtractArchive writes: all of them, all but the libraries
// of other platforms (binaries/<platform>/ other than kBinaryPlatform), which
// a host that runs the FMU here never loads, or none of the libraries (for
// reading an archive without running it).
enum class EntrySelection { Everything, ThisPlatform, NoLibraries };

// Unpacks the selected entries of the zip archive into `destination`. Entries
// whose names are absolute or climb out with ".." are refused, selected or
// not, before anything is written for them. Throws std::runtime_error naming
// the archive and the fault.
void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    EntrySelection selection = EntrySelection::Everything);

// The platforms an archive has libraries for: the folders below binaries/
// that hold at least one file, sorted, read from the archive's entry list
// without unpacking anything. Throws std::runtime_error like ExtractArchive.
std::vector<std::string> ArchivePlatforms(const std::filesystem::path& archive);

class FmuArchive {
public:
    // Unpacks the archive, without other platforms' libraries, and reads its
    // model description; throws std::runtime_error.
    explicit FmuArchive(const std::filesystem::path& archive);

    const ModelDescription& description() const { return description_; }
    const std::filesystem::path& directory() const { return folder_.path(); }
    // The archive's folder as a file URI, the fmuResourceLocation of FMI 2.0.
    std::string resourceUri() const;
    bool has(Interface kind) const;
    // binaries/<kBinaryPlatform>/<modelIdentifier>.so of that kind; throws when the kind
    // is not described or the file is missing.
    std::filesystem::path libraryPath(Interface kind) const;
    FmuLibrary load(Interface kind) const { return FmuLibrary(libraryPath(kind), kind); }

private:
    std::filesystem::path archive_;
    TemporaryDirectory folder_;
    ModelDescription description_;
};

}  // namespace corvane::host
