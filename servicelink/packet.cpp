/*
 * Frames and moves the link's packets: a head whose fields, the payload length among them, are
 * big-endian 32-bit words, followed by the payload. Receives come in two kinds. Blocking ones
 * (RecvWhole) refuse an oversized length before allocating. Deadline ones go through
 * DeadlineReader and WaitReady, so the thread's wait hook keeps running and a session end cuts the
 * wait short. Each received packet is a new buffer, with a zero after the payload, that the caller
 * frees. The queue functions copy a packet into a queue message that the reader then owns.
 */
#include "servicelink/packet.h"

#include <cstring>

#include <cerrno>

#include "host/host_clock.h"
#include "platform/core/qel_errno.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/q_task.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_wait.h"

namespace {

// Receives exactly uiLen bytes; a receive may return any part of them, the header included.
bool RecvAll(QEL_SOCKET iSock, uint8_t *pucBuf, uint32_t uiLen) {
    // Loops because a stream receive may return fewer bytes than asked. A zero return (peer
    // closed) or an error ends it with false, and the bytes read so far stay in the buffer.
    uint32_t uiGot = 0;
    while (uiGot < uiLen) {
        const int32_t iRet = QEL_Recv(iSock, pucBuf + uiGot, uiLen - uiGot, 0);
        if (iRet <= 0) {
            return false;
        }
        uiGot += static_cast<uint32_t>(iRet);
    }
    return true;
}

// One whole packet into a new buffer: the payload length, or -1. The length word is checked
// before anything is allocated, so a peer cannot make the client allocate or wait for gigabytes.
int32_t RecvWhole(QEL_SOCKET iSock, uint8_t **ppucPacket, uint32_t uiPayloadMax) {
    uint8_t aucHead[PACKET_HEAD_LEN];
    if (!RecvAll(iSock, aucHead, PACKET_HEAD_LEN)) {
        return -1;
    }
    // The length comes from the head's payload-length field and is checked before anything is
    // allocated.
    const uint32_t uiPayloadLen = PubGetBe32(aucHead + offsetof(PacketHead, uiPayloadLen));
    // The caller's limit can only lower PACKET_PAYLOAD_MAX, never raise it. For example, with a
    // caller limit of 100 and a larger protocol maximum, a head saying 101 is refused.
    const uint32_t uiMax = uiPayloadMax < PACKET_PAYLOAD_MAX ? uiPayloadMax : PACKET_PAYLOAD_MAX;
    if (uiPayloadLen > uiMax) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR,
                          "[PUB recv packet][payload length %u above %u refused, fd is %d]",
                          uiPayloadLen, uiMax, iSock);
        return -1;
    }
    const uint32_t uiTotal = PACKET_HEAD_LEN + uiPayloadLen;
    // One byte more than the packet, so a zero can follow the payload and text payloads read as
    // strings.
    uint8_t *pucPacket = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiTotal + 1));
    if (pucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Malloc failed");
        return -1;
    }
    std::memcpy(pucPacket, aucHead, PACKET_HEAD_LEN);
    // A payload length of 0 reads nothing and succeeds.
    if (!RecvAll(iSock, pucPacket + PACKET_HEAD_LEN, uiPayloadLen)) {
        (void)QEL_Free(pucPacket);
        return -1;
    }
    pucPacket[uiTotal] = '\0';
    *ppucPacket = pucPacket;
    return static_cast<int32_t>(uiPayloadLen);
}

// How a wait for a socket ended.
enum class WaitEnd : int32_t { READY, DEADLINE, GAVE_UP, FAILED };

// Waits until the socket is readable (or, with bWrite, writable) or the monotonic deadline has
// passed, in slices, calling the thread's wait hook whenever a slice has passed since it last ran
// (*pullHookAt). The socket is always looked at once more after the deadline: a hook that ran long
// (a dialog's own loop) must not turn what came meanwhile into a time-out. pfnGiveUp (may be null)
// is asked after each turn of the hook. Once the thread's waits give up (LinkWaitGiveUpSet), the
// deadline is now.
WaitEnd WaitReady(QEL_SOCKET iSock, bool bWrite, uint64_t ullDeadline, uint64_t *pullHookAt,
                  bool (*pfnGiveUp)(void)) {
    for (;;) {
        // The thread's waits give up (the session ends): the time is up now.
        if (LinkWaitGivingUp()) {
            // Giving up turns the deadline into the present moment. The code below then polls the
            // socket once with a zero slice and returns DEADLINE unless the socket is ready.
            ullDeadline = HostClockMonoMs();
        }
        const uint64_t ullNow = HostClockMonoMs();
        // The hook runs only before the deadline, and only after a full slice since its last run.
        // The loop then restarts to reread the clock, so the hook's own time is never charged to a
        // select.
        if (ullNow - *pullHookAt >= LINK_WAIT_SLICE_MS && ullNow < ullDeadline) {
            LinkWaitHookRun();
            *pullHookAt = HostClockMonoMs();
            // pfnGiveUp is asked only right after a hook run, so a wait shorter than one slice
            // never asks it.
            if (pfnGiveUp != nullptr && pfnGiveUp()) {
                return WaitEnd::GAVE_UP;
            }
            continue;
        }
        // Past the deadline the slice stays 0, which turns the select into a single poll.
        uint64_t ullSlice = 0;
        if (ullNow < ullDeadline) {
            // The select waits until the next hook turn is due or the deadline comes, whichever is
            // first. For example, if the slice were 100 ms, the hook ran 30 ms ago and the
            // deadline is 20 ms off, the select waits 20 ms.
            ullSlice = LINK_WAIT_SLICE_MS - (ullNow - *pullHookAt);
            if (ullDeadline - ullNow < ullSlice) {
                ullSlice = ullDeadline - ullNow;
            }
        }
        QEL_FD_SET stSet;
        QEL_FdZero(&stSet);
        (void)QEL_FdSet(iSock, &stSet);
        struct timeval stWait = {0, static_cast<suseconds_t>(ullSlice * 1000u)};
        const int32_t iRet = bWrite ? QEL_Select(iSock + 1, nullptr, &stSet, nullptr, &stWait)
                                    : QEL_Select(iSock + 1, &stSet, nullptr, nullptr, &stWait);
        // A ready socket wins even past the deadline; a select error ends the wait as FAILED.
        if (iRet != 0) {
            return iRet > 0 ? WaitEnd::READY : WaitEnd::FAILED;
        }
        // Only a select that timed out at or after the deadline ends the wait; before it, the loop
        // goes round again for the hook.
        if (ullNow >= ullDeadline) {
            return WaitEnd::DEADLINE;
        }
    }
}

// Reads from one socket until a monotonic deadline, in slices, calling the thread's wait hook
// whenever a slice has passed since it last ran.
class DeadlineReader {
public:
    // The hook clock starts at construction, so the first hook turn comes a full slice later.
    // Every Read on the same reader shares its deadline and hook time, so header and payload share
    // one budget.
    DeadlineReader(QEL_SOCKET iSock, uint64_t ullDeadline)
        : m_iSock(iSock), m_ullDeadline(ullDeadline), m_ullHookAt(HostClockMonoMs()) {}

    // Reads exactly uiLen bytes (into pucBuf, or thrown away when it is null): 1 once they are
    // in, 0 when the deadline passed first, -1 when the peer closed or a call failed. *puiGot
    // says how many came.
    int32_t Read(uint8_t *pucBuf, uint32_t uiLen, uint32_t *puiGot) {
        // Bytes being thrown away land in this sink, at most its size at a time.
        uint8_t aucSink[4096];
        *puiGot = 0;
        while (*puiGot < uiLen) {
            const WaitEnd eWait = WaitReady(m_iSock, false, m_ullDeadline, &m_ullHookAt, nullptr);
            if (eWait != WaitEnd::READY) {
                // DEADLINE gives 0. GAVE_UP cannot occur because no give-up callback is passed, so
                // the only other ending, FAILED, gives -1.
                return eWait == WaitEnd::DEADLINE ? 0 : -1;
            }
            uint32_t uiAsk = uiLen - *puiGot;
            uint8_t *pucAt = pucBuf != nullptr ? pucBuf + *puiGot : aucSink;
            // With no buffer, each receive is capped at the sink's 4096 bytes; dropping 10000
            // bytes therefore takes at least three receives.
            if (pucBuf == nullptr && uiAsk > sizeof(aucSink)) {
                uiAsk = sizeof(aucSink);
            }
            const int32_t iRet = QEL_Recv(m_iSock, pucAt, uiAsk, 0);
            // A zero receive right after select reported the socket readable means the peer
            // closed.
            if (iRet <= 0) {
                return -1;
            }
            *puiGot += static_cast<uint32_t>(iRet);
        }
        return 1;
    }

private:
    QEL_SOCKET m_iSock;
    uint64_t m_ullDeadline;
    uint64_t m_ullHookAt;
};

// A failure is BROKEN. A timeout is CUT when part of a packet already came, which leaves the
// stream mid-packet, and NONE when nothing came, so the stream still sits at a packet boundary.
PubRecvEnd EndOf(int32_t iRead, bool bInside) {
    if (iRead < 0) {
        return PubRecvEnd::BROKEN;
    }
    return bInside ? PubRecvEnd::CUT : PubRecvEnd::NONE;
}

// The payload of a packet the link will not keep, read to its end and thrown away.
PubRecvEnd DropPayload(DeadlineReader &stReader, QEL_SOCKET iSock, uint32_t uiPayloadLen) {
    uint32_t uiGot = 0;
    // Reading the refused payload to its end leaves the stream at the next packet's head, so the
    // link can go on.
    const int32_t iRead = stReader.Read(nullptr, uiPayloadLen, &uiGot);
    if (iRead != 1) {
        // The head was already read, so a timeout here is always CUT.
        return EndOf(iRead, true);
    }
    (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_WARN,
                      "[PUB recv packet][refused packet of %u payload bytes read and dropped, fd "
                      "is %d]",
                      uiPayloadLen, iSock);
    return PubRecvEnd::DROPPED;
}

}  // namespace

void PubPutBe32(uint8_t *pucAt, uint32_t uiValue) {
    // Most significant byte first: 0x01020304 is stored as 01 02 03 04.
    pucAt[0] = static_cast<uint8_t>(uiValue >> 24);
    pucAt[1] = static_cast<uint8_t>(uiValue >> 16);
    pucAt[2] = static_cast<uint8_t>(uiValue >> 8);
    pucAt[3] = static_cast<uint8_t>(uiValue);
}

uint32_t PubGetBe32(const uint8_t *pucAt) {
    return (static_cast<uint32_t>(pucAt[0]) << 24) | (static_cast<uint32_t>(pucAt[1]) << 16) |
           (static_cast<uint32_t>(pucAt[2]) << 8) | static_cast<uint32_t>(pucAt[3]);
}

uint32_t PubBuildHead(void *pvHead, uint32_t uiSrcMark, uint32_t uiDstMark, uint32_t uiConnType,
                      uint32_t uiModule, uint32_t uiMsgCode, uint32_t uiTotalLen) {
    // A total shorter than the head is refused, so the payload length below cannot wrap around.
    if (pvHead == nullptr || uiTotalLen < PACKET_HEAD_LEN) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "Invalid packet head parameter!");
        return 1;
    }
    uint8_t *pucHead = static_cast<uint8_t *>(pvHead);
    PubPutBe32(pucHead + offsetof(PacketHead, uiSrcMark), uiSrcMark);
    PubPutBe32(pucHead + offsetof(PacketHead, uiDstMark), uiDstMark);
    PubPutBe32(pucHead + offsetof(PacketHead, uiConnType), uiConnType);
    PubPutBe32(pucHead + offsetof(PacketHead, uiModule), uiModule);
    PubPutBe32(pucHead + offsetof(PacketHead, uiMsgCode), uiMsgCode);
    // The length field holds the payload only: a total of PACKET_HEAD_LEN + 10 writes 10.
    PubPutBe32(pucHead + offsetof(PacketHead, uiPayloadLen), uiTotalLen - PACKET_HEAD_LEN);
    return 0;
}

PacketHead PubHeadGet(const void *pvPacket) {
    // Each field is decoded by its offset from network byte order, so the buffer needs no
    // alignment. The caller must supply at least a whole head.
    const uint8_t *pucHead = static_cast<const uint8_t *>(pvPacket);
    PacketHead stHead;
    stHead.uiSrcMark = PubGetBe32(pucHead + offsetof(PacketHead, uiSrcMark));
    stHead.uiDstMark = PubGetBe32(pucHead + offsetof(PacketHead, uiDstMark));
    stHead.uiConnType = PubGetBe32(pucHead + offsetof(PacketHead, uiConnType));
    stHead.uiModule = PubGetBe32(pucHead + offsetof(PacketHead, uiModule));
    stHead.uiMsgCode = PubGetBe32(pucHead + offsetof(PacketHead, uiMsgCode));
    stHead.uiPayloadLen = PubGetBe32(pucHead + offsetof(PacketHead, uiPayloadLen));
    return stHead;
}

PubConnectEnd PubConnectLocalUntil(uint16_t usPort, uint64_t ullDeadlineMs, bool (*pfnGiveUp)(void),
                                   QEL_SOCKET *piSock) {
    if (piSock == nullptr) {
        return PubConnectEnd::FAILED;
    }
    const QEL_SOCKET iSock = QEL_Socket(AF_INET, SOCK_STREAM, 0);
    if (iSock == QEL_INVALID_SOCKET) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Fail to create socket");
        return PubConnectEnd::FAILED;
    }
    struct sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    // Loopback only; the caller chooses just the port.
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A peer that no longer accepts (its accept queue full) never answers the connect: it goes on
    // in the background while the thread waits as for a reply.
    PubConnectEnd eEnd = PubConnectEnd::FAILED;
    // If nonblocking mode cannot be set, eEnd stays FAILED and the socket is closed below.
    if (QEL_SetNonBlocking(iSock) == 0) {
        if (QEL_Connect(iSock, reinterpret_cast<const struct sockaddr *>(&stAddr),
                        sizeof(stAddr)) == 0) {
            eEnd = PubConnectEnd::CONNECTED;
        } else if (QEL_GetSocketErrno() == EINPROGRESS) {
            uint64_t ullHookAt = HostClockMonoMs();
            const WaitEnd eWait = WaitReady(iSock, true, ullDeadlineMs, &ullHookAt, pfnGiveUp);
            int32_t iError = 0;
            uint32_t uiLen = sizeof(iError);
            // Only DEADLINE maps to TIMED_OUT; GAVE_UP, FAILED and a nonzero SO_ERROR all leave
            // eEnd FAILED.
            if (eWait == WaitEnd::DEADLINE) {
                eEnd = PubConnectEnd::TIMED_OUT;
            } else if (eWait == WaitEnd::READY &&
                       QEL_Getsockopt(iSock, SOL_SOCKET, SO_ERROR, &iError, &uiLen) == 0 &&
                       iError == 0) {
                eEnd = PubConnectEnd::CONNECTED;
            }
        }
    }
    // The socket goes back to blocking for the plain sends and receives that follow, and a failure
    // to do so closes it and gives FAILED. *piSock is written only on success, so every other path
    // leaves the caller's value alone.
    if (eEnd != PubConnectEnd::CONNECTED || QEL_SetBlocking(iSock) != 0) {
        (void)QEL_CloseSocket(iSock);
        return eEnd == PubConnectEnd::CONNECTED ? PubConnectEnd::FAILED : eEnd;
    }
    *piSock = iSock;
    return PubConnectEnd::CONNECTED;
}

int32_t PubSetRecvTimeout(QEL_SOCKET iSock, uint32_t uiMs) {
    return QEL_SetRecvTimeout(iSock, uiMs) == 0 ? 0 : -1;
}

int32_t PubSetSendTimeout(QEL_SOCKET iSock, uint32_t uiMs) {
    return QEL_SetSendTimeout(iSock, uiMs) == 0 ? 0 : -1;
}

int32_t PubRecvPacket(QEL_SOCKET iSock, uint8_t **ppucPacket) {
    return PubRecvPacketMax(iSock, ppucPacket, PACKET_PAYLOAD_MAX);
}

int32_t PubRecvPacketMax(QEL_SOCKET iSock, uint8_t **ppucPacket, uint32_t uiPayloadMax) {
    if (ppucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Input Null Pointer");
        return -1;
    }
    return RecvWhole(iSock, ppucPacket, uiPayloadMax);
}

PubRecvEnd PubRecvPacketUntil(QEL_SOCKET iSock, uint64_t ullDeadlineMs, uint8_t **ppucPacket) {
    if (ppucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Input Null Pointer");
        return PubRecvEnd::BROKEN;
    }
    *ppucPacket = nullptr;
    DeadlineReader stReader(iSock, ullDeadlineMs);
    uint8_t aucHead[PACKET_HEAD_LEN];
    uint32_t uiGot = 0;
    int32_t iRead = stReader.Read(aucHead, PACKET_HEAD_LEN, &uiGot);
    if (iRead != 1) {
        // uiGot tells a clean time-out, with no byte received, from one inside the head.
        return EndOf(iRead, uiGot != 0);
    }
    const uint32_t uiPayloadLen = PubGetBe32(aucHead + offsetof(PacketHead, uiPayloadLen));
    // Unlike RecvWhole, an oversized length does not end the stream. The payload is read and
    // dropped within the same deadline, so the next packet can still be read.
    if (uiPayloadLen > PACKET_PAYLOAD_MAX) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR,
                          "[PUB recv packet][payload length %u above %u refused, fd is %d]",
                          uiPayloadLen, PACKET_PAYLOAD_MAX, iSock);
        return DropPayload(stReader, iSock, uiPayloadLen);
    }
    const uint32_t uiTotal = PACKET_HEAD_LEN + uiPayloadLen;
    uint8_t *pucPacket = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiTotal + 1));
    if (pucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Malloc failed");
        // An allocation failure also drains the payload, so the stream stays in step.
        return DropPayload(stReader, iSock, uiPayloadLen);
    }
    std::memcpy(pucPacket, aucHead, PACKET_HEAD_LEN);
    iRead = stReader.Read(pucPacket + PACKET_HEAD_LEN, uiPayloadLen, &uiGot);
    if (iRead != 1) {
        (void)QEL_Free(pucPacket);
        return EndOf(iRead, true);
    }
    pucPacket[uiTotal] = '\0';
    *ppucPacket = pucPacket;
    return PubRecvEnd::PACKET;
}

PubRecvEnd PubSyncSendRecvUntil(QEL_SOCKET iSock, const void *pvRequest, uint32_t uiRequestLen,
                                uint64_t ullDeadlineMs, uint8_t **ppucReply,
                                uint32_t *puiReplyLen) {
    if (pvRequest == nullptr || ppucReply == nullptr || puiReplyLen == nullptr) {
        return PubRecvEnd::BROKEN;
    }
    // A peer that reads nothing must not hold the send for ever either.
    const uint64_t ullNow = HostClockMonoMs();
    // The send may use what is left of the deadline, and past it 1 ms still lets a send that can
    // go at once go. A PubSyncSendRecv timeout of 0 gives a UINT64_MAX deadline, so the remainder
    // is at or above UINT32_MAX and becomes 0, the same value used to clear the timeout after the
    // send.
    uint64_t ullSendMs = ullDeadlineMs > ullNow ? ullDeadlineMs - ullNow : 1u;
    ullSendMs = ullSendMs < UINT32_MAX ? ullSendMs : 0u;
    (void)PubSetSendTimeout(iSock, static_cast<uint32_t>(ullSendMs));
    const int32_t iSent = QEL_Send(iSock, pvRequest, uiRequestLen, 0);
    // The error number is taken at once, before the next socket call can overwrite it.
    const int32_t iSendErrno = QEL_GetSocketErrno();
    (void)PubSetSendTimeout(iSock, 0);
    if (iSent == -1) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "Fail To Send Msg , fd is %d", iSock);
        // A send that ran out of time may have left part of the request on the stream.
        return iSendErrno == EAGAIN || iSendErrno == EWOULDBLOCK ? PubRecvEnd::CUT
                                                                 : PubRecvEnd::BROKEN;
    }
    uint8_t *pucReply = nullptr;
    // The reply is awaited under the same deadline, so send and receive share one budget.
    const PubRecvEnd eEnd = PubRecvPacketUntil(iSock, ullDeadlineMs, &pucReply);
    if (eEnd == PubRecvEnd::PACKET) {
        *ppucReply = pucReply;
        *puiReplyLen = PACKET_HEAD_LEN + PubHeadGet(pucReply).uiPayloadLen;
    }
    return eEnd;
}

uint32_t PubSyncSendRecv(QEL_SOCKET iSock, const void *pvRequest, uint32_t uiRequestLen,
                         uint8_t **ppucReply, uint32_t *puiReplyLen, uint32_t uiTimeoutMs) {
    // A timeout of 0 means no deadline.
    const uint64_t ullDeadline =
        uiTimeoutMs == 0 ? UINT64_MAX : HostClockMonoMs() + uint64_t{uiTimeoutMs};
    const PubRecvEnd eEnd =
        PubSyncSendRecvUntil(iSock, pvRequest, uiRequestLen, ullDeadline, ppucReply, puiReplyLen);
    // Later plain receives on this socket wait for ever, whatever the caller had set.
    (void)PubSetRecvTimeout(iSock, 0);
    // Every ending other than PACKET, including DROPPED, CUT and NONE, gives 1; a reply buffer is
    // handed out only with 0.
    return eEnd == PubRecvEnd::PACKET ? 0u : 1u;
}

int32_t PubSendPacket(QEL_SOCKET iSock, const void *pvPacket, uint32_t uiLen) {
    // A null packet counts as a failed send and is logged like one.
    const int32_t iRet = pvPacket != nullptr ? QEL_Send(iSock, pvPacket, uiLen, 0) : -1;
    if (iRet == -1) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "PUB send packet failed, fd:%d!", iSock);
    }
    return iRet;
}

namespace {

// The queue owns its own copy, with a terminating zero so that a reader may treat text packets
// as strings; the reader frees it.
bool MakeQueueMsg(const void *pvPacket, uint32_t uiLen, uint32_t uiMark, QueueMsg *pstMsg) {
    uint8_t *pucCopy = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiLen + 1u));
    if (pucCopy == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Fail to Malloc Memory");
        return false;
    }
    std::memcpy(pucCopy, pvPacket, uiLen);
    pucCopy[uiLen] = '\0';
    *pstMsg = QueueMsg{};
    pstMsg->pvPacket = pucCopy;
    pstMsg->uiLength = uiLen;
    // The mark travels in the message's uiReserved field and comes back through
    // PubQueueReadMarked.
    pstMsg->uiReserved = uiMark;
    return true;
}

uint32_t QueueWriteCopy(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen, uint32_t uiFlags,
                        uint32_t uiMark) {
    if (pvPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Input NULL pinter");
        return 1;
    }
    QueueMsg stMsg = {};
    if (!MakeQueueMsg(pvPacket, uiLen, uiMark, &stMsg)) {
        return 1;
    }
    // On success the queue owns the copy; only a failed write frees it here.
    if (QEL_V1QueueWrite(uiQueueId, &stMsg, uiFlags, 0) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Fail to write msg queue");
        (void)QEL_Free(stMsg.pvPacket);
        return 1;
    }
    return 0;
}

uint32_t QueueReadCopy(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen,
                       uint32_t *puiMark, int32_t *piError) {
    if (ppucPacket == nullptr) {
        return 1;
    }
    QueueMsg stMsg = {};
    // Reads with QEL_WAIT. On failure the runtime's error number is handed back through piError
    // when one is given.
    if (QEL_V1QueueRead(uiQueueId, &stMsg, QEL_WAIT, 0) != 0) {
        if (piError != nullptr) {
            *piError = static_cast<int32_t>(QEL_ErrnoGet());
        }
        return 1;
    }
    *ppucPacket = static_cast<uint8_t *>(stMsg.pvPacket);
    if (puiLen != nullptr) {
        *puiLen = stMsg.uiLength;
    }
    if (puiMark != nullptr) {
        *puiMark = stMsg.uiReserved;
    }
    return 0;
}

}  // namespace

uint32_t PubQueueWrite(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen) {
    return QueueWriteCopy(uiQueueId, pvPacket, uiLen, QEL_WAIT, 0);
}

uint32_t PubQueueWriteUnless(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen,
                             bool (*pfnGiveUp)(void), uint32_t uiMark) {
    if (pvPacket == nullptr || pfnGiveUp == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Input NULL pinter");
        return 1;
    }
    QueueMsg stMsg = {};
    if (!MakeQueueMsg(pvPacket, uiLen, uiMark, &stMsg)) {
        return 1;
    }
    // Each write waits at most kSliceMs, so pfnGiveUp is asked about every 50 ms while the queue
    // stays full.
    constexpr uint32_t kSliceMs = 50;
    for (;;) {
        // The same message, with its single copy, is offered on every attempt and freed only if
        // none succeeds.
        const uint32_t uiRet = QEL_V1QueueWrite(uiQueueId, &stMsg, QEL_WAIT, kSliceMs);
        if (uiRet == 0) {
            return 0;
        }
        // Only a write time-out retries; any other error stops at once.
        if (uiRet != QEL_QUE_EWRITETIMEOUT) {
            (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Fail to write msg queue");
            break;
        }
        if (pfnGiveUp()) {
            break;
        }
    }
    (void)QEL_Free(stMsg.pvPacket);
    return 1;
}

uint32_t PubQueueTryWrite(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen) {
    // Passes flags 0 where PubQueueWrite passes QEL_WAIT, with mark 0.
    return QueueWriteCopy(uiQueueId, pvPacket, uiLen, 0, 0);
}

uint32_t PubQueueTryWriteMarked(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen,
                                uint32_t uiMark) {
    return QueueWriteCopy(uiQueueId, pvPacket, uiLen, 0, uiMark);
}

uint32_t PubQueueReadMsg(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen) {
    return PubQueueReadMarked(uiQueueId, ppucPacket, puiLen, nullptr);
}

uint32_t PubQueueReadMarked(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen,
                            uint32_t *puiMark) {
    if (ppucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "Input NULL Pointer");
        return 1;
    }
    int32_t iError = 0;
    // The error code is logged only here; PubQueueReadMsgQuiet hands it back instead of logging
    // it.
    if (QueueReadCopy(uiQueueId, ppucPacket, puiLen, puiMark, &iError) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "fail to Read msg from queue, errorcode = [%d]", iError);
        return 1;
    }
    return 0;
}

uint32_t PubQueueReadMsgQuiet(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen,
                              int32_t *piError) {
    return QueueReadCopy(uiQueueId, ppucPacket, puiLen, nullptr, piError);
}

uint32_t PubQueueRead(uint32_t uiQueueId, uint8_t **ppucPacket) {
    return PubQueueReadMsg(uiQueueId, ppucPacket, nullptr);
}

uint32_t PubTaskCreate(const char *pscName, uintptr_t uvArg, QEL_TaskEntryFunc pfnEntry,
                       uint32_t *puiTaskId) {
    if (pscName == nullptr || pfnEntry == nullptr || puiTaskId == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Input NULL pinter");
        return 1;
    }
    // The single argument goes in the first of the four task argument slots, and the rest are 0.
    const uintptr_t auvArgs[4] = {uvArg, 0, 0, 0};
    if (QEL_V1TaskCreate(pscName, 0, 0, 0, auvArgs, pfnEntry, puiTaskId) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Fail to create thread");
        return 1;
    }
    return 0;
}
