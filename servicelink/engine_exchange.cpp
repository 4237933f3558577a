#include "servicelink/engine_exchange.h"

#include <cstring>

#include "host/host_clock.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/packet.h"

namespace {

// A packet of the client to the peer: the header and a zeroed payload area of uiPayloadLen bytes
// that starts with uiLen bytes of pvData and ends with uiTailLen bytes of pvTail. One spare zero
// byte follows, as in every buffer of the link. Null when there is no memory.
uint8_t *PacketMake(uint32_t uiDstMark, uint32_t uiConnType, uint32_t uiModule, uint32_t uiCode,
                    const EngineSend &stSend, uint32_t uiPayloadLen, uint32_t *puiTotal) {
    const uint32_t uiTotal = PACKET_HEAD_LEN + uiPayloadLen + stSend.uiTailLen;
    uint8_t *pucPacket = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiTotal + 1u));
    if (pucPacket == nullptr) {
        return nullptr;
    }
    std::memset(pucPacket, 0, uiTotal + 1u);
    (void)PubBuildHead(pucPacket, CONNECT_MARK_UI, uiDstMark, uiConnType, uiModule, uiCode,
                       uiTotal);
    if (stSend.pvData != nullptr) {
        std::memcpy(pucPacket + PACKET_HEAD_LEN, stSend.pvData, stSend.uiLen);
    }
    if (stSend.pvTail != nullptr) {
        std::memcpy(pucPacket + PACKET_HEAD_LEN + uiPayloadLen, stSend.pvTail, stSend.uiTailLen);
    }
    *puiTotal = uiTotal;
    return pucPacket;
}

// What is left of a wait that ends at ullDeadline; 0 once it has passed.
uint32_t RemainingMs(uint64_t ullDeadline) {
    const uint64_t ullNow = HostClockMonoMs();
    return ullNow >= ullDeadline ? 0u : static_cast<uint32_t>(ullDeadline - ullNow);
}

bool OwnReply(uint32_t uiReplyModules, const uint8_t *pucPacket) {
    const uint32_t uiModule = MsgCodeModule(PubHeadGet(pucPacket).uiMsgCode);
    return uiModule < 32 && (uiReplyModules & EngineModuleBit(uiModule)) != 0;
}

// How a request treats the packets that are not its reply.
struct SkipRule {
    const char *pscTag;
    const char *pscSkipped;  // the line of a skipped packet, with its code; null: the tag's own
    uint32_t uiReplyModules;
    // A logout skips them even on a clean connection, and awaits the packets after the first
    // without limit; any other request only on an unclean one, within its own wait.
    bool bLogout;
    uint64_t ullDeadline;
};

// Reads on from a first packet until one that the request may take: 0 with it in *ppucPacket, or
// 1 (nothing handed out) when a read fails or the wait runs out. The connection's unclean mark
// follows what was found.
uint32_t SkipForeign(QEL_SOCKET iSock, const SkipRule &stRule, uint8_t **ppucPacket) {
    uint8_t *pucPacket = *ppucPacket;
    *ppucPacket = nullptr;
    while (!OwnReply(stRule.uiReplyModules, pucPacket)) {
        if (!stRule.bLogout && !ProcessConnectUncleanGet(iSock)) {
            // Taken as the reply, as on any clean connection; the request's own reply may
            // still come, so the next request must not trust the first packet it sees.
            ProcessConnectUncleanSet(iSock, true);
            *ppucPacket = pucPacket;
            return 0;
        }
        const uint32_t uiCode = PubHeadGet(pucPacket).uiMsgCode;
        if (stRule.pscSkipped != nullptr) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, stRule.pscSkipped, uiCode);
        } else {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                              "%s[skipped a packet that is not this request's reply, message code "
                              "is 0x%x]",
                              stRule.pscTag, uiCode);
        }
        (void)QEL_Free(pucPacket);
        pucPacket = nullptr;
        uint32_t uiWaitMs = 0;
        if (!stRule.bLogout) {
            uiWaitMs = RemainingMs(stRule.ullDeadline);
            if (uiWaitMs == 0) {
                ProcessConnectUncleanSet(iSock, true);
                return 1;
            }
        }
        if (PubRecvPacketWithin(iSock, uiWaitMs, &pucPacket) < 0) {
            ProcessConnectUncleanSet(iSock, true);
            return 1;
        }
    }
    ProcessConnectUncleanSet(iSock, false);
    *ppucPacket = pucPacket;
    return 0;
}

uint32_t FirstWaitMs(EngineWait eWait) {
    return eWait == EngineWait::LOGOUT ? LinkLogoutWaitMs() : LinkReplyWaitMs();
}

// The key, the result and the records of a reply that arrived: the reader's verdict.
uint32_t Serve(const EngineRequestRow &stRow, const EngineReply &stReply,
               const EngineOuts &stOuts) {
    if (stRow.eKeyRule == EngineKeyRule::BLOCK) {
        MsgCodeKeyCopy(MsgCodeKeyGet(stRow.stKeys, stReply.uiCode), stOuts.pscKey);
    }
    for (uint32_t i = 0; i < stRow.uiResultCount; ++i) {
        const EngineResultMap &stMap = stRow.pstResults[i];
        const bool bMatch = stMap.uiCode == stReply.uiCode ||
                            (stMap.uiCode == ENGINE_CODE_ANY_IN_BOUND &&
                             MsgCodeIndex(stReply.uiCode) <= stRow.stKeys.uiBound);
        if (bMatch) {
            *stOuts.piResult = stMap.iValue;
            if (stMap.pscLog != nullptr) {
                (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", stMap.pscLog);
            }
            break;
        }
    }
    return stRow.pfnRead != nullptr ? stRow.pfnRead(stReply, stOuts) : 0u;
}

}  // namespace

uint32_t EngineExchange(const EngineRequestRow &stRow, const EngineSend &stSend,
                        const EngineOuts &stOuts, uint32_t uiCode) {
    if (stRow.pscStart != nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", stRow.pscStart);
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, &iSock) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", stRow.pscNoConn);
        return 1;
    }
    uint32_t uiTotal = 0;
    uint8_t *pucRequest =
        PacketMake(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, stRow.uiModule,
                   uiCode != 0 ? uiCode : stRow.uiCode, stSend, stRow.uiPayloadLen, &uiTotal);
    if (pucRequest == nullptr) {
        ProcessConnectRelease(iSock);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", stRow.pscMalloc);
        return 1;
    }
    const uint32_t uiFirstWait = FirstWaitMs(stRow.eWait);
    const uint64_t ullDeadline = HostClockMonoMs() + uiFirstWait;
    uint8_t *pucReply = nullptr;
    uint32_t uiReplyLen = 0;
    const uint32_t uiSent =
        PubSyncSendRecv(iSock, pucRequest, uiTotal, &pucReply, &uiReplyLen, uiFirstWait);
    (void)QEL_Free(pucRequest);
    if (uiSent != 0) {
        ProcessConnectUncleanSet(iSock, true);
        ProcessConnectRelease(iSock);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", stRow.pscFailed);
        return 1;
    }
    const bool bLogout = stRow.pstLogout != nullptr;
    const SkipRule stRule = {stRow.pscTag, bLogout ? stRow.pstLogout->pscSkipped : nullptr,
                             stRow.uiReplyModules, bLogout, ullDeadline};
    if (SkipForeign(iSock, stRule, &pucReply) != 0) {
        ProcessConnectRelease(iSock);
        (void)DdmLogPrint(
            DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s",
            stRow.pstLogout != nullptr ? stRow.pstLogout->pscRecvFailed : stRow.pscFailed);
        return 1;
    }
    if (bLogout) {
        (void)ProcessFlushRecvBuffer(iSock);
    }
    ProcessConnectRelease(iSock);

    // The packet taken may not be the first one read: its own header tells its length.
    const PacketHead stHead = PubHeadGet(pucReply);
    const EngineReply stReply = {stHead.uiMsgCode, pucReply + PACKET_HEAD_LEN, stHead.uiPayloadLen};
    const uint32_t uiRet = Serve(stRow, stReply, stOuts);
    (void)QEL_Free(pucReply);
    if (uiRet == 0 && stRow.pscFinish != nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, stRow.pscFinish, stReply.uiCode);
    }
    return uiRet;
}

namespace {

void LogIf(const char *pscText) {
    if (pscText != nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", pscText);
    }
}

}  // namespace

uint32_t EngineSendOnly(uint32_t uiDstMark, uint32_t uiConnType, uint32_t uiModule, uint32_t uiCode,
                        const void *pvData, uint32_t uiLen, uint32_t uiPayloadLen,
                        const EngineSendTexts &stTexts) {
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (ProcessConnectHold(uiDstMark, uiConnType, &iSock) != 0) {
        LogIf(stTexts.pscNoConn);
        return 1;
    }
    uint32_t uiTotal = 0;
    const EngineSend stSend = {pvData, uiLen, nullptr, 0};
    uint8_t *pucPacket =
        PacketMake(uiDstMark, uiConnType, uiModule, uiCode, stSend, uiPayloadLen, &uiTotal);
    if (pucPacket == nullptr) {
        ProcessConnectRelease(iSock);
        LogIf(stTexts.pscMalloc);
        return 1;
    }
    const int32_t iSent = PubSendPacket(iSock, pucPacket, uiTotal);
    ProcessConnectRelease(iSock);
    (void)QEL_Free(pucPacket);
    if (iSent != static_cast<int32_t>(uiTotal)) {
        LogIf(stTexts.pscSendFailed);
        return 1;
    }
    return 0;
}

uint32_t EngineReceive(const char *pscTag, const char *pscNoConn, uint32_t uiReplyModules,
                       uint8_t **ppucPacket) {
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, &iSock) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", pscNoConn);
        return 1;
    }
    const uint32_t uiWaitMs = LinkReplyWaitMs();
    const uint64_t ullDeadline = HostClockMonoMs() + uiWaitMs;
    uint8_t *pucPacket = nullptr;
    uint32_t uiRet = 1;
    if (PubRecvPacketWithin(iSock, uiWaitMs, &pucPacket) < 0) {
        ProcessConnectUncleanSet(iSock, true);
    } else {
        const SkipRule stRule = {pscTag, nullptr, uiReplyModules, false, ullDeadline};
        uiRet = SkipForeign(iSock, stRule, &pucPacket);
    }
    ProcessConnectRelease(iSock);
    *ppucPacket = pucPacket;
    return uiRet;
}

bool EngineArgsNull(const char *pscText, std::initializer_list<const void *> ilPointers) {
    for (const void *pv : ilPointers) {
        if (pv == nullptr) {
            LogIf(pscText);
            return true;
        }
    }
    return false;
}

void EngineTextCopy(char *pscDst, const uint8_t *pucSrc, uint32_t uiLen) {
    if (uiLen == 0) {
        return;
    }
    std::memcpy(pscDst, pucSrc, uiLen);
    pscDst[uiLen - 1] = '\0';
}
