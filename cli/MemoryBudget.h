// What a run may take (--max-memory) against what it holds already and what its scene will need:
// checked before the pictures are decoded, and again before the render once menu commands may have
// added to the project.
#pragma once

#include "Scene.h"

#include "msv_host/Project.h"

#include <string>

namespace msv::cli {

// What the project takes for each layer and each effect instance the scene adds (streams,
// expressions, records), counted high.
inline constexpr unsigned long long kProjectLayerBytes = 2ull << 10;
inline constexpr unsigned long long kProjectEffectBytes = 16ull << 10;
// Small things beside the frames: the PNG writer's compression state and row, the decoder's, the
// render's bookkeeping.
inline constexpr unsigned long long kRenderOverheadBytes = 4ull << 20;

// The bytes the process holds now (its resident set); 0 where that cannot be known.
unsigned long long residentBytes();
// The machine's memory (4 GiB where that cannot be known).
unsigned long long machineMemory();
// Half of the machine's memory: enough for any sensible scene, and a runaway one is refused before
// it makes the machine swap.
unsigned long long defaultMemoryLimit();
// Rounded up, in KiB below 10 MiB and in MiB above.
std::string memoryText(unsigned long long bytes);

// About how many bytes a scene needs at its peak beyond what the process holds before it is built:
// its pictures decoded (and the largest decode's rows beside them), the project, every composition's
// frame and the largest layer's render.
unsigned long long estimateMemory(const Scene &scene);
// Throws RenderError, saying how much would be needed, when `inUse` and the scene's need are more
// than `limit` bytes.
void checkMemory(const Scene &scene, unsigned long long limit, unsigned long long inUse = 0);

// The same for the render of a composition as the project holds it (after menu commands): the
// frames of every composition it shows and the largest of their layers, with the scene's render
// settings; the pictures and the project are already held.
unsigned long long estimateRenderMemory(const host::Composition &shown, const RenderDesc &render);
void checkRenderMemory(const host::Composition &shown, const Scene &scene, unsigned long long limit,
                       unsigned long long inUse);
// What the estimates let the host keep between renders (Host::limitKeptBetweenRenders): room for the
// largest layer's input and output frame buffers, and no input worlds.
unsigned long long hostKeptBytes(const host::Composition &shown, const RenderDesc &render);

}  // namespace msv::cli
