// The receive task "RECV": it watches the asynchronous connections of the service table (the
// service's and the engine's events), copies every packet addressed to the client into the queue
// "FAST", and turns a broken connection into the one connection-lost packet of the program run.
// On the Qt side the urgent-event thread takes the packets out of "FAST" with
// ProcessUrgentEventProcess. The task "SEND" forwards what is written to the queue "SEND".
#ifndef NORVANE_SERVICELINK_RECV_TASK_H
#define NORVANE_SERVICELINK_RECV_TASK_H

#include <cstdint>

#include "platform/core/qel_socket.h"
#include "servicelink/link_state.h"

// What an urgent packet means to the Qt side.
enum UrgentEventType : uint32_t {
    URGENT_EVENT_NONE = 0,
    URGENT_EVENT_LOGOUT = 1,
    URGENT_EVENT_NO_ACTION = 2,
    URGENT_EVENT_RECONNECT_FAILED = 3,
    URGENT_EVENT_IPSEC_STATUS = 4,
    URGENT_EVENT_ADAPTER_ERROR = 5,
    URGENT_EVENT_DHCP_ERROR = 6,
    URGENT_EVENT_EXIT = 7,
};

// The task event that releases "RECV" once the service check has connected.
constexpr uint32_t LINK_RECV_START_EVENT = 1;

// Task entries of "RECV" and "SEND". Both end when the link is lost or the program exits.
void ProcessReceiveThread(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3);
void ProcessSendThread(uintptr_t uvArg0, uintptr_t uvArg1, uintptr_t uvArg2, uintptr_t uvArg3);

// Fills the read set with the socket of every live type 2 slot (each once, at most 64), raises
// the highest socket, and holds each slot it took; their copies go to pstHeld (room for
// LINK_CONNECT_MAX) and their number is returned. The caller releases them.
uint32_t ProcessSocketInit(QEL_FD_SET *pstSet, QEL_SOCKET *piMaxFd, SocketConnect *pstHeld);
// Receives one packet on the slot's socket and queues it in "FAST" when it is an asynchronous
// packet for the client: the payload length, or -1 when the connection must be dropped.
int32_t ProcessReceivePacketProc(const SocketConnect *pstSlot);
// Whether a received packet is an asynchronous packet for the client, the kind the link queues;
// one for someone else is logged with the text.
bool LinkPacketForClient(const uint8_t *pucPacket, const char *pscNotForUi);
// Queues a received packet (its payload length) in the queue when it is an asynchronous packet
// for the client (marked with the arrival mark when the queue is "FAST"); one for someone else is
// logged with the text and dropped, as is one of another type.
void LinkPacketForward(const uint8_t *pucPacket, int32_t iPayloadLen, LinkQueue eQueue,
                       const char *pscNotForUi);
// Posts the connection-lost packet to "FAST", unless the program is exiting or it was posted.
void ProcessPostConnectionLost(void);
// Waits for one packet in "FAST" and decodes it: 0, or 1 (null argument, failed read). The key
// and the show flag are written for an L2TP/IPSec status only.
uint32_t ProcessUrgentEventProcess(uint32_t *puiEventType, char *pscKey, uint32_t *puiShow);

// The arrival mark: the receive task queues every packet for "FAST" with the mark in force when
// the packet arrived, so that its reader, which takes one packet a second, judges an event by
// the state at its arrival rather than at its reading. The client raises it while it logs out
// on its own. Packets the link posts itself (the lost service, the wake-up) carry 0.
constexpr uint32_t URGENT_ARRIVAL_NORMAL = 0;
constexpr uint32_t URGENT_ARRIVAL_DISCONNECTING = 1;
void ProcessUrgentArrivalMarkSet(uint32_t uiMark);
uint32_t ProcessUrgentArrivalMarkGet(void);
// As ProcessUrgentEventProcess, with the packet's arrival mark.
uint32_t ProcessUrgentEventRead(uint32_t *puiEventType, char *pscKey, uint32_t *puiShow,
                                uint32_t *puiArrivalMark);

// A task that forwards what is written to its queue ("SEND", "PLUS") to the connection the
// packet's header names, until the program exits; its texts and how it finds the connection.
struct LinkForwardTask {
    LinkTask eTask;
    LinkQueue eQueue;
    uint32_t uiSendMax;  // the most of a packet that is sent
    uint32_t (*pfnHold)(const void *pvHead, QEL_SOCKET *piSock);
    void (*pfnRelease)(QEL_SOCKET iSock);
    uint32_t uiModule;          // of the progress lines
    const char *pscStart;       // before each wait
    const char *pscReadFailed;  // a failed read of the queue
    const char *pscQueueGone;   // the read woken by the shutdown deleting the queue
    const char *pscTaken;       // a packet taken (null: no line)
    const char *pscShort;       // a packet shorter than a header: "<text> of <n> bytes dropped]"
    const char *pscNoConnect;   // no connection for the packet
    const char *pscSendFailed;  // the socket error code and the socket follow
    const char *pscSent;        // sent (null: no line)
};
void LinkForwardTaskRun(const LinkForwardTask &stTask);

#endif
