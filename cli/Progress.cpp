#include "Progress.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <utility>

#include <unistd.h>

namespace msv::cli {

namespace {

// Work done sooner than this shows no line at all; after it, the line changes at most this often.
constexpr double kQuietSeconds = 0.5;
constexpr double kRedrawSeconds = 0.25;

}  // namespace

Progress::Progress(std::ostream &out, bool shown, Clock clock) : out_(out), shown_(shown), clock_(std::move(clock)) {}

Progress::~Progress() { finish(); }

void Progress::start(std::string what, std::string unit, size_t total) {
    finish();
    what_ = std::move(what);
    unit_ = std::move(unit);
    total_ = total;
    started_ = shown_ ? clock_() : 0;
    drawn_ = -1;
}

void Progress::advance(size_t done) {
    if (!shown_) return;
    const double now = clock_();
    const double elapsed = now - started_;
    if (elapsed < kQuietSeconds || (drawn_ >= 0 && now - drawn_ < kRedrawSeconds && done < total_)) return;
    drawn_ = now;
    // Back to the start of the line, the text, and the rest of the line cleared.
    out_ << '\r' << line(what_, unit_, done, total_, elapsed) << "\033[K" << std::flush;
    visible_ = true;
}

void Progress::advance(size_t done, size_t total) {
    total_ = total;
    advance(done);
}

void Progress::finish() {
    if (visible_) out_ << "\r\033[K" << std::flush;
    visible_ = false;
}

std::string Progress::line(const std::string &what, const std::string &unit, size_t done, size_t total,
                           double elapsed) {
    std::string text = "mistvale: " + what + ": " + unit + " " + std::to_string(done) + " of " + std::to_string(total) +
                       ", " + duration(elapsed) + " so far";
    // What remains at the pace so far.
    if (done > 0 && done < total)
        text += ", about " + duration(elapsed / double(done) * double(total - done)) + " left";
    return text;
}

std::string Progress::duration(double seconds) {
    const long long s = std::llround(std::max(seconds, 0.0));
    char text[32];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
    return text;
}

bool Progress::onTerminal() { return ::isatty(STDERR_FILENO) == 1; }

double Progress::steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace msv::cli
