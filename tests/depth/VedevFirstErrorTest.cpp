// The depth effect's handlers when a clean-up step fails too: the first error is the command's
// result, a failing clean-up counts only when nothing failed before it.
#include "FirstError.h"
#include "HostTest.h"

#include <gtest/gtest.h>

namespace {

using namespace msv::host;
using msv::test::FirstErrorCase;
using msv::test::HostTest;
using msv::test::pluginPath;
using msv::test::runWithFailingCalls;

class VedevFirstError : public HostTest {
protected:
    EffectInstance &applied() {
        InstalledEffect &effect = host.loadEffect(pluginPath("MSV_Depth"));
        Composition &comp = host.project().addComposition();
        Layer &layer = comp.addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true);
        return host.applyEffect(layer, effect);
    }
};

// In command order: undo group, effect reference, expressions (stream, state, text, stream
// disposal), hiding, then the clean-up: effect reference disposal, end of the undo group.
TEST_F(VedevFirstError, UpdateParamsUI) {
    const FirstErrorCase cases[] = {
        {"expression text, then every clean-up",
         {{"AEGP Stream Suite/9/AEGP_SetExpression", A_Err_PARAMETER},
          {"AEGP Stream Suite/9/AEGP_DisposeStream", A_Err_GENERIC},
          {"AEGP_DisposeEffect", A_Err_ALLOC},
          {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_PARAMETER},
        {"expression stream disposal, then effect disposal and undo",
         {{"AEGP Stream Suite/9/AEGP_DisposeStream", A_Err_GENERIC},
          {"AEGP_DisposeEffect", A_Err_ALLOC},
          {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_GENERIC},
        {"hiding, then effect disposal and undo",
         {{"AEGP_SetDynamicStreamFlag", A_Err_PARAMETER},
          {"AEGP_DisposeEffect", A_Err_ALLOC},
          {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_PARAMETER},
        {"effect reference, then undo",
         {{"AEGP_GetNewEffectForEffect", A_Err_PARAMETER}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_PARAMETER},
        {"effect disposal, then undo",
         {{"AEGP_DisposeEffect", A_Err_ALLOC}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_ALLOC},
        {"undo alone", {{"AEGP_EndUndoGroup", A_Err_STRUCT}}, A_Err_STRUCT},
    };
    for (const FirstErrorCase &c : cases) {
        EffectInstance &depth = applied();
        EXPECT_EQ(runWithFailingCalls(host, c, [&] { return host.updateParamsUI(depth).err; }), c.expected) << c.name;
        EXPECT_EQ(host.project().undoDepth(), 0) << c.name;
        host.unloadAll();
        host.clearStrictReport();
    }
}

// Undo group, layer look-up, then for "Mode" (1) the layer stream, toggled and disposed; the
// undo group's end is the clean-up.
TEST_F(VedevFirstError, UserChangedParam) {
    const FirstErrorCase cases[] = {
        {"layer, then undo",
         {{"AEGP_GetEffectLayer", A_Err_PARAMETER}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_PARAMETER},
        {"layer stream, then undo",
         {{"AEGP_GetNewStreamRefForLayer", A_Err_ALLOC}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_ALLOC},
        // Either quiet-error call's failure is the command's result, ahead of the stream's disposal.
        {"start of quiet errors, then disposal and undo",
         {{"AEGP_StartQuietErrors", A_Err_PARAMETER},
          {"AEGP Stream Suite/7/AEGP_DisposeStream", A_Err_GENERIC},
          {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_PARAMETER},
        {"end of quiet errors, then disposal",
         {{"AEGP_EndQuietErrors", A_Err_ALLOC}, {"AEGP Stream Suite/7/AEGP_DisposeStream", A_Err_GENERIC}},
         A_Err_ALLOC},
        {"layer stream disposal, then undo",
         {{"AEGP Stream Suite/7/AEGP_DisposeStream", A_Err_GENERIC}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_GENERIC},
        {"undo alone", {{"AEGP_EndUndoGroup", A_Err_STRUCT}}, A_Err_STRUCT},
    };
    for (const FirstErrorCase &c : cases) {
        EffectInstance &depth = applied();
        EXPECT_EQ(runWithFailingCalls(host, c, [&] { return host.userChangedParam(depth, 1).err; }), c.expected)
            << c.name;
        EXPECT_EQ(host.project().undoDepth(), 0) << c.name;
        host.unloadAll();
        host.clearStrictReport();
    }
}

// Quiet errors that could not be started are not ended, and the layer's hidden flag is not touched
// outside them (the host would show its errors); the layer stream is still disposed.
TEST_F(VedevFirstError, QuietErrorsThatCannotStartLeaveTheLayerAlone) {
    EffectInstance &depth = applied();
    host.faults().failAll("AEGP_StartQuietErrors", A_Err_PARAMETER);
    host.trace().enable();
    EXPECT_EQ(host.userChangedParam(depth, 1).err, A_Err_PARAMETER);
    host.trace().enable(false);
    host.faults().clear();
    EXPECT_EQ(host.trace().count("AEGP_SetDynamicStreamFlag"), 0u);
    EXPECT_EQ(host.trace().count("AEGP_EndQuietErrors"), 0u);
    EXPECT_EQ(host.trace().count("AEGP_DisposeStream"), 1u);
    EXPECT_EQ(host.project().undoDepth(), 0);
}

}  // namespace
