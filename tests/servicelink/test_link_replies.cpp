// A reply is taken only by the request it answers: a request that gives up leaves nothing of its
// reply for a later one, a reply already there when the wait runs out is taken, a synchronous
// connection the engine closed is replaced (and its loss reported when it cannot be), and an
// L2TP/IPSec login keeps the connection's turn across its statuses.
#include <gtest/gtest.h>

#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "common/loopback.h"
#include "common/wait_for.h"
#include "host/host_clock.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/engine_exchange.h"
#include "servicelink/engine_requests.h"
#include "servicelink/link_state.h"
#include "servicelink/link_wait.h"
#include "servicelink/recv_task.h"

namespace {

constexpr int32_t kUnset = -77;
// Long enough for anything the link does here on a busy machine; only a hang runs into it.
constexpr std::chrono::seconds kHang(10);

constexpr char kHostCheckOk[] = "/RETURN_EPS_MSGCODE/EPS_MSGCODE_HOSTCHECK_SUCCESS";
constexpr char kCacheClearOk[] = "/RETURN_EPS_MSGCODE/EPS_MSGCODE_CACHECLEAN_SUCCESS";
constexpr char kTunnelOk[] = "/RETURN_CNEM_MSGCODE/CNEM_INDEX_START_SUCCESS";
constexpr char kWrongPassword[] = "/RETURN_AUTH_MSGCODE/AUTH_MSGCODE_LOGIN_USERPASSWD_ERROR";

// Whether the client's end of the synchronous engine connection has something to read (bytes or
// the engine's close) within the bound: what a request would find there.
bool SyncReadable(std::chrono::milliseconds msBound = kHang) {
    QEL_SOCKET iSock = QEL_INVALID_SOCKET;
    if (ProcessConnectHold(CONNECT_MARK_VUZA, CONNECT_TYPE_SYNC, &iSock) != 0) {
        return false;
    }
    pollfd stPoll = {iSock, POLLIN, 0};
    const int iReady = poll(&stPoll, 1, static_cast<int>(msBound.count()));
    ProcessConnectRelease(iSock);
    return iReady == 1;
}

class LinkReplyTest : public ConnectedLinkTest {
protected:
    static void Login(const char *pscPassword, uint32_t uiRet, int32_t iResult,
                      const char *pscKey) {
        SslLoginRequest stLogin = {};
        std::strcpy(stLogin.userName, "alice");
        std::strcpy(stLogin.password, pscPassword);
        SslLoginReply stReply = {};
        char acKey[256] = {};
        int32_t iGot = kUnset;
        EXPECT_EQ(uiRet, ProcessSslLogin(&stLogin, acKey, &iGot, &stReply));
        EXPECT_EQ(iResult, iGot);
        if (pscKey != nullptr) {
            EXPECT_STREQ(pscKey, acKey);
        }
    }
    // Host check, cache clear and tunnel start, each with its own reply.
    static void EachTakesItsOwnReply() {
        struct Case {
            const char *pscName;
            std::function<uint32_t(char *, int32_t *)> fnRequest;
            const char *pscKey;
        };
        const Case astCases[] = {
            {"host check", ProcessSslHostCheck, kHostCheckOk},
            {"cache clear", [](char *k, int32_t *f) { return ProcessSslCacheClear(1, k, f); },
             kCacheClearOk},
            {"tunnel start", [](char *k, int32_t *f) { return ProcessSslCnemStart(0, k, f); },
             kTunnelOk},
        };
        for (const Case &stCase : astCases) {
            SCOPED_TRACE(stCase.pscName);
            char acKey[256] = {};
            int32_t iFlag = kUnset;
            EXPECT_EQ(0u, stCase.fnRequest(acKey, &iFlag));
            EXPECT_EQ(1, iFlag);
            EXPECT_STREQ(stCase.pscKey, acKey);
        }
    }
    // The engine stops taking connections (its accept queue full) and drops the one the link has,
    // so a host check must open another, with pfnHook as the thread's wait hook. The request
    // fails; returns how long it took.
    std::chrono::milliseconds HostCheckAgainstAnEngineThatTakesNoConnection(LinkWaitHook pfnHook,
                                                                            void *pvContext) {
        if (!m_stStandin.SetAccepting(StandinListener::ENGINE, false) ||
            !m_stStandin.CloseConn(StandinConn::ENGINE_SYNC) || !SyncReadable()) {
            ADD_FAILURE() << "the engine's connection was not dropped";
            return kHang;
        }
        LinkWaitHookSet(pfnHook, pvContext);
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(1u, ProcessSslHostCheck(acKey, &iFlag));
        const auto msTook = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - tStart);
        LinkWaitHookSet(nullptr, nullptr);
        EXPECT_EQ(kUnset, iFlag);
        return msTook;
    }
};

// The login success the engine would have sent a login that was given up on.
std::vector<uint8_t> LateLoginSuccess() {
    const PacketHead stHead = {CONNECT_MARK_VUZA, CONNECT_MARK_UI, CONNECT_TYPE_SYNC,
                               MSG_MODULE_AUTH,   0x20000,         32};
    return StandinEncode(stHead, std::vector<uint8_t>(32, 0));
}

TEST_F(LinkReplyTest, ALateReplyIsNeverTakenByALaterRequest) {
    ReplyWait(300);
    NoReply(MSG_MODULE_AUTH, 5);
    Login("first", 1, kUnset, nullptr);
    // The engine's success for that login comes only now.
    (void)m_stStandin.SendRaw(StandinConn::ENGINE_SYNC, LateLoginSuccess());
    ReplyWait(kWaitMs);
    // The next login's password is refused.
    Reply(MSG_MODULE_AUTH, 5, StandinPacketOf(0x30004, std::vector<uint8_t>(32, 0)));
    Login("second", 0, kUnset, kWrongPassword);
    EachTakesItsOwnReply();
    EXPECT_TRUE(LinkLogHolds("[Process ssl login][the request gave up on its reply"));
}

TEST_F(LinkReplyTest, ARequestNeverTakesWhatCameBeforeIt) {
    struct Case {
        const char *pscName;
        std::function<void(Standin &)> fnBefore;
    };
    const Case astCases[] = {
        {"a stray host check success",
         [](Standin &st) { (void)st.SendEvent(StandinConn::ENGINE_SYNC, 0x50000); }},
        {"the engine closed the connection",
         [](Standin &st) { (void)st.CloseConn(StandinConn::ENGINE_SYNC); }},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
        stCase.fnBefore(m_stStandin);
        ASSERT_TRUE(SyncReadable());
        // The engine refuses this host check; what came before it must not answer it.
        Reply(MSG_MODULE_EPS, 12, StandinPacketOf(0x50001));
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
        EXPECT_EQ(kUnset, iFlag);
        EXPECT_EQ(uiAccepts + 1, m_stStandin.AcceptCount(StandinListener::ENGINE));
        EachTakesItsOwnReply();
    }
    EXPECT_FALSE(LinkLogHolds("[Process engine sync reopen][ui can't connect VUZA!]"));
}

// The hook of a window thread whose dialog ran on past the request's deadline: the engine's reply
// comes while it runs (it has the stand-in send it), and it returns only once the reply is there
// and the deadline has passed.
struct LongHook {
    Standin *pstStandin = nullptr;
    uint64_t ullDeadline = 0;
    std::atomic<uint32_t> uiCalls{0};
};

void RunPastTheDeadline(void *pvHook) {
    LongHook *pstHook = static_cast<LongHook *>(pvHook);
    if (pstHook->uiCalls++ != 0) {
        return;
    }
    (void)pstHook->pstStandin->SendEvent(StandinConn::ENGINE_SYNC, 0x50000);
    (void)SyncReadable();
    while (HostClockMonoMs() <= pstHook->ullDeadline + 50) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(LinkReplyTest, AReplyThatCameWhileTheHookRanPastTheDeadlineIsTaken) {
    constexpr uint32_t kShortWait = 300;
    ReplyWait(kShortWait);
    NoReply(MSG_MODULE_EPS, 12);
    LongHook stHook;
    stHook.pstStandin = &m_stStandin;
    stHook.ullDeadline = HostClockMonoMs() + kShortWait;
    LinkWaitHookSet(RunPastTheDeadline, &stHook);
    const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
    LinkWaitHookSet(nullptr, nullptr);
    EXPECT_EQ(1, iFlag);
    EXPECT_STREQ(kHostCheckOk, acKey);
    // Taken, so nothing was given up: the connection stays.
    EXPECT_EQ(uiAccepts, m_stStandin.AcceptCount(StandinListener::ENGINE));
}

TEST_F(LinkReplyTest, AClosedConnectionThatCannotBeOpenedAgainIsTheLinkLost) {
    // The engine's port refuses from now on: bound, never listening.
    const int iBound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(iBound, 0);
    sockaddr_in stAddr = Loopback(0);
    ASSERT_EQ(0, bind(iBound, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
    socklen_t uiLen = sizeof(stAddr);
    ASSERT_EQ(0, getsockname(iBound, reinterpret_cast<sockaddr *>(&stAddr), &uiLen));
    LinkEnginePortSet(ntohs(stAddr.sin_port));
    ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_SYNC));
    ASSERT_TRUE(SyncReadable());

    char acKey[256] = {};
    int32_t iFlag = kUnset;
    EXPECT_EQ(1u, ProcessSslHostCheck(acKey, &iFlag));
    EXPECT_EQ(kUnset, iFlag);
    ASSERT_TRUE(WaitFor([this] { return FastCount() != 0; }));
    EXPECT_EQ(uint32_t{URGENT_EVENT_EXIT}, NextUrgentType());
    close(iBound);
}

void CountCall(void *pvCount) {
    ++*static_cast<std::atomic<uint32_t> *>(pvCount);
}

// An engine that hangs (no longer accepting, its accept queue full) holds the request that opens
// its connection again only for that request's wait, with the thread's wait hook running: the
// request times out, the link stays, and the next request once the engine accepts again opens a
// fresh connection.
TEST_F(LinkReplyTest, AnEngineThatTakesNoConnectionHoldsTheReopeningRequestOnlyForItsWait) {
    constexpr uint32_t kShortWait = 300;
    ReplyWait(kShortWait);
    std::atomic<uint32_t> uiCalls{0};
    // A connect left to the system takes minutes; anything near the wait is the request's own.
    EXPECT_LT(HostCheckAgainstAnEngineThatTakesNoConnection(CountCall, &uiCalls), kHang);
    EXPECT_GE(uiCalls.load(), 1u);
    EXPECT_TRUE(
        LinkLogHolds("[Process ssl host check][the engine did not take a fresh connection within "
                     "the wait: the request timed out]"));
    EXPECT_TRUE(LinkLogHolds("[Process ssl host check][ui ssl host check failed!]"));
    // A time-out, not a lost link.
    EXPECT_EQ(0u, FastCount());

    ASSERT_TRUE(m_stStandin.SetAccepting(StandinListener::ENGINE, true));
    const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
    ReplyWait(kWaitMs);
    EachTakesItsOwnReply();
    EXPECT_LT(uiAccepts, m_stStandin.AcceptCount(StandinListener::ENGINE));
    EXPECT_EQ(0u, FastCount());
}

void GiveUpCounted(void *pvCount) {
    ++*static_cast<std::atomic<uint32_t> *>(pvCount);
    LinkWaitGiveUpSet(true);
}

// The session's end waits for no connect either: a request that opens the engine's connection
// again while the engine takes none ends right after the hook's turn that gave up, long before its
// own wait would end it.
TEST_F(LinkReplyTest, AReopeningConnectGivesUpWithTheThreadsWaits) {
    ReplyWait(60000);
    std::atomic<uint32_t> uiCalls{0};
    const auto msTook = HostCheckAgainstAnEngineThatTakesNoConnection(GiveUpCounted, &uiCalls);
    LinkWaitGiveUpSet(false);
    EXPECT_EQ(1u, uiCalls.load());
    EXPECT_LT(msTook, kHang);
    EXPECT_TRUE(
        LinkLogHolds("[Process ssl host check][the engine did not take a fresh connection within "
                     "the wait: the request timed out]"));
    EXPECT_EQ(0u, FastCount());
    ASSERT_TRUE(m_stStandin.SetAccepting(StandinListener::ENGINE, true));
}

TEST_F(LinkReplyTest, AnotherThreadsRequestWaitsUntilTheIpsecLoginHasItsLastStatus) {
    const std::vector<uint32_t> vCodes = {0x80000u, 0x80006u, 0x80008u, 0x8002Fu};
    m_stStandin.SetIpsecStatusCodes(vCodes);
    std::atomic<bool> bOtherDone{false};
    uint32_t uiOtherRet = 99;
    int32_t iOtherFlag = kUnset;
    char acOtherKey[256] = {};
    std::thread thOther;
    std::vector<uint32_t> vDone;
    {
        EngineTurnHold stHold("[test ipsec login]");
        ASSERT_TRUE(stHold.Held());
        IpsecLoginRequest stRequest = {};
        ASSERT_EQ(0u, ProcessIpsecLogin(&stRequest));
        for (size_t i = 0; i < vCodes.size(); ++i) {
            char acKey[256] = {};
            int32_t iContinue = kUnset;
            int32_t iDone = kUnset;
            EXPECT_EQ(0u, ProcessIpsecLoginReceive(acKey, &iContinue, &iDone));
            EXPECT_EQ(1, iContinue);
            vDone.push_back(static_cast<uint32_t>(iDone));
            if (i == 0) {
                // Every status is on its way; another thread asks the engine meanwhile.
                thOther = std::thread([&] {
                    uiOtherRet = ProcessSslHostCheck(acOtherKey, &iOtherFlag);
                    bOtherDone = true;
                });
                // It must wait for the login's last status; a request that does not is done here.
                (void)WaitFor([&] { return bOtherDone.load(); }, std::chrono::milliseconds(500));
            }
        }
    }
    thOther.join();
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 1}), vDone);
    EXPECT_EQ(0u, uiOtherRet);
    EXPECT_EQ(1, iOtherFlag);
    EXPECT_STREQ(kHostCheckOk, acOtherKey);
}

TEST_F(LinkReplyTest, AnIpsecLoginLeftBeforeItsLastStatusLeavesNothingBehind) {
    m_stStandin.SetIpsecStatusCodes({0x80000u, 0x80006u, 0x80008u, 0x8002Fu});
    const uint32_t uiAccepts = m_stStandin.AcceptCount(StandinListener::ENGINE);
    {
        EngineTurnHold stHold("[test ipsec login]");
        ASSERT_TRUE(stHold.Held());
        IpsecLoginRequest stRequest = {};
        ASSERT_EQ(0u, ProcessIpsecLogin(&stRequest));
        char acKey[256] = {};
        int32_t iContinue = kUnset;
        int32_t iDone = kUnset;
        EXPECT_EQ(0u, ProcessIpsecLoginReceive(acKey, &iContinue, &iDone));
        ASSERT_TRUE(SyncReadable());
    }
    // Three statuses were left unread: none of them answers what follows.
    EachTakesItsOwnReply();
    EXPECT_EQ(uiAccepts + 1, m_stStandin.AcceptCount(StandinListener::ENGINE));
}

}  // namespace
