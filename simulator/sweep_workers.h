// The processes of a sweep, and everything the tool does with processes:
// starting workers, pipes, waiting, signals, the number of usable cores. A
// worker is a copy of the coordinator's process (fork without exec), so it
// starts without loading the program again. On its standard input it reads
// the number of summary variables and their names, one per line, then run
// numbers, one per line. On descriptor 3 it writes an empty line once it has
// loaded the FMU, then answers each run with the run's summary line, leaving
// its standard output and error to the FMU.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace corvane::sim {

class WorkerProcess {
public:
    // Starts a copy of this process that runs `work` and ends: with status 0
    // when it returns, 1 when it throws (reported like the tool's errors).
    // Throws ToolError.
    explicit WorkerProcess(const std::function<void()>& work);
    // A worker still running is killed and reaped.
    ~WorkerProcess();
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    pid_t pid() const { return pid_; }
    int replyDescriptor() const { return reply_; }
    // Tells the worker the summary's variables, before any run.
    void SendSummaryVariables(const std::vector<std::string>& names);
    // Hands the worker runs, in the order it takes them; a worker that has
    // gone is noticed at its replies' end.
    void Send(std::span<const std::size_t> runs);
    // No more runs: the worker ends after its current one.
    void CloseInput();
    // Whether runs can still be sent: false once the input is closed.
    bool takesRuns() const { return request_ >= 0; }
    // Closes the input and waits for the worker to end by itself, which
    // lets it clean up; after `patience` it is killed.
    void Finish(std::chrono::milliseconds patience);
    // The complete reply lines that have arrived; at the end of the replies,
    // ended() turns true.
    std::vector<std::string> ReadReplies();
    bool ended() const { return ended_; }
    void Kill();
    // Waits for the process and says how it ended: "exited with status 0",
    // "was killed by signal 11 (Segmentation fault)".
    std::string Reap();

private:
    pid_t pid_ = -1;
    int request_ = -1;
    int reply_ = -1;
    std::string pending_;
    bool ended_ = false;
    bool reaped_ = false;
};

// Waits until a worker has replies or has ended, at most `timeout`; returns
// the positions of those ready.
std::vector<std::size_t> WaitForReplies(std::span<WorkerProcess* const> workers, std::chrono::milliseconds timeout);

// The worker's side of the conversation.
class CoordinatorChannel {
public:
    // Ties the worker's life to the coordinator's and moves its standard
    // output to its standard error, so nothing the FMU prints reaches the
    // coordinator's output.
    CoordinatorChannel();
    // Tells the coordinator that the worker has loaded the FMU (or failed to)
    // and takes runs from now on. Throws ToolError when the coordinator has gone.
    void Ready();
    // The summary's variables, or nothing when the coordinator has no runs.
    std::optional<std::vector<std::string>> SummaryVariables();
    // The next run, or nothing once the coordinator has no more.
    std::optional<std::size_t> NextRun();
    // Throws ToolError when the coordinator has gone.
    void Reply(const std::string& line);
};

// The cores this process may run on (its affinity mask, which a batch
// scheduler narrows to the job's share).
std::size_t UsableCores();
bool StandardErrorIsTerminal();
// The coordinator writes to workers that may have died: a broken pipe must
// be an error code, not a signal that ends the sweep.
void IgnoreBrokenPipes();

}  // namespace corvane::sim
