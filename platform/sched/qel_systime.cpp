/*
 * Keeps the runtime's system, LMT and local time records under one lazily created OSAL lock and
 * provides calendar arithmetic on SysTime records: validity checks, comparison, day and second
 * differences, moving by seconds or milliseconds, and seconds or milliseconds since 1970.
 * QEL_SystimeSet works in stages: it runs the conversion hooks outside the lock, stores the new
 * record and runs the apply hook under the lock, then calls the zone, new-time, change and set
 * hooks after releasing it. Every hook sits in an atomic slot filled by a Reg or Set function; a
 * null slot skips that stage. The same state feeds string parsing and formatting, copying to and
 * from the OS clock, and a CPU-tick box that records when the system started.
 */
#include "platform/sched/qel_systime.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/core/osal_lock.h"
#include "platform/core/osal_time.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_sched_util.h"

// kFile is named only where the macro is used, so the later definition in the unnamed namespace is
// in scope at each expansion.
#define STM_REPORT(uiCode, pscFmt, ...) \
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_SYSTIME, uiCode, pscFmt, ##__VA_ARGS__)

namespace {

constexpr const char *kFile = "qel_systime.c";
constexpr uint32_t kSecPerDay = 86400;
// The Gregorian leap pattern repeats every 400 years (303 × 365 + 97 × 366 = 146097 days), so
// stmCivilFromDays can skip whole cycles from 1970 without changing which years are leap years.
constexpr int64_t kDaysPer400Years = 146097;
// This is the largest year that usYear holds; stmCivilFromDays refuses any date beyond it.
constexpr uint16_t kMaxYear = 0xFFFF;
constexpr uint32_t kTicksPerSec = OSAL_TICKS_PER_SEC;
constexpr uint32_t kMsPerTick = OSAL_MS_PER_TICK;
const char kStarLine[] =
    "********************************************************************************";
static_assert(sizeof(kStarLine) == 81, "the separator line is 80 stars");

// Days before each month in a common year.
constexpr uint16_t kDaysBeforeMonth[13] = {0,   0,   31,  59,  90,  120, 151,
                                           181, 212, 243, 273, 304, 334};

// Holds the three current records, the boot record and the box. qelSystimeGet and the other locked
// getters read it under g_uvLock; the NoLock getters read it without the lock.
struct SystimeState {
    SysTime stSys{};
    SysTime stLmt{};
    SysTime stLocal{};
    SysTime stBoot{};
    SystimeBox stBox{};
    // stSetCpuTick is written only by QEL_SystimeSet. uiSetRemainder is reset there and added to
    // the span in QEL_SystimeTimeInfoGet, so the extra ticks that function adds are measured from
    // the last setting.
    CpuTick stSetCpuTick{};  // CPU tick at the last setting (precise-time switch on)
    uint32_t uiSetRemainder = 0;
};

SystimeState g_stState;
OSAL_LOCK g_uvLock = 0;
std::once_flag g_stLockOnce;

// Each hook is loaded with acquire ordering where it is used, and a null hook means its stage is
// skipped. g_pfnClock replaces OSAL_SysTimeGet as the clock read by stmClockRead.
std::atomic<QEL_SysTimeConvHook> g_pfnConv{nullptr};
std::atomic<QEL_SysTimeConv2Hook> g_pfnConv2{nullptr};
std::atomic<QEL_TzConvHook> g_pfnTzLmt{nullptr};
std::atomic<QEL_TzConvHook> g_pfnTzLocal{nullptr};
std::atomic<QEL_SysTimeApplyHook> g_pfnApply{nullptr};
std::atomic<QEL_SysTimeSetHook> g_pfnSetNotify{nullptr};
std::atomic<QEL_SysTimeTicksHook> g_pfnSource{nullptr};
std::atomic<QEL_SysTimeTicksHook> g_pfnPrecise{nullptr};
std::atomic<QEL_SysTimeChangeHook> g_pfnChange{nullptr};
std::atomic<QEL_SysTimeZoneHook> g_pfnZone{nullptr};
std::atomic<QEL_SysTimeZoneStateHook> g_pfnZoneState{nullptr};
std::atomic<QEL_SysTimeNewHook> g_pfnNew{nullptr};
std::atomic<QEL_SysTimeClockFunc> g_pfnClock{nullptr};
// g_uiPreciseSwitch holds only 0 or 1. When it is on, QEL_SystimeSet stamps the CPU tick and
// QEL_SystimeTimeInfoGet advances its copies by the ticks elapsed since that stamp.
std::atomic<uint32_t> g_uiPreciseSwitch{0};
std::atomic<uint32_t> g_uiChangeBoxSwitch{0};

OSAL_LOCK *stmLock(void) {
    // call_once creates the lock exactly once, even when several threads make their first call at
    // the same moment. The result of OSAL_LockCreate is not checked.
    std::call_once(g_stLockOnce, [] { (void)OSAL_LockCreate(&g_uvLock); });
    return &g_uvLock;
}

// For example, 1900 is not a leap year because it divides by 100 but not by 400, while 2000 is.
bool stmIsLeap(uint32_t uiYear) {
    return (uiYear % 4 == 0 && uiYear % 100 != 0) || uiYear % 400 == 0;
}

uint32_t stmDaysInMonth(uint32_t uiYear, uint32_t uiMonth) {
    // The year is truncated to 16 bits and the month to 8 bits before they are passed on.
    return OS_DaysInMonthGet(static_cast<uint16_t>(uiYear), static_cast<uint8_t>(uiMonth));
}

// Counts the leap years from year 1 through llYear in the proleptic calendar. For example, 1969
// gives 492 − 19 + 4 = 477.
int64_t stmLeapsThrough(int64_t llYear) {
    return llYear / 4 - llYear / 100 + llYear / 400;
}

// Days from 1970-01-01 to the date; the day may run past its month (it is simply counted on).
int64_t stmDaysFromCivil(uint32_t uiYear, uint32_t uiMonth, uint32_t uiDay) {
    // Counts 365 days per whole year since 1970 plus the leap years from 1970 up to the year
    // before. For example, 1973 gives 1095 + 478 − 477 = 1096, because 1972 was a leap year.
    int64_t llDays = 365 * (static_cast<int64_t>(uiYear) - 1970) + stmLeapsThrough(uiYear - 1) -
                     stmLeapsThrough(1969);
    llDays += kDaysBeforeMonth[uiMonth];
    if (uiMonth > 2 && stmIsLeap(uiYear)) {
        llDays += 1;
    }
    // The day is counted from 0, so 1970-03-01 gives 0 + 59 + 0 = 59.
    return llDays + static_cast<int64_t>(uiDay) - 1;
}

// The date of a day count from 1970-01-01 (not negative); false beyond the year 65535.
bool stmCivilFromDays(int64_t llDays, SysTime *pstOut) {
    // The year loop runs at most 400 times and the month loop at most 12. Worked trace: day 59
    // stays in 1970; January takes 31 days, leaving 28, and February (28 days in 1970) takes the
    // rest, leaving 0, so the result is March 1. A negative count is outside this function's
    // range.
    int64_t llYear = 1970 + 400 * (llDays / kDaysPer400Years);
    llDays %= kDaysPer400Years;
    for (;;) {
        const int64_t llYearLen = stmIsLeap(static_cast<uint32_t>(llYear)) ? 366 : 365;
        if (llDays < llYearLen) {
            break;
        }
        llDays -= llYearLen;
        ++llYear;
    }
    // The year limit is checked before pstOut is written, so a refused count leaves the record as
    // it was.
    if (llYear > kMaxYear) {
        return false;
    }
    uint32_t uiMonth = 1;
    for (;;) {
        const uint32_t uiLen = stmDaysInMonth(static_cast<uint32_t>(llYear), uiMonth);
        if (llDays < uiLen) {
            break;
        }
        llDays -= uiLen;
        ++uiMonth;
    }
    pstOut->usYear = static_cast<uint16_t>(llYear);
    pstOut->ucMonth = static_cast<uint8_t>(uiMonth);
    pstOut->ucDay = static_cast<uint8_t>(llDays + 1);
    return true;
}

int8_t stmWeekDayOfDays(int64_t llDays) {
    // Weekdays run from 0 for Sunday to 6 for Saturday, matching kWeekNames in qelSystimeBoxShow.
    // Day 0 gives 4, a Thursday.
    return static_cast<int8_t>((llDays + 4) % 7);  // 1970-01-01 was a Thursday
}

// Checks the date fields only. The day is bounded by that month in that year, so 29 February
// passes only in leap years.
bool stmDateValid(const SysTime *pstTime) {
    if (pstTime->usYear < QEL_SYSTIME_MIN_YEAR || pstTime->ucMonth < 1 || pstTime->ucMonth > 12 ||
        pstTime->ucDay < 1) {
        return false;
    }
    return pstTime->ucDay <= stmDaysInMonth(pstTime->usYear, pstTime->ucMonth);
}

// Requires a full record with a time of day in range; a second of 60 is refused. cWeekDay is not
// checked, so a record with a wrong weekday still counts as valid.
bool stmValid(const SysTime *pstTime) {
    return pstTime != nullptr && stmDateValid(pstTime) && pstTime->ucHour < 24 &&
           pstTime->ucMinute < 60 && pstTime->ucSecond < 60 && pstTime->uiMilliSec < 1000;
}

// Gives 0 to 86399 for a valid record; milliseconds are not included.
uint32_t stmSecOfDay(const SysTime *pstTime) {
    return (pstTime->ucHour * 60u + pstTime->ucMinute) * 60u + pstTime->ucSecond;
}

// Seconds since 1970 of a valid record.
int64_t stmSecSince1970(const SysTime *pstTime) {
    return stmDaysFromCivil(pstTime->usYear, pstTime->ucMonth, pstTime->ucDay) * kSecPerDay +
           stmSecOfDay(pstTime);
}

// Sets the record's date and time of day from seconds since 1970 (not negative), keeping its
// milliseconds and computing its weekday; false beyond the year 65535.
bool stmFromSeconds(int64_t llSeconds, SysTime *pstTime) {
    // The result is built in a copy that replaces *pstTime only on success. For example, 172799
    // seconds becomes day 1 with 86399 seconds into the day, which is 1970-01-02 23:59:59, weekday
    // (1 + 4) % 7 = 5, Friday.
    SysTime stOut = *pstTime;
    const int64_t llDays = llSeconds / kSecPerDay;
    const int64_t llSod = llSeconds % kSecPerDay;
    if (!stmCivilFromDays(llDays, &stOut)) {
        return false;
    }
    stOut.ucHour = static_cast<uint8_t>(llSod / 3600);
    stOut.ucMinute = static_cast<uint8_t>(llSod / 60 % 60);
    stOut.ucSecond = static_cast<uint8_t>(llSod % 60);
    stOut.cWeekDay = stmWeekDayOfDays(llDays);
    *pstTime = stOut;
    return true;
}

// Milliseconds since 1970 of a moment whose fields may run past their ranges (the hour of
// QEL_TmNow does); the year must be 1970 or later and the month 1 to 12.
uint64_t stmMsRaw(uint32_t uiYear, uint32_t uiMonth, uint32_t uiDay, uint32_t uiHour,
                  uint32_t uiMinute, uint32_t uiSecond, uint32_t uiMilliSec) {
    // The arithmetic is unsigned and carries overflowing fields forward. For example, 1970-01-01
    // with hour 8 gives 8 × 3,600,000 = 28,800,000 ms, and hour 24 equals the next day at hour 0.
    const uint64_t ullDays = static_cast<uint64_t>(stmDaysFromCivil(uiYear, uiMonth, uiDay));
    const uint64_t ullMinutes = (ullDays * 24 + uiHour) * 60 + uiMinute;
    return ullMinutes * 60000 + static_cast<uint64_t>(uiSecond) * 1000 + uiMilliSec;
}

// Adds signed seconds to a valid record; false (record untouched) outside 1970 to 65535.
bool stmAddSeconds(SysTime *pstTime, int64_t llSeconds) {
    // A total before 1970 is refused here, and a total past the year 65535 is refused by
    // stmFromSeconds. In both cases the record is left alone and its weekday is not recomputed.
    const int64_t llTotal = stmSecSince1970(pstTime) + llSeconds;
    if (llTotal < 0) {
        return false;
    }
    return stmFromSeconds(llTotal, pstTime);
}

// Moves a valid record by signed milliseconds; false (record untouched) outside 1970 to 65535.
bool stmAddMs(SysTime *pstTime, int64_t llMilliSecs) {
    SysTime stWork = *pstTime;
    const int64_t llTotalMs = static_cast<int64_t>(stWork.uiMilliSec) + llMilliSecs;
    // C++ division truncates toward zero, so a negative remainder is moved up into the next lower
    // second. For example, .200 minus 500 ms gives a total of −300, then 700 ms and −1 second, so
    // 12:00:00.200 becomes 11:59:59.700.
    int64_t llSeconds = llTotalMs / 1000;
    int64_t llMs = llTotalMs % 1000;
    if (llMs < 0) {
        llMs += 1000;
        --llSeconds;
    }
    // The milliseconds change only the working copy; the caller's record changes only if the
    // whole-second move succeeds.
    stWork.uiMilliSec = static_cast<uint32_t>(llMs);
    if (!stmAddSeconds(&stWork, llSeconds)) {
        return false;
    }
    *pstTime = stWork;
    return true;
}

uint32_t stmClockRead(SysTime *pstTime) {
    const QEL_SysTimeClockFunc pfnClock = g_pfnClock.load(std::memory_order_acquire);
    // A nonzero result from either clock is treated as a failed read by QEL_TmNow and
    // QEL_SysTimeFromOs.
    return pfnClock != nullptr ? pfnClock(pstTime) : OSAL_SysTimeGet(pstTime);
}

void stmShowLine(void *pvShow, const char *pscText) {
    (void)QEL_ShowPrint(pvShow, "\r\n%s", pscText);
}

}  // namespace

// The same check as qelSystimeCheck but silent: 1 means valid, 0 means invalid or null.
uint32_t qelSystimeValid(const SysTime *pstSysTime) {
    return stmValid(pstSysTime) ? 1 : 0;
}

// A null record returns 0 without a report. An invalid record is reported with all of its fields
// before 0 is returned.
uint32_t qelSystimeCheck(const SysTime *pstSysTime) {
    if (pstSysTime == nullptr) {
        return 0;
    }
    if (stmValid(pstSysTime)) {
        return 1;
    }
    STM_REPORT(QEL_EINVAL, "Inval Param pSysTime : %d-%d-%d %d:%d:%d.%u.", pstSysTime->usYear,
               pstSysTime->ucMonth, pstSysTime->ucDay, pstSysTime->ucHour, pstSysTime->ucMinute,
               pstSysTime->ucSecond, pstSysTime->uiMilliSec);
    return 0;
}

namespace {

// The argument check of the functions that change a given record: a null record is reported in
// the caller's name, an invalid one by qelSystimeCheck.
bool stmArgValid(const SysTime *pstSystime, const char *pscFunc) {
    if (pstSystime == nullptr) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_SYSTIME, QEL_EINVAL, "The Param pstSystime is null.");
        return false;
    }
    return qelSystimeCheck(pstSystime) != 0;
}

// The argument check of the functions that compare two records.
bool stmPairValid(const SysTime *pstFirst, const SysTime *pstSecond, const char *pscFunc) {
    if (pstFirst == nullptr || pstSecond == nullptr) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_SYSTIME, QEL_EINVAL,
                      "Inval Param pstFirstSystime(0x%p), pstSecondSystime(0x%p).",
                      static_cast<const void *>(pstFirst), static_cast<const void *>(pstSecond));
        return false;
    }
    return qelSystimeCheck(pstFirst) != 0 && qelSystimeCheck(pstSecond) != 0;
}

}  // namespace

// The public form of qelSystimeCheck, which also reports a null record.
uint32_t QEL_SystimeCheck(const SysTime *pstSysTime) {
    if (pstSysTime == nullptr) {
        STM_REPORT(QEL_EINVAL, "The Param pSysTime is null.");
        return 0;
    }
    return qelSystimeCheck(pstSysTime);
}

// Invalid input returns CMP_INVALID with no report. Each key packs the year into bits 48 to 63,
// the month into bits 40 to 47, the day into bits 32 to 39, and the millisecond of the day (at
// most 86,399,999, under 2^32) into the low word, so the integer order is the chronological order.
// For example, in 2024-05-01 against 2024-04-30 the month field decides.
uint32_t QEL_SystimeCompareNoLog(const SysTime *pstFirst, const SysTime *pstSecond) {
    if (!stmValid(pstFirst) || !stmValid(pstSecond)) {
        return QEL_SYSTIME_CMP_INVALID;
    }
    const uint64_t aullKey[2] = {
        (static_cast<uint64_t>(pstFirst->usYear) << 48) |
            (static_cast<uint64_t>(pstFirst->ucMonth) << 40) |
            (static_cast<uint64_t>(pstFirst->ucDay) << 32) |
            (static_cast<uint64_t>(stmSecOfDay(pstFirst)) * 1000 + pstFirst->uiMilliSec),
        (static_cast<uint64_t>(pstSecond->usYear) << 48) |
            (static_cast<uint64_t>(pstSecond->ucMonth) << 40) |
            (static_cast<uint64_t>(pstSecond->ucDay) << 32) |
            (static_cast<uint64_t>(stmSecOfDay(pstSecond)) * 1000 + pstSecond->uiMilliSec),
    };
    if (aullKey[0] < aullKey[1]) {
        return QEL_SYSTIME_CMP_EARLIER;
    }
    return aullKey[0] == aullKey[1] ? QEL_SYSTIME_CMP_EQUAL : QEL_SYSTIME_CMP_LATER;
}

uint32_t QEL_SystimeCompare(const SysTime *pstFirst, const SysTime *pstSecond) {
    // A failed check is reported in this function's own name; after that the records are checked
    // again silently by the no-log compare.
    if (!stmPairValid(pstFirst, pstSecond, __func__)) {
        return QEL_SYSTIME_CMP_INVALID;
    }
    return QEL_SystimeCompareNoLog(pstFirst, pstSecond);
}

// Gives the whole days from the second date to the first, ignoring the time of day. The same −1 is
// returned for invalid input and for a first date earlier than the second.
int32_t QEL_SystimeRelDayCal(const SysTime *pstFirst, const SysTime *pstSecond) {
    if (!stmPairValid(pstFirst, pstSecond, __func__)) {
        return -1;
    }
    const int64_t llDiff =
        stmDaysFromCivil(pstFirst->usYear, pstFirst->ucMonth, pstFirst->ucDay) -
        stmDaysFromCivil(pstSecond->usYear, pstSecond->ucMonth, pstSecond->ucDay);
    return llDiff < 0 ? -1 : static_cast<int32_t>(llDiff);
}

// The first record must not be earlier than the second, and milliseconds are ignored. For example,
// 2024-01-02 00:00:10 against 2024-01-01 23:59:50 gives 1 × 86400 + 10 − 86390 = 20 seconds.
uint32_t QEL_SystimeRelSecCal(const SysTime *pstFirst, const SysTime *pstSecond,
                              uint32_t *puiRelativeSec) {
    if (pstFirst == nullptr || pstSecond == nullptr || puiRelativeSec == nullptr) {
        STM_REPORT(QEL_EINVAL,
                   "Inval Param pstFirstSystime(0x%p), pstSecondSystime(0x%p), "
                   "puiRelativeSec(0x%p).",
                   static_cast<const void *>(pstFirst), static_cast<const void *>(pstSecond),
                   static_cast<void *>(puiRelativeSec));
        return QEL_EINVAL;
    }
    if (qelSystimeCheck(pstFirst) == 0 || qelSystimeCheck(pstSecond) == 0) {
        return QEL_EINVAL;
    }
    const int32_t iDays = QEL_SystimeRelDayCal(pstFirst, pstSecond);
    if (iDays < 0) {
        STM_REPORT(QEL_EINVAL, "FirstSystime is less than SecondSystime.");
        return QEL_EINVAL;
    }
    const uint32_t uiFirstSod = stmSecOfDay(pstFirst);
    const uint32_t uiSecondSod = stmSecOfDay(pstSecond);
    // On the same day with an earlier time of day, the output is set to 0 before the failure is
    // reported. On different days a smaller time of day is still covered by the added day.
    if (iDays == 0 && uiFirstSod < uiSecondSod) {
        *puiRelativeSec = 0;
        STM_REPORT(QEL_EINVAL, "The pFirstTm is less than pSecondTm(just second).");
        return QEL_EINVAL;
    }
    const int64_t llSeconds = static_cast<int64_t>(iDays) * kSecPerDay + uiFirstSod - uiSecondSod;
    if (llSeconds > static_cast<int64_t>(UINT32_MAX)) {
        // More than 136 years apart: a 32-bit count would silently wrap.
        STM_REPORT(QEL_EOVERFLOW, "The relative seconds(%d days) overflow 32 bits.", iDays);
        return QEL_EOVERFLOW;
    }
    *puiRelativeSec = static_cast<uint32_t>(llSeconds);
    return 0;
}

// Returns the length of the month, or −1 with a report when the year or month is out of range.
int32_t QEL_SystimeMaxDateGet(uint16_t usYear, uint8_t ucMonth) {
    if (usYear < QEL_SYSTIME_MIN_YEAR || ucMonth < 1 || ucMonth > 12) {
        STM_REPORT(QEL_EINVAL, "Inval Param usYear(%d), ucMonth(%d).", usYear, ucMonth);
        return -1;
    }
    return static_cast<int32_t>(stmDaysInMonth(usYear, ucMonth));
}

// Validates only the date, because the weekday depends on nothing else, and writes cWeekDay in
// place.
uint32_t qelSystimeWeekDaySet(SysTime *pstSystime) {
    if (pstSystime == nullptr || !stmDateValid(pstSystime)) {
        return QEL_EINVAL;
    }
    pstSystime->cWeekDay = stmWeekDayOfDays(
        stmDaysFromCivil(pstSystime->usYear, pstSystime->ucMonth, pstSystime->ucDay));
    return 0;
}

uint32_t QEL_SystimeWeekDayGet(SysTime *pstSystime) {
    if (pstSystime == nullptr) {
        STM_REPORT(QEL_EINVAL, "The Param pstSystime is null.");
        return QEL_EINVAL;
    }
    if (qelSystimeWeekDaySet(pstSystime) != 0) {
        STM_REPORT(QEL_EINVAL, " The Systime is invalid.");
        return QEL_EINVAL;
    }
    return 0;
}

// On success the weekday is recomputed as well. On failure the record is unchanged, whether the
// result falls before 1970 or after 65535.
uint32_t QEL_TimeAddSec(SysTime *pstSystime, int32_t iSeconds) {
    if (!stmArgValid(pstSystime, __func__)) {
        return QEL_EINVAL;
    }
    if (!stmAddSeconds(pstSystime, iSeconds)) {
        STM_REPORT(QEL_EINVAL, "Add second(%d) goes out of the years [1970, 65535].", iSeconds);
        return QEL_EINVAL;
    }
    return 0;
}

// The unsigned argument reaches up to about 49.7 days per call.
uint32_t QEL_SystimeAddMs(SysTime *pstSystime, uint32_t uiMilliSecs) {
    if (!stmArgValid(pstSystime, __func__)) {
        return QEL_EINVAL;
    }
    if (!stmAddMs(pstSystime, uiMilliSecs)) {
        STM_REPORT(QEL_EINVAL, "Add millisecond(%u) goes beyond the year 65535.", uiMilliSecs);
        return QEL_EINVAL;
    }
    return 0;
}

uint32_t QEL_SystimeDecMs(SysTime *pstSystime, uint32_t uiMilliSecs) {
    if (!stmArgValid(pstSystime, __func__)) {
        return QEL_EINVAL;
    }
    // The argument is negated in 64 bits, so the whole uint32 range can be subtracted without
    // wrapping.
    if (!stmAddMs(pstSystime, -static_cast<int64_t>(uiMilliSecs))) {
        STM_REPORT(QEL_EINVAL, "Dec millisecond(%u) goes before 1970-01-01.", uiMilliSecs);
        return QEL_EINVAL;
    }
    return 0;
}

// Gives the seconds since 1970 of a valid record, split into two 32-bit words; milliseconds are
// dropped.
uint32_t QEL_SystimeSecSince1970(const SysTime *pstSystime, uint32_t *puiRetSecHigh,
                                 uint32_t *puiRetSecLow) {
    if (pstSystime == nullptr || puiRetSecHigh == nullptr || puiRetSecLow == nullptr) {
        STM_REPORT(QEL_EINVAL,
                   "Inval Param pstSystime(0x%p), puiRetSecHigh(0x%p), puiRetSecLow(0x%p).",
                   static_cast<const void *>(pstSystime), static_cast<void *>(puiRetSecHigh),
                   static_cast<void *>(puiRetSecLow));
        return QEL_EINVAL;
    }
    if (qelSystimeCheck(pstSystime) == 0) {
        return QEL_EINVAL;
    }
    qelU64Split(static_cast<uint64_t>(stmSecSince1970(pstSystime)), puiRetSecHigh, puiRetSecLow);
    return 0;
}

// Unlike the seconds form, this count includes the record's milliseconds.
uint32_t QEL_SystimeMsSince1970(const SysTime *pstSystime, uint32_t *puiRetMillSecHigh,
                                uint32_t *puiRetMillSecLow) {
    if (pstSystime == nullptr || puiRetMillSecHigh == nullptr || puiRetMillSecLow == nullptr) {
        STM_REPORT(QEL_EINVAL,
                   "Inval Param pstSystime(0x%p), puiRetMillSecHigh(0x%p), "
                   "puiRetMillSecLow(0x%p).",
                   static_cast<const void *>(pstSystime), static_cast<void *>(puiRetMillSecHigh),
                   static_cast<void *>(puiRetMillSecLow));
        return QEL_EINVAL;
    }
    if (qelSystimeCheck(pstSystime) == 0) {
        return QEL_EINVAL;
    }
    qelU64Split(
        stmMsRaw(pstSystime->usYear, pstSystime->ucMonth, pstSystime->ucDay, pstSystime->ucHour,
                 pstSystime->ucMinute, pstSystime->ucSecond, pstSystime->uiMilliSec),
        puiRetMillSecHigh, puiRetMillSecLow);
    return 0;
}

uint32_t QEL_DateToMs(uint32_t uiDate, uint32_t uiTime, uint32_t uiMilliSec,
                      uint32_t *puiRetMillSecHigh, uint32_t *puiRetMillSecLow) {
    // Only the year (bits 16 to 31) and the month (bits 8 to 15) are checked. The day, hour,
    // minute, second and milliseconds are counted on as given. For example, year 1970, month 1,
    // day 2 at time 0 gives 86,400,000 ms.
    const uint32_t uiYear = uiDate >> 16;
    const uint32_t uiMonth = (uiDate >> 8) & 0xFF;
    if (puiRetMillSecHigh == nullptr || puiRetMillSecLow == nullptr) {
        STM_REPORT(QEL_EINVAL, "Inval Param puiRetMillSecHigh(0x%p), puiRetMillSecLow(0x%p).",
                   static_cast<void *>(puiRetMillSecHigh), static_cast<void *>(puiRetMillSecLow));
        return QEL_EINVAL;
    }
    if (uiYear < QEL_SYSTIME_MIN_YEAR || uiMonth < 1 || uiMonth > 12) {
        STM_REPORT(QEL_EINVAL, "Inval Param uiDate(0x%x).", uiDate);
        return QEL_EINVAL;
    }
    // The time word is split as the hour in bits 16 and above, the minute in bits 8 to 15 and the
    // second in bits 0 to 7.
    qelU64Split(stmMsRaw(uiYear, uiMonth, uiDate & 0xFF, uiTime >> 16, (uiTime >> 8) & 0xFF,
                         uiTime & 0xFF, uiMilliSec),
                puiRetMillSecHigh, puiRetMillSecLow);
    return 0;
}

// Returns 1, not an error code, for a null output or a failed clock read, and makes no report.
uint32_t QEL_TmNow(uint32_t *puiMillSecHigh, uint32_t *puiMillSecLow) {
    if (puiMillSecHigh == nullptr || puiMillSecLow == nullptr) {
        return 1;
    }
    SysTime stNow{};
    // Only the year and month are checked, because stmMsRaw needs them in range; the other fields
    // are counted on as read.
    if (stmClockRead(&stNow) != 0 || stNow.usYear < QEL_SYSTIME_MIN_YEAR || stNow.ucMonth < 1 ||
        stNow.ucMonth > 12) {
        return 1;
    }
    // The runtime's clock runs at UTC+8; an hour past 23 simply carries into the next day.
    qelU64Split(stmMsRaw(stNow.usYear, stNow.ucMonth, stNow.ucDay, stNow.ucHour + 8u,
                         stNow.ucMinute, stNow.ucSecond, stNow.uiMilliSec),
                puiMillSecHigh, puiMillSecLow);
    return 0;
}

// Returns −1 for a null record or an invalid date; the time of day is not checked.
int32_t qelDaysSince1970(const SysTime *pstSystime) {
    if (pstSystime == nullptr || !stmDateValid(pstSystime)) {
        return -1;
    }
    return static_cast<int32_t>(
        stmDaysFromCivil(pstSystime->usYear, pstSystime->ucMonth, pstSystime->ucDay));
}

// Any uint32 count of seconds stays inside year 65535, so the conversion result can be ignored.
uint32_t QEL_SystimeSec2Time(uint32_t uiSeconds, SysTime *pstSystime) {
    if (pstSystime == nullptr) {
        STM_REPORT(QEL_EINVAL, "Inval Param pstSystime is NULL.");
        return QEL_EINVAL;
    }
    SysTime stOut{};
    (void)stmFromSeconds(uiSeconds, &stOut);  // 32-bit seconds end in 2106
    // The weekday computed by stmFromSeconds is replaced with 0, and the milliseconds are 0.
    stOut.cWeekDay = 0;
    stOut.uiMilliSec = 0;
    *pstSystime = stOut;
    return 0;
}

// The lock is reached through stmLock, so whichever caller comes first creates it.
void qelSystimeLock(void) {
    (void)OSAL_LockLock(stmLock());
}

void qelSystimeUnlock(void) {
    (void)OSAL_LockUnlock(stmLock(), 0);
}

namespace {

// The copy is made under the lock, so a record being written by QEL_SystimeSet is never copied
// halfway. A null output is reported.
uint32_t stmCopyLocked(const SysTime &stSrc, SysTime *pstOut) {
    if (pstOut == nullptr) {
        STM_REPORT(QEL_EINVAL, "The Param pstSystime is null.");
        return QEL_EINVAL;
    }
    qelSystimeLock();
    *pstOut = stSrc;
    qelSystimeUnlock();
    return 0;
}

// The read takes no lock, so it can overlap a write by QEL_SystimeSet unless the caller holds
// qelSystimeLock. A null output is refused without a report.
uint32_t stmCopyNoLock(const SysTime &stSrc, SysTime *pstOut) {
    if (pstOut == nullptr) {
        return QEL_EINVAL;
    }
    *pstOut = stSrc;
    return 0;
}

}  // namespace

uint32_t qelSystimeGet(SysTime *pstSystime) {
    return stmCopyLocked(g_stState.stSys, pstSystime);
}

uint32_t qelLmtTimeGet(SysTime *pstSystime) {
    return stmCopyLocked(g_stState.stLmt, pstSystime);
}

uint32_t qelLocalTimeGet(SysTime *pstSystime) {
    return stmCopyLocked(g_stState.stLocal, pstSystime);
}

uint32_t qelSystimeGetNoLock(SysTime *pstSystime) {
    return stmCopyNoLock(g_stState.stSys, pstSystime);
}

uint32_t qelLmtTimeGetNoLock(SysTime *pstSystime) {
    return stmCopyNoLock(g_stState.stLmt, pstSystime);
}

uint32_t qelLocalTimeGetNoLock(SysTime *pstSystime) {
    return stmCopyNoLock(g_stState.stLocal, pstSystime);
}

// The getter's result is ignored because stNow is a local record. A record not yet set is all
// zero, has month 0, and so fails the check inside QEL_SystimeSecSince1970.
uint32_t qelGetSecsSince1970(uint32_t *puiTimeInSecHigh, uint32_t *puiTimeInSecLow) {
    SysTime stNow{};
    (void)qelSystimeGet(&stNow);
    return QEL_SystimeSecSince1970(&stNow, puiTimeInSecHigh, puiTimeInSecLow);
}

uint32_t QEL_SystimeSecSince1970Get(uint32_t *puiTimeInSecHigh, uint32_t *puiTimeInSecLow) {
    if (puiTimeInSecHigh == nullptr || puiTimeInSecLow == nullptr) {
        STM_REPORT(QEL_EINVAL, "Inval Param puiTimeInSecHigh(0x%p), puiTimeInSecLow(0x%p).",
                   static_cast<void *>(puiTimeInSecHigh), static_cast<void *>(puiTimeInSecLow));
        return QEL_EINVAL;
    }
    // Any failure from the inner call is reported a second time here, in the public function's
    // name.
    const uint32_t uiRet = qelGetSecsSince1970(puiTimeInSecHigh, puiTimeInSecLow);
    if (uiRet != 0) {
        STM_REPORT(uiRet, "Fail to call qelGetSecsSince1970.");
    }
    return uiRet;
}

uint32_t QEL_SystimeSet(const SysTime *pstSystime) {
    if (!stmArgValid(pstSystime, __func__)) {
        return QEL_EINVAL;
    }
    // The hooks work on a copy, so the caller's record is never changed.
    SysTime stNew = *pstSystime;
    SystimeChange stChange{};
    // The old records are snapshotted under the lock, which is released before the conversion
    // hooks run.
    qelSystimeLock();
    stChange.stOldSys = g_stState.stSys;
    stChange.stOldLmt = g_stState.stLmt;
    stChange.stOldLocal = g_stState.stLocal;
    qelSystimeUnlock();

    // The hook receives the new time and the old system time. A nonzero result refuses the setting
    // before anything is stored.
    const QEL_SysTimeConvHook pfnConv = g_pfnConv.load(std::memory_order_acquire);
    if (pfnConv != nullptr) {
        const uint32_t uiRet = pfnConv(&stNew, &stChange.stOldSys);
        if (uiRet != 0) {
            STM_REPORT(uiRet, "The conversion hook refused the new time.");
            return uiRet;
        }
    }
    const QEL_SysTimeConv2Hook pfnConv2 = g_pfnConv2.load(std::memory_order_acquire);
    if (pfnConv2 != nullptr) {
        const uint32_t uiRet = pfnConv2(&stNew, &stChange.stOldLmt, &stChange.stOldLocal);
        if (uiRet != 0) {
            STM_REPORT(uiRet, "The second conversion hook refused the new time.");
            return uiRet;
        }
    }

    (void)qelSystimeWeekDaySet(&stNew);
    const QEL_SysTimeZoneHook pfnZone = g_pfnZone.load(std::memory_order_acquire);
    const QEL_SysTimeZoneStateHook pfnZoneState = g_pfnZoneState.load(std::memory_order_acquire);
    // The zone state is read only when both zone hooks are set, once before the store and once
    // after it, both under the lock.
    const bool bZoneQuery = pfnZone != nullptr && pfnZoneState != nullptr;
    qelSystimeLock();
    const uint32_t uiZoneBefore = bZoneQuery ? pfnZoneState() : 0;
    g_stState.stSys = stNew;
    // The apply hook runs with the lock held and with stSys already holding the new time. The LMT
    // and local records read back afterwards are reported as the new ones, so whatever this step
    // leaves in them is what the notifications see.
    const QEL_SysTimeApplyHook pfnApply = g_pfnApply.load(std::memory_order_acquire);
    if (pfnApply != nullptr) {
        const uint32_t uiRet = pfnApply(&stNew);
        if (uiRet != 0) {
            // A refused setting leaves the old time in place.
            g_stState.stSys = stChange.stOldSys;
            qelSystimeUnlock();
            STM_REPORT(uiRet, "The apply hook refused the new time.");
            return uiRet;
        }
    }
    const uint32_t uiZoneAfter = bZoneQuery ? pfnZoneState() : 0;
    stChange.stNewSys = g_stState.stSys;
    stChange.stNewLmt = g_stState.stLmt;
    stChange.stNewLocal = g_stState.stLocal;
    // With the precise switch on, the CPU tick is stamped at the moment of the setting and the
    // remainder is reset, so QEL_SystimeTimeInfoGet measures the time since this setting.
    if (g_uiPreciseSwitch.load(std::memory_order_acquire) != 0) {
        QEL_GetCpuTick(&g_stState.stSetCpuTick.uiLow, &g_stState.stSetCpuTick.uiHigh);
        g_stState.uiSetRemainder = 0;
    }
    qelSystimeUnlock();

    // The zone hook is called even when the state did not change; uiFlags then keeps its zero
    // value from initialisation.
    if (pfnZone != nullptr) {
        if (uiZoneBefore != uiZoneAfter) {
            stChange.uiFlags =
                uiZoneAfter == 1 ? QEL_SYSTIME_ZONE_CHANGED_TO1 : QEL_SYSTIME_ZONE_CHANGED;
        }
        pfnZone(&stChange);
    }
    // The notifications run after the lock is released, in this order: the new-time hook, one
    // change call for each of the three records, then the set hook with the old and new system
    // time.
    qelHookRun(g_pfnNew, &stChange.stNewSys);
    const QEL_SysTimeChangeHook pfnChange = g_pfnChange.load(std::memory_order_acquire);
    if (pfnChange != nullptr) {
        pfnChange(QEL_SYSTIME_TYPE_SYS, &stChange.stOldSys, &stChange.stNewSys, 0);
        pfnChange(QEL_SYSTIME_TYPE_LMT, &stChange.stOldLmt, &stChange.stNewLmt, 0);
        pfnChange(QEL_SYSTIME_TYPE_LOCAL, &stChange.stOldLocal, &stChange.stNewLocal, 0);
    }
    qelHookRun(g_pfnSetNotify, &stChange.stOldSys, &stChange.stNewSys);
    return 0;
}

// Exactly 19 characters are checked and any characters after them are ignored. An early terminator
// stops the scan inside the string. For example, "2024-02-30/10:00:00" matches the layout but
// fails qelSystimeCheck and is reported there.
uint32_t qelSystimeStrParse(const char *pscText, SysTime *pstSystime) {
    // Layout "YYYY-MM-DD/HH:MM:SS": 'd' a digit, anything else that exact character.
    static const char kPattern[] = "dddd-dd-dd/dd:dd:dd";
    static_assert(sizeof(kPattern) - 1 == QEL_SYSTIME_TEXT_LEN, "the text layout is 19 characters");
    if (pscText == nullptr || pstSystime == nullptr) {
        return QEL_EINVAL;
    }
    for (size_t i = 0; i < QEL_SYSTIME_TEXT_LEN; ++i) {
        const char c = pscText[i];
        if (c == '\0') {
            return QEL_EINVAL;
        }
        if (kPattern[i] == 'd' ? (c < '0' || c > '9') : c != kPattern[i]) {
            return QEL_EINVAL;
        }
    }
    // Every digit was already checked, so a field is at most 9999.
    auto number = [pscText](size_t uvPos, size_t uvLen) {
        uint32_t uiValue = 0;
        for (size_t i = 0; i < uvLen; ++i) {
            uiValue = uiValue * 10 + static_cast<uint32_t>(pscText[uvPos + i] - '0');
        }
        return uiValue;
    };
    // The milliseconds stay 0, and the weekday is filled in only after the record passes the
    // check.
    SysTime stOut{};
    stOut.usYear = static_cast<uint16_t>(number(0, 4));
    stOut.ucMonth = static_cast<uint8_t>(number(5, 2));
    stOut.ucDay = static_cast<uint8_t>(number(8, 2));
    stOut.ucHour = static_cast<uint8_t>(number(11, 2));
    stOut.ucMinute = static_cast<uint8_t>(number(14, 2));
    stOut.ucSecond = static_cast<uint8_t>(number(17, 2));
    if (qelSystimeCheck(&stOut) == 0) {
        return QEL_EINVAL;
    }
    (void)qelSystimeWeekDaySet(&stOut);
    *pstSystime = stOut;
    return 0;
}

// The text is checked before the type. A type above LOCAL is refused, and for the LMT and local
// types the parsed time is first converted to system time by that type's timezone hook. Every
// outcome is printed through pvShow.
uint32_t QEL_SystimeSetByStr(uint32_t uiType, const char *pscText, void *pvShow) {
    SysTime stTime{};
    if (qelSystimeStrParse(pscText, &stTime) != 0) {
        stmShowLine(pvShow, kStarLine);
        stmShowLine(pvShow, "set time to kelta failed, for the time is invalid.");
        return QEL_EINVAL;
    }
    if (uiType > QEL_SYSTIME_TYPE_LOCAL) {
        stmShowLine(pvShow, kStarLine);
        stmShowLine(pvShow, "set time to kelta failed, for the systime type is invalid.");
        return QEL_EINVAL;
    }
    if (uiType != QEL_SYSTIME_TYPE_SYS) {
        const bool bLmt = uiType == QEL_SYSTIME_TYPE_LMT;
        const QEL_TzConvHook pfnConv =
            (bLmt ? g_pfnTzLmt : g_pfnTzLocal).load(std::memory_order_acquire);
        if (pfnConv == nullptr) {
            stmShowLine(pvShow, "set time to kelta failed.");
            stmShowLine(pvShow, bLmt ? "no support LMT time settings, please load the "
                                       "\"qel_timezone\" package."
                                     : "no support Local time settings, please load the "
                                       "\"qel_timezone\" package.");
            return QEL_EINVAL;
        }
        SysTime stSys{};
        const uint32_t uiRet = pfnConv(&stTime, &stSys);
        if (uiRet != 0) {
            stmShowLine(pvShow, "set time to kelta failed.");
            return uiRet;
        }
        stTime = stSys;
    }
    // The setting goes through QEL_SystimeSet, so all of its hooks and notifications run just as
    // for a direct call.
    const uint32_t uiRet = QEL_SystimeSet(&stTime);
    if (uiRet != 0) {
        stmShowLine(pvShow, "set time to kelta failed.");
        return uiRet;
    }
    stmShowLine(pvShow, kStarLine);
    stmShowLine(pvShow, "set time to kelta successful.");
    return 0;
}

uint32_t QEL_Systime2Str(char *cpStrDT, const SysTime *pstSystime) {
    if (cpStrDT == nullptr || pstSystime == nullptr) {
        STM_REPORT(QEL_EINVAL, "Inval Param cpStrDT(0x%p), pstSystime(0x%p).",
                   static_cast<void *>(cpStrDT), static_cast<const void *>(pstSystime));
        return QEL_EINVAL;
    }
    // Fields are printed without zero padding, for example "2024-3-5:7-8-9". Any failure of the
    // formatter returns EINVAL.
    if (QEL_snprintf_s(cpStrDT, QEL_SYSTIME_STR_LEN, QEL_SYSTIME_STR_LEN - 1, "%d-%d-%d:%d-%d-%d",
                       pstSystime->usYear, pstSystime->ucMonth, pstSystime->ucDay,
                       pstSystime->ucHour, pstSystime->ucMinute, pstSystime->ucSecond) < 0) {
        return QEL_EINVAL;
    }
    return 0;
}

// Copies the three records under the lock, then advances each copy by the ticks since the last
// setting. The precise hook wins if it is set. Otherwise, with the switch on, the source hook is
// used, and without a source hook the CPU-tick span is divided by the base.
int32_t QEL_SystimeTimeInfoGet(SystimeInfo *pstInfo) {
    if (pstInfo == nullptr) {
        return -1;
    }
    uint32_t uiTicks = 0;
    qelSystimeLock();
    pstInfo->stSysTime = g_stState.stSys;
    pstInfo->stLmtTime = g_stState.stLmt;
    pstInfo->stLocalTime = g_stState.stLocal;
    const QEL_SysTimeTicksHook pfnPrecise = g_pfnPrecise.load(std::memory_order_acquire);
    const QEL_SysTimeTicksHook pfnSource = g_pfnSource.load(std::memory_order_acquire);
    if (pfnPrecise != nullptr) {
        uiTicks = pfnPrecise();
    } else if (g_uiPreciseSwitch.load(std::memory_order_acquire) != 0) {
        if (pfnSource != nullptr) {
            uiTicks = pfnSource();
        } else {
            uint32_t uiBase = 0;
            CpuTick stNow{};
            QEL_GetCpuTick(&stNow.uiLow, &stNow.uiHigh);
            // If the base cannot be read, uiTicks stays 0 and the copies are returned unchanged.
            if (QEL_CpuTickBaseGet(&uiBase) == 0) {
                const uint64_t ullNow = qelU64Join(stNow.uiHigh, stNow.uiLow);
                const uint64_t ullSet =
                    qelU64Join(g_stState.stSetCpuTick.uiHigh, g_stState.stSetCpuTick.uiLow);
                // A CPU tick that reads earlier than the stamp counts as 0 span. For example, a
                // span of 250,000 with a base of 100,000 gives 2 ticks, and the remainder of
                // 50,000 is dropped.
                const uint64_t ullSpan =
                    (ullNow > ullSet ? ullNow - ullSet : 0) + g_stState.uiSetRemainder;
                uiTicks = static_cast<uint32_t>(ullSpan / uiBase);
            }
        }
    }
    qelSystimeUnlock();
    const uint32_t uiMs = uiTicks * kMsPerTick;
    // The milliseconds are added to the copies after the lock is released. Invalid records are
    // skipped, and the result is 0 even when an addition fails.
    for (SysTime *pstTime : {&pstInfo->stSysTime, &pstInfo->stLmtTime, &pstInfo->stLocalTime}) {
        if (uiMs != 0 && stmValid(pstTime)) {
            (void)QEL_SystimeAddMs(pstTime, uiMs);
        }
    }
    return 0;
}

// Writes the runtime's system record to the OS clock. Any OS failure becomes QEL_ERROR.
uint32_t QEL_SysTimeToOs(void *pvShow) {
    SysTime stNow{};
    (void)qelSystimeGet(&stNow);
    if (OSAL_SysTimeSet(&stNow) != 0) {
        stmShowLine(pvShow, "set systime kelta-to-os failed.");
        return QEL_ERROR;
    }
    stmShowLine(pvShow, "set systime kelta-to-os successful.");
    return 0;
}

uint32_t QEL_SysTimeFromOs(void *pvShow) {
    SysTime stNow{};
    // Reads through stmClockRead, so an installed clock function takes the place of
    // OSAL_SysTimeGet.
    uint32_t uiRet = stmClockRead(&stNow);
    if (uiRet == 0) {
        uiRet = QEL_SystimeSet(&stNow);
    }
    if (uiRet != 0) {
        stmShowLine(pvShow, "set systime os-to-kelta failed.");
        return uiRet;
    }
    stmShowLine(pvShow, "set systime os-to-kelta successful.");
    return 0;
}

// The Echo setters return the hook just stored, not the one it replaced; a null hook empties the
// slot.
QEL_SysTimeConvHook QEL_SysTimeConvHookReg(QEL_SysTimeConvHook pfnHook) {
    return qelHookSetEcho(g_pfnConv, pfnHook);
}

QEL_SysTimeConv2Hook QEL_SysTimeConv2HookReg(QEL_SysTimeConv2Hook pfnHook) {
    return qelHookSetEcho(g_pfnConv2, pfnHook);
}

QEL_TzConvHook QEL_TzLmtHookReg(QEL_TzConvHook pfnHook) {
    return qelHookSetEcho(g_pfnTzLmt, pfnHook);
}

QEL_TzConvHook QEL_TzLocalHookReg(QEL_TzConvHook pfnHook) {
    return qelHookSetEcho(g_pfnTzLocal, pfnHook);
}

QEL_SysTimeApplyHook QEL_SysTimeApplyHookReg(QEL_SysTimeApplyHook pfnHook) {
    return qelHookSetEcho(g_pfnApply, pfnHook);
}

uint32_t QEL_SysTimeSetHookReg(QEL_SysTimeSetHook pfnHook) {
    return qelHookSet(g_pfnSetNotify, pfnHook);
}

uint32_t QEL_SysTimeSourceHookReg(QEL_SysTimeTicksHook pfnHook) {
    return qelHookSet(g_pfnSource, pfnHook);
}

uint32_t QEL_SystimeChangeHookReg(QEL_SysTimeChangeHook pfnHook) {
    // Null keeps the hook that is there.
    return pfnHook != nullptr ? qelHookSet(g_pfnChange, pfnHook) : 0;
}

uint32_t qelSystimeZoneHookSet(QEL_SysTimeZoneHook pfnHook) {
    return qelHookSet(g_pfnZone, pfnHook);
}

uint32_t qelSystimeZoneStateHookSet(QEL_SysTimeZoneStateHook pfnHook) {
    return qelHookSet(g_pfnZoneState, pfnHook);
}

uint32_t qelSystimeNewHookSet(QEL_SysTimeNewHook pfnHook) {
    return qelHookSet(g_pfnNew, pfnHook);
}

uint32_t qelSystimePreciseHookSet(QEL_SysTimeTicksHook pfnHook) {
    return qelHookSet(g_pfnPrecise, pfnHook);
}

// Any nonzero value is stored as 1.
uint32_t qelSystimePreciseSwitchSet(uint32_t uiOn) {
    g_uiPreciseSwitch.store(uiOn != 0 ? 1 : 0, std::memory_order_release);
    return 0;
}

// A null clock function makes stmClockRead fall back to OSAL_SysTimeGet.
void qelSystimeClockSet(QEL_SysTimeClockFunc pfnClock) {
    (void)qelHookSet(g_pfnClock, pfnClock);
}

void qelSystimeBoxInit(void) {
    SystimeBox stBox{};
    stBox.uiMagic = QEL_SYSTIME_BOX_MAGIC;
    uint32_t uiBase = 0;
    if (QEL_CpuTickBaseGet(&uiBase) == 0) {
        // CPU ticks per millisecond are base × ticks per second / 1000 when the product fits in 32
        // bits, and base / milliseconds per tick otherwise. For example, a base of 100,000 at 100
        // ticks per second gives 10,000 both ways. If the base cannot be read, the value stays 0.
        const uint64_t ullProduct = static_cast<uint64_t>(uiBase) * kTicksPerSec;
        stBox.uiCpuTickPerMs = ullProduct <= UINT32_MAX ? static_cast<uint32_t>(ullProduct / 1000)
                                                        : uiBase / kMsPerTick;
    }
    (void)qelLmtTimeGet(&stBox.stStartTime);
    // The start time is the LMT record at this call. The last tick starts equal to the start tick,
    // so the run time reads 0 until the last tick is moved.
    QEL_GetCpuTick(&stBox.uiStartCpuTickLow, &stBox.uiStartCpuTickHigh);
    stBox.uiLastCpuTickLow = stBox.uiStartCpuTickLow;
    stBox.uiLastCpuTickHigh = stBox.uiStartCpuTickHigh;
    // The box is built on the stack and then copied into the state under the lock.
    qelSystimeLock();
    g_stState.stBox = stBox;
    qelSystimeUnlock();
}

const SystimeBox *qelSystimeBoxGet(void) {
    // Returns the live box inside the state; reading through this pointer takes no lock.
    return &g_stState.stBox;
}

// Formats a box from any buffer into pscBuf. It returns 1 when every piece fit, and 0 for null
// input, a zero-size buffer, or a piece that did not fit; *puiWritten receives the characters
// kept.
uint32_t qelSystimeBoxShow(const void *pvBox, uint32_t uiBoxLen, char *pscBuf, uint32_t uiBufSize,
                           uint32_t *puiWritten) {
    static const char *const kWeekNames[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    if (pvBox == nullptr || pscBuf == nullptr || uiBufSize == 0) {
        return 0;
    }
    uint32_t uiUsed = 0;
    bool bFits = true;
    pscBuf[0] = '\0';
    // Each piece is formatted into the space left; one that does not fit ends the report.
#define STM_BOX_APPEND(...)                                                            \
    do {                                                                               \
        if (bFits) {                                                                   \
            const int32_t iLen_ = QEL_snprintf_s(pscBuf + uiUsed, uiBufSize - uiUsed,  \
                                                 uiBufSize - uiUsed - 1, __VA_ARGS__); \
            if (iLen_ < 0) {                                                           \
                bFits = false;                                                         \
            } else {                                                                   \
                uiUsed += static_cast<uint32_t>(iLen_);                                \
            }                                                                          \
        }                                                                              \
    } while (0)
    SystimeBox stBox{};
    // Only the magic is copied first, so a buffer with the wrong magic is reported before its
    // length is checked, and the full copy happens only after both checks pass.
    std::memcpy(&stBox.uiMagic, pvBox, sizeof(stBox.uiMagic));
    if (stBox.uiMagic != QEL_SYSTIME_BOX_MAGIC) {
        STM_BOX_APPEND("The Systime Change Reserve box info magic num(0x%x) is invalid!\r\n",
                       stBox.uiMagic);
    } else if (uiBoxLen < sizeof(SystimeBox)) {
        STM_BOX_APPEND("The Systime Change Reserve box info length(%d) is invalid!\r\n",
                       static_cast<int32_t>(uiBoxLen));
    } else {
        std::memcpy(&stBox, pvBox, sizeof(stBox));
        const SysTime &st = stBox.stStartTime;
        const uint64_t ullStart = qelU64Join(stBox.uiStartCpuTickHigh, stBox.uiStartCpuTickLow);
        const uint64_t ullLast = qelU64Join(stBox.uiLastCpuTickHigh, stBox.uiLastCpuTickLow);
        // The run is taken in 64-bit unsigned arithmetic. For example, 25,000,000 ticks at 10,000
        // per millisecond gives 2500 ms, printed as 2.500; with 0 ticks per millisecond the time
        // reads 0.
        const uint64_t ullRun = ullLast - ullStart;
        const uint64_t ullRunMs = stBox.uiCpuTickPerMs != 0 ? ullRun / stBox.uiCpuTickPerMs : 0;
        STM_BOX_APPEND("\r\n%s", kStarLine);
        STM_BOX_APPEND(
            "\r\n System Start Time            : %04d-%02d-%02d %02d:%02d:%02d.%03d , Week: %s",
            st.usYear, st.ucMonth, st.ucDay, st.ucHour, st.ucMinute, st.ucSecond,
            static_cast<int32_t>(st.uiMilliSec), kWeekNames[((st.cWeekDay % 7) + 7) % 7]);
        STM_BOX_APPEND("\r\n System Start CpuTick         : 0x%08x %08x", stBox.uiStartCpuTickHigh,
                       stBox.uiStartCpuTickLow);
        STM_BOX_APPEND("\r\n System Last CpuTick          : 0x%08x %08x", stBox.uiLastCpuTickHigh,
                       stBox.uiLastCpuTickLow);
        STM_BOX_APPEND("\r\n System Total Running CpuTick : 0x%08x %08x",
                       static_cast<uint32_t>(ullRun >> 32), static_cast<uint32_t>(ullRun));
        STM_BOX_APPEND("\r\n CpuTick Per MilliSecs        : 0x%08x", stBox.uiCpuTickPerMs);
        STM_BOX_APPEND("\r\n System Total Running Time    : %u.%03u (s.ms)",
                       static_cast<uint32_t>(ullRunMs / 1000),
                       static_cast<uint32_t>(ullRunMs % 1000));
        STM_BOX_APPEND("\r\n%s", kStarLine);
    }
#undef STM_BOX_APPEND
    if (puiWritten != nullptr) {
        *puiWritten = uiUsed;
    }
    return bFits ? 1 : 0;
}

// Prints the same two fixed lines whatever the switch holds.
uint32_t QEL_SystimeChangeBoxShow(void *pvShow) {
    (void)QEL_ShowPrint(pvShow, "%s", " QEL_SYSTIME_CHANGE_BOX_SWITCH is False.");
    (void)QEL_ShowPrint(pvShow, "%s", " QEL_SYSTIME_SEGMENT_NUM is zero.");
    return 0;
}

// Stores 0 or 1. In this file the value is only read back by qelSystimeChangeBoxSwitchGet.
uint32_t QEL_SystimeChangeBoxSwitchSet(uint32_t uiFlag) {
    g_uiChangeBoxSwitch.store(uiFlag != 0 ? 1 : 0, std::memory_order_release);
    return 0;
}

uint32_t qelSystimeChangeBoxSwitchGet(void) {
    return g_uiChangeBoxSwitch.load(std::memory_order_acquire);
}

void qelBootTimeRecord(void) {
    qelSystimeLock();
    // The boot record is a copy of the LMT record, not the system record, taken when this is
    // called; qelBootTimeGet hands it out under the lock.
    g_stState.stBoot = g_stState.stLmt;
    qelSystimeUnlock();
}

uint32_t qelBootTimeGet(SysTime *pstSystime) {
    return stmCopyLocked(g_stState.stBoot, pstSystime);
}
