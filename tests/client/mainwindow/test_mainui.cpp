// The main window against the stand-in engine, on the offscreen platform: the connection list
// built from the settings record, the connection chosen at start, the tray's states and menu,
// deleting a profile, the profile limit, closing, the help viewer and the custom banner.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopWidget>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/run_modal.h"
#include "client/common/shown_messages.h"
#include "client/common/wait_qt.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/mcombobox_item.h"
#include "client/core/request_wait.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/tray_presence.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/core/worker_threads.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/mainui.h"
#include "client/profiles/profileinfoui.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "main_window_fixture.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/ddm_log.h"
#include "servicelink/link_wait.h"
#include "servicelink/local_helpers.h"
#include "servicelink/local_helpers_internal.h"
#include "servicelink/packet_head.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

TEST_F(MainUiTest, TheListHoldsTheAddRowAndOneRowPerStoredProfileNamedWithoutItsSuffix) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1},
                                  {"", 1},                       // free entry
                                  {"lab.v2.ini", 2},             // cut at the last dot only
                                  {"printer.ini", 3},            // neither SSL VPN nor L2TP/IPSec
                                  {"noext", 1},                  // shown whole
                                  {"\xD7\xDC\xB2\xBF.ini", 1}},  // 总部, in GBK
                                 "noext.ini"));
    const std::vector<Row> vExpected = {{kAddRow, LINK_TYPE_NONE},
                                        {QStringLiteral("office"), LINK_TYPE_SSL},
                                        {QStringLiteral("lab.v2"), LINK_TYPE_IPSEC},
                                        {QStringLiteral("noext"), LINK_TYPE_SSL},
                                        {QString::fromUtf8("总部"), LINK_TYPE_SSL}};
    EXPECT_EQ(vExpected, Rows());
    // The combobox shows the same names, and the last connection's row is counted after the
    // skipped entries.
    ASSERT_EQ(5, Combo()->count());
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(vExpected[static_cast<size_t>(i)].strText, Combo()->itemText(i)) << i;
    }
    EXPECT_EQ(3, m_pstWindow->lastConnectionRow());
    EXPECT_EQ(QStringLiteral("noext"), Combo()->currentText());
    EXPECT_EQ(QStringLiteral("noext"), UIContext::instance()->connectionName());
    EXPECT_EQ(LINK_TYPE_SSL, UIContext::instance()->linkType());
    EXPECT_EQ("10", TrayState());
    // The texts are set after the list: the connect text names the connection from the next
    // change of state on.
    EXPECT_EQ(kConnect, m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->text());
    m_pstWindow->updateTrayState();
    EXPECT_EQ(QStringLiteral("Connect noext"),
              m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->text());
}

// The rows of the list built at the start are logged as its building, each with its index (the
// skipped entries not counted); a connection made later is logged as one inserted.
TEST_F(MainUiTest, TheStartUpListLogsItsRowsAndALaterConnectionItsInsert) {
    // The list's lines of the log, from their tag on, in order.
    const auto ListLines = [](const ClientLogSince &stLog) {
        std::vector<std::string> vLines;
        const std::string strText = stLog.Text();
        for (size_t uvAt = 0; uvAt < strText.size();) {
            const size_t uvEnd = std::min(strText.find('\n', uvAt), strText.size());
            std::string strLine = strText.substr(uvAt, uvEnd - uvAt);
            if (!strLine.empty() && strLine.back() == '\r') {
                strLine.pop_back();  // the log's lines end with CR LF
            }
            for (const char *pscTag : {"[Init connect list]", "[Connect list insert]"}) {
                const size_t uvTag = strLine.find(pscTag);
                if (uvTag != std::string::npos && strLine.rfind("[ UI     DEBUG  ", 0) == 0) {
                    vLines.push_back(strLine.substr(uvTag));
                }
            }
            uvAt = uvEnd + 1;
        }
        return vLines;
    };
    ASSERT_EQ(0u, DdmLogSetLevel(0));  // the list's lines are DEBUG
    const ClientLogSince stStart(LinkAppData());
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"", 1}, {"lab.ini", 2}}, ""));
    EXPECT_EQ((std::vector<std::string>{
                  "[Init connect list][index is   0,text is   " + kAddRow.toStdString() + "]",
                  "[Init connect list][index is    1,text is office]",
                  "[Init connect list][index is    2,text is lab]"}),
              ListLines(stStart));

    const ClientLogSince stLater(LinkAppData());
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_Connection_Create",
                                          Q_ARG(QString, QStringLiteral("branch")),
                                          Q_ARG(LINK_TYPE, LINK_TYPE_SSL)));
    EXPECT_EQ(std::vector<std::string>{"[Connect list insert][index is 3,text is branch]"},
              ListLines(stLater));
    ASSERT_EQ(0u, DdmLogSetLevel(1));
}

TEST_F(MainUiTest, TheConnectionChosenAtStartFollowsTheLastSession) {
    struct Case {
        const char *pscLast;
        std::vector<Session> vSessions;
        QString strCurrent;
        int iLinkType;
        int iLastRow;
        const char *pscTray;
    };
    const std::vector<Case> vCases = {
        {"", {{"a.ini", 1}, {"b.ini", 2}}, QStringLiteral("a"), LINK_TYPE_SSL, -1, "10"},
        {"b.ini", {{"a.ini", 1}, {"b.ini", 2}}, QStringLiteral("b"), LINK_TYPE_IPSEC, 2, "10"},
        {"gone.ini", {{"a.ini", 1}, {"b.ini", 2}}, QString(), LINK_TYPE_NONE, -1, "10"},
        {"", {}, QString(), LINK_TYPE_NONE, -1, "00"},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscLast);
        UIContext::instance()->setConnectionName(QString());
        ASSERT_NO_FATAL_FAILURE(Open(stCase.vSessions, stCase.pscLast));
        EXPECT_EQ(stCase.strCurrent, UIContext::instance()->connectionName());
        EXPECT_EQ(stCase.iLinkType, UIContext::instance()->linkType());
        EXPECT_EQ(stCase.iLastRow, m_pstWindow->lastConnectionRow());
        EXPECT_EQ(stCase.pscTray, TrayState());
        m_pstWindow.reset();
    }
}

TEST_F(MainUiTest, TheWindowIsBuiltAsItsFormSaysAndCentred) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    EXPECT_EQ(QSize(400, 270), m_pstWindow->size());
    EXPECT_EQ(m_pstWindow->minimumSize(), m_pstWindow->maximumSize());
    EXPECT_EQ(QStringLiteral("Norvane"), m_pstWindow->windowTitle());
    EXPECT_TRUE(m_pstWindow->findChild<QPushButton *>("pb_disConnect")->isHidden());
    EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_PUSHBUTTON_CONNECT"),
              m_pstWindow->findChild<QPushButton *>("pb_connect")->text());
    EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_LABEL_PROXY"),
              m_pstWindow->findChild<QPushButton *>("pb_ProxySetting")->text());
    EXPECT_EQ(614, Combo()->styleSheet().size());
    const QRect stDesktop = QApplication::desktop()->geometry();
    EXPECT_EQ(QPoint((stDesktop.width() - 400) / 2, (stDesktop.height() - 270) / 2),
              m_pstWindow->pos());
    EXPECT_TRUE(m_pstWindow->trayIcon() != nullptr);
    EXPECT_TRUE(m_pstWindow->urgentThread() != nullptr && m_pstWindow->urgentThread()->isRunning());
    EXPECT_EQ(nullptr, m_pstWindow->pluginThread());
}

TEST_F(MainUiTest, TheTrayStatesSetTheConnectAndDisconnectActions) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    struct Case {
        const char *pscState;
        const char *pscExpected;
        const char *pscConnectText;
    };
    const Case astCases[] = {
        {"01", "01", "Connect"},
        {"00", "00", "Connect"},
        {"10", "10", "Connect office"},
        {"11", "10", "Connect office"},  // any other string changes nothing
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscState);
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_SysTrayIcon_Changed",
                                              Q_ARG(QString, QString(stCase.pscState))));
        EXPECT_EQ(stCase.pscExpected, TrayState());
        EXPECT_EQ(QString(stCase.pscConnectText),
                  m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->text());
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_DISCONNECT"),
                  m_pstWindow->trayAction(MainUI::TRAY_DISCONNECT)->text());
    }
    // Online always wins; offline without profiles is "00".
    UIContext::instance()->setOnline(true);
    m_pstWindow->updateTrayState();
    EXPECT_EQ("01", TrayState());
    UIContext::instance()->setOnline(false);
    m_pstWindow->updateTrayState();
    EXPECT_EQ("10", TrayState());
}

TEST_F(MainUiTest, TheTrayConnectTextIsElidedTo200Pixels) {
    const std::string strLong(120, 'w');
    ASSERT_NO_FATAL_FAILURE(Open({{(strLong + ".ini").c_str(), 1}}, ""));
    m_pstWindow->updateTrayState();
    QAction *pstConnect = m_pstWindow->trayAction(MainUI::TRAY_CONNECT);
    EXPECT_TRUE(pstConnect->text().endsWith(QChar(0x2026))) << pstConnect->text().toStdString();
    EXPECT_LE(QFontMetrics(pstConnect->font()).horizontalAdvance(pstConnect->text()), 200);
}

// The menu's entries, top to bottom ("-" a separator, ">" the help submenu).
std::vector<std::string> MenuLayout(QMenu *pstMenu) {
    std::vector<std::string> vOut;
    for (QAction *pstAction : pstMenu->actions()) {
        if (pstAction->isSeparator()) {
            vOut.push_back("-");
        } else if (pstAction->menu() != nullptr) {
            vOut.push_back(">" + pstAction->menu()->title().toStdString());
            for (QAction *pstInner : pstAction->menu()->actions()) {
                vOut.push_back(">" + pstInner->text().toStdString());
            }
        } else if (pstAction->isVisible()) {
            std::string strText = pstAction->text().toStdString();
            vOut.push_back(strText.substr(0, strText.find(' ')) +
                           (pstAction->isEnabled() ? "" : " (off)"));
        }
    }
    return vOut;
}

TEST_F(MainUiTest, TheTrayMenuByModeAndSystem) {
    struct Case {
        int iSystem;
        int iPluginMode;
        std::vector<std::string> vLayout;
    };
    const std::vector<Case> vCases = {
        {1,
         0,
         {"/UI_MAIN/UI_MAIN_SHOW_MAINUI", "-", "Connect", "/UI_MAIN/UI_MAIN_DISCONNECT (off)", "-",
          "/UI_MAIN/UI_MAIN_PWD_CHANGE (off)", "/UI_MAIN/UI_MAIN_FAULTREPORT",
          "/UI_MAIN/UI_MAIN_CANCELAUTOLOG (off)", "-", "/UI_MAIN/UI_MAIN_OPTION",
          "/UI_MAIN/UI_MAIN_ABOUT", "/UI_MAIN/UI_MAIN_HELP", "/UI_MAIN/UI_MAIN_EXIT"}},
        {0,
         0,
         {"/UI_MAIN/UI_MAIN_SHOW_MAINUI", "-", "Connect", "/UI_MAIN/UI_MAIN_DISCONNECT (off)", "-",
          "/UI_MAIN/UI_MAIN_PWD_CHANGE (off)", "/UI_MAIN/UI_MAIN_FAULTREPORT",
          "/UI_MAIN/UI_MAIN_CANCELAUTOLOG (off)", "-", "/UI_MAIN/UI_MAIN_OPTION",
          ">/UI_MAIN/UI_MAIN_HELP", ">/UI_MAIN/UI_MAIN_ABOUT", ">/UI_MAIN/UI_MAIN_HELP",
          "/UI_MAIN/UI_MAIN_EXIT"}},
        // The plug-in's client offers no connect, disconnect, password, cancel or options.
        {1,
         1,
         {"/UI_MAIN/UI_MAIN_SHOW_MAINUI", "-", "-", "/UI_MAIN/UI_MAIN_FAULTREPORT", "-",
          "/UI_MAIN/UI_MAIN_ABOUT", "/UI_MAIN/UI_MAIN_HELP", "/UI_MAIN/UI_MAIN_EXIT"}},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(std::to_string(stCase.iSystem) + "/" + std::to_string(stCase.iPluginMode));
        UIContext::instance()->setSystemType(stCase.iSystem);
        UIContext::instance()->setPluginMode(stCase.iPluginMode);
        ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
        EXPECT_EQ(stCase.vLayout, MenuLayout(m_pstWindow->trayMenu()));
        EXPECT_EQ(stCase.iPluginMode == 1, m_pstWindow->pluginThread() != nullptr);
        EXPECT_EQ(stCase.iSystem == 0 ? 583 : 614, Combo()->styleSheet().size());
        m_pstWindow.reset();
    }
}

TEST_F(MainUiTest, ADoubleClickOnTheTrayIconRestoresTheWindowOutsidePluginMode) {
    for (const int iMode : {0, 1}) {
        UIContext::instance()->setPluginMode(iMode);
        ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
        for (const auto eReason : {QSystemTrayIcon::Trigger, QSystemTrayIcon::Context}) {
            emit m_pstWindow->trayIcon()->activated(eReason);
            EXPECT_TRUE(m_pstWindow->isHidden()) << iMode;
        }
        emit m_pstWindow->trayIcon()->activated(QSystemTrayIcon::DoubleClick);
        EXPECT_EQ(iMode == 0, m_pstWindow->isVisible()) << iMode;
        m_pstWindow.reset();
    }
}

TEST_F(MainUiTest, ChoosingTheAddRowLeavesNoCurrentConnectionAndOpensNothing) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    Combo()->setCurrentIndex(0);
    EXPECT_EQ(-1, Combo()->currentIndex());
    EXPECT_TRUE(m_pstWindow->findChildren<ProfileInfoUI *>().isEmpty());
}

TEST_F(MainUiTest, DeletingAProfileAsksDeletesThroughTheEngineAndReReads) {
    ASSERT_NO_FATAL_FAILURE(StoreProfile("office.ini"));
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"lab.ini", 2}}, "office.ini"));

    m_stShown.iAnswer = 1;  // Cancel
    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(1)));
    ASSERT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_DELCONENCTION_WARNING  office  ?   ")},
              m_stShown.vecTexts);
    EXPECT_EQ(3u, Rows().size());
    EXPECT_TRUE(CfmRequests(kProfileDelete).empty());

    // The engine forgets the session with the profile; the re-read shows the record without it.
    const size_t uvReads = CfmRequests(kSettingsRead).size();
    m_stStandin.SetSettingsRecord(SettingsWire(Record({{"lab.ini", 2}}, "")));
    m_stShown.iAnswer = 0;  // OK
    m_stShown.vecTexts.clear();
    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(1)));
    const std::vector<Bytes> vDeletes = CfmRequests(kProfileDelete);
    ASSERT_EQ(1u, vDeletes.size());
    EXPECT_EQ(
        std::string("office.ini"),
        std::string(vDeletes[0].begin(), std::find(vDeletes[0].begin(), vDeletes[0].end(), 0)));
    EXPECT_EQ(uvReads + 1, CfmRequests(kSettingsRead).size());
    EXPECT_EQ(1u, static_cast<size_t>(m_stShown.vecTexts.size()));  // only the question
    const std::vector<Row> vExpected = {{kAddRow, LINK_TYPE_NONE},
                                        {QStringLiteral("lab"), LINK_TYPE_IPSEC}};
    EXPECT_EQ(vExpected, Rows());
    EXPECT_EQ(QStringLiteral("lab"), UIContext::instance()->connectionName());
    EXPECT_EQ(LINK_TYPE_IPSEC, UIContext::instance()->linkType());
    EXPECT_EQ(-1, SystemProfile::instance()->sessionIndex(QStringLiteral("office.ini")));
    // The row whose button asked for its own deletion goes once the event loop runs again.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(MainUiTest, DeletingTheLastProfileLeavesTheAddRowAndNoConnection) {
    ASSERT_NO_FATAL_FAILURE(StoreProfile("only.ini"));
    ASSERT_NO_FATAL_FAILURE(Open({{"only.ini", 1}}, ""));
    m_stStandin.SetSettingsRecord(SettingsWire(Record({}, "")));
    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(1)));
    EXPECT_EQ(std::vector<Row>{(Row{kAddRow, LINK_TYPE_NONE})}, Rows());
    EXPECT_EQ(QString(), UIContext::instance()->connectionName());
    EXPECT_EQ(LINK_TYPE_NONE, UIContext::instance()->linkType());
    EXPECT_EQ("00", TrayState());
}

TEST_F(MainUiTest, ARefusedDeleteShowsTheEnginesKeyAndStillReReads) {
    // The engine holds no such profile: it refuses.
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"lab.ini", 2}}, ""));
    const size_t uvReads = CfmRequests(kSettingsRead).size();
    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(1)));
    ASSERT_EQ(2, m_stShown.vecTexts.size());
    EXPECT_TRUE(
        m_stShown.vecTexts[1].startsWith(QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_")))
        << m_stShown.vecTexts[1].toStdString();
    EXPECT_EQ(uvReads + 1, CfmRequests(kSettingsRead).size());
    // The row has left the list all the same; the next rebuild shows what the engine kept.
    EXPECT_EQ(2u, Rows().size());
}

TEST_F(MainUiTest, ADeleteWithoutAnswerShowsTheTimeOutTextAndDoesNotReRead) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}, {"lab.ini", 2}}, ""));
    m_stStandin.Script(MSG_MODULE_CFM, kProfileDelete, {StandinAction::NO_REPLY, {}});
    const size_t uvReads = CfmRequests(kSettingsRead).size();
    ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->rowWidget(1)));
    ASSERT_EQ(2, m_stShown.vecTexts.size());
    EXPECT_EQ(QStringLiteral("/GLOBAL/OVERTIMEERROR"), m_stShown.vecTexts[1]);
    EXPECT_EQ(uvReads, CfmRequests(kSettingsRead).size());
}

TEST_F(MainUiTest, ASeventeenthProfileIsRefusedBeforeTheEditorOpens) {
    for (const int iUsed : {16, 15}) {
        SCOPED_TRACE(iUsed);
        std::vector<std::string> vNames;
        for (int i = 0; i < iUsed; ++i) {
            vNames.push_back("p" + std::to_string(i) + ".ini");
        }
        std::vector<Session> vSessions;
        for (const std::string &strName : vNames) {
            vSessions.push_back({strName.c_str(), 1});
        }
        ASSERT_NO_FATAL_FAILURE(Open(vSessions, ""));
        m_stShown.vecTexts.clear();
        const std::shared_ptr<bool> pbOpened =
            iUsed == 16 ? std::make_shared<bool>(false)
                        : WhenModalOpens<ProfileInfoUI>(
                              [](ProfileInfoUI *pstEditor) { pstEditor->reject(); });
        ASSERT_NO_FATAL_FAILURE(ClickButton(m_pstWindow->addRow()));
        if (iUsed == 16) {
            EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_PROFILE_MAX")},
                      m_stShown.vecTexts);
            EXPECT_TRUE(m_pstWindow->findChildren<ProfileInfoUI *>().isEmpty());
        } else {
            EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
            EXPECT_TRUE(*pbOpened);
        }
        EXPECT_TRUE(UIContext::instance()->isNewProfile());
        m_pstWindow.reset();
    }
}

TEST_F(MainUiTest, PressingTheListWhileOfflineRebuildsItFromTheHeldRecord) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, "a.ini"));
    ASSERT_NO_FATAL_FAILURE(HoldRecord(Record({{"a.ini", 1}, {"b.ini", 2}}, "a.ini")));
    QMouseEvent stPress(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    UIContext::instance()->setOnline(true);
    QApplication::sendEvent(Combo(), &stPress);
    Combo()->hidePopup();
    EXPECT_EQ(2u, Rows().size());  // not while online

    UIContext::instance()->setOnline(false);
    QApplication::sendEvent(Combo(), &stPress);
    Combo()->hidePopup();
    const std::vector<Row> vExpected = {{kAddRow, LINK_TYPE_NONE},
                                        {QStringLiteral("a"), LINK_TYPE_SSL},
                                        {QStringLiteral("b"), LINK_TYPE_IPSEC}};
    EXPECT_EQ(vExpected, Rows());
    EXPECT_EQ(QStringLiteral("a"), Combo()->currentText());
}

TEST_F(MainUiTest, ClosingWhileOnlineOnlyHidesTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    UIContext::instance()->setOnline(true);
    EXPECT_FALSE(m_pstWindow->close());
    EXPECT_TRUE(m_pstWindow->isHidden());
    EXPECT_TRUE(m_pstWindow->urgentThread() != nullptr);
}

TEST_F(MainUiTest, ClosingWhileOfflineEndsTheProgramWithStatusZero) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    EXPECT_EXIT(
        {
            m_pstWindow->close();
            std::fprintf(stderr, "close returned\n");
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MainUiTest, TheHelpViewerGetsTheDocumentAsItsOneArgumentWithoutAShell) {
    // A viewer that writes down the arguments it was given; the application folder's name holds
    // a blank, a quote and a shell's command separator.
    TempDir stBin("mainui-bin");
    ASSERT_TRUE(stBin.Made());
    const std::string strRecord = stBin.Path("args");
    {
        QFile stViewer(QString::fromStdString(stBin.Path("evince")));
        ASSERT_TRUE(stViewer.open(QIODevice::WriteOnly));
        stViewer.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" +
                        strRecord + ".part' && mv '" + strRecord + ".part' '" + strRecord + "'\n")
                           .c_str());
        stViewer.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                QFileDevice::ExeOwner);
    }
    const std::string strPath = stBin.Dir() + ":" + std::getenv("PATH");
    EnvGuard stPath("PATH", strPath.c_str());
    const QString strOddDir = m_strAppDir + QStringLiteral("my 'help'; touch x/");
    ASSERT_TRUE(QDir().mkpath(strOddDir));
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));

    struct Case {
        int iLcid;
        const char *pscDocument;
    };
    for (const Case &stCase :
         {Case{1033, "help/norvane_en.pdf"}, Case{2052, "help/norvane_zh.pdf"}}) {
        ASSERT_TRUE(WriteKeyEchoLanguage(strOddDir, stCase.iLcid));
        LanguageSetting::instance()->load(stCase.iLcid, strOddDir);
        UIContext::instance()->setAppDir(strOddDir);
        QFile::remove(QString::fromStdString(strRecord));
        m_pstWindow->trayAction(MainUI::TRAY_HELP)->trigger();
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(QString::fromStdString(strRecord)); }));
        QFile stArgs(QString::fromStdString(strRecord));
        ASSERT_TRUE(stArgs.open(QIODevice::ReadOnly));
        EXPECT_EQ(strOddDir + QLatin1String(stCase.pscDocument) + QStringLiteral("\n"),
                  QString::fromUtf8(stArgs.readAll()));
    }
    EXPECT_FALSE(QFile::exists(m_strAppDir + QStringLiteral("x")));
}

// Without a viewer to start, the user learns where the guide is instead of seeing nothing.
TEST_F(MainUiTest, WithoutAViewerHelpShowsABoxNamingTheGuidesFile) {
    TempDir stBin("mainui-noviewer");
    ASSERT_TRUE(stBin.Made());
    EnvGuard stPath("PATH", stBin.Dir().c_str());
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    struct Case {
        int iLcid;
        const char *pscDocument;
    };
    for (const Case &stCase :
         {Case{1033, "help/norvane_en.pdf"}, Case{2052, "help/norvane_zh.pdf"}}) {
        SCOPED_TRACE(stCase.iLcid);
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, stCase.iLcid));
        LanguageSetting::instance()->load(stCase.iLcid, m_strAppDir);
        m_stShown.vecMessages.clear();
        m_pstWindow->trayAction(MainUI::TRAY_HELP)->trigger();
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages[0];
        EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_HELP_NO_VIEWER\n") + m_strAppDir +
                      QLatin1String(stCase.pscDocument),
                  stBox.strText);
        EXPECT_EQ(m_pstWindow.get(), stBox.pstParent);
    }
    EXPECT_TRUE(LinkLogHolds("[Into sysTrayIcon help][no viewer started]"));
}

// The desktop's opener is followed, not awaited: the window goes on while it runs (as long as the
// viewer it starts may run), and an opener that ends with an error (no program for PDF files
// here) or by a signal is told in the box that names the guide's file; one that ends with 0 is
// success and shows nothing.
TEST_F(MainUiTest, HelpFollowsTheOpenersEndWithoutWaitingForIt) {
    struct Case {
        const char *pscEnd;  // how the opener ends once released
        bool bBox;
        const char *pscLog;
    };
    for (const Case &stCase : {Case{"exit 3", true, "ended with status 3]"},
                               Case{"exit 0", false, "ended with status 0]"},
                               Case{"kill -TERM $$", true, "was ended by a signal]"}}) {
        SCOPED_TRACE(stCase.pscEnd);
        TempDir stBin("mainui-opener");
        ASSERT_TRUE(stBin.Made());
        const std::string strRelease = stBin.Path("release");
        {
            // No evince: the desktop's opener, held until the test releases it.
            QFile stOpener(QString::fromStdString(stBin.Path("xdg-open")));
            ASSERT_TRUE(stOpener.open(QIODevice::WriteOnly));
            stOpener.write(("#!/bin/sh\nwhile [ ! -e '" + strRelease +
                            "' ]; do sleep 0.05; done\n" + stCase.pscEnd + "\n")
                               .c_str());
            stOpener.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                    QFileDevice::ExeOwner);
        }
        EnvGuard stPath("PATH", stBin.Dir().c_str());
        if (m_pstWindow == nullptr) {
            ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
        }
        m_stShown.vecMessages.clear();
        m_pstWindow->trayAction(MainUI::TRAY_HELP)->trigger();
        // Back at once, the opener still running: nothing told yet.
        EXPECT_TRUE(LinkLogHolds("[Out sysTrayIcon help]"));
        EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
        WriteAll(strRelease, "");
        ASSERT_TRUE(WaitQt([&] { return LinkLogHolds(stCase.pscLog); }, std::chrono::seconds(30)))
            << stCase.pscLog;
        if (!stCase.bBox) {
            EXPECT_TRUE(m_stShown.vecMessages.isEmpty());
            continue;
        }
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages[0];
        EXPECT_EQ(UiMessage::Kind::Warning, stBox.eKind);
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_HELP_VIEWER_FAILED\n") + m_strAppDir +
                      QStringLiteral("help/norvane_en.pdf"),
                  stBox.strText);
    }
}

TEST_F(MainUiTest, AHelpPathBeyond260BytesStartsNoViewer) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    UIContext::instance()->setAppDir(QStringLiteral("/") + QString(250, QChar('d')) +
                                     QStringLiteral("/"));
    m_pstWindow->trayAction(MainUI::TRAY_HELP)->trigger();
    EXPECT_TRUE(LinkLogHolds("[Into sysTrayIcon help][get valid file path error]"));
    EXPECT_FALSE(LinkLogHolds("[Out sysTrayIcon help]"));
}

TEST_F(MainUiTest, TheCustomBannerNeedsTrueAndItsPicture) {
    const QString strPicture = m_strAppDir + QStringLiteral("image/Customized/common/");
    struct Case {
        const char *pscCustomized;
        bool bPicture;
        bool bCustom;
    };
    for (const Case &stCase : {Case{"true", true, true}, Case{"True", true, false},
                               Case{"TRUE", true, false}, Case{"true", false, false}}) {
        SCOPED_TRACE(std::string(stCase.pscCustomized) + (stCase.bPicture ? " +" : " -"));
        QDir(m_strAppDir + QStringLiteral("image")).removeRecursively();
        if (stCase.bPicture) {
            ASSERT_TRUE(QDir().mkpath(strPicture));
            ASSERT_TRUE(QFile::copy(QStringLiteral(":/Global/Resources/Bitmap/back.png"),
                                    strPicture + QStringLiteral("mcur_background.png")));
        }
        UIContext::instance()->setImagePath(m_strAppDir);
        SystemConfig stConfig = Record({{"a.ini", 1}}, "");
        TextFieldSet(stConfig.Customized, QString::fromLatin1(stCase.pscCustomized));
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        const QString strStyle = m_pstWindow->findChild<QLabel *>("sw_label")->styleSheet();
        EXPECT_EQ(stCase.bCustom, strStyle.contains(QStringLiteral("mcur_background.png")))
            << strStyle.toStdString();
        m_pstWindow.reset();
    }
}

}  // namespace

namespace {

TEST_F(MainUiTest, ALanguageChangeSetsEveryTextAgain) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, ""));
    m_pstWindow->updateTrayState();
    ASSERT_TRUE(WriteLanguageFile(
        m_strAppDir, 2052,
        {{QStringLiteral("UI_MAIN/UI_MAIN_PUSHBUTTON_CONNECT"), QString::fromUtf8("连接")},
         {QStringLiteral("UI_MAIN/UI_MAIN_NEWCONNECT"), QString::fromUtf8("新建连接")},
         {QStringLiteral("UI_MAIN/UI_MAIN_CONNECT"), QString::fromUtf8("连接")},
         {QStringLiteral("UI_MAIN/UI_MAIN_EXIT"), QString::fromUtf8("退出")}}));
    LanguageSetting::instance()->load(2052, m_strAppDir);
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pstWindow.get(), "MainUI_Language_Changed"));
    EXPECT_EQ(QString::fromUtf8("连接"),
              m_pstWindow->findChild<QPushButton *>("pb_connect")->text());
    EXPECT_EQ(QString::fromUtf8("新建连接"), m_pstWindow->addRow()->text());
    EXPECT_EQ(QString::fromUtf8("退出"), m_pstWindow->trayAction(MainUI::TRAY_EXIT)->text());
    // Offline, the connect entry names no connection until the tray's state changes again.
    EXPECT_EQ(QString::fromUtf8("连接"), m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->text());
    m_pstWindow->updateTrayState();
    EXPECT_EQ(QString::fromUtf8("连接 office"),
              m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->text());
}

}  // namespace

namespace {

TEST_F(MainUiTest, TheOpenListShowsEveryRowWidgetInOrder) {
    ASSERT_NO_FATAL_FAILURE(
        // 总部 in GBK, as the engine keeps the session write's names.
        Open({{"Head office.ini", 1}, {"lab.ini", 2}, {"\xD7\xDC\xB2\xBF.ini", 1}},
             "Head office.ini"));
    m_pstWindow->show();
    Combo()->showPopup();
    QListWidget *pstList = m_pstWindow->listView();
    ASSERT_TRUE(WaitFor([pstList] { return pstList->isVisible(); }));
    int iLastY = -1;
    for (int i = 0; i < pstList->count(); ++i) {
        QWidget *pstRow = pstList->itemWidget(pstList->item(i));
        ASSERT_NE(nullptr, pstRow);
        EXPECT_TRUE(pstRow->isVisible()) << i;
        const int iY = pstRow->mapTo(pstList, QPoint(0, 0)).y();
        EXPECT_GT(iY, iLastY) << i;
        iLastY = iY;
        // The whole row within the view: its buttons at the right edge are not cut off.
        EXPECT_LE(pstRow->width(), pstList->viewport()->width()) << i;
    }
    // Kept to look at: the rows with their icons, names and buttons.
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(pstList->window()->grab().save(QStringLiteral(NORVANE_SCREENSHOT_DIR) +
                                               QStringLiteral("/norvane_list_offscreen.png")));
    Combo()->hidePopup();
}

}  // namespace

namespace {

TEST_F(MainUiTest, TheTraysExitEndsTheProgramWithStatusZero) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    EXPECT_EXIT(
        {
            m_pstWindow->trayAction(MainUI::TRAY_EXIT)->trigger();
            std::_Exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MainUiTest, ExitInPluginModeWhileTheBrowserAgentRunsOnlyTellsThePlugin) {
    const std::string strScope = "nv-mainui-" + std::to_string(getpid()) + "-";
    ASSERT_EQ(0u, ProcessMutexScopeSet(strScope.c_str()));
    ASSERT_EQ(0u, ProcessBrowserEnableMutex());  // the agent's
    UIContext::instance()->setPluginMode(1);
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->trayAction(MainUI::TRAY_EXIT)->trigger();
    EXPECT_TRUE(LinkLogHolds("[Plugin exit main][mutex existed]"));
    EXPECT_NE(nullptr, m_pstWindow->trayIcon());
    ProcessBrowserDisableMutex();
    ProcessMutexScopeSet(nullptr);
}

// ---- The desktop with or without a tray -----------------------------------------------------

// The desktop's tray for the test's life: there or not, and it may come or go meanwhile.
class TrayScope {
public:
    explicit TrayScope(bool bPresent) : m_pbPresent(std::make_shared<bool>(bPresent)) {
        TrayPresenceHookSet([pbPresent = m_pbPresent] { return *pbPresent; });
    }
    ~TrayScope() {
        TrayPresenceHookSet([] { return true; });
    }
    TrayScope(const TrayScope &) = delete;
    TrayScope &operator=(const TrayScope &) = delete;
    // Answered anew, as a desktop does when it tells its programs that the tray came or went.
    void Set(bool bPresent) {
        *m_pbPresent = bPresent;
        TrayPresenceHookSet([pbPresent = m_pbPresent] { return *pbPresent; });
    }

private:
    std::shared_ptr<bool> m_pbPresent;
};

// Online, the window leaves the screen only where a tray icon can call it back; without a tray it
// is minimized and stays in the task bar, and the tray's balloon becomes the notice bubble.
TEST_F(MainUiTest, OnlineTheWindowIsHiddenOnlyWhereATrayHoldsItsIcon) {
    struct Way {
        const char *pscWhat;
        std::function<void(MainUI *)> fnDo;
    };
    const std::vector<Way> vWays = {
        {"a successful login",
         [](MainUI *pstWindow) {
             ASSERT_TRUE(QMetaObject::invokeMethod(
                 pstWindow, "MainUI_GlobalLogin_GetLoginReturn_Update", Q_ARG(bool, true)));
         }},
        {"closing the window",
         [](MainUI *pstWindow) {
             UIContext::instance()->setOnline(true);
             EXPECT_FALSE(pstWindow->close());
         }},
        {"Escape",
         [](MainUI *pstWindow) {
             UIContext::instance()->setOnline(true);
             QTest::keyClick(pstWindow, Qt::Key_Escape);
         }},
    };
    for (const bool bTray : {true, false}) {
        for (const Way &stWay : vWays) {
            SCOPED_TRACE(std::string(stWay.pscWhat) + (bTray ? ", with a tray" : ", no tray"));
            TrayScope stTray(bTray);
            UIContext::instance()->setOnline(false);
            ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
            m_pstWindow->show();
            m_stShown.vecMessages.clear();
            ASSERT_NO_FATAL_FAILURE(stWay.fnDo(m_pstWindow.get()));
            EXPECT_TRUE(UIContext::instance()->isOnline());
            EXPECT_EQ(!bTray, m_pstWindow->isVisible());
            EXPECT_EQ(!bTray, m_pstWindow->isMinimized());
            QStringList lstBubbles;
            for (const UiMessage &stMessage : m_stShown.vecMessages) {
                if (stMessage.eKind == UiMessage::Kind::Bubble) {
                    lstBubbles << stMessage.strText;
                }
            }
            const bool bLogin = std::string(stWay.pscWhat) == "a successful login";
            EXPECT_EQ(!bTray && bLogin
                          ? QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_CONNECT_SUCCESS")}
                          : QStringList(),
                      lstBubbles);
            m_pstWindow.reset();
        }
    }
    UIContext::instance()->setOnline(false);
}

// Offline, Escape is no way to vanish: it ends the program as closing the window does, with or
// without a tray.
TEST_F(MainUiTest, EscapeWhileOfflineEndsTheProgramWithStatusZero) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const bool bTray : {true, false}) {
        SCOPED_TRACE(bTray ? "with a tray" : "no tray");
        TrayScope stTray(bTray);
        ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
        m_pstWindow->show();
        EXPECT_EXIT(
            {
                QTest::keyClick(m_pstWindow.get(), Qt::Key_Escape);
                std::fprintf(stderr, "escape returned\n");
                std::_Exit(3);
            },
            ::testing::ExitedWithCode(0), "");
        m_pstWindow.reset();
    }
}

// A tray that goes while the window is hidden online leaves no way back: the window comes back
// minimized. A tray that comes changes nothing.
TEST_F(MainUiTest, ATrayThatGoesBringsTheHiddenWindowBackMinimized) {
    TrayScope stTray(true);
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    UIContext::instance()->setOnline(true);
    ASSERT_FALSE(m_pstWindow->close());
    ASSERT_TRUE(m_pstWindow->isHidden());

    stTray.Set(false);
    EXPECT_TRUE(WaitQt([this] { return m_pstWindow->isVisible(); }));
    EXPECT_TRUE(m_pstWindow->isMinimized());
    EXPECT_TRUE(LinkLogHolds("[main ui][system tray gone]"));

    stTray.Set(true);
    EXPECT_TRUE(WaitQt([] { return LinkLogHolds("[main ui][system tray came]"); }));
    EXPECT_TRUE(m_pstWindow->isVisible());
    UIContext::instance()->setOnline(false);
}

// The window learns of the tray's coming and going from the desktop: nothing of its own wakes the
// idle program to look.
TEST_F(MainUiTest, AnIdleWindowRunsNoTimer) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    for (const QTimer *pstTimer : m_pstWindow->findChildren<QTimer *>()) {
        EXPECT_FALSE(pstTimer->isActive()) << "a timer of " << pstTimer->interval() << " ms runs ("
                                           << pstTimer->parent()->metaObject()->className() << " "
                                           << pstTimer->parent()->objectName().toStdString() << ")";
    }
}

// Where no tray shows the tray menu, the window offers it itself: a menu button and the window's
// context menu hold the tray menu's own actions (the same entries, states and slots); where a
// tray is there, neither shows. A tray that comes or goes takes the offer along.
TEST_F(MainUiTest, WithoutATrayTheWindowOffersTheTrayMenuItself) {
    for (const bool bTray : {true, false}) {
        SCOPED_TRACE(bTray ? "with a tray" : "no tray");
        TrayScope stTray(bTray);
        ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, "a.ini"));
        m_pstWindow->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
        auto *pstButton = m_pstWindow->findChild<QToolButton *>(QStringLiteral("tb_menu"));
        ASSERT_NE(nullptr, pstButton);
        EXPECT_EQ(!bTray, pstButton->isVisible());
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_MENU"), pstButton->text());
        QMenu *pstMenu = m_pstWindow->windowMenu();
        ASSERT_NE(nullptr, pstMenu);
        EXPECT_EQ(pstMenu, pstButton->menu());
        EXPECT_EQ(m_pstWindow->trayMenu()->actions(), pstMenu->actions());
        EXPECT_EQ(MenuLayout(m_pstWindow->trayMenu()), MenuLayout(pstMenu));

        QContextMenuEvent stContext(QContextMenuEvent::Mouse, QPoint(200, 40));
        QApplication::sendEvent(m_pstWindow.get(), &stContext);
        EXPECT_EQ(bTray ? nullptr : pstMenu, QApplication::activePopupWidget());
        if (QApplication::activePopupWidget() != nullptr) {
            QApplication::activePopupWidget()->close();
        }

        // The tray goes, or comes.
        stTray.Set(!bTray);
        m_pstWindow->followTrayPresence();
        EXPECT_EQ(bTray, pstButton->isVisible());
        m_pstWindow.reset();
    }
}

// Chosen from the window's menu, an entry does what it does from the tray: Options opens the
// options dialog, which the tray's re-entry guard then covers.
TEST_F(MainUiTest, TheWindowsMenuOpensTheOptions) {
    TrayScope stTray(false);
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, "a.ini"));
    m_pstWindow->show();
    QAction *pstOptions = nullptr;
    for (QAction *pstAction : m_pstWindow->windowMenu()->actions()) {
        if (pstAction->text() == QStringLiteral("/UI_MAIN/UI_MAIN_OPTION")) {
            pstOptions = pstAction;
        }
    }
    ASSERT_EQ(m_pstWindow->trayAction(MainUI::TRAY_OPTIONS), pstOptions);
    const std::shared_ptr<bool> pbOpened = WhenModalOpens<QDialog>([](QDialog *pstDialog) {
        EXPECT_STREQ("OptionSetUI", pstDialog->metaObject()->className());
        pstDialog->reject();
    });
    pstOptions->trigger();
    EXPECT_TRUE(*pbOpened);
}

// A later start asks for the window: it comes to the front, hidden or minimized; in plug-in mode
// the browser's plug-in decides and the window stays hidden.
TEST_F(MainUiTest, ALaterStartBringsTheWindowToTheFront) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->hide();
    m_pstWindow->bringToFront();
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_FALSE(m_pstWindow->isMinimized());
    m_pstWindow->showMinimized();
    m_pstWindow->bringToFront();
    EXPECT_FALSE(m_pstWindow->isMinimized());

    UIContext::instance()->setPluginMode(1);
    m_pstWindow->hide();
    m_pstWindow->bringToFront();
    EXPECT_TRUE(m_pstWindow->isHidden());
    UIContext::instance()->setPluginMode(0);
}

// While a modal dialog of the window is open, the tray's actions that start, stop or change the
// connection do nothing but say so in the log, and the menu shows them greyed; once it is closed
// they are as the tray's state says.
TEST_F(MainUiTest, TheTraysConnectionActionsWaitWhileADialogIsOpen) {
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    const size_t uvBefore = SentCount();
    QDialog stQuestion(m_pstWindow.get());
    const int iResult = RunModal(&stQuestion, [this, &stQuestion] {
        emit m_pstWindow->trayMenu()->aboutToShow();
        EXPECT_EQ("00", TrayState());
        EXPECT_FALSE(m_pstWindow->trayAction(MainUI::TRAY_CHANGE_PASSWORD)->isEnabled());
        // Greyed or not, a triggered action is refused.
        for (MainUI::TrayAction eAction :
             {MainUI::TRAY_CONNECT, MainUI::TRAY_DISCONNECT, MainUI::TRAY_CHANGE_PASSWORD}) {
            m_pstWindow->trayAction(eAction)->trigger();
        }
        EXPECT_EQ(&stQuestion, QApplication::activeModalWidget());
        stQuestion.accept();
    });
    EXPECT_EQ(QDialog::Accepted, iResult);
    EXPECT_EQ(uvBefore, SentCount());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_FALSE(UIContext::instance()->isOnline());
    EXPECT_TRUE(m_pstWindow->findChildren<ChangePwd *>().isEmpty());
    EXPECT_TRUE(LinkLogHolds("[main ui][a dialog is open, tray action ignored: "));

    emit m_pstWindow->trayMenu()->aboutToShow();
    EXPECT_EQ("10", TrayState());
    EXPECT_FALSE(m_pstWindow->trayAction(MainUI::TRAY_CHANGE_PASSWORD)->isEnabled());
}

TEST_F(MainUiTest, TheTraysConnectionActionsAreDroppedWithANoticeWhileARequestWaits) {
    // Without a tray the notice is the bubble, which the test sees.
    TrayScope stTray(false);
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    RequestWait stWait;
    const size_t uvBefore = SentCount();
    // A tray menu served over the desktop's session bus hands its choice over as a queued call,
    // which a request's wait delivers while it turns the event loop.
    for (MainUI::TrayAction eAction :
         {MainUI::TRAY_CONNECT, MainUI::TRAY_DISCONNECT, MainUI::TRAY_CHANGE_PASSWORD}) {
        QMetaObject::invokeMethod(m_pstWindow->trayAction(eAction), "trigger",
                                  Qt::QueuedConnection);
    }
    LinkWaitHookRun();
    EXPECT_TRUE(LinkLogHolds("[main ui][a request is waiting, tray action ignored: "));
    EXPECT_FALSE(LinkLogHolds("inside another request of the engine connection"));
    QCoreApplication::processEvents();
    EXPECT_EQ(uvBefore, SentCount());
    // Dropped, but never in silence.
    const QString strNotice = QStringLiteral("/UI_MAIN/UI_MAIN_REQUEST_IN_PROGRESS");
    EXPECT_EQ((QStringList{strNotice, strNotice, strNotice}), m_stShown.vecTexts);
    EXPECT_FALSE(UIContext::instance()->isOnline());
    EXPECT_TRUE(m_pstWindow->findChildren<ChangePwd *>().isEmpty());
    EXPECT_TRUE(m_pstWindow->findChildren<LoginKeyUI *>().isEmpty());
}

// Held up by an event's box that waits for the user (and the work behind it), not by a request:
// the notice says so.
TEST_F(MainUiTest, TheTraysConnectionActionsAreDroppedWithANoticeWhileAnEventsBoxIsOpen) {
    TrayScope stTray(false);
    ASSERT_NO_FATAL_FAILURE(Open({{"a.ini", 1}}, ""));
    m_pstWindow->show();
    RequestWait stWait;
    const size_t uvBefore = SentCount();
    {
        const RequestWait::Busy stBoxOpen;
        m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->trigger();
    }
    EXPECT_TRUE(LinkLogHolds("[main ui][a message waits for an answer, tray action ignored: "));
    EXPECT_EQ(uvBefore, SentCount());
    EXPECT_EQ(QStringList{QStringLiteral("/UI_MAIN/UI_MAIN_MESSAGE_IN_PROGRESS")},
              m_stShown.vecTexts);
    EXPECT_TRUE(m_pstWindow->findChildren<LoginKeyUI *>().isEmpty());
}

}  // namespace
