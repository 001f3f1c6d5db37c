// Layer parameters: the stream holds the chosen layer's id (0: none). In a parameter array the layer
// record's first pointer names the chosen layer (null when none is chosen or the id names no layer of
// the composition); during a render the record also carries that layer's own pixels (its content at
// its own size, at the render's downsample and depth), made on first use and shared for the render.
#include "HostImpl.h"

namespace msv::host {

void HostImpl::fillLayerParam(CommandContext &ctx, PF_ParamIndex index, PF_ParamDef &param) {
    if (!ctx.instance || param.param_type != PF_Param_LAYER || index < 1) return;
    Layer *chosen = ctx.instance->stream(index).chosenLayer();
    param.u.ld = PF_LayerDef{};
    param.u.ld.reserved0 = chosen;
    // Outside a render there are no pixels to hand out; nor for a layer with nothing to show.
    if (!chosen || !ctx.render || !ctx.render->settings) return;
    RenderSession &session = *ctx.render;
    auto &[slot, held] = session.otherLayers[index];
    if (!slot) {
        // One copy into the world the plug-in reads: the layer's picture itself where it already is the
        // pixels, so the plug-in cannot reach the project's own bytes.
        const LayerPixels pixels = layerPixels(*chosen, *session.settings);
        if (pixels.width() <= 0 || pixels.height <= 0) return;
        slot = std::make_unique<GuardedWorld>();
        if (!takeKept(pixels, session.settings->rowPadding, *slot)) {
            slot->allocate(pixels.width(), pixels.height, session.depth, session.settings->rowPadding, false, *frames,
                           pool);
            slot->load(pixels, &pool);
        }
        // Read-only while the plug-in has it and while it is kept: a write is noticed without
        // comparing a frame afterwards.
        if (pixels.keepable()) slot->watchWrites();
        held = pixels;
        slot->role = "layer parameter " + std::to_string(index);
        worlds.add(*slot);
    }
    param.u.ld = slot->world;
    param.u.ld.reserved0 = chosen;
}

void HostImpl::releaseLayerParams(RenderSession &session) {
    for (auto &[index, param] : session.otherLayers) {
        GuardedWorld *world = param.world.get();
        if (!world) continue;
        const bool damaged = world->damagedRow() >= 0;
        if (damaged) problem("a plug-in wrote into the pixels of layer parameter " + std::to_string(index));
        worlds.remove(*world);
        // The world serves the next render of the same pixels only as it was made: a write into its pixels
        // (the project's own are never reached) means a fresh copy next time. Pixels that are never kept
        // are not compared.
        const bool intact = param.pixels.keepable() && !damaged && world->unchanged(param.pixels, &pool);
        keepOrRelease(*world, param.pixels, session.settings->rowPadding, intact);
    }
    session.otherLayers.clear();
}

}  // namespace msv::host
