// The runtime's calendar time: the system-time record (with the LMT and local records that a
// time-zone package would keep), and the calendar arithmetic around the SysTime record: validity,
// comparison, day and second differences, adding and subtracting time, weekdays, seconds and
// milliseconds since 1970-01-01 00:00:00, text output and input, setting the runtime's time with
// its notification hooks, and the reserve box that records when the system started.
//
// Setting a time changes only the runtime's own records; the host's clock is never set.
//
// Results are status words (0 success, 22 invalid) unless a function says otherwise; failures
// become the thread's last error and are reported to QEL_LogRecord.
#ifndef NORVANE_PLATFORM_SCHED_QEL_SYSTIME_H
#define NORVANE_PLATFORM_SCHED_QEL_SYSTIME_H

#include <cstddef>
#include <cstdint>

#include "platform/core/osal_cputick.h"
#include "platform/core/osal_time.h"

// Results of QEL_SystimeCompare.
enum : uint32_t {
    QEL_SYSTIME_CMP_INVALID = 0,
    QEL_SYSTIME_CMP_EARLIER = 1,
    QEL_SYSTIME_CMP_EQUAL = 2,
    QEL_SYSTIME_CMP_LATER = 3,
};

// The three kinds of time of the text setter.
enum : uint32_t {
    QEL_SYSTIME_TYPE_SYS = 0,
    QEL_SYSTIME_TYPE_LMT = 1,
    QEL_SYSTIME_TYPE_LOCAL = 2,
};

// The earliest year of a valid record.
constexpr uint16_t QEL_SYSTIME_MIN_YEAR = 1970;
// QEL_Systime2Str writes at most this many bytes, terminator included.
constexpr size_t QEL_SYSTIME_STR_LEN = 20;
// The text that QEL_SystimeSetByStr reads: "YYYY-MM-DD/HH:MM:SS".
constexpr size_t QEL_SYSTIME_TEXT_LEN = 19;

// The reserve box: when the system started, in calendar time and CPU ticks.
constexpr uint32_t QEL_SYSTIME_BOX_MAGIC = 0x53544352u;  // the bytes "RCTS"
struct SystimeBox {
    uint32_t uiMagic;
    uint32_t uiCpuTickPerMs;
    SysTime stStartTime;
    uint32_t uiStartCpuTickLow;
    uint32_t uiStartCpuTickHigh;
    uint32_t uiLastCpuTickLow;
    uint32_t uiLastCpuTickHigh;
};
static_assert(sizeof(SystimeBox) == 36, "the reserve box is a 36-byte record");
static_assert(offsetof(SystimeBox, stStartTime) == 8 &&
                  offsetof(SystimeBox, uiStartCpuTickLow) == 20 &&
                  offsetof(SystimeBox, uiLastCpuTickLow) == 28,
              "reserve box offsets");

// The three times together, for QEL_SystimeTimeInfoGet.
struct SystimeInfo {
    SysTime stSysTime;
    SysTime stLmtTime;
    SysTime stLocalTime;
};

// What a change of the runtime's time looked like, for the time-zone conversion hook: the old and
// new records of the three kinds and the change flags (QEL_SYSTIME_ZONE_* below).
struct SystimeChange {
    SysTime stOldSys, stOldLmt, stOldLocal;
    SysTime stNewSys, stNewLmt, stNewLocal;
    uint32_t uiFlags;
};
enum : uint32_t {
    QEL_SYSTIME_ZONE_CHANGED = 2,     // the zone state differs after the setting
    QEL_SYSTIME_ZONE_CHANGED_TO1 = 6  // ... and it changed to state 1
};

// Hooks. None is installed in the program; without them only the system time can be set.
// Consulted before a setting with (new record, old system time); non-zero ends the setting.
typedef uint32_t (*QEL_SysTimeConvHook)(const SysTime *pstNew, const SysTime *pstOldSys);
// Consulted before a setting with (new record, old LMT time, old local time).
typedef uint32_t (*QEL_SysTimeConv2Hook)(const SysTime *pstNew, const SysTime *pstOldLmt,
                                         const SysTime *pstOldLocal);
// Converts an LMT or local time given as text into a system time: 0 and the result, else failure.
typedef uint32_t (*QEL_TzConvHook)(const SysTime *pstIn, SysTime *pstSysOut);
// Called under the lock once the new system time is in place; non-zero ends the setting.
typedef uint32_t (*QEL_SysTimeApplyHook)(const SysTime *pstNew);
// The time-zone package's view of a change, and its zone state.
typedef void (*QEL_SysTimeZoneHook)(const SystimeChange *pstChange);
typedef uint32_t (*QEL_SysTimeZoneStateHook)(void);
// Notifications after a setting: (new system time); (type, old, new, caller's flag); (old, new).
typedef void (*QEL_SysTimeNewHook)(const SysTime *pstNew);
typedef void (*QEL_SysTimeChangeHook)(uint32_t uiType, const SysTime *pstOld, const SysTime *pstNew,
                                      uint32_t uiFlag);
typedef void (*QEL_SysTimeSetHook)(const SysTime *pstOld, const SysTime *pstNew);
// The ticks that passed since the last setting, for QEL_SystimeTimeInfoGet.
typedef uint32_t (*QEL_SysTimeTicksHook)(void);

// Validity and comparison.
uint32_t qelSystimeCheck(const SysTime *pstSysTime);  // 1 valid; 0 invalid (reported)
uint32_t qelSystimeValid(const SysTime *pstSysTime);  // the same, not reported; 0 for null
uint32_t QEL_SystimeCheck(const SysTime *pstSysTime);
uint32_t QEL_SystimeCompare(const SysTime *pstFirst, const SysTime *pstSecond);
uint32_t QEL_SystimeCompareNoLog(const SysTime *pstFirst, const SysTime *pstSecond);

// Differences: days from the second date to the first (-1 when the first is earlier or a record
// is invalid or null); whole seconds (milliseconds ignored) into *puiRelativeSec, 22 when the
// first is earlier, 74 when the difference does not fit in 32 bits.
int32_t QEL_SystimeRelDayCal(const SysTime *pstFirst, const SysTime *pstSecond);
uint32_t QEL_SystimeRelSecCal(const SysTime *pstFirst, const SysTime *pstSecond,
                              uint32_t *puiRelativeSec);

// Days of a month; -1 for a year before 1970 or a month outside 1 to 12.
int32_t QEL_SystimeMaxDateGet(uint16_t usYear, uint8_t ucMonth);
// Computes the record's weekday from its date.
uint32_t QEL_SystimeWeekDayGet(SysTime *pstSystime);
uint32_t qelSystimeWeekDaySet(SysTime *pstSystime);  // not reported

// Arithmetic; the record is left as it was when the result would fall before 1970 or after the
// year 65535.
uint32_t QEL_SystimeAddMs(SysTime *pstSystime, uint32_t uiMilliSecs);
uint32_t QEL_SystimeDecMs(SysTime *pstSystime, uint32_t uiMilliSecs);
uint32_t QEL_TimeAddSec(SysTime *pstSystime, int32_t iSeconds);

// Seconds and milliseconds since 1970-01-01 00:00:00.
uint32_t QEL_SystimeSecSince1970(const SysTime *pstSystime, uint32_t *puiRetSecHigh,
                                 uint32_t *puiRetSecLow);
uint32_t QEL_SystimeMsSince1970(const SysTime *pstSystime, uint32_t *puiRetMillSecHigh,
                                uint32_t *puiRetMillSecLow);
uint32_t QEL_SystimeSec2Time(uint32_t uiSeconds, SysTime *pstSystime);
int32_t qelDaysSince1970(const SysTime *pstSystime);
// Packed date (year << 16 | month << 8 | day) and time (hour << 16 | minute << 8 | second).
uint32_t QEL_DateToMs(uint32_t uiDate, uint32_t uiTime, uint32_t uiMilliSec,
                      uint32_t *puiRetMillSecHigh, uint32_t *puiRetMillSecLow);
// The host's UTC time plus 8 hours as milliseconds since 1970: 0, or 1 for a null pointer or a
// clock that cannot be read.
uint32_t QEL_TmNow(uint32_t *puiMillSecHigh, uint32_t *puiMillSecLow);

// The runtime's records (all zero until something sets them).
uint32_t qelGetSecsSince1970(uint32_t *puiTimeInSecHigh, uint32_t *puiTimeInSecLow);
uint32_t QEL_SystimeSecSince1970Get(uint32_t *puiTimeInSecHigh, uint32_t *puiTimeInSecLow);
uint32_t qelSystimeGet(SysTime *pstSystime);
uint32_t qelLmtTimeGet(SysTime *pstSystime);
uint32_t qelLocalTimeGet(SysTime *pstSystime);
// Twins for callers that already hold the system-time lock.
uint32_t qelSystimeGetNoLock(SysTime *pstSystime);
uint32_t qelLmtTimeGetNoLock(SysTime *pstSystime);
uint32_t qelLocalTimeGetNoLock(SysTime *pstSystime);
void qelSystimeLock(void);
void qelSystimeUnlock(void);

// Setting the runtime's time.
uint32_t QEL_SystimeSet(const SysTime *pstSystime);
uint32_t QEL_SystimeSetByStr(uint32_t uiType, const char *pscText, void *pvShow);
// Parses "YYYY-MM-DD/HH:MM:SS" (at least 19 characters): 0 and a checked record with its weekday,
// else 22.
uint32_t qelSystimeStrParse(const char *pscText, SysTime *pstSystime);
uint32_t QEL_Systime2Str(char *cpStrDT, const SysTime *pstSystime);
int32_t QEL_SystimeTimeInfoGet(SystimeInfo *pstInfo);
// The host's clock: read into the runtime's record; never written (QEL_SysTimeToOs refuses).
uint32_t QEL_SysTimeToOs(void *pvShow);
uint32_t QEL_SysTimeFromOs(void *pvShow);

// Hook registration.
QEL_SysTimeConvHook QEL_SysTimeConvHookReg(QEL_SysTimeConvHook pfnHook);
QEL_SysTimeConv2Hook QEL_SysTimeConv2HookReg(QEL_SysTimeConv2Hook pfnHook);
QEL_TzConvHook QEL_TzLmtHookReg(QEL_TzConvHook pfnHook);
QEL_TzConvHook QEL_TzLocalHookReg(QEL_TzConvHook pfnHook);
QEL_SysTimeApplyHook QEL_SysTimeApplyHookReg(QEL_SysTimeApplyHook pfnHook);
uint32_t QEL_SysTimeSetHookReg(QEL_SysTimeSetHook pfnHook);
uint32_t QEL_SysTimeSourceHookReg(QEL_SysTimeTicksHook pfnHook);
uint32_t QEL_SystimeChangeHookReg(QEL_SysTimeChangeHook pfnHook);  // null is ignored
uint32_t qelSystimeZoneHookSet(QEL_SysTimeZoneHook pfnHook);
uint32_t qelSystimeZoneStateHookSet(QEL_SysTimeZoneStateHook pfnHook);
uint32_t qelSystimeNewHookSet(QEL_SysTimeNewHook pfnHook);
uint32_t qelSystimePreciseHookSet(QEL_SysTimeTicksHook pfnHook);
uint32_t qelSystimePreciseSwitchSet(uint32_t uiOn);

// The reserve box and the boot-time record.
void qelSystimeBoxInit(void);
const SystimeBox *qelSystimeBoxGet(void);
uint32_t qelSystimeBoxShow(const void *pvBox, uint32_t uiBoxLen, char *pscBuf, uint32_t uiBufSize,
                           uint32_t *puiWritten);
uint32_t QEL_SystimeChangeBoxShow(void *pvShow);
uint32_t QEL_SystimeChangeBoxSwitchSet(uint32_t uiFlag);
uint32_t qelSystimeChangeBoxSwitchGet(void);
void qelBootTimeRecord(void);
uint32_t qelBootTimeGet(SysTime *pstSystime);

// Where the system time reads the host's UTC clock (OSAL_SysTimeGet unless replaced; null
// restores it). Lets a caller run the time functions against a clock of its own.
typedef uint32_t (*QEL_SysTimeClockFunc)(SysTime *pstTime);
void qelSystimeClockSet(QEL_SysTimeClockFunc pfnClock);

#endif
