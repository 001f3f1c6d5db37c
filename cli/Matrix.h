// Small 4×4 helpers over the host's A_Matrix4 (row-vector convention: a point is a row on the
// left, translation is row 3), enough for the compositor's projection.
#pragma once

#include "ae_types.h"

namespace msv::cli {

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

A_Matrix4 identityMatrix();
// a × b: apply a first, then b.
A_Matrix4 multiply(const A_Matrix4 &a, const A_Matrix4 &b);
// False when the matrix is singular (or nearly so); out is then left untouched.
bool invert(const A_Matrix4 &m, A_Matrix4 &out);
// (x, y, z, 1) × m, without the division by w.
Vec3 transformPoint(const A_Matrix4 &m, const Vec3 &p);

}  // namespace msv::cli
