// The numbered semaphore layer: up to QEL_MAX_SEMA4 semaphore objects addressed by a small id
// (1 up), with counts per kind, optional statistics and an overload alarm.
#ifndef NORVANE_PLATFORM_SCHED_Q_SM_H
#define NORVANE_PLATFORM_SCHED_Q_SM_H

#include <cstdint>

#include "platform/core/osal_time.h"
#include "platform/sched/os_sema.h"

// Configuration "q_sm.QEL_MAX_SEMA4": the number of ids.
constexpr uint32_t QEL_MAX_SEMA4 = 400;
// Configuration "SEM OVERLOAD PERCENT" and "SEM CRITICAL PERCENT": the overload alarm is raised
// above QEL_MAX_SEMA4 * 90 / 100 semaphores in use and cleared again at or below
// QEL_MAX_SEMA4 * (90 - 10) / 100.
constexpr uint32_t QEL_SEM_OVERLOAD_PERCENT = 90;
constexpr uint32_t QEL_SEM_CRITICAL_PERCENT = 10;

// Flags of creation.
enum : uint32_t {
    QEL_SM_FIFO = 1,
    QEL_SM_PRIOR = 2,
    QEL_SM_DELETE_SAFE = 4,
    QEL_SM_INVERSION_SAFE = 8,
    QEL_SM_GLOBAL = 16,
};

// Events of the overload alarm.
enum : uint32_t {
    QEL_SM_EVENT_OVERLOAD = 5004,
    QEL_SM_EVENT_RECOVER = 5005,
};

// The last-error word of a numbered semaphore time-out.
constexpr uint32_t QEL_SM_ERR_TIMEOUT = 109;

// Statistics kinds of QEL_GetSmStatInfo.
enum : uint32_t {
    QEL_SM_STAT_CREATE = 0,
    QEL_SM_STAT_DELETE = 1,
    QEL_SM_STAT_P = 2,
    QEL_SM_STAT_V = 3,
    QEL_SM_STAT_BUTT = 4,
};

// One statistics block.
struct SmStatInfo {
    uint32_t uiTotal;         // operations done
    uint32_t uiTotalFail;     // operations failed
    uint32_t uiCount;         // operations done since the last reset
    uint32_t uiCountFail;     // operations failed since the last reset
    uint32_t uiContinueFail;  // failures in a row, cleared by every success
    SysTime stFirstFailTime;  // host time (UTC) of the first failure of the current row
};

// Numbers of semaphores in use per kind, and the maximum.
struct Sema4Stats {
    uint32_t uiBinaryNum;
    uint32_t uiCountNum;
    uint32_t uiMutexNum;
    uint32_t uiMaxNum;
};

// Alarm hook: (event 5004 or 5005, maximum, free ids, free ids in percent).
typedef void (*SEM_OverloadHook)(uint32_t uiEvent, uint32_t uiMax, uint32_t uiFree,
                                 uint32_t uiPercent);
// Semaphore hook: (id, three words of the caller).
typedef uint32_t (*QEL_SmHook)(uint32_t ulSmID, uintptr_t uvArg1, uintptr_t uvArg2,
                               uintptr_t uvArg3);

uint32_t SEM_OverloadHookReg(SEM_OverloadHook pfnHook);
uint32_t QEL_SmHookReg(QEL_SmHook pfnHook);

// Start-up: checks the configuration and builds the table. 0; 22; 12.
uint32_t Sema4Init(void);

uint32_t QEL_SmBCreate(const char *pscName, int32_t iInitCount, uint32_t ulFlags,
                       uint32_t *pulSmID);
uint32_t QEL_SmCCreate(const char *pscName, int32_t iInitCount, uint32_t ulFlags,
                       uint32_t *pulSmID);
uint32_t QEL_SmMCreate(const char *pscName, uint32_t ulFlags, uint32_t *pulSmID);
uint32_t QEL_SmDelete(uint32_t ulSmID);
uint32_t QEL_SmP(uint32_t ulSmID, uint32_t ulTimeOutMs);
uint32_t QEL_SmV(uint32_t ulSmID);
uint32_t QEL_Sm_AsyP(uint32_t ulSmID);
uint32_t QEL_SmExist(uint32_t ulSmID);
uint32_t QEL_GetSema4Stats(Sema4Stats *pstStats);
uint32_t QEL_GetSmStatInfo(uint32_t ulType, SmStatInfo *pInfo);
// 1 stops the statistics; 0 clears the resettable counters and starts them (again).
uint32_t QEL_SetSmStatInfo(uint32_t ulFlag);
// Always -1: the host has no OS-level id for a semaphore (-1 also for an id above the maximum).
uint32_t QEL_GetOsalsmIDFromSmID(uint32_t ulSmID);
// The id whose slot holds the object, or -1.
uint32_t qelSmIndexGet(const OsSema *pstSem);
// Passes the object's id and three words to the semaphore hook; 22 without a hook or for an
// object in no slot.
uint32_t qelSmHookCall(const OsSema *pstSem, uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3);
// Prints the numbers (and statistics when on) through the runtime's show printer.
uint32_t QEL_SmShow(void *pvTarget);
// QEL_GetSema4Stats without the lock and without a report.
uint32_t qelSema4StatsGetNoLock(Sema4Stats *pstStats);
// Renders a flags word ("FIFO | DELETE_SAFE", "ERROR", ...) into a buffer of uiSize bytes (64 are
// enough) and gives the state code of uiState (0 -> 1, 1 -> 2, 2 -> 3, other -> 0).
uint32_t qelSmFlagsToText(uint32_t ulFlags, uint32_t uiState, char *pscText, uint32_t uiSize,
                          uint32_t *puiStateCode);

// Switches the overload check on or off (off after start-up).
void qelSmOverloadCheckSet(bool bOn);

#endif
