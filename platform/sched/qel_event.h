// Task events: every task has a 32-bit event set. Any thread may send events to a task by its id;
// only the task itself receives them, waiting for all of a set or any one of it, with or without
// a time limit. Events sent before the receive are kept pending and satisfy it at once.
#ifndef NORVANE_PLATFORM_SCHED_QEL_EVENT_H
#define NORVANE_PLATFORM_SCHED_QEL_EVENT_H

#include <cstdint>

#include "platform/sched/qel_task.h"

// Flags of QEL_EventReceive (other bits are ignored).
constexpr uint32_t QEL_WAIT = 0x40000000u;       // wait; without it the receive never blocks
constexpr uint32_t QEL_EVENT_ANY = 0x04000000u;  // any one of the events suffices
constexpr uint32_t QEL_EVENT_ALL = 0x08000000u;  // all are needed (the default)

// Mode bits of the core receive.
constexpr uint32_t QEL_EVENT_MODE_ANY = 2;  // with QEL_EVENT_MODE_NOWAIT (1) of qel_task.h

// A receive that ended without its events.
constexpr uint32_t QEL_EVENT_UNSATISFIED = 0x1000;

// Event the timer layer sends.
constexpr uint32_t QEL_EVENT_TIMER = 0x8000;

// Called after every QEL_EventReceive with its arguments and result.
typedef void (*QEL_EventHook)(uint32_t uiEvents, const uint32_t *puiRecvEvents, uint32_t uiFlags,
                              uint32_t uiTimeoutMs, uint32_t uiResult);

// Receives on the calling task. uiTimeoutMs: 0 = no limit. 0 and the events received;
// QEL_EVENT_UNSATISFIED; 109 time-out; 16 a failed wait; 22 (null out pointer, caller no task).
// Events 0 hands over and clears everything pending.
uint32_t QEL_EventReceive(uint32_t uiEvents, uint32_t *puiRecvEvents, uint32_t uiFlags,
                          uint32_t uiTimeoutMs);
// Sends to a task (0 = the calling task): 0; 22 for an id not in use; the semaphore's code.
uint32_t QEL_EventSend(uint32_t uiTaskId, uint32_t uiEvents);
// The core receive with its own mode bits; 22 when the caller is no task.
uint32_t QEL_EventReceiveEx(uint32_t uiEvents, uint32_t uiMode, uint32_t uiTimeoutMs,
                            uint32_t *puiRecvEvents);
uint32_t QEL_EventSendEx(uint32_t uiTaskId, uint32_t uiEvents);
uint32_t QEL_EventHookSet(QEL_EventHook pfnHook);
QEL_EventHook QEL_EventHookGet(void);

// 1 while a receive of the task is blocked waiting for its events, else 0 (also for an id not in
// use); read under the task's event lock, so that a sender can wait until the task waits.
uint32_t qelEventWaitingGet(uint32_t uiTaskId);

// The cores, on a given control block. The receive must run on the block's own task.
uint32_t tskEventReceive(TaskCb *pstTaskCb, uint32_t uiEvents, uint32_t uiMode,
                         uint32_t uiTimeoutMs, uint32_t *puiRecvEvents);
uint32_t tskEventSend(TaskCb *pstTaskCb, uint32_t uiEvents);

#endif
