// Every command the host can send the depth effect, with every host call failing in turn, every suite
// withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "Sweep.h"
#include "VedevParams.h"

#include <gtest/gtest.h>

namespace {

using msv::host::Depth;
using msv::test::EffectSweep;
using msv::test::Injection;
using msv::test::SweepCommand;
using msv::test::sweepRender;

// Where the depth effect's design answers otherwise than "the injected error wins".
std::optional<A_Err> exceptions(const SweepCommand &command, const Injection &injection) {
    // The "Mode" refresh's flag calls and each hidden parameter's stream disposal (stream suite 8).
    if (msv::test::ignoredByModeHandlers(command, injection, 8)) return 0;
    return std::nullopt;
}

TEST(VedevSweep, EveryCommandSurvivesEveryFailure) {
    const EffectSweep depth("MSV_Depth");
    std::vector<SweepCommand> commands = depth.shell();
    commands.insert(commands.end(), {
                                        depth.command("sequence re-setup", PF_Cmd_SEQUENCE_RESETUP),
                                        depth.command("frame set-up", PF_Cmd_FRAME_SETUP),
                                        depth.command("event", PF_Cmd_EVENT),
                                        depth.command("arbitrary data", PF_Cmd_ARBITRARY_CALLBACK),
                                        depth.command("smart pre-render", PF_Cmd_SMART_PRE_RENDER),
                                        depth.userChanged(vedev::kParamMode),
                                        depth.updateParamsUI(),
                                        depth.render("render 8-bit", sweepRender(Depth::k8)),
                                        depth.render("render 16-bit", sweepRender(Depth::k16)),
                                    });
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Depth", commands, exceptions));
}

}  // namespace
