// The automatic update from the gateway's offer to the installer's exit code, as a user meets it:
// the stand-in gateway's HTTPS server offers a package (a shell-script installer that records its
// arguments, waits until the test lets it end, and ends with the case's exit code); the real
// update check and download dialog run through the connect flow; the stand-in service takes the
// update start; and the real NorvaneUpdate, in a private installation folder on a private
// display, is started with the update list as its argv[0], the way the service starts it.
// Temporary folders and package names in ASCII and in Chinese; the updater's window and result
// box in both shipped languages are kept as screenshots.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/common/qt_app.h"
#include "client/common/when_modal.h"
#include "client/diagnostics/dialog.h"
#include "client/diagnostics/download_file.h"
#include "common/child_process.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/wait_for.h"
#include "linkup/engine_bytes.h"
#include "main_window_fixture.h"
#include "standin/standin_http.h"
#include "standin/standin_update.h"
#include "updater/updater_log.h"
#include "xvfb/xvfb_session.h"

// The leak checker's list that the client's test programs carry (tests/client/common); the
// updater gets it as a file.
extern "C" const char *__lsan_default_suppressions();

namespace {

namespace fs = std::filesystem;

const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

constexpr uint32_t kSitePref = 4;
// A gateway's client one build newer than this one.
constexpr uint32_t kNewerMs = 0x1003C;
constexpr uint32_t kNewerLs = 0x50015;
constexpr std::chrono::seconds kLimit(60);
// The update start with its header: 24 + 809 + 1.
constexpr size_t kUpdateStartBytes = 834;

struct ChainCase {
    const char *pscName;
    const char *pscTempFolder;  // below the test's folder, UTF-8
    const char *pscPackage;     // the package's name, UTF-8
    int iLanguage;
    int iExitCode;
    const char *pscTextKey;  // what the result box says
    bool bRestored;
    const char *pscLevel;
    const char *pscLine;                 // the log line that follows the box
    const char *pscLocalName = nullptr;  // the downloaded file's name; null: the package's
};

void PrintTo(const ChainCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

// A name with ";", which is legal in an address but separates the update list's fields, in an
// address of 200 bytes: the list is longer than 260 bytes.
const std::string kLongName = "norvane;" + std::string(160, 'a') + ".run";
const std::string kLongLocalName = "norvane_" + std::string(160, 'a') + ".run";

const ChainCase kCases[] = {
    {"ascii_english_success", "tmp", "norvane-1.61.run", 1033, 4, "/UI_UPDATE/UI_UPDATE_SECCESS",
     false, "INFO", "[update seccess]"},
    // "临时" and "诺凡-1.61.run"
    {"chinese_chinese_exit_0", "\xE4\xB8\xB4\xE6\x97\xB6", "\xE8\xAF\xBA\xE5\x87\xA1-1.61.run",
     2052, 0, "/UI_UPDATE/UI_UPDATE_ERROR_BREAK", true, "WARN",
     "[update failed][Installation file damage.]"},
    {"chinese_english_exit_8", "\xE4\xB8\xB4\xE6\x97\xB6", "\xE8\xAF\xBA\xE5\x87\xA1-1.61.run",
     1033, 8, "/UI_UPDATE/UI_UPDATE_ERROR_64_32", true, "WARN",
     "[update failed][You are attempting to run the 32-bit installer on a 64-bit version of "
     "Windows.]"},
    {"ascii_long_address_with_a_semicolon", "tmp", kLongName.c_str(), 1033, 4,
     "/UI_UPDATE/UI_UPDATE_SECCESS", false, "INFO", "[update seccess]", kLongLocalName.c_str()},
};

// The first-connect reply's 412 bytes, integers big-endian: the authentication type, the version
// words, the best gateway and the new client's address.
Bytes FirstConnectReply(const std::string &strAddress, int32_t iGatewayPort) {
    Bytes vReply(412);
    PutBig(vReply.data() + 0, 3);
    PutBig(vReply.data() + 8, static_cast<int32_t>(kNewerMs));
    PutBig(vReply.data() + 12, static_cast<int32_t>(kNewerLs));
    std::memcpy(vReply.data() + 16, "127.0.0.1", 9);
    PutBig(vReply.data() + 144, iGatewayPort);
    std::memcpy(vReply.data() + 156, strAddress.data(), strAddress.size());
    return vReply;
}

// A shipped text of the language.
QString ShippedText(int iLanguage, const char *pscKey) {
    QSettings stFile(
        QStringLiteral(NORVANE_PROGRAM_DIR "/language/%1/l_UILabel.ini").arg(iLanguage),
        QSettings::IniFormat);
    stFile.setIniCodec("UTF-8");
    return stFile.value(QLatin1String(pscKey)).toString();
}

class UpdateChainTest : public MainUiTest, public ::testing::WithParamInterface<ChainCase> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        const ChainCase &stCase = GetParam();
        m_strRoot = m_stDir.Dir();
        m_strTemp = m_strRoot + "/" + stCase.pscTempFolder;
        fs::create_directories(m_strTemp);
        m_pstTmpEnv = std::make_unique<EnvGuard>("TMPDIR", m_strTemp.c_str());
        ASSERT_TRUE(m_stGateway.Listening());
        ASSERT_TRUE(m_stX.Start()) << m_stX.Error();
        ASSERT_NO_FATAL_FAILURE(InstallUpdater(stCase.iLanguage));
    }
    void TearDown() override {
        MainUiTest::TearDown();
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::NoProxy));
    }

    // The updater as it is installed: its program in "bin", the shipped language files and the
    // plug-in's folders beside it, and the client's settings naming the language.
    void InstallUpdater(int iLanguage) {
        m_strInstall = m_strRoot + "/install";
        for (const char *pscSub : {"bin", "zrtagt32", "zrtagt64"}) {
            fs::create_directories(m_strInstall + "/" + pscSub);
        }
        fs::copy(NORVANE_PROGRAM_DIR "/language", m_strInstall + "/language",
                 fs::copy_options::recursive);
        fs::copy_file(NORVANE_PROGRAM_DIR "/NorvaneUpdate", m_strInstall + "/bin/NorvaneUpdate");
        for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
            WriteAll(Plugin(pscFolder), "new");
            WriteAll(Plugin(pscFolder) + ".bak", "old");
        }
        fs::create_directories(m_strRoot + "/updater-appdata/Norvane");
        WriteAll(m_strRoot + "/updater-appdata/Norvane/sysconfig.ini",
                 "[ADVANCED]\nClientLanguageID=" + std::to_string(iLanguage) + "\n");
        WriteAll(m_strRoot + "/lsan.supp", __lsan_default_suppressions());
    }
    std::string Plugin(const char *pscFolder) const {
        return m_strInstall + "/" + pscFolder + "/npzrtagent.dll";
    }
    std::string UpdaterLog() const { return UpdaterLogText(m_strInstall + "/bin/log"); }
    std::string Output() const { return ReadAll(m_strRoot + "/updater.out"); }

    // The connection "office" on the gateway, and a window on it.
    void OpenWindow() {
        SSLProfileRecord stProfile;
        std::memset(&stProfile, 0, sizeof(stProfile));
        stProfile.profileType = 1;
        stProfile.reserved8 = 1;
        TextFieldSet(stProfile.serverAddress, QStringLiteral("127.0.0.1"));
        stProfile.serverPort = m_stGateway.Port();
        char acKey[256] = {};
        int32_t iStatus = 0;
        ASSERT_EQ(0u, CfmProfileWrite("office.ini", 1, &stProfile, acKey, &iStatus));
        SystemConfig stConfig = Record({{"office.ini", 1}}, "office.ini");
        stConfig.LatestVersionCheck = 1;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        m_pstWindow->show();
    }

    std::string m_strRoot;
    std::string m_strTemp;
    std::string m_strInstall;
    std::unique_ptr<EnvGuard> m_pstTmpEnv;
    EnvGuard m_stDisk{"NORVANE_TEST_FREE_DISK_BYTES", "1099511627776"};
    StandinHttpServer m_stGateway{StandinHttpScheme::HTTPS};
    XvfbSession m_stX;
};

TEST_P(UpdateChainTest, TheOfferedPackageIsDownloadedHandedOverAndInstalledByTheUpdater) {
    const ChainCase &stCase = GetParam();
    const std::string strRan = m_strRoot + "/installer.args";
    const std::string strGo = m_strRoot + "/installer.go";
    // Records its arguments, one line per run, and waits until the test lets it end.
    const std::string strScript = "#!/bin/sh\necho \"$*\" >> '" + strRan + "'\nwhile [ ! -e '" +
                                  strGo + "' ]; do sleep 0.05; done\nexit " +
                                  std::to_string(stCase.iExitCode) + "\n";
    const QString strPackage = QString::fromUtf8(stCase.pscPackage);
    const QString strPath = QStringLiteral("/pkg/") + strPackage;
    m_stGateway.SetRoute(QUrl(strPath).toEncoded(QUrl::FullyEncoded).constData(),
                         StandinHttpRoute::Known(QByteArray::fromStdString(strScript)));
    const std::string strOffer = m_stGateway.Url(strPath).toEncoded().toStdString();
    if (stCase.pscLocalName != nullptr) {
        ASSERT_LE(195u, strOffer.size());
        ASSERT_GE(205u, strOffer.size());
    }
    ASSERT_NO_FATAL_FAILURE(OpenWindow());

    // The user agrees to the download.
    const auto pbAsked = WhenModalOpens<Dialog>([](Dialog *pstDialog) {
        QTest::mouseClick(pstDialog->findChild<QPushButton *>("downloadButton"), Qt::LeftButton);
    });
    m_stStandin.Script(
        MSG_MODULE_PREF, kSitePref,
        {StandinAction::REPLY,
         {StandinPacketOf(0x10000, FirstConnectReply(strOffer, m_stGateway.Port()))}});
    m_pstWindow->MainUI_LoginKey_Show();
    ASSERT_TRUE(*pbAsked);
    // Handed off: no login form.
    EXPECT_EQ(nullptr, m_pstWindow->loginForm());

    // What the service received: one whole update start naming the package in its private folder.
    ASSERT_TRUE(WaitFor([this] { return !StandinUpdateStarts(m_stStandin).empty(); }));
    size_t uvStartBytes = 0;
    for (const StandinRecvPacket &stPacket : m_stStandin.Packets(StandinConn::SERVICE)) {
        if (stPacket.stHead.uiMsgCode == STANDIN_UPDATE_START_CODE) {
            uvStartBytes += PACKET_HEAD_LEN + stPacket.vPayload.size();
        }
    }
    EXPECT_EQ(kUpdateStartBytes, uvStartBytes);
    const std::vector<StandinUpdateStart> vStarts = StandinUpdateStarts(m_stStandin);
    ASSERT_EQ(1u, vStarts.size());
    const StandinUpdateStart &stStart = vStarts[0];
    const QString strInstaller = QFile::decodeName(stStart.strInstallerPath.c_str());
    const QString strLocalName =
        stCase.pscLocalName != nullptr ? QString::fromUtf8(stCase.pscLocalName) : strPackage;
    EXPECT_EQ(DownloadFolder() + QLatin1Char('/') + strLocalName, strInstaller);
    EXPECT_TRUE(strInstaller.startsWith(QString::fromUtf8(m_strTemp.c_str()) +
                                        QStringLiteral("/norvane-update-")))
        << strInstaller.toStdString();
    EXPECT_EQ(strOffer, stStart.strDownloadUrl);
    EXPECT_EQ(
        (QCoreApplication::applicationDirPath() + QStringLiteral("/NorvaneUpdate")).toStdString(),
        QFile::decodeName(stStart.strUpdaterPath.c_str()).toStdString());
    struct stat stInfo = {};
    ASSERT_EQ(0, stat(stStart.strInstallerPath.c_str(), &stInfo));
    EXPECT_EQ(0700u, stInfo.st_mode & 07777);

    // The service starts the updater with the list as argv[0].
    ChildSpec stSpec = m_stX.ProgramSpec(
        {m_strInstall + "/bin/NorvaneUpdate"},
        {"APPDATA=" + m_strRoot + "/updater-appdata", "TMPDIR=" + m_strTemp, "LANG=C.UTF-8",
         "LC_ALL", "LSAN_OPTIONS=suppressions=" + m_strRoot + "/lsan.supp"},
        m_strRoot + "/updater.out");
    stSpec.strArgv0 = StandinUpdateList(stStart);
    ChildProcess stUpdater;
    ASSERT_TRUE(stUpdater.Start(stSpec)) << stUpdater.Error();

    const std::string strTitle =
        ShippedText(stCase.iLanguage, "/UI_UPDATE/UI_UPDATE_TITLE").toStdString();
    ASSERT_FALSE(strTitle.empty());
    const std::optional<XvfbWindow> oWindow = m_stX.WaitForWindow(strTitle, kLimit);
    ASSERT_TRUE(oWindow) << m_stX.Error() << "\n" << Output() << UpdaterLog();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(strRan); }, kLimit)) << UpdaterLog();
    const std::string strLanguage = stCase.iLanguage == 2052 ? "zh" : "en";
    {
        // Kept once the bar has moved on from the first picture.
        const std::string strShot = XvfbScreenshotPath("update_chain_progress_" + strLanguage);
        ASSERT_TRUE(m_stX.Screenshot(m_strRoot + "/first.png", oWindow->Rect())) << m_stX.Error();
        EXPECT_TRUE(WaitFor(
            [&] {
                return m_stX.Screenshot(strShot, oWindow->Rect()) &&
                       ReadAll(strShot) != ReadAll(m_strRoot + "/first.png");
            },
            kLimit))
            << m_stX.Error();
    }

    WriteAll(strGo, "");
    // The window closes and the box takes its place, under the same title.
    std::optional<XvfbWindow> oBox;
    ASSERT_TRUE(WaitFor(
        [&] {
            oBox = m_stX.FindWindow(strTitle);
            return oBox && oBox->strId != oWindow->strId;
        },
        kLimit))
        << m_stX.Error() << "\n"
        << Output() << UpdaterLog();
    for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
        EXPECT_EQ(stCase.bRestored ? "old" : "new", ReadAll(Plugin(pscFolder)));
        EXPECT_EQ(!stCase.bRestored, fs::exists(Plugin(pscFolder) + ".bak"));
    }
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("update_chain_result_" + strLanguage + "_" +
                                                    std::to_string(stCase.iExitCode)),
                                 oBox->Rect()))
        << m_stX.Error();
    ASSERT_TRUE(m_stX.Run({"xdotool", "windowfocus", "--sync", oBox->strId, "key", "Return"}))
        << m_stX.Error();
    ASSERT_TRUE(stUpdater.WaitExit(kLimit)) << Output();
    EXPECT_TRUE(stUpdater.ExitedWith(0)) << stUpdater.Describe() << "\n" << Output();

    // Run once, silently.
    EXPECT_EQ("/S\n", ReadAll(strRan));
    const std::string strLog = UpdaterLog();
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "INFO", "[update][update process is started.]"))
        << strLog;
    // The line of the exit code's box, logged once the user confirmed it.
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", stCase.pscLevel, stCase.pscLine)) << strLog;
    EXPECT_FALSE(ShippedText(stCase.iLanguage, stCase.pscTextKey).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ByNameAndExitCode, UpdateChainTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ChainCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

}  // namespace
