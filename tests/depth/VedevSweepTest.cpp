// Every command the host can send the depth effect, with every host call failing in turn, every suite
// withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "Sweep.h"
#include "VedevParams.h"

#include <gtest/gtest.h>

namespace {

using msv::host::Depth;
using msv::host::RenderSettings;
using msv::test::EffectSweep;
using msv::test::Injection;
using msv::test::SweepCommand;

RenderSettings settings(Depth depth, PF_Quality quality = PF_Quality_HI) {
    RenderSettings s;
    s.depth = depth;
    s.quality = quality;
    return s;
}

// Where the depth effect's design answers otherwise than "the injected error wins".
std::optional<A_Err> exceptions(const SweepCommand &command, const Injection &injection) {
    // The layer's hidden flag is switched on and off between quiet errors only to make the host rebuild
    // the controls; those two calls' results are not used.
    if (command.name == "user changed 1" && msv::test::failsCall(injection, "AEGP_SetDynamicStreamFlag")) return 0;
    // Hiding a parameter ignores its stream's disposal (through "AEGP Stream Suite" 8).
    if (command.name == "update parameters UI" && msv::test::failsCall(injection, "AEGP_DisposeStream") &&
        injection.call.version == 8) {
        return 0;
    }
    return std::nullopt;
}

TEST(VedevSweep, EveryCommandSurvivesEveryFailure) {
    const EffectSweep depth("MSV_Depth");
    const std::vector<SweepCommand> commands = {
        depth.about(),
        depth.globalSetup(),
        depth.globalSetdown(),
        depth.paramsSetup(),
        depth.sequenceSetup(),
        depth.command("sequence re-setup", PF_Cmd_SEQUENCE_RESETUP),
        depth.command("sequence set-down", PF_Cmd_SEQUENCE_SETDOWN),
        depth.command("frame set-up", PF_Cmd_FRAME_SETUP),
        depth.command("event", PF_Cmd_EVENT),
        depth.command("arbitrary data", PF_Cmd_ARBITRARY_CALLBACK),
        depth.command("smart pre-render", PF_Cmd_SMART_PRE_RENDER),
        depth.userChanged(vedev::kParamMode),
        depth.updateParamsUI(),
        depth.render("render 8-bit", settings(Depth::k8)),
        depth.render("render 16-bit", settings(Depth::k16)),
    };
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Depth", commands, exceptions));
}

}  // namespace
