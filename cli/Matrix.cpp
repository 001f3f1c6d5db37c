/*
 * Works on A_Matrix4 as mat[row][column] with points as rows on the left. multiply composes two
 * transforms and invert solves for the inverse by Gauss–Jordan elimination. transformPoint applies
 * the affine part.
 */
#include "Matrix.h"

#include <cmath>
#include <utility>

namespace msv::cli {

A_Matrix4 identityMatrix()
{
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1.0;
    return m;
}

// r[i][j] is the sum over k of a[i][k] × b[k][j]; with row vectors, p × a × b applies a first.
A_Matrix4 multiply(const A_Matrix4 &a, const A_Matrix4 &b)
{
    A_Matrix4 r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            double s = 0.0;
            for (int k = 0; k < 4; ++k) s += a.mat[i][k] * b.mat[k][j];
            r.mat[i][j] = s;
        }
    return r;
}

bool invert(const A_Matrix4 &m, A_Matrix4 &out)
{
    // Gauss-Jordan with partial pivoting on [m | I].
    double a[4][8];
    // scale is the largest absolute entry, which makes the singularity threshold relative to the
    // matrix's size.
    double scale = 0.0;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.mat[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
            scale = std::fmax(scale, std::fabs(m.mat[i][j]));
        }
    // An all-zero matrix, or one with an infinite entry, is rejected before elimination.
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        // A pivot no larger than scale × 1e-12 counts as singular; with a largest entry of 1000,
        // pivots of 1e-9 or less fail. out is written only at the end, so it stays untouched on
        // failure.
        if (std::fabs(a[pivot][c]) <= scale * 1e-12) return false;
        if (pivot != c)
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[c][j]);
        const double p = a[c][c];
        // Scales the pivot row so the pivot is 1, then removes column c from every other row; once
        // every column is done, the right half holds the inverse.
        for (int j = 0; j < 8; ++j) a[c][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) out.mat[i][j] = a[i][j + 4];
    return true;
}

Vec3 transformPoint(const A_Matrix4 &m, const Vec3 &p)
{
    // Row 3 supplies the translation: with identity plus mat[3][0] = 5, the point (1, 2, 3)
    // becomes (6, 2, 3).
    return {p.x * m.mat[0][0] + p.y * m.mat[1][0] + p.z * m.mat[2][0] + m.mat[3][0],
            p.x * m.mat[0][1] + p.y * m.mat[1][1] + p.z * m.mat[2][1] + m.mat[3][1],
            p.x * m.mat[0][2] + p.y * m.mat[1][2] + p.z * m.mat[2][2] + m.mat[3][2]};
}

}  // namespace msv::cli
