#include "host/whole_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

namespace corvane::host {

std::string ReadWholeFile(const std::filesystem::path& path, std::string_view what) {
    auto fail = [&](const std::string& reason) {
        throw std::runtime_error("cannot read the " + std::string(what) + " " + path.string() + ": " + reason);
    };
    std::error_code error;
    // A folder opens as a stream on some systems and fails only on its first read.
    if (std::filesystem::is_directory(path, error)) fail("it is a folder");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) fail(errno != 0 ? std::strerror(errno) : "it cannot be opened");
    std::string bytes;
    try {
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    } catch (const std::ios_base::failure&) {
        // The stream's own text ("basic_filebuf::underflow ...") names no file.
        fail(errno != 0 ? std::strerror(errno) : "a read failed");
    }
    if (in.bad()) fail("a read failed");
    return bytes;
}

}  // namespace corvane::host
