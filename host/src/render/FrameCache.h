// Frame-sized buffers kept from one render to the next. Freed blocks this large go straight back to the
// system, and faulting their pages in again on every render costs more than many kernels; so worlds
// and result images take their bytes from here and give them back when done.
#pragma once

#include "msv_host/Image.h"

#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

namespace msv::host {

class FrameCache final : public ImageRecycler {
public:
    // Bounds on what a host keeps (a 4K float frame is 133 MB); the oldest buffer goes first.
    static constexpr std::size_t kMaxBuffers = 8;
    static constexpr std::size_t kMaxBytes = std::size_t{768} << 20;
    // Smaller blocks are not worth keeping: the allocator reuses them from its heap anyway.
    static constexpr std::size_t kMinBytes = std::size_t{64} << 10;

    explicit FrameCache(std::size_t maxBuffers = kMaxBuffers, std::size_t maxBytes = kMaxBytes)
        : maxBuffers_(maxBuffers), maxBytes_(maxBytes) {}
    FrameCache(const FrameCache &) = delete;
    FrameCache &operator=(const FrameCache &) = delete;

    // `size` bytes: a kept buffer of about that capacity with whatever it last held (*reused set), or a
    // new, zeroed one.
    std::vector<std::byte> take(std::size_t size, bool *reused = nullptr);
    void recycle(std::vector<std::byte> &&bytes) noexcept override;

    std::size_t keptBuffers() const;
    std::size_t keptBytes() const;
    // Buffers of at least kMinBytes that take() had to allocate, since the cache was made.
    std::size_t allocations() const;
    // Keeps at most this many bytes from now on; buffers beyond it go, the oldest first.
    void limitBytes(std::size_t maxBytes);

private:
    // Lets the oldest buffers go until what is kept is within the bounds; under mutex_.
    void dropOverBounds();

    const std::size_t maxBuffers_;
    std::size_t maxBytes_;  // guarded by mutex_
    mutable std::mutex mutex_;
    std::deque<std::vector<std::byte>> kept_;  // oldest first
    std::size_t keptBytes_ = 0;
    std::size_t allocations_ = 0;
};

}  // namespace msv::host
