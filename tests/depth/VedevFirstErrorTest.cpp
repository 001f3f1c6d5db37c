// The depth effect's handlers when a clean-up step fails too: the first error is the command's
// result, a failing clean-up counts only when nothing failed before it.
#include "FirstError.h"
#include "HostTest.h"

#include <gtest/gtest.h>

namespace {

using namespace msv::host;
using namespace msv::test;

class VedevFirstError : public HostTest {};

TEST_F(VedevFirstError, UpdateParamsUI) {
    expectFirstErrorWins(host, pluginPath("MSV_Depth"), linkedParamsUiCases(),
                         [&](EffectInstance &depth) { return host.updateParamsUI(depth).err; });
}

TEST_F(VedevFirstError, UserChangedParam) {
    expectFirstErrorWins(host, pluginPath("MSV_Depth"), modeToggleCases(),
                         [&](EffectInstance &depth) { return host.userChangedParam(depth, 1).err; });
}

TEST_F(VedevFirstError, QuietErrorsThatCannotStartLeaveTheLayerAlone) {
    InstalledEffect &effect = host.loadEffect(pluginPath("MSV_Depth"));
    Layer &layer = host.project().addComposition().addSolid("Plane", A_Color{1, 1, 1, 1}, 100, 100, true);
    expectQuietErrorsThatCannotStartLeaveTheLayerAlone(host, host.applyEffect(layer, effect));
}

}  // namespace
