/*
 * Exercises the calendar functions for SysTime records: validity, ordering, milliseconds and
 * seconds since 1970, adding and subtracting time, day and second differences, weekday, and text
 * output and parsing. Results are checked against worked numbers and, in a random run, against the
 * C library's UTC conversions timegm and gmtime_r. Make builds records, Show prints every field
 * including the weekday so string equality compares whole records, and Join rebuilds the 64-bit
 * values that the API returns as high and low words. The later suites install a fake host clock
 * and notification hooks, then read the runtime's current record back with qelSystimeGet.
 */
#include "platform/sched/qel_systime.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "platform/core/qel_errno.h"

namespace {

// Value-initialises the record first, so cWeekDay and any field not set here start at zero. The
// time fields default to midnight with no milliseconds.
SysTime Make(uint16_t usYear, uint8_t ucMonth, uint8_t ucDay, uint8_t ucHour = 0,
             uint8_t ucMinute = 0, uint8_t ucSecond = 0, uint32_t uiMs = 0) {
    SysTime st{};
    st.usYear = usYear;
    st.ucMonth = ucMonth;
    st.ucDay = ucDay;
    st.ucHour = ucHour;
    st.ucMinute = ucMinute;
    st.ucSecond = ucSecond;
    st.uiMilliSec = uiMs;
    return st;
}

// Every field goes into the text, weekday included, so two records print the same only when all
// fields match. The widths are minimums, so a year such as 65535 still prints in full and fits the
// 64-byte buffer.
std::string Show(const SysTime &st) {
    char acBuf[64];
    snprintf(acBuf, sizeof(acBuf), "%04u-%02u-%02u %02u:%02u:%02u.%03u w%d", st.usYear, st.ucMonth,
             st.ucDay, st.ucHour, st.ucMinute, st.ucSecond, st.uiMilliSec, st.cWeekDay);
    return acBuf;
}

// Example: a high word of 0x1F4 (500) and a low word of 0 give 500 × 2^32 = 2147483648000 ms,
// which is 2^31 seconds.
uint64_t Join(uint32_t uiHigh, uint32_t uiLow) {
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

// The seconds since 1970 that the C library gives for a record.
int64_t LibSeconds(const SysTime &st) {
    // struct tm counts years from 1900 and months from 0. Milliseconds are dropped because timegm
    // works in whole seconds and reads the fields as UTC rather than local time.
    struct tm stTm {};
    stTm.tm_year = st.usYear - 1900;
    stTm.tm_mon = st.ucMonth - 1;
    stTm.tm_mday = st.ucDay;
    stTm.tm_hour = st.ucHour;
    stTm.tm_min = st.ucMinute;
    stTm.tm_sec = st.ucSecond;
    return static_cast<int64_t>(timegm(&stTm));
}

// gmtime_r fills a caller-owned struct tm in UTC. tm_wday counts from Sunday = 0, the same
// numbering the tests expect in cWeekDay. Milliseconds stay 0.
SysTime LibTime(int64_t llSeconds) {
    const time_t tSec = static_cast<time_t>(llSeconds);
    struct tm stTm {};
    gmtime_r(&tSec, &stTm);
    SysTime st =
        Make(static_cast<uint16_t>(stTm.tm_year + 1900), static_cast<uint8_t>(stTm.tm_mon + 1),
             static_cast<uint8_t>(stTm.tm_mday), static_cast<uint8_t>(stTm.tm_hour),
             static_cast<uint8_t>(stTm.tm_min), static_cast<uint8_t>(stTm.tm_sec));
    st.cWeekDay = static_cast<int8_t>(stTm.tm_wday);
    return st;
}

// Each record must get the same verdict from all three validity entry points. Valid years run from
// 1970 to 65535, the largest value of the 16-bit year field.
TEST(SystimeCalendar, ValidityTable) {
    struct Case {
        SysTime st;
        uint32_t uiValid;
    };
    const Case astCases[] = {
        {Make(2000, 2, 29), 1},
        {Make(1900, 1, 1), 0},   // before 1970
        {Make(2100, 2, 29), 0},  // 2100 is no leap year
        {Make(2024, 2, 29), 1},
        {Make(2023, 2, 29), 0},
        {Make(1969, 12, 31, 23, 59, 59, 999), 0},
        {Make(1970, 1, 1), 1},
        {Make(65535, 12, 31, 23, 59, 59, 999), 1},
        {Make(2024, 0, 1), 0},
        {Make(2024, 13, 1), 0},
        {Make(2024, 4, 31), 0},
        {Make(2024, 1, 0), 0},
        {Make(2024, 1, 1, 24), 0},
        {Make(2024, 1, 1, 0, 60), 0},
        {Make(2024, 1, 1, 0, 0, 60), 0},
        {Make(2024, 1, 1, 0, 0, 0, 1000), 0},
    };
    for (const Case &c : astCases) {
        EXPECT_EQ(qelSystimeCheck(&c.st), c.uiValid) << Show(c.st);
        EXPECT_EQ(QEL_SystimeCheck(&c.st), c.uiValid) << Show(c.st);
        EXPECT_EQ(qelSystimeValid(&c.st), c.uiValid) << Show(c.st);
    }
    // Only these two entry points are given a null pointer, and both must report it as invalid.
    EXPECT_EQ(QEL_SystimeCheck(nullptr), 0u);
    EXPECT_EQ(qelSystimeValid(nullptr), 0u);
}

TEST(SystimeCalendar, InvalidRecordSetsLastError) {
    const SysTime st = Make(2100, 2, 29);
    // The last error is cleared first, so a value left over from an earlier call cannot satisfy
    // the check below.
    QEL_ErrnoSet(0);
    EXPECT_EQ(qelSystimeCheck(&st), 0u);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_EINVAL);
}

// The millisecond field decides otherwise equal records, and a carry across year, month, day or
// hour boundaries must still order correctly. A record with month 13 yields the INVALID code
// rather than an ordering.
TEST(SystimeCalendar, CompareTable) {
    struct Case {
        SysTime stFirst, stSecond;
        uint32_t uiResult;
    };
    const Case astCases[] = {
        {Make(2024, 1, 1, 0, 0, 0, 0), Make(2024, 1, 1, 0, 0, 0, 1), QEL_SYSTIME_CMP_EARLIER},
        {Make(2024, 1, 1, 0, 0, 0, 1), Make(2024, 1, 1, 0, 0, 0, 0), QEL_SYSTIME_CMP_LATER},
        {Make(2024, 5, 6, 7, 8, 9, 10), Make(2024, 5, 6, 7, 8, 9, 10), QEL_SYSTIME_CMP_EQUAL},
        {Make(2023, 12, 31, 23, 59, 59, 999), Make(2024, 1, 1), QEL_SYSTIME_CMP_EARLIER},
        {Make(2024, 2, 1), Make(2024, 1, 31, 23, 59, 59, 999), QEL_SYSTIME_CMP_LATER},
        {Make(2024, 1, 2, 0), Make(2024, 1, 1, 23), QEL_SYSTIME_CMP_LATER},
        {Make(2024, 1, 1, 0, 1), Make(2024, 1, 1, 0, 0, 59, 999), QEL_SYSTIME_CMP_LATER},
        {Make(2024, 13, 1), Make(2024, 1, 1), QEL_SYSTIME_CMP_INVALID},
    };
    for (const Case &c : astCases) {
        EXPECT_EQ(QEL_SystimeCompare(&c.stFirst, &c.stSecond), c.uiResult)
            << Show(c.stFirst) << " vs " << Show(c.stSecond);
        EXPECT_EQ(QEL_SystimeCompareNoLog(&c.stFirst, &c.stSecond), c.uiResult);
    }
    const SysTime st = Make(2024, 1, 1);
    EXPECT_EQ(QEL_SystimeCompare(nullptr, &st), QEL_SYSTIME_CMP_INVALID);
    EXPECT_EQ(QEL_SystimeCompare(&st, nullptr), QEL_SYSTIME_CMP_INVALID);
}

// Worked value: from 1970 to 2000 there are 30 years with 7 leap days, which is 10957 days. Adding
// 31 + 29 days for January and February gives 11017 days, and 11017 × 86400000 = 951868800000 ms.
// The last case is 2^32 − 1 seconds plus 999 ms, which puts 999 in the high word and 0xFFFFFFFF in
// the low word.
TEST(SystimeCalendar, MillisecondsAndSecondsSince1970) {
    struct Case {
        SysTime st;
        uint64_t ullMs;
    };
    const Case astCases[] = {
        {Make(1970, 1, 1), 0},
        {Make(1970, 1, 2), 86400000ull},
        {Make(2038, 1, 19, 3, 14, 8), 0x1F4ull << 32},  // 2^31 s
        {Make(2000, 3, 1), 951868800000ull},
        {Make(2024, 2, 29, 12, 34, 56, 789), 1709210096789ull},
        {Make(2106, 2, 7, 6, 28, 15, 999), 4294967295999ull},
    };
    for (const Case &c : astCases) {
        // Both outputs are preset to 1, so an output that is never written shows up as a wrong
        // value.
        uint32_t uiHigh = 1, uiLow = 1;
        ASSERT_EQ(QEL_SystimeMsSince1970(&c.st, &uiHigh, &uiLow), 0u) << Show(c.st);
        EXPECT_EQ(Join(uiHigh, uiLow), c.ullMs) << Show(c.st);
        ASSERT_EQ(QEL_SystimeSecSince1970(&c.st, &uiHigh, &uiLow), 0u);
        EXPECT_EQ(Join(uiHigh, uiLow), c.ullMs / 1000) << Show(c.st);
        // The date packs as year<<16 | month<<8 | day and the time as hour<<16 | minute<<8 |
        // second. For example, 2024-02-29 packs to 0x07E8021D.
        const uint32_t uiDate = (c.st.usYear << 16) | (c.st.ucMonth << 8) | c.st.ucDay;
        const uint32_t uiTime = (c.st.ucHour << 16) | (c.st.ucMinute << 8) | c.st.ucSecond;
        ASSERT_EQ(QEL_DateToMs(uiDate, uiTime, c.st.uiMilliSec, &uiHigh, &uiLow), 0u);
        EXPECT_EQ(Join(uiHigh, uiLow), c.ullMs);
    }
    uint32_t uiHigh = 0, uiLow = 0;
    const SysTime stBad = Make(2100, 2, 29);
    EXPECT_EQ(QEL_SystimeMsSince1970(&stBad, &uiHigh, &uiLow), QEL_EINVAL);
    EXPECT_EQ(QEL_SystimeMsSince1970(nullptr, &uiHigh, &uiLow), QEL_EINVAL);
    EXPECT_EQ(QEL_SystimeSecSince1970(&stBad, nullptr, &uiLow), QEL_EINVAL);
    // The shift operators bind tighter than |, so this packs 1969-01-01, a date before the
    // supported range.
    EXPECT_EQ(QEL_DateToMs(1969 << 16 | 1 << 8 | 1, 0, 0, &uiHigh, &uiLow), QEL_EINVAL);
}

// iOp selects the operation under test. Each refused case lists its start record as the expected
// end, so a failing operation must leave the record unchanged.
TEST(SystimeCalendar, AddAndSubtractTable) {
    struct Case {
        const char *pscWhat;
        SysTime stStart;
        int iOp;  // 0 AddMs, 1 DecMs, 2 AddSec
        int64_t llAmount;
        uint32_t uiResult;
        SysTime stEnd;
    };
    // "sec largest" adds INT32_MAX seconds to the epoch and lands on 2038-01-19 03:14:07. "past
    // year 65535" must be refused because no later record exists.
    const Case astCases[] = {
        {"year end", Make(2023, 12, 31, 23, 59, 59, 999), 0, 1, 0, Make(2024, 1, 1)},
        {"into leap day", Make(2024, 2, 28, 23, 59, 59, 500), 0, 1000, 0,
         Make(2024, 2, 29, 0, 0, 0, 500)},
        {"ms carry", Make(2024, 2, 29, 23, 59, 59, 600), 0, 1500, 0,
         Make(2024, 3, 1, 0, 0, 1, 100)},
        {"whole days", Make(2023, 2, 27), 0, 3u * 86400000u, 0, Make(2023, 3, 2)},
        {"dec before 1970", Make(1970, 1, 1, 0, 0, 0, 500), 1, 1000, QEL_EINVAL,
         Make(1970, 1, 1, 0, 0, 0, 500)},
        {"dec to 1970", Make(1970, 1, 1, 0, 0, 1, 0), 1, 1000, 0, Make(1970, 1, 1)},
        {"dec borrow", Make(2024, 3, 1), 1, 1, 0, Make(2024, 2, 29, 23, 59, 59, 999)},
        {"sec back over year", Make(2024, 1, 1), 2, -1, 0, Make(2023, 12, 31, 23, 59, 59)},
        {"sec back before 1970", Make(1970, 1, 1), 2, -1, QEL_EINVAL, Make(1970, 1, 1)},
        {"sec forward month", Make(2023, 1, 31, 23), 2, 3600, 0, Make(2023, 2, 1)},
        {"sec largest", Make(1970, 1, 1), 2, INT32_MAX, 0, Make(2038, 1, 19, 3, 14, 7)},
        {"past year 65535", Make(65535, 12, 31, 23, 59, 59, 999), 0, 1, QEL_EINVAL,
         Make(65535, 12, 31, 23, 59, 59, 999)},
    };
    for (const Case &c : astCases) {
        SysTime st = c.stStart;
        uint32_t uiRet = 0;
        switch (c.iOp) {
            case 0:
                // AddMs and DecMs take an unsigned millisecond count, while TimeAddSec takes a
                // signed second count, so only the seconds operation can move backwards.
                uiRet = QEL_SystimeAddMs(&st, static_cast<uint32_t>(c.llAmount));
                break;
            case 1:
                uiRet = QEL_SystimeDecMs(&st, static_cast<uint32_t>(c.llAmount));
                break;
            default:
                uiRet = QEL_TimeAddSec(&st, static_cast<int32_t>(c.llAmount));
                break;
        }
        EXPECT_EQ(uiRet, c.uiResult) << c.pscWhat;
        SysTime stEnd = c.stEnd;
        // A successful operation is expected to refresh the weekday, so the expected record gets
        // its weekday computed. After a refusal, the start record's weekday must survive
        // untouched.
        if (uiRet == 0) {
            ASSERT_EQ(qelSystimeWeekDaySet(&stEnd), 0u);
        } else {
            stEnd.cWeekDay = c.stStart.cWeekDay;
        }
        EXPECT_EQ(Show(st), Show(stEnd)) << c.pscWhat;
    }
    SysTime st = Make(2023, 12, 31, 23, 59, 59, 999);
    ASSERT_EQ(QEL_SystimeAddMs(&st, 1), 0u);
    // Weekdays count from Sunday = 0, so Monday is 1.
    EXPECT_EQ(st.cWeekDay, 1);  // 2024-01-01 was a Monday
    EXPECT_EQ(QEL_SystimeAddMs(nullptr, 1), QEL_EINVAL);
    EXPECT_EQ(QEL_TimeAddSec(nullptr, 1), QEL_EINVAL);
}

// RelDayCal counts calendar days from the second record to the first and ignores the time of day.
// For example, 01:00 on the 2nd against 23:00 on the 1st is 1 day but only 7200 s. RelSecCal
// refuses a first record that is earlier than the second and ignores milliseconds. 84006 days ×
// 86400 = 7258118400 s exceeds 2^32 − 1, so that case overflows.
TEST(SystimeCalendar, DayAndSecondDifferences) {
    struct Case {
        SysTime stFirst, stSecond;
        int32_t iDays;
        uint32_t uiSecResult;
        uint32_t uiSeconds;
    };
    const Case astCases[] = {
        {Make(2024, 1, 1, 10), Make(2024, 1, 1, 9, 59, 59), 0, 0, 1},
        {Make(2024, 3, 1), Make(2024, 2, 28), 2, 0, 2 * 86400},
        {Make(2025, 3, 1), Make(2024, 3, 1), 365, 0, 365 * 86400},
        {Make(2024, 1, 2, 1), Make(2024, 1, 1, 23), 1, 0, 2 * 3600},
        {Make(2024, 1, 1, 9), Make(2024, 1, 1, 10), 0, QEL_EINVAL, 0},
        {Make(2024, 1, 1), Make(2024, 1, 2), -1, QEL_EINVAL, 0},
        {Make(2024, 1, 1, 0, 0, 0, 999), Make(2024, 1, 1, 0, 0, 0, 0), 0, 0, 0},
        {Make(2200, 1, 1), Make(1970, 1, 1), 84006, QEL_EOVERFLOW, 0},
    };
    for (const Case &c : astCases) {
        EXPECT_EQ(QEL_SystimeRelDayCal(&c.stFirst, &c.stSecond), c.iDays) << Show(c.stFirst);
        // The output is preset to a marker value and is checked only when the call succeeds.
        uint32_t uiSeconds = 12345;
        EXPECT_EQ(QEL_SystimeRelSecCal(&c.stFirst, &c.stSecond, &uiSeconds), c.uiSecResult)
            << Show(c.stFirst);
        if (c.uiSecResult == 0) {
            EXPECT_EQ(uiSeconds, c.uiSeconds) << Show(c.stFirst);
        }
    }
    const SysTime st = Make(2024, 1, 1);
    EXPECT_EQ(QEL_SystimeRelDayCal(nullptr, &st), -1);
    EXPECT_EQ(QEL_SystimeRelSecCal(&st, &st, nullptr), QEL_EINVAL);
    EXPECT_EQ(QEL_SystimeMaxDateGet(2024, 2), 29);
    EXPECT_EQ(QEL_SystimeMaxDateGet(2100, 2), 28);
    EXPECT_EQ(QEL_SystimeMaxDateGet(2000, 2), 29);
    EXPECT_EQ(QEL_SystimeMaxDateGet(2024, 11), 30);
    EXPECT_EQ(QEL_SystimeMaxDateGet(1969, 1), -1);
    EXPECT_EQ(QEL_SystimeMaxDateGet(2024, 13), -1);
    // 2024-01-01 is 54 × 365 + 13 leap days = 19723 days after 1970-01-01.
    EXPECT_EQ(qelDaysSince1970(&st), 19723);
    EXPECT_EQ(qelDaysSince1970(nullptr), -1);
}

// 1970-01-01 was a Thursday (4 counting from Sunday), and the time of day does not change the
// result.
TEST(SystimeCalendar, WeekDay) {
    SysTime st = Make(1970, 1, 1, 23, 59, 59, 999);
    ASSERT_EQ(QEL_SystimeWeekDayGet(&st), 0u);
    EXPECT_EQ(st.cWeekDay, 4);
    st = Make(2000, 2, 29);
    ASSERT_EQ(QEL_SystimeWeekDayGet(&st), 0u);
    EXPECT_EQ(st.cWeekDay, 2);
    st = Make(2100, 2, 29);
    EXPECT_EQ(QEL_SystimeWeekDayGet(&st), QEL_EINVAL);
    EXPECT_EQ(QEL_SystimeWeekDayGet(nullptr), QEL_EINVAL);
}

TEST(SystimeCalendar, RandomRoundTripsAgainstTheCLibrary) {
    // The fixed seed makes every run draw the same 20000 cases, so a failure can be reproduced.
    std::mt19937_64 stRng(20240305);
    for (int i = 0; i < 20000; ++i) {
        // Seconds to a record and back, over the whole 32-bit range.
        const uint32_t uiSeconds = static_cast<uint32_t>(stRng());
        SysTime st{};
        ASSERT_EQ(QEL_SystimeSec2Time(uiSeconds, &st), 0u);
        SysTime stLib = LibTime(uiSeconds);
        // Sec2Time is expected to leave cWeekDay at 0, so the library's weekday is cleared before
        // the records are compared.
        stLib.cWeekDay = 0;
        ASSERT_EQ(Show(st), Show(stLib)) << uiSeconds;
        uint32_t uiHigh = 0, uiLow = 0;
        ASSERT_EQ(QEL_SystimeSecSince1970(&st, &uiHigh, &uiLow), 0u);
        ASSERT_EQ(Join(uiHigh, uiLow), uiSeconds);

        // A random valid record (years up to 9999) against timegm, and its weekday.
        SysTime stRand = Make(
            static_cast<uint16_t>(1970 + stRng() % 8030), static_cast<uint8_t>(1 + stRng() % 12), 1,
            static_cast<uint8_t>(stRng() % 24), static_cast<uint8_t>(stRng() % 60),
            static_cast<uint8_t>(stRng() % 60), static_cast<uint32_t>(stRng() % 1000));
        stRand.ucDay =
            static_cast<uint8_t>(1 + stRng() % static_cast<uint32_t>(QEL_SystimeMaxDateGet(
                                                   stRand.usYear, stRand.ucMonth)));
        const int64_t llLib = LibSeconds(stRand);
        ASSERT_EQ(QEL_SystimeMsSince1970(&stRand, &uiHigh, &uiLow), 0u);
        // timegm returns whole seconds, so the expected milliseconds are seconds × 1000 plus the
        // record's millisecond field.
        ASSERT_EQ(Join(uiHigh, uiLow), static_cast<uint64_t>(llLib) * 1000 + stRand.uiMilliSec)
            << Show(stRand);
        ASSERT_EQ(QEL_SystimeWeekDayGet(&stRand), 0u);
        ASSERT_EQ(stRand.cWeekDay, LibTime(llLib).cWeekDay) << Show(stRand);

        // Adding a random span agrees with the library's arithmetic.
        const int32_t iSpan = static_cast<int32_t>(stRng() % 2000000001) - 1000000000;
        SysTime stAdd = stRand;
        const int64_t llExpect = llLib + iSpan;
        const uint32_t uiRet = QEL_TimeAddSec(&stAdd, iSpan);
        // Any result before 1970 must be refused. The refused record is not compared further.
        if (llExpect < 0) {
            ASSERT_EQ(uiRet, QEL_EINVAL);
            continue;
        }
        ASSERT_EQ(uiRet, 0u);
        SysTime stExpect = LibTime(llExpect);
        // TimeAddSec must keep the milliseconds, but LibTime always yields 0, so the start value
        // is copied in before comparing. The weekday from LibTime is compared as well.
        stExpect.uiMilliSec = stRand.uiMilliSec;
        ASSERT_EQ(Show(stAdd), Show(stExpect)) << Show(stRand) << " + " << iSpan;
    }
}

// The output uses dashes within the date and within the time, joined by a colon, with no zero
// padding.
TEST(SystimeText, ToStringHasNoLeadingZeros) {
    char acBuf[QEL_SYSTIME_STR_LEN];
    const SysTime st = Make(2024, 3, 5, 7, 8, 9);
    ASSERT_EQ(QEL_Systime2Str(acBuf, &st), 0u);
    EXPECT_STREQ(acBuf, "2024-3-5:7-8-9");
    const SysTime stLong = Make(2024, 12, 31, 23, 59, 59);
    ASSERT_EQ(QEL_Systime2Str(acBuf, &stLong), 0u);
    EXPECT_STREQ(acBuf, "2024-12-31:23-59-59");
    EXPECT_EQ(QEL_Systime2Str(nullptr, &st), QEL_EINVAL);
    EXPECT_EQ(QEL_Systime2Str(acBuf, nullptr), QEL_EINVAL);
}

// The parser accepts only the fixed 19-character form YYYY-MM-DD/HH:MM:SS and ignores any text
// after it. The date must also be a real, valid calendar day.
TEST(SystimeText, ParserTable) {
    struct Case {
        const char *pscText;
        bool bOk;
        SysTime st;
    };
    const Case astCases[] = {
        {"2024-03-05/07:08:09", true, Make(2024, 3, 5, 7, 8, 9)},
        {"2024-03-05/07:08:09 and more", true, Make(2024, 3, 5, 7, 8, 9)},
        {"2000-02-29/23:59:59", true, Make(2000, 2, 29, 23, 59, 59)},
        {"1970-01-01/00:00:00", true, Make(1970, 1, 1)},
        {"2024-3-05/07:08:09", false, {}},   // too short
        {"2024-03-05 07:08:09", false, {}},  // a space for the slash
        {"2024/03/05/07:08:09", false, {}},
        {"2024-03-05/07:08:0", false, {}},  // 18 characters
        {"2024-03-05/07:08:0x", false, {}},
        {"2024-0a-05/07:08:09", false, {}},
        {"+024-03-05/07:08:09", false, {}},
        {"2100-02-29/00:00:00", false, {}},  // no such day
        {"1969-12-31/23:59:59", false, {}},
        {"2024-03-05/24:00:00", false, {}},
        {"2024-13-05/00:00:00", false, {}},
        {"", false, {}},
    };
    for (const Case &c : astCases) {
        // The record is prefilled with a known value so the test can verify that a refused parse
        // leaves it untouched.
        SysTime st = Make(1999, 9, 9);
        const uint32_t uiRet = qelSystimeStrParse(c.pscText, &st);
        EXPECT_EQ(uiRet == 0, c.bOk) << c.pscText;
        if (c.bOk) {
            SysTime stExpect = c.st;
            ASSERT_EQ(qelSystimeWeekDaySet(&stExpect), 0u);
            EXPECT_EQ(Show(st), Show(stExpect)) << c.pscText;
        } else {
            EXPECT_EQ(uiRet, QEL_EINVAL) << c.pscText;
            EXPECT_EQ(Show(st), Show(Make(1999, 9, 9))) << c.pscText;
        }
    }
    SysTime st{};
    EXPECT_EQ(qelSystimeStrParse(nullptr, &st), QEL_EINVAL);
}

// A fake host clock for QEL_TmNow and QEL_SysTimeFromOs.
SysTime g_stFakeNow;
uint32_t g_uiFakeResult = 0;
// A nonzero g_uiFakeResult is returned without writing the output, which simulates a failing host
// clock.
uint32_t FakeClock(SysTime *pstTime) {
    if (g_uiFakeResult != 0) {
        return g_uiFakeResult;
    }
    *pstTime = g_stFakeNow;
    return 0;
}

class SystimeClock : public ::testing::Test {
protected:
    // Each test starts with a clock that succeeds. TearDown passes nullptr, which restores the
    // real clock that TmNowFollowsTheRealClock relies on.
    void SetUp() override {
        g_uiFakeResult = 0;
        qelSystimeClockSet(FakeClock);
    }
    void TearDown() override { qelSystimeClockSet(nullptr); }
};

// TmNow returns milliseconds since 1970 for the clock's UTC time plus 8 hours. For example,
// 2024-01-01 20:00 becomes 2024-01-02 04:00. Null outputs and clock failures return 1 rather than
// an errno code.
TEST_F(SystimeClock, TmNowIsUtcPlusEightHours) {
    struct Case {
        SysTime stUtc;
        SysTime stExpect;
    };
    const Case astCases[] = {
        {Make(2024, 1, 1, 20), Make(2024, 1, 2, 4)},
        {Make(2024, 2, 28, 16, 0, 0, 1), Make(2024, 2, 29, 0, 0, 0, 1)},
        {Make(2023, 12, 31, 23, 59, 59, 999), Make(2024, 1, 1, 7, 59, 59, 999)},
        {Make(1970, 1, 1), Make(1970, 1, 1, 8)},
    };
    for (const Case &c : astCases) {
        g_stFakeNow = c.stUtc;
        uint32_t uiHigh = 0, uiLow = 0, uiExpHigh = 0, uiExpLow = 0;
        ASSERT_EQ(QEL_TmNow(&uiHigh, &uiLow), 0u);
        ASSERT_EQ(QEL_SystimeMsSince1970(&c.stExpect, &uiExpHigh, &uiExpLow), 0u);
        EXPECT_EQ(Join(uiHigh, uiLow), Join(uiExpHigh, uiExpLow)) << Show(c.stUtc);
    }
    uint32_t uiHigh = 0, uiLow = 0;
    EXPECT_EQ(QEL_TmNow(nullptr, &uiLow), 1u);
    EXPECT_EQ(QEL_TmNow(&uiHigh, nullptr), 1u);
    g_uiFakeResult = QEL_ERROR;
    EXPECT_EQ(QEL_TmNow(&uiHigh, &uiLow), 1u);
}

TEST_F(SystimeClock, TmNowFollowsTheRealClock) {
    qelSystimeClockSet(nullptr);
    uint32_t uiHigh = 0, uiLow = 0;
    ASSERT_EQ(QEL_TmNow(&uiHigh, &uiLow), 0u);
    // The expected value applies the same 8-hour shift to time(), with 5 s of tolerance for the
    // delay between the two reads.
    const int64_t llExpect = (static_cast<int64_t>(time(nullptr)) + 8 * 3600) * 1000;
    EXPECT_NEAR(static_cast<double>(Join(uiHigh, uiLow)), static_cast<double>(llExpect), 5000.0);
}

// FromOs copies the clock's record into the runtime and adds the weekday. A failing clock must
// leave the stored record as it was.
TEST_F(SystimeClock, FromOsSetsOnlyTheRuntimesRecord) {
    g_stFakeNow = Make(2031, 7, 4, 12, 30, 15, 250);
    ASSERT_EQ(QEL_SysTimeFromOs(nullptr), 0u);
    SysTime st{};
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    SysTime stExpect = g_stFakeNow;
    ASSERT_EQ(qelSystimeWeekDaySet(&stExpect), 0u);
    EXPECT_EQ(Show(st), Show(stExpect));
    // Writing the runtime's time back to the host is refused: the host's clock is never set.
    EXPECT_NE(QEL_SysTimeToOs(nullptr), 0u);
    g_uiFakeResult = QEL_ERROR;
    EXPECT_NE(QEL_SysTimeFromOs(nullptr), 0u);
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    EXPECT_EQ(Show(st), Show(stExpect));
}

// Hooks record the order in which a setting notifies.
std::vector<std::string> g_vecCalls;
uint32_t g_uiConvResult = 0;
// The result is taken from g_uiConvResult, so a test can make the conversion hook refuse a
// setting.
uint32_t ConvHook(const SysTime *, const SysTime *) {
    g_vecCalls.push_back("conv");
    return g_uiConvResult;
}
void NewHook(const SysTime *) {
    g_vecCalls.push_back("new");
}
void ChangeHook(uint32_t uiType, const SysTime *, const SysTime *, uint32_t) {
    g_vecCalls.push_back("change" + std::to_string(uiType));
}
void SetHook(const SysTime *pstOld, const SysTime *pstNew) {
    g_vecCalls.push_back("set " + std::to_string(pstOld->usYear) + "->" +
                         std::to_string(pstNew->usYear));
}

// The first setting runs before any hook is registered, so the old year is a known 2020. A setting
// then calls conv, new, change for types 0, 1 and 2, and finally set with the old and new records.
TEST(SystimeSet, SetsTheRecordAndNotifiesInOrder) {
    const SysTime stFirst = Make(2020, 6, 1, 1, 2, 3, 4);
    ASSERT_EQ(QEL_SystimeSet(&stFirst), 0u);
    g_vecCalls.clear();
    QEL_SysTimeConvHookReg(ConvHook);
    qelSystimeNewHookSet(NewHook);
    QEL_SystimeChangeHookReg(ChangeHook);
    QEL_SysTimeSetHookReg(SetHook);

    const SysTime stNew = Make(2021, 6, 1);
    ASSERT_EQ(QEL_SystimeSet(&stNew), 0u);
    EXPECT_EQ(g_vecCalls, (std::vector<std::string>{"conv", "new", "change0", "change1", "change2",
                                                    "set 2020->2021"}));
    SysTime st{};
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    EXPECT_EQ(st.usYear, 2021);
    EXPECT_EQ(st.cWeekDay, 2);  // 2021-06-01 was a Tuesday
    uint32_t uiHigh = 0, uiLow = 0;
    ASSERT_EQ(QEL_SystimeSecSince1970Get(&uiHigh, &uiLow), 0u);
    // 1622505600 is 18779 days × 86400, the seconds from 1970-01-01 to 2021-06-01.
    EXPECT_EQ(Join(uiHigh, uiLow), 1622505600u);

    // A refusing conversion hook ends the setting with its result and changes nothing.
    g_vecCalls.clear();
    // The refusal value is arbitrary and nonzero, and the setting must return it unchanged.
    g_uiConvResult = 0x203C0001;
    const SysTime stRefused = Make(2030, 1, 1);
    EXPECT_EQ(QEL_SystimeSet(&stRefused), 0x203C0001u);
    EXPECT_EQ(g_vecCalls, std::vector<std::string>{"conv"});
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    EXPECT_EQ(st.usYear, 2021);
    g_uiConvResult = 0;

    // An invalid record is refused before any hook runs.
    g_vecCalls.clear();
    const SysTime stBad = Make(2021, 2, 29);
    EXPECT_EQ(QEL_SystimeSet(&stBad), QEL_EINVAL);
    EXPECT_EQ(QEL_SystimeSet(nullptr), QEL_EINVAL);
    EXPECT_TRUE(g_vecCalls.empty());

    QEL_SysTimeConvHookReg(nullptr);
    qelSystimeNewHookSet(nullptr);
    QEL_SysTimeSetHookReg(nullptr);
}

// Treats the input as one hour ahead of system time, so 10:11:12 is stored as 09:11:12.
uint32_t LmtToSys(const SysTime *pstIn, SysTime *pstOut) {
    *pstOut = *pstIn;
    return QEL_TimeAddSec(pstOut, -3600);
}

TEST(SystimeSet, ByTextPerType) {
    EXPECT_EQ(QEL_SystimeSetByStr(QEL_SYSTIME_TYPE_SYS, "2022-08-09/10:11:12", nullptr), 0u);
    SysTime st{};
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    EXPECT_EQ(Show(st), Show([] {
                  SysTime s = Make(2022, 8, 9, 10, 11, 12);
                  qelSystimeWeekDaySet(&s);
                  return s;
              }()));

    EXPECT_EQ(QEL_SystimeSetByStr(QEL_SYSTIME_TYPE_SYS, "2022-08-09 10:11:12", nullptr),
              QEL_EINVAL);
    // 3 is not one of the time-type constants, so the call is refused.
    EXPECT_EQ(QEL_SystimeSetByStr(3, "2023-08-09/10:11:12", nullptr), QEL_EINVAL);
    // Without a time-zone package only the system time can be set.
    EXPECT_EQ(QEL_SystimeSetByStr(QEL_SYSTIME_TYPE_LMT, "2023-08-09/10:11:12", nullptr),
              QEL_EINVAL);
    EXPECT_EQ(QEL_SystimeSetByStr(QEL_SYSTIME_TYPE_LOCAL, "2023-08-09/10:11:12", nullptr),
              QEL_EINVAL);
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    EXPECT_EQ(st.usYear, 2022);

    QEL_TzLmtHookReg(LmtToSys);
    EXPECT_EQ(QEL_SystimeSetByStr(QEL_SYSTIME_TYPE_LMT, "2023-08-09/10:11:12", nullptr), 0u);
    ASSERT_EQ(qelSystimeGet(&st), 0u);
    EXPECT_EQ(st.usYear, 2023);
    EXPECT_EQ(st.ucHour, 9);
    QEL_TzLmtHookReg(nullptr);
}

// With 1000000 ticks per ms, the span from start tick 0x10 to the last tick is 12345 ms, shown as
// 12.345 s. The tick rate is printed in hex as 0x000f4240.
TEST(SystimeBox, ShowsTheStartRecord) {
    SystimeBox stBox{};
    stBox.uiMagic = QEL_SYSTIME_BOX_MAGIC;
    stBox.uiCpuTickPerMs = 1000000;
    stBox.stStartTime = Make(2024, 3, 5, 7, 8, 9, 10);
    stBox.stStartTime.cWeekDay = 2;
    stBox.uiStartCpuTickLow = 0x10;
    // 0x10 + 12345 × 10^6 exceeds 2^32, so the last tick is split into high and low words.
    stBox.uiLastCpuTickHigh = static_cast<uint32_t>((0x10 + 12345ull * 1000000u) >> 32);
    stBox.uiLastCpuTickLow = static_cast<uint32_t>(0x10 + 12345ull * 1000000u);
    char acBuf[1024];
    uint32_t uiWritten = 0;
    ASSERT_EQ(qelSystimeBoxShow(&stBox, sizeof(stBox), acBuf, sizeof(acBuf), &uiWritten), 1u);
    EXPECT_EQ(uiWritten, strlen(acBuf));
    const std::string strText = acBuf;
    EXPECT_NE(strText.find(" System Start Time            : 2024-03-05 07:08:09.010 , Week: Tue"),
              std::string::npos)
        << strText;
    EXPECT_NE(strText.find(" System Total Running Time    : 12.345 (s.ms)"), std::string::npos);
    EXPECT_NE(strText.find(" CpuTick Per MilliSecs        : 0x000f4240"), std::string::npos);

    // A 100-byte buffer is too small for the full report, so the call returns 0 and reports fewer
    // than 100 bytes written.
    EXPECT_EQ(qelSystimeBoxShow(&stBox, sizeof(stBox), acBuf, 100, &uiWritten), 0u);
    EXPECT_LT(uiWritten, 100u);

    // A wrong box length or magic number is reported as a one-line message instead of the report.
    ASSERT_EQ(qelSystimeBoxShow(&stBox, 35, acBuf, sizeof(acBuf), &uiWritten), 1u);
    EXPECT_STREQ(acBuf, "The Systime Change Reserve box info length(35) is invalid!\r\n");
    stBox.uiMagic = 0x1234;
    ASSERT_EQ(qelSystimeBoxShow(&stBox, sizeof(stBox), acBuf, sizeof(acBuf), &uiWritten), 1u);
    EXPECT_STREQ(acBuf, "The Systime Change Reserve box info magic num(0x1234) is invalid!\r\n");
}

}  // namespace
