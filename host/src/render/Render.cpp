// Render services: layer content into input images, the smart and plain render protocols, guarded
// worlds, and the iterate services over the worker pool.
#include "HostImpl.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace msv::host {

// ---- Guarded worlds ---------------------------------------------------------------------------------

void GuardedWorld::shape(A_long w, A_long h, Depth d, A_long padding) {
    // Negative sizes become 0. The padding is rounded up to a whole channel (a quarter of a
    // pixel), so each row starts on a channel boundary. For example, with a 16-byte pixel the
    // channel is 4 bytes: a padding of 5 becomes 8, and a width of 10 gives rowbytes 10 × 16 + 8 =
    // 168.
    depth = d;
    width = std::max<A_long>(w, 0);
    height = std::max<A_long>(h, 0);
    const auto px = static_cast<A_long>(pixelSize(d));
    const A_long channel = px / 4;
    const A_long pad = (std::max<A_long>(padding, 0) + channel - 1) / channel * channel;
    rowbytes = width * px + pad;
}

// Blocks of rows big enough that handing them to a worker pays off.
std::size_t GuardedWorld::rowsPerBlock() const {
    // 256 KiB per block. With rowbytes 4096 that is 64 rows per block. A row wider than 256 KiB
    // still gives 1 row, and the inner max keeps a zero rowbytes from dividing by zero.
    constexpr std::size_t kBlockBytes = std::size_t{256} << 10;
    return std::max<std::size_t>(1, kBlockBytes / std::max<std::size_t>(static_cast<std::size_t>(rowbytes), 1));
}

// The canary goes into the padding and the tail only; pixels are cleared when asked.
void GuardedWorld::guard(bool clearPixels, WorkerPool *pool) {
    // The watch is stopped before the host writes here, so these writes are not counted as writes
    // to a watched world.
    watch.stop();
    const std::size_t used = static_cast<std::size_t>(width) * pixelSize(depth);
    const auto row = static_cast<std::size_t>(rowbytes);
    // With no clearing asked and no padding in the rows, the per-row pass has nothing to do; the
    // tail canary below is still written.
    if (clearPixels || row > used) {
        auto rows = [&](std::size_t first, std::size_t last) {
            for (std::size_t y = first; y < last; ++y) {
                std::byte *p = bytes.data() + y * row;
                if (clearPixels) std::memset(p, 0, used);
                // The bytes from the end of the pixels to the end of the row are the padding that
                // damagedRow later checks for the canary.
                if (row > used) std::memset(p + used, static_cast<int>(kCanary), row - used);
            }
        };
        if (pool) {
            pool->forBlocks(static_cast<std::size_t>(height), rowsPerBlock(), rows);
        } else {
            rows(0, static_cast<std::size_t>(height));
        }
    }
    // The kTail bytes after the last row also get the canary; damagedRow reports damage there as
    // row == height.
    std::memset(bytes.data() + row * static_cast<std::size_t>(height), static_cast<int>(kCanary), kTail);
    // The buffer may have been replaced since the last call, so the world's data pointer and
    // fields are rebuilt.
    describe();
}

void GuardedWorld::describe() {
    // Every field is reset, so origins set by a render must be set after any allocate or guard,
    // both of which end here.
    world = PF_EffectWorld{};
    // Any depth other than 8 bits is flagged deep.
    world.world_flags = PF_WorldFlag_WRITEABLE | (depth == Depth::k8 ? 0 : PF_WorldFlag_DEEP);
    world.data = bytes.data();
    world.rowbytes = rowbytes;
    world.width = width;
    world.height = height;
    world.extent_hint = {0, 0, width, height};
    world.pix_aspect_ratio = {1, 1};
}

// The last argument is ignored: assign always zero-fills, so guard never needs to clear the
// pixels.
void GuardedWorld::allocate(A_long w, A_long h, Depth d, A_long padding, bool) {
    watch.stop();
    shape(w, h, d, padding);
    // New bytes are zero: pixels start cleared (transparent black).
    bytes.assign(static_cast<std::size_t>(rowbytes) * height + kTail, std::byte{0});
    guard(false, nullptr);
}

// The cache may hand back a used buffer. Only a reused one is cleared, and only when asked; a
// buffer that was not reused is treated as already zero.
void GuardedWorld::allocate(A_long w, A_long h, Depth d, A_long padding, bool clear, FrameCache &cache,
                            WorkerPool &pool) {
    watch.stop();
    shape(w, h, d, padding);
    bool reused = false;
    bytes = cache.take(static_cast<std::size_t>(rowbytes) * height + kTail, &reused);
    guard(clear && reused, &pool);
}

// The aliasing constructor with an empty owner gives a pointer to the image that holds no
// ownership. Neither repeatsRow nor projectPicture is set.
LayerPixels LayerPixels::of(const Image &image) {
    // Not owned: the caller keeps the image, and may change it.
    return {std::shared_ptr<const Image>(std::shared_ptr<const Image>{}, &image), image.height(), false, false};
}

// This is true only where sameness can be shown cheaply: two project pictures by pointer identity,
// or two repeated-row sources by comparing their single row. Any other pair answers false, even if
// the pixels match.
bool LayerPixels::knownSameAs(const LayerPixels &other) const {
    if (!image || !other.image || width() != other.width() || height != other.height ||
        image->depth() != other.image->depth()) {
        return false;
    }
    if (projectPicture && other.projectPicture) return image == other.image;
    if (repeatsRow && other.repeatsRow) {
        return std::memcmp(row(0), other.row(0), static_cast<std::size_t>(width()) * pixelSize(image->depth())) == 0;
    }
    return false;
}

GuardedWorld &GuardedWorld::operator=(GuardedWorld &&other) noexcept {
    if (this != &other) {
        watch.stop();
        depth = other.depth;
        width = other.width;
        height = other.height;
        rowbytes = other.rowbytes;
        bytes = std::move(other.bytes);
        world = other.world;
        role = std::move(other.role);
        watch = std::move(other.watch);
    }
    return *this;
}

// The watch covers the whole buffer, including padding and tail, and is not restarted if it is
// already active.
void GuardedWorld::watchWrites() {
    if (!watch.active()) watch.start(bytes.data(), bytes.size());
}

// The source is clipped to the world. For example, 3-pixel-wide source rows in a 5-wide world copy
// 3 pixels and zero the other 2, and rows past the source's height are zeroed whole. Padding is
// never touched, so the canaries stay.
void GuardedWorld::load(const LayerPixels &pixels, WorkerPool *pool) {
    watch.stop();
    const std::size_t used = static_cast<std::size_t>(width) * pixelSize(depth);
    const std::size_t n = static_cast<std::size_t>(std::clamp<A_long>(pixels.width(), 0, width)) * pixelSize(depth);
    const A_long covered = std::clamp<A_long>(pixels.height, 0, height);
    auto rows = [&](std::size_t first, std::size_t last) {
        for (std::size_t y = first; y < last; ++y) {
            std::byte *p = bytes.data() + y * static_cast<std::size_t>(rowbytes);
            // Rows past the source's height copy nothing and fall through to the memset.
            const std::size_t copied = static_cast<A_long>(y) < covered ? n : 0;
            if (copied) std::memcpy(p, pixels.row(static_cast<A_long>(y)), copied);
            if (copied < used) std::memset(p + copied, 0, used - copied);
        }
    };
    if (pool) {
        pool->forBlocks(static_cast<std::size_t>(height), rowsPerBlock(), rows);
    } else {
        rows(0, static_cast<std::size_t>(height));
    }
}

// The pixel bytes are copied into a new image with the same padding; the world keeps its buffer.
Image GuardedWorld::image() const {
    const auto px = static_cast<A_long>(pixelSize(depth));
    Image out = Image::make(width, height, depth, rowbytes - width * px);
    for (A_long y = 0; y < height; ++y) {
        std::memcpy(out.row<std::byte>(y), bytes.data() + static_cast<std::size_t>(y) * rowbytes,
                    static_cast<std::size_t>(width) * px);
    }
    return out;
}

// The canary in the padding is zeroed before the buffer is handed to the image without copying.
// The world is then left with no bytes and a null data pointer.
Image GuardedWorld::takeImage(const std::shared_ptr<FrameCache> &cache) {
    watch.stop();
    const std::size_t used = static_cast<std::size_t>(width) * pixelSize(depth);
    const auto row = static_cast<std::size_t>(rowbytes);
    if (row > used) {
        for (A_long y = 0; y < height; ++y) std::memset(bytes.data() + y * row + used, 0, row - used);
    }
    Image out = Image::adopt(width, height, depth, rowbytes, std::move(bytes), cache);
    bytes.clear();
    world.data = nullptr;
    return out;
}

// After a move the vector's state is unspecified, so clear() makes the world's emptiness certain.
void GuardedWorld::release(FrameCache &cache) {
    watch.stop();
    if (!bytes.empty()) cache.recycle(std::move(bytes));
    bytes.clear();
    world.data = nullptr;
}

bool GuardedWorld::samePixels(const LayerPixels &pixels, WorkerPool *pool) const {
    return sameRows(pixels, 0, height, pool);
}

// A full comparison is used when nothing is watched, when a write was recorded, or when there are
// no rows. Otherwise only rows not wholly inside the watched range are read.
bool GuardedWorld::unchanged(const LayerPixels &pixels, WorkerPool *pool) const {
    if (!watch.active() || watch.written() || height <= 0) return samePixels(pixels, pool);
    // Rows wholly inside the watched pages cannot have changed; the ones the page edges cut are read.
    const auto row = static_cast<std::ptrdiff_t>(rowbytes);
    const auto used = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(width) * pixelSize(depth));
    const std::ptrdiff_t from = watch.first() - bytes.data(), to = watch.last() - bytes.data();
    // This rounds up to the first row starting at or after the first watched byte. For example,
    // with rowbytes 100, 80 pixel bytes, and watched offsets 30 to 950: firstWatched = (30 + 99) /
    // 100 = 1.
    const auto firstWatched = static_cast<A_long>(std::min<std::ptrdiff_t>((from + row - 1) / row, height));
    const auto endWatched =
        to >= used ? static_cast<A_long>(std::min<std::ptrdiff_t>((to - used) / row + 1, height)) : A_long{0};
    if (endWatched <= firstWatched) return samePixels(pixels, pool);
    return sameRows(pixels, 0, firstWatched, pool) && sameRows(pixels, endWatched, height, pool);
}

bool GuardedWorld::sameRows(const LayerPixels &pixels, A_long firstRow, A_long lastRow, WorkerPool *pool) const {
    // A mismatch in size or depth answers false even for an empty range of rows.
    if (!pixels.image || pixels.width() != width || pixels.height != height || pixels.image->depth() != depth)
        return false;
    if (lastRow <= firstRow) return true;
    const std::size_t n = static_cast<std::size_t>(width) * pixelSize(depth);
    // The flag lets every block stop early once one difference is found. Only pixel bytes are
    // compared, never padding.
    std::atomic<bool> differ{false};
    auto rows = [&](std::size_t first, std::size_t last) {
        for (std::size_t y = first; y < last && !differ.load(std::memory_order_relaxed); ++y) {
            // Block indices count from 0; they are shifted to the requested range.
            const std::size_t at = y + static_cast<std::size_t>(firstRow);
            if (std::memcmp(bytes.data() + at * static_cast<std::size_t>(rowbytes), pixels.row(static_cast<A_long>(at)),
                            n) != 0) {
                differ.store(true, std::memory_order_relaxed);
            }
        }
    };
    const auto count = static_cast<std::size_t>(lastRow - firstRow);
    if (pool) {
        pool->forBlocks(count, rowsPerBlock(), rows);
    } else {
        rows(0, count);
    }
    return !differ.load();
}

// This returns the first row whose padding lost its canary, height when only the tail did, and −1
// when all are intact. A row with no padding is an empty range, which all_of treats as intact.
A_long GuardedWorld::damagedRow() const {
    const std::size_t used = static_cast<std::size_t>(width) * pixelSize(depth);
    auto intact = [&](std::size_t from, std::size_t to) {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                           bytes.begin() + static_cast<std::ptrdiff_t>(to), [](std::byte b) { return b == kCanary; });
    };
    for (A_long y = 0; y < height; ++y) {
        const std::size_t start = static_cast<std::size_t>(y) * rowbytes;
        if (!intact(start + used, start + static_cast<std::size_t>(rowbytes))) return y;
    }
    const std::size_t end = static_cast<std::size_t>(rowbytes) * height;
    return intact(end, bytes.size()) ? -1 : height;
}

// ---- Layer content ----------------------------------------------------------------------------------

namespace {

// A zero denominator or a non-positive numerator leaves the size as it is. Otherwise the result
// truncates; for example, 100 at 1/3 gives 33.
A_long scaled(A_long size, const PF_RationalScale &s) {
    if (s.den == 0 || s.num <= 0) return size;
    return static_cast<A_long>(static_cast<double>(size) * s.num / s.den);
}

// Source pixel for a downsampled pixel: nearest neighbour, i × den / num, clamped to the source.
A_long sourceIndex(A_long i, const PF_RationalScale &s, A_long size) {
    if (s.num <= 0) return std::min(i, size - 1);
    const auto v = static_cast<A_long>(static_cast<long long>(i) * s.den / s.num);
    return std::clamp<A_long>(v, 0, std::max<A_long>(size - 1, 0));
}

// Each channel is interpolated linearly: t = 0 gives a and t = 1 gives b.
A_Color mix(const A_Color &a, const A_Color &b, double t) {
    return {a.alpha + (b.alpha - a.alpha) * t, a.red + (b.red - a.red) * t, a.green + (b.green - a.green) * t,
            a.blue + (b.blue - a.blue) * t};
}

// The layer's picture when it already is the layer's pixels for a render: the layer's own size, the
// render's depth, full resolution.
const std::shared_ptr<const Image> *pictureAsIs(const Layer &layer, const RenderSettings &s) {
    // A pointer to the layer's own shared_ptr is returned, so callers can share the picture rather
    // than copy it.
    const LayerContent &c = layer.content;
    const bool fullSize =
        scaled(layer.width, s.downsampleX) == layer.width && scaled(layer.height, s.downsampleY) == layer.height;
    if (c.type == LayerContent::Type::Picture && c.image && c.image->depth() == s.depth &&
        c.image->width() == layer.width && c.image->height() == layer.height && fullSize) {
        return &c.image;
    }
    return nullptr;
}

// Solids, horizontal gradients and empty layers: every row is the first one.
bool rowsRepeat(const LayerContent &c) {
    // Vertical gradients and pictures change from row to row, so they are drawn row by row.
    return c.type == LayerContent::Type::None || c.type == LayerContent::Type::Solid ||
           c.type == LayerContent::Type::HorizontalGradient;
}

// Row y of the layer's content at the render's downsample, into row `into` of `image`.
void drawLayerRow(const Layer &layer, const RenderSettings &s, Image &image, A_long y, A_long into) {
    const LayerContent &c = layer.content;
    // writePixel does the depth conversion once, for pixel 0. The other pixels are byte copies of
    // it. A zero-width image falls through to the empty loop below.
    if ((c.type == LayerContent::Type::None || c.type == LayerContent::Type::Solid) && image.width() > 0) {
        // One colour: converted once, then repeated along the row.
        writePixel(image, 0, into, c.type == LayerContent::Type::Solid ? c.from : A_Color{0, 0, 0, 0});
        const std::size_t px = pixelSize(image.depth());
        std::byte *row = image.row<std::byte>(into);
        for (A_long x = 1; x < image.width(); ++x) std::memcpy(row + static_cast<std::size_t>(x) * px, row, px);
        return;
    }
    // Each output pixel takes the nearest layer pixel at the render's downsample.
    const A_long sy = sourceIndex(y, s.downsampleY, layer.height);
    for (A_long x = 0; x < image.width(); ++x) {
        const A_long sx = sourceIndex(x, s.downsampleX, layer.width);
        A_Color color{0, 0, 0, 0};
        switch (c.type) {
        case LayerContent::Type::None: break;
        case LayerContent::Type::Solid: color = c.from; break;
        case LayerContent::Type::HorizontalGradient:
            // t comes from the layer column. For example, a 5-wide layer at column 2 gives t =
            // 0.5; a 1-wide layer stays at the from colour.
            color = mix(c.from, c.to, layer.width > 1 ? double(sx) / (layer.width - 1) : 0.0);
            break;
        case LayerContent::Type::VerticalGradient:
            color = mix(c.from, c.to, layer.height > 1 ? double(sy) / (layer.height - 1) : 0.0);
            break;
        case LayerContent::Type::Picture:
            if (c.image && !c.image->empty()) {
                // Layer coordinates are scaled into the picture's own size. For example, a
                // 100-wide layer over a 50-wide picture maps column 99 to 49, and the min keeps
                // the result inside the picture.
                const A_long ix = std::min<A_long>(static_cast<A_long>(static_cast<long long>(sx) * c.image->width() /
                                                                       std::max<A_long>(layer.width, 1)),
                                                   c.image->width() - 1);
                const A_long iy = std::min<A_long>(static_cast<A_long>(static_cast<long long>(sy) * c.image->height() /
                                                                       std::max<A_long>(layer.height, 1)),
                                                   c.image->height() - 1);
                color = readPixel(*c.image, ix, iy);
            }
            break;
        }
        writePixel(image, x, into, color);
    }
}

A_long inputWidth(const Layer &layer, const RenderSettings &s) {
    // A scaled size below zero becomes 0.
    return std::max<A_long>(scaled(layer.width, s.downsampleX), 0);
}

A_long inputHeight(const Layer &layer, const RenderSettings &s) {
    return std::max<A_long>(scaled(layer.height, s.downsampleY), 0);
}

}  // namespace

Image HostImpl::layerInput(const Layer &layer, const RenderSettings &s) {
    const A_long w = inputWidth(layer, s);
    const A_long h = inputHeight(layer, s);
    // Every pixel is written below, so a kept buffer needs no clearing.
    const auto rowbytes = static_cast<A_long>(static_cast<std::size_t>(w) * pixelSize(s.depth));
    // The rows have no padding. The buffer may be a used one from the cache, since every byte is
    // overwritten below.
    Image image = Image::adopt(w, h, s.depth, rowbytes, frames->take(static_cast<std::size_t>(rowbytes) * h), frames);
    const std::size_t rowBytes = static_cast<std::size_t>(w) * pixelSize(s.depth);
    // A picture that already is the layer's pixels: rows copied, on the pool.
    if (const auto *picture = pictureAsIs(layer, s)) {
        // pictureAsIs guarantees the picture has this width, height and depth, so each row copy
        // stays inside both images.
        pool.forBlocks(static_cast<std::size_t>(h), 64, [&](std::size_t first, std::size_t last) {
            for (std::size_t y = first; y < last; ++y) {
                std::memcpy(image.row<std::byte>(static_cast<A_long>(y)),
                            (*picture)->row<std::byte>(static_cast<A_long>(y)), rowBytes);
            }
        });
        return image;
    }
    // Where the rows repeat, the first is drawn once and copied; the rows are spread over the pool.
    const bool repeat = rowsRepeat(layer.content);
    // Row 0 is finished before the pool starts, so workers copying it never read a half-drawn row;
    // the loop skips row 0.
    if (repeat && h > 0) drawLayerRow(layer, s, image, 0, 0);
    pool.forBlocks(static_cast<std::size_t>(h), 64, [&](std::size_t first, std::size_t last) {
        for (auto y = static_cast<A_long>(first); y < static_cast<A_long>(last); ++y) {
            if (!repeat) {
                drawLayerRow(layer, s, image, y, y);
            } else if (y > 0) {
                std::memcpy(image.row<std::byte>(y), image.row<std::byte>(0), rowBytes);
            }
        }
    });
    return image;
}

LayerPixels HostImpl::layerPixels(const Layer &layer, const RenderSettings &s) {
    // Here the project's picture is shared as it is and marked as the project's, which lets
    // knownSameAs match it by pointer.
    if (const auto *picture = pictureAsIs(layer, s)) return {*picture, (*picture)->height(), false, true};
    const A_long w = inputWidth(layer, s);
    const A_long h = inputHeight(layer, s);
    if (rowsRepeat(layer.content) && w > 0 && h > 0) {
        // For repeating content, a single drawn row stands for all h rows and is marked as
        // repeating.
        Image row = Image::make(w, 1, s.depth);
        drawLayerRow(layer, s, row, 0, 0);
        return {std::make_shared<const Image>(std::move(row)), h, true, false};
    }
    auto image = std::make_shared<const Image>(layerInput(layer, s));
    return {image, image->height(), false, false};
}

// ---- Rendering --------------------------------------------------------------------------------------

RenderResult HostImpl::render(EffectInstance &inst, const RenderSettings &s, bool preOnly) {
    InstalledEffect &e = inst.installed();
    const ExpressionHold sameProject(self);
    RenderResult result;
    auto session = std::make_unique<RenderSession>();
    session->settings = &s;
    session->depth = s.depth;
    // A depth mismatch is rejected before any world is made or any command is run.
    if (s.input && s.input->depth() != s.depth) throw HostError("render: the input image's depth is not the render's");
    // The layer's own picture is read in place; other content is drawn first (one row of it where the
    // rows are alike).
    const LayerPixels input = s.input ? LayerPixels::of(*s.input) : layerPixels(inst.layer(), s);
    // A kept world already holding these pixels is taken over, which skips both the allocation and
    // the copy.
    if (!takeKept(input, s.rowPadding, session->input)) {
        // load() writes every pixel of the input world, so it needs no clearing first.
        session->input.allocate(input.width(), input.height, s.depth, s.rowPadding, false, *frames, pool);
        session->input.load(input, &pool);
    }
    session->input.role = "input";
    // Pixels that may be kept are watched from now on (protecting pages for one render costs more
    // than comparing them).
    if (input.keepable()) session->input.watchWrites();
    // Registering the world lets iterate check a world's depth from its data pointer.
    worlds.add(session->input);

    CommandSetup setup;
    setup.time = s.time;
    setup.quality = s.quality;
    setup.downsampleX = s.downsampleX;
    setup.downsampleY = s.downsampleY;
    setup.origin = s.preEffectSourceOrigin;
    setup.apiVersion = s.apiVersion;
    setup.render = session.get();

    // The Depth value is used as bits per channel, as iterate's error message also does.
    const A_short bits = static_cast<A_short>(s.depth);
    // preOnly takes the smart path even for a plain effect, and stops after SMART_PRE_RENDER.
    const bool smartEffect = (e.outFlags2() & PF_OutFlag2_SUPPORTS_SMART_RENDER) && !s.forcePlainRender;
    bool ran = false;
    if (smartEffect || preOnly) {
        result.smart = true;
        PF_RenderRequest request{};
        request.rect = s.request.value_or(PF_LRect{0, 0, session->input.width, session->input.height});
        request.field = PF_Field_FRAME;
        request.channel_mask = PF_ChannelMask_ARGB;
        PF_PreRenderInput preIn{};
        preIn.output_request = request;
        preIn.bitdepth = bits;
        PF_PreRenderOutput preOut{};
        PF_PreRenderCallbacks preCb = suites.preRender;
        PF_PreRenderExtra preExtra{&preIn, &preOut, &preCb};
        // The same setup is reused, so noParams stays set for SMART_RENDER too.
        setup.noParams = true;
        CommandResult pre = run(e, PF_Cmd_SMART_PRE_RENDER, &inst, &preExtra, setup);
        result.err = pre.err;
        result.message = pre.message;
        result.out = pre.out;
        result.resultRect = preOut.result_rect;
        result.maxResultRect = preOut.max_result_rect;
        const PF_LRect rr = preOut.result_rect;
        // An output is made only for a successful pre-render with a non-empty result rect. Its
        // size is the rect's extent, and its origin is the rect's top-left.
        if (!preOnly && pre.err == PF_Err_NONE && rr.right > rr.left && rr.bottom > rr.top) {
            session->output.allocate(rr.right - rr.left, rr.bottom - rr.top, s.depth, s.rowPadding, true, *frames,
                                     pool);
            // Origins are set after allocate, because allocate ends in describe, which resets the
            // world.
            session->output.world.origin_x = rr.left;
            session->output.world.origin_y = rr.top;
            session->output.role = "output";
            worlds.add(session->output);
            PF_SmartRenderInput smartIn{};
            smartIn.output_request = request;
            smartIn.bitdepth = bits;
            smartIn.pre_render_data = preOut.pre_render_data;
            PF_SmartRenderCallbacks smartCb = suites.smartRender;
            PF_SmartRenderExtra smartExtra{&smartIn, &smartCb};
            CommandResult r = run(e, PF_Cmd_SMART_RENDER, &inst, &smartExtra, setup);
            result.err = r.err;
            result.message = r.message;
            result.out = r.out;
            ran = true;
        }
        // The effect's own delete function frees its pre-render data, whether or not the smart
        // render ran or succeeded.
        if (preOut.pre_render_data && preOut.delete_pre_render_data_func) {
            preOut.delete_pre_render_data_func(preOut.pre_render_data);
        }
    } else {
        // FRAME_SETUP may size the output (out_data width and height, preset to the input's); then
        // RENDER, then FRAME_SETDOWN whatever the render gave.
        setup.inputWorld = &session->input.world;
        setup.outSize = PF_Point{session->input.width, session->input.height};
        CommandResult frame = run(e, PF_Cmd_FRAME_SETUP, &inst, nullptr, setup);
        // The preset output size applies only to FRAME_SETUP.
        setup.outSize.reset();
        result.err = frame.err;
        result.message = frame.message;
        result.out = frame.out;
        PF_Point size{frame.out.width, frame.out.height};
        // A size given in the settings overrides the one frame set-up produced.
        if (s.plainOutputSize) size = *s.plainOutputSize;
        result.outputOrigin = frame.out.origin;
        // An output that frame set-up shrank to nothing has no pixels to render.
        if (frame.err == PF_Err_NONE && (size.h <= 0 || size.v <= 0)) {
            run(e, PF_Cmd_FRAME_SETDOWN, &inst, nullptr, setup);
        } else if (frame.err == PF_Err_NONE) {
            session->output.allocate(size.h, size.v, s.depth, s.rowPadding, true, *frames, pool);
            session->output.world.origin_x = frame.out.origin.h;
            session->output.world.origin_y = frame.out.origin.v;
            session->output.role = "output";
            worlds.add(session->output);
            setup.output = &session->output.world;
            CommandResult r = run(e, PF_Cmd_RENDER, &inst, nullptr, setup);
            result.err = r.err;
            result.message = r.message;
            result.out = r.out;
            ran = true;
            // The output world is taken off the setup before FRAME_SETDOWN.
            setup.output = nullptr;
            run(e, PF_Cmd_FRAME_SETDOWN, &inst, nullptr, setup);
        }
    }

    bool inputIntact = false;
    // The checks run only after RENDER or SMART_RENDER ran. Only an input with intact padding and
    // unchanged pixels may be kept afterwards.
    if (ran) {
        const std::string w = e.name() + (result.smart ? " SMART_RENDER" : " RENDER");
        if (const A_long row = session->output.damagedRow(); row >= 0) {
            // damagedRow returns height only for the tail after the last row.
            problem(w + (row == session->output.height
                             ? ": wrote past the end of the output world"
                             : ": wrote past the end of row " + std::to_string(row) + " of the output world"));
        }
        const bool inputDamaged = session->input.damagedRow() >= 0;
        if (inputDamaged) problem(w + ": wrote past the end of a row of the input world");
        const bool inputChanged = !session->input.unchanged(input, &pool);
        if (inputChanged) problem(w + ": changed the pixels of its input world");
        inputIntact = !inputDamaged && !inputChanged;
    }
    // Worlds are unregistered before their bytes are handed to the result or the cache.
    releaseLayerParams(*session);
    worlds.remove(session->output);
    worlds.remove(session->input);
    // The output's bytes become the result as they are; the input's go back for the next render.
    if (ran) result.output = session->output.takeImage(frames);
    // After takeImage the output has no bytes, so this only clears its data pointer; an output
    // that never rendered goes back to the cache here.
    session->output.release(*frames);
    keepOrRelease(session->input, input, s.rowPadding, inputIntact);
    return result;
}

// Kept worlds whose watch has stopped or saw writes are released along the way. The first world
// with the same padding and known-same pixels is checked again. If it fails, it is dropped and
// false is returned without looking further.
bool HostImpl::takeKept(const LayerPixels &pixels, A_long padding, GuardedWorld &into) {
    for (auto it = keptWorlds.begin(); it != keptWorlds.end();) {
        // Written into since it was kept (a plug-in holding on to an old world): nothing says it still
        // holds the pixels.
        if (!it->world.watch.active() || it->world.watch.written()) {
            it->world.release(*frames);
            // erase returns the next element, so the loop goes on without skipping one.
            it = keptWorlds.erase(it);
        } else if (it->padding == padding && it->pixels.knownSameAs(pixels)) {
            // The rows that no whole page covers are read again.
            if (!it->world.unchanged(pixels) || it->world.damagedRow() >= 0) {
                it->world.release(*frames);
                keptWorlds.erase(it);
                return false;
            }
            into = std::move(it->world);
            keptWorlds.erase(it);
            // The moved world keeps its buffer, but describe rebuilds its fields, which clears any
            // origins left from an earlier render.
            into.describe();
            return true;
        } else {
            ++it;
        }
    }
    return false;
}

// The front is the oldest, since keepOrRelease pushes to the back; the oldest are released first
// until at most `most` remain.
void HostImpl::dropKeptWorlds(std::size_t most) {
    while (keptWorlds.size() > most) {
        keptWorlds.front().world.release(*frames);
        keptWorlds.pop_front();
    }
}

void HostImpl::keepOrRelease(GuardedWorld &world, const LayerPixels &pixels, A_long padding, bool intact) {
    // A damaged or changed input, an empty world, pixels that cannot be kept, or a limit of 0 each
    // send the bytes back to the cache.
    if (!intact || world.bytes.empty() || !pixels.keepable() || keptWorldLimit == 0) {
        world.release(*frames);
        return;
    }
    // A write that left the pixels as they were still lifted the watch: it starts afresh. Only a
    // watched world can be trusted to hold its pixels until it is taken again.
    if (world.watch.written()) world.watch.stop();
    world.watchWrites();
    // If the watch could not be started, the world is released, because an unwatched world is
    // never taken again.
    if (!world.watch.active()) {
        world.release(*frames);
        return;
    }
    // This makes room first, so after the push the list holds at most keptWorldLimit. The limit is
    // not 0 here, so the subtraction cannot wrap.
    dropKeptWorlds(keptWorldLimit - 1);
    keptWorlds.push_back(KeptWorld{std::move(world), pixels, padding});
    // The caller's world is left empty, so it no longer refers to the kept bytes.
    world = GuardedWorld{};
}

// ---- Iterate ----------------------------------------------------------------------------------------

namespace {

struct IterateJob {
    HostImpl *host = nullptr;  // answers the kernels' calls on the workers
    PF_EffectWorld *src = nullptr;
    PF_EffectWorld *dst = nullptr;
    PF_LRect area{};
    void *refcon = nullptr;
    void *fn = nullptr;
    A_long lanes = 1;                      // workers taking rows
    static constexpr A_long kMinRows = 2;  // the shortest run of rows handed out (the last one may be shorter)
    std::atomic<A_long> nextRow{0};
    // INT32_MAX stands for no failure yet; a lower failing row replaces it.
    std::atomic<A_long> errorRow{INT32_MAX};
    std::mutex errorMutex;
    PF_Err err = PF_Err_NONE;

    void fail(A_long row, PF_Err e) {
        // The lock keeps errorRow and err paired, so err is always the error of the lowest failing
        // row seen.
        std::lock_guard lock(errorMutex);
        if (row < errorRow.load(std::memory_order_relaxed)) {
            errorRow.store(row, std::memory_order_relaxed);
            err = e;
        }
    }

    // The next run of rows, top to bottom: long runs while many rows are left, shorter ones towards the
    // end so that the workers finish together. A kernel that walks its source on a slant reads much the
    // same lines for neighbouring rows, so a run is read warm from the row above; every new run starts
    // cold. False when every row is handed out.
    bool claim(A_long &first, A_long &last) {
        first = nextRow.load(std::memory_order_relaxed);
        for (;;) {
            // nextRow starts at area.top, so only rows from the top of the area to its bottom are
            // handed out.
            const A_long left = area.bottom - first;
            if (left <= 0) return false;
            // For example, with 100 rows left and 4 lanes, n = max(2, 100 / 8) = 12. With 10 rows
            // left, n = max(2, 1) = 2.
            const A_long n = std::min(left, std::max(kMinRows, left / (2 * lanes)));
            // On failure, compare_exchange_weak reloads first with the current value, so the run
            // is worked out again from there.
            if (nextRow.compare_exchange_weak(first, first + n, std::memory_order_relaxed)) {
                last = first + n;
                return true;
            }
        }
    }
};

template <class P, class Fn>
void iterateLane(void *arg, std::size_t) {
    auto &job = *static_cast<IterateJob *>(arg);
    // The scope lets callbacks the kernel makes on this worker reach the host.
    const ActiveHostScope answering(job.host);
    const auto fn = reinterpret_cast<Fn>(job.fn);
    A_long first = 0, last = 0;
    while (job.claim(first, last)) {
        // Rows past the lowest failing row are not needed: the lowest failure is the answer, as in one worker.
        if (first > job.errorRow.load(std::memory_order_relaxed)) return;
        for (A_long y = first; y < last; ++y) {
            P *out = reinterpret_cast<P *>(static_cast<std::byte *>(job.dst->data) +
                                           static_cast<std::ptrdiff_t>(y) * job.dst->rowbytes);
            P *in = nullptr;
            // The source is indexed at the same x and y as the destination, without origins.
            const bool srcRow = job.src && job.src->data && y < job.src->height;
            if (srcRow) {
                in = reinterpret_cast<P *>(static_cast<std::byte *>(job.src->data) +
                                           static_cast<std::ptrdiff_t>(y) * job.src->rowbytes);
            }
            for (A_long x = job.area.left; x < job.area.right; ++x) {
                // Without a source pixel at this place the kernel reads its destination pixel.
                P *pin = srcRow && x < job.src->width ? in + x : out + x;
                const PF_Err e = fn(job.refcon, x, y, pin, out + x);
                if (e != PF_Err_NONE) {
                    job.fail(y, e);
                    // A lane stops at its first error, and the rest of its run is left unvisited.
                    return;
                }
            }
        }
    }
}

}  // namespace

PF_Err HostImpl::iterate(PF_InData *, PF_EffectWorld *src, const PF_Rect *area, void *refcon, void *fn,
                         PF_EffectWorld *dst, Depth depth) {
    const char *name = depth == Depth::k8 ? "iterate" : depth == Depth::k16 ? "iterate16" : "iterateFloat";
    // A missing kernel or destination is reported, and the kernel is never called.
    if (!fn || !dst || !dst->data) {
        problem(std::string(name) + ": null kernel or destination");
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    for (const PF_EffectWorld *w :
         {static_cast<const PF_EffectWorld *>(dst), static_cast<const PF_EffectWorld *>(src)}) {
        if (!w || !w->data) continue;
        // Only worlds the host registered can be checked; an unknown world passes.
        const auto registered = worlds.depthOf(w->data);
        if (registered && *registered != depth) {
            problem(std::string(name) + ": a world of " + std::to_string(static_cast<int>(*registered)) +
                    " bits per channel");
            return PF_Err_BAD_CALLBACK_PARAM;
        }
    }
    PF_LRect r = area ? *area : PF_LRect{0, 0, dst->width, dst->height};
    // The area is clipped to the destination; an empty result returns success without calling the
    // kernel.
    r = {std::max<A_long>(r.left, 0), std::max<A_long>(r.top, 0), std::min(r.right, dst->width),
         std::min(r.bottom, dst->height)};
    if (r.right <= r.left || r.bottom <= r.top) return PF_Err_NONE;

    IterateJob job;
    job.host = this;
    job.src = src;
    job.dst = dst;
    job.area = r;
    job.refcon = refcon;
    job.fn = fn;
    const A_long rows = r.bottom - r.top;
    // There are no more lanes than rows, and never fewer than 1.
    job.lanes = std::max<A_long>(1, std::min<A_long>(rows, pool.size()));
    job.nextRow.store(r.top, std::memory_order_relaxed);
    void (*task)(void *, std::size_t) = nullptr;
    switch (depth) {
    case Depth::k8: task = &iterateLane<PF_Pixel8, PF_IteratePixel8Func>; break;
    case Depth::k16: task = &iterateLane<PF_Pixel16, PF_IteratePixel16Func>; break;
    case Depth::k32: task = &iterateLane<PF_PixelFloat, PF_IteratePixelFloatFunc>; break;
    }
    // run returns only after every lane has finished, so job.err is final here: the lowest failing
    // row's error, as one worker going top to bottom would give.
    pool.run(static_cast<std::size_t>(job.lanes), task, &job);
    return job.err;
}

}  // namespace msv::host
