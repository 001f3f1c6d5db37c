// The helpers' menu commands on compositions of 100, 1 000 and 10 000 layers. Each command walks the
// layers once, so its time per layer should stay flat as the composition grows. Only the command is
// timed: the composition is built (and the last round's taken away) with the clock stopped.
#include "BenchRegistry.h"
#include "BenchScene.h"

#include "msv_host/msv_host.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace msv::bench {

namespace {

struct CommandCase {
    const char *helper;   // the general plug-in that offers the command
    const char *command;  // its menu text
    const char *before;   // a command run first, untimed (remove needs something to remove)
};

const CommandCase kCases[] = {
    {"MSV_Depth_Helper", "Apply Vedev To All Layers", nullptr},
    {"MSV_Depth_Helper", "Remove Vedev From All Layers", "Apply Vedev To All Layers"},
    {"MSV_Depth_Helper", "Precompose Vedev", nullptr},
    {"MSV_Zaridirode_Helper", "Apply Zaridirode To All Layers", nullptr},
    {"MSV_Zaridirode_Helper", "Remove Zaridirode From All Layers", "Apply Zaridirode To All Layers"},
};

// A composition of 3D solids with every fifth layer a 2D one, as a busy shot has.
host::Composition &shot(host::Host &h, int layers) {
    host::CompSpec spec;
    spec.name = "Shot";
    spec.width = 640;
    spec.height = 360;
    host::Composition &c = h.project().addComposition(spec);
    for (int i = 0; i < layers; ++i)
        c.addSolid("Layer " + std::to_string(i), A_Color{1, 0.5, 0.5, 0.5}, 64, 64, i % 5 != 0);
    h.project().setActiveItem(&c.item());
    return c;
}

void runCommand(benchmark::State &state, CommandCase c) {
    const int layers = static_cast<int>(state.range(0));
    host::HostOptions options;
    options.workers = 1;
    host::Host h(options);
    h.loadEffect(pluginDir() / "MSV_Depth.so");
    h.loadEffect(pluginDir() / "MSV_Zaridirode.so");
    h.loadGeneralPlugin(pluginDir() / (std::string(c.helper) + ".so"));
    // A fresh composition each round; what earlier rounds made is taken away first.
    const auto setUp = [&] {
        for (host::Composition *old : h.project().compositions()) h.project().takeComposition(*old);
        shot(h, layers);
        if (c.before) h.chooseMenuCommand(c.before);
    };
    // One untimed round first: without it the largest size, timed once, would be the only one whose
    // every allocation is fresh from the system (page faults), while smaller sizes reuse earlier rounds'.
    setUp();
    h.chooseMenuCommand(c.command);
    for (auto _ : state) {
        state.PauseTiming();
        setUp();
        state.ResumeTiming();
        const host::CommandOutcome out = h.chooseMenuCommand(c.command);
        if (out.err != A_Err_NONE) state.SkipWithError("the command failed");
    }
    // Seconds per layer, shown with an SI prefix (u: microseconds).
    state.counters["per_layer"] =
        benchmark::Counter(layers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    h.unloadAll();
}

}  // namespace

void registerCommandBenchmarks() {
    for (const CommandCase &c : kCases) {
        benchmark::RegisterBenchmark((std::string("Command/") + c.command).c_str(), runCommand, c)
            ->Arg(100)
            ->Arg(1000)
            ->Arg(10000)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
}

}  // namespace msv::bench
