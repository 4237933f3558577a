// Crash dumps: a handler for the fatal signals (segmentation fault, bus error, illegal
// instruction, floating-point error, abort) that runs on an alternate stack, so that it also
// works after a stack overflow, hands the signal to the program's filter and then lets the
// signal's default action end the process.
//
// Everything the filter calls while a signal is handled must be async-signal-safe: the
// functions of this header marked so are.
#ifndef NORVANE_HOST_HOST_CRASH_H
#define NORVANE_HOST_HOST_CRASH_H

#include <cstdint>

// Called on the faulting thread with the signal number and the faulting address (null when the
// signal carries none).
typedef void (*HostCrashFilter)(int32_t iSignal, const void *pvFaultAddr);

// Installs the handler for the five signals with the given filter and gives the calling thread
// an alternate stack: 0, or -1. Installing again replaces the filter.
int32_t HostCrashHandlerInstall(HostCrashFilter pfnFilter);
// Puts the default actions back: 0.
int32_t HostCrashHandlerRemove(void);
// Gives the calling thread its own alternate signal stack (once per thread; freed when the
// thread ends). Threads that should survive a stack overflow long enough to dump call it first.
int32_t HostCrashAltStackEnsure(void);

// Async-signal-safe. Local hour, minute and second now; the time zone offset is the one read at
// the last install (a change of daylight saving time since then is not seen).
void HostCrashLocalTimeGet(uint32_t *puiHour, uint32_t *puiMinute, uint32_t *puiSecond);
// Async-signal-safe. Creates (or empties) the file, readable by the user only, and writes the
// signal, the fault address, a backtrace of the calling thread and the process's memory map:
// 0, or -1 when the file cannot be created.
int32_t HostCrashDumpWrite(const char *pscPath, int32_t iSignal, const void *pvFaultAddr);

#endif
