// Runs one effect command with chosen host calls failing, to check that the first error wins
// when a clean-up step (disposing a stream or an effect reference, ending the undo group) fails
// after an earlier step has already failed.
#pragma once

#include "msv_host/msv_host.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace msv::test {

struct FailingCall {
    std::string function;  // as Faults names it, optionally "Suite/version/function"
    A_Err err;
};

struct FirstErrorCase {
    std::string name;
    std::vector<FailingCall> failing;  // every call of each fails
    A_Err expected;
};

// Sets up the faults, runs the command and returns its error. Every failing call must have been
// reached (else the case proves nothing). A failed clean-up leaves its object or undo group
// behind on purpose; the host's report of that is read and cleared here.
inline PF_Err runWithFailingCalls(msv::host::Host &host, const FirstErrorCase &c,
                                  const std::function<PF_Err()> &command) {
    host.trace().clear();
    host.trace().enable();
    for (const FailingCall &f : c.failing) host.faults().failAll(f.function, f.err);
    const PF_Err err = command();
    host.faults().clear();
    host.trace().enable(false);
    for (const FailingCall &f : c.failing) {
        const std::string plain = f.function.substr(f.function.rfind('/') + 1);
        EXPECT_GT(host.trace().count(plain), 0u) << c.name << ": " << f.function << " was never called";
    }
    host.clearStrictReport();
    return err;
}

// The handlers the fog and the depth effect share: "Mode"'s layer stream in user-changed-param and
// the linked parameters' expressions in update-params-UI. Each failing call gets its own code, so the
// result names the step that won.
inline std::vector<FirstErrorCase> linkedParamsUiCases() {
    // In command order: undo group, effect reference, expressions (stream, state, text, stream
    // disposal), hiding, then the clean-up: effect reference disposal, end of the undo group.
    return {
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
        {"effect disposal alone", {{"AEGP_DisposeEffect", A_Err_ALLOC}}, A_Err_ALLOC},
        {"undo alone", {{"AEGP_EndUndoGroup", A_Err_STRUCT}}, A_Err_STRUCT},
    };
}

// "Mode" (1): layer look-up and undo group, the layer stream, toggled inside quiet errors and
// disposed; the undo group's end is the clean-up.
inline std::vector<FirstErrorCase> modeToggleCases() {
    return {
        {"layer, then undo",
         {{"AEGP_GetEffectLayer", A_Err_PARAMETER}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_PARAMETER},
        {"layer stream, then undo",
         {{"AEGP_GetNewStreamRefForLayer", A_Err_ALLOC}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
         A_Err_ALLOC},
        // Quiet errors that cannot be started are not ended, and the flag is left alone; either
        // quiet-error call's failure is the command's result, ahead of the stream's disposal.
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
}

// Runs each case on a fresh instance of the plug-in on a 3D solid; the command must leave no undo
// group open whatever failed.
inline void expectFirstErrorWins(msv::host::Host &host, const std::filesystem::path &plugin,
                                 const std::vector<FirstErrorCase> &cases,
                                 const std::function<PF_Err(msv::host::EffectInstance &)> &command) {
    for (const FirstErrorCase &c : cases) {
        msv::host::InstalledEffect &effect = host.loadEffect(plugin);
        msv::host::Layer &layer =
            host.project().addComposition().addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true);
        msv::host::EffectInstance &instance = host.applyEffect(layer, effect);
        EXPECT_EQ(runWithFailingCalls(host, c, [&] { return command(instance); }), c.expected) << c.name;
        EXPECT_EQ(host.project().undoDepth(), 0) << c.name;
        host.unloadAll();
        host.clearStrictReport();
    }
}

// Quiet errors that could not be started are not ended, and the layer's hidden flag is not touched
// outside them (the host would show its errors); the layer stream is still disposed.
inline void expectQuietErrorsThatCannotStartLeaveTheLayerAlone(msv::host::Host &host,
                                                               msv::host::EffectInstance &instance) {
    host.faults().failAll("AEGP_StartQuietErrors", A_Err_PARAMETER);
    host.trace().enable();
    EXPECT_EQ(host.userChangedParam(instance, 1).err, A_Err_PARAMETER);
    host.trace().enable(false);
    host.faults().clear();
    EXPECT_EQ(host.trace().count("AEGP_SetDynamicStreamFlag"), 0u);
    EXPECT_EQ(host.trace().count("AEGP_EndQuietErrors"), 0u);
    EXPECT_EQ(host.trace().count("AEGP_DisposeStream"), 1u);
    EXPECT_EQ(host.project().undoDepth(), 0);
}

}  // namespace msv::test
