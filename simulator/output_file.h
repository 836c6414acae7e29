// A file the tool writes for the user, never written in place: the bytes go
// to a temporary file beside the target, which replaces the target only when
// the run succeeds. An existing file is therefore untouched by a run that
// fails, and a reader never sees half a file under the target's name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace corvane::sim {

class OutputFile {
public:
    // Creates the temporary file in the target's folder. Throws ToolError
    // naming the target when the folder cannot take it.
    explicit OutputFile(std::filesystem::path target);
    // Removes the temporary file unless it was committed or kept.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    std::FILE* stream() const { return stream_; }
    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temporary_; }

    // Closes the file and moves it onto the target. Throws ToolError on a
    // write error, leaving the target as it was.
    void Commit();
    // Closes the file and moves it to PartialName(target); returns that name.
    // Throws ToolError when neither write nor move succeeds.
    std::filesystem::path KeepPartial();

private:
    void Close();

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    std::FILE* stream_ = nullptr;
    bool settled_ = false;
};

// Where the rows of a run that failed after it started are kept:
// out.csv -> out.partial.csv, so the name says the file is incomplete and
// the extension still opens it in the usual tools.
std::filesystem::path PartialName(const std::filesystem::path& target);

}  // namespace corvane::sim
