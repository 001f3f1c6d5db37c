// Custom controls in the effect controls window: the host's interface look, the events it sends
// a control (draw, click), and what a drawing left behind — the drawing calls as the host
// understood them and the control rasterised into an image.
#pragma once

#include "msv_host/Image.h"

#include "host_api.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace msv::host {

// What "PF AE App Suite" answers and how the drawing layer draws.
struct InterfaceLook {
    // Interface colours by PF_App_ColorType (frame, fill, text, light tinge, dark tinge, highlight, shadow).
    std::array<PF_App_Color, 7> colors{{{0x2000, 0x2000, 0x2000},
                                        {0x4A00, 0x4A00, 0x4A00},
                                        {0xD000, 0xD000, 0xD000},
                                        {0x5800, 0x5800, 0x5800},
                                        {0x3000, 0x3000, 0x3000},
                                        {0x9000, 0x9000, 0x9000},
                                        {0x1400, 0x1400, 0x1400}}};
    PF_App_Color background{0x3200, 0x3200, 0x3200};
    PF_Point windowOrigin{100, 200};  // screen position of the effect window's local (0, 0)
    float defaultFontSize = 10.0f;
    int drawScale = 1;  // image pixels per drawing unit in the rasterised control
    std::filesystem::path font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
};

// One drawing call that reached the surface, with its values resolved.
struct DrawOp {
    enum class Kind { PaintRect, StrokePath, DrawString };
    Kind kind = Kind::PaintRect;
    DRAWBOT_ColorRGBA color{};                         // fill, pen or brush colour
    DRAWBOT_RectF32 rect{};                            // PaintRect
    float penSize = 0.0f;                              // StrokePath
    std::vector<std::vector<DRAWBOT_PointF32>> paths;  // StrokePath: one point list per move
    std::u16string text;                               // DrawString
    DRAWBOT_PointF32 origin{};
    float fontSize = 0.0f;
    A_long alignment = 0, truncation = 0;
    float truncationWidth = 0.0f;
};

struct ControlEvent {
    PF_EventType type = PF_Event_DRAW;
    PF_ParamIndex index = 1;
    PF_Rect frame{0, 0, 200, 13};  // the control's current frame in the effect window
    A_long area = PF_EA_CONTROL;
    PF_Point click{0, 0};  // a click's point in the effect window's own coordinates
};

struct ControlDrawing {
    std::vector<DrawOp> ops;
    // The control as drawn: the frame's columns L..R-1 and rows T..B, drawScale pixels per unit,
    // on the host's background colour. 8-bit.
    Image picture;
    int objectsMade = 0;  // pens, brushes, fonts and paths
    int objectsReleased = 0;
};

struct EventResult {
    PF_Err err = PF_Err_NONE;
    PF_EventOutFlags outFlags = 0;
    bool valueChanged = false;              // the parameter's change flags said so
    std::optional<ControlDrawing> drawing;  // a draw event's drawing
    // After a click that changed the value: the host stored it, drew the control again and rendered.
    std::optional<PF_Err> redrawErr;
    std::optional<ControlDrawing> redraw;
    std::optional<PF_Err> renderErr;
};

}  // namespace msv::host
