// The host's images as mistvale composites, converts and writes them: every channel as a value from
// 0 to 1 in single precision. Reading is exact; storing rounds to the nearest channel value (ties to
// even) and clamps to the depth's range, while float images keep the value as given. The pictures
// mistvale writes depend on exactly this rounding.
#pragma once

#include "msv_host/Image.h"

namespace msv::cli {

// A pixel with every channel scaled to 0..1 (floats may go beyond); straight, not premultiplied.
struct Argb {
    float a = 0, r = 0, g = 0, b = 0;
};

// The channel maximum of a depth: 255, 32768, or 1 for float.
float channelMax(host::Depth depth);
// A normalised value stored as the depth's nearest channel value (clamped), and back.
float quantise(float value, host::Depth depth);

Argb pixelAt(const host::Image &image, int x, int y);
void setPixel(host::Image &image, int x, int y, const Argb &pixel);
// Every pixel set to one value, stored as setPixel stores it.
void fillImage(host::Image &image, const Argb &pixel);

// The same picture in another depth, through the normalised values (a plain copy in its own depth).
host::Image convertImage(const host::Image &source, host::Depth depth);

// Parses "8", "16" or "32"; false for anything else.
bool parseBitDepth(int bits, host::Depth &depth);

}  // namespace msv::cli
