// The callbacks of PF_InData, the smart-render callbacks and the basic suite.
#include "LayerParams.h"
#include "SuiteTables.h"
#include "Thunk.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace msv::host {

namespace {

// Suite names that label each group of callbacks; they pass to the tracing thunks and to the fault
// checks, so a traced call or an injected fault is keyed by one of these names and a version.
constexpr char kInteract[] = "PF_InteractCallbacks";
constexpr char kUtil[] = "PF_UtilCallbacks";
constexpr char kPreRender[] = "PF_PreRenderCallbacks";
constexpr char kSmartRender[] = "PF_SmartRenderCallbacks";
constexpr char kBasic[] = "SPBasicSuite";


// sprintf cannot be forwarded through the generic wrapper, so it traces and faults by hand.
int tracedVsprintf(const char *suite, int version, A_char *buffer, const A_char *format, va_list args) {
    // With no active host the call neither traces nor faults and only forwards to vsprintf. The
    // trace text is built before any output is written, from the buffer pointer and the format.
    HostImpl *h = activeHost();
    const bool tracing = h && h->trace.enabled();
    std::string text = tracing ? formatArgs(static_cast<const void *>(buffer), format) : std::string();
    // Injected faults are checked before the null check, so a fault returns -1 even for a null
    // buffer, and the buffer stays untouched.
    if (h) {
        if (const A_Err err = h->faults.check(suite, version, "sprintf")) {
            if (tracing) h->trace.record({suite, version, "sprintf", std::move(text), err});
            return -1;
        }
    }
    if (!buffer || !format) {
        if (h) h->problem("sprintf: null buffer or format");
        return -1;
    }
    // The count vsprintf returns becomes the traced result and the caller's return value.
    const int n = std::vsprintf(buffer, format, args);
    if (tracing) h->trace.record({suite, version, "sprintf", std::move(text), n});
    return n;
}

// Variadic entry in the utility callbacks, traced under PF_UtilCallbacks version 0. The va_list
// lives only between va_start and va_end around the one forwarded call.
int utilSprintf(A_char *buffer, const A_char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = tracedVsprintf(kUtil, 0, buffer, format, args);
    va_end(args);
    return n;
}

// Same as utilSprintf but traced as version 1 of the ANSI suite. refreshMathSuite puts it in that
// suite's table.
int suiteSprintf(A_char *buffer, const A_char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = tracedVsprintf(kPFANSISuite, 1, buffer, format, args);
    va_end(args);
    return n;
}

}  // namespace

namespace impl {

// ---- Strings -------------------------------------------------------------------------------------

A_char *strcpy(HostImpl &h, A_char *dest, const A_char *src) {
    // A null destination or source is reported as a problem, and dest comes back unchanged, even
    // when it is null.
    if (!dest || !src) {
        h.problem("strcpy: null argument");
        return dest;
    }
    return std::strcpy(dest, src);
}

// ---- Interaction ---------------------------------------------------------------------------------

PF_Err checkout_param(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                      A_u_long time_scale, PF_ParamDef *param) {
    (void)what_time;
    (void)time_step;
    (void)time_scale;
    // h.context maps the plug-in's reference to its command context and gives null when none
    // matches. The three time arguments are ignored.
    CommandContext *ctx = h.context(ref, "checkout_param");
    if (!ctx || !param) return PF_Err_BAD_CALLBACK_PARAM;
    if (!ctx->instance) return PF_Err_BAD_CALLBACK_PARAM;
    EffectInstance &inst = *ctx->instance;
    // Valid indices run from 0 to paramCount()-1. For example, with 3 parameters, index 3 gives
    // PF_Err_INVALID_INDEX and nothing is recorded.
    if (index < 0 || index >= inst.paramCount()) return PF_Err_INVALID_INDEX;
    // Values do not change over time in this host, so the value at any time is the current one.
    if (index == 0) {
        *param = inst.installed().paramDefs().empty() ? PF_ParamDef{} : inst.installed().paramDefs()[0];
        // Index 0 is the effect's input. It copies the first stored definition, or a zeroed one
        // when there is none, forces the layer type, and carries the input world only while a
        // render with input pixels is running.
        param->param_type = PF_Param_LAYER;
        if (ctx->render && !ctx->render->input.bytes.empty()) param->u.ld = ctx->render->input.world;
    } else if (inst.stream(index).paramType() == PF_Param_LAYER) {
        if (const PF_Err err = checkoutLayerParam(h, *ctx, index, *param)) return err;
    } else {
        *param = inst.stream(index).paramAtCurrentValue();
    }
    // Check-outs are recorded by pointer. Checking out the same struct twice records it twice, so
    // it needs two check-ins.
    ctx->checkedOut.push_back(param);
    return PF_Err_NONE;
}

PF_Err checkin_param(HostImpl &h, PF_ProgPtr ref, PF_ParamDef *param) {
    CommandContext *ctx = h.context(ref, "checkin_param");
    if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
    // The outstanding check-outs are searched first, so a pointer found there is checked in
    // normally even if it is also in failedCheckouts. Entries in failedCheckouts come from
    // checkoutParamEntry.
    auto it = std::find(ctx->checkedOut.begin(), ctx->checkedOut.end(), param);
    // Checking in what a failed check-out left is harmless, as in the host.
    if (it == ctx->checkedOut.end()) {
        auto failed = std::find(ctx->failedCheckouts.begin(), ctx->failedCheckouts.end(), param);
        if (failed != ctx->failedCheckouts.end()) {
            ctx->failedCheckouts.erase(failed);
            return PF_Err_NONE;
        }
    }
    // A pointer in neither list is reported and refused.
    if (it == ctx->checkedOut.end()) {
        h.problem(h.who(ctx) + ": checkin_param of a parameter that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    ctx->checkedOut.erase(it);
    return PF_Err_NONE;
}

// The definition goes into the list of the context's effect. This is allowed only during
// PF_Cmd_PARAMS_SETUP.
PF_Err add_param(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    CommandContext *ctx = h.context(ref, "add_param");
    if (!ctx || !def) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->cmd != PF_Cmd_PARAMS_SETUP) {
        h.problem(h.who(ctx) + ": add_param outside parameter set-up");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    auto &defs = h.defsOf(*ctx->effect);
    // Only appending is accepted: index -1 or the current count. For example, with 2 definitions,
    // index 2 or -1 appends and index 1 is refused.
    if (index != -1 && index != static_cast<PF_ParamIndex>(defs.size())) {
        h.problem(h.who(ctx) + ": add_param at index " + std::to_string(index) + " instead of appending");
        return PF_Err_INVALID_INDEX;
    }
    PF_ParamDef copy = *def;
    // A name that fills the whole array without a terminator is reported, then cut by overwriting
    // its last byte. The definition is still added.
    if (!std::memchr(copy.name, '\0', sizeof copy.name)) {
        h.problem(h.who(ctx) + ": add_param: parameter " + std::to_string(defs.size()) +
                  " has a name without a terminator within " + std::to_string(sizeof copy.name) + " bytes");
        copy.name[sizeof copy.name - 1] = '\0';
    }
    // The definition may point at texts of the plug-in; the host keeps its own copies.
    auto &texts = h.defTextsOf(*ctx->effect).emplace_back();
    texts.reserve(1);
    // A null text pointer stays null. Otherwise the text is copied into the list and the
    // definition is pointed at the copy.
    auto keep = [&texts](const A_char *&text) {
        if (!text) return;
        texts.emplace_back(text);
        text = texts.back().c_str();
    };
    // Only popup, checkbox and button name pointers are redirected. Every other type keeps
    // whatever pointers it carried.
    switch (copy.param_type) {
    case PF_Param_POPUP: keep(copy.u.pd.u.namesptr); break;
    case PF_Param_CHECKBOX: keep(copy.u.bd.nameptr); break;
    case PF_Param_BUTTON: keep(copy.u.button_d.namesptr); break;
    default: break;
    }
    defs.push_back(copy);
    return PF_Err_NONE;
}

// abort, progress and register_ui only validate the reference. abort therefore never reports a
// cancellation.
PF_Err abort(HostImpl &h, PF_ProgPtr ref) { return h.context(ref, "abort") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM; }

PF_Err progress(HostImpl &h, PF_ProgPtr ref, A_long, A_long) {
    return h.context(ref, "progress") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err register_ui(HostImpl &h, PF_ProgPtr ref, void *) {
    return h.context(ref, "register_ui") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// ---- Utilities -----------------------------------------------------------------------------------

namespace {

// The world registry is keyed by the pixel pointer and read under worldMutex. An unregistered
// world without the deep flag counts as 8-bit.
std::optional<Depth> depthOfWorld(HostImpl &h, const PF_EffectWorld *w) {
    std::lock_guard lock(h.worldMutex);
    auto it = h.worlds.find(w->data);
    if (it != h.worlds.end()) return it->second.depth;
    if (!(w->world_flags & PF_WorldFlag_DEEP)) return Depth::k8;
    return std::nullopt;  // deep, but 16 or 32 bits cannot be told
}

// Clamps the rectangle to 0..w by 0..h without reordering it, so a rectangle that lies outside
// comes back with negative extent. On a 10x10 world, {-5,-5,3,3} gives {0,0,3,3} and {12,0,20,5}
// gives {12,0,10,5}, which is 2 columns wide in the negative.
PF_LRect clip(const PF_LRect &r, A_long w, A_long h) {
    return {std::max<A_long>(r.left, 0), std::max<A_long>(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
}

}  // namespace

PF_Err copy(HostImpl &h, PF_ProgPtr ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r, PF_Rect *dst_r) {
    if (!h.context(ref, "copy") || !src || !dst || !src->data || !dst->data) return PF_Err_BAD_CALLBACK_PARAM;
    const auto sd = depthOfWorld(h, src), dd = depthOfWorld(h, dst);
    // Both depths must be known and equal, because copy moves raw bytes without conversion.
    if (!sd || !dd || *sd != *dd) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_LRect s = clip(src_r ? *src_r : PF_LRect{0, 0, src->width, src->height}, src->width, src->height);
    const PF_LRect d = clip(dst_r ? *dst_r : PF_LRect{0, 0, dst->width, dst->height}, dst->width, dst->height);
    // No scaling: the copy covers the smaller width and height of the two clipped rectangles, from
    // each one's top-left. For example, a 100-wide source onto a 60-wide destination copies 60
    // columns.
    const A_long w = std::min(s.right - s.left, d.right - d.left), ht = std::min(s.bottom - s.top, d.bottom - d.top);
    const std::size_t px = pixelSize(*sd);
    for (A_long y = 0; y < ht; ++y) {
        // memmove permits source and destination to be the same world with overlapping rows. A
        // negative width becomes 0 bytes, and a negative height skips the loop.
        std::memmove(static_cast<std::byte *>(dst->data) + (d.top + y) * static_cast<std::ptrdiff_t>(dst->rowbytes) +
                         d.left * px,
                     static_cast<const std::byte *>(src->data) +
                         (s.top + y) * static_cast<std::ptrdiff_t>(src->rowbytes) + s.left * px,
                     std::max<A_long>(w, 0) * px);
    }
    return PF_Err_NONE;
}

// The rectangle must already be clipped to the world. Rows are addressed through rowbytes,
// converted to a signed offset.
template <class P>
void fillRect(PF_EffectWorld *world, const PF_LRect &r, const P &color) {
    for (A_long y = r.top; y < r.bottom; ++y) {
        P *row = reinterpret_cast<P *>(static_cast<std::byte *>(world->data) + y * static_cast<std::ptrdiff_t>(world->rowbytes));
        for (A_long x = r.left; x < r.right; ++x) row[x] = color;
    }
}

PF_Err fill(HostImpl &h, PF_ProgPtr ref, const PF_Pixel *color, const PF_Rect *rect, PF_EffectWorld *world) {
    if (!h.context(ref, "fill") || !world || !world->data) return PF_Err_BAD_CALLBACK_PARAM;
    // A null colour fills with transparent black, and a null rectangle fills the whole world.
    const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};
    const PF_LRect r = clip(rect ? *rect : PF_LRect{0, 0, world->width, world->height}, world->width, world->height);
    const auto d = depthOfWorld(h, world);
    if (!d) return PF_Err_BAD_CALLBACK_PARAM;
    switch (*d) {
    case Depth::k8: fillRect(world, r, c); break;
    // The 8-bit colour is scaled to the world's depth. For example, alpha 255 becomes 1.0 in a
    // float world, and 128 becomes about 0.502.
    case Depth::k16:
        fillRect(world, r,
                 PF_Pixel16{toChannel16(c.alpha / 255.0), toChannel16(c.red / 255.0), toChannel16(c.green / 255.0),
                            toChannel16(c.blue / 255.0)});
        break;
    case Depth::k32:
        fillRect(world, r, PF_PixelFloat{c.alpha / 255.0f, c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f});
        break;
    }
    return PF_Err_NONE;
}

PF_Err fill16(HostImpl &h, PF_ProgPtr ref, const PF_Pixel16 *color, const PF_Rect *rect, PF_EffectWorld *world) {
    if (!h.context(ref, "fill16") || !world || !world->data) return PF_Err_BAD_CALLBACK_PARAM;
    const auto d = depthOfWorld(h, world);
    // Only a world known to be 16-bit is accepted; an undeterminable depth also fails this test.
    if (d != Depth::k16) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_LRect r = clip(rect ? *rect : PF_LRect{0, 0, world->width, world->height}, world->width, world->height);
    fillRect(world, r, color ? *color : PF_Pixel16{0, 0, 0, 0});
    return PF_Err_NONE;
}

namespace {

// Colour in alpha, red, green, blue order, matching the pixel structs. Integer channels are
// normalised to 0..1 by load.
struct Rgba {
    float a, r, g, b;
};

// Divides each channel by the depth's maximum. For example, 8-bit 128 with max 255 gives about
// 0.502.
template <class P>
Rgba load(const P &p, float max) {
    return {p.alpha / max, p.red / max, p.green / max, p.blue / max};
}

// Float pixels are stored unchanged and unclamped. Integer pixels are clamped to 0..1, scaled and
// rounded: 0.5 at max 255 gives lround(127.5) = 128.
template <class P>
P store(const Rgba &c, float max) {
    auto q = [max](float v) {
        if constexpr (std::is_floating_point_v<decltype(P{}.alpha)>) {
            return v;
        } else {
            return static_cast<decltype(P{}.alpha)>(std::lround(std::clamp(v, 0.0f, 1.0f) * max));
        }
    };
    return P{q(c.a), q(c.r), q(c.g), q(c.b)};
}

// The inverse of a 3x3 matrix; false when it has none.
bool invert(const PF_FloatMatrix &m, PF_FloatMatrix &out) {
    // Uses the determinant and adjugate, computed in double. A zero or non-finite determinant
    // means no inverse, and out is left untouched.
    const auto &a = m.mat;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (det == 0 || !std::isfinite(det)) return false;
    auto &o = out.mat;
    o[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    o[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    o[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    o[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    o[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    o[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    o[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    o[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    o[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    return true;
}

// Maps every destination pixel centre back into the source: nearest pixel at low quality, bilinear
// (in premultiplied colour) at high quality; outside the source is transparent. Copy replaces the
// destination, in front composites over it, behind under it; the opacity scales the source.
template <class P>
struct TransformJob {
    // src and dst are borrowed for the duration of transformPixels. r is the clipped destination
    // rectangle, straight says the pixels hold unpremultiplied colour, and max is the channel
    // maximum used by load and store.
    const PF_EffectWorld *src;
    PF_EffectWorld *dst;
    const PF_FloatMatrix *dstToSrc;
    PF_LRect r;
    bool hq, straight;
    PF_CompositeMode mode;
    float max;
    // With a matrix that keeps the axes (no rotation, shear or perspective) a destination column maps
    // to one source column and a row to one source row, whatever the other coordinate: their taps and
    // weights are worked out once per call. Same formulas as the general case, so the same results.
    bool axisAligned = false;
    // Indexed by x - r.left. colWeight holds the fraction toward the next column, or 0 at low
    // quality.
    std::vector<A_long> colTap;  // first source column (bilinear) or the nearest one
    std::vector<float> colWeight;
};

template <class P>
Rgba loadPixel(const PF_EffectWorld &src, A_long x, A_long y, bool straight, float max) {
    // Reads outside the source give transparent zero, so bilinear edges fade out instead of
    // smearing. Straight colour is premultiplied so that mixing happens in premultiplied space.
    if (x < 0 || y < 0 || x >= src.width || y >= src.height) return {0, 0, 0, 0};
    const auto *row = reinterpret_cast<const P *>(static_cast<const std::byte *>(src.data) +
                                                  static_cast<std::ptrdiff_t>(y) * src.rowbytes);
    Rgba c = load(row[x], max);
    if (straight) c = {c.a, c.r * c.a, c.g * c.a, c.b * c.a};
    return c;
}

template <class P>
void transformRows(const TransformJob<P> &job, A_long top, A_long bottom) {
    const PF_EffectWorld &src = *job.src;
    PF_EffectWorld &dst = *job.dst;
    const bool hq = job.hq, straight = job.straight;
    const float max = job.max;
    const PF_CompositeMode &mode = job.mode;
    // PF_CompositeMode opacity runs 0..255, so the default of 255 gives 1.
    const float opacity = mode.opacity / 255.0f;
    const auto &m = job.dstToSrc->mat;
    auto lerp = [](float tx, float ty, float p, float q, float s, float t) {
        return (p * (1 - tx) + q * tx) * (1 - ty) + (s * (1 - tx) + t * tx) * ty;
    };
    for (A_long y = top; y < bottom; ++y) {
        P *out = reinterpret_cast<P *>(static_cast<std::byte *>(dst.data) + static_cast<std::ptrdiff_t>(y) * dst.rowbytes);
        // Sampling is at pixel centres: with an identity matrix, destination centre y+0.5 lands
        // exactly on source centre y+0.5.
        const double py = y + 0.5;
        // The source row of an axis-keeping matrix: v = py * m11 + m21 (w = 1, the x terms are 0).
        A_long rowTap = 0;
        float rowWeight = 0;
        if (job.axisAligned) {
            // In this branch m[0][1] is 0, so the x term drops out and w is 1.
            const double v = (0.5 * m[0][1] + py * m[1][1] + m[2][1]) / 1.0;
            if (hq) {
                // Subtracting 0.5 moves to pixel-index space. For example, v = 3.75 gives fy =
                // 3.25, tap row 3 and weight 0.25, which mixes rows 3 and 4 as 75/25. With
                // identity, fy = y and the weight is 0.
                const double fy = v - 0.5;
                rowTap = static_cast<A_long>(std::floor(fy));
                rowWeight = static_cast<float>(fy - rowTap);
            } else {
                // Nearest pixel is the floor of the centre coordinate. For example, v = 3.75 picks
                // row 3.
                rowTap = static_cast<A_long>(std::floor(v));
            }
        }
        for (A_long x = job.r.left; x < job.r.right; ++x) {
            A_long x0, y0;
            float tx, ty;
            if (job.axisAligned) {
                const std::size_t i = static_cast<std::size_t>(x - job.r.left);
                x0 = job.colTap[i];
                tx = job.colWeight[i];
                y0 = rowTap;
                ty = rowWeight;
            } else {
                const double px = x + 0.5;
                // Perspective divide. A zero w is replaced by 1 so that no division by zero
                // occurs.
                double w = px * m[0][2] + py * m[1][2] + m[2][2];
                if (w == 0) w = 1;
                const double u = (px * m[0][0] + py * m[1][0] + m[2][0]) / w;
                const double v = (px * m[0][1] + py * m[1][1] + m[2][1]) / w;
                if (hq) {
                    const double fx = u - 0.5, fy = v - 0.5;
                    x0 = static_cast<A_long>(std::floor(fx));
                    y0 = static_cast<A_long>(std::floor(fy));
                    tx = static_cast<float>(fx - x0);
                    ty = static_cast<float>(fy - y0);
                } else {
                    x0 = static_cast<A_long>(std::floor(u));
                    y0 = static_cast<A_long>(std::floor(v));
                    tx = ty = 0;
                }
            }
            Rgba c;
            // Both weights being zero skips the four taps. The single pixel read is the same value
            // bilinear would give.
            if (hq && (tx != 0 || ty != 0)) {
                const Rgba a = loadPixel<P>(src, x0, y0, straight, max), b = loadPixel<P>(src, x0 + 1, y0, straight, max);
                const Rgba cc = loadPixel<P>(src, x0, y0 + 1, straight, max);
                const Rgba d = loadPixel<P>(src, x0 + 1, y0 + 1, straight, max);
                c = {lerp(tx, ty, a.a, b.a, cc.a, d.a), lerp(tx, ty, a.r, b.r, cc.r, d.r),
                     lerp(tx, ty, a.g, b.g, cc.g, d.g), lerp(tx, ty, a.b, b.b, cc.b, d.b)};
            } else {
                // A pixel centre on a source centre: the bilinear mix is that one pixel, exactly.
                c = loadPixel<P>(src, x0, y0, straight, max);
            }
            // The colour is premultiplied here, so scaling every channel, alpha included, applies
            // the opacity.
            c = {c.a * opacity, c.r * opacity, c.g * opacity, c.b * opacity};
            Rgba result = c;
            // Premultiplied "over". In front puts the source on top and behind puts it underneath.
            // For example, a top alpha of 0.5 lets half of the lower layer through. Copy, and any
            // other transfer mode, simply replaces.
            if (mode.xfer == PF_Xfer_IN_FRONT || mode.xfer == PF_Xfer_BEHIND) {
                Rgba base = load(out[x], max);
                if (straight) base = {base.a, base.r * base.a, base.g * base.a, base.b * base.a};
                const Rgba &top = mode.xfer == PF_Xfer_IN_FRONT ? c : base;
                const Rgba &under = mode.xfer == PF_Xfer_IN_FRONT ? base : c;
                const float k = 1 - top.a;
                result = {top.a + under.a * k, top.r + under.r * k, top.g + under.g * k, top.b + under.b * k};
            }
            // Straight output is unpremultiplied again. A zero alpha skips the division and stores
            // the colour as it is.
            if (straight && result.a > 0) result = {result.a, result.r / result.a, result.g / result.a, result.b / result.a};
            out[x] = store<P>(result, max);
        }
    }
}

template <class P>
void transformPixels(HostImpl &h, const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_FloatMatrix &dstToSrc,
                     const PF_LRect &r, bool hq, bool straight, const PF_CompositeMode &mode, float max) {
    // An empty or inverted rectangle, as clip can produce, writes nothing.
    if (r.right <= r.left || r.bottom <= r.top) return;
    TransformJob<P> job{&src, &dst, &dstToSrc, r, hq, straight, mode, max, false, {}, {}};
    const auto &m = dstToSrc.mat;
    // The axes are kept when there is no cross term, no perspective column and w is fixed at 1.
    // Only then does the column lookup below hold for every row.
    job.axisAligned = m[1][0] == 0 && m[0][1] == 0 && m[0][2] == 0 && m[1][2] == 0 && m[2][2] == 1;
    if (job.axisAligned) {
        job.colTap.resize(static_cast<std::size_t>(r.right - r.left));
        job.colWeight.resize(job.colTap.size());
        for (A_long x = r.left; x < r.right; ++x) {
            const double px = x + 0.5;
            // m[1][0] is 0 here, so the y term drops out and u depends on the column alone. Taps
            // and weights follow the same rules as in transformRows.
            const double u = (px * m[0][0] + 0.5 * m[1][0] + m[2][0]) / 1.0;
            const std::size_t i = static_cast<std::size_t>(x - r.left);
            if (hq) {
                const double fx = u - 0.5;
                job.colTap[i] = static_cast<A_long>(std::floor(fx));
                job.colWeight[i] = static_cast<float>(fx - job.colTap[i]);
            } else {
                job.colTap[i] = static_cast<A_long>(std::floor(u));
                job.colWeight[i] = 0;
            }
        }
    }
    // Each block of rows writes only its own rows of the destination.
    h.pool.forBlocks(static_cast<std::size_t>(r.bottom - r.top), 16, [&](std::size_t first, std::size_t last) {
        transformRows(job, r.top + static_cast<A_long>(first), r.top + static_cast<A_long>(last));
    });
}

}  // namespace

PF_Err transform_world(HostImpl &h, PF_ProgPtr ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field,
                       const PF_EffectWorld *src, const PF_CompositeMode *comp_mode, const PF_MaskWorld *mask_world,
                       const PF_FloatMatrix *matrices, A_long num_matrices, PF_Boolean src2dst_matrix,
                       const PF_Rect *dest_rect, PF_EffectWorld *dst) {
    if (!h.context(ref, "transform_world") || !src || !dst || !dst->data || !matrices || num_matrices < 1) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Masks are refused with a reported problem rather than ignored.
    if (mask_world) {
        h.problem("transform_world: masks are not provided by this host");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A source without pixels takes its depth from the destination and is treated as empty below.
    // Copy then writes transparent pixels, and in-front or behind leave the destination as it was.
    const auto sd = src->data ? depthOfWorld(h, src) : depthOfWorld(h, dst);
    const auto dd = depthOfWorld(h, dst);
    if (!sd || !dd || *sd != *dd) return PF_Err_BAD_CALLBACK_PARAM;
    // Only the first matrix counts: no motion blur here.
    PF_FloatMatrix dstToSrc = matrices[0];
    // A source-to-destination matrix is inverted so sampling can run from each destination pixel.
    // A singular one collapses the image, so the call succeeds without writing anything.
    if (src2dst_matrix && !invert(matrices[0], dstToSrc)) return PF_Err_NONE;  // collapses: nothing lands
    const PF_LRect r = clip(dest_rect ? *dest_rect : PF_LRect{0, 0, dst->width, dst->height}, dst->width, dst->height);
    // With no mode given it copies at full opacity, with the remaining fields as listed.
    const PF_CompositeMode mode = comp_mode ? *comp_mode : PF_CompositeMode{PF_Xfer_COPY, 0, 255, 0, PF_MAX_CHAN16};
    // Only PF_Quality_HI samples bilinearly; every other quality uses the nearest pixel.
    const bool hq = quality == PF_Quality_HI;
    const bool straight = m_flags & PF_MF_Alpha_STRAIGHT;
    PF_EffectWorld source = *src;
    if (!source.data) source.width = source.height = 0;  // no pixels: everything outside
    switch (*dd) {
    case Depth::k8: transformPixels<PF_Pixel8>(h, source, *dst, dstToSrc, r, hq, straight, mode, PF_MAX_CHAN8); break;
    case Depth::k16: transformPixels<PF_Pixel16>(h, source, *dst, dstToSrc, r, hq, straight, mode, PF_MAX_CHAN16); break;
    case Depth::k32: transformPixels<PF_PixelFloat>(h, source, *dst, dstToSrc, r, hq, straight, mode, 1.0f); break;
    }
    return PF_Err_NONE;
}

// The two A_long arguments are not used. The pixel function is passed on as an untyped pointer
// together with a depth tag, so HostImpl::iterate knows how to call it.
PF_Err iterate(HostImpl &h, PF_InData *in, A_long, A_long, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
               PF_IteratePixel8Func fn, PF_EffectWorld *dst) {
    return h.iterate(in, src, area, refcon, reinterpret_cast<void *>(fn), dst, Depth::k8);
}

PF_Err iterate16(HostImpl &h, PF_InData *in, A_long, A_long, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                 PF_IteratePixel16Func fn, PF_EffectWorld *dst) {
    return h.iterate(in, src, area, refcon, reinterpret_cast<void *>(fn), dst, Depth::k16);
}

// The size is converted to size_t and the handle is created under this callback's name.
PF_Handle host_new_handle(HostImpl &h, A_u_longlong size) {
    return static_cast<PF_Handle>(h.newHandle(static_cast<std::size_t>(size), false, false, nullptr, "host_new_handle"));
}

// Each successful lock adds one to the count and returns the current block. An unknown handle
// returns null.
void *host_lock_handle(HostImpl &h, PF_Handle handle) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(handle, "host_lock_handle");
    if (!r) return nullptr;
    ++r->locks;
    return r->block.get();
}

void host_unlock_handle(HostImpl &h, PF_Handle handle) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(handle, "host_unlock_handle");
    if (!r) return;
    // Unlocking more times than locking is reported, and the count stays at zero.
    if (r->locks == 0) {
        h.problem("host_unlock_handle: the handle is not locked");
        return;
    }
    --r->locks;
}

// Disposing a locked handle is allowed, as in the host: the lock ends with the handle.
void host_dispose_handle(HostImpl &h, PF_Handle handle) {
    // A null handle is ignored without any report. Otherwise the record is kept and only marked
    // disposed, its block is freed and the cell's data pointer is cleared.
    if (!handle) return;
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(handle, "host_dispose_handle");
    if (!r) return;
    r->disposed = true;
    r->locks = 0;
    r->block.reset();
    reinterpret_cast<HandleCell *>(handle)->data = nullptr;
}

A_u_longlong host_get_handle_size(HostImpl &h, PF_Handle handle) {
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(handle, "host_get_handle_size");
    // An unknown handle reports a size of 0.
    return r ? r->size : 0;
}

PF_Err host_resize_handle(HostImpl &h, A_u_longlong size, PF_Handle *handle) {
    if (!handle) return PF_Err_BAD_CALLBACK_PARAM;
    std::lock_guard lock(h.handleMutex);
    HandleRecord *r = h.findHandle(*handle, "host_resize_handle");
    if (!r) return PF_Err_BAD_CALLBACK_PARAM;
    // A locked handle cannot be resized, because the block moves.
    if (r->locks > 0) {
        h.problem("host_resize_handle: the handle is locked");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The handle budget check can turn a resize into an out-of-memory failure. In that case the
    // old block is left intact.
    if (!h.faults.takeHandleBudget()) return PF_Err_OUT_OF_MEMORY;
    // At least one byte is allocated, and make_unique zero-fills it. Only the smaller of the old
    // and new sizes is copied: growing 40 to 100 copies 40 bytes and leaves 60 zero; shrinking 100
    // to 40 copies 40.
    auto block = std::make_unique<std::byte[]>(std::max<std::size_t>(static_cast<std::size_t>(size), 1));
    std::memcpy(block.get(), r->block.get(), std::min<std::size_t>(r->size, static_cast<std::size_t>(size)));
    r->block = std::move(block);
    r->size = static_cast<std::size_t>(size);
    // The PF_Handle itself stays the same, and its cell now points at the new block.
    reinterpret_cast<HandleCell *>(*handle)->data = r->block.get();
    return PF_Err_NONE;
}

// ---- Smart render ----------------------------------------------------------------------------------

PF_Err checkout_layer(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id,
                      const PF_RenderRequest *req, A_long, A_long, A_u_long, PF_CheckoutResult *result) {
    // Valid only during smart pre-render with a render session, and only for index 0.
    CommandContext *ctx = h.context(ref, "checkout_layer");
    if (!ctx || !req || !result) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->cmd != PF_Cmd_SMART_PRE_RENDER || !ctx->render) {
        h.problem(h.who(ctx) + ": checkout_layer outside smart pre-render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (index != 0) return PF_Err_INVALID_INDEX;  // only the effect's own input is a layer here
    RenderSession &s = *ctx->render;
    const PF_LRect frame{0, 0, s.input.width, s.input.height};
    *result = PF_CheckoutResult{};
    // The rectangles come from the session's settings when they are set, otherwise from the full
    // input frame. The pixel aspect ratio is always 1:1.
    result->result_rect = s.settings->inputResultRect.value_or(frame);
    result->max_result_rect = s.settings->inputMaxResultRect.value_or(frame);
    result->par = {1, 1};
    result->ref_width = s.input.width;
    result->ref_height = s.input.height;
    // Remembers the id for the later smart render. Reusing an id overwrites its index.
    s.checkouts[checkout_id] = index;
    return PF_Err_NONE;
}

PF_Err GuidMixInPtr(HostImpl &h, PF_ProgPtr ref, A_u_long, const void *) {
    return h.context(ref, "GuidMixInPtr") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// *pixels is cleared first, so every failure leaves it null.
PF_Err checkout_layer_pixels(HostImpl &h, PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels) {
    CommandContext *ctx = h.context(ref, "checkout_layer_pixels");
    if (!ctx || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    if (ctx->cmd != PF_Cmd_SMART_RENDER || !ctx->render) {
        h.problem(h.who(ctx) + ": checkout_layer_pixels outside smart render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    RenderSession &s = *ctx->render;
    // Only ids checked out during pre-render are accepted.
    if (!s.checkouts.count(checkout_id)) {
        h.problem(h.who(ctx) + ": checkout_layer_pixels for id " + std::to_string(checkout_id) +
                  ", which the pre-render did not check out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // When the settings withhold the input, the call succeeds but *pixels stays null.
    if (s.settings->withholdInputPixels) return PF_Err_NONE;
    *pixels = &s.input.world;
    return PF_Err_NONE;
}

// Only the reference is validated; no per-id bookkeeping is released.
PF_Err checkin_layer_pixels(HostImpl &h, PF_ProgPtr ref, A_long) {
    return h.context(ref, "checkin_layer_pixels") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err checkout_output(HostImpl &h, PF_ProgPtr ref, PF_EffectWorld **output) {
    CommandContext *ctx = h.context(ref, "checkout_output");
    if (!ctx || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = nullptr;
    if (ctx->cmd != PF_Cmd_SMART_RENDER || !ctx->render) {
        h.problem(h.who(ctx) + ": checkout_output outside smart render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Marks that the plug-in has asked for the output world.
    ctx->render->outputReady = true;
    *output = &ctx->render->output.world;
    return PF_Err_NONE;
}

// ---- The basic suite -------------------------------------------------------------------------------

SPErr AcquireSuite(HostImpl &h, const char *name, int32_t version, const void **suite) {
    // *suite is cleared before the name is checked, so every failure leaves it null. A suite
    // withheld by fault injection looks the same as a missing one.
    if (!suite) return kSPSuiteNotFoundError;
    *suite = nullptr;
    if (!name) return kSPSuiteNotFoundError;
    auto it = h.suites.find({name, version});
    if (it == h.suites.end() || h.faults.suiteWithheld(name, version)) return kSPSuiteNotFoundError;
    *suite = it->second;
    CommandContext *ctx = h.current();
    // Acquisitions are counted per command context, or in outsideSuites when no command is
    // running, so that releases can be matched.
    ++(ctx ? ctx->suites : h.outsideSuites)[{name, version}];
    return kSPNoError;
}

SPErr ReleaseSuite(HostImpl &h, const char *name, int32_t version) {
    // Releasing an unknown suite fails without a report.
    if (!name || !h.suites.count({name, version})) return kSPSuiteNotFoundError;
    CommandContext *ctx = h.current();
    // The map's operator[] creates a zero count for a first release, which is then reported as
    // unmatched.
    int &count = (ctx ? ctx->suites : h.outsideSuites)[{name, version}];
    if (count == 0) {
        h.problem(h.who(ctx) + ": released \"" + name + "\" " + std::to_string(version) + " without acquiring it");
        return kSPSuiteNotFoundError;
    }
    --count;
    return kSPNoError;
}

// Either argument being null compares as unequal.
SPBoolean IsEqual(HostImpl &, const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

SPErr AllocateBlock(HostImpl &, size_t size, void **block) {
    if (!block) return kSPOutOfMemoryError;
    *block = std::malloc(size ? size : 1);
    return *block ? kSPNoError : kSPOutOfMemoryError;
}

SPErr FreeBlock(HostImpl &, void *block) {
    std::free(block);
    return kSPNoError;
}

SPErr ReallocateBlock(HostImpl &, void *block, size_t size, void **out) {
    if (!out) return kSPOutOfMemoryError;
    // A size of 0 reallocates to 1 byte. On failure *out is left unset and realloc keeps the old
    // block valid.
    void *p = std::realloc(block, size ? size : 1);
    if (!p) return kSPOutOfMemoryError;
    *out = p;
    return kSPNoError;
}

// Every call reports that the suite was not found.
SPErr Undefined(HostImpl &) { return kSPSuiteNotFoundError; }

}  // namespace impl

PF_ANSICallbacks defaultMath() {
    // The math entries are capture-free lambdas, which convert to plain function pointers. sprintf
    // and strcpy are traced entries labelled as utility callbacks.
    PF_ANSICallbacks m{};
    m.atan = [](A_FpLong x) { return std::atan(x); };
    m.atan2 = [](A_FpLong y, A_FpLong x) { return std::atan2(y, x); };
    m.ceil = [](A_FpLong x) { return std::ceil(x); };
    m.cos = [](A_FpLong x) { return std::cos(x); };
    m.exp = [](A_FpLong x) { return std::exp(x); };
    m.fabs = [](A_FpLong x) { return std::fabs(x); };
    m.floor = [](A_FpLong x) { return std::floor(x); };
    m.fmod = [](A_FpLong x, A_FpLong y) { return std::fmod(x, y); };
    m.hypot = [](A_FpLong x, A_FpLong y) { return std::hypot(x, y); };
    m.log = [](A_FpLong x) { return std::log(x); };
    m.log10 = [](A_FpLong x) { return std::log10(x); };
    m.pow = [](A_FpLong x, A_FpLong y) { return std::pow(x, y); };
    m.sin = [](A_FpLong x) { return std::sin(x); };
    m.sqrt = [](A_FpLong x) { return std::sqrt(x); };
    m.tan = [](A_FpLong x) { return std::tan(x); };
    m.sprintf = &utilSprintf;
    m.strcpy = &Thunk<kUtil, 0, "strcpy", &impl::strcpy>::call;
    m.asin = [](A_FpLong x) { return std::asin(x); };
    m.acos = [](A_FpLong x) { return std::acos(x); };
    return m;
}

// Copies the current math callbacks into version 1 of the ANSI suite table. It needs calling again
// after math changes.
void HostImpl::refreshMathSuite() {
    PF_ANSICallbacksSuite1 &s = tables->ansi1;
    s.atan = math.atan;
    s.atan2 = math.atan2;
    s.ceil = math.ceil;
    s.cos = math.cos;
    s.exp = math.exp;
    s.fabs = math.fabs;
    s.floor = math.floor;
    s.fmod = math.fmod;
    s.hypot = math.hypot;
    s.log = math.log;
    s.log10 = math.log10;
    s.pow = math.pow;
    s.sin = math.sin;
    s.sqrt = math.sqrt;
    s.tan = math.tan;
    // The suite's string functions are traced as the suite's own calls.
    s.sprintf = math.sprintf == &utilSprintf ? &suiteSprintf : math.sprintf;
    s.strcpy = math.strcpy == &Thunk<kUtil, 0, "strcpy", &impl::strcpy>::call
                   ? &Thunk<kPFANSISuite, 1, "strcpy", &impl::strcpy>::call
                   : math.strcpy;
    s.asin = math.asin;
    s.acos = math.acos;
}

namespace {

// The traced check-out, remembering a failed one so that its check-in is accepted.
PF_Err checkoutParamEntry(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                          PF_ParamDef *param) {
    // Forwards through the traced thunk. On an error with a non-null param, the pointer is stored
    // in the current context's failedCheckouts so that its later check-in succeeds.
    const PF_Err err = Thunk<kInteract, 0, "checkout_param", &impl::checkout_param>::call(ref, index, what_time,
                                                                                         time_step, time_scale, param);
    if (err && param) {
        if (HostImpl *h = activeHost()) {
            if (CommandContext *ctx = h->current()) ctx->failedCheckouts.push_back(param);
        }
    }
    return err;
}

}  // namespace

void fillCallbacks(HostImpl &h) {
    // checkout_param goes through checkoutParamEntry, which records failed check-outs, instead of
    // being installed by MSV_SLOT like the other entries.
    h.inter.checkout_param = &checkoutParamEntry;
    MSV_SLOT(h.inter, kInteract, 0, checkin_param);
    MSV_SLOT(h.inter, kInteract, 0, add_param);
    MSV_SLOT(h.inter, kInteract, 0, abort);
    MSV_SLOT(h.inter, kInteract, 0, progress);
    MSV_SLOT(h.inter, kInteract, 0, register_ui);
    MSV_SLOT(h.utils, kUtil, 0, copy);
    MSV_SLOT(h.utils, kUtil, 0, fill);
    MSV_SLOT(h.utils, kUtil, 0, fill16);
    MSV_SLOT(h.utils, kUtil, 0, transform_world);
    MSV_SLOT(h.utils, kUtil, 0, iterate);
    MSV_SLOT(h.utils, kUtil, 0, iterate16);
    MSV_SLOT(h.utils, kUtil, 0, host_new_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_lock_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_unlock_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_dispose_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_get_handle_size);
    MSV_SLOT(h.utils, kUtil, 0, host_resize_handle);
    MSV_SLOT(h.preRenderCallbacks, kPreRender, 0, checkout_layer);
    MSV_SLOT(h.preRenderCallbacks, kPreRender, 0, GuidMixInPtr);
    MSV_SLOT(h.smartRenderCallbacks, kSmartRender, 0, checkout_layer_pixels);
    MSV_SLOT(h.smartRenderCallbacks, kSmartRender, 0, checkin_layer_pixels);
    MSV_SLOT(h.smartRenderCallbacks, kSmartRender, 0, checkout_output);
    MSV_SLOT(h.basic, kBasic, 0, AcquireSuite);
    MSV_SLOT(h.basic, kBasic, 0, ReleaseSuite);
    MSV_SLOT(h.basic, kBasic, 0, IsEqual);
    MSV_SLOT(h.basic, kBasic, 0, AllocateBlock);
    MSV_SLOT(h.basic, kBasic, 0, FreeBlock);
    MSV_SLOT(h.basic, kBasic, 0, ReallocateBlock);
    MSV_SLOT(h.basic, kBasic, 0, Undefined);
}

}  // namespace msv::host
