// Reading scene files: every value is checked where it is read, and every complaint names the field.
#include "InputFile.h"
#include "PngIo.h"
#include "Scene.h"
#include "SceneJson.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace msv::cli {

namespace {

using Json = SceneJson;

// Limits that keep a scene from asking for absurd amounts of memory.
constexpr int kMaxSide = 16384;
// Applies to a composition's width × height and to a layer's size alike, as a product, so one side
// may reach kMaxSide only if the other is small: 16384 × 4096 is exactly 1 << 26 and passes, while
// 16384 × 4097 is refused.
constexpr long long kMaxPixels = 1LL << 26;  // 8192 × 8192: a float image of that size is already 1 GiB
// The bound for each of the render's two downsample factors, whether given as one whole number or
// as [x, y]; the lower bound is 1.
constexpr int kMaxDownsample = 64;
// Geometry stays within what single-precision distances in the effects can still measure.
constexpr double kMaxCoordinate = 1e6;  // positions, anchors, the camera
// Each component of a layer's scale is held within ±this, so a layer can be mirrored by a negative
// scale but not blown up without end.
constexpr double kMaxScale = 1e5;       // percent
constexpr double kMaxAngle = 1e5;       // degrees
// Deeper chains of parents serve no picture and only cost time in every layer-to-world walk.
constexpr size_t kMaxParentDepth = 1000;
// Flattened records and sequence records are small; anything larger is not one of them.
constexpr size_t kMaxRecordBytes = size_t(1) << 20;

// In the order of LayerType and LayerQualityDesc.
const std::vector<std::string> kLayerTypeNames = {"solid",  "gradient", "image", "text",       "null",
                                                  "camera", "light",    "shape", "composition"};
// These layer qualities are not the render's "high" and "draft", which render() checks by their
// own names.
const std::vector<std::string> kQualityNames = {"best", "draft", "wireframe"};

// Names the kind of a JSON value for the "expected …, found …" messages; every integer, unsigned
// and floating kind falls to the default and reads "a number".
std::string describe(const Json &j) {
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

// The shortest text that reads back as the same double, so a value shows as the file wrote it.
std::string numberText(double v) {
    // 32 characters hold the shortest round-trip form of any double, sign and exponent included,
    // so to_chars cannot run out of room here.
    char text[32];
    // Without a format, to_chars writes the shortest text that reads back to the same value: 0.1
    // shows as "0.1", not as 0.1000000000000000055.
    const auto end = std::to_chars(text, text + sizeof text, v).ptr;
    return std::string(text, end);
}

// The character that starts at `at`, as a message can show it: a visible one in quotes, a letter of
// any script whole, anything else (a control character) by its code.
std::string characterAt(const std::string &text, size_t at) {
    const auto c = static_cast<unsigned char>(text[at]);
    // Printable ASCII other than the space shows as itself in single quotes, as in 'x'.
    if (c > 0x20 && c < 0x7F) return "'" + std::string(1, char(c)) + "'";
    if (c == ' ') return "a space";
    // The first byte gives the length of a UTF-8 sequence: F0–F4 starts four bytes, E0 and above
    // three, C2–DF two; continuation bytes, C0, C1 and every byte below 0x80 get 0 and are shown
    // by their code.
    const size_t length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
    // E0 and above includes F5–FF, so the c <= 0xF4 test turns those back into single bytes; the
    // sequence must also end inside the text.
    bool whole = length > 0 && at + length <= text.size() && c <= 0xF4;
    // Each following byte must have the form 10xxxxxx, or the lead byte is shown alone by its
    // code.
    for (size_t i = 1; whole && i < length; ++i) whole = (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80;
    if (whole) return "\"" + text.substr(at, length) + "\"";
    char code[32];
    // Below 0x80 the byte is a control character (DEL 0x7F included): a tab shows as "the control
    // character 0x09"; a stray continuation byte such as 0x80 shows as "the byte 0x80".
    std::snprintf(code, sizeof code, c < 0x80 ? "the control character 0x%02X" : "the byte 0x%02X", unsigned(c));
    return code;
}

// Quotes each name and separates them with commas, so {"best", "draft"} gives "best", "draft" with
// its quotes; an empty list gives an empty text, as in the message about an effect with no named
// parameters.
std::string joinNames(const std::vector<std::string> &names) {
    std::string out;
    for (const auto &n : names) out += (out.empty() ? "\"" : ", \"") + n + "\"";
    return out;
}

// Turns the parsed document into a Scene, checking each value where it is read; every complaint
// throws SceneError with the source and the dotted path of the field, so the first bad value ends
// the read.
class Reader {
public:
    Reader(std::string source, std::filesystem::path baseDir, const std::vector<EffectInfo> &effects)
        : source_(std::move(source)), baseDir_(std::move(baseDir)), effects_(effects) {}

    Scene read(const Json &root);

private:
    std::string source_;
    std::filesystem::path baseDir_;
    // Held by reference: the Reader must not outlive the list of effects it checks names against;
    // parseScene builds it as a temporary for one read.
    const std::vector<EffectInfo> &effects_;
    // Mutable because the reading methods are const; content() fills it so that every image layer
    // naming the same file, by any path, shares one PictureSource.
    mutable std::map<std::string, std::shared_ptr<PictureSource>> pictures_;  // by canonical path

    // An empty path leaves the field out, so a complaint about the root reads "<source>: <what>"
    // and one about a field "<source>: layers[0].type: <what>".
    [[noreturn]] void fail(const std::string &path, const std::string &what) const {
        throw SceneError(source_ + ": " + (path.empty() ? "" : path + ": ") + what);
    }

    // Only refuses what is present: a key not in `allowed` fails, but no key in the list is
    // required. Keys are checked in the file's order, so the first unknown one is reported, with
    // the list of known ones.
    void object(const Json &j, const std::string &path, std::initializer_list<const char *> allowed) const {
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

    // Builds the dotted path: "" and "camera" give "camera"; "compositions[1]" and "layers" give
    // "compositions[1].layers".
    static std::string join(const std::string &path, const std::string &key) {
        return path.empty() ? key : path + "." + key;
    }
    static std::string at(const std::string &path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

    // Accepts every JSON number kind, read as a double; infinity and NaN are refused.
    double number(const Json &j, const std::string &path) const {
        if (!j.is_number()) fail(path, "expected a number, found " + describe(j));
        const double v = j.get<double>();
        if (!std::isfinite(v)) fail(path, "expected a finite number");
        return v;
    }

    // Both bounds are inclusive: a value equal to lo or hi passes.
    double number(const Json &j, const std::string &path, double lo, double hi) const {
        const double v = number(j, path);
        if (v < lo || v > hi)
            fail(path, "out of range: " + numberText(v) + " is not in " + numberText(lo) + " to " + numberText(hi));
        return v;
    }

    // Read as a double, so 3.0 counts as the whole number 3 while 2.5 is refused; the range check
    // comes before the cast, so the cast only ever sees a value between lo and hi.
    long long integer(const Json &j, const std::string &path, long long lo, long long hi) const {
        if (!j.is_number()) fail(path, "expected a whole number, found " + describe(j));
        const double v = j.get<double>();
        if (!std::isfinite(v) || v != std::floor(v)) fail(path, "expected a whole number, found " + numberText(v));
        if (v < double(lo) || v > double(hi))
            fail(path,
                 "out of range: " + numberText(v) + " is not in " + std::to_string(lo) + " to " + std::to_string(hi));
        return static_cast<long long>(v);
    }

    bool boolean(const Json &j, const std::string &path) const {
        if (!j.is_boolean()) fail(path, "expected true or false, found " + describe(j));
        return j.get<bool>();
    }

    std::string string(const Json &j, const std::string &path) const {
        if (!j.is_string()) fail(path, "expected a string, found " + describe(j));
        return j.get<std::string>();
    }

    // 2 or 3 numbers within ±limit (the third defaults to `z`), or exactly 3 when `three` is set.
    Vec3 vector(const Json &j, const std::string &path, bool three, double limit, double z = 0) const {
        const char *expected = three ? "expected 3 numbers" : "expected 2 or 3 numbers";
        // An array of 2 or 3 values (exactly 3 when `three` is set); a longer or shorter one, or
        // anything else, fails with the same message.
        if (!j.is_array() || j.size() < (three ? 3u : 2u) || j.size() > 3) fail(path, expected);
        // Every element must be a number before any is range-checked, so a string inside the array
        // gives the general "expected" message at the array's path.
        for (const auto &e : j)
            if (!e.is_number()) fail(path, expected);
        // Each component is bounded by ±limit at its own path, such as "transform.position[1]";
        // with two values z keeps the default `z`, so a scale of [50, 50] reads as [50, 50, 100].
        Vec3 v{number(j[0], at(path, 0), -limit, limit), number(j[1], at(path, 1), -limit, limit), z};
        if (j.size() == 3) v.z = number(j[2], at(path, 2), -limit, limit);
        return v;
    }

    // [r, g, b] or [a, r, g, b], each a whole number 0 to 255.
    PF_Pixel pixel(const Json &j, const std::string &path) const {
        if (!j.is_array() || (j.size() != 3 && j.size() != 4))
            fail(path, "expected a colour: [r, g, b] or [a, r, g, b], each 0 to 255");
        // c holds alpha, red, green, blue in that order; alpha starts fully opaque so that a
        // three-value colour needs none.
        int c[4] = {255, 0, 0, 0};
        // Three values fill c from its second place, leaving alpha at 255: [10, 20, 30] gives a
        // 255, r 10, g 20, b 30; four values fill every place, alpha first.
        const size_t first = j.size() == 3 ? 1 : 0;
        for (size_t i = 0; i < j.size(); ++i) c[first + i] = static_cast<int>(integer(j[i], at(path, i), 0, 255));
        return PF_Pixel{A_u_char(c[0]), A_u_char(c[1]), A_u_char(c[2]), A_u_char(c[3])};
    }

    Color color(const Json &j, const std::string &path) const {
        const PF_Pixel p = pixel(j, path);
        // Scales each 0–255 channel to 0–1, so 255 gives 1.0 and 128 about 0.502.
        return {p.alpha / 255.0, p.red / 255.0, p.green / 255.0, p.blue / 255.0};
    }

    void nameLayers(CompDesc &comp, const std::string &prefix) const;
    void checkParents(CompDesc &comp, const std::string &prefix) const;
    void checkReferences(const CompDesc &comp, const std::string &prefix) const;
    // The index of the layer a reference names; `path` is where the reference was written.
    size_t resolve(const CompDesc &comp, const std::string &prefix, const LayerRef &ref, const std::string &path) const;
    void compositionBody(const Json &j, const std::string &prefix, CompDesc &comp) const;
    void checkCompositions(Scene &scene) const;
    // Runs after the loop check in checkCompositions, which this relies on: with a loop some
    // composition would never become ready.
    void checkNesting(const std::vector<CompDesc *> &comps, const std::vector<std::vector<size_t>> &shows,
                      const std::vector<std::string> &paths) const;
    void composition(const Json &j, const std::string &path, CompDesc &comp) const;
    CameraDesc camera(const Json &j, const std::string &path, bool inLayer) const;
    void render(const Json &j, Scene &scene) const;
    LayerDesc layer(const Json &j, const std::string &path, const CompDesc &comp) const;
    void content(const Json &j, const std::string &path, LayerDesc &layer) const;
    TransformDesc transform(const Json &j, const std::string &path, bool threeD) const;
    EffectDesc effect(const Json &j, const std::string &path) const;
    ParamSetting param(const Json &j, const std::string &path, const ParamInfo &info) const;
    // A plain value, or {"value": ..., "expression": "...", "expressionEnabled": ..., "hex": "..."}.
    ParamSetting paramEntry(const Json &j, const std::string &path, const ParamInfo &info) const;
    // One reader for both kinds of reference: a string is a name, a number a place from 1.
    template <class Ref>
    Ref nameOrPlace(const Json &j, const std::string &path, const char *expected) const;
    LayerRef layerRef(const Json &j, const std::string &path) const;
    CompRef compRef(const Json &j, const std::string &path) const;
    // The index of the composition a reference names, among the scene's (0: the first).
    size_t resolve(const std::vector<CompDesc *> &comps, const CompRef &ref, const std::string &path) const;
    std::vector<std::uint8_t> hexBytes(const Json &j, const std::string &path) const;
};

// The root is itself the first composition: its composition fields, camera and layers describe it,
// and only the root may hold render settings, further compositions and the active composition.
Scene Reader::read(const Json &root) {
    Scene scene;
    scene.source = source_;
    object(root, "", {"composition", "camera", "layers", "render", "compositions", "activeComposition"});
    // The render settings count frames at the first composition's rate, so they come after it.
    if (root.contains("composition")) composition(root["composition"], "composition", scene);
    if (root.contains("render")) render(root["render"], scene);
    // The root's camera and layers; the root must have at least one layer even when further
    // compositions are given.
    compositionBody(root, "", scene);
    if (root.contains("compositions")) {
        const Json &comps = root["compositions"];
        if (!comps.is_array()) fail("compositions", "expected an array of compositions, found " + describe(comps));
        for (size_t i = 0; i < comps.size(); ++i) {
            const std::string path = at("compositions", i);
            // A further composition may have only its own fields, a camera and layers; render
            // settings and the active composition belong to the root alone.
            object(comps[i], path, {"composition", "camera", "layers"});
            CompDesc comp;
            if (comps[i].contains("composition")) composition(comps[i]["composition"], join(path, "composition"), comp);
            compositionBody(comps[i], path, comp);
            scene.compositions.push_back(std::move(comp));
        }
    }
    if (root.contains("activeComposition"))
        scene.activeComposition = compRef(root["activeComposition"], "activeComposition");
    // Cross-composition checks wait until every composition has been read, as a composition layer
    // may show one defined after it.
    checkCompositions(scene);
    return scene;
}

// The camera and the layers of one composition (its own fields are read before).
void Reader::compositionBody(const Json &j, const std::string &prefix, CompDesc &comp) const {
    // A null camera counts as no camera, so the composition keeps its default.
    if (j.contains("camera") && !j["camera"].is_null())
        comp.camera = camera(j["camera"], join(prefix, "camera"), false);
    const std::string path = join(prefix, "layers");
    if (!j.contains("layers")) fail(path, "missing: a scene needs at least one layer");
    const Json &layers = j["layers"];
    if (!layers.is_array()) fail(path, "expected an array of layers, found " + describe(layers));
    if (layers.empty()) fail(path, "a scene needs at least one layer");
    // Reserved up front so the vector does not grow as each layer is added.
    comp.layers.reserve(layers.size());
    // Each layer gets the composition so that a layer without a size can take the composition's
    // width and height.
    for (size_t i = 0; i < layers.size(); ++i) comp.layers.push_back(layer(layers[i], at(path, i), comp));
    // The order matters: names are settled first so that references to generated names such as
    // "Layer 3" resolve; parents are then checked, and effect references last.
    nameLayers(comp, prefix);
    checkParents(comp, prefix);
    checkReferences(comp, prefix);
}

// Compositions may share a name, as the host allows; a reference to a shared name (a composition
// layer's source, the active composition) must give the place instead. A composition layer takes its
// source's size, and no composition may end up inside itself.
void Reader::checkCompositions(Scene &scene) const {
    // A scene without a name is called by its source, such as the file's path.
    if (scene.name.empty()) scene.name = source_;
    // Index 0 is the scene itself and the others follow in file order, so paths[c] below belongs
    // to comps[c]; the first composition's path is empty, so its fields show without a prefix.
    const std::vector<CompDesc *> comps = scene.allCompositions();
    std::vector<std::string> paths{""};
    for (size_t i = 0; i < scene.compositions.size(); ++i) paths.push_back(at("compositions", i));
    // Only the first composition may go unnamed; every further one needs a name to be referred to.
    for (size_t c = 1; c < comps.size(); ++c)
        if (comps[c]->name.empty())
            fail(join(paths[c], "composition.name"), "missing: a further composition needs a name");
    if (!scene.activeComposition.empty())
        scene.activeIndex = resolve(comps, scene.activeComposition, "activeComposition");
    // Which compositions each one shows, for the loop check below.
    std::vector<std::vector<size_t>> shows(comps.size());
    // Resolves each composition layer's source and copies its size, overwriting the composition
    // size the layer took while it was read.
    for (size_t c = 0; c < comps.size(); ++c)
        for (size_t i = 0; i < comps[c]->layers.size(); ++i) {
            LayerDesc &l = comps[c]->layers[i];
            if (l.type != LayerType::Composition) continue;
            l.sourceIndex = resolve(comps, l.source, at(join(paths[c], "layers"), i) + ".source");
            l.width = comps[l.sourceIndex]->width;
            l.height = comps[l.sourceIndex]->height;
            // A composition shown twice by one composition appears twice here; both the loop walk
            // and the nesting count handle repeated entries.
            shows[c].push_back(l.sourceIndex);
        }
    // A walk from each composition through what it shows; meeting the start again is a loop.
    for (size_t start = 0; start < comps.size(); ++start) {
        std::vector<char> seen(comps.size(), 0);
        std::vector<size_t> todo = shows[start];
        while (!todo.empty()) {
            const size_t c = todo.back();
            todo.pop_back();
            if (c == start)
                fail(join(paths[start], "layers"),
                     "\"" + comps[start]->name + "\" would show itself through its composition layers");
            // `seen` keeps each composition from being expanded twice in one walk, so shared inner
            // compositions and loops that do not pass through the start cannot make the walk run
            // forever.
            if (seen[c]) continue;
            seen[c] = 1;
            todo.insert(todo.end(), shows[c].begin(), shows[c].end());
        }
    }
    checkNesting(comps, shows, paths);
}

// How deep compositions nest below each one, from those that show none up (the loop check above has
// made sure there is a bottom), so that a scene too deep to render is refused now, by its field.
void Reader::checkNesting(const std::vector<CompDesc *> &comps, const std::vector<std::vector<size_t>> &shows,
                          const std::vector<std::string> &paths) const {
    const size_t n = comps.size();
    // below[c]: the longest chain of compositions shown beneath c; pending[c]: how many of c's
    // shown compositions have no final depth yet.
    std::vector<size_t> below(n, 0), pending(n);
    std::vector<std::vector<size_t>> shownBy(n);
    std::vector<size_t> ready;
    for (size_t c = 0; c < n; ++c) {
        pending[c] = shows[c].size();
        for (size_t inner : shows[c]) shownBy[inner].push_back(c);
        // Compositions that show no others are at the bottom of every chain, with a depth of 0.
        if (pending[c] == 0) ready.push_back(c);
    }
    while (!ready.empty()) {
        const size_t c = ready.back();
        ready.pop_back();
        for (size_t outer : shownBy[c]) {
            // An outer composition sits one level above each composition it shows: if A shows B
            // and B shows C, then C is 0, B is 1 and A is 2.
            below[outer] = std::max(below[outer], below[c] + 1);
            // A composition becomes ready only once every composition it shows has been settled; a
            // repeated entry in `shows` also appears twice in shownBy, so the count still reaches
            // zero.
            if (--pending[outer] == 0) ready.push_back(outer);
        }
    }
    // kMaxCompositionNesting is the limit; the complaint names the outermost composition whose
    // chain is too deep, at its layers field.
    for (size_t c = 0; c < n; ++c)
        if (below[c] > kMaxCompositionNesting)
            fail(join(paths[c], "layers"), "\"" + comps[c]->name + "\" shows compositions nested " +
                                               std::to_string(below[c]) + " deep, more than " +
                                               std::to_string(kMaxCompositionNesting));
}

// Layers without a name are called "Layer <position>" (composition layers show their source's name
// instead). Several layers may share a name; a reference to such a name must use the place.
void Reader::nameLayers(CompDesc &comp, const std::string &prefix) const {
    // Maps each given name to the first layer that has it; emplace keeps the first when several
    // share a name.
    std::map<std::string, size_t> given;
    for (size_t i = 0; i < comp.layers.size(); ++i)
        if (!comp.layers[i].name.empty()) given.emplace(comp.layers[i].name, i);
    for (size_t i = 0; i < comp.layers.size(); ++i) {
        LayerDesc &l = comp.layers[i];
        // Layers with a name of their own keep it, and composition layers are skipped.
        if (l.nameGiven || l.type == LayerType::Composition) continue;
        // The generated name counts places from 1: the third layer becomes "Layer 3".
        l.name = "Layer " + std::to_string(i + 1);
        const auto it = given.find(l.name);
        // A given name may not equal another layer's generated name: if layer 1 is named "Layer 2"
        // and layer 2 has no name, the complaint lands on layers[0].name.
        if (it != given.end())
            fail(at(join(prefix, "layers"), it->second) + ".name",
                 "\"" + l.name + "\" is already the name " + at(join(prefix, "layers"), i) +
                     " gets when it has none; give that layer a name");
    }
}

size_t Reader::resolve(const CompDesc &comp, const std::string &prefix, const LayerRef &ref,
                       const std::string &path) const {
    (void)prefix;
    // A place other than 0 means the reference gave a number, which nameOrPlace holds at 1 or
    // more; it wins over any name.
    if (ref.place != 0) {
        if (ref.place > comp.layers.size())
            fail(path, "there is no layer " + std::to_string(ref.place) + " (the composition has " +
                           std::to_string(comp.layers.size()) + ")");
        // Places count from 1 and indices from 0, so place 1 is index 0.
        return ref.place - 1;
    }
    // Counts every layer with the name and keeps the first, so a missing name and a shared name
    // each get their own complaint.
    size_t found = SIZE_MAX, count = 0;
    for (size_t i = 0; i < comp.layers.size(); ++i) {
        if (comp.layers[i].name != ref.name) continue;
        if (count++ == 0) found = i;
    }
    if (count == 0) fail(path, "no layer is named \"" + ref.name + "\"");
    if (count > 1)
        fail(path, std::to_string(count) + " layers are named \"" + ref.name +
                       "\": give the layer's place in the list (a number from 1) instead");
    return found;
}

// Layer parameters name a layer of the same composition; a camera record names one of its cameras.
void Reader::checkReferences(const CompDesc &comp, const std::string &prefix) const {
    for (size_t i = 0; i < comp.layers.size(); ++i) {
        const LayerDesc &l = comp.layers[i];
        for (size_t e = 0; e < l.effects.size(); ++e)
            for (const ParamSetting &p : l.effects[e].params) {
                // The path names the parameter as the file wrote it, such as
                // "layers[2].effects[0].params.Name".
                const std::string path = at(at(join(prefix, "layers"), i) + ".effects", e) + ".params." + p.name;
                // The index is not kept; the call only proves that the layer exists and that its
                // name is not shared.
                if (!p.layer.empty()) resolve(comp, prefix, p.layer, path);
                // A camera record must name a camera layer; the second resolve gives the same
                // index again, to name that layer in the message.
                if (p.camera && comp.layers[resolve(comp, prefix, *p.camera, path)].type != LayerType::Camera)
                    fail(path,
                         "\"" + comp.layers[resolve(comp, prefix, *p.camera, path)].name + "\" is not a camera layer");
            }
    }
}

// Every parent must exist, no layer may end up its own ancestor and no chain may be deeper than
// kMaxParentDepth. One walk per layer that stops at a layer already checked, so the whole check is
// linear in the number of layers.
void Reader::checkParents(CompDesc &comp, const std::string &prefix) const {
    const auto &layers = comp.layers;
    const size_t count = layers.size();
    const std::string list = join(prefix, "layers");
    constexpr size_t kNone = SIZE_MAX;
    // parentOf[i] holds the index of layer i's parent, or kNone when it has none; resolve refuses
    // a missing or shared name first.
    std::vector<size_t> parentOf(count, kNone);
    for (size_t i = 0; i < count; ++i) {
        if (layers[i].parentRef.empty()) continue;
        parentOf[i] = resolve(comp, prefix, layers[i].parentRef, at(list, i) + ".parent");
        comp.layers[i].parentIndex = int(parentOf[i]);
    }
    // depth[i]: 0 not reached yet, kWalking on the current walk, else 1 + the number of ancestors.
    constexpr size_t kWalking = SIZE_MAX;
    std::vector<size_t> depth(count, 0);
    std::vector<size_t> walk;
    for (size_t start = 0; start < count; ++start) {
        walk.clear();
        size_t p = start;
        // Climbs from the start, marking each layer as on this walk, until it reaches a layer
        // without a parent or one already reached before.
        while (p != kNone && depth[p] == 0) {
            depth[p] = kWalking;
            walk.push_back(p);
            p = parentOf[p];
        }
        // Stopping at a layer that is on this very walk means the chain came back to itself.
        if (p != kNone && depth[p] == kWalking) {
            // The walk met itself: the loop is the part of it from p on. Report its first layer.
            const auto from = std::find(walk.begin(), walk.end(), p);
            // The loop is reported at its lowest index, so the same loop is always named at the
            // same layer whichever start found it. With parents 0→2, 2→1 and 1→2, the walk is [0,
            // 2, 1], the loop is [2, 1], and layers[1].parent is reported, not layer 0, which only
            // leads into the loop.
            const size_t first = *std::min_element(from, walk.end());
            fail(at(list, first) + ".parent", "\"" + layers[first].parent + "\" makes a parent loop");
        }
        // The walk ended at a layer without a parent (depth 0) or at one whose depth is settled,
        // so counting goes on from that depth.
        size_t d = p == kNone ? 0 : depth[p];
        // Depths are given from the top of the walk down, each one more than its parent's, so each
        // layer is settled once and later walks stop at it.
        for (auto it = walk.rbegin(); it != walk.rend(); ++it) {
            depth[*it] = ++d;
            // A depth counts the layer itself, so a layer with 1000 ancestors has depth 1001 and
            // passes, while one with 1001 ancestors is refused.
            if (d > kMaxParentDepth + 1)
                fail(at(list, *it) + ".parent",
                     "the chain of parents is deeper than " + std::to_string(kMaxParentDepth) + " layers");
        }
    }
}

void Reader::composition(const Json &j, const std::string &path, CompDesc &scene) const {
    object(j, path, {"name", "width", "height", "pixelAspect", "background", "frameRate"});
    if (j.contains("name")) {
        scene.name = string(j["name"], path + ".name");
        // A composition's name may be left out, but not given as an empty string.
        if (scene.name.empty()) fail(path + ".name", "empty");
    }
    if (j.contains("width")) scene.width = int(integer(j["width"], path + ".width", 1, kMaxSide));
    if (j.contains("height")) scene.height = int(integer(j["height"], path + ".height", 1, kMaxSide));
    if (j.contains("pixelAspect")) {
        const Json &pa = j["pixelAspect"];
        const std::string p = path + ".pixelAspect";
        if (pa.is_array()) {
            if (pa.size() != 2) fail(p, "expected a number or [numerator, denominator]");
            // Numerator and denominator are each whole numbers from 1 to 1000000.
            scene.pixelAspect.num = A_long(integer(pa[0], at(p, 0), 1, 1000000));
            scene.pixelAspect.den = A_u_long(integer(pa[1], at(p, 1), 1, 1000000));
            // The same bounds as the decimal form below.
            const double ratio = double(scene.pixelAspect.num) / double(scene.pixelAspect.den);
            if (ratio < 0.01 || ratio > 100) fail(p, "out of range: " + numberText(ratio) + " is not in 0.01 to 100");
        } else {
            // A decimal ratio to a fraction over 10000 is precise enough for every aspect in use.
            const double v = number(pa, p, 0.01, 100);
            // A ratio becomes a fraction over 10000 in lowest terms: 0.9 gives 9000, gcd(9000,
            // 10000) is 1000, so 9/10; 1.0 gives 10000/10000 and then 1/1.
            const long num = std::lround(v * 10000);
            const long divisor = std::gcd(num, 10000L);
            scene.pixelAspect = {A_long(num / divisor), A_u_long(10000 / divisor)};
        }
    }
    // Multiplied in long long so that two sides of up to 16384 cannot overflow an int; the check
    // also covers a width or height left at its default.
    if (static_cast<long long>(scene.width) * scene.height > kMaxPixels)
        fail(path, std::to_string(scene.width) + " × " + std::to_string(scene.height) + " is more than " +
                       std::to_string(kMaxPixels) + " pixels");
    if (j.contains("background")) scene.background = color(j["background"], path + ".background");
    // A rate may be a number or a [numerator, denominator] pair.
    if (j.contains("frameRate") && j["frameRate"].is_array()) {
        // [numerator, denominator], as saved projects keep rates such as 30000/1001 exactly.
        const Json &fr = j["frameRate"];
        const std::string p = path + ".frameRate";
        if (fr.size() != 2) fail(p, "expected a number or [numerator, denominator]");
        scene.frameRate.num = A_long(integer(fr[0], at(p, 0), 1, 1000000));
        scene.frameRate.den = A_u_long(integer(fr[1], at(p, 1), 1, 1000000));
        const double fps = double(scene.frameRate.num) / double(scene.frameRate.den);
        // The same 1 to 1000 frames per second as the decimal form.
        if (fps < 1 || fps > 1000) fail(p, "out of range: " + numberText(fps) + " is not in 1 to 1000");
    } else if (j.contains("frameRate")) {
        const double fps = number(j["frameRate"], path + ".frameRate", 1, 1000);
        // A decimal rate becomes a fraction over 1000: 29.97 gives 29970, gcd(29970, 1000) is 10,
        // so 2997/100; 24 gives 24000/1000 and then 24/1.
        const long num = std::lround(fps * 1000);
        const long divisor = std::gcd(num, 1000L);
        scene.frameRate = {A_long(num / divisor), A_u_long(1000 / divisor)};
    }
}

// The scene's camera object, or the same fields on a camera layer (whose own fields the layer checks).
CameraDesc Reader::camera(const Json &j, const std::string &path, bool inLayer) const {
    // On a camera layer, layer() has already checked the keys against its own list, so they are
    // not checked again here.
    if (!inLayer) object(j, path, {"position", "pointOfInterest", "zoom"});
    // Inside a layer the caller passes a path that already ends in ".", so field names are
    // appended directly.
    const std::string base = inLayer ? path : path + ".";
    CameraDesc c;
    // Position is the only required camera field.
    if (!j.contains("position")) fail(base + "position", "missing: a camera needs a position");
    c.position = vector(j["position"], base + "position", true, kMaxCoordinate);
    if (j.contains("pointOfInterest")) {
        c.pointOfInterest = vector(j["pointOfInterest"], base + "pointOfInterest", true, kMaxCoordinate);
        const Vec3 &a = c.position, &b = *c.pointOfInterest;
        // A point of interest is refused only when all three coordinates equal the position's.
        if (a.x == b.x && a.y == b.y && a.z == b.z) fail(base + "pointOfInterest", "equals the camera's position");
    }
    // Zoom from 1 to 1e6.
    if (j.contains("zoom")) c.zoom = number(j["zoom"], base + "zoom", 1, 1e6);
    return c;
}

void Reader::render(const Json &j, Scene &scene) const {
    const std::string path = "render";
    object(j, path, {"bitDepth", "quality", "downsample", "time", "frame"});
    if (j.contains("bitDepth")) {
        // The bounds of 8 to 32 come first; parseBitDepth then decides which values within them
        // are accepted, and 8, 16 and 32 are what the message offers.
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
        // Downsampling is one whole number for both directions, or [x, y] for each on its own.
        if (d.is_array()) {
            if (d.size() != 2) fail(p, "expected a whole number or [x, y]");
            scene.render.downsampleX = int(integer(d[0], at(p, 0), 1, kMaxDownsample));
            scene.render.downsampleY = int(integer(d[1], at(p, 1), 1, kMaxDownsample));
        } else {
            scene.render.downsampleX = scene.render.downsampleY = int(integer(d, p, 1, kMaxDownsample));
        }
    }
    // Both are positions in time, so giving both is refused rather than letting one win.
    if (j.contains("time") && j.contains("frame")) fail(path + ".frame", "give either time or frame, not both");
    if (j.contains("time")) {
        // Milliseconds are as fine as a frame time needs and keep a day within the host's 32-bit value.
        const double seconds = number(j["time"], path + ".time", 0, 86400);
        // Seconds become milliseconds: 1.5 gives {1500, 1000}, and the upper bound of 86400 gives
        // 86400000, below 0x7FFFFFFF.
        scene.render.time = {A_long(std::lround(seconds * 1000)), 1000};
    }
    if (j.contains("frame")) {
        // Frames count at the composition's rate; the composition is read before the render settings.
        const auto frame = integer(j["frame"], path + ".frame", 0, 10000000);
        // A frame is frame × den / num seconds; at 30000/1001, frame 300 gives {300300, 30000},
        // which is 10.01 seconds.
        const long long value = frame * static_cast<long long>(scene.frameRate.den);
        // The value must fit the signed 32-bit numerator that the time holds.
        if (value > 0x7FFFFFFF) fail(path + ".frame", "too far into the composition");
        scene.render.time = {A_long(value), A_u_long(scene.frameRate.num)};
    }
}

LayerDesc Reader::layer(const Json &j, const std::string &path, const CompDesc &scene) const {
    if (!j.is_object()) fail(path, "expected an object, found " + describe(j));
    LayerDesc l;
    // The type is read first, because it decides which fields the layer may have.
    if (!j.contains("type")) fail(path + ".type", "missing: one of " + joinNames(kLayerTypeNames));
    const std::string type = string(j["type"], path + ".type");
    const auto named = std::find(kLayerTypeNames.begin(), kLayerTypeNames.end(), type);
    if (named == kLayerTypeNames.end())
        fail(path + ".type", "unknown layer type \"" + type + "\" (known: " + joinNames(kLayerTypeNames) + ")");
    // The place of the name in kLayerTypeNames is the enumerator, which relies on the list keeping
    // the enum's order.
    l.type = LayerType(named - kLayerTypeNames.begin());
    const bool camera = l.type == LayerType::Camera;
    // A camera layer takes camera fields in place of a size, content, transform and effects.
    if (camera)
        object(j, path, {"name", "type", "sourceName", "video", "parent", "position", "pointOfInterest", "zoom"});
    else
        object(j, path,
               {"name", "type", "sourceName", "threeD", "size", "transform", "parent", "content", "effects", "video",
                "effectsActive", "quality", "source"});
    if (j.contains("name")) {
        l.name = string(j["name"], path + ".name");
        l.nameGiven = true;
    }
    if (j.contains("sourceName")) l.sourceName = string(j["sourceName"], path + ".sourceName");
    if (j.contains("video")) l.video = boolean(j["video"], path + ".video");
    if (j.contains("effectsActive")) l.effectsActive = boolean(j["effectsActive"], path + ".effectsActive");
    if (j.contains("quality")) {
        const std::string q = string(j["quality"], path + ".quality");
        const auto it = std::find(kQualityNames.begin(), kQualityNames.end(), q);
        if (it == kQualityNames.end()) fail(path + ".quality", "expected one of " + joinNames(kQualityNames));
        l.quality = LayerQualityDesc(it - kQualityNames.begin());
    }
    if (l.type == LayerType::Composition) {
        if (!j.contains("source")) fail(path + ".source", "missing: the name of the composition it shows");
        l.source = compRef(j["source"], path + ".source");
    } else if (j.contains("source")) {
        fail(path + ".source", "only a composition layer has a source composition");
    }
    if (j.contains("parent")) {
        const Json &parent = j["parent"];
        l.parentRef = layerRef(parent, path + ".parent");
        // Keeps the parent as written, a name or a place number, for the parent-loop message.
        l.parent = parent.is_string() ? l.parentRef.name : std::to_string(l.parentRef.place);
        if (l.parentRef.empty()) fail(path + ".parent", "empty");
    }
    // A camera layer ends here: its position, point of interest and zoom are read from the layer's
    // own object.
    if (camera) {
        l.camera = this->camera(j, path + ".", true);
        return l;
    }
    // Cameras and lights live in 3D space.
    if (l.type == LayerType::Light) l.threeD = true;
    if (j.contains("threeD")) l.threeD = boolean(j["threeD"], path + ".threeD");
    if (j.contains("size")) {
        const Json &s = j["size"];
        if (l.type == LayerType::Image) fail(path + ".size", "an image layer takes its picture's size");
        if (l.type == LayerType::Composition) fail(path + ".size", "a composition layer takes its source's size");
        if (l.type == LayerType::Light) fail(path + ".size", "a light has no size");
        // Two values are required before either is read, so s[1] is never read from a shorter
        // array.
        if (!s.is_array() || s.size() != 2) fail(path + ".size", "expected [width, height]");
        l.width = int(integer(s[0], path + ".size[0]", 1, kMaxSide));
        l.height = int(integer(s[1], path + ".size[1]", 1, kMaxSide));
        if (static_cast<long long>(l.width) * l.height > kMaxPixels)
            fail(path + ".size", std::to_string(l.width) + " × " + std::to_string(l.height) + " is more than " +
                                     std::to_string(kMaxPixels) + " pixels");
    }
    if (j.contains("content"))
        content(j["content"], path + ".content", l);
    else if (l.type == LayerType::Image)
        fail(path + ".content.file", "missing: an image layer needs a PNG file");
    else if (l.type == LayerType::Gradient)
        fail(path + ".content", "missing: a gradient needs \"from\" and \"to\"");
    // An image layer without a size takes the size of its picture, known from the PNG header read
    // in content().
    if (l.type == LayerType::Image && l.width == 0) {
        l.width = l.pictureSource->width;
        l.height = l.pictureSource->height;
    }
    // Every other layer without a size takes the composition's size; a composition layer gets its
    // source's size later in checkCompositions.
    if (l.width == 0) {
        l.width = scene.width;
        l.height = scene.height;
    }
    // Read after threeD is settled, because an orientation and a three-angle rotation are only
    // accepted on a 3D layer.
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

void Reader::content(const Json &j, const std::string &path, LayerDesc &l) const {
    switch (l.type) {
    case LayerType::Solid:
    case LayerType::Shape:
        // Solids and shapes take only a colour; a missing colour keeps the layer's default.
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
                // Named directions are angles in degrees: horizontal 0, vertical 90, diagonal 45.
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
                // A number is an angle in degrees from -360 to 360.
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
        // A relative file is found from baseDir_, which loadScene sets to the folder that holds
        // the scene file.
        if (file.is_relative()) file = baseDir_ / file;
        std::error_code ec;
        // With an error code, a path that cannot be examined counts as not a folder; readPngHeader
        // then reports it.
        if (std::filesystem::is_directory(file, ec))
            fail(path + ".file", "\"" + name + "\": is a folder, not a PNG file");
        // Layers that show the same file share one decoded picture.
        std::filesystem::path key = std::filesystem::weakly_canonical(file, ec);
        if (ec) key = file;
        // operator[] creates an empty entry for a new key, which the block below fills.
        auto &cached = pictures_[key.string()];
        if (!cached) {
            // The header alone for now: the size the layer takes, and what decoding will cost.
            PngHeader header;
            try {
                // Only the header is read here; decoding waits for decodePictures, which
                // parseScene may defer.
                header = readPngHeader(file.string());
            } catch (const PngError &e) {
                fail(path + ".file", "\"" + name + "\": " + e.what());
            }
            cached = std::make_shared<PictureSource>();
            cached->file = file;
            // Kept so that a later decoding error names the layer's field, in the same form as the
            // other messages.
            cached->where = source_ + ": " + path + ".file: \"" + name + "\"";
            cached->width = header.width;
            cached->height = header.height;
            cached->depth = header.depth;
            cached->decodeBytes = decodePeakBytes(header);
        }
        l.pictureSource = cached;
        l.pictureFile = file;
        break;
    }
    case LayerType::Null:
    case LayerType::Light:
    case LayerType::Camera:
    case LayerType::Composition:
        // These types take no content, so only an empty object passes: "content": {} is accepted
        // and anything with a key is refused.
        if (!j.is_object() || !j.empty()) fail(path, "a " + kLayerTypeNames[size_t(l.type)] + " layer has no content");
        break;
    }
}

TransformDesc Reader::transform(const Json &j, const std::string &path, bool threeD) const {
    object(j, path, {"anchor", "position", "scale", "orientation", "rotation", "opacity"});
    TransformDesc t;
    if (j.contains("anchor")) t.anchor = vector(j["anchor"], path + ".anchor", false, kMaxCoordinate);
    if (j.contains("position")) t.position = vector(j["position"], path + ".position", false, kMaxCoordinate);
    // The third scale component defaults to 100 percent, so a 2-number scale leaves z unchanged.
    if (j.contains("scale")) t.scale = vector(j["scale"], path + ".scale", false, kMaxScale, 100);
    if (j.contains("orientation")) {
        if (!threeD) fail(path + ".orientation", "only a 3D layer has an orientation");
        t.orientation = vector(j["orientation"], path + ".orientation", true, kMaxAngle);
    }
    if (j.contains("rotation")) {
        const Json &r = j["rotation"];
        // One number turns the layer about z, for 2D and 3D layers alike; three numbers are for 3D
        // layers only.
        if (r.is_number()) {
            t.rotation.z = number(r, path + ".rotation", -kMaxAngle, kMaxAngle);
        } else {
            if (!threeD) fail(path + ".rotation", "a 2D layer turns about z only: expected one number");
            t.rotation = vector(r, path + ".rotation", true, kMaxAngle);
        }
    }
    // Opacity in percent, 0 to 100.
    if (j.contains("opacity")) t.opacity = number(j["opacity"], path + ".opacity", 0, 100);
    return t;
}

EffectDesc Reader::effect(const Json &j, const std::string &path) const {
    object(j, path, {"name", "params", "hidden", "sequenceData"});
    if (!j.contains("name")) fail(path + ".name", "missing: the effect's display name");
    const std::string name = string(j["name"], path + ".name");
    // Effects are matched by display name; the first installed effect with that name is used.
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
    // A parameter by its name, or by "#" and its index where several share the name.
    const auto findParam = [&](const std::string &key) {
        // "#" followed by 1 to 6 digits is an index; under 8 characters keeps the number within
        // what stoi can read. "#", "#1a" and longer forms fall through to a lookup by name.
        if (key.size() > 1 && key[0] == '#' && key.find_first_not_of("0123456789", 1) == std::string::npos &&
            key.size() < 8) {
            const PF_ParamIndex index = std::stoi(key.substr(1));
            return std::find_if(info->params.begin(), info->params.end(),
                                [&](const ParamInfo &pinfo) { return pinfo.index == index; });
        }
        return std::find_if(info->params.begin(), info->params.end(),
                            [&](const ParamInfo &pinfo) { return !key.empty() && pinfo.name == key; });
    };
    if (j.contains("sequenceData")) e.sequence = hexBytes(j["sequenceData"], path + ".sequenceData");
    if (j.contains("hidden")) {
        const Json &hidden = j["hidden"];
        const std::string p = path + ".hidden";
        if (!hidden.is_array()) fail(p, "expected an array of parameter names, found " + describe(hidden));
        // The list exists once the field is present, so "hidden": [] differs from no hidden field
        // at all.
        e.hidden.emplace();
        for (size_t i = 0; i < hidden.size(); ++i) {
            const std::string pname = string(hidden[i], at(p, i));
            const auto pi = findParam(pname);
            if (pi == info->params.end()) fail(at(p, i), "\"" + name + "\" has no parameter named \"" + pname + "\"");
            e.hidden->push_back(pi->index);
        }
    }
    if (!j.contains("params")) return e;
    const Json &params = j["params"];
    if (!params.is_object())
        fail(path + ".params", "expected an object of parameter values, found " + describe(params));
    // Parameters are applied in the order the file gives them, as the document keeps its keys in
    // order.
    for (auto it = params.begin(); it != params.end(); ++it) {
        const std::string p = path + ".params." + it.key();
        const auto pi = findParam(it.key());
        if (pi == info->params.end()) {
            std::vector<std::string> known;
            // Group starts and ends and parameters without a name cannot be set by name, so the
            // hint leaves them out.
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

ParamSetting Reader::paramEntry(const Json &j, const std::string &path, const ParamInfo &info) const {
    // Any value that is not an object is a plain value; an object is always the entry form, so a
    // parameter never takes an object as its plain value.
    if (!j.is_object()) return param(j, path, info);
    object(j, path, {"value", "expression", "expressionEnabled", "hex"});
    ParamSetting s;
    // Bytes fill an arbitrary-data parameter directly; without a value the setting holds the
    // flattened bytes only.
    if (j.contains("hex")) {
        if (info.type != PF_Param_ARBITRARY_DATA) fail(path + ".hex", "only an arbitrary-data parameter takes bytes");
        if (j.contains("value")) fail(path + ".value", "give either the bytes or a value, not both");
        s.name = info.name;
        s.index = info.index;
        s.type = info.type;
        s.hasValue = false;
        s.flat = hexBytes(j["hex"], path + ".hex");
        if (s.flat->empty()) fail(path + ".hex", "empty");
    } else if (!j.contains("expression")) {
        fail(path + ".expression", "missing: the expression's text (or give the parameter a plain value)");
    } else if (j.contains("value")) {
        // The value is checked as a plain value would be, then the expression is attached below.
        s = param(j["value"], path + ".value", info);
    } else {
        // An expression without a value keeps the parameter's own value and only sets the
        // expression.
        s.name = info.name;
        s.index = info.index;
        s.type = info.type;
        s.hasValue = false;
    }
    if (j.contains("expression")) {
        const std::string text = string(j["expression"], path + ".expression");
        // Text of nothing but spaces, tabs and line breaks counts as empty.
        if (text.find_first_not_of(" \t\r\n") == std::string::npos) fail(path + ".expression", "empty");
        s.expression = text;
    }
    if (j.contains("expressionEnabled")) {
        // The switch only applies to an expression given in the same entry.
        if (s.expression.empty()) fail(path + ".expressionEnabled", "there is no expression to switch");
        s.expressionEnabled = boolean(j["expressionEnabled"], path + ".expressionEnabled");
    }
    return s;
}

// A layer or a composition by name, or by its place from 1; `expected` says which, for the message
// about anything else.
template <class Ref>
Ref Reader::nameOrPlace(const Json &j, const std::string &path, const char *expected) const {
    // A string is always a name, even "3"; only a JSON number gives a place.
    Ref ref;
    if (j.is_string())
        ref.name = j.get<std::string>();
    else if (j.is_number())
        ref.place = size_t(integer(j, path, 1, 100000000));
    else
        fail(path, std::string("expected ") + expected + ", found " + describe(j));
    return ref;
}

LayerRef Reader::layerRef(const Json &j, const std::string &path) const {
    return nameOrPlace<LayerRef>(j, path, "a layer's name or its place in the list (from 1)");
}

CompRef Reader::compRef(const Json &j, const std::string &path) const {
    return nameOrPlace<CompRef>(j, path, "a composition's name or its place among the compositions (from 1)");
}

size_t Reader::resolve(const std::vector<CompDesc *> &comps, const CompRef &ref, const std::string &path) const {
    if (ref.place != 0) {
        if (ref.place > comps.size())
            fail(path, "there is no composition " + std::to_string(ref.place) + " (the scene has " +
                           std::to_string(comps.size()) + ")");
        // As with layers, place 1 is the first composition, the scene itself.
        return ref.place - 1;
    }
    size_t found = SIZE_MAX, count = 0;
    for (size_t c = 0; c < comps.size(); ++c) {
        if (comps[c]->name != ref.name) continue;
        if (count++ == 0) found = c;
    }
    if (count == 0) fail(path, "no composition is named \"" + ref.name + "\"");
    if (count > 1)
        fail(path, std::to_string(count) + " compositions are named \"" + ref.name +
                       "\": give the composition's place (a number from 1, the first composition being 1) instead");
    return found;
}

// Bytes as an even number of hexadecimal digits.
std::vector<std::uint8_t> Reader::hexBytes(const Json &j, const std::string &path) const {
    const std::string text = string(j, path);
    // Two digits make a byte, so an odd count is refused before any digit is read.
    if (text.size() % 2) fail(path, "expected an even number of hexadecimal digits");
    // The bound is in bytes, so the text may hold up to twice kMaxRecordBytes digits.
    if (text.size() / 2 > kMaxRecordBytes)
        fail(path, "more than " + std::to_string(kMaxRecordBytes) + " bytes, too many for a record");
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    // Returns the digit's value 0 to 15 for either case of letters; any other character ends the
    // read through fail, which does not return.
    const auto digit = [&](size_t at) -> unsigned {
        const char c = text[at];
        if (c >= '0' && c <= '9') return unsigned(c - '0');
        if (c >= 'a' && c <= 'f') return unsigned(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return unsigned(c - 'A' + 10);
        // Every character before is a digit, so the byte's place is the character's.
        fail(path,
             "expected hexadecimal digits, found " + characterAt(text, at) + " at digit " + std::to_string(at + 1));
    };
    // The first digit of each pair is the high half: "A0" gives 0xA0, "0a" gives 0x0A.
    for (size_t i = 0; i < text.size(); i += 2) bytes.push_back(std::uint8_t(digit(i) << 4 | digit(i + 1)));
    return bytes;
}

ParamSetting Reader::param(const Json &j, const std::string &path, const ParamInfo &info) const {
    ParamSetting s;
    s.name = info.name;
    s.index = info.index;
    s.type = info.type;
    switch (info.type) {
    case PF_Param_POPUP: {
        // Popup items count from 1, so n is both the number of items and the highest valid choice.
        const long long n = static_cast<long long>(info.items.size());
        if (j.is_string()) {
            const std::string text = j.get<std::string>();
            const auto item = std::find(info.items.begin(), info.items.end(), text);
            if (item == info.items.end()) fail(path, "\"" + text + "\" is not one of " + joinNames(info.items));
            // A popup value by name becomes its place from 1: with items "Low" and "High", "High"
            // gives 2.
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
        // A slider takes whole numbers within its valid range, with the bounds cut to whole
        // numbers.
        s.number = double(integer(j, path, (long long)info.validMin, (long long)info.validMax));
        break;
    case PF_Param_FLOAT_SLIDER: {
        // The valid range is single precision (0.1 is stored as 0.100000001), so the value is compared
        // as the single-precision number the effect will read.
        const double v = number(j, path);
        const float f = static_cast<float>(v);
        // With a valid minimum of 0.1, the double 0.1 lies just below the widened float
        // 0.100000001 and would be refused, while as a float it equals the bound and passes.
        if (!(f >= static_cast<float>(info.validMin) && f <= static_cast<float>(info.validMax)))
            fail(path, "out of range: " + numberText(v) + " is not in " + numberText(float(info.validMin)) + " to " +
                           numberText(float(info.validMax)));
        // The double is kept as written; only the range check uses the float.
        s.number = v;
        break;
    }
    case PF_Param_FIX_SLIDER:
    // Fixed sliders and angles are checked against their valid range as doubles, bounds included.
    case PF_Param_ANGLE: s.number = number(j, path, info.validMin, info.validMax); break;
    case PF_Param_LAYER:
        // null: no layer chosen
        s.hasValue = false;
        // A layer parameter keeps only the reference here; checkReferences resolves it once every
        // layer of the composition has been read.
        if (!j.is_null()) s.layer = layerRef(j, path);
        break;
    case PF_Param_ARBITRARY_DATA:
        // Only the projection camera's record is known here; any other record comes as bytes.
        if (info.name != kCameraRecordParam)
            fail(path, "this parameter takes its value as flattened bytes: {\"hex\": \"...\"}");
        s.hasValue = false;
        s.camera = layerRef(j, path);
        break;
    // Any type not listed above is refused, whether given plainly or as the value of an entry
    // object.
    default: fail(path, "this parameter takes no value from a scene");
    }
    return s;
}

}  // namespace

// Splits on "|": "A|B|C" gives three items, "A||B" keeps an empty middle item, and "" gives one
// empty item; only a null pointer gives no items.
std::vector<std::string> splitPopupItems(const char *names) {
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
    // The text after the last separator is always an item, even when empty, so "A|" gives "A" and
    // "".
    items.push_back(current);
    return items;
}

Scene parseScene(const std::string &text, const std::string &source, const std::filesystem::path &baseDir,
                 const std::vector<EffectInfo> &effects, const LoadOptions &options) {
    // The JSON is read within the memory budget first, then checked into a Scene; both throw
    // SceneError.
    Scene scene = Reader(source, baseDir, effects).read(parseSceneJson(text, source, options.memoryBudget));
    // Decoding may be deferred so that the caller can run decodePictures later, with its progress
    // callback.
    if (!options.deferPictures) decodePictures(scene);
    return scene;
}

void decodePictures(Scene &scene, const std::function<void(size_t, size_t)> &onPicture) {
    std::vector<LayerDesc *> layers;
    // Counts the distinct files still to decode, so that the progress total counts files, not the
    // layers that show them.
    std::set<const PictureSource *> files;
    for (CompDesc *comp : scene.allCompositions())
        for (LayerDesc &l : comp->layers)
            if (l.pictureSource && !l.picture) {
                layers.push_back(&l);
                if (!l.pictureSource->decoded) files.insert(l.pictureSource.get());
            }
    size_t done = 0;
    for (LayerDesc *l : layers) {
        PictureSource &source = *l->pictureSource;
        // Each file is decoded once; later layers that show it take the same decoded image.
        if (!source.decoded) {
            try {
                source.decoded = std::make_shared<const host::Image>(readPng(source.file.string()));
            } catch (const PngError &e) {
                // `where` names the scene and the field that first named the file, so a decoding
                // error points at that field.
                throw SceneError(source.where + ": " + e.what());
            }
            // Progress is reported per decoded file: done counts from 1 up to the number of
            // distinct files.
            if (onPicture) onPicture(++done, files.size());
        }
        l->picture = source.decoded;
    }
}

namespace {

// Whole MiB, rounded down.
std::string sizeText(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The text read so far may take no more than the budget; the document then gets what is left of it.
LoadOptions afterReading(const std::string &source, const std::string &text, const LoadOptions &options) {
    LoadOptions rest = options;
    // A budget of 0 means no bound, and the options pass through unchanged.
    if (!options.memoryBudget) return rest;
    // Capacity, not size, is what the text holds in memory; a text that takes the whole budget
    // leaves nothing for the document.
    if (text.capacity() >= options.memoryBudget)
        throw SceneError(source +
                         ": the scene file alone takes more memory than the limit leaves for it (--max-memory)");
    // The document gets what is left: with a budget of 100 MiB and a text of 8 MiB capacity,
    // parseSceneJson may use 92 MiB.
    rest.memoryBudget -= text.capacity();
    return rest;
}

}  // namespace

Scene loadScene(std::istream &in, const std::string &source, const std::filesystem::path &baseDir,
                const std::vector<EffectInfo> &effects, const LoadOptions &options) {
    std::string text;
    char buffer[65536];
    // The last read returns fewer bytes and fails, but gcount still holds them, so the final
    // partial chunk is appended; the loop ends when a read brings nothing.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        text.append(buffer, static_cast<size_t>(in.gcount()));
        // Checked after each chunk, so reading stops at most one chunk beyond the limit.
        if (text.size() > kMaxSceneBytes)
            throw SceneError(source + ": larger than " + sizeText(kMaxSceneBytes) + ", too large for a scene file");
        // Only to throw as soon as the growing text takes the whole budget; the options it returns
        // are recomputed once the text is complete.
        afterReading(source, text, options);
    }
    // bad() marks a failed read, unlike reaching the end, which only sets eof and fail.
    if (in.bad()) throw SceneError(source + ": cannot read the scene: " + std::strerror(errno));
    // The budget left is worked out from the final capacity of the text.
    return parseScene(text, source, baseDir, effects, afterReading(source, text, options));
}

Scene loadScene(const std::filesystem::path &file, const std::vector<EffectInfo> &effects, const LoadOptions &options) {
    const std::string source = file.string();
    unsigned long long size = 0;
    InputFile in;
    try {
        in = openRegularFile(file, "scene file", size);
    } catch (const InputError &e) {
        throw SceneError(source + ": " + e.what());
    }
    // The size reported at opening refuses an overlarge file before any of it is read.
    if (size > kMaxSceneBytes)
        throw SceneError(source + ": larger than " + sizeText(kMaxSceneBytes) + ", too large for a scene file");
    std::string text;
    // Reserving the reported size lets the text be read without growing, as long as the file has
    // not grown.
    text.reserve(static_cast<size_t>(size));
    // The reserved capacity alone is checked against the budget before a byte is read.
    afterReading(source, text, options);
    // Read to the end: the file may have grown since its size was taken.
    char buffer[65536];
    size_t n;
    // Reads until fread returns nothing; the size limit is checked after each chunk.
    while ((n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0) {
        text.append(buffer, n);
        if (text.size() > kMaxSceneBytes)
            throw SceneError(source + ": larger than " + sizeText(kMaxSceneBytes) + ", too large for a scene file");
    }
    // ferror tells a failed read apart from the end of the file, which also ends the loop.
    if (std::ferror(in.get())) throw SceneError(source + ": cannot read the scene: " + std::strerror(errno));
    // Relative image paths are found beside the scene file, through its parent folder.
    return parseScene(text, source, file.parent_path(), effects, afterReading(source, text, options));
}

}  // namespace msv::cli
