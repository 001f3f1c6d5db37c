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

// ---- The render's set-up ----------------------------------------------------------------------

namespace {

struct Vec {
    double x, y, z;
};

// A point as a row vector times the matrix, each sum left to right, divided by w unless w is 0 (a NaN
// w divides).
Vec transformed(const Vec &p, const A_Matrix4 &m) {
    const double tx = p.x * m.mat[0][0] + p.y * m.mat[1][0] + p.z * m.mat[2][0] + m.mat[3][0];
    const double ty = p.x * m.mat[0][1] + p.y * m.mat[1][1] + p.z * m.mat[2][1] + m.mat[3][1];
    const double tz = p.x * m.mat[0][2] + p.y * m.mat[1][2] + p.z * m.mat[2][2] + m.mat[3][2];
    const double tw = p.x * m.mat[0][3] + p.y * m.mat[1][3] + p.z * m.mat[2][3] + m.mat[3][3];
    if (tw == 0) return Vec{tx, ty, tz};
    return Vec{tx / tw, ty / tw, tz / tw};
}

Vec minus(const Vec &a, const Vec &b) { return Vec{a.x - b.x, a.y - b.y, a.z - b.z}; }
double dot(const Vec &a, const Vec &b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec cross(const Vec &u, const Vec &v) {
    return Vec{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
}
// Each component divided by the length, which the host's square root gives.
Vec unit(const Vec &v, A_FpLong (*sqrtFn)(A_FpLong)) {
    const double length = sqrtFn(v.x * v.x + v.y * v.y + v.z * v.z);
    return Vec{v.x / length, v.y / length, v.z / length};
}

// Crout's LU decomposition with partial pivoting on implicitly scaled rows, of the transpose of `m`,
// then forward and back substitution for each unit vector: the solution for unit vector c is column c
// of the transpose's inverse, which is row c of the inverse.
bool inverse(const A_Matrix4 &m, A_Matrix4 &result, A_FpLong (*fabsFn)(A_FpLong)) {
    const int n = 4;
    double lu[4][4];
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) lu[r][c] = m.mat[c][r];
    }
    // (a) One over the row's largest absolute value; an all-zero row is not looked for.
    double rowScale[4];
    for (int r = 0; r < n; ++r) {
        double largest = 0;
        for (int c = 0; c < n; ++c) {
            if (fabsFn(lu[r][c]) > largest) largest = fabsFn(lu[r][c]);
        }
        rowScale[r] = 1 / largest;
    }
    int rowOrder[4];
    for (int col = 0; col < n; ++col) {
        // (b) Above the diagonal first, then on and below it, choosing the pivot as they are reduced.
        for (int r = 0; r < col; ++r) {
            double value = lu[r][col];
            for (int k = 0; k < r; ++k) value = value - lu[r][k] * lu[k][col];
            lu[r][col] = value;
        }
        int pivotRow = -1;
        double best = 0;
        for (int r = col; r < n; ++r) {
            double value = lu[r][col];
            for (int k = 0; k < col; ++k) value = value - lu[r][k] * lu[k][col];
            lu[r][col] = value;
            const double scaled = rowScale[r] * fabsFn(value);
            if (pivotRow < 0 ? scaled >= 0 : scaled >= best) {  // ties: the later row
                best = scaled;
                pivotRow = r;
            }
        }
        if (pivotRow < 0) return false;
        if (pivotRow != col) {
            for (int k = 0; k < n; ++k) {
                const double kept = lu[col][k];
                lu[col][k] = lu[pivotRow][k];
                lu[pivotRow][k] = kept;
            }
            const double keptScale = rowScale[col];
            rowScale[col] = rowScale[pivotRow];
            rowScale[pivotRow] = keptScale;
        }
        rowOrder[col] = pivotRow;
        // (c) No matrix is singular: a zero pivot becomes 1e-20.
        if (lu[col][col] == 0) lu[col][col] = 1e-20;
        // (d) Below the pivot, times one over the pivot.
        if (col < n - 1) {
            const double reciprocal = 1 / lu[col][col];
            for (int r = col + 1; r < n; ++r) lu[r][col] = lu[r][col] * reciprocal;
        }
    }
    // (e) Each unit vector through the row order, forward then back.
    for (int c = 0; c < n; ++c) {
        double b[4] = {0, 0, 0, 0};
        b[c] = 1;
        int firstNonZero = -1;
        for (int r = 0; r < n; ++r) {
            const int from = rowOrder[r];
            double value = b[from];
            b[from] = b[r];
            if (firstNonZero >= 0) {
                for (int k = firstNonZero; k < r; ++k) value = value - lu[r][k] * b[k];
            } else if (value != 0) {
                firstNonZero = r;
            }
            b[r] = value;
        }
        for (int r = n - 1; r >= 0; --r) {
            double value = b[r];
            for (int k = r + 1; k < n; ++k) value = value - lu[r][k] * b[k];
            b[r] = value / lu[r][r];
        }
        for (int k = 0; k < n; ++k) result.mat[c][k] = b[k];
    }
    return true;
}

}  // namespace

Setup setUp(const SetupInput &in) {
    Setup s;
    // The camera's position, and the output frame at full size in the effect layer's units.
    const Vec camera = transformed(Vec{0, 0, 0}, in.camera);
    const double frameW = in.outWidth * (static_cast<double>(in.downsampleX.den) / in.downsampleX.num);
    const double frameH = in.outHeight * (static_cast<double>(in.downsampleY.den) / in.downsampleY.num);
    const Vec frame[4] = {{0, 0, 0}, {frameW, 0, 0}, {0, frameH, 0}, {frameW, frameH, 0}};
    Vec ray[4];
    for (int k = 0; k < 4; ++k) ray[k] = unit(minus(transformed(frame[k], in.layer), camera), in.sqrt);

    // The projection layer's plane through its origin.
    const Vec q0 = transformed(Vec{0, 0, 0}, in.projection);
    const Vec q1 = transformed(Vec{1, 0, 0}, in.projection);
    const Vec q2 = transformed(Vec{0, 1, 0}, in.projection);
    const Vec normal = unit(cross(minus(q1, q0), minus(q2, q0)), in.sqrt);

    Vec hit[4];
    for (int k = 0; k < 4; ++k) {
        const double along = dot(normal, ray[k]);
        if (along == 0) {
            s.err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            break;
        }
        const double t = (dot(normal, q0) - dot(normal, camera)) / along;
        hit[k] = Vec{camera.x + t * ray[k].x, camera.y + t * ray[k].y, camera.z + t * ray[k].z};
    }

    A_Matrix4 toLocal{};
    s.pivoted = inverse(in.projection, toLocal, in.fabs);
    if (s.err != PF_Err_NONE) return s;

    // Around the square: from the frame corners (0, 0), (W, 0), (W, H), (0, H).
    const int around[4] = {0, 1, 3, 2};
    for (int k = 0; k < 4; ++k) {
        const Vec local = transformed(hit[around[k]], toLocal);
        s.corners[k][0] = local.x;
        s.corners[k][1] = local.y;
    }
    const double x0 = s.corners[0][0], x1 = s.corners[1][0], x2 = s.corners[2][0], x3 = s.corners[3][0];
    const double y0 = s.corners[0][1], y1 = s.corners[1][1], y2 = s.corners[2][1], y3 = s.corners[3][1];

    // Heckbert's square-to-quadrilateral map, no affine case, no test of the denominator.
    const double sx = x0 - x1 + x2 - x3;
    const double sy = y0 - y1 + y2 - y3;
    const double dx1 = x1 - x2, dx2 = x3 - x2, dy1 = y1 - y2, dy2 = y3 - y2;
    const double den = dx1 * dy2 - dy1 * dx2;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    const double a = g * x1 + (x1 - x0);
    const double d = g * y1 + (y1 - y0);
    const double b = h * x3 + (x3 - x0);
    const double e = h * y3 + (y3 - y0);
    const double warp[9] = {a, d, g, b, e, h, x0, y0, 1};
    for (int k = 0; k < 9; ++k) s.warp[k] = warp[k];
    return s;
}

// ---- The row kernels ----------------------------------------------------------------------------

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
