// Pages watched for writes: a write into them goes through and is noted by the host's fault handler,
// whichever thread makes it; bytes outside the whole pages of the range are not watched.
#include "render/WriteWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <unistd.h>
#endif

using namespace msv::host;

namespace {

#if defined(__linux__)

std::size_t pageSize() { return static_cast<std::size_t>(sysconf(_SC_PAGESIZE)); }

// The first page boundary at or after p.
std::byte *pageUp(std::byte *p) {
    const std::size_t page = pageSize();
    return reinterpret_cast<std::byte *>((reinterpret_cast<std::uintptr_t>(p) + page - 1) / page * page);
}

void poke(const std::byte *at, std::byte value) { *const_cast<volatile std::byte *>(at) = value; }

TEST(WriteWatchTest, AWriteGoesThroughAndIsNotedFromAnyThread) {
    const std::size_t page = pageSize();
    std::vector<std::byte> bytes(page * 8);
    // A range that starts 100 bytes past a page boundary and is four pages long: the three whole
    // pages inside it are watched, the first 100 and last page - 100 bytes are not.
    std::byte *data = pageUp(bytes.data()) + 100;
    const std::size_t size = 4 * page;
    WriteWatch watch;
    ASSERT_TRUE(watch.start(data, size));
    EXPECT_EQ(watch.first(), data - 100 + page);
    EXPECT_EQ(watch.last(), data - 100 + 4 * page);

    // Reading is not writing; neither is a write outside the whole pages.
    int sum = 0;
    for (std::size_t i = 0; i < size; i += 64) sum += static_cast<int>(data[i]);
    EXPECT_EQ(sum, 0);
    poke(data, std::byte{5});
    poke(data + size - 1, std::byte{6});
    EXPECT_FALSE(watch.written());

    std::thread([&] { poke(watch.first() + page + 7, std::byte{42}); }).join();
    EXPECT_TRUE(watch.written());
    EXPECT_EQ(watch.first()[page + 7], std::byte{42});
    poke(watch.first() + 9, std::byte{43});  // the pages are writable again
    EXPECT_EQ(watch.first()[9], std::byte{43});
    EXPECT_TRUE(watch.stop());
    EXPECT_FALSE(watch.active());

    // A new watch of the same pages starts clean.
    ASSERT_TRUE(watch.start(data, size));
    EXPECT_FALSE(watch.written());
    EXPECT_FALSE(watch.stop());
}

TEST(WriteWatchTest, WatchesAreNotedApart) {
    const std::size_t page = pageSize();
    std::vector<std::byte> a(page * 4), b(page * 4);
    WriteWatch first, second;
    ASSERT_TRUE(first.start(a.data(), a.size()));
    ASSERT_TRUE(second.start(b.data(), b.size()));
    poke(second.first(), std::byte{1});
    EXPECT_FALSE(first.written());
    EXPECT_TRUE(second.written());
    // A moved watch goes on watching the same pages.
    WriteWatch moved = std::move(first);
    EXPECT_FALSE(first.active());
    poke(moved.first() + page - 1, std::byte{2});
    EXPECT_TRUE(moved.written());
}

TEST(WriteWatchTest, ARangeWithoutAWholePageIsNotWatched) {
    const std::size_t page = pageSize();
    std::vector<std::byte> bytes(page * 3);
    std::byte *boundary = pageUp(bytes.data());
    WriteWatch watch;
    // One byte short of a page on either side of a boundary: no whole page inside.
    EXPECT_FALSE(watch.start(boundary + 1, page - 1));
    EXPECT_FALSE(watch.start(boundary - page / 2, page));
    EXPECT_FALSE(watch.start(nullptr, 2 * page));
    EXPECT_FALSE(watch.active());
    EXPECT_FALSE(watch.written());
    poke(boundary + 1, std::byte{1});
}

#endif

}  // namespace
