// The depth effect's kernel through the stand-in host, at 8 and 16 bits, one worker and the pool.
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "SummaryReporter.h"

namespace msv::bench {

std::string depthKernelName(Depth depth, Workers workers) {
    return "Depth/" + depthName(depth) + "/" + workersName(workers);
}

namespace {

void depthKernel(benchmark::State &state, Depth depth, Workers workers) {
    BenchScene &s = scene(workers);
    host::RenderSettings settings;
    settings.depth = hostDepth(depth);
    settings.input = inputFrame(depth);
    timeRenders(state, *s.host, *s.depth, settings, kFrameMegapixels);
}

}  // namespace

void registerDepthBenchmarks(Workers workers) {
    for (Depth depth : {Depth::Bits8, Depth::Bits16})
        benchmark::RegisterBenchmark(depthKernelName(depth, workers).c_str(), depthKernel, depth, workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

}  // namespace msv::bench
