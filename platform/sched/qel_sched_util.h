// Small pieces the runtime's modules share: replaceable hooks kept in atomics, a scoped hold on an
// OSAL lock, 64-bit counts kept as two words, and reports made in the name of the public function
// that a shared check serves.
#ifndef NORVANE_PLATFORM_SCHED_QEL_SCHED_UTIL_H
#define NORVANE_PLATFORM_SCHED_QEL_SCHED_UTIL_H

#include <atomic>
#include <cstdint>

#include "platform/core/osal_lock.h"
#include "platform/core/qel_errno.h"

// Stores a hook (null empties its slot) and returns 0, the result of every plain hook setter. The
// store releases and the callers load with acquire, so a hook sees what was set up before it.
template <typename Fn>
uint32_t qelHookSet(std::atomic<Fn> &stSlot, Fn pfnHook) {
    stSlot.store(pfnHook, std::memory_order_release);
    return 0;
}

// The same for the setters that hand the hook back to their caller.
template <typename Fn>
Fn qelHookSetEcho(std::atomic<Fn> &stSlot, Fn pfnHook) {
    stSlot.store(pfnHook, std::memory_order_release);
    return pfnHook;
}

// Calls the hook of a slot when one is set; its result, if any, is not wanted.
template <typename Fn, typename... Args>
void qelHookRun(const std::atomic<Fn> &stSlot, Args... args) {
    if (const Fn pfnHook = stSlot.load(std::memory_order_acquire)) {
        (void)pfnHook(args...);
    }
}

// Holds one of the modules' own locks, taken and given back by functions, for the rest of a scope.
template <void (*Take)(void), void (*Give)(void)>
class QelScopedHold {
public:
    QelScopedHold() { Take(); }
    ~QelScopedHold() { Give(); }
    QelScopedHold(const QelScopedHold &) = delete;
    QelScopedHold &operator=(const QelScopedHold &) = delete;
};

// Holds an OSAL lock for the rest of a scope, or until Release lets it go early.
class QelLockHold {
public:
    explicit QelLockHold(OSAL_LOCK *puvLock) : m_puvLock(puvLock) {
        (void)OSAL_LockLock(m_puvLock);
    }
    ~QelLockHold() { Release(); }
    QelLockHold(const QelLockHold &) = delete;
    QelLockHold &operator=(const QelLockHold &) = delete;
    void Release() {
        if (m_puvLock != nullptr) {
            (void)OSAL_LockUnlock(m_puvLock, 0);
            m_puvLock = nullptr;
        }
    }

private:
    OSAL_LOCK *m_puvLock;
};

// A 64-bit count from the high and low words the public interface passes it in, and back.
inline uint64_t qelU64Join(uint32_t uiHigh, uint32_t uiLow) {
    return (static_cast<uint64_t>(uiHigh) << 32) | uiLow;
}

inline void qelU64Split(uint64_t ullValue, uint32_t *puiHigh, uint32_t *puiLow) {
    *puiHigh = static_cast<uint32_t>(ullValue >> 32);
    *puiLow = static_cast<uint32_t>(ullValue);
}

// QEL_REPORT to QEL_LogRecord in the name of the given function: a check shared by several public
// functions reports as the one that was called, exactly as that function's own check would.
#define QEL_REPORT_AS(pscFunc, pscFile, usOwnModule, uiCode, pscFmt, ...) \
    QEL_REPORT_FOR(QEL_LogRecord, (pscFunc), pscFile, usOwnModule, uiCode, pscFmt, ##__VA_ARGS__)

#endif
