// Transforms the layers and cameras of the project are built from, in the row-vector convention of the
// public 4x4 helpers (msv_host/Project.h). Angles in degrees.
#pragma once

#include "msv_host/Project.h"

namespace msv::host::matrices {

A_Matrix4 scaling(double x, double y, double z);
A_Matrix4 rotationZ(double degrees);
// Rx · Ry · Rz: the x rotation first.
A_Matrix4 rotationXYZ(const A_FloatPoint3 &r);
// A camera at `from` looking at `to`, level (its x axis perpendicular to the world's y).
A_Matrix4 lookAt(const A_FloatPoint3 &from, const A_FloatPoint3 &to);

}  // namespace msv::host::matrices
