#include "ProjectionModel.h"

#include <type_traits>

namespace projection_model {

namespace {

// One channel of the bilinear blend: the difference in the channel's integers (single precision for
// float), the product and sum in double, truncated (rounded for float) back to the channel.
A_u_char lerp(A_u_char p, A_u_char q, double f) {
    return static_cast<A_u_char>(p + static_cast<double>(int(q) - int(p)) * f);
}
A_u_short lerp(A_u_short p, A_u_short q, double f) {
    return static_cast<A_u_short>(p + static_cast<double>(int(q) - int(p)) * f);
}
PF_FpShort lerp(PF_FpShort p, PF_FpShort q, double f) {
    const float difference = q - p;
    const double sum = static_cast<double>(p) + static_cast<double>(difference) * f;
    return static_cast<float>(sum);
}

template <typename Pixel>
Pixel mix(const Pixel &p, const Pixel &q, double f) {
    return Pixel{lerp(p.alpha, q.alpha, f), lerp(p.red, q.red, f), lerp(p.green, q.green, f), lerp(p.blue, q.blue, f)};
}

// max - (S + A)(max - A) / max, in single precision.
A_u_char normalAlpha(A_u_char S, A_u_char A) {
    return static_cast<A_u_char>(255.0f - static_cast<float>(S + A) * static_cast<float>(255 - A) / 255.0f);
}
A_u_short normalAlpha(A_u_short S, A_u_short A) {
    return static_cast<A_u_short>(static_cast<float>(S + A) * static_cast<float>(32768 - A) * -0.000030517578125f +
                                  32768.0f);
}
PF_FpShort normalAlpha(PF_FpShort S, PF_FpShort A) { return 1.0f - (A + S) * (1.0f - A); }

}  // namespace

template <typename Pixel, bool Bilinear, bool SourceAlpha>
void row(const throwcast::ProjectionInfo &info, A_long y, const Pixel *in, Pixel *out) {
    const double *w = info.warp;  // a, d, g, b, e, h, c, f, i
    const double v = y / info.outHeight;
    const double bv = w[3] * v, ev = w[4] * v, hv = w[5] * v;
    A_long idx = 0;
    for (double k = 0; k < info.outWidth; k += 1, ++idx) {
        const double u = k / info.outWidth;
        const double X = (w[0] * u + bv) + w[6], Y = (w[1] * u + ev) + w[7], W = (w[2] * u + hv) + w[8];
        const double sx = X / W * info.downsampleX, sy = Y / W * info.downsampleY;
        const double mx = Bilinear ? info.srcWidth - 1 : info.srcWidth;
        const double my = Bilinear ? info.srcHeight - 1 : info.srcHeight;
        if (!(sx >= 0 && sx < mx && sy >= 0 && sy < my)) {
            out[idx] = Pixel{};
            continue;
        }
        auto px = [&](A_long c, A_long r) {
            return *reinterpret_cast<const Pixel *>(static_cast<const char *>(info.srcData) +
                                                    static_cast<long long>(r) * info.srcStride + c * sizeof(Pixel));
        };
        const A_long ix = static_cast<A_long>(sx), iy = static_cast<A_long>(sy);
        Pixel s = px(ix, iy);
        if (Bilinear) {
            const double fx = sx - ix, fy = sy - iy;
            s = mix(mix(px(ix, iy), px(ix + 1, iy), fx), mix(px(ix, iy + 1), px(ix + 1, iy + 1), fx), fy);
        }
        if (!SourceAlpha) {
            // The effect layer's own alpha exists only inside its input; beyond it, transparent.
            const bool readable = y < info.inHeight && idx < info.inWidth;
            s.alpha = normalAlpha(s.alpha, readable ? in[idx].alpha : decltype(s.alpha){});
        }
        out[idx] = s;
    }
}

#define MSV_PROJECTION_MODEL(Pixel)                                                                            \
    template void row<Pixel, false, false>(const throwcast::ProjectionInfo &, A_long, const Pixel *, Pixel *); \
    template void row<Pixel, false, true>(const throwcast::ProjectionInfo &, A_long, const Pixel *, Pixel *);  \
    template void row<Pixel, true, false>(const throwcast::ProjectionInfo &, A_long, const Pixel *, Pixel *);  \
    template void row<Pixel, true, true>(const throwcast::ProjectionInfo &, A_long, const Pixel *, Pixel *);
MSV_PROJECTION_MODEL(PF_Pixel)
MSV_PROJECTION_MODEL(PF_Pixel16)
MSV_PROJECTION_MODEL(PF_PixelFloat)
#undef MSV_PROJECTION_MODEL

}  // namespace projection_model
