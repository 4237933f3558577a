// Semaphore objects: the runtime's only blocking primitive. Every wait of the tasks, task events,
// queues and the tick source ends in QEL_SemaP on one of these. An object wraps either a counting
// semaphore or a mutex that its owner may take again.
#ifndef NORVANE_PLATFORM_SCHED_OS_SEMA_H
#define NORVANE_PLATFORM_SCHED_OS_SEMA_H

#include <cstdint>

// The mark of a live object; cleared when the object is deleted.
constexpr uint32_t QEL_SEMA_MAGIC = 0x1A2B3C4Eu;

// Kinds of object.
enum : int32_t {
    QEL_SEMA_KIND_COUNT = 0,
    QEL_SEMA_KIND_MUTEX = 1,
};

// A wait time of 0 waits as long as it takes.
constexpr uint32_t QEL_SEMA_WAIT_FOREVER = 0;

struct OsSema {
    int32_t iInitCount;   // the count given at creation; 1 for a mutex
    uint32_t uiMagic;     // QEL_SEMA_MAGIC while the object is valid
    uint32_t uiCurCount;  // 0 at creation and never changed
    void *pvHandle;       // the host semaphore or mutex
    uint32_t auiReserved[2];
    int32_t iKind;  // QEL_SEMA_KIND_COUNT or QEL_SEMA_KIND_MUTEX
};

// Counting semaphore (its count is not capped; a "binary" one is only one whose initial count is
// 0 or 1). pscName appears only in reports. 0; 22 for a null out pointer or a negative count; 12
// without memory; -1 when the host refuses.
uint32_t QEL_SemaCreate(const char *pscName, int32_t iInitCount, uint32_t uiUnused,
                        OsSema **ppstSem);
// As QEL_SemaCreate, but a count above 1 is refused with 22 (not reported).
uint32_t QEL_SemaBCreate(const char *pscName, int32_t iInitCount, uint32_t uiUnused,
                         OsSema **ppstSem);
// A free mutex: 0; 22 for a null out pointer; 12; -1.
uint32_t QEL_SemaMCreate(uint32_t uiUnused1, uint32_t uiUnused2, OsSema **ppstSem);

// Waits up to uiTimeoutMs milliseconds (0 = as long as it takes): 0 acquired, 109 time-out, 16
// any other end of the wait (a mutex whose owner ended while holding it, a failed wait), 22 for a
// null or deleted object. The wait runs on the monotonic clock.
uint32_t QEL_SemaP(OsSema *pstSem, uint32_t uiTimeoutMs);
// Takes without waiting: 0 acquired, 16 not available, 22 for a null or deleted object.
uint32_t QEL_SemaAsynP(OsSema *pstSem);
// Releases one count, or one take of a mutex by its owner: 0; 16 when refused (a mutex released
// by a thread that does not hold it, a count at its maximum); 22 for a null or deleted object.
uint32_t QEL_SemaV(OsSema *pstSem);
// 0; 22 (not reported) for null; 16 when the host object cannot be destroyed (a mutex that another
// thread holds), leaving the object as it was. Nobody may wait on an object being deleted.
uint32_t QEL_SemaDelete(OsSema *pstSem);
// The object's count word (always 0).
uint32_t QEL_SemaCurCountGet(OsSema *pstSem);

// The numbered layer's object comparison: the host keeps no comparable id, so it always reports
// a match (0). The numbered layer compares object addresses instead.
uint32_t qelSemaCompare(void);
// The numbered layer's OS id query: the host has no such id (-1).
uint32_t qelSemaOsIdGet(void);

// Objects created and not yet deleted, for leak checks.
uint32_t qelSemaLiveNumGet(void);

#endif
