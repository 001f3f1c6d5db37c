// The callbacks of PF_InData, the smart-render callbacks and the basic suite.
#include "render/PixelOps.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace msv::host {

namespace {

// These are the suite names under which each callback is traced and checked for injected faults.
// They are also template arguments of Thunk and of MSV_SLOT below.
constexpr char kInteract[] = "PF_InteractCallbacks";
constexpr char kUtil[] = "PF_UtilCallbacks";
constexpr char kPreRender[] = "PF_PreRenderCallbacks";
constexpr char kSmartRender[] = "PF_SmartRenderCallbacks";
constexpr char kBasic[] = "SPBasicSuite";

// sprintf cannot be forwarded through the generic wrapper, so it traces and faults by hand.
int tracedVsprintf(const char *suite, int version, A_char *buffer, const A_char *format, va_list args) {
    // With no active host there is no tracing and no fault check, and the call only formats.
    HostImpl *h = activeHost();
    const bool tracing = h && h->trace.enabled();
    // The text is built only while tracing and before the fault check, so a faulted call and a
    // real one are recorded with the same text.
    std::string text = tracing ? formatArgs(static_cast<const void *>(buffer), format) : std::string();
    if (h) {
        // An injected fault returns -1 without touching buffer, and the record carries the fault's
        // error.
        if (const A_Err err = h->faults.check(suite, version, "sprintf")) {
            if (tracing) h->trace.record({suite, version, "sprintf", std::move(text), err});
            return -1;
        }
    }
    if (!buffer || !format) {
        if (h) h->problem("sprintf: null buffer or format");
        return -1;
    }
    // A successful call records the character count as its result, not an error code.
    const int n = std::vsprintf(buffer, format, args);
    if (tracing) h->trace.record({suite, version, "sprintf", std::move(text), n});
    return n;
}

// The two variadic entry points differ only in the suite name and version they are traced under:
// utility callbacks at 0, the ANSI suite at 1.
int utilSprintf(A_char *buffer, const A_char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = tracedVsprintf(kUtil, 0, buffer, format, args);
    va_end(args);
    return n;
}

int suiteSprintf(A_char *buffer, const A_char *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = tracedVsprintf(kPFANSISuite, 1, buffer, format, args);
    va_end(args);
    return n;
}

}  // namespace

namespace impl {

// ---- Strings -------------------------------------------------------------------------------------

A_char *strcpy(HostImpl &h, A_char *dest, const A_char *src) {
    // A null pointer is reported, and dest is returned without copying anything.
    if (!dest || !src) {
        h.problem("strcpy: null argument");
        return dest;
    }
    return std::strcpy(dest, src);
}

// ---- Interaction ---------------------------------------------------------------------------------

PF_Err checkout_param(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step,
                      A_u_long time_scale, PF_ParamDef *param) {
    (void)time_step;
    // time_step is unused; only what_time, with time_scale, picks the time at which expressions
    // are evaluated.
    CommandContext *ctx = h.context(ref, "checkout_param");
    if (!ctx || !param) return PF_Err_BAD_CALLBACK_PARAM;
    if (!ctx->instance) return PF_Err_BAD_CALLBACK_PARAM;
    EffectInstance &inst = *ctx->instance;
    // Index 0 is the effect's input layer; the other indices are streams of the instance.
    if (index < 0 || index >= inst.paramCount()) return PF_Err_INVALID_INDEX;
    // Values do not change over time in this host; expressions are evaluated at the time asked for.
    if (index == 0) {
        *param = inst.installed().paramDefs().empty() ? PF_ParamDef{} : inst.installed().paramDefs()[0];
        param->param_type = PF_Param_LAYER;
        if (ctx->render && !ctx->render->input.bytes.empty()) param->u.ld = ctx->render->input.world;
    } else {
        *param = h.paramAfterExpressions(inst.stream(index), A_Time{what_time, time_scale ? time_scale : 1});
        if (param->param_type == PF_Param_LAYER) h.fillLayerParam(*ctx, index, *param);
    }
    // Each successful check-out is remembered by the plug-in's pointer, which checkin_param
    // matches.
    ctx->checkedOut.push_back(param);
    return PF_Err_NONE;
}

PF_Err checkin_param(HostImpl &h, PF_ProgPtr ref, PF_ParamDef *param) {
    CommandContext *ctx = h.context(ref, "checkin_param");
    if (!ctx) return PF_Err_BAD_CALLBACK_PARAM;
    // Lookup is by address, so the plug-in must check in the very PF_ParamDef it checked out.
    auto it = std::find(ctx->checkedOut.begin(), ctx->checkedOut.end(), param);
    // Checking in what a failed check-out left is harmless, as in the host.
    if (it == ctx->checkedOut.end()) {
        // A pointer listed as failed is accepted once and then forgotten; a second check-in of it
        // is reported as a problem.
        auto failed = std::find(ctx->failedCheckouts.begin(), ctx->failedCheckouts.end(), param);
        if (failed != ctx->failedCheckouts.end()) {
            ctx->failedCheckouts.erase(failed);
            return PF_Err_NONE;
        }
    }
    if (it == ctx->checkedOut.end()) {
        h.problem(h.who(ctx) + ": checkin_param of a parameter that is not checked out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only one entry is erased, so the same struct can be checked out and in again.
    ctx->checkedOut.erase(it);
    return PF_Err_NONE;
}

PF_Err add_param(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, PF_ParamDefPtr def) {
    CommandContext *ctx = h.context(ref, "add_param");
    if (!ctx || !def) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->cmd != PF_Cmd_PARAMS_SETUP) {
        h.problem(h.who(ctx) + ": add_param outside parameter set-up");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    auto &defs = h.defsOf(*ctx->effect);
    // Only appending is accepted, meaning -1 or the current count: with 3 definitions, either -1
    // or 3.
    if (index != -1 && index != static_cast<PF_ParamIndex>(defs.size())) {
        h.problem(h.who(ctx) + ": add_param at index " + std::to_string(index) + " instead of appending");
        return PF_Err_INVALID_INDEX;
    }
    // The stored definition is a fixed-up copy; the plug-in's own struct is left as it was passed.
    PF_ParamDef copy = *def;
    // A name that fills the whole array with no zero byte is reported, then cut by overwriting its
    // last byte.
    if (!std::memchr(copy.name, '\0', sizeof copy.name)) {
        h.problem(h.who(ctx) + ": add_param: parameter " + std::to_string(defs.size()) +
                  " has a name without a terminator within " + std::to_string(sizeof copy.name) + " bytes");
        copy.name[sizeof copy.name - 1] = '\0';
    }
    // The definition may point at texts of the plug-in; the host keeps its own copies.
    auto &texts = h.defTextsOf(*ctx->effect).emplace_back();
    texts.reserve(1);
    auto keep = [&texts](const A_char *&text) {
        if (!text) return;
        texts.emplace_back(text);
        text = texts.back().c_str();
    };
    // Only these three types have a text pointer that is copied; any other type is stored as
    // given.
    switch (copy.param_type) {
    case PF_Param_POPUP: keep(copy.u.pd.u.namesptr); break;
    case PF_Param_CHECKBOX: keep(copy.u.bd.nameptr); break;
    case PF_Param_BUTTON: keep(copy.u.button_d.namesptr); break;
    default: break;
    }
    defs.push_back(copy);
    return PF_Err_NONE;
}

// abort never reports a cancel, and progress never asks for one; both only check ref.
PF_Err abort(HostImpl &h, PF_ProgPtr ref) { return h.context(ref, "abort") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM; }

PF_Err progress(HostImpl &h, PF_ProgPtr ref, A_long, A_long) {
    return h.context(ref, "progress") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

// Recorded against the parameter added last, as the control it describes.
PF_Err register_ui(HostImpl &h, PF_ProgPtr ref, void *info) {
    CommandContext *ctx = h.context(ref, "register_ui");
    if (!ctx || !info) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->cmd != PF_Cmd_PARAMS_SETUP) {
        h.problem(h.who(ctx) + ": register_ui outside parameter set-up");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The UI is tied to the index of the definition added last; called before any add_param, this
    // index is -1.
    const auto added = static_cast<PF_ParamIndex>(h.defsOf(*ctx->effect).size()) - 1;
    // The info is copied, so the plug-in's struct need not outlive the call.
    h.customUisOf(*ctx->effect).push_back({added, *static_cast<const PF_CustomUIInfo *>(info)});
    return PF_Err_NONE;
}

// ---- Utilities -----------------------------------------------------------------------------------

namespace {

// The depth the host recorded for the buffer comes first. Otherwise the DEEP flag decides: without
// it the world is 8-bit, and with it 16 and 32 bits cannot be told apart, so callers reject the
// world.
std::optional<Depth> depthOfWorld(HostImpl &h, const PF_EffectWorld *w) {
    if (const auto depth = h.worlds.depthOf(w->data)) return depth;
    if (!(w->world_flags & PF_WorldFlag_DEEP)) return Depth::k8;
    return std::nullopt;  // deep, but 16 or 32 bits cannot be told
}

}  // namespace

PF_Err copy(HostImpl &h, PF_ProgPtr ref, PF_EffectWorld *src, PF_EffectWorld *dst, PF_Rect *src_r, PF_Rect *dst_r) {
    if (!h.context(ref, "copy") || !src || !dst || !src->data || !dst->data) return PF_Err_BAD_CALLBACK_PARAM;
    // Both worlds must have a known and equal depth; no depth conversion is attempted here.
    const auto sd = depthOfWorld(h, src), dd = depthOfWorld(h, dst);
    if (!sd || !dd || *sd != *dd) return PF_Err_BAD_CALLBACK_PARAM;
    // A null rectangle means the whole world, and each rectangle is clipped to its own world.
    const PF_LRect s = clipRect(src_r ? *src_r : PF_LRect{0, 0, src->width, src->height}, src->width, src->height);
    const PF_LRect d = clipRect(dst_r ? *dst_r : PF_LRect{0, 0, dst->width, dst->height}, dst->width, dst->height);
    copyRect(*src, *dst, s, d, *sd);
    return PF_Err_NONE;
}

PF_Err fill(HostImpl &h, PF_ProgPtr ref, const PF_Pixel *color, const PF_Rect *rect, PF_EffectWorld *world) {
    if (!h.context(ref, "fill") || !world || !world->data) return PF_Err_BAD_CALLBACK_PARAM;
    // A null color fills with zero in all four channels.
    const PF_Pixel c = color ? *color : PF_Pixel{0, 0, 0, 0};
    const PF_LRect r =
        clipRect(rect ? *rect : PF_LRect{0, 0, world->width, world->height}, world->width, world->height);
    const auto d = depthOfWorld(h, world);
    if (!d) return PF_Err_BAD_CALLBACK_PARAM;
    fillRect(*world, r, c, *d);
    return PF_Err_NONE;
}

PF_Err fill16(HostImpl &h, PF_ProgPtr ref, const PF_Pixel16 *color, const PF_Rect *rect, PF_EffectWorld *world) {
    if (!h.context(ref, "fill16") || !world || !world->data) return PF_Err_BAD_CALLBACK_PARAM;
    const auto d = depthOfWorld(h, world);
    // Only a world known to be 16-bit is accepted, so a deep world of unknown depth fails here
    // too.
    if (d != Depth::k16) return PF_Err_BAD_CALLBACK_PARAM;
    const PF_LRect r =
        clipRect(rect ? *rect : PF_LRect{0, 0, world->width, world->height}, world->width, world->height);
    fillRect16(*world, r, color ? *color : PF_Pixel16{0, 0, 0, 0});
    return PF_Err_NONE;
}

PF_Err transform_world(HostImpl &h, PF_ProgPtr ref, PF_Quality quality, PF_ModeFlags m_flags, PF_Field,
                       const PF_EffectWorld *src, const PF_CompositeMode *comp_mode, const PF_MaskWorld *mask_world,
                       const PF_FloatMatrix *matrices, A_long num_matrices, PF_Boolean src2dst_matrix,
                       const PF_Rect *dest_rect, PF_EffectWorld *dst) {
    if (!h.context(ref, "transform_world") || !src || !dst || !dst->data || !matrices || num_matrices < 1) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    if (mask_world) {
        h.problem("transform_world: masks are not provided by this host");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A source without pixels borrows the destination's depth, so it passes the depth check and is
    // transformed as empty.
    const auto sd = src->data ? depthOfWorld(h, src) : depthOfWorld(h, dst);
    const auto dd = depthOfWorld(h, dst);
    if (!sd || !dd || *sd != *dd) return PF_Err_BAD_CALLBACK_PARAM;
    // Only the first matrix counts: no motion blur here.
    PF_FloatMatrix dstToSrc = matrices[0];
    // A source-to-destination matrix is inverted so that each destination pixel maps back into the
    // source. A singular one maps nothing, so the call succeeds and leaves dst untouched.
    if (src2dst_matrix && !invertMatrix(matrices[0], dstToSrc)) return PF_Err_NONE;  // collapses: nothing lands
    const PF_LRect r =
        clipRect(dest_rect ? *dest_rect : PF_LRect{0, 0, dst->width, dst->height}, dst->width, dst->height);
    // Without a composite mode the source is copied with the copy transfer mode at opacity 255.
    const PF_CompositeMode mode = comp_mode ? *comp_mode : PF_CompositeMode{PF_Xfer_COPY, 0, 255, 0, PF_MAX_CHAN16};
    // Any quality other than HI takes the low-quality path.
    const bool hq = quality == PF_Quality_HI;
    const bool straight = m_flags & PF_MF_Alpha_STRAIGHT;
    PF_EffectWorld source = *src;
    if (!source.data) source.width = source.height = 0;  // no pixels: everything outside
    // The copy of the source is passed, not src, and the host's worker pool is handed over for the
    // work.
    transformPixels(source, *dst, dstToSrc, r, hq, straight, mode, *dd, &h.pool);
    return PF_Err_NONE;
}

// The two A_long arguments are unused; the depth passed here tells h.iterate how to call the
// untyped function.
PF_Err iterate(HostImpl &h, PF_InData *in, A_long, A_long, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
               PF_IteratePixel8Func fn, PF_EffectWorld *dst) {
    return h.iterate(in, src, area, refcon, reinterpret_cast<void *>(fn), dst, Depth::k8);
}

PF_Err iterate16(HostImpl &h, PF_InData *in, A_long, A_long, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
                 PF_IteratePixel16Func fn, PF_EffectWorld *dst) {
    return h.iterate(in, src, area, refcon, reinterpret_cast<void *>(fn), dst, Depth::k16);
}

// A 64-bit size is narrowed to size_t; the other three arguments of create are fixed.
PF_Handle host_new_handle(HostImpl &h, A_u_longlong size) {
    return static_cast<PF_Handle>(h.handles.create(static_cast<std::size_t>(size), false, false, nullptr));
}

void *host_lock_handle(HostImpl &h, PF_Handle handle) { return h.handles.lock(handle, "host_lock_handle"); }

void host_unlock_handle(HostImpl &h, PF_Handle handle) { h.handles.unlock(handle, "host_unlock_handle"); }

// Disposing a locked handle is allowed, as in the host: the lock ends with the handle.
void host_dispose_handle(HostImpl &h, PF_Handle handle) {
    // A null handle is ignored without a report; any other handle is checked by the table under
    // this call's name.
    if (handle) h.handles.dispose(handle, "host_dispose_handle");
}

A_u_longlong host_get_handle_size(HostImpl &h, PF_Handle handle) {
    // An unknown handle reports a size of 0.
    return h.handles.size(handle, "host_get_handle_size").value_or(0);
}

PF_Err host_resize_handle(HostImpl &h, A_u_longlong size, PF_Handle *handle) {
    if (!handle) return PF_Err_BAD_CALLBACK_PARAM;
    // The table's outcomes map to errors; a bad handle leaves the switch and ends as
    // BAD_CALLBACK_PARAM.
    switch (h.handles.resize(*handle, static_cast<std::size_t>(size), "host_resize_handle")) {
    case HandleTable::Resize::kDone: return PF_Err_NONE;
    case HandleTable::Resize::kOutOfMemory: return PF_Err_OUT_OF_MEMORY;
    case HandleTable::Resize::kBadHandle: break;
    }
    return PF_Err_BAD_CALLBACK_PARAM;
}

// ---- Smart render ----------------------------------------------------------------------------------

PF_Err checkout_layer(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, A_long checkout_id, const PF_RenderRequest *req,
                      A_long, A_long, A_u_long, PF_CheckoutResult *result) {
    CommandContext *ctx = h.context(ref, "checkout_layer");
    if (!ctx || !req || !result) return PF_Err_BAD_CALLBACK_PARAM;
    if (ctx->cmd != PF_Cmd_SMART_PRE_RENDER || !ctx->render) {
        h.problem(h.who(ctx) + ": checkout_layer outside smart pre-render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only index 0 is accepted.
    if (index != 0) return PF_Err_INVALID_INDEX;  // only the effect's own input is a layer here
    RenderSession &s = *ctx->render;
    const PF_LRect frame{0, 0, s.input.width, s.input.height};
    *result = PF_CheckoutResult{};
    // The session's settings may override both rectangles; by default each is the full input
    // frame, so a 1920 by 1080 input gives {0, 0, 1920, 1080}.
    result->result_rect = s.settings->inputResultRect.value_or(frame);
    result->max_result_rect = s.settings->inputMaxResultRect.value_or(frame);
    result->par = {1, 1};
    result->ref_width = s.input.width;
    result->ref_height = s.input.height;
    // The id is remembered so that the smart render can check out its pixels; a repeated id
    // overwrites the earlier one.
    s.checkouts[checkout_id] = index;
    return PF_Err_NONE;
}

PF_Err GuidMixInPtr(HostImpl &h, PF_ProgPtr ref, A_u_long, const void *) {
    return h.context(ref, "GuidMixInPtr") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err checkout_layer_pixels(HostImpl &h, PF_ProgPtr ref, A_long checkout_id, PF_EffectWorld **pixels) {
    CommandContext *ctx = h.context(ref, "checkout_layer_pixels");
    if (!ctx || !pixels) return PF_Err_BAD_CALLBACK_PARAM;
    *pixels = nullptr;
    if (ctx->cmd != PF_Cmd_SMART_RENDER || !ctx->render) {
        h.problem(h.who(ctx) + ": checkout_layer_pixels outside smart render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    RenderSession &s = *ctx->render;
    // Only ids that this session's pre-render passed to checkout_layer are known here.
    if (!s.checkouts.count(checkout_id)) {
        h.problem(h.who(ctx) + ": checkout_layer_pixels for id " + std::to_string(checkout_id) +
                  ", which the pre-render did not check out");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // When input pixels are withheld, *pixels stays null and the call still succeeds.
    if (s.settings->withholdInputPixels) return PF_Err_NONE;
    *pixels = &s.input.world;
    return PF_Err_NONE;
}

PF_Err checkin_layer_pixels(HostImpl &h, PF_ProgPtr ref, A_long) {
    return h.context(ref, "checkin_layer_pixels") ? PF_Err_NONE : PF_Err_BAD_CALLBACK_PARAM;
}

PF_Err checkout_output(HostImpl &h, PF_ProgPtr ref, PF_EffectWorld **output) {
    CommandContext *ctx = h.context(ref, "checkout_output");
    if (!ctx || !output) return PF_Err_BAD_CALLBACK_PARAM;
    *output = nullptr;
    if (ctx->cmd != PF_Cmd_SMART_RENDER || !ctx->render) {
        h.problem(h.who(ctx) + ": checkout_output outside smart render");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // This marks that the plug-in took the output world.
    ctx->render->outputReady = true;
    *output = &ctx->render->output.world;
    return PF_Err_NONE;
}

// ---- The basic suite -------------------------------------------------------------------------------

SPErr AcquireSuite(HostImpl &h, const char *name, int32_t version, const void **suite) {
    // *suite is nulled first, so every failure leaves it null.
    if (!suite) return kSPSuiteNotFoundError;
    *suite = nullptr;
    if (!name) return kSPSuiteNotFoundError;
    const void *found = h.suites.find(name, version);
    // A suite withheld by the fault settings is reported as not found, the same as an absent one.
    if (!found || h.faults.suiteWithheld(name, version)) return kSPSuiteNotFoundError;
    *suite = found;
    // Each acquire adds one to the count kept for that name and version, and ReleaseSuite takes
    // one back.
    ++h.holdings().suites[{name, version}];
    return kSPNoError;
}

SPErr ReleaseSuite(HostImpl &h, const char *name, int32_t version) {
    if (!name || !h.suites.find(name, version)) return kSPSuiteNotFoundError;
    // operator[] creates a zero count for a suite never acquired, and the next check reports it.
    int &count = h.holdings().suites[{name, version}];
    if (count == 0) {
        h.problem(h.who(h.current()) + ": released \"" + name + "\" " + std::to_string(version) +
                  " without acquiring it");
        return kSPSuiteNotFoundError;
    }
    --count;
    return kSPNoError;
}

// A null on either side compares unequal, even when both are null.
SPBoolean IsEqual(HostImpl &, const char *a, const char *b) { return a && b && std::strcmp(a, b) == 0; }

SPErr AllocateBlock(HostImpl &, size_t size, void **block) {
    if (!block) return kSPOutOfMemoryError;
    *block = std::malloc(size ? size : 1);
    return *block ? kSPNoError : kSPOutOfMemoryError;
}

SPErr FreeBlock(HostImpl &, void *block) {
    std::free(block);
    return kSPNoError;
}

SPErr ReallocateBlock(HostImpl &, void *block, size_t size, void **out) {
    if (!out) return kSPOutOfMemoryError;
    // On failure the old block is left in place and *out is not written.
    void *p = std::realloc(block, size ? size : 1);
    if (!p) return kSPOutOfMemoryError;
    *out = p;
    return kSPNoError;
}

SPErr Undefined(HostImpl &) { return kSPSuiteNotFoundError; }

}  // namespace impl

// Builds the default math table from lambdas without captures, which convert to plain function
// pointers. sprintf and strcpy go through the wrappers traced under the utility suite name.
PF_ANSICallbacks defaultMath() {
    PF_ANSICallbacks m{};
    m.atan = [](A_FpLong x) { return std::atan(x); };
    m.atan2 = [](A_FpLong y, A_FpLong x) { return std::atan2(y, x); };
    m.ceil = [](A_FpLong x) { return std::ceil(x); };
    m.cos = [](A_FpLong x) { return std::cos(x); };
    m.exp = [](A_FpLong x) { return std::exp(x); };
    m.fabs = [](A_FpLong x) { return std::fabs(x); };
    m.floor = [](A_FpLong x) { return std::floor(x); };
    m.fmod = [](A_FpLong x, A_FpLong y) { return std::fmod(x, y); };
    m.hypot = [](A_FpLong x, A_FpLong y) { return std::hypot(x, y); };
    m.log = [](A_FpLong x) { return std::log(x); };
    m.log10 = [](A_FpLong x) { return std::log10(x); };
    m.pow = [](A_FpLong x, A_FpLong y) { return std::pow(x, y); };
    m.sin = [](A_FpLong x) { return std::sin(x); };
    m.sqrt = [](A_FpLong x) { return std::sqrt(x); };
    m.tan = [](A_FpLong x) { return std::tan(x); };
    m.sprintf = &utilSprintf;
    m.strcpy = &Thunk<kUtil, 0, "strcpy", &impl::strcpy>::call;
    m.asin = [](A_FpLong x) { return std::asin(x); };
    m.acos = [](A_FpLong x) { return std::acos(x); };
    return m;
}

// Copies the current math table into the ANSI suite, so an entry replaced in math shows up there
// as well.
void HostImpl::refreshMathSuite() {
    PF_ANSICallbacksSuite1 &s = suites.tables->ANSICallbacksSuite1;
    s.atan = math.atan;
    s.atan2 = math.atan2;
    s.ceil = math.ceil;
    s.cos = math.cos;
    s.exp = math.exp;
    s.fabs = math.fabs;
    s.floor = math.floor;
    s.fmod = math.fmod;
    s.hypot = math.hypot;
    s.log = math.log;
    s.log10 = math.log10;
    s.pow = math.pow;
    s.sin = math.sin;
    s.sqrt = math.sqrt;
    s.tan = math.tan;
    // The suite's string functions are traced as the suite's own calls.
    s.sprintf = math.sprintf == &utilSprintf ? &suiteSprintf : math.sprintf;
    s.strcpy = math.strcpy == &Thunk<kUtil, 0, "strcpy", &impl::strcpy>::call
                   ? &Thunk<kPFANSISuite, 1, "strcpy", &impl::strcpy>::call
                   : math.strcpy;
    s.asin = math.asin;
    s.acos = math.acos;
}

namespace {

// The traced check-out, remembering a failed one so that its check-in is accepted.
PF_Err checkoutParamEntry(PF_ProgPtr ref, PF_ParamIndex index, A_long what_time, A_long time_step, A_u_long time_scale,
                          PF_ParamDef *param) {
    // Runs the usual traced check-out, then adds the pointer of a failed one to the current
    // command's context, so that checkin_param accepts it once.
    const PF_Err err = Thunk<kInteract, 0, "checkout_param", &impl::checkout_param>::call(ref, index, what_time,
                                                                                          time_step, time_scale, param);
    if (err && param) {
        if (HostImpl *h = activeHost()) {
            if (CommandContext *ctx = h->current()) ctx->failedCheckouts.push_back(param);
        }
    }
    return err;
}

}  // namespace

// checkout_param is set by hand so that it goes through checkoutParamEntry; every other entry is
// filled through MSV_SLOT with its suite name, version 0 and function name.
void fillCallbacks(SuiteRegistry &h) {
    h.inter.checkout_param = &checkoutParamEntry;
    MSV_SLOT(h.inter, kInteract, 0, checkin_param);
    MSV_SLOT(h.inter, kInteract, 0, add_param);
    MSV_SLOT(h.inter, kInteract, 0, abort);
    MSV_SLOT(h.inter, kInteract, 0, progress);
    MSV_SLOT(h.inter, kInteract, 0, register_ui);
    MSV_SLOT(h.utils, kUtil, 0, copy);
    MSV_SLOT(h.utils, kUtil, 0, fill);
    MSV_SLOT(h.utils, kUtil, 0, fill16);
    MSV_SLOT(h.utils, kUtil, 0, transform_world);
    MSV_SLOT(h.utils, kUtil, 0, iterate);
    MSV_SLOT(h.utils, kUtil, 0, iterate16);
    MSV_SLOT(h.utils, kUtil, 0, host_new_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_lock_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_unlock_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_dispose_handle);
    MSV_SLOT(h.utils, kUtil, 0, host_get_handle_size);
    MSV_SLOT(h.utils, kUtil, 0, host_resize_handle);
    MSV_SLOT(h.preRender, kPreRender, 0, checkout_layer);
    MSV_SLOT(h.preRender, kPreRender, 0, GuidMixInPtr);
    MSV_SLOT(h.smartRender, kSmartRender, 0, checkout_layer_pixels);
    MSV_SLOT(h.smartRender, kSmartRender, 0, checkin_layer_pixels);
    MSV_SLOT(h.smartRender, kSmartRender, 0, checkout_output);
    MSV_SLOT(h.basic, kBasic, 0, AcquireSuite);
    MSV_SLOT(h.basic, kBasic, 0, ReleaseSuite);
    MSV_SLOT(h.basic, kBasic, 0, IsEqual);
    MSV_SLOT(h.basic, kBasic, 0, AllocateBlock);
    MSV_SLOT(h.basic, kBasic, 0, FreeBlock);
    MSV_SLOT(h.basic, kBasic, 0, ReallocateBlock);
    MSV_SLOT(h.basic, kBasic, 0, Undefined);
}

}  // namespace msv::host
