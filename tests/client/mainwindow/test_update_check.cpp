// The automatic update check as the connect flow runs it, against the stand-in engine (the
// first-connect reply with the gateway's version and package address) and service (the update
// record it is handed): when nothing is fetched, the question about a package of a wrong type,
// the download with the old package moved aside, and what the login does after each.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QList>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/diagnostics/dialog.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"

namespace {

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr uint32_t kSitePref = 4;
constexpr uint32_t kUpdateStart = 0x1000E;
// The client's own version words, and a gateway's one build newer.
constexpr uint32_t kLocalMs = 0x1003C;
constexpr uint32_t kLocalLs = 0x50014;
constexpr uint32_t kNewerMs = 0x1003C;
constexpr uint32_t kNewerLs = 0x50015;
constexpr char kPlenty[] = "1099511627776";
constexpr char kTooLittle[] = "209715199";
constexpr int32_t kAuthType = 3;

// The first-connect reply's 412 bytes, integers big-endian: the authentication type, the version
// words, the best gateway and the new client's address.
Bytes FirstConnectReply(uint32_t uiMs, uint32_t uiLs, const std::string &strAddress,
                        int32_t iAuthType = kAuthType) {
    Bytes vReply(412);
    PutBig(vReply.data() + 0, iAuthType);
    PutBig(vReply.data() + 8, static_cast<int32_t>(uiMs));
    PutBig(vReply.data() + 12, static_cast<int32_t>(uiLs));
    const char acBest[] = "best.example.com";
    std::memcpy(vReply.data() + 16, acBest, sizeof(acBest) - 1);
    PutBig(vReply.data() + 144, 4443);
    std::memcpy(vReply.data() + 156, strAddress.data(), strAddress.size());
    return vReply;
}

// What the desktop is asked to open in a browser, caught instead of opened.
class BrowserCatcher : public QObject {
    Q_OBJECT

public:
    BrowserCatcher() {
        for (const char *pscScheme : kSchemes) {
            QDesktopServices::setUrlHandler(QLatin1String(pscScheme), this, "open");
        }
    }
    ~BrowserCatcher() override {
        for (const char *pscScheme : kSchemes) {
            QDesktopServices::unsetUrlHandler(QLatin1String(pscScheme));
        }
    }

    QList<QUrl> lstOpened;

public slots:
    void open(const QUrl &stUrl) { lstOpened.append(stUrl); }

private:
    static constexpr const char *kSchemes[] = {"http", "https", "ftp", "file"};
};

// Counts the download dialogs that were shown.
class DialogWatch : public QObject {
public:
    bool eventFilter(QObject *pstObject, QEvent *pstEvent) override {
        if (pstEvent->type() == QEvent::Show && qobject_cast<Dialog *>(pstObject) != nullptr) {
            ++iShown;
        }
        return false;
    }
    int iShown = 0;
};

class UpdateCheckTest : public MainUiTest {
protected:
    void SetUp() override {
        // The program's log lies outside the temporary folder that each test has of its own
        // (the package goes there).
        LinkRuntimeUp();
        ASSERT_TRUE(m_stTmp.Create("updcheck"));
        m_pstTmpEnv = std::make_unique<EnvGuard>("TMPDIR", m_stTmp.Dir().c_str());
        m_strTmp = QString::fromStdString(m_stTmp.Dir());
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        SSLProfileRecord stProfile;
        std::memset(&stProfile, 0, sizeof(stProfile));
        stProfile.profileType = 1;
        stProfile.reserved8 = 1;
        TextFieldSet(stProfile.serverAddress, QStringLiteral("vpn.example.com"));
        stProfile.serverPort = 443;
        char acKey[256] = {};
        int32_t iStatus = 0;
        ASSERT_EQ(0u, CfmProfileWrite("office.ini", 1, &stProfile, acKey, &iStatus));
        ASSERT_EQ(1, iStatus);
        QCoreApplication::instance()->installEventFilter(&m_stDialogs);
    }
    void TearDown() override {
        QCoreApplication::instance()->removeEventFilter(&m_stDialogs);
        MainUiTest::TearDown();
    }

    // A new window on the SSL VPN connection "office", shown, with the settings' automatic
    // update switch.
    void OpenWindow(int32_t iLatestVersionCheck = 1) {
        m_pstWindow.reset();
        UIContext::instance()->setPluginMode(0);
        SystemConfig stConfig = Record({{"office.ini", 1}}, "office.ini");
        stConfig.LatestVersionCheck = iLatestVersionCheck;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
    }
    // The client as the browser plug-in starts it for the connection: its login address and
    // update option (the window's own start-up for plug-in mode is not what is tested here).
    static void BecomePlugin(const char *pscUpdateOption) {
        UIContext *pstContext = UIContext::instance();
        pstContext->setPluginMode(1);
        TextFieldCopy(pstContext->pluginArgs()->loginAddress, QByteArray("vpn.example.com:443"));
        TextFieldCopy(pstContext->pluginArgs()->updateOption, QByteArray(pscUpdateOption));
    }
    void ScriptFirstConnect(const Bytes &vReply) {
        m_stStandin.Script(MSG_MODULE_PREF, kSitePref,
                           {StandinAction::REPLY, {StandinPacketOf(0x10000, vReply)}});
    }
    // A connect with the reply: whether the login went on (its form was built).
    bool ConnectWith(const Bytes &vReply) {
        ScriptFirstConnect(vReply);
        m_pstWindow->MainUI_LoginKey_Show();
        return m_pstWindow->loginForm() != nullptr;
    }

    // The update records the service was handed.
    std::vector<Bytes> UpdateRecords() const {
        std::vector<Bytes> vRecords;
        for (const StandinRecvPacket &stPacket : m_stStandin.Packets(StandinConn::SERVICE)) {
            if (stPacket.stHead.uiMsgCode == kUpdateStart) {
                vRecords.push_back(stPacket.vPayload);
            }
        }
        return vRecords;
    }
    // The files of the temporary folder (the fixture's own folders are no files).
    QStringList TmpFiles() const {
        QStringList lstFiles = QDir(m_strTmp).entryList(QDir::Files | QDir::Hidden);
        lstFiles.sort();
        return lstFiles;
    }
    QString TmpPath(const QString &strName) const { return m_strTmp + QLatin1Char('/') + strName; }
    void PutFile(const QString &strName, const QByteArray &baData) const {
        QFile stFile(TmpPath(strName));
        ASSERT_TRUE(stFile.open(QIODevice::WriteOnly));
        ASSERT_EQ(baData.size(), stFile.write(baData));
    }
    QByteArray FileData(const QString &strName) const {
        QFile stFile(TmpPath(strName));
        return stFile.open(QIODevice::ReadOnly) ? stFile.readAll() : QByteArray("<none>");
    }
    static void UseFreeSpace(const char *pscBytes) {
        setenv("NORVANE_TEST_FREE_DISK_BYTES", pscBytes, 1);
        LinkOverridesLoad();
    }

    // Plenty of free space unless a test says otherwise; read when the link starts.
    EnvGuard m_stDisk{"NORVANE_TEST_FREE_DISK_BYTES", kPlenty};
    TempDir m_stTmp;
    std::unique_ptr<EnvGuard> m_pstTmpEnv;
    QString m_strTmp;
    DialogWatch m_stDialogs;
    BrowserCatcher m_stBrowser;
};

const std::string kTarGz = "https://dl.example.com/pkg/norvane-1.61.tar.gz";

TEST_F(UpdateCheckTest, NoUpdateOfferedOrWantedLetsTheLoginGoOnWithoutADownload) {
    struct Case {
        const char *pscWhat;
        uint32_t uiMs, uiLs;
        int32_t iLatestVersionCheck;
        const char *pscPluginOption;  // null: not in plug-in mode
        bool bLatest;
    };
    const Case astCases[] = {
        {"the gateway offers this version", kLocalMs, kLocalLs, 1, nullptr, true},
        {"the gateway offers an older one", kLocalMs - 1, 0xFFFFFFFF, 1, nullptr, true},
        {"automatic updates off", kNewerMs, kNewerLs, 0, nullptr, false},
        {"the plug-in says -nu", kNewerMs, kNewerLs, 1, "-nu", true},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(OpenWindow(stCase.iLatestVersionCheck));
        if (stCase.pscPluginOption != nullptr) {
            BecomePlugin(stCase.pscPluginOption);
        }
        UIContext::instance()->setLatestVersion(!stCase.bLatest);
        const ClientLogSince stLog(LinkAppData());

        EXPECT_TRUE(ConnectWith(FirstConnectReply(stCase.uiMs, stCase.uiLs, kTarGz)));

        EXPECT_EQ(stCase.bLatest, UIContext::instance()->isLatestVersion());
        EXPECT_EQ(kAuthType, UIContext::instance()->authType());
        EXPECT_EQ(0, m_stDialogs.iShown);
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        EXPECT_TRUE(TmpFiles().isEmpty());
        EXPECT_FALSE(stLog.Has("[Downloading][need update]"));
        EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Downloading][Download is end]"));
    }
    EXPECT_TRUE(UpdateRecords().empty());
}

TEST_F(UpdateCheckTest, TooLittleFreeSpaceGoesOnWithoutTheDialog) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    UseFreeSpace(kTooLittle);
    ASSERT_NO_FATAL_FAILURE(PutFile(QStringLiteral("norvane-1.61.tar.gz"), "old package"));
    const ClientLogSince stLog(LinkAppData());

    EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, kTarGz)));

    EXPECT_EQ(0, m_stDialogs.iShown);
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_EQ(kAuthType, UIContext::instance()->authType());
    EXPECT_FALSE(UIContext::instance()->isLatestVersion());
    // The old package went aside before the space was known to be short, and stays there.
    EXPECT_EQ(QStringList{QStringLiteral("norvane-1.61.tar.gz.bak")}, TmpFiles());
    EXPECT_TRUE(stLog.Has("[Downloading][need update]"));
    EXPECT_FALSE(stLog.Has("[Downloading][enough free disk supplied]"));
    EXPECT_TRUE(UpdateRecords().empty());
}

TEST_F(UpdateCheckTest, APackageOfAWrongTypeAsksWhetherToGetItInTheBrowser) {
    const std::string strZip = "https://dl.example.com/pkg/norvane-1.61.zip";
    struct Case {
        int iAnswer;
        bool bOpened;
        const char *pscLog;
    };
    const Case astCases[] = {
        {0, true, "[Main ui update failed][choose OK]"},
        {1, false, "[Main ui update failed][choose CANCEL]"},
        {-1, false, "[Main ui update failed][choose default]"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.iAnswer);
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        m_stShown.vecMessages.clear();
        m_stShown.iAnswer = stCase.iAnswer;
        m_stBrowser.lstOpened.clear();
        const ClientLogSince stLog(LinkAppData());

        EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, strZip)));

        ASSERT_EQ(1, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages[0];
        EXPECT_EQ(UiMessage::Kind::Information, stBox.eKind);
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_TITLE"), stBox.strTitle);
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_MASSAGE"), stBox.strText);
        ASSERT_EQ(2, stBox.vecButtons.size());
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_DOWN_NEW"),
                  stBox.vecButtons[0].strText);
        EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
        EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_USE_OLD"),
                  stBox.vecButtons[1].strText);
        EXPECT_EQ(QMessageBox::RejectRole, stBox.vecButtons[1].eRole);
        EXPECT_EQ(nullptr, stBox.pstParent);
        EXPECT_EQ(
            stCase.bOpened ? QList<QUrl>{QUrl(QString::fromStdString(strZip))} : QList<QUrl>{},
            m_stBrowser.lstOpened);
        EXPECT_TRUE(
            stLog.HasLine("UI", "ERROR", "[Downloading][the type is mistake, norvane-1.61.zip]"));
        EXPECT_TRUE(stLog.HasLine("UI", "INFO", stCase.pscLog));
        EXPECT_EQ(0, m_stDialogs.iShown);
        EXPECT_EQ(kAuthType, UIContext::instance()->authType());
        EXPECT_TRUE(m_pstWindow->isVisible());
    }
    EXPECT_TRUE(UpdateRecords().empty());
}

TEST_F(UpdateCheckTest, AnAddressThatIsNotHttpIsRefusedWithoutQuestionOrBrowser) {
    for (const char *pscAddress : {"ftp://dl.example.com/norvane.exe",
                                   "file:///tmp/norvane-1.61.run", "javascript:alert(1)//x.zip"}) {
        SCOPED_TRACE(pscAddress);
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        m_stShown.vecTexts.clear();
        const ClientLogSince stLog(LinkAppData());

        EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, pscAddress)));

        EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
        EXPECT_TRUE(m_stBrowser.lstOpened.isEmpty());
        EXPECT_EQ(0, m_stDialogs.iShown);
        EXPECT_TRUE(stLog.HasLine(
            "UI", "ERROR",
            std::string("[Downloading][the address is not http or https, ") + pscAddress + "]"));
        EXPECT_EQ(kAuthType, UIContext::instance()->authType());
    }
    EXPECT_TRUE(UpdateRecords().empty());
}

TEST_F(UpdateCheckTest, DecliningTheDownloadPutsTheOldPackageBackAndShowsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    ASSERT_NO_FATAL_FAILURE(PutFile(QStringLiteral("norvane-1.61.tar.gz"), "old package"));
    bool bHiddenMeanwhile = false;
    QStringList lstFilesMeanwhile;
    const auto pbRan = WhenModalOpens<Dialog>([&](Dialog *pstDialog) {
        bHiddenMeanwhile = !m_pstWindow->isVisible();
        lstFilesMeanwhile = TmpFiles();
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("quitButton"), Qt::LeftButton);
    });
    const ClientLogSince stLog(LinkAppData());

    EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, kTarGz)));

    ASSERT_TRUE(*pbRan);
    EXPECT_TRUE(bHiddenMeanwhile);
    EXPECT_EQ(QStringList{QStringLiteral("norvane-1.61.tar.gz.bak")}, lstFilesMeanwhile);
    EXPECT_EQ(QStringList{QStringLiteral("norvane-1.61.tar.gz")}, TmpFiles());
    EXPECT_EQ(QByteArray("old package"), FileData(QStringLiteral("norvane-1.61.tar.gz")));
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_EQ(kAuthType, UIContext::instance()->authType());
    EXPECT_TRUE(
        stLog.HasLine("UI", "WARN", "[Downloading][Download failed. new file is not exist.]"));
    EXPECT_TRUE(UpdateRecords().empty());
}

}  // namespace

#include "test_update_check.moc"
