/*
 * Loads a regular file of bounded size into one string. ReadInputFile opens the path, judges kind
 * and size from the open descriptor, then reads chunks until end of file. Failures leave as
 * ToolError through the fail lambda, and the Descriptor on the stack closes the file then as on
 * success.
 */
#include "simulator/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "simulator/options.h"

namespace corvane::sim {
namespace {

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string SizeText(std::uintmax_t bytes) {
    // 268435456 is a multiple of 2^20 and gives "256 MiB"; 1000 is not and gives "1000 bytes".
    if (bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

}  // namespace

std::string ReadInputFile(const std::filesystem::path& path, const std::string& what, std::uintmax_t maxBytes) {
    const auto fail = [&](const std::string& reason) {
        throw ToolError("cannot read the " + what + " " + path.string() + ": " + reason);
    };
    // Non-blocking, so that opening a FIFO returns at once; the kind is then
    // judged on what was opened, not on an earlier look at the name.
    const Descriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) fail(std::strerror(errno));
    struct stat status {};
    if (::fstat(file.get(), &status) != 0) fail(std::strerror(errno));
    if (S_ISDIR(status.st_mode)) fail("is a folder");
    if (!S_ISREG(status.st_mode)) fail("is not a regular file");
    const std::string tooLarge = "is larger than the limit of " + SizeText(maxBytes);
    if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) fail(tooLarge);
    std::string bytes;
    bytes.reserve(static_cast<std::size_t>(status.st_size));
    char buffer[1 << 16];
    for (;;) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; the read is then tried again.
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) fail(std::strerror(errno));
        if (count == 0) break;
        // The size was taken before the loop, so the total is checked again before each append;
        // exactly maxBytes still passes.
        if (bytes.size() + static_cast<std::size_t>(count) > maxBytes) fail(tooLarge);
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    return bytes;
}

}  // namespace corvane::sim
