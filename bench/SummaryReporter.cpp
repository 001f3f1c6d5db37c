#include "SummaryReporter.h"

namespace msv::bench {

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run &run : runs) {
        if (run.error_occurred) continue;
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type == Run::RT_Aggregate && !median) continue;
        // Keyed by the registered name, without the suffixes the library adds ("/real_time").
        const std::string &name = run.run_name.function_name;
        auto found = figures_.find(name);
        // A repeated benchmark is summed up by its median; its single repetitions only stand in
        // until the median arrives.
        if (found != figures_.end() && found->second.fromMedian && !median) continue;
        Figures f;
        f.fromMedian = median;
        if (auto counter = run.counters.find(kMpixCounter); counter != run.counters.end())
            f.rate = counter->second.value;
        f.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        figures_[name] = f;
    }
}

std::optional<double> SummaryReporter::rate(const std::string &name) const {
    auto found = figures_.find(name);
    if (found == figures_.end() || found->second.rate <= 0.0) return std::nullopt;
    return found->second.rate;
}

std::optional<double> SummaryReporter::seconds(const std::string &name) const {
    auto found = figures_.find(name);
    if (found == figures_.end()) return std::nullopt;
    return found->second.seconds;
}

bool SummaryReporter::anyFogRun() const {
    for (const auto &[name, f] : figures_)
        if (name.rfind("Fog/", 0) == 0) return true;
    return false;
}

}  // namespace msv::bench
