#include "simulator/sweep_workers.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "simulator/options.h"

namespace corvane::sim {
namespace {

constexpr int kReplyDescriptor = 3;

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

// A pipe whose ends are above the descriptors a worker is given, so that
// placing them there is always a real copy that drops close-on-exec.
void MakePipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0) throw ToolError(SystemError("cannot create a pipe"));
    for (int i = 0; i < 2; ++i) {
        if (ends[i] > kReplyDescriptor) continue;
        const int moved = fcntl(ends[i], F_DUPFD_CLOEXEC, kReplyDescriptor + 1);
        close(ends[i]);
        ends[i] = moved;
        if (moved < 0) throw ToolError(SystemError("cannot create a pipe"));
    }
}

// False when the reader has gone.
bool WriteAll(int descriptor, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(descriptor, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

void CloseDescriptorsFrom(int first) {
    if (close_range(static_cast<unsigned>(first), ~0U, 0) == 0) return;
    const long limit = sysconf(_SC_OPEN_MAX);
    for (long descriptor = first; descriptor < (limit > 0 ? limit : 1024); ++descriptor) {
        close(static_cast<int>(descriptor));
    }
}

}  // namespace

WorkerProcess::WorkerProcess(const std::function<void()>& work) {
    int request[2];
    int reply[2];
    MakePipe(request);
    MakePipe(reply);
    // What the child would print twice otherwise.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) {
        // The child: a copy of the coordinator that never returns into it.
        // Only its own two pipe ends stay open: a copy of another worker's
        // request end would keep that worker from seeing its input end.
        dup2(request[0], STDIN_FILENO);
        dup2(reply[1], kReplyDescriptor);
        CloseDescriptorsFrom(kReplyDescriptor + 1);
        signal(SIGPIPE, SIG_DFL);
        int status = 0;
        try {
            work();
        } catch (const std::exception& error) {
            status = ReportError(error.what());
        } catch (...) {
            std::abort();
        }
        // Not exit(): the coordinator's buffered files and its atexit work
        // are not the worker's to flush or do.
        std::cout.flush();
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(status);
    }
    const int failed = pid_ < 0 ? errno : 0;
    close(request[0]);
    close(reply[1]);
    request_ = request[1];
    reply_ = reply[0];
    if (failed != 0) {
        close(request_);
        close(reply_);
        errno = failed;
        throw ToolError(SystemError("cannot start a worker"));
    }
}

WorkerProcess::~WorkerProcess() {
    if (request_ >= 0) close(request_);
    if (reply_ >= 0) close(reply_);
    if (!reaped_) {
        Kill();
        Reap();
    }
}

void WorkerProcess::SendSummaryVariables(const std::vector<std::string>& names) {
    if (request_ < 0) return;
    // One per line: a name may hold commas (y[1,2]) but no line break.
    std::string text = std::to_string(names.size()) + "\n";
    for (const auto& name : names) text += name + "\n";
    WriteAll(request_, text);
}

void WorkerProcess::Send(std::span<const std::size_t> runs) {
    if (request_ < 0 || runs.empty()) return;
    std::string text;
    for (const auto run : runs) {
        text += std::to_string(run);
        text += '\n';
    }
    WriteAll(request_, text);
}

void WorkerProcess::CloseInput() {
    if (request_ < 0) return;
    close(request_);
    request_ = -1;
}

void WorkerProcess::Finish(std::chrono::milliseconds patience) {
    CloseInput();
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!reaped_ && std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t ended = waitpid(pid_, &status, WNOHANG);
        if (ended == pid_ || (ended < 0 && errno != EINTR)) {
            reaped_ = true;
            return;
        }
        poll(nullptr, 0, 5);
    }
    Kill();
    Reap();
}

std::vector<std::string> WorkerProcess::ReadReplies() {
    // A pipe's whole capacity: the replies gathered since the last read come in one.
    char buffer[1 << 16];
    const ssize_t got = read(reply_, buffer, sizeof buffer);
    if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) ended_ = true;
    if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
    std::vector<std::string> lines;
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        lines.push_back(pending_.substr(0, end));
        pending_.erase(0, end + 1);
    }
    return lines;
}

void WorkerProcess::Kill() {
    if (!reaped_) kill(pid_, SIGKILL);
}

std::string WorkerProcess::Reap() {
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    reaped_ = true;
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        return "was killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")";
    }
    return "exited with status " + std::to_string(WEXITSTATUS(status));
}

std::vector<std::size_t> WaitForReplies(std::span<WorkerProcess* const> workers, std::chrono::milliseconds timeout) {
    std::vector<pollfd> watched;
    for (const auto* worker : workers) watched.push_back({worker->replyDescriptor(), POLLIN, 0});
    std::vector<std::size_t> ready;
    if (poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) <= 0) return ready;
    for (std::size_t i = 0; i < watched.size(); ++i) {
        if (watched[i].revents != 0) ready.push_back(i);
    }
    return ready;
}

CoordinatorChannel::CoordinatorChannel() {
    // A worker whose coordinator has gone has no one to answer, and a hung
    // run would never notice the end of its input: it goes with the coordinator.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

std::optional<std::vector<std::string>> CoordinatorChannel::SummaryVariables() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    std::vector<std::string> names(std::stoull(line));
    for (auto& name : names) {
        if (!std::getline(std::cin, name)) return std::nullopt;
    }
    return names;
}

std::optional<std::size_t> CoordinatorChannel::NextRun() {
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return static_cast<std::size_t>(std::stoull(line));
}

void CoordinatorChannel::Ready() { Reply(""); }

void CoordinatorChannel::Reply(const std::string& line) {
    if (!WriteAll(kReplyDescriptor, line + "\n")) throw ToolError("the sweep's coordinator has gone");
}

std::size_t UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<std::size_t>(CPU_COUNT(&set));
    }
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<std::size_t>(online) : 1;
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void IgnoreBrokenPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace corvane::sim
