// Expressions evaluated over the host's project, with the real fog and depth effects applied: the
// texts the plug-ins write, each construct of the language they use with values worked out by hand,
// types back into the stream, chains, cycles and every kind of failure, and the three places where a
// plug-in gets values after expressions.
#include "HostImpl.h"
#include "HostTest.h"
#include "VedevParams.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace msv::host;
using msv::test::HostTest;
using msv::test::pluginPath;

namespace {

// Fog parameters as the effect defines them.
constexpr PF_ParamIndex kMode = 1, kColor = 2, kStart = 3, kEnd = 4, kRolloff = 5, kDensity = 6, kGamma = 7;
constexpr PF_ParamIndex kPosX = 9, kPosY = 10, kPosZ = 11;

// Expressions that run out of time do so after 100 ms here rather than the host's 250.
HostOptions shortTime() {
    HostOptions o;
    o.expressionTime = std::chrono::milliseconds(100);
    return o;
}

class Expressions : public msv::test::HostTestBase {
protected:
    Expressions() : HostTestBase(shortTime()) {}

    InstalledEffect &fog = host.loadEffect(pluginPath("MSV_Zaridirode"));
    Composition &comp = host.project().addComposition({"Comp", 1920, 1080, {1, 1}, {1, 0, 0, 0}, {30, 1}});

    EffectInstance &fogOn(Layer &layer) { return host.applyEffect(layer, fog); }

    // The master as the general plug-in makes it: a 3D null whose source carries the name.
    EffectInstance &master() {
        LayerSpec spec;
        spec.kind = LayerKind::Null;
        spec.is3D = true;
        spec.sourceName = "Master Zaridirode Control";
        EffectInstance &m = fogOn(comp.addLayer(spec));
        m.stream(kColor).setColor({255, 255, 0, 0});
        m.stream(kStart).setNumber(150);
        m.stream(kEnd).setNumber(400);
        m.stream(kRolloff).setNumber(3);
        m.stream(kDensity).setNumber(0.25);
        m.stream(kGamma).setNumber(1.8);
        return m;
    }

    // A copy linked to the master as the general plug-in links it: entries 2 to 7 of the fog table.
    EffectInstance &linkedCopy(const char *name) {
        EffectInstance &copy = fogOn(comp.addSolid(name, A_Color{1, 1, 1, 1}, 100, 100, true));
        for (PF_ParamIndex p = kColor; p <= kGamma; ++p) express(copy.stream(p), zaridirode::kParamExpressions[p]);
        return copy;
    }

    static void express(Stream &s, const std::string &text) {
        s.setExpression(text);
        s.setExpressionEnabled(true);
    }

    double number(Stream &s, A_Time t = {0, 1}) { return host.valueAfterExpressions(s, t).one_d; }

    void expectNoFailures() {
        for (const auto &f : host.expressionFailures()) ADD_FAILURE() << f.text();
    }
};

TEST_F(Expressions, LinkedCopyTakesEveryLinkedSettingFromTheMaster) {
    master();
    EffectInstance &copy = linkedCopy("Copy");
    copy.stream(kEnd).setNumber(1000);
    const AEGP_StreamVal color = host.valueAfterExpressions(copy.stream(kColor));
    EXPECT_DOUBLE_EQ(color.color.alpha, 1);
    EXPECT_DOUBLE_EQ(color.color.red, 1);
    EXPECT_DOUBLE_EQ(color.color.green, 0);
    EXPECT_DOUBLE_EQ(color.color.blue, 0);
    EXPECT_DOUBLE_EQ(number(copy.stream(kStart)), 150);
    EXPECT_DOUBLE_EQ(number(copy.stream(kEnd)), 400);
    EXPECT_DOUBLE_EQ(number(copy.stream(kRolloff)), 3);
    EXPECT_DOUBLE_EQ(number(copy.stream(kDensity)), 0.25);
    EXPECT_DOUBLE_EQ(number(copy.stream(kGamma)), 1.8);
    // Entry 1 reads "Mode" by its index.
    express(copy.stream(kMode), zaridirode::kParamExpressions[kMode]);
    EXPECT_DOUBLE_EQ(number(copy.stream(kMode)), 1);
    expectNoFailures();
    // The stream keeps its own value; only what plug-ins are handed changes.
    EXPECT_DOUBLE_EQ(copy.stream(kEnd).number(), 1000);
}

TEST_F(Expressions, WithoutTheMasterEveryLinkFallsBackToTheOwnValueSilently) {
    EffectInstance &copy = linkedCopy("Copy");
    copy.stream(kEnd).setNumber(1000);
    copy.stream(kColor).setColor({255, 0, 0, 255});
    EXPECT_DOUBLE_EQ(number(copy.stream(kEnd)), 1000);
    EXPECT_DOUBLE_EQ(host.valueAfterExpressions(copy.stream(kColor)).color.blue, 1);
    // A master layer without the effect: the effect look-up throws inside the try, same fallback.
    comp.addNull("Master Zaridirode Control", true);
    EXPECT_DOUBLE_EQ(number(copy.stream(kEnd)), 1000);
    expectNoFailures();
}

TEST_F(Expressions, MasterIsFoundByLayerNameFirstFromTheTop) {
    EffectInstance &lower = master();
    lower.layer().name = "Master Zaridirode Control";
    EffectInstance &upper = fogOn(comp.addNull("Master Zaridirode Control", true));  // added on top
    upper.stream(kEnd).setNumber(777);
    EffectInstance &copy = linkedCopy("Copy");
    EXPECT_DOUBLE_EQ(number(copy.stream(kEnd)), 777);
    upper.layer().name = "Renamed";
    EXPECT_DOUBLE_EQ(number(copy.stream(kEnd)), 400);
}

// The layer: anchor (50, 50, 0), position (200, 100, 300), parent a null at (100, 50, 0) scaled 200 %.
// Origin: (0,0,0) - anchor + position = (150, 50, 300); × 2 + (100, 50, 0) = world (400, 150, 600).
// Camera at (960, 540, -2000), zoom 1000, looking down +z: camera space (-560, -390, 2600), so
// toComp = (960 - 1000·560/2600, 540 - 1000·390/2600, 2600 - 1000) = (744.615…, 390, 1600).
TEST_F(Expressions, PositionTablesGiveTheLayersOriginInCompAndWorldSpace) {
    Layer &parent = comp.addNull("Parent", true);
    parent.transform.anchor = {0, 0, 0};
    parent.transform.position = {100, 50, 0};
    parent.transform.scale = {200, 200, 200};
    comp.addCamera("Camera", {960, 540, -2000}, std::nullopt, 1000);
    EffectInstance &inst = fogOn(comp.addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true));
    Layer &layer = inst.layer();
    layer.transform.anchor = {50, 50, 0};
    layer.transform.position = {200, 100, 300};
    layer.parent = &parent;
    const double x = 960 - 1000.0 * 560 / 2600;
    for (PF_ParamIndex p : {kPosX, kPosY, kPosZ}) express(inst.stream(p), zaridirode::kParamExpressions[p]);
    EXPECT_NEAR(number(inst.stream(kPosX)), x, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosY)), 390, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosZ)), 1600, 1e-9);
    // The depth table's z entry is world space.
    for (PF_ParamIndex p : {kPosX, kPosY, kPosZ}) express(inst.stream(p), vedev::kParamExpressions[p]);
    EXPECT_NEAR(number(inst.stream(kPosX)), x, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosY)), 390, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosZ)), 600, 1e-9);
    // Without a camera layer the default camera sits at the zoom distance: a point at z 0 keeps x, y, z.
    comp.removeLayer(*comp.findLayer("Camera"));
    layer.parent = nullptr;
    layer.transform.position = {200, 100, 0};
    EXPECT_NEAR(number(inst.stream(kPosX)), 150, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosY)), 50, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosZ)), 0, 1e-9);
    expectNoFailures();
}

// The camera is taken afresh for each evaluation: switching the top one off between two evaluations
// moves the projection to the one below. The plane's origin sits at world (150, 50, 0) (position
// (200, 100, 0) less anchor (50, 50, 0)); both cameras look down +z with zoom 1000 from x 960, y 540.
// "Near" at z -1000: x = 960 + 1000·(150 - 960)/1000 = 150, z = 1000 - 1000 = 0.
// "Far" at z -4000:  x = 960 + 1000·(150 - 960)/4000 = 757.5, z = 4000 - 1000 = 3000.
TEST_F(Expressions, ToCompFollowsTheCameraActiveAtEachEvaluation) {
    comp.addCamera("Far", {960, 540, -4000}, std::nullopt, 1000);
    Layer &nearCam = comp.addCamera("Near", {960, 540, -1000}, std::nullopt, 1000);
    EffectInstance &inst = fogOn(comp.addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true));
    inst.layer().transform.anchor = {50, 50, 0};
    inst.layer().transform.position = {200, 100, 0};
    for (PF_ParamIndex p : {kPosX, kPosZ}) express(inst.stream(p), zaridirode::kParamExpressions[p]);
    EXPECT_NEAR(number(inst.stream(kPosX)), 150, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosZ)), 0, 1e-9);
    nearCam.videoActive = false;
    EXPECT_NEAR(number(inst.stream(kPosX)), 757.5, 1e-9);
    EXPECT_NEAR(number(inst.stream(kPosZ)), 3000, 1e-9);
    nearCam.videoActive = true;
    EXPECT_NEAR(number(inst.stream(kPosX)), 150, 1e-9);
    expectNoFailures();
}

// A 2D layer is not seen through the camera: its toComp is its toWorld, wherever the camera stands.
// "Flat", 200 x 100 with its anchor at the centre (100, 50) and position (300, 400): its point (10, 20)
// lies at world (210, 370, 0). Through the camera at (100, 200, -500) with zoom 1000 it would land at
// (960 + 1000·110/500, 540 + 1000·170/500, 500 - 1000) = (1180, 880, -500); the default camera (no
// camera layer) would give the world point back, so only a camera moved away shows the difference.
TEST_F(Expressions, ToCompOfA2DLayerIsItsWorldPointWhateverTheCamera) {
    comp.addCamera("Camera", {100, 200, -500}, std::nullopt, 1000);
    Layer &flat = comp.addSolid("Flat", A_Color{1, 1, 1, 1}, 200, 100, false);
    flat.transform.position = {300, 400, 0};
    EffectInstance &inst = fogOn(comp.addSolid("Subject", A_Color{1, 1, 1, 1}, 100, 100, true));
    const struct {
        const char *text;
        double want;
    } cases[] = {
        {"thisComp.layer(\"Flat\").toWorld([10,20])[0]", 210},
        {"thisComp.layer(\"Flat\").toComp([10,20])[0]", 210},
        {"thisComp.layer(\"Flat\").toWorld([10,20])[1]", 370},
        {"thisComp.layer(\"Flat\").toComp([10,20])[1]", 370},
        {"thisComp.layer(\"Flat\").toComp([10,20])[2]", 0},
        // The same world point on the 3D "Subject" (anchor (50, 50), position (200, 350)) is projected.
        {"thisComp.layer(\"Subject\").toComp([60,70])[0]", 1180},
        {"thisComp.layer(\"Subject\").toComp([60,70])[1]", 880},
    };
    inst.layer().transform.position = {200, 350, 0};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        express(inst.stream(kEnd), c.text);
        EXPECT_NEAR(number(inst.stream(kEnd)), c.want, 1e-9);
    }
    expectNoFailures();
}

// The same projection through changes to the stack. Cameras look down +z from x 960, y 540 with zoom
// 1000; one at z c gives x = 960 + 1000·(150 - 960)/(-c), z = -c - 1000:
//   "Far" (z -4000): 757.5, 3000; "Mid" (z -2000): 555, 1000; "Turned" (z -8000): 858.75, 7000.
// With no camera on, the default camera (zoom 1920·50/36 at z -zoom) gives 150, 0.
TEST_F(Expressions, ToCompFollowsCamerasAddedMovedRemovedAndTurnedIntoOthers) {
    Layer &far = comp.addCamera("Far", {960, 540, -4000}, std::nullopt, 1000);
    EffectInstance &inst = fogOn(comp.addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true));
    inst.layer().transform.anchor = {50, 50, 0};
    inst.layer().transform.position = {200, 100, 0};
    for (PF_ParamIndex p : {kPosX, kPosZ}) express(inst.stream(p), zaridirode::kParamExpressions[p]);
    const auto expectSeen = [&](double x, double z, const char *step) {
        EXPECT_NEAR(number(inst.stream(kPosX)), x, 1e-9) << step;
        EXPECT_NEAR(number(inst.stream(kPosZ)), z, 1e-9) << step;
    };
    expectSeen(757.5, 3000, "one camera");
    Layer &mid = comp.addCamera("Mid", {960, 540, -2000}, std::nullopt, 1000);
    expectSeen(555, 1000, "a camera added on top");
    comp.moveLayer(mid, comp.layerCount());
    expectSeen(757.5, 3000, "moved below the other");
    far.videoActive = false;
    expectSeen(555, 1000, "the upper one switched off");
    Composition::TakenLayer taken = comp.takeLayer(mid);
    expectSeen(150, 0, "the only camera on taken out");
    comp.putBack(std::move(taken));
    expectSeen(555, 1000, "put back");
    Layer &turned = comp.addNull("Turned", true);
    turned.transform.position = {960, 540, -8000};
    turned.camera.zoom = 1000;
    turned.kind = LayerKind::Camera;
    expectSeen(858.75, 7000, "a null on top made a camera");
    turned.kind = LayerKind::Null;
    expectSeen(555, 1000, "made a null again");
    expectNoFailures();
}

// "Mode" linked by entry 1 of the table to a master whose own "Mode" changes with time: each render
// hands the effect the value at the render's time, item 1 ("Regular") before 1 s, item 2 after.
TEST_F(Expressions, AModeThatVariesOverTimeReachesEachRenderAtItsTime) {
    InstalledEffect &depth = host.loadEffect(pluginPath("MSV_Depth"));
    LayerSpec spec;
    spec.kind = LayerKind::Null;
    spec.is3D = true;
    spec.sourceName = "Master Vedev Control";
    EffectInstance &m = host.applyEffect(comp.addLayer(spec), depth);
    express(m.stream(vedev::kParamMode), "time < 1 ? 1 : 2");
    EffectInstance &copy = host.applyEffect(comp.addSolid("Copy", A_Color{1, 1, 1, 1}, 100, 100, true), depth);
    express(copy.stream(vedev::kParamMode), vedev::kParamExpressions[vedev::kParamMode]);
    const struct {
        A_Time time;
        A_long mode;
    } cases[] = {{{0, 30}, 1}, {{29, 30}, 1}, {{30, 30}, 2}, {{90, 30}, 2}, {{15, 30}, 1}};
    for (const auto &c : cases) {
        RenderSettings settings;
        settings.time = c.time;
        const RenderResult r = host.render(copy, settings);
        ASSERT_EQ(r.err, PF_Err_NONE) << c.time.value;
        ASSERT_GT(copy.lastParams().size(), static_cast<std::size_t>(vedev::kParamMode));
        EXPECT_EQ(copy.lastParams()[vedev::kParamMode].u.pd.value, c.mode) << "frame " << c.time.value;
    }
    expectNoFailures();
}

struct Construct {
    const char *text;
    double want;
};

// Layer "Subject": anchor (10, 20, 30), position (100, 200, 300), scale 200 %, rotation (15, 25, 35),
// orientation (0, 0, 0): toWorld(anchor) is the position whatever the rotation.
// Layer "Other": a 2D solid, 1 200 × 1 000 at the comp's centre, with a fog whose "End Vedev" is 650.
TEST_F(Expressions, EachConstructOfTheLanguage) {
    EffectInstance &other = fogOn(comp.addSolid("Other", A_Color{1, 1, 1, 1}, 1200, 1000, false));
    other.stream(kEnd).setNumber(650);
    other.stream(kColor).setColor({255, 51, 102, 204});  // [0.2, 0.4, 0.8, 1]
    EffectInstance &inst = fogOn(comp.addSolid("Subject", A_Color{1, 1, 1, 1}, 100, 100, true));
    Layer &l = inst.layer();
    l.transform = Transform{{10, 20, 30}, {100, 200, 300}, {200, 200, 200}, {0, 0, 0}, {15, 25, 35}, 100};
    const Construct cases[] = {
        {"thisComp.layer(\"Other\").effect(\"Zaridirode\")(\"End Vedev\")", 650},
        {"thisComp.layer(2).effect(1)(4)", 650},  // "Subject" is layer 1, the newest
        {"thisComp.layer(\"Other\").effect(\"Zaridirode\")(\"Color\")[1]", 0.4},
        {"thisComp.layer(\"Other\").effect(\"Zaridirode\")(\"Color\")[3]", 1},
        {"thisComp.layer(\"Other\").effect(\"Zaridirode\")(\"Rolloff\")", 1},  // popup: its item number
        {"value", inst.stream(kEnd).number()},
        {"toWorld(anchorPoint)[0]", 100},
        {"toWorld(anchorPoint)[1]", 200},
        {"toWorld(anchorPoint)[2]", 300},
        {"anchorPoint[2] + position[0] + scale[1]", 30 + 100 + 200},
        {"orientation[0] + orientation[1] + orientation[2]", 0},
        {"rotationX", 15},
        {"rotationY", 25},
        {"rotation", 35},
        // 2D layer: origin - anchor (600, 500) + position (960, 540): its corner sits at (360, 40).
        {"thisComp.layer(\"Other\").toWorld([0,0,0])[0]", 360},
        {"thisComp.layer(\"Other\").toComp([0,0])[1]", 40},
        {"thisComp.layer(\"Other\").position[0]", 960},
        {"try {thisComp.layer(\"Other\").toWorld([0,0,0])[1]} catch(err) {value;}", 40},
        {"time", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        express(inst.stream(kEnd), c.text);
        EXPECT_NEAR(number(inst.stream(kEnd), {60, 30}), c.want, 1e-9);
    }
    expectNoFailures();
}

TEST_F(Expressions, ResultsGoBackIntoTheStreamsType) {
    EffectInstance &inst = fogOn(comp.addSolid("L", A_Color{1, 1, 1, 1}, 100, 100, true));
    express(inst.stream(kRolloff), "2.4");  // a popup takes a whole item number
    EXPECT_DOUBLE_EQ(number(inst.stream(kRolloff)), 2);
    express(inst.stream(kColor), "[0.2, 0.4, 0.6, 0.8]");  // [r, g, b, a]
    const auto c = host.valueAfterExpressions(inst.stream(kColor)).color;
    EXPECT_DOUBLE_EQ(c.red, 0.2);
    EXPECT_DOUBLE_EQ(c.green, 0.4);
    EXPECT_DOUBLE_EQ(c.blue, 0.6);
    EXPECT_DOUBLE_EQ(c.alpha, 0.8);
    express(inst.stream(kEnd), "true");
    EXPECT_DOUBLE_EQ(number(inst.stream(kEnd)), 1);
    expectNoFailures();
}

struct Bad {
    const char *what;
    PF_ParamIndex param;
    const char *text;
    const char *errorHas;
};

TEST_F(Expressions, FailedExpressionsFallBackAndAreReportedOncePerStream) {
    EffectInstance &inst = fogOn(comp.addSolid("L", A_Color{1, 1, 1, 1}, 100, 100, true));
    inst.stream(kEnd).setNumber(900);
    inst.stream(kRolloff).setNumber(2);
    inst.stream(kColor).setColor({255, 0, 255, 0});
    const Bad cases[] = {
        {"does not parse", kEnd, "thisComp.layer(", "SyntaxError"},
        {"throws outside any try", kEnd, "throw new Error('no master here')", "no master here"},
        {"missing layer", kEnd, "thisComp.layer(\"Nobody\").effect(\"Zaridirode\")(\"End Vedev\")", "Nobody"},
        {"missing effect", kEnd, "thisComp.layer(\"L\").effect(\"Vedev\")(1)", "Vedev"},
        {"missing parameter", kEnd, "thisComp.layer(\"L\").effect(\"Zaridirode\")(\"Far\")", "Far"},
        {"parameter index past the last", kEnd, "thisComp.layer(1).effect(1)(40)", "out of range"},
        {"array for a number", kEnd, "[1, 2]", "must be a number"},
        {"text", kEnd, "'far'", "neither a number nor an array"},
        {"not finite", kEnd, "1 / 0", "finite"},
        {"popup outside its items", kRolloff, "4", "not one of the popup's 3 items"},
        {"colour of three", kColor, "[1, 0, 0]", "array of 4"},
        {"group start has no value", kEnd, "thisComp.layer(1).effect(1)(\"Transform\")", "no value"},
        {"endless loop", kEnd, "while (true) {}", "longer than"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Stream &s = inst.stream(c.param);
        express(s, c.text);
        const AEGP_StreamVal own = s.value();
        const std::size_t before = host.expressionFailures().size();
        for (int i = 0; i < 3; ++i) {
            const AEGP_StreamVal got = host.valueAfterExpressions(s);
            EXPECT_EQ(std::memcmp(&got, &own, sizeof got), 0);
        }
        ASSERT_EQ(host.expressionFailures().size(), before + 1);
        const ExpressionFailure &f = host.expressionFailures().back();
        EXPECT_EQ(f.layer, "L");
        EXPECT_EQ(f.effect, "Zaridirode");
        EXPECT_EQ(f.parameter, s.name());
        EXPECT_EQ(f.expression, c.text);
        EXPECT_NE(f.error.find(c.errorHas), std::string::npos) << f.error;
        // Stays stored and enabled for the user to fix.
        EXPECT_EQ(s.expression(), c.text);
        EXPECT_TRUE(s.expressionEnabled());
    }
    // Fixed, the expression works again; a disabled one is not evaluated at all.
    express(inst.stream(kEnd), "123");
    EXPECT_DOUBLE_EQ(number(inst.stream(kEnd)), 123);
    inst.stream(kEnd).setExpressionEnabled(false);
    EXPECT_DOUBLE_EQ(number(inst.stream(kEnd)), 900);
}

// A master expression that attacks the language or the host's names evaluates as it likes, and every
// link to the master goes on working: nothing of what it did reaches the copies' expressions.
TEST_F(Expressions, AHostileMasterExpressionLeavesEveryLinkWorking) {
    EffectInstance &m = master();
    EffectInstance &copy = linkedCopy("Copy");
    copy.stream(kStart).setNumber(10);
    for (const char *attack : {"Object.defineProperty = null; 2.5", "Object = null; Array.prototype.push = null; 2.5",
                               "Math.floor = null; Function.prototype.call = null; thisComp = null; 2.5",
                               "Object.defineProperty(this, 'thisComp', {value: null}); value = 0; 2.5"}) {
        SCOPED_TRACE(attack);
        express(m.stream(kEnd), attack);
        EXPECT_DOUBLE_EQ(number(m.stream(kEnd)), 2.5);
        EXPECT_DOUBLE_EQ(number(copy.stream(kStart)), 150);
        EXPECT_DOUBLE_EQ(number(copy.stream(kEnd)), 2.5);
        EXPECT_DOUBLE_EQ(number(copy.stream(kRolloff)), 3);
    }
    expectNoFailures();
}

// A master that runs out of time falls back to its own value, and its copies follow it there, as
// after any other failure. While the host holds the project unchanged (a frame), the master's loop
// runs once for all its readers at that time; another time, or the next frame, tries it again.
TEST_F(Expressions, AMasterOutOfTimeIsFollowedByItsCopiesAndRunsOncePerFrameAndTime) {
    EffectInstance &m = master();
    m.stream(kEnd).setNumber(900);
    express(m.stream(kEnd), "while (true) {}");
    std::vector<EffectInstance *> copies;
    for (const char *name : {"A", "B", "C", "D"}) {
        copies.push_back(&linkedCopy(name));
        copies.back()->stream(kEnd).setNumber(1000);
    }
    const expressions::Engine &engine = host.impl().expressions.engine();
    {
        const ExpressionHold frame(host);
        const std::size_t before = engine.evaluatedCount();
        for (EffectInstance *c : copies) EXPECT_DOUBLE_EQ(number(c->stream(kEnd)), 900);
        EXPECT_DOUBLE_EQ(number(m.stream(kEnd)), 900);
        // The four links and the master's loop once.
        EXPECT_EQ(engine.evaluatedCount() - before, copies.size() + 1);
        EXPECT_DOUBLE_EQ(number(copies[0]->stream(kEnd), {1, 30}), 900);
        EXPECT_EQ(engine.evaluatedCount() - before, copies.size() + 3);
    }
    const std::size_t before = engine.evaluatedCount();
    EXPECT_DOUBLE_EQ(number(copies[0]->stream(kEnd)), 900);
    EXPECT_EQ(engine.evaluatedCount() - before, 2u);
    ASSERT_EQ(host.expressionFailures().size(), 1u);
    EXPECT_EQ(host.expressionFailures()[0].layer, "Master Zaridirode Control");
    EXPECT_NE(host.expressionFailures()[0].error.find("longer than 100 ms"), std::string::npos);
}

// A failure is shown once per parameter, expression and reason: when the same expression fails for
// another reason, that is shown too; the same reason again is not, until the expression has worked.
TEST_F(Expressions, AFailureIsShownAgainWhenItsReasonChanges) {
    EffectInstance &inst = fogOn(comp.addSolid("L", A_Color{1, 1, 1, 1}, 100, 100, true));
    Stream &end = inst.stream(kEnd);
    express(end, "thisComp.layer(\"Source\").effect(\"Zaridirode\")(\"End Vedev\")");
    const auto reasons = [&] {
        std::vector<std::string> out;
        for (const auto &f : host.expressionFailures()) out.push_back(f.error);
        return out;
    };
    number(end);
    number(end);
    ASSERT_EQ(reasons().size(), 1u);
    EXPECT_NE(reasons()[0].find("Layer named \"Source\""), std::string::npos) << reasons()[0];
    Layer &source = comp.addSolid("Source", A_Color{1, 1, 1, 1}, 10, 10, true);
    number(end);
    number(end);
    ASSERT_EQ(reasons().size(), 2u);
    EXPECT_NE(reasons()[1].find("Effect named \"Zaridirode\""), std::string::npos) << reasons()[1];
    fogOn(source).stream(kEnd).setNumber(321);
    EXPECT_DOUBLE_EQ(number(end), 321);
    source.name = "Renamed";
    number(end);
    number(end);
    ASSERT_EQ(reasons().size(), 3u);
    EXPECT_NE(reasons()[2].find("Layer named \"Source\""), std::string::npos) << reasons()[2];
    // The reason last shown comes back after the expression worked in between: shown again.
    source.name = "Source";
    EXPECT_DOUBLE_EQ(number(end), 321);
    source.name = "Renamed";
    number(end);
    ASSERT_EQ(reasons().size(), 4u);
    EXPECT_EQ(reasons()[3], reasons()[2]);
}

TEST_F(Expressions, ChainsResolveInDependencyOrder) {
    master();
    EffectInstance &a = linkedCopy("A");
    // B reads A, which reads the master: B takes the master's value through A.
    EffectInstance &b = fogOn(comp.addSolid("B", A_Color{1, 1, 1, 1}, 100, 100, true));
    express(b.stream(kEnd), "thisComp.layer(\"A\").effect(\"Zaridirode\")(\"End Vedev\") + 1");
    EXPECT_DOUBLE_EQ(number(b.stream(kEnd)), 401);
    EXPECT_DOUBLE_EQ(number(a.stream(kEnd)), 400);
    expectNoFailures();
}

TEST_F(Expressions, ACycleCountsAsFailedEvenInsideTry) {
    EffectInstance &a = fogOn(comp.addSolid("A", A_Color{1, 1, 1, 1}, 100, 100, true));
    EffectInstance &b = fogOn(comp.addSolid("B", A_Color{1, 1, 1, 1}, 100, 100, true));
    a.stream(kEnd).setNumber(111);
    b.stream(kEnd).setNumber(222);
    express(a.stream(kEnd), "try {thisComp.layer(\"B\").effect(\"Zaridirode\")(\"End Vedev\")} catch (err) {value;}");
    express(b.stream(kEnd), "thisComp.layer(\"A\").effect(\"Zaridirode\")(\"End Vedev\")");
    EXPECT_DOUBLE_EQ(number(a.stream(kEnd)), 111);
    EXPECT_DOUBLE_EQ(number(b.stream(kEnd)), 222);
    // Reading itself directly.
    express(a.stream(kStart), "thisComp.layer(\"A\").effect(1)(\"Start Vedev\") + 1");
    const double ownStart = a.stream(kStart).number();
    EXPECT_DOUBLE_EQ(number(a.stream(kStart)), ownStart);
    int cycles = 0;
    for (const auto &f : host.expressionFailures()) cycles += f.error.find("circular") != std::string::npos;
    EXPECT_EQ(cycles, 3) << "A and B's End Vedev, A's Start Vedev";
}

// ---- Where plug-ins get values after expressions ---------------------------------------------------

TEST_F(Expressions, ParameterArrayOfACommandHoldsValuesAfterExpressions) {
    master();
    EffectInstance &copy = linkedCopy("Copy");
    copy.stream(kEnd).setNumber(1000);
    host.sendCommand(fog, PF_Cmd_SEQUENCE_RESETUP, &copy);
    ASSERT_GT(copy.lastParams().size(), static_cast<std::size_t>(kEnd));
    EXPECT_DOUBLE_EQ(copy.lastParams()[kEnd].u.fs_d.value, 400);
    EXPECT_EQ(copy.lastParams()[kRolloff].u.pd.value, 3);
    EXPECT_EQ(copy.lastParams()[kColor].u.cd.value.red, 255);
    EXPECT_EQ(copy.lastParams()[kColor].u.cd.value.blue, 0);
}

TEST_F(Expressions, StreamValuesAfterExpressionsUnlessThePreExpressionFlagIsOn) {
    master();
    EffectInstance &copy = linkedCopy("Copy");
    copy.stream(kEnd).setNumber(1000);
    const SPBasicSuite *basic = host.basicSuite();
    const void *suite = nullptr;
    ASSERT_EQ(basic->AcquireSuite(kAEGPStreamSuite, 9, &suite), kSPNoError);
    const void *effectSuite = nullptr;
    ASSERT_EQ(basic->AcquireSuite(kAEGPEffectSuite, 3, &effectSuite), kSPNoError);
    auto *streams = static_cast<const AEGP_StreamSuite9 *>(suite);
    auto *effects = static_cast<const AEGP_EffectSuite3 *>(effectSuite);
    AEGP_EffectRefH effect = nullptr;
    ASSERT_EQ(effects->AEGP_GetLayerEffectByIndex(0, reinterpret_cast<AEGP_LayerH>(&copy.layer()), 0, &effect),
              A_Err_NONE);
    AEGP_StreamRefH stream = nullptr;
    ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(0, effect, kEnd, &stream), A_Err_NONE);
    const A_Time t{0, 1};
    for (A_Boolean pre : {A_Boolean(0), A_Boolean(1)}) {
        AEGP_StreamValue v{};
        ASSERT_EQ(streams->AEGP_GetNewStreamValue(0, stream, AEGP_LTimeMode_LayerTime, &t, pre, &v), A_Err_NONE);
        EXPECT_DOUBLE_EQ(v.val.one_d, pre ? 1000 : 400);
        streams->AEGP_DisposeStreamValue(&v);
    }
    streams->AEGP_DisposeStream(stream);
    effects->AEGP_DisposeEffect(effect);
    basic->ReleaseSuite(kAEGPStreamSuite, 9);
    basic->ReleaseSuite(kAEGPEffectSuite, 3);
}

// A linked copy renders exactly as an instance that holds the master's values itself; its own values
// (far from the master's) would give another picture.
TEST_F(Expressions, LinkedCopyIsRenderedWithTheMastersSettings) {
    master();
    EffectInstance &copy = linkedCopy("Copy");
    copy.stream(kStart).setNumber(0);
    copy.stream(kEnd).setNumber(5000);
    copy.stream(kColor).setColor({255, 0, 0, 255});
    EffectInstance &same = fogOn(comp.addSolid("Same", A_Color{1, 1, 1, 1}, 100, 100, true));
    same.stream(kColor).setColor({255, 255, 0, 0});
    same.stream(kStart).setNumber(150);
    same.stream(kEnd).setNumber(400);
    same.stream(kRolloff).setNumber(3);
    same.stream(kDensity).setNumber(0.25);
    same.stream(kGamma).setNumber(1.8);
    const RenderResult linked = host.render(copy);
    const std::size_t compiled = host.impl().expressions.engine().compiledCount();
    EXPECT_TRUE(host.render(copy).output.samePixels(linked.output));
    EXPECT_EQ(host.impl().expressions.engine().compiledCount(), compiled) << "a second frame compiles nothing";
    const RenderResult direct = host.render(same);
    ASSERT_EQ(linked.err, PF_Err_NONE);
    ASSERT_EQ(direct.err, PF_Err_NONE);
    EXPECT_TRUE(linked.output.samePixels(direct.output));
    // Unlinked, its own values give a different picture: the comparison above can fail.
    for (PF_ParamIndex p = kColor; p <= kGamma; ++p) copy.stream(p).setExpressionEnabled(false);
    EXPECT_FALSE(host.render(copy).output.samePixels(direct.output));
    expectNoFailures();
}

}  // namespace
