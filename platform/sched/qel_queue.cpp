/*
 * Runs bounded message queues, found by id, for the runtime and its four-character interface. Each
 * queue's record comes from a control-block table and is reached through a paged map of atomic
 * slot pointers. The message ring holds uiLength slots, each a uint32 length header followed by up
 * to uiMaxMsgSize bytes. Reads and writes take the queue's own lock and copy a message. On a
 * synchronous queue they may also block on a read or write semaphore; the lock is let go of before
 * the waiter is released, and a deletion first waits for every release still in flight.
 * qelQueueInit must succeed before any create; until then creates and name lookups are refused.
 */
#include "platform/sched/qel_queue.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/core/osal_lock.h"
#include "platform/core/osal_task.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_rescb.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_sched_util.h"
#include "platform/sched/qel_systime.h"
#include "platform/sched/qel_task.h"
#include "platform/sched/qel_tick.h"

// Reports through QEL_REPORT to QEL_LogRecord with kFile and the queue module's id; kFile is
// declared further down, which works because the macro only expands at its uses inside the
// namespace.
#define QUE_REPORT(uiCode, pscFmt, ...) \
    QEL_REPORT(QEL_LogRecord, kFile, QEL_MID_QUEUE, uiCode, pscFmt, ##__VA_ARGS__)

namespace {

constexpr const char *kFile = "qel_queue.c";
// Partition passed to QEL_MemAlloc for map pages, rings and the name slots.
constexpr uint8_t kSysPt = 0;

// FREE: the record holds no queue. ACTIVE: usable. DELETING: new calls are refused while waiters
// still leave, and the last one to leave returns the record to FREE.
enum : int16_t {
    QUE_STATE_FREE = 0,
    QUE_STATE_ACTIVE = 1,
    QUE_STATE_DELETING = 2,
};

// One queue. The record lives in the control-block table and keeps its lock for every later
// queue that gets the same id. Fields other than the state change only under the queue's own
// lock; they are filled before the state turns active, so a reader that saw the state active
// (acquire) sees them.
struct QueueCb {
    // NUL-terminated: creation zeroes it and copies at most QEL_QUE_NAME_LEN - 1 characters.
    char acName[QEL_QUE_NAME_LEN] = {};
    std::atomic<int16_t> sState{QUE_STATE_FREE};
    // The usMode bits given at creation; QEL_QUE_MODE_SYN decides whether the semaphores exist and
    // whether waiting reads and writes are allowed.
    int16_t sMode = 0;
    uint32_t uiLength = 0;
    // Bytes of payload per slot; the ring's stride is this plus QEL_QUE_SLOT_HEADER.
    uint32_t uiMaxMsgSize = 0;
    uint16_t usOrder = 0;
    uint8_t *pucRing = nullptr;
    // Both stay null on an asynchronous queue.
    OsSema *pstReadSem = nullptr;
    OsSema *pstWriteSem = nullptr;
    // Created the first time this record is used and kept when the record is reused for a later
    // queue.
    OSAL_LOCK uvLock = 0;
    // Slot of the oldest message; uiWriteIdx is the slot the next tail write fills. Head and tail
    // writes both keep uiWriteIdx equal to (uiReadIdx + uiCount) modulo uiLength.
    uint32_t uiReadIdx = 0;
    uint32_t uiWriteIdx = 0;
    uint32_t uiCount = 0;
    uint32_t uiLastReader = 0;
    uint32_t uiLastWriter = 0;
    int32_t iWriteCalls = 0;
    int32_t iReadCalls = 0;
    int32_t iWriteFull = 0;
    int32_t iReadEmpty = 0;
    int32_t iWriteTimeouts = 0;
    int32_t iReadTimeouts = 0;
    // Waiters that are still owed a semaphore release. A waker decrements this one, while
    // iReadersWaiting counts threads inside the wait and is decremented by each waiter after it
    // relocks.
    int32_t iReadersToWake = 0;
    int32_t iReadersWaiting = 0;
    int32_t iWritersToWake = 0;
    int32_t iWritersWaiting = 0;
    // Highest uiCount since creation or the last peak reset; stPeakTime is the system time it was
    // reached.
    uint32_t uiPeak = 0;
    SysTime stPeakTime{};
    uint32_t uiCreator = 0;
    // Last task that began waiting to read (or, below, to write); cleared when no waiter of that
    // kind is left.
    uint32_t uiWaitReader = 0;
    uint32_t uiWaitWriter = 0;
    uint32_t auiReserved[2] = {0, 0};
    uint32_t uiLatencyTick = 0;
    // Wake-ups decided under the queue's lock whose semaphore release has not finished yet: the
    // release happens after the lock is let go of, so that the woken thread does not run straight
    // into the lock its waker still holds. A deletion waits for them before the semaphores go.
    std::atomic<uint32_t> uiWakesInFlight{0};
};

// Null until the first create of that id builds a record, after which it keeps pointing at the
// same record.
typedef std::atomic<QueueCb *> QueueCbSlot;

struct QueueModule {
    std::once_flag stInitOnce;
    // Written once inside the call_once and returned by every qelQueueInit.
    uint32_t uiInitResult = QEL_EINVAL;
    std::atomic<uint32_t> uiReady{0};
    OSAL_LOCK uvLock = 0;
    uint32_t uiTableId = 0;
    // Page p holds ids p * QEL_QUE_MAP_PAGE_SLOTS + 1 onwards; a page, once stored, is never
    // replaced.
    std::atomic<QueueCbSlot *> apstPages[QEL_QUE_MAP_PAGES] = {};
    // Ids from 1 to uiIdLimit - 1 can be looked up. It only rises, and only after the pages
    // holding those ids are stored.
    std::atomic<uint32_t> uiIdLimit{0};
    uint32_t uiCapacity = 0;  // map slots allocated; under the module lock
    // Queues created and not yet finished deleting.
    std::atomic<uint32_t> uiLive{0};
    // Raised once a control block is reserved and never lowered, so it also counts creations that
    // were undone afterwards.
    std::atomic<uint32_t> uiCreated{0};
    // Mode bit that a four-character create without the synchronous flag adds to its queue.
    std::atomic<uint16_t> usDefaultMode{QEL_QUE_MODE_ASY};
    std::atomic<QEL_QueueLatencyHook> pfnLatency{nullptr};
    std::atomic<QEL_V1QueueReadHook> pfnReadHook{nullptr};
};

QueueModule g_stQue;

// uiInUse is non-zero while acName, of exactly QEL_V1_QUE_NAME_LEN bytes without a terminator, is
// registered.
struct NameSlot {
    uint32_t uiInUse;
    char acName[QEL_V1_QUE_NAME_LEN];
};

struct NameRegistry {
    std::once_flag stLockOnce;
    OSAL_LOCK uvLock = 0;
    // How many slots a search covers; the table is allocated with QEL_QUE_NAME_REG_NUM of them.
    uint32_t uiSlotNum = 0;
    NameSlot *pstSlots = nullptr;
    // Source of the generated names for creates that pass no name.
    uint32_t uiCounter = 0;
    // The three hooks start out as this file's defaults and are swapped as a set by
    // QEL_V1QueueNameHooksSet.
    std::atomic<QEL_QueueNameRegHook> pfnRegister{YRX_QueueNameRegister};
    std::atomic<QEL_QueueNameRelHook> pfnRelease{YRX_QueueNameRelease};
    std::atomic<QEL_QueueNameTblHook> pfnTableInit{YRX_QueueNameTableAlloc};
};

NameRegistry g_stReg;

void queModuleLock() {
    (void)OSAL_LockLock(&g_stQue.uvLock);
}

void queModuleUnlock() {
    (void)OSAL_LockUnlock(&g_stQue.uvLock, 0);
}

void queLock(QueueCb *pstCb) {
    (void)OSAL_LockLock(&pstCb->uvLock);
}

void queUnlock(QueueCb *pstCb) {
    (void)OSAL_LockUnlock(&pstCb->uvLock, 0);
}

// Maps id n to slot n - 1. With, say, 64 slots per page, id 65 lands on page 1, index 0. Id 0, an
// id at or past the limit, or an id on a page not yet stored gives null.
QueueCbSlot *queSlotGet(uint32_t uiQueueId) {
    if (uiQueueId == 0 || uiQueueId >= g_stQue.uiIdLimit.load(std::memory_order_acquire)) {
        return nullptr;
    }
    QueueCbSlot *pstPage =
        g_stQue.apstPages[(uiQueueId - 1) / QEL_QUE_MAP_PAGE_SLOTS].load(std::memory_order_acquire);
    return pstPage != nullptr ? &pstPage[(uiQueueId - 1) % QEL_QUE_MAP_PAGE_SLOTS] : nullptr;
}

// A non-null record may be FREE or DELETING, so callers still have to check its state.
QueueCb *queCbGet(uint32_t uiQueueId) {
    QueueCbSlot *pstSlot = queSlotGet(uiQueueId);
    return pstSlot != nullptr ? pstSlot->load(std::memory_order_acquire) : nullptr;
}

// The acquire pairs with the release store of ACTIVE at creation, so every field filled before
// that store is visible to the caller.
bool queActive(const QueueCb *pstCb) {
    return pstCb->sState.load(std::memory_order_acquire) == QUE_STATE_ACTIVE;
}

// Takes the queue's lock and keeps it when the queue is active: true with the lock held, false
// without it.
bool queLockIfActive(QueueCb *pstCb) {
    // The lock comes first because ACTIVE and DELETING are only stored under it; once it is held,
    // an active state stays active until the caller unlocks.
    queLock(pstCb);
    if (queActive(pstCb)) {
        return true;
    }
    queUnlock(pstCb);
    return false;
}

// A queue's name, copied before its lock is let go of, for a report made after.
struct QueName {
    char acName[QEL_QUE_NAME_LEN];
};

// The whole array is copied, so a report made after unlocking does not read a record that a
// deletion or a new create may be rewriting.
QueName queNameOf(const QueueCb *pstCb) {
    QueName stName;
    std::memcpy(stName.acName, pstCb->acName, sizeof(stName.acName));
    return stName;
}

QueName queNameAndUnlock(QueueCb *pstCb) {
    const QueName stName = queNameOf(pstCb);
    queUnlock(pstCb);
    return stName;
}

// Every slot is constructed as a null atomic pointer; a page is freed with QEL_MemFree and never
// destroyed.
QueueCbSlot *quePageAlloc() {
    void *pvPage = QEL_MemAlloc(0, kSysPt, sizeof(QueueCbSlot) * QEL_QUE_MAP_PAGE_SLOTS);
    if (pvPage == nullptr) {
        return nullptr;
    }
    QueueCbSlot *pstPage = static_cast<QueueCbSlot *>(pvPage);
    for (uint32_t i = 0; i < QEL_QUE_MAP_PAGE_SLOTS; ++i) {
        new (&pstPage[i]) QueueCbSlot(nullptr);
    }
    return pstPage;
}

// The slot starts at uiIndex * (uiMaxMsgSize + QEL_QUE_SLOT_HEADER) bytes. Were the header 4 bytes
// and the size 100, slot 3 would start at byte 312. size_t arithmetic keeps large rings from
// wrapping in 32 bits.
uint8_t *queSlotAddr(const QueueCb *pstCb, uint32_t uiIndex) {
    return pstCb->pucRing + static_cast<size_t>(uiIndex) *
                                (static_cast<size_t>(pstCb->uiMaxMsgSize) + QEL_QUE_SLOT_HEADER);
}

// Records a wake-up of a waiter on the semaphore, to be delivered by queWakeDeliver once the
// queue's lock is let go of. Queue lock held.
OsSema *queWakeBegin(QueueCb *pstCb, OsSema *pstSem) {
    // Relaxed is enough: the increment happens under the queue's lock, before any deletion can
    // store DELETING, and the release decrement orders the semaphore use.
    pstCb->uiWakesInFlight.fetch_add(1, std::memory_order_relaxed);
    return pstSem;
}

// Releases the semaphore of a wake-up decided under the lock, which is no longer held. The
// semaphore is still there: a deletion waits for every wake-up in flight before it deletes it.
void queWakeDeliver(QueueCb *pstCb, OsSema *pstSem) {
    (void)QEL_SemaV(pstSem);
    // The release pairs with the acquire load in queFinishDelete, so the deleter sees QEL_SemaV
    // finished before it deletes the semaphore.
    pstCb->uiWakesInFlight.fetch_sub(1, std::memory_order_release);
}

// Completes a deletion once nobody waits any more: the semaphores go, the control block returns
// to the table and the ring is freed. Called without the queue's lock, after the queue left the
// active state under it, so no new wake-up can begin.
void queFinishDelete(QueueCb *pstCb, uint32_t uiQueueId) {
    // Yields until every release decided before the state changed has been delivered.
    while (pstCb->uiWakesInFlight.load(std::memory_order_acquire) != 0) {
        (void)OSAL_TaskDelay(0);
    }
    OsSema *pstReadSem = pstCb->pstReadSem;
    OsSema *pstWriteSem = pstCb->pstWriteSem;
    uint8_t *pucRing = pstCb->pucRing;
    // The fields are cleared before the objects go, so a later create of this id starts from null
    // pointers.
    pstCb->pstReadSem = nullptr;
    pstCb->pstWriteSem = nullptr;
    pstCb->pucRing = nullptr;
    if (pstReadSem != nullptr) {
        (void)QEL_SemaDelete(pstReadSem);
    }
    if (pstWriteSem != nullptr) {
        (void)QEL_SemaDelete(pstWriteSem);
    }
    // Both the table entry and the FREE state change under the module lock, which QUE_CommonCreate
    // holds while it reserves an id.
    queModuleLock();
    (void)QEL_RescbFree(g_stQue.uiTableId, uiQueueId);
    pstCb->sState.store(QUE_STATE_FREE, std::memory_order_release);
    g_stQue.uiLive.fetch_sub(1, std::memory_order_acq_rel);
    queModuleUnlock();
    // The ring goes last, outside every lock.
    if (pucRing != nullptr) {
        (void)QEL_MemFree(0, pucRing);
    }
}

// Passes the news of a deletion on to the next waiter or, when nobody waits (any more), finishes
// the deletion: for the deleting call and for each waiter that wakes to it. Only a synchronous
// queue has waiters. Entered with the queue's lock held; returns without it.
void queDeleteHandOn(QueueCb *pstCb, uint32_t uiQueueId) {
    // Released under the lock: the waiter that finishes the deletion deletes the semaphore only
    // after it has taken the lock.
    if (pstCb->iReadersWaiting > 0) {
        (void)QEL_SemaV(pstCb->pstReadSem);
        // One release wakes one waiter. It sees DELETING and hands on again, so waiters leave one
        // at a time and the last finishes the deletion. Readers are woken before writers. A waiter
        // has already taken itself out of these counts before it hands on.
        queUnlock(pstCb);
    } else if (pstCb->iWritersWaiting > 0) {
        (void)QEL_SemaV(pstCb->pstWriteSem);
        queUnlock(pstCb);
    } else {
        queUnlock(pstCb);
        // Unlocks first, because finishing takes the module lock and waits for releases in flight.
        queFinishDelete(pstCb, uiQueueId);
    }
}

// What is left of a time-out after the ticks that passed since the previous pass.
uint32_t queRemaining(uint32_t uiRemaining, uint64_t ullLastTick, uint64_t ullNowTick) {
    // 0 means time is up. For example, with 500 ms left and 10 ticks passed at 100 ticks per
    // second, QEL_Tick2Ms gives 100 and 400 is returned. A failed conversion, a high word that is
    // not zero, or a spend of at least the remaining time also gives 0.
    if (ullNowTick < ullLastTick) {
        return 0;  // a count that went back is taken as the whole time-out
    }
    const uint64_t ullTicks = ullNowTick - ullLastTick;
    uint32_t uiMsHigh = 0;
    uint32_t uiMsLow = 0;
    if (QEL_Tick2Ms(static_cast<uint32_t>(ullTicks >> 32), static_cast<uint32_t>(ullTicks),
                    &uiMsHigh, &uiMsLow) != 0 ||
        uiMsHigh != 0 || uiMsLow >= uiRemaining) {
        return 0;
    }
    return uiRemaining - uiMsLow;
}

uint64_t queTickNow() {
    uint32_t uiHigh = 0;
    uint32_t uiLow = 0;
    (void)QEL_TickGet(&uiHigh, &uiLow);
    return qelU64Join(uiHigh, uiLow);
}

// Whether a read (bReader) finds the queue empty, or a write finds it full. Queue lock held.
bool queBlocked(const QueueCb *pstCb, bool bReader) {
    // A write is blocked when every one of the uiLength slots holds a message.
    return bReader ? pstCb->uiCount == 0 : pstCb->uiCount == pstCb->uiLength;
}

// Waits while the queue is empty (bReader) or full. Entered with the queue's lock held; returns
// 0 with it held and room or a message there, or a failure without it.
uint32_t queWait(QueueCb *pstCb, uint32_t uiQueueId, uint32_t uiTimeoutMs, uint32_t uiSelf,
                 bool bReader) {
    // With uiTimeoutMs 0 this is never reduced, and every wait passes 0 to QEL_SemaP.
    uint32_t uiRemaining = uiTimeoutMs;
    uint64_t ullLastTick = 0;
    bool bFirst = true;
    OsSema *const pstSem = bReader ? pstCb->pstReadSem : pstCb->pstWriteSem;
    int32_t &iToWake = bReader ? pstCb->iReadersToWake : pstCb->iWritersToWake;
    int32_t &iWaiting = bReader ? pstCb->iReadersWaiting : pstCb->iWritersWaiting;
    uint32_t &uiWaitTask = bReader ? pstCb->uiWaitReader : pstCb->uiWaitWriter;
    int32_t &iTimeouts = bReader ? pstCb->iReadTimeouts : pstCb->iWriteTimeouts;
    const uint32_t uiTimeoutCode = bReader ? QEL_QUE_EREADTIMEOUT : QEL_QUE_EWRITETIMEOUT;
    // A loop, because a release only says that something changed: another thread can take the
    // message or room before this one relocks, and then it waits again.
    while (queBlocked(pstCb, bReader)) {
        // The first pass only records the tick count. Each later pass subtracts the ticks since
        // the previous one, so repeated waits share one budget.
        if (uiTimeoutMs != 0) {
            const uint64_t ullNow = queTickNow();
            if (!bFirst) {
                uiRemaining = queRemaining(uiRemaining, ullLastTick, ullNow);
                if (uiRemaining == 0) {
                    ++iTimeouts;
                    queUnlock(pstCb);
                    QEL_ErrnoSet(uiTimeoutCode);
                    return uiTimeoutCode;
                }
            }
            ullLastTick = ullNow;
            bFirst = false;
        }
        // Raising iToWake makes the next successful write (or read) release this semaphore once.
        ++iToWake;
        ++iWaiting;
        uiWaitTask = uiSelf;
        queUnlock(pstCb);
        // Waits without the queue's lock, so that a writer or reader can get in and release the
        // semaphore.
        const uint32_t uiRet = QEL_SemaP(pstSem, uiTimeoutMs != 0 ? uiRemaining : 0);
        queLock(pstCb);
        // Only the last waiter to leave clears the recorded task.
        if (--iWaiting == 0) {
            uiWaitTask = 0;
        }
        // Checked before the wait's result, since a successful wake may be the release handed on
        // by a deletion. The wait is then passed on and the queue is not touched again.
        if (pstCb->sState.load(std::memory_order_acquire) == QUE_STATE_DELETING) {
            const QueName stName = queNameOf(pstCb);
            queDeleteHandOn(pstCb, uiQueueId);
            QUE_REPORT(QEL_QUE_EDELETED, "QueueName(%s), QueueId(%d), has been deleted!",
                       stName.acName, static_cast<int32_t>(uiQueueId));
            return QEL_QUE_EDELETED;
        }
        if (uiRet == 0) {
            continue;
        }
        // No release was consumed, so the wake-up this wait asked for is withdrawn.
        --iToWake;
        if (uiRet == QEL_ETIMEOUT) {
            ++iTimeouts;
            queUnlock(pstCb);
            QEL_ErrnoSet(uiTimeoutCode);
            return uiTimeoutCode;
        }
        // Any other wait failure is reported with the semaphore's address and returned unchanged.
        const QueName stName = queNameAndUnlock(pstCb);
        if (bReader) {
            QUE_REPORT(uiRet, "QueueName(%s), QueueId(%d), SemaP readSema4(0x%p) fail.",
                       stName.acName, static_cast<int32_t>(uiQueueId), static_cast<void *>(pstSem));
        } else {
            QUE_REPORT(uiRet, "QueueName(%s), QueueId(%d), SemaP writeSema4(0x%p) fail.",
                       stName.acName, static_cast<int32_t>(uiQueueId), static_cast<void *>(pstSem));
        }
        return uiRet;
    }
    return 0;
}

// The start of a read or a write: the queue of the id, locked and active, or null after the
// arguments were reported in the caller's name.
QueueCb *queOpenForIo(uint32_t uiQueueId, const void *pvBuffer, uint32_t uiLength,
                      const char *pscFunc) {
    // All four refusals share a single report made in the caller's name; on success the queue is
    // returned locked.
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr || pvBuffer == nullptr || uiLength == 0 || !queLockIfActive(pstCb)) {
        QEL_REPORT_AS(pscFunc, kFile, QEL_MID_QUEUE, QEL_EINVAL,
                      "Inval Param QueueId(%d), pBuffer(0x%p), uiLength(%d).",
                      static_cast<int32_t>(uiQueueId), pvBuffer, static_cast<int32_t>(uiLength));
        return nullptr;
    }
    return pstCb;
}

// Copies the message of a ring slot, cut to uiRoom bytes; returns the bytes copied.
uint32_t queSlotCopyOut(const QueueCb *pstCb, uint32_t uiIndex, void *pvOut, uint32_t uiRoom) {
    // Reads the stored length from the slot header and copies at most uiRoom bytes. A 40-byte
    // message read into 16 bytes yields 16, and because the read still advances, the other 24
    // bytes are gone.
    const uint8_t *pucSlot = queSlotAddr(pstCb, uiIndex);
    uint32_t uiStored = 0;
    std::memcpy(&uiStored, pucSlot, sizeof(uiStored));
    const uint32_t uiCopied = std::min(uiStored, uiRoom);
    std::memcpy(pvOut, pucSlot + QEL_QUE_SLOT_HEADER, uiCopied);
    return uiCopied;
}

// What a read (bReader) or a write does about an empty or full queue: an asynchronous one fails
// at once, a synchronous one waits, which only a synchronous queue allows (refused in the name of
// the calling function). Entered with the queue's lock held; returns 0 with it held and a message
// or room there, or a failure without it.
uint32_t queAwait(QueueCb *pstCb, uint32_t uiQueueId, uint32_t uiOperation, uint32_t uiTimeoutMs,
                  uint32_t uiSelf, bool bReader, const char *pscFunc) {
    const bool bBlocked = queBlocked(pstCb, bReader);
    // An asynchronous call never waits, even on a synchronous queue, and it counts each empty read
    // or full write.
    if (uiOperation == QEL_QUE_ASY) {
        if (!bBlocked) {
            return 0;
        }
        ++(bReader ? pstCb->iReadEmpty : pstCb->iWriteFull);
        queUnlock(pstCb);
        const uint32_t uiCode = bReader ? QEL_QUE_EEMPTY : QEL_QUE_EFULL;
        QEL_ErrnoSet(uiCode);
        return uiCode;
    }
    // A synchronous call on an asynchronous queue is refused even when it would not have had to
    // wait.
    if ((pstCb->sMode & QEL_QUE_MODE_SYN) == 0) {
        const QueName stName = queNameAndUnlock(pstCb);
        if (bReader) {
            QEL_REPORT_AS(pscFunc, kFile, QEL_MID_QUEUE, QEL_EINVAL,
                          "QueueName(%s), QueueId(%d), QueueMode is asy, syn read is inhibitive",
                          stName.acName, static_cast<int32_t>(uiQueueId));
        } else {
            QEL_REPORT_AS(pscFunc, kFile, QEL_MID_QUEUE, QEL_EINVAL,
                          "strName(%s), QueueId(%d), QueueMode is asy, syn write is inhibitive.",
                          stName.acName, static_cast<int32_t>(uiQueueId));
        }
        return QEL_EINVAL;
    }
    return bBlocked ? queWait(pstCb, uiQueueId, uiTimeoutMs, uiSelf, bReader) : 0;
}

// Steps in order: the module lock, the control-block table (whose growth callback is
// qelQueueRcbAppend), the first map page, then the limit, with the ready flag last. Any failure
// stores its code and leaves the module not ready. call_once counts that return as done, so the
// steps are not retried.
void queInitOnce() {
    static_assert(QEL_DEFAULT_QUEUE_SIZE != 0, "the default queue size is not zero");
    static_assert(QEL_QUE_PCB_INITNUM != 0, "the first page holds control blocks");
    static_assert(QEL_QUE_PCB_NEWPGNUM <= QEL_QUE_PCB_NEWPGNUM_MAX, "growth step in range");
    uint32_t uiRet = OSAL_LockCreate(&g_stQue.uvLock);
    if (uiRet != 0) {
        QUE_REPORT(uiRet, "OSAL_LockCreate fail.");
        g_stQue.uiInitResult = uiRet;
        return;
    }
    uiRet = QEL_RescbTableCreate(sizeof(QueueCb), QEL_QUE_PCB_INITNUM, QEL_QUE_PCB_NEWPGNUM,
                                 qelQueueRcbAppend, &g_stQue.uiTableId);
    if (uiRet != 0) {
        QUE_REPORT(uiRet, "QEL_RescbTableCreate fail.");
        g_stQue.uiInitResult = uiRet;
        return;
    }
    QueueCbSlot *pstPage = quePageAlloc();
    if (pstPage == nullptr) {
        QUE_REPORT(QEL_ENOMEM, "MemAlloc(%d) for Queue CB fail.",
                   static_cast<int32_t>(sizeof(QueueCbSlot) * QEL_QUE_MAP_PAGE_SLOTS));
        g_stQue.uiInitResult = QEL_ENOMEM;
        return;
    }
    g_stQue.apstPages[0].store(pstPage, std::memory_order_release);
    g_stQue.uiCapacity = QEL_QUE_MAP_PAGE_SLOTS;
    // Makes ids 1 to QEL_QUE_PCB_INITNUM visible; the page is stored first.
    g_stQue.uiIdLimit.store(QEL_QUE_PCB_INITNUM + 1, std::memory_order_release);
    g_stQue.uiInitResult = 0;
    // Release store: a thread that sees ready through queReady also sees the table id and the
    // first page.
    g_stQue.uiReady.store(1, std::memory_order_release);
}

bool queReady() {
    return g_stQue.uiReady.load(std::memory_order_acquire) != 0;
}

}  // namespace

uint32_t qelQueueInit(void) {
    std::call_once(g_stQue.stInitOnce, queInitOnce);
    return g_stQue.uiInitResult;
}

// Raises the id limit by uiAppendNum, adding map pages if needed. If any page allocation fails,
// the pages just allocated are freed and the map is left as it was.
int32_t qelQueueRcbAppend(uint32_t uiAppendNum) {
    const uint32_t uiLimit = g_stQue.uiIdLimit.load(std::memory_order_relaxed);
    const uint32_t uiNewLimit = uiLimit + uiAppendNum;
    // Ids below the limit need a map slot each: id n lives in slot n - 1.
    if (g_stQue.uiCapacity >= uiNewLimit - 1) {
        g_stQue.uiIdLimit.store(uiNewLimit, std::memory_order_release);
        return 0;
    }
    const uint32_t uiPagesNow = g_stQue.uiCapacity / QEL_QUE_MAP_PAGE_SLOTS;
    // Pages, rounded up. A further 32 takes the limit to 97, which needs 96 slots: (96 + 63) / 64
    // = 2 pages.
    const uint32_t uiPagesNeeded =
        (uiNewLimit - 1 + QEL_QUE_MAP_PAGE_SLOTS - 1) / QEL_QUE_MAP_PAGE_SLOTS;
    if (uiPagesNeeded > QEL_QUE_MAP_PAGES) {
        return static_cast<int32_t>(QEL_ENOMEM);
    }
    QueueCbSlot *apstNew[QEL_QUE_MAP_PAGES] = {};
    for (uint32_t i = uiPagesNow; i < uiPagesNeeded; ++i) {
        apstNew[i] = quePageAlloc();
        if (apstNew[i] == nullptr) {
            for (uint32_t j = uiPagesNow; j < i; ++j) {
                (void)QEL_MemFree(0, apstNew[j]);
            }
            QUE_REPORT(QEL_ENOMEM, "MemAlloc(%lu) for Append (%u) Queue CB fail.",
                       static_cast<unsigned long>(sizeof(QueueCbSlot) * QEL_QUE_MAP_PAGE_SLOTS),
                       uiAppendNum);
            return static_cast<int32_t>(QEL_ENOMEM);
        }
    }
    // The pages are stored before the new limit is published with release, so a lookup that sees
    // the limit finds its page.
    for (uint32_t i = uiPagesNow; i < uiPagesNeeded; ++i) {
        g_stQue.apstPages[i].store(apstNew[i], std::memory_order_release);
    }
    g_stQue.uiCapacity = uiPagesNeeded * QEL_QUE_MAP_PAGE_SLOTS;
    g_stQue.uiIdLimit.store(uiNewLimit, std::memory_order_release);
    return 0;
}

uint32_t QUE_CommonCreate(const char *pscName, uint32_t uiLength, uint32_t *puiQueueId,
                          uint16_t usMode, uint32_t uiMaxMsgSize) {
    // Argument checks run before the readiness check, so bad arguments are reported as such even
    // before initialisation.
    if (puiQueueId == nullptr || uiMaxMsgSize == 0) {
        QUE_REPORT(QEL_EINVAL, "Inval Param pQueueId(0x%p), uiMaxMsgSize(%d).",
                   static_cast<void *>(puiQueueId), static_cast<int32_t>(uiMaxMsgSize));
        return QEL_EINVAL;
    }
    if (pscName == nullptr) {
        QUE_REPORT(QEL_EINVAL, "The Param pscName is null.");
        return QEL_EINVAL;
    }
    if (uiLength == 0) {
        // A length of 0 means QEL_DEFAULT_QUEUE_SIZE, which a static_assert keeps non-zero.
        uiLength = QEL_DEFAULT_QUEUE_SIZE;
    }
    if (uiMaxMsgSize > QEL_QUE_MAX_MSG_SIZE) {
        QUE_REPORT(QEL_EINVAL, "pscName(%s), the Param uiMaxMsgSize(%d) is too big!", pscName,
                   static_cast<int32_t>(uiMaxMsgSize));
        return QEL_EINVAL;
    }
    // The product is taken in 64 bits. A length and a slot size of 0x10000 each would wrap a
    // 32-bit product to 0 and pass the limit.
    const uint64_t ullRing = static_cast<uint64_t>(uiLength) *
                             (static_cast<uint64_t>(uiMaxMsgSize) + QEL_QUE_SLOT_HEADER);
    if (ullRing > QEL_QUE_MAX_RING_BYTES) {
        QUE_REPORT(QEL_EINVAL, "pscName(%s), the Param uiLength(%d) is too big!", pscName,
                   static_cast<int32_t>(uiLength));
        return QEL_EINVAL;
    }
    if (!queReady()) {
        QUE_REPORT(QEL_EINVAL, "pscName(%s), the queue module is not initialized.", pscName);
        return QEL_EINVAL;
    }
    // The ring is allocated before the module lock is taken, so the allocation does not hold that
    // lock up; every later failure frees it.
    uint8_t *pucRing =
        static_cast<uint8_t *>(QEL_MemAlloc(0, kSysPt, static_cast<size_t>(ullRing)));
    if (pucRing == nullptr) {
        QUE_REPORT(QEL_ENOMEM, "pscName(%s), QEL_MemAlloc_F(%d) fail.", pscName,
                   static_cast<int32_t>(ullRing));
        return QEL_ENOMEM;
    }
    const uint32_t uiCreator = QEL_TaskCurrentIdGet();

    queModuleLock();
    void *pvData = nullptr;
    const uint32_t uiId = QEL_RescbAlloc(g_stQue.uiTableId, &pvData);
    // A reserved id that no map slot covers is given back to the table.
    QueueCbSlot *pstSlot = uiId != QEL_RESCB_INVALID_INDEX ? queSlotGet(uiId) : nullptr;
    if (pstSlot == nullptr) {
        if (uiId != QEL_RESCB_INVALID_INDEX) {
            (void)QEL_RescbFree(g_stQue.uiTableId, uiId);
        }
        queModuleUnlock();
        (void)QEL_MemFree(0, pucRing);
        QUE_REPORT(QEL_ENOMEM, "pscName(%s), QEL_RescbAlloc(%d, 0x%p) fail.", pscName,
                   static_cast<int32_t>(g_stQue.uiTableId), pvData);
        return QEL_ENOMEM;
    }
    // A non-null slot holds the record left by an earlier queue with this id, still with its lock.
    QueueCb *pstCb = pstSlot->load(std::memory_order_relaxed);
    const bool bNew = pstCb == nullptr;
    if (bNew) {
        // The record is constructed in the table's memory only the first time the id is used.
        pstCb = new (pvData) QueueCb();
    }
    // The name is written under the module lock, which QEL_QueueIdGet holds while it compares
    // names.
    std::memset(pstCb->acName, 0, sizeof(pstCb->acName));
    std::strncpy(pstCb->acName, pscName, QEL_QUE_NAME_LEN - 1);
    g_stQue.uiLive.fetch_add(1, std::memory_order_acq_rel);
    g_stQue.uiCreated.fetch_add(1, std::memory_order_acq_rel);
    queModuleUnlock();

    // Gives back the id, the live count and the ring; uiCreated stays raised.
    auto undo = [&](uint32_t uiRet) {
        queModuleLock();
        (void)QEL_RescbFree(g_stQue.uiTableId, uiId);
        g_stQue.uiLive.fetch_sub(1, std::memory_order_acq_rel);
        queModuleUnlock();
        (void)QEL_MemFree(0, pucRing);
        return uiRet;
    };
    if (bNew) {
        const uint32_t uiRet = OSAL_LockCreate(&pstCb->uvLock);
        if (uiRet != 0) {
            // A record that has no lock is destroyed and its slot stays null, so the next create
            // of this id builds it again.
            pstCb->~QueueCb();
            QUE_REPORT(uiRet, "pscName(%s), OSAL_LockCreate fail.", pscName);
            return undo(uiRet);
        }
        // The slot is published only after its lock exists, so that every lookup can lock it.
        pstSlot->store(pstCb, std::memory_order_release);
    }

    // The state is still not ACTIVE, so lookups refuse the queue while its fields are reset under
    // its lock.
    queLock(pstCb);
    pstCb->sMode = static_cast<int16_t>(usMode);
    pstCb->uiLength = uiLength;
    pstCb->uiMaxMsgSize = uiMaxMsgSize;
    pstCb->usOrder = (usMode & QEL_QUE_MODE_PRIO) != 0 ? 0 : 1;
    pstCb->pucRing = pucRing;
    pstCb->pstReadSem = nullptr;
    pstCb->pstWriteSem = nullptr;
    pstCb->uiReadIdx = pstCb->uiWriteIdx = pstCb->uiCount = 0;
    pstCb->uiLastReader = pstCb->uiLastWriter = 0;
    pstCb->iWriteCalls = pstCb->iReadCalls = pstCb->iWriteFull = pstCb->iReadEmpty = 0;
    pstCb->iWriteTimeouts = pstCb->iReadTimeouts = 0;
    pstCb->iReadersToWake = pstCb->iReadersWaiting = 0;
    pstCb->iWritersToWake = pstCb->iWritersWaiting = 0;
    pstCb->uiPeak = 0;
    pstCb->stPeakTime = SysTime{};
    pstCb->uiCreator = uiCreator;
    pstCb->uiWaitReader = pstCb->uiWaitWriter = 0;
    pstCb->auiReserved[0] = pstCb->auiReserved[1] = 0;
    pstCb->uiLatencyTick = 0;
    // Semaphores exist only on a synchronous queue. If the second cannot be made, the first is
    // deleted, so the queue gets both or neither.
    if ((usMode & QEL_QUE_MODE_SYN) != 0) {
        uint32_t uiRet = QEL_SemaCreate("QueRead", 0, 0, &pstCb->pstReadSem);
        if (uiRet == 0) {
            uiRet = QEL_SemaCreate("QueWrite", 0, 0, &pstCb->pstWriteSem);
            if (uiRet != 0) {
                (void)QEL_SemaDelete(pstCb->pstReadSem);
                pstCb->pstReadSem = nullptr;
            }
        }
        if (uiRet != 0) {
            // Cleared because undo frees the ring.
            pstCb->pucRing = nullptr;
            queUnlock(pstCb);
            QUE_REPORT(uiRet, "pscName(%s), create the queue semaphores fail.", pscName);
            return undo(uiRet);
        }
    }
    // Publishes every field written above to readers that load the state with acquire.
    pstCb->sState.store(QUE_STATE_ACTIVE, std::memory_order_release);
    queUnlock(pstCb);
    *puiQueueId = uiId;
    return 0;
}

uint32_t QUE_CommonRead(uint32_t uiQueueId, uint32_t uiTimeoutMs, void *pBuffer, uint32_t uiLength,
                        uint32_t uiOperation, uint32_t *puiCopied) {
    // A failed read leaves QEL_QUE_ID_INVALID here.
    if (puiCopied != nullptr) {
        *puiCopied = QEL_QUE_ID_INVALID;
    }
    const uint32_t uiSelf = QEL_TaskCurrentIdGet();
    QueueCb *pstCb = queOpenForIo(uiQueueId, pBuffer, uiLength, __func__);
    if (pstCb == nullptr) {
        return QEL_EINVAL;
    }
    // Every call that opens the queue is counted, including ones that then fail.
    ++pstCb->iReadCalls;
    const uint32_t uiRet =
        queAwait(pstCb, uiQueueId, uiOperation, uiTimeoutMs, uiSelf, true, __func__);
    if (uiRet != 0) {
        return uiRet;
    }
    const uint32_t uiCopied = queSlotCopyOut(pstCb, pstCb->uiReadIdx, pBuffer, uiLength);
    pstCb->uiReadIdx = (pstCb->uiReadIdx + 1) % pstCb->uiLength;
    --pstCb->uiCount;
    pstCb->uiLastReader = uiSelf;
    OsSema *pstWake = nullptr;
    // One waiting writer is owed a release for each message taken out.
    if (pstCb->iWritersToWake > 0) {
        --pstCb->iWritersToWake;
        pstWake = queWakeBegin(pstCb, pstCb->pstWriteSem);
    }
    // The lock is let go of before the release, so the woken writer does not run into it; the
    // in-flight count keeps the semaphore alive until then.
    queUnlock(pstCb);
    if (pstWake != nullptr) {
        queWakeDeliver(pstCb, pstWake);
    }
    if (puiCopied != nullptr) {
        *puiCopied = uiCopied;
    }
    return 0;
}

uint32_t QUE_CommonWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength,
                         uint32_t uiOperation, uint32_t uiTimeoutMs, uint32_t uiPosition) {
    const uint32_t uiSelf = QEL_TaskCurrentIdGet();
    QueueCb *pstCb = queOpenForIo(uiQueueId, pMsg, uiLength, __func__);
    if (pstCb == nullptr) {
        return QEL_EINVAL;
    }
    ++pstCb->iWriteCalls;
    // A message longer than the queue's slot is refused, while still holding the lock, before any
    // wait.
    if (uiLength > pstCb->uiMaxMsgSize) {
        const uint32_t uiMax = pstCb->uiMaxMsgSize;
        const QueName stName = queNameAndUnlock(pstCb);
        QUE_REPORT(QEL_EINVAL,
                   "QueueName(%s), QueueId(%d), uiMaxMsgSize(%d), the Param uiLength(%d) is too "
                   "long! ",
                   stName.acName, static_cast<int32_t>(uiQueueId), static_cast<int32_t>(uiMax),
                   static_cast<int32_t>(uiLength));
        return QEL_EINVAL;
    }
    const uint32_t uiRet =
        queAwait(pstCb, uiQueueId, uiOperation, uiTimeoutMs, uiSelf, false, __func__);
    if (uiRet != 0) {
        return uiRet;
    }
    uint32_t uiIndex = 0;
    // A head write steps the read index back one slot and fills it, so it is the next message
    // read. With length 8 and read index 0 it fills slot 7.
    if (uiPosition == QEL_QUE_HEAD) {
        pstCb->uiReadIdx = pstCb->uiReadIdx == 0 ? pstCb->uiLength - 1 : pstCb->uiReadIdx - 1;
        uiIndex = pstCb->uiReadIdx;
    } else {
        uiIndex = pstCb->uiWriteIdx;
        pstCb->uiWriteIdx = (pstCb->uiWriteIdx + 1) % pstCb->uiLength;
    }
    uint8_t *pucSlot = queSlotAddr(pstCb, uiIndex);
    // The length goes into the slot header; a later read copies no more than this.
    std::memcpy(pucSlot, &uiLength, sizeof(uiLength));
    std::memcpy(pucSlot + QEL_QUE_SLOT_HEADER, pMsg, uiLength);
    ++pstCb->uiCount;
    pstCb->uiLastWriter = uiSelf;
    // A new peak is recorded along with the system time it was reached.
    if (pstCb->uiCount > pstCb->uiPeak) {
        pstCb->uiPeak = pstCb->uiCount;
        (void)qelSystimeGet(&pstCb->stPeakTime);
    }
    OsSema *pstWake = nullptr;
    if (pstCb->iReadersToWake > 0) {
        --pstCb->iReadersToWake;
        pstWake = queWakeBegin(pstCb, pstCb->pstReadSem);
    }
    queUnlock(pstCb);
    if (pstWake != nullptr) {
        queWakeDeliver(pstCb, pstWake);
    }
    return 0;
}

uint32_t QEL_QueueCreate(const char *pscName, uint32_t uiLength, uint32_t *puiQueueId,
                         uint32_t uiFlags, uint32_t uiMaxMsgSize) {
    uint16_t usMode = 0;
    // Only these two exact flag values are accepted, and both make a synchronous queue.
    if (uiFlags == QEL_QUE_CREATE_FIFO) {
        usMode = QEL_QUE_MODE_FIFO | QEL_QUE_MODE_SYN;
    } else if (uiFlags == QEL_QUE_CREATE_PRIO) {
        usMode = QEL_QUE_MODE_PRIO | QEL_QUE_MODE_SYN;
    } else {
        QUE_REPORT(QEL_EINVAL, "Inval Param uiFlags(%d).", static_cast<int32_t>(uiFlags));
        return QEL_EINVAL;
    }
    return QUE_CommonCreate(pscName, uiLength, puiQueueId, usMode, uiMaxMsgSize);
}

uint32_t QEL_QueueDelete(uint32_t uiQueueId) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr || !queLockIfActive(pstCb)) {
        QUE_REPORT(QEL_EINVAL, "Inval Param QueueId(%d).", static_cast<int32_t>(uiQueueId));
        return QEL_EINVAL;
    }
    // Stored under the queue's lock. From here on, opens and lookups refuse the queue, and each
    // waiter sees the new state when it relocks.
    pstCb->sState.store(QUE_STATE_DELETING, std::memory_order_release);
    // With waiters, the last one to leave frees the queue.
    queDeleteHandOn(pstCb, uiQueueId);
    return 0;
}

int32_t QEL_QueueRead(uint32_t uiQueueId, uint32_t uiTimeoutMs, void *pBuffer, uint32_t uiLength) {
    uint32_t uiCopied = 0;
    // Any failure becomes -1; its code stays with QUE_CommonRead's report or the errno it set.
    if (QUE_CommonRead(uiQueueId, uiTimeoutMs, pBuffer, uiLength, QEL_QUE_SYN, &uiCopied) != 0) {
        return -1;
    }
    return static_cast<int32_t>(uiCopied);
}

int32_t QEL_QueueAsynRead(uint32_t uiQueueId, void *pBuffer, uint32_t uiLength) {
    uint32_t uiCopied = 0;
    if (QUE_CommonRead(uiQueueId, 0, pBuffer, uiLength, QEL_QUE_ASY, &uiCopied) != 0) {
        return -1;
    }
    return static_cast<int32_t>(uiCopied);
}

uint32_t QEL_QueueWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength,
                        uint32_t uiTimeoutMs) {
    return QUE_CommonWrite(uiQueueId, pMsg, uiLength, QEL_QUE_SYN, uiTimeoutMs, QEL_QUE_TAIL);
}

uint32_t QEL_QueueUrgentWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength,
                              uint32_t uiTimeoutMs) {
    return QUE_CommonWrite(uiQueueId, pMsg, uiLength, QEL_QUE_SYN, uiTimeoutMs, QEL_QUE_HEAD);
}

uint32_t QEL_QueueAsynWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength) {
    return QUE_CommonWrite(uiQueueId, pMsg, uiLength, QEL_QUE_ASY, 0, QEL_QUE_TAIL);
}

uint32_t QEL_QueueUrgentAsynWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength) {
    return QUE_CommonWrite(uiQueueId, pMsg, uiLength, QEL_QUE_ASY, 0, QEL_QUE_HEAD);
}

// Copies the message uiIndex places after the oldest (0 is the oldest) without removing it.
uint32_t QEL_QueuePeekMsg(uint32_t uiQueueId, uint32_t uiIndex, void *pBufferAddr,
                          uint32_t uiBuffersize, uint32_t *puiMsgLen) {
    if (pBufferAddr == nullptr) {
        QUE_REPORT(QEL_EINVAL, "The Param pBufferAddr is Null.");
        return QEL_EINVAL;
    }
    if (uiBuffersize == 0) {
        QUE_REPORT(QEL_EINVAL, "The Param uiBuffersize is Zero.");
        return QEL_EINVAL;
    }
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr) {
        // An id that maps to no record sets the last error but makes no report.
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    if (!queLockIfActive(pstCb)) {
        QUE_REPORT(QEL_EINVAL, "Inval Param QueueId(%d).", static_cast<int32_t>(uiQueueId));
        return QEL_EINVAL;
    }
    if (uiIndex >= pstCb->uiCount) {
        const uint32_t uiCount = pstCb->uiCount;
        queUnlock(pstCb);
        QUE_REPORT(QEL_EINVAL, "Inval Param uiCurLen(%d), uiIndex(%d).",
                   static_cast<int32_t>(uiCount), static_cast<int32_t>(uiIndex));
        return QEL_EINVAL;
    }
    // Added in 64 bits so a large index cannot wrap before the modulo.
    const uint32_t uiSlot = static_cast<uint32_t>(
        (static_cast<uint64_t>(pstCb->uiReadIdx) + uiIndex) % pstCb->uiLength);
    const uint32_t uiCopied = queSlotCopyOut(pstCb, uiSlot, pBufferAddr, uiBuffersize);
    queUnlock(pstCb);
    if (puiMsgLen != nullptr) {
        *puiMsgLen = uiCopied;
    }
    return 0;
}

uint32_t QEL_QueueMaxNumGet(uint32_t uiQueueId, uint32_t *puiMaxNum) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb != nullptr && puiMaxNum != nullptr && queLockIfActive(pstCb)) {
        *puiMaxNum = pstCb->uiLength;
        queUnlock(pstCb);
        return 0;
    }
    QUE_REPORT(QEL_EINVAL, "QEL_RescbValidate fail, Inval Param QueueId(%d), puiMaxNum(0x%p).",
               static_cast<int32_t>(uiQueueId), static_cast<void *>(puiMaxNum));
    return QEL_EINVAL;
}

int32_t QEL_QueueMsgNumGet(uint32_t uiQueueId) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb != nullptr && queLockIfActive(pstCb)) {
        const uint32_t uiCount = pstCb->uiCount;
        queUnlock(pstCb);
        return static_cast<int32_t>(uiCount);
    }
    QUE_REPORT(QEL_EINVAL, "QEL_RescbValidate fail, Inval param QueueId(%d).",
               static_cast<int32_t>(uiQueueId));
    return -1;
}

uint32_t QEL_QueueNameGet(uint32_t uiQueueId, char *pscName) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr || pscName == nullptr || !queLockIfActive(pstCb)) {
        return QEL_EINVAL;
    }
    std::memcpy(pscName, pstCb->acName, QEL_QUE_NAME_LEN);
    queUnlock(pstCb);
    return 0;
}

uint32_t QEL_QueuePeakLenReset(uint32_t uiQueueId) {
    // QEL_QUE_ID_INVALID resets every active queue, locking each one in turn.
    if (uiQueueId == QEL_QUE_ID_INVALID) {
        const uint32_t uiLimit = g_stQue.uiIdLimit.load(std::memory_order_acquire);
        for (uint32_t uiId = 1; uiId < uiLimit; ++uiId) {
            QueueCb *pstCb = queCbGet(uiId);
            if (pstCb != nullptr && queLockIfActive(pstCb)) {
                pstCb->uiPeak = 0;
                queUnlock(pstCb);
            }
        }
        return 0;
    }
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr) {
        QUE_REPORT(QEL_EINVAL, "Inval Param QueueId(%u).", uiQueueId);
        return QEL_EINVAL;
    }
    if (!queLockIfActive(pstCb)) {
        QUE_REPORT(QEL_EINVAL, "Inval Param QueueId(%u). Queue maybe deleted.", uiQueueId);
        return QEL_EINVAL;
    }
    pstCb->uiPeak = 0;
    queUnlock(pstCb);
    return 0;
}

uint32_t QEL_QueuePeakLenGet(uint32_t uiQueueId, uint32_t *puiPeak) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr || puiPeak == nullptr || !queLockIfActive(pstCb)) {
        return QEL_EINVAL;
    }
    *puiPeak = pstCb->uiPeak;
    queUnlock(pstCb);
    return 0;
}

uint32_t QEL_QueueExist(uint32_t uiQueueId) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    return pstCb != nullptr && queActive(pstCb) ? 1 : 0;
}

uint32_t QEL_QueIdCheck(uint32_t uiQueueId) {
    return QEL_QueueExist(uiQueueId);
}

uint32_t QEL_QueueIdGet(const char *pscName) {
    // Before initialisation there are no ids to search.
    if (pscName == nullptr || !queReady()) {
        return QEL_QUE_ID_INVALID;
    }
    uint32_t uiFound = QEL_QUE_ID_INVALID;
    queModuleLock();
    const uint32_t uiLimit = g_stQue.uiIdLimit.load(std::memory_order_acquire);
    for (uint32_t uiId = 1; uiId < uiLimit; ++uiId) {
        QueueCb *pstCb = queCbGet(uiId);
        // Names are written under the module lock before a queue turns active.
        if (pstCb != nullptr && queActive(pstCb) &&
            std::strncmp(pstCb->acName, pscName, QEL_QUE_NAME_LEN) == 0 &&
            std::strlen(pscName) < QEL_QUE_NAME_LEN) {
            uiFound = uiId;
            break;
        }
    }
    queModuleUnlock();
    return uiFound;
}

uint32_t qelQueueLiveNumGet(void) {
    return g_stQue.uiLive.load(std::memory_order_acquire);
}

uint32_t qelQueueWaitersGet(uint32_t uiQueueId, uint32_t *puiReaders, uint32_t *puiWriters) {
    QueueCb *pstCb = queCbGet(uiQueueId);
    if (pstCb == nullptr || puiReaders == nullptr || puiWriters == nullptr ||
        !queLockIfActive(pstCb)) {
        return QEL_EINVAL;
    }
    *puiReaders = static_cast<uint32_t>(pstCb->iReadersWaiting);
    *puiWriters = static_cast<uint32_t>(pstCb->iWritersWaiting);
    queUnlock(pstCb);
    return 0;
}

uint32_t QEL_QueueCountGet(void) {
    return g_stQue.uiCreated.load(std::memory_order_acquire);
}

uint32_t QEL_QueueLatencyHookSet(QEL_QueueLatencyHook pfnHook) {
    return qelHookSet(g_stQue.pfnLatency, pfnHook);
}

uint32_t QEL_QueueInfoShow(uint32_t uiQueueId, void *pvShow) {
    // Id 0 lists every active queue; any other id lists just that one, and only if it exists.
    if (uiQueueId != 0 && !QEL_QueueExist(uiQueueId)) {
        return QEL_EINVAL;
    }
    (void)QEL_ShowPrint(pvShow, "%s",
                        "\r\nQID   QueMode  TotLen   CurLen   MaxSize    Block       Block     "
                        "Name");
    const uint32_t uiFirst = uiQueueId != 0 ? uiQueueId : 1;
    const uint32_t uiLast =
        uiQueueId != 0 ? uiQueueId + 1 : g_stQue.uiIdLimit.load(std::memory_order_acquire);
    for (uint32_t uiId = uiFirst; uiId < uiLast; ++uiId) {
        QueueCb *pstCb = queCbGet(uiId);
        if (pstCb == nullptr || !queLockIfActive(pstCb)) {
            continue;
        }
        const char *pscMode = "ERROR";
        switch (pstCb->sMode) {
            case QEL_QUE_MODE_FIFO | QEL_QUE_MODE_SYN:
                pscMode = "FIFO|SYN";
                break;
            case QEL_QUE_MODE_PRIO | QEL_QUE_MODE_SYN:
                pscMode = "PRIO|SYN";
                break;
            case QEL_QUE_MODE_FIFO | QEL_QUE_MODE_ASY:
                pscMode = "FIFO|ASY";
                break;
            case QEL_QUE_MODE_PRIO | QEL_QUE_MODE_ASY:
                pscMode = "PRIO|ASY";
                break;
            default:
                break;
        }
        char acName[QEL_QUE_NAME_LEN];
        // Characters other than letters, digits, underscores and NUL are shown as spaces, and the
        // last byte is forced to NUL.
        for (uint32_t i = 0; i < QEL_QUE_NAME_LEN; ++i) {
            const char c = pstCb->acName[i];
            const bool bPlain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
                                (c >= 'A' && c <= 'Z') || c == '_' || c == '\0';
            acName[i] = bPlain ? c : ' ';
        }
        acName[QEL_QUE_NAME_LEN - 1] = '\0';
        (void)QEL_ShowPrint(pvShow, "\r\n%-5u %-8s %-8u %-8u %-10u %-11u %-9u %s", uiId, pscMode,
                            pstCb->uiLength, pstCb->uiCount, pstCb->uiMaxMsgSize,
                            pstCb->uiWaitReader, pstCb->uiWaitWriter, acName);
        queUnlock(pstCb);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Four-character interface and its name registry.
// ---------------------------------------------------------------------------------------------

uint32_t QEL_V1QueueCreate(const char *pscName, uint32_t uiLength, uint32_t uiFlags,
                           uint32_t *puiQueueId) {
    // Checked before the registry takes a slot that no queue would ever give back.
    if (puiQueueId == nullptr) {
        // Refused before a registry slot is taken that no queue would ever give back.
        QUE_REPORT(QEL_EINVAL, "Inval Param pQueueId(0x%p).", static_cast<void *>(puiQueueId));
        return QEL_EINVAL;
    }
    char acName[QEL_QUE_NAME_LEN] = {};
    // The registry hook writes the name into a zeroed buffer; for a null pscName the default hook
    // generates one. A non-zero result is returned as it is.
    const int32_t iRet = g_stReg.pfnRegister.load(std::memory_order_acquire)(pscName, acName);
    if (iRet != 0) {
        return static_cast<uint32_t>(iRet);
    }
    // Priority or FIFO, plus synchronous when asked for, otherwise the module's default mode bit.
    // The message size is always QEL_V1_QUE_MSG_SIZE.
    uint16_t usMode = (uiFlags & QEL_V1_QUE_FLAG_PRIO) != 0 ? QEL_QUE_MODE_PRIO : QEL_QUE_MODE_FIFO;
    usMode |= (uiFlags & QEL_V1_QUE_FLAG_SYN) != 0
                  ? static_cast<uint16_t>(QEL_QUE_MODE_SYN)
                  : g_stQue.usDefaultMode.load(std::memory_order_acquire);
    return QUE_CommonCreate(acName, uiLength, puiQueueId, usMode, QEL_V1_QUE_MSG_SIZE);
}

uint32_t QEL_V1QueueDelete(uint32_t uiQueueId) {
    (void)g_stReg.pfnRelease.load(std::memory_order_acquire)(uiQueueId);
    return QEL_QueueDelete(uiQueueId);
}

uint32_t QEL_V1QueueIdGet(const char *pscName, uint32_t *puiQueueId) {
    if (pscName == nullptr || puiQueueId == nullptr) {
        return QEL_QUE_ID_INVALID;
    }
    // Only the first QEL_V1_QUE_NAME_LEN characters count, and they are terminated before the
    // search.
    char acName[QEL_V1_QUE_NAME_LEN + 1] = {};
    std::memcpy(acName, pscName, strnlen(pscName, QEL_V1_QUE_NAME_LEN));
    const uint32_t uiId = QEL_QueueIdGet(acName);
    if (uiId == QEL_QUE_ID_INVALID) {
        return QEL_QUE_ID_INVALID;
    }
    *puiQueueId = uiId;
    return 0;
}

uint32_t QEL_V1QueueRead(uint32_t uiQueueId, void *pBuffer, uint32_t uiFlags,
                         uint32_t uiTimeoutMs) {
    // QEL_WAIT chooses a synchronous read. The buffer is taken to hold QEL_V1_QUE_MSG_SIZE bytes,
    // and the read hook sees the result.
    const uint32_t uiOperation = (uiFlags & QEL_WAIT) != 0 ? QEL_QUE_SYN : QEL_QUE_ASY;
    uint32_t uiCopied = 0;
    const uint32_t uiRet = QUE_CommonRead(uiQueueId, uiTimeoutMs, pBuffer, QEL_V1_QUE_MSG_SIZE,
                                          uiOperation, &uiCopied);
    qelHookRun(g_stQue.pfnReadHook, uiQueueId, pBuffer, uiFlags, uiTimeoutMs, uiRet);
    return uiRet;
}

uint32_t QEL_V1QueueWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiFlags,
                          uint32_t uiTimeoutMs) {
    // Every write is exactly QEL_V1_QUE_MSG_SIZE bytes. QEL_WAIT picks a waiting write and
    // QEL_URGENT picks the head.
    const bool bUrgent = (uiFlags & QEL_URGENT) != 0;
    if ((uiFlags & QEL_WAIT) != 0) {
        return bUrgent ? QEL_QueueUrgentWrite(uiQueueId, pMsg, QEL_V1_QUE_MSG_SIZE, uiTimeoutMs)
                       : QEL_QueueWrite(uiQueueId, pMsg, QEL_V1_QUE_MSG_SIZE, uiTimeoutMs);
    }
    return bUrgent ? QEL_QueueUrgentAsynWrite(uiQueueId, pMsg, QEL_V1_QUE_MSG_SIZE)
                   : QEL_QueueAsynWrite(uiQueueId, pMsg, QEL_V1_QUE_MSG_SIZE);
}

uint32_t QEL_V1QueuePeek(uint32_t uiQueueId, uint32_t uiIndex, void *pBuffer) {
    return QEL_QueuePeekMsg(uiQueueId, uiIndex, pBuffer, QEL_V1_QUE_MSG_SIZE, nullptr);
}

uint32_t QEL_V1QueueMaxNumGet(uint32_t uiQueueId, uint32_t *puiMaxNum) {
    return QEL_QueueMaxNumGet(uiQueueId, puiMaxNum);
}

uint32_t QEL_V1QueueMsgNumGet(uint32_t uiQueueId, uint32_t *puiMsgNum) {
    if (puiMsgNum == nullptr) {
        return QEL_EINVAL;
    }
    const int32_t iCount = QEL_QueueMsgNumGet(uiQueueId);
    if (iCount < 0) {
        return QEL_EINVAL;
    }
    *puiMsgNum = static_cast<uint32_t>(iCount);
    return 0;
}

uint32_t QEL_V1QueueReadHookSet(QEL_V1QueueReadHook pfnHook) {
    return qelHookSet(g_stQue.pfnReadHook, pfnHook);
}

QEL_V1QueueReadHook QEL_V1QueueReadHookGet(void) {
    return g_stQue.pfnReadHook.load(std::memory_order_acquire);
}

uint32_t QEL_V1QueueNameHooksSet(QEL_QueueNameRegHook pfnRegister, QEL_QueueNameRelHook pfnRelease,
                                 QEL_QueueNameTblHook pfnTableInit) {
    // Unless all three hooks are given, all three go back to the defaults, so a mixed set is never
    // installed.
    const bool bAll = pfnRegister != nullptr && pfnRelease != nullptr && pfnTableInit != nullptr;
    g_stReg.pfnRegister.store(bAll ? pfnRegister : YRX_QueueNameRegister,
                              std::memory_order_release);
    g_stReg.pfnRelease.store(bAll ? pfnRelease : YRX_QueueNameRelease, std::memory_order_release);
    g_stReg.pfnTableInit.store(bAll ? pfnTableInit : YRX_QueueNameTableAlloc,
                               std::memory_order_release);
    return 0;
}

namespace {

void regLock() {
    // The lock is made on first use, and the result of creating it is not checked.
    std::call_once(g_stReg.stLockOnce, [] { (void)OSAL_LockCreate(&g_stReg.uvLock); });
    (void)OSAL_LockLock(&g_stReg.uvLock);
}

void regUnlock() {
    (void)OSAL_LockUnlock(&g_stReg.uvLock, 0);
}

}  // namespace

// The table hook runs without the registry lock; the default one takes the lock itself.
int32_t YRX_QueueNameInit(void) {
    regLock();
    g_stReg.uiSlotNum = QEL_QUE_NAME_REG_NUM;
    regUnlock();
    return g_stReg.pfnTableInit.load(std::memory_order_acquire)();
}

// The slots are allocated once and cleared on every call; the counter for generated names starts
// again.
int32_t YRX_QueueNameTableAlloc(void) {
    regLock();
    g_stReg.uiCounter = 0;
    if (g_stReg.pstSlots == nullptr) {
        void *pvSlots = QEL_MemAlloc(0, kSysPt, sizeof(NameSlot) * QEL_QUE_NAME_REG_NUM);
        if (pvSlots == nullptr) {
            regUnlock();
            return -1;
        }
        g_stReg.pstSlots = static_cast<NameSlot *>(pvSlots);
    }
    std::memset(g_stReg.pstSlots, 0, sizeof(NameSlot) * QEL_QUE_NAME_REG_NUM);
    g_stReg.uiSlotNum = QEL_QUE_NAME_REG_NUM;
    regUnlock();
    return 0;
}

int32_t YRX_QueueNameRegister(const char *pscName, char *pscNameBuf) {
    regLock();
    if (pscNameBuf == nullptr || g_stReg.pstSlots == nullptr) {
        regUnlock();
        return -1;
    }
    if (pscName != nullptr) {
        // A shorter name is taken as it is rather than read past its end.
        std::memcpy(pscNameBuf, pscName, strnlen(pscName, QEL_V1_QUE_NAME_LEN));
    } else {
        // Each character takes the next seven bits of the counter plus 127. For a counter of 1,
        // the first character is 128 and the rest are 127.
        const uint32_t uiCounter = ++g_stReg.uiCounter;
        for (uint32_t i = 0; i < QEL_V1_QUE_NAME_LEN; ++i) {
            pscNameBuf[i] = static_cast<char>(((uiCounter >> (7 * i)) & 0x7F) + 127);
        }
    }
    int32_t iFree = -1;
    // A name already registered succeeds without taking a second slot; otherwise the first free
    // slot is remembered.
    for (uint32_t i = 0; i < g_stReg.uiSlotNum; ++i) {
        NameSlot &stSlot = g_stReg.pstSlots[i];
        if (stSlot.uiInUse != 0 &&
            std::memcmp(stSlot.acName, pscNameBuf, QEL_V1_QUE_NAME_LEN) == 0) {
            regUnlock();
            return 0;  // the name is registered already; queues may share it
        }
        if (stSlot.uiInUse == 0 && iFree < 0) {
            iFree = static_cast<int32_t>(i);
        }
    }
    // A full table refuses the name, and the create fails with -1.
    if (iFree < 0) {
        regUnlock();
        return -1;
    }
    g_stReg.pstSlots[iFree].uiInUse = 1;
    std::memcpy(g_stReg.pstSlots[iFree].acName, pscNameBuf, QEL_V1_QUE_NAME_LEN);
    regUnlock();
    return 0;
}

// Looks up the queue's name by id, then clears the first in-use slot with that name. Queues that
// share a name share that slot, so releasing one frees it for all of them.
int32_t YRX_QueueNameRelease(uint32_t uiQueueId) {
    char acName[QEL_QUE_NAME_LEN] = {};
    if (QEL_QueueNameGet(uiQueueId, acName) != 0) {
        return -1;
    }
    regLock();
    if (g_stReg.pstSlots == nullptr) {
        regUnlock();
        return -1;
    }
    for (uint32_t i = 0; i < g_stReg.uiSlotNum; ++i) {
        NameSlot &stSlot = g_stReg.pstSlots[i];
        if (stSlot.uiInUse != 0 && std::memcmp(stSlot.acName, acName, QEL_V1_QUE_NAME_LEN) == 0) {
            stSlot.uiInUse = 0;
            std::memset(stSlot.acName, 0, sizeof(stSlot.acName));
            regUnlock();
            return 0;
        }
    }
    regUnlock();
    return -1;
}
