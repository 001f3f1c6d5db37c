/*
 * Builds the built-in 1280 × 720 scene: a camera on the composition's centre and five 3D layers of
 * different kinds, each placed and scaled so that it shows at a chosen screen point and at the
 * same apparent size. DemoKind picks one effect, looked up by name among the installed effects,
 * and the same effect is attached to every layer. Its parameters are filled by name through
 * findParam, so a missing effect or parameter throws SceneError before any layer is built.
 * checkerImage draws the picture used by the second layer.
 */
#include "DemoScene.h"

#include <algorithm>
#include <memory>

namespace msv::cli {

namespace {

// Opaque colour from 0..255 channels, each divided by 255, so 255 gives 1.0 and 51 gives 0.2.
Color rgb(int r, int g, int b) { return {1, r / 255.0, g / 255.0, b / 255.0}; }

// Exact, case-sensitive match on the installed parameter's name; the first match wins. The error
// names both the effect and the parameter, so a renamed parameter is reported rather than skipped.
const ParamInfo &findParam(const EffectInfo &effect, const std::string &name) {
    for (const auto &p : effect.params)
        if (p.name == name) return p;
    throw SceneError("demo: the installed \"" + effect.name + "\" has no parameter \"" + name + "\"");
}

// A setting of the named parameter, its value still to be given.
ParamSetting setting(const EffectInfo &effect, const std::string &name) {
    // Copies the name, index and type from the installed parameter rather than from the caller, so
    // the setting always refers to a parameter that really exists.
    const ParamInfo &p = findParam(effect, name);
    ParamSetting s;
    s.name = p.name;
    s.index = p.index;
    s.type = p.type;
    return s;
}

ParamSetting numberParam(const EffectInfo &effect, const std::string &name, double value) {
    ParamSetting s = setting(effect, name);
    s.number = value;
    return s;
}

ParamSetting colorParam(const EffectInfo &effect, const std::string &name, PF_Pixel value) {
    ParamSetting s = setting(effect, name);
    s.color = value;
    return s;
}

// Exact name match against the installed effects; the first match wins. Failing here stops the
// demo before any layer is made.
const EffectInfo &findEffect(const std::vector<EffectInfo> &effects, const std::string &name) {
    for (const auto &e : effects)
        if (e.name == name) return e;
    throw SceneError("demo: needs the effect \"" + name + "\", which is not installed (see --plugins)");
}

}  // namespace

// A pixel takes colour b when its cell column plus cell row is odd, and colour a otherwise, so
// cell (0, 0) is a. With cell 30, pixel (45, 10) is in cell (1, 0), which is odd, so it takes b.
// cell must be positive because it is a divisor.
host::Image checkerImage(int width, int height, int cell, const Color &a, const Color &b) {
    host::Image image = host::Image::make(width, height, host::Depth::k8);
    const Argb first{float(a.a), float(a.r), float(a.g), float(a.b)};
    const Argb second{float(b.a), float(b.r), float(b.g), float(b.b)};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) setPixel(image, x, y, ((x / cell + y / cell) % 2) ? second : first);
    return image;
}

Scene demoScene(DemoKind kind, const std::vector<EffectInfo> &effects) {
    Scene scene;
    scene.source = "demo";
    scene.width = 1280;
    scene.height = 720;
    // With fog, the background matches the fog colour, so the far layers fade into it; the depth
    // matte gets opaque black.
    scene.background = kind == DemoKind::Fog ? Color{1, kDemoFogColor.red / 255.0, kDemoFogColor.green / 255.0,
                                                     kDemoFogColor.blue / 255.0}
                                             : Color{1, 0, 0, 0};
    CameraDesc camera;
    // The camera is on the composition's centre, at kDemoCameraZ, looking at the z = 0 plane.
    camera.position = {640, 360, kDemoCameraZ};
    camera.pointOfInterest = Vec3{640, 360, 0};
    camera.zoom = kDemoZoom;
    scene.camera = camera;

    EffectDesc effect;
    // The effect is built once, before the loop, so a missing effect or parameter throws before
    // any layer exists.
    if (kind == DemoKind::Fog) {
        const EffectInfo &fog = findEffect(effects, "Zaridirode");
        effect.name = fog.name;
        effect.params = {colorParam(fog, "Color", kDemoFogColor), numberParam(fog, "Start Vedev", kDemoNear),
                         numberParam(fog, "End Vedev", kDemoFar), numberParam(fog, "Rolloff", 1)};
    } else {
        const EffectInfo &depth = findEffect(effects, "Vedev");
        effect.name = depth.name;
        effect.params = {numberParam(depth, "Minimum Input Vedev", kDemoNear),
                         numberParam(depth, "Maximum Input Vedev", kDemoFar)};
    }

    constexpr int kSide = 300;
    constexpr double kApparentSide = 230;  // how wide each layer looks, whatever its distance
    const char *const names[kDemoLayerCount] = {"Ember", "Checker", "Meadow", "Dusk", "Far Sun"};
    for (int i = 0; i < kDemoLayerCount; ++i) {
        LayerDesc l;
        l.name = names[i];
        l.threeD = true;
        l.width = kSide;
        l.height = kSide;
        // A layer at distance d is seen at zoom / d of its size; place and scale it so that it shows
        // where and how large the layout wants it.
        const double k = kDemoZoom / kDemoDistances[i];
        // k is how much a layer is magnified at its distance. For layer 0, k = 1800 / 1100 ≈
        // 1.636, so the centre goes to x = 640 + (200 − 640) / 1.636 ≈ 371.1, y = 360 + 110 /
        // 1.636 ≈ 427.2 and z = −700, and it projects back to (200, 470).
        l.transform.position = Vec3{640 + (kDemoScreenX[i] - 640) / k, 360 + (kDemoScreenY[i] - 360) / k,
                                    kDemoCameraZ + kDemoDistances[i]};
        // Scale in percent, cancelling the magnification so that every layer looks kApparentSide
        // wide. For layer 0 this is 23000 / (300 × 1.636) ≈ 46.9; for layer 4 (k ≈ 0.231) it is
        // about 332.
        const double scale = 100 * kApparentSide / (kSide * k);
        l.transform.scale = {scale, scale, 100};
        l.transform.orientation = {0, -20, 0};
        // The index picks each layer's content, in the order of names; default covers the last
        // layer, "Far Sun".
        switch (i) {
        case 0:
            l.type = LayerType::Solid;
            l.color = rgb(230, 80, 40);
            break;
        case 1:
            l.type = LayerType::Image;
            l.picture = std::make_shared<const host::Image>(
                checkerImage(kSide, kSide, 30, rgb(30, 60, 160), rgb(240, 200, 40)));
            break;
        case 2:
            l.type = LayerType::Gradient;
            l.gradient = {rgb(40, 170, 90), rgb(20, 110, 160), 0};
            break;
        case 3:
            l.type = LayerType::Solid;
            l.color = rgb(140, 50, 170);
            break;
        default:
            l.type = LayerType::Gradient;
            l.gradient = {rgb(250, 150, 30), rgb(200, 40, 120), 90};
            break;
        }
        // push_back copies the EffectDesc, so every layer carries its own copy of the same
        // settings.
        l.effects.push_back(effect);
        scene.layers.push_back(std::move(l));
    }
    return scene;
}

}  // namespace msv::cli
