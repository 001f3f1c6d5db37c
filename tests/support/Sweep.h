// The fault sweep: every command of a plug-in run once with the trace on, then once more for each host
// call in that trace with exactly that call failing (each error it can give), once for each suite it
// acquires with that suite withheld, and once for each memory handle it allocates with the budget
// running out there. Each run gets a fresh host, so no run can see what an earlier one left.
//
// A run passes when
//   1. nothing crashes and no sanitizer reports (either ends the test process);
//   2. the strict host is clean after the command and after the plug-in is unloaded;
//   3. the command returns the error that wins: the injected one unchanged, 4 for a handle that could
//      not be had, the command's own missing-suite error for a suite it cannot acquire, or what a
//      documented exception of the deliverable says (see Expectation);
//   4. what the command must leave alone is unchanged when it fails before its first write.
#pragma once

#include "HostTest.h"
#include "msv_host/msv_host.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace msv::test {

// What a command did, as far as a failed run may be compared with the state before it.
struct SweepOutcome {
    A_Err err = 0;
    // The state that must not change when the command fails before it writes anything: the project,
    // the record, whether the output was written. `before` is taken before the command is sent.
    std::string before;
    std::string after;
    // What the command's own checks found wrong (for instance an undo that did not give back the
    // project), empty when all is well: a problem of the run whatever was injected.
    std::string problem;
};

// One failure the harness injects.
struct Injection {
    enum class Kind { kNone, kCallFails, kSuiteWithheld, kHandleBudget };
    Kind kind = Kind::kNone;
    msv::host::TraceEntry call;  // the failing call, or the suite's acquisition, or the allocation
    int nth = 0;                 // which call of that (suite, version, function), counted from 1
    A_Err err = 0;               // the injected error (calls returning an error code)
    // Where the failure strikes in the run without faults: the index of the failing call (or of the
    // suite's first acquisition) in that run's trace, which the exceptions may consult.
    std::size_t at = 0;
    const std::vector<msv::host::TraceEntry> *trace = nullptr;
    std::string describe() const;
};

// A command as the sweep sends it. `prepare` builds the state on a fresh host (load, project, apply);
// `run` sends the command alone. Faults are armed between the two and the trace covers only `run`.
struct SweepCommand {
    std::string name;
    std::function<void(msv::host::Host &)> prepare;
    std::function<SweepOutcome(msv::host::Host &)> run;
    // The command's result when a suite cannot be acquired: the entry point's 512 unless the
    // command's own handler answers otherwise.
    A_Err suiteMissing = 512;
    // A record the command cannot lock cannot be walked: what it holds is out of the plug-in's reach,
    // so the strict host's report after a refused lock is the injection's doing (global set-down).
    bool lockedRecordHolds = false;
    // The host each run gets: one worker, so that the trace is in call order.
    msv::host::HostOptions options{1};
    // The path the command is swept for: a host call ("suite/version/function") that its run without
    // faults must make, else the sweep reports that it never got there.
    std::string reaches = {};
    // Documented failures after which the command still changes what it must otherwise leave alone, and
    // those after which what the strict host reports is out of the plug-in's reach. Each deliverable
    // gives the reason beside its sweep.
    std::function<bool(const Injection &)> changesByDesign = nullptr;
    std::function<bool(const Injection &)> leavesByDesign = nullptr;
};

// A deliverable's documented exceptions to the default expectation. Returns the expected error when
// the exception applies, else nothing. Each deliverable keeps its list beside its sweep test, with the
// reason for every entry.
using Expectation = std::function<std::optional<A_Err>(const SweepCommand &, const Injection &)>;

struct SweepSummary {
    std::string deliverable;
    int commands = 0;
    int injectionPoints = 0;  // distinct calls, suites and allocations that were made to fail
    int runs = 0;
    std::vector<std::string> problems;
    std::string line() const;
};

// Runs the whole sweep over the commands. Prints the summary line and returns it.
SweepSummary runSweep(const std::string &deliverable, const std::vector<SweepCommand> &commands,
                      const Expectation &exceptions = {});

// The commands of an effect plug-in, each on the same small scene: a 16 x 12 composition with a camera
// and one 3D solid "Sweep Layer" of 8 x 6 pixels carrying the effect. `customise` may change the scene
// (parameter values, more layers) after the effect is applied. A command that a later effect adds joins
// with one more line in its deliverable's list.
class EffectSweep {
public:
    using Customise = std::function<void(msv::host::Host &, msv::host::EffectInstance &)>;
    explicit EffectSweep(std::string plugin, Customise customise = {});

    // The commands every effect answers in the same frame: about, global set-up and set-down, parameter
    // set-up, sequence set-up and set-down.
    std::vector<SweepCommand> shell() const;
    SweepCommand about() const;
    SweepCommand globalSetup() const;
    SweepCommand globalSetdown() const;
    SweepCommand paramsSetup() const;
    // SEQUENCE_SETUP through the host's apply, the others sent to the applied instance.
    SweepCommand sequenceSetup() const;
    SweepCommand command(std::string name, PF_Cmd cmd, void *extra = nullptr) const;
    SweepCommand userChanged(PF_ParamIndex index) const;
    SweepCommand updateParamsUI() const;
    // `settings` are completed with the small scene's defaults; forcePlainRender selects RENDER (11).
    SweepCommand render(std::string name, msv::host::RenderSettings settings) const;
    SweepCommand preRender(msv::host::RenderSettings settings) const;
    // A command on a scene of its own making.
    SweepCommand custom(std::string name,
                        std::function<A_Err(msv::host::Host &, msv::host::EffectInstance &)> run) const;

    // The instance of the small scene in a host that `prepare` built.
    static msv::host::EffectInstance &instance(msv::host::Host &host);

private:
    std::string plugin_;
    Customise customise_;
    void prepareScene(msv::host::Host &host) const;
    SweepOutcome state(msv::host::Host &host) const;
};

// The start-up and hooks of a general plug-in, and its menu commands on a small project that `fixture`
// builds (its active item included). The effects it works with are loaded first, as the host loads a
// plug-in folder.
class GeneralSweep {
public:
    GeneralSweep(std::string plugin, std::vector<std::string> effects, std::string startFailedText,
                 std::function<void(msv::host::Host &)> fixture);

    // The entry at that host version. Whatever the start-up leaves registered is then driven, without
    // faults, as the host would (menus, each of its commands, idle, quit): no hook may reach a freed
    // record, and a failed start-up reports its text once and hands the host no record.
    SweepCommand startup(A_long major, A_long minor) const;
    // The entry with none of the effects installed: the failure path alone.
    SweepCommand startupWithoutEffects() const;
    SweepCommand updateMenu() const;
    SweepCommand idle() const;
    SweepCommand death() const;
    // The command hook for the menu command with that text, after `first` (menu texts chosen before,
    // without faults). It leaves no undo group open, and one undo gives back the project.
    SweepCommand menuCommand(std::string text, std::vector<std::string> first = {}) const;

private:
    std::string plugin_;
    std::vector<std::string> effects_;
    std::string startFailedText_;
    std::function<void(msv::host::Host &)> fixture_;
    void loadEffects(msv::host::Host &host) const;
    SweepCommand startupWith(std::string name, bool effects) const;
    void prepare(msv::host::Host &host) const;
    static msv::host::GeneralPlugin &plugin(msv::host::Host &host);
    SweepCommand hook(std::string name, std::function<void(msv::host::Host &)> call) const;
};

// A render of the small scene at this depth and quality, by the smart protocol unless `plain`.
msv::host::RenderSettings sweepRender(msv::host::Depth depth, PF_Quality quality = PF_Quality_HI, bool plain = false);

// The stream disposal that hiding a parameter makes in the update of the parameter UI (through the
// stream suite of that version): the effects ignore its result by design.
bool hidingDisposal(const SweepCommand &command, const Injection &injection, int streamSuiteVersion);

// The calls whose results the fog and depth effects' parameter handlers do not use by design: the
// layer's hidden flag switched on and off between quiet errors at a "Mode" change (it only makes the
// host rebuild the controls), and the stream disposal of each hidden parameter (through the stream
// suite of that version).
bool ignoredByModeHandlers(const SweepCommand &command, const Injection &injection, int hidingSuiteVersion);

// Chooses `layer` in the instance's layer parameter at `index`.
void chooseLayer(msv::host::EffectInstance &instance, PF_ParamIndex index, const msv::host::Layer &layer);

// Fails the current test with every problem of the sweep, each on its own.
void expectNoProblems(const SweepSummary &summary);

// For a deliverable's exceptions: the injection refuses the suite of that name (withheld, or its
// acquisition fails), or makes a call of that function fail.
bool refusesSuite(const Injection &injection, const std::string &suite);
bool failsCall(const Injection &injection, const std::string &function);
// Whether the failure strikes at or after the nth call of `function` in the run without faults (false
// when there is no such call).
bool strikesFrom(const Injection &injection, const std::string &function, int nth = 1);

// Helpers for building commands.
std::string projectState(msv::host::Project &project);
// The effect's global record as far as a command other than its set-up and set-down may not touch it.
std::string recordState(const msv::host::InstalledEffect &effect);
bool allClear(const msv::host::Image &image);

}  // namespace msv::test
