// The two worker threads against the stand-in peers: the engine's events and the browser
// plug-in's requests become the main window's signals, delivered as queued calls into the GUI
// thread (here a recorder that takes each plug-in request as the main window's slots do), and the
// threads end on request whatever state the link is in.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/worker_threads.h"
#include "common/client_log.h"
#include "common/text_count.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "platform/core/qel_mempt.h"
#include "platform/sched/qel_queue.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_state.h"
#include "servicelink/msg_keys.h"
#include "servicelink/packet.h"
#include "servicelink/plugin_channel.h"
#include "standin/standin_plugin.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr char kPace[] = "NORVANE_TEST_WORKER_PACE_MS";
constexpr int kStopBoundMs = 5000;

std::string Bytes(const char *pscField, size_t uvWidth) {
    return TextFieldBytes(pscField, uvWidth).toStdString();
}

// What the main window would see: each signal as one line, in the order the slots ran. A plug-in
// request is first handed to PluginThread::takeRequest, as every slot does, and the line tells
// what the request carried and what the plug-in arguments and request type hold afterwards.
class Recorder : public QObject {
public:
    void Watch(UrgentThread *pstThread) {
        const auto add = [this](const std::string &strLine) { m_vecLines.push_back(strLine); };
        connect(
            pstThread, &UrgentThread::signal_UrgentLogout, this, [add] { add("UrgentLogout"); },
            Qt::QueuedConnection);
        connect(
            pstThread, &UrgentThread::signal_CnemRconn_Fail, this, [add] { add("CnemRconn_Fail"); },
            Qt::QueuedConnection);
        connect(
            pstThread, &UrgentThread::signal_VnicError, this, [add] { add("VnicError"); },
            Qt::QueuedConnection);
        connect(
            pstThread, &UrgentThread::signal_DhcpError, this, [add] { add("DhcpError"); },
            Qt::QueuedConnection);
        connect(
            pstThread, &UrgentThread::signal_UI_Show_Style, this,
            [add](int iShow, const QString &strKey) {
                add("UI_Show_Style(" + std::to_string(iShow) + "," + strKey.toStdString() + ")");
            },
            Qt::QueuedConnection);
        connect(
            pstThread, &UrgentThread::signal_Exit, this, [add] { add("Exit"); },
            Qt::QueuedConnection);
    }

    void Watch(PluginThread *pstThread) {
        WatchOne(pstThread, &PluginThread::signal_Plugin_Login, "Login");
        WatchOne(pstThread, &PluginThread::signal_Plugin_Logout, "Logout");
        WatchOne(pstThread, &PluginThread::signal_StartCNEM, "StartCNEM");
        WatchOne(pstThread, &PluginThread::signal_StopCNEM, "StopCNEM");
        WatchOne(pstThread, &PluginThread::signal_Plugin_HostCheck, "HostCheck");
        connect(
            pstThread, &PluginThread::signal_Plugin_CacheClear, this,
            [this](int iFlag, const PluginRequest &stRequest) {
                Take("CacheClear(" + std::to_string(iFlag) + ")", stRequest);
            },
            Qt::QueuedConnection);
        WatchOne(pstThread, &PluginThread::signal_Plugin_Get_Info, "Get_Info");
        WatchOne(pstThread, &PluginThread::signal_Plugin_Urgent_Logout, "Urgent_Logout");
    }

    const std::vector<std::string> &Lines() const { return m_vecLines; }
    const std::vector<PluginRequest> &Requests() const { return m_vecRequests; }
    // What the plug-in arguments held after each request was taken: user name, password,
    // verification code, proxy address.
    const std::vector<std::vector<std::string>> &Args() const { return m_vecArgs; }

private:
    void WatchOne(PluginThread *pstThread, void (PluginThread::*pfnSignal)(PluginRequest),
                  const std::string &strName) {
        connect(
            pstThread, pfnSignal, this,
            [this, strName](const PluginRequest &stRequest) { Take(strName, stRequest); },
            Qt::QueuedConnection);
    }

    void Take(const std::string &strName, const PluginRequest &stRequest) {
        PluginThread::takeRequest(stRequest);
        const PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
        m_vecLines.push_back(strName + " type " + std::to_string(stRequest.type) + " recorded " +
                             std::to_string(UIContext::instance()->pluginRequestType()));
        m_vecRequests.push_back(stRequest);
        m_vecArgs.push_back({Bytes(pstArgs->userName, sizeof(pstArgs->userName)),
                             Bytes(pstArgs->password, sizeof(pstArgs->password)),
                             Bytes(pstArgs->verifyCode, sizeof(pstArgs->verifyCode)),
                             Bytes(pstArgs->proxyAddress, sizeof(pstArgs->proxyAddress))});
    }

    std::vector<std::string> m_vecLines;
    std::vector<PluginRequest> m_vecRequests;
    std::vector<std::vector<std::string>> m_vecArgs;
};

class UrgentThreadTest : public LinkUpTest {
protected:
    void SetUp() override {
        setenv(kPace, "0", 1);
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(Connect());
        m_pstThread = new UrgentThread;
        m_stRecorder.Watch(m_pstThread);
        m_pstThread->start();
    }
    void TearDown() override {
        EXPECT_TRUE(WorkerThreadStop(m_pstThread, kStopBoundMs));
        UIContext::instance()->setDisconnecting(false);
        LinkUpTest::TearDown();
        unsetenv(kPace);
    }
    // Sends the events on the engine's asynchronous connection and waits until that many
    // signals have reached the recorder.
    std::vector<std::string> Deliver(const std::vector<uint32_t> &vecCodes, size_t uvSignals) {
        for (uint32_t uiCode : vecCodes) {
            EXPECT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, uiCode));
        }
        EXPECT_TRUE(WaitQt([&] { return m_stRecorder.Lines().size() >= uvSignals; }));
        return m_stRecorder.Lines();
    }

    UrgentThread *m_pstThread = nullptr;
    Recorder m_stRecorder;
};

TEST_F(UrgentThreadTest, EachEventBecomesItsSignalAndOthersOnlyTheirLogLine) {
    ASSERT_EQ(0u, DdmLogSetLevel(0));  // the key of an L2TP/IPSec status is logged at DEBUG
    const ClientLogSince stLog(LinkAppData());
    // 0xB0001 and 0xB0005 (no action, and an index without event) signal nothing; the signal
    // of the event after them shows they were passed over, not still waiting.
    const std::vector<uint32_t> vecCodes = {0xB0000, 0xB0001, 0xB0002, 0xB0003, 0xB0005,
                                            0xB0004, 0x80006, 0x80030, 0x70000};
    const std::vector<std::string> vecExpected = {
        "UrgentLogout",
        "CnemRconn_Fail",
        "VnicError",
        "DhcpError",
        "UI_Show_Style(1,/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK)",
        std::string("UI_Show_Style(1,") + MSG_KEY_DEFAULT + ")",
        "Exit",
    };
    EXPECT_EQ(vecExpected, Deliver(vecCodes, vecExpected.size()));
    for (const char *pscType : {"1", "2", "3", "5", "0", "6", "4", "7"}) {
        EXPECT_TRUE(stLog.HasLine(
            "UI", "INFO", std::string("[Urgent thread run][message type is ") + pscType + "]"))
            << pscType;
    }
    EXPECT_EQ(2u, Occurrences(stLog.Text(), "[Urgent thread run][message type is 4]"));
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG", "[Urgent thread run][show type is 1]"));
    EXPECT_TRUE(stLog.HasLine("UI", "DEBUG",
                              "[Urgent thread run][message code is "
                              "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK]"));
}

TEST_F(UrgentThreadTest, WhileDisconnectingOnlyTunnelFailuresAreDropped) {
    const ClientLogSince stLog(LinkAppData());
    UIContext::instance()->setDisconnecting(true);
    const std::vector<std::string> vecDuring = {
        "UrgentLogout",
        "UI_Show_Style(1,/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK)",
        "Exit",
    };
    EXPECT_EQ(vecDuring,
              Deliver({0xB0002, 0xB0003, 0xB0004, 0xB0000, 0x80006, 0x70000}, vecDuring.size()));
    for (const char *pscType : {"3", "5", "6"}) {
        EXPECT_TRUE(stLog.HasLine(
            "UI", "INFO", std::string("[Urgent thread run][message type is ") + pscType + "]"))
            << pscType;
    }
    // Once the logout is over they are news again, each of a burst on its own.
    UIContext::instance()->setDisconnecting(false);
    std::vector<std::string> vecAfter = vecDuring;
    vecAfter.insert(vecAfter.end(), {"CnemRconn_Fail", "CnemRconn_Fail", "CnemRconn_Fail",
                                     "VnicError", "DhcpError"});
    EXPECT_EQ(vecAfter, Deliver({0xB0002, 0xB0002, 0xB0002, 0xB0003, 0xB0004}, vecAfter.size()));
}

TEST_F(UrgentThreadTest, TunnelFailuresAreJudgedByTheStateAtTheirArrivalNotAtTheirReading) {
    // No reader while they arrive: the thread reads them only once the logout has ended.
    ASSERT_TRUE(WorkerThreadStop(m_pstThread, kStopBoundMs));
    m_pstThread = nullptr;
    const ClientLogSince stLog(LinkAppData());
    UIContext::instance()->setDisconnecting(true);
    for (uint32_t uiCode : {0xB0002u, 0xB0003u, 0xB0004u, 0xB0000u}) {
        ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, uiCode));
    }
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_FAST) == 4; }));
    UIContext::instance()->setDisconnecting(false);
    // One that arrives after the logout is news, though it is read after the others.
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0004));
    ASSERT_TRUE(WaitFor([] { return LinkQueueCount(LINK_QUEUE_FAST) == 5; }));

    m_pstThread = new UrgentThread;
    m_stRecorder.Watch(m_pstThread);
    m_pstThread->start();
    // The forced logout is signalled whenever it came.
    EXPECT_EQ((std::vector<std::string>{"UrgentLogout", "DhcpError"}), Deliver({}, 2));
    for (const char *pscType : {"3", "5", "6"}) {
        EXPECT_TRUE(stLog.HasLine("UI", "INFO",
                                  std::string("[Urgent thread run][message type ") + pscType +
                                      " arrived while disconnecting, dropped]"))
            << pscType;
    }
}

TEST_F(UrgentThreadTest, TheLostServiceGivesOneExit) {
    ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC));
    ASSERT_TRUE(WaitQt([this] { return !m_stRecorder.Lines().empty(); }));
    // Whatever the closing still causes lies in "FAST" before this event.
    uint8_t aucEvent[PACKET_HEAD_LEN];
    ASSERT_EQ(0u, PubBuildHead(aucEvent, CONNECT_MARK_VUZA, CONNECT_MARK_UI, CONNECT_TYPE_ASYNC,
                               MSG_MODULE_PREF, 0xB0000, PACKET_HEAD_LEN));
    ASSERT_EQ(0u, PubQueueWrite(LinkQueueIdGet(LINK_QUEUE_FAST), aucEvent, PACKET_HEAD_LEN));
    ASSERT_TRUE(WaitQt([this] { return m_stRecorder.Lines().size() >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"Exit", "UrgentLogout"}), m_stRecorder.Lines());
}

std::vector<uint8_t> LoginPayload(const std::string &strUser, const std::string &strPassword,
                                  const std::string &strCode) {
    std::vector<uint8_t> vecPayload(STANDIN_PLUGIN_LOGIN_LEN, 0);
    std::memcpy(vecPayload.data(), strUser.data(), strUser.size());
    std::memcpy(vecPayload.data() + 384, strPassword.data(), strPassword.size());
    std::memcpy(vecPayload.data() + 512, strCode.data(), strCode.size());
    return vecPayload;
}

class PluginThreadTest : public PluginLinkUpTest {
protected:
    void SetUp() override {
        setenv(kPace, "0", 1);
        ASSERT_NO_FATAL_FAILURE(PluginLinkUpTest::SetUp());
        ASSERT_TRUE(Util::startPluginThread());
        ASSERT_TRUE(WaitChannelSetUp());
        m_pstPlugin = std::make_unique<StandinPlugin>(m_usFirst);
        ASSERT_EQ(m_usFirst, m_pstPlugin->Port());
        // What start-up put into the plug-in arguments.
        PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
        TextFieldCopy(pstArgs->proxyAddress, sizeof(pstArgs->proxyAddress), "Https:proxy.lan");
        TextFieldCopy(pstArgs->userName, sizeof(pstArgs->userName), "start-up user");
        m_pstThread = new PluginThread;
        m_stRecorder.Watch(m_pstThread);
        m_pstThread->start();
    }
    void TearDown() override {
        EXPECT_TRUE(WorkerThreadStop(m_pstThread, kStopBoundMs));
        m_pstPlugin.reset();
        UIContext::instance()->setPluginRequestType(0);
        UIContext::instance()->setPluginRequestConnection(PLUGIN_CONN_NONE);
        PluginLinkUpTest::TearDown();
        unsetenv(kPace);
    }
    void Send(uint32_t uiCode, std::vector<uint8_t> vecPayload = {}) {
        EXPECT_TRUE(m_pstPlugin->SendRequest(0, uiCode, std::move(vecPayload)));
    }
    bool WaitSignals(size_t uvCount) {
        return WaitQt([&] { return m_stRecorder.Lines().size() >= uvCount; });
    }

    std::unique_ptr<StandinPlugin> m_pstPlugin;
    PluginThread *m_pstThread = nullptr;
    Recorder m_stRecorder;
};

TEST_F(PluginThreadTest, EachRequestBecomesItsSignalWithTheRequestAndItsType) {
    const ClientLogSince stLog(LinkAppData());
    // Code 12 is no request: nothing is signalled and the type being served stays. Sent in two
    // halves, as a client may have only a few requests waiting at once.
    for (uint32_t uiCode : {1u, 2u, 3u, 4u, 5u}) {
        Send(uiCode,
             uiCode == 1 ? LoginPayload("alice", "secret", "7788") : std::vector<uint8_t>{});
    }
    ASSERT_TRUE(WaitSignals(5));
    for (uint32_t uiCode : {6u, 7u, 12u, 8u, 9u}) {
        Send(uiCode);
    }
    const std::vector<std::string> vecExpected = {
        "Login type 1 recorded 1",         "Logout type 2 recorded 2",
        "StartCNEM type 3 recorded 3",     "StopCNEM type 4 recorded 4",
        "HostCheck type 5 recorded 5",     "CacheClear(1) type 6 recorded 6",
        "CacheClear(0) type 7 recorded 7", "Urgent_Logout type 8 recorded 8",
        "Get_Info type 9 recorded 9",
    };
    ASSERT_TRUE(WaitSignals(vecExpected.size()));
    EXPECT_EQ(vecExpected, m_stRecorder.Lines());
    EXPECT_EQ(9, UIContext::instance()->pluginRequestType());
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Plugin thread run][message type is 0]"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Plugin thread run][message type is 6]"));
    // Only the login carries credentials.
    const std::vector<PluginRequest> &vecRequests = m_stRecorder.Requests();
    EXPECT_EQ("alice", vecRequests[0].userName.toStdString());
    EXPECT_EQ("secret", vecRequests[0].password.toStdString());
    EXPECT_EQ("7788", vecRequests[0].verifyCode.toStdString());
    for (size_t i = 1; i < vecRequests.size(); ++i) {
        EXPECT_TRUE(vecRequests[i].userName.isEmpty() && vecRequests[i].password.isEmpty() &&
                    vecRequests[i].verifyCode.isEmpty())
            << i;
    }
    EXPECT_EQ((std::vector<std::string>{"alice", "secret", "7788", ""}), m_stRecorder.Args()[0]);
    // Each carries the connection it came on, for its answers; a second connection's is another.
    const uint32_t uiFirst = vecRequests[0].connection;
    EXPECT_NE(uint32_t{PLUGIN_CONN_NONE}, uiFirst);
    for (const PluginRequest &stRequest : vecRequests) {
        EXPECT_EQ(uiFirst, stRequest.connection);
    }
    ASSERT_EQ(1, m_pstPlugin->Connect());
    EXPECT_TRUE(m_pstPlugin->SendRequest(1, 5));
    ASSERT_TRUE(WaitSignals(vecExpected.size() + 1));
    const uint32_t uiSecond = m_stRecorder.Requests().back().connection;
    EXPECT_NE(uint32_t{PLUGIN_CONN_NONE}, uiSecond);
    EXPECT_NE(uiFirst, uiSecond);
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Plugin thread run][user name is alice]"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Plugin thread run][verification code is 7788]"));
    EXPECT_FALSE(stLog.Has("secret"));
}

TEST_F(PluginThreadTest, EachLoginCarriesItsOwnCredentialsIntoThePluginArguments) {
    const std::string strUser383(383, 'u');
    const std::string strUser384(384, 'v');
    const ClientLogSince stLog(LinkAppData());
    // Both logins are read before the GUI thread serves the first: each keeps its own texts.
    Send(1, LoginPayload(strUser383, std::string(127, 'p'), std::string(255, 'c')));
    Send(1, LoginPayload(strUser384, "pw2", "code2"));
    ASSERT_TRUE(WaitFor(
        [&] { return Occurrences(stLog.Text(), "[Plugin thread run][message type is 1]") == 2; }));
    // A login without payload, and a request without one, after them carry nothing.
    Send(1);
    Send(2);
    ASSERT_TRUE(WaitSignals(4));
    const std::vector<PluginRequest> &vecRequests = m_stRecorder.Requests();
    ASSERT_EQ(4u, vecRequests.size());
    EXPECT_EQ(strUser383, vecRequests[0].userName.toStdString());
    EXPECT_EQ(strUser384, vecRequests[1].userName.toStdString());
    EXPECT_EQ("pw2", vecRequests[1].password.toStdString());
    for (size_t i = 2; i < 4; ++i) {
        EXPECT_TRUE(vecRequests[i].userName.isEmpty() && vecRequests[i].password.isEmpty() &&
                    vecRequests[i].verifyCode.isEmpty())
            << i;
    }
    const std::vector<std::vector<std::string>> &vecArgs = m_stRecorder.Args();
    // The longest texts that fit are copied whole, and the start-up proxy is gone.
    EXPECT_EQ(
        (std::vector<std::string>{strUser383, std::string(127, 'p'), std::string(255, 'c'), ""}),
        vecArgs[0]);
    // A user name that fills its whole field does not fit: its field stays empty.
    EXPECT_EQ((std::vector<std::string>{"", "pw2", "code2", ""}), vecArgs[1]);
    EXPECT_EQ((std::vector<std::string>{"", "", "", ""}), vecArgs[2]);
    // A request other than a login leaves the arguments as the last login put them.
    EXPECT_EQ(vecArgs[2], vecArgs[3]);
    EXPECT_TRUE(
        stLog.HasLine("UI", "INFO", "[Plugin thread run][user name is " + strUser383 + "]"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Plugin thread run][user name is ]"));
}

// A program of the user that floods its own plug-in connection with thousands of requests, none
// of them one of the plug-in's nine, holds the plug-in's next request back a few turns of the
// thread at most, not a turn for everything that program has waiting.
TEST_F(PluginThreadTest, AFloodOnAnotherConnectionHoldsThePluginBackAFewTurnsAtMost) {
    // The plug-in has asked before, as it does once it has started the client.
    Send(5);
    ASSERT_TRUE(WaitSignals(1));
    // The backlog builds while no thread reads, as it does while the thread sleeps between turns.
    ASSERT_TRUE(WorkerThreadStop(m_pstThread, kStopBoundMs));
    m_pstThread = nullptr;
    const int iFlood = m_pstPlugin->Connect();
    ASSERT_GT(iFlood, 0);
    constexpr uint32_t kFlood = 5000;
    std::vector<uint8_t> vecFlood;
    for (uint32_t i = 0; i < kFlood; ++i) {
        const std::vector<uint8_t> vecRequest = PacketBytes(3, 2, 2, 1, 10 + i % 3);
        vecFlood.insert(vecFlood.end(), vecRequest.begin(), vecRequest.end());
    }
    const ClientLogSince stFlood(LinkAppData());
    ASSERT_TRUE(m_pstPlugin->SendRaw(iFlood, vecFlood));
    // All of it read: as many as may wait wait, the rest were dropped.
    ASSERT_TRUE(WaitFor(
        [&] {
            return Occurrences(stFlood.Text(),
                               " requests of the connection waiting already: "
                               "request dropped") == kFlood - PLUGIN_QUEUED_MAX;
        },
        std::chrono::seconds(60)));
    Send(9);
    ASSERT_TRUE(WaitFor([] { return PluginWaitingCountGet() == PLUGIN_QUEUED_MAX + 1; }));

    const ClientLogSince stLog(LinkAppData());
    m_pstThread = new PluginThread;
    m_stRecorder.Watch(m_pstThread);
    m_pstThread->start();
    // Everything taken and each turn through (a stop that comes between a turn's read and its log
    // line ends the thread there), and the thread ended before the recorder takes its signals: the
    // race detector sees the hand-over of their copies through the end of the thread, not through
    // Qt's queued call, which it cannot see.
    const std::string strTurn = "[Plugin thread run][message type is ";
    ASSERT_TRUE(WaitFor([&] {
        return PluginWaitingCountGet() == 0 &&
               Occurrences(stLog.Text(), strTurn) == PLUGIN_QUEUED_MAX + 1;
    }));
    ASSERT_TRUE(m_pstThread->stopAndWait(kStopBoundMs));
    ASSERT_TRUE(WaitSignals(2));
    EXPECT_EQ(
        (std::vector<std::string>{"HostCheck type 5 recorded 5", "Get_Info type 9 recorded 9"}),
        m_stRecorder.Lines());
    // The thread's turns up to the plug-in's request, its own included, as its log lines count
    // them.
    const std::string strLog = stLog.Text();
    const size_t uvAt = strLog.find(strTurn + "9]");
    ASSERT_NE(std::string::npos, uvAt);
    EXPECT_LE(Occurrences(strLog.substr(0, uvAt), strTurn) + 1, 2u);
    EXPECT_EQ(PLUGIN_QUEUED_MAX + 1, Occurrences(strLog, strTurn));
}

TEST_F(PluginThreadTest, TakeRequestRefusesTextsThatDoNotFitTheirFields) {
    struct Case {
        size_t uvUser, uvPassword, uvCode;
        bool bUser, bPassword, bCode;  // copied
    };
    const Case astCases[] = {
        {383, 127, 255, true, true, true},  {384, 127, 255, false, true, true},
        {383, 128, 255, true, false, true}, {383, 127, 256, true, true, false},
        {0, 0, 0, true, true, true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.uvUser + stCase.uvPassword + stCase.uvCode);
        PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
        TextFieldCopy(pstArgs->proxyAddress, sizeof(pstArgs->proxyAddress), "NoProxy");
        PluginRequest stRequest;
        stRequest.type = 1;
        stRequest.userName = QByteArray(static_cast<int>(stCase.uvUser), 'u');
        stRequest.password = QByteArray(static_cast<int>(stCase.uvPassword), 'p');
        stRequest.verifyCode = QByteArray(static_cast<int>(stCase.uvCode), 'c');
        PluginThread::takeRequest(stRequest);
        EXPECT_EQ(1, UIContext::instance()->pluginRequestType());
        EXPECT_EQ(stCase.bUser ? stRequest.userName : QByteArray(),
                  TextFieldBytes(pstArgs->userName, sizeof(pstArgs->userName)));
        EXPECT_EQ(stCase.bPassword ? stRequest.password : QByteArray(),
                  TextFieldBytes(pstArgs->password, sizeof(pstArgs->password)));
        EXPECT_EQ(stCase.bCode ? stRequest.verifyCode : QByteArray(),
                  TextFieldBytes(pstArgs->verifyCode, sizeof(pstArgs->verifyCode)));
        EXPECT_EQ(0, pstArgs->proxyAddress[0]);
    }
    // Another request only records its type.
    TextFieldCopy(UIContext::instance()->pluginArgs()->proxyAddress, PLUGIN_PROXY_ADDRESS_LEN,
                  "NoProxy");
    PluginThread::takeRequest(PluginRequest{5, 7, "x", "y", "z"});
    EXPECT_EQ(5, UIContext::instance()->pluginRequestType());
    // Its connection is where its answers go.
    EXPECT_EQ(7u, UIContext::instance()->pluginRequestConnection());
    EXPECT_EQ("NoProxy",
              Bytes(UIContext::instance()->pluginArgs()->proxyAddress, PLUGIN_PROXY_ADDRESS_LEN));
}

// How much of the link's memory partition is in use.
size_t UsedBytes() {
    size_t uvBytes = 0;
    size_t uvCount = 0;
    EXPECT_EQ(0u, QEL_MemPtUsedBlockGet(0, &uvBytes, &uvCount));
    return uvBytes;
}

// A queue the link never made holds nothing.
uint32_t QueueCount(LinkQueue eQueue) {
    return LinkQueueIdGet(eQueue) != 0 ? LinkQueueCount(eQueue) : 0;
}

// A hundred pairs of threads started and stopped: every other pair once each thread waits in its
// queue (when it has one), the others at once, possibly before the first read. Every stop ends
// its thread, which is deleted, and no wake-up packet is left behind.
void StartStopHundredTimes(bool bUrgentQueue, bool bPluginQueue) {
    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        auto *pstUrgent = new UrgentThread;
        auto *pstPlugin = new PluginThread;
        pstUrgent->start();
        pstPlugin->start();
        if (i % 2 == 0) {
            if (bUrgentQueue) {
                ASSERT_TRUE(WaitFor([] { return LinkQueueReaderWaits(LINK_QUEUE_FAST); }));
            }
            if (bPluginQueue) {
                ASSERT_TRUE(WaitFor([] { return LinkQueueReaderWaits(LINK_QUEUE_PLUF); }));
            }
        }
        ASSERT_TRUE(WorkerThreadStop(pstPlugin, kStopBoundMs));
        ASSERT_TRUE(WorkerThreadStop(pstUrgent, kStopBoundMs));
    }
    EXPECT_EQ(0u, QueueCount(LINK_QUEUE_FAST));
    EXPECT_EQ(0u, QueueCount(LINK_QUEUE_PLUF));
}

using WorkerLifeTest = PluginLinkUpTest;

TEST_F(WorkerLifeTest, StartAndStopAHundredTimesWithAndWithoutThePluginQueue) {
    setenv(kPace, "0", 1);
    // Before the plug-in channel starts, "PLUF" does not exist and each read fails at once.
    ASSERT_EQ(0u, LinkQueueIdGet(LINK_QUEUE_PLUF));
    size_t uvLevel = UsedBytes();
    StartStopHundredTimes(true, false);
    EXPECT_TRUE(WaitFor([&] { return UsedBytes() <= uvLevel; }));
    ASSERT_TRUE(Util::startPluginThread());
    ASSERT_TRUE(WaitChannelSetUp());
    uvLevel = UsedBytes();
    StartStopHundredTimes(true, true);
    EXPECT_TRUE(WaitFor([&] { return UsedBytes() <= uvLevel; }));
    // The last pair served nothing and the link is untouched: an event still gets through.
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0002));
    EXPECT_EQ(uint32_t{3}, NextUrgentType());
    unsetenv(kPace);
}

TEST(WorkerLifeNoLinkTest, StartAndStopAHundredTimesWithoutALink) {
    LinkRuntimeUp();
    setenv(kPace, "0", 1);
    ASSERT_EQ(0u, LinkQueueIdGet(LINK_QUEUE_FAST));
    StartStopHundredTimes(false, false);
    // One second between passes by default; a stop request is taken in the pause as well.
    unsetenv(kPace);
    auto *pstUrgent = new UrgentThread;
    EXPECT_EQ(WorkerThread::kPaceMs, pstUrgent->paceMs());
    pstUrgent->start();
    const std::string strFailed = "[Urgent thread run][message type is 0]";
    EXPECT_TRUE(WaitFor([&] { return LinkLogHolds(strFailed); }));
    EXPECT_TRUE(WorkerThreadStop(pstUrgent, kStopBoundMs));
    // Never started, or never there.
    EXPECT_TRUE(WorkerThreadStop(new PluginThread, kStopBoundMs));
    EXPECT_TRUE(WorkerThreadStop(nullptr, kStopBoundMs));
}

TEST(WorkerPaceTest, TheOverrideTakesNumbersFrom0To1000Only) {
    LinkRuntimeUp();
    struct Case {
        const char *pscValue;
        int iPace;
    };
    const Case astCases[] = {{"0", 0},     {"250", 250}, {"1000", 1000}, {"1001", 1000},
                             {"-1", 1000}, {"", 1000},   {"12ms", 1000}, {" 5", 1000}};
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscValue);
        const ClientLogSince stLog(LinkAppData());
        setenv(kPace, stCase.pscValue, 1);
        UrgentThread stThread;
        EXPECT_EQ(stCase.iPace, stThread.paceMs());
        const bool bTaken = stCase.iPace != 1000 || std::strcmp(stCase.pscValue, "1000") == 0;
        EXPECT_EQ(bTaken, stLog.HasLine("UI", "WARN",
                                        std::string("[Worker thread][") + kPace + " is " +
                                            stCase.pscValue + "]"));
        EXPECT_EQ(!bTaken, stLog.HasLine("UI", "WARN",
                                         std::string("[Worker thread][") + kPace +
                                             " is not a number from 0 to 1000, ignored]"));
    }
    unsetenv(kPace);
}

}  // namespace
