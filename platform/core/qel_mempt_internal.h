// Shared state of the partition manager's source files (qel_mempt.cpp, qel_mempt_ext.cpp).
// Not for other modules: they use qel_mempt.h.
#ifndef NORVANE_PLATFORM_CORE_QEL_MEMPT_INTERNAL_H
#define NORVANE_PLATFORM_CORE_QEL_MEMPT_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "host/host_lock.h"
#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_mempt.h"

// Reports of the partition manager go through the print hook, so they reach the program's log.
// The _AS form names the function explicitly, for helpers that report on behalf of their caller.
#define MEMPT_REPORT_AS(pscFunc, pscFile, uiCode, pscFmt, ...)                         \
    QEL_REPORT_FOR(g_pfnQelPrintHook, pscFunc, pscFile, QEL_MID_MEMPT, uiCode, pscFmt, \
                   ##__VA_ARGS__)

// A piece record: the first QEL_MEMPT_PIECE_RECORD bytes of every piece.
struct MemPiece {
    uint32_t uiMark;  // QEL_MEMPT_PIECE_MARK
    MemPiece *pstNext;
    MemPiece *pstPrev;
    void *pvStart;  // the piece memory as allocated or given
    size_t uvSize;
    size_t uvUsed;  // granted sizes of the blocks in use that lie in this piece
    uint8_t ucSource;
    uint32_t uiKind;
};
static_assert(sizeof(MemPiece) <= QEL_MEMPT_PIECE_RECORD, "the piece record fits its room");

// Where a further piece lies, kept in its partition's control block.
struct PieceBounds {
    uintptr_t uvLo;  // piece start
    uintptr_t uvHi;  // piece end
    MemPiece *pstPiece;
};

// A partition control block.
struct PtCB {
    std::atomic<uint32_t> uiInstalled;  // QEL_MEMPT_INSTALLED while the partition exists
    uint32_t uiFlexFlags;
    // Taken by every allocation and release: a light lock (the table and registry locks, taken
    // rarely, are OS locks).
    HostLightLock stLock;
    void *pvAlgoHandle;
    size_t uvUsedBytes;
    size_t uvUsableBytes;
    size_t uvTotalSize;
    MemAlgoOps stOps;
    uint32_t uiAppendNum;
    uint32_t uiAppendPos;
    QEL_MemPtAppendSizeFn pfnAppendSize;
    QEL_MemPtKeepThresholdFn pfnKeepThreshold;
    uint32_t uiConfigured;
    char acName[QEL_MEMPT_NAME_LEN];
    char acAlgoName[QEL_MEMPT_NAME_LEN];
    QEL_MemPtMaxSizeFn pfnMaxSize;
    // The piece ring, newest first; the ring runs through this head, which is no piece.
    MemPiece stRing;
    MemPiece *pstFirstPiece;
    // The number of further pieces, readable without the lock.
    std::atomic<uint32_t> uiExtraPieces;
    // The control block of a DLM partition of the default geometry (pages of 8,192 bytes, slice
    // unit 1,024) and the heap behind it in the first piece (from uvDlmHeapLo; the block of a DLM
    // header less than uvDlmHeapSpan bytes further lies inside it), which the short paths of
    // allocation and release work on directly; null for any other partition. Set at creation
    // and cleared at deletion, under the lock.
    void *pvDlmCtrl;
    uintptr_t uvDlmHeapLo;
    size_t uvDlmHeapSpan;
    // The request the short path of an allocation holds the lock for, written once it holds it:
    // when the short path hands the request on to the full path, that reads it from here, so
    // that the short path need not keep it at hand meanwhile.
    size_t uvShortSize;
    uint32_t uiShortHandle;
    uint32_t uiShortHeader;  // the partition block header of the block
    // The further pieces in address order (uiExtraPieces of them), changed under the lock: the
    // piece of a block is found by halving, not by walking the ring, and without reading any
    // piece but the one found.
    PieceBounds astByAddr[QEL_MEMPT_MAX_APPEND];
};

// The bounds of the first piece of every installed partition, indexed by partition number, kept
// outside the pieces so that a release can tell a block of a partition from foreign memory
// before it reads anything in front of the pointer: memory between or beside the partitions may
// be the C heap's, or given back already. Readable without any lock; changed only under the
// table lock as partitions come and go. A reader takes bounds that changed while it read them
// for no piece at all (the sequence is odd while they change): only a partition being created or
// deleted at that moment is missed, and no block of it can be released then.
struct FirstPieceBounds {
    std::atomic<uint32_t> uiSeq;
    std::atomic<uintptr_t> uvLo;  // piece start
    std::atomic<uintptr_t> uvHi;  // piece end; 0 for no piece
};
extern FirstPieceBounds g_astFirstPiece[QEL_MEMPT_MAX_PT_NUM];

// Publishes the first piece [uvLo, uvHi) of partition ucPtNo ([0, 0) for none); the table lock
// is held.
inline void qelFirstPieceSet(uint8_t ucPtNo, uintptr_t uvLo, uintptr_t uvHi) {
    FirstPieceBounds &stB = g_astFirstPiece[ucPtNo];
    const uint32_t uiSeq = stB.uiSeq.load(std::memory_order_relaxed);
    stB.uiSeq.store(uiSeq + 1, std::memory_order_relaxed);
    // Release stores: a reader that sees either new bound also sees the odd sequence.
    stB.uvLo.store(uvLo, std::memory_order_release);
    stB.uvHi.store(uvHi, std::memory_order_release);
    stB.uiSeq.store(uiSeq + 2, std::memory_order_release);
}

// Whether the first piece of partition ucPtNo holds [uvLow, uvAddr), uvLow <= uvAddr, from its
// published bounds alone.
__attribute__((always_inline)) inline bool qelFirstPieceHolds(uint8_t ucPtNo, uintptr_t uvLow,
                                                              uintptr_t uvAddr) {
    const FirstPieceBounds &stB = g_astFirstPiece[ucPtNo];
    const uint32_t uiSeq = stB.uiSeq.load(std::memory_order_acquire);
    const uintptr_t uvLo = stB.uvLo.load(std::memory_order_acquire);
    const uintptr_t uvHi = stB.uvHi.load(std::memory_order_acquire);
    return uvLow >= uvLo && uvAddr < uvHi &&
           ((stB.uiSeq.load(std::memory_order_relaxed) ^ uiSeq) | (uiSeq & 1)) == 0;
}

// The partition whose first piece holds the uvBefore bytes in front of uvAddr and uvAddr itself,
// or QEL_MEMPT_INVALID_PTNO; found from the published bounds alone.
__attribute__((always_inline)) inline uint8_t qelFirstPieceOwner(uintptr_t uvAddr,
                                                                 size_t uvBefore) {
    if (uvAddr < uvBefore) {
        return QEL_MEMPT_INVALID_PTNO;
    }
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        if (qelFirstPieceHolds(i, uvAddr - uvBefore, uvAddr)) {
            return i;
        }
    }
    return QEL_MEMPT_INVALID_PTNO;
}

extern PtCB *g_pstPtCB;
extern size_t *g_puvPtTotalSize;
extern OSAL_LOCK g_hPtTableLock;
extern std::atomic<bool> g_bMemPtInitDone;
extern uint8_t g_ucSysPtNo;

__attribute__((always_inline)) inline void qelPtLock(PtCB *pstPt) {
    HostLightLockTake(&pstPt->stLock);
}
__attribute__((always_inline)) inline void qelPtUnlock(PtCB *pstPt) {
    HostLightLockRelease(&pstPt->stLock);
}

// Holds a partition's lock while it lives.
class PtGuard {
public:
    explicit PtGuard(PtCB *pstPt) : m_pstPt(pstPt) { qelPtLock(pstPt); }
    ~PtGuard() { qelPtUnlock(m_pstPt); }
    PtGuard(const PtGuard &) = delete;
    PtGuard &operator=(const PtGuard &) = delete;

private:
    PtCB *m_pstPt;
};

class PtLockGuard {
public:
    explicit PtLockGuard(OSAL_LOCK *puvLock)
        : m_puvLock(puvLock), m_uiKey(OSAL_LockLock(puvLock)) {}
    ~PtLockGuard() { OSAL_LockUnlock(m_puvLock, m_uiKey); }
    PtLockGuard(const PtLockGuard &) = delete;
    PtLockGuard &operator=(const PtLockGuard &) = delete;

private:
    OSAL_LOCK *m_puvLock;
    uint32_t m_uiKey;
};

inline bool qelPtInstalled(const PtCB *pstPt) {
    return pstPt->uiInstalled.load(std::memory_order_acquire) == QEL_MEMPT_INSTALLED;
}

// The control block of an installed partition number, or null (also before start-up).
inline PtCB *qelPtGet(uint8_t ucPtNo) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM || !g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return nullptr;
    }
    PtCB *pstPt = &g_pstPtCB[ucPtNo];
    return qelPtInstalled(pstPt) ? pstPt : nullptr;
}

// Holds the lock of an installed partition while it lives. Pt() is null, and nothing is held,
// when the number names no installed partition, before the lock was taken or once it was.
class PtInstalledLock {
public:
    explicit PtInstalledLock(uint8_t ucPtNo) : m_pstPt(qelPtGet(ucPtNo)) {
        if (m_pstPt != nullptr) {
            qelPtLock(m_pstPt);
            if (!qelPtInstalled(m_pstPt)) {
                qelPtUnlock(m_pstPt);
                m_pstPt = nullptr;
            }
        }
    }
    ~PtInstalledLock() {
        if (m_pstPt != nullptr) {
            qelPtUnlock(m_pstPt);
        }
    }
    PtInstalledLock(const PtInstalledLock &) = delete;
    PtInstalledLock &operator=(const PtInstalledLock &) = delete;

    PtCB *Pt() const { return m_pstPt; }

private:
    PtCB *m_pstPt;
};

// Calls fnVisit(ucPtNo, pstPt) for every installed partition in number order, holding its lock
// (the caller holds that of ucLockedPtNo already), until fnVisit returns true. Gives the number
// it stopped at, or QEL_MEMPT_INVALID_PTNO.
template <typename F>
uint8_t qelPtForEachLocked(uint8_t ucLockedPtNo, F &&fnVisit) {
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return QEL_MEMPT_INVALID_PTNO;
    }
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        PtCB *pstPt = &g_pstPtCB[i];
        if (!qelPtInstalled(pstPt)) {
            continue;
        }
        if (i != ucLockedPtNo) {
            qelPtLock(pstPt);
        }
        const bool bStop = qelPtInstalled(pstPt) && fnVisit(i, pstPt);
        if (i != ucLockedPtNo) {
            qelPtUnlock(pstPt);
        }
        if (bStop) {
            return i;
        }
    }
    return QEL_MEMPT_INVALID_PTNO;
}

// The algorithm's free bytes of a partition whose lock is held (0 without the slot).
inline size_t qelPtFreeBytesLocked(PtCB *pstPt) {
    if (pstPt->stOps.pfnGetFreeSize == nullptr) {
        return 0;
    }
    size_t uvUsable = 0;
    size_t uvFree = 0;
    pstPt->stOps.pfnGetFreeSize(pstPt->pvAlgoHandle, &uvUsable, &uvFree);
    return uvFree;
}

// Walks the piece ring, newest first.
#define MEMPT_FOR_EACH_PIECE(pstPt, pstPiece)                                        \
    for (MemPiece *pstPiece = (pstPt)->stRing.pstNext; pstPiece != &(pstPt)->stRing; \
         pstPiece = pstPiece->pstNext)

inline bool qelPieceHolds(const MemPiece *pstPiece, uintptr_t uvAddr) {
    uintptr_t uvStart = reinterpret_cast<uintptr_t>(pstPiece->pvStart);
    return uvAddr >= uvStart && uvAddr - uvStart < pstPiece->uvSize;
}

// The further piece of a partition whose lock is held that holds [uvLow, uvAddr], or null (also
// when the record of the piece that would hold it lost its mark).
inline MemPiece *qelPtExtraPieceHolding(PtCB *pstPt, uintptr_t uvLow, uintptr_t uvAddr) {
    uint32_t uiLo = 0;
    uint32_t uiHi = pstPt->uiExtraPieces.load(std::memory_order_relaxed);
    // The last piece that starts at or below uvLow.
    while (uiLo < uiHi) {
        const uint32_t uiMid = (uiLo + uiHi) / 2;
        if (pstPt->astByAddr[uiMid].uvLo <= uvLow) {
            uiLo = uiMid + 1;
        } else {
            uiHi = uiMid;
        }
    }
    if (uiLo == 0) {
        return nullptr;
    }
    const PieceBounds &stB = pstPt->astByAddr[uiLo - 1];
    return uvAddr < stB.uvHi && stB.pstPiece->uiMark == QEL_MEMPT_PIECE_MARK ? stB.pstPiece
                                                                             : nullptr;
}

// The piece of a partition whose lock is held that holds uvAddr, or null. A damaged piece record
// ends the walk and comes back in *ppstDamaged (null when none was met).
inline MemPiece *qelPtPieceHolding(PtCB *pstPt, uintptr_t uvAddr, MemPiece **ppstDamaged) {
    *ppstDamaged = nullptr;
    MEMPT_FOR_EACH_PIECE(pstPt, pstPiece) {
        if (pstPiece->uiMark != QEL_MEMPT_PIECE_MARK) {
            *ppstDamaged = pstPiece;
            return nullptr;
        }
        if (qelPieceHolds(pstPiece, uvAddr)) {
            return pstPiece;
        }
    }
    return nullptr;
}

// The installed partition one of whose pieces holds uvAddr, or QEL_MEMPT_INVALID_PTNO; every
// partition's lock is taken in turn (but that of ucLockedPtNo, which the caller holds), and a
// damaged piece record is reported on behalf of pscFunc.
uint8_t qelMemPtHolding(uintptr_t uvAddr, uint8_t ucLockedPtNo, const char *pscFunc);

// The partition whose pieces hold [uvAddr - uvBefore, uvAddr), or QEL_MEMPT_INVALID_PTNO. The
// first piece of every partition is tested without a lock; further pieces under the partition's
// lock (skipped for ucLockedPtNo, whose lock the caller holds).
uint8_t qelMemPtOwnerGet(uintptr_t uvAddr, size_t uvBefore, uint8_t ucLockedPtNo);

// The block's own pointer of a caller's pointer (stepping back over an aligned block's mark), or
// 0 when the caller's pointer is no block of any partition; the partition comes back in
// *pucPtNo and the block header word in *puiHeader.
uintptr_t qelMemBlockResolve(const void *pvAddr, uint8_t *pucPtNo, uint32_t *puiHeader);

// Whether an aligned allocation's arguments may go on to the allocation; otherwise the reason is
// reported on behalf of pscFunc, under pscFile.
bool qelMemAlignArgsOk(const char *pscFunc, const char *pscFile, size_t uvSize,
                       uint32_t ulAlignByte);

// Moves a block forward to the alignment and marks the distance in the word in front of the
// moved pointer; null stays null.
void *qelMemAlignPlace(void *pvBlock, uint32_t ulAlignByte);

// Sizes as the 32-bit statistics words report them (the partitions never exceed 4 GB).
inline uint32_t qelMemSize32(size_t uvSize) {
    return uvSize > QEL_MEMPT_MAX_SIZE ? static_cast<uint32_t>(QEL_MEMPT_MAX_SIZE)
                                       : static_cast<uint32_t>(uvSize);
}

#endif
