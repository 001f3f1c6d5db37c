// The strict checks catch each fault a misbehaving effect commits, and a well-behaved effect's edits
// are traced in order and can be undone.
#include "HostTest.h"
#include "fixtures/ProbeInfo.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using namespace msv::host;

namespace {

// Builds the path of a fixture plug-in by appending ".so" to the given name inside
// MSV_HOST_FIXTURE_DIR.
std::filesystem::path fixture(const char *name) {
    return std::filesystem::path(MSV_HOST_FIXTURE_DIR) / (std::string(name) + ".so");
}

class StrictTest : public msv::test::HostTest {
protected:
    // Initialised in declaration order: applyEffect needs the loaded effect and the layer above
    // it.
    InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
    Composition &comp = host.project().addComposition({"C", 8, 6});
    Layer &layer = comp.addSolid("Solid", {1, 0.5, 0.25, 0}, 8, 6);
    EffectInstance &instance = host.applyEffect(layer, effect);

    // The probe reads its Behaviour parameter to choose which fault, if any, to commit in the next
    // command.
    void behave(probe::Behaviour b) { instance.stream(probe::kBehaviour).setNumber(b); }
    // The problems are copied before the report is cleared, so the next check starts from an empty
    // report.
    std::vector<std::string> takeProblems() {
        auto p = host.strictReport().problems;
        host.clearStrictReport();
        return p;
    }
};

TEST_F(StrictTest, AWellBehavedEffectLeavesNothingBehind) {
    // Enabled before the command so that every suite call it makes is recorded.
    host.trace().enable();
    const CommandResult r = host.updateParamsUI(instance);
    EXPECT_EQ(r.err, PF_Err_NONE);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();

    // Its edits, in order, each under the suite version it acquired.
    std::vector<std::pair<std::string, int>> calls;
    // rfind with position 0 only matches at the start, so this keeps the calls of suites whose
    // names begin with "AEGP".
    for (const auto &e : host.trace().entries()) {
        if (e.suite.rfind("AEGP", 0) == 0) calls.emplace_back(e.function, e.version);
    }
    const std::vector<std::pair<std::string, int>> expected = {
        {"AEGP_StartUndoGroup", 3},     {"AEGP_GetNewEffectForEffect", 1}, {"AEGP_GetNewEffectStreamByIndex", 4},
        {"AEGP_GetNewStreamValue", 4},  {"AEGP_SetStreamValue", 4},        {"AEGP_DisposeStreamValue", 4},
        {"AEGP_SetExpressionState", 9}, {"AEGP_SetExpression", 9},         {"AEGP_SetDynamicStreamFlag", 2},
        {"AEGP_DisposeStream", 4},      {"AEGP_DisposeEffect", 1},         {"AEGP_EndUndoGroup", 3}};
    EXPECT_EQ(calls, expected);

    Stream &amount = instance.stream(probe::kAmount);
    EXPECT_EQ(amount.number(), 1.0);  // 0.5 doubled
    EXPECT_TRUE(amount.expressionEnabled());
    EXPECT_EQ(amount.expression(), "value * 2");
    EXPECT_TRUE(amount.hidden());
    // The in-place edit of the parameter array is visible, and stays out of the stream.
    ASSERT_EQ(instance.lastParams().size(), static_cast<std::size_t>(probe::kParamCount));
    EXPECT_TRUE(instance.lastParams()[probe::kAmount].ui_flags & PF_PUI_DISABLED);
    EXPECT_FALSE(amount.uiFlags() & PF_PUI_DISABLED);

    // One undo group named "Probe" holds four edits: the value set, the expression state, the
    // expression and the dynamic stream flag. Undoing it must restore all four.
    ASSERT_EQ(host.project().undoHistory().size(), 1u);
    EXPECT_EQ(host.project().undoHistory()[0].name, "Probe");
    EXPECT_EQ(host.project().undoHistory()[0].edits, 4u);
    EXPECT_TRUE(host.project().undo());
    EXPECT_EQ(amount.number(), 0.5);
    EXPECT_FALSE(amount.expressionEnabled());
    EXPECT_EQ(amount.expression(), "");
    EXPECT_FALSE(amount.hidden());
}

TEST_F(StrictTest, AFaultMidwayStillLetsTheEffectCleanUp) {
    // The fault key names the suite, its version and the function. The first SetExpression call
    // fails with 321, which becomes the command's error, yet the effect still disposes everything
    // it took, so the report stays clean and no expression is set.
    host.faults().failNth("AEGP Stream Suite/9/AEGP_SetExpression", 1, 321);
    EXPECT_EQ(host.updateParamsUI(instance).err, 321);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    EXPECT_EQ(instance.stream(probe::kAmount).expression(), "");
}

// A faulty behaviour and a piece of text that must appear in the first problem reported for it.
struct Misbehaviour {
    probe::Behaviour behaviour;
    const char *problem;
};

// Gives gtest a readable name for a case in failure messages.
void PrintTo(const Misbehaviour &m, std::ostream *os) { *os << "behaviour " << m.behaviour; }

class MisbehaviourTest : public StrictTest, public ::testing::WithParamInterface<Misbehaviour> {};

TEST_P(MisbehaviourTest, IsReportedAtTheEndOfTheCommand) {
    behave(GetParam().behaviour);
    host.updateParamsUI(instance);
    const auto problems = takeProblems();
    // The first problem must exist before it is searched, or problems[0] would read past an empty
    // vector.
    ASSERT_FALSE(problems.empty()) << "nothing reported";
    EXPECT_NE(problems[0].find(GetParam().problem), std::string::npos) << problems[0];
    // Every problem is reported once: a second, well-behaved command finds nothing.
    behave(probe::kGood);
    host.updateParamsUI(instance);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

// Ten faults, each matched only by a substring of the first problem, so extra detail in the report
// does not break the test.
INSTANTIATE_TEST_SUITE_P(
    Probe, MisbehaviourTest,
    ::testing::Values(Misbehaviour{probe::kOpenUndo, "Probe UPDATE_PARAMS_UI: undo groups unbalanced"},
                      Misbehaviour{probe::kKeepStream, "stream reference to \"Amount\" not disposed"},
                      Misbehaviour{probe::kDisposeTwice, "host_dispose_handle: handle disposed twice"},
                      Misbehaviour{probe::kKeepSuite, "\"PF Param Utils Suite\" 3 acquired 1 more time(s)"},
                      Misbehaviour{probe::kUnlockUnlocked, "host_unlock_handle: the handle is not locked"},
                      Misbehaviour{probe::kUseAfterDispose, "host_lock_handle: handle used after it was disposed"},
                      Misbehaviour{probe::kKeepEffectRef, "effect reference not disposed"},
                      Misbehaviour{probe::kKeepStreamValue, "1 stream value(s) of \"Amount\" not disposed"},
                      Misbehaviour{probe::kLeaveCheckedOut, "1 parameter(s) left checked out"},
                      Misbehaviour{probe::kKeepLocked,
                                   "Probe UPDATE_PARAMS_UI: memory handle of 4 bytes left locked"}));

TEST_F(StrictTest, WorldsFromTheWorldSuiteKnowTheirPixelFormat) {
    // A world from the World Suite that is disposed leaves no problem; one that is kept leaves
    // exactly one.
    behave(probe::kNewWorld);
    EXPECT_EQ(host.updateParamsUI(instance).err, PF_Err_NONE);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    behave(probe::kKeepWorld);
    EXPECT_EQ(host.updateParamsUI(instance).err, PF_Err_NONE);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("a world from PF_NewWorld was not disposed"), std::string::npos) << problems[0];
}

TEST_F(StrictTest, AnEffectReferenceOfAnEndedCommandIsRefused) {
    // The first command keeps its effect reference. The second uses it after that command has
    // ended, gets A_Err_PARAMETER and adds exactly one problem.
    behave(probe::kStaleRef);
    EXPECT_EQ(host.updateParamsUI(instance).err, PF_Err_NONE);
    EXPECT_EQ(host.updateParamsUI(instance).err, A_Err_PARAMETER);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("AEGP_GetEffectLayer: effect_ref is not the reference of a running command"),
              std::string::npos)
        << problems[0];
}

TEST_F(StrictTest, AHandleStillAliveWhenThePluginUnloadsIsReported) {
    // A leaked handle is not a problem at the end of a command; it is only reported when the
    // plug-in is unloaded.
    behave(probe::kLeakHandle);
    host.updateParamsUI(instance);
    EXPECT_TRUE(host.strictReport().clean()) << "a handle may outlive its command";
    host.unloadEffect(effect);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Probe: memory handle of 16 bytes still alive when the plug-in was unloaded"),
              std::string::npos)
        << problems[0];
}

TEST_F(StrictTest, WritingPastARowIsCaughtInThePadding) {
    // Four bytes of padding give a write past the row somewhere to land where the host can see it.
    // The render still returns no error; only the strict report names row 0.
    behave(probe::kWritePastRow);
    RenderSettings s;
    s.rowPadding = 4;
    const RenderResult r = host.render(instance, s);
    EXPECT_EQ(r.err, PF_Err_NONE);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Probe RENDER: wrote past the end of row 0 of the output world"), std::string::npos)
        << problems[0];
}

TEST_F(StrictTest, AValueChangedDuringUserChangedParamReachesTheStream) {
    // The probe changes Amount to 0.25 while handling a change to Behaviour, and that value must
    // be written back to the stream.
    EXPECT_EQ(host.userChangedParam(instance, probe::kBehaviour).err, PF_Err_NONE);
    EXPECT_EQ(instance.stream(probe::kAmount).number(), 0.25);
}

TEST_F(StrictTest, UpdateParamUIChangesTheInterfaceButNotTheValue) {
    // A change to Iterate makes the probe disable Amount through one interface update. The
    // stream's flags follow, but its value stays 0.5.
    EXPECT_EQ(host.userChangedParam(instance, probe::kIterate).err, PF_Err_NONE);
    ASSERT_EQ(instance.uiUpdates().size(), 1u);
    EXPECT_EQ(instance.uiUpdates()[0].index, probe::kAmount);
    EXPECT_TRUE(instance.uiUpdates()[0].def.ui_flags & PF_PUI_DISABLED);
    EXPECT_TRUE(instance.stream(probe::kAmount).uiFlags() & PF_PUI_DISABLED);
    EXPECT_EQ(instance.stream(probe::kAmount).number(), 0.5);
}

TEST_F(StrictTest, StreamsTakeTheirDefinitionsDefaults) {
    EXPECT_EQ(instance.paramCount(), probe::kParamCount);
    EXPECT_EQ(instance.stream(probe::kBehaviour).number(), probe::kGood);
    EXPECT_FALSE(instance.stream(probe::kBehaviour).canVaryOverTime());
    EXPECT_TRUE(instance.stream(probe::kAmount).canVaryOverTime());
    const PF_Pixel tint = instance.stream(probe::kTint).color();
    EXPECT_EQ(tint.alpha, 255);
    EXPECT_EQ(tint.red, 10);
    EXPECT_EQ(tint.blue, 30);
    EXPECT_EQ(instance.stream(probe::kInside).number(), 1);
    // A group start carries no value.
    EXPECT_FALSE(instance.stream(probe::kGroupStart).hasValue());
    // findStream looks up by name and returns the same stream object as the index lookup.
    EXPECT_EQ(instance.findStream("Column"), &instance.stream(probe::kColumn));
    EXPECT_EQ(instance.stream(probe::kTint).paramAtCurrentValue().u.cd.value.green, 20);
}

// The shared fixture turns any strict problem into a test failure.
Host *gReported = nullptr;

TEST_F(StrictTest, TheFixtureFailsATestWithProblems) {
    behave(probe::kOpenUndo);
    host.updateParamsUI(instance);
    gReported = &host;
    // EXPECT_NONFATAL_FAILURE cannot refer to local variables of the test, so the host is reached
    // through the global pointer.
    EXPECT_NONFATAL_FAILURE(msv::test::expectCleanStrictReport(*gReported), "undo groups unbalanced");
    // Once the report is cleared, the same check must pass and add no failure.
    host.clearStrictReport();
    msv::test::expectCleanStrictReport(host);
}

// A general plug-in's record, handed to the host locked as its global refcon, stays locked for the
// plug-in's life; any other handle a hook locks and leaves locked is reported when the hook returns.
TEST(StrictGeneralTest, OnlyTheRecordOfAGeneralPluginMayStayLocked) {
    Host host;
    GeneralPlugin &plugin = host.loadGeneralPlugin(fixture("host_general_probe"));
    // A successful start with a non-null refcon means the plug-in's record was handed over locked.
    ASSERT_EQ(plugin.startResult(), A_Err_NONE);
    ASSERT_NE(plugin.refcon(), nullptr);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
    // The idle hook leaves a second handle locked, and that handle alone is reported, with this
    // exact text.
    host.idle();
    const auto problems = host.strictReport().problems;
    host.clearStrictReport();
    ASSERT_EQ(problems.size(), 1u) << ::testing::PrintToString(problems);
    EXPECT_EQ(problems[0], "General idle hook: AEGP memory handle \"Left Locked\" of 8 bytes left locked");
    host.quit();  // the death hook frees both, locked as they are
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

TEST(LaxHostTest, WithoutStrictModeNothingIsCollected) {
    // Strict checks are off, so even an unbalanced undo group and a full unload collect nothing.
    HostOptions options;
    options.strict = false;
    Host host(options);
    InstalledEffect &effect = host.loadEffect(fixture("host_probe"));
    // The composition and the solid take their default sizes.
    Layer &layer = host.project().addComposition().addSolid("S", {1, 1, 1, 1});
    EffectInstance &instance = host.applyEffect(layer, effect);
    instance.stream(probe::kBehaviour).setNumber(probe::kOpenUndo);
    host.updateParamsUI(instance);
    host.unloadAll();
    EXPECT_TRUE(host.strictReport().clean());
}

}  // namespace

namespace {

// True when any string contains the part; an empty list gives false.
bool anyContains(const std::vector<std::string> &texts, std::string_view part) {
    for (const auto &t : texts) {
        if (t.find(part) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

// Each of two hosts alive at once answers the calls of its own commands, so each sees its own faults;
// the newer host must not answer for the older one, nor the older for the newer.
TEST_F(StrictTest, TwoHostsSideBySideEachAnswerTheirOwnCommands) {
    // Constructed after the fixture's host, so this one is the newer of the two.
    Host other;
    InstalledEffect &otherEffect = other.loadEffect(fixture("host_probe"));
    Composition &otherComp = other.project().addComposition({"D", 8, 6});
    EffectInstance &otherInstance =
        other.applyEffect(otherComp.addSolid("Solid", {1, 0.5, 0.25, 0}, 8, 6), otherEffect);

    // Both well behaved: both clean, each command answered with success by its own host.
    for (Host *h : {&host, &other}) {
        // Each host must be driven with the instance that belongs to it.
        EffectInstance &inst = h == &host ? instance : otherInstance;
        inst.stream(probe::kBehaviour).setNumber(probe::kGood);
        EXPECT_EQ(h->updateParamsUI(inst).err, PF_Err_NONE);
        EXPECT_TRUE(h->strictReport().clean()) << h->strictReport().text();
    }

    // The older host's effect keeps a stream, the newer host's leaves an undo group open.
    behave(probe::kKeepStream);
    host.updateParamsUI(instance);
    otherInstance.stream(probe::kBehaviour).setNumber(probe::kOpenUndo);
    other.updateParamsUI(otherInstance);

    // The older host's problems are taken and cleared, and so are the newer host's, so neither
    // report carries these faults past the checks.
    const auto mine = takeProblems();
    const auto theirs = other.strictReport().problems;
    other.clearStrictReport();
    EXPECT_TRUE(anyContains(mine, "stream reference")) << ::testing::PrintToString(mine);
    EXPECT_FALSE(anyContains(mine, "undo groups unbalanced")) << ::testing::PrintToString(mine);
    EXPECT_TRUE(anyContains(theirs, "undo groups unbalanced")) << ::testing::PrintToString(theirs);
    EXPECT_FALSE(anyContains(theirs, "stream reference")) << ::testing::PrintToString(theirs);

    // With its report cleared, unloading the newer host must find nothing left over.
    other.unloadAll();
    EXPECT_TRUE(other.strictReport().clean()) << other.strictReport().text();
}

// A suite and a stream obtained outside any effect command are held for the plug-in's lifetime: what
// is still held when the last plug-in is unloaded is reported.
TEST_F(StrictTest, WhatIsHeldOutsideCommandsIsCheckedAtUnload) {
    const void *suite = nullptr;
    // Acquired straight from the host's basic suite, outside any effect command.
    ASSERT_EQ(host.basicSuite()->AcquireSuite(kAEGPStreamSuite, 4, &suite), kSPNoError);
    const auto *streams = static_cast<const AEGP_StreamSuite4 *>(suite);
    AEGP_StreamRefH position = nullptr;
    // The Layer's own address is passed as its layer handle.
    ASSERT_EQ(
        streams->AEGP_GetNewLayerStream(1, reinterpret_cast<AEGP_LayerH>(&layer), AEGP_LayerStream_POSITION, &position),
        A_Err_NONE);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();  // not yet due

    // The unload is when suites and streams held outside commands are checked.
    host.unloadAll();
    const auto problems = takeProblems();
    EXPECT_TRUE(anyContains(problems, "\"AEGP Stream Suite\" 4 acquired 1 more time(s) than released"))
        << ::testing::PrintToString(problems);
    EXPECT_TRUE(anyContains(problems, "outside any command: stream reference to"))
        << ::testing::PrintToString(problems);
}

// Given back in time, nothing is reported.
TEST_F(StrictTest, WhatIsGivenBackOutsideCommandsLeavesNoProblem) {
    const void *suite = nullptr;
    ASSERT_EQ(host.basicSuite()->AcquireSuite(kAEGPStreamSuite, 4, &suite), kSPNoError);
    const auto *streams = static_cast<const AEGP_StreamSuite4 *>(suite);
    AEGP_StreamRefH position = nullptr;
    ASSERT_EQ(
        streams->AEGP_GetNewLayerStream(1, reinterpret_cast<AEGP_LayerH>(&layer), AEGP_LayerStream_POSITION, &position),
        A_Err_NONE);
    // The stream is disposed and the suite released before unload, so nothing is still held when
    // the check runs.
    EXPECT_EQ(streams->AEGP_DisposeStream(position), A_Err_NONE);
    EXPECT_EQ(host.basicSuite()->ReleaseSuite(kAEGPStreamSuite, 4), kSPNoError);
    host.unloadAll();
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}
