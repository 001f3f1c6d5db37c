#include "render/FrameCache.h"

#include <utility>

namespace msv::host {

namespace {

// A kept buffer serves a request when it wastes at most an eighth of its capacity.
bool fits(std::size_t capacity, std::size_t size) { return capacity >= size && capacity - size <= capacity / 8; }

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
        bytes.assign(size, std::byte{0});
    }
    return bytes;
}

void FrameCache::recycle(std::vector<std::byte> &&bytes) noexcept {
    const std::size_t capacity = bytes.capacity();
    if (capacity < kMinBytes || capacity > maxBytes_) return;  // freed as the caller's vector dies
    try {
        std::lock_guard lock(mutex_);
        kept_.push_back(std::move(bytes));
        keptBytes_ += capacity;
        while (kept_.size() > maxBuffers_ || keptBytes_ > maxBytes_) {
            keptBytes_ -= kept_.front().capacity();
            kept_.pop_front();
        }
    } catch (...) {
        // No room to keep it: the bytes are simply freed.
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
