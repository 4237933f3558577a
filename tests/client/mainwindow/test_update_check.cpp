// The automatic update check as the connect flow runs it, against the stand-in engine (the
// first-connect reply with the gateway's version and package address) and service (the update
// record it is handed): when nothing is fetched, the question about a package of a wrong type,
// the download with the old package moved aside, and what the login does after each.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMenu>
#include <QMessageBox>
#include <QNetworkProxy>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/qt_print.h"
#include "client/common/when_modal.h"
#include "client/diagnostics/dialog.h"
#include "client/diagnostics/download_file.h"
#include "client/mainwindow/loginkeyui.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/wait_for.h"
#include "linkup/link_fixture.h"
#include "main_window_fixture.h"
#include "servicelink/link_overrides.h"
#include "servicelink/link_startup.h"
#include "standin/standin_http.h"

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
// The permission bits of owner, group and others.
const QFileDevice::Permissions kAllPermissions(0x7077);
const QString kPackage = QStringLiteral("norvane-1.61.run");
constexpr char kPackagePath[] = "/pkg/norvane-1.61.run";

// A package this system can run: a script of n bytes.
QByteArray Script(int iBytes, char cFill) {
    QByteArray baScript("#!/bin/sh\n#");
    baScript.append(QByteArray(iBytes - baScript.size() - 1, cFill));
    baScript.append('\n');
    return baScript;
}

// The update record as the service must receive it: each text (local 8-bit) at its offset, the
// logged-on user's name, the plug-in flag, zeros everywhere else, and the NUL behind the record.
Bytes UpdatePayload(const QString &strInstaller, const std::string &strUrl, char cFlag) {
    Bytes vPayload(810, 0);
    const QByteArray baUpdater =
        (QCoreApplication::applicationDirPath() + QStringLiteral("/NorvaneUpdate")).toLocal8Bit();
    const QByteArray baInstaller = QFile::encodeName(strInstaller);
    std::memcpy(vPayload.data() + 0, baUpdater.constData(), baUpdater.size());
    std::memcpy(vPayload.data() + 260, baInstaller.constData(), baInstaller.size());
    std::memcpy(vPayload.data() + 520, strUrl.data(), strUrl.size());
    char acUser[32] = {};
    (void)ProcessGetLoginUser(acUser);
    std::memcpy(vPayload.data() + 776, acUser, std::strlen(acUser));
    vPayload[808] = static_cast<uint8_t>(cFlag);
    return vPayload;
}

// The first-connect reply's 412 bytes, integers big-endian: the authentication type, the version
// words, the best gateway and the new client's address.
Bytes FirstConnectReply(uint32_t uiMs, uint32_t uiLs, const std::string &strAddress,
                        const std::string &strBest = "best.example.com", int32_t iBestPort = 4443) {
    Bytes vReply(412);
    PutBig(vReply.data() + 0, kAuthType);
    PutBig(vReply.data() + 8, static_cast<int32_t>(uiMs));
    PutBig(vReply.data() + 12, static_cast<int32_t>(uiLs));
    std::memcpy(vReply.data() + 16, strBest.data(), strBest.size());
    PutBig(vReply.data() + 144, iBestPort);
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
        // The private folder the downloads of this temporary folder go to.
        m_strDl = DownloadFolder();
        ASSERT_TRUE(m_strDl.startsWith(m_strTmp + QStringLiteral("/norvane-update-")))
            << m_strDl.toStdString();
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(StoreProfile("vpn.example.com", 443, 0));
        QCoreApplication::instance()->installEventFilter(&m_stDialogs);
    }
    void TearDown() override {
        QCoreApplication::instance()->removeEventFilter(&m_stDialogs);
        MainUiTest::TearDown();
        // The download made the settings' proxy the application's.
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    // The SSL VPN connection "office": its server (the address it logs in to) and its
    // best-gateway switch.
    static void StoreProfile(const char *pscServer, int32_t iPort, int32_t iAutoBest) {
        SSLProfileRecord stProfile;
        std::memset(&stProfile, 0, sizeof(stProfile));
        stProfile.profileType = 1;
        stProfile.reserved8 = 1;
        stProfile.autoBest = iAutoBest;
        TextFieldSet(stProfile.serverAddress, QString::fromLatin1(pscServer));
        stProfile.serverPort = iPort;
        char acKey[256] = {};
        int32_t iStatus = 0;
        ASSERT_EQ(0u, CfmProfileWrite("office.ini", 1, &stProfile, acKey, &iStatus));
        ASSERT_EQ(1, iStatus);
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

    // When the download dialog asks: notes how the window and the temporary folder stand, then
    // answers.
    std::shared_ptr<bool> WhenAsked(std::function<void(Dialog *)> fnAnswer) {
        return WhenModalOpens<Dialog>([this, fnAnswer](Dialog *pstDialog) {
            m_bHiddenMeanwhile = !m_pstWindow->isVisible();
            m_lstFilesMeanwhile = TmpFiles();
            m_baBakMeanwhile = FileData(kPackage + QStringLiteral(".bak"));
            fnAnswer(pstDialog);
        });
    }
    // The package's address on the stand-in web server.
    std::string PackageAddress() const {
        return m_stHttp.Url(QString::fromLatin1(kPackagePath)).toString().toStdString();
    }
    static void Click(Dialog *pstDialog, const char *pscButton) {
        QTest::mouseClick(pstDialog->findChild<QPushButton *>(pscButton), Qt::LeftButton);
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
    // The files of the download folder.
    QStringList TmpFiles() const {
        QStringList lstFiles = QDir(m_strDl).entryList(QDir::Files | QDir::Hidden);
        lstFiles.sort();
        return lstFiles;
    }
    QString TmpPath(const QString &strName) const { return m_strDl + QLatin1Char('/') + strName; }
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
    QString m_strDl;
    DialogWatch m_stDialogs;
    BrowserCatcher m_stBrowser;
    StandinHttpServer m_stHttp;
    bool m_bHiddenMeanwhile = false;
    QStringList m_lstFilesMeanwhile;
    QByteArray m_baBakMeanwhile;
};

const std::string kRun = "https://dl.example.com/pkg/norvane-1.61.run";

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

        EXPECT_TRUE(ConnectWith(FirstConnectReply(stCase.uiMs, stCase.uiLs, kRun)));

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

// An offered update that cannot be downloaded for a cause the user can remedy is not skipped in
// silence: a box says why (once per cause in a run: every connect would show it again), nothing
// is moved, and the login goes on.
TEST_F(UpdateCheckTest, TooLittleFreeSpaceOrNoPrivateFolderSaysWhyOnceAndTheLoginGoesOn) {
    const std::string strFile = m_stTmp.Path("a-file");
    struct Case {
        const char *pscWhat;
        std::function<void()> fnCause;
        const char *pscText;
        const char *pscLog;
    };
    const std::vector<Case> vCases = {
        {"too little free space", [] { UseFreeSpace(kTooLittle); },
         "/UI_MAIN/UI_MAIN_UPDATE_DISK_LOW", "[Downloading][not enough free disk in "},
        // A TMPDIR that exists but cannot hold the private folder: a file.
        {"a temporary folder that is a file",
         [&strFile] {
             WriteAll(strFile, "x");
             setenv("TMPDIR", strFile.c_str(), 1);
         },
         "/UI_MAIN/UI_MAIN_UPDATE_NO_FOLDER", "[Downloading][no private download folder in "},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        ASSERT_NO_FATAL_FAILURE(PutFile(kPackage, "old package"));
        stCase.fnCause();
        m_stShown.vecMessages.clear();
        const ClientLogSince stLog(LinkAppData());

        for (int iConnect = 1; iConnect <= 2; ++iConnect) {
            SCOPED_TRACE(iConnect);
            EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, kRun)));
            ASSERT_EQ(1, m_stShown.vecMessages.size());
            EXPECT_EQ(UiMessage::Kind::Warning, m_stShown.vecMessages[0].eKind);
            EXPECT_EQ(QLatin1String(stCase.pscText), m_stShown.vecMessages[0].strText);
        }
        EXPECT_EQ(0, m_stDialogs.iShown);
        EXPECT_TRUE(m_pstWindow->isVisible());
        EXPECT_EQ(kAuthType, UIContext::instance()->authType());
        EXPECT_FALSE(UIContext::instance()->isLatestVersion());
        // The old package was never moved.
        EXPECT_EQ(QStringList{kPackage}, TmpFiles());
        EXPECT_EQ(QByteArray("old package"), FileData(kPackage));
        EXPECT_TRUE(stLog.Has(stCase.pscLog));
        EXPECT_FALSE(stLog.Has("[Downloading][enough free disk supplied]"));
        UseFreeSpace(kPlenty);
        setenv("TMPDIR", m_stTmp.Dir().c_str(), 1);
    }
    EXPECT_TRUE(UpdateRecords().empty());
}

// An archive and a Windows program cannot be run here: like a package of an unknown type, they
// are offered to the browser instead of being downloaded.
TEST_F(UpdateCheckTest, APackageOfAWrongTypeAsksWhetherToGetItInTheBrowser) {
    struct Case {
        const char *pscName;
        int iAnswer;
        bool bOpened;
        const char *pscLog;
    };
    const Case astCases[] = {
        {"norvane-1.61.zip", 0, true, "[Main ui update failed][choose OK]"},
        {"norvane-1.61.zip", 1, false, "[Main ui update failed][choose CANCEL]"},
        {"norvane-1.61.zip", -1, false, "[Main ui update failed][choose default]"},
        {"norvane-1.61.tar.gz", 0, true, "[Main ui update failed][choose OK]"},
        {"norvane-win-64.exe", 1, false, "[Main ui update failed][choose CANCEL]"},
    };
    for (const Case &stCase : astCases) {
        const std::string strZip = std::string("https://dl.example.com/pkg/") + stCase.pscName;
        SCOPED_TRACE(strZip + " " + std::to_string(stCase.iAnswer));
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
        EXPECT_TRUE(stLog.HasLine(
            "UI", "ERROR",
            std::string("[Downloading][the type is mistake, ") + stCase.pscName + "]"));
        EXPECT_FALSE(stLog.Has("[Downloading][the type is tar.gz]"));
        EXPECT_FALSE(stLog.Has("[Downloading][the type is exe]"));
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

TEST_F(UpdateCheckTest, AFinishedDownloadHandsTheRecordToTheServiceAndTheLoginStops) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    const QByteArray baNew = Script(70000, 'N');
    m_stHttp.SetRoute(kPackagePath, StandinHttpRoute::Known(baNew));
    ASSERT_NO_FATAL_FAILURE(PutFile(kPackage, "old package"));
    // A copy an earlier run left aside; it must not keep the old package from going aside.
    ASSERT_NO_FATAL_FAILURE(PutFile(kPackage + QStringLiteral(".bak"), "stale copy"));
    const auto pbAsked = WhenAsked([](Dialog *pstDialog) { Click(pstDialog, "downloadButton"); });
    const std::string strAddress = PackageAddress();
    const ClientLogSince stLog(LinkAppData());

    EXPECT_FALSE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, strAddress)));

    ASSERT_TRUE(*pbAsked);
    EXPECT_TRUE(m_bHiddenMeanwhile);
    EXPECT_EQ(QStringList{kPackage + QStringLiteral(".bak")}, m_lstFilesMeanwhile);
    EXPECT_EQ(QByteArray("old package"), m_baBakMeanwhile);
    ASSERT_TRUE(m_stStandin.WaitPackets(StandinConn::SERVICE, 1));
    ASSERT_TRUE(WaitFor([this] { return !UpdateRecords().empty(); }));
    const std::vector<Bytes> vRecords = UpdateRecords();
    ASSERT_EQ(1u, vRecords.size());
    EXPECT_EQ(UpdatePayload(TmpPath(kPackage), strAddress, 0), vRecords[0]);
    // The new package under its name, the old one gone.
    EXPECT_EQ(QStringList{kPackage}, TmpFiles());
    EXPECT_EQ(baNew, FileData(kPackage));
    // Runnable by its owner alone, in a folder nobody else may enter.
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
              QFileInfo(TmpPath(kPackage)).permissions() & kAllPermissions);
    EXPECT_EQ(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner,
              QFileInfo(m_strDl).permissions() & kAllPermissions);
    EXPECT_FALSE(m_pstWindow->isVisible());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
    EXPECT_EQ(kAuthType, UIContext::instance()->authType());
    EXPECT_FALSE(UIContext::instance()->isLatestVersion());
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Downloading][the type is run]"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Downloading][there is a old version norvane file.]"));
    EXPECT_TRUE(
        stLog.HasLine("UI", "INFO", "[Downloading][Download seccessful. new file is exist.]"));
    // Nothing after the blank outside plug-in mode.
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "isPlugin is \r\n"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Downloading][Download is end]"));
    // The updater finds the client's language where it looks for it.
    QSettings stSettings(
        QString::fromStdString(LinkAppData()) + QStringLiteral("/Norvane/sysconfig.ini"),
        QSettings::IniFormat);
    EXPECT_EQ(QString::number(LanguageSetting::instance()->currentLanguage()),
              stSettings.value(QStringLiteral("ADVANCED/ClientLanguageID")).toString());
}

TEST_F(UpdateCheckTest, ADownloadThatCannotBeRunTakesTheRoadOfAWrongType) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    // An archive under the name of an installer.
    m_stHttp.SetRoute(kPackagePath, StandinHttpRoute::Known(QByteArray("\x1F\x8B\x08\x00 gzip")));
    ASSERT_NO_FATAL_FAILURE(PutFile(kPackage, "old package"));
    m_stShown.iAnswer = 0;
    const auto pbAsked = WhenAsked([](Dialog *pstDialog) { Click(pstDialog, "downloadButton"); });
    const std::string strAddress = PackageAddress();
    const ClientLogSince stLog(LinkAppData());

    EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, strAddress)));

    ASSERT_TRUE(*pbAsked);
    ASSERT_EQ(1, m_stShown.vecMessages.size());
    EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_ATUO_UPDATE_FAILED_MASSAGE"),
              m_stShown.vecMessages[0].strText);
    EXPECT_EQ(QList<QUrl>{QUrl(QString::fromStdString(strAddress))}, m_stBrowser.lstOpened);
    EXPECT_TRUE(
        stLog.HasLine("UI", "ERROR", "[Downloading][the type is mistake, norvane-1.61.run]"));
    EXPECT_TRUE(UpdateRecords().empty());
    // The old package is back under its name.
    EXPECT_EQ(QStringList{kPackage}, TmpFiles());
    EXPECT_EQ(QByteArray("old package"), FileData(kPackage));
    EXPECT_TRUE(m_pstWindow->isVisible());
}

// A download that ends without the package puts the package of an earlier attempt back, and
// leaves no private folder where there was none; the login goes on.
TEST_F(UpdateCheckTest, AFailedDownloadPutsTheOldPackageBackOrLeavesNoFolder) {
    // What the server answers (none: no such package), and what the user does.
    struct Case {
        const char *pscWhat;
        std::optional<StandinHttpRoute> oRoute;
        std::function<void(Dialog *)> fnAnswer;
    };
    const auto fnAcceptMessage = [] {
        (void)WhenModalOpens<QMessageBox>([](QMessageBox *pstBox) { pstBox->accept(); });
    };
    StandinHttpRoute stHeld = StandinHttpRoute::Known(QByteArray(70000, 'N'));
    stHeld.oHoldAfter = 30000;
    const std::vector<Case> vCases = {
        {"the user says no", StandinHttpRoute::Known("new"),
         [](Dialog *pstDialog) { Click(pstDialog, "quitButton"); }},
        {"the server has no such package", std::nullopt,
         [fnAcceptMessage](Dialog *pstDialog) {
             fnAcceptMessage();
             Click(pstDialog, "downloadButton");
         }},
        {"the user cancels the running download", stHeld,
         [this](Dialog *pstDialog) {
             (void)WhenModalOpens<QProgressDialog>([this](QProgressDialog *pstProgress) {
                 EXPECT_TRUE(m_stHttp.WaitBodySent(kPackagePath, 30000));
                 pstProgress->cancel();
             });
             Click(pstDialog, "downloadButton");
         }},
        {"the user refuses a redirect",
         StandinHttpRoute::Redirect(302,
                                    m_stHttp.Url(QStringLiteral("/elsewhere.tar.gz")).toEncoded()),
         [fnAcceptMessage](Dialog *pstDialog) {
             (void)WhenModalOpens<QMessageBox>([fnAcceptMessage](QMessageBox *pstQuestion) {
                 fnAcceptMessage();
                 pstQuestion->button(QMessageBox::No)->click();
             });
             Click(pstDialog, "downloadButton");
         }},
    };
    for (const Case &stCase : vCases) {
        for (const bool bOld : {true, false}) {
            SCOPED_TRACE(std::string(stCase.pscWhat) + (bOld ? ", an old package" : ", none"));
            ASSERT_NO_FATAL_FAILURE(OpenWindow());
            if (stCase.oRoute) {
                m_stHttp.SetRoute(kPackagePath, *stCase.oRoute);
            } else {
                m_stHttp.RemoveRoute(kPackagePath);
            }
            if (bOld) {
                // The folder this run downloads into, made again where the last case's went.
                m_strDl = DownloadFolder();
                ASSERT_NO_FATAL_FAILURE(PutFile(kPackage, "old package"));
            } else {
                ASSERT_TRUE(QFile::remove(TmpPath(kPackage)));
            }
            const auto pbAsked = WhenAsked(stCase.fnAnswer);
            const ClientLogSince stLog(LinkAppData());
            UIContext::instance()->setAuthType(0);

            EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, PackageAddress())));

            ASSERT_TRUE(*pbAsked);
            EXPECT_TRUE(m_bHiddenMeanwhile);
            if (bOld) {
                EXPECT_EQ(QStringList{kPackage + QStringLiteral(".bak")}, m_lstFilesMeanwhile);
                EXPECT_EQ(QStringList{kPackage}, TmpFiles());
                EXPECT_EQ(QByteArray("old package"), FileData(kPackage));
            } else {
                EXPECT_EQ(QStringList(),
                          QDir(m_strTmp).entryList({QStringLiteral("norvane-update-*")},
                                                   QDir::AllEntries | QDir::Hidden));
            }
            EXPECT_TRUE(m_pstWindow->isVisible());
            EXPECT_EQ(kAuthType, UIContext::instance()->authType());
            EXPECT_TRUE(stLog.HasLine("UI", "WARN",
                                      "[Downloading][Download failed. new file is not exist.]"));
        }
    }
    EXPECT_TRUE(UpdateRecords().empty());
}

// The tray's connect chosen while the update question is open starts no second connect beside
// the one waiting for the answer: the engine sees one first-connect request, one question shows,
// and the one login form is the first connect's.
TEST_F(UpdateCheckTest, TheTraysConnectWhileTheQuestionIsOpenStartsNoSecondLogin) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    m_stHttp.SetRoute(kPackagePath, StandinHttpRoute::Known("new"));
    const Bytes vOffer = FirstConnectReply(kNewerMs, kNewerLs, PackageAddress());
    // A second question, should one open, is answered too, so that a fault cannot hang the test.
    int iNested = 0;
    QTimer stNestedCloser;
    QObject::connect(&stNestedCloser, &QTimer::timeout, [&iNested] {
        auto *pstDialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        if (pstDialog != nullptr && pstDialog->isVisible()) {
            ++iNested;
            Click(pstDialog, "quitButton");
        }
    });
    bool bGreyed = false;
    const auto pbAsked = WhenAsked([&](Dialog *pstDialog) {
        ScriptFirstConnect(vOffer);
        emit m_pstWindow->trayMenu()->aboutToShow();
        bGreyed = !m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->isEnabled();
        stNestedCloser.start(5);
        m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->trigger();
        stNestedCloser.stop();
        Click(pstDialog, "quitButton");
    });

    EXPECT_TRUE(ConnectWith(vOffer));

    ASSERT_TRUE(*pbAsked);
    EXPECT_TRUE(bGreyed);
    EXPECT_EQ(0, iNested);
    EXPECT_EQ(1, m_stDialogs.iShown);
    size_t uvFirstConnects = 0;
    for (const auto &stSent : SentSince(0)) {
        uvFirstConnects += stSent.first == MSG_MODULE_PREF && stSent.second == kSitePref ? 1 : 0;
    }
    EXPECT_EQ(1u, uvFirstConnects);
    EXPECT_EQ(1, m_pstWindow->findChildren<LoginKeyUI *>().size());
    EXPECT_TRUE(LinkLogHolds("[main ui][a dialog is open, tray action ignored: "));
    // Closed, the question gives the connect back as the tray's state says.
    emit m_pstWindow->trayMenu()->aboutToShow();
    EXPECT_TRUE(m_pstWindow->trayAction(MainUI::TRAY_CONNECT)->isEnabled());
}

TEST_F(UpdateCheckTest, OnlyTheGatewayMayShowACertificateThatFailsVerification) {
    StandinHttpServer stGateway(StandinHttpScheme::HTTPS);
    StandinHttpServer stOther(StandinHttpScheme::HTTPS);
    const QByteArray baNew = Script(4000, 'G');
    stGateway.SetRoute("/app/norvane", StandinHttpRoute::Known(baNew));
    stGateway.SetRoute(kPackagePath, StandinHttpRoute::Known(baNew));
    stOther.SetRoute(kPackagePath, StandinHttpRoute::Known(baNew));
    const int32_t iGatewayPort = stGateway.Port();
    const std::string strBuilt =
        "https://127.0.0.1:" + std::to_string(iGatewayPort) + "/app/norvane";
    const std::string strOnGateway =
        stGateway.Url(QString::fromLatin1(kPackagePath)).toString().toStdString();
    struct Case {
        const char *pscWhat;
        const char *pscServer;  // the profile's, which the login address is made of
        int32_t iServerPort;
        int32_t iAutoBest;
        std::string strReply;
        std::string strAddress;  // what is downloaded
        const char *pscLocalName;
        bool bDownloaded;
    };
    const std::vector<Case> vCases = {
        {"built from the login address", "127.0.0.1", iGatewayPort, 0, "", strBuilt, "norvane",
         true},
        {"built from the best gateway", "vpn.example.com", 443, 1, "", strBuilt, "norvane", true},
        {"the reply's address on the gateway", "127.0.0.1", iGatewayPort, 0, strOnGateway,
         strOnGateway, "norvane-1.61.run", true},
        {"the reply's address on another server", "127.0.0.1", iGatewayPort, 0,
         stOther.Url(QString::fromLatin1(kPackagePath)).toString().toStdString(), "", "", false},
    };
    size_t uvRecords = 0;
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(
            StoreProfile(stCase.pscServer, stCase.iServerPort, stCase.iAutoBest));
        ASSERT_NO_FATAL_FAILURE(OpenWindow());
        const bool bDownloaded = stCase.bDownloaded;
        const auto pbAsked = WhenAsked([bDownloaded](Dialog *pstDialog) {
            if (!bDownloaded) {
                (void)WhenModalOpens<QMessageBox>([](QMessageBox *pstBox) { pstBox->accept(); });
            }
            Click(pstDialog, "downloadButton");
        });

        EXPECT_EQ(!stCase.bDownloaded,
                  ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, stCase.strReply, "127.0.0.1",
                                                iGatewayPort)));

        ASSERT_TRUE(*pbAsked);
        if (stCase.bDownloaded) {
            ASSERT_TRUE(WaitFor([&] { return UpdateRecords().size() == uvRecords + 1; }));
            ++uvRecords;
            const QString strName = QString::fromLatin1(stCase.pscLocalName);
            EXPECT_EQ(UpdatePayload(TmpPath(strName), stCase.strAddress, 0),
                      UpdateRecords().back());
            EXPECT_EQ(baNew, FileData(strName));
        } else {
            // Counted on the other host's own thread, once the client has dropped the handshake.
            EXPECT_TRUE(WaitFor([&] { return stOther.HandshakeFailures() >= 1u; }));
            EXPECT_TRUE(stOther.Requests().empty());
        }
    }
    EXPECT_EQ(uvRecords, UpdateRecords().size());
}

TEST_F(UpdateCheckTest, APackageThatCouldNotGoAsideIsNoDownload) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    m_stHttp.SetRoute(kPackagePath, StandinHttpRoute::Known("new"));
    ASSERT_NO_FATAL_FAILURE(PutFile(kPackage, "old package"));
    // A folder in the way of the ".bak" name: the old package stays under its own name.
    ASSERT_TRUE(QDir(m_strDl).mkpath(kPackage + QStringLiteral(".bak/inside")));
    const auto pbAsked = WhenAsked([](Dialog *pstDialog) { Click(pstDialog, "quitButton"); });

    EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, PackageAddress())));

    ASSERT_TRUE(*pbAsked);
    EXPECT_EQ(QStringList{kPackage}, m_lstFilesMeanwhile);
    EXPECT_TRUE(UpdateRecords().empty());
    EXPECT_EQ(QByteArray("old package"), FileData(kPackage));
    EXPECT_TRUE(m_pstWindow->isVisible());
}

TEST_F(UpdateCheckTest, AnUpdateStartThatCannotBeSentShowsTheTimeOutAndTheLoginGoesOn) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow());
    const QByteArray baNew = Script(5000, 'N');
    m_stHttp.SetRoute(kPackagePath, StandinHttpRoute::Known(baNew));
    ASSERT_NO_FATAL_FAILURE(PutFile(kPackage, "old package"));
    // The service goes while the user decides; its loss would end the program, which is not
    // what is tested here.
    QObject::disconnect(m_pstWindow->urgentThread(), SIGNAL(signal_Exit()), m_pstWindow.get(),
                        nullptr);
    const auto pbAsked = WhenAsked([this](Dialog *pstDialog) {
        ASSERT_TRUE(m_stStandin.CloseConn(StandinConn::SERVICE));
        ASSERT_TRUE(WaitFor([] { return LinkTaskPhaseGet(LINK_TASK_RECV) == LINK_TASK_ENDED; }));
        Click(pstDialog, "downloadButton");
    });

    EXPECT_TRUE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, PackageAddress())));

    ASSERT_TRUE(*pbAsked);
    EXPECT_TRUE(UpdateRecords().empty());
    // The check's own box comes first; the login form's requests then find no link either.
    EXPECT_EQ(QStringLiteral("/GLOBAL/OVERTIMEERROR"), m_stShown.vecTexts.value(0));
    EXPECT_TRUE(m_pstWindow->isVisible());
    // The new package stays for the next attempt.
    EXPECT_EQ(QStringList{kPackage}, TmpFiles());
    EXPECT_EQ(baNew, FileData(kPackage));
    EXPECT_EQ(kAuthType, UIContext::instance()->authType());
}

TEST_F(UpdateCheckTest, ThePluginGetsTheNewClientEvenWithAutomaticUpdatesOff) {
    ASSERT_NO_FATAL_FAILURE(OpenWindow(0));
    BecomePlugin("-NU");
    const QByteArray baNew = Script(3000, 'P');
    m_stHttp.SetRoute(kPackagePath, StandinHttpRoute::Known(baNew));
    const auto pbAsked = WhenAsked([](Dialog *pstDialog) { Click(pstDialog, "downloadButton"); });
    const std::string strAddress = PackageAddress();
    const ClientLogSince stLog(LinkAppData());

    EXPECT_FALSE(ConnectWith(FirstConnectReply(kNewerMs, kNewerLs, strAddress)));

    ASSERT_TRUE(*pbAsked);
    ASSERT_TRUE(WaitFor([this] { return !UpdateRecords().empty(); }));
    EXPECT_EQ(UpdatePayload(TmpPath(kPackage), strAddress, 'Y'), UpdateRecords()[0]);
    EXPECT_EQ(baNew, FileData(kPackage));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "isPlugin is Y\r\n"));
}
}  // namespace

#include "test_update_check.moc"
