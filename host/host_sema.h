// Counting semaphores and owned, recursive mutexes with time-limited waits on the monotonic clock:
// the kernel objects on which every blocking wait of the runtime ends.
#ifndef NORVANE_HOST_HOST_SEMA_H
#define NORVANE_HOST_HOST_SEMA_H

#include <cstdint>

// Results of a wait.
enum HostWaitResult : uint32_t {
    HOST_WAIT_OK = 0,         // acquired
    HOST_WAIT_TIMEOUT = 1,    // the time ran out
    HOST_WAIT_ABANDONED = 2,  // mutex only: its owner ended while holding it (see HostMutexWait)
    HOST_WAIT_FAILED = 3,     // the wait itself failed
};

// A wait time that never runs out; a wait time of 0 only tries.
constexpr uint32_t HOST_WAIT_FOREVER = 0xFFFFFFFFu;

// The largest count a semaphore reaches; a release beyond it is refused.
constexpr uint32_t HOST_SEMA_MAX_COUNT = 0x7FFFFFFFu;

struct HostSema;
struct HostMutex;

// Counting semaphore. Create gives null when the initial count exceeds HOST_SEMA_MAX_COUNT or the
// system refuses. Delete returns 0, or -1 when the object cannot be destroyed (left as it was).
HostSema *HostSemaCreate(uint32_t uiInitialCount);
int32_t HostSemaDelete(HostSema *pstSema);
HostWaitResult HostSemaWait(HostSema *pstSema, uint32_t uiTimeoutMs);
// Adds one to the count: 0, or -1 when the count is already at its maximum.
int32_t HostSemaPost(HostSema *pstSema);

// Mutex owned by the thread that takes it; the owner may take it again and must release it as
// often as it took it. When the owner thread ends while holding it, the mutex becomes free and the
// next wait reports HOST_WAIT_ABANDONED once without taking it, so that nobody silently inherits
// data the dead owner may have left half-changed.
HostMutex *HostMutexCreate(void);
// Refused (-1, left as it was) while another thread holds the mutex.
int32_t HostMutexDelete(HostMutex *pstMutex);
HostWaitResult HostMutexWait(HostMutex *pstMutex, uint32_t uiTimeoutMs);
// 0, or -1 when the calling thread does not hold the mutex.
int32_t HostMutexRelease(HostMutex *pstMutex);

#endif
