// Every command the host can send the fog effect, with every host call failing in turn, every suite
// withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "Sweep.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

namespace {

using msv::host::Depth;
using msv::test::EffectSweep;
using msv::test::Injection;
using msv::test::SweepCommand;
using msv::test::sweepRender;

// Where the fog effect's design answers otherwise than "the injected error wins".
std::optional<A_Err> exceptions(const SweepCommand &command, const Injection &injection) {
    // The "Mode" refresh's flag calls and each hidden parameter's stream disposal (stream suite 7).
    if (msv::test::ignoredByModeHandlers(command, injection, 7)) return 0;
    // Without the pixel-format suite the user is told and the render goes on.
    if (command.name.find("render") != std::string::npos && msv::test::refusesSuite(injection, "PF World Suite")) {
        return 0;
    }
    // The smart render checks its parameters in again without looking at the results.
    if (msv::test::failsCall(injection, "checkin_param")) return 0;
    return std::nullopt;
}

TEST(ZaridirodeSweep, EveryCommandSurvivesEveryFailure) {
    // Exponential fog so that the density parameter is live and the kernels use it.
    const EffectSweep fog("MSV_Zaridirode", [](msv::host::Host &, msv::host::EffectInstance &instance) {
        instance.stream(zaridirode::kParamRolloff).setNumber(2);
    });
    std::vector<SweepCommand> commands = fog.shell();
    commands.insert(commands.end(), {
                                        fog.command("sequence re-setup", PF_Cmd_SEQUENCE_RESETUP),
                                        fog.command("frame set-up", PF_Cmd_FRAME_SETUP),
                                        fog.command("event", PF_Cmd_EVENT),
                                        fog.command("arbitrary data", PF_Cmd_ARBITRARY_CALLBACK),
                                        fog.userChanged(zaridirode::kParamMode),
                                        fog.userChanged(zaridirode::kParamRolloff),
                                        fog.updateParamsUI(),
                                        fog.preRender(sweepRender(Depth::k8)),
                                        fog.render("render 8-bit", sweepRender(Depth::k8, PF_Quality_HI, true)),
                                        fog.render("smart render 8-bit", sweepRender(Depth::k8)),
                                        fog.render("smart render 16-bit", sweepRender(Depth::k16)),
                                        fog.render("smart render 32-bit", sweepRender(Depth::k32)),
                                    });
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Zaridirode", commands, exceptions));
}

}  // namespace
