#include "host/host_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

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

namespace {

// Until a taker sleeps on the lock (the state that only a waiter sets).
bool WaitForSleeper(const HostLightLock &stLock) {
    return WaitFor([&] { return stLock.uiState.load() == 2; });
}

}  // namespace

TEST(HostLightLock, HolderRetakesAndAnotherWaitsForTheMatchingReleases) {
    HostLightLock stLock{};
    HostLightLockTake(&stLock);
    HostLightLockTake(&stLock);
    EXPECT_TRUE(HostLightLockHeld(&stLock));
    std::atomic<bool> bGot{false};
    std::atomic<bool> bHeldThere{false};
    std::thread t([&] {
        bHeldThere = HostLightLockHeld(&stLock);
        HostLightLockTake(&stLock);
        bGot = true;
        HostLightLockRelease(&stLock);
    });
    ASSERT_TRUE(WaitForSleeper(stLock));
    HostLightLockRelease(&stLock);
    EXPECT_TRUE(HostLightLockHeld(&stLock));  // one take is left
    EXPECT_FALSE(bGot.load());
    HostLightLockRelease(&stLock);
    t.join();
    EXPECT_TRUE(bGot.load());
    EXPECT_FALSE(bHeldThere.load());
    EXPECT_FALSE(HostLightLockHeld(&stLock));
    EXPECT_EQ(stLock.uiState.load(), 0u);
}

namespace {

// Four threads run stretches of work under the lock, each entering and leaving it as fnStretch
// does around the work it is given (with the thread's and the round's number): no two stretches
// overlap, none is lost, and the lock ends free.
void ExpectStretchesNeverOverlap(
    HostLightLock &stLock,
    const std::function<void(int iThread, int iRound, const std::function<void()> &fnWork)>
        &fnStretch) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    uint64_t ullCount = 0;  // plain: only the holder touches it
    int iInside = 0;
    std::atomic<int> iOverlaps{0};
    std::vector<std::thread> aThreads;
    for (int i = 0; i < kThreads; ++i) {
        aThreads.emplace_back([&, i] {
            for (int r = 0; r < kRounds; ++r) {
                fnStretch(i, r, [&] {
                    if (++iInside != 1) {
                        iOverlaps++;
                    }
                    ullCount += 1;
                    if (r % 64 == 0) {
                        std::this_thread::yield();  // a holder that gets descheduled
                    }
                    --iInside;
                });
            }
        });
    }
    for (std::thread &t : aThreads) {
        t.join();
    }
    EXPECT_EQ(iOverlaps.load(), 0);
    EXPECT_EQ(ullCount, static_cast<uint64_t>(kThreads) * kRounds);
    EXPECT_EQ(stLock.uiState.load(), 0u);
}

}  // namespace

// Stretches of work under the lock never overlap, whoever takes it and however often.
TEST(HostLightLock, StretchesOfWorkNeverOverlap) {
    HostLightLock stLock{};
    ExpectStretchesNeverOverlap(stLock, [&](int, int, const std::function<void()> &fnWork) {
        HostLightLockTake(&stLock);
        fnWork();
        HostLightLockRelease(&stLock);
    });
}

// A hold takes only a free lock, the caller's own included, records no holder and never waits;
// letting go tells when a sleeping taker is to be woken, which the caller then does. An adopted
// hold is an ordinary take of the calling thread.
TEST(HostLightLock, HoldTakesOnlyAFreeLockAndLetGoTellsOfASleeper) {
    HostLightLock stLock{};
    ASSERT_TRUE(HostLightLockHold(&stLock));
    EXPECT_FALSE(HostLightLockHeld(&stLock));  // no holder is recorded
    EXPECT_FALSE(HostLightLockHold(&stLock));  // not again, not even by the same thread
    bool bHeldThere = true;
    std::thread([&] { bHeldThere = HostLightLockHold(&stLock); }).join();
    EXPECT_FALSE(bHeldThere);

    std::atomic<bool> bInside{false};
    std::thread t([&] {
        HostLightLockTake(&stLock);
        bInside = true;
        HostLightLockRelease(&stLock);
    });
    ASSERT_TRUE(WaitForSleeper(stLock));
    EXPECT_FALSE(bInside.load());
    EXPECT_TRUE(HostLightLockLetGo(&stLock));
    HostLightLockWake(&stLock);
    t.join();
    EXPECT_TRUE(bInside.load());

    ASSERT_TRUE(HostLightLockHold(&stLock));
    HostLightLockAdopt(&stLock);
    EXPECT_TRUE(HostLightLockHeld(&stLock));
    HostLightLockTake(&stLock);  // taken again by its holder
    HostLightLockRelease(&stLock);
    EXPECT_TRUE(HostLightLockHeld(&stLock));
    HostLightLockRelease(&stLock);
    EXPECT_FALSE(HostLightLockHeld(&stLock));
    ASSERT_TRUE(HostLightLockHold(&stLock));
    EXPECT_FALSE(HostLightLockLetGo(&stLock));  // nobody sleeps on it
    EXPECT_EQ(stLock.uiState.load(), 0u);
}

// Holders (some of which adopt their hold and release it as a take), mixed with takers that wait
// when a hold fails and with takers that wait at once.
TEST(HostLightLock, HeldAndTakenStretchesNeverOverlap) {
    HostLightLock stLock{};
    ExpectStretchesNeverOverlap(stLock, [&](int i, int r, const std::function<void()> &fnWork) {
        const int iWay = (i + r) % 3;
        const bool bHeld = iWay != 0 && HostLightLockHold(&stLock);
        const bool bAdopted = bHeld && iWay == 2;
        if (bAdopted) {
            HostLightLockAdopt(&stLock);
        } else if (!bHeld) {
            HostLightLockTake(&stLock);
        }
        fnWork();
        if (bHeld && !bAdopted) {
            if (HostLightLockLetGo(&stLock)) {
                HostLightLockWake(&stLock);
            }
        } else {
            HostLightLockRelease(&stLock);
        }
    });
}

// In a process that has one thread the lock is taken with plain stores; a thread created while
// it is held must still wait for its release, and get it then.
int LightLockAcrossTheFirstThread() {
    if (!__libc_single_threaded) {
        return 2;
    }
    HostLightLock stLock{};
    HostLightLockTake(&stLock);
    std::atomic<bool> bGot{false};
    std::thread t([&] {
        HostLightLockTake(&stLock);
        bGot = true;
        HostLightLockRelease(&stLock);
    });
    if (!WaitForSleeper(stLock) || bGot.load()) {
        return 3;
    }
    HostLightLockRelease(&stLock);
    t.join();
    return bGot.load() && stLock.uiState.load() == 0 ? 0 : 4;
}

TEST(HostLightLockDeathTest, ThreadCreatedWhileHeldWaitsForTheRelease) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(exit(LightLockAcrossTheFirstThread()), ::testing::ExitedWithCode(0), "");
}
