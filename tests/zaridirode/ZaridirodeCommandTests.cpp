// The fog effect's frame, parameters and show/hide rules, driven through the stand-in host
// with the real plug-in loaded from its property list.
#include "HostTest.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

namespace {

using namespace msv::host;
using msv::test::HostTest;
using msv::test::pluginPath;

// Expected version and flag words. The load test compares the installed values whole; the
// global-setup tests check the flags as masks, so extra bits are allowed there.
constexpr A_u_long kVersion = 0x0012BE03;
constexpr PF_OutFlags kOutFlags = 0x06000401;
constexpr PF_OutFlags2 kOutFlags2 = 0x00001400;

// The index argument (third) of a traced AEGP_GetNewEffectStreamByIndex call.
int streamIndexOf(const TraceEntry &entry) {
    // Skips past the first two ", " separators and parses what follows, so args "a, b, 9" give 9;
    // std::stoi ignores any text after the number.
    std::size_t pos = 0;
    for (int comma = 0; comma < 2; ++comma) pos = entry.args.find(", ", pos) + 2;
    return std::stoi(entry.args.substr(pos));
}

class ZaridirodeCommands : public HostTest {
protected:
    // Loads with global setup already run, unlike loadEffectWithoutSetup.
    InstalledEffect &load() { return host.loadEffect(pluginPath("MSV_Zaridirode")); }

    // A fog instance on a 3D solid in a fresh composition.
    EffectInstance &applied() {
        // Each call loads the effect and adds a fresh composition with a 100 × 100 white solid, so
        // tests that loop get an independent instance each time.
        InstalledEffect &effect = load();
        Composition &comp = host.project().addComposition();
        Layer &layer = comp.addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true);
        return host.applyEffect(layer, effect);
    }
};

// ---- Shell ----------------------------------------------------------------------------

TEST_F(ZaridirodeCommands, LoadsThroughItsPropertyList) {
    InstalledEffect &effect = load();
    EXPECT_EQ(effect.name(), "Zaridirode");
    EXPECT_EQ(effect.matchName(), "MiVa Fog Orlimat");
    EXPECT_EQ(effect.category(), "Mistvale");
    EXPECT_EQ(effect.entryPoint(), "EntryPointFunc");
    EXPECT_EQ(effect.version(), kVersion);
    EXPECT_EQ(effect.outFlags(), kOutFlags);
    EXPECT_EQ(effect.outFlags2(), kOutFlags2);
    // Global setup must have run at load and left global data behind.
    EXPECT_TRUE(effect.globalSetupDone());
    EXPECT_NE(effect.globalData(), nullptr);
}

TEST_F(ZaridirodeCommands, AboutText) {
    InstalledEffect &effect = load();
    const CommandResult result = host.about(effect);
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(result.message, "Zaridirode 2.5.7\n\nAdd fog to a layer.\n\n");
}

// With the ANSI suite withheld, about must fail with 512 and write no message at all.
TEST_F(ZaridirodeCommands, AboutWithoutTheAnsiSuiteIs512AndWritesNothing) {
    InstalledEffect &effect = load();
    host.faults().withholdSuite("PF ANSI Suite");
    const CommandResult result = host.about(effect);
    EXPECT_EQ(result.err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(result.message, "");
}

TEST_F(ZaridirodeCommands, UnhandledCommandsReturnZeroAndDoNothing) {
    InstalledEffect &effect = load();
    host.trace().enable();
    // A spread of command numbers, including 100 and −1. Each must return no error and no message,
    // and the trace checked after the loop must show no host call at all.
    for (PF_Cmd cmd : {2, 5, 6, 7, 8, 9, 10, 12, 15, 16, 17, 18, 19, 20, 21, 22, 25, 26, 100, -1}) {
        const CommandResult result = host.sendCommand(effect, cmd);
        EXPECT_EQ(result.err, PF_Err_NONE) << cmd;
        EXPECT_EQ(result.message, "") << cmd;
    }
    EXPECT_TRUE(host.trace().entries().empty());
}

TEST_F(ZaridirodeCommands, GlobalSetupRegistersUnderItsDisplayName) {
    // Loaded without setup so the trace sees global setup's own host calls from the start.
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Zaridirode"));
    host.trace().enable();
    const CommandResult result = host.globalSetup(effect);
    EXPECT_EQ(result.err, PF_Err_NONE);
    EXPECT_EQ(result.out.my_version, kVersion);
    EXPECT_EQ(result.out.out_flags & kOutFlags, kOutFlags);
    EXPECT_EQ(result.out.out_flags2 & kOutFlags2, kOutFlags2);
    EXPECT_NE(result.out.global_data, nullptr);
    const auto registrations = host.trace().calls("AEGP_RegisterWithAEGP");
    // Exactly one registration, through version 11 of the utility suite, carrying the display name
    // in quotes.
    ASSERT_EQ(registrations.size(), 1u);
    EXPECT_EQ(registrations[0].suite, "AEGP Utility Suite");
    EXPECT_EQ(registrations[0].version, 11);
    EXPECT_NE(registrations[0].args.find("\"Zaridirode\""), std::string::npos) << registrations[0].args;
}

// One way global setup can fail, with the error it must return.
struct SetupFailure {
    const char *what;
    int handles;           // handles the host still grants; -1: no limit
    const char *failing;   // a host call that fails, or null
    const char *withheld;  // a suite the host withholds, or null
    PF_Err expected;
};

TEST_F(ZaridirodeCommands, EveryGlobalSetupFailureLeavesNothingAllocated) {
    // A handle limit of 0 refuses the first handle and 1 the second; the other two cases fail
    // registration or withhold the utility suite.
    const SetupFailure cases[] = {
        {"no record handle", 0, nullptr, nullptr, PF_Err_OUT_OF_MEMORY},
        {"no id handle", 1, nullptr, nullptr, PF_Err_OUT_OF_MEMORY},
        {"registration refused", -1, "AEGP_RegisterWithAEGP", nullptr, A_Err_PARAMETER},
        {"no utility suite", -1, nullptr, "AEGP Utility Suite", PF_Err_INTERNAL_STRUCT_DAMAGED},
    };
    for (const SetupFailure &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh load per case, unloaded at the end, so no fault or allocation carries over to
        // the next case.
        InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Zaridirode"));
        if (c.handles >= 0) host.faults().limitHandles(static_cast<std::size_t>(c.handles));
        if (c.failing) host.faults().failAll(c.failing, A_Err_PARAMETER);
        if (c.withheld) host.faults().withholdSuite(c.withheld, 11);
        const CommandResult result = host.globalSetup(effect);
        // Faults are cleared before the checks and the unload so teardown is not itself faulted.
        host.faults().clear();
        EXPECT_EQ(result.err, c.expected);
        EXPECT_EQ(result.out.global_data, nullptr);
        // Version and flags are reported all the same.
        EXPECT_EQ(result.out.my_version, kVersion);
        EXPECT_EQ(result.out.out_flags & kOutFlags, kOutFlags);
        EXPECT_EQ(result.out.out_flags2 & kOutFlags2, kOutFlags2);
        host.unloadEffect(effect);
        // The strict report after unloading must show nothing left allocated by the failed setup.
        msv::test::expectCleanStrictReport(host);
    }
}

// Setdown without a prior setup has no global data to release and must make no host call.
TEST_F(ZaridirodeCommands, GlobalSetdownWithoutRecordTouchesNothing) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Zaridirode"));
    host.trace().enable();
    EXPECT_EQ(host.globalSetdown(effect).err, PF_Err_NONE);
    EXPECT_TRUE(host.trace().entries().empty());
}

// ---- Parameters -----------------------------------------------------------------------

struct ExpectedParam {
    const char *name;
    PF_ParamType type;
    A_long id;
    PF_ParamUIFlags ui;
    PF_ParamFlags flags;
};

TEST_F(ZaridirodeCommands, TwelveParametersExactly) {
    InstalledEffect &effect = load();
    // IDs are not in index order (Mode has id 24, the group end 23); ui and flag words are
    // compared as raw values.
    const ExpectedParam expected[] = {
        {"Mode", PF_Param_POPUP, 24, 0x200, 0x42},
        {"Color", PF_Param_COLOR, 1, 0x200, 0},
        {"Start Vedev", PF_Param_FLOAT_SLIDER, 2, 0x200, 0},
        {"End Vedev", PF_Param_FLOAT_SLIDER, 3, 0x200, 0},
        {"Rolloff", PF_Param_POPUP, 4, 0, 0x40},
        {"Density", PF_Param_FLOAT_SLIDER, 5, 0x220, 0},
        {"Input Gamma", PF_Param_FLOAT_SLIDER, 6, 0x200, 0},
        {"Transform", PF_Param_GROUP_START, 7, 0, 0},
        {"Position X", PF_Param_FLOAT_SLIDER, 11, 0x200, 0},
        {"Position Y", PF_Param_FLOAT_SLIDER, 12, 0x200, 0},
        {"Position Z", PF_Param_FLOAT_SLIDER, 13, 0x200, 0},
        {"", PF_Param_GROUP_END, 23, 0, 0},
    };
    // Index 0 is the input layer, so the twelve parameters sit at 1 to 12 and match expected[j −
    // 1].
    EXPECT_EQ(effect.numParams(), 13);
    const std::vector<PF_ParamDef> &defs = effect.paramDefs();
    ASSERT_EQ(defs.size(), 13u);
    for (int j = 1; j <= 12; ++j) {
        const PF_ParamDef &d = defs[j];
        const ExpectedParam &e = expected[j - 1];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(d.name, e.name);
        EXPECT_EQ(d.param_type, e.type);
        EXPECT_EQ(d.uu.id, e.id);
        EXPECT_EQ(d.ui_flags, e.ui);
        EXPECT_EQ(d.flags, e.flags);
        EXPECT_EQ(d.ui_width, 0);
        EXPECT_EQ(d.ui_height, 0);
    }

    // Popups: item lists, counts, value and default 1.
    EXPECT_EQ(defs[1].u.pd.num_choices, 2);
    EXPECT_STREQ(defs[1].u.pd.u.namesptr, "Regular|Hidden");
    EXPECT_EQ(defs[5].u.pd.num_choices, 3);
    EXPECT_STREQ(defs[5].u.pd.u.namesptr, "Linear|Exponential|Exponential Squared");
    for (int j : {1, 5}) {
        EXPECT_EQ(defs[j].u.pd.value, 1);
        EXPECT_EQ(defs[j].u.pd.dephault, 1);
    }

    // Colour: opaque white.
    for (const PF_Pixel &p : {defs[2].u.cd.value, defs[2].u.cd.dephault}) {
        EXPECT_EQ(p.alpha, 255);
        EXPECT_EQ(p.red, 255);
        EXPECT_EQ(p.green, 255);
        EXPECT_EQ(p.blue, 255);
    }

    // Float sliders: ranges and defaults single precision, values double.
    struct Slider {
        int index;
        float validMin, validMax, sliderMin, sliderMax;
        double value;
        float dephault;
        A_short precision;
    };
    // Indices 3 and 4 are Start and End, 6 Density, 7 Input Gamma, 9 to 11 the position.
    const Slider sliders[] = {
        {3, -FLT_MAX, FLT_MAX, 0, 4096, 0.0, 0.0f, 1},
        {4, -FLT_MAX, FLT_MAX, 0, 4096, 1000.0, 1000.0f, 1},
        {6, 0, 10, 0, 10, 2.5, 2.5f, 1},
        {7, 0.1f, 5, 0.1f, 5, 2.2, 2.2f, 2},
        {9, -FLT_MAX, FLT_MAX, -4096, 4096, 0.0, 0.0f, 1},
        {10, -FLT_MAX, FLT_MAX, -4096, 4096, 0.0, 0.0f, 1},
        {11, -FLT_MAX, FLT_MAX, -4096, 4096, 0.0, 0.0f, 1},
    };
    for (const Slider &s : sliders) {
        const PF_FloatSliderDef &fs = defs[s.index].u.fs_d;
        SCOPED_TRACE(s.index);
        EXPECT_EQ(fs.valid_min, s.validMin);
        EXPECT_EQ(fs.valid_max, s.validMax);
        EXPECT_EQ(fs.slider_min, s.sliderMin);
        EXPECT_EQ(fs.slider_max, s.sliderMax);
        EXPECT_EQ(fs.value, s.value);  // "Input Gamma": the double 2.2, not the float's widening
        EXPECT_EQ(fs.dephault, s.dephault);
        EXPECT_EQ(fs.precision, s.precision);
        EXPECT_EQ(fs.curve_tolerance, 0.05f);
        EXPECT_EQ(fs.display_flags, 0);
        EXPECT_EQ(fs.fs_flags, 0);
        EXPECT_EQ(fs.phase, 0.0);
        EXPECT_STREQ(fs.value_desc, "");
    }
    // The double 2.2 differs from 2.2f widened, so this fails if the gamma value passes through a
    // float on its way in.
    EXPECT_NE(defs[7].u.fs_d.value, static_cast<double>(2.2f));
}

TEST_F(ZaridirodeCommands, RefusedFourthParameterEndsTheSetUp) {
    InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath("MSV_Zaridirode"));
    ASSERT_EQ(host.globalSetup(effect).err, PF_Err_NONE);
    // The fourth add_param call fails with out-of-memory; the trace counts that refused call as
    // well.
    host.faults().failNth("add_param", 4, PF_Err_OUT_OF_MEMORY);
    host.trace().enable();
    const CommandResult result = host.paramsSetup(effect);
    EXPECT_EQ(result.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(host.trace().count("add_param"), 4u);
    // The input and the three parameters before the refused one.
    EXPECT_EQ(effect.paramDefs().size(), 4u);
    EXPECT_NE(result.out.num_params, 13);
}

// ---- Update of the parameter UI -------------------------------------------------------

void expectHidden(EffectInstance &fog, std::vector<int> hidden, std::vector<int> shown) {
    for (int j : hidden) EXPECT_TRUE(fog.stream(j).hidden()) << "parameter " << j << " should be hidden";
    for (int j : shown) EXPECT_FALSE(fog.stream(j).hidden()) << "parameter " << j << " should be shown";
}

// Parameters 9 to 11 must carry their expressions from kParamExpressions, indexed by parameter
// number, with expressions enabled.
void expectPositionExpressions(EffectInstance &fog) {
    for (int j = 9; j <= 11; ++j) {
        EXPECT_TRUE(fog.stream(j).expressionEnabled()) << j;
        EXPECT_EQ(fog.stream(j).expression(), zaridirode::kParamExpressions[j]) << j;
    }
}

TEST_F(ZaridirodeCommands, FirstUpdateInRegular) {
    EffectInstance &fog = applied();
    const CommandResult result = host.updateParamsUI(fog);
    EXPECT_EQ(result.err, PF_Err_NONE);
    // Regular mode hides Mode itself, the group end and the three positions, and shows the six
    // controls.
    expectHidden(fog, {1, 8, 9, 10, 11}, {2, 3, 4, 5, 6, 7});
    expectPositionExpressions(fog);
    for (int j : {1, 2, 3, 4, 5, 6, 7}) EXPECT_EQ(fog.stream(j).expression(), "") << j;
    // "Rolloff" is "Linear": "Density" is disabled in the array the host passed.
    ASSERT_GT(fog.lastParams().size(), 6u);
    // lastParams is the array passed in the last call; index 6 is Density, disabled while Rolloff
    // is Linear.
    EXPECT_TRUE(fog.lastParams()[6].ui_flags & PF_PUI_DISABLED);
    // Undo depth 0 means every undo group opened was also closed.
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(ZaridirodeCommands, UpdateInHiddenHidesEverything) {
    EffectInstance &fog = applied();
    // Mode 2 is Hidden.
    fog.stream(1).setNumber(2);
    EXPECT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
    expectHidden(fog, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, {});
    // Back to "Regular": the controls show again, the rest stays hidden.
    fog.stream(1).setNumber(1);
    EXPECT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
    expectHidden(fog, {1, 8, 9, 10, 11}, {2, 3, 4, 5, 6, 7});
}

TEST_F(ZaridirodeCommands, HidingGoesParameterByParameterInOrder) {
    EffectInstance &fog = applied();
    host.trace().enable();
    ASSERT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
    std::vector<int> order;
    std::vector<std::string> hideCalls;
    for (const TraceEntry &e : host.trace().entries()) {
        // Only version-4 stream fetches give the hiding order; fetches through other versions are
        // ignored.
        if (e.function == "AEGP_GetNewEffectStreamByIndex" && e.version == 4) order.push_back(streamIndexOf(e));
        // Stream suite version 9 carries the expression calls, left out so that only the hiding
        // sequence remains.
        if (e.suite == "AEGP Dynamic Stream Suite" || (e.suite == "AEGP Stream Suite" && e.version != 9)) {
            hideCalls.push_back(e.function + "/" + std::to_string(e.version));
        }
    }
    // Mode first, then the three positions and the group end, then the six controls.
    EXPECT_EQ(order, (std::vector<int>{1, 9, 10, 11, 8, 2, 3, 4, 5, 6, 7}));
    // Each: stream from version 4, flags read and hidden flag set through version 2, disposed through 7.
    ASSERT_EQ(hideCalls.size(), 44u);
    for (std::size_t k = 0; k < hideCalls.size(); k += 4) {
        EXPECT_EQ(hideCalls[k], "AEGP_GetNewEffectStreamByIndex/4");
        EXPECT_EQ(hideCalls[k + 1], "AEGP_GetDynamicStreamFlags/2");
        EXPECT_EQ(hideCalls[k + 2], "AEGP_SetDynamicStreamFlag/2");
        EXPECT_EQ(hideCalls[k + 3], "AEGP_DisposeStream/7");
    }
}

TEST_F(ZaridirodeCommands, DensityIsEnabledForTheExponentialLaws) {
    EffectInstance &fog = applied();
    // The loop ends on Linear (1), so the disabled flag must come back after Exponential cleared
    // it.
    for (int rolloff : {2, 3, 1}) {
        fog.stream(5).setNumber(rolloff);
        ASSERT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
        EXPECT_EQ((fog.lastParams()[6].ui_flags & PF_PUI_DISABLED) != 0, rolloff == 1) << rolloff;
    }
}

// A second update over expressions already in place must leave them unchanged and enabled.
TEST_F(ZaridirodeCommands, WritingThePositionExpressionsTwiceChangesNothing) {
    EffectInstance &fog = applied();
    ASSERT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
    ASSERT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
    expectPositionExpressions(fog);
}

TEST_F(ZaridirodeCommands, FailedEffectReferenceWritesAndHidesNothing) {
    EffectInstance &fog = applied();
    // With the effect reference refused, the update writes no expression and hides nothing, yet
    // Density's flag in the passed array is still expected disabled.
    host.faults().failAll("AEGP_GetNewEffectForEffect", A_Err_PARAMETER);
    const CommandResult result = host.updateParamsUI(fog);
    EXPECT_EQ(result.err, A_Err_PARAMETER);
    expectHidden(fog, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    for (int j = 1; j <= 11; ++j) EXPECT_EQ(fog.stream(j).expression(), "") << j;
    EXPECT_TRUE(fog.lastParams()[6].ui_flags & PF_PUI_DISABLED);
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(ZaridirodeCommands, FailedExpressionOnParameterTenStopsThere) {
    EffectInstance &fog = applied();
    // The second SetExpression call fails: parameter 9 is written, 10 and 11 are not, and nothing
    // is hidden, since hiding comes after the expressions.
    host.faults().failNth("AEGP Stream Suite/9/AEGP_SetExpression", 2, A_Err_PARAMETER);
    const CommandResult result = host.updateParamsUI(fog);
    EXPECT_EQ(result.err, A_Err_PARAMETER);
    EXPECT_EQ(fog.stream(9).expression(), zaridirode::kParamExpressions[9]);
    EXPECT_EQ(fog.stream(10).expression(), "");
    EXPECT_EQ(fog.stream(11).expression(), "");
    EXPECT_FALSE(fog.stream(11).expressionEnabled());
    expectHidden(fog, {}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(ZaridirodeCommands, MissingSuiteMidwayIs512WithEverythingClosed) {
    // Whichever suite is missing, the command ends with 512 and the strict report stays clean:
    // the effect reference is disposed, the id handle unlocked, the undo group closed.
    for (const char *suite : {"AEGP Stream Suite", "AEGP Dynamic Stream Suite", "AEGP PF Interface Suite",
                              "AEGP Effect Suite", "AEGP Utility Suite"}) {
        // A fresh instance per suite; unloadAll lets the strict report check that everything was
        // released.
        SCOPED_TRACE(suite);
        EffectInstance &fog = applied();
        host.faults().withholdSuite(suite);
        EXPECT_EQ(host.updateParamsUI(fog).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
        host.faults().clear();
        EXPECT_EQ(host.project().undoDepth(), 0);
        host.unloadAll();
        msv::test::expectCleanStrictReport(host);
    }
}

// ---- User changed a parameter ---------------------------------------------------------

TEST_F(ZaridirodeCommands, ModeChangeTogglesTheLayerBetweenQuietErrors) {
    EffectInstance &fog = applied();
    host.trace().enable();
    // Parameter 1 is Mode.
    const CommandResult result = host.userChangedParam(fog, 1);
    EXPECT_EQ(result.err, PF_Err_NONE);
    std::vector<std::string> calls;
    std::vector<std::string> flagArgs;
    for (const TraceEntry &e : host.trace().entries()) {
        // Suite acquisitions are traced too and left out of the sequence.
        if (e.suite == "SPBasicSuite") continue;
        calls.push_back(e.function);
        if (e.function == "AEGP_SetDynamicStreamFlag") flagArgs.push_back(e.args);
    }
    const std::vector<std::string> expected = {
        "AEGP_GetEffectLayer",   "AEGP_StartUndoGroup",       "AEGP_GetNewStreamRefForLayer",
        "AEGP_StartQuietErrors", "AEGP_SetDynamicStreamFlag", "AEGP_SetDynamicStreamFlag",
        "AEGP_EndQuietErrors",   "AEGP_DisposeStream",        "AEGP_EndUndoGroup"};
    std::vector<std::string> withoutHandles;
    for (const auto &c : calls) {
        // Calls whose name starts with host_ are dropped before comparing.
        if (c.rfind("host_", 0) != 0) withoutHandles.push_back(c);
    }
    // The layer's own stream is fetched inside one undo group, hidden and shown again under quiet
    // errors, then disposed before the group ends.
    EXPECT_EQ(withoutHandles, expected);
    // Hidden on, then off, neither undoable: (stream, 2, false, true) then (stream, 2, false, false).
    ASSERT_EQ(flagArgs.size(), 2u);
    EXPECT_NE(flagArgs[0].find(", 2, 0, 1"), std::string::npos) << flagArgs[0];
    EXPECT_NE(flagArgs[1].find(", 2, 0, 0"), std::string::npos) << flagArgs[1];
    const auto ends = host.trace().calls("AEGP_EndQuietErrors");
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].args.substr(0, 1), "0");  // quieted errors are not reported
    // Hiding and then showing leaves the layer's own stream shown.
    EXPECT_FALSE(fog.layer().ownStream().hidden());
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(ZaridirodeCommands, RolloffChangeSendsDensityToTheHost) {
    EffectInstance &fog = applied();
    // Rolloff 2 is Exponential; the change must send exactly one UI update, for Density at index
    // 6, with the changed-value flag set.
    fog.stream(5).setNumber(2);
    const CommandResult result = host.userChangedParam(fog, 5);
    EXPECT_EQ(result.err, PF_Err_NONE);
    ASSERT_EQ(fog.uiUpdates().size(), 1u);
    EXPECT_EQ(fog.uiUpdates()[0].index, 6);
    EXPECT_TRUE(fog.uiUpdates()[0].def.uu.change_flags & PF_ChangeFlag_CHANGED_VALUE);
    // The next update enables it.
    ASSERT_EQ(host.updateParamsUI(fog).err, PF_Err_NONE);
    EXPECT_FALSE(fog.lastParams()[6].ui_flags & PF_PUI_DISABLED);
}

TEST_F(ZaridirodeCommands, OtherParametersOnlyOpenAndCloseAnUndoGroup) {
    EffectInstance &fog = applied();
    // Every parameter other than Mode and Rolloff only looks up the layer and opens and closes an
    // undo group, and sends no UI update.
    for (PF_ParamIndex index : {2, 3, 4, 6, 7, 9}) {
        host.trace().clear();
        host.trace().enable();
        EXPECT_EQ(host.userChangedParam(fog, index).err, PF_Err_NONE) << index;
        std::vector<std::string> calls;
        for (const TraceEntry &e : host.trace().entries()) {
            if (e.suite != "SPBasicSuite" && e.function.rfind("host_", 0) != 0) calls.push_back(e.function);
        }
        EXPECT_EQ(calls, (std::vector<std::string>{"AEGP_GetEffectLayer", "AEGP_StartUndoGroup", "AEGP_EndUndoGroup"}))
            << index;
    }
    EXPECT_TRUE(fog.uiUpdates().empty());
}

TEST_F(ZaridirodeCommands, FailedLayerLookUpIsReturned) {
    EffectInstance &fog = applied();
    // With the layer look-up failing, its error is returned, no stream reference is taken, and one
    // undo group is still opened and closed.
    host.faults().failAll("AEGP_GetEffectLayer", A_Err_PARAMETER);
    host.trace().enable();
    EXPECT_EQ(host.userChangedParam(fog, 1).err, A_Err_PARAMETER);
    EXPECT_EQ(host.trace().count("AEGP_GetNewStreamRefForLayer"), 0u);
    EXPECT_EQ(host.trace().count("AEGP_StartUndoGroup"), 1u);
    EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), 1u);
}

TEST_F(ZaridirodeCommands, MissingSuiteInUserChangedParamIs512WithEverythingClosed) {
    for (const char *suite : {"AEGP Dynamic Stream Suite", "AEGP Stream Suite", "PF Param Utils Suite"}) {
        SCOPED_TRACE(suite);
        EffectInstance &fog = applied();
        host.faults().withholdSuite(suite);
        // The Param Utils case changes Rolloff, the path that sends a UI update; the other suites
        // are exercised through a Mode change.
        const PF_ParamIndex index = std::string(suite) == "PF Param Utils Suite" ? 5 : 1;
        EXPECT_EQ(host.userChangedParam(fog, index).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
        host.faults().clear();
        EXPECT_EQ(host.project().undoDepth(), 0);
        host.unloadAll();
        msv::test::expectCleanStrictReport(host);
    }
}

}  // namespace
