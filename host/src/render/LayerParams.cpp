// Layer parameters: the stream holds the chosen layer's id; during a render the parameter carries
// that layer's own pixels (its content at its own size, at the render's downsample and depth).
#include "HostImpl.h"

namespace msv::host {

namespace {

Layer *findLayerById(Composition &comp, A_long id) {
    if (id == 0) return nullptr;
    for (int i = 1; i <= comp.layerCount(); ++i) {
        if (comp.layer(i).id() == id) return &comp.layer(i);
    }
    return nullptr;
}

}  // namespace

void HostImpl::fillLayerParam(CommandContext &ctx, PF_ParamIndex index, PF_ParamDef &param) {
    param.u.ld = PF_LayerDef{};
    if (!ctx.render || !ctx.instance || param.param_type != PF_Param_LAYER || index < 1) return;
    Layer *chosen = findLayerById(ctx.instance->layer().comp(), ctx.instance->stream(index).value().layer_id);
    if (!chosen) return;  // no layer chosen, or it was removed: no world
    RenderSession &session = *ctx.render;
    auto &slot = session.otherLayers[index];
    if (!slot) {
        slot = std::make_unique<GuardedWorld>();
        const Image pixels = layerInput(*chosen, *session.settings);
        slot->allocate(pixels.width(), pixels.height(), session.depth, session.settings->rowPadding, false, *frames,
                       pool);
        slot->load(pixels, &pool);
        slot->role = "layer parameter " + std::to_string(index);
        registerWorld(*slot);
    }
    param.u.ld = slot->world;
}

void HostImpl::releaseLayerParams(RenderSession &session) {
    for (auto &[index, world] : session.otherLayers) {
        if (!world) continue;
        if (world->damagedRow() >= 0) problem("a plug-in wrote into the pixels of layer parameter " + std::to_string(index));
        unregisterWorld(*world);
        world->release(*frames);
    }
    session.otherLayers.clear();
}

}  // namespace msv::host
