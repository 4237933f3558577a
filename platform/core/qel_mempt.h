// Memory partitions: named memory areas (plus pieces appended later), each managed by a registered
// memory algorithm through its operation table, and the blocks they hand out. Every block carries
// a partition block header in front of the caller's memory that names its partition and the
// statistics handle of its owner, so that a release needs nothing but the pointer.
//
// Start-up creates the system partition "SYSPT" (32 MB from the process heap, algorithm "DLM") as
// partition 0; every allocation of the program lands there.
#ifndef NORVANE_PLATFORM_CORE_QEL_MEMPT_H
#define NORVANE_PLATFORM_CORE_QEL_MEMPT_H

#include <cstddef>
#include <cstdint>

#include "platform/core/q_dlmem.h"
#include "platform/core/qel_memlayout.h"

// ---------------------------------------------------------------------------------------------
// Configuration
// ---------------------------------------------------------------------------------------------

constexpr uint8_t QEL_MEMPT_MAX_PT_NUM = 8;         // partition numbers 0 to 7
constexpr uint8_t QEL_MEMPT_INVALID_PTNO = 255;     // "no partition"
constexpr uint32_t QEL_MEMPT_MAX_ALGO = 10;         // registered algorithms
constexpr uint32_t QEL_MEMPT_MAX_APPEND = 128;      // pieces a partition may hold beyond its first
constexpr size_t QEL_MEMPT_SYSPT_SIZE = 0x2000000;  // 32 MB
constexpr size_t QEL_MEMPT_MIN_PT_SIZE = 32768;
constexpr size_t QEL_MEMPT_MIN_PIECE_SIZE = 4096;
constexpr size_t QEL_MEMPT_NAME_LEN = 16;  // 15 characters and the terminator
constexpr size_t QEL_MEMPT_FAIL_RECORD_LEN = 2048;
// No block or partition is larger than this: a size above it is refused, never truncated.
constexpr size_t QEL_MEMPT_MAX_SIZE = 0xFFFFFFFF;

#define QEL_MEMPT_SYSPT_NAME "SYSPT"
#define QEL_MEMPT_EXTPT_NAME "EXTPT"

// ---------------------------------------------------------------------------------------------
// 64-bit layout of partition blocks and pieces (derived constants of the partition manager)
//
// The manager was first laid out for 4-byte words; what follows from the word size is named
// here once. The algorithm's layout (DLM block header, heap chunk overhead) is in
// qel_memlayout.h.
// ---------------------------------------------------------------------------------------------

// The partition block header is one 32-bit word directly in front of the caller's memory. The
// algorithm's user pointers are 8-byte aligned (QEL_DLM_SLICE_ALIGN, QEL_HEAP_ALIGN), so the
// header takes 8 bytes: 4 bytes of padding, then the header word. The caller's pointer keeps the
// 8-byte alignment (was 4 bytes of header and 4-byte alignment).
constexpr size_t QEL_MEMPT_BLOCK_ALIGN = QEL_DLM_SLICE_ALIGN;
constexpr size_t QEL_MEMPT_BLOCK_HDR_SIZE = QEL_MEMPT_BLOCK_ALIGN;
static_assert(QEL_HEAP_ALIGN % QEL_MEMPT_BLOCK_ALIGN == 0, "big blocks keep the alignment");

// The largest request that still fits a slice of the largest type of the default slice unit:
// 1024 - DLM block header (8) - partition block header (8) = 1008 (was 1024 - 8 - 4 = 1012).
constexpr size_t QEL_MEMPT_MAX_SLICE_REQUEST =
    DLM_DEF_SLICE_UNIT - QEL_DLM_BLOCK_HEADER - QEL_MEMPT_BLOCK_HDR_SIZE;

// A piece record stands at the piece start rounded up to 8 (was 4) and takes 64 bytes (was 32:
// mark, two links, start, size, bytes in use, source and kind; links and sizes are now 8 bytes).
// The algorithm gets the rest of the piece, rounded down to 8.
constexpr size_t QEL_MEMPT_PIECE_ALIGN = 8;
constexpr size_t QEL_MEMPT_PIECE_RECORD = 64;

// Bytes an automatically appended piece needs beyond the block it is made for: the piece record
// (64), DLM's piece header (QEL_DLM_PIECE_HEADER, 24), the heap's chunk alignment slack (7), the
// closing chunk with its fence (QEL_HEAP_PIECE_TAIL, 127) and the chunk overhead of the block
// (QEL_HEAP_CHUNK_OVERHEAD, 56), with the DLM and partition block headers (16): 294 (was 164).
constexpr size_t QEL_MEMPT_APPEND_OVERHEAD =
    QEL_MEMPT_PIECE_RECORD + QEL_DLM_PIECE_HEADER + QEL_HEAP_ALIGN_MASK + QEL_HEAP_PIECE_TAIL +
    QEL_HEAP_CHUNK_OVERHEAD + QEL_DLM_BLOCK_HEADER + QEL_MEMPT_BLOCK_HDR_SIZE;

// ---------------------------------------------------------------------------------------------
// Marks and codes
// ---------------------------------------------------------------------------------------------

constexpr uint32_t QEL_MEMPT_INSTALLED = 0xBEADFACE;
constexpr uint32_t QEL_MEMPT_PIECE_MARK = 0xFACEBEAD;
constexpr uint32_t QEL_MEMPT_SYSMALLOC_MARK = 0xB000DEAD;
constexpr uint32_t QEL_MEMPT_BLOCK_MARK = 0xB000000D;  // under QEL_MEMPT_BLOCK_MARK_MASK
constexpr uint32_t QEL_MEMPT_BLOCK_MARK_MASK = 0xF000000F;
constexpr uint32_t QEL_MEMPT_ALIGN_MARK = 0xADD00BEE;  // offset in bits 12-19
constexpr uint32_t QEL_MEMPT_ALIGN_OFFSET_MASK = 0x000FF000;

enum : uint32_t {
    QEL_MEMPT_EOVERLAP = 0x21182711,        // memory overlaps a piece of a partition
    QEL_MEMPT_ENO_PTCB = 0x21182712,        // no free partition control block
    QEL_MEMPT_EFORMAT = 0x21182713,         // the algorithm's pfnFormat failed
    QEL_MEMPT_EAPPEND = 0x21182714,         // the algorithm's pfnAppend failed
    QEL_MEMPT_EPIECE_SMALL = 0x21182715,    // piece too small
    QEL_MEMPT_EEXIST = 0x21182716,          // a partition of that name exists
    QEL_MEMPT_ENOT_INSTALLED = 0x2118271C,  // partition not installed (record queries)
    QEL_MEMPT_EALGO_EXIST = 0x2118271D,     // algorithm already registered
    QEL_MEMPT_EALGO_FULL = 0x2118271E,      // algorithm registry full
    QEL_MEMPT_EHEAP = 0x21182720,           // the process heap refused memory / allocation failed
    QEL_MEMPT_ENO_APPEND = 0x21182721,      // the algorithm has no pfnAppend
    QEL_MEMPT_EALGO_SLOT = 0x21182722,      // a required algorithm slot is null
    QEL_MEMPT_EPARAM = 0x21182723,          // invalid argument
    QEL_MEMPT_ESIZE = 0x21182724,           // partition too small
    QEL_MEMPT_EALGO_NONE = 0x21182725,      // algorithm not registered
    QEL_MEMPT_EAPPEND_MAX = 0x21182728,     // maximum of appended pieces reached
    QEL_MEMPT_EBUSY = 0x21182729,           // partition still has blocks in use
    QEL_MEMPT_EREF_MAX = 0x2118272A,        // reference count at 255
    QEL_MEMPT_EREF_ZERO = 0x2118272B,       // reference count 0
    QEL_MEMPT_EREFREE = 0x2118272C,         // repeated release (result)
    QEL_MEMPT_ERATE = 0x2118272F,           // computed usage above 100
    QEL_MEMPT_ENO_SLOT = 0x21182730,        // the algorithm lacks the slot a query needs
    QEL_MEMPT_EALLOC_FAIL = 0x21182731,     // failed allocation (last error)
    QEL_MEMPT_EREFREE_ERR = 0x21182732,     // repeated release (last error)
    QEL_MEMPT_EFREE_FAIL = 0x21182733,      // failed release
    QEL_MEMPT_EAPPEND_BIG = 0x21182737,     // automatic piece larger than the maximum allows
};

// Flex flags of a partition.
constexpr uint32_t QEL_MEMPT_FLEX_AUTO = 0x01;      // automatic append switched on
constexpr uint32_t QEL_MEMPT_FLEX_APPENDED = 0x10;  // pieces were appended by hand

// Append positions.
constexpr uint32_t QEL_MEMPT_APPEND_ON_FAIL = 0;  // append when an allocation fails
constexpr uint32_t QEL_MEMPT_APPEND_NEVER = 1;    // no automatic append

// Piece memory sources and kinds.
constexpr uint8_t QEL_MEMPT_SRC_HEAP = 0;
constexpr uint8_t QEL_MEMPT_SRC_CALLER = 2;
constexpr uint32_t QEL_MEMPT_PIECE_FIRST = 0;
constexpr uint32_t QEL_MEMPT_PIECE_AUTO = 1;
constexpr uint32_t QEL_MEMPT_PIECE_USER = 16;

// ---------------------------------------------------------------------------------------------
// Partitions
// ---------------------------------------------------------------------------------------------

// Size of the next automatic piece of a partition.
typedef size_t (*QEL_MemPtAppendSizeFn)(uint8_t ucPtNo);
// Free bytes an emptied automatic piece is kept for (see QEL_MemFree).
typedef size_t (*QEL_MemPtKeepThresholdFn)(uint8_t ucPtNo);
// The largest request an automatic piece may be enlarged for.
typedef size_t (*QEL_MemPtMaxSizeFn)(uint8_t ucPtNo);
// Called when a caller-given appended piece no longer holds a block in use.
typedef void (*QEL_MemPtPieceFreeHook)(uint8_t ucPtNo, void *pvPieceStart);

// Start-up: the control-block table, the locks and "SYSPT". The first call does the work; later
// calls return the first call's result.
uint32_t qelMemPtInit(void);

uint32_t QEL_MemAlgoReg(const char *pscAlgoName, const MemAlgoOps *pstOps);
uint32_t qelMemAlgoRegDlm(const char *pscCfgName, const char *pscAlgoName);
uint32_t QEL_MemPtCreateEx(const char *pscPtName, const char *pscAlgoName, const void *pvAlgoParam,
                           void *pvAddr, size_t uvSize, uint8_t *pucPtNo);
uint32_t qelMemPtCreatePt(const char *pscCfgName, const char *pscPtName, uint8_t *pucPtNo);
uint32_t QEL_MemPtAppend(uint8_t ucPtNo, void *pvAddr, size_t uvSize);
uint32_t QEL_MemPtAutoFlexSetEx(uint8_t ucPtNo, uint32_t uiSwitch, uint32_t enPosition,
                                QEL_MemPtAppendSizeFn pfnAppendSize,
                                QEL_MemPtKeepThresholdFn pfnKeepThreshold,
                                QEL_MemPtMaxSizeFn pfnMaxSize);
uint32_t QEL_MemPtAutoFlexSet(uint8_t ucPtNo, uint32_t uiSwitch, uint32_t enPosition,
                              QEL_MemPtAppendSizeFn pfnAppendSize,
                              QEL_MemPtKeepThresholdFn pfnKeepThreshold);
uint32_t QEL_MemPtShrink(uint8_t ucPtNo, void *pvAddr);
uint32_t QEL_MemPtDelete(uint8_t ucPtNo);
uint32_t QEL_MemPtNoGet(const char *pscPtName, uint8_t *pucPtNo);
uint32_t QEL_MemPtFind(const void *pvAddr, uint8_t *pucPtNo, uint8_t ucLockedPtNo);
uint32_t QEL_MemPtIsInstalled(uint8_t ucPtNo);
uint32_t qelMemPtIsInstalled(uint8_t ucPtNo);
uint32_t qelMemPtAlloc(size_t uvSize, void **ppvAddr, uint8_t *pucSource);
void qelMemPtFree(void *pvAddr, size_t uvSize, uint8_t ucSource);
// Memory from the process heap behind a 32-bit mark 0xB000DEAD (8-byte aligned), or null.
void *MEMPT_SysMalloc(uint32_t uiUnused, const size_t *puvSize);
uint32_t QEL_MemPtAppendPositionSetAll(uint32_t enPosition);
uint32_t QEL_MemPtPieceFreeHookReg(QEL_MemPtPieceFreeHook pfnHook);

// The number of the system partition ("SYSPT"); 0 once start-up ran.
uint8_t qelMemPtSysPtNoGet(void);
// The number of the extension partition (the system partition when there is none).
uint8_t qelMemPtExtPtNoGet(void);

// ---------------------------------------------------------------------------------------------
// Blocks
// ---------------------------------------------------------------------------------------------

// The word in front of every block: 0xB000000D | partition << 4 | (handle & 0xFFFF) << 12.
constexpr uint32_t QEL_MemBlockHeaderMake(uint8_t ucPtNo, uint32_t uiHandle) {
    return QEL_MEMPT_BLOCK_MARK | (static_cast<uint32_t>(ucPtNo) << 4) |
           ((uiHandle & 0xFFFFu) << 12);
}
constexpr bool QEL_MemBlockHeaderIs(uint32_t uiWord) {
    return (uiWord & QEL_MEMPT_BLOCK_MARK_MASK) == QEL_MEMPT_BLOCK_MARK;
}
constexpr uint8_t QEL_MemBlockHeaderPtNo(uint32_t uiWord) {
    return static_cast<uint8_t>((uiWord >> 4) & 0xFF);
}
constexpr uint32_t QEL_MemBlockHeaderHandle(uint32_t uiWord) {
    return (uiWord >> 12) & 0xFFFF;
}

// Hooks of the block operations (all null unless registered).
typedef void (*QEL_MemAllocCheckHook)(uint8_t ucPtNo, uint32_t uiHandle, size_t uvSize,
                                      const char *pscFile, uint32_t uiLine);
typedef void (*QEL_MemAllocFailHook)(uint8_t ucPtNo, uint32_t uiHandle, size_t uvSize,
                                     const char *pscFile, uint32_t uiLine);
typedef void (*QEL_MemErrHook)(uint8_t ucPtNo, const void *pvAddr, uint32_t uiHandle,
                               uint32_t uiCode);
uint32_t QEL_MemAllocCheckHookReg(QEL_MemAllocCheckHook pfnHook);
uint32_t QEL_MemAllocFailHookReg(QEL_MemAllocFailHook pfnHook);
uint32_t QEL_MemErrHookReg(QEL_MemErrHook pfnHook);

// Counters of the headerless blocks.
struct MemDbgCBInfo {
    uint32_t uiNum;
    size_t uvBytes;
};

void *QEL_MemAlloc(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize);
// QEL_MemAlloc for a request of 1 to QEL_MEMPT_MAX_SLICE_REQUEST bytes, without QEL_MemAlloc's own
// test of the size: for a caller that made it already (QEL_Malloc).
void *qelMemAllocSliceRequest(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize);
void *QEL_MemAlloc_F(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize, const char *pscFile,
                     uint32_t uiLine);
// ulAlignByte: 8, 16, 32, 64 or 128.
void *QEL_MemAllocAlignN(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize, uint32_t ulAlignByte);
void *QEL_MemAllocAlignN_F(uint32_t uiHandle, uint8_t ucPtNo, size_t uvSize, uint32_t ulAlignByte,
                           const char *pscFile, uint32_t uiLine);
uint32_t QEL_MemFree(uint32_t uiHandle, void *pvAddr);
uint32_t QEL_MemFree_F(uint32_t uiHandle, void *pvAddr, const char *pscFile, uint32_t uiLine);
void *QEL_MemReAlloc(uint32_t uiHandle, uint8_t ucPtNo, void *pvOldMemPtr, size_t uvSize);
void *QEL_MemReAlloc_F(uint32_t uiHandle, uint8_t ucPtNo, void *pvOldMemPtr, size_t uvSize,
                       const char *pscFile, uint32_t uiLine);
uint32_t QEL_MemRefInc(void *pvAddr);
uint32_t QEL_MemRefGet(void *pvAddr, uint32_t *puiCount);
uint32_t qelMemRefGet(void *pvAddr, uint32_t *puiCount, uint8_t ucPtNo);
// Usable bytes of a block, or all ones.
size_t QEL_MemUsableSizeGet(uint8_t ucPtNo, const void *pvAddr);
size_t qelMemUsableSizeGet(uint8_t ucPtNo, const void *pvAddr);
// size + partition block header, through the algorithm's pfReserved[1]; 22 when it cannot.
size_t qelMemSizeUsrToTotal(uint8_t ucPtNo, size_t uvSize);
uint32_t qelMemTypeAndSizeByAddrGet(void *pvAddr, uint32_t *puiType, size_t *puvSize,
                                    uint8_t ucPtNo);
uint32_t QEL_MemBlockCheck(const void *pvAddr);
void *qelMemAllocNoDbgInfo(size_t uvSize);
uint32_t qelMemFreeNoDbgInfo(void *pvAddr);
uint32_t QEL_MemDbgCBInfoGet(MemDbgCBInfo *pstInfo);

// ---------------------------------------------------------------------------------------------
// Queries and statistics
// ---------------------------------------------------------------------------------------------

struct MemptInfo {
    uint32_t uiPtNo;
    char acPtName[QEL_MEMPT_NAME_LEN];
    char acAlgoName[QEL_MEMPT_NAME_LEN];
    uint32_t uiPieceNum;
    uint32_t uiTotalSize;
    uint32_t uiFreeSize;
    uint32_t uiMaxUsableSize;
    uint32_t uiUsage;
};

struct MemptPieceInfo {
    uint32_t uiIndex;
    uint32_t uiSize;
    uint32_t uiUsedSize;
    void *pvStart;
    void *pvEnd;
    uint8_t ucSource;
};

// Length of the buffer of QEL_MemSizeToText.
constexpr size_t QEL_MEM_SIZE_TEXT_LEN = 28;

// The usage rule: 100 when free or total is 0, else (total - free) in percent of total.
uint32_t qelMemUseRateCalc(uint32_t uiTotal, uint32_t uiFree);

uint32_t QEL_MemPtTotalSizeGet(uint8_t ucPtNo);
uint32_t QEL_MemPtFreeSizeGet(uint8_t ucPtNo);
uint32_t QEL_MaxUsableSizeGet(uint8_t ucPtNo);
uint32_t QEL_MemInfoGetByPtNo(uint8_t ucPtNo, MemptInfo *pstMemptInfo);
uint32_t QEL_MemPieceInfoGetByPtNo(uint8_t ucPtNo, uint32_t *puiPieceNum,
                                   MemptPieceInfo *pstMemptPieceInfo);
uint32_t QEL_MemPtNameGetByPtNo(uint8_t ucPtNo, char *pszPtName);
uint32_t QEL_MemPtPieceStartAddrGet(uint8_t ucPtNo, const void *pAddr, void **ppStartAddr,
                                    uint32_t *puiPtBlockSize);
uint32_t QEL_MemPtUsedBlockGet(uint8_t ucPtNo, size_t *pulSize, size_t *pulNum);
uint32_t QEL_MemPtTypeNumGet(uint8_t ucPtNo, uint32_t *puiTypeNum);
uint32_t QEL_MemSliceByTypeGet(uint8_t ucPtNo, uint32_t ulType, uint32_t *puiSliceSize);
uint32_t QEL_MemPtFreeNumByTypeGet(uint8_t ucPtNo, uint32_t ulType, uint32_t *puiTotal,
                                   uint32_t *puiFree);
uint32_t QEL_MemTotalSizeGet(void);
uint32_t QEL_MemFreeSizeGet(void);
uint32_t QEL_MemPtNumGet(void);
uint32_t QEL_MemMaxPtNumGet(void);
uint32_t QEL_MemPtReservedGet(void);
uint32_t QEL_MemPtHashStepGet(void);
uint32_t QEL_MemPtCfgFlagsGet(uint8_t *pucFlags);
uint32_t QEL_MemAddrInKeltaRangeIs(const void *pvAddr);
uint32_t QEL_MemInKELTARange(const void *pvBegin, const void *pvEnd, uint32_t *puiRemain);
uint32_t qelMemPtAddrCheck(const void *pvAddr, uint8_t ucPtNo);
uint32_t qelMemPtGetPTUsedInfo(uint8_t ucPtNo, uint32_t *puiUsable, uint32_t *puiFree,
                               uint32_t *puiRate);
uint32_t qelMemPtGetUseRate(uint8_t ucPtNo);
void QEL_MemAllPtShow(void *pvTarget);
// Writes uiNum with thousands groups ("33,554,432") into a buffer of QEL_MEM_SIZE_TEXT_LEN bytes.
void QEL_MemSizeToText(uint32_t uiNum, char *pscText);

#endif
