#include "simulator/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "simulator/options.h"

namespace corvane::sim {

OutputFile::OutputFile(std::filesystem::path target) : target_(std::move(target)) {
    if (std::filesystem::is_directory(target_)) throw ToolError("cannot write " + target_.string() + ": it is a folder");
    // A dot file with a unique suffix beside the target: the rename that
    // commits it stays inside one file system, so it is atomic.
    const auto folder = target_.has_parent_path() ? target_.parent_path() : std::filesystem::path(".");
    std::string hidden = ".";
    hidden += target_.filename().string();
    hidden += ".tmp-XXXXXX";
    const std::string pattern = (folder / hidden).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0) throw ToolError("cannot create " + target_.string() + ": " + std::strerror(errno));
    temporary_ = name.data();
    stream_ = fdopen(descriptor, "w");
    if (stream_ == nullptr) {
        close(descriptor);
        std::filesystem::remove(temporary_);
        throw ToolError("cannot create " + target_.string() + ": " + std::strerror(errno));
    }
    // mkstemp makes the file private; a result file gets the usual mode.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(descriptor, 0666 & ~mask);
}

OutputFile::~OutputFile() {
    if (stream_ != nullptr) std::fclose(stream_);
    if (!settled_) {
        std::error_code ignored;
        std::filesystem::remove(temporary_, ignored);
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
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) throw ToolError("cannot write " + target_.string() + ": " + error.message());
    settled_ = true;
}

std::filesystem::path OutputFile::KeepPartial() {
    const auto partial = PartialName(target_);
    if (stream_ != nullptr) Close();
    std::error_code error;
    std::filesystem::rename(temporary_, partial, error);
    if (error) throw ToolError("cannot keep the rows in " + partial.string() + ": " + error.message());
    settled_ = true;
    return partial;
}

std::filesystem::path PartialName(const std::filesystem::path& target) {
    auto name = target.stem();
    name += ".partial";
    name += target.extension();
    return target.parent_path() / name;
}

}  // namespace corvane::sim
