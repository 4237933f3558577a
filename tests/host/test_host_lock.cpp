#include "host/host_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "common/wait_for.h"

namespace {

int32_t TryFromOtherThread(HostLock *pstLock) {
    int32_t iResult = 99;
    std::thread t([&] {
        iResult = HostLockTryLock(pstLock);
        if (iResult != HOST_LOCK_FAILED) {
            HostLockUnlock(pstLock);
        }
    });
    t.join();
    return iResult;
}

}  // namespace

TEST(HostLock, OwnerRetakesAndOthersWaitForTheMatchingReleases) {
    HostLock *pstLock = HostLockCreate();
    ASSERT_NE(pstLock, nullptr);
    ASSERT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    ASSERT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    ASSERT_EQ(HostLockTryLock(pstLock), HOST_LOCK_TAKEN);

    for (int iHeld = 3; iHeld > 0; --iHeld) {
        EXPECT_EQ(TryFromOtherThread(pstLock), HOST_LOCK_FAILED) << iHeld;
        ASSERT_EQ(HostLockUnlock(pstLock), 0);
    }
    EXPECT_EQ(TryFromOtherThread(pstLock), HOST_LOCK_TAKEN);
    EXPECT_EQ(HostLockUnlock(pstLock), -1);  // nothing left to release
    EXPECT_EQ(HostLockDelete(pstLock), 0);
}

TEST(HostLock, ReleaseByAnotherThreadIsRefusedAndLeavesTheLockHeld) {
    HostLock *pstLock = HostLockCreate();
    ASSERT_NE(pstLock, nullptr);
    ASSERT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    int32_t iForeign = 99;
    std::thread t([&] { iForeign = HostLockUnlock(pstLock); });
    t.join();
    EXPECT_EQ(iForeign, -1);
    EXPECT_EQ(TryFromOtherThread(pstLock), HOST_LOCK_FAILED);
    EXPECT_EQ(HostLockUnlock(pstLock), 0);
    EXPECT_EQ(HostLockDelete(pstLock), 0);
}

TEST(HostLock, WaiterProceedsWhenTheHolderReleases) {
    HostLock *pstLock = HostLockCreate();
    ASSERT_NE(pstLock, nullptr);
    ASSERT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    std::atomic<bool> bGot{false};
    std::thread t([&] {
        if (HostLockLock(pstLock) == HOST_LOCK_TAKEN) {
            bGot = true;
            HostLockUnlock(pstLock);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(bGot.load());
    ASSERT_EQ(HostLockUnlock(pstLock), 0);
    t.join();
    EXPECT_TRUE(bGot.load());
    EXPECT_EQ(HostLockDelete(pstLock), 0);
}

TEST(HostLock, HolderThatEndsPassesTheLockOnAsAbandoned) {
    HostLock *pstLock = HostLockCreate();
    ASSERT_NE(pstLock, nullptr);
    std::thread t([&] {
        HostLockLock(pstLock);
        HostLockLock(pstLock);
    });
    t.join();
    EXPECT_EQ(HostLockLock(pstLock), HOST_LOCK_ABANDONED);
    // The new holder holds it once, whatever depth the dead holder had reached.
    EXPECT_EQ(HostLockUnlock(pstLock), 0);
    EXPECT_EQ(TryFromOtherThread(pstLock), HOST_LOCK_TAKEN);
    EXPECT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    EXPECT_EQ(HostLockUnlock(pstLock), 0);
    EXPECT_EQ(HostLockDelete(pstLock), 0);
}

// Only the locks of the thread that ends are passed on; those it took and released, and those
// other threads hold, are untouched by its end.
TEST(HostLock, AnEndingThreadPassesOnOnlyWhatItStillHolds) {
    HostLock *pstMine = HostLockCreate();
    HostLock *pstReleased = HostLockCreate();
    HostLock *pstKept = HostLockCreate();
    ASSERT_NE(pstMine, nullptr);
    ASSERT_NE(pstReleased, nullptr);
    ASSERT_NE(pstKept, nullptr);
    ASSERT_EQ(HostLockLock(pstMine), HOST_LOCK_TAKEN);
    std::thread t([&] {
        HostLockLock(pstReleased);
        HostLockUnlock(pstReleased);
        HostLockLock(pstKept);
    });
    t.join();
    EXPECT_EQ(TryFromOtherThread(pstMine), HOST_LOCK_FAILED);  // still the caller's
    EXPECT_EQ(HostLockLock(pstReleased), HOST_LOCK_TAKEN);
    EXPECT_EQ(HostLockLock(pstKept), HOST_LOCK_ABANDONED);
    for (HostLock *pstLock : {pstMine, pstReleased, pstKept}) {
        EXPECT_EQ(HostLockUnlock(pstLock), 0);
        EXPECT_EQ(HostLockDelete(pstLock), 0);
    }
}

TEST(HostLock, DeleteIsRefusedWhileAnotherThreadHoldsIt) {
    HostLock *pstLock = HostLockCreate();
    ASSERT_NE(pstLock, nullptr);
    std::atomic<bool> bHeld{false};
    std::atomic<bool> bRelease{false};
    std::thread t([&] {
        HostLockLock(pstLock);
        bHeld = true;
        while (!bRelease) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        HostLockUnlock(pstLock);
    });
    ASSERT_TRUE(WaitFor([&] { return bHeld.load(); }));
    EXPECT_EQ(HostLockDelete(pstLock), -1);
    bRelease = true;
    t.join();

    // Held by the caller itself, any number of times: deleted.
    ASSERT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    ASSERT_EQ(HostLockLock(pstLock), HOST_LOCK_TAKEN);
    EXPECT_EQ(HostLockDelete(pstLock), 0);
}

TEST(HostLock, NullIsRefused) {
    EXPECT_EQ(HostLockLock(nullptr), HOST_LOCK_FAILED);
    EXPECT_EQ(HostLockTryLock(nullptr), HOST_LOCK_FAILED);
    EXPECT_EQ(HostLockUnlock(nullptr), -1);
    EXPECT_EQ(HostLockDelete(nullptr), -1);
}
