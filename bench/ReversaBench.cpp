// The back-face effect's back-facing render of a 4K layer with both flips on: every pixel is the
// host's bilinear world transform, so beside the frame copy it shows how close that transform comes
// to the memory's pace. One worker and the pool; the summary prints both ratios to the copy.
#include "BenchRegistry.h"
#include "BenchScene.h"
#include "SummaryReporter.h"

#include <iostream>
#include <memory>

namespace msv::bench {

namespace {

struct ReversaScene {
    std::unique_ptr<host::Host> host;
    host::EffectInstance *effect = nullptr;
};

// A 4K card turned 180 degrees about y, its 4K Backside layer chosen (a gradient, whose rows the host
// repeats cheaply, so the check-out adds little), both flips on: output 3840 x 2160, scale 1.
ReversaScene makeScene(Workers workers) {
    releaseScene();  // one host at a time answers suite calls
    ReversaScene s;
    host::HostOptions options;
    options.workers = workers == Workers::One ? 1 : 0;
    s.host = std::make_unique<host::Host>(options);
    host::InstalledEffect &reversa = s.host->loadEffect(pluginDir() / "MSV_Reversa.so");
    host::CompSpec spec;
    spec.width = kFrameWidth;
    spec.height = kFrameHeight;
    host::Composition &comp = s.host->project().addComposition(spec);
    host::LayerSpec back;
    back.name = "Backside";
    back.width = kFrameWidth;
    back.height = kFrameHeight;
    back.content = host::LayerContent::horizontalGradient({1, 0.1, 0.2, 0.9}, {0.6, 0.9, 0.5, 0.1});
    host::Layer &backside = comp.addLayer(back);
    host::LayerSpec card;
    card.name = "Card";
    card.width = kFrameWidth;
    card.height = kFrameHeight;
    card.is3D = true;
    host::Layer &layer = comp.addLayer(card);
    layer.transform.rotation.y = 180;
    s.effect = &s.host->applyEffect(layer, reversa);
    AEGP_StreamVal chosen{};
    chosen.layer_id = backside.id();
    s.effect->stream(1).setValue(chosen);
    return s;
}

void backFacingRender(benchmark::State &state, Workers workers) {
    ReversaScene s = makeScene(workers);
    host::RenderSettings settings;
    settings.depth = host::Depth::k8;
    settings.quality = PF_Quality_HI;
    settings.input = inputFrame(Depth::Bits8);
    timeRenders(state, *s.host, *s.effect, settings, kFrameMegapixels);
    s.host->removeEffect(*s.effect);
}

}  // namespace

std::string reversaName(Workers workers) { return "Reversa/back-both-flips/8/" + workersName(workers); }

void registerReversaBenchmarks() {
    for (Workers workers : {Workers::One, Workers::Pool}) {
        benchmark::RegisterBenchmark(reversaName(workers).c_str(), backFacingRender, workers)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    }
}

void printReversaSummary(std::ostream &out, const SummaryReporter &reporter) {
    const auto copy = reporter.rate(copyName(Depth::Bits8));
    for (Workers workers : {Workers::One, Workers::Pool}) {
        const auto rate = reporter.rate(reversaName(workers));
        if (!copy || !rate) continue;
        out << "Reversa back-facing 4K, both flips, " << workersName(workers) << ": " << *rate << " Mpix/s, "
            << (*rate / *copy) << " of the 8-bit frame copy\n";
    }
}

}  // namespace msv::bench
