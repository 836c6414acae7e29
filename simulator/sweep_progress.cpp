/*
 * Keeps one line on standard error in step with the latest counts. The constructor starts the
 * clock and draws the empty bar, Update stores new counts and redraws if the last drawing is old
 * enough, and Finish draws the final state and ends the line. All of them print only while shown_
 * is true.
 */
#include "simulator/sweep_progress.h"

#include <cstdio>
#include <string>

namespace corvane::sim {

// A total of zero turns the bar off too, which keeps Draw from dividing by zero.
SweepProgress::SweepProgress(std::size_t total, bool shown)
    : total_(total), shown_(shown && total > 0), started_(std::chrono::steady_clock::now()) {
    if (shown_) Draw();
}

void SweepProgress::Update(std::size_t done, std::size_t failed) {
    done_ = done;
    failed_ = failed;
    if (!shown_) return;
    // The last update skips the limit, so the full bar appears at once.
    if (done_ < total_ && std::chrono::steady_clock::now() - drawn_ < std::chrono::milliseconds(100)) return;
    Draw();
}

void SweepProgress::Draw() {
    drawn_ = std::chrono::steady_clock::now();
    constexpr std::size_t kWidth = 30;
    // Rounds down: 7 of 20 runs fill 30 * 7 / 20 = 10 cells.
    const std::size_t filled = kWidth * done_ / total_;
    std::string bar(filled, '#');
    bar.append(kWidth - filled, '.');
    std::string left = "--:--";
    if (done_ > 0) {
        const double elapsed = std::chrono::duration<double>(drawn_ - started_).count();
        // Mean time per finished run times the runs left: 10 of 40 done after 20 s leaves 60 s,
        // shown as 1:00.
        const auto seconds = static_cast<long>(elapsed / static_cast<double>(done_) * static_cast<double>(total_ - done_));
        char text[32];
        std::snprintf(text, sizeof text, "%ld:%02ld", seconds / 60, seconds % 60);
        left = text;
    }
    // \033[K clears what a longer earlier line left behind.
    std::fprintf(stderr, "\r[%s] %zu/%zu done, %zu failed, %s left\033[K", bar.c_str(), done_, total_, failed_,
                 left.c_str());
    std::fflush(stderr);
}

void SweepProgress::Finish() {
    if (!shown_) return;
    Draw();
    std::fprintf(stderr, "\n");
}

}  // namespace corvane::sim
