// Loading a scene of many layers as mistvale does: the text parsed and checked, then built into a
// host's project. Null layers cost least to render, so the loading itself is what is timed; the
// time must grow with the number of layers, not faster (the complexity fit tells).
#include "BenchRegistry.h"

#include "SceneRenderer.h"

#include <benchmark/benchmark.h>

#include <string>

namespace msv::bench {

namespace {

std::string nullLayers(long count) {
    std::string text = R"({"composition": {"width": 64, "height": 40}, "layers": [)";
    text.reserve(text.size() + size_t(count) * 18 + 4);
    for (long i = 0; i < count; ++i) text += i ? R"(, {"type": "null"})" : R"({"type": "null"})";
    return text + "]}";
}

void loadNullLayers(benchmark::State &state) {
    const std::string text = nullLayers(state.range(0));
    for (auto _ : state) {
        host::Host host;
        const cli::Scene scene = cli::parseScene(text, "nulls.json", ".", {});
        const cli::BuiltScene built = cli::buildComposition(host, scene);
        benchmark::DoNotOptimize(built.comp);
    }
    state.SetComplexityN(state.range(0));
}

}  // namespace

void registerSceneLoadBenchmarks() {
    benchmark::RegisterBenchmark("SceneLoad/NullLayers", loadNullLayers)
        ->RangeMultiplier(2)
        ->Range(25000, 200000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Complexity(benchmark::oN);
}

}  // namespace msv::bench
