#include "Compositor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace msv::cli {
namespace {

// A translation as a layer-to-world matrix (row-vector: translation in row 3).
using host::translationMatrix;

// The camera of these cases: 100 × 80 composition, camera on its centre at z = -200 looking down +z,
// zoom 200, so the plane z = 0 is the one shown one world unit per pixel.
CompCamera straightCamera() { return {translationMatrix(50, 40, -200), 200}; }

const Argb kBlack{1, 0, 0, 0};

// 8-bit layer whose red channel is 6 × column and green 10 × row, opaque: every pixel tells where it
// came from.
host::Image rampLayer(int width, int height) {
    host::Image layer = host::Image::make(width, height, host::Depth::k8);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) layer.row<PF_Pixel>(y)[x] = {255, A_u_char(6 * x), A_u_char(10 * y), 77};
    return layer;
}

PF_Pixel pixelAt(const host::Image &image, int x, int y) { return image.row<PF_Pixel>(y)[x]; }

TEST(CompositorGeometry, LayerAtTheFocalDistanceMapsOneToOne) {
    // A 20 × 10 layer, anchor at its centre (10, 5), placed at (50, 40, 0): layer-to-world is a shift by
    // (40, 35, 0). Camera space is (u - 10, v - 5, 200); the screen is 50 + (u - 10) × 200 / 200 = 40 + u.
    Compositor comp({100, 80}, host::Depth::k8, kBlack);
    ASSERT_TRUE(comp.composite(rampLayer(20, 10), translationMatrix(40, 35, 0), true, straightCamera()));
    for (int y = 30; y < 50; ++y)
        for (int x = 30; x < 70; ++x) {
            const PF_Pixel p = pixelAt(comp.image(), x, y);
            if (x >= 40 && x < 60 && y >= 35 && y < 45) {
                EXPECT_EQ(p.red, 6 * (x - 40)) << x << "," << y;
                EXPECT_EQ(p.green, 10 * (y - 35)) << x << "," << y;
                EXPECT_EQ(p.blue, 77);
            } else {
                EXPECT_EQ(p.red, 0) << x << "," << y;
                EXPECT_EQ(p.blue, 0) << x << "," << y;
            }
            EXPECT_EQ(p.alpha, 255);
        }
}

TEST(CompositorGeometry, TwiceTheDistanceShowsHalfTheSize) {
    // A 40 × 20 layer, anchor (20, 10), at (50, 40, 200): 400 from the camera. The screen is
    // 50 + (u - 20) × 200 / 400 = 40 + u / 2, so the layer covers x 40..60 and y 35..45. Pixel 40 + i
    // has its centre at u = 2 × (i + 0.5) = 2i + 1, halfway between layer pixels 2i and 2i + 1, so its red is
    // (6 × 2i + 6 × (2i + 1)) / 2 = 12i + 3 and its green likewise 20j + 5.
    Compositor comp({100, 80}, host::Depth::k8, kBlack);
    ASSERT_TRUE(comp.composite(rampLayer(40, 20), translationMatrix(30, 30, 200), true, straightCamera()));
    for (int y = 30; y < 50; ++y)
        for (int x = 30; x < 70; ++x) {
            const PF_Pixel p = pixelAt(comp.image(), x, y);
            if (x >= 40 && x < 60 && y >= 35 && y < 45) {
                EXPECT_EQ(p.red, 12 * (x - 40) + 3) << x << "," << y;
                EXPECT_EQ(p.green, 20 * (y - 35) + 5) << x << "," << y;
                EXPECT_EQ(p.blue, 77);
            } else {
                EXPECT_EQ(p.blue, 0) << x << "," << y;
            }
        }
}

TEST(CompositorGeometry, ProjectionFollowsThePinholeFormula) {
    // A point at camera-space (dx, dy, z) lands at (50 + 200 dx / z, 40 + 200 dy / z).
    const Homography h = layerToComp(translationMatrix(0, 0, 600), true, straightCamera(), 100, 80);
    double x, y;
    ASSERT_TRUE(projectPoint(h, 90, 10, x, y));  // world (90, 10, 600): dx 40, dy -30, z 800
    EXPECT_DOUBLE_EQ(x, 50 + 200 * 40 / 800.0);
    EXPECT_DOUBLE_EQ(y, 40 - 200 * 30 / 800.0);
    EXPECT_DOUBLE_EQ(cameraDepth(translationMatrix(0, 0, 600), straightCamera(), 90, 10), 800);

    // Behind the camera there is no picture.
    const Homography behind = layerToComp(translationMatrix(0, 0, -500), true, straightCamera(), 100, 80);
    EXPECT_FALSE(projectPoint(behind, 50, 40, x, y));
}

TEST(CompositorGeometry, TheCameraCanTurn) {
    // Camera at the origin turned 90° about y: its viewing axis (+z) points along world +x, and its
    // x axis along world -z. Rows of camera-to-world: x → (0, 0, -1), y → (0, 1, 0), z → (1, 0, 0).
    CompCamera turned{identityMatrix(), 200};
    turned.cameraToWorld.mat[0][0] = 0;
    turned.cameraToWorld.mat[0][2] = -1;
    turned.cameraToWorld.mat[2][0] = 1;
    turned.cameraToWorld.mat[2][2] = 0;
    // World point (400, 10, -20): camera space x = 20, y = 10, z = 400, so (50 + 10, 40 + 5).
    const Homography h = layerToComp(translationMatrix(400, 10, -20), true, turned, 100, 80);
    double x, y;
    ASSERT_TRUE(projectPoint(h, 0, 0, x, y));
    EXPECT_NEAR(x, 60, 1e-9);
    EXPECT_NEAR(y, 45, 1e-9);
}

TEST(CompositorGeometry, TwoDLayersFollowTheirOwnTransformAndIgnoreTheCamera) {
    // A 4 × 2 layer turned +90° about z (y down, so +x turns to +y) with its anchor at (0, 0) placed at
    // (10, 10): (u, v) → (10 - v, 10 + u). Layer pixel (i, j), centre (i + 0.5, j + 0.5), lands on the
    // centre of composition pixel (9 - j, 10 + i).
    A_Matrix4 m = identityMatrix();
    m.mat[0][0] = 0;
    m.mat[0][1] = 1;
    m.mat[1][0] = -1;
    m.mat[1][1] = 0;
    m.mat[3][0] = 10;
    m.mat[3][1] = 10;
    // A camera far off and turned must make no difference to a 2D layer.
    CompCamera odd{translationMatrix(-500, 300, -50), 37};
    odd.cameraToWorld.mat[0][0] = 0.6;
    odd.cameraToWorld.mat[0][2] = -0.8;
    odd.cameraToWorld.mat[2][0] = 0.8;
    odd.cameraToWorld.mat[2][2] = 0.6;

    Compositor comp({20, 20}, host::Depth::k8, kBlack);
    ASSERT_TRUE(comp.composite(rampLayer(4, 2), m, false, odd));
    int covered = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            if (pixelAt(comp.image(), x, y).blue != 0) ++covered;
    EXPECT_EQ(covered, 8);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i) {
            const PF_Pixel p = pixelAt(comp.image(), 9 - j, 10 + i);
            EXPECT_EQ(p.red, 6 * i);
            EXPECT_EQ(p.green, 10 * j);
        }
}

TEST(CompositorGeometry, EdgeOnAndSingularLayersAreSkipped) {
    // Turned 90° about y, the layer plane contains the viewing ray through its centre.
    A_Matrix4 edgeOn = translationMatrix(50, 40, 100);
    edgeOn.mat[0][0] = 0;
    edgeOn.mat[0][2] = -1;
    edgeOn.mat[2][0] = 1;
    edgeOn.mat[2][2] = 0;
    edgeOn.mat[3][0] = 50;
    Compositor comp({100, 80}, host::Depth::k8, kBlack);
    EXPECT_FALSE(comp.composite(rampLayer(4, 4), edgeOn, true, straightCamera()));
    A_Matrix4 flat = translationMatrix(10, 10, 0);
    flat.mat[1][1] = 0;  // squashed to a line
    EXPECT_FALSE(comp.composite(rampLayer(4, 4), flat, false, straightCamera()));
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) ASSERT_EQ(pixelAt(comp.image(), x, y).red, 0);
}

TEST(CompositorBlending, StraightAlphaOverInTheRenderDepth) {
    // 16 bits: a half-transparent white over opaque black gives alpha 1 and grey 0.5 → 16384; at 60 %
    // opacity the layer's alpha is 0.3 and the grey 0.3 × 32768 = 9830.4 → 9830.
    host::Image layer = host::Image::make(2, 2, host::Depth::k16);
    fillImage(layer, {0.5f, 1, 1, 1});
    Compositor comp({4, 4}, host::Depth::k16, kBlack);
    ASSERT_TRUE(comp.composite(layer, translationMatrix(0, 0, 0), false, straightCamera()));
    const PF_Pixel16 p = comp.image().row<PF_Pixel16>(1)[1];
    EXPECT_EQ(p.alpha, 32768);
    EXPECT_EQ(p.red, 16384);
    EXPECT_EQ(comp.image().row<PF_Pixel16>(3)[3].red, 0);

    Compositor faded({4, 4}, host::Depth::k16, kBlack);
    ASSERT_TRUE(faded.composite(layer, translationMatrix(0, 0, 0), false, straightCamera(), 0.6f));
    EXPECT_EQ(faded.image().row<PF_Pixel16>(0)[0].red, 9830);

    // Over a transparent background the colour stays the layer's own and only alpha is partial.
    Compositor clear({4, 4}, host::Depth::k32, Argb{0, 0, 0, 0});
    ASSERT_TRUE(clear.composite(layer, translationMatrix(0, 0, 0), false, straightCamera()));
    const PF_PixelFloat f = clear.image().row<PF_PixelFloat>(0)[0];
    EXPECT_FLOAT_EQ(f.alpha, 0.5f);
    EXPECT_FLOAT_EQ(f.red, 1.0f);
}

TEST(CompositorBlending, DownsampledRendersShareTheLayerScale) {
    // At downsample 2 the 100 × 80 composition is 50 × 40 and the 20 × 10 layer image is 10 × 5. The
    // layer sits at (40, 34)..(60, 44) in full pixels: image pixels 20..29 × 17..21, one to one.
    Compositor comp({100, 80, 2, 2}, host::Depth::k8, kBlack);
    ASSERT_EQ(comp.image().width(), 50);
    ASSERT_EQ(comp.image().height(), 40);
    ASSERT_TRUE(comp.composite(rampLayer(10, 5), translationMatrix(40, 34, 0), true, straightCamera()));
    for (int y = 15; y < 24; ++y)
        for (int x = 18; x < 32; ++x) {
            const bool inside = x >= 20 && x < 30 && y >= 17 && y < 22;
            EXPECT_EQ(pixelAt(comp.image(), x, y).blue, inside ? 77 : 0) << x << "," << y;
            if (inside) {
                EXPECT_EQ(pixelAt(comp.image(), x, y).red, 6 * (x - 20));
            }
        }
    EXPECT_EQ(downsampledSize(101, 2), 51);  // a partial pixel at the edge still counts
}

TEST(CompositorBlending, BilinearSamplesWeighNeighboursAndFadeAtEdges) {
    host::Image image = host::Image::make(2, 1, host::Depth::k32);
    setPixel(image, 0, 0, {1, 0, 0, 0});
    setPixel(image, 1, 0, {1, 1, 0, 0});
    // A quarter of the way from pixel 0 to pixel 1: red 0.25.
    EXPECT_FLOAT_EQ(sampleBilinear(image, 0.25, 0).r, 0.25f);
    // Half a pixel outside the left edge: half of pixel 0's alpha, its colour unchanged.
    const Argb edge = sampleBilinear(image, -0.5, 0);
    EXPECT_FLOAT_EQ(edge.a, 0.5f);
    EXPECT_FLOAT_EQ(edge.r, 0.0f);
    EXPECT_FLOAT_EQ(sampleBilinear(image, -1.0, 0).a, 0.0f);
    EXPECT_FLOAT_EQ(sampleBilinear(image, 0.5, 3.0).a, 0.0f);
}

}  // namespace
}  // namespace msv::cli
