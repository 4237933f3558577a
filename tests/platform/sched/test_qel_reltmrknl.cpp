/*
 * Tests the relative timer wheel and the kernel built on it. WheelTest drives a private wheel over
 * slots and nodes the test owns: it inserts, removes and advances by hand, then checks expiry
 * lists, slot lists and remaining ticks, and it runs a long random sequence against a sorted map
 * of due ticks. KernelTest brings up the shared runtime once and calls qelRelTmTickProc directly,
 * so timers fire synchronously inside that call. Callbacks log into globals that SetUp clears.
 * TearDown checks that each kernel test gave back every pool node, comparing against the free
 * count taken in SetUp.
 */
#include "platform/sched/qel_reltmrknl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/sched/qel_tick.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The wheel on its own: a private wheel and nodes owned by the test.

class WheelTest : public ::testing::Test {
protected:
    // Every test gets fresh value-initialised slots. The wheel only points at the vector's
    // storage, so the vector must not be resized after this.
    void SetUp() override {
        m_vecSlots.assign(QEL_RELTMR_SLOT_NUM, RelTimerSlot{});
        m_stWheel.pstSlots = m_vecSlots.data();
    }

    // m_vecNodes owns the nodes, so they outlive their time in the wheel. The first user word
    // carries the id that Advance reports.
    RelTimerNode *NewNode(uint32_t uiPeriod, uintptr_t uvId) {
        m_vecNodes.push_back(std::make_unique<RelTimerNode>());
        RelTimerNode *pstNode = m_vecNodes.back().get();
        pstNode->uiPeriod = uiPeriod;
        pstNode->auvUser[0] = uvId;
        return pstNode;
    }

    // The period is in ticks. The wheel derives the slot and list from it, the cursor and
    // uiTickPass.
    RelTimerNode *Insert(uint32_t uiPeriod, uintptr_t uvId) {
        RelTimerNode *pstNode = NewNode(uiPeriod, uvId);
        qelRelTmWheelInsertIn(&m_stWheel, pstNode);
        return pstNode;
    }

    // Advances and returns the ids of the nodes that expired, in expiry order.
    std::vector<uintptr_t> Advance(uint32_t uiTicks) {
        // Expired nodes are linked into this local list and drained here, and every node popped
        // must already be marked out.
        RelTimerList stExpired{nullptr, nullptr};
        qelRelTmWheelAdvance(&m_stWheel, uiTicks, &stExpired);
        std::vector<uintptr_t> vecIds;
        while (RelTimerNode *pstNode = qelRelTmListPop(&stExpired)) {
            EXPECT_EQ(pstNode->ucState, QEL_RELTMR_OUT);
            vecIds.push_back(pstNode->auvUser[0]);
        }
        return vecIds;
    }

    // If the wheel refuses the query, the test fails and whatever was written, 0 if nothing, is
    // returned.
    uint32_t Remain(const RelTimerNode *pstNode) {
        uint32_t uiTicks = 0;
        EXPECT_EQ(qelRelTmWheelRemainGet(&m_stWheel, pstNode, &uiTicks), 0u);
        return uiTicks;
    }

    std::vector<RelTimerSlot> m_vecSlots;
    RelTimerWheel m_stWheel;
    std::vector<std::unique_ptr<RelTimerNode>> m_vecNodes;
};

// The tests index slots by period mod 1024. A period of exactly 1024 lands back on slot 0's short
// list, while 1025 lands on slot 1 with a full turn to wait, so it goes on the long list with a
// due code of slot plus 1024 per turn.
TEST_F(WheelTest, OneTurnGoesToTheShortListAndOneTickMoreToTheLongList) {
    RelTimerNode *pstShort = Insert(1024, 1);
    RelTimerNode *pstLong = Insert(1025, 2);
    EXPECT_EQ(pstShort->uiList, 0u);
    EXPECT_EQ(m_vecSlots[0].pstShort, pstShort);
    EXPECT_EQ(m_vecSlots[0].uiShortNum, 1u);
    EXPECT_EQ(pstLong->uiList, 1u);
    EXPECT_EQ(m_vecSlots[1].pstLong, pstLong);
    EXPECT_EQ(pstLong->uiDueCode, 1u + 1024u);  // slot 1, one turn
    EXPECT_EQ(pstShort->ucState, QEL_RELTMR_TICKING);

    // After 1023 ticks both timers are pending. Tick 1024 fires the short node and tick 1025 the
    // long one, which also empties slot 1's long count.
    EXPECT_TRUE(Advance(1023).empty());
    EXPECT_EQ(Advance(1), std::vector<uintptr_t>{1});
    EXPECT_EQ(Advance(1), std::vector<uintptr_t>{2});
    EXPECT_EQ(m_vecSlots[1].uiLongNum, 0u);
}

// A period of 3000 is two turns plus slot 952. Long lists are pushed at the head, so nodes with
// equal due ticks expire in reverse insertion order.
TEST_F(WheelTest, EqualLongTimersStandLastInsertedFirst) {
    Insert(3000, 1);
    Insert(3000, 2);
    Insert(3000, 3);
    const RelTimerSlot &stSlot = m_vecSlots[3000 % 1024];
    ASSERT_EQ(stSlot.uiLongNum, 3u);
    EXPECT_EQ(stSlot.pstLong->auvUser[0], 3u);
    EXPECT_TRUE(Advance(2999).empty());
    EXPECT_EQ(Advance(1), (std::vector<uintptr_t>{3, 2, 1}));
}

// Three long nodes share slot 976 (2000 mod 1024), with due ticks two and five turns apart.
TEST_F(WheelTest, RemovingTheFirstLongNodeKeepsTheNextOnesTick) {
    RelTimerNode *pstFirst = Insert(2000, 1);
    RelTimerNode *pstSecond = Insert(2000 + 2 * 1024, 2);
    RelTimerNode *pstThird = Insert(2000 + 5 * 1024, 3);
    const RelTimerSlot &stSlot = m_vecSlots[2000 % 1024];
    // The slot's running sum counts each node's due code but the slot index only once. Removals
    // must keep this sum, and the remaining time of the nodes behind them, consistent.
    EXPECT_EQ(stSlot.uiLongSum,
              pstThird->uiDueCode + pstSecond->uiDueCode + pstFirst->uiDueCode - 2 * (2000 % 1024));
    // Removing the head unlinks it and nulls its next pointer, and it must not shift the second
    // node's remaining 4048 ticks.
    qelRelTmWheelRemoveFrom(&m_stWheel, pstFirst);
    EXPECT_EQ(pstFirst->pstNext, nullptr);
    EXPECT_EQ(Remain(pstSecond), 2000u + 2 * 1024);
    qelRelTmWheelRemoveFrom(&m_stWheel, pstThird);  // the last node: the sum follows
    EXPECT_EQ(stSlot.uiLongSum, pstSecond->uiDueCode);
    EXPECT_TRUE(Advance(2000 + 2 * 1024 - 1).empty());
    EXPECT_EQ(Advance(1), std::vector<uintptr_t>{2});
}

// A zero period is raised to one tick, so the timer fires on the very next advance.
TEST_F(WheelTest, ZeroPeriodAndUnprocessedTicks) {
    RelTimerNode *pstZero = Insert(0, 1);
    EXPECT_EQ(Remain(pstZero), 1u);
    EXPECT_EQ(Advance(1), std::vector<uintptr_t>{1});

    // VCLK is three ticks ahead: the timer counts from VCLK's tick.
    m_stWheel.uiTickPass = 3;
    // With uiTickPass 3, the due tick is cursor + 3 + 5 = 8. Remain still reports 5, because it
    // counts from where VCLK already stands.
    RelTimerNode *pstFive = Insert(5, 2);
    EXPECT_EQ(Remain(pstFive), 5u);
    // A zero period plus 3 passed ticks gives due tick 3, which is inside the ticks already
    // counted, so Remain is 0.
    RelTimerNode *pstNow = Insert(0, 3);
    EXPECT_EQ(Remain(pstNow), 0u);  // due within the ticks already counted
    // Advancing the 3 counted ticks fires it and resets uiTickPass to 0. The five-tick node is
    // then 8 - 3 = 5 ticks away.
    EXPECT_EQ(Advance(3), std::vector<uintptr_t>{3});
    EXPECT_EQ(m_stWheel.uiTickPass.load(), 0u);
    EXPECT_EQ(Remain(pstFive), 5u);
    EXPECT_EQ(Advance(5), std::vector<uintptr_t>{2});
}

// One 1100-tick advance expires the nodes in due order, whatever order they were inserted in. This
// includes 1030, which spent a turn on a long list.
TEST_F(WheelTest, BatchProcessesEveryTickInOrder) {
    Insert(7, 7);
    Insert(2, 2);
    Insert(1030, 1030);
    Insert(5, 5);
    EXPECT_EQ(Advance(1100), (std::vector<uintptr_t>{2, 5, 7, 1030}));
}

TEST_F(WheelTest, CatchUpDueTickThatAlreadyPassedFiresOnTheNextTick) {
    // The node is built by hand with a recorded due tick of 0 while the cursor moves to 50. Its
    // next due tick, 10, is therefore in the past when it is inserted.
    RelTimerNode *pstNode = NewNode(10, 1);
    pstNode->ucMode = QEL_RELTIMER_LOOP | QEL_RELTIMER_CYCLE_RECORD;
    pstNode->uiDueTick = 0;
    EXPECT_TRUE(Advance(50).empty());
    // Due tick 0 + 10 lies 40 ticks behind the cursor.
    qelRelTmWheelInsertIn(&m_stWheel, pstNode);
    // A due tick behind the cursor is clamped to the next tick. It is neither skipped nor pushed
    // back a full turn.
    EXPECT_EQ(Remain(pstNode), 1u);
    EXPECT_EQ(Advance(1), std::vector<uintptr_t>{1});
}

// With a threshold of 2 per list, the third timer due at tick 4 is moved to tick 5 instead of
// joining the full list.
TEST_F(WheelTest, BalancingMovesATimerPastAFullList) {
    m_stWheel.uiBalanceOn = 1;
    m_stWheel.uiBalanceThreshold = 2;
    Insert(4, 1);
    Insert(4, 2);
    RelTimerNode *pstMoved = Insert(4, 3);
    EXPECT_EQ(Remain(pstMoved), 5u);
    EXPECT_EQ(Advance(4), (std::vector<uintptr_t>{1, 2}));
    EXPECT_EQ(Advance(1), std::vector<uintptr_t>{3});
}

// Random inserts, removals and batches against a sorted reference of due ticks.
TEST_F(WheelTest, RandomOperationsMatchASortedReference) {
    // The fixed seed keeps the operation sequence, and any failure, reproducible.
    std::mt19937 oRand(20240611);
    std::map<uintptr_t, uint32_t> mapDue;  // id -> absolute due tick
    std::map<uintptr_t, RelTimerNode *> mapNode;
    // ullCursor counts the ticks advanced so far. Comparisons use its low 32 bits with unsigned
    // wrap-around.
    uint64_t ullCursor = 0;
    uintptr_t uvNextId = 1;
    // Periods come in five shapes, so zero periods, short lists, turn boundaries and long lists
    // all get exercised.
    auto fnPeriod = [&]() -> uint32_t {
        switch (oRand() % 5) {
            case 4: {
                // Crowds the long lists of two slots, whatever the cursor.
                const uint32_t uiSlot = 5 + oRand() % 2;
                // uiAhead is where the wheel counts from. Adding (slot - uiAhead) mod 1024 to
                // whole turns makes the due tick land on slot 5 or 6 after 1 to 6 turns.
                const uint32_t uiAhead = static_cast<uint32_t>(ullCursor) + m_stWheel.uiTickPass;
                return 1024 * (1 + oRand() % 6) + ((uiSlot - uiAhead) & 1023);
            }
            case 0:
                return oRand() % 8;  // due within a few ticks, 0 included
            case 1:
                return 1020 + oRand() % 10;  // around one turn
            case 2:
                return oRand() % 1024;
            default:
                return oRand() % 6000;  // several turns: long lists
        }
    };
    // Half the steps insert, a fifth remove a random live node and the rest advance. A removal
    // step with nothing live advances instead.
    for (int iStep = 0; iStep < 20000; ++iStep) {
        const uint32_t uiOp = oRand() % 10;
        if (uiOp < 5) {
            if (oRand() % 8 == 0) {
                // Now and then VCLK is set 0 to 3 ticks ahead before an insert.
                m_stWheel.uiTickPass = oRand() % 4;
            }
            const uint32_t uiPeriod = fnPeriod();
            const uintptr_t uvId = uvNextId++;
            RelTimerNode *pstNode = Insert(uiPeriod, uvId);
            // This is the reference model: due = cursor + max(1, period + tickPass). For example,
            // period 0 gives one tick with tickPass 0 and two ticks with tickPass 2.
            const uint32_t uiDelay = std::max<uint32_t>(1, uiPeriod + m_stWheel.uiTickPass);
            mapDue[uvId] = static_cast<uint32_t>(ullCursor) + uiDelay;
            mapNode[uvId] = pstNode;
        } else if (uiOp < 7 && !mapNode.empty()) {
            auto itNode = mapNode.begin();
            std::advance(itNode, oRand() % mapNode.size());
            // The expected remaining time is the distance to the due tick minus the passed ticks,
            // floored at zero. A due tick 5 ahead with tickPass 3 gives 2.
            const uint32_t uiLeft = mapDue[itNode->first] - static_cast<uint32_t>(ullCursor);
            const uint32_t uiPass = m_stWheel.uiTickPass;
            ASSERT_EQ(Remain(itNode->second), uiLeft > uiPass ? uiLeft - uiPass : 0);
            qelRelTmWheelRemoveFrom(&m_stWheel, itNode->second);
            mapDue.erase(itNode->first);
            mapNode.erase(itNode);
        } else {
            // Most batches are 1 to 20 ticks. One in sixteen runs up to 3000 ticks, to cross
            // several turns.
            const uint32_t uiTicks = oRand() % 16 == 0 ? 1 + oRand() % 3000 : 1 + oRand() % 20;
            std::vector<uintptr_t> vecGot = Advance(uiTicks);
            // Batches come out tick by tick.
            for (size_t i = 1; i < vecGot.size(); ++i) {
                // Distances from the pre-batch cursor must never decrease along the expiry list,
                // so nodes come out tick by tick.
                ASSERT_LE(mapDue[vecGot[i - 1]] - static_cast<uint32_t>(ullCursor),
                          mapDue[vecGot[i]] - static_cast<uint32_t>(ullCursor));
            }
            // Every live node within uiTicks of the cursor must expire, and no other node may.
            std::set<uintptr_t> setWant;
            for (const auto &[uvId, uiDue] : mapDue) {
                if (uiDue - static_cast<uint32_t>(ullCursor) <= uiTicks) {
                    setWant.insert(uvId);
                }
            }
            ASSERT_EQ(std::set<uintptr_t>(vecGot.begin(), vecGot.end()), setWant)
                << "step " << iStep << " cursor " << ullCursor << " ticks " << uiTicks;
            // Equal sizes rule out a node being reported twice, which the set comparison alone
            // would hide.
            ASSERT_EQ(vecGot.size(), setWant.size());
            for (uintptr_t uvId : vecGot) {
                mapDue.erase(uvId);
                mapNode.erase(uvId);
            }
            // The cursor moves only after the checks, because every distance above is measured
            // from the start of the batch.
            ullCursor += uiTicks;
        }
        // The earliest expiry, which the runtime's clock sleeps until.
        uint32_t uiNext = 0;
        if (mapDue.empty()) {
            // With no live node, the wheel returns QEL_ERROR instead of a due time.
            ASSERT_EQ(qelRelTmWheelNextDue(&m_stWheel, &uiNext), QEL_ERROR);
        } else {
            // The expected next due is the smallest distance from the cursor over all live nodes.
            uint32_t uiWant = UINT32_MAX;
            for (const auto &[uvId, uiDue] : mapDue) {
                uiWant = std::min(uiWant, uiDue - static_cast<uint32_t>(ullCursor));
            }
            ASSERT_EQ(qelRelTmWheelNextDue(&m_stWheel, &uiNext), 0u);
            ASSERT_EQ(uiNext, uiWant) << "step " << iStep;
        }
    }
    // After the run, the per-slot short and long counts together must equal the live nodes, so no
    // list count drifted.
    uint32_t uiShort = 0;
    uint32_t uiLong = 0;
    for (const RelTimerSlot &stSlot : m_vecSlots) {
        uiShort += stSlot.uiShortNum;
        uiLong += stSlot.uiLongNum;
    }
    EXPECT_EQ(uiShort + uiLong, mapNode.size());
}

// ---------------------------------------------------------------------------------------------
// The runtime's kernel, driven by calling its tick processing directly (no tick tasks run).

void KernelUp() {
    // SchedRuntimeUp runs for every test. The function-local static initialises the tick rate and
    // the kernel only once per process.
    SchedRuntimeUp();
    static const bool bUp = [] {
        EXPECT_EQ(qelTickRateInit(), 0u);
        EXPECT_EQ(qelRelTmKnlInit(), 0u);
        return true;
    }();
    (void)bUp;
}

struct FireLog {
    std::vector<std::pair<RelTimerNode *, uintptr_t>> vecFired;  // node, its first user word
};
// This is the shared fire log. KernelTest::SetUp clears it.
FireLog g_stLog;

// Most kernel tests use this callback. It keeps both the node pointer and its id.
void Record(RelTimerNode *pstNode) {
    g_stLog.vecFired.emplace_back(pstNode, pstNode->auvUser[0]);
}

std::vector<std::pair<int, uintptr_t>> g_vecByCallback;  // which callback ran, for which node

// Each instantiation is a distinct function, so the log shows which callback ran.
template <int K>
void RecordAs(RelTimerNode *pstNode) {
    g_vecByCallback.emplace_back(K, pstNode->auvUser[0]);
}

// The second user word holds the address of the owner's handle, as Start fills it in, which lets
// the callback stop its own timer.
void RecordAndStop(RelTimerNode *pstNode) {
    Record(pstNode);
    auto *phTm = reinterpret_cast<QEL_RELTMR_HANDLE *>(pstNode->auvUser[1]);
    EXPECT_EQ(QEL_ReltmrStop(phTm), 0u);
}

// This works like RecordAndStop, but the callback pauses its own timer instead.
void RecordAndPause(RelTimerNode *pstNode) {
    Record(pstNode);
    auto *phTm = reinterpret_cast<QEL_RELTMR_HANDLE *>(pstNode->auvUser[1]);
    EXPECT_EQ(QEL_ReltmrPause(phTm), 0u);
}

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override {
        KernelUp();
        g_stLog.vecFired.clear();
        g_vecByCallback.clear();
        // Taking the free count here lets TearDown catch any node a test failed to release.
        m_uiPoolFree = qelRelTmPoolFreeNumGet();
    }
    void TearDown() override {
        EXPECT_EQ(qelRelTmPoolFreeNumGet(), m_uiPoolFree) << "a node was not given back";
    }

    // Puts the id in the first user word and the handle's address in the second. RecordAndStop and
    // RecordAndPause read that address back. The argument after the callback is passed as 0.
    static uint32_t Start(QEL_RELTMR_HANDLE *phTm, uint32_t uiKind, uint8_t ucMode, uint32_t uiMs,
                          QEL_ReltmrCallback pfnCallback, uintptr_t uvId) {
        const uintptr_t auvUser[QEL_RELTMR_USER_WORDS] = {uvId, reinterpret_cast<uintptr_t>(phTm)};
        return QEL_ReltmrStart(phTm, uiKind, ucMode, uiMs, pfnCallback, 0, auvUser);
    }

    uint32_t m_uiPoolFree = 0;
};

TEST_F(KernelTest, OneShotFiresOnceAndIsReleased) {
    // Both callback kinds must behave the same way.
    for (uint32_t uiKind : {QEL_RELTMR_KIND_CBK_LOCKED, QEL_RELTMR_KIND_CBK_UNLOCKED}) {
        SCOPED_TRACE(uiKind);
        g_stLog.vecFired.clear();
        QEL_RELTMR_HANDLE hTm = nullptr;
        ASSERT_EQ(Start(&hTm, uiKind, QEL_RELTIMER_CBK, 50, Record, 7), 0u);
        ASSERT_NE(hTm, nullptr);
        EXPECT_EQ(QEL_ReltmrNumGet(), 1u);
        uint32_t uiTicks = 0;
        // 50 ms gives 5 ticks, so these tests assume ten milliseconds per tick.
        EXPECT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
        EXPECT_EQ(uiTicks, 5u);
        qelRelTmTickProc(4);
        EXPECT_TRUE(g_stLog.vecFired.empty());
        qelRelTmTickProc(1);
        ASSERT_EQ(g_stLog.vecFired.size(), 1u);
        EXPECT_EQ(g_stLog.vecFired[0].second, 7u);
        EXPECT_EQ(hTm, nullptr);  // the owner's handle is cleared on release
        EXPECT_EQ(QEL_ReltmrNumGet(), 0u);
        // A released one-shot never fires again, even after a full turn.
        qelRelTmTickProc(2000);
        EXPECT_EQ(g_stLog.vecFired.size(), 1u);
    }
}

// All three timers use mode 0 and 30 ms, which is 3 ticks. They expire on the same tick, and each
// must run its own callback exactly once.
TEST_F(KernelTest, EachExpiredMessageNodeRunsItsOwnCallback) {
    const QEL_ReltmrCallback apfnCallbacks[3] = {RecordAs<0>, RecordAs<1>, RecordAs<2>};
    QEL_RELTMR_HANDLE ahTm[3] = {};
    for (uintptr_t i = 0; i < 3; ++i) {
        ASSERT_EQ(Start(&ahTm[i], QEL_RELTMR_KIND_CBK_UNLOCKED, 0, 30, apfnCallbacks[i], 100 + i),
                  0u);
    }
    qelRelTmTickProc(3);
    std::set<std::pair<int, uintptr_t>> setWant = {{0, 100}, {1, 101}, {2, 102}};
    using ByCallback = std::set<std::pair<int, uintptr_t>>;
    // The set comparison ignores firing order. The size check below rules out repeats.
    EXPECT_EQ(ByCallback(g_vecByCallback.begin(), g_vecByCallback.end()), setWant);
    EXPECT_EQ(g_vecByCallback.size(), 3u);
}

TEST_F(KernelTest, LoopTimerThatStopsItselfInItsCallbackEnds) {
    for (uint32_t uiKind : {QEL_RELTMR_KIND_CBK_LOCKED, QEL_RELTMR_KIND_CBK_UNLOCKED}) {
        SCOPED_TRACE(uiKind);
        g_stLog.vecFired.clear();
        QEL_RELTMR_HANDLE hTm = nullptr;
        ASSERT_EQ(Start(&hTm, uiKind, QEL_RELTIMER_CBK | QEL_RELTIMER_LOOP, 20, RecordAndStop, 1),
                  0u);
        // 20 ms is 2 ticks. The loop would rearm the timer, but the stop inside the callback
        // releases the node and clears the handle.
        qelRelTmTickProc(2);
        EXPECT_EQ(g_stLog.vecFired.size(), 1u);
        EXPECT_EQ(hTm, nullptr);
        qelRelTmTickProc(10);
        EXPECT_EQ(g_stLog.vecFired.size(), 1u);
    }
}

TEST_F(KernelTest, LoopTimerPausedWhileOutResumesWithItsFullPeriod) {
    for (uint32_t uiKind : {QEL_RELTMR_KIND_CBK_LOCKED, QEL_RELTMR_KIND_CBK_UNLOCKED}) {
        SCOPED_TRACE(uiKind);
        g_stLog.vecFired.clear();
        QEL_RELTMR_HANDLE hTm = nullptr;
        ASSERT_EQ(Start(&hTm, uiKind, QEL_RELTIMER_CBK | QEL_RELTIMER_LOOP, 40, RecordAndPause, 1),
                  0u);
        // The 40 ms loop fires at tick 4, and its callback pauses it while it is out of the wheel.
        qelRelTmTickProc(4);
        ASSERT_EQ(g_stLog.vecFired.size(), 1u);
        uint32_t uiStatus = 0;
        ASSERT_EQ(QEL_ReltmrStatusGet(hTm, &uiStatus), 0u);
        EXPECT_EQ(uiStatus, QEL_RELTMR_PAUSED);
        uint32_t uiTicks = 0;
        EXPECT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
        // The pause keeps the full 4-tick period, not the 0 ticks left at expiry.
        EXPECT_EQ(uiTicks, 4u);
        qelRelTmTickProc(20);
        EXPECT_EQ(g_stLog.vecFired.size(), 1u);
        // Resume counts the 4 ticks from here: nothing fires after 3, and one fire comes after 4.
        ASSERT_EQ(QEL_ReltmrResume(&hTm), 0u);
        qelRelTmTickProc(3);
        EXPECT_EQ(g_stLog.vecFired.size(), 1u);
        qelRelTmTickProc(1);
        EXPECT_EQ(g_stLog.vecFired.size(), 2u);
        // Paused again by its callback; stop it for good.
        EXPECT_EQ(QEL_ReltmrStop(&hTm), 0u);
        EXPECT_EQ(hTm, nullptr);
    }
}

TEST_F(KernelTest, PausedOneShotKeepsWhatWasLeft) {
    QEL_RELTMR_HANDLE hTm = nullptr;
    ASSERT_EQ(Start(&hTm, QEL_RELTMR_KIND_CBK_UNLOCKED, QEL_RELTIMER_CBK, 100, Record, 1), 0u);
    qelRelTmTickProc(4);
    ASSERT_EQ(QEL_ReltmrPause(&hTm), 0u);
    // After 4 of 10 ticks, the pause stores what was left: 6 ticks in uiPeriod and 60 ms in
    // uiLength.
    EXPECT_EQ(hTm->uiPeriod, 6u);
    EXPECT_EQ(hTm->uiLength, 60u);
    EXPECT_NE(QEL_ReltmrPause(&hTm), 0u);  // already paused
    qelRelTmTickProc(50);
    EXPECT_TRUE(g_stLog.vecFired.empty());
    // Resume counts down the stored 6 ticks, not the full 10.
    ASSERT_EQ(QEL_ReltmrResume(&hTm), 0u);
    qelRelTmTickProc(5);
    EXPECT_TRUE(g_stLog.vecFired.empty());
    qelRelTmTickProc(1);
    EXPECT_EQ(g_stLog.vecFired.size(), 1u);
}

TEST_F(KernelTest, RestartResizeAndStopOfATickingTimer) {
    QEL_RELTMR_HANDLE hTm = nullptr;
    ASSERT_EQ(Start(&hTm, QEL_RELTMR_KIND_CBK_UNLOCKED, QEL_RELTIMER_CBK, 100, Record, 1), 0u);
    qelRelTmTickProc(8);
    // A restart after 8 of 10 ticks begins the full 10 again.
    ASSERT_EQ(QEL_ReltmrRestart(&hTm), 0u);
    uint32_t uiTicks = 0;
    ASSERT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
    EXPECT_EQ(uiTicks, 10u);
    // 30000 ms is 3000 ticks, more than one turn, so the node moves to a long list.
    ASSERT_EQ(QEL_ReltmrResize(&hTm, 30000), 0u);
    ASSERT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
    EXPECT_EQ(uiTicks, 3000u);
    EXPECT_EQ(hTm->uiList, 1u);
    ASSERT_EQ(QEL_ReltmrStop(&hTm), 0u);
    EXPECT_EQ(hTm, nullptr);
    // A stopped timer must not fire, even after its former due tick.
    qelRelTmTickProc(3000);
    EXPECT_TRUE(g_stLog.vecFired.empty());
}

TEST_F(KernelTest, CompensatingLoopFiresOncePerMissedPeriod) {
    struct Case {
        uint8_t ucMode;
        size_t uvFiresInLateBatch;
    };
    const Case astCases[] = {
        {QEL_RELTIMER_LOOP | QEL_RELTIMER_CYCLE_COMPENSATE, 3},
        {QEL_RELTIMER_LOOP | QEL_RELTIMER_CYCLE_RECORD, 1},
        {QEL_RELTIMER_LOOP, 1},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(static_cast<int>(stCase.ucMode));
        g_stLog.vecFired.clear();
        QEL_RELTMR_HANDLE hTm = nullptr;
        ASSERT_EQ(Start(&hTm, QEL_RELTMR_KIND_CBK_UNLOCKED, stCase.ucMode, 100, Record, 1), 0u);
        qelRelTmTickProc(35);  // due at 10, processed at 35: two more periods were missed
        // Due ticks 10, 20 and 30 have all passed by tick 35. The compensating mode fires once for
        // each of them, and the other modes fire once in total.
        EXPECT_EQ(g_stLog.vecFired.size(), stCase.uvFiresInLateBatch);
        uint32_t uiTicks = 0;
        ASSERT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
        // The catch-up modes keep to the original grid (due at 40); the plain loop restarts.
        EXPECT_EQ(uiTicks, stCase.ucMode == QEL_RELTIMER_LOOP ? 10u : 5u);
        // Stopping releases the node, so TearDown finds nothing leaked.
        ASSERT_EQ(QEL_ReltmrStop(&hTm), 0u);
    }
}

TEST_F(KernelTest, OperationsRefuseMissingHandlesAndWrongStates) {
    QEL_RELTMR_HANDLE hNone = nullptr;
    uint32_t uiValue = 0;
    // A null handle pointer and a null handle are both refused with QEL_EINVAL, which is also left
    // in errno.
    EXPECT_EQ(QEL_ReltmrStop(nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrStop(&hNone), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrPause(&hNone), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrResume(&hNone), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrRestart(&hNone), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrResize(&hNone, 10), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrRemainTimeGet(&hNone, &uiValue), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrStatusGet(nullptr, &uiValue), QEL_EINVAL);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    // Start is refused for the message kind with these arguments, and for a callback kind given no
    // callback.
    EXPECT_EQ(QEL_ReltmrStart(&hNone, QEL_RELTMR_KIND_MSG, 0, 10, Record, 0, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrStart(&hNone, QEL_RELTMR_KIND_CBK_LOCKED, 0, 10, nullptr, 0, nullptr),
              QEL_EINVAL);

    QEL_RELTMR_HANDLE hTm = nullptr;
    ASSERT_EQ(Start(&hTm, QEL_RELTMR_KIND_CBK_UNLOCKED, QEL_RELTIMER_CBK, 50, Record, 1), 0u);
    // Resume needs a paused timer, and restart needs a ticking one.
    EXPECT_EQ(QEL_ReltmrResume(&hTm), QEL_EINVAL);  // ticking, not paused
    ASSERT_EQ(QEL_ReltmrPause(&hTm), 0u);
    EXPECT_EQ(QEL_ReltmrRestart(&hTm), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrStop(&hTm), 0u);  // a paused timer is released at once
    EXPECT_EQ(hTm, nullptr);
}

TEST_F(KernelTest, PoolGrowsBeforeItsLastNodeIsHandedOut) {
    // These allocations go straight through QEL_ReltmrNodeAlloc, with no timer attached.
    const uint32_t uiFree = qelRelTmPoolFreeNumGet();
    std::vector<void *> vecUser;
    for (uint32_t i = 0; i + 1 < uiFree; ++i) {
        void *pvUser = nullptr;
        ASSERT_EQ(QEL_ReltmrNodeAlloc(&pvUser), 0u);
        vecUser.push_back(pvUser);
    }
    EXPECT_EQ(qelRelTmPoolFreeNumGet(), 1u);
    void *pvLast = nullptr;
    // Taking the last free node first makes the pool grow by QEL_RELTMR_POOL_GROW. Exactly that
    // many nodes are free afterwards, because the node handed out came from the old ones.
    ASSERT_EQ(QEL_ReltmrNodeAlloc(&pvLast), 0u);
    vecUser.push_back(pvLast);
    EXPECT_EQ(qelRelTmPoolFreeNumGet(), QEL_RELTMR_POOL_GROW);
    EXPECT_EQ(QEL_ReltmrNodeAlloc(nullptr), QEL_EINVAL);
    // A nonzero first argument comes back as the result. The loop below then frees this node with
    // success, so this call left it allocated.
    EXPECT_EQ(QEL_ReltmrNodeFree(7, vecUser[0]), 7u);
    for (void *pvUser : vecUser) {
        ASSERT_EQ(QEL_ReltmrNodeFree(0, pvUser), 0u);
    }
    // The pool keeps its grown size, so TearDown must compare against the new count.
    m_uiPoolFree = qelRelTmPoolFreeNumGet();
    EXPECT_EQ(m_uiPoolFree, uiFree + QEL_RELTMR_POOL_GROW);
}

TEST_F(KernelTest, BaseInfoListsRunningTimers) {
    QEL_RELTMR_HANDLE ahTm[2] = {};
    ASSERT_EQ(Start(&ahTm[0], QEL_RELTMR_KIND_CBK_LOCKED, QEL_RELTIMER_CBK, 70, Record, 11), 0u);
    ASSERT_EQ(Start(&ahTm[1], QEL_RELTMR_KIND_CBK_UNLOCKED, QEL_RELTIMER_CBK | QEL_RELTIMER_LOOP,
                    90, Record, 12),
              0u);
    // uiCount goes in as the array's capacity and comes back as the number of entries written.
    // Here the entries follow start order.
    ReltmrBaseInfo astInfo[4] = {};
    uint32_t uiCount = 4;
    ASSERT_EQ(QEL_ReltmrBaseInfoGet(&uiCount, astInfo), 0u);
    ASSERT_EQ(uiCount, 2u);
    EXPECT_EQ(astInfo[0].uiLength, 70u);
    EXPECT_EQ(astInfo[0].auvParam[0], 11u);
    EXPECT_EQ(astInfo[1].uiMode, 3u);
    EXPECT_EQ(astInfo[1].uiState, QEL_RELTMR_TICKING);
    // A capacity of 1 limits the output to one entry, and a capacity of 0 is refused.
    uiCount = 1;
    ASSERT_EQ(QEL_ReltmrBaseInfoGet(&uiCount, astInfo), 0u);
    EXPECT_EQ(uiCount, 1u);
    uiCount = 0;
    EXPECT_EQ(QEL_ReltmrBaseInfoGet(&uiCount, astInfo), QEL_EINVAL);
    EXPECT_EQ(QEL_ReltmrShow(1, 0, 0, 0), 0u);
    EXPECT_EQ(QEL_ReltmrShow(5, reinterpret_cast<uintptr_t>(ahTm[0]), 0, 0), 0u);
    EXPECT_EQ(QEL_ReltmrStop(&ahTm[0]), 0u);
    EXPECT_EQ(QEL_ReltmrStop(&ahTm[1]), 0u);
    // Name lookups: an unknown state value gives "ERROR", and a mode value is rendered from its
    // flag names.
    EXPECT_STREQ(qelRelTmStateName(QEL_RELTMR_PAUSEING), "PAUSEING");
    EXPECT_STREQ(qelRelTmStateName(3), "ERROR");
    EXPECT_STREQ(qelRelTmModeName(17), "CYCLE_COMPENSATE | MSG LOOP");
}

TEST_F(KernelTest, TickPassFromVclkCountsTowardsNewTimers) {
    // VCLK is recorded as 3 ticks ahead before the timer starts, so the timer's 5 ticks count from
    // VCLK's position.
    qelRelTmUpdateTickPass(3);
    QEL_RELTMR_HANDLE hTm = nullptr;
    ASSERT_EQ(Start(&hTm, QEL_RELTMR_KIND_CBK_UNLOCKED, QEL_RELTIMER_CBK, 50, Record, 1), 0u);
    uint32_t uiTicks = 0;
    ASSERT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
    EXPECT_EQ(uiTicks, 5u);
    qelRelTmTickProc(3);  // TICK catches up with VCLK
    ASSERT_EQ(QEL_ReltmrRemainTimeGet(&hTm, &uiTicks), 0u);
    // Once TICK has caught up, the passed ticks are used up. The remaining time stays 5, and the
    // timer fires after 5 more ticks.
    EXPECT_EQ(uiTicks, 5u);
    qelRelTmTickProc(5);
    EXPECT_EQ(g_stLog.vecFired.size(), 1u);
}

}  // namespace
