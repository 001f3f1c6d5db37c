// Console output as usual, and the megapixel rates of every run kept by name, so that the
// ratios between runs can be printed once the whole run is over.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <optional>
#include <string>

namespace msv::bench {

inline constexpr char kMpixCounter[] = "Mpix/s";

class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override;

    // Megapixels per second of the named benchmark (its median when repeated), if it ran.
    std::optional<double> rate(const std::string &name) const;
    // Wall-clock seconds per iteration of the named benchmark, if it ran.
    std::optional<double> seconds(const std::string &name) const;

    // Whether any fog render ran (the filter may have left them all out).
    bool anyFogRun() const;

private:
    struct Figures {
        double rate = 0.0;
        double seconds = 0.0;
        bool fromMedian = false;
    };
    std::map<std::string, Figures> figures_;
};

}  // namespace msv::bench
