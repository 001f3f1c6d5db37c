#include "expressions/Engine.h"

#include <duktape.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

namespace msv::host::expressions {

void ErrorText::set(std::string_view message) {
    const std::size_t n = std::min(message.size(), sizeof text - 1);
    std::memcpy(text, message.data(), n);
    text[n] = '\0';
}

namespace {

// What the language adds to plain JavaScript, built on the natives below, and the isolation of one
// expression from the next. The natives are captured here and never bound to global names. Everything
// reachable from the global object is then frozen, the global object included: an expression runs
// with a global object of its own whose prototype is this one, so its variables and whatever it
// assigns end with it, and nothing it can reach is shared and changeable. The engine's own functions
// take what they use from the language here, before any expression runs.
constexpr char kPrelude[] = R"JS(
(function (N, g) {
    'use strict';
    var O = Object, defineProperty = O.defineProperty, freeze = O.freeze, isFrozen = O.isFrozen,
        getPrototypeOf = O.getPrototypeOf, describe = O.getOwnPropertyDescriptor, ownKeys = Reflect.ownKeys,
        names = ['anchorPoint', 'position', 'scale', 'orientation', 'rotationX', 'rotationY', 'rotation'];
    function fixed(o, name, desc) {
        desc.enumerable = false;
        desc.configurable = false;
        defineProperty(o, name, desc);
    }
    function Layer(id) { fixed(this, '_id', {value: id}); }
    function effectOf(layer, selector) {
        var e = N.effect(layer, selector);
        return function (p) { return N.param(layer, e, p); };
    }
    function selfProperty(i) { return {get: function () { return N.property(N.self(), i); }}; }
    function layerProperty(i) { return {get: function () { return N.property(this._id, i); }}; }
    fixed(Layer.prototype, 'toComp', {value: function (p) { return N.space(this._id, true, p); }});
    fixed(Layer.prototype, 'toWorld', {value: function (p) { return N.space(this._id, false, p); }});
    fixed(Layer.prototype, 'effect', {value: function (s) { return effectOf(this._id, s); }});
    for (var i = 0; i < names.length; ++i) {
        fixed(Layer.prototype, names[i], layerProperty(i));
        fixed(g, names[i], selfProperty(i));
    }
    var comp = {};
    fixed(comp, 'layer', {value: function (s) { return new Layer(N.layer(s)); }});
    fixed(g, 'thisComp', {value: comp});
    fixed(g, 'thisLayer', {get: function () { return new Layer(N.self()); }});
    fixed(g, 'value', {get: function () { return N.value(); }});
    fixed(g, 'time', {get: function () { return N.time(); }});
    fixed(g, 'toComp', {value: function (p) { return N.space(N.self(), true, p); }});
    fixed(g, 'toWorld', {value: function (p) { return N.space(N.self(), false, p); }});
    fixed(g, 'effect', {value: function (s) { return effectOf(N.self(), s); }});
    // Finalizers, error hooks and the call stack: nothing an expression needs.
    delete g.Duktape;
    function freezeAll(o) {
        if ((typeof o !== 'object' && typeof o !== 'function') || o === null || isFrozen(o)) return;
        freeze(o);
        var keys = ownKeys(o);
        for (var k = 0; k < keys.length; ++k) {
            var d = describe(o, keys[k]);
            freezeAll(d.value);
            freezeAll(d.get);
            freezeAll(d.set);
        }
        freezeAll(getPrototypeOf(o));
    }
    freezeAll(N);
    freezeAll(Layer.prototype);
    freezeAll(g);
})
)JS";

// The heap-stash key of the frozen global object that every expression's own global inherits from.
constexpr char kBaseGlobal[] = "base";

constexpr int kFatal = -1000;
constexpr std::size_t kHeader = alignof(std::max_align_t);

}  // namespace

struct Engine::State {
    Limits limits;
    duk_context *ctx = nullptr;
    std::size_t used = 0;  // bytes the heap holds

    Scope *scope = nullptr;  // of the innermost evaluation
    int depth = 0;           // nesting of evaluations
    // The innermost evaluation's time. `running` while its own code runs: the engine's work around
    // it (and a reader waiting for a nested evaluation) is not timed.
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
    bool running = false;
    bool fatal = false;
    std::jmp_buf *recovery = nullptr;
    char fatalText[256] = {};

    struct Compiled {
        int slot = -1;
        std::string error;  // why it does not compile; empty when it does
    };
    std::unordered_map<std::string, Compiled> compiled;
    std::size_t compiledTotal = 0;
    std::size_t evaluatedTotal = 0;

    bool open();
    void close();
};

namespace {

using State = Engine::State;

// An evaluation past its time is also refused memory: work done outside the bytecode loop (joins,
// collections near the memory limit) does not pass the interrupt check.
bool overTime(State *s) {
    if (s->depth == 0 || !s->running) return false;
    if (!s->timedOut && std::chrono::steady_clock::now() > s->deadline) s->timedOut = true;
    return s->timedOut;
}

// The engine's own steps around an expression (giving the reader its global back) may go a little past
// the limit that stopped the expression.
constexpr std::size_t kEngineReserve = std::size_t{1} << 20;

bool overMemory(const State *s, std::size_t more) {
    return s->used + more > s->limits.memoryBytes + (s->running ? 0 : kEngineReserve);
}

// ---- Heap memory, with a limit -----------------------------------------------------------------

void *heapAlloc(void *udata, duk_size_t size) {
    auto *s = static_cast<State *>(udata);
    if (size == 0) return nullptr;
    if (overMemory(s, size) || overTime(s)) return nullptr;
    auto *p = static_cast<unsigned char *>(std::malloc(size + kHeader));
    if (!p) return nullptr;
    std::memcpy(p, &size, sizeof size);
    s->used += size;
    return p + kHeader;
}

void heapFree(void *udata, void *ptr) {
    if (!ptr) return;
    auto *s = static_cast<State *>(udata);
    auto *p = static_cast<unsigned char *>(ptr) - kHeader;
    duk_size_t size;
    std::memcpy(&size, p, sizeof size);
    s->used -= size;
    std::free(p);
}

void *heapRealloc(void *udata, void *ptr, duk_size_t size) {
    if (!ptr) return heapAlloc(udata, size);
    if (size == 0) {
        heapFree(udata, ptr);
        return nullptr;
    }
    auto *s = static_cast<State *>(udata);
    auto *p = static_cast<unsigned char *>(ptr) - kHeader;
    duk_size_t old;
    std::memcpy(&old, p, sizeof old);
    if (size > old && (overMemory(s, size - old) || overTime(s))) return nullptr;
    auto *q = static_cast<unsigned char *>(std::realloc(p, size + kHeader));
    if (!q) return nullptr;
    std::memcpy(q, &size, sizeof size);
    s->used = s->used - old + size;
    return q + kHeader;
}

// Duktape cannot go on after a fatal error; jump back to the innermost guarded entry, which gives the
// heap up. Every entry into Duktape is guarded, so the host is never aborted from here.
void fatalHandler(void *udata, const char *msg) {
    auto *s = static_cast<State *>(udata);
    s->fatal = true;
    std::strncpy(s->fatalText, msg ? msg : "fatal error", sizeof s->fatalText - 1);
    if (s->recovery) std::longjmp(*s->recovery, 1);
    std::abort();  // not reached: no call into the heap is made unguarded
}

State *stateOf(duk_context *ctx) {
    duk_memory_functions funcs;
    duk_get_memory_functions(ctx, &funcs);
    return static_cast<State *>(funcs.udata);
}

// Runs fn(ctx, udata) as a protected call under a recovery point for fatal errors. Returns the
// protected call's result (0 when fn returned), or kFatal.
int guardedCall(State *s, duk_safe_call_function fn, void *udata) {
    std::jmp_buf here;
    std::jmp_buf *outer = s->recovery;
    s->recovery = &here;
    volatile int rc = kFatal;
    if (setjmp(here) == 0) {
        if (duk_check_stack(s->ctx, 4)) {
            rc = duk_safe_call(s->ctx, fn, udata, 0, 1);
            duk_pop(s->ctx);
        } else {
            rc = DUK_EXEC_ERROR;
        }
    }
    s->recovery = outer;
    return rc;
}

// After a scope call that may have evaluated other expressions: if the heap died meanwhile, leave the
// current one by the same road.
void surfaceFatal(State *s) {
    if (s->fatal && s->recovery) std::longjmp(*s->recovery, 1);
}

void copyError(duk_context *ctx, duk_idx_t idx, ErrorText &out) {
    duk_size_t n = 0;
    const char *text = duk_safe_to_lstring(ctx, idx, &n);
    out.set(text ? std::string_view(text, n) : std::string_view("unknown error"));
}

// A JavaScript number, boolean or array of numbers as a Value. May run getters, and so throw.
bool readValue(duk_context *ctx, duk_idx_t idx, Value &out, ErrorText &error) {
    idx = duk_normalize_index(ctx, idx);
    out = Value{};
    if (duk_is_number(ctx, idx)) {
        out.v[0] = duk_get_number(ctx, idx);
        return true;
    }
    if (duk_is_boolean(ctx, idx)) {
        out.v[0] = duk_get_boolean(ctx, idx) ? 1 : 0;
        return true;
    }
    if (!duk_is_array(ctx, idx)) {
        error.set("the value is neither a number nor an array of numbers");
        return false;
    }
    const duk_size_t n = duk_get_length(ctx, idx);
    if (n == 0 || n > static_cast<duk_size_t>(Value::kMaxSize)) {
        error.set("an array of 1 to 4 numbers was expected");
        return false;
    }
    out.isArray = true;
    out.size = static_cast<int>(n);
    for (duk_size_t i = 0; i < n; ++i) {
        duk_get_prop_index(ctx, idx, static_cast<duk_uarridx_t>(i));
        const bool number = duk_is_number(ctx, -1);
        out.v[i] = number ? duk_get_number(ctx, -1) : 0;
        duk_pop(ctx);
        if (!number) {
            error.set("an array element is not a number");
            return false;
        }
    }
    return true;
}

void pushValue(duk_context *ctx, const Value &v) {
    if (!v.isArray) {
        duk_push_number(ctx, v.v[0]);
        return;
    }
    duk_push_array(ctx);
    for (int i = 0; i < v.size; ++i) {
        duk_push_number(ctx, v.v[i]);
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i));
    }
}

duk_ret_t fail(duk_context *ctx, const ErrorText &error) { return duk_error(ctx, DUK_ERR_ERROR, "%s", error.text); }

// ---- Natives -----------------------------------------------------------------------------------
// No C++ object with a destructor lives in these frames: an error leaves them by longjmp.

// Layers, effects and parameters are chosen by name or by 1-based index: calls the matching look-up.
template <class ByName, class ByIndex>
bool select(duk_context *ctx, duk_idx_t idx, ByName byName, ByIndex byIndex, ErrorText &error, const char *usage) {
    if (duk_is_string(ctx, idx)) {
        duk_size_t n = 0;
        const char *name = duk_get_lstring(ctx, idx, &n);
        return byName(std::string_view(name, n));
    }
    if (duk_is_number(ctx, idx)) return byIndex(duk_get_number(ctx, idx));
    error.set(usage);
    return false;
}

duk_ret_t nativeLayer(duk_context *ctx) {
    State *s = stateOf(ctx);
    ErrorText error;
    long layer = 0;
    const bool ok = select(
        ctx, 0, [&](std::string_view name) { return s->scope->layerByName(name, layer, error); },
        [&](double index) { return s->scope->layerByIndex(index, layer, error); }, error,
        "layer() takes a layer name or a 1-based index");
    if (!ok) return fail(ctx, error);
    duk_push_number(ctx, static_cast<double>(layer));
    return 1;
}

duk_ret_t nativeEffect(duk_context *ctx) {
    State *s = stateOf(ctx);
    ErrorText error;
    const long layer = static_cast<long>(duk_require_number(ctx, 0));
    int effect = 0;
    const bool ok = select(
        ctx, 1, [&](std::string_view name) { return s->scope->effectByName(layer, name, effect, error); },
        [&](double index) { return s->scope->effectByIndex(layer, index, effect, error); }, error,
        "effect() takes an effect name or a 1-based index");
    if (!ok) return fail(ctx, error);
    duk_push_int(ctx, effect);
    return 1;
}

duk_ret_t nativeParam(duk_context *ctx) {
    State *s = stateOf(ctx);
    ErrorText error;
    const long layer = static_cast<long>(duk_require_number(ctx, 0));
    const int effect = duk_require_int(ctx, 1);
    Value v;
    const bool ok = select(
        ctx, 2, [&](std::string_view name) { return s->scope->paramByName(layer, effect, name, v, error); },
        [&](double index) { return s->scope->paramByIndex(layer, effect, index, v, error); }, error,
        "an effect is called with a parameter name or a 1-based index");
    surfaceFatal(s);
    if (!ok) return fail(ctx, error);
    pushValue(ctx, v);
    return 1;
}

duk_ret_t nativeProperty(duk_context *ctx) {
    State *s = stateOf(ctx);
    ErrorText error;
    const long layer = static_cast<long>(duk_require_number(ctx, 0));
    const int which = duk_require_int(ctx, 1);
    Value v;
    if (!s->scope->layerProperty(layer, static_cast<LayerProperty>(which), v, error)) return fail(ctx, error);
    pushValue(ctx, v);
    return 1;
}

duk_ret_t nativeSpace(duk_context *ctx) {
    State *s = stateOf(ctx);
    ErrorText error;
    const long layer = static_cast<long>(duk_require_number(ctx, 0));
    const bool comp = duk_to_boolean(ctx, 1);
    Value point, out;
    if (!readValue(ctx, 2, point, error)) return fail(ctx, error);
    if (!point.isArray || point.size < 2 || point.size > 3) {
        error.set(comp ? "toComp() takes a point of 2 or 3 numbers" : "toWorld() takes a point of 2 or 3 numbers");
        return fail(ctx, error);
    }
    if (!s->scope->toSpace(layer, comp, point, out, error)) return fail(ctx, error);
    pushValue(ctx, out);
    return 1;
}

duk_ret_t nativeSelf(duk_context *ctx) {
    duk_push_number(ctx, static_cast<double>(stateOf(ctx)->scope->thisLayer()));
    return 1;
}

duk_ret_t nativeValue(duk_context *ctx) {
    pushValue(ctx, stateOf(ctx)->scope->ownValue());
    return 1;
}

duk_ret_t nativeTime(duk_context *ctx) {
    duk_push_number(ctx, stateOf(ctx)->scope->timeSeconds());
    return 1;
}

duk_ret_t installPrelude(duk_context *ctx, void *) {
    duk_eval_string(ctx, kPrelude);
    duk_push_object(ctx);
    const struct {
        const char *name;
        duk_c_function fn;
        duk_idx_t nargs;
    } natives[] = {
        {"layer", nativeLayer, 1},       {"effect", nativeEffect, 2}, {"param", nativeParam, 3},
        {"property", nativeProperty, 2}, {"space", nativeSpace, 3},   {"self", nativeSelf, 0},
        {"value", nativeValue, 0},       {"time", nativeTime, 0},
    };
    for (const auto &n : natives) {
        duk_push_c_function(ctx, n.fn, n.nargs);
        duk_put_prop_string(ctx, -2, n.name);
    }
    duk_push_global_object(ctx);
    duk_call(ctx, 2);
    duk_pop(ctx);
    // The heap's stash, not the global one: that one hangs off whichever global object is current.
    duk_push_heap_stash(ctx);
    duk_push_global_object(ctx);
    duk_put_prop_string(ctx, -2, kBaseGlobal);
    return 0;
}

struct CompileCall {
    const char *text;
    std::size_t length;
    int slot;
    bool ok;
    ErrorText error;
};

// Compiled once into bytecode; each evaluation makes its function from it, bound to its own global.
duk_ret_t compileTrampoline(duk_context *ctx, void *udata) {
    auto *c = static_cast<CompileCall *>(udata);
    duk_push_heap_stash(ctx);
    // Eval code, so that the value of the last expression statement is the result.
    if (duk_pcompile_lstring(ctx, DUK_COMPILE_EVAL, c->text, c->length) != 0) {
        copyError(ctx, -1, c->error);
        c->ok = false;
        return 0;
    }
    duk_dump_function(ctx);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(c->slot));
    c->ok = true;
    return 0;
}

struct RunCall {
    int slot;
    bool ok;
    bool restored;  // the reader has its global back
    Value value;
    ErrorText error;
};

// The expression itself, with the heap's stash on top of the stack (a safe call's function shares
// its caller's stack frame).
duk_ret_t callTrampoline(duk_context *ctx, void *udata) {
    auto *r = static_cast<RunCall *>(udata);
    duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(r->slot));
    duk_load_function(ctx);
    if (duk_pcall(ctx, 0) != DUK_EXEC_SUCCESS) {
        copyError(ctx, -1, r->error);
        return 0;
    }
    if (duk_is_undefined(ctx, -1)) {
        r->error.set("the expression yields no value");
        return 0;
    }
    r->ok = readValue(ctx, -1, r->value, r->error);
    return 0;
}

// Runs the expression with a global object of its own, which inherits everything from the frozen
// one, then gives the reader (a nested evaluation's reader is an expression too) its global back.
duk_ret_t runTrampoline(duk_context *ctx, void *udata) {
    auto *r = static_cast<RunCall *>(udata);
    State *s = stateOf(ctx);
    r->ok = false;
    r->restored = false;
    duk_push_global_object(ctx);
    duk_push_heap_stash(ctx);
    duk_push_object(ctx);
    duk_get_prop_string(ctx, -2, kBaseGlobal);
    duk_set_prototype(ctx, -2);
    duk_set_global_object(ctx);
    s->running = true;
    const duk_int_t rc = duk_safe_call(ctx, callTrampoline, r, 1, 1);
    s->running = false;
    if (rc != DUK_EXEC_SUCCESS && !r->error.text[0]) copyError(ctx, -1, r->error);
    duk_pop(ctx);
    duk_set_global_object(ctx);
    r->restored = true;
    return 0;
}

duk_ret_t fatalTrampoline(duk_context *ctx, void *) {
    duk_fatal(ctx, "fatal error raised on purpose");
    return 0;
}

}  // namespace

extern "C" int msv_duk_exec_timeout(void *udata) {
    auto *s = static_cast<State *>(udata);
    if (!s || s->depth == 0 || !s->running) return 0;
    if (s->timedOut) return 1;  // keeps the error coming until every catch is left
    if (std::chrono::steady_clock::now() > s->deadline) s->timedOut = true;
    return s->timedOut ? 1 : 0;
}

bool State::open() {
    if (ctx) return true;
    fatal = false;
    used = 0;
    ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, this, fatalHandler);
    if (!ctx) return false;
    if (guardedCall(this, installPrelude, nullptr) != DUK_EXEC_SUCCESS) {
        close();
        return false;
    }
    return true;
}

void State::close() {
    if (ctx) {
        std::jmp_buf here;
        std::jmp_buf *outer = recovery;
        recovery = &here;
        // A heap that died may fail to come down; then it is given up rather than the host.
        if (setjmp(here) == 0) duk_destroy_heap(ctx);
        recovery = outer;
    }
    ctx = nullptr;
    fatal = false;
    compiled.clear();
}

Engine::Engine() : Engine(Limits{}) {}

Engine::Engine(Limits limits) : state_(std::make_unique<State>()) { state_->limits = limits; }

Engine::~Engine() { state_->close(); }

std::size_t Engine::compiledCount() const { return state_->compiledTotal; }

std::size_t Engine::evaluatedCount() const { return state_->evaluatedTotal; }

Outcome Engine::evaluate(std::string_view text, Scope &scope) {
    State &s = *state_;
    Outcome outcome;
    if (s.fatal && s.depth == 0) s.close();
    if (s.fatal) {
        outcome.error = "the expression engine failed";
        return outcome;
    }
    if (!s.open()) {
        outcome.error = "the expression engine could not start";
        return outcome;
    }

    // Each evaluation has its own time, and a nested one's is not charged to its reader: a reader
    // whose read ran out of time goes on as after any other failed read.
    const auto started = std::chrono::steady_clock::now();
    const auto outerDeadline = s.deadline;
    const bool outerTimedOut = s.timedOut;
    const bool outerRunning = s.running;
    Scope *outerScope = s.scope;
    s.running = false;
    const auto giveBack = [&] {
        s.scope = outerScope;
        s.running = outerRunning;
        s.timedOut = outerTimedOut;
        s.deadline = outerDeadline + (std::chrono::steady_clock::now() - started);
    };

    auto [it, inserted] = s.compiled.try_emplace(std::string(text));
    State::Compiled &entry = it->second;
    if (inserted) {
        CompileCall c{it->first.c_str(), it->first.size(), static_cast<int>(s.compiled.size()) - 1, false, {}};
        const int rc = guardedCall(&s, compileTrampoline, &c);
        if (rc == kFatal) {
            giveBack();
            outcome.error = std::string("the expression engine failed: ") + s.fatalText;
            return outcome;
        }
        ++s.compiledTotal;
        if (rc == DUK_EXEC_SUCCESS && c.ok) {
            entry.slot = c.slot;
        } else {
            entry.error = c.error.text[0] ? c.error.text : "the expression could not be compiled";
        }
    }
    if (entry.slot < 0) {
        giveBack();
        outcome.error = entry.error;
        return outcome;
    }

    s.deadline = started + s.limits.time;
    s.timedOut = false;
    s.scope = &scope;
    ++s.depth;
    ++s.evaluatedTotal;
    RunCall r{entry.slot, false, false, {}, {}};
    const int rc = guardedCall(&s, runTrampoline, &r);
    const bool timedOut = s.timedOut;
    --s.depth;
    giveBack();
    // Without its global back the reader would run on in this evaluation's: the heap is given up.
    if (rc != kFatal && !s.fatal && !r.restored) {
        s.fatal = true;
        std::strncpy(s.fatalText, "an evaluation could not be ended", sizeof s.fatalText - 1);
    }

    if (rc == kFatal || s.fatal) {
        outcome.error = std::string("the expression engine failed: ") + s.fatalText;
    } else if (timedOut) {
        outcome.error = "the expression ran for longer than " + std::to_string(s.limits.time.count()) + " ms";
    } else if (!r.ok) {
        outcome.error = r.error.text[0] ? r.error.text : "the expression's result could not be read";
    } else {
        outcome.ok = true;
        outcome.value = r.value;
    }
    return outcome;
}

bool Engine::raiseFatalForTesting() {
    State &s = *state_;
    if (!s.open()) return false;
    return guardedCall(&s, fatalTrampoline, nullptr) == kFatal;
}

}  // namespace msv::host::expressions
