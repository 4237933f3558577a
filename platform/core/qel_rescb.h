// Resource control-block tables: fixed-size records handed out by a small positive index (1 up)
// and taken back, growing page by page up to a fixed number of pages. The task and queue modules
// keep their control blocks here; the index becomes the task or queue id. Allocation, release and
// the counts take no lock: each owner serialises its own table.
#ifndef NORVANE_PLATFORM_CORE_QEL_RESCB_H
#define NORVANE_PLATFORM_CORE_QEL_RESCB_H

#include <cstdint>

// Slots of the table directory; the slot number is the table id.
constexpr uint32_t QEL_RESCB_MAX_TABLE = 12;
// Pages of one table: the first page and up to 31 grown ones.
constexpr uint32_t QEL_RESCB_MAX_PAGE = 32;
// QEL_RescbAlloc's answer when no record could be had.
constexpr uint32_t QEL_RESCB_INVALID_INDEX = 0xFFFFFFFF;

// Growth callback: called with the growth step before a new page is installed, so that the owner
// can enlarge its id-indexed arrays first; a non-zero result refuses the growth.
typedef int32_t (*QEL_RescbAppendFunc)(uint32_t uiAppendNum);

struct RcbGroup;

// One table. A record is an RcbEntry (state word, data pointer) plus, when the table owns data,
// uiAppCBDataSize bytes; records are laid out with 8-byte alignment.
struct RcbEntry {
    // 1 while the record is in use, otherwise the next free entry of the same chain (0 at its end).
    uintptr_t uvState;
    // The record's data inside the page, or with a data size of 0 the caller's pointer.
    void *pvData;
};

struct RcbGroup {
    RcbEntry *pstFirstEntry;
    RcbEntry *pstFreeHead;  // the page's own chain; empty while the page is current
    uint32_t uiUsedNum;
    uint32_t uiFirstIndex;
};

struct RcbTbl {
    QEL_RescbAppendFunc pfnAppend;
    RcbGroup *pstCurGroup;
    uint32_t uiAppCBDataSize;
    uint32_t uiInitNum;
    uint32_t uiAppendNum;
    uint32_t uiFreeNum;
    uint32_t uiTotalNum;
    RcbEntry *pstNextFree;
    RcbGroup *apstGroup[QEL_RESCB_MAX_PAGE];
};

uint32_t qelRescbinit(void);

uint32_t QEL_RescbTableCreate(uint32_t uiAppCBDataSize, uint32_t uiInitNum, uint32_t uiAppendNum,
                              QEL_RescbAppendFunc pfnAppend, uint32_t *puiTableID);
uint32_t QEL_RescbTableDestroy(uint32_t uiTableID);
// Returns the new record's index (1 up) or QEL_RESCB_INVALID_INDEX. With a data size above 0 the
// record's data pointer is written to *ppvData; with a data size of 0 *ppvData is stored in the
// record instead.
uint32_t QEL_RescbAlloc(uint32_t uiTableID, void **ppvData);
uint32_t QEL_RescbFree(uint32_t uiTableID, uint32_t uiCBIndex);
void *QEL_RescbValidate(uint32_t uiTableID, uint32_t uiCBIndex);
uint32_t QEL_RescbTotalNumGet(uint32_t uiTableID);
uint32_t QEL_RescbUsedNumGet(uint32_t uiTableID);
RcbGroup *qelRescbNextPageAlloc(uint32_t uiTableID);
void qelRescbFreePageFind(RcbTbl *pstRcbTbl);

#endif
