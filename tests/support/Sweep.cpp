/*
 * Checks that a plug-in command survives every host failure its own calls could meet. runSweep
 * runs each SweepCommand once on a fresh host with no fault, to record a trace. From that trace it
 * derives a list of injections: each error of each call, each distinct suite withheld and each
 * allocation refused. It then reruns the command on a fresh host for each injection and judges the
 * rerun by its returned error, by the strict report taken after unloading, and by the before and
 * after state texts the command records. EffectSweep and GeneralSweep build SweepCommands, each a
 * prepare step and a run step, for effect and general plug-ins.
 */
#include "Sweep.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <map>
#include <set>
#include <sstream>

namespace msv::test {
namespace {

using msv::host::CallResult;
using msv::host::Host;
using msv::host::HostOptions;
using msv::host::TraceEntry;

// Host calls that write what a failed command may otherwise leave alone: pixels and project edits
// (every suite call that sets, creates, deletes, applies, adds, duplicates or runs a host command).
bool isWrite(const TraceEntry &e) {
    static const std::set<std::string> kPixels = {"iterate", "iterate16", "iterate_generic", "copy",
                                                  "fill",    "fill16",    "transform_world", "PF_UpdateParamUI"};
    if (kPixels.count(e.function)) return true;
    // Any call of the float iterate suite counts, whatever its name.
    if (e.suite == "PF iterateFloat Suite") return true;
    for (const char *prefix :
         {"AEGP_Set", "AEGP_Create", "AEGP_Delete", "AEGP_Apply", "AEGP_Add", "AEGP_Duplicate", "AEGP_DoCommand"}) {
        // rfind from position 0 can only match at the start, so this is a prefix test:
        // AEGP_SetExpression matches AEGP_Set.
        if (e.function.rfind(prefix, 0) == 0) return true;
    }
    return false;
}

// Calls whose failure is the host's and not an error the plug-in is handed: the basic suite's own
// bookkeeping. A failed acquisition is the same case as a withheld suite.
bool isAcquire(const TraceEntry &e) { return e.suite == "SPBasicSuite" && e.function == "AcquireSuite"; }
// Allocations that took from the handle budget: new handles and resized ones that succeeded.
bool isAllocation(const TraceEntry &e) {
    // host_new_handle yields a handle, so a nonzero result means it allocated; the other three
    // yield an error code, where zero is success.
    if (e.function == "host_new_handle") return e.result != 0;
    return (e.function == "AEGP_NewMemHandle" || e.function == "host_resize_handle" ||
            e.function == "AEGP_ResizeMemHandle") &&
           e.result == 0;
}

// Clean-up calls: when one is made to fail the host has not released the object, so what the strict
// host reports about it afterwards is the injection's doing, not the plug-in's.
bool isCleanup(const TraceEntry &e) {
    static const std::set<std::string> kCleanup = {
        "ReleaseSuite",           "checkin_param",        "checkin_layer_pixels", "host_dispose_handle",
        "host_unlock_handle",     "AEGP_DisposeStream",   "AEGP_DisposeEffect",   "AEGP_DisposeStreamValue",
        "AEGP_FreeMemHandle",     "AEGP_UnlockMemHandle", "AEGP_EndUndoGroup",    "AEGP_EndQuietErrors",
        "AEGP_DisposeCollection", "ReleaseObject",
    };
    // Matching is by function name alone, so a disposal in any suite version counts.
    return kCleanup.count(e.function) != 0;
}

// Calls whose result no caller acts on by design: a released suite, and the string callbacks, whose
// results are not error codes.
bool resultIgnored(const TraceEntry &e) {
    static const std::set<std::string> kIgnored = {"ReleaseSuite", "sprintf", "strcpy"};
    return kIgnored.count(e.function) != 0;
}

// A key that names one call of one suite version, e.g. suite AEGP Stream Suite, version 9,
// function AEGP_DisposeStream gives AEGP Stream Suite/9/AEGP_DisposeStream, the form the faults
// accept.
std::string qualified(const TraceEntry &e) { return e.suite + "/" + std::to_string(e.version) + "/" + e.function; }

// The error codes a call can give besides success: its suite's own error for a bad argument and out of
// memory. Calls returning a pointer fail with a null pointer (one run; the code only arms the fault).
std::vector<A_Err> errorsOf(const TraceEntry &e) {
    // The pointer case is tested first, so a pointer-returning call gets one run whatever its
    // suite.
    if (e.returns == CallResult::kPointer) return {PF_Err_OUT_OF_MEMORY};
    if (e.function == "host_get_handle_size") return {};  // a size, not an error code
    if (e.returns == CallResult::kNone) return {};
    // A failed acquisition is given only the missing-suite code, not the usual pair.
    if (isAcquire(e)) return {A_Err_MISSING_SUITE};
    const bool aegp = e.suite.rfind("AEGP", 0) == 0;
    // AEGP suites fail with A_Err_PARAMETER and the others with PF_Err_BAD_CALLBACK_PARAM; each is
    // also run with out of memory, so one such call yields two injections.
    return {aegp ? A_Err{A_Err_PARAMETER} : A_Err{PF_Err_BAD_CALLBACK_PARAM}, PF_Err_OUT_OF_MEMORY};
}

// "\"AEGP Utility Suite\", 11, 0x..." -> ("AEGP Utility Suite", 11).
std::pair<std::string, int> suiteOf(const TraceEntry &e) {
    const auto open = e.args.find('"');
    const auto close = e.args.find('"', open + 1);
    const std::string name = e.args.substr(open + 1, close - open - 1);
    // With args "AEGP Utility Suite", 11, ... the name spans indices 1 to 18 and close is 19;
    // close + 3 skips the comma and space after the quote to reach 11, and stoi stops at the next
    // comma.
    return {name, std::stoi(e.args.substr(close + 3))};
}

// One rerun's record: the outcome, the trace of the command's calls and the strict report text.
struct Run {
    SweepOutcome outcome;
    std::vector<TraceEntry> trace;
    std::string strict;  // strict problems, empty when clean
};

// The host lives only inside the block, so each run builds its own host from nothing.
Run runOnce(const SweepCommand &command, const Injection &injection) {
    Run run;
    {
        Host host(command.options);
        command.prepare(host);
        // Problems left by preparing the scene are dropped, so the report read at the end reflects
        // only the command and the unloading.
        host.clearStrictReport();
        switch (injection.kind) {
        case Injection::Kind::kNone: break;
        case Injection::Kind::kCallFails:
            // nth is the call's occurrence count in the base trace, so only that occurrence fails,
            // e.g. the second AEGP_DisposeStream of suite version 7 while the first succeeds.
            host.faults().failNth(qualified(injection.call), injection.nth, injection.err);
            break;
        case Injection::Kind::kSuiteWithheld: {
            const auto [name, version] = suiteOf(injection.call);
            host.faults().withholdSuite(name, version);
            break;
        }
        case Injection::Kind::kHandleBudget:
            // nth counts allocations from 1, so allowing nth − 1 handles ends the budget at the
            // nth; e.g. nth 1 allows none.
            host.faults().limitHandles(static_cast<std::size_t>(injection.nth - 1));
            break;
        }
        // Tracing starts only now, so prepare's calls never enter the trace and are never
        // injection points.
        host.trace().enable();
        run.outcome = command.run(host);
        host.trace().enable(false);
        // Faults are cleared before unloading so set-down runs unfaulted, and the report is read
        // after unloading so what set-down leaves behind is counted.
        host.faults().clear();
        run.trace = host.trace().entries();
        host.unloadAll();
        run.strict = host.strictReport().text();
    }
    return run;
}

// The first index in the trace of a call that writes, or the trace's length.
std::size_t firstWrite(const std::vector<TraceEntry> &trace) {
    for (std::size_t i = 0; i < trace.size(); ++i) {
        if (isWrite(trace[i])) return i;
    }
    return trace.size();
}

// The error a run with this injection must return, or none where the command may choose: an ignored
// call's failure changes nothing; a handle that cannot be had is out of memory; a null from any other
// call (a lock) must be survived, with whatever error the command chooses.
std::optional<A_Err> expectedError(const SweepCommand &command, const Injection &injection, A_Err withoutFaults) {
    // The checks run in order. An ignored call keeps the fault-free error, e.g. a failed sprintf
    // in a command that returns 0 without faults must still return 0. A null from host_new_handle
    // must give out of memory, and a null from any other pointer call accepts any error. A refused
    // handle budget gives out of memory. A withheld or failed suite acquisition gives the
    // command's suiteMissing. Otherwise the injected code itself is expected.
    const bool callFails = injection.kind == Injection::Kind::kCallFails;
    if (callFails && resultIgnored(injection.call)) return withoutFaults;
    if (callFails && injection.call.returns == CallResult::kPointer) {
        if (injection.call.function == "host_new_handle") return PF_Err_OUT_OF_MEMORY;
        return std::nullopt;
    }
    if (injection.kind == Injection::Kind::kHandleBudget) return PF_Err_OUT_OF_MEMORY;
    if (injection.kind == Injection::Kind::kSuiteWithheld || isAcquire(injection.call)) return command.suiteMissing;
    return injection.err;
}

}  // namespace

std::string Injection::describe() const {
    std::ostringstream out;
    switch (kind) {
    case Kind::kNone: out << "no fault"; break;
    case Kind::kCallFails:
        out << qualified(call) << " #" << nth
            << (call.returns == CallResult::kPointer ? " returns null" : " fails with ")
            << (call.returns == CallResult::kPointer ? "" : std::to_string(err));
        break;
    // The args are cut at their last comma, which drops the trailing pointer argument and keeps
    // the quoted name and version.
    case Kind::kSuiteWithheld: out << "suite withheld: " << call.args.substr(0, call.args.rfind(',')); break;
    case Kind::kHandleBudget: out << "handle budget ends at allocation #" << nth << " (" << call.function << ")"; break;
    }
    return out.str();
}

std::string SweepSummary::line() const {
    std::ostringstream out;
    out << "sweep " << deliverable << ": " << commands << " commands, " << injectionPoints << " injection points, "
        << runs << " runs, " << problems.size() << " problems";
    return out.str();
}

SweepSummary runSweep(const std::string &deliverable, const std::vector<SweepCommand> &commands,
                      const Expectation &exceptions) {
    SweepSummary summary;
    summary.deliverable = deliverable;
    for (const SweepCommand &command : commands) {
        ++summary.commands;
        const auto complain = [&](const Injection &injection, const std::string &what) {
            summary.problems.push_back(command.name + ", " + injection.describe() + ": " + what);
        };
        // The fault-free run sets the baseline; its problems are reported under the no-fault
        // description.
        const Run base = runOnce(command, {});
        ++summary.runs;
        if (!base.strict.empty()) complain({}, "strict problems:\n" + base.strict);
        if (base.outcome.err) complain({}, "returned " + std::to_string(base.outcome.err) + " without a fault");
        if (!base.outcome.problem.empty()) complain({}, base.outcome.problem);
        // reaches, when set, is a qualified call the fault-free run must make, so a command that
        // stops short of the code under test is reported instead of passing.
        if (!command.reaches.empty() && std::none_of(base.trace.begin(), base.trace.end(), [&](const TraceEntry &e) {
                return qualified(e) == command.reaches;
            })) {
            complain({}, "never reached " + command.reaches);
        }

        // Every way a call of the trace can fail, then every suite withheld, then every allocation refused.
        std::vector<Injection> injections;
        // Occurrence counts per qualified call give each injection the nth that failNth counts in
        // the rerun.
        std::map<std::string, int> seen;
        // Each suite name and version is withheld once, however often it is acquired.
        std::set<std::pair<std::string, int>> suites;
        int allocations = 0;
        for (std::size_t i = 0; i < base.trace.size(); ++i) {
            const TraceEntry &e = base.trace[i];
            const int nth = ++seen[qualified(e)];
            const std::vector<A_Err> errors = errorsOf(e);
            // A call counts as one injection point however many error codes it is run with.
            if (!errors.empty()) ++summary.injectionPoints;
            for (const A_Err err : errors) {
                // The injection keeps its index in the base trace and a pointer to that trace;
                // base lives until every injection of this command has run, so strikesFrom can
                // read it.
                injections.push_back({Injection::Kind::kCallFails, e, nth, err, i, &base.trace});
            }
            if (isAcquire(e) && suites.insert(suiteOf(e)).second) {
                ++summary.injectionPoints;
                injections.push_back({Injection::Kind::kSuiteWithheld, e, 0, 0, i, &base.trace});
            }
            if (isAllocation(e)) {
                ++summary.injectionPoints;
                // allocations numbers handle-budget allocations across every allocating function,
                // starting at 1.
                injections.push_back({Injection::Kind::kHandleBudget, e, ++allocations, 0, i, &base.trace});
            }
        }

        const std::size_t baseWrite = firstWrite(base.trace);
        for (const Injection &injection : injections) {
            const Run run = runOnce(command, injection);
            ++summary.runs;
            const bool callFails = injection.kind == Injection::Kind::kCallFails;
            const bool lockRefused = callFails && injection.call.function == "host_lock_handle";
            if (!run.outcome.problem.empty()) complain(injection, run.outcome.problem);
            // Strict problems are excused in three cases: a clean-up call was made to fail, so the
            // host kept the object; a refused lock meets a command that declares
            // lockedRecordHolds; or the command's leavesByDesign accepts the injection.
            if (!run.strict.empty() && !(callFails && isCleanup(injection.call)) &&
                !(lockRefused && command.lockedRecordHolds) &&
                !(command.leavesByDesign && command.leavesByDesign(injection))) {
                complain(injection, "strict problems:\n" + run.strict);
            }

            std::optional<A_Err> expected = expectedError(command, injection, base.outcome.err);
            // A documented exception replaces the derived expectation; returning nullopt keeps it.
            if (exceptions) {
                if (const auto documented = exceptions(command, injection)) expected = documented;
            }
            // No expected value means any error, including 0, is accepted.
            if (expected.has_value() && run.outcome.err != expected.value()) {
                complain(injection, "returned " + std::to_string(run.outcome.err) + ", expected " +
                                        std::to_string(expected.value()));
            }

            // Where the failing call comes before the command's first write, nothing may have changed.
            const std::size_t at = injection.at;
            // Only a failed run is checked, and only when its injected call comes before the first
            // write of the base trace; e.g. an injection at index 3 with the first write at 5 must
            // leave before and after equal.
            if (run.outcome.err && at < baseWrite && run.outcome.after != run.outcome.before &&
                !(command.changesByDesign && command.changesByDesign(injection))) {
                complain(injection, "changed what it must leave alone:\n  before: " + run.outcome.before +
                                        "\n  after:  " + run.outcome.after);
            }
        }
    }
    // The summary line is printed and also stored as a test property named sweep.
    std::cout << summary.line() << std::endl;
    ::testing::Test::RecordProperty("sweep", summary.line());
    return summary;
}

void expectNoProblems(const SweepSummary &summary) {
    // Each problem becomes its own test failure, so all of them are shown, not only the first.
    for (const std::string &problem : summary.problems) ADD_FAILURE() << problem;
    // A sweep that injected nothing would pass whatever the plug-in does.
    EXPECT_GT(summary.runs, summary.commands) << summary.line();
}

msv::host::RenderSettings sweepRender(msv::host::Depth depth, PF_Quality quality, bool plain) {
    msv::host::RenderSettings s;
    s.depth = depth;
    s.quality = quality;
    s.forcePlainRender = plain;
    return s;
}

// Matches only the update-parameters-UI command with a failing AEGP_DisposeStream of the given
// stream suite version; a disposal in another version does not match.
bool hidingDisposal(const SweepCommand &command, const Injection &injection, int streamSuiteVersion) {
    return command.name == "update parameters UI" && failsCall(injection, "AEGP_DisposeStream") &&
           injection.call.version == streamSuiteVersion;
}

bool ignoredByModeHandlers(const SweepCommand &command, const Injection &injection, int hidingSuiteVersion) {
    // Adds the failing AEGP_SetDynamicStreamFlag in user changed 1; the version is passed on as
    // hidingDisposal's stream suite version.
    return (command.name == "user changed 1" && failsCall(injection, "AEGP_SetDynamicStreamFlag")) ||
           hidingDisposal(command, injection, hidingSuiteVersion);
}

void chooseLayer(msv::host::EffectInstance &instance, PF_ParamIndex index, const msv::host::Layer &layer) {
    // Every other field of the value is zeroed, and only layer_id carries the chosen layer.
    AEGP_StreamVal v{};
    v.layer_id = layer.id();
    instance.stream(index).setValue(v);
}

bool refusesSuite(const Injection &injection, const std::string &suite) {
    // A withheld suite and a failed AcquireSuite both refer to an acquisition entry, so suiteOf
    // can read the suite's name from its args.
    const bool refused = injection.kind == Injection::Kind::kSuiteWithheld ||
                         (injection.kind == Injection::Kind::kCallFails && isAcquire(injection.call));
    return refused && suiteOf(injection.call).first == suite;
}

bool failsCall(const Injection &injection, const std::string &function) {
    return injection.kind == Injection::Kind::kCallFails && injection.call.function == function;
}

bool strikesFrom(const Injection &injection, const std::string &function, int nth) {
    // A default injection has no trace and strikes from nothing.
    if (!injection.trace) return false;
    int count = 0;
    for (std::size_t i = 0; i < injection.trace->size(); ++i) {
        // True when the injection sits at or after the nth call of that function, matched by name
        // alone; e.g. with the first AEGP_EndUndoGroup at index 10, injections at 10 or 12 strike
        // from it and one at 9 does not.
        if ((*injection.trace)[i].function == function && ++count == nth) return injection.at >= i;
    }
    // Fewer than nth such calls in the trace also gives false.
    return false;
}

// Puts everything a failed command must leave alone into one line of text, so two states compare
// as strings.
std::string projectState(msv::host::Project &project) {
    std::ostringstream out;
    for (msv::host::Composition *comp : project.compositions()) {
        out << "comp " << comp->name << " " << comp->layerCount() << " layers;";
        for (int i = 1; i <= comp->layerCount(); ++i) {
            msv::host::Layer &layer = comp->layer(i);
            out << " layer " << layer.name << " video " << layer.videoActive << " quality "
                << static_cast<int>(layer.quality) << " hidden " << layer.ownStream().hidden() << " effects "
                << layer.effects().size() << ";";
            for (const auto &effect : layer.effects()) {
                // Indices run from 1 to paramCount − 1, so index 0 is left out.
                for (A_long k = 1; k < effect->paramCount(); ++k) {
                    const msv::host::Stream &s = effect->stream(k);
                    out << " [" << k << " ui " << s.uiFlags() << " flags " << s.dynamicFlags();
                    if (s.hasValue()) out << " value " << s.number();
                    if (!s.expression().empty()) out << " expr " << s.expressionEnabled() << " " << s.expression();
                    out << "]";
                }
            }
        }
    }
    // A group that holds no edit changes nothing: handlers open and close one on every way out.
    std::size_t groups = 0;
    for (const auto &group : project.undoHistory()) groups += group.edits != 0;
    out << " undo groups " << groups;
    return out.str();
}

std::string recordState(const msv::host::InstalledEffect &effect) {
    char text[64];
    // The record's address stands for the record, so a record that is replaced or taken away shows
    // as a changed address.
    std::snprintf(text, sizeof text, "record %p", static_cast<const void *>(effect.globalData()));
    return text;
}

// A byte-wise test over the whole buffer: any nonzero byte, in any channel, counts as written.
bool allClear(const msv::host::Image &image) {
    for (std::size_t i = 0; i < image.byteCount(); ++i) {
        if (image.bytes()[i] != std::byte{0}) return false;
    }
    return true;
}

}  // namespace msv::test

namespace msv::test {

using msv::host::EffectInstance;
using msv::host::Host;
using msv::host::RenderSettings;

namespace {
// The name prepareScene gives the solid and instance() looks up, to find the effect again in each
// host.
constexpr const char *kSweepLayer = "Sweep Layer";
}

EffectSweep::EffectSweep(std::string plugin, Customise customise)
    : plugin_(std::move(plugin)), customise_(std::move(customise)) {}

void EffectSweep::prepareScene(Host &host) const {
    msv::host::InstalledEffect &effect = host.loadEffect(pluginPath(plugin_));
    msv::host::CompSpec spec;
    spec.width = 16;
    spec.height = 12;
    msv::host::Composition &comp = host.project().addComposition(spec);
    // The composition is 16 × 12 and the camera sits at (8, 6, −40), its centre in x and y and 40
    // units back along z; the 8 × 6 3D solid carries the effect.
    comp.addCamera("Camera", {8, 6, -40});
    msv::host::Layer &layer = comp.addSolid(kSweepLayer, A_Color{1, 0.8, 0.4, 0.2}, 8, 6, true);
    EffectInstance &instance = host.applyEffect(layer, effect);
    // customise runs last, so it can change the freshly applied instance before any command runs.
    if (customise_) customise_(host, instance);
}

EffectInstance &EffectSweep::instance(Host &host) {
    // Assumes prepareScene ran on this host: the first composition, the sweep layer, and its first
    // effect.
    return host.project().compositions().at(0)->findLayer(kSweepLayer)->effect(0);
}

// Only before is filled; callers copy the before text of a second call into after.
SweepOutcome EffectSweep::state(Host &host) const {
    SweepOutcome outcome;
    std::string text = projectState(host.project());
    for (const msv::host::InstalledEffect *effect : host.installedEffects()) {
        text.append(" ").append(recordState(*effect));
    }
    outcome.before = text;
    return outcome;
}

std::vector<SweepCommand> EffectSweep::shell() const {
    return {about(),       globalSetup(),   globalSetdown(),
            paramsSetup(), sequenceSetup(), command("sequence set-down", PF_Cmd_SEQUENCE_SETDOWN)};
}

SweepCommand EffectSweep::about() const {
    return custom("about", [](Host &host, EffectInstance &instance) { return host.about(instance.installed()).err; });
}

SweepCommand EffectSweep::globalSetup() const {
    const std::string plugin = plugin_;
    // Loading without set-up leaves global set-up to the command itself, so its calls are traced
    // and faulted.
    return {"global set-up", [plugin](Host &host) { host.loadEffectWithoutSetup(pluginPath(plugin)); },
            [](Host &host) {
                const msv::host::CommandResult result = host.globalSetup(*host.installedEffects().at(0));
                // A failed set-up leaves no record behind.
                return SweepOutcome{result.err, "record none", result.out.global_data ? "record kept" : "record none", ""};
            }};
}

SweepCommand EffectSweep::globalSetdown() const {
    const std::string plugin = plugin_;
    SweepCommand command{"global set-down", [plugin](Host &host) { host.loadEffect(pluginPath(plugin)); },
                         [](Host &host) {
                             return SweepOutcome{host.globalSetdown(*host.installedEffects().at(0)).err, "", "", ""};
                         }};
    // Excuses strict problems when host_lock_handle is made to return null for this command.
    command.lockedRecordHolds = true;
    return command;
}

SweepCommand EffectSweep::paramsSetup() const {
    const std::string plugin = plugin_;
    return {"parameter set-up",
            [plugin](Host &host) {
                // Parameter set-up needs a global set-up first, done here in prepare so it is
                // neither traced nor faulted.
                msv::host::InstalledEffect &effect = host.loadEffectWithoutSetup(pluginPath(plugin));
                host.globalSetup(effect);
            },
            [](Host &host) {
                return SweepOutcome{host.paramsSetup(*host.installedEffects().at(0)).err, "", "", ""};
            }};
}

SweepCommand EffectSweep::sequenceSetup() const {
    SweepCommand command = custom("sequence set-up", [](Host &host, EffectInstance &instance) {
        return host.sendCommand(instance.installed(), PF_Cmd_SEQUENCE_SETUP, &instance).err;
    });
    // The applied instance's record is set down first, so that the set-up makes the only one.
    command.prepare = [this_ = *this](Host &host) {
        // this_ is a copy of the sweep held by the command, so the command works after the
        // EffectSweep that built it is gone.
        this_.prepareScene(host);
        EffectInstance &applied = instance(host);
        host.sendCommand(applied.installed(), PF_Cmd_SEQUENCE_SETDOWN, &applied);
    };
    return command;
}

SweepCommand EffectSweep::command(std::string name, PF_Cmd cmd, void *extra) const {
    return custom(std::move(name), [cmd, extra](Host &host, EffectInstance &instance) {
        // extra is passed unchanged to every run, so whatever it points to must outlive the
        // command.
        return host.sendCommand(instance.installed(), cmd, &instance, extra).err;
    });
}

SweepCommand EffectSweep::userChanged(PF_ParamIndex index) const {
    return custom("user changed " + std::to_string(index),
                  [index](Host &host, EffectInstance &instance) { return host.userChangedParam(instance, index).err; });
}

SweepCommand EffectSweep::updateParamsUI() const {
    return custom("update parameters UI",
                  [](Host &host, EffectInstance &instance) { return host.updateParamsUI(instance).err; });
}

SweepCommand EffectSweep::custom(std::string name, std::function<A_Err(Host &, EffectInstance &)> run) const {
    return {std::move(name), [this_ = *this](Host &host) { this_.prepareScene(host); },
            [this_ = *this, run](Host &host) {
                // State is taken on the same host just before and after the run, so the difference
                // lies in the command alone.
                SweepOutcome outcome = this_.state(host);
                outcome.err = run(host, instance(host));
                outcome.after = this_.state(host).before;
                return outcome;
            }};
}

SweepCommand EffectSweep::render(std::string name, RenderSettings settings) const {
    return {std::move(name), [this_ = *this](Host &host) { this_.prepareScene(host); },
            [this_ = *this, settings](Host &host) {
                SweepOutcome outcome = this_.state(host);
                const msv::host::RenderResult result = host.render(instance(host), settings);
                outcome.err = result.err;
                // Adding output clear to before makes any output that is not all zero bytes count
                // as a change, so a render that fails before its first write must also leave the
                // output untouched.
                outcome.before += " output clear";
                outcome.after =
                    this_.state(host).before + (allClear(result.output) ? " output clear" : " output written");
                return outcome;
            }};
}

SweepCommand EffectSweep::preRender(RenderSettings settings) const {
    return {"smart pre-render", [this_ = *this](Host &host) { this_.prepareScene(host); },
            [this_ = *this, settings](Host &host) {
                SweepOutcome outcome = this_.state(host);
                outcome.err = host.preRender(instance(host), settings).err;
                outcome.after = this_.state(host).before;
                return outcome;
            }};
}

}  // namespace msv::test

namespace msv::test {

using msv::host::CommandOutcome;
using msv::host::GeneralPlugin;
using msv::host::Host;

namespace {
// The project as it is saved, and as the host describes it (selection and layer switches included).
std::string savedState(Host &host) { return host.saveProject() + "\n" + msv::host::describeProject(host.project()); }
}  // namespace

GeneralSweep::GeneralSweep(std::string plugin, std::vector<std::string> effects, std::string startFailedText,
                           std::function<void(Host &)> fixture)
    : plugin_(std::move(plugin)),
      effects_(std::move(effects)),
      startFailedText_(std::move(startFailedText)),
      fixture_(std::move(fixture)) {}

void GeneralSweep::loadEffects(Host &host) const {
    for (const std::string &effect : effects_) host.loadEffect(pluginPath(effect));
}

void GeneralSweep::prepare(Host &host) const {
    // Effects load first, the general plug-in next and the fixture last.
    loadEffects(host);
    host.loadGeneralPlugin(pluginPath(plugin_));
    if (fixture_) fixture_(host);
}

GeneralPlugin &GeneralSweep::plugin(Host &host) { return *host.generalPlugins().at(0); }

SweepCommand GeneralSweep::startup(A_long major, A_long minor) const {
    SweepCommand command = startupWith("start-up at " + std::to_string(major) + "." + std::to_string(minor), true);
    command.options.appMajorVersion = major;
    command.options.appMinorVersion = minor;
    return command;
}

SweepCommand GeneralSweep::startupWithoutEffects() const { return startupWith("start-up without its effect", false); }

SweepCommand GeneralSweep::startupWith(std::string name, bool effects) const {
    SweepCommand command{std::move(name),
                         [this_ = *this, effects](Host &host) {
                             // Prepare loads at most the effects and leaves the general plug-in's
                             // load, and so its start-up, to the traced and faulted run.
                             if (effects) this_.loadEffects(host);
                         },
                         [this_ = *this](Host &host) {
                             GeneralPlugin &p = host.loadGeneralPlugin(pluginPath(this_.plugin_));
                             SweepOutcome outcome;
                             outcome.err = p.startResult();
                             // Tracing and faults stop after start-up, so only start-up's calls
                             // are swept; what follows runs unfaulted.
                             host.trace().enable(false);
                             host.faults().clear();
                             const std::vector<std::string> &reports = host.project().reports();
                             // More than one report, or a single one that is not startFailedText,
                             // is a problem; reports[0] exists in both cases, so the message can
                             // quote it.
                             if (reports.size() > 1 || (reports.size() == 1 && reports[0] != this_.startFailedText_)) {
                                 outcome.problem = "reported " + std::to_string(reports.size()) +
                                                   " texts, the first \"" + reports[0] + "\"";
                             } else if (reports.size() == 1 && p.refcon()) {
                                 // A single report marks a failed start-up, which must leave
                                 // refcon null.
                                 outcome.problem = "a failed start-up handed the host a record";
                             }
                             // Whatever stayed registered, driven as the host would.
                             if (this_.fixture_) this_.fixture_(host);
                             host.updateMenus();
                             for (const msv::host::MenuCommand &m : host.menu(AEGP_Menu_COMPOSITION)) {
                                 // Only the commands this plug-in registered on the composition
                                 // menu are run.
                                 if (m.owner == &p) host.runCommand(m.id);
                             }
                             host.idle();
                             host.quit();
                             return outcome;
                         }};
    command.options.buildAppliedControls = false;
    return command;
}

SweepCommand GeneralSweep::hook(std::string name, std::function<void(Host &)> call) const {
    SweepCommand command{std::move(name), [this_ = *this](Host &host) { this_.prepare(host); },
                         [call](Host &host) {
                             SweepOutcome outcome;
                             // The project is saved and described before and after the hook, so
                             // any edit the hook makes under a fault shows.
                             outcome.before = savedState(host);
                             call(host);
                             // The hook's result is read from the plug-in, not returned by the
                             // host call.
                             outcome.err = plugin(host).lastResult();
                             outcome.after = savedState(host);
                             return outcome;
                         }};
    // A hook catches the missing-suite exception and returns 0.
    command.suiteMissing = 0;
    return command;
}

SweepCommand GeneralSweep::updateMenu() const {
    return hook("update-menu hook", [](Host &host) { host.updateMenus(); });
}

SweepCommand GeneralSweep::idle() const {
    return hook("idle hook", [](Host &host) { host.idle(); });
}

SweepCommand GeneralSweep::death() const {
    return hook("death hook", [](Host &host) { host.quit(); });
}

SweepCommand GeneralSweep::menuCommand(std::string text, std::vector<std::string> first) const {
    SweepCommand command{text,
                         [this_ = *this, first](Host &host) {
                             this_.prepare(host);
                             // first names menu commands chosen during prepare, to set up the
                             // project this command works on.
                             for (const std::string &t : first) host.chooseMenuCommand(t);
                         },
                         [text](Host &host) {
                             SweepOutcome outcome;
                             outcome.before = savedState(host);
                             const std::size_t steps = host.project().undoHistory().size();
                             const msv::host::MenuCommand *m = host.findCommand(text);
                             // A command that is not found runs as id 0.
                             const CommandOutcome out = host.runCommand(m ? m->id : 0);
                             outcome.err = out.err;
                             outcome.after = savedState(host);
                             // A group whose end was made to fail stays open: the injection's doing.
                             bool endFailed = false;
                             for (const msv::host::TraceEntry &e : host.trace().entries()) {
                                 // Any AEGP_EndUndoGroup that returned nonzero in this run counts,
                                 // injected or not.
                                 endFailed |= e.function == "AEGP_EndUndoGroup" && e.result != 0;
                             }
                             // An open group is a problem unless its end failed; with no group
                             // open, a command that added history must be taken back to the saved
                             // state by one undo.
                             if (host.project().undoDepth() != 0) {
                                 if (!endFailed) outcome.problem = "an undo group was left open";
                             } else if (host.project().undoHistory().size() > steps) {
                                 host.runCommand(AEGP_Command_UNDO);
                                 if (savedState(host) != outcome.before) {
                                     outcome.problem = "one undo did not give back the project";
                                 }
                             }
                             return outcome;
                         }};
    // The command hook catches the missing-suite exception and returns 0.
    command.suiteMissing = 0;
    // The controls of the effects it applied are the effects' calls, swept with the effects.
    command.options.buildAppliedControls = false;
    return command;
}

}  // namespace msv::test
