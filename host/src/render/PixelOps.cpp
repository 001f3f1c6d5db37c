// Pixel operations behind the host's utility callbacks: copy, fill and transform of worlds.
#include "render/PixelOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace msv::host {

namespace {

template <class P>
void fillRows(PF_EffectWorld *world, const PF_LRect &r, const P &color) {
    for (A_long y = r.top; y < r.bottom; ++y) {
        P *row = reinterpret_cast<P *>(static_cast<std::byte *>(world->data) + y * static_cast<std::ptrdiff_t>(world->rowbytes));
        for (A_long x = r.left; x < r.right; ++x) row[x] = color;
    }
}


struct Rgba {
    float a, r, g, b;
};

template <class P>
Rgba load(const P &p, float max) {
    return {p.alpha / max, p.red / max, p.green / max, p.blue / max};
}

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

template <class P>
void transformRows(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_FloatMatrix &dstToSrc,
                   const PF_LRect &r, bool hq, bool straight, const PF_CompositeMode &mode, float max) {
    auto pixel = [&](A_long x, A_long y) -> Rgba {
        if (x < 0 || y < 0 || x >= src.width || y >= src.height) return {0, 0, 0, 0};
        const auto *row = reinterpret_cast<const P *>(static_cast<const std::byte *>(src.data) +
                                                      static_cast<std::ptrdiff_t>(y) * src.rowbytes);
        Rgba c = load(row[x], max);
        if (straight) c = {c.a, c.r * c.a, c.g * c.a, c.b * c.a};
        return c;
    };
    const float opacity = mode.opacity / 255.0f;
    const auto &m = dstToSrc.mat;
    for (A_long y = r.top; y < r.bottom; ++y) {
        P *out = reinterpret_cast<P *>(static_cast<std::byte *>(dst.data) + static_cast<std::ptrdiff_t>(y) * dst.rowbytes);
        for (A_long x = r.left; x < r.right; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            double w = px * m[0][2] + py * m[1][2] + m[2][2];
            if (w == 0) w = 1;
            const double u = (px * m[0][0] + py * m[1][0] + m[2][0]) / w;
            const double v = (px * m[0][1] + py * m[1][1] + m[2][1]) / w;
            Rgba c;
            if (hq) {
                const double fx = u - 0.5, fy = v - 0.5;
                const auto x0 = static_cast<A_long>(std::floor(fx)), y0 = static_cast<A_long>(std::floor(fy));
                const float tx = static_cast<float>(fx - x0), ty = static_cast<float>(fy - y0);
                const Rgba a = pixel(x0, y0), b = pixel(x0 + 1, y0), cc = pixel(x0, y0 + 1), d = pixel(x0 + 1, y0 + 1);
                auto lerp = [&](float p, float q, float s, float t) {
                    return (p * (1 - tx) + q * tx) * (1 - ty) + (s * (1 - tx) + t * tx) * ty;
                };
                c = {lerp(a.a, b.a, cc.a, d.a), lerp(a.r, b.r, cc.r, d.r), lerp(a.g, b.g, cc.g, d.g),
                     lerp(a.b, b.b, cc.b, d.b)};
            } else {
                c = pixel(static_cast<A_long>(std::floor(u)), static_cast<A_long>(std::floor(v)));
            }
            c = {c.a * opacity, c.r * opacity, c.g * opacity, c.b * opacity};
            Rgba base = load(out[x], max);
            if (straight) base = {base.a, base.r * base.a, base.g * base.a, base.b * base.a};
            Rgba result = c;
            if (mode.xfer == PF_Xfer_IN_FRONT || mode.xfer == PF_Xfer_BEHIND) {
                const Rgba &top = mode.xfer == PF_Xfer_IN_FRONT ? c : base;
                const Rgba &under = mode.xfer == PF_Xfer_IN_FRONT ? base : c;
                const float k = 1 - top.a;
                result = {top.a + under.a * k, top.r + under.r * k, top.g + under.g * k, top.b + under.b * k};
            }
            if (straight && result.a > 0) result = {result.a, result.r / result.a, result.g / result.a, result.b / result.a};
            out[x] = store<P>(result, max);
        }
    }
}

}  // namespace

PF_LRect clipRect(const PF_LRect &r, A_long w, A_long h) {
    return {std::max<A_long>(r.left, 0), std::max<A_long>(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
}

void copyRect(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_LRect &s, const PF_LRect &d, Depth depth) {
    const A_long w = std::min(s.right - s.left, d.right - d.left), ht = std::min(s.bottom - s.top, d.bottom - d.top);
    const std::size_t px = pixelSize(depth);
    for (A_long y = 0; y < ht; ++y) {
        std::memmove(static_cast<std::byte *>(dst.data) + (d.top + y) * static_cast<std::ptrdiff_t>(dst.rowbytes) +
                         d.left * px,
                     static_cast<const std::byte *>(src.data) +
                         (s.top + y) * static_cast<std::ptrdiff_t>(src.rowbytes) + s.left * px,
                     std::max<A_long>(w, 0) * px);
    }
}

void fillRect(PF_EffectWorld &world, const PF_LRect &r, const PF_Pixel &c, Depth depth) {
    switch (depth) {
    case Depth::k8: fillRows(&world, r, c); break;
    case Depth::k16:
        fillRows(&world, r,
                 PF_Pixel16{toChannel16(c.alpha / 255.0), toChannel16(c.red / 255.0), toChannel16(c.green / 255.0),
                            toChannel16(c.blue / 255.0)});
        break;
    case Depth::k32:
        fillRows(&world, r, PF_PixelFloat{c.alpha / 255.0f, c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f});
        break;
    }
}

void fillRect16(PF_EffectWorld &world, const PF_LRect &r, const PF_Pixel16 &color) { fillRows(&world, r, color); }

// The inverse of a 3x3 matrix; false when it has none.
bool invertMatrix(const PF_FloatMatrix &m, PF_FloatMatrix &out) {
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

void transformPixels(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_FloatMatrix &dstToSrc, const PF_LRect &r,
                     bool hq, bool straight, const PF_CompositeMode &mode, Depth depth) {
    switch (depth) {
    case Depth::k8: transformRows<PF_Pixel8>(src, dst, dstToSrc, r, hq, straight, mode, PF_MAX_CHAN8); break;
    case Depth::k16: transformRows<PF_Pixel16>(src, dst, dstToSrc, r, hq, straight, mode, PF_MAX_CHAN16); break;
    case Depth::k32: transformRows<PF_PixelFloat>(src, dst, dstToSrc, r, hq, straight, mode, 1.0f); break;
    }
}

}  // namespace msv::host
