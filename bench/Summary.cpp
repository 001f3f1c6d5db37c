/*
 * Prints the end-of-run summary as Markdown tables built from the SummaryReporter figures and the
 * agreement map. The tables cover the frame copy rates; for each depth, law and form, the kernel's
 * render rates beside the reference and their ratios; the depth kernels; and the host's per-render
 * costs. A list of targets follows. A missing figure prints as "-" and never stops the summary,
 * because fixed, times and ratio carry std::optional through. The Target records gather the worst
 * ratios while the kernel table is written, so they are complete only when the targets list is
 * printed at the end.
 */
#include "Summary.h"

#include "BenchRegistry.h"
#include "BenchScene.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

namespace msv::bench {

namespace {

// For example, 12.345 with one decimal prints "12.3". An absent value prints "-".
std::string fixed(std::optional<double> v, int decimals = 1) {
    if (!v) return "-";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, *v);
    return buf;
}

// Adds the multiplier sign, so 2.5 prints as "2.50x".
std::string times(std::optional<double> v) { return v ? fixed(v, 2) + "x" : "-"; }

// Returns nothing when either figure is missing or the divisor is zero or negative, so no division
// by zero reaches a table.
std::optional<double> ratio(std::optional<double> a, std::optional<double> b) {
    if (!a || !b || *b <= 0.0) return std::nullopt;
    return *a / *b;
}

// Takes the first "model name" line of /proc/cpuinfo and keeps the text from two characters past
// the colon, which skips ": ". When the file or the line is missing it returns "unknown", and a
// line without a colon is returned whole.
std::string cpuModel() {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

// Megapixels per second of the kernel alone: the render's time less the host's own work on a 4K
// frame and the fixed cost of a render.
std::optional<double> kernelOnly(const SummaryReporter &runs, const std::string &name, Depth depth, Form form) {
    // As an example, a total of 0.030 s, less an overhead of 0.010 s and a fixed cost of 0.002 s,
    // leaves 0.018 s, and the result is kFrameMegapixels / 0.018.
    const auto total = runs.seconds(name);
    const auto overhead = runs.seconds(hostOverheadName(depth, Workers::One));
    const auto fixedCost = runs.seconds(smallRenderName(depth, form));
    // The named run must also have a rate. Without it, the timed run is not taken as a valid fog
    // render.
    if (!total || !overhead || !fixedCost || !runs.rate(name)) return std::nullopt;
    const double rest = *total - *overhead - *fixedCost;
    // When the subtractions leave nothing or less than nothing, the estimate has no meaning and is
    // dropped.
    if (rest <= 0.0) return std::nullopt;
    return kFrameMegapixels / rest;
}

// Keeps the smallest ratio it is given and the kernel key it came from. Absent ratios are ignored,
// and any records whether at least one ratio arrived.
struct Target {
    explicit Target(std::string w) : what(std::move(w)) {}
    std::string what;
    double worst = 0.0;
    std::string worstAt;
    bool any = false;
    void add(std::optional<double> v, const std::string &at) {
        if (!v) return;
        // The !any test makes the first ratio always stick. Otherwise the starting worst of 0
        // would never be beaten by a positive ratio.
        if (!any || *v < worst) {
            worst = *v;
            worstAt = at;
        }
        any = true;
    }
};

}  // namespace

void printSummary(std::ostream &out, const SummaryReporter &runs, const std::map<std::string, Agreement> &agreement) {
    out << "\n## Summary\n\n";
    out << "Machine: " << cpuModel() << ", " << std::thread::hardware_concurrency() << " hardware threads. Frame "
        << kFrameWidth << " x " << kFrameHeight << " (" << fixed(kFrameMegapixels, 2)
        << " Mpixel). Figures in Mpixel/s.\n";
    out << "'render' columns time Host::render whole; 'kernel 1 worker' takes away the host's own work on a 4K "
           "frame (HostOverhead) and the fixed cost of a render (FixedCost), an estimate.\n\n";

    out << "| frame copy | Mpixel/s |\n|---|---:|\n";
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        out << "| " << depthName(depth) << " | " << fixed(runs.rate(copyName(depth))) << " |\n";

    out << "\n| kernel | reference 1 thread | render 1 worker | render pool | 1 worker / reference | pool / 1 worker"
           " | kernel 1 worker | kernel 1 worker / reference | pool / copy | max diff vs reference | host math calls "
           "per pixel |\n";
    out << "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n";
    // The targets are declared before the loop because the loop feeds them while it prints each
    // row.
    Target draftTarget{"draft kernels at 8 and 16 bits, 1 worker, against the reference (target " +
                       fixed(kDraftTarget, 0) + "x)"};
    Target draftKernelTarget{"  the same, kernel alone (estimate)"};
    Target poolTarget{"high-quality kernels, pool against 1 worker (target " + fixed(kPoolTarget, 0) + "x)"};
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32}) {
        for (FogLaw law : kFogLaws) {
            for (Form form : formsOf(depth)) {
                const std::string key = kernelKey(depth, law, form);
                const std::string one = fogName(depth, law, form, Workers::One);
                const std::string all = fogName(depth, law, form, Workers::Pool);
                const auto reference = runs.rate(referenceName(depth, law));
                const auto oneRate = runs.rate(one), poolRate = runs.rate(all);
                const auto oneKernel = kernelOnly(runs, one, depth, form);
                std::string diff = "-", calls = "-";
                // The agreement map is keyed by the same kernelKey. When a problem is recorded,
                // its text takes the place of the difference, and the call count stays "-".
                if (auto found = agreement.find(key); found != agreement.end()) {
                    // 32-bit differences are shown with 4 and 5 decimals. Integer depths use 0 and
                    // 2, since their channels differ by whole steps.
                    diff = found->second.problem.empty()
                               ? fixed(found->second.maxDifference, depth == Depth::Bits32 ? 4 : 0) + " (mean " +
                                     fixed(found->second.meanDifference, depth == Depth::Bits32 ? 5 : 2) + ")"
                               : found->second.problem;
                    if (found->second.problem.empty()) calls = fixed(found->second.hostMathPerPixel, 2);
                }
                out << "| " << key << " | " << fixed(reference) << " | " << fixed(oneRate) << " | " << fixed(poolRate)
                    << " | " << times(ratio(oneRate, reference)) << " | " << times(ratio(poolRate, oneRate)) << " | "
                    << fixed(oneKernel) << " | " << times(ratio(oneKernel, reference)) << " | "
                    << times(ratio(poolRate, runs.rate(copyName(depth)))) << " | " << diff << " | " << calls << " |\n";
                // Draft kernels count toward the single-worker speedup over the reference.
                // High-quality kernels count toward the pool's speedup over one worker.
                if (form == Form::Draft) {
                    draftTarget.add(ratio(oneRate, reference), key);
                    draftKernelTarget.add(ratio(oneKernel, reference), key);
                }
                if (form == Form::HighQuality) {
                    poolTarget.add(ratio(poolRate, oneRate), key);
                }
            }
        }
    }

    out << "\n| depth kernel | render 1 worker | render pool | pool / 1 worker |\n|---|---:|---:|---:|\n";
    // Only 8 and 16 bits have a depth kernel row.
    for (Depth depth : {Depth::Bits8, Depth::Bits16}) {
        const auto oneRate = runs.rate(depthKernelName(depth, Workers::One));
        const auto poolRate = runs.rate(depthKernelName(depth, Workers::Pool));
        out << "| " << depthName(depth) << " | " << fixed(oneRate) << " | " << fixed(poolRate) << " | "
            << times(ratio(poolRate, oneRate)) << " |\n";
    }

    // Converts seconds to milliseconds with 2 decimals, keeping an absent figure absent.
    auto ms = [](std::optional<double> s) { return fixed(s ? std::optional(*s * 1e3) : std::nullopt, 2); };
    out << "\n| per render | ms |\n|---|---:|\n";
    for (Workers workers : {Workers::One, Workers::Pool}) {
        for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32}) {
            out << "| host's own work, 4K " << depthName(depth) << ", " << workersName(workers) << " | "
                << ms(runs.seconds(hostOverheadName(depth, workers))) << " |\n";
        }
    }
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32}) {
        for (Form form : formsOf(depth)) {
            out << "| fixed cost, " << kSmallSize << " x " << kSmallSize << " " << depthName(depth) << " "
                << formName(form) << " | " << ms(runs.seconds(smallRenderName(depth, form))) << " |\n";
        }
    }

    out << "\nTargets (worst case):\n";
    for (const Target *t : {&draftTarget, &draftKernelTarget, &poolTarget}) {
        // Both draft records are judged against kDraftTarget; the pool record is judged against
        // kPoolTarget.
        const double goal = (t == &draftTarget || t == &draftKernelTarget) ? kDraftTarget : kPoolTarget;
        if (!t->any) {
            out << "- " << t->what << ": not measured\n";
            continue;
        }
        // A target is met when even its worst ratio reaches the goal, and the key of that worst
        // case is printed with it.
        out << "- " << t->what << ": " << times(t->worst) << " at " << t->worstAt << " — "
            << (t->worst >= goal ? "met" : "MISSED") << "\n";
    }
}

}  // namespace msv::bench
