/*
 * Tests task events on top of the SchedTaskTest fixture: a task started with SchedTaskSpawn
 * receives while the test thread sends, and semaphores from QEL_SemaCreate make both sides take
 * their steps in a fixed order. The receive cases check which sets satisfy QEL_EVENT_ANY and the
 * default all-of mode, and what a time-out or no-wait call leaves pending. Further tests cover
 * refused ids and callers, and sends racing a 1 ms receive time-out.
 */
#include "platform/sched/qel_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

// Upper bound on every semaphore wait, so a missed signal fails the test instead of hanging it.
constexpr uint32_t kWaitMs = 10000;

using EventTest = SchedTaskTest;

TEST_F(EventTest, AnEventSentBeforeTheReceiverWaitsIsNotLost) {
    // Holds the task back until the event has already been sent.
    OsSema *pstGate = nullptr;
    ASSERT_EQ(QEL_SemaCreate("gate", 0, 0, &pstGate), 0u);
    std::atomic<uint32_t> uiRet{0xDEAD};
    std::atomic<uint32_t> uiGot{0};
    std::atomic<uint32_t> uiLeft{0xDEAD};
    uint32_t uiId = 0;
    ASSERT_EQ(SchedTaskSpawn(
                  "early",
                  [&, pstGate] {
                      EXPECT_EQ(QEL_SemaP(pstGate, kWaitMs), 0u);
                      uint32_t uiOut = 0;
                      // With QEL_WAIT a time-out of 0 waits without limit, as the cases below rely
                      // on too; here the event is already pending, so the receive returns at once.
                      uiRet = QEL_EventReceive(1, &uiOut, QEL_WAIT | QEL_EVENT_ALL, 0);
                      uiGot = uiOut;
                      uint32_t uiRest = 0xDEAD;
                      // The received event is cleared.
                      (void)QEL_EventReceive(0, &uiRest, 0, 0);
                      uiLeft = uiRest;
                  },
                  &uiId),
              0u);
    // The id is usable at once, before the task has reached its receive.
    ASSERT_EQ(QEL_EventSend(uiId, 1), 0u);
    ASSERT_EQ(QEL_SemaV(pstGate), 0u);
    // Results are read only after SchedTaskGone confirms the task has ended.
    ASSERT_TRUE(SchedTaskGone(uiId));
    EXPECT_EQ(uiRet.load(), 0u);
    EXPECT_EQ(uiGot.load(), 1u);
    EXPECT_EQ(uiLeft.load(), 0u);
    EXPECT_EQ(QEL_SemaDelete(pstGate), 0u);
}

// One receive on a task: events already pending, events sent by another thread while it waits,
// the receive itself, and what is pending afterwards.
struct ReceiveCase {
    const char *pscWhat;
    uint32_t uiPending;              // sent before the receive
    std::vector<uint32_t> vecLater;  // sent one by one once it waits
    // Event mask asked for; 0 takes everything pending.
    uint32_t uiEvents;
    // QEL_WAIT blocks; with QEL_EVENT_ANY one wanted event satisfies the receive, otherwise all of
    // them must be there.
    uint32_t uiFlags;
    uint32_t uiTimeoutMs;
    // Expected return, out value and leftover pending events, in that order.
    uint32_t uiExpectRet;
    uint32_t uiExpectOut;
    uint32_t uiExpectPending;
};

struct ReceiveResult {
    // 0xDEAD marks a field the task never wrote.
    uint32_t uiRet = 0xDEAD;
    uint32_t uiOut = 0xDEAD;
    uint32_t uiPending = 0xDEAD;
};

TEST_F(EventTest, ReceiveCases) {
    const uint32_t W = QEL_WAIT;
    // Rows read: name, pending, later sends, mask, flags, time-out, expected return, out and
    // leftover. On a time-out or an unsatisfied no-wait call, the out value still shows the part
    // of the set that had arrived, and those events stay pending.
    const std::vector<ReceiveCase> vecCases = {
        {"any, one already pending", 1, {}, 3, W | QEL_EVENT_ANY, 0, 0, 1, 0},
        {"any, woken by the first that arrives", 0, {2, 1}, 3, W | QEL_EVENT_ANY, 0, 0, 2, 1},
        {"all, completed by separate sends", 0, {1, 2}, 3, W, 0, 0, 3, 0},
        {"all, half pending and half sent", 1, {2}, 3, W, 0, 0, 3, 0},
        {"all, others pending stay", 7, {}, 3, W, 0, 0, 3, 4},
        {"all flag changes nothing", 1, {}, 3, W | QEL_EVENT_ALL, 20, QEL_ETIMEOUT, 1, 1},
        {"no wait, satisfied", 5, {}, 1, 0, 0, 0, 1, 4},
        {"no wait, half there", 1, {}, 3, 0, 0, QEL_EVENT_UNSATISFIED, 1, 1},
        {"no wait, nothing there", 0, {}, 1, QEL_EVENT_ANY, 0, QEL_EVENT_UNSATISFIED, 0, 0},
        {"time-out keeps what is pending", 4, {}, 1, W, 10, QEL_ETIMEOUT, 0, 4},
        {"time-out keeps a partial set", 0, {1}, 3, W, 300, QEL_ETIMEOUT, 1, 1},
        {"an unwanted send does not wake", 0, {4}, 1, W, 300, QEL_ETIMEOUT, 0, 4},
        {"events 0 hands over everything", 0x81, {}, 0, W, 0, 0, 0x81, 0},
    };
    std::vector<ReceiveResult> vecResults(vecCases.size());
    OsSema *pstWaiting = nullptr;
    OsSema *pstNext = nullptr;
    OsSema *pstSent = nullptr;
    ASSERT_EQ(QEL_SemaCreate("waiting", 0, 0, &pstWaiting), 0u);
    ASSERT_EQ(QEL_SemaCreate("next", 0, 0, &pstNext), 0u);
    ASSERT_EQ(QEL_SemaCreate("sent", 0, 0, &pstSent), 0u);
    uint32_t uiId = 0;
    ASSERT_EQ(SchedTaskSpawn(
                  "receiver",
                  [&] {
                      // Per case the task waits for next, sends its own pending events, signals
                      // waiting, receives, then waits for sent before probing what is left.
                      for (size_t i = 0; i < vecCases.size(); ++i) {
                          const ReceiveCase &stCase = vecCases[i];
                          EXPECT_EQ(QEL_SemaP(pstNext, kWaitMs), 0u);
                          if (stCase.uiPending != 0) {
                              // Sending through QEL_TASK_ID_SELF puts the events in place before
                              // the receive begins.
                              EXPECT_EQ(QEL_EventSend(QEL_TASK_ID_SELF, stCase.uiPending), 0u);
                          }
                          EXPECT_EQ(QEL_SemaV(pstWaiting), 0u);
                          ReceiveResult &stRes = vecResults[i];
                          // Afterwards the task waits on sent even when the receive returned
                          // early, so the probe always follows every later send.
                          stRes.uiRet = QEL_EventReceive(stCase.uiEvents, &stRes.uiOut,
                                                         stCase.uiFlags, stCase.uiTimeoutMs);
                          // What is pending once every later event was sent.
                          EXPECT_EQ(QEL_SemaP(pstSent, kWaitMs), 0u);
                          (void)QEL_EventReceive(0, &stRes.uiPending, 0, 0);
                      }
                  },
                  &uiId),
              0u);
    for (const ReceiveCase &stCase : vecCases) {
        ASSERT_EQ(QEL_SemaV(pstNext), 0u);
        // Releases one case and waits until the task has set up its pending events.
        ASSERT_EQ(QEL_SemaP(pstWaiting, kWaitMs), 0u);
        if (!stCase.vecLater.empty()) {
            // Later sends must come only once the task is blocked in its receive, so they test
            // waking rather than pending; qelEventWaitingGet reports 1 while the task waits.
            EXPECT_TRUE(SchedWaitFor([uiId] { return qelEventWaitingGet(uiId) == 1; }));
        }
        for (uint32_t uiLater : stCase.vecLater) {
            EXPECT_EQ(QEL_EventSend(uiId, uiLater), 0u);
        }
        ASSERT_EQ(QEL_SemaV(pstSent), 0u);
    }
    ASSERT_TRUE(SchedTaskGone(uiId));
    // Compared only after the task has ended, so no result is read while it is still being
    // written.
    for (size_t i = 0; i < vecCases.size(); ++i) {
        const ReceiveCase &stCase = vecCases[i];
        SCOPED_TRACE(stCase.pscWhat);
        EXPECT_EQ(vecResults[i].uiRet, stCase.uiExpectRet);
        EXPECT_EQ(vecResults[i].uiOut, stCase.uiExpectOut);
        EXPECT_EQ(vecResults[i].uiPending, stCase.uiExpectPending);
    }
    EXPECT_EQ(QEL_SemaDelete(pstWaiting), 0u);
    EXPECT_EQ(QEL_SemaDelete(pstNext), 0u);
    EXPECT_EQ(QEL_SemaDelete(pstSent), 0u);
}

TEST_F(EventTest, SendToAFreeIdAndReceiveOutsideATaskAreRefused) {
    // QEL_TASK_MAX_NUM lies past the last task id, and QEL_TASK_ID_INVALID is never a task.
    EXPECT_EQ(QEL_EventSend(QEL_TASK_MAX_NUM, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_EventSend(QEL_TASK_ID_INVALID, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_EventSend(QEL_TASK_ID_SELF, 1), QEL_EINVAL);  // the test thread is no task
    uint32_t uiOut = 0;
    // Receives outside a task are refused as well; inside a task a null out pointer is refused.
    EXPECT_EQ(QEL_EventReceive(1, &uiOut, QEL_WAIT, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_EventReceiveEx(1, 0, 1, &uiOut), QEL_EINVAL);
    std::atomic<uint32_t> uiNullOut{0};
    uint32_t uiId = 0;
    ASSERT_EQ(SchedTaskSpawn(
                  "nullout", [&] { uiNullOut = QEL_EventReceive(1, nullptr, QEL_WAIT, 1); }, &uiId),
              0u);
    ASSERT_TRUE(SchedTaskGone(uiId));
    EXPECT_EQ(uiNullOut.load(), QEL_EINVAL);
}

// Sends that race the receiver's time-out: every completed set is received exactly once, a
// partial set is never lost, and no receive ends successfully without its events.
TEST_F(EventTest, SendsRacingTheTimeOutLoseNothingAndWakeNobodyInVain) {
    // Each round sends 1 and then 2 with random pauses of up to 1.5 ms while the task waits for
    // both with a 1 ms time-out, so the time-out often falls between the two sends.
    constexpr uint32_t kRounds = 800;
    OsSema *pstAck = nullptr;
    ASSERT_EQ(QEL_SemaCreate("ack", 0, 0, &pstAck), 0u);
    // Set before each round's sends and cleared by the receiver, so a success with no set
    // outstanding counts as spurious.
    std::atomic<bool> bOutstanding{false};
    std::atomic<bool> bStop{false};
    std::atomic<uint32_t> uiSpurious{0};
    std::atomic<uint32_t> uiWrongSet{0};
    std::atomic<uint32_t> uiOtherResult{0};
    std::atomic<uint32_t> uiTimeouts{0};
    std::atomic<uint32_t> uiStrayAfter{0xDEAD};
    uint32_t uiId = 0;
    ASSERT_EQ(SchedTaskSpawn(
                  "racer",
                  [&] {
                      while (!bStop.load()) {
                          uint32_t uiOut = 0;
                          uint32_t uiRet = QEL_EventReceive(3, &uiOut, QEL_WAIT, 1);
                          if (uiRet == QEL_ETIMEOUT) {
                              ++uiTimeouts;
                              continue;
                          }
                          if (uiRet != 0) {
                              ++uiOtherResult;
                              continue;
                          }
                          if (uiOut != 3) {
                              ++uiWrongSet;
                          }
                          // exchange checks and clears in one step, so one completed set matches
                          // exactly one success.
                          if (!bOutstanding.exchange(false)) {
                              ++uiSpurious;
                          }
                          // The ack lets the test start the next round only after this set was
                          // taken.
                          EXPECT_EQ(QEL_SemaV(pstAck), 0u);
                      }
                      // Nothing may be left to wake a later receive.
                      uint32_t uiOut = 0;
                      // After the last round every sent event was received, so a 20 ms wait must
                      // time out.
                      uiStrayAfter = QEL_EventReceive(3, &uiOut, QEL_WAIT, 20);
                  },
                  &uiId, 128),
              0u);
    // A fixed seed makes the delays, and any failure they cause, repeat from run to run.
    std::mt19937 stRandom(12345);
    std::uniform_int_distribution<int> stDelay(0, 1500);
    auto fnSpin = [](int iMicros) {
        const auto tEnd = std::chrono::steady_clock::now() + std::chrono::microseconds(iMicros);
        while (std::chrono::steady_clock::now() < tEnd) {
        }
    };
    uint32_t uiLost = 0;
    // Stops at the first round whose ack never came, since later rounds would only pile up behind
    // it.
    for (uint32_t i = 0; i < kRounds && uiLost == 0; ++i) {
        fnSpin(stDelay(stRandom));
        bOutstanding = true;
        ASSERT_EQ(QEL_EventSend(uiId, 1), 0u);
        fnSpin(stDelay(stRandom));
        ASSERT_EQ(QEL_EventSend(uiId, 2), 0u);
        if (QEL_SemaP(pstAck, kWaitMs) != 0) {
            ++uiLost;
        }
    }
    bStop = true;
    ASSERT_TRUE(SchedTaskGone(uiId));
    EXPECT_EQ(uiLost, 0u);
    EXPECT_EQ(uiSpurious.load(), 0u);
    EXPECT_EQ(uiWrongSet.load(), 0u);
    EXPECT_EQ(uiOtherResult.load(), 0u);
    EXPECT_EQ(uiStrayAfter.load(), QEL_ETIMEOUT);
    // At least one time-out proves the race window was actually reached.
    EXPECT_GT(uiTimeouts.load(), 0u);  // the race with the time-out did happen
    EXPECT_EQ(QEL_SemaDelete(pstAck), 0u);
}

}  // namespace
