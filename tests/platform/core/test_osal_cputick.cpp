/*
 * Tests the CPU-tick layer: the base setter refuses 0 and 0xFFFFFFFF with code 22 and leaves the
 * base and the change mark alone, while neighbouring values are accepted and raise the mark once.
 * The counter advances at least at the nanosecond rate across a 2 ms sleep, and the measuring
 * calls refuse a null output.
 */
#include "platform/core/osal_cputick.h"

#include <gtest/gtest.h>

#include <ctime>

#include "platform/core/qel_errno.h"

TEST(OsalCpuTick, BaseSetterRefusesTheUnsetAndZeroBases) {
    CpuTickState &stState = osalCpuTickState();
    EXPECT_EQ(stState.CpuTickBaseMagic, CPUTICK_BASE_MAGIC);
    EXPECT_EQ(stState.CpuTickPrevMagic, CPUTICK_PREV_MAGIC);
    EXPECT_EQ(stState.CpuTickBase.load(), CPUTICK_BASE_UNSET);
    // Takes any mark left from earlier, so the refusal loop starts with a cleared mark.
    osalCpuTickBaseChangedTake();

    for (uint32_t uiBad : {0u, 0xFFFFFFFFu}) {
        QEL_ErrnoSet(0);
        EXPECT_EQ(OSAL_CpuTickBaseSet(uiBad), 22u);
        EXPECT_EQ(QEL_ErrnoGet(), 22u);
        EXPECT_EQ(stState.CpuTickBase.load(), CPUTICK_BASE_UNSET);
        EXPECT_EQ(osalCpuTickBaseChangedTake(), 0u);
    }

    // 1 and 0xFFFFFFFE, the values next to the refused ones, are both accepted.
    EXPECT_EQ(OSAL_CpuTickBaseSet(1), 0u);
    EXPECT_EQ(stState.CpuTickBase.load(), 1u);
    EXPECT_EQ(OSAL_CpuTickBaseSet(0xFFFFFFFEu), 0u);
    EXPECT_EQ(stState.CpuTickBase.load(), 0xFFFFFFFEu);
    // The mark is raised once per change and cleared by whoever takes it.
    EXPECT_EQ(osalCpuTickBaseChangedTake(), 1u);
    EXPECT_EQ(osalCpuTickBaseChangedTake(), 0u);
}

TEST(OsalCpuTick, CounterIsNanosecondsAndMeasureNeedsAnOutput) {
    uint32_t uiLow0 = 0;
    uint32_t uiHigh0 = 0;
    uint32_t uiLow1 = 0;
    uint32_t uiHigh1 = 0;
    osalCpuTickRead(&uiLow0, &uiHigh0);
    timespec stPause{0, 2000000};
    nanosleep(&stPause, nullptr);
    osalCpuTickRead(&uiLow1, &uiHigh1);
    // The halves are joined into 64 bits before subtracting, so a carry into the high word between
    // the two reads still gives the right span.
    const uint64_t ullSpan = ((static_cast<uint64_t>(uiHigh1) << 32) | uiLow1) -
                             ((static_cast<uint64_t>(uiHigh0) << 32) | uiLow0);
    EXPECT_GE(ullSpan, 2000000u);  // at least the 2 ms slept

    EXPECT_EQ(OSAL_CpuTickInit(), 0u);
    EXPECT_EQ(OSAL_CpuTickBaseMeasure(nullptr), 22u);
    EXPECT_EQ(OSAL_CpuTickBaseCal(nullptr), 22u);
}
