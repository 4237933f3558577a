/*
 * Keeps up to twelve tables of fixed-size records, each handed out by a positive index and stored
 * in directory slots that qelRescbinit creates once and that table creation fills. Each table is
 * one block from the system partition: the RcbTbl header, then page 0 with uiInitNum records
 * numbered from 1. qelRescbNextPageAlloc adds pages of uiAppendNum records that continue the
 * numbering. Every page keeps its own chain of freed entries in pstFreeHead, and the table hands
 * out entries from pstNextFree, a chain in pstCurGroup. When that chain runs dry,
 * qelRescbFreePageFind moves the chain of the first page with room into it. The lock guards only
 * the directory slots; allocation, release and the counts use no lock.
 */
#include "platform/core/qel_rescb.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"

// The control-block tables report to the diagnostic record sink.
#define RESCB_REPORT(code, fmt, ...) \
    QEL_REPORT(QEL_LogRecord, "qel_rescb.c", QEL_MID_RESCB, code, fmt, ##__VA_ARGS__)
// For the start-up's body, which reports under the start-up's name.
#define RESCB_INIT_REPORT(code, fmt) \
    QEL_REPORT_FOR(QEL_LogRecord, "qelRescbinit", "qel_rescb.c", QEL_MID_RESCB, code, fmt)

namespace {

// Records hold pointers, so every record starts on a pointer boundary.
constexpr uint64_t kRecordAlign = alignof(void *);
// An in-use entry's state word. Entries sit on pointer boundaries, so a chained entry address is
// never 1, and 0 ends a chain; the three meanings cannot clash.
constexpr uintptr_t kEntryInUse = 1;
// The largest block the system partition is asked for.
constexpr uint64_t kMaxBlockSize = 0xFFFFFFFFu;

// Held while a directory slot is claimed or cleared, so two creations cannot take the same slot.
OSAL_LOCK g_hRescbLock = 0;
// The directory comes from the system partition; its slots are read without the lock by the
// owners' allocations, so each slot is an atomic pointer.
std::atomic<RcbTbl *> *g_pstDirectory = nullptr;
// Set with release only after every slot is built; table creation and destruction check it with
// acquire before touching the directory.
std::atomic<bool> g_bRescbReady{false};

// Rounds up to the record alignment; with 8-byte pointers 13 becomes 16, 16 stays 16 and 0 stays
// 0.
uint64_t qelRescbAlignUp(uint64_t uvSize) {
    return (uvSize + kRecordAlign - 1) & ~(kRecordAlign - 1);
}

// Distance between two records' data. It is aligned, so every record after the first stays on a
// pointer boundary.
uint64_t qelRescbStride(const RcbTbl *pstTbl) {
    return qelRescbAlignUp(pstTbl->uiAppCBDataSize);
}

// Bytes of one page of uiNum records behind its header: the entries, then the records.
uint64_t qelRescbPageBytes(uint64_t uvStride, uint32_t uiNum) {
    // The entries follow the aligned header, and each entry is two pointer-sized words, so the
    // records after them start aligned; 4 records of 13 bytes take the header plus 4 * (16 + 16)
    // bytes with 8-byte pointers.
    return qelRescbAlignUp(sizeof(RcbGroup)) +
           static_cast<uint64_t>(uiNum) * (sizeof(RcbEntry) + uvStride);
}

// Every block of this module comes from the system partition and goes back through QEL_MemFree
// with partition 0.
void *qelRescbMalloc(uint64_t uvSize) {
    return QEL_MemAlloc(0, qelMemPtSysPtNoGet(), static_cast<size_t>(uvSize));
}

// Lays out a page at pvPage: header, uiNum entries linked in order, then the records.
RcbGroup *qelRescbPageFormat(const RcbTbl *pstTbl, void *pvPage, uint32_t uiNum,
                             uint32_t uiFirstIndex) {
    // Each entry's state points at the next entry, so a fresh page is one chain in index order,
    // ending at the last entry with 0. With a data size of 0 no record space exists, and pvData
    // waits for the caller's pointer.
    uint64_t uvStride = qelRescbStride(pstTbl);
    RcbGroup *pstGroup = static_cast<RcbGroup *>(pvPage);
    RcbEntry *pstEntries = reinterpret_cast<RcbEntry *>(static_cast<char *>(pvPage) +
                                                        qelRescbAlignUp(sizeof(RcbGroup)));
    char *pcData = reinterpret_cast<char *>(pstEntries + uiNum);
    for (uint32_t j = 0; j < uiNum; ++j) {
        pstEntries[j].uvState = j + 1 < uiNum ? reinterpret_cast<uintptr_t>(&pstEntries[j + 1]) : 0;
        pstEntries[j].pvData = pstTbl->uiAppCBDataSize == 0 ? nullptr : pcData + j * uvStride;
    }
    // The page's own freed chain starts empty, because the new chain is handed to the table's
    // pstNextFree by the caller.
    pstGroup->pstFirstEntry = pstEntries;
    pstGroup->pstFreeHead = nullptr;
    pstGroup->uiUsedNum = 0;
    pstGroup->uiFirstIndex = uiFirstIndex;
    return pstGroup;
}

// Page 0 holds uiInitNum records and every later page holds uiAppendNum.
uint32_t qelRescbPageCapacity(const RcbTbl *pstTbl, uint32_t uiPage) {
    return uiPage == 0 ? pstTbl->uiInitNum : pstTbl->uiAppendNum;
}

// Returns null for an out-of-range id, before start-up, or for an empty slot. The acquire load
// pairs with the release store in table creation, so a table seen here is fully built.
RcbTbl *qelRescbTableGet(uint32_t uiTableID) {
    if (uiTableID >= QEL_RESCB_MAX_TABLE || g_pstDirectory == nullptr) {
        return nullptr;
    }
    return g_pstDirectory[uiTableID].load(std::memory_order_acquire);
}

// The page that holds an index, or null; index 0 and indices above the total are never records.
RcbGroup *qelRescbPageOfIndex(const RcbTbl *pstTbl, uint32_t uiIndex) {
    // Index 0 is reserved, so QEL_RescbAlloc's index 0xFFFFFFFF and a zeroed id both fail here.
    if (uiIndex == 0 || uiIndex > pstTbl->uiTotalNum) {
        return nullptr;
    }
    if (uiIndex <= pstTbl->uiInitNum) {
        return pstTbl->apstGroup[0];
    }
    // Without growth the table never passes uiInitNum, so no later page exists and the division
    // below would be by zero.
    if (pstTbl->uiAppendNum == 0) {
        return nullptr;
    }
    // With uiInitNum 10 and uiAppendNum 4, index 15 gives 1 + (15 - 10 - 1) / 4 = 2, the page
    // holding 15 to 18.
    uint32_t uiPage = 1 + (uiIndex - pstTbl->uiInitNum - 1) / pstTbl->uiAppendNum;
    return uiPage < QEL_RESCB_MAX_PAGE ? pstTbl->apstGroup[uiPage] : nullptr;
}

// Builds the lock and the directory, then marks the module ready. On a failure the ready flag
// stays false, and everything built so far is undone.
uint32_t qelRescbInitOnce(void) {
    uint32_t uiRet = OSAL_LockCreate(&g_hRescbLock);
    if (uiRet != 0) {
        RESCB_INIT_REPORT(uiRet, "OSAL_LockCreate fail.");
        return uiRet;
    }
    void *pvDir = qelRescbMalloc(sizeof(std::atomic<RcbTbl *>) * QEL_RESCB_MAX_TABLE);
    if (pvDir == nullptr) {
        OSAL_LockDelete(&g_hRescbLock);
        RESCB_INIT_REPORT(QEL_ENOMEM, "RESCB_MALLOC fail.");
        return QEL_ENOMEM;
    }
    g_pstDirectory = static_cast<std::atomic<RcbTbl *> *>(pvDir);
    for (uint32_t i = 0; i < QEL_RESCB_MAX_TABLE; ++i) {
        // The directory is raw partition memory, so each atomic slot is constructed in place
        // before anything reads it.
        new (&g_pstDirectory[i]) std::atomic<RcbTbl *>(nullptr);
    }
    g_bRescbReady.store(true, std::memory_order_release);
    return 0;
}

}  // namespace

// A failed start-up is not retried: its error code is kept and returned to every later caller.
uint32_t qelRescbinit(void) {
    // Once per process, thread-safe; later calls get the first call's result.
    static const uint32_t s_uiResult = qelRescbInitOnce();
    return s_uiResult;
}

// Builds the table and its first page fully outside the lock, then publishes it in the first empty
// slot. The slot number becomes the table id.
uint32_t QEL_RescbTableCreate(uint32_t uiAppCBDataSize, uint32_t uiInitNum, uint32_t uiAppendNum,
                              QEL_RescbAppendFunc pfnAppend, uint32_t *puiTableID) {
    if (puiTableID == nullptr || uiInitNum == 0) {
        RESCB_REPORT(QEL_EINVAL, "Inval Param puiTableID(0x%p), uiInitNum(%d).",
                     static_cast<void *>(puiTableID), static_cast<int>(uiInitNum));
        return QEL_EINVAL;
    }
    *puiTableID = QEL_ERROR;
    if (!g_bRescbReady.load(std::memory_order_acquire)) {
        RESCB_REPORT(QEL_EINVAL, "Rescb module is not init.");
        return QEL_EINVAL;
    }
    uint64_t uvStride = qelRescbAlignUp(uiAppCBDataSize);
    // Sizes are checked in 64 bits against the largest block the partition is asked for, so the
    // multiplications below cannot wrap the 32-bit limit.
    if (uvStride + sizeof(RcbEntry) > kMaxBlockSize) {
        RESCB_REPORT(QEL_EINVAL, "The Param uiAppCBDataSize(%u) is too large.", uiAppCBDataSize);
        return QEL_EINVAL;
    }
    uint64_t uvHead = qelRescbAlignUp(sizeof(RcbTbl));
    uint64_t uvBytes = uvHead + qelRescbPageBytes(uvStride, uiInitNum);
    if (static_cast<uint64_t>(uiInitNum) * (uvStride + sizeof(RcbEntry)) > kMaxBlockSize ||
        uvBytes > kMaxBlockSize) {
        RESCB_REPORT(QEL_EINVAL, "The Param uiAppCBDataSize(%u) or uiInitNum(%u) is too large.",
                     uiAppCBDataSize, uiInitNum);
        return QEL_EINVAL;
    }
    void *pvBlock = qelRescbMalloc(uvBytes);
    if (pvBlock == nullptr) {
        RESCB_REPORT(QEL_ENOMEM, "RESCB_MALLOC(%d) fail.", static_cast<int>(uvBytes));
        return QEL_ENOMEM;
    }
    RcbTbl *pstTbl = static_cast<RcbTbl *>(pvBlock);
    memset(pstTbl, 0, sizeof(*pstTbl));
    pstTbl->pfnAppend = pfnAppend;
    pstTbl->uiAppCBDataSize = uiAppCBDataSize;
    pstTbl->uiInitNum = uiInitNum;
    pstTbl->uiAppendNum = uiAppendNum;
    pstTbl->uiFreeNum = uiInitNum;
    pstTbl->uiTotalNum = uiInitNum;
    // Page 0 sits right behind the aligned header in the same block, and its first record gets
    // index 1.
    RcbGroup *pstGroup =
        qelRescbPageFormat(pstTbl, static_cast<char *>(pvBlock) + uvHead, uiInitNum, 1);
    pstTbl->apstGroup[0] = pstGroup;
    pstTbl->pstCurGroup = pstGroup;
    pstTbl->pstNextFree = pstGroup->pstFirstEntry;

    uint32_t uiKey = OSAL_LockLock(&g_hRescbLock);
    uint32_t uiID = 0;
    // A linear scan under the lock claims the lowest free slot, so a destroyed table's id is
    // reused first.
    while (uiID < QEL_RESCB_MAX_TABLE &&
           g_pstDirectory[uiID].load(std::memory_order_relaxed) != nullptr) {
        ++uiID;
    }
    if (uiID >= QEL_RESCB_MAX_TABLE) {
        OSAL_LockUnlock(&g_hRescbLock, uiKey);
        // The table was never published, so its block can be freed after the lock is released.
        QEL_MemFree(0, pvBlock);
        RESCB_REPORT(QEL_ENOMEM, "the rescb table array is full.");
        return QEL_ENOMEM;
    }
    g_pstDirectory[uiID].store(pstTbl, std::memory_order_release);
    OSAL_LockUnlock(&g_hRescbLock, uiKey);
    *puiTableID = uiID;
    return 0;
}

// The slot is cleared under the lock before any page is freed, so no new lookup can find the table
// while its memory goes away.
uint32_t QEL_RescbTableDestroy(uint32_t uiTableID) {
    if (uiTableID >= QEL_RESCB_MAX_TABLE || !g_bRescbReady.load(std::memory_order_acquire)) {
        RESCB_REPORT(QEL_EINVAL, "Inval Param uiTableID(%u).", uiTableID);
        return QEL_EINVAL;
    }
    uint32_t uiKey = OSAL_LockLock(&g_hRescbLock);
    RcbTbl *pstTbl = g_pstDirectory[uiTableID].load(std::memory_order_relaxed);
    if (pstTbl == nullptr) {
        OSAL_LockUnlock(&g_hRescbLock, uiKey);
        RESCB_REPORT(QEL_EINVAL, "uiTableID(%u) is not created.", uiTableID);
        return QEL_EINVAL;
    }
    g_pstDirectory[uiTableID].store(nullptr, std::memory_order_release);
    OSAL_LockUnlock(&g_hRescbLock, uiKey);
    // Page 0 lives in the header's block, which is freed last. The loop therefore starts at page
    // 1.
    for (uint32_t i = 1; i < QEL_RESCB_MAX_PAGE; ++i) {
        if (pstTbl->apstGroup[i] != nullptr) {
            QEL_MemFree(0, pstTbl->apstGroup[i]);
        }
    }
    QEL_MemFree(0, pstTbl);
    return 0;
}

// Called when pstNextFree is empty. It scans the pages in order and makes the first page with room
// current, moving that page's freed chain into pstNextFree. If every page is full, nothing changes
// and pstNextFree stays null.
void qelRescbFreePageFind(RcbTbl *pstRcbTbl) {
    for (uint32_t i = 0; i < QEL_RESCB_MAX_PAGE && pstRcbTbl->apstGroup[i] != nullptr; ++i) {
        RcbGroup *pstGroup = pstRcbTbl->apstGroup[i];
        if (pstGroup->uiUsedNum < qelRescbPageCapacity(pstRcbTbl, i)) {
            pstRcbTbl->pstCurGroup = pstGroup;
            pstRcbTbl->pstNextFree = pstGroup->pstFreeHead;
            pstGroup->pstFreeHead = nullptr;
            return;
        }
    }
}

RcbGroup *qelRescbNextPageAlloc(uint32_t uiTableID) {
    RcbTbl *pstTbl = qelRescbTableGet(uiTableID);
    if (pstTbl == nullptr) {
        RESCB_REPORT(QEL_EINVAL, "Inval Param uiTableID(%u).", uiTableID);
        return nullptr;
    }
    uint32_t uiPage = 1;
    // Pages are added in order with no gaps, so the first empty slot is the next page, and its
    // indices continue from uiTotalNum.
    while (uiPage < QEL_RESCB_MAX_PAGE && pstTbl->apstGroup[uiPage] != nullptr) {
        ++uiPage;
    }
    if (uiPage >= QEL_RESCB_MAX_PAGE) {
        RESCB_REPORT(QEL_ENOMEM, "Too many Rescb Group, reach to max number.");
        return nullptr;
    }
    uint64_t uvBytes = qelRescbPageBytes(qelRescbStride(pstTbl), pstTbl->uiAppendNum);
    // The total is kept at or below 0xFFFFFFFE, so no index can ever equal
    // QEL_RESCB_INVALID_INDEX.
    if (uvBytes > kMaxBlockSize ||
        static_cast<uint64_t>(pstTbl->uiTotalNum) + pstTbl->uiAppendNum > 0xFFFFFFFEu) {
        RESCB_REPORT(QEL_ENOMEM, "RESCB_MALLOC(%llu) fail.",
                     static_cast<unsigned long long>(uvBytes));
        return nullptr;
    }
    void *pvPage = qelRescbMalloc(uvBytes);
    if (pvPage == nullptr) {
        RESCB_REPORT(QEL_ENOMEM, "RESCB_MALLOC(%d) fail.", static_cast<int>(uvBytes));
        return nullptr;
    }
    // The owner hears of the growth only once the page memory is in hand. If it refuses, the page
    // is freed and the table is left unchanged.
    if (pstTbl->pfnAppend != nullptr && pstTbl->pfnAppend(pstTbl->uiAppendNum) != 0) {
        QEL_MemFree(0, pvPage);
        RESCB_REPORT(QEL_ENOMEM, "pstRcbTbl->pfnAppend(%d) fail.",
                     static_cast<int>(pstTbl->uiAppendNum));
        return nullptr;
    }
    // The new page starts at uiTotalNum + 1 and becomes current, so the next allocation takes its
    // first entry.
    RcbGroup *pstGroup =
        qelRescbPageFormat(pstTbl, pvPage, pstTbl->uiAppendNum, pstTbl->uiTotalNum + 1);
    pstTbl->apstGroup[uiPage] = pstGroup;
    pstTbl->uiTotalNum += pstTbl->uiAppendNum;
    pstTbl->uiFreeNum += pstTbl->uiAppendNum;
    pstTbl->pstCurGroup = pstGroup;
    pstTbl->pstNextFree = pstGroup->pstFirstEntry;
    return pstGroup;
}

uint32_t QEL_RescbAlloc(uint32_t uiTableID, void **ppvData) {
    RcbTbl *pstTbl = qelRescbTableGet(uiTableID);
    if (pstTbl == nullptr || ppvData == nullptr) {
        RESCB_REPORT(QEL_EINVAL, "Inval Param uiTableID(%u), ppvData(0x%p).", uiTableID,
                     static_cast<void *>(ppvData));
        return QEL_RESCB_INVALID_INDEX;
    }
    // An empty chain means no page has room. The table grows only when a growth step is set;
    // otherwise the allocation fails.
    if (pstTbl->pstNextFree == nullptr &&
        (pstTbl->uiAppendNum == 0 || qelRescbNextPageAlloc(uiTableID) == nullptr)) {
        RESCB_REPORT(QEL_ENOMEM, "The Param pstNextFreeAppCB is null.");
        return QEL_RESCB_INVALID_INDEX;
    }
    RcbEntry *pstEntry = pstTbl->pstNextFree;
    RcbGroup *pstGroup = pstTbl->pstCurGroup;
    // The head entry's state holds the next free entry, which becomes the new head.
    pstTbl->pstNextFree = reinterpret_cast<RcbEntry *>(pstEntry->uvState);
    pstTbl->uiFreeNum--;
    pstGroup->uiUsedNum++;
    pstEntry->uvState = kEntryInUse;
    if (pstTbl->uiAppCBDataSize != 0) {
        *ppvData = pstEntry->pvData;
    } else {
        // A table without record data stores the caller's pointer, and QEL_RescbValidate returns
        // it later.
        pstEntry->pvData = *ppvData;
    }
    // The index is the page's first index plus the entry's offset; the third entry of a page
    // starting at 11 gives 13.
    uint32_t uiIndex =
        pstGroup->uiFirstIndex + static_cast<uint32_t>(pstEntry - pstGroup->pstFirstEntry);
    // Taking the last entry of the chain switches to another page with freed records now, rather
    // than growing on the next allocation.
    if (pstTbl->pstNextFree == nullptr) {
        qelRescbFreePageFind(pstTbl);
    }
    return uiIndex;
}

uint32_t QEL_RescbFree(uint32_t uiTableID, uint32_t uiCBIndex) {
    RcbTbl *pstTbl = qelRescbTableGet(uiTableID);
    if (pstTbl == nullptr) {
        RESCB_REPORT(QEL_EINVAL, "Inval Param uiTableID(%u).", uiTableID);
        return QEL_EINVAL;
    }
    if (uiCBIndex == 0 || uiCBIndex > pstTbl->uiTotalNum) {
        RESCB_REPORT(QEL_EINVAL, "uiTableID(%d), uiCBIndex(%d), totalnum(%d).",
                     static_cast<int>(uiTableID), static_cast<int>(uiCBIndex),
                     static_cast<int>(pstTbl->uiTotalNum));
        return QEL_EINVAL;
    }
    RcbGroup *pstGroup = qelRescbPageOfIndex(pstTbl, uiCBIndex);
    if (pstGroup == nullptr) {
        RESCB_REPORT(QEL_EINVAL, "find_page_of_index fail, please check the RcbID.");
        return QEL_EINVAL;
    }
    // The caller's index maps to the entry at the same offset within its page.
    RcbEntry *pstEntry = pstGroup->pstFirstEntry + (uiCBIndex - pstGroup->uiFirstIndex);
    // A record that is already free holds a chain pointer or 0 here, so a double free is refused.
    if (pstEntry->uvState != kEntryInUse) {
        RESCB_REPORT(QEL_EINVAL, "uiTableID(%d), uiCBIndex(%d), the rescb is not used.",
                     static_cast<int>(uiTableID), static_cast<int>(uiCBIndex));
        return QEL_EINVAL;
    }
    // The record goes on its own page's chain, not on pstNextFree, and is handed out again only
    // once qelRescbFreePageFind selects that page.
    pstEntry->uvState = reinterpret_cast<uintptr_t>(pstGroup->pstFreeHead);
    pstGroup->pstFreeHead = pstEntry;
    pstGroup->uiUsedNum--;
    pstTbl->uiFreeNum++;
    // When no chain is current, the page that just regained room is picked at once. For example,
    // with 2 records and no growth, freeing index 1 after both are taken makes page 0 current
    // again.
    if (pstTbl->pstNextFree == nullptr) {
        qelRescbFreePageFind(pstTbl);
    }
    return 0;
}

void *QEL_RescbValidate(uint32_t uiTableID, uint32_t uiCBIndex) {
    RcbTbl *pstTbl = qelRescbTableGet(uiTableID);
    if (pstTbl == nullptr) {
        return nullptr;
    }
    RcbGroup *pstGroup = qelRescbPageOfIndex(pstTbl, uiCBIndex);
    if (pstGroup == nullptr) {
        return nullptr;
    }
    RcbEntry *pstEntry = pstGroup->pstFirstEntry + (uiCBIndex - pstGroup->uiFirstIndex);
    // With no record data this returns the pointer the caller stored, which may itself be null.
    return pstEntry->uvState == kEntryInUse ? pstEntry->pvData : nullptr;
}

uint32_t QEL_RescbTotalNumGet(uint32_t uiTableID) {
    RcbTbl *pstTbl = qelRescbTableGet(uiTableID);
    return pstTbl == nullptr ? 0 : pstTbl->uiTotalNum;
}

uint32_t QEL_RescbUsedNumGet(uint32_t uiTableID) {
    RcbTbl *pstTbl = qelRescbTableGet(uiTableID);
    // Used records are derived from the free count, not tracked separately.
    return pstTbl == nullptr ? 0 : pstTbl->uiTotalNum - pstTbl->uiFreeNum;
}
