// Pixel operations on worlds, independent of the callbacks that check their arguments.
#pragma once

#include "msv_host/Image.h"

namespace msv::host {

class WorkerPool;

// The part of a rectangle inside a w x h world.
PF_LRect clipRect(const PF_LRect &r, A_long w, A_long h);
// Copies the overlap of two rectangles (both inside their worlds) row by row; the worlds may overlap.
void copyRect(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_LRect &s, const PF_LRect &d, Depth depth);
// Fills a rectangle with an 8-bit colour, converted to the world's depth.
void fillRect(PF_EffectWorld &world, const PF_LRect &r, const PF_Pixel &color, Depth depth);
void fillRect16(PF_EffectWorld &world, const PF_LRect &r, const PF_Pixel16 &color);
// The inverse of a 3x3 matrix; false when it has none.
bool invertMatrix(const PF_FloatMatrix &m, PF_FloatMatrix &out);
// Maps every destination pixel centre back into the source: nearest pixel at low quality, bilinear
// (in premultiplied colour) at high quality; outside the source is transparent. Copy replaces the
// destination, in front composites over it, behind under it; the opacity scales the source. With a
// pool the rows are spread over its workers (each writes only its own rows); the result is the same.
void transformPixels(const PF_EffectWorld &src, PF_EffectWorld &dst, const PF_FloatMatrix &dstToSrc, const PF_LRect &r,
                     bool hq, bool straight, const PF_CompositeMode &mode, Depth depth, WorkerPool *pool = nullptr);

}  // namespace msv::host
