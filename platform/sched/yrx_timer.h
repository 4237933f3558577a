// The timer layer: the runtime's public timers. A caller creates a one-shot or periodic timer of a
// length in milliseconds and gets a 32-bit timer id; on expiry the timer calls a function with the
// caller's argument (on the TICK task, with no timer lock held), or writes a timer message into a
// queue and sends the event QEL_EVENT_TIMER (0x8000) to a task, or hands the expiry to the
// dispatch hook.
//
// A timer id is the item's index in its group (bits 0-9), the group (bits 10-19) and a generation
// (bits 20-31) raised at every creation of the item, so the id of a deleted timer is refused once
// its item serves a new timer. Id 0 never names a timer.
//
// A receiver of timer messages calls QEL_Timer_IsStoped with the message's timer id and acts on the
// message only when it answers 0. With QEL_TIMER_ONE_MSG a one-shot timer stays until its message
// was acknowledged that way.
//
// Lock order: the layer's lock, then the relative-timer kernel's. Failures become the thread's
// last error and are reported to QEL_LogRecord.
#ifndef NORVANE_PLATFORM_SCHED_YRX_TIMER_H
#define NORVANE_PLATFORM_SCHED_YRX_TIMER_H

#include <cstddef>
#include <cstdint>

#include "platform/sched/qel_reltmrknl.h"

// Creation flags.
enum : uint32_t {
    QEL_TIMER_NOLOOP = 0,
    QEL_TIMER_LOOP = 1,
    QEL_TIMER_ONE_MSG = 4,  // one time-out message in the queue until acknowledged
};

// Delete flags: a protected loop timer refuses QEL_Timer_Delete.
enum : uint8_t {
    YRX_TIMER_DELETABLE = 175,
    YRX_TIMER_PROTECTED = 176,
};

// Group table: 1024 groups of 1024 items; item 0 of group 0 is never used.
constexpr uint32_t YRX_TIMER_GRP_NUM = 1024;
constexpr uint32_t YRX_TIMER_GRP_ITEMS = 1024;
constexpr uint32_t YRX_TIMER_GEN_STEP = 0x100000;               // one generation of a timer id
constexpr uint32_t YRX_TIMER_INDEX_LIMIT = YRX_TIMER_GEN_STEP;  // item indexes lie below this

// A one-shot message timer whose queue was full tries again after this long.
constexpr uint32_t YRX_TIMER_RETRY_MS = 1000;

// Module codes (module 0x205A).
enum : uint32_t {
    YRX_TIMER_EDELETED = 0x205A0010,    // the timer has been deleted
    YRX_TIMER_EPROTECTED = 0x205A0012,  // a protected timer cannot be deleted
    YRX_TIMER_ESTATNULL = 0x205A0032,   // null statistics buffer
};

// The callback of a timer and the function a timer message carries.
typedef void (*QEL_TimerFunc)(uint32_t ulUserArg);

// The timer message written into a queue (the queues carry 16-byte messages). The callback is a
// native pointer, so the record holds the id, the argument and the callback.
struct YrxTimerMsg {
    uint32_t ulTimerID;
    uint32_t ulUserArg;
    QEL_TimerFunc pfnTimerFunc;
};
static_assert(sizeof(YrxTimerMsg) == 16, "a timer message is one 16-byte queue message");
static_assert(offsetof(YrxTimerMsg, ulUserArg) == 4 && offsetof(YrxTimerMsg, pfnTimerFunc) == 8,
              "timer message offsets");

// QEL_Timer_GetInfo.
struct YrxTimerInfo {
    uint32_t ulTaskID;
    uint32_t ulQueueID;
    uint32_t ulMode;
    uint32_t ulState;
    uint32_t ulLength;
    QEL_TimerFunc pfnTimerFunc;
    uint32_t ulUserArg;
};

// QEL_Timer_GetStructFromID.
struct YrxTimerStructInfo {
    uint32_t ulTaskID;
    uint32_t ulQueueID;
    uint32_t ulInFlight;
    uint32_t ulMode;
    uint32_t ulState;
    uint32_t ulLength;
    QEL_TimerFunc pfnTimerFunc;
    uint32_t ulUserArg;
};

// QEL_Timer_GetTimerStatInfo.
struct YrxTimerStat {
    uint32_t ulItemsMade;
    uint32_t ulInUse;
    uint32_t ulLoop;
    uint32_t ulOneShot;
    uint32_t ulCreated;
};

// One timer: a kernel node of kind 3 followed by the layer's own fields.
struct YrxTimerItem {
    RelTimerNode stNode;
    uint32_t ulTimerID;
    uint32_t ulInFlight;  // expiries sent or dispatched and not yet acknowledged
    uint32_t ulTaskID;    // receives the expiry event
    uint32_t ulQueueID;   // 0 for callback mode
    QEL_TimerFunc pfnTimerFunc;
    uint32_t ulUserArg;
    int32_t iDispatchID;  // -1 unless created with QEL_Timer_Create_Ex
};

// Hooks of the expiry delivery; none is installed in the program.
typedef void (*YRX_TimerMsgHook)(uint32_t ulTimerID, int32_t iDispatchID, uint32_t ulUserArg,
                                 QEL_TimerFunc pfnTimerFunc);
typedef void (*YRX_TimerCallHook)(uint32_t ulTimerID, uint32_t ulTaskID,
                                  QEL_TimerFunc pfnTimerFunc);
// Each returns the hook it was given.
YRX_TimerMsgHook YRX_TimerMsgHookReg(YRX_TimerMsgHook pfnHook);
// Each returns 0.
uint32_t YRX_TimerPreCallHookReg(YRX_TimerCallHook pfnHook);
uint32_t YRX_TimerPostCallHookReg(YRX_TimerCallHook pfnHook);

// Start-up (once; a second call returns 0): lock, group table, group 0, the kernel's message
// handler. 0, 12 or the lock's code.
uint32_t YRX_TimerInit(void);

// ulTaskID 0 means the calling task. With a queue id the timer writes timer messages into that
// queue and sends the event to the task; without one it calls pfnTimerFunc. ulFlag: combinations
// of QEL_TIMER_LOOP and QEL_TIMER_ONE_MSG. pulTimerID may be null. 0, 22 or 12.
uint32_t QEL_Timer_Create(uint32_t ulTaskID, uint32_t ulQueueID, uint32_t ulLength,
                          QEL_TimerFunc pfnTimerFunc, uint32_t ulUserArg, uint32_t *pulTimerID,
                          uint32_t ulFlag);
// A timer whose expiries go to the dispatch hook with iDispatchID.
uint32_t QEL_Timer_Create_Ex(int32_t iDispatchID, uint32_t ulLength, QEL_TimerFunc pfnTimerFunc,
                             uint32_t ulUserArg, uint32_t *pulTimerID, uint32_t ulFlag);
// 0; 22; YRX_TIMER_EDELETED; YRX_TIMER_EPROTECTED.
uint32_t QEL_Timer_Delete(uint32_t ulTimerID);
uint32_t QEL_Timer_Destroy(uint32_t ulTimerID);
uint32_t QEL_Timer_DeleteByTask(uint32_t ulTaskID);
// uiFlag: YRX_TIMER_DELETABLE or YRX_TIMER_PROTECTED; loop timers only.
uint32_t QEL_Timer_DeleteFlagSet(uint32_t ulTimerID, uint32_t uiFlag);
uint32_t QEL_Timer_Pause(uint32_t ulTimerID);
uint32_t QEL_Timer_Resume(uint32_t ulTimerID);
uint32_t QEL_Timer_Resize(uint32_t ulTimerID, uint32_t ulLength);
// Milliseconds left; 0 unless the timer is ticking.
uint32_t QEL_Timer_GetRemaintime(uint32_t ulTimerID, uint32_t *pulRemainTime);
uint32_t QEL_Timer_GetInfo(uint32_t ulTimerID, YrxTimerInfo *pTimerInfo);
uint32_t QEL_Timer_GetStructFromID(uint32_t ulTimerID, YrxTimerStructInfo *pYrxTimerInfo);
// The current timer id of an item index (below YRX_TIMER_INDEX_LIMIT).
uint32_t QEL_Timer_GetRelID(uint32_t uiTmrIndex, uint32_t *puiRelTmrID);
uint32_t QEL_Timer_GetTimerStatInfo(YrxTimerStat *pTimerStatInfo);
// Acknowledges an expiry: 1 when the timer is stopped, 0 when it runs.
uint32_t QEL_Timer_IsStoped(uint32_t ulTimerID);

// Internals.
YrxTimerItem *Yrxs_AllocTimerStruct(void);
void Yrxs_FreeTimerStruct(YrxTimerItem *pstItem);
// The item of the id, only when its stored id is the same (an earlier generation is refused).
YrxTimerItem *Yrxs_GetTimerStruct(uint32_t ulTimerID);
// 0 when the id names a timer that is not idle, else -1.
uint32_t Yrxs_CheckTimerId(uint32_t ulTimerID);
uint32_t Yrxs_GetRemainTime(YrxTimerItem *pTmInfo, uint32_t *puiTicks);
uint32_t Yrxs_DeleteTimer(uint32_t ulTimerID);
// The kernel's handler of expired timer items (TICK task, kernel lock released). The item stays
// the kernel's until it returns: an item retired meanwhile is freed only then.
void Yrxs_TrigReltimer(RelTimerNode *pTimer);

#endif
