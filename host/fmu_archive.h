// An opened .fmu: the archive unpacked into a private temporary folder, its
// model description read, and the library of either kind ready to load.
#pragma once

#include <cstdint>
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
// The folder of the 64-bit Windows libraries, whose exports `validate` reads.
inline constexpr const char* kWindowsPlatform = "win64";
// The same two in an FMI 3.0 archive.
inline constexpr const char* kFmi3BinaryPlatform = platform::kFmi3BinariesFolder;
inline constexpr const char* kFmi3WindowsPlatform = "x86_64-windows";

// Which entries ExtractArchive writes: the model description alone (enough
// to describe the FMU), what a host running the FMU here needs (the
// description, binaries/<kBinaryPlatform>/ or, in FMI 3.0,
// binaries/<kFmi3BinaryPlatform>/, and resources/), that and the Windows
// libraries (what `validate` checks), or everything.
enum class EntrySelection { Description, ThisPlatform, Checked, Everything };

// Bounds on what one unpacking writes, checked on the sizes the archive
// declares before anything is written and again on the bytes as they
// inflate: the selected entries together, and the ratio of an entry's size
// to its packed size (a zip bomb inflates a little data a thousandfold;
// entries up to kRatioFreeEntryBytes may compress as well as they like).
inline constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{1} << 30;
inline constexpr std::uint64_t kMaxCompressionRatio = 200;
inline constexpr std::uint64_t kRatioFreeEntryBytes = std::uint64_t{1} << 20;

// The names of the archive's entries, normalised: backslashes read as
// slashes, "./" and repeated separators dropped, a folder's trailing slash
// kept. Throws std::runtime_error naming the archive when it is not a regular
// file or not a zip archive, or when an entry is absolute, climbs out with
// "..", or has the name of an entry before it.
std::vector<std::string> ArchiveEntries(const std::filesystem::path& archive);

// Unpacks the selected entries of the zip archive into `destination`. Every
// entry name is checked as ArchiveEntries does, selected or not, and the
// bounds above, before anything is written; the first failed write ends the
// unpacking. Throws std::runtime_error naming the archive and the fault.
void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    EntrySelection selection = EntrySelection::Everything);

// The platforms an archive has libraries for: the folders below binaries/
// that hold at least one file, sorted, read from the archive's entry list
// without unpacking anything. Throws std::runtime_error like ExtractArchive.
std::vector<std::string> ArchivePlatforms(const std::filesystem::path& archive);

class FmuArchive {
public:
    // Unpacks what running the FMU here needs (EntrySelection::ThisPlatform)
    // and reads its model description; throws std::runtime_error.
    explicit FmuArchive(const std::filesystem::path& archive);

    const ModelDescription& description() const { return description_; }
    const std::filesystem::path& directory() const { return folder_.path(); }
    // The archive's folder as a file URI, the fmuResourceLocation of FMI 2.0.
    std::string resourceUri() const;
    // The resources folder as a path ending in a separator, FMI 3.0's resourcePath.
    std::string resourcePath() const;
    // The folder below binaries/ this host loads from, by the archive's FMI version.
    const char* binaryPlatform() const { return description_.isFmi3() ? kFmi3BinaryPlatform : kBinaryPlatform; }
    bool has(Interface kind) const;
    // binaries/<binaryPlatform()>/<modelIdentifier>.so of that kind; throws when the kind
    // is not described or the file is missing.
    std::filesystem::path libraryPath(Interface kind) const;
    // An FMI 2.0 archive's library of that kind.
    FmuLibrary load(Interface kind) const { return FmuLibrary(libraryPath(kind), kind); }

private:
    std::filesystem::path archive_;
    TemporaryDirectory folder_;
    ModelDescription description_;
};

}  // namespace corvane::host
