/*
 * Turns the host's live project back into scene JSON text. projectAsScene asks a Writer for each
 * of the project's compositions in order. The first becomes the top level of the document and the
 * rest go under "compositions". Writer descends from a composition to its layers, then to each
 * layer's content, transform and effects, and then to each effect's parameters. It looks up layer
 * pictures in the BuiltScene to tell text, gradient and picture layers apart. Layers and
 * compositions are referred to by name, or by their place counted from 1 when a name is shared.
 * The Scene's render settings close the document.
 */
#include "ProjectWriter.h"

#include "PluginCatalogue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace msv::cli {

namespace {

using Json = nlohmann::ordered_json;
namespace fs = std::filesystem;

// Two lowercase digits per byte, in order, so {0x0a, 0xff} gives "0aff" and an empty vector gives
// an empty string.
std::string hex(const std::vector<std::uint8_t> &bytes) {
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::uint8_t b : bytes) {
        char pair[3];
        // The buffer of 3 holds the two digits and the terminating NUL that snprintf always
        // writes.
        std::snprintf(pair, sizeof pair, "%02x", unsigned(b));
        text += pair;
    }
    return text;
}

// Out-of-range values saturate before scaling, and rounding is to nearest: 0.5 gives lround(127.5)
// = 128, and 1.2 gives 255.
int channel(double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); }

// [a, r, g, b] in the scene's 0..255 channels.
Json color(const A_Color &c) {
    return Json::array({channel(c.alpha), channel(c.red), channel(c.green), channel(c.blue)});
}
// Host colours and the scene's Color both pass through A_Color, so every colour gets the same [a,
// r, g, b] order and rounding.
Json color(const AEGP_ColorVal &c) { return color(A_Color{c.alpha, c.red, c.green, c.blue}); }
Json color(const Color &c) { return color(A_Color{c.a, c.r, c.g, c.b}); }
Json point(const A_FloatPoint3 &p) { return Json::array({p.x, p.y, p.z}); }

class Writer {
public:
    // Only references to the host and the built scene are kept, so both must outlive the Writer;
    // the folder is held by value.
    Writer(host::Host &host, const BuiltScene &built, const fs::path &folder)
        : host_(host), built_(built), folder_(folder) {}

    // Layers are read by host index from 1 to layerCount, so the written array keeps the host's
    // index order.
    Json composition(host::Composition &comp) const {
        Json c;
        c["name"] = comp.name;
        c["width"] = comp.width;
        c["height"] = comp.height;
        c["pixelAspect"] = Json::array({comp.pixelAspect.num, comp.pixelAspect.den});
        c["background"] = color(comp.bgColor);
        c["frameRate"] = Json::array({comp.frameRate.num, comp.frameRate.den});
        Json layers = Json::array();
        for (int i = 1; i <= comp.layerCount(); ++i) layers.push_back(layer(comp.layer(i)));
        return Json{{"composition", c}, {"layers", layers}};
    }

    // A composition by its name, or by its place among those written (from 1) when others share it.
    Json reference(const host::Composition &target) const {
        // Place counts over the project's whole list from 1, as CompRef does. With compositions A,
        // B, A and the target being the third, named is 2, so 3 is written.
        const std::vector<host::Composition *> comps = host_.project().compositions();
        int named = 0;
        size_t place = 0;
        for (size_t c = 0; c < comps.size(); ++c) {
            named += comps[c]->name == target.name;
            if (comps[c] == &target) place = c + 1;
        }
        if (named == 1) return target.name;
        return place;
    }

private:
    host::Host &host_;
    const BuiltScene &built_;
    fs::path folder_;

    // A layer of the same composition by its name, or by its place when others share the name.
    static Json reference(const host::Layer &target) {
        // An empty name is written as the index even when it is unique, since a LayerRef with an
        // empty name and place 0 reads back as no layer.
        host::Composition &comp = target.comp();
        int named = 0;
        for (int i = 1; i <= comp.layerCount(); ++i) named += comp.layer(i).name == target.name;
        if (named == 1 && !target.name.empty()) return target.name;
        return target.index();
    }

    // The picture is named relative to the folder the scene file will sit in, so /out/pics/a.png
    // with folder /out gives "pics/a.png". If any step fails or the result is empty, the absolute
    // path is used, with forward slashes either way.
    std::string fileName(const fs::path &picture) const {
        std::error_code ec;
        const fs::path absolute = fs::absolute(picture, ec);
        const fs::path relative = ec ? fs::path() : fs::relative(absolute, fs::absolute(folder_, ec), ec);
        return (ec || relative.empty() ? absolute : relative).generic_string();
    }

    Json transform(const host::Layer &l, bool threeD) const {
        const host::Transform &t = l.transform;
        Json j;
        j["anchor"] = point(t.anchor);
        j["position"] = point(t.position);
        j["scale"] = point(t.scale);
        // Only 3D layers carry orientation and a full rotation vector; a 2D layer writes just its
        // z rotation as one number.
        if (threeD) {
            j["orientation"] = point(t.orientation);
            j["rotation"] = point(t.rotation);
        } else {
            j["rotation"] = t.rotation.z;
        }
        j["opacity"] = t.opacity;
        return j;
    }

    // The type and content; the size where the type takes one.
    void content(const host::Layer &l, Json &j) const {
        const host::LayerContent &c = l.content;
        const LayerDesc *desc = nullptr;
        // The description is found by the image's address in built_.described; a picture the scene
        // did not build has none and falls through to the empty solid.
        if (c.image) {
            const auto it = built_.described.find(c.image.get());
            if (it != built_.described.end()) desc = it->second;
        }
        const bool shape = l.kind == host::LayerKind::Shape;
        Json size = Json::array({l.width, l.height});
        // Null is tested first, so a null layer is written as null whatever content it holds.
        if (l.kind == host::LayerKind::Null) {
            j["type"] = "null";
            j["size"] = size;
        } else if (c.type == host::LayerContent::Type::Solid) {
            j["type"] = shape ? "shape" : "solid";
            j["size"] = size;
            j["content"] = {{"color", color(c.from)}};
        } else if (c.type == host::LayerContent::Type::HorizontalGradient ||
                   c.type == host::LayerContent::Type::VerticalGradient) {
            j["type"] = "gradient";
            j["size"] = size;
            j["content"] = {
                {"from", color(c.from)},
                {"to", color(c.to)},
                {"direction", c.type == host::LayerContent::Type::HorizontalGradient ? "horizontal" : "vertical"}};
        } else if (desc && desc->type == LayerType::Text) {
            j["type"] = "text";
            // A text layer's size comes from its description, not from the layer's own width and
            // height.
            j["size"] = Json::array({desc->width, desc->height});
            j["content"] = {{"text", desc->text}, {"color", color(desc->color)}};
        } else if (desc && desc->type == LayerType::Gradient) {
            j["type"] = "gradient";
            j["size"] = size;
            // Unlike the host's two-way gradients above, a described gradient keeps its angle in
            // degrees as the direction.
            j["content"] = {{"from", color(desc->gradient.from)},
                            {"to", color(desc->gradient.to)},
                            {"direction", desc->gradient.angle}};
        } else if (desc && desc->type == LayerType::Image) {
            // Only a picture read from a file can be named in a scene, so a picture with no file
            // stops the whole write.
            if (desc->pictureFile.empty())
                throw RenderError("layer \"" + l.shownName() + "\": its picture was made in code; a scene file " +
                                  "can only name pictures in files");
            // No size is written, so the picture's own size applies when the scene is read.
            j["type"] = "image";
            j["content"] = {{"file", fileName(desc->pictureFile)}};
        } else {
            // Nothing the scene knows how to draw (a picture that came from elsewhere): an empty solid
            // shows the same nothing.
            j["type"] = shape ? "shape" : "solid";
            j["size"] = size;
            // Alpha 0 in [a, r, g, b] order, so nothing is drawn.
            j["content"] = {{"color", Json::array({0, 0, 0, 0})}};
        }
    }

    Json layer(host::Layer &l) const {
        Json j;
        const host::Composition *source = l.sourceComp();
        // A layer without a name of its own shows its source's; only a composition layer reads back so.
        if (!l.name.empty() || !source) j["name"] = l.name;
        // A camera layer returns here with its position alone: no transform, flags beyond video,
        // or effects are written for it.
        if (l.kind == host::LayerKind::Camera) {
            j["type"] = "camera";
            if (l.sourceName != l.name) j["sourceName"] = l.sourceName;
            if (!l.videoActive) j["video"] = false;
            if (l.parent) j["parent"] = reference(*l.parent);
            j["position"] = point(l.transform.position);
            if (l.camera.pointOfInterest) j["pointOfInterest"] = point(*l.camera.pointOfInterest);
            // Zoom 0 stands for the host's default in CameraDesc, so only a positive zoom is
            // written.
            if (l.camera.zoom > 0) j["zoom"] = l.camera.zoom;
            return j;
        }
        const bool light = l.kind == host::LayerKind::Light;
        if (source) {
            j["type"] = "composition";
            j["source"] = reference(*source);
        } else if (light) {
            j["type"] = "light";
        } else {
            content(l, j);
            // sourceName is written only when it differs from the name, since an empty sourceName
            // reads back as the layer's name.
            if (l.sourceName != l.name) j["sourceName"] = l.sourceName;
        }
        // A light layer never gets threeD written.
        if (l.is3D && !light) j["threeD"] = true;
        if (!l.videoActive) j["video"] = false;
        if (!l.effectsActive) j["effectsActive"] = false;
        // Best quality is the default and is not written.
        if (l.quality == host::LayerQuality::Draft) j["quality"] = "draft";
        if (l.quality == host::LayerQuality::Wireframe) j["quality"] = "wireframe";
        if (l.parent) j["parent"] = reference(*l.parent);
        j["transform"] = transform(l, l.is3D);
        Json effects = Json::array();
        for (const auto &fx : l.effects()) effects.push_back(effect(*fx));
        if (!effects.empty()) j["effects"] = effects;
        return j;
    }

    // A parameter's own value in the scene's units, or null when it has none a scene can give.
    Json value(host::Stream &s) const {
        const AEGP_StreamVal v = s.value();
        switch (s.paramType()) {
        case PF_Param_POPUP: {
            // Popup values are 1-based: with items "A|B|C", 2.0 gives "B", while 5.0 is out of
            // range and is written as the number 5.
            const std::vector<std::string> items = splitPopupItems(s.def().u.pd.u.namesptr);
            const long n = std::lround(v.one_d);
            if (n >= 1 && size_t(n) <= items.size()) return items[size_t(n - 1)];
            return n;
        }
        case PF_Param_COLOR: {
            const PF_Pixel p = s.color();
            // The colour's own pixel channels are written as they are, in [a, r, g, b] order, not
            // scaled to 0..1.
            return Json::array({p.alpha, p.red, p.green, p.blue});
        }
        case PF_Param_CHECKBOX: return v.one_d != 0;
        // Ordinary sliders are rounded to integers, while float, fixed and angle values keep their
        // fraction.
        case PF_Param_SLIDER: return std::lround(v.one_d);
        case PF_Param_FLOAT_SLIDER:
        case PF_Param_FIX_SLIDER:
        case PF_Param_ANGLE: return v.one_d;
        case PF_Param_LAYER: {
            const host::Layer *chosen = s.chosenLayer();
            return chosen ? reference(*chosen) : Json();
        }
        // A null value leaves the parameter out unless it carries an expression.
        default: return Json();
        }
    }

    Json effect(host::EffectInstance &fx) const {
        Json j;
        j["name"] = fx.installed().name();
        Json params = Json::object();
        Json hidden = Json::array();
        std::map<std::string, int> uses;
        // Every name is counted before any is written, so duplicates are known up front; index 0
        // is not written. Two parameters named "Amount" at 3 and 5 become "#3" and "#5".
        for (PF_ParamIndex i = 1; i < fx.paramCount(); ++i) ++uses[paramName(fx.stream(i).def())];
        for (PF_ParamIndex i = 1; i < fx.paramCount(); ++i) {
            host::Stream &s = fx.stream(i);
            // A name that several parameters share is written as the index, which the reader takes too.
            std::string name = paramName(s.def());
            if (name.empty() || uses[name] > 1) name = std::string("#").append(std::to_string(i));
            // The hidden list uses the same key as params, so an index-named parameter is hidden
            // by its index.
            if (s.hidden()) hidden.push_back(name);
            Json entry;
            if (s.paramType() == PF_Param_ARBITRARY_DATA) {
                std::vector<std::uint8_t> bytes;
                // A flattening error aborts the write with the host's error code, instead of
                // leaving the record out.
                const host::CommandResult r = host_.flattenArbitrary(fx, i, bytes);
                if (r.err != PF_Err_NONE)
                    throw RenderError("layer \"" + fx.layer().shownName() + "\", effect \"" + fx.installed().name() +
                                      "\", parameter \"" + name + "\": flattening failed with error " +
                                      std::to_string(r.err));
                // An empty record leaves the entry null, so the parameter is not written.
                if (!bytes.empty()) entry = {{"hex", hex(bytes)}};
            } else {
                const Json own = value(s);
                if (!s.expression().empty()) {
                    // For layer parameters only the expression is written, even when a layer is
                    // chosen.
                    if (!own.is_null() && s.paramType() != PF_Param_LAYER) entry["value"] = own;
                    entry["expression"] = s.expression();
                    entry["expressionEnabled"] = s.expressionEnabled();
                } else {
                    entry = own;
                }
            }
            if (!entry.is_null()) params[name] = entry;
        }
        if (!params.empty()) j["params"] = params;
        // Written even when empty, since a given list means exactly these are hidden when the
        // scene is read.
        j["hidden"] = hidden;
        // The record is written only when the host gives one.
        if (const auto record = host_.sequenceRecord(fx)) j["sequenceData"] = hex(*record);
        return j;
    }
};

}  // namespace

std::string projectAsScene(host::Host &host, const BuiltScene &built, const Scene &scene, const fs::path &folder) {
    const Writer writer(host, built, folder);
    const std::vector<host::Composition *> comps = host.project().compositions();
    // A project without compositions has no top level to write.
    if (comps.empty()) throw RenderError("the project holds no composition");
    Json root = writer.composition(*comps.front());
    Json others = Json::array();
    for (size_t c = 1; c < comps.size(); ++c) others.push_back(writer.composition(*comps[c]));
    if (!others.empty()) root["compositions"] = others;
    if (const host::Item *active = host.project().activeItem())
        if (active->comp()) root["activeComposition"] = writer.reference(*active->comp());
    Json render;
    render["bitDepth"] = int(scene.render.depth);
    render["quality"] = scene.render.highQuality ? "high" : "draft";
    render["downsample"] = Json::array({scene.render.downsampleX, scene.render.downsampleY});
    const A_Time t = scene.render.time;
    // A time read as a frame number is written back as one, so that it reads back exactly.
    if (t.scale == A_u_long(scene.frameRate.num) && scene.frameRate.den && t.value % A_long(scene.frameRate.den) == 0)
        render["frame"] = t.value / A_long(scene.frameRate.den);
    else
        render["time"] = double(t.value) / double(t.scale ? t.scale : 1);
    root["render"] = render;
    // Indented by two spaces and ended with a newline.
    return root.dump(2) + "\n";
}

}  // namespace msv::cli
