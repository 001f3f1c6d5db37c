// The depth effect's parameter-UI update and user-changed-parameter commands: hidden flags by
// "Mode", the position expressions, the order and versions of the stream calls, and the error paths.
#include "VedevTestSupport.h"

#include <string>
#include <vector>

namespace {

using namespace vedev_test;
using msv::host::EffectInstance;
using msv::host::TraceEntry;

// The parameter index of a traced AEGP_GetNewEffectStreamByIndex call: its third argument.
PF_ParamIndex streamIndexOf(const TraceEntry &entry) {
    // Skips past two ", " separators, so for args "a, b, 9" start lands on the 9.
    std::size_t start = 0;
    for (int skip = 0; skip < 2; ++skip) start = entry.args.find(", ", start) + 2;
    // stol stops at the first non-digit, so any arguments after the third are ignored.
    return static_cast<PF_ParamIndex>(std::stol(entry.args.substr(start)));
}

// Each test gets a fresh scene with every parameter shown, which the error tests compare against
// with an all-dot map.
class VedevParamsUiTest : public VedevTest {
protected:
    void SetUp() override {
        VedevTest::SetUp();
        scene = makeScene(4, 2, 1.0, 1.0);
    }

    EffectInstance &effect() { return *scene.effect; }
    bool hidden(PF_ParamIndex index) { return effect().stream(index).hidden(); }

    // The hidden flag of parameters 1 to 12, as a string of 'H' (hidden) and '.' (shown).
    std::string hiddenMap() {
        std::string map;
        // The map's first character is parameter 1 (kMode) and its last is parameter 12
        // (kTransformEnd).
        for (PF_ParamIndex index = kMode; index <= kTransformEnd; ++index) map += hidden(index) ? 'H' : '.';
        return map;
    }

    // Trace entries of the AEGP suites only ("suite/version/function"), in call order.
    std::vector<std::string> suiteCalls() {
        std::vector<std::string> calls;
        for (const TraceEntry &entry : host.trace().entries()) {
            // rfind at position 0 is a prefix test, keeping only entries whose suite starts with
            // "AEGP ".
            if (entry.suite.rfind("AEGP ", 0) == 0) {
                // Keeping the version in the string lets the expected lists check that each call
                // uses the right suite version.
                calls.push_back(entry.suite + "/" + std::to_string(entry.version) + "/" + entry.function);
            }
        }
        return calls;
    }

    DepthScene scene;
};

// Regular mode: parameter 1 and parameters 8 to 11 hidden, 2 to 7 shown. An undo depth of 0 shows
// the undo group was closed.
TEST_F(VedevParamsUiTest, RegularModeShowsTheControlsAndHidesTheRest) {
    ASSERT_EQ(host.updateParamsUI(effect()).err, PF_Err_NONE);
    //                     1 2 3 4 5 6 7 8 9 10 11 12 (the group's end is never touched)
    EXPECT_EQ(hiddenMap(), "H......HHHH.");
    EXPECT_EQ(host.project().undoDepth(), 0);
}

// Switching back to regular must show parameters 2 to 7 again, so an update does more than hide.
TEST_F(VedevParamsUiTest, HiddenModeHidesEveryParameterUpToPositionZ) {
    setParam(effect(), kMode, kHidden);
    ASSERT_EQ(host.updateParamsUI(effect()).err, PF_Err_NONE);
    EXPECT_EQ(hiddenMap(), "HHHHHHHHHHH.");

    setParam(effect(), kMode, kRegular);
    ASSERT_EQ(host.updateParamsUI(effect()).err, PF_Err_NONE);
    EXPECT_EQ(hiddenMap(), "H......HHHH.");
}

TEST_F(VedevParamsUiTest, PositionsCarryTheDepthTableExpressionsOnceAfterTwoUpdates) {
    // Clearing the trace each pass makes the count of 3 cover that pass alone. The second pass
    // checks that repeating the update leaves each expression as it was, set once.
    for (int pass = 0; pass < 2; ++pass) {
        host.trace().clear();
        host.trace().enable();
        ASSERT_EQ(host.updateParamsUI(effect()).err, PF_Err_NONE);
        EXPECT_EQ(host.trace().count("AEGP_SetExpression"), 3u);
        EXPECT_EQ(effect().stream(kPositionX).expression(), kPositionExpressionX);
        EXPECT_EQ(effect().stream(kPositionY).expression(), kPositionExpressionY);
        EXPECT_EQ(effect().stream(kPositionZ).expression(), kPositionExpressionZ);
        for (PF_ParamIndex index = kPositionX; index <= kPositionZ; ++index) {
            EXPECT_TRUE(effect().stream(index).expressionEnabled()) << "parameter " << index;
        }
    }
    // Parameters outside the three positions must keep empty expressions.
    for (PF_ParamIndex index = kMode; index <= kTransform; ++index) {
        EXPECT_EQ(effect().stream(index).expression(), "") << "parameter " << index;
    }
}

// The expected order is the undo group, the effect reference, three expression blocks on Stream
// Suite version 9, eleven hiding blocks on version 8, then the effect's disposal and the group's
// end.
TEST_F(VedevParamsUiTest, UpdateCallsTheSuitesInOrderWithTheirVersions) {
    host.trace().enable();
    ASSERT_EQ(host.updateParamsUI(effect()).err, PF_Err_NONE);

    std::vector<std::string> expected = {"AEGP Utility Suite/3/AEGP_StartUndoGroup",
                                         "AEGP PF Interface Suite/1/AEGP_GetNewEffectForEffect"};
    for (int j = 0; j < 3; ++j) {
        expected.push_back("AEGP Stream Suite/9/AEGP_GetNewEffectStreamByIndex");
        expected.push_back("AEGP Stream Suite/9/AEGP_SetExpressionState");
        expected.push_back("AEGP Stream Suite/9/AEGP_SetExpression");
        expected.push_back("AEGP Stream Suite/9/AEGP_DisposeStream");
    }
    // Eleven blocks, one for each of parameters 1 to 11.
    for (int hide = 0; hide < 11; ++hide) {
        expected.push_back("AEGP Stream Suite/8/AEGP_GetNewEffectStreamByIndex");
        expected.push_back("AEGP Dynamic Stream Suite/2/AEGP_GetDynamicStreamFlags");
        expected.push_back("AEGP Dynamic Stream Suite/2/AEGP_SetDynamicStreamFlag");
        expected.push_back("AEGP Stream Suite/8/AEGP_DisposeStream");
    }
    expected.push_back("AEGP Effect Suite/1/AEGP_DisposeEffect");
    expected.push_back("AEGP Utility Suite/3/AEGP_EndUndoGroup");
    EXPECT_EQ(suiteCalls(), expected);

    // The expression streams are 9, 10, 11; the hidden flags go to 8, 1, 9, 10, 11, then 2 to 7.
    std::vector<PF_ParamIndex> streamOrder;
    for (const TraceEntry &entry : host.trace().calls("AEGP_GetNewEffectStreamByIndex")) {
        streamOrder.push_back(streamIndexOf(entry));
    }
    // The expressions go to 9, 10, 11, then the flags go to 8, 1, 9, 10, 11 and 2 to 7, fourteen
    // fetches in all.
    EXPECT_EQ(streamOrder, (std::vector<PF_ParamIndex>{9, 10, 11, 8, 1, 9, 10, 11, 2, 3, 4, 5, 6, 7}));
}

// Without an effect reference no stream is fetched at all, yet the undo group is still ended
// exactly once.
TEST_F(VedevParamsUiTest, FailedEffectReferenceWritesNothingAndClosesTheUndoGroup) {
    host.faults().failAll("AEGP_GetNewEffectForEffect", A_Err_GENERIC);
    host.trace().enable();
    EXPECT_EQ(host.updateParamsUI(effect()).err, A_Err_GENERIC);
    EXPECT_EQ(hiddenMap(), "............");
    for (PF_ParamIndex index = kPositionX; index <= kPositionZ; ++index) {
        EXPECT_EQ(effect().stream(index).expression(), "") << "parameter " << index;
        EXPECT_FALSE(effect().stream(index).expressionEnabled()) << "parameter " << index;
    }
    EXPECT_EQ(host.trace().count("AEGP_GetNewEffectStreamByIndex"), 0u);
    EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), 1u);
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(VedevParamsUiTest, FailedExpressionOnPositionYStopsBeforePositionZAndHidesNothing) {
    // The second SetExpression call is Position Y's, since Position X's comes first.
    host.faults().failNth("AEGP Stream Suite/9/AEGP_SetExpression", 2, A_Err_PARAMETER);
    EXPECT_EQ(host.updateParamsUI(effect()).err, A_Err_PARAMETER);
    EXPECT_EQ(effect().stream(kPositionX).expression(), kPositionExpressionX);
    EXPECT_EQ(effect().stream(kPositionY).expression(), "");
    EXPECT_EQ(effect().stream(kPositionZ).expression(), "");
    EXPECT_FALSE(effect().stream(kPositionZ).expressionEnabled());
    // Hiding comes after all three expressions, so a failed expression leaves every flag as it
    // was.
    EXPECT_EQ(hiddenMap(), "............");
    EXPECT_EQ(host.project().undoDepth(), 0);
}

TEST_F(VedevParamsUiTest, FailedHidingStopsAtThatParameter) {
    // The third flag set is Position X's (after the group and "Mode").
    host.faults().failNth("AEGP_SetDynamicStreamFlag", 3, A_Err_PARAMETER);
    EXPECT_EQ(host.updateParamsUI(effect()).err, A_Err_PARAMETER);
    // Parameters 8 and 1 are hidden before the failure. Position X's failed call leaves it shown,
    // and nothing after it is touched.
    EXPECT_EQ(hiddenMap(), "H......H....");
}

TEST_F(VedevParamsUiTest, MissingHidingSuiteLeavesNothingOpen) {
    // Withholding the version-8 Stream Suite, which the hiding blocks use, makes the update fail
    // with PF_Err_INTERNAL_STRUCT_DAMAGED.
    host.faults().withholdSuite("AEGP Stream Suite", 8);
    EXPECT_EQ(host.updateParamsUI(effect()).err, PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_EQ(host.project().undoDepth(), 0);
    // The effect reference and the id handle's lock are given back: the strict report stays clean.
}

// A Mode change sets two flags on the layer's own stream inside quiet errors, disposes that stream
// with Stream Suite version 7 and closes the undo group.
TEST_F(VedevParamsUiTest, ModeChangeTogglesTheLayerStreamQuietly) {
    host.trace().enable();
    ASSERT_EQ(host.userChangedParam(effect(), kMode).err, PF_Err_NONE);
    const std::vector<std::string> expected = {
        "AEGP Utility Suite/3/AEGP_StartUndoGroup",
        "AEGP PF Interface Suite/1/AEGP_GetEffectLayer",
        "AEGP Dynamic Stream Suite/2/AEGP_GetNewStreamRefForLayer",
        "AEGP Utility Suite/11/AEGP_StartQuietErrors",
        "AEGP Dynamic Stream Suite/2/AEGP_SetDynamicStreamFlag",
        "AEGP Dynamic Stream Suite/2/AEGP_SetDynamicStreamFlag",
        "AEGP Utility Suite/11/AEGP_EndQuietErrors",
        "AEGP Stream Suite/7/AEGP_DisposeStream",
        "AEGP Utility Suite/3/AEGP_EndUndoGroup",
    };
    EXPECT_EQ(suiteCalls(), expected);
    // After the two flag sets, the layer's stream ends up not hidden.
    EXPECT_FALSE(scene.layer->ownStream().hidden());
    // The controls themselves follow at the next update, not here.
    EXPECT_EQ(hiddenMap(), "............");
}

// Even when every flag call fails, the toggle reports no error.
TEST_F(VedevParamsUiTest, ModeToggleIgnoresTheFlagCallsResults) {
    host.faults().failAll("AEGP_SetDynamicStreamFlag", A_Err_PARAMETER);
    EXPECT_EQ(host.userChangedParam(effect(), kMode).err, PF_Err_NONE);
}

// Parameters from kMinInput to kTransformEnd never reach the stream suites: only the undo group
// and the layer lookup are called.
TEST_F(VedevParamsUiTest, OtherParametersOnlyOpenAndCloseAnUndoGroup) {
    for (PF_ParamIndex index = kMinInput; index <= kTransformEnd; ++index) {
        host.trace().clear();
        host.trace().enable();
        EXPECT_EQ(host.userChangedParam(effect(), index).err, PF_Err_NONE) << "parameter " << index;
        const std::vector<std::string> expected = {"AEGP Utility Suite/3/AEGP_StartUndoGroup",
                                                   "AEGP PF Interface Suite/1/AEGP_GetEffectLayer",
                                                   "AEGP Utility Suite/3/AEGP_EndUndoGroup"};
        EXPECT_EQ(suiteCalls(), expected) << "parameter " << index;
    }
}

// A failed layer lookup is returned for Mode and for other parameters alike; no layer stream is
// fetched, and the undo group is still closed.
TEST_F(VedevParamsUiTest, FailedLayerLookUpIsTheResult) {
    host.faults().failAll("AEGP_GetEffectLayer", A_Err_STRUCT);
    host.trace().enable();
    EXPECT_EQ(host.userChangedParam(effect(), kMode).err, A_Err_STRUCT);
    EXPECT_EQ(host.userChangedParam(effect(), kCurve).err, A_Err_STRUCT);
    EXPECT_EQ(host.trace().count("AEGP_GetNewStreamRefForLayer"), 0u);
    EXPECT_EQ(host.project().undoDepth(), 0);
}

// When the layer stream cannot be fetched, no flag is set and the allocation error is the result.
TEST_F(VedevParamsUiTest, FailedLayerStreamIsTheResult) {
    host.faults().failAll("AEGP_GetNewStreamRefForLayer", A_Err_ALLOC);
    host.trace().enable();
    EXPECT_EQ(host.userChangedParam(effect(), kMode).err, A_Err_ALLOC);
    EXPECT_EQ(host.trace().count("AEGP_SetDynamicStreamFlag"), 0u);
    EXPECT_EQ(host.project().undoDepth(), 0);
}

}  // namespace
