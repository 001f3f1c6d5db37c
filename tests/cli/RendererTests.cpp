// Scenes through the host: the host's layer and camera matrices meet the compositor, effects run in
// order on each layer, and failures name the layer and effect.
#include "PluginCatalogue.h"
#include "SceneRenderer.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace msv::cli {
namespace {

class SceneRendering : public testing::Test {
protected:
    host::Host host;
    std::vector<EffectInfo> effects;

    void SetUp() override {
        const LoadedPlugins plugins = loadPlugins(host, MSV_PLUGIN_DIR);
        effects = effectInfos(plugins.effects);
        auto has = [&](const char *name) {
            return std::any_of(effects.begin(), effects.end(), [&](const EffectInfo &e) { return e.name == name; });
        };
        ASSERT_TRUE(has("Zaridirode") && has("Vedev"))
            << "the fog and depth plug-ins must be built into " MSV_PLUGIN_DIR;
    }
    void TearDown() override { EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text(); }

    Scene parse(const std::string &text) { return parseScene(text, "test", ".", effects); }
};

// Counts the pixels that differ from the background and checks they fill exactly the rectangle.
void expectRectangle(const host::Image &picture, int x0, int y0, int x1, int y1, PF_Pixel inside, PF_Pixel outside) {
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const PF_Pixel p = picture.row<PF_Pixel>(y)[x];
            const PF_Pixel want = x >= x0 && x < x1 && y >= y0 && y < y1 ? inside : outside;
            ASSERT_TRUE(p.alpha == want.alpha && p.red == want.red && p.green == want.green && p.blue == want.blue)
                << "pixel " << x << "," << y << " is " << int(p.alpha) << "," << int(p.red) << "," << int(p.green)
                << "," << int(p.blue);
        }
}

// An effect's output is composited where its render put it: the back-face effect sizes its output after
// the Backside layer's source and centres it on its own layer. A 200 × 100 card turned 180° about y
// (its back to the default camera, at z 0, so 1:1) with a 100 × 100 red Backside: the red covers the
// card's middle, x 50..150 (the turn mirrors the card about its centre, which the middle does not
// mind), and nothing of the card shows beside it.
TEST_F(SceneRendering, AnEffectsOutputIsCompositedAtItsOrigin) {
    const Scene scene = parse(R"({"composition": {"width": 200, "height": 100, "background": [0, 0, 255]},
      "layers": [
        {"name": "Back", "type": "solid", "threeD": true, "size": [100, 100], "video": false,
         "content": {"color": [255, 0, 0]}},
        {"name": "Card", "type": "solid", "threeD": true, "size": [200, 100], "content": {"color": [0, 255, 0]},
         "transform": {"position": [100, 50, 0], "rotation": [0, 180, 0]},
         "effects": [{"name": "Reversa", "params": {"Backside layer": "Back"}}]}]})");
    expectRectangle(renderScene(host, scene, false).picture, 50, 0, 150, 100, {255, 255, 0, 0}, {255, 0, 0, 255});
}

// A choice the effect refuses (with its 513 and message) is reported and kept, as the host would show
// the message and keep it, and the scene renders: the back-face effect on a 2D layer refuses any
// Backside layer, and writes no expression then. Facing the camera, the layer shows itself.
TEST_F(SceneRendering, ARefusedChoiceIsReportedAndKept) {
    const Scene scene = parse(R"({"composition": {"width": 40, "height": 20, "background": [0, 0, 0]},
      "layers": [
        {"name": "Back", "type": "solid", "threeD": true, "video": false, "content": {"color": [255, 0, 0]}},
        {"name": "Flat", "type": "solid", "size": [20, 10], "content": {"color": [0, 255, 0]},
         "effects": [{"name": "Reversa", "params": {"Backside layer": "Back"}}]}]})");
    const BuiltScene built = buildComposition(host, scene);
    ASSERT_EQ(built.notes.size(), 1u);
    EXPECT_EQ(
        built.notes[0],
        "layers[1] \"Flat\", effect \"Reversa\", parameter \"Backside layer\": the effect refused it (error 513): "
        "You have chosen to apply Reversa to a layer which is not a 3D layer. Please either apply the effect to "
        "another layer which is 3D, or switch this layer to 3D.");
    host::EffectInstance &reversa = built.layers[1]->effect(0);
    EXPECT_EQ(reversa.stream(1).chosenLayer(), built.layers[0]);
    for (PF_ParamIndex p = 5; p <= 19; ++p) EXPECT_EQ(reversa.stream(p).expression(), "") << p;
    expectRectangle(renderComposition(host, built, scene, false).picture, 10, 5, 30, 15, {255, 0, 255, 0},
                    {255, 0, 0, 0});
}

TEST_F(SceneRendering, ALayerAtTheFocalDistanceMapsOneToOneWithEitherCamera) {
    // 20 × 10 layer, anchor at its centre, at (50, 40, 0): with the camera 200 in front at zoom 200 (or
    // the host's default camera, which stands its own zoom in front of the comp's centre) the plane
    // z = 0 shows 1:1, so the layer covers x 40..60 and y 35..45.
    const std::string layer = R"("layers": [{"type": "solid", "threeD": true, "size": [20, 10],
        "content": {"color": [200, 100, 50]}, "transform": {"position": [50, 40, 0]}}])";
    const std::string comp = R"("composition": {"width": 100, "height": 80, "background": [0, 0, 255]})";
    const Scene withCamera = parse("{" + comp + R"(, "camera": {"position": [50, 40, -200],
        "pointOfInterest": [50, 40, 0], "zoom": 200}, )" +
                                   layer + "}");
    expectRectangle(renderScene(host, withCamera, false).picture, 40, 35, 60, 45, {255, 200, 100, 50},
                    {255, 0, 0, 255});
    const Scene defaultCamera = parse("{" + comp + ", " + layer + "}");
    expectRectangle(renderScene(host, defaultCamera, false).picture, 40, 35, 60, 45, {255, 200, 100, 50},
                    {255, 0, 0, 255});
}

// A master null carries the fog; two white copies read its "Start Vedev", "End Vedev" and "Color" by
// the fog table's link texts and hold far other values themselves. The copies render exactly as layers
// that hold the master's values directly, and changing the master's value changes every copy's picture.
TEST_F(SceneRendering, LinkedCopiesFollowTheMasterThroughARender) {
    const auto link = [](const char *param, const char *own) {
        return std::string("\"") + param + R"(": {"value": )" + own +
               R"(, "expression": "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\")" +
               param + R"(\")} catch (err) {value;}"})";
    };
    const auto scene = [&](const std::string &masterEnd, bool linked) {
        const std::string copyParams =
            linked ? link("Start Vedev", "0") + ", " + link("End Vedev", "90000") + ", " + link("Color", "[0, 0, 255]")
                   : R"("Start Vedev": 0, "End Vedev": )" + masterEnd + R"(, "Color": [255, 0, 0])";
        const std::string copy = R"(, "type": "solid", "threeD": true, "size": [20, 10],
            "content": {"color": [255, 255, 255]}, "effects": [{"name": "Zaridirode", "params": {)" +
                                 copyParams + "}}]";
        return parse(R"({"composition": {"width": 100, "height": 80, "background": [0, 0, 0]}, "layers": [
            {"name": "Master Zaridirode Control", "type": "null", "threeD": true, "effects": [{"name": "Zaridirode",
             "params": {"Start Vedev": 0, "End Vedev": )" +
                     masterEnd + R"(, "Color": [255, 0, 0], "Rolloff": "Linear"}}]},
            {"name": "A", "transform": {"position": [30, 40, 0]})" +
                     copy + R"(},
            {"name": "B", "transform": {"position": [70, 40, 0]})" +
                     copy + "}]}");
    };
    const host::Image near = renderScene(host, scene("300", true), false).picture;
    const host::Image nearDirect = renderScene(host, scene("300", false), false).picture;
    const host::Image far = renderScene(host, scene("90000", true), false).picture;
    for (int x : {30, 70}) {
        SCOPED_TRACE(x);
        const PF_Pixel a = near.row<PF_Pixel>(40)[x], b = nearDirect.row<PF_Pixel>(40)[x];
        EXPECT_TRUE(a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue);
        // The camera stands 138.9 from the plane (zoom 100 × 50 / 36): a linear fog ending at 300 mixes
        // in about half of the master's red, so green drops well below white; ending at 90000 it does not.
        EXPECT_LT(a.green, 200);
        EXPECT_GT(far.row<PF_Pixel>(40)[x].green, 250);
    }
    EXPECT_TRUE(host.expressionFailures().empty());
}

TEST_F(SceneRendering, ParentsCarryTheirChildren) {
    // The null's anchor is at its origin and it stands at (30, 20); the 10 × 10 child, anchored at its
    // corner, stands at (5, 5) in the null's space: world (35, 25)..(45, 35).
    const Scene scene = parse(R"({"composition": {"width": 60, "height": 50},
        "layers": [{"type": "solid", "size": [10, 10], "parent": "Rig", "content": {"color": [0, 255, 0]},
                    "transform": {"anchor": [0, 0], "position": [5, 5]}},
                   {"name": "Rig", "type": "null", "transform": {"anchor": [0, 0], "position": [30, 20]}}]})");
    expectRectangle(renderScene(host, scene, false).picture, 35, 25, 45, 35, {255, 0, 255, 0}, {255, 0, 0, 0});
}

TEST_F(SceneRendering, ATextLayerIsDrawnWhereItsFogIsMeasured) {
    // A text layer's frame is the composition's size with its own origin at the frame's centre; the fog
    // effect knows this and shifts the layer's matrix by half the composition. Drawn the same way, a
    // 20 x 10 text box at (500, 400, 300) must look like a 20 x 10 solid anchored at its centre at the
    // same place: same pixels covered, same fog. Seen from the camera at (500, 400, -200) with zoom 200
    // it shows at 200 / 500 of its size about (500, 400). Measured anywhere else (half the composition
    // off, say), the fog would differ by far more than a level.
    const std::string comp = R"("composition": {"width": 1000, "height": 800, "background": [0, 0, 255]},
        "camera": {"position": [500, 400, -200], "pointOfInterest": [500, 400, 0], "zoom": 200})";
    const std::string fog = R"("effects": [{"name": "Zaridirode", "params": {"Color": [255, 255, 255],
        "Start Vedev": 0, "End Vedev": 1000, "Input Gamma": 1}}])";
    const std::string where = R"("threeD": true, "content": {"color": [200, 100, 50]},
        "transform": {"position": [500, 400, 300]})";
    const Scene text =
        parse("{" + comp + R"(, "layers": [{"type": "text", "size": [20, 10], )" + where + ", " + fog + "}]}");
    const Scene solid =
        parse("{" + comp + R"(, "layers": [{"type": "solid", "size": [20, 10], )" + where + ", " + fog + "}]}");
    const host::Image a = renderScene(host, text, false).picture;
    const host::Image b = renderScene(host, solid, false).picture;
    // Distance 500 of 1000 under the linear law with gamma 1: v = 0.5, so each channel is halfway to white:
    // 200 -> 227.5, 100 -> 177.5, 50 -> 152.5 (high quality rounds 227.5 down to 227, then carries).
    const PF_Pixel centre = a.row<PF_Pixel>(400)[500];
    EXPECT_NEAR(centre.red, 227.5, 1.0);
    EXPECT_NEAR(centre.green, 177.5, 1.0);
    EXPECT_NEAR(centre.blue, 152.5, 1.0);
    // Error diffusion runs along the whole frame row, which differs between the two, so a channel may
    // round the other way; coverage and level must otherwise agree.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const PF_Pixel p = a.row<PF_Pixel>(y)[x], q = b.row<PF_Pixel>(y)[x];
            ASSERT_EQ(p.alpha, q.alpha) << "pixel " << x << "," << y;
            ASSERT_NEAR(p.red, q.red, 1) << "pixel " << x << "," << y;
            ASSERT_NEAR(p.green, q.green, 1) << "pixel " << x << "," << y;
            ASSERT_NEAR(p.blue, q.blue, 1) << "pixel " << x << "," << y;
        }
}

TEST_F(SceneRendering, EachEffectTakesThePreviousOutput) {
    // First "Vedev" writes only alpha, with both output ends at 0.5: 0.5 × 255 truncated is 127 everywhere.
    // The second writes only colour and keeps the alpha it is given, so its output must carry 127.
    // Its level: the default camera stands its zoom, 40 × 50 / 36 = 55.556, in front of the comp's centre
    // (20, 15); layer pixel (x, y) is at (16 + x, 12 + y, 0), at most (4, 3) off the axis, so the distance is
    // 55.556 to √(55.556² + 25) = 55.780. With the default input range 0 to 10000 and the linear curve the
    // level is (1 - d / 10000) × 255 = 253.583 down to 253.578, truncated to 253 for every pixel.
    const Scene scene = parse(R"({"composition": {"width": 40, "height": 30},
        "layers": [{"type": "solid", "threeD": true, "size": [8, 6], "content": {"color": [10, 20, 30]},
          "effects": [{"name": "Vedev", "params": {"Channels": "Alpha Only", "Minimum Output Vedev": 0.5,
                                                    "Maximum Output Vedev": 0.5}},
                      {"name": "Vedev", "params": {"Channels": "RGB"}}]}]})");
    const SceneRender render = renderScene(host, scene, true);
    ASSERT_EQ(render.effects.size(), 2u);
    const host::Image &first = render.effects[0].image;
    const host::Image &second = render.effects[1].image;
    ASSERT_EQ(first.width(), 8);
    ASSERT_EQ(second.height(), 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const PF_Pixel a = first.row<PF_Pixel>(y)[x];
            EXPECT_EQ(a.alpha, 127);
            EXPECT_EQ(a.red, 10);  // "Alpha Only" leaves colour alone
            EXPECT_EQ(a.blue, 30);
            const PF_Pixel b = second.row<PF_Pixel>(y)[x];
            EXPECT_EQ(b.alpha, 127);
            EXPECT_EQ(b.red, 253);
            EXPECT_EQ(b.green, 253);
            EXPECT_EQ(b.blue, 253);
        }
    EXPECT_EQ(render.effects[1].effect, 1);
    EXPECT_EQ(render.effects[1].effectName, "Vedev");
}

TEST_F(SceneRendering, FloatRendersGiveEffectsTheDepthTheyCanTake) {
    // The fog effect takes float pixels; the depth effect says it takes 8 and 16 bits only, so in a
    // float render it runs at 16 bits and its output is widened for the composition.
    const Scene scene = parse(R"({"composition": {"width": 40, "height": 30}, "render": {"bitDepth": 32},
        "layers": [{"type": "solid", "threeD": true, "size": [8, 6],
                    "effects": [{"name": "Zaridirode"}, {"name": "Vedev"}]}]})");
    const SceneRender render = renderScene(host, scene, true);
    ASSERT_EQ(render.effects.size(), 2u);
    EXPECT_EQ(render.effects[0].image.depth(), host::Depth::k32);
    EXPECT_EQ(render.effects[1].image.depth(), host::Depth::k16);
    EXPECT_EQ(render.picture.depth(), host::Depth::k32);
}

TEST_F(SceneRendering, NearerThreeDLayersHideFartherOnesWhateverTheStackOrder) {
    // The top layer of the stack stands 500 behind the bottom one; both cover the composition's centre.
    // Seen through the camera the bottom (nearer) one must be in front. A 2D layer is not sorted in: the
    // top 2D strip covers both.
    const Scene scene = parse(R"({"composition": {"width": 100, "height": 80},
        "layers": [{"type": "solid", "size": [100, 4], "content": {"color": [0, 0, 255]},
                    "transform": {"position": [50, 10]}},
                   {"name": "Far", "type": "solid", "threeD": true, "size": [400, 400],
                    "content": {"color": [255, 0, 0]}, "transform": {"position": [50, 40, 500]}},
                   {"name": "Near", "type": "solid", "threeD": true, "size": [20, 20],
                    "content": {"color": [0, 255, 0]}, "transform": {"position": [50, 40, 0]}}]})");
    const host::Image picture = renderScene(host, scene, false).picture;
    const PF_Pixel centre = picture.row<PF_Pixel>(40)[50];
    EXPECT_EQ(centre.green, 255);
    EXPECT_EQ(centre.red, 0);
    const PF_Pixel aside = picture.row<PF_Pixel>(40)[20];  // outside "Near", inside "Far"
    EXPECT_EQ(aside.red, 255);
    const PF_Pixel strip = picture.row<PF_Pixel>(10)[50];
    EXPECT_EQ(strip.blue, 255);
    EXPECT_EQ(strip.red, 0);
}

TEST_F(SceneRendering, AFailedRenderNamesTheLayerAndEffect) {
    const Scene scene = parse(R"({"composition": {"width": 40, "height": 30},
        "layers": [{"type": "null"}, {"name": "Wall", "type": "solid", "threeD": true, "size": [8, 6],
                    "effects": [{"name": "Zaridirode"}, {"name": "Vedev"}]}]})");
    // The host refuses the depth effect's layer matrix; the fog effect before it has already rendered.
    host.faults().failNth("AEGP Layer Suite/8/AEGP_GetLayerToWorldXform", 1, 0x2A);
    try {
        renderScene(host, scene, false);
        FAIL() << "the render went through";
    } catch (const RenderError &e) {
        EXPECT_EQ(std::string(e.what()), "layers[1] \"Wall\", effect 2 \"Vedev\": render failed with error 42");
    }
    host.faults().clear();
}

TEST_F(SceneRendering, DownsamplingShrinksThePictureAndKeepsThePlace) {
    // Half resolution: the 100 × 80 composition is 50 × 40 and the layer of the first case covers
    // 20..30 × 17.5..22.5; rows 18 to 21 are inside entirely.
    const Scene scene = parse(R"({"composition": {"width": 100, "height": 80}, "render": {"downsample": 2},
        "layers": [{"type": "solid", "threeD": true, "size": [20, 10], "content": {"color": [200, 100, 50]},
                    "transform": {"position": [50, 40, 0]}}]})");
    const host::Image picture = renderScene(host, scene, false).picture;
    ASSERT_EQ(picture.width(), 50);
    ASSERT_EQ(picture.height(), 40);
    EXPECT_EQ(picture.row<PF_Pixel>(20)[20].red, 200);
    EXPECT_EQ(picture.row<PF_Pixel>(20)[29].red, 200);
    EXPECT_EQ(picture.row<PF_Pixel>(20)[19].red, 0);
    EXPECT_EQ(picture.row<PF_Pixel>(20)[30].red, 0);
    EXPECT_EQ(picture.row<PF_Pixel>(15)[25].red, 0);
}

TEST_F(SceneRendering, LayersAddedToTheProjectAfterLoadingAreDrawnToo) {
    // The scene has one 10 × 10 green square at (10..20, 10..20) in a 60 × 40 composition. Then, as a
    // plug-in would, a red 10 × 10 solid is added on top at (40..50, 10..20), and a master control
    // null and a blue solid with its video off; neither of those shows.
    const Scene scene = parse(R"({"composition": {"width": 60, "height": 40}, "layers": [{"type": "solid",
        "size": [10, 10], "content": {"color": [0, 255, 0]}, "transform": {"position": [15, 15]}}]})");
    const BuiltScene built = buildComposition(host, scene);
    host::Layer &red = built.comp->addSolid("Added", {1, 1, 0, 0}, 10, 10);
    red.transform.position = {45, 15, 0};
    built.comp->addNull("Master Control");
    host::Layer &hidden = built.comp->addSolid("Hidden", {1, 0, 0, 1}, 60, 40);
    hidden.videoActive = false;
    const host::Image picture = renderComposition(host, built, scene, false).picture;
    auto at = [&](int x, int y) { return picture.row<PF_Pixel>(y)[x]; };
    EXPECT_EQ(at(15, 15).green, 255);
    EXPECT_EQ(at(45, 15).red, 255);
    EXPECT_EQ(at(45, 15).green, 0);
    // Elsewhere the black background, not the hidden blue.
    EXPECT_EQ(at(30, 30).blue, 0);
    EXPECT_EQ(at(30, 30).alpha, 255);
}

TEST_F(SceneRendering, ALongParentChainCarriesItsChild) {
    // 1000 nulls in a chain (the deepest a scene may have), each anchored at its origin and 0.03 right,
    // 0.02 down of its parent; the first stands at (0, 0). A 10 × 10 solid anchored at its corner,
    // parented to the last null, 0.03 / 0.02 further on: 1000 steps of (0.03, 0.02) put it at (30, 20),
    // so it covers 30..40 × 20..30 in a 60 × 50 composition.
    std::string layers = R"({"type": "solid", "size": [10, 10], "parent": "N999", "content": {"color": [0, 0, 255]},
        "transform": {"anchor": [0, 0], "position": [0.03, 0.02]}})";
    for (int i = 999; i >= 0; --i)
        layers += R"(, {"name": "N)" + std::to_string(i) + R"(", "type": "null", "transform": {"anchor": [0, 0],
            "position": )" +
                  (i ? std::string("[0.03, 0.02]") : std::string("[0, 0]")) + "}" +
                  (i ? R"(, "parent": "N)" + std::to_string(i - 1) + "\"" : std::string()) + "}";
    const Scene scene = parse(R"({"composition": {"width": 60, "height": 50}, "layers": [)" + layers + "]}");
    expectRectangle(renderScene(host, scene, false).picture, 30, 20, 40, 30, {255, 0, 0, 255}, {255, 0, 0, 0});
}

// A composition shown by several layers is drawn once per frame: its picture is the same at each
// showing. "Inner" (20 × 10, a red solid) shows twice in the 60 × 20 top composition, at x 5..25 and
// 35..55; both showings carry the picture.
TEST_F(SceneRendering, ACompositionShownTwiceShowsItsPictureAtBothPlaces) {
    const Scene scene = parse(R"({"composition": {"width": 60, "height": 20, "background": [0, 0, 255]},
        "layers": [{"type": "composition", "source": "Inner", "transform": {"position": [15, 10]}},
                   {"type": "composition", "source": "Inner", "transform": {"position": [45, 10]}}],
        "compositions": [{"composition": {"name": "Inner", "width": 20, "height": 10},
          "layers": [{"type": "solid", "content": {"color": [255, 0, 0]}}]}]})");
    const host::Image picture = renderScene(host, scene, false).picture;
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 60; ++x) {
            const PF_Pixel p = picture.row<PF_Pixel>(y)[x];
            const bool red = y >= 5 && y < 15 && ((x >= 5 && x < 25) || (x >= 35 && x < 55));
            ASSERT_EQ(p.red, red ? 255 : 0) << x << ", " << y;
            ASSERT_EQ(p.blue, red ? 0 : 255) << x << ", " << y;
        }
}

// Ten compositions, each showing the next one twice: drawn once per showing, the fog at the bottom
// would render 2^10 times. Drawn once per frame, each composition's layers render once.
TEST_F(SceneRendering, NestedCompositionsShowingTheNextTwiceRenderOncePerLevel) {
    constexpr int kLevels = 10;
    std::string comps;
    for (int i = 1; i <= kLevels; ++i) {
        const std::string next = "\"L" + std::to_string(i + 1) + "\"";
        const std::string layers =
            i < kLevels ? R"([{"type": "composition", "source": )" + next +
                              R"(, "transform": {"position": [10, 10]}}, {"type": "composition", "source": )" + next +
                              R"(, "transform": {"position": [30, 10]}}])"
                        : R"([{"type": "solid", "threeD": true, "size": [8, 8], "effects": [{"name": "Zaridirode"}]}])";
        comps += std::string(i > 1 ? ", " : "") + R"({"composition": {"name": "L)" + std::to_string(i) +
                 R"(", "width": 40, "height": 20}, "layers": )" + layers + "}";
    }
    const Scene scene = parse(R"({"composition": {"width": 40, "height": 20},
        "layers": [{"type": "composition", "source": "L1"}], "compositions": [)" +
                              comps + "]}");
    host.trace().enable();
    const SceneRender render = renderScene(host, scene, true);
    host.trace().enable(false);
    EXPECT_EQ(host.trace().count("checkout_layer_pixels"), 1u);
    ASSERT_EQ(render.effects.size(), 1u);
    EXPECT_EQ(render.effects[0].layerName, "L10 - Layer 1");
}

}  // namespace
}  // namespace msv::cli
