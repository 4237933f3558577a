/*
 * Tests the semaphore layer over OsSema pointers and the numbered layer that keeps semaphores in a
 * table by id. Each fixture brings the runtime up, deletes at teardown what the test created, and
 * checks that the live semaphore count is back at its starting value. The holder helpers of
 * OsSemaTest run a second thread that owns a mutex until the test tells it to end, which is how
 * mutex ownership across threads is tested. SmTest also compares the per-kind counts of the table
 * and resets the overload check and hook, which apply to the whole program.
 */
#include "platform/sched/os_sema.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/sched/q_sm.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Semaphores made through Counting or Mutex are deleted in TearDown. A test that creates one
// another way must either push it onto m_vecSems itself or delete it itself.
class OsSemaTest : public ::testing::Test {
protected:
    void SetUp() override {
        SchedRuntimeUp();
        m_uiLiveBefore = qelSemaLiveNumGet();
    }
    void TearDown() override {
        for (OsSema *pstSem : m_vecSems) {
            // Every delete must succeed, so a test must not end with a mutex still held by a live
            // thread.
            EXPECT_EQ(QEL_SemaDelete(pstSem), 0u);
        }
        EXPECT_EQ(qelSemaLiveNumGet(), m_uiLiveBefore);
    }
    // A failed create is reported, but the pointer is still pushed, so the delete of it in
    // TearDown fails as well.
    OsSema *Counting(int32_t iInit) {
        OsSema *pstSem = nullptr;
        EXPECT_EQ(QEL_SemaCreate("test", iInit, 0, &pstSem), 0u);
        m_vecSems.push_back(pstSem);
        return pstSem;
    }
    OsSema *Mutex() {
        OsSema *pstSem = nullptr;
        EXPECT_EQ(QEL_SemaMCreate(0, 0, &pstSem), 0u);
        m_vecSems.push_back(pstSem);
        return pstSem;
    }
    // Another thread takes the mutex and holds it until HolderEnd; it gives the mutex back before
    // it ends only when bGiveBack. Returns once the mutex is taken.
    void HolderStart(OsSema *pstMutex, bool bGiveBack) {
        // The first semaphore tells the test thread that the holder owns the mutex. The second,
        // kept in the member, releases the holder in HolderEnd. Both are recorded for deletion in
        // TearDown.
        OsSema *pstTaken = Counting(0);
        m_pstHolderEnd = Counting(0);
        // The holder takes the mutex, signals, then waits on the end semaphore until HolderEnd
        // releases it. With bGiveBack false, the holder thread ends while it still owns the mutex.
        m_thHolder = std::thread([pstMutex, pstTaken, pstEnd = m_pstHolderEnd, bGiveBack] {
            EXPECT_EQ(QEL_SemaP(pstMutex, 0), 0u);
            EXPECT_EQ(QEL_SemaV(pstTaken), 0u);
            EXPECT_EQ(QEL_SemaP(pstEnd, 0), 0u);
            if (bGiveBack) {
                EXPECT_EQ(QEL_SemaV(pstMutex), 0u);
            }
        });
        // A bounded wait, so a holder that never gets the mutex fails the test instead of hanging
        // it.
        EXPECT_EQ(QEL_SemaP(pstTaken, 5000), 0u);
    }
    void HolderEnd() {
        EXPECT_EQ(QEL_SemaV(m_pstHolderEnd), 0u);
        // Joined so that the holder has ended before the test waits on the mutex or deletes it.
        m_thHolder.join();
    }

    std::vector<OsSema *> m_vecSems;
    uint32_t m_uiLiveBefore = 0;
    OsSema *m_pstHolderEnd = nullptr;
    std::thread m_thHolder;
};

TEST_F(OsSemaTest, WaitWithoutLimitEndsOnlyWithTheReleaseOfAnotherThread) {
    OsSema *pstSem = Counting(0);
    std::atomic<bool> bReleased{false};
    std::atomic<bool> bWokeEarly{false};
    std::atomic<uint32_t> uiResult{0xDEAD};
    std::thread waiter([&] {
        uint32_t uiRet = QEL_SemaP(pstSem, QEL_SEMA_WAIT_FOREVER);
        // Read after the wait returns. It is true only if the wait ended before the main thread
        // set the flag, which it does just ahead of its release.
        bWokeEarly = !bReleased.load();
        uiResult = uiRet;
    });
    // Gives the waiter time to block. A waiter that has not started waiting yet still finds the
    // count at 1 and passes.
    std::this_thread::sleep_for(milliseconds(30));
    bReleased = true;
    EXPECT_EQ(QEL_SemaV(pstSem), 0u);
    waiter.join();
    EXPECT_EQ(uiResult.load(), 0u);
    EXPECT_FALSE(bWokeEarly.load());
}

TEST_F(OsSemaTest, TimedWaitOnAnEmptySemaphoreEndsWith109AfterItsTime) {
    OsSema *pstSem = Counting(0);
    const auto tStart = Clock::now();
    // The limit is 20 ms. The lower bound below allows 1 ms of clock slack, and the upper bound
    // only catches a wait that ignored its limit.
    EXPECT_EQ(QEL_SemaP(pstSem, 20), QEL_ETIMEOUT);
    const auto tWaited = Clock::now() - tStart;
    EXPECT_GE(tWaited, milliseconds(19));
    EXPECT_LT(tWaited, milliseconds(5000));
    // A time-out is an ordinary outcome, not a failure report.
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_SemaP(pstSem, 1), QEL_ETIMEOUT);
    EXPECT_EQ(QEL_ErrnoGet(), 0u);
}

TEST_F(OsSemaTest, BinarySemaphoreCountIsNotCappedAtOne) {
    OsSema *pstSem = nullptr;
    ASSERT_EQ(QEL_SemaBCreate("bin", 1, 0, &pstSem), 0u);
    m_vecSems.push_back(pstSem);
    // Created with count 1, the two releases bring it to 3. Three non-blocking takes then succeed
    // and the fourth fails.
    EXPECT_EQ(QEL_SemaV(pstSem), 0u);
    EXPECT_EQ(QEL_SemaV(pstSem), 0u);
    EXPECT_EQ(QEL_SemaAsynP(pstSem), 0u);
    EXPECT_EQ(QEL_SemaAsynP(pstSem), 0u);
    EXPECT_EQ(QEL_SemaAsynP(pstSem), 0u);
    EXPECT_EQ(QEL_SemaAsynP(pstSem), QEL_EOSFAIL);
}

TEST_F(OsSemaTest, CreationRefusalsLeaveNoObject) {
    struct Case {
        const char *pscWhat;
        uint32_t (*pfnCreate)(OsSema **);
        uint32_t uiExpect;
    };
    // Every case must return its refusal, leave the out pointer null and add no live semaphore.
    // The cases with a null out pointer ignore the pointer they are given. The lambdas capture
    // nothing, so each converts to the plain function pointer in Case.
    const Case astCases[] = {
        {"negative count", [](OsSema **pp) { return QEL_SemaCreate("n", -1, 0, pp); }, QEL_EINVAL},
        {"binary above 1", [](OsSema **pp) { return QEL_SemaBCreate("b", 2, 0, pp); }, QEL_EINVAL},
        {"binary negative", [](OsSema **pp) { return QEL_SemaBCreate("b", -1, 0, pp); },
         QEL_EINVAL},
        {"null out counting", [](OsSema **) { return QEL_SemaCreate("c", 0, 0, nullptr); },
         QEL_EINVAL},
        {"null out mutex", [](OsSema **) { return QEL_SemaMCreate(0, 0, nullptr); }, QEL_EINVAL},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        OsSema *pstSem = nullptr;
        EXPECT_EQ(stCase.pfnCreate(&pstSem), stCase.uiExpect);
        EXPECT_EQ(pstSem, nullptr);
        EXPECT_EQ(qelSemaLiveNumGet(), m_uiLiveBefore);
    }
}

TEST_F(OsSemaTest, NullObjectIsRefusedWith22) {
    // P, V and AsynP each report the refusal in errno as well as in their return value. Errno is
    // cleared before each call so the check sees only that call's report.
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_SemaP(nullptr, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_SemaV(nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_SemaAsynP(nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_SemaDelete(nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), 0u);  // refused without a report
}

TEST_F(OsSemaTest, MutexOwnerTakesItAgainAndOthersWaitUntilEveryTakeIsReleased) {
    OsSema *pstMutex = Mutex();
    ASSERT_EQ(QEL_SemaP(pstMutex, QEL_SEMA_WAIT_FOREVER), 0u);
    ASSERT_EQ(QEL_SemaP(pstMutex, 10), 0u);  // the owner does not block on itself

    // Makes a non-blocking take from a fresh thread, which never owns the mutex. A take that
    // succeeds is released at once, so the owner's count of takes is unchanged.
    auto fnOtherTry = [&] {
        uint32_t uiRet = 0;
        std::thread other([&] {
            uiRet = QEL_SemaAsynP(pstMutex);
            if (uiRet == 0) {
                EXPECT_EQ(QEL_SemaV(pstMutex), 0u);
            }
        });
        other.join();
        return uiRet;
    };
    // The owner took the mutex twice, so another thread is refused until both takes are released.
    // The third try is the first to succeed.
    EXPECT_EQ(fnOtherTry(), QEL_EOSFAIL);
    EXPECT_EQ(QEL_SemaV(pstMutex), 0u);
    EXPECT_EQ(fnOtherTry(), QEL_EOSFAIL);  // still held once
    EXPECT_EQ(QEL_SemaV(pstMutex), 0u);
    EXPECT_EQ(fnOtherTry(), 0u);
    // More releases than takes are refused.
    EXPECT_EQ(QEL_SemaV(pstMutex), QEL_EOSFAIL);
}

TEST_F(OsSemaTest, MutexHeldElsewhereTimesOutAndIsNotReleasedByANonOwner) {
    OsSema *pstMutex = Mutex();
    // The main thread takes the mutex here and owns it for the rest of the test.
    ASSERT_EQ(QEL_SemaP(pstMutex, 0), 0u);
    uint32_t uiTimed = 0;
    uint32_t uiForeignRelease = 0;
    std::thread other([&] {
        uiTimed = QEL_SemaP(pstMutex, 20);
        // Released by a thread that holds no take. The refusal leaves ownership with the main
        // thread, which the final release proves.
        uiForeignRelease = QEL_SemaV(pstMutex);
    });
    other.join();
    EXPECT_EQ(uiTimed, QEL_ETIMEOUT);
    EXPECT_EQ(uiForeignRelease, QEL_EOSFAIL);
    EXPECT_EQ(QEL_SemaV(pstMutex), 0u);
}

TEST_F(OsSemaTest, MutexAbandonedByAnEndedOwnerReports16OnceAndIsThenUsable) {
    OsSema *pstMutex = Mutex();
    // The owner thread takes the mutex and ends without releasing it.
    std::thread owner([&] { EXPECT_EQ(QEL_SemaP(pstMutex, 0), 0u); });
    owner.join();
    // The first take after the owner ended fails and is the only report of the abandonment. The
    // take after it succeeds.
    EXPECT_EQ(QEL_SemaP(pstMutex, 100), QEL_EOSFAIL);
    // The failed wait did not hand the mutex over: a release by this thread is refused.
    EXPECT_EQ(QEL_SemaV(pstMutex), QEL_EOSFAIL);
    EXPECT_EQ(QEL_SemaP(pstMutex, 100), 0u);
    EXPECT_EQ(QEL_SemaV(pstMutex), 0u);
}

TEST_F(OsSemaTest, WaiterOnAMutexIsToldWhenTheOwnerEndsWhileHoldingIt) {
    OsSema *pstMutex = Mutex();
    HolderStart(pstMutex, false);
    uint32_t uiWait = 0;
    // Waits on the mutex the holder keeps. The sleep lets the waiter block before the holder ends
    // without giving the mutex back.
    std::thread waiter([&] { uiWait = QEL_SemaP(pstMutex, 0); });
    std::this_thread::sleep_for(milliseconds(20));
    HolderEnd();
    waiter.join();
    EXPECT_EQ(uiWait, QEL_EOSFAIL);
}

TEST_F(OsSemaTest, DeletingAMutexHeldByAnotherThreadIsRefused) {
    // Created directly, not through Mutex, because this test deletes it itself and TearDown must
    // not delete it again.
    OsSema *pstMutex = nullptr;
    ASSERT_EQ(QEL_SemaMCreate(0, 0, &pstMutex), 0u);
    HolderStart(pstMutex, true);
    // Deleting the mutex while another thread holds it fails and leaves the object in place. Once
    // the holder has given it back and ended, the same delete succeeds.
    EXPECT_EQ(QEL_SemaDelete(pstMutex), QEL_EOSFAIL);
    HolderEnd();
    EXPECT_EQ(QEL_SemaDelete(pstMutex), 0u);
}

// ---------------------------------------------------------------------------------------------
// Numbered layer
// ---------------------------------------------------------------------------------------------

class SmTest : public ::testing::Test {
protected:
    void SetUp() override {
        SchedRuntimeUp();
        m_uiLiveBefore = qelSemaLiveNumGet();
        // The per-kind counts at the start of the test, which TearDown compares after deleting the
        // test's ids.
        ASSERT_EQ(QEL_GetSema4Stats(&m_stBefore), 0u);
    }
    void TearDown() override {
        for (uint32_t uiId : m_vecIds) {
            EXPECT_EQ(QEL_SmDelete(uiId), 0u) << uiId;
        }
        Sema4Stats stAfter{};
        EXPECT_EQ(QEL_GetSema4Stats(&stAfter), 0u);
        EXPECT_EQ(stAfter.uiBinaryNum, m_stBefore.uiBinaryNum);
        EXPECT_EQ(stAfter.uiCountNum, m_stBefore.uiCountNum);
        EXPECT_EQ(stAfter.uiMutexNum, m_stBefore.uiMutexNum);
        EXPECT_EQ(qelSemaLiveNumGet(), m_uiLiveBefore);
        // The overload switch and hook apply to the whole program. They are reset here so the
        // overload test's settings do not reach later tests.
        qelSmOverloadCheckSet(false);
        (void)SEM_OverloadHookReg(nullptr);
    }
    uint32_t Binary() {
        uint32_t uiId = 0;
        // A binary semaphore with initial count 0 in FIFO order. Its id is recorded for TearDown.
        EXPECT_EQ(QEL_SmBCreate("b", 0, QEL_SM_FIFO, &uiId), 0u);
        m_vecIds.push_back(uiId);
        return uiId;
    }

    std::vector<uint32_t> m_vecIds;
    uint32_t m_uiLiveBefore = 0;
    Sema4Stats m_stBefore{};
};

TEST_F(SmTest, NumberedSemaphoresWaitAndReleaseAcrossThreads) {
    uint32_t uiId = Binary();
    EXPECT_EQ(QEL_SmExist(uiId), 1u);
    uint32_t uiWait = 0xDEAD;
    // A take with limit 0 that ends on the release. The sleep lets the waiter block first.
    std::thread waiter([&] { uiWait = QEL_SmP(uiId, 0); });
    std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(QEL_SmV(uiId), 0u);
    waiter.join();
    EXPECT_EQ(uiWait, 0u);

    QEL_ErrnoSet(0);
    // The waiter consumed the release, so a 5 ms take times out. Unlike the pointer layer, this
    // layer leaves a code in errno on a time-out.
    EXPECT_EQ(QEL_SmP(uiId, 5), QEL_ETIMEOUT);
    EXPECT_EQ(QEL_ErrnoGet(), 109u);
}

TEST_F(SmTest, IdsOutsideTheTableOrWithoutASemaphoreAreRefused) {
    const uint32_t uiEmpty = 0;  // slot 0 never holds a semaphore
    // QEL_MAX_SEMA4 + 1 is past the table, and every call refuses it. QEL_SmExist answers 0, and
    // the id lookup returns QEL_ERROR.
    EXPECT_EQ(QEL_SmP(QEL_MAX_SEMA4 + 1, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_SmP(uiEmpty, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_SmV(QEL_MAX_SEMA4 + 1), QEL_EINVAL);
    EXPECT_EQ(QEL_SmV(uiEmpty), QEL_EINVAL);
    EXPECT_EQ(QEL_Sm_AsyP(QEL_MAX_SEMA4 + 1), QEL_EINVAL);
    EXPECT_EQ(QEL_SmDelete(QEL_MAX_SEMA4 + 1), QEL_EINVAL);
    EXPECT_EQ(QEL_SmDelete(uiEmpty), QEL_EINVAL);
    EXPECT_EQ(QEL_SmExist(QEL_MAX_SEMA4 + 1), 0u);
    EXPECT_EQ(QEL_GetOsalsmIDFromSmID(QEL_MAX_SEMA4 + 1), QEL_ERROR);

    uint32_t uiId = 0;
    EXPECT_EQ(QEL_SmBCreate("b", 0, QEL_SM_FIFO, nullptr), QEL_EINVAL);
    // Creation is also refused when both order flags are given together and when a binary count is
    // above 1.
    EXPECT_EQ(QEL_SmBCreate("b", 0, QEL_SM_FIFO | QEL_SM_PRIOR, &uiId), QEL_EINVAL);
    EXPECT_EQ(QEL_SmBCreate("b", 2, QEL_SM_FIFO, &uiId), QEL_EINVAL);
    EXPECT_EQ(QEL_SmMCreate("m", QEL_SM_FIFO | QEL_SM_PRIOR, &uiId), QEL_EINVAL);
}

TEST_F(SmTest, KindsAreCountedAndADeletedIdIsFreeAgain) {
    uint32_t uiBin = Binary();
    uint32_t uiCount = 0;
    ASSERT_EQ(QEL_SmCCreate("c", 3, 0, &uiCount), 0u);
    m_vecIds.push_back(uiCount);
    uint32_t uiMutex = 0;
    ASSERT_EQ(QEL_SmMCreate("m", QEL_SM_PRIOR | QEL_SM_INVERSION_SAFE, &uiMutex), 0u);
    m_vecIds.push_back(uiMutex);

    Sema4Stats stStats{};
    ASSERT_EQ(QEL_GetSema4Stats(&stStats), 0u);
    EXPECT_EQ(stStats.uiBinaryNum, m_stBefore.uiBinaryNum + 1);
    EXPECT_EQ(stStats.uiCountNum, m_stBefore.uiCountNum + 1);
    EXPECT_EQ(stStats.uiMutexNum, m_stBefore.uiMutexNum + 1);
    EXPECT_EQ(stStats.uiMaxNum, QEL_MAX_SEMA4);

    EXPECT_EQ(QEL_Sm_AsyP(uiCount), 0u);  // counting: initial count 3
    EXPECT_EQ(QEL_SmP(uiMutex, 0), 0u);
    EXPECT_EQ(QEL_SmP(uiMutex, 0), 0u);  // owner recursion
    EXPECT_EQ(QEL_SmV(uiMutex), 0u);
    EXPECT_EQ(QEL_SmV(uiMutex), 0u);

    // The lowest free id is handed out again.
    ASSERT_EQ(QEL_SmDelete(uiBin), 0u);
    // The binary id was pushed first, so it is erased from the front and TearDown does not delete
    // it a second time.
    m_vecIds.erase(m_vecIds.begin());
    EXPECT_EQ(QEL_SmExist(uiBin), 0u);
    uint32_t uiAgain = Binary();
    EXPECT_EQ(uiAgain, uiBin);
}

TEST_F(SmTest, TheTableHoldsItsMaximumAndRefusesTheNextWithoutLeaking) {
    Sema4Stats stStats{};
    ASSERT_EQ(QEL_GetSema4Stats(&stStats), 0u);
    // Ids already in use, including any held by the runtime, so the loop fills exactly the slots
    // that remain.
    const uint32_t uiUsed = stStats.uiBinaryNum + stStats.uiCountNum + stStats.uiMutexNum;
    for (uint32_t i = uiUsed; i < QEL_MAX_SEMA4; ++i) {
        Binary();
    }
    const uint32_t uiLive = qelSemaLiveNumGet();
    uint32_t uiId = 0xDEAD;
    // With the table full, the create fails with QEL_ENOMEM and leaves the out id unchanged.
    EXPECT_EQ(QEL_SmCCreate("over", 0, 0, &uiId), QEL_ENOMEM);
    EXPECT_EQ(uiId, 0xDEADu);
    EXPECT_EQ(qelSemaLiveNumGet(), uiLive);  // the refused semaphore was deleted
}

TEST_F(SmTest, OverloadAlarmRisesAboveNinetyPercentAndClearsAtEighty) {
    // The hook lambda captures nothing, so it reaches the events through this static. The vector
    // is cleared because a static keeps its contents from an earlier run of the test.
    static std::vector<uint32_t> s_vecEvents;
    s_vecEvents.clear();
    (void)SEM_OverloadHookReg([](uint32_t uiEvent, uint32_t uiMax, uint32_t uiFree, uint32_t) {
        EXPECT_EQ(uiMax, QEL_MAX_SEMA4);
        (void)uiFree;
        s_vecEvents.push_back(uiEvent);
    });
    qelSmOverloadCheckSet(true);
    Sema4Stats stStats{};
    ASSERT_EQ(QEL_GetSema4Stats(&stStats), 0u);
    const uint32_t uiUsed = stStats.uiBinaryNum + stStats.uiCountNum + stStats.uiMutexNum;
    // These thresholds are percentages of the table size with integer division. For example, a
    // table of 200 with 90 and 10 percent would give an upper threshold of 180 and a lower one of
    // 160.
    const uint32_t uiUpper = QEL_MAX_SEMA4 * QEL_SEM_OVERLOAD_PERCENT / 100;
    const uint32_t uiLower =
        QEL_MAX_SEMA4 * (QEL_SEM_OVERLOAD_PERCENT - QEL_SEM_CRITICAL_PERCENT) / 100;
    for (uint32_t i = uiUsed; i < uiUpper; ++i) {
        Binary();
    }
    EXPECT_TRUE(s_vecEvents.empty());
    Binary();  // one above the upper threshold
    Binary();  // no second alarm while overloaded
    ASSERT_EQ(s_vecEvents.size(), 1u);
    EXPECT_EQ(s_vecEvents[0], QEL_SM_EVENT_OVERLOAD);
    // Down to the lower threshold: the alarm clears once.
    while (uiUsed + m_vecIds.size() > uiLower) {
        ASSERT_EQ(QEL_SmDelete(m_vecIds.back()), 0u);
        m_vecIds.pop_back();
    }
    ASSERT_EQ(s_vecEvents.size(), 2u);
    EXPECT_EQ(s_vecEvents[1], QEL_SM_EVENT_RECOVER);
}

TEST_F(SmTest, StatisticsCountOnlyWhileSwitchedOn) {
    uint32_t uiId = Binary();
    // While counting is on, the semaphore gets one V and two P, the second of which times out,
    // which gives the totals checked below. The call with 1 stops the counting before the last
    // take.
    ASSERT_EQ(QEL_SetSmStatInfo(0), 0u);
    EXPECT_EQ(QEL_SmV(uiId), 0u);
    EXPECT_EQ(QEL_SmP(uiId, 1), 0u);
    EXPECT_EQ(QEL_SmP(uiId, 1), QEL_ETIMEOUT);
    ASSERT_EQ(QEL_SetSmStatInfo(1), 0u);
    EXPECT_EQ(QEL_SmP(uiId, 1), QEL_ETIMEOUT);  // not counted

    SmStatInfo stP{};
    ASSERT_EQ(QEL_GetSmStatInfo(QEL_SM_STAT_P, &stP), 0u);
    EXPECT_EQ(stP.uiCount, 2u);
    EXPECT_EQ(stP.uiCountFail, 1u);
    EXPECT_EQ(stP.uiContinueFail, 1u);
    SmStatInfo stV{};
    ASSERT_EQ(QEL_GetSmStatInfo(QEL_SM_STAT_V, &stV), 0u);
    EXPECT_EQ(stV.uiCount, 1u);
    EXPECT_EQ(QEL_GetSmStatInfo(QEL_SM_STAT_BUTT, &stV), QEL_EINVAL);
    EXPECT_EQ(QEL_GetSmStatInfo(QEL_SM_STAT_P, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_SetSmStatInfo(2), QEL_EINVAL);
}

// Every case renders with argument 1 and must report state 2. When both order flags are given,
// only FIFO is shown, and DELETE_SAFE without an order flag renders as ERROR.
TEST(SmFlagsText, RendersTheOrderAndTheOptions) {
    struct Case {
        uint32_t ulFlags;
        const char *pscText;
    };
    const Case astCases[] = {
        {QEL_SM_FIFO, "FIFO"},
        {QEL_SM_PRIOR | QEL_SM_DELETE_SAFE, "PRIOR | DELETE_SAFE"},
        {QEL_SM_FIFO | QEL_SM_PRIOR | QEL_SM_INVERSION_SAFE | QEL_SM_GLOBAL,
         "FIFO | INVERSION_SAFE | GLOBAL"},
        {QEL_SM_DELETE_SAFE, "ERROR"},
    };
    for (const Case &stCase : astCases) {
        char acText[64];
        // Starts at 0xFF so the check proves that the call writes the state.
        uint32_t uiState = 0xFF;
        EXPECT_EQ(qelSmFlagsToText(stCase.ulFlags, 1, acText, sizeof(acText), &uiState), 0u);
        EXPECT_STREQ(acText, stCase.pscText);
        EXPECT_EQ(uiState, 2u);
    }
}

}  // namespace
