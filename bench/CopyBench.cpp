// The same-run baseline: copying a frame row by row at the memory's pace. A kernel can go no
// faster than reading its input and writing its output once, so this is the ceiling.
#include "BenchRegistry.h"
#include "Frames.h"
#include "SummaryReporter.h"

#include <cstring>
#include <vector>

namespace msv::bench {

namespace {

// Destinations are taken in turn from a ring larger than any cache of this machine, so every
// copy writes to memory that is not in a cache: the cold case a render's fresh output meets.
constexpr std::size_t kColdBytes = std::size_t(768) << 20;

void frameCopy(benchmark::State &state, Depth depth) {
    Frame source(depth, kFrameWidth, kFrameHeight);
    source.fillPattern();
    const std::size_t count = std::max<std::size_t>(2, kColdBytes / source.bytes() + 1);
    std::vector<Frame> ring;
    ring.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ring.emplace_back(depth, kFrameWidth, kFrameHeight);

    const std::size_t rowBytes = pixelBytes(depth) * kFrameWidth;
    std::size_t next = 0;
    for (auto _ : state) {
        Frame &dest = ring[next];
        next = (next + 1) % ring.size();
        for (int y = 0; y < kFrameHeight; ++y) std::memcpy(dest.row<std::byte>(y), source.row<std::byte>(y), rowBytes);
        benchmark::DoNotOptimize(dest.data());
        benchmark::ClobberMemory();
    }
    state.counters[kMpixCounter] = benchmark::Counter(kFrameMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

std::string copyName(Depth depth) { return "Copy/" + depthName(depth); }

void registerCopyBenchmarks() {
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        benchmark::RegisterBenchmark(copyName(depth).c_str(), frameCopy, depth)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
}

}  // namespace msv::bench
