/*
 * Checks three small runtime services: a lock object taken from the runtime's allocator, a seeded
 * random generator, and the board ID list. The lock may be taken again by the thread that holds it
 * but is refused to other threads. Random values stay below the bound and repeat for the same
 * seed. The board list reports no boards. The global allocator environment is registered at load
 * time, before any test creates a lock.
 */
#include "platform/core/qel_sysmisc.h"

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocator_env.h"
#include "platform/core/yrx_mem.h"

namespace {

// The lock objects come from the runtime's allocator.
const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new AllocatorEnv);

TEST(QelSysMisc, LockObjectExcludesOtherThreads) {
    OSAL_LOCK *puvLock = QEL_LockCreate();
    ASSERT_NE(nullptr, puvLock);
    EXPECT_NE(0u, *puvLock);
    EXPECT_EQ(0u, QEL_LockLock(puvLock));
    // The holder now owns the lock twice, so both unlocks below are needed before another thread
    // can take it.
    EXPECT_EQ(0u, QEL_LockTryLock(puvLock)) << "the holder may take it again";
    uint32_t uiOther = 0;
    // Joining before the check makes sure uiOther has been written.
    std::thread([&] { uiOther = QEL_LockTryLock(puvLock); }).join();
    EXPECT_NE(0u, uiOther);
    QEL_LockUnlock(puvLock);
    QEL_LockUnlock(puvLock);
    std::thread([&] {
        uiOther = QEL_LockTryLock(puvLock);
        // Unlocking inside the thread leaves the lock free for QEL_LockDelete.
        QEL_LockUnlock(puvLock);
    }).join();
    EXPECT_EQ(0u, uiOther);
    EXPECT_EQ(0u, QEL_LockDelete(puvLock));
    EXPECT_EQ(0u, QEL_Free(puvLock)) << "the word stays allocated after the delete";
}

TEST(QelSysMisc, RandomStaysInRangeAndRepeatsForASeed) {
    qelRandomSeed(42);
    std::vector<uint32_t> vFirst;
    for (int i = 0; i < 200; ++i) {
        uint32_t uiValue = qelRandom(10);
        ASSERT_LT(uiValue, 10u);
        vFirst.push_back(uiValue);
    }
    qelRandomSeed(42);
    std::vector<uint32_t> vSecond;
    for (int i = 0; i < 200; ++i) {
        vSecond.push_back(qelRandom(10));
    }
    EXPECT_EQ(vFirst, vSecond);
    // For seed 42, 200 draws below 10 are expected to reach all ten values.
    EXPECT_EQ(std::set<uint32_t>(vFirst.begin(), vFirst.end()).size(), 10u) << "every value occurs";
    // A bound of 0 yields 0.
    EXPECT_EQ(0u, qelRandom(0));
}

TEST(QelSysMisc, RandomIsSafeFromManyThreads) {
    std::atomic<int> iBad{0};
    std::vector<std::thread> vThreads;
    for (int t = 0; t < 4; ++t) {
        vThreads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                if (qelRandom(1000) >= 1000) {
                    ++iBad;
                }
            }
        });
    }
    for (std::thread &th : vThreads) {
        th.join();
    }
    EXPECT_EQ(0, iBad.load());
}

TEST(QelSysMisc, OneBoardOnly) {
    // The count starts at 9, so the check below shows the call wrote 0.
    uint32_t uiCount = 9;
    uint32_t auiIds[4];
    EXPECT_EQ(0u, QEL_BoardIdListGet(auiIds, 4, &uiCount));
    EXPECT_EQ(0u, uiCount);
    // Null output pointers are accepted when the buffer length is 0.
    EXPECT_EQ(0u, QEL_BoardIdListGet(nullptr, 0, nullptr));
}

}  // namespace
