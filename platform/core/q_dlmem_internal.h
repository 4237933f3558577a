// Inside of the DLM memory algorithm (q_dlmem): its records and the common cases of taking and
// releasing a block. Not for other modules, which use q_dlmem.h: only the partition manager,
// which runs these common cases itself for a DLM partition (an allocation or release is a few
// dozen instructions, and a call through the operation table more or less shows).
#ifndef NORVANE_PLATFORM_CORE_Q_DLMEM_INTERNAL_H
#define NORVANE_PLATFORM_CORE_Q_DLMEM_INTERNAL_H

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/core/q_dlmalloc.h"
#include "platform/core/q_dlmem.h"
#include "platform/core/qel_memlayout.h"

// What the short paths of a release answer for a block they leave to DLM_Free.
constexpr uint32_t QEL_DLM_NOT_TAKEN = 0xFFFFFFFFu;

namespace qeldlm {

struct DlmPage {
    uint32_t uiMagic;
    uint32_t uiType;
    uint32_t uiSliceNum;  // list head: total slices of the type
    uint32_t uiInUse;     // list head: slices of the type in use
    uint8_t *pucFreeSlice;
    DlmPage *pNext;
    DlmPage *pPrev;
};
static_assert(sizeof(DlmPage) == QEL_DLM_PAGE_HEADER, "page header layout");

struct DlmPiece {
    void *pvSelf;  // the piece start as the caller gave it
    size_t uvSize;
    DlmPiece *pNext;
};
static_assert(sizeof(DlmPiece) == QEL_DLM_PIECE_HEADER, "piece header layout");

struct DlmCtrl {
    uint32_t uiMark;
    DlmCtrl *pSelf;
    size_t uvAreaSize;
    DlmPiece *pPieces;
    size_t uvUsable;
    size_t uvFree;
    uint16_t usPageSize;
    uint16_t usSliceUnit;
    uint16_t usFlags;     // kCtrlKeepSpares
    uint16_t usSpareNum;  // spare pages kept (see qelDlmSparePagesKeep)
    size_t uvBigNum;
    size_t uvBigBytes;
    mspace pHeap;
    DlmPage astList[QEL_DLM_LIST_NUM];
};
static_assert(sizeof(DlmCtrl) == QEL_DLM_CTRL_SIZE, "control block layout");
static_assert(alignof(DlmCtrl) <= QEL_HEAP_ALIGN, "the heap follows the control block");

struct SliceHead {
    uint32_t uiHead;
    uint32_t uiLink;  // free slice: byte offset of the next free slice from the first slice
};
static_assert(sizeof(SliceHead) == QEL_DLM_BLOCK_HEADER, "block header layout");

// A page whose last slice is freed may stay as its type's spare (one per type) instead of going
// back to the heap: see qelDlmSparePagesKeep.
constexpr uint16_t kCtrlKeepSpares = 1;

constexpr uint32_t kRefShift = 20;
constexpr uint32_t kRefMask = 0xFFu << kRefShift;
constexpr uint32_t kOffsetShift = 4;
constexpr uint32_t kOffsetMask = 0xFFFu;

// A page's slices are written only when they are first handed out, so that making a page costs
// the same whatever its slice count. The slices from some offset to the end of the page were
// never handed out; the free list then ends on a slice whose link carries this bit and that
// offset, instead of linking to itself. They follow the freed slices in address order, which is
// the order in which a page threaded whole at once would hand them out.
constexpr uint32_t kLinkFresh = 0x80000000u;

// ---- size types ------------------------------------------------------------------------------

constexpr uint32_t SliceSizeRule(uint32_t uiType) {
    // Types 0 to 46 grow by 4 from 12; types 47 to 85 are the largest multiple of 4 that fits
    // 40, 39, ... 2 times into 8192 bytes.
    return uiType <= 46 ? 12 + 4 * uiType : (8192u / (40u - (uiType - 47u))) & ~3u;
}

// The rule worked out once: a slice's size is looked up on every allocation and release.
constexpr std::array<uint32_t, QEL_DLM_TYPE_NUM> MakeSliceSizes() {
    std::array<uint32_t, QEL_DLM_TYPE_NUM> a{};
    for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
        a[t] = SliceSizeRule(t);
    }
    return a;
}
inline constexpr std::array<uint32_t, QEL_DLM_TYPE_NUM> kSliceSize = MakeSliceSizes();

constexpr uint32_t SliceSizeOf(uint32_t uiType) {
    return kSliceSize[uiType];
}
static_assert(SliceSizeOf(0) == 12 && SliceSizeOf(46) == 196 && SliceSizeOf(47) == 204 &&
                  SliceSizeOf(79) == 1024 && SliceSizeOf(85) == 4096,
              "slice size table");

constexpr size_t kTypeTableLen = DLM_MAX_SLICE_SIZE / 4 + 1;  // 1025

constexpr std::array<uint8_t, kTypeTableLen> MakeTypeTable() {
    std::array<uint8_t, kTypeTableLen> a{};
    uint32_t t = 0;
    for (size_t i = 0; i < kTypeTableLen; ++i) {
        while (SliceSizeOf(t) < i * 4) {
            ++t;
        }
        a[i] = static_cast<uint8_t>(t);
    }
    return a;
}
constexpr std::array<uint8_t, kTypeTableLen> kSizeToType = MakeTypeTable();

// Bytes a request takes with its block header: the request rounded up to 4, plus the header.
// Smaller than the request only when it wrapped.
inline size_t BlockBytesOf(size_t uvRequest) {
    return ((uvRequest + 3) & ~static_cast<size_t>(3)) + QEL_DLM_BLOCK_HEADER;
}

inline size_t StrideOf(uint32_t uiType) {
    return QEL_DLM_SLICE_STRIDE(SliceSizeOf(uiType));
}

// What every allocation and release needs to know of a slice type, for one page size, read in
// one place: the granted size, the stride, the slices of a page, the end of the last one, and a
// multiplier that tells a slice boundary from any other offset without a division (an offset n
// below 2^32 is a multiple of the stride d exactly when n * (floor((2^64 - 1) / d) + 1), taken
// modulo 2^64, stays below that multiplier).
struct SliceTypeInfo {
    uint32_t uiSize;
    uint32_t uiStride;
    uint32_t uiCount;
    uint32_t uiEnd;
    uint64_t ullBoundary;
    uint64_t ullMarkType;  // the first two words of a page of the type, as one
};

template <uint32_t kPageSize>
constexpr std::array<SliceTypeInfo, QEL_DLM_TYPE_NUM> MakeTypeInfo() {
    std::array<SliceTypeInfo, QEL_DLM_TYPE_NUM> a{};
    for (uint32_t t = 0; t < QEL_DLM_TYPE_NUM; ++t) {
        const uint32_t uiStride = static_cast<uint32_t>(QEL_DLM_SLICE_STRIDE(SliceSizeOf(t)));
        const uint32_t uiCount = kPageSize / uiStride;
        a[t] = {SliceSizeOf(t),
                uiStride,
                uiCount,
                uiCount * uiStride,
                UINT64_MAX / uiStride + 1,
                DLM_PAGE_MAGIC | (static_cast<uint64_t>(t) << 32)};
    }
    return a;
}
static_assert(sizeof(SliceTypeInfo) == 32, "one entry a power of two");
// (A copy in each user, read without an indirection.)
constexpr std::array<SliceTypeInfo, QEL_DLM_TYPE_NUM> kTypeInfo8K = MakeTypeInfo<8192>();
constexpr std::array<SliceTypeInfo, QEL_DLM_TYPE_NUM> kTypeInfo16K = MakeTypeInfo<16384>();

inline const SliceTypeInfo &TypeInfoOf(const DlmCtrl *c, uint32_t uiType) {
    return c->usPageSize == 8192 ? kTypeInfo8K[uiType] : kTypeInfo16K[uiType];
}

inline uint32_t SliceCountOf(const DlmCtrl *c, uint32_t uiType) {
    return TypeInfoOf(c, uiType).uiCount;
}

// Whether a byte offset from a page's first slice falls on a slice of the type.
inline bool OnSliceBoundary(uint32_t uiOffset, const SliceTypeInfo &I) {
    return static_cast<uint64_t>(uiOffset) * I.ullBoundary < I.ullBoundary;
}

// ---- head words ------------------------------------------------------------------------------

inline bool IsSliceHead(uint32_t h) {
    return (h & DLM_SLICE_MARK_MASK) == DLM_SLICE_MARK;
}
inline bool IsBigHead(uint32_t h) {
    return (h & DLM_BIG_MARK_MASK) == DLM_BIG_MARK;
}
// A big block's head word with a reference count of 1, which a release gives back to the heap.
inline bool IsBigHeldOnce(uint32_t h) {
    return (h & (DLM_BIG_MARK_MASK | kRefMask)) == (DLM_BIG_MARK | (1u << kRefShift));
}
inline uint32_t RefOf(uint32_t h) {
    return (h & kRefMask) >> kRefShift;
}
inline uint32_t OffsetOf(uint32_t h) {
    return ((h >> kOffsetShift) & kOffsetMask) * 4;
}
inline uint32_t MakeSliceHead(size_t uvOffset, uint32_t uiRef) {
    return DLM_SLICE_MARK | static_cast<uint32_t>((uvOffset / 4) << kOffsetShift) |
           (uiRef << kRefShift);
}

inline DlmCtrl *CtrlOf(void *pvCtrl) {
    DlmCtrl *c = static_cast<DlmCtrl *>(pvCtrl);
    return (c != nullptr && c->uiMark == DLM_CTRL_MAGIC && c->pSelf == c) ? c : nullptr;
}

// The heap behind a control block: blocks and pages of the area itself lie from here on.
inline const uint8_t *HeapStartOf(const DlmCtrl *c) {
    return reinterpret_cast<const uint8_t *>(c) + sizeof(DlmCtrl);
}

// The block header of a user pointer, or null for a pointer that cannot be one of ours.
inline SliceHead *HeaderOf(void *pvAddr) {
    uintptr_t u = reinterpret_cast<uintptr_t>(pvAddr);
    if (u < QEL_DLM_BLOCK_HEADER || (u & (QEL_DLM_SLICE_ALIGN - 1)) != 0) {
        return nullptr;
    }
    return reinterpret_cast<SliceHead *>(u - QEL_DLM_BLOCK_HEADER);
}

inline uint8_t *FirstSlice(DlmPage *P) {
    return reinterpret_cast<uint8_t *>(P) + QEL_DLM_PAGE_HEADER;
}

// The page a slice header belongs to, by the offset in its head word.
inline DlmPage *PageOf(SliceHead *S) {
    return reinterpret_cast<DlmPage *>(reinterpret_cast<uint8_t *>(S) - OffsetOf(S->uiHead) -
                                       QEL_DLM_PAGE_HEADER);
}

// Writes the free head word of the slice at uvOffset, which was never handed out, and links it
// to the rest of the page that is still untouched (or to itself when it is the page's last).
__attribute__((always_inline)) inline void CarveSlice(DlmPage *P, size_t uvOffset, size_t uvStride,
                                                      uint32_t uiCount) {
    SliceHead *S = reinterpret_cast<SliceHead *>(FirstSlice(P) + uvOffset);
    const size_t uvNext = uvOffset + uvStride;
    S->uiHead = MakeSliceHead(uvOffset, 0);
    S->uiLink = uvNext < uiCount * uvStride ? static_cast<uint32_t>(uvNext) | kLinkFresh
                                            : static_cast<uint32_t>(uvOffset);
}

// ---- page lists ------------------------------------------------------------------------------

inline void ListPushFront(DlmPage *L, DlmPage *P) {
    P->pNext = L->pNext;
    P->pPrev = L;
    L->pNext->pPrev = P;
    L->pNext = P;
}

inline void ListPushBack(DlmPage *L, DlmPage *P) {
    P->pPrev = L->pPrev;
    P->pNext = L;
    L->pPrev->pNext = P;
    L->pPrev = P;
}

inline void ListRemove(DlmPage *P) {
    if (P->pPrev != nullptr && P->pNext != nullptr) {
        P->pPrev->pNext = P->pNext;
        P->pNext->pPrev = P->pPrev;
    }
    P->pNext = nullptr;
    P->pPrev = nullptr;
}

// A page set aside after damage: linked on the damaged list, with no free slice to hand out.
inline bool OnDamagedList(const DlmPage *P) {
    return P->pucFreeSlice == nullptr && P->pNext != nullptr;
}

// A page counts for its type from the time it is made until it goes back to the heap: its header
// is no longer usable (nor free), its slices are in its type's total. A spare page still counts
// here; the figures DLM gives out count it as gone back (SpareBytes, SpareSlicesOf), so that a
// page kept and a page given back show the same, and keeping one costs its release nothing.
//
// The usable and free bytes lie side by side and the free bytes change by themselves on every
// slice: the compiler must not read the two as one wide word (which waits for the narrower store
// of the slice's change to leave the store queue), hence the fence between them.
inline void PageCountIn(DlmCtrl *c, DlmPage *L, const DlmPage *P) {
    c->uvUsable -= QEL_DLM_PAGE_HEADER;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    c->uvFree -= QEL_DLM_PAGE_HEADER;
    L->uiSliceNum += P->uiSliceNum;
}
inline void PageCountOut(DlmCtrl *c, DlmPage *L, const DlmPage *P) {
    c->uvUsable += QEL_DLM_PAGE_HEADER;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    c->uvFree += QEL_DLM_PAGE_HEADER;
    L->uiSliceNum -= P->uiSliceNum;
}

// A type's spare: the page at the end of its list when no slice of it is in use.
inline DlmPage *SpareOf(DlmPage *L) {
    DlmPage *P = L->pPrev;
    return P != L && P->uiInUse == 0 && P->uiMagic == DLM_PAGE_MAGIC ? P : nullptr;
}

// The page headers of the spares, which the usable and free bytes given out include.
inline size_t SpareBytes(const DlmCtrl *c) {
    return static_cast<size_t>(c->usSpareNum) * QEL_DLM_PAGE_HEADER;
}

// The slices of a type's spare, which the type's total given out leaves out.
inline uint32_t SpareSlicesOf(DlmPage *L) {
    const DlmPage *P = SpareOf(L);
    return P != nullptr ? P->uiSliceNum : 0;
}

// Reports of the common cases, and the page given back; in q_dlmem.cpp.
uint32_t SliceDamaged(const SliceHead *S);
uint32_t PageDamaged(DlmPage *P);
void PageGiveBack(DlmCtrl *c, DlmPage *L, DlmPage *P);

// The first free slice of P, a page of uiType: a slice boundary of the page, free, with its own
// offset, linking to another boundary (or to itself, or forward to the untouched rest of the
// page). Its head and link come back; null when any of that does not hold and the page must be
// set aside.
__attribute__((always_inline)) inline SliceHead *FirstFreeChecked(DlmPage *P, uint32_t uiType,
                                                                  const SliceTypeInfo &I,
                                                                  uint32_t *puiHead,
                                                                  uint32_t *puiLink) {
    // Below the first slice (or null) wraps to an offset beyond the page.
    const uintptr_t uOffset =
        reinterpret_cast<uintptr_t>(P->pucFreeSlice) - reinterpret_cast<uintptr_t>(FirstSlice(P));
    const uint32_t uiOffset = static_cast<uint32_t>(uOffset);
    *puiHead = 0;
    if (P->uiType != uiType || P->uiSliceNum != I.uiCount || uOffset >= I.uiEnd ||
        !OnSliceBoundary(uiOffset, I)) {
        return nullptr;
    }
    SliceHead *S = reinterpret_cast<SliceHead *>(P->pucFreeSlice);
    const uint32_t uiHead = S->uiHead;
    const uint32_t uiLink = S->uiLink;
    const uint32_t uiTo = uiLink & ~kLinkFresh;
    *puiHead = uiHead;
    *puiLink = uiLink;
    const bool bOk = IsSliceHead(uiHead) && OffsetOf(uiHead) == uiOffset && RefOf(uiHead) == 0 &&
                     uiTo < I.uiEnd && OnSliceBoundary(uiTo, I) &&
                     ((uiLink & kLinkFresh) == 0 || uiTo > uiOffset);
    return bOk ? S : nullptr;
}

// Hands out S, P's first free slice with the link FirstFreeChecked found in it (or one it would
// accept), from a page that counts.
__attribute__((always_inline)) inline void *SliceTake(DlmCtrl *c, DlmPage *L, DlmPage *P,
                                                      SliceHead *S, uint32_t uiHead,
                                                      uint32_t uiLink, const SliceTypeInfo &I,
                                                      size_t *puvGranted) {
    uint8_t *pFirst = FirstSlice(P);
    const uint32_t uiTo = uiLink & ~kLinkFresh;
    if ((uiLink & kLinkFresh) != 0) {
        CarveSlice(P, uiTo, I.uiStride, P->uiSliceNum);
        P->pucFreeSlice = pFirst + uiTo;
    } else if (reinterpret_cast<uint8_t *>(S) == pFirst + uiTo) {
        P->pucFreeSlice = nullptr;  // the page is full and leaves its list
        ListRemove(P);
    } else {
        P->pucFreeSlice = pFirst + uiTo;
    }
    ++P->uiInUse;
    ++L->uiInUse;
    S->uiHead = uiHead | (1u << kRefShift);
    c->uvFree -= I.uiSize;
    *puvGranted = I.uiSize;
    return reinterpret_cast<uint8_t *>(S) + QEL_DLM_BLOCK_HEADER;
}

// A slice from the first page of the type's list as it stands: null when that needs more than
// handing out its first free slice (no page, a new page, damage), which DLM_AllocSlice does.
__attribute__((always_inline)) inline void *SliceTakeFast(DlmCtrl *c, uint32_t uiType,
                                                          size_t *puvGranted) {
    DlmPage *L = &c->astList[uiType];
    DlmPage *P = L->pNext;
    if (P == L || P->uiMagic != DLM_PAGE_MAGIC) {
        return nullptr;
    }
    const SliceTypeInfo &I = TypeInfoOf(c, uiType);
    uint32_t uiHead = 0;
    uint32_t uiLink = 0;
    SliceHead *S = FirstFreeChecked(P, uiType, I, &uiHead, &uiLink);
    if (S == nullptr) {
        return nullptr;
    }
    if (P->uiInUse == 0) {
        --c->usSpareNum;  // the type's spare (pages just made are taken from at once)
    }
    return SliceTake(c, L, P, S, uiHead, uiLink, I, puvGranted);
}

// Whether releasing a slice that empties P keeps P as its type's spare (instead of giving it
// back to the heap).
inline bool KeepsAsSpare(const DlmCtrl *c, DlmPage *L, const DlmPage *P) {
    return (c->usFlags & kCtrlKeepSpares) != 0 && (P->pNext == L || SpareOf(L) == nullptr);
}

// The last steps of a slice's release, once its page P (of list L, type I) is known sound and
// its count cleared: the slice at uiOffset becomes the page's first free one (last freed, first
// reused), a page that was full gets its list back, and an emptied page stays as its type's
// spare when bKeep, otherwise it goes back to the heap.
__attribute__((always_inline)) inline void SliceReturn(DlmCtrl *c, DlmPage *L, DlmPage *P,
                                                       SliceHead *S, uint32_t uiOffset,
                                                       const SliceTypeInfo &I, bool bKeep,
                                                       size_t *puvSize) {
    --P->uiInUse;
    --L->uiInUse;
    c->uvFree += I.uiSize;
    *puvSize = I.uiSize;
    const bool bWasFull = P->pucFreeSlice == nullptr;
    S->uiLink = bWasFull ? uiOffset : static_cast<uint32_t>(P->pucFreeSlice - FirstSlice(P));
    P->pucFreeSlice = reinterpret_cast<uint8_t *>(S);
    if (P->uiInUse != 0) {
        if (bWasFull) {
            ListPushFront(L, P);
        }
        return;
    }
    if (bKeep) {
        // Kept for the next slice of its type, whose page is then not made anew: as the last
        // page of its list (where it may stand already), behind every page in use.
        if (P->pNext != L) {
            ListRemove(P);
            ListPushBack(L, P);
        }
        ++c->usSpareNum;
    } else {
        ListRemove(P);
        PageCountOut(c, L, P);
        PageGiveBack(c, L, P);
    }
}

// S lies in the managed range that starts at pRange; so does its page when it starts there or
// later, as it lies in front of S.
__attribute__((always_inline)) inline uint32_t DLM_FreeSlice(DlmCtrl *c, SliceHead *S,
                                                             const uint8_t *pRange,
                                                             size_t *puvSize) {
    DlmPage *P = PageOf(S);
    if (reinterpret_cast<const uint8_t *>(P) < pRange) {
        return SliceDamaged(S);
    }
    if (P->uiMagic != DLM_PAGE_MAGIC) {
        return PageDamaged(P);
    }
    const uint32_t uiType = P->uiType;
    const uint32_t uiOffset = OffsetOf(S->uiHead);
    if (uiType >= QEL_DLM_TYPE_NUM) {
        return SliceDamaged(S);
    }
    const SliceTypeInfo &I = TypeInfoOf(c, uiType);
    if (P->uiSliceNum != I.uiCount || uiOffset >= I.uiEnd || !OnSliceBoundary(uiOffset, I) ||
        P->uiInUse == 0) {
        return SliceDamaged(S);
    }
    DlmPage *L = &c->astList[uiType];
    // The count is cleared first, so nothing is written into a page after it went back.
    S->uiHead &= ~kRefMask;
    if (OnDamagedList(P)) {
        // The slice is released but never handed out again.
        --P->uiInUse;
        --L->uiInUse;
        c->uvFree += I.uiSize;
        *puvSize = I.uiSize;
        return 0;
    }
    SliceReturn(c, L, P, S, uiOffset, I, P->uiInUse == 1 && KeepsAsSpare(c, L, P), puvSize);
    return 0;
}

// ---- the partition manager's short paths -----------------------------------------------------
//
// A partition of the default geometry (pages of 8,192 bytes, slice unit 1,024) takes and releases
// the plain cases of a slice with these, without a call: each either does all of it or changes
// nothing and leaves the block to DLM_Alloc or DLM_Free. They accept a narrower set of pages and
// head words than those (exactly the words DLM itself writes), so that whatever they pass over
// is judged, reported and set aside there.

// A value the compiler is to take as it is, without regard to how it came about: it neither
// turns a test of it into branches on its makings (which, where this is used, follow no pattern a
// branch predictor could learn) nor works it out from them anew where it is used again (which
// costs more than keeping it).
template <typename T>
__attribute__((always_inline)) inline T Opaque(T v) {
    asm("" : "+r"(v));
    return v;
}

// The page size and slice unit, read as one word.
inline uint32_t GeometryOf(const DlmCtrl *c) {
    return static_cast<uint32_t>(c->usPageSize) | (static_cast<uint32_t>(c->usSliceUnit) << 16);
}
constexpr uint32_t kDefaultGeometry = 8192u | (1024u << 16);

// A slice of uiType from the first page of its list of a control block of the default
// geometry, or null (nothing changed).
__attribute__((always_inline)) inline void *SliceTakeShort(DlmCtrl *c, uint32_t uiType,
                                                           size_t *puvGranted) {
    const SliceTypeInfo *I = Opaque(&kTypeInfo8K[uiType]);
    DlmPage *P = c->astList[uiType].pNext;
    if (P == &c->astList[uiType]) {
        return nullptr;
    }
    // Mark and type, and slice count and slices in use, each pair read as one word.
    uint64_t ullMarkType = 0;
    uint64_t ullCountInUse = 0;
    memcpy(&ullMarkType, &P->uiMagic, sizeof(ullMarkType));
    memcpy(&ullCountInUse, &P->uiSliceNum, sizeof(ullCountInUse));
    if (ullMarkType != I->ullMarkType || static_cast<uint32_t>(ullCountInUse) != I->uiCount) {
        return nullptr;
    }
    uint8_t *pSlice = P->pucFreeSlice;
    SliceHead *S = reinterpret_cast<SliceHead *>(pSlice);
    const uintptr_t uOffset =
        reinterpret_cast<uintptr_t>(pSlice) - reinterpret_cast<uintptr_t>(FirstSlice(P));
    // (A slice's offset is a multiple of 8: its head word holds a quarter of it from bit 4 on.)
    if (uOffset >= I->uiEnd || !OnSliceBoundary(static_cast<uint32_t>(uOffset), *I) ||
        S->uiHead != (DLM_SLICE_MARK | static_cast<uint32_t>(uOffset << 2))) {
        return nullptr;
    }
    // What the checks above read is read again below where it is needed, instead of being kept
    // at hand all the way: that would take more registers than this path has without a frame.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const uint32_t uiLink = S->uiLink;
    const uint32_t uiTo = uiLink & ~kLinkFresh;
    if (uiTo >= I->uiEnd || !OnSliceBoundary(uiTo, *I)) {
        return nullptr;
    }
    uint8_t *pNextFree = FirstSlice(P) + uiTo;
    if ((uiLink & kLinkFresh) != 0) {
        if (pNextFree <= pSlice) {
            return nullptr;
        }
        CarveSlice(P, uiTo, I->uiStride, I->uiCount);
    } else if (pNextFree == pSlice) {
        pNextFree = nullptr;  // the page is full and leaves its list
        ListRemove(P);
    }
    P->pucFreeSlice = pNextFree;
    // The rest finds the type's list head and entry again from the page the checks found of the
    // type, rather than keeping them at hand all the way (which takes registers to be saved).
    std::atomic_signal_fence(std::memory_order_seq_cst);
    const uint32_t uiOwnType = P->uiType;
    DlmPage *L = &c->astList[uiOwnType];
    const uint32_t uiInUse = P->uiInUse;
    c->usSpareNum -= uiInUse == 0 ? 1 : 0;  // the type's spare is taken from
    P->uiInUse = uiInUse + 1;
    ++L->uiInUse;
    S->uiHead |= 1u << kRefShift;
    const uint32_t uiSize = kSliceSize[uiOwnType];
    c->uvFree -= uiSize;
    *puvGranted = uiSize;
    return pSlice + QEL_DLM_BLOCK_HEADER;
}

// Releases the slice held once whose header is S and whose page lies at or above pRange (the
// start of the heap behind the control block, which holds S) of a control block of the default
// geometry: 0 and its size, or QEL_DLM_NOT_TAKEN (nothing changed). A page that would go back to
// the heap is left to DLM_Free as well.
__attribute__((always_inline)) inline uint32_t SliceReleaseShort(DlmCtrl *c, SliceHead *S,
                                                                 const uint8_t *pRange,
                                                                 size_t *puvSize) {
    const uint32_t uiHead = S->uiHead;
    if ((uiHead & ~(kOffsetMask << kOffsetShift)) != (DLM_SLICE_MARK | (1u << kRefShift))) {
        return QEL_DLM_NOT_TAKEN;  // not a slice, or not held exactly once
    }
    const uint32_t uiOffset = OffsetOf(uiHead);
    DlmPage *P = PageOf(S);
    if (reinterpret_cast<const uint8_t *>(P) < pRange) {
        return QEL_DLM_NOT_TAKEN;
    }
    uint64_t ullMarkType = 0;
    uint64_t ullCountInUse = 0;
    memcpy(&ullMarkType, &P->uiMagic, sizeof(ullMarkType));
    memcpy(&ullCountInUse, &P->uiSliceNum, sizeof(ullCountInUse));
    const uint32_t uiType = static_cast<uint32_t>(ullMarkType >> 32);
    if (static_cast<uint32_t>(ullMarkType) != DLM_PAGE_MAGIC || uiType >= QEL_DLM_TYPE_NUM) {
        return QEL_DLM_NOT_TAKEN;
    }
    const SliceTypeInfo *I = Opaque(&kTypeInfo8K[uiType]);
    if (static_cast<uint32_t>(ullCountInUse) != I->uiCount || uiOffset >= I->uiEnd ||
        !OnSliceBoundary(uiOffset, *I) || (ullCountInUse >> 32) == 0) {
        return QEL_DLM_NOT_TAKEN;
    }
    // What the checks above read is read again below where it is needed, instead of being kept
    // at hand all the way: that would take more registers than this path has without a frame.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    uint8_t *pFree = P->pucFreeSlice;
    if (pFree == nullptr && P->pNext != nullptr) {
        return QEL_DLM_NOT_TAKEN;  // set aside as damaged
    }
    DlmPage *L = Opaque(&c->astList[uiType]);
    // An emptied page stays as its type's spare, at the end of its list; where it would go back
    // to the heap instead, or has to be moved there, DLM_Free does it. (Whether a release empties
    // its page, and whether that page is the last of its list, follow no pattern: the test is
    // made as one, which is nearly always false.)
    const uint32_t uiInUse = P->uiInUse;
    const uint32_t uiEmpties = Opaque(uiInUse == 1 ? 1u : 0u);
    const uint32_t uiStays = Opaque((P->pNext == L ? 1u : 0u) & (c->usFlags & kCtrlKeepSpares));
    if (uiEmpties > uiStays) {
        return QEL_DLM_NOT_TAKEN;
    }
    S->uiHead &= ~kRefMask;
    S->uiLink = pFree != nullptr
                    ? static_cast<uint32_t>(pFree - FirstSlice(P))
                    : static_cast<uint32_t>(reinterpret_cast<uint8_t *>(S) - FirstSlice(P));
    P->pucFreeSlice = reinterpret_cast<uint8_t *>(S);
    P->uiInUse = uiInUse - 1;
    --L->uiInUse;
    c->usSpareNum += static_cast<uint16_t>(uiEmpties);
    const uint32_t uiSize = I->uiSize;
    c->uvFree += uiSize;
    *puvSize = uiSize;
    if (pFree == nullptr) {
        ListPushFront(L, P);  // the page was full: it offers a slice again
    }
    return 0;
}

// A big block of uvBlock bytes (with its header) from the heap; null when the heap has none.
__attribute__((always_inline)) inline void *BigTake(DlmCtrl *c, size_t uvBlock,
                                                    size_t *puvGranted) {
    void *pvMem = mspace_malloc(c->pHeap, uvBlock);
    if (pvMem == nullptr) {
        return nullptr;
    }
    const size_t uvChunk = qelHeapChunkSize(pvMem);
    SliceHead *H = static_cast<SliceHead *>(pvMem);
    H->uiHead = DLM_BIG_HEAD;
    H->uiLink = 0;
    c->uvFree -= uvChunk;
    c->uvBigBytes += uvChunk;
    ++c->uvBigNum;
    *puvGranted = uvChunk;
    return H + 1;
}

// Gives a big block held once back to the heap.
__attribute__((always_inline)) inline uint32_t BigFree(DlmCtrl *c, SliceHead *H, uint32_t uiHead,
                                                       size_t *puvSize) {
    const size_t uvChunk = qelHeapChunkSize(H);
    H->uiHead = uiHead & ~kRefMask;
    if (uvChunk == 0 || mspace_free(c->pHeap, H) != 0) {
        H->uiHead = DLM_BIG_HEAD;
        return DLM_ERR_HEAD_DAMAGED;
    }
    --c->uvBigNum;
    c->uvBigBytes -= uvChunk;
    c->uvFree += uvChunk;
    *puvSize = uvChunk;
    return 0;
}

}  // namespace qeldlm

// A block of uvRequest bytes taken as DLM_Alloc takes it from the control block pvCtrl: a slice
// from the first page of its type's list, or a big block the heap has room for; null (and
// nothing changed) when it takes more than that, which DLM_Alloc then does.
__attribute__((always_inline)) inline void *qelDlmTakeFast(void *pvCtrl, size_t uvRequest,
                                                           size_t *puvGranted) {
    using namespace qeldlm;
    DlmCtrl *c = CtrlOf(pvCtrl);
    const size_t uvBlock = BlockBytesOf(uvRequest);
    if (c == nullptr || uvBlock < uvRequest) {
        return nullptr;
    }
    if (uvBlock <= c->usSliceUnit) {
        return SliceTakeFast(c, kSizeToType[uvBlock / 4], puvGranted);
    }
    return BigTake(c, uvBlock, puvGranted);
}

// A block released as DLM_Free releases it, when it is held once and lies in the heap behind
// the control block: DLM_Free's result; otherwise QEL_DLM_NOT_TAKEN (and nothing changed), and
// DLM_Free does it.
__attribute__((always_inline)) inline uint32_t qelDlmFreeFast(void *pvCtrl, void *pvAddr,
                                                              size_t *puvSize) {
    using namespace qeldlm;
    DlmCtrl *c = CtrlOf(pvCtrl);
    SliceHead *H = HeaderOf(pvAddr);
    if (c == nullptr || H == nullptr) {
        return QEL_DLM_NOT_TAKEN;
    }
    const uint8_t *pHeap = HeapStartOf(c);
    const uint8_t *pH = reinterpret_cast<const uint8_t *>(H);
    if (pH < pHeap ||
        static_cast<size_t>(pH - pHeap) + QEL_DLM_BLOCK_HEADER > qelHeapCapacity(c->pHeap)) {
        return QEL_DLM_NOT_TAKEN;
    }
    const uint32_t uiHead = H->uiHead;
    if (RefOf(uiHead) == 1) {
        if (IsSliceHead(uiHead)) {
            return DLM_FreeSlice(c, H, pHeap, puvSize);
        }
        if (IsBigHead(uiHead)) {
            return BigFree(c, H, uiHead, puvSize);
        }
    }
    return QEL_DLM_NOT_TAKEN;
}

#endif
