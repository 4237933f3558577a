// Clocks. The monotonic clock measures every interval and wait of the runtime; the calendar
// clock is only read, never set: the host's time belongs to the host.
#ifndef NORVANE_HOST_HOST_CLOCK_H
#define NORVANE_HOST_HOST_CLOCK_H

#include <cstdint>

// Nanoseconds and milliseconds of the monotonic clock since an arbitrary origin.
uint64_t HostClockMonoNs(void);
uint64_t HostClockMonoMs(void);

// Sleeps until the monotonic clock reaches the given nanosecond count (at once when it has).
void HostClockSleepUntilMonoNs(uint64_t ullDeadlineNs);

// A calendar reading broken into its fields.
struct HostCalendar {
    uint32_t uiYear;      // e.g. 2024
    uint32_t uiMonth;     // 1 to 12
    uint32_t uiDay;       // 1 to 31
    uint32_t uiHour;      // 0 to 23
    uint32_t uiMinute;    // 0 to 59
    uint32_t uiSecond;    // 0 to 60 (a leap second)
    uint32_t uiWeekDay;   // 0 Sunday to 6 Saturday
    uint32_t uiMilliSec;  // 0 to 999
};

// The calendar time now in UTC, and in the host's local time zone: 0, or -1 when the clock or the
// time zone cannot be read (or the out-pointer is null).
int32_t HostClockUtcGet(HostCalendar *pstCal);
int32_t HostClockLocalGet(HostCalendar *pstCal);

#endif
