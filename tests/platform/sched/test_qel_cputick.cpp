/*
 * Checks the CPU-tick module's conversions between raw CPU-tick counts and milliseconds,
 * microseconds, nanoseconds and scheduler ticks, where the base is the number of CPU ticks in one
 * 10 ms tick. Most tests call InitWithBase, which registers HookBase so QEL_CpuTickInit takes
 * g_uiHookBase instead of calibrating. They then compare each runtime result with a reference
 * computed here in 128-bit arithmetic by ToMs, ToUs, ToNanoSecs and MsToTicks. The fixture's
 * TearDown unregisters the base hook and the corruption hook so neither carries into the next
 * test.
 */
#include "platform/sched/qel_cputick.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "platform/core/qel_errno.h"

namespace {

// Wide enough for a tick count times 10,000, which can pass 64 bits, so the references can tell
// exactly when the runtime must take its fallback path.
typedef unsigned __int128 u128;

// Value that HookBase hands out; InitWithBase sets it before registering the hook.
uint32_t g_uiHookBase = 0;
uint32_t HookBase(void) {
    return g_uiHookBase;
}

// Installs a base the way start-up does, without the second of calibration.
uint32_t InitWithBase(uint32_t uiBase) {
    // Must be set before QEL_CpuTickInit runs, because the init takes its base through the hook; a
    // base of 0 leaves the module uncalibrated.
    g_uiHookBase = uiBase;
    QEL_CpuTickBaseHookReg(HookBase);
    return QEL_CpuTickInit();
}

// Splits a 64-bit count into the {uiLow, uiHigh} order CpuTick is built with; for example
// 4,294,967,296 becomes {0, 1}.
CpuTick Ticks(uint64_t ullCount) {
    return CpuTick{static_cast<uint32_t>(ullCount), static_cast<uint32_t>(ullCount >> 32)};
}

// Inverse of Ticks: joins the two 32-bit halves an API writes back into one 64-bit value.
uint64_t Value(uint32_t uiHigh, uint32_t uiLow) {
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

// Largest 64-bit value; a 128-bit product above it means the runtime's 64-bit arithmetic would
// overflow.
constexpr uint64_t kAllOnes = ~0ull;

// What each conversion must give, worked out in wide arithmetic from the conversion rules.
struct Expected {
    // Return code the runtime must give; 0 means success, and only then is the value compared.
    uint32_t uiRet;
    uint64_t ullValue;
};

// A second holds base × 100 CPU ticks, divided by 1000 while that fits 32 bits, otherwise taken as
// base / 10. Both give the same floor: base 30,000,000 yields 3,000,000, base 50,000,000 yields
// 5,000,000 and base 9 yields 0.
uint64_t TicksPerMs(uint32_t uiBase) {
    const uint64_t ullPerSec = static_cast<uint64_t>(uiBase) * 100;
    return ullPerSec <= 0xFFFFFFFFu ? ullPerSec / 1000 : uiBase / 10;
}

Expected ToMs(uint32_t uiBase, uint64_t ullTicks) {
    const uint64_t ullPerMs = TicksPerMs(uiBase);
    // No whole CPU tick per millisecond (a base below 10) must be refused with code 33; otherwise
    // milliseconds are the truncated quotient.
    return ullPerMs == 0 ? Expected{33, 0} : Expected{0, ullTicks / ullPerMs};
}

// A 10 ms tick holds 10,000 µs, so microseconds are ticks × 10,000 / base while that product fits
// 64 bits. Past that, the reference divides by whole CPU ticks per microsecond, and a base below
// 10,000 has none, giving 33; base 7 with a count of 2^60 lands there.
Expected ToUs(uint32_t uiBase, uint64_t ullTicks) {
    const u128 uProduct = static_cast<u128>(ullTicks) * 10000;
    if (uProduct <= kAllOnes) {
        return Expected{0, static_cast<uint64_t>(uProduct / uiBase)};
    }
    const uint32_t uiPerUs = uiBase / 10000;
    return uiPerUs == 0 ? Expected{33, 0} : Expected{0, ullTicks / uiPerUs};
}

// Seconds in the high half, nanoseconds in the low half.
Expected ToNanoSecs(uint32_t uiBase, uint64_t ullTicks) {
    // Whole seconds need a second's worth of CPU ticks in 32 bits; base × 100 above 0xFFFFFFFF is
    // refused with code 74, which first happens at base 42,949,673 in the grid below.
    const uint64_t ullPerSec = static_cast<uint64_t>(uiBase) * 100;
    if (ullPerSec > 0xFFFFFFFFu) {
        return Expected{74, 0};
    }
    // Whole seconds are kept only to 32 bits, matching the high output word.
    uint64_t ullSecs = static_cast<uint32_t>(ullTicks / ullPerSec);
    // The leftover is below one second's worth of ticks, at most 2^32, so times 10,000,000 (ns per
    // 10 ms tick) it stays well inside 64 bits.
    const uint64_t ullScaled = (ullTicks % ullPerSec) * 10000000ull;
    uint64_t ullNanos = ullScaled / uiBase;
    // Base 1 is excluded because half of it truncates to 0, which the always-zero remainder would
    // reach every time. At base 30,000,000 and 2,999,999,999 ticks the scaled remainder leaves
    // 20,000,000 after division, which reaches 15,000,000 and rounds 999,999,999 ns up.
    if (uiBase > 1 && ullScaled % uiBase >= uiBase / 2) {
        ++ullNanos;  // the runtime's rounding: up from half the base, rounded down
    }
    // Rounding up can reach a full 1,000,000,000 ns, which becomes one more second, so the low
    // word always stays below 10^9.
    if (ullNanos >= 1000000000ull) {
        ullNanos -= 1000000000ull;
        ullSecs = static_cast<uint32_t>(ullSecs + 1);
    }
    return Expected{0, (ullSecs << 32) | ullNanos};
}

Expected MsToTicks(uint32_t uiBase, uint64_t ullMs) {
    // Milliseconds times CPU ticks per millisecond in 128 bits; a product above 64 bits is code 33
    // with an expected value of 0, which the runtime must also write to the output.
    const u128 uProduct = static_cast<u128>(ullMs) * TicksPerMs(uiBase);
    return uProduct > kAllOnes ? Expected{33, 0} : Expected{0, static_cast<uint64_t>(uProduct)};
}

class CpuTickTest : public ::testing::Test {
protected:
    // Clearing both hooks keeps a stale base from reaching the next QEL_CpuTickInit and leaves the
    // guard check switched off for later tests.
    void TearDown() override {
        QEL_CpuTickBaseHookReg(nullptr);
        qelCpuTickCorruptHookSet(nullptr);
    }
};

}  // namespace

TEST_F(CpuTickTest, EveryConversionRefusesBeforeCalibration) {
    // A base of 0 leaves the module uncalibrated, as before start-up.
    EXPECT_EQ(InitWithBase(0), 22u);
    EXPECT_EQ(osalCpuTickState().CpuTickBase.load(), CPUTICK_BASE_UNSET);

    // Sentinel 5 shows that a refused QEL_CpuTickBaseGet leaves its output untouched; the 7s below
    // do the same for every conversion.
    uint32_t uiBase = 5;
    EXPECT_EQ(QEL_CpuTickBaseGet(&uiBase), 22u);
    EXPECT_EQ(uiBase, 5u);

    const CpuTick stIn = Ticks(123456789);
    CpuTick stOut{7, 7};
    uint32_t uiHigh = 7;
    uint32_t uiLow = 7;
    const uint32_t auiResults[] = {
        QEL_CpuTick2Ms(&stIn, &uiHigh, &uiLow),       QEL_CpuTick2Us(&stIn, &uiHigh, &uiLow),
        QEL_CpuTick2NanoSecs(&stIn, &uiHigh, &uiLow), QEL_CpuTickMs2CpuTick(&stOut, 0, 1),
        QEL_CpuTickLess1Ms2CpuTick(&stOut, 1),
    };
    for (uint32_t uiRet : auiResults) {
        EXPECT_EQ(uiRet, 22u);
    }
    EXPECT_EQ(QEL_ErrnoGet(), 22u);
    EXPECT_EQ(uiHigh, 7u);
    EXPECT_EQ(uiLow, 7u);
    EXPECT_EQ(stOut.uiLow, 7u);
    EXPECT_EQ(stOut.uiHigh, 7u);
}

TEST_F(CpuTickTest, ThreeGigahertzExamples) {
    // 30,000,000 CPU ticks per 10 ms is 3,000,000,000 per second, so 3,000,000,000 ticks are 1000
    // ms and 4,500,000,000 ticks are 1 s plus 500,000,000 ns.
    ASSERT_EQ(InitWithBase(30000000), 0u);
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    CpuTick stTicks = Ticks(3000000000ull);
    ASSERT_EQ(QEL_CpuTick2Ms(&stTicks, &uiHigh, &uiLow), 0u);
    EXPECT_EQ(Value(uiHigh, uiLow), 1000u);

    stTicks = Ticks(4500000000ull);
    uint32_t uiSec = 0;
    uint32_t uiNano = 0;
    ASSERT_EQ(QEL_CpuTick2NanoSecs(&stTicks, &uiSec, &uiNano), 0u);
    EXPECT_EQ(uiSec, 1u);
    EXPECT_EQ(uiNano, 500000000u);
    // A null seconds pointer is accepted as long as the nanoseconds pointer is given.
    EXPECT_EQ(QEL_CpuTick2NanoSecs(&stTicks, nullptr, &uiNano), 0u);

    CpuTick stOut{};
    // One millisecond at this base is 3,000,000 CPU ticks.
    ASSERT_EQ(QEL_CpuTickMs2CpuTick(&stOut, 0, 1), 0u);
    EXPECT_EQ(Value(stOut.uiHigh, stOut.uiLow), 3000000u);
}

TEST_F(CpuTickTest, ConversionsAtSeveralBases) {
    // 42,949,672 and 42,949,673 sit on either side of the point where base × 100 passes
    // 0xFFFFFFFF; 7 is below both the 10 and 10,000 thresholds of the fallbacks, and 12,345 only
    // just above the second.
    const uint32_t auiBases[] = {10000000, 30000000, 12345,     7,          42949672,
                                 42949673, 50000000, 100000000, 0xFFFFFFFEu};
    // Counts cross the 32-bit boundary at 4,294,967,296 and reach the top of the 64-bit range,
    // where the microsecond fallback applies.
    const uint64_t aullCounts[] = {0,          1,          9999999,          10000000,
                                   3000000000, 4294967296, (1ull << 40) + 7, 1ull << 60,
                                   1ull << 63, kAllOnes};
    for (uint32_t uiBase : auiBases) {
        ASSERT_EQ(InitWithBase(uiBase), 0u);
        for (uint64_t ullCount : aullCounts) {
            SCOPED_TRACE(::testing::Message() << "base " << uiBase << " count " << ullCount);
            const CpuTick stTicks = Ticks(ullCount);
            uint32_t uiHigh = 0;
            uint32_t uiLow = 0;

            Expected stWant = ToMs(uiBase, ullCount);
            ASSERT_EQ(QEL_CpuTick2Ms(&stTicks, &uiHigh, &uiLow), stWant.uiRet);
            if (stWant.uiRet == 0) {
                EXPECT_EQ(Value(uiHigh, uiLow), stWant.ullValue);
            }

            stWant = ToUs(uiBase, ullCount);
            ASSERT_EQ(QEL_CpuTick2Us(&stTicks, &uiHigh, &uiLow), stWant.uiRet);
            if (stWant.uiRet == 0) {
                EXPECT_EQ(Value(uiHigh, uiLow), stWant.ullValue);
            }

            stWant = ToNanoSecs(uiBase, ullCount);
            ASSERT_EQ(QEL_CpuTick2NanoSecs(&stTicks, &uiHigh, &uiLow), stWant.uiRet);
            if (stWant.uiRet == 0) {
                EXPECT_EQ(Value(uiHigh, uiLow), stWant.ullValue);
                EXPECT_LT(uiLow, 1000000000u);
            }

            uint32_t uiTicks = 0;
            uint32_t uiRemainder = 0;
            ASSERT_EQ(QEL_CpuTick2Tick(&stTicks, &uiTicks, &uiRemainder), 0u);
            // Whole 10 ms ticks, kept to 32 bits, plus the CPU ticks left over; neither is refused
            // at any of these bases.
            EXPECT_EQ(uiTicks, static_cast<uint32_t>(ullCount / uiBase));
            EXPECT_EQ(uiRemainder, ullCount % uiBase);

            CpuTick stOut{};
            stWant = MsToTicks(uiBase, ullCount);
            // The count's two halves are reused as the millisecond input, so the large counts
            // exercise the overflow refusal.
            ASSERT_EQ(QEL_CpuTickMs2CpuTick(&stOut, stTicks.uiHigh, stTicks.uiLow), stWant.uiRet);
            EXPECT_EQ(Value(stOut.uiHigh, stOut.uiLow), stWant.ullValue);

            // Expected value scales the 32-bit argument by base / 10,000,000 as one 64-bit product
            // before dividing; 1,000,000 at base 10,000,000 gives 1,000,000.
            ASSERT_EQ(QEL_CpuTickLess1Ms2CpuTick(&stOut, stTicks.uiLow), 0u);
            EXPECT_EQ(Value(stOut.uiHigh, stOut.uiLow),
                      static_cast<uint64_t>(stTicks.uiLow) * uiBase / 10000000u);
        }
    }
}

TEST_F(CpuTickTest, RefusalsAndOverflowResults) {
    CpuTick stTicks = Ticks(1000);
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;

    // Below 10 CPU ticks per tick a millisecond holds no whole CPU tick.
    ASSERT_EQ(InitWithBase(9), 0u);
    // At base 9 TicksPerMs is 0, so even a small count is refused, and the code also lands in
    // errno.
    EXPECT_EQ(QEL_CpuTick2Ms(&stTicks, &uiHigh, &uiLow), 33u);
    EXPECT_EQ(QEL_ErrnoGet(), 33u);

    // 5 GHz: a second of CPU ticks no longer fits in 32 bits.
    ASSERT_EQ(InitWithBase(50000000), 0u);
    // 50,000,000 × 100 is 5,000,000,000, above 32 bits, so nanoseconds are refused while
    // milliseconds still work through the base / 10 path.
    EXPECT_EQ(QEL_CpuTick2NanoSecs(&stTicks, &uiHigh, &uiLow), 74u);
    EXPECT_EQ(QEL_ErrnoGet(), 74u);
    stTicks = Ticks(5000000);
    ASSERT_EQ(QEL_CpuTick2Ms(&stTicks, &uiHigh, &uiLow), 0u);
    EXPECT_EQ(Value(uiHigh, uiLow), 1u);  // falls back to base / 10 CPU ticks per millisecond

    ASSERT_EQ(InitWithBase(10000000), 0u);
    CpuTick stOut{7, 7};
    // 0xFFFFFFFF in the high millisecond word times 1,000,000 CPU ticks per ms overflows 64 bits;
    // the output's earlier 7s are replaced by 0.
    EXPECT_EQ(QEL_CpuTickMs2CpuTick(&stOut, 0xFFFFFFFFu, 0), 33u);
    EXPECT_EQ(Value(stOut.uiHigh, stOut.uiLow), 0u);

    // Each null input or required output below is refused with code 22.
    EXPECT_EQ(QEL_CpuTick2Ms(nullptr, &uiHigh, &uiLow), 22u);
    EXPECT_EQ(QEL_CpuTick2Ms(&stTicks, nullptr, &uiLow), 22u);
    EXPECT_EQ(QEL_CpuTick2Us(&stTicks, &uiHigh, nullptr), 22u);
    EXPECT_EQ(QEL_CpuTick2NanoSecs(&stTicks, &uiHigh, nullptr), 22u);
    EXPECT_EQ(QEL_CpuTickMs2CpuTick(nullptr, 0, 1), 22u);
    EXPECT_EQ(QEL_CpuTickLess1Ms2CpuTick(nullptr, 1), 22u);
    EXPECT_EQ(QEL_CpuTick2Tick(&stTicks, nullptr, nullptr), 22u);
    EXPECT_EQ(QEL_CpuTick2Tick(nullptr, &uiLow, nullptr), 22u);
    EXPECT_EQ(QEL_ErrnoGet(), 22u);

    // A base overwritten with 0 is refused rather than divided by.
    osalCpuTickState().CpuTickBase.store(0);
    EXPECT_EQ(QEL_CpuTick2Tick(&stTicks, &uiLow, nullptr), 22u);
    uint32_t uiBase = 0;
    EXPECT_EQ(QEL_CpuTickBaseGet(&uiBase), 22u);
    EXPECT_EQ(QEL_CpuTickBaseGet(nullptr), 22u);
}

TEST_F(CpuTickTest, NanosecondsRoundingUpCarriesIntoTheSecond) {
    ASSERT_EQ(InitWithBase(30000000), 0u);
    // One CPU tick short of a second: 999,999,999.67 ns rounds to the next second.
    const CpuTick stTicks = Ticks(2999999999ull);
    uint32_t uiSec = 9;
    uint32_t uiNano = 9;
    ASSERT_EQ(QEL_CpuTick2NanoSecs(&stTicks, &uiSec, &uiNano), 0u);
    EXPECT_EQ(uiSec, 1u);
    EXPECT_EQ(uiNano, 0u);
}

TEST_F(CpuTickTest, BaseSetTakesEffectAtOnce) {
    ASSERT_EQ(InitWithBase(10000000), 0u);
    uint32_t uiBase = 0;
    ASSERT_EQ(QEL_CpuTickBaseGet(&uiBase), 0u);
    EXPECT_EQ(uiBase, 10000000u);
    // Takes whatever change flag the init left, so the checks below see only the effect of
    // QEL_CpuTickBaseSet.
    osalCpuTickBaseChangedTake();

    // 0 and 0xFFFFFFFF are refused without touching the base or raising the change flag.
    EXPECT_EQ(QEL_CpuTickBaseSet(0), 22u);
    EXPECT_EQ(QEL_CpuTickBaseSet(0xFFFFFFFFu), 22u);
    ASSERT_EQ(QEL_CpuTickBaseGet(&uiBase), 0u);
    EXPECT_EQ(uiBase, 10000000u);
    EXPECT_EQ(osalCpuTickBaseChangedTake(), 0u);

    // The new base applies to the next conversion: 20,000,000 CPU ticks at 2,000,000 per ms is 10
    // ms.
    EXPECT_EQ(QEL_CpuTickBaseSet(20000000), 0u);
    EXPECT_EQ(osalCpuTickBaseChangedTake(), 1u);
    const CpuTick stTicks = Ticks(20000000);
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    ASSERT_EQ(QEL_CpuTick2Ms(&stTicks, &uiHigh, &uiLow), 0u);
    EXPECT_EQ(Value(uiHigh, uiLow), 10u);
}

TEST_F(CpuTickTest, ShareOfABase) {
    struct Case {
        uint64_t ullAmount;
        uint64_t ullBase;
        int32_t iPercent;
        int32_t iTenThousandth;
    };
    // -1 marks each refusal: an amount above the base, a base of 0, or a percent above 100 as with
    // 199 of 199. Ten-thousandths need no hundredth of the base, so 5 of 99 still gives 505, that
    // is 50,000 / 99.
    const Case cases[] = {
        {10000, 10000, 100, 10000},
        {20000, 10000, -1, -1},
        {199, 199, -1, 10000},  // 199 / (199 / 100) exceeds 100
        {5, 99, -1, 505},       // a base below 100 has no hundredth
        {0, 10000, 0, 0},
        {2500, 10000, 25, 2500},
        {1ull << 62, 1ull << 63, 50, 5000},  // too large to scale: the base is divided instead
        {1, 0, -1, -1},
    };
    for (const Case &c : cases) {
        const CpuTick stAmount = Ticks(c.ullAmount);
        const CpuTick stBase = Ticks(c.ullBase);
        EXPECT_EQ(qelCtkCalPercent(&stAmount, &stBase), c.iPercent)
            << c.ullAmount << "/" << c.ullBase;
        EXPECT_EQ(qelCtkCalTenThousandth(&stAmount, &stBase), c.iTenThousandth)
            << c.ullAmount << "/" << c.ullBase;
    }
    const CpuTick stOne = Ticks(1);
    EXPECT_EQ(qelCtkCalPercent(nullptr, &stOne), -1);
    EXPECT_EQ(qelCtkCalPercent(&stOne, nullptr), -1);
    EXPECT_EQ(qelCtkCalTenThousandth(nullptr, &stOne), -1);
    EXPECT_EQ(qelCtkCalTenThousandth(&stOne, nullptr), -1);
    // A null time passed to QEL_CpuTickPercentGet is refused the same way.
    EXPECT_EQ(QEL_CpuTickPercentGet(nullptr), -1);
}

TEST_F(CpuTickTest, ElapsedTicksSinceStartUp) {
    // Sleeping at least 5 ms must advance the elapsed count by at least 5,000,000.
    ASSERT_EQ(InitWithBase(10000000), 0u);
    CpuTick stFirst{};
    ASSERT_EQ(QEL_CpuTickElapseGet(&stFirst), 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    CpuTick stSecond{};
    ASSERT_EQ(QEL_CpuTickElapseGet(&stSecond), 0u);
    // The difference is taken on joined 64-bit values, so a carry into the high word between the
    // two reads is counted.
    EXPECT_GE(Value(stSecond.uiHigh, stSecond.uiLow) - Value(stFirst.uiHigh, stFirst.uiLow),
              5000000u);  // the counter counts nanoseconds
    // Nothing elapsed is 0 % of the time since start-up.
    const CpuTick stNone{0, 0};
    EXPECT_EQ(QEL_CpuTickPercentGet(&stNone), 0);
    EXPECT_EQ(QEL_CpuTickElapseGet(nullptr), 22u);

    uint32_t uiLow = 7;
    uint32_t uiHigh = 7;
    // With either output pointer null QEL_GetCpuTick writes nothing, so both 7s survive.
    QEL_GetCpuTick(&uiLow, nullptr);
    QEL_GetCpuTick(nullptr, &uiHigh);
    EXPECT_EQ(uiLow, 7u);
    EXPECT_EQ(uiHigh, 7u);
    QEL_GetCpuTick(&uiLow, &uiHigh);
    EXPECT_GT(Value(uiHigh, uiLow), 0u);
}

TEST_F(CpuTickTest, LeadingDigitsAsANumber) {
    struct Case {
        const char *pscText;
        uint32_t uiNum;
    };
    // Digits are read up to the first non-digit; no leading digit gives 0, and 4,294,967,296 also
    // gives 0. Each case returns 0 and overwrites the 99 sentinel.
    const Case cases[] = {
        {"123abc", 123},   {"", 0},    {"x12", 0}, {"4294967295", 4294967295u},
        {"4294967296", 0}, {"007", 7},
    };
    for (const Case &c : cases) {
        uint32_t uiNum = 99;
        EXPECT_EQ(qelCtkStrToI(c.pscText, &uiNum), 0u) << c.pscText;
        EXPECT_EQ(uiNum, c.uiNum) << c.pscText;
    }
    uint32_t uiNum = 0;
    EXPECT_EQ(qelCtkStrToI(nullptr, &uiNum), 22u);
    EXPECT_EQ(qelCtkStrToI("1", nullptr), 22u);
}

namespace {
// Counts calls of the corruption hook; reset at the start of the test that uses it.
int g_iCorruptCalls = 0;
void CountCorrupt(void) {
    ++g_iCorruptCalls;
}
}  // namespace

TEST_F(CpuTickTest, GuardWordDamageCallsTheHook) {
    CpuTickState &stState = osalCpuTickState();
    g_iCorruptCalls = 0;
    // With this guard word damaged and no hook registered, the check neither calls anything nor
    // sets errno.
    stState.CpuTickPrevMagic = 0;
    QEL_ErrnoSet(0);
    qelCheckCpuTickMagic();  // no hook: nothing is checked
    EXPECT_EQ(QEL_ErrnoGet(), 0u);

    qelCpuTickCorruptHookSet(CountCorrupt);
    qelCheckCpuTickMagic();
    EXPECT_EQ(g_iCorruptCalls, 1);
    // Once a hook is registered, the damaged word calls it once and errno becomes 0xFFFFFFFF.
    EXPECT_EQ(QEL_ErrnoGet(), 0xFFFFFFFFu);

    // Restoring this word stops the calls; damaging the base guard word starts them again, so each
    // word is checked.
    stState.CpuTickPrevMagic = CPUTICK_PREV_MAGIC;
    qelCheckCpuTickMagic();
    EXPECT_EQ(g_iCorruptCalls, 1);
    stState.CpuTickBaseMagic = 1;
    qelCheckCpuTickMagic();
    EXPECT_EQ(g_iCorruptCalls, 2);
    // Put back so later tests run with both guard words intact.
    stState.CpuTickBaseMagic = CPUTICK_BASE_MAGIC;
}

// The one test that spends the second of calibration.
TEST_F(CpuTickTest, LiveCalibrationMeasuresTheCounterRate) {
    // Without a base hook QEL_CpuTickInit calibrates against the real counter; the 1 % tolerance
    // around 10,000,000 absorbs scheduling noise.
    QEL_CpuTickBaseHookReg(nullptr);
    ASSERT_EQ(QEL_CpuTickInit(), 0u);
    uint32_t uiBase = 0;
    ASSERT_EQ(QEL_CpuTickBaseGet(&uiBase), 0u);
    // A nanosecond counter makes 10,000,000 CPU ticks per 10 ms tick.
    EXPECT_NEAR(static_cast<double>(uiBase), 10000000.0, 100000.0);
}
