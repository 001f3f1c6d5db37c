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

// Text boxes and gradients at an angle are pictures the size of the layer; they are drawn only while
// their layer renders, so that what the project holds does not grow with the number of layers.
bool drawnOnDemand(const LayerDesc &l)
{
    if (l.type == LayerType::Text) return true;
    if (l.type != LayerType::Gradient) return false;
    const double a = std::fmod(std::fmod(l.gradient.angle, 360.0) + 360.0, 360.0);
    return a != 0 && a != 90 && a != 180 && a != 270;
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

    // Layers that show the same decoded picture share the host's copy of it.
    std::map<const Image *, host::LayerContent> pictures;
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
        if (l.type == LayerType::Image) {
            auto it = pictures.find(l.picture.get());
            if (it == pictures.end()) it = pictures.emplace(l.picture.get(), content(l, scene)).first;
            ls.content = it->second;
        } else if (!drawnOnDemand(l)) {
            ls.content = content(l, scene);
        }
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
    BuiltScene built{&comp, layers, {}};
    for (size_t n = 0; n < scene.layers.size(); ++n)
        if (drawnOnDemand(scene.layers[n])) built.onDemand.emplace(layers[n], &scene.layers[n]);
    return built;
}

namespace {

// A layer the picture shows: not a null, camera or light, and with its video on.
bool drawn(const host::Layer &layer)
{
    switch (layer.kind) {
    case host::LayerKind::Null:
    case host::LayerKind::Camera:
    case host::LayerKind::Light: return false;
    default: return layer.videoActive;
    }
}

// The bytes of one frame of w × h pixels at a depth.
unsigned long long frameBytes(long long width, long long height, BitDepth depth)
{
    return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * 4 *
           Image::channelBytes(depth);
}

// Rounded up, in KiB below 10 MiB and in MiB above.
std::string mebibytes(unsigned long long bytes)
{
    if (bytes < (10ull << 20)) return std::to_string((bytes + 1023) >> 10) + " KiB";
    return std::to_string((bytes + (1ull << 20) - 1) >> 20) + " MiB";
}

}  // namespace

unsigned long long estimateMemory(const Scene &scene)
{
    const int dx = scene.render.downsampleX, dy = scene.render.downsampleY;
    const BitDepth depth = scene.render.depth;
    // The composition's frame.
    unsigned long long total = frameBytes(downsampledSize(scene.width, dx), downsampledSize(scene.height, dy), depth);
    // Every distinct picture, once as decoded and once as the host holds it.
    std::map<const Image *, unsigned long long> pictures;
    unsigned long long largest = 0;
    for (const LayerDesc &l : scene.layers) {
        if (l.picture) pictures.emplace(l.picture.get(), 2 * l.picture->bytes().size());
        if (l.type == LayerType::Null) continue;
        const bool text = l.type == LayerType::Text;
        const long long w = downsampledSize(text ? scene.width : l.width, dx);
        const long long h = downsampledSize(text ? scene.height : l.height, dy);
        // While a layer renders: its drawn content (16 bits), an effect's input and output in the
        // host, the same in ours, and the copy converted to the next effect's depth.
        const unsigned long long own = frameBytes(w, h, BitDepth::Sixteen) * 2 + frameBytes(w, h, depth) * 5;
        largest = std::max(largest, own);
    }
    for (const auto &p : pictures) total += p.second;
    return total + largest;
}

void checkMemory(const Scene &scene, unsigned long long limit)
{
    const unsigned long long need = estimateMemory(scene);
    if (need > limit)
        throw RenderError(scene.source + ": the render would need about " + mebibytes(need) +
                          ", more than the limit of " + mebibytes(limit) +
                          " (--max-memory sets it; downsampling or a smaller depth need less)");
}

SceneRender renderScene(host::Host &host, const Scene &scene, bool keepEffectOutputs, const EffectSink &sink)
{
    return renderComposition(host, buildComposition(host, scene), scene, keepEffectOutputs, sink);
}

SceneRender renderComposition(host::Host &host, const BuiltScene &built, const Scene &scene, bool keepEffectOutputs,
                              const EffectSink &sink)
{
    SceneRender result;
    host::Composition &comp = *built.comp;
    result.comp = &comp;

    host::RenderSettings settings;
    settings.time = scene.render.time;
    settings.downsampleX = {1, static_cast<A_u_long>(scene.render.downsampleX)};
    settings.downsampleY = {1, static_cast<A_u_long>(scene.render.downsampleY)};
    settings.quality = scene.render.highQuality ? PF_Quality_HI : PF_Quality_LO;
    const BitDepth depth = scene.render.depth;

    // The composition's own layers, bottom to top, whoever added them. Neighbouring 3D layers are
    // drawn far to near among themselves, as they would be seen; the sort is stable, so equal depths
    // keep the stack order. Depths come from the matrices alone, so the order is known before any
    // layer renders and each layer can be composited and let go as soon as it is rendered.
    std::vector<host::Layer *> order;
    for (int index = comp.layerCount(); index >= 1; --index)
        if (drawn(comp.layer(index))) order.push_back(&comp.layer(index));
    const CompCamera camera{comp.cameraMatrix(), comp.cameraZoom()};
    auto depthOf = [&](const host::Layer *l) {
        return cameraDepth(l->pixelsToWorld(), camera, l->width / 2.0, l->height / 2.0);
    };
    for (size_t i = 0; i < order.size();) {
        size_t j = i;
        while (j < order.size() && order[j]->is3D) ++j;
        if (j > i + 1)
            std::stable_sort(order.begin() + long(i), order.begin() + long(j),
                             [&](const host::Layer *a, const host::Layer *b) { return depthOf(a) > depthOf(b); });
        i = j == i ? i + 1 : j;
    }

    Compositor compositor({scene.width, scene.height, scene.render.downsampleX, scene.render.downsampleY}, depth,
                          {float(scene.background.a), float(scene.background.r), float(scene.background.g),
                           float(scene.background.b)});
    // Messages name the scene's own layers by their place in the scene, others by the composition's.
    std::map<const host::Layer *, int> scenePlace;
    for (size_t n = 0; n < built.layers.size(); ++n) scenePlace.emplace(built.layers[n], int(n));
    for (host::Layer *layer : order) {
        const auto place = scenePlace.find(layer);
        const int n = place != scenePlace.end() ? place->second : layer->index() - 1;
        const auto generated = built.onDemand.find(layer);
        if (generated != built.onDemand.end()) layer->content = content(*generated->second, scene);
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
            settings.input.reset();
            const std::string where = layerLabel(size_t(n), layer->name) + ", effect " + std::to_string(e + 1) +
                                      " \"" + instance.installed().name() + "\"";
            if (r.err != PF_Err_NONE)
                throw RenderError(where + ": render failed with error " + std::to_string(r.err) +
                                  (r.message.empty() ? "" : ": " + r.message));
            if (!r.message.empty()) result.notes.push_back(where + ": " + r.message);
            current = fromHostImage(r.output);
            if (sink || keepEffectOutputs) {
                EffectOutput out{n, layer->name, int(e), instance.installed().name(), current};
                if (sink)
                    sink(out);
                else
                    result.effects.push_back(std::move(out));
            }
        }
        if (generated != built.onDemand.end()) layer->content = {};
        if (current.depth() != depth) current = convertImage(current, depth);
        compositor.composite(current, layer->pixelsToWorld(), layer->is3D, camera,
                             static_cast<float>(layer->transform.opacity / 100.0));
    }
    result.picture = compositor.image();
    return result;
}

}  // namespace msv::cli
