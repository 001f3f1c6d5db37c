// The little geometry of the back-face effect: points through a layer matrix, the normal of a
// layer's plane, the output frame that a backside layer needs, and the mirrored 2D matrix that draws
// it. Plain functions on plain records, so that they can be checked on their own.
#pragma once

#include "host_api.h"

#include <cmath>
#include <cstdint>

namespace reversa {

struct FloatPoint3D {
    double x, y, z;
};

// Row vector times matrix; the result is divided by w unless w is exactly 0.
inline void TransformPoint(FloatPoint3D &p, const A_Matrix4 &m) {
    const auto &a = m.mat;
    const double x = ((p.x * a[0][0] + p.y * a[1][0]) + p.z * a[2][0]) + a[3][0];
    const double y = ((p.x * a[0][1] + p.y * a[1][1]) + p.z * a[2][1]) + a[3][1];
    const double z = ((p.x * a[0][2] + p.y * a[1][2]) + p.z * a[2][2]) + a[3][2];
    const double w = ((p.x * a[0][3] + p.y * a[1][3]) + p.z * a[2][3]) + a[3][3];
    if (w != 0) {
        p = {x / w, y / w, z / w};
    } else {
        p = {x, y, z};
    }
}

// Unit normal of the plane onto which the matrix carries the local x-y plane. A collapsed axis gives
// a zero length and so components that are not numbers; the facing test then counts the frame as front.
inline FloatPoint3D surfaceNormal(const A_Matrix4 &m, A_FpLong (*squareRoot)(A_FpLong)) {
    FloatPoint3D p0{0, 0, 0}, p1{1, 0, 0}, p2{0, 1, 0};
    TransformPoint(p0, m);
    TransformPoint(p1, m);
    TransformPoint(p2, m);
    const FloatPoint3D u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const FloatPoint3D v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    FloatPoint3D n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double length = squareRoot((n.x * n.x + n.y * n.y) + n.z * n.z);
    n = {n.x / length, n.y / length, n.z / length};
    return n;
}

// The back shows only when the two normals point strictly against each other; edge-on (0) and a
// normal that is not a number count as front.
inline bool backFacing(const FloatPoint3D &camera, const FloatPoint3D &layer) {
    const double d = (camera.x * layer.x + camera.y * layer.y) + camera.z * layer.z;
    return d < 0;
}

// Product of two 3x3 matrices, first times second, through a temporary so that the result may be
// either operand.
inline void MultiplyMatrices(const PF_FloatMatrix &first, const PF_FloatMatrix &second, PF_FloatMatrix &result) {
    PF_FloatMatrix t{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t.mat[i][j] = (first.mat[i][0] * second.mat[0][j] + first.mat[i][1] * second.mat[1][j]) +
                          first.mat[i][2] * second.mat[2][j];
        }
    }
    result = t;
}

// Source-to-destination matrix that scales a source of srcW x srcH onto the output of outW x outH,
// mirrored about the output's centre on each flipped axis: T1 x S x T2.
inline PF_FloatMatrix mirrorMatrix(A_long srcW, A_long srcH, A_long outW, A_long outH, bool flipH, bool flipV) {
    // Single-precision quotients, widened: the scale the render has always used.
    const double sx = static_cast<double>(static_cast<float>(outW) / static_cast<float>(srcW));
    const double sy = static_cast<double>(static_cast<float>(outH) / static_cast<float>(srcH));
    PF_FloatMatrix t1{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    PF_FloatMatrix s{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    PF_FloatMatrix t2{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    s.mat[0][0] = flipH ? -sx : sx;
    s.mat[1][1] = flipV ? -sy : sy;
    if (flipH) {
        t1.mat[2][0] = -0.5 * srcW;
        t2.mat[2][0] = 0.5 * outW;
    }
    if (flipV) {
        t1.mat[2][1] = -0.5 * srcH;
        t2.mat[2][1] = 0.5 * outH;
    }
    MultiplyMatrices(t1, s, s);
    MultiplyMatrices(s, t2, s);
    return s;
}

// What frame set-up needs to size the output after the backside layer's source.
struct BacksideSource {
    A_long width, height;
    A_Ratio pixelAspect;
};
struct OutputFrame {
    A_long width, height;
    A_long originX, originY;
};

// Low 16 bits, sign-extended: the origin has always passed through a signed 16-bit value.
inline A_long throughShort(std::int64_t v) {
    std::int64_t low = v & 0xFFFF;
    if (low >= 0x8000) low -= 0x10000;
    return static_cast<A_long>(low);
}

// A size in double precision, truncated toward zero; false when there is none (not a number, negative
// or beyond a 32-bit size), so that nothing undefined reaches the integer conversion.
inline bool truncatedSize(double v, A_long &size) {
    if (!(v >= 0.0 && v < 2147483648.0)) return false;
    size = static_cast<A_long>(v);
    return true;
}

// Width = ((dsx * w) * par) / ipar, height = dsy * h (no aspect ratio), origin centring the output on
// an input of inW x inH. False on a zero denominator or a size that does not fit; `frame` is then
// left alone.
inline bool backsideFrame(const BacksideSource &src, const PF_RationalScale &dsx, const PF_RationalScale &dsy,
                          const PF_RationalScale &inputAspect, A_long inW, A_long inH, OutputFrame &frame) {
    if (dsx.den == 0 || dsy.den == 0 || src.pixelAspect.den == 0 || inputAspect.num == 0) return false;
    const double width = ((static_cast<double>(dsx.num) / static_cast<double>(dsx.den)) * src.width) *
                         (static_cast<double>(src.pixelAspect.num) / static_cast<double>(src.pixelAspect.den)) *
                         (static_cast<double>(inputAspect.den) / static_cast<double>(inputAspect.num));
    const double height = (static_cast<double>(dsy.num) * src.height) / static_cast<double>(dsy.den);
    A_long w = 0, h = 0;
    if (!truncatedSize(width, w) || !truncatedSize(height, h)) return false;
    frame.width = w;
    frame.height = h;
    frame.originX = throughShort((static_cast<std::int64_t>(w) - inW) / 2);
    frame.originY = throughShort((static_cast<std::int64_t>(h) - inH) / 2);
    return true;
}

}  // namespace reversa
