// Named handles: small integer handles given to names. A handle stands for a client of the
// runtime (for example a program module in the memory statistics); handle modules register once
// and keep one data word per handle. Handles 0 to 99 are reserved, 100 is "qel.handle.invalid",
// and program registrations start at 101.
#ifndef NORVANE_PLATFORM_CORE_QEL_HANDLE_H
#define NORVANE_PLATFORM_CORE_QEL_HANDLE_H

#include <cstdint>

// Handles below this are reserved for the runtime.
constexpr uint32_t QEL_HANDLE_PID_BUTT = 100;
// Handle modules that may register.
constexpr uint32_t HANDLE_MAX_MODREG = 8;
// "No handle".
constexpr uint32_t QEL_HANDLE_NONE = 0xFFFF;
// Size of a name buffer: 31 characters and the terminator.
constexpr uint32_t QEL_HANDLE_NAME_LEN = 32;
// Slots of the handle array at start, and the step it grows by.
constexpr uint32_t QEL_HANDLE_ARRAY_STEP = 1024;
// Buckets of the name hash (a power of two).
constexpr uint32_t QEL_HANDLE_HASH_SIZE = 1024;

enum : uint32_t {
    QEL_HANDLE_ENAME_TAKEN = 0x210213E8,  // the name is registered already
    QEL_HANDLE_ENO_SLOT = 0x210213E9,     // no free handle slot
    QEL_HANDLE_ENONE_USED = 0x210213EA,   // no handle is in use
};

// Called with the handle number when a handle is finalised, once per module that set one.
typedef void (*QEL_HandleDataFreeHook)(uint32_t uiHandle);

// Start-up: builds the tables and registers the reserved names. Later calls return 0 and change
// nothing.
uint32_t qelHandleInit(void);

uint32_t QEL_HandleInitialize(const char *pscName, uint32_t *puiHandle);
uint32_t QEL_HandleGetByName(const char *pscName, uint32_t *puiHandle);
// pscName: a buffer of QEL_HANDLE_NAME_LEN bytes.
uint32_t QEL_HandleNameGet(uint32_t uiHandle, char *pscName);
uint32_t QEL_HandleNameSet(uint32_t uiHandle, const char *pscName);
uint32_t QEL_HandleFinalize(uint32_t uiHandle);
uint32_t QEL_HandleIdValidate(uint32_t uiHandle);
// Gives the address of the handle's data word of one handle module (index 1 to the number of
// modules). The word is pointer-sized so that a module may keep a pointer there.
uint32_t QEL_HandleDataGet(uint32_t uiHandle, uint32_t uiModIndex, uintptr_t **ppuvData);
uint32_t QEL_HandleModReg(const char *pscName, uint32_t *puiModIndex);
uint32_t qelHandleDataFreeHookSet(uint32_t uiModIndex, QEL_HandleDataFreeHook pfnHook);
// pscName: a buffer of QEL_HANDLE_NAME_LEN bytes.
uint32_t QEL_HandleModNameGet(uint32_t uiModIndex, char *pscName);
uint32_t QEL_HandleMaxGet(uint32_t *puiHandle);
uint32_t QEL_HandleMaxGetQuiet(uint32_t *puiHandle);
// The highest handle in use without checks (QEL_HANDLE_NONE when none); also stored through
// puiHandle when that is given.
uint32_t qelHandleMaxGet(uint32_t *puiHandle);
uint32_t QEL_HandleBeginGet(uint32_t *puiHandle);
// Limits the free-slot search to handles below uiLimit.
uint32_t QEL_MaxValidHandleSet(uint32_t uiLimit);

// Current number of slots of the handle array (for diagnostics).
uint32_t qelHandleArraySizeGet(void);

#endif
