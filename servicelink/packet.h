// The bottom of the service link ("PUB" in its log texts): builds and reads packet headers, opens
// loopback connections, receives whole packets, performs the synchronous send-and-receive of every
// engine request, sends without waiting, hands packets between tasks through the runtime's queues
// and creates the link's tasks. It keeps no state; the connection tables live above it.
//
// A received packet is one QEL_Malloc buffer: the 24 header bytes as they arrived, the payload,
// and one NUL behind it, so a text payload is always terminated. The receiver frees it with
// QEL_Free. A payload above PACKET_PAYLOAD_MAX is refused before anything is allocated.
//
// Results are 0 for success and 1 for failure unless stated otherwise.
#ifndef NORVANE_SERVICELINK_PACKET_H
#define NORVANE_SERVICELINK_PACKET_H

#include <cstdint>

#include "platform/core/qel_socket.h"
#include "platform/sched/qel_queue.h"
#include "platform/sched/qel_task.h"
#include "servicelink/packet_head.h"

// The allocator's module identifier of the link's buffers.
constexpr uint32_t LINK_MEM_MID = 0;

// A 32-bit word in big-endian order at the address, and back.
void PubPutBe32(uint8_t *pucAt, uint32_t uiValue);
uint32_t PubGetBe32(const uint8_t *pucAt);
// Writes the six header words in big-endian order; the length word is uiTotalLen - 24. 1 (and a
// log line) for a null buffer or a total below 24.
uint32_t PubBuildHead(void *pvHead, uint32_t uiSrcMark, uint32_t uiDstMark, uint32_t uiConnType,
                      uint32_t uiModule, uint32_t uiMsgCode, uint32_t uiTotalLen);
// The header of a packet's first 24 bytes, in host order.
PacketHead PubHeadGet(const void *pvPacket);
// How a connect ended.
enum class PubConnectEnd : uint32_t {
    CONNECTED,  // the socket is handed out (blocking, as every socket of the link)
    FAILED,     // refused, or a call failed, or pfnGiveUp said so
    TIMED_OUT,  // the deadline passed first (the peer never answered)
};
// A TCP connection to 127.0.0.1 at the port, made before the monotonic deadline (HostClockMonoMs;
// UINT64_MAX: none). The wait calls the calling thread's wait hook (link_wait.h) between slices,
// and asks pfnGiveUp (may be null) after each call of it. A connect that does not end in time is
// dropped.
PubConnectEnd PubConnectLocalUntil(uint16_t usPort, uint64_t ullDeadlineMs, bool (*pfnGiveUp)(void),
                                   QEL_SOCKET *piSock);
// SO_RCVTIMEO / SO_SNDTIMEO in milliseconds (0 waits for ever): 0 or -1.
int32_t PubSetRecvTimeout(QEL_SOCKET iSock, uint32_t uiMs);
int32_t PubSetSendTimeout(QEL_SOCKET iSock, uint32_t uiMs);
// Receives one whole packet into a new buffer: the payload length, or -1 (closed connection,
// receive error, a payload length above the limit, no memory; no buffer is handed out then).
int32_t PubRecvPacket(QEL_SOCKET iSock, uint8_t **ppucPacket);
// The same for a peer whose packets are smaller: a payload length above uiPayloadMax (at most
// PACKET_PAYLOAD_MAX) is refused with a log line before anything is allocated.
int32_t PubRecvPacketMax(QEL_SOCKET iSock, uint8_t **ppucPacket, uint32_t uiPayloadMax);
// How a receive that ends at a deadline ended.
enum class PubRecvEnd : uint32_t {
    PACKET,   // one whole packet, handed out
    NONE,     // the deadline passed before any byte of the next packet arrived
    DROPPED,  // a packet the link refuses (its length above the limit, or no memory for it) was
              // read to its end and thrown away: the stream is at the start of the next packet
    CUT,      // the deadline passed inside a packet, or a send stopped inside the request: what
              // follows on the stream is no longer the start of a packet
    BROKEN,   // the peer closed the connection, or a call failed
};
// Receives one whole packet before the monotonic deadline (HostClockMonoMs; UINT64_MAX: none)
// into a new buffer, which is handed out with PACKET only. The wait calls the calling thread's
// wait hook (link_wait.h) between slices. A payload length above PACKET_PAYLOAD_MAX is refused
// with a log line before anything is allocated, and the payload is then read to its end within
// the deadline and thrown away, so that nothing of it is ever read as a packet of its own. The
// socket's receive time-out is not used and stays as it was.
PubRecvEnd PubRecvPacketUntil(QEL_SOCKET iSock, uint64_t ullDeadlineMs, uint8_t **ppucPacket);
// Sends the whole request (its send bounded by the deadline too; the socket's send time-out is 0
// again afterwards), then receives one packet as PubRecvPacketUntil and hands it out with its
// total length (header included). The reply is whatever packet arrives next.
PubRecvEnd PubSyncSendRecvUntil(QEL_SOCKET iSock, const void *pvRequest, uint32_t uiRequestLen,
                                uint64_t ullDeadlineMs, uint8_t **ppucReply, uint32_t *puiReplyLen);
// As PubSyncSendRecvUntil with a deadline uiTimeoutMs from now (0: none): 0 with the reply, or
// 1. The socket's receive time-out is 0 afterwards.
uint32_t PubSyncSendRecv(QEL_SOCKET iSock, const void *pvRequest, uint32_t uiRequestLen,
                         uint8_t **ppucReply, uint32_t *puiReplyLen, uint32_t uiTimeoutMs);
// Sends all uiLen bytes: uiLen, or -1.
int32_t PubSendPacket(QEL_SOCKET iSock, const void *pvPacket, uint32_t uiLen);
// Copies the packet and queues the copy, waiting while the queue is full.
uint32_t PubQueueWrite(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen);
// The same, but the wait while the queue is full asks pfnGiveUp every few tens of milliseconds
// and ends (1, the copy freed, no log line) once it says so. uiMark travels beside the copy in the
// queue message (its last word): the writer's note of the moment the packet was queued, which
// PubQueueReadMarked hands out. Every other write but PubQueueTryWriteMarked marks 0.
uint32_t PubQueueWriteUnless(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen,
                             bool (*pfnGiveUp)(void), uint32_t uiMark);
// The same without waiting: 1 at once when the queue is full (or does not exist).
uint32_t PubQueueTryWrite(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen);
// As PubQueueTryWrite, marked as PubQueueWriteUnless marks.
uint32_t PubQueueTryWriteMarked(uint32_t uiQueueId, const void *pvPacket, uint32_t uiLen,
                                uint32_t uiMark);
// Waits for one queued packet and hands out its copy (the reader frees it).
uint32_t PubQueueRead(uint32_t uiQueueId, uint8_t **ppucPacket);
// As PubQueueRead, with the copy's length too.
uint32_t PubQueueReadMsg(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen);
// As PubQueueReadMsg without a log line of its own: a failure's error code goes to *piError
// (when given), for a caller that knows whether the failure is one (a queue deleted at exit).
uint32_t PubQueueReadMsgQuiet(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen,
                              int32_t *piError);
// As PubQueueReadMsg, with the packet's mark (puiLen and puiMark may be null).
uint32_t PubQueueReadMarked(uint32_t uiQueueId, uint8_t **ppucPacket, uint32_t *puiLen,
                            uint32_t *puiMark);
// A four-character task of priority 0 with the default stack; uvArg is its first argument word.
uint32_t PubTaskCreate(const char *pscName, uintptr_t uvArg, QEL_TaskEntryFunc pfnEntry,
                       uint32_t *puiTaskId);

#endif
