#include "simulator/deadline.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace corvane::sim {

Deadline::Deadline(std::optional<double> seconds) {
    if (!seconds) return;
    // A limit beyond a year is none; the clock's arithmetic would overflow on a huge one.
    const auto limit = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(std::min(*seconds, 3.2e7)));
    watcher_ = std::jthread([this, limit](const std::stop_token& stop) {
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        wake.wait_for(lock, stop, limit, [] { return false; });
        if (!stop.stop_requested()) passed_.store(true, std::memory_order_relaxed);
    });
}

}  // namespace corvane::sim
