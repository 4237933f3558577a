// The program's allocator: QEL_Malloc(module ID, size) and QEL_Free(pointer) over the system
// partition, with fixed-size, cleared, aligned and file-and-line variants, reference-count
// wrappers and the mapping between module IDs and statistics handles.
//
// What callers may rely on: a block holds at least the bytes asked for, is 8-byte aligned and is
// not cleared (QEL_MallocZero clears); a size of 0, a size above 0xFFFFFFFF and an exhausted
// partition give null with a last error. QEL_Free of a block returns 0; QEL_Free(null) returns
// 22 and writes a log line, so callers test for null first; a second release of a block returns
// 0x2118272C; a pointer that QEL_Malloc did not return gives 22. Any thread may release a block.
#ifndef NORVANE_PLATFORM_CORE_YRX_MEM_H
#define NORVANE_PLATFORM_CORE_YRX_MEM_H

#include <cstddef>
#include <cstdint>

// Entries of the module-ID table (one 16-bit handle per upper half of a module ID).
constexpr uint32_t YRX_MEM_MID_TABLE_NUM = 0x10000;

// Free pre-hook: gets the address of the pointer; a result of 0 vetoes the release.
typedef uint32_t (*QEL_FreeHook)(void **ppvAddr);
// Reference-count query pre-hook: a result of 0 answers the query itself.
typedef uint32_t (*QEL_MemRefGetHook)(void *pvAddr, uint32_t *puiCount);
// Reference-count increment pre-hook: a result of 0 vetoes the increment.
typedef uint32_t (*QEL_MemRefIncHook)(void *pvAddr);
// Allocation override of QEL_MallocThird.
typedef void *(*QEL_MallocThirdHook)(uint32_t uiMid, size_t uvSize);

uint32_t QEL_FreeHookReg(QEL_FreeHook pfnHook);
uint32_t QEL_MemRefGetHookReg(QEL_MemRefGetHook pfnHook);
uint32_t QEL_MemRefIncHookReg(QEL_MemRefIncHook pfnHook);
uint32_t qelMallocThirdHookSet(QEL_MallocThirdHook pfnHook);
uint32_t qelFreeXHookSet(QEL_FreeHook pfnHook);

// Start-up: the default partitions become the system partition and the hooks of this layer are
// cleared. Returns 0.
uint32_t YRX_MemHookInit(void);

void *QEL_Malloc(uint32_t uiMid, size_t uvSize);
uint32_t QEL_Free(void *pvAddr);
uint32_t QEL_Free_F(void *pvAddr, const char *pscFile, uint32_t uiLine);
// Releases *ppvBuf and, when that succeeded, sets it to null.
uint32_t QEL_Free_X(void **ppvBuf);
void *QEL_Malloc_F(uint32_t uiMid, size_t uvSize, const char *pscFile, uint32_t uiLine);
void *QEL_MallocHandle_F(uint32_t uiMid, size_t uvSize, const char *pscFile, uint32_t uiLine);
void *QEL_MallocHandleEx_F(uint32_t uiMid, uint32_t uiUnused, size_t uvSize, const char *pscFile,
                           uint32_t uiLine);
void *QEL_MallocAlignN_F(uint32_t uiMid, size_t uvSize, uint32_t ulAlignByte, const char *pscFile,
                         uint32_t uiLine);
void *QEL_MallocZero(uint32_t uiMid, uint32_t uiUnused, size_t uvSize);
void *QEL_MallocZero_F(uint32_t uiMid, uint32_t uiUnused, size_t uvSize, const char *pscFile,
                       uint32_t uiLine);
void *QEL_MallocSecond(uint32_t uiMid, uint32_t uiUnused, size_t uvSize);
void *QEL_MallocThird(uint32_t uiMid, size_t uvSize);
void *QEL_Realloc(void *pvAddr, size_t uvSize);

void *QEL_Malloc32(uint32_t uiMid);
void *QEL_Malloc64(uint32_t uiMid);
void *QEL_Malloc128(uint32_t uiMid);
void *QEL_Malloc256(uint32_t uiMid);
void *QEL_Malloc512(uint32_t uiMid);
void *QEL_Malloc1024(uint32_t uiMid);
void *QEL_Malloc2048(uint32_t uiMid);
void *QEL_Malloc4096(uint32_t uiMid);

uint32_t QEL_MemRefGetHooked(void *pvAddr, uint32_t *puiCount);
uint32_t QEL_MemRefGetPlain(void *pvAddr, uint32_t *puiCount);
uint32_t QEL_MemRefIncHooked(void *pvAddr);
uint32_t QEL_MemRefIncPlain(void *pvAddr);

// Statistics handle of a module ID: without the module-ID table the ID with its halves swapped.
uint32_t QEL_ConverMIDTOHandle(uint32_t uiMid);
uint32_t QEL_GetHandleByMid(uint32_t uiMid, uint32_t *puiHandle);
uint32_t QEL_GetMidByHandle(uint32_t uiHandle, uint16_t *pusMid);
uint32_t qelMemHandleOfMid(uint32_t uiMid, uint32_t *puiHandle);
// Builds the module-ID table (statistics by module ID): 0 (also when it exists) or 12.
uint32_t qelMemMidBitMapCreate(void);

#endif
