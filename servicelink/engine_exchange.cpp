#include "servicelink/engine_exchange.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "host/host_clock.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/link_wait.h"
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

bool OwnReply(uint32_t uiReplyModules, const uint8_t *pucPacket) {
    const uint32_t uiModule = MsgCodeModule(PubHeadGet(pucPacket).uiMsgCode);
    return uiModule < 32 && (uiReplyModules & EngineModuleBit(uiModule)) != 0;
}

// The synchronous engine connection carries one request at a time: its send and its whole reply
// wait (the skipping included) are one turn, or two threads would read one byte stream and take
// each other's replies. A caller waits for its turn within its own wait; a thread that is inside
// a request already (its wait hook started another) is refused at once, since it would wait for
// the turn it holds itself.
std::mutex g_muTurn;
std::condition_variable g_cvTurn;
bool g_bTurnTaken = false;
thread_local bool t_bInRequest = false;

class EngineTurn {
public:
    // Refuses (Entered false, with a log line) when the thread is inside a request already.
    explicit EngineTurn(const char *pscTag) {
        if (t_bInRequest) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "%s[refused: this thread is inside another request of the engine "
                              "connection]",
                              pscTag);
            return;
        }
        t_bInRequest = true;
        m_bEntered = true;
    }
    ~EngineTurn() {
        if (m_bTaken) {
            {
                std::lock_guard<std::mutex> stLock(g_muTurn);
                g_bTurnTaken = false;
            }
            g_cvTurn.notify_one();
        }
        if (m_bEntered) {
            t_bInRequest = false;
        }
    }
    EngineTurn(const EngineTurn &) = delete;
    EngineTurn &operator=(const EngineTurn &) = delete;

    bool Entered() const { return m_bEntered; }

    // Waits for the turn until the monotonic deadline, calling the thread's wait hook between
    // slices: whether it came (a log line with the tag when not).
    bool Take(const char *pscTag, uint64_t ullDeadline) {
        std::unique_lock<std::mutex> stLock(g_muTurn);
        uint64_t ullHookAt = HostClockMonoMs();
        while (g_bTurnTaken) {
            const uint64_t ullNow = HostClockMonoMs();
            if (ullNow >= ullDeadline) {
                stLock.unlock();
                (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                                  "%s[the engine connection stayed busy with another request]",
                                  pscTag);
                return false;
            }
            if (ullNow - ullHookAt >= LINK_WAIT_SLICE_MS) {
                stLock.unlock();
                LinkWaitHookRun();
                stLock.lock();
                ullHookAt = HostClockMonoMs();
                continue;
            }
            uint64_t ullSlice = LINK_WAIT_SLICE_MS - (ullNow - ullHookAt);
            ullSlice = ullSlice < ullDeadline - ullNow ? ullSlice : ullDeadline - ullNow;
            (void)g_cvTurn.wait_for(stLock, std::chrono::milliseconds(ullSlice));
        }
        g_bTurnTaken = true;
        m_bTaken = true;
        return true;
    }

private:
    bool m_bEntered = false;
    bool m_bTaken = false;
};

// What a request logs when its wait ended inside a packet.
const char *const kCutText =
    "%s[the wait ended inside a packet: the engine connection is dropped and opened again for the "
    "next request]";

// What a request that got no usable packet leaves behind. A wait that ended inside a packet
// leaves a stream that can no longer be read packet by packet: the connection goes, and the next
// request opens a fresh one. Anything else leaves the stream whole, but the request's reply may
// still come: the connection is unclean.
void GiveUp(QEL_SOCKET iSock, PubRecvEnd eEnd, const char *pscTag) {
    if (eEnd == PubRecvEnd::CUT) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, kCutText, pscTag);
        ProcessEngineSyncDrop(iSock);
    } else {
        ProcessConnectUncleanSet(iSock, true);
    }
}

// Holds the synchronous engine connection, first opening it again when the link dropped it.
uint32_t HoldSync(QEL_SOCKET *piSock) {
    if (ProcessEngineSyncReopenTake() && ProcessEngineSyncReopen() != 0) {
        ProcessEngineSyncReopenMark();
    }
    return ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, piSock);
}

// How a request treats the packets that are not its reply.
struct SkipRule {
    const char *pscTag;
    const char *pscSkipped;  // the line of a skipped packet, with its code; null: the tag's own
    uint32_t uiReplyModules;
    // A logout skips them even on a clean connection, and awaits each packet after the first
    // within the logout wait; any other request only on an unclean one, within its own wait.
    bool bLogout;
    uint64_t ullDeadline;
};

void LogSkipped(const SkipRule &stRule, uint32_t uiCode) {
    if (stRule.pscSkipped != nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, stRule.pscSkipped, uiCode);
    } else {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "%s[skipped a packet that is not this request's reply, message code "
                          "is 0x%x]",
                          stRule.pscTag, uiCode);
    }
}

// Reads on from a first packet until one that the request may take: PACKET with it in
// *ppucPacket, or how the reading ended (nothing handed out). The connection's unclean mark
// follows what was found; the caller handles a failed read (GiveUp).
PubRecvEnd SkipForeign(QEL_SOCKET iSock, const SkipRule &stRule, uint8_t **ppucPacket) {
    uint8_t *pucPacket = *ppucPacket;
    *ppucPacket = nullptr;
    while (pucPacket == nullptr || !OwnReply(stRule.uiReplyModules, pucPacket)) {
        if (pucPacket != nullptr) {
            if (!stRule.bLogout && !ProcessConnectUncleanGet(iSock)) {
                // Taken as the reply, as on any clean connection; the request's own reply may
                // still come, so the next request must not trust the first packet it sees.
                ProcessConnectUncleanSet(iSock, true);
                *ppucPacket = pucPacket;
                return PubRecvEnd::PACKET;
            }
            LogSkipped(stRule, PubHeadGet(pucPacket).uiMsgCode);
            (void)QEL_Free(pucPacket);
            pucPacket = nullptr;
        }
        const uint64_t ullDeadline =
            stRule.bLogout ? HostClockMonoMs() + LinkLogoutWaitMs() : stRule.ullDeadline;
        const PubRecvEnd eEnd = PubRecvPacketUntil(iSock, ullDeadline, &pucPacket);
        if (eEnd == PubRecvEnd::DROPPED) {
            continue;  // read whole and refused: skipped like any packet that is not the reply
        }
        if (eEnd != PubRecvEnd::PACKET) {
            return eEnd;
        }
    }
    ProcessConnectUncleanSet(iSock, false);
    *ppucPacket = pucPacket;
    return PubRecvEnd::PACKET;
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
    EngineTurn stTurn(stRow.pscTag);
    if (!stTurn.Entered()) {
        return 1;
    }
    // The request's wait covers its wait for the turn as well.
    const uint64_t ullDeadline = HostClockMonoMs() + FirstWaitMs(stRow.eWait);
    if (!stTurn.Take(stRow.pscTag, ullDeadline)) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", stRow.pscFailed);
        return 1;
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (HoldSync(&iSock) != 0) {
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
    uint8_t *pucReply = nullptr;
    uint32_t uiReplyLen = 0;
    const PubRecvEnd eSent =
        PubSyncSendRecvUntil(iSock, pucRequest, uiTotal, ullDeadline, &pucReply, &uiReplyLen);
    (void)QEL_Free(pucRequest);
    if (eSent != PubRecvEnd::PACKET) {
        GiveUp(iSock, eSent, stRow.pscTag);
        ProcessConnectRelease(iSock);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", stRow.pscFailed);
        return 1;
    }
    const bool bLogout = stRow.pstLogout != nullptr;
    const SkipRule stRule = {stRow.pscTag, bLogout ? stRow.pstLogout->pscSkipped : nullptr,
                             stRow.uiReplyModules, bLogout, ullDeadline};
    const PubRecvEnd eSkip = SkipForeign(iSock, stRule, &pucReply);
    if (eSkip != PubRecvEnd::PACKET) {
        GiveUp(iSock, eSkip, stRow.pscTag);
        ProcessConnectRelease(iSock);
        // A logout that waited out its wait fails as its first wait does; a broken read has its
        // own text.
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s",
                          bLogout && eSkip != PubRecvEnd::NONE ? stRow.pstLogout->pscRecvFailed
                                                               : stRow.pscFailed);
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
    // On the synchronous engine connection a send is a request's turn of its own, so that its
    // bytes never go out in the middle of another request.
    const bool bSync = uiDstMark == CONNECT_MARK_VUZA && uiConnType == CONNECT_TYPE_SYNC;
    std::unique_ptr<EngineTurn> pTurn;
    if (bSync) {
        static const char kTag[] = "[Engine send]";
        pTurn = std::make_unique<EngineTurn>(kTag);
        if (!pTurn->Entered() || !pTurn->Take(kTag, HostClockMonoMs() + LinkReplyWaitMs())) {
            return 1;
        }
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    const uint32_t uiHeld =
        bSync ? HoldSync(&iSock) : ProcessConnectHold(uiDstMark, uiConnType, &iSock);
    if (uiHeld != 0) {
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
    *ppucPacket = nullptr;
    EngineTurn stTurn(pscTag);
    if (!stTurn.Entered()) {
        return 1;
    }
    const uint64_t ullDeadline = HostClockMonoMs() + LinkReplyWaitMs();
    if (!stTurn.Take(pscTag, ullDeadline)) {
        return 1;
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (HoldSync(&iSock) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", pscNoConn);
        return 1;
    }
    uint8_t *pucPacket = nullptr;
    PubRecvEnd eEnd = PubRecvPacketUntil(iSock, ullDeadline, &pucPacket);
    if (eEnd == PubRecvEnd::PACKET) {
        const SkipRule stRule = {pscTag, nullptr, uiReplyModules, false, ullDeadline};
        eEnd = SkipForeign(iSock, stRule, &pucPacket);
    }
    if (eEnd != PubRecvEnd::PACKET) {
        GiveUp(iSock, eEnd, pscTag);
    }
    ProcessConnectRelease(iSock);
    *ppucPacket = pucPacket;
    return eEnd == PubRecvEnd::PACKET ? 0u : 1u;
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
