// Every command the host can send the back-face effect, with every host call failing in turn, every
// suite withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "ReversaParams.h"
#include "Sweep.h"

#include <gtest/gtest.h>

namespace {

using msv::host::Depth;
using msv::host::EffectInstance;
using msv::host::Host;
using msv::test::EffectSweep;
using msv::test::Injection;
using msv::test::SweepCommand;
using msv::test::sweepRender;
using namespace reversa;

// Where the back-face effect's design answers otherwise than "the injected error wins".
std::optional<A_Err> exceptions(const SweepCommand &command, const Injection &injection) {
    // A failed 3D query counts as "not 3D": the layer is refused with 513 and its message.
    if (command.name == "user changed 1" && msv::test::failsCall(injection, "AEGP_IsLayer3D")) {
        return PF_Err_INVALID_INDEX;
    }
    return std::nullopt;
}

TEST(ReversaSweep, EveryCommandSurvivesEveryFailure) {
    // The layer turned away from the camera, with a backside layer chosen and mirrored both ways, so
    // that frame set-up sizes the output for the backside and the render draws it.
    const EffectSweep reversa("MSV_Reversa", [](Host &host, EffectInstance &instance) {
        msv::host::Composition &comp = *host.project().compositions().at(0);
        msv::test::chooseLayer(instance, kParamBacksideLayer,
                               comp.addSolid("Back", A_Color{1, 0.1, 0.9, 0.3}, 6, 4, false));
        instance.stream(kParamFlipHorizontally).setNumber(1);
        instance.stream(kParamFlipVertically).setNumber(1);
        instance.layer().transform.rotation.y = 180;
    });
    std::vector<SweepCommand> commands = reversa.shell();
    commands.insert(commands.end(), {
                                        reversa.command("sequence re-setup", PF_Cmd_SEQUENCE_RESETUP),
                                        reversa.userChanged(kParamBacksideLayer),
                                        reversa.updateParamsUI(),
                                        reversa.render("render 8-bit", sweepRender(Depth::k8)),
                                        reversa.render("render 16-bit", sweepRender(Depth::k16)),
                                    });
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Reversa", commands, exceptions));
}

}  // namespace
