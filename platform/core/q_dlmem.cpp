/*
 * Carves a caller's memory area into a control block followed by a heap. Requests up to the slice
 * unit are served as slices of fixed-size pages; larger ones are big blocks taken straight from
 * the heap. Each type's pages sit on a ring headed by its astList entry, which also holds the
 * type's slice totals; full pages leave the ring, and pages set aside as damaged move to a
 * separate ring but stay counted. DLM_Alloc and DLM_Free try the fast paths first and fall back to
 * the Rest functions, which handle spare pages, retries and damage. DlmChecker recomputes all of
 * this from a heap walk.
 */
#include "platform/core/q_dlmem.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/core/q_dlmalloc.h"
#include "platform/core/q_dlmem_internal.h"
#include "platform/core/qel_errno.h"

using namespace qeldlm;

namespace {

// The source name given with every report from this file.
constexpr char kSrcFile[] = "q_dlmem.c";

// One count shared by every control block in the process. Relaxed order suffices because no other
// data is read or written in step with it; qelDlmDamageCountGet reads it.
std::atomic<uint32_t> g_uiDamageCount{0};

void CountDamage() {
    g_uiDamageCount.fetch_add(1, std::memory_order_relaxed);
}

// Reports with a literal text (no "[KELTA-<function>]:" prefix).
#define DLM_REPORT_TEXT(uiCode, pscFmt, ...)                                     \
    do {                                                                         \
        const uint32_t uiCode_ = (uiCode);                                       \
        QEL_ErrnoSet(uiCode_);                                                   \
        QEL_LogRecord(QEL_LEVEL_ERROR, static_cast<uint16_t>(uiCode_ & 0xFFFFu), \
                      qelReportModule(uiCode_, QEL_MID_DLMEM), kSrcFile,         \
                      static_cast<uint16_t>(__LINE__), pscFmt, ##__VA_ARGS__);   \
    } while (0)

// The memory the control block manages is the heap behind it and the pieces. The start of the
// one of them that holds [pv, pv + uvLen), or null when none does.
const uint8_t *RangeHolding(const DlmCtrl *c, const void *pv, size_t uvLen) {
    // Bounds are tested as "p inside and room left to the end ≥ uvLen" rather than by forming p +
    // uvLen, which could wrap. Example: a heap of 0x100 bytes starting at 0x1000 with p = 0x10FC
    // and uvLen 8 leaves 4 bytes, so the heap is not chosen.
    const uint8_t *p = static_cast<const uint8_t *>(pv);
    // The heap starts right after the control block, as DLM_Format placed it.
    const uint8_t *pHeapStart = reinterpret_cast<const uint8_t *>(c) + sizeof(DlmCtrl);
    const size_t uvHeapCap = qelHeapCapacity(c->pHeap);
    if (p >= pHeapStart && p < pHeapStart + uvHeapCap &&
        static_cast<size_t>(pHeapStart + uvHeapCap - p) >= uvLen) {
        return pHeapStart;
    }
    // A piece spans from its aligned DlmPiece record to the end of the caller's original range, so
    // the record itself counts as owned.
    for (const DlmPiece *pc = c->pPieces; pc != nullptr; pc = pc->pNext) {
        const uint8_t *pStart = reinterpret_cast<const uint8_t *>(pc);
        const uint8_t *pEnd = static_cast<const uint8_t *>(pc->pvSelf) + pc->uvSize;
        if (p >= pStart && p < pEnd && static_cast<size_t>(pEnd - p) >= uvLen) {
            return pStart;
        }
    }
    // The start returned is what DLM_FreeSlice receives as the block's range.
    return nullptr;
}

inline bool OwnsRange(const DlmCtrl *c, const void *pv, size_t uvLen) {
    // Used before following a link that may be damaged, so that only memory the control block
    // manages is read.
    return RangeHolding(c, pv, uvLen) != nullptr;
}

// Bytes of a piece handed to the heap.
inline size_t PieceHeapBytes(const DlmPiece *pc) {
    // Undoes the alignment DLM_Append applied. Example: pvSelf 0x1003 gives a record at 0x1008, so
    // adj is 5 and the heap gets uvSize − 5 − the piece header, the same amount DLM_Append added
    // to uvUsable.
    const size_t uvAdj = static_cast<size_t>(reinterpret_cast<const uint8_t *>(pc) -
                                             static_cast<const uint8_t *>(pc->pvSelf));
    return pc->uvSize - uvAdj - QEL_DLM_PIECE_HEADER;
}

// ---- page lists ------------------------------------------------------------------------------

void ListInit(DlmPage *L, uint32_t uiType) {
    // A list head is itself a DlmPage carrying the mark, so ring walks treat head and pages alike.
    // Its uiSliceNum and uiInUse are the type's totals, filled in by PageCountIn and PageCountOut.
    // pucFreeSlice stays null on a head, as the checker requires.
    L->uiMagic = DLM_PAGE_MAGIC;
    L->uiType = uiType;
    L->uiSliceNum = 0;
    L->uiInUse = 0;
    L->pucFreeSlice = nullptr;
    L->pNext = L;
    // An empty ring is a head linked to itself; DLM_AllocSlice tests exactly this.
    L->pPrev = L;
}

// Cuts the damaged first page of L out of the list: walking back from L while the previous page
// carries the mark, the page where the walk stops becomes L's first page.
void CutDamagedFirst(DlmPage *L, size_t uvLimit) {
    // Walks backwards, where links were last written by intact pages. Example: in the ring L, A
    // (damaged), B, C, the walk steps from L to C, then to B, and stops because B's previous page
    // A lacks the mark. L then links forward to B, so A is dropped from the ring but not freed.
    DlmPage *W = L;
    // uvLimit bounds the walk when a damaged back link forms a loop that never reaches L.
    for (size_t n = 0; n < uvLimit; ++n) {
        DlmPage *pPrev = W->pPrev;
        if (pPrev == nullptr || pPrev == L || pPrev->uiMagic != DLM_PAGE_MAGIC) {
            break;
        }
        W = pPrev;
    }
    L->pNext = W;
    W->pPrev = L;
    // When no intact page was found, the ring is reset to empty; its other pages are lost to the
    // list.
    if (W == L) {
        L->pPrev = L;
    }
}

// Moves L's first page P, whose slices can no longer be trusted, to the damaged list. P's own
// links are used only when they are consistent; otherwise P is cut out as a page without mark.
void MoveFirstToDamaged(DlmCtrl *c, DlmPage *L, DlmPage *P, size_t uvLimit) {
    // The usual unlink is used only if both neighbours confirm it. The next page must be the head
    // or lie inside managed memory before its pPrev is read.
    DlmPage *N = P->pNext;
    if (P->pPrev == L && N != nullptr && (N == L || OwnsRange(c, N, QEL_DLM_PAGE_HEADER)) &&
        N->pPrev == P) {
        L->pNext = N;
        N->pPrev = L;
    } else {
        CutDamagedFirst(L, uvLimit);
    }
    // Cleared so the page offers no slices; the checker rejects a damaged-list page that still
    // does. The page is not counted out, so its slices stay in its type's totals.
    P->pucFreeSlice = nullptr;
    ListPushFront(&c->astList[DLM_LIST_DAMAGED], P);
}

size_t WalkLimit(const DlmCtrl *c) {
    // At most this many chunks can exist in the heap and pieces. A ring or walk longer than this
    // bound must be looping through damaged links; the 2 leaves room for the head.
    size_t uvBytes = qelHeapCapacity(c->pHeap);
    for (const DlmPiece *pc = c->pPieces; pc != nullptr; pc = pc->pNext) {
        uvBytes += pc->uvSize;
    }
    return uvBytes / QEL_HEAP_MIN_CHUNK + 2;
}

void ReportPageDamaged(DlmPage *P) {
    CountDamage();
    QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, DLM_ERR_PAGE_DAMAGED,
               "The page(0x%p) with magic(0x%x) is damaged. DLM_PAGE_MAGIC is 0x%x.",
               static_cast<void *>(P), P->uiMagic, DLM_PAGE_MAGIC);
}

}  // namespace

namespace qeldlm {

// Gives an emptied page, no longer counted and in no list, back to the heap. A page the heap
// refuses is kept aside, counted again, on the damaged list.
void PageGiveBack(DlmCtrl *c, DlmPage *L, DlmPage *P) {
    // The caller has already unlinked and counted out P. A refused free counts P back in so the
    // totals still cover memory that stays out of the heap, and P ends on the damaged ring
    // offering nothing.
    if (mspace_free(c->pHeap, P) != 0) {
        CountDamage();
        PageCountIn(c, L, P);
        ListPushFront(&c->astList[DLM_LIST_DAMAGED], P);
        P->pucFreeSlice = nullptr;
    }
}

// Reports the user address (just past the head) and returns the code, so a caller can write
// "return SliceDamaged(S)". The function is kept out of line so the paths that call it on damage
// stay small.
__attribute__((cold, noinline)) uint32_t SliceDamaged(const SliceHead *S) {
    CountDamage();
    QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, DLM_ERR_HEAD_DAMAGED,
               "The slice(0x%p) is damaged.", static_cast<const void *>(S + 1));
    return DLM_ERR_HEAD_DAMAGED;
}

__attribute__((cold, noinline)) uint32_t PageDamaged(DlmPage *P) {
    ReportPageDamaged(P);
    return DLM_ERR_PAGE_DAMAGED;
}

}  // namespace qeldlm

namespace {

// Gives every spare page back to the heap, so that the heap has all the memory that no slice
// uses: before its largest free size is told, and when it cannot serve a request otherwise.
// Whether there was any.
bool SparesGiveBack(DlmCtrl *c) {
    // Returns true when there were spares at the start, even if the heap refused one and it went
    // to the damaged ring instead; callers then retry their request once.
    if (c->usSpareNum == 0) {
        return false;
    }
    // SpareOf yields at most one page per type, and the loop ends early once the count reaches
    // zero.
    for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM && c->usSpareNum != 0; ++t) {
        DlmPage *L = &c->astList[t];
        DlmPage *P = SpareOf(L);
        if (P != nullptr) {
            ListRemove(P);
            --c->usSpareNum;
            PageCountOut(c, L, P);
            PageGiveBack(c, L, P);
        }
    }
    return true;
}

// Counts the spares again from the lists.
void SparesRecount(DlmCtrl *c) {
    // Needed after a ring was cut, because the cut may have removed a spare without lowering
    // usSpareNum.
    uint16_t usSpares = 0;
    for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
        usSpares += SpareOf(&c->astList[t]) != nullptr ? 1 : 0;
    }
    c->usSpareNum = usSpares;
}

// Makes a page for a type and puts it at the front of the type's list; null when the heap has
// no room for it.
DlmPage *DLM_NewPage(DlmCtrl *c, uint32_t uiType) {
    // The page header sits in front of the slice area, so each page costs usPageSize plus the
    // header from the heap.
    DlmPage *L = &c->astList[uiType];
    void *pvMem = mspace_malloc(c->pHeap, c->usPageSize + QEL_DLM_PAGE_HEADER);
    // Spares are given back only when the heap is short, and then the allocation is retried
    // exactly once.
    if (pvMem == nullptr && SparesGiveBack(c)) {
        pvMem = mspace_malloc(c->pHeap, c->usPageSize + QEL_DLM_PAGE_HEADER);
    }
    if (pvMem == nullptr) {
        return nullptr;
    }
    // Slice count and stride come from the type's fixed info. Only slice 0 is prepared here; the
    // checker treats slices past the carve point as not yet written.
    DlmPage *P = static_cast<DlmPage *>(pvMem);
    const SliceTypeInfo &I = TypeInfoOf(c, uiType);
    P->uiMagic = DLM_PAGE_MAGIC;
    P->uiType = uiType;
    P->uiSliceNum = I.uiCount;
    P->uiInUse = 0;
    P->pucFreeSlice = FirstSlice(P);
    CarveSlice(P, 0, I.uiStride, I.uiCount);
    // Counted in before use and pushed to the front, so the caller's next look at the ring finds
    // this page first.
    PageCountIn(c, L, P);
    ListPushFront(L, P);
    return P;
}

// Block sizes map to types in 4-byte steps through kSizeToType; the caller has already ensured
// uvBlock ≤ usSliceUnit.
__attribute__((noinline)) void *DLM_AllocSlice(DlmCtrl *c, size_t uvBlock, size_t *puvGranted) {
    const uint32_t uiType = kSizeToType[uvBlock / 4];
    DlmPage *L = &c->astList[uiType];
    const SliceTypeInfo &I = TypeInfoOf(c, uiType);
    size_t uvLimit = 0;  // bound of the retries and list walks, worked out at the first damage
    DlmPage *pFresh = nullptr;
    // uvLimit stays 0, meaning no bound, until the first damage. After that, retries are capped at
    // WalkLimit so a ring that keeps yielding damaged pages cannot spin forever.
    for (size_t uvTry = 0; uvLimit == 0 || uvTry < uvLimit; ++uvTry) {
        // An empty ring gets a new page; when the heap has no room even after spares are given
        // back, the request fails.
        if (L->pNext == L) {
            pFresh = DLM_NewPage(c, uiType);
            if (pFresh == nullptr) {
                return nullptr;
            }
        }
        DlmPage *P = L->pNext;
        // A front page without the mark is cut away, and the loop retries with whatever page the
        // cut left at the front.
        if (P->uiMagic != DLM_PAGE_MAGIC) {
            uvLimit = uvLimit != 0 ? uvLimit : WalkLimit(c);
            ReportPageDamaged(P);
            CutDamagedFirst(L, uvLimit);
            // The page may have been its type's spare, which then is one no longer.
            SparesRecount(c);
            continue;
        }
        // An empty page at the front that was not just made is the type's spare, since no page
        // with a free slice precedes it. Taking a slice from it ends its time as a spare. Example:
        // a ring holding only an empty spare gets usSpareNum lowered by one here.
        if (P->uiInUse == 0 && P != pFresh) {
            --c->usSpareNum;  // the type's spare: no page with a free slice is left before it
        }
        uint32_t uiHead = 0;
        uint32_t uiLink = 0;
        // Checks the first free slice's head and link. uiHead is returned even on failure so the
        // report can show it.
        SliceHead *S = FirstFreeChecked(P, uiType, I, &uiHead, &uiLink);
        if (S == nullptr) {
            uvLimit = uvLimit != 0 ? uvLimit : WalkLimit(c);
            CountDamage();
            QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, DLM_ERR_HEAD_DAMAGED,
                       "The slice with head(0x%lx) is damaged.",
                       static_cast<unsigned long>(uiHead));
            // The page's free list can no longer be trusted, so the whole page is set aside and
            // the next one is tried.
            MoveFirstToDamaged(c, L, P, uvLimit);
            continue;
        }
        return SliceTake(c, L, P, S, uiHead, uiLink, I, puvGranted);
    }
    return nullptr;
}

}  // namespace

// ---- operations ------------------------------------------------------------------------------

void *DLM_Format(void *pvArea, size_t uvAreaSize, const void *pvParam) {
    // Config values outside the listed sets are ignored and the default is kept, without any
    // error.
    uint32_t uiPageSize = DLM_DEF_PAGE_SIZE;
    uint32_t uiSliceUnit = DLM_DEF_SLICE_UNIT;
    if (pvParam != nullptr) {
        const DlmConfig *pstCfg = static_cast<const DlmConfig *>(pvParam);
        if (pstCfg->usPageSize == 8192 || pstCfg->usPageSize == 16384) {
            uiPageSize = pstCfg->usPageSize;
        }
        switch (pstCfg->usSliceUnit) {
            case 256:
            case 512:
            case 1024:
            case 2048:
            case 4096:
                uiSliceUnit = pstCfg->usSliceUnit;
                break;
            default:
                break;
        }
    }
    if (pvArea == nullptr) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL, " Inval Param pArea(0x%p).",
                   pvArea);
        return nullptr;
    }
    // The area must hold at least one slice unit plus the fixed overhead of control block and heap
    // bookkeeping.
    const size_t uvMin = uiSliceUnit + QEL_DLM_MIN_AREA_OVERHEAD;
    if (uvAreaSize < uvMin) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL,
                   "The partition size(%lu) for DLMEM is smaller than min partition size(%lu).",
                   static_cast<unsigned long>(uvAreaSize), static_cast<unsigned long>(uvMin));
        return nullptr;
    }
    // The control block holds pointers: it goes at the first 8-byte boundary of the area.
    const uintptr_t uAdj = (QEL_HEAP_ALIGN - (reinterpret_cast<uintptr_t>(pvArea) & 7u)) & 7u;
    DlmCtrl *c = reinterpret_cast<DlmCtrl *>(static_cast<uint8_t *>(pvArea) + uAdj);
    const size_t uvHeapCap = uvAreaSize - uAdj - sizeof(DlmCtrl);
    mspace pHeap =
        create_mspace_with_base(reinterpret_cast<uint8_t *>(c) + sizeof(DlmCtrl), uvHeapCap);
    // create_mspace_with_base sets the last error itself; this path adds no report.
    if (pHeap == nullptr) {
        return nullptr;
    }
    // Nothing is written until the heap exists, so a failed format leaves the area untouched apart
    // from the heap's own attempt.
    c->uiMark = DLM_CTRL_MAGIC;
    c->pSelf = c;
    c->uvAreaSize = uvAreaSize;
    c->pPieces = nullptr;
    // uvUsable and uvFree start at the full heap. The checker keeps uvUsable equal to the heap and
    // piece bytes less one page header per page, and uvFree equal to uvUsable less the bytes in
    // use.
    c->uvUsable = uvHeapCap;
    c->uvFree = uvHeapCap;
    c->usPageSize = static_cast<uint16_t>(uiPageSize);
    c->usSliceUnit = static_cast<uint16_t>(uiSliceUnit);
    c->usFlags = 0;
    c->usSpareNum = 0;
    c->uvBigNum = 0;
    c->uvBigBytes = 0;
    c->pHeap = pHeap;
    // One head per slice type plus the damaged ring; each head's uiType is its index, which
    // CheckLists verifies.
    for (uint32_t t = 0; t < QEL_DLM_LIST_NUM; ++t) {
        ListInit(&c->astList[t], t);
    }
    // The returned pointer is the aligned control block, not pvArea. Callers pass it back as
    // pvCtrl, and CtrlOf checks its mark.
    return c;
}

uint32_t DLM_Append(void *pvCtrl, void *pvPiece, size_t uvPieceSize) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr || pvPiece == nullptr) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL,
                   " Inval Param pCtrl(0x%p), pPiece(0x%p).", pvCtrl, pvPiece);
        return QEL_EINVAL;
    }
    // A piece must hold at least one slice unit besides its record and heap overhead.
    const size_t uvMin = c->usSliceUnit + QEL_DLM_MIN_PIECE_OVERHEAD;
    if (uvPieceSize < uvMin) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL,
                   "The piece size(%lu) is smaller than min piece size(%lu).",
                   static_cast<unsigned long>(uvPieceSize), static_cast<unsigned long>(uvMin));
        return QEL_EINVAL;
    }
    // Nothing is written before the piece is known not to overlap memory already managed.
    const uintptr_t uStart = reinterpret_cast<uintptr_t>(pvPiece);
    const uintptr_t uAdj = (QEL_HEAP_ALIGN - (uStart & 7u)) & 7u;
    // A range that would wrap past the top of the address space is treated as overlapping, so uEnd
    // is used only when it is meaningful.
    bool bOverlap = uStart > UINTPTR_MAX - uvPieceSize;
    const uintptr_t uEnd = uStart + uvPieceSize;
    const uintptr_t uArea = reinterpret_cast<uintptr_t>(c);
    const uintptr_t uAreaEnd = uArea + sizeof(DlmCtrl) + qelHeapCapacity(c->pHeap);
    // Two half-open ranges overlap when each starts before the other ends. Example: an old piece
    // at [0x2000, 0x3000) and a new one at 0x2800 of size 0x1000 give 0x2800 < 0x3000 and 0x2000 <
    // 0x3800, so the new piece is refused.
    bOverlap = bOverlap || (uStart < uAreaEnd && uArea < uEnd);
    for (const DlmPiece *pcOld = c->pPieces; pcOld != nullptr && !bOverlap; pcOld = pcOld->pNext) {
        const uintptr_t uOld = reinterpret_cast<uintptr_t>(pcOld->pvSelf);
        bOverlap = uStart < uOld + pcOld->uvSize && uOld < uEnd;
    }
    DlmPiece *pc = reinterpret_cast<DlmPiece *>(static_cast<uint8_t *>(pvPiece) + uAdj);
    const size_t uvHeapBytes = uvPieceSize - uAdj - QEL_DLM_PIECE_HEADER;
    // The heap gets the bytes after the aligned piece record; it can refuse them too, and then
    // nothing has been written.
    if (bOverlap ||
        mspace_add_piece(c->pHeap, reinterpret_cast<uint8_t *>(pc) + QEL_DLM_PIECE_HEADER,
                         uvHeapBytes) != 0) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL,
                   " Inval Param pPiece(0x%p), size(%lu).", pvPiece,
                   static_cast<unsigned long>(uvPieceSize));
        return QEL_EINVAL;
    }
    // pvSelf keeps the caller's unaligned pointer: DLM_UnAppend searches by it, and PieceHeapBytes
    // derives the alignment from it.
    pc->pvSelf = pvPiece;
    pc->uvSize = uvPieceSize;
    pc->pNext = c->pPieces;
    c->pPieces = pc;
    // Both counters grow by the heap bytes only, never by the record or alignment.
    c->uvUsable += uvHeapBytes;
    c->uvFree += uvHeapBytes;
    return 0;
}

uint32_t DLM_UnAppend(void *pvCtrl, void *pvPiece) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr || pvPiece == nullptr) {
        // A bad parameter here sets the last error but writes no log record.
        QEL_ErrnoSet(QEL_EINVAL);
        return QEL_EINVAL;
    }
    // A pointer to the link is kept so the piece can be unlinked in place once the heap lets go of
    // it.
    DlmPiece **ppLink = &c->pPieces;
    while (*ppLink != nullptr && (*ppLink)->pvSelf != pvPiece) {
        ppLink = &(*ppLink)->pNext;
    }
    DlmPiece *pc = *ppLink;
    const size_t uvHeapBytes = pc != nullptr ? PieceHeapBytes(pc) : 0;
    // A spare page inside the piece would keep it in use, so all spares go back first; this
    // happens even when the piece is not found.
    SparesGiveBack(c);  // a spare page may lie in the piece
    // The heap returns the size it released. Anything but exactly this piece's heap bytes means
    // the piece is still in use or unknown, and the piece stays listed.
    if (pc == nullptr ||
        Release_unused_segments(c->pHeap, reinterpret_cast<uint8_t *>(pc) + QEL_DLM_PIECE_HEADER) !=
            uvHeapBytes) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL,
                   " Release_unused_segments(0x%p) fail.", pvPiece);
        return QEL_EINVAL;
    }
    *ppLink = pc->pNext;
    c->uvUsable -= uvHeapBytes;
    c->uvFree -= uvHeapBytes;
    return 0;
}

namespace {

// Everything of DLM_Alloc but a slice handed out from the first page of its type's list.
__attribute__((noinline)) void *DLM_AllocRest(DlmCtrl *c, size_t uvRequest, size_t uvBlock,
                                              size_t *puvSize) {
    // BlockBytesOf adds the block header, so a result below the request means the addition
    // wrapped. Example: a request near SIZE_MAX becomes a tiny block and is refused here.
    if (uvBlock < uvRequest) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL,
                   "The mem size(%lu) allocate overflow(%lu).",
                   static_cast<unsigned long>(uvRequest), static_cast<unsigned long>(uvBlock));
        return nullptr;
    }
    // Exactly the slice unit is still a slice; DLM_SizeToType and DLM_GetMaxUsableSize draw the
    // same line.
    if (uvBlock <= c->usSliceUnit) {
        size_t uvGranted = 0;
        void *pvUser = DLM_AllocSlice(c, uvBlock, &uvGranted);
        // *puvSize is written only on success, so a failure leaves the caller's request in place.
        if (pvUser != nullptr) {
            *puvSize = uvGranted;
        }
        return pvUser;
    }
    void *pvUser = BigTake(c, uvBlock, puvSize);
    // As in DLM_NewPage, spares are given back only after a first failure, and the request is
    // retried once.
    if (pvUser == nullptr && SparesGiveBack(c)) {
        pvUser = BigTake(c, uvBlock, puvSize);
    }
    return pvUser;
}

// Everything of DLM_Free but a block held once in the heap behind the control block.
__attribute__((noinline)) uint32_t DLM_FreeRest(DlmCtrl *c, void *pvAddr, SliceHead *H,
                                                size_t *puvSize) {
    // A pointer outside this area and its pieces is not ours: refused, nothing counted.
    const uint8_t *pRange =
        c != nullptr && H != nullptr ? RangeHolding(c, H, QEL_DLM_BLOCK_HEADER) : nullptr;
    // The header is read only when its whole length lies in owned memory. A foreign pointer is
    // refused without counting damage.
    if (pRange == nullptr) {
        QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, QEL_EINVAL, " Inval Param pAddr(0x%p).",
                   pvAddr);
        return QEL_EINVAL;
    }
    const uint32_t uiHead = H->uiHead;
    if (IsSliceHead(uiHead) || IsBigHead(uiHead)) {
        const uint32_t uiRef = RefOf(uiHead);
        // A free block gets this code with no report and no damage count.
        if (uiRef == 0) {
            return DLM_FREE_NOT_IN_USE;
        }
        if (uiRef > 1) {
            // Drops one reference in place; the ref field sits at kRefShift, so subtracting one
            // unit there leaves the other head bits alone.
            H->uiHead = uiHead - (1u << kRefShift);
            return DLM_FREE_REFERENCED;
        }
        if (IsSliceHead(uiHead)) {
            return DLM_FreeSlice(c, H, pRange, puvSize);
        }
        return BigFree(c, H, uiHead, puvSize);
    }
    // Any other head value means the block's header was overwritten.
    CountDamage();
    QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, DLM_ERR_HEAD_DAMAGED,
               "The slice(0x%p) is damaged.", pvAddr);
    return DLM_ERR_HEAD_DAMAGED;
}

}  // namespace

void *DLM_Alloc(void *pvCtrl, size_t *puvSize) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr || puvSize == nullptr) {
        QEL_ErrnoSet(QEL_EINVAL);
        return nullptr;
    }
    // Almost every request is a slice from the first page of its type's list.
    const size_t uvRequest = *puvSize;
    void *pvUser = qelDlmTakeFast(c, uvRequest, puvSize);
    return pvUser != nullptr ? pvUser
                             : DLM_AllocRest(c, uvRequest, BlockBytesOf(uvRequest), puvSize);
}

uint32_t DLM_Free(void *pvCtrl, void *pvAddr, size_t *puvSize) {
    size_t uvDummy = 0;
    // The size out-parameter is optional; the paths below always get a place to write.
    if (puvSize == nullptr) {
        puvSize = &uvDummy;
    }
    // Almost every release is of a block held once, in the heap behind the control block.
    const uint32_t uiRet = qelDlmFreeFast(pvCtrl, pvAddr, puvSize);
    // QEL_DLM_NOT_TAKEN is the fast path's signal that it did not handle the call. HeaderOf and
    // CtrlOf may then yield null, which DLM_FreeRest refuses.
    return uiRet != QEL_DLM_NOT_TAKEN
               ? uiRet
               : DLM_FreeRest(CtrlOf(pvCtrl), pvAddr, HeaderOf(pvAddr), puvSize);
}

// The address is not checked against any control block; only the head word's form is checked.
uint32_t DLM_IncRef(void *pvAddr) {
    SliceHead *H = HeaderOf(pvAddr);
    const uint32_t uiHead = H != nullptr ? H->uiHead : 0;
    if (H == nullptr || !(IsSliceHead(uiHead) || IsBigHead(uiHead))) {
        DLM_REPORT_TEXT(QEL_EINVAL, "[Kelta-DLM_IncRef]Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    const uint32_t uiRef = RefOf(uiHead);
    // The count saturates at DLM_REF_MAX; adding past it would carry into the other bits of the
    // head.
    if (uiRef == DLM_REF_MAX) {
        DLM_REPORT_TEXT(DLM_ERR_REF_OVERLOAD, "[Kelta-DLM_IncRef]the slice reference overload.");
        return DLM_ERR_REF_OVERLOAD;
    }
    // A zero count is a free block, which cannot gain references.
    if (uiRef == 0) {
        DLM_REPORT_TEXT(DLM_ERR_REF_ZERO, "[Kelta-DLM_IncRef]the slice reference is zero.");
        return DLM_ERR_REF_ZERO;
    }
    // Example: a count of 1 becomes 2 by adding one unit at kRefShift.
    H->uiHead = uiHead + (1u << kRefShift);
    return 0;
}

uint32_t DLM_GetRef(void *pvAddr, uint32_t *puiCount) {
    SliceHead *H = HeaderOf(pvAddr);
    const uint32_t uiHead = H != nullptr ? H->uiHead : 0;
    if (H == nullptr || puiCount == nullptr || !(IsSliceHead(uiHead) || IsBigHead(uiHead))) {
        DLM_REPORT_TEXT(QEL_EINVAL, "[Kelta-DLM_GetRef]Invalid address(0x%p).", pvAddr);
        return QEL_EINVAL;
    }
    *puiCount = RefOf(uiHead);
    return 0;
}

// Spare pages are memory DLM holds but nobody uses, so they count as both usable and free. The
// call returns 0 even for a bad control block, and then reports zeros.
uint32_t DLM_GetFreeSize(void *pvCtrl, size_t *puvUsable, size_t *puvFree) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (puvUsable != nullptr) {
        *puvUsable = c != nullptr ? c->uvUsable + SpareBytes(c) : 0;
    }
    if (puvFree != nullptr) {
        *puvFree = c != nullptr ? c->uvFree + SpareBytes(c) : 0;
    }
    return 0;
}

size_t DLM_GetMaxUsableSize(void *pvCtrl) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr) {
        return 0;
    }
    // Spares go back first so the heap's answer covers them.
    SparesGiveBack(c);
    // A heap answer of exactly the slice unit would be asked for as a slice, which needs a whole
    // page: only a larger one is a big block the heap can give.
    const size_t uvHeap = mspace_max_usable(c->pHeap);
    // Example: with a 1024-byte slice unit, a heap answer of 1024 would be served as a slice and
    // is not offered; 1032 is offered as 1032 less the block header.
    if (uvHeap > c->usSliceUnit) {
        return uvHeap - QEL_DLM_BLOCK_HEADER;
    }
    // Otherwise, the largest type whose totals show a free slice decides the answer.
    for (uint32_t t = QEL_DLM_TYPE_NUM; t-- > 0;) {
        const DlmPage *L = &c->astList[t];
        if (L->uiInUse < L->uiSliceNum) {
            const size_t uvSlice = SliceSizeOf(t);
            return uvSlice > QEL_DLM_BLOCK_HEADER ? uvSlice - QEL_DLM_BLOCK_HEADER : 0;
        }
    }
    return 0;
}

// Slices count at their type's full slice size and big blocks at the bytes recorded for them, so
// page headers and unused page tails are left out.
void DLM_GetUsedBlock(void *pvCtrl, size_t *puvBytes, size_t *puvCount) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    size_t uvBytes = 0;
    size_t uvCount = 0;
    if (c != nullptr) {
        for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
            uvCount += c->astList[t].uiInUse;
            uvBytes += static_cast<size_t>(c->astList[t].uiInUse) * SliceSizeOf(t);
        }
        uvCount += c->uvBigNum;
        uvBytes += c->uvBigBytes;
    }
    if (puvBytes != nullptr) {
        *puvBytes = uvBytes;
    }
    if (puvCount != nullptr) {
        *puvCount = uvCount;
    }
}

uint32_t DLM_TypeNumGet(void) {
    return QEL_DLM_TYPE_NUM;
}

// The same choice DLM_AllocRest makes: a wrapped or larger-than-unit block is big, and anything
// else goes through the allocation table.
uint32_t DLM_SizeToType(void *pvCtrl, size_t uvSize, uint32_t *puiType) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr || puiType == nullptr) {
        return QEL_EINVAL;
    }
    const size_t uvBlock = BlockBytesOf(uvSize);
    *puiType =
        (uvBlock < uvSize || uvBlock > c->usSliceUnit) ? DLM_TYPE_BIG : kSizeToType[uvBlock / 4];
    return 0;
}

uint32_t DLM_FreeNumByTypeGet(void *pvCtrl, uint32_t uiType, uint32_t *puiTotal,
                              uint32_t *puiFree) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (puiTotal == nullptr || puiFree == nullptr) {
        return QEL_EINVAL;
    }
    // Invalid input still fills both outputs, with the largest value as a marker.
    if (c == nullptr || uiType >= QEL_DLM_TYPE_NUM) {
        *puiTotal = UINT32_MAX;
        *puiFree = UINT32_MAX;
        return QEL_EINVAL;
    }
    DlmPage *L = &c->astList[uiType];
    // A spare page's slices are not counted, so the total is the capacity of the pages in use
    // rather than memory held in reserve.
    const uint32_t uiTotal = L->uiSliceNum - SpareSlicesOf(L);
    *puiTotal = uiTotal;
    *puiFree = uiTotal - L->uiInUse;
    return 0;
}

uint32_t DLM_MemGetTypeAndSize(void *pvAddr, uint32_t *puiType, size_t *puvSize) {
    if (puiType == nullptr || puvSize == nullptr) {
        return QEL_EINVAL;
    }
    SliceHead *H = HeaderOf(pvAddr);
    const uint32_t uiHead = H != nullptr ? H->uiHead : 0;
    if (H != nullptr && IsSliceHead(uiHead)) {
        // A slice's type comes from its page header, found from the slice head; the size reported
        // is the full slice, header included.
        const uint32_t uiType = PageOf(H)->uiType;
        if (uiType < QEL_DLM_TYPE_NUM) {
            *puiType = uiType;
            *puvSize = SliceSizeOf(uiType);
            return 0;
        }
    } else if (H != nullptr && IsBigHead(uiHead)) {
        // A big block's header sits at the start of its heap chunk's memory, so the heap's guard
        // and in-use bits validate it. The size reported is the whole chunk.
        const size_t uvChunk = qelHeapChunkSize(H);
        if (uvChunk != 0) {
            *puiType = DLM_TYPE_BIG;
            *puvSize = uvChunk;
            return 0;
        }
    }
    *puiType = UINT32_MAX;
    *puvSize = SIZE_MAX;
    // Every failing case ends here with both outputs set to their largest value.
    QEL_REPORT(QEL_LogRecord, kSrcFile, QEL_MID_DLMEM, DLM_ERR_NOT_BLOCK,
               "Get the memory head pulBH(0x%p) by pAddr(0x%p) fail.", static_cast<void *>(H),
               pvAddr);
    return DLM_ERR_NOT_BLOCK;
}

void DLM_BlockNumGet(void *pvCtrl, MemAlgoBlockNum *pstRecord) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr || pstRecord == nullptr) {
        return;
    }
    uint32_t uiTotal = 0;
    uint32_t uiUsed = 0;
    for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
        uiTotal += c->astList[t].uiSliceNum - SpareSlicesOf(&c->astList[t]);
        uiUsed += c->astList[t].uiInUse;
    }
    // The values are added to, not set, so the record must be cleared first if it is to describe
    // this control block alone. Big blocks count as both present and used.
    pstRecord->uiTotal += uiTotal + static_cast<uint32_t>(c->uvBigNum);
    pstRecord->uiUsed += uiUsed + static_cast<uint32_t>(c->uvBigNum);
}

size_t DLM_UsableSizeGet(void *pvAddr) {
    SliceHead *H = HeaderOf(pvAddr);
    if (H == nullptr) {
        return SIZE_MAX;
    }
    const uint32_t uiHead = H->uiHead;
    if (IsSliceHead(uiHead)) {
        const DlmPage *P = PageOf(H);
        // The page's mark and type are checked before the slice size is trusted.
        if (P->uiMagic == DLM_PAGE_MAGIC && P->uiType < QEL_DLM_TYPE_NUM) {
            return SliceSizeOf(P->uiType) - QEL_DLM_BLOCK_HEADER;
        }
        return SIZE_MAX;
    }
    if (IsBigHead(uiHead)) {
        const size_t uvChunk = qelHeapChunkSize(H);
        // A chunk no larger than the big-block overhead cannot be a valid block, so it gets the
        // same SIZE_MAX marker as other failures.
        return uvChunk > QEL_DLM_BIG_OVERHEAD ? uvChunk - QEL_DLM_BIG_OVERHEAD : SIZE_MAX;
    }
    return SIZE_MAX;
}

size_t DLM_SliceSizeByTypeGet(uint32_t uiType) {
    // Out-of-range types are clamped to the largest type rather than refused.
    return SliceSizeOf(std::min<uint32_t>(uiType, QEL_DLM_TYPE_NUM - 1));
}

size_t DLM_SizeUsrToTotal(size_t uvSize) {
    // A saturating add: sizes within the header of SIZE_MAX give SIZE_MAX.
    return uvSize > SIZE_MAX - QEL_DLM_BLOCK_HEADER ? SIZE_MAX : uvSize + QEL_DLM_BLOCK_HEADER;
}

void qelDlmSparePagesKeep(void *pvCtrl, bool bKeep) {
    DlmCtrl *c = CtrlOf(pvCtrl);
    if (c == nullptr) {
        return;
    }
    // Setting the flag gives nothing back. Clearing it gives every spare back at once; the checker
    // accepts an empty page only while the flag is set.
    if (bKeep) {
        c->usFlags |= kCtrlKeepSpares;
    } else {
        c->usFlags &= static_cast<uint16_t>(~kCtrlKeepSpares);
        SparesGiveBack(c);
    }
}

uint32_t qelDlmDamageCountGet(void) {
    return g_uiDamageCount.load(std::memory_order_relaxed);
}

const MemAlgoOps *DLM_MemAlgoOpsGet(void) {
    // Built on the first call only, and C++ makes that initialisation happen once even across
    // threads. The two reserved slots hold functions of other types, so a caller must cast them
    // back to their own signatures before calling.
    static const MemAlgoOps s_stOps = [] {
        MemAlgoOps o{};
        o.pfnFormat = DLM_Format;
        o.pfnAppend = DLM_Append;
        o.pfnUnAppend = DLM_UnAppend;
        o.pfnAlloc = DLM_Alloc;
        o.pfnFree = DLM_Free;
        o.pfnIncRef = DLM_IncRef;
        o.pfnGetRef = DLM_GetRef;
        o.pfnGetFreeSize = DLM_GetFreeSize;
        o.pfnGetMaxUsableSize = DLM_GetMaxUsableSize;
        o.pfnGetUsedBlock = DLM_GetUsedBlock;
        o.pfnTypeNumGet = DLM_TypeNumGet;
        o.pfnSizeToType = DLM_SizeToType;
        o.pfnFreeNumByTypeGet = DLM_FreeNumByTypeGet;
        o.pfnGetTypeAndSize = DLM_MemGetTypeAndSize;
        o.pfnBlockNumGet = DLM_BlockNumGet;
        o.pfnUsableSizeGet = DLM_UsableSizeGet;
        o.pfReserved[0] = reinterpret_cast<MemAlgoReservedFn>(DLM_SliceSizeByTypeGet);
        o.pfReserved[1] = reinterpret_cast<MemAlgoReservedFn>(DLM_SizeUsrToTotal);
        return o;
    }();
    return &s_stOps;
}

// ---- consistency check -----------------------------------------------------------------------

namespace {

// Only the first failure is kept, through the private QelCheckProblem base, so later checks may
// run on state already known to be broken without changing the verdict.
class DlmChecker : private QelCheckProblem {
public:
    DlmChecker(DlmCtrl *c, QelDlmCheckResult *r)
        : QelCheckProblem(&r->bOk, r->acProblem, sizeof(r->acProblem)), c_(c), r_(r) {}

    void Run() {
        // The heap walk comes first because it fills pages_ and the big-block counts that every
        // later step compares against.
        QelHeapCheckResult stHeap;
        qelHeapCheck(c_->pHeap, &stHeap, &DlmChecker::VisitChunk, this);
        r_->uvHeapDamagedChunks = stHeap.uvDamagedChunks;
        if (!stHeap.bOk) {
            Fail("heap: %s", stHeap.acProblem);
        }
        // Sorted so IsPage can use binary search.
        std::sort(pages_.begin(), pages_.end());
        CheckLists();
        for (DlmPage *P : pages_) {
            CheckPage(P);
        }
        CheckCounters();
    }

private:
    static void VisitChunk(void *pvCtx, void *pvMem, size_t uvChunkSize, bool bInUse,
                           bool bDamaged) {
        DlmChecker *self = static_cast<DlmChecker *>(pvCtx);
        // Free and damaged chunks hold nothing DLM can count.
        if (!bInUse || bDamaged) {
            return;
        }
        // The first word of an in-use chunk tells what it is: a page carries the page mark, and a
        // big block starts with its head.
        const uint32_t uiWord = *static_cast<const uint32_t *>(pvMem);
        if (uiWord == DLM_PAGE_MAGIC) {
            self->pages_.push_back(static_cast<DlmPage *>(pvMem));
        } else if (IsBigHead(uiWord)) {
            ++self->r_->uvBigBlocks;
            self->r_->uvBigBytes += uvChunkSize;
            if (RefOf(uiWord) == 0) {
                self->Fail("big block %p in use with count 0", pvMem);
            }
        } else {
            // For example, a page whose mark was overwritten; CheckCounters then skips the totals
            // that depend on it.
            ++self->r_->uvUnknownChunks;
        }
    }

    bool IsPage(DlmPage *P) const { return std::binary_search(pages_.begin(), pages_.end(), P); }

    void CheckLists() {
        // A ring can hold at most every page once plus its head, so a longer walk means a loop.
        const size_t uvLimit = pages_.size() + 2;
        for (uint32_t t = 0; t < QEL_DLM_LIST_NUM; ++t) {
            DlmPage *L = &c_->astList[t];
            if (L->uiMagic != DLM_PAGE_MAGIC || L->uiType != t || L->pucFreeSlice != nullptr) {
                Fail("list head %u damaged", t);
                return;
            }
            DlmPage *P = L;
            for (size_t n = 0;; ++n) {
                // Each forward link must be confirmed by the next page's back link before the walk
                // moves on.
                if (n > uvLimit || P->pNext == nullptr || P->pNext->pPrev != P) {
                    Fail("list %u links are broken at %p", t, static_cast<void *>(P));
                    return;
                }
                P = P->pNext;
                if (P == L) {
                    break;
                }
                if (!IsPage(P)) {
                    Fail("list %u holds %p, which is not a page", t, static_cast<void *>(P));
                    return;
                }
                // Damaged-ring pages may be of any type and any fill, but must offer no slices.
                if (t == DLM_LIST_DAMAGED) {
                    ++r_->uvDamagedPages;
                    if (P->pucFreeSlice != nullptr) {
                        Fail("damaged page %p still offers slices", static_cast<void *>(P));
                    }
                } else if (P->uiType != t || P->pucFreeSlice == nullptr ||
                           P->uiInUse >= P->uiSliceNum) {
                    Fail("page %p does not belong on list %u", static_cast<void *>(P), t);
                } else if (P->uiInUse == 0) {
                    // An empty page is acceptable only as the one spare, kept last on its ring
                    // while the keep flag is set.
                    if ((c_->usFlags & kCtrlKeepSpares) == 0 || P->pNext != L) {
                        Fail("empty page %p on list %u is no spare", static_cast<void *>(P), t);
                    }
                    spares_.push_back(P);
                }
                listed_.push_back(P);
            }
        }
        std::sort(listed_.begin(), listed_.end());
        // After sorting, a page on two rings shows up as two equal neighbours.
        if (std::adjacent_find(listed_.begin(), listed_.end()) != listed_.end()) {
            Fail("a page is on two lists");
        }
        std::sort(spares_.begin(), spares_.end());
        r_->uvSparePages = spares_.size();
        if (spares_.size() != c_->usSpareNum) {
            Fail("%zu spare pages, control block says %u", spares_.size(), c_->usSpareNum);
        }
    }

    bool IsSpare(DlmPage *P) const { return std::binary_search(spares_.begin(), spares_.end(), P); }

    void CheckPage(DlmPage *P) {
        ++r_->uvPages;
        const uint32_t t = P->uiType;
        // Totals gather every marked page, damaged ones included, since the heads still count
        // those.
        if (t >= QEL_DLM_TYPE_NUM || P->uiSliceNum != SliceCountOf(c_, t) ||
            P->uiInUse > P->uiSliceNum) {
            Fail("page %p header is inconsistent", static_cast<void *>(P));
            return;
        }
        const bool bSpare = IsSpare(P);
        totals_[t] += P->uiSliceNum;
        used_[t] += P->uiInUse;
        const bool bListed = std::binary_search(listed_.begin(), listed_.end(), P);
        const bool bDamaged = OnDamagedList(P);
        // Only slices before the carve point were ever written; a page that offers slices names
        // the point at the end of its free list. The slices of a damaged page are all looked at:
        // its free list can no longer be trusted to tell.
        uint32_t uiCarved = P->uiSliceNum;
        uint32_t uiListedFree = 0;
        // The free list of a damaged page is not followed; all of its slices are examined instead.
        if (!bDamaged && P->pucFreeSlice != nullptr && !WalkFreeList(P, &uiCarved, &uiListedFree)) {
            return;
        }
        const size_t uvStride = StrideOf(t);
        uint8_t *pFirst = FirstSlice(P);
        uint32_t uiWithCount = 0;
        for (uint32_t i = 0; i < uiCarved; ++i) {
            const SliceHead *S = reinterpret_cast<const SliceHead *>(pFirst + i * uvStride);
            // Each slice head records its own offset from the first slice, so a head copied or
            // shifted from elsewhere fails here; some head bits must also be clear.
            if (!IsSliceHead(S->uiHead) || OffsetOf(S->uiHead) != i * uvStride ||
                (S->uiHead & 0x000F0000u) != 0) {
                if (bDamaged) {
                    continue;  // the damage that put the page aside, or a slice never written
                }
                Fail("page %p slice %u head %08x is damaged", static_cast<void *>(P), i, S->uiHead);
                return;
            }
            if (RefOf(S->uiHead) != 0) {
                ++uiWithCount;
            }
        }
        r_->uvSlicesInUse += uiWithCount;
        if (bDamaged) {
            // On a damaged page only an upper bound holds, because broken heads are skipped and
            // not counted.
            if (uiWithCount > P->uiInUse) {
                Fail("damaged page %p: %u slices counted, %u in use", static_cast<void *>(P),
                     uiWithCount, P->uiInUse);
            }
            return;
        }
        if (uiWithCount != P->uiInUse) {
            Fail("page %p: %u slices have a count, header says %u", static_cast<void *>(P),
                 uiWithCount, P->uiInUse);
            return;
        }
        if (P->uiInUse == P->uiSliceNum) {
            // A full page must be out of every ring, with null links, and must offer nothing.
            if (P->pucFreeSlice != nullptr || P->pNext != nullptr || P->pPrev != nullptr ||
                bListed) {
                Fail("full page %p is still linked", static_cast<void *>(P));
            }
            return;
        }
        if (P->uiInUse == 0 && !bSpare) {
            Fail("empty page %p was not given back", static_cast<void *>(P));
            return;
        }
        if (!bListed || P->pucFreeSlice == nullptr) {
            Fail("page %p with free slices is on no list", static_cast<void *>(P));
            return;
        }
        // Free slices are the listed ones plus everything past the carve point. Example: 16
        // slices, carve point 5 and 2 listed give 2 + 11 = 13 free, so uiInUse must be 3.
        const uint32_t uiFree = uiListedFree + (P->uiSliceNum - uiCarved);
        if (uiFree != P->uiSliceNum - P->uiInUse) {
            Fail("page %p free list has %u slices, expected %u", static_cast<void *>(P), uiFree,
                 P->uiSliceNum - P->uiInUse);
        }
    }

    // Walks P's free list: every free slice once, free, ending on a slice that links to itself or
    // forward to the untouched rest of the page, which then begins behind every listed slice.
    bool WalkFreeList(DlmPage *P, uint32_t *puiCarved, uint32_t *puiListed) {
        const size_t uvStride = StrideOf(P->uiType);
        uint8_t *pFirst = FirstSlice(P);
        // Each slice may appear once; a repeat or more steps than slices means the list loops.
        std::vector<bool> seen(P->uiSliceNum, false);
        uint32_t uiHighest = 0;
        uint8_t *pSlice = P->pucFreeSlice;
        for (uint32_t n = 0;; ++n) {
            const size_t uvOffset = static_cast<size_t>(pSlice - pFirst);
            if (pSlice < pFirst || uvOffset % uvStride != 0 ||
                uvOffset / uvStride >= P->uiSliceNum || seen[uvOffset / uvStride] ||
                n >= P->uiSliceNum) {
                Fail("page %p free list is broken", static_cast<void *>(P));
                return false;
            }
            const uint32_t uiIndex = static_cast<uint32_t>(uvOffset / uvStride);
            seen[uiIndex] = true;
            uiHighest = std::max(uiHighest, uiIndex);
            const SliceHead *S = reinterpret_cast<const SliceHead *>(pSlice);
            if (RefOf(S->uiHead) != 0) {
                Fail("page %p free list holds a slice in use", static_cast<void *>(P));
                return false;
            }
            // A link with kLinkFresh set ends the list and names the carve point as a byte offset.
            // A self-link ends a list that covers a fully carved page; any other link is the next
            // free slice's offset.
            const uint32_t uiLink = S->uiLink & ~kLinkFresh;
            if ((S->uiLink & kLinkFresh) != 0) {
                // The carve point must be a slice boundary inside the page, past every listed
                // slice. Example: with stride 64 and slice 1 listed, a fresh link of 128 is index
                // 2 and passes, while 64 fails.
                if (uiLink % uvStride != 0 || uiLink / uvStride >= P->uiSliceNum ||
                    uiLink / uvStride <= uiHighest) {
                    Fail("page %p free list ends on a bad carve point %u", static_cast<void *>(P),
                         uiLink);
                    return false;
                }
                *puiCarved = static_cast<uint32_t>(uiLink / uvStride);
                *puiListed = n + 1;
                return true;
            }
            if (uiLink == uvOffset) {
                *puiCarved = P->uiSliceNum;
                *puiListed = n + 1;
                return true;
            }
            pSlice = pFirst + uiLink;
        }
    }

    void CheckCounters() {
        size_t uvUsedBytes = c_->uvBigBytes;
        for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
            uvUsedBytes += static_cast<size_t>(c_->astList[t].uiInUse) * SliceSizeOf(t);
            if (c_->astList[t].uiInUse > c_->astList[t].uiSliceNum) {
                Fail("type %u: more slices in use than exist", t);
            }
        }
        // The used bytes are counted the same way as in DLM_GetUsedBlock, so this ties uvFree to
        // every allocation and release.
        if (c_->uvFree != c_->uvUsable - uvUsedBytes) {
            Fail("free bytes %zu, usable %zu less used %zu", c_->uvFree, c_->uvUsable, uvUsedBytes);
        }
        if (r_->uvUnknownChunks != 0) {
            return;  // a page without its mark still counts; what it held cannot be known
        }
        for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
            if (c_->astList[t].uiSliceNum != totals_[t] || c_->astList[t].uiInUse != used_[t]) {
                Fail("type %u: list says %u/%u, pages hold %zu/%zu", t, c_->astList[t].uiInUse,
                     c_->astList[t].uiSliceNum, used_[t], totals_[t]);
                return;
            }
        }
        // Big blocks found in the heap walk must match the control block's own count and bytes.
        if (c_->uvBigNum != r_->uvBigBlocks || c_->uvBigBytes != r_->uvBigBytes) {
            Fail("big blocks: counted %zu/%zu, found %zu/%zu", c_->uvBigNum, c_->uvBigBytes,
                 r_->uvBigBlocks, r_->uvBigBytes);
        }
        size_t uvUsable = qelHeapCapacity(c_->pHeap);
        for (const DlmPiece *pc = c_->pPieces; pc != nullptr; pc = pc->pNext) {
            uvUsable += PieceHeapBytes(pc);
        }
        // Each page's header is taken out of usable memory; its slice area is not.
        uvUsable -= r_->uvPages * QEL_DLM_PAGE_HEADER;
        if (c_->uvUsable != uvUsable) {
            Fail("usable bytes %zu, expected %zu", c_->uvUsable, uvUsable);
        }
    }

    DlmCtrl *c_;
    QelDlmCheckResult *r_;
    // Every chunk in use that starts with the page mark, sorted after the heap walk.
    std::vector<DlmPage *> pages_;
    // Pages met on any ring, sorted for duplicate and membership checks.
    std::vector<DlmPage *> listed_;
    std::vector<DlmPage *> spares_;
    // Slice totals and in-use counts per type, summed over all pages and compared with the ring
    // heads.
    std::array<size_t, QEL_DLM_TYPE_NUM> totals_{};
    std::array<size_t, QEL_DLM_TYPE_NUM> used_{};
};

}  // namespace

bool qelDlmCheck(void *pvCtrl, QelDlmCheckResult *pstResult) {
    QelDlmCheckResult stLocal;
    // The result is optional; a local one is used when none is given, and only the verdict is
    // returned.
    QelDlmCheckResult *r = pstResult != nullptr ? pstResult : &stLocal;
    std::memset(r, 0, sizeof(*r));
    r->bOk = true;
    DlmCtrl *c = CtrlOf(pvCtrl);
    // CtrlOf refusing the pointer means the mark is gone, and nothing further is walked.
    if (c == nullptr) {
        r->bOk = false;
        std::snprintf(r->acProblem, sizeof(r->acProblem), "control block mark damaged");
        return false;
    }
    DlmChecker(c, r).Run();
    return r->bOk;
}
