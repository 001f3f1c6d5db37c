// Expressions in a render: a 4K fog render of a layer whose ten linked parameters (Mode, Color to
// Input Gamma, the three positions) read the master control layer, against the same render of a
// layer without expressions; and the expression work alone, all ten parameters evaluated once, which
// is what one instance pays per command that hands it its parameters.
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "ZaridirodeParams.h"

namespace msv::bench {

namespace {

constexpr PF_ParamIndex kLinked[] = {1, 2, 3, 4, 5, 6, 7, 9, 10, 11};

// The master and a linked fog layer, added once to the scene's composition beside its own fog layer.
host::EffectInstance &linkedFog(BenchScene &s) {
    if (s.linkedFog) return *s.linkedFog;
    host::Host &h = *s.host;
    host::Composition &comp = s.fog->layer().comp();
    host::InstalledEffect &fog = s.fog->installed();

    host::LayerSpec master;
    master.kind = host::LayerKind::Null;
    master.is3D = true;
    master.sourceName = "Master Zaridirode Control";
    host::EffectInstance &m = h.applyEffect(comp.addLayer(master), fog);
    host::EffectInstance &copy =
        h.applyEffect(comp.addSolid("Linked fog layer", {1, 0.5, 0.5, 0.5}, comp.width, comp.height, true), fog);
    copy.layer().transform = s.fog->layer().transform;
    for (PF_ParamIndex p = 1; p < m.paramCount(); ++p) {
        m.stream(p).setValue(s.fog->stream(p).value());
        copy.stream(p).setValue(s.fog->stream(p).value());
    }
    for (PF_ParamIndex p : kLinked) {
        copy.stream(p).setExpression(zaridirode::kParamExpressions[p]);
        copy.stream(p).setExpressionEnabled(true);
    }
    s.linkedFog = &copy;
    return copy;
}

void render(benchmark::State &state, bool withExpressions) {
    BenchScene &s = scene(Workers::Pool);
    setFogLaw(*s.fog, FogLaw::Exponential);
    host::EffectInstance &instance = withExpressions ? linkedFog(s) : *s.fog;
    timeRenders(state, *s.host, instance, fogSettings(Depth::Bits8, Form::Draft), kFrameMegapixels);
    if (!s.host->expressionFailures().empty()) state.SkipWithError(s.host->expressionFailures().front().text().c_str());
}

void evaluateLinked(benchmark::State &state) {
    BenchScene &s = scene(Workers::Pool);
    host::EffectInstance &copy = linkedFog(s);
    double sum = 0;
    for (auto _ : state) {
        for (PF_ParamIndex p : kLinked) sum += s.host->valueAfterExpressions(copy.stream(p)).one_d;
    }
    benchmark::DoNotOptimize(sum);
    if (!s.host->expressionFailures().empty()) state.SkipWithError(s.host->expressionFailures().front().text().c_str());
}

}  // namespace

void registerExpressionBenchmarks() {
    benchmark::RegisterBenchmark("Expressions/Fog4K/8bit/Exp/Draft/plain", render, false)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Expressions/Fog4K/8bit/Exp/Draft/ten-linked", render, true)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Expressions/EvaluateTenLinkedParameters", evaluateLinked)
        ->Unit(benchmark::kMicrosecond);
}

}  // namespace msv::bench
