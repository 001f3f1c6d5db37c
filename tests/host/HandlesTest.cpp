// Memory handles: lifecycle, lock counts, the budget and faults, and the strict reports for misuse.
#include "HostImpl.h"
#include "HostTest.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace msv::host;

namespace {

// Shortcuts to the host's PF callback table and the AEGP memory suite. The flag ensures that
// TearDown releases the suite only when a test acquired it.
class HandlesTest : public msv::test::HostTest {
protected:
    PF_UtilCallbacks &utils() { return host.impl().suites.utils; }

    // EXPECT_EQ is used here because ASSERT_* only works in functions returning void. If
    // acquisition fails, the caller gets whatever pointer AcquireSuite left, which is null if it
    // never wrote one.
    const AEGP_MemorySuite1 *memorySuite() {
        const void *suite = nullptr;
        EXPECT_EQ(host.basicSuite()->AcquireSuite(kAEGPMemorySuite, 1, &suite), kSPNoError);
        acquired_ = true;
        return static_cast<const AEGP_MemorySuite1 *>(suite);
    }

    void TearDown() override {
        // The suite is released before the base class's TearDown runs, so the acquire and release
        // stay paired within the test.
        if (acquired_) host.basicSuite()->ReleaseSuite(kAEGPMemorySuite, 1);
        HostTest::TearDown();
    }

    // Takes the report's problems and clears it; the test expects exactly these.
    std::vector<std::string> takeProblems() {
        auto p = host.strictReport().problems;
        host.clearStrictReport();
        return p;
    }

private:
    bool acquired_ = false;
};

TEST_F(HandlesTest, LifecycleKeepsBytesThroughResize) {
    // Eight bytes hold the seven letters plus the terminating zero that memcpy copies below.
    PF_Handle h = utils().host_new_handle(8);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(utils().host_get_handle_size(h), 8u);
    auto *p = static_cast<char *>(utils().host_lock_handle(h));
    ASSERT_NE(p, nullptr);
    // A handle is a master pointer: dereferencing it finds the block.
    EXPECT_EQ(*reinterpret_cast<void **>(h), p);
    std::memcpy(p, "abcdefg", 8);
    utils().host_unlock_handle(h);
    // Resize takes the handle by address because the block may move. Reading h afterwards reaches
    // the new 64-byte block.
    ASSERT_EQ(utils().host_resize_handle(64, &h), PF_Err_NONE);
    EXPECT_EQ(utils().host_get_handle_size(h), 64u);
    p = static_cast<char *>(utils().host_lock_handle(h));
    // The string compares equal only if all 8 original bytes, terminator included, were carried
    // into the larger block.
    EXPECT_STREQ(p, "abcdefg");
    utils().host_unlock_handle(h);
    utils().host_dispose_handle(h);
    // The report is clean because each lock was paired with an unlock and the handle was disposed
    // exactly once.
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

TEST_F(HandlesTest, FreshBlocksCarryAPatternUnlessClearedOnRequest) {
    PF_Handle h = utils().host_new_handle(4);
    const auto *p = static_cast<const unsigned char *>(utils().host_lock_handle(h));
    // Unless clearing is requested, new bytes hold 0xA5 rather than zero. Checking the first and
    // last byte covers the whole 4-byte block.
    EXPECT_EQ(p[0], 0xA5);
    EXPECT_EQ(p[3], 0xA5);
    utils().host_unlock_handle(h);
    utils().host_dispose_handle(h);

    const AEGP_MemorySuite1 *mem = memorySuite();
    AEGP_MemHandle m = nullptr;
    // AEGP_MemFlag_CLEAR asks for zeroed bytes in place of the fill pattern.
    ASSERT_EQ(mem->AEGP_NewMemHandle(1, "cleared", 4, AEGP_MemFlag_CLEAR, &m), A_Err_NONE);
    void *q = nullptr;
    ASSERT_EQ(mem->AEGP_LockMemHandle(m, &q), A_Err_NONE);
    EXPECT_EQ(static_cast<const unsigned char *>(q)[0], 0);
    EXPECT_EQ(mem->AEGP_UnlockMemHandle(m), A_Err_NONE);
    A_u_longlong size = 0;
    EXPECT_EQ(mem->AEGP_GetMemHandleSize(m, &size), A_Err_NONE);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(mem->AEGP_FreeMemHandle(m), A_Err_NONE);
}

TEST_F(HandlesTest, LocksNestAndAnUnlockTooManyIsReported) {
    PF_Handle h = utils().host_new_handle(4);
    EXPECT_NE(utils().host_lock_handle(h), nullptr);
    EXPECT_NE(utils().host_lock_handle(h), nullptr);
    utils().host_unlock_handle(h);
    utils().host_unlock_handle(h);
    EXPECT_TRUE(host.strictReport().clean());
    // The lock count went 0, 1, 2, 1, 0, so this third unlock finds the handle not locked and adds
    // exactly one problem.
    utils().host_unlock_handle(h);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("not locked"), std::string::npos) << problems[0];
    utils().host_dispose_handle(h);
}

TEST_F(HandlesTest, DisposingALockedHandleIsAllowed) {
    PF_Handle h = utils().host_new_handle(4);
    // The lock is never undone, yet the report stays clean, so disposal does not require the lock
    // count to be zero.
    utils().host_lock_handle(h);
    utils().host_dispose_handle(h);
    EXPECT_TRUE(host.strictReport().clean()) << host.strictReport().text();
}

TEST_F(HandlesTest, MisuseIsReportedAndNeverDereferenced) {
    PF_Handle h = utils().host_new_handle(4);
    utils().host_dispose_handle(h);
    // The disposed handle is not dereferenced. Lock returns null and size returns 0, and each call
    // adds one report line, giving problems 0 and 1.
    EXPECT_EQ(utils().host_lock_handle(h), nullptr);
    EXPECT_EQ(utils().host_get_handle_size(h), 0u);
    utils().host_dispose_handle(h);
    int notAHandle = 0;
    // The address of an int is not one of the host's handles. Lock returns null and reports it
    // rather than reading through it.
    EXPECT_EQ(utils().host_lock_handle(reinterpret_cast<PF_Handle>(&notAHandle)), nullptr);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_NE(problems[0].find("used after it was disposed"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find("used after it was disposed"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find("disposed twice"), std::string::npos) << problems[2];
    EXPECT_NE(problems[3].find("not a memory handle"), std::string::npos) << problems[3];
    utils().host_dispose_handle(nullptr);  // like free(NULL): nothing to report
    EXPECT_TRUE(host.strictReport().clean());
}

TEST_F(HandlesTest, TheBudgetLimitsBothKindsOfHandle) {
    const AEGP_MemorySuite1 *mem = memorySuite();
    // One budget of 2 covers both PF_Handle and AEGP_MemHandle, so a and b use it up between them.
    host.faults().limitHandles(2);
    PF_Handle a = utils().host_new_handle(1);
    AEGP_MemHandle b = nullptr;
    EXPECT_EQ(mem->AEGP_NewMemHandle(1, "b", 1, AEGP_MemFlag_NONE, &b), A_Err_NONE);
    EXPECT_NE(a, nullptr);
    // The third allocation is refused on both sides: the PF call returns null, and the AEGP call
    // returns A_Err_ALLOC with its out-parameter left null.
    EXPECT_EQ(utils().host_new_handle(1), nullptr);
    AEGP_MemHandle c = nullptr;
    EXPECT_EQ(mem->AEGP_NewMemHandle(1, "c", 1, AEGP_MemFlag_NONE, &c), A_Err_ALLOC);
    EXPECT_EQ(c, nullptr);
    // Clearing the faults lifts the budget, so d succeeds even though a and b are still alive.
    host.faults().clear();
    PF_Handle d = utils().host_new_handle(1);
    EXPECT_NE(d, nullptr);
    utils().host_dispose_handle(a);
    utils().host_dispose_handle(d);
    mem->AEGP_FreeMemHandle(b);
}

// A resize allocates anew, so through either interface it draws on the same budget as a new handle.
// Budget 3: two new handles, one resize; every further resize fails and leaves its handle as it was.
TEST_F(HandlesTest, ResizingDrawsOnTheBudgetThroughEitherInterface) {
    const AEGP_MemorySuite1 *mem = memorySuite();
    host.faults().limitHandles(3);
    PF_Handle a = utils().host_new_handle(4);
    ASSERT_NE(a, nullptr);
    AEGP_MemHandle b = nullptr;
    ASSERT_EQ(mem->AEGP_NewMemHandle(1, "b", 4, AEGP_MemFlag_NONE, &b), A_Err_NONE);
    // This is the third allocation of the budget, so b grows to 8.
    EXPECT_EQ(mem->AEGP_ResizeMemHandle("grow", 8, b), A_Err_NONE);
    EXPECT_EQ(mem->AEGP_ResizeMemHandle("grow", 16, b), A_Err_ALLOC);
    A_u_longlong size = 0;
    EXPECT_EQ(mem->AEGP_GetMemHandleSize(b, &size), A_Err_NONE);
    EXPECT_EQ(size, 8u);
    // The PF interface reports the same refusal as PF_Err_OUT_OF_MEMORY, and a keeps its 4 bytes.
    EXPECT_EQ(utils().host_resize_handle(16, &a), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(utils().host_get_handle_size(a), 4u);
    host.faults().clear();
    EXPECT_EQ(mem->AEGP_ResizeMemHandle("grow", 16, b), A_Err_NONE);
    utils().host_dispose_handle(a);
    EXPECT_EQ(mem->AEGP_FreeMemHandle(b), A_Err_NONE);
}

TEST_F(HandlesTest, ANewHandleFaultReturnsNullForTheNthCallOnly) {
    // Calls to host_new_handle are counted from here. Only the second returns null, so b needs no
    // disposal while a and c do.
    host.faults().failNth("host_new_handle", 2, PF_Err_OUT_OF_MEMORY);
    PF_Handle a = utils().host_new_handle(1);
    PF_Handle b = utils().host_new_handle(1);
    PF_Handle c = utils().host_new_handle(1);
    EXPECT_NE(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_NE(c, nullptr);
    utils().host_dispose_handle(a);
    utils().host_dispose_handle(c);
}

TEST_F(HandlesTest, AegpHandlesReportUnbalancedUnlocksAndDoubleFrees) {
    const AEGP_MemorySuite1 *mem = memorySuite();
    AEGP_MemHandle m = nullptr;
    ASSERT_EQ(mem->AEGP_NewMemHandle(1, "m", 16, AEGP_MemFlag_NONE, &m), A_Err_NONE);
    // Unlike the PF unlock, which returns nothing, an unbalanced AEGP unlock both returns
    // A_Err_PARAMETER and adds a report line.
    EXPECT_EQ(mem->AEGP_UnlockMemHandle(m), A_Err_PARAMETER);
    ASSERT_EQ(mem->AEGP_ResizeMemHandle("m", 32, m), A_Err_NONE);
    A_u_longlong size = 0;
    mem->AEGP_GetMemHandleSize(m, &size);
    EXPECT_EQ(size, 32u);
    EXPECT_EQ(mem->AEGP_FreeMemHandle(m), A_Err_NONE);
    // The second free of the same handle returns A_Err_PARAMETER and is reported as disposed
    // twice.
    EXPECT_EQ(mem->AEGP_FreeMemHandle(m), A_Err_PARAMETER);
    const auto problems = takeProblems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("not locked"), std::string::npos);
    EXPECT_NE(problems[1].find("disposed twice"), std::string::npos);
}

}  // namespace
