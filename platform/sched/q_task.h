// The four-character task layer: tasks named by four characters, created with one flags word, with
// an optional display name of up to 51 characters and eight task variables. Its tasks run their
// entry only once the whole runtime has started (the started flag of the task module).
#ifndef NORVANE_PLATFORM_SCHED_Q_TASK_H
#define NORVANE_PLATFORM_SCHED_Q_TASK_H

#include <cstddef>
#include <cstdint>

#include "platform/sched/qel_task.h"

constexpr uint32_t QEL_V1TASK_NAME_CHARS = 4;
constexpr uint32_t QEL_V1TASK_LONGNAME_LEN = 52;  // 51 characters and the terminator
constexpr uint32_t QEL_V1TASK_VAR_NUM = 8;
constexpr uint32_t QEL_V1TASK_SETTING_A = 75;  // default of setting A
constexpr uint32_t QEL_V1TASK_SETTING_B = 5;   // default of setting B
// Flags a four-character creation keeps; every other bit is dropped.
constexpr uint32_t QEL_V1TASK_FLAG_MASK =
    QEL_TASK_FLAG_NOLOCK | QEL_TASK_FLAG_KEEP | QEL_TASK_FLAG_KEEP2;
// How often a task of this layer looks at the started flag until it is set.
constexpr uint32_t QEL_V1TASK_START_POLL_MS = 10;
// Room a listing needs left in its buffer to add another task line.
constexpr uint32_t QEL_V1TASK_SHOW_LINE_ROOM = 80;

// One record per task id up to the layer's maximum (QEL_TASK_PCB_INITNUM); tasks with larger ids
// have none. Guarded by the task lock.
struct V1TaskCb {
    TaskCb *pstTaskCb;  // null: no task with this id
    char acLongName[QEL_V1TASK_LONGNAME_LEN];
    uint32_t auiReserved1[6];
    uint32_t uiSettingA;
    uint32_t uiSettingB;
    uint32_t uiReserved2;
    uintptr_t auvTaskVar[QEL_V1TASK_VAR_NUM];
    uint32_t auiReserved3[2];
    uint32_t auiReserved4[30];
    uint32_t auiReserved5[2];
};

// Notice after a creation through this layer: (the task's name, id).
typedef void (*QEL_CreateTaskExHook)(const char *pscName, uint32_t uiTaskId);
uint32_t QEL_CreateTaskExHookReg(QEL_CreateTaskExHook pfnHook);

// Start-up of the layer: its table and its create and delete hooks. 0 or 12.
uint32_t TSK_TaskInit(void);
// Creates the lock of the layer's listings and name test. 0.
uint32_t YRX_V1TaskLockInit(void);

// Creates a task named by the first four characters of pscName, keeping the whole name (up to 51
// characters) as its display name. puvArgs: four words, null for zeros. Only the flags of
// QEL_V1TASK_FLAG_MASK are kept. 0 and the id, or the task module's code.
uint32_t QEL_V1TaskCreate(const char *pscName, uint32_t uiPriority, uint32_t uiFlags,
                          uint32_t uiStackSize, const uintptr_t *puvArgs,
                          QEL_TaskEntryFunc pfnEntry, uint32_t *puiTaskId);
// Creates the task with this layer's thread entry and records the display name (null: none).
uint32_t QEL_CreateTaskEx(const char *pscName, const char *pscLongName, uint32_t *puiTaskId,
                          QEL_TaskEntryFunc pfnEntry, uint32_t uiPriority, uint32_t uiStackSize,
                          const uintptr_t *puvArgs, uint32_t uiFlags);
uint32_t QEL_CreateTask(const char *pscName, uint32_t *puiTaskId, QEL_TaskEntryFunc pfnEntry,
                        uint32_t uiPriority, uint32_t uiStackSize, const uintptr_t *puvArgs);
// Thread entry of the layer's tasks: waits for the started flag, then runs the task.
void tskAllAdaptTaskEntry(void *pvTaskCb);
void TSK_TaskCreateHandle(uint32_t uiTaskId);
void TSK_TaskDeleteHandle(uint32_t uiTaskId);
// The record of a task (0 = the calling task), or null.
V1TaskCb *TSK_V1TaskCbGet(uint32_t uiTaskId);

// Queries and controls; -1 for a failure unless said.
uint32_t QEL_V1TaskIdGet(const char *pscName, uint32_t *puiTaskId);
// The first four characters of the task's name, without a terminator.
uint32_t QEL_V1TaskNameGet(uint32_t uiTaskId, char *pscName4);
uint32_t QEL_V1TaskNameExist(const char *pscName, uint32_t *puiExist);
uint32_t QEL_V1TaskPrioGet(uint32_t uiTaskId, uint32_t *puiPriority);
uint32_t QEL_V1TaskSelfIdGet(uint32_t *puiTaskId);
uint32_t QEL_V1TaskOsIdGet(uint32_t uiTaskId, OSAL_TASK_HANDLE *puvHandle);
// The lowest priority of the task's band as the host reports it (0 = the calling task).
uint32_t QEL_GetTaskPrio(uint32_t uiTaskId);
// The creation flags without QEL_TASK_FLAG_HIDDEN: 0, or 22.
uint32_t QEL_V1TaskModeGet(uint32_t uiTaskId, uint32_t *puiMode);
const char *QEL_V1TaskNameStrGet(uint32_t uiTaskId);
uint32_t QEL_V1TaskSettingAGet(uint32_t uiTaskId);
uint32_t QEL_V1TaskSettingBGet(uint32_t uiTaskId);
uintptr_t QEL_V1TaskStackAddrGet(uint32_t uiTaskId);
// 0; 22 for a null out pointer, an index of 8 or more, or a task without a record.
uint32_t QEL_TaskVarGet(uint32_t uiTaskId, uint8_t ucIndex, uintptr_t *puvValue);
uint32_t QEL_TaskVarSet(uint32_t uiTaskId, uint8_t ucIndex, uintptr_t uvValue);
uint32_t QEL_V1TaskExist(uint32_t uiTaskId);
uint32_t QEL_V1TaskMaxGet(void);
uint32_t QEL_V1TaskOthersExist(void);
uint32_t QEL_V1TaskDelay(uint32_t uiMilliSecs);
uint32_t QEL_V1TaskSleep(uint32_t uiMilliSecs);
uint32_t QEL_V1TaskYield(void);
uint32_t QEL_V1TaskDelete(uint32_t uiTaskId);
uint32_t QEL_V1TaskSuspend(uint32_t uiTaskId);
uint32_t QEL_V1TaskResume(uint32_t uiTaskId);
uint32_t QEL_V1TaskRestart(uint32_t uiTaskId, const uintptr_t *puvArgs);
uint32_t QEL_V1TaskPrioSet(uint32_t uiTaskId, uint32_t uiPriority);
uint32_t QEL_V1TaskRunDelay(uint32_t uiTaskId, uint32_t uiMilliSecs);
uint32_t QEL_V1TaskUnsupported(void);

// Listings into a caller's buffer of uiSize bytes: all tasks, or one.
uint32_t QEL_V1TaskShowAll(char *pscBuf, uint32_t uiSize);
uint32_t QEL_V1TaskShowOne(uint32_t uiTaskId, char *pscBuf, uint32_t uiSize);

#endif
