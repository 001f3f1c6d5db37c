// The helpers' start-up, menus and hooks, driven as the host drives them.
#include "HelperTest.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace msv::host;
using msv::test::HelperKind;
using msv::test::HelperTest;
using msv::test::kDepthHelper;
using msv::test::kFogHelper;
using msv::test::pluginPath;

// Collects the command texts in menu order, so comparing with an expected vector checks their
// order (the helper's commands at the bottom) as well as their presence.
std::vector<std::string> texts(const std::vector<MenuCommand> &menu) {
    std::vector<std::string> out;
    for (const auto &c : menu) out.push_back(c.text);
    return out;
}

// Each test runs once per helper kind; the instantiation at the end names the runs Depth and Fog.
class HelperStartup : public HelperTest, public ::testing::WithParamInterface<HelperKind> {};

TEST_P(HelperStartup, AddsItsCommandsAtTheBottomOfTheCompositionMenuAndFourHooks) {
    const HelperKind &kind = GetParam();
    GeneralPlugin &p = start(kind);
    EXPECT_EQ(p.startResult(), A_Err_NONE);
    // The entry point and plug-in name depend only on whether the kind is the depth helper.
    EXPECT_EQ(p.entryPoint(), kind.depth ? "GPMain_VizidAzirar" : "GPMain_FogHelper");
    EXPECT_EQ(p.name(), kind.depth ? "VizidAzirar" : "RivurozudeDezuza");
    EXPECT_NE(p.refcon(), nullptr);
    EXPECT_EQ(p.hookCount(), 4);
    // Apply comes before Remove, which is the order in which the helper adds them to the menu.
    std::vector<std::string> expected = {kind.applyText, kind.removeText};
    if (kind.depth) expected.push_back("Precompose Vedev");  // the default host is 16.0
    EXPECT_EQ(texts(host.menu(AEGP_Menu_COMPOSITION)), expected);
    EXPECT_TRUE(host.project().reports().empty());
}

TEST_P(HelperStartup, WithoutItsEffectReportsOnceAndLeavesNothingBehind) {
    const HelperKind &kind = GetParam();
    // Only the other effect is installed.
    GeneralPlugin &p = start(kind, {kind.depth ? "MSV_Zaridirode" : "MSV_Depth"});
    EXPECT_EQ(p.startResult(), A_Err_NONE);  // the report succeeded
    // Exactly one report, carrying the kind's own start-failure text; a second report or a
    // different text fails the comparison.
    EXPECT_EQ(host.project().reports(), std::vector<std::string>{kind.startFailedText});
    EXPECT_TRUE(host.menu(AEGP_Menu_COMPOSITION).empty());
    EXPECT_EQ(p.hookCount(), 0);
    // A failed start leaves no refcon, no hooks and no menu commands.
    EXPECT_EQ(p.refcon(), nullptr);
    host.quit();  // the record and its suites were released at once: nothing is still held
    msv::test::expectCleanStrictReport(host);
}

TEST_P(HelperStartup, IdleAsksForAThousand) {
    start(GetParam());
    // The value the idle hook hands back to the host.
    EXPECT_EQ(host.idle(), 1000);
}

TEST_P(HelperStartup, DeathHookReleasesEverySuiteAndTheRecord) {
    GeneralPlugin &p = start(GetParam());
    // Tracing starts only after start-up, so only the release calls made during quit are recorded.
    host.trace().enable();
    host.quit();
    EXPECT_TRUE(p.dead());
    // Eight held suites released by name and version, in the record's order; then the handle freed.
    std::vector<std::string> released;
    // Collects each ReleaseSuite call's arguments in call order, so the comparison checks the
    // release order as well as the names.
    for (const auto &e : host.trace().calls("ReleaseSuite")) released.push_back(e.args);
    const std::vector<std::string> expected = {
        "\"AEGP Item Suite\", 6",           "\"AEGP Utility Suite\", 3",    "\"AEGP Comp Suite\", 7",
        "\"AEGP Layer Suite\", 8",          "\"AEGP Effect Suite\", 1",     "\"AEGP Stream Suite\", 4",
        "\"AEGP Dynamic Stream Suite\", 1", "\"AEGP Collection Suite\", 1", "\"AEGP Memory Suite\", 1"};
    EXPECT_EQ(released, expected);
    // The record's handle is freed exactly once.
    EXPECT_EQ(host.trace().count("AEGP_FreeMemHandle"), 1u);
    msv::test::expectCleanStrictReport(host);
}

TEST_P(HelperStartup, MenuStateFollowsTheActiveItem) {
    const HelperKind &kind = GetParam();
    start(kind);
    // Refreshes the menus and gathers the distinct enabled states: {true} means every
    // composition-menu command is enabled, {false} means every one is disabled, and a mix yields
    // both.
    const auto enabled = [&] {
        host.updateMenus();
        std::set<bool> states;
        for (const auto &c : host.menu(AEGP_Menu_COMPOSITION)) states.insert(c.enabled);
        return states;
    };
    // The new composition becomes the active item, so the commands start out enabled.
    Composition &c = comp();
    EXPECT_EQ(enabled(), std::set<bool>{true});
    Item &footage = host.project().addFootageItem("clip", 10, 10);
    host.project().setActiveItem(&footage);
    EXPECT_EQ(enabled(), std::set<bool>{false});
    host.project().setActiveItem(nullptr);
    EXPECT_EQ(enabled(), std::set<bool>{false});
    host.project().setActiveItem(&c.item());
    EXPECT_EQ(enabled(), std::set<bool>{true});
}

TEST_P(HelperStartup, CommandsWithoutACompositionAreHandledAndChangeNothing) {
    const HelperKind &kind = GetParam();
    start(kind);
    Composition &c = comp();
    // A snapshot of the project, compared at the end to show that neither command changed it.
    const std::string before = describeProject(host.project());
    const MenuCommand *apply = host.findCommand(kind.applyText);
    ASSERT_NE(apply, nullptr);

    host.project().setActiveItem(nullptr);
    // With no active item the command is still handled, and it returns 1 rather than no error.
    CommandOutcome none = host.runCommand(apply->id);
    EXPECT_TRUE(none.handled);
    EXPECT_EQ(none.err, 1);

    Item &footage = host.project().addFootageItem("clip", 10, 10);
    host.project().setActiveItem(&footage);
    // With footage active, Remove finds no composition, reports no error and is handled.
    CommandOutcome onFootage = host.runCommand(host.findCommand(kind.removeText)->id);
    EXPECT_TRUE(onFootage.handled);
    EXPECT_EQ(onFootage.err, A_Err_NONE);
    // The footage is removed and the composition made active again, so any remaining difference
    // from the snapshot came from the commands.
    host.project().removeItem(footage);
    host.project().setActiveItem(&c.item());
    EXPECT_EQ(describeProject(host.project()), before);
    EXPECT_TRUE(host.project().undoHistory().empty());
}

TEST_P(HelperStartup, OtherCommandsAreLeftToTheHost) {
    start(GetParam());
    Composition &c = comp();
    // Tracing starts after the composition exists, so the count below covers only the command's
    // own run.
    host.trace().enable();
    const CommandOutcome out = host.runCommand(AEGP_Command_REVEAL_IN_TIMELINE);
    EXPECT_TRUE(out.handled);  // by the host itself, after the helper's hook declined
    EXPECT_EQ(host.hostCommandsRun(), std::vector<AEGP_Command>{AEGP_Command_REVEAL_IN_TIMELINE});
    // No active-item lookup shows that the hook turned the command down without inspecting the
    // project.
    EXPECT_EQ(host.trace().count("AEGP_GetActiveItem"), 0u);  // the hook did not even look
    EXPECT_EQ(c.layerCount(), 0);
}

TEST_P(HelperStartup, AnIdOfZeroLeavesThatCommandOut) {
    const HelperKind &kind = GetParam();
    // The first id handed out is zero; Apply is registered first, so it is the command dropped.
    host.handOutZeroCommandIds(1);  // the apply command's id
    GeneralPlugin &p = start(kind);
    EXPECT_EQ(p.startResult(), A_Err_NONE);
    EXPECT_EQ(host.findCommand(kind.applyText), nullptr);
    ASSERT_NE(host.findCommand(kind.removeText), nullptr);
    // The remove command still works, and the hook answers no other command.
    comp();
    // Remove works on its own even though Apply was never added.
    EXPECT_TRUE(choose(kind.removeText).handled);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelperStartup, ::testing::Values(kDepthHelper, kFogHelper),
                         [](const auto &info) { return std::string(info.param.depth ? "Depth" : "Fog"); });

// ---- The precompose command's version gate ----------------------------------------------------

struct VersionCase {
    A_long major, minor;
    // Whether "Precompose Vedev" should appear at this host version; it is only ever expected for
    // the depth helper.
    bool offered;
};

class PrecomposeGate : public ::testing::TestWithParam<VersionCase> {};

TEST_P(PrecomposeGate, OfferedFrom15Point10On) {
    const VersionCase v = GetParam();
    for (const HelperKind *kind : {&kDepthHelper, &kFogHelper}) {
        HostOptions options;
        options.appMajorVersion = v.major;
        options.appMinorVersion = v.minor;
        // A fresh host for each helper at the case's version, so menus and loaded plug-ins do not
        // carry over between iterations.
        Host host(options);
        host.loadEffect(pluginPath("MSV_Depth"));
        host.loadEffect(pluginPath("MSV_Zaridirode"));
        host.loadGeneralPlugin(pluginPath(kind->file));
        std::vector<std::string> expected = {kind->applyText, kind->removeText};
        if (kind->depth && v.offered) expected.push_back("Precompose Vedev");
        EXPECT_EQ(texts(host.menu(AEGP_Menu_COMPOSITION)), expected) << v.major << "." << v.minor;
        // Everything is unloaded before the strict report, which then shows whether anything
        // acquired is still held.
        host.unloadAll();
        msv::test::expectCleanStrictReport(host);
    }
}

// 15.9 against 15.10 brackets the threshold; 14.20 shows that a minor above 10 does not count when
// the major is lower, and 16.0 that any later major does.
INSTANTIATE_TEST_SUITE_P(Versions, PrecomposeGate,
                         ::testing::Values(VersionCase{15, 9, false}, VersionCase{15, 10, true},
                                           VersionCase{15, 11, true}, VersionCase{16, 0, true},
                                           VersionCase{14, 20, false}, VersionCase{13, 0, false}));

}  // namespace
