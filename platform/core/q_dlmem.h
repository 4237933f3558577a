// DLM memory algorithm: turns one partition area into a slice allocator for small blocks and a
// heap for large ones, and plugs into the partition manager through its operation table.
//
// Requests up to the slice unit are served from pages cut into equal slices of one of 86 size
// types; larger requests become big blocks taken from the heap (q_dlmalloc), which also supplies
// the pages. Every block carries an 8-byte header whose head word says slice or big block and
// holds a reference count. Damaged pages and slices are recognised by their marks, counted,
// reported and put aside instead of used. DLM has no lock: the partition manager calls every
// slot under the owning partition's lock.
#ifndef NORVANE_PLATFORM_CORE_Q_DLMEM_H
#define NORVANE_PLATFORM_CORE_Q_DLMEM_H

#include <cstddef>
#include <cstdint>

#include "platform/core/qel_memlayout.h"

// ---------------------------------------------------------------------------------------------
// The operation table through which a partition drives its memory algorithm (29 slots, fixed
// order). A partition copies the table when it is created and calls the slots with the handle
// that pfnFormat returned. Empty slots hold null; pfnFormat, pfnAlloc and pfnFree are required.
// ---------------------------------------------------------------------------------------------

// Record filled by pfnBlockNumGet: it adds to uiTotal and uiUsed.
struct MemAlgoBlockNum {
    uint32_t uiReserved;
    uint32_t uiTotal;  // every block the algorithm could hand out now or has handed out
    uint32_t uiUsed;   // blocks in use
};

typedef void *(*MemAlgoFormatFn)(void *pvArea, size_t uvAreaSize, const void *pvParam);
typedef uint32_t (*MemAlgoAppendFn)(void *pvHandle, void *pvPiece, size_t uvPieceSize);
typedef uint32_t (*MemAlgoUnAppendFn)(void *pvHandle, void *pvPiece);
typedef void *(*MemAlgoAllocFn)(void *pvHandle, size_t *puvSize);
typedef uint32_t (*MemAlgoFreeFn)(void *pvHandle, void *pvAddr, size_t *puvSize);
typedef uint32_t (*MemAlgoIncRefFn)(void *pvAddr);
typedef uint32_t (*MemAlgoGetRefFn)(void *pvAddr, uint32_t *puiCount);
typedef uint32_t (*MemAlgoGetFreeSizeFn)(void *pvHandle, size_t *puvUsable, size_t *puvFree);
typedef size_t (*MemAlgoGetMaxUsableSizeFn)(void *pvHandle);
typedef void (*MemAlgoGetUsedBlockFn)(void *pvHandle, size_t *puvBytes, size_t *puvCount);
typedef uint32_t (*MemAlgoTypeNumGetFn)(void);
typedef uint32_t (*MemAlgoSizeToTypeFn)(void *pvHandle, size_t uvSize, uint32_t *puiType);
typedef uint32_t (*MemAlgoFreeNumByTypeGetFn)(void *pvHandle, uint32_t uiType, uint32_t *puiTotal,
                                              uint32_t *puiFree);
typedef uint32_t (*MemAlgoGetTypeAndSizeFn)(void *pvAddr, uint32_t *puiType, size_t *puvSize);
typedef void (*MemAlgoBlockNumGetFn)(void *pvHandle, MemAlgoBlockNum *pstRecord);
typedef size_t (*MemAlgoUsableSizeGetFn)(void *pvAddr);
// The reserved slots hold functions of their own types (below); they are stored as this type
// and must be converted back before a call (see the accessors).
typedef void (*MemAlgoReservedFn)(void);
typedef size_t (*MemAlgoSliceSizeByTypeGetFn)(uint32_t uiType);  // pfReserved[0]
typedef size_t (*MemAlgoSizeUsrToTotalFn)(size_t uvSize);        // pfReserved[1]

constexpr unsigned MEM_ALGO_RESERVED_NUM = 10;
constexpr unsigned MEM_ALGO_SLOT_NUM = 29;

struct MemAlgoOps {
    MemAlgoFormatFn pfnFormat;                            // 0  (required)
    MemAlgoAppendFn pfnAppend;                            // 1
    MemAlgoUnAppendFn pfnUnAppend;                        // 2
    MemAlgoReservedFn pfnEmpty3;                          // 3  empty
    MemAlgoAllocFn pfnAlloc;                              // 4  (required)
    MemAlgoFreeFn pfnFree;                                // 5  (required)
    MemAlgoReservedFn pfnEmpty6;                          // 6  empty
    MemAlgoIncRefFn pfnIncRef;                            // 7
    MemAlgoGetRefFn pfnGetRef;                            // 8
    MemAlgoGetFreeSizeFn pfnGetFreeSize;                  // 9
    MemAlgoReservedFn pfnEmpty10;                         // 10 empty
    MemAlgoGetMaxUsableSizeFn pfnGetMaxUsableSize;        // 11
    MemAlgoGetUsedBlockFn pfnGetUsedBlock;                // 12
    MemAlgoTypeNumGetFn pfnTypeNumGet;                    // 13
    MemAlgoSizeToTypeFn pfnSizeToType;                    // 14
    MemAlgoFreeNumByTypeGetFn pfnFreeNumByTypeGet;        // 15
    MemAlgoGetTypeAndSizeFn pfnGetTypeAndSize;            // 16
    MemAlgoBlockNumGetFn pfnBlockNumGet;                  // 17
    MemAlgoUsableSizeGetFn pfnUsableSizeGet;              // 18
    MemAlgoReservedFn pfReserved[MEM_ALGO_RESERVED_NUM];  // 19-28
};
static_assert(sizeof(MemAlgoOps) == MEM_ALGO_SLOT_NUM * sizeof(void (*)(void)),
              "the operation table has 29 slots");

// Slot 19 and 20 in their own types (null when the slot is empty).
inline MemAlgoSliceSizeByTypeGetFn MemAlgoSliceSizeByTypeGetOf(const MemAlgoOps *pstOps) {
    return reinterpret_cast<MemAlgoSliceSizeByTypeGetFn>(pstOps->pfReserved[0]);
}
inline MemAlgoSizeUsrToTotalFn MemAlgoSizeUsrToTotalOf(const MemAlgoOps *pstOps) {
    return reinterpret_cast<MemAlgoSizeUsrToTotalFn>(pstOps->pfReserved[1]);
}

// ---------------------------------------------------------------------------------------------
// DLM
// ---------------------------------------------------------------------------------------------

#define DLM_ALGO_NAME "DLM"

constexpr uint32_t DLM_PAGE_MAGIC = 0x3C50483E;
constexpr uint32_t DLM_CTRL_MAGIC = 0xABCDABCD;
constexpr uint32_t DLM_SLICE_MARK = 0xB000000D;  // under DLM_SLICE_MARK_MASK
constexpr uint32_t DLM_SLICE_MARK_MASK = 0xF000000F;
constexpr uint32_t DLM_BIG_MARK = 0x7000CAFE;  // under DLM_BIG_MARK_MASK
constexpr uint32_t DLM_BIG_MARK_MASK = 0xF000FFFF;
constexpr uint32_t DLM_BIG_HEAD = 0x7010CAFE;  // a big block with reference count 1
constexpr uint32_t DLM_REF_MAX = 255;

constexpr uint32_t DLM_DEF_PAGE_SIZE = 8192;
constexpr uint32_t DLM_DEF_SLICE_UNIT = 1024;
constexpr uint32_t DLM_MAX_SLICE_SIZE = 4096;
constexpr uint32_t DLM_TYPE_BIG = QEL_DLM_TYPE_NUM;      // 86: a big block
constexpr uint32_t DLM_LIST_DAMAGED = QEL_DLM_TYPE_NUM;  // 86: list of damaged pages

// Status codes.
constexpr uint32_t DLM_ERR_HEAD_DAMAGED = 0x210C1005;
constexpr uint32_t DLM_ERR_PAGE_DAMAGED = 0x210C1006;
constexpr uint32_t DLM_ERR_REF_OVERLOAD = 0x210C100A;
constexpr uint32_t DLM_ERR_REF_ZERO = 0x210C100B;
constexpr uint32_t DLM_ERR_NOT_BLOCK = 0x210C100C;

// Results of DLM_Free besides the codes above.
constexpr uint32_t DLM_FREE_RELEASED = 0;
constexpr uint32_t DLM_FREE_REFERENCED = 1;
constexpr uint32_t DLM_FREE_NOT_IN_USE = 2;

// Optional configuration given to DLM_Format (the partition manager passes none).
struct DlmConfig {
    uint16_t usPageSize;   // 8192 or 16384
    uint16_t usSliceUnit;  // 256, 512, 1024, 2048 or 4096
};

// The operation table DLM registers under DLM_ALGO_NAME.
const MemAlgoOps *DLM_MemAlgoOpsGet(void);

void *DLM_Format(void *pvArea, size_t uvAreaSize, const void *pvParam);
uint32_t DLM_Append(void *pvCtrl, void *pvPiece, size_t uvPieceSize);
uint32_t DLM_UnAppend(void *pvCtrl, void *pvPiece);
void *DLM_Alloc(void *pvCtrl, size_t *puvSize);
uint32_t DLM_Free(void *pvCtrl, void *pvAddr, size_t *puvSize);
uint32_t DLM_IncRef(void *pvAddr);
uint32_t DLM_GetRef(void *pvAddr, uint32_t *puiCount);
uint32_t DLM_GetFreeSize(void *pvCtrl, size_t *puvUsable, size_t *puvFree);
size_t DLM_GetMaxUsableSize(void *pvCtrl);
void DLM_GetUsedBlock(void *pvCtrl, size_t *puvBytes, size_t *puvCount);
uint32_t DLM_TypeNumGet(void);
uint32_t DLM_SizeToType(void *pvCtrl, size_t uvSize, uint32_t *puiType);
uint32_t DLM_FreeNumByTypeGet(void *pvCtrl, uint32_t uiType, uint32_t *puiTotal, uint32_t *puiFree);
uint32_t DLM_MemGetTypeAndSize(void *pvAddr, uint32_t *puiType, size_t *puvSize);
void DLM_BlockNumGet(void *pvCtrl, MemAlgoBlockNum *pstRecord);
size_t DLM_UsableSizeGet(void *pvAddr);
size_t DLM_SliceSizeByTypeGet(uint32_t uiType);
size_t DLM_SizeUsrToTotal(size_t uvSize);

// With bKeep, a page whose last slice is freed is kept, one per size type, as its type's spare,
// and serves that type's next slice instead of a page made anew; without, it goes back to the
// heap at once (as after DLM_Format), and so do the spares kept. A spare counts as gone back: its
// header as usable and free bytes, its slices not in its type's total. It does go back whenever
// the heap is asked for memory it lacks, before the largest grantable size is told and before a
// piece is removed, so that no answer and no failure depends on it. The partitions keep spares.
void qelDlmSparePagesKeep(void *pvCtrl, bool bKeep);

// Process-wide count of every damaged page, slice or header met (shown by the partition show).
uint32_t qelDlmDamageCountGet(void);

// ---------------------------------------------------------------------------------------------
// Consistency check for tests and diagnostics. Checks the heap underneath (qelHeapCheck), the
// control block, every list (marks, type numbers, links both ways), every page found among the
// heap's chunks (its type, slice count, the head word of every slice it has handed out so far,
// the free list with the untouched rest of the page at its end, list membership, a page with no
// slice in use only as its type's spare at the end of its list) and every big block, and that
// the counters agree with what was found: per-type totals and slices in use, big-block count
// and bytes, usable and free bytes (as kept inside, where a spare still counts). Heap chunks in use
// that are neither a page nor a big block (a page whose mark was destroyed) are counted in
// uvUnknownChunks and are not a failure by themselves. The check does not change anything.
// ---------------------------------------------------------------------------------------------
struct QelDlmCheckResult {
    bool bOk;
    char acProblem[256];
    size_t uvPages;          // pages found (any list, full, or damaged; spares too)
    size_t uvDamagedPages;   // pages on the damaged list
    size_t uvSparePages;     // pages kept as their type's spare
    size_t uvUnknownChunks;  // heap chunks in use that are neither page nor big block
    size_t uvSlicesInUse;    // slices with a reference count, over all pages
    size_t uvBigBlocks;
    size_t uvBigBytes;
    size_t uvHeapDamagedChunks;  // from the heap check
};

bool qelDlmCheck(void *pvCtrl, QelDlmCheckResult *pstResult);

#endif
