/*
 * Checks the calendar routines against the C library's UTC conversions, day by day over the whole
 * unsigned 32-bit second range and up to the end of 2106 for the 64-bit conversion, plus boundary
 * seconds, month lengths and argument refusals. Utc and FromTm build the reference values, and
 * ExpectSecToDate compares every field and checks that the weekday and milliseconds come back as
 * 0. The clock tests read the time in UTC and in local time and check that setting it is refused.
 */
#include "platform/core/osal_time.h"

#include <gtest/gtest.h>

#include <ctime>

#include "common/wall_clock.h"

namespace {

constexpr uint32_t kSecsPerDay = 86400;
// 2106-02-07 06:28:15, the last second a 32-bit count reaches.
constexpr uint32_t kLastDay32 = 0xFFFFFFFFu / kSecsPerDay;
// 2106-12-31, the last day checked for the 64-bit conversion.
const time_t kLastDay64 = 4323196800 / kSecsPerDay;

// gmtime_r works in UTC whatever TZ says, so the TZ set by the local-time test does not change the
// reference values.
tm Utc(time_t tSecs) {
    tm stTm{};
    gmtime_r(&tSecs, &stTm);
    return stTm;
}

// tm counts years from 1900 and months from 0, hence the offsets; the weekday and milliseconds
// stay 0 from the value-initialisation.
SysTime FromTm(const tm &stTm) {
    SysTime stTime{};
    stTime.usYear = static_cast<uint16_t>(stTm.tm_year + 1900);
    stTime.ucMonth = static_cast<uint8_t>(stTm.tm_mon + 1);
    stTime.ucDay = static_cast<uint8_t>(stTm.tm_mday);
    stTime.ucHour = static_cast<uint8_t>(stTm.tm_hour);
    stTime.ucMinute = static_cast<uint8_t>(stTm.tm_min);
    stTime.ucSecond = static_cast<uint8_t>(stTm.tm_sec);
    return stTime;
}

// A second within the day that varies from day to day, so every field takes many values.
uint32_t SecondOfDay(uint64_t ullDay) {
    // Example: day 1 gives 7919 s, that is 02:11:59.
    return static_cast<uint32_t>(ullDay * 7919 % kSecsPerDay);
}

void ExpectSecToDate(uint32_t uiSecs) {
    SysTime stTime;
    // Nonzero presets, so the checks at the end show that SecToDate clears the weekday and
    // milliseconds.
    stTime.cWeekDay = 5;
    stTime.uiMilliSec = 123;
    ASSERT_EQ(OS_SecToDate(uiSecs, &stTime), 0u);
    const tm stTm = Utc(static_cast<time_t>(uiSecs));
    ASSERT_EQ(stTime.usYear, stTm.tm_year + 1900) << uiSecs;
    ASSERT_EQ(stTime.ucMonth, stTm.tm_mon + 1) << uiSecs;
    ASSERT_EQ(stTime.ucDay, stTm.tm_mday) << uiSecs;
    ASSERT_EQ(stTime.ucHour, stTm.tm_hour) << uiSecs;
    ASSERT_EQ(stTime.ucMinute, stTm.tm_min) << uiSecs;
    ASSERT_EQ(stTime.ucSecond, stTm.tm_sec) << uiSecs;
    ASSERT_EQ(stTime.cWeekDay, 0);
    ASSERT_EQ(stTime.uiMilliSec, 0u);
}

}  // namespace

TEST(OsalCalendar, SecToDateMatchesTheCLibraryOnEveryDay) {
    for (uint32_t uiDay = 0; uiDay <= kLastDay32; ++uiDay) {
        // The sums are done in 64 bits because the later seconds of the last day go past
        // 0xFFFFFFFF.
        const uint64_t ullStart = static_cast<uint64_t>(uiDay) * kSecsPerDay;
        ExpectSecToDate(static_cast<uint32_t>(ullStart));
        const uint64_t ullInside = ullStart + SecondOfDay(uiDay);
        // On the last day, 0xFFFFFFFF / 86400 = 49710, the day starts at 4294944000 and only 23295
        // more seconds fit, so the end-of-day second is skipped there.
        if (ullInside <= 0xFFFFFFFFu) {
            ExpectSecToDate(static_cast<uint32_t>(ullInside));
        }
        if (ullStart + kSecsPerDay - 1 <= 0xFFFFFFFFu) {
            ExpectSecToDate(static_cast<uint32_t>(ullStart + kSecsPerDay - 1));
        }
    }
}

TEST(OsalCalendar, SecToDateAtBoundarySeconds) {
    const uint32_t auiSecs[] = {0,          59,         60,         3599,       3600,
                                86399,      86400,      31535999,   31536000,   68255999,
                                68256000,   951782399,  951782400,  951868800,  2147483647,
                                2147483648, 4107542399, 4107542400, 4294967294, 4294967295};
    for (uint32_t uiSecs : auiSecs) {
        ExpectSecToDate(uiSecs);
    }
    SysTime stTime{};
    ASSERT_EQ(OS_SecToDate(4294967295u, &stTime), 0u);
    EXPECT_EQ(stTime.usYear, 2106);
    EXPECT_EQ(stTime.ucMonth, 2);
    EXPECT_EQ(stTime.ucDay, 7);
    EXPECT_EQ(stTime.ucHour, 6);
    EXPECT_EQ(stTime.ucMinute, 28);
    EXPECT_EQ(stTime.ucSecond, 15);
    // A null output is refused with 22.
    EXPECT_EQ(OS_SecToDate(0, nullptr), 22u);
}

TEST(OsalCalendar, DateToSecAndWeekdayMatchTheCLibraryOnEveryDay) {
    for (time_t tDay = 0; tDay <= kLastDay64; ++tDay) {
        const time_t tSecs = tDay * kSecsPerDay + SecondOfDay(static_cast<uint64_t>(tDay));
        const tm stTm = Utc(tSecs);
        SysTime stTime = FromTm(stTm);

        // Non-zero presets, so a call that left the outputs alone would fail the comparison.
        uint32_t uiHigh = 0xDEAD;
        uint32_t uiLow = 0xBEEF;
        ASSERT_EQ(OS_DateToSec(&stTime, &uiHigh, &uiLow), 0u);
        ASSERT_EQ((static_cast<uint64_t>(uiHigh) << 32) | uiLow, static_cast<uint64_t>(tSecs))
            << tSecs;
        // For seconds past 0xFFFFFFFF, the 32-bit result must equal the low word, that is, the
        // count wraps.
        ASSERT_EQ(OS_DateToSec32(&stTime), static_cast<uint32_t>(tSecs)) << tSecs;

        // A preset of -1 shows whether the weekday was written.
        stTime.cWeekDay = -1;
        ASSERT_EQ(OS_WeekDayCal(&stTime), 0u);
        ASSERT_EQ(stTime.cWeekDay, stTm.tm_wday) << tSecs;
    }
}

TEST(OsalCalendar, DateToSecAtBoundarySeconds) {
    const time_t atSecs[] = {0,          86399,      951868800,  2147483647,
                             2147483648, 4294967295, 4294967296, 4354819199};
    for (time_t tSecs : atSecs) {
        const SysTime stTime = FromTm(Utc(tSecs));
        uint32_t uiHigh = 0;
        uint32_t uiLow = 0;
        ASSERT_EQ(OS_DateToSec(&stTime, &uiHigh, &uiLow), 0u);
        EXPECT_EQ((static_cast<uint64_t>(uiHigh) << 32) | uiLow, static_cast<uint64_t>(tSecs));
        // The closed formula keeps only the low 32 bits.
        EXPECT_EQ(OS_DateToSec32(&stTime), static_cast<uint32_t>(tSecs));
    }
}

TEST(OsalCalendar, DateToSecRefusesWhatItCannotRead) {
    SysTime stTime = FromTm(Utc(0));
    uint32_t uiHigh = 7;
    uint32_t uiLow = 7;
    EXPECT_EQ(OS_DateToSec(nullptr, &uiHigh, &uiLow), 22u);
    EXPECT_EQ(OS_DateToSec(&stTime, nullptr, &uiLow), 22u);
    EXPECT_EQ(OS_DateToSec(&stTime, &uiHigh, nullptr), 22u);
    // Months outside 1..12 are refused with 22.
    for (uint8_t ucMonth : {0, 13, 255}) {
        stTime.ucMonth = ucMonth;
        EXPECT_EQ(OS_DateToSec(&stTime, &uiHigh, &uiLow), 22u) << int(ucMonth);
    }
    // The refused calls left both outputs at 7.
    EXPECT_EQ(uiHigh, 7u);
    EXPECT_EQ(uiLow, 7u);
    EXPECT_EQ(OS_DateToSec32(nullptr), 0u);
    EXPECT_EQ(OS_WeekDayCal(nullptr), 22u);
}

TEST(OsalCalendar, DaysInMonthMatchesTheCLibrary) {
    for (int iYear = 1900; iYear <= 2106; ++iYear) {
        for (int iMonth = 1; iMonth <= 12; ++iMonth) {
            tm stFirst{};
            stFirst.tm_year = iYear - 1900;
            stFirst.tm_mon = iMonth - 1;
            stFirst.tm_mday = 1;
            tm stNext = stFirst;
            stNext.tm_mon += 1;
            // The month's length is the gap between its first day and the next month's first day;
            // timegm carries a tm_mon of 12 into January of the next year.
            const time_t tDays = (timegm(&stNext) - timegm(&stFirst)) / kSecsPerDay;
            ASSERT_EQ(OS_DaysInMonthGet(static_cast<uint16_t>(iYear), static_cast<uint8_t>(iMonth)),
                      tDays)
                << iYear << "-" << iMonth;
        }
    }
    EXPECT_EQ(OS_DaysInMonthGet(2000, 2), 29);
    // 2000 is divisible by 400 and is a leap year; 1900 is divisible by 100 but not by 400 and is
    // not.
    EXPECT_EQ(OS_DaysInMonthGet(1900, 2), 28);
    EXPECT_EQ(OS_DaysInMonthGet(2000, 0), OS_DAYS_BAD_MONTH);
    EXPECT_EQ(OS_DaysInMonthGet(2000, 13), OS_DAYS_BAD_MONTH);
}

TEST(OsalClock, SystemTimeIsReadInUtcAndNeverSet) {
    SysTime stTime{};
    stTime.cWeekDay = 9;  // not touched by the reading
    // The read is bracketed by two wall-clock readings, and its whole seconds must lie between
    // them.
    const time_t tBefore = WallClockSeconds();
    ASSERT_EQ(OSAL_SysTimeGet(&stTime), 0u);
    const time_t tAfter = WallClockSeconds();
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    ASSERT_EQ(OS_DateToSec(&stTime, &uiHigh, &uiLow), 0u);
    const uint64_t ullRead = (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
    EXPECT_GE(ullRead, static_cast<uint64_t>(tBefore));
    EXPECT_LE(ullRead, static_cast<uint64_t>(tAfter));
    EXPECT_LT(stTime.uiMilliSec, 1000u);
    EXPECT_EQ(stTime.cWeekDay, 9);

    EXPECT_EQ(OSAL_SysTimeGet(nullptr), 22u);
    EXPECT_EQ(OSAL_SysTimeSet(nullptr), 22u);
    EXPECT_EQ(OSAL_LocalTimeSet(nullptr), 22u);
    // Setting is refused, and says so.
    EXPECT_EQ(OSAL_SysTimeSet(&stTime), 0xFFFFFFFFu);
    EXPECT_EQ(OSAL_LocalTimeSet(&stTime), 0xFFFFFFFFu);
}

TEST(OsalClock, LocalTimeHasWholeSeconds) {
    setenv("TZ", "XXX+3", 1);  // three hours west of UTC, in this test program only
    // tzset applies the new TZ to the local-time conversions in this process.
    tzset();
    SysTime stUtc{};
    SysTime stLocal{};
    stLocal.uiMilliSec = 555;
    ASSERT_EQ(OSAL_SysTimeGet(&stUtc), 0u);
    ASSERT_EQ(OSAL_LocalTimeGet(&stLocal), 0u);
    EXPECT_EQ(stLocal.uiMilliSec, 0u);
    uint32_t uiHigh = 0;
    uint32_t uiUtc = 0;
    uint32_t uiLocal = 0;
    ASSERT_EQ(OS_DateToSec(&stUtc, &uiHigh, &uiUtc), 0u);
    ASSERT_EQ(OS_DateToSec(&stLocal, &uiHigh, &uiLocal), 0u);
    // Local minus UTC should be -10800 s; the two reads are separate and truncated to whole
    // seconds, so 2 s either way is allowed.
    const int64_t llShift = static_cast<int64_t>(uiLocal) - static_cast<int64_t>(uiUtc);
    EXPECT_GE(llShift, -3 * 3600 - 2);
    EXPECT_LE(llShift, -3 * 3600 + 2);
    EXPECT_EQ(OSAL_LocalTimeGet(nullptr), 22u);
}
