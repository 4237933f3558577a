/*
 * Checks the host clock functions against the system clocks. The monotonic nanosecond reading must
 * never go back, and its millisecond form must agree with it. A sleep to a monotonic deadline must
 * not return early. The UTC and local calendar readings must match the wall clock and the zone set
 * through TZ, and must follow both a change of zone and the next second.
 */
#include "host/host_clock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "common/wait_for.h"
#include "common/wall_clock.h"

namespace {

// Treats the calendar fields as UTC through timegm, so a UTC reading gives epoch seconds and a
// local reading gives them plus the zone's shift: local 05:00:00 against UTC 00:00:00 of the same
// day differ by 18000. Milliseconds and week day are ignored.
time_t CalendarSeconds(const HostCalendar &stCal) {
    tm stTm{};
    stTm.tm_year = static_cast<int>(stCal.uiYear) - 1900;
    stTm.tm_mon = static_cast<int>(stCal.uiMonth) - 1;
    stTm.tm_mday = static_cast<int>(stCal.uiDay);
    stTm.tm_hour = static_cast<int>(stCal.uiHour);
    stTm.tm_min = static_cast<int>(stCal.uiMinute);
    stTm.tm_sec = static_cast<int>(stCal.uiSecond);
    return timegm(&stTm);
}

}  // namespace

TEST(HostClock, MonotonicMillisecondsFollowNanoseconds) {
    uint64_t ullPrev = HostClockMonoNs();
    for (int i = 0; i < 1000; ++i) {
        uint64_t ullNow = HostClockMonoNs();
        ASSERT_GE(ullNow, ullPrev);
        ullPrev = ullNow;
    }
    // Nanoseconds are read before milliseconds, so the later reading can only be ahead: at
    // 5,000,400,000 ns the milliseconds must lie in 5000..5100, the 100 ms allowing for delay
    // between the two calls.
    const uint64_t ullNs = HostClockMonoNs();
    const uint64_t ullMs = HostClockMonoMs();
    EXPECT_GE(ullMs, ullNs / 1000000);
    EXPECT_LE(ullMs - ullNs / 1000000, 100u);
}

TEST(HostClock, SleepUntilReachesItsDeadline) {
    // 15 ms ahead, in nanoseconds.
    const uint64_t ullDeadline = HostClockMonoNs() + 15 * 1000000ull;
    HostClockSleepUntilMonoNs(ullDeadline);
    EXPECT_GE(HostClockMonoNs(), ullDeadline);
    // A deadline already passed returns at once.
    HostClockSleepUntilMonoNs(0);
}

TEST(HostClock, UtcAndLocalReadingsMatchTheSystemClock) {
    // This test program's own zone: five hours east of UTC, no daylight saving.
    setenv("TZ", "XXX-5", 1);
    tzset();
    HostCalendar stUtc{};
    HostCalendar stLocal{};
    // The two readings bracket both host calls, so the UTC reading's whole second must lie between
    // them.
    const time_t tBefore = WallClockSeconds();
    ASSERT_EQ(HostClockUtcGet(&stUtc), 0);
    ASSERT_EQ(HostClockLocalGet(&stLocal), 0);
    const time_t tAfter = WallClockSeconds();

    EXPECT_GE(CalendarSeconds(stUtc), tBefore);
    EXPECT_LE(CalendarSeconds(stUtc), tAfter);
    EXPECT_LT(stUtc.uiMilliSec, 1000u);
    EXPECT_LE(stUtc.uiWeekDay, 6u);
    // The local reading is taken after the UTC one, possibly a second later; two seconds either
    // side of the five-hour shift leave room for that.
    const time_t tLocalShift = CalendarSeconds(stLocal) - CalendarSeconds(stUtc);
    EXPECT_GE(tLocalShift, 5 * 3600 - 2);
    EXPECT_LE(tLocalShift, 5 * 3600 + 2);

    // A null output is refused with -1.
    EXPECT_EQ(HostClockUtcGet(nullptr), -1);
    EXPECT_EQ(HostClockLocalGet(nullptr), -1);
}

// Each thread keeps its last local conversion for the rest of that second: a new second, and a
// zone loaded in between, must still show at once.
TEST(HostClock, LocalReadingsFollowTheSecondAndTheZone) {
    setenv("TZ", "XXX-5", 1);
    tzset();
    HostCalendar stUtc{};
    HostCalendar stLocal{};
    ASSERT_EQ(HostClockLocalGet(&stLocal), 0);
    ASSERT_EQ(HostClockUtcGet(&stUtc), 0);
    // Local is read before UTC here, so the UTC second may be one later.
    const time_t tEast = CalendarSeconds(stLocal) - CalendarSeconds(stUtc);
    EXPECT_GE(tEast, 5 * 3600 - 1);
    EXPECT_LE(tEast, 5 * 3600 + 1);

    // Three hours west, set within the same second as the last local reading: the new zone must
    // show at once.
    setenv("TZ", "YYY+3", 1);
    tzset();
    ASSERT_EQ(HostClockLocalGet(&stLocal), 0);
    ASSERT_EQ(HostClockUtcGet(&stUtc), 0);
    const time_t tWest = CalendarSeconds(stLocal) - CalendarSeconds(stUtc);
    EXPECT_GE(tWest, -3 * 3600 - 1);
    EXPECT_LE(tWest, -3 * 3600 + 1);

    // The next second: the local reading moves on with the UTC one.
    const uint32_t uiFirst = stLocal.uiSecond;
    // Polls for up to five seconds until the local second differs from the one just read.
    ASSERT_TRUE(
        WaitFor([&] { return HostClockLocalGet(&stLocal) == 0 && stLocal.uiSecond != uiFirst; }));
    ASSERT_EQ(HostClockUtcGet(&stUtc), 0);
    // Local was read before UTC, so only the UTC second can be the later one; the shift lies
    // between three hours west and one second more than that.
    const time_t tShift = CalendarSeconds(stLocal) - CalendarSeconds(stUtc);
    EXPECT_GE(tShift, -3 * 3600 - 1);
    EXPECT_LE(tShift, -3 * 3600);
}
