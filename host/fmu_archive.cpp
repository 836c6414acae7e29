/*
 * Lists and unpacks .fmu archives with libzip and builds an FmuArchive on the unpacked folder.
 * Reading starts with Open and then ReadEntries, which vets every entry name before a caller sees
 * the list. ExtractArchive narrows that list with Selected, holds it to the limits in CheckBounds
 * and only then writes through WriteEntry, so names and declared sizes are settled before the
 * first byte reaches the disk. FmuArchive unpacks once in its constructor and goes back to the
 * archive only to word the error for a missing library.
 */
#include "host/fmu_archive.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <stdexcept>
#include <vector>

namespace corvane::host {
namespace {

// zip_discard closes without writing anything back, which suits an archive opened read-only.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

[[noreturn]] void Fail(const std::filesystem::path& archive, const std::string& what) {
    throw std::runtime_error("archive " + archive.string() + ": " + what);
}

using Zip = std::unique_ptr<zip_t, ArchiveCloser>;

// The kind of file is settled before libzip sees it, so a folder or a device gets a message of its
// own. A symbolic link is followed, so a link to a regular file is accepted.
Zip Open(const std::filesystem::path& archive) {
    std::error_code ec;
    const auto status = std::filesystem::status(archive, ec);
    if (!std::filesystem::exists(status)) Fail(archive, "no such file");
    if (std::filesystem::is_directory(status)) Fail(archive, "is a folder, not an .fmu archive");
    if (!std::filesystem::is_regular_file(status)) Fail(archive, "is not a regular file");
    int error = 0;
    Zip zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
    if (!zip) {
        // With no archive object to ask, the message is built from the bare error code. It is
        // copied into a std::string before zip_error_fini releases what the error holds.
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        std::string text = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        Fail(archive, text);
    }
    return zip;
}

// The index is what reopens the entry in WriteEntry, so no entry is looked up by name a second
// time. Both sizes are only what the archive declares.
struct Entry {
    zip_uint64_t index = 0;
    std::string name;                // as the archive writes it
    std::filesystem::path relative;  // normalised, below the destination
    bool folder = false;
    std::uint64_t size = 0;
    std::uint64_t packedSize = 0;
};

// The entry's path below the destination, or empty when it would land
// outside it. Zip tools on Windows write backslashes for separators.
std::filesystem::path SafeRelativePath(std::string name) {
    // Done before the tests below, so that "..\a.txt" splits into parts and its ".." is seen.
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name.empty() || name.front() == '/') return {};
    const std::filesystem::path relative(name);
    // The path is tested as written, before normalising, so "a/../b" is refused although it would
    // come out as "b".
    for (const auto& part : relative) {
        if (part == "..") return {};
    }
    // For example "./resources//a/" becomes "resources/a/" here and "resources/a" after the next
    // line, the same as a file entry of that name.
    std::filesystem::path normal = relative.lexically_normal();
    if (!normal.has_filename()) normal = normal.parent_path();  // a folder's trailing slash
    // A name such as "./" comes out as "." and names nothing below the destination, so it is
    // refused like an escaping one.
    if (normal.empty() || normal == ".") return {};
    return normal;
}

// Every entry with its safe, normalised path; refuses escaping and repeated names.
std::vector<Entry> ReadEntries(zip_t* zip, const std::filesystem::path& archive) {
    std::vector<Entry> entries;
    std::map<std::string, std::string> seen;  // normalised name -> the name as written
    const zip_int64_t count = zip_get_num_entries(zip, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.index = static_cast<zip_uint64_t>(i);
        const char* rawName = zip_get_name(zip, entry.index, ZIP_FL_ENC_GUESS);
        if (rawName == nullptr) Fail(archive, "unreadable entry name");
        entry.name = rawName;
        entry.relative = SafeRelativePath(entry.name);
        if (entry.relative.empty()) Fail(archive, "entry '" + entry.name + "' points outside the archive's folder");
        // back() needs a name that is not empty; an empty one has already failed in
        // SafeRelativePath.
        entry.folder = entry.name.back() == '/' || entry.name.back() == '\\';
        // One name, one entry: otherwise a check may read one and the host run the other.
        const auto [previous, added] = seen.emplace(entry.relative.generic_string(), entry.name);
        // The key is the normalised name, so "a//b" and "a\b" collide, as do a folder "a/" and a
        // file "a". The message shows both names as written.
        if (!added) {
            Fail(archive, "entry '" + entry.name + "' repeats the name of entry '" + previous->second +
                              "'; an archive holds each name once");
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        // libzip marks in stat.valid which fields it filled in. CheckBounds relies on both sizes,
        // so an entry without them is refused.
        if (zip_stat_index(zip, entry.index, 0, &stat) != 0 || (stat.valid & ZIP_STAT_SIZE) == 0 ||
            (stat.valid & ZIP_STAT_COMP_SIZE) == 0) {
            Fail(archive, "entry '" + entry.name + "' does not declare its size");
        }
        entry.size = stat.size;
        entry.packedSize = stat.comp_size;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Compares whole path parts, so "resources2/x" does not pass for "resources". The path must not be
// empty, which ReadEntries ensures, and the description counts only at the top level.
bool Selected(const std::filesystem::path& relative, EntrySelection selection) {
    if (selection == EntrySelection::Everything) return true;
    auto part = relative.begin();
    if (*part == "modelDescription.xml") return std::next(part) == relative.end();
    if (selection == EntrySelection::Description) return false;
    if (*part == "resources") return true;
    // binaries/<platform>/ and what is in it; not a plain file of that name
    if (*part != "binaries" || ++part == relative.end()) return false;
    if (*part == kBinaryPlatform || *part == kFmi3BinaryPlatform) return true;
    return selection == EntrySelection::Checked && (*part == kWindowsPlatform || *part == kFmi3WindowsPlatform);
}

// Picks a unit only when it divides evenly, so nothing is rounded: 1 << 30 gives "1 GiB", 3 << 20
// gives "3 MiB" and 1000000 gives "1000000 bytes".
std::string Size(std::uint64_t bytes) {
    if (bytes % (1u << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

// The bounds, on the sizes the entries declare, before anything is written.
void CheckBounds(const std::vector<const Entry*>& selected, const std::filesystem::path& archive) {
    std::uint64_t total = 0;
    for (const Entry* entry : selected) {
        // Dividing the size avoids the overflow that multiplying a huge declared packed size could
        // cause. For 2 MiB, 2097152 / 200 is 10485, so a packed size of 10484 is refused and 10485
        // passes.
        if (entry->size > kRatioFreeEntryBytes && entry->size / kMaxCompressionRatio > entry->packedSize) {
            Fail(archive, "entry '" + entry->name + "' would inflate from " + std::to_string(entry->packedSize) +
                              " to " + std::to_string(entry->size) + " bytes, more than " +
                              std::to_string(kMaxCompressionRatio) + " times its packed size; refused as a zip bomb");
        }
        // The total never exceeds the limit, so this subtraction cannot wrap, whereas adding a
        // huge declared size first could. Exactly 1 GiB in all still passes.
        if (entry->size > kMaxUnpackedBytes - total) {
            Fail(archive, "the entries to unpack hold more than " + Size(kMaxUnpackedBytes) + "; refused");
        }
        total += entry->size;
    }
}

// Closes the file when an error unwinds WriteEntry; the normal way out closes it by hand to see
// the result.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// Copies one entry to target, replacing a file already there. The folder of target must exist,
// which ExtractArchive sees to.
void WriteEntry(zip_t* zip, const Entry& entry, const std::filesystem::path& target, const std::filesystem::path& archive) {
    std::unique_ptr<zip_file_t, EntryCloser> in(zip_fopen_index(zip, entry.index, 0));
    if (!in) Fail(archive, "cannot open entry '" + entry.name + "': " + zip_strerror(zip));
    std::unique_ptr<std::FILE, FileCloser> out(std::fopen(target.c_str(), "wb"));
    if (!out) Fail(archive, "cannot write " + target.string() + ": " + std::strerror(errno));
    std::vector<char> buffer(1 << 16);
    // Stays at or below entry.size, so the subtraction in the check below cannot wrap. With 100000
    // bytes declared and 65536 written, 34464 remain, and a chunk of 34465 is refused before it is
    // written.
    std::uint64_t written = 0;
    for (;;) {
        const zip_int64_t read = zip_fread(in.get(), buffer.data(), buffer.size());
        if (read < 0) Fail(archive, "corrupt entry '" + entry.name + "': " + zip_file_strerror(in.get()));
        if (read == 0) break;
        const auto count = static_cast<std::size_t>(read);
        // The declared size passed the bounds; an entry that lies about it is cut off here.
        if (count > entry.size - written) {
            Fail(archive, "entry '" + entry.name + "' inflates beyond the " + std::to_string(entry.size) +
                              " bytes it declares");
        }
        if (std::fwrite(buffer.data(), 1, count, out.get()) != count) {
            Fail(archive, "cannot write " + target.string() + ": " + std::strerror(errno));
        }
        written += count;
    }
    // fclose flushes the last buffered bytes and may be the first call to report a full disk, so
    // its result counts. release() keeps the deleter from closing the file again.
    if (std::fclose(out.release()) != 0) Fail(archive, "cannot write " + target.string() + ": " + std::strerror(errno));
}

}  // namespace

std::vector<std::string> ArchiveEntries(const std::filesystem::path& archive) {
    const Zip zip = Open(archive);
    std::vector<std::string> names;
    for (const Entry& entry : ReadEntries(zip.get(), archive)) {
        // SafeRelativePath dropped the trailing slash, so it is put back here; ArchivePlatforms
        // needs it to tell an empty folder from a plain file.
        names.push_back(entry.relative.generic_string() + (entry.folder ? "/" : ""));
    }
    return names;
}

std::vector<std::string> ArchivePlatforms(const std::filesystem::path& archive) {
    // Several entries may name the same platform; the set keeps one of each and sorts them.
    std::set<std::string> platforms;
    for (const auto& name : ArchiveEntries(archive)) {
        const std::filesystem::path path(name);
        auto part = path.begin();
        if (*part != "binaries" || ++part == path.end()) continue;
        // "binaries/win64/" splits into "binaries", "win64" and an empty part, which does not
        // count as content; "binaries/win64/m.dll" does.
        const std::string platform = part->string();
        // binaries/<platform>/ with something in it; not a plain file of that name
        if (++part != path.end() && !part->empty()) platforms.insert(platform);
    }
    return {platforms.begin(), platforms.end()};
}

void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    EntrySelection selection) {
    const Zip zip = Open(archive);
    const std::vector<Entry> entries = ReadEntries(zip.get(), archive);
    // These pointers lead into entries, which must stay unchanged until the last one is written.
    std::vector<const Entry*> selected;
    for (const Entry& entry : entries) {
        if (Selected(entry.relative, selection)) selected.push_back(&entry);
    }
    CheckBounds(selected, archive);
    for (const Entry* entry : selected) {
        const std::filesystem::path target = destination / entry->relative;
        std::error_code ec;
        // An archive need not list its folders, so a file's parents are made as well. A folder
        // that already exists is no error.
        std::filesystem::create_directories(entry->folder ? target : target.parent_path(), ec);
        if (ec) Fail(archive, "cannot create the folder for " + target.string() + ": " + ec.message());
        if (!entry->folder) WriteEntry(zip.get(), *entry, target, archive);
    }
}

// The members are complete before the body runs, so folder_ is destroyed properly if unpacking or
// reading throws.
FmuArchive::FmuArchive(const std::filesystem::path& archive) : archive_(archive), folder_("corvane-fmu") {
    ExtractArchive(archive, folder_.path(), EntrySelection::ThisPlatform);
    const auto mdPath = folder_.path() / "modelDescription.xml";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(mdPath, ec)) Fail(archive, "modelDescription.xml is missing");
    try {
        description_ = ReadModelDescription(mdPath);
    } catch (const std::runtime_error& error) {
        // Rethrown so that the message names the archive the user gave and not just a path in the
        // temporary folder.
        Fail(archive, error.what());
    }
}

std::string FmuArchive::resourceUri() const { return "file://" + (folder_.path() / "resources").string() + "/"; }

// The path is put together without a look at the disk; an archive with no resources entries has no
// such folder.
std::string FmuArchive::resourcePath() const { return (folder_.path() / "resources").string() + "/"; }

bool FmuArchive::has(Interface kind) const {
    return kind == Interface::ModelExchange ? description_.modelExchange.has_value()
                                            : description_.coSimulation.has_value();
}

std::filesystem::path FmuArchive::libraryPath(Interface kind) const {
    const auto& described = kind == Interface::ModelExchange ? description_.modelExchange : description_.coSimulation;
    const char* kindName = kind == Interface::ModelExchange ? "Model Exchange" : "Co-Simulation";
    if (!described) Fail(archive_, std::string("the model description offers no ") + kindName + " interface");
    const std::string& identifier = described->modelIdentifier;
    // The identifier comes from the XML and becomes a single file name below. A slash in it would
    // lead to another folder.
    if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos) {
        Fail(archive_, "unusable modelIdentifier '" + identifier + "'");
    }
    const std::string entry = std::string("binaries/") + binaryPlatform() + "/" + identifier + ".so";
    auto path = folder_.path() / entry;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        // Only this host's platform folders were unpacked, so the archive's own entry list has to
        // tell which others exist.
        const std::vector<std::string> platforms = ArchivePlatforms(archive_);
        std::string has;
        for (const std::string& platform : platforms) has += (has.empty() ? "" : ", ") + platform;
        Fail(archive_, entry + " is missing: no library for " + binaryPlatform() + " (the archive has " +
                           (has.empty() ? std::string("no libraries") : "libraries for " + has) + ")");
    }
    return path;
}

}  // namespace corvane::host
