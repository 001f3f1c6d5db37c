// The pieces of "pixel -> layer -> world -> distance from the camera" that the fog and the
// depth kernels share. Each keeps the exact evaluation order of the sums, so hoisting the
// per-row terms does not change a single result:
//   P = (X * M[0] + Y * M[1]) + M[3], with Y * M[1] formed once per row;
//   q = (dx * dx + dy * dy) + dz * dz, with dx = Cx - aspect * P.x.
// Precision variants that only one effect uses (the fog's double-precision world position,
// the depth kernel's float downsample scales) stay in that effect.
#pragma once

#include "host_api.h"

#include <cstdint>
#include <cstring>

namespace camera_distance {

// The first three columns of the layer matrix narrowed to single precision; the fourth
// column is never used and nothing is divided by w.
struct MatrixF {
    float m[4][3];
};

inline MatrixF narrow(const A_Matrix4 &matrix) {
    MatrixF out;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 3; ++c) out.m[r][c] = static_cast<float>(matrix.mat[r][c]);
    }
    return out;
}

struct PointF {
    float x, y, z;
};

// Y * M[1], once per row.
inline PointF rowTerms(const MatrixF &m, float layerY) {
    return PointF{layerY * m.m[1][0], layerY * m.m[1][1], layerY * m.m[1][2]};
}

// (X * M[0] + Y * M[1]) + M[3] in single precision.
inline PointF worldPoint(const MatrixF &m, const PointF &yTerms, float layerX) {
    return PointF{(layerX * m.m[0][0] + yTerms.x) + m.m[3][0], (layerX * m.m[0][1] + yTerms.y) + m.m[3][1],
                  (layerX * m.m[0][2] + yTerms.z) + m.m[3][2]};
}

// The composition's pixel aspect ratio and the camera's position as the kernels read them: the
// ratio divided in single precision; x multiplied by it in double precision, then narrowed.
struct CameraPlacement {
    float pixelAspect, x, y, z;
};

inline CameraPlacement cameraPlacement(const A_Ratio &aspect, const A_Matrix4 &camera) {
    CameraPlacement c;
    c.pixelAspect = static_cast<float>(aspect.num) / static_cast<float>(aspect.den);
    c.x = static_cast<float>(static_cast<double>(c.pixelAspect) * camera.mat[3][0]);
    c.y = static_cast<float>(camera.mat[3][1]);
    c.z = static_cast<float>(camera.mat[3][2]);
    return c;
}

// Squared distance with x stretched by the pixel aspect on both sides (camera.x already is).
inline float squaredDistance(const CameraPlacement &camera, const PointF &p) {
    const float dx = camera.x - camera.pixelAspect * p.x;
    const float dy = camera.y - p.y;
    const float dz = camera.z - p.z;
    return dx * dx + dy * dy + dz * dz;
}

// d = sqrt(q) through one Newton step of the classic inverse square root, times q.
// q = 0 gives 0.
inline float fastDistance(float q) {
    std::uint32_t n;
    std::memcpy(&n, &q, sizeof n);
    const std::uint32_t guessBits = 0x5F3759DFu - (n >> 1);
    float y0;
    std::memcpy(&y0, &guessBits, sizeof y0);
    return ((q * -0.5f) * y0 * y0 + 1.5f) * y0 * q;
}

// d = sqrt(q) through the host's square-root callback, narrowed to single precision.
inline float hostDistance(const PF_InData *in_data, float q) {
    return static_cast<float>(in_data->utils->ansi.sqrt(static_cast<double>(q)));
}

// The downsample scale as the unsigned integer quotient den / num. A zero numerator, which
// the host never sends, gives 0 instead of a division fault.
inline A_u_long integerScale(const PF_RationalScale &scale) {
    return scale.num == 0 ? 0u : scale.den / static_cast<A_u_long>(scale.num);
}

}  // namespace camera_distance
