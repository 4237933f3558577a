/*
 * Runs the client's side of the service link on two tasks. The receive task waits for its start
 * event, then, each round, holds every asynchronous connection, selects on their sockets, and
 * copies each packet for the client into "FAST", stamped with the arrival mark. The Qt side takes
 * these out through ProcessUrgentEventRead, which maps the message code to an event type. The
 * forward tasks read their queue, hold the connection named by the packet header, send and release
 * it. The arrival mark is the one value shared between threads, and every held slot must be
 * released before the next round.
 */
#include "servicelink/recv_task.h"

#include <atomic>

#include "platform/core/osal_task.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_event.h"
#include "servicelink/ddm_log.h"
#include "servicelink/msg_keys.h"
#include "servicelink/packet.h"

namespace {

// Atomic because the client thread sets it while the receive task reads it for every packet it
// queues.
std::atomic<uint32_t> g_uiArrivalMark{URGENT_ARRIVAL_NORMAL};

// Undoes the holds taken by ProcessSocketInit; each held copy's socket is released once.
void ReleaseAll(const SocketConnect *pstHeld, uint32_t uiHeld) {
    for (uint32_t i = 0; i < uiHeld; ++i) {
        ProcessConnectRelease(pstHeld[i].iSock);
    }
}

// Module 8 maps to the IPSec status and any other module except MSG_RESULT_EVENT maps to exit.
// Within result events the index picks from the table, so index 3 gives URGENT_EVENT_ADAPTER_ERROR
// and index 5 or above gives URGENT_EVENT_NONE.
uint32_t UrgentTypeOf(uint32_t uiMsgCode) {
    const uint32_t uiModule = MsgCodeModule(uiMsgCode);
    if (uiModule == 8) {
        return URGENT_EVENT_IPSEC_STATUS;
    }
    if (uiModule != MSG_RESULT_EVENT) {
        return URGENT_EVENT_EXIT;
    }
    static const uint32_t s_auiEventTypes[] = {URGENT_EVENT_LOGOUT, URGENT_EVENT_NO_ACTION,
                                               URGENT_EVENT_RECONNECT_FAILED,
                                               URGENT_EVENT_ADAPTER_ERROR, URGENT_EVENT_DHCP_ERROR};
    const uint32_t uiIndex = MsgCodeIndex(uiMsgCode);
    return uiIndex < sizeof(s_auiEventTypes) / sizeof(s_auiEventTypes[0]) ? s_auiEventTypes[uiIndex]
                                                                          : URGENT_EVENT_NONE;
}

}  // namespace

// Each socket is in one slot only, and the table has no more slots than a set has room.
static_assert(LINK_CONNECT_MAX <= QEL_FD_SETSIZE, "every slot fits in a select set");

// The caller keeps *piMaxFd across rounds, so the bound only rises, even after a high socket has
// closed.
uint32_t ProcessSocketInit(QEL_FD_SET *pstSet, QEL_SOCKET *piMaxFd, SocketConnect *pstHeld) {
    QEL_FdZero(pstSet);
    const uint32_t uiHeld = ProcessConnectHoldType(CONNECT_TYPE_ASYNC, pstHeld);
    for (uint32_t i = 0; i < uiHeld; ++i) {
        (void)QEL_FdSet(pstHeld[i].iSock, pstSet);
        if (pstHeld[i].iSock > *piMaxFd) {
            *piMaxFd = pstHeld[i].iSock;
        }
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[Process socket init][ui socket init fd is %d !]", pstHeld[i].iSock);
    }
    // Every returned slot is held and must go back through ReleaseAll, whatever select does.
    return uiHeld;
}

// A packet for the client that is not asynchronous is refused without a log line; only a wrong
// destination is logged.
bool LinkPacketForClient(const uint8_t *pucPacket, const char *pscNotForUi) {
    const PacketHead stHead = PubHeadGet(pucPacket);
    if (stHead.uiDstMark != CONNECT_MARK_UI) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_WARN, "%s", pscNotForUi);
        return false;
    }
    return stHead.uiConnType == CONNECT_TYPE_ASYNC;
}

// Only "FAST" readers use the arrival mark; other queues get 0. The written length is the header
// plus the payload length the receiver reported.
void LinkPacketForward(const uint8_t *pucPacket, int32_t iPayloadLen, LinkQueue eQueue,
                       const char *pscNotForUi) {
    if (LinkPacketForClient(pucPacket, pscNotForUi)) {
        // Waits while the queue is full (its reader catches up), but not past the shutdown, which
        // must find the task ended whatever the queue holds.
        const uint32_t uiMark = eQueue == LINK_QUEUE_FAST ? ProcessUrgentArrivalMarkGet() : 0;
        (void)PubQueueWriteUnless(LinkQueueIdGet(eQueue), pucPacket,
                                  PACKET_HEAD_LEN + static_cast<uint32_t>(iPayloadLen),
                                  ProcessExitingGet, uiMark);
    }
}

// The packet is freed right after the forward returns, whether it was queued or dropped. The -1
// result is what makes the receive task treat the connection as broken.
int32_t ProcessReceivePacketProc(const SocketConnect *pstSlot) {
    uint8_t *pucPacket = nullptr;
    const int32_t iPayloadLen = PubRecvPacket(pstSlot->iSock, &pucPacket);
    if (iPayloadLen < 0 || pucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Process receive packet proc][ui receive packet failed!]");
        return -1;
    }
    LinkPacketForward(pucPacket, iPayloadLen, LINK_QUEUE_FAST,
                      "[Process receive packet proc][the packet dest is not ui]");
    (void)QEL_Free(pucPacket);
    return iPayloadLen;
}

void ProcessPostConnectionLost(void) {
    (void)LinkLostNoticePost();
}

// The phase goes to ended on every exit from the loop, which the shutdown relies on to know the
// task is done.
void ProcessReceiveThread(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    LinkTaskPhaseSet(LINK_TASK_RECV, LINK_TASK_RUNNING);
    uint32_t uiEvents = 0;
    (void)QEL_EventReceive(LINK_RECV_START_EVENT, &uiEvents, QEL_WAIT | QEL_EVENT_ALL, 0);
    if (!ProcessExitingGet()) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[Process receive thread][ui receive thread start!]");
    }
    // Starts at 0 and is only raised by ProcessSocketInit.
    QEL_SOCKET iMaxFd = 0;
    while (!ProcessExitingGet()) {
        // Rebuilt before every select, since select leaves only the ready sockets in the set.
        QEL_FD_SET stSet;
        SocketConnect astHeld[LINK_CONNECT_MAX];
        const uint32_t uiHeld = ProcessSocketInit(&stSet, &iMaxFd, astHeld);
        // No connection-lost notice here, unlike the two failure exits below.
        if (uiHeld == 0) {
            break;  // nothing left to watch: the link is gone
        }
        // The null timeout blocks until a watched socket is readable; the shutdown is only seen
        // between rounds.
        if (QEL_Select(iMaxFd + 1, &stSet, nullptr, nullptr, nullptr) < 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process receive thread][ui receive thread select failed!]");
            // The slots are released before the notice is posted, so no hold outlives the task.
            ReleaseAll(astHeld, uiHeld);
            ProcessPostConnectionLost();
            break;
        }
        bool bBroken = false;
        // Stops at the first broken socket; other ready sockets are not read this round but are
        // still released below.
        for (uint32_t i = 0; i < uiHeld && !bBroken; ++i) {
            const SocketConnect &stSlot = astHeld[i];
            if (QEL_FdIsSet(stSlot.iSock, &stSet) == 0 || ProcessReceivePacketProc(&stSlot) >= 0) {
                continue;
            }
            // Only shut down here: each socket closes once its last user (a request waiting for
            // its reply, or this task) lets it go.
            ProcessSocketClose();
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                              "[Process receive thread][ui connect is closed!,  source mark is %d, "
                              "dest mark is %d,connet type is %d]",
                              stSlot.uiSrcMark, stSlot.uiDstMark, stSlot.uiConnType);
            bBroken = true;
        }
        // Runs after both a clean round and a broken one, so the holds never pile up across
        // rounds.
        ReleaseAll(astHeld, uiHeld);
        if (bBroken) {
            ProcessPostConnectionLost();
            break;
        }
    }
    LinkTaskPhaseSet(LINK_TASK_RECV, LINK_TASK_ENDED);
}

void ProcessUrgentArrivalMarkSet(uint32_t uiMark) {
    g_uiArrivalMark.store(uiMark);
}

uint32_t ProcessUrgentArrivalMarkGet(void) {
    return g_uiArrivalMark.load();
}

// For callers that have no use for the arrival mark; it is read and then dropped.
uint32_t ProcessUrgentEventProcess(uint32_t *puiEventType, char *pscKey, uint32_t *puiShow) {
    uint32_t uiMark = URGENT_ARRIVAL_NORMAL;
    return ProcessUrgentEventRead(puiEventType, pscKey, puiShow, &uiMark);
}

// The key and show flag are written only for an IPSec status, so the caller must set them first.
uint32_t ProcessUrgentEventRead(uint32_t *puiEventType, char *pscKey, uint32_t *puiShow,
                                uint32_t *puiArrivalMark) {
    if (puiEventType == nullptr || pscKey == nullptr || puiShow == nullptr ||
        puiArrivalMark == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process urgent event process][invalid parameter!]");
        return 1;
    }
    uint8_t *pucPacket = nullptr;
    // A connection-lost notice that found the queue full goes in behind what is there, as soon as
    // a read has made room.
    LinkLostNoticeFlush();
    // On a failed or empty read the packet is not freed, since none was handed over.
    const uint32_t uiRead =
        PubQueueReadMarked(LinkQueueIdGet(LINK_QUEUE_FAST), &pucPacket, nullptr, puiArrivalMark);
    LinkLostNoticeFlush();
    if (uiRead != 0 || pucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process urgent event process][receive urgent queue failed!]");
        return 1;
    }
    const uint32_t uiMsgCode = PubHeadGet(pucPacket).uiMsgCode;
    *puiEventType = UrgentTypeOf(uiMsgCode);
    if (*puiEventType == URGENT_EVENT_IPSEC_STATUS) {
        MsgCodeKeyCopy(MsgCodeKeyGet(MSG_KEYS_IPSEC, uiMsgCode), pscKey);
        *puiShow = 1;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process urgent event process][norvane receive urgent message,message code "
                      "is 0x%x, ret message type is %d, show type is %d]",
                      uiMsgCode, *puiEventType, *puiShow);
    (void)QEL_Free(pucPacket);
    return 0;
}

// Each packet goes through four outcomes: dropped as too short, dropped for having no connection,
// sent, or send failed. It is freed whichever happens. Only a read failure during shutdown ends
// the loop early.
void LinkForwardTaskRun(const LinkForwardTask &stTask) {
    LinkTaskPhaseSet(stTask.eTask, LINK_TASK_RUNNING);
    while (!ProcessExitingGet()) {
        (void)DdmLogPrint(stTask.uiModule, DDM_LOG_INFO, "%s", stTask.pscStart);
        uint8_t *pucPacket = nullptr;
        uint32_t uiLen = 0;
        int32_t iError = 0;
        // The error code is only logged.
        if (PubQueueReadMsgQuiet(LinkQueueIdGet(stTask.eQueue), &pucPacket, &uiLen, &iError) != 0) {
            if (ProcessExitingGet()) {
                // The shutdown deletes the queue to wake this task: its end, not a failure.
                (void)DdmLogPrint(stTask.uiModule, DDM_LOG_INFO, "%s", stTask.pscQueueGone);
                break;
            }
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "fail to Read msg from queue, errorcode = [%d]", iError);
            (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "%s", stTask.pscReadFailed);
            (void)OSAL_TaskDelay(10);  // a queue that keeps failing must not spin the task
            continue;
        }
        // A successful read that yields no packet is skipped without freeing anything.
        if (pucPacket == nullptr) {
            continue;
        }
        if (stTask.pscTaken != nullptr) {
            (void)DdmLogPrint(stTask.uiModule, DDM_LOG_INFO, "%s", stTask.pscTaken);
        }
        QEL_SOCKET iSock = QEL_INVALID_SOCKET;
        // A copy shorter than a header cannot be trusted to have one, so the header is never read
        // from it.
        if (uiLen < PACKET_HEAD_LEN) {
            (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "%s of %u bytes dropped]",
                              stTask.pscShort, uiLen);
        } else if (stTask.pfnHold(pucPacket, &iSock) != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_WARN, "%s", stTask.pscNoConnect);
        } else {
            // The header's length is the writer's word; the copy's own length bounds the send.
            uint64_t ullSend = PACKET_HEAD_LEN + uint64_t{PubHeadGet(pucPacket).uiPayloadLen};
            // The sum is taken in 64 bits so a payload length near UINT32_MAX cannot wrap. For
            // example, a header claiming 1000 payload bytes on a copy of PACKET_HEAD_LEN + 200
            // bytes sends PACKET_HEAD_LEN + 200.
            ullSend = ullSend < uiLen ? ullSend : uiLen;
            ullSend = ullSend < stTask.uiSendMax ? ullSend : stTask.uiSendMax;
            if (QEL_Send(iSock, pucPacket, static_cast<uint32_t>(ullSend), 0) == -1) {
                (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, stTask.pscSendFailed,
                                  QEL_GetSocketErrno(), iSock);
            } else if (stTask.pscSent != nullptr) {
                (void)DdmLogPrint(stTask.uiModule, DDM_LOG_INFO, "%s", stTask.pscSent);
            }
            // Released whether or not the send worked; only a successful hold reaches here.
            stTask.pfnRelease(iSock);
        }
        (void)QEL_Free(pucPacket);
    }
    LinkTaskPhaseSet(stTask.eTask, LINK_TASK_ENDED);
}

void ProcessSendThread(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    // UINT32_MAX leaves the header and the copy length as the only bounds on a send. The null
    // texts suppress the taken and sent lines.
    static const LinkForwardTask s_stSend = {
        LINK_TASK_SEND,
        LINK_QUEUE_SEND,
        UINT32_MAX,
        ProcessConnectHoldByHead,
        ProcessConnectRelease,
        DDM_LOG_MOD_UI,
        "[Process send thread][ui send thread start!]",
        "[Process send thread][fail to read msg queue]",
        "[Process send thread][queue closed at exit]",
        nullptr,
        "[Process send thread][packet",
        "[Process send thread][ui send connect is closed!]",
        "[Process send thread][fail to send message,errno is %d, fd is %d]",
        nullptr,
    };
    LinkForwardTaskRun(s_stSend);
}
