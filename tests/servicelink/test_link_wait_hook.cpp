// The hook a thread installs to run while the link makes it wait: called every few tens of
// milliseconds of a request's waits on that thread only, changing nothing of the request's
// outcome, and unable to start a second request inside the first.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/engine_requests.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_wait.h"

namespace {

constexpr int32_t kUnset = -77;

class LinkWaitHookTest : public ConnectedLinkTest {
protected:
    // The host check's reply comes after a pause long enough for several of the hook's slices.
    void SlowHostCheckReply() {
        StandinPacket stReply = StandinPacketOf(0x50000);
        stReply.uiDelayMs = 300;
        StandinPlan stPlan;
        stPlan.vPackets.push_back(stReply);
        m_stStandin.Script(MSG_MODULE_EPS, 12, stPlan);
    }
    // The engine never answers the host check: the request fails when its wait ends or gives up.
    void SilentHostCheckFails() {
        StandinPlan stSilent;
        stSilent.eAction = StandinAction::NO_REPLY;
        m_stStandin.Script(MSG_MODULE_EPS, 12, stSilent);
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        EXPECT_EQ(1u, ProcessSslHostCheck(acKey, &iFlag));
        EXPECT_EQ(kUnset, iFlag);
    }
    static void HostCheckSucceeds() {
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iFlag));
        EXPECT_EQ(1, iFlag);
        EXPECT_STREQ("/RETURN_EPS_MSGCODE/EPS_MSGCODE_HOSTCHECK_SUCCESS", acKey);
    }
};

void CountCall(void *pvCount) {
    ++*static_cast<std::atomic<uint32_t> *>(pvCount);
}

TEST_F(LinkWaitHookTest, AWaitCallsOnlyItsOwnThreadsHookAndChangesNothingElse) {
    enum class Where { NONE, THIS_THREAD, OTHER_THREAD };
    struct Case {
        const char *pscName;
        Where eWhere;
    };
    const Case astCases[] = {
        {"no hook", Where::NONE},
        {"a hook on the waiting thread", Where::THIS_THREAD},
        {"a hook on another thread only", Where::OTHER_THREAD},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        std::atomic<uint32_t> uiCalls{0};
        std::atomic<bool> bInstalled{false};
        std::atomic<bool> bDone{false};
        std::thread thOther;
        if (stCase.eWhere == Where::THIS_THREAD) {
            LinkWaitHookSet(CountCall, &uiCalls);
        } else if (stCase.eWhere == Where::OTHER_THREAD) {
            thOther = std::thread([&] {
                LinkWaitHookSet(CountCall, &uiCalls);
                bInstalled = true;
                while (!bDone.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            ASSERT_TRUE(WaitFor([&] { return bInstalled.load(); }));
        }
        SlowHostCheckReply();
        HostCheckSucceeds();
        LinkWaitHookSet(nullptr, nullptr);
        bDone = true;
        if (thOther.joinable()) {
            thOther.join();
        }
        if (stCase.eWhere == Where::THIS_THREAD) {
            EXPECT_GE(uiCalls.load(), 2u);
        } else {
            EXPECT_EQ(0u, uiCalls.load());
        }
    }
}

// What the hook below does on its first call: the three ways into the engine connection.
struct Nested {
    std::atomic<uint32_t> uiCalls{0};
    uint32_t uiExchange = 0;
    uint32_t uiReceive = 0;
    uint32_t uiSend = 0;
};

void StartNested(void *pvNested) {
    Nested &stNested = *static_cast<Nested *>(pvNested);
    if (stNested.uiCalls++ != 0) {
        return;
    }
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    int32_t iDone = kUnset;
    stNested.uiExchange = ProcessSslCnemStart(0, acKey, &iFlag);
    stNested.uiReceive = ProcessIpsecLoginReceive(acKey, &iFlag, &iDone);
    IpsecLoginRequest stLogin = {};
    stNested.uiSend = ProcessIpsecLogin(&stLogin);
}

TEST_F(LinkWaitHookTest, ARequestStartedByTheHookIsRefusedAndTheWaitGoesOn) {
    Nested stNested;
    LinkWaitHookSet(StartNested, &stNested);
    SlowHostCheckReply();
    HostCheckSucceeds();
    EXPECT_GE(stNested.uiCalls.load(), 1u);
    EXPECT_EQ(1u, stNested.uiExchange);
    EXPECT_EQ(1u, stNested.uiReceive);
    EXPECT_EQ(1u, stNested.uiSend);
    // None of them reached the engine.
    EXPECT_TRUE(Requests(MSG_MODULE_CNEM, 10).empty());
    EXPECT_TRUE(Requests(MSG_MODULE_IPSEC, 5).empty());
    EXPECT_TRUE(
        LinkLogHolds("[Process ssl cnem start][refused: this thread is inside another "
                     "request of the engine connection]"));
    // Once the hook is gone and the request is over, the same request goes through.
    LinkWaitHookSet(nullptr, nullptr);
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    EXPECT_EQ(0u, ProcessSslCnemStart(0, acKey, &iFlag));
    EXPECT_EQ(1, iFlag);
}

void ShutDownOnce(void *pvCalls) {
    if ((*static_cast<std::atomic<uint32_t> *>(pvCalls))++ == 0) {
        ProcessShutdown();
    }
}

// The program may end from inside the hook (its window closed while a request waits): the link
// goes down without waiting for the request, and the request fails.
TEST_F(LinkWaitHookTest, AShutdownFromTheHookEndsTheWaitingRequest) {
    std::atomic<uint32_t> uiCalls{0};
    LinkWaitHookSet(ShutDownOnce, &uiCalls);
    SilentHostCheckFails();
    EXPECT_GE(uiCalls.load(), 1u);
    EXPECT_TRUE(m_stStandin.WaitClientCloses(StandinConn::ENGINE_SYNC));
}

void GiveUp(void *pvCalls) {
    ++*static_cast<std::atomic<uint32_t> *>(pvCalls);
    LinkWaitGiveUpSet(true);
}

// The end of the desktop session from inside the hook: the waiting request fails at once as if
// its time were up and drops its connection, a request made before the waits are back to normal
// is not made at all, and once they are, the next one goes out on a fresh connection.
TEST_F(LinkWaitHookTest, WaitsThatGiveUpEndTheRequestUnderWayAndMakeNoOther) {
    std::atomic<uint32_t> uiCalls{0};
    LinkWaitHookSet(GiveUp, &uiCalls);
    // Without giving up, the silent engine would hold it for the whole reply wait, calling the
    // hook every slice; it ends right after the one call that gave up.
    SilentHostCheckFails();
    EXPECT_EQ(1u, uiCalls.load());
    EXPECT_TRUE(m_stStandin.WaitClientCloses(StandinConn::ENGINE_SYNC));
    LinkWaitHookSet(nullptr, nullptr);
    EXPECT_TRUE(LinkWaitGivingUp());

    const size_t uvBefore = Requests(MSG_MODULE_CNEM, 10).size();
    char acKey[256] = {};
    int32_t iFlag = kUnset;
    EXPECT_EQ(1u, ProcessSslCnemStart(0, acKey, &iFlag));
    EXPECT_EQ(uvBefore, Requests(MSG_MODULE_CNEM, 10).size());
    EXPECT_TRUE(LinkLogHolds("[the waits of this thread give up: the request is not made]"));

    LinkWaitGiveUpSet(false);
    iFlag = kUnset;
    EXPECT_EQ(0u, ProcessSslCnemStart(0, acKey, &iFlag));
    EXPECT_EQ(1, iFlag);
    EXPECT_EQ(uvBefore + 1, Requests(MSG_MODULE_CNEM, 10).size());
}

// Counts the calls made while the engine had not yet received the host check.
struct TurnWatch {
    Standin *pstStandin;
    std::atomic<uint32_t> uiBeforeSend{0};
};

void WatchTurn(void *pvWatch) {
    TurnWatch &stWatch = *static_cast<TurnWatch *>(pvWatch);
    bool bSent = false;
    for (const StandinRecvPacket &stPacket :
         stWatch.pstStandin->Packets(StandinConn::ENGINE_SYNC)) {
        bSent = bSent ||
                (stPacket.stHead.uiModule == MSG_MODULE_EPS && stPacket.stHead.uiMsgCode == 12);
    }
    if (!bSent) {
        ++stWatch.uiBeforeSend;
    }
}

TEST_F(LinkWaitHookTest, AThreadWaitingForItsTurnRunsItsHook) {
    // Another thread's logout holds the engine connection until its wait is over.
    LogoutWait(600);
    StandinPlan stSilent;
    stSilent.eAction = StandinAction::NO_REPLY;
    m_stStandin.Script(MSG_MODULE_AUTH, 8, stSilent);
    std::thread thLogout([] {
        char acKey[256] = {};
        int32_t iFlag = kUnset;
        EXPECT_EQ(1u, ProcessSslLogout(acKey, &iFlag));
    });
    ASSERT_TRUE(WaitFor([this] { return Requests(MSG_MODULE_AUTH, 8).size() == 1; }));
    TurnWatch stWatch{&m_stStandin};
    LinkWaitHookSet(WatchTurn, &stWatch);
    HostCheckSucceeds();
    thLogout.join();
    EXPECT_GE(stWatch.uiBeforeSend.load(), 2u);
}

}  // namespace
