// The OS layer's clock and calendar: the date-and-time record, reading the host's calendar time,
// and the calendar arithmetic of the system time (seconds since 1970-01-01 00:00:00 UTC).
#ifndef NORVANE_PLATFORM_CORE_OSAL_TIME_H
#define NORVANE_PLATFORM_CORE_OSAL_TIME_H

#include <cstddef>
#include <cstdint>

// The runtime's date-and-time record.
struct SysTime {
    uint16_t usYear;      // 1970 or later
    uint8_t ucMonth;      // 1 to 12
    uint8_t ucDay;        // 1 to the days of the month
    uint8_t ucHour;       // 0 to 23
    uint8_t ucMinute;     // 0 to 59
    uint8_t ucSecond;     // 0 to 59
    int8_t cWeekDay;      // 0 Sunday to 6 Saturday; computed, never validated
    uint32_t uiMilliSec;  // 0 to 999
};
static_assert(sizeof(SysTime) == 12, "SysTime is a 12-byte record");
static_assert(offsetof(SysTime, cWeekDay) == 7 && offsetof(SysTime, uiMilliSec) == 8,
              "SysTime field offsets");

// The month-length function's answer for a month outside 1 to 12.
constexpr uint8_t OS_DAYS_BAD_MONTH = 255;

// The host's calendar time in UTC: year to milliseconds (the weekday is left as it is). 0, 22
// for null, -1 when the host's clock cannot be read.
uint32_t OSAL_SysTimeGet(SysTime *pstTime);
// The host's clock is never set from here: 22 for null, otherwise -1 with nothing changed.
uint32_t OSAL_SysTimeSet(const SysTime *pstTime);
// The host's local time, year to seconds, milliseconds 0 (the weekday is left as it is). 0, or 22
// for null or when the local time cannot be read.
uint32_t OSAL_LocalTimeGet(SysTime *pstTime);
// Like OSAL_SysTimeSet: 22 for null, otherwise -1 with nothing changed.
uint32_t OSAL_LocalTimeSet(const SysTime *pstTime);

// Days of a month: 29 for February of a leap year (divisible by 4 and not by 100, or by 400),
// 28 otherwise; 30 for April, June, September and November; 31 for the rest; OS_DAYS_BAD_MONTH
// for month 0 or above 12.
uint8_t OS_DaysInMonthGet(uint16_t usYear, uint8_t ucMonth);
// Sets the record's weekday from its year, month and day: 0, or 22 for null.
uint32_t OS_WeekDayCal(SysTime *pstTime);
// Seconds since 1970 to year, month, day, hour, minute and second; milliseconds and weekday 0.
// 0, or 22 for null.
uint32_t OS_SecToDate(uint32_t uiSeconds, SysTime *pstTime);
// The record's date and time as seconds since 1970, a 64-bit (high, low) pair: 0, or 22 for a
// null pointer or a month outside 1 to 12. Meaningful for years from 1970 on.
uint32_t OS_DateToSec(const SysTime *pstTime, uint32_t *puiSecHigh, uint32_t *puiSecLow);
// The same by a closed formula, modulo 2^32; 0 for null.
uint32_t OS_DateToSec32(const SysTime *pstTime);

#endif
