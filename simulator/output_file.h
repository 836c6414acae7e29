// A file the tool writes for the user. A regular file (or a new name) is
// never written in place: the bytes go to a temporary file beside it, which
// replaces it only when the run succeeds, so an existing file is untouched by
// a run that fails and a reader never sees half a file under its name. A
// symbolic link is followed and its target written the same way. A device or
// a FIFO (/dev/null, a named pipe, a terminal, /dev/stdout) cannot be replaced
// and has no folder to hold a temporary file: it is written in place as the
// rows come. A folder is refused.
#pragma once

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace corvane::sim {

class OutputFile {
public:
    // Creates the temporary file in the target's folder, or opens a device or
    // FIFO. Throws ToolError naming the target when that fails.
    explicit OutputFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed or kept.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::filesystem::path& target() const { return target_; }
    // Where the bytes go until Commit: the temporary file, or the target
    // itself when it is written in place.
    const std::filesystem::path& temporary() const { return temporary_; }

    // Closes the file and moves it onto the target. Throws ToolError on a
    // write error, leaving the target as it was.
    void Commit();
    // Closes the file and moves it to PartialName(target); returns that name.
    // A target written in place already holds the rows: nothing is returned.
    // Throws ToolError when neither write nor move succeeds.
    std::optional<std::filesystem::path> KeepPartial();

private:
    void Close();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::filesystem::path committed_;  // the file the target names, links followed
    std::FILE* stream_ = nullptr;
    bool inPlace_ = false;
    bool settled_ = false;
};

// Throws ToolError, naming `what` and the path, unless the tool can write
// `target` the way OutputFile does (or a library can open it for writing):
// it is no folder, and either it exists and may be written or its folder
// exists and may take a new file. Nothing is created.
void CheckWritable(const std::filesystem::path& target, const std::string& what);

// Where the rows of a run that failed after it started are kept:
// out.csv -> out.partial.csv, so the name says the file is incomplete and
// the extension still opens it in the usual tools.
std::filesystem::path PartialName(const std::filesystem::path& target);

}  // namespace corvane::sim
