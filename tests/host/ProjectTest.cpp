// The project model: layer-to-world matrices worked out by hand, parent chains, cameras, layer order,
// undo groups and the images the host makes from layer content.
#include "HostTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <string>
#include <vector>

using namespace msv::host;

namespace {

constexpr double kEps = 1e-9;

void expectPoint(const A_FloatPoint3 &got, double x, double y, double z) {
    EXPECT_NEAR(got.x, x, kEps);
    EXPECT_NEAR(got.y, y, kEps);
    EXPECT_NEAR(got.z, z, kEps);
}

class ProjectTest : public ::testing::Test {
protected:
    Project project;
    Composition &comp = project.addComposition({"Comp", 1920, 1080, {1, 1}, {1, 0, 0, 0}, {30, 1}});

    // A 100 × 50 layer; anchor (50, 25) and position (960, 540) by default.
    Layer &layer(bool is3D) {
        LayerSpec spec;
        spec.name = "L";
        spec.width = 100;
        spec.height = 50;
        spec.is3D = is3D;
        return comp.addLayer(spec);
    }
};

TEST_F(ProjectTest, NewLayersTakeTheCompCentreAndTheirOwnCentreAsAnchor) {
    Layer &l = layer(false);
    expectPoint(l.transform.anchor, 50, 25, 0);
    expectPoint(l.transform.position, 960, 540, 0);
    // The layer's corner (0, 0) lies half a layer up and left of the comp's centre.
    expectPoint(transformPoint({0, 0, 0}, l.toWorld()), 910, 515, 0);
    expectPoint(transformPoint({50, 25, 0}, l.toWorld()), 960, 540, 0);
}

struct MatrixCase {
    const char *what;
    bool is3D;
    Transform transform;
    A_FloatPoint3 point;
    A_FloatPoint3 expected;
};

void PrintTo(const MatrixCase &c, std::ostream *os) { *os << c.what; }

class LayerMatrixTest : public ProjectTest, public ::testing::WithParamInterface<MatrixCase> {};

Transform make(A_FloatPoint3 anchor, A_FloatPoint3 position, A_FloatPoint3 scale = {100, 100, 100},
               A_FloatPoint3 rotation = {}, A_FloatPoint3 orientation = {}) {
    Transform t;
    t.anchor = anchor;
    t.position = position;
    t.scale = scale;
    t.rotation = rotation;
    t.orientation = orientation;
    return t;
}

TEST_P(LayerMatrixTest, MapsLayerPointsToWorld) {
    const MatrixCase &c = GetParam();
    Layer &l = layer(c.is3D);
    l.transform = c.transform;
    SCOPED_TRACE(c.what);
    expectPoint(transformPoint(c.point, l.toWorld()), c.expected.x, c.expected.y, c.expected.z);
}

// Each expected point worked by hand: p - anchor, then scale, then x/y/z rotation, then orientation,
// then + position.
INSTANTIATE_TEST_SUITE_P(
    ByHand, LayerMatrixTest,
    ::testing::Values(
        // (0,0) - (50,25) = (-50,-25); × (2, 0.5) = (-100, -12.5); + (960,540) = (860, 527.5).
        MatrixCase{"scale", false, make({50, 25, 0}, {960, 540, 0}, {200, 50, 100}), {0, 0, 0}, {860, 527.5, 0}},
        // (-50,-25) turned 90° clockwise on screen: (x, y) -> (-y, x) = (25, -50); + position.
        MatrixCase{"z rotation",
                   false,
                   make({50, 25, 0}, {960, 540, 0}, {100, 100, 100}, {0, 0, 90}),
                   {0, 0, 0},
                   {985, 490, 0}},
        // A 2D layer ignores z anchor, z position and x rotation.
        MatrixCase{"2D ignores depth",
                   false,
                   make({50, 25, 7}, {960, 540, 9}, {100, 100, 100}, {90, 0, 0}),
                   {0, 0, 0},
                   {910, 515, 0}},
        // (50,0,0) - anchor = (0,-25,0); x rotation 90°: (y, z) -> (y cos - z sin, y sin + z cos) = (0, -25).
        MatrixCase{"x rotation",
                   true,
                   make({50, 25, 0}, {960, 540, 0}, {100, 100, 100}, {90, 0, 0}),
                   {50, 0, 0},
                   {960, 540, -25}},
        // (100,25,0) - anchor = (50,0,0); y rotation 90°: (x, z) -> (x cos + z sin, -x sin + z cos) = (0, -50).
        MatrixCase{"y rotation",
                   true,
                   make({50, 25, 0}, {960, 540, 0}, {100, 100, 100}, {0, 90, 0}),
                   {100, 25, 0},
                   {960, 540, -50}},
        // (1,0,0): x rotation leaves it, then z rotation 90° gives (0,1,0). Z before X would give (0,0,1).
        MatrixCase{"x then z", true, make({0, 0, 0}, {0, 0, 0}, {100, 100, 100}, {90, 0, 90}), {1, 0, 0}, {0, 1, 0}},
        // (1,0,0): rotation z 90° gives (0,1,0), then orientation x 90° gives (0,0,1).
        MatrixCase{"rotation then orientation",
                   true,
                   make({0, 0, 0}, {0, 0, 0}, {100, 100, 100}, {0, 0, 90}, {90, 0, 0}),
                   {1, 0, 0},
                   {0, 0, 1}},
        // z scale applies to depth: (0,0,4) × 50% = (0,0,2), + (1,2,3).
        MatrixCase{"z scale", true, make({0, 0, 0}, {1, 2, 3}, {100, 100, 50}), {0, 0, 4}, {1, 2, 5}}),
    [](const auto &info) {
        std::string name;
        for (const char *c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(ProjectTest, ParentChainsComposeChildThenParent) {
    Layer &grand = layer(false);
    grand.transform = make({0, 0, 0}, {1000, 0, 0});
    Layer &parent = layer(false);
    parent.transform = make({0, 0, 0}, {100, 200, 0}, {50, 50, 100});
    parent.parent = &grand;
    Layer &child = layer(false);
    child.transform = make({0, 0, 0}, {10, 20, 0});
    child.parent = &parent;
    // Child (0,0) -> parent space (10,20) -> × 0.5 + (100,200) = (105,210) -> + (1000,0) = (1105,210).
    expectPoint(transformPoint({0, 0, 0}, child.toWorld()), 1105, 210, 0);
    // A parent's rotation turns the child around the parent's anchor: parent z 90° maps (10,20) to (-20,10).
    parent.transform.rotation.z = 90;
    parent.transform.scale = {100, 100, 100};
    expectPoint(transformPoint({0, 0, 0}, child.toWorld()), 1000 + 100 - 20, 200 + 10, 0);
}

TEST_F(ProjectTest, ADeepParentChainNeedsNoStackAndALoopEnds) {
    // 30 000 nulls, each 1 to the right of its parent, anchors at their origins: the last one's
    // origin lands at the first one's position + 29 999 (the first stands at (0, 0)). A walk that
    // recursed once per parent would overflow the stack long before.
    constexpr int kDepth = 30000;
    Layer *above = nullptr;
    for (int i = 0; i < kDepth; ++i) {
        Layer &l = comp.addNull(std::string("N").append(std::to_string(i)));
        l.transform = make({0, 0, 0}, {i == 0 ? 0.0 : 1.0, 0, 0});
        l.parent = above;
        above = &l;
    }
    expectPoint(transformPoint({0, 0, 0}, above->toWorld()), kDepth - 1, 0, 0);

    // Two layers parented to each other (the project does not forbid it): the walk ends instead of
    // running forever. a's own move (5) then b's (7), and the walk stops on coming back to a.
    Layer &a = layer(false), &b = layer(false);
    a.transform = make({0, 0, 0}, {5, 0, 0});
    b.transform = make({0, 0, 0}, {7, 0, 0});
    a.parent = &b;
    b.parent = &a;
    expectPoint(transformPoint({0, 0, 0}, a.toWorld()), 12, 0, 0);
}

TEST_F(ProjectTest, ATextLayersPixelsStartHalfItsFrameBeforeItsOrigin) {
    // A 1920 × 1080 text layer with anchor and position at 0 maps its own origin to the world's; its
    // pixel (0, 0) is half the frame up and left of that: (-960, -540).
    LayerSpec spec;
    spec.name = "T";
    spec.kind = LayerKind::Text;
    spec.transform = make({0, 0, 0}, {0, 0, 0});
    Layer &text = comp.addLayer(spec);
    expectPoint(transformPoint({0, 0, 0}, text.pixelsToWorld()), -960, -540, 0);
    expectPoint(transformPoint({960, 540, 0}, text.pixelsToWorld()), 0, 0, 0);
    // Any other layer's pixels are its own coordinates.
    Layer &solid = layer(false);
    solid.transform = make({0, 0, 0}, {0, 0, 0});
    expectPoint(transformPoint({3, 4, 0}, solid.pixelsToWorld()), 3, 4, 0);
}

TEST_F(ProjectTest, WithoutACameraLayerTheDefaultCameraLooksDownZ) {
    const double zoom = 1920 * 50.0 / 36.0;  // 2666.67
    EXPECT_NEAR(comp.cameraZoom(), zoom, kEps);
    EXPECT_EQ(comp.activeCamera(), nullptr);
    const A_Matrix4 m = comp.cameraMatrix();
    expectPoint({m.mat[3][0], m.mat[3][1], m.mat[3][2]}, 960, 540, -zoom);
    expectPoint(transformPoint({0, 0, 1}, m), 960, 540, -zoom + 1);  // forward is +z
}

TEST_F(ProjectTest, TheActiveCameraIsTheTopmostWithVideoOn) {
    Layer &lower = comp.addCamera("Lower", {1, 2, 3});
    Layer &upper = comp.addCamera("Upper", {4, 5, 6}, std::nullopt, 500);
    EXPECT_EQ(comp.activeCamera(), &upper);
    EXPECT_NEAR(comp.cameraZoom(), 500, kEps);
    upper.videoActive = false;
    EXPECT_EQ(comp.activeCamera(), &lower);
    EXPECT_NEAR(comp.cameraZoom(), 1920 * 50.0 / 36.0, kEps);
    const A_Matrix4 m = comp.cameraMatrix();
    expectPoint({m.mat[3][0], m.mat[3][1], m.mat[3][2]}, 1, 2, 3);
    ASSERT_EQ(comp.cameraLayers().size(), 2u);
    EXPECT_EQ(comp.cameraLayers()[0], &upper);
}

// The camera index follows the stack (index 1 on top): cameras added, moved, taken out and put back,
// layers that become or stop being cameras, and the video switch as it stands at each look-up.
TEST_F(ProjectTest, TheCameraIndexFollowsEveryChangeToTheStack) {
    using Cameras = std::vector<Layer *>;
    Layer &a = comp.addCamera("A", {0, 0, -100});
    layer(true);
    Layer &b = comp.addCamera("B", {0, 0, -200});  // stack: B, solid, A
    EXPECT_EQ(comp.cameraLayers(), (Cameras{&b, &a}));
    EXPECT_EQ(comp.activeCamera(), &b);
    comp.moveLayer(b, comp.layerCount());  // stack: solid, A, B
    EXPECT_EQ(comp.cameraLayers(), (Cameras{&a, &b}));
    EXPECT_EQ(comp.activeCamera(), &a);
    a.videoActive = false;
    EXPECT_EQ(comp.activeCamera(), &b);
    Composition::TakenLayer taken = comp.takeLayer(b);
    EXPECT_EQ(comp.cameraLayers(), (Cameras{&a}));
    EXPECT_EQ(comp.activeCamera(), nullptr);  // A is off
    comp.putBack(std::move(taken));
    EXPECT_EQ(comp.activeCamera(), &b);
    Layer &n = comp.addNull("N", true);  // stack: N, solid, A, B
    n.kind = LayerKind::Camera;
    EXPECT_EQ(comp.cameraLayers(), (Cameras{&n, &a, &b}));
    EXPECT_EQ(comp.activeCamera(), &n);
    n.kind = LayerKind::Null;
    b.kind = LayerKind::Light;
    EXPECT_EQ(comp.cameraLayers(), (Cameras{&a}));
    EXPECT_EQ(comp.activeCamera(), nullptr);
    a.videoActive = true;
    comp.removeLayer(a);
    EXPECT_TRUE(comp.cameraLayers().empty());
    EXPECT_EQ(comp.activeCamera(), nullptr);
}

TEST_F(ProjectTest, LayersAreFoundByIdWhileTheyAreInTheStack) {
    Layer &x = layer(true);
    Layer &y = layer(false);
    const A_long id = x.id();
    EXPECT_EQ(comp.layerWithId(id), &x);
    EXPECT_EQ(comp.layerWithId(y.id()), &y);
    Composition::TakenLayer taken = comp.takeLayer(x);
    EXPECT_EQ(comp.layerWithId(id), nullptr);
    comp.putBack(std::move(taken));
    EXPECT_EQ(comp.layerWithId(id), &x);
    comp.moveLayer(x, 1);
    EXPECT_EQ(comp.layerWithId(id), &x);
    EXPECT_EQ(comp.layerWithId(0), nullptr);
    Composition &other = project.addComposition({"Other", 100, 100, {1, 1}, {1, 0, 0, 0}, {30, 1}});
    EXPECT_EQ(other.layerWithId(id), nullptr);  // ids are looked up per composition
}

TEST_F(ProjectTest, ACameraWithAPointOfInterestLooksAtIt) {
    // Looking from the origin along +x: the camera's forward (z) axis is world +x, its right (x) axis
    // world -z and its down (y) axis world +y, the same as a y rotation of 90°.
    Layer &cam = comp.addCamera("Cam", {0, 0, 0}, A_FloatPoint3{10, 0, 0});
    const A_Matrix4 m = cam.cameraToWorld();
    expectPoint(transformPoint({0, 0, 1}, m), 1, 0, 0);
    expectPoint(transformPoint({1, 0, 0}, m), 0, 0, -1);
    expectPoint(transformPoint({0, 1, 0}, m), 0, 1, 0);
    // Looking straight ahead changes nothing but the position.
    Layer &ahead = comp.addCamera("Ahead", {960, 540, -1000}, A_FloatPoint3{960, 540, 0});
    const A_Matrix4 a = ahead.cameraToWorld();
    expectPoint(transformPoint({1, 2, 3}, a), 961, 542, -997);
}

TEST_F(ProjectTest, LayersAreAddedOnTopAndCanBeMovedAndRemoved) {
    Layer &first = comp.addSolid("First", {1, 1, 0, 0});
    Layer &second = comp.addNull("Second");
    EXPECT_EQ(comp.layerCount(), 2);
    EXPECT_EQ(&comp.layer(1), &second);
    EXPECT_EQ(first.index(), 2);
    EXPECT_EQ(second.width, 100);  // nulls are 100 × 100
    EXPECT_EQ(first.width, 1920);  // solids default to the comp's size
    ASSERT_NE(first.sourceItem(), nullptr);
    EXPECT_EQ(first.sourceItem()->type, AEGP_ItemType_FOOTAGE);
    comp.moveLayer(first, 1);
    EXPECT_EQ(&comp.layer(1), &first);
    EXPECT_EQ(comp.findLayer("Second"), &second);
    EXPECT_TRUE(project.isLive(&second));
    comp.removeLayer(second);
    EXPECT_FALSE(project.isLive(&second));
    EXPECT_EQ(comp.layerCount(), 1);
    EXPECT_EQ(comp.findLayer("Second"), nullptr);
}

TEST_F(ProjectTest, UndoGroupsNestIntoTheOutermostAndUndoRevertsItsEdits) {
    double value = 1;
    project.recordEdit([&] { value = -1; });  // outside any group: not undoable
    project.beginUndoGroup("Outer");
    EXPECT_EQ(project.undoDepth(), 1);
    project.recordEdit([&, before = value] { value = before; });
    value = 2;
    project.beginUndoGroup(nullptr);
    project.recordEdit([&, before = value] { value = before; });
    value = 3;
    EXPECT_TRUE(project.endUndoGroup());
    EXPECT_EQ(project.undoDepth(), 1);
    EXPECT_TRUE(project.undoHistory().empty());
    EXPECT_TRUE(project.endUndoGroup());
    EXPECT_FALSE(project.endUndoGroup());
    ASSERT_EQ(project.undoHistory().size(), 1u);
    EXPECT_EQ(project.undoHistory()[0].name, "Outer");
    EXPECT_TRUE(project.undoHistory()[0].named);
    EXPECT_EQ(project.undoHistory()[0].edits, 2u);

    project.beginUndoGroup("");
    project.endUndoGroup();
    ASSERT_EQ(project.undoHistory().size(), 2u);
    EXPECT_FALSE(project.undoHistory()[1].named);

    EXPECT_TRUE(project.undo());  // the empty unnamed group
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(project.undo());  // back through 3 -> 2 -> 1
    EXPECT_EQ(value, 1);
    EXPECT_FALSE(project.undo());
}

TEST_F(ProjectTest, StreamsOfTransformsReadAndWriteTheLayer) {
    Layer &l = layer(true);
    Stream &pos = l.transformStream(AEGP_LayerStream_POSITION);
    EXPECT_EQ(pos.value().three_d.x, 960);
    AEGP_StreamVal v{};
    v.three_d.x = 1;
    v.three_d.y = 2;
    v.three_d.z = 3;
    pos.setValue(v);
    expectPoint(l.transform.position, 1, 2, 3);
    l.transformStream(AEGP_LayerStream_ROTATE_X).setNumber(45);
    EXPECT_EQ(l.transform.rotation.x, 45);
    EXPECT_EQ(&l.transformStream(AEGP_LayerStream_POSITION), &pos);
}

class LayerInputTest : public msv::test::HostTest {};

TEST_F(LayerInputTest, SolidsAndGradientsAreSampledAtTheDownsampledSize) {
    Composition &comp = host.project().addComposition({"C", 4, 2});
    Layer &solid = comp.addSolid("S", {1, 1, 0.5, 0}, 4, 2);
    RenderSettings s;
    s.downsampleX = {1, 2};
    Image img = host.layerInput(solid, s);
    EXPECT_EQ(img.width(), 2);
    EXPECT_EQ(img.height(), 2);
    const PF_Pixel8 p = img.at<PF_Pixel8>(1, 1);
    EXPECT_EQ(p.alpha, 255);
    EXPECT_EQ(p.red, 255);
    EXPECT_EQ(p.green, 128);  // 0.5 × 255 = 127.5, rounded half away from zero
    EXPECT_EQ(p.blue, 0);

    LayerSpec spec;
    spec.name = "G";
    spec.width = 3;
    spec.height = 1;
    spec.content = LayerContent::horizontalGradient({1, 0, 0, 0}, {1, 1, 0, 0});
    Layer &grad = comp.addLayer(spec);
    s = RenderSettings{};
    s.depth = Depth::k16;
    Image g = host.layerInput(grad, s);
    // t = 0, 1/2, 1 across three pixels: red 0, 16384, 32768.
    EXPECT_EQ(g.at<PF_Pixel16>(0, 0).red, 0);
    EXPECT_EQ(g.at<PF_Pixel16>(1, 0).red, 16384);
    EXPECT_EQ(g.at<PF_Pixel16>(2, 0).red, 32768);
    EXPECT_EQ(g.at<PF_Pixel16>(2, 0).alpha, 32768);
}

TEST(ImageTest, PaddedRowsKeepPixelsApartAndCompareWithoutPadding) {
    Image a = Image::make(3, 2, Depth::k16, 5);  // 5 pad bytes round up to 6 (whole 16-bit channels)
    EXPECT_EQ(a.rowbytes(), 3 * 8 + 6);
    a.fill({1, 0.5, 0, 1});
    Image b = Image::make(3, 2, Depth::k16);
    b.fill({1, 0.5, 0, 1});
    EXPECT_TRUE(a.samePixels(b));
    b.at<PF_Pixel16>(2, 1).blue = 0;
    EXPECT_FALSE(a.samePixels(b));
    PF_EffectWorld w = a.world();
    EXPECT_EQ(w.rowbytes, a.rowbytes());
    EXPECT_TRUE(w.world_flags & PF_WorldFlag_DEEP);
    Image c = Image::fromWorld(w, Depth::k16);
    EXPECT_TRUE(c.samePixels(a));
    EXPECT_EQ(c.rowbytes(), a.rowbytes());
}

}  // namespace
