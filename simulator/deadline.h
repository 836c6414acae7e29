// The wall-clock limit of a run (--timeout). A thread waits it out and raises
// a flag that the run looks at between calls of the model and in the
// solver's callbacks: the run's hot path reads one flag, not the clock. A
// single call of the model that never returns is not interrupted; a sweep's
// --timeout, which kills the worker process, is the remedy for that.
#pragma once

#include <atomic>
#include <optional>
#include <thread>

namespace corvane::sim {

class Deadline {
public:
    // No limit without `seconds`.
    explicit Deadline(std::optional<double> seconds);
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    bool passed() const { return passed_.load(std::memory_order_relaxed); }

private:
    std::atomic<bool> passed_{false};
    std::jthread watcher_;
};

}  // namespace corvane::sim
