/*
 * Routes module-tagged allocations and releases to the memory partition layer, choosing a
 * statistics handle and a partition number for each request. Shared state is three partition
 * numbers set by YRX_MemHookInit, five hook pointers and the module-ID table pointer. The hook
 * pointers are stored with release and loaded with acquire. The table pointer is published once by
 * qelMemMidBitMapCreate. Without the table, a module ID's handle is the ID with its 16-bit halves
 * swapped. With the table, each upper half maps to a handle registered on first use under the
 * prefix plus that half in hex. Until YRX_MemHookInit runs, every partition number holds its
 * initial 0.
 */
#include "platform/core/yrx_mem.h"

#include <atomic>
#include <cstring>
#include <new>

#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"

// This layer's own reports go to the diagnostic record sink; the partition operations below it
// report their failures into the program's log.
#define YRX_REPORT(code, fmt, ...) \
    QEL_REPORT(QEL_LogRecord, "yrx_mem.c", QEL_MID_YRX_MEM, code, fmt, ##__VA_ARGS__)

namespace {

// The handle name is this prefix followed by the module in hex. QEL_GetMidByHandle parses that
// form back into a module.
#define YRX_MID_NAME_PREFIX "YRXS.MID."

// These are the partitions of the plain, Second and Third allocation families. In this file only
// YRX_MemHookInit writes them.
std::atomic<uint8_t> g_ucDefPtNo{0};
std::atomic<uint8_t> g_ucSecondPtNo{0};
std::atomic<uint8_t> g_ucThirdPtNo{0};

// A null pointer means no hook. The allocation and release paths test for null before calling a
// hook, so registering null removes it.
std::atomic<QEL_FreeHook> g_pfnFreeHook{nullptr};
std::atomic<QEL_MemRefGetHook> g_pfnRefGetHook{nullptr};
std::atomic<QEL_MemRefIncHook> g_pfnRefIncHook{nullptr};
std::atomic<QEL_MallocThirdHook> g_pfnMallocThirdHook{nullptr};
std::atomic<QEL_FreeHook> g_pfnFreeXHook{nullptr};

// The module-ID table: statistics by module ID are on exactly while it exists. Entries are
// written without a lock (two first allocations of one module store the same handle).
std::atomic<std::atomic<uint16_t> *> g_pstMidTable{nullptr};

// This is a rotation by 16 bits. For example, 0x00120034 becomes 0x00340012, and 0 stays 0.
uint32_t qelMidSwap(uint32_t uiMid) {
    return (uiMid << 16) | (uiMid >> 16);
}

uint8_t qelDefPtNo(void) {
    return g_ucDefPtNo.load(std::memory_order_relaxed);
}

}  // namespace

// Any value is accepted, null included, and the result is always 0. The same holds for the four
// registration functions below.
uint32_t QEL_FreeHookReg(QEL_FreeHook pfnHook) {
    g_pfnFreeHook.store(pfnHook, std::memory_order_release);
    return 0;
}

uint32_t QEL_MemRefGetHookReg(QEL_MemRefGetHook pfnHook) {
    g_pfnRefGetHook.store(pfnHook, std::memory_order_release);
    return 0;
}

uint32_t QEL_MemRefIncHookReg(QEL_MemRefIncHook pfnHook) {
    g_pfnRefIncHook.store(pfnHook, std::memory_order_release);
    return 0;
}

uint32_t qelMallocThirdHookSet(QEL_MallocThirdHook pfnHook) {
    g_pfnMallocThirdHook.store(pfnHook, std::memory_order_release);
    return 0;
}

uint32_t qelFreeXHookSet(QEL_FreeHook pfnHook) {
    g_pfnFreeXHook.store(pfnHook, std::memory_order_release);
    return 0;
}

// Only the Third-allocation and FreeX hooks are cleared here. The free, reference-get and
// reference-increment hooks keep what was registered.
uint32_t YRX_MemHookInit(void) {
    uint8_t ucSysPtNo = qelMemPtSysPtNoGet();
    g_ucDefPtNo.store(ucSysPtNo, std::memory_order_relaxed);
    g_ucSecondPtNo.store(ucSysPtNo, std::memory_order_relaxed);
    g_ucThirdPtNo.store(ucSysPtNo, std::memory_order_relaxed);
    g_pfnMallocThirdHook.store(nullptr, std::memory_order_release);
    g_pfnFreeXHook.store(nullptr, std::memory_order_release);
    return 0;
}

namespace {

// A module seen for the first time while the module-ID table exists: its handle is registered.
__attribute__((noinline)) uint32_t qelMidHandleRegister(std::atomic<uint16_t> *pstTable,
                                                        uint32_t uiMid) {
    const uint32_t uiModule = uiMid >> 16;
    char acName[QEL_HANDLE_NAME_LEN];
    QEL_sprintf_s(acName, sizeof(acName), YRX_MID_NAME_PREFIX "%x", uiModule);
    uint32_t uiHandle = 0;
    // On success the handle is cached in the table. If the name is already taken, the existing
    // handle is returned but not cached, so later lookups of this module repeat this registration
    // path. Any other failure falls back to the swapped ID, the same value used without the table.
    uint32_t uiRet = QEL_HandleInitialize(acName, &uiHandle);
    if (uiRet == 0) {
        pstTable[uiModule].store(static_cast<uint16_t>(uiHandle), std::memory_order_relaxed);
        return uiHandle;
    }
    if (uiRet == QEL_HANDLE_ENAME_TAKEN) {
        if (QEL_HandleGetByName(acName, &uiHandle) == 0) {
            return uiHandle;
        }
        YRX_REPORT(QEL_EINVAL, "Get handle by name[%s] failed.", acName);
        return qelMidSwap(uiMid);
    }
    YRX_REPORT(QEL_EINVAL, "create handle for store yrx_mem bitmap mid is error.");
    return qelMidSwap(uiMid);
}

// The handle of a module ID once the module-ID table exists.
__attribute__((noinline)) uint32_t qelMidToHandleByTable(std::atomic<uint16_t> *pstTable,
                                                         uint32_t uiMid) {
    const uint32_t uiModule = uiMid >> 16;
    // An ID whose upper half is 0 comes back unchanged, not swapped, so its table entry 0 is never
    // written.
    if (uiModule == 0) {
        return uiMid;
    }
    const uint16_t usEntry = pstTable[uiModule].load(std::memory_order_relaxed);
    // An entry of 0 means the module has no handle yet, which starts registration.
    return usEntry != 0 ? usEntry : qelMidHandleRegister(pstTable, uiMid);
}

// Every allocation converts its module ID: the conversion without the table (the case of this
// system) is part of it, the rest is kept out of it.
inline uint32_t qelMidToHandle(uint32_t uiMid) {
    // The acquire load pairs with the compare-exchange that publishes the table, so the zeroed
    // entries are visible here.
    std::atomic<uint16_t> *pstTable = g_pstMidTable.load(std::memory_order_acquire);
    return pstTable == nullptr ? qelMidSwap(uiMid) : qelMidToHandleByTable(pstTable, uiMid);
}

// QEL_Malloc once the module-ID table exists.
__attribute__((noinline)) void *qelMallocByTable(std::atomic<uint16_t> *pstTable, uint32_t uiMid,
                                                 size_t uvSize) {
    // Once the table exists, every size takes the general allocation and the slice shortcut in
    // QEL_Malloc is skipped.
    return QEL_MemAlloc(qelMidToHandleByTable(pstTable, uiMid), qelDefPtNo(), uvSize);
}

// QEL_Free with its pre-hook registered.
__attribute__((noinline)) uint32_t qelFreeHooked(QEL_FreeHook pfnHook, void *pvAddr) {
    // The hook receives the address of this local copy, so it can change which pointer gets freed.
    // A result of 0 means nothing is freed here.
    if (pfnHook(&pvAddr) == 0) {
        return 0;
    }
    return QEL_MemFree(0, pvAddr);
}

}  // namespace

uint32_t QEL_ConverMIDTOHandle(uint32_t uiMid) {
    return qelMidToHandle(uiMid);
}

uint32_t QEL_GetHandleByMid(uint32_t uiMid, uint32_t *puiHandle) {
    if (puiHandle == nullptr) {
        YRX_REPORT(QEL_EINVAL, "input pHandle is not NULL.");
        return QEL_EINVAL;
    }
    std::atomic<uint16_t> *pstTable = g_pstMidTable.load(std::memory_order_acquire);
    if (pstTable == nullptr) {
        YRX_REPORT(QEL_EINVAL, "YRX_MEMPT_STATMID is not open.");
        return QEL_EINVAL;
    }
    // IDs with upper half 0 have no table entry and are rejected. For example, 0xFFFF gives 22
    // while 0x10000 reads entry 1.
    if (uiMid <= 0xFFFF) {
        YRX_REPORT(QEL_EINVAL, "invalid Mid %u", uiMid);
        return QEL_EINVAL;
    }
    // Nothing is registered here, unlike QEL_ConverMIDTOHandle, so only modules that have already
    // allocated through the table path are found.
    uint16_t usEntry = pstTable[uiMid >> 16].load(std::memory_order_relaxed);
    if (usEntry == 0) {
        YRX_REPORT(QEL_EINVAL,
                   "This mid[%u] is not alloc memory, so get handle from yrxmem mid bitmap is "
                   "NULL.",
                   uiMid);
        return QEL_EINVAL;
    }
    *puiHandle = usEntry;
    return 0;
}

uint32_t QEL_GetMidByHandle(uint32_t uiHandle, uint16_t *pusMid) {
    if (pusMid == nullptr) {
        YRX_REPORT(QEL_EINVAL, "input pusMid is not NULL.");
        return QEL_EINVAL;
    }
    if (g_pstMidTable.load(std::memory_order_acquire) == nullptr) {
        YRX_REPORT(QEL_EINVAL, "YRX_MEMPT_STATMID is not open.");
        return QEL_EINVAL;
    }
    char acName[QEL_HANDLE_NAME_LEN];
    if (QEL_HandleNameGet(uiHandle, acName) != 0) {
        YRX_REPORT(QEL_EINVAL, "Get handle [%u] name fail.", uiHandle);
        return QEL_EINVAL;
    }
    // The prefix may appear anywhere in the name. The hex after it is the module, which is the
    // upper half of an ID, not the full ID. For example, "YRXS.MID.1a" yields 0x1a.
    const char *pscPrefix = strstr(acName, YRX_MID_NAME_PREFIX);
    unsigned int uiModule = 0;
    if (pscPrefix == nullptr ||
        QEL_sscanf_s(pscPrefix + strlen(YRX_MID_NAME_PREFIX), "%x", &uiModule) != 1 ||
        uiModule > 0xFFFF) {
        YRX_REPORT(QEL_EINVAL, "This handle[%u] cann't convert to a valid mid.", uiHandle);
        return QEL_EINVAL;
    }
    *pusMid = static_cast<uint16_t>(uiModule);
    return 0;
}

// This variant writes no report. Because entry 0 is never written, an ID with upper half 0 always
// gives 22.
uint32_t qelMemHandleOfMid(uint32_t uiMid, uint32_t *puiHandle) {
    std::atomic<uint16_t> *pstTable = g_pstMidTable.load(std::memory_order_acquire);
    if (pstTable == nullptr || puiHandle == nullptr) {
        return QEL_EINVAL;
    }
    uint16_t usEntry = pstTable[uiMid >> 16].load(std::memory_order_relaxed);
    if (usEntry == 0) {
        return QEL_EINVAL;
    }
    *puiHandle = usEntry;
    return 0;
}

// If the table already exists this returns 0 at once. Otherwise the table is built in the system
// partition with handle 0.
uint32_t qelMemMidBitMapCreate(void) {
    if (g_pstMidTable.load(std::memory_order_acquire) != nullptr) {
        return 0;
    }
    const size_t uvBytes = sizeof(std::atomic<uint16_t>) * YRX_MEM_MID_TABLE_NUM;
    void *pvTable = QEL_MemAlloc(0, qelMemPtSysPtNoGet(), uvBytes);
    if (pvTable == nullptr) {
        YRX_REPORT(QEL_ENOMEM, " Alloc Mem(%u) for Mid BitMap failed.",
                   static_cast<unsigned>(uvBytes));
        return QEL_ENOMEM;
    }
    auto *pstTable = static_cast<std::atomic<uint16_t> *>(pvTable);
    for (uint32_t i = 0; i < YRX_MEM_MID_TABLE_NUM; ++i) {
        // The memory arrives raw, so each atomic entry is constructed in place with 0 before the
        // table is published.
        new (&pstTable[i]) std::atomic<uint16_t>(0);
    }
    std::atomic<uint16_t> *pstExpected = nullptr;
    // The acq_rel exchange publishes the fully zeroed table. When two threads race, the one that
    // loses frees its own copy and also returns 0.
    if (!g_pstMidTable.compare_exchange_strong(pstExpected, pstTable, std::memory_order_acq_rel)) {
        QEL_MemFree(0, pvTable);  // another thread built it first
    }
    return 0;
}

void *QEL_Malloc(uint32_t uiMid, size_t uvSize) {
    std::atomic<uint16_t> *pstTable = g_pstMidTable.load(std::memory_order_acquire);
    if (pstTable != nullptr) {
        return qelMallocByTable(pstTable, uiMid, uvSize);
    }
    // Nearly every request is a slice's: straight to its allocation.
    if (uvSize - 1 < QEL_MEMPT_MAX_SLICE_REQUEST) {
        return qelMemAllocSliceRequest(qelMidSwap(uiMid), qelDefPtNo(), uvSize);
    }
    return QEL_MemAlloc(qelMidSwap(uiMid), qelDefPtNo(), uvSize);
}

uint32_t QEL_Free(void *pvAddr) {
    // The acquire load pairs with the release store in QEL_FreeHookReg.
    QEL_FreeHook pfnHook = g_pfnFreeHook.load(std::memory_order_acquire);
    if (pfnHook != nullptr) {
        return qelFreeHooked(pfnHook, pvAddr);
    }
    return QEL_MemFree(0, pvAddr);
}

uint32_t QEL_Free_F(void *pvAddr, const char *pscFile, uint32_t uiLine) {
    // This release ignores the free hook.
    return QEL_MemFree_F(0, pvAddr, pscFile, uiLine);
}

uint32_t QEL_Free_X(void **ppvBuf) {
    if (ppvBuf == nullptr) {
        YRX_REPORT(QEL_EINVAL, "parameter ppBuf is null!");
        return QEL_EINVAL;
    }
    QEL_FreeHook pfnHook = g_pfnFreeXHook.load(std::memory_order_acquire);
    // The hook gets the caller's own pointer slot. When it returns 0, this function leaves *ppvBuf
    // as the hook left it.
    if (pfnHook != nullptr && pfnHook(ppvBuf) == 0) {
        return 0;
    }
    uint32_t uiRet = QEL_MemFree(0, *ppvBuf);
    // The pointer is cleared only after a successful release, so a failed one leaves the caller's
    // pointer in place.
    if (uiRet == 0) {
        *ppvBuf = nullptr;
    }
    return uiRet;
}

void *QEL_Malloc_F(uint32_t uiMid, size_t uvSize, const char *pscFile, uint32_t uiLine) {
    // Without the table the handle is the swapped ID. QEL_MallocHandle_F passes the ID unswapped
    // in that case.
    return QEL_MemAlloc_F(QEL_ConverMIDTOHandle(uiMid), qelDefPtNo(), uvSize, pscFile, uiLine);
}

void *QEL_MallocHandle_F(uint32_t uiMid, size_t uvSize, const char *pscFile, uint32_t uiLine) {
    // Without the module-ID table the ID is passed through as the handle unchanged.
    uint32_t uiHandle = g_pstMidTable.load(std::memory_order_acquire) != nullptr
                            ? QEL_ConverMIDTOHandle(uiMid)
                            : uiMid;
    return QEL_MemAlloc_F(uiHandle, qelDefPtNo(), uvSize, pscFile, uiLine);
}

void *QEL_MallocHandleEx_F(uint32_t uiMid, uint32_t, size_t uvSize, const char *pscFile,
                           uint32_t uiLine) {
    return QEL_MallocHandle_F(uiMid, uvSize, pscFile, uiLine);
}

void *QEL_MallocAlignN_F(uint32_t uiMid, size_t uvSize, uint32_t ulAlignByte, const char *pscFile,
                         uint32_t uiLine) {
    return QEL_MemAllocAlignN_F(QEL_ConverMIDTOHandle(uiMid), qelDefPtNo(), uvSize, ulAlignByte,
                                pscFile, uiLine);
}

void *QEL_MallocZero(uint32_t uiMid, uint32_t, size_t uvSize) {
    void *pvBlock = QEL_Malloc(uiMid, uvSize);
    if (pvBlock != nullptr) {
        // Exactly uvSize bytes are cleared, and only when the allocation succeeded.
        memset(pvBlock, 0, uvSize);
    }
    return pvBlock;
}

void *QEL_MallocZero_F(uint32_t uiMid, uint32_t, size_t uvSize, const char *pscFile,
                       uint32_t uiLine) {
    void *pvBlock = QEL_MallocHandle_F(uiMid, uvSize, pscFile, uiLine);
    if (pvBlock != nullptr) {
        memset(pvBlock, 0, uvSize);
    }
    return pvBlock;
}

void *QEL_MallocSecond(uint32_t uiMid, uint32_t, size_t uvSize) {
    // This uses the second partition number and no hook.
    return QEL_MemAlloc(QEL_ConverMIDTOHandle(uiMid),
                        g_ucSecondPtNo.load(std::memory_order_relaxed), uvSize);
}

void *QEL_MallocThird(uint32_t uiMid, size_t uvSize) {
    QEL_MallocThirdHook pfnHook = g_pfnMallocThirdHook.load(std::memory_order_acquire);
    if (pfnHook != nullptr) {
        // A registered hook replaces the whole allocation, and the third partition number is not
        // used.
        return pfnHook(uiMid, uvSize);
    }
    return QEL_MemAlloc(QEL_ConverMIDTOHandle(uiMid), g_ucThirdPtNo.load(std::memory_order_relaxed),
                        uvSize);
}

void *QEL_Realloc(void *pvAddr, size_t uvSize) {
    // Module 0 converts to handle 0 both with and without the table: it is returned unchanged or
    // swapped to 0.
    return QEL_MemReAlloc(QEL_ConverMIDTOHandle(0), qelDefPtNo(), pvAddr, uvSize);
}

// The fixed sizes go through QEL_Malloc, so they get the same table and slice routing.
void *QEL_Malloc32(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 32);
}
void *QEL_Malloc64(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 64);
}
void *QEL_Malloc128(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 128);
}
void *QEL_Malloc256(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 256);
}
void *QEL_Malloc512(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 512);
}
void *QEL_Malloc1024(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 1024);
}
void *QEL_Malloc2048(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 2048);
}
void *QEL_Malloc4096(uint32_t uiMid) {
    return QEL_Malloc(uiMid, 4096);
}

uint32_t QEL_MemRefGetHooked(void *pvAddr, uint32_t *puiCount) {
    QEL_MemRefGetHook pfnHook = g_pfnRefGetHook.load(std::memory_order_acquire);
    // The partition layer answers when the hook is absent or returns nonzero.
    if (pfnHook != nullptr && pfnHook(pvAddr, puiCount) == 0) {
        return 0;
    }
    return QEL_MemRefGet(pvAddr, puiCount);
}

// The Plain variants bypass the hooks.
uint32_t QEL_MemRefGetPlain(void *pvAddr, uint32_t *puiCount) {
    return QEL_MemRefGet(pvAddr, puiCount);
}

uint32_t QEL_MemRefIncHooked(void *pvAddr) {
    QEL_MemRefIncHook pfnHook = g_pfnRefIncHook.load(std::memory_order_acquire);
    if (pfnHook != nullptr && pfnHook(pvAddr) == 0) {
        return 0;
    }
    return QEL_MemRefInc(pvAddr);
}

uint32_t QEL_MemRefIncPlain(void *pvAddr) {
    return QEL_MemRefInc(pvAddr);
}
