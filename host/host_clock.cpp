#include "host/host_clock.h"

#include <time.h>

#include <cerrno>

namespace {

constexpr uint64_t kNsPerSec = 1000000000ull;
constexpr uint64_t kNsPerMs = 1000000ull;

// Fills the fields from a broken-down time and the milliseconds of the reading.
void FromTm(const tm &stTm, long lNanoSecs, HostCalendar *pstCal) {
    pstCal->uiYear = static_cast<uint32_t>(stTm.tm_year + 1900);
    pstCal->uiMonth = static_cast<uint32_t>(stTm.tm_mon + 1);
    pstCal->uiDay = static_cast<uint32_t>(stTm.tm_mday);
    pstCal->uiHour = static_cast<uint32_t>(stTm.tm_hour);
    pstCal->uiMinute = static_cast<uint32_t>(stTm.tm_min);
    pstCal->uiSecond = static_cast<uint32_t>(stTm.tm_sec);
    pstCal->uiWeekDay = static_cast<uint32_t>(stTm.tm_wday);
    pstCal->uiMilliSec = static_cast<uint32_t>(lNanoSecs / 1000000L);
}

// The local broken-down time of one second. Converting takes the C library's zone lock and
// rules, which costs more than the rest of a log line, and a thread mostly asks again within the
// same second; so each thread keeps its last conversion, tied to the zone the library had loaded
// (tzset after a change of TZ loads another one).
struct LocalSecond {
    time_t tSecs = -1;
    const char *apscZone[2] = {nullptr, nullptr};
    long lZoneOffset = 0;
    tm stTm{};
};

bool LocalTimeOf(time_t tSecs, tm *pstTm) {
    thread_local LocalSecond stLast;
    if (stLast.tSecs != tSecs || stLast.apscZone[0] != tzname[0] ||
        stLast.apscZone[1] != tzname[1] || stLast.lZoneOffset != timezone) {
        stLast.tSecs = -1;
        if (localtime_r(&tSecs, &stLast.stTm) == nullptr) {
            return false;
        }
        // Read after the conversion: the first one loads the zone.
        stLast.tSecs = tSecs;
        stLast.apscZone[0] = tzname[0];
        stLast.apscZone[1] = tzname[1];
        stLast.lZoneOffset = timezone;
    }
    *pstTm = stLast.stTm;
    return true;
}

int32_t CalendarGet(HostCalendar *pstCal, bool bLocal) {
    if (pstCal == nullptr) {
        return -1;
    }
    timespec stNow{};
    if (clock_gettime(CLOCK_REALTIME, &stNow) != 0) {
        return -1;
    }
    tm stTm{};
    const time_t tSecs = stNow.tv_sec;
    if (!(bLocal ? LocalTimeOf(tSecs, &stTm) : gmtime_r(&tSecs, &stTm) != nullptr)) {
        return -1;
    }
    FromTm(stTm, stNow.tv_nsec, pstCal);
    return 0;
}

}  // namespace

uint64_t HostClockMonoNs(void) {
    timespec stNow{};
    clock_gettime(CLOCK_MONOTONIC, &stNow);
    return static_cast<uint64_t>(stNow.tv_sec) * kNsPerSec + static_cast<uint64_t>(stNow.tv_nsec);
}

uint64_t HostClockMonoMs(void) {
    return HostClockMonoNs() / kNsPerMs;
}

void HostClockSleepUntilMonoNs(uint64_t ullDeadlineNs) {
    timespec stDeadline{static_cast<time_t>(ullDeadlineNs / kNsPerSec),
                        static_cast<long>(ullDeadlineNs % kNsPerSec)};
    // An absolute deadline survives signals: the sleep simply resumes.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &stDeadline, nullptr) == EINTR) {
    }
}

int32_t HostClockUtcGet(HostCalendar *pstCal) {
    return CalendarGet(pstCal, false);
}

int32_t HostClockLocalGet(HostCalendar *pstCal) {
    return CalendarGet(pstCal, true);
}
