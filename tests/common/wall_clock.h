// The wall clock's whole seconds as the code under test reads them. time() reads a coarser
// clock that can still show the previous second for a few milliseconds after the precise one
// moved on, so a reading bracketed by two time() calls can lie past the second one.
#pragma once

#include <ctime>

inline time_t WallClockSeconds() {
    timespec stNow{};
    clock_gettime(CLOCK_REALTIME, &stNow);
    return stNow.tv_sec;
}
