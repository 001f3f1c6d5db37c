/*
 * Runs effect commands for a host and decides which host answers plug-in calls. run builds a
 * command's context (PF_InData, PF_OutData and the parameter array), calls the entry point inside
 * an ActiveHostScope, takes the results back in followUp, reports what the command left behind in
 * endOfCommandChecks and keeps the context in a short retired queue. A thread-local running host
 * takes precedence over the globally active one, which is the newest live host. References,
 * worlds, locks and suite acquisitions made during a command are checked when it ends, and
 * problems are collected only in strict mode.
 */
#include "HostImpl.h"
#include "general/GeneralPlugins.h"
#include "suites/SuiteTables.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace msv::host {

// ---- Which host answers ----------------------------------------------------------------------------

namespace {

std::mutex gHostsMutex;
// popActiveHost takes the last entry as the next active host.
std::vector<HostImpl *> gHosts;  // alive, oldest first
std::atomic<HostImpl *> gActive{nullptr};
// Set by ActiveHostScope for the length of a call, so a call on this thread goes to the host
// running it even when a newer host exists.
thread_local HostImpl *tRunning = nullptr;  // innermost host running a call on this thread

}  // namespace

HostImpl *activeHost() {
    // For example, with hosts A then B alive and A running a command on this thread, A answers;
    // when nothing runs, B does.
    if (tRunning) return tRunning;
    return gActive.load(std::memory_order_acquire);
}

// The outer running host is saved, so scopes nest and the destructor restores it.
ActiveHostScope::ActiveHostScope(HostImpl *host) : previous_(tRunning) { tRunning = host; }

ActiveHostScope::~ActiveHostScope() { tRunning = previous_; }

void pushActiveHost(HostImpl *host) {
    std::lock_guard lock(gHostsMutex);
    gHosts.push_back(host);
    gActive.store(host, std::memory_order_release);
}

void popActiveHost(HostImpl *host) {
    std::lock_guard lock(gHostsMutex);
    gHosts.erase(std::remove(gHosts.begin(), gHosts.end(), host), gHosts.end());
    // The active host changes only when the removed host was the active one; it then becomes the
    // newest host still alive, or null when none is left.
    if (gActive.load() == host) gActive.store(gHosts.empty() ? nullptr : gHosts.back(), std::memory_order_release);
}

const char *commandName(PF_Cmd cmd) {
    static constexpr const char *kNames[] = {"ABOUT",
                                             "GLOBAL_SETUP",
                                             "UNUSED_0",
                                             "GLOBAL_SETDOWN",
                                             "PARAMS_SETUP",
                                             "SEQUENCE_SETUP",
                                             "SEQUENCE_RESETUP",
                                             "SEQUENCE_FLATTEN",
                                             "SEQUENCE_SETDOWN",
                                             "DO_DIALOG",
                                             "FRAME_SETUP",
                                             "RENDER",
                                             "FRAME_SETDOWN",
                                             "USER_CHANGED_PARAM",
                                             "UPDATE_PARAMS_UI",
                                             "EVENT",
                                             "GET_EXTERNAL_DEPENDENCIES",
                                             "COMPLETELY_GENERAL",
                                             "QUERY_DYNAMIC_FLAGS",
                                             "AUDIO_RENDER",
                                             "AUDIO_SETUP",
                                             "AUDIO_SETDOWN",
                                             "ARBITRARY_CALLBACK",
                                             "SMART_PRE_RENDER",
                                             "SMART_RENDER"};
    // Names are indexed by the command's value, so 11 gives RENDER; negative or larger values fall
    // back to "command".
    if (cmd >= 0 && cmd < static_cast<PF_Cmd>(std::size(kNames))) return kNames[cmd];
    return "command";
}

// ---- Host state ------------------------------------------------------------------------------------

HostImpl::HostImpl(Host &host, HostOptions opts) : self(host), options(opts), pool(opts.workers) {
    general = std::make_unique<GeneralState>(*this);
    math = defaultMath();
    refreshMathSuite();
    // Registered once the state is built and unregistered by the destructor.
    pushActiveHost(this);
}

HostImpl::~HostImpl() { popActiveHost(this); }

PF_ParamDef HostImpl::paramAfterExpressions(Stream &stream, const A_Time &time) {
    return stream.paramAtValue(expressions.value(stream, time));
}

void HostImpl::problem(std::string text) {
    // Outside strict mode, problems are dropped; the mutex lets callers on several threads append
    // to the list.
    if (!options.strict) return;
    std::lock_guard lock(problemMutex);
    problems.push_back(std::move(text));
}

std::string HostImpl::who(const CommandContext *ctx) const {
    if (!ctx) return "outside any command";
    // A command without an effect is named by its label; otherwise it is named by the effect and
    // the command, as "name RENDER".
    if (!ctx->effect) return ctx->label;
    return ctx->effect->name() + " " + commandName(ctx->cmd);
}

// ---- Suites ----------------------------------------------------------------------------------------

SuiteRegistry::SuiteRegistry() : tables(std::make_unique<SuiteTables>()) {
    fillSuiteTables(*tables);
    fillCallbacks(*this);
    SuiteTables &t = *tables;
// Each entry of the suite list becomes a map entry from a name and version pair to the matching
// table member, so find answers only for those exact pairs.
#define MSV_SUITE_ENTRY(Type, Name, Version, Id) {{Name, Version}, &t.Id},
    byName_ = {MSV_SUITE_LIST(MSV_SUITE_ENTRY)};
#undef MSV_SUITE_ENTRY
}

SuiteRegistry::~SuiteRegistry() = default;

const void *SuiteRegistry::find(const char *name, int version) const {
    auto it = byName_.find({name, version});
    // Null for an unknown name or an unknown version of a known name.
    return it == byName_.end() ? nullptr : it->second;
}

// ---- References -------------------------------------------------------------------------------------

template <class Record>
Record *ReferenceTable<Record>::find(const void *ref, const char *caller) {
    Record *r = lookup(ref);
    // The common case returns before any string is built.
    if (r && !r->disposed) return r;
    const std::string call(caller);  // built only for the report: every suite call passes through here
    if (!r) {
        host_.problem(call + ": " +
                      (ref ? std::string("not ") + names_.article + " " + names_.kind + " of this host"
                           : std::string("null ") + names_.kind));
        return nullptr;
    }
    if (r->disposed) {
        host_.problem(call + ": " + names_.thing +
                      (call == names_.disposeCall ? " disposed twice" : " used after disposal"));
        return nullptr;
    }
    return r;
}

// Explicit instantiations, since the member template is defined only in this file.
template class ReferenceTable<StreamRefRecord>;
template class ReferenceTable<EffectRefRecord>;
template class ReferenceTable<CollectionRecord>;

Holdings &HostImpl::holdings() {
    CommandContext *ctx = current();
    // Outside a command, references go into the host's outside holdings.
    return ctx ? ctx->held : outside;
}

AEGP_StreamRefH HostImpl::newStreamRef(Stream &stream) {
    CommandContext *ctx = current();
    // Serial 0 marks a reference made outside any command.
    StreamRefRecord &r = streamRefs.add(ctx ? ctx->serial : 0);
    r.stream = &stream;
    // Recorded in the holdings so checkHoldings reports it at the command's end if it is still
    // undisposed; the record's address is the handle given out.
    holdings().streamRefs.push_back(&r);
    return reinterpret_cast<AEGP_StreamRefH>(&r);
}

AEGP_EffectRefH HostImpl::newEffectRef(EffectInstance &instance) {
    CommandContext *ctx = current();
    EffectRefRecord &r = effectRefs.add(ctx ? ctx->serial : 0);
    r.instance = &instance;
    holdings().effectRefs.push_back(&r);
    return reinterpret_cast<AEGP_EffectRefH>(&r);
}

// ---- Worlds -----------------------------------------------------------------------------------------

void WorldRegistry::add(GuardedWorld &w) {
    // A world without pixel data is not registered, since entries are keyed by that pointer.
    if (!w.world.data) return;
    std::lock_guard lock(mutex_);
    // Registered without an owner, so take and takeAllOwned never return it.
    worlds_[w.world.data] = Record{w.depth, nullptr};
}

void WorldRegistry::remove(GuardedWorld &w) {
    if (!w.world.data) return;
    std::lock_guard lock(mutex_);
    worlds_.erase(w.world.data);
}

void WorldRegistry::adopt(GuardedWorld *w) {
    std::lock_guard lock(mutex_);
    worlds_[w->world.data] = Record{w->depth, w};
}

GuardedWorld *WorldRegistry::take(const void *data) {
    std::lock_guard lock(mutex_);
    auto it = worlds_.find(data);
    // An unknown or unowned pointer gives null and leaves its entry in place.
    if (it == worlds_.end() || !it->second.owned) return nullptr;
    GuardedWorld *owned = it->second.owned;
    worlds_.erase(it);
    return owned;
}

std::vector<GuardedWorld *> WorldRegistry::takeAllOwned() {
    std::vector<GuardedWorld *> owned;
    std::lock_guard lock(mutex_);
    for (auto it = worlds_.begin(); it != worlds_.end();) {
        if (it->second.owned) {
            owned.push_back(it->second.owned);
            // erase returns the next iterator, so no entry is skipped while owned ones are
            // removed.
            it = worlds_.erase(it);
        } else {
            ++it;
        }
    }
    return owned;
}

std::optional<Depth> WorldRegistry::depthOf(const void *data) const {
    std::lock_guard lock(mutex_);
    auto it = worlds_.find(data);
    if (it == worlds_.end()) return std::nullopt;
    return it->second.depth;
}

// ---- Commands ---------------------------------------------------------------------------------------

CommandContext *HostImpl::context(PF_ProgPtr ref, const char *caller) {
    // The effect_ref handed to the plug-in is the context's address. It is accepted only while
    // that context is running, so a ref kept from a finished command is reported.
    auto *c = reinterpret_cast<CommandContext *>(ref);
    for (CommandContext *x : contexts) {
        if (x == c) return c;
    }
    problem(std::string(caller) + ": effect_ref is not the reference of a running command");
    return nullptr;
}

CommandResult HostImpl::run(InstalledEffect &e, PF_Cmd cmd, EffectInstance *inst, void *extra,
                            const CommandSetup &setup) {
    if (!e.entry_) throw HostError(e.name() + ": the effect is not loaded");
    auto ctx = std::make_unique<CommandContext>();
    ctx->host = this;
    ctx->effect = &e;
    ctx->instance = inst;
    ctx->cmd = cmd;
    // Each command gets a serial one higher than the last, and references made during it carry
    // that serial.
    ctx->serial = ++lastSerial;
    ctx->time = setup.time;
    ctx->render = setup.render;
    ctx->eventContext = setup.eventContext;
    ctx->drawing = setup.drawing;
    buildInputRecord(*ctx, setup);
    // A command set up without parameters gets no array, and call passes null instead.
    if (!setup.noParams) buildParamArray(*ctx, setup);
    const PF_Err err = call(*ctx, extra, setup);
    followUp(*ctx, err, setup);

    CommandResult result;
    result.err = err;
    // return_msg is read up to its first null or its full size, so an unterminated message stops
    // at the buffer's end.
    result.message.assign(ctx->out.return_msg, strnlen(ctx->out.return_msg, sizeof ctx->out.return_msg));
    result.out = ctx->out;
    // The result is copied out before the context is retired.
    retire(std::move(ctx));
    // Runs after this command has left the stack, so only an outermost command goes on to send
    // controls to effects applied during it.
    buildAppliedControls();
    return result;
}

// PF_InData and PF_OutData as the command starts.
void HostImpl::buildInputRecord(CommandContext &ctx, const CommandSetup &setup) {
    InstalledEffect &e = *ctx.effect;
    EffectInstance *inst = ctx.instance;
    // Each context gets its own copy of utils carrying the host's current math callbacks, so a
    // change made through Host::math reaches the next command.
    refreshMathSuite();
    ctx.utils = suites.utils;
    ctx.utils.ansi = math;

    PF_InData &in = ctx.in;
    in.inter = suites.inter;
    in.utils = &ctx.utils;
    in.effect_ref = reinterpret_cast<PF_ProgPtr>(&ctx);
    in.quality = setup.quality;
    in.version = setup.apiVersion.value_or(options.apiVersion);
    in.serial_num = 1;
    in.appl_id = 0x46585443;  // "FXTC"
    // Without an instance, the count is the effect's definitions, at least 1 for the input layer.
    in.num_params = inst ? inst->paramCount() : static_cast<A_long>(std::max<std::size_t>(e.defs_.size(), 1));
    in.current_time = setup.time.value;
    in.time_step = 1;
    in.local_time_step = 1;
    in.total_time = 0;
    // A zero scale becomes 1, so the time never has a zero denominator.
    in.time_scale = setup.time.scale ? setup.time.scale : 1;
    in.field = PF_Field_FRAME;
    in.downsample_x = setup.downsampleX;
    in.downsample_y = setup.downsampleY;
    in.pixel_aspect_ratio = {1, 1};
    if (inst) {
        const Layer &layer = inst->layer();
        in.width = layer.width;
        in.height = layer.height;
        if (const Item *source = layer.sourceItem()) {
            in.pixel_aspect_ratio = {source->pixelAspect.num, source->pixelAspect.den};
        }
        const auto scaled = [](A_long size, const PF_RationalScale &s) {
            // For example, a 1920-pixel layer at a 1/2 downsample gives 960; a zero denominator
            // leaves the size unscaled.
            return s.den ? static_cast<A_long>(static_cast<double>(size) * s.num / s.den) : size;
        };
        in.extent_hint = {0, 0, scaled(layer.width, setup.downsampleX), scaled(layer.height, setup.downsampleY)};
    }
    in.global_data = e.globalData_;
    in.sequence_data = inst ? inst->sequenceData() : nullptr;
    // Kept so followUp can tell whether a re-setup replaced the record.
    ctx.sequenceAtStart = in.sequence_data;
    in.pica_basicP = &suites.basic;
    in.pre_effect_source_origin_x = setup.origin.h;
    in.pre_effect_source_origin_y = setup.origin.v;

    PF_OutData &out = ctx.out;
    // Out starts zeroed for each command and then takes the global and sequence data the plug-in
    // is to see.
    out = PF_OutData{};
    out.global_data = e.globalData_;
    out.sequence_data = in.sequence_data;
    if (setup.outSize) {
        out.width = setup.outSize->h;
        out.height = setup.outSize->v;
    }
}

// Parameter 0 is the input layer; 1..n hold the streams' values at the command's time.
void HostImpl::buildParamArray(CommandContext &ctx, const CommandSetup &setup) {
    const InstalledEffect &e = *ctx.effect;
    // The input takes the effect's first definition when there is one, is forced to a layer and
    // gets the setup's input world when one is supplied.
    PF_ParamDef input = e.defs_.empty() ? PF_ParamDef{} : e.defs_[0];
    input.param_type = PF_Param_LAYER;
    if (setup.inputWorld) input.u.ld = *setup.inputWorld;
    ctx.paramStore.reserve(ctx.instance ? static_cast<std::size_t>(ctx.instance->paramCount()) : 1);
    ctx.paramStore.push_back(input);
    if (EffectInstance *inst = ctx.instance) {
        // Entries 1 to n-1 hold each stream's value after expressions, and layer parameters are
        // then filled in.
        for (PF_ParamIndex i = 1; i < inst->paramCount(); ++i) {
            ctx.paramStore.push_back(paramAfterExpressions(inst->stream(i), setup.time));
            if (ctx.paramStore.back().param_type == PF_Param_LAYER) fillLayerParam(ctx, i, ctx.paramStore.back());
        }
    }
    ctx.params.reserve(ctx.paramStore.size());
    // Pointers are taken only after paramStore is complete, so no later growth moves what they
    // point at.
    for (auto &p : ctx.paramStore) ctx.params.push_back(&p);
}

// The entry point, inside the command's scope: this host answers every call made in it, and what the
// scope leaves behind is reported.
PF_Err HostImpl::call(CommandContext &ctx, void *extra, const CommandSetup &setup) {
    // Both depths are saved so endOfCommandChecks can compare and restore them.
    ctx.undoDepthAtStart = project.undoDepth();
    ctx.quietDepthAtStart = quietDepth;
    // Pushed before the call so context() accepts this command's effect_ref and a nested command
    // finds it below its own.
    contexts.push_back(&ctx);
    PF_Err err = PF_Err_NONE;
    {
        const ActiveHostScope answering(this);
        try {
            err = ctx.effect->entry_(ctx.cmd, &ctx.in, &ctx.out, setup.noParams ? nullptr : ctx.params.data(),
                                     setup.output, extra);
        } catch (...) {
            problem(who(&ctx) + ": an exception left the entry point");
            err = PF_Err_INTERNAL_STRUCT_DAMAGED;
        }
    }
    // Checks run after the scope has ended but while the context is still on the stack, so
    // contexts.size() is 1 for an outermost command.
    endOfCommandChecks(ctx);
    contexts.pop_back();
    return err;
}

// What the host takes from the command once it returned.
void HostImpl::followUp(CommandContext &ctx, PF_Err err, const CommandSetup &setup) {
    InstalledEffect &e = *ctx.effect;
    EffectInstance *inst = ctx.instance;
    const PF_Cmd cmd = ctx.cmd;
    const PF_OutData &out = ctx.out;
    if (inst && !setup.noParams) {
        std::vector<PF_ParamDef> after;
        after.reserve(ctx.params.size());
        // A copy of the parameters as the effect left them.
        for (PF_ParamDef *p : ctx.params) after.push_back(*p);
        // A value the effect changed and flagged during user-changed-parameter becomes the stream's value.
        if (cmd == PF_Cmd_USER_CHANGED_PARAM || cmd == PF_Cmd_EVENT) {
            for (PF_ParamIndex i = 1; i < static_cast<PF_ParamIndex>(after.size()); ++i) {
                // Only values flagged as changed are written back; index 0, the input layer, is
                // skipped.
                if (after[static_cast<std::size_t>(i)].uu.change_flags & PF_ChangeFlag_CHANGED_VALUE) {
                    inst->stream(i).setValueFromParam(after[static_cast<std::size_t>(i)]);
                }
            }
        }
        inst->setLastParams(std::move(after));
    }

    switch (cmd) {
    case PF_Cmd_GLOBAL_SETUP:
        // Global data is stored, and flags are compared with the property list, only after a
        // successful global setup.
        if (err == PF_Err_NONE) {
            e.globalData_ = out.global_data;
            e.setUp_ = true;
            auto hex = [](A_u_long v) {
                char buf[16];
                // Eight hex digits, so 0x1234 prints as 0x00001234.
                std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(v));
                return std::string(buf);
            };
            if (out.my_version != e.version_) {
                problem(e.name() + ": GLOBAL_SETUP reports version " + hex(out.my_version) + ", its property list " +
                        hex(e.version_));
            }
            if (static_cast<A_u_long>(out.out_flags) != static_cast<A_u_long>(e.outFlags_)) {
                problem(e.name() + ": GLOBAL_SETUP reports out flags " + hex(out.out_flags) + ", its property list " +
                        hex(e.outFlags_));
            }
            if (static_cast<A_u_long>(out.out_flags2) != static_cast<A_u_long>(e.outFlags2_)) {
                problem(e.name() + ": GLOBAL_SETUP reports out flags 2 " + hex(out.out_flags2) +
                        ", its property list " + hex(e.outFlags2_));
            }
        }
        break;
    case PF_Cmd_GLOBAL_SETDOWN:
        e.globalData_ = nullptr;
        e.setUp_ = false;
        break;
    case PF_Cmd_PARAMS_SETUP:
        e.numParams_ = out.num_params;
        // defs_ starts with the input layer added by paramsSetup, so an effect that adds 3
        // parameters should report 4.
        if (err == PF_Err_NONE && out.num_params != static_cast<A_long>(e.defs_.size())) {
            problem(e.name() + ": PARAMS_SETUP reports " + std::to_string(out.num_params) + " parameters but added " +
                    std::to_string(e.defs_.size()) + " (with the input)");
        }
        break;
    case PF_Cmd_SEQUENCE_SETUP:
        if (inst && err == PF_Err_NONE) inst->setSequenceData(out.sequence_data);
        break;
    case PF_Cmd_SEQUENCE_RESETUP:
        // The record that the re-setup replaced is the host's to dispose.
        if (inst && err == PF_Err_NONE) {
            inst->setSequenceData(out.sequence_data);
            // Disposed only when the record held at the start was non-null and differs from the
            // new one.
            if (ctx.sequenceAtStart && ctx.sequenceAtStart != out.sequence_data) {
                handles.dispose(ctx.sequenceAtStart, "the host, after a re-setup replaced the record");
            }
        }
        break;
    case PF_Cmd_SEQUENCE_SETDOWN:
        // Sequence data is cleared whatever error the command returned.
        if (inst) inst->setSequenceData(nullptr);
        break;
    default: break;
    }
}

void HostImpl::checkHoldings(const std::string &w, Holdings &held) {
    for (auto &[suite, count] : held.suites) {
        // A suite released as often as it was acquired has a count of 0 and is not reported.
        if (count > 0) {
            problem(w + ": \"" + suite.first + "\" " + std::to_string(suite.second) + " acquired " +
                    std::to_string(count) + " more time(s) than released");
        }
    }
    for (StreamRefRecord *r : held.streamRefs) {
        // The name only for a report: a command may have held thousands of references, all disposed.
        const auto name = [&] {
            return project.isLive(r->stream) ? "\"" + r->stream->name() + "\"" : std::string("a removed stream");
        };
        if (!r->disposed) problem(w + ": stream reference to " + name() + " not disposed");
        if (r->values > 0)
            problem(w + ": " + std::to_string(r->values) + " stream value(s) of " + name() + " not disposed");
        // The serial and value count are reset, so the record is no longer tied to the finished
        // command.
        r->command = 0;
        r->values = 0;
    }
    for (EffectRefRecord *r : held.effectRefs) {
        if (!r->disposed) problem(w + ": effect reference not disposed");
        r->command = 0;
    }
    // Cleared so the same holdings are not reported twice.
    held = Holdings{};
}

void HostImpl::endOfCommandChecks(CommandContext &ctx) {
    const std::string w = who(&ctx);
    checkHoldings(w, ctx.held);
    if (!ctx.checkedOut.empty()) {
        problem(w + ": " + std::to_string(ctx.checkedOut.size()) + " parameter(s) left checked out");
    }
    // A handle a command locks it unlocks before it returns, as the real host's handles would stay
    // pinned; only the record a general plug-in handed the host as its global refcon stays locked for
    // the plug-in's whole life.
    for (const HandleTable::Locked &h : handles.stillLocked(ctx.locks)) {
        // Compared by block, the pointer the lock handed out.
        if (ctx.plugin && h.block == ctx.plugin->refcon_) continue;
        problem(w + ": " + (h.aegp ? "AEGP memory" : "memory") + " handle" +
                (h.what.empty() ? "" : " \"" + h.what + "\"") + " of " + std::to_string(h.size) + " bytes left locked");
    }
    // Cleared in every case, so lock counts never carry past the command.
    ctx.locks.clear();
    if (project.undoDepth() != ctx.undoDepthAtStart) {
        problem(w + ": undo groups unbalanced (depth " + std::to_string(project.undoDepth()) + " at the end, " +
                std::to_string(ctx.undoDepthAtStart) + " at the start)");
        // Closes groups until the start depth is reached or endUndoGroup fails; a depth below the
        // start is only reported.
        while (project.undoDepth() > ctx.undoDepthAtStart && project.endUndoGroup()) {
        }
    }
    if (quietDepth != ctx.quietDepthAtStart) {
        problem(w + ": quiet errors unbalanced");
        // The depth is put back to its value at the start.
        quietDepth = ctx.quietDepthAtStart;
    }
    if (contexts.size() == 1) {
        // Worlds from PF_NewWorld live for the command that made them.
        const std::vector<GuardedWorld *> left = worlds.takeAllOwned();
        for (GuardedWorld *g : left) {
            problem(w + ": a world from PF_NewWorld was not disposed");
            // Each world is deleted after it is reported.
            delete g;
        }
    }
}

void HostImpl::retire(std::unique_ptr<CommandContext> ctx) {
    retired.push_back(std::move(ctx));
    // At most 32 finished contexts are kept, and the oldest is dropped first.
    if (retired.size() > 32) retired.pop_front();
}

// ---- Effects on layers ------------------------------------------------------------------------------

InstalledEffect *HostImpl::findEffect(AEGP_InstalledEffectKey key) const {
    for (const auto &e : effects) {
        // Linear search; null when no installed effect has the key.
        if (e->key() == key) return e.get();
    }
    return nullptr;
}

EffectInstance &HostImpl::apply(Layer &layer, InstalledEffect &e) {
    EffectInstance &ref = attach(layer, e);
    // Arbitrary values are created before SEQUENCE_SETUP runs.
    createArbitraryValues(ref, nullptr);
    CommandSetup setup;
    run(e, PF_Cmd_SEQUENCE_SETUP, &ref, nullptr, setup);
    return ref;
}

void HostImpl::buildAppliedControls() {
    // Nothing is sent while a command runs; run calls this again once the outermost command
    // returns.
    if (!contexts.empty() || appliedDuringCall.empty()) return;
    std::vector<EffectInstance *> applied;
    // Swapping empties the list even when the option is off, so applied instances never pile up.
    applied.swap(appliedDuringCall);
    if (!options.buildAppliedControls) return;
    for (std::size_t i = 0; i < applied.size(); ++i) {
        EffectInstance *inst = applied[i];
        // Gone again, or met before (a later instance at the address of one deleted meanwhile).
        if (!project.isLive(inst) || std::find(applied.begin(), applied.begin() + i, inst) != applied.begin() + i) {
            continue;
        }
        if (inst->installed().outFlags() & PF_OutFlag_SEND_UPDATE_PARAMS_UI) {
            // Effects applied during this run land in the emptied appliedDuringCall, and the run's
            // own call to this method handles them.
            run(inst->installed(), PF_Cmd_UPDATE_PARAMS_UI, inst, nullptr, {});
        }
    }
}

void HostImpl::remove(EffectInstance &instance) {
    Layer &layer = instance.layer();
    CommandSetup setup;
    // SEQUENCE_SETDOWN runs before the instance and its streams are forgotten by the project.
    run(instance.installed(), PF_Cmd_SEQUENCE_SETDOWN, &instance, nullptr, setup);
    disposeArbitraryValues(instance);
    project.forget(&instance);
    for (auto &s : instance.streams()) project.forget(s.get());
    auto &list = layer.effectList();
    // The layer's entry for the instance is dropped last, after everything that uses the instance.
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto &p) { return p.get() == &instance; }),
               list.end());
}

// ---- Host -------------------------------------------------------------------------------------------

Host::Host(HostOptions options) : impl_(std::make_unique<HostImpl>(*this, options)) {}

Host::~Host() {
    // Exceptions from unloading are swallowed, so the destructor never throws.
    try {
        unloadAll();
    } catch (...) {
    }
}

InstalledEffect &Host::loadEffect(const std::filesystem::path &file) {
    InstalledEffect &e = impl_->load(file);
    // Global setup and then parameter setup; the first non-zero error is thrown with the file
    // name, and the effect stays loaded.
    const CommandResult setup = globalSetup(e);
    if (setup.err != PF_Err_NONE) {
        throw HostError(file.string() + ": GLOBAL_SETUP returned " + std::to_string(setup.err));
    }
    const CommandResult params = paramsSetup(e);
    if (params.err != PF_Err_NONE) {
        throw HostError(file.string() + ": PARAMS_SETUP returned " + std::to_string(params.err));
    }
    return e;
}

InstalledEffect &Host::loadEffectWithoutSetup(const std::filesystem::path &file) { return impl_->load(file); }

void Host::unloadEffect(InstalledEffect &effect) { impl_->unload(effect); }

void Host::unloadAll() {
    // quit runs before any effect is unloaded, and effects are unloaded newest first.
    quit();
    while (!impl_->effects.empty()) impl_->unload(*impl_->effects.back());
}

std::vector<InstalledEffect *> Host::installedEffects() const {
    std::vector<InstalledEffect *> out;
    for (const auto &e : impl_->effects) out.push_back(e.get());
    return out;
}

CommandResult Host::globalSetup(InstalledEffect &effect) {
    return impl_->run(effect, PF_Cmd_GLOBAL_SETUP, nullptr, nullptr, {});
}

CommandResult Host::globalSetdown(InstalledEffect &effect) {
    return impl_->run(effect, PF_Cmd_GLOBAL_SETDOWN, nullptr, nullptr, {});
}

CommandResult Host::paramsSetup(InstalledEffect &effect) {
    // Defaults of an earlier set-up are the effect's to dispose.
    impl_->disposeArbitraryDefaults(effect);
    effect.defs_.clear();
    effect.customUis_.clear();
    effect.defTexts_.clear();
    PF_ParamDef input{};
    input.param_type = PF_Param_LAYER;
    // The input layer is definition 0, so the effect's own parameters start at index 1.
    effect.defs_.push_back(input);
    return impl_->run(effect, PF_Cmd_PARAMS_SETUP, nullptr, nullptr, {});
}

CommandResult Host::about(InstalledEffect &effect) { return impl_->run(effect, PF_Cmd_ABOUT, nullptr, nullptr, {}); }

CommandResult Host::sendCommand(InstalledEffect &effect, PF_Cmd cmd, EffectInstance *instance, void *extra) {
    return impl_->run(effect, cmd, instance, extra, {});
}

Project &Host::project() { return impl_->project; }

EffectInstance &Host::applyEffect(Layer &layer, InstalledEffect &effect) { return impl_->apply(layer, effect); }

void Host::removeEffect(EffectInstance &instance) { impl_->remove(instance); }

CommandResult Host::updateParamsUI(EffectInstance &instance) {
    return impl_->run(instance.installed(), PF_Cmd_UPDATE_PARAMS_UI, &instance, nullptr, {});
}

CommandResult Host::userChangedParam(EffectInstance &instance, PF_ParamIndex index) {
    // The index reaches the effect as the command's extra data.
    PF_UserChangedParamExtra extra{index};
    return impl_->run(instance.installed(), PF_Cmd_USER_CHANGED_PARAM, &instance, &extra, {});
}

RenderResult Host::render(EffectInstance &instance, const RenderSettings &settings) {
    return impl_->render(instance, settings, false);
}

RenderResult Host::preRender(EffectInstance &instance, const RenderSettings &settings) {
    return impl_->render(instance, settings, true);
}

Image Host::layerInput(const Layer &layer, const RenderSettings &settings) {
    return impl_->layerInput(layer, settings);
}

AEGP_StreamVal Host::valueAfterExpressions(Stream &stream, A_Time time) {
    return impl_->expressions.value(stream, time);
}
const std::vector<ExpressionFailure> &Host::expressionFailures() const { return impl_->expressions.failures(); }

ExpressionHold::ExpressionHold(Host &host) : host_(host) { host_.impl().expressions.hold(); }

ExpressionHold::~ExpressionHold() { host_.impl().expressions.release(); }
Trace &Host::trace() { return impl_->trace; }
Faults &Host::faults() { return impl_->faults; }
PF_ANSICallbacks &Host::math() { return impl_->math; }
void Host::resetMath() { impl_->math = defaultMath(); }
HostOptions &Host::options() { return impl_->options; }

void Host::limitKeptBetweenRenders(std::size_t frameBufferBytes, std::size_t inputWorlds) {
    impl_->frames->limitBytes(frameBufferBytes);
    // The new limit applies at once: kept worlds beyond it are dropped now.
    impl_->keptWorldLimit = inputWorlds;
    impl_->dropKeptWorlds(inputWorlds);
}

StrictReport Host::strictReport() const {
    std::lock_guard lock(impl_->problemMutex);
    // A copy taken under the mutex.
    return StrictReport{impl_->problems};
}

void Host::clearStrictReport() {
    std::lock_guard lock(impl_->problemMutex);
    impl_->problems.clear();
}

int Host::workerCount() const { return impl_->pool.size(); }

SPBasicSuite *Host::basicSuite() { return &impl_->suites.basic; }

}  // namespace msv::host
