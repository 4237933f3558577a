// The browser plug-in's channel. When the plug-in starts the client, the client serves it over the
// packet protocol: it listens on 127.0.0.1 from the plug-in port upward, accepts up to 10
// connections, queues every request of the plug-in for the plug-in thread of the Qt side (which
// reads them from "PLUF", taking the connections in turn), and sends the plug-in its answers (tips,
// the login answer, the information record) on the connection whose request they answer, while that
// connection is open and the plug-in's (the request carries its connection to the plug-in thread
// and on to the window, which hands it back with the answer); the logout notice, which answers no
// request, goes on the first connection whose first packet came from the plug-in.
//
// Only programs of root and of this user are served: any other account's connection is closed as
// soon as it is accepted, before anything of it is read; it takes no slot and queues nothing.
// Among the user's own programs none may keep the plug-in from its client:
// - a client that holds a slot without sending a whole packet for LinkPluginQuietMs (5 s) is
//   closed: one silent since it was accepted, or one quiet in the middle of a packet. One that
//   has sent a whole packet may stay idle for as long as it likes (the plug-in keeps its
//   connection for the answers).
// - when every slot is taken, a new connection takes the place of the one silent longest since
//   it was accepted; only when each has sent something is it refused.
// - a client may have PLUGIN_QUEUED_MAX requests waiting at once (the plug-in thread takes one a
//   second); more are dropped as they come, with a log line, and the client stays. A client that
//   closes by itself keeps what it sent.
// - only a client's first waiting request is in "PLUF"; the others are kept back in the channel,
//   and each goes in behind the other clients' requests once the one before it has been read. So
//   whatever one client has waiting, another's next request is read after at most one request of
//   each other client, not after all of them.
// - "PLUR" never waits for room: a request that finds none (LINK_QUEUE_LENGTH requests waiting,
//   kept back ones included, or "PLUF" full) is dropped, logged.
// - answers are sent without waiting for room: a connection that cannot take one whole at once
//   is closed, and the sender has its failure.
//
// The channel is started once, by the short task "PLUG": it creates the queues "PLUS" and "PLUF",
// the tasks "PLUR" (accepts, receives, closes) and "PLUS" (forwards what is written to "PLUS";
// nothing is), and the listening socket. The client table is guarded like the service table
// (conn_table.h): the senders hold a slot while they send on it, and a broken connection's socket
// closes once its last user lets it go.
//
// Results are 0 for success and 1 for failure unless stated otherwise.
#ifndef NORVANE_SERVICELINK_PLUGIN_CHANNEL_H
#define NORVANE_SERVICELINK_PLUGIN_CHANNEL_H

#include <cstdint>

#include "platform/core/qel_socket.h"
#include "servicelink/conn_table.h"
#include "servicelink/plugin_records.h"

// The plug-in's requests (the message code of its packets), as the plug-in thread receives them;
// any other code is delivered as PLUGIN_EVENT_NONE.
enum PluginEventType : uint32_t {
    PLUGIN_EVENT_NONE = 0,
    PLUGIN_EVENT_LOGIN = 1,
    PLUGIN_EVENT_LOGOUT = 2,
    PLUGIN_EVENT_START_TUNNEL = 3,
    PLUGIN_EVENT_STOP_TUNNEL = 4,
    PLUGIN_EVENT_HOST_CHECK = 5,
    PLUGIN_EVENT_CACHE_CLEAR_1 = 6,
    PLUGIN_EVENT_CACHE_CLEAR_0 = 7,
    PLUGIN_EVENT_URGENT_LOGOUT = 8,
    PLUGIN_EVENT_GET_INFO = 9,
};

// Message codes of the answers that have their own.
constexpr uint32_t PLUGIN_MSG_LOGIN_ANSWER = 1;
constexpr uint32_t PLUGIN_MSG_LOGOUT = 8;
constexpr uint32_t PLUGIN_MSG_INFO = 9;

// The largest request payload taken from the plug-in (its login request carries 768 bytes); a
// connection announcing more is dropped before anything is allocated.
constexpr uint32_t PLUGIN_PAYLOAD_MAX = 4096;
// The most of a "PLUS" packet that is sent.
constexpr uint32_t PLUGIN_SEND_MAX = 8192;
constexpr int32_t PLUGIN_LISTEN_BACKLOG = 10;
// "PLUR" wakes at least this often, with nothing to do.
constexpr uint32_t PLUGIN_SELECT_WAIT_S = 60;
// The most requests of one client that wait at once. The plug-in asks one thing at a time and
// waits for its answer; a burst of each of its nine requests, some twice, stays well below this.
constexpr uint32_t PLUGIN_QUEUED_MAX = 32;
// The connection a request came on, as ProcessPluginEventProcess names it (its serial, counted
// from 1 as connections are accepted, never that of another connection), for the answers to it;
// PLUGIN_CONN_NONE for a message that answers no request.
constexpr uint32_t PLUGIN_CONN_NONE = 0;
// The task event that releases "PLUR" once the listening socket exists.
constexpr uint32_t PLUGIN_RECV_START_EVENT = 1;

// The channel's state: the listening socket and the port it is bound to, the number of occupied
// client slots, and the slots. A slot gets its socket when a connection is accepted, and its
// marks and type from the first packet that arrives on it.
struct PluginLinkState {
    QEL_SOCKET iListenSock;
    uint32_t uiListenPort;
    uint32_t uiClientCount;
    SocketConnect astClient[LINK_CONNECT_MAX];
};

// Forgets the channel's state and creates "PLUG": 0, or 1 (a channel already started, or the
// task cannot be created).
uint32_t ProcessCreatePluginThread(void);
// Task entry of "PLUG": the queues, the tasks, the listener; then it ends.
void ProcessPluginThread(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3);
uint32_t ProcessPluginQueueInit(void);
uint32_t ProcessPluginThreadInit(void);
// Listens on 127.0.0.1 at the first port that can be bound from usFirstPort up to 65535, and
// releases "PLUR".
uint32_t PluginListen(uint16_t usFirstPort);

// Task entry of "PLUR": accepts, receives and closes until a select fails or the program exits.
void ProcessPluginRecvThread(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2,
                             uintptr_t uvArg3);
// Fills the read set with the listening socket and every occupied client slot's socket, and holds
// those slots; their copies go to pstHeld (room for LINK_CONNECT_MAX) and their number is
// returned. The caller lets them go with PluginConnectRelease.
uint32_t ProcessPluginSocketInit(QEL_SOCKET iListenSock, QEL_FD_SET *pstSet,
                                 SocketConnect *pstHeld);
// Accepts the waiting connection when the listening socket is in the ready set and keeps it when
// its client is a program of root or of this user (closed unread otherwise, logged); the new
// highest socket while any client is connected, else the listening socket.
QEL_SOCKET PluginAcceptConnection(QEL_SOCKET iListenSock, const QEL_FD_SET *pstReady,
                                  QEL_SOCKET iMaxFd);
// Reads what has arrived on a held slot's socket, without waiting, up to the end of the packet
// under way (its header's length above PLUGIN_PAYLOAD_MAX drops the connection). A packet that is
// complete names the slot and, when it is an asynchronous packet for the client, waits for the
// plug-in thread marked as its connection's: in "PLUF", or kept back behind the connection's
// request there (dropped, logged, when the connection has PLUGIN_QUEUED_MAX requests waiting
// already or there is no room): its payload length; 0 while the packet is incomplete; -1 when the
// connection must be dropped.
int32_t ProcessReceivePluginPacketProc(SocketConnect *pstSlot);
// Names the slot of pstSlot's socket from the header (pvHead: a packet's 24 bytes) unless it has
// a connection type already, and copies the slot back to pstSlot. 1 on a null argument.
uint32_t SavePluginSocketConnect(SocketConnect *pstSlot, const void *pvHead);
// Takes the slot's socket out of the read set and breaks the connection (its socket closes once
// its last user lets it go); the slot is free from then on.
void PluginConnectionClose(const SocketConnect *pstSlot, QEL_FD_SET *pstSet);
// Lets a slot held by ProcessPluginSocketInit go.
void PluginConnectRelease(QEL_SOCKET iSock);

// Waits for one request in "PLUF" and decodes it into its PluginEventType. A login request's
// payload (at most 768 bytes) is copied to pvPayload (768 bytes) and the rest of it zeroed; a
// request without payload leaves the buffer alone. *puiConn (when given) names the connection it
// came on, for its answers (PLUGIN_CONN_NONE for the link's own wake-up packet). The next request
// that connection has kept back goes into "PLUF", behind those of the others. 0, or 1 (null
// argument, failed read).
uint32_t ProcessPluginEventProcess(uint32_t *puiEventType, void *pvPayload,
                                   uint32_t *puiConn = nullptr);

// The answers: 0 when the packet went out whole, 1 otherwise (no such plug-in connection, or one
// that could not take it at once: that connection is closed). The tip, the information and the
// login answer go to the connection uiConn of the request they answer while it is live and the
// plug-in's, and to no other (for PLUGIN_CONN_NONE, a tip that answers no request, the first
// plug-in connection); the logout notice always to the first plug-in connection. The records are
// as the caller filled them, in host order.
uint32_t ProcessSendTipToPlugin(uint32_t uiCode, const PluginTipMessage *pstTip, uint32_t uiConn);
uint32_t ProcessSendInfoToPlugin(const PluginInfoMessage *pstInfo, uint32_t uiConn);
uint32_t ProcessSendLoginRetToPlugin(const PluginLoginAnswer *pstAnswer, uint32_t uiConn);
uint32_t ProcessSendLoginoutToPlugin(void);

// The socket of the first live client slot whose source is the mark, which must be the plug-in's
// (3), with that connection type; -1 (with a log line) when there is none.
QEL_SOCKET SupportGetConnectFdBySource(uint32_t uiMark, uint32_t uiConnType);
// The socket of the first live client slot whose source is the header's destination and whose
// type is the header's; -1 (with a log line) when there is none.
QEL_SOCKET GetPluginSocketConnect(const void *pvHead);

// Task entry of "PLUS": forwards what is written to "PLUS" until the program exits.
void PluginSendThread(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3);

// Breaks every client connection (each socket closes once its last user lets it go).
void ProcessPluginSocketClose(void);
// For the end of the link: shuts the listening socket down and releases "PLUR", so that it wakes,
// sees the exiting flag and ends.
void PluginChannelWake(void);

// A copy of the channel's state as lookups see it (broken slots left out), and the number of
// client connections whose first packet came from the plug-in.
void PluginLinkStateGet(PluginLinkState *pstState);
uint32_t PluginCountGet(void);
// The requests of every connection waiting for the plug-in thread.
uint32_t PluginWaitingCountGet(void);

// Test-only: closes the listening socket and every client socket and forgets the channel's
// state. Only once its tasks have ended.
void PluginStateTestReset(void);

#endif
