// The one template both helper plug-ins are built from: start-up, the four hooks, the effect
// lookup, the apply and remove commands and the master control layer. Everything that differs
// between the helpers is a value of the traits class `T`:
//   Info                    the global record type (fields as HelperInfo.h lays them out)
//   kHandleName, kMasterName, kApplyText, kRemoveText, kEffectName
//   kLookupByMatchName      the effect is found (and removed) by match name rather than display name
//   kHasPrecompose          the record has precompose_command and the command exists
//   kDraftAndHide           qualifying layers get draft quality; 2D and null ones lose their video
//   kExpressionOnlyWhenVarying  expressions go only on streams that can vary over time
//   kLeftAlone[]            parameter indices a copy keeps untouched
//   kMasterHiddenParam      parameter hidden on a newly made master's instance (0: none)
//   kChecksBackground, kColorParam   the background-colour reminder
//   kCreateFailedText, kNotInstalledText, kStartFailedText
//   expressions()           the effect's expression table
//   precompose(Info*, AEGP_CompH)   the third command, when there is one
#pragma once

#include "AEGP_SuiteHandler.h"
#include "ErrorIdiom.h"
#include "HelperInfo.h"
#include "host_api.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>

namespace helper {

// Returned by SetUpMasterControl when the null for the master could not be made at all; Apply
// answers it with kCreateFailedText.
inline constexpr A_Err kErrMasterCreateFailed = -16385;
// Returned when the helper's effect is not among the installed effects; Apply answers it with
// kNotInstalledText.
inline constexpr A_Err kErrEffectNotInstalled = -16386;
// A suite the kit cannot acquire; the same code the kit throws.
inline constexpr A_Err kErrMissingSuite = PF_Err_BAD_CALLBACK_PARAM;
// Every command the helpers add goes at the bottom of this menu.
inline constexpr A_long kCommandMenu = AEGP_Menu_COMPOSITION;
// Written into the host's maximum idle sleep on each idle call.
inline constexpr A_long kIdleSleep = 1000;

// The precompose command needs application 15.10 or later.
constexpr bool offersPrecompose(A_long major, A_long minor) { return major > 15 || (major == 15 && minor >= 10); }

// The frame rate of a new composition, as a ratio, from a composition's rate in frames per second.
// A rate that is not finite, not positive, or does not fit the ratio's 32 bits is refused.
inline A_Err FrameRateRatio(A_FpLong fps, A_Ratio *rate) {
    // Each refusal comes before any conversion, so a cast to A_long never sees NaN, infinity,
    // zero, a negative value or a value above INT32_MAX.
    if (!std::isfinite(fps) || fps <= 0 || fps > static_cast<A_FpLong>(INT32_MAX)) return A_Err_PARAMETER;
    // Whole rates map exactly: 24.0 becomes 24/1 and 60.0 becomes 60/1.
    if (fps == std::trunc(fps)) {
        *rate = {static_cast<A_long>(fps), 1};
        return A_Err_NONE;
    }
    // Rates just below 30, such as 29.97, become the exact 30000/1001 rather than a four-decimal
    // approximation.
    if (fps > 29.95 && fps < 30) {
        *rate = {30000, 1001};
        return A_Err_NONE;
    }
    // Any other rate is kept to four decimals. 23.976 becomes 239760/10000, and the cast truncates
    // anything past the fourth decimal.
    const A_FpLong scaled = fps * 10000;
    // The scaled value can overflow even when fps passed the first check: 300000.5 scales to
    // 3000005000, which is above INT32_MAX. A rate below 0.0001 would truncate to a zero
    // numerator, so it is refused as well.
    if (scaled > static_cast<A_FpLong>(INT32_MAX) || scaled < 1) return A_Err_PARAMETER;
    *rate = {static_cast<A_long>(scaled), 10000};
    return A_Err_NONE;
}

// Every member is static and the struct is only a scope parameterised by the traits. Hooks find
// the global record through the refcon the host hands back, so nothing else holds state between
// calls.
template <class T>
struct Helper {
    using Info = typename T::Info;

    // ---- Record -----------------------------------------------------------------------------------

    // Releases the held suites (in the record's order) and frees the record's handle, through `memory`
    // when the caller holds the Memory suite already (a failed start-up: acquiring it again may fail
    // and would leave the record behind). Never throws: it runs on the way out of a failed start-up as
    // well as in the death hook.
    static void ReleaseRecord(const SPBasicSuite *pica, Info *info, AEGP_MemHandle mem,
                              const AEGP_MemorySuite1 *memory = nullptr) {
        // A start-up that failed before the handle was locked has no record and so no suites to
        // give back. A field is set to null after its release, so a second call releases nothing
        // twice.
        if (info) {
            forEachHeldSuite(info, [&](auto &field, const char *name, int version) {
                if (field) pica->ReleaseSuite(name, version);
                field = nullptr;
            });
        }
        // With no handle there is nothing more to free.
        if (!mem) return;
        // The caller's Memory suite is used directly, so nothing has to be acquired on the way
        // out.
        if (memory) {
            memory->AEGP_FreeMemHandle(mem);
            return;
        }
        if (!pica) return;
        // The suite kit may throw when it cannot acquire the Memory suite. The catch keeps this
        // function from throwing, and in that case the handle stays allocated.
        try {
            AEGP_SuiteHandler suites(pica);
            suites.MemorySuite1()->AEGP_FreeMemHandle(mem);
        } catch (...) {
        }
    }

    // Calls f(field, suite name, version) for each held suite, in the order of the record.
    template <class F>
    static void forEachHeldSuite(Info *info, F &&f) {
        // StartSteps and ReleaseRecord both go through this one list. That keeps the name and
        // version released for a field equal to the ones acquired for it.
        f(info->item_suite, kAEGPItemSuite, 6);
        f(info->utility_suite, kAEGPUtilitySuite, 3);
        f(info->comp_suite, kAEGPCompSuite, 7);
        f(info->layer_suite, kAEGPLayerSuite, 8);
        f(info->effect_suite, kAEGPEffectSuite, 1);
        f(info->stream_suite, kAEGPStreamSuite, 4);
        f(info->dynamic_stream_suite, kAEGPDynamicStreamSuite, 1);
        f(info->collection_suite, kAEGPCollectionSuite, 1);
    }

    // ---- Start-up -----------------------------------------------------------------------------------

    struct StartState {
        // StartSteps fills these in as it goes, so Start's catch can free whatever exists at the
        // moment something throws.
        AEGP_MemHandle mem = nullptr;
        Info *info = nullptr;
    };

    // Acquires its own Utility suite because the record's may never have been acquired. When the
    // report can be made, its result replaces `result`. When the suite cannot be had, the original
    // error comes back unchanged.
    static A_Err ReportStartFailure(const SPBasicSuite *pica, AEGP_PluginID id, A_Err result) {
        const AEGP_UtilitySuite3 *utility = nullptr;
        if (pica && pica->AcquireSuite(kAEGPUtilitySuite, 3, reinterpret_cast<const void **>(&utility)) == kSPNoError &&
            utility) {
            result = utility->AEGP_ReportInfo(id, T::kStartFailedText);
            pica->ReleaseSuite(kAEGPUtilitySuite, 3);
        }
        return result;
    }

    // The steps run in a fixed order: allocate, lock, fill the record, acquire suites, find the
    // effect, add commands, register hooks. Each step runs only if all earlier ones succeeded, and
    // any failure drops into one shared clean-up.
    static A_Err StartSteps(SPBasicSuite *pica, A_long major, A_long minor, AEGP_PluginID id, AEGP_GlobalRefcon *refcon,
                            StartState &st) {
        AEGP_SuiteHandler suites(pica);
        const AEGP_MemorySuite1 *memory = suites.MemorySuite1();
        // AEGP_MemFlag_CLEAR zeroes the record. Suites not yet acquired therefore read as null,
        // which ReleaseRecord skips, and command ids read as 0, which the hooks treat as never
        // offered.
        A_Err err = memory->AEGP_NewMemHandle(id, T::kHandleName, sizeof(Info), AEGP_MemFlag_CLEAR, &st.mem);
        void *locked = nullptr;
        if (!err) err = memory->AEGP_LockMemHandle(st.mem, &locked);
        // A lock that reports no error but gives no pointer still counts as a failure.
        bool failed = err || !locked;
        if (!failed) {
            st.info = static_cast<Info *>(locked);
            *refcon = st.info;
            st.info->pica = pica;
            st.info->plugin_id = id;
            st.info->mem = st.mem;
            forEachHeldSuite(st.info, [&](auto &field, const char *name, int version) {
                // After the first failed acquisition the remaining fields keep the null the
                // cleared handle gave them.
                if (err) return;
                const void *suite = nullptr;
                err = pica->AcquireSuite(name, version, &suite);
                // The untyped pointer is cast to the field's own suite pointer type.
                field = static_cast<std::remove_reference_t<decltype(field)>>(suite);
            });
            failed = err != A_Err_NONE;
        }
        AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
        if (!failed) {
            err = GetEffectKey(st.info, &key);
            // The helper does not start unless its effect is installed.
            failed = err || key == AEGP_InstalledEffectKey_NONE;
        }
        if (!failed) {
            const AEGP_CommandSuite1 *command = suites.CommandSuite1();
            err = AddCommand(command, &st.info->apply_command, T::kApplyText);
            if (!err) err = AddCommand(command, &st.info->remove_command, T::kRemoveText);
            if constexpr (T::kHasPrecompose) {
                // Set to 0 first, so that on application versions before 15.10 (15.9, say) the
                // command stays absent. 16.0, or 15.10 and later, do add it.
                st.info->precompose_command = 0;
                if (!err && offersPrecompose(major, minor)) {
                    err = AddCommand(command, &st.info->precompose_command, T::kPrecomposeText);
                }
            }
            failed = err != A_Err_NONE;
        }
        if (!failed) {
            // Hooks are registered last, after everything they read from the record is in place.
            err = RegisterHooks(pica, id);
            failed = err != A_Err_NONE;
        }
        if (!failed) return A_Err_NONE;

        const A_Err result = ReportStartFailure(pica, id, err);
        // The host must not keep a refcon that is about to be freed: hooks registered before the
        // failure then receive none and do nothing.
        *refcon = nullptr;
        // The Memory suite is passed in because it is already held.
        ReleaseRecord(pica, st.info, st.mem, memory);
        // Cleared so the state no longer points at the freed record.
        st = {};
        return result;
    }

    // A unique id of 0 is left uninserted without an error. The field then stays 0, and the hooks
    // skip it.
    static A_Err AddCommand(const AEGP_CommandSuite1 *command, AEGP_Command *id, const char *text) {
        A_Err err = command->AEGP_GetUniqueCommand(id);
        if (!err && *id != 0)
            err = command->AEGP_InsertMenuCommand(*id, text, kCommandMenu, AEGP_MENU_INSERT_AT_BOTTOM);
        return err;
    }

    // Each hook gets a null hook refcon and reads the record from the global refcon instead.
    static A_Err RegisterHooks(SPBasicSuite *pica, AEGP_PluginID id) {
        const AEGP_RegisterSuite6 *reg = nullptr;
        A_Err err = pica->AcquireSuite(kAEGPRegisterSuite, 6, reinterpret_cast<const void **>(&reg));
        if (err) return err;
        // Registered for every command and run before the application's own handling, so
        // CommandHook must pick out its own ids and leave the rest.
        err = reg->AEGP_RegisterCommandHook(id, AEGP_HP_BeforeAE, AEGP_Command_ALL, &CommandHook, nullptr);
        MSV_ERR(reg->AEGP_RegisterUpdateMenuHook(id, &UpdateMenuHook, nullptr));
        MSV_ERR(reg->AEGP_RegisterDeathHook(id, &DeathHook, nullptr));
        MSV_ERR(reg->AEGP_RegisterIdleHook(id, &IdleHook, nullptr));
        // The Register suite is released whatever the registrations returned.
        pica->ReleaseSuite(kAEGPRegisterSuite, 6);
        return err;
    }

    // Runs StartSteps and catches anything the suite kit throws. In that case it reports the start
    // failure, clears the refcon, releases the record without a held Memory suite and returns no
    // error.
    static A_Err Start(SPBasicSuite *pica, A_long major, A_long minor, AEGP_PluginID id, AEGP_GlobalRefcon *refcon) {
        StartState st;
        try {
            return StartSteps(pica, major, minor, id, refcon, st);
        } catch (...) {
            ReportStartFailure(pica, id, A_Err_NONE);
            if (refcon) *refcon = nullptr;
            ReleaseRecord(pica, st.info, st.mem);
            return A_Err_NONE;
        }
    }

    // ---- Look-ups -------------------------------------------------------------------------------

    static A_Err ReadEffectName(const Info *info, AEGP_InstalledEffectKey key, A_char *name) {
        // Fixed at compile time by the traits: lookup by match name or by display name.
        if constexpr (T::kLookupByMatchName) {
            return info->effect_suite->AEGP_GetEffectMatchName(key, name);
        } else {
            return info->effect_suite->AEGP_GetEffectName(key, name);
        }
    }

    // Walks the installed effects and stops at the first whose name equals kEffectName. When
    // nothing matches, `*key` is left untouched, so callers set it to NONE first and test it
    // afterwards. The result is then the last name read's error: for three installed effects that
    // read cleanly but do not match, it is A_Err_NONE with no key set.
    static A_Err GetEffectKey(const Info *info, AEGP_InstalledEffectKey *key) {
        A_long count = 0;
        A_Err err = info->effect_suite->AEGP_GetNumInstalledEffects(&count);
        if (err) return err;
        AEGP_InstalledEffectKey current = AEGP_InstalledEffectKey_NONE;
        A_Err lastRead = A_Err_NONE;
        for (A_long i = 0; i < count; ++i) {
            // An error while stepping to the next effect ends the walk, but what is returned is
            // still the last name read's result.
            if (info->effect_suite->AEGP_GetNextInstalledEffect(current, &current)) break;
            // The match-name size is used for the buffer whichever kind of name is read.
            A_char name[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = {};
            lastRead = ReadEffectName(info, current, name);
            if (!lastRead && std::strcmp(name, T::kEffectName) == 0) {
                *key = current;
                return A_Err_NONE;
            }
        }
        return lastRead;
    }

    // Fills `*comp` only when the active item is a composition. A missing active item gives
    // A_Err_GENERIC even if the call itself succeeded. Any other item type gives no error and
    // leaves `*comp` unset, so callers must test it.
    static A_Err GetActiveComp(const Info *info, AEGP_CompH *comp) {
        AEGP_ItemH item = nullptr;
        const A_Err err = info->item_suite->AEGP_GetActiveItem(&item);
        if (!item) return A_Err_GENERIC;
        if (err) return err;
        AEGP_ItemType type = AEGP_ItemType_NONE;
        if (const A_Err typeErr = info->item_suite->AEGP_GetItemType(item, &type)) return typeErr;
        if (type != AEGP_ItemType_COMP) return A_Err_NONE;
        return info->comp_suite->AEGP_GetCompFromItem(item, comp);
    }

    // The first layer from the top whose source is named after the master.
    static A_Err GetMasterControl(const Info *info, AEGP_CompH comp, AEGP_LayerH &master) {
        // Index 0 is the top layer. The source name, not the layer name, is compared, so renaming
        // the layer does not hide the master. If none matches, `master` is left as the caller set
        // it.
        A_long count = 0;
        if (const A_Err err = info->layer_suite->AEGP_GetCompNumLayers(comp, &count)) return err;
        for (A_long i = 0; i < count; ++i) {
            AEGP_LayerH layer = nullptr;
            if (const A_Err err = info->layer_suite->AEGP_GetCompLayerByIndex(comp, i, &layer)) return err;
            if (!layer) continue;
            A_char name[AEGP_MAX_LAYER_NAME_SIZE] = {};
            A_char source[AEGP_MAX_LAYER_NAME_SIZE] = {};
            if (const A_Err err = info->layer_suite->AEGP_GetLayerName(info->plugin_id, layer, name, source))
                return err;
            if (std::strcmp(source, T::kMasterName) == 0) {
                master = layer;
                return A_Err_NONE;
            }
        }
        return A_Err_NONE;
    }

    // ---- Hooks --------------------------------------------------------------------------------------

    static A_Err CommandHook(AEGP_GlobalRefcon refcon, AEGP_CommandRefcon, AEGP_Command command, AEGP_HookPriority,
                             A_Boolean, A_Boolean *handled) {
        auto *info = static_cast<Info *>(refcon);
        // A null refcon means start-up failed; the hooks registered before that failure do
        // nothing.
        if (!info) return A_Err_NONE;
        try {
            // An id of 0 was never offered, so it matches nothing.
            A_Err (*run)(Info *, AEGP_CompH) = nullptr;
            if (command != 0 && command == info->apply_command) {
                run = &Apply;
            } else if (command != 0 && command == info->remove_command) {
                run = &Remove;
            } else if (command != 0 && command == precomposeCommand(info)) {
                run = &Precompose;
            } else {
                // Commands that are not the helper's own stay unhandled, so the application goes
                // on to run them.
                return A_Err_NONE;
            }
            AEGP_CompH comp = nullptr;
            A_Err err = GetActiveComp(info, &comp);
            // Without an active composition nothing runs, but the command is still marked handled
            // and no error is returned.
            if (!err && comp) err = run(info, comp);
            *handled = 1;
            return err;
        } catch (...) {
            // Anything thrown, such as Apply's kErrMissingSuite, is swallowed before `handled` is
            // set, so the command counts as not handled.
            return A_Err_NONE;
        }
    }

    static A_Err Precompose(Info *info, AEGP_CompH comp) {
        // Without a precompose command in the traits, the branch is compiled out and the call does
        // nothing.
        if constexpr (T::kHasPrecompose) {
            return T::precompose(info, comp);
        } else {
            return A_Err_NONE;
        }
    }

    static AEGP_Command precomposeCommand(const Info *info) {
        if constexpr (T::kHasPrecompose) {
            return info->precompose_command;
        } else {
            return 0;
        }
    }

    static A_Err UpdateMenuHook(AEGP_GlobalRefcon refcon, AEGP_UpdateMenuRefcon, A_char) {
        auto *info = static_cast<Info *>(refcon);
        if (!info) return A_Err_NONE;
        try {
            AEGP_CompH comp = nullptr;
            // All of the helper's commands are enabled only while a composition is the active
            // item, and disabled otherwise.
            const bool on = GetActiveComp(info, &comp) == A_Err_NONE && comp;
            AEGP_SuiteHandler suites(info->pica);
            const AEGP_CommandSuite1 *command = suites.CommandSuite1();
            const AEGP_Command ids[] = {info->apply_command, info->remove_command, precomposeCommand(info)};
            for (AEGP_Command id : ids) {
                // An id of 0 was never added to the menu, so it is skipped.
                if (id == 0) continue;
                const A_Err err = on ? command->AEGP_EnableCommand(id) : command->AEGP_DisableCommand(id);
                // The first error leaves the remaining commands as they were.
                if (err) return err;
            }
            return A_Err_NONE;
        } catch (...) {
            return A_Err_NONE;
        }
    }

    static A_Err IdleHook(AEGP_GlobalRefcon, AEGP_IdleRefcon, A_long *maxSleep) {
        if (maxSleep) *maxSleep = kIdleSleep;
        return A_Err_NONE;
    }

    // Frees the record through the record's own Basic suite and handle. ReleaseRecord already
    // never throws; the catch is a second guard.
    static A_Err DeathHook(AEGP_GlobalRefcon refcon, AEGP_DeathRefcon) {
        auto *info = static_cast<Info *>(refcon);
        if (!info) return A_Err_NONE;
        try {
            ReleaseRecord(info->pica, info, info->mem);
        } catch (...) {
        }
        return A_Err_NONE;
    }

    // ---- Apply ----------------------------------------------------------------------------------------

    static A_Err SetUpMasterControl(const Info *info, AEGP_CompH comp, AEGP_LayerH &master,
                                    AEGP_InstalledEffectKey &key, bool &created) {
        // Outputs are reset so a caller that gets an early error sees no master and no key.
        key = AEGP_InstalledEffectKey_NONE;
        master = nullptr;
        created = false;
        if (const A_Err err = GetEffectKey(info, &key)) return err;
        if (const A_Err err = GetMasterControl(info, comp, master)) return err;
        // An existing master is reused as it is. It is accepted only if the effect is installed,
        // since GetEffectKey can succeed without finding a key.
        if (master) return key ? A_Err_NONE : kErrEffectNotInstalled;

        AEGP_LayerH made = nullptr;
        // The new null is made with the duration {0, 0}.
        const A_Time whole{0, 0};
        A_Err err = info->comp_suite->AEGP_CreateNullInComp(T::kMasterName, comp, &whole, &made);
        if (err && !made) return kErrMasterCreateFailed;
        const AEGP_LayerSuite8 *layers = info->layer_suite;
        if (!err) {
            // The current time is read only for its time scale. The offset is then 0 in that
            // scale, which puts the null's start at the start of the composition.
            A_Time now{0, 1};
            err = layers->AEGP_GetLayerCurrentTime(made, AEGP_LTimeMode_CompTime, &now);
            const A_Time start{0, now.scale};
            MSV_ERR(layers->AEGP_SetLayerOffset(made, &start));
        }
        MSV_ERR(layers->AEGP_SetLayerFlag(made, AEGP_LayerFlag_VIDEO_ACTIVE, 0));
        MSV_ERR(layers->AEGP_SetLayerFlag(made, AEGP_LayerFlag_LAYER_IS_3D, 1));
        // Any error so far, or an effect that is not installed, deletes the new null, so a failed
        // Apply leaves no half-made master.
        if (err || key == AEGP_InstalledEffectKey_NONE) {
            layers->AEGP_DeleteLayer(made);
            return kErrEffectNotInstalled;
        }
        master = made;
        created = true;

        AEGP_EffectRefH effect = nullptr;
        err = info->effect_suite->AEGP_ApplyEffect(info->plugin_id, made, key, &effect);
        // The hidden flag is set only on the master's instance of the effect, never on the copies
        // placed on other layers.
        if constexpr (T::kMasterHiddenParam > 0) {
            if (!err && effect) {
                AEGP_StreamRefH stream = nullptr;
                err = info->stream_suite->AEGP_GetNewEffectStreamByIndex(info->plugin_id, effect, T::kMasterHiddenParam,
                                                                         &stream);
                if (stream && !err) {
                    err =
                        info->dynamic_stream_suite->AEGP_SetDynamicStreamFlag(stream, AEGP_DynStreamFlag_HIDDEN, 1, 1);
                }
                if (stream) MSV_CLEANUP(info->stream_suite->AEGP_DisposeStream(stream));
            }
        }
        if (effect) MSV_CLEANUP(info->effect_suite->AEGP_DisposeEffect(effect));
        // The master is kept even when applying or hiding fails; Apply deletes it afterwards
        // because `created` is set.
        return err;
    }

    // A linear scan of the traits' short list of parameter indices.
    static bool leftAlone(PF_ParamIndex p) {
        for (PF_ParamIndex q : T::kLeftAlone) {
            if (p == q) return true;
        }
        return false;
    }

    static A_Err ApplyEffectToLayer(const Info *info, AEGP_LayerH layer, AEGP_InstalledEffectKey key) {
        const AEGP_EffectSuite1 *effects = info->effect_suite;
        const AEGP_LayerSuite8 *layers = info->layer_suite;
        const AEGP_StreamSuite4 *streams = info->stream_suite;
        A_long count = 0;
        A_Err err = effects->AEGP_GetLayerNumEffects(layer, &count);
        if (err) return err;
        // A layer that carries the effect already stays exactly as it is.
        for (A_long i = 0; i < count; ++i) {
            AEGP_EffectRefH effect = nullptr;
            AEGP_InstalledEffectKey found = AEGP_InstalledEffectKey_NONE;
            err = effects->AEGP_GetLayerEffectByIndex(info->plugin_id, layer, i, &effect);
            if (!err && effect) err = effects->AEGP_GetInstalledKeyFromLayerEffect(effect, &found);
            if (effect) MSV_CLEANUP(effects->AEGP_DisposeEffect(effect));
            // Stops on an error, or as soon as one of the layer's effects has the helper's key,
            // leaving that layer unchanged.
            if (err || found == key) return err;
        }

        A_Boolean is3D = 0;
        AEGP_ObjectType type = AEGP_ObjectType_NONE;
        AEGP_LayerFlags flags = 0;
        MSV_ERR(layers->AEGP_IsLayer3D(layer, &is3D));
        MSV_ERR(layers->AEGP_GetLayerObjectType(layer, &type));
        MSV_ERR(layers->AEGP_GetLayerFlags(layer, &flags));
        if (err) return err;
        // Only AV, text and vector layers are touched; cameras, lights and other object types are
        // left as they are.
        if (type != AEGP_ObjectType_AV && type != AEGP_ObjectType_TEXT && type != AEGP_ObjectType_VECTOR) {
            return A_Err_NONE;
        }
        // A null counts as flat even when it is 3D.
        const bool flat = !is3D || (flags & AEGP_LayerFlag_NULL_LAYER);
        if constexpr (T::kDraftAndHide) {
            // With kDraftAndHide, every qualifying layer goes to draft quality. Flat layers also
            // lose their video and get no effect.
            if ((err = layers->AEGP_SetLayerQuality(layer, AEGP_LayerQual_DRAFT))) return err;
            if (flat) return layers->AEGP_SetLayerFlag(layer, AEGP_LayerFlag_VIDEO_ACTIVE, 0);
        } else {
            // Without kDraftAndHide, flat layers are left entirely alone.
            if (flat) return A_Err_NONE;
        }

        AEGP_EffectRefH effect = nullptr;
        A_long streamCount = 0;
        err = effects->AEGP_ApplyEffect(info->plugin_id, layer, key, &effect);
        if (!err && effect) err = streams->AEGP_GetEffectNumParamStreams(effect, &streamCount);
        // The table ends at its last entry whatever the effect behind the name declares.
        const A_long last = streamCount < kExpressionCount ? streamCount : kExpressionCount;
        const char *const *texts = T::expressions();
        for (PF_ParamIndex p = 1; p < last && !err; ++p) {
            if (leftAlone(p)) continue;
            AEGP_StreamRefH stream = nullptr;
            A_Boolean varies = 0;
            err = streams->AEGP_GetNewEffectStreamByIndex(info->plugin_id, effect, p, &stream);
            if (stream) MSV_ERR(streams->AEGP_CanVaryOverTime(stream, &varies));
            // A Mode stream that cannot vary over time gets no expression. Instead its value is
            // set to kModeHidden.
            if (p == kModeParam && stream && !varies) {
                AEGP_StreamValue value{};
                value.streamH = stream;
                value.val.one_d = kModeHidden;
                MSV_ERR(streams->AEGP_SetStreamValue(info->plugin_id, stream, &value));
            } else if (stream && (varies || !T::kExpressionOnlyWhenVarying)) {
                MSV_ERR(streams->AEGP_SetExpressionState(info->plugin_id, stream, 1));
                MSV_ERR(streams->AEGP_SetExpression(info->plugin_id, stream, texts[p]));
            }
            if (stream) MSV_CLEANUP(streams->AEGP_DisposeStream(stream));
        }
        if (effect) MSV_CLEANUP(effects->AEGP_DisposeEffect(effect));
        return err;
    }

    // Runs `step` on every layer from the top but the master, in index order; the first error ends the
    // walk (layers the host gives none for are passed over).
    template <class Step>
    static A_Err ForEachLayerButMaster(const Info *info, AEGP_CompH comp, AEGP_LayerH master, Step &&step) {
        // A lookup error also ends the walk, because the loop condition tests `err` after the
        // continue.
        const AEGP_LayerSuite8 *layers = info->layer_suite;
        A_long count = 0;
        A_Err err = layers->AEGP_GetCompNumLayers(comp, &count);
        for (A_long i = 0; i < count && !err; ++i) {
            AEGP_LayerH layer = nullptr;
            err = layers->AEGP_GetCompLayerByIndex(comp, i, &layer);
            if (err || !layer || layer == master) continue;
            err = step(layer);
        }
        return err;
    }

    // Replaces the composition's selection with a selection holding only the master layer.
    static A_Err SelectMaster(const Info *info, AEGP_CompH comp, AEGP_LayerH master) {
        const AEGP_CollectionSuite1 *collections = info->collection_suite;
        AEGP_Collection2H collection = nullptr;
        A_Err err = collections->AEGP_NewCollection(info->plugin_id, &collection);
        if (!err) {
            AEGP_CollectionItemV2 item{};
            item.type = AEGP_CollectionItemType_LAYER;
            item.u.layer.layerH = master;
            err = collections->AEGP_CollectionPushBack(collection, &item);
        }
        MSV_ERR(info->comp_suite->AEGP_SetSelection(comp, collection));
        if (collection) MSV_CLEANUP(collections->AEGP_DisposeCollection(collection));
        return err;
    }

    // Shows kBackgroundText when the colour parameter of the master's first instance of the
    // effect, read at layer time 0, differs from the composition's background colour. Any failure
    // along the way silently skips the reminder.
    static void CheckBackgroundColor(const Info *info, AEGP_CompH comp) {
        AEGP_ColorVal background{};
        AEGP_LayerH master = nullptr;
        AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
        if (info->comp_suite->AEGP_GetCompBGColor(comp, &background)) return;
        if (GetMasterControl(info, comp, master) || !master) return;
        if (GetEffectKey(info, &key) || key == AEGP_InstalledEffectKey_NONE) return;
        const AEGP_EffectSuite1 *effects = info->effect_suite;
        const AEGP_StreamSuite4 *streams = info->stream_suite;
        A_long count = 0;
        A_Err err = effects->AEGP_GetLayerNumEffects(master, &count);
        bool handled = false;
        // `handled` stops the loop after the first instance with the helper's key.
        for (A_long i = 0; i < count && !err && !handled; ++i) {
            AEGP_EffectRefH effect = nullptr;
            AEGP_InstalledEffectKey found = AEGP_InstalledEffectKey_NONE;
            err = effects->AEGP_GetLayerEffectByIndex(info->plugin_id, master, i, &effect);
            if (!err && effect) err = effects->AEGP_GetInstalledKeyFromLayerEffect(effect, &found);
            if (!err && found == key) {
                handled = true;
                AEGP_StreamRefH stream = nullptr;
                AEGP_StreamValue value{};
                bool haveValue = false;
                err = streams->AEGP_GetNewEffectStreamByIndex(info->plugin_id, effect, T::kColorParam, &stream);
                if (!err && stream) {
                    const A_Time start{0, 1};
                    err = streams->AEGP_GetNewStreamValue(info->plugin_id, stream, AEGP_LTimeMode_LayerTime, &start, 0,
                                                          &value);
                    haveValue = !err;
                }
                if (haveValue && differs(value.val.color, background)) {
                    info->utility_suite->AEGP_ReportInfo(info->plugin_id, T::kBackgroundText);
                }
                if (haveValue) streams->AEGP_DisposeStreamValue(&value);
                if (stream) streams->AEGP_DisposeStream(stream);
            }
            if (effect) MSV_CLEANUP(effects->AEGP_DisposeEffect(effect));
        }
    }

    // Channels within 0.0001 of each other count as equal, so 0.5 and 0.50005 do not differ but
    // 0.5 and 0.5002 do.
    static bool differs(const AEGP_ColorVal &a, const AEGP_ColorVal &b) {
        constexpr A_FpLong kTolerance = 0.0001;
        return std::fabs(a.alpha - b.alpha) > kTolerance || std::fabs(a.red - b.red) > kTolerance ||
               std::fabs(a.green - b.green) > kTolerance || std::fabs(a.blue - b.blue) > kTolerance;
    }

    static A_Err Apply(Info *info, AEGP_CompH comp) {
        // This throw reaches CommandHook's catch, which swallows it.
        if (!info->pica) throw kErrMissingSuite;
        AEGP_SuiteHandler suites(info->pica);
        const AEGP_UtilitySuite3 *utility = info->utility_suite;
        const AEGP_LayerSuite8 *layers = info->layer_suite;
        A_Err err = utility->AEGP_StartUndoGroup(T::kApplyText);
        if (!err) {
            AEGP_LayerH master = nullptr;
            AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
            bool created = false;
            err = SetUpMasterControl(info, comp, master, key, created);
            if (err || !master) {
                if (err == kErrMasterCreateFailed) utility->AEGP_ReportInfo(info->plugin_id, T::kCreateFailedText);
                if (err == kErrEffectNotInstalled) utility->AEGP_ReportInfo(info->plugin_id, T::kNotInstalledText);
                // A master made during this call is deleted when setting it up fails. A master
                // that already existed is kept.
                if (created && master) layers->AEGP_DeleteLayer(master);
            } else {
                // The effect goes onto every layer except the master; the first layer that fails
                // ends the walk.
                err = ForEachLayerButMaster(info, comp, master,
                                            [&](AEGP_LayerH layer) { return ApplyEffectToLayer(info, layer, key); });
                MSV_ERR(SelectMaster(info, comp, master));
                if constexpr (T::kChecksBackground) CheckBackgroundColor(info, comp);
                // The layers are revealed in the timeline only when no error occurred.
                if (!err) {
                    const AEGP_CommandSuite1 *command = nullptr;
                    // The undo group is closed before the kit's exception is re-thrown, so it is
                    // not left open.
                    try {
                        command = suites.CommandSuite1();
                    } catch (...) {
                        utility->AEGP_EndUndoGroup();
                        throw;
                    }
                    err = command->AEGP_DoCommand(AEGP_Command_REVEAL_IN_TIMELINE);
                }
            }
        }
        const A_Err ended = utility->AEGP_EndUndoGroup();
        // The first error wins; the undo group's own result shows only when everything else
        // succeeded.
        return err ? err : ended;
    }

    // ---- Remove -------------------------------------------------------------------------------------

    static A_Err RemoveFromLayer(const Info *info, AEGP_LayerH layer) {
        // Effects are matched by name, not by key, and every instance of the effect on the layer
        // is deleted.
        const AEGP_EffectSuite1 *effects = info->effect_suite;
        A_long count = 0;
        A_Err err = effects->AEGP_GetLayerNumEffects(layer, &count);
        for (A_long i = 0; i < count && !err;) {
            AEGP_EffectRefH effect = nullptr;
            AEGP_InstalledEffectKey key = AEGP_InstalledEffectKey_NONE;
            A_char name[AEGP_MAX_EFFECT_MATCH_NAME_SIZE] = {};
            bool deleted = false;
            err = effects->AEGP_GetLayerEffectByIndex(info->plugin_id, layer, i, &effect);
            if (!err && effect) err = effects->AEGP_GetInstalledKeyFromLayerEffect(effect, &key);
            if (!err && key) err = ReadEffectName(info, key, name);
            if (!err && key && std::strcmp(name, T::kEffectName) == 0) {
                err = effects->AEGP_DeleteLayerEffect(effect);
                deleted = !err;
            }
            if (effect) MSV_CLEANUP(effects->AEGP_DisposeEffect(effect));
            // What moved up into this index is examined next.
            if (deleted) {
                // Worked example: for effects [A, X, X] with X the helper's effect, i stays at 1
                // while both X are deleted and count drops from 3 to 1, which ends the loop.
                --count;
            } else {
                ++i;
            }
        }
        return err;
    }

    // Strips the effect from every layer except the master, then deletes the master. Only the
    // first layer named after the master counts as the master.
    static A_Err Remove(Info *info, AEGP_CompH comp) {
        const AEGP_UtilitySuite3 *utility = info->utility_suite;
        const AEGP_LayerSuite8 *layers = info->layer_suite;
        A_Err err = utility->AEGP_StartUndoGroup(T::kRemoveText);
        AEGP_LayerH master = nullptr;
        if (!err) err = GetMasterControl(info, comp, master);
        if (!err) {
            err = ForEachLayerButMaster(info, comp, master,
                                        [&](AEGP_LayerH layer) { return RemoveFromLayer(info, layer); });
        }
        // The master is deleted even after an error in the walk, inside the same undo group.
        if (master) MSV_CLEANUP(layers->AEGP_DeleteLayer(master));
        const A_Err ended = utility->AEGP_EndUndoGroup();
        return err ? err : ended;
    }

    // ---- Strings ------------------------------------------------------------------------------------

    static constexpr PF_ParamIndex kModeParam = 1;
    static constexpr A_FpLong kModeHidden = 2.0;  // the second item of "Mode"
    // The number of entries in the expression table, indexed by parameter.
    static constexpr A_long kExpressionCount = 14;
};

}  // namespace helper
