/*
 * Wraps the OSAL lock calls around lock words allocated with QEL_Malloc, and provides a
 * process-wide pseudo-random generator. The generator's 55-word table and two cursors sit in one
 * mutex-guarded global. qelRandomSeed refills the table. qelRandom seeds with 0 on its first call
 * if nothing has seeded yet, then moves both cursors and adds one table word into another.
 */
#include "platform/core/qel_sysmisc.h"

#include <array>
#include <cstring>
#include <mutex>

#include "platform/core/yrx_mem.h"

OSAL_LOCK *QEL_LockCreate(void) {
    // The lock word is zeroed before OSAL_LockCreate fills it, and it is freed again when creation
    // fails, so a null result leaves nothing allocated.
    OSAL_LOCK *puvLock = static_cast<OSAL_LOCK *>(QEL_Malloc(0, sizeof(OSAL_LOCK)));
    if (puvLock == nullptr) {
        return nullptr;
    }
    *puvLock = 0;
    if (OSAL_LockCreate(puvLock) != 0) {
        (void)QEL_Free(puvLock);
        return nullptr;
    }
    return puvLock;
}

uint32_t QEL_LockLock(OSAL_LOCK *puvLock) {
    return OSAL_LockLock(puvLock);
}

uint32_t QEL_LockTryLock(OSAL_LOCK *puvLock) {
    return OSAL_LockTryLock(puvLock);
}

uint32_t QEL_LockUnlock(OSAL_LOCK *puvLock) {
    return OSAL_LockUnlock(puvLock, 0);
}

uint32_t QEL_LockDelete(OSAL_LOCK *puvLock) {
    return OSAL_LockDelete(puvLock);
}

namespace {

constexpr uint32_t kRandWords = 55;
constexpr uint32_t kRandLag = 31;
constexpr uint32_t kRandMultiplier = 0x2F85382Du;

// The built-in words mixed into the seeded table: any fixed values serve; these are the steps
// of a 32-bit Weyl sequence passed through a bit mixer.
constexpr std::array<uint32_t, kRandWords> qelRandConstants() {
    std::array<uint32_t, kRandWords> astWords{};
    uint32_t uiState = 0x6A09E667u;
    for (uint32_t i = 0; i < kRandWords; ++i) {
        uiState += 0x9E3779B9u;
        uint32_t uiMix = uiState;
        uiMix = (uiMix ^ (uiMix >> 16)) * 0x85EBCA6Bu;
        uiMix = (uiMix ^ (uiMix >> 13)) * 0xC2B2AE35u;
        astWords[i] = uiMix ^ (uiMix >> 16);
    }
    return astWords;
}
constexpr std::array<uint32_t, kRandWords> kRandConstants = qelRandConstants();

struct QelRandomState {
    std::mutex mtx;
    bool bSeeded = false;
    uint32_t auiTable[kRandWords] = {};
    uint32_t uiFirst = 0;
    uint32_t uiSecond = 0;
};
QelRandomState g_stRandom;

void qelRandomSeedLocked(uint32_t uiSeed) {
    uint32_t uiValue = uiSeed;
    // The first five generator steps are discarded. The next 55 put their high 16 bits, xored with
    // the built-in words, into the table, and a second pass xors 16 more bits into each word's
    // upper half.
    for (uint32_t uiStep = 0; uiStep < kRandWords + 5; ++uiStep) {
        uiValue = uiValue * kRandMultiplier + 1;
        if (uiStep >= 5) {
            g_stRandom.auiTable[uiStep - 5] = (uiValue >> 16) ^ kRandConstants[uiStep - 5];
        }
    }
    for (uint32_t j = 0; j < kRandWords; ++j) {
        uiValue = uiValue * kRandMultiplier + 1;
        g_stRandom.auiTable[j] ^= (uiValue >> 16) << 16;
    }
    g_stRandom.uiFirst = kRandLag;
    g_stRandom.uiSecond = kRandWords;
    g_stRandom.bSeeded = true;
}

}  // namespace

void qelRandomSeed(uint32_t uiSeed) {
    std::lock_guard<std::mutex> stGuard(g_stRandom.mtx);
    qelRandomSeedLocked(uiSeed);
}

uint32_t qelRandom(uint32_t uiRange) {
    std::lock_guard<std::mutex> stGuard(g_stRandom.mtx);
    if (!g_stRandom.bSeeded) {
        qelRandomSeedLocked(0);
    }
    // Both cursors step down and wrap from 0 to 54, so they stay 24 apart. The word at the second
    // cursor is replaced by the sum.
    g_stRandom.uiFirst = (g_stRandom.uiFirst == 0 ? kRandWords : g_stRandom.uiFirst) - 1;
    g_stRandom.uiSecond = (g_stRandom.uiSecond == 0 ? kRandWords : g_stRandom.uiSecond) - 1;
    uint32_t uiSum =
        g_stRandom.auiTable[g_stRandom.uiSecond] + g_stRandom.auiTable[g_stRandom.uiFirst];
    g_stRandom.auiTable[g_stRandom.uiSecond] = uiSum;
    // Scales the 32-bit sum into 0 to uiRange - 1 with a multiply and shift: a sum of 0x80000000
    // with range 10 gives 5, and range 0 always gives 0.
    return static_cast<uint32_t>((static_cast<uint64_t>(uiSum) * uiRange) >> 32);
}

// Reports an empty list: the count is set to 0 when a pointer is given, and the call succeeds.
uint32_t QEL_BoardIdListGet(uint32_t *, uint32_t, uint32_t *puiCount) {
    if (puiCount != nullptr) {
        *puiCount = 0;
    }
    return 0;
}
