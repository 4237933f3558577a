// The OS layer's task support that needs the task table: it connects the OS layer's questions
// about the calling task to the table, and answers the calls this host does not support.
#ifndef NORVANE_PLATFORM_SCHED_OS_TASK_H
#define NORVANE_PLATFORM_SCHED_OS_TASK_H

#include <cstdint>

// Makes OSAL_TaskSelf and OS_TaskDeleteSelf answer from the task table (called once the table
// exists).
void osTaskTableSeamInstall(void);

// Reports "[KELTA-os_task]:Function is not supported in Win32.\n" through the print hook; -1.
uint32_t OS_TaskNotSupported(void);

#endif
