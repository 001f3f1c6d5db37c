#include "SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

namespace msv::cli {

namespace {

A_Color hostColor(const Color &c)
{
    return {c.a, c.r, c.g, c.b};
}
A_FloatPoint3 point(const Vec3 &v)
{
    return {v.x, v.y, v.z};
}

host::Depth hostDepth(BitDepth d)
{
    switch (d) {
    case BitDepth::Eight: return host::Depth::k8;
    case BitDepth::Sixteen: return host::Depth::k16;
    case BitDepth::Float: break;
    }
    return host::Depth::k32;
}

BitDepth ourDepth(host::Depth d)
{
    switch (d) {
    case host::Depth::k8: return BitDepth::Eight;
    case host::Depth::k16: return BitDepth::Sixteen;
    case host::Depth::k32: break;
    }
    return BitDepth::Float;
}

// The deepest depth an effect says it can take, no deeper than the render's: an effect that is not
// float-aware renders a float frame at 16 bits, one that is not deep-aware at 8, as the host does.
BitDepth effectDepth(const host::InstalledEffect &effect, BitDepth render)
{
    if (render == BitDepth::Float && !(effect.outFlags2() & PF_OutFlag2_FLOAT_COLOR_AWARE))
        render = BitDepth::Sixteen;
    if (render == BitDepth::Sixteen && !(effect.outFlags() & PF_OutFlag_DEEP_COLOR_AWARE))
        render = BitDepth::Eight;
    return render;
}

// A text layer is as large as its composition, with its own origin at the frame's centre (that is
// where the fog effect expects it); its box of `size` sits centred on that origin.
Image textFrame(const LayerDesc &l, int compWidth, int compHeight)
{
    Image frame(compWidth, compHeight, BitDepth::Sixteen);
    const Argb box{float(l.color.a), float(l.color.r), float(l.color.g), float(l.color.b)};
    const int left = (compWidth - l.width) / 2, top = (compHeight - l.height) / 2;
    for (int y = std::max(top, 0); y < std::min(top + l.height, compHeight); ++y)
        for (int x = std::max(left, 0); x < std::min(left + l.width, compWidth); ++x) frame.set(x, y, box);
    return frame;
}

host::LayerContent content(const LayerDesc &l, const Scene &scene)
{
    switch (l.type) {
    case LayerType::Solid: return host::LayerContent::solid(hostColor(l.color));
    case LayerType::Text: return host::LayerContent::picture(toHostImage(textFrame(l, scene.width, scene.height)));
    case LayerType::Gradient: {
        const double a = std::fmod(std::fmod(l.gradient.angle, 360.0) + 360.0, 360.0);
        if (a == 0)
            return host::LayerContent::horizontalGradient(hostColor(l.gradient.from), hostColor(l.gradient.to));
        if (a == 90)
            return host::LayerContent::verticalGradient(hostColor(l.gradient.from), hostColor(l.gradient.to));
        if (a == 180)
            return host::LayerContent::horizontalGradient(hostColor(l.gradient.to), hostColor(l.gradient.from));
        if (a == 270)
            return host::LayerContent::verticalGradient(hostColor(l.gradient.to), hostColor(l.gradient.from));
        return host::LayerContent::picture(toHostImage(gradientImage(l.width, l.height, l.gradient)));
    }
    case LayerType::Image: return host::LayerContent::picture(toHostImage(*l.picture));
    case LayerType::Null: break;
    }
    return {};
}

host::LayerKind kindOf(LayerType type)
{
    switch (type) {
    case LayerType::Solid: return host::LayerKind::Solid;
    case LayerType::Text: return host::LayerKind::Text;
    case LayerType::Null: return host::LayerKind::Null;
    case LayerType::Gradient:
    case LayerType::Image: break;
    }
    return host::LayerKind::Footage;
}

// From a layer's frame pixels to the world: its layer-to-world matrix, after the move from the frame's
// top-left to its centre for text layers, whose own origin is the frame's centre.
A_Matrix4 pixelsToWorld(const host::Layer &layer)
{
    if (layer.kind != host::LayerKind::Text) return layer.toWorld();
    A_Matrix4 shift = identityMatrix();
    shift.mat[3][0] = -layer.width / 2.0;
    shift.mat[3][1] = -layer.height / 2.0;
    return multiply(shift, layer.toWorld());
}

std::string layerLabel(size_t index, const std::string &name)
{
    return "layers[" + std::to_string(index) + "] \"" + name + "\"";
}

}  // namespace

Image fromHostImage(const host::Image &image)
{
    Image out(image.width(), image.height(), ourDepth(image.depth()));
    for (int y = 0; y < out.height(); ++y)
        std::memcpy(out.row(y), image.bytes() + static_cast<size_t>(y) * image.rowbytes(), out.rowBytes());
    return out;
}

host::Image toHostImage(const Image &image)
{
    host::Image out = host::Image::make(image.width(), image.height(), hostDepth(image.depth()));
    for (int y = 0; y < image.height(); ++y)
        std::memcpy(out.bytes() + static_cast<size_t>(y) * out.rowbytes(), image.row(y), image.rowBytes());
    return out;
}

Image gradientImage(int width, int height, const Gradient &gradient)
{
    // Each pixel's position along the direction, scaled so the layer's extreme corners are 0 and 1.
    const double rad = gradient.angle * 3.14159265358979323846 / 180.0;
    const double dx = std::cos(rad), dy = std::sin(rad);
    const double corners[4] = {0, width * dx, height * dy, width * dx + height * dy};
    const double lo = *std::min_element(corners, corners + 4);
    const double hi = *std::max_element(corners, corners + 4);
    Image image(width, height, BitDepth::Sixteen);
    const Color &a = gradient.from, &b = gradient.to;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = hi > lo ? ((x + 0.5) * dx + (y + 0.5) * dy - lo) / (hi - lo) : 0.0;
            image.set(x, y,
                      {float(a.a + (b.a - a.a) * t), float(a.r + (b.r - a.r) * t), float(a.g + (b.g - a.g) * t),
                       float(a.b + (b.b - a.b) * t)});
        }
    return image;
}

BuiltScene buildComposition(host::Host &host, const Scene &scene)
{
    std::map<std::string, host::InstalledEffect *> installed;
    for (host::InstalledEffect *e : host.installedEffects()) installed.emplace(e->name(), e);

    host::CompSpec spec;
    spec.name = scene.source;
    spec.width = scene.width;
    spec.height = scene.height;
    spec.pixelAspect = scene.pixelAspect;
    spec.bgColor = {scene.background.a, scene.background.r, scene.background.g, scene.background.b};
    spec.frameRate = scene.frameRate;
    host::Composition &comp = host.project().addComposition(spec);

    // New layers go on top, so the bottom of the scene's list comes first.
    std::vector<host::Layer *> layers(scene.layers.size());
    for (size_t n = scene.layers.size(); n-- > 0;) {
        const LayerDesc &l = scene.layers[n];
        host::LayerSpec ls;
        ls.name = l.name;
        ls.kind = kindOf(l.type);
        const bool text = l.type == LayerType::Text;
        ls.width = text ? scene.width : l.width;
        ls.height = text ? scene.height : l.height;
        ls.is3D = l.threeD;
        ls.content = content(l, scene);
        host::Transform t;
        t.anchor = point(l.transform.anchor.value_or(text ? Vec3{0, 0, 0} : Vec3{l.width / 2.0, l.height / 2.0, 0}));
        t.position = point(l.transform.position.value_or(Vec3{scene.width / 2.0, scene.height / 2.0, 0}));
        t.scale = point(l.transform.scale);
        t.orientation = point(l.transform.orientation);
        t.rotation = point(l.transform.rotation);
        t.opacity = l.transform.opacity;
        ls.transform = t;
        layers[n] = &comp.addLayer(ls);
    }
    for (size_t n = 0; n < scene.layers.size(); ++n) {
        const LayerDesc &l = scene.layers[n];
        if (!l.parent.empty()) {
            const auto parent = std::find_if(scene.layers.begin(), scene.layers.end(),
                                             [&](const LayerDesc &other) { return other.name == l.parent; });
            if (parent == scene.layers.end())
                throw RenderError(layerLabel(n, l.name) + ": no layer is named \"" + l.parent + "\"");
            layers[n]->parent = layers[size_t(parent - scene.layers.begin())];
        }
        for (size_t e = 0; e < l.effects.size(); ++e) {
            const EffectDesc &fx = l.effects[e];
            const auto it = installed.find(fx.name);
            if (it == installed.end())
                throw RenderError(layerLabel(n, l.name) + ": the effect \"" + fx.name + "\" is not loaded");
            host::EffectInstance &instance = host.applyEffect(*layers[n], *it->second);
            for (const ParamSetting &p : fx.params) {
                host::Stream &stream = instance.stream(p.index);
                if (p.hasValue && p.type == PF_Param_COLOR)
                    stream.setColor(p.color);
                else if (p.hasValue)
                    stream.setNumber(p.number);
                if (!p.expression.empty()) {
                    stream.setExpression(p.expression);
                    stream.setExpressionEnabled(true);
                }
            }
            // As the host does when it builds an effect's controls: the effects tie their hidden
            // position parameters to the layer by expressions here.
            const host::CommandResult ui = host.updateParamsUI(instance);
            if (ui.err != PF_Err_NONE)
                throw RenderError(layerLabel(n, l.name) + ", effect \"" + fx.name +
                                  "\": updating its controls failed with error " + std::to_string(ui.err) +
                                  (ui.message.empty() ? std::string() : ": " + ui.message));
        }
    }
    if (scene.camera) {
        std::optional<A_FloatPoint3> poi;
        if (scene.camera->pointOfInterest) poi = point(*scene.camera->pointOfInterest);
        comp.addCamera("Camera", point(scene.camera->position), poi, scene.camera->zoom);
    }
    return {&comp, layers};
}

SceneRender renderScene(host::Host &host, const Scene &scene, bool keepEffectOutputs)
{
    SceneRender result;
    const BuiltScene built = buildComposition(host, scene);
    host::Composition &comp = *built.comp;
    result.comp = &comp;

    host::RenderSettings settings;
    settings.time = scene.render.time;
    settings.downsampleX = {1, static_cast<A_u_long>(scene.render.downsampleX)};
    settings.downsampleY = {1, static_cast<A_u_long>(scene.render.downsampleY)};
    settings.quality = scene.render.highQuality ? PF_Quality_HI : PF_Quality_LO;
    const BitDepth depth = scene.render.depth;

    // Every visible layer's pixels, in the render's depth.
    struct Rendered {
        host::Layer *layer;
        Image image;
    };
    std::vector<Rendered> rendered;
    for (size_t n = 0; n < scene.layers.size(); ++n) {
        const LayerDesc &desc = scene.layers[n];
        if (desc.type == LayerType::Null) continue;
        host::Layer *layer = built.layers[n];
        Image current;
        if (layer->effects().empty()) {
            settings.depth = hostDepth(depth);
            settings.input.reset();
            current = fromHostImage(host.layerInput(*layer, settings));
        }
        for (size_t e = 0; e < layer->effects().size(); ++e) {
            host::EffectInstance &instance = layer->effect(e);
            const BitDepth own = effectDepth(instance.installed(), depth);
            settings.depth = hostDepth(own);
            if (e == 0)
                settings.input.reset();
            else
                settings.input = toHostImage(convertImage(current, own));
            const host::RenderResult r = host.render(instance, settings);
            const std::string where = layerLabel(n, desc.name) + ", effect " + std::to_string(e + 1) + " \"" +
                                      instance.installed().name() + "\"";
            if (r.err != PF_Err_NONE)
                throw RenderError(where + ": render failed with error " + std::to_string(r.err) +
                                  (r.message.empty() ? "" : ": " + r.message));
            if (!r.message.empty()) result.notes.push_back(where + ": " + r.message);
            current = fromHostImage(r.output);
            if (keepEffectOutputs)
                result.effects.push_back({int(n), desc.name, int(e), instance.installed().name(), current});
        }
        rendered.push_back({layer, convertImage(current, depth)});
    }
    settings.input.reset();

    // Bottom to top. Neighbouring 3D layers are drawn far to near among themselves, as they would be
    // seen; the sort is stable, so equal depths keep the stack order.
    std::reverse(rendered.begin(), rendered.end());
    const CompCamera camera{comp.cameraMatrix(), comp.cameraZoom()};
    auto depthOf = [&](const Rendered &r) {
        return cameraDepth(pixelsToWorld(*r.layer), camera, r.layer->width / 2.0, r.layer->height / 2.0);
    };
    for (size_t i = 0; i < rendered.size();) {
        size_t j = i;
        while (j < rendered.size() && rendered[j].layer->is3D) ++j;
        if (j > i + 1)
            std::stable_sort(rendered.begin() + long(i), rendered.begin() + long(j),
                             [&](const Rendered &a, const Rendered &b) { return depthOf(a) > depthOf(b); });
        i = j == i ? i + 1 : j;
    }

    Compositor compositor({scene.width, scene.height, scene.render.downsampleX, scene.render.downsampleY}, depth,
                          {float(scene.background.a), float(scene.background.r), float(scene.background.g),
                           float(scene.background.b)});
    for (const Rendered &r : rendered)
        compositor.composite(r.image, pixelsToWorld(*r.layer), r.layer->is3D, camera,
                             static_cast<float>(r.layer->transform.opacity / 100.0));
    result.picture = compositor.image();
    return result;
}

}  // namespace msv::cli
