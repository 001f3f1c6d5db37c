// The camera control: drawing, the colours, the name shown, and the record update of a click.
#include "CameraControl.h"

#include "CameraArb.h"
#include "ThrowcastParams.h"

#include <cstring>

namespace throwcast {

namespace {

// Host colours carry 16-bit channels (0..65535); this maps them to Drawbot's 0..1 floats, e.g.
// 32768 becomes about 0.5.
constexpr float kChannelScale = 1.0f / 65535.0f;
// Draw's UTF-16 buffer has one more zero-filled entry than this, so the text always ends in a
// terminator.
constexpr std::size_t kTextUnits = 100;  // code units drawn at most, before the terminator

// Alpha is always 1: the control is drawn opaque.
DRAWBOT_ColorRGBA toDrawColor(const PF_App_Color &c) {
    return {c.red * kChannelScale, c.green * kChannelScale, c.blue * kChannelScale, 1.0f};
}

// The name the control shows: "None", the camera at the record's ordinal (its layer name, else its
// source name), or nothing when the record cannot be read or no camera has that ordinal.
void cameraName(PF_InData *in_data, PF_ParamDef *params[], char *text, std::size_t size) {
    // Stays false when the handle is null or its lock fails; the caller's buffer is then left
    // untouched, so Draw shows no text.
    bool read = false;
    const CameraArb record = ReadCameraArb(in_data, params[kParamCamera]->u.arb_d.value, &read);
    if (!read) return;
    // The default record also holds layer id 0, so a camera never chosen shows "None" as well as
    // an explicit "None".
    if (record.cameraLayerID == 0) {
        in_data->utils->ansi.strcpy(text, "None");
        return;
    }
    // The suite handler inside the walk throws when a suite is missing; the error value the walk
    // returns is not used here, so a failed walk just leaves the text as it was.
    try {
        WalkCameras(in_data,
                    [&](const AEGP_LayerSuite8 *layers, AEGP_PluginID pluginId, AEGP_LayerH layer, A_long ordinal,
                        bool *stop) -> PF_Err {
                        // Ordinals count cameras from 0, so an unset (-1) or "None" (-2) ordinal
                        // never matches and no name is written; stop ends the walk at the match.
                        if (ordinal != record.cameraIndex) return PF_Err_NONE;
                        *stop = true;
                        A_char layerName[AEGP_MAX_LAYER_NAME_SIZE] = {};
                        A_char sourceName[AEGP_MAX_LAYER_NAME_SIZE] = {};
                        const PF_Err err = layers->AEGP_GetLayerName(pluginId, layer, layerName, sourceName);
                        if (!err) {
                            // An empty layer name falls back to the layer's source name.
                            const char *name = layerName[0] ? layerName : sourceName;
                            // Clamped twice, to the name buffer and to the caller's size less one
                            // for the terminator: with size 32 and a 40-character name, 31
                            // characters are copied; size must be at least 1.
                            std::size_t n = strnlen(name, AEGP_MAX_LAYER_NAME_SIZE - 1);
                            if (n >= size) n = size - 1;
                            std::memcpy(text, name, n);
                            text[n] = '\0';
                        }
                        return err;
                    });
    } catch (...) {
        // A missing suite: the control shows no name.
    }
}

template <class Suite>
struct Acquired {
    const Suite *suite = nullptr;
    const char *name;
    int32_t version;
};

// Draw acquires the four Drawbot suites, then gets the drawing reference through the custom UI
// suite. It paints, bevels, writes the camera name and strokes the arrow, then releases every
// object and suite it holds. A suite pointer stays null when its acquisition fails, so only
// acquired suites are released at the end.
PF_Err Draw(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_EventExtra *extra) {
    PF_Err err = PF_Err_NONE;
    const PF_Rect &f = extra->effect_win.current_frame;
    const float L = static_cast<float>(f.left), T = static_cast<float>(f.top);
    const float R = static_cast<float>(f.right), B = static_cast<float>(f.bottom);

    const void *draw = nullptr, *supplierSuite = nullptr, *surfaceSuite = nullptr, *pathSuite = nullptr;
    MSV_ERR(AEFX_AcquireSuite(in_data, kDRAWBOT_DrawSuite, 1, &draw));
    MSV_ERR(AEFX_AcquireSuite(in_data, kDRAWBOT_SupplierSuite, 1, &supplierSuite));
    MSV_ERR(AEFX_AcquireSuite(in_data, kDRAWBOT_SurfaceSuite, 1, &surfaceSuite));
    MSV_ERR(AEFX_AcquireSuite(in_data, kDRAWBOT_PathSuite, 1, &pathSuite));
    const auto *drawS = static_cast<const DRAWBOT_DrawbotSuite1 *>(draw);
    const auto *supplierS = static_cast<const DRAWBOT_SupplierSuite1 *>(supplierSuite);
    const auto *surfaceS = static_cast<const DRAWBOT_SurfaceSuite1 *>(surfaceSuite);
    const auto *pathS = static_cast<const DRAWBOT_PathSuite1 *>(pathSuite);

    DRAWBOT_DrawRef drawRef = nullptr;
    if (!err) {
        const void *ui = nullptr;
        err = AEFX_AcquireSuite(in_data, kPFEffectCustomUISuite, 1, &ui);
        if (!err) {
            err = static_cast<const PF_EffectCustomUISuite1 *>(ui)->PF_GetDrawingReference(extra->contextH, &drawRef);
            // The custom UI suite is released as soon as the drawing reference is fetched; only
            // the reference is used afterwards.
            MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kPFEffectCustomUISuite, 1));
        }
    }
    DRAWBOT_SupplierRef supplier = nullptr;
    DRAWBOT_SurfaceRef surface = nullptr;
    MSV_ERR(drawS->GetSupplier(drawRef, &supplier));
    MSV_ERR(drawS->GetSurface(drawRef, &surface));

    DRAWBOT_ColorRGBA frameC{}, fillC{}, highlightC{}, shadowC{}, textC{};
    MSV_ERR(getDrawColors(in_data, out_data, params, extra, &frameC, &fillC, &highlightC, &shadowC, &textC));
    // The fill is painted only for the control area; the height adds 1 to cover the bottom row,
    // e.g. top 10 and bottom 30 give 21 rows.
    if (!err && extra->effect_win.area == PF_EA_CONTROL) {
        const DRAWBOT_RectF32 rect = {L, T, static_cast<float>(f.right - f.left),
                                      static_cast<float>(f.bottom - f.top + 1)};
        err = surfaceS->PaintRect(surface, &fillC, &rect);
    }

    DRAWBOT_BrushRef textBrush = nullptr;
    DRAWBOT_PenRef highlightPen = nullptr, shadowPen = nullptr;
    DRAWBOT_FontRef font = nullptr;
    DRAWBOT_PathRef bevelLight = nullptr, bevelDark = nullptr, arrow = nullptr;
    float fontSize = 0.0f;
    MSV_ERR(supplierS->NewBrush(supplier, &textC, &textBrush));
    MSV_ERR(supplierS->NewPen(supplier, &highlightC, 1.0f, &highlightPen));
    MSV_ERR(supplierS->NewPen(supplier, &shadowC, 1.0f, &shadowPen));
    // The font uses the host's default size for the supplier.
    MSV_ERR(supplierS->GetDefaultFontSize(supplier, &fontSize));
    MSV_ERR(supplierS->NewDefaultFont(supplier, fontSize, &font));
    MSV_ERR(supplierS->NewPath(supplier, &bevelLight));
    MSV_ERR(supplierS->NewPath(supplier, &bevelDark));
    MSV_ERR(supplierS->NewPath(supplier, &arrow));

    // Light left and top edges, dark right and bottom ones.
    MSV_ERR(pathS->MoveTo(bevelLight, L + 1, B - 2));
    MSV_ERR(pathS->LineTo(bevelLight, L + 1, T + 1));
    MSV_ERR(pathS->LineTo(bevelLight, R - 2, T + 1));
    MSV_ERR(surfaceS->StrokePath(surface, highlightPen, bevelLight));
    MSV_ERR(pathS->MoveTo(bevelDark, R - 2, T + 1));
    MSV_ERR(pathS->LineTo(bevelDark, R - 2, B - 2));
    MSV_ERR(pathS->LineTo(bevelDark, L + 1, B - 2));
    MSV_ERR(surfaceS->StrokePath(surface, shadowPen, bevelDark));

    // Zero-filled, so when cameraName writes nothing the converted length is 0 and no string is
    // drawn.
    char name[AEGP_MAX_LAYER_NAME_SIZE] = {};
    cameraName(in_data, params, name, sizeof name);

    if (!err) {
        DRAWBOT_UTF16Char text[kTextUnits + 1] = {};
        // Converted the same way the platform menu converts a name, so the control shows the same
        // characters the menu lists, cut at 100 code units.
        const std::size_t n = MenuTextToUtf16(name, text, kTextUnits);
        if (n > 0) {
            // The point is the text's baseline origin: 10 units in from the left edge, 3 above the
            // bottom.
            const DRAWBOT_PointF32 origin = {L + 10, B - 3};
            err = surfaceS->DrawString(surface, textBrush, font, text, &origin, kDRAWBOT_TextAlignment_Left,
                                       kDRAWBOT_TextTruncation_None, 0.0f);
        }
    }
    // A small downward triangle: rows from 6 units wide down to a point.
    for (int row = 0; row < 4 && !err; ++row) {
        // Row 0 runs from R-12 to R-6; each row moves in by 1 at both ends, so row 3 is the single
        // point R-9, at heights T+4 down to T+7.
        const float r = static_cast<float>(row);
        MSV_ERR(pathS->MoveTo(arrow, R - 12 + r, T + 4 + r));
        MSV_ERR(pathS->LineTo(arrow, R - 6 - r, T + 4 + r));
    }
    MSV_ERR(surfaceS->StrokePath(surface, highlightPen, arrow));

    // Null objects, those never created, are skipped.
    for (DRAWBOT_ObjectRef object : {textBrush, highlightPen, shadowPen, font, bevelLight, bevelDark, arrow}) {
        if (object) MSV_CLEANUP(supplierS->ReleaseObject(object));
    }
    if (pathSuite) MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kDRAWBOT_PathSuite, 1));
    if (surfaceSuite) MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kDRAWBOT_SurfaceSuite, 1));
    if (supplierSuite) MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kDRAWBOT_SupplierSuite, 1));
    if (draw) MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kDRAWBOT_DrawSuite, 1));
    // Marked handled even when a step failed; the error is still returned.
    extra->evt_out_flags = PF_EO_HANDLED_EVENT;
    return err;
}

// On failure `out` keeps its earlier value; Draw zero-initialises its colours, so an unfetched
// colour stays transparent black.
PF_Err appColor(const PF_AppSuite6 *app, PF_App_ColorType type, DRAWBOT_ColorRGBA *out) {
    PF_App_Color c{};
    const PF_Err err = app->PF_AppGetColor(type, &c);
    if (!err) *out = toDrawColor(c);
    return err;
}

}  // namespace

// Fetches the five application colours through App Suite 6 in the order text, frame, fill,
// highlight, shadow; when acquiring the suite fails, nothing is written and the error is returned.
PF_Err getDrawColors(PF_InData *in_data, PF_OutData *, PF_ParamDef *[], PF_EventExtra *, DRAWBOT_ColorRGBA *frame,
                     DRAWBOT_ColorRGBA *fill, DRAWBOT_ColorRGBA *highlight, DRAWBOT_ColorRGBA *shadow,
                     DRAWBOT_ColorRGBA *text) {
    const void *suite = nullptr;
    PF_Err err = AEFX_AcquireSuite(in_data, kPFAppSuite, 6, &suite);
    if (err) return err;
    const auto *app = static_cast<const PF_AppSuite6 *>(suite);
    MSV_ERR(appColor(app, PF_App_Color_TEXT, text));
    MSV_ERR(appColor(app, PF_App_Color_FRAME, frame));
    MSV_ERR(appColor(app, PF_App_Color_FILL, fill));
    MSV_ERR(appColor(app, PF_App_Color_HILITE, highlight));
    MSV_ERR(appColor(app, PF_App_Color_SHADOW, shadow));
    MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kPFAppSuite, 6));
    return err;
}

// Same pattern as getDrawColors for the single background colour; `color` is written only on
// success.
PF_Err getBgColor(PF_InData *in_data, PF_OutData *, PF_ParamDef *[], PF_EventExtra *, DRAWBOT_ColorRGBA *color) {
    const void *suite = nullptr;
    PF_Err err = AEFX_AcquireSuite(in_data, kPFAppSuite, 6, &suite);
    if (err) return err;
    PF_App_Color c{};
    err = static_cast<const PF_AppSuite6 *>(suite)->PF_AppGetBgColor(&c);
    if (!err) *color = toDrawColor(c);
    MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kPFAppSuite, 6));
    return err;
}

// The click point arrives in the control's local coordinates; the platform click needs screen
// coordinates to place its menu.
PF_Err ClickToScreen(PF_InData *in_data, const PF_EventExtra *extra, PF_Point *global) {
    const void *suite = nullptr;
    PF_Err err = AEFX_AcquireSuite(in_data, kPFAppSuite, 6, &suite);
    if (err) return err;
    err = static_cast<const PF_AppSuite6 *>(suite)->PF_ConvertLocalToGlobal(&extra->u.do_click.screen_point, global);
    MSV_CLEANUP(AEFX_ReleaseSuite(in_data, kPFAppSuite, 6));
    return err;
}

// `index` is always written: when the record cannot be read, it gets the default ordinal -1.
bool ReadCameraIndex(PF_InData *in_data, PF_ParamDef *params[], A_long *index) {
    bool read = false;
    *index = ReadCameraArb(in_data, params[kParamCamera]->u.arb_d.value, &read).cameraIndex;
    return read;
}

// Writes straight into the locked value handle and leaves the version as it is. With the Windows
// command numbering, "None" (command 1) gives id 0 and index -2, and the first camera (command 3)
// gives its id and index 0.
void ApplyChoice(PF_InData *in_data, PF_ParamDef *params[], PF_EventExtra *extra, A_long layerId, A_long index) {
    PF_Handle handle = params[kParamCamera]->u.arb_d.value;
    if (!handle) return;
    auto *record = static_cast<CameraArb *>(in_data->utils->host_lock_handle(handle));
    // A null handle or a failed lock returns before any flag is set, so the click is not reported
    // handled from here.
    if (!record) return;
    record->cameraLayerID = layerId;
    record->cameraIndex = index;
    in_data->utils->host_unlock_handle(handle);
    extra->evt_out_flags |= PF_EO_HANDLED_EVENT;
    // The value-changed flag makes the host take the edited record as a new parameter value.
    params[kParamCamera]->uu.change_flags |= PF_ChangeFlag_CHANGED_VALUE;
}

// Only draw and click events are acted on; any other event returns no error and sets no flags.
PF_Err HandleEvent(PF_InData *in_data, PF_OutData *out_data, PF_ParamDef *params[], PF_LayerDef *,
                   PF_EventExtra *extra) {
    switch (extra->e_type) {
    case PF_Event_DRAW: return Draw(in_data, out_data, params, extra);
    case PF_Event_DO_CLICK: return DoClick(in_data, out_data, params, extra);
    default: return PF_Err_NONE;
    }
}

}  // namespace throwcast
