// The main window against the stand-in engine, as the tests of the window's parts build it: a
// settings record of sessions held by the engine and read, the key-echo language (every text is
// its key, but for a short connect text), boxes recorded, and the window made and initialised.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QString>
#include <QTest>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/shown_messages.h"
#include "client/common/wait_qt.h"
#include "client/core/language_setting.h"
#include "client/core/mcombobox_item.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/mainwindow/loginkeyui.h"
#include "client/mainwindow/mainui.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_up_test.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/engine_requests.h"
#include "servicelink/packet_head.h"

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kSettingsRead = 2;
constexpr uint32_t kProfileDelete = 12;
constexpr uint32_t kSslProfileWrite = 5;

struct Session {
    const char *pscName;  // stored as given (the engine keeps the session write's names in GBK)
    int iType;
    int iRemPwd = 0;
    int iAutoLogin = 0;
};

inline SystemConfig Record(const std::vector<Session> &vSessions, const char *pscLast) {
    SystemConfig stConfig{};
    TextFieldSet(stConfig.ProductName, QStringLiteral("Norvane"));
    TextFieldSet(stConfig.LastAccessSession, QString::fromUtf8(pscLast));
    for (size_t i = 0; i < vSessions.size() && i < SESSION_MAX; ++i) {
        SessionEntry &stEntry = stConfig.Sessions[i];
        TextFieldCopy(stEntry.ProfileName, QByteArray(vSessions[i].pscName));
        stEntry.ConnectionType = vSessions[i].iType;
        stEntry.RemPwd = vSessions[i].iRemPwd;
        stEntry.AutoLogin = vSessions[i].iAutoLogin;
    }
    return stConfig;
}

// A row as the tests see it: its label and link type.
struct Row {
    QString strText;
    int iLinkType;
    bool operator==(const Row &stOther) const {
        return strText == stOther.strText && iLinkType == stOther.iLinkType;
    }
};

inline void PrintTo(const Row &stRow, std::ostream *pstOut) {
    *pstOut << "{" << stRow.strText.toStdString() << ", " << stRow.iLinkType << "}";
}

inline const QString kAddRow = QStringLiteral("/UI_MAIN/UI_MAIN_NEWCONNECT");
inline const QString kConnect = QStringLiteral("Connect");

// On the link alone (LinkUpTest), or with the browser plug-in's channel port (PluginLinkUpTest).
template <class Base>
class MainUiTestOn : public Base {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Base::SetUp());
        ASSERT_TRUE(m_stDir.Create("mainui"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        // Every text is its key, but for a short connect text that the tray's 200 pixels hold
        // with a short connection name.
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033,
                                      {{QStringLiteral("UI_MAIN/UI_MAIN_CONNECT"), kConnect}}));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        UIContext *pstContext = UIContext::instance();
        pstContext->setAppDir(m_strAppDir);
        pstContext->setSystemType(1);
        pstContext->setPluginMode(0);
        // The plug-in's fixture connects the link itself.
        if constexpr (std::is_same_v<Base, LinkUpTest>) {
            ASSERT_NO_FATAL_FAILURE(this->Connect());
        }
    }
    void TearDown() override {
        m_pstWindow.reset();
        Base::TearDown();
    }

    void HoldRecord(const SystemConfig &stConfig) {
        this->m_stStandin.SetSettingsRecord(SettingsWire(stConfig));
        ASSERT_TRUE(SystemProfile::instance()->read());
    }
    void Open(const std::vector<Session> &vSessions, const char *pscLast) {
        ASSERT_NO_FATAL_FAILURE(HoldRecord(Record(vSessions, pscLast)));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
    }

    std::vector<Row> Rows() const {
        std::vector<Row> vRows;
        for (int i = 0; i < m_pstWindow->listView()->count(); ++i) {
            const MComboboxItem *pstRow = m_pstWindow->rowWidget(i);
            vRows.push_back(pstRow == nullptr ? Row{QStringLiteral("<none>"), -1}
                                              : Row{pstRow->text(), pstRow->linkType()});
        }
        return vRows;
    }
    QComboBox *Combo() const { return m_pstWindow->findChild<QComboBox *>("cb_linkname"); }
    // The row's second button: remove on a profile row, add on the add row.
    static void ClickButton(MComboboxItem *pstRow) {
        const QList<QPushButton *> lstButtons = pstRow->findChildren<QPushButton *>();
        ASSERT_GE(lstButtons.size(), 2);
        QTest::mouseClick(lstButtons[1], Qt::LeftButton);
    }
    // The tray state the two actions show.
    std::string TrayState() const {
        return std::string(m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->isEnabled() ? "1" : "0") +
               (m_pstWindow->trayAction(MainUI::TRAY_DISCONNECT)->isEnabled() ? "1" : "0");
    }
    // Connects the chosen SSL VPN connection as a person does: Connect, alice's account in the
    // login form, Login; returns once the tray shows the connection up.
    void LogInThroughTheForm() {
        QTest::mouseClick(m_pstWindow->findChild<QPushButton *>("pb_connect"), Qt::LeftButton);
        auto *pstForm = qobject_cast<LoginKeyUI *>(m_pstWindow->loginForm());
        ASSERT_NE(nullptr, pstForm);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pstForm));
        pstForm->findChild<QLineEdit *>("le_username")->setText(QStringLiteral("alice"));
        pstForm->findChild<QLineEdit *>("le_password")->setText(QStringLiteral("s3cret"));
        QTest::mouseClick(pstForm->findChild<QPushButton *>("pb_login_SSL"), Qt::LeftButton);
        ASSERT_TRUE(WaitQt([this] { return TrayState() == "01"; })) << TrayState();
    }
    // The engine requests (module, code) sent since the uvFrom-th packet of the engine's
    // synchronous connection.
    std::vector<std::pair<uint32_t, uint32_t>> SentSince(size_t uvFrom) const {
        std::vector<std::pair<uint32_t, uint32_t>> vSent;
        const std::vector<StandinRecvPacket> vPackets =
            this->m_stStandin.Packets(StandinConn::ENGINE_SYNC);
        for (size_t i = uvFrom; i < vPackets.size(); ++i) {
            vSent.emplace_back(vPackets[i].stHead.uiModule, vPackets[i].stHead.uiMsgCode);
        }
        return vSent;
    }
    size_t SentCount() const { return this->m_stStandin.Packets(StandinConn::ENGINE_SYNC).size(); }
    // A profile the stand-in engine holds, so that deleting it succeeds.
    static void StoreProfile(const char *pscFileName) {
        SSLProfileRecord stRecord{};
        stRecord.profileType = 1;
        char acKey[256] = {};
        int32_t iStatus = 0;
        ASSERT_EQ(0u, CfmProfileWrite(pscFileName, 1, &stRecord, acKey, &iStatus));
        ASSERT_EQ(1, iStatus);
    }

    // A host check of this thread whose answer the engine holds until fnSeen (called on the
    // engine's thread: thread-safe looks only, the log say) holds; then it answers. The
    // request's result (1: the host is fine), or -1 when the link failed it.
    int32_t HostCheckHeldUntil(const std::function<bool()> &fnSeen) {
        // Long enough that the hold, not the wait, ends the request on a loaded machine.
        this->ReplyWait(30000);
        const size_t uvSync = SentCount();
        this->m_stStandin.Script(MSG_MODULE_EPS, kHostCheckCode,
                                 {StandinAction::HOLD, {StandinPacket{}}});
        std::thread thEngine([this, uvSync, &fnSeen] {
            if (this->m_stStandin.WaitPackets(StandinConn::ENGINE_SYNC, uvSync + 1,
                                              std::chrono::seconds(20))) {
                EXPECT_TRUE(WaitFor(fnSeen, std::chrono::seconds(20)))
                    << "the test never saw what the held answer waited for";
            }
            EXPECT_TRUE(this->m_stStandin.Release(MSG_MODULE_EPS, kHostCheckCode));
        });
        char acKey[256] = {};
        int32_t iResult = 0;
        const uint32_t uiReturned = ProcessSslHostCheck(acKey, &iResult);
        thEngine.join();
        this->ReplyWait(LinkUpTest::kWaitMs);
        return uiReturned == 0 ? iResult : -1;
    }
    static constexpr uint32_t kHostCheckCode = 12;

    TempDir m_stDir;
    QString m_strAppDir;
    ShownMessages m_stShown;
    std::unique_ptr<MainUI> m_pstWindow;
};

using MainUiTest = MainUiTestOn<LinkUpTest>;
