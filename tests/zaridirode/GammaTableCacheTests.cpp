// The fog effect's gamma table cache, driven directly from several threads at once: every
// caller gets a table equal to one built on its own, one table per key, and dropping the cache
// never frees a table that a caller still holds.
#include "GammaTableCache.h"

#include "FogKernelEnv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using namespace zaridirode;
using namespace zaridirode::test;

std::atomic<long> gPows{0};
double countingPow(double x, double y) {
    ++gPows;
    return std::pow(x, y);
}

TEST(TableCacheThreads, ConcurrentCallersGetTheSameTables) {
    ReleaseGammaTables();
    const double gammas[3] = {2.2, 1.6, 1.0};
    std::vector<float> want8[3];
    std::vector<A_u_long> wantFrom16[3];
    for (int g = 0; g < 3; ++g) {
        want8[g].resize(kToLinearEntries8);
        BuildToLinearTable(stdPow, false, static_cast<float>(gammas[g]), want8[g].data());
        wantFrom16[g].resize(kFromLinearEntries);
        BuildFromLinearTable(stdPow, true, gammas[g], wantFrom16[g].data());
    }
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int k = 0; k < 40; ++k) {
                const int g = (t + k) % 3;
                const auto to = AcquireToLinearTable(stdPow, false, static_cast<float>(gammas[g]));
                const auto from = AcquireFromLinearTable(stdPow, true, gammas[g]);
                if (!to || std::memcmp(to.get(), want8[g].data(), want8[g].size() * sizeof(float)) != 0) ++mismatches;
                if (!from || std::memcmp(from.get(), wantFrom16[g].data(), wantFrom16[g].size() * 4) != 0) ++mismatches;
                if (k % 10 == 9) ReleaseGammaTables();  // held tables stay valid
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    ReleaseGammaTables();
}

TEST(TableCacheThreads, OneBuildPerKeyAndBoundedSize) {
    ReleaseGammaTables();
    gPows = 0;
    const auto first = AcquireToLinearTable(countingPow, true, 2.2f);
    EXPECT_EQ(gPows.load(), 32769);
    EXPECT_EQ(AcquireToLinearTable(countingPow, true, 2.2f), first);  // the same table, no power call
    EXPECT_EQ(gPows.load(), 32769);
    // Another depth, gamma or callback is another key.
    EXPECT_NE(AcquireToLinearTable(countingPow, false, 2.2f).get(), static_cast<const float *>(first.get()));
    EXPECT_NE(AcquireToLinearTable(stdPow, true, 2.2f), first);
    // Twenty other gammas push the first one out; held, it stays readable.
    for (int g = 0; g < 20; ++g) AcquireToLinearTable(stdPow, false, 1.0f + 0.1f * static_cast<float>(g));
    gPows = 0;
    const auto again = AcquireToLinearTable(countingPow, true, 2.2f);
    EXPECT_EQ(gPows.load(), 32769);
    EXPECT_NE(again, first);
    EXPECT_EQ(std::memcmp(again.get(), first.get(), kToLinearEntries16 * sizeof(float)), 0);
    ReleaseGammaTables();
}

}  // namespace
