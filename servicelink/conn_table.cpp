/*
 * Implements the slot table whose callers hold its lock. Occupy fills a slot and Break marks it
 * broken. Empty then clears the slot, either at once or on the last Release of a slot that was
 * still held.
 */
#include "servicelink/conn_table.h"

#include <cstring>

ConnTable::Guard::Guard(ConnTable &stTable) : m_stTable(stTable) {
    // The lock is created once, on the first guard, so the table needs no setup call; call_once
    // keeps two concurrent first guards from creating it twice.
    std::call_once(m_stTable.m_onceLock, [this] { (void)OSAL_LockCreate(&m_stTable.m_uvLock); });
    (void)OSAL_LockLock(&m_stTable.m_uvLock);
}

ConnTable::Guard::~Guard() {
    (void)OSAL_LockUnlock(&m_stTable.m_uvLock, 0);
}

void ConnTable::Name(uint32_t i, uint32_t uiSrcMark, uint32_t uiDstMark, uint32_t uiConnType) {
    m_astSlot[i].uiSrcMark = uiSrcMark;
    m_astSlot[i].uiDstMark = uiDstMark;
    m_astSlot[i].uiConnType = uiConnType;
}

uint32_t ConnTable::LiveCount() const {
    uint32_t uiCount = 0;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        uiCount += Live(i) ? 1u : 0u;
    }
    return uiCount;
}

int32_t ConnTable::FreeSlot() const {
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        // A broken slot keeps its socket until it is emptied, so it is not free.
        if (m_astSlot[i].iSock == 0) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

void ConnTable::Occupy(uint32_t i, const SocketConnect &stSlot) {
    m_astSlot[i] = stSlot;
    m_astUse[i] = SlotUse{};
}

void ConnTable::Empty(uint32_t i) {
    const QEL_SOCKET iSock = m_astSlot[i].iSock;
    if (QEL_CloseSocket(iSock) != 0) {
        (void)DdmLogPrint(m_uiCloseModule, DDM_LOG_ERROR, m_pscCloseFailed, iSock);
    }
    // Zeroing sets iSock to 0, which marks the slot empty for FreeSlot.
    std::memset(&m_astSlot[i], 0, sizeof(m_astSlot[i]));
    m_astUse[i] = SlotUse{};
}

void ConnTable::Break(uint32_t i) {
    if (m_astSlot[i].iSock == 0) {
        return;
    }
    // Only the first break of a slot shuts its socket down and marks it dead; later breaks repeat
    // no shutdown.
    if (!m_astUse[i].bDead) {
        m_astUse[i].bDead = true;
        (void)QEL_Shutdown(m_astSlot[i].iSock, SHUT_RDWR);
    }
    // While holders remain, the close waits for the last Release.
    if (m_astUse[i].uiHolds == 0) {
        Empty(i);
    }
}

void ConnTable::BreakAll() {
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        Break(i);
    }
}

uint32_t ConnTable::Hold(int32_t iSlot, QEL_SOCKET *piSock) {
    if (iSlot < 0) {
        return 1;
    }
    ++m_astUse[iSlot].uiHolds;
    if (piSock != nullptr) {
        *piSock = m_astSlot[iSlot].iSock;
    }
    return 0;
}

void ConnTable::Release(QEL_SOCKET iSock) {
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        // Matches by socket alone rather than through Live, so a dead slot's holders can still let
        // it go; a socket that no slot holds is ignored.
        if (m_astSlot[i].iSock == iSock && m_astUse[i].uiHolds > 0) {
            if (--m_astUse[i].uiHolds == 0 && m_astUse[i].bDead) {
                Empty(i);
            }
            return;
        }
    }
}
