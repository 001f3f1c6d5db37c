// Copies of what the project holds: an effect instance duplicated, a composition duplicated, and the
// project saved as text and loaded again. Every copied instance gets SEQUENCE_RESETUP with a byte copy
// of its sequence record, which the host disposes once the effect has made its own.
#include "HostImpl.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

namespace msv::host {

namespace {

using Json = nlohmann::json;
using IdMap = std::map<A_long, A_long>;  // saved or original layer id -> the copy's

// The saved state of one effect parameter: its value, its expression and its dynamic flags, keyed
// by its 1-based index.
struct ParamState {
    PF_ParamIndex index = 0;
    AEGP_StreamVal value{};
    std::string expression;
    bool expressionEnabled = false;
    AEGP_DynStreamFlags flags = 0;
};

struct EffectState {
    std::string matchName;
    std::vector<ParamState> params;
    std::optional<std::vector<std::byte>> sequence;
    // The live instance a copy is made from (null for a saved project): its arbitrary data goes through
    // the effect's copy callback.
    EffectInstance *source = nullptr;
};

// `id` is the layer's id when it was captured. It is the key the IdMap uses to point parents and
// layer parameters at the new layers.
struct LayerState {
    A_long id = 0;
    LayerSpec spec;
    bool videoActive = true, effectsActive = true, adjustment = false;
    LayerQuality quality = LayerQuality::Best;
    A_long parentId = 0;
    A_Ratio sourceAspect{1, 1};
    std::vector<EffectState> effects;
};

struct CompState {
    CompSpec spec;
    std::vector<LayerState> layers;  // bottom first, the order in which they are added back
};

// Index 0 is not captured. The sequence record's bytes are copied out, and `sequence` stays empty
// when the instance has no record.
EffectState captureEffect(HostImpl &h, EffectInstance &inst) {
    EffectState state;
    state.matchName = inst.installed().matchName();
    state.source = &inst;
    for (PF_ParamIndex i = 1; i < inst.paramCount(); ++i) {
        const Stream &s = inst.stream(i);
        state.params.push_back({i, s.value(), s.expression(), s.expressionEnabled(), s.dynamicFlags()});
    }
    if (PF_Handle record = inst.sequenceData()) state.sequence = h.handles.bytes(record, "saving sequence data");
    return state;
}

// The transform is always filled in, which layerJson relies on when it dereferences it. A parentId
// of 0 means no parent.
LayerState captureLayer(HostImpl &h, Layer &layer) {
    LayerState state;
    state.id = layer.id();
    state.spec.name = layer.name;
    state.spec.kind = layer.kind;
    state.spec.width = layer.width;
    state.spec.height = layer.height;
    state.spec.is3D = layer.is3D;
    state.spec.content = layer.content;
    state.spec.transform = layer.transform;
    state.spec.sourceName = layer.sourceName;
    state.spec.camera = layer.camera;
    state.videoActive = layer.videoActive;
    state.effectsActive = layer.effectsActive;
    state.adjustment = layer.adjustment;
    state.quality = layer.quality;
    state.parentId = layer.parent ? layer.parent->id() : 0;
    if (const Item *item = layer.sourceItem()) state.sourceAspect = item->pixelAspect;
    for (const auto &e : layer.effects()) state.effects.push_back(captureEffect(h, *e));
    return state;
}

CompState captureComp(HostImpl &h, Composition &comp) {
    CompState state;
    state.spec = {comp.name, comp.width, comp.height, comp.pixelAspect, comp.bgColor, comp.frameRate};
    // Captured bottom first because restoring uses addLayer, which puts each layer on top. For
    // example, A, B, C (top to bottom) are captured as C, B, A and added in that order, so A ends
    // up on top again.
    for (int i = comp.layerCount(); i >= 1; --i) state.layers.push_back(captureLayer(h, comp.layer(i)));
    return state;
}

// Returns the first installed effect with this match name whose global setup has run, or null when
// there is none.
InstalledEffect *findByMatchName(HostImpl &h, const std::string &matchName) {
    for (const auto &e : h.effects) {
        if (e->matchName() == matchName && e->globalSetupDone()) return e.get();
    }
    return nullptr;
}

// A new instance with the state's values, then SEQUENCE_RESETUP with a copy of the saved record.
EffectInstance &restoreEffect(HostImpl &h, Layer &layer, InstalledEffect &effect, const EffectState &state,
                              const IdMap *ids) {
    // The instance starts with its effect's defaults. Arbitrary data is created from the source
    // instance when there is one, and afresh for a saved project.
    EffectInstance &inst = h.attach(layer, effect);
    h.createArbitraryValues(inst, state.source);
    for (const ParamState &p : state.params) {
        // Saved indices outside this instance's parameter count are skipped rather than rejected.
        if (p.index < 1 || p.index >= inst.paramCount()) continue;
        Stream &s = inst.stream(p.index);
        AEGP_StreamVal value = p.value;
        // Layer parameters are pointed at the matching layer of the copy. An id with no entry in
        // the map, or no map at all, keeps the original layer id.
        if (s.paramType() == PF_Param_LAYER && ids) {
            auto it = ids->find(value.layer_id);
            if (it != ids->end()) value.layer_id = it->second;
        }
        // Arbitrary data is never set from the saved value: it comes only from
        // createArbitraryValues above.
        if (s.paramType() != PF_Param_ARBITRARY_DATA) s.setValue(value);
        s.setExpression(p.expression);
        s.setExpressionEnabled(p.expressionEnabled);
        s.setDynamicFlags(p.flags);
    }
    // A copy of a live instance also keeps what its handlers changed of the parameters' interface.
    if (state.source) {
        // Runs only up to the smaller of the two parameter counts.
        for (PF_ParamIndex i = 1; i < inst.paramCount() && i < state.source->paramCount(); ++i) {
            inst.stream(i).updateInterface(state.source->stream(i).def());
        }
    }
    if (state.sequence) {
        void *copy = h.handles.createWith(*state.sequence, &effect, "sequence data");
        inst.setSequenceData(static_cast<PF_Handle>(copy));
    }
    HostImpl::CommandSetup setup;
    // SEQUENCE_RESETUP runs last, so the effect sees its restored parameters and the copied record
    // together.
    h.run(effect, PF_Cmd_SEQUENCE_RESETUP, &inst, nullptr, setup);
    return inst;
}

// Layers are added in saved order, bottom first. Parents are linked in a second pass, because a
// parent may be added after its child. Effects come in a third pass, once every layer exists for
// their layer parameters to name. An effect that is not installed is skipped, and its match name
// is appended to missingEffects, once per instance.
Composition &restoreComp(HostImpl &h, const CompState &state, std::vector<std::string> *missingEffects) {
    Composition &comp = h.project.addComposition(state.spec);
    IdMap ids;
    std::vector<std::pair<Layer *, const LayerState *>> made;
    for (const LayerState &ls : state.layers) {
        Layer &layer = comp.addLayer(ls.spec);
        layer.videoActive = ls.videoActive;
        layer.effectsActive = ls.effectsActive;
        layer.adjustment = ls.adjustment;
        layer.quality = ls.quality;
        // The source aspect goes onto the footage item that addLayer just made for this layer.
        if (Item *item = layer.sourceItem()) item->pixelAspect = ls.sourceAspect;
        ids[ls.id] = layer.id();
        made.emplace_back(&layer, &ls);
    }
    // Parents and layer parameters name layers of the copy.
    for (auto &[layer, ls] : made) {
        if (ls->parentId == 0) continue;
        auto parent = ids.find(ls->parentId);
        // A parent id not found among the saved layers leaves the layer unparented.
        if (parent != ids.end()) layer->parent = comp.layerWithId(parent->second);
    }
    for (auto &[layer, ls] : made) {
        for (const EffectState &es : ls->effects) {
            if (InstalledEffect *effect = findByMatchName(h, es.matchName)) {
                restoreEffect(h, *layer, *effect, es, &ids);
            } else if (missingEffects) {
                missingEffects->push_back(es.matchName);
            }
        }
    }
    return comp;
}

// ---- Text form ------------------------------------------------------------------------------------

std::string toHex(const std::vector<std::byte> &bytes) {
    // Two lowercase hex digits per byte, so the text is twice the byte count. For example, the
    // bytes 0x0A 0xFF become "0aff".
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::byte b : bytes) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", static_cast<unsigned>(b));
        text += pair;
    }
    return text;
}

std::vector<std::byte> fromHex(const std::string &text) {
    // Accepts either case. An empty string gives no bytes, and odd length or any non-hex character
    // throws HostError.
    if (text.size() % 2) throw HostError("saved project: sequence data of odd length");
    std::vector<std::byte> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned v = 0;
        for (char c : text.substr(i, 2)) {
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= static_cast<unsigned>(c - 'A' + 10);
            else
                throw HostError("saved project: sequence data is not hexadecimal");
        }
        bytes.push_back(static_cast<std::byte>(v));
    }
    return bytes;
}

Json point(const A_FloatPoint3 &p) { return Json::array({p.x, p.y, p.z}); }
A_FloatPoint3 point(const Json &j) { return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>()}; }
Json color(const A_Color &c) { return Json::array({c.alpha, c.red, c.green, c.blue}); }
A_Color color(const Json &j) {
    return {j.at(0).get<double>(), j.at(1).get<double>(), j.at(2).get<double>(), j.at(3).get<double>()};
}

Json paramJson(const ParamState &p, PF_ParamType type) {
    Json j = {{"index", p.index},
              {"expression", p.expression},
              {"expressionEnabled", p.expressionEnabled},
              {"flags", p.flags}};
    // The member of the stream value that is kept depends on the parameter type: layer id, color,
    // 2D point, or one_d for every other type.
    switch (type) {
    case PF_Param_LAYER: j["layer"] = p.value.layer_id; break;
    case PF_Param_COLOR:
        j["color"] = Json::array({p.value.color.alpha, p.value.color.red, p.value.color.green, p.value.color.blue});
        break;
    case PF_Param_POINT: j["point"] = Json::array({p.value.two_d.x, p.value.two_d.y}); break;
    case PF_Param_ARBITRARY_DATA: break;  // kept by its own flattening, which this host does not do
    default: j["value"] = p.value.one_d; break;
    }
    return j;
}

// Only "index" is required. Any other missing key keeps its default, and the value members stay
// zero-initialised unless their key is present.
ParamState paramState(const Json &j) {
    ParamState p;
    p.index = j.at("index").get<PF_ParamIndex>();
    p.expression = j.value("expression", std::string());
    p.expressionEnabled = j.value("expressionEnabled", false);
    p.flags = j.value("flags", AEGP_DynStreamFlags{0});
    if (j.contains("layer")) p.value.layer_id = j["layer"].get<A_long>();
    if (j.contains("color")) {
        const Json &c = j["color"];
        p.value.color = {c.at(0).get<double>(), c.at(1).get<double>(), c.at(2).get<double>(), c.at(3).get<double>()};
    }
    if (j.contains("point")) p.value.two_d = {j["point"].at(0).get<double>(), j["point"].at(1).get<double>()};
    if (j.contains("value")) p.value.one_d = j["value"].get<double>();
    return p;
}

Json layerJson(HostImpl &h, const LayerState &ls, Composition &comp) {
    // The live layer is looked up again only to learn each parameter's type, so the saved effects
    // are paired with the layer's effects by position.
    const Layer *layer = comp.layerWithId(ls.id);
    const Transform &t = *ls.spec.transform;
    const LayerContent &c = ls.spec.content;
    Json j = {{"id", ls.id},
              {"name", ls.spec.name},
              {"sourceName", ls.spec.sourceName},
              {"kind", static_cast<int>(ls.spec.kind)},
              {"width", ls.spec.width},
              {"height", ls.spec.height},
              {"is3D", ls.spec.is3D},
              {"videoActive", ls.videoActive},
              {"effectsActive", ls.effectsActive},
              {"adjustment", ls.adjustment},
              {"quality", static_cast<int>(ls.quality)},
              {"parent", ls.parentId},
              {"sourceAspect", Json::array({ls.sourceAspect.num, ls.sourceAspect.den})},
              {"transform",
               {{"anchor", point(t.anchor)},
                {"position", point(t.position)},
                {"scale", point(t.scale)},
                {"orientation", point(t.orientation)},
                {"rotation", point(t.rotation)},
                {"opacity", t.opacity}}},
              // Pictures are not kept in the project's text: a loaded picture layer shows nothing.
              {"content",
               {{"type", c.type == LayerContent::Type::Picture ? 0 : static_cast<int>(c.type)},
                {"from", color(c.from)},
                {"to", color(c.to)}}},
              {"cameraZoom", ls.spec.camera.zoom}};
    if (ls.spec.camera.pointOfInterest) j["pointOfInterest"] = point(*ls.spec.camera.pointOfInterest);
    Json effects = Json::array();
    for (std::size_t e = 0; e < ls.effects.size(); ++e) {
        const EffectState &es = ls.effects[e];
        Json params = Json::array();
        for (const ParamState &p : es.params) {
            // A conditional with a throw in one arm: when the layer is gone, saving stops with
            // HostError.
            EffectInstance &inst = layer ? *layer->effects().at(e) : throw HostError("saving: layer vanished");
            params.push_back(paramJson(p, inst.stream(p.index).paramType()));
        }
        Json ej = {{"matchName", es.matchName}, {"params", params}};
        if (es.sequence) ej["sequenceData"] = toHex(*es.sequence);
        effects.push_back(ej);
    }
    j["effects"] = effects;
    (void)h;
    return j;
}

LayerState layerState(const Json &j) {
    LayerState ls;
    ls.id = j.at("id").get<A_long>();
    ls.spec.name = j.at("name").get<std::string>();
    ls.spec.sourceName = j.value("sourceName", std::string());
    // Required keys are read with at(), which throws a Json exception that loadProject turns into
    // HostError.
    ls.spec.kind = static_cast<LayerKind>(j.at("kind").get<int>());
    ls.spec.width = j.at("width").get<A_long>();
    ls.spec.height = j.at("height").get<A_long>();
    ls.spec.is3D = j.value("is3D", false);
    ls.videoActive = j.value("videoActive", true);
    ls.effectsActive = j.value("effectsActive", true);
    ls.adjustment = j.value("adjustment", false);
    ls.quality = static_cast<LayerQuality>(j.value("quality", static_cast<int>(LayerQuality::Best)));
    // A missing parent reads as 0, which means no parent.
    ls.parentId = j.value("parent", A_long{0});
    const Json &aspect = j.at("sourceAspect");
    ls.sourceAspect = {aspect.at(0).get<A_long>(), aspect.at(1).get<A_u_long>()};
    const Json &t = j.at("transform");
    Transform transform;
    transform.anchor = point(t.at("anchor"));
    transform.position = point(t.at("position"));
    transform.scale = point(t.at("scale"));
    transform.orientation = point(t.at("orientation"));
    transform.rotation = point(t.at("rotation"));
    // Opacity defaults to 100 when absent.
    transform.opacity = t.value("opacity", 100.0);
    ls.spec.transform = transform;
    const Json &c = j.at("content");
    ls.spec.content.type = static_cast<LayerContent::Type>(c.at("type").get<int>());
    ls.spec.content.from = color(c.at("from"));
    ls.spec.content.to = color(c.at("to"));
    // A zoom of 0 makes Layer::cameraZoom fall back to the composition's default.
    ls.spec.camera.zoom = j.value("cameraZoom", 0.0);
    if (j.contains("pointOfInterest")) ls.spec.camera.pointOfInterest = point(j["pointOfInterest"]);
    for (const Json &ej : j.at("effects")) {
        EffectState es;
        es.matchName = ej.at("matchName").get<std::string>();
        for (const Json &pj : ej.at("params")) es.params.push_back(paramState(pj));
        if (ej.contains("sequenceData")) es.sequence = fromHex(ej["sequenceData"].get<std::string>());
        ls.effects.push_back(std::move(es));
    }
    return ls;
}

}  // namespace

// One Stream per definition from index 1 up, skipping definition 0. The streams and the instance
// are all marked live, and the new instance is appended after the layer's existing effects.
EffectInstance &HostImpl::attach(Layer &layer, InstalledEffect &e) {
    auto inst = std::make_unique<EffectInstance>(e, layer);
    inst->streams().reserve(e.defs_.size());
    for (std::size_t i = 1; i < e.defs_.size(); ++i) {
        const PF_ParamDef &def = e.defs_[i];
        auto s = std::make_unique<Stream>(Stream::Owner::EffectParam, layer, inst.get(), static_cast<PF_ParamIndex>(i),
                                          std::string(def.name), def);
        project.markLive(s.get());
        inst->streams().push_back(std::move(s));
    }
    EffectInstance &ref = *inst;
    project.markLive(&ref);
    layer.effectList().push_back(std::move(inst));
    return ref;
}

// With `onto` null the copy goes on the same layer. No id map is passed, so its layer parameters
// name the same layers as the original's.
EffectInstance &Host::duplicateEffect(EffectInstance &instance, Layer *onto) {
    HostImpl &h = *impl_;
    const EffectState state = captureEffect(h, instance);
    return restoreEffect(h, onto ? *onto : instance.layer(), instance.installed(), state, nullptr);
}

// The state carries no parameters, so the new instance keeps its defaults and receives only the
// given record before SEQUENCE_RESETUP.
EffectInstance &Host::applyEffectWithSequenceData(Layer &layer, InstalledEffect &effect,
                                                  const std::vector<std::uint8_t> &record) {
    EffectState state;
    state.matchName = effect.matchName();
    state.sequence.emplace(reinterpret_cast<const std::byte *>(record.data()),
                           reinterpret_cast<const std::byte *>(record.data()) + record.size());
    return restoreEffect(*impl_, layer, effect, state, nullptr);
}

// Returns nullopt when the instance has no record or its bytes cannot be read. Otherwise it
// returns a copy of those bytes.
std::optional<std::vector<std::uint8_t>> Host::sequenceRecord(const EffectInstance &instance) {
    PF_Handle record = instance.sequenceData();
    if (!record) return std::nullopt;
    const auto bytes = impl_->handles.bytes(record, "reading sequence data");
    if (!bytes) return std::nullopt;
    const auto *first = reinterpret_cast<const std::uint8_t *>(bytes->data());
    return std::vector<std::uint8_t>(first, first + bytes->size());
}

Composition &Host::duplicateComposition(Composition &comp) { return impl_->duplicate(comp); }

// The copy's layers share their sources with the original's (the project gains no items); each
// effect is copied as duplicateEffect copies it, with layer parameters and parents naming layers of
// the copy; the selection and the current time follow.
Composition &HostImpl::duplicate(Composition &source) {
    CompSpec spec;
    // The name is the source's plus " 2", for example "Main" becomes "Main 2", with no check that
    // it is unused.
    spec.name = source.name + " 2";
    spec.width = source.width;
    spec.height = source.height;
    spec.pixelAspect = source.pixelAspect;
    spec.bgColor = source.bgColor;
    spec.frameRate = source.frameRate;
    spec.duration = source.duration;
    Composition &copy = project.addComposition(spec);
    copy.currentTime = source.currentTime;
    IdMap ids;
    std::vector<std::pair<Layer *, Layer *>> pairs;  // source layer, its copy
    // Walks top to bottom and appends, so layer i of the copy matches layer i of the source.
    for (int i = 1; i <= source.layerCount(); ++i) {
        Layer &from = source.layer(i);
        // Built directly rather than through addLayer, so the copy shares the source item and gets
        // no default size or transform. Every field is copied.
        auto made = std::make_unique<Layer>(project.nextId(), copy, from.sourceItem());
        Layer &to = *made;
        to.name = from.name;
        to.sourceName = from.sourceName;
        to.kind = from.kind;
        to.is3D = from.is3D;
        to.videoActive = from.videoActive;
        to.effectsActive = from.effectsActive;
        to.adjustment = from.adjustment;
        to.quality = from.quality;
        to.transform = from.transform;
        to.content = from.content;
        to.width = from.width;
        to.height = from.height;
        to.camera = from.camera;
        to.offset = from.offset;
        project.markLive(&to);
        copy.appendLayer(std::move(made));
        ids[from.id()] = to.id();
        pairs.emplace_back(&from, &to);
    }
    // Maps a source layer to its copy. It returns null for a null layer or for one outside the
    // source composition.
    const auto copyOf = [&](const Layer *l) -> Layer * {
        auto it = l ? ids.find(l->id()) : ids.end();
        return it == ids.end() ? nullptr : copy.layerWithId(it->second);
    };
    // Parents and effects are set only after every copy exists, so a parent lower in the stack and
    // layer parameters naming any layer both resolve.
    for (auto &[from, to] : pairs) {
        to->parent = copyOf(from->parent);
        for (const auto &effect : from->effects()) {
            restoreEffect(*this, *to, effect->installed(), captureEffect(*this, *effect), &ids);
        }
    }
    // Keeps the selection's order, leaving out any selected layer that is not in the source.
    for (Layer *l : source.selection) {
        if (Layer *c = copyOf(l)) copy.selection.push_back(c);
    }
    return copy;
}

std::string Host::saveProject() {
    HostImpl &h = *impl_;
    Json comps = Json::array();
    for (Composition *comp : h.project.compositions()) {
        const CompState state = captureComp(h, *comp);
        Json layers = Json::array();
        // Layers are written in captured order, bottom first, which is the order loadProject adds
        // them back.
        for (const LayerState &ls : state.layers) layers.push_back(layerJson(h, ls, *comp));
        const CompSpec &s = state.spec;
        comps.push_back({{"name", s.name},
                         {"width", s.width},
                         {"height", s.height},
                         {"pixelAspect", Json::array({s.pixelAspect.num, s.pixelAspect.den})},
                         {"bgColor", Json::array({s.bgColor.alpha, s.bgColor.red, s.bgColor.green, s.bgColor.blue})},
                         {"frameRate", Json::array({s.frameRate.num, s.frameRate.den})},
                         {"layers", layers}});
    }
    // One JSON object holding an array of compositions, indented by one space per level.
    return Json{{"compositions", comps}}.dump(1);
}

std::vector<Composition *> Host::loadProject(const std::string &text, std::vector<std::string> *missingEffects) {
    HostImpl &h = *impl_;
    std::vector<CompState> states;
    // Parsing finishes before any composition is made, so malformed text, whether a Json error or
    // a HostError from fromHex, adds nothing to the project.
    try {
        const Json root = Json::parse(text);
        for (const Json &cj : root.at("compositions")) {
            CompState cs;
            cs.spec.name = cj.at("name").get<std::string>();
            cs.spec.width = cj.at("width").get<A_long>();
            cs.spec.height = cj.at("height").get<A_long>();
            cs.spec.pixelAspect = {cj.at("pixelAspect").at(0).get<A_long>(),
                                   cj.at("pixelAspect").at(1).get<A_u_long>()};
            const Json &bg = cj.at("bgColor");
            cs.spec.bgColor = {bg.at(0).get<double>(), bg.at(1).get<double>(), bg.at(2).get<double>(),
                               bg.at(3).get<double>()};
            cs.spec.frameRate = {cj.at("frameRate").at(0).get<A_long>(), cj.at("frameRate").at(1).get<A_u_long>()};
            for (const Json &lj : cj.at("layers")) cs.layers.push_back(layerState(lj));
            states.push_back(std::move(cs));
        }
    } catch (const Json::exception &e) {
        throw HostError(std::string("saved project: ") + e.what());
    }
    std::vector<Composition *> made;
    // Compositions are added in the order of the text and under their saved names, even where
    // those names are already in use.
    for (const CompState &cs : states) made.push_back(&restoreComp(h, cs, missingEffects));
    return made;
}

}  // namespace msv::host
