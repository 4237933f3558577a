/*
 * Reads the host's UTC and local calendar into the runtime's SysTime record and does the calendar
 * arithmetic on it. That arithmetic covers month lengths, the weekday by a Zeller-style
 * congruence, and conversions between seconds since 1970 and a date. The date conversions count
 * years and months one at a time, and the 32-bit form uses a closed day-number formula instead.
 * The setters refuse every record. All leap-year decisions go through IsLeap's Gregorian rule.
 */
#include "platform/core/osal_time.h"

#include "host/host_clock.h"
#include "platform/core/qel_errno.h"

namespace {

constexpr uint32_t kSecsPerDay = 86400;
constexpr uint32_t kEpochYear = 1970;
constexpr uint32_t kMonths = 12;
// Days before the closed formula's day 0 and 1970-01-01 (both counted from year 0, March-based).
constexpr int64_t kEpochDays = 719499;

// February is given as 28; OS_DaysInMonthGet and OS_DateToSec add the leap day themselves.
constexpr uint8_t kMonthDays[kMonths] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// 2000 is a leap year (divisible by 400) and 1900 is not (divisible by 100 but not by 400).
bool IsLeap(uint32_t uiYear) {
    return (uiYear % 4 == 0 && uiYear % 100 != 0) || uiYear % 400 == 0;
}

uint32_t YearDays(uint32_t uiYear) {
    return IsLeap(uiYear) ? 366 : 365;
}

// Shared by the UTC and local getters. The two differ only in which host clock is read, the error
// code returned on failure, and whether milliseconds are kept.
uint32_t Reading(SysTime *pstTime, bool bLocal) {
    HostCalendar stCal{};
    if ((bLocal ? HostClockLocalGet(&stCal) : HostClockUtcGet(&stCal)) != 0) {
        // A failed read writes nothing into the record.
        return bLocal ? QEL_EINVAL : QEL_ERROR;
    }
    pstTime->usYear = static_cast<uint16_t>(stCal.uiYear);
    pstTime->ucMonth = static_cast<uint8_t>(stCal.uiMonth);
    pstTime->ucDay = static_cast<uint8_t>(stCal.uiDay);
    pstTime->ucHour = static_cast<uint8_t>(stCal.uiHour);
    pstTime->ucMinute = static_cast<uint8_t>(stCal.uiMinute);
    // The runtime's seconds stop at 59.
    pstTime->ucSecond = static_cast<uint8_t>(stCal.uiSecond > 59 ? 59 : stCal.uiSecond);
    // Local readings always carry 0 milliseconds; only the UTC reading passes the host's
    // milliseconds on.
    pstTime->uiMilliSec = bLocal ? 0 : stCal.uiMilliSec;
    return 0;
}

}  // namespace

uint32_t OSAL_SysTimeGet(SysTime *pstTime) {
    if (pstTime == nullptr) {
        return QEL_EINVAL;
    }
    return Reading(pstTime, false);
}

uint32_t OSAL_SysTimeSet(const SysTime *pstTime) {
    // Every non-null record is refused without touching the host clock.
    return pstTime == nullptr ? QEL_EINVAL : QEL_ERROR;
}

uint32_t OSAL_LocalTimeGet(SysTime *pstTime) {
    if (pstTime == nullptr) {
        return QEL_EINVAL;
    }
    return Reading(pstTime, true);
}

uint32_t OSAL_LocalTimeSet(const SysTime *pstTime) {
    return pstTime == nullptr ? QEL_EINVAL : QEL_ERROR;
}

uint8_t OS_DaysInMonthGet(uint16_t usYear, uint8_t ucMonth) {
    if (ucMonth == 0 || ucMonth > kMonths) {
        // Month 0 and months above 12 give the out-of-range marker instead of a length.
        return OS_DAYS_BAD_MONTH;
    }
    if (ucMonth == 2 && IsLeap(usYear)) {
        return 29;
    }
    return kMonthDays[ucMonth - 1];
}

uint32_t OS_WeekDayCal(SysTime *pstTime) {
    if (pstTime == nullptr) {
        return QEL_EINVAL;
    }
    // Zeller-style congruence with March as the first month: January and February count as months
    // 13 and 14 of the previous year. Worked: month 1 day 1 of 2024 becomes month 13 of 2023,
    // giving 1 + 36 + 23 + 5 + 5 - 40 - 1 = 29, and 29 % 7 = 1, Monday. The trailing -1 shifts the
    // count so that 0 is Sunday.
    int32_t iYear = pstTime->usYear;
    int32_t iMonth = pstTime->ucMonth;
    if (iMonth <= 2) {
        iYear -= 1;
        iMonth += 12;
    }
    int32_t iDay = pstTime->ucDay + (26 * (iMonth + 1)) / 10 + iYear % 100 + (iYear % 100) / 4 +
                   iYear / 400 - 2 * (iYear / 100) - 1;
    // C++ % keeps the sign of the dividend, so a negative sum is moved back into 0 to 6.
    iDay %= 7;
    if (iDay < 0) {
        iDay += 7;
    }
    pstTime->cWeekDay = static_cast<int8_t>(iDay);
    return 0;
}

uint32_t OS_SecToDate(uint32_t uiSeconds, SysTime *pstTime) {
    if (pstTime == nullptr) {
        return QEL_EINVAL;
    }
    // Hours, minutes and seconds come straight from the remainder within the day; only the day
    // count needs the calendar.
    pstTime->ucSecond = static_cast<uint8_t>(uiSeconds % 60);
    pstTime->ucMinute = static_cast<uint8_t>(uiSeconds / 60 % 60);
    pstTime->ucHour = static_cast<uint8_t>(uiSeconds / 3600 % 24);
    uint32_t uiDays = uiSeconds / kSecsPerDay;

    // Whole years are removed while more than 365 days remain. A count of exactly 365 is the last
    // day of a leap year, but in a common year it is the first day of the next year, which the
    // step below handles.
    uint32_t uiYear = kEpochYear;
    while (uiDays > 365) {
        uiDays -= YearDays(uiYear);
        ++uiYear;
    }
    if (uiDays == 365 && !IsLeap(uiYear)) {
        ++uiYear;
        uiDays = 0;
    }
    // The loop removes months while more than 30 days remain, and the step after it removes one
    // more month when the rest still reaches its length. Worked: day index 59 of a common year: 59
    // - 31 = 28 in month 2, and 28 reaches February's 28, so the result is month 3, day 1.
    uint8_t ucMonth = 1;
    while (uiDays > 30) {
        uiDays -= OS_DaysInMonthGet(static_cast<uint16_t>(uiYear), ucMonth);
        ++ucMonth;
    }
    const uint8_t ucLength = OS_DaysInMonthGet(static_cast<uint16_t>(uiYear), ucMonth);
    if (uiDays >= ucLength) {
        uiDays -= ucLength;
        ++ucMonth;
    }
    pstTime->usYear = static_cast<uint16_t>(uiYear);
    pstTime->ucMonth = ucMonth;
    pstTime->ucDay = static_cast<uint8_t>(uiDays + 1);
    // The weekday is not computed here; OS_WeekDayCal sets it.
    pstTime->cWeekDay = 0;
    pstTime->uiMilliSec = 0;
    return 0;
}

// Counts days year by year and month by month from 1970, so its cost grows with the year; a year
// before 1970 adds no days.
uint32_t OS_DateToSec(const SysTime *pstTime, uint32_t *puiSecHigh, uint32_t *puiSecLow) {
    if (pstTime == nullptr || puiSecHigh == nullptr || puiSecLow == nullptr ||
        pstTime->ucMonth == 0 || pstTime->ucMonth > kMonths) {
        return QEL_EINVAL;
    }
    int64_t llDays = 0;
    for (uint32_t uiYear = kEpochYear; uiYear < pstTime->usYear; ++uiYear) {
        llDays += YearDays(uiYear);
    }
    for (uint32_t uiMonth = 1; uiMonth < pstTime->ucMonth; ++uiMonth) {
        llDays += kMonthDays[uiMonth - 1];
    }
    if (IsLeap(pstTime->usYear) && pstTime->ucMonth > 2) {
        llDays += 1;
    }
    // Day 1 is zero days into the month.
    llDays += static_cast<int64_t>(pstTime->ucDay) - 1;
    // Computed in 64 bits, so dates whose seconds pass 2^32 still come out whole, split into the
    // high and low words.
    const uint64_t ullSecs = static_cast<uint64_t>(
        ((llDays * 24 + pstTime->ucHour) * 60 + pstTime->ucMinute) * 60 + pstTime->ucSecond);
    *puiSecHigh = static_cast<uint32_t>(ullSecs >> 32);
    *puiSecLow = static_cast<uint32_t>(ullSecs);
    return 0;
}

// Closed formula: days from year 0 with March as the first month, minus the same count for
// 1970-01-01. Worked for 1970-01-01: month 11 of 1969 gives 492 - 19 + 4 + 336 + 1 + 718685 -
// 719499 = 0.
uint32_t OS_DateToSec32(const SysTime *pstTime) {
    if (pstTime == nullptr) {
        return 0;
    }
    // March is month 1, so the leap day falls at the end of the counted year.
    int64_t llMonth = static_cast<int64_t>(pstTime->ucMonth) - 2;
    int64_t llYear = pstTime->usYear;
    if (llMonth <= 0) {
        llMonth += 12;
        llYear -= 1;
    }
    // 367 * llMonth / 12 adds the days of the months before this one in the March-based year, e.g.
    // 30 for month 1.
    const int64_t llDays = llYear / 4 - llYear / 100 + llYear / 400 + 367 * llMonth / 12 +
                           pstTime->ucDay + 365 * llYear - kEpochDays;
    const int64_t llSecs =
        ((llDays * 24 + pstTime->ucHour) * 60 + pstTime->ucMinute) * 60 + pstTime->ucSecond;
    // Only the low 32 bits are kept, so a date before 1970 wraps to a large value and a date past
    // 2^32 seconds wraps around.
    return static_cast<uint32_t>(static_cast<uint64_t>(llSecs));
}
