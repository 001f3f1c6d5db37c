// Every command the host can send the fog effect, with every host call failing in turn, every suite
// withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "Sweep.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

namespace {

using msv::host::Depth;
using msv::host::RenderSettings;
using msv::test::EffectSweep;
using msv::test::Injection;
using msv::test::SweepCommand;

RenderSettings settings(Depth depth, PF_Quality quality = PF_Quality_HI, bool plain = false) {
    RenderSettings s;
    s.depth = depth;
    s.quality = quality;
    s.forcePlainRender = plain;
    return s;
}

// Exceptions to "the injected error wins", each with its reason.
std::optional<A_Err> exceptions(const SweepCommand &, const Injection &) {
    return std::nullopt;
}

TEST(ZaridirodeSweep, EveryCommandSurvivesEveryFailure) {
    // Exponential fog so that the density parameter is live and the kernels use it.
    const EffectSweep fog("MSV_Zaridirode", [](msv::host::Host &, msv::host::EffectInstance &instance) {
        instance.stream(zaridirode::kParamRolloff).setNumber(2);
    });
    const std::vector<SweepCommand> commands = {
        fog.about(),
        fog.globalSetup(),
        fog.globalSetdown(),
        fog.paramsSetup(),
        fog.sequenceSetup(),
        fog.command("sequence re-setup", PF_Cmd_SEQUENCE_RESETUP),
        fog.command("sequence set-down", PF_Cmd_SEQUENCE_SETDOWN),
        fog.command("frame set-up", PF_Cmd_FRAME_SETUP),
        fog.command("event", PF_Cmd_EVENT),
        fog.command("arbitrary data", PF_Cmd_ARBITRARY_CALLBACK),
        fog.userChanged(zaridirode::kParamMode),
        fog.userChanged(zaridirode::kParamRolloff),
        fog.updateParamsUI(),
        fog.preRender(settings(Depth::k8)),
        fog.render("render 8-bit", settings(Depth::k8, PF_Quality_HI, true)),
        fog.render("smart render 8-bit", settings(Depth::k8)),
        fog.render("smart render 8-bit draft", settings(Depth::k8, PF_Quality_LO)),
        fog.render("smart render 16-bit", settings(Depth::k16)),
        fog.render("smart render 16-bit draft", settings(Depth::k16, PF_Quality_LO)),
        fog.render("smart render 32-bit", settings(Depth::k32)),
    };
    const auto summary = msv::test::runSweep("MSV_Zaridirode", commands, exceptions);
    for (const std::string &problem : msv::test::unlisted(summary, MSV_SWEEP_FINDINGS)) ADD_FAILURE() << problem;
}

}  // namespace
