#include "servicelink/packet.h"

#include <cstring>

#include "platform/core/qel_errno.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/q_task.h"
#include "servicelink/ddm_log.h"

namespace {

// Receives exactly uiLen bytes; a receive may return any part of them, the header included.
bool RecvAll(QEL_SOCKET iSock, uint8_t *pucBuf, uint32_t uiLen) {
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
    const uint32_t uiPayloadLen = PubGetBe32(aucHead + offsetof(PacketHead, uiPayloadLen));
    const uint32_t uiMax = uiPayloadMax < PACKET_PAYLOAD_MAX ? uiPayloadMax : PACKET_PAYLOAD_MAX;
    if (uiPayloadLen > uiMax) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR,
                          "[PUB recv packet][payload length %u above %u refused, fd is %d]",
                          uiPayloadLen, uiMax, iSock);
        return -1;
    }
    const uint32_t uiTotal = PACKET_HEAD_LEN + uiPayloadLen;
    uint8_t *pucPacket = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiTotal + 1));
    if (pucPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Malloc failed");
        return -1;
    }
    std::memcpy(pucPacket, aucHead, PACKET_HEAD_LEN);
    if (!RecvAll(iSock, pucPacket + PACKET_HEAD_LEN, uiPayloadLen)) {
        (void)QEL_Free(pucPacket);
        return -1;
    }
    pucPacket[uiTotal] = '\0';
    *ppucPacket = pucPacket;
    return static_cast<int32_t>(uiPayloadLen);
}

}  // namespace

void PubPutBe32(uint8_t *pucAt, uint32_t uiValue) {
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
    PubPutBe32(pucHead + offsetof(PacketHead, uiPayloadLen), uiTotalLen - PACKET_HEAD_LEN);
    return 0;
}

PacketHead PubHeadGet(const void *pvPacket) {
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

uint32_t PubConnectLocal(uint16_t usPort, QEL_SOCKET *piSock) {
    if (piSock == nullptr) {
        return 1;
    }
    const QEL_SOCKET iSock = QEL_Socket(AF_INET, SOCK_STREAM, 0);
    if (iSock == QEL_INVALID_SOCKET) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Fail to create socket");
        return 1;
    }
    struct sockaddr_in stAddr = {};
    stAddr.sin_family = AF_INET;
    stAddr.sin_port = htons(usPort);
    stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (QEL_Connect(iSock, reinterpret_cast<const struct sockaddr *>(&stAddr), sizeof(stAddr)) !=
        0) {
        (void)QEL_CloseSocket(iSock);
        return 1;
    }
    *piSock = iSock;
    return 0;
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

int32_t PubRecvPacketWithin(QEL_SOCKET iSock, uint32_t uiWaitMs, uint8_t **ppucPacket) {
    (void)PubSetRecvTimeout(iSock, uiWaitMs);
    const int32_t iLen = PubRecvPacket(iSock, ppucPacket);
    // Later receives on this socket (the status reads, the logout's skipping) wait for ever.
    (void)PubSetRecvTimeout(iSock, 0);
    return iLen;
}

uint32_t PubSyncSendRecv(QEL_SOCKET iSock, const void *pvRequest, uint32_t uiRequestLen,
                         uint8_t **ppucReply, uint32_t *puiReplyLen, uint32_t uiTimeoutMs) {
    if (pvRequest == nullptr || ppucReply == nullptr || puiReplyLen == nullptr) {
        return 1;
    }
    if (QEL_Send(iSock, pvRequest, uiRequestLen, 0) == -1) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "Fail To Send Msg , fd is %d", iSock);
        return 1;
    }
    uint8_t *pucReply = nullptr;
    const int32_t iPayloadLen = PubRecvPacketWithin(iSock, uiTimeoutMs, &pucReply);
    if (iPayloadLen < 0) {
        return 1;
    }
    *ppucReply = pucReply;
    *puiReplyLen = PACKET_HEAD_LEN + static_cast<uint32_t>(iPayloadLen);
    return 0;
}

int32_t PubSendPacket(QEL_SOCKET iSock, const void *pvPacket, uint32_t uiLen) {
    const int32_t iRet = pvPacket != nullptr ? QEL_Send(iSock, pvPacket, uiLen, 0) : -1;
    if (iRet == -1) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "PUB send packet failed, fd:%d!", iSock);
    }
    return iRet;
}

namespace {

uint32_t QueueWriteCopy(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen, uint32_t uiFlags,
                        uint32_t uiMark = 0) {
    if (pvPacket == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Input NULL pinter");
        return 1;
    }
    uint8_t *pucCopy = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiLen + 1u));
    if (pucCopy == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Fail to Malloc Memory");
        return 1;
    }
    std::memcpy(pucCopy, pvPacket, uiLen);
    pucCopy[uiLen] = '\0';
    QueueMsg stMsg = {};
    stMsg.pvPacket = pucCopy;
    stMsg.uiLength = uiLen;
    stMsg.uiReserved = uiMark;
    if (QEL_V1QueueWrite(uiQueueId, &stMsg, uiFlags, 0) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_CADM, DDM_LOG_ERROR, "Fail to write msg queue");
        (void)QEL_Free(pucCopy);
        return 1;
    }
    return 0;
}

}  // namespace

uint32_t PubQueueWrite(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen) {
    return QueueWriteCopy(uiQueueId, pvPacket, uiLen, QEL_WAIT);
}

uint32_t PubQueueTryWrite(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen) {
    return QueueWriteCopy(uiQueueId, pvPacket, uiLen, 0);
}

uint32_t PubQueueWriteMarked(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen,
                             uint32_t uiMark) {
    return QueueWriteCopy(uiQueueId, pvPacket, uiLen, QEL_WAIT, uiMark);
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
    QueueMsg stMsg = {};
    if (QEL_V1QueueRead(uiQueueId, &stMsg, QEL_WAIT, 0) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "fail to Read msg from queue, errorcode = [%d]",
                          static_cast<int32_t>(QEL_ErrnoGet()));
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

uint32_t PubQueueRead(uint32_t uiQueueId, uint8_t **ppucPacket) {
    return PubQueueReadMsg(uiQueueId, ppucPacket, nullptr);
}

uint32_t PubTaskCreate(const char *pscName, uintptr_t uvArg, QEL_TaskEntryFunc pfnEntry,
                       uint32_t *puiTaskId) {
    if (pscName == nullptr || pfnEntry == nullptr || puiTaskId == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Input NULL pinter");
        return 1;
    }
    const uintptr_t auvArgs[4] = {uvArg, 0, 0, 0};
    if (QEL_V1TaskCreate(pscName, 0, 0, 0, auvArgs, pfnEntry, puiTaskId) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_ERROR, "Fail to create thread");
        return 1;
    }
    return 0;
}
