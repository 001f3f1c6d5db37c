// Apply, remove and "Precompose Vedev" on small fixture projects, chosen from the menu as a user
// would, with both effects installed.
#include "HelperTemplate.h"
#include "HelperTest.h"
#include "VedevParams.h"
#include "ZaridirodeParams.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace msv::host;
using msv::test::HelperKind;
using msv::test::HelperTest;
using msv::test::kDepthHelper;
using msv::test::kFogHelper;
using msv::test::pluginPath;

// Every fixture layer is 50×50 pixels. `source` defaults to empty, and it is the source name, not
// `name`, that `master` below matches on.
Layer &addLayer(Composition &c, const std::string &name, LayerKind kind, bool is3D, const std::string &source = {}) {
    LayerSpec spec;
    spec.name = name;
    spec.kind = kind;
    spec.is3D = is3D;
    spec.width = 50;
    spec.height = 50;
    spec.sourceName = source;
    return c.addLayer(spec);
}

// New layers go on top: add bottom first so that the list reads top to bottom.
std::vector<Layer *> stack(Composition &c, const std::vector<std::pair<std::string, LayerKind>> &topToBottom,
                           bool is3D = true) {
    // `out` is sized up front so that each layer lands at its caller's index, even though the
    // layers are added in reverse.
    std::vector<Layer *> out(topToBottom.size());
    // `i-- > 0` counts an unsigned index down without wrapping. For three entries it yields 2, 1,
    // 0, so the last entry is added first and ends at the bottom, and entry 0 ends on top.
    for (std::size_t i = topToBottom.size(); i-- > 0;) {
        out[i] = &addLayer(c, topToBottom[i].first, topToBottom[i].second, is3D);
    }
    return out;
}

Layer *master(Composition &c, const HelperKind &kind) {
    for (int i = 1; i <= c.layerCount(); ++i) {
        // Goes by the source name only, so a layer merely named like the master is never found,
        // and a master renamed by the user still is. Layers are numbered from 1, so the first
        // match is the topmost; if none matches, the result is null.
        if (c.layer(i).sourceName == kind.masterName) return &c.layer(i);
    }
    return nullptr;
}

// Runs each case once for the depth helper and once for the fog helper. `kind()` supplies the menu
// texts, the master's source name and the effect's match name.
class HelperCommands : public HelperTest, public ::testing::WithParamInterface<HelperKind> {
protected:
    const HelperKind &kind() const { return GetParam(); }
    // Linked copies must carry exactly these texts, indexed by parameter, so both tables must keep
    // the effects' parameter order.
    const char *const *table() const { return kind().depth ? vedev::kParamExpressions : zaridirode::kParamExpressions; }
    std::vector<PF_ParamIndex> linked() const {
        // Only the depth helper also links parameter 7; both helpers link the controls from 2 and
        // the three position parameters 9 to 11.
        if (kind().depth) return {2, 3, 4, 5, 6, 7, 9, 10, 11};
        return {2, 3, 4, 5, 6, 9, 10, 11};
    }
    std::vector<PF_ParamIndex> untouched() const {
        // These are the complement of `linked()` within 2 to 12, so together the two lists cover
        // every parameter after "Mode".
        if (kind().depth) return {8, 12};
        return {7, 8, 12};
    }
    // A copy holds exactly one effect of the right kind, with "Mode" set to 2 (Hidden) as a plain
    // value rather than an expression. Each linked parameter holds its table text, and each
    // untouched one has no expression at all.
    void expectLinkedCopy(Layer &layer) {
        ASSERT_EQ(layer.effects().size(), 1u) << layer.name;
        EffectInstance &e = layer.effect(0);
        EXPECT_EQ(e.installed().matchName(), kind().effectMatch);
        EXPECT_EQ(e.stream(1).number(), 2.0) << "Mode is Hidden";
        EXPECT_FALSE(e.stream(1).expressionEnabled());
        for (PF_ParamIndex p : linked()) {
            EXPECT_TRUE(e.stream(p).expressionEnabled()) << p;
            EXPECT_EQ(e.stream(p).expression(), table()[p]) << p;
        }
        for (PF_ParamIndex p : untouched()) {
            EXPECT_FALSE(e.stream(p).expressionEnabled()) << p;
            EXPECT_EQ(e.stream(p).expression(), "") << p;
        }
    }
};

// ---- Apply ------------------------------------------------------------------------------------------

TEST_P(HelperCommands, ApplyMakesAMasterAndLinksEveryQualifyingLayer) {
    start(kind());
    Composition &c = comp();
    Layer &plane = addLayer(c, "Plane", LayerKind::Solid, true);
    // Tracing starts only now, so the layer set-up above leaves no entries that the counts below
    // would have to skip.
    host.trace().enable();
    const CommandOutcome out = choose(kind().applyText);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.err, A_Err_NONE);

    Layer *m = master(c, kind());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->index(), 1);  // made on top
    EXPECT_EQ(m->name, "");    // shows its source's name
    EXPECT_EQ(m->kind, LayerKind::Null);
    EXPECT_TRUE(m->is3D);
    EXPECT_FALSE(m->videoActive);
    EXPECT_EQ(m->offset.value, 0);
    ASSERT_EQ(m->effects().size(), 1u);
    EffectInstance &mine = m->effect(0);
    EXPECT_EQ(mine.stream(1).number(), 1.0) << "the master's Mode stays Regular";
    // The command writes no expression on the master; once it is over, the host builds the controls of
    // the effects it applied, and the effect ties its own position parameters to its layer then.
    for (PF_ParamIndex p = 1; p < mine.paramCount(); ++p) {
        const bool position = p >= 9 && p <= 11;
        EXPECT_EQ(mine.stream(p).expressionEnabled(), position) << p;
        EXPECT_EQ(mine.stream(p).expression(), position ? table()[p] : "") << p;
    }
    // Only the fog helper hides the master's "Input Gamma" (through the dynamic stream suite version 1,
    // the effects use version 2); the effect's own rules then show it with the other controls, as it
    // shows them whenever its controls are built with "Mode" "Regular".
    const auto hides = host.trace().calls("AEGP_SetDynamicStreamFlag");
    std::vector<std::string> helperHides;
    for (const TraceEntry &t : hides) {
        if (t.version == 1) helperHides.push_back(t.args);
    }
    // Version-1 calls can come only from the helper, so the fog helper makes exactly one such call
    // and the depth helper makes none.
    EXPECT_EQ(helperHides.size(), kind().depth ? 0u : 1u);
    for (PF_ParamIndex p = 2; p <= 7; ++p) EXPECT_FALSE(mine.stream(p).hidden()) << p;
    for (PF_ParamIndex p : {1, 8, 9, 10, 11}) EXPECT_TRUE(mine.stream(p).hidden()) << p;

    expectLinkedCopy(plane);
    // Its controls built with "Mode" "Hidden": the copy offers none of its own.
    for (PF_ParamIndex p = 1; p <= 11; ++p) EXPECT_TRUE(plane.effect(0).stream(p).hidden()) << p;
    // Spelled out once: the fog copy's Start Vedev reads the master's parameter of that name.
    if (!kind().depth) {
        EXPECT_EQ(plane.effect(0).stream(3).expression(),
                  "try {thisComp.layer(\"Master Zaridirode Control\").effect(\"Zaridirode\")(\"Start Vedev\")} "
                  "catch (err) {value;}");
    }
    // The depth helper switches its copies to draft quality; the fog helper leaves them at Best.
    EXPECT_EQ(plane.quality, kind().depth ? LayerQuality::Draft : LayerQuality::Best);
    EXPECT_EQ(c.selection, std::vector<Layer *>{m});
    // Exactly one host command is run, the reveal; a second apply below adds a second one.
    EXPECT_EQ(host.hostCommandsRun(), std::vector<AEGP_Command>{AEGP_Command_REVEAL_IN_TIMELINE});
    // One named group, the command's; the effects' controls open groups without a name inside it.
    std::vector<std::string> named;
    for (const TraceEntry &g : host.trace().calls("AEGP_StartUndoGroup")) {
        // Trace arguments are printed texts, so an unnamed group shows up as two quote marks.
        if (g.args != "\"\"") named.push_back(g.args);
    }
    EXPECT_EQ(named, std::vector<std::string>{"\"" + std::string(kind().applyText) + "\""});
    // The command, together with the host work it starts, undoes as a single step.
    ASSERT_EQ(host.project().undoHistory().size(), 1u);
}

TEST_P(HelperCommands, OnlyFootageTextAndShapeLayersIn3DGetACopy) {
    start(kind());
    Composition &c = comp();
    // Listed top to bottom, so `layers[0]` is the topmost solid and `layers[5]` the null at the
    // bottom.
    const auto layers = stack(c, {{"Solid", LayerKind::Solid},
                                  {"Text", LayerKind::Text},
                                  {"Shape", LayerKind::Shape},
                                  {"Camera", LayerKind::Camera},
                                  {"Light", LayerKind::Light},
                                  {"Null", LayerKind::Null}});
    // Added after the stack, so this 2D solid sits above it.
    Layer &flat = addLayer(c, "Flat", LayerKind::Solid, false);
    ASSERT_EQ(choose(kind().applyText).err, A_Err_NONE);

    for (Layer *l : {layers[0], layers[1], layers[2]}) {
        expectLinkedCopy(*l);
        EXPECT_EQ(l->quality, kind().depth ? LayerQuality::Draft : LayerQuality::Best) << l->name;
        EXPECT_TRUE(l->videoActive) << l->name;
    }
    for (Layer *l : {layers[3], layers[4]}) {  // camera and light: never touched
        EXPECT_TRUE(l->effects().empty()) << l->name;
        EXPECT_EQ(l->quality, LayerQuality::Best) << l->name;
        EXPECT_TRUE(l->videoActive) << l->name;
    }
    // A 3D null and a 2D solid: the depth helper drafts them and switches their video off; the fog
    // helper leaves them alone. Neither gets the effect.
    for (Layer *l : {layers[5], &flat}) {
        EXPECT_TRUE(l->effects().empty()) << l->name;
        EXPECT_EQ(l->quality, kind().depth ? LayerQuality::Draft : LayerQuality::Best) << l->name;
        EXPECT_EQ(l->videoActive, !kind().depth) << l->name;
    }
}

TEST_P(HelperCommands, TheMasterIsFoundByItsSourceNameAndUsedUnchanged) {
    start(kind());
    Composition &c = comp();
    // Two layers whose source carries the master's name; the upper one, renamed by the user, is the
    // master. A layer merely named like the master is an ordinary layer.
    Layer &lower = addLayer(c, "", LayerKind::Null, true, kind().masterName);
    Layer &upper = addLayer(c, "My master", LayerKind::Null, true, kind().masterName);
    Layer &impostor = addLayer(c, kind().masterName, LayerKind::Solid, true, "Plate");
    ASSERT_EQ(choose(kind().applyText).err, A_Err_NONE);

    // Three layers are expected: lower, upper and impostor.
    EXPECT_EQ(c.layerCount(), 3) << "no master made";
    EXPECT_TRUE(upper.effects().empty()) << "a found master is used unchanged";
    EXPECT_EQ(upper.quality, LayerQuality::Best);
    EXPECT_TRUE(upper.videoActive);
    // Upper was added after lower, so it sits above it and is the first layer with the master's
    // source name that a top-down scan meets.
    EXPECT_EQ(c.selection, std::vector<Layer *>{&upper});
    expectLinkedCopy(impostor);
    EXPECT_TRUE(lower.effects().empty());
    // A source-named null that is not chosen as master is handled like the other 3D nulls, drafted
    // and switched off by the depth helper.
    EXPECT_EQ(lower.quality, kind().depth ? LayerQuality::Draft : LayerQuality::Best);
    EXPECT_EQ(lower.videoActive, !kind().depth);
}

TEST_P(HelperCommands, ApplyingTwiceChangesNoLayerTheSecondTime) {
    start(kind());
    Composition &c = comp();
    stack(c, {{"A", LayerKind::Solid}, {"B", LayerKind::Text}});
    addLayer(c, "Flat", LayerKind::Solid, false);
    ASSERT_EQ(choose(kind().applyText).err, A_Err_NONE);
    // `describeProject` serialises the whole project, so equal texts mean the second run changed
    // nothing that it records.
    const std::string once = describeProject(host.project());
    ASSERT_EQ(choose(kind().applyText).err, A_Err_NONE);
    EXPECT_EQ(describeProject(host.project()), once);
    // The reveal still runs on the second apply, even though no layer changed.
    EXPECT_EQ(host.hostCommandsRun().size(), 2u);
}

TEST_P(HelperCommands, AnErrorOnTheFifthOfTenLayersStopsTheWalkThere) {
    start(kind());
    Composition &c = comp();
    std::vector<std::pair<std::string, LayerKind>> names;
    for (int i = 1; i <= 10; ++i) names.emplace_back(std::string("L").append(std::to_string(i)), LayerKind::Solid);
    // L1 ends on top, so a top-down walk meets L1 through L10 in that order.
    const auto layers = stack(c, names);
    constexpr A_Err kInjected = 77;
    // Call 1 applies the effect to the new master, calls 2 to 5 go to L1 to L4, and call 6 is L5
    // (`layers[4]`), so the walk stops on the fifth layer.
    host.faults().failNth("AEGP_ApplyEffect", 6, kInjected);  // the first goes to the new master
    const CommandOutcome out = choose(kind().applyText);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.err, kInjected);
    for (int i = 0; i < 4; ++i) expectLinkedCopy(*layers[static_cast<std::size_t>(i)]);
    // The fifth keeps what came before the error (the depth helper's draft quality), no effect.
    EXPECT_TRUE(layers[4]->effects().empty());
    EXPECT_EQ(layers[4]->quality, kind().depth ? LayerQuality::Draft : LayerQuality::Best);
    // `layers[5]` to `layers[9]` keep Best quality even under the depth helper, which shows that
    // the walk never reached them.
    for (int i = 5; i < 10; ++i) {
        EXPECT_TRUE(layers[static_cast<std::size_t>(i)]->effects().empty()) << i;
        EXPECT_EQ(layers[static_cast<std::size_t>(i)]->quality, LayerQuality::Best) << i;
    }
    EXPECT_TRUE(c.selection.empty()) << "the master is not selected";
    EXPECT_TRUE(host.hostCommandsRun().empty()) << "no host command after an error";
    // Undo groups are balanced after the error, and what was changed before it remains as one undo
    // entry.
    EXPECT_EQ(host.project().undoDepth(), 0);
    EXPECT_EQ(host.project().undoHistory().size(), 1u);
}

TEST_P(HelperCommands, EffectNotInstalledIsReportedAndAFoundMasterStays) {
    start(kind());
    Composition &c = comp();
    host.unloadEffect(*installed(kind().effectMatch));
    const std::string notInstalled =
        kind().depth ? "The Vedev plugin does not appear to be installed. Please install it before attempting to "
                       "apply it to the composition."
                     : "The Zaridirode plugin does not appear to be installed. Please install it before attempting "
                       "to apply it to the composition.";

    CommandOutcome out = choose(kind().applyText);
    EXPECT_EQ(out.err, helper::kErrEffectNotInstalled);
    EXPECT_EQ(out.reports, std::vector<std::string>{notInstalled});
    // The null created for the master is removed again once applying the effect fails.
    EXPECT_EQ(c.layerCount(), 0) << "the new null was deleted again";

    // A master found in place is reported in the same way but is not deleted; it stays the only
    // layer.
    Layer &existing = addLayer(c, "", LayerKind::Null, true, kind().masterName);
    out = choose(kind().applyText);
    EXPECT_EQ(out.err, helper::kErrEffectNotInstalled);
    EXPECT_EQ(out.reports, std::vector<std::string>{notInstalled});
    EXPECT_EQ(c.layerCount(), 1);
    EXPECT_EQ(&c.layer(1), &existing);
}

TEST_P(HelperCommands, ANullThatCannotBeMadeIsReported) {
    start(kind());
    comp();
    // Only the first null creation fails, and the helper turns that into its own error code and
    // message.
    host.faults().failNth("AEGP_CreateNullInComp", 1, A_Err_ALLOC);
    const CommandOutcome out = choose(kind().applyText);
    EXPECT_EQ(out.err, helper::kErrMasterCreateFailed);
    const std::string text =
        kind().depth ? "Unable to create the \"Master Vedev Control\" layer. That probably indicates that the host "
                       "application is running low on memory."
                     : "I was unable to create the \"Master Dazuzeredi Control\" layer. That probably indicates that "
                       "the host application is running low on memory.";
    EXPECT_EQ(out.reports, std::vector<std::string>{text});
}

TEST_P(HelperCommands, AFailedMasterSetUpDeletesTheNewNull) {
    start(kind());
    Composition &c = comp();
    // A failing master set-up step, such as setting the null's offset to 0, ends with the "not
    // installed" code and a single message.
    host.faults().failNth("AEGP_SetLayerOffset", 1, 55);
    CommandOutcome out = choose(kind().applyText);
    EXPECT_EQ(out.err, helper::kErrEffectNotInstalled);  // the message speaks of installation all the same
    EXPECT_EQ(out.reports.size(), 1u);
    EXPECT_EQ(c.layerCount(), 0);
    // When applying the effect to the new master fails, the host's error 56 itself comes back,
    // with no report. The null is removed in both cases.
    host.faults().failNth("AEGP_ApplyEffect", 1, 56);
    out = choose(kind().applyText);
    EXPECT_EQ(out.err, 56);
    EXPECT_TRUE(out.reports.empty()) << "the host's error, without a message";
    EXPECT_EQ(c.layerCount(), 0);
}

TEST_P(HelperCommands, AGroupThatCannotStartStopsTheCommandButIsStillEnded) {
    start(kind());
    Composition &c = comp();
    addLayer(c, "Plane", LayerKind::Solid, true);
    for (const char *command : {kind().applyText, kind().removeText}) {
        // The fault is armed again for each command, so each one meets a failing first group
        // start.
        host.faults().failNth("AEGP_StartUndoGroup", 1, 61);
        host.trace().clear();
        host.trace().enable();
        const CommandOutcome out = choose(command);
        host.trace().enable(false);
        EXPECT_EQ(out.err, 61) << command;
        EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), 1u) << command;
        // With no layer-count query, the command gave up before walking any layer, and the one
        // layer is left as it was.
        EXPECT_EQ(host.trace().count("AEGP_GetCompNumLayers"), 0u) << command;
        EXPECT_EQ(c.layerCount(), 1) << command;
    }
    // The plug-in's end closed the host's own group around the command; the host keeps its balance.
    EXPECT_EQ(host.project().undoDepth(), 0);
    host.clearStrictReport();
}

// ---- Remove -----------------------------------------------------------------------------------------

TEST_P(HelperCommands, RemoveTakesEveryInstanceAndTheMasterAndLeavesTheRest) {
    start(kind());
    Composition &c = comp();
    InstalledEffect &mine = *installed(kind().effectMatch);
    // The other helper's effect, used below to check that remove deletes only its own kind.
    InstalledEffect &other = *installed(kind().depth ? "MiVa Fog Orlimat" : "MiVa Vedev");
    Layer &flat = addLayer(c, "Flat", LayerKind::Solid, false);
    Layer &mixed = addLayer(c, "Mixed", LayerKind::Solid, true);
    Layer &plain = addLayer(c, "Plain", LayerKind::Solid, true);
    ASSERT_EQ(choose(kind().applyText).err, A_Err_NONE);
    // By hand: mine, other, mine, mine, other after the copy the command applied.
    for (InstalledEffect *e : {&other, &mine, &mine, &other}) host.applyEffect(mixed, *e);
    ASSERT_EQ(instances(mixed, kind().effectMatch), 3);

    host.trace().enable();
    const CommandOutcome out = choose(kind().removeText);
    host.trace().enable(false);
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.err, A_Err_NONE);
    // Its own undo group, named after the remove command (the host's group around the command carries
    // the menu text whatever the plug-in names its own).
    const auto groups = host.trace().calls("AEGP_StartUndoGroup");
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].args,
              kind().depth ? "\"Remove Vedev From All Layers\"" : "\"Remove Zaridirode From All Layers\"");
    EXPECT_EQ(master(c, kind()), nullptr);
    EXPECT_EQ(c.layerCount(), 3);
    EXPECT_TRUE(plain.effects().empty());
    // Both foreign instances survive, in their original order, while the master layer itself is
    // deleted.
    ASSERT_EQ(mixed.effects().size(), 2u);
    EXPECT_EQ(&mixed.effect(0).installed(), &other);
    EXPECT_EQ(&mixed.effect(1).installed(), &other);
    // What apply set on layers stays.
    EXPECT_EQ(flat.videoActive, !kind().depth);
    EXPECT_EQ(plain.quality, kind().depth ? LayerQuality::Draft : LayerQuality::Best);
}

TEST_P(HelperCommands, RemoveOnAnEmptyCompositionOnlyOpensAndClosesItsGroup) {
    start(kind());
    comp();
    host.trace().enable();
    const CommandOutcome out = choose(kind().removeText);
    EXPECT_EQ(out.err, A_Err_NONE);
    EXPECT_EQ(host.trace().count("AEGP_StartUndoGroup"), 1u);
    EXPECT_EQ(host.trace().count("AEGP_EndUndoGroup"), 1u);
    EXPECT_EQ(host.trace().count("AEGP_DeleteLayer"), 0u);
    // A command that deletes nothing leaves no undo entry, even though it opened and closed a
    // group.
    EXPECT_TRUE(host.project().undoHistory().empty()) << "nothing changed, so nothing to undo";
}

// ---- Undo -------------------------------------------------------------------------------------------

TEST_P(HelperCommands, UndoRestoresTheProjectAfterApplyAndAfterRemove) {
    start(kind());
    Composition &c = comp();
    stack(c, {{"A", LayerKind::Solid}, {"B", LayerKind::Text}, {"C", LayerKind::Null}});
    addLayer(c, "Flat", LayerKind::Solid, false);
    const std::string before = describeProject(host.project());
    ASSERT_EQ(choose(kind().applyText).err, A_Err_NONE);
    const std::string applied = describeProject(host.project());
    ASSERT_NE(applied, before);
    ASSERT_EQ(choose(kind().removeText).err, A_Err_NONE);
    ASSERT_NE(describeProject(host.project()), applied);
    // Each command is one undo step: the first undo brings back the applied state, and the second
    // returns to the original project.
    EXPECT_TRUE(choose("Undo").handled);
    EXPECT_EQ(describeProject(host.project()), applied);
    EXPECT_TRUE(choose("Undo").handled);
    EXPECT_EQ(describeProject(host.project()), before);
}

INSTANTIATE_TEST_SUITE_P(Helpers, HelperCommands, ::testing::Values(kDepthHelper, kFogHelper),
                         [](const auto &info) { return std::string(info.param.depth ? "Depth" : "Fog"); });

// ---- The fog helper's background reminder -------------------------------------------------------

class FogReminder : public HelperTest {
protected:
    static constexpr const char *kReminder =
        "Don't forget to set the composition's background color to the same color as the fog!";

    // Applies once to make the master, then sets the background to the fog colour plus `delta`
    // and applies again (the second run finds the master and checks the colours).
    std::vector<std::string> rerunWith(AEGP_ColorVal delta) {
        // The first apply creates the master, since the composition starts empty.
        start(kFogHelper);
        Composition &c = comp();
        choose(kFogHelper.applyText);
        Layer *m = master(c, kFogHelper);
        // The fog colour is read from parameter 2 of the master's effect.
        const AEGP_ColorVal fog = m->effect(0).stream(2).value().color;
        // `AEGP_ColorVal` is ordered alpha, red, green, blue, and `delta` is added channel by
        // channel in that order.
        c.bgColor = {fog.alpha + delta.alpha, fog.red + delta.red, fog.green + delta.green, fog.blue + delta.blue};
        return choose(kFogHelper.applyText).reports;
    }
};

TEST_F(FogReminder, ShownWhenAnyChannelDiffersByMoreThanATenThousandth) {
    // Red is off by 0.5, far more than 0.0001.
    EXPECT_EQ(rerunWith({0, -0.5, 0, 0}), std::vector<std::string>{kReminder});
}

TEST_F(FogReminder, ShownForAlphaAlone) {
    // Only alpha differs, by 0.0002, which is more than 0.0001, so alpha counts like the colour
    // channels.
    EXPECT_EQ(rerunWith({-0.0002, 0, 0, 0}), std::vector<std::string>{kReminder});
}

// The deltas 0.00005 and 0.00009 are both within 0.0001, so no reminder is shown.
TEST_F(FogReminder, NotShownWithinATenThousandth) { EXPECT_TRUE(rerunWith({-0.00005, 0, -0.00009, 0}).empty()); }

TEST_F(FogReminder, NotShownWhenTheMasterLostTheEffect) {
    start(kFogHelper);
    Composition &c = comp();
    c.bgColor = {1, 0.25, 0.5, 0.75};
    // A source-named null without the effect is taken as the master unchanged, and it has no fog
    // colour to compare.
    addLayer(c, "", LayerKind::Null, true, kFogHelper.masterName);
    EXPECT_TRUE(choose(kFogHelper.applyText).reports.empty());
}

// ---- Precompose Vedev -----------------------------------------------------------------------------

class Precompose : public HelperTest {
protected:
    // Makes a 10-second composition with the given rate and size, makes it the active item, and
    // adds one 3D solid "Plane" for the depth helper to link.
    Composition &active(A_Ratio rate, A_long w = 1920, A_long h = 1080) {
        start(kDepthHelper);
        CompSpec spec;
        spec.name = "Shot";
        spec.width = w;
        spec.height = h;
        spec.frameRate = rate;
        spec.duration = {250, 25};  // 10 s
        Composition &c = host.project().addComposition(spec);
        host.project().setActiveItem(&c.item());
        addLayer(c, "Plane", LayerKind::Solid, true);
        return c;
    }
};

TEST_F(Precompose, BuildsVedevCompFromTheDuplicateAndTheCompositionItself) {
    Composition &shot = active({25, 1});
    const std::string shotBefore = describeProject(host.project());
    const CommandOutcome out = choose("Precompose Vedev");
    EXPECT_TRUE(out.handled);
    EXPECT_EQ(out.err, A_Err_NONE);
    // In creation order: the original at 0, its duplicate at 1, and the new "Vedev Comp" at 2.
    const auto comps = host.project().compositions();
    ASSERT_EQ(comps.size(), 3u);
    Composition &dup = *comps[1];
    Composition &made = *comps[2];
    EXPECT_EQ(made.name, "Vedev Comp");
    EXPECT_EQ(made.width, 1920);
    EXPECT_EQ(made.height, 1080);
    EXPECT_EQ(made.pixelAspect.num, 1);
    EXPECT_EQ(made.pixelAspect.den, 1u);
    EXPECT_EQ(made.duration.value, 250);
    EXPECT_EQ(made.duration.scale, 25u);
    EXPECT_EQ(made.frameRate.num, 25);
    EXPECT_EQ(made.frameRate.den, 1u);
    // The duplicate was added first, then the composition itself; new layers go on top.
    ASSERT_EQ(made.layerCount(), 2);
    // The duplicate is added first, so it ends at layer 2, under the original at layer 1.
    EXPECT_EQ(made.layer(2).sourceComp(), &dup);
    EXPECT_EQ(made.layer(1).sourceComp(), &shot);
    // The depth pass lives in the duplicate; the composition itself is unchanged.
    ASSERT_NE(master(dup, kDepthHelper), nullptr);
    EXPECT_EQ(instances(*dup.findLayer("Plane"), "MiVa Vedev"), 1);
    EXPECT_TRUE(shot.findLayer("Plane")->effects().empty());
    EXPECT_EQ(master(shot, kDepthHelper), nullptr);
    // One undo takes the whole command back.
    EXPECT_TRUE(choose("Undo").handled);
    EXPECT_EQ(describeProject(host.project()), shotBefore);
}

TEST_F(Precompose, TheDuplicatesMasterIsFoundNotMadeAgain) {
    Composition &shot = active({25, 1});
    ASSERT_EQ(choose(kDepthHelper.applyText).err, A_Err_NONE);
    ASSERT_EQ(choose("Precompose Vedev").err, A_Err_NONE);
    Composition &dup = *host.project().compositions()[1];
    // The shot already holds a master from the apply above, so the duplicate copies it and gains
    // no extra layer.
    EXPECT_EQ(dup.layerCount(), shot.layerCount());
    int masters = 0;
    for (int i = 1; i <= dup.layerCount(); ++i) masters += dup.layer(i).sourceName == kDepthHelper.masterName;
    EXPECT_EQ(masters, 1);
}

TEST_F(Precompose, AFailedApplyLeavesTheDuplicateAndMakesNoVedevComp) {
    active({25, 1});
    host.faults().failNth("AEGP_CreateNullInComp", 1, A_Err_ALLOC);
    const CommandOutcome out = choose("Precompose Vedev");
    EXPECT_EQ(out.err, helper::kErrMasterCreateFailed);
    EXPECT_EQ(out.reports.size(), 1u);
    // The shot and its duplicate remain, and no third composition is made.
    ASSERT_EQ(host.project().compositions().size(), 2u);
    EXPECT_EQ(host.project().findComposition("Vedev Comp"), nullptr);
}

TEST_F(Precompose, NtscRatesKeepTheirRatio) {
    active({30000, 1001});
    ASSERT_EQ(choose("Precompose Vedev").err, A_Err_NONE);
    const Composition *made = host.project().findComposition("Vedev Comp");
    ASSERT_NE(made, nullptr);
    // A rate of 30000/1001 is stored as that ratio, not as a decimal approximation.
    EXPECT_EQ(made->frameRate.num, 30000);
    EXPECT_EQ(made->frameRate.den, 1001u);
}

// The new composition's rate: whole rates over 1, the open band (29.95, 30) as NTSC, anything else
// truncated to ten-thousandths, unreduced.
struct RateCase {
    // The rate handed in, and the numerator and denominator it must produce.
    double fps;
    A_long num;
    A_u_long den;
};

class FrameRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRate, FollowsTheRule) {
    const RateCase c = GetParam();
    // `r` starts at 0/0, so a ratio that was never written cannot pass as an expected one.
    A_Ratio r{0, 0};
    ASSERT_EQ(helper::FrameRateRatio(c.fps, &r), A_Err_NONE) << c.fps;
    EXPECT_EQ(r.num, c.num) << c.fps;
    EXPECT_EQ(r.den, c.den) << c.fps;
}

// 24000/1001 = 23.97602… → 239760.2… truncates to 239760; 60000/1001 = 59.94005… → 599400;
// 29.95 lies on the band's edge, so 29.95 × 10000 = 299500.
INSTANTIATE_TEST_SUITE_P(Table, FrameRate,
                         ::testing::Values(RateCase{25, 25, 1}, RateCase{30, 30, 1},
                                           RateCase{30000.0 / 1001, 30000, 1001}, RateCase{29.96, 30000, 1001},
                                           RateCase{29.99, 30000, 1001}, RateCase{29.95, 299500, 10000},
                                           RateCase{24000.0 / 1001, 239760, 10000},
                                           RateCase{60000.0 / 1001, 599400, 10000}, RateCase{12.5, 125000, 10000}));

TEST(FrameRateRefused, NotFiniteNotPositiveOrTooLargeForTheRatio) {
    // 1e12 and 300000.5 give numerators past the signed 32-bit `A_long` range (300000.5 × 10000 =
    // 3000005000), and 0.00001 × 10000 = 0.1 truncates to 0.
    for (double fps : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.0, -25.0,
                       1e12, 300000.5, 0.00001}) {
        // Only the error is checked, not what is left in `r`.
        A_Ratio r{7, 7};
        EXPECT_NE(helper::FrameRateRatio(fps, &r), A_Err_NONE) << fps;
    }
}

}  // namespace
