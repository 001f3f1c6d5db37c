// The general plug-ins' start-up, hooks and menu commands, with every host call failing in turn, every
// suite withheld and the handle budget running out at each allocation (see tests/support/Sweep.h).
#include "HelperTest.h"
#include "Sweep.h"

#include <gtest/gtest.h>

namespace {

using msv::host::Host;
using msv::test::GeneralSweep;
using msv::test::HelperKind;
using msv::test::SweepCommand;

// A small composition, active, with one layer of each kind the commands treat differently: a 3D solid
// and a 3D text layer (each gets a copy), and a 2D solid (left alone, or switched off by the depth
// helper). An NTSC rate, so that "Precompose Vedev" keeps a ratio that is not whole.
void fixture(Host &host) {
    msv::host::CompSpec spec;
    spec.name = "Shot";
    spec.width = 16;
    spec.height = 12;
    spec.frameRate = {24000, 1001};
    msv::host::Composition &comp = host.project().addComposition(spec);
    host.project().setActiveItem(&comp.item());
    for (const auto &[name, kind, is3D] : {std::tuple{"Flat", msv::host::LayerKind::Solid, false},
                                          std::tuple{"Words", msv::host::LayerKind::Text, true},
                                          std::tuple{"Plane", msv::host::LayerKind::Solid, true}}) {
        msv::host::LayerSpec layer;
        layer.name = name;
        layer.kind = kind;
        layer.is3D = is3D;
        layer.width = 8;
        layer.height = 6;
        comp.addLayer(layer);
    }
}

using msv::test::failsCall;
using msv::test::Injection;
using msv::test::refusesSuite;
using msv::test::strikesFrom;

bool startup(const SweepCommand &command) { return command.name.rfind("start-up", 0) == 0; }
bool apply(const SweepCommand &command) { return command.name.rfind("Apply", 0) == 0; }
bool precompose(const SweepCommand &command) { return command.name == "Precompose Vedev"; }
bool menuCommand(const SweepCommand &command) {
    return apply(command) || precompose(command) || command.name.rfind("Remove", 0) == 0;
}

// The effect lookup before the master is made, failed so that it finds no effect: a failed step of
// the walk ends it without a match and without its error. A failed name read does not end the walk:
// the depth helper's own effect (the first installed) then goes unmatched while the read after it
// succeeds. (The fog helper skips the depth effect's name and still finds its own.)
bool lookupFindsNothing(const Injection &injection) {
    return !strikesFrom(injection, "AEGP_CreateNullInComp") &&
           (failsCall(injection, "AEGP_GetNextInstalledEffect") ||
            (failsCall(injection, "AEGP_GetEffectName") && injection.nth == 1));
}

// Where the helpers' design answers otherwise than "the injected error wins". Both effects are
// installed, the depth effect first.
std::optional<A_Err> exceptions(const SweepCommand &command, const Injection &injection) {
    constexpr A_Err kMasterCreateFailed = -16385, kEffectNotInstalled = -16386;
    if (startup(command)) {
        // Every failure takes the failure path, which reports the start-up failure text and returns the
        // report's result (the injected error when the report fails); without the Utility suite nothing
        // can be reported, and the error that led there (the held suite's acquisition: the same
        // refusal) is returned.
        if (failsCall(injection, "AEGP_ReportInfo")) return std::nullopt;
        return refusesSuite(injection, "AEGP Utility Suite") && injection.kind == Injection::Kind::kSuiteWithheld
                   ? kSPSuiteNotFoundError
                   : 0;
    }
    // The death hook returns 0 whatever befalls it.
    if (command.name == "death hook") return 0;
    // The menu update only looks for an active composition: without one (the lookup failed) it
    // disables the commands, and that succeeds.
    if (command.name == "update-menu hook" &&
        (failsCall(injection, "AEGP_GetActiveItem") || failsCall(injection, "AEGP_GetItemType") ||
         failsCall(injection, "AEGP_GetCompFromItem"))) {
        return 0;
    }
    if (!menuCommand(command)) return std::nullopt;
    // An active item the host cannot name counts as none: 1, the command handled.
    if (failsCall(injection, "AEGP_GetActiveItem")) return 1;
    if (apply(command) || precompose(command)) {
        // The master control layer: a null that cannot be made, and one whose time, offset, video
        // switch or 3D switch cannot be set (the first two layer flags set), have messages of their own.
        if (failsCall(injection, "AEGP_CreateNullInComp")) return kMasterCreateFailed;
        if (failsCall(injection, "AEGP_GetLayerCurrentTime") || failsCall(injection, "AEGP_SetLayerOffset") ||
            (failsCall(injection, "AEGP_SetLayerFlag") && injection.nth <= 2)) {
            return kEffectNotInstalled;
        }
        // No effect found: the new master cannot be set up.
        if (lookupFindsNothing(injection)) return kEffectNotInstalled;
        if (!strikesFrom(injection, "AEGP_CreateNullInComp") && failsCall(injection, "AEGP_GetEffectMatchName") &&
            injection.nth == 1) {
            return 0;
        }
        // The fog helper's background check (after the master's selection, before host command
        // 2163) drops its errors, the report of its reminder included.
        if (strikesFrom(injection, "AEGP_GetCompBGColor") && !strikesFrom(injection, "AEGP_DoCommand")) return 0;
    }
    return std::nullopt;
}

// Documented changes and strict reports. Apply makes the master before it looks at the effect key, so a
// lookup that found nothing still leaves the deleted master's source in the project (one undo takes it
// away). Remove deletes the master control layer even after an error in its walk over the layers. A
// menu command whose undo group cannot start still ends it, as the
// commands end their group on every way out: the host's own group for the command is closed early.
// The death hook cannot free the record without the Memory suite.
void documented(SweepCommand &command) {
    if (command.name.rfind("Remove", 0) == 0) {
        command.changesByDesign = [](const Injection &injection) {
            return strikesFrom(injection, "AEGP_GetCompNumLayers", 2);
        };
    }
    if (apply(command) || precompose(command)) command.changesByDesign = lookupFindsNothing;
    if (menuCommand(command)) {
        command.leavesByDesign = [](const Injection &injection) {
            return failsCall(injection, "AEGP_StartUndoGroup");
        };
    }
    if (command.name == "death hook") {
        command.leavesByDesign = [](const Injection &injection) {
            return refusesSuite(injection, "AEGP Memory Suite");
        };
    }
}

std::vector<SweepCommand> commands(const HelperKind &kind) {
    const GeneralSweep helper(kind.file, {"MSV_Depth", "MSV_Zaridirode"}, kind.startFailedText, fixture);
    std::vector<SweepCommand> out;
    // Both sides of the version that offers "Precompose Vedev".
    if (kind.depth) {
        out.insert(out.end(), {helper.startup(15, 9), helper.startup(15, 10)});
    }
    out.insert(out.end(), {
                              helper.startup(16, 0),
                              helper.updateMenu(),
                              helper.idle(),
                              helper.death(),
                              helper.menuCommand(kind.applyText),
                              helper.menuCommand(kind.removeText, {kind.applyText}),
                          });
    if (kind.depth) out.push_back(helper.menuCommand("Precompose Vedev"));
    out.push_back(GeneralSweep(kind.file, {}, kind.startFailedText, fixture).startupWithoutEffects());
    for (SweepCommand &command : out) documented(command);
    return out;
}

TEST(HelperSweep, DepthHelperSurvivesEveryFailure) {
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Depth_Helper", commands(msv::test::kDepthHelper), exceptions));
}

TEST(HelperSweep, FogHelperSurvivesEveryFailure) {
    msv::test::expectNoProblems(msv::test::runSweep("MSV_Zaridirode_Helper", commands(msv::test::kFogHelper), exceptions));
}

}  // namespace
