/*
 * Redraws one terminal line from the constructor, update() and finish(), all through Draw(). They
 * share active_: it is false from the start when the bar is not enabled or the stream is no
 * terminal, and finish() clears it, so later updates and the destructor write nothing more.
 */
#include "simulator/progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace corvane::sim {
namespace {

// Rounds to whole seconds, a negative time counting as 0: 75.4 gives 1:15 and 3725 gives 1:02:05.
std::string Duration(double seconds) {
    const long total = std::lround(std::max(0.0, seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
    }
    return text;
}

}  // namespace

ProgressBar::ProgressBar(double startTime, double stopTime, bool enabled, std::FILE* stream)
    : start_(startTime),
      stop_(stopTime),
      active_(enabled && isatty(fileno(stream)) != 0),
      stream_(stream),
      started_(std::chrono::steady_clock::now()),
      lastDraw_(started_) {
    if (active_) Draw(startTime, started_);
}

ProgressBar::~ProgressBar() {
    if (active_) std::fputc('\n', stream_);
}

void ProgressBar::Draw(double t, std::chrono::steady_clock::time_point now) {
    constexpr int kWidth = 30;
    const double fraction = std::clamp((t - start_) / (stop_ - start_), 0.0, 1.0);
    const int filled = static_cast<int>(fraction * kWidth);
    const double elapsed = std::chrono::duration<double>(now - started_).count();
    // Assumes the rest goes at the mean pace so far: 10 s for a quarter leaves 10 * 0.75 / 0.25 =
    // 30 s.
    const std::string left = fraction > 0.0 ? Duration(elapsed * (1.0 - fraction) / fraction) : "?";
    // \r and a cleared line end: the bar is redrawn in place.
    std::fprintf(stream_, "\r[%.*s%.*s] %3.0f%%  t = %-12.6g  left %s\033[K", filled,
                 "##############################", kWidth - filled, "------------------------------",
                 100.0 * fraction, t, left.c_str());
    std::fflush(stream_);
}

void ProgressBar::finish(double t) {
    if (!active_) return;
    Draw(t, std::chrono::steady_clock::now());
    std::fputc('\n', stream_);
    active_ = false;
}

}  // namespace corvane::sim
