// The main window's answers to the service's urgent events, sent by the stand-in engine and
// brought in by the window's own urgent-event thread: the logout, the box and the offline state
// of each tunnel event, an L2TP/IPSec status, the events that mean nothing, the order of events
// that come while a box is open, and the end of the program when the service is lost.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "client/common/case_child.h"
#include "client/common/qt_app.h"
#include "client/common/wait_qt.h"
#include "client/core/request_wait.h"
#include "client/core/user_message.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/text_count.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/engine_requests.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

using Sent = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kLogout = 8;
constexpr uint32_t kCacheClearAtLogout = 14;
const std::pair<uint32_t, uint32_t> kSslLogout = {MSG_MODULE_AUTH, kLogout};
const std::pair<uint32_t, uint32_t> kIpsecLogout = {MSG_MODULE_IPSEC, kLogout};
const std::pair<uint32_t, uint32_t> kCacheClear = {MSG_MODULE_EPS, kCacheClearAtLogout};
constexpr uint32_t kHostCheck = 12;
const std::pair<uint32_t, uint32_t> kSslHostCheck = {MSG_MODULE_EPS, kHostCheck};

class ServiceEventTest : public MainUiTest {
protected:
    // Online on a connection of the link type, the window hidden, as a login leaves it.
    void OpenOnline(int iLinkType, int iCacheClear) {
        ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
        UIContext *pstContext = UIContext::instance();
        pstContext->setLinkType(iLinkType);
        pstContext->setCacheClear(iCacheClear);
        pstContext->setAuthType(0);
        ASSERT_TRUE(QMetaObject::invokeMethod(
            m_pstWindow.get(), "MainUI_GlobalLogin_GetLoginReturn_Update", Q_ARG(bool, true)));
        ASSERT_TRUE(pstContext->isOnline());
        ASSERT_FALSE(m_pstWindow->isVisible());
        m_uvBefore = SentCount();
    }
    // The window as every tunnel event leaves it.
    void ExpectOfflineAndShown() {
        EXPECT_FALSE(UIContext::instance()->isOnline());
        EXPECT_TRUE(UIContext::instance()->isDisconnected());
        EXPECT_TRUE(m_pstWindow->isVisible());
        EXPECT_EQ("10", TrayState());
        EXPECT_FALSE(m_pstWindow->trayAction(MainUI::TRAY_CHANGE_PASSWORD)->isEnabled());
        EXPECT_TRUE(Combo()->isEnabled());
        EXPECT_FALSE(m_pstWindow->findChild<QPushButton *>("pb_connect")->isHidden());
        EXPECT_TRUE(m_pstWindow->findChild<QPushButton *>("pb_disConnect")->isHidden());
    }
    bool WaitBoxes(int iCount) {
        return WaitQt([&] { return m_stShown.vecTexts.size() >= iCount; });
    }

    // The window's urgent-event thread takes one event after the other at once.
    EnvGuard m_stPace{"NORVANE_TEST_WORKER_PACE_MS", "0"};
    size_t m_uvBefore = 0;
};

TEST_F(ServiceEventTest, EachTunnelEventLogsOutShowsItsBoxAndGoesOffline) {
    struct Case {
        uint32_t uiCode;
        const char *pscBox;
        const char *pscLog;
    };
    const Case astCases[] = {
        {0xB0000, "/UI_MAIN/UI_MAIN_OFFLINE_FORCED", "[Main ui received urgent logout message]"},
        {0xB0002, "/UI_MAIN/UI_MAIN_CNEM_RECONNENT_FAIL_LOGIN_AGAIN",
         "[Main ui received ccnemReconn fail message]"},
        {0xB0003, "/UI_MAIN/UI_MAIN_CNEM_VNIC_ERROR", "[Main ui received vnicError message]"},
        {0xB0004, "/UI_MAIN/UI_MAIN_CNEM_DHCP_ERROR", "[Main ui received dhcpError message]"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscBox);
        ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_SSL, 1));
        m_stShown.vecTexts.clear();
        ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, stCase.uiCode));
        ASSERT_TRUE(WaitBoxes(1));
        EXPECT_EQ(QStringList{QString::fromLatin1(stCase.pscBox)}, m_stShown.vecTexts);
        // The cache goes before the logout, and the box after both.
        EXPECT_EQ((Sent{kCacheClear, kSslLogout}), SentSince(m_uvBefore));
        ExpectOfflineAndShown();
        EXPECT_TRUE(LinkLogHolds(stCase.pscLog));
        m_pstWindow.reset();
    }
}

TEST_F(ServiceEventTest, AForcedLogoutOnAnL2tpConnectionStillSendsTheSslLogoutOnly) {
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_IPSEC, 1));
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000));
    ASSERT_TRUE(WaitBoxes(1));
    EXPECT_EQ(Sent{kSslLogout}, SentSince(m_uvBefore));
    ExpectOfflineAndShown();
}

TEST_F(ServiceEventTest, AnL2tpStatusShowsItsKeyAndDisconnects) {
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_IPSEC, 0));
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0x80006));
    ASSERT_TRUE(WaitBoxes(1));
    EXPECT_EQ(
        QStringList{QStringLiteral("/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK")},
        m_stShown.vecTexts);
    ASSERT_TRUE(WaitQt([this] { return m_pstWindow->isVisible(); }));
    EXPECT_EQ(Sent{kIpsecLogout}, SentSince(m_uvBefore));
    ExpectOfflineAndShown();
    EXPECT_TRUE(
        LinkLogHolds("[Main ui received the show style singal][show type is 1,str is "
                     "/RETURN_IPSEC_MSGCODE/IPSEC_MSGCODE_COMM_STATUS_STEP2_OK]"));
}

TEST_F(ServiceEventTest, NoActionAndCodesWithoutAnEventChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_SSL, 0));
    // The adapter error after them shows that they were taken and passed over.
    for (uint32_t uiCode : {0xB0001u, 0xB0005u, 0xB0003u}) {
        ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, uiCode));
    }
    ASSERT_TRUE(WaitBoxes(1));
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_CNEM_VNIC_ERROR")}, m_stShown.vecTexts);
    EXPECT_EQ(Sent{kSslLogout}, SentSince(m_uvBefore));
}

TEST_F(ServiceEventTest, AnEventWaitsForTheBoxOfTheOneBeingHandled) {
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_SSL, 0));
    // The window thread's queue, which the program always has.
    RequestWait stWait;
    QStringList vecSeen;
    bool bFirst = true;
    MainUI *pstWindow = m_pstWindow.get();
    // The first box's own event loop delivers the next event while the box is open.
    UiMessageHookSet([&](const UiMessage &stMessage) {
        vecSeen.append(stMessage.strText);
        if (bFirst) {
            bFirst = false;
            QMetaObject::invokeMethod(pstWindow, "MainUI_DhcpError_Message", Qt::QueuedConnection);
            QCoreApplication::processEvents();
            vecSeen.append(QStringLiteral("first box closed"));
        }
        return 0;
    });
    ASSERT_TRUE(QMetaObject::invokeMethod(pstWindow, "MainUI_UrgentLogout_Message"));
    // The second runs once the first's box is closed, and finds the client offline: it has
    // nothing left to log out or to tell, and is dropped with a log line.
    ASSERT_TRUE(WaitQt([&] {
        return LinkLogHolds(
            "[Main ui][a put-off event finds the client offline already, "
            "dropped: MainUI_DhcpError_Message]");
    }));
    UiMessageHookSet(nullptr);
    EXPECT_EQ((QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_OFFLINE_FORCED"),
                           QStringLiteral("first box closed")}),
              vecSeen);
    EXPECT_EQ((Sent{kSslLogout}), SentSince(m_uvBefore));
    ExpectOfflineAndShown();
}

TEST_F(ServiceEventTest, AnEventThatComesWhileARequestWaitsRunsAfterTheRequest) {
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_SSL, 0));
    RequestWait stWait;
    // The host check's answer comes late; a forced logout and a DHCP error arrive while the window
    // thread waits for it, and the wait hook turns the event loop that delivers them.
    StandinPacket stLate;
    stLate.uiDelayMs = 600;
    m_stStandin.Script(MSG_MODULE_EPS, kHostCheck, {StandinAction::REPLY, {stLate}});
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000));
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0004));
    char acKey[256] = {};
    int32_t iResult = 0;
    EXPECT_EQ(0u, ProcessSslHostCheck(acKey, &iResult));
    EXPECT_EQ(1, iResult);
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty())
        << m_stShown.vecTexts.join(QLatin1Char(',')).toStdString();
    // Then the events in the order they came: the first one's logout taken by the engine, its
    // box, offline; the second then finds the client offline and is dropped.
    ASSERT_TRUE(WaitBoxes(1));
    ASSERT_TRUE(WaitQt([&] {
        return LinkLogHolds("finds the client offline already, dropped: MainUI_DhcpError_Message");
    }));
    EXPECT_EQ((QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_OFFLINE_FORCED")}), m_stShown.vecTexts);
    EXPECT_EQ((Sent{kSslHostCheck, kSslLogout}), SentSince(m_uvBefore));
    ExpectOfflineAndShown();
    EXPECT_FALSE(LinkLogHolds("inside another request of the engine connection"));
}

// A burst of the engine's events while one request waits: every one is kept (none lost to a
// bound) and taken once the request has its answer, in the order they came. The first logs out,
// shows its box and leaves the client offline; each of the others then finds nothing left to log
// out and is dropped with its log line, instead of a logout and a box each.
TEST_F(ServiceEventTest, AHundredEventsDuringOneWaitRunInOrderUntilTheClientIsOffline) {
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_SSL, 0));
    RequestWait stWait;
    const ClientLogSince stLog(LinkAppData());
    const struct {
        uint32_t uiCode;
        const char *pscBox;
    } kEvents[] = {
        {0xB0000, "/UI_MAIN/UI_MAIN_OFFLINE_FORCED"},
        {0xB0002, "/UI_MAIN/UI_MAIN_CNEM_RECONNENT_FAIL_LOGIN_AGAIN"},
        {0xB0003, "/UI_MAIN/UI_MAIN_CNEM_VNIC_ERROR"},
        {0xB0004, "/UI_MAIN/UI_MAIN_CNEM_DHCP_ERROR"},
    };
    constexpr int kCount = 100;
    QStringList lstExpected;
    for (int i = 0; i < kCount; ++i) {
        const auto &stEvent = kEvents[i % 4];
        ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, stEvent.uiCode));
        lstExpected.append(QString::fromLatin1(stEvent.pscBox));
    }
    EXPECT_EQ(1, HostCheckHeldUntil([&stLog] {
                  return Occurrences(stLog.Text(),
                                     "[Main ui][an event waits for the work under way") >=
                         static_cast<size_t>(kCount);
              }));
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    ASSERT_TRUE(WaitQt(
        [&] {
            return Occurrences(stLog.Text(), "finds the client offline already, dropped") >=
                   static_cast<size_t>(kCount - 1);
        },
        std::chrono::seconds(60)))
        << stLog.Text();
    EXPECT_EQ(lstExpected.mid(0, 1), m_stShown.vecTexts);
    EXPECT_EQ((Sent{kSslHostCheck, kSslLogout}), SentSince(m_uvBefore));
    EXPECT_FALSE(stLog.Has("a flood of"));
    ExpectOfflineAndShown();
}

// The engine's teardown events come while the user's own logout waits for its answer; the urgent
// thread, at its real pace of one event a second, reaches most of them only after the logout.
TEST_F(ServiceEventTest,
       TunnelEventsThatArriveDuringTheUsersLogoutShowNothingHoweverLateTheyAreRead) {
    const EnvGuard stRealPace("NORVANE_TEST_WORKER_PACE_MS", nullptr);
    ASSERT_NO_FATAL_FAILURE(OpenOnline(LINK_TYPE_SSL, 0));
    const ClientLogSince stLog(LinkAppData());
    const std::string strTaken = "[Process urgent event process][norvane receive urgent message";
    m_stStandin.Script(MSG_MODULE_AUTH, kLogout, {StandinAction::NO_REPLY, {}});
    const size_t uvSync = m_stStandin.Packets(StandinConn::ENGINE_SYNC).size();

    // The engine: on the logout request, three tunnel events; the answer once all three are in
    // the client (taken by the urgent thread or waiting in its queue).
    std::thread thEngine([&] {
        if (m_stStandin.WaitPackets(StandinConn::ENGINE_SYNC, uvSync + 1,
                                    std::chrono::seconds(10))) {
            for (uint32_t uiCode : {0xB0004u, 0xB0003u, 0xB0002u}) {
                (void)m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, uiCode);
            }
            (void)WaitFor(
                [&] {
                    const size_t uvTaken = Occurrences(stLog.Text(), strTaken);
                    return uvTaken + LinkQueueCount(LINK_QUEUE_FAST) >= 3;
                },
                std::chrono::seconds(10));
        }
        StandinPacket stAnswer = StandinPacketOf(0xA0000);
        stAnswer.oModule = MSG_MODULE_AUTH;
        (void)m_stStandin.SendEvent(StandinConn::ENGINE_SYNC, stAnswer);
    });
    QTest::mouseClick(m_pstWindow->findChild<QPushButton *>("pb_disConnect"), Qt::LeftButton);
    thEngine.join();
    ASSERT_FALSE(UIContext::instance()->isDisconnecting());

    // Taken a second apart, each after the logout had ended, and each dropped.
    ASSERT_TRUE(WaitQt(
        [&] { return Occurrences(stLog.Text(), "arrived while disconnecting, dropped]") >= 3; },
        std::chrono::seconds(10)))
        << stLog.Text();
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
    EXPECT_EQ(Sent{kSslLogout}, SentSince(m_uvBefore));
    ExpectOfflineAndShown();

    // One that arrives after the logout is news again.
    ASSERT_TRUE(m_stStandin.SendEvent(StandinConn::ENGINE_ASYNC, 0xB0004));
    ASSERT_TRUE(WaitQt([this] { return !m_stShown.vecTexts.isEmpty(); }, std::chrono::seconds(10)));
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_CNEM_DHCP_ERROR")}, m_stShown.vecTexts);
}

TEST_F(ServiceEventTest, TheLostServiceEndsTheProgramWithStatusZero) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    EXPECT_EXIT(
        {
            m_stStandin.CloseConn(StandinConn::ENGINE_ASYNC);
            WaitQt([] { return false; }, kCaseChildLimit);
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
