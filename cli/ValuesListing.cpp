#include "ValuesListing.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace msv::cli {

namespace {

std::string numberText(double v) {
    std::ostringstream s;
    s.precision(10);
    if (std::abs(v) < 1e-9) v = 0;  // rounding left over from the matrices, e.g. 7e-15 for 0
    s << v;
    return s.str();
}

// "[a, b, ...]". Appended piece by piece: GCC 12 misreads `"[" + std::string` as an overlapping copy.
std::string listText(std::initializer_list<double> values) {
    std::string text = "[";
    for (const double v : values) {
        if (text.size() > 1) text += ", ";
        text += numberText(v);
    }
    return text += "]";
}

// The n-th (1-based) item of a popup's "A|B|C" list.
std::string popupItem(const PF_ParamDef &def, long n) {
    const char *names = def.u.pd.u.namesptr;
    if (!names) return {};
    std::string all(names);
    long i = 1;
    size_t from = 0;
    for (size_t bar = all.find('|'); i < n && bar != std::string::npos; bar = all.find('|', from), ++i) from = bar + 1;
    if (i != n) return {};
    const size_t to = all.find('|', from);
    return all.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// The value as the listing shows it, or nothing for parameters without a value (groups, layers).
std::string valueText(const host::Stream &s, const AEGP_StreamVal &v) {
    switch (s.paramType()) {
    case PF_Param_SLIDER:
    case PF_Param_FIX_SLIDER:
    case PF_Param_FLOAT_SLIDER:
    case PF_Param_ANGLE: return numberText(v.one_d);
    case PF_Param_CHECKBOX: return v.one_d != 0 ? "on" : "off";
    case PF_Param_POPUP: {
        const std::string item = popupItem(s.def(), static_cast<long>(v.one_d));
        return numberText(v.one_d) + (item.empty() ? "" : " (" + item + ")");
    }
    case PF_Param_COLOR: return listText({v.color.red, v.color.green, v.color.blue, v.color.alpha});
    case PF_Param_POINT: return listText({v.two_d.x, v.two_d.y});
    default: return {};
    }
}

// A layer as the listing names it: its place in its composition (from 1) and its name.
std::string layerText(const host::Layer &layer) {
    return "layer " + std::to_string(layer.index()) + " \"" + layer.shownName() + "\"";
}

// An arbitrary-data parameter's record as the effect flattens it, in hexadecimal; the projection
// camera's record also by the camera it names (its ordinal among the composition's cameras from the
// top, in its last four bytes, little-endian).
std::string recordText(host::Host &host, host::EffectInstance &fx, PF_ParamIndex index) {
    std::vector<std::uint8_t> bytes;
    const host::CommandResult r = host.flattenArbitrary(fx, index, bytes);
    if (r.err != PF_Err_NONE) return "(the effect could not flatten it: error " + std::to_string(r.err) + ")";
    static const char digits[] = "0123456789abcdef";
    std::string text = "record ";
    for (std::uint8_t b : bytes) (text += digits[b >> 4]) += digits[b & 15];
    if (fx.stream(index).name() == kCameraRecordParam && bytes.size() == 16) {
        const std::uint32_t ordinal = std::uint32_t(bytes[12]) | std::uint32_t(bytes[13]) << 8 |
                                      std::uint32_t(bytes[14]) << 16 | std::uint32_t(bytes[15]) << 24;
        const std::vector<host::Layer *> &cameras = fx.layer().comp().cameraLayers();
        text += ordinal < cameras.size() ? " (" + layerText(*cameras[ordinal]) + ")" : std::string(" (no camera)");
    }
    return text;
}

// The camera the composition is seen through: its layer, or the host's default one.
void printCamera(std::ostream &out, const host::Composition &comp) {
    const host::Layer *camera = comp.activeCamera();
    const A_Matrix4 m = comp.cameraMatrix(camera);
    out << "camera: " << (camera ? layerText(*camera) : std::string("the default camera")) << " at "
        << listText({m.mat[3][0], m.mat[3][1], m.mat[3][2]});
    if (camera && camera->camera.pointOfInterest) {
        const A_FloatPoint3 &p = *camera->camera.pointOfInterest;
        out << ", looking at " << listText({p.x, p.y, p.z});
    }
    out << ", zoom " << numberText(comp.cameraZoom(camera)) << "\n";
}

}  // namespace

void printValues(std::ostream &out, host::Host &host, const BuiltScene &built, A_Time time) {
    // One time of an unchanging project: an expression that fails is run once, not once per reader.
    const host::ExpressionHold sameProject(host);
    out << "parameter values after expressions at " << numberText(double(time.value) / (time.scale ? time.scale : 1))
        << " s:\n";
    printCamera(out, *built.comp);
    for (size_t n = 0; n < built.layers.size(); ++n) {
        host::Layer &layer = *built.layers[n];
        for (size_t e = 0; e < layer.effects().size(); ++e) {
            host::EffectInstance &fx = layer.effect(e);
            out << "layer " << n + 1 << " \"" << layer.name << "\", effect " << e + 1 << " \"" << fx.installed().name()
                << "\":\n";
            for (PF_ParamIndex i = 1; i < fx.paramCount(); ++i) {
                host::Stream &s = fx.stream(i);
                std::string text;
                if (s.paramType() == PF_Param_LAYER) {
                    const host::Layer *chosen = s.chosenLayer();
                    text = chosen ? layerText(*chosen) : "none";
                } else if (s.paramType() == PF_Param_ARBITRARY_DATA) {
                    text = recordText(host, fx, i);
                } else {
                    text = valueText(s, host.valueAfterExpressions(s, time));
                }
                if (text.empty()) continue;
                out << "  " << i << " " << s.name() << ": " << text;
                if (s.expressionEnabled() && !s.expression().empty()) out << "  (expression)";
                out << "\n";
            }
        }
    }
}

void printExpressionFailures(std::ostream &err, const host::Host &host) {
    for (const host::ExpressionFailure &f : host.expressionFailures())
        err << "mistvale: expression failed, own value used: " << f.text() << "\n";
}

}  // namespace msv::cli
