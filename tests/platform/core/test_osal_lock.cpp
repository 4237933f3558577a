/*
 * Tests the lock wrapper: its owner may take it again, other threads fail to try it until every
 * take is released, releases by a thread that does not hold it and deletes from another thread are
 * refused, a lock left held by an ended thread passes to the next taker, and empty words or null
 * pointers give error results.
 */
#include "platform/core/osal_lock.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

// Tries from a new thread, so the caller's ownership does not count, and releases at once on
// success so the lock's state is unchanged.
uint32_t TryElsewhere(OSAL_LOCK *puvLock) {
    uint32_t uiResult = 99;
    std::thread t([&] {
        uiResult = OSAL_LockTryLock(puvLock);
        if (uiResult == 0) {
            OSAL_LockUnlock(puvLock, 0);
        }
    });
    t.join();
    return uiResult;
}

}  // namespace

TEST(OsalLock, OwnerRetakesAndOthersTryInVainUntilTheMatchingUnlocks) {
    OSAL_LOCK uvLock = 0;
    ASSERT_EQ(OSAL_LockCreate(&uvLock), 0u);
    ASSERT_NE(uvLock, 0u);
    const uint32_t uiKey = OSAL_LockLock(&uvLock);
    EXPECT_EQ(uiKey, 0u);
    EXPECT_EQ(OSAL_LockTryLock(&uvLock), 0u);
    EXPECT_EQ(OSAL_LockP(&uvLock), OSAL_LOCKP_TAKEN);

    // Three takes so far (Lock, TryLock, P), so three releases are needed: after one or two,
    // another thread still fails, and only after the third does the try succeed.
    EXPECT_EQ(TryElsewhere(&uvLock), 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_LockV(&uvLock), 1u);
    EXPECT_EQ(TryElsewhere(&uvLock), 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_LockUnlock(&uvLock, uiKey), 1u);
    EXPECT_EQ(TryElsewhere(&uvLock), 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_LockUnlock(&uvLock, uiKey), 1u);
    EXPECT_EQ(TryElsewhere(&uvLock), 0u);

    EXPECT_EQ(OSAL_LockUnlock(&uvLock, 0), 0u);  // not held: the release fails
    EXPECT_EQ(OSAL_LockDelete(&uvLock), 0u);
    // A successful delete zeroes the word.
    EXPECT_EQ(uvLock, 0u);
}

TEST(OsalLock, ReleaseByANonHolderFails) {
    OSAL_LOCK uvLock = 0;
    ASSERT_EQ(OSAL_LockCreate(&uvLock), 0u);
    OSAL_LockLock(&uvLock);
    uint32_t uiForeign = 99;
    std::thread t([&] { uiForeign = OSAL_LockV(&uvLock); });
    t.join();
    // The main thread still holds the lock, and the foreign V returns 0.
    EXPECT_EQ(uiForeign, 0u);
    // Deleting a lock that another thread holds is refused and leaves it usable.
    uint32_t uiDelete = 99;
    std::thread d([&] { uiDelete = OSAL_LockDelete(&uvLock); });
    d.join();
    EXPECT_EQ(uiDelete, 14u);
    EXPECT_NE(uvLock, 0u);
    // The main thread still holds it, so its release returns 1 and the delete can then succeed.
    EXPECT_EQ(OSAL_LockUnlock(&uvLock, 0), 1u);
    EXPECT_EQ(OSAL_LockDelete(&uvLock), 0u);
}

TEST(OsalLock, AbandonedLockPassesToTheNextTaker) {
    OSAL_LOCK uvLock = 0;
    ASSERT_EQ(OSAL_LockCreate(&uvLock), 0u);
    std::thread t([&] { OSAL_LockLock(&uvLock); });
    t.join();
    // The thread ended without unlocking; P reports the lock abandoned and the caller now holds
    // it, which is why V returns 1.
    EXPECT_EQ(OSAL_LockP(&uvLock), OSAL_LOCKP_ABANDONED);
    EXPECT_EQ(OSAL_LockV(&uvLock), 1u);
    EXPECT_EQ(OSAL_LockDelete(&uvLock), 0u);
}

TEST(OsalLock, EmptyWordsAndNullPointersAreSurvived) {
    OSAL_LOCK uvEmpty = 0;
    EXPECT_EQ(OSAL_LockCreate(nullptr), 22u);
    EXPECT_EQ(OSAL_LockDelete(nullptr), 14u);
    EXPECT_EQ(OSAL_LockDelete(&uvEmpty), 14u);
    EXPECT_EQ(OSAL_LockLock(&uvEmpty), 0u);
    EXPECT_EQ(OSAL_LockLock(nullptr), 0u);
    EXPECT_EQ(OSAL_LockUnlock(&uvEmpty, 0), 0u);
    EXPECT_EQ(OSAL_LockTryLock(&uvEmpty), 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_LockP(&uvEmpty), OSAL_LOCKP_FAILED);
    EXPECT_EQ(OSAL_LockV(nullptr), 0u);

    OSAL_LOCK uvLock = 0;
    ASSERT_EQ(OSAL_LockCreate(&uvLock), 0u);
    EXPECT_EQ(OSAL_LockDelete(&uvLock), 0u);
    EXPECT_EQ(OSAL_LockDelete(&uvLock), 14u);  // a second delete finds the word empty
}
