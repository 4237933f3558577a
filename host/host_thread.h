// Threads of the runtime. Every thread runs detached (nothing joins it) and ends by returning
// from its entry. A thread made here is known by a handle: a number given once in the life of the
// process, so a handle kept after its thread ended refers to nothing rather than to a newer thread.
//
// Priorities are kept as a level per thread (the seven levels below). The level is recorded and
// read back exactly; it reaches the OS as the thread's niceness only as far as the process may
// change it: an unprivileged process can make a thread less favoured but not more favoured than
// the process, and a refusal is silent. A thread also inherits its creator's niceness, so a thread
// made by a less favoured thread cannot rise above it without privilege. No level uses an idle
// scheduling class, so every thread keeps running on a busy machine.
#ifndef NORVANE_HOST_HOST_THREAD_H
#define NORVANE_HOST_HOST_THREAD_H

#include <cstddef>
#include <cstdint>

typedef uintptr_t HostThreadHandle;
constexpr HostThreadHandle HOST_THREAD_NONE = 0;

// The smallest stack a thread gets: a requested size is a minimum, never a hard limit, because a
// formatted log line alone takes a few kilobytes of stack.
constexpr size_t HOST_THREAD_MIN_STACK = 256 * 1024;

// Priority levels, least to most favoured.
enum : int32_t {
    HOST_THREAD_LEVEL_IDLE = -15,
    HOST_THREAD_LEVEL_LOWEST = -2,
    HOST_THREAD_LEVEL_BELOW_NORMAL = -1,
    HOST_THREAD_LEVEL_NORMAL = 0,
    HOST_THREAD_LEVEL_ABOVE_NORMAL = 1,
    HOST_THREAD_LEVEL_HIGHEST = 2,
    HOST_THREAD_LEVEL_TIME_CRITICAL = 15,
};

typedef void (*HostThreadEntry)(void *pvArg);

// Starts a thread at once running pfnEntry(pvArg) with a stack of at least uvStackSize bytes
// (HOST_THREAD_MIN_STACK at the least) at the given level. pscName (may be null) names the thread
// for debuggers, cut to 15 characters. Returns 0 and the handle, EINVAL for a null entry, handle
// pointer or unknown level, or the system's error number.
int32_t HostThreadCreate(const char *pscName, HostThreadEntry pfnEntry, void *pvArg,
                         size_t uvStackSize, int32_t iLevel, HostThreadHandle *puvHandle);

// The calling thread's handle when it was made by HostThreadCreate, else HOST_THREAD_NONE.
HostThreadHandle HostThreadSelf(void);
// The kernel's id of the calling thread (unique among running threads).
uint32_t HostThreadSysIdGet(void);
// A number that identifies the calling thread and is never given to another thread.
uint64_t HostThreadSerialGet(void);
// The size of the calling thread's stack in bytes, 0 when it cannot be read.
size_t HostThreadStackSizeGet(void);

// Records a new level for a running thread and applies it as far as allowed: 0, or -1 for an
// unknown level or a handle whose thread has ended.
int32_t HostThreadLevelSet(HostThreadHandle uvHandle, int32_t iLevel);
// The recorded level: 0, or -1 for a null out-pointer or a handle whose thread has ended.
int32_t HostThreadLevelGet(HostThreadHandle uvHandle, int32_t *piLevel);
// The niceness that a level asks for, relative to the process's own.
int32_t HostThreadLevelNiceOffset(int32_t iLevel);

// Suspending and resuming another thread cannot be done safely here (it may hold a lock or be
// inside the C library's allocator): both always return -1.
int32_t HostThreadSuspend(HostThreadHandle uvHandle);
int32_t HostThreadResume(HostThreadHandle uvHandle);
// Forced termination is refused (-1): the thread would leave the runtime's locks held for ever.
int32_t HostThreadTerminate(HostThreadHandle uvHandle);

// Sleeps the calling thread; 0 gives up the processor once.
void HostThreadSleepMs(uint32_t uiMilliSecs);

#endif
