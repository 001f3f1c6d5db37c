// The fog effect rendered through the stand-in host: every kernel family on one worker and on the
// pool, the host's own share of a render, and the fixed cost of a render (tables and commands).
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "SummaryReporter.h"

namespace msv::bench {

std::string lawName(FogLaw law) {
    switch (law) {
    case FogLaw::Linear: return "Linear";
    case FogLaw::Exponential: return "Exp";
    case FogLaw::ExponentialSquared: return "ExpSquare";
    }
    return "?";
}

std::string formName(Form form) {
    switch (form) {
    case Form::Draft: return "Draft";
    case Form::HighQuality: return "HQ";
    case Form::Float: return "Float";
    }
    return "?";
}

std::string workersName(Workers workers) { return workers == Workers::One ? "1worker" : "pool"; }

std::string fogName(Depth depth, FogLaw law, Form form, Workers workers) {
    return "Fog/" + depthName(depth) + "/" + lawName(law) + "/" + formName(form) + "/" + workersName(workers);
}

std::string smallRenderName(Depth depth, Form form) {
    return "FixedCost/" + depthName(depth) + "/" + formName(form) + "/" + std::to_string(kSmallSize) + "x" +
           std::to_string(kSmallSize);
}

std::string hostOverheadName(Depth depth, Workers workers) {
    return "HostOverhead/" + depthName(depth) + "/" + workersName(workers);
}

std::vector<Form> formsOf(Depth depth) {
    if (depth == Depth::Bits32) return {Form::Float};
    return {Form::Draft, Form::HighQuality};
}

namespace {

void fogKernel(benchmark::State &state, Depth depth, FogLaw law, Form form, Workers workers) {
    BenchScene &s = scene(workers);
    setFogLaw(*s.fog, law);
    timeRenders(state, *s.host, *s.fog, fogSettings(depth, form), kFrameMegapixels);
}

// The same render with the input's pixels withheld: the effect checks everything out and returns
// at once, so what remains is the host's own work for a 4K render (worlds, copies, checks).
void hostOverhead(benchmark::State &state, Depth depth, Workers workers) {
    BenchScene &s = scene(workers);
    host::RenderSettings settings = fogSettings(depth, Form::Draft);
    settings.withholdInputPixels = true;
    timeRenders(state, *s.host, *s.fog, settings, kFrameMegapixels);
}

// A 64 x 64 render: what every render pays whatever its size, chiefly the two gamma tables.
void fixedCost(benchmark::State &state, Depth depth, Form form) {
    BenchScene &s = scene(Workers::One);
    setFogLaw(*s.smallFog, FogLaw::Exponential);
    timeRenders(state, *s.host, *s.smallFog, fogSettings(depth, form, true), kSmallSize * kSmallSize / 1e6);
}

}  // namespace

void registerFogBenchmarks(Workers workers) {
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        for (FogLaw law : kFogLaws)
            for (Form form : formsOf(depth))
                benchmark::RegisterBenchmark(fogName(depth, law, form, workers).c_str(), fogKernel, depth, law, form,
                                             workers)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond);
}

void registerHostCostBenchmarks(Workers workers) {
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        benchmark::RegisterBenchmark(hostOverheadName(depth, workers).c_str(), hostOverhead, depth, workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    if (workers != Workers::One) return;
    for (Depth depth : {Depth::Bits8, Depth::Bits16, Depth::Bits32})
        for (Form form : formsOf(depth))
            benchmark::RegisterBenchmark(smallRenderName(depth, form).c_str(), fixedCost, depth, form)
                ->UseRealTime()
                ->Unit(benchmark::kMicrosecond);
}

}  // namespace msv::bench
