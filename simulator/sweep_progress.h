// The progress bar of a sweep on a terminal's standard error: runs done,
// runs failed and the time left, redrawn in place at most ten times a second.
#pragma once

#include <chrono>
#include <cstddef>

namespace corvane::sim {

class SweepProgress {
public:
    // Draws nothing unless `shown`.
    SweepProgress(std::size_t total, bool shown);
    void Update(std::size_t done, std::size_t failed);
    // Ends the bar's line.
    void Finish();

private:
    void Draw();

    std::size_t total_;
    bool shown_;
    std::size_t done_ = 0;
    std::size_t failed_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point drawn_{};
};

}  // namespace corvane::sim
