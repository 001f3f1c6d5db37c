// Reading scene files: every value is checked where it is read, and every complaint names the field.
#include "PngIo.h"
#include "Scene.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace msv::cli {

namespace {

// Ordered, so fields are checked and parameters set in the order the file gives them.
using Json = nlohmann::ordered_json;

// Limits that keep a scene from asking for absurd amounts of memory.
constexpr int kMaxSide = 16384;
constexpr long long kMaxPixels = 1LL << 26;  // 8192 × 8192: a float image of that size is already 1 GiB
constexpr int kMaxDownsample = 64;
// Geometry stays within what single-precision distances in the effects can still measure.
constexpr double kMaxCoordinate = 1e6;  // positions, anchors, the camera
constexpr double kMaxScale = 1e5;       // percent
constexpr double kMaxAngle = 1e5;       // degrees
// Deeper chains of parents serve no picture and only cost time in every layer-to-world walk.
constexpr size_t kMaxParentDepth = 1000;

std::string describe(const Json &j)
{
    switch (j.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    case Json::value_t::discarded: return "nothing";
    default: return "a number";
    }
}

std::string numberText(double v)
{
    std::ostringstream s;
    s << v;
    return s.str();
}

std::string joinNames(const std::vector<std::string> &names)
{
    std::string out;
    for (const auto &n : names) out += (out.empty() ? "\"" : ", \"") + n + "\"";
    return out;
}

class Reader {
public:
    Reader(std::string source, std::filesystem::path baseDir, const std::vector<EffectInfo> &effects)
        : source_(std::move(source)), baseDir_(std::move(baseDir)), effects_(effects)
    {
    }

    Scene read(const Json &root);

private:
    std::string source_;
    std::filesystem::path baseDir_;
    const std::vector<EffectInfo> &effects_;
    mutable std::map<std::string, std::shared_ptr<const Image>> pictures_;  // by canonical path

    [[noreturn]] void fail(const std::string &path, const std::string &what) const
    {
        throw SceneError(source_ + ": " + (path.empty() ? "" : path + ": ") + what);
    }

    void object(const Json &j, const std::string &path, std::initializer_list<const char *> allowed) const
    {
        if (!j.is_object()) fail(path, "expected an object, found " + describe(j));
        for (auto it = j.begin(); it != j.end(); ++it) {
            const bool known =
                std::any_of(allowed.begin(), allowed.end(), [&](const char *k) { return it.key() == k; });
            if (!known) {
                std::vector<std::string> names(allowed.begin(), allowed.end());
                fail(join(path, it.key()), "unknown field (known here: " + joinNames(names) + ")");
            }
        }
    }

    static std::string join(const std::string &path, const std::string &key)
    {
        return path.empty() ? key : path + "." + key;
    }
    static std::string at(const std::string &path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

    double number(const Json &j, const std::string &path) const
    {
        if (!j.is_number()) fail(path, "expected a number, found " + describe(j));
        const double v = j.get<double>();
        if (!std::isfinite(v)) fail(path, "expected a finite number");
        return v;
    }

    double number(const Json &j, const std::string &path, double lo, double hi) const
    {
        const double v = number(j, path);
        if (v < lo || v > hi)
            fail(path,
                 "out of range: " + numberText(v) + " is not in " + numberText(lo) + " to " + numberText(hi));
        return v;
    }

    long long integer(const Json &j, const std::string &path, long long lo, long long hi) const
    {
        if (!j.is_number()) fail(path, "expected a whole number, found " + describe(j));
        const double v = j.get<double>();
        if (!std::isfinite(v) || v != std::floor(v)) fail(path, "expected a whole number, found " + numberText(v));
        if (v < double(lo) || v > double(hi))
            fail(path, "out of range: " + numberText(v) + " is not in " + std::to_string(lo) + " to " +
                           std::to_string(hi));
        return static_cast<long long>(v);
    }

    bool boolean(const Json &j, const std::string &path) const
    {
        if (!j.is_boolean()) fail(path, "expected true or false, found " + describe(j));
        return j.get<bool>();
    }

    std::string string(const Json &j, const std::string &path) const
    {
        if (!j.is_string()) fail(path, "expected a string, found " + describe(j));
        return j.get<std::string>();
    }

    // 2 or 3 numbers (the third defaults to `z`), or exactly 3 when `three` is set.
    // 2 or 3 numbers within ±limit (the third defaults to `z`), or exactly 3 when `three` is set.
    Vec3 vector(const Json &j, const std::string &path, bool three, double limit, double z = 0) const
    {
        const char *expected = three ? "expected 3 numbers" : "expected 2 or 3 numbers";
        if (!j.is_array() || j.size() < (three ? 3u : 2u) || j.size() > 3) fail(path, expected);
        for (const auto &e : j)
            if (!e.is_number()) fail(path, expected);
        Vec3 v{number(j[0], at(path, 0), -limit, limit), number(j[1], at(path, 1), -limit, limit), z};
        if (j.size() == 3) v.z = number(j[2], at(path, 2), -limit, limit);
        return v;
    }

    // [r, g, b] or [a, r, g, b], each a whole number 0 to 255.
    PF_Pixel pixel(const Json &j, const std::string &path) const
    {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4))
            fail(path, "expected a colour: [r, g, b] or [a, r, g, b], each 0 to 255");
        int c[4] = {255, 0, 0, 0};
        const size_t first = j.size() == 3 ? 1 : 0;
        for (size_t i = 0; i < j.size(); ++i) c[first + i] = static_cast<int>(integer(j[i], at(path, i), 0, 255));
        return PF_Pixel{A_u_char(c[0]), A_u_char(c[1]), A_u_char(c[2]), A_u_char(c[3])};
    }

    Color color(const Json &j, const std::string &path) const
    {
        const PF_Pixel p = pixel(j, path);
        return {p.alpha / 255.0, p.red / 255.0, p.green / 255.0, p.blue / 255.0};
    }

    void nameLayers(Scene &scene) const;
    void checkParents(const Scene &scene) const;
    void composition(const Json &j, Scene &scene) const;
    void camera(const Json &j, Scene &scene) const;
    void render(const Json &j, Scene &scene) const;
    LayerDesc layer(const Json &j, const std::string &path, const Scene &scene) const;
    void content(const Json &j, const std::string &path, LayerDesc &layer) const;
    TransformDesc transform(const Json &j, const std::string &path, bool threeD) const;
    EffectDesc effect(const Json &j, const std::string &path) const;
    ParamSetting param(const Json &j, const std::string &path, const ParamInfo &info) const;
    // A plain value, or {"value": ..., "expression": "..."}.
    ParamSetting paramEntry(const Json &j, const std::string &path, const ParamInfo &info) const;
};

Scene Reader::read(const Json &root)
{
    Scene scene;
    scene.source = source_;
    object(root, "", {"composition", "camera", "layers", "render"});
    if (root.contains("composition")) composition(root["composition"], scene);
    if (root.contains("camera") && !root["camera"].is_null()) camera(root["camera"], scene);
    if (root.contains("render")) render(root["render"], scene);
    if (!root.contains("layers")) fail("layers", "missing: a scene needs at least one layer");
    const Json &layers = root["layers"];
    if (!layers.is_array()) fail("layers", "expected an array of layers, found " + describe(layers));
    if (layers.empty()) fail("layers", "a scene needs at least one layer");

    for (size_t i = 0; i < layers.size(); ++i) scene.layers.push_back(layer(layers[i], at("layers", i), scene));
    nameLayers(scene);
    checkParents(scene);
    return scene;
}

// Layers without a name are called "Layer <position>"; a clash is reported at the layer that was
// given the name, since the other one has no `name` to point at.
void Reader::nameLayers(Scene &scene) const
{
    std::map<std::string, size_t> given;
    for (size_t i = 0; i < scene.layers.size(); ++i) {
        const std::string &name = scene.layers[i].name;
        if (name.empty()) continue;
        const auto [it, fresh] = given.emplace(name, i);
        if (!fresh)
            fail(at("layers", i) + ".name", "\"" + name + "\" is already the name of " + at("layers", it->second));
    }
    for (size_t i = 0; i < scene.layers.size(); ++i) {
        LayerDesc &l = scene.layers[i];
        if (!l.name.empty()) continue;
        l.name = "Layer " + std::to_string(i + 1);
        const auto it = given.find(l.name);
        if (it != given.end())
            fail(at("layers", it->second) + ".name", "\"" + l.name + "\" is already the name " + at("layers", i) +
                                                         " gets when it has none; give that layer a name");
    }
}

// Parents by name: every name must exist, no layer may end up its own ancestor and no chain may be
// deeper than kMaxParentDepth. One walk per layer that stops at a layer already checked, so the
// whole check is linear in the number of layers.
void Reader::checkParents(const Scene &scene) const
{
    const size_t count = scene.layers.size();
    std::map<std::string, size_t> byName;
    for (size_t i = 0; i < count; ++i) byName.emplace(scene.layers[i].name, i);
    constexpr size_t kNone = SIZE_MAX;
    std::vector<size_t> parentOf(count, kNone);
    for (size_t i = 0; i < count; ++i) {
        const std::string &parent = scene.layers[i].parent;
        if (parent.empty()) continue;
        const auto it = byName.find(parent);
        if (it == byName.end()) fail(at("layers", i) + ".parent", "no layer is named \"" + parent + "\"");
        parentOf[i] = it->second;
    }
    // depth[i]: 0 not reached yet, kWalking on the current walk, else 1 + the number of ancestors.
    constexpr size_t kWalking = SIZE_MAX;
    std::vector<size_t> depth(count, 0);
    std::vector<size_t> walk;
    for (size_t start = 0; start < count; ++start) {
        walk.clear();
        size_t p = start;
        while (p != kNone && depth[p] == 0) {
            depth[p] = kWalking;
            walk.push_back(p);
            p = parentOf[p];
        }
        if (p != kNone && depth[p] == kWalking) {
            // The walk met itself: the loop is the part of it from p on. Report its first layer.
            const auto from = std::find(walk.begin(), walk.end(), p);
            const size_t first = *std::min_element(from, walk.end());
            fail(at("layers", first) + ".parent", "\"" + scene.layers[first].parent + "\" makes a parent loop");
        }
        size_t d = p == kNone ? 0 : depth[p];
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            depth[*it] = ++d;
            if (d > kMaxParentDepth + 1)
                fail(at("layers", *it) + ".parent", "the chain of parents is deeper than " +
                                                         std::to_string(kMaxParentDepth) + " layers");
        }
    }
}

void Reader::composition(const Json &j, Scene &scene) const
{
    const std::string path = "composition";
    object(j, path, {"width", "height", "pixelAspect", "background", "frameRate"});
    if (j.contains("width")) scene.width = int(integer(j["width"], path + ".width", 1, kMaxSide));
    if (j.contains("height")) scene.height = int(integer(j["height"], path + ".height", 1, kMaxSide));
    if (j.contains("pixelAspect")) {
        const Json &pa = j["pixelAspect"];
        const std::string p = path + ".pixelAspect";
        if (pa.is_array()) {
            if (pa.size() != 2) fail(p, "expected a number or [numerator, denominator]");
            scene.pixelAspect.num = A_long(integer(pa[0], at(p, 0), 1, 1000000));
            scene.pixelAspect.den = A_u_long(integer(pa[1], at(p, 1), 1, 1000000));
            // The same bounds as the decimal form below.
            const double ratio = double(scene.pixelAspect.num) / double(scene.pixelAspect.den);
            if (ratio < 0.01 || ratio > 100)
                fail(p, "out of range: " + numberText(ratio) + " is not in 0.01 to 100");
        } else {
            // A decimal ratio to a fraction over 10000 is precise enough for every aspect in use.
            const double v = number(pa, p, 0.01, 100);
            const long num = std::lround(v * 10000);
            const long divisor = std::gcd(num, 10000L);
            scene.pixelAspect = {A_long(num / divisor), A_u_long(10000 / divisor)};
        }
    }
    if (static_cast<long long>(scene.width) * scene.height > kMaxPixels)
        fail(path, std::to_string(scene.width) + " × " + std::to_string(scene.height) + " is more than " +
                       std::to_string(kMaxPixels) + " pixels");
    if (j.contains("background")) scene.background = color(j["background"], path + ".background");
    if (j.contains("frameRate")) {
        const double fps = number(j["frameRate"], path + ".frameRate", 1, 1000);
        const long num = std::lround(fps * 1000);
        const long divisor = std::gcd(num, 1000L);
        scene.frameRate = {A_long(num / divisor), A_u_long(1000 / divisor)};
    }
}

void Reader::camera(const Json &j, Scene &scene) const
{
    const std::string path = "camera";
    object(j, path, {"position", "pointOfInterest", "zoom"});
    CameraDesc c;
    if (!j.contains("position")) fail(path + ".position", "missing: a camera needs a position");
    c.position = vector(j["position"], path + ".position", true, kMaxCoordinate);
    if (j.contains("pointOfInterest")) {
        c.pointOfInterest = vector(j["pointOfInterest"], path + ".pointOfInterest", true, kMaxCoordinate);
        const Vec3 &a = c.position, &b = *c.pointOfInterest;
        if (a.x == b.x && a.y == b.y && a.z == b.z)
            fail(path + ".pointOfInterest", "equals the camera's position");
    }
    if (j.contains("zoom")) c.zoom = number(j["zoom"], path + ".zoom", 1, 1e6);
    scene.camera = c;
}

void Reader::render(const Json &j, Scene &scene) const
{
    const std::string path = "render";
    object(j, path, {"bitDepth", "quality", "downsample", "time", "frame"});
    if (j.contains("bitDepth")) {
        const auto bits = integer(j["bitDepth"], path + ".bitDepth", 8, 32);
        if (!parseBitDepth(int(bits), scene.render.depth)) fail(path + ".bitDepth", "expected 8, 16 or 32");
    }
    if (j.contains("quality")) {
        const std::string q = string(j["quality"], path + ".quality");
        if (q == "high")
            scene.render.highQuality = true;
        else if (q == "draft")
            scene.render.highQuality = false;
        else
            fail(path + ".quality", "expected \"high\" or \"draft\", found \"" + q + "\"");
    }
    if (j.contains("downsample")) {
        const Json &d = j["downsample"];
        const std::string p = path + ".downsample";
        if (d.is_array()) {
            if (d.size() != 2) fail(p, "expected a whole number or [x, y]");
            scene.render.downsampleX = int(integer(d[0], at(p, 0), 1, kMaxDownsample));
            scene.render.downsampleY = int(integer(d[1], at(p, 1), 1, kMaxDownsample));
        } else {
            scene.render.downsampleX = scene.render.downsampleY = int(integer(d, p, 1, kMaxDownsample));
        }
    }
    if (j.contains("time") && j.contains("frame")) fail(path + ".frame", "give either time or frame, not both");
    if (j.contains("time")) {
        // Milliseconds are as fine as a frame time needs and keep a day within the host's 32-bit value.
        const double seconds = number(j["time"], path + ".time", 0, 86400);
        scene.render.time = {A_long(std::lround(seconds * 1000)), 1000};
    }
    if (j.contains("frame")) {
        // Frames count at the composition's rate; the composition is read before the render settings.
        const auto frame = integer(j["frame"], path + ".frame", 0, 10000000);
        const long long value = frame * static_cast<long long>(scene.frameRate.den);
        if (value > 0x7FFFFFFF) fail(path + ".frame", "too far into the composition");
        scene.render.time = {A_long(value), A_u_long(scene.frameRate.num)};
    }
}

LayerDesc Reader::layer(const Json &j, const std::string &path, const Scene &scene) const
{
    object(j, path, {"name", "type", "threeD", "size", "transform", "parent", "content", "effects"});
    LayerDesc l;
    if (j.contains("name")) l.name = string(j["name"], path + ".name");
    if (!j.contains("type"))
        fail(path + ".type", "missing: one of \"solid\", \"gradient\", \"image\", \"text\", \"null\"");
    const std::string type = string(j["type"], path + ".type");
    if (type == "solid")
        l.type = LayerType::Solid;
    else if (type == "gradient")
        l.type = LayerType::Gradient;
    else if (type == "image")
        l.type = LayerType::Image;
    else if (type == "text")
        l.type = LayerType::Text;
    else if (type == "null")
        l.type = LayerType::Null;
    else
        fail(path + ".type", "unknown layer type \"" + type +
                                 "\" (known: \"solid\", \"gradient\", \"image\", \"text\", \"null\")");

    if (j.contains("threeD")) l.threeD = boolean(j["threeD"], path + ".threeD");
    if (j.contains("size")) {
        const Json &s = j["size"];
        if (l.type == LayerType::Image) fail(path + ".size", "an image layer takes its picture's size");
        if (!s.is_array() || s.size() != 2) fail(path + ".size", "expected [width, height]");
        l.width = int(integer(s[0], path + ".size[0]", 1, kMaxSide));
        l.height = int(integer(s[1], path + ".size[1]", 1, kMaxSide));
        if (static_cast<long long>(l.width) * l.height > kMaxPixels)
            fail(path + ".size", std::to_string(l.width) + " × " + std::to_string(l.height) + " is more than " +
                                     std::to_string(kMaxPixels) + " pixels");
    }
    if (j.contains("parent")) l.parent = string(j["parent"], path + ".parent");
    if (j.contains("content"))
        content(j["content"], path + ".content", l);
    else if (l.type == LayerType::Image)
        fail(path + ".content.file", "missing: an image layer needs a PNG file");
    else if (l.type == LayerType::Gradient)
        fail(path + ".content", "missing: a gradient needs \"from\" and \"to\"");
    if (l.type == LayerType::Image && l.width == 0) {
        l.width = l.picture->width();
        l.height = l.picture->height();
    }
    if (l.width == 0) {
        l.width = scene.width;
        l.height = scene.height;
    }
    if (j.contains("transform")) l.transform = transform(j["transform"], path + ".transform", l.threeD);

    if (j.contains("effects")) {
        const Json &fx = j["effects"];
        const std::string p = path + ".effects";
        if (!fx.is_array()) fail(p, "expected an array of effects, found " + describe(fx));
        // A null's effects are not rendered; they hold values that other layers' expressions read.
        for (size_t i = 0; i < fx.size(); ++i) l.effects.push_back(effect(fx[i], at(p, i)));
    }
    return l;
}

void Reader::content(const Json &j, const std::string &path, LayerDesc &l) const
{
    switch (l.type) {
    case LayerType::Solid:
        object(j, path, {"color"});
        if (j.contains("color")) l.color = color(j["color"], path + ".color");
        break;
    case LayerType::Text:
        object(j, path, {"text", "color"});
        if (j.contains("text")) l.text = string(j["text"], path + ".text");
        if (j.contains("color")) l.color = color(j["color"], path + ".color");
        break;
    case LayerType::Gradient: {
        object(j, path, {"from", "to", "direction"});
        if (!j.contains("from")) fail(path + ".from", "missing: the gradient's first colour");
        if (!j.contains("to")) fail(path + ".to", "missing: the gradient's second colour");
        l.gradient.from = color(j["from"], path + ".from");
        l.gradient.to = color(j["to"], path + ".to");
        if (j.contains("direction")) {
            const Json &d = j["direction"];
            if (d.is_string()) {
                const std::string s = d.get<std::string>();
                if (s == "horizontal")
                    l.gradient.angle = 0;
                else if (s == "vertical")
                    l.gradient.angle = 90;
                else if (s == "diagonal")
                    l.gradient.angle = 45;
                else
                    fail(path + ".direction",
                         "expected \"horizontal\", \"vertical\", \"diagonal\" or an angle in degrees");
            } else {
                l.gradient.angle = number(d, path + ".direction", -360, 360);
            }
        }
        break;
    }
    case LayerType::Image: {
        object(j, path, {"file"});
        if (!j.contains("file")) fail(path + ".file", "missing: an image layer needs a PNG file");
        const std::string name = string(j["file"], path + ".file");
        if (name.empty()) fail(path + ".file", "empty file name");
        std::filesystem::path file = name;
        if (file.is_relative()) file = baseDir_ / file;
        std::error_code ec;
        if (std::filesystem::is_directory(file, ec)) fail(path + ".file", "\"" + name + "\": is a folder, not a PNG file");
        // Layers that show the same file share one decoded picture.
        std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
        if (ec) key = file;
        auto &cached = pictures_[key.string()];
        if (!cached) {
            try {
                cached = std::make_shared<const Image>(readPng(file.string()));
            } catch (const PngError &e) {
                fail(path + ".file", "\"" + name + "\": " + e.what());
            }
        }
        l.picture = cached;
        l.pictureFile = file;
        break;
    }
    case LayerType::Null:
        if (!j.is_object() || !j.empty()) fail(path, "a null layer has no content");
        break;
    }
}

TransformDesc Reader::transform(const Json &j, const std::string &path, bool threeD) const
{
    object(j, path, {"anchor", "position", "scale", "orientation", "rotation", "opacity"});
    TransformDesc t;
    if (j.contains("anchor")) t.anchor = vector(j["anchor"], path + ".anchor", false, kMaxCoordinate);
    if (j.contains("position")) t.position = vector(j["position"], path + ".position", false, kMaxCoordinate);
    if (j.contains("scale")) t.scale = vector(j["scale"], path + ".scale", false, kMaxScale, 100);
    if (j.contains("orientation")) {
        if (!threeD) fail(path + ".orientation", "only a 3D layer has an orientation");
        t.orientation = vector(j["orientation"], path + ".orientation", true, kMaxAngle);
    }
    if (j.contains("rotation")) {
        const Json &r = j["rotation"];
        if (r.is_number()) {
            t.rotation.z = number(r, path + ".rotation", -kMaxAngle, kMaxAngle);
        } else {
            if (!threeD) fail(path + ".rotation", "a 2D layer turns about z only: expected one number");
            t.rotation = vector(r, path + ".rotation", true, kMaxAngle);
        }
    }
    if (j.contains("opacity")) t.opacity = number(j["opacity"], path + ".opacity", 0, 100);
    return t;
}

EffectDesc Reader::effect(const Json &j, const std::string &path) const
{
    object(j, path, {"name", "params"});
    if (!j.contains("name")) fail(path + ".name", "missing: the effect's display name");
    const std::string name = string(j["name"], path + ".name");
    const auto info =
        std::find_if(effects_.begin(), effects_.end(), [&](const EffectInfo &e) { return e.name == name; });
    if (info == effects_.end()) {
        std::vector<std::string> known;
        for (const auto &e : effects_) known.push_back(e.name);
        fail(path + ".name", "no installed effect is named \"" + name + "\"" +
                                 (known.empty() ? std::string(" (no effects are installed)")
                                                : " (installed: " + joinNames(known) + ")"));
    }
    EffectDesc e;
    e.name = name;
    if (!j.contains("params")) return e;
    const Json &params = j["params"];
    if (!params.is_object())
        fail(path + ".params", "expected an object of parameter values, found " + describe(params));
    for (auto it = params.begin(); it != params.end(); ++it) {
        const std::string p = path + ".params." + it.key();
        const auto pi = std::find_if(info->params.begin(), info->params.end(),
                                     [&](const ParamInfo &pinfo) { return pinfo.name == it.key(); });
        if (it.key().empty() || pi == info->params.end()) {
            std::vector<std::string> known;
            for (const auto &pinfo : info->params)
                if (!pinfo.name.empty() && pinfo.type != PF_Param_GROUP_START && pinfo.type != PF_Param_GROUP_END)
                    known.push_back(pinfo.name);
            fail(p, "\"" + name + "\" has no parameter named \"" + it.key() +
                        "\" (its parameters: " + joinNames(known) + ")");
        }
        e.params.push_back(paramEntry(it.value(), p, *pi));
    }
    return e;
}

ParamSetting Reader::paramEntry(const Json &j, const std::string &path, const ParamInfo &info) const
{
    if (!j.is_object()) return param(j, path, info);
    object(j, path, {"value", "expression"});
    if (!j.contains("expression"))
        fail(path + ".expression", "missing: the expression's text (or give the parameter a plain value)");
    const std::string text = string(j["expression"], path + ".expression");
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) fail(path + ".expression", "empty");
    ParamSetting s;
    if (j.contains("value")) {
        s = param(j["value"], path + ".value", info);
    } else {
        s.name = info.name;
        s.index = info.index;
        s.type = info.type;
        s.hasValue = false;
    }
    s.expression = text;
    return s;
}

ParamSetting Reader::param(const Json &j, const std::string &path, const ParamInfo &info) const
{
    ParamSetting s;
    s.name = info.name;
    s.index = info.index;
    s.type = info.type;
    switch (info.type) {
    case PF_Param_POPUP: {
        const long long n = static_cast<long long>(info.items.size());
        if (j.is_string()) {
            const std::string text = j.get<std::string>();
            const auto item = std::find(info.items.begin(), info.items.end(), text);
            if (item == info.items.end()) fail(path, "\"" + text + "\" is not one of " + joinNames(info.items));
            s.number = double(item - info.items.begin() + 1);
        } else if (j.is_number()) {
            s.number = double(integer(j, path, 1, n));
        } else {
            fail(path, "expected one of " + joinNames(info.items) + " or its number 1 to " + std::to_string(n));
        }
        break;
    }
    case PF_Param_COLOR: s.color = pixel(j, path); break;
    case PF_Param_CHECKBOX: s.number = boolean(j, path) ? 1 : 0; break;
    case PF_Param_SLIDER:
        s.number = double(integer(j, path, (long long)info.validMin, (long long)info.validMax));
        break;
    case PF_Param_FLOAT_SLIDER: {
        // The valid range is single precision (0.1 is stored as 0.100000001), so the value is compared
        // as the single-precision number the effect will read.
        const double v = number(j, path);
        const float f = static_cast<float>(v);
        if (!(f >= static_cast<float>(info.validMin) && f <= static_cast<float>(info.validMax)))
            fail(path, "out of range: " + numberText(v) + " is not in " + numberText(float(info.validMin)) +
                           " to " + numberText(float(info.validMax)));
        s.number = v;
        break;
    }
    case PF_Param_FIX_SLIDER:
    case PF_Param_ANGLE: s.number = number(j, path, info.validMin, info.validMax); break;
    default: fail(path, "this parameter takes no value from a scene");
    }
    return s;
}

// Line and column of a byte offset, for JSON syntax errors.
std::string location(const std::string &text, size_t byte)
{
    size_t line = 1, column = 1;
    for (size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

std::vector<std::string> splitPopupItems(const char *names)
{
    std::vector<std::string> items;
    if (!names) return items;
    std::string current;
    for (const char *p = names; *p; ++p) {
        if (*p == '|') {
            items.push_back(current);
            current.clear();
        } else {
            current += *p;
        }
    }
    items.push_back(current);
    return items;
}

namespace {

// Follows the parser through the document so that a duplicate key, or a value the parser itself
// refuses (a number beyond a double), can be reported with the field it belongs to.
class FieldTracker {
public:
    explicit FieldTracker(const std::string &source) : source_(source) {}

    bool onEvent(nlohmann::detail::parse_event_t event, const Json &parsed)
    {
        using Event = nlohmann::detail::parse_event_t;
        switch (event) {
        case Event::object_start: frames_.push_back({false, 0, {}, {}}); break;
        case Event::array_start: frames_.push_back({true, 0, {}, {}}); break;
        case Event::key: {
            Frame &top = frames_.back();
            top.key = parsed.get<std::string>();
            if (!top.keys.insert(top.key).second)
                throw SceneError(source_ + ": " + path() + ": appears twice in the same object");
            break;
        }
        case Event::object_end:
        case Event::array_end:
            frames_.pop_back();
            next();
            break;
        case Event::value: next(); break;
        }
        return true;
    }

    // Where the parser is: "layers[2].transform.position[1]".
    std::string path() const
    {
        std::string out;
        for (const Frame &f : frames_) {
            if (f.array)
                out += "[" + std::to_string(f.index) + "]";
            else if (!f.key.empty() || !f.keys.empty())
                out += (out.empty() ? "" : ".") + f.key;
        }
        return out;
    }

private:
    struct Frame {
        bool array;
        size_t index;
        std::string key;
        std::set<std::string> keys;
    };
    const std::string &source_;
    std::vector<Frame> frames_;

    void next()
    {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    }
};

}  // namespace

Scene parseScene(const std::string &text, const std::string &source, const std::filesystem::path &baseDir,
                 const std::vector<EffectInfo> &effects)
{
    Json root;
    FieldTracker tracker(source);
    try {
        root = Json::parse(text, [&](int, nlohmann::detail::parse_event_t event, Json &parsed) {
            return tracker.onEvent(event, parsed);
        });
    } catch (const Json::parse_error &e) {
        // The library's message starts with its own tag and position; keep only the reason.
        const std::string what = e.what();
        const auto column = what.find("column ");
        const auto colon = column == std::string::npos ? std::string::npos : what.find(": ", column);
        const std::string reason = colon == std::string::npos ? what : what.substr(colon + 2);
        const size_t byte = e.byte > 0 ? e.byte - 1 : 0;
        throw SceneError(source + ": not valid JSON at " + location(text, byte) + ": " + reason);
    } catch (const Json::out_of_range &) {
        // The only range the parser checks itself: a number beyond what a double holds.
        const std::string field = tracker.path();
        throw SceneError(source + ": " + (field.empty() ? "" : field + ": ") +
                         "expected a finite number, found one too large for a double");
    } catch (const Json::exception &e) {
        throw SceneError(source + ": cannot read the scene: " + e.what());
    }
    return Reader(source, baseDir, effects).read(root);
}

namespace {

// Reads at most `limit` bytes; false when there is more.
bool readAtMost(std::istream &in, size_t limit, std::string &text)
{
    text.clear();
    char buffer[65536];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        if (text.size() > limit) return false;
    }
    return true;
}

std::string sizeText(size_t bytes)
{
    return std::to_string(bytes >> 20) + " MiB";
}

}  // namespace

Scene loadScene(std::istream &in, const std::string &source, const std::filesystem::path &baseDir,
                const std::vector<EffectInfo> &effects)
{
    std::string text;
    if (!readAtMost(in, kMaxSceneBytes, text))
        throw SceneError(source + ": larger than " + sizeText(kMaxSceneBytes) + ", too large for a scene file");
    if (in.bad()) throw SceneError(source + ": cannot read the scene: " + std::strerror(errno));
    return parseScene(text, source, baseDir, effects);
}

Scene loadScene(const std::filesystem::path &file, const std::vector<EffectInfo> &effects)
{
    const std::string source = file.string();
    std::error_code ec;
    if (std::filesystem::is_directory(file, ec)) throw SceneError(source + ": is a folder, not a scene file");
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw SceneError(source + ": cannot open the scene file: " +
                         (errno ? std::strerror(errno) : "reason unknown"));
    return loadScene(in, source, file.parent_path(), effects);
}

}  // namespace msv::cli
