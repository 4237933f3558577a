// The packet layer against a loopback peer that the test drives byte by byte.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "linkup/link_fixture.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/packet.h"

namespace {

// The largest block asked of the allocator while the hook is in place.
std::atomic<size_t> g_uvLargestAlloc{0};

// Keeps the largest size seen across threads. On failure, compare_exchange_weak reloads uvSeen, so
// the loop stops as soon as the stored value is at least uvSize.
void RecordAlloc(uint8_t, uint32_t, size_t uvSize, const char *, uint32_t) {
    size_t uvSeen = g_uvLargestAlloc.load();
    while (uvSize > uvSeen && !g_uvLargestAlloc.compare_exchange_weak(uvSeen, uvSize)) {
    }
}

class PacketTest : public ::testing::Test {
protected:
    void SetUp() override {
        LinkRuntimeUp();
        ASSERT_TRUE(m_stPair.Ok());
    }
    // Reads the client socket's receive time-out in milliseconds. 0 means no time-out.
    uint32_t RecvTimeoutMs() const {
        timeval stTv = {};
        uint32_t uiLen = sizeof(stTv);
        EXPECT_EQ(0, QEL_Getsockopt(m_stPair.Client(), SOL_SOCKET, SO_RCVTIMEO, &stTv, &uiLen));
        return static_cast<uint32_t>(stTv.tv_sec * 1000 + stTv.tv_usec / 1000);
    }
    LoopPair m_stPair;
};

TEST(PacketHeadTest, WordsGoOutBigEndianWithThePayloadLength) {
    uint8_t aucHead[PACKET_HEAD_LEN] = {};
    // Six 32-bit big-endian words, so PACKET_HEAD_LEN is 24. The last argument is the whole packet
    // length and the head stores the payload length: 2004 - 24 = 1980 = 0x07BC.
    ASSERT_EQ(0u, PubBuildHead(aucHead, 2, 4, 1, 3, 5, 2004));
    const uint8_t aucWant[PACKET_HEAD_LEN] = {0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0,    1,
                                              0, 0, 0, 3, 0, 0, 0, 5, 0, 0, 0x07, 0xBC};
    EXPECT_EQ(0, std::memcmp(aucHead, aucWant, sizeof(aucWant)));
    ASSERT_EQ(0u, PubBuildHead(aucHead, 2, 4, 1, 3, 5, 24));
    EXPECT_EQ(0u, PubHeadGet(aucHead).uiPayloadLen);
    // A null head, or a total of 23 (shorter than the head), returns 1.
    EXPECT_EQ(1u, PubBuildHead(nullptr, 2, 4, 1, 3, 5, 24));
    EXPECT_EQ(1u, PubBuildHead(aucHead, 2, 4, 1, 3, 5, 23));
}

TEST_F(PacketTest, HeaderOnlyPacketIsATerminatedTwentyFiveByteBuffer) {
    ASSERT_TRUE(m_stPair.PeerSend(PacketBytes(4, 2, 2, 1, 0xB0000)));
    uint8_t *pucPacket = nullptr;
    // The buffer holds the head plus the payload and one extra zero byte, 25 bytes for a packet
    // with only a header.
    ASSERT_EQ(0, PubRecvPacket(m_stPair.Client(), &pucPacket));
    ASSERT_NE(nullptr, pucPacket);
    const PacketHead stHead = PubHeadGet(pucPacket);
    EXPECT_EQ(0xB0000u, stHead.uiMsgCode);
    EXPECT_EQ(0u, stHead.uiPayloadLen);
    EXPECT_EQ(0u, pucPacket[PACKET_HEAD_LEN]);
    EXPECT_EQ(0u, QEL_Free(pucPacket));
}

TEST_F(PacketTest, PiecesOfHeaderAndPayloadAreAssembled) {
    std::vector<uint8_t> vecPayload(3000);
    for (size_t i = 0; i < vecPayload.size(); ++i) {
        // The bytes wrap modulo 256, so a misplaced piece shows up as a mismatch.
        vecPayload[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    const std::vector<uint8_t> vecWire = PacketBytes(4, 2, 2, 1, 0xB0003, vecPayload);
    struct Case {
        const char *pscWhat;
        size_t uvChunk;
    };
    for (const Case &stCase : {Case{"byte by byte header, then 1-byte pieces", 1},
                               Case{"header split inside a word", 10}, Case{"segments", 1400}}) {
        SCOPED_TRACE(stCase.pscWhat);
        // Byte by byte for the whole packet would take long; the header alone shows the point.
        std::thread thPeer([&] {
            // With 1-byte pieces, only the first 40 bytes (the 24-byte head and 16 payload bytes)
            // go one at a time. The rest is sent with a chunk of 0.
            const size_t uvSplit = stCase.uvChunk == 1 ? 40 : vecWire.size();
            std::vector<uint8_t> vecFirst(vecWire.begin(), vecWire.begin() + uvSplit);
            std::vector<uint8_t> vecRest(vecWire.begin() + uvSplit, vecWire.end());
            EXPECT_TRUE(m_stPair.PeerSend(vecFirst, stCase.uvChunk));
            EXPECT_TRUE(m_stPair.PeerSend(vecRest, stCase.uvChunk == 1 ? 0 : stCase.uvChunk));
        });
        uint8_t *pucPacket = nullptr;
        const int32_t iLen = PubRecvPacket(m_stPair.Client(), &pucPacket);
        thPeer.join();
        // The return is the payload length, 3000, while the buffer begins with the full head.
        ASSERT_EQ(static_cast<int32_t>(vecPayload.size()), iLen);
        ASSERT_NE(nullptr, pucPacket);
        EXPECT_EQ(0, std::memcmp(pucPacket, vecWire.data(), vecWire.size()));
        EXPECT_EQ(0u, pucPacket[vecWire.size()]);
        EXPECT_EQ(0u, QEL_Free(pucPacket));
    }
}

TEST_F(PacketTest, LengthsAboveTheLimitFailAtOnceWithoutAllocating) {
    struct Case {
        const char *pscWhat;
        uint32_t uiAsked;  // the caller's limit; 0: PubRecvPacket
        uint32_t uiLimit;  // the limit that holds
    };
    const Case astCases[] = {
        {"the link's own limit", 0, PACKET_PAYLOAD_MAX},
        {"a smaller limit of the caller's", 4096, 4096},
        {"a caller's limit above the link's own", 10 * PACKET_PAYLOAD_MAX, PACKET_PAYLOAD_MAX},
    };
    // An asked limit of 0 selects PubRecvPacket with the link's own limit. Any other value goes to
    // PubRecvPacketMax, whose effective limit is the smaller of the asked limit and
    // PACKET_PAYLOAD_MAX.
    auto receive = [](const Case &stCase, QEL_SOCKET iSock, uint8_t **ppucPacket) {
        return stCase.uiAsked == 0 ? PubRecvPacket(iSock, ppucPacket)
                                   : PubRecvPacketMax(iSock, ppucPacket, stCase.uiAsked);
    };
    ASSERT_EQ(0u, QEL_MemAllocCheckHookReg(RecordAlloc));
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Length words far above the limit, and the limit plus one, must all fail.
        for (uint32_t uiLengthWord : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFF0u, stCase.uiLimit + 1}) {
            SCOPED_TRACE(uiLengthWord);
            LoopPair stPair;
            ASSERT_TRUE(stPair.Ok());
            // Only the header arrives and the connection stays open: a receive that believed the
            // length would wait for the payload for ever.
            ASSERT_TRUE(stPair.PeerSend(PacketBytes(4, 2, 2, 1, 0xB0000, {}, uiLengthWord)));
            g_uvLargestAlloc = 0;
            uint8_t *pucPacket = nullptr;
            EXPECT_EQ(-1, receive(stCase, stPair.Client(), &pucPacket));
            EXPECT_EQ(nullptr, pucPacket);
            // Every allocation stays below the limit, so the length was refused before any buffer
            // for the payload was requested.
            EXPECT_LT(g_uvLargestAlloc.load(), size_t{stCase.uiLimit});
        }
        // The limit itself is a legal payload.
        LoopPair stPair;
        ASSERT_TRUE(stPair.Ok());
        std::thread thPeer([&] {
            EXPECT_TRUE(stPair.PeerSend(
                PacketBytes(4, 2, 2, 1, 0xB0000, std::vector<uint8_t>(stCase.uiLimit, 0x5A))));
        });
        uint8_t *pucPacket = nullptr;
        g_uvLargestAlloc = 0;
        // A payload of exactly the limit succeeds. The allocation exceeds the limit because of the
        // head and the terminator.
        EXPECT_EQ(static_cast<int32_t>(stCase.uiLimit),
                  receive(stCase, stPair.Client(), &pucPacket));
        thPeer.join();
        // The hook sees the receive's allocations at all.
        EXPECT_GT(g_uvLargestAlloc.load(), size_t{stCase.uiLimit});
        ASSERT_NE(nullptr, pucPacket);
        EXPECT_EQ(0u, QEL_Free(pucPacket));
    }
    // Unregistering the hook keeps RecordAlloc out of later tests.
    EXPECT_EQ(0u, QEL_MemAllocCheckHookReg(nullptr));
    // 4097 is the limit-plus-one word from the case with the caller's limit of 4096.
    EXPECT_TRUE(LinkLogHolds("[PUB recv packet][payload length 4097 above 4096 refused"));
}

TEST_F(PacketTest, ClosedPeerAndTruncatedPayloadFail) {
    std::vector<uint8_t> vecWire = PacketBytes(4, 2, 2, 1, 0xB0000, std::vector<uint8_t>(100, 1));
    // Only 60 of the 100 payload bytes arrive before the peer closes. The receive fails, fails
    // again on the closed socket, and leaves the pointer null.
    vecWire.resize(PACKET_HEAD_LEN + 60);
    ASSERT_TRUE(m_stPair.PeerSend(vecWire));
    m_stPair.ClosePeer();
    uint8_t *pucPacket = nullptr;
    EXPECT_EQ(-1, PubRecvPacket(m_stPair.Client(), &pucPacket));
    EXPECT_EQ(-1, PubRecvPacket(m_stPair.Client(), &pucPacket));
    EXPECT_EQ(nullptr, pucPacket);
}

TEST_F(PacketTest, SyncExchangeSendsTheRequestAndLeavesNoTimeOutBehind) {
    const std::vector<uint8_t> vecRequest =
        PacketBytes(2, 4, 1, 3, 5, std::vector<uint8_t>(1980, 9));
    const std::vector<uint8_t> vecReply =
        PacketBytes(4, 2, 1, 3, 0x20000, std::vector<uint8_t>(32, 3));
    std::thread thPeer([&] {
        // The peer reads the whole request first, then answers in 7-byte pieces.
        EXPECT_EQ(vecRequest, m_stPair.PeerRecv(vecRequest.size()));
        EXPECT_TRUE(m_stPair.PeerSend(vecReply, 7));
    });
    uint8_t *pucReply = nullptr;
    uint32_t uiReplyLen = 0;
    ASSERT_EQ(0u, PubSyncSendRecv(m_stPair.Client(), vecRequest.data(),
                                  static_cast<uint32_t>(vecRequest.size()), &pucReply, &uiReplyLen,
                                  5000));
    thPeer.join();
    ASSERT_NE(nullptr, pucReply);
    // The reply length covers the head plus the 32 payload bytes, 56 in total, not just the
    // payload.
    EXPECT_EQ(vecReply.size(), uiReplyLen);
    EXPECT_EQ(0, std::memcmp(pucReply, vecReply.data(), vecReply.size()));
    EXPECT_EQ(0u, QEL_Free(pucReply));
    // The 5000 ms time-out is cleared after the exchange, so later plain receives on the socket
    // wait without limit again.
    EXPECT_EQ(0u, RecvTimeoutMs());
}

TEST_F(PacketTest, SyncExchangeFailuresResetTheTimeOutToo) {
    const std::vector<uint8_t> vecRequest = PacketBytes(2, 4, 1, 8, 12);
    struct Case {
        const char *pscWhat;
        std::vector<uint8_t> vecAnswer;  // what the peer sends after reading the request
        bool bClose;
    };
    const Case astCases[] = {
        {"no reply within the time-out", {}, false},
        {"a header and half its payload, then nothing",
         [] {
             std::vector<uint8_t> v = PacketBytes(4, 2, 1, 8, 0x50000, std::vector<uint8_t>(8));
             v.resize(PACKET_HEAD_LEN + 4);
             return v;
         }(),
         false},
        {"a length above the limit", PacketBytes(4, 2, 1, 8, 0x50000, {}, 0x80000000u), false},
        {"the peer closes", {}, true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        LoopPair stPair;
        ASSERT_TRUE(stPair.Ok());
        std::thread thPeer([&] {
            EXPECT_EQ(vecRequest, stPair.PeerRecv(vecRequest.size()));
            if (!stCase.vecAnswer.empty()) {
                EXPECT_TRUE(stPair.PeerSend(stCase.vecAnswer));
            }
            if (stCase.bClose) {
                stPair.ClosePeer();
            }
        });
        uint8_t *pucReply = nullptr;
        uint32_t uiReplyLen = 0;
        // Each case returns 1 within the 150 ms time-out, leaves the reply null and resets the
        // receive time-out to zero. This includes the oversized length and the half-sent payload.
        EXPECT_EQ(1u, PubSyncSendRecv(stPair.Client(), vecRequest.data(),
                                      static_cast<uint32_t>(vecRequest.size()), &pucReply,
                                      &uiReplyLen, 150));
        thPeer.join();
        EXPECT_EQ(nullptr, pucReply);
        timeval stTv = {};
        uint32_t uiLen = sizeof(stTv);
        ASSERT_EQ(0, QEL_Getsockopt(stPair.Client(), SOL_SOCKET, SO_RCVTIMEO, &stTv, &uiLen));
        EXPECT_EQ(0, stTv.tv_sec);
        EXPECT_EQ(0, stTv.tv_usec);
    }
}

TEST_F(PacketTest, SendFailureIsReportedAndNoSignalRaised) {
    m_stPair.ClosePeer();
    const std::vector<uint8_t> vecPacket = PacketBytes(2, 4, 1, 8, 12, std::vector<uint8_t>(65536));
    // The first send may still be taken by the system; a later one meets the reset connection.
    int32_t iRet = 0;
    // The test process surviving to these assertions shows that writing to the reset connection
    // raised no process-ending signal.
    for (int i = 0; i < 20 && iRet != -1; ++i) {
        iRet = PubSendPacket(m_stPair.Client(), vecPacket.data(),
                             static_cast<uint32_t>(vecPacket.size()));
    }
    EXPECT_EQ(-1, iRet);
    EXPECT_TRUE(
        LinkLogHolds("PUB send packet failed, fd:" + std::to_string(m_stPair.Client()) + "!"));
}

TEST_F(PacketTest, QueueCopyOutlivesTheWritersBuffer) {
    uint32_t uiQueueId = 0;
    ASSERT_EQ(0u, QEL_V1QueueCreate("PQTS", 16, 10, &uiQueueId));
    std::vector<uint8_t> vecPacket = PacketBytes(4, 2, 2, 1, 0xB0002, {'a', 'b', 'c'});
    ASSERT_EQ(0u,
              PubQueueWrite(uiQueueId, vecPacket.data(), static_cast<uint32_t>(vecPacket.size())));
    // Overwriting and freeing the writer's buffer after the write shows that the queue keeps its
    // own copy.
    const std::vector<uint8_t> vecSent = vecPacket;
    std::fill(vecPacket.begin(), vecPacket.end(), 0xEE);
    vecPacket.clear();
    vecPacket.shrink_to_fit();
    uint8_t *pucCopy = nullptr;
    uint32_t uiLen = 0;
    ASSERT_EQ(0u, PubQueueReadMsg(uiQueueId, &pucCopy, &uiLen));
    ASSERT_NE(nullptr, pucCopy);
    EXPECT_EQ(vecSent.size(), uiLen);
    EXPECT_EQ(0, std::memcmp(pucCopy, vecSent.data(), vecSent.size()));
    // The copy read back is zero-terminated after its length.
    EXPECT_EQ(0u, pucCopy[vecSent.size()]);
    EXPECT_EQ(0u, QEL_Free(pucCopy));
    // A null packet or a null destination pointer returns 1.
    EXPECT_EQ(1u, PubQueueWrite(uiQueueId, nullptr, 4));
    EXPECT_EQ(1u, PubQueueRead(uiQueueId, nullptr));
    EXPECT_EQ(0u, QEL_V1QueueDelete(uiQueueId));
}

}  // namespace
