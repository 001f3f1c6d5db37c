// A render's worth of state for driving one fog kernel call directly, without a host: input
// record, the C library's math callbacks, both gamma tables and the refcon.
#pragma once

#include "FogKernels.h"
#include "FogTables.h"

#include <cmath>
#include <vector>

namespace zaridirode::test {

inline double stdPow(double x, double y) { return std::pow(x, y); }
inline double stdExp(double x) { return std::exp(x); }
inline double stdSqrt(double x) { return std::sqrt(x); }
inline double stdFloor(double x) { return std::floor(x); }
inline double stdCeil(double x) { return std::ceil(x); }

// A render's worth of state for one kernel call: input record, callbacks, tables, refcon.
// The layer matrix is the identity, so layer pixel (X, Y) sits at world (X, Y, 0).
struct KernelEnv {
    PF_UtilCallbacks utils{};
    PF_InData in{};
    std::vector<float> toLinear;
    std::vector<A_u_long> fromLinear = std::vector<A_u_long>(kFromLinearEntries);  // 4-byte cells
    FogInfo info{};

    KernelEnv(bool deep, double gamma, A_long width) {
        utils.ansi.pow = stdPow;
        utils.ansi.exp = stdExp;
        utils.ansi.sqrt = stdSqrt;
        utils.ansi.floor = stdFloor;
        utils.ansi.ceil = stdCeil;
        in.utils = &utils;
        in.downsample_x = {1, 1};
        in.downsample_y = {1, 1};
        info.color = {255, 0, 0, 0};  // opaque black fog
        info.width = width;
        info.start = 0.0f;
        info.end = 1000.0f;
        info.density = 2.5f / 1000.0f;
        for (int i = 0; i < 4; ++i) info.layerMatrix.mat[i][i] = 1.0;
        info.gamma = static_cast<float>(gamma);
        info.inData = &in;
        info.camera.pixelAspect = 1.0f;
        info.inputWidth = width;
        info.inputHeight = 1 << 20;
        rebuildTables(deep, gamma);
    }
    void rebuildTables(bool deep, double gamma) {
        toLinear.assign(deep ? kToLinearEntries16 : kToLinearEntries8, 0.0f);
        BuildToLinearTable(utils.ansi.pow, deep, static_cast<float>(gamma), toLinear.data());
        BuildFromLinearTable(utils.ansi.pow, deep, gamma, fromLinear.data());
        info.toLinear = toLinear.data();
        info.fromLinear = fromLinear.data();
    }
    // Camera straight in front of layer pixel (0, 0) at distance d.
    void cameraAt(float x, float y, float z) {
        info.camera.x = x * info.camera.pixelAspect;
        info.camera.y = y;
        info.camera.z = z;
    }
};

}  // namespace zaridirode::test
