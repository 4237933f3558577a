#include "platform/sched/qel_tick.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/core/osal_cputick.h"
#include "platform/core/qel_errno.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

// The start-up steps the tick needs, in start-up order, without the second of calibration (each
// test sets the base it works with).
void RuntimeUp() {
    static const bool bUp = [] {
        SchedClockUp();
        EXPECT_EQ(qelTickObjectsCreate(), 0u);
        EXPECT_EQ(QEL_TickInit(), 0u);
        EXPECT_EQ(qelTickDispatchReg(), 0u);
        return true;
    }();
    (void)bUp;
}

uint64_t Join(uint32_t uiHigh, uint32_t uiLow) {
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

CpuTick Cpu(uint64_t ullValue) {
    return CpuTick{static_cast<uint32_t>(ullValue), static_cast<uint32_t>(ullValue >> 32)};
}

uint64_t TickNow() {
    uint32_t uiHigh = 0, uiLow = 0;
    EXPECT_EQ(QEL_TickGet(&uiHigh, &uiLow), 0u);
    return Join(uiHigh, uiLow);
}

TEST(TickMeasure, WholeTicksAndCarriedRemainder) {
    struct Step {
        uint64_t ullReading;
        uint32_t uiCounted;  // 1 counted, 0 backward reading
        uint32_t uiTicks;
        uint32_t uiRemainder;
    };
    struct Case {
        const char *pscWhat;
        uint32_t uiBase;
        std::vector<Step> vecSteps;
    };
    const uint64_t ullStart = 5000000000ull;
    const Case astCases[] = {
        {"first reading counts nothing", 30000000, {{ullStart, 1, 0, 0}, {ullStart, 1, 0, 0}}},
        {"remainder carried",
         30000000,
         {{ullStart, 1, 0, 0},
          {ullStart + 75000000, 1, 2, 15000000},
          {ullStart + 90000000, 1, 1, 0},
          {ullStart + 119999999, 1, 0, 29999999},
          {ullStart + 120000000, 1, 1, 0}}},
        {"backward reading counts from the old reading",
         30000000,
         {{ullStart, 1, 0, 0},
          {ullStart + 45000000, 1, 1, 15000000},
          {ullStart + 10, 0, 0, 15000000},
          {ullStart + 44999999, 0, 0, 15000000},
          {ullStart + 60000000, 1, 1, 0}}},
        {"high-word crossing counts the real difference",
         16,
         {{0x5FFFFFFF0ull, 1, 0, 0}, {0x600000010ull, 1, 2, 0}}},
        {"a whole high word",
         30000000,
         {{0x100000000ull, 1, 0, 0},
          {0x200000000ull, 1, 143, 4294967296ull % 30000000},
          {0x200000000ull + 30000000 - 4294967296ull % 30000000, 1, 1, 0}}},
        {"no base counts nothing", 0, {{ullStart, 1, 0, 0}, {ullStart + 90000000, 1, 0, 0}}},
    };
    for (const Case &c : astCases) {
        QelVclkMeasure stMeasure{c.uiBase, 0, 1, {0, 0}};
        uint64_t ullKept = 0;
        for (const Step &s : c.vecSteps) {
            const CpuTick stNow = Cpu(s.ullReading);
            uint32_t uiTicks = 99;
            EXPECT_EQ(qelVclkMeasure(&stMeasure, &stNow, &uiTicks), s.uiCounted)
                << c.pscWhat << " at " << s.ullReading;
            EXPECT_EQ(uiTicks, s.uiTicks) << c.pscWhat << " at " << s.ullReading;
            EXPECT_EQ(stMeasure.uiRemainder, s.uiRemainder) << c.pscWhat << " at " << s.ullReading;
            if (s.uiCounted != 0) {
                ullKept = s.ullReading;
            }
            EXPECT_EQ(Join(stMeasure.stPrev.uiHigh, stMeasure.stPrev.uiLow), ullKept) << c.pscWhat;
        }
    }
}

TEST(TickCount, ReadersNeverSeeATearOrAStepBack) {
    // One writer advances by a step that carries into the high word every 16 updates; the CPU
    // reading stored with each count equals the count, so a mixed slot shows as a mismatch.
    static QelTickCount stCount;
    constexpr uint32_t kStep = 0x10000001u;
    std::atomic<bool> bDone{false};
    std::atomic<int> iBad{0};
    std::atomic<int> iStarted{0};
    std::atomic<uint64_t> ullReads{0};
    std::vector<std::thread> vecReaders;
    for (int r = 0; r < 3; ++r) {
        vecReaders.emplace_back([&] {
            uint64_t ullLast = 0;
            iStarted.fetch_add(1);
            while (!bDone.load(std::memory_order_acquire)) {
                uint32_t uiHigh = 0, uiLow = 0;
                CpuTick stCpu{};
                qelTickCountRead(&stCount, &uiHigh, &uiLow, &stCpu);
                const uint64_t ullValue = Join(uiHigh, uiLow);
                if (ullValue < ullLast || ullValue % kStep != 0 ||
                    Join(stCpu.uiHigh, stCpu.uiLow) != ullValue) {
                    iBad.fetch_add(1);
                }
                ullLast = ullValue;
                ullReads.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    while (iStarted.load() < 3) {
        std::this_thread::yield();
    }
    // The writer keeps going until the readers have looked often enough (bounded either way).
    uint64_t ullValue = 0;
    uint64_t ullUpdates = 0;
    const auto stDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while ((ullReads.load(std::memory_order_relaxed) < 300000 || ullUpdates < 100000) &&
           std::chrono::steady_clock::now() < stDeadline) {
        for (int i = 0; i < 1000; ++i) {
            ullValue += kStep;
            const CpuTick stCpu = Cpu(ullValue);
            qelTickCountAdvance(&stCount, kStep, &stCpu);
        }
        ullUpdates += 1000;
    }
    bDone.store(true, std::memory_order_release);
    for (std::thread &t : vecReaders) {
        t.join();
    }
    EXPECT_EQ(iBad.load(), 0);
    EXPECT_GT(ullReads.load(), 0u);
    uint32_t uiHigh = 0, uiLow = 0;
    qelTickCountRead(&stCount, &uiHigh, &uiLow, nullptr);
    EXPECT_EQ(Join(uiHigh, uiLow), ullValue);
    EXPECT_GT(uiHigh, 0u);
}

TEST(TickCount, ReadersAddWhatTheMeasurementGatheredSinceTheLastAdvance) {
    struct Case {
        const char *pscWhat;
        uint32_t uiRemainder;
        uint32_t uiBase;
        uint64_t ullReading;
        uint64_t ullCount;
    };
    // Count 7 stored at reading 1,000,000 with a base of 100 CPU ticks per tick.
    const Case astCases[] = {
        {"at the stored reading", 0, 100, 1000000, 7},
        {"just short of a tick", 0, 100, 1000099, 7},
        {"one tick", 0, 100, 1000100, 8},
        {"the remainder counts towards the next tick", 30, 100, 1000070, 8},
        {"three idle seconds of 100 ticks", 0, 100, 1000000 + 300 * 100 + 99, 307},
        {"a reading below the stored one", 0, 100, 999999, 7},
        {"no base: the count as stored", 0, 0, 5000000, 7},
        {"an unset base: the count as stored", 0, CPUTICK_BASE_UNSET, 5000000, 7},
    };
    for (const Case &c : astCases) {
        QelTickCount stCount;
        const CpuTick stAt = Cpu(1000000);
        qelTickCountAdvance(&stCount, 7, &stAt, c.uiRemainder, c.uiBase);
        const CpuTick stNow = Cpu(c.ullReading);
        uint32_t uiHigh = 0, uiLow = 0;
        qelTickCountReadAt(&stCount, &stNow, &uiHigh, &uiLow);
        EXPECT_EQ(Join(uiHigh, uiLow), c.ullCount) << c.pscWhat;
        qelTickCountRead(&stCount, &uiHigh, &uiLow, nullptr);
        EXPECT_EQ(Join(uiHigh, uiLow), 7u) << c.pscWhat;
    }
}

// A fake CPU-tick counter for driving VCLK cycles by hand.
std::atomic<uint64_t> g_ullFakeCpu{0};
void FakeCpuRead(uint32_t *puiLow, uint32_t *puiHigh) {
    const uint64_t ullNow = g_ullFakeCpu.load();
    *puiLow = static_cast<uint32_t>(ullNow);
    *puiHigh = static_cast<uint32_t>(ullNow >> 32);
}

std::atomic<uint32_t> g_uiRoundCalls{0};
std::atomic<uint32_t> g_uiRoundTicks{0};
void RoundHook(uint32_t uiTicks) {
    g_uiRoundCalls.fetch_add(1);
    g_uiRoundTicks.fetch_add(uiTicks);
}

std::atomic<uint32_t> g_uiHookTicks{0};
void CountingTickHook(uint32_t uiTicks) {
    g_uiHookTicks.fetch_add(uiTicks);
}

void CountingHookUp() {
    static const uint32_t uiRet = QEL_TickHookReg(CountingTickHook);
    ASSERT_EQ(uiRet, 0u);
}

TEST(TickCycle, InjectedCounterDrivesCountPostsAndHooks) {
    RuntimeUp();
    ASSERT_EQ(QEL_CpuTickBaseSet(30000000), 0u);  // VCLK reloads its copy on the next cycle
    CountingHookUp();
    QEL_VclkRoundHookReg(RoundHook);
    qelTickCpuReadSet(FakeCpuRead);
    const uint64_t ullCount0 = TickNow();

    // The first cycle of the process only takes its reading.
    const uint64_t kFake = 1000000;
    g_ullFakeCpu = kFake;
    qelVclkCycle();
    qelTickWakeOnce();
    const uint64_t ullBase = TickNow();
    ASSERT_GE(ullBase, ullCount0);
    g_uiHookTicks = 0;
    g_uiRoundCalls = 0;

    g_ullFakeCpu = kFake + 75000000;
    qelVclkCycle();
    EXPECT_EQ(qelTickPostedGet(), 1u);
    EXPECT_EQ(qelTickPendingGet(), 2u);
    EXPECT_EQ(TickNow(), ullBase + 2);
    EXPECT_EQ(g_uiRoundCalls.load(), 1u);

    // A backward reading: nothing counted, nothing posted, no hook called.
    qelTickWakeOnce();
    EXPECT_EQ(qelTickPostedGet(), 0u);
    EXPECT_EQ(qelTickPendingGet(), 0u);
    EXPECT_EQ(g_uiHookTicks.load(), 2u);
    g_ullFakeCpu = kFake + 1000;
    qelVclkCycle();
    EXPECT_EQ(qelTickPostedGet(), 0u);
    EXPECT_EQ(qelTickPendingGet(), 0u);
    EXPECT_EQ(TickNow(), ullBase + 2);
    EXPECT_EQ(g_uiRoundCalls.load(), 1u);

    // The next good reading counts from the last good one, with its remainder.
    g_ullFakeCpu = kFake + 90000000;
    qelVclkCycle();
    EXPECT_EQ(qelTickPendingGet(), 1u);
    EXPECT_EQ(TickNow(), ullBase + 3);

    // Two cycles before TICK wakes: their ticks accumulate and reach the hooks as one batch.
    g_ullFakeCpu = kFake + 150000000;
    qelVclkCycle();
    EXPECT_EQ(qelTickPendingGet(), 3u);
    qelTickWakeOnce();
    EXPECT_EQ(g_uiHookTicks.load(), 5u);
    qelTickWakeOnce();  // the second post finds nothing pending
    EXPECT_EQ(g_uiHookTicks.load(), 5u);

    // Crossing into the next high word counts the 32 CPU ticks, not 2^32 of them.
    g_ullFakeCpu = (1ull << 32) - 0x10;
    qelVclkCycle();
    qelTickWakeOnce();
    const uint64_t ullBefore = TickNow();
    EXPECT_EQ(ullBefore, ullBase + 5 + ((1ull << 32) - 0x10 - kFake - 150000000) / 30000000);
    g_ullFakeCpu = (1ull << 32) + 0x10;
    qelVclkCycle();
    qelTickWakeOnce();
    EXPECT_EQ(TickNow(), ullBefore);

    qelTickCpuReadSet(nullptr);
    QEL_VclkRoundHookReg(nullptr);
}

// What the test hooks saw. Registrations are permanent and, once the live test has started
// TICK, it keeps calling them until the process ends; so they record only while a test asks
// them to, into fixed storage that outlives every thread.
template <typename T>
struct Record {
    std::atomic<bool> bOn{false};
    std::atomic<uint32_t> uiNum{0};
    T atItems[64];
    void Start() {
        uiNum = 0;
        bOn = true;
    }
    void Add(T tItem) {
        if (bOn.load() && uiNum.load() < 64) {
            atItems[uiNum.fetch_add(1)] = tItem;
        }
    }
    std::vector<T> Stop() {
        bOn = false;
        return std::vector<T>(atItems, atItems + uiNum.load());
    }
};
Record<int> g_stOrder;
Record<uint32_t> g_stPeriodic;
void EveryA(uint32_t) {
    g_stOrder.Add(1);
}
void EveryB(uint32_t) {
    g_stOrder.Add(2);
}
void Periodic3(uint32_t uiTicks) {
    g_stPeriodic.Add(uiTicks);
}
void ListA(uint32_t) {
    g_stOrder.Add(10);
}
void ListB(uint32_t) {
    g_stOrder.Add(20);
}

TEST(TickDispatch, PeriodicEntriesFireWithTheAccumulatedTicks) {
    RuntimeUp();
    ASSERT_EQ(qelTickHookAdd(Periodic3, 3), 0u);
    g_stPeriodic.Start();
    const uint32_t auiBatches[] = {2, 2, 2, 2, 1, 5, 3};
    for (uint32_t uiTicks : auiBatches) {
        qelTickDispatch(uiTicks);
    }
    // 2 -> 4 fires; 2 -> 4 fires; 1 -> 1; 5 -> 6 fires; 3 fires.
    EXPECT_EQ(g_stPeriodic.Stop(), (std::vector<uint32_t>{4, 4, 6, 3}));

    ASSERT_EQ(qelTickHookAdd(EveryA, 1), 0u);
    ASSERT_EQ(qelTickHookAdd(EveryB, 1), 0u);
    g_stOrder.Start();
    qelTickDispatch(1);
    EXPECT_EQ(g_stOrder.Stop(), (std::vector<int>{1, 2}));

    EXPECT_EQ(qelTickHookAdd(nullptr, 1), QEL_EINVAL);
    EXPECT_EQ(qelTickHookAdd(EveryA, 0), QEL_EINVAL);
}

TEST(TickDispatch, TickListRunsNewestFirst) {
    RuntimeUp();
    ASSERT_EQ(qelTickListHookAdd(ListA), 0u);
    ASSERT_EQ(qelTickListHookAdd(ListB), 0u);
    g_stOrder.Start();
    qelTickListCall(0);  // the tick hooks see 0 ticks
    const std::vector<int> vecOrder = g_stOrder.Stop();
    ASSERT_GE(vecOrder.size(), 2u);
    EXPECT_EQ(vecOrder[0], 20);
    EXPECT_EQ(vecOrder[1], 10);
    EXPECT_EQ(qelTickListHookAdd(nullptr), QEL_EINVAL);
}

std::atomic<uint32_t> g_auiSlotTicks[QEL_TICK_HOOK_NUM];
template <int N>
void SlotHook(uint32_t uiTicks) {
    g_auiSlotTicks[N].fetch_add(uiTicks);
}

TEST(TickDispatch, TheEleventhTickHookIsRefused) {
    RuntimeUp();
    const QEL_TickHook apfnHooks[] = {SlotHook<0>, SlotHook<1>, SlotHook<2>, SlotHook<3>,
                                      SlotHook<4>, SlotHook<5>, SlotHook<6>, SlotHook<7>,
                                      SlotHook<8>, SlotHook<9>};
    size_t uvAdded = 0;
    while (uvAdded < QEL_TICK_HOOK_NUM && QEL_TickHookReg(apfnHooks[uvAdded]) == 0) {
        ++uvAdded;
    }
    ASSERT_GE(uvAdded, 1u);  // the dispatcher holds one slot already
    ASSERT_LT(uvAdded, QEL_TICK_HOOK_NUM);
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_TickHookReg(apfnHooks[uvAdded]), QEL_ENOMEM);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
    EXPECT_EQ(QEL_TickHookReg(nullptr), QEL_EINVAL);
    qelTickHookCall(70);
    for (size_t i = 0; i < uvAdded; ++i) {
        EXPECT_EQ(g_auiSlotTicks[i].load(), 7u) << i;
    }
    EXPECT_EQ(g_auiSlotTicks[uvAdded].load(), 0u);
}

TEST(TickClock, Conversions) {
    EXPECT_EQ(qelTickRateInit(), 0u);
    EXPECT_EQ(qelTickRateInit(), 0u);
    EXPECT_EQ(QEL_TickRateGet(), 100u);
    struct Case {
        uint32_t uiHigh, uiLow;
        uint32_t uiRet;
        uint64_t ullMs;
    };
    const Case astCases[] = {
        {0, 0, 0, 0},
        {0, 12346, 0, 123460},
        {1, 0, 0, 10ull << 32},
        {0x19999999, 0x99999999, 0, 0xFFFFFFFFFFFFFFFAull},
        {0x19999999, 0x9999999A, QEL_ERROR, 0},
        {0xFFFFFFFF, 0xFFFFFFFF, QEL_ERROR, 0},
    };
    for (const Case &c : astCases) {
        uint32_t uiHigh = 7, uiLow = 7;
        EXPECT_EQ(QEL_Tick2Ms(c.uiHigh, c.uiLow, &uiHigh, &uiLow), c.uiRet) << c.uiLow;
        if (c.uiRet == 0) {
            EXPECT_EQ(Join(uiHigh, uiLow), c.ullMs);
        } else {
            EXPECT_EQ(uiHigh, 7u);
            EXPECT_EQ(uiLow, 7u);
        }
    }
    uint32_t uiOut = 0;
    EXPECT_EQ(QEL_Tick2Ms(0, 1, nullptr, &uiOut), QEL_EINVAL);
    EXPECT_EQ(QEL_TickSec2Tick(42949672), 4294967200u);
    EXPECT_EQ(QEL_TickSec2Tick(42949673), QEL_ERROR);
    EXPECT_EQ(QEL_TickSec2Tick(0), 0u);
    EXPECT_EQ(QEL_Tick2Sec(12345), 123u);
    EXPECT_EQ(QEL_Ms2Tick(129), 12u);
    EXPECT_EQ(QEL_TickGet(nullptr, &uiOut), QEL_EINVAL);
    EXPECT_EQ(QEL_MillSecNow(&uiOut, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_SecondNow(nullptr, &uiOut), QEL_EINVAL);
    EXPECT_EQ(QEL_HiPrecisionMsNow(nullptr, &uiOut), QEL_EINVAL);
}

TEST(TickClock, SecondsAndMillisecondsFollowTheCount) {
    RuntimeUp();
    // The count follows the counter from its last advance; a counter that stands still keeps the
    // readings below in the same tick.
    g_ullFakeCpu = 1ull << 40;
    qelTickCpuReadSet(FakeCpuRead);
    qelTickCountUpdate(123460 * 10);  // adds 12,346 ticks
    const uint64_t ullTicks = TickNow();
    uint32_t uiHigh = 0, uiLow = 0;
    ASSERT_EQ(QEL_MillSecNow(&uiHigh, &uiLow), 0u);
    EXPECT_EQ(Join(uiHigh, uiLow), ullTicks * 10);
    uint32_t uiSec = 0, uiMs = 0;
    ASSERT_EQ(QEL_SecondNow(&uiSec, &uiMs), 0u);
    EXPECT_EQ(uiSec, ullTicks * 10 / 1000);
    EXPECT_EQ(uiMs, ullTicks * 10 % 1000);
    ASSERT_EQ(QEL_HiPrecisionMsNow(&uiHigh, &uiLow), 0u);
    EXPECT_GE(Join(uiHigh, uiLow), ullTicks * 10);
    EXPECT_EQ(qelTickLowGet(), static_cast<uint32_t>(ullTicks));
    qelTickCpuReadSet(nullptr);
}

// Runs last when the tests share one process: from here on VCLK and TICK run.
TEST(TickLive, TwoSecondsAdvanceAboutTwoHundredTicks) {
    RuntimeUp();
    qelTickCpuReadSet(nullptr);
    uint32_t uiBase = 0;
    ASSERT_EQ(OSAL_CpuTickBaseMeasure(&uiBase), 0u);  // one second against the host's clock
    ASSERT_EQ(QEL_CpuTickBaseSet(uiBase), 0u);
    qelVclkCpuTickBaseSet(uiBase);
    ASSERT_EQ(qelTimerTasksStart(), 0u);
    ASSERT_EQ(qelTimerTasksStart(), 0u);  // a second start does nothing
    CountingHookUp();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    std::atomic<bool> bDone{false};
    std::atomic<int> iBackwards{0};
    std::vector<std::thread> vecReaders;
    for (int r = 0; r < 2; ++r) {
        vecReaders.emplace_back([&] {
            uint64_t ullLast = 0, ullLastMs = 0;
            while (!bDone.load(std::memory_order_acquire)) {
                const uint64_t ullNow = TickNow();
                uint32_t uiHigh = 0, uiLow = 0;
                (void)QEL_HiPrecisionMsNow(&uiHigh, &uiLow);
                const uint64_t ullMs = Join(uiHigh, uiLow);
                if (ullNow < ullLast || ullMs + 10 < ullLastMs) {
                    iBackwards.fetch_add(1);
                }
                ullLast = ullNow;
                ullLastMs = ullMs;
                std::this_thread::yield();
            }
        });
    }
    const uint32_t uiHook0 = g_uiHookTicks.load();
    const uint64_t ullStart = TickNow();
    const auto stStart = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const uint64_t ullEnd = TickNow();
    // The same monotonic clock that the CPU-tick counter reads, in its nanoseconds.
    const auto llElapsedNs = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::steady_clock::now() - stStart)
                                 .count();
    const uint64_t ullAdvance = ullEnd - ullStart;
    // TICK hands every counted tick to the tick hooks, at most a batch behind.
    EXPECT_TRUE(SchedWaitFor([&] { return g_uiHookTicks.load() - uiHook0 + 15 >= ullAdvance; }));
    bDone.store(true, std::memory_order_release);
    for (std::thread &t : vecReaders) {
        t.join();
    }
    // About 200: readers count from the counter at the calibrated base, whether or not VCLK has
    // caught up yet, and never run ahead of it. The calibration of a loaded machine may be a few
    // per cent off, so the bounds go by the base it gave.
    const uint64_t ullByBase = static_cast<uint64_t>(llElapsedNs) / uiBase;
    EXPECT_GE(ullAdvance + 2, ullByBase);
    EXPECT_LE(ullAdvance, ullByBase + 2);
    EXPECT_EQ(iBackwards.load(), 0);
    // TICK handed every counted tick to the tick hooks (up to the last moment's batch).
    const uint32_t uiHookAdvance = g_uiHookTicks.load() - uiHook0;
    EXPECT_GE(uiHookAdvance + 15, ullAdvance);
}

}  // namespace
