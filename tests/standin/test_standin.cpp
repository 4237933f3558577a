#include "standin/standin.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "common/file_text.h"
#include "common/loopback.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "standin/standin_demo.h"

namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;
// One bound shared by reads, waits and child exits, so that a missing reply fails a test after
// five seconds instead of hanging it.
constexpr Ms kBound(5000);

using Bytes = std::vector<uint8_t>;

// Deterministic, varying bytes, so that a misplaced or shifted byte shows up. Each byte wraps
// modulo 256; seed 3 gives 3, 10, 17 and so on.
Bytes Pattern(size_t uiLen, uint8_t ucSeed) {
    Bytes v(uiLen);
    for (size_t ui = 0; ui < uiLen; ++ui) {
        v[ui] = static_cast<uint8_t>(ucSeed + ui * 7);
    }
    return v;
}

Bytes Packet(uint32_t uiSrc, uint32_t uiDst, uint32_t uiType, uint32_t uiModule, uint32_t uiCode,
             const Bytes &vPayload = {}) {
    // The header's length word is taken from the payload's size, so every packet built here agrees
    // with itself.
    return StandinEncode(
        {uiSrc, uiDst, uiType, uiModule, uiCode, static_cast<uint32_t>(vPayload.size())}, vPayload);
}

// A request of the client on the synchronous engine connection.
Bytes Request(uint32_t uiModule, uint32_t uiCode, const Bytes &vPayload = {}) {
    return Packet(CONNECT_MARK_UI, CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, uiModule, uiCode,
                  vPayload);
}

Bytes Greeting(uint32_t uiType) {
    return Packet(CONNECT_MARK_UI, CONNECT_MARK_VUZA, uiType, MSG_MODULE_PREF, MSG_CODE_GREETING);
}

// The client's end of one connection, as plain as a socket gets.
class RawClient {
public:
    explicit RawClient(uint16_t usPort) {
        // Connects during construction. A failed socket or connect leaves m_bUp false, and later
        // sends on the bad descriptor simply return false.
        m_iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in stAddr = Loopback(usPort);
        m_bUp = m_iFd >= 0 &&
                connect(m_iFd, reinterpret_cast<const sockaddr *>(&stAddr), sizeof(stAddr)) == 0;
    }
    ~RawClient() { Close(); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    bool Up() const { return m_bUp; }

    void Close() {
        if (m_iFd >= 0) {
            close(m_iFd);
            m_iFd = -1;
        }
    }

    bool Send(const Bytes &v) {
        size_t uiDone = 0;
        while (uiDone < v.size()) {
            // Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a peer that
            // has closed into a false return instead of a SIGPIPE.
            const ssize_t iSent = send(m_iFd, v.data() + uiDone, v.size() - uiDone, MSG_NOSIGNAL);
            if (iSent <= 0) {
                return false;
            }
            uiDone += static_cast<size_t>(iSent);
        }
        return true;
    }

    // Exactly uiLen bytes; false when the connection ends or the bound runs out first.
    bool Read(size_t uiLen, Bytes *pv, Ms msBound = kBound) {
        pv->assign(uiLen, 0);
        // The deadline is fixed once, so the bound covers the whole read and not each chunk. A
        // uiLen of zero returns true at once.
        const Clock::time_point tEnd = Clock::now() + msBound;
        size_t uiDone = 0;
        while (uiDone < uiLen) {
            if (!WaitReadable(tEnd)) {
                return false;
            }
            const ssize_t iGot = recv(m_iFd, pv->data() + uiDone, uiLen - uiDone, 0);
            // A result of 0 means the peer closed before uiLen bytes came.
            if (iGot <= 0) {
                return false;
            }
            uiDone += static_cast<size_t>(iGot);
        }
        return true;
    }

    bool ReadPacket(StandinRecvPacket *pst) {
        Bytes vHead;
        // Reads the fixed header first, then exactly as many bytes as its length word says. A
        // length above PACKET_PAYLOAD_MAX fails without any attempt to read it.
        if (!Read(PACKET_HEAD_LEN, &vHead)) {
            return false;
        }
        pst->stHead = StandinDecodeHead(vHead.data());
        return pst->stHead.uiPayloadLen <= PACKET_PAYLOAD_MAX &&
               Read(pst->stHead.uiPayloadLen, &pst->vPayload);
    }

    // Whether anything (bytes or the end) can be read right now.
    bool Pending() {
        pollfd stPoll = {m_iFd, POLLIN, 0};
        // Uses a zero timeout, so it answers at once. It only sees bytes that have already been
        // delivered, not bytes still on their way.
        return poll(&stPoll, 1, 0) > 0;
    }

    // Whether the peer ends the connection, with no byte before the end.
    bool EndsWithoutData() {
        if (!WaitReadable(Clock::now() + kBound)) {
            return false;
        }
        char cByte = 0;
        // Reads one byte: 0 means an orderly close and ECONNRESET an abortive one. A data byte
        // makes the result false.
        const ssize_t iGot = recv(m_iFd, &cByte, 1, 0);
        return iGot == 0 || (iGot < 0 && errno == ECONNRESET);
    }

private:
    bool WaitReadable(Clock::time_point tEnd) {
        for (;;) {
            // The remaining time is recomputed on each pass, so a retry after EINTR does not
            // stretch the deadline. poll also reports a hang-up, so an end counts as readable and
            // the recv that follows shows it.
            const auto msLeft = std::chrono::duration_cast<Ms>(tEnd - Clock::now()).count();
            if (msLeft <= 0) {
                return false;
            }
            pollfd stPoll = {m_iFd, POLLIN, 0};
            const int iReady = poll(&stPoll, 1, static_cast<int>(msLeft));
            if (iReady > 0) {
                return true;
            }
            if (iReady < 0 && errno != EINTR) {
                return false;
            }
        }
    }

    int m_iFd = -1;
    bool m_bUp = false;
};

// The two engine connections, greeted, and the stand-in knowing which is which.
struct EngineLink {
    RawClient stSync;
    RawClient stAsync;
    explicit EngineLink(const Standin &stStandin)
        : stSync(stStandin.EnginePort()), stAsync(stStandin.EnginePort()) {
        EXPECT_TRUE(stSync.Send(Greeting(CONNECT_TYPE_SYNC)));
        EXPECT_TRUE(stAsync.Send(Greeting(CONNECT_TYPE_ASYNC)));
        EXPECT_TRUE(stStandin.WaitConnected(StandinConn::ENGINE_SYNC));
        EXPECT_TRUE(stStandin.WaitConnected(StandinConn::ENGINE_ASYNC));
    }
};

// Sends a request on the synchronous connection and reads the one packet that answers it.
StandinRecvPacket Exchange(RawClient &stClient, const Bytes &vRequest) {
    // Failures are expected rather than asserted. The caller then gets a default packet, and its
    // own checks on code and payload fail.
    StandinRecvPacket stReply;
    EXPECT_TRUE(stClient.Send(vRequest));
    EXPECT_TRUE(stClient.ReadPacket(&stReply));
    return stReply;
}

Bytes EnginePortRequest() {
    // The payload is zero-filled to its full length, so the user name at 0 and the path at
    // ENGINE_PORT_REQ_USER_LEN are both NUL-padded. It is addressed to the service mark, not the
    // engine.
    Bytes vPayload(ENGINE_PORT_REQ_PAYLOAD_LEN);
    std::memcpy(vPayload.data(), "alice", 5);
    std::memcpy(vPayload.data() + ENGINE_PORT_REQ_USER_LEN, "/opt/norvane", 12);
    return Packet(CONNECT_MARK_UI, CONNECT_MARK_RPC, CONNECT_TYPE_ASYNC, MSG_MODULE_PREF,
                  MSG_CODE_GET_ENGINE_PORT, vPayload);
}

TEST(Standin, EnginePortReplyBytes) {
    struct Case {
        const char *pscName;
        void (*pfnSetUp)(Standin &);
        bool bOwnPort;  // the reply carries the stand-in's own engine port
        Bytes vExpected;
    };
    // The expected bytes are six big-endian header words (source, destination, type, module, code,
    // length) and then the payload. 70000 is 0x11170, so the whole word 00 01 11 70 goes out and
    // nothing is cut to 16 bits.
    const Case astCases[] = {
        {"default", [](Standin &) {}, true, {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2,
                                             0, 0, 0, 1, 0, 1, 0, 8, 0, 0, 0, 4}},
        {"port above 16 bits",
         [](Standin &st) { st.SetAnnouncedPort(70000); },
         false,
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0,    0,
          0, 1, 0, 1, 0, 8, 0, 0, 0, 4, 0, 1, 0x11, 0x70}},
        {"refusal",
         [](Standin &st) {
             StandinPlan stPlan;
             stPlan.vPackets.push_back(StandinPacketOf(0x10007u));
             st.Script(MSG_MODULE_PREF, MSG_CODE_GET_ENGINE_PORT, stPlan);
         },
         false,
         {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 1, 0, 7, 0, 0, 0, 0}},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        // Each case gets its own Standin, so the recorded packets and the accept counts start from
        // zero.
        Standin stStandin;
        ASSERT_TRUE(stStandin.Listening());
        stCase.pfnSetUp(stStandin);
        RawClient stClient(stStandin.ServicePort());
        ASSERT_TRUE(stClient.Up());
        const Bytes vRequest = EnginePortRequest();
        ASSERT_TRUE(stClient.Send(vRequest));
        Bytes vExpected = stCase.vExpected;
        if (stCase.bOwnPort) {
            vExpected.insert(vExpected.end(),
                             {0, 0, static_cast<uint8_t>(stStandin.EnginePort() >> 8),
                              static_cast<uint8_t>(stStandin.EnginePort())});
        }
        Bytes vGot;
        ASSERT_TRUE(stClient.Read(vExpected.size(), &vGot));
        EXPECT_EQ(vExpected, vGot);

        // The request must be recorded exactly once, with its payload byte for byte, and only on
        // the service listener.
        const std::vector<StandinRecvPacket> vSeen = stStandin.Packets(StandinConn::SERVICE);
        ASSERT_EQ(1u, vSeen.size());
        EXPECT_EQ(MSG_CODE_GET_ENGINE_PORT, vSeen[0].stHead.uiMsgCode);
        EXPECT_EQ(Bytes(vRequest.begin() + PACKET_HEAD_LEN, vRequest.end()), vSeen[0].vPayload);
        EXPECT_EQ(1u, stStandin.AcceptCount(StandinListener::SERVICE));
        EXPECT_EQ(0u, stStandin.AcceptCount(StandinListener::ENGINE));
    }
}

// The greeting, not the order of the connections, says which one carries requests; a connection
// without a proper greeting is neither.
TEST(Standin, GreetingsNameTheEngineConnections) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    // Three connections open before any greeting, and the async one greets first, so the order of
    // connecting cannot be what decides.
    RawClient stFirst(stStandin.EnginePort());
    RawClient stSecond(stStandin.EnginePort());
    RawClient stStranger(stStandin.EnginePort());
    ASSERT_TRUE(stFirst.Send(Greeting(CONNECT_TYPE_ASYNC)));
    ASSERT_TRUE(stStandin.WaitConnected(StandinConn::ENGINE_ASYNC));
    ASSERT_TRUE(stSecond.Send(Greeting(CONNECT_TYPE_SYNC)));
    ASSERT_TRUE(stStandin.WaitConnected(StandinConn::ENGINE_SYNC));
    // Right type and code, but addressed to the service.
    ASSERT_TRUE(stStranger.Send(Packet(CONNECT_MARK_UI, CONNECT_MARK_RPC, CONNECT_TYPE_SYNC,
                                       MSG_MODULE_PREF, MSG_CODE_GREETING)));
    ASSERT_TRUE(stStandin.WaitConnected(StandinConn::ENGINE_OTHER));
    EXPECT_EQ(3u, stStandin.AcceptCount(StandinListener::ENGINE));

    const StandinRecvPacket stReply = Exchange(stSecond, Request(MSG_MODULE_EPS, 12));
    // The reply swaps source and destination and keeps the sync type.
    EXPECT_EQ(CONNECT_MARK_VUZA, stReply.stHead.uiSrcMark);
    EXPECT_EQ(CONNECT_MARK_UI, stReply.stHead.uiDstMark);
    EXPECT_EQ(CONNECT_TYPE_SYNC, stReply.stHead.uiConnType);
    EXPECT_EQ(MSG_MODULE_EPS, stReply.stHead.uiModule);
    EXPECT_EQ(0x50000u, stReply.stHead.uiMsgCode);
    EXPECT_EQ(0u, stReply.stHead.uiPayloadLen);

    ASSERT_TRUE(stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000u, {9, 8}));
    StandinRecvPacket stEvent;
    ASSERT_TRUE(stFirst.ReadPacket(&stEvent));
    EXPECT_EQ(0xB0000u, stEvent.stHead.uiMsgCode);
    EXPECT_EQ(Bytes({9, 8}), stEvent.vPayload);

    // The request on the unclaimed connection is recorded (its second packet, after the greeting)
    // but answered nowhere. Neither the stranger nor the async link has anything to read.
    ASSERT_TRUE(stStranger.Send(Request(MSG_MODULE_EPS, 12)));
    ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_OTHER, 2));
    EXPECT_FALSE(stStranger.Pending());
    EXPECT_FALSE(stFirst.Pending());
}

TEST(Standin, SplitRepliesArriveWhole) {
    struct Case {
        const char *pscName;
        StandinSplit eSplit;
        uint32_t uiSplitAt;
        uint32_t uiChunks;
        uint32_t uiPauseMs;
    };
    // Cuts the same reply in different ways: byte by byte, at byte 10 inside the header, exactly
    // at PACKET_HEAD_LEN between header and payload, and as three payload chunks.
    const Case astCases[] = {
        {"byte by byte", StandinSplit::BYTE_BY_BYTE, 0, 0, 1},
        {"inside the header", StandinSplit::HEADER_AT, 10, 0, 30},
        {"header, then the payload", StandinSplit::HEADER_AT, PACKET_HEAD_LEN, 0, 30},
        {"payload in chunks", StandinSplit::PAYLOAD_CHUNKS, 0, 3, 10},
    };
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    const Bytes vPayload = Pattern(136, 3);
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        StandinPlan stPlan;
        StandinPacket stPacket = StandinPacketOf(0x10005u, vPayload);
        stPacket.eSplit = stCase.eSplit;
        stPacket.uiSplitAt = stCase.uiSplitAt;
        stPacket.uiChunks = stCase.uiChunks;
        stPacket.uiPauseMs = stCase.uiPauseMs;
        stPlan.vPackets.push_back(stPacket);
        // Scripted anew each round, because a script answers one request and is then used up.
        stStandin.Script(MSG_MODULE_PREF, 18, stPlan);

        const StandinRecvPacket stReply =
            Exchange(stLink.stSync, Request(MSG_MODULE_PREF, 18, Bytes(136)));
        EXPECT_EQ(MSG_MODULE_PREF, stReply.stHead.uiModule);
        EXPECT_EQ(0x10005u, stReply.stHead.uiMsgCode);
        EXPECT_EQ(vPayload, stReply.vPayload);
        // No byte may follow the reassembled packet; one would mean that a split sent something
        // twice.
        EXPECT_FALSE(stLink.stSync.Pending());
    }
}

// Each case answers on the same connection, so a byte too many shows up in the next case's header.
TEST(Standin, LengthWordAndBytesSentAsAsked) {
    struct Case {
        uint32_t uiLenWord;
        uint32_t uiPayloadSent;
    };
    const Case astCases[] = {
        {0xFFFFFFFFu, 0}, {0x80000000u, 10}, {0x7FFFFFF0u, 16}, {65537u, 3}, {4u, 16},
    };
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    const Bytes vPayload = Pattern(16, 40);
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.uiLenWord);
        StandinPlan stPlan;
        StandinPacket stPacket = StandinPacketOf(0x20000u, vPayload);
        stPacket.oLenWord = stCase.uiLenWord;
        stPacket.uiPayloadSent = stCase.uiPayloadSent;
        stPlan.vPackets.push_back(stPacket);
        stStandin.Script(MSG_MODULE_AUTH, 5, stPlan);
        ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_AUTH, 5, Bytes(1980))));

        Bytes vGot;
        // Reads exactly the header plus the bytes sent. Any extra byte would be taken as the start
        // of the next case's header, and that case's code check would fail.
        ASSERT_TRUE(stLink.stSync.Read(PACKET_HEAD_LEN + stCase.uiPayloadSent, &vGot));
        const PacketHead stHead = StandinDecodeHead(vGot.data());
        EXPECT_EQ(0x20000u, stHead.uiMsgCode);
        EXPECT_EQ(stCase.uiLenWord, stHead.uiPayloadLen);
        EXPECT_EQ(Bytes(vPayload.begin(), vPayload.begin() + stCase.uiPayloadSent),
                  Bytes(vGot.begin() + PACKET_HEAD_LEN, vGot.end()));
    }
    // After the last case there is no next header to catch a surplus byte, so pending data is
    // checked directly.
    EXPECT_FALSE(stLink.stSync.Pending());
}

TEST(Standin, ForeignPacketsPrecedeTheReply) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    // A stray packet with its own marks and type. The reply itself keeps the defaults for
    // everything except vForeign.
    StandinPacket stStray = StandinPacketOf(0x8002Fu, {1, 2, 3});
    stStray.oSrcMark = CONNECT_MARK_RPC;
    stStray.oDstMark = CONNECT_MARK_PLUGIN;
    stStray.oConnType = CONNECT_TYPE_ASYNC;
    StandinPacket stReply;  // the default logout reply
    stReply.vForeign = {StandinPacketOf(0x70000u), stStray};
    StandinPlan stPlan;
    stPlan.vPackets.push_back(stReply);
    stStandin.Script(MSG_MODULE_AUTH, 8, stPlan);

    ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_AUTH, 8)));
    struct Expected {
        PacketHead stHead;
        Bytes vPayload;
    };
    // The foreign packets come in list order, then the reply. The first foreign packet has no
    // marks set, so it carries the same 4, 2, 1 as the reply.
    const Expected astExpected[] = {
        {{4, 2, 1, MSG_MODULE_AUTH, 0x70000u, 0}, {}},
        {{1, 3, 2, MSG_MODULE_AUTH, 0x8002Fu, 3}, {1, 2, 3}},
        {{4, 2, 1, MSG_MODULE_AUTH, 0xA0000u, 0}, {}},
    };
    for (const Expected &stWant : astExpected) {
        StandinRecvPacket stGot;
        ASSERT_TRUE(stLink.stSync.ReadPacket(&stGot));
        EXPECT_EQ(stWant.stHead.uiSrcMark, stGot.stHead.uiSrcMark);
        EXPECT_EQ(stWant.stHead.uiDstMark, stGot.stHead.uiDstMark);
        EXPECT_EQ(stWant.stHead.uiConnType, stGot.stHead.uiConnType);
        EXPECT_EQ(stWant.stHead.uiModule, stGot.stHead.uiModule);
        EXPECT_EQ(stWant.stHead.uiMsgCode, stGot.stHead.uiMsgCode);
        EXPECT_EQ(stWant.vPayload, stGot.vPayload);
    }
}

// The first reply must not come before the stand-in has even taken its request in (were the
// delay ignored, it would be on its way by then); the second never comes, and the stand-in goes
// away without waiting for it.
TEST(Standin, LateReplyHonoursItsDelayAndDestructionDoesNotWaitForIt) {
    // Held through a unique_ptr so that it can be destroyed on another thread.
    auto pstStandin = std::make_unique<Standin>();
    ASSERT_TRUE(pstStandin->Listening());
    EngineLink stLink(*pstStandin);
    StandinPlan stLate;
    stLate.vPackets.emplace_back();
    // Two scripts for the same request. The first waits one second; the second waits an hour, far
    // beyond any bound here.
    stLate.vPackets[0].uiDelayMs = 1000;
    pstStandin->Script(MSG_MODULE_EPS, 12, stLate);
    stLate.vPackets[0].uiDelayMs = 3600 * 1000;
    pstStandin->Script(MSG_MODULE_EPS, 12, stLate);

    ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_EPS, 12)));
    // WaitPackets counts the greeting too, so a count of 2 means the request has been taken in.
    ASSERT_TRUE(pstStandin->WaitPackets(StandinConn::ENGINE_SYNC, 2));
    EXPECT_FALSE(stLink.stSync.Pending());
    StandinRecvPacket stReply;
    ASSERT_TRUE(stLink.stSync.ReadPacket(&stReply));
    EXPECT_EQ(0x50000u, stReply.stHead.uiMsgCode);

    ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_EPS, 12)));
    ASSERT_TRUE(pstStandin->WaitPackets(StandinConn::ENGINE_SYNC, 3));
    std::atomic<bool> bGone{false};
    // Destruction runs on its own thread and is watched through bGone with a five-second bound.
    std::thread thEnd([&] {
        pstStandin.reset();
        bGone = true;
    });
    EXPECT_TRUE(WaitFor([&] { return bGone.load(); }, Ms(5000)));
    thEnd.join();
    // The hour-long reply still pending must not be flushed on the way out, so the link sees the
    // close with no byte before it.
    EXPECT_TRUE(stLink.stSync.EndsWithoutData());
}

TEST(Standin, RecordsEveryByteReceived) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());

    // The service request in odd pieces, and the start of a header that never completes.
    RawClient stService(stStandin.ServicePort());
    Bytes vSent = EnginePortRequest();
    // These five extra bytes start a header that never completes. They must appear in the raw
    // bytes but yield no packet.
    vSent.insert(vSent.end(), {0, 0, 0, 2, 0});
    // The cut points split the send into the pieces 0–7, 7–300 and 300 to the end, so the header
    // itself is split.
    const size_t auiCuts[] = {0, 7, 300, vSent.size()};
    for (size_t ui = 0; ui + 1 < 4; ++ui) {
        ASSERT_TRUE(
            stService.Send(Bytes(vSent.begin() + auiCuts[ui], vSent.begin() + auiCuts[ui + 1])));
    }
    ASSERT_TRUE(stStandin.WaitPackets(StandinConn::SERVICE, 1));
    // Polled, because the trailing bytes may arrive after the packet has already been counted.
    EXPECT_TRUE(WaitFor([&] { return stStandin.Bytes(StandinConn::SERVICE) == vSent; }));
    EXPECT_EQ(1u, stStandin.Packets(StandinConn::SERVICE).size());

    // A greeting cut in two with a request behind it: all of it belongs to the connection the
    // greeting names.
    RawClient stSync(stStandin.EnginePort());
    Bytes vEngine = Greeting(CONNECT_TYPE_SYNC);
    const Bytes vRequest = Request(MSG_MODULE_CNEM, 10, {0, 0, 0, 2});
    vEngine.insert(vEngine.end(), vRequest.begin(), vRequest.end());
    ASSERT_TRUE(stSync.Send(Bytes(vEngine.begin(), vEngine.begin() + 10)));
    ASSERT_TRUE(WaitFor([&] { return stStandin.AcceptCount(StandinListener::ENGINE) == 1; }));
    ASSERT_TRUE(stSync.Send(Bytes(vEngine.begin() + 10, vEngine.end())));
    ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 2));
    // Every byte, the greeting included, is recorded under ENGINE_SYNC once the greeting has named
    // the connection.
    EXPECT_EQ(vEngine, stStandin.Bytes(StandinConn::ENGINE_SYNC));

    // A connection that ends inside its greeting is nobody's but still recorded and counted.
    RawClient stQuitter(stStandin.EnginePort());
    // Six bytes of a greeting, after which the connection is closed.
    ASSERT_TRUE(stQuitter.Send({0, 0, 0, 2, 0, 0}));
    ASSERT_TRUE(WaitFor([&] { return stStandin.AcceptCount(StandinListener::ENGINE) == 2; }));
    stQuitter.Close();
    ASSERT_TRUE(stStandin.WaitClientCloses(StandinConn::ENGINE_OTHER));
    EXPECT_EQ(Bytes({0, 0, 0, 2, 0, 0}), stStandin.Bytes(StandinConn::ENGINE_OTHER));
    EXPECT_TRUE(stStandin.Packets(StandinConn::ENGINE_OTHER).empty());

    stService.Close();
    ASSERT_TRUE(stStandin.WaitClientCloses(StandinConn::SERVICE));
    // The service's close leaves the other connections as they were.
    EXPECT_FALSE(stStandin.Connected(StandinConn::SERVICE));
    EXPECT_TRUE(stStandin.Connected(StandinConn::ENGINE_SYNC));
}

TEST(Standin, EventsOnBothAsyncConnections) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    // With no service client there is nothing to send on, so SendEvent returns false.
    EXPECT_FALSE(stStandin.SendEvent(StandinConn::SERVICE, 0xB0000u));
    RawClient stService(stStandin.ServicePort());
    ASSERT_TRUE(stStandin.WaitConnected(StandinConn::SERVICE));
    EngineLink stLink(stStandin);

    // The calls queue in this order: an event on the async link, one on the service, a second on
    // the async link, then the close, then raw bytes.
    ASSERT_TRUE(stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0003u, Pattern(300, 1)));
    ASSERT_TRUE(stStandin.SendEvent(StandinConn::SERVICE, 0xB0001u, {5}));
    ASSERT_TRUE(stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0004u));
    ASSERT_TRUE(stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
    ASSERT_TRUE(stStandin.SendRaw(StandinConn::SERVICE, {0xFF, 0, 7}));

    struct Expected {
        RawClient *pstOn;
        PacketHead stHead;
        Bytes vPayload;
    };
    // On each connection, the events arrive in the order they were queued, with the payload
    // lengths given.
    const Expected astExpected[] = {
        {&stLink.stAsync, {4, 2, 2, 1, 0xB0003u, 300}, Pattern(300, 1)},
        {&stService, {1, 2, 2, 1, 0xB0001u, 1}, {5}},
        {&stLink.stAsync, {4, 2, 2, 1, 0xB0004u, 0}, {}},
    };
    for (const Expected &stWant : astExpected) {
        StandinRecvPacket stGot;
        ASSERT_TRUE(stWant.pstOn->ReadPacket(&stGot));
        EXPECT_EQ(stWant.stHead.uiSrcMark, stGot.stHead.uiSrcMark);
        EXPECT_EQ(stWant.stHead.uiDstMark, stGot.stHead.uiDstMark);
        EXPECT_EQ(stWant.stHead.uiConnType, stGot.stHead.uiConnType);
        EXPECT_EQ(stWant.stHead.uiModule, stGot.stHead.uiModule);
        EXPECT_EQ(stWant.stHead.uiMsgCode, stGot.stHead.uiMsgCode);
        EXPECT_EQ(stWant.vPayload, stGot.vPayload);
    }
    Bytes vRaw;
    // Raw bytes go out untouched, with no header around them.
    ASSERT_TRUE(stService.Read(3, &vRaw));
    EXPECT_EQ(Bytes({0xFF, 0, 7}), vRaw);
    // The close waited for the event queued before it, and was the stand-in's, not the client's.
    EXPECT_TRUE(stLink.stAsync.EndsWithoutData());
    EXPECT_EQ(0u, stStandin.ClientCloses(StandinConn::ENGINE_ASYNC));
    EXPECT_FALSE(stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000u));
}

TEST(Standin, PlansBeforeOverrideBeforeDefault) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    // Each plan replies with a bare code, so the code alone shows which source answered.
    auto PlanOf = [](uint32_t uiCode) {
        StandinPlan stPlan;
        stPlan.vPackets.push_back(StandinPacketOf(uiCode));
        return stPlan;
    };
    stStandin.SetOverride(MSG_MODULE_EPS, 12, PlanOf(0x50001u));
    stStandin.Script(MSG_MODULE_EPS, 12, PlanOf(0x50003u));
    stStandin.Script(MSG_MODULE_EPS, 12, PlanOf(0x50004u));
    // Scripts come first and answer once each, in order. After them, the override answers every
    // request until it is cleared.
    for (uint32_t uiWant : {0x50003u, 0x50004u, 0x50001u, 0x50001u}) {
        EXPECT_EQ(uiWant, Exchange(stLink.stSync, Request(MSG_MODULE_EPS, 12)).stHead.uiMsgCode);
    }
    // Other requests keep their own defaults meanwhile.
    EXPECT_EQ(0x50002u, Exchange(stLink.stSync, Request(MSG_MODULE_EPS, 13)).stHead.uiMsgCode);
    stStandin.ClearOverride(MSG_MODULE_EPS, 12);
    // Once the override is cleared, the request gets its own default reply again.
    EXPECT_EQ(0x50000u, Exchange(stLink.stSync, Request(MSG_MODULE_EPS, 12)).stHead.uiMsgCode);
}

TEST(Standin, ActionsInsteadOfOrAfterTheReply) {
    struct Case {
        const char *pscName;
        StandinAction eAction;
        bool bReply;
        bool bCloses;
    };
    // NO_REPLY swallows the request and keeps the connection open. CLOSE_INSTEAD closes without
    // replying, and CLOSE_AFTER replies and then closes.
    const Case astCases[] = {
        {"no reply", StandinAction::NO_REPLY, false, false},
        {"close instead", StandinAction::CLOSE_INSTEAD, false, true},
        {"close after", StandinAction::CLOSE_AFTER, true, true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        Standin stStandin;
        ASSERT_TRUE(stStandin.Listening());
        EngineLink stLink(stStandin);
        StandinPlan stPlan;
        stPlan.eAction = stCase.eAction;
        stPlan.vPackets.push_back(StandinPacketOf(0x70004u));
        stStandin.Script(MSG_MODULE_CNEM, 20, stPlan);
        ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_CNEM, 20)));
        if (stCase.bReply) {
            StandinRecvPacket stReply;
            ASSERT_TRUE(stLink.stSync.ReadPacket(&stReply));
            EXPECT_EQ(0x70004u, stReply.stHead.uiMsgCode);
        }
        if (stCase.bCloses) {
            EXPECT_TRUE(stLink.stSync.EndsWithoutData());
            EXPECT_EQ(0u, stStandin.ClientCloses(StandinConn::ENGINE_SYNC));
            continue;
        }
        // Nothing came for the first request; the next one gets its own default reply.
        ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 2));
        EXPECT_FALSE(stLink.stSync.Pending());
        EXPECT_EQ(0x70003u, Exchange(stLink.stSync, Request(MSG_MODULE_CNEM, 20)).stHead.uiMsgCode);
    }
}

// A held reply goes only when the test releases it, on the connection its request came on; one
// whose connection the client closed meanwhile goes nowhere.
TEST(Standin, AHeldReplyGoesOnlyWhenReleased) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    // Nothing is held yet, so there is nothing to release.
    EXPECT_FALSE(stStandin.Release(MSG_MODULE_EPS, 12));
    {
        EngineLink stLink(stStandin);
        // Two HOLD plans with a default packet: the first holds this request, the second the one
        // sent later.
        stStandin.Script(MSG_MODULE_EPS, 12, {StandinAction::HOLD, {StandinPacket{}}});
        stStandin.Script(MSG_MODULE_EPS, 12, {StandinAction::HOLD, {StandinPacket{}}});
        ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_EPS, 12)));
        ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 2));
        EXPECT_FALSE(stLink.stSync.Pending());
        ASSERT_TRUE(stStandin.Release(MSG_MODULE_EPS, 12));
        StandinRecvPacket stReply;
        ASSERT_TRUE(stLink.stSync.ReadPacket(&stReply));
        EXPECT_EQ(0x50000u, stReply.stHead.uiMsgCode);  // the default's code filled in
        // One Release sends one reply. The second request has not been sent yet, so nothing is
        // held now.
        EXPECT_FALSE(stStandin.Release(MSG_MODULE_EPS, 12));
        ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_EPS, 12)));
        ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 3));
    }
    ASSERT_TRUE(stStandin.WaitClientCloses(StandinConn::ENGINE_SYNC));
    EngineLink stNext(stStandin);
    // The fourth sync packet is the new link's greeting. The reply held for the closed connection
    // can no longer be released and never arrives on the new link.
    ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 4));
    EXPECT_FALSE(stStandin.Release(MSG_MODULE_EPS, 12));
    EXPECT_FALSE(stNext.stSync.Pending());
}

TEST(Standin, IpsecLoginIsAnsweredWithStatuses) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    // By default the login is answered with these eight status packets, in this order.
    // SetIpsecStatusCodes replaces the whole list.
    const std::vector<uint32_t> vDefault = {0x80000u, 0x80006u, 0x80008u, 0x8000Bu,
                                            0x80016u, 0x80022u, 0x80029u, 0x8002Fu};
    const std::vector<uint32_t> vFailing = {0x80000u, 0x80007u};
    for (const std::vector<uint32_t> *pvWant : {&vDefault, &vFailing}) {
        if (pvWant == &vFailing) {
            stStandin.SetIpsecStatusCodes(vFailing);
        }
        ASSERT_TRUE(stLink.stSync.Send(Request(MSG_MODULE_IPSEC, 5, Bytes(1932))));
        for (uint32_t uiCode : *pvWant) {
            StandinRecvPacket stStatus;
            ASSERT_TRUE(stLink.stSync.ReadPacket(&stStatus));
            EXPECT_EQ(MSG_MODULE_IPSEC, stStatus.stHead.uiModule);
            EXPECT_EQ(uiCode, stStatus.stHead.uiMsgCode);
        }
    }
    // Three sync packets: the greeting and the two login requests. No status beyond the expected
    // lists follows.
    ASSERT_TRUE(stStandin.WaitPackets(StandinConn::ENGINE_SYNC, 3));
    EXPECT_FALSE(stLink.stSync.Pending());
}

TEST(Standin, SettingsRecordReadsBackWhatWasWritten) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    StandinRecvPacket stRead = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 2));
    EXPECT_EQ(0xD0002u, stRead.stHead.uiMsgCode);
    // Before any write, the record reads back as STANDIN_SETTINGS_LEN zero bytes.
    EXPECT_EQ(Bytes(STANDIN_SETTINGS_LEN), stRead.vPayload);

    const Bytes vRecord = Pattern(STANDIN_SETTINGS_LEN, 11);
    StandinRecvPacket stWrite = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 1, vRecord));
    EXPECT_EQ(0xD0000u, stWrite.stHead.uiMsgCode);
    EXPECT_EQ(0u, stWrite.stHead.uiPayloadLen);
    // A record of the wrong size is refused and leaves the stored one alone.
    stWrite = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 1, Bytes(100)));
    EXPECT_EQ(0xD0001u, stWrite.stHead.uiMsgCode);

    stRead = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 2));
    EXPECT_EQ(0xD0002u, stRead.stHead.uiMsgCode);
    EXPECT_EQ(vRecord, stRead.vPayload);
    // The written record must match both over the wire and through the accessor.
    EXPECT_EQ(vRecord, stStandin.SettingsRecord());
}

TEST(Standin, ProfilesAndSessionsAreKeptByName) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    const Bytes vName = {0xD6, 0xD0, 0xCE, 0xC4};  // two Chinese characters in GBK
    const Bytes vRecord = Pattern(STANDIN_SSL_PROFILE_LEN, 5);
    Bytes vWrite = vRecord;
    vWrite.insert(vWrite.end(), vName.begin(), vName.end());
    Bytes vSession = Pattern(STANDIN_SESSION_LEN, 9);
    // The session's 133-byte name field at 156 is cleared and then given the profile's name, so
    // the session is stored under that name.
    std::fill(vSession.begin() + 156, vSession.begin() + 156 + 133, 0);
    std::copy(vName.begin(), vName.end(), vSession.begin() + 156);

    struct Step {
        uint32_t uiCode;
        Bytes vPayload;
        uint32_t uiWantCode;
        Bytes vWantPayload;
    };
    // The steps depend on each other in order. The profile is stored, found as SSL and read back,
    // not found as L2TP/IPSec, missed under a shortened name, deleted and then absent; its session
    // entry is gone too until the session is stored and read back by the same name.
    const Step astSteps[] = {
        {5, vWrite, 0xD0009u, {}},
        {11, vName, 0xD0016u, {0, 0, 0, 1}},
        {6, vName, 0xD000Bu, vRecord},
        {8, vName, 0xD0010u, {}},  // kept as an SSL profile, so no L2TP/IPSec one
        {6, {0xD6, 0xD0}, 0xD000Cu, {}},
        {12, vName, 0xD0018u, {}},
        {6, vName, 0xD000Cu, {}},
        {11, vName, 0xD0017u, {0, 0, 0, 0}},
        {12, vName, 0xD0019u, {}},
        {4, vName, 0xD0007u, {}},
        {3, vSession, 0xD0004u, {}},
        {4, vName, 0xD0006u, vSession},
    };
    for (const Step &stStep : astSteps) {
        SCOPED_TRACE(stStep.uiCode);
        const StandinRecvPacket stReply =
            Exchange(stLink.stSync, Request(MSG_MODULE_CFM, stStep.uiCode, stStep.vPayload));
        EXPECT_EQ(stStep.uiWantCode, stReply.stHead.uiMsgCode);
        EXPECT_EQ(stStep.vWantPayload, stReply.vPayload);
    }
}

// As the engine does: a profile the client stores gets the session entry of its name in the
// settings record (its type; anything the entry already held stays), so that the client, which
// reads its connections from the settings record, finds it; a deleted profile's entry goes.
TEST(Standin, AStoredProfileHasItsSessionEntryUntilItIsDeleted) {
    Standin stStandin;
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);
    const Bytes vName = {'b', 'r', 'a', 'n', 'c', 'h', '.', 'i', 'n', 'i'};
    // Writes a profile record of the given length with the name appended, and returns only the
    // reply code.
    const auto fnWrite = [&](uint32_t uiCode, size_t uvLen) {
        Bytes vWrite = Pattern(uvLen, 3);
        vWrite.insert(vWrite.end(), vName.begin(), vName.end());
        return Exchange(stLink.stSync, Request(MSG_MODULE_CFM, uiCode, vWrite)).stHead.uiMsgCode;
    };
    // The entry as the settings record holds it: the slot's bytes.
    const auto fnSlot = [&](size_t uvSlot) {
        const Bytes vRecord = stStandin.SettingsRecord();
        const size_t uvAt = STANDIN_SETTINGS_SESSIONS_AT + uvSlot * STANDIN_SESSION_LEN;
        return Bytes(vRecord.begin() + uvAt, vRecord.begin() + uvAt + STANDIN_SESSION_LEN);
    };
    // Slot 0 holds another connection; the new one takes the first free slot.
    Bytes vOther(STANDIN_SESSION_LEN);
    // The session travels big-endian, so setting byte 3 gives type 1. The record stores it
    // little-endian, which the check after the delete reads back as byte 0 of slot 0.
    vOther[3] = 1;
    const std::string strOther = "office.ini";
    std::copy(strOther.begin(), strOther.end(), vOther.begin() + STANDIN_SESSION_NAME_AT);
    ASSERT_EQ(0xD0004u,
              Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 3, vOther)).stHead.uiMsgCode);

    // Storing the profile creates its entry in slot 1, the first free slot, because slot 0 is
    // taken.
    ASSERT_EQ(0xD0009u, fnWrite(5, STANDIN_SSL_PROFILE_LEN));
    Bytes vEntry(STANDIN_SESSION_LEN);
    vEntry[0] = 1;  // an SSL VPN connection, in the record's own order
    std::copy(vName.begin(), vName.end(), vEntry.begin() + STANDIN_SESSION_NAME_AT);
    EXPECT_EQ(vEntry, fnSlot(1));
    // Read alone, its words travel big-endian.
    StandinRecvPacket stRead = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 4, vName));
    EXPECT_EQ(0xD0006u, stRead.stHead.uiMsgCode);
    // The same entry on the wire has its type word big-endian, so byte 3, not byte 0, holds the 1.
    Bytes vWire = vEntry;
    vWire[0] = 0;
    vWire[3] = 1;
    EXPECT_EQ(vWire, stRead.vPayload);

    // What the client stored in the entry stays when the profile is stored again, now as an
    // L2TP/IPSec one.
    Bytes vSession = vWire;
    const std::string strUser = "alice";
    // A user name at offset 289 stands for something the client added to the entry, which must
    // survive the next store.
    std::copy(strUser.begin(), strUser.end(), vSession.begin() + 289);
    ASSERT_EQ(0xD0004u,
              Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 3, vSession)).stHead.uiMsgCode);
    ASSERT_EQ(0xD000Du, fnWrite(7, STANDIN_IPSEC_PROFILE_LEN));
    vEntry[0] = 2;
    std::copy(strUser.begin(), strUser.end(), vEntry.begin() + 289);
    EXPECT_EQ(vEntry, fnSlot(1));
    // Storing the profile again reuses slot 1 and leaves slot 2 empty.
    EXPECT_EQ(Bytes(STANDIN_SESSION_LEN), fnSlot(2));

    ASSERT_EQ(0xD0018u,
              Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 12, vName)).stHead.uiMsgCode);
    // The delete empties slot 1 and leaves slot 0's entry untouched.
    EXPECT_EQ(Bytes(STANDIN_SESSION_LEN), fnSlot(1));
    EXPECT_EQ(vOther[3], fnSlot(0)[0]);
    EXPECT_EQ(0xD0007u,
              Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 4, vName)).stHead.uiMsgCode);
}

// A text field's bytes: the text, zero-filled to the field's width.
Bytes Field(const Bytes &vText, size_t uvLen) {
    Bytes v(vText);
    // Longer text is cut to uvLen; shorter text is zero-padded.
    v.resize(uvLen);
    return v;
}

Bytes Field(const char *pscText, size_t uvLen) {
    return Field(Bytes(pscText, pscText + std::strlen(pscText)), uvLen);
}

// Takes a field out of a record: its bytes, zeroed in the record, so that whatever is left at the
// end must be zero.
Bytes Take(Bytes &vRecord, size_t uvAt, size_t uvLen) {
    Bytes v(vRecord.begin() + uvAt, vRecord.begin() + uvAt + uvLen);
    // Zeroing what was taken lets the final AllZero check catch any byte that the field checks did
    // not account for.
    std::fill(vRecord.begin() + uvAt, vRecord.begin() + uvAt + uvLen, 0);
    return v;
}

bool AllZero(const Bytes &v) {
    return std::all_of(v.begin(), v.end(), [](uint8_t uc) { return uc == 0; });
}

// "总部.ini" as the engine keeps it: GBK.
const Bytes kChineseGbk = {0xD7, 0xDC, 0xB2, 0xBF, '.', 'i', 'n', 'i'};

// The demo as a client finds it in the engine's store: the settings record with its three
// session entries (their words in the record's little-endian order), each session alone (its
// words big-endian) and each profile as it travels, keyed by the GBK name.
TEST(StandinDemo, TheStoreHoldsTheDemoAsTheEngineKeepsIt) {
    // Built with StandinLoadDemo, so the store starts out holding the demo.
    Standin stStandin(0, 0, StandinLoadDemo);
    ASSERT_TRUE(stStandin.Listening());
    EngineLink stLink(stStandin);

    StandinRecvPacket stReply = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 2));
    EXPECT_EQ(0xD0002u, stReply.stHead.uiMsgCode);
    Bytes vSettings = stReply.vPayload;
    ASSERT_EQ(STANDIN_SETTINGS_LEN, vSettings.size());
    // The three header texts of the settings record, at offsets 0, 16 and 88.
    EXPECT_EQ(Field("Norvane", 16), Take(vSettings, 0, 16));
    EXPECT_EQ(Field("1.0.0.1", 32), Take(vSettings, 16, 32));
    EXPECT_EQ(Field("Head office.ini", 133), Take(vSettings, 88, 133));

    struct Session {
        Bytes vName;
        const char *pscAddr;
        const char *pscUser;
        const char *pscServer;
        Bytes vGateway1Port;  // the second gateway's port, big-endian
    };
    const Session astSessions[] = {
        {{'H', 'e', 'a', 'd', ' ', 'o', 'f', 'f', 'i', 'c', 'e', '.', 'i', 'n', 'i'},
         "vpn.example.com:443",
         "alice",
         "vpn.example.com",
         {0, 0, 0x20, 0xFB}},
        {{'B', 'r', 'a', 'n', 'c', 'h', ' ', 'l', 'a', 'b', '.', 'i', 'n', 'i'},
         "lab.example.net:443",
         "bob",
         "lab.example.net",
         {0, 0, 0x28, 0xCB}},
        {kChineseGbk, "hq.example.com:443", "carol", "hq.example.com", {0, 0, 0x20, 0xFB}},
    };
    // Session entries start at 744 and lie 676 bytes apart. Within each entry, the address text is
    // at +12, the name at +156 and the user at +289.
    size_t uvEntry = 744;
    for (const Session &stSession : astSessions) {
        SCOPED_TRACE(stSession.pscUser);
        // ConnectionType 1 (SSL VPN) in the record's order; RemPwd, AutoLogin and the password
        // stay zero.
        EXPECT_EQ(Bytes({1, 0, 0, 0}), Take(vSettings, uvEntry, 4));
        EXPECT_EQ(Field(stSession.pscAddr, 144), Take(vSettings, uvEntry + 12, 144));
        EXPECT_EQ(Field(stSession.vName, 133), Take(vSettings, uvEntry + 156, 133));
        EXPECT_EQ(Field(stSession.pscUser, 256), Take(vSettings, uvEntry + 289, 256));
        uvEntry += 676;

        stReply = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 4, stSession.vName));
        EXPECT_EQ(0xD0006u, stReply.stHead.uiMsgCode);
        ASSERT_EQ(STANDIN_SESSION_LEN, stReply.vPayload.size());
        // Read alone, the type word is big-endian, so the 1 moves to byte 3.
        EXPECT_EQ(Bytes({0, 0, 0, 1}), Take(stReply.vPayload, 0, 4));
        EXPECT_EQ(Field(stSession.vName, 133), Take(stReply.vPayload, 156, 133));

        stReply = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 11, stSession.vName));
        EXPECT_EQ(0xD0016u, stReply.stHead.uiMsgCode);
        EXPECT_EQ(Bytes({0, 0, 0, 1}), stReply.vPayload);

        stReply = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 6, stSession.vName));
        EXPECT_EQ(0xD000Bu, stReply.stHead.uiMsgCode);
        ASSERT_EQ(STANDIN_SSL_PROFILE_LEN, stReply.vPayload.size());
        // Profile fields are taken at fixed offsets. Whatever is left must be zero, so a field
        // written at a wrong offset fails the test.
        Bytes &vProfile = stReply.vPayload;
        EXPECT_EQ(Bytes({0, 0, 0, 1}), Take(vProfile, 0, 4));  // profile type
        EXPECT_EQ(Bytes({0, 0, 0, 1}), Take(vProfile, 8, 4));
        EXPECT_FALSE(AllZero(Take(vProfile, 12, 256)));  // the description
        EXPECT_EQ(Field(stSession.pscServer, 128), Take(vProfile, 401, 128));
        EXPECT_EQ(Bytes({0, 0, 0x01, 0xBB}), Take(vProfile, 532, 4));  // port 443
        EXPECT_EQ(Bytes({0, 0, 0, 2}), Take(vProfile, 544, 4));        // adaptive
        EXPECT_EQ(Bytes({0, 0, 0, 1}), Take(vProfile, 548, 4));        // best gateway on
        EXPECT_EQ(Bytes({0, 0, 0, 2}), Take(vProfile, 552, 4));        // two gateways
        // The default gateway, 0, stays among the zeros.
        EXPECT_EQ(Field(stSession.pscServer, 128), Take(vProfile, 560, 128));
        EXPECT_EQ(Bytes({0, 0, 0x01, 0xBB}), Take(vProfile, 688, 4));
        EXPECT_FALSE(AllZero(Take(vProfile, 700, 128)));
        EXPECT_EQ(stSession.vGateway1Port, Take(vProfile, 828, 4));
        EXPECT_TRUE(AllZero(vProfile));
    }
    EXPECT_TRUE(AllZero(vSettings)) << "a field of the settings record holds more than it should";

    // The profile's description is UTF-8 ("总部"), and its name is known to the store only in GBK.
    stReply = Exchange(stLink.stSync, Request(MSG_MODULE_CFM, 6, kChineseGbk));
    EXPECT_EQ(Field({0xE6, 0x80, 0xBB, 0xE9, 0x83, 0xA8}, 256),
              Bytes(stReply.vPayload.begin() + 12, stReply.vPayload.begin() + 268));
    const char *pscUtf8 = "\xE6\x80\xBB\xE9\x83\xA8.ini";
    stReply = Exchange(stLink.stSync,
                       Request(MSG_MODULE_CFM, 6, Bytes(pscUtf8, pscUtf8 + std::strlen(pscUtf8))));
    // The UTF-8 spelling of the same name finds nothing, because the store matches only the GBK
    // bytes.
    EXPECT_EQ(0xD000Cu, stReply.stHead.uiMsgCode);
}

// The program: its arguments, and the store it starts with.
TEST(StandinProgram, ArgumentsAndTheDemo) {
    struct Case {
        std::vector<std::string> vArgs;
        int iExit;            // -1: it runs until its input ends
        const char *pscSays;  // in its output
        bool bDemo;
    };
    // The -1 cases run until their input ends and must print their ports. The others must exit at
    // once, with 0 for help and 2 for bad arguments such as an unknown flag, a missing port or one
    // above 65535.
    const Case astCases[] = {
        {{"--service-port", "0", "--demo"}, -1, "service port ", true},
        {{"--service-port", "0"}, -1, "service port ", false},
        {{"--help"}, 0, "--demo", false},
        {{"--service-port", "0", "--bogus"}, 2, "usage:", false},
        {{"--service-port"}, 2, "usage:", false},
        {{"--service-port", "65536"}, 2, "usage:", false},
    };
    for (const Case &stCase : astCases) {
        // The last argument differs between every pair of cases, so it names the case in failures.
        SCOPED_TRACE(stCase.vArgs.back());
        TempDir stTmp("standin-program");
        ASSERT_TRUE(stTmp.Made());
        ChildSpec stSpec;
        stSpec.vArgv = {NORVANE_STANDIN_PROGRAM};
        stSpec.vArgv.insert(stSpec.vArgv.end(), stCase.vArgs.begin(), stCase.vArgs.end());
        stSpec.strOutput = stTmp.Path("out");
        // Input is held open, so the program keeps running until CloseInput is called.
        stSpec.bHoldInput = true;
        ChildProcess stChild;
        ASSERT_TRUE(stChild.Start(stSpec)) << stChild.Error();
        // Cases with an exit code are checked only for that code and for a phrase in their output.
        if (stCase.iExit >= 0) {
            ASSERT_TRUE(stChild.WaitExit(kBound));
            EXPECT_TRUE(stChild.ExitedWith(stCase.iExit)) << stChild.Describe();
            EXPECT_NE(std::string::npos, ReadAll(stSpec.strOutput).find(stCase.pscSays))
                << ReadAll(stSpec.strOutput);
            continue;
        }
        unsigned uService = 0;
        unsigned uEngine = 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                // Polled until the output names both ports, because a port of 0 lets the program
                // choose free ones.
                return std::sscanf(ReadAll(stSpec.strOutput).c_str(),
                                   "service port %u engine port %u", &uService, &uEngine) == 2;
            },
            kBound))
            << ReadAll(stSpec.strOutput);
        RawClient stSync(static_cast<uint16_t>(uEngine));
        ASSERT_TRUE(stSync.Up());
        ASSERT_TRUE(stSync.Send(Greeting(CONNECT_TYPE_SYNC)));
        const StandinRecvPacket stReply = Exchange(stSync, Request(MSG_MODULE_CFM, 2));
        // The demo flag decides whether the settings read back must equal the demo record or be
        // all zeros.
        EXPECT_EQ(stCase.bDemo ? StandinDemoSettings() : Bytes(STANDIN_SETTINGS_LEN),
                  stReply.vPayload);
        // It ends, and well, at the end of its input.
        stChild.CloseInput();
        ASSERT_TRUE(stChild.WaitExit(kBound));
        EXPECT_TRUE(stChild.ExitedWith(0)) << stChild.Describe();
    }
}
}  // namespace
