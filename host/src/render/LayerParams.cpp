// Layer parameters: the value is a layer id (0: none); in a command's parameter array the layer record's
// first pointer names the chosen layer (null when none is chosen or the id names no layer of the
// composition), and a check-out during a render hands out the chosen layer's pixels.
#include "render/LayerParams.h"

namespace msv::host {

PF_Err checkoutLayerParam(HostImpl &h, CommandContext &ctx, PF_ParamIndex index, PF_ParamDef &param) {
    EffectInstance &inst = *ctx.instance;
    const Stream &stream = inst.stream(index);
    param = stream.paramAtCurrentValue();
    Layer *layer = stream.chosenLayer();
    // Outside a render there are no pixels to hand out; nor for a layer with nothing to show.
    if (!layer || !ctx.render || !ctx.render->settings) return PF_Err_NONE;
    RenderSession &session = *ctx.render;
    auto &world = session.otherLayers[index];
    if (!world) {
        const Image pixels = h.layerInput(*layer, *session.settings);
        if (pixels.width() <= 0 || pixels.height() <= 0) return PF_Err_NONE;
        world = std::make_unique<GuardedWorld>();
        world->allocate(pixels.width(), pixels.height(), session.depth, session.settings->rowPadding, false,
                        *h.frames, h.pool);
        world->load(pixels, &h.pool);
        world->role = "layer parameter " + std::to_string(index);
        h.registerWorld(*world);
    }
    param.u.ld = world->world;
    param.u.ld.reserved0 = layer;
    return PF_Err_NONE;
}

void releaseLayerParams(HostImpl &h, RenderSession &session) {
    for (auto &[index, world] : session.otherLayers) {
        if (!world) continue;
        h.unregisterWorld(*world);
        world->release(*h.frames);
    }
    session.otherLayers.clear();
}

}  // namespace msv::host
