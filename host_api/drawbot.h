/* The host's drawing layer for custom controls: a drawing reference hands out a supplier (which
 * makes pens, brushes, fonts and paths) and a surface (which paints with them). Every object a
 * supplier makes is released through the supplier's release call. */
#ifndef MSV_HOST_API_DRAWBOT_H
#define MSV_HOST_API_DRAWBOT_H

#include "ae_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Suite names for the four function tables declared below, one name per table: draw, supplier,
   surface and path. */
#define kDRAWBOT_DrawSuite "DRAWBOT Draw Suite"
#define kDRAWBOT_SupplierSuite "DRAWBOT Supplier Suite"
#define kDRAWBOT_SurfaceSuite "DRAWBOT Surface Suite"
#define kDRAWBOT_PathSuite "DRAWBOT Path Suite"

/* The reference types are pointers to structs that are never defined here, so plug-in code can
   only hold them and pass them back to the suite functions. */
typedef struct _DRAWBOT_DrawRef *DRAWBOT_DrawRef;
typedef struct _DRAWBOT_SupplierRef *DRAWBOT_SupplierRef;
typedef struct _DRAWBOT_SurfaceRef *DRAWBOT_SurfaceRef;
typedef struct _DRAWBOT_ObjectRef *DRAWBOT_ObjectRef;
/* Brushes, pens, fonts and paths are all the same object type, so the single ReleaseObject call
   accepts any of them; the separate names only document which kind a call expects. */
typedef DRAWBOT_ObjectRef DRAWBOT_BrushRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PenRef;
typedef DRAWBOT_ObjectRef DRAWBOT_FontRef;
typedef DRAWBOT_ObjectRef DRAWBOT_PathRef;

/* DrawString takes text as unsigned 16-bit UTF-16 code units and has no length parameter. */
typedef uint16_t DRAWBOT_UTF16Char;

typedef struct DRAWBOT_ColorRGBA {
    float red, green, blue, alpha;
} DRAWBOT_ColorRGBA;

typedef struct DRAWBOT_PointF32 {
    float x, y;
} DRAWBOT_PointF32;

/* A rectangle is a corner plus a size, not two corners: right edge is left + width and bottom is
   top + height. */
typedef struct DRAWBOT_RectF32 {
    float left, top, width, height;
} DRAWBOT_RectF32;

typedef A_long DRAWBOT_TextAlignment;
enum { kDRAWBOT_TextAlignment_Left = 0, kDRAWBOT_TextAlignment_Center = 1, kDRAWBOT_TextAlignment_Right = 2 };
typedef A_long DRAWBOT_TextTruncation;
enum { kDRAWBOT_TextTruncation_None = 0, kDRAWBOT_TextTruncation_End = 1, kDRAWBOT_TextTruncation_EndEllipsis = 2 };

/* The draw reference these take comes from PF_GetDrawingReference in the custom UI suite, which
   needs the event's context. */
typedef struct DRAWBOT_DrawbotSuite1 {
    A_Err (*GetSupplier)(DRAWBOT_DrawRef drawRef, DRAWBOT_SupplierRef *supplier);
    A_Err (*GetSurface)(DRAWBOT_DrawRef drawRef, DRAWBOT_SurfaceRef *surface);
} DRAWBOT_DrawbotSuite1;

typedef struct DRAWBOT_SupplierSuite1 {
    /* The pen made here is what StrokePath takes; the colour is read through a pointer. */
    A_Err (*NewPen)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA *color, float size, DRAWBOT_PenRef *pen);
    A_Err (*NewBrush)(DRAWBOT_SupplierRef supplier, const DRAWBOT_ColorRGBA *color, DRAWBOT_BrushRef *brush);
    /* Passing the size read here to NewDefaultFont gives a font at the host's default size. */
    A_Err (*GetDefaultFontSize)(DRAWBOT_SupplierRef supplier, float *size);
    A_Err (*NewDefaultFont)(DRAWBOT_SupplierRef supplier, float size, DRAWBOT_FontRef *font);
    A_Err (*NewPath)(DRAWBOT_SupplierRef supplier, DRAWBOT_PathRef *path);
    /* Takes the common object type, so it releases pens, brushes, fonts and paths alike. */
    A_Err (*ReleaseObject)(DRAWBOT_ObjectRef object);
} DRAWBOT_SupplierSuite1;

typedef struct DRAWBOT_SurfaceSuite1 {
    A_Err (*PaintRect)(DRAWBOT_SurfaceRef surface, const DRAWBOT_ColorRGBA *color, const DRAWBOT_RectF32 *rect);
    A_Err (*StrokePath)(DRAWBOT_SurfaceRef surface, DRAWBOT_PenRef pen, DRAWBOT_PathRef path);
    /* alignment and truncation are plain A_long, so the compiler will not reject values outside
       the kDRAWBOT_TextAlignment and kDRAWBOT_TextTruncation constants. */
    A_Err (*DrawString)(DRAWBOT_SurfaceRef surface, DRAWBOT_BrushRef brush, DRAWBOT_FontRef font,
                        const DRAWBOT_UTF16Char *text, const DRAWBOT_PointF32 *origin, DRAWBOT_TextAlignment alignment,
                        DRAWBOT_TextTruncation truncation, float truncation_width);
} DRAWBOT_SurfaceSuite1;

typedef struct DRAWBOT_PathSuite1 {
    /* A path from NewPath is built with MoveTo and LineTo, drawn with StrokePath and then released
       through the supplier. */
    A_Err (*MoveTo)(DRAWBOT_PathRef path, float x, float y);
    A_Err (*LineTo)(DRAWBOT_PathRef path, float x, float y);
} DRAWBOT_PathSuite1;

#ifdef __cplusplus
}
#endif

#endif
