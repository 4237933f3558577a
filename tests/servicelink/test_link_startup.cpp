// The link's start-up and the service check against a stand-in service and engine.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/file_text.h"
#include "common/loopback.h"
#include "common/other_user.h"
#include "common/wait_for.h"
#include "host/host_clock.h"
#include "host/host_folder.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_state.h"
#include "servicelink/link_wait.h"
#include "servicelink/msg_keys.h"
#include "servicelink/packet.h"

namespace {

using LinkStartupTest = LinkUpTest;

// Connects through the fixture, then checks the link table, the lookup by destination, the exact
// bytes each connection received and the order of the two greetings sent to mark 4.
TEST_F(LinkStartupTest, ServiceCheckFillsThreeSlotsAndGreetsTheEngineTwice) {
    std::mutex mtxOrder;
    std::vector<uint32_t> vecGreetingTypes;
    // The observer runs on m_stStandin's thread, so vecGreetingTypes is guarded by mtxOrder. Only
    // greetings addressed to mark 4 are kept, so the vector ends up with the engine connections'
    // types in the order they arrived.
    m_stStandin.SetPacketObserver([&](StandinConn, const StandinRecvPacket &stPacket) {
        if (stPacket.stHead.uiMsgCode == MSG_CODE_GREETING && stPacket.stHead.uiDstMark == 4) {
            std::lock_guard<std::mutex> stLock(mtxOrder);
            vecGreetingTypes.push_back(stPacket.stHead.uiConnType);
        }
    });
    ASSERT_NO_FATAL_FAILURE(Connect());
    // The table is read only after ENGINE_ASYNC, the last of the three connections, has delivered
    // a packet.
    ASSERT_TRUE(m_stStandin.WaitPackets(StandinConn::ENGINE_ASYNC, 1));

    ProcessLinkState stState;
    ProcessLinkStateGet(&stState);
    EXPECT_EQ(3u, stState.uiCount);
    // Each row is {source mark, destination mark, connection type} for slots 0 to 2. They are the
    // service connection (2,1,2), then ENGINE_SYNC (2,4,1) and ENGINE_ASYNC (2,4,2), the same
    // triples as the byte checks below.
    const uint32_t auiWant[3][3] = {{2, 1, 2}, {2, 4, 1}, {2, 4, 2}};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(auiWant[i][0], stState.astConnect[i].uiSrcMark);
        EXPECT_EQ(auiWant[i][1], stState.astConnect[i].uiDstMark);
        EXPECT_EQ(auiWant[i][2], stState.astConnect[i].uiConnType);
        EXPECT_GT(stState.astConnect[i].iSock, 0);
    }
    // Unused slots must read as socket 0, not -1.
    for (uint32_t i = 3; i < LINK_CONNECT_MAX; ++i) {
        EXPECT_EQ(0, stState.astConnect[i].iSock);
    }
    // Destination 4 with type 1 must find slot 1's socket. Destination 1 with type 1 matches no
    // slot, because the service slot has type 2, so it gives -1 and logs the miss quoted below.
    EXPECT_EQ(stState.astConnect[1].iSock, SupportGetConnectFdByDest(4, 1));
    EXPECT_EQ(-1, SupportGetConnectFdByDest(1, 1));
    EXPECT_TRUE(
        LinkLogHolds("[Support get connect fd by dest][get i socket connect [dest mark is "
                     "1]:[connet type is 1]]"));

    // The engine-port request, byte for byte: header 2,1,2,1,0x10006 and 292 payload bytes (the
    // user name in 32, the installation folder in 260: empty, as this program is no client).
    std::vector<uint8_t> vecWant = PacketBytes(2, 1, 2, 1, 0x10006, std::vector<uint8_t>(292, 0));
    // Only strlen bytes of the name are copied over the zeroed payload. The rest of the 32-byte
    // field, and all 260 bytes of the folder field, stay zero.
    char acUser[32] = {};
    ASSERT_EQ(0, HostUserNameGet(acUser, sizeof(acUser)));
    std::memcpy(vecWant.data() + PACKET_HEAD_LEN, acUser, std::strlen(acUser));
    EXPECT_EQ(vecWant, m_stStandin.Bytes(StandinConn::SERVICE));
    // The two engine connections send only a header, with no payload.
    EXPECT_EQ(PacketBytes(2, 4, 1, 1, 0x10006), m_stStandin.Bytes(StandinConn::ENGINE_SYNC));
    EXPECT_EQ(PacketBytes(2, 4, 2, 1, 0x10006), m_stStandin.Bytes(StandinConn::ENGINE_ASYNC));
    // The observer runs after the packet is recorded, on the stand-in's thread.
    auto greetings = [&] {
        std::lock_guard<std::mutex> stLock(mtxOrder);
        return vecGreetingTypes;
    };
    // WaitFor polls until both greetings are seen. Type 1 (sync) must then come before type 2
    // (async).
    EXPECT_TRUE(WaitFor([&] { return greetings().size() >= 2; }));
    EXPECT_EQ((std::vector<uint32_t>{1, 2}), greetings());
}

// Each case scripts the service's answer to the 0x10006 request on connection 1 and expects the
// check to stop before any engine connection is accepted.
TEST_F(LinkStartupTest, ServiceAnswersThatEndTheCheckWithoutAnEngine) {
    struct Case {
        const char *pscWhat;
        StandinPlan stPlan;
        uint32_t uiResult;
        // "" means the key buffer must stay empty. A refusal code outside the known block yields
        // MSG_KEY_DEFAULT.
        const char *pscKey;  // expected key ("" none)
        const char *pscLog;  // a line the log must hold
    };
    // Builds a plan that answers with one packet of the given code and payload.
    auto reply = [](uint32_t uiCode, std::vector<uint8_t> vecPayload) {
        StandinPlan stPlan;
        stPlan.vPackets.push_back(StandinPacketOf(uiCode, std::move(vecPayload)));
        return stPlan;
    };
    // Packs the number high byte first into four bytes, so values above 65535 can be sent and
    // rejected. For example, 70000 = 0x11170 gives {0x00, 0x01, 0x11, 0x70}.
    auto port = [](uint32_t uiPort) {
        return std::vector<uint8_t>{
            static_cast<uint8_t>(uiPort >> 24), static_cast<uint8_t>(uiPort >> 16),
            static_cast<uint8_t>(uiPort >> 8), static_cast<uint8_t>(uiPort)};
    };
    StandinPlan stClose;
    stClose.eAction = StandinAction::CLOSE_INSTEAD;
    // A valid port reply, but delayed by kWaitMs plus 3000 ms, so it arrives only after the wait
    // has ended.
    StandinPlan stLate = reply(0x10008, port(m_stStandin.EnginePort()));
    stLate.vPackets.back().uiDelayMs = kWaitMs + 3000;
    const Case astCases[] = {
        {"refusal index 7", reply(0x10007, {}), 0,
         "/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_UI_EXIST",
         "[Process get remote port][norvane ui get remote port, message code is 0x10007]"},
        {"refusal index 20 (above the block)", reply(0x10014, {}), 0, MSG_KEY_DEFAULT, ""},
        {"not pref", reply(0x20008, port(1234)), 1, "",
         "[Process get remote port][message code is not pref!]"},
        {"port 0", reply(0x10008, port(0)), 1, "", "engine port 0 is not a port"},
        {"port 70000", reply(0x10008, port(70000)), 1, "", "engine port 70000 is not a port"},
        {"no port in the reply", reply(0x10008, {0, 0}), 1, "", "holds no port"},
        {"service closes instead of answering", stClose, 1, "",
         "[Process main socket connect RPC][ui get remote port failed!]"},
        {"nothing listens on the announced port", reply(0x10008, port(1)), 1, "",
         "[Process main socket connect RPC][ui can't connect VUZA!]"},
        {"the reply comes after the wait", stLate, 1, "",
         "[Process get remote port][norvane ui get remote port packet send failed!]"},
    };
    // Each case scripts the reply and runs the check with state 9, a value no case expects, so a
    // state left unwritten fails. Every case reaches the service and so must yield
    // LINK_CHECK_OTHER. ProcessSocketClose empties the table before the next case.
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        m_stStandin.Script(1, 0x10006, stCase.stPlan);
        char acKey[256] = {};
        uint32_t uiState = 9;
        EXPECT_EQ(stCase.uiResult, ProcessMainSocketConnectRpc(acKey, &uiState));
        EXPECT_EQ(uint32_t{LINK_CHECK_OTHER}, uiState);
        EXPECT_STREQ(stCase.pscKey, acKey);
        if (stCase.pscLog[0] != '\0') {
            EXPECT_TRUE(LinkLogHolds(stCase.pscLog));
        }
        // Zero engine accepts shows that no case opened an engine connection, not even the late
        // reply carrying a valid port.
        EXPECT_EQ(0u, m_stStandin.AcceptCount(StandinListener::ENGINE));
        ProcessSocketClose();
    }
}

// A port the kernel just handed out and then released has nothing listening on it. Pointed at that
// port, the check must report LINK_CHECK_NO_SERVICE and keep no table entries.
TEST_F(LinkStartupTest, NothingListeningGivesStateTwoAndAnEmptyTable) {
    // A port that was just free: bound, read, closed.
    const int iSock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in stAddr = Loopback(0);
    socklen_t uiLen = sizeof(stAddr);
    ASSERT_EQ(0, bind(iSock, reinterpret_cast<sockaddr *>(&stAddr), sizeof(stAddr)));
    // getsockname reads back the port the kernel chose for port 0. ntohs turns it from network
    // order into the number put in the environment.
    ASSERT_EQ(0, getsockname(iSock, reinterpret_cast<sockaddr *>(&stAddr), &uiLen));
    close(iSock);
    setenv("NORVANE_TEST_SERVICE_PORT", std::to_string(ntohs(stAddr.sin_port)).c_str(), 1);
    // The override is read from the environment here, after the setenv.
    LinkOverridesLoad();

    char acKey[256] = {};
    uint32_t uiState = 9;
    EXPECT_EQ(1u, ProcessMainSocketConnectRpc(acKey, &uiState));
    EXPECT_EQ(uint32_t{LINK_CHECK_NO_SERVICE}, uiState);
    ProcessLinkState stState;
    ProcessLinkStateGet(&stState);
    EXPECT_EQ(0u, stState.uiCount);
    EXPECT_TRUE(LinkLogHolds("[Process main socket connect RPC][ui can't connect RPC!]"));
}

// A wait hook that treats its context pointer as an atomic counter and increments it once per
// call.
void CountCall(void *pvCount) {
    ++*static_cast<std::atomic<uint32_t> *>(pvCount);
}

// A service or an engine that no longer takes connections (its accept queue full) never answers
// a connect: the check gives it up within its wait, as a reply that does not come, with the
// thread's wait hook running meanwhile, and keeps nothing of it.
TEST_F(LinkStartupTest, AServiceOrEngineThatTakesNoConnectionEndsTheCheckWithinItsWait) {
    // A 300 ms wait keeps each pass short. The 10-second bound below is far above this wait and,
    // as the test's comment says, far below a connect left to the system.
    constexpr uint32_t kShortWait = 300;
    ReplyWait(kShortWait);
    for (const StandinListener eHung : {StandinListener::SERVICE, StandinListener::ENGINE}) {
        const bool bService = eHung == StandinListener::SERVICE;
        SCOPED_TRACE(bService ? "the service" : "the engine");
        // The listener stops taking connections: first the service's, then, on the second pass,
        // the engine's.
        ASSERT_TRUE(m_stStandin.SetAccepting(eHung, false));
        std::atomic<uint32_t> uiCalls{0};
        LinkWaitHookSet(CountCall, &uiCalls);
        char acKey[256] = {};
        uint32_t uiState = 9;
        const auto tStart = std::chrono::steady_clock::now();
        EXPECT_EQ(1u, ProcessMainSocketConnectRpc(acKey, &uiState));
        const auto msTook = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - tStart);
        LinkWaitHookSet(nullptr, nullptr);
        EXPECT_EQ(uint32_t{LINK_CHECK_OTHER}, uiState);
        // A connect left to the system takes minutes; anything near the wait is the check's own.
        EXPECT_LT(msTook, std::chrono::seconds(10));
        // At least one hook call shows the hook ran while the connect was pending.
        EXPECT_GE(uiCalls.load(), 1u);
        const uint16_t usPort = bService ? m_stStandin.ServicePort() : m_stStandin.EnginePort();
        EXPECT_TRUE(LinkLogHolds("[Process connect service][port " + std::to_string(usPort) +
                                 " did not take the connection within the wait: given up]"));
        ProcessLinkState stState;
        ProcessLinkStateGet(&stState);
        // When the engine hangs, the service connection made before it stays in the table, so the
        // count is 1. When the service hangs, nothing is kept.
        EXPECT_EQ(bService ? 0u : 1u, stState.uiCount);
        ProcessSocketClose();
        // Accepting is restored before the next pass. Afterwards the normal wait is restored so
        // that Connect can show both listeners work again.
        ASSERT_TRUE(m_stStandin.SetAccepting(eHung, true));
    }
    // Taking connections again, both are there.
    ReplyWait(kWaitMs);
    ASSERT_NO_FATAL_FAILURE(Connect());
}

// The announced engine port as the service's reply carries it.
StandinPlan PortReply(uint16_t usPort) {
    // The port goes in the last two of the four bytes, high byte first. For example, 4660 (0x1234)
    // gives {0, 0, 0x12, 0x34}.
    StandinPlan stPlan;
    stPlan.vPackets.push_back(StandinPacketOf(
        0x10008, {0, 0, static_cast<uint8_t>(usPort >> 8), static_cast<uint8_t>(usPort)}));
    return stPlan;
}

// The log line of a connection refused for its listener's owner.
std::string RefusedLine(uint16_t usPort) {
    return "[Process connect service][port " + std::to_string(usPort) + " is held by user " +
           std::to_string(kOtherUid) + ", neither root nor this user: nothing sent]";
}

// The engine-port request carries the user's name and a login the password: a program of another
// account that listens on the service's or the engine's port (the service stopped, say) hears
// nothing, and the check ends as without a service.
TEST_F(LinkStartupTest, AListenerOfAnotherAccountHearsNothing) {
    // Needs a listener running as another account. Where that is not possible, the test is
    // skipped.
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    // In the first pass the impostor holds the service port itself. In the second, the real
    // service is reached but is scripted to announce the impostor's port as the engine's.
    for (const bool bService : {true, false}) {
        SCOPED_TRACE(bService ? "on the service's port" : "on the engine's port it announces");
        OtherUserListener stImpostor;
        ASSERT_NE(0, stImpostor.Port());
        const uint16_t usService = bService ? stImpostor.Port() : m_stStandin.ServicePort();
        setenv("NORVANE_TEST_SERVICE_PORT", std::to_string(usService).c_str(), 1);
        LinkOverridesLoad();
        if (!bService) {
            m_stStandin.Script(1, 0x10006, PortReply(stImpostor.Port()));
        }
        char acKey[256] = {};
        uint32_t uiState = 9;
        EXPECT_EQ(1u, ProcessMainSocketConnectRpc(acKey, &uiState));
        EXPECT_EQ(uint32_t{LINK_CHECK_NO_SERVICE}, uiState);
        EXPECT_STREQ("", acKey);
        EXPECT_EQ(0, stImpostor.Finish());
        // The refusal is logged with the impostor's port and kOtherUid as the owner.
        EXPECT_TRUE(LinkLogHolds(RefusedLine(stImpostor.Port())));
        // Nothing of the impostor's is kept: at most the real service's connection.
        ProcessLinkState stState;
        ProcessLinkStateGet(&stState);
        // In the engine pass, the genuine service connection stays in the table, giving a count of
        // 1.
        EXPECT_EQ(bService ? 0u : 1u, stState.uiCount);
        ProcessSocketClose();
    }
}

// The same for the synchronous engine connection that the link opens again later.
TEST_F(LinkStartupTest, AnEngineConnectionOpenedAgainHearsOnlyTheEngine) {
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    ASSERT_NO_FATAL_FAILURE(Connect());
    OtherUserListener stImpostor;
    ASSERT_NE(0, stImpostor.Port());
    // Later reopenings are pointed at the impostor. The reopen gets a deadline of the current
    // monotonic time plus the reply wait, and it must fail with 1.
    LinkEnginePortSet(stImpostor.Port());
    EXPECT_EQ(1u, ProcessEngineSyncReopen(HostClockMonoMs() + LinkReplyWaitMs()));
    EXPECT_EQ(0, stImpostor.Finish());
    EXPECT_TRUE(LinkLogHolds(RefusedLine(stImpostor.Port())));
}

// The service and the engine run as root or as the user: a listener of either is heard (every test
// against the stand-in, which runs as this user, connects through the same check).
TEST(LinkStartupPlainTest, TheListenersOfRootAndOfThisUserAreHeard) {
    const uint32_t uiSelf = geteuid();
    // Picks an account other than the running one: kOtherUid, or kOtherUid + 1 if the test itself
    // runs as kOtherUid.
    const uint32_t uiOther = uiSelf == kOtherUid ? kOtherUid + 1 : kOtherUid;
    EXPECT_TRUE(ProcessPeerOwnerTrusted(0));
    EXPECT_TRUE(ProcessPeerOwnerTrusted(uiSelf));
    EXPECT_FALSE(ProcessPeerOwnerTrusted(uiOther));
}

// Where the user namespace does not map root (a sandbox), root's service shows as the overflow
// uid: it cannot be told from any other account the namespace does not map. The overflow uid is
// never trusted, not even as this user's own number.
TEST(LinkStartupPlainTest, TheOverflowUidIsNeverTrusted) {
    // Fixed uids keep the verdicts independent of who runs the test. The judge takes the owner,
    // the caller's uid, the overflow uid and whether root is mapped as parameters.
    constexpr uint32_t kSelf = 1000;
    constexpr uint32_t kOverflow = 65534;
    const struct {
        const char *pscWhat;
        uint32_t uiOwner;
        uint32_t uiSelf;
        bool bRootMapped;
        PeerOwnerVerdict eVerdict;
    } astCases[] = {
        {"root", 0, kSelf, true, PeerOwnerVerdict::TRUSTED},
        {"this user", kSelf, kSelf, true, PeerOwnerVerdict::TRUSTED},
        {"another account", 4321, kSelf, true, PeerOwnerVerdict::STRANGER},
        {"the overflow uid where root is mapped: an account of that number", kOverflow, kSelf, true,
         PeerOwnerVerdict::STRANGER},
        {"the overflow uid in a sandbox", kOverflow, kSelf, false, PeerOwnerVerdict::SANDBOXED},
        {"this user in a sandbox", kSelf, kSelf, false, PeerOwnerVerdict::TRUSTED},
        {"a user whose own number is the overflow uid", kOverflow, kOverflow, true,
         PeerOwnerVerdict::STRANGER},
    };
    // Traced cases: owner 65534 with root mapped is STRANGER, even when the caller's uid is also
    // 65534. Owner 1000 equal to the caller in a sandbox stays TRUSTED. Only the overflow uid with
    // root unmapped gives SANDBOXED.
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        EXPECT_EQ(stCase.eVerdict, ProcessPeerOwnerJudgeFor(stCase.uiOwner, stCase.uiSelf,
                                                            kOverflow, stCase.bRootMapped));
    }
}

TEST(LinkTableTest, FullTableRefusesTheAddAndKeepsTheSlots) {
    // Starts from an empty table.
    LinkRuntimeUp();
    ProcessStateClear();
    std::vector<int> vecFds;
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        const int iFd = socket(AF_INET, SOCK_STREAM, 0);
        vecFds.push_back(iFd);
        ASSERT_EQ(0u, ProcessConnectTableAdd(iFd, 4, 2)) << i;
    }
    // One add beyond LINK_CONNECT_MAX must return 1 and log that the table is full, leaving every
    // slot's socket as it was.
    const int iExtra = socket(AF_INET, SOCK_STREAM, 0);
    EXPECT_EQ(1u, ProcessConnectTableAdd(iExtra, 1, 2));
    EXPECT_TRUE(LinkLogHolds("connection table is full"));
    ProcessLinkState stState;
    ProcessLinkStateGet(&stState);
    EXPECT_EQ(LINK_CONNECT_MAX, stState.uiCount);
    for (uint32_t i = 0; i < LINK_CONNECT_MAX; ++i) {
        EXPECT_EQ(vecFds[i], stState.astConnect[i].iSock);
    }
    close(iExtra);
    ProcessStateClear();  // closes the ten
}

// Checks that a held socket survives the close of the link, that its slot stays occupied but stops
// answering lookups, and that release closes it.
TEST(LinkTableTest, BrokenSocketStaysOpenWhileHeldAndClosesOnRelease) {
    LinkRuntimeUp();
    ProcessStateClear();
    const int iFd = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(0u, ProcessConnectTableAdd(iFd, 4, 1));
    QEL_SOCKET iHeld = 0;
    ASSERT_EQ(0u, ProcessConnectHold(4, 1, &iHeld));
    ASSERT_EQ(iFd, iHeld);
    ProcessSocketClose();
    // The holder may still use its number: nobody else can have been given it.
    EXPECT_NE(-1, fcntl(iFd, F_GETFD));
    EXPECT_EQ(-1, SupportGetConnectFdByDest(4, 1));
    // The dead slot is no free slot while held.
    const int iOther = socket(AF_INET, SOCK_STREAM, 0);
    // The new socket must land in slot 1. Slot 0, dead but still held, is skipped.
    ASSERT_EQ(0u, ProcessConnectTableAdd(iOther, 1, 2));
    ProcessLinkState stState;
    ProcessLinkStateGet(&stState);
    EXPECT_EQ(iOther, stState.astConnect[1].iSock);
    ProcessConnectRelease(iHeld);
    // After the release, F_GETFD fails, so the descriptor has been closed.
    EXPECT_EQ(-1, fcntl(iFd, F_GETFD));
    ProcessStateClear();
}

// Each case resets the level to 1, writes sysconfig.ini under LinkAppData()/Norvane, reinitialises
// the log, and reads the UI debug, UI info and CADM error filters.
TEST(LinkStartupPlainTest, LogLevelFromTheSettingsFile) {
    LinkRuntimeUp();
    const std::string strDir = LinkAppData() + "/Norvane";
    std::filesystem::create_directories(strDir);
    struct Case {
        const char *pscIni;
        bool bDebug;  // UI DEBUG lines pass
        bool bInfo;
        bool bError;
    };
    // Level 0 passes everything and 3 passes only errors. 7 is rejected and leaves level 1, which
    // blocks debug but passes info and errors; a file without the key behaves the same way.
    const Case astCases[] = {
        {"[GLOBAL]\nClientLogLevel=0\n", true, true, true},
        {"[GLOBAL]\nClientLogLevel=3\n", false, false, true},
        {"[GLOBAL]\nClientLogLevel=7\n", false, true, true},  // ignored: the default stays
        {"", false, true, true},                              // no key: level 1
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscIni);
        (void)DdmLogSetLevel(1);
        WriteAll(strDir + "/sysconfig.ini", stCase.pscIni);
        ASSERT_EQ(0u, UiInitializeLogfile("NorvaneUI"));
        EXPECT_EQ(stCase.bDebug, DdmLogGetFilter(DDM_LOG_MOD_UI, DDM_LOG_DEBUG) != 0);
        EXPECT_EQ(stCase.bInfo, DdmLogGetFilter(DDM_LOG_MOD_UI, DDM_LOG_INFO) != 0);
        EXPECT_EQ(stCase.bError, DdmLogGetFilter(DDM_LOG_MOD_CADM, DDM_LOG_ERROR) != 0);
    }
    // Removes the file and restores level 1 so later tests see the default.
    std::filesystem::remove(strDir + "/sysconfig.ini");
    (void)DdmLogSetLevel(1);
}

// Only a program file named exactly Norvane, under an absolute path, yields its folder. The buffer
// is filled with 'x' first, so a refusal must write an empty string rather than leave the buffer
// as it was.
TEST(LinkStartupPlainTest, InstallFolderOnlyForTheClientProgram) {
    LinkRuntimeUp();
    struct Case {
        const char *pscProgram;
        uint32_t uiResult;
        const char *pscFolder;
    };
    // The folder part is 301 characters, longer than the 260-byte buffer, so it must be refused.
    const std::string strDeep = "/" + std::string(300, 'd') + "/Norvane";
    const Case astCases[] = {
        {"/opt/norvane/bin/Norvane", 0, "/opt/norvane/bin"},
        {"/Norvane", 0, ""},
        {"/opt/norvane/bin/NorvaneUpdate", 1, ""},
        {"/opt/norvane/bin/Norvane.exe", 1, ""},
        {"/opt/Norvane/bin/client", 1, ""},
        {"Norvane", 1, ""},
        {strDeep.c_str(), 1, ""},
        {nullptr, 1, ""},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscProgram != nullptr ? stCase.pscProgram : "(null)");
        char acBuf[260];
        std::memset(acBuf, 'x', sizeof(acBuf));
        EXPECT_EQ(stCase.uiResult, ProcessInstallPathFromProgram(stCase.pscProgram, acBuf));
        EXPECT_STREQ(stCase.pscFolder, acBuf);
    }
}

TEST(LinkStartupPlainTest, OverridesThatAreNoNumbersAreIgnored) {
    LinkRuntimeUp();
    struct Case {
        const char *pscValue;
        uint16_t usPort;
    };
    // Only a whole decimal number from 1 to 65535 is taken. "abc", "12x", "-5", "0" and "70000"
    // all leave LINK_SERVICE_PORT.
    for (const Case &stCase : {Case{"4321", 4321}, Case{"abc", LINK_SERVICE_PORT},
                               Case{"70000", LINK_SERVICE_PORT}, Case{"0", LINK_SERVICE_PORT},
                               Case{"-5", LINK_SERVICE_PORT}, Case{"12x", LINK_SERVICE_PORT}}) {
        SCOPED_TRACE(stCase.pscValue);
        setenv("NORVANE_TEST_SERVICE_PORT", stCase.pscValue, 1);
        LinkOverridesLoad();
        EXPECT_EQ(stCase.usPort, LinkServicePort());
    }
    // With the variable unset, a reload puts all three values back to their defaults.
    unsetenv("NORVANE_TEST_SERVICE_PORT");
    LinkOverridesLoad();
    EXPECT_EQ(LINK_SERVICE_PORT, LinkServicePort());
    EXPECT_EQ(LINK_REPLY_WAIT_MS, LinkReplyWaitMs());
    EXPECT_EQ(LINK_LOGOUT_WAIT_MS, LinkLogoutWaitMs());
    // The line was logged for one of the rejected values in the loop above.
    EXPECT_TRUE(
        LinkLogHolds("[Link overrides][NORVANE_TEST_SERVICE_PORT is not a number from 1 to "
                     "65535, ignored]"));
}

// The flush must leave SO_RCVBUF as it found it, checked by reading the size before and after on
// one end of a loopback pair.
TEST(LinkStartupPlainTest, FlushRestoresTheReceiveBufferSize) {
    LinkRuntimeUp();
    LoopPair stPair;
    ASSERT_TRUE(stPair.Ok());
    int32_t iBefore = 0;
    uint32_t uiLen = sizeof(iBefore);
    ASSERT_EQ(0, QEL_Getsockopt(stPair.Client(), SOL_SOCKET, SO_RCVBUF, &iBefore, &uiLen));
    EXPECT_EQ(0u, ProcessFlushRecvBuffer(stPair.Client()));
    int32_t iAfter = 0;
    ASSERT_EQ(0, QEL_Getsockopt(stPair.Client(), SOL_SOCKET, SO_RCVBUF, &iAfter, &uiLen));
    EXPECT_EQ(iBefore, iAfter);
}

}  // namespace
