#include "servicelink/link_state.h"

#include <atomic>
#include <cstring>
#include <mutex>

#include "platform/core/osal_lock.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet.h"

namespace {

// Per slot, beside the record: how many users hold it, whether its connection is broken, and
// whether a reply may still be on its way to a request that gave up on it.
struct SlotUse {
    uint32_t uiHolds;
    bool bDead;
    bool bUnclean;
};

OSAL_LOCK g_uvLock = 0;
std::once_flag g_onceLock;
ProcessLinkState g_stState = {};
SlotUse g_astUse[LINK_CONNECT_MAX] = {};

std::atomic<bool> g_bExiting{false};
std::atomic<bool> g_bLostPosted{false};
std::atomic<uint32_t> g_auiQueueId[LINK_QUEUE_NUM] = {};
std::atomic<uint32_t> g_auiTaskId[LINK_TASK_NUM] = {};
std::atomic<uint32_t> g_auiTaskPhase[LINK_TASK_NUM] = {};

class TableLock {
public:
    TableLock() {
        std::call_once(g_onceLock, [] { (void)OSAL_LockCreate(&g_uvLock); });
        (void)OSAL_LockLock(&g_uvLock);
    }
    ~TableLock() { (void)OSAL_LockUnlock(&g_uvLock, 0); }
    TableLock(const TableLock &) = delete;
    TableLock &operator=(const TableLock &) = delete;
};

bool SlotLive(uint32_t i) {
    return g_stState.astConnect[i].iSock != 0 && !g_astUse[i].bDead;
}

void CountLive() {
    uint32_t uiCount = 0;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        uiCount += SlotLive(i) ? 1u : 0u;
    }
    g_stState.uiCount = uiCount;
}

// Closes the slot's socket and empties the slot; the caller made sure nobody holds it.
void EmptySlot(uint32_t i) {
    const QEL_SOCKET iSock = g_stState.astConnect[i].iSock;
    if (QEL_CloseSocket(iSock) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR,
                          "[Process socket close][close socket failed, fd is %d]", iSock);
    }
    std::memset(&g_stState.astConnect[i], 0, sizeof(g_stState.astConnect[i]));
    g_astUse[i] = SlotUse{};
}

// Breaks the slot's connection: its users wake up at once, the socket closes once they let go.
void BreakSlot(uint32_t i) {
    if (g_stState.astConnect[i].iSock == 0) {
        return;
    }
    if (!g_astUse[i].bDead) {
        g_astUse[i].bDead = true;
        (void)QEL_Shutdown(g_stState.astConnect[i].iSock, SHUT_RDWR);
    }
    if (g_astUse[i].uiHolds == 0) {
        EmptySlot(i);
    }
}

bool Between(const SocketConnect &stSlot, uint32_t uiMark) {
    return (stSlot.uiSrcMark == uiMark && stSlot.uiDstMark == CONNECT_MARK_UI) ||
           (stSlot.uiSrcMark == CONNECT_MARK_UI && stSlot.uiDstMark == uiMark);
}

int32_t FindByDest(uint32_t uiMark, uint32_t uiConnType) {
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        const SocketConnect &stSlot = g_stState.astConnect[i];
        if (SlotLive(i) && stSlot.uiConnType == uiConnType && Between(stSlot, uiMark)) {
            return static_cast<int32_t>(i);
        }
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "[Support get connect fd by dest][get i socket connect [dest mark is "
                      "%d]:[connet type is %d]]",
                      uiMark, uiConnType);
    return -1;
}

int32_t FindByHead(const void *pvHead) {
    if (pvHead == nullptr) {
        return -1;
    }
    const PacketHead stHead = PubHeadGet(pvHead);
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        const SocketConnect &stSlot = g_stState.astConnect[i];
        if (!SlotLive(i) || stSlot.uiConnType != stHead.uiConnType) {
            continue;
        }
        if ((stSlot.uiSrcMark == stHead.uiSrcMark && stSlot.uiDstMark == stHead.uiDstMark) ||
            (stSlot.uiSrcMark == stHead.uiDstMark && stSlot.uiDstMark == stHead.uiSrcMark)) {
            return static_cast<int32_t>(i);
        }
    }
    (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR,
                      "[Support get connect fd by message head][get ui socket connect [source "
                      "mark is %d]:[dest mark is %d]:[connet type is %d]]",
                      stHead.uiSrcMark, stHead.uiDstMark, stHead.uiConnType);
    return -1;
}

uint32_t HoldSlot(int32_t iSlot, QEL_SOCKET *piSock) {
    if (iSlot < 0) {
        return 1;
    }
    ++g_astUse[iSlot].uiHolds;
    if (piSock != nullptr) {
        *piSock = g_stState.astConnect[iSlot].iSock;
    }
    return 0;
}

}  // namespace

void ProcessStateClear(void) {
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        BreakSlot(i);
    }
    CountLive();
}

uint32_t ProcessConnectTableAdd(QEL_SOCKET iSock, uint32_t uiDstMark, uint32_t uiConnType) {
    if (iSock <= 0) {
        return 1;
    }
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (g_stState.astConnect[i].iSock == 0) {
            g_stState.astConnect[i] = SocketConnect{CONNECT_MARK_UI, uiDstMark, uiConnType, iSock};
            g_astUse[i] = SlotUse{};
            CountLive();
            return 0;
        }
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "[Process connect table add][connection table is full, fd %d not added]",
                      iSock);
    return 1;
}

uint32_t ProcessConnectService(uint16_t usPort, uint32_t uiDstMark, uint32_t uiConnType,
                               QEL_SOCKET *piSock) {
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (piSock == nullptr || PubConnectLocal(usPort, &iSock) != 0) {
        return 1;
    }
    if (ProcessConnectTableAdd(iSock, uiDstMark, uiConnType) != 0) {
        (void)QEL_CloseSocket(iSock);
        return 1;
    }
    *piSock = iSock;
    return 0;
}

QEL_SOCKET SupportGetConnectFdByDest(uint32_t uiMark, uint32_t uiConnType) {
    TableLock stLock;
    const int32_t iSlot = FindByDest(uiMark, uiConnType);
    return iSlot < 0 ? QEL_INVALID_SOCKET : g_stState.astConnect[iSlot].iSock;
}

QEL_SOCKET SupportGetConnectFdByMessageHead(const void *pvHead) {
    TableLock stLock;
    const int32_t iSlot = FindByHead(pvHead);
    return iSlot < 0 ? QEL_INVALID_SOCKET : g_stState.astConnect[iSlot].iSock;
}

uint32_t ProcessConnectHold(uint32_t uiMark, uint32_t uiConnType, QEL_SOCKET *piSock) {
    TableLock stLock;
    return HoldSlot(FindByDest(uiMark, uiConnType), piSock);
}

uint32_t ProcessConnectHoldByHead(const void *pvHead, QEL_SOCKET *piSock) {
    TableLock stLock;
    return HoldSlot(FindByHead(pvHead), piSock);
}

uint32_t ProcessConnectHoldType(uint32_t uiConnType, SocketConnect *pstHeld) {
    TableLock stLock;
    uint32_t uiHeld = 0;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (SlotLive(i) && g_stState.astConnect[i].uiConnType == uiConnType) {
            (void)HoldSlot(static_cast<int32_t>(i), nullptr);
            pstHeld[uiHeld++] = g_stState.astConnect[i];
        }
    }
    return uiHeld;
}

uint32_t ProcessConnectHoldSocket(QEL_SOCKET iSock) {
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (SlotLive(i) && g_stState.astConnect[i].iSock == iSock) {
            return HoldSlot(static_cast<int32_t>(i), nullptr);
        }
    }
    return 1;
}

void ProcessConnectRelease(QEL_SOCKET iSock) {
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (g_stState.astConnect[i].iSock == iSock && g_astUse[i].uiHolds > 0) {
            if (--g_astUse[i].uiHolds == 0 && g_astUse[i].bDead) {
                EmptySlot(i);
            }
            return;
        }
    }
}

void ProcessConnectUncleanSet(QEL_SOCKET iSock, bool bUnclean) {
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (SlotLive(i) && g_stState.astConnect[i].iSock == iSock) {
            g_astUse[i].bUnclean = bUnclean;
        }
    }
}

bool ProcessConnectUncleanGet(QEL_SOCKET iSock) {
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (SlotLive(i) && g_stState.astConnect[i].iSock == iSock) {
            return g_astUse[i].bUnclean;
        }
    }
    return false;
}

void ProcessConnectClose(QEL_SOCKET iSock) {
    TableLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (SlotLive(i) && g_stState.astConnect[i].iSock == iSock) {
            BreakSlot(i);
        }
    }
    CountLive();
}

void ProcessSocketClose(void) {
    ProcessStateClear();
}

void ProcessLinkStateGet(ProcessLinkState *pstState) {
    if (pstState == nullptr) {
        return;
    }
    TableLock stLock;
    std::memset(pstState, 0, sizeof(*pstState));
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (SlotLive(i)) {
            pstState->astConnect[i] = g_stState.astConnect[i];
        }
    }
    pstState->uiCount = g_stState.uiCount;
}

bool ProcessExitingGet(void) {
    return g_bExiting.load();
}

void ProcessExitingSet(void) {
    TableLock stLock;
    g_bExiting.store(true);
}

uint32_t LinkQueueIdGet(LinkQueue eQueue) {
    return g_auiQueueId[eQueue].load();
}

void LinkQueueIdSet(LinkQueue eQueue, uint32_t uiQueueId) {
    g_auiQueueId[eQueue].store(uiQueueId);
}

uint32_t LinkTaskIdGet(LinkTask eTask) {
    return g_auiTaskId[eTask].load();
}

void LinkTaskIdSet(LinkTask eTask, uint32_t uiTaskId) {
    g_auiTaskId[eTask].store(uiTaskId);
}

LinkTaskPhase LinkTaskPhaseGet(LinkTask eTask) {
    return static_cast<LinkTaskPhase>(g_auiTaskPhase[eTask].load());
}

void LinkTaskPhaseSet(LinkTask eTask, LinkTaskPhase ePhase) {
    g_auiTaskPhase[eTask].store(ePhase);
}

bool LinkLostNoticePost(void) {
    TableLock stLock;
    if (g_bExiting.load() || g_bLostPosted.load()) {
        return false;
    }
    uint8_t aucPacket[PACKET_HEAD_LEN];
    (void)PubBuildHead(aucPacket, CONNECT_MARK_RPC, CONNECT_MARK_UI, CONNECT_TYPE_ASYNC,
                       MSG_MODULE_PREF, MSG_CODE_CONNECTION_LOST, PACKET_HEAD_LEN);
    if (PubQueueWrite(LinkQueueIdGet(LINK_QUEUE_FAST), aucPacket, PACKET_HEAD_LEN) != 0) {
        return false;
    }
    g_bLostPosted.store(true);
    return true;
}

void LinkStateTestReset(void) {
    ProcessStateClear();
    TableLock stLock;
    g_bExiting.store(false);
    g_bLostPosted.store(false);
    for (uint32_t i = 0; i < LINK_QUEUE_NUM; ++i) {
        g_auiQueueId[i].store(0);
    }
    for (uint32_t i = 0; i < LINK_TASK_NUM; ++i) {
        g_auiTaskId[i].store(0);
        g_auiTaskPhase[i].store(LINK_TASK_NONE);
    }
}
