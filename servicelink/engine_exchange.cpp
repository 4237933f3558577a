#include "servicelink/engine_exchange.h"

#include <algorithm>
#include <atomic>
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
// the turn it holds itself. An exchange of several packets (a login followed by its statuses)
// keeps the turn across its requests through an EngineTurnHold on its thread.
std::mutex g_muTurn;
std::condition_variable g_cvTurn;
bool g_bTurnTaken = false;
thread_local bool t_bInRequest = false;
thread_local uint32_t t_uiHolds = 0;
// A packet went out on the synchronous connection whose answers are read by later calls (the
// L2TP/IPSec login and its statuses) and the exchange has not reached its last one: what is
// still to come belongs to nobody else. Changed only by the turn's holder.
std::atomic<bool> g_bExchangeOpen{false};

// Waits for the turn until the monotonic deadline, calling the thread's wait hook between
// slices: whether it came (a log line with the tag when not).
bool TurnTake(const char *pscTag, uint64_t ullDeadline) {
    if (LinkWaitGivingUp()) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "%s[the waits of this thread give up: the request is not made]", pscTag);
        return false;
    }
    std::unique_lock<std::mutex> stLock(g_muTurn);
    uint64_t ullHookAt = HostClockMonoMs();
    while (g_bTurnTaken) {
        const uint64_t ullNow = HostClockMonoMs();
        if (ullNow >= ullDeadline || LinkWaitGivingUp()) {
            stLock.unlock();
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "%s[the engine connection stayed busy with another request]", pscTag);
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
    return true;
}

void TurnGive(void) {
    {
        std::lock_guard<std::mutex> stLock(g_muTurn);
        g_bTurnTaken = false;
    }
    g_cvTurn.notify_one();
}

bool RefusedInsideRequest(const char *pscTag) {
    if (!t_bInRequest) {
        return false;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "%s[refused: this thread is inside another request of the engine "
                      "connection]",
                      pscTag);
    return true;
}

class EngineTurn {
public:
    // Refuses (Entered false, with a log line) when the thread is inside a request already.
    explicit EngineTurn(const char *pscTag) {
        if (RefusedInsideRequest(pscTag)) {
            return;
        }
        t_bInRequest = true;
        m_bEntered = true;
    }
    ~EngineTurn() {
        if (m_bTaken) {
            TurnGive();
        }
        if (m_bEntered) {
            t_bInRequest = false;
        }
    }
    EngineTurn(const EngineTurn &) = delete;
    EngineTurn &operator=(const EngineTurn &) = delete;

    bool Entered() const { return m_bEntered; }

    // The turn until the deadline; a thread that holds it across an exchange has it already.
    bool Take(const char *pscTag, uint64_t ullDeadline) {
        if (t_uiHolds != 0) {
            return true;
        }
        m_bTaken = TurnTake(pscTag, ullDeadline);
        return m_bTaken;
    }

private:
    bool m_bEntered = false;
    bool m_bTaken = false;
};

// Drops the synchronous engine connection (the next request opens a fresh one), with the line
// that says why. Whatever exchange was open on it is over.
void SyncDrop(QEL_SOCKET iSock, const char *pscWhy, const char *pscTag) {
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, pscWhy, pscTag);
    ProcessEngineSyncDrop(iSock);
    g_bExchangeOpen = false;
}

const char *const kCutText =
    "%s[the wait ended inside a packet: the engine connection is dropped and opened again for the "
    "next request]";
const char *const kGaveUpText =
    "%s[the request gave up on its reply: the engine connection is dropped and opened again for "
    "the next request]";
const char *const kStrayText =
    "%s[the engine connection held bytes nobody asked for, or the engine closed it: it is dropped "
    "and the request goes on a fresh one]";
const char *const kForeignText =
    "%s[the reply taken belongs to no request of this kind, and its own may still come: the "
    "engine connection is dropped and opened again for the next request]";
const char *const kOpenText =
    "%s[an exchange ended before its last packet: the engine connection is dropped and opened "
    "again for the next request]";

// A request that got no usable packet gives its connection up: whatever it waited for may still
// come, and a later request must never read it as its own answer.
void GiveUp(QEL_SOCKET iSock, PubRecvEnd eEnd, const char *pscTag) {
    SyncDrop(iSock, eEnd == PubRecvEnd::CUT ? kCutText : kGaveUpText, pscTag);
}

// Whether the held connection has something to read before anything was asked of it: a packet
// nobody asked for, or the engine's close.
bool HoldsStrayInput(QEL_SOCKET iSock) {
    QEL_FD_SET stSet;
    QEL_FdZero(&stSet);
    (void)QEL_FdSet(iSock, &stSet);
    struct timeval stNoWait = {0, 0};
    return QEL_Select(iSock + 1, &stSet, nullptr, nullptr, &stNoWait) != 0;
}

// Opens the synchronous engine connection again when the link dropped it, within the request's
// wait: false when the engine did not take the connection in time, which is the request's
// time-out (the next request tries again). When it cannot be opened the engine is out of reach as
// surely as when the service goes, and the client hears of it the same way.
bool ReopenIfDropped(const char *pscTag, uint64_t ullDeadline) {
    if (!ProcessEngineSyncReopenTake()) {
        return true;
    }
    const uint32_t uiReopen = ProcessEngineSyncReopen(ullDeadline);
    if (uiReopen == LINK_CONNECT_TIMED_OUT) {
        ProcessEngineSyncReopenLater();
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "%s[the engine did not take a fresh connection within the wait: the "
                          "request timed out]",
                          pscTag);
        return false;
    }
    if (uiReopen != 0 && LinkLostNoticePost()) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "%s[the engine connection cannot be opened again: the link is lost]",
                          pscTag);
    }
    return true;
}

// How a call uses the synchronous connection: a request starts an exchange, a read goes on with
// the one that is open.
enum class SyncUse : uint32_t { REQUEST, READ };

// What HoldSync came to.
enum class SyncHeld : uint32_t {
    HELD,
    NONE,       // no synchronous engine connection
    TIMED_OUT,  // opening it again did not end within the request's wait
};

// Holds the synchronous engine connection for the turn's holder, first opening it again (by the
// request's deadline) when the link dropped it. A request never starts on a stream that already
// holds something: it would take that for its reply.
SyncHeld HoldSync(const char *pscTag, SyncUse eUse, uint64_t ullDeadline, QEL_SOCKET *piSock) {
    if (!ReopenIfDropped(pscTag, ullDeadline)) {
        return SyncHeld::TIMED_OUT;
    }
    if (ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, piSock) != 0) {
        return SyncHeld::NONE;
    }
    if (eUse == SyncUse::READ || (!g_bExchangeOpen && !HoldsStrayInput(*piSock))) {
        return SyncHeld::HELD;
    }
    SyncDrop(*piSock, g_bExchangeOpen ? kOpenText : kStrayText, pscTag);
    ProcessConnectRelease(*piSock);
    if (!ReopenIfDropped(pscTag, ullDeadline)) {
        return SyncHeld::TIMED_OUT;
    }
    return ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, piSock) == 0 ? SyncHeld::HELD
                                                                                 : SyncHeld::NONE;
}

// A logout skips every packet that is not a logout reply, and its whole wait has one end.
struct LogoutSkip {
    const char *pscSkipped;  // the line of a skipped packet, with its code
    uint32_t uiReplyModules;
    uint64_t ullDeadline;
};

// Reads on from a first packet until the logout's reply: PACKET with it in *ppucPacket, or how
// the reading ended (nothing handed out).
PubRecvEnd LogoutSkipForeign(QEL_SOCKET iSock, const LogoutSkip &stRule, uint8_t **ppucPacket) {
    uint8_t *pucPacket = *ppucPacket;
    *ppucPacket = nullptr;
    while (!OwnReply(stRule.uiReplyModules, pucPacket)) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, stRule.pscSkipped,
                          PubHeadGet(pucPacket).uiMsgCode);
        (void)QEL_Free(pucPacket);
        pucPacket = nullptr;
        PubRecvEnd eEnd = PubRecvEnd::DROPPED;
        while (eEnd == PubRecvEnd::DROPPED) {
            // read whole and refused: skipped like any packet that is not the reply
            eEnd = PubRecvPacketUntil(iSock, stRule.ullDeadline, &pucPacket);
        }
        if (eEnd != PubRecvEnd::PACKET) {
            return eEnd;
        }
    }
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
    // The request's wait covers its wait for the turn as well; a logout's whole wait, its skipping
    // included, ends at the later of its first wait and the logout wait.
    const uint64_t ullStart = HostClockMonoMs();
    const uint64_t ullDeadline = ullStart + FirstWaitMs(stRow.eWait);
    const bool bLogout = stRow.pstLogout != nullptr;
    const uint64_t ullLogoutEnd =
        bLogout ? std::max(ullDeadline, ullStart + LinkLogoutWaitMs()) : ullDeadline;
    if (!stTurn.Take(stRow.pscTag, ullDeadline)) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", stRow.pscFailed);
        return 1;
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    const SyncHeld eHeld = HoldSync(stRow.pscTag, SyncUse::REQUEST, ullDeadline, &iSock);
    if (eHeld != SyncHeld::HELD) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s",
                          eHeld == SyncHeld::TIMED_OUT ? stRow.pscFailed : stRow.pscNoConn);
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
    PubRecvEnd eEnd =
        PubSyncSendRecvUntil(iSock, pucRequest, uiTotal, ullDeadline, &pucReply, &uiReplyLen);
    (void)QEL_Free(pucRequest);
    if (eEnd == PubRecvEnd::PACKET && bLogout) {
        const LogoutSkip stRule = {stRow.pstLogout->pscSkipped, stRow.uiReplyModules, ullLogoutEnd};
        eEnd = LogoutSkipForeign(iSock, stRule, &pucReply);
    }
    if (eEnd != PubRecvEnd::PACKET) {
        GiveUp(iSock, eEnd, stRow.pscTag);
        ProcessConnectRelease(iSock);
        // A logout that waited out its wait fails as its first wait does; a broken read has its
        // own text.
        (void)DdmLogPrint(
            DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s",
            bLogout && eEnd != PubRecvEnd::NONE ? stRow.pstLogout->pscRecvFailed : stRow.pscFailed);
        return 1;
    }
    if (bLogout) {
        (void)ProcessFlushRecvBuffer(iSock);
    } else if (!OwnReply(stRow.uiReplyModules, pucReply)) {
        // Taken as the reply, as the engine's first answer always is; but the request's own
        // reply may still be on its way.
        SyncDrop(iSock, kForeignText, stRow.pscTag);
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
    static const char kTag[] = "[Engine send]";
    const uint64_t ullDeadline = HostClockMonoMs() + LinkReplyWaitMs();
    std::unique_ptr<EngineTurn> pTurn;
    if (bSync) {
        pTurn = std::make_unique<EngineTurn>(kTag);
        if (!pTurn->Entered() || !pTurn->Take(kTag, ullDeadline)) {
            return 1;
        }
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    const SyncHeld eHeld =
        bSync ? HoldSync(kTag, SyncUse::REQUEST, ullDeadline, &iSock)
              : (ProcessConnectHold(uiDstMark, uiConnType, &iSock) == 0 ? SyncHeld::HELD
                                                                        : SyncHeld::NONE);
    if (eHeld != SyncHeld::HELD) {
        LogIf(eHeld == SyncHeld::TIMED_OUT ? stTexts.pscSendFailed : stTexts.pscNoConn);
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
    if (bSync) {
        // Its answers come to later reads; a send that stopped half-way leaves a stream nobody can
        // read packet by packet.
        if (iSent == static_cast<int32_t>(uiTotal)) {
            g_bExchangeOpen = true;
        } else {
            SyncDrop(iSock, kGaveUpText, kTag);
        }
    }
    ProcessConnectRelease(iSock);
    (void)QEL_Free(pucPacket);
    if (iSent != static_cast<int32_t>(uiTotal)) {
        LogIf(stTexts.pscSendFailed);
        return 1;
    }
    return 0;
}

uint32_t EngineReceive(const char *pscTag, const char *pscNoConn, uint8_t **ppucPacket) {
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
    if (HoldSync(pscTag, SyncUse::READ, ullDeadline, &iSock) != SyncHeld::HELD) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", pscNoConn);
        return 1;
    }
    uint8_t *pucPacket = nullptr;
    const PubRecvEnd eEnd = PubRecvPacketUntil(iSock, ullDeadline, &pucPacket);
    if (eEnd != PubRecvEnd::PACKET) {
        GiveUp(iSock, eEnd, pscTag);
    }
    ProcessConnectRelease(iSock);
    *ppucPacket = pucPacket;
    return eEnd == PubRecvEnd::PACKET ? 0u : 1u;
}

void EngineExchangeSettled(void) {
    g_bExchangeOpen = false;
}

EngineTurnHold::EngineTurnHold(const char *pscTag) : m_pscTag(pscTag) {
    if (RefusedInsideRequest(pscTag)) {
        return;
    }
    if (t_uiHolds != 0) {
        ++t_uiHolds;
        m_bHeld = true;
        return;
    }
    // Inside the wait for the turn the hook runs; a request it starts must be refused.
    t_bInRequest = true;
    m_bTook = TurnTake(pscTag, HostClockMonoMs() + LinkReplyWaitMs());
    t_bInRequest = false;
    if (m_bTook) {
        ++t_uiHolds;
        m_bHeld = true;
    }
}

EngineTurnHold::~EngineTurnHold() {
    if (!m_bHeld) {
        return;
    }
    --t_uiHolds;
    if (!m_bTook) {
        return;
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (g_bExchangeOpen && ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, &iSock) == 0) {
        SyncDrop(iSock, kOpenText, m_pscTag);
        ProcessConnectRelease(iSock);
    }
    g_bExchangeOpen = false;
    TurnGive();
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
