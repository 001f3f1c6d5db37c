// The fog effect against an earlier build of itself, in the same run: the draft renders timed with
// either plug-in (interleaved with --benchmark_enable_random_interleaving), and every kernel rendered
// once with each on the benchmark frame and compared byte for byte.
#include "FogBeforeAfter.h"

#include "Agreement.h"
#include "BenchScene.h"
#include "SummaryReporter.h"

#include <algorithm>
#include <cstring>
#include <iomanip>

namespace msv::bench {

namespace {

// Folder of the earlier build's plug-ins. It is empty unless registerFogBeforeBenchmarks was given
// one, and compareWithBefore prints nothing while it stays empty.
std::filesystem::path gBefore;

// Times the same draft renders as the current fog benchmarks, with the scene built from the
// earlier build's folder, so each row compared below has two figures from the same run and frame.
void beforeRender(benchmark::State &state, Depth depth, FogLaw law, Form form, Workers workers) {
    BenchScene &s = scene(workers, gBefore);
    setFogLaw(*s.fog, law);
    timeRenders(state, *s.host, *s.fog, fogSettings(depth, form), kFrameMegapixels);
}

// One untimed render on the pool. A failed render gives an empty image, which compareWithBefore
// reports as "render failed" instead of comparing bytes.
host::Image render(const std::filesystem::path &plugins, Depth depth, FogLaw law, Form form) {
    BenchScene &s = scene(Workers::Pool, plugins);
    setFogLaw(*s.fog, law);
    host::RenderResult result = s.host->render(*s.fog, fogSettings(depth, form));
    if (result.err != PF_Err_NONE) return {};
    return std::move(result.output);
}

// Bytes that differ between two renders of the same size (every byte of a differing size).
std::size_t differingBytes(const host::Image &a, const host::Image &b) {
    // A missing or differently sized render counts every byte of the larger one. For example, an
    // 8-bit 4K render (3840 × 2160 × 4 = 33,177,600 bytes) against an empty image gives
    // 33,177,600.
    if (a.empty() || b.empty() || a.byteCount() != b.byteCount()) return std::max(a.byteCount(), b.byteCount());
    std::size_t n = 0;
    const std::byte *p = a.bytes(), *q = b.bytes();
    // The comparison adds 1 for each unequal byte and 0 otherwise.
    for (std::size_t i = 0; i < a.byteCount(); ++i) n += p[i] != q[i];
    return n;
}

}  // namespace

std::string beforeName(Depth depth, FogLaw law, Form form, Workers workers) {
    return "FogBefore/" + depthName(depth) + "/" + lawName(law) + "/" + formName(form) + "/" + workersName(workers);
}

void registerFogBeforeBenchmarks(const std::filesystem::path &before) {
    gBefore = before;
    for (Workers workers : {Workers::One, Workers::Pool})
        for (Depth depth : {Depth::Bits8, Depth::Bits16})
            for (FogLaw law : kFogLaws)
                benchmark::RegisterBenchmark(beforeName(depth, law, Form::Draft, workers).c_str(), beforeRender, depth,
                                             law, Form::Draft, workers)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
}

void compareWithBefore(std::ostream &out, const SummaryReporter &reporter) {
    if (gBefore.empty()) return;
    out << "\nBefore (" << gBefore.string() << ") and now, whole 4K renders, Mpix/s:\n";
    out << "| kernel | workers | before | now | now / before |\n|---|---|---:|---:|---:|\n";
    for (Workers workers : {Workers::One, Workers::Pool})
        for (Depth depth : {Depth::Bits8, Depth::Bits16})
            for (FogLaw law : kFogLaws) {
                const auto before = reporter.rate(beforeName(depth, law, Form::Draft, workers));
                const auto now = reporter.rate(fogName(depth, law, Form::Draft, workers));
                // A row is dropped when either benchmark left no rate, for instance when a filter
                // kept it from running.
                if (!before || !now) continue;
                out << "| " << depthName(depth) << " " << lawName(law) << " Draft | " << workersName(workers) << " | "
                    << std::fixed << std::setprecision(1) << *before << " | " << *now << " | " << std::setprecision(2)
                    << *now / *before << "x |\n";
            }
    out << "\nEvery kernel rendered with both plug-ins on the benchmark frame (pool), bytes that differ:\n";
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        for (FogLaw law : kFogLaws)
            for (Form form : formsOf(depth)) {
                // Both builds render the same kernel back to back with identical settings, so any
                // byte difference comes from the plug-in alone.
                const host::Image now = render(pluginDir(), depth, law, form);
                const host::Image before = render(gBefore, depth, law, form);
                out << "  " << kernelKey(depth, law, form) << ": ";
                if (now.empty() || before.empty()) {
                    out << "render failed\n";
                    continue;
                }
                const std::size_t n = differingBytes(now, before);
                if (n == 0)
                    out << "identical (" << now.byteCount() << " bytes)\n";
                else
                    out << n << " of " << now.byteCount() << " bytes differ\n";
            }
    // Tears the scene down so the host's worker threads do not outlive the comparison.
    releaseScene();
}

}  // namespace msv::bench
