// Runs a command and prints its wall time, the CPU time of the process itself
// and that of the children it waited for, in milliseconds:
//   wall=512 self=41 children=690
// For a sweep that is the coordinator and its workers. The process's own time
// is read from /proc while it is a zombie (waited for without reaping), in
// nanoseconds of the scheduler's accounting rather than clock ticks.
//
//   corvane_process_cpu COMMAND [ARGUMENTS...]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

double Milliseconds(const timeval& time) { return static_cast<double>(time.tv_sec) * 1e3 + time.tv_usec / 1e3; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s COMMAND [ARGUMENTS...]\n", argv[0]);
        return 2;
    }
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    siginfo_t ended{};
    if (waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) != 0) {
        std::perror("waitid");
        return 2;
    }
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    long long selfNanoseconds = -1;
    std::ifstream(std::string("/proc/") + std::to_string(child) + "/schedstat") >> selfNanoseconds;
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    // The child's usage includes that of the children it waited for.
    const double total = Milliseconds(usage.ru_utime) + Milliseconds(usage.ru_stime);
    const double self = static_cast<double>(selfNanoseconds) / 1e6;
    std::printf("wall=%.0f self=%.0f children=%.0f\n", wall, self, total - self);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
