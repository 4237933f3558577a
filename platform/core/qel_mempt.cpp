#include "platform/core/qel_mempt.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/core/q_dlmem.h"
#include "platform/core/q_dlmem_internal.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt_internal.h"

#define MEMPT_FILE "qel_mempt.c"
#define MEMPT_REPORT(code, fmt, ...) MEMPT_REPORT_AS(__func__, MEMPT_FILE, code, fmt, ##__VA_ARGS__)

PtCB *g_pstPtCB = nullptr;
size_t *g_puvPtTotalSize = nullptr;
OSAL_LOCK g_hPtTableLock = 0;
std::atomic<bool> g_bMemPtInitDone{false};
uint8_t g_ucSysPtNo = 0;
FirstPieceBounds g_astFirstPiece[QEL_MEMPT_MAX_PT_NUM];

namespace {

struct AlgoEntry {
    uint32_t uiUsed;
    char acName[QEL_MEMPT_NAME_LEN];
    MemAlgoOps stOps;
};

// The record the automatic append hands to the data-report hook when a piece would exceed the
// partition's maximum size (pointer-sized where it carries the source file name).
struct MemAppendOverReport {
    uint32_t uiCode;
    uint32_t uiReserved;
    uint32_t uiPtNo;
    uint32_t uiLine;
    const char *pscFile;
    uint32_t uiFreeSize;
};

OSAL_LOCK g_hAlgoRegLock = 0;
AlgoEntry g_astAlgo[QEL_MEMPT_MAX_ALGO];
uint32_t g_uiMaxAppendNum = QEL_MEMPT_MAX_APPEND;
uint32_t g_uiFlexDefault = 0;  // automatic append off for every new partition
uint32_t g_uiAppendPosDefault = QEL_MEMPT_APPEND_ON_FAIL;
uint8_t g_ucExtPtNo = 0;

QEL_MemPtPieceFreeHook g_pfnPieceFreeHook = nullptr;
QEL_MemAllocCheckHook g_pfnAllocCheckHook = nullptr;
QEL_MemAllocFailHook g_pfnAllocFailHook = nullptr;
QEL_MemErrHook g_pfnMemErrHook = nullptr;

// Headerless blocks of the system partition, counted under its lock.
uint32_t g_uiDbgNum = 0;
size_t g_uvDbgBytes = 0;

// Instance names of the built-in configuration (instance 1 is the one processed).
constexpr uint32_t kPtInstanceNum = 2;
const char *const g_apscSysPtCfg[kPtInstanceNum] = {nullptr, QEL_MEMPT_SYSPT_NAME};
const char *const g_apscExtPtCfg[kPtInstanceNum] = {nullptr, QEL_MEMPT_EXTPT_NAME};

uintptr_t qelAlignUp(uintptr_t uvValue, uintptr_t uvAlign) {
    return (uvValue + uvAlign - 1) & ~(uvAlign - 1);
}

void qelNameCopy(char *pscDst, const char *pscSrc) {
    size_t uvLen = strnlen(pscSrc, QEL_MEMPT_NAME_LEN - 1);
    memcpy(pscDst, pscSrc, uvLen);
    memset(pscDst + uvLen, 0, QEL_MEMPT_NAME_LEN - uvLen);
}

bool qelNameEqual(const char *pscA, const char *pscB) {
    return strncmp(pscA, pscB, QEL_MEMPT_NAME_LEN - 1) == 0;
}

// Refreshes the usable bytes from the algorithm (the first of its two free-size values).
void qelPtUsableRefresh(PtCB *pstPt) {
    if (pstPt->stOps.pfnGetFreeSize != nullptr) {
        size_t uvUsable = 0;
        size_t uvFree = 0;
        pstPt->stOps.pfnGetFreeSize(pstPt->pvAlgoHandle, &uvUsable, &uvFree);
        pstPt->uvUsableBytes = uvUsable;
    }
}

// Usable less used bytes, as the reports show a partition's free bytes.
size_t qelPtUnusedBytes(const PtCB *pstPt) {
    return pstPt->uvUsableBytes > pstPt->uvUsedBytes ? pstPt->uvUsableBytes - pstPt->uvUsedBytes
                                                     : 0;
}

void qelPieceLinkFirst(PtCB *pstPt, MemPiece *pstPiece) {
    pstPiece->pstNext = pstPt->stRing.pstNext;
    pstPiece->pstPrev = &pstPt->stRing;
    pstPt->stRing.pstNext->pstPrev = pstPiece;
    pstPt->stRing.pstNext = pstPiece;
}

void qelPieceUnlink(MemPiece *pstPiece) {
    pstPiece->pstPrev->pstNext = pstPiece->pstNext;
    pstPiece->pstNext->pstPrev = pstPiece->pstPrev;
    pstPiece->pstNext = nullptr;
    pstPiece->pstPrev = nullptr;
}

void qelPieceRecordWrite(MemPiece *pstPiece, void *pvStart, size_t uvSize, uint8_t ucSource,
                         uint32_t uiKind) {
    memset(static_cast<void *>(pstPiece), 0, QEL_MEMPT_PIECE_RECORD);
    pstPiece->uiMark = QEL_MEMPT_PIECE_MARK;
    pstPiece->pvStart = pvStart;
    pstPiece->uvSize = uvSize;
    pstPiece->uvUsed = 0;
    pstPiece->ucSource = ucSource;
    pstPiece->uiKind = uiKind;
}

// Records a piece appended to a partition whose lock is held, after the algorithm took its area.
void qelPtPieceAdd(PtCB *pstPt, uint8_t ucPtNo, MemPiece *pstPiece, void *pvStart, size_t uvSize,
                   uint8_t ucSource, uint32_t uiKind) {
    qelPieceRecordWrite(pstPiece, pvStart, uvSize, ucSource, uiKind);
    qelPieceLinkFirst(pstPt, pstPiece);
    pstPt->uiAppendNum++;
    uint32_t uiAt = pstPt->uiExtraPieces.load(std::memory_order_relaxed);
    const uintptr_t uvLo = reinterpret_cast<uintptr_t>(pvStart);
    for (; uiAt > 0 && pstPt->astByAddr[uiAt - 1].uvLo > uvLo; --uiAt) {
        pstPt->astByAddr[uiAt] = pstPt->astByAddr[uiAt - 1];
    }
    pstPt->astByAddr[uiAt] = PieceBounds{uvLo, uvLo + uvSize, pstPiece};
    pstPt->uiExtraPieces.fetch_add(1, std::memory_order_release);
    g_puvPtTotalSize[ucPtNo] += uvSize;
    qelPtUsableRefresh(pstPt);
}

// Takes an appended piece out of a partition whose lock is held, after the algorithm gave its
// area back.
void qelPtPieceRemove(PtCB *pstPt, uint8_t ucPtNo, MemPiece *pstPiece) {
    const size_t uvSize = pstPiece->uvSize;
    qelPieceUnlink(pstPiece);
    pstPiece->uiMark = 0;
    pstPt->uiAppendNum--;
    const uint32_t uiNum = pstPt->uiExtraPieces.load(std::memory_order_relaxed);
    uint32_t uiKept = 0;
    for (uint32_t i = 0; i < uiNum; ++i) {
        if (pstPt->astByAddr[i].pstPiece != pstPiece) {
            pstPt->astByAddr[uiKept++] = pstPt->astByAddr[i];
        }
    }
    pstPt->uiExtraPieces.store(uiKept, std::memory_order_release);
    g_puvPtTotalSize[ucPtNo] -= uvSize;
    qelPtUsableRefresh(pstPt);
}

// Splits a piece of memory into its record and the algorithm's area. False when nothing is left
// for the algorithm.
bool qelPieceLayout(void *pvMem, size_t uvSize, MemPiece **ppstPiece, void **ppvArea,
                    size_t *puvAreaSize) {
    uintptr_t uvStart = reinterpret_cast<uintptr_t>(pvMem);
    if (uvSize > UINTPTR_MAX - uvStart) {
        return false;
    }
    uintptr_t uvRecord = qelAlignUp(uvStart, QEL_MEMPT_PIECE_ALIGN);
    uintptr_t uvArea = uvRecord + QEL_MEMPT_PIECE_RECORD;
    uintptr_t uvEnd = (uvStart + uvSize) & ~static_cast<uintptr_t>(QEL_MEMPT_PIECE_ALIGN - 1);
    if (uvRecord < uvStart || uvArea < uvRecord || uvEnd <= uvArea) {
        return false;
    }
    *ppstPiece = reinterpret_cast<MemPiece *>(uvRecord);
    *ppvArea = reinterpret_cast<void *>(uvArea);
    *puvAreaSize = uvEnd - uvArea;
    return true;
}

bool qelRangesOverlap(uintptr_t uvA, size_t uvASize, uintptr_t uvB, size_t uvBSize) {
    return uvA < uvB + uvBSize && uvB < uvA + uvASize;
}

// Tests new memory against every piece of every installed partition; the table lock is held.
bool qelMemOverlapsAnyPiece(const void *pvMem, size_t uvSize) {
    const uintptr_t uvMem = reinterpret_cast<uintptr_t>(pvMem);
    return qelPtForEachLocked(QEL_MEMPT_INVALID_PTNO, [uvMem, uvSize](uint8_t, PtCB *pstPt) {
               MEMPT_FOR_EACH_PIECE(pstPt, pstPiece) {
                   if (pstPiece->uiMark == QEL_MEMPT_PIECE_MARK &&
                       qelRangesOverlap(uvMem, uvSize,
                                        reinterpret_cast<uintptr_t>(pstPiece->pvStart),
                                        pstPiece->uvSize)) {
                       return true;
                   }
               }
               return false;
           }) != QEL_MEMPT_INVALID_PTNO;
}

const AlgoEntry *qelAlgoFind(const char *pscAlgoName) {
    for (const AlgoEntry &stEntry : g_astAlgo) {
        if (stEntry.uiUsed == 1 && qelNameEqual(stEntry.acName, pscAlgoName)) {
            return &stEntry;
        }
    }
    return nullptr;
}

// The further piece that holds a block of a partition whose lock is held, or null for a block of
// the first piece. The first piece keeps no count of its own: the piece list gives it the
// partition's used bytes less those of the others, which is what its count would be, and nothing
// else reads it. So a partition of one piece counts a block once.
__attribute__((noinline)) MemPiece *qelPieceOfBlockGrown(PtCB *pstPt, const void *pvBlock) {
    MemPiece *pstFirst = pstPt->pstFirstPiece;
    const uintptr_t uvAddr = reinterpret_cast<uintptr_t>(pvBlock);
    if (pstFirst->uiMark == QEL_MEMPT_PIECE_MARK && qelPieceHolds(pstFirst, uvAddr)) {
        return nullptr;
    }
    return qelPtExtraPieceHolding(pstPt, uvAddr, uvAddr);
}

inline MemPiece *qelPieceOfBlock(PtCB *pstPt, const void *pvBlock) {
    if (pstPt->uiExtraPieces.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    return qelPieceOfBlockGrown(pstPt, pvBlock);
}

void qelHandleNameOrNull(uint32_t uiHandle, char *pscName) {
    if (QEL_HandleIdValidate(uiHandle) == 0 || QEL_HandleNameGet(uiHandle, pscName) != 0) {
        memcpy(pscName, "null", sizeof("null"));
    }
}

// Appends a piece from the process heap for a request of uvRequest bytes that failed; the
// partition's lock is held. The area size comes back in *puvAppended.
uint32_t qelMemAutoAppend(const char *pscFunc, PtCB *pstPt, uint8_t ucPtNo, size_t uvRequest,
                          size_t *puvAppended) {
    size_t uvPiece =
        pstPt->pfnAppendSize != nullptr ? pstPt->pfnAppendSize(ucPtNo) : pstPt->uvTotalSize / 2;
    if (uvPiece < QEL_MEMPT_MIN_PIECE_SIZE) {
        uvPiece = QEL_MEMPT_MIN_PIECE_SIZE;
    }
    if (uvPiece < uvRequest) {
        if (pstPt->pfnMaxSize != nullptr && pstPt->pfnMaxSize(ucPtNo) < uvRequest) {
            const uint32_t uiFree = qelMemSize32(qelPtFreeBytesLocked(pstPt));
            MemAppendOverReport stReport = {QEL_MEMPT_EAPPEND_BIG,           0,          ucPtNo,
                                            static_cast<uint32_t>(__LINE__), MEMPT_FILE, uiFree};
            g_pfnQelDataReportHook(QEL_LEVEL_ERROR,
                                   static_cast<uint16_t>(QEL_MEMPT_EAPPEND_BIG & 0xFFFF),
                                   QEL_MID_MEMPT, MEMPT_FILE, static_cast<uint16_t>(__LINE__),
                                   &stReport, sizeof(stReport));
            return QEL_EINVAL;
        }
        uvPiece = qelAlignUp(uvRequest, 8);
    }
    if (uvPiece > QEL_MEMPT_MAX_SIZE - QEL_MEMPT_APPEND_OVERHEAD - 8) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "uvAppendSize(%lu) is too large.",
                        static_cast<unsigned long>(uvPiece));
        return QEL_EINVAL;
    }
    uvPiece = qelAlignUp(uvPiece + QEL_MEMPT_APPEND_OVERHEAD, 8);
    void *pvMem = malloc(uvPiece);
    if (pvMem == nullptr) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_ENOMEM, " malloc append size(%lu) failed! ",
                        static_cast<unsigned long>(uvPiece));
        return QEL_ENOMEM;
    }
    MemPiece *pstPiece = nullptr;
    void *pvArea = nullptr;
    size_t uvAreaSize = 0;
    if (!qelPieceLayout(pvMem, uvPiece, &pstPiece, &pvArea, &uvAreaSize)) {
        free(pvMem);
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_MEMPT_EPIECE_SMALL,
                        "The piece size(%lu) is too small.", static_cast<unsigned long>(uvPiece));
        return QEL_EINVAL;
    }
    if (pstPt->stOps.pfnAppend(pstPt->pvAlgoHandle, pvArea, uvAreaSize) != 0) {
        free(pvMem);
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_ECLOSE, "MemPtNo(%u), call pfnAppend fail!",
                        static_cast<unsigned>(ucPtNo));
        return QEL_ECLOSE;
    }
    qelPtPieceAdd(pstPt, ucPtNo, pstPiece, pvMem, uvPiece, QEL_MEMPT_SRC_HEAP,
                  QEL_MEMPT_PIECE_AUTO);
    *puvAppended = uvAreaSize;
    return 0;
}

bool qelAutoAppendAllowed(const PtCB *pstPt) {
    return (pstPt->uiFlexFlags & QEL_MEMPT_FLEX_AUTO) != 0 &&
           pstPt->uiAppendPos == QEL_MEMPT_APPEND_ON_FAIL && pstPt->stOps.pfnAppend != nullptr &&
           pstPt->uiAppendNum < g_uiMaxAppendNum;
}

// Counts a block the algorithm granted as used, in its partition (whose lock is held) and in the
// piece that holds it.
inline void qelPtUsedAdd(PtCB *pstPt, const void *pvUser, size_t uvGranted) {
    pstPt->uvUsedBytes += uvGranted;
    MemPiece *pstPiece = qelPieceOfBlock(pstPt, pvUser);
    if (pstPiece != nullptr) {
        pstPiece->uvUsed += uvGranted;
    }
}

// Counts a block the algorithm released out of use; gives the piece that holds it, or null.
inline MemPiece *qelPtUsedSub(PtCB *pstPt, const void *pvUser, size_t uvReleased) {
    pstPt->uvUsedBytes -= uvReleased;
    MemPiece *pstPiece = qelPieceOfBlock(pstPt, pvUser);
    if (pstPiece != nullptr) {
        pstPiece->uvUsed -= uvReleased;
    }
    return pstPiece;
}

struct PtBlockTaken {
    void *pvUser;        // the algorithm's block, null when none could be had
    size_t uvGranted;    // its granted size
    size_t uvAppended;   // area of a piece appended on the way, 0 when none
    bool bAppendFailed;  // a piece was to be appended and could not be
};

// The rest of qelPtBlockTake once the algorithm had no block: one piece appended, when the
// partition may grow, and the block asked for once more.
__attribute__((noinline)) void qelPtBlockTakeAppending(const char *pscFunc, PtCB *pstPt,
                                                       uint8_t ucPtNo, size_t uvSize,
                                                       PtBlockTaken *pstTaken) {
    if (!qelAutoAppendAllowed(pstPt)) {
        return;
    }
    if (qelMemAutoAppend(pscFunc, pstPt, ucPtNo, uvSize, &pstTaken->uvAppended) != 0) {
        pstTaken->uvAppended = 0;
        pstTaken->bAppendFailed = true;
        return;
    }
    pstTaken->uvGranted = uvSize;
    pstTaken->pvUser = pstPt->stOps.pfnAlloc(pstPt->pvAlgoHandle, &pstTaken->uvGranted);
    if (pstTaken->pvUser != nullptr) {
        qelPtUsedAdd(pstPt, pstTaken->pvUser, pstTaken->uvGranted);
    }
}

// Takes a block of uvSize bytes from a partition whose lock is held and counts it as used. When
// the algorithm has none and the partition may grow, one piece is appended and the block asked
// for once more.
__attribute__((always_inline)) inline PtBlockTaken qelPtBlockTake(const char *pscFunc, PtCB *pstPt,
                                                                  uint8_t ucPtNo, size_t uvSize) {
    PtBlockTaken stTaken{nullptr, uvSize, 0, false};
    // A DLM partition takes the common case itself, without the call through the table.
    if (pstPt->stOps.pfnAlloc == DLM_Alloc) {
        stTaken.pvUser = qelDlmTakeFast(pstPt->pvAlgoHandle, uvSize, &stTaken.uvGranted);
    }
    if (stTaken.pvUser == nullptr) {
        stTaken.pvUser = pstPt->stOps.pfnAlloc(pstPt->pvAlgoHandle, &stTaken.uvGranted);
    }
    if (stTaken.pvUser != nullptr) {
        qelPtUsedAdd(pstPt, stTaken.pvUser, stTaken.uvGranted);
    } else {
        qelPtBlockTakeAppending(pscFunc, pstPt, ucPtNo, uvSize, &stTaken);
    }
    return stTaken;
}

// Gives an emptied automatic piece back to the process heap; the partition's lock is held.
void qelAutoPieceRelease(PtCB *pstPt, uint8_t ucPtNo, MemPiece *pstPiece) {
    if (pstPt->pfnKeepThreshold != nullptr) {
        size_t uvFree = qelPtUnusedBytes(pstPt);
        size_t uvWithout = uvFree > pstPiece->uvSize ? uvFree - pstPiece->uvSize : 0;
        if (pstPt->pfnKeepThreshold(ucPtNo) >= uvWithout) {
            return;
        }
    }
    void *pvArea = reinterpret_cast<char *>(pstPiece) + QEL_MEMPT_PIECE_RECORD;
    if (pstPt->stOps.pfnUnAppend == nullptr ||
        pstPt->stOps.pfnUnAppend(pstPt->pvAlgoHandle, pvArea) != 0) {
        return;
    }
    void *pvStart = pstPiece->pvStart;
    qelPtPieceRemove(pstPt, ucPtNo, pstPiece);
    free(pvStart);
}

uint32_t qelMemPtInitOnce(void) {
    // The configured partition count is a constant of this build; a zero count cannot happen.
    static_assert(QEL_MEMPT_MAX_PT_NUM != 0, "The config QEL_MEMPT_MAX_PT_NUM is zero!");
    g_uiMaxAppendNum = QEL_MEMPT_MAX_APPEND;
    g_uiFlexDefault = 0;
    void *pvTable = calloc(QEL_MEMPT_MAX_PT_NUM, sizeof(PtCB));
    if (pvTable == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EHEAP, "malloc(%lu) for partition control block fail.",
                     static_cast<unsigned long>(QEL_MEMPT_MAX_PT_NUM * sizeof(PtCB)));
        return QEL_MEMPT_EHEAP;
    }
    g_puvPtTotalSize = static_cast<size_t *>(calloc(QEL_MEMPT_MAX_PT_NUM, sizeof(size_t)));
    if (g_puvPtTotalSize == nullptr) {
        free(pvTable);
        MEMPT_REPORT(QEL_MEMPT_EHEAP, "malloc(%lu) for partition total size fail.",
                     static_cast<unsigned long>(QEL_MEMPT_MAX_PT_NUM * sizeof(size_t)));
        return QEL_MEMPT_EHEAP;
    }
    g_pstPtCB = static_cast<PtCB *>(pvTable);
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        PtCB *pstPt = new (&g_pstPtCB[i]) PtCB();
        pstPt->uiConfigured = 1;
        pstPt->stRing.pstNext = &pstPt->stRing;
        pstPt->stRing.pstPrev = &pstPt->stRing;  // the zeroed lock is a free one
    }
    uint32_t uiRet = OSAL_LockCreate(&g_hPtTableLock);
    if (uiRet == 0) {
        uiRet = OSAL_LockCreate(&g_hAlgoRegLock);
    }
    if (uiRet != 0) {
        MEMPT_REPORT(uiRet, "OSAL_LockCreate fail.");
        return uiRet;
    }
    // The failure record of an allocation is built in a buffer of each failing call, so
    // partitions failing at the same moment never share it.
    g_bMemPtInitDone.store(true, std::memory_order_release);

    char acName[QEL_MEMPT_NAME_LEN];
    qelNameCopy(acName, g_apscSysPtCfg[1]);
    if (qelNameEqual(acName, QEL_MEMPT_SYSPT_NAME)) {
        uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
        uiRet = qelMemPtCreatePt("qel_mempt." QEL_MEMPT_SYSPT_NAME, acName, &ucPtNo);
        if (uiRet != 0) {
            MEMPT_REPORT(uiRet, "Create system partion fail.");
            return uiRet;
        }
        g_ucSysPtNo = ucPtNo;
    }
    uint8_t ucSysPtNo = QEL_MEMPT_INVALID_PTNO;
    if (QEL_MemPtNoGet(QEL_MEMPT_SYSPT_NAME, &ucSysPtNo) != 0) {
        QEL_ErrnoSet(QEL_ERROR);
        g_pfnQelPrintHook(QEL_LEVEL_ERROR, 0xFFFF, QEL_MID_MEMPT, MEMPT_FILE,
                          static_cast<uint16_t>(__LINE__),
                          "[Kelta-%s]: Cfgfile Create SYSPT failed!\n", __func__);
        return QEL_ERROR;
    }
    uint32_t uiExtRet = 0;
    qelNameCopy(acName, g_apscExtPtCfg[1]);
    if (!qelNameEqual(acName, QEL_MEMPT_EXTPT_NAME)) {
        uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
        uiExtRet = qelMemPtCreatePt("qel_mempt." QEL_MEMPT_EXTPT_NAME, acName, &ucPtNo);
        if (uiExtRet != 0) {
            MEMPT_REPORT(uiExtRet, "Create Pt %s fail.", acName);
        }
    }
    uint8_t ucExtPtNo = QEL_MEMPT_INVALID_PTNO;
    g_ucExtPtNo = QEL_MemPtNoGet(QEL_MEMPT_EXTPT_NAME, &ucExtPtNo) == 0 ? ucExtPtNo : g_ucSysPtNo;
    if (uiExtRet != 0) {
        MEMPT_REPORT(uiExtRet, "Register box buffer and memory allocate function fail.");
        return uiExtRet;
    }
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Start-up and the algorithm registry
// ---------------------------------------------------------------------------------------------

uint32_t qelMemPtInit(void) {
    // Thread-safe, once per process: later calls (the platform start-up after a test, or a
    // second start-up) get the first call's result.
    static const uint32_t s_uiResult = qelMemPtInitOnce();
    return s_uiResult;
}

uint8_t qelMemPtSysPtNoGet(void) {
    return g_ucSysPtNo;
}

uint8_t qelMemPtExtPtNoGet(void) {
    return g_ucExtPtNo;
}

uint32_t QEL_MemAlgoReg(const char *pscAlgoName, const MemAlgoOps *pstOps) {
    if (pscAlgoName == nullptr || pstOps == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EPARAM, " The parameters(%s) is NULL!",
                     pscAlgoName == nullptr ? "pscAlgoName" : "pstOps");
        return QEL_MEMPT_EPARAM;
    }
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        MEMPT_REPORT(QEL_MEMPT_EPARAM, " Memory module not Init.");
        return QEL_MEMPT_EPARAM;
    }
    PtLockGuard lock(&g_hAlgoRegLock);
    AlgoEntry *pstFree = nullptr;
    for (AlgoEntry &stEntry : g_astAlgo) {
        if (stEntry.uiUsed == 1) {
            if (qelNameEqual(stEntry.acName, pscAlgoName)) {
                QEL_ErrnoSet(QEL_MEMPT_EALGO_EXIST);
                return QEL_MEMPT_EALGO_EXIST;
            }
        } else if (pstFree == nullptr) {
            pstFree = &stEntry;
        }
    }
    if (pstFree == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EALGO_FULL, "The algorithm registry is full, algorithm(%s).",
                     pscAlgoName);
        return QEL_MEMPT_EALGO_FULL;
    }
    if (pstOps->pfnFormat == nullptr || pstOps->pfnAlloc == nullptr || pstOps->pfnFree == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EALGO_SLOT, "Algorithm(%s) lacks pfnFormat, pfnAlloc or pfnFree.",
                     pscAlgoName);
        return QEL_MEMPT_EALGO_SLOT;
    }
    qelNameCopy(pstFree->acName, pscAlgoName);
    pstFree->stOps = *pstOps;
    pstFree->uiUsed = 1;
    return 0;
}

uint32_t qelMemAlgoRegDlm(const char *, const char *pscAlgoName) {
    uint32_t uiRet = QEL_MemAlgoReg(pscAlgoName, DLM_MemAlgoOpsGet());
    return uiRet == QEL_MEMPT_EALGO_EXIST ? 0 : uiRet;
}

// ---------------------------------------------------------------------------------------------
// Partitions
// ---------------------------------------------------------------------------------------------

uint32_t qelMemPtAlloc(size_t uvSize, void **ppvAddr, uint8_t *pucSource) {
    if (uvSize == 0 || ppvAddr == nullptr || pucSource == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EPARAM, "Inval Param uvSize(%lu).",
                     static_cast<unsigned long>(uvSize));
        return QEL_MEMPT_EPARAM;
    }
    void *pvMem = malloc(uvSize);
    if (pvMem == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EHEAP, "malloc(%lu) fail.", static_cast<unsigned long>(uvSize));
        return QEL_MEMPT_EHEAP;
    }
    *ppvAddr = pvMem;
    *pucSource = QEL_MEMPT_SRC_HEAP;
    return 0;
}

void qelMemPtFree(void *pvAddr, size_t, uint8_t ucSource) {
    if (pvAddr != nullptr && ucSource == QEL_MEMPT_SRC_HEAP) {
        free(pvAddr);
    }
}

void *MEMPT_SysMalloc(uint32_t, const size_t *puvSize) {
    if (puvSize == nullptr || *puvSize == 0) {
        return nullptr;
    }
    // The mark takes the last 4 bytes of an 8-byte prefix, so the memory keeps the heap's
    // alignment.
    constexpr size_t kPrefix = 8;
    if (*puvSize > QEL_MEMPT_MAX_SIZE - kPrefix) {
        MEMPT_REPORT(QEL_EINVAL, " uvSize(%lu) is too big.", static_cast<unsigned long>(*puvSize));
        return nullptr;
    }
    char *pcMem = static_cast<char *>(malloc(*puvSize + kPrefix));
    if (pcMem == nullptr) {
        return nullptr;
    }
    const uint32_t uiMark = QEL_MEMPT_SYSMALLOC_MARK;
    memcpy(pcMem + kPrefix - sizeof(uiMark), &uiMark, sizeof(uiMark));
    return pcMem + kPrefix;
}

uint32_t QEL_MemPtCreateEx(const char *pscPtName, const char *pscAlgoName, const void *pvAlgoParam,
                           void *pvAddr, size_t uvSize, uint8_t *pucPtNo) {
    if (pscPtName == nullptr || pscAlgoName == nullptr || pucPtNo == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_EPARAM,
                     "Inval Param pscPtName(0x%p), pscAlgoName(0x%p), pucPtNo(0x%p).",
                     static_cast<const void *>(pscPtName), static_cast<const void *>(pscAlgoName),
                     static_cast<void *>(pucPtNo));
        return QEL_MEMPT_EPARAM;
    }
    *pucPtNo = QEL_MEMPT_INVALID_PTNO;
    if (uvSize < QEL_MEMPT_MIN_PT_SIZE || uvSize > QEL_MEMPT_MAX_SIZE) {
        MEMPT_REPORT(QEL_MEMPT_ESIZE, "The Param uvSize(%lu) is out of range [%lu, %lu].",
                     static_cast<unsigned long>(uvSize),
                     static_cast<unsigned long>(QEL_MEMPT_MIN_PT_SIZE),
                     static_cast<unsigned long>(QEL_MEMPT_MAX_SIZE));
        return QEL_MEMPT_ESIZE;
    }
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        MEMPT_REPORT(QEL_MEMPT_EPARAM, " Memory module not Init.");
        return QEL_MEMPT_EPARAM;
    }
    void *pvMem = pvAddr;
    uint8_t ucSource = QEL_MEMPT_SRC_CALLER;
    if (pvMem == nullptr) {
        uint32_t uiRet = qelMemPtAlloc(uvSize, &pvMem, &ucSource);
        if (uiRet != 0) {
            return uiRet;
        }
    }
    PtLockGuard tableLock(&g_hPtTableLock);
    uint32_t uiRet = 0;
    PtCB *pstFree = nullptr;
    uint8_t ucFreeNo = QEL_MEMPT_INVALID_PTNO;
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM && uiRet == 0; ++i) {
        PtCB *pstPt = &g_pstPtCB[i];
        if (!qelPtInstalled(pstPt)) {
            if (pstFree == nullptr) {
                pstFree = pstPt;
                ucFreeNo = i;
            }
        } else if (qelNameEqual(pstPt->acName, pscPtName)) {
            MEMPT_REPORT(QEL_MEMPT_EEXIST, "MemPt(%s) already exists.", pscPtName);
            uiRet = QEL_MEMPT_EEXIST;
        }
    }
    if (uiRet == 0 && qelMemOverlapsAnyPiece(pvMem, uvSize)) {
        MEMPT_REPORT(QEL_MEMPT_EOVERLAP, "The memory(0x%p) overlaps a piece of a partition.",
                     pvMem);
        uiRet = QEL_MEMPT_EOVERLAP;
    }
    if (uiRet == 0 && pstFree == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_ENO_PTCB, "No free partition control block for MemPt(%s).",
                     pscPtName);
        uiRet = QEL_MEMPT_ENO_PTCB;
    }
    const AlgoEntry *pstAlgo = nullptr;
    if (uiRet == 0) {
        PtLockGuard algoLock(&g_hAlgoRegLock);
        pstAlgo = qelAlgoFind(pscAlgoName);
        if (pstAlgo == nullptr) {
            MEMPT_REPORT(QEL_MEMPT_EALGO_NONE, "The algorithm(%s) is not registered.", pscAlgoName);
            uiRet = QEL_MEMPT_EALGO_NONE;
        }
    }
    MemPiece *pstPiece = nullptr;
    void *pvArea = nullptr;
    size_t uvAreaSize = 0;
    if (uiRet == 0 && !qelPieceLayout(pvMem, uvSize, &pstPiece, &pvArea, &uvAreaSize)) {
        MEMPT_REPORT(QEL_MEMPT_ESIZE, "The memory(0x%p) size(%lu) is too small.", pvMem,
                     static_cast<unsigned long>(uvSize));
        uiRet = QEL_MEMPT_ESIZE;
    }
    void *pvHandle = nullptr;
    if (uiRet == 0) {
        pvHandle = pstAlgo->stOps.pfnFormat(pvArea, uvAreaSize, pvAlgoParam);
        if (pvHandle == nullptr) {
            MEMPT_REPORT(QEL_MEMPT_EFORMAT, "MemPt(%s), call pfnFormat fail.", pscPtName);
            uiRet = QEL_MEMPT_EFORMAT;
        } else if (pstAlgo->stOps.pfnFormat == DLM_Format) {
            // A page emptied by one release is then not given back and made anew by the next
            // allocation; the figures are those of a page given back.
            qelDlmSparePagesKeep(pvHandle, true);
        }
    }
    if (uiRet != 0) {
        qelMemPtFree(ucSource == QEL_MEMPT_SRC_HEAP ? pvMem : nullptr, uvSize, ucSource);
        return uiRet;
    }
    PtCB *pstPt = pstFree;
    {
        PtGuard lock(pstPt);
        qelNameCopy(pstPt->acName, pscPtName);
        qelNameCopy(pstPt->acAlgoName, pstAlgo->acName);
        pstPt->stOps = pstAlgo->stOps;
        pstPt->pvAlgoHandle = pvHandle;
        pstPt->uvUsableBytes = uvAreaSize;
        qelPtUsableRefresh(pstPt);
        qelPieceRecordWrite(pstPiece, pvMem, uvSize, ucSource, QEL_MEMPT_PIECE_FIRST);
        pstPt->stRing.pstNext = &pstPt->stRing;
        pstPt->stRing.pstPrev = &pstPt->stRing;
        qelPieceLinkFirst(pstPt, pstPiece);
        pstPt->pstFirstPiece = pstPiece;
        pstPt->uiAppendNum = 0;
        pstPt->uiAppendPos = g_uiAppendPosDefault;
        pstPt->uiFlexFlags = g_uiFlexDefault;
        pstPt->pfnAppendSize = nullptr;
        pstPt->pfnKeepThreshold = nullptr;
        pstPt->pfnMaxSize = nullptr;
        pstPt->uvTotalSize = uvSize;
        pstPt->uvUsedBytes = 0;
        pstPt->uiExtraPieces.store(0, std::memory_order_relaxed);
        if (pstAlgo->stOps.pfnAlloc == DLM_Alloc && pstAlgo->stOps.pfnFree == DLM_Free &&
            qeldlm::GeometryOf(static_cast<const qeldlm::DlmCtrl *>(pvHandle)) ==
                qeldlm::kDefaultGeometry) {
            const qeldlm::DlmCtrl *pstCtrl = static_cast<const qeldlm::DlmCtrl *>(pvHandle);
            pstPt->pvDlmCtrl = pvHandle;
            pstPt->uvDlmHeapLo = reinterpret_cast<uintptr_t>(qeldlm::HeapStartOf(pstCtrl));
            pstPt->uvDlmHeapSpan =
                qelHeapCapacity(pstCtrl->pHeap) - QEL_DLM_BLOCK_HEADER - QEL_MEMPT_BLOCK_HDR_SIZE;
        } else {
            pstPt->pvDlmCtrl = nullptr;
            pstPt->uvDlmHeapLo = 0;
            pstPt->uvDlmHeapSpan = 0;
        }
        qelFirstPieceSet(ucFreeNo, reinterpret_cast<uintptr_t>(pvMem),
                         reinterpret_cast<uintptr_t>(pvMem) + uvSize);
        g_puvPtTotalSize[ucFreeNo] = uvSize;
        pstPt->uiInstalled.store(QEL_MEMPT_INSTALLED, std::memory_order_release);
    }
    *pucPtNo = ucFreeNo;
    return 0;
}

uint32_t qelMemPtCreatePt(const char *, const char *pscPtName, uint8_t *pucPtNo) {
    uint32_t uiRet = qelMemAlgoRegDlm("qel_memdlm." DLM_ALGO_NAME, DLM_ALGO_NAME);
    if (uiRet == 0) {
        uiRet = QEL_MemPtCreateEx(pscPtName, DLM_ALGO_NAME, nullptr, nullptr, QEL_MEMPT_SYSPT_SIZE,
                                  pucPtNo);
    }
    if (uiRet != 0) {
        QEL_ErrnoSet(uiRet);
        g_pfnQelPrintHook(QEL_LEVEL_ERROR, static_cast<uint16_t>(uiRet & 0xFFFF),
                          qelReportModule(uiRet, QEL_MID_MEMPT), MEMPT_FILE,
                          static_cast<uint16_t>(__LINE__), "[Kelta-%s]:Create Pt %s Failed\n",
                          __func__, pscPtName == nullptr ? "null" : pscPtName);
        return uiRet;
    }
    g_pstPtCB[*pucPtNo].uiConfigured = 1;
    return 0;
}

uint32_t QEL_MemPtAppend(uint8_t ucPtNo, void *pvAddr, size_t uvSize) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM) {
        MEMPT_REPORT(QEL_MEMPT_EPARAM, "Inval Param ucPtNo(%u).", static_cast<unsigned>(ucPtNo));
        return QEL_MEMPT_EPARAM;
    }
    if (uvSize < QEL_MEMPT_MIN_PIECE_SIZE || uvSize > QEL_MEMPT_MAX_SIZE) {
        MEMPT_REPORT(QEL_MEMPT_EPIECE_SMALL, "The piece size(%lu) is out of range.",
                     static_cast<unsigned long>(uvSize));
        return QEL_MEMPT_EPIECE_SMALL;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "MemPt(%u) is not installed.", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    void *pvMem = pvAddr;
    uint8_t ucSource = QEL_MEMPT_SRC_CALLER;
    // Caller memory is tested for overlap under the table lock, held to the end so that no
    // other piece can arrive in between.
    bool bTableLocked = false;
    if (pvMem != nullptr) {
        OSAL_LockLock(&g_hPtTableLock);
        bTableLocked = true;
        if (qelMemOverlapsAnyPiece(pvMem, uvSize)) {
            OSAL_LockUnlock(&g_hPtTableLock, 0);
            MEMPT_REPORT(QEL_MEMPT_EOVERLAP, "The memory(0x%p) overlaps a piece of a partition.",
                         pvMem);
            return QEL_MEMPT_EOVERLAP;
        }
    } else {
        uint32_t uiRet = qelMemPtAlloc(uvSize, &pvMem, &ucSource);
        if (uiRet != 0) {
            return uiRet;
        }
    }
    uint32_t uiRet = 0;
    MemPiece *pstPiece = nullptr;
    void *pvArea = nullptr;
    size_t uvAreaSize = 0;
    if (!qelPieceLayout(pvMem, uvSize, &pstPiece, &pvArea, &uvAreaSize)) {
        MEMPT_REPORT(QEL_MEMPT_EPIECE_SMALL, "The piece size(%lu) is too small.",
                     static_cast<unsigned long>(uvSize));
        uiRet = QEL_MEMPT_EPIECE_SMALL;
    }
    if (uiRet == 0) {
        PtGuard lock(pstPt);
        if (!qelPtInstalled(pstPt)) {
            MEMPT_REPORT(QEL_EINVAL, "MemPt(%u) is not installed.", static_cast<unsigned>(ucPtNo));
            uiRet = QEL_EINVAL;
        } else if (pstPt->stOps.pfnAppend == nullptr) {
            MEMPT_REPORT(QEL_MEMPT_ENO_APPEND, "MemPtNo(%u), the algorithm has no pfnAppend.",
                         static_cast<unsigned>(ucPtNo));
            uiRet = QEL_MEMPT_ENO_APPEND;
        } else if (g_uiMaxAppendNum != 0 && pstPt->uiAppendNum >= g_uiMaxAppendNum) {
            MEMPT_REPORT(QEL_MEMPT_EAPPEND_MAX,
                         "the current used append num in MemPtNo(%u) is %u, it has exceed the max "
                         "mem append num(%u)",
                         static_cast<unsigned>(ucPtNo), pstPt->uiAppendNum, g_uiMaxAppendNum);
            uiRet = QEL_MEMPT_EAPPEND_MAX;
        } else {
            uint32_t uiAlgoRet = pstPt->stOps.pfnAppend(pstPt->pvAlgoHandle, pvArea, uvAreaSize);
            if (uiAlgoRet != 0) {
                QEL_ErrnoSet(uiAlgoRet);
                MEMPT_REPORT(QEL_MEMPT_EAPPEND, "MemPtNo(%u), call pfnAppend fail.",
                             static_cast<unsigned>(ucPtNo));
                uiRet = QEL_MEMPT_EAPPEND;
            } else {
                qelPtPieceAdd(
                    pstPt, ucPtNo, pstPiece, pvMem, uvSize, ucSource,
                    ucSource == QEL_MEMPT_SRC_CALLER ? QEL_MEMPT_PIECE_USER : QEL_MEMPT_PIECE_AUTO);
                pstPt->uiFlexFlags |= QEL_MEMPT_FLEX_APPENDED;
            }
        }
    }
    if (bTableLocked) {
        OSAL_LockUnlock(&g_hPtTableLock, 0);
    }
    if (uiRet != 0) {
        qelMemPtFree(ucSource == QEL_MEMPT_SRC_HEAP ? pvMem : nullptr, uvSize, ucSource);
    }
    return uiRet;
}

uint32_t QEL_MemPtAutoFlexSetEx(uint8_t ucPtNo, uint32_t uiSwitch, uint32_t enPosition,
                                QEL_MemPtAppendSizeFn pfnAppendSize,
                                QEL_MemPtKeepThresholdFn pfnKeepThreshold,
                                QEL_MemPtMaxSizeFn pfnMaxSize) {
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid PtNo(%u).", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (uiSwitch != 0 && enPosition != QEL_MEMPT_APPEND_ON_FAIL &&
        enPosition != QEL_MEMPT_APPEND_NEVER) {
        MEMPT_REPORT(QEL_EINVAL, "Inval Param enPosition(%u).", enPosition);
        return QEL_EINVAL;
    }
    PtGuard lock(pstPt);
    if (!qelPtInstalled(pstPt)) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid PtNo(%u).", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (uiSwitch == 0) {
        pstPt->uiFlexFlags = pstPt->uiAppendNum != 0 ? QEL_MEMPT_FLEX_APPENDED : 0;
        return 0;
    }
    pstPt->uiFlexFlags |= QEL_MEMPT_FLEX_AUTO;
    pstPt->uiAppendPos =
        enPosition == QEL_MEMPT_APPEND_NEVER && g_uiAppendPosDefault == QEL_MEMPT_APPEND_NEVER
            ? QEL_MEMPT_APPEND_NEVER
            : QEL_MEMPT_APPEND_ON_FAIL;
    pstPt->pfnAppendSize = pfnAppendSize;
    pstPt->pfnKeepThreshold = pfnKeepThreshold;
    pstPt->pfnMaxSize = pfnMaxSize;
    return 0;
}

uint32_t QEL_MemPtAutoFlexSet(uint8_t ucPtNo, uint32_t uiSwitch, uint32_t enPosition,
                              QEL_MemPtAppendSizeFn pfnAppendSize,
                              QEL_MemPtKeepThresholdFn pfnKeepThreshold) {
    return QEL_MemPtAutoFlexSetEx(ucPtNo, uiSwitch, enPosition, pfnAppendSize, pfnKeepThreshold,
                                  pfnAppendSize);
}

uint32_t QEL_MemPtShrink(uint8_t ucPtNo, void *pvAddr) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM) {
        MEMPT_REPORT(QEL_EINVAL, "Inval Param ucPtNo(%u).", static_cast<unsigned>(ucPtNo));
        return 0;
    }
    if (pvAddr == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u), the Param pAddr is null.",
                     static_cast<unsigned>(ucPtNo));
        return 0;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "MemPt(%u) is not installed.", static_cast<unsigned>(ucPtNo));
        return 0;
    }
    PtGuard lock(pstPt);
    MEMPT_FOR_EACH_PIECE(pstPt, pstPiece) {
        if (pstPiece->uiMark != QEL_MEMPT_PIECE_MARK || pstPiece->pvStart != pvAddr) {
            continue;
        }
        if (pstPiece->uiKind != QEL_MEMPT_PIECE_USER || pstPiece->uvUsed != 0 ||
            pstPt->stOps.pfnUnAppend == nullptr) {
            return 0;
        }
        void *pvArea = reinterpret_cast<char *>(pstPiece) + QEL_MEMPT_PIECE_RECORD;
        if (pstPt->stOps.pfnUnAppend(pstPt->pvAlgoHandle, pvArea) != 0) {
            return 0;
        }
        qelPtPieceRemove(pstPt, ucPtNo, pstPiece);
        bool bUserLeft = false;
        MEMPT_FOR_EACH_PIECE(pstPt, pstOther) {
            if (pstOther->uiKind == QEL_MEMPT_PIECE_USER) {
                bUserLeft = true;
            }
        }
        if (!bUserLeft) {
            pstPt->uiFlexFlags &= ~QEL_MEMPT_FLEX_APPENDED;
        }
        return 1;
    }
    return 0;
}

uint32_t QEL_MemPtDelete(uint8_t ucPtNo) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM) {
        MEMPT_REPORT(QEL_EINVAL, "MaxPtNum(%u), inval param ucPtNo(%u).",
                     static_cast<unsigned>(QEL_MEMPT_MAX_PT_NUM), static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (ucPtNo == g_ucSysPtNo) {
        MEMPT_REPORT(QEL_EINVAL,
                     "Can't delete the system memory partition(%u), inval param ucPtNo(%u).",
                     static_cast<unsigned>(g_ucSysPtNo), static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "ucPtNo(%u) is not installed.", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    MemPiece stDetached;
    stDetached.pstNext = &stDetached;
    stDetached.pstPrev = &stDetached;
    MemAlgoUnAppendFn pfnUnAppend = nullptr;
    void *pvHandle = nullptr;
    {
        PtLockGuard tableLock(&g_hPtTableLock);
        PtGuard lock(pstPt);
        if (!qelPtInstalled(pstPt)) {
            MEMPT_REPORT(QEL_EINVAL, "ucPtNo(%u) is not installed.", static_cast<unsigned>(ucPtNo));
            return QEL_EINVAL;
        }
        if (pstPt->uvUsedBytes != 0) {
            MEMPT_REPORT(QEL_MEMPT_EBUSY, "ucPtNo(%u) have %lu Bytes used memory.",
                         static_cast<unsigned>(ucPtNo),
                         static_cast<unsigned long>(pstPt->uvUsedBytes));
            return QEL_MEMPT_EBUSY;
        }
        MEMPT_FOR_EACH_PIECE(pstPt, pstPiece) {
            if (pstPiece->uiMark != QEL_MEMPT_PIECE_MARK) {
                MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) piece(0x%p) was damaged.",
                             static_cast<unsigned>(ucPtNo), static_cast<void *>(pstPiece));
                return QEL_EINVAL;
            }
        }
        pstPt->uiInstalled.store(0, std::memory_order_release);
        qelFirstPieceSet(ucPtNo, 0, 0);
        pfnUnAppend = pstPt->stOps.pfnUnAppend;
        pvHandle = pstPt->pvAlgoHandle;
        if (pstPt->stRing.pstNext != &pstPt->stRing) {
            stDetached.pstNext = pstPt->stRing.pstNext;
            stDetached.pstPrev = pstPt->stRing.pstPrev;
            stDetached.pstNext->pstPrev = &stDetached;
            stDetached.pstPrev->pstNext = &stDetached;
        }
        pstPt->stRing.pstNext = &pstPt->stRing;
        pstPt->stRing.pstPrev = &pstPt->stRing;
        pstPt->pstFirstPiece = nullptr;
        pstPt->pvDlmCtrl = nullptr;
        pstPt->uvDlmHeapLo = 0;
        pstPt->uvDlmHeapSpan = 0;
        memset(&pstPt->stOps, 0, sizeof(pstPt->stOps));
        pstPt->uiFlexFlags = 0;
        pstPt->pvAlgoHandle = nullptr;
        pstPt->uvUsedBytes = 0;
        pstPt->uvUsableBytes = 0;
        pstPt->uvTotalSize = 0;
        pstPt->uiAppendNum = 0;
        pstPt->uiAppendPos = 0;
        pstPt->pfnAppendSize = nullptr;
        pstPt->pfnKeepThreshold = nullptr;
        pstPt->pfnMaxSize = nullptr;
        pstPt->uiConfigured = 0;
        pstPt->uiExtraPieces.store(0, std::memory_order_relaxed);
        memset(pstPt->acName, 0, sizeof(pstPt->acName));
        memset(pstPt->acAlgoName, 0, sizeof(pstPt->acAlgoName));
        g_puvPtTotalSize[ucPtNo] = 0;
    }
    // The pieces go back outside the locks; the record lies inside the memory it describes, so
    // each is read before its memory is released.
    MemPiece *pstPiece = stDetached.pstNext;
    while (pstPiece != &stDetached) {
        MemPiece *pstNext = pstPiece->pstNext;
        if (pstPiece->uiKind == QEL_MEMPT_PIECE_AUTO && pstPiece->uvUsed == 0 &&
            pfnUnAppend != nullptr) {
            pfnUnAppend(pvHandle, reinterpret_cast<char *>(pstPiece) + QEL_MEMPT_PIECE_RECORD);
        }
        void *pvStart = pstPiece->pvStart;
        size_t uvSize = pstPiece->uvSize;
        uint8_t ucSource = pstPiece->ucSource;
        pstPiece->uiMark = 0;
        qelMemPtFree(pvStart, uvSize, ucSource);
        pstPiece = pstNext;
    }
    return 0;
}

uint32_t QEL_MemPtNoGet(const char *pscPtName, uint8_t *pucPtNo) {
    if (pscPtName == nullptr || pucPtNo == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!",
                     pscPtName == nullptr ? "pszPtName" : "pucPtNo");
        return QEL_EINVAL;
    }
    *pucPtNo = QEL_MEMPT_INVALID_PTNO;
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return QEL_ERROR;
    }
    PtLockGuard tableLock(&g_hPtTableLock);
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        if (qelPtInstalled(&g_pstPtCB[i]) && qelNameEqual(g_pstPtCB[i].acName, pscPtName)) {
            *pucPtNo = i;
            return 0;
        }
    }
    return QEL_ERROR;
}

namespace {

// Whether a partition's pieces hold [uvLow, uvAddr). The first piece is looked at without the
// partition's lock, further pieces under it (bLockHeld: the caller holds it already). With
// bKeepLock a partition that holds the range comes back locked.
bool qelPtHoldsRange(uint8_t ucPtNo, uintptr_t uvLow, uintptr_t uvAddr, bool bLockHeld,
                     bool bKeepLock) {
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    const bool bFirst = qelFirstPieceHolds(ucPtNo, uvLow, uvAddr);
    if (!bFirst && pstPt->uiExtraPieces.load(std::memory_order_acquire) == 0) {
        return false;
    }
    const bool bLocking = !bLockHeld && (!bFirst || bKeepLock);
    if (bLocking) {
        qelPtLock(pstPt);
    }
    const bool bFound = bFirst || qelPtExtraPieceHolding(pstPt, uvLow, uvAddr) != nullptr;
    if (bLocking && !(bFound && bKeepLock)) {
        qelPtUnlock(pstPt);
    }
    return bFound;
}

uint8_t qelMemPtOwnerFind(uintptr_t uvAddr, size_t uvBefore, uint8_t ucLockedPtNo, bool bKeepLock) {
    if (!g_bMemPtInitDone.load(std::memory_order_acquire) || uvAddr < uvBefore) {
        return QEL_MEMPT_INVALID_PTNO;
    }
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        PtCB *pstPt = &g_pstPtCB[i];
        if (qelPtInstalled(pstPt) &&
            qelPtHoldsRange(i, uvAddr - uvBefore, uvAddr, i == ucLockedPtNo, bKeepLock)) {
            return i;
        }
    }
    return QEL_MEMPT_INVALID_PTNO;
}

}  // namespace

uint8_t qelMemPtOwnerGet(uintptr_t uvAddr, size_t uvBefore, uint8_t ucLockedPtNo) {
    return qelMemPtOwnerFind(uvAddr, uvBefore, ucLockedPtNo, false);
}

uint8_t qelMemPtHolding(uintptr_t uvAddr, uint8_t ucLockedPtNo, const char *pscFunc) {
    return qelPtForEachLocked(ucLockedPtNo, [uvAddr, pscFunc](uint8_t i, PtCB *pstPt) {
        MemPiece *pstDamaged = nullptr;
        const bool bHolds = qelPtPieceHolding(pstPt, uvAddr, &pstDamaged) != nullptr;
        if (pstDamaged != nullptr) {
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "MemPtNo(%u) piece(0x%p) was damaged.",
                            static_cast<unsigned>(i), static_cast<void *>(pstDamaged));
        }
        return bHolds;
    });
}

uint32_t QEL_MemPtFind(const void *pvAddr, uint8_t *pucPtNo, uint8_t ucLockedPtNo) {
    if (pvAddr == nullptr || pucPtNo == nullptr ||
        !g_bMemPtInitDone.load(std::memory_order_acquire)) {
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    const uint8_t ucFound =
        qelMemPtHolding(reinterpret_cast<uintptr_t>(pvAddr), ucLockedPtNo, __func__);
    if (ucFound != QEL_MEMPT_INVALID_PTNO) {
        *pucPtNo = ucFound;
        return 0;
    }
    QEL_ErrnoSet(QEL_EINVAL);
    return QEL_EINVAL;
}

uint32_t QEL_MemPtIsInstalled(uint8_t ucPtNo) {
    return qelPtGet(ucPtNo) != nullptr ? 1 : 0;
}

uint32_t qelMemPtIsInstalled(uint8_t ucPtNo) {
    return QEL_MemPtIsInstalled(ucPtNo);
}

uint32_t QEL_MemPtAppendPositionSetAll(uint32_t enPosition) {
    if (g_uiFlexDefault == 0 || !g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return 0;
    }
    g_uiAppendPosDefault = enPosition;
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        PtGuard lock(&g_pstPtCB[i]);
        g_pstPtCB[i].uiAppendPos = enPosition;
    }
    return QEL_MEMPT_MAX_PT_NUM;
}

uint32_t QEL_MemPtPieceFreeHookReg(QEL_MemPtPieceFreeHook pfnHook) {
    g_pfnPieceFreeHook = pfnHook;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------------------

uint32_t QEL_MemAllocCheckHookReg(QEL_MemAllocCheckHook pfnHook) {
    g_pfnAllocCheckHook = pfnHook;
    return 0;
}

uint32_t QEL_MemAllocFailHookReg(QEL_MemAllocFailHook pfnHook) {
    g_pfnAllocFailHook = pfnHook;
    return 0;
}

uint32_t QEL_MemErrHookReg(QEL_MemErrHook pfnHook) {
    g_pfnMemErrHook = pfnHook;
    return 0;
}

namespace {

// qelMemBlockFind for a pointer whose block is not named by a header inside the first pieces:
// found by address.
__attribute__((noinline)) uintptr_t qelMemBlockFindByAddr(uintptr_t uvAddr, uint8_t *pucPtNo,
                                                          uint32_t *puiHeader, bool bKeepLock) {
    const size_t uvBefore = QEL_MEMPT_BLOCK_HDR_SIZE + QEL_DLM_BLOCK_HEADER;
    const uint8_t ucPtNo = qelMemPtOwnerFind(uvAddr, uvBefore, QEL_MEMPT_INVALID_PTNO, bKeepLock);
    if (ucPtNo == QEL_MEMPT_INVALID_PTNO) {
        return 0;
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    uint32_t uiWord = 0;
    memcpy(&uiWord, reinterpret_cast<const void *>(uvAddr - sizeof(uint32_t)), sizeof(uiWord));
    // A block that was not moved for alignment has its header in that very word.
    uintptr_t uvBlock = uvAddr;
    uint32_t uiHeader = uiWord;
    bool bOk = true;
    if ((uiWord & QEL_MEMPT_ALIGN_MARK) == QEL_MEMPT_ALIGN_MARK &&
        (uiWord & ~QEL_MEMPT_ALIGN_OFFSET_MASK) == QEL_MEMPT_ALIGN_MARK) {
        // The block itself lies in the same partition (pieces of two partitions never overlap).
        uvBlock = uvAddr - ((uiWord & QEL_MEMPT_ALIGN_OFFSET_MASK) >> 12);
        bOk = uvBlock >= uvBefore &&
              qelPtHoldsRange(ucPtNo, uvBlock - uvBefore, uvBlock, bKeepLock, false);
        if (bOk) {
            memcpy(&uiHeader, reinterpret_cast<const void *>(uvBlock - sizeof(uint32_t)),
                   sizeof(uiHeader));
        }
    }
    bOk = bOk && QEL_MemBlockHeaderIs(uiHeader) && QEL_MemBlockHeaderPtNo(uiHeader) == ucPtNo;
    if (!bOk) {
        if (bKeepLock) {
            qelPtUnlock(pstPt);
        }
        return 0;
    }
    *pucPtNo = ucPtNo;
    *puiHeader = uiHeader;
    return uvBlock;
}

// qelMemBlockResolve; with bKeepLock a block's partition comes back locked, so that a release
// finds its partition and takes its lock once.
__attribute__((always_inline)) inline uintptr_t qelMemBlockFind(const void *pvAddr,
                                                                uint8_t *pucPtNo,
                                                                uint32_t *puiHeader,
                                                                bool bKeepLock) {
    const uintptr_t uvAddr = reinterpret_cast<uintptr_t>(pvAddr);
    // Every header and mark word is 4-byte aligned in front of an 8-byte aligned pointer.
    if (uvAddr == 0 || (uvAddr & 3) != 0) {
        return 0;
    }
    // The algorithm reads its own header in front of the partition block header, so a block
    // has at least both headers of its piece in front of it; an aligned block has more.
    const size_t uvBefore = QEL_MEMPT_BLOCK_HDR_SIZE + QEL_DLM_BLOCK_HEADER;
    // A block in a partition's first piece is found by the piece's bounds, and then the word in
    // front of it, which lies inside that piece, must be a header that names the partition.
    // Everything else is found by address, as are blocks of further pieces and aligned blocks,
    // whose word in front is a mark. Memory outside every piece is never read: it may be the C
    // heap's, or given back already.
    const uint8_t ucFirst = qelFirstPieceOwner(uvAddr, uvBefore);
    if (ucFirst != QEL_MEMPT_INVALID_PTNO) {
        uint32_t uiWord = 0;
        memcpy(&uiWord, reinterpret_cast<const void *>(uvAddr - sizeof(uint32_t)), sizeof(uiWord));
        PtCB *pstPt = &g_pstPtCB[ucFirst];
        if (QEL_MemBlockHeaderIs(uiWord) && QEL_MemBlockHeaderPtNo(uiWord) == ucFirst &&
            qelPtInstalled(pstPt)) {
            if (bKeepLock) {
                qelPtLock(pstPt);
            }
            *pucPtNo = ucFirst;
            *puiHeader = uiWord;
            return uvAddr;
        }
    }
    return qelMemBlockFindByAddr(uvAddr, pucPtNo, puiHeader, bKeepLock);
}

}  // namespace

uintptr_t qelMemBlockResolve(const void *pvAddr, uint8_t *pucPtNo, uint32_t *puiHeader) {
    return qelMemBlockFind(pvAddr, pucPtNo, puiHeader, false);
}

namespace {

// What the failure record of an allocation shows of its partition, read under the lock.
struct PtFailView {
    char acName[QEL_MEMPT_NAME_LEN];
    size_t uvUsable;
    size_t uvUnused;
    uint32_t uiFlexAuto;
    uint32_t uiAppendNum;
};

// Reads what a failure record shows of a partition whose lock is held, then releases the lock:
// the record is formatted and reported without it.
__attribute__((cold, noinline)) PtFailView qelPtFailViewTake(PtCB *pstPt) {
    PtFailView stView;
    memcpy(stView.acName, pstPt->acName, sizeof(stView.acName));
    stView.uvUsable = pstPt->uvUsableBytes;
    stView.uvUnused = qelPtUnusedBytes(pstPt);
    stView.uiFlexAuto = pstPt->uiFlexFlags & QEL_MEMPT_FLEX_AUTO;
    stView.uiAppendNum = pstPt->uiAppendNum;
    qelPtUnlock(pstPt);
    return stView;
}

// Reports a failed allocation and calls the failure hooks; the partition's lock is no longer
// held. Kept apart so that the allocation itself carries no report buffers.
__attribute__((cold, noinline)) void qelMemAllocFailReport(const char *pscFunc, bool bFileVariant,
                                                           const PtFailView &stView,
                                                           uint32_t uiHandle, uint8_t ucPtNo,
                                                           size_t uvSize, size_t uvAppended,
                                                           const char *pscFile, uint32_t uiLine) {
    char acHandleName[QEL_HANDLE_NAME_LEN];
    qelHandleNameOrNull(uiHandle & 0xFFFF, acHandleName);
    char acRecord[QEL_MEMPT_FAIL_RECORD_LEN];
    if (bFileVariant) {
        QEL_snprintf_s(acRecord, sizeof(acRecord), sizeof(acRecord) - 1,
                       "[KELTA-%s]:alloc size(%lu) failed info.\r\nPtNo=%u,PtName=%s,"
                       "PtTotalSize=%lu,PtFreeSize=%lu\r\nAppendSwitch=%u,AppendNum=%u,"
                       "AppendedSize=%u\r\nHandle=%u,HandleName=%s,AllocFile[Line]=%s[%u]",
                       pscFunc, static_cast<unsigned long>(uvSize), static_cast<unsigned>(ucPtNo),
                       stView.acName, static_cast<unsigned long>(stView.uvUsable),
                       static_cast<unsigned long>(stView.uvUnused), stView.uiFlexAuto,
                       stView.uiAppendNum, qelMemSize32(uvAppended), uiHandle, acHandleName, "null",
                       0u);
    } else {
        QEL_snprintf_s(acRecord, sizeof(acRecord), sizeof(acRecord) - 1,
                       "[KELTA-%s]:alloc size(%u) failed info.\r\nPtNo=%u,PtName=%s,"
                       "PtTotalSize=%u,PtFreeSize=%u\r\nAppendSwitch=%u,AppendNum=%u,"
                       "AppendedSize=%u\r\nHandle=%u,HandleName=%s,AllocFile[Line]=%s[%u]",
                       pscFunc, qelMemSize32(uvSize), static_cast<unsigned>(ucPtNo), stView.acName,
                       qelMemSize32(stView.uvUsable), qelMemSize32(stView.uvUnused),
                       stView.uiFlexAuto, stView.uiAppendNum, qelMemSize32(uvAppended), uiHandle,
                       acHandleName, "null", 0u);
    }
    acRecord[sizeof(acRecord) - 1] = '\0';
    QEL_ErrnoSet(QEL_MEMPT_EALLOC_FAIL);
    g_pfnQelPrintHook(QEL_LEVEL_ERROR, static_cast<uint16_t>(QEL_MEMPT_EALLOC_FAIL & 0xFFFF),
                      QEL_MID_MEMPT, MEMPT_FILE, static_cast<uint16_t>(__LINE__), "%s", acRecord);
    if (g_pfnMemErrHook != nullptr) {
        g_pfnMemErrHook(ucPtNo, nullptr, uiHandle, QEL_MEMPT_EALLOC_FAIL);
    }
    if (g_pfnAllocFailHook != nullptr) {
        g_pfnAllocFailHook(ucPtNo, uiHandle, uvSize, pscFile, uiLine);
    }
}

// Why an allocation was refused before the algorithm was asked.
enum AllocRefusal { kAllocBadArgs, kAllocNotInstalled, kAllocGone, kAllocTooBig };

__attribute__((cold, noinline)) void *qelMemAllocRefused(const char *pscFunc, bool bFileVariant,
                                                         AllocRefusal eWhy, uint8_t ucPtNo,
                                                         size_t uvSize) {
    switch (eWhy) {
        case kAllocBadArgs:
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL,
                            "Invalid param ucPtNo(%u) or uvSize(%lu).",
                            static_cast<unsigned>(ucPtNo), static_cast<unsigned long>(uvSize));
            break;
        case kAllocNotInstalled:
            if (bFileVariant) {
                MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, " MemPt(%u) is not installed.",
                                static_cast<unsigned>(ucPtNo));
                break;
            }
            [[fallthrough]];
        case kAllocGone:
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL,
                            " MemPt(%u) is not installed or PT may be damaged.",
                            static_cast<unsigned>(ucPtNo));
            break;
        case kAllocTooBig:
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, " uvSize(%lu) is too big.",
                            static_cast<unsigned long>(uvSize));
            break;
    }
    return nullptr;
}

// The allocation once the partition's lock is held and it was found installed.
__attribute__((always_inline)) inline void *qelMemAllocLockedCore(
    const char *pscFunc, bool bFileVariant, PtCB *pstPt, uint32_t uiHandle, uint8_t ucPtNo,
    size_t uvSize, const char *pscFile, uint32_t uiLine) {
    if (g_pfnAllocCheckHook != nullptr) {
        g_pfnAllocCheckHook(ucPtNo, uiHandle, uvSize, pscFile, uiLine);
    }
    if (uvSize > QEL_MEMPT_MAX_SIZE - QEL_MEMPT_BLOCK_HDR_SIZE) {
        qelPtUnlock(pstPt);
        return qelMemAllocRefused(pscFunc, bFileVariant, kAllocTooBig, ucPtNo, uvSize);
    }
    const PtBlockTaken stTaken =
        qelPtBlockTake(pscFunc, pstPt, ucPtNo, uvSize + QEL_MEMPT_BLOCK_HDR_SIZE);
    if (stTaken.pvUser != nullptr) {
        char *pcBlock = static_cast<char *>(stTaken.pvUser) + QEL_MEMPT_BLOCK_HDR_SIZE;
        const uint32_t uiHeader = QEL_MemBlockHeaderMake(ucPtNo, uiHandle);
        memcpy(pcBlock - sizeof(uiHeader), &uiHeader, sizeof(uiHeader));
        qelPtUnlock(pstPt);
        return pcBlock;
    }
    const PtFailView stView = qelPtFailViewTake(pstPt);
    qelMemAllocFailReport(pscFunc, bFileVariant, stView, uiHandle, ucPtNo, uvSize,
                          stTaken.uvAppended, pscFile, uiLine);
    return nullptr;
}

__attribute__((always_inline)) inline void *qelMemAllocCore(const char *pscFunc, bool bFileVariant,
                                                            uint32_t uiHandle, uint8_t ucPtNo,
                                                            size_t uvSize, const char *pscFile,
                                                            uint32_t uiLine) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM || uvSize == 0) {
        return qelMemAllocRefused(pscFunc, bFileVariant, kAllocBadArgs, ucPtNo, uvSize);
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        return qelMemAllocRefused(pscFunc, bFileVariant, kAllocNotInstalled, ucPtNo, uvSize);
    }
    qelPtLock(pstPt);
    if (!qelPtInstalled(pstPt)) {
        qelPtUnlock(pstPt);
        return qelMemAllocRefused(pscFunc, bFileVariant, kAllocGone, ucPtNo, uvSize);
    }
    return qelMemAllocLockedCore(pscFunc, bFileVariant, pstPt, uiHandle, ucPtNo, uvSize, pscFile,
                                 uiLine);
}

// Reports a release the algorithm refused (a second release, or damage) and gives its result.
__attribute__((cold, noinline)) uint32_t qelMemFreeFailReport(const char *pscFunc,
                                                              bool bFileVariant, PtCB *pstPt,
                                                              uint8_t ucPtNo, void *pvAddr,
                                                              uint32_t uiHeader, uint32_t uiAlgoRet,
                                                              size_t uvUsable, size_t uvFree) {
    const uint32_t uiHandle = QEL_MemBlockHeaderHandle(uiHeader);
    const bool bRefree = uiAlgoRet == DLM_FREE_NOT_IN_USE;
    const uint32_t uiCode = bRefree ? QEL_MEMPT_EREFREE_ERR : QEL_MEMPT_EFREE_FAIL;
    if (g_pfnMemErrHook != nullptr) {
        g_pfnMemErrHook(ucPtNo, pvAddr, uiHandle, uiCode);
    }
    char acHandleName[QEL_HANDLE_NAME_LEN];
    qelHandleNameOrNull(uiHandle, acHandleName);
    if (bRefree && bFileVariant) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, uiCode,
                        "pAddress(0x%p) repeatly free memory.\r\n                      Pt %s has "
                        "totalsize %lu, freesize %lu\r\n                      handle = %u, Handle "
                        "Name = %s, Ptno = %u,\r\n                      Last free File[line] = "
                        "%s[%u], Refree File[line] = %s[%u]",
                        pvAddr, pstPt->acName, static_cast<unsigned long>(uvUsable),
                        static_cast<unsigned long>(uvFree), uiHandle, acHandleName,
                        static_cast<unsigned>(ucPtNo), "null", 0u, "null", 0u);
    } else if (bRefree) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, uiCode,
                        "pAddress(0x%p) repeatly free memory.\r\n                      Pt %s has "
                        "totalsize %lu, freesize %lu\r\n                      handle = %u, Handle "
                        "Name = %s, Ptno = %u,Refree File[line] = %s[%u]",
                        pvAddr, pstPt->acName, static_cast<unsigned long>(uvUsable),
                        static_cast<unsigned long>(uvFree), uiHandle, acHandleName,
                        static_cast<unsigned>(ucPtNo), "null", 0u);
    } else {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, uiCode,
                        " memory free pAddress(0x%p) fail.\r\n                      Pt %s has "
                        "totalsize %lu, freesize %lu\r\n                      handle = %u, Handle "
                        "Name = %s, Ptno = %u,Free File[line] = %s[%u]",
                        pvAddr, pstPt->acName, static_cast<unsigned long>(uvUsable),
                        static_cast<unsigned long>(uvFree), uiHandle, acHandleName,
                        static_cast<unsigned>(ucPtNo), "null", 0u);
    }
    return bRefree ? QEL_MEMPT_EREFREE : QEL_MEMPT_EFREE_FAIL;
}

// Why a release was refused before the algorithm was asked.
enum FreeRefusal { kFreeNull, kFreeNoBlock, kFreeGone };

__attribute__((cold, noinline)) uint32_t qelMemFreeRefused(const char *pscFunc, FreeRefusal eWhy,
                                                           void *pvAddr, uint8_t ucPtNo) {
    switch (eWhy) {
        case kFreeNull:
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "The Param pAddr is null.");
            break;
        case kFreeNoBlock:
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, " Inval Param pAddr(0x%p).", pvAddr);
            break;
        case kFreeGone:
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, " the MemPtNo(%u) is not install.",
                            static_cast<unsigned>(ucPtNo));
            break;
    }
    return QEL_EINVAL;
}

// A further piece of a partition whose lock is held no longer holds a block in use: an
// automatic piece goes back (when the partition grows by itself); for a caller's piece the hook
// is to be told, and its start comes back (null otherwise).
__attribute__((noinline)) void *qelPieceEmptied(PtCB *pstPt, uint8_t ucPtNo, MemPiece *pstPiece) {
    if (pstPiece->uiKind == QEL_MEMPT_PIECE_AUTO &&
        (pstPt->uiFlexFlags & QEL_MEMPT_FLEX_AUTO) != 0) {
        qelAutoPieceRelease(pstPt, ucPtNo, pstPiece);
    } else if (pstPiece->uiKind == QEL_MEMPT_PIECE_USER &&
               pstPiece->ucSource == QEL_MEMPT_SRC_CALLER &&
               (pstPt->uiFlexFlags & QEL_MEMPT_FLEX_APPENDED) != 0) {
        return pstPiece->pvStart;
    }
    return nullptr;
}

// The rest of a release once the partition's algorithm answered for the block (the lock is
// held): counts, an emptied piece, the lock let go, or a refusal reported.
__attribute__((always_inline)) inline uint32_t qelMemFreeSettle(
    const char *pscFunc, bool bFileVariant, PtCB *pstPt, uint8_t ucPtNo, void *pvAddr, void *pvUser,
    uint32_t uiHeader, uint32_t uiAlgoRet, size_t uvReleased) {
    if (uiAlgoRet == DLM_FREE_RELEASED) {
        MemPiece *pstPiece = qelPtUsedSub(pstPt, pvUser, uvReleased);
        void *pvPieceStart = nullptr;
        if (pstPiece != nullptr && pstPiece->uvUsed == 0) {
            pvPieceStart = qelPieceEmptied(pstPt, ucPtNo, pstPiece);
        }
        qelPtUnlock(pstPt);
        if (pvPieceStart != nullptr && g_pfnPieceFreeHook != nullptr) {
            g_pfnPieceFreeHook(ucPtNo, pvPieceStart);
        }
        return 0;
    }
    if (uiAlgoRet == DLM_FREE_REFERENCED) {
        qelPtUnlock(pstPt);
        return 0;
    }
    const size_t uvUsable = pstPt->uvUsableBytes;
    const size_t uvFree = qelPtUnusedBytes(pstPt);
    qelPtUnlock(pstPt);
    return qelMemFreeFailReport(pscFunc, bFileVariant, pstPt, ucPtNo, pvAddr, uiHeader, uiAlgoRet,
                                uvUsable, uvFree);
}

// The release once the lock of the block's partition is held and it was found installed;
// uvBlock is the block's own pointer (pvAddr or, for an aligned block, in front of it).
__attribute__((always_inline)) inline uint32_t qelMemFreeLockedCore(const char *pscFunc,
                                                                    bool bFileVariant, PtCB *pstPt,
                                                                    uint8_t ucPtNo, void *pvAddr,
                                                                    uintptr_t uvBlock,
                                                                    uint32_t uiHeader) {
    void *pvUser = reinterpret_cast<void *>(uvBlock - QEL_MEMPT_BLOCK_HDR_SIZE);
    size_t uvReleased = 0;
    // A DLM partition releases the common case itself, without the call through the table.
    uint32_t uiAlgoRet = pstPt->stOps.pfnFree == DLM_Free
                             ? qelDlmFreeFast(pstPt->pvAlgoHandle, pvUser, &uvReleased)
                             : QEL_DLM_NOT_TAKEN;
    if (uiAlgoRet == QEL_DLM_NOT_TAKEN) {
        uiAlgoRet = pstPt->stOps.pfnFree(pstPt->pvAlgoHandle, pvUser, &uvReleased);
    }
    return qelMemFreeSettle(pscFunc, bFileVariant, pstPt, ucPtNo, pvAddr, pvUser, uiHeader,
                            uiAlgoRet, uvReleased);
}

__attribute__((always_inline)) inline uint32_t qelMemFreeCore(const char *pscFunc,
                                                              bool bFileVariant, void *pvAddr) {
    if (pvAddr == nullptr) {
        return qelMemFreeRefused(pscFunc, kFreeNull, pvAddr, 0);
    }
    uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
    uint32_t uiHeader = 0;
    // Comes back with the partition's lock held.
    uintptr_t uvBlock = qelMemBlockFind(pvAddr, &ucPtNo, &uiHeader, true);
    if (uvBlock == 0) {
        return qelMemFreeRefused(pscFunc, kFreeNoBlock, pvAddr, 0);
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    if (!qelPtInstalled(pstPt)) {
        qelPtUnlock(pstPt);
        return qelMemFreeRefused(pscFunc, kFreeGone, pvAddr, ucPtNo);
    }
    return qelMemFreeLockedCore(pscFunc, bFileVariant, pstPt, ucPtNo, pvAddr, uvBlock, uiHeader);
}

void *qelMemReAllocCore(const char *pscFunc, uint32_t uiHandle, uint8_t ucPtNo, void *pvOld,
                        size_t uvSize, const char *pscFile, uint32_t uiLine) {
    if (pvOld == nullptr) {
        return QEL_MemAlloc_F(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
    }
    uint8_t ucOldPtNo = QEL_MEMPT_INVALID_PTNO;
    if (QEL_MemPtFind(pvOld, &ucOldPtNo, QEL_MEMPT_INVALID_PTNO) != 0) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "pOldMemPtr(0x%p) is not in any PtNo",
                        pvOld);
        return nullptr;
    }
    if (uvSize == 0) {
        if (QEL_MemFree(uiHandle, pvOld) != 0) {
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "Call QEL_MemFree(0x%p) fail!", pvOld);
        }
        return nullptr;
    }
    size_t uvOldSize = QEL_MemUsableSizeGet(ucOldPtNo, pvOld);
    if (uvOldSize == SIZE_MAX) {
        return nullptr;
    }
    void *pvNew = QEL_MemAlloc_F(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
    if (pvNew == nullptr) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_ENOMEM, "MemPtNo(%u), call QEL_MemAlloc fail! ",
                        static_cast<unsigned>(ucPtNo));
        return nullptr;
    }
    memcpy(pvNew, pvOld, uvSize < uvOldSize ? uvSize : uvOldSize);
    if (QEL_MemFree(uiHandle, pvOld) != 0) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "MemPtNo(%u), call QEL_MemFree fail!",
                        static_cast<unsigned>(ucOldPtNo));
    }
    return pvNew;
}

}  // namespace

bool qelMemAlignArgsOk(const char *pscFunc, const char *pscFile, size_t uvSize,
                       uint32_t ulAlignByte) {
    if (ulAlignByte != 8 && ulAlignByte != 16 && ulAlignByte != 32 && ulAlignByte != 64 &&
        ulAlignByte != 128) {
        MEMPT_REPORT_AS(pscFunc, pscFile, QEL_EINVAL, "The Param ulAlignByte(%u) is not correct! ",
                        ulAlignByte);
        return false;
    }
    if (uvSize == 0) {
        MEMPT_REPORT_AS(pscFunc, pscFile, QEL_EINVAL, "malloc 0 byte memory!");
        return false;
    }
    if (uvSize > QEL_MEMPT_MAX_SIZE - ulAlignByte) {
        MEMPT_REPORT_AS(pscFunc, pscFile, QEL_EINVAL, "The Param ulSize(%lu) is too big!",
                        static_cast<unsigned long>(uvSize));
        return false;
    }
    return true;
}

void *qelMemAlignPlace(void *pvBlock, uint32_t ulAlignByte) {
    if (pvBlock == nullptr) {
        return nullptr;
    }
    uintptr_t uvBlock = reinterpret_cast<uintptr_t>(pvBlock);
    uintptr_t uvRest = uvBlock % ulAlignByte;
    if (uvRest == 0) {
        return pvBlock;
    }
    // Blocks are 8-byte aligned, so the distance is at least 8 and the mark never touches the
    // block header in front of the block's own pointer.
    uintptr_t uvOffset = ulAlignByte - uvRest;
    char *pcAligned = static_cast<char *>(pvBlock) + uvOffset;
    const uint32_t uiMark = QEL_MEMPT_ALIGN_MARK | static_cast<uint32_t>(uvOffset << 12);
    memcpy(pcAligned - sizeof(uiMark), &uiMark, sizeof(uiMark));
    return pcAligned;
}

namespace {

// ---- short paths -----------------------------------------------------------------------------
//
// Nearly every allocation and release is of a slice of a DLM partition of one piece, held once,
// with no hook to call and no other thread holding the partition. The short paths below do
// exactly that and nothing else: each either does the whole operation, with every check and
// count the full path makes, or changes nothing and leaves it to the full path (which takes it
// up where the short path stands, or starts afresh), so every refusal, report, hook and wait
// stays there. They call nothing but, at their ends, the full path or a wake-up, so that they
// need no stack frame of their own; that is also why they hold the partition's lock without
// recording a holder (HostLightLockHold), and make it an ordinary take before they hand over to
// code that calls.

// The full paths, kept out of the entry points.
template <bool bFileVariant>
__attribute__((noinline)) void *qelMemAllocFull(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize,
                                                const char *pscFile, uint32_t uiLine) {
    return qelMemAllocCore(bFileVariant ? "QEL_MemAlloc_F" : "QEL_MemAlloc", bFileVariant, uiHandle,
                           ucPtNo, uvSize, pscFile, uiLine);
}

// The full path from where a short path has taken an installed partition's lock.
template <bool bFileVariant>
__attribute__((noinline)) void *qelMemAllocFullTaken(PtCB *pstPt, uint32_t uiHandle, uint8_t ucPtNo,
                                                     size_t uvSize, const char *pscFile,
                                                     uint32_t uiLine) {
    return qelMemAllocLockedCore(bFileVariant ? "QEL_MemAlloc_F" : "QEL_MemAlloc", bFileVariant,
                                 pstPt, uiHandle, ucPtNo, uvSize, pscFile, uiLine);
}

// The same from where it holds the lock (HostLightLockHold).
template <bool bFileVariant>
__attribute__((noinline)) void *qelMemAllocFullHeld(PtCB *pstPt, uint32_t uiHandle, uint8_t ucPtNo,
                                                    size_t uvSize, const char *pscFile,
                                                    uint32_t uiLine) {
    HostLightLockAdopt(&pstPt->stLock);
    return qelMemAllocFullTaken<bFileVariant>(pstPt, uiHandle, ucPtNo, uvSize, pscFile, uiLine);
}

// The same for the request the short path left in the control block.
template <bool bFileVariant>
__attribute__((noinline)) void *qelMemAllocFullLeft(PtCB *pstPt, const char *pscFile,
                                                    uint32_t uiLine) {
    return qelMemAllocFullHeld<bFileVariant>(pstPt, pstPt->uiShortHandle,
                                             QEL_MemBlockHeaderPtNo(pstPt->uiShortHeader),
                                             pstPt->uvShortSize, pscFile, uiLine);
}

// A short path's way out to the full path: it lets go of the partition's lock, waking a taker
// that sleeps on it.
__attribute__((noinline)) void qelPtLetGo(PtCB *pstPt) {
    if (HostLightLockLetGo(&pstPt->stLock)) {
        HostLightLockWake(&pstPt->stLock);
    }
}

template <bool bFileVariant>
__attribute__((noinline)) uint32_t qelMemFreeFull(void *pvAddr) {
    return qelMemFreeCore(bFileVariant ? "QEL_MemFree_F" : "QEL_MemFree", bFileVariant, pvAddr);
}

template <bool bFileVariant>
__attribute__((noinline)) uint32_t qelMemFreeFullLetGo(PtCB *pstPt, void *pvAddr) {
    qelPtLetGo(pstPt);
    return qelMemFreeFull<bFileVariant>(pvAddr);
}

// The full path from where a short path holds the lock of the installed partition the block's
// header names, whose first piece holds the block.
// (The header in front of the block is read again here: the short path need not keep it.)
template <bool bFileVariant>
__attribute__((noinline)) uint32_t qelMemFreeFullHeld(PtCB *pstPt, void *pvAddr) {
    uint32_t uiHeader = 0;
    memcpy(&uiHeader, static_cast<const char *>(pvAddr) - sizeof(uint32_t), sizeof(uiHeader));
    const uint8_t ucPtNo = QEL_MemBlockHeaderPtNo(uiHeader);
    HostLightLockAdopt(&pstPt->stLock);
    return qelMemFreeLockedCore(bFileVariant ? "QEL_MemFree_F" : "QEL_MemFree", bFileVariant, pstPt,
                                ucPtNo, pvAddr, reinterpret_cast<uintptr_t>(pvAddr), uiHeader);
}

// A short path's end when a taker sleeps on the lock it let go of.
__attribute__((noinline)) void *qelPtWakeGiving(PtCB *pstPt, void *pvBlock) {
    HostLightLockWake(&pstPt->stLock);
    return pvBlock;
}

__attribute__((noinline)) uint32_t qelPtWakeGiving(PtCB *pstPt, uint32_t uiResult) {
    HostLightLockWake(&pstPt->stLock);
    return uiResult;
}

// Partition ucPtNo held for an allocation's short path, once start-up ran and while it is
// installed; null when the full path must serve the request (nothing is held then).
__attribute__((always_inline)) inline PtCB *qelPtShortHold(uint8_t ucPtNo) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM || !g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return nullptr;
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    if (!HostLightLockHold(&pstPt->stLock)) {
        return nullptr;
    }
    if (!qelPtInstalled(pstPt)) {
        qelPtLetGo(pstPt);
        return nullptr;
    }
    return pstPt;
}

// Whether the control block of a DLM partition of the default geometry (null for any other
// partition) is sound.
__attribute__((always_inline)) inline bool qelDlmShortOk(const qeldlm::DlmCtrl *c) {
    // Mark and own address tested as one: both hold on every call.
    return c != nullptr && ((c->uiMark ^ DLM_CTRL_MAGIC) | (reinterpret_cast<uintptr_t>(c->pSelf) ^
                                                            reinterpret_cast<uintptr_t>(c))) == 0;
}

// The DLM control block an allocation's short path may take from, of a held partition: null while
// a check hook must see every request, the partition has further pieces, or the control block is
// not sound.
__attribute__((always_inline)) inline qeldlm::DlmCtrl *qelDlmShortAllocCtrl(const PtCB *pstPt) {
    auto *c = static_cast<qeldlm::DlmCtrl *>(pstPt->pvDlmCtrl);
    // (No check hook and no further piece, tested as one.)
    if ((reinterpret_cast<uintptr_t>(g_pfnAllocCheckHook) |
         pstPt->uiExtraPieces.load(std::memory_order_relaxed)) != 0 ||
        !qelDlmShortOk(c)) {
        return nullptr;
    }
    return c;
}

// A big block (beyond the largest slice, or a request of 0 bytes, which the full path refuses)
// of a DLM partition of one piece, straight from the heap; the full path for anything else.
template <bool bFileVariant>
__attribute__((noinline)) void *qelMemAllocBig(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize,
                                               const char *pscFile, uint32_t uiLine) {
    using namespace qeldlm;
    PtCB *pstPt = uvSize == 0 ? nullptr : qelPtShortHold(ucPtNo);
    if (pstPt == nullptr) {
        return qelMemAllocFull<bFileVariant>(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
    }
    DlmCtrl *c = qelDlmShortAllocCtrl(pstPt);
    void *pvUser = nullptr;
    size_t uvGranted = 0;
    // (A request of this size the heap serves or refuses without a report: no code that could
    // take the lock again runs under the hold.)
    if (c != nullptr && uvSize <= QEL_MEMPT_MAX_SIZE - QEL_MEMPT_BLOCK_HDR_SIZE) {
        pvUser = BigTake(c, BlockBytesOf(uvSize + QEL_MEMPT_BLOCK_HDR_SIZE), &uvGranted);
    }
    if (pvUser == nullptr) {
        return qelMemAllocFullHeld<bFileVariant>(pstPt, uiHandle, ucPtNo, uvSize, pscFile, uiLine);
    }
    pstPt->uvUsedBytes += uvGranted;
    char *pcBlock = static_cast<char *>(pvUser) + QEL_MEMPT_BLOCK_HDR_SIZE;
    const uint32_t uiHeader = QEL_MemBlockHeaderMake(ucPtNo, uiHandle);
    memcpy(pcBlock - sizeof(uiHeader), &uiHeader, sizeof(uiHeader));
    if (HostLightLockLetGo(&pstPt->stLock)) {
        return qelPtWakeGiving(pstPt, static_cast<void *>(pcBlock));
    }
    return pcBlock;
}

// The full path for a big block whose count qelMemFreeBig took back to 0 and the heap would not
// take into its top: the count back to 1 first.
template <bool bFileVariant>
__attribute__((noinline)) uint32_t qelMemFreeBigRest(PtCB *pstPt, void *pvAddr) {
    qeldlm::SliceHead *H = reinterpret_cast<qeldlm::SliceHead *>(static_cast<char *>(pvAddr) -
                                                                 QEL_MEMPT_BLOCK_HDR_SIZE) -
                           1;
    H->uiHead += 1u << qeldlm::kRefShift;
    return qelMemFreeFullHeld<bFileVariant>(pstPt, pvAddr);
}

// The release of a big block held once, of a partition as the short path of a release found it
// (the block lies in the heap of its first piece, which keeps no count of its own).
template <bool bFileVariant>
__attribute__((noinline)) uint32_t qelMemFreeBig(PtCB *pstPt, void *pvAddr) {
    using namespace qeldlm;
    DlmCtrl *c = static_cast<DlmCtrl *>(pstPt->pvDlmCtrl);
    SliceHead *H =
        reinterpret_cast<SliceHead *>(static_cast<char *>(pvAddr) - QEL_MEMPT_BLOCK_HDR_SIZE) - 1;
    // A block in front of the top goes into it as BigFree would give it back, without a report
    // and so under the hold; anything else the heap does as an ordinary take.
    const size_t uvChunk = qelHeapChunkSize(H);
    H->uiHead &= ~kRefMask;
    if (uvChunk == 0 || qelHeapFreeIntoTop(c->pHeap, H) != 0) {
        return qelMemFreeBigRest<bFileVariant>(pstPt, pvAddr);
    }
    --c->uvBigNum;
    std::atomic_signal_fence(std::memory_order_seq_cst);  // counters of their own, not one
    c->uvBigBytes -= uvChunk;
    c->uvFree += uvChunk;
    pstPt->uvUsedBytes -= uvChunk;
    if (HostLightLockLetGo(&pstPt->stLock)) {
        return qelPtWakeGiving(pstPt, 0u);
    }
    return 0;
}

// An allocation of a slice (1 to QEL_MEMPT_MAX_SLICE_REQUEST bytes) from partition ucPtNo by the
// short path, or by the full one.
template <bool bFileVariant>
__attribute__((always_inline)) inline void *qelMemAllocSlice(uint32_t uiHandle, uint8_t ucPtNo,
                                                             size_t uvSize, const char *pscFile,
                                                             uint32_t uiLine) {
    using namespace qeldlm;
    PtCB *pstPt = qelPtShortHold(ucPtNo);
    if (pstPt == nullptr) {
        return qelMemAllocFull<bFileVariant>(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
    }
    pstPt->uvShortSize = uvSize;
    pstPt->uiShortHandle = uiHandle;
    pstPt->uiShortHeader = QEL_MemBlockHeaderMake(ucPtNo, uiHandle);
    DlmCtrl *c = qelDlmShortAllocCtrl(pstPt);
    void *pvUser = nullptr;
    size_t uvGranted = 0;
    if (c != nullptr) {
        // The type of the block of the request with both headers: BlockBytesOf(uvSize + 8) / 4.
        static_assert(QEL_MEMPT_BLOCK_HDR_SIZE == 8 && QEL_DLM_BLOCK_HEADER == 8, "header sizes");
        pvUser = SliceTakeShort(c, kSizeToType[((uvSize + 3) >> 2) + 4], &uvGranted);
    }
    if (pvUser == nullptr) {
        return qelMemAllocFullLeft<bFileVariant>(pstPt, pscFile, uiLine);
    }
    // A partition of one piece: the piece keeps no count of its own.
    pstPt->uvUsedBytes += uvGranted;
    char *pcBlock = static_cast<char *>(pvUser) + QEL_MEMPT_BLOCK_HDR_SIZE;
    memcpy(pcBlock - sizeof(uint32_t), &pstPt->uiShortHeader, sizeof(uint32_t));
    if (HostLightLockLetGo(&pstPt->stLock)) {
        return qelPtWakeGiving(pstPt, static_cast<void *>(pcBlock));
    }
    return pcBlock;
}

// A release: a slice held once in the heap of a DLM partition's first piece whose page stays in
// use or stays as its type's spare, by the short path; anything else by the full one (taken up
// where the short path stands once it holds the lock of the installed partition that the
// block's header names and knows the block to lie in that partition's heap).
template <bool bFileVariant>
__attribute__((always_inline)) inline uint32_t qelMemFreeEntry(void *pvAddr) {
    using namespace qeldlm;
    const uintptr_t uvAddr = reinterpret_cast<uintptr_t>(pvAddr);
    // As in qelMemBlockFind: the word in front is read only once the bounds of a partition's
    // first piece say that it holds the block; a block is 8-byte aligned (null is no block
    // either).
    constexpr size_t uvBefore = QEL_MEMPT_BLOCK_HDR_SIZE + QEL_DLM_BLOCK_HEADER;
    const uint8_t ucPtNo = (uvAddr & (QEL_MEMPT_BLOCK_ALIGN - 1)) == 0
                               ? qelFirstPieceOwner(uvAddr, uvBefore)
                               : QEL_MEMPT_INVALID_PTNO;
    if (ucPtNo == QEL_MEMPT_INVALID_PTNO) {
        return qelMemFreeFull<bFileVariant>(pvAddr);
    }
    uint32_t uiHeader = 0;
    memcpy(&uiHeader, reinterpret_cast<const void *>(uvAddr - sizeof(uint32_t)), sizeof(uiHeader));
    // The mark and the partition whose piece holds the block, tested as one.
    constexpr uint32_t kHeaderCheckMask = QEL_MEMPT_BLOCK_MARK_MASK | (0xFFu << 4);
    if ((uiHeader & kHeaderCheckMask) != (QEL_MEMPT_BLOCK_MARK | (uint32_t{ucPtNo} << 4))) {
        return qelMemFreeFull<bFileVariant>(pvAddr);
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    if (!HostLightLockHold(&pstPt->stLock)) {
        return qelMemFreeFull<bFileVariant>(pvAddr);
    }
    SliceHead *S = reinterpret_cast<SliceHead *>(uvAddr - uvBefore);
    if (!qelPtInstalled(pstPt) ||
        reinterpret_cast<uintptr_t>(S) - pstPt->uvDlmHeapLo >= pstPt->uvDlmHeapSpan) {
        return qelMemFreeFullLetGo<bFileVariant>(pstPt, pvAddr);
    }
    DlmCtrl *c = static_cast<DlmCtrl *>(pstPt->pvDlmCtrl);
    if (!qelDlmShortOk(c)) {
        return qelMemFreeFullHeld<bFileVariant>(pstPt, pvAddr);
    }
    if (IsBigHeldOnce(S->uiHead)) {
        return qelMemFreeBig<bFileVariant>(pstPt, pvAddr);
    }
    size_t uvReleased = 0;
    if (SliceReleaseShort(c, S, reinterpret_cast<const uint8_t *>(pstPt->uvDlmHeapLo),
                          &uvReleased) != 0) {
        return qelMemFreeFullHeld<bFileVariant>(pstPt, pvAddr);
    }
    // The first piece holds the heap and keeps no count of its own.
    pstPt->uvUsedBytes -= uvReleased;
    if (HostLightLockLetGo(&pstPt->stLock)) {
        return qelPtWakeGiving(pstPt, 0u);
    }
    return 0;
}

}  // namespace

namespace {

__attribute__((noinline)) void *qelMemAllocSliceF(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize,
                                                  const char *pscFile, uint32_t uiLine) {
    return qelMemAllocSlice<true>(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
}

}  // namespace

void *qelMemAllocSliceRequest(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize) {
    return qelMemAllocSlice<false>(uiHandle, ucPtNo, uvSize, nullptr, 0);
}

// Requests of 0 bytes go with the big ones, where the full path refuses them.
void *QEL_MemAlloc(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize) {
    if (uvSize - 1 < QEL_MEMPT_MAX_SLICE_REQUEST) {
        return qelMemAllocSliceRequest(uiHandle, ucPtNo, uvSize);
    }
    return qelMemAllocBig<false>(uiHandle, ucPtNo, uvSize, nullptr, 0);
}

void *QEL_MemAlloc_F(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize, const char *pscFile,
                     uint32_t uiLine) {
    if (uvSize - 1 < QEL_MEMPT_MAX_SLICE_REQUEST) {
        return qelMemAllocSliceF(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
    }
    return qelMemAllocBig<true>(uiHandle, ucPtNo, uvSize, pscFile, uiLine);
}

void *QEL_MemAllocAlignN(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize, uint32_t ulAlignByte) {
    if (!qelMemAlignArgsOk(__func__, MEMPT_FILE, uvSize, ulAlignByte)) {
        return nullptr;
    }
    void *pvBlock = QEL_MemAlloc(uiHandle, ucPtNo, uvSize + ulAlignByte);
    return qelMemAlignPlace(pvBlock, ulAlignByte);
}

uint32_t QEL_MemFree(uint32_t, void *pvAddr) {
    return qelMemFreeEntry<false>(pvAddr);
}

uint32_t QEL_MemFree_F(uint32_t, void *pvAddr, const char *, uint32_t) {
    return qelMemFreeEntry<true>(pvAddr);
}

void *QEL_MemReAlloc(uint32_t uiHandle, uint8_t ucPtNo, void *pvOldMemPtr, size_t uvSize) {
    return qelMemReAllocCore(__func__, uiHandle, ucPtNo, pvOldMemPtr, uvSize, nullptr, 0);
}

void *QEL_MemReAlloc_F(uint32_t uiHandle, uint8_t ucPtNo, void *pvOldMemPtr, size_t uvSize,
                       const char *pscFile, uint32_t uiLine) {
    return qelMemReAllocCore(__func__, uiHandle, ucPtNo, pvOldMemPtr, uvSize, pscFile, uiLine);
}

// ---------------------------------------------------------------------------------------------
// Reference counts, usable sizes, block checks
// ---------------------------------------------------------------------------------------------

uint32_t QEL_MemRefInc(void *pvAddr) {
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        MEMPT_REPORT(QEL_EINVAL, " Memory module not Init.");
        return QEL_EINVAL;
    }
    if (pvAddr == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    // The block is resolved before any partition lock is held, so that no partition lock is
    // ever taken while another one is held.
    uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
    uint32_t uiHeader = 0;
    uintptr_t uvBlock = qelMemBlockResolve(pvAddr, &ucPtNo, &uiHeader);
    if (uvBlock == 0) {
        if (QEL_MemAddrInKeltaRangeIs(pvAddr) == 0) {
            MEMPT_REPORT(QEL_EINVAL, " Mem(0x%p) is damaged.", pvAddr);
        } else {
            MEMPT_REPORT(QEL_EINVAL, "Invalid address(0x%p).", pvAddr);
        }
        return QEL_EINVAL;
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    PtGuard lock(pstPt);
    if (!qelPtInstalled(pstPt) || pstPt->stOps.pfnIncRef == nullptr ||
        pstPt->stOps.pfnGetRef == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    void *pvUser = reinterpret_cast<void *>(uvBlock - QEL_MEMPT_BLOCK_HDR_SIZE);
    uint32_t uiCount = 0;
    if (pstPt->stOps.pfnGetRef(pvUser, &uiCount) != 0) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    if (uiCount >= DLM_REF_MAX) {
        MEMPT_REPORT(QEL_MEMPT_EREF_MAX, "The slice reference overload.");
        return QEL_MEMPT_EREF_MAX;
    }
    if (uiCount == 0) {
        MEMPT_REPORT(QEL_MEMPT_EREF_ZERO, "The slice reference is zero.");
        return QEL_MEMPT_EREF_ZERO;
    }
    if (pstPt->stOps.pfnIncRef(pvUser) != 0) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    return 0;
}

uint32_t QEL_MemRefGet(void *pvAddr, uint32_t *puiCount) {
    uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
    if (QEL_MemPtFind(pvAddr, &ucPtNo, QEL_MEMPT_INVALID_PTNO) != 0) {
        MEMPT_REPORT(QEL_EINVAL, " Mem(0x%p) is damaged.", pvAddr);
        return QEL_EINVAL;
    }
    return qelMemRefGet(pvAddr, puiCount, ucPtNo);
}

uint32_t qelMemRefGet(void *pvAddr, uint32_t *puiCount, uint8_t ucPtNo) {
    PtCB *pstPt = qelPtGet(ucPtNo);
    uint8_t ucOwner = QEL_MEMPT_INVALID_PTNO;
    uint32_t uiHeader = 0;
    uintptr_t uvBlock = qelMemBlockResolve(pvAddr, &ucOwner, &uiHeader);
    if (pstPt == nullptr || puiCount == nullptr || uvBlock == 0 || ucOwner != ucPtNo ||
        pstPt->stOps.pfnGetRef == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    PtGuard lock(pstPt);
    if (pstPt->stOps.pfnGetRef(reinterpret_cast<void *>(uvBlock - QEL_MEMPT_BLOCK_HDR_SIZE),
                               puiCount) != 0) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    return 0;
}

namespace {

// The algorithm's usable bytes of the block at pvAddr in partition ucPtNo, counted from the
// block's own pointer, which comes back in *puvBlock; SIZE_MAX when pvAddr is no block of it.
size_t qelMemBlockUsableGet(uint8_t ucPtNo, const void *pvAddr, uintptr_t *puvBlock) {
    PtCB *pstPt = qelPtGet(ucPtNo);
    uint8_t ucOwner = QEL_MEMPT_INVALID_PTNO;
    uint32_t uiHeader = 0;
    const uintptr_t uvBlock = qelMemBlockResolve(pvAddr, &ucOwner, &uiHeader);
    if (pstPt == nullptr || uvBlock == 0 || ucOwner != ucPtNo ||
        pstPt->stOps.pfnUsableSizeGet == nullptr) {
        return SIZE_MAX;
    }
    *puvBlock = uvBlock;
    PtGuard lock(pstPt);
    return pstPt->stOps.pfnUsableSizeGet(
        reinterpret_cast<void *>(uvBlock - QEL_MEMPT_BLOCK_HDR_SIZE));
}

}  // namespace

size_t qelMemUsableSizeGet(uint8_t ucPtNo, const void *pvAddr) {
    uintptr_t uvBlock = 0;
    return qelMemBlockUsableGet(ucPtNo, pvAddr, &uvBlock);
}

size_t QEL_MemUsableSizeGet(uint8_t ucPtNo, const void *pvAddr) {
    uintptr_t uvBlock = 0;
    const size_t uvUsable = qelMemBlockUsableGet(ucPtNo, pvAddr, &uvBlock);
    if (uvUsable == SIZE_MAX) {
        return SIZE_MAX;
    }
    const size_t uvOffset = reinterpret_cast<uintptr_t>(pvAddr) - uvBlock;
    if (uvUsable <= QEL_MEMPT_BLOCK_HDR_SIZE + uvOffset) {
        return SIZE_MAX;
    }
    return uvUsable - QEL_MEMPT_BLOCK_HDR_SIZE - uvOffset;
}

size_t qelMemSizeUsrToTotal(uint8_t ucPtNo, size_t uvSize) {
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr || MemAlgoSizeUsrToTotalOf(&pstPt->stOps) == nullptr) {
        return QEL_EINVAL;
    }
    return MemAlgoSizeUsrToTotalOf(&pstPt->stOps)(uvSize + QEL_MEMPT_BLOCK_HDR_SIZE);
}

uint32_t qelMemTypeAndSizeByAddrGet(void *pvAddr, uint32_t *puiType, size_t *puvSize,
                                    uint8_t ucPtNo) {
    if (pvAddr == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "pTempAddr");
        return QEL_EINVAL;
    }
    if (qelMemPtAddrCheck(pvAddr, ucPtNo) != 0 ||
        qelMemPtOwnerGet(reinterpret_cast<uintptr_t>(pvAddr),
                         QEL_MEMPT_BLOCK_HDR_SIZE + QEL_DLM_BLOCK_HEADER,
                         QEL_MEMPT_INVALID_PTNO) != ucPtNo) {
        MEMPT_REPORT(QEL_EINVAL, "QEL_MemPtFind(0x%p) fail!", pvAddr);
        return QEL_EINVAL;
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    if (pstPt->stOps.pfnGetTypeAndSize == nullptr) {
        return QEL_MEMPT_ENO_SLOT;
    }
    PtGuard lock(pstPt);
    return pstPt->stOps.pfnGetTypeAndSize(static_cast<char *>(pvAddr) - QEL_MEMPT_BLOCK_HDR_SIZE,
                                          puiType, puvSize);
}

uint32_t QEL_MemBlockCheck(const void *pvAddr) {
    uint8_t ucPtNo = QEL_MEMPT_INVALID_PTNO;
    uint32_t uiHeader = 0;
    return qelMemBlockResolve(pvAddr, &ucPtNo, &uiHeader) != 0 ? 0u
                                                               : static_cast<uint32_t>(QEL_EINVAL);
}

void *qelMemAllocNoDbgInfo(size_t uvSize) {
    PtCB *pstPt = qelPtGet(g_ucSysPtNo);
    if (pstPt == nullptr || uvSize == 0 || uvSize > QEL_MEMPT_MAX_SIZE) {
        MEMPT_REPORT(QEL_ENOMEM, "pfnAlloc(%u) for DbgInfo fail.", qelMemSize32(uvSize));
        return nullptr;
    }
    PtBlockTaken stTaken;
    {
        PtGuard lock(pstPt);
        stTaken = qelPtBlockTake(__func__, pstPt, g_ucSysPtNo, uvSize);
        if (stTaken.pvUser != nullptr) {
            g_uiDbgNum++;
            g_uvDbgBytes += stTaken.uvGranted;
            return stTaken.pvUser;
        }
    }
    if (stTaken.bAppendFailed) {
        MEMPT_REPORT(QEL_ENOMEM, "qelMemAutoAppend fail,Alloc DbgInfo fail");
        return nullptr;
    }
    MEMPT_REPORT(QEL_ENOMEM, "pfnAlloc(%u) for DbgInfo fail.", qelMemSize32(uvSize));
    return nullptr;
}

uint32_t qelMemFreeNoDbgInfo(void *pvAddr) {
    PtCB *pstPt = qelPtGet(g_ucSysPtNo);
    if (pstPt == nullptr || pvAddr == nullptr ||
        qelMemPtOwnerGet(reinterpret_cast<uintptr_t>(pvAddr), QEL_DLM_BLOCK_HEADER,
                         QEL_MEMPT_INVALID_PTNO) != g_ucSysPtNo) {
        return QEL_EINVAL;
    }
    PtGuard lock(pstPt);
    size_t uvReleased = 0;
    uint32_t uiRet = pstPt->stOps.pfnFree(pstPt->pvAlgoHandle, pvAddr, &uvReleased);
    if (uiRet == DLM_FREE_RELEASED) {
        qelPtUsedSub(pstPt, pvAddr, uvReleased);
        g_uiDbgNum--;
        g_uvDbgBytes -= uvReleased;
    }
    return uiRet;
}

uint32_t QEL_MemDbgCBInfoGet(MemDbgCBInfo *pstInfo) {
    if (pstInfo == nullptr) {
        return QEL_EINVAL;
    }
    PtCB *pstPt = qelPtGet(g_ucSysPtNo);
    if (pstPt == nullptr) {
        pstInfo->uiNum = 0;
        pstInfo->uvBytes = 0;
        return 0;
    }
    PtGuard lock(pstPt);
    pstInfo->uiNum = g_uiDbgNum;
    pstInfo->uvBytes = g_uvDbgBytes;
    return 0;
}
