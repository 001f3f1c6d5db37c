// Routines that several effects share: the global record with the plug-in id, the About
// text, global set-up and set-down, the smart pre-render and the hiding of one parameter
// stream. Each effect compiles them in through the static library effect_common.
#pragma once

#include "AEGP_SuiteHandler.h"
#include "ErrorIdiom.h"
#include "host_api.h"

// The one exported symbol of a plug-in: C linkage, visible although everything else is hidden.
#if defined(_WIN32)
#define MSV_PLUGIN_EXPORT extern "C" __declspec(dllexport)
#else
#define MSV_PLUGIN_EXPORT extern "C" __attribute__((visibility("default")))
#endif

// The effect's global record, itself in a host handle: the handle that holds the 4-byte
// plug-in id the host returned when the effect registered at global set-up.
struct GlobalData {
    PF_Handle plugin_id_handle;
};

// What the shared routines need to know of one effect; each effect defines one from its
// own identity header.
struct EffectIdentity {
    const char *displayName;
    A_long major, minor, patch;
    const char *description;
    A_u_long version;
    PF_OutFlags outFlags;
    PF_OutFlags2 outFlags2;
};

// Writes "<name> <major>.<minor>.<patch>\n<description>" into the message buffer through
// "PF ANSI Suite" 1. A missing suite throws (the entry point turns that into 512).
PF_Err About(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
             const EffectIdentity &identity);

// Reports version and flags, creates the global record and registers the effect under its
// display name ("AEGP Utility Suite" 11). Every failure disposes what was allocated and leaves
// the output record's global data as the host set it: 4 for a handle that cannot be had,
// the registration's own error otherwise. The registration's suite comes through `suites` when
// the effect built its handler first, else through a handler of the registration's own.
PF_Err GlobalSetup(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                   const EffectIdentity &identity, const AEGP_SuiteHandler *suites = nullptr);

// Disposes the id handle and the record; with no record it does nothing. Returns 0.
PF_Err GlobalSetdown(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output);

namespace effect_common {

// The commands every effect answers alike: About from its identity, global set-up and global set-down;
// any other command is answered with 0. An effect's own dispatch names the commands it answers itself
// (one of these three among them, where it answers it its own way) and hands every other one here.
PF_Err CommonCommands(PF_Cmd cmd, PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                      const EffectIdentity &identity);

}  // namespace effect_common

// Checks out the input with the host's request (whole frame, RGB of zero alpha kept) and
// widens the result to the layer's whole downsampled frame, clipped to the request; the
// maximum result is widened but not clipped.
PF_Err SmartPreRender(PF_InData *in_data, PF_PreRenderExtra *extra);

namespace effect_common {

// The render that a smart render runs once its parameters and both worlds are checked out; `extra`
// is the smart render's own record (its input's bit depth, for one).
using SmartRenderBody = PF_Err (*)(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *output,
                                   PF_SmartRenderExtra *extra);

// What a smart render makes of a failed input or output check-out and of a render that throws.
enum class SmartRenderFailures {
    kPassOn,  // the check-out's error is the result; the exception goes on to the entry point
    kPrint,   // both print "error" to standard output; the exception ends the command with 512
};

// Checks out parameters 1 to count-1 at the current time, one after the other until one fails,
// into zeroed records (parameter 0 gets the input pixels), then the input and the output; runs
// `render` when both are there (no input or no output: nothing to render, 0). Every parameter
// checked out is checked in on every way out. `params` has room for `count` pointers.
PF_Err SmartRenderShell(PF_InData *in_data, PF_OutData *out_data, PF_SmartRenderExtra *extra, PF_ParamDef *params[],
                        A_long count, SmartRenderBody render, SmartRenderFailures failures);

template <A_long Count>
PF_Err SmartRenderShell(PF_InData *in_data, PF_OutData *out_data, PF_SmartRenderExtra *extra, SmartRenderBody render,
                        SmartRenderFailures failures) {
    PF_ParamDef *params[Count];
    return SmartRenderShell(in_data, out_data, extra, params, Count, render, failures);
}

}  // namespace effect_common

// Reads the plug-in id: locks the global record just long enough to find the id handle,
// then locks the id handle and leaves it locked; *id_handle receives it for UnlockPluginId.
// A missing record or id handle answers PF_Err_INTERNAL_STRUCT_DAMAGED with nothing locked.
PF_Err LockPluginId(const PF_InData *in_data, AEGP_PluginID *plugin_id, PF_Handle *id_handle);
void UnlockPluginId(const PF_InData *in_data, PF_Handle id_handle);

// Writes entries first to last of an expression table onto the effect's parameters of the same
// indexes through "AEGP Stream Suite" 9: expression on, then its text. The first error ends the
// writing and is returned; a stream that was obtained is always disposed, and the disposal's error
// counts only when none came before.
PF_Err WriteExpressions(const AEGP_SuiteHandler &suites, AEGP_PluginID plugin_id, AEGP_EffectRefH effect,
                        const char *const expressions[], PF_ParamIndex first, PF_ParamIndex last);

// Makes the host rebuild the effect's controls by switching the layer stream's hidden flag on
// and off again, between quiet errors so that the host shows nothing for it; the two flag calls'
// results are not used. The layer stream ("AEGP Dynamic Stream Suite" 2) is disposed through
// "AEGP Stream Suite" 7 on every way out. The first error of getting the stream, starting or
// ending quiet errors and disposing the stream is returned; quiet errors are ended only when
// they were started, and nothing is toggled outside them.
PF_Err RefreshLayerControls(const AEGP_SuiteHandler &suites, AEGP_PluginID plugin_id, AEGP_LayerH layer);

namespace effect_common {

// Stream suite accessors by type, so that HideParameter can name the versions as types.
inline const AEGP_StreamSuite4 *streamSuite(const AEGP_SuiteHandler &s, const AEGP_StreamSuite4 *) {
    return s.StreamSuite4();
}
inline const AEGP_StreamSuite7 *streamSuite(const AEGP_SuiteHandler &s, const AEGP_StreamSuite7 *) {
    return s.StreamSuite7();
}
inline const AEGP_StreamSuite8 *streamSuite(const AEGP_SuiteHandler &s, const AEGP_StreamSuite8 *) {
    return s.StreamSuite8();
}
inline const AEGP_StreamSuite9 *streamSuite(const AEGP_SuiteHandler &s, const AEGP_StreamSuite9 *) {
    return s.StreamSuite9();
}

}  // namespace effect_common

// Hides or shows one parameter stream of `effect` through its dynamic hidden flag (not
// undoable). The two template arguments name the stream suite versions that each effect uses:
//   fog:        HideParameter<AEGP_StreamSuite4, AEGP_StreamSuite7>(...)
//   depth:      HideParameter<AEGP_StreamSuite8, AEGP_StreamSuite8>(...)
//   projection: HideParameter<AEGP_StreamSuite7, AEGP_StreamSuite7>(...)
// GetSuite gets the stream, DisposeSuite disposes it; the flags go through "AEGP Dynamic
// Stream Suite" 2. Steps: get the stream; read its dynamic flags (unused); set the hidden
// flag; dispose the stream if one was obtained (its result ignored). The first failing step's
// error is returned. All three suites are acquired before the stream is obtained, so a
// missing suite throws with nothing left to dispose.
template <typename GetSuite, typename DisposeSuite>
PF_Err HideParameter(PF_InData *in_data, PF_OutData * /*out_data*/, PF_ParamDef * /*params*/[],
                     PF_LayerDef * /*output*/, const AEGP_PluginID &plugin_id, AEGP_EffectRefH effect,
                     PF_ParamIndex index, PF_Boolean hide) {
    AEGP_SuiteHandler suites(in_data->pica_basicP);
    const GetSuite *get = effect_common::streamSuite(suites, static_cast<const GetSuite *>(nullptr));
    const AEGP_DynamicStreamSuite2 *dyn = suites.DynamicStreamSuite2();
    const DisposeSuite *dispose = effect_common::streamSuite(suites, static_cast<const DisposeSuite *>(nullptr));

    PF_Err err = PF_Err_NONE;
    AEGP_StreamRefH stream = nullptr;
    AEGP_DynStreamFlags flags = 0;
    MSV_ERR(get->AEGP_GetNewEffectStreamByIndex(plugin_id, effect, index, &stream));
    MSV_ERR(dyn->AEGP_GetDynamicStreamFlags(stream, &flags));
    MSV_ERR(dyn->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, false, hide));
    if (stream) dispose->AEGP_DisposeStream(stream);
    return err;
}
