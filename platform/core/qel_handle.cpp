/*
 * Keeps a process-wide registry that maps names to 16-bit handles, where each handle is a slot in
 * a growable array holding one record that is also linked into a hash chain keyed by the record's
 * name. Modules register once to get an index, which gives them one data word in every record and
 * an optional hook that finalize calls. qelHandleInit has to run before anything else: it builds
 * the buckets, the first array and the lock, then registers the system name, the reserved names
 * and one last name. Every change happens under the single lock, while the validity and data
 * queries read the atomic array pointer and each record's mark without it.
 */
#include "platform/core/qel_handle.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_secure.h"

// Every failure goes through the print hook, so it reaches the program's log.
#define HANDLE_REPORT(code, fmt, ...) \
    QEL_REPORT(g_pfnQelPrintHook, "qel_handle.c", QEL_MID_HANDLE, code, fmt, ##__VA_ARGS__)
// For the start-up's body, which reports under the start-up's name.
#define HANDLE_INIT_REPORT(code, fmt, ...)                                                        \
    QEL_REPORT_FOR(g_pfnQelPrintHook, "qelHandleInit", "qel_handle.c", QEL_MID_HANDLE, code, fmt, \
                   ##__VA_ARGS__)

namespace {

// A record whose mark differs is free.
constexpr uint32_t kHandleMark = 0x3C5E763E;
// Characters of a name that count; the 32nd byte is the terminator.
constexpr size_t kNameChars = QEL_HANDLE_NAME_LEN - 1;
// Handles are 16-bit and 0xFFFF means none, so the array never needs more slots than this.
constexpr uint32_t kMaxArraySize = 0x10000;

// Links of a name's hash chain: a circular list through its bucket head.
struct HashLink {
    // Both links null means the record is on no chain, and qelHandleUnlink then does nothing.
    HashLink *pstNext;
    HashLink *pstPrev;
};

// Deriving from HashLink lets a chain walk cast a link back to its record; bucket heads are bare
// HashLinks and are never cast, because the walk stops when it reaches the head.
struct HandleRec : HashLink {
    // Holds at most kNameChars characters and is zero-padded by qelHandleCopyName, so copying the
    // whole field always gives a terminated string.
    char acName[QEL_HANDLE_NAME_LEN];
    // Read without the lock by the validity and data queries.
    std::atomic<uint32_t> uiMark;
    // Equal to the slot index, which is the handle itself.
    uint16_t usHandle;
    // Set when the record is created and cleared at the start of finalize, so a second finalize of
    // the same handle is refused while the hooks are still running.
    std::atomic<uint8_t> ucInUse;
    // One word per registered module: module index n uses element n - 1. The words are zeroed each
    // time the slot is reused.
    uintptr_t auvData[HANDLE_MAX_MODREG];
};

// Kept in a singly linked list with the newest module first; indices run 1, 2, 3 and so on in
// order of registration.
struct ModRec {
    ModRec *pstNext;
    uint32_t uiIndex;
    char acName[QEL_HANDLE_NAME_LEN];
    // Null until qelHandleDataFreeHookSet sets it.
    QEL_HandleDataFreeHook pfnDataFree;
};

// One block: this header, then uiSize slots.
struct HandleArray {
    uint32_t uiSize;
    // Points just past the header inside the same allocation, so one free releases the header and
    // the slots together.
    std::atomic<HandleRec *> *apstSlots;
};

// Guards the buckets, the module list, the next slot, the search limit and every write to the
// array and to records.
OSAL_LOCK g_hLock = 0;
// Set only once the buckets, the array and the lock all exist; public calls refuse to work before
// that.
std::atomic<bool> g_bReady{false};

HashLink *g_pstBuckets = nullptr;  // QEL_HANDLE_HASH_SIZE list heads
// The current array; readers that run without the lock load it once and use that copy. The array
// it replaced stays allocated until the next growth.
std::atomic<HandleArray *> g_pstArray{nullptr};
HandleArray *g_pstPrevArray = nullptr;
// The highest slot that holds a valid record. Initialize raises it, and finalize lowers it by
// scanning downward.
std::atomic<uint32_t> g_uiMaxHandle{QEL_HANDLE_NONE};
// The slot where the next free-slot search starts.
uint32_t g_uiNextSlot = 0;
// The upper bound of the search's first pass, set by QEL_MaxValidHandleSet.
uint32_t g_uiSearchLimit = QEL_HANDLE_NONE;

ModRec *g_pstModList = nullptr;
// Modules are never removed here, so the count is also the highest index handed out.
// QEL_HandleDataGet reads it without the lock.
std::atomic<uint32_t> g_uiModNum{0};

class HandleLockGuard {
public:
    // The key that OSAL_LockLock returns is kept and handed back to OSAL_LockUnlock.
    HandleLockGuard() : m_uiKey(OSAL_LockLock(&g_hLock)) {}
    ~HandleLockGuard() { OSAL_LockUnlock(&g_hLock, m_uiKey); }
    HandleLockGuard(const HandleLockGuard &) = delete;
    HandleLockGuard &operator=(const HandleLockGuard &) = delete;

private:
    uint32_t m_uiKey;
};

// The ELF string hash with the bytes taken as signed values, over the characters that a stored
// name keeps, so that a name and its stored copy always land in the same bucket.
uint32_t qelHandleHash(const char *pscName) {
    uint32_t uiHash = 0;
    for (size_t i = 0; i < kNameChars && pscName[i] != '\0'; ++i) {
        // Example for "ab": 'a' gives 0x61, then (0x61 << 4) + 0x62 = 0x672. A byte of 0x80 or
        // above turns negative first, so 0xC0 adds 0xFFFFFFC0, which wraps.
        uiHash = (uiHash << 4) +
                 static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(pscName[i])));
        // Folds the four bits above bit 27 back in at bit 4 and keeps 28 bits.
        if (uiHash > 0x0FFFFFFFu) {
            uiHash ^= (uiHash >> 28) << 4;
            uiHash &= 0x0FFFFFFFu;
        }
    }
    return uiHash;
}

HashLink *qelHandleBucket(const char *pscName) {
    // The mask turns the hash into a bucket index; it reaches every bucket when
    // QEL_HANDLE_HASH_SIZE is a power of two.
    return &g_pstBuckets[qelHandleHash(pscName) & (QEL_HANDLE_HASH_SIZE - 1)];
}

bool qelHandleRecValid(const HandleRec *pstRec) {
    // The acquire pairs with the release store of the mark in QEL_HandleInitialize, so a reader
    // that sees the mark also sees the record's name and handle.
    return pstRec != nullptr && pstRec->uiMark.load(std::memory_order_acquire) == kHandleMark;
}

// The record of a handle, or null; safe without the lock because the array only grows and the
// record memory of a slot lives as long as the slot.
HandleRec *qelHandleRecGet(uint32_t uiHandle) {
    HandleArray *pstArray = g_pstArray.load(std::memory_order_acquire);
    if (pstArray == nullptr || uiHandle >= pstArray->uiSize) {
        return nullptr;
    }
    return pstArray->apstSlots[uiHandle].load(std::memory_order_acquire);
}

HandleRec *qelHandleFindByName(const char *pscName) {
    HashLink *pstHead = qelHandleBucket(pscName);
    // The chain is circular, so the walk ends when it comes back to the head. Comparing only
    // kNameChars characters makes a name longer than that match its own truncated stored copy.
    for (HashLink *pstLink = pstHead->pstNext; pstLink != pstHead; pstLink = pstLink->pstNext) {
        HandleRec *pstRec = static_cast<HandleRec *>(pstLink);
        if (qelHandleRecValid(pstRec) && strncmp(pstRec->acName, pscName, kNameChars) == 0) {
            return pstRec;
        }
    }
    return nullptr;
}

// Reports, in the name of pscFunc, which of its two pointer parameters is null; true when neither.
bool qelHandleParamsGiven(const char *pscFunc, const void *pvFirst, const char *pscFirst,
                          const void *pvSecond, const char *pscSecond) {
    // Only the first null parameter is named in the report.
    if (pvFirst != nullptr && pvSecond != nullptr) {
        return true;
    }
    QEL_REPORT_FOR(g_pfnQelPrintHook, pscFunc, "qel_handle.c", QEL_MID_HANDLE, QEL_EINVAL,
                   " The parameters(%s) is NULL!", pvFirst == nullptr ? pscFirst : pscSecond);
    return false;
}

void qelHandleLinkHead(HashLink *pstHead, HandleRec *pstRec) {
    // Inserts at the head of the chain; an empty head points at itself, so the same four stores
    // work for an empty chain too.
    pstRec->pstNext = pstHead->pstNext;
    pstRec->pstPrev = pstHead;
    pstHead->pstNext->pstPrev = pstRec;
    pstHead->pstNext = pstRec;
}

void qelHandleUnlink(HandleRec *pstRec) {
    // A record that was never linked, or was already unlinked, is left alone.
    if (pstRec->pstNext == nullptr || pstRec->pstPrev == nullptr) {
        return;
    }
    pstRec->pstPrev->pstNext = pstRec->pstNext;
    pstRec->pstNext->pstPrev = pstRec->pstPrev;
    pstRec->pstNext = nullptr;
    pstRec->pstPrev = nullptr;
}

void qelHandleCopyName(char *pscDst, const char *pscSrc) {
    // Example: a 5-character name copies 5 bytes and zeroes the other 27 bytes, terminator
    // included. A longer name is cut to kNameChars characters.
    size_t uvLen = strnlen(pscSrc, kNameChars);
    memcpy(pscDst, pscSrc, uvLen);
    memset(pscDst + uvLen, 0, QEL_HANDLE_NAME_LEN - uvLen);
}

HandleArray *qelHandleArrayCreate(uint32_t uiSize) {
    // The header and the slots come from one zeroed block.
    void *pvMem = calloc(1, sizeof(HandleArray) + uiSize * sizeof(std::atomic<HandleRec *>));
    if (pvMem == nullptr) {
        return nullptr;
    }
    HandleArray *pstArray = static_cast<HandleArray *>(pvMem);
    pstArray->uiSize = uiSize;
    pstArray->apstSlots = reinterpret_cast<std::atomic<HandleRec *> *>(pstArray + 1);
    for (uint32_t i = 0; i < uiSize; ++i) {
        // Each atomic is constructed in place as null, so later loads act on real objects.
        new (&pstArray->apstSlots[i]) std::atomic<HandleRec *>(nullptr);
    }
    return pstArray;
}

// Grows the array by one step. The replaced array stays readable until the next growth.
uint32_t qelHandleArrayGrow(void) {
    // A relaxed load is enough because every caller holds the lock.
    HandleArray *pstOld = g_pstArray.load(std::memory_order_relaxed);
    if (pstOld->uiSize >= kMaxArraySize) {
        // Returns 0 so that the caller goes on to the slot search, which reports that no slot is
        // free.
        return 0;  // every 16-bit handle has a slot already; the search decides
    }
    uint32_t uiNewSize = pstOld->uiSize + QEL_HANDLE_ARRAY_STEP;
    HandleArray *pstNew = qelHandleArrayCreate(uiNewSize);
    if (pstNew == nullptr) {
        return QEL_ENOMEM;
    }
    // Only the record pointers are copied, so the old and the new array point at the same records.
    for (uint32_t i = 0; i < pstOld->uiSize; ++i) {
        pstNew->apstSlots[i].store(pstOld->apstSlots[i].load(std::memory_order_relaxed),
                                   std::memory_order_relaxed);
    }
    // Published after the copy, with release, so a reader without the lock never sees an unfilled
    // slot.
    g_pstArray.store(pstNew, std::memory_order_release);
    // Frees the array replaced two growths ago and keeps the one just replaced for readers that
    // may still hold it.
    free(g_pstPrevArray);
    g_pstPrevArray = pstOld;
    return 0;
}

bool qelHandleSlotFree(const HandleArray *pstArray, uint32_t uiSlot) {
    // A slot is free when it holds no record or its record's mark has been cleared.
    return !qelHandleRecValid(pstArray->apstSlots[uiSlot].load(std::memory_order_relaxed));
}

// Finds a free slot from the next slot to try up to the search limit, then from 0; the search
// never runs past the end of the array.
bool qelHandleUpdateNextHandleNum(uint32_t *puiSlot) {
    const HandleArray *pstArray = g_pstArray.load(std::memory_order_relaxed);
    // Example: with a size of 64, the default limit and a next slot of 10, the search scans 10..63
    // and then 0..9.
    uint32_t uiEnd = g_uiSearchLimit < pstArray->uiSize ? g_uiSearchLimit : pstArray->uiSize;
    // Clamped so that a next slot beyond a lowered limit starts the first pass empty and goes
    // straight to the wrap.
    uint32_t uiStart = g_uiNextSlot < uiEnd ? g_uiNextSlot : uiEnd;
    uint32_t uiFound = QEL_HANDLE_NONE;
    for (uint32_t i = uiStart; i < uiEnd; ++i) {
        if (qelHandleSlotFree(pstArray, i)) {
            uiFound = i;
            break;
        }
    }
    if (uiFound == QEL_HANDLE_NONE) {
        for (uint32_t i = 0; i < uiStart; ++i) {
            if (qelHandleSlotFree(pstArray, i)) {
                uiFound = i;
                break;
            }
        }
    }
    if (uiFound == QEL_HANDLE_NONE) {
        return false;
    }
    // The next search starts just after the slot found, and goes back to 0 when it reaches the
    // limit.
    g_uiNextSlot = uiFound + 1 >= g_uiSearchLimit ? 0 : uiFound + 1;
    *puiSlot = uiFound;
    return true;
}

// The slot's old record is reused in place: readers without the lock may still hold it, and a
// slot never keeps more than one record.
HandleRec *qelHandleNodeCreate(HandleArray *pstArray, uint32_t uiSlot) {
    // A finalized slot keeps its record, so the same memory is reused here.
    HandleRec *pstRec = pstArray->apstSlots[uiSlot].load(std::memory_order_relaxed);
    if (pstRec == nullptr) {
        void *pvMem = calloc(1, sizeof(HandleRec));
        if (pvMem == nullptr) {
            return nullptr;
        }
        // Placement new constructs the atomics. The mark stays 0, so the record does not count as
        // valid until QEL_HandleInitialize stores the mark.
        pstRec = new (pvMem) HandleRec();
    }
    pstRec->pstNext = nullptr;
    pstRec->pstPrev = nullptr;
    memset(pstRec->acName, 0, sizeof(pstRec->acName));
    memset(pstRec->auvData, 0, sizeof(pstRec->auvData));
    // Slots stay below 0x10000, so the cast loses nothing.
    pstRec->usHandle = static_cast<uint16_t>(uiSlot);
    pstRec->ucInUse.store(1, std::memory_order_relaxed);
    return pstRec;
}

// A handle that names a registered record, checked against the highest handle in use.
HandleRec *qelHandleInUseGet(uint32_t uiHandle) {
    uint32_t uiMax = g_uiMaxHandle.load(std::memory_order_acquire);
    // A handle above the highest one in use is refused without reading the array.
    if (uiMax == QEL_HANDLE_NONE || uiHandle > uiMax) {
        return nullptr;
    }
    HandleRec *pstRec = qelHandleRecGet(uiHandle);
    return qelHandleRecValid(pstRec) ? pstRec : nullptr;
}

// The highest handle in use, or QEL_HANDLE_NONE.
uint32_t qelHandleMaxLocked(void) {
    // Under the lock, the value cannot be read between finalize clearing a mark and lowering the
    // maximum.
    HandleLockGuard lock;
    return g_uiMaxHandle.load(std::memory_order_relaxed);
}

uint32_t qelHandleInitOnce(void) {
    // Handles 0..QEL_HANDLE_PID_BUTT-1 are taken at start-up, so reserved handles must leave room
    // for users.
    static_assert(QEL_HANDLE_PID_BUTT <= 0xFFFE, "reserved handles must leave room for users");
    g_pstBuckets = static_cast<HashLink *>(calloc(QEL_HANDLE_HASH_SIZE, sizeof(HashLink)));
    if (g_pstBuckets == nullptr) {
        HANDLE_INIT_REPORT(QEL_ENOMEM, "HANDLE_MALLOC(%lu) for HashHead fail.",
                           static_cast<unsigned long>(QEL_HANDLE_HASH_SIZE * sizeof(HashLink)));
        return QEL_ENOMEM;
    }
    // A head that points at itself is an empty chain.
    for (uint32_t i = 0; i < QEL_HANDLE_HASH_SIZE; ++i) {
        g_pstBuckets[i].pstNext = &g_pstBuckets[i];
        g_pstBuckets[i].pstPrev = &g_pstBuckets[i];
    }
    HandleArray *pstArray = qelHandleArrayCreate(QEL_HANDLE_ARRAY_STEP);
    if (pstArray == nullptr) {
        HANDLE_INIT_REPORT(QEL_ENOMEM, "HANDLE_MALLOC(%lu) for HandleCBArry fail.",
                           static_cast<unsigned long>(QEL_HANDLE_ARRAY_STEP * sizeof(void *)));
        free(g_pstBuckets);
        g_pstBuckets = nullptr;
        return QEL_ENOMEM;
    }
    // If this fails, both allocations are released and g_bReady stays false, so every public call
    // keeps refusing.
    uint32_t uiRet = OSAL_LockCreate(&g_hLock);
    if (uiRet != 0) {
        HANDLE_INIT_REPORT(uiRet, "OSAL_LockCreate fail.");
        free(pstArray);
        free(g_pstBuckets);
        g_pstBuckets = nullptr;
        return uiRet;
    }
    // The array is published before g_bReady, so QEL_HandleInitialize finds it.
    g_pstArray.store(pstArray, std::memory_order_release);
    g_uiMaxHandle.store(QEL_HANDLE_NONE, std::memory_order_relaxed);
    g_uiNextSlot = 0;
    g_uiModNum.store(0, std::memory_order_relaxed);
    // Has to be set before the registrations below, because QEL_HandleInitialize refuses to work
    // until it is.
    g_bReady.store(true, std::memory_order_release);

    uint32_t uiHandle = 0;
    // If every registration succeeds, the search goes up from slot 0, so "qel.sys" gets handle 0,
    // the reserved names get 1..QEL_HANDLE_PID_BUTT-1 and "qel.handle.invalid" gets the next
    // handle.
    uiRet = QEL_HandleInitialize("qel.sys", &uiHandle);
    for (uint32_t i = 1; i < QEL_HANDLE_PID_BUTT; ++i) {
        char acName[QEL_HANDLE_NAME_LEN];
        // The number makes each reserved name distinct.
        QEL_sprintf_s(acName, sizeof(acName), "qel.pid.reserve%d$", static_cast<int>(i));
        // The codes are ORed together, so the result is nonzero if any registration failed but may
        // not match any single code.
        uiRet |= QEL_HandleInitialize(acName, &uiHandle);
    }
    uiRet |= QEL_HandleInitialize("qel.handle.invalid", &uiHandle);
    if (uiRet != 0) {
        HANDLE_INIT_REPORT(uiRet, "HandleInitialize Failed.");
        return uiRet;
    }
    return 0;
}

}  // namespace

uint32_t qelHandleInit(void) {
    // Once per process, thread-safe; later calls get the first call's result.
    static const uint32_t s_uiResult = qelHandleInitOnce();
    return s_uiResult;
}

uint32_t QEL_HandleInitialize(const char *pscName, uint32_t *puiHandle) {
    if (!qelHandleParamsGiven(__func__, pscName, "pscName", puiHandle, "puiHandle")) {
        return QEL_EINVAL;
    }
    if (!g_bReady.load(std::memory_order_acquire)) {
        HANDLE_REPORT(QEL_EINVAL, "Handle module is not init.");
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    // The duplicate check and the insert are under the same lock, so two callers with the same
    // name cannot both succeed.
    if (qelHandleFindByName(pscName) != nullptr) {
        HANDLE_REPORT(QEL_HANDLE_ENAME_TAKEN, "Handle name(%s) has been registered.", pscName);
        return QEL_HANDLE_ENAME_TAKEN;
    }
    HandleArray *pstArray = g_pstArray.load(std::memory_order_relaxed);
    // Example: with a size of 64 and a next slot of 63, the array grows to 64 +
    // QEL_HANDLE_ARRAY_STEP before the search.
    if (g_uiNextSlot >= pstArray->uiSize - 1) {
        if (qelHandleArrayGrow() != 0) {
            HANDLE_REPORT(QEL_ENOMEM, "HANDLE_MALLOC(%lu) for HandleCBArr fail.",
                          static_cast<unsigned long>((pstArray->uiSize + QEL_HANDLE_ARRAY_STEP) *
                                                     sizeof(void *)));
            return QEL_ENOMEM;
        }
        // Reloaded because the growth replaced the array.
        pstArray = g_pstArray.load(std::memory_order_relaxed);
    }
    uint32_t uiSlot = 0;
    if (!qelHandleUpdateNextHandleNum(&uiSlot)) {
        HANDLE_REPORT(QEL_HANDLE_ENO_SLOT, "qelHandleUpdateNextHandleNum fail.");
        return QEL_HANDLE_ENO_SLOT;
    }
    HandleRec *pstRec = qelHandleNodeCreate(pstArray, uiSlot);
    if (pstRec == nullptr) {
        HANDLE_REPORT(QEL_ENOMEM, "qelHandleNodeCreate fail.");
        return QEL_ENOMEM;
    }
    qelHandleCopyName(pstRec->acName, pscName);
    qelHandleLinkHead(qelHandleBucket(pstRec->acName), pstRec);
    // The slot pointer goes in first and the mark goes last, with release, so readers without the
    // lock accept the record only once its name, chain links and handle are written.
    pstArray->apstSlots[uiSlot].store(pstRec, std::memory_order_release);
    pstRec->uiMark.store(kHandleMark, std::memory_order_release);
    uint32_t uiMax = g_uiMaxHandle.load(std::memory_order_relaxed);
    // The maximum only goes up here.
    if (uiMax == QEL_HANDLE_NONE || uiSlot > uiMax) {
        g_uiMaxHandle.store(uiSlot, std::memory_order_release);
    }
    *puiHandle = uiSlot;
    return 0;
}

uint32_t QEL_HandleGetByName(const char *pscName, uint32_t *puiHandle) {
    if (!qelHandleParamsGiven(__func__, pscName, "pscName", puiHandle, "puiHandle")) {
        return QEL_EINVAL;
    }
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    HandleRec *pstRec = qelHandleFindByName(pscName);
    if (pstRec == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, "Handle name(%s) is not registered.", pscName);
        return QEL_EINVAL;
    }
    *puiHandle = pstRec->usHandle;
    return 0;
}

uint32_t QEL_HandleNameGet(uint32_t uiHandle, char *pscName) {
    if (pscName == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "pscName");
        return QEL_EINVAL;
    }
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    // Only valid records at or below the highest handle in use are accepted.
    HandleRec *pstRec = qelHandleInUseGet(uiHandle);
    if (pstRec == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, "invalid handle(%u).", uiHandle);
        return QEL_EINVAL;
    }
    // Copies the whole field, so pscName needs QEL_HANDLE_NAME_LEN bytes.
    memcpy(pscName, pstRec->acName, QEL_HANDLE_NAME_LEN);
    return 0;
}

uint32_t QEL_HandleNameSet(uint32_t uiHandle, const char *pscName) {
    if (pscName == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "pscName");
        return QEL_EINVAL;
    }
    // Only reserved handles 1..QEL_HANDLE_PID_BUTT-1 can be renamed.
    if (uiHandle == 0 || uiHandle >= QEL_HANDLE_PID_BUTT) {
        HANDLE_REPORT(QEL_EINVAL, "FID(%d) set name fail, MaxPid is(%d).",
                      static_cast<int>(uiHandle), static_cast<int>(QEL_HANDLE_PID_BUTT));
        return QEL_EINVAL;
    }
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    HandleRec *pstRec = qelHandleRecGet(uiHandle);
    if (!qelHandleRecValid(pstRec)) {
        HANDLE_REPORT(QEL_EINVAL, "handle(%d) is not init.", static_cast<int>(uiHandle));
        return QEL_EINVAL;
    }
    // The new name has to be unused, so giving a handle its own current name is refused too.
    if (qelHandleFindByName(pscName) != nullptr) {
        HANDLE_REPORT(QEL_HANDLE_ENAME_TAKEN, "module name(%s) has been registered.", pscName);
        return QEL_HANDLE_ENAME_TAKEN;
    }
    // The bucket depends on the name, so the record leaves its old chain before the rename and
    // joins the new one after it.
    qelHandleUnlink(pstRec);
    qelHandleCopyName(pstRec->acName, pscName);
    qelHandleLinkHead(qelHandleBucket(pstRec->acName), pstRec);
    return 0;
}

uint32_t QEL_HandleFinalize(uint32_t uiHandle) {
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    // The hooks are collected under the lock; the module count never exceeds HANDLE_MAX_MODREG, so
    // the array holds them all.
    QEL_HandleDataFreeHook apfnHooks[HANDLE_MAX_MODREG] = {};
    uint32_t uiHookNum = 0;
    HandleRec *pstRec = nullptr;
    {
        HandleLockGuard lock;
        uint32_t uiMax = g_uiMaxHandle.load(std::memory_order_relaxed);
        // Handle 0 and the reserved handles below can never be finalized.
        if (uiHandle == 0 || uiMax == QEL_HANDLE_NONE || uiHandle > uiMax) {
            HANDLE_REPORT(QEL_EINVAL, "MaxHandle(%d), invalid handle(%d).", static_cast<int>(uiMax),
                          static_cast<int>(uiHandle));
            return QEL_EINVAL;
        }
        if (uiHandle < QEL_HANDLE_PID_BUTT) {
            HANDLE_REPORT(QEL_EINVAL, "HandleMaxPid(%d), invalid handle(%d).",
                          static_cast<int>(QEL_HANDLE_PID_BUTT), static_cast<int>(uiHandle));
            return QEL_EINVAL;
        }
        pstRec = qelHandleRecGet(uiHandle);
        if (!qelHandleRecValid(pstRec) || pstRec->ucInUse.load(std::memory_order_relaxed) == 0) {
            HANDLE_REPORT(QEL_EINVAL, "invalid handle(%d).", static_cast<int>(uiHandle));
            return QEL_EINVAL;
        }
        // The mark stays set while the hooks run, so QEL_HandleDataGet still works for them.
        pstRec->ucInUse.store(0, std::memory_order_relaxed);
        for (ModRec *pstMod = g_pstModList; pstMod != nullptr; pstMod = pstMod->pstNext) {
            if (pstMod->pfnDataFree != nullptr) {
                apfnHooks[uiHookNum++] = pstMod->pfnDataFree;
            }
        }
    }
    // Outside the lock: a module's hook may call back into this module.
    for (uint32_t i = 0; i < uiHookNum; ++i) {
        apfnHooks[i](uiHandle);
    }
    HandleLockGuard lock;
    // Once the mark is cleared, readers without the lock see the handle as invalid and the search
    // treats the slot as free. The record stays in its slot for reuse.
    pstRec->uiMark.store(0, std::memory_order_release);
    qelHandleUnlink(pstRec);
    if (g_uiMaxHandle.load(std::memory_order_relaxed) == uiHandle) {
        uint32_t uiNewMax = QEL_HANDLE_NONE;
        // Example: finalizing the maximum 40 when 37 is the highest valid handle below it gives
        // 37; if none is valid, the maximum becomes QEL_HANDLE_NONE.
        for (uint32_t i = uiHandle; i-- > 0;) {
            if (qelHandleRecValid(qelHandleRecGet(i))) {
                uiNewMax = i;
                break;
            }
        }
        g_uiMaxHandle.store(uiNewMax, std::memory_order_release);
    }
    return 0;
}

uint32_t QEL_HandleIdValidate(uint32_t uiHandle) {
    // Takes no lock and does not check readiness; before start-up the array is null, so the answer
    // is 0.
    return qelHandleRecValid(qelHandleRecGet(uiHandle)) ? 1 : 0;
}

uint32_t QEL_HandleDataGet(uint32_t uiHandle, uint32_t uiModIndex, uintptr_t **ppuvData) {
    if (ppuvData == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "ppuvData");
        return QEL_EINVAL;
    }
    // Runs without the lock. The pointer it returns points into the record, and this code never
    // frees a record.
    HandleRec *pstRec = qelHandleInUseGet(uiHandle);
    if (pstRec == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, "invalid handle(%u).", uiHandle);
        return QEL_EINVAL;
    }
    uint32_t uiModNum = g_uiModNum.load(std::memory_order_acquire);
    // Valid indices run from 1 to the module count.
    if (uiModIndex == 0 || uiModIndex > uiModNum) {
        HANDLE_REPORT(QEL_EINVAL, "invalid module index(%u), module num(%u).", uiModIndex,
                      uiModNum);
        return QEL_EINVAL;
    }
    *ppuvData = &pstRec->auvData[uiModIndex - 1];
    return 0;
}

uint32_t QEL_HandleModReg(const char *pscName, uint32_t *puiModIndex) {
    if (!qelHandleParamsGiven(__func__, pscName, "pscName", puiModIndex, "puiModIndex")) {
        return QEL_EINVAL;
    }
    *puiModIndex = QEL_ERROR;
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    for (ModRec *pstMod = g_pstModList; pstMod != nullptr; pstMod = pstMod->pstNext) {
        if (strncmp(pstMod->acName, pscName, kNameChars) == 0) {
            HANDLE_REPORT(QEL_EINVAL, "Handle name(%s) has been registered.", pscName);
            // A duplicate name returns QEL_ERROR even though the report says QEL_EINVAL.
            return QEL_ERROR;
        }
    }
    uint32_t uiModNum = g_uiModNum.load(std::memory_order_relaxed);
    if (uiModNum >= HANDLE_MAX_MODREG) {
        HANDLE_REPORT(QEL_ENOMEM, "HANDLE_MAX_MODREG = %u, cur Reg mod num is full.",
                      HANDLE_MAX_MODREG);
        return QEL_ENOMEM;
    }
    ModRec *pstMod = static_cast<ModRec *>(calloc(1, sizeof(ModRec)));
    if (pstMod == nullptr) {
        HANDLE_REPORT(QEL_ENOMEM, "HANDLE_MALLOC(%d) for FuncMod fail.",
                      static_cast<int>(sizeof(ModRec)));
        return QEL_ENOMEM;
    }
    pstMod->uiIndex = uiModNum + 1;
    // A name that does not fit whole is stored empty, never cut short.
    QEL_strncpy_s(pstMod->acName, sizeof(pstMod->acName), pscName, strlen(pscName));
    pstMod->pfnDataFree = nullptr;
    pstMod->pstNext = g_pstModList;
    g_pstModList = pstMod;
    // The count is published with release after the module is linked, so a reader without the lock
    // accepts the new index only after that.
    g_uiModNum.store(pstMod->uiIndex, std::memory_order_release);
    *puiModIndex = pstMod->uiIndex;
    return 0;
}

uint32_t qelHandleDataFreeHookSet(uint32_t uiModIndex, QEL_HandleDataFreeHook pfnHook) {
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    for (ModRec *pstMod = g_pstModList; pstMod != nullptr; pstMod = pstMod->pstNext) {
        if (pstMod->uiIndex == uiModIndex) {
            // Passing a null hook clears it, and finalize then skips the module.
            pstMod->pfnDataFree = pfnHook;
            return 0;
        }
    }
    HANDLE_REPORT(QEL_EINVAL, "invalid module index(%u).", uiModIndex);
    return QEL_EINVAL;
}

uint32_t QEL_HandleModNameGet(uint32_t uiModIndex, char *pscName) {
    if (pscName == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "pscName");
        return QEL_EINVAL;
    }
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    for (ModRec *pstMod = g_pstModList; pstMod != nullptr; pstMod = pstMod->pstNext) {
        if (pstMod->uiIndex == uiModIndex) {
            // Copies the whole field, so pscName needs QEL_HANDLE_NAME_LEN bytes.
            memcpy(pscName, pstMod->acName, QEL_HANDLE_NAME_LEN);
            return 0;
        }
    }
    HANDLE_REPORT(QEL_EINVAL, "invalid module index(%u).", uiModIndex);
    return QEL_EINVAL;
}

uint32_t QEL_HandleMaxGet(uint32_t *puiHandle) {
    if (puiHandle == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "puiHandle");
        return QEL_EINVAL;
    }
    // Only the "no handle in use" case is reported here; the quiet form reports nothing.
    uint32_t uiRet = QEL_HandleMaxGetQuiet(puiHandle);
    if (uiRet == QEL_HANDLE_ENONE_USED) {
        HANDLE_REPORT(QEL_HANDLE_ENONE_USED, "No handle is used.");
    }
    return uiRet;
}

uint32_t QEL_HandleMaxGetQuiet(uint32_t *puiHandle) {
    if (puiHandle == nullptr) {
        return QEL_EINVAL;
    }
    // Before start-up, the answer is "no handle in use".
    uint32_t uiMax =
        g_bReady.load(std::memory_order_acquire) ? qelHandleMaxLocked() : QEL_HANDLE_NONE;
    if (uiMax == QEL_HANDLE_NONE) {
        return QEL_HANDLE_ENONE_USED;
    }
    *puiHandle = uiMax;
    return 0;
}

uint32_t qelHandleMaxGet(uint32_t *puiHandle) {
    // Takes no lock and does not check readiness; the raw value, QEL_HANDLE_NONE included, is
    // returned, and a null pointer is allowed.
    uint32_t uiMax = g_uiMaxHandle.load(std::memory_order_acquire);
    if (puiHandle != nullptr) {
        *puiHandle = uiMax;
    }
    return uiMax;
}

uint32_t QEL_HandleBeginGet(uint32_t *puiHandle) {
    if (puiHandle == nullptr) {
        HANDLE_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "puiHandle");
        return QEL_EINVAL;
    }
    *puiHandle = 0;
    return 0;
}

uint32_t QEL_MaxValidHandleSet(uint32_t uiLimit) {
    // The limit has to fit in 16 bits, so 0x10000 and above are refused.
    if (uiLimit >= 0x10000) {
        HANDLE_REPORT(QEL_EINVAL, "Inval Param MaxValidHandle(%u).", uiLimit);
        return QEL_EINVAL;
    }
    if (!g_bReady.load(std::memory_order_acquire)) {
        return QEL_EINVAL;
    }
    HandleLockGuard lock;
    // Only later searches are bounded; handles already above the limit stay valid.
    g_uiSearchLimit = uiLimit;
    return 0;
}

uint32_t qelHandleArraySizeGet(void) {
    HandleArray *pstArray = g_pstArray.load(std::memory_order_acquire);
    // Gives 0 before start-up has built the first array.
    return pstArray == nullptr ? 0 : pstArray->uiSize;
}
