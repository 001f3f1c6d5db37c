// The back-face effect's frame as the host sees it: property lists of both builds, About, global set-up,
// the twenty parameters, the checks and expressions when the Backside layer changes, the hidden
// Transform group and the sequence record's life.
#include "ReversaTestSupport.h"

#include "ReversaInfo.h"
#include "msv_pipl/Builder.h"

#include <cfloat>
#include <cstdint>
#include <string>
#include <vector>

namespace reversa_test {
std::vector<uint8_t> windowsPropertyList();
A_u_long windowsVersion();
A_long windowsPatch();
}  // namespace reversa_test

namespace {

using namespace reversa_test;
using msv::host::InstalledEffect;
using msv::test::pluginPath;

// The list of either build, byte by byte; only eVER differs. Offsets in the comments.
std::vector<uint8_t> expectedList(uint8_t versionByte1, uint8_t versionByte0) {
    return {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x00, 0x00, 0x00,
        // 10: kind "eFKT"
        'M', 'I', 'B', '8', 'd', 'n', 'i', 'k', 0, 0, 0, 0, 4, 0, 0, 0, 'T', 'K', 'F', 'e',
        // 30: name, 8 bytes: length 7, "Reversa", no padding
        'M', 'I', 'B', '8', 'e', 'm', 'a', 'n', 0, 0, 0, 0, 8, 0, 0, 0, 7, 'R', 'e', 'v', 'e', 'r', 's', 'a',
        // 54: catg, 12 bytes: length 8, "Mistvale", three zeros
        'M', 'I', 'B', '8', 'g', 't', 'a', 'c', 0, 0, 0, 0, 12, 0, 0, 0, 8, 'M', 'i', 's', 't', 'v', 'a', 'l', 'e', 0,
        0, 0,
        // 82: 8664, 16 bytes
        'M', 'I', 'B', '8', '4', '6', '6', '8', 0, 0, 0, 0, 16, 0, 0, 0, 'E', 'n', 't', 'r', 'y', 'P', 'o', 'i', 'n',
        't', 'F', 'u', 'n', 'c', 0, 0,
        // 114: ePVR 2, 0
        'M', 'I', 'B', '8', 'R', 'V', 'P', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
        // 134: eSVR 13, 9
        'M', 'I', 'B', '8', 'R', 'V', 'S', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 13, 0, 9, 0,
        // 154: eVER, little-endian
        'M', 'I', 'B', '8', 'R', 'E', 'V', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x03, versionByte0, versionByte1, 0x00,
        // 174: eINF 0, two padding bytes
        'M', 'I', 'B', '8', 'F', 'N', 'I', 'e', 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0,
        // 194: eGLO 0x06009601
        'M', 'I', 'B', '8', 'O', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 0x01, 0x96, 0x00, 0x06,
        // 214: eGL2 2
        'M', 'I', 'B', '8', '2', 'L', 'G', 'e', 0, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0,
        // 234: eMNA, 16 bytes: length 12, "MiVa Reversa", three zeros
        'M', 'I', 'B', '8', 'A', 'N', 'M', 'e', 0, 0, 0, 0, 16, 0, 0, 0, 12, 'M', 'i', 'V', 'a', ' ', 'R', 'e', 'v',
        'e', 'r', 's', 'a', 0, 0, 0,
        // 266: aeFL 0
        'M', 'I', 'B', '8', 'L', 'F', 'e', 'a', 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0,
        // 286: end
    };
}

TEST(ReversaPropertyList, BothBuildsByteForByte) {
    // 2.5.6 stage 3 build 3: 2<<19 | 5<<15 | 6<<11 | 3<<9 | 3 = 0x100000 + 0x28000 + 0x3000 + 0x600 + 3 = 0x12B603.
    constexpr auto linux = msv::pipl::makePipl<reversa::kPipl>();
    EXPECT_EQ(std::vector<uint8_t>(linux.begin(), linux.end()), expectedList(0x12, 0xB6));
    // 2.5.3: patch 3<<11 = 0x1800, so 0x100000 + 0x28000 + 0x1800 + 0x600 + 3 = 0x129E03.
    EXPECT_EQ(windowsPropertyList(), expectedList(0x12, 0x9E));
    EXPECT_EQ(windowsVersion(), 0x00129E03u);
    EXPECT_EQ(windowsPatch(), 3);
}

TEST_F(ReversaTest, LoadsFromItsPropertyListAndReportsTheSameVersionAndFlags) {
    EXPECT_EQ(reversa->kind(), "eFKT");
    EXPECT_EQ(reversa->name(), "Reversa");
    EXPECT_EQ(reversa->matchName(), "MiVa Reversa");
    EXPECT_EQ(reversa->category(), "Mistvale");
    EXPECT_EQ(reversa->version(), 0x0012B603u);
    EXPECT_EQ(reversa->outFlags(), 0x06009601);
    EXPECT_EQ(reversa->outFlags2(), 2);
    // The host checks global set-up's version and flags against the list; the fixture fails on a mismatch.
}

TEST_F(ReversaTest, AboutNamesTheLinuxVersion) {
    const auto about = host.about(*reversa);
    EXPECT_EQ(about.err, PF_Err_NONE);
    EXPECT_EQ(about.message,
              "Reversa 2.5.6\n\nAllows you to assign a different layer to display when the back of a layer is "
              "showing.\n\n");
}

class ReversaGlobalTest : public msv::test::HostTest {};

TEST_F(ReversaGlobalTest, FailedRegistrationLeavesNothingAllocated) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Reversa"));
    host.faults().failAll("AEGP_RegisterWithAEGP", A_Err_GENERIC);
    const auto result = host.globalSetup(effect);
    EXPECT_EQ(result.err, A_Err_GENERIC);
    EXPECT_EQ(result.out.global_data, nullptr);
    EXPECT_EQ(result.out.out_flags, 0x06009601);
    EXPECT_EQ(result.out.out_flags2, 2);
}

// The suite handler is built first: a host that hands over no basic suite gets the missing-suite
// exception's 512 before the version and flags are written or any handle is asked for (the records
// here have no callbacks at all, so a later touch would crash).
TEST_F(ReversaGlobalTest, WithoutABasicSuiteNothingIsSetUp) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Reversa"));
    PF_InData in{};
    PF_OutData out{};
    EXPECT_EQ(effect.entry()(PF_Cmd_GLOBAL_SETUP, &in, &out, nullptr, nullptr, nullptr), 512);
    EXPECT_EQ(out.my_version, 0u);
    EXPECT_EQ(out.out_flags, 0);
    EXPECT_EQ(out.out_flags2, 0);
    EXPECT_EQ(out.global_data, nullptr);
}

TEST_F(ReversaGlobalTest, AHostErrorAtTheSeventhParameterEndsSetupAfterSix) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Reversa"));
    ASSERT_EQ(host.globalSetup(effect).err, PF_Err_NONE);
    host.faults().failNth("add_param", 7, PF_Err_OUT_OF_MEMORY);
    const auto result = host.paramsSetup(effect);
    EXPECT_EQ(result.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(effect.paramDefs().size(), 7u);  // the input and six
    EXPECT_EQ(result.out.num_params, 0);
}

TEST_F(ReversaTest, TwentyParametersWithIdsEqualToTheirIndexes) {
    const auto &defs = reversa->paramDefs();
    ASSERT_EQ(reversa->numParams(), 21);
    ASSERT_EQ(defs.size(), 21u);
    struct Expected {
        const char *name;
        PF_ParamType type;
    };
    const Expected table[] = {
        {"", PF_Param_LAYER},
        {"Backside layer", PF_Param_LAYER},
        {"", PF_Param_CHECKBOX},
        {"", PF_Param_CHECKBOX},
        {"Transform", PF_Param_GROUP_START},
        {"Anchor Point X", PF_Param_FLOAT_SLIDER},
        {"Anchor Point Y", PF_Param_FLOAT_SLIDER},
        {"Anchor Point Z", PF_Param_FLOAT_SLIDER},
        {"Position X", PF_Param_FLOAT_SLIDER},
        {"Position Y", PF_Param_FLOAT_SLIDER},
        {"Position Z", PF_Param_FLOAT_SLIDER},
        {"Scale X", PF_Param_FLOAT_SLIDER},
        {"Scale Y", PF_Param_FLOAT_SLIDER},
        {"Scale Z", PF_Param_FLOAT_SLIDER},
        {"Orientation X", PF_Param_ANGLE},
        {"Orientation Y", PF_Param_ANGLE},
        {"Orientation Z", PF_Param_ANGLE},
        {"Rotation X", PF_Param_ANGLE},
        {"Rotation Y", PF_Param_ANGLE},
        {"Rotation Z", PF_Param_ANGLE},
        {"", PF_Param_GROUP_END},
    };
    for (PF_ParamIndex i = 1; i < 21; ++i) {
        SCOPED_TRACE(i);
        const PF_ParamDef &d = defs[static_cast<std::size_t>(i)];
        EXPECT_STREQ(d.name, table[i].name);
        EXPECT_EQ(d.param_type, table[i].type);
        EXPECT_EQ(d.uu.id, i);
        EXPECT_EQ(d.flags, i == kParamBacksideLayer ? PF_ParamFlag_SUPERVISE : 0);
        EXPECT_EQ(d.ui_flags, 0);
        if (d.param_type == PF_Param_FLOAT_SLIDER) {
            const bool scale = i >= kParamScaleX && i <= kParamScaleZ;
            EXPECT_EQ(d.u.fs_d.valid_min, -FLT_MAX);
            EXPECT_EQ(d.u.fs_d.valid_max, FLT_MAX);
            EXPECT_EQ(d.u.fs_d.slider_min, scale ? -1000.0f : -4096.0f);
            EXPECT_EQ(d.u.fs_d.slider_max, scale ? 1000.0f : 4096.0f);
            EXPECT_EQ(d.u.fs_d.dephault, scale ? 100.0f : 0.0f);
            EXPECT_EQ(d.u.fs_d.value, scale ? 100.0 : 0.0);
            EXPECT_EQ(d.u.fs_d.precision, 1);
            EXPECT_EQ(d.u.fs_d.display_flags, 0);
            EXPECT_EQ(d.u.fs_d.fs_flags, 0);
            EXPECT_EQ(d.u.fs_d.curve_tolerance, 0.05f);
        }
        if (d.param_type == PF_Param_ANGLE) {
            EXPECT_EQ(d.u.ad.value, 0);
            EXPECT_EQ(d.u.ad.dephault, 0);
        }
    }
    EXPECT_EQ(defs[kParamBacksideLayer].u.ld.dephault, 0);
    EXPECT_STREQ(defs[kParamFlipHorizontally].u.bd.nameptr, "Flip Horizontally");
    EXPECT_STREQ(defs[kParamFlipVertically].u.bd.nameptr, "Flip Vertically");
    for (PF_ParamIndex i : {kParamFlipHorizontally, kParamFlipVertically}) {
        EXPECT_EQ(defs[static_cast<std::size_t>(i)].u.bd.value, 1);
        EXPECT_EQ(defs[static_cast<std::size_t>(i)].u.bd.dephault, 1);
    }
}

// ---- User changed parameter ------------------------------------------------------------------------

// The transform expressions, written out here from the table of parameters 5 to 19.
const char *const kExpectedExpressions[] = {
    "toWorld(anchorPoint)[0]",
    "toWorld(anchorPoint)[1]",
    "toWorld(anchorPoint)[2]",
    "toWorld(position)[0]",
    "toWorld(position)[1]",
    "toWorld(position)[2]",
    "toWorld(scale)[0]",
    "toWorld(scale)[1]",
    "toWorld(scale)[2]",
    "toWorld(orientation)[0]",
    "toWorld(orientation)[1]",
    "toWorld(orientation)[2]",
    "rotationX",
    "rotationY",
    "rotation",
};

const std::string kNot3D =
    "You have chosen to apply Reversa to a layer which is not a 3D layer. Please either apply the effect to "
    "another layer which is 3D, or switch this layer to 3D.";
const std::string kText =
    "You have chosen to apply Reversa to a text layer. Text layers must be precomposed in order to work "
    "correctly with the Reversa plugin.";

bool anyExpression(msv::host::EffectInstance &effect) {
    for (PF_ParamIndex i = 1; i < kParamCount; ++i) {
        if (!effect.stream(i).expression().empty() || effect.stream(i).expressionEnabled()) return true;
    }
    return false;
}

TEST_F(ReversaTest, RefusedLayersGetTheirMessageAndNoExpression) {
    struct Case {
        const char *what;
        msv::host::LayerKind kind;
        bool is3D;
        const std::string *message;
    };
    const Case cases[] = {
        {"2D solid", msv::host::LayerKind::Solid, false, &kNot3D},
        {"3D text", msv::host::LayerKind::Text, true, &kText},
        {"2D text: the 3D check comes first", msv::host::LayerKind::Text, false, &kNot3D},
    };
    auto &comp = host.project().addComposition();
    auto &back = comp.addSolid("Back", {1, 0, 0, 1}, 50, 50);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        msv::host::LayerSpec spec;
        spec.name = c.what;
        spec.kind = c.kind;
        spec.is3D = c.is3D;
        auto &layer = comp.addLayer(spec);
        auto &effect = host.applyEffect(layer, *reversa);
        chooseBackside(effect, &back);
        const auto result = host.userChangedParam(effect, kParamBacksideLayer);
        EXPECT_EQ(result.err, PF_Err_INVALID_INDEX);  // 513
        EXPECT_EQ(result.message, *c.message);
        EXPECT_FALSE(anyExpression(effect));
        EXPECT_EQ(effect.stream(kParamBacksideLayer).value().layer_id, back.id());  // the choice stays
    }
}

TEST_F(ReversaTest, A3DLayerGetsTheFifteenTransformExpressionsEachTime) {
    BackfaceScene s = makeScene();
    host.trace().enable();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host.trace().clear();
        const auto result = host.userChangedParam(*s.effect, kParamBacksideLayer);
        ASSERT_EQ(result.err, PF_Err_NONE);
        for (PF_ParamIndex i = kParamAnchorPointX; i <= kParamRotationZ; ++i) {
            EXPECT_TRUE(s.effect->stream(i).expressionEnabled()) << i;
            EXPECT_EQ(s.effect->stream(i).expression(), kExpectedExpressions[i - kParamAnchorPointX]) << i;
        }
        for (PF_ParamIndex i :
             {kParamBacksideLayer, kParamFlipHorizontally, kParamFlipVertically, kParamTransformStart}) {
            EXPECT_FALSE(s.effect->stream(i).expressionEnabled()) << i;
        }
        // Fifteen writes through "AEGP Stream Suite" 8, in ascending order, inside one unnamed undo group.
        const auto writes = host.trace().calls("AEGP_SetExpression");
        ASSERT_EQ(writes.size(), 15u);
        for (const auto &w : writes) EXPECT_EQ(w.version, 8);
        EXPECT_EQ(host.trace().count("AEGP_StartUndoGroup"), 1u);
        EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), 1u);
    }
}

TEST_F(ReversaTest, AFailedExpressionWriteStopsTheRestAndIsReturned) {
    BackfaceScene s = makeScene();
    host.faults().failNth("AEGP_SetExpression", 3, A_Err_GENERIC);
    const auto result = host.userChangedParam(*s.effect, kParamBacksideLayer);
    EXPECT_EQ(result.err, A_Err_GENERIC);
    EXPECT_FALSE(s.effect->stream(kParamPositionX).expressionEnabled());
    // Streams and the effect reference are disposed and the undo group closed: the strict host checks.
}

// ---- Update parameter UI ------------------------------------------------------------------------------

TEST_F(ReversaTest, UpdateParamsUiHidesTheTransformGroupOnceAsOneUndoableStep) {
    BackfaceScene s = makeScene();
    const std::size_t before = host.project().undoHistory().size();
    ASSERT_EQ(host.updateParamsUI(*s.effect).err, PF_Err_NONE);
    EXPECT_TRUE(s.effect->stream(kParamTransformStart).hidden());
    ASSERT_EQ(host.project().undoHistory().size(), before + 1);
    EXPECT_EQ(host.project().undoHistory().back().edits, 1u);
    EXPECT_FALSE(host.project().undoHistory().back().named);
    ASSERT_TRUE(host.project().undo());
    EXPECT_FALSE(s.effect->stream(kParamTransformStart).hidden());

    // Hidden again, then a second update finds it hidden and changes nothing.
    ASSERT_EQ(host.updateParamsUI(*s.effect).err, PF_Err_NONE);
    host.trace().enable();
    ASSERT_EQ(host.updateParamsUI(*s.effect).err, PF_Err_NONE);
    EXPECT_EQ(host.trace().count("AEGP_GetDynamicStreamFlags"), 1u);
    EXPECT_EQ(host.trace().count("AEGP_SetDynamicStreamFlag"), 0u);
    EXPECT_TRUE(s.effect->stream(kParamTransformStart).hidden());
}

// A suite the host cannot supply is 512. Acquired before anything is opened, it leaves no call behind;
// acquired once the group, the id and the effect reference are open, everything is closed again.
TEST_F(ReversaTest, AMissingSuiteIs512AndLeavesNothingOpen) {
    struct Case {
        const char *suite;
        int version;
        bool userChanged;    // else the parameter UI update
        std::size_t groups;  // undo groups opened (each closed again)
        std::size_t refs;    // effect references got (each disposed again)
    };
    // The handlers acquire in this order: user changed: Effect 3 | group, id | PF Interface 1, Layer 10
    // | reference | (3D layer) Stream 8; update UI: Effect 3, Stream 8 | group, id | Dynamic Stream 3,
    // PF Interface 1 | reference.
    const Case cases[] = {
        {"AEGP Effect Suite", 3, true, 0, 0},        {"AEGP Layer Suite", 10, true, 1, 0},
        {"AEGP Stream Suite", 8, true, 1, 1},        {"AEGP Effect Suite", 3, false, 0, 0},
        {"AEGP Stream Suite", 8, false, 0, 0},       {"AEGP Dynamic Stream Suite", 3, false, 1, 0},
        {"AEGP PF Interface Suite", 1, false, 1, 0},
    };
    BackfaceScene s = makeScene();
    host.trace().enable();
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.suite) + " " + std::to_string(c.version) +
                     (c.userChanged ? ", user changed" : ", update UI"));
        host.trace().clear();
        host.faults().withholdSuite(c.suite, c.version);
        const auto result =
            c.userChanged ? host.userChangedParam(*s.effect, kParamBacksideLayer) : host.updateParamsUI(*s.effect);
        host.faults().clear();
        EXPECT_EQ(result.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
        EXPECT_EQ(host.trace().count("AEGP_StartUndoGroup"), c.groups);
        EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), c.groups);
        EXPECT_EQ(host.trace().count("AEGP_GetNewEffectForEffect"), c.refs);
        EXPECT_EQ(host.trace().count("AEGP_DisposeEffect"), c.refs);
        EXPECT_EQ(host.trace().count("AEGP_SetExpression"), 0u);
        msv::test::expectCleanStrictReport(host);
    }
    EXPECT_FALSE(anyExpression(*s.effect));
    EXPECT_FALSE(s.effect->stream(kParamTransformStart).hidden());
}

// ---- Sequence record ----------------------------------------------------------------------------------

TEST_F(ReversaTest, AFreshRecordIsFrontWithSquareAspectAndZeroPadding) {
    BackfaceScene s = makeScene();
    ASSERT_NE(s.effect->sequenceData(), nullptr);
    // 12 bytes: 01 00 00 00 | 01 00 00 00 | 01 00 00 00 (front, padding zeroed, 1 and 1 little-endian).
    const auto *bytes = static_cast<const uint8_t *>(*reinterpret_cast<void **>(s.effect->sequenceData()));
    const std::vector<uint8_t> expected = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 12), expected);
}

TEST_F(ReversaTest, ResetupCarriesOnlyTheFacingByteAndTheHostDisposesTheOldRecord) {
    BackfaceScene s = makeScene();
    // A record as a back-facing frame with a 2:3 backside leaves it.
    auto *old = static_cast<uint8_t *>(*reinterpret_cast<void **>(s.effect->sequenceData()));
    const uint8_t backFacing[12] = {0, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    std::memcpy(old, backFacing, 12);

    auto &copy = host.duplicateEffect(*s.effect);
    ASSERT_NE(copy.sequenceData(), nullptr);
    EXPECT_NE(copy.sequenceData(), s.effect->sequenceData());
    const BackfaceSequenceData r = record(copy);
    EXPECT_EQ(r.front_facing, 0);
    EXPECT_EQ(r.backside_par_num, 1);
    EXPECT_EQ(r.backside_par_den, 1u);
    // The duplicate keeps the choice and flips; the byte copy the host made is gone (no leak reported).
    EXPECT_EQ(copy.stream(kParamBacksideLayer).value().layer_id, s.backside->id());
}

// Replaces the first saved record's hex text, or drops the field when `hex` is null.
std::string withRecord(std::string saved, const char *hex) {
    const auto at = saved.find("\"sequenceData\"");
    if (at == std::string::npos) return saved;
    const auto valueStart = saved.find('"', at + 15) + 1;
    const auto valueEnd = saved.find('"', valueStart);
    if (hex) {
        saved.replace(valueStart, valueEnd - valueStart, hex);
    } else {
        // Also the comma before the key.
        const auto comma = saved.rfind(',', at);
        saved.erase(comma, valueEnd + 1 - comma);
    }
    return saved;
}

// Any old record that holds the facing byte hands it on, however short (an old or damaged project); one
// without it, or none at all, gives the fresh default. The aspect always starts again at 1/1.
TEST_F(ReversaTest, ResetupCarriesTheFacingByteOfAnyOldRecordThatHoldsIt) {
    makeScene();
    const std::string saved = host.saveProject();
    ASSERT_NE(saved.find("\"sequenceData\""), std::string::npos) << saved;
    struct Case {
        const char *what;
        const char *hex;
        std::uint8_t facing;
    };
    const Case cases[] = {
        {"a short record of 8 bytes saying back", "0000000002000000", 0},
        {"a record of the facing byte alone saying back", "00", 0},
        {"an empty record", "", 1},
        {"no record at all", nullptr, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        msv::host::Host other;
        other.loadEffect(pluginPath("MSV_Reversa"));
        const auto comps = other.loadProject(withRecord(saved, c.hex));
        ASSERT_EQ(comps.size(), 1u);
        msv::host::Layer *card = comps[0]->findLayer("Card");
        ASSERT_NE(card, nullptr);
        ASSERT_EQ(card->effects().size(), 1u);
        ASSERT_EQ(other.sequenceRecord(*card->effects()[0])->size(), 12u);
        const BackfaceSequenceData r = readRecord(other, card->effects()[0]->sequenceData());
        EXPECT_EQ(r.front_facing, c.facing);
        EXPECT_EQ(r.backside_par_num, 1);
        EXPECT_EQ(r.backside_par_den, 1u);
        other.unloadAll();
        msv::test::expectCleanStrictReport(other);
    }
}

TEST_F(ReversaTest, RemovingTheEffectDisposesItsRecord) {
    BackfaceScene s = makeScene();
    host.trace().enable();
    host.removeEffect(*s.effect);
    EXPECT_EQ(host.trace().count("host_dispose_handle"), 1u);
    // A leaked record would be reported when the effect is unloaded.
}

// A 3D layer "Card" in a composition of its own, for the effect to be applied to.
msv::host::Layer &addCard(msv::host::Host &host) {
    msv::host::LayerSpec spec;
    spec.name = "Card";
    spec.is3D = true;
    return host.project().addComposition().addLayer(spec);
}

TEST_F(ReversaTest, AFailedAllocationAtSequenceSetupReturnsFour) {
    auto &layer = addCard(host);
    host.faults().limitHandles(0);
    host.trace().enable();
    auto &effect = host.applyEffect(layer, *reversa);
    EXPECT_EQ(effect.sequenceData(), nullptr);
    const auto calls = host.trace().calls("host_new_handle");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].result, 0);  // no handle; nothing was locked or written
    EXPECT_EQ(host.trace().count("host_lock_handle"), 0u);
    host.faults().clear();
}

// An instance whose sequence set-up found no memory holds no record: frame set-up has nowhere to write
// the facing and render nothing to read it from, and both end with 512 before they touch anything.
TEST_F(ReversaTest, FrameSetupAndRenderWithoutARecordAnswer512) {
    auto &layer = addCard(host);
    host.faults().limitHandles(0);
    auto &effect = host.applyEffect(layer, *reversa);
    host.faults().clear();
    ASSERT_EQ(effect.sequenceData(), nullptr);
    host.trace().enable();
    EXPECT_EQ(host.sendCommand(*reversa, PF_Cmd_FRAME_SETUP, &effect).err, 512);
    EXPECT_EQ(host.sendCommand(*reversa, PF_Cmd_RENDER, &effect).err, 512);
    EXPECT_TRUE(host.trace().entries().empty());
}

TEST_F(ReversaTest, ARecordThatCannotBeLockedIsGivenBackAtSequenceSetup) {
    // The set-up fails with 4 and hands the host no record, so the new handle must not stay behind
    // (the host's strict report at the end of the test names a leaked one).
    auto &layer = addCard(host);
    host.faults().failNth("host_lock_handle", 1, PF_Err_OUT_OF_MEMORY);
    host.trace().enable();
    auto &effect = host.applyEffect(layer, *reversa);
    host.faults().clear();
    EXPECT_EQ(effect.sequenceData(), nullptr);
    EXPECT_EQ(host.trace().count("host_new_handle"), 1u);
    EXPECT_EQ(host.trace().count("host_dispose_handle"), 1u);
}

}  // namespace
