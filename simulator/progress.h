// The progress bar on standard error: percentage, model time and the
// estimated wall-clock time left. It is redrawn by wall-clock time, not by
// model time, so a run with a huge stop time or slow steps shows it too, and
// it is drawn only when standard error is a terminal.
#pragma once

#include <chrono>
#include <cstdio>

namespace corvane::sim {

class ProgressBar {
public:
    // Draws nothing unless `enabled` and `stream` is a terminal.
    ProgressBar(double startTime, double stopTime, bool enabled, std::FILE* stream = stderr);
    // Ends the line of a bar that was not finished, so an error starts on its own line.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    // Cheap enough for every step: redraws at most every kRedraw.
    void update(double t) {
        if (!active_) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - lastDraw_ < kRedraw) return;
        lastDraw_ = now;
        Draw(t, now);
    }
    // Draws the final state and ends the line.
    void finish(double t);

    static constexpr std::chrono::milliseconds kRedraw{200};

private:
    void Draw(double t, std::chrono::steady_clock::time_point now);

    double start_;
    double stop_;
    bool active_;
    std::FILE* stream_;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point lastDraw_;
};

}  // namespace corvane::sim
