#include "servicelink/plugin_channel.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "host/host_clock.h"
#include "host/host_peer_owner.h"
#include "platform/core/osal_task.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_event.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/packet.h"
#include "servicelink/plugin_channel_internal.h"
#include "servicelink/recv_task.h"

namespace {

ConnTable g_stClients(DDM_LOG_MOD_UI,
                      "[Process plugin socket close][Plugin close socket failed, Fd is %d]");
std::atomic<QEL_SOCKET> g_iListenSock{0};
std::atomic<uint32_t> g_uiListenPort{0};
std::atomic<PluginSelectHook> g_pfnSelectHook{nullptr};

class ClientLock : public ConnTable::Guard {
public:
    ClientLock() : ConnTable::Guard(g_stClients) {}
};

// Beside each slot, under the lock: the serial of its connection, which marks the connection's
// requests in "PLUF" and names the connection their answers go to. Serials count up from 1 as
// connections are accepted, so a request or an answer is never taken for one of a later
// connection that got the same slot or socket number.
uint32_t g_auiSerial[LINK_CONNECT_MAX] = {};
uint32_t g_uiSerialLast = 0;

// The requests of one connection waiting for the plug-in thread, under the lock. Only the first of
// them is in "PLUF" (or just taken from it and being read); the others are kept back here in the
// order they came, and each goes into "PLUF" when the one before it has been taken. "PLUF" so holds
// at most one request of each connection, and the plug-in thread, reading it in order, takes the
// connections in turn: however many one connection has waiting, the next request of another waits
// behind at most one request of each other connection with requests waiting, where in arrival
// order it would wait a turn (a second) for every one of them. An entry lives while its count is
// above 0; as every one of them counts against LINK_QUEUE_LENGTH, there are never more than that.
struct PluginQueued {
    uint32_t uiSerial;      // 0: a free entry
    uint32_t uiCount;       // the one in "PLUF" and those kept back
    uint32_t uiLaterFirst;  // index in g_astLater, or kLaterNone
    uint32_t uiLaterLast;
};
PluginQueued g_astQueued[LINK_QUEUE_LENGTH + 2] = {};
// The requests of every connection waiting, the sum of the counts: together they have room for as
// many as "PLUF" holds, so that what the channel keeps back is bounded as the queue is.
uint32_t g_uiWaiting = 0;

// A request kept back behind its connection's request in "PLUF", under the lock: a copy from the
// link's allocator (as the queue's own copies are), and the socket it came on for the log line of a
// drop. Entries given back are chained from g_uiLaterFree; those never used yet are the ones from
// g_uiLaterUnused up, so that forgetting them all takes no pass over the table.
constexpr uint32_t kLaterNone = UINT32_MAX;
struct PluginLater {
    uint8_t *pucPacket;
    uint32_t uiLen;
    QEL_SOCKET iSock;
    uint32_t uiNext;  // the next request of the same connection, or the next free entry
};
PluginLater g_astLater[LINK_QUEUE_LENGTH];
uint32_t g_uiLaterFree = kLaterNone;
uint32_t g_uiLaterUnused = 0;

uint32_t SerialNext() {
    if (++g_uiSerialLast == 0) {
        g_uiSerialLast = 1;
    }
    return g_uiSerialLast;
}

// Under the lock: the serial of the slot holding the socket (a broken one still held included),
// or 0.
uint32_t SerialOf(QEL_SOCKET iSock) {
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (g_stClients.At(i).iSock == iSock) {
            return g_auiSerial[i];
        }
    }
    return 0;
}

// Under the lock: the entry of the serial (not 0); with bTake a free one is taken for a serial
// that has none. Null when there is none.
PluginQueued *QueuedOf(uint32_t uiSerial, bool bTake) {
    PluginQueued *pstFree = nullptr;
    for (PluginQueued &stQueued : g_astQueued) {
        if (stQueued.uiSerial == uiSerial) {
            return &stQueued;
        }
        if (stQueued.uiSerial == 0 && pstFree == nullptr) {
            pstFree = &stQueued;
        }
    }
    if (!bTake || pstFree == nullptr) {
        return nullptr;
    }
    *pstFree = PluginQueued{uiSerial, 0, kLaterNone, kLaterNone};
    return pstFree;
}

// Under the lock: one request of the entry is no longer waiting (taken, dropped, or never
// written).
void QueuedLeave(PluginQueued *pstQueued) {
    if (pstQueued->uiCount == 0) {
        return;
    }
    --g_uiWaiting;
    if (--pstQueued->uiCount == 0) {
        *pstQueued = PluginQueued{};
    }
}

// Under the lock: keeps a copy of the packet back behind the entry's requests; false
// when there is no memory for it.
bool LaterPush(PluginQueued *pstQueued, QEL_SOCKET iSock, const uint8_t *pucPacket,
               uint32_t uiLen) {
    uint32_t uiAt = g_uiLaterFree;
    if (uiAt != kLaterNone) {
        g_uiLaterFree = g_astLater[uiAt].uiNext;
    } else if (g_uiLaterUnused < LINK_QUEUE_LENGTH) {
        uiAt = g_uiLaterUnused++;
    } else {
        return false;
    }
    uint8_t *pucCopy = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiLen));
    if (pucCopy == nullptr) {
        g_astLater[uiAt].uiNext = g_uiLaterFree;
        g_uiLaterFree = uiAt;
        return false;
    }
    std::memcpy(pucCopy, pucPacket, uiLen);
    g_astLater[uiAt] = PluginLater{pucCopy, uiLen, iSock, kLaterNone};
    if (pstQueued->uiLaterLast != kLaterNone) {
        g_astLater[pstQueued->uiLaterLast].uiNext = uiAt;
    } else {
        pstQueued->uiLaterFirst = uiAt;
    }
    pstQueued->uiLaterLast = uiAt;
    return true;
}

// Under the lock: takes the first request the entry keeps back (there must be one) into *pstOut;
// its copy is the caller's to free.
void LaterPop(PluginQueued *pstQueued, PluginLater *pstOut) {
    const uint32_t uiAt = pstQueued->uiLaterFirst;
    *pstOut = g_astLater[uiAt];
    pstQueued->uiLaterFirst = pstOut->uiNext;
    if (pstQueued->uiLaterFirst == kLaterNone) {
        pstQueued->uiLaterLast = kLaterNone;
    }
    g_astLater[uiAt] = PluginLater{nullptr, 0, 0, g_uiLaterFree};
    g_uiLaterFree = uiAt;
}

// Under the lock, when the channel starts or is forgotten: nothing waits any more but what
// "PLUF" itself still holds.
void QueuedClearAll() {
    for (PluginQueued &stQueued : g_astQueued) {
        PluginLater stLater = {};
        while (stQueued.uiSerial != 0 && stQueued.uiLaterFirst != kLaterNone) {
            LaterPop(&stQueued, &stLater);
            (void)QEL_Free(stLater.pucPacket);
        }
        stQueued = PluginQueued{};
    }
    g_uiWaiting = 0;
    g_uiLaterFree = kLaterNone;
    g_uiLaterUnused = 0;
}

// Under the lock: the connections whose first packet came from the plug-in.
uint32_t PluginCount() {
    uint32_t uiCount = 0;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        uiCount += g_stClients.Live(i) && g_stClients.At(i).uiSrcMark == CONNECT_MARK_PLUGIN;
    }
    return uiCount;
}

int32_t FindBySource(uint32_t uiMark, uint32_t uiConnType) {
    return g_stClients.FindOrLog(
        [uiMark, uiConnType](const SocketConnect &stSlot) {
            return uiMark == CONNECT_MARK_PLUGIN && stSlot.uiSrcMark == uiMark &&
                   stSlot.uiConnType == uiConnType;
        },
        DDM_LOG_MOD_UI,
        "[Support get connect fd by source][get i socket connect [source mark is %d]:[connet type "
        "is %d]]",
        uiMark, uiConnType);
}

// Under the lock: the slot of the connection a request came on while it is live and the
// plug-in's; for PLUGIN_CONN_NONE (a message that answers no request) the first plug-in
// connection. -1 with a log line when there is none.
int32_t FindForAnswer(uint32_t uiConn, const char *pscSender) {
    if (uiConn == PLUGIN_CONN_NONE) {
        return FindBySource(CONNECT_MARK_PLUGIN, CONNECT_TYPE_ASYNC);
    }
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        const SocketConnect &stSlot = g_stClients.At(i);
        if (g_stClients.Live(i) && g_auiSerial[i] == uiConn &&
            stSlot.uiSrcMark == CONNECT_MARK_PLUGIN && stSlot.uiConnType == CONNECT_TYPE_ASYNC) {
            return static_cast<int32_t>(i);
        }
    }
    // Another connection never takes it: the answer would tell one program what another asked.
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                      "%s[connection %u that asked is gone or not the plug-in's: not sent]",
                      pscSender, uiConn);
    return -1;
}

int32_t FindByHead(const void *pvHead) {
    if (pvHead == nullptr) {
        return -1;
    }
    const PacketHead stHead = PubHeadGet(pvHead);
    return g_stClients.FindOrLog(
        [&stHead](const SocketConnect &stSlot) {
            return stSlot.uiSrcMark == stHead.uiDstMark && stSlot.uiConnType == stHead.uiConnType;
        },
        DDM_LOG_MOD_UI,
        "[Process plugin][Get plugin socket connect [source :%d]:[uiDestMark :%d]:[uiConnetType "
        ":%d]]",
        stHead.uiSrcMark, stHead.uiDstMark, stHead.uiConnType);
}

uint32_t HoldByHead(const void *pvHead, QEL_SOCKET *piSock) {
    ClientLock stLock;
    return g_stClients.Hold(FindByHead(pvHead), piSock);
}

int32_t PluginSelect(QEL_FD_SET *pstSet, const struct timeval *pstTimeout) {
    const PluginSelectHook pfnHook = g_pfnSelectHook.load();
    if (pfnHook != nullptr) {
        return pfnHook(pstSet, pstTimeout);
    }
    return QEL_Select(0, pstSet, nullptr, nullptr, pstTimeout);
}

// What "PLUR" has of the packet a connection is sending. A packet is taken as its bytes arrive,
// over any number of passes of the loop, so that a client that stops half-way holds up nobody:
// every other connection is served meanwhile, and one quiet for LinkPluginQuietMs in the middle of
// a packet is closed, as is one that has sent nothing for as long since it came. Only "PLUR"
// touches these (and the channel's start and test reset, when it does not run); a connection has
// one as long as it is held in the loop.
struct PluginPartial {
    QEL_SOCKET iSock;    // the connection; 0: a free entry
    uint32_t uiHave;     // bytes of the packet so far
    uint64_t ullLastMs;  // monotonic time of the last of them
    uint64_t ullCameMs;  // monotonic time of the first pass that held the connection
    bool bHeard;         // whether any byte has come
    // The packet, and a NUL behind its payload so that a text payload is always terminated.
    uint8_t aucPacket[PACKET_HEAD_LEN + PLUGIN_PAYLOAD_MAX + 1];
};
PluginPartial g_astPartial[LINK_CONNECT_MAX];

void PartialClear(PluginPartial *pstPartial) {
    pstPartial->iSock = 0;
    pstPartial->uiHave = 0;
    pstPartial->ullLastMs = 0;
    pstPartial->ullCameMs = 0;
    pstPartial->bHeard = false;
}

void PartialClearAll() {
    for (PluginPartial &stPartial : g_astPartial) {
        PartialClear(&stPartial);
    }
}

// The entry of the connection, taking a free one for a connection that has none (it came now,
// as far as the channel knows); null when none is free (never, while each entry belongs to a
// held connection).
PluginPartial *PartialOf(QEL_SOCKET iSock) {
    PluginPartial *pstFree = nullptr;
    for (PluginPartial &stPartial : g_astPartial) {
        if (stPartial.iSock == iSock) {
            return &stPartial;
        }
        if (stPartial.iSock == 0 && pstFree == nullptr) {
            pstFree = &stPartial;
        }
    }
    if (pstFree != nullptr) {
        PartialClear(pstFree);
        pstFree->iSock = iSock;
        pstFree->ullCameMs = HostClockMonoMs();
    }
    return pstFree;
}

const PluginPartial *PartialFind(QEL_SOCKET iSock) {
    for (const PluginPartial &stPartial : g_astPartial) {
        if (stPartial.iSock == iSock) {
            return &stPartial;
        }
    }
    return nullptr;
}

void PartialForget(QEL_SOCKET iSock) {
    for (PluginPartial &stPartial : g_astPartial) {
        if (stPartial.iSock == iSock) {
            PartialClear(&stPartial);
        }
    }
}

// Forgets the entries of connections no longer held (broken by others, and closed since), and
// gives each held connection one: a connection has its entry from the first pass after it came.
void PartialKeepHeld(const SocketConnect *pstHeld, uint32_t uiHeld) {
    for (PluginPartial &stPartial : g_astPartial) {
        bool bHeld = false;
        for (uint32_t i = 0; i < uiHeld && !bHeld; ++i) {
            bHeld = pstHeld[i].iSock == stPartial.iSock;
        }
        if (stPartial.iSock != 0 && !bHeld) {
            PartialClear(&stPartial);
        }
    }
    for (uint32_t i = 0; i < uiHeld; ++i) {
        (void)PartialOf(pstHeld[i].iSock);
    }
}

// Since when a connection counts as quiet: the last byte of the packet under way, or its coming
// when nothing has come from it at all. False for one idle between packets, which may stay.
bool QuietSince(const PluginPartial &stPartial, uint64_t *pullSinceMs) {
    if (stPartial.iSock == 0 || (stPartial.uiHave == 0 && stPartial.bHeard)) {
        return false;
    }
    *pullSinceMs = stPartial.uiHave != 0 ? stPartial.ullLastMs : stPartial.ullCameMs;
    return true;
}

// The select's wait: PLUGIN_SELECT_WAIT_S, or less, so that the loop wakes when the first quiet
// connection has been quiet for LinkPluginQuietMs.
struct timeval SelectWait(uint64_t ullNowMs) {
    const uint64_t ullQuietMs = LinkPluginQuietMs();
    uint64_t ullWaitMs = PLUGIN_SELECT_WAIT_S * 1000ull;
    for (const PluginPartial &stPartial : g_astPartial) {
        uint64_t ullSinceMs = 0;
        if (QuietSince(stPartial, &ullSinceMs)) {
            const uint64_t ullDue = ullSinceMs + ullQuietMs;
            const uint64_t ullLeft = ullDue > ullNowMs ? ullDue - ullNowMs : 0;
            ullWaitMs = ullLeft < ullWaitMs ? ullLeft : ullWaitMs;
        }
    }
    struct timeval stWait = {};
    stWait.tv_sec = static_cast<time_t>(ullWaitMs / 1000);
    stWait.tv_usec = static_cast<suseconds_t>((ullWaitMs % 1000) * 1000);
    return stWait;
}

// Closes the held connections that have been quiet for LinkPluginQuietMs: in the middle of a
// packet, or since they came without a byte.
void CloseQuietClients(QEL_FD_SET *pstSet) {
    const uint32_t uiQuietMs = LinkPluginQuietMs();
    const uint64_t ullNowMs = HostClockMonoMs();
    for (PluginPartial &stPartial : g_astPartial) {
        uint64_t ullSinceMs = 0;
        if (!QuietSince(stPartial, &ullSinceMs) || ullNowMs - ullSinceMs < uiQuietMs) {
            continue;
        }
        const SocketConnect stSlot = {0, 0, 0, stPartial.iSock};
        if (stPartial.uiHave != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                              "[Process plugin recv thread][%u of a packet's bytes, then quiet for "
                              "%u ms: connection closed] fd : %d",
                              stPartial.uiHave, uiQuietMs, stPartial.iSock);
        } else {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                              "[Process plugin recv thread][nothing sent in %u ms since accepted: "
                              "connection closed] fd : %d",
                              uiQuietMs, stPartial.iSock);
        }
        PluginConnectionClose(&stSlot, pstSet);
    }
}

// Whether an accepted connection may be served: its client's side must be a program of root or
// of this user. Any local account can connect to the plug-in's port; another's would take slots
// and queue requests before the plug-in's and could ask for the last login's reply. So its
// connection is judged before anything of it is read or any slot is given (logged when refused).
bool ClientTrusted(QEL_SOCKET iSock, const struct sockaddr_in &stPeer) {
    char acPeer[16] = {};
    QEL_InetNtoa(stPeer.sin_addr.s_addr, acPeer);
    const uint16_t usPeerPort = ntohs(stPeer.sin_port);
    uint32_t uiOwner = 0;
    if (HostSocketClientOwnerGet(iSock, &uiOwner) != HOST_PEER_OWNER_CONNECTION) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Process plugin][the owner of the connection from %s:%u cannot be told "
                          "(it has no entry in the socket table, or has closed already): closed "
                          "unread] fd : %d",
                          acPeer, usPeerPort, iSock);
        return false;
    }
    switch (ProcessPeerOwnerJudge(uiOwner)) {
        case PeerOwnerVerdict::TRUSTED:
            return true;
        case PeerOwnerVerdict::SANDBOXED:
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                              "[Process plugin][the connection from %s:%u shows as the overflow "
                              "user %u: in a user namespace that does not map root its owner "
                              "cannot be told: closed unread] fd : %d",
                              acPeer, usPeerPort, uiOwner, iSock);
            return false;
        case PeerOwnerVerdict::STRANGER:
            break;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                      "[Process plugin][the connection from %s:%u is of user %u, neither root nor "
                      "this user: closed unread] fd : %d",
                      acPeer, usPeerPort, uiOwner, iSock);
    return false;
}

// Under the lock, with every slot taken: closes the connection that came first of those that have
// sent nothing at all, if there is one, so that the new one takes its slot (otherwise clients
// that only connect, again as fast as they are closed, would keep the plug-in out): the slot
// freed, or -1.
int32_t MakeWay() {
    int32_t iOldest = -1;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        const PluginPartial *pstPartial =
            g_stClients.Live(i) ? PartialFind(g_stClients.At(i).iSock) : nullptr;
        // The serials' difference orders them across a wrap.
        if (pstPartial != nullptr && !pstPartial->bHeard &&
            (iOldest < 0 || static_cast<int32_t>(g_auiSerial[i] - g_auiSerial[iOldest]) < 0)) {
            iOldest = static_cast<int32_t>(i);
        }
    }
    if (iOldest < 0) {
        return -1;
    }
    const QEL_SOCKET iSock = g_stClients.At(static_cast<uint32_t>(iOldest)).iSock;
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                      "[Process plugin][all %u slots taken: fd %d has sent nothing since it was "
                      "accepted, closed for the new connection]",
                      LINK_CONNECT_MAX, iSock);
    g_stClients.Break(static_cast<uint32_t>(iOldest));
    PartialForget(iSock);
    return g_stClients.FreeSlot();
}

void LogNoRoom(uint32_t uiCode, QEL_SOCKET iSock) {
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                      "[Process receive plugin packet proc][no room in the request queue: request "
                      "dropped, message code is 0x%x] fd : %d",
                      uiCode, iSock);
}

// Takes a whole request for the plug-in thread, marked with its connection's serial and counted
// against the connection, without ever waiting, so that the channel goes on accepting, reading and
// closing whatever the queue holds: into "PLUF" when its connection has nothing waiting, else kept
// back behind the requests it has (see PluginQueued). A request beyond the PLUGIN_QUEUED_MAX its
// connection has waiting, or one that finds no room (LINK_QUEUE_LENGTH waiting, or "PLUF" full),
// is dropped with a log line, and the connection stays. A packet that is not for the client's
// queue is dropped.
void QueueRequest(QEL_SOCKET iSock, const uint8_t *pucPacket, uint32_t uiPayloadLen) {
    if (!LinkPacketForClient(pucPacket,
                             "[Process receive plugin packet proc][the packet dest is not ui]")) {
        return;
    }
    const uint32_t uiCode = PubHeadGet(pucPacket).uiMsgCode;
    const uint32_t uiLen = PACKET_HEAD_LEN + uiPayloadLen;
    const uint32_t uiQueue = LinkQueueIdGet(LINK_QUEUE_PLUF);
    // Written under the lock: the reader lets a connection's next request in under it, so it must
    // never find a request in "PLUF" whose connection's count and kept ones are not yet its own.
    ClientLock stLock;
    const uint32_t uiOwn = SerialOf(iSock);
    if (uiOwn == 0) {
        // No connection to count it against or to keep it back for: it goes in unmarked.
        if (PubQueueTryWriteMarked(uiQueue, pucPacket, uiLen, 0) != 0) {
            LogNoRoom(uiCode, iSock);
        }
        return;
    }
    PluginQueued *pstQueued = QueuedOf(uiOwn, false);
    if (pstQueued != nullptr && pstQueued->uiCount >= PLUGIN_QUEUED_MAX) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[Process receive plugin packet proc][%u requests of the connection "
                          "waiting already: request dropped, message code is 0x%x] fd : %d",
                          pstQueued->uiCount, uiCode, iSock);
        return;
    }
    if (pstQueued == nullptr && g_uiWaiting < LINK_QUEUE_LENGTH) {
        pstQueued = QueuedOf(uiOwn, true);
    }
    if (pstQueued == nullptr || g_uiWaiting >= LINK_QUEUE_LENGTH) {
        LogNoRoom(uiCode, iSock);
        return;
    }
    ++pstQueued->uiCount;
    ++g_uiWaiting;
    const bool bTaken = pstQueued->uiCount == 1
                            ? PubQueueTryWriteMarked(uiQueue, pucPacket, uiLen, uiOwn) == 0
                            : LaterPush(pstQueued, iSock, pucPacket, uiLen);
    if (!bTaken) {
        LogNoRoom(uiCode, iSock);
        QueuedLeave(pstQueued);
    }
}

// A request of the serial's connection has been taken from "PLUF": its next one, if it has one
// kept back, goes in behind the requests of the other connections. One that finds "PLUF" full
// (written by others) is dropped with the line of a request that finds no room, and the next one
// tried.
void RequestRead(uint32_t uiSerial) {
    if (uiSerial == 0) {
        return;
    }
    ClientLock stLock;
    PluginQueued *pstQueued = QueuedOf(uiSerial, false);
    if (pstQueued == nullptr) {
        return;
    }
    QueuedLeave(pstQueued);
    while (pstQueued->uiSerial == uiSerial && pstQueued->uiLaterFirst != kLaterNone) {
        PluginLater stLater = {};
        LaterPop(pstQueued, &stLater);
        const bool bWritten =
            PubQueueTryWriteMarked(LinkQueueIdGet(LINK_QUEUE_PLUF), stLater.pucPacket,
                                   stLater.uiLen, uiSerial) == 0;
        if (!bWritten) {
            LogNoRoom(PubHeadGet(stLater.pucPacket).uiMsgCode, stLater.iSock);
            QueuedLeave(pstQueued);
        }
        (void)QEL_Free(stLater.pucPacket);
        if (bWritten) {
            return;
        }
    }
}

void ReleaseAll(const SocketConnect *pstHeld, uint32_t uiHeld) {
    for (uint32_t i = 0; i < uiHeld; ++i) {
        PluginConnectRelease(pstHeld[i].iSock);
    }
}

// Sends the message (uiLen bytes; none for a bare header) to the plug-in, the 32-bit integers at
// the offsets turned big-endian on the way: to the connection uiConn, or for PLUGIN_CONN_NONE to
// the first plug-in connection. The slot is held while the packet goes out. The sender is the
// window's thread, which must never wait on a client: the packet goes out whole at once or not at
// all, and a connection that cannot take it is closed (a part of it would leave the stream cut).
// The log lines begin with the sender's own part and name what was sent.
uint32_t SendToPlugin(uint32_t uiCode, const void *pvMsg, uint32_t uiLen, uint32_t uiConn,
                      std::initializer_list<uint32_t> lstBigEndianAt, const char *pscSender,
                      const char *pscWhat) {
    if (uiLen != 0 && pvMsg == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s[invalid parameter!]", pscSender);
        return 1;
    }
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    {
        ClientLock stLock;
        if (g_stClients.Hold(FindForAnswer(uiConn, pscSender), &iSock) != 0) {
            return 1;
        }
    }
    const uint32_t uiTotal = PACKET_HEAD_LEN + uiLen;
    uint8_t *pucPacket = static_cast<uint8_t *>(QEL_Malloc(LINK_MEM_MID, uiTotal));
    if (pucPacket == nullptr) {
        PluginConnectRelease(iSock);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s[malloc failed!]", pscSender);
        return 1;
    }
    (void)PubBuildHead(pucPacket, CONNECT_MARK_UI, CONNECT_MARK_PLUGIN, CONNECT_TYPE_ASYNC,
                       MSG_MODULE_PREF, uiCode, uiTotal);
    uint8_t *pucPayload = pucPacket + PACKET_HEAD_LEN;
    if (uiLen != 0) {
        std::memcpy(pucPayload, pvMsg, uiLen);
    }
    for (uint32_t uiAt : lstBigEndianAt) {
        uint32_t uiValue = 0;
        std::memcpy(&uiValue, pucPayload + uiAt, sizeof(uiValue));
        PubPutBe32(pucPayload + uiAt, uiValue);
    }
    const bool bSent = QEL_Send(iSock, pucPacket, uiTotal, MSG_DONTWAIT) != -1;
    if (!bSent) {
        const int32_t iErrno = QEL_GetSocketErrno();
        ClientLock stLock;
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "%s[the answer cannot be written whole at once: connection closed][fd "
                          "is %d][errno is %d]",
                          pscSender, iSock, iErrno);
        const int32_t iSlot = g_stClients.SlotOf(iSock);
        if (iSlot >= 0) {
            g_stClients.Break(static_cast<uint32_t>(iSlot));
        }
    }
    PluginConnectRelease(iSock);
    (void)QEL_Free(pucPacket);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, bSent ? DDM_LOG_INFO : DDM_LOG_ERROR, "%s[ui send %s %s]",
                      pscSender, pscWhat, bSent ? "success!" : "failed!");
    return bSent ? 0 : 1;
}

}  // namespace

void PluginSelectHookSet(PluginSelectHook pfnHook) {
    g_pfnSelectHook.store(pfnHook);
}

uint32_t ProcessCreatePluginThread(void) {
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process plugin][into ui create plugin thread]");
    // Started once: forgetting the state of a running channel would lose its sockets.
    if (LinkTaskPhaseGet(LINK_TASK_PLUG) == LINK_TASK_NONE) {
        {
            ClientLock stLock;
            g_stClients.BreakAll();
            QueuedClearAll();
        }
        PartialClearAll();
        g_uiListenPort.store(0);
        if (LinkTaskCreate("PLUG", LINK_TASK_PLUG, ProcessPluginThread) == 0) {
            return 0;
        }
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "[Process plugin][ui create plugin thread failed!]");
    return 1;
}

void ProcessPluginThread(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    LinkTaskPhaseSet(LINK_TASK_PLUG, LINK_TASK_RUNNING);
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process plugin][into ui plugin thread]");
    if (ProcessPluginQueueInit() != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin][failed to Create plugin queue!]");
    } else if (ProcessPluginThreadInit() != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin][failed to Create plugin thread!]");
    } else if (PluginListen(LinkPluginPort()) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin][failed to create plugin's listen socket!]");
    }
    LinkTaskPhaseSet(LINK_TASK_PLUG, LINK_TASK_ENDED);
}

uint32_t ProcessPluginQueueInit(void) {
    if (LinkQueueCreate("PLUS", LINK_QUEUE_PLUS) != 0 ||
        LinkQueueCreate("PLUF", LINK_QUEUE_PLUF) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin][Fail to create msg queue]");
        return 1;
    }
    return 0;
}

uint32_t ProcessPluginThreadInit(void) {
    if (LinkTaskCreate("PLUR", LINK_TASK_PLUR, ProcessPluginRecvThread) != 0 ||
        LinkTaskCreate("PLUS", LINK_TASK_PLUS, PluginSendThread) != 0) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin][Create Emergency Proc failed!]");
        return 1;
    }
    return 0;
}

uint32_t PluginListen(uint16_t usFirstPort) {
    // Port 0 would bind whatever port the system picks.
    for (uint32_t uiPort = usFirstPort != 0 ? usFirstPort : 1; uiPort <= 65535; ++uiPort) {
        const QEL_SOCKET iSock = QEL_Socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (iSock == QEL_INVALID_SOCKET) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process plugin][Fail to create plugin listen socket]");
            return 1;
        }
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Process plugin][Plugin socket][%d]",
                          iSock);
        const int32_t iOn = 1;
        if (QEL_Setsockopt(iSock, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof(iOn)) != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process plugin][Fail to set plugin listen socket reuseaddr!]");
            (void)QEL_CloseSocket(iSock);
            return 1;
        }
        struct sockaddr_in stAddr = {};
        stAddr.sin_family = AF_INET;
        stAddr.sin_port = htons(static_cast<uint16_t>(uiPort));
        stAddr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (QEL_Bind(iSock, reinterpret_cast<const struct sockaddr *>(&stAddr), sizeof(stAddr)) !=
            0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN, "[Process plugin][Fail to Bind port]");
            (void)QEL_CloseSocket(iSock);
            continue;
        }
        if (QEL_Listen(iSock, PLUGIN_LISTEN_BACKLOG) != 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process plugin][Fail to listen socket]");
            (void)QEL_CloseSocket(iSock);
            return 1;
        }
        g_iListenSock.store(iSock);
        g_uiListenPort.store(uiPort);
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "[Plugin listen][port %d][socket %d]",
                          uiPort, iSock);
        if (LinkTaskIdGet(LINK_TASK_PLUR) != 0) {
            (void)QEL_EventSend(LinkTaskIdGet(LINK_TASK_PLUR), PLUGIN_RECV_START_EVENT);
        }
        return 0;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                      "[Process plugin][no port from %u to 65535 can be bound]", usFirstPort);
    return 1;
}

void ProcessPluginRecvThread(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    LinkTaskPhaseSet(LINK_TASK_PLUR, LINK_TASK_RUNNING);
    uint32_t uiEvents = 0;
    (void)QEL_EventReceive(PLUGIN_RECV_START_EVENT, &uiEvents, QEL_WAIT | QEL_EVENT_ALL, 0);
    const QEL_SOCKET iListen = g_iListenSock.load();
    QEL_SOCKET iMaxFd = iListen;
    if (!ProcessExitingGet()) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                          "[Process plugin recv thread][uiMaxFd is %d]", iMaxFd);
    }
    while (!ProcessExitingGet()) {
        // Rebuilt before every select, since select leaves only the ready sockets in the set.
        QEL_FD_SET stSet;
        SocketConnect astHeld[LINK_CONNECT_MAX];
        const uint32_t uiHeld = ProcessPluginSocketInit(iListen, &stSet, astHeld);
        PartialKeepHeld(astHeld, uiHeld);
        const struct timeval stWait = SelectWait(HostClockMonoMs());
        const int32_t iReady = PluginSelect(&stSet, &stWait);
        if (ProcessExitingGet()) {
            ReleaseAll(astHeld, uiHeld);
            break;
        }
        if (iReady < 0) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process plugin recv thread][recv thread select failed!]");
            ReleaseAll(astHeld, uiHeld);
            ProcessPostConnectionLost();
            break;
        }
        for (uint32_t i = 0; i < uiHeld; ++i) {
            if (QEL_FdIsSet(astHeld[i].iSock, &stSet) != 0 &&
                ProcessReceivePluginPacketProc(&astHeld[i]) == -1) {
                PluginConnectionClose(&astHeld[i], &stSet);
            }
        }
        CloseQuietClients(&stSet);
        // Let go before accepting, so that a slot freed in this pass takes the next connection.
        ReleaseAll(astHeld, uiHeld);
        iMaxFd = PluginAcceptConnection(iListen, &stSet, iMaxFd);
    }
    // A connection accepted while the shutdown closed the others is closed here.
    if (ProcessExitingGet()) {
        ProcessPluginSocketClose();
    }
    PartialClearAll();
    LinkTaskPhaseSet(LINK_TASK_PLUR, LINK_TASK_ENDED);
}

uint32_t ProcessPluginSocketInit(QEL_SOCKET iListenSock, QEL_FD_SET *pstSet,
                                 SocketConnect *pstHeld) {
    QEL_FdZero(pstSet);
    (void)QEL_FdSet(iListenSock, pstSet);
    ClientLock stLock;
    const uint32_t uiHeld =
        g_stClients.HoldEach([](const SocketConnect &) { return true; }, pstHeld);
    for (uint32_t i = 0; i < uiHeld; ++i) {
        (void)QEL_FdSet(pstHeld[i].iSock, pstSet);
    }
    return uiHeld;
}

QEL_SOCKET PluginAcceptConnection(QEL_SOCKET iListenSock, const QEL_FD_SET *pstReady,
                                  QEL_SOCKET iMaxFd) {
    if (QEL_FdIsSet(iListenSock, pstReady) != 0) {
        struct sockaddr_in stPeer = {};
        uint32_t uiPeerLen = sizeof(stPeer);
        const QEL_SOCKET iSock =
            QEL_Accept(iListenSock, reinterpret_cast<struct sockaddr *>(&stPeer), &uiPeerLen);
        if (iSock == QEL_INVALID_SOCKET) {
            (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                              "[Process plugin][Plugin recv thread accept error!]");
            // An accept that keeps failing (no descriptors left, say) must not spin the task.
            if (!ProcessExitingGet()) {
                (void)OSAL_TaskDelay(10);
            }
        } else if (!ClientTrusted(iSock, stPeer)) {
            (void)QEL_CloseSocket(iSock);
        } else {
            ClientLock stLock;
            int32_t iSlot = g_stClients.FreeSlot();
            if (iSlot < 0) {
                iSlot = MakeWay();
            }
            if (iSlot < 0) {
                (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                                  "Plugin max connections arrive, exit");
                (void)QEL_CloseSocket(iSock);
            } else {
                // The number may be that of a connection closed since the last pass.
                PartialForget(iSock);
                g_stClients.Occupy(static_cast<uint32_t>(iSlot), SocketConnect{0, 0, 0, iSock});
                g_auiSerial[iSlot] = SerialNext();
                char acPeer[16] = {};
                QEL_InetNtoa(stPeer.sin_addr.s_addr, acPeer);
                (void)DdmLogPrint(
                    DDM_LOG_MOD_UI, DDM_LOG_INFO,
                    "[Plugin listen port have new connection][client :%d][%s:%d] fd[%d]",
                    g_stClients.LiveCount(), acPeer, ntohs(stPeer.sin_port), iSock);
                iMaxFd = iSock > iMaxFd ? iSock : iMaxFd;
            }
        }
    }
    ClientLock stLock;
    return g_stClients.LiveCount() != 0 ? iMaxFd : iListenSock;
}

int32_t ProcessReceivePluginPacketProc(SocketConnect *pstSlot) {
    const QEL_SOCKET iSock = pstSlot->iSock;
    PluginPartial *pstPartial = PartialOf(iSock);
    if (pstPartial == nullptr) {
        return -1;
    }
    // Reads what has arrived, up to the end of the packet; a later pass takes the rest.
    for (;;) {
        uint32_t uiTotal = PACKET_HEAD_LEN;
        if (pstPartial->uiHave >= PACKET_HEAD_LEN) {
            uiTotal += PubGetBe32(pstPartial->aucPacket + offsetof(PacketHead, uiPayloadLen));
        }
        const int32_t iGot = QEL_Recv(iSock, pstPartial->aucPacket + pstPartial->uiHave,
                                      uiTotal - pstPartial->uiHave, MSG_DONTWAIT);
        if (iGot < 0 && (QEL_GetSocketErrno() == EAGAIN || QEL_GetSocketErrno() == EWOULDBLOCK)) {
            return 0;
        }
        if (iGot <= 0) {
            (void)DdmLogPrint(
                DDM_LOG_MOD_UI, DDM_LOG_WARN,
                "[Process receive plugin packet proc][ui receive packet failed!] fd : %d", iSock);
            PartialForget(iSock);
            return -1;
        }
        pstPartial->uiHave += static_cast<uint32_t>(iGot);
        pstPartial->ullLastMs = HostClockMonoMs();
        pstPartial->bHeard = true;
        if (pstPartial->uiHave < uiTotal) {
            continue;
        }
        const uint32_t uiPayloadLen =
            PubGetBe32(pstPartial->aucPacket + offsetof(PacketHead, uiPayloadLen));
        if (uiTotal == PACKET_HEAD_LEN && uiPayloadLen != 0) {
            // The header is in: its length decides how much more belongs to the packet.
            if (uiPayloadLen > PLUGIN_PAYLOAD_MAX) {
                (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                                  "[Process receive plugin packet proc][payload length %u above %u "
                                  "refused, fd is %d]",
                                  uiPayloadLen, PLUGIN_PAYLOAD_MAX, iSock);
                PartialForget(iSock);
                return -1;
            }
            continue;
        }
        pstPartial->aucPacket[uiTotal] = '\0';
        pstPartial->uiHave = 0;
        (void)SavePluginSocketConnect(pstSlot, pstPartial->aucPacket);
        QueueRequest(iSock, pstPartial->aucPacket, uiPayloadLen);
        return static_cast<int32_t>(uiPayloadLen);
    }
}

uint32_t SavePluginSocketConnect(SocketConnect *pstSlot, const void *pvHead) {
    if (pstSlot == nullptr || pvHead == nullptr) {
        return 1;
    }
    const PacketHead stHead = PubHeadGet(pvHead);
    ClientLock stLock;
    const int32_t iSlot = g_stClients.SlotOf(pstSlot->iSock);
    if (iSlot < 0) {
        return 0;
    }
    const uint32_t i = static_cast<uint32_t>(iSlot);
    if (g_stClients.At(i).uiConnType == 0) {
        g_stClients.Name(i, stHead.uiSrcMark, stHead.uiDstMark, stHead.uiConnType);
    }
    *pstSlot = g_stClients.At(i);
    return 0;
}

void PluginConnectionClose(const SocketConnect *pstSlot, QEL_FD_SET *pstSet) {
    if (pstSlot == nullptr) {
        return;
    }
    const QEL_SOCKET iSock = pstSlot->iSock;
    if (pstSet != nullptr) {
        QEL_FdClr(iSock, pstSet);
    }
    ClientLock stLock;
    const int32_t iSlot = g_stClients.SlotOf(iSock);
    if (iSlot < 0) {
        return;
    }
    const SocketConnect stClosed = g_stClients.At(static_cast<uint32_t>(iSlot));
    g_stClients.Break(static_cast<uint32_t>(iSlot));
    PartialForget(iSock);
    if (stClosed.uiConnType != CONNECT_TYPE_ASYNC) {
        return;
    }
    if (stClosed.uiSrcMark == CONNECT_MARK_PLUGIN) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN,
                          "[plugin connection is disconnected from ui][fd is %d][%d]", iSock,
                          PluginCount());
    } else {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_WARN, "[Unkown connection is closed][fd is %d]",
                          iSock);
    }
}

void PluginConnectRelease(QEL_SOCKET iSock) {
    ClientLock stLock;
    g_stClients.Release(iSock);
}

uint32_t ProcessPluginEventProcess(uint32_t *puiEventType, void *pvPayload, uint32_t *puiConn) {
    if (puiEventType == nullptr || pvPayload == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin event process][invalid parameter!]");
        return 1;
    }
    uint8_t *pucPacket = nullptr;
    uint32_t uiLen = 0;
    uint32_t uiSerial = 0;
    if (PubQueueReadMarked(LinkQueueIdGet(LINK_QUEUE_PLUF), &pucPacket, &uiLen, &uiSerial) != 0 ||
        pucPacket == nullptr || uiLen < PACKET_HEAD_LEN) {
        (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR,
                          "[Process plugin event process][receive plugin eventqueue failed!]");
        if (pucPacket != nullptr) {
            (void)QEL_Free(pucPacket);
        }
        return 1;
    }
    RequestRead(uiSerial);
    if (puiConn != nullptr) {
        *puiConn = uiSerial;
    }
    const PacketHead stHead = PubHeadGet(pucPacket);
    const uint32_t uiCode = stHead.uiMsgCode;
    *puiEventType = (uiCode >= PLUGIN_EVENT_LOGIN && uiCode <= PLUGIN_EVENT_GET_INFO)
                        ? uiCode
                        : static_cast<uint32_t>(PLUGIN_EVENT_NONE);
    // The header's length is the plug-in's word; the copy's own length bounds what is read.
    uint32_t uiPayload = stHead.uiPayloadLen < uiLen - PACKET_HEAD_LEN ? stHead.uiPayloadLen
                                                                       : uiLen - PACKET_HEAD_LEN;
    if (uiCode == PLUGIN_EVENT_LOGIN && uiPayload != 0) {
        uiPayload = uiPayload < sizeof(PluginLoginPayload) ? uiPayload : sizeof(PluginLoginPayload);
        uint8_t *pucOut = static_cast<uint8_t *>(pvPayload);
        std::memcpy(pucOut, pucPacket + PACKET_HEAD_LEN, uiPayload);
        std::memset(pucOut + uiPayload, 0, sizeof(PluginLoginPayload) - uiPayload);
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process plugin event process][norvane receive plugin message,message code "
                      "is 0x%x, ret message type is %d]",
                      uiCode, *puiEventType);
    (void)QEL_Free(pucPacket);
    return 0;
}

uint32_t ProcessSendTipToPlugin(uint32_t uiCode, const PluginTipMessage *pstTip, uint32_t uiConn) {
    return SendToPlugin(uiCode, pstTip, sizeof(*pstTip), uiConn, {offsetof(PluginTipMessage, flag)},
                        "[Process send tip to plugin]", "tip");
}

uint32_t ProcessSendInfoToPlugin(const PluginInfoMessage *pstInfo, uint32_t uiConn) {
    return SendToPlugin(PLUGIN_MSG_INFO, pstInfo, sizeof(*pstInfo), uiConn,
                        {offsetof(PluginInfoMessage, value1), offsetof(PluginInfoMessage, value2),
                         offsetof(PluginInfoMessage, reserved1004)},
                        "[Process send info to plugin]", "tip");
}

uint32_t ProcessSendLoginRetToPlugin(const PluginLoginAnswer *pstAnswer, uint32_t uiConn) {
    return SendToPlugin(PLUGIN_MSG_LOGIN_ANSWER, pstAnswer, sizeof(*pstAnswer), uiConn,
                        {offsetof(PluginLoginAnswer, reply) + offsetof(PluginLoginReply, value1),
                         offsetof(PluginLoginAnswer, reply) + offsetof(PluginLoginReply, value2),
                         offsetof(PluginLoginAnswer, result)},
                        "[Process send login ret to plugin]", "tip");
}

uint32_t ProcessSendLoginoutToPlugin(void) {
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO,
                      "[Process send loginout to plugin][ui send loginout start!]");
    return SendToPlugin(PLUGIN_MSG_LOGOUT, nullptr, 0, PLUGIN_CONN_NONE, {},
                        "[Process send loginout to plugin]", "loginout");
}

QEL_SOCKET SupportGetConnectFdBySource(uint32_t uiMark, uint32_t uiConnType) {
    ClientLock stLock;
    return g_stClients.SocketAt(FindBySource(uiMark, uiConnType));
}

QEL_SOCKET GetPluginSocketConnect(const void *pvHead) {
    ClientLock stLock;
    return g_stClients.SocketAt(FindByHead(pvHead));
}

void PluginSendThread(uintptr_t, uintptr_t, uintptr_t, uintptr_t) {
    static const LinkForwardTask s_stPlus = {
        LINK_TASK_PLUS,
        LINK_QUEUE_PLUS,
        PLUGIN_SEND_MAX,
        HoldByHead,
        PluginConnectRelease,
        DDM_LOG_MOD_UI,
        "[Plugin Send Thread][start]",
        "[Plugin Send Thread][Plugin to read msg queue]",
        "[Plugin Send Thread][queue closed at exit]",
        "[Plugin Send Thread][Start]",
        "[Plugin Send Thread][packet",
        "[Plugin Send Thread][Plugin Send Connect is closed!]",
        "[Plugin Send Thread][Fail to Send Msg to plugin, errno is %d]",
        "[Plugin Send packet][finish]",
    };
    LinkForwardTaskRun(s_stPlus);
}

void ProcessPluginSocketClose(void) {
    ClientLock stLock;
    g_stClients.BreakAll();
}

void PluginChannelWake(void) {
    const QEL_SOCKET iListen = g_iListenSock.load();
    if (iListen > 0) {
        (void)QEL_Shutdown(iListen, SHUT_RDWR);
    }
    const LinkTaskPhase ePhase = LinkTaskPhaseGet(LINK_TASK_PLUR);
    if ((ePhase == LINK_TASK_CREATED || ePhase == LINK_TASK_RUNNING) &&
        LinkTaskIdGet(LINK_TASK_PLUR) != 0) {
        (void)QEL_EventSend(LinkTaskIdGet(LINK_TASK_PLUR), PLUGIN_RECV_START_EVENT);
    }
}

void PluginLinkStateGet(PluginLinkState *pstState) {
    if (pstState == nullptr) {
        return;
    }
    std::memset(pstState, 0, sizeof(*pstState));
    pstState->iListenSock = g_iListenSock.load();
    pstState->uiListenPort = g_uiListenPort.load();
    ClientLock stLock;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        if (g_stClients.Live(i)) {
            pstState->astClient[i] = g_stClients.At(i);
        }
    }
    pstState->uiClientCount = g_stClients.LiveCount();
}

uint32_t PluginCountGet(void) {
    ClientLock stLock;
    return PluginCount();
}

uint32_t PluginWaitingCountGet(void) {
    ClientLock stLock;
    return g_uiWaiting;
}

void PluginStateTestReset(void) {
    ProcessPluginSocketClose();
    {
        ClientLock stLock;
        QueuedClearAll();
    }
    PartialClearAll();
    const QEL_SOCKET iListen = g_iListenSock.exchange(0);
    if (iListen > 0) {
        (void)QEL_CloseSocket(iListen);
    }
    g_uiListenPort.store(0);
}
