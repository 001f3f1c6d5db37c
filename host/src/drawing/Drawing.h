// The drawing layer behind the DRAWBOT suites for one draw event: the objects a control makes
// (every one tracked until it is released), the calls that reach the surface, and the raster.
#pragma once

#include "msv_host/Controls.h"

#include <memory>
#include <string>
#include <unordered_map>

namespace msv::host {

struct DrawObject {
    enum class Kind { Pen, Brush, Font, Path };
    Kind kind;
    DRAWBOT_ColorRGBA color{};
    float size = 0.0f;  // pen width or font size
    std::vector<std::vector<DRAWBOT_PointF32>> paths;
};

const char *drawObjectName(DrawObject::Kind kind);

// Paints into an 8-bit image that covers the frame, `scale` pixels per unit.
class Raster {
public:
    Raster(const PF_Rect &frame, int scale, const PF_App_Color &background);
    void paintRect(const DRAWBOT_ColorRGBA &color, const DRAWBOT_RectF32 &rect);
    // Lines between points as runs of whole units, both ends included: a 1-unit pen.
    void strokePath(const DRAWBOT_ColorRGBA &color, const std::vector<std::vector<DRAWBOT_PointF32>> &paths);
    // Left-aligned text on the baseline through origin; false when the font cannot be read.
    bool drawString(const DRAWBOT_ColorRGBA &color, const std::u16string &text, DRAWBOT_PointF32 origin, float size,
                    const std::filesystem::path &font);
    Image take() { return std::move(image_); }

private:
    void blendPixel(A_long x, A_long y, const DRAWBOT_ColorRGBA &color, float coverage);
    void fillUnit(A_long ux, A_long uy, const DRAWBOT_ColorRGBA &color);
    PF_Rect frame_;
    int scale_;
    Image image_;
};

struct DrawingSession {
    DrawingSession(const PF_Rect &frame, const InterfaceLook &look);
    const InterfaceLook &look;
    Raster raster;
    ControlDrawing result;
    std::unordered_map<const void *, std::unique_ptr<DrawObject>> live;
    int drawRefs = 0;

    DRAWBOT_ObjectRef make(DrawObject::Kind kind);
    // The object behind a reference, of the wanted kind; null (and a problem) otherwise.
    DrawObject *find(const void *ref, DrawObject::Kind kind, const char *caller, std::string &problem);
};

}  // namespace msv::host
