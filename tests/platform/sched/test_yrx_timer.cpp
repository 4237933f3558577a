/*
 * Exercises the timer layer through its public calls on one scheduler runtime shared by every
 * test. The calls covered are id generations, argument checks, callback, message and dispatch-hook
 * delivery, acknowledgement of one-message timers, protection, pause/resume/resize, per-task
 * deletion and statistics. Each fixture test first calls TimerRuntimeUp, which brings the runtime
 * up once per process and starts one receiver task that message timers name as their owner. Timers
 * left by one test stay counted in the next, so statistics are compared as before/after
 * differences. Callbacks run on another task and report through atomics that the tests poll with
 * SchedWaitFor.
 */
#include "platform/sched/yrx_timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_event.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kLong = 100000;  // ms: a timer that never fires during a test
// Task id given to callback timers without a queue; every callback-only creation here uses it,
// while task id 0 is refused. It is also the receiver id until the receiver task exists.
constexpr uint32_t kNoTask = 0xFFFFFFFFu;

// Callback that does nothing, for timers that must not fire or that deliver a message; the message
// test compares it with the function pointer carried in the message.
void Ignore(uint32_t) {}

// Id of the first timer issued after start-up, checked by the id test to be item 1 of group 0 in
// its first generation.
uint32_t g_uiFirstTimerId = 0;

// Counts every timer event sent to it.
std::atomic<uint32_t> g_uiEventCount{0};
// Set by QEL_TaskCreate in TimerRuntimeUp; message timers name this task as owner and it receives
// their QEL_EVENT_TIMER events.
uint32_t g_uiReceiverId = kNoTask;

// Counts successful receives, not event bits, so a test that expects exactly one more event sees
// one per receive.
void ReceiverEntry(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    for (;;) {
        uint32_t uiEvents = 0;
        if (QEL_EventReceive(QEL_EVENT_TIMER, &uiEvents, QEL_WAIT, 0) == 0) {
            ++g_uiEventCount;
        }
    }
}

// The start-up steps below the timers, with the tick tasks running (the calibration second is
// skipped through the CPU-tick base hook).
void TimerRuntimeUp() {
    // The static's initializer runs once, on the first SetUp; later tests reuse the same runtime,
    // receiver task and recorded first id.
    static const bool bUp = [] {
        SchedTimersUp();
        EXPECT_EQ(YRX_TimerInit(), 0u);  // a second start-up call is harmless
        // Creating and deleting a timer at once records the very first id issued and leaves its
        // item free again.
        EXPECT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &g_uiFirstTimerId, 0), 0u);
        EXPECT_EQ(QEL_Timer_Delete(g_uiFirstTimerId), 0u);
        const uintptr_t auvArgs[4] = {};
        // The receiver must exist before any message timer names it as owner.
        EXPECT_EQ(QEL_TaskCreate("TMRX", &g_uiReceiverId, ReceiverEntry, 96, 0, 0, auvArgs), 0u);
        return true;
    }();
    (void)bUp;
}

class TimerTest : public ::testing::Test {
protected:
    void SetUp() override { TimerRuntimeUp(); }
};

// A failed GetInfo fails the test, so pass only ids whose item has not yet moved to a newer
// generation; an idle item still answers, with QEL_RELTMR_IDLE.
uint32_t StateOf(uint32_t ulTimerID) {
    YrxTimerInfo stInfo{};
    EXPECT_EQ(QEL_Timer_GetInfo(ulTimerID, &stInfo), 0u);
    return stInfo.ulState;
}

// The low 20 bits of an id name the item and the bits above hold a generation; once a deleted
// timer's item is reused, every call refuses the old id.
TEST_F(TimerTest, IdsCarryAGenerationAndAStaleIdIsRefused) {
    EXPECT_EQ(g_uiFirstTimerId, 0x100001u);  // item 1 of group 0, first generation

    uint32_t ulOld = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulOld, 0), 0u);
    ASSERT_EQ(QEL_Timer_Delete(ulOld), 0u);
    EXPECT_EQ(QEL_Timer_Delete(ulOld), YRX_TIMER_EDELETED);  // its item is idle, not yet reused
    // Freed items queue up behind the others: cycle until the item serves a new timer.
    uint32_t ulNew = 0;
    // Each pass creates and frees one timer, walking the free queue; the loop stops once an id
    // with ulOld's low 20 bits comes back, and the bound only caps the search.
    for (int i = 0; i < 2100; ++i) {
        ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulNew, 0), 0u);
        ASSERT_EQ(QEL_Timer_Delete(ulNew), 0u);
        if ((ulNew & 0xFFFFF) == (ulOld & 0xFFFFF)) {
            break;
        }
    }
    // Same item, generation advanced once, so the new id is exactly one YRX_TIMER_GEN_STEP above
    // the old.
    ASSERT_EQ(ulNew, ulOld + YRX_TIMER_GEN_STEP);
    // A live loop timer for the checks below that must accept a current id; ulNew now holds its
    // id.
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulNew, QEL_TIMER_LOOP), 0u);

    uint32_t ulValue = 0;
    YrxTimerInfo stInfo{};
    YrxTimerStructInfo stStruct{};
    // ulOld's generation no longer matches its item, so calls answer QEL_EINVAL rather than the
    // YRX_TIMER_EDELETED seen while it still matched; IsStoped answers 0 and the id check
    // QEL_ERROR.
    EXPECT_EQ(QEL_Timer_Delete(ulOld), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_Pause(ulOld), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_Resume(ulOld), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_Resize(ulOld, 10), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_GetRemaintime(ulOld, &ulValue), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_GetInfo(ulOld, &stInfo), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_GetStructFromID(ulOld, &stStruct), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_DeleteFlagSet(ulOld, YRX_TIMER_PROTECTED), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_IsStoped(ulOld), 0u);
    EXPECT_EQ(Yrxs_CheckTimerId(ulOld), QEL_ERROR);
    EXPECT_EQ(Yrxs_CheckTimerId(ulNew), 0u);
    EXPECT_EQ(Yrxs_CheckTimerId(0), QEL_ERROR);  // id 0 never names a timer
    EXPECT_EQ(StateOf(ulNew), QEL_RELTMR_TICKING);
    EXPECT_EQ(QEL_Timer_Delete(ulNew), 0u);
}

// Each bad creation must return QEL_EINVAL, set the same errno, and leave the out id at its preset
// 0x12345.
TEST_F(TimerTest, CreationRefusesBadArguments) {
    uint32_t ulQueue = 0;
    // A real queue, so that the case with task id 1500 fails on the task alone.
    ASSERT_EQ(QEL_V1QueueCreate("TMBQ", 4, 10, &ulQueue), 0u);
    struct Case {
        const char *pscWhat;
        uint32_t ulTaskID;
        uint32_t ulQueueID;
        QEL_TimerFunc pfnFunc;
        uint32_t ulFlag;
    };
    const Case astCases[] = {
        {"null callback", kNoTask, 0, nullptr, 0},
        {"flag 2", kNoTask, 0, Ignore, 2},
        {"flag 8", kNoTask, 0, Ignore, QEL_TIMER_LOOP | 8},
        {"calling thread is no task", 0, 0, Ignore, 0},
        {"queue with a task id that names no task", 1500, ulQueue, Ignore, 0},
        {"queue that does not exist", g_uiReceiverId, 1700, Ignore, 0},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        uint32_t ulId = 0x12345;
        EXPECT_EQ(QEL_Timer_Create(stCase.ulTaskID, stCase.ulQueueID, 100, stCase.pfnFunc, 0, &ulId,
                                   stCase.ulFlag),
                  QEL_EINVAL);
        EXPECT_EQ(ulId, 0x12345u);
        EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    }
    // Create_Ex with no place for the id is refused.
    EXPECT_EQ(QEL_Timer_Create_Ex(3, 100, Ignore, 0, nullptr, 0), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_GetTimerStatInfo(nullptr), YRX_TIMER_ESTATNULL);
    EXPECT_EQ(QEL_V1QueueDelete(ulQueue), 0u);
}

// What a timer callback saw; g_bFired is stored last, so a test that saw it set reads the rest.
std::atomic<bool> g_bFired{false};
std::atomic<uint32_t> g_uiFiredTask{0};
std::atomic<uint32_t> g_uiFiredArg{0};
std::atomic<uint64_t> g_ullFiredTick{0};

// Joins the two 32-bit halves into one 64-bit tick count, so comparisons hold across a wrap of the
// low word.
uint64_t TickNow() {
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    EXPECT_EQ(QEL_TickGet(&uiHigh, &uiLow), 0u);
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

// Records the tick, the running task and the argument before raising the flag.
void NoteFiring(uint32_t ulArg) {
    g_ullFiredTick = TickNow();
    g_uiFiredTask = QEL_TaskCurrentIdGet();
    g_uiFiredArg = ulArg;
    g_bFired = true;
}

// Waits until the runtime's clock has moved on by the given ticks.
bool TicksPass(uint64_t ullTicks) {
    const uint64_t ullUntil = TickNow() + ullTicks;
    return SchedWaitFor([ullUntil] { return TickNow() >= ullUntil; });
}

// 50 ms is 5 ticks at the 10 ms per tick that the retry test also divides by; the callback runs on
// the TICK task, not on the creating thread.
TEST_F(TimerTest, FiftyMillisecondOneShotFiresOnTheTickTask) {
    g_bFired = false;
    const uint64_t ullTickStart = TickNow();
    uint32_t ulId = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, 50, NoteFiring, 4321, &ulId, 0), 0u);
    ASSERT_TRUE(SchedWaitFor([] { return g_bFired.load(); }));
    // By the runtime's own clock it fires 5 ticks after the tick it was created in, or later when
    // the TICK task runs late on a loaded machine, never earlier.
    EXPECT_GE(g_ullFiredTick.load(), ullTickStart + 5);
    EXPECT_EQ(g_uiFiredArg.load(), 4321u);
    EXPECT_EQ(g_uiFiredTask.load(), QEL_TaskIdGet("TICK"));
    // A one-shot timer is gone once it fired.
    ASSERT_TRUE(SchedWaitFor([ulId] { return StateOf(ulId) == QEL_RELTMR_IDLE; }));
    // The fired one-shot's item is idle, so a late delete reports YRX_TIMER_EDELETED.
    EXPECT_EQ(QEL_Timer_Delete(ulId), YRX_TIMER_EDELETED);
}

uint32_t g_ulSelfId = 0;  // written under the layer's lock, read by the callback under it
std::atomic<uint32_t> g_uiSelfDeleteRet{0xFFFF};
std::atomic<uint32_t> g_uiSelfFires{0};

void DeleteSelf(uint32_t) {
    g_uiSelfDeleteRet = QEL_Timer_Delete(g_ulSelfId);
    ++g_uiSelfFires;
}

// A 10 ms loop timer deletes itself from its first callback; the delete succeeds and, six ticks
// later, no second firing has come. A loop count of 0 holds only because the other tests delete
// their loop timers.
TEST_F(TimerTest, LoopCallbackThatDeletesItsOwnTimerEndsIt) {
    g_uiSelfFires = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, 10, DeleteSelf, 0, &g_ulSelfId, QEL_TIMER_LOOP), 0u);
    ASSERT_TRUE(SchedWaitFor([] { return g_uiSelfFires.load() > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(g_uiSelfDeleteRet.load(), 0u);
    ASSERT_TRUE(SchedWaitFor([] { return StateOf(g_ulSelfId) == QEL_RELTMR_IDLE; }));
    ASSERT_TRUE(TicksPass(6));
    EXPECT_EQ(g_uiSelfFires.load(), 1u);
    YrxTimerStat stStat{};
    ASSERT_EQ(QEL_Timer_GetTimerStatInfo(&stStat), 0u);
    EXPECT_EQ(stStat.ulLoop, 0u);
}

// A 20 ms message timer meets a queue already holding its one message; instead of dropping the
// message it re-arms for YRX_TIMER_RETRY_MS, which shows as its length.
TEST_F(TimerTest, MessageTimerIntoAFullQueueTriesAgainASecondLater) {
    uint32_t ulQueue = 0;
    // Filled by the single write below, so the timer's first delivery finds no room.
    ASSERT_EQ(QEL_V1QueueCreate("TMFQ", 1, 10, &ulQueue), 0u);
    const uint32_t auiFiller[4] = {7, 7, 7, 7};
    ASSERT_EQ(QEL_V1QueueWrite(ulQueue, auiFiller, 0, 0), 0u);
    const uint32_t uiEventsBefore = g_uiEventCount;
    const uint64_t ullTickStart = TickNow();
    uint32_t ulId = 0;
    ASSERT_EQ(QEL_Timer_Create(g_uiReceiverId, ulQueue, 20, Ignore, 99, &ulId, 0), 0u);
    // The first expiry finds the queue full and re-arms the timer for a second.
    ASSERT_TRUE(SchedWaitFor([ulId] {
        YrxTimerInfo stInfo{};
        return QEL_Timer_GetInfo(ulId, &stInfo) == 0 && stInfo.ulLength == YRX_TIMER_RETRY_MS;
    }));
    EXPECT_EQ(StateOf(ulId), QEL_RELTMR_TICKING);
    uint32_t auiMsg[4] = {};
    // Reading the filler frees the slot before the retry comes.
    ASSERT_EQ(QEL_V1QueueRead(ulQueue, auiMsg, 0, 0), 0u);  // makes room
    EXPECT_EQ(auiMsg[0], 7u);

    YrxTimerMsg stMsg{};
    ASSERT_EQ(QEL_V1QueueRead(ulQueue, &stMsg, QEL_WAIT, 10000), 0u);
    // The first try came 2 ticks after the creation at the earliest, the second 100 after it.
    EXPECT_GE(TickNow(), ullTickStart + 2 + YRX_TIMER_RETRY_MS / 10);
    EXPECT_EQ(stMsg.ulTimerID, ulId);
    EXPECT_EQ(stMsg.ulUserArg, 99u);
    EXPECT_EQ(stMsg.pfnTimerFunc, Ignore);
    // The failed first try sends no event: exactly one arrives, with the delivered message.
    ASSERT_TRUE(SchedWaitFor([uiEventsBefore] { return g_uiEventCount > uiEventsBefore; }));
    EXPECT_EQ(g_uiEventCount.load(), uiEventsBefore + 1);
    // Once delivered, the one-shot frees its item.
    ASSERT_TRUE(SchedWaitFor([ulId] { return StateOf(ulId) == QEL_RELTMR_IDLE; }));
    EXPECT_EQ(QEL_V1QueueDelete(ulQueue), 0u);
}

// A QEL_TIMER_ONE_MSG timer stays in QEL_RELTMR_OUT after its message until the receiver
// acknowledges it with IsStoped or deletes it; both paths are run.
TEST_F(TimerTest, OneMessageTimerWaitsForItsAcknowledgement) {
    uint32_t ulQueue = 0;
    ASSERT_EQ(QEL_V1QueueCreate("TMAQ", 8, 10, &ulQueue), 0u);
    for (bool bDeleteFirst : {true, false}) {
        SCOPED_TRACE(bDeleteFirst ? "deleted before the acknowledgement" : "acknowledged");
        uint32_t ulId = 0;
        ASSERT_EQ(
            QEL_Timer_Create(g_uiReceiverId, ulQueue, 10, Ignore, 5, &ulId, QEL_TIMER_ONE_MSG), 0u);
        YrxTimerMsg stMsg{};
        ASSERT_EQ(QEL_V1QueueRead(ulQueue, &stMsg, QEL_WAIT, 5000), 0u);
        ASSERT_EQ(stMsg.ulTimerID, ulId);
        ASSERT_TRUE(SchedWaitFor([ulId] { return StateOf(ulId) == QEL_RELTMR_OUT; }));
        ASSERT_TRUE(TicksPass(3));
        EXPECT_EQ(StateOf(ulId), QEL_RELTMR_OUT);  // still there, waiting for its receiver
        if (bDeleteFirst) {
            // Deleting while out only marks the timer QEL_RELTMR_DELETED; the IsStoped that
            // follows answers 1 and frees it.
            EXPECT_EQ(QEL_Timer_Delete(ulId), 0u);
            EXPECT_EQ(StateOf(ulId), QEL_RELTMR_DELETED);
            EXPECT_EQ(QEL_Timer_IsStoped(ulId), 1u);
        } else {
            // The first IsStoped on a live out timer answers 0 and frees it; a later one answers
            // 1.
            EXPECT_EQ(QEL_Timer_IsStoped(ulId), 0u);
        }
        EXPECT_EQ(StateOf(ulId), QEL_RELTMR_IDLE);
        EXPECT_EQ(QEL_Timer_IsStoped(ulId), 1u);
    }
    EXPECT_EQ(QEL_V1QueueDelete(ulQueue), 0u);
}

// Rounds of one-shot message timers that expire together. As soon as the first message of a round
// arrives, the receiver acknowledges or deletes the even timers, most of which still wait in the
// batch that the TICK task is delivering; afterwards every message is acknowledged as a receiver
// does. The odd timers are never touched before their message comes.
TEST_F(TimerTest, AcknowledgementsWhileTheirBatchExpiresLoseNothing) {
    constexpr uint32_t kPerRound = 400;
    constexpr int kRounds = 25;
    uint32_t ulQueue = 0;
    // 1024 slots take all 400 messages of a round without a full queue.
    ASSERT_EQ(QEL_V1QueueCreate("TMBA", 1024, QEL_V1_QUE_FLAG_SYN, &ulQueue), 0u);
    // Baseline counts: a round ends only when the in-use count is back to this value.
    YrxTimerStat stFirst{};
    ASSERT_EQ(QEL_Timer_GetTimerStatInfo(&stFirst), 0u);
    auto fnInUse = [] {
        YrxTimerStat stNow{};
        EXPECT_EQ(QEL_Timer_GetTimerStatInfo(&stNow), 0u);
        return stNow;
    };
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        SCOPED_TRACE(iRound);
        std::vector<uint32_t> vecIds(kPerRound);
        for (uint32_t i = 0; i < kPerRound; ++i) {
            ASSERT_EQ(QEL_Timer_Create(g_uiReceiverId, ulQueue, 20, Ignore, i, &vecIds[i],
                                       QEL_TIMER_ONE_MSG),
                      0u);
        }
        std::vector<uint32_t> vecMessages(kPerRound, 0);
        std::vector<uint32_t> vecActedOn(kPerRound, 0);
        uint32_t uiOddArrived = 0;
        bool bTouched = false;
        // Done once every odd timer delivered and every item of the round is free again.
        const auto tGiveUp = Clock::now() + std::chrono::seconds(20);
        // Loops until all 200 odd timers have delivered and every item of the round is free,
        // failing after 20 seconds.
        while (uiOddArrived < kPerRound / 2 || fnInUse().ulInUse != stFirst.ulInUse) {
            ASSERT_LT(Clock::now(), tGiveUp)
                << uiOddArrived << " odd timers arrived; in use " << fnInUse().ulInUse;
            YrxTimerMsg stMsg{};
            if (QEL_V1QueueRead(ulQueue, &stMsg, QEL_WAIT, 50) != 0) {
                continue;
            }
            ASSERT_LT(stMsg.ulUserArg, kPerRound);
            const uint32_t uiIndex = stMsg.ulUserArg;
            ASSERT_EQ(stMsg.ulTimerID, vecIds[uiIndex]);
            if (++vecMessages[uiIndex] == 1 && uiIndex % 2 == 1) {
                ++uiOddArrived;
            }
            // On the round's first message only, even timers are touched: indices divisible by 4
            // are deleted, the other evens acknowledged, most while still in the expiring batch.
            if (!bTouched) {
                bTouched = true;
                for (uint32_t i = 0; i < kPerRound; i += 2) {
                    if (i % 4 == 0) {
                        (void)QEL_Timer_Delete(vecIds[i]);
                    } else {
                        (void)QEL_Timer_IsStoped(vecIds[i]);
                    }
                }
            }
            // Counts only a 0 answer, which a live out timer gives to its first acknowledgement.
            if (QEL_Timer_IsStoped(stMsg.ulTimerID) == 0) {
                ++vecActedOn[uiIndex];
            }
        }
        // Odd timers must deliver once and be acknowledged once; even timers may deliver at most
        // once, or not at all if touched first.
        for (uint32_t i = 0; i < kPerRound; ++i) {
            if (i % 2 == 1) {
                ASSERT_EQ(vecMessages[i], 1u) << "odd timer " << i;
                ASSERT_EQ(vecActedOn[i], 1u) << "odd timer " << i;
            } else {
                ASSERT_LE(vecMessages[i], 1u) << "even timer " << i;
            }
        }
        // What is still queued belongs to timers already given up; nothing more comes.
        YrxTimerMsg stLeft{};
        // Leftovers may only be even timers' single messages.
        while (QEL_V1QueueRead(ulQueue, &stLeft, 0, 0) == 0) {
            ASSERT_LT(stLeft.ulUserArg, kPerRound);
            ASSERT_EQ(++vecMessages[stLeft.ulUserArg], 1u) << "timer " << stLeft.ulUserArg;
            ASSERT_EQ(stLeft.ulUserArg % 2, 0u);
        }
        // Items are reused round after round, so the item count must not rise.
        ASSERT_EQ(fnInUse().ulItemsMade, stFirst.ulItemsMade) << "the item pool grew";
    }
    EXPECT_EQ(QEL_V1QueueDelete(ulQueue), 0u);
}

// Protection is accepted only on a loop timer and only with a known flag value; 177 is refused.
TEST_F(TimerTest, ProtectedLoopTimerRefusesDeletion) {
    uint32_t ulLoop = 0;
    uint32_t ulOnce = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulLoop, QEL_TIMER_LOOP), 0u);
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulOnce, 0), 0u);
    EXPECT_EQ(QEL_Timer_DeleteFlagSet(ulLoop, 177), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_DeleteFlagSet(ulOnce, YRX_TIMER_PROTECTED), QEL_EINVAL);
    ASSERT_EQ(QEL_Timer_DeleteFlagSet(ulLoop, YRX_TIMER_PROTECTED), 0u);
    // A protected timer refuses deletion, sets errno and keeps ticking until YRX_TIMER_DELETABLE
    // is set again.
    EXPECT_EQ(QEL_Timer_Delete(ulLoop), YRX_TIMER_EPROTECTED);
    EXPECT_EQ(QEL_ErrnoGet(), YRX_TIMER_EPROTECTED);
    EXPECT_EQ(StateOf(ulLoop), QEL_RELTMR_TICKING);
    ASSERT_EQ(QEL_Timer_DeleteFlagSet(ulLoop, YRX_TIMER_DELETABLE), 0u);
    EXPECT_EQ(QEL_Timer_Delete(ulLoop), 0u);
    EXPECT_EQ(QEL_Timer_Destroy(ulOnce), 0u);
}

TEST_F(TimerTest, PauseResumeResizeAndRemainingTime) {
    uint32_t ulOnce = 0;
    uint32_t ulLoop = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulOnce, 0), 0u);
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulLoop, QEL_TIMER_LOOP), 0u);
    uint32_t ulMs = 0;
    ASSERT_EQ(QEL_Timer_GetRemaintime(ulOnce, &ulMs), 0u);
    EXPECT_LE(ulMs, kLong);
    // Creation just happened, so within 1000 ms of the full length.
    EXPECT_GE(ulMs, kLong - 1000);

    ASSERT_EQ(QEL_Timer_Pause(ulOnce), 0u);
    ASSERT_EQ(QEL_Timer_GetRemaintime(ulOnce, &ulMs), 0u);
    EXPECT_EQ(ulMs, 0u);  // only a ticking timer has time left
    YrxTimerInfo stInfo{};
    ASSERT_EQ(QEL_Timer_GetInfo(ulOnce, &stInfo), 0u);
    EXPECT_EQ(stInfo.ulState, QEL_RELTMR_PAUSED);
    EXPECT_LE(stInfo.ulLength, kLong);  // a paused one-shot keeps what was left
    EXPECT_GE(stInfo.ulLength, kLong - 1000);
    // Pausing a paused timer and resuming a ticking one are both refused.
    EXPECT_EQ(QEL_Timer_Pause(ulOnce), QEL_EINVAL);
    ASSERT_EQ(QEL_Timer_Resume(ulOnce), 0u);
    EXPECT_EQ(QEL_Timer_Resume(ulOnce), QEL_EINVAL);
    EXPECT_EQ(StateOf(ulOnce), QEL_RELTMR_TICKING);

    // Unlike the one-shot, a paused loop timer reports its full period.
    ASSERT_EQ(QEL_Timer_Pause(ulLoop), 0u);
    ASSERT_EQ(QEL_Timer_GetInfo(ulLoop, &stInfo), 0u);
    EXPECT_EQ(stInfo.ulLength, kLong);  // a loop timer keeps its period

    // Resizing the ticking one-shot restarts it at the new length, here 30000 ms.
    ASSERT_EQ(QEL_Timer_Resize(ulOnce, 30000), 0u);
    ASSERT_EQ(QEL_Timer_GetRemaintime(ulOnce, &ulMs), 0u);
    EXPECT_LE(ulMs, 30000u);
    EXPECT_GE(ulMs, 29000u);
    YrxTimerStructInfo stStruct{};
    ASSERT_EQ(QEL_Timer_GetStructFromID(ulLoop, &stStruct), 0u);
    EXPECT_EQ(stStruct.ulState, QEL_RELTMR_PAUSED);
    EXPECT_EQ(stStruct.ulMode, QEL_TIMER_LOOP);
    EXPECT_EQ(stStruct.ulInFlight, 0u);
    EXPECT_EQ(QEL_Timer_Delete(ulOnce), 0u);
    EXPECT_EQ(QEL_Timer_Delete(ulLoop), 0u);  // a paused timer is freed at once
    EXPECT_EQ(StateOf(ulLoop), QEL_RELTMR_IDLE);
    // An idle item refuses a resize.
    EXPECT_EQ(QEL_Timer_Resize(ulLoop, 10), QEL_EINVAL);
}

// Task ids 77 and 78 own no real task; creation takes them since no queue is given, and flags
// alternate 0 and 1. The paused timer of task 77 is removed too.
TEST_F(TimerTest, DeleteByTaskTakesOnlyThatTasksTimers) {
    uint32_t aulIds[4] = {};
    for (uint32_t i = 0; i < 4; ++i) {
        ASSERT_EQ(QEL_Timer_Create(i < 3 ? 77 : 78, 0, kLong, Ignore, 0, &aulIds[i], i % 2), 0u);
    }
    ASSERT_EQ(QEL_Timer_Pause(aulIds[1]), 0u);
    ASSERT_EQ(QEL_Timer_DeleteByTask(77), 0u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(StateOf(aulIds[i]), QEL_RELTMR_IDLE);
    }
    EXPECT_EQ(StateOf(aulIds[3]), QEL_RELTMR_TICKING);
    EXPECT_EQ(QEL_Timer_Delete(aulIds[3]), 0u);
}

TEST_F(TimerTest, RelIdAndStatistics) {
    YrxTimerStat stBefore{};
    ASSERT_EQ(QEL_Timer_GetTimerStatInfo(&stBefore), 0u);
    // Items are made a group at a time, so made + 1 is a multiple of YRX_TIMER_GRP_ITEMS,
    // consistent with index 0 never naming a timer.
    EXPECT_GE(stBefore.ulItemsMade, YRX_TIMER_GRP_ITEMS - 1);
    EXPECT_EQ((stBefore.ulItemsMade + 1) % YRX_TIMER_GRP_ITEMS, 0u);
    uint32_t ulId = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, kLong, Ignore, 0, &ulId, QEL_TIMER_LOOP), 0u);
    YrxTimerStat stAfter{};
    ASSERT_EQ(QEL_Timer_GetTimerStatInfo(&stAfter), 0u);
    EXPECT_EQ(stAfter.ulInUse, stBefore.ulInUse + 1);
    EXPECT_EQ(stAfter.ulLoop, stBefore.ulLoop + 1);
    EXPECT_EQ(stAfter.ulCreated, stBefore.ulCreated + 1);

    uint32_t uiRelId = 0;
    // GetRelID turns an index back into the current full id, and maps index 0 to 0.
    ASSERT_EQ(QEL_Timer_GetRelID(ulId & 0xFFFFF, &uiRelId), 0u);
    EXPECT_EQ(uiRelId, ulId);
    ASSERT_EQ(QEL_Timer_GetRelID(0, &uiRelId), 0u);
    EXPECT_EQ(uiRelId, 0u);
    // Indices at YRX_TIMER_INDEX_LIMIT or beyond the made groups are refused, as is a null out
    // pointer.
    EXPECT_EQ(QEL_Timer_GetRelID(YRX_TIMER_INDEX_LIMIT, &uiRelId), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_GetRelID(1000 * YRX_TIMER_GRP_ITEMS, &uiRelId), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_GetRelID(1, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_Timer_Delete(ulId), 0u);
    ASSERT_EQ(QEL_Timer_GetTimerStatInfo(&stAfter), 0u);
    EXPECT_EQ(stAfter.ulInUse, stBefore.ulInUse);
    EXPECT_EQ(stAfter.ulLoop, stBefore.ulLoop);
}

std::atomic<uint32_t> g_uiDispatchCount{0};
std::atomic<int32_t> g_iDispatchId{0};
std::atomic<uint32_t> g_uiDispatchArg{0};

// Records the dispatch id and argument the hook is handed and counts its calls.
void DispatchHook(uint32_t, int32_t iDispatchID, uint32_t ulUserArg, QEL_TimerFunc) {
    g_iDispatchId = iDispatchID;
    g_uiDispatchArg = ulUserArg;
    ++g_uiDispatchCount;
}

// A Create_Ex timer with dispatch id 42 goes to the registered hook with its argument, and its
// callback is not called.
TEST_F(TimerTest, DispatchTimersGoToTheDispatchHook) {
    // Registration answers with the hook just given.
    EXPECT_EQ(YRX_TimerMsgHookReg(DispatchHook), DispatchHook);
    g_uiDispatchCount = 0;
    g_bFired = false;
    uint32_t ulId = 0;
    ASSERT_EQ(QEL_Timer_Create_Ex(42, 10, NoteFiring, 8, &ulId, 0), 0u);
    ASSERT_TRUE(SchedWaitFor([] { return g_uiDispatchCount.load() > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(g_iDispatchId.load(), 42);
    EXPECT_EQ(g_uiDispatchArg.load(), 8u);
    EXPECT_FALSE(g_bFired.load());  // delivered to the hook, not called
    ASSERT_TRUE(SchedWaitFor([ulId] { return StateOf(ulId) == QEL_RELTMR_IDLE; }));
    // Leaves no hook registered.
    EXPECT_EQ(YRX_TimerMsgHookReg(nullptr), nullptr);
}

}  // namespace
