// The runtime's start-up: QEL_PlatformStart brings every module of the platform runtime up in one
// call, in a fixed order of 21 steps, then starts the sockets and the program's log writer.
//
// Every step runs, also after an earlier one failed, and nothing is undone. The runtime counts as
// started (QEL_TaskStartFlagSet) only when every step returned 0; the four-character tasks that the
// program creates later run their entries only then. The tick tasks "VCLK" and "TICK" start in step
// 10 and run in any case. Step 5 calibrates the CPU-tick base, which takes one second unless the
// CPU-tick module's base hook supplies it.
//
// Step 21 initialises the program's log writer, so every program that starts the runtime logs,
// with its lock, the user name in its lines, the crash dump and the runtime's diagnostics, without
// having to remember a call of its own. The log writer is a library of its own below the runtime's
// start-up for that reason (it needs only the platform core).
#ifndef NORVANE_PLATFORM_SCHED_QEL_PLATFORM_H
#define NORVANE_PLATFORM_SCHED_QEL_PLATFORM_H

#include <cstdint>

// Number of steps of the start-up.
constexpr uint32_t QEL_PLATFORM_STEP_NUM = 21;
// The step numbers that callers may want to name.
enum : uint32_t {
    QEL_PLATFORM_STEP_HANDLE = 3,
    QEL_PLATFORM_STEP_TIMER_TASKS = 10,
    QEL_PLATFORM_STEP_SOCKET = 20,
    QEL_PLATFORM_STEP_LOG = 21,
};

// Test-only fault injection: when set, it is called after every step with the step's number (1 to
// 21) and its result, and what it returns counts as the step's result. The step itself has run
// either way. Null removes it. Programs never set it.
typedef uint32_t (*QEL_PlatformStepHook)(uint32_t uiStep, uint32_t uiResult);
void qelPlatformStepHookSet(QEL_PlatformStepHook pfnHook);

// Runs the 21 steps. 0 when every step returned 0; otherwise non-zero: the steps' results added
// (32 bits, wrapping), or, when that sum comes out 0, the first failing step's result. The
// sequence runs once; later calls return the first call's result.
uint32_t QEL_PlatformStart(void);

// Step 20: prepares the host for sockets: 0, or -1.
uint32_t QEL_SocketInit(void);
// Step 2: creates the runtime's one global lock: 0, or the lock's failure code.
uint32_t QEL_GlobalLockInit(void);
// Take and release that lock (the holder may take it again): 0; 22 before QEL_GlobalLockInit.
uint32_t QEL_GlobalLock(void);
uint32_t QEL_GlobalUnlock(void);

#endif
