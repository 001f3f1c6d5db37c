// How far long work has come, on one line of standard error that is drawn over and over: what is
// being done, how many of how many, the time so far and about how much is left. Only on a terminal
// and never with --quiet; nothing for work that is done within half a second; the line is cleared
// when the work ends, so that what is printed after starts on a clean line.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

namespace msv::cli {

class Progress {
public:
    using Clock = std::function<double()>;  // seconds from any fixed point

    // `shown` false: the progress says nothing (standard error is not a terminal, or --quiet).
    Progress(std::ostream &out, bool shown, Clock clock = steadySeconds);
    ~Progress();
    Progress(const Progress &) = delete;
    Progress &operator=(const Progress &) = delete;

    // Starts a piece of work of `total` steps called `what` ("rendering fog.png"), counted as `unit`
    // ("layer").
    void start(std::string what, std::string unit, size_t total);
    // `done` of the total are done; the second form also tells the total, where it was not known.
    void advance(size_t done);
    void advance(size_t done, size_t total);
    // Clears the line, if one was drawn.
    void finish();

    // The line for `done` of `total` after `elapsed` seconds: "mistvale: rendering fog.png: layer 3
    // of 200, 0:12 so far, about 12:48 left".
    static std::string line(const std::string &what, const std::string &unit, size_t done, size_t total,
                            double elapsed);
    // 0:07, 12:48, 1:02:03.
    static std::string duration(double seconds);
    // True when standard error is a terminal.
    static bool onTerminal();
    static double steadySeconds();

private:
    std::ostream &out_;
    const bool shown_;
    Clock clock_;
    std::string what_, unit_;
    size_t total_ = 0;
    double started_ = 0, drawn_ = -1;
    bool visible_ = false;
};

}  // namespace msv::cli
