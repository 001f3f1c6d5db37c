// The depth effect's frame as the host sees it: identity, About, global set-up and set-down, the
// commands it ignores and its twelve parameters.
#include "VedevTestSupport.h"

#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace vedev_test;
using msv::host::InstalledEffect;
using msv::test::pluginPath;

// Tests the effect's face toward the host: its property list, About text, global set-up and
// set-down, the commands it ignores, how a missing suite becomes an error, and the twelve
// parameter definitions. Every test drives the plugin through the host test double, whose faults()
// inject failures and whose trace() records the suite calls made while it is enabled. VedevTest
// supplies an effect that is already set up, with `vedev` and scenes built by makeScene.
// VedevGlobalTest instead loads the plugin bare, so its tests run global set-up themselves, and
// parameter set-up only after it.
TEST_F(VedevTest, PropertyListNamesTheEffect) {
    EXPECT_EQ(vedev->kind(), "eFKT");
    EXPECT_EQ(vedev->name(), "Vedev");
    EXPECT_EQ(vedev->matchName(), "MiVa Vedev");
    EXPECT_EQ(vedev->category(), "Mistvale");
    EXPECT_EQ(vedev->entryPoint(), "EntryPointFunc");
    EXPECT_EQ(vedev->version(), 0x0012BE03u);
    EXPECT_EQ(vedev->outFlags(), 0x06000401);
    EXPECT_EQ(vedev->outFlags2(), 0);
    EXPECT_EQ(vedev->specVersion().major, 13);
    EXPECT_EQ(vedev->specVersion().minor, 17);
}

TEST_F(VedevTest, AboutWritesItsOwnFormatThroughTheUtilityCallbacks) {
    // "%s, v%d.%d.%d %s" with "Vedev", 2, 5, 7 and "\nDisplay depth of a layer.\n\n": three lines.
    const std::string expected = "Vedev, v2.5.7 \nDisplay depth of a layer.\n\n";
    // The message is compared exactly, so the space before the first newline matters: it comes
    // from the format's " %s" followed by a description that starts with a newline.
    const auto about = host.about(*vedev);
    EXPECT_EQ(about.err, PF_Err_NONE);
    EXPECT_EQ(about.message, expected);

    // No suite is involved: without the ANSI suite the text is the same.
    host.faults().withholdSuite("PF ANSI Suite");
    const auto withoutSuite = host.about(*vedev);
    EXPECT_EQ(withoutSuite.err, PF_Err_NONE);
    EXPECT_EQ(withoutSuite.message, expected);
}

// Derives from HostTest rather than VedevTest so no effect is set up in advance: each test loads
// its own copy and decides which set-up commands run.
class VedevGlobalTest : public msv::test::HostTest {};

TEST_F(VedevGlobalTest, GlobalSetupReportsVersionAndFlagsAndRegistersUnderTheDisplayName) {
    // Loading without set-up means globalSetup is the first command the effect sees, so the
    // enabled trace holds only that command's calls.
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Depth"));
    host.trace().enable();
    const auto result = host.globalSetup(effect);
    ASSERT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(result.out.my_version, 0x0012BE03u);
    EXPECT_EQ(result.out.out_flags, 0x06000401);
    EXPECT_EQ(result.out.out_flags2, 0);
    EXPECT_NE(result.out.global_data, nullptr);
    // The values reported at run time must match the property list read by
    // PropertyListNamesTheEffect, not only the literals above.
    EXPECT_EQ(result.out.my_version, effect.version());
    EXPECT_EQ(result.out.out_flags, effect.outFlags());

    // Exactly one registration is expected, through version 11 of the utility suite; the display
    // name only has to appear somewhere in the recorded arguments.
    const auto registrations = host.trace().calls("AEGP_RegisterWithAEGP");
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].suite, "AEGP Utility Suite");
    EXPECT_EQ(registrations[0].version, 11);
    EXPECT_NE(registrations[0].args.find("Vedev"), std::string::npos) << registrations[0].args;
}

TEST_F(VedevGlobalTest, FailedRegistrationLeavesNoGlobalRecord) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Depth"));
    // failAll makes every registration attempt return A_Err_GENERIC, so a retry would fail too.
    host.faults().failAll("AEGP_RegisterWithAEGP", A_Err_GENERIC);
    const auto result = host.globalSetup(effect);
    EXPECT_EQ(result.err, A_Err_GENERIC);
    // Global set-up hands back no record when registration fails.
    EXPECT_EQ(result.out.global_data, nullptr);
    EXPECT_EQ(result.out.my_version, 0x0012BE03u);  // reported before anything can fail
    // Both handles were disposed: the strict report checked at tear-down stays clean.
}

// Set-down with no earlier set-up has no record to free, so it disposes no handle and still
// returns zero.
TEST_F(VedevGlobalTest, GlobalSetdownWithoutRecordReturnsZero) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Depth"));
    host.trace().enable();
    const auto result = host.globalSetdown(effect);
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(host.trace().count("host_dispose_handle"), 0u);
}

// The scene gives each command a real effect instance, so a handler that did exist would have
// something to act on.
TEST_F(VedevTest, CommandsWithoutHandlerReturnZeroAndCallNothing) {
    const DepthScene scene = makeScene(4, 2, 1.0, 1.0);
    // 23 and 24 (smart pre-render and render) included: the effect renders through command 11 only.
    const PF_Cmd unhandled[] = {2, 5, 6, 7, 8, 9, 10, 12, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 40, 1000};
    for (const PF_Cmd cmd : unhandled) {
        // The trace is cleared and enabled per command, so any call shows up against the command
        // that made it.
        host.trace().clear();
        host.trace().enable();
        const auto result = host.sendCommand(*vedev, cmd, scene.effect);
        host.trace().enable(false);
        EXPECT_EQ(result.err, PF_Err_NONE) << "command " << cmd;
        EXPECT_TRUE(host.trace().entries().empty()) << "command " << cmd << " made host calls";
    }
}

// A withheld suite makes the effect's code throw; each of the three entry points is expected to
// turn that into PF_Err_INTERNAL_STRUCT_DAMAGED rather than let the exception escape.
TEST_F(VedevTest, ExceptionFromASuiteBecomes512) {
    const DepthScene scene = makeScene(4, 2, 1.0, 1.0);
    host.faults().withholdSuite("AEGP PF Interface Suite");
    EXPECT_EQ(host.updateParamsUI(*scene.effect).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.userChangedParam(*scene.effect, kMode).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.render(*scene.effect).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    // Nothing stays open: the undo groups were closed on the way out.
    EXPECT_EQ(host.project().undoDepth(), 0);
}

// ---- Parameters --------------------------------------------------------------------------------

struct ExpectedParam {
    const char *name;
    PF_ParamType type;
    A_long id;
    PF_ParamUIFlags uiFlags;
    PF_ParamFlags flags;
};

// Index 1 to 12: names, types, ids (gaps included), UI flags and flags.
const ExpectedParam kExpectedParams[] = {
    {"Mode", PF_Param_POPUP, 24, 0x200, 0x42},
    {"Minimum Input Vedev", PF_Param_FLOAT_SLIDER, 1, 0x200, 0},
    {"Maximum Input Vedev", PF_Param_FLOAT_SLIDER, 2, 0x200, 0},
    {"Minimum Output Vedev", PF_Param_FIX_SLIDER, 3, 0x200, 0},
    {"Maximum Output Vedev", PF_Param_FIX_SLIDER, 4, 0x200, 0},
    {"Curve", PF_Param_POPUP, 5, 0x200, 0},
    {"Channels", PF_Param_POPUP, 6, 0x200, 0},
    {"Transform", PF_Param_GROUP_START, 7, 0, 0},
    {"Position X", PF_Param_FLOAT_SLIDER, 11, 0x200, 0},
    {"Position Y", PF_Param_FLOAT_SLIDER, 12, 0x200, 0},
    {"Position Z", PF_Param_FLOAT_SLIDER, 13, 0x200, 0},
    {"", PF_Param_GROUP_END, 23, 0, 0},
};

TEST_F(VedevTest, ParameterSetupAddsTwelveParametersAndReportsThirteen) {
    // Thirteen counts slot 0, which holds the host's input layer and is not one of the twelve
    // added parameters.
    EXPECT_EQ(vedev->numParams(), 13);
    const auto &defs = vedev->paramDefs();
    ASSERT_EQ(defs.size(), 13u);
    for (int index = 1; index <= 12; ++index) {
        const ExpectedParam &expected = kExpectedParams[index - 1];
        // defs is indexed from 1 like the host's parameters, while kExpectedParams starts at 0,
        // hence the index - 1 above.
        const PF_ParamDef &def = defs[index];
        SCOPED_TRACE(testing::Message() << "parameter " << index);
        EXPECT_STREQ(def.name, expected.name);
        EXPECT_EQ(def.param_type, expected.type);
        EXPECT_EQ(def.uu.id, expected.id);
        EXPECT_EQ(def.ui_flags, expected.uiFlags);
        EXPECT_EQ(def.flags, expected.flags);
    }
}

TEST_F(VedevTest, PopupsCarryTheirItems) {
    struct Popup {
        PF_ParamIndex index;
        A_short choices;
        A_long value;
        const char *items;
    };
    // Popup values are 1-based positions in the pipe-separated list, so Channels defaults to its
    // third item, "RGB", and the other two to their first.
    const Popup popups[] = {{kMode, 2, 1, "Regular|Hidden"},
                            {kCurve, 4, 1, "Linear|Squared|Logarithmic|Exponential"},
                            {kChannels, 3, 3, "Alpha Only|Alpha + RGB|RGB"}};
    for (const Popup &popup : popups) {
        // Each popup's value is checked against its default, so the test sees a freshly set-up
        // effect with no choice changed.
        const PF_PopupDef &pd = vedev->paramDefs()[popup.index].u.pd;
        SCOPED_TRACE(testing::Message() << "parameter " << popup.index);
        EXPECT_EQ(pd.num_choices, popup.choices);
        EXPECT_EQ(pd.dephault, popup.value);
        EXPECT_EQ(pd.value, popup.value);
        ASSERT_NE(pd.u.namesptr, nullptr);
        EXPECT_STREQ(pd.u.namesptr, popup.items);
    }
}

TEST_F(VedevTest, FloatSlidersHoldDoubleValuesAndSingleRanges) {
    struct Slider {
        PF_ParamIndex index;
        float validMin, validMax, sliderMin, sliderMax;
        double value;
    };
    // The positions accept any finite float while their sliders only show -4096 to 4096; the input
    // distances accept up to 100000 but show up to 32000.
    const Slider sliders[] = {{kMinInput, 0.0f, 100000.0f, 0.0f, 32000.0f, 0.0},
                              {kMaxInput, 0.0f, 100000.0f, 0.0f, 32000.0f, 10000.0},
                              {kPositionX, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0},
                              {kPositionY, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0},
                              {kPositionZ, -FLT_MAX, FLT_MAX, -4096.0f, 4096.0f, 0.0}};
    for (const Slider &slider : sliders) {
        const PF_FloatSliderDef &fs = vedev->paramDefs()[slider.index].u.fs_d;
        SCOPED_TRACE(testing::Message() << "parameter " << slider.index);
        EXPECT_EQ(fs.valid_min, slider.validMin);
        EXPECT_EQ(fs.valid_max, slider.validMax);
        EXPECT_EQ(fs.slider_min, slider.sliderMin);
        EXPECT_EQ(fs.slider_max, slider.sliderMax);
        // dephault is a single-precision field, so the expected default is narrowed to float;
        // value is compared at full double precision.
        EXPECT_EQ(fs.dephault, static_cast<float>(slider.value));
        EXPECT_EQ(fs.value, slider.value);
        EXPECT_EQ(fs.precision, 1);
        EXPECT_EQ(fs.display_flags, 0);
        EXPECT_EQ(fs.fs_flags, 0);
        // 0.05f is compared exactly, so the effect has to store this same float literal.
        EXPECT_EQ(fs.curve_tolerance, 0.05f);
        EXPECT_EQ(fs.phase, 0.0);
        EXPECT_STREQ(fs.value_desc, "");
    }
}

TEST_F(VedevTest, FixedSlidersHoldFractionsWithSixteenFractionBits) {
    struct Slider {
        PF_ParamIndex index;
        PF_Fixed value;
    };
    // With sixteen fraction bits, 0x00010000 is 1.0: both output bounds lie between 0 and 1, and
    // they default to 0 and 1.
    const Slider sliders[] = {{kMinOutput, 0}, {kMaxOutput, 0x00010000}};
    for (const Slider &slider : sliders) {
        const PF_FixedSliderDef &fd = vedev->paramDefs()[slider.index].u.fd;
        SCOPED_TRACE(testing::Message() << "parameter " << slider.index);
        EXPECT_EQ(fd.valid_min, 0);
        EXPECT_EQ(fd.valid_max, 0x00010000);
        EXPECT_EQ(fd.slider_min, 0);
        EXPECT_EQ(fd.slider_max, 0x00010000);
        EXPECT_EQ(fd.dephault, slider.value);
        EXPECT_EQ(fd.value, slider.value);
        EXPECT_EQ(fd.precision, 1);
        EXPECT_EQ(fd.display_flags, 2);  // pixel-value display
        EXPECT_STREQ(fd.value_str, "");
        EXPECT_STREQ(fd.value_desc, "");
    }
}

TEST_F(VedevGlobalTest, RefusedParameterEndsTheSetupWithItsError) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Depth"));
    ASSERT_EQ(host.globalSetup(effect).err, PF_Err_NONE);
    // The fourth add_param call is refused, so exactly three parameters are accepted before set-up
    // stops.
    host.faults().failNth("add_param", 4, PF_Err_OUT_OF_MEMORY);
    host.trace().enable();
    const auto result = host.paramsSetup(effect);
    // The refused call's own error is returned unchanged rather than being turned into a different
    // code.
    EXPECT_EQ(result.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(result.out.num_params, 0);  // the count is set only after all twelve
    // Three were accepted, the fourth refused, and nothing after it was tried.
    EXPECT_EQ(host.trace().count("add_param"), 4u);
}

}  // namespace
