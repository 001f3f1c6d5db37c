// What a custom control draws and asks with: "PF AE App Suite" 6 (interface colours, background,
// window-to-screen points), "PF Effect Custom UI Suite" 1 (an event's drawing reference) and the
// four DRAWBOT suites over the event's drawing session.
#include "drawing/Drawing.h"
#include "suites/Lookup.h"
#include "suites/SuiteTables.h"
#include "suites/Thunk.h"

namespace msv::host {

namespace impl {

namespace {

// The draw event running now, or null (and a problem) when the call comes from elsewhere.
DrawingSession *session(HostImpl &h, const char *caller) {
    // The drawing session hangs off the command context that is running now. When there is no
    // context, or the context has no session, this function reports a problem naming the caller
    // and gives null. Every DRAWBOT call below therefore fails with a parameter error when it is
    // made outside a draw event.
    CommandContext *ctx = h.current();
    if (!ctx || !ctx->drawing) {
        h.problem(std::string(caller) + ": called outside a draw event");
        return nullptr;
    }
    return ctx->drawing;
}

// Checks a draw reference, supplier or surface against the running session. All three handles are
// the session's own address cast to another type (see PF_GetDrawingReference, GetSupplier and
// GetSurface). Equality with that address is the whole test. Any other value is refused with its
// own problem text, after the outside-a-draw-event check has passed.
DrawingSession *sessionOf(HostImpl &h, const void *ref, const char *caller) {
    DrawingSession *s = session(h, caller);
    if (s && ref != s) {
        h.problem(std::string(caller) + ": not this event's drawing reference, supplier or surface");
        return nullptr;
    }
    return s;
}

// Resolves a pen, brush, font or path handle through the session's find. find is given the
// expected kind and the caller's name; on failure it leaves its reason in text, which is reported
// here. The caller then gets null and returns a parameter error.
DrawObject *object(HostImpl &h, const void *ref, DrawObject::Kind kind, const char *caller) {
    DrawingSession *s = session(h, caller);
    if (!s) return nullptr;
    std::string text;
    DrawObject *o = s->find(ref, kind, caller, text);
    if (!o) h.problem(text);
    return o;
}

}  // namespace

// ---- PF AE App Suite 6 -------------------------------------------------------------------

PF_Err PF_AppGetBgColor(HostImpl &h, PF_App_Color *color) {
    // The background colour comes from the host's look, not from a drawing session, so this call
    // works outside a draw event too.
    if (missing(h, color, "PF_AppGetBgColor")) return PF_Err_BAD_CALLBACK_PARAM;
    *color = h.look.background;
    return PF_Err_NONE;
}

PF_Err PF_AppGetColor(HostImpl &h, PF_App_ColorType type, PF_App_Color *color) {
    if (missing(h, color, "PF_AppGetColor")) return PF_Err_BAD_CALLBACK_PARAM;
    // The type indexes look.colors directly, so its valid range is set by that table's size. For
    // example, with five colours, type 4 returns the last one, while type 5 or any negative type
    // fails without a problem report.
    if (type < 0 || type >= static_cast<PF_App_ColorType>(h.look.colors.size())) return PF_Err_BAD_CALLBACK_PARAM;
    *color = h.look.colors[static_cast<std::size_t>(type)];
    return PF_Err_NONE;
}

PF_Err PF_ConvertLocalToGlobal(HostImpl &h, const PF_Point *local, PF_Point *global) {
    if (missing(h, local, "PF_ConvertLocalToGlobal") || missing(h, global, "PF_ConvertLocalToGlobal")) {
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only a shift by the window origin, with no scaling. For example, local (10, 20) with origin
    // (100, 50) gives global (110, 70).
    global->h = local->h + h.look.windowOrigin.h;
    global->v = local->v + h.look.windowOrigin.v;
    return PF_Err_NONE;
}

// ---- PF Effect Custom UI Suite 1 ---------------------------------------------------------

PF_Err PF_GetDrawingReference(HostImpl &h, const PF_ContextH context, DRAWBOT_DrawRef *reference) {
    if (missing(h, reference, "PF_GetDrawingReference")) return PF_Err_BAD_CALLBACK_PARAM;
    CommandContext *ctx = h.current();
    // The context handle must be exactly the running event's own context. A missing context, or
    // one from another event, is reported as a problem.
    if (!ctx || !ctx->eventContext || context != ctx->eventContext) {
        h.problem("PF_GetDrawingReference: not the context of the running event");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    // Only a draw event has something to draw on.
    if (!ctx->drawing) return PF_Err_BAD_CALLBACK_PARAM;
    // drawRefs counts how often the reference was handed out in this session. The reference itself
    // is the session's address, which is what sessionOf later compares against.
    ++ctx->drawing->drawRefs;
    *reference = reinterpret_cast<DRAWBOT_DrawRef>(ctx->drawing);
    return PF_Err_NONE;
}

// ---- DRAWBOT Draw Suite 1 ----------------------------------------------------------------

A_Err GetSupplier(HostImpl &h, DRAWBOT_DrawRef ref, DRAWBOT_SupplierRef *supplier) {
    // The supplier is the same pointer as the draw reference. Supplier Suite calls can therefore
    // check it with sessionOf just as the Draw Suite checks the reference.
    if (missing(h, supplier, "GetSupplier") || !sessionOf(h, ref, "GetSupplier")) return A_Err_PARAMETER;
    *supplier = reinterpret_cast<DRAWBOT_SupplierRef>(ref);
    return A_Err_NONE;
}

// The surface is the same pointer again, so the Surface Suite checks it the same way.
A_Err GetSurface(HostImpl &h, DRAWBOT_DrawRef ref, DRAWBOT_SurfaceRef *surface) {
    if (missing(h, surface, "GetSurface") || !sessionOf(h, ref, "GetSurface")) return A_Err_PARAMETER;
    *surface = reinterpret_cast<DRAWBOT_SurfaceRef>(ref);
    return A_Err_NONE;
}

// ---- DRAWBOT Supplier Suite 1 ------------------------------------------------------------

A_Err NewPen(HostImpl &h, DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA *color, float size,
             DRAWBOT_PenRef *pen) {
    DrawingSession *s = sessionOf(h, supplier, "NewPen");
    // The supplier is checked before the null tests, so a wrong supplier is reported even when the
    // other arguments are also missing.
    if (!s || missing(h, color, "NewPen") || missing(h, pen, "NewPen")) return A_Err_PARAMETER;
    *pen = s->make(DrawObject::Kind::Pen);
    // The handle that make returns is the DrawObject's address, so casting it back gives the
    // object to fill in. The size is stored without any range check.
    auto *o = reinterpret_cast<DrawObject *>(*pen);
    o->color = *color;
    o->size = size;
    return A_Err_NONE;
}

A_Err NewBrush(HostImpl &h, DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA *color, DRAWBOT_BrushRef *brush) {
    DrawingSession *s = sessionOf(h, supplier, "NewBrush");
    if (!s || missing(h, color, "NewBrush") || missing(h, brush, "NewBrush")) return A_Err_PARAMETER;
    *brush = s->make(DrawObject::Kind::Brush);
    // A brush carries only a colour; DrawString later takes its colour from here.
    reinterpret_cast<DrawObject *>(*brush)->color = *color;
    return A_Err_NONE;
}

A_Err GetDefaultFontSize(HostImpl &h, DRAWBOT_SupplierRef supplier, float *size) {
    DrawingSession *s = sessionOf(h, supplier, "GetDefaultFontSize");
    if (!s || missing(h, size, "GetDefaultFontSize")) return A_Err_PARAMETER;
    *size = s->look.defaultFontSize;
    return A_Err_NONE;
}

A_Err NewDefaultFont(HostImpl &h, DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef *font) {
    DrawingSession *s = sessionOf(h, supplier, "NewDefaultFont");
    if (!s || missing(h, font, "NewDefaultFont")) return A_Err_PARAMETER;
    *font = s->make(DrawObject::Kind::Font);
    // The font records only the caller's size, unchecked. DrawString draws with the session look's
    // font at this size.
    reinterpret_cast<DrawObject *>(*font)->size = size;
    return A_Err_NONE;
}

A_Err NewPath(HostImpl &h, DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef *path) {
    DrawingSession *s = sessionOf(h, supplier, "NewPath");
    if (!s || missing(h, path, "NewPath")) return A_Err_PARAMETER;
    *path = s->make(DrawObject::Kind::Path);
    return A_Err_NONE;
}

A_Err ReleaseObject(HostImpl &h, DRAWBOT_ObjectRef ref) {
    // This uses session rather than sessionOf because the handle is a drawing object, not the
    // session itself.
    DrawingSession *s = session(h, "ReleaseObject");
    if (!s) return A_Err_PARAMETER;
    // Only handles still in live can be released. Releasing the same handle twice fails on the
    // second call, because the first call erased it.
    auto it = s->live.find(ref);
    if (it == s->live.end()) {
        h.problem("ReleaseObject: not a live drawing object (never made, or released already)");
        return A_Err_PARAMETER;
    }
    s->live.erase(it);
    // objectsReleased counts successful releases in the session's result.
    ++s->result.objectsReleased;
    return A_Err_NONE;
}

// ---- DRAWBOT Path Suite 1 ----------------------------------------------------------------

A_Err MoveTo(HostImpl &h, DRAWBOT_PathRef path, float x, float y) {
    DrawObject *o = object(h, path, DrawObject::Kind::Path, "MoveTo");
    if (!o) return A_Err_PARAMETER;
    // Each MoveTo starts a new subpath holding just that point. For example, MoveTo(0,0),
    // LineTo(5,0), MoveTo(0,5), LineTo(5,5) gives two subpaths of two points each.
    o->paths.push_back({{x, y}});
    return A_Err_NONE;
}

A_Err LineTo(HostImpl &h, DRAWBOT_PathRef path, float x, float y) {
    DrawObject *o = object(h, path, DrawObject::Kind::Path, "LineTo");
    if (!o) return A_Err_PARAMETER;
    // LineTo extends the last subpath. A path with no subpath has no current point, so the call
    // fails.
    if (o->paths.empty()) {
        h.problem("LineTo: the path has no current point (MoveTo first)");
        return A_Err_PARAMETER;
    }
    o->paths.back().push_back({x, y});
    return A_Err_NONE;
}

// ---- DRAWBOT Surface Suite 1 -------------------------------------------------------------

A_Err PaintRect(HostImpl &h, DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA *color, const DRAWBOT_RectF32 *rect) {
    DrawingSession *s = sessionOf(h, surface, "PaintRect");
    if (!s || missing(h, color, "PaintRect") || missing(h, rect, "PaintRect")) return A_Err_PARAMETER;
    DrawOp op;
    op.kind = DrawOp::Kind::PaintRect;
    op.color = *color;
    op.rect = *rect;
    // Each paint is kept twice: as an op in the result, with the exact arguments, and as pixels
    // through the raster.
    s->result.ops.push_back(op);
    s->raster.paintRect(*color, *rect);
    return A_Err_NONE;
}

A_Err StrokePath(HostImpl &h, DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path) {
    DrawingSession *s = sessionOf(h, surface, "StrokePath");
    // The lookups are chained so that each runs only if the one before succeeded. At most one
    // problem is reported, and when line is non-null, s and p are non-null too.
    DrawObject *p = s ? object(h, pen, DrawObject::Kind::Pen, "StrokePath") : nullptr;
    DrawObject *line = p ? object(h, path, DrawObject::Kind::Path, "StrokePath") : nullptr;
    if (!line) return A_Err_PARAMETER;
    DrawOp op;
    op.kind = DrawOp::Kind::StrokePath;
    op.color = p->color;
    op.penSize = p->size;
    op.paths = line->paths;
    s->result.ops.push_back(op);
    // The raster is given only the colour and the paths. The pen size reaches only the recorded
    // op.
    s->raster.strokePath(p->color, line->paths);
    return A_Err_NONE;
}

A_Err DrawString(HostImpl &h, DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                 const DRAWBOT_UTF16Char *text, const DRAWBOT_PointF32 *origin, DRAWBOT_TextAlignment alignment,
                 DRAWBOT_TextTruncation truncation, float truncationWidth) {
    DrawingSession *s = sessionOf(h, surface, "DrawString");
    DrawObject *b = s ? object(h, brush, DrawObject::Kind::Brush, "DrawString") : nullptr;
    // The same chaining as in StrokePath: a non-null f implies that s and b are set.
    DrawObject *f = b ? object(h, font, DrawObject::Kind::Font, "DrawString") : nullptr;
    if (!f || missing(h, text, "DrawString") || missing(h, origin, "DrawString")) return A_Err_PARAMETER;
    DrawOp op;
    op.kind = DrawOp::Kind::DrawString;
    op.color = b->color;
    // A string longer than any control could show is not a string the caller meant to end.
    constexpr std::size_t kLongest = 4096;
    // The scan is bounded by kLongest. n ends as the count of code units before the zero. A string
    // of 4095 units passes, while one with no zero in its first 4096 units fails and records
    // nothing.
    std::size_t n = 0;
    while (n < kLongest && text[n]) ++n;
    if (n == kLongest) {
        h.problem("DrawString: no terminating zero within 4096 code units");
        return A_Err_PARAMETER;
    }
    // op.text is the string that is recorded and then drawn.
    op.text.assign(reinterpret_cast<const char16_t *>(text), n);
    op.origin = *origin;
    op.fontSize = f->size;
    // The alignment, truncation and truncation width are kept only in the op; the raster call
    // below takes none of them.
    op.alignment = alignment;
    op.truncation = truncation;
    op.truncationWidth = truncationWidth;
    s->result.ops.push_back(op);
    // The brush gives the colour and the font object gives only the size. The typeface is the
    // session look's font.
    s->raster.drawString(b->color, op.text, *origin, f->size, s->look.font);
    return A_Err_NONE;
}

}  // namespace impl

// Each line pairs a table field with a suite name constant, a version and one of the functions
// above. The Draw Suite table gets only GetSupplier and GetSurface here.
void fillControlSuites(SuiteTables &t) {
    MSV_SLOT(t.AppSuite6, kPFAppSuite, 6, PF_AppGetBgColor);
    MSV_SLOT(t.AppSuite6, kPFAppSuite, 6, PF_AppGetColor);
    MSV_SLOT(t.AppSuite6, kPFAppSuite, 6, PF_ConvertLocalToGlobal);
    MSV_SLOT(t.EffectCustomUISuite1, kPFEffectCustomUISuite, 1, PF_GetDrawingReference);
    MSV_SLOT(t.DrawbotSuite1, kDRAWBOT_DrawSuite, 1, GetSupplier);
    MSV_SLOT(t.DrawbotSuite1, kDRAWBOT_DrawSuite, 1, GetSurface);
    MSV_SLOT(t.SupplierSuite1, kDRAWBOT_SupplierSuite, 1, NewPen);
    MSV_SLOT(t.SupplierSuite1, kDRAWBOT_SupplierSuite, 1, NewBrush);
    MSV_SLOT(t.SupplierSuite1, kDRAWBOT_SupplierSuite, 1, GetDefaultFontSize);
    MSV_SLOT(t.SupplierSuite1, kDRAWBOT_SupplierSuite, 1, NewDefaultFont);
    MSV_SLOT(t.SupplierSuite1, kDRAWBOT_SupplierSuite, 1, NewPath);
    MSV_SLOT(t.SupplierSuite1, kDRAWBOT_SupplierSuite, 1, ReleaseObject);
    MSV_SLOT(t.SurfaceSuite1, kDRAWBOT_SurfaceSuite, 1, PaintRect);
    MSV_SLOT(t.SurfaceSuite1, kDRAWBOT_SurfaceSuite, 1, StrokePath);
    MSV_SLOT(t.SurfaceSuite1, kDRAWBOT_SurfaceSuite, 1, DrawString);
    MSV_SLOT(t.PathSuite1, kDRAWBOT_PathSuite, 1, MoveTo);
    MSV_SLOT(t.PathSuite1, kDRAWBOT_PathSuite, 1, LineTo);
}

}  // namespace msv::host
