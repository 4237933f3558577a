// The aligned allocation with file and line, and the read-only side of the partition manager:
// sizes, usage, piece lists, address tests, per-type statistics and the partition listing.
#include <cstring>

#include "platform/core/qel_format.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/qel_mempt_internal.h"

// The file name carried by every report of this file.
#define MEMPT_FILE "qel_mempt.c"
// Reports on behalf of the function the macro is written in, through __func__. Helpers that report
// for their caller use MEMPT_REPORT_AS directly.
#define MEMPT_REPORT(code, fmt, ...) MEMPT_REPORT_AS(__func__, MEMPT_FILE, code, fmt, ##__VA_ARGS__)

namespace {

// The error answer of the size and rate getters. It is also the value their out-parameters hold
// until a query succeeds.
constexpr uint32_t kAllOnes = 0xFFFFFFFFu;
// The largest difference whose product with 100 still fits in 32 bits.
constexpr uint32_t kRateDirectMax = 42949672u;
// An answer of the usage rule that no partition can have.
constexpr uint32_t kRateIllegal = kAllOnes;

// True for a number beyond the table, or for any number before start-up has finished. Installation
// is left to qelPtGet, so a false answer may still name an empty slot.
bool qelPtNoInvalid(uint8_t ucPtNo) {
    return ucPtNo >= QEL_MEMPT_MAX_PT_NUM || !g_bMemPtInitDone.load(std::memory_order_acquire);
}

// Sums the piece sizes of a partition whose lock is held; false at a damaged piece record, whose
// address comes back in *ppstDamaged.
bool qelPtPieceSum(PtCB *pstPt, size_t *puvSum, MemPiece **ppstDamaged) {
    size_t uvSum = 0;
    // Walks newest piece first. The sum stops at the first record without its mark, so *puvSum
    // then holds only the pieces before it.
    MEMPT_FOR_EACH_PIECE(pstPt, pstPiece) {
        if (pstPiece->uiMark != QEL_MEMPT_PIECE_MARK) {
            *puvSum = uvSum;
            *ppstDamaged = pstPiece;
            return false;
        }
        uvSum += pstPiece->uvSize;
    }
    *puvSum = uvSum;
    return true;
}

// The installed partition a per-type query names, or null once the reason is reported.
PtCB *qelPtOfTypeQuery(const char *pscFunc, uint8_t ucPtNo) {
    // Separate messages tell a bad number from a missing partition, both reported on behalf of
    // pscFunc, so the per-type getters need not repeat them.
    if (qelPtNoInvalid(ucPtNo)) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, " Invalid PtNo(%u).",
                        static_cast<unsigned>(ucPtNo));
        return nullptr;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL, "MemPt(%u) is not installed.",
                        static_cast<unsigned>(ucPtNo));
    }
    return pstPt;
}

}  // namespace

// pscFile and uiLine go on to QEL_MemAlloc_F unchanged; only the size and the placement differ
// from a plain allocation.
void *QEL_MemAllocAlignN_F(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize, uint32_t ulAlignByte,
                           const char *pscFile, uint32_t uiLine) {
    if (!qelMemAlignArgsOk(__func__, "qel_mempt_ext.c", uvSize, ulAlignByte)) {
        return nullptr;
    }
    // Asks for ulAlignByte bytes more than wanted, so moving the block forward by up to that much
    // still leaves uvSize bytes: uvSize 100 with ulAlignByte 64 requests 164. A failed
    // allocation's null passes through qelMemAlignPlace unchanged.
    void *pvBlock = QEL_MemAlloc_F(uiHandle, ucPtNo, uvSize + ulAlignByte, pscFile, uiLine);
    return qelMemAlignPlace(pvBlock, ulAlignByte);
}

// Percent of uiTotal in use, rounded down: uiTotal 1000 and uiFree 250 give 750 * 100 / 1000 = 75.
// A zero free size or a zero total counts as full, 100.
uint32_t qelMemUseRateCalc(uint32_t uiTotal, uint32_t uiFree) {
    if (uiFree == 0 || uiTotal == 0) {
        return 100;
    }
    const uint32_t uiUsed = uiTotal - uiFree;
    // Up to kRateDirectMax the product with 100 cannot overflow. Beyond it the total is divided
    // down first, losing some precision: total 4,026,531,840 and free 268,435,456 leave
    // 3,758,096,384 used, which divided by 40,265,318 gives 93.
    if (uiUsed <= kRateDirectMax) {
        return uiUsed * 100 / uiTotal;
    }
    // A difference this large with a total below 100 means more free than total: no division by
    // a zero hundredth, the answer is an illegal rate.
    if (uiTotal < 100) {
        // For example, total 50 and free 60: the subtraction wraps to 4,294,967,286, far above
        // kRateDirectMax.
        return kRateIllegal;
    }
    return uiUsed / (uiTotal / 100);
}

// Sums the piece records under the partition's lock rather than asking the algorithm. kAllOnes
// answers a bad number, a partition not installed, or a damaged record.
uint32_t QEL_MemPtTotalSizeGet(uint8_t ucPtNo) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM) {
        MEMPT_REPORT(QEL_EINVAL, "The Param ucPtNo(%u) >= MaxPtNo(%u).",
                     static_cast<unsigned>(ucPtNo), static_cast<unsigned>(QEL_MEMPT_MAX_PT_NUM));
        return kAllOnes;
    }
    size_t uvSum = 0;
    MemPiece *pstDamaged = nullptr;
    bool bOk = false;
    {
        PtInstalledLock lock(ucPtNo);
        if (lock.Pt() == nullptr) {
            MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) is not created.", static_cast<unsigned>(ucPtNo));
            return kAllOnes;
        }
        bOk = qelPtPieceSum(lock.Pt(), &uvSum, &pstDamaged);
    }
    if (!bOk) {
        MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) piece(0x%p) was damaged.",
                     static_cast<unsigned>(ucPtNo), static_cast<void *>(pstDamaged));
        return kAllOnes;
    }
    return qelMemSize32(uvSum);
}

// Asks the algorithm under the partition's lock. A partition without the free-size slot answers 0,
// not kAllOnes.
uint32_t QEL_MemPtFreeSizeGet(uint8_t ucPtNo) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM) {
        MEMPT_REPORT(QEL_EINVAL, "The Param ucPtNo(%u) >= MaxPtNo(%u).",
                     static_cast<unsigned>(ucPtNo), static_cast<unsigned>(QEL_MEMPT_MAX_PT_NUM));
        return kAllOnes;
    }
    PtInstalledLock lock(ucPtNo);
    if (lock.Pt() == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) is not created!", static_cast<unsigned>(ucPtNo));
        return kAllOnes;
    }
    return qelMemSize32(qelPtFreeBytesLocked(lock.Pt()));
}

// There is no range check of its own: PtInstalledLock finds no partition for a number beyond the
// table. That case and a partition not installed both answer 0 without a report.
uint32_t QEL_MaxUsableSizeGet(uint8_t ucPtNo) {
    PtInstalledLock lock(ucPtNo);
    PtCB *pstPt = lock.Pt();
    if (pstPt == nullptr) {
        return 0;
    }
    if (pstPt->stOps.pfnGetMaxUsableSize == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "pfnGetMaxUsableSize = 0!");
        return 0;
    }
    size_t uvMax = pstPt->stOps.pfnGetMaxUsableSize(pstPt->pvAlgoHandle);
    // The slot's size less QEL_MEMPT_BLOCK_HDR_SIZE, floored at 0 so the unsigned subtraction
    // cannot wrap; an answer equal to the header size gives 0.
    return uvMax <= QEL_MEMPT_BLOCK_HDR_SIZE ? 0 : qelMemSize32(uvMax - QEL_MEMPT_BLOCK_HDR_SIZE);
}

// The table lock is held for the whole call. The names and piece count are read under the
// partition's lock; the sizes come through the public getters, each taking that lock again after
// the inner scope released it.
uint32_t QEL_MemInfoGetByPtNo(uint8_t ucPtNo, MemptInfo *pstMemptInfo) {
    if (qelPtNoInvalid(ucPtNo)) {
        MEMPT_REPORT(QEL_EINVAL, " PtNo(%u) error!", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (pstMemptInfo == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "The param pMemptInfo is null.");
        return QEL_EINVAL;
    }
    PtLockGuard tableLock(&g_hPtTableLock);
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        // No report for a partition not installed; the caller tells it by the distinct code.
        return QEL_MEMPT_ENOT_INSTALLED;
    }
    // Zeroing first leaves every field this call does not fill at 0.
    memset(pstMemptInfo, 0, sizeof(*pstMemptInfo));
    {
        PtGuard lock(pstPt);
        pstMemptInfo->uiPtNo = ucPtNo;
        memcpy(pstMemptInfo->acPtName, pstPt->acName, QEL_MEMPT_NAME_LEN - 1);
        memcpy(pstMemptInfo->acAlgoName, pstPt->acAlgoName, QEL_MEMPT_NAME_LEN - 1);
        // The appended pieces plus the first one.
        pstMemptInfo->uiPieceNum = pstPt->uiAppendNum + 1;
    }
    // Each getter locks on its own, so the four numbers need not come from one moment. A getter's
    // kAllOnes error goes into the record as it is.
    pstMemptInfo->uiTotalSize = QEL_MemPtTotalSizeGet(ucPtNo);
    pstMemptInfo->uiFreeSize = QEL_MemPtFreeSizeGet(ucPtNo);
    pstMemptInfo->uiMaxUsableSize = QEL_MaxUsableSizeGet(ucPtNo);
    pstMemptInfo->uiUsage = qelMemUseRateCalc(pstMemptInfo->uiTotalSize, pstMemptInfo->uiFreeSize);
    return 0;
}

// *puiPieceNum is the capacity of pstMemptPieceInfo going in and the count written coming out.
// Records are indexed from 0 in the order they are written.
uint32_t QEL_MemPieceInfoGetByPtNo(uint8_t ucPtNo, uint32_t *puiPieceNum,
                                   MemptPieceInfo *pstMemptPieceInfo) {
    if (qelPtNoInvalid(ucPtNo)) {
        MEMPT_REPORT(QEL_EINVAL, " PtNo(%u) error!", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (puiPieceNum == nullptr || *puiPieceNum == 0) {
        MEMPT_REPORT(QEL_EINVAL, "The param puiPieceNum is null or the value is 0.");
        return QEL_EINVAL;
    }
    if (pstMemptPieceInfo == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "The param pMemptPieceInfo is null.");
        return QEL_EINVAL;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        return QEL_MEMPT_ENOT_INSTALLED;
    }
    const uint32_t uiCapacity = *puiPieceNum;
    uint32_t uiWritten = 0;
    size_t uvPtUsed = 0;
    {
        PtGuard lock(pstPt);
        // Oldest first: backwards from the ring head.
        for (MemPiece *pstPiece = pstPt->stRing.pstPrev;
             pstPiece != &pstPt->stRing && uiWritten < uiCapacity; pstPiece = pstPiece->pstPrev) {
            // A record without its mark ends the list there; the records already written are kept
            // and counted.
            if (pstPiece->uiMark != QEL_MEMPT_PIECE_MARK) {
                MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) piece(0x%p) was damaged.",
                             static_cast<unsigned>(ucPtNo), static_cast<void *>(pstPiece));
                break;
            }
            MemptPieceInfo *pstInfo = &pstMemptPieceInfo[uiWritten];
            pstInfo->uiIndex = uiWritten;
            pstInfo->uiSize = qelMemSize32(pstPiece->uvSize);
            pstInfo->uiUsedSize = qelMemSize32(pstPiece->uvUsed);
            pstInfo->pvStart = pstPiece->pvStart;
            // The end is one past the last byte: start plus size.
            pstInfo->pvEnd = static_cast<char *>(pstPiece->pvStart) + pstPiece->uvSize;
            pstInfo->ucSource = pstPiece->ucSource;
            ++uiWritten;
        }
        // Read under the same lock as the pieces, so it matches them.
        uvPtUsed = pstPt->uvUsedBytes;
    }
    *puiPieceNum = uiWritten;
    if (uiWritten == 0) {
        return 0;
    }
    // The records add up to the partition's used bytes: the first takes what the others lack.
    size_t uvOthers = 0;
    for (uint32_t i = 1; i < uiWritten; ++i) {
        uvOthers += pstMemptPieceInfo[i].uiUsedSize;
    }
    // For example, 1,000 used bytes with later records of 300 and 200 set the first to 500. If the
    // later ones sum past 1,000, the first gets 0 instead of a wrapped size.
    pstMemptPieceInfo[0].uiUsedSize = qelMemSize32(uvPtUsed > uvOthers ? uvPtUsed - uvOthers : 0);
    return 0;
}

// pszPtName must hold QEL_MEMPT_NAME_LEN bytes: all are zeroed and one fewer copied, so the name
// always ends in a zero byte. A partition not installed sets the errno without a report.
uint32_t QEL_MemPtNameGetByPtNo(uint8_t ucPtNo, char *pszPtName) {
    if (pszPtName == nullptr || qelPtNoInvalid(ucPtNo)) {
        MEMPT_REPORT(QEL_EINVAL, "Inval Param pszPtName(0x%p) or ucPtNo(%u).",
                     static_cast<void *>(pszPtName), static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    PtLockGuard tableLock(&g_hPtTableLock);
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    memset(pszPtName, 0, QEL_MEMPT_NAME_LEN);
    memcpy(pszPtName, pstPt->acName, QEL_MEMPT_NAME_LEN - 1);
    return 0;
}

// Gives the start and size of the piece of partition ucPtNo that holds pAddr, searched under its
// lock newest piece first.
uint32_t QEL_MemPtPieceStartAddrGet(uint8_t ucPtNo, const void *pAddr, void **ppStartAddr,
                                    uint32_t *puiPtBlockSize) {
    if (pAddr == nullptr || ppStartAddr == nullptr || puiPtBlockSize == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!",
                     pAddr == nullptr         ? "pAddr"
                     : ppStartAddr == nullptr ? "ppStartAddr"
                                              : "puiPtBlockSize");
        return QEL_EINVAL;
    }
    if (qelPtNoInvalid(ucPtNo)) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid MemPtNo(%u).", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " MemPtNo(%u) is not created!", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    PtGuard lock(pstPt);
    MemPiece *pstDamaged = nullptr;
    const MemPiece *pstPiece =
        qelPtPieceHolding(pstPt, reinterpret_cast<uintptr_t>(pAddr), &pstDamaged);
    // A damaged record fails the call even if a piece beyond it would hold the address, because
    // the walk ends at it.
    if (pstDamaged != nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) piece(0x%p) was damaged.",
                     static_cast<unsigned>(ucPtNo), static_cast<void *>(pstDamaged));
        return QEL_EINVAL;
    }
    if (pstPiece != nullptr) {
        *ppStartAddr = pstPiece->pvStart;
        *puiPtBlockSize = qelMemSize32(pstPiece->uvSize);
        return 0;
    }
    MEMPT_REPORT(QEL_EINVAL, " Invalid pAddr(0x%p), is not in the MemPtNo(%u) range.", pAddr,
                 static_cast<unsigned>(ucPtNo));
    return QEL_EINVAL;
}

// The algorithm fills both counts under the partition's lock; what they count is up to the slot.
uint32_t QEL_MemPtUsedBlockGet(uint8_t ucPtNo, size_t *pulSize, size_t *pulNum) {
    if (pulSize == nullptr || pulNum == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!",
                     pulSize == nullptr ? "pulSize" : "pulNum");
        return QEL_EINVAL;
    }
    PtInstalledLock lock(ucPtNo);
    PtCB *pstPt = lock.Pt();
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid PtNo(%u).", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (pstPt->stOps.pfnGetUsedBlock == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "pfnGetUsedBlock = 0!");
        return QEL_MEMPT_ENO_SLOT;
    }
    pstPt->stOps.pfnGetUsedBlock(pstPt->pvAlgoHandle, pulSize, pulNum);
    return 0;
}

// *puiTypeNum is zeroed first, so every failure leaves 0 there when the pointer is given. The
// partition is checked before the pointer, so a bad number is reported as such even when
// puiTypeNum is null. The slot takes no algorithm handle and is called without the lock.
uint32_t QEL_MemPtTypeNumGet(uint8_t ucPtNo, uint32_t *puiTypeNum) {
    if (puiTypeNum != nullptr) {
        *puiTypeNum = 0;
    }
    PtCB *pstPt = qelPtOfTypeQuery(__func__, ucPtNo);
    if (pstPt == nullptr) {
        return QEL_EINVAL;
    }
    if (puiTypeNum == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "The Param puiTypeNum is null.");
        return QEL_EINVAL;
    }
    if (pstPt->stOps.pfnTypeNumGet == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_ENO_SLOT, "pfnTypeNumGet = 0!");
        return QEL_MEMPT_ENO_SLOT;
    }
    *puiTypeNum = pstPt->stOps.pfnTypeNumGet();
    return 0;
}

// Checks the type against the count from QEL_MemPtTypeNumGet, and the test admits ulType equal to
// the count: with 5 types, 0 to 5 pass. Any failure of that count is reported as a missing slot.
uint32_t QEL_MemSliceByTypeGet(uint8_t ucPtNo, uint32_t ulType, uint32_t *puiSliceSize) {
    PtCB *pstPt = qelPtOfTypeQuery(__func__, ucPtNo);
    if (pstPt == nullptr) {
        return QEL_EINVAL;
    }
    if (puiSliceSize == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " The parameters(%s) is NULL!", "puiSliceSize");
        return QEL_EINVAL;
    }
    uint32_t uiTypeNum = 0;
    if (QEL_MemPtTypeNumGet(ucPtNo, &uiTypeNum) != 0) {
        MEMPT_REPORT(QEL_MEMPT_ENO_SLOT, "pfnTypeNumGet = 0!");
        return QEL_MEMPT_ENO_SLOT;
    }
    if (ulType > uiTypeNum) {
        MEMPT_REPORT(QEL_EINVAL, "the param ulType(%u) is larger than MaxType(%u).", ulType,
                     uiTypeNum);
        return QEL_EINVAL;
    }
    // The slice-size slot is fetched through MemAlgoSliceSizeByTypeGetOf rather than read as a
    // named member of the ops.
    MemAlgoSliceSizeByTypeGetFn pfnSliceSize = MemAlgoSliceSizeByTypeGetOf(&pstPt->stOps);
    if (pfnSliceSize == nullptr) {
        MEMPT_REPORT(QEL_MEMPT_ENO_SLOT, "pfReserved[0] = 0!");
        return QEL_MEMPT_ENO_SLOT;
    }
    *puiSliceSize = qelMemSize32(pfnSliceSize(ulType));
    return 0;
}

// Both counts start at kAllOnes, so a failed call leaves that in each given pointer. Bad arguments
// only set the errno, and a missing slot answers QEL_MEMPT_ENO_SLOT without a report.
uint32_t QEL_MemPtFreeNumByTypeGet(uint8_t ucPtNo, uint32_t ulType, uint32_t *puiTotal,
                                   uint32_t *puiFree) {
    if (puiTotal != nullptr) {
        *puiTotal = kAllOnes;
    }
    if (puiFree != nullptr) {
        *puiFree = kAllOnes;
    }
    if (qelPtNoInvalid(ucPtNo) || puiTotal == nullptr || puiFree == nullptr) {
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "MemPt(%u) is not installed.", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    if (pstPt->stOps.pfnFreeNumByTypeGet == nullptr) {
        return QEL_MEMPT_ENO_SLOT;
    }
    // The lock makes the two counts one consistent snapshot.
    PtGuard lock(pstPt);
    pstPt->stOps.pfnFreeNumByTypeGet(pstPt->pvAlgoHandle, ulType, puiTotal, puiFree);
    return 0;
}

// Sums the piece records of every installed partition, each under its own lock in turn, so the
// total is no single snapshot. QEL_MEMPT_INVALID_PTNO tells the walk the caller holds no lock.
uint32_t QEL_MemTotalSizeGet(void) {
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return 0;
    }
    size_t uvTotal = 0;
    MemPiece *apstDamaged[QEL_MEMPT_MAX_PT_NUM] = {};
    qelPtForEachLocked(QEL_MEMPT_INVALID_PTNO, [&uvTotal, &apstDamaged](uint8_t i, PtCB *pstPt) {
        size_t uvSum = 0;
        (void)qelPtPieceSum(pstPt, &uvSum, &apstDamaged[i]);
        uvTotal += uvSum;
        // Returning false keeps the walk going through every partition.
        return false;
    });
    // Reported once every lock is released again.
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        if (apstDamaged[i] != nullptr) {
            MEMPT_REPORT(QEL_EINVAL, "MemPtNo(%u) piece(0x%p) was damaged.",
                         static_cast<unsigned>(i), static_cast<void *>(apstDamaged[i]));
        }
    }
    return qelMemSize32(uvTotal);
}

// Adds the algorithms' free bytes of every installed partition, each taken under its lock; 0
// before start-up.
uint32_t QEL_MemFreeSizeGet(void) {
    if (!g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return 0;
    }
    size_t uvFree = 0;
    qelPtForEachLocked(QEL_MEMPT_INVALID_PTNO, [&uvFree](uint8_t, PtCB *pstPt) {
        uvFree += qelPtFreeBytesLocked(pstPt);
        return false;
    });
    return qelMemSize32(uvFree);
}

// Counts installed partitions without any lock, so a partition created or deleted meanwhile may or
// may not be counted.
uint32_t QEL_MemPtNumGet(void) {
    uint32_t uiNum = 0;
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        if (qelPtGet(i) != nullptr) {
            ++uiNum;
        }
    }
    return uiNum;
}

uint32_t QEL_MemMaxPtNumGet(void) {
    return QEL_MEMPT_MAX_PT_NUM;
}

uint32_t QEL_MemPtReservedGet(void) {
    return 0;
}

// The address hash table is never built here, so its step is 0.
uint32_t QEL_MemPtHashStepGet(void) {
    return 0;
}

// pucFlags must hold QEL_MEMPT_MAX_PT_NUM bytes. Before start-up each is 0; after it, each is that
// slot's uiConfigured cut to 8 bits, installed or not.
uint32_t QEL_MemPtCfgFlagsGet(uint8_t *pucFlags) {
    if (pucFlags == nullptr) {
        return QEL_EINVAL;
    }
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        pucFlags[i] = g_bMemPtInitDone.load(std::memory_order_acquire)
                          ? static_cast<uint8_t>(g_pstPtCB[i].uiConfigured)
                          : 0;
    }
    return 0;
}

// 1 when any piece of any installed partition holds the address, each partition searched under its
// lock in turn; 0 for null or before start-up.
uint32_t QEL_MemAddrInKeltaRangeIs(const void *pvAddr) {
    if (pvAddr == nullptr || !g_bMemPtInitDone.load(std::memory_order_acquire)) {
        return 0;
    }
    return qelMemPtHolding(reinterpret_cast<uintptr_t>(pvAddr), QEL_MEMPT_INVALID_PTNO, __func__) !=
                   QEL_MEMPT_INVALID_PTNO
               ? 1
               : 0;
}

// Gives 1 only when begin and end lie in one piece with end below that piece's end. Otherwise, if
// begin lies in a piece, *puiRemain gets the bytes from begin to that piece's end. Piece [0x1000,
// 0x2000) with begin 0x1800 and end 0x2100 gives 0 with 2,048 remaining; end 0x1FFF gives 1.
uint32_t QEL_MemInKELTARange(const void *pvBegin, const void *pvEnd, uint32_t *puiRemain) {
    if (pvBegin == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid begin address(0x%p).", pvBegin);
        return 0;
    }
    if (pvEnd == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, "Invalid end address(0x%p).", pvEnd);
        return 0;
    }
    uintptr_t uvBegin = reinterpret_cast<uintptr_t>(pvBegin);
    uintptr_t uvEnd = reinterpret_cast<uintptr_t>(pvEnd);
    if (uvBegin > uvEnd) {
        MEMPT_REPORT(QEL_EINVAL, " begin address(0x%p) > end address(0x%p)!", pvBegin, pvEnd);
        return 0;
    }
    // Set only once the arguments pass; it stays kAllOnes when no piece holds begin.
    if (puiRemain != nullptr) {
        *puiRemain = kAllOnes;
    }
    uint32_t uiInside = 0;
    const char *pscFunc = __func__;
    qelPtForEachLocked(QEL_MEMPT_INVALID_PTNO, [&](uint8_t i, PtCB *pstPt) {
        MemPiece *pstDamaged = nullptr;
        const MemPiece *pstPiece = qelPtPieceHolding(pstPt, uvBegin, &pstDamaged);
        if (pstDamaged != nullptr) {
            MEMPT_REPORT_AS(pscFunc, MEMPT_FILE, QEL_EINVAL,
                            " MemPtNo(%u) Piece(0x%p) head was damaged!", static_cast<unsigned>(i),
                            static_cast<void *>(pstDamaged));
            // A damaged record skips this partition, and the walk tries the next.
            return false;
        }
        if (pstPiece == nullptr) {
            return false;
        }
        const uintptr_t uvPieceEnd =
            reinterpret_cast<uintptr_t>(pstPiece->pvStart) + pstPiece->uvSize;
        if (uvEnd < uvPieceEnd) {
            uiInside = 1;
            return true;
        }
        // Without puiRemain, a piece too short for the range does not stop the walk, so later
        // partitions are still searched for begin.
        if (puiRemain != nullptr) {
            *puiRemain = qelMemSize32(uvPieceEnd - uvBegin);
            return true;
        }
        return false;
    });
    return uiInside;
}

// Gives 0 when a piece of the installed partition holds pvAddr. It takes no lock and checks no
// marks itself.
uint32_t qelMemPtAddrCheck(const void *pvAddr, uint8_t ucPtNo) {
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt == nullptr || pvAddr == nullptr) {
        return QEL_EINVAL;
    }
    uintptr_t uvAddr = reinterpret_cast<uintptr_t>(pvAddr);
    MEMPT_FOR_EACH_PIECE(pstPt, pstPiece) {
        if (qelPieceHolds(pstPiece, uvAddr)) {
            return 0;
        }
    }
    return QEL_EINVAL;
}

// Fills usable and free bytes from the algorithm, and a rate of free against usable rather than
// against the piece total. A partition not installed, or one without the slot, gives 0 and 0,
// whose rate is 100.
uint32_t qelMemPtGetPTUsedInfo(uint8_t ucPtNo, uint32_t *puiUsable, uint32_t *puiFree,
                               uint32_t *puiRate) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM || puiUsable == nullptr || puiFree == nullptr ||
        puiRate == nullptr) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid PtNo(%u).", static_cast<unsigned>(ucPtNo));
        return QEL_EINVAL;
    }
    size_t uvUsable = 0;
    size_t uvFree = 0;
    PtCB *pstPt = qelPtGet(ucPtNo);
    if (pstPt != nullptr && pstPt->stOps.pfnGetFreeSize != nullptr) {
        PtGuard lock(pstPt);
        // Installation is checked again under the lock, as it can end between qelPtGet and taking
        // the lock.
        if (qelPtInstalled(pstPt)) {
            pstPt->stOps.pfnGetFreeSize(pstPt->pvAlgoHandle, &uvUsable, &uvFree);
        }
    }
    *puiUsable = qelMemSize32(uvUsable);
    *puiFree = qelMemSize32(uvFree);
    uint32_t uiRate = qelMemUseRateCalc(*puiUsable, *puiFree);
    if (uiRate > 100) {
        MEMPT_REPORT(QEL_MEMPT_ERATE, " The result of getuserate is illegal!");
        // An illegal rate becomes 0, and the call still succeeds.
        uiRate = 0;
    }
    *puiRate = uiRate;
    return 0;
}

// The rate against the piece total; kAllOnes for a bad number or an illegal rate.
uint32_t qelMemPtGetUseRate(uint8_t ucPtNo) {
    if (ucPtNo >= QEL_MEMPT_MAX_PT_NUM) {
        MEMPT_REPORT(QEL_EINVAL, " Invalid PtNo(%u).", static_cast<unsigned>(ucPtNo));
        return kAllOnes;
    }
    uint32_t uiRate =
        qelMemUseRateCalc(QEL_MemPtTotalSizeGet(ucPtNo), QEL_MemPtFreeSizeGet(ucPtNo));
    if (uiRate > 100) {
        MEMPT_REPORT(QEL_MEMPT_ERATE, " The result of getuserate is illegal!");
        return kAllOnes;
    }
    return uiRate;
}

// Writes uiNum with commas between groups of three: 1234567 becomes 1,234,567. Each branch's bound
// fits its widest text and end byte: 4,294,967,295 is 13 characters in 16, 999,999,999 is 11 in
// 12, 999,999 is 7 in 8, 999 is 3 in 4.
void QEL_MemSizeToText(uint32_t uiNum, char *pscText) {
    if (pscText == nullptr) {
        return;
    }
    int32_t iLen = -1;
    if (uiNum >= 1000000000u) {
        iLen =
            QEL_sprintf_s(pscText, 16, "%u,%03u,%03u,%03u", uiNum / 1000000000u,
                          uiNum % 1000000000u / 1000000u, uiNum % 1000000u / 1000u, uiNum % 1000u);
    } else if (uiNum >= 1000000u) {
        iLen = QEL_sprintf_s(pscText, 12, "%u,%03u,%03u", uiNum / 1000000u,
                             uiNum % 1000000u / 1000u, uiNum % 1000u);
    } else if (uiNum >= 1000u) {
        iLen = QEL_sprintf_s(pscText, 8, "%u,%03u", uiNum / 1000u, uiNum % 1000u);
    } else {
        iLen = QEL_sprintf_s(pscText, 4, "%u", uiNum);
    }
    // pscText must hold QEL_MEM_SIZE_TEXT_LEN bytes: a length outside that range ends the text at
    // the buffer's last byte.
    if (iLen >= 0 && iLen < static_cast<int32_t>(QEL_MEM_SIZE_TEXT_LEN)) {
        pscText[iLen] = '\0';
    } else {
        pscText[QEL_MEM_SIZE_TEXT_LEN - 1] = '\0';
    }
}

// Prints one row per installed partition and a total row. Each value comes from its own getter
// with its own lock, so a row is no single snapshot. A partition whose name can no longer be read
// is skipped.
void QEL_MemAllPtShow(void *pvTarget) {
    // 80 stars or dashes plus the end byte.
    char acStars[81];
    char acDashes[81];
    memset(acStars, '*', 80);
    acStars[80] = '\0';
    memset(acDashes, '-', 80);
    acDashes[80] = '\0';
    QEL_ShowPrint(pvTarget, "\r\n%s", acStars);
    QEL_ShowPrint(
        pvTarget,
        "\r\nPtNo      PtName   PieceNum TotalSize(B)  FreeSize(B) MaxUsableSize(B) Usage");
    QEL_ShowPrint(pvTarget, "\r\n%s", acDashes);
    uint32_t uiPieces = 0;
    uint32_t uiTotalSum = 0;
    uint32_t uiFreeSum = 0;
    for (uint8_t i = 0; i < QEL_MEMPT_MAX_PT_NUM; ++i) {
        PtCB *pstPt = qelPtGet(i);
        if (pstPt == nullptr) {
            continue;
        }
        char acName[QEL_MEMPT_NAME_LEN];
        if (QEL_MemPtNameGetByPtNo(i, acName) != 0) {
            continue;
        }
        // Read without the partition's lock.
        uint32_t uiPieceNum = pstPt->uiAppendNum + 1;
        uint32_t uiTotal = QEL_MemPtTotalSizeGet(i);
        uint32_t uiFree = QEL_MemPtFreeSizeGet(i);
        char acTotal[QEL_MEM_SIZE_TEXT_LEN];
        char acFree[QEL_MEM_SIZE_TEXT_LEN];
        char acMax[QEL_MEM_SIZE_TEXT_LEN];
        QEL_MemSizeToText(uiTotal, acTotal);
        QEL_MemSizeToText(uiFree, acFree);
        QEL_MemSizeToText(QEL_MaxUsableSizeGet(i), acMax);
        QEL_ShowPrint(pvTarget, "\r\n%2u    %10s     %3u %12s  %12s    %12s    %3d%%",
                      static_cast<unsigned>(i), acName, uiPieceNum, acTotal, acFree, acMax,
                      static_cast<int>(qelMemUseRateCalc(uiTotal, uiFree)));
        // The sums are 32-bit and wrap past 4,294,967,295.
        uiPieces += uiPieceNum;
        uiTotalSum += uiTotal;
        uiFreeSum += uiFree;
    }
    QEL_ShowPrint(pvTarget, "\r\n%s", acDashes);
    char acTotal[QEL_MEM_SIZE_TEXT_LEN];
    char acFree[QEL_MEM_SIZE_TEXT_LEN];
    QEL_MemSizeToText(uiTotalSum, acTotal);
    QEL_MemSizeToText(uiFreeSum, acFree);
    QEL_ShowPrint(pvTarget, "\r\nTotal                %3u %12s  %12s          ---       %3d%%",
                  uiPieces, acTotal, acFree,
                  static_cast<int>(qelMemUseRateCalc(uiTotalSum, uiFreeSum)));
    // A nonzero count from qelDlmDamageCountGet adds a warning line before the closing stars.
    uint32_t uiDamage = qelDlmDamageCountGet();
    if (uiDamage != 0) {
        QEL_ShowPrint(pvTarget, "\r\nMemory is damaged! Detect times: %u", uiDamage);
    }
    QEL_ShowPrint(pvTarget, "\r\n%s", acStars);
}
