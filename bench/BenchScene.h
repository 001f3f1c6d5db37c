// The scene every render benchmark uses, built in the stand-in host with the real plug-ins: a 4K
// composition, a camera, and 3D layers turned away from it so that the fog thickens across the frame.
//
// Suite calls are answered by the most recently created host, so only one host lives at a time:
// asking for the other worker count tears the current one down and builds a new one.
#pragma once

#include "BenchRegistry.h"
#include "Frames.h"
#include "ReferenceFog.h"

#include "msv_host/Host.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

namespace msv::bench {

// Fog settings of every fog render; chosen so that the distances across the frame (about 3800 to
// 7150) cover Start to End, the exponential laws spread their visibility, and the colour tables
// are all in play.
inline constexpr double kFogStart = 3500.0;
inline constexpr double kFogEnd = 7500.0;
inline constexpr double kFogDensity = 0.5;  // the "Density" parameter; the law uses it / 1000
inline constexpr double kFogGamma = 2.2;
inline constexpr PF_Pixel kFogColor{255, 200, 210, 230};

// The small frame of the fixed-cost benchmarks.
inline constexpr int kSmallSize = 64;

struct BenchScene {
    std::unique_ptr<host::Host> host;
    host::EffectInstance *fog = nullptr;        // on the 4K layer
    host::EffectInstance *depth = nullptr;      // on a second 4K layer placed like the first
    host::EffectInstance *smallFog = nullptr;   // on a 64 x 64 layer of its own composition
    host::EffectInstance *linkedFog = nullptr;  // linked to a master by expressions, made on first use
    Workers workers = Workers::One;
    std::filesystem::path plugins;  // the folder its plug-ins were loaded from
};

// Where the plug-ins are: $MSV_PLUGIN_DIR, else the build's own plug-in folder.
std::filesystem::path pluginDir();

// The scene with a host of that many workers (one, or one per hardware thread), its plug-ins loaded
// from `plugins` (another build's folder for a before-and-after comparison) or from pluginDir().
BenchScene &scene(Workers workers, const std::filesystem::path &plugins = {});
// Tears the scene down, so that the host's threads are gone before unrelated benchmarks run.
void releaseScene();

void setFogLaw(host::EffectInstance &fog, FogLaw law);
host::RenderSettings fogSettings(Depth depth, Form form, bool small = false);

// Renders once per iteration and counts `megapixels` per render. A failed render or a problem the
// host's strict mode reports stops the benchmark with an error: its figure would not be the kernel's.
void timeRenders(benchmark::State &state, host::Host &host, host::EffectInstance &instance,
                 const host::RenderSettings &settings, double megapixels);

// The reference fog for the 4K fog layer: the same matrices, camera and parameters.
ReferenceFog sceneReference(FogLaw law);

host::Depth hostDepth(Depth depth);
// The 4K input frame of a depth (filled with the fixed pattern), made once.
const host::Image &inputFrame(Depth depth);

}  // namespace msv::bench
