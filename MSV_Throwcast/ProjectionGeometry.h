// The projection geometry, computed once per frame in doubles: point transform, corner rays
// onto the projection layer's plane, the inverse of its matrix (LU with implicit pivoting),
// and the square-to-quadrilateral map the kernels walk.
#pragma once

#include "host_api.h"

namespace throwcast {

struct Point3D {
    double x, y, z;
};

// Row-vector convention; divided by w unless w is exactly 0. `out` may be `in`.
inline void TransformPoint(const Point3D &in, const A_Matrix4 &m, Point3D &out) {
    const double x = in.x, y = in.y, z = in.z;
    const double tx = x * m.mat[0][0] + y * m.mat[1][0] + z * m.mat[2][0] + m.mat[3][0];
    const double ty = x * m.mat[0][1] + y * m.mat[1][1] + z * m.mat[2][1] + m.mat[3][1];
    const double tz = x * m.mat[0][2] + y * m.mat[1][2] + z * m.mat[2][2] + m.mat[3][2];
    const double w = x * m.mat[0][3] + y * m.mat[1][3] + z * m.mat[2][3] + m.mat[3][3];
    if (w != 0.0) {
        out = {tx / w, ty / w, tz / w};
    } else {
        out = {tx, ty, tz};
    }
}

using MathFn = A_FpLong (*)(A_FpLong);

// Inverts `m` by Crout's LU decomposition with partial pivoting on implicitly scaled rows,
// worked on the transpose and transposed back. A zero pivot becomes 1e-20, so a singular
// matrix still gives an answer; false only when a column has no pivot at all (NaN entries).
inline bool InvertMatrix(const A_Matrix4 &m, A_Matrix4 &inverse, MathFn fabsFn) {
    constexpr int n = 4;
    double a[n][n];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) a[i][j] = m.mat[j][i];

    double scale[n];
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        for (int j = 0; j < n; ++j) {
            const double v = fabsFn(a[i][j]);
            if (v > big) big = v;
        }
        scale[i] = 1.0 / big;
    }

    int order[n];
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < i; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
        }
        double big = 0.0;
        int pivot = -1;
        for (int i = j; i < n; ++i) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k) sum -= a[i][k] * a[k][j];
            a[i][j] = sum;
            const double v = scale[i] * fabsFn(sum);
            if (v >= big) {  // a later row wins a tie
                big = v;
                pivot = i;
            }
        }
        if (pivot < 0) return false;
        if (pivot != j) {
            for (int k = 0; k < n; ++k) {
                const double t = a[pivot][k];
                a[pivot][k] = a[j][k];
                a[j][k] = t;
            }
            const double s = scale[pivot];
            scale[pivot] = scale[j];
            scale[j] = s;
        }
        order[j] = pivot;
        if (a[j][j] == 0.0) a[j][j] = 1e-20;
        if (j != n - 1) {
            const double r = 1.0 / a[j][j];
            for (int i = j + 1; i < n; ++i) a[i][j] *= r;
        }
    }

    for (int col = 0; col < n; ++col) {
        double b[n] = {0.0, 0.0, 0.0, 0.0};
        b[col] = 1.0;
        int first = -1;
        for (int i = 0; i < n; ++i) {
            const int ip = order[i];
            double sum = b[ip];
            b[ip] = b[i];
            if (first >= 0) {
                for (int k = first; k < i; ++k) sum -= a[i][k] * b[k];
            } else if (sum != 0.0) {
                first = i;
            }
            b[i] = sum;
        }
        for (int i = n - 1; i >= 0; --i) {
            double sum = b[i];
            for (int k = i + 1; k < n; ++k) sum -= a[i][k] * b[k];
            b[i] = sum / a[i][i];
        }
        // Column `col` of the transpose's inverse is row `col` of the inverse.
        for (int i = 0; i < n; ++i) inverse.mat[col][i] = b[i];
    }
    return true;
}

// Heckbert's square-to-quadrilateral map: (0,0), (1,0), (1,1), (0,1) land on the corners
// (x[0],y[0]) ... (x[3],y[3]). No affine shortcut and no test of the denominator: a degenerate
// quadrilateral gives non-finite coefficients. Written in the kernels' order a, d, g, b, e, h, c, f, i.
inline void SquareToQuad(const double x[4], const double y[4], double warp[9]) {
    const double sx = x[0] - x[1] + x[2] - x[3];
    const double sy = y[0] - y[1] + y[2] - y[3];
    const double dx1 = x[1] - x[2], dx2 = x[3] - x[2];
    const double dy1 = y[1] - y[2], dy2 = y[3] - y[2];
    const double den = dx1 * dy2 - dy1 * dx2;
    const double g = (sx * dy2 - dx2 * sy) / den;
    const double h = (dx1 * sy - sx * dy1) / den;
    const double a = g * x[1] + (x[1] - x[0]);
    const double d = g * y[1] + (y[1] - y[0]);
    const double b = h * x[3] + (x[3] - x[0]);
    const double e = h * y[3] + (y[3] - y[0]);
    const double w[9] = {a, d, g, b, e, h, x[0], y[0], 1.0};
    for (int k = 0; k < 9; ++k) warp[k] = w[k];
}

// From the three matrices to the map: the rays from the camera through the effect layer's frame
// corners (0,0), (W,0), (0,H), (W,H), their hits on the projection layer's plane, and those hits in
// the projection layer's own coordinates. 512 when a ray runs parallel to the plane or the
// projection matrix has no pivot; nothing is computed from a hit point that does not exist.
inline PF_Err ComputeWarp(const A_Matrix4 &camera, const A_Matrix4 &layer, const A_Matrix4 &projection, double W,
                          double H, MathFn sqrtFn, MathFn fabsFn, double warp[9]) {
    Point3D c{0, 0, 0};
    TransformPoint(c, camera, c);

    const Point3D corners[4] = {{0, 0, 0}, {W, 0, 0}, {0, H, 0}, {W, H, 0}};
    Point3D rays[4];
    for (int k = 0; k < 4; ++k) {
        Point3D p;
        TransformPoint(corners[k], layer, p);
        const double dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        const double len = sqrtFn(dx * dx + dy * dy + dz * dz);
        rays[k] = {dx / len, dy / len, dz / len};
    }

    Point3D q0, q1, q2;
    TransformPoint({0, 0, 0}, projection, q0);
    TransformPoint({1, 0, 0}, projection, q1);
    TransformPoint({0, 1, 0}, projection, q2);
    const Point3D u{q1.x - q0.x, q1.y - q0.y, q1.z - q0.z};
    const Point3D v{q2.x - q0.x, q2.y - q0.y, q2.z - q0.z};
    Point3D normal{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    const double nlen = sqrtFn(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
    normal = {normal.x / nlen, normal.y / nlen, normal.z / nlen};
    const double nq = normal.x * q0.x + normal.y * q0.y + normal.z * q0.z;
    const double nc = normal.x * c.x + normal.y * c.y + normal.z * c.z;

    Point3D hits[4];
    for (int k = 0; k < 4; ++k) {
        const Point3D &d = rays[k];
        const double nd = normal.x * d.x + normal.y * d.y + normal.z * d.z;
        if (nd == 0.0) return PF_Err_INTERNAL_STRUCT_DAMAGED;
        // Negative t is kept: a plane behind the camera gives hits behind it.
        const double t = (nq - nc) / nd;
        hits[k] = {c.x + t * d.x, c.y + t * d.y, c.z + t * d.z};
    }

    A_Matrix4 inverse{};
    if (!InvertMatrix(projection, inverse, fabsFn)) return PF_Err_INTERNAL_STRUCT_DAMAGED;

    // Around the square: (0,0), (W,0), (W,H), (0,H).
    const int aroundSquare[4] = {0, 1, 3, 2};
    double x[4], y[4];
    for (int k = 0; k < 4; ++k) {
        Point3D local;
        TransformPoint(hits[aroundSquare[k]], inverse, local);
        x[k] = local.x;
        y[k] = local.y;
    }
    SquareToQuad(x, y, warp);
    return PF_Err_NONE;
}

}  // namespace throwcast
