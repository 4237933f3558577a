// The service link's connection table and the few words beside it (the exiting flag, the queue
// and task ids). The table is shared by the GUI thread (the service check and every request) and
// the receive task "RECV", so every access takes the table's lock.
//
// A socket may only be closed while nobody uses it, or its number could be handed to a new
// connection while a request still sends on the old one (a login record would go to the wrong
// peer). So whoever uses a socket holds its slot (ProcessConnectHold / ProcessConnectRelease);
// breaking a connection only shuts the socket down (which wakes its users) and marks the slot
// dead, and the socket is closed and its slot emptied under the lock once the last holder lets it
// go. Dead slots are invisible to every lookup.
#ifndef NORVANE_SERVICELINK_LINK_STATE_H
#define NORVANE_SERVICELINK_LINK_STATE_H

#include <cstdint>

#include "platform/core/qel_socket.h"
#include "servicelink/conn_table.h"

// The service table: the slots in use and the slots themselves, filled from slot 0.
struct ProcessLinkState {
    uint32_t uiCount;
    SocketConnect astConnect[LINK_CONNECT_MAX];
};

// Empties the table; sockets still in it are closed (held ones once let go).
void ProcessStateClear(void);
// Adds {2, destination, type, socket} in the first free slot: 0, or 1 (with a log line) when the
// table is full or the socket is not valid; the caller keeps the socket then.
uint32_t ProcessConnectTableAdd(QEL_SOCKET iSock, uint32_t uiDstMark, uint32_t uiConnType);
// Results of ProcessConnectService besides 0 and 1: the listener there is neither root's nor this
// user's (or its owner cannot be told); it shows as the overflow uid in a user namespace that does
// not map root (a sandbox), where nobody can tell; it did not take the connection in time.
constexpr uint32_t LINK_CONNECT_REFUSED = 2;
constexpr uint32_t LINK_CONNECT_SANDBOXED = 3;
constexpr uint32_t LINK_CONNECT_TIMED_OUT = 4;
// Connects to 127.0.0.1:port before the monotonic deadline (the thread's wait hook runs meanwhile)
// and adds the connection: 0 and the socket; 1 (nothing added); LINK_CONNECT_TIMED_OUT (with a log
// line) when the connect did not end in time; or, with a log line naming the port and the owner,
// LINK_CONNECT_REFUSED when the peer's side of the connection is not root's or this user's, or its
// owner cannot be told (the socket table unreadable, no entry), LINK_CONNECT_SANDBOXED when it
// shows as the overflow uid where root is not mapped: such a connection is closed before anything
// is sent on it.
uint32_t ProcessConnectService(uint16_t usPort, uint32_t uiDstMark, uint32_t uiConnType,
                               uint64_t ullDeadlineMs, QEL_SOCKET *piSock);
// What the owner of the peer's side of a connection is to the link.
enum class PeerOwnerVerdict : uint32_t {
    TRUSTED,    // root or this (effective) user
    STRANGER,   // another account
    SANDBOXED,  // the overflow uid in a user namespace that does not map root: nobody can tell
};
PeerOwnerVerdict ProcessPeerOwnerJudge(uint32_t uiOwner);
// The same for a given user, overflow uid and namespace. The overflow uid is never trusted.
PeerOwnerVerdict ProcessPeerOwnerJudgeFor(uint32_t uiOwner, uint32_t uiSelf, uint32_t uiOverflow,
                                          bool bRootMapped);
// Whether a peer of that user id may hear the link (ProcessPeerOwnerJudge says TRUSTED).
bool ProcessPeerOwnerTrusted(uint32_t uiOwner);
// The socket of the first live slot of that type between the client and the mark (either
// direction), or -1 with a log line.
QEL_SOCKET SupportGetConnectFdByDest(uint32_t uiMark, uint32_t uiConnType);
// The socket of the first live slot with the header's type whose (source, destination) is the
// header's in either order, or -1 with a log line. pvHead: a packet's 24 header bytes.
QEL_SOCKET SupportGetConnectFdByMessageHead(const void *pvHead);
// As the two lookups, and holds the slot until ProcessConnectRelease: 0 and the socket, or 1.
uint32_t ProcessConnectHold(uint32_t uiMark, uint32_t uiConnType, QEL_SOCKET *piSock);
uint32_t ProcessConnectHoldByHead(const void *pvHead, QEL_SOCKET *piSock);
// Holds every live slot of the type, each once, and copies them to pstHeld (room for
// LINK_CONNECT_MAX): their number.
uint32_t ProcessConnectHoldType(uint32_t uiConnType, SocketConnect *pstHeld);
// Holds the slot of a socket known to be in the table (a live one): 0, or 1.
uint32_t ProcessConnectHoldSocket(QEL_SOCKET iSock);
void ProcessConnectRelease(QEL_SOCKET iSock);
// Breaks one connection of the table (shut down now, closed once let go).
void ProcessConnectClose(QEL_SOCKET iSock);
// Breaks every connection of the table.
void ProcessSocketClose(void);
// A copy of the table as lookups see it (dead slots left out).
void ProcessLinkStateGet(ProcessLinkState *pstState);

// The exiting flag: set once by ProcessShutdown, never cleared by a connection loss.
bool ProcessExitingGet(void);
void ProcessExitingSet(void);

// Ids of the link's queues and tasks (0 until created).
enum LinkQueue : uint32_t {
    LINK_QUEUE_SEND = 0,
    LINK_QUEUE_FAST = 1,
    LINK_QUEUE_PLUS = 2,  // the plug-in channel's
    LINK_QUEUE_PLUF = 3,
    LINK_QUEUE_NUM = 4,
};
enum LinkTask : uint32_t {
    LINK_TASK_RECV = 0,
    LINK_TASK_SEND = 1,
    LINK_TASK_PLUG = 2,  // the plug-in channel's
    LINK_TASK_PLUR = 3,
    LINK_TASK_PLUS = 4,
    LINK_TASK_NUM = 5,
};
uint32_t LinkQueueIdGet(LinkQueue eQueue);
void LinkQueueIdSet(LinkQueue eQueue, uint32_t uiQueueId);
uint32_t LinkTaskIdGet(LinkTask eTask);
void LinkTaskIdSet(LinkTask eTask, uint32_t uiTaskId);
// A task's life as the shutdown waits on it: created, running its entry, ended.
enum LinkTaskPhase : uint32_t {
    LINK_TASK_NONE = 0,
    LINK_TASK_CREATED = 1,
    LINK_TASK_RUNNING = 2,
    LINK_TASK_ENDED = 3,
};
LinkTaskPhase LinkTaskPhaseGet(LinkTask eTask);
void LinkTaskPhaseSet(LinkTask eTask, LinkTaskPhase ePhase);

// Posts the connection-lost packet (source 1, destination 2, type 2, module 1, code 7, no
// payload) to "FAST": once per program run, whichever task noticed the loss, and never once the
// exiting flag is set (both decided under the table's lock). It never waits: when "FAST" is full
// the notice is kept and goes in as soon as its reader has made room (LinkLostNoticeFlush), so
// it is neither lost nor waited for. True when this call decided the notice.
bool LinkLostNoticePost(void);
// Writes a kept connection-lost notice to "FAST" if there is room now (the reader of "FAST" calls
// it around each read); nothing once the exiting flag is set.
void LinkLostNoticeFlush(void);
// Whether the connection-lost notice was decided (the link is lost for good).
bool LinkLostGet(void);

// The engine's port that the service announced (0 until then), for a synchronous engine
// connection that the link opens again.
uint16_t LinkEnginePortGet(void);
void LinkEnginePortSet(uint16_t usPort);
// Breaks the synchronous engine connection because nothing that may still come on it can be
// trusted as the answer to a later request (a request gave up on its reply, or its stream holds
// bytes nobody asked for), and marks it for opening again: the next request starts on a fresh
// connection. The socket closes once its holders let it go.
void ProcessEngineSyncDrop(QEL_SOCKET iSock);
// Whether a dropped synchronous engine connection waits to be opened again; taking the mark
// clears it.
bool ProcessEngineSyncReopenTake(void);
// Marks it again: an opening that timed out is tried again by the next request.
void ProcessEngineSyncReopenLater(void);

// The code of the wake-up packet: result module 11 with an index no event has, so both readers
// decode it as nothing (urgent event type 0, plug-in request type 0).
constexpr uint32_t LINK_WAKE_UP_CODE = 0xBFFFFu;
// Writes a header-only packet with that code (source and destination 2, type 2, module 1) to
// "FAST" or "PLUF", without waiting: it releases the worker thread that waits there, so that a
// thread asked to stop sees its stop flag. False (nothing written) for another queue, a queue
// that does not exist or one that is full.
bool LinkWakeUpPost(LinkQueue eQueue);

// Test-only: forgets the exiting flag, the connection-lost notice and the ids, as in a new
// process. Only once the link's tasks have ended and its queues are gone.
void LinkStateTestReset(void);

#endif
