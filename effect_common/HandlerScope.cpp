/*
 * Implements HandlerScope's opening and closing steps, each of which writes into the shared err_
 * by binding a local `err` reference to it for the MSV_ERR and MSV_CLEANUP idioms. Steps open in a
 * fixed order (undo group, plug-in id, effect reference, which needs the id), and closeAll undoes
 * them in reverse.
 */
#include "HandlerScope.h"

#include "EffectCommon.h"
#include "ErrorIdiom.h"

namespace effect_common {

HandlerScope::HandlerScope(PF_InData *in_data, const AEGP_SuiteHandler &suites)
    : in_data_(in_data), suites_(suites), utility_(suites.UtilitySuite3()) {}

HandlerScope::~HandlerScope() { closeAll(false); }

void HandlerScope::openUndoGroup(const A_char *name) {
    const A_Err undoErr = utility_->AEGP_StartUndoGroup(name);
    // Set only when the group actually started, so closeAll never ends a group that failed to
    // open.
    undoOpen_ = undoErr == A_Err_NONE;
    PF_Err &err = err_;
    MSV_CLEANUP(undoErr);
}

void HandlerScope::lockPluginId() {
    PF_Err &err = err_;
    MSV_ERR(LockPluginId(in_data_, &pluginId_, &idHandle_));
}

void HandlerScope::getEffect(int disposalVersion) {
    if (err_) return;
    // The disposal's suite before the reference exists, so nothing can throw while it is held.
    switch (disposalVersion) {
    case 3: disposeEffect_ = suites_.EffectSuite3()->AEGP_DisposeEffect; break;
    case 2: disposeEffect_ = suites_.EffectSuite2()->AEGP_DisposeEffect; break;
    // Any version other than 2 or 3, including 1, falls back to version 1's disposal.
    default: disposeEffect_ = suites_.EffectSuite1()->AEGP_DisposeEffect; break;
    }
    PF_Err &err = err_;
    MSV_ERR(suites_.PFInterfaceSuite1()->AEGP_GetNewEffectForEffect(pluginId_, in_data_->effect_ref, &effect_));
}

void HandlerScope::disposeEffect() { disposeEffectInto(err_); }

void HandlerScope::disposeEffectInto(PF_Err &err) {
    if (!effect_) return;
    MSV_CLEANUP(disposeEffect_(effect_));
    // Cleared so that a later closeAll does not dispose the reference a second time.
    effect_ = nullptr;
}

PF_Err HandlerScope::close() {
    closeAll(true);
    return err_;
}

void HandlerScope::closeAll(bool counts) {
    // With counts false, clean-up errors land in this copy and are dropped, so the destructor
    // leaves err_ as it was.
    PF_Err ignored = err_;
    PF_Err &err = counts ? err_ : ignored;
    disposeEffectInto(err);
    if (idHandle_) {
        UnlockPluginId(in_data_, idHandle_);
        idHandle_ = nullptr;
    }
    if (undoOpen_) {
        undoOpen_ = false;
        MSV_CLEANUP(utility_->AEGP_EndUndoGroup());
    }
}

}  // namespace effect_common
