#include "platform/sched/qel_event.h"

#include <atomic>

#include "platform/core/osal_task.h"
#include "platform/core/qel_errno.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/qel_sched_util.h"

namespace {

std::atomic<QEL_EventHook> g_pfnEventHook{nullptr};

class EventLock : public QelLockHold {
public:
    explicit EventLock(TaskCb *pstTaskCb) : QelLockHold(&pstTaskCb->uvEventLock) {}
};

bool Satisfied(uint32_t uiHave, uint32_t uiEvents, uint32_t uiMode) {
    return (uiMode & QEL_EVENT_MODE_ANY) != 0 ? (uiHave & uiEvents) != 0
                                              : (uiHave & uiEvents) == uiEvents;
}

void WaitReset(TaskCb *pstTaskCb) {
    pstTaskCb->uiWantEvents = 0;
    pstTaskCb->uiRecvEvents = 0;
    pstTaskCb->uiWaitMode = QEL_EVENT_MODE_NOWAIT;
}

uint32_t ModeOf(uint32_t uiFlags) {
    uint32_t uiMode = (uiFlags & QEL_WAIT) != 0 ? 0u : QEL_EVENT_MODE_NOWAIT;
    if ((uiFlags & QEL_EVENT_ANY) != 0) {
        uiMode |= QEL_EVENT_MODE_ANY;
    }
    return uiMode;
}

// The core send; the target's event lock is held. When the receiver is to be woken, the
// semaphore to release is handed back: the caller releases it after letting go of the event lock,
// so that the woken receiver does not run straight into that lock.
OsSema *SendLocked(TaskCb *pstTaskCb, uint32_t uiEvents) {
    pstTaskCb->uiPendEvents |= uiEvents;
    if (pstTaskCb->uiWaitMode == QEL_EVENT_MODE_NOWAIT) {
        return nullptr;
    }
    const uint32_t uiWant = pstTaskCb->uiWantEvents;
    const uint32_t uiRecv = pstTaskCb->uiRecvEvents;
    bool bWake;
    if ((pstTaskCb->uiWaitMode & QEL_EVENT_MODE_ANY) != 0) {
        bWake = (uiWant & uiEvents) != 0 && (uiRecv & uiWant) == 0;
    } else {
        bWake = uiWant != 0 && (uiWant & uiEvents) == uiWant;
    }
    const uint32_t uiMoved = uiEvents & uiWant;
    pstTaskCb->uiPendEvents &= ~(uiEvents & uiRecv);
    pstTaskCb->uiPendEvents &= ~uiMoved;
    pstTaskCb->uiRecvEvents = uiRecv | uiMoved;
    pstTaskCb->uiWantEvents = uiWant & ~uiMoved;
    if (!bWake) {
        return nullptr;
    }
    // One release per wait: no later send wakes this wait again.
    pstTaskCb->uiWaitMode = QEL_EVENT_MODE_NOWAIT;
    __atomic_add_fetch(&pstTaskCb->uiWakeInFlight, 1u, __ATOMIC_RELAXED);
    return pstTaskCb->pstEventSem;
}

// Delivers a wake-up decided under the event lock, which is no longer held. The release cannot
// fail: the semaphore lives until its task ends, and the task does not end while a wake-up is in
// flight (tskEventWakeDrain); its count never exceeds one, since each wait is released once.
uint32_t WakeDeliver(TaskCb *pstTaskCb, OsSema *pstSem) {
    uint32_t uiRet = QEL_SemaV(pstSem);
    __atomic_sub_fetch(&pstTaskCb->uiWakeInFlight, 1u, __ATOMIC_RELEASE);
    return uiRet;
}

// The target's event lock is taken before the task lock is let go, so that the target cannot
// release its control block during the send; the task lock is not held while the send wakes the
// receiver.
uint32_t SendById(uint32_t uiTaskId, uint32_t uiEvents) {
    qelTaskLock();
    TaskCb *pstTaskCb = TSK_TaskCbGet(uiTaskId);
    if (pstTaskCb == nullptr) {
        qelTaskUnlock();
        return QEL_EINVAL;
    }
    EventLock stLock(pstTaskCb);
    qelTaskUnlock();
    OsSema *pstWake = SendLocked(pstTaskCb, uiEvents);
    stLock.Release();
    return pstWake != nullptr ? WakeDeliver(pstTaskCb, pstWake) : 0u;
}

}  // namespace

uint32_t tskEventReceive(TaskCb *pstTaskCb, uint32_t uiEvents, uint32_t uiMode,
                         uint32_t uiTimeoutMs, uint32_t *puiRecvEvents) {
    if (puiRecvEvents == nullptr || pstTaskCb == nullptr) {
        return QEL_EINVAL;
    }
    EventLock stLock(pstTaskCb);
    if (uiEvents == 0) {
        *puiRecvEvents = pstTaskCb->uiPendEvents;
        pstTaskCb->uiPendEvents = 0;
        WaitReset(pstTaskCb);
        return 0;
    }
    const uint32_t uiHave = uiEvents & pstTaskCb->uiPendEvents;
    if ((uiMode & QEL_EVENT_MODE_NOWAIT) != 0) {
        *puiRecvEvents = uiHave;
        pstTaskCb->uiWantEvents = 0;
        pstTaskCb->uiWaitMode = QEL_EVENT_MODE_NOWAIT;
        if (!Satisfied(uiHave, uiEvents, uiMode)) {
            return QEL_EVENT_UNSATISFIED;
        }
        pstTaskCb->uiPendEvents &= ~uiHave;
        return 0;
    }
    if (Satisfied(uiHave, uiEvents, uiMode)) {
        *puiRecvEvents = uiHave;
        pstTaskCb->uiPendEvents &= ~uiHave;
        WaitReset(pstTaskCb);
        return 0;
    }
    OsSema *pstSem = pstTaskCb->pstEventSem;
    pstTaskCb->uiPendEvents &= ~uiHave;
    pstTaskCb->uiRecvEvents = uiHave;
    pstTaskCb->uiWantEvents = uiEvents & ~uiHave;
    pstTaskCb->uiWaitMode = uiMode & QEL_EVENT_MODE_ANY;
    ++pstTaskCb->iEventWaiters;
    stLock.Release();

    const uint32_t uiWait = QEL_SemaP(pstSem, uiTimeoutMs);
    --pstTaskCb->iEventWaiters;  // only this task's own thread touches it

    if (uiWait == 0 && Satisfied(pstTaskCb->uiRecvEvents, uiEvents, uiMode)) {
        // Woken by the send that completed the set. That send already took the events out of
        // the pending set and ended the wait (wait mode "nobody waits"), so no sender reads the
        // wait fields any more and they are reset without the lock; a wake-up then costs no lock
        // hand-over with the sender that still holds it.
        *puiRecvEvents = pstTaskCb->uiRecvEvents;
        pstTaskCb->uiRecvEvents = 0;
        pstTaskCb->uiWantEvents = 0;
        return 0;
    }

    EventLock stAgain(pstTaskCb);
    const uint32_t uiGot = pstTaskCb->uiRecvEvents;
    const bool bSatisfied = Satisfied(uiGot, uiEvents, uiMode);
    *puiRecvEvents = uiGot;
    WaitReset(pstTaskCb);
    // Received events already left the pending set. A satisfied set is handed over; anything
    // of it pending now was sent again after the wake-up and stays pending. An unsatisfied set
    // goes back, so that no sent event is lost.
    if (!bSatisfied) {
        pstTaskCb->uiPendEvents |= uiGot;
    }
    if (uiWait == 0) {
        return bSatisfied ? 0 : QEL_EVENT_UNSATISFIED;
    }
    if (bSatisfied) {
        // A send completed the set as the wait ended. Its release is owed to this wait; it is
        // taken back here, or it would wake the next receive. The release may still be on its
        // way, so wait for the send to finish delivering it first.
        stAgain.Release();
        tskEventWakeDrain(pstTaskCb);
        (void)QEL_SemaAsynP(pstSem);
        return 0;
    }
    return uiWait;
}

uint32_t tskEventSend(TaskCb *pstTaskCb, uint32_t uiEvents) {
    if (pstTaskCb == nullptr) {
        return QEL_EINVAL;
    }
    EventLock stLock(pstTaskCb);
    OsSema *pstWake = SendLocked(pstTaskCb, uiEvents);
    stLock.Release();
    return pstWake != nullptr ? WakeDeliver(pstTaskCb, pstWake) : 0u;
}

void tskEventWakeDrain(TaskCb *pstTaskCb) {
    while (__atomic_load_n(&pstTaskCb->uiWakeInFlight, __ATOMIC_ACQUIRE) != 0) {
        (void)OSAL_TaskDelay(0);
    }
}

uint32_t QEL_EventReceive(uint32_t uiEvents, uint32_t *puiRecvEvents, uint32_t uiFlags,
                          uint32_t uiTimeoutMs) {
    uint32_t uiRet;
    TaskCb *pstSelf = qelTaskSelfCb();
    if (puiRecvEvents == nullptr || pstSelf == nullptr) {
        uiRet = QEL_EINVAL;
    } else {
        uiRet = tskEventReceive(pstSelf, uiEvents, ModeOf(uiFlags), uiTimeoutMs, puiRecvEvents);
    }
    QEL_EventHook pfnHook = g_pfnEventHook.load(std::memory_order_acquire);
    if (pfnHook != nullptr) {
        pfnHook(uiEvents, puiRecvEvents, uiFlags, uiTimeoutMs, uiRet);
    }
    return uiRet;
}

uint32_t QEL_EventSend(uint32_t uiTaskId, uint32_t uiEvents) {
    return SendById(uiTaskId, uiEvents);
}

uint32_t QEL_EventReceiveEx(uint32_t uiEvents, uint32_t uiMode, uint32_t uiTimeoutMs,
                            uint32_t *puiRecvEvents) {
    TaskCb *pstSelf = qelTaskSelfCb();
    if (pstSelf == nullptr) {
        return QEL_EINVAL;
    }
    return tskEventReceive(pstSelf, uiEvents, uiMode, uiTimeoutMs, puiRecvEvents);
}

uint32_t QEL_EventSendEx(uint32_t uiTaskId, uint32_t uiEvents) {
    return SendById(uiTaskId, uiEvents);
}

uint32_t qelEventWaitingGet(uint32_t uiTaskId) {
    qelTaskLock();
    TaskCb *pstTaskCb = TSK_TaskCbGet(uiTaskId);
    if (pstTaskCb == nullptr) {
        qelTaskUnlock();
        return 0;
    }
    EventLock stLock(pstTaskCb);
    qelTaskUnlock();
    return pstTaskCb->uiWaitMode != QEL_EVENT_MODE_NOWAIT ? 1u : 0u;
}

uint32_t QEL_EventHookSet(QEL_EventHook pfnHook) {
    return qelHookSet(g_pfnEventHook, pfnHook);
}

QEL_EventHook QEL_EventHookGet(void) {
    return g_pfnEventHook.load(std::memory_order_acquire);
}
