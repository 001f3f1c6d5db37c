// Pages a plug-in may only read, watched instead of compared: the whole pages inside a range are made
// read-only; a write into them faults, and the host's fault handler marks the watch as written and
// makes the pages writable again, so the write goes through as it would have. The host then compares
// only what was written into (or what no whole page covers) instead of every byte after every render.
// Where the system offers no page protection nothing is watched and the callers compare everything.
#pragma once

#include <cstddef>

namespace msv::host {

class WriteWatch {
public:
    WriteWatch() = default;
    ~WriteWatch() { stop(); }
    WriteWatch(WriteWatch &&other) noexcept;
    WriteWatch &operator=(WriteWatch &&other) noexcept;
    WriteWatch(const WriteWatch &) = delete;
    WriteWatch &operator=(const WriteWatch &) = delete;

    // Watches the whole pages inside [data, data + size) (a watch already running stops first); false,
    // with nothing watched, when no whole page lies inside or the pages cannot be protected.
    bool start(std::byte *data, std::size_t size);
    bool active() const { return slot_ >= 0; }
    // Whether anything was written into the watched pages since start(); false when not active.
    bool written() const;
    // The watched bytes, within the range given to start(); empty when not active.
    const std::byte *first() const { return first_; }
    const std::byte *last() const { return last_; }
    // Makes the pages writable again. Returns written().
    bool stop();

private:
    int slot_ = -1;
    std::byte *first_ = nullptr;
    std::byte *last_ = nullptr;
};

}  // namespace msv::host
