// The relative-timer kernel: every running timer of the runtime sits in one hashed timer wheel of
// 1024 slots and is expired tick by tick on the TICK task.
//
// A timer D ticks away (D >= 1) and due at tick T = cursor + D gets the due code
// (T AND (N - 1)) + ((D - 1) AND NOT (N - 1)): its slot plus its whole turns times N. Timers within
// one turn (D <= N) wait unsorted in their slot's short list; the others wait in the slot's long
// list, sorted by due time, where the first node keeps its absolute turns and every later node
// only the difference from the node before it, so that a pass over a slot touches just the first
// node. Among long-list timers due at the same tick the one inserted last usually comes first.
//
// Nodes come from a pool that grows in blocks and never shrinks. Kinds 1 and 2 call their own
// callback (kind 1 with the kernel lock held, kind 2 with it released); kind 3 nodes belong to the
// timer layer and are handed to its message handler with the lock released.
//
// Lock order: the timer layer's lock, then the kernel lock. Failures become the thread's last
// error and are reported to QEL_LogRecord.
#ifndef NORVANE_PLATFORM_SCHED_QEL_RELTMRKNL_H
#define NORVANE_PLATFORM_SCHED_QEL_RELTMRKNL_H

#include <atomic>
#include <cstddef>
#include <cstdint>

// Configuration.
constexpr uint32_t QEL_RELTMR_HASBIT = 10;  // the wheel has 2^hasBit slots (valid 1 to 31)
constexpr uint32_t QEL_RELTMR_HASBIT_MAX = 31;
constexpr uint32_t QEL_RELTMR_SLOT_NUM = 1u << QEL_RELTMR_HASBIT;  // N = 1024
constexpr uint32_t QEL_RELTMR_NO_POOL = 2000;     // the pool starts with this + 1 nodes
constexpr uint32_t QEL_RELTMR_POOL_GROW = 10000;  // nodes added when the last free one is taken
constexpr uint32_t QEL_RELTMR_BALANCE_THRESHOLD = 1000;  // timers per list, when balancing is on
constexpr uint32_t QEL_RELTMR_BALANCE_MOVES = 2;  // at most this many one-tick moves per insert

// Kinds of node.
enum : uint32_t {
    QEL_RELTMR_KIND_CBK_LOCKED = 1,    // callback runs with the kernel lock held
    QEL_RELTMR_KIND_CBK_UNLOCKED = 2,  // callback runs with the kernel lock released
    QEL_RELTMR_KIND_MSG = 3,           // timer-layer item, handed to the message handler
};

// Mode flags.
enum : uint8_t {
    QEL_RELTIMER_LOOP = 0x01,
    QEL_RELTIMER_CBK = 0x02,               // callback (else message)
    QEL_RELTIMER_ONE_TIMEOUT_MSG = 0x04,   // one time-out message in queue
    QEL_RELTIMER_CYCLE_RECORD = 0x08,      // catch-up: fire once, remember the missed periods
    QEL_RELTIMER_CYCLE_COMPENSATE = 0x10,  // catch-up: fire once per missed period
};

// States.
enum : uint8_t {
    QEL_RELTMR_DELETED = 85,
    QEL_RELTMR_IDLE = 90,
    QEL_RELTMR_TICKING = 165,
    QEL_RELTMR_OUT = 170,
    QEL_RELTMR_PAUSEING = 171,
    QEL_RELTMR_OUTSEND = 172,
    QEL_RELTMR_PAUSED = 174,
    QEL_RELTMR_DELETED_INQ = 175,
};

// The handle word of a node in the pool.
constexpr uint32_t QEL_RELTMR_POOL_HANDLE = 0xFFFF;
// Words of the user area of a node.
constexpr uint32_t QEL_RELTMR_USER_WORDS = 5;

struct RelTimerNode;
typedef RelTimerNode *QEL_RELTMR_HANDLE;
// The callback of kinds 1 and 2 (called with its node) and the message handler of kind 3.
typedef void (*QEL_ReltmrCallback)(RelTimerNode *pstNode);
// Handles one batch of expired nodes (the kernel installs qelRelTmTimeoutProc).
struct RelTimerList;
typedef void (*QEL_ReltmrExpiryHandler)(RelTimerList *pstExpired);

struct RelTimerNode {
    uint32_t uiKind;
    uint32_t uiReserved;
    RelTimerNode *pstNext;  // slot list, expired list or pool
    RelTimerNode *pstPrev;
    RelTimerNode *pstAllNext;  // list of all timers (statistics)
    RelTimerNode *pstAllPrev;
    uint32_t uiHandle;  // owner's module handle; QEL_RELTMR_POOL_HANDLE in the pool
    QEL_ReltmrCallback pfnCallback;
    uint32_t uiLength;   // milliseconds
    uint32_t uiPeriod;   // ticks (length / 10)
    uint32_t uiCatchUp;  // periods missed at the last expiry (catch-up modes)
    uint32_t uiDueTick;  // absolute due tick (catch-up modes)
    uint32_t uiDueCode;  // slot + turns * N in the wheel; in a long list the turns are relative
    QEL_RELTMR_HANDLE *phOwner;  // where the owner keeps its handle; cleared on release
    uint8_t ucMode;
    // 1 from the tick that expired the node until its expiry was handled: the node's link then
    // belongs to the expiry batch, so nobody may put it anywhere else (kind 3: until the message
    // handler lets go of it, under the kernel lock).
    uint8_t ucInBatch;
    uint8_t ucState;
    uint8_t ucDelFlag;         // used by the timer layer
    uint32_t uiList;           // 1 in a long list, 0 in a short list
    uint32_t uiKeep;           // kind-1 message timers: become DELETED instead of being released
    RelTimerNode *pstHdlNext;  // the owner handle's list
    RelTimerNode *pstHdlPrev;
    uintptr_t auvUser[QEL_RELTMR_USER_WORDS];  // owned by the creator
};

struct RelTimerSlot {
    RelTimerNode *pstShort;  // first node of the short ring; null when empty
    RelTimerNode *pstLong;   // first node of the long ring; null when empty
    uint32_t uiLongSum;      // absolute due code of the long list's last node
    uint32_t uiShortNum;
    uint32_t uiLongNum;
};

// A batch of nodes chained through pstNext, in expiry order.
struct RelTimerList {
    RelTimerNode *pstHead;
    RelTimerNode *pstTail;
};

// A wheel and its clock. The runtime has one; tests may build their own.
struct RelTimerWheel {
    RelTimerSlot *pstSlots = nullptr;
    uint32_t uiHasBit = QEL_RELTMR_HASBIT;
    uint32_t uiSlotNum = QEL_RELTMR_SLOT_NUM;
    uint32_t uiCursor = 0;                // the last processed tick
    std::atomic<uint32_t> uiTickPass{0};  // ticks VCLK counted that are not yet processed
    uint32_t uiBalanceOn = 0;
    uint32_t uiBalanceThreshold = QEL_RELTMR_BALANCE_THRESHOLD;
    uint32_t uiArmed = 0;  // nodes in the slot lists
    // The ticks by which the clock is ahead of the cursor; null: the tick pass alone. The runtime's
    // wheel adds the ticks that VCLK, asleep, has not counted yet.
    uint32_t (*pfnAhead)(const RelTimerWheel *pstWheel) = nullptr;
};

// The wheel's own operations, on any wheel; the caller serialises them.
// Inserts with the node's period (or its catch-up due tick) and sets it TICKING.
void qelRelTmWheelInsertIn(RelTimerWheel *pstWheel, RelTimerNode *pstNode);
// Takes the node out of its slot list, keeping the other nodes' due ticks; clears its links.
void qelRelTmWheelRemoveFrom(RelTimerWheel *pstWheel, RelTimerNode *pstNode);
// Advances the cursor by uiTicks (lowering the tick pass by as much, not below 0) and appends
// every node that expires, set OUT, to pstExpired in expiry order.
void qelRelTmWheelAdvance(RelTimerWheel *pstWheel, uint32_t uiTicks, RelTimerList *pstExpired);
// Remaining ticks of a TICKING node: 0 and the ticks; -1 when the node is not in its list.
uint32_t qelRelTmWheelRemainGet(const RelTimerWheel *pstWheel, const RelTimerNode *pstNode,
                                uint32_t *puiTicks);
// The due code of a timer D ticks away from the wheel's cursor.
uint32_t qelRelTmDueCode(const RelTimerWheel *pstWheel, uint32_t uiDelay);
// How many ticks past the cursor the earliest node expires: 0 and the ticks, or -1 for an empty
// wheel.
uint32_t qelRelTmWheelNextDue(const RelTimerWheel *pstWheel, uint32_t *puiTicks);

// Takes the first node off a batch; null when it is empty.
RelTimerNode *qelRelTmListPop(RelTimerList *pstList);
// Appends a node (its links cleared first) at the end of a batch.
void qelRelTmListAppend(RelTimerList *pstList, RelTimerNode *pstNode);
// Sets a node's length in milliseconds and its period in ticks.
void qelRelTmLengthSet(RelTimerNode *pstNode, uint32_t uiLengthMs);

// Start-up (once; a second call returns 0): lock, wheel, pool, dispatcher entry, statistics
// handle module, VCLK's tick-pass hook. 0, 22, 12 or the failing step's result.
uint32_t qelRelTmKnlInit(void);

// The runtime's wheel, under the kernel lock (the caller holds it).
void qelRelTmWheelInsert(RelTimerNode *pstNode);
void qelRelTmWheelRemove(RelTimerNode *pstNode);
// The kernel lock: taken again by its holder; callbacks of kind 1 run inside it.
void qelRelTmLock(void);
void qelRelTmUnlock(void);
// Remaining ticks of a TICKING node of the runtime's wheel (caller holds the kernel lock).
uint32_t qelRelTmRemainTicksGet(const RelTimerNode *pstNode, uint32_t *puiTicks);

// The every-tick dispatcher entry (TICK task) and its millisecond form.
void qelRelTmTickProc(uint32_t uiTicks);
void qelRelTmTickProcMs(uint32_t uiMilliSecs);
// VCLK's tick-pass hook.
void qelRelTmUpdateTickPass(uint32_t uiTicks);
// The expiry handler: fires, re-inserts or releases each node of the batch.
void qelRelTmTimeoutProc(RelTimerList *pstExpired);
// Installs the handler of kind-3 nodes (the timer layer's); null removes it.
void qelRelTmMsgHandlerSet(QEL_ReltmrCallback pfnHandler);
// Stop inside the kernel lock (see QEL_ReltmrStop).
uint32_t qelRelImpTimerStop(RelTimerNode *pstNode);
// Releases a node to the pool: IDLE, owner's handle cleared, out of the statistics.
void qelRelTmNodeRelease(RelTimerNode *pstNode);
// The state's name ("TICKING", ...; "ERROR" for an unknown value).
const char *qelRelTmStateName(uint32_t uiState);
// The mode's name as the listings show it.
const char *qelRelTmModeName(uint32_t uiMode);

// The node pool.
uint32_t qelRelTmPoolAdd(uint32_t uiCount);
// Hands out a node's user area: 0, 22 for null, 12 when the pool cannot grow.
uint32_t QEL_ReltmrNodeAlloc(void **ppvUser);
// Gives a node back by its user area: modes 0 and 1 put it at the pool's tail (a node is part of
// a pool block, so its memory cannot go back to the partition on its own); any other mode is
// returned as the result; 22 for null.
uint32_t QEL_ReltmrNodeFree(uint32_t uiMode, void *pvUser);
// Free nodes in the pool.
uint32_t qelRelTmPoolFreeNumGet(void);

// Starts a kind-1 or kind-2 timer: a pool node with the given mode, length and callback, counted
// under the owner's module handle, is inserted into the wheel and its handle stored in *phTm.
// auvUser (may be null) fills the user area. 0; 22; 12.
uint32_t QEL_ReltmrStart(QEL_RELTMR_HANDLE *phTm, uint32_t uiKind, uint8_t ucMode,
                         uint32_t uiLengthMs, QEL_ReltmrCallback pfnCallback, uint32_t uiHandle,
                         const uintptr_t *puvUser);

// Operations on a kernel timer through its owner's handle; 0, or 22 (or -1 where said).
uint32_t QEL_ReltmrStop(QEL_RELTMR_HANDLE *phTm);
uint32_t QEL_ReltmrPause(QEL_RELTMR_HANDLE *phTm);
uint32_t QEL_ReltmrResume(QEL_RELTMR_HANDLE *phTm);
uint32_t QEL_ReltmrRestart(QEL_RELTMR_HANDLE *phTm);
uint32_t QEL_ReltmrResize(QEL_RELTMR_HANDLE *phTm, uint32_t uiLengthMs);
uint32_t QEL_ReltmrRemainTimeGet(QEL_RELTMR_HANDLE *phTm, uint32_t *puiTicks);
uint32_t QEL_ReltmrStatusGet(QEL_RELTMR_HANDLE hTm, uint32_t *puiStatus);

// One record of QEL_ReltmrBaseInfoGet.
struct ReltmrBaseInfo {
    uint32_t uiLength;
    QEL_ReltmrCallback pfnCallback;
    uintptr_t auvParam[2];  // the first two words of the user area
    uint32_t uiMode;
    uint32_t uiState;
};
// Copies up to *puiCount records of the list of all timers; *puiCount becomes the number copied.
uint32_t QEL_ReltmrBaseInfoGet(uint32_t *puiCount, ReltmrBaseInfo *pReltmrInfo);
uint32_t QEL_ReltmrNumGet(void);

// Statistics of the kernel.
struct ReltmrStat {
    uint32_t uiTimerNum;  // timers started and not yet released
    uint32_t uiStartNum;
    uint32_t uiStopNum;
    uint32_t uiPeakNum;
};
uint32_t qelRelTmStatGet(ReltmrStat *pstStat);

// The listings (printed through QEL_ShowPrint): type 0 or unknown prints the help text.
uint32_t QEL_ReltmrShow(uint32_t uiType, uintptr_t uvP1, uintptr_t uvP2, uintptr_t uvP3);
// Timers per module handle.
uint32_t QEL_ReltmrShowByPid(void);

#endif
