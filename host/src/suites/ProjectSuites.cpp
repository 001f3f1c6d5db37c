// The suites that read and edit the project: "AEGP Layer Suite", "AEGP Comp Suite" and "AEGP Item Suite".
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

#include <cmath>
#include <cstring>

namespace msv::host {

namespace impl {

// ---- Layer -------------------------------------------------------------------------------------

A_Err AEGP_GetCompNumLayers(HostImpl &h, AEGP_CompH comp, A_long *n) {
    Composition *c = compOf(h, comp, "AEGP_GetCompNumLayers");
    // The composition is checked before the out-pointer, so a bad handle is reported even when n
    // is also null.
    if (!c || missing(h, n, "AEGP_GetCompNumLayers")) return A_Err_PARAMETER;
    *n = c->layerCount();
    return A_Err_NONE;
}

A_Err AEGP_GetCompLayerByIndex(HostImpl &h, AEGP_CompH comp, A_long index, AEGP_LayerH *layer) {
    Composition *c = compOf(h, comp, "AEGP_GetCompLayerByIndex");
    if (!c || missing(h, layer, "AEGP_GetCompLayerByIndex")) return A_Err_PARAMETER;
    *layer = nullptr;
    if (index < 0 || index >= c->layerCount()) return A_Err_PARAMETER;  // indexes count from 0 here
    *layer = reinterpret_cast<AEGP_LayerH>(&c->layer(index + 1));
    return A_Err_NONE;
}

A_Err AEGP_GetLayerIndex(HostImpl &h, AEGP_LayerH layer, A_long *index) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerIndex");
    if (!l || missing(h, index, "AEGP_GetLayerIndex")) return A_Err_PARAMETER;
    *index = l->index() - 1;
    return A_Err_NONE;
}

A_Err AEGP_GetLayerSourceItem(HostImpl &h, AEGP_LayerH layer, AEGP_ItemH *item) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerSourceItem");
    // The same checks come first here: the layer, then the out-pointer.
    if (!l || missing(h, item, "AEGP_GetLayerSourceItem")) return A_Err_PARAMETER;
    *item = reinterpret_cast<AEGP_ItemH>(l->sourceItem());
    // Text, shape, camera and light layers have no source item to ask about.
    return *item ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_GetLayerParentComp(HostImpl &h, AEGP_LayerH layer, AEGP_CompH *comp) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerParentComp");
    if (!l || missing(h, comp, "AEGP_GetLayerParentComp")) return A_Err_PARAMETER;
    *comp = reinterpret_cast<AEGP_CompH>(&l->comp());
    return A_Err_NONE;
}

// Builds the flag mask from the layer's fields. NULL_LAYER comes from the layer's kind, not from a
// stored bool, which is why AEGP_SetLayerFlag cannot change it.
AEGP_LayerFlags flagsOf(const Layer &l) {
    AEGP_LayerFlags f = 0;
    if (l.videoActive) f |= AEGP_LayerFlag_VIDEO_ACTIVE;
    if (l.effectsActive) f |= AEGP_LayerFlag_EFFECTS_ACTIVE;
    if (l.adjustment) f |= AEGP_LayerFlag_ADJUSTMENT_LAYER;
    if (l.is3D) f |= AEGP_LayerFlag_LAYER_IS_3D;
    if (l.kind == LayerKind::Null) f |= AEGP_LayerFlag_NULL_LAYER;
    return f;
}

A_Err AEGP_GetLayerFlags(HostImpl &h, AEGP_LayerH layer, AEGP_LayerFlags *flags) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerFlags");
    if (!l || missing(h, flags, "AEGP_GetLayerFlags")) return A_Err_PARAMETER;
    *flags = flagsOf(*l);
    return A_Err_NONE;
}

A_Err AEGP_SetLayerFlag(HostImpl &h, AEGP_LayerH layer, AEGP_LayerFlags flag, A_Boolean value) {
    Layer *l = layerOf(h, layer, "AEGP_SetLayerFlag");
    // No out-pointer is involved, so only the layer is checked.
    if (!l) return A_Err_PARAMETER;
    bool *field = nullptr;
    // The switch matches whole values, so a mask that combines two flags, such as VIDEO_ACTIVE
    // with LAYER_IS_3D, falls to the default and is rejected.
    switch (flag) {
    case AEGP_LayerFlag_VIDEO_ACTIVE: field = &l->videoActive; break;
    case AEGP_LayerFlag_EFFECTS_ACTIVE: field = &l->effectsActive; break;
    case AEGP_LayerFlag_ADJUSTMENT_LAYER: field = &l->adjustment; break;
    case AEGP_LayerFlag_LAYER_IS_3D: field = &l->is3D; break;
    default: return A_Err_PARAMETER;  // one flag at a time, and only the ones a layer can change
    }
    // The old value is captured before the write. The undo step checks isLive, so undoing after
    // the layer has been removed does nothing instead of writing through a dangling pointer.
    const bool before = *field;
    h.project.recordEdit([&project = h.project, l, field, before] {
        if (project.isLive(l)) *field = before;
    });
    *field = value != 0;
    return A_Err_NONE;
}

A_Err AEGP_IsLayer3D(HostImpl &h, AEGP_LayerH layer, A_Boolean *is3D) {
    Layer *l = layerOf(h, layer, "AEGP_IsLayer3D");
    if (!l || missing(h, is3D, "AEGP_IsLayer3D")) return A_Err_PARAMETER;
    *is3D = l->is3D;
    return A_Err_NONE;
}

A_Err AEGP_GetLayerObjectType(HostImpl &h, AEGP_LayerH layer, AEGP_ObjectType *type) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerObjectType");
    if (!l || missing(h, type, "AEGP_GetLayerObjectType")) return A_Err_PARAMETER;
    switch (l->kind) {
    case LayerKind::Camera: *type = AEGP_ObjectType_CAMERA; break;
    case LayerKind::Light: *type = AEGP_ObjectType_LIGHT; break;
    case LayerKind::Text: *type = AEGP_ObjectType_TEXT; break;
    case LayerKind::Shape: *type = AEGP_ObjectType_VECTOR; break;
    // Every kind not listed, Null included, is reported as AV.
    default: *type = AEGP_ObjectType_AV; break;
    }
    return A_Err_NONE;
}

A_Err AEGP_GetLayerToWorldXform(HostImpl &h, AEGP_LayerH layer, const A_Time *, A_Matrix4 *xform) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerToWorldXform");
    // The time argument is ignored, so the result is the same at every time; camera layers use a
    // different matrix from all other kinds.
    if (!l || missing(h, xform, "AEGP_GetLayerToWorldXform")) return A_Err_PARAMETER;
    *xform = l->kind == LayerKind::Camera ? l->cameraToWorld() : l->toWorld();
    return A_Err_NONE;
}

A_Err AEGP_GetLayerID(HostImpl &h, AEGP_LayerH layer, A_long *id) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerID");
    if (!l || missing(h, id, "AEGP_GetLayerID")) return A_Err_PARAMETER;
    *id = l->id();
    return A_Err_NONE;
}

// The layer's own name (empty when the user gave none) and its source's name, cut to the buffers.
A_Err AEGP_GetLayerName(HostImpl &h, AEGP_PluginID, AEGP_LayerH layer, A_char *layer_name, A_char *source_name) {
    Layer *l = layerOf(h, layer, "AEGP_GetLayerName");
    // Both buffers are checked before either is written, so a null source_name leaves layer_name
    // untouched.
    if (!l || missing(h, layer_name, "AEGP_GetLayerName") || missing(h, source_name, "AEGP_GetLayerName")) {
        return A_Err_PARAMETER;
    }
    // Each buffer is taken to hold AEGP_MAX_LAYER_NAME_SIZE chars. copyName keeps at most size - 1
    // characters plus the terminator; with a size of 32, a 40-character name keeps its first 31.
    copyName(layer_name, AEGP_MAX_LAYER_NAME_SIZE, l->name);
    copyName(source_name, AEGP_MAX_LAYER_NAME_SIZE, l->sourceName);
    return A_Err_NONE;
}

// ---- Comp --------------------------------------------------------------------------------------

A_Err AEGP_GetCompFromItem(HostImpl &h, AEGP_ItemH item, AEGP_CompH *comp) {
    Item *i = itemOf(h, item, "AEGP_GetCompFromItem");
    if (!i || missing(h, comp, "AEGP_GetCompFromItem")) return A_Err_PARAMETER;
    *comp = reinterpret_cast<AEGP_CompH>(i->comp());
    return i->comp() ? A_Err_NONE : A_Err_PARAMETER;
}

A_Err AEGP_GetItemFromComp(HostImpl &h, AEGP_CompH comp, AEGP_ItemH *item) {
    Composition *c = compOf(h, comp, "AEGP_GetItemFromComp");
    if (!c || missing(h, item, "AEGP_GetItemFromComp")) return A_Err_PARAMETER;
    *item = reinterpret_cast<AEGP_ItemH>(&c->item());
    return A_Err_NONE;
}

A_Err AEGP_GetCompBGColor(HostImpl &h, AEGP_CompH comp, AEGP_ColorVal *color) {
    Composition *c = compOf(h, comp, "AEGP_GetCompBGColor");
    if (!c || missing(h, color, "AEGP_GetCompBGColor")) return A_Err_PARAMETER;
    *color = c->bgColor;
    return A_Err_NONE;
}

// ---- Item --------------------------------------------------------------------------------------

A_Err AEGP_GetActiveItem(HostImpl &h, AEGP_ItemH *item) {
    if (missing(h, item, "AEGP_GetActiveItem")) return A_Err_PARAMETER;
    // The project's active item may have been removed since it was set, so it is checked for
    // liveness before being handed out.
    Item *active = h.project.activeItem();
    *item = reinterpret_cast<AEGP_ItemH>(active && h.project.isLive(active) ? active : nullptr);
    // Having no active item is not an error: the caller gets a null handle together with
    // A_Err_NONE.
    return A_Err_NONE;
}

A_Err AEGP_GetItemType(HostImpl &h, AEGP_ItemH item, AEGP_ItemType *type) {
    Item *i = itemOf(h, item, "AEGP_GetItemType");
    if (!i || missing(h, type, "AEGP_GetItemType")) return A_Err_PARAMETER;
    *type = i->type;
    return A_Err_NONE;
}

A_Err AEGP_GetItemDimensions(HostImpl &h, AEGP_ItemH item, A_long *width, A_long *height) {
    Item *i = itemOf(h, item, "AEGP_GetItemDimensions");
    if (!i || missing(h, width, "AEGP_GetItemDimensions") || missing(h, height, "AEGP_GetItemDimensions")) {
        return A_Err_PARAMETER;
    }
    const Composition *c = i->comp();
    *width = c ? c->width : i->width;
    *height = c ? c->height : i->height;
    return A_Err_NONE;
}

A_Err AEGP_GetItemPixelAspectRatio(HostImpl &h, AEGP_ItemH item, A_Ratio *ratio) {
    Item *i = itemOf(h, item, "AEGP_GetItemPixelAspectRatio");
    if (!i || missing(h, ratio, "AEGP_GetItemPixelAspectRatio")) return A_Err_PARAMETER;
    const Composition *c = i->comp();
    *ratio = c ? c->pixelAspect : i->pixelAspect;
    return A_Err_NONE;
}

}  // namespace impl

// Lists the layer calls once, so that every layer suite version below receives the same functions.
#define MSV_LAYER_SLOTS(t, v)                                   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetCompNumLayers);     \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetCompLayerByIndex);  \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerIndex);        \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerSourceItem);   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerParentComp);   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerFlags);        \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_SetLayerFlag);         \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_IsLayer3D);            \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerObjectType);   \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerToWorldXform); \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerID);           \
    MSV_SLOT(t, kAEGPLayerSuite, v, AEGP_GetLayerName)

#define MSV_COMP_SLOTS(t, v)                              \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetCompFromItem); \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetItemFromComp); \
    MSV_SLOT(t, kAEGPCompSuite, v, AEGP_GetCompBGColor)

#define MSV_ITEM_SLOTS(t, v)                                \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetActiveItem);     \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetItemType);       \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetItemDimensions); \
    MSV_SLOT(t, kAEGPItemSuite, v, AEGP_GetItemPixelAspectRatio)

void fillProjectSuites(SuiteTables &t) {
    // Versions 5, 8 and 10 share one implementation of each call; there is no version-specific
    // behaviour.
    MSV_LAYER_SLOTS(t.LayerSuite5, 5);
    MSV_LAYER_SLOTS(t.LayerSuite8, 8);
    MSV_LAYER_SLOTS(t.LayerSuite10, 10);
    MSV_COMP_SLOTS(t.CompSuite4, 4);
    MSV_COMP_SLOTS(t.CompSuite7, 7);
    MSV_COMP_SLOTS(t.CompSuite9, 9);
    // The item suites follow the same pattern: one set of functions serves versions 3, 6 and 11.
    MSV_ITEM_SLOTS(t.ItemSuite3, 3);
    MSV_ITEM_SLOTS(t.ItemSuite6, 6);
    MSV_ITEM_SLOTS(t.ItemSuite11, 11);
}

}  // namespace msv::host
