// The iterate services and the worker pool, driven directly.
#include "HostImpl.h"
#include "HostTest.h"

#include <gtest/gtest.h>

#include <atomic>
#if defined(__linux__)
#include <sched.h>
#endif
#include <vector>

using namespace msv::host;

namespace {

struct Call {
    std::atomic<int> count{0};
    A_long x = -1;
    const void *in = nullptr;
    const void *out = nullptr;
};

// Records, per row, how often it ran and with what; each row writes only its own record.
struct Recorder {
    std::vector<Call> rows;
    std::vector<A_long> failRows;
    explicit Recorder(A_long height) : rows(static_cast<std::size_t>(height)) {}
};

template <class P>
PF_Err recordRow(void *refcon, A_long x, A_long y, P *in, P *out) {
    auto *r = static_cast<Recorder *>(refcon);
    Call &c = r->rows[static_cast<std::size_t>(y)];
    c.count.fetch_add(1);
    c.x = x;
    c.in = in;
    c.out = out;
    for (A_long f : r->failRows) {
        if (f == y) return 2000 + y;
    }
    return PF_Err_NONE;
}

const std::byte *pixelAddress(const PF_EffectWorld &w, A_long x, A_long y, Depth d) {
    return static_cast<const std::byte *>(w.data) + static_cast<std::ptrdiff_t>(y) * w.rowbytes +
           static_cast<std::ptrdiff_t>(x) * static_cast<std::ptrdiff_t>(pixelSize(d));
}

class IterateTest : public ::testing::TestWithParam<int> {
protected:
    Host host{HostOptions{GetParam()}};
    PF_InData in{};
};

TEST_P(IterateTest, OneColumnIsOneCallPerRowWithThatColumnsPixels) {
    for (Depth d : {Depth::k8, Depth::k16, Depth::k32}) {
        Image src = Image::make(7, 37, d, 12);
        Image dst = Image::make(7, 37, d, 20);
        PF_EffectWorld sw = src.world(), dw = dst.world();
        Recorder rec(37);
        const PF_Rect area{4, 0, 5, 37};
        PF_Err err = PF_Err_NONE;
        switch (d) {
        case Depth::k8:
            err = host.impl().suites.utils.iterate(&in, 0, 37, &sw, &area, &rec, recordRow<PF_Pixel8>, &dw);
            break;
        case Depth::k16:
            err = host.impl().suites.utils.iterate16(&in, 0, 37, &sw, &area, &rec, recordRow<PF_Pixel16>, &dw);
            break;
        case Depth::k32: {
            const void *suite = nullptr;
            ASSERT_EQ(host.basicSuite()->AcquireSuite(kPFIterateFloatSuite, 1, &suite), kSPNoError);
            err = static_cast<const PF_iterateFloatSuite1 *>(suite)->iterate(&in, 0, 37, &sw, &area, &rec,
                                                                             recordRow<PF_PixelFloat>, &dw);
            host.basicSuite()->ReleaseSuite(kPFIterateFloatSuite, 1);
            break;
        }
        }
        ASSERT_EQ(err, PF_Err_NONE);
        for (A_long y = 0; y < 37; ++y) {
            const Call &c = rec.rows[static_cast<std::size_t>(y)];
            EXPECT_EQ(c.count.load(), 1) << "row " << y;
            EXPECT_EQ(c.x, 4);
            EXPECT_EQ(c.in, pixelAddress(sw, 4, y, d)) << "row " << y;
            EXPECT_EQ(c.out, pixelAddress(dw, 4, y, d)) << "row " << y;
        }
    }
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

TEST_P(IterateTest, WithoutASourceTheDestinationIsTheInput) {
    Image dst = Image::make(3, 9, Depth::k8, 4);
    PF_EffectWorld dw = dst.world();
    Recorder rec(9);
    const PF_Rect area{0, 0, 1, 9};
    ASSERT_EQ(host.impl().suites.utils.iterate(&in, 0, 9, nullptr, &area, &rec, recordRow<PF_Pixel8>, &dw),
              PF_Err_NONE);
    // Every row ran once, and its input pointer is its own output pixel (not null, which an idle
    // record also holds on both sides).
    for (A_long y = 0; y < 9; ++y) {
        const Call &c = rec.rows[static_cast<std::size_t>(y)];
        EXPECT_EQ(c.count.load(), 1) << "row " << y;
        EXPECT_EQ(c.out, pixelAddress(dw, 0, y, Depth::k8)) << "row " << y;
        EXPECT_EQ(c.in, c.out) << "row " << y;
    }
}

// Per-pixel areas: a kernel that counts every (x, y) it is given.
PF_Err countPixel(void *refcon, A_long x, A_long y, PF_Pixel8 *, PF_Pixel8 *out) {
    auto *grid = static_cast<std::vector<std::atomic<int>> *>(refcon);
    (*grid)[static_cast<std::size_t>(y * 10 + x)].fetch_add(1);
    out->alpha = static_cast<A_u_char>(x + y);
    return PF_Err_NONE;
}

TEST_P(IterateTest, AWiderAreaVisitsEachOfItsPixelsOnce) {
    Image dst = Image::make(10, 10, Depth::k8);
    PF_EffectWorld dw = dst.world();
    std::vector<std::atomic<int>> grid(100);
    const PF_Rect area{2, 3, 7, 9};
    ASSERT_EQ(host.impl().suites.utils.iterate(&in, 0, 10, &dw, &area, &grid, countPixel, &dw), PF_Err_NONE);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            const bool inside = x >= 2 && x < 7 && y >= 3 && y < 9;
            EXPECT_EQ(grid[static_cast<std::size_t>(y * 10 + x)].load(), inside ? 1 : 0) << x << "," << y;
            EXPECT_EQ(dst.at<PF_Pixel8>(x, y).alpha, inside ? x + y : 0);
        }
    }
}

TEST_P(IterateTest, TheLowestFailingRowsErrorWins) {
    Image dst = Image::make(1, 200, Depth::k8);
    PF_EffectWorld dw = dst.world();
    Recorder rec(200);
    rec.failRows = {190, 57, 120};
    EXPECT_EQ(host.impl().suites.utils.iterate(&in, 0, 200, nullptr, nullptr, &rec, recordRow<PF_Pixel8>, &dw), 2057);
    // Every row before the failing one ran.
    for (A_long y = 0; y < 57; ++y) EXPECT_EQ(rec.rows[static_cast<std::size_t>(y)].count.load(), 1);
}

// Rows are handed out in runs that shrink towards the end; whatever the area's height and top, each
// row of it runs exactly once and no row outside it runs.
TEST_P(IterateTest, EveryRowOfAnAreaRunsOnceWhateverItsHeight) {
    constexpr A_long kTop = 5;
    for (A_long rows : {1, 2, 3, 17, 100, 1001}) {
        const A_long height = kTop + rows + 3;
        Image dst = Image::make(1, height, Depth::k8);
        PF_EffectWorld dw = dst.world();
        Recorder rec(height);
        const PF_Rect area{0, kTop, 1, kTop + rows};
        ASSERT_EQ(host.impl().suites.utils.iterate(&in, 0, rows, nullptr, &area, &rec, recordRow<PF_Pixel8>, &dw),
                  PF_Err_NONE);
        for (A_long y = 0; y < height; ++y) {
            const bool inside = y >= kTop && y < kTop + rows;
            ASSERT_EQ(rec.rows[static_cast<std::size_t>(y)].count.load(), inside ? 1 : 0) << rows << " rows, row " << y;
        }
    }
}

TEST_P(IterateTest, AnAreaOutsideTheWorldIsClippedAndAnEmptyOneRunsNothing) {
    Image dst = Image::make(4, 4, Depth::k8);
    PF_EffectWorld dw = dst.world();
    Recorder rec(4);
    const PF_Rect beyond{3, -5, 9, 2};
    ASSERT_EQ(host.impl().suites.utils.iterate(&in, 0, 4, nullptr, &beyond, &rec, recordRow<PF_Pixel8>, &dw),
              PF_Err_NONE);
    // Clipped to the world: column 3 of rows 0 and 1 only.
    EXPECT_EQ(rec.rows[0].count.load(), 1);
    EXPECT_EQ(rec.rows[1].count.load(), 1);
    EXPECT_EQ(rec.rows[1].x, 3);
    EXPECT_EQ(rec.rows[2].count.load(), 0);
    const PF_Rect empty{2, 2, 2, 4};
    ASSERT_EQ(host.impl().suites.utils.iterate(&in, 0, 4, nullptr, &empty, &rec, recordRow<PF_Pixel8>, &dw),
              PF_Err_NONE);
    EXPECT_EQ(rec.rows[3].count.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Workers, IterateTest, ::testing::Values(1, 3, 8));

TEST(WorkerPoolTest, RunsEveryTaskExactlyOnceJobAfterJob) {
    WorkerPool pool(6);
    EXPECT_EQ(pool.size(), 6);
    std::vector<std::atomic<int>> hits(1000);
    for (int job = 0; job < 50; ++job) {
        pool.run(
            hits.size(), [](void *arg, std::size_t i) { (*static_cast<std::vector<std::atomic<int>> *>(arg))[i]++; },
            &hits);
    }
    for (const auto &h : hits) EXPECT_EQ(h.load(), 50);
    pool.run(0, nullptr, nullptr);  // nothing to do
}

#if defined(__linux__)
// A host made on a thread confined to some cores starts one worker per core it may use, not one per
// core of the machine (taskset, a container's CPU set).
TEST(WorkerPoolTest, ZeroWorkersMeansOnePerCoreTheThreadMayUse) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int cores = CPU_COUNT(&all);
    {
        Host host;
        EXPECT_EQ(host.workerCount(), cores);
    }
    // Confined to the first one and then the first two of the allowed cores.
    for (int keep : {1, 2}) {
        if (keep > cores) break;
        cpu_set_t some;
        CPU_ZERO(&some);
        for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < keep; ++cpu) {
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &some);
                ++kept;
            }
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        int workers = 0;
        {
            Host host;
            workers = host.workerCount();
        }
        ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
        EXPECT_EQ(workers, keep);
    }
}
#endif

}  // namespace
