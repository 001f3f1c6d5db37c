// Suites by name and version, the call trace, faults, and the AEGP suites over a project.
#include "HostImpl.h"
#include "HostTest.h"
#include "fixtures/ProbeInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace msv::host;

namespace {

// Builds the path of a shared-library fixture from the directory in MSV_HOST_FIXTURE_DIR, so
// "host_probe" becomes that directory plus "host_probe.so".
std::filesystem::path fixture(const char *name) {
    return std::filesystem::path(MSV_HOST_FIXTURE_DIR) / (std::string(name) + ".so");
}

// Adds two things to HostTest: a record of every suite taken through acquire, so that TearDown can
// release each one, and takeProblems, which drains the strict report between checks.
class SuitesTest : public msv::test::HostTest {
protected:
    // Acquires a suite outside any command and releases it when the test ends.
    template <class T>
    const T *acquire(const char *name, int version) {
        const void *suite = nullptr;
        // The failure message carries the suite name and version because the one helper serves
        // every suite and version.
        EXPECT_EQ(host.basicSuite()->AcquireSuite(name, version, &suite), kSPNoError) << name << " " << version;
        // The name is copied into a std::string so the record does not depend on the caller's
        // pointer staying valid.
        held_.emplace_back(name, version);
        return static_cast<const T *>(suite);
    }
    void TearDown() override {
        // Releases happen in acquisition order, before the base TearDown runs.
        for (auto &[name, version] : held_) host.basicSuite()->ReleaseSuite(name.c_str(), version);
        HostTest::TearDown();
    }
    std::vector<std::string> takeProblems() {
        // Copies the problems and then clears the report, so each call returns only what was
        // reported since the previous call or since the test began.
        auto p = host.strictReport().problems;
        host.clearStrictReport();
        return p;
    }

private:
    // One name and version pair per acquire call; TearDown releases each of them.
    std::vector<std::pair<std::string, int>> held_;
};

// Holds a pointer to a name string it does not own, such as a k... constant or a literal.
struct SuiteVersion {
    const char *name;
    int version;
};

// gtest finds this overload by argument-dependent lookup and uses it to print a parameter as "name
// version" in test names and failure messages.
void PrintTo(const SuiteVersion &s, std::ostream *os) { *os << s.name << " " << s.version; }

class EverySuiteTest : public SuitesTest, public ::testing::WithParamInterface<SuiteVersion> {};

// Acquires and releases directly instead of going through acquire, so that the result of the
// release is checked as well.
TEST_P(EverySuiteTest, IsAcquiredAtItsVersionAndReleased) {
    const void *suite = nullptr;
    ASSERT_EQ(host.basicSuite()->AcquireSuite(GetParam().name, GetParam().version, &suite), kSPNoError);
    EXPECT_NE(suite, nullptr);
    EXPECT_EQ(host.basicSuite()->ReleaseSuite(GetParam().name, GetParam().version), kSPNoError);
}

// Each name and version pair the host is expected to serve. Versions left out of this list, such
// as Layer 6, are checked as missing in the next test.
INSTANTIATE_TEST_SUITE_P(Host, EverySuiteTest,
                         ::testing::Values(SuiteVersion{kPFANSISuite, 1}, SuiteVersion{kPFWorldSuite, 2},
                                           SuiteVersion{kPFIterateFloatSuite, 1}, SuiteVersion{kPFParamUtilsSuite, 3},
                                           SuiteVersion{kAEGPUtilitySuite, 3}, SuiteVersion{kAEGPUtilitySuite, 11},
                                           SuiteVersion{kAEGPLayerSuite, 5}, SuiteVersion{kAEGPLayerSuite, 8},
                                           SuiteVersion{kAEGPLayerSuite, 10}, SuiteVersion{kAEGPCompSuite, 4},
                                           SuiteVersion{kAEGPCompSuite, 7}, SuiteVersion{kAEGPCompSuite, 9},
                                           SuiteVersion{kAEGPItemSuite, 3}, SuiteVersion{kAEGPItemSuite, 6},
                                           SuiteVersion{kAEGPItemSuite, 11}, SuiteVersion{kAEGPPFInterfaceSuite, 1},
                                           SuiteVersion{kAEGPEffectSuite, 1}, SuiteVersion{kAEGPEffectSuite, 2},
                                           SuiteVersion{kAEGPEffectSuite, 3}, SuiteVersion{kAEGPStreamSuite, 4},
                                           SuiteVersion{kAEGPStreamSuite, 7}, SuiteVersion{kAEGPStreamSuite, 8},
                                           SuiteVersion{kAEGPStreamSuite, 9}, SuiteVersion{kAEGPDynamicStreamSuite, 1},
                                           SuiteVersion{kAEGPDynamicStreamSuite, 2},
                                           SuiteVersion{kAEGPDynamicStreamSuite, 3},
                                           SuiteVersion{kAEGPMemorySuite, 1}));

TEST_F(SuitesTest, UnknownNamesAndVersionsAreMissingSuites) {
    // The unknown pairs cover a version between two served ones (Layer 6, Stream 5), a version
    // below the lowest served one (World 1, Utility 0) and a name that is not served at all.
    const SuiteVersion unknown[] = {{kAEGPLayerSuite, 6},
                                    {kAEGPStreamSuite, 5},
                                    {kPFWorldSuite, 1},
                                    {"AEGP Nothing Suite", 1},
                                    {kAEGPUtilitySuite, 0}};
    for (const auto &u : unknown) {
        // The output starts non-null, so the check below shows that the host writes nullptr on
        // failure instead of leaving the output as it was.
        const void *suite = reinterpret_cast<const void *>(0x1);
        EXPECT_EQ(host.basicSuite()->AcquireSuite(u.name, u.version, &suite), kSPSuiteNotFoundError)
            << u.name << " " << u.version;
        EXPECT_EQ(suite, nullptr);
    }
}

TEST_F(SuitesTest, EachVersionHasItsOwnTable) {
    auto *u3 = acquire<AEGP_UtilitySuite3>(kAEGPUtilitySuite, 3);
    auto *u11 = acquire<AEGP_UtilitySuite11>(kAEGPUtilitySuite, 11);
    EXPECT_NE(static_cast<const void *>(u3), static_cast<const void *>(u11));
    // The same function name resolves to a different function in each version's table.
    EXPECT_NE(reinterpret_cast<void *>(u3->AEGP_StartUndoGroup), reinterpret_cast<void *>(u11->AEGP_StartUndoGroup));
}

TEST_F(SuitesTest, WithheldSuitesAreMissingAtTheChosenVersions) {
    // Given a version, withholdSuite hides only that version. With no version, as on the next
    // line, ANSI version 1 is refused too.
    host.faults().withholdSuite(kAEGPStreamSuite, 9);
    host.faults().withholdSuite(kPFANSISuite);
    const void *suite = nullptr;
    EXPECT_EQ(host.basicSuite()->AcquireSuite(kAEGPStreamSuite, 9, &suite), kSPSuiteNotFoundError);
    EXPECT_EQ(suite, nullptr);
    EXPECT_EQ(host.basicSuite()->AcquireSuite(kPFANSISuite, 1, &suite), kSPSuiteNotFoundError);
    // Stream 4 is still served while 9 is withheld, and clear lifts the withholding, so 9 is
    // served again.
    acquire<AEGP_StreamSuite4>(kAEGPStreamSuite, 4);
    host.faults().clear();
    acquire<AEGP_StreamSuite9>(kAEGPStreamSuite, 9);
}

TEST_F(SuitesTest, AReleaseWithoutAnAcquireIsReported) {
    // A release with no matching acquire returns not-found and adds exactly one problem that
    // mentions "without acquiring".
    EXPECT_EQ(host.basicSuite()->ReleaseSuite(kAEGPItemSuite, 3), kSPSuiteNotFoundError);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("without acquiring"), std::string::npos) << problems[0];
}

TEST_F(SuitesTest, TheTraceNamesSuiteVersionFunctionArgumentsAndResult) {
    auto *u3 = acquire<AEGP_UtilitySuite3>(kAEGPUtilitySuite, 3);
    auto *u11 = acquire<AEGP_UtilitySuite11>(kAEGPUtilitySuite, 11);
    // Only calls made while the trace is enabled are recorded. Each entry holds the suite name,
    // the version, the function, the formatted arguments and the result.
    host.trace().enable();
    u3->AEGP_StartUndoGroup("Group");
    AEGP_PluginID id = 0;
    u11->AEGP_RegisterWithAEGP(nullptr, "Me", &id);
    u11->AEGP_EndUndoGroup();
    host.trace().enable(false);
    u3->AEGP_StartUndoGroup(nullptr);  // not traced
    u3->AEGP_EndUndoGroup();
    const auto &e = host.trace().entries();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].suite, kAEGPUtilitySuite);
    EXPECT_EQ(e[0].version, 3);
    EXPECT_EQ(e[0].function, "AEGP_StartUndoGroup");
    // A string argument is recorded in double quotes. A null pointer is written as null, and only
    // the first 10 characters of that entry are compared.
    EXPECT_EQ(e[0].args, "\"Group\"");
    EXPECT_EQ(e[0].result, 0);
    EXPECT_EQ(e[1].version, 11);
    EXPECT_EQ(e[1].function, "AEGP_RegisterWithAEGP");
    EXPECT_EQ(e[1].args.substr(0, 10), "null, \"Me\"");
    EXPECT_EQ(e[2].function, "AEGP_EndUndoGroup");
    // functions lists the recorded names in call order, and count counts the entries for one name.
    EXPECT_EQ(host.trace().functions(),
              (std::vector<std::string>{"AEGP_StartUndoGroup", "AEGP_RegisterWithAEGP", "AEGP_EndUndoGroup"}));
    EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), 1u);
    host.trace().clear();
    EXPECT_TRUE(host.trace().entries().empty());
}

TEST_F(SuitesTest, FaultsFailTheNthCallOrEveryCallOfOneVersion) {
    auto *u3 = acquire<AEGP_UtilitySuite3>(kAEGPUtilitySuite, 3);
    auto *u11 = acquire<AEGP_UtilitySuite11>(kAEGPUtilitySuite, 11);
    host.trace().enable();
    // failAll is keyed by "suite/version/function" and fails every call of that version with the
    // given error. failNth is keyed by the function name alone, counts calls across every version
    // and fails only the second one.
    host.faults().failAll("AEGP Utility Suite/11/AEGP_RegisterWithAEGP", 77);
    host.faults().failNth("AEGP_RegisterWithAEGP", 2, 88);
    AEGP_PluginID a = 0, b = 0, c = 0, d = 0;
    // Traced in order: call 1 (a) succeeds, call 2 (b) gets 88, call 3 (c) succeeds because the
    // nth fault is used up, and call 4 (d) at version 11 gets 77 from failAll.
    EXPECT_EQ(u3->AEGP_RegisterWithAEGP(nullptr, "a", &a), A_Err_NONE);  // call 1 of any version
    EXPECT_EQ(u3->AEGP_RegisterWithAEGP(nullptr, "b", &b), 88);          // call 2
    EXPECT_EQ(u3->AEGP_RegisterWithAEGP(nullptr, "c", &c), A_Err_NONE);  // spent
    EXPECT_EQ(u11->AEGP_RegisterWithAEGP(nullptr, "d", &d), 77);         // version 11 always
    // A call failed by a fault leaves its output id at the 0 it started with.
    EXPECT_EQ(b, 0);
    EXPECT_EQ(d, 0);
    EXPECT_NE(a, c);  // every registration gets an id of its own
    // Calls failed by a fault are still traced, and the injected error is recorded as their
    // result.
    const auto calls = host.trace().calls("AEGP_RegisterWithAEGP");
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].result, 88);
    EXPECT_EQ(calls[3].result, 77);
    EXPECT_EQ(calls[3].version, 11);
}

TEST_F(SuitesTest, UndoGroupsAndQuietErrorsReportUnbalancedEnds) {
    auto *u = acquire<AEGP_UtilitySuite11>(kAEGPUtilitySuite, 11);
    EXPECT_EQ(u->AEGP_StartUndoGroup("One"), A_Err_NONE);
    // undoDepth counts the open groups, so it is 1 after a single start.
    EXPECT_EQ(host.project().undoDepth(), 1);
    EXPECT_EQ(u->AEGP_EndUndoGroup(), A_Err_NONE);
    // An end with no open group returns A_Err_PARAMETER and reports a problem. An unmatched
    // EndQuietErrors does the same. The two problems appear in the order they happened.
    EXPECT_EQ(u->AEGP_EndUndoGroup(), A_Err_PARAMETER);
    AEGP_ErrReportState state{};
    EXPECT_EQ(u->AEGP_StartQuietErrors(&state), A_Err_NONE);
    EXPECT_EQ(u->AEGP_EndQuietErrors(false, &state), A_Err_NONE);
    EXPECT_EQ(u->AEGP_EndQuietErrors(false, &state), A_Err_PARAMETER);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("without an open undo group"), std::string::npos);
    EXPECT_NE(problems[1].find("without AEGP_StartQuietErrors"), std::string::npos);
}

TEST_F(SuitesTest, LayerCompAndItemSuitesDescribeTheProject) {
    // The composition is 640 × 360 with a pixel aspect of 2/1, and the green of its background
    // colour is 0.5, as the checks below read back.
    Composition &comp = host.project().addComposition({"Main", 640, 360, {2, 1}, {1, 0.25, 0.5, 0.75}});
    // A 100 × 50 solid; the final true makes it 3D, as AEGP_IsLayer3D confirms below.
    Layer &bottom = comp.addSolid("Bottom", {1, 1, 1, 1}, 100, 50, true);
    // The null is added after the solid, yet it becomes index 0, because indices count from the
    // top.
    Layer &top = comp.addNull("Top");
    top.videoActive = false;
    auto *layers = acquire<AEGP_LayerSuite5>(kAEGPLayerSuite, 5);
    auto *comps = acquire<AEGP_CompSuite4>(kAEGPCompSuite, 4);
    auto *items = acquire<AEGP_ItemSuite3>(kAEGPItemSuite, 3);

    AEGP_ItemH active = nullptr;
    // The composition just added is the active item.
    ASSERT_EQ(items->AEGP_GetActiveItem(&active), A_Err_NONE);
    AEGP_ItemType type = 0;
    items->AEGP_GetItemType(active, &type);
    EXPECT_EQ(type, AEGP_ItemType_COMP);
    A_long w = 0, h = 0;
    items->AEGP_GetItemDimensions(active, &w, &h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 360);
    A_Ratio par{};
    items->AEGP_GetItemPixelAspectRatio(active, &par);
    EXPECT_EQ(par.num, 2);
    EXPECT_EQ(par.den, 1u);

    AEGP_CompH c = nullptr;
    ASSERT_EQ(comps->AEGP_GetCompFromItem(active, &c), A_Err_NONE);
    AEGP_ColorVal bg{};
    comps->AEGP_GetCompBGColor(c, &bg);
    EXPECT_EQ(bg.green, 0.5);
    A_long n = 0;
    layers->AEGP_GetCompNumLayers(c, &n);
    EXPECT_EQ(n, 2);
    AEGP_LayerH l0 = nullptr, l1 = nullptr;
    layers->AEGP_GetCompLayerByIndex(c, 0, &l0);  // counted from 0 at the top
    layers->AEGP_GetCompLayerByIndex(c, 1, &l1);
    // Layer handles are the addresses of the Layer objects, so they compare directly with &top and
    // &bottom.
    EXPECT_EQ(reinterpret_cast<Layer *>(l0), &top);
    EXPECT_EQ(reinterpret_cast<Layer *>(l1), &bottom);
    AEGP_LayerH none = nullptr;
    // Index 2 is past the two layers, so the call returns A_Err_PARAMETER.
    EXPECT_EQ(layers->AEGP_GetCompLayerByIndex(c, 2, &none), A_Err_PARAMETER);

    AEGP_LayerFlags flags = 0;
    layers->AEGP_GetLayerFlags(l0, &flags);
    // top had videoActive cleared, so of the two masked bits only NULL_LAYER is set.
    EXPECT_EQ(flags & (AEGP_LayerFlag_VIDEO_ACTIVE | AEGP_LayerFlag_NULL_LAYER), AEGP_LayerFlag_NULL_LAYER);
    A_Boolean is3D = 0;
    layers->AEGP_IsLayer3D(l1, &is3D);
    EXPECT_TRUE(is3D);
    A_Matrix4 m{};
    const A_Time t{0, 1};
    layers->AEGP_GetLayerToWorldXform(l1, &t, &m);
    const A_Matrix4 expected = bottom.toWorld();
    // The matrix for time 0/1 is compared byte for byte with the layer's own toWorld.
    EXPECT_EQ(std::memcmp(&m, &expected, sizeof m), 0);
    AEGP_ItemH source = nullptr;
    layers->AEGP_GetLayerSourceItem(l1, &source);
    // The source item of a solid reports the solid's own 100 × 50 size.
    items->AEGP_GetItemDimensions(source, &w, &h);
    EXPECT_EQ(w, 100);
    EXPECT_EQ(h, 50);
    AEGP_CompH parentComp = nullptr;
    layers->AEGP_GetLayerParentComp(l1, &parentComp);
    EXPECT_EQ(parentComp, c);

    // Flag changes are undoable edits.
    auto *util = acquire<AEGP_UtilitySuite3>(kAEGPUtilitySuite, 3);
    util->AEGP_StartUndoGroup("Show");
    // The flag is set inside an undo group, so undo returns true and puts videoActive back to
    // false.
    EXPECT_EQ(layers->AEGP_SetLayerFlag(l0, AEGP_LayerFlag_VIDEO_ACTIVE, 1), A_Err_NONE);
    util->AEGP_EndUndoGroup();
    EXPECT_TRUE(top.videoActive);
    EXPECT_TRUE(host.project().undo());
    EXPECT_FALSE(top.videoActive);
}

TEST_F(SuitesTest, StaleAndForeignHandlesAreReportedNotFollowed) {
    Composition &comp = host.project().addComposition();
    Layer &gone = comp.addSolid("Gone", {1, 0, 0, 0});
    auto *layers = acquire<AEGP_LayerSuite8>(kAEGPLayerSuite, 8);
    // The handle is taken before the layer is removed, so afterwards it points at a layer the
    // composition no longer holds.
    AEGP_LayerH stale = reinterpret_cast<AEGP_LayerH>(&gone);
    comp.removeLayer(gone);
    A_long id = 0;
    // A stale handle and a handle of the wrong kind both return A_Err_PARAMETER with one problem
    // each. Neither is followed.
    EXPECT_EQ(layers->AEGP_GetLayerID(stale, &id), A_Err_PARAMETER);
    // A composition handle passed where a layer belongs.
    EXPECT_EQ(layers->AEGP_GetLayerID(reinterpret_cast<AEGP_LayerH>(&comp), &id), A_Err_PARAMETER);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("stale layer handle"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("layer handle"), std::string::npos) << problems[1];
}

TEST_F(SuitesTest, TheLayersOwnStreamCarriesDynamicFlags) {
    Composition &comp = host.project().addComposition();
    Layer &layer = comp.addSolid("S", {1, 0, 0, 0});
    auto *dyn = acquire<AEGP_DynamicStreamSuite2>(kAEGPDynamicStreamSuite, 2);
    auto *streams = acquire<AEGP_StreamSuite7>(kAEGPStreamSuite, 7);
    auto *util = acquire<AEGP_UtilitySuite3>(kAEGPUtilitySuite, 3);
    AEGP_StreamRefH s = nullptr;
    ASSERT_EQ(dyn->AEGP_GetNewStreamRefForLayer(1, reinterpret_cast<AEGP_LayerH>(&layer), &s), A_Err_NONE);
    util->AEGP_StartUndoGroup("flags");
    // Only the call whose third argument is 1 counts as an edit of the group (one edit is checked
    // below). Even so, both flags are clear after undo.
    EXPECT_EQ(dyn->AEGP_SetDynamicStreamFlag(s, AEGP_DynStreamFlag_HIDDEN, 1, 1), A_Err_NONE);
    EXPECT_EQ(dyn->AEGP_SetDynamicStreamFlag(s, AEGP_DynStreamFlag_DISABLED, 0, 1), A_Err_NONE);
    util->AEGP_EndUndoGroup();
    AEGP_DynStreamFlags flags = 0;
    dyn->AEGP_GetDynamicStreamFlags(s, &flags);
    EXPECT_EQ(flags, AEGP_DynStreamFlag_HIDDEN | AEGP_DynStreamFlag_DISABLED);
    // Two flags combined in one call are refused, so flags must be set one at a time.
    EXPECT_EQ(dyn->AEGP_SetDynamicStreamFlag(s, AEGP_DynStreamFlag_HIDDEN | AEGP_DynStreamFlag_DISABLED, 0, 0),
              A_Err_PARAMETER);  // one flag at a time
    // Disposing the reference leaves the flags on the layer's own stream. A second dispose returns
    // A_Err_PARAMETER and is reported as "stream disposed twice".
    EXPECT_EQ(streams->AEGP_DisposeStream(s), A_Err_NONE);
    EXPECT_TRUE(layer.ownStream().hidden());
    EXPECT_EQ(host.project().undoHistory().back().edits, 1u);  // only the undoable change
    host.project().undo();
    EXPECT_EQ(layer.ownStream().dynamicFlags(), 0);
    EXPECT_EQ(streams->AEGP_DisposeStream(s), A_Err_PARAMETER);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("stream disposed twice"), std::string::npos);
}

// Undo puts every stream edited in a group back as it was before the group, however the edits of two
// streams interleave, and the group counts every edit (its value, then its expression turned on and
// written, make three edits of one stream).
TEST_F(SuitesTest, UndoPutsBackEveryStreamEditedInAGroup) {
    Composition &comp = host.project().addComposition();  // 1920 × 1080: a new layer sits at (960, 540, 0)
    Layer &layer = comp.addSolid("S", {1, 0, 0, 0});
    auto *streams = acquire<AEGP_StreamSuite4>(kAEGPStreamSuite, 4);
    auto *util = acquire<AEGP_UtilitySuite3>(kAEGPUtilitySuite, 3);
    const auto L = reinterpret_cast<AEGP_LayerH>(&layer);
    AEGP_StreamRefH pos = nullptr, scale = nullptr;
    ASSERT_EQ(streams->AEGP_GetNewLayerStream(1, L, AEGP_LayerStream_POSITION, &pos), A_Err_NONE);
    ASSERT_EQ(streams->AEGP_GetNewLayerStream(1, L, AEGP_LayerStream_SCALE, &scale), A_Err_NONE);
    // Builds a three-component stream value for the given stream reference.
    const auto point = [](AEGP_StreamRefH s, double x, double y, double z) {
        AEGP_StreamValue v{};
        v.streamH = s;
        v.val.three_d.x = x;
        v.val.three_d.y = y;
        v.val.three_d.z = z;
        return v;
    };
    AEGP_StreamValue p1 = point(pos, 1, 2, 3), s1 = point(scale, 50, 60, 70), p2 = point(pos, 4, 5, 6);
    util->AEGP_StartUndoGroup("edits");
    EXPECT_EQ(streams->AEGP_SetStreamValue(1, pos, &p1), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_SetExpressionState(1, pos, 1), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_SetExpression(1, pos, "value"), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_SetStreamValue(1, scale, &s1), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_SetStreamValue(1, pos, &p2), A_Err_NONE);
    util->AEGP_EndUndoGroup();
    // The reference is taken before undo, so the checks after undo show this same Stream object
    // put back.
    Stream &position = layer.transformStream(AEGP_LayerStream_POSITION);
    EXPECT_DOUBLE_EQ(layer.transform.position.x, 4);
    EXPECT_DOUBLE_EQ(layer.transform.scale.z, 70);
    EXPECT_EQ(position.expression(), "value");
    // Five calls make five edits: value, expression state and expression on pos, then scale, then
    // pos again. Undo restores (960, 540, 0), not the intermediate (1, 2, 3), and leaves the
    // expression empty and disabled.
    EXPECT_EQ(host.project().undoHistory().back().edits, 5u);
    ASSERT_TRUE(host.project().undo());
    EXPECT_DOUBLE_EQ(layer.transform.position.x, 960);
    EXPECT_DOUBLE_EQ(layer.transform.position.y, 540);
    EXPECT_DOUBLE_EQ(layer.transform.position.z, 0);
    EXPECT_DOUBLE_EQ(layer.transform.scale.x, 100);
    EXPECT_DOUBLE_EQ(layer.transform.scale.z, 100);
    EXPECT_EQ(position.expression(), "");
    EXPECT_FALSE(position.expressionEnabled());
    EXPECT_EQ(streams->AEGP_DisposeStream(pos), A_Err_NONE);
    EXPECT_EQ(streams->AEGP_DisposeStream(scale), A_Err_NONE);
}

TEST_F(SuitesTest, InstalledEffectsAreEnumeratedByKey) {
    // Keys follow load order. Enumeration starts from AEGP_InstalledEffectKey_NONE and returns
    // NONE again after the last effect.
    InstalledEffect &probe = host.loadEffect(fixture("host_probe"));
    InstalledEffect &smart = host.loadEffect(fixture("host_smart_probe"));
    auto *effects = acquire<AEGP_EffectSuite2>(kAEGPEffectSuite, 2);
    A_long n = 0;
    effects->AEGP_GetNumInstalledEffects(&n);
    EXPECT_EQ(n, 2);
    AEGP_InstalledEffectKey k1 = 0, k2 = 0, k3 = 0;
    effects->AEGP_GetNextInstalledEffect(AEGP_InstalledEffectKey_NONE, &k1);
    effects->AEGP_GetNextInstalledEffect(k1, &k2);
    effects->AEGP_GetNextInstalledEffect(k2, &k3);
    EXPECT_EQ(k1, probe.key());
    EXPECT_EQ(k2, smart.key());
    EXPECT_EQ(k3, AEGP_InstalledEffectKey_NONE);
    // The buffers use the SDK maximum sizes the name calls write into.
    A_char name[AEGP_MAX_EFFECT_NAME_SIZE] = {};
    A_char match[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = {};
    effects->AEGP_GetEffectName(k2, name);
    effects->AEGP_GetEffectMatchName(k2, match);
    EXPECT_STREQ(name, "Smart Probe");
    EXPECT_STREQ(match, "MiVa Smart Probe");
}

TEST_F(SuitesTest, EffectsAreAppliedFoundAndDeletedThroughTheEffectSuite) {
    InstalledEffect &probe = host.loadEffect(fixture("host_probe"));
    Composition &comp = host.project().addComposition();
    Layer &layer = comp.addSolid("S", {1, 1, 1, 1});
    auto *effects = acquire<AEGP_EffectSuite3>(kAEGPEffectSuite, 3);
    auto *streams = acquire<AEGP_StreamSuite9>(kAEGPStreamSuite, 9);
    auto *memory = acquire<AEGP_MemorySuite1>(kAEGPMemorySuite, 1);
    const auto layerH = reinterpret_cast<AEGP_LayerH>(&layer);
    host.trace().enable();
    AEGP_EffectRefH applied = nullptr;
    ASSERT_EQ(effects->AEGP_ApplyEffect(1, layerH, probe.key(), &applied), A_Err_NONE);
    ASSERT_EQ(layer.effects().size(), 1u);
    EXPECT_EQ(host.trace().count("AEGP_ApplyEffect"), 1u);
    EXPECT_EQ(layer.effect(0).stream(2).number(), 0.5);  // "Amount" at its default

    A_long n = 0;
    effects->AEGP_GetLayerNumEffects(layerH, &n);
    EXPECT_EQ(n, 1);
    AEGP_EffectRefH found = nullptr;
    // found is a second reference, taken from index 0, to the same effect that applied refers to.
    ASSERT_EQ(effects->AEGP_GetLayerEffectByIndex(1, layerH, 0, &found), A_Err_NONE);
    AEGP_InstalledEffectKey key = 0;
    effects->AEGP_GetInstalledKeyFromLayerEffect(found, &key);
    EXPECT_EQ(key, probe.key());

    // An expression comes back as an AEGP memory handle the caller frees.
    AEGP_StreamRefH stream = nullptr;
    // Index 2 is the same parameter checked above.
    ASSERT_EQ(streams->AEGP_GetNewEffectStreamByIndex(1, found, 2, &stream), A_Err_NONE);
    ASSERT_EQ(streams->AEGP_SetExpression(1, stream, "time * 3"), A_Err_NONE);
    AEGP_MemHandle text = nullptr;
    ASSERT_EQ(streams->AEGP_GetExpression(1, stream, &text), A_Err_NONE);
    void *p = nullptr;
    // Locking yields the text. The caller then unlocks and frees the handle.
    memory->AEGP_LockMemHandle(text, &p);
    EXPECT_STREQ(static_cast<const char *>(p), "time * 3");
    memory->AEGP_UnlockMemHandle(text);
    memory->AEGP_FreeMemHandle(text);
    AEGP_StreamRefH none = nullptr;
    // probe::kParamCount is one past the last valid index, so the call returns A_Err_PARAMETER.
    EXPECT_EQ(streams->AEGP_GetNewEffectStreamByIndex(1, found, probe::kParamCount, &none), A_Err_PARAMETER);
    streams->AEGP_DisposeStream(stream);

    // The effect is deleted through applied. Queries through found then return A_Err_PARAMETER
    // with one "effect no longer exists" problem, yet disposing either reference still succeeds.
    ASSERT_EQ(effects->AEGP_DeleteLayerEffect(applied), A_Err_NONE);
    EXPECT_TRUE(layer.effects().empty());
    EXPECT_EQ(effects->AEGP_GetInstalledKeyFromLayerEffect(found, &key), A_Err_PARAMETER);
    EXPECT_EQ(effects->AEGP_DisposeEffect(applied), A_Err_NONE);
    EXPECT_EQ(effects->AEGP_DisposeEffect(found), A_Err_NONE);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("effect no longer exists"), std::string::npos) << problems[0];
}

}  // namespace
