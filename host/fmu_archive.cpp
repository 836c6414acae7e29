#include "host/fmu_archive.h"

#include <zip.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>
#include <stdexcept>
#include <vector>

namespace corvane::host {
namespace {

struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

[[noreturn]] void Fail(const std::filesystem::path& archive, const std::string& what) {
    throw std::runtime_error("archive " + archive.string() + ": " + what);
}

// The entry's path below the destination, or empty when it would land outside it.
std::filesystem::path SafeRelativePath(const std::string& name) {
    if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
        name.find('\0') != std::string::npos) {
        return {};
    }
    const std::filesystem::path relative(name);
    for (const auto& part : relative) {
        if (part == "..") return {};
    }
    return relative.lexically_normal();
}

// The platform folder of a (safe, normalised) entry path below binaries/<platform>/, or empty.
std::string LibraryPlatform(const std::filesystem::path& relative) {
    auto part = relative.begin();
    if (part == relative.end() || *part != "binaries") return {};
    if (++part == relative.end() || std::next(part) == relative.end()) return {};  // binaries/<platform> may be a plain file name
    return part->string();
}

bool Skipped(const std::filesystem::path& relative, EntrySelection selection) {
    if (selection == EntrySelection::Everything) return false;
    const std::string platform = LibraryPlatform(relative);
    if (platform.empty()) return false;
    return selection == EntrySelection::NoLibraries || platform != kBinaryPlatform;
}

std::unique_ptr<zip_t, ArchiveCloser> OpenZip(const std::filesystem::path& archive) {
    int error = 0;
    std::unique_ptr<zip_t, ArchiveCloser> zip(zip_open(archive.c_str(), ZIP_RDONLY, &error));
    if (!zip) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, error);
        std::string text = zip_error_strerror(&reason);
        zip_error_fini(&reason);
        Fail(archive, text);
    }
    return zip;
}

// The name of entry `index`, with its path below the destination; refuses unsafe names.
std::pair<std::string, std::filesystem::path> EntryName(const std::filesystem::path& archive, zip_t* zip,
                                                        zip_uint64_t index) {
    const char* rawName = zip_get_name(zip, index, ZIP_FL_ENC_GUESS);
    if (rawName == nullptr) Fail(archive, "unreadable entry name");
    std::string name(rawName);
    std::filesystem::path relative = SafeRelativePath(name);
    if (relative.empty()) Fail(archive, "entry '" + name + "' points outside the archive's folder");
    return {std::move(name), std::move(relative)};
}

}  // namespace

std::vector<std::string> ArchivePlatforms(const std::filesystem::path& archive) {
    const auto zip = OpenZip(archive);
    std::vector<std::string> platforms;
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto [name, relative] = EntryName(archive, zip.get(), static_cast<zip_uint64_t>(i));
        if (name.back() == '/') continue;
        std::string platform = LibraryPlatform(relative);
        if (!platform.empty()) platforms.push_back(std::move(platform));
    }
    std::sort(platforms.begin(), platforms.end());
    platforms.erase(std::unique(platforms.begin(), platforms.end()), platforms.end());
    return platforms;
}

void ExtractArchive(const std::filesystem::path& archive, const std::filesystem::path& destination,
                    EntrySelection selection) {
    const auto zip = OpenZip(archive);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const auto [name, relative] = EntryName(archive, zip.get(), index);
        if (Skipped(relative, selection)) continue;
        const std::filesystem::path target = destination / relative;
        if (name.back() == '/') {
            std::filesystem::create_directories(target);
            continue;
        }
        std::filesystem::create_directories(target.parent_path());
        std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(zip.get(), index, 0));
        if (!entry) Fail(archive, "cannot open entry '" + name + "': " + zip_strerror(zip.get()));
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) Fail(archive, "cannot write " + target.string());
        std::vector<char> buffer(1 << 16);
        for (;;) {
            const zip_int64_t read = zip_fread(entry.get(), buffer.data(), buffer.size());
            if (read < 0) Fail(archive, "corrupt entry '" + name + "': " + zip_file_strerror(entry.get()));
            if (read == 0) break;
            out.write(buffer.data(), static_cast<std::streamsize>(read));
        }
        if (!out) Fail(archive, "cannot write " + target.string());
    }
}

FmuArchive::FmuArchive(const std::filesystem::path& archive) : archive_(archive), folder_("corvane-fmu") {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(archive, ec)) Fail(archive, "no such file");
    ExtractArchive(archive, folder_.path(), EntrySelection::ThisPlatform);
    const auto mdPath = folder_.path() / "modelDescription.xml";
    if (!std::filesystem::is_regular_file(mdPath, ec)) Fail(archive, "modelDescription.xml is missing");
    description_ = ReadModelDescription(mdPath);
}

std::string FmuArchive::resourceUri() const { return "file://" + (folder_.path() / "resources").string() + "/"; }

bool FmuArchive::has(Interface kind) const {
    return kind == Interface::ModelExchange ? description_.modelExchange.has_value()
                                            : description_.coSimulation.has_value();
}

std::filesystem::path FmuArchive::libraryPath(Interface kind) const {
    const auto& described = kind == Interface::ModelExchange ? description_.modelExchange : description_.coSimulation;
    const char* kindName = kind == Interface::ModelExchange ? "Model Exchange" : "Co-Simulation";
    if (!described) Fail(archive_, std::string("the model description offers no ") + kindName + " interface");
    const std::string& identifier = described->modelIdentifier;
    if (identifier.empty() || identifier == "." || identifier == ".." || identifier.find('/') != std::string::npos) {
        Fail(archive_, "unusable modelIdentifier '" + identifier + "'");
    }
    const std::string entry = std::string("binaries/") + kBinaryPlatform + "/" + identifier + ".so";
    auto path = folder_.path() / entry;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        const std::vector<std::string> platforms = ArchivePlatforms(archive_);
        std::string has;
        for (const std::string& platform : platforms) has += (has.empty() ? "" : ", ") + platform;
        Fail(archive_, entry + " is missing: no library for " + kBinaryPlatform + " (the archive has " +
                           (has.empty() ? std::string("no libraries") : "libraries for " + has) + ")");
    }
    return path;
}

}  // namespace corvane::host
