// The host's 4x4 helpers and the transforms its layers and cameras are built from.
#include "project/Matrices.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace msv::host {

// ---- Matrices --------------------------------------------------------------------------------
//
// Row-vector convention: a point is a row on the left, so p · A · B applies A first. Rotations
// turn one positive axis toward the next in the host's frame (x right, y down, z into the screen,
// a right-handed frame): Rz turns +x toward +y (clockwise on screen), Rx turns +y toward +z,
// Ry turns +z toward +x. A layer's x, y and z rotations apply in that order: Rx · Ry · Rz.

A_Matrix4 identityMatrix() {
    A_Matrix4 m{};
    for (int i = 0; i < 4; ++i) m.mat[i][i] = 1;
    return m;
}

A_Matrix4 multiply(const A_Matrix4 &a, const A_Matrix4 &b) {
    A_Matrix4 r{};
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double sum = 0;
            for (int k = 0; k < 4; ++k) sum += a.mat[i][k] * b.mat[k][j];
            r.mat[i][j] = sum;
        }
    }
    return r;
}

A_FloatPoint3 transformPoint(const A_FloatPoint3 &p, const A_Matrix4 &m) {
    const double v[4] = {p.x, p.y, p.z, 1};
    double out[4] = {};
    for (int j = 0; j < 4; ++j) {
        for (int k = 0; k < 4; ++k) out[j] += v[k] * m.mat[k][j];
    }
    if (out[3] != 0 && out[3] != 1) return {out[0] / out[3], out[1] / out[3], out[2] / out[3]};
    return {out[0], out[1], out[2]};
}

bool invert(const A_Matrix4 &m, A_Matrix4 &out) {
    // Gauss-Jordan with partial pivoting on [m | I].
    double a[4][8];
    double scale = 0.0;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            a[i][j] = m.mat[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
            scale = std::fmax(scale, std::fabs(m.mat[i][j]));
        }
    }
    if (!(scale > 0.0) || !std::isfinite(scale)) return false;
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        if (std::fabs(a[pivot][c]) <= scale * 1e-12) return false;
        if (pivot != c) {
            for (int j = 0; j < 8; ++j) std::swap(a[pivot][j], a[c][j]);
        }
        const double p = a[c][c];
        for (int j = 0; j < 8; ++j) a[c][j] /= p;
        for (int r = 0; r < 4; ++r) {
            if (r == c || a[r][c] == 0.0) continue;
            const double f = a[r][c];
            for (int j = 0; j < 8; ++j) a[r][j] -= f * a[c][j];
        }
    }
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) out.mat[i][j] = a[i][j + 4];
    }
    return true;
}

A_Matrix4 translationMatrix(double x, double y, double z) {
    A_Matrix4 m = identityMatrix();
    m.mat[3][0] = x;
    m.mat[3][1] = y;
    m.mat[3][2] = z;
    return m;
}

namespace {

constexpr double kDegrees = std::numbers::pi / 180.0;

// Exact quarter turns keep hand-worked tests exact.
void sinCos(double degrees, double &s, double &c) {
    const double q = degrees / 90.0;
    if (q == std::floor(q) && std::abs(q) < 1e9) {
        static constexpr double kSin[4] = {0, 1, 0, -1};
        static constexpr double kCos[4] = {1, 0, -1, 0};
        const int i = static_cast<int>(((static_cast<long long>(q) % 4) + 4) % 4);
        s = kSin[i];
        c = kCos[i];
        return;
    }
    s = std::sin(degrees * kDegrees);
    c = std::cos(degrees * kDegrees);
}

A_Matrix4 rotationX(double degrees) {
    double s, c;
    sinCos(degrees, s, c);
    A_Matrix4 m = identityMatrix();
    m.mat[1][1] = c;
    m.mat[1][2] = s;
    m.mat[2][1] = -s;
    m.mat[2][2] = c;
    return m;
}

A_Matrix4 rotationY(double degrees) {
    double s, c;
    sinCos(degrees, s, c);
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = c;
    m.mat[0][2] = -s;
    m.mat[2][0] = s;
    m.mat[2][2] = c;
    return m;
}

A_FloatPoint3 normalized(A_FloatPoint3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    if (n == 0) return v;
    return {v.x / n, v.y / n, v.z / n};
}

A_FloatPoint3 cross(const A_FloatPoint3 &a, const A_FloatPoint3 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

namespace matrices {

A_Matrix4 scaling(double x, double y, double z) {
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = x;
    m.mat[1][1] = y;
    m.mat[2][2] = z;
    return m;
}

A_Matrix4 rotationZ(double degrees) {
    double s, c;
    sinCos(degrees, s, c);
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = c;
    m.mat[0][1] = s;
    m.mat[1][0] = -s;
    m.mat[1][1] = c;
    return m;
}

A_Matrix4 rotationXYZ(const A_FloatPoint3 &r) {
    return multiply(multiply(rotationX(r.x), rotationY(r.y)), rotationZ(r.z));
}

// Rows are the camera's x (right), y (down) and z (forward) axes in world space: forward points at the
// target, right is level (perpendicular to the world's y), down completes the frame.
A_Matrix4 lookAt(const A_FloatPoint3 &from, const A_FloatPoint3 &to) {
    const A_FloatPoint3 f = normalized({to.x - from.x, to.y - from.y, to.z - from.z});
    A_FloatPoint3 r = cross({0, 1, 0}, f);
    if (r.x * r.x + r.y * r.y + r.z * r.z < 1e-24) r = {1, 0, 0};  // looking straight up or down
    r = normalized(r);
    const A_FloatPoint3 u = cross(f, r);
    A_Matrix4 m = identityMatrix();
    const A_FloatPoint3 rows[3] = {r, u, f};
    for (int i = 0; i < 3; ++i) {
        m.mat[i][0] = rows[i].x;
        m.mat[i][1] = rows[i].y;
        m.mat[i][2] = rows[i].z;
    }
    return m;
}

}  // namespace matrices
}  // namespace msv::host
