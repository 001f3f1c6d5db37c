#include "SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace msv::cli {

namespace {

A_Color hostColor(const Color &c) { return {c.a, c.r, c.g, c.b}; }
A_FloatPoint3 point(const Vec3 &v) { return {v.x, v.y, v.z}; }

// The deepest depth an effect says it can take, no deeper than the render's: an effect that is not
// float-aware renders a float frame at 16 bits, one that is not deep-aware at 8, as the host does.
host::Depth effectDepth(const host::InstalledEffect &effect, host::Depth render) {
    if (render == host::Depth::k32 && !(effect.outFlags2() & PF_OutFlag2_FLOAT_COLOR_AWARE)) render = host::Depth::k16;
    if (render == host::Depth::k16 && !(effect.outFlags() & PF_OutFlag_DEEP_COLOR_AWARE)) render = host::Depth::k8;
    return render;
}

// A text layer is as large as its composition, with its own origin at the frame's centre (that is
// where the fog effect expects it); its box of `size` sits centred on that origin.
host::Image textFrame(const LayerDesc &l, int compWidth, int compHeight) {
    host::Image frame = host::Image::make(compWidth, compHeight, host::Depth::k16);
    const Argb box{float(l.color.a), float(l.color.r), float(l.color.g), float(l.color.b)};
    const int left = (compWidth - l.width) / 2, top = (compHeight - l.height) / 2;
    for (int y = std::max(top, 0); y < std::min(top + l.height, compHeight); ++y)
        for (int x = std::max(left, 0); x < std::min(left + l.width, compWidth); ++x) setPixel(frame, x, y, box);
    return frame;
}

}  // namespace

// Text boxes and gradients at an angle are pictures the size of the layer; they are drawn only while
// their layer renders, so that what the project holds does not grow with the number of layers.
bool drawnOnDemand(const LayerDesc &l) {
    if (l.type == LayerType::Text) return true;
    if (l.type != LayerType::Gradient) return false;
    const double a = std::fmod(std::fmod(l.gradient.angle, 360.0) + 360.0, 360.0);
    return a != 0 && a != 90 && a != 180 && a != 270;
}

namespace {

// What a layer shows; a text layer's frame is `frameWidth` × `frameHeight` (its composition's size).
host::LayerContent content(const LayerDesc &l, int frameWidth, int frameHeight) {
    switch (l.type) {
    case LayerType::Solid:
    case LayerType::Shape: return host::LayerContent::solid(hostColor(l.color));
    case LayerType::Text: return host::LayerContent::picture(textFrame(l, frameWidth, frameHeight));
    case LayerType::Gradient: {
        const double a = std::fmod(std::fmod(l.gradient.angle, 360.0) + 360.0, 360.0);
        if (a == 0) return host::LayerContent::horizontalGradient(hostColor(l.gradient.from), hostColor(l.gradient.to));
        if (a == 90) return host::LayerContent::verticalGradient(hostColor(l.gradient.from), hostColor(l.gradient.to));
        if (a == 180)
            return host::LayerContent::horizontalGradient(hostColor(l.gradient.to), hostColor(l.gradient.from));
        if (a == 270) return host::LayerContent::verticalGradient(hostColor(l.gradient.to), hostColor(l.gradient.from));
        return host::LayerContent::picture(gradientImage(l.width, l.height, l.gradient));
    }
    case LayerType::Image: return host::LayerContent::picture(l.picture);  // the project shares the decoded picture
    case LayerType::Null:
    case LayerType::Camera:
    case LayerType::Light:
    case LayerType::Composition: break;
    }
    return {};
}

host::LayerKind kindOf(LayerType type) {
    switch (type) {
    case LayerType::Solid: return host::LayerKind::Solid;
    case LayerType::Text: return host::LayerKind::Text;
    case LayerType::Null: return host::LayerKind::Null;
    case LayerType::Camera: return host::LayerKind::Camera;
    case LayerType::Light: return host::LayerKind::Light;
    case LayerType::Shape: return host::LayerKind::Shape;
    case LayerType::Gradient:
    case LayerType::Image:
    case LayerType::Composition: break;
    }
    return host::LayerKind::Footage;
}

std::string layerLabel(size_t index, const std::string &name) {
    return "layers[" + std::to_string(index) + "] \"" + name + "\"";
}

}  // namespace

host::Image gradientImage(int width, int height, const Gradient &gradient) {
    // Each pixel's position along the direction, scaled so the layer's extreme corners are 0 and 1.
    const double rad = gradient.angle * 3.14159265358979323846 / 180.0;
    const double dx = std::cos(rad), dy = std::sin(rad);
    const double corners[4] = {0, width * dx, height * dy, width * dx + height * dy};
    const double lo = *std::min_element(corners, corners + 4);
    const double hi = *std::max_element(corners, corners + 4);
    host::Image image = host::Image::make(width, height, host::Depth::k16);
    const Color &a = gradient.from, &b = gradient.to;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double t = hi > lo ? ((x + 0.5) * dx + (y + 0.5) * dy - lo) / (hi - lo) : 0.0;
            setPixel(image, x, y,
                     {float(a.a + (b.a - a.a) * t), float(a.r + (b.r - a.r) * t), float(a.g + (b.g - a.g) * t),
                      float(a.b + (b.b - a.b) * t)});
        }
    return image;
}

namespace {

host::LayerQuality hostQuality(LayerQualityDesc q) {
    switch (q) {
    case LayerQualityDesc::Draft: return host::LayerQuality::Draft;
    case LayerQualityDesc::Wireframe: return host::LayerQuality::Wireframe;
    case LayerQualityDesc::Best: break;
    }
    return host::LayerQuality::Best;
}

// The index of the layer a (checked) reference names.
size_t referenced(const CompDesc &comp, const LayerRef &ref) {
    if (ref.place) return ref.place - 1;
    for (size_t i = 0; i < comp.layers.size(); ++i)
        if (comp.layers[i].name == ref.name) return i;
    throw RenderError("no layer is named \"" + ref.name + "\"");
}

// The projection camera's record as its effect flattens it: version 2 (little-endian), the flattened
// mark, the camera layer's id (big-endian) and the camera's ordinal among the composition's cameras
// from the top (little-endian). The ordinal is what names the camera.
std::vector<std::uint8_t> cameraRecord(A_long layerId, A_long ordinal) {
    std::vector<std::uint8_t> bytes(16, 0);
    bytes[0] = 2;
    bytes[4] = 1;
    for (int i = 0; i < 4; ++i) {
        bytes[size_t(8 + i)] = std::uint8_t(std::uint32_t(layerId) >> (24 - 8 * i));
        bytes[size_t(12 + i)] = std::uint8_t(std::uint32_t(ordinal) >> (8 * i));
    }
    return bytes;
}

// Adds one composition's layers (bottom of the list first: new layers go on top) and its camera.
std::vector<host::Layer *> addLayers(host::Composition &comp, const CompDesc &desc, BuiltScene &built) {
    // Layers that show the same decoded picture share the host's copy of it.
    std::map<const host::Image *, host::LayerContent> pictures;
    std::vector<host::Layer *> layers(desc.layers.size());
    for (size_t n = desc.layers.size(); n-- > 0;) {
        const LayerDesc &l = desc.layers[n];
        host::Transform t;
        const bool text = l.type == LayerType::Text;
        t.anchor = point(l.transform.anchor.value_or(text ? Vec3{0, 0, 0} : Vec3{l.width / 2.0, l.height / 2.0, 0}));
        t.position = point(l.transform.position.value_or(Vec3{desc.width / 2.0, desc.height / 2.0, 0}));
        t.scale = point(l.transform.scale);
        t.orientation = point(l.transform.orientation);
        t.rotation = point(l.transform.rotation);
        t.opacity = l.transform.opacity;
        host::Layer *layer = nullptr;
        if (l.type == LayerType::Composition) {
            layer = &comp.addItemLayer(built.comps.at(l.sourceIndex)->item());
            layer->name = l.name;
            layer->is3D = l.threeD;
            layer->transform = t;
        } else if (l.type == LayerType::Camera) {
            std::optional<A_FloatPoint3> poi;
            if (l.camera.pointOfInterest) poi = point(*l.camera.pointOfInterest);
            layer = &comp.addCamera(l.name, point(l.camera.position), poi, l.camera.zoom);
            if (!l.sourceName.empty()) layer->sourceName = l.sourceName;
        } else {
            host::LayerSpec ls;
            ls.name = l.name;
            ls.sourceName = l.sourceName;
            ls.kind = kindOf(l.type);
            ls.width = text ? desc.width : l.width;
            ls.height = text ? desc.height : l.height;
            ls.is3D = l.threeD;
            if (l.type == LayerType::Image) {
                auto it = pictures.find(l.picture.get());
                if (it == pictures.end())
                    it = pictures.emplace(l.picture.get(), content(l, desc.width, desc.height)).first;
                ls.content = it->second;
            } else if (drawnOnDemand(l)) {
                // A small stand-in that copies of the layer share; the picture is drawn while it renders.
                ls.content = host::LayerContent::picture(host::Image::make(1, 1, host::Depth::k8));
            } else if (l.type != LayerType::Light) {
                ls.content = content(l, desc.width, desc.height);
            }
            ls.transform = t;
            layer = &comp.addLayer(ls);
            if (ls.content.image) built.described.emplace(ls.content.image.get(), &l);
        }
        layer->videoActive = l.video;
        layer->effectsActive = l.effectsActive;
        layer->quality = hostQuality(l.quality);
        layers[n] = layer;
    }
    for (size_t n = 0; n < desc.layers.size(); ++n)
        if (desc.layers[n].parentIndex >= 0) layers[n]->parent = layers[size_t(desc.layers[n].parentIndex)];
    // The scene's own camera stands above every layer, so it is the one the composition looks through.
    if (desc.camera) {
        std::optional<A_FloatPoint3> poi;
        if (desc.camera->pointOfInterest) poi = point(*desc.camera->pointOfInterest);
        comp.addCamera("Camera", point(desc.camera->position), poi, desc.camera->zoom);
    }
    return layers;
}

// Applies one effect with its saved record and parameter values; layer and camera parameters name
// layers of the same composition. What the effect says of a choice it refuses goes to `notes`.
void addEffect(host::Host &host, host::InstalledEffect &installed, host::Layer &layer, const EffectDesc &fx,
               const CompDesc &desc, const std::vector<host::Layer *> &layers, const std::string &where,
               std::vector<std::string> &notes) {
    host::EffectInstance &instance = fx.sequence ? host.applyEffectWithSequenceData(layer, installed, *fx.sequence)
                                                 : host.applyEffect(layer, installed);
    for (const ParamSetting &p : fx.params) {
        host::Stream &stream = instance.stream(p.index);
        if (p.hasValue && p.type == PF_Param_COLOR)
            stream.setColor(p.color);
        else if (p.hasValue)
            stream.setNumber(p.number);
        if (p.type == PF_Param_LAYER) {
            AEGP_StreamVal v = stream.value();
            v.layer_id = p.layer.empty() ? 0 : layers[referenced(desc, p.layer)]->id();
            stream.setValue(v);
        }
        std::optional<std::vector<std::uint8_t>> record = p.flat;
        if (p.camera) {
            const host::Layer &camera = *layers[referenced(desc, *p.camera)];
            const std::vector<host::Layer *> cameras = layer.comp().cameraLayers();
            const auto ordinal = std::find(cameras.begin(), cameras.end(), &camera) - cameras.begin();
            record = cameraRecord(camera.id(), A_long(ordinal));
        }
        if (record) {
            const host::CommandResult r = host.unflattenArbitrary(instance, p.index, *record);
            if (r.err != PF_Err_NONE)
                throw RenderError(where + ", parameter \"" + p.name + "\": the effect refused the record (error " +
                                  std::to_string(r.err) + ")");
        }
        if (!p.expression.empty()) {
            stream.setExpression(p.expression);
            stream.setExpressionEnabled(true);
        }
    }
    // A parameter the effect supervises is a choice it answers, as when the user makes it (the
    // back-face effect ties its transform parameters to the layer when its Backside layer is chosen).
    // A refusal (a layer it cannot use, with its message) is shown, as the host shows it, and the choice
    // stays; any other error stops the load.
    for (const ParamSetting &p : fx.params) {
        if (!(instance.stream(p.index).def().flags & PF_ParamFlag_SUPERVISE)) continue;
        const host::CommandResult changed = host.userChangedParam(instance, p.index);
        if (changed.err == PF_Err_NONE) continue;
        const std::string refusal = where + ", parameter \"" + p.name + "\": the effect refused it (error " +
                                    std::to_string(changed.err) + ")" +
                                    (changed.message.empty() ? std::string() : ": " + changed.message);
        if (changed.err != PF_Err_INVALID_INDEX || changed.message.empty()) throw RenderError(refusal);
        notes.push_back(refusal);
    }
    // As the host does when it builds an effect's controls: the effects tie their hidden
    // position parameters to the layer by expressions here.
    const host::CommandResult ui = host.updateParamsUI(instance);
    if (ui.err != PF_Err_NONE)
        throw RenderError(where + ": updating its controls failed with error " + std::to_string(ui.err) +
                          (ui.message.empty() ? std::string() : ": " + ui.message));
    // A saved state wins over what the effect set up itself.
    for (const ParamSetting &p : fx.params) {
        if (!p.expressionEnabled) continue;
        host::Stream &stream = instance.stream(p.index);
        stream.setExpression(p.expression);
        stream.setExpressionEnabled(*p.expressionEnabled);
    }
    if (fx.hidden)
        for (PF_ParamIndex i = 1; i < instance.paramCount(); ++i) {
            host::Stream &stream = instance.stream(i);
            const bool hide = std::find(fx.hidden->begin(), fx.hidden->end(), i) != fx.hidden->end();
            stream.setDynamicFlags(hide ? stream.dynamicFlags() | AEGP_DynStreamFlag_HIDDEN
                                        : stream.dynamicFlags() & ~AEGP_DynStreamFlags(AEGP_DynStreamFlag_HIDDEN));
        }
}

}  // namespace

BuiltScene buildComposition(host::Host &host, const Scene &scene) {
    std::map<std::string, host::InstalledEffect *> installed;
    for (host::InstalledEffect *e : host.installedEffects()) installed.emplace(e->name(), e);

    const std::vector<const CompDesc *> descs = scene.allCompositions();
    BuiltScene built;
    for (const CompDesc *desc : descs) {
        host::CompSpec spec;
        spec.name = desc->name.empty() ? scene.source : desc->name;
        spec.width = desc->width;
        spec.height = desc->height;
        spec.pixelAspect = desc->pixelAspect;
        spec.bgColor = {desc->background.a, desc->background.r, desc->background.g, desc->background.b};
        spec.frameRate = desc->frameRate;
        host::Composition &comp = host.project().addComposition(spec);
        built.comps.push_back(&comp);
    }
    built.comp = built.comps.front();
    for (size_t c = 0; c < descs.size(); ++c) {
        const CompDesc &desc = *descs[c];
        const std::vector<host::Layer *> layers = addLayers(*built.comps[c], desc, built);
        if (c == 0) built.layers = layers;
        for (size_t n = 0; n < desc.layers.size(); ++n) {
            const LayerDesc &l = desc.layers[n];
            for (size_t e = 0; e < l.effects.size(); ++e) {
                const EffectDesc &fx = l.effects[e];
                const std::string label =
                    (c == 0 ? std::string() : "composition \"" + desc.name + "\", ") + layerLabel(n, l.name);
                const auto it = installed.find(fx.name);
                if (it == installed.end()) throw RenderError(label + ": the effect \"" + fx.name + "\" is not loaded");
                addEffect(host, *it->second, *layers[n], fx, desc, layers, label + ", effect \"" + fx.name + "\"",
                          built.notes);
            }
        }
    }
    host.project().setActiveItem(&built.comps.at(scene.activeIndex)->item());
    return built;
}

namespace {

// A layer the picture shows: not a null, camera or light, and with its video on.
bool drawn(const host::Layer &layer) {
    switch (layer.kind) {
    case host::LayerKind::Null:
    case host::LayerKind::Camera:
    case host::LayerKind::Light: return false;
    default: return layer.videoActive;
    }
}

}  // namespace

FramePlan planFrame(const host::Composition &top) {
    FramePlan plan;
    plan.compositions.push_back(&top);
    for (size_t i = 0; i < plan.compositions.size(); ++i)
        for (const auto &layer : plan.compositions[i]->layerList()) {
            if (!drawn(*layer)) continue;
            ++plan.layerRenders;
            const host::Composition *inner = layer->sourceComp();
            if (!inner) continue;
            if (plan.showings[inner]++ == 0) plan.compositions.push_back(inner);
        }
    return plan;
}

SceneRender renderScene(host::Host &host, const Scene &scene, bool keepEffectOutputs, const EffectSink &sink) {
    const BuiltScene built = buildComposition(host, scene);
    SceneRender render = renderComposition(host, built, scene, keepEffectOutputs, sink);
    render.notes.insert(render.notes.begin(), built.notes.begin(), built.notes.end());
    return render;
}

namespace {

// Compositions inside compositions deeper than this are refused rather than risking the stack; the
// project cannot hold a loop, so only a deliberately deep nesting gets here.
constexpr int kMaxNesting = int(kMaxCompositionNesting);

// Layers whose pictures are drawn only while they are in use: the layer that renders and the layers
// its effects choose get their pictures for as long as this lives, and their stand-ins back after.
class DrawnPictures {
public:
    DrawnPictures(const BuiltScene &built, host::Layer &layer) : built_(built) {
        draw(layer);
        for (const auto &fx : layer.effects())
            for (PF_ParamIndex i = 1; i < fx->paramCount(); ++i)
                if (fx->stream(i).paramType() == PF_Param_LAYER)
                    if (host::Layer *chosen = fx->stream(i).chosenLayer()) draw(*chosen);
    }
    DrawnPictures(const DrawnPictures &) = delete;
    DrawnPictures &operator=(const DrawnPictures &) = delete;
    ~DrawnPictures() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) it->first->content = std::move(it->second);
    }

private:
    const BuiltScene &built_;
    std::vector<std::pair<host::Layer *, host::LayerContent>> saved_;

    void draw(host::Layer &layer) {
        if (!layer.content.image) return;
        const auto it = built_.described.find(layer.content.image.get());
        if (it == built_.described.end() || !drawnOnDemand(*it->second)) return;
        for (const auto &s : saved_)
            if (s.first == &layer) return;
        host::LayerContent drawn = content(*it->second, layer.width, layer.height);
        saved_.emplace_back(&layer, std::exchange(layer.content, std::move(drawn)));
    }
};

struct CompRender {
    host::Host &host;
    const BuiltScene &built;
    const Scene &scene;
    bool keepEffectOutputs;
    const EffectSink &sink;
    SceneRender &result;
    std::map<const host::Layer *, int> scenePlace;  // the first composition's layers: their place in the scene
    // A composition's picture at one time is the same wherever it is shown, so each one is drawn once
    // per frame and kept until its last showing (a composition that shows the next one twice, level
    // after level, would otherwise cost twice as much with every level).
    struct Kept {
        host::Image picture;
        int showingsLeft = 0;
    };
    std::map<const host::Composition *, int> showings;  // how often each composition is shown in this frame
    std::map<const host::Composition *, Kept> kept;
    std::function<void()> onLayerDone;  // after each layer is composited

    host::Image render(host::Composition &comp, const Argb &background, int nesting);
    host::Image shown(host::Composition &inner, int nesting);
};

// The picture of a composition that a layer shows, drawn at its first showing; the last showing
// takes the kept picture itself, the others a copy.
host::Image CompRender::shown(host::Composition &inner, int nesting) {
    auto it = kept.find(&inner);
    if (it == kept.end()) {
        host::Image picture = render(inner, Argb{}, nesting);
        it = kept.emplace(&inner, Kept{std::move(picture), showings[&inner]}).first;
    }
    if (--it->second.showingsLeft > 0) return it->second.picture;
    host::Image last = std::move(it->second.picture);
    kept.erase(it);
    return last;
}

host::Image CompRender::render(host::Composition &comp, const Argb &background, int nesting) {
    if (nesting > kMaxNesting)
        throw RenderError("composition \"" + comp.name + "\": compositions nest deeper than " +
                          std::to_string(kMaxNesting));
    host::RenderSettings settings;
    settings.time = scene.render.time;
    settings.downsampleX = {1, static_cast<A_u_long>(scene.render.downsampleX)};
    settings.downsampleY = {1, static_cast<A_u_long>(scene.render.downsampleY)};
    const host::Depth depth = scene.render.depth;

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

    Compositor compositor({int(comp.width), int(comp.height), scene.render.downsampleX, scene.render.downsampleY},
                          depth, background);
    for (host::Layer *layer : order) {
        // Messages name the scene's own layers by their place in the scene, others by the composition's.
        const auto place = scenePlace.find(layer);
        const int n = place != scenePlace.end() ? place->second : layer->index() - 1;
        const bool first = &comp == built.comp;
        const std::string label =
            (first ? std::string() : "composition \"" + comp.name + "\", ") + layerLabel(size_t(n), layer->shownName());
        // A layer at draft or wireframe quality renders its effects at draft quality.
        settings.quality =
            scene.render.highQuality && layer->quality == host::LayerQuality::Best ? PF_Quality_HI : PF_Quality_LO;
        const DrawnPictures pictures(built, *layer);
        // A composition layer shows its composition, drawn over transparency.
        std::optional<host::Image> nested;
        if (host::Composition *inner = layer->sourceComp()) nested = shown(*inner, nesting + 1);
        const bool runEffects = layer->effectsActive && !layer->effects().empty();
        host::Image current;
        // Where the current image's top-left pixel lies in the layer: each effect places its output
        // relative to its input (a smart render at its result rectangle, a plain one at -origin).
        int left = 0, top = 0;
        if (!runEffects) {
            settings.depth = depth;
            settings.input.reset();
            current = nested ? std::move(*nested) : host.layerInput(*layer, settings);
        }
        for (size_t e = 0; runEffects && e < layer->effects().size(); ++e) {
            host::EffectInstance &instance = layer->effect(e);
            const host::Depth own = effectDepth(instance.installed(), depth);
            settings.depth = own;
            // The previous effect's output (or the composition drawn for this layer) in this effect's depth.
            if (e > 0)
                settings.input = own == current.depth() ? std::move(current) : convertImage(current, own);
            else if (nested)
                settings.input = own == nested->depth() ? std::move(*nested) : convertImage(*nested, own);
            else
                settings.input.reset();
            host::RenderResult r = host.render(instance, settings);
            settings.input.reset();
            const std::string where =
                label + ", effect " + std::to_string(e + 1) + " \"" + instance.installed().name() + "\"";
            if (r.err != PF_Err_NONE)
                throw RenderError(where + ": render failed with error " + std::to_string(r.err) +
                                  (r.message.empty() ? "" : ": " + r.message));
            if (!r.message.empty()) result.notes.push_back(where + ": " + r.message);
            if (r.smart) {
                left += r.resultRect.left;
                top += r.resultRect.top;
            } else {
                left -= r.outputOrigin.h;
                top -= r.outputOrigin.v;
            }
            current = std::move(r.output);
            if (sink || keepEffectOutputs) {
                const std::string name = first ? layer->shownName() : comp.name + " - " + layer->shownName();
                // The sink only looks: it gets the output itself, which goes on to the next effect after.
                EffectOutput out{n, name, int(e), instance.installed().name(), sink ? std::move(current) : current};
                if (sink) {
                    sink(out);
                    current = std::move(out.image);
                } else {
                    result.effects.push_back(std::move(out));
                }
            }
        }
        if (current.depth() != depth) current = convertImage(current, depth);
        compositor.composite(current, layer->pixelsToWorld(), layer->is3D, camera,
                             static_cast<float>(layer->transform.opacity / 100.0), left, top);
        if (onLayerDone) onLayerDone();
    }
    return compositor.takeImage();
}

}  // namespace

SceneRender renderComposition(host::Host &host, const BuiltScene &built, const Scene &scene, bool keepEffectOutputs,
                              const EffectSink &sink, host::Composition *which,
                              const std::function<void()> &onLayerDone) {
    // Nothing in the project changes while a frame is drawn: an expression that fails is run once for
    // the frame, not once for every layer that reads it.
    const host::ExpressionHold frame(host);
    SceneRender result;
    host::Composition &comp = which ? *which : *built.comp;
    result.comp = &comp;
    CompRender job{host, built, scene, keepEffectOutputs, sink, result, {}, {}, {}, onLayerDone};
    for (size_t n = 0; n < built.layers.size(); ++n) job.scenePlace.emplace(built.layers[n], int(n));
    job.showings = planFrame(comp).showings;
    const Argb background{float(comp.bgColor.alpha), float(comp.bgColor.red), float(comp.bgColor.green),
                          float(comp.bgColor.blue)};
    result.picture = job.render(comp, background, 0);
    return result;
}

}  // namespace msv::cli
