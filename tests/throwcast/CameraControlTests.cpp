// The camera control through the stand-in host: what it draws (calls, colours, names, the raster)
// and the click in both menu forms against the platform stand-ins.
#include "CameraArb.h"
#include "HostTest.h"
#include "ThrowcastParams.h"

#include <CoreFoundation/CoreFoundation.h>

#include "msv_appkit/Script.h"
#include "msv_win32/Script.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

// The Objective-C runtime and GNUstep base keep their class tables and start-up objects for the
// life of the process; those are not ours.
extern "C" const char *__lsan_default_suppressions() { return "leak:libobjc.so\nleak:libgnustep-base.so\n"; }

namespace {

using namespace msv::host;
using msv::test::HostTest;
using msv::test::pluginPath;
using namespace throwcast;

CameraArb recordOf(PF_Handle h) { return **reinterpret_cast<CameraArb **>(h); }

// Frame L 10, T 20, R 210, B 33.
constexpr PF_Rect kFrame = {10, 20, 210, 33};

class CameraControl : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        msv::win32::reset();
        msv::appkit::reset();
    }
    EffectInstance &applied(const char *plugin = "MSV_Throwcast") {
        // Both forms have the same match name: a test loads one of them, once.
        if (!loaded_) loaded_ = &host.loadEffect(pluginPath(plugin));
        InstalledEffect &effect = *loaded_;
        comp_ = &host.project().addComposition();
        LayerSpec spec;
        spec.name = "Plane";
        spec.width = spec.height = 100;
        spec.is3D = true;
        Layer &plane = comp_->addLayer(spec);
        return host.applyEffect(plane, effect);
    }
    // From the top: camera A, a solid, camera B, then the plane.
    void cameras() {
        comp_->addCamera("B", {50, 50, -100});
        comp_->addSolid("Wall", {1, 1, 1, 1}, 10, 10);
        comp_->addCamera("A", {50, 50, -200});
    }
    EventResult draw(EffectInstance &instance, A_long area = PF_EA_CONTROL) {
        ControlEvent e;
        e.frame = kFrame;
        e.area = area;
        return host.sendEvent(instance, e);
    }
    EventResult click(EffectInstance &instance) {
        ControlEvent e;
        e.type = PF_Event_DO_CLICK;
        e.frame = kFrame;
        e.click = {30, 25};
        return host.sendEvent(instance, e);
    }
    static std::u16string shown(const ControlDrawing &d) {
        for (const auto &op : d.ops) {
            if (op.kind == DrawOp::Kind::DrawString) return op.text;
        }
        return u"";
    }
    CameraArb record(EffectInstance &instance) { return recordOf(instance.stream(kParamCamera).value().arbH); }
    Composition *comp_ = nullptr;
    InstalledEffect *loaded_ = nullptr;
};

using Pt = std::vector<DRAWBOT_PointF32>;
void expectPaths(const DrawOp &op, const std::vector<Pt> &paths) {
    ASSERT_EQ(op.paths.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        ASSERT_EQ(op.paths[i].size(), paths[i].size());
        for (std::size_t j = 0; j < paths[i].size(); ++j) {
            EXPECT_EQ(op.paths[i][j].x, paths[i][j].x) << i << "," << j;
            EXPECT_EQ(op.paths[i][j].y, paths[i][j].y) << i << "," << j;
        }
    }
}

TEST_F(CameraControl, DrawsFillBevelNameAndArrowAtTheFramesCoordinates) {
    EffectInstance &instance = applied();
    for (A_long area : {PF_EA_CONTROL, PF_EA_PARAM_TITLE}) {
        const EventResult r = draw(instance, area);
        ASSERT_EQ(r.err, PF_Err_NONE);
        EXPECT_EQ(r.outFlags, PF_EO_HANDLED_EVENT);
        ASSERT_TRUE(r.drawing);
        const auto &ops = r.drawing->ops;
        std::size_t k = 0;
        if (area == PF_EA_CONTROL) {
            // Fill: left L, top T, width R - L = 200, height B - T + 1 = 14.
            ASSERT_EQ(ops.size(), 5u);
            EXPECT_EQ(ops[0].kind, DrawOp::Kind::PaintRect);
            EXPECT_EQ(ops[0].rect.left, 10.0f);
            EXPECT_EQ(ops[0].rect.top, 20.0f);
            EXPECT_EQ(ops[0].rect.width, 200.0f);
            EXPECT_EQ(ops[0].rect.height, 14.0f);
            k = 1;
        } else {
            ASSERT_EQ(ops.size(), 4u);  // no fill outside the control area
        }
        // Bevel: (L+1, B-2) = (11, 31) up to (11, 21) across to (R-2, T+1) = (208, 21); then down and back.
        expectPaths(ops[k], {{{11, 31}, {11, 21}, {208, 21}}});
        expectPaths(ops[k + 1], {{{208, 21}, {208, 31}, {11, 31}}});
        EXPECT_EQ(ops[k].penSize, 1.0f);
        // A new record shows "None" at (L + 10, B - 3) = (20, 30), left-aligned, untruncated.
        EXPECT_EQ(ops[k + 2].text, u"None");
        EXPECT_EQ(ops[k + 2].origin.x, 20.0f);
        EXPECT_EQ(ops[k + 2].origin.y, 30.0f);
        EXPECT_EQ(ops[k + 2].alignment, 0);
        EXPECT_EQ(ops[k + 2].truncation, 0);
        // Arrow rows at T+4..T+7 = 24..27, from R-12..R-6 = 198..204 narrowing to the point 201.
        expectPaths(ops[k + 3],
                    {{{198, 24}, {204, 24}}, {{199, 25}, {203, 25}}, {{200, 26}, {202, 26}}, {{201, 27}, {201, 27}}});
        EXPECT_EQ(r.drawing->objectsMade, 7);  // brush, two pens, font, three paths
        EXPECT_EQ(r.drawing->objectsReleased, 7);
    }
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, InterfaceColoursBecomeFloatsOfOneIn65535) {
    EffectInstance &instance = applied();
    host.interfaceLook().colors[PF_App_Color_FILL] = {65535, 32768, 0};
    host.interfaceLook().colors[PF_App_Color_HILITE] = {0, 65535, 0};
    const EventResult r = draw(instance);
    ASSERT_TRUE(r.drawing);
    const DrawOp &fill = r.drawing->ops[0];
    // 65535 × (1/65535) = 1; 32768 × (1/65535) = 0.500007629 in single precision.
    EXPECT_FLOAT_EQ(fill.color.red, 1.0f);
    EXPECT_NEAR(fill.color.green, 0.500007629, 1e-7);
    EXPECT_EQ(fill.color.blue, 0.0f);
    EXPECT_EQ(fill.color.alpha, 1.0f);
    EXPECT_FLOAT_EQ(r.drawing->ops[1].color.green, 1.0f);
}

TEST_F(CameraControl, ReleasesEveryObjectWhenADrawingCallFails) {
    EffectInstance &instance = applied();
    for (const char *call : {"StrokePath", "NewPath", "DrawString", "PF_AppGetColor"}) {
        host.faults().failNth(call, 1, A_Err_PARAMETER);
        const EventResult r = draw(instance);
        host.faults().clear();
        EXPECT_EQ(r.err, A_Err_PARAMETER) << call;
        EXPECT_EQ(r.outFlags, PF_EO_HANDLED_EVENT) << call;
        EXPECT_EQ(r.drawing->objectsMade, r.drawing->objectsReleased) << call;
    }
    host.faults().withholdSuite(kDRAWBOT_SurfaceSuite);
    EXPECT_NE(draw(instance).err, PF_Err_NONE);
    host.faults().clear();
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, WindowsClickListsCamerasAndStoresThePick) {
    EffectInstance &instance = applied();
    cameras();
    Layer &b = *comp_->findLayer("B");
    msv::win32::scriptChoice(4);  // camera ordinal 1 (B) has command id 1 + 3
    const EventResult r = click(instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    const auto menus = msv::win32::menus();
    ASSERT_EQ(menus.size(), 1u);
    const auto &m = menus[0];
    ASSERT_EQ(m.items.size(), 4u);
    EXPECT_EQ(m.items[0].text, "None");
    EXPECT_EQ(m.items[0].id, 1u);
    EXPECT_EQ(m.items[1].flags, static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(m.items[2].text, "A");
    EXPECT_EQ(m.items[3].text, "B");
    EXPECT_EQ(m.items[3].id, 4u);
    EXPECT_EQ(m.trackFlags, 0x180u);
    // Window origin (100, 200) + click (30, 25).
    EXPECT_EQ(m.x, 130);
    EXPECT_EQ(m.y, 225);
    EXPECT_EQ(m.owner, msv::win32::windowUnderPoint());
    EXPECT_EQ(msv::win32::foregroundWindow(), msv::win32::windowUnderPoint());
    EXPECT_TRUE(m.destroyed);
    EXPECT_EQ(msv::win32::endMenuCalls(), 1);
    EXPECT_TRUE(r.valueChanged);
    EXPECT_EQ(r.outFlags & PF_EO_HANDLED_EVENT, PF_EO_HANDLED_EVENT);
    EXPECT_EQ(record(instance).cameraLayerID, b.id());
    EXPECT_EQ(record(instance).cameraIndex, 1);
    // The host drew again: the control shows B.
    ASSERT_TRUE(r.redraw);
    EXPECT_EQ(shown(*r.redraw), u"B");

    // Renamed, the control follows; with camera A deleted, ordinal 1 is gone and no text shows.
    b.name = "Bee";
    EXPECT_EQ(shown(*draw(instance).drawing), u"Bee");
    b.name = "";
    b.sourceName = "Camera Source";
    EXPECT_EQ(shown(*draw(instance).drawing), u"Camera Source");
    comp_->removeLayer(*comp_->findLayer("A"));
    EXPECT_EQ(shown(*draw(instance).drawing), u"");

    // "None": id 0, index -2.
    msv::win32::reset();
    msv::win32::scriptChoice(1);
    click(instance);
    EXPECT_EQ(record(instance).cameraLayerID, 0);
    EXPECT_EQ(record(instance).cameraIndex, -2);
    EXPECT_EQ(shown(*draw(instance).drawing), u"None");
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, WindowsDismissalErrorsAndNoMenu) {
    EffectInstance &instance = applied();
    cameras();
    // Dismissed: nothing written, no flags.
    EventResult r = click(instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_FALSE(r.valueChanged);
    EXPECT_EQ(r.outFlags, 0);
    EXPECT_EQ(record(instance).cameraIndex, -1);

    // A host error while gathering: no menu shown, the error returned, the menu destroyed.
    msv::win32::reset();
    msv::win32::scriptChoice(3);
    host.faults().failNth("AEGP_GetLayerObjectType", 2, A_Err_GENERIC);
    r = click(instance);
    host.faults().clear();
    EXPECT_EQ(r.err, A_Err_GENERIC);
    ASSERT_EQ(msv::win32::menus().size(), 1u);
    EXPECT_EQ(msv::win32::menus()[0].tracked, 0);
    EXPECT_TRUE(msv::win32::menus()[0].destroyed);
    EXPECT_EQ(record(instance).cameraIndex, -1);

    // A failed point conversion: its error, no menu shown.
    msv::win32::reset();
    msv::win32::scriptChoice(3);
    host.faults().failAll("PF_ConvertLocalToGlobal", PF_Err_BAD_CALLBACK_PARAM);
    r = click(instance);
    host.faults().clear();
    EXPECT_EQ(r.err, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(msv::win32::menus()[0].tracked, 0);

    // No menu can be created: 4.
    msv::win32::reset();
    msv::win32::failCreate(true);
    EXPECT_EQ(click(instance).err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(record(instance).cameraIndex, -1);
    msv::test::expectCleanStrictReport(host);
}

// Item k has command id k + 1 whether or not the items before it could be added: a camera whose item
// AppendMenuA refuses still takes its id, so that the cameras after it keep theirs.
TEST_F(CameraControl, WindowsCommandIdsStayAlignedWhenAnItemCannotBeAdded) {
    EffectInstance &instance = applied();
    cameras();  // from the top: A, a solid, B
    msv::win32::failAppendOf("A");
    msv::win32::scriptChoice(4);
    const EventResult r = click(instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    ASSERT_EQ(msv::win32::menus().size(), 1u);
    const auto items = msv::win32::menus()[0].items;
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].id, 1u);
    EXPECT_EQ(items[1].id, 2u);
    EXPECT_EQ(items[2].text, "B");
    EXPECT_EQ(items[2].id, 4u);
    // Command id 4 is B: its id and ordinal 1.
    EXPECT_EQ(record(instance).cameraLayerID, comp_->findLayer("B")->id());
    EXPECT_EQ(record(instance).cameraIndex, 1);

    // The item of "None" refused: the separator and the cameras keep their ids, and 3 is still A.
    msv::win32::reset();
    msv::win32::failAppendOf("None");
    msv::win32::scriptChoice(3);
    click(instance);
    const auto rest = msv::win32::menus()[0].items;
    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0].id, 2u);
    EXPECT_EQ(rest[1].text, "A");
    EXPECT_EQ(rest[1].id, 3u);
    EXPECT_EQ(record(instance).cameraLayerID, comp_->findLayer("A")->id());
    EXPECT_EQ(record(instance).cameraIndex, 0);
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, MacClickPreselectsAndAnswersThePreselectionOnDismissal) {
    EffectInstance &instance = applied("appkit/MSV_Throwcast");
    cameras();
    Layer &b = *comp_->findLayer("B");
    // Never chosen: the separator (index 1) is preselected, and dismissal writes it back.
    EventResult r = click(instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    auto shownMenus = msv::appkit::shownMenus();
    ASSERT_EQ(shownMenus.size(), 1u);
    const auto &m = shownMenus[0];
    EXPECT_EQ(m.title, "Camera");
    ASSERT_EQ(m.items.size(), 4u);
    EXPECT_EQ(m.items[0].title, "None");
    EXPECT_TRUE(m.items[1].separator);
    EXPECT_EQ(m.items[2].title, "A");
    EXPECT_EQ(m.items[3].title, "B");
    EXPECT_TRUE(m.items[3].targeted);
    EXPECT_EQ(m.items[3].action, "menuSelect:");
    EXPECT_EQ(m.preselected, 1);
    // Anchor: (h, H - v) = (130, 900 - 225), 155 × 25, borderless, buffered, not deferred.
    EXPECT_EQ(m.windowRect[0], 130);
    EXPECT_EQ(m.windowRect[1], 675);
    EXPECT_EQ(m.windowRect[2], 155);
    EXPECT_EQ(m.windowRect[3], 25);
    EXPECT_EQ(m.windowStyle, 0u);
    EXPECT_EQ(m.windowBacking, 2u);
    EXPECT_FALSE(m.windowDeferred);
    EXPECT_TRUE(m.inWindowContentView);
    EXPECT_TRUE(r.valueChanged);
    EXPECT_EQ(record(instance).cameraLayerID, 0);
    EXPECT_EQ(record(instance).cameraIndex, -1);

    // Picking B stores its id and ordinal 1; the next menu preselects it.
    msv::appkit::scriptPick(3);
    click(instance);
    EXPECT_EQ(record(instance).cameraLayerID, b.id());
    EXPECT_EQ(record(instance).cameraIndex, 1);
    msv::appkit::scriptDismiss();
    click(instance);
    EXPECT_EQ(msv::appkit::shownMenus().back().preselected, 3);

    // The window, the cell, the menu and the name strings are all released.
    for (const char *cls : {"NSWindow", "NSPopUpButtonCell", "NSMenu", "NSMenuItem", "CFString", "NSColor"}) {
        EXPECT_EQ(msv::appkit::liveObjects(cls), 0) << cls;
    }
    EXPECT_GT(msv::appkit::createdObjects("CFString"), 0);
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, MacClickOpensWhatItGatheredOnAHostError) {
    EffectInstance &instance = applied("appkit/MSV_Throwcast");
    cameras();
    msv::appkit::scriptPick(2);
    // The third layer's type query fails: camera A (layer 0) was gathered, B not.
    host.faults().failNth("AEGP_GetLayerObjectType", 3, A_Err_GENERIC);
    EventResult r = click(instance);
    host.faults().clear();
    EXPECT_EQ(r.err, A_Err_GENERIC);
    ASSERT_EQ(msv::appkit::shownMenus().size(), 1u);
    EXPECT_EQ(msv::appkit::shownMenus()[0].items.size(), 3u);
    EXPECT_EQ(record(instance).cameraIndex, 0);

    // A name that is not text in the system's encoding ends the walk with 4.
    msv::appkit::reset();
    comp_->findLayer("A")->name = "\xff\xfe";
    r = click(instance);
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(msv::appkit::shownMenus()[0].items.size(), 2u);

    // A failed point conversion: its error, no menu.
    comp_->findLayer("\xff\xfe")->name = "A";
    msv::appkit::reset();
    host.faults().failAll("PF_ConvertLocalToGlobal", PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_EQ(click(instance).err, PF_Err_BAD_CALLBACK_PARAM);
    host.faults().clear();
    EXPECT_TRUE(msv::appkit::shownMenus().empty());
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, ShowsTheCameraAtTheStoredOrdinalAfterOneAboveIsDeleted) {
    EffectInstance &instance = applied();
    // From the top: cameras A, B, C. Choosing B (command id 4) stores ordinal 1.
    comp_->addCamera("C", {50, 50, -100});
    comp_->addCamera("B", {50, 50, -200});
    comp_->addCamera("A", {50, 50, -300});
    msv::win32::scriptChoice(4);
    click(instance);
    ASSERT_EQ(record(instance).cameraIndex, 1);
    EXPECT_EQ(shown(*draw(instance).drawing), u"B");
    // A goes: ordinal 1 is now C, and the record keeps index 1 (and B's id).
    comp_->removeLayer(*comp_->findLayer("A"));
    EXPECT_EQ(shown(*draw(instance).drawing), u"C");
    EXPECT_EQ(record(instance).cameraLayerID, comp_->findLayer("B")->id());
    // An error while looking the name up is not the drawing's: no text, and the rest is drawn.
    for (const char *call : {"AEGP_GetLayerName", "AEGP_GetLayerObjectType", "AEGP_GetEffectLayer"}) {
        host.faults().failNth(call, 1, A_Err_GENERIC);
        const EventResult r = draw(instance);
        host.faults().clear();
        EXPECT_EQ(r.err, PF_Err_NONE) << call;
        EXPECT_EQ(shown(*r.drawing), u"") << call;
        EXPECT_EQ(r.drawing->ops.size(), 4u) << call;  // fill, two bevel strokes, arrow
    }
    msv::test::expectCleanStrictReport(host);
}

TEST_F(CameraControl, MenusListLayerNamesAloneAndOnlyNoneWithoutCameras) {
    EffectInstance &instance = applied();
    // No camera: "None" and the separator only.
    click(instance);
    ASSERT_EQ(msv::win32::menus().size(), 1u);
    EXPECT_EQ(msv::win32::menus()[0].items.size(), 2u);

    // A camera without a layer name: the menu shows its (empty) layer name, the control its source name.
    Layer &cam = comp_->addCamera("", {50, 50, -100});
    cam.sourceName = "Camera 1";
    msv::win32::reset();
    msv::win32::scriptChoice(3);
    click(instance);
    ASSERT_EQ(msv::win32::menus()[0].items.size(), 3u);
    EXPECT_EQ(msv::win32::menus()[0].items[2].text, "");
    EXPECT_EQ(record(instance).cameraIndex, 0);
    EXPECT_EQ(shown(*draw(instance).drawing), u"Camera 1");
    msv::test::expectCleanStrictReport(host);
}

// A suite the camera walk cannot have: the exception reaches the entry point (512), no menu opens and
// nothing is written; the Win32 menu is destroyed unshown, and every handle is unlocked again.
class CameraControlForms : public CameraControl, public testing::WithParamInterface<const char *> {};

TEST_P(CameraControlForms, ASuiteMissingWhileGatheringOpensNoMenu) {
    EffectInstance &instance = applied(GetParam());
    cameras();
    for (int version : {1, 8}) {
        SCOPED_TRACE(version);
        msv::win32::reset();
        msv::appkit::reset();
        // Camera A scripted in both forms: a menu that opened would write it.
        msv::win32::scriptChoice(3);
        msv::appkit::scriptPick(2);
        host.faults().withholdSuite(version == 1 ? kAEGPPFInterfaceSuite : kAEGPLayerSuite, version);
        host.trace().enable();
        const EventResult r = click(instance);
        host.trace().enable(false);
        host.faults().clear();
        EXPECT_EQ(r.err, 512);
        EXPECT_FALSE(r.valueChanged);
        EXPECT_EQ(r.outFlags, 0);
        EXPECT_EQ(record(instance).cameraIndex, -1);
        EXPECT_TRUE(msv::appkit::shownMenus().empty());
        for (const auto &menu : msv::win32::menus()) {
            EXPECT_EQ(menu.tracked, 0);
            EXPECT_TRUE(menu.destroyed);
        }
        EXPECT_EQ(host.trace().count("host_lock_handle"), host.trace().count("host_unlock_handle"));
        host.trace().clear();
    }
    EXPECT_EQ(msv::appkit::liveObjects("CFString"), 0);
    msv::test::expectCleanStrictReport(host);
}

INSTANTIATE_TEST_SUITE_P(BothForms, CameraControlForms, testing::Values("MSV_Throwcast", "appkit/MSV_Throwcast"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Win32" : "AppKit");
                         });

// An instance whose record is missing draws no name and takes no choice, in either form.
class CameraControlWithoutRecord : public CameraControl, public testing::WithParamInterface<const char *> {};

TEST_P(CameraControlWithoutRecord, NothingIsReadOrWritten) {
    EffectInstance &instance = applied(GetParam());
    comp_->addCamera("A", {50, 50, -100});
    Stream &stream = instance.stream(kParamCamera);
    const PF_Handle kept = stream.value().arbH;
    stream.setValue(AEGP_StreamVal{});

    const EventResult drawn = draw(instance);
    EXPECT_EQ(drawn.err, PF_Err_NONE);
    EXPECT_EQ(shown(*drawn.drawing), u"");
    EXPECT_EQ(drawn.drawing->objectsMade, drawn.drawing->objectsReleased);

    // The user picks camera A: item 2, command id 3.
    msv::win32::scriptChoice(3);
    msv::appkit::scriptPick(2);
    const EventResult clicked = click(instance);
    EXPECT_EQ(clicked.err, PF_Err_NONE);
    EXPECT_FALSE(clicked.valueChanged);
    EXPECT_EQ(clicked.outFlags, 0);
    EXPECT_EQ(stream.value().arbH, nullptr);

    AEGP_StreamVal back{};
    back.arbH = kept;
    stream.setValue(back);
    msv::test::expectCleanStrictReport(host);
}

INSTANTIATE_TEST_SUITE_P(BothForms, CameraControlWithoutRecord,
                         testing::Values("MSV_Throwcast", "appkit/MSV_Throwcast"),
                         [](const testing::TestParamInfo<const char *> &info) {
                             return std::string(info.index == 0 ? "Win32" : "AppKit");
                         });

// The preselected index is the stored ordinal + 2, formed without overflow; outside the menu nothing is
// preselected and a dismissal then writes nothing.
TEST_F(CameraControl, MacPreselectionFromAnyStoredOrdinal) {
    EffectInstance &instance = applied("appkit/MSV_Throwcast");
    cameras();  // items: None, separator, A, B
    struct Case {
        A_long index;
        long preselected;
    };
    const Case cases[] = {
        {-2, 0}, {-1, 1}, {0, 2}, {1, 3}, {2, -1}, {-3, -1}, {INT32_MAX, -1}, {INT32_MIN, -1}, {INT32_MAX - 1, -1}};
    for (const Case &c : cases) {
        msv::appkit::reset();
        CameraArb &stored = **reinterpret_cast<CameraArb **>(instance.stream(kParamCamera).value().arbH);
        stored.cameraLayerID = 77;
        stored.cameraIndex = c.index;
        const EventResult r = click(instance);  // dismissed
        ASSERT_EQ(msv::appkit::shownMenus().size(), 1u) << c.index;
        EXPECT_EQ(msv::appkit::shownMenus()[0].preselected, c.preselected) << c.index;
        EXPECT_EQ(r.valueChanged, c.preselected >= 0) << c.index;
        if (c.preselected < 0) {
            EXPECT_EQ(record(instance).cameraLayerID, 77) << c.index;
            EXPECT_EQ(record(instance).cameraIndex, c.index) << c.index;
        } else {
            // Written again with the preselected item's values: "None" 0, the separator 0, else the camera's id.
            EXPECT_EQ(record(instance).cameraIndex, c.preselected - 2) << c.index;
        }
    }
    msv::test::expectCleanStrictReport(host);
}

// The anchor: the global point's low 16 bits as h and v, y flipped against the main screen's height.
TEST_F(CameraControl, MacAnchorTruncatesTo16BitsAndFlipsY) {
    EffectInstance &instance = applied("appkit/MSV_Throwcast");
    struct Case {
        PF_Point origin;
        std::optional<double> screenHeight;
        double x, y;
    };
    // Click (30, 25) in the window. Global (40030, 225): h = 40030 - 65536 = -25506, y = 900 - 225.
    // Global (130, 10): near the top, y = 900 - 10 = 890. Without a main screen H = 0: y = -225.
    const Case cases[] = {
        {{40000, 200}, 900.0, -25506, 675}, {{100, -15}, 900.0, 130, 890}, {{100, 200}, std::nullopt, 130, -225}};
    for (const Case &c : cases) {
        msv::appkit::reset();
        msv::appkit::setMainScreenHeight(c.screenHeight);
        host.interfaceLook().windowOrigin = c.origin;
        click(instance);
        ASSERT_EQ(msv::appkit::shownMenus().size(), 1u);
        EXPECT_EQ(msv::appkit::shownMenus()[0].windowRect[0], c.x);
        EXPECT_EQ(msv::appkit::shownMenus()[0].windowRect[1], c.y);
    }
}

TEST_F(CameraControl, MacChoosingNoneStoresIdZeroAndIndexMinusTwo) {
    EffectInstance &instance = applied("appkit/MSV_Throwcast");
    cameras();
    msv::appkit::scriptPick(0);
    const EventResult r = click(instance);
    EXPECT_TRUE(r.valueChanged);
    EXPECT_EQ(record(instance).cameraLayerID, 0);
    EXPECT_EQ(record(instance).cameraIndex, -2);
    ASSERT_TRUE(r.redraw);
    EXPECT_EQ(shown(*r.redraw), u"None");
    EXPECT_EQ(*r.renderErr, PF_Err_NONE);
    msv::test::expectCleanStrictReport(host);
}

// Names beyond ASCII are drawn as the menu shows them: the Win32 form's bytes in code page 1252, the
// AppKit form's as strings in the system's encoding. A name that is no text in the system's encoding
// cannot be listed (the walk ends with 4); the control draws it as UTF-8, each malformed piece replaced
// by U+FFFD as the Unicode standard recommends (one per maximal subpart).
struct NameCase {
    const char *plugin;
    std::uint32_t encoding;  // the AppKit stand-in's system encoding
    const char *name;
    std::u16string drawn;
    const char *menuText;  // as the menu holds it (UTF-8 for AppKit, the bytes for Win32); null: not listed
};
class CameraControlNames : public CameraControl, public testing::WithParamInterface<NameCase> {};

TEST_P(CameraControlNames, DrawnAsTheMenuShowsThem) {
    const NameCase &c = GetParam();
    EffectInstance &instance = applied(c.plugin);
    msv::appkit::setSystemEncoding(c.encoding);
    comp_->addCamera(c.name, {50, 50, -100});
    CameraArb &stored = **reinterpret_cast<CameraArb **>(instance.stream(kParamCamera).value().arbH);
    stored.cameraLayerID = 1;  // any id: the camera is found by its ordinal
    stored.cameraIndex = 0;
    EXPECT_EQ(shown(*draw(instance).drawing), c.drawn);

    const EventResult r = click(instance);  // dismissed
    const bool appKit = std::string(c.plugin).rfind("appkit/", 0) == 0;
    std::vector<std::string> texts;
    if (appKit) {
        const auto menus = msv::appkit::shownMenus();
        ASSERT_EQ(menus.size(), 1u);
        for (const auto &item : menus[0].items) texts.push_back(item.title);
    } else {
        const auto menus = msv::win32::menus();
        ASSERT_EQ(menus.size(), 1u);
        for (const auto &item : menus[0].items) texts.push_back(item.text);
    }
    if (c.menuText) {
        EXPECT_EQ(r.err, PF_Err_NONE);
        ASSERT_EQ(texts.size(), 3u);
        EXPECT_EQ(texts[2], c.menuText);
    } else {
        EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
        EXPECT_EQ(texts.size(), 2u);
    }
    EXPECT_EQ(msv::appkit::liveObjects("CFString"), 0);
    msv::test::expectCleanStrictReport(host);
}

constexpr std::uint32_t kUtf8 = kCFStringEncodingUTF8;
INSTANTIATE_TEST_SUITE_P(
    BothForms, CameraControlNames,
    testing::Values(
        NameCase{"MSV_Throwcast", kUtf8, "caf\xE9 \x80", u"caf\u00E9 \u20AC", "caf\xE9 \x80"},  // 0x80: euro
        NameCase{"appkit/MSV_Throwcast", kUtf8, "caf\xC3\xA9", u"caf\u00E9", "caf\xC3\xA9"},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "\xF0\x9D\x94\xB8", u"\U0001D538", "\xF0\x9D\x94\xB8"},
        // Other system encodings: the menu's string, and so the drawing, decodes the bytes in them.
        NameCase{"appkit/MSV_Throwcast", kCFStringEncodingWindowsLatin1, "caf\xE9 \x80", u"caf\u00E9 \u20AC",
                 "caf\xC3\xA9 \xE2\x82\xAC"},
        NameCase{"appkit/MSV_Throwcast", kCFStringEncodingMacRoman, "caf\x8E", u"caf\u00E9", "caf\xC3\xA9"},
        NameCase{"appkit/MSV_Throwcast", kCFStringEncodingASCII, "caf\xC3\xA9", u"caf\u00E9", nullptr},
        // Malformed UTF-8: lead bytes F8 to FF and F5, overlong forms, surrogates, beyond U+10FFFF, a
        // sequence cut short, and the standard's own example (61 F1 80 80 E1 80 C2 62 80 63 80 BF 64).
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xF8\x88\x80\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xFF\xFEz", u"a\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xE0\x80\x80z", u"a\uFFFD\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xC0\x80z", u"a\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xED\xA0\x80z", u"a\uFFFD\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xF4\x90\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xF5\x80\x80\x80z", u"a\uFFFD\uFFFD\uFFFD\uFFFDz", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8, "a\xE2\x82", u"a\uFFFD", nullptr},
        NameCase{"appkit/MSV_Throwcast", kUtf8,
                 "a\xF1\x80\x80\xE1\x80\xC2"
                 "b\x80"
                 "c\x80\xBF"
                 "d",
                 u"a\uFFFD\uFFFD\uFFFDb\uFFFDc\uFFFD\uFFFDd", nullptr}));

TEST_F(CameraControl, RasterShowsFillBevelEdgesAndArrowRows) {
    EffectInstance &instance = applied();
    InterfaceLook &look = host.interfaceLook();
    look.drawScale = 2;
    look.colors[PF_App_Color_FILL] = {0, 0, 65535};        // blue fill
    look.colors[PF_App_Color_HILITE] = {65535, 65535, 0};  // yellow light edges and arrow
    look.colors[PF_App_Color_SHADOW] = {65535, 0, 0};      // red dark edges
    const EventResult r = draw(instance);
    const Image &img = r.drawing->picture;
    ASSERT_EQ(img.width(), 400);  // 200 units × 2
    ASSERT_EQ(img.height(), 28);  // rows T..B = 14 units × 2
    // Unit (ux, uy) lies at pixels ((ux - 10) × 2, (uy - 20) × 2).
    auto at = [&](int ux, int uy) { return img.at<PF_Pixel>((ux - 10) * 2, (uy - 20) * 2); };
    auto is = [](const PF_Pixel &p, int rr, int gg, int bb) { return p.red == rr && p.green == gg && p.blue == bb; };
    EXPECT_TRUE(is(at(150, 25), 0, 0, 255));    // inside: fill
    EXPECT_TRUE(is(at(11, 25), 255, 255, 0));   // left edge x = L + 1: light
    EXPECT_TRUE(is(at(100, 21), 255, 255, 0));  // top edge y = T + 1: light
    EXPECT_TRUE(is(at(208, 25), 255, 0, 0));    // right edge x = R - 2: dark
    EXPECT_TRUE(is(at(100, 31), 255, 0, 0));    // bottom edge y = B - 2: dark
    // Arrow rows: 198..204 at y 24, only 201 at y 27.
    EXPECT_TRUE(is(at(198, 24), 255, 255, 0));
    EXPECT_TRUE(is(at(204, 24), 255, 255, 0));
    EXPECT_TRUE(is(at(197, 24), 0, 0, 255));
    EXPECT_TRUE(is(at(201, 27), 255, 255, 0));
    EXPECT_TRUE(is(at(200, 27), 0, 0, 255));
    EXPECT_TRUE(is(at(202, 27), 0, 0, 255));
}

}  // namespace
