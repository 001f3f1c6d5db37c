#include "render/FrameCache.h"

#include <cstdint>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace msv::host {

namespace {

// A kept buffer serves a request when it wastes at most an eighth of its capacity.
bool fits(std::size_t capacity, std::size_t size) { return capacity >= size && capacity - size <= capacity / 8; }

// New buffers get a little room past the request, so that one frame's buffer serves both an image of
// the frame (rows only) and a world of it (rows and a guard tail); without it the two sizes never
// share a buffer and a render allocates and faults in fresh frames every time.
constexpr std::size_t kRoom = 4096;

// Frames are read across (a projection walks its source along slanted lines): with 4 KiB pages every
// few pixels land on another page and the address translations, not the pixels, take the time. Large
// pages where the system offers them on request; nothing changes where it does not.
void preferLargePages(void *data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kLarge = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + kLarge - 1) & ~(kLarge - 1);
    const std::uintptr_t last = (start + bytes) & ~(kLarge - 1);
    if (last > first) madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE);  // advice only
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace

std::vector<std::byte> FrameCache::take(std::size_t size, bool *reused) {
    std::vector<std::byte> bytes;
    {
        std::lock_guard lock(mutex_);
        auto best = kept_.end();
        for (auto it = kept_.begin(); it != kept_.end(); ++it) {
            if (fits(it->capacity(), size) && (best == kept_.end() || it->capacity() < best->capacity())) best = it;
        }
        if (best != kept_.end()) {
            bytes = std::move(*best);
            keptBytes_ -= bytes.capacity();
            kept_.erase(best);
        } else if (size >= kMinBytes) {
            ++allocations_;
        }
    }
    const bool found = bytes.capacity() > 0;
    if (reused) *reused = found;
    if (found) {
        bytes.resize(size);  // within the capacity: no new allocation
    } else {
        if (size >= kMinBytes) {
            bytes.reserve(size + kRoom);
            preferLargePages(bytes.data(), bytes.capacity());
        }
        bytes.assign(size, std::byte{0});
    }
    return bytes;
}

void FrameCache::recycle(std::vector<std::byte> &&bytes) noexcept {
    const std::size_t capacity = bytes.capacity();
    if (capacity < kMinBytes) return;  // freed as the caller's vector dies
    try {
        std::lock_guard lock(mutex_);
        if (capacity > maxBytes_) return;
        kept_.push_back(std::move(bytes));
        keptBytes_ += capacity;
        dropOverBounds();
    } catch (...) {
        // No room to keep it: the bytes are simply freed.
    }
}

void FrameCache::limitBytes(std::size_t maxBytes) {
    std::lock_guard lock(mutex_);
    maxBytes_ = maxBytes;
    dropOverBounds();
}

void FrameCache::dropOverBounds() {
    while (kept_.size() > maxBuffers_ || keptBytes_ > maxBytes_) {
        keptBytes_ -= kept_.front().capacity();
        kept_.pop_front();
    }
}

std::size_t FrameCache::keptBuffers() const {
    std::lock_guard lock(mutex_);
    return kept_.size();
}

std::size_t FrameCache::keptBytes() const {
    std::lock_guard lock(mutex_);
    return keptBytes_;
}

std::size_t FrameCache::allocations() const {
    std::lock_guard lock(mutex_);
    return allocations_;
}

}  // namespace msv::host
