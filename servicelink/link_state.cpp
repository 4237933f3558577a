/*
 * Holds the link's process-wide state: one connection table behind its own lock, with atomic flags
 * and ids beside it. Every table access takes a TableLock, and slots are found by destination mark
 * and type, or by a packet header's marks in either order. ProcessConnectService connects, checks
 * the peer's owner with PeerCheck and only then adds the socket, so a peer is checked before it is
 * stored. The connection-lost notice is decided once under the lock and written to "FAST" outside
 * it, and a pending flag carries it over while the queue is full.
 */
#include "servicelink/link_state.h"

#include <atomic>
#include <cstring>

#include "host/host_peer_owner.h"
#include "host/host_private_dir.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet.h"

namespace {

// The only table in the process; the module and format given here are the table's own log line for
// a socket it fails to close.
ConnTable g_stTable(DDM_LOG_MOD_RPC, "[Process socket close][close socket failed, fd is %d]");

// Set by ProcessExitingSet under the table lock and read without it; only LinkStateTestReset
// clears it.
std::atomic<bool> g_bExiting{false};
// Set once, when the lost notice is decided, which makes LinkLostNoticePost fire at most once per
// run.
std::atomic<bool> g_bLostPosted{false};
// A decided notice that "FAST" had no room for yet.
std::atomic<bool> g_bLostPending{false};
// 0 means no engine port has been announced yet.
std::atomic<uint16_t> g_usEnginePort{0};
// Set by ProcessEngineSyncDrop or ProcessEngineSyncReopenLater and consumed by an exchange, so
// only one taker sees each mark.
std::atomic<bool> g_bSyncReopen{false};
// Indexed by LinkQueue and LinkTask; an id of 0 means the queue or task has not been created,
// which LinkWakeUpPost tests for.
std::atomic<uint32_t> g_auiQueueId[LINK_QUEUE_NUM] = {};
std::atomic<uint32_t> g_auiTaskId[LINK_TASK_NUM] = {};
// Holds LinkTaskPhase values as uint32_t so that they can be atomic.
std::atomic<uint32_t> g_auiTaskPhase[LINK_TASK_NUM] = {};

// Scope guard: the table's lock is held from construction until the end of the enclosing block.
class TableLock : public ConnTable::Guard {
public:
    TableLock() : ConnTable::Guard(g_stTable) {}
};

// True when the slot joins the client (CONNECT_MARK_UI) and uiMark in either direction, as source
// UI and destination uiMark, or the reverse.
bool Between(const SocketConnect &stSlot, uint32_t uiMark) {
    return (stSlot.uiSrcMark == uiMark && stSlot.uiDstMark == CONNECT_MARK_UI) ||
           (stSlot.uiSrcMark == CONNECT_MARK_UI && stSlot.uiDstMark == uiMark);
}

// Returns the index of the first slot whose type and ends match, or whatever FindOrLog gives (with
// a log line) when none does. Callers must already hold the table lock.
int32_t FindByDest(uint32_t uiMark, uint32_t uiConnType) {
    return g_stTable.FindOrLog(
        [uiMark, uiConnType](const SocketConnect &stSlot) {
            return stSlot.uiConnType == uiConnType && Between(stSlot, uiMark);
        },
        DDM_LOG_MOD_UI,
        "[Support get connect fd by dest][get i socket connect [dest mark is %d]:[connet type is "
        "%d]]",
        uiMark, uiConnType);
}

// A null head gives -1 without touching the table. Otherwise the header is decoded once, and a
// slot matches when its type equals the header's and its marks equal the header's source and
// destination in either order. A reply with swapped marks therefore finds its request's
// connection.
int32_t FindByHead(const void *pvHead) {
    if (pvHead == nullptr) {
        return -1;
    }
    const PacketHead stHead = PubHeadGet(pvHead);
    return g_stTable.FindOrLog(
        [&stHead](const SocketConnect &stSlot) {
            return stSlot.uiConnType == stHead.uiConnType &&
                   ((stSlot.uiSrcMark == stHead.uiSrcMark &&
                     stSlot.uiDstMark == stHead.uiDstMark) ||
                    (stSlot.uiSrcMark == stHead.uiDstMark && stSlot.uiDstMark == stHead.uiSrcMark));
        },
        DDM_LOG_MOD_RPC,
        "[Support get connect fd by message head][get ui socket connect [source mark is %d]:[dest "
        "mark is %d]:[connet type is %d]]",
        stHead.uiSrcMark, stHead.uiDstMark, stHead.uiConnType);
}

// Whether the program at the other end of a new connection may hear the link: its side of the
// connection must belong to root or to this user. Any account may listen on a loopback port that
// is free (the service stopped or restarting), and the link's first words carry the user's name,
// a login's the password; so nothing is sent before this holds. 0 when it holds, else the result
// ProcessConnectService gives (logged).
uint32_t PeerCheck(QEL_SOCKET iSock, uint16_t usPort) {
    uint32_t uiOwner = 0;
    const int32_t iFound = HostSocketPeerOwnerGet(iSock, &uiOwner);
    // Each of the owner lookup's failures refuses the peer. Any other negative result is treated
    // as the port having no entry.
    if (iFound == HOST_PEER_OWNER_NO_TABLE) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process connect service][the socket table cannot be read, the owner "
                          "of port %u is unknown: nothing sent]",
                          usPort);
        return LINK_CONNECT_REFUSED;
    }
    if (iFound == HOST_PEER_OWNER_BAD_SOCKET) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process connect service][the connection to port %u has no addresses, "
                          "its owner is unknown: nothing sent]",
                          usPort);
        return LINK_CONNECT_REFUSED;
    }
    if (iFound < 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process connect service][port %u has no entry in the socket table, "
                          "its owner is unknown: nothing sent]",
                          usPort);
        return LINK_CONNECT_REFUSED;
    }
    // A TRUSTED owner accepts the peer and a SANDBOXED one gets its own result. A STRANGER falls
    // through to the refusal logged below.
    switch (ProcessPeerOwnerJudge(uiOwner)) {
        case PeerOwnerVerdict::TRUSTED:
            return 0;
        case PeerOwnerVerdict::SANDBOXED:
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process connect service][port %u shows as the overflow user %u: "
                              "this program runs in a user namespace that does not map root, "
                              "where the owner of root's service cannot be told: nothing sent]",
                              usPort, uiOwner);
            return LINK_CONNECT_SANDBOXED;
        case PeerOwnerVerdict::STRANGER:
            break;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "[Process connect service][port %u is held by user %u, neither root nor "
                      "this user: nothing sent]",
                      usPort, uiOwner);
    return LINK_CONNECT_REFUSED;
}

}  // namespace

// The overflow test comes first, so an owner of 0 or uiSelf that equals uiOverflow is still not
// trusted. Example with uiSelf 1000 and uiOverflow 500: owner 500 gives STRANGER when root is
// mapped and SANDBOXED when it is not; owner 0 or 1000 gives TRUSTED; owner 1001 gives STRANGER.
PeerOwnerVerdict ProcessPeerOwnerJudgeFor(uint32_t uiOwner, uint32_t uiSelf, uint32_t uiOverflow,
                                          bool bRootMapped) {
    // Whoever the namespace does not map shows as the overflow uid, root included: never trusted,
    // even where it is this user's own number.
    if (uiOwner == uiOverflow) {
        return bRootMapped ? PeerOwnerVerdict::STRANGER : PeerOwnerVerdict::SANDBOXED;
    }
    return uiOwner == 0 || uiOwner == uiSelf ? PeerOwnerVerdict::TRUSTED
                                             : PeerOwnerVerdict::STRANGER;
}

PeerOwnerVerdict ProcessPeerOwnerJudge(uint32_t uiOwner) {
    const uint32_t uiOverflow = HostOverflowUidGet();
    // The namespace is read only for the one owner it decides about.
    const bool bRootMapped = uiOwner != uiOverflow || HostUserNsMapsRoot();
    return ProcessPeerOwnerJudgeFor(uiOwner, HostEffectiveUserGet(), uiOverflow, bRootMapped);
}

bool ProcessPeerOwnerTrusted(uint32_t uiOwner) {
    return ProcessPeerOwnerJudge(uiOwner) == PeerOwnerVerdict::TRUSTED;
}

// BreakAll runs under the lock, so no lookup sees a half-cleared table.
void ProcessStateClear(void) {
    TableLock stLock;
    g_stTable.BreakAll();
}

// Socket values up to and including 0 are rejected before locking. On a full table the socket
// stays the caller's to close. A stored slot always has the client as its source.
uint32_t ProcessConnectTableAdd(QEL_SOCKET iSock, uint32_t uiDstMark, uint32_t uiConnType) {
    if (iSock <= 0) {
        return 1;
    }
    TableLock stLock;
    const int32_t iSlot = g_stTable.FreeSlot();
    if (iSlot < 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process connect table add][connection table is full, fd %d not added]",
                          iSock);
        return 1;
    }
    g_stTable.Occupy(static_cast<uint32_t>(iSlot),
                     SocketConnect{CONNECT_MARK_UI, uiDstMark, uiConnType, iSock});
    return 0;
}

// Order matters: connect, then check the owner, then add. A refused or sandboxed peer is closed
// before any lookup can see it, and *piSock is written only on success.
uint32_t ProcessConnectService(uint16_t usPort, uint32_t uiDstMark, uint32_t uiConnType,
                               uint64_t ullDeadlineMs, QEL_SOCKET *piSock) {
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (piSock == nullptr) {
        return 1;
    }
    // ProcessExitingGet is the stop test passed to the connect. Any end other than CONNECTED or
    // TIMED_OUT gives 1 with no log line here.
    const PubConnectEnd eEnd =
        PubConnectLocalUntil(usPort, ullDeadlineMs, ProcessExitingGet, &iSock);
    if (eEnd == PubConnectEnd::TIMED_OUT) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process connect service][port %u did not take the connection within "
                          "the wait: given up]",
                          usPort);
        return LINK_CONNECT_TIMED_OUT;
    }
    if (eEnd != PubConnectEnd::CONNECTED) {
        return 1;
    }
    const uint32_t uiCheck = PeerCheck(iSock, usPort);
    if (uiCheck != 0) {
        (void)QEL_CloseSocket(iSock);
        return uiCheck;
    }
    if (ProcessConnectTableAdd(iSock, uiDstMark, uiConnType) != 0) {
        (void)QEL_CloseSocket(iSock);
        return 1;
    }
    *piSock = iSock;
    return 0;
}

// The returned socket is not held. To use a socket, ProcessConnectHold keeps its slot until
// ProcessConnectRelease.
QEL_SOCKET SupportGetConnectFdByDest(uint32_t uiMark, uint32_t uiConnType) {
    TableLock stLock;
    return g_stTable.SocketAt(FindByDest(uiMark, uiConnType));
}

QEL_SOCKET SupportGetConnectFdByMessageHead(const void *pvHead) {
    TableLock stLock;
    return g_stTable.SocketAt(FindByHead(pvHead));
}

// The lookup and the hold happen under one lock, so the slot cannot be broken between them.
uint32_t ProcessConnectHold(uint32_t uiMark, uint32_t uiConnType, QEL_SOCKET *piSock) {
    TableLock stLock;
    return g_stTable.Hold(FindByDest(uiMark, uiConnType), piSock);
}

uint32_t ProcessConnectHoldByHead(const void *pvHead, QEL_SOCKET *piSock) {
    TableLock stLock;
    return g_stTable.Hold(FindByHead(pvHead), piSock);
}

uint32_t ProcessConnectHoldType(uint32_t uiConnType, SocketConnect *pstHeld) {
    TableLock stLock;
    return g_stTable.HoldEach(
        [uiConnType](const SocketConnect &stSlot) { return stSlot.uiConnType == uiConnType; },
        pstHeld);
}

// No socket is written back (nullptr), because the caller already has it.
uint32_t ProcessConnectHoldSocket(QEL_SOCKET iSock) {
    TableLock stLock;
    return g_stTable.Hold(g_stTable.SlotOf(iSock), nullptr);
}

void ProcessConnectRelease(QEL_SOCKET iSock) {
    TableLock stLock;
    g_stTable.Release(iSock);
}

// A socket that is not in the table is ignored. Break is used instead of a close, following the
// table's holding rule.
void ProcessConnectClose(QEL_SOCKET iSock) {
    TableLock stLock;
    const int32_t iSlot = g_stTable.SlotOf(iSock);
    if (iSlot >= 0) {
        g_stTable.Break(static_cast<uint32_t>(iSlot));
    }
}

void ProcessSocketClose(void) {
    ProcessStateClear();
}

// The whole output is zeroed first, so slots that are not live read as all zero. Live slots keep
// their own index, so the copy can have gaps while uiCount is the live count.
void ProcessLinkStateGet(ProcessLinkState *pstState) {
    if (pstState == nullptr) {
        return;
    }
    TableLock stLock;
    std::memset(pstState, 0, sizeof(*pstState));
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (g_stTable.Live(i)) {
            pstState->astConnect[i] = g_stTable.At(i);
        }
    }
    pstState->uiCount = g_stTable.LiveCount();
}

bool ProcessExitingGet(void) {
    return g_bExiting.load();
}

// The store happens under the table lock so that it is ordered against LinkLostNoticePost's
// decision: a post either decides before the exit or sees the flag.
void ProcessExitingSet(void) {
    TableLock stLock;
    g_bExiting.store(true);
}

// These accessors do not check the index, so eQueue and eTask must be below LINK_QUEUE_NUM and
// LINK_TASK_NUM.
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

// Example: two tasks notice the loss at once. The first to get the lock sets both flags and
// returns true; the second sees g_bLostPosted and returns false. The warning is logged only when
// the flush below found no room and put the mark back.
bool LinkLostNoticePost(void) {
    {
        // Decided under the lock, written outside it: the table must never wait for "FAST".
        TableLock stLock;
        if (g_bExiting.load() || g_bLostPosted.load()) {
            return false;
        }
        g_bLostPosted.store(true);
        g_bLostPending.store(true);
    }
    LinkLostNoticeFlush();
    if (g_bLostPending.load()) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Process post connection lost][urgent queue full, the notice follows "
                          "once there is room]");
    }
    return true;
}

// The exchange makes taking the mark atomic, so the poster and the reader of "FAST" never both
// write the packet. Once the exiting flag is set, a taken mark is not restored and the notice is
// dropped.
void LinkLostNoticeFlush(void) {
    // Whoever takes the pending mark writes the notice; a write that finds no room puts it back
    // for the reader's next call.
    if (!g_bLostPending.exchange(false)) {
        return;
    }
    if (g_bExiting.load()) {
        return;
    }
    // The packet is header-only: its length is PACKET_HEAD_LEN and it has no payload.
    uint8_t aucPacket[PACKET_HEAD_LEN];
    (void)PubBuildHead(aucPacket, CONNECT_MARK_RPC, CONNECT_MARK_UI, CONNECT_TYPE_ASYNC,
                       MSG_MODULE_PREF, MSG_CODE_CONNECTION_LOST, PACKET_HEAD_LEN);
    if (PubQueueTryWrite(LinkQueueIdGet(LINK_QUEUE_FAST), aucPacket, PACKET_HEAD_LEN) != 0) {
        g_bLostPending.store(true);
    }
}

bool LinkLostGet(void) {
    return g_bLostPosted.load();
}

uint16_t LinkEnginePortGet(void) {
    return g_usEnginePort.load();
}

void LinkEnginePortSet(uint16_t usPort) {
    g_usEnginePort.store(usPort);
}

// Only a live slot to CONNECT_MARK_VUZA of the synchronous type is broken. Any other socket, or
// one not in the table, leaves the reopen mark alone. The mark is set under the same lock as the
// break.
void ProcessEngineSyncDrop(QEL_SOCKET iSock) {
    TableLock stLock;
    const int32_t iSlot = g_stTable.SlotOf(iSock);
    if (iSlot < 0) {
        return;
    }
    const SocketConnect &stSlot = g_stTable.At(static_cast<uint32_t>(iSlot));
    if (stSlot.uiDstMark == CONNECT_MARK_VUZA && stSlot.uiConnType == CONNECT_TYPE_SYNC) {
        g_stTable.Break(static_cast<uint32_t>(iSlot));
        g_bSyncReopen.store(true);
    }
}

bool ProcessEngineSyncReopenTake(void) {
    return g_bSyncReopen.exchange(false);
}

void ProcessEngineSyncReopenLater(void) {
    g_bSyncReopen.store(true);
}

// Only "FAST" and "PLUF" accept a wake-up, and an id of 0 means the queue was never created. The
// write does not wait, so a full queue gives false.
bool LinkWakeUpPost(LinkQueue eQueue) {
    if (eQueue != LINK_QUEUE_FAST && eQueue != LINK_QUEUE_PLUF) {
        return false;
    }
    const uint32_t uiQueueId = LinkQueueIdGet(eQueue);
    if (uiQueueId == 0) {
        return false;
    }
    uint8_t aucPacket[PACKET_HEAD_LEN];
    (void)PubBuildHead(aucPacket, CONNECT_MARK_UI, CONNECT_MARK_UI, CONNECT_TYPE_ASYNC,
                       MSG_MODULE_PREF, LINK_WAKE_UP_CODE, PACKET_HEAD_LEN);
    return PubQueueTryWrite(uiQueueId, aucPacket, PACKET_HEAD_LEN) == 0;
}

// ProcessStateClear takes and releases its own lock before this function's lock is taken, so the
// two are never nested.
void LinkStateTestReset(void) {
    ProcessStateClear();
    TableLock stLock;
    g_bExiting.store(false);
    g_bLostPosted.store(false);
    g_bLostPending.store(false);
    g_usEnginePort.store(0);
    g_bSyncReopen.store(false);
    for (uint32_t i = 0; i < LINK_QUEUE_NUM; ++i) {
        g_auiQueueId[i].store(0);
    }
    for (uint32_t i = 0; i < LINK_TASK_NUM; ++i) {
        g_auiTaskId[i].store(0);
        g_auiTaskPhase[i].store(LINK_TASK_NONE);
    }
}
