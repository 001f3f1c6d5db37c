/*
 * Builds and caches the benchmark scene. This is a host with the fog and depth plug-ins loaded, a
 * full-size composition with a camera and two turned layers carrying the depth and fog effects,
 * and a small composition with one fog layer. scene() keeps a single scene and rebuilds it only
 * when the worker count or plug-in directory changes; releaseScene frees it. inputFrame and
 * fogSettings supply the render inputs, timeRenders times one instance, and sceneReference
 * rebuilds the same geometry in a hostless project for the reference fog.
 */
#include "BenchScene.h"
#include "SummaryReporter.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>

namespace msv::bench {

namespace {

constexpr A_Color kLayerColor{1, 0.5, 0.5, 0.5};

// A 3D layer the size of its composition, centred, turned 60 degrees about y: its left edge comes
// towards the camera and its right edge goes away, so every column lies at another distance.
host::Layer &addTurnedLayer(host::Composition &comp, const char *name) {
    host::Layer &layer = comp.addSolid(name, kLayerColor, comp.width, comp.height, true);
    layer.transform.rotation.y = 60.0;
    return layer;
}

// The camera where the host's default camera would be, looking at the composition's centre.
void addCamera(host::Composition &comp) {
    // The zoom follows from the width alone. A 1920-wide composition gives 1920 · 50 / 36 =
    // 2666.7, so the camera sits at z = −2666.7 with that zoom.
    const double zoom = comp.width * 50.0 / 36.0;
    comp.addCamera("Camera", {comp.width / 2.0, comp.height / 2.0, -zoom},
                   A_FloatPoint3{comp.width / 2.0, comp.height / 2.0, 0.0}, zoom);
}

host::CompSpec compSpec(const char *name, A_long width, A_long height) {
    host::CompSpec spec;
    spec.name = name;
    spec.width = width;
    spec.height = height;
    return spec;
}

void setFogParameters(host::EffectInstance &fog) {
    // A missing parameter throws with its name, so a renamed parameter stops the bench instead of
    // leaving a default in place.
    auto stream = [&fog](const char *name) -> host::Stream & {
        host::Stream *s = fog.findStream(name);
        if (!s) throw std::runtime_error(std::string("the fog effect has no parameter \"") + name + "\"");
        return *s;
    };
    // These names must match kParamNames. The full and the small fog get the same values, so their
    // renders differ only in size.
    stream("Start Vedev").setNumber(kFogStart);
    stream("End Vedev").setNumber(kFogEnd);
    stream("Density").setNumber(kFogDensity);
    stream("Input Gamma").setNumber(kFogGamma);
    stream("Color").setColor(kFogColor);
}

std::unique_ptr<BenchScene> gScene;

}  // namespace

std::filesystem::path pluginDir() {
    // MSV_PLUGIN_DIR overrides the built-in directory only when it is set and not empty.
    if (const char *dir = std::getenv("MSV_PLUGIN_DIR"); dir && *dir) return dir;
    return MSV_BENCH_PLUGIN_DIR;
}

BenchScene &scene(Workers workers, const std::filesystem::path &plugins) {
    const std::filesystem::path dir = plugins.empty() ? pluginDir() : plugins;
    // The cached scene is reused only when both the worker choice and the directory match.
    if (gScene && gScene->workers == workers && gScene->plugins == dir) return *gScene;
    gScene.reset();  // one scene at a time: its 4K frames are freed before the next one is built

    auto s = std::make_unique<BenchScene>();
    s->workers = workers;
    s->plugins = dir;
    host::HostOptions options;
    options.workers = workers == Workers::One ? 1 : 0;
    s->host = std::make_unique<host::Host>(options);
    host::Host &h = *s->host;
    host::InstalledEffect &fogEffect = h.loadEffect(dir / "MSV_Zaridirode.so");
    host::InstalledEffect &depthEffect = h.loadEffect(dir / "MSV_Depth.so");

    host::Composition &comp = h.project().addComposition(compSpec("Bench", kFrameWidth, kFrameHeight));
    addCamera(comp);
    host::Layer &depthLayer = addTurnedLayer(comp, "Depth layer");
    host::Layer &fogLayer = addTurnedLayer(comp, "Fog layer");
    s->fog = &h.applyEffect(fogLayer, fogEffect);
    s->depth = &h.applyEffect(depthLayer, depthEffect);
    setFogParameters(*s->fog);

    host::Composition &small = h.project().addComposition(compSpec("Small", kSmallSize, kSmallSize));
    addCamera(small);
    // The small fog uses the same installed effect as the full one, so both run the same plug-in
    // code.
    s->smallFog = &h.applyEffect(addTurnedLayer(small, "Small fog layer"), fogEffect);
    setFogParameters(*s->smallFog);

    gScene = std::move(s);
    return *gScene;
}

void releaseScene() { gScene.reset(); }

// The FogLaw's integer value is written as the popup choice, so the enum's values must line up
// with Rolloff's choices 1 to 3.
void setFogLaw(host::EffectInstance &fog, FogLaw law) {
    host::Stream *rolloff = fog.findStream("Rolloff");
    if (!rolloff) throw std::runtime_error("the fog effect has no parameter \"Rolloff\"");
    rolloff->setNumber(static_cast<int>(law));
}

host::Depth hostDepth(Depth depth) {
    switch (depth) {
    case Depth::Bits8: return host::Depth::k8;
    case Depth::Bits16: return host::Depth::k16;
    case Depth::Bits32: return host::Depth::k32;
    }
    // Reached only for a value outside the enum, which falls back to 8 bits.
    return host::Depth::k8;
}

const host::Image &inputFrame(Depth depth) {
    // One frame per depth, built on first request and kept for the program's life. References
    // handed out stay valid because std::map never moves its elements.
    static std::map<Depth, host::Image> frames;
    auto found = frames.find(depth);
    if (found != frames.end()) return found->second;
    Frame pattern(depth, kFrameWidth, kFrameHeight);
    pattern.fillPattern();
    host::Image image = host::Image::make(kFrameWidth, kFrameHeight, hostDepth(depth));
    // Each row copies width × pixel bytes, so only pixel data is copied whatever padding either
    // row has.
    for (int y = 0; y < kFrameHeight; ++y)
        std::memcpy(image.row<std::byte>(y), pattern.row<std::byte>(y), pixelBytes(depth) * kFrameWidth);
    return frames.emplace(depth, std::move(image)).first->second;
}

host::RenderSettings fogSettings(Depth depth, Form form, bool small) {
    host::RenderSettings settings;
    settings.depth = hostDepth(depth);
    settings.quality = form == Form::Draft ? PF_Quality_LO : PF_Quality_HI;
    // The small input is the top-left kSmallSize square of the full frame, copied row by row.
    if (small) {
        host::Image image = host::Image::make(kSmallSize, kSmallSize, settings.depth);
        const host::Image &big = inputFrame(depth);
        for (int y = 0; y < kSmallSize; ++y)
            std::memcpy(image.row<std::byte>(y), big.row<std::byte>(y), pixelBytes(depth) * kSmallSize);
        settings.input = std::move(image);
    } else {
        settings.input = inputFrame(depth);
    }
    return settings;
}

void timeRenders(benchmark::State &state, host::Host &host, host::EffectInstance &instance,
                 const host::RenderSettings &settings, double megapixels) {
    // Cleared first, so the report covers only this benchmark's renders.
    host.clearStrictReport();
    // One render before the clock starts: it fills the host's frame cache, which the later ones reuse.
    if (host::RenderResult warm = host.render(instance, settings); warm.err != PF_Err_NONE) {
        state.SkipWithError(("render failed with error " + std::to_string(warm.err)).c_str());
        return;
    }
    for (auto _ : state) {
        host::RenderResult result = host.render(instance, settings);
        if (result.err != PF_Err_NONE) {
            state.SkipWithError(("render failed with error " + std::to_string(result.err)).c_str());
            return;
        }
        benchmark::DoNotOptimize(result.output.bytes());
    }
    // A host report voids the timing even when every render returned no error.
    if (const host::StrictReport report = host.strictReport(); !report.clean()) {
        state.SkipWithError(("the host reported: " + report.text()).c_str());
        return;
    }
    // An iteration-invariant rate multiplies megapixels by the iteration count and divides by
    // elapsed time, giving megapixels per second.
    state.counters[kMpixCounter] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["workers"] = host.workerCount();
}

ReferenceFog sceneReference(FogLaw law) {
    // The same geometry built in a project of its own: the reference needs no host.
    host::Project project;
    host::Composition &comp = project.addComposition(compSpec("Reference", kFrameWidth, kFrameHeight));
    addCamera(comp);
    host::Layer &layer = addTurnedLayer(comp, "Fog layer");

    ReferenceFog fog;
    fog.law = law;
    fog.start = kFogStart;
    fog.end = kFogEnd;
    // The reference takes Density divided by 1000; a density of 2.5 becomes 0.0025.
    fog.density = kFogDensity / 1000.0;
    fog.gamma = kFogGamma;
    fog.color = kFogColor;
    fog.layerMatrix = layer.toWorld();
    const A_Matrix4 camera = comp.cameraMatrix();
    // The reference camera takes the first three entries of row 3 of the composition's camera
    // matrix.
    for (int i = 0; i < 3; ++i) fog.camera[i] = camera.mat[3][i];
    // The pixel aspect becomes a ratio, e.g. num 1 and den 1 give 1.0.
    fog.pixelAspect = double(comp.pixelAspect.num) / comp.pixelAspect.den;
    return fog;
}

}  // namespace msv::bench
