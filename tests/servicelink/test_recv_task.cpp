// The receive task, the urgent events and the end of the link, against a stand-in service and
// engine.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/msg_keys.h"
#include "servicelink/packet.h"
#include "servicelink/recv_task.h"

namespace {

// Each test starts with the link already connected to m_stStandin. SetUp runs the base setup
// before Connect, and ASSERT_NO_FATAL_FAILURE stops SetUp at the first fatal failure, so no test
// body runs against a half-built link.
class RecvTaskTest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    // Returns true only when m_stStandin sees the client close all three connections. The && chain
    // stops at the first false result, so it does not wait on the remaining connections.
    bool AllClosedByClient() const {
        return m_stStandin.WaitClientCloses(StandinConn::SERVICE) &&
               m_stStandin.WaitClientCloses(StandinConn::ENGINE_SYNC) &&
               m_stStandin.WaitClientCloses(StandinConn::ENGINE_ASYNC);
    }
};

// For each code sent on its connection, ProcessUrgentEventProcess returns 0 and writes the mapped
// type. A key and a show type of 1 are written only for codes that have a key; otherwise the key
// buffer is left alone and the show type is 0.
TEST_F(RecvTaskTest, EveryUrgentCodeReachesFastWithItsMeaning) {
    struct Case {
        StandinConn eConn;
        uint32_t uiCode;
        uint32_t uiType;
        const char *pscKey;  // null: the key buffer stays as the caller set it
    };
    // Three codes map to URGENT_EVENT_IPSEC_STATUS, each with its own key. For example, 0x8002F
    // sent on SERVICE must yield that type, the CONNECT_SUCCESS key and a show type of 1.
    const Case astCases[] = {
        {StandinConn::ENGINE_ASYNC, 0xB0000, URGENT_EVENT_LOGOUT, nullptr},
        {StandinConn::SERVICE, 0xB0001, URGENT_EVENT_NO_ACTION, nullptr},
        {StandinConn::ENGINE_ASYNC, 0xB0002, URGENT_EVENT_RECONNECT_FAILED, nullptr},
        {StandinConn::SERVICE, 0xB0003, URGENT_EVENT_ADAPTER_ERROR, nullptr},
        {StandinConn::ENGINE_ASYNC, 0xB0004, URGENT_EVENT_DHCP_ERROR, nullptr},
        {StandinConn::ENGINE_ASYNC, 0xB0005, URGENT_EVENT_NONE, nullptr},
        {StandinConn::ENGINE_ASYNC, 0x80006, URGENT_EVENT_IPSEC_STATUS,
         "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK"},
        {StandinConn::SERVICE, 0x8002F, URGENT_EVENT_IPSEC_STATUS,
         "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_CONNECT_SUCCESS"},
        {StandinConn::ENGINE_ASYNC, 0x80030, URGENT_EVENT_IPSEC_STATUS, MSG_KEY_DEFAULT},
        {StandinConn::ENGINE_ASYNC, 0x70000, URGENT_EVENT_EXIT, nullptr},
    };
    for (const Case &stCase : astCases) {
        // Labels each failure with the code that was sent, so one failing row does not hide which
        // code it was.
        SCOPED_TRACE(stCase.uiCode);
        ASSERT_TRUE(m_stStandin.SendEvent(stCase.eConn, stCase.uiCode));
        // The sentinels 99 and "unchanged" show whether the call actually wrote each output.
        uint32_t uiType = 99;
        char acKey[256] = "unchanged";
        uint32_t uiShow = 0;
        ASSERT_EQ(0u, ProcessUrgentEventProcess(&uiType, acKey, &uiShow));
        EXPECT_EQ(stCase.uiType, uiType);
        // For rows without a key, the buffer must still read "unchanged", proving the call left it
        // untouched.
        EXPECT_STREQ(stCase.pscKey != nullptr ? stCase.pscKey : "unchanged", acKey);
        EXPECT_EQ(stCase.pscKey != nullptr ? 1u : 0u, uiShow);
    }
    // The 0xB0005 row, which maps to URGENT_EVENT_NONE, is logged with the code in lowercase hex
    // and both the type and the show type as 0.
    EXPECT_TRUE(
        LinkLogHolds("[Process urgent event process][norvane receive urgent message,message "
                     "code is 0xb0005, ret message type is 0, show type is 0]"));
    // With all outputs null, the call returns 1.
    EXPECT_EQ(1u, ProcessUrgentEventProcess(nullptr, nullptr, nullptr));
}

// ProcessUrgentEventRead reports the arrival mark stored with each packet when it was queued.
// Changing the mark afterwards does not alter packets already waiting.
TEST_F(RecvTaskTest, EachEventCarriesTheArrivalMarkInForceWhenItArrivedNotWhenItIsRead) {
    // Both arrive before either is read; the mark changes between their arrivals and again
    // before the reads.
    ProcessUrgentArrivalMarkSet(URGENT_ARRIVAL_DISCONNECTING);
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0004));
    // Waiting for the count to reach 1 ensures the first event is queued under DISCONNECTING
    // before the mark changes. Without the wait, the assertion could race the receive task.
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_FAST) == 1; }));
    ProcessUrgentArrivalMarkSet(URGENT_ARRIVAL_NORMAL);
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0003));
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_FAST) == 2; }));
    // The mark is switched back to DISCONNECTING before any read. If reads used the current mark,
    // every row would report DISCONNECTING.
    ProcessUrgentArrivalMarkSet(URGENT_ARRIVAL_DISCONNECTING);
    // The link's own packet carries no mark.
    ASSERT_TRUE(LinkWakeUpPost(LINK_QUEUE_FAST));

    // The three packets are read in arrival order. The link's own wake-up packet reads as
    // URGENT_EVENT_NONE with the NORMAL mark, even though the mark is DISCONNECTING at the time of
    // the read.
    const uint32_t auiExpected[][2] = {{URGENT_EVENT_DHCP_ERROR, URGENT_ARRIVAL_DISCONNECTING},
                                       {URGENT_EVENT_ADAPTER_ERROR, URGENT_ARRIVAL_NORMAL},
                                       {URGENT_EVENT_NONE, URGENT_ARRIVAL_NORMAL}};
    for (const auto &auiCase : auiExpected) {
        uint32_t uiType = 99;
        uint32_t uiShow = 0;
        uint32_t uiMark = 99;
        char acKey[256] = {};
        ASSERT_EQ(0u, ProcessUrgentEventRead(&uiType, acKey, &uiShow, &uiMark));
        EXPECT_EQ(auiCase[0], uiType);
        EXPECT_EQ(auiCase[1], uiMark);
    }
    // Puts the mark back to NORMAL before the last read.
    ProcessUrgentArrivalMarkSet(URGENT_ARRIVAL_NORMAL);
    uint32_t uiWord = 0;
    char acKey[256] = {};
    // A null mark pointer makes the read return 1. The same uiWord is passed for both type and
    // show, since neither is expected to be written.
    EXPECT_EQ(1u, ProcessUrgentEventRead(&uiWord, acKey, &uiWord, nullptr));
}

// A 5000-byte payload is split by m_stStandin into 5 writes. The receive task must put it back
// together as a single packet on the fast queue.
TEST_F(RecvTaskTest, EventPayloadArrivesWholeAndTerminated) {
    std::vector<uint8_t> vecPayload(5000);
    // The letters cycle through a to z (i = 27 gives 'b'), so a chunk placed at the wrong offset
    // makes the memcmp fail.
    for (size_t i = 0; i < vecPayload.size(); ++i) {
        vecPayload[i] = static_cast<uint8_t>('a' + i % 26);
    }
    StandinPacket stEvent = StandinPacketOf(0xB0002, vecPayload);
    stEvent.eSplit = StandinSplit::PAYLOAD_CHUNKS;
    stEvent.uiChunks = 5;
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, stEvent));
    uint8_t *pucPacket = nullptr;
    uint32_t uiLen = 0;
    // The fast queue is read directly by its id instead of through ProcessUrgentEventProcess, so
    // the raw packet bytes and length can be checked.
    ASSERT_EQ(0u, PubQueueReadMsg(LinkQueueIdGet(LINK_QUEUE_FAST), &pucPacket, &uiLen));
    ASSERT_NE(nullptr, pucPacket);
    // The reported length is the head plus the whole payload: PACKET_HEAD_LEN + 5000.
    EXPECT_EQ(PACKET_HEAD_LEN + vecPayload.size(), uiLen);
    EXPECT_EQ(0, std::memcmp(pucPacket + PACKET_HEAD_LEN, vecPayload.data(), vecPayload.size()));
    // The byte at pucPacket[uiLen], one past the reported length, must be 0. This means the queued
    // buffer carries a terminator beyond its counted bytes.
    EXPECT_EQ(0u, pucPacket[uiLen]);
    // The reader owns the buffer it was handed and releases it with QEL_Free.
    EXPECT_EQ(0u, QEL_Free(pucPacket));
}

TEST_F(RecvTaskTest, PacketsForOthersOrOfTheWrongTypeAreDropped) {
    StandinPacket stOther = StandinPacketOf(0xB0000);
    // oDstMark 3 addresses the packet to another destination, and oConnType 1 gives the wrong
    // type. Both use code 0xB0000, which the first test maps to URGENT_EVENT_LOGOUT.
    stOther.oDstMark = 3;
    StandinPacket stSync = StandinPacketOf(0xB0000);
    stSync.oConnType = 1;
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, stOther));
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::SERVICE, stSync));
    // Only this event should reach the fast queue. If either earlier packet had been queued, the
    // first read would return LOGOUT instead of ADAPTER_ERROR.
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0003));
    uint32_t uiType = 99;
    char acKey[256] = {};
    uint32_t uiShow = 0;
    ASSERT_EQ(0u, ProcessUrgentEventProcess(&uiType, acKey, &uiShow));
    EXPECT_EQ(uint32_t{URGENT_EVENT_ADAPTER_ERROR}, uiType);
    // Nothing is left after the single read, so neither dropped packet was queued behind the valid
    // one.
    EXPECT_EQ(0u, FastCount());
    EXPECT_TRUE(LinkLogHolds("[Process receive packet proc][the packet dest is not ui]"));
}

TEST_F(RecvTaskTest, EitherAsynchronousConnectionClosingPostsOneLostPacket) {
    for (StandinConn eConn : {StandinConn::ENGINE_ASYNC, StandinConn::SERVICE}) {
        SCOPED_TRACE(static_cast<uint32_t>(eConn));
        // The first iteration ended the link, so the second one needs a fresh link: shutdown, test
        // reset, startup, then Connect, in that order.
        if (eConn == StandinConn::SERVICE) {
            // A new link for the second case.
            ProcessShutdown();
            ProcessLinkTestReset();
            ASSERT_EQ(0u, ProcessStartupSequence("NorvaneUI"));
            ASSERT_NO_FATAL_FAILURE(Connect());
        }
        // Closing either asynchronous connection ends the receive task. WaitFor polls until its
        // phase reaches LINK_TASK_ENDED.
        ASSERT_TRUE(m_stStandin.CloseConn(eConn));
        ASSERT_TRUE(WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_RECV) == LINK_TASK_ENDED; }));
        // Exactly one lost-link packet is queued.
        EXPECT_EQ(1u, FastCount());
        uint32_t uiType = 99;
        char acKey[256] = {};
        uint32_t uiShow = 0;
        // That packet reads as URGENT_EVENT_EXIT.
        ASSERT_EQ(0u, ProcessUrgentEventProcess(&uiType, acKey, &uiShow));
        EXPECT_EQ(uint32_t{URGENT_EVENT_EXIT}, uiType);
        // Every connection of the table is closed and forgotten; a later request finds none.
        ProcessLinkState stState;
        ProcessLinkStateGet(&stState);
        EXPECT_EQ(0u, stState.uiCount);
        // With the table emptied, a lookup for destination 4, 1 finds no descriptor and returns
        // -1.
        EXPECT_EQ(-1, SupportGetConnectFdByDest(4, 1));
        EXPECT_EQ(0u, FastCount());
        // Nothing that breaks later posts a second notice.
        ProcessPostConnectionLost();
        EXPECT_EQ(0u, FastCount());
    }
}

// ProcessShutdown closes every connection and ends both tasks. Unlike a dropped connection, it
// queues no lost notice, and a later ProcessPostConnectionLost still posts none.
TEST_F(RecvTaskTest, ShutdownBreaksTheLinkWithoutANotice) {
    ProcessShutdown();
    EXPECT_TRUE(AllClosedByClient());
    EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_RECV));
    EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_SEND));
    EXPECT_EQ(0u, FastCount());
    ProcessPostConnectionLost();
    EXPECT_EQ(0u, FastCount());
}

TEST_F(RecvTaskTest, BreakDuringARequestNeverClosesTheSocketUnderIt) {
    // The engine takes the request and never answers; meanwhile the link breaks.
    StandinPlan stSilent;
    stSilent.eAction = StandinAction::NO_REPLY;
    // Requests with keys 8, 12 are taken by the engine but never answered, so the request below
    // blocks until something wakes it.
    m_stStandin.SetOverride(8, 12, stSilent);
    QEL_SOCKET iSock = 0;
    // A synchronous socket for destination 4, 1 is held for the length of the request.
    ASSERT_EQ(0u, ProcessConnectHold(4, 1, &iSock));
    std::atomic<bool> bReturned{false};
    uint32_t uiRet = 0;
    // PubSyncSendRecv blocks, so it runs on its own thread. The 60000 timeout is far beyond the
    // 10-second wait, so a return within that wait must come from the break.
    std::thread thRequest([&] {
        uint8_t aucRequest[PACKET_HEAD_LEN];
        (void)PubBuildHead(aucRequest, 2, 4, 1, 8, 12, PACKET_HEAD_LEN);
        uint8_t *pucReply = nullptr;
        uint32_t uiReplyLen = 0;
        uiRet = PubSyncSendRecv(iSock, aucRequest, PACKET_HEAD_LEN, &pucReply, &uiReplyLen, 60000);
        bReturned = true;
    });
    // Two packets on ENGINE_SYNC mean the request is in flight before the link is broken.
    ASSERT_TRUE(m_stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 2));  // greeting and request
    ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
    // The break wakes the request at once instead of leaving it to its long wait.
    EXPECT_TRUE(WaitFor([&] { return bReturned.load(); }, std::chrono::seconds(10)));
    thRequest.join();
    // The woken request returns 1.
    EXPECT_EQ(1u, uiRet);
    // Still held: the number is still this connection's and no other can have been given it.
    EXPECT_NE(-1, fcntl(iSock, F_GETFD));
    // The client still closes the SERVICE connection during the break.
    EXPECT_TRUE(m_stStandin.WaitClientCloses(StandinConn::SERVICE));
    ProcessConnectRelease(iSock);
    // ENGINE_SYNC is seen closed only after ProcessConnectRelease, which confirms the release is
    // what closes the held socket.
    EXPECT_TRUE(m_stStandin.WaitClientCloses(StandinConn::ENGINE_SYNC));
}

TEST_F(RecvTaskTest, SendTaskForwardsWhatIsQueuedToItsConnection) {
    // A packet with message code 0x1234 and a payload of "hi" is written straight to the send
    // queue.
    const std::vector<uint8_t> vecPacket = PacketBytes(2, 4, 2, 1, 0x1234, {'h', 'i'});
    ASSERT_EQ(0u, PubQueueWrite(LinkQueueIdGet(LINK_QUEUE_SEND), vecPacket.data(),
                                static_cast<uint32_t>(vecPacket.size())));
    // Two packets are waited for, and vecGot[1] is checked, because the connection's first packet
    // comes before the forwarded one.
    ASSERT_TRUE(m_stStandin.WaitPackets(StandinConn::ENGINE_ASYNC, 2));
    const std::vector<StandinRecvPacket> vecGot = m_stStandin.Packets(StandinConn::ENGINE_ASYNC);
    EXPECT_EQ(0x1234u, vecGot[1].stHead.uiMsgCode);
    EXPECT_EQ((std::vector<uint8_t>{'h', 'i'}), vecGot[1].vPayload);
}

}  // namespace
