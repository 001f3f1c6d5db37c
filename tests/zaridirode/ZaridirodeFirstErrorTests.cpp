// The fog effect's handlers when a clean-up step fails too: the first error is the command's
// result, a failing clean-up counts only when nothing failed before it.
#include "FirstError.h"
#include "HostTest.h"

#include <gtest/gtest.h>

namespace {

using namespace msv::host;
using namespace msv::test;

class ZaridirodeFirstError : public HostTest {};

TEST_F(ZaridirodeFirstError, UpdateParamsUI) {
    expectFirstErrorWins(host, pluginPath("MSV_Zaridirode"), linkedParamsUiCases(),
                         [&](EffectInstance &fog) { return host.updateParamsUI(fog).err; });
}

TEST_F(ZaridirodeFirstError, UserChangedParam) {
    expectFirstErrorWins(host, pluginPath("MSV_Zaridirode"), modeToggleCases(),
                         [&](EffectInstance &fog) { return host.userChangedParam(fog, 1).err; });
    // "Rolloff" (5) sends "Density" to the host: that call's failure wins over the undo group's end.
    expectFirstErrorWins(host, pluginPath("MSV_Zaridirode"),
                         {{"parameter UI, then undo",
                           {{"PF_UpdateParamUI", A_Err_PARAMETER}, {"AEGP_EndUndoGroup", A_Err_STRUCT}},
                           A_Err_PARAMETER}},
                         [&](EffectInstance &fog) { return host.userChangedParam(fog, 5).err; });
}

TEST_F(ZaridirodeFirstError, QuietErrorsThatCannotStartLeaveTheLayerAlone) {
    InstalledEffect &effect = host.loadEffect(pluginPath("MSV_Zaridirode"));
    Layer &layer = host.project().addComposition().addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true);
    expectQuietErrorsThatCannotStartLeaveTheLayerAlone(host, host.applyEffect(layer, effect));
}

}  // namespace
