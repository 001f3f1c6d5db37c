// The draft fog kernels alone, on one thread, without the host: every row of the 4K frame through the
// row function in each of its instruction-set forms (one pixel at a time, SSE2, and AVX2 where the
// processor has it), on the render benchmark's geometry and pixels. The forms give the same bits, so
// the figures compare like with like; they are what the plug-in itself costs per frame.
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "SummaryReporter.h"

#include "FogKernels.h"
#include "FogTables.h"

#include <cmath>
#include <vector>

namespace msv::bench {

namespace {

using zaridirode::kernels::Simd;

double stdPow(double x, double y) { return std::pow(x, y); }
double stdExp(double x) { return std::exp(x); }

// The refcon and tables of one render of the 4K fog layer, built as the effect builds them.
struct KernelFrame {
    PF_UtilCallbacks utils{};
    PF_InData in{};
    std::vector<float> toLinear;
    std::vector<A_u_long> fromLinear = std::vector<A_u_long>(zaridirode::kFromLinearEntries);
    zaridirode::FogInfo info{};

    KernelFrame(Depth depth, FogLaw law) {
        const ReferenceFog ref = sceneReference(law);
        const bool deep = depth == Depth::Bits16;
        utils.ansi.pow = stdPow;
        utils.ansi.exp = stdExp;
        in.utils = &utils;
        in.downsample_x = {1, 1};
        in.downsample_y = {1, 1};
        toLinear.assign(deep ? zaridirode::kToLinearEntries16 : zaridirode::kToLinearEntries8, 0.0f);
        zaridirode::BuildToLinearTable(stdPow, deep, static_cast<float>(ref.gamma), toLinear.data());
        zaridirode::BuildFromLinearTable(stdPow, deep, ref.gamma, fromLinear.data());
        info.color = ref.color;
        info.camera.pixelAspect = static_cast<float>(ref.pixelAspect);
        info.camera.x = static_cast<float>(ref.pixelAspect * ref.camera[0]);
        info.camera.y = static_cast<float>(ref.camera[1]);
        info.camera.z = static_cast<float>(ref.camera[2]);
        info.width = kFrameWidth;
        info.start = static_cast<float>(ref.start);
        info.end = static_cast<float>(ref.end);
        info.density = static_cast<float>(ref.density);
        info.layerMatrix = ref.layerMatrix;
        info.gamma = static_cast<float>(ref.gamma);
        info.toLinear = toLinear.data();
        info.fromLinear = fromLinear.data();
        info.inData = &in;
        info.inputWidth = kFrameWidth;
        info.inputHeight = kFrameHeight;
    }
};

template <typename Law, typename Pixel, Simd Isa>
void draftKernel(benchmark::State &state, Depth depth, FogLaw law) {
    if (Isa == Simd::Avx2 && !zaridirode::kernels::cpuHasAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    KernelFrame frame(depth, law);
    const host::Image &input = inputFrame(depth);
    host::Image output = host::Image::make(kFrameWidth, kFrameHeight, hostDepth(depth));
    for (auto _ : state) {
        for (A_long y = 0; y < kFrameHeight; ++y) {
            zaridirode::kernels::DraftRowIn<Law, Isa>(&frame.info, 0, y, const_cast<Pixel *>(input.row<Pixel>(y)),
                                                      output.row<Pixel>(y));
        }
        benchmark::DoNotOptimize(output.row<Pixel>(0));
        benchmark::ClobberMemory();
    }
    state.counters[kMpixCounter] = benchmark::Counter(kFrameMegapixels, benchmark::Counter::kIsIterationInvariantRate);
}

const char *simdName(Simd isa) {
    switch (isa) {
    case Simd::None: return "PixelAtATime";
    case Simd::Sse2: return "SSE2";
    case Simd::Avx2: return "AVX2";
    }
    return "?";
}

template <typename Law, typename Pixel>
void registerLaw(Depth depth, FogLaw law) {
    auto add = [&](Simd isa, void (*fn)(benchmark::State &, Depth, FogLaw)) {
        benchmark::RegisterBenchmark(draftKernelName(depth, law, simdName(isa)).c_str(), fn, depth, law)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    };
    add(Simd::None, draftKernel<Law, Pixel, Simd::None>);
    add(Simd::Sse2, draftKernel<Law, Pixel, Simd::Sse2>);
    add(Simd::Avx2, draftKernel<Law, Pixel, Simd::Avx2>);
}

template <typename Pixel>
void registerDepth(Depth depth) {
    using namespace zaridirode::kernels;
    registerLaw<LinearLaw, Pixel>(depth, FogLaw::Linear);
    registerLaw<ExpLaw, Pixel>(depth, FogLaw::Exponential);
    registerLaw<ExpSquareLaw, Pixel>(depth, FogLaw::ExponentialSquared);
}

}  // namespace

std::string draftKernelName(Depth depth, FogLaw law, const std::string &isa) {
    return "FogKernel/" + depthName(depth) + "/" + lawName(law) + "/Draft/" + isa;
}

void registerFogKernelBenchmarks() {
    registerDepth<PF_Pixel>(Depth::Bits8);
    registerDepth<PF_Pixel16>(Depth::Bits16);
}

}  // namespace msv::bench
