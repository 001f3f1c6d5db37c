// Loading effects through their property lists, and the commands of an effect's life.
#include "HostTest.h"
#include "fixtures/ProbeInfo.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace msv::host;

namespace {

// Fixture plug-ins are shared objects named after the fixture, with .so appended, in
// MSV_HOST_FIXTURE_DIR. A name with no file yields the path used by the no_such_plugin case.
std::filesystem::path fixture(const char *name) {
    return std::filesystem::path(MSV_HOST_FIXTURE_DIR) / (std::string(name) + ".so");
}

class LoaderTest : public msv::test::HostTest {};

TEST_F(LoaderTest, ReadsThePropertyListThenSetsTheEffectUp) {
    // Tracing starts before the load so that the counts at the end include the calls made during
    // global and params setup.
    host.trace().enable();
    // loadEffect reads the property list, then runs global setup and params setup, as
    // globalSetupDone and paramDefs confirm below.
    InstalledEffect &e = host.loadEffect(fixture("host_probe"));
    EXPECT_EQ(e.kind(), "eFKT");
    EXPECT_EQ(e.name(), "Probe");
    EXPECT_EQ(e.category(), "Host Tests");
    EXPECT_EQ(e.matchName(), "MiVa Probe");
    EXPECT_EQ(e.entryPoint(), "EntryPointFunc");
    EXPECT_EQ(e.version(), probe::kVersion);
    EXPECT_EQ(e.outFlags(), probe::kOutFlags);
    EXPECT_EQ(e.outFlags2(), probe::kOutFlags2);
    EXPECT_EQ(e.specVersion().major, 13);
    EXPECT_EQ(e.specVersion().minor, 28);
    EXPECT_TRUE(e.globalSetupDone());
    EXPECT_NE(e.globalData(), nullptr);
    EXPECT_EQ(e.numParams(), probe::kParamCount);
    ASSERT_EQ(e.paramDefs().size(), static_cast<std::size_t>(probe::kParamCount));
    EXPECT_EQ(e.paramDefs()[0].param_type, PF_Param_LAYER);
    EXPECT_STREQ(e.paramDefs()[probe::kBehaviour].name, "Behaviour");
    EXPECT_EQ(e.paramDefs()[probe::kGroupEnd].param_type, PF_Param_GROUP_END);
    // The host keeps its own copy of the popup's item list.
    const char *items = e.paramDefs()[probe::kBehaviour].u.pd.u.namesptr;
    EXPECT_STREQ(items, probe::kBehaviourNames);
    EXPECT_NE(items, probe::kBehaviourNames);
    // GLOBAL_SETUP registered through the utility suite; PARAMS_SETUP added the parameters one by one.
    EXPECT_EQ(host.trace().count("AEGP_RegisterWithAEGP"), 1u);
    // The expected count is kParamCount - 1 because slot 0, the input layer, appears in paramDefs
    // without an add_param call.
    EXPECT_EQ(host.trace().count("add_param"), static_cast<std::size_t>(probe::kParamCount - 1));
}

struct BadFile {
    const char *fixture;
    const char *message;
};

// This lets gtest print each parameter by its fixture name instead of dumping the struct's bytes.
void PrintTo(const BadFile &f, std::ostream *os) { *os << f.fixture; }

class RefusedFileTest : public LoaderTest, public ::testing::WithParamInterface<BadFile> {};

TEST_P(RefusedFileTest, ThrowsAHostErrorThatNamesTheFileAndTheFault) {
    const auto path = fixture(GetParam().fixture);
    try {
        host.loadEffect(path);
        // FAIL is reached only if loadEffect returned normally.
        FAIL() << "loaded " << path;
    } catch (const HostError &e) {
        const std::string what = e.what();
        EXPECT_NE(what.find(path.string()), std::string::npos) << what;
        // Both the path and the fault phrase must appear, so each message identifies which file
        // failed and why.
        EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
    }
    // A refused file leaves nothing installed.
    EXPECT_TRUE(host.installedEffects().empty());
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileTest,
                         ::testing::Values(BadFile{"no_such_plugin", "no such file"},
                                           BadFile{"host_bad_list_0", ".pipl"},
                                           BadFile{"host_bad_list_1", "property list"},
                                           BadFile{"host_bad_list_2", "property list"},
                                           BadFile{"host_general_plugin", "not an effect"},
                                           BadFile{"host_missing_entry", "no entry point \"NoSuchEntryPoint\""}));

TEST_F(LoaderTest, AnEffectIsInstalledOnce) {
    host.loadEffect(fixture("host_probe"));
    // The second load of the same file throws, and the first installation remains the only one.
    EXPECT_THROW(host.loadEffect(fixture("host_probe")), HostError);
    EXPECT_EQ(host.installedEffects().size(), 1u);
}

TEST_F(LoaderTest, AVersionOtherThanTheListsIsAStrictProblem) {
    // The load succeeds despite the mismatch, which becomes a single strict problem quoting both
    // versions in hex.
    host.loadEffect(fixture("host_misreport_probe"));
    const auto problems = host.strictReport().problems;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("reports version 0x00091805"), std::string::npos) << problems[0];
    EXPECT_NE(problems[0].find("property list 0x00091804"), std::string::npos) << problems[0];
    host.clearStrictReport();
}

TEST_F(LoaderTest, AParameterNameWithoutTerminatorIsAStrictProblem) {
    InstalledEffect &e = host.loadEffect(fixture("host_long_name_probe"));
    const auto problems = host.strictReport().problems;
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("Long Name Probe PARAMS_SETUP: add_param: parameter 2 has a name without a "
                               "terminator within 32 bytes"),
              std::string::npos)
        << problems[0];
    host.clearStrictReport();
    // The host keeps the name cut to 31 characters.
    EXPECT_EQ(std::string(e.paramDefs()[probe::kAmount].name), std::string(31, 'x'));
}

TEST_F(LoaderTest, CommandsCanBeSentOneByOne) {
    // The effect is installed but sent no command, so it has no global data until globalSetup
    // runs.
    InstalledEffect &e = host.loadEffectWithoutSetup(fixture("host_probe"));
    EXPECT_FALSE(e.globalSetupDone());
    EXPECT_EQ(e.globalData(), nullptr);
    const CommandResult about = host.about(e);
    EXPECT_EQ(about.err, PF_Err_NONE);
    EXPECT_EQ(about.message, "Probe about");
    EXPECT_EQ(host.globalSetup(e).err, PF_Err_NONE);
    EXPECT_TRUE(e.globalSetupDone());
    EXPECT_EQ(host.paramsSetup(e).err, PF_Err_NONE);
    // Command 99 is passed through as-is, and the probe answers it with PF_Err_NONE.
    EXPECT_EQ(host.sendCommand(e, 99).err, PF_Err_NONE);
    // Global setdown reverses setup: the done flag clears and global data returns to null.
    EXPECT_EQ(host.globalSetdown(e).err, PF_Err_NONE);
    EXPECT_FALSE(e.globalSetupDone());
    EXPECT_EQ(e.globalData(), nullptr);
}

TEST_F(LoaderTest, FailedGlobalSetupsLeaveNoGlobalData) {
    InstalledEffect &e = host.loadEffectWithoutSetup(fixture("host_probe"));
    // Every AEGP_RegisterWithAEGP call returns 42, and global setup ends with that value passed
    // through unchanged.
    host.faults().failAll("AEGP_RegisterWithAEGP", 42);
    CommandResult r = host.globalSetup(e);
    EXPECT_EQ(r.err, 42);
    EXPECT_FALSE(e.globalSetupDone());
    EXPECT_EQ(e.globalData(), nullptr);
    host.faults().clear();
    // A budget of 0 makes the first handle allocation fail, which comes back from global setup as
    // PF_Err_OUT_OF_MEMORY.
    host.faults().limitHandles(0);
    r = host.globalSetup(e);
    EXPECT_EQ(r.err, PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(e.globalData(), nullptr);
    // The probe disposed what it had allocated, so unloading finds nothing left (checked at tear-down).
}

TEST_F(LoaderTest, ASuiteMissingInAGlobalSetupEndsItWithTheSuiteHandlersError) {
    InstalledEffect &e = host.loadEffectWithoutSetup(fixture("host_probe"));
    // Global setup acquires the utility suite. With it withheld, the command ends with
    // PF_Err_BAD_CALLBACK_PARAM.
    host.faults().withholdSuite(kAEGPUtilitySuite, 11);
    EXPECT_EQ(host.globalSetup(e).err, PF_Err_BAD_CALLBACK_PARAM);
}

TEST_F(LoaderTest, UnloadingSendsSetdownAndSequenceSetdown) {
    InstalledEffect &e = host.loadEffect(fixture("host_probe"));
    Composition &comp = host.project().addComposition();
    Layer &layer = comp.addSolid("S", {1, 1, 1, 1});
    // Applying the effect to a layer gives unloading an instance to remove, which the empty
    // effects list checks below.
    host.applyEffect(layer, e);
    // Tracing starts after load and apply, so only calls made during unloading are counted.
    host.trace().enable();
    host.unloadEffect(e);
    EXPECT_TRUE(layer.effects().empty());
    EXPECT_TRUE(host.installedEffects().empty());
    // The probe's global set-down disposes its global handle.
    EXPECT_EQ(host.trace().count("host_dispose_handle"), 1u);
}

}  // namespace
