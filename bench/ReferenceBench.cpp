// The straightforward fog on one thread: what the kernels' tables, fast approximations and
// one-call-per-row shape are measured against.
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "Frames.h"
#include "SummaryReporter.h"

namespace msv::bench {

namespace {

// Each row is read and written as Pixel, so the caller must pick the Pixel type that matches the
// frame's depth.
template <typename Pixel>
void fogFrame(const ReferenceFog &fog, const Frame &in, Frame &out) {
    for (int y = 0; y < out.height(); ++y) referenceFogRow(fog, y, out.width(), in.row<Pixel>(y), out.row<Pixel>(y));
}

// The fog and the patterned input are built once, before the timed loop, so only the fogging of
// the frame is measured.
void referenceFog(benchmark::State &state, Depth depth, FogLaw law) {
    const ReferenceFog fog = sceneReference(law);
    Frame in(depth, kFrameWidth, kFrameHeight);
    in.fillPattern();
    Frame out(depth, kFrameWidth, kFrameHeight);
    for (auto _ : state) {
        switch (depth) {
        case Depth::Bits8: fogFrame<PF_Pixel>(fog, in, out); break;
        case Depth::Bits16: fogFrame<PF_Pixel16>(fog, in, out); break;
        case Depth::Bits32: fogFrame<PF_PixelFloat>(fog, in, out); break;
        }
        // Without these two calls the compiler could drop the writes to out, because nothing reads
        // them.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Each iteration counts as kFrameMegapixels. Divided by the time, this gives the Mpix/s figure
    // that SummaryReporter keeps.
    state.counters[kMpixCounter] = benchmark::Counter(kFrameMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

// The summary finds this benchmark's rate under the same name, so both sides must build it here.
std::string referenceName(Depth depth, FogLaw law) { return "Reference/" + depthName(depth) + "/" + lawName(law); }

void registerReferenceBenchmarks() {
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        for (FogLaw law : kFogLaws)
            benchmark::RegisterBenchmark(referenceName(depth, law).c_str(), referenceFog, depth, law)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
}

}  // namespace msv::bench
