#include "simulator/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "simulator/options.h"

namespace corvane::sim {
namespace fs = std::filesystem;
namespace {

// A target as the tool writes it: symbolic links followed to the file they
// name. A link into /proc (/dev/stdout, /dev/fd/N) names a file this process
// has open, perhaps a pipe without any name: it is written in place through
// the name the user gave, as the shell's redirection would.
struct Target {
    fs::path path;
    fs::file_status status;
    bool openFile = false;
};

Target Resolve(const fs::path& target) {
    fs::path path = target;
    // The limit the kernel itself puts on a chain of links.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        const auto status = fs::symlink_status(path, error);
        if (status.type() == fs::file_type::none) {
            throw ToolError("cannot write " + target.string() + ": " + error.message());
        }
        if (status.type() != fs::file_type::symlink) return {path, status};
        const auto link = fs::read_symlink(path, error);
        if (error) throw ToolError("cannot write " + target.string() + ": " + error.message());
        path = link.is_absolute() ? link : path.parent_path() / link;
        if (path.string().starts_with("/proc/")) return {target, fs::status(target, error), true};
    }
    throw ToolError("cannot write " + target.string() + ": " + std::strerror(ELOOP));
}

bool WrittenInPlace(const Target& target) {
    return target.openFile || (fs::exists(target.status) && !fs::is_regular_file(target.status) &&
                               !fs::is_directory(target.status));
}

fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

}  // namespace

OutputFile::OutputFile(fs::path target) : target_(std::move(target)) {
    const Target resolved = Resolve(target_);
    if (fs::is_directory(resolved.status)) throw ToolError("cannot write " + target_.string() + ": it is a folder");
    if (WrittenInPlace(resolved)) {
        // Appending leaves whatever a redirection of this process's own
        // output put there first; to a device or a FIFO it is plain writing.
        inPlace_ = true;
        temporary_ = resolved.path;
        stream_ = std::fopen(temporary_.c_str(), "a");
        if (stream_ == nullptr) throw ToolError("cannot write " + target_.string() + ": " + std::strerror(errno));
        return;
    }
    // A dot file with a unique suffix beside the file the target names: the
    // rename that commits it stays inside one file system, so it is atomic.
    std::string hidden = ".";
    hidden += resolved.path.filename().string();
    hidden += ".tmp-XXXXXX";
    const std::string pattern = (FolderOf(resolved.path) / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) throw ToolError("cannot create " + target_.string() + ": " + std::strerror(errno));
    temporary_ = name.data();
    stream_ = fdopen(descriptor, "w");
    if (stream_ == nullptr) {
        close(descriptor);
        fs::remove(temporary_);
        throw ToolError("cannot create " + target_.string() + ": " + std::strerror(errno));
    }
    // mkstemp makes the file private; a result file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
    committed_ = resolved.path;
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!settled_ && !inPlace_) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
    }
}

void OutputFile::Close() {
    const bool failed = std::ferror(stream_) != 0;
    const bool closed = std::fclose(stream_) == 0;
    stream_ = nullptr;
    if (failed || !closed) throw ToolError("cannot write " + target_.string());
}

void OutputFile::Commit() {
    Close();
    if (!inPlace_) {
        std::error_code error;
        fs::rename(temporary_, committed_, error);
        if (error) throw ToolError("cannot write " + target_.string() + ": " + error.message());
    }
    settled_ = true;
}

std::optional<fs::path> OutputFile::KeepPartial() {
    if (stream_ != nullptr) Close();
    if (inPlace_) {
        settled_ = true;
        return std::nullopt;
    }
    const auto partial = PartialName(committed_);
    std::error_code error;
    fs::rename(temporary_, partial, error);
    if (error) throw ToolError("cannot keep the rows in " + partial.string() + ": " + error.message());
    settled_ = true;
    return partial;
}

void CheckWritable(const fs::path& target, const std::string& what) {
    const std::string name = what.empty() ? target.string() : what + " " + target.string();
    const Target resolved = Resolve(target);
    if (fs::is_directory(resolved.status)) throw ToolError("cannot write " + name + ": it is a folder");
    if (fs::exists(resolved.status)) {
        if (access(resolved.path.c_str(), W_OK) != 0) {
            throw ToolError("cannot write " + name + ": " + std::strerror(errno));
        }
        return;
    }
    const fs::path folder = FolderOf(resolved.path);
    if (!fs::is_directory(folder)) {
        throw ToolError("cannot create " + name + ": the folder " + folder.string() + " does not exist");
    }
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        throw ToolError("cannot create " + name + ": " + std::strerror(errno));
    }
}

std::filesystem::path PartialName(const std::filesystem::path& target) {
    auto name = target.stem();
    name += ".partial";
    name += target.extension();
    return target.parent_path() / name;
}

}  // namespace corvane::sim
