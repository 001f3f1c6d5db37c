/*
 * Shared entry-point work for the effect plug-ins: the About text, a global handle that holds a
 * second handle with the plug-in's registered id, access to that id in later commands, a smart
 * pre-render and a smart-render wrapper, and stream helpers for layer controls and expressions.
 * GlobalSetup fills global_data with the id handle that LockPluginId and GlobalSetdown later read.
 * LockPluginId leaves the id handle locked, so its handle goes to UnlockPluginId once the id has
 * been used. All memory here is host handles through the util callbacks, except the smart-render
 * parameter records, which use calloc and free.
 */
#include "EffectCommon.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

// The host's sprintf builds "name major.minor.patch", a newline, then the description; version 1,
// 2, 0 reads "name 1.2.0".
PF_Err About(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/,
             const EffectIdentity &identity) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    suites.ANSICallbacksSuite1()->sprintf(out_data->return_msg, "%s %i.%i.%i\n%s", identity.displayName,
                                          static_cast<int>(identity.major), static_cast<int>(identity.minor),
                                          static_cast<int>(identity.patch), identity.description);
    return PF_Err_NONE;
}

namespace {

// A host handle allocated and locked for set-up: disposed on every way out unless kept.
class LockedHandle {
public:
    // A failed allocation leaves both members null; a handle that cannot be locked keeps handle_
    // with data_ null, so the destructor still disposes of it.
    LockedHandle(PF_UtilCallbacks *utils, A_u_longlong size)
        : utils_(utils),
          handle_(utils->host_new_handle(size)),
          data_(handle_ ? utils->host_lock_handle(handle_) : nullptr) {}
    ~LockedHandle() {
        if (!handle_) return;
        if (data_) utils_->host_unlock_handle(handle_);
        utils_->host_dispose_handle(handle_);
    }
    LockedHandle(const LockedHandle &) = delete;
    LockedHandle &operator=(const LockedHandle &) = delete;

    void *data() const { return data_; }
    // Unlocks the handle and hands it over; the caller owns it from here.
    PF_Handle keep() {
        PF_Handle kept = handle_;
        if (data_) utils_->host_unlock_handle(kept);
        handle_ = nullptr;
        data_ = nullptr;
        return kept;
    }

private:
    PF_UtilCallbacks *utils_;
    PF_Handle handle_;
    void *data_;
};

}  // namespace

// Both handles stay owned by their LockedHandle until registration succeeds, so every early return
// disposes of both. Without a suite handler from the caller, one is built from pica_basicP.
PF_Err GlobalSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef * /*params*/[], PF_LayerDef * /*output*/,
                   const EffectIdentity &identity, const AEGP_SuiteHandler *suites) {
    // Version and flags go out before anything that can fail.
    out_data->my_version = identity.version;
    out_data->out_flags |= identity.outFlags;
    out_data->out_flags2 |= identity.outFlags2;

    PF_UtilCallbacks *utils = in_data->utils;
    LockedHandle globalH(utils, sizeof(GlobalData));
    auto *global = static_cast<GlobalData *>(globalH.data());
    if (!global) return PF_Err_OUT_OF_MEMORY;
    // Only written with the id handle once registration has succeeded.
    global->plugin_id_handle = nullptr;

    LockedHandle idH(utils, sizeof(AEGP_PluginID));
    auto *id = static_cast<AEGP_PluginID *>(idH.data());
    if (!id) return PF_Err_OUT_OF_MEMORY;

    // A missing suite throws with both handles still owned here, so nothing is left behind.
    PF_Err err = PF_Err_NONE;
    if (suites) {
        err = suites->UtilitySuite11()->AEGP_RegisterWithAEGP(nullptr, identity.displayName, id);
    } else {
        const AEGP_SuiteHandler own(in_data->pica_basicP);
        err = own.UtilitySuite11()->AEGP_RegisterWithAEGP(nullptr, identity.displayName, id);
    }
    if (err) return err;
    // Each keep unlocks its handle, so both handles leave here unlocked.
    global->plugin_id_handle = idH.keep();
    out_data->global_data = globalH.keep();
    return PF_Err_NONE;
}

// The id handle goes before the global handle that refers to it. If the global handle cannot be
// locked, it is still disposed of, but the id handle it holds is not reached. A null global_data
// makes this a no-op.
PF_Err GlobalSetdown(PF_InData *in_data, PF_OutData * /*out_data*/, PF_ParamDef * /*params*/[],
                     PF_LayerDef * /*output*/) {
    if (!in_data->global_data) return PF_Err_NONE;
    PF_UtilCallbacks *utils = in_data->utils;
    auto *global = static_cast<GlobalData *>(utils->host_lock_handle(in_data->global_data));
    if (global) {
        if (global->plugin_id_handle) {
            utils->host_dispose_handle(global->plugin_id_handle);
            global->plugin_id_handle = nullptr;
        }
        utils->host_unlock_handle(in_data->global_data);
    }
    utils->host_dispose_handle(in_data->global_data);
    in_data->global_data = nullptr;
    return PF_Err_NONE;
}

namespace effect_common {

// Only About, global set-up and global set-down are handled; any other command returns no error
// and is left to the caller.
PF_Err CommonCommands(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                      const EffectIdentity &identity) {
    switch (cmd) {
    case PF_Cmd_ABOUT: return About(in_data, out_data, params, output, identity);
    case PF_Cmd_GLOBAL_SETUP: return GlobalSetup(in_data, out_data, params, output, identity);
    case PF_Cmd_GLOBAL_SETDOWN: return GlobalSetdown(in_data, out_data, params, output);
    default: return PF_Err_NONE;
    }
}

}  // namespace effect_common

// The global handle is locked just long enough to read the id handle. On every failure *id_handle
// stays null, so passing it to UnlockPluginId does nothing.
PF_Err LockPluginId(const PF_InData *in_data, AEGP_PluginID *plugin_id, PF_Handle *id_handle) {
    *id_handle = nullptr;
    PF_UtilCallbacks *utils = in_data->utils;
    if (!in_data->global_data) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    auto *global = static_cast<GlobalData *>(utils->host_lock_handle(in_data->global_data));
    PF_Handle idH = global ? global->plugin_id_handle : nullptr;
    if (global) utils->host_unlock_handle(in_data->global_data);
    if (!idH) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    auto *id = static_cast<const AEGP_PluginID *>(utils->host_lock_handle(idH));
    if (!id) return PF_Err_INTERNAL_STRUCT_DAMAGED;
    *plugin_id = *id;
    *id_handle = idH;
    return PF_Err_NONE;
}

void UnlockPluginId(const PF_InData *in_data, PF_Handle id_handle) {
    if (id_handle) in_data->utils->host_unlock_handle(id_handle);
}

// The stream's hidden flag is set and then cleared inside quiet errors; the results of those two
// calls are not checked, only those of starting and ending quiet errors. If quiet errors cannot
// start, the flag is left untouched. The stream is disposed of on every path once it exists.
PF_Err RefreshLayerControls(const AEGP_SuiteHandler &suites, AEGP_PluginID plugin_id, AEGP_LayerH layer) {
    // All three suites before the stream exists, so nothing can throw while it is held.
    const AEGP_DynamicStreamSuite2 *dynamic = suites.DynamicStreamSuite2();
    const AEGP_UtilitySuite11 *quiet = suites.UtilitySuite11();
    const AEGP_StreamSuite7 *streams = suites.StreamSuite7();

    AEGP_StreamRefH stream = nullptr;
    PF_Err err = dynamic->AEGP_GetNewStreamRefForLayer(plugin_id, layer, &stream);
    // A null stream without an error returns PF_Err_NONE.
    if (err || !stream) return err;
    AEGP_ErrReportState state{};
    err = quiet->AEGP_StartQuietErrors(&state);
    if (!err) {
        dynamic->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, true);
        dynamic->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, false);
        err = quiet->AEGP_EndQuietErrors(false, &state);
    }
    MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
    return err;
}

namespace {

// Double to 32-bit integer, truncated toward zero; out-of-range and NaN values are pinned
// instead of being undefined.
A_long truncateToLong(double value) {
    // NaN is the only value not equal to itself.
    if (!(value == value)) return 0;
    // 3e9 gives INT32_MAX; -2.7 truncates to -2.
    if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
    return static_cast<A_long>(value);
}

// Layer size times downsample factor; a zero denominator gives an empty frame.
A_long downsampled(A_long size, const PF_RationalScale &scale) {
    // A width of 1920 at a scale of 1/2 gives 960.
    if (scale.den == 0) return 0;
    return truncateToLong(static_cast<double>(size) *
                          (static_cast<double>(scale.num) / static_cast<double>(scale.den)));
}

bool isEmpty(const PF_LRect &r) { return r.left >= r.right || r.top >= r.bottom; }

// An empty rectangle adds nothing: if r is empty the frame comes back unchanged, and if only the
// frame is empty r does.
PF_LRect unionWithFrame(const PF_LRect &r, const PF_LRect &frame) {
    if (isEmpty(r)) return frame;
    if (isEmpty(frame)) return r;
    return PF_LRect{std::min(r.left, frame.left), std::min(r.top, frame.top), std::max(r.right, frame.right),
                    std::max(r.bottom, frame.bottom)};
}

}  // namespace

// Layer 0 is checked out for the whole frame at the current time, with RGB under zero alpha kept.
// The result is the union of what the input yields and the downsampled layer frame, clipped to the
// requested rectangle. The maximum result is the same union without clipping. With a width of 1000
// at 1/2 and a requested left/right of 100..300, the result's horizontal span is 100..300.
PF_Err SmartPreRender(PF_InData *in_data, PF_PreRenderExtra *extra) {
    PF_RenderRequest request = extra->input->output_request;
    request.field = PF_Field_FRAME;
    request.preserve_rgb_of_zero_alpha = true;

    PF_CheckoutResult checkout = {};
    const PF_Err err = extra->cb->checkout_layer(in_data->effect_ref, 0, 0, &request, in_data->current_time,
                                                 in_data->time_step, in_data->time_scale, &checkout);
    if (err) return err;

    const PF_LRect frame{0, 0, downsampled(in_data->width, in_data->downsample_x),
                         downsampled(in_data->height, in_data->downsample_y)};
    PF_LRect result = unionWithFrame(checkout.result_rect, frame);
    result.left = std::max(result.left, request.rect.left);
    result.top = std::max(result.top, request.rect.top);
    result.right = std::min(result.right, request.rect.right);
    result.bottom = std::min(result.bottom, request.rect.bottom);
    extra->output->result_rect = result;
    extra->output->max_result_rect = unionWithFrame(checkout.max_result_rect, frame);
    return PF_Err_NONE;
}

namespace effect_common {

// Record 0 receives the input layer's world and records 1 to count-1 the checked-out parameters.
// Only those that were checked out go back in.
PF_Err SmartRenderShell(PF_InData *in_data, PF_OutData *out_data, PF_SmartRenderExtra *extra, PF_ParamDef *params[],
                        A_long count, SmartRenderBody render, SmartRenderFailures failures) {
    // Plain zeroed memory: the records hold no more than the host writes into them.
    auto *records = static_cast<PF_ParamDef *>(std::calloc(static_cast<std::size_t>(count), sizeof(PF_ParamDef)));
    if (!records) return PF_Err_OUT_OF_MEMORY;
    for (A_long k = 0; k < count; ++k) params[k] = &records[k];

    PF_Err err = PF_Err_NONE;
    A_long checkedOut = 0;
    const auto checkIn = [&]() {
        for (A_long k = 1; k <= checkedOut; ++k) in_data->inter.checkin_param(in_data->effect_ref, params[k]);
        std::free(records);
    };
    // The loop stops at the first failure, so parameters 1 to checkedOut are exactly the ones that
    // succeeded.
    for (A_long k = 1; k < count && !err; ++k) {
        err = in_data->inter.checkout_param(in_data->effect_ref, k, in_data->current_time, in_data->time_step,
                                            in_data->time_scale, params[k]);
        if (!err) checkedOut = k;
    }

    // With kPrint, a failure prints "error" to stdout and returns an error; otherwise an exception
    // from the body propagates.
    const bool print = failures == SmartRenderFailures::kPrint;
    if (!err) {
        PF_EffectWorld *input = nullptr;
        PF_EffectWorld *output = nullptr;
        err = extra->cb->checkout_layer_pixels(in_data->effect_ref, 0, &input);
        // A null input without an error skips the output checkout and the render and returns no
        // error.
        if (!err && input) {
            // The world is copied so that params[0] carries the input layer to the body.
            records[0].u.ld = *input;
            err = extra->cb->checkout_output(in_data->effect_ref, &output);
        }
        if (err) {
            if (print) std::fputs("error", stdout);
        } else if (input && output) {
            // No output world is treated like no input: nothing to render into.
            try {
                err = render(in_data, out_data, params, output, extra);
            } catch (...) {
                if (!print) {
                    // Nothing was rendered: the records go back, and the entry point turns the
                    // exception into the command's error.
                    checkIn();
                    throw;
                }
                // Nothing was rendered, so the command must not report success.
                std::fputs("error", stdout);
                err = PF_Err_INTERNAL_STRUCT_DAMAGED;
            }
        }
    }

    checkIn();
    return err;
}

}  // namespace effect_common

// expressions is indexed by parameter index, so it needs an entry for every index from first to
// last. The loop stops after the first index whose calls fail. The suite is fetched each time
// round, and a stream that was obtained is disposed of before the next index.
PF_Err WriteExpressions(const AEGP_SuiteHandler &suites, AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                        const char *const expressions[], PF_ParamIndex first, PF_ParamIndex last) {
    PF_Err err = PF_Err_NONE;
    for (PF_ParamIndex j = first; j <= last && !err; ++j) {
        const AEGP_StreamSuite9 *streams = suites.StreamSuite9();
        AEGP_StreamRefH stream = nullptr;
        MSV_ERR(streams->AEGP_GetNewEffectStreamByIndex(plugin_id, effect, j, &stream));
        MSV_ERR(streams->AEGP_SetExpressionState(plugin_id, stream, true));
        MSV_ERR(streams->AEGP_SetExpression(plugin_id, stream, expressions[j]));
        if (stream) MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
    }
    return err;
}
