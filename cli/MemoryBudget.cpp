#include "MemoryBudget.h"

#include "Compositor.h"
#include "SceneRenderer.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include <unistd.h>

namespace msv::cli {

namespace {

// The bytes of one frame of w × h pixels at a depth.
unsigned long long frameBytes(long long width, long long height, host::Depth depth) {
    return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) * host::pixelSize(depth);
}

// A frame buffer of the host beyond its pixels: the guard tail and the room it gives each new one.
constexpr unsigned long long kWorldSlackBytes = 64ull << 10;

// What the host may keep between renders for a layer of w × h (downsampled): its input and output
// buffers, so that the next layer of that size takes them again (see hostKeptBytes).
unsigned long long keptBytes(long long w, long long h, const RenderDesc &render) {
    return 2 * (frameBytes(w, h, render.depth) + kWorldSlackBytes);
}

// While a layer of w × h (full size) renders: in the render's depth an effect's input as handed over
// and as the host's input world, its output, the bytes of its raw file, and the copy converted to the
// next effect's depth; a picture drawn only while the layer renders (16 bits) and the host's copy of
// it; beside those, what the host keeps from the render before. A layer's own picture is held by the
// project already.
unsigned long long layerBytes(long long width, long long height, bool drawnContent, const RenderDesc &render) {
    const long long w = downsampledSize(int(width), render.downsampleX);
    const long long h = downsampledSize(int(height), render.downsampleY);
    return (drawnContent ? frameBytes(w, h, host::Depth::k16) * 2 : 0) + frameBytes(w, h, render.depth) * 5 +
           keptBytes(w, h, render);
}

// The layers a frame of `shown` may render (those with their video off too: an effect may choose
// one as its layer), each with the compositions they stand in.
template <class Visit>
void forEachRenderedLayer(const host::Composition &shown, Visit visit) {
    for (const host::Composition *comp : planFrame(shown).compositions)
        for (const auto &layer : comp->layerList()) {
            const host::LayerKind kind = layer->kind;
            if (kind != host::LayerKind::Null && kind != host::LayerKind::Camera && kind != host::LayerKind::Light)
                visit(*layer);
        }
}

unsigned long long compositionFrame(long long width, long long height, const RenderDesc &render) {
    return frameBytes(downsampledSize(int(width), render.downsampleX), downsampledSize(int(height), render.downsampleY),
                      render.depth);
}

[[noreturn]] void refuse(const std::string &what, unsigned long long need, unsigned long long inUse,
                         unsigned long long limit) {
    throw RenderError(what + " would need about " + memoryText(need) +
                      (inUse ? " beside the " + memoryText(inUse) + " mistvale holds already" : std::string()) +
                      ", more than the limit of " + memoryText(limit) +
                      " (--max-memory sets it; downsampling or a smaller depth need less)");
}

}  // namespace

unsigned long long residentBytes() {
    std::FILE *f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(f, "%llu %llu", &size, &resident);
    std::fclose(f);
    const long page = ::sysconf(_SC_PAGE_SIZE);
    return read == 2 && page > 0 ? resident * static_cast<unsigned long long>(page) : 0;
}

unsigned long long machineMemory() {
    const long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || pageSize <= 0) return 4ull << 30;
    return static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(pageSize);
}

unsigned long long defaultMemoryLimit() { return machineMemory() / 2; }

std::string memoryText(unsigned long long bytes) {
    if (bytes < (10ull << 20)) return std::to_string((bytes + 1023) >> 10) + " KiB";
    return std::to_string((bytes + (1ull << 20) - 1) >> 20) + " MiB";
}

unsigned long long estimateMemory(const Scene &scene) {
    // Every composition's frame: each is kept from its drawing to its last showing.
    unsigned long long frames = 0, largestLayer = 0, project = 0;
    // Every distinct picture, once: the project shares it as decoded. Beside the pictures decoded
    // before it, the largest decode also needs its file's rows.
    std::map<const void *, unsigned long long> pictures;
    unsigned long long decodeRows = 0;
    for (const CompDesc *comp : scene.allCompositions()) {
        frames += compositionFrame(comp->width, comp->height, scene.render);
        for (const LayerDesc &l : comp->layers) {
            project += kProjectLayerBytes + kProjectEffectBytes * l.effects.size();
            if (const PictureSource *source = l.pictureSource.get(); source && !l.picture) {
                const unsigned long long picture = frameBytes(source->width, source->height, source->depth);
                pictures.emplace(source, picture);
                decodeRows = std::max(decodeRows, source->decodeBytes - std::min(source->decodeBytes, picture));
            } else if (l.picture) {
                pictures.emplace(l.picture.get(), l.picture->byteCount());
            }
            // Layers with their video off count too: an effect may choose one as its layer.
            if (l.type == LayerType::Null || l.type == LayerType::Camera || l.type == LayerType::Light) continue;
            const bool text = l.type == LayerType::Text;
            largestLayer =
                std::max(largestLayer, layerBytes(text ? comp->width : l.width, text ? comp->height : l.height,
                                                  drawnOnDemand(l), scene.render));
        }
    }
    unsigned long long held = 0;
    for (const auto &p : pictures) held += p.second;
    return held + std::max(decodeRows, project + frames + largestLayer) + kRenderOverheadBytes;
}

void checkMemory(const Scene &scene, unsigned long long limit, unsigned long long inUse) {
    const unsigned long long need = estimateMemory(scene);
    if (inUse + need > limit) refuse(scene.source + ": the render", need, inUse, limit);
}

unsigned long long estimateRenderMemory(const host::Composition &shown, const RenderDesc &render) {
    unsigned long long frames = 0, largestLayer = 0;
    for (const host::Composition *comp : planFrame(shown).compositions)
        frames += compositionFrame(comp->width, comp->height, render);
    forEachRenderedLayer(shown, [&](const host::Layer &layer) {
        // A picture drawn while the layer renders stands in the project as a smaller stand-in.
        const host::Image *picture = layer.content.image.get();
        const bool drawn = picture && (picture->width() != layer.width || picture->height() != layer.height);
        largestLayer = std::max(largestLayer, layerBytes(layer.width, layer.height, drawn, render));
    });
    return frames + largestLayer + kRenderOverheadBytes;
}

unsigned long long hostKeptBytes(const host::Composition &shown, const RenderDesc &render) {
    unsigned long long largest = 0;
    forEachRenderedLayer(shown, [&](const host::Layer &layer) {
        largest = std::max(largest, keptBytes(downsampledSize(int(layer.width), render.downsampleX),
                                              downsampledSize(int(layer.height), render.downsampleY), render));
    });
    return largest;
}

void checkRenderMemory(const host::Composition &shown, const Scene &scene, unsigned long long limit,
                       unsigned long long inUse) {
    const unsigned long long need = estimateRenderMemory(shown, scene.render);
    if (inUse + need > limit) refuse(scene.source + ": the render of \"" + shown.name + "\"", need, inUse, limit);
}

}  // namespace msv::cli
