// What an effect handler that edits the project opens around its work: an undo group with no
// name, the plug-in id (its handle locked) and an AEGP reference to the effect instance. The
// scope keeps the command's first error and closes what it opened on every way out: close() on
// the ordinary one, where a clean-up's error counts only when none came before; the destructor
// when an exception leaves the handler, where clean-up errors no longer matter.
#pragma once

#include "AEGP_SuiteHandler.h"
#include "host_api.h"

namespace effect_common {

class HandlerScope {
public:
    // Acquires the undo group's suite before anything is opened, so that a missing suite
    // throws with nothing to close.
    HandlerScope(PF_InData *in_data, const AEGP_SuiteHandler &suites);
    ~HandlerScope();

    HandlerScope(const HandlerScope &) = delete;
    HandlerScope &operator=(const HandlerScope &) = delete;

    // The command's error so far; handlers run their own steps on it with MSV_ERR.
    PF_Err &err() { return err_; }

    // Opens the undo group even after an earlier error: the group frames the whole handler.
    // Its error counts only when none came before; a group that failed to open is not closed.
    // The group has no name: an empty one unless the effect passes a null one.
    void openUndoGroup(const A_char *name = "");
    // Locks the id handle and reads the id; skipped after an error.
    void lockPluginId();
    // Gets the effect reference for this instance (needs the plug-in id); skipped after an error.
    // It is disposed through "AEGP Effect Suite" of the version the effect names (1, 2 or 3).
    void getEffect(int disposalVersion = 1);

    // Disposes the effect reference now, for a handler whose clean-up disposes it before what it
    // obtained through it; its error counts only when none came before.
    void disposeEffect();

    AEGP_PluginID pluginId() const { return pluginId_; }
    AEGP_EffectRefH effect() const { return effect_; }

    // Disposes the effect reference, unlocks the id handle and closes the undo group, then
    // returns the command's error.
    PF_Err close();

private:
    // Disposes the effect reference, if any; its error goes to `err` as a clean-up's does.
    void disposeEffectInto(PF_Err &err);
    void closeAll(bool counts);

    PF_InData *in_data_;
    const AEGP_SuiteHandler &suites_;
    const AEGP_UtilitySuite3 *utility_;
    A_Err (*disposeEffect_)(AEGP_EffectRefH) = nullptr;
    PF_Err err_ = PF_Err_NONE;
    bool undoOpen_ = false;
    PF_Handle idHandle_ = nullptr;
    AEGP_PluginID pluginId_ = 0;
    AEGP_EffectRefH effect_ = nullptr;
};

}  // namespace effect_common
