// The clock of a started runtime that has only its own hooks, so that VCLK sleeps until a timer is
// due. The CPU-tick counter is the tests' own and moves only when a test moves it, so the tick
// count and the due ticks can be checked exactly, however loaded the machine is.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_reltmrknl.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"
#include "platform/sched/support_sched_runtime.h"
#include "platform/sched/yrx_timer.h"

namespace {

constexpr uint64_t kBase = 10000000;  // CPU ticks per tick, as SchedClockUp installs it
constexpr uint32_t kNoTask = 0xFFFFFFFFu;

std::atomic<uint64_t> g_ullCpu{5000000000ull};

void TestCpuRead(uint32_t *puiLow, uint32_t *puiHigh) {
    const uint64_t ullNow = g_ullCpu.load();
    *puiLow = static_cast<uint32_t>(ullNow);
    *puiHigh = static_cast<uint32_t>(ullNow >> 32);
}

void CpuAdvanceTicks(uint64_t ullTicks) {
    g_ullCpu.fetch_add(ullTicks * kBase);
}

uint64_t TickNow() {
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    EXPECT_EQ(QEL_TickGet(&uiHigh, &uiLow), 0u);
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

// The start-up steps of the tick and the timers, in start-up order, on the tests' counter.
void IdleRuntimeUp() {
    static const bool bUp = [] {
        qelTickCpuReadSet(TestCpuRead);
        SchedTimersUp();
        return true;
    }();
    (void)bUp;
}

// Every test starts and ends with VCLK asleep and nothing to wake it for.
class TickIdleTest : public ::testing::Test {
protected:
    void SetUp() override {
        IdleRuntimeUp();
        ASSERT_FALSE(qelTickEveryTickNeeded());
        ASSERT_TRUE(SchedWaitFor([] { return qelVclkIdleGet() == 1; }));
    }
    void TearDown() override {
        EXPECT_TRUE(SchedWaitFor([] { return qelVclkIdleGet() == 1; }));
    }
};

TEST_F(TickIdleTest, ClocksFollowTheCounterWhileVclkSleeps) {
    const uint32_t uiCycles = qelVclkCycleNumGet();
    const uint64_t ullTicks = TickNow();
    uint32_t uiMsHigh = 0, uiMsLow = 0, uiHiHigh = 0, uiHiLow = 0;
    ASSERT_EQ(QEL_MillSecNow(&uiMsHigh, &uiMsLow), 0u);
    ASSERT_EQ(QEL_HiPrecisionMsNow(&uiHiHigh, &uiHiLow), 0u);

    CpuAdvanceTicks(300);  // three idle seconds
    EXPECT_EQ(TickNow(), ullTicks + 300);
    EXPECT_EQ(qelTickLowGet(), static_cast<uint32_t>(ullTicks + 300));
    uint32_t uiHigh = 0, uiLow = 0;
    ASSERT_EQ(QEL_MillSecNow(&uiHigh, &uiLow), 0u);
    EXPECT_EQ(((static_cast<uint64_t>(uiHigh) << 32) | uiLow) -
                  ((static_cast<uint64_t>(uiMsHigh) << 32) | uiMsLow),
              3000u);
    ASSERT_EQ(QEL_HiPrecisionMsNow(&uiHigh, &uiLow), 0u);
    EXPECT_EQ(((static_cast<uint64_t>(uiHigh) << 32) | uiLow) -
                  ((static_cast<uint64_t>(uiHiHigh) << 32) | uiHiLow),
              3000u);
    // Half a tick more is not a tick yet.
    g_ullCpu.fetch_add(kBase / 2);
    EXPECT_EQ(TickNow(), ullTicks + 300);
    EXPECT_EQ(qelVclkCycleNumGet(), uiCycles);  // nobody had to wake VCLK for any of it
    EXPECT_EQ(qelVclkIdleGet(), 1u);
}

// What the timer callbacks saw; the number of firings is raised last.
std::atomic<uint64_t> g_ullFiredTick{0};
std::atomic<uint32_t> g_uiFiredTask{0};
std::atomic<uint32_t> g_uiFires{0};

void NoteFiring(uint32_t) {
    g_ullFiredTick = TickNow();
    g_uiFiredTask = QEL_TaskCurrentIdGet();
    g_uiFires.fetch_add(1);
}

// Waits until VCLK has run two more cycles, the second one surely with a reading taken after the
// call began, and TICK has taken what they counted.
bool VclkLooksAgain() {
    const uint32_t uiCycles = qelVclkCycleNumGet();
    return SchedWaitFor(
        [uiCycles] { return qelVclkCycleNumGet() - uiCycles >= 2 && qelTickPendingGet() == 0; });
}

TEST_F(TickIdleTest, TimerArmedAfterAnHourAsleepFiresOnItsDueTick) {
    CpuAdvanceTicks(360000);
    g_uiFires = 0;
    const uint64_t ullArmed = TickNow();
    uint32_t ulId = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, 50, NoteFiring, 0, &ulId, 0), 0u);
    // Arming woke VCLK, which counted the hour and now sleeps for the due tick.
    uint32_t ulLeftMs = 0;
    ASSERT_EQ(QEL_Timer_GetRemaintime(ulId, &ulLeftMs), 0u);
    EXPECT_EQ(ulLeftMs, 50u);
    ASSERT_TRUE(VclkLooksAgain());
    EXPECT_EQ(g_uiFires.load(), 0u);

    // One tick short of due, however often VCLK looks.
    CpuAdvanceTicks(4);
    ASSERT_TRUE(VclkLooksAgain());
    ASSERT_TRUE(VclkLooksAgain());
    ASSERT_EQ(QEL_Timer_GetRemaintime(ulId, &ulLeftMs), 0u);
    EXPECT_EQ(ulLeftMs, 10u);

    CpuAdvanceTicks(1);
    ASSERT_TRUE(SchedWaitFor([] { return g_uiFires.load() > 0; }));
    EXPECT_EQ(g_ullFiredTick.load(), ullArmed + 5);
    EXPECT_EQ(g_uiFiredTask.load(), QEL_TaskIdGet("TICK"));
    EXPECT_EQ(g_uiFires.load(), 1u);
}

uint32_t StateOf(uint32_t ulTimerID) {
    YrxTimerInfo stInfo{};
    EXPECT_EQ(QEL_Timer_GetInfo(ulTimerID, &stInfo), 0u);
    return stInfo.ulState;
}

TEST_F(TickIdleTest, LoopTimerWakesVclkAboutOncePerPeriod) {
    g_uiFires = 0;
    const uint32_t uiCycles = qelVclkCycleNumGet();
    const auto tStart = std::chrono::steady_clock::now();
    const uint64_t ullArmed = TickNow();
    uint32_t ulId = 0;
    ASSERT_EQ(QEL_Timer_Create(kNoTask, 0, 200, NoteFiring, 0, &ulId, QEL_TIMER_LOOP), 0u);
    constexpr uint32_t kPeriods = 3;
    for (uint32_t i = 1; i <= kPeriods; ++i) {
        CpuAdvanceTicks(20);
        // Fired, and in the wheel again for the next period before the counter moves on.
        ASSERT_TRUE(SchedWaitFor(
            [i, ulId] { return g_uiFires.load() >= i && StateOf(ulId) == QEL_RELTMR_TICKING; }));
        EXPECT_EQ(g_ullFiredTick.load(), ullArmed + 20 * i);
    }
    EXPECT_EQ(QEL_Timer_Delete(ulId), 0u);
    // One cycle for the arming, then per period one for the due tick and at most one more that
    // learns of the next period. VCLK computes its sleeps from the counter, which stands still
    // while the test itself runs, so each 200 ms the test took may add one look that finds nothing
    // new; waking every tick would add one per 10 ms.
    const auto llTookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - tStart)
                              .count();
    EXPECT_LE(qelVclkCycleNumGet() - uiCycles,
              1 + 2 * kPeriods + 1 + static_cast<uint32_t>(llTookMs / 200));
}

}  // namespace
