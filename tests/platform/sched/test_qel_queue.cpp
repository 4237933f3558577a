/*
 * Tests message queues through two interfaces: one with byte-length messages, a maximum size
 * chosen at creation and millisecond time-outs, and the V1 interface with four-character names,
 * messages of one fixed size and QEL_WAIT or QEL_URGENT flags. The Queue fixture runs the start-up
 * steps once per process, records each id it creates and deletes those still present after each
 * test. Blocked readers and writers run on std::thread, and WaitersReach polls the queue's waiter
 * counts so the test acts only once they are really blocked.
 */
#include "platform/sched/qel_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/core/qel_errno.h"
#include "platform/sched/os_sema.h"
#include "platform/sched/support_sched_runtime.h"

namespace {

// The start-up steps the queues need, in start-up order.
void RuntimeUp() {
    // The function-local static runs the steps once however many tests call it; the clock comes
    // first, then the queue table, then the names.
    static const bool bUp = [] {
        SchedClockUp();
        EXPECT_EQ(qelQueueInit(), 0u);
        EXPECT_EQ(YRX_QueueNameInit(), 0);
        return true;
    }();
    (void)bUp;
}

class Queue : public ::testing::Test {
protected:
    void SetUp() override { RuntimeUp(); }
    void TearDown() override {
        // Skips ids a test already deleted itself.
        for (uint32_t uiId : m_vecIds) {
            if (QEL_QueueExist(uiId)) {
                (void)QEL_QueueDelete(uiId);
            }
        }
    }
    // Flags default to 0; the id is recorded for TearDown.
    uint32_t Create(uint32_t uiLength, uint32_t uiMaxSize, uint32_t uiFlags = 0) {
        uint32_t uiId = 0;
        EXPECT_EQ(QEL_QueueCreate("TestQueue", uiLength, &uiId, uiFlags, uiMaxSize), 0u);
        m_vecIds.push_back(uiId);
        return uiId;
    }
    // Same idea through V1, whose argument order is name, length, flags, then the id pointer.
    uint32_t CreateV1(const char *pscName, uint32_t uiLength, uint32_t uiFlags) {
        uint32_t uiId = 0;
        EXPECT_EQ(QEL_V1QueueCreate(pscName, uiLength, uiFlags, &uiId), 0u);
        m_vecIds.push_back(uiId);
        return uiId;
    }
    std::vector<uint32_t> m_vecIds;
};

// Sends one 4-byte word, to the front of the queue when bUrgent is set.
uint32_t WriteWord(uint32_t uiId, uint32_t uiWord, bool bUrgent = false) {
    return bUrgent ? QEL_QueueUrgentAsynWrite(uiId, &uiWord, sizeof(uiWord))
                   : QEL_QueueAsynWrite(uiId, &uiWord, sizeof(uiWord));
}

uint32_t ReadWord(uint32_t uiId) {
    uint32_t uiWord = 0;
    // Exactly 4 bytes must come back; any other count fails the test, but the word is still
    // returned.
    EXPECT_EQ(QEL_QueueAsynRead(uiId, &uiWord, sizeof(uiWord)), 4);
    return uiWord;
}

// Waits until exactly that many readers and writers are blocked in the queue.
bool WaitersReach(uint32_t uiId, uint32_t uiReaders, uint32_t uiWriters) {
    // True only when the count query succeeds and both counts match exactly, not merely reach the
    // numbers.
    return SchedWaitFor([=] {
        uint32_t uiR = 0;
        uint32_t uiW = 0;
        return qelQueueWaitersGet(uiId, &uiR, &uiW) == 0 && uiR == uiReaders && uiW == uiWriters;
    });
}

// Elapsed steady-clock time in whole milliseconds, for checking time-outs.
int64_t MsSince(std::chrono::steady_clock::time_point stStart) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 stStart)
        .count();
}

TEST_F(Queue, FifoAndUrgentOrder) {
    const uint32_t uiId = Create(8, 16);
    for (uint32_t i = 1; i <= 3; ++i) {
        ASSERT_EQ(WriteWord(uiId, i), 0u);
    }
    ASSERT_EQ(WriteWord(uiId, 9, true), 0u);
    ASSERT_EQ(WriteWord(uiId, 8, true), 0u);
    // Three normal messages plus two urgent ones.
    ASSERT_EQ(QEL_QueueMsgNumGet(uiId), 5);
    uint32_t uiPeek = 0;
    // Peek counts from the head at 0 and leaves the message in place: index 0 and 1 hold the
    // urgent 8 and 9, so index 2 is 1.
    ASSERT_EQ(QEL_QueuePeekMsg(uiId, 2, &uiPeek, sizeof(uiPeek), nullptr), 0u);
    EXPECT_EQ(uiPeek, 1u);
    // Urgent messages come first, the later one before the earlier.
    for (uint32_t uiExpect : {8u, 9u, 1u, 2u, 3u}) {
        EXPECT_EQ(ReadWord(uiId), uiExpect);
    }
    // With the queue empty, even index 0 is out of range.
    EXPECT_EQ(QEL_QueuePeekMsg(uiId, 0, &uiPeek, sizeof(uiPeek), nullptr), QEL_EINVAL);

    // Around the end of the ring the order holds as well.
    for (uint32_t i = 10; i < 18; ++i) {
        ASSERT_EQ(WriteWord(uiId, i), 0u);
        EXPECT_EQ(ReadWord(uiId), i);
    }
    ASSERT_EQ(WriteWord(uiId, 20), 0u);
    // An urgent message written after a normal one is still read first once the positions have
    // wrapped.
    ASSERT_EQ(WriteWord(uiId, 21, true), 0u);
    EXPECT_EQ(ReadWord(uiId), 21u);
    EXPECT_EQ(ReadWord(uiId), 20u);

    // The four-character interface: urgent with QEL_URGENT.
    const uint32_t uiV1 = CreateV1("ORDR", 4, 10);
    uint8_t aucMsg[16] = {};
    for (uint8_t uc : {1, 2}) {
        aucMsg[0] = uc;
        ASSERT_EQ(QEL_V1QueueWrite(uiV1, aucMsg, QEL_WAIT, 0), 0u);
    }
    aucMsg[0] = 3;
    ASSERT_EQ(QEL_V1QueueWrite(uiV1, aucMsg, QEL_URGENT, 0), 0u);
    for (uint8_t ucExpect : {3, 1, 2}) {
        uint8_t aucOut[16] = {};
        ASSERT_EQ(QEL_V1QueueRead(uiV1, aucOut, QEL_WAIT, 0), 0u);
        EXPECT_EQ(aucOut[0], ucExpect);
    }
}

TEST_F(Queue, LengthsSizesAndShortBuffers) {
    // A length of 0 takes QEL_DEFAULT_QUEUE_SIZE.
    const uint32_t uiDefault = Create(0, 16);
    uint32_t uiLength = 0;
    ASSERT_EQ(QEL_QueueMaxNumGet(uiDefault, &uiLength), 0u);
    EXPECT_EQ(uiLength, QEL_DEFAULT_QUEUE_SIZE);

    const uint32_t uiId = Create(4, 16);
    uint8_t aucMsg[17];
    for (uint8_t i = 0; i < sizeof(aucMsg); ++i) {
        aucMsg[i] = static_cast<uint8_t>(i + 1);
    }
    // Messages must be 1 to 16 bytes, the maximum given at creation.
    EXPECT_EQ(QEL_QueueAsynWrite(uiId, aucMsg, 17), QEL_EINVAL);
    EXPECT_EQ(QEL_QueueAsynWrite(uiId, aucMsg, 0), QEL_EINVAL);
    ASSERT_EQ(QEL_QueueAsynWrite(uiId, aucMsg, 16), 0u);
    ASSERT_EQ(QEL_QueueAsynWrite(uiId, aucMsg, 3), 0u);

    // A short buffer takes the first bytes and the message is gone.
    uint8_t aucOut[16] = {};
    // Only 10 of the 16 bytes are copied; byte 10 of the buffer keeps its 0, and the rest of the
    // message is dropped along with it.
    EXPECT_EQ(QEL_QueueAsynRead(uiId, aucOut, 10), 10);
    EXPECT_EQ(std::memcmp(aucOut, aucMsg, 10), 0);
    EXPECT_EQ(aucOut[10], 0);
    EXPECT_EQ(QEL_QueueMsgNumGet(uiId), 1);
    // A message shorter than the buffer comes out at its own length.
    EXPECT_EQ(QEL_QueueAsynRead(uiId, aucOut, sizeof(aucOut)), 3);

    // A null or zero-length buffer gives -1 instead of a byte count.
    EXPECT_EQ(QEL_QueueAsynRead(uiId, nullptr, 4), -1);
    EXPECT_EQ(QEL_QueueAsynRead(uiId, aucOut, 0), -1);
    uint32_t uiOut = 0;
    // Each create below breaks one argument: a zero maximum size, a null id pointer, a null name,
    // flags 2, a maximum size of 0xFFFFFFFB, and a length of 0x10000000.
    EXPECT_EQ(QEL_QueueCreate("x", 4, &uiOut, 0, 0), QEL_EINVAL);
    EXPECT_EQ(QEL_QueueCreate("x", 4, nullptr, 0, 16), QEL_EINVAL);
    EXPECT_EQ(QEL_QueueCreate(nullptr, 4, &uiOut, 0, 16), QEL_EINVAL);
    EXPECT_EQ(QEL_QueueCreate("x", 4, &uiOut, 2, 16), QEL_EINVAL);
    EXPECT_EQ(QEL_QueueCreate("x", 4, &uiOut, 0, 0xFFFFFFFB), QEL_EINVAL);
    EXPECT_EQ(QEL_QueueCreate("x", 0x10000000, &uiOut, 0, 16), QEL_EINVAL);
}

TEST_F(Queue, RefusalsByMode) {
    const uint32_t uiAsy = CreateV1("ASYQ", 2, 0);  // no flag 8: asynchronous
    // Flag 8 makes this one synchronous; both queues hold two messages.
    const uint32_t uiSyn = CreateV1("SYNQ", 2, 8);
    uint8_t aucMsg[16] = {7};
    uint8_t aucOut[16] = {};
    struct Case {
        const char *pscWhat;
        uint32_t uiId;
        bool bWrite;
        uint32_t uiFlags;
        uint32_t uiFill;  // messages in the queue first
        uint32_t uiResult;
    };
    // An asynchronous queue refuses any QEL_WAIT call, even with a message present; otherwise
    // empty and full get their own codes, and an urgent write to a full queue is still full.
    const Case astCases[] = {
        {"waiting read on ASY", uiAsy, false, QEL_WAIT, 0, QEL_EINVAL},
        {"waiting write on ASY", uiAsy, true, QEL_WAIT, 0, QEL_EINVAL},
        {"waiting read on ASY with data", uiAsy, false, QEL_WAIT, 1, QEL_EINVAL},
        {"plain read on empty ASY", uiAsy, false, 0, 0, QEL_QUE_EEMPTY},
        {"plain write on full ASY", uiAsy, true, 0, 2, QEL_QUE_EFULL},
        {"plain read on empty SYN", uiSyn, false, 0, 0, QEL_QUE_EEMPTY},
        {"plain write on full SYN", uiSyn, true, 0, 2, QEL_QUE_EFULL},
        {"urgent write on full SYN", uiSyn, true, QEL_URGENT, 2, QEL_QUE_EFULL},
    };
    for (const Case &c : astCases) {
        // Drains whatever the previous case left behind.
        while (QEL_V1QueueRead(c.uiId, aucOut, 0, 0) == 0) {
        }
        for (uint32_t i = 0; i < c.uiFill; ++i) {
            aucMsg[0] = static_cast<uint8_t>(i);
            ASSERT_EQ(QEL_V1QueueWrite(c.uiId, aucMsg, 0, 0), 0u) << c.pscWhat;
        }
        // Cleared so the check below proves the refusal itself set errno.
        QEL_ErrnoSet(0);
        const uint32_t uiRet = c.bWrite ? QEL_V1QueueWrite(c.uiId, aucMsg, c.uiFlags, 0)
                                        : QEL_V1QueueRead(c.uiId, aucOut, c.uiFlags, 0);
        EXPECT_EQ(uiRet, c.uiResult) << c.pscWhat;
        EXPECT_EQ(QEL_ErrnoGet(), c.uiResult) << c.pscWhat;
        // A refused operation leaves the messages as they were.
        uint32_t uiNum = 99;
        ASSERT_EQ(QEL_V1QueueMsgNumGet(c.uiId, &uiNum), 0u);
        EXPECT_EQ(uiNum, c.uiFill) << c.pscWhat;
        // The fill messages come back in order and unchanged after the refusal.
        for (uint32_t i = 0; i < c.uiFill; ++i) {
            ASSERT_EQ(QEL_V1QueueRead(c.uiId, aucOut, 0, 0), 0u);
            EXPECT_EQ(aucOut[0], i) << c.pscWhat;
        }
    }
}

TEST_F(Queue, ReadAndWriteTimeOuts) {
    // One slot of up to 8 bytes, so a single write fills the queue.
    const uint32_t uiId = Create(1, 8);
    uint8_t aucBuf[8] = {};
    auto stStart = std::chrono::steady_clock::now();
    QEL_ErrnoSet(0);
    EXPECT_EQ(QEL_QueueRead(uiId, 50, aucBuf, sizeof(aucBuf)), -1);
    EXPECT_EQ(QEL_ErrnoGet(), QEL_QUE_EREADTIMEOUT);
    // 45 instead of 50 leaves slack for clock granularity.
    EXPECT_GE(MsSince(stStart), 45);

    ASSERT_EQ(QEL_QueueWrite(uiId, aucBuf, 8, 50), 0u);
    stStart = std::chrono::steady_clock::now();
    // Both the normal and the urgent write time out on the full queue; together they must take at
    // least 65 of their 70 ms.
    EXPECT_EQ(QEL_QueueWrite(uiId, aucBuf, 8, 50), QEL_QUE_EWRITETIMEOUT);
    EXPECT_EQ(QEL_QueueUrgentWrite(uiId, aucBuf, 8, 20), QEL_QUE_EWRITETIMEOUT);
    EXPECT_GE(MsSince(stStart), 65);
    EXPECT_EQ(QEL_QueueMsgNumGet(uiId), 1);
    // A waiting read with time left returns at once when a message is there.
    EXPECT_EQ(QEL_QueueRead(uiId, 5000, aucBuf, sizeof(aucBuf)), 8);
}

TEST_F(Queue, BlockedReadsAndWritesAreReleasedAcrossThreads) {
    const uint32_t uiId = Create(2, 4);
    std::atomic<int> iState{0};
    uint32_t uiGot = 0;
    std::thread stReader([&] {
        iState = 1;
        uint32_t uiWord = 0;
        // A time-out of 0 here waits without limit, until the write below arrives.
        const int32_t iRet = QEL_QueueRead(uiId, 0, &uiWord, sizeof(uiWord));
        uiGot = uiWord;
        iState = iRet == 4 ? 2 : -1;
    });
    // Confirms the reader is blocked before writing, so the write must wake it.
    EXPECT_TRUE(WaitersReach(uiId, 1, 0));
    EXPECT_EQ(iState.load(), 1);  // still waiting on the empty queue
    ASSERT_EQ(WriteWord(uiId, 0xABCD), 0u);
    stReader.join();
    EXPECT_EQ(iState.load(), 2);
    EXPECT_EQ(uiGot, 0xABCDu);

    // Fills both slots so the writer below has to block.
    ASSERT_EQ(WriteWord(uiId, 1), 0u);
    ASSERT_EQ(WriteWord(uiId, 2), 0u);
    iState = 0;
    std::thread stWriter([&] {
        iState = 1;
        const uint32_t uiWord = 3;
        iState = QEL_QueueWrite(uiId, &uiWord, sizeof(uiWord), 0) == 0 ? 2 : -1;
    });
    EXPECT_TRUE(WaitersReach(uiId, 0, 1));
    EXPECT_EQ(iState.load(), 1);  // still waiting on the full queue
    // Reading one message frees the slot the blocked writer waits for; its word 3 lands behind 2.
    EXPECT_EQ(ReadWord(uiId), 1u);
    stWriter.join();
    EXPECT_EQ(iState.load(), 2);
    EXPECT_EQ(ReadWord(uiId), 2u);
    EXPECT_EQ(ReadWord(uiId), 3u);
}

TEST_F(Queue, DeleteWithWaitersAndIdReuse) {
    struct Case {
        const char *pscWhat;
        uint32_t uiReaders;
        bool bFull;  // writers wait on a full queue instead
    };
    const Case astCases[] = {
        {"one reader", 1, false},
        {"three readers", 3, false},
        {"two writers", 2, true},
    };
    for (const Case &c : astCases) {
        const uint32_t uiLive0 = qelQueueLiveNumGet();
        uint32_t uiId = 0;
        ASSERT_EQ(QEL_QueueCreate("DelQ", 1, &uiId, 0, 4), 0u);
        if (c.bFull) {
            ASSERT_EQ(WriteWord(uiId, 1), 0u);
        }
        // Sized by uiReaders, which also counts the writers in the full case.
        std::vector<uint32_t> vecResults(c.uiReaders, 0);
        std::vector<uint32_t> vecErrno(c.uiReaders, 0);
        std::vector<std::thread> vecThreads;
        for (uint32_t i = 0; i < c.uiReaders; ++i) {
            vecThreads.emplace_back([&, i] {
                uint32_t uiWord = 5;
                // Readers call QUE_CommonRead with QEL_QUE_SYN and no time limit; writers block on
                // the full one-slot queue.
                vecResults[i] = c.bFull ? QEL_QueueWrite(uiId, &uiWord, sizeof(uiWord), 0)
                                        : QUE_CommonRead(uiId, 0, &uiWord, sizeof(uiWord),
                                                         QEL_QUE_SYN, nullptr);
                vecErrno[i] = QEL_ErrnoGet();
            });
        }
        // Every thread is blocked before the delete; the delete releases them in any case.
        EXPECT_TRUE(c.bFull ? WaitersReach(uiId, 0, c.uiReaders)
                            : WaitersReach(uiId, c.uiReaders, 0))
            << c.pscWhat;
        // Deletion must succeed with threads blocked, and each of them must then return
        // QEL_QUE_EDELETED and leave it in errno.
        EXPECT_EQ(QEL_QueueDelete(uiId), 0u) << c.pscWhat;
        for (std::thread &t : vecThreads) {
            t.join();
        }
        for (uint32_t i = 0; i < c.uiReaders; ++i) {
            EXPECT_EQ(vecResults[i], QEL_QUE_EDELETED) << c.pscWhat;
            EXPECT_EQ(vecErrno[i], QEL_QUE_EDELETED) << c.pscWhat;
        }
        EXPECT_EQ(QEL_QueueExist(uiId), 0u) << c.pscWhat;
        // The live count returns to its starting value once the queue is gone.
        EXPECT_EQ(qelQueueLiveNumGet(), uiLive0) << c.pscWhat;
        // The deleted id is refused for any further call.
        EXPECT_EQ(QEL_QueueDelete(uiId), QEL_EINVAL) << c.pscWhat;
        EXPECT_EQ(WriteWord(uiId, 1), QEL_EINVAL) << c.pscWhat;

        // The id is handed out again once the never-used ids of its page are gone.
        std::vector<uint32_t> vecExtra;
        uint32_t uiNew = 0;
        do {
            ASSERT_EQ(QEL_QueueCreate("Reuse", 1, &uiNew, 0, 4), 0u);
            vecExtra.push_back(uiNew);
        } while (uiNew != uiId && vecExtra.size() < QEL_QUE_MAX_NUM);
        EXPECT_EQ(uiNew, uiId) << c.pscWhat;
        ASSERT_EQ(WriteWord(uiNew, 42), 0u);
        EXPECT_EQ(ReadWord(uiNew), 42u);
        for (uint32_t uiExtra : vecExtra) {
            EXPECT_EQ(QEL_QueueDelete(uiExtra), 0u);
        }
    }
}

// A write that wakes a blocked reader races the queue's deletion, and a reader whose time runs
// out races the write that would wake it: whatever wins, every call ends with a result of its own,
// nothing is read twice, and the queue leaves no semaphore behind.
TEST_F(Queue, WakeUpsRacingTheDeletionEndCleanly) {
    constexpr uint32_t kRounds = 300;
    // Semaphore and queue counts taken before the rounds, so anything a round leaves behind shows
    // at the end.
    const uint32_t uiSems0 = qelSemaLiveNumGet();
    const uint32_t uiLive0 = qelQueueLiveNumGet();
    uint32_t uiBad = 0;
    for (uint32_t i = 0; i < kRounds && uiBad == 0; ++i) {
        // Even rounds wait without limit and are confirmed blocked; odd rounds wait 1 ms and race
        // in unchecked.
        const uint32_t uiReaderTimeout = (i % 2 == 0) ? 0 : 1;
        uint32_t uiId = 0;
        ASSERT_EQ(QEL_QueueCreate("Race", 1, &uiId, 0, 4), 0u);
        uint32_t uiReadRet = 0xDEAD;
        uint32_t uiReadWord = 0;
        std::thread stReader([&] {
            uiReadRet = QUE_CommonRead(uiId, uiReaderTimeout, &uiReadWord, sizeof(uiReadWord),
                                       QEL_QUE_SYN, nullptr);
        });
        if (uiReaderTimeout == 0) {
            EXPECT_TRUE(WaitersReach(uiId, 1, 0));
        }
        std::atomic<bool> bGo{false};
        uint32_t uiWriteRet = 0xDEAD;
        std::thread stWriter([&] {
            // The writer spins until released so its write starts at nearly the same moment as the
            // delete.
            while (!bGo.load()) {
            }
            uiWriteRet = WriteWord(uiId, 0x600D);
        });
        bGo = true;
        const uint32_t uiDeleteRet = QEL_QueueDelete(uiId);
        stWriter.join();
        stReader.join();
        // Accepted outcomes: the write woke the reader with its word before the delete, the reader
        // saw the deletion, or a timed reader ran out of time or arrived after the id was gone.
        const bool bReadOk = uiReadRet == 0 && uiReadWord == 0x600D && uiWriteRet == 0;
        // A timed reader may also run out of time first, or come only after the deletion.
        const bool bReadGone = uiReadRet == QEL_QUE_EDELETED ||
                               (uiReaderTimeout != 0 &&
                                (uiReadRet == QEL_QUE_EREADTIMEOUT || uiReadRet == QEL_EINVAL));
        // A write that comes after the deletion finds an unknown id and gets QEL_EINVAL.
        const bool bWriteOk = uiWriteRet == 0 || uiWriteRet == QEL_EINVAL;
        if (uiDeleteRet != 0 || !(bReadOk || bReadGone) || !bWriteOk) {
            ++uiBad;
            ADD_FAILURE() << "round " << i << ": delete " << uiDeleteRet << ", read 0x" << std::hex
                          << uiReadRet << ", write 0x" << uiWriteRet;
        }
        EXPECT_EQ(QEL_QueueExist(uiId), 0u);
    }
    EXPECT_EQ(qelQueueLiveNumGet(), uiLive0);
    // Each queue's semaphores must be released with it, whichever order the race took.
    EXPECT_EQ(qelSemaLiveNumGet(), uiSems0);
}

TEST_F(Queue, FourCharacterNamesAndLookups) {
    const uint32_t uiFirst = CreateV1("SEND", 4096, 10);
    // Two queues may share a name; they still get different ids.
    const uint32_t uiSecond = CreateV1("SEND", 16, 10);
    EXPECT_NE(uiFirst, uiSecond);
    uint32_t uiFound = 0;
    // A lookup gives the lowest id of the queues with that name.
    ASSERT_EQ(QEL_V1QueueIdGet("SEND", &uiFound), 0u);
    EXPECT_EQ(uiFound, std::min(uiFirst, uiSecond));
    EXPECT_EQ(QEL_QueueIdGet("SEND"), std::min(uiFirst, uiSecond));
    // An unknown name returns QEL_QUE_ID_INVALID as the result code.
    EXPECT_EQ(QEL_V1QueueIdGet("NONE", &uiFound), QEL_QUE_ID_INVALID);
    char acName[QEL_QUE_NAME_LEN] = {};
    ASSERT_EQ(QEL_QueueNameGet(uiFirst, acName), 0u);
    EXPECT_STREQ(acName, "SEND");
    uint32_t uiMax = 0;
    ASSERT_EQ(QEL_V1QueueMaxNumGet(uiFirst, &uiMax), 0u);
    EXPECT_EQ(uiMax, 4096u);

    // Without a name one is generated: four bytes from 127 to 254, then a terminator.
    const uint32_t uiGenerated = CreateV1(nullptr, 4, 10);
    ASSERT_EQ(QEL_QueueNameGet(uiGenerated, acName), 0u);
    for (int i = 0; i < 4; ++i) {
        const uint8_t uc = static_cast<uint8_t>(acName[i]);
        EXPECT_GE(uc, 127);
        EXPECT_LE(uc, 254);
    }
    EXPECT_EQ(acName[4], '\0');

    // What the service link relies on: a QueueMsg travels whole, in order, waiting for room.
    QueueMsg stMsg{&uiFound, 24, 0};
    ASSERT_EQ(QEL_V1QueueWrite(uiFirst, &stMsg, QEL_WAIT, 0), 0u);
    stMsg.uiLength = 25;
    ASSERT_EQ(QEL_V1QueueWrite(uiFirst, &stMsg, QEL_WAIT, 0), 0u);
    QueueMsg stOut{};
    ASSERT_EQ(QEL_V1QueueRead(uiFirst, &stOut, QEL_WAIT, 0), 0u);
    EXPECT_EQ(stOut.pvPacket, &uiFound);
    EXPECT_EQ(stOut.uiLength, 24u);
    EXPECT_EQ(stOut.uiReserved, 0u);
    // After the read, peek index 0 shows the second message at the head.
    ASSERT_EQ(QEL_V1QueuePeek(uiFirst, 0, &stOut), 0u);
    EXPECT_EQ(stOut.uiLength, 25u);

    // Once the lower id is deleted, the name resolves to the remaining queue.
    ASSERT_EQ(QEL_V1QueueDelete(std::min(uiFirst, uiSecond)), 0u);
    EXPECT_EQ(QEL_V1QueueIdGet("SEND", &uiFound), 0u);
    EXPECT_EQ(uiFound, std::max(uiFirst, uiSecond));
    // A null id pointer is refused.
    EXPECT_EQ(QEL_V1QueueCreate("XXXX", 4, 10, nullptr), QEL_EINVAL);
}

// Every producer writes (producer, sequence) pairs; every consumer checks that each producer's
// sequence only grows in what it reads, and the union of all reads is every pair exactly once.
TEST_F(Queue, ManyProducersManyConsumers) {
    struct Case {
        uint32_t uiLength;
        uint32_t uiProducers;
        uint32_t uiConsumers;
        uint32_t uiPerProducer;
    };
    const Case astCases[] = {
        {4096, 4, 4, 20000}, {4, 3, 3, 5000},  // a tiny ring keeps both sides waiting
    };
    for (const Case &c : astCases) {
        const uint32_t uiId = CreateV1("MPMC", c.uiLength, 10);
        std::vector<std::vector<uint32_t>> vecSeen(c.uiConsumers);
        std::atomic<int> iDisorder{0};
        std::atomic<int> iErrors{0};
        std::vector<std::thread> vecThreads;
        for (uint32_t uiC = 0; uiC < c.uiConsumers; ++uiC) {
            vecThreads.emplace_back([&, uiC] {
                // Last sequence seen per producer, starting at -1 so sequence 0 counts as growing.
                std::vector<int64_t> vecLast(c.uiProducers, -1);
                for (;;) {
                    uint32_t auiMsg[4] = {};
                    if (QEL_V1QueueRead(uiId, auiMsg, QEL_WAIT, 0) != 0) {
                        iErrors.fetch_add(1);
                        return;
                    }
                    // One all-ones first word per consumer ends it; producer numbers never reach
                    // that value.
                    if (auiMsg[0] == 0xFFFFFFFFu) {
                        return;  // end mark
                    }
                    const uint32_t uiP = auiMsg[0];
                    // A message counts as disorder if its producer is unknown, its sequence did
                    // not grow, or its third word is not the complement of the second, which
                    // catches a message mixed from two writes.
                    if (uiP >= c.uiProducers || static_cast<int64_t>(auiMsg[1]) <= vecLast[uiP] ||
                        auiMsg[2] != ~auiMsg[1]) {
                        iDisorder.fetch_add(1);
                        continue;
                    }
                    vecLast[uiP] = auiMsg[1];
                    // Producer and sequence become one index: producer 2, sequence 7 at 20,000 per
                    // producer is 40,007.
                    vecSeen[uiC].push_back(uiP * c.uiPerProducer + auiMsg[1]);
                }
            });
        }
        std::vector<std::thread> vecProducers;
        for (uint32_t uiP = 0; uiP < c.uiProducers; ++uiP) {
            vecProducers.emplace_back([&, uiP] {
                for (uint32_t uiSeq = 0; uiSeq < c.uiPerProducer; ++uiSeq) {
                    const uint32_t auiMsg[4] = {uiP, uiSeq, ~uiSeq, 0};
                    if (QEL_V1QueueWrite(uiId, auiMsg, QEL_WAIT, 0) != 0) {
                        iErrors.fetch_add(1);
                    }
                }
            });
        }
        // End marks go in only after every producer has finished, so no real message can follow
        // them.
        for (std::thread &t : vecProducers) {
            t.join();
        }
        for (uint32_t uiC = 0; uiC < c.uiConsumers; ++uiC) {
            const uint32_t auiEnd[4] = {0xFFFFFFFFu, 0, 0, 0};
            ASSERT_EQ(QEL_V1QueueWrite(uiId, auiEnd, QEL_WAIT, 0), 0u);
        }
        for (std::thread &t : vecThreads) {
            t.join();
        }
        EXPECT_EQ(iErrors.load(), 0) << c.uiLength;
        EXPECT_EQ(iDisorder.load(), 0) << c.uiLength;
        std::vector<uint8_t> vecCount(static_cast<size_t>(c.uiProducers) * c.uiPerProducer, 0);
        size_t uvTotal = 0;
        for (const std::vector<uint32_t> &vec : vecSeen) {
            for (uint32_t uiKey : vec) {
                ++vecCount[uiKey];
                ++uvTotal;
            }
        }
        // A total equal to the number of pairs, with every count at 1, means each pair arrived
        // exactly once.
        EXPECT_EQ(uvTotal, vecCount.size()) << c.uiLength;
        EXPECT_EQ(std::count(vecCount.begin(), vecCount.end(), 1),
                  static_cast<std::ptrdiff_t>(vecCount.size()))
            << c.uiLength;
        uint32_t uiLeft = 99;
        ASSERT_EQ(QEL_V1QueueMsgNumGet(uiId, &uiLeft), 0u);
        // All end marks were consumed, so nothing is left in the queue.
        EXPECT_EQ(uiLeft, 0u);
    }
}

TEST_F(Queue, TheTableGrowsToItsLimit) {
    // Asynchronous queues of one slot: no semaphores, tiny rings.
    std::vector<uint32_t> vecIds;
    uint32_t uiRet = 0;
    uint32_t uiMaxId = 0;
    // At most QEL_QUE_MAX_NUM + 1 attempts, enough to see the table refuse.
    while (vecIds.size() <= QEL_QUE_MAX_NUM) {
        uint32_t uiId = 0;
        uiRet = QEL_V1QueueCreate("GROW", 1, 0, &uiId);
        if (uiRet != 0) {
            break;
        }
        vecIds.push_back(uiId);
        uiMaxId = std::max(uiMaxId, uiId);
    }
    // These counts assume no other queue is alive when the test starts: a full table holds exactly
    // QEL_QUE_MAX_NUM queues, with ids up to QEL_QUE_MAX_NUM.
    EXPECT_EQ(uiRet, QEL_ENOMEM);
    EXPECT_EQ(qelQueueLiveNumGet(), QEL_QUE_MAX_NUM);
    EXPECT_EQ(uiMaxId, QEL_QUE_MAX_NUM);
    // The highest ids work like any other.
    ASSERT_EQ(WriteWord(uiMaxId, 77), 0u);
    EXPECT_EQ(ReadWord(uiMaxId), 77u);
    for (uint32_t uiId : vecIds) {
        EXPECT_EQ(QEL_QueueDelete(uiId), 0u);
    }
    uint32_t uiId = 0;
    // Freed slots can be used again; the id goes into m_vecIds so TearDown removes it.
    EXPECT_EQ(QEL_QueueCreate("After", 1, &uiId, 0, 4), 0u);
    m_vecIds.push_back(uiId);
}

}  // namespace
