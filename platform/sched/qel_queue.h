// Message queues: bounded rings of fixed-size message slots with a name, an id (QueueId, 1 up)
// and a mode. On a synchronous queue (SYN) readers wait while it is empty and writers while it is
// full, with a time limit; on an asynchronous one (ASY) nobody waits. A message goes in at the
// tail or in front of the next one to be read (urgent). Two interfaces lead to the same core: the
// native one (QEL_Queue*) and the four-character one (QEL_V1Queue*), whose messages are always
// 16 bytes and whose four-character names are kept in a name registry.
//
// Any thread may use a queue, task or not. Every operation runs under the queue's own lock;
// waits happen with no lock held. A queue deleted while threads wait in it is finished by the
// last of them, each of which returns QEL_QUE_EDELETED.
#ifndef NORVANE_PLATFORM_SCHED_QEL_QUEUE_H
#define NORVANE_PLATFORM_SCHED_QEL_QUEUE_H

#include <cstddef>
#include <cstdint>

#include "platform/sched/qel_event.h"

// Configuration.
constexpr uint32_t QEL_DEFAULT_QUEUE_SIZE = 768;  // slots when a creator gives length 0
constexpr uint32_t QEL_QUE_PCB_INITNUM = 300;     // control blocks of the table's first page
constexpr uint32_t QEL_QUE_PCB_NEWPGNUM = 50;     // control blocks per growth step
constexpr uint32_t QEL_QUE_PCB_NEWPGNUM_MAX = 4096;
// The first page and 31 growth pages: 300 + 31 * 50 = 1850 queues at the most.
constexpr uint32_t QEL_QUE_MAX_NUM = QEL_QUE_PCB_INITNUM + 31 * QEL_QUE_PCB_NEWPGNUM;
// The id map: pages of 512 control-block pointers, enough pages for every possible id.
constexpr uint32_t QEL_QUE_MAP_PAGE_SLOTS = 512;
constexpr uint32_t QEL_QUE_MAP_PAGES = QEL_QUE_MAX_NUM / QEL_QUE_MAP_PAGE_SLOTS + 1;
constexpr uint32_t QEL_QUE_NAME_LEN = 16;  // 15 characters and the terminator
// Bounds of a ring: a slot is a 32-bit stored length and the message bytes, and the whole ring
// must stay below 4 GiB.
constexpr uint32_t QEL_QUE_SLOT_HEADER = 4;
constexpr uint32_t QEL_QUE_MAX_MSG_SIZE = 0xFFFFFFFAu;
constexpr uint64_t QEL_QUE_MAX_RING_BYTES = 4294967155ull;

// Modes (combined bits).
enum : uint16_t {
    QEL_QUE_MODE_PRIO = 1,
    QEL_QUE_MODE_FIFO = 2,
    QEL_QUE_MODE_ASY = 4,
    QEL_QUE_MODE_SYN = 8,
};

// Operation words of the core read and write.
enum : uint32_t {
    QEL_QUE_SYN = 16,    // wait while empty or full; any value but QEL_QUE_ASY waits
    QEL_QUE_ASY = 32,    // never wait
    QEL_QUE_HEAD = 64,   // write in front of the next message to be read
    QEL_QUE_TAIL = 128,  // write at the tail; any value but QEL_QUE_HEAD is the tail
};

// Flags of QEL_QueueCreate.
enum : uint32_t {
    QEL_QUE_CREATE_FIFO = 0,
    QEL_QUE_CREATE_PRIO = 1,
};

// Flags of the four-character interface (QEL_WAIT of qel_event.h waits).
constexpr uint32_t QEL_URGENT = 0x10000000u;
constexpr uint32_t QEL_V1_QUE_FLAG_PRIO = 1;
constexpr uint32_t QEL_V1_QUE_FLAG_SYN = 8;
constexpr uint32_t QEL_V1_QUE_MSG_SIZE = 16;
constexpr uint32_t QEL_V1_QUE_NAME_LEN = 4;
constexpr uint32_t QEL_QUE_NAME_REG_NUM = 300;

// Module codes (module 0x2005).
constexpr uint32_t QEL_QUE_EEMPTY = 0x20051064u;
constexpr uint32_t QEL_QUE_EREADTIMEOUT = 0x20051065u;
constexpr uint32_t QEL_QUE_EFULL = 0x20051066u;
constexpr uint32_t QEL_QUE_EWRITETIMEOUT = 0x20051067u;
constexpr uint32_t QEL_QUE_EDELETED = 0x20051068u;

// The id of no queue, and of all queues for QEL_QueuePeakLenReset.
constexpr uint32_t QEL_QUE_ID_INVALID = 0xFFFFFFFFu;

// The 16-byte message that the service link passes through its queues: a heap copy of a whole
// packet that the reader frees, and the packet's length. The pointer keeps the record at 16
// bytes on a 64-bit build; the last word is the writer's mark (0 unless it gives one).
struct QueueMsg {
    void *pvPacket;
    uint32_t uiLength;
    uint32_t uiReserved;
};
static_assert(sizeof(QueueMsg) == QEL_V1_QUE_MSG_SIZE, "a queue message is 16 bytes");
static_assert(offsetof(QueueMsg, uiLength) == 8 && offsetof(QueueMsg, uiReserved) == 12,
              "queue message offsets");

// Hooks.
typedef void (*QEL_QueueLatencyHook)(uint32_t uiQueueId, uint32_t uiLatencyTicks);
typedef void (*QEL_V1QueueReadHook)(uint32_t uiQueueId, const void *pvBuffer, uint32_t uiFlags,
                                    uint32_t uiTimeoutMs, uint32_t uiResult);
// Name registry: register (name or null, 16-byte buffer): 0 or -1; release (queue id): 0 or -1;
// table initialisation: 0 or -1.
typedef int32_t (*QEL_QueueNameRegHook)(const char *pscName, char *pscNameBuf);
typedef int32_t (*QEL_QueueNameRelHook)(uint32_t uiQueueId);
typedef int32_t (*QEL_QueueNameTblHook)(void);

// Start-up: the module (0, the lock's or the table's code, or 12) and the name registry.
uint32_t qelQueueInit(void);
int32_t qelQueueRcbAppend(uint32_t uiAppendNum);
int32_t YRX_QueueNameInit(void);

// Core.
uint32_t QUE_CommonCreate(const char *pscName, uint32_t uiLength, uint32_t *puiQueueId,
                          uint16_t usMode, uint32_t uiMaxMsgSize);
// Copies the next message into the buffer (at most uiLength bytes; the rest of a longer message
// is dropped) and its copied length into *puiCopied (may be null; -1 on failure).
uint32_t QUE_CommonRead(uint32_t uiQueueId, uint32_t uiTimeoutMs, void *pBuffer, uint32_t uiLength,
                        uint32_t uiOperation, uint32_t *puiCopied);
uint32_t QUE_CommonWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength,
                         uint32_t uiOperation, uint32_t uiTimeoutMs, uint32_t uiPosition);

// Native interface. Time-outs are milliseconds, 0 waits without limit.
uint32_t QEL_QueueCreate(const char *pscName, uint32_t uiLength, uint32_t *puiQueueId,
                         uint32_t uiFlags, uint32_t uiMaxMsgSize);
uint32_t QEL_QueueDelete(uint32_t uiQueueId);
// The copied length, or -1 (the reason is the thread's last error).
int32_t QEL_QueueRead(uint32_t uiQueueId, uint32_t uiTimeoutMs, void *pBuffer, uint32_t uiLength);
int32_t QEL_QueueAsynRead(uint32_t uiQueueId, void *pBuffer, uint32_t uiLength);
uint32_t QEL_QueueWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength,
                        uint32_t uiTimeoutMs);
uint32_t QEL_QueueUrgentWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength,
                              uint32_t uiTimeoutMs);
uint32_t QEL_QueueAsynWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength);
uint32_t QEL_QueueUrgentAsynWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiLength);
uint32_t QEL_QueuePeekMsg(uint32_t uiQueueId, uint32_t uiIndex, void *pBufferAddr,
                          uint32_t uiBuffersize, uint32_t *puiMsgLen);
uint32_t QEL_QueueMaxNumGet(uint32_t uiQueueId, uint32_t *puiMaxNum);
int32_t QEL_QueueMsgNumGet(uint32_t uiQueueId);
uint32_t QEL_QueueNameGet(uint32_t uiQueueId, char *pscName);
uint32_t QEL_QueuePeakLenReset(uint32_t uiQueueId);
uint32_t QEL_QueuePeakLenGet(uint32_t uiQueueId, uint32_t *puiPeak);
uint32_t QEL_QueueExist(uint32_t uiQueueId);
uint32_t QEL_QueIdCheck(uint32_t uiQueueId);
uint32_t QEL_QueueIdGet(const char *pscName);
uint32_t qelQueueLiveNumGet(void);
// How many readers and writers are inside a wait on an active queue, read under its lock, so that
// a caller can wait until its threads are blocked: 0, or 22 for a null out pointer or a queue that
// is not active.
uint32_t qelQueueWaitersGet(uint32_t uiQueueId, uint32_t *puiReaders, uint32_t *puiWriters);
uint32_t QEL_QueueCountGet(void);
uint32_t QEL_QueueLatencyHookSet(QEL_QueueLatencyHook pfnHook);
uint32_t QEL_QueueInfoShow(uint32_t uiQueueId, void *pvShow);

// Four-character interface.
uint32_t QEL_V1QueueCreate(const char *pscName, uint32_t uiLength, uint32_t uiFlags,
                           uint32_t *puiQueueId);
uint32_t QEL_V1QueueDelete(uint32_t uiQueueId);
uint32_t QEL_V1QueueIdGet(const char *pscName, uint32_t *puiQueueId);
uint32_t QEL_V1QueueRead(uint32_t uiQueueId, void *pBuffer, uint32_t uiFlags, uint32_t uiTimeoutMs);
uint32_t QEL_V1QueueWrite(uint32_t uiQueueId, const void *pMsg, uint32_t uiFlags,
                          uint32_t uiTimeoutMs);
uint32_t QEL_V1QueuePeek(uint32_t uiQueueId, uint32_t uiIndex, void *pBuffer);
uint32_t QEL_V1QueueMaxNumGet(uint32_t uiQueueId, uint32_t *puiMaxNum);
uint32_t QEL_V1QueueMsgNumGet(uint32_t uiQueueId, uint32_t *puiMsgNum);
uint32_t QEL_V1QueueReadHookSet(QEL_V1QueueReadHook pfnHook);
QEL_V1QueueReadHook QEL_V1QueueReadHookGet(void);
uint32_t QEL_V1QueueNameHooksSet(QEL_QueueNameRegHook pfnRegister, QEL_QueueNameRelHook pfnRelease,
                                 QEL_QueueNameTblHook pfnTableInit);

// The registry's defaults.
int32_t YRX_QueueNameRegister(const char *pscName, char *pscNameBuf);
int32_t YRX_QueueNameRelease(uint32_t uiQueueId);
int32_t YRX_QueueNameTableAlloc(void);

#endif
