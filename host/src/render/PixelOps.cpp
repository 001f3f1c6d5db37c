// Pixel operations behind the host's utility callbacks: copy, fill and transform of worlds.
#include "render/PixelOps.h"
#include "render/WorkerPool.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace msv::host {

namespace {

template <class P>
void fillRows(PF_EffectWorld *world, const PF_LRect &r, const P &color) {
    for (A_long y = r.top; y < r.bottom; ++y) {
        P *row = reinterpret_cast<P *>(static_cast<std::byte *>(world->data) +
                                       y * static_cast<std::ptrdiff_t>(world->rowbytes));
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
struct TransformJob {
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
    std::vector<A_long> colTap;  // first source column (bilinear) or the nearest one
    std::vector<float> colWeight;
    // Every column lands on a source pixel centre and the pixel is copied as it is (full opacity,
    // integer channels): see passRow.
    bool wholeTaps = false;
    // With whole taps: +1 or -1 when each column's tap is the previous one's plus that step (0 otherwise),
    // and the columns (from r.left) whose taps lie inside the source, [insideBegin, insideEnd).
    std::ptrdiff_t tapStep = 0;
    A_long insideBegin = 0, insideEnd = 0;
};

// What the float path makes of one integer pixel copied at full opacity: each channel over full
// scale is clamped to it, and a straight pixel with no alpha loses its colour (premultiplying by
// 0 and not dividing back). Otherwise c / max (times a / max, divided by a / max again) stays within
// a few float steps of c / max, far from a rounding boundary, so lround gives c back.
template <class P>
P passPixel(const P &p, bool straight) {
    if (straight && p.alpha == 0) return P{};
    if constexpr (std::is_same_v<P, PF_Pixel16>) {
        auto q = [](A_u_short c) { return std::min<A_u_short>(c, PF_MAX_CHAN16); };
        return P{q(p.alpha), q(p.red), q(p.green), q(p.blue)};
    } else {
        return p;  // 8 bits: every value is inside full scale
    }
}

template <class P>
void passRun(const P *from, std::ptrdiff_t step, P *out, A_long n, bool straight) {
    if constexpr (std::is_same_v<P, PF_Pixel8> && std::endian::native == std::endian::little) {
        // An 8-bit pixel as one word, alpha in its lowest byte: plain word loops that the
        // compiler turns into vector code, one per stride and alpha mode.
        static_assert(sizeof(P) == sizeof(std::uint32_t));
        auto word = [](const P *p) {
            std::uint32_t w;
            std::memcpy(&w, p, sizeof w);
            return w;
        };
        std::uint32_t *o = reinterpret_cast<std::uint32_t *>(out);
        if (!straight) {
            if (step == 1)
                std::memcpy(out, from, static_cast<std::size_t>(n) * sizeof(P));
            else
                for (A_long i = 0; i < n; ++i) o[i] = word(from - i);
        } else if (step == 1) {
            for (A_long i = 0; i < n; ++i) {
                const std::uint32_t w = word(from + i);
                o[i] = (w & 0xFFu) != 0 ? w : 0u;
            }
        } else {
            for (A_long i = 0; i < n; ++i) {
                const std::uint32_t w = word(from - i);
                o[i] = (w & 0xFFu) != 0 ? w : 0u;
            }
        }
    } else if (step == 1) {
        for (A_long i = 0; i < n; ++i) out[i] = passPixel(from[i], straight);
    } else {
        for (A_long i = 0; i < n; ++i) out[i] = passPixel(from[-i], straight);
    }
}

// One destination row whose columns all sit on source pixel centres, on a source row (or outside the
// source): the same pixels as the float path, without its arithmetic. Columns mapped to consecutive
// source columns (a shift or a mirror) run as one stretch between two transparent ends.
template <class P>
void passRow(const TransformJob<P> &job, P *out, A_long rowTap) {
    const PF_EffectWorld &src = *job.src;
    const bool straight = job.straight;
    const A_long left = job.r.left, right = job.r.right;
    if (rowTap < 0 || rowTap >= src.height) {
        std::fill(out + left, out + right, P{});
        return;
    }
    const auto *row = reinterpret_cast<const P *>(static_cast<const std::byte *>(src.data) +
                                                  static_cast<std::ptrdiff_t>(rowTap) * src.rowbytes);
    if (job.tapStep != 0) {
        const A_long first = left + job.insideBegin, last = left + job.insideEnd;
        std::fill(out + left, out + first, P{});
        if (first < last)
            passRun(row + job.colTap[static_cast<std::size_t>(job.insideBegin)], job.tapStep, out + first, last - first,
                    straight);
        std::fill(out + last, out + right, P{});
        return;
    }
    const A_long *tap = job.colTap.data();
    for (A_long x = left; x < right; ++x) {
        const A_long sx = *tap++;
        out[x] = sx >= 0 && sx < src.width ? passPixel(row[sx], straight) : P{};
    }
}

template <class P>
Rgba loadPixel(const PF_EffectWorld &src, A_long x, A_long y, bool straight, float max) {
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
    const float opacity = mode.opacity / 255.0f;
    const auto &m = job.dstToSrc->mat;
    auto lerp = [](float tx, float ty, float p, float q, float s, float t) {
        return (p * (1 - tx) + q * tx) * (1 - ty) + (s * (1 - tx) + t * tx) * ty;
    };
    for (A_long y = top; y < bottom; ++y) {
        P *out =
            reinterpret_cast<P *>(static_cast<std::byte *>(dst.data) + static_cast<std::ptrdiff_t>(y) * dst.rowbytes);
        const double py = y + 0.5;
        // The source row of an axis-keeping matrix: v = py * m11 + m21 (w = 1, the x terms are 0).
        A_long rowTap = 0;
        float rowWeight = 0;
        if (job.axisAligned) {
            const double v = (0.5 * m[0][1] + py * m[1][1] + m[2][1]) / 1.0;
            if (hq) {
                const double fy = v - 0.5;
                rowTap = static_cast<A_long>(std::floor(fy));
                rowWeight = static_cast<float>(fy - rowTap);
            } else {
                rowTap = static_cast<A_long>(std::floor(v));
            }
            if (job.wholeTaps && rowWeight == 0) {
                passRow(job, out, rowTap);
                continue;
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
            if (hq && (tx != 0 || ty != 0)) {
                const Rgba a = loadPixel<P>(src, x0, y0, straight, max),
                           b = loadPixel<P>(src, x0 + 1, y0, straight, max);
                const Rgba cc = loadPixel<P>(src, x0, y0 + 1, straight, max);
                const Rgba d = loadPixel<P>(src, x0 + 1, y0 + 1, straight, max);
                c = {lerp(tx, ty, a.a, b.a, cc.a, d.a), lerp(tx, ty, a.r, b.r, cc.r, d.r),
                     lerp(tx, ty, a.g, b.g, cc.g, d.g), lerp(tx, ty, a.b, b.b, cc.b, d.b)};
            } else {
                // A pixel centre on a source centre: the bilinear mix is that one pixel, exactly.
                c = loadPixel<P>(src, x0, y0, straight, max);
            }
            c = {c.a * opacity, c.r * opacity, c.g * opacity, c.b * opacity};
            Rgba result = c;
            if (mode.xfer == PF_Xfer_IN_FRONT || mode.xfer == PF_Xfer_BEHIND) {
                Rgba base = load(out[x], max);
                if (straight) base = {base.a, base.r * base.a, base.g * base.a, base.b * base.a};
                const Rgba &top = mode.xfer == PF_Xfer_IN_FRONT ? c : base;
                const Rgba &under = mode.xfer == PF_Xfer_IN_FRONT ? base : c;
                const float k = 1 - top.a;
                result = {top.a + under.a * k, top.r + under.r * k, top.g + under.g * k, top.b + under.b * k};
            }
            if (straight && result.a > 0)
                result = {result.a, result.r / result.a, result.g / result.a, result.b / result.a};
            out[x] = store<P>(result, max);
        }
    }
}

// The step between consecutive whole taps and the columns inside the source, when the taps run in
// one direction one source column at a time.
template <class P>
void findStretch(TransformJob<P> &job) {
    const std::vector<A_long> &tap = job.colTap;
    const std::size_t n = tap.size();
    std::ptrdiff_t step = n > 1 ? tap[1] - tap[0] : 1;
    if (step != 1 && step != -1) return;
    for (std::size_t i = 1; i < n; ++i)
        if (tap[i] - tap[i - 1] != step) return;
    const A_long width = job.src->width;
    auto inside = [&](std::size_t i) { return tap[i] >= 0 && tap[i] < width; };
    std::size_t begin = 0;
    while (begin < n && !inside(begin)) ++begin;
    std::size_t end = begin;
    while (end < n && inside(end)) ++end;
    job.tapStep = step;
    job.insideBegin = static_cast<A_long>(begin);
    job.insideEnd = static_cast<A_long>(end);
}

template <class P>
void transformDepth(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_FloatMatrix &dstToSrc, const PF_LRect &r,
                    bool hq, bool straight, const PF_CompositeMode &mode, float max, WorkerPool *pool) {
    if (r.right <= r.left || r.bottom <= r.top) return;
    TransformJob<P> job{&src, &dst, &dstToSrc, r, hq, straight, mode, max, false, {}, {}};
    const auto &m = dstToSrc.mat;
    job.axisAligned = m[1][0] == 0 && m[0][1] == 0 && m[0][2] == 0 && m[1][2] == 0 && m[2][2] == 1;
    if (job.axisAligned) {
        job.colTap.resize(static_cast<std::size_t>(r.right - r.left));
        job.colWeight.resize(job.colTap.size());
        for (A_long x = r.left; x < r.right; ++x) {
            const double px = x + 0.5;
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
        // A plain copy at full opacity (255 / 255.0f is exactly 1) of whole pixels: a mirror or a shift.
        job.wholeTaps = !std::is_floating_point_v<decltype(P{}.alpha)> && mode.xfer == PF_Xfer_COPY &&
                        mode.opacity == 255 &&
                        std::all_of(job.colWeight.begin(), job.colWeight.end(), [](float w) { return w == 0; });
        if (job.wholeTaps) findStretch(job);
    }
    // Each block of rows writes only its own rows of the destination.
    if (!pool) {
        transformRows(job, r.top, r.bottom);
        return;
    }
    pool->forBlocks(static_cast<std::size_t>(r.bottom - r.top), 16, [&](std::size_t first, std::size_t last) {
        transformRows(job, r.top + static_cast<A_long>(first), r.top + static_cast<A_long>(last));
    });
}

}  // namespace

PF_LRect clipRect(const PF_LRect &r, A_long w, A_long h) {
    return {std::max<A_long>(r.left, 0), std::max<A_long>(r.top, 0), std::min(r.right, w), std::min(r.bottom, h)};
}

void copyRect(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_LRect &s, const PF_LRect &d, Depth depth) {
    const A_long w = std::min(s.right - s.left, d.right - d.left), ht = std::min(s.bottom - s.top, d.bottom - d.top);
    const std::size_t px = pixelSize(depth);
    for (A_long y = 0; y < ht; ++y) {
        std::memmove(
            static_cast<std::byte *>(dst.data) + (d.top + y) * static_cast<std::ptrdiff_t>(dst.rowbytes) + d.left * px,
            static_cast<const std::byte *>(src.data) + (s.top + y) * static_cast<std::ptrdiff_t>(src.rowbytes) +
                s.left * px,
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
                     bool hq, bool straight, const PF_CompositeMode &mode, Depth depth, WorkerPool *pool) {
    switch (depth) {
    case Depth::k8: transformDepth<PF_Pixel8>(src, dst, dstToSrc, r, hq, straight, mode, PF_MAX_CHAN8, pool); break;
    case Depth::k16: transformDepth<PF_Pixel16>(src, dst, dstToSrc, r, hq, straight, mode, PF_MAX_CHAN16, pool); break;
    case Depth::k32: transformDepth<PF_PixelFloat>(src, dst, dstToSrc, r, hq, straight, mode, 1.0f, pool); break;
    }
}

}  // namespace msv::host
