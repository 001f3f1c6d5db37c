// The built-in scene: five 3D layers receding from the camera, each with the fog effect, or the same
// layers with the depth matte instead.
#pragma once

#include "Scene.h"

namespace msv::cli {

enum class DemoKind { Fog, Depth };

// Values the demo uses, for the tests that check its pictures.
inline constexpr int kDemoLayerCount = 5;
inline constexpr double kDemoCameraZ = -1800;  // on the composition's centre, looking down +z
inline constexpr double kDemoZoom = 1800;
// Distances from the camera to the layers' centres along the viewing axis, near to far.
inline constexpr double kDemoDistances[kDemoLayerCount] = {1100, 2100, 3500, 5300, 7800};
inline constexpr PF_Pixel kDemoFogColor{255, 215, 222, 235};
inline constexpr double kDemoNear = 1000;  // fog start and depth-matte near end
inline constexpr double kDemoFar = 8500;   // fog end and depth-matte far end
// Where each layer's centre shows in the 1280 × 720 composition.
inline constexpr double kDemoScreenX[kDemoLayerCount] = {200, 420, 640, 860, 1080};
inline constexpr double kDemoScreenY[kDemoLayerCount] = {470, 405, 345, 295, 255};

// The demo scene. Throws SceneError if an effect it needs is not among `effects`.
Scene demoScene(DemoKind kind, const std::vector<EffectInfo> &effects);

// A checkerboard of two colours with square cells, made in code.
host::Image checkerImage(int width, int height, int cell, const Color &a, const Color &b);

}  // namespace msv::cli
