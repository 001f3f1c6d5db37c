// The effect-side suites: "PF World Suite", "PF Iterate8 Suite" for float pixels and "PF Param Utils Suite".
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>

namespace msv::host {

namespace impl {

// ---- Effect-side suites --------------------------------------------------------------------------

PF_Err PF_NewWorld(HostImpl &h, PF_ProgPtr ref, A_long width, A_long height, PF_Boolean clear, PF_PixelFormat format,
                   PF_EffectWorld *world) {
    // ref must name a running command context, and the output world must be given.
    if (!h.context(ref, "PF_NewWorld") || missing(h, world, "PF_NewWorld")) return PF_Err_BAD_CALLBACK_PARAM;
    Depth depth;
    // Only three formats are accepted, mapping to 8-bit, 16-bit and 32-bit depths. Any other
    // format fails before the sizes are looked at.
    switch (format) {
    case PF_PixelFormat_ARGB32: depth = Depth::k8; break;
    case PF_PixelFormat_ARGB64: depth = Depth::k16; break;
    case PF_PixelFormat_ARGB128: depth = Depth::k32; break;
    default: return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only negative sizes are refused; a width or height of zero passes.
    if (width < 0 || height < 0) return PF_Err_BAD_CALLBACK_PARAM;
    // The world is held by unique_ptr until its descriptor has been copied out. Ownership then
    // passes to h.worlds, where PF_DisposeWorld later finds it by its data pointer.
    auto owned = std::make_unique<GuardedWorld>();
    owned->allocate(width, height, depth, 0, clear != 0);
    owned->role = "new world";
    *world = owned->world;
    GuardedWorld *raw = owned.release();
    h.worlds.adopt(raw);
    return PF_Err_NONE;
}

PF_Err PF_DisposeWorld(HostImpl &h, PF_ProgPtr ref, PF_EffectWorld *world) {
    if (!h.context(ref, "PF_DisposeWorld") || missing(h, world, "PF_DisposeWorld")) return PF_Err_BAD_CALLBACK_PARAM;
    // take finds the world by world->data and removes it from h.worlds. A second dispose, or a
    // world not made by PF_NewWorld, gets null and is refused.
    GuardedWorld *owned = h.worlds.take(world->data);
    if (!owned) {
        h.problem("PF_DisposeWorld: the world was not made by PF_NewWorld, or was disposed already");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // A damaged row is reported as a problem, but disposal still goes ahead and the call succeeds.
    if (owned->damagedRow() >= 0) h.problem("PF_DisposeWorld: pixels were written past the end of a row");
    delete owned;
    // world->data is cleared so that the caller's descriptor no longer points at the deleted
    // pixels.
    world->data = nullptr;
    return PF_Err_NONE;
}

PF_Err PF_GetPixelFormat(HostImpl &h, const PF_EffectWorld *world, PF_PixelFormat *format) {
    if (missing(h, world, "PF_GetPixelFormat") || missing(h, format, "PF_GetPixelFormat")) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // The depth is looked up by data pointer among the host's worlds. An unknown world gives
    // INVALID and an error.
    const auto depth = h.worlds.depthOf(world->data);
    if (!depth) {
        *format = PF_PixelFormat_INVALID;
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    *format = pixelFormatOf(*depth);
    return PF_Err_NONE;
}

PF_Err iterate(HostImpl &h, PF_InData *in, A_long, A_long, PF_EffectWorld *src, const PF_Rect *area, void *refcon,
               PF_IteratePixelFloatFunc fn, PF_EffectWorld *dst) {
    // Both A_long arguments are ignored. The float callback is passed on untyped, together with
    // Depth::k32, to the host's common iterate.
    return h.iterate(in, src, area, refcon, reinterpret_cast<void *>(fn), dst, Depth::k32);
}

PF_Err PF_UpdateParamUI(HostImpl &h, PF_ProgPtr ref, PF_ParamIndex index, const PF_ParamDef *def) {
    CommandContext *ctx = h.context(ref, "PF_UpdateParamUI");
    if (!ctx || missing(h, def, "PF_UpdateParamUI")) return PF_Err_BAD_CALLBACK_PARAM;
    if (!ctx->instance) return PF_Err_BAD_CALLBACK_PARAM;
    // Valid indexes run from 1 to paramCount()-1. For example, with paramCount 4, indexes 1, 2 and
    // 3 pass, while 0 and 4 return PF_Err_INVALID_INDEX.
    if (index < 1 || index >= ctx->instance->paramCount()) return PF_Err_INVALID_INDEX;
    // The update is first recorded on the instance; the line after then applies the definition's
    // interface part to the parameter's stream.
    ctx->instance->addUiUpdate(index, *def);
    // The host takes the interface part of the definition: flags and name, not the value.
    ctx->instance->stream(index).updateInterface(*def);
    return PF_Err_NONE;
}

}  // namespace impl

void fillEffectSideSuites(SuiteTables &t) {
    MSV_SLOT(t.WorldSuite2, kPFWorldSuite, 2, PF_NewWorld);
    MSV_SLOT(t.WorldSuite2, kPFWorldSuite, 2, PF_DisposeWorld);
    MSV_SLOT(t.WorldSuite2, kPFWorldSuite, 2, PF_GetPixelFormat);
    MSV_SLOT(t.IterateFloatSuite1, kPFIterateFloatSuite, 1, iterate);
    MSV_SLOT(t.ParamUtilsSuite3, kPFParamUtilsSuite, 3, PF_UpdateParamUI);
}

}  // namespace msv::host
