/*
 * Computes, one pixel at a time, the fog render the effect's kernels are expected to match bit for
 * bit. render walks the rows by byte stride and builds Info once from the Setup: pixel aspect,
 * camera position and the text-layer shift. For each row, row fixes the falloff law and the
 * precision form; for each pixel, distanceOf feeds visibility, and the result blends the fog
 * colour with the input in linear light. Integer pixels convert through gamma tables that
 * tablesFor builds once per depth and gamma and keeps in static maps for later renders; float
 * pixels use powers directly. kernelName reports which kernel a set-up selects, from the same
 * lawOf and formOf choices.
 */
#include "FogModel.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

namespace fog_model {

namespace {

// Its ordinal indexes the third dimension of kernelName's table, so the order Linear, Exponential,
// ExponentialSquared must match the names there.
enum class Law { Linear, Exponential, ExponentialSquared };
// Float applies to float pixels whatever the quality. For 8- and 16-bit pixels, High takes the
// exact square root, per-pixel float scaling (exponential laws) and carried rounding. Draft takes
// the fast exponential and the from-linear table lookup.
enum class Form { Float, High, Draft };

template <typename Pixel>
constexpr bool kIsFloat = std::is_same_v<Pixel, PF_PixelFloat>;
// The output's deep flag: set for 16-bit and float worlds.
template <typename Pixel>
constexpr bool kDeep = !std::is_same_v<Pixel, PF_Pixel>;

// Rolloff 2 and 3 pick the exponential laws; 1 and any other value fall back to Linear.
Law lawOf(const Setup &s) {
    return s.rolloff == 2 ? Law::Exponential : s.rolloff == 3 ? Law::ExponentialSquared : Law::Linear;
}

// Form::Float is decided at compile time; among integer pixels only PF_Quality_HI counts as High,
// every other quality is Draft.
template <typename Pixel>
Form formOf(const Setup &s) {
    if (kIsFloat<Pixel>) return Form::Float;
    return s.quality == PF_Quality_HI ? Form::High : Form::Draft;
}

// memcpy reinterprets the bits without aliasing undefined behaviour; the table lookups and the
// cache keys work on these raw patterns.
float floatOfBits(std::uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOfFloat(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

// ---- Render set-up ------------------------------------------------------------------------------

struct Info {
    // Camera position from the translation row of its matrix, with x already multiplied by the
    // pixel aspect.
    float cameraX, cameraY, cameraZ;
    // Start and End narrowed to float; density is the parameter divided by 1000.
    float start, end, density;
    // The layer-to-world matrix, its translation row shifted back for text layers.
    A_Matrix4 m;
    float gamma;
    float pixelAspect;
};

// Folds the per-render constants into Info once. A pixel aspect of 10/11 gives about 0.909, which
// scales the camera's x. The default density 2.5 becomes 0.0025 per unit of distance.
Info infoOf(const Setup &s) {
    Info info;
    info.pixelAspect = static_cast<float>(s.pixelAspect.num) / static_cast<float>(s.pixelAspect.den);
    const double aspect = info.pixelAspect;
    info.cameraX = static_cast<float>(aspect * s.camera.mat[3][0]);
    info.cameraY = static_cast<float>(s.camera.mat[3][1]);
    info.cameraZ = static_cast<float>(s.camera.mat[3][2]);
    info.start = static_cast<float>(s.start);
    info.end = static_cast<float>(s.end);
    const float density = static_cast<float>(s.density);
    info.density = density / 1000.0f;
    info.gamma = static_cast<float>(s.gamma);
    info.m = s.layerToWorld;
    // For a text layer the translation is moved back by half the composition size; with width 1920
    // and downsample 1/1, shiftX is 960.
    if (s.textLayer) {
        // Half the composition, scaled by the downsampling, off the translation row.
        const double shiftX = static_cast<double>(s.downsampleX.den) * static_cast<double>(s.compWidth) /
                              static_cast<double>(s.downsampleX.num) * 0.5;
        const double shiftY = static_cast<double>(s.downsampleY.den) * static_cast<double>(s.compHeight) /
                              static_cast<double>(s.downsampleY.num) * 0.5;
        info.m.mat[3][0] -= shiftX;
        info.m.mat[3][1] -= shiftY;
    }
    return info;
}

// Channel value to linear light: 256 entries (i / 255)^gamma, or 32769 entries (i · 2^-15)^gamma.
std::vector<float> toLinearTable(bool deep, float gamma) {
    // Index 32768 maps to exactly 1.0 in a deep table and index 255 to 1.0 in an 8-bit one. The
    // power is taken in double and narrowed, so each entry rounds once.
    const int n = deep ? 32769 : 256;
    std::vector<float> table(n);
    for (int i = 0; i < n; ++i) {
        float x;
        if (deep) {
            x = static_cast<float>(i) * 0x1p-15f;
        } else {
            x = static_cast<float>(i) / 255.0f;
        }
        const double p = std::pow(static_cast<double>(x), static_cast<double>(gamma));
        table[i] = static_cast<float>(p);
    }
    return table;
}

// Linear light back to the channel: entry k for the floats whose upper 16 bits are k, 8.8 fixed point
// (8 bits) or 16.16 (16 bits).
std::vector<std::uint32_t> fromLinearTable(bool deep, double gammaParam) {
    // Each of the 65536 buckets is represented by one float. Zeros and subnormals of either sign
    // read 0, and infinities and NaNs read the largest finite float of their sign. Every other
    // bucket reads the float halfway through it, its low 16 bits set to 0x8000.
    const double inv = 1.0 / gammaParam;
    const float largest = 3.4028235e38f;
    std::vector<std::uint32_t> table(65536);
    for (std::uint32_t k = 0; k < 65536; ++k) {
        float x;
        if (k < 0x80 || (k >= 0x8000 && k <= 0x807F)) {
            x = 0.0f;
        } else if (k >= 0x7F80 && k <= 0x7FFF) {
            x = largest;
        } else if (k >= 0xFF80) {
            x = -largest;
        } else {
            x = floatOfBits((k << 16) | 0x8000u);
        }
        const float y = static_cast<float>(std::pow(static_cast<double>(x), inv));
        // 8-bit entries are 8.8 fixed point: 0xFF00 is full scale 255.0, so row's entry >> 8 gives
        // the channel; a NaN power also reads full scale.
        if (!deep) {
            const float v = y * 255.0f;
            if (v <= 0.0f) {
                table[k] = 0;
            } else if (v >= 255.0f || std::isnan(v)) {
                table[k] = 0xFF00;
            } else {
                // For example, v = 127.5 gives 32640 (0x7F80), and row's shift by 8 keeps 127.
                const float fixed = v * 256.0f;
                table[k] = static_cast<std::uint16_t>(static_cast<double>(fixed) + 0.5);
            }
        } else {
            // 16-bit entries are 16.16 fixed point with full scale 32768, stored as 0x80000000, so
            // entry >> 16 gives 32768.
            const float v = y * 32768.0f;
            if (v <= 0.0f) {
                table[k] = 0;
            } else if (v >= 32768.0f || std::isnan(v)) {
                table[k] = 0x80000000u;
            } else {
                const float fixed = v * 65536.0f;
                table[k] = static_cast<std::uint32_t>(static_cast<double>(fixed) + 0.5);
            }
        }
    }
    return table;
}

// Both tables of a render, kept for the next render at the same depth and gamma (tests run on one
// thread).
struct Tables {
    // Both point into the static maps of tablesFor; std::map never moves its nodes and nothing is
    // erased, so the pointers stay valid across later insertions.
    const std::vector<float> *toLinear;
    const std::vector<std::uint32_t> *fromLinear;
};

// The to-linear cache is keyed by the float gamma's bit pattern and the from-linear cache by the
// double parameter. Two gammas that narrow to the same float share a to-linear table but not a
// from-linear one. Each table is built on first use only.
Tables tablesFor(bool deep, const Info &info, double gammaParam) {
    static std::map<std::pair<bool, std::uint32_t>, std::vector<float>> toLinear;
    static std::map<std::pair<bool, double>, std::vector<std::uint32_t>> fromLinear;
    auto to = toLinear.find({deep, bitsOfFloat(info.gamma)});
    if (to == toLinear.end())
        to = toLinear.emplace(std::pair{deep, bitsOfFloat(info.gamma)}, toLinearTable(deep, info.gamma)).first;
    auto from = fromLinear.find({deep, gammaParam});
    if (from == fromLinear.end())
        from = fromLinear.emplace(std::pair{deep, gammaParam}, fromLinearTable(deep, gammaParam)).first;
    return {&to->second, &from->second};
}

// ---- Distance -----------------------------------------------------------------------------------

// One Newton step from the bit-pattern guess, times q.
float fastDistance(float q) {
    // The steps compute y0·(1.5 − 0.5·q·y0²), one Newton step towards 1/√q, then multiply by q to
    // approximate √q; each multiplication is kept separate so it rounds in float.
    const std::uint32_t n = bitsOfFloat(q);
    const float y0 = floatOfBits(0x5F3759DFu - (n >> 1));
    float d = q * -0.5f;
    d = d * y0;
    d = d * y0;
    d = d + 1.5f;
    d = d * y0;
    d = d * q;
    return d;
}

// The distance of pixel i of row y from the camera, by the kernel's own choices.
float distanceOf(const Setup &s, const Info &info, Law law, Form form, A_long i, A_long y) {
    // Steps 1 and 2: layer coordinates.
    float X, Y;
    // Only High with an exponential law scales in float per pixel; Linear, Draft and Float use the
    // truncated integer quotient, so num 2, den 3 scales by 1 there rather than 1.5.
    if (form == Form::High && law != Law::Linear) {
        // Floating-point scale, per pixel: den × (i - ox) / num.
        X = static_cast<float>(s.downsampleX.den) * static_cast<float>(i - s.originX);
        X = X / static_cast<float>(s.downsampleX.num);
        Y = static_cast<float>(s.downsampleY.den) * static_cast<float>(y - s.originY);
        Y = Y / static_cast<float>(s.downsampleY.num);
    } else {
        // The unsigned integer quotient den ÷ num.
        const A_u_long sx = s.downsampleX.den / static_cast<A_u_long>(s.downsampleX.num);
        const A_u_long sy = s.downsampleY.den / static_cast<A_u_long>(s.downsampleY.num);
        X = static_cast<float>(i - s.originX) * static_cast<float>(sx);
        Y = static_cast<float>(y - s.originY) * static_cast<float>(sy);
    }

    // Step 3: world position; single precision with the narrowed matrix (linear), or double
    // precision narrowed per coordinate (exponential).
    const auto &m = info.m.mat;
    float px, py, pz;
    // Linear narrows the matrix to float and computes in float; the exponential laws compute in
    // double and narrow only the result, so the same pixel can differ in its last bits between
    // laws.
    if (law == Law::Linear) {
        const float m00 = static_cast<float>(m[0][0]), m01 = static_cast<float>(m[0][1]),
                    m02 = static_cast<float>(m[0][2]);
        const float m10 = static_cast<float>(m[1][0]), m11 = static_cast<float>(m[1][1]),
                    m12 = static_cast<float>(m[1][2]);
        const float m30 = static_cast<float>(m[3][0]), m31 = static_cast<float>(m[3][1]),
                    m32 = static_cast<float>(m[3][2]);
        px = X * m00 + Y * m10 + m30;
        py = X * m01 + Y * m11 + m31;
        pz = X * m02 + Y * m12 + m32;
    } else {
        const double x = X, yy = Y;
        px = static_cast<float>(x * m[0][0] + yy * m[1][0] + m[3][0]);
        py = static_cast<float>(x * m[0][1] + yy * m[1][1] + m[3][1]);
        pz = static_cast<float>(x * m[0][2] + yy * m[1][2] + m[3][2]);
    }

    // Step 4: offsets, x stretched by the pixel aspect on both sides.
    const float dx = info.cameraX - info.pixelAspect * px;
    const float dy = info.cameraY - py;
    const float dz = info.cameraZ - pz;

    // Step 5.
    const float q = dx * dx + dy * dy + dz * dz;
    if (form == Form::High) return static_cast<float>(std::sqrt(static_cast<double>(q)));
    return fastDistance(q);
}

// ---- Visibility ---------------------------------------------------------------------------------

// Schraudolph's exponential: the upper word of a double, the lower word 0.
float fastExp(float x) {
    // The scaled and offset x becomes the upper 32 bits of a double whose lower 32 bits are zero,
    // read as an approximation of e^x.
    const double scaled = static_cast<double>(x) * 1512775.3951952846;
    const std::int32_t n = static_cast<std::int32_t>(scaled) + 1072632447;
    const std::uint64_t bits = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n)) << 32;
    double e;
    std::memcpy(&e, &bits, sizeof e);
    return static_cast<float>(e);
}

float expOfMinus(float t, Form form) {
    // The ±700 bound keeps fastExp's sum within int32: 700 × 1512775.4 ≈ 1.06e9, plus about
    // 1.07e9, stays under 2^31. Float, High and larger t use std::exp in double.
    if (form == Form::Draft && t >= -700.0f && t <= 700.0f) return fastExp(-t);
    const double minusT = -t;
    return static_cast<float>(std::exp(minusT));
}

// Visibility 1 leaves the input as it is, 0 gives pure fog colour. Linear with start 0, end 1000
// and d 250 gives 0.75. With density 0.0025 and start 0, d 400 gives u = 1 and e^-1 ≈ 0.368 under
// both exponential laws. d 800 gives e^-2 ≈ 0.135, or e^-4 ≈ 0.018 squared.
float visibility(Law law, Form form, const Info &info, float inverseSpan, float d) {
    float v;
    if (law == Law::Linear) {
        v = (info.end - d) * inverseSpan;
        // At End with End equal to Start (0 · ∞) the effect's own choice: fully fogged.
        if (std::isnan(v)) v = 0.0f;
    } else if (info.start > d) {
        v = 1.0f;
    } else {
        const float nearer = info.end < d ? info.end : d;
        const float u = (nearer - info.start) * info.density;
        const float t = law == Law::Exponential ? u : u * u;
        v = expOfMinus(t, form);
    }
    // Linear goes outside [0, 1] before Start and beyond End. With End equal to Start, inverseSpan
    // is infinite, so any d other than End gives ±infinity, clamped here.
    if (v > 1.0f) v = 1.0f;
    if (v < 0.0f) v = 0.0f;
    return v;
}

// ---- Blends -------------------------------------------------------------------------------------

// Negative float channels have no real power for most gammas; the effect's own choice is the mirror
// image, -(|x|^p).
float mirroredPowf(float x, float p) {
    if (x < 0.0f) return -::powf(-x, p);
    return ::powf(x, p);
}
// The same mirror in double, used when raising the blend by 1/gamma; the powf variant linearises
// the input channels.
float mirroredPow(float b, double p) {
    if (b < 0.0f) return -static_cast<float>(std::pow(-static_cast<double>(b), p));
    return static_cast<float>(std::pow(static_cast<double>(b), p));
}

// Float pixels are blended in linear light and raised back with no clamping, so channels above 1
// or below 0 pass through.
PF_FpShort blendFloat(float F, float I, float v, float invGamma) {
    const float b = F * (1.0f - v) + I * v;
    return mirroredPow(b, static_cast<double>(invGamma));
}

// The table index of a channel value; 16-bit values above full scale read the last entry (the
// effect's own choice: the table ends at 32768).
A_long indexOf(A_u_char c) { return c; }
A_long indexOf(A_u_short c) { return c > 32768 ? 32768 : c; }

// One channel of a high-quality pixel, rounded with the carry of its left-hand neighbour.
A_long roundWithCarry(double p, double scale, float &carry) {
    // The carry pushes rounding error to the right. 100.3 with no carry gives 100 and carries 0.3;
    // the next 100.3 becomes 100.6, rounds up to 101 and carries −0.4. A fraction of exactly 0.5
    // rounds down.
    const float val = static_cast<float>(p * scale + static_cast<double>(carry));
    const float f = val - static_cast<float>(std::floor(static_cast<double>(val)));
    A_long channel;
    if (f > 0.5f) {
        channel = static_cast<A_long>(val + 1.0f);
        carry = val - static_cast<float>(std::ceil(static_cast<double>(val)));
    } else {
        channel = static_cast<A_long>(val);
        carry = f;
    }
    return channel;
}

template <typename Channel>
Channel storeRounded(A_long channel, A_long max) {
    // Above full scale (a blend of two full-scale values a float step over 1, with a carry): the
    // effect's own choice is full scale.
    return static_cast<Channel>(channel > max ? max : channel);
}

template <typename Pixel>
void row(const Setup &s, const Info &info, A_long y, const Pixel *in, Pixel *out, A_long width) {
    // Law, form and both reciprocals are fixed for the row; an infinite inverseSpan when End
    // equals Start is handled by visibility.
    const Law law = lawOf(s);
    const Form form = formOf<Pixel>(s);
    const float inverseSpan = 1.0f / (info.end - info.start);
    const float invGamma = 1.0f / info.gamma;
    const PF_Pixel &c = s.color;

    if constexpr (kIsFloat<Pixel>) {
        // The fog colour is an 8-bit pixel whatever the output depth, linearised here with the
        // float gamma.
        const float F[3] = {::powf(static_cast<float>(c.red) / 255.0f, info.gamma),
                            ::powf(static_cast<float>(c.green) / 255.0f, info.gamma),
                            ::powf(static_cast<float>(c.blue) / 255.0f, info.gamma)};
        for (A_long i = 0; i < width; ++i) {
            const float v = visibility(law, form, info, inverseSpan, distanceOf(s, info, law, form, i, y));
            // Alpha is copied untouched; only the colour channels are fogged.
            out[i].alpha = in[i].alpha;
            out[i].red = blendFloat(F[0], mirroredPowf(in[i].red, info.gamma), v, invGamma);
            out[i].green = blendFloat(F[1], mirroredPowf(in[i].green, info.gamma), v, invGamma);
            out[i].blue = blendFloat(F[2], mirroredPowf(in[i].blue, info.gamma), v, invGamma);
        }
    } else {
        using Channel = decltype(Pixel{}.red);
        constexpr bool deep = kDeep<Pixel>;
        // Tables are fetched per row: the first row at a new depth or gamma builds them, later
        // rows and renders find them cached.
        const Tables tables = tablesFor(deep, info, s.gamma);
        const std::vector<float> &toLinear = *tables.toLinear;
        // Spreads an 8-bit fog byte over the deep range with rounding: 255 maps to 32768 and 128
        // to 16448; for 8-bit output the byte is the index.
        const auto fogIndex = [](A_u_char byte) -> A_long { return deep ? (byte * 32768 + 128) / 255 : byte; };
        const float F[3] = {toLinear[fogIndex(c.red)], toLinear[fogIndex(c.green)], toLinear[fogIndex(c.blue)]};
        const A_long max = deep ? 32768 : 255;
        // Carries restart at zero on every row, one per colour channel, so the rounding error
        // moves left to right within a row only.
        float carry[3] = {0.0f, 0.0f, 0.0f};
        for (A_long i = 0; i < width; ++i) {
            const float v = visibility(law, form, info, inverseSpan, distanceOf(s, info, law, form, i, y));
            const Channel channels[3] = {in[i].red, in[i].green, in[i].blue};
            Channel result[3];
            for (int k = 0; k < 3; ++k) {
                const float I = toLinear[indexOf(channels[k])];
                if (form == Form::High) {
                    // High blends as F(1−v)+Iv and rounds the power itself, while Draft blends as
                    // F+(I−F)v and looks the result up, so the two forms can round differently.
                    const float b = F[k] * (1.0f - v) + I * v;
                    const double p = std::pow(static_cast<double>(b), static_cast<double>(invGamma));
                    const A_long rounded = roundWithCarry(p, deep ? 32768.0 : 255.0, carry[k]);
                    result[k] = storeRounded<Channel>(rounded, max);
                } else {
                    const float b = F[k] + (I - F[k]) * v;
                    // The upper 16 bits of b pick the bucket; the shift drops the fixed-point
                    // fraction, 8 bits for 8-bit output, 16 for 16-bit.
                    const std::uint32_t entry = (*tables.fromLinear)[bitsOfFloat(b) >> 16];
                    result[k] = static_cast<Channel>(deep ? entry >> 16 : entry >> 8);
                }
            }
            out[i].alpha = in[i].alpha;
            out[i].red = result[0];
            out[i].green = result[1];
            out[i].blue = result[2];
        }
    }
}

}  // namespace

template <typename Pixel>
const char *kernelName(const Setup &setup) {
    // Indexed [depth][form][law]: depth 0 float, 1 16-bit, 2 8-bit; form 0 is HQ and 1 draft,
    // float always 0, so the third form row is never selected.
    static const char *const kNames[3][3][3] = {
        {{"LinearFog32", "ExpFog32", "ExpSquareFog32"},
         {"LinearFog32", "ExpFog32", "ExpSquareFog32"},
         {"LinearFog32", "ExpFog32", "ExpSquareFog32"}},
        {{"LinearFogHQ<PF_Pixel16>", "ExpFogHQ<PF_Pixel16>", "ExpSquareFogHQ<PF_Pixel16>"},
         {"LinearFog<PF_Pixel16>", "ExpFog<PF_Pixel16>", "ExpSquareFog<PF_Pixel16>"},
         {"", "", ""}},
        {{"LinearFogHQ<PF_Pixel>", "ExpFogHQ<PF_Pixel>", "ExpSquareFogHQ<PF_Pixel>"},
         {"LinearFog<PF_Pixel>", "ExpFog<PF_Pixel>", "ExpSquareFog<PF_Pixel>"},
         {"", "", ""}},
    };
    const int depth = kIsFloat<Pixel> ? 0 : kDeep<Pixel> ? 1 : 2;
    const int form = kIsFloat<Pixel> ? 0 : formOf<Pixel>(setup) == Form::High ? 0 : 1;
    return kNames[depth][form][static_cast<int>(lawOf(setup))];
}

template <typename Pixel>
void render(const Setup &setup, const Pixel *in, A_long inRowBytes, Pixel *out, A_long outRowBytes, A_long width,
            A_long height) {
    // Info is built once per render and shared by every row.
    const Info info = infoOf(setup);
    for (A_long y = 0; y < height; ++y) {
        // Rows are found by byte stride, so padded rows and different input and output strides
        // work; the offset y · rowBytes is computed as A_long.
        const auto *inRow = reinterpret_cast<const Pixel *>(reinterpret_cast<const char *>(in) + y * inRowBytes);
        auto *outRow = reinterpret_cast<Pixel *>(reinterpret_cast<char *>(out) + y * outRowBytes);
        row(setup, info, y, inRow, outRow, width);
    }
}

// Explicit instantiations of both entry points for 8-bit, 16-bit and float pixels.
#define MSV_FOG_MODEL(Pixel)                               \
    template const char *kernelName<Pixel>(const Setup &); \
    template void render<Pixel>(const Setup &, const Pixel *, A_long, Pixel *, A_long, A_long, A_long);
MSV_FOG_MODEL(PF_Pixel)
MSV_FOG_MODEL(PF_Pixel16)
MSV_FOG_MODEL(PF_PixelFloat)
#undef MSV_FOG_MODEL

}  // namespace fog_model
