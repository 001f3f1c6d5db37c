// A host with the depth effect loaded, and scenes that put a layer's pixels at chosen camera
// distances.
#pragma once

#include "HostTest.h"

#include <string>

namespace vedev_test {

// Parameter indexes and popup values of the depth effect, as projects and the helpers know them.
enum : PF_ParamIndex {
    kMode = 1,
    kMinInput = 2,
    kMaxInput = 3,
    kMinOutput = 4,
    kMaxOutput = 5,
    kCurve = 6,
    kChannels = 7,
    kTransform = 8,
    kPositionX = 9,
    kPositionY = 10,
    kPositionZ = 11,
    kTransformEnd = 12,
};
enum : A_long { kRegular = 1, kHidden = 2 };
enum : A_long { kLinear = 1, kSquared = 2, kLogarithmic = 3, kExponential = 4 };
enum : A_long { kAlphaOnly = 1, kAlphaRgb = 2, kRgb = 3 };

// One layer with the effect applied, in a composition whose camera stands at a chosen point.
struct DepthScene {
    msv::host::Composition *comp = nullptr;
    msv::host::Layer *layer = nullptr;
    msv::host::EffectInstance *effect = nullptr;
};

class VedevTest : public msv::test::HostTest {
protected:
    void SetUp() override { vedev = &host.loadEffect(msv::test::pluginPath("MSV_Depth")); }

    // A 3D solid layer of width × height pixels whose anchor is its top-left corner and whose
    // position is the world origin, scaled by scaleX and scaleY (factors, not percent): layer pixel
    // (X, Y) sits at world (scaleX·X, scaleY·Y, 0). The camera stands at `camera` looking down +z.
    DepthScene makeScene(A_long width, A_long height, double scaleX, double scaleY, A_FloatPoint3 camera = {},
                         A_Ratio pixelAspect = {1, 1}) {
        msv::host::CompSpec compSpec;
        compSpec.pixelAspect = pixelAspect;
        DepthScene scene;
        scene.comp = &host.project().addComposition(compSpec);
        scene.comp->addCamera("Camera", camera);
        msv::host::LayerSpec spec;
        spec.name = "Ramp";
        spec.width = width;
        spec.height = height;
        spec.is3D = true;
        spec.content = msv::host::LayerContent::solid({1.0, 0.2, 0.4, 0.6});
        msv::host::Transform transform;
        transform.scale = {scaleX * 100.0, scaleY * 100.0, 100.0};
        spec.transform = transform;
        scene.layer = &scene.comp->addLayer(spec);
        scene.effect = &host.applyEffect(*scene.layer, *vedev);
        return scene;
    }

    static void setParam(msv::host::EffectInstance &effect, PF_ParamIndex index, double value) {
        effect.stream(index).setNumber(value);
    }

    msv::host::InstalledEffect *vedev = nullptr;
};

// The depth table's position texts, written out here independently of the effect's own table.
inline const std::string kPositionExpressionX = "try {toComp([0,0,0])[0]} catch (err) {value;}";
inline const std::string kPositionExpressionY = "try {toComp([0,0,0])[1]} catch (err) {value;}";
inline const std::string kPositionExpressionZ = "try {toWorld([0,0,0])[2]} catch (err) {value;}";

}  // namespace vedev_test
