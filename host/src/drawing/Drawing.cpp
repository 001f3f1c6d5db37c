// The drawing layer's objects and its rasteriser (fills, 1-unit strokes, FreeType text).
#include "drawing/Drawing.h"

#if !defined(MSV_HOST_WITHOUT_FREETYPE)
#include <ft2build.h>
#include FT_FREETYPE_H
#endif

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace msv::host {

// Gives the lower-case kind name that find() puts into its problem text; the return after the
// switch covers a value outside the four kinds.
const char *drawObjectName(DrawObject::Kind kind) {
    switch (kind) {
    case DrawObject::Kind::Pen: return "pen";
    case DrawObject::Kind::Brush: return "brush";
    case DrawObject::Kind::Font: return "font";
    case DrawObject::Kind::Path: return "path";
    }
    return "object";
}

namespace {

// Clamps a channel to 0–1 and rounds to the nearest byte: 0.5 gives lround(127.5) = 128.
std::uint8_t toByte(float c) { return static_cast<std::uint8_t>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); }

// Floors rather than truncates, so a negative coordinate such as -0.5 falls in unit -1, not unit
// 0.
A_long floorToLong(float v) { return static_cast<A_long>(std::floor(v)); }

}  // namespace

// A scale below 1 is raised to 1. The width is right minus left, but the height adds one row: a
// frame with left 0, right 10, top 0 and bottom 5 at scale 2 gives a 20 by 12 image. Negative
// extents become 0. The 16-bit background channels are divided by 65535, and alpha comes first at
// 1.
Raster::Raster(const PF_Rect &frame, int scale, const PF_App_Color &background)
    : frame_(frame), scale_(std::max(scale, 1)) {
    const A_long w = std::max<A_long>(frame.right - frame.left, 0) * scale_;
    const A_long h = std::max<A_long>(frame.bottom - frame.top + 1, 0) * scale_;
    image_ = Image::make(w, h, Depth::k8);
    image_.fill(A_Color{1.0, background.red / 65535.0, background.green / 65535.0, background.blue / 65535.0});
}

// Pixels outside the image are dropped, so callers need not clip. Coverage scales the colour's
// alpha: alpha 0.5 at coverage 0.5 gives a = 0.25, and old red 200 under new red 1.0 becomes
// lround((200/255*0.75 + 0.25)*255) = 214. The pixel always ends opaque.
void Raster::blendPixel(A_long x, A_long y, const DRAWBOT_ColorRGBA &color, float coverage) {
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height()) return;
    const float a = std::clamp(color.alpha * coverage, 0.0f, 1.0f);
    auto &p = image_.at<PF_Pixel>(x, y);
    auto mix = [a](A_u_char old, float c) { return toByte(old / 255.0f * (1.0f - a) + std::clamp(c, 0.0f, 1.0f) * a); };
    p.red = mix(p.red, color.red);
    p.green = mix(p.green, color.green);
    p.blue = mix(p.blue, color.blue);
    p.alpha = 255;
}

// The unit cell whose top-left corner is (ux, uy) in drawing coordinates.
void Raster::fillUnit(A_long ux, A_long uy, const DRAWBOT_ColorRGBA &color) {
    // With frame.left 10 and scale 2, unit 12 covers pixel columns 4 and 5.
    const A_long x0 = (ux - frame_.left) * scale_, y0 = (uy - frame_.top) * scale_;
    for (A_long y = y0; y < y0 + scale_; ++y) {
        for (A_long x = x0; x < x0 + scale_; ++x) blendPixel(x, y, color, 1.0f);
    }
}

// Every edge is floored, and units run up to but not including the floored right and bottom: left
// 1.5 with width 2 covers units 1 and 2, and left 1.2 with width 0.5 covers none.
void Raster::paintRect(const DRAWBOT_ColorRGBA &color, const DRAWBOT_RectF32 &rect) {
    const A_long left = floorToLong(rect.left), top = floorToLong(rect.top);
    const A_long right = floorToLong(rect.left + rect.width), bottom = floorToLong(rect.top + rect.height);
    for (A_long uy = top; uy < bottom; ++uy) {
        for (A_long ux = left; ux < right; ++ux) fillUnit(ux, uy, color);
    }
}

void Raster::strokePath(const DRAWBOT_ColorRGBA &color, const std::vector<std::vector<DRAWBOT_PointF32>> &paths) {
    for (const auto &points : paths) {
        // A path of one point still marks its unit; an empty path marks none.
        if (points.size() == 1) fillUnit(floorToLong(points[0].x), floorToLong(points[0].y), color);
        for (std::size_t i = 1; i < points.size(); ++i) {
            // Bresenham over unit cells.
            A_long x0 = floorToLong(points[i - 1].x), y0 = floorToLong(points[i - 1].y);
            const A_long x1 = floorToLong(points[i].x), y1 = floorToLong(points[i].y);
            // dy is kept negative so one error term decides both steps. From (0,0) to (3,1): dx 3,
            // dy -1, e starts at 2, and the units filled are (0,0), (1,0), (2,1) and (3,1).
            const A_long dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
            const A_long sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
            A_long e = dx + dy;
            for (;;) {
                fillUnit(x0, y0, color);
                // The test follows the fill, so the end unit is always filled.
                if (x0 == x1 && y0 == y1) break;
                const A_long e2 = 2 * e;
                if (e2 >= dy) {
                    e += dy;
                    x0 += sx;
                }
                // Both tests can pass in one round, which gives a diagonal step.
                if (e2 <= dx) {
                    e += dx;
                    y0 += sy;
                }
            }
        }
    }
}

#if defined(MSV_HOST_WITHOUT_FREETYPE)
bool Raster::drawString(const DRAWBOT_ColorRGBA &, const std::u16string &, DRAWBOT_PointF32, float,
                        const std::filesystem::path &) {
    return false;  // no font can be read without FreeType
}
#else
bool Raster::drawString(const DRAWBOT_ColorRGBA &color, const std::u16string &text, DRAWBOT_PointF32 origin, float size,
                        const std::filesystem::path &font) {
    // A library and a face are made and freed on each call; nothing is kept between strings.
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library)) return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Face(library, font.string().c_str(), 0, &face) == 0;
    // The size in units times the scale, at least 1 unit: size 12 at scale 2 asks for 24-pixel
    // glyphs. Width 0 takes the width from the height.
    if (ok) ok = FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(std::lround(std::max(size, 1.0f) * scale_))) == 0;
    if (ok) {
        // Pen position in image pixels.
        double penX = (origin.x - frame_.left) * scale_;
        const double baseY = (origin.y - frame_.top) * scale_;
        for (std::size_t i = 0; i < text.size(); ++i) {
            // A surrogate pair is one character beyond the 16-bit range.
            char32_t code = text[i];
            // D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A lone surrogate is
            // passed on as its own code.
            if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
                text[i + 1] < 0xE000) {
                code = 0x10000 + ((code - 0xD800) << 10) + (text[i + 1] - 0xDC00);
                ++i;
            }
            // A character the face cannot load is skipped, and the pen does not advance.
            if (FT_Load_Char(face, code, FT_LOAD_RENDER)) continue;
            const FT_GlyphSlot g = face->glyph;
            const A_long left = static_cast<A_long>(std::lround(penX)) + g->bitmap_left;
            // bitmap_top is measured upward from the baseline, while image rows grow downward, so
            // it is subtracted.
            const A_long top = static_cast<A_long>(std::lround(baseY)) - g->bitmap_top;
            for (unsigned r = 0; r < g->bitmap.rows; ++r) {
                for (unsigned c = 0; c < g->bitmap.width; ++c) {
                    // Rows are stepped by pitch, which may be wider than the bitmap's width.
                    const unsigned char cover = g->bitmap.buffer[r * static_cast<unsigned>(g->bitmap.pitch) + c];
                    if (cover)
                        blendPixel(left + static_cast<A_long>(c), top + static_cast<A_long>(r), color, cover / 255.0f);
                }
            }
            // advance.x is in 26.6 fixed point: 1280 moves the pen 20 pixels.
            penX += g->advance.x / 64.0;
        }
    }
    if (face) FT_Done_Face(face);
    FT_Done_FreeType(library);
    // False only when the face cannot be opened or sized; skipped characters still give true.
    return ok;
}
#endif

// The look is held by reference, so the InterfaceLook must outlive the session.
DrawingSession::DrawingSession(const PF_Rect &frame, const InterfaceLook &lookIn)
    : look(lookIn), raster(frame, lookIn.drawScale, lookIn.background) {}

// The object's own address is the handle handed out, and live owns the object under that same key,
// which find() looks up.
DRAWBOT_ObjectRef DrawingSession::make(DrawObject::Kind kind) {
    auto object = std::make_unique<DrawObject>();
    object->kind = kind;
    auto *ref = reinterpret_cast<DRAWBOT_ObjectRef>(object.get());
    live.emplace(object.get(), std::move(object));
    ++result.objectsMade;
    return ref;
}

// Fails when the handle is not in live, or names an object of another kind, such as a brush passed
// where a pen belongs.
DrawObject *DrawingSession::find(const void *ref, DrawObject::Kind kind, const char *caller, std::string &problem) {
    auto it = live.find(ref);
    if (it == live.end()) {
        problem = std::string(caller) + ": not a live drawing object (never made, or released already)";
        return nullptr;
    }
    if (it->second->kind != kind) {
        problem = std::string(caller) + ": a " + drawObjectName(it->second->kind) + " where a " + drawObjectName(kind) +
                  " belongs";
        return nullptr;
    }
    return it->second.get();
}

}  // namespace msv::host
