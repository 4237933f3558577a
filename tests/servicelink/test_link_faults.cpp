// The service link against a broken or hostile engine, with the link up against the stand-in: a
// reply the link refuses never hands its body to the next request, a wait that ends inside a
// packet costs the next request nothing but a fresh connection, a loss behind a full urgent queue
// blocks nobody, a logout ends within its one wait whatever the engine sends, and requests from
// several threads each get their own reply.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/engine_requests.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/packet.h"
#include "servicelink/recv_task.h"

namespace {

constexpr int32_t kUnset = -77;
constexpr char kUntouched[] = "untouched";
constexpr uint32_t kFastLength = LINK_QUEUE_LENGTH;
// Long enough for anything the link does here on a busy machine; only a hang runs into it.
constexpr std::chrono::seconds kHang(10);

// The two logouts, and the line each logs when its wait is over.
struct LogoutCase {
    const char *pscName;
    uint32_t uiModule;
    std::function<uint32_t(char *, int32_t *)> fnLogout;
    const char *pscTimeOut;
};
const LogoutCase kLogoutCases[] = {
    {"SSL VPN", MSG_MODULE_AUTH, ProcessSslLogout,
     "[Process ssl logout][ui ssl sync send failed!]"},
    {"L2TP/IPSec", MSG_MODULE_IPSEC, ProcessIpsecLogout,
     "[Process ipsec logout][ui ipsec sync send failed!]"},
};

class LinkFaultTest : public ConnectedLinkTest {
protected:
    // A host check that fails and leaves the key and flag it was given as they were.
    static void ExpectHostCheckFailsUntouched() {
        char acKey[256] = {};
        std::strcpy(acKey, kUntouched);
        int32_t iFlag = kUnset;
        EXPECT_EQ(1u, ProcessSslHostCheck(acKey, &iFlag));
        EXPECT_EQ(kUnset, iFlag);
        EXPECT_STREQ(kUntouched, acKey);
    }
    // Takes one packet out of "FAST" as the urgent-event thread does: its event type.
    static uint32_t TakeUrgent() {
        uint32_t uiType = 99;
        char acKey[256] = {};
        uint32_t uiShow = 0;
        EXPECT_EQ(0u, ProcessUrgentEventProcess(&uiType, acKey, &uiShow));
        return uiType;
    }
    // Runs fnCall on a thread of its own: whether it returned before kHang. When it did not,
    // fnUnblock (if given) releases it, so that the test ends either way.
    static bool ReturnsInTime(const std::function<void()> &fnCall,
                              const std::function<void()> &fnUnblock = nullptr) {
        std::atomic<bool> bDone{false};
        std::thread thCall([&] {
            fnCall();
            bDone = true;
        });
        const bool bInTime = WaitFor([&] { return bDone.load(); }, kHang);
        while (!bInTime && fnUnblock && !bDone.load()) {
            fnUnblock();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thCall.join();
        return bInTime;
    }
    // Sends a packet on the synchronous engine connection every 100 ms until the call returns:
    // whether it returned before kHang (the engine's close releases it when it did not).
    bool ReturnsWhileTrickling(const std::function<void()> &fnCall, uint32_t uiCode) {
        std::atomic<bool> bDone{false};
        std::thread thCall([&] {
            fnCall();
            bDone = true;
        });
        const auto tEnd = std::chrono::steady_clock::now() + kHang;
        while (!bDone.load() && std::chrono::steady_clock::now() < tEnd) {
            (void)m_stStandin.SendEvent(StandinConn::ENGINE_SYNC, uiCode);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const bool bInTime = bDone.load();
        while (!bDone.load()) {
            (void)m_stStandin.CloseConn(StandinConn::ENGINE_SYNC, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        thCall.join();
        return bInTime;
    }
    // Releases a link that waits for room in "FAST" by taking one packet out of it.
    void TakeOneFromFast() const {
        uint8_t *pucPacket = nullptr;
        if (FastCount() != 0 && PubQueueRead(LinkQueueIdGet(LINK_QUEUE_FAST), &pucPacket) == 0) {
            (void)QEL_Free(pucPacket);
        }
    }
    bool SendEvents(uint32_t uiCount) {
        for (uint32_t i = 0; i < uiCount; ++i) {
            if (!m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0001)) {
                return false;
            }
        }
        return true;
    }
    // Fills "FAST" with uiEvents events (more than it holds stay on the way), closes the engine's
    // event connection when asked, and shuts the link down while nobody reads the queue: the
    // shutdown returns, and the receive task has ended.
    void ShutdownWithFastFull(uint32_t uiEvents, bool bClose) {
        ASSERT_TRUE(SendEvents(uiEvents));
        if (bClose) {
            ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
        }
        ASSERT_TRUE(WaitFor([this] { return FastCount() == kFastLength; }, kHang));
        EXPECT_TRUE(ReturnsInTime([] { ProcessShutdown(); }, [this] { TakeOneFromFast(); }));
        EXPECT_EQ(LINK_TASK_ENDED, LinkTaskPhaseGet(LINK_TASK_RECV));
        // After the shutdown nothing more is posted.
        DrainFast();
        EXPECT_EQ(0u, FastCount());
    }
};

// The login reply of a first login that succeeded, as the engine would send it: a whole packet.
std::vector<uint8_t> HiddenLoginSuccess() {
    PacketHead stHead = {CONNECT_MARK_VUZA, CONNECT_MARK_UI, CONNECT_TYPE_SYNC,
                         MSG_MODULE_AUTH,   0x20000,         32};
    std::vector<uint8_t> vPayload(32, 0);
    StandinPut32(vPayload.data() + 16, 1);  // host check required
    return StandinEncode(stHead, vPayload);
}

TEST_F(LinkFaultTest, ARefusedReplyNeverHandsWhatItHoldsToTheNextRequest) {
    const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
    // A host check reply that announces 70,000 bytes, whose body begins with a login success.
    std::vector<uint8_t> vBody(70000, 0);
    const std::vector<uint8_t> vHidden = HiddenLoginSuccess();
    std::memcpy(vBody.data(), vHidden.data(), vHidden.size());
    Reply(MSG_MODULE_EPS, 12, StandinPacketOf(0x50000, vBody));
    ExpectHostCheckFailsUntouched();
    char acKey[256] = {};
    int32_t iFlag = kUnset;

    // The engine refuses the password of the next login.
    Reply(MSG_MODULE_AUTH, 5, StandinPacketOf(0x30004, std::vector<uint8_t>(32, 0)));
    SslLoginRequest stLogin = {};
    std::strcpy(stLogin.userName, "alice");
    std::strcpy(stLogin.password, "wrong");
    SslLoginReply stReply = {};
    int32_t iResult = kUnset;
    EXPECT_EQ(0u, ProcessSslLogin(&stLogin, acKey, &iResult, &stReply));
    EXPECT_EQ(kUnset, iResult);
    EXPECT_STREQ("/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_USERPASSWD_ERROR", acKey);
    EXPECT_EQ(0, stReply.hostCheck);

    // The refused reply was read to its end and its connection given up: the login went on a
    // fresh one, which still serves.
    iFlag = kUnset;
    EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
    EXPECT_EQ(1, iFlag);
    EXPECT_EQ(uiAccepts + 1, m_stStandin.AcceptCount(StandinListener::ENGINE));
    EXPECT_TRUE(LinkLogHolds("[PUB recv packet][payload length 70000 above 65536 refused"));
}

TEST_F(LinkFaultTest, AWaitEndingInsideAPacketStartsTheNextRequestOnAFreshConnection) {
    struct Case {
        const char *pscName;
        StandinPacket stPacket;
    };
    auto cut = [](StandinSplit eSplit, uint32_t uiPayloadLen) {
        StandinPacket st = StandinPacketOf(0x50000, std::vector<uint8_t>(uiPayloadLen, 0x50));
        st.eSplit = eSplit;
        st.uiSplitAt = 10;
        st.uiChunks = 2;
        // The rest comes, but only after the request gave up.
        st.uiPauseMs = 1500;
        return st;
    };
    StandinPacket stEndless = StandinPacketOf(0x50000, std::vector<uint8_t>(100, 0x50));
    stEndless.oLenWord = 0x7FFFFFF0u;
    const Case astCases[] = {
        {"the header cut after 10 bytes", cut(StandinSplit::HEADER_AT, 0)},
        {"the payload cut in half", cut(StandinSplit::PAYLOAD_CHUNKS, 64)},
        {"a refused length whose payload stops coming", stEndless},
    };
    uint32_t uiCloses = 0;
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
        ReplyWait(300);
        Reply(MSG_MODULE_EPS, 12, stCase.stPacket);
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        EXPECT_EQ(1u, ProcessSslHostCheck(acKey, &iFlag));
        EXPECT_EQ(kUnset, iFlag);

        ReplyWait(kWaitMs);
        iFlag = kUnset;
        EXPECT_EQ(0u, ProcessSslCnemStart(0, acKey, &iFlag));
        EXPECT_EQ(1, iFlag);
        EXPECT_STREQ("/RETURN_CNEM_MSGCODE/CNEM_INDEX_START_SUCCESS", acKey);
        // The cut connection went and the request came on a new one.
        EXPECT_TRUE(m_stStandin.WaitClientCloses(StandinConn::ENGINE_SYNC, ++uiCloses));
        EXPECT_EQ(uiAccepts + 1, m_stStandin.AcceptCount(StandinListener::ENGINE));
    }
    EXPECT_TRUE(LinkLogHolds("[Process ssl host check][the wait ended inside a packet"));
    EXPECT_TRUE(LinkLogHolds("[Process engine sync reopen][engine connection opened again"));
}

TEST_F(LinkFaultTest, ALossBehindAFullUrgentQueueBlocksNobodyAndKeepsItsNotice) {
    ASSERT_TRUE(SendEvents(kFastLength));
    ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
    // The receive task sees the loss and ends, though nobody reads the full queue.
    EXPECT_TRUE(WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_RECV) == LINK_TASK_ENDED; }, kHang));
    // A request meanwhile fails at once instead of waiting for the connection table.
    uint32_t uiRet = 0;
    EXPECT_TRUE(ReturnsInTime(
        [&] {
            char acKey[256] = {};
            int32_t iFlag = kUnset;
            uiRet = ProcessSslHostCheck(acKey, &iFlag);
        },
        [this] { TakeOneFromFast(); }));
    EXPECT_EQ(1u, uiRet);
    // Every event reaches the reader, and then the one connection-lost notice.
    std::vector<uint32_t> vTypes;
    while (FastCount() != 0) {
        vTypes.push_back(TakeUrgent());
    }
    ASSERT_EQ(kFastLength + 1, vTypes.size());
    EXPECT_EQ(kFastLength, static_cast<uint32_t>(std::count(vTypes.begin(), vTypes.end() - 1,
                                                            uint32_t{URGENT_EVENT_NO_ACTION})));
    EXPECT_EQ(uint32_t{URGENT_EVENT_EXIT}, vTypes.back());
}

TEST_F(LinkFaultTest, ShutdownReturnsWhenTheLossFoundTheUrgentQueueFull) {
    ShutdownWithFastFull(kFastLength, true);
}

TEST_F(LinkFaultTest, ShutdownReturnsWhileEventsWaitForRoomInTheUrgentQueue) {
    ShutdownWithFastFull(kFastLength + 4, false);
}

TEST_F(LinkFaultTest, ALogoutThatNeverEndsFailsAfterItsWait) {
    LogoutWait(400);
    for (const LogoutCase &stCase : kLogoutCases) {
        SCOPED_TRACE(stCase.pscName);
        // A tunnel status, and then silence.
        Reply(stCase.uiModule, 8, StandinPacketOf(0x8000B));
        char acKey[256] = {};
        std::strcpy(acKey, kUntouched);
        int32_t iFlag = kUnset;
        uint32_t uiRet = 0;
        EXPECT_TRUE(ReturnsInTime([&] { uiRet = stCase.fnLogout(acKey, &iFlag); },
                                  [this] { m_stStandin.CloseConn(StandinConn::ENGINE_SYNC); }));
        EXPECT_EQ(1u, uiRet);
        EXPECT_EQ(kUnset, iFlag);
        EXPECT_STREQ(kUntouched, acKey);
        EXPECT_TRUE(LinkLogHolds(stCase.pscTimeOut));
    }
    // The connection still serves; a late logout reply would be skipped.
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
    EXPECT_EQ(1, iFlag);
}

TEST_F(LinkFaultTest, ALogoutEndsWithinItsOneWaitWhateverTheEngineTrickles) {
    ReplyWait(300);
    LogoutWait(1000);
    for (const LogoutCase &stCase : kLogoutCases) {
        SCOPED_TRACE(stCase.pscName);
        NoReply(stCase.uiModule, 8);
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        uint32_t uiRet = 0;
        // A tunnel status every 100 ms, never the logout's reply.
        EXPECT_TRUE(
            ReturnsWhileTrickling([&] { uiRet = stCase.fnLogout(acKey, &iFlag); }, 0x8000B));
        EXPECT_EQ(1u, uiRet);
        EXPECT_EQ(kUnset, iFlag);
        EXPECT_TRUE(LinkLogHolds(stCase.pscTimeOut));
    }
    // Given up, the connection went; the next request has a fresh one.
    ReplyWait(kWaitMs);
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
    EXPECT_EQ(1, iFlag);
}

TEST_F(LinkFaultTest, FourThreadsSendingAtOnceEachGetTheirOwnReply) {
    struct Case {
        const char *pscName;
        std::function<uint32_t(char *, int32_t *)> fnRequest;
        const char *pscKey;
    };
    const Case astCases[] = {
        {"host check", ProcessSslHostCheck, "/RETURN_EPS_MSGCODE/EPS_MSGCODE_HOSTCHECK_SUCCESS"},
        {"cache clear", [](char *k, int32_t *f) { return ProcessSslCacheClear(1, k, f); },
         "/RETURN_EPS_MSGCODE/EPS_MSGCODE_CACHECLEAN_SUCCESS"},
        {"tunnel start", [](char *k, int32_t *f) { return ProcessSslCnemStart(0, k, f); },
         "/RETURN_CNEM_MSGCODE/CNEM_INDEX_START_SUCCESS"},
        {"tunnel stop", ProcessSslStopCnem, "/RETURN_CNEM_MSGCODE/CNEM_MSGCODE_NEM_STOP_SUCCESS"},
    };
    constexpr uint32_t kRounds = 40;
    std::atomic<bool> bGo{false};
    std::atomic<uint32_t> auiWrong[4] = {};
    std::vector<std::thread> vThreads;
    for (uint32_t i = 0; i < 4; ++i) {
        vThreads.emplace_back([&, i] {
            while (!bGo.load()) {
                std::this_thread::yield();
            }
            for (uint32_t r = 0; r < kRounds; ++r) {
                char acKey[256] = {};
                int32_t iFlag = 0;
                const uint32_t uiRet = astCases[i].fnRequest(acKey, &iFlag);
                if (uiRet != 0 || iFlag != 1 || std::strcmp(acKey, astCases[i].pscKey) != 0) {
                    ++auiWrong[i];
                }
            }
        });
    }
    bGo = true;
    for (std::thread &th : vThreads) {
        th.join();
    }
    for (uint32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(astCases[i].pscName);
        EXPECT_EQ(0u, auiWrong[i].load());
    }
    EXPECT_EQ(4 * kRounds,
              Requests(MSG_MODULE_EPS, 12).size() + Requests(MSG_MODULE_EPS, 13).size() +
                  Requests(MSG_MODULE_CNEM, 10).size() + Requests(MSG_MODULE_CNEM, 20).size());
}

TEST_F(LinkFaultTest, ARequestWaitsItsTurnOnlyWithinItsOwnWait) {
    // A logout holds the engine connection for its long wait; a host check meanwhile gives up when
    // its own, shorter wait is over, and sends nothing.
    LogoutWait(1500);
    ReplyWait(300);
    NoReply(MSG_MODULE_AUTH, 8);
    uint32_t uiLogout = 0;
    std::thread thLogout([&] {
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        uiLogout = ProcessSslLogout(acKey, &iFlag);
    });
    ASSERT_TRUE(WaitFor([this] { return Requests(MSG_MODULE_AUTH, 8).size() == 1; }));
    ExpectHostCheckFailsUntouched();
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    thLogout.join();
    EXPECT_EQ(1u, uiLogout);
    EXPECT_TRUE(Requests(MSG_MODULE_EPS, 12).empty());
    EXPECT_TRUE(LinkLogHolds(
        "[Process ssl host check][the engine connection stayed busy with another request]"));
    // Once the logout has given up, the host check gets its turn.
    ReplyWait(kWaitMs);
    EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
    EXPECT_EQ(1, iFlag);
}

}  // namespace
