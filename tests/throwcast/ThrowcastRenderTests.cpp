// The projection render through the stand-in host: a picture thrown through a camera layer onto
// the effect's 3D layer. Expected pixels come from the set-up's geometry, worked out by hand.
#include "CameraArb.h"
#include "HostTest.h"
#include "ThrowcastParams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace msv::host;
using msv::test::HostTest;
using msv::test::HostTestBase;
using msv::test::placedAt;
using msv::test::pluginPath;
using namespace throwcast;

void setRecord(PF_Handle h, const CameraArb &r) { **reinterpret_cast<CameraArb **>(h) = r; }

// Red 2x, green 2y, blue 102 on odd columns: fractions of 1/4 land half-way between integers, so
// the expected values do not depend on the last bits of the geometry.
Image picture(Depth depth, A_long size) {
    Image image = Image::make(size, size, depth);
    for (A_long y = 0; y < size; ++y) {
        for (A_long x = 0; x < size; ++x) {
            const int r = 2 * x, g = 2 * y, b = (x % 2) * 102;
            if (depth == Depth::k8) {
                image.at<PF_Pixel8>(x, y) = {255, A_u_char(r), A_u_char(g), A_u_char(b)};
            } else if (depth == Depth::k16) {
                image.at<PF_Pixel16>(x, y) = {32768, A_u_short(r), A_u_short(g), A_u_short(b)};
            } else {
                image.at<PF_PixelFloat>(x, y) = {1, r / 256.0f, g / 256.0f, b / 256.0f};
            }
        }
    }
    return image;
}

// Camera at (0, 0, -1000) looking down +z; the effect on an 8 x 8 white 3D solid with its corner at
// the origin; a 16 x 16 picture on the plane z = 1000 at (-0.25, -0.25). A ray through (x, y, 0)
// meets z = 1000 at (2x, 2y), which is (2x + 0.25, 2y + 0.25) in the picture.
struct Scene {
    Composition *comp = nullptr;
    Layer *plane = nullptr;
    Layer *photo = nullptr;
    Layer *camera = nullptr;
    EffectInstance *effect = nullptr;
};

Scene buildScene(Host &host, Depth depth, A_long alpha = kAlphaSource, A_FloatPoint3 photoAt = {-0.25, -0.25, 1000}) {
    Scene s;
    InstalledEffect &installed = host.loadEffect(pluginPath("MSV_Throwcast"));
    CompSpec spec;
    spec.width = spec.height = 64;
    s.comp = &host.project().addComposition(spec);
    s.plane = &s.comp->addLayer(msv::test::whitePlane());
    LayerSpec photo;
    photo.name = "Photo";
    photo.kind = LayerKind::Footage;
    photo.width = photo.height = 16;
    photo.is3D = true;
    photo.content = LayerContent::picture(picture(depth, 16));
    photo.transform = placedAt(photoAt.x, photoAt.y, photoAt.z);
    s.photo = &s.comp->addLayer(photo);
    s.camera = &s.comp->addCamera("Camera", {0, 0, -1000});
    s.effect = &host.applyEffect(*s.plane, installed);
    AEGP_StreamVal v{};
    v.layer_id = s.photo->id();
    s.effect->stream(kParamLayer).setValue(v);
    s.effect->stream(kParamAlpha).setNumber(alpha);
    setRecord(s.effect->stream(kParamCamera).value().arbH, CameraArb{2, 0, s.camera->id(), 0});
    return s;
}

RenderSettings settings(Depth depth, PF_Quality quality) {
    RenderSettings r;
    r.depth = depth;
    r.quality = quality;
    return r;
}

class ThrowcastRender : public HostTest {};

TEST_F(ThrowcastRender, NearestSourceTakesEveryOtherPixelAtEveryDepth) {
    // Output pixel (k, y) samples (2k + 0.25, 2y + 0.25): picture pixel (2k, 2y), red 4k, green 4y, blue 0.
    for (Depth depth : {Depth::k8, Depth::k16, Depth::k32}) {
        SCOPED_TRACE(static_cast<int>(depth));
        Host local;
        Scene s = buildScene(local, depth);
        const RenderResult r = local.render(*s.effect, settings(depth, PF_Quality_LO));
        ASSERT_EQ(r.err, PF_Err_NONE) << r.message;
        ASSERT_EQ(r.output.width(), 8);
        for (A_long y = 0; y < 8; ++y) {
            for (A_long k = 0; k < 8; ++k) {
                if (depth == Depth::k8) {
                    const PF_Pixel8 p = r.output.at<PF_Pixel8>(k, y);
                    EXPECT_TRUE(p.alpha == 255 && p.red == 4 * k && p.green == 4 * y && p.blue == 0) << k << "," << y;
                } else if (depth == Depth::k16) {
                    const PF_Pixel16 p = r.output.at<PF_Pixel16>(k, y);
                    EXPECT_TRUE(p.alpha == 32768 && p.red == 4 * k && p.green == 4 * y && p.blue == 0) << k << "," << y;
                } else {
                    const PF_PixelFloat p = r.output.at<PF_PixelFloat>(k, y);
                    EXPECT_TRUE(p.alpha == 1 && p.red == 4 * k / 256.0f && p.green == 4 * y / 256.0f && p.blue == 0)
                        << k << "," << y;
                }
            }
        }
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastRender, BilinearBlendsTheQuarterFractions) {
    // fx = fy = 0.25: red trunc(4k + 2 * 0.25) = 4k; green between rows 2y and 2y + 1:
    // trunc(4y + 2 * 0.25) = 4y; blue between 0 and 102: trunc(25.5) = 25 on both rows.
    Scene s = buildScene(host, Depth::k8);
    const RenderResult r = host.render(*s.effect, settings(Depth::k8, PF_Quality_HI));
    ASSERT_EQ(r.err, PF_Err_NONE);
    for (A_long y = 0; y < 8; ++y) {
        for (A_long k = 0; k < 8; ++k) {
            const PF_Pixel8 p = r.output.at<PF_Pixel8>(k, y);
            EXPECT_TRUE(p.alpha == 255 && p.red == 4 * k && p.green == 4 * y && p.blue == 25) << k << "," << y;
        }
    }
}

TEST_F(ThrowcastRender, NormalAlphaOnAnOpaqueLayerAndTransparentOutside) {
    // Picture at (4.25, -0.25): pixel k samples local x = 2k - 4.25, negative (outside) for k <= 2,
    // 1.75 for k = 3 (picture column 1). Inside, the solid is opaque, so alpha is 255 whatever the
    // picture's alpha; outside all four channels are 0.
    Scene s = buildScene(host, Depth::k8, kAlphaNormal, {4.25, -0.25, 1000});
    const RenderResult r = host.render(*s.effect, settings(Depth::k8, PF_Quality_LO));
    ASSERT_EQ(r.err, PF_Err_NONE);
    for (A_long k = 0; k < 8; ++k) {
        const PF_Pixel8 p = r.output.at<PF_Pixel8>(k, 2);
        if (k <= 2) {
            EXPECT_TRUE(p.alpha == 0 && p.red == 0 && p.green == 0 && p.blue == 0) << k;
        } else {
            EXPECT_EQ(p.alpha, 255) << k;
            EXPECT_EQ(p.red, 2 * (2 * k - 5)) << k;  // picture column trunc(2k - 4.25) = 2k - 5
        }
    }
}

TEST_F(ThrowcastRender, HalfResolutionUsesTheFullFrameAndTheDownsampledPicture) {
    // Output 4 x 4; the corners at full size (8 x 8), so pixel k maps to 4k + 0.25 at full resolution,
    // 2k + 0.125 in the half-size picture, whose pixel i is the picture's pixel 2i: red 8k, green 8y.
    Scene s = buildScene(host, Depth::k8);
    RenderSettings half = settings(Depth::k8, PF_Quality_LO);
    half.downsampleX = half.downsampleY = {1, 2};
    const RenderResult r = host.render(*s.effect, half);
    ASSERT_EQ(r.err, PF_Err_NONE);
    ASSERT_EQ(r.output.width(), 4);
    for (A_long y = 0; y < 4; ++y)
        for (A_long k = 0; k < 4; ++k) {
            const PF_Pixel8 p = r.output.at<PF_Pixel8>(k, y);
            EXPECT_TRUE(p.red == 8 * k && p.green == 8 * y) << k << "," << y;
        }
}

TEST_F(ThrowcastRender, NothingToProjectCopiesTheInput) {
    // No layer chosen; the default record (no camera chosen); "None"; an ordinal past the cameras; a
    // record whose handle is gone. Each renders the white solid unchanged and returns 0.
    struct Case {
        const char *what;
        bool chooseLayer;
        A_long cameraIndex;
        bool nullRecord;
    };
    for (const Case &c :
         {Case{"no layer", false, 0, false}, Case{"never chosen", true, -1, false}, Case{"None", true, -2, false},
          Case{"past the cameras", true, 1, false}, Case{"no record", true, 0, true}}) {
        SCOPED_TRACE(c.what);
        Host local;
        Scene s = buildScene(local, Depth::k8);
        if (!c.chooseLayer) s.effect->stream(kParamLayer).setValue(AEGP_StreamVal{});
        setRecord(s.effect->stream(kParamCamera).value().arbH, CameraArb{2, 0, 0, c.cameraIndex});
        PF_Handle kept = s.effect->stream(kParamCamera).value().arbH;
        if (c.nullRecord) s.effect->stream(kParamCamera).setValue(AEGP_StreamVal{});
        local.trace().enable();
        const RenderResult r = local.render(*s.effect, settings(Depth::k8, PF_Quality_HI));
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(local.trace().count("copy"), 1u);
        EXPECT_EQ(local.trace().count("iterate"), 0u);
        for (A_long y = 0; y < 8; ++y)
            for (A_long x = 0; x < 8; ++x) {
                const PF_Pixel8 p = r.output.at<PF_Pixel8>(x, y);
                EXPECT_TRUE(p.alpha == 255 && p.red == 255 && p.green == 255 && p.blue == 255);
            }
        if (c.nullRecord) {
            AEGP_StreamVal v{};
            v.arbH = kept;
            s.effect->stream(kParamCamera).setValue(v);
        }
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastRender, CamerasAreCountedAmongCamerasOnly) {
    // From the top: a solid, camera A, a light, camera B (then the scene's own camera and layers).
    // Ordinal 1 is camera B. Camera B stands where the scene's camera does; A is far off, so a render
    // through A would not give the picture's pixels.
    Scene s = buildScene(host, Depth::k8);
    s.comp->addCamera("B", {0, 0, -1000});
    LayerSpec light;
    light.name = "Light";
    light.kind = LayerKind::Light;
    s.comp->addLayer(light);
    s.comp->addCamera("A", {300, 0, -50});
    s.comp->addSolid("Top", {1, 0, 0, 1});
    setRecord(s.effect->stream(kParamCamera).value().arbH, CameraArb{2, 0, 0, 1});
    const RenderResult r = host.render(*s.effect, settings(Depth::k8, PF_Quality_LO));
    ASSERT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.output.at<PF_Pixel8>(3, 5).red, 12);
    EXPECT_EQ(r.output.at<PF_Pixel8>(3, 5).green, 20);
}

TEST_F(ThrowcastRender, ParallelCornerRayIs512AndWritesNothing) {
    // The picture turned a quarter about x lies in the plane y = 500, which holds the ray from the
    // camera through the frame's corner (0, 0).
    Scene s = buildScene(host, Depth::k8);
    Transform t = placedAt(0, 500, 1000);
    t.rotation = {90, 0, 0};
    s.photo->transform = t;
    host.trace().enable();
    const RenderResult r = host.render(*s.effect, settings(Depth::k8, PF_Quality_HI));
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.trace().count("iterate"), 0u);
    EXPECT_EQ(host.trace().count("copy"), 0u);
    for (A_long y = 0; y < 8; ++y)
        for (A_long x = 0; x < 8; ++x) EXPECT_EQ(r.output.at<PF_Pixel8>(x, y).alpha, 0);
}

TEST_F(ThrowcastRender, HostCallsInOrderWithTheirVersions) {
    Scene s = buildScene(host, Depth::k8);
    host.trace().enable();
    ASSERT_EQ(host.render(*s.effect, settings(Depth::k8, PF_Quality_HI)).err, PF_Err_NONE);
    // The render's calls, in order (others may come between them).
    const std::vector<std::string> expected = {
        "PF_InteractCallbacks/0/checkout_param",  // SmartRender: parameters 1..13
        "PF_SmartRenderCallbacks/0/checkout_layer_pixels",
        "PF_SmartRenderCallbacks/0/checkout_output",
        "PF_UtilCallbacks/0/host_lock_handle",  // the camera record
        "PF_UtilCallbacks/0/host_unlock_handle",
        "AEGP PF Interface Suite/1/AEGP_ConvertEffectToCompTime",
        "AEGP PF Interface Suite/1/AEGP_GetEffectLayer",
        "AEGP Layer Suite/10/AEGP_GetLayerParentComp",
        "AEGP Layer Suite/10/AEGP_GetCompNumLayers",
        "AEGP Layer Suite/8/AEGP_GetCompLayerByIndex",
        "AEGP Layer Suite/8/AEGP_GetLayerObjectType",
        "AEGP Layer Suite/8/AEGP_GetLayerToWorldXform",  // the camera
        "AEGP PF Interface Suite/1/AEGP_GetEffectLayer",
        "AEGP PF Interface Suite/1/AEGP_ConvertEffectToCompTime",
        "AEGP Layer Suite/10/AEGP_GetLayerToWorldXform",  // the effect layer
        "AEGP PF Interface Suite/1/AEGP_GetNewEffectForEffect",
        "AEGP Stream Suite/7/AEGP_GetNewEffectStreamByIndex",
        "AEGP Stream Suite/7/AEGP_GetNewStreamValue",
        "AEGP Stream Suite/7/AEGP_DisposeStreamValue",
        "AEGP Layer Suite/10/AEGP_GetLayerID",
        "AEGP Effect Suite/2/AEGP_DisposeEffect",
        "AEGP Stream Suite/7/AEGP_DisposeStream",
        "AEGP PF Interface Suite/1/AEGP_ConvertEffectToCompTime",
        "AEGP Layer Suite/10/AEGP_GetLayerToWorldXform",  // the projection layer
        "PF_InteractCallbacks/0/checkout_param",          // parameter 2 again
        "PF_UtilCallbacks/0/iterate",
        "PF_InteractCallbacks/0/checkin_param",
    };
    std::size_t next = 0;
    for (const TraceEntry &e : host.trace().entries()) {
        if (next < expected.size() && e.suite + "/" + std::to_string(e.version) + "/" + e.function == expected[next]) {
            ++next;
        }
    }
    EXPECT_EQ(next, expected.size()) << "missing from " << (next < expected.size() ? expected[next] : "");
    // The render opens no undo group and leaves every stream and reference disposed (strict host).
    EXPECT_EQ(host.trace().count("AEGP_StartUndoGroup"), 0u);
}

TEST_F(ThrowcastRender, OldHostsAndAMissingWorldSuite) {
    // Effect API 11: the 8-bit world is never asked about, and the 8-bit kernels run.
    {
        Scene s = buildScene(host, Depth::k8);
        RenderSettings old = settings(Depth::k8, PF_Quality_LO);
        old.apiVersion = PF_SpecVersion{11, 99};
        host.trace().enable();
        const RenderResult r = host.render(*s.effect, old);
        EXPECT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(host.trace().count("PF_GetPixelFormat"), 0u);
        EXPECT_EQ(r.output.at<PF_Pixel8>(2, 2).red, 8);
    }
    // Newer host without "PF World Suite": the message with out flag 0x100, and the frame at 8 bits.
    host.trace().clear();
    Host local;
    Scene s = buildScene(local, Depth::k8);
    local.faults().withholdSuite("PF World Suite");
    const RenderResult r = local.render(*s.effect, settings(Depth::k8, PF_Quality_LO));
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "Couldn't load kPFWorldSuite.");
    EXPECT_TRUE(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(r.output.at<PF_Pixel8>(2, 2).red, 8);
    local.unloadAll();
    msv::test::expectCleanStrictReport(local);
}

// A deep world is rendered by its flag: on a newer host without "PF World Suite" a 16-bit frame is
// rendered by the 16-bit kernels and the pixel format's load message is not written.
TEST_F(ThrowcastRender, A16BitRenderWithoutTheWorldSuiteNeedsNoMessage) {
    Scene s = buildScene(host, Depth::k16);
    host.faults().withholdSuite("PF World Suite");
    host.trace().enable();
    const RenderResult r = host.render(*s.effect, settings(Depth::k16, PF_Quality_LO));
    host.trace().enable(false);
    host.faults().clear();
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_EQ(r.message, "");
    EXPECT_FALSE(r.out.out_flags & PF_OutFlag_DISPLAY_ERROR_MESSAGE);
    EXPECT_EQ(host.trace().count("iterate16"), 1u);
    // Output pixel (2, 2) samples picture pixel (4, 4): red and green 8 in 16-bit units.
    const PF_Pixel16 p = r.output.at<PF_Pixel16>(2, 2);
    EXPECT_TRUE(p.alpha == 32768 && p.red == 8 && p.green == 8 && p.blue == 0);
}

// "error" goes to standard output when the input or the output cannot be checked out, with that
// check-out's error; a parameter that cannot be checked out ends the render with its error and no print.
TEST_F(ThrowcastRender, TheErrorPrintMarksAFailedInputOrOutputCheckOutOnly) {
    struct Case {
        const char *call;
        int nth;
        const char *printed;
    };
    const Case cases[] = {{"checkout_layer_pixels", 1, "error"},
                          {"checkout_output", 1, "error"},
                          {"checkout_param", 1, ""},
                          {"checkout_param", 13, ""}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.call) + " " + std::to_string(c.nth));
        Host local;
        Scene s = buildScene(local, Depth::k8);
        local.faults().failNth(c.call, c.nth, A_Err_PARAMETER);
        testing::internal::CaptureStdout();
        const RenderResult r = local.render(*s.effect, settings(Depth::k8, PF_Quality_LO));
        const std::string printed = testing::internal::GetCapturedStdout();
        local.faults().clear();
        EXPECT_TRUE(r.smart);
        EXPECT_EQ(r.err, A_Err_PARAMETER);
        EXPECT_EQ(printed, c.printed);
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastRender, AFloatOutputWhoseFormatCannotBeHadStillGetsTheFloatKernels) {
    // A float world carries the deep flag as a 16-bit one does; without its format (no "PF World Suite",
    // or a failed query) the smart render's bit depth tells it, and the float kernel samples as in
    // NearestSourceTakesEveryOtherPixelAtEveryDepth: pixel (2, 2) is picture pixel (4, 4), red and
    // green 8 / 256.
    for (const bool withheld : {true, false}) {
        SCOPED_TRACE(withheld ? "suite withheld" : "query fails");
        Host local;
        Scene s = buildScene(local, Depth::k32);
        if (withheld) {
            local.faults().withholdSuite("PF World Suite");
        } else {
            local.faults().failAll("PF_GetPixelFormat", PF_Err_BAD_CALLBACK_PARAM);
        }
        local.trace().enable();
        const RenderResult r = local.render(*s.effect, settings(Depth::k32, PF_Quality_LO));
        EXPECT_EQ(r.err, PF_Err_NONE);
        // A deep world is not asked for its format by the load-message path: no message either way.
        EXPECT_EQ(r.message, "");
        EXPECT_EQ(local.trace().count("iterate16"), 0u);
        const PF_PixelFloat p = r.output.at<PF_PixelFloat>(2, 2);
        EXPECT_TRUE(p.alpha == 1 && p.red == 8 / 256.0f && p.green == 8 / 256.0f && p.blue == 0);
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastRender, HostErrorsEndTheRenderAfterItsCleanUp) {
    for (const char *failing : {"AEGP_GetCompNumLayers", "AEGP_GetNewStreamValue", "AEGP_GetCompLayerByIndex",
                                "AEGP Layer Suite/10/AEGP_GetLayerToWorldXform", "iterate"}) {
        SCOPED_TRACE(failing);
        Host local;
        Scene s = buildScene(local, Depth::k8);
        local.faults().failAll(failing, A_Err_GENERIC);
        const RenderResult r = local.render(*s.effect, settings(Depth::k8, PF_Quality_LO));
        local.faults().clear();
        EXPECT_EQ(r.err, A_Err_GENERIC);
        local.unloadAll();
        msv::test::expectCleanStrictReport(local);
    }
}

TEST_F(ThrowcastRender, AMissingSuiteInTheRenderIsNoSuccess) {
    // The camera walk's layer suite cannot be had: nothing is rendered, so the smart render prints
    // "error" and answers 512 rather than 0; every parameter is checked in again.
    Host local;
    Scene s = buildScene(local, Depth::k8);
    local.faults().withholdSuite("AEGP Layer Suite", 8);
    local.trace().enable();
    testing::internal::CaptureStdout();
    const RenderResult r = local.render(*s.effect, settings(Depth::k8, PF_Quality_LO));
    const std::string printed = testing::internal::GetCapturedStdout();
    local.trace().enable(false);
    local.faults().clear();
    EXPECT_TRUE(r.smart);
    EXPECT_EQ(r.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(printed, "error");
    // The walk comes before the projection layer's own check-out: parameters 1 to 13, out and in.
    EXPECT_EQ(local.trace().count("checkout_param"), 13u);
    EXPECT_EQ(local.trace().count("checkin_param"), 13u);
    local.unloadAll();
    msv::test::expectCleanStrictReport(local);
}

// A picture on a plane turned 30 degrees about y, bilinear, at 8 and 16 bits: every row the same
// bytes whatever the number of workers.
class ThrowcastWorkers : public ::testing::Test {};

Image tiltedRender(int workers, Depth depth) {
    HostOptions options;
    options.workers = workers;
    Host host(options);
    Scene s = buildScene(host, depth);
    Transform t = placedAt(-20, -10, 900);
    t.rotation = {0, 30, 0};
    s.photo->transform = t;
    LayerSpec big;
    big.name = "Big";
    big.width = big.height = 64;
    big.is3D = true;
    big.content = LayerContent::solid({0.5, 1, 1, 1});
    big.transform = placedAt(-32, -32, 0);
    Layer &layer = s.comp->addLayer(big);
    EffectInstance &effect = host.duplicateEffect(*s.effect, &layer);
    RenderResult r = host.render(effect, settings(depth, PF_Quality_HI));
    EXPECT_EQ(r.err, PF_Err_NONE);
    Image out = std::move(r.output);
    host.unloadAll();
    msv::test::expectCleanStrictReport(host);
    return out;
}

TEST_F(ThrowcastWorkers, OneAndManyWorkersGiveTheSameBytes) {
    for (Depth depth : {Depth::k8, Depth::k16}) {
        const Image one = tiltedRender(1, depth);
        const Image many = tiltedRender(8, depth);
        EXPECT_TRUE(one.samePixels(many));
        // Not a blank frame: some pixels show the picture, some lie outside it.
        bool opaque = false, clear = false;
        for (A_long y = 0; y < one.height(); ++y)
            for (A_long x = 0; x < one.width(); ++x) {
                const bool isClear =
                    depth == Depth::k8 ? one.at<PF_Pixel8>(x, y).alpha == 0 : one.at<PF_Pixel16>(x, y).alpha == 0;
                (isClear ? clear : opaque) = true;
            }
        EXPECT_TRUE(opaque && clear);
    }
}

}  // namespace
