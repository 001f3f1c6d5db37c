/*
 * Recomputes, in doubles and in a fixed order of operations, the effect's facing test, output
 * frame and mirror matrix. backShows carries three local points through each 4x4 matrix to get the
 * unit normals of the layer and the camera, then tests the sign of their dot product. outputFrame
 * scales the source size by the downsample and both pixel aspects and centres it on the input.
 * mirror builds translate, scale and translate 3x3 matrices and multiplies them. The helpers keep
 * no state between calls.
 */
#include "BackfaceModel.h"

namespace backface_model {

namespace {

struct Vec {
    double x, y, z;
};

// Row vector times the matrix, each sum left to right; divided by w unless w is exactly 0.
Vec transformed(const Vec &p, const A_Matrix4 &m) {
    const double x = ((p.x * m.mat[0][0] + p.y * m.mat[1][0]) + p.z * m.mat[2][0]) + m.mat[3][0];
    const double y = ((p.x * m.mat[0][1] + p.y * m.mat[1][1]) + p.z * m.mat[2][1]) + m.mat[3][1];
    const double z = ((p.x * m.mat[0][2] + p.y * m.mat[1][2]) + p.z * m.mat[2][2]) + m.mat[3][2];
    const double w = ((p.x * m.mat[0][3] + p.y * m.mat[1][3]) + p.z * m.mat[2][3]) + m.mat[3][3];
    // A zero w skips the division rather than dividing by zero. An affine matrix whose last column
    // is (0,0,0,1) gives w = 1, so the point comes back unchanged.
    if (w == 0) return Vec{x, y, z};
    return Vec{x / w, y / w, z / w};
}

PF_FloatMatrix identity() {
    PF_FloatMatrix m{};
    // Row 2 holds the translation (mirror writes mat[2][0] and mat[2][1]), so points act as row
    // vectors (x, y, 1).
    m.mat[0][0] = m.mat[1][1] = m.mat[2][2] = 1;
    return m;
}

// Element [i][j] = (first[i][0] second[0][j] + first[i][1] second[1][j]) + first[i][2] second[2][j].
PF_FloatMatrix product(const PF_FloatMatrix &first, const PF_FloatMatrix &second) {
    PF_FloatMatrix p{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            p.mat[i][j] = (first.mat[i][0] * second.mat[0][j] + first.mat[i][1] * second.mat[1][j]) +
                          first.mat[i][2] * second.mat[2][j];
        }
    }
    return p;
}

// The unit normal of the plane onto which the matrix carries the local x-y plane.
Vec surfaceNormal(const A_Matrix4 &m, A_FpLong (*sqrtFn)(A_FpLong)) {
    const Vec p0 = transformed(Vec{0, 0, 0}, m);
    const Vec p1 = transformed(Vec{1, 0, 0}, m);
    const Vec p2 = transformed(Vec{0, 1, 0}, m);
    const Vec u{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Vec v{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    const Vec n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    // When u and v are parallel, for example a layer scaled to 0 on x, n is all zeros and 0/0
    // gives NaN components. A NaN dot product fails d < 0, so backShows reports the front.
    const double length = sqrtFn((n.x * n.x + n.y * n.y) + n.z * n.z);
    return Vec{n.x / length, n.y / length, n.z / length};
}

}  // namespace

bool backShows(const A_Matrix4 &layer, const A_Matrix4 &camera, A_FpLong (*sqrtFn)(A_FpLong)) {
    const Vec nL = surfaceNormal(layer, sqrtFn);
    const Vec nC = surfaceNormal(camera, sqrtFn);
    // Anti-parallel unit normals give d = -1, which means the back. An edge-on layer gives d = 0,
    // which is not below 0 and so counts as the front.
    const double d = (nC.x * nL.x + nC.y * nL.y) + nC.z * nL.z;
    return d < 0;
}

Frame outputFrame(A_long width, A_long height, A_Ratio sourceAspect, PF_RationalScale downsampleX,
                  PF_RationalScale downsampleY, PF_RationalScale layerAspect, A_long inputWidth, A_long inputHeight) {
    const double dsx = static_cast<double>(downsampleX.num) / static_cast<double>(downsampleX.den);
    const double par = static_cast<double>(sourceAspect.num) / static_cast<double>(sourceAspect.den);
    const double ipar = static_cast<double>(layerAspect.den) / static_cast<double>(layerAspect.num);
    Frame f{};
    // Dividing by the layer aspect uses its den/num. A 100-wide source of aspect 2/3 at full
    // resolution on a square layer gives 66.67, truncated to 66.
    f.width = static_cast<A_long>(((dsx * width) * par) * ipar);
    // Height takes neither aspect. A height of 29 at downsample 1/2 gives 29 / 2 = 14.5, truncated
    // to 14.
    f.height = static_cast<A_long>((static_cast<double>(downsampleY.num) * height) / downsampleY.den);
    // Quotients truncated toward zero, then through a signed 16-bit value.
    f.originX = static_cast<A_short>((f.width - inputWidth) / 2);
    f.originY = static_cast<A_short>((f.height - inputHeight) / 2);
    return f;
}

PF_FloatMatrix mirror(A_long sourceWidth, A_long sourceHeight, A_long outWidth, A_long outHeight, bool flipH,
                      bool flipV) {
    // Single-precision quotients of the sizes, widened to double.
    const double sx = static_cast<float>(outWidth) / static_cast<float>(sourceWidth);
    const double sy = static_cast<float>(outHeight) / static_cast<float>(sourceHeight);
    // t1 moves the source centre to the origin, s scales and negates, and t2 moves it to the
    // output centre. On an unflipped axis t1 and t2 stay identity, leaving only the scale.
    PF_FloatMatrix t1 = identity(), s = identity(), t2 = identity();
    s.mat[0][0] = flipH ? -sx : sx;
    s.mat[1][1] = flipV ? -sy : sy;
    if (flipH) {
        t1.mat[2][0] = -0.5 * sourceWidth;
        t2.mat[2][0] = 0.5 * outWidth;
    }
    if (flipV) {
        t1.mat[2][1] = -0.5 * sourceHeight;
        t2.mat[2][1] = 0.5 * outHeight;
    }
    // With row vectors t1 applies first. For a 100-wide source and output, flipH maps x to ((x -
    // 50) * -1) + 50 = 100 - x.
    return product(product(t1, s), t2);
}

}  // namespace backface_model
