// The update check's decisions without a window: the gate, the address with its package type,
// local file, updater and gateway, the download's proxy, and the update record's bytes.
#include <gtest/gtest.h>

#include <QNetworkProxy>
#include <QString>

#include <cstring>
#include <string>
#include <vector>

#include "client/core/text_field.h"
#include "client/diagnostics/download_file.h"
#include "client/mainwindow/update_rules.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"
#include "linkup/link_fixture.h"
#include "servicelink/link_startup.h"

namespace {

// The rules that the table below expects of UpdateGateDecide. A download needs an answer of
// exactly 1. Outside plug-in mode it also needs the automatic-update switch at exactly 1, and the
// option is ignored. In plug-in mode the switch is ignored, and only the exact, case-sensitive
// option "-nu" stops the download. The latest-version flag is set when the answer is not 1, or
// when "-nu" stops a plug-in download. The plug-in flag is set only for a newer version in plug-in
// mode.
TEST(UpdateRulesTest, TheGateDecidesTheDownloadTheLatestVersionFlagAndThePluginFlag) {
    // One row per decision: the service's answer, the mode, the command-line option and the
    // automatic-update switch, followed by the three flags the gate is expected to return.
    struct Case {
        const char *pscWhat;
        int32_t iNewer;
        bool bPlugin;
        QByteArray baOption;
        int32_t iLatestVersionCheck;
        bool bDownload, bLatest, bPluginFlag;
    };
    // For example, "-nu " with a trailing blank does not equal "-nu", so the plug-in still
    // downloads: bDownload true, bLatest false, bPluginFlag true.
    const Case astCases[] = {
        {"not newer", 0, false, "", 1, false, true, false},
        {"not newer, plug-in", 0, true, "", 1, false, true, false},
        {"an answer other than 1", 2, false, "", 1, false, true, false},
        {"newer, automatic updates on", 1, false, "", 1, true, false, false},
        {"newer, automatic updates off", 1, false, "", 0, false, false, false},
        {"newer, switch neither 0 nor 1", 1, false, "", 2, false, false, false},
        {"the option outside plug-in mode", 1, false, "-nu", 1, true, false, false},
        {"plug-in, -nu", 1, true, "-nu", 1, false, true, true},
        {"plug-in, automatic updates off", 1, true, "", 0, true, false, true},
        {"plug-in, -NU does not count", 1, true, "-NU", 0, true, false, true},
        {"plug-in, -nu with a blank", 1, true, "-nu ", 0, true, false, true},
        {"plug-in, another option", 1, true, "-u", 0, true, false, true},
    };
    for (const Case &stCase : astCases) {
        // Labels any failure with the row's name so the failing case can be told apart in the
        // loop.
        SCOPED_TRACE(stCase.pscWhat);
        const UpdateGate stGate = UpdateGateDecide(stCase.iNewer, stCase.bPlugin, stCase.baOption,
                                                   stCase.iLatestVersionCheck);
        EXPECT_EQ(stCase.bDownload, stGate.bDownload);
        EXPECT_EQ(stCase.bLatest, stGate.bLatestVersion);
        EXPECT_EQ(stCase.bPluginFlag, stGate.bPluginFlag);
    }
}

// Checks that UpdateTargetOf turns one update source into the address, package kind, log line,
// local file, updater path and gateway that the download and the updater use.
TEST(UpdateRulesTest, TheAddressItsPackageTheLocalFileTheUpdaterAndTheGateway) {
    TempDir stTmp("update-rules");
    // Points TMPDIR at the test's own folder, so the download folder checked next is created
    // there.
    EnvGuard stTmpEnv("TMPDIR", stTmp.Dir().c_str());
    // The private download folder below it.
    const QString strTmp = DownloadFolder();
    // Every expected local file below is built on this folder, so UpdateTargetOf has to land in
    // the same folder that this call returns.
    ASSERT_TRUE(
        strTmp.startsWith(QString::fromStdString(stTmp.Dir()) + QStringLiteral("/norvane-update-")))
        << strTmp.toStdString();

    UpdateSource stBase;
    stBase.iSystemType = 1;
    stBase.iWin64 = 1;
    stBase.iAutoBest = 0;
    stBase.strBestAddress = QStringLiteral("10.0.0.1");
    stBase.iBestPort = 443;
    stBase.strLoginAddress = QStringLiteral("vpn.example.com:8443");
    stBase.strAppDir = QStringLiteral("/opt/norvane");

    // The expected fields of one target. A null local name means the target must have no local
    // file at all.
    struct Case {
        const char *pscWhat;
        const char *pscReply;
        int iSystemType;
        int32_t iWin64;
        int32_t iAutoBest;
        const char *pscLogin;
        const char *pscAddress;
        UpdatePackage ePackage;
        const char *pscLog;
        const char *pscLocalName;  // in the download folder; null: no local file
        const char *pscGatewayHost;
        quint16 usGatewayPort;
    };
    const char *const pscLogin = "vpn.example.com:8443";
    const Case astCases[] = {
        {"9 characters: built", "https://h", 1, 1, 0, pscLogin,
         "https://vpn.example.com:8443/app/norvane", UpdatePackage::Built, "", "norvane",
         "vpn.example.com", 8443},
        {"10 characters: used", "http://h/x", 1, 1, 0, pscLogin, "http://h/x",
         UpdatePackage::WrongType, "[Downloading][the type is mistake, x]", nullptr,
         "vpn.example.com", 8443},
        {".EXE is another type", "https://dl.example.com/client.EXE", 1, 1, 0, pscLogin,
         "https://dl.example.com/client.EXE", UpdatePackage::WrongType,
         "[Downloading][the type is mistake, client.EXE]", nullptr, "vpn.example.com", 8443},
        {"a query after .exe", "https://dl.example.com/client.exe?v=2", 1, 1, 0, pscLogin,
         "https://dl.example.com/client.exe?v=2", UpdatePackage::WrongType,
         "[Downloading][the type is mistake, client.exe?v=2]", nullptr, "vpn.example.com", 8443},
        // An archive cannot be run, nor a Windows program on the other system.
        {".tar.gz on the other system", "https://dl.example.com/pkg/norvane-1.61.tar.gz", 1, 1, 0,
         pscLogin, "https://dl.example.com/pkg/norvane-1.61.tar.gz", UpdatePackage::WrongType,
         "[Downloading][the type is mistake, norvane-1.61.tar.gz]", nullptr, "vpn.example.com",
         8443},
        {".exe on the other system", "http://dl.example.com/setup.exe", 1, 1, 0, pscLogin,
         "http://dl.example.com/setup.exe", UpdatePackage::WrongType,
         "[Downloading][the type is mistake, setup.exe]", nullptr, "vpn.example.com", 8443},
        {".tar.gz on Windows", "https://dl.example.com/pkg/norvane-1.61.tar.gz", 0, 1, 0, pscLogin,
         "https://dl.example.com/pkg/norvane-1.61.tar.gz", UpdatePackage::TarGz,
         "[Downloading][the type is tar.gz]", "norvane-1.61.tar.gz", "vpn.example.com", 8443},
        {".run", "https://dl.example.com/a/b/norvane.run", 1, 1, 0, pscLogin,
         "https://dl.example.com/a/b/norvane.run", UpdatePackage::Run,
         "[Downloading][the type is run]", "norvane.run", "vpn.example.com", 8443},
        {"the name as the dialog decodes it", "https://dl.example.com/new%20client.exe", 0, 1, 0,
         pscLogin, "https://dl.example.com/new%20client.exe", UpdatePackage::Exe,
         "[Downloading][the type is exe]", "new client.exe", "vpn.example.com", 8443},
        {"best gateway, Windows, 64-bit", "", 0, 1, 1, pscLogin,
         "https://10.0.0.1:443/app/norvane-win-64.exe", UpdatePackage::Built, "",
         "norvane-win-64.exe", "10.0.0.1", 443},
        {"login address, Windows, 32-bit", "", 0, 0, 0, pscLogin,
         "https://vpn.example.com:8443/app/norvane-win-32.exe", UpdatePackage::Built, "",
         "norvane-win-32.exe", "vpn.example.com", 8443},
        {"best gateway, other system", "", 1, 1, 1, pscLogin, "https://10.0.0.1:443/app/norvane",
         UpdatePackage::Built, "", "norvane", "10.0.0.1", 443},
        {"the reply's address keeps the best gateway's", "https://dl.example.com/x.run", 1, 1, 1,
         pscLogin, "https://dl.example.com/x.run", UpdatePackage::Run,
         "[Downloading][the type is run]", "x.run", "10.0.0.1", 443},
        {"a Chinese package name", "https://dl.example.com/%E8%AF%BA%E5%87%A1.run", 1, 1, 0,
         pscLogin, "https://dl.example.com/%E8%AF%BA%E5%87%A1.run", UpdatePackage::Run,
         "[Downloading][the type is run]", "\xE8\xAF\xBA\xE5\x87\xA1.run", "vpn.example.com", 8443},
        {"ftp", "ftp://dl.example.com/norvane.exe", 1, 1, 0, pscLogin,
         "ftp://dl.example.com/norvane.exe", UpdatePackage::NotDownloadable,
         "[Downloading][the address is not http or https, ftp://dl.example.com/norvane.exe]",
         nullptr, "vpn.example.com", 8443},
        {"a local file", "file:///etc/norvane.run", 1, 1, 0, pscLogin, "file:///etc/norvane.run",
         UpdatePackage::NotDownloadable,
         "[Downloading][the address is not http or https, file:///etc/norvane.run]", nullptr,
         "vpn.example.com", 8443},
        {"no login address", "", 1, 1, 0, "", "https:///app/norvane",
         UpdatePackage::NotDownloadable,
         "[Downloading][the address is not http or https, https:///app/norvane]", nullptr, "", 0},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Starts each case from a fresh copy of the base, so one row's overrides never carry into
        // the next.
        UpdateSource stSource = stBase;
        stSource.strReplyAddress = QString::fromUtf8(stCase.pscReply);
        stSource.iSystemType = stCase.iSystemType;
        stSource.iWin64 = stCase.iWin64;
        stSource.iAutoBest = stCase.iAutoBest;
        stSource.strLoginAddress = QString::fromUtf8(stCase.pscLogin);
        const UpdateTarget stTarget = UpdateTargetOf(stSource);
        EXPECT_EQ(QString::fromUtf8(stCase.pscAddress), stTarget.strAddress);
        EXPECT_EQ(stCase.ePackage, stTarget.ePackage);
        EXPECT_EQ(QString::fromUtf8(stCase.pscLog), stTarget.strLog);
        // No local file is expected as a null QString, not as the folder path alone.
        EXPECT_EQ(stCase.pscLocalName == nullptr
                      ? QString()
                      : strTmp + QLatin1Char('/') + QString::fromUtf8(stCase.pscLocalName),
                  stTarget.strLocalFile);
        // The updater path depends only on the system type. System 0 gets the .exe name followed
        // by a semicolon, and any other system gets the bare program name under the application
        // folder.
        EXPECT_EQ(stCase.iSystemType == 0 ? QStringLiteral("/opt/norvane/NorvaneUpdate.exe;")
                                          : QStringLiteral("/opt/norvane/NorvaneUpdate"),
                  stTarget.strUpdaterPath);
        // The gateway follows iAutoBest even when the reply supplies its own address, as the
        // "keeps the best gateway's" row shows. An empty login address leaves an empty host and
        // port 0.
        EXPECT_EQ(QString::fromUtf8(stCase.pscGatewayHost), stTarget.strGatewayHost);
        EXPECT_EQ(stCase.usGatewayPort, stTarget.usGatewayPort);
    }
}

// UpdateProxyOf maps types 1 and 3 to an HTTP proxy, and 2 and 4 to SOCKS5. Every other value,
// including 0, 5 and -1, gives no proxy. Host, port, user and password are copied whatever the
// kind.
TEST(UpdateRulesTest, TheProxyKindByTypeAndItsFieldsWhateverTheKind) {
    struct Case {
        int32_t iType;
        QNetworkProxy::ProxyType eKind;
    };
    const Case astCases[] = {
        {0, QNetworkProxy::NoProxy},     {1, QNetworkProxy::HttpProxy},
        {2, QNetworkProxy::Socks5Proxy}, {3, QNetworkProxy::HttpProxy},
        {4, QNetworkProxy::Socks5Proxy}, {5, QNetworkProxy::NoProxy},
        {-1, QNetworkProxy::NoProxy},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.iType);
        // Value-initialised, so every field the loop does not set is zero.
        SystemConfig stConfig{};
        stConfig.ProxyType = stCase.iType;
        TextFieldSet(stConfig.ProxyServer, QStringLiteral("proxy.example.com"));
        stConfig.ProxyPort = 0x10050;  // only the low 16 bits count: 80
        // Non-ASCII user and password texts check that they come back unchanged after a round trip
        // through the fixed text fields.
        TextFieldSet(stConfig.ProxyUser, QStringLiteral("用户"));
        TextFieldSet(stConfig.ProxyPassword, QStringLiteral("pässword"));
        const QNetworkProxy stProxy = UpdateProxyOf(stConfig);
        EXPECT_EQ(stCase.eKind, stProxy.type());
        EXPECT_EQ(QStringLiteral("proxy.example.com"), stProxy.hostName());
        EXPECT_EQ(80, stProxy.port());
        EXPECT_EQ(QStringLiteral("用户"), stProxy.user());
        EXPECT_EQ(QStringLiteral("pässword"), stProxy.password());
    }
}

// The record as the service reads it: each text at its offset, zeros everywhere else.
std::vector<uint8_t> RecordImage(const std::string &strUpdater, const std::string &strInstaller,
                                 const std::string &strUrl, const char *pscUser, char cFlag) {
    // The layout is 260 bytes of updater path at 0, 260 bytes of installer path at 260, 256 bytes
    // of address at 520, 32 bytes of user at 776 and one flag byte at 808, giving 809. Texts are
    // copied without a terminator, because the zeros that follow them end them.
    std::vector<uint8_t> vImage(809, 0);
    std::memcpy(vImage.data() + 0, strUpdater.data(), strUpdater.size());
    std::memcpy(vImage.data() + 260, strInstaller.data(), strInstaller.size());
    std::memcpy(vImage.data() + 520, strUrl.data(), strUrl.size());
    // The user is copied up to its terminator, so the bytes after it in the field stay zero.
    std::memcpy(vImage.data() + 776, pscUser, std::strlen(pscUser));
    vImage[808] = static_cast<uint8_t>(cFlag);
    return vImage;
}

// Checks UpdateRecordFill byte for byte against RecordImage. It covers the plug-in flag, non-ASCII
// paths, the widest texts that fit, and one byte too many in each field.
TEST(UpdateRulesTest, TheRecordHoldsEachTextAtItsOffsetAndLeavesATooLongOneEmpty) {
    LinkRuntimeUp();
    // The 32 bytes match the width of the record's user field. The expected image takes whatever
    // the login-user call leaves here, so the test does not depend on who runs it.
    char acUser[32] = {};
    (void)ProcessGetLoginUser(acUser);

    const std::string strUpdater = "/opt/norvane/NorvaneUpdate";
    const std::string strInstaller = "/tmp/norvane-1.61.tar.gz";
    const std::string strUrl = "https://dl.example.com/pkg/norvane-1.61.tar.gz";
    // "临时/诺凡.run"
    const std::string strChinese = "/tmp/\xE4\xB8\xB4\xE6\x97\xB6/\xE8\xAF\xBA\xE5\x87\xA1.run";
    // The widest texts that fit (width - 1 bytes), and one byte more.
    const std::string str259(259, 'p');
    const std::string str255 = "https://h/" + std::string(245, 'u');
    struct Case {
        const char *pscWhat;
        std::string strUpdater, strInstaller, strUrl;
        bool bPlugin;
        std::vector<uint8_t> vWant;
    };
    // A text one byte over its limit leaves its whole field zero, while the other fields are still
    // written. The flag byte is 'Y' for plug-in mode and 0 otherwise.
    const std::vector<Case> vCases = {
        {"all fit, plug-in", strUpdater, strInstaller, strUrl, true,
         RecordImage(strUpdater, strInstaller, strUrl, acUser, 'Y')},
        {"all fit, not plug-in", strUpdater, strInstaller, strUrl, false,
         RecordImage(strUpdater, strInstaller, strUrl, acUser, 0)},
        // The file system's bytes, which the updater reads the path back in.
        {"a Chinese folder and package", strUpdater, strChinese, strUrl, false,
         RecordImage(strUpdater, strChinese, strUrl, acUser, 0)},
        {"the widest that fit", str259, str259, str255, false,
         RecordImage(str259, str259, str255, acUser, 0)},
        {"updater one byte too long", str259 + "p", strInstaller, strUrl, true,
         RecordImage("", strInstaller, strUrl, acUser, 'Y')},
        {"installer one byte too long", strUpdater, str259 + "p", strUrl, true,
         RecordImage(strUpdater, "", strUrl, acUser, 'Y')},
        {"address one byte too long", strUpdater, strInstaller, str255 + "u", true,
         RecordImage(strUpdater, strInstaller, "", acUser, 'Y')},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscWhat);
        UpdateStartRecord stRecord;
        // Any byte the fill skipped would show as 0xA5 against the zeros of the expected image.
        std::memset(&stRecord, 0xA5, sizeof(stRecord));  // whatever was there goes
        UpdateRecordFill(&stRecord, QString::fromStdString(stCase.strUpdater),
                         QString::fromStdString(stCase.strInstaller),
                         QString::fromStdString(stCase.strUrl), stCase.bPlugin);
        // The record must be exactly 809 bytes, with no padding, for the offsets in RecordImage to
        // describe it.
        ASSERT_EQ(809u, sizeof(stRecord));
        const auto *pucRecord = reinterpret_cast<const uint8_t *>(&stRecord);
        // Compares the whole record as raw bytes, so zero fill, offsets and the flag are all
        // checked at once.
        EXPECT_EQ(stCase.vWant, std::vector<uint8_t>(pucRecord, pucRecord + sizeof(stRecord)));
    }
}

}  // namespace
