// The start-up's steps that need no process of their own: the browser plug-in's arguments, the
// system language's identifier, the platform settings, the language step against the stand-in
// engine, and the three ways the main window starts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFont>
#include <QSettings>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/shown_messages.h"
#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/mainwindow/mainui.h"
#include "client/mainwindow/startup.h"
#include "common/temp_dir.h"
#include "linkup/engine_bytes.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/ddm_log.h"
#include "servicelink/packet_head.h"

namespace {

// Registered during static initialization, so gtest has this environment before any test runs; the
// pointer is kept only so that the call happens.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kSettingsWrite = 1;

// Runs ReadPluginArguments on a command line "Norvane -p" followed by the given arguments.
bool ReadArgs(std::vector<std::string> vArgs, PluginArgs *pstArgs) {
    // The caller gives only the plug-in's arguments; argc counts the program name and "-p" as
    // well, so five given arguments make an argc of 7.
    vArgs.insert(vArgs.begin(), {"Norvane", "-p"});
    // Each pointer points into a string of vArgs, which is not resized after this point and lives
    // until the call returns, so every pointer stays valid for ReadPluginArguments.
    std::vector<char *> vArgv;
    for (std::string &strArg : vArgs) {
        vArgv.push_back(&strArg[0]);
    }
    // Ends argv with a null pointer, as main's argv is ended.
    vArgv.push_back(nullptr);
    return ReadPluginArguments(static_cast<int>(vArgs.size()), vArgv.data(), pstArgs);
}

TEST(PluginArgumentsTest, EachArgumentLandsInItsFieldWithinItsBound) {
    struct Case {
        const char *pscWhat;
        std::vector<std::string> vArgs;
        bool bGoesOn;
        std::string strBrowser, strAddress, strUpdate;
        int iLanguage;
        std::string strProxy;
        int iProxyPort;
    };
    // Bounds traced in the cases: a browser path of 1023 bytes is kept, and one more byte makes
    // the reader return false; an address of 143 is kept and 144 leaves it empty; an update option
    // of 16 bytes is left empty.
    const std::string str1023(1023, 'b');
    const std::string str143(143, 'a');
    // 6 bytes of "Https:" plus 121 make exactly 127, the longest proxy address kept; the 128-byte
    // case adds one "h" and still keeps its port 3128.
    const std::string str127 = "Https:" + std::string(121, 'h');
    const std::vector<Case> vCases = {
        {"all five",
         {"/usr/bin/browser", "vpn.example.com:443", "-nu", "2", "NoProxy"},
         true,
         "/usr/bin/browser",
         "vpn.example.com:443",
         "-nu",
         2,
         "NoProxy",
         0},
        {"none", {}, true, "", "", "", 0, "", 0},
        {"browser of 1023 bytes", {str1023}, true, str1023, "", "", 0, "", 0},
        {"browser of 1024 bytes ends silently",
         {str1023 + "b", "x:1"},
         false,
         "",
         "",
         "",
         0,
         "",
         0},
        {"address of 143 bytes", {"", str143}, true, "", str143, "", 0, "", 0},
        {"address of 144 bytes is left empty",
         {"", str143 + "a", "-nu"},
         true,
         "",
         "",
         "-nu",
         0,
         "",
         0},
        {"update option of 16 bytes is left empty",
         {"", "", std::string(16, 'u'), "1"},
         true,
         "",
         "",
         "",
         1,
         "",
         0},
        {"language that is not a number", {"", "", "", "en"}, true, "", "", "", 0, "", 0},
        {"SOCKS5 proxy",
         {"", "", "", "", "Socks5:10.1.1.1:1080"},
         true,
         "",
         "",
         "",
         0,
         "Socks5:10.1.1.1",
         1080},
        {"IPv6 host split at the last colon",
         {"", "", "", "", "Https:fe80::1:1080"},
         true,
         "",
         "",
         "",
         0,
         "Https:fe80::1",
         1080},
        {"proxy without a colon", {"", "", "", "", "8080"}, true, "", "", "", 0, "8080", 8080},
        {"proxy port that is not a number",
         {"", "", "", "", "Https:host:x"},
         true,
         "",
         "",
         "",
         0,
         "Https:host",
         0},
        {"proxy address of 127 bytes",
         {"", "", "", "", str127 + ":3128"},
         true,
         "",
         "",
         "",
         0,
         str127,
         3128},
        {"proxy address of 128 bytes is left empty",
         {"", "", "", "", str127 + "h:3128"},
         true,
         "",
         "",
         "",
         0,
         "",
         3128},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscWhat);
        PluginArgs stArgs;
        // Fills the record with 0x5A so that any field the reader left alone shows 0x5A bytes; the
        // zero and empty expectations below then show that the reader cleared the whole record
        // itself.
        std::memset(&stArgs, 0x5A, sizeof(stArgs));
        // ASSERT stops this case on a wrong result, so a refused command line's record is never
        // read field by field.
        ASSERT_EQ(stCase.bGoesOn, ReadArgs(stCase.vArgs, &stArgs));
        if (!stCase.bGoesOn) {
            continue;
        }
        EXPECT_EQ(stCase.strBrowser, TextFieldBytes(stArgs.browserDir).toStdString());
        EXPECT_EQ(stCase.strAddress, TextFieldBytes(stArgs.loginAddress).toStdString());
        EXPECT_EQ(stCase.strUpdate, TextFieldBytes(stArgs.updateOption).toStdString());
        EXPECT_EQ(stCase.iLanguage, stArgs.browserLanguage);
        EXPECT_EQ(stCase.strProxy, TextFieldBytes(stArgs.proxyAddress).toStdString());
        // The port comes from the text after the last colon: "Https:fe80::1:1080" gives the
        // address "Https:fe80::1" and 1080; with no colon, "8080" is both the address and the
        // port; text that is not a number, such as "x", gives port 0.
        EXPECT_EQ(stCase.iProxyPort, stArgs.iProxyPort);
        // Nothing else is written: the record starts zeroed.
        EXPECT_EQ(0, stArgs.replyWord1);
        // userName is never a command-line argument, so an empty name here shows the record was
        // cleared rather than left as 0x5A bytes.
        EXPECT_EQ(std::string(), TextFieldBytes(stArgs.userName).toStdString());
    }
}

TEST(PluginArgumentsTest, OnlyAnExactLowerCaseDashPIsPluginMode) {
    struct Case {
        std::vector<std::string> vArgs;
        bool bPlugin;
    };
    // Only argv[1] equal to "-p" counts: a different case, a trailing space, a missing dash, a
    // double dash, an empty argument, or no argv[1] at all each give false.
    const std::vector<Case> vCases = {{{"Norvane", "-p"}, true},   {{"Norvane", "-P"}, false},
                                      {{"Norvane", "-p "}, false}, {{"Norvane", "p"}, false},
                                      {{"Norvane", "--p"}, false}, {{"Norvane"}, false},
                                      {{"Norvane", ""}, false}};
    // Each case is copied, not taken by const reference, because &strArg[0] needs strings that are
    // not const.
    for (Case stCase : vCases) {
        std::vector<char *> vArgv;
        for (std::string &strArg : stCase.vArgs) {
            vArgv.push_back(&strArg[0]);
        }
        vArgv.push_back(nullptr);
        EXPECT_EQ(stCase.bPlugin,
                  IsPluginModeArgument(static_cast<int>(stCase.vArgs.size()), vArgv.data()))
            << (stCase.vArgs.size() > 1 ? stCase.vArgs[1] : "<none>");
    }
}

// What a command line asks for before anything starts, and which of its arguments are unknown
// once Qt has taken its own.
TEST(StartArgumentsTest, TheCommandLineRunsShowsTheUsageOrIsRefused) {
    struct Case {
        std::vector<std::string> vArgs;
        StartRequest eRequest;
        QStringList lstUnknown;
    };
    // With "-p" the five values after it are required and are taken as the plug-in's, whatever
    // they look like; with four or fewer, the request is MissingPluginArguments.
    const std::vector<Case> vCases = {
        {{"Norvane"}, StartRequest::Run, {}},
        {{"Norvane", "--help"}, StartRequest::Usage, {"--help"}},
        {{"Norvane", "-h"}, StartRequest::Usage, {"-h"}},
        {{"Norvane", "--bogus", "-h"}, StartRequest::Usage, {"--bogus", "-h"}},
        {{"Norvane", "--bogus"}, StartRequest::Run, {"--bogus"}},
        {{"Norvane", "-p"}, StartRequest::MissingPluginArguments, {}},
        {{"Norvane", "-p", "/usr/bin/b", "gw:443", "0", "1"},
         StartRequest::MissingPluginArguments,
         {}},
        // Empty arguments are arguments: the plug-in gives all five, some of them empty.
        {{"Norvane", "-p", "", "", "", "", ""}, StartRequest::Run, {}},
        {{"Norvane", "-p", "/usr/bin/b", "gw:443", "0", "1", "NoProxy"}, StartRequest::Run, {}},
        // In plug-in mode "-h" is a value of the plug-in's; only what follows the five is extra.
        {{"Norvane", "-p", "-h", "gw:443", "0", "1", "NoProxy", "more"},
         StartRequest::Run,
         {"more"}},
    };
    for (Case stCase : vCases) {
        std::vector<char *> vArgv;
        for (std::string &strArg : stCase.vArgs) {
            vArgv.push_back(&strArg[0]);
        }
        vArgv.push_back(nullptr);
        const int iArgc = static_cast<int>(stCase.vArgs.size());
        // The whole command line, printed once, follows each failing expectation so the failing
        // case can be told apart.
        const std::string strLine = ::testing::PrintToString(stCase.vArgs);
        EXPECT_EQ(stCase.eRequest, StartRequestOf(iArgc, vArgv.data())) << strLine;
        EXPECT_EQ(stCase.lstUnknown, UnknownArguments(iArgc, vArgv.data())) << strLine;
    }
    // The usage names plug-in mode's five arguments.
    const std::string strUsage = StartUsage();
    // The first two literals join into one string, so the usage must hold the five argument names
    // in this order with these exact spaces.
    for (const char *pscPart : {"-p <browser> <gateway address> <update option> "
                                "<browser language> <proxy>",
                                "--help"}) {
        EXPECT_NE(std::string::npos, strUsage.find(pscPart)) << strUsage;
    }
}

TEST(SystemLanguageTest, TheLocalesLanguageGivesItsIdentifier) {
    // Only the listed languages have identifiers of their own; any other language, shown here by
    // Dutch, C and AnyLanguage, falls back to English's 1033.
    const std::vector<std::pair<QLocale::Language, int>> vCases = {
        {QLocale::Chinese, 2052}, {QLocale::Arabic, 14337},     {QLocale::French, 1036},
        {QLocale::German, 1031},  {QLocale::Italian, 1040},     {QLocale::Japanese, 1041},
        {QLocale::Korean, 1042},  {QLocale::Portuguese, 2070},  {QLocale::Russian, 1049},
        {QLocale::Spanish, 1034}, {QLocale::English, 1033},     {QLocale::Dutch, 1033},
        {QLocale::C, 1033},       {QLocale::AnyLanguage, 1033},
    };
    for (const auto &stCase : vCases) {
        EXPECT_EQ(stCase.second, SystemLanguageLcid(stCase.first))
            << QLocale::languageToString(stCase.first).toStdString();
    }
}

TEST(PlatformSettingsTest, TakaoGothicAt12PointsOnSystemType1) {
    // The image path is set to "old/" first, so the empty path expected afterwards shows that
    // ApplyPlatformSettings cleared it rather than leaving it unset.
    UIContext::instance()->setImagePath(QStringLiteral("old/"));
    ApplyPlatformSettings();
    EXPECT_EQ(QStringLiteral("TakaoPGothic"), QApplication::font().family());
    EXPECT_EQ(12, QApplication::font().pointSize());
    EXPECT_EQ(1, UIContext::instance()->systemType());
    EXPECT_EQ(QString(), UIContext::instance()->imagePath());
    // The application folder is kept with a trailing slash, the form the language paths are built
    // on.
    EXPECT_EQ(QCoreApplication::applicationDirPath() + QStringLiteral("/"),
              UIContext::instance()->appDir());
}

class StartupLinkTest : public LinkUpTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LinkUpTest::SetUp());
        ASSERT_TRUE(m_stDir.Create("startup"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        // Installed: English and Chinese; a Japanese folder without an index entry is not.
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 2052));
        // 1041's files are written, but language.ini below lists only 1033 and 2052, so Japanese
        // counts as not installed in the language step.
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1041));
        QSettings stIndex(m_strAppDir + QStringLiteral("language/language.ini"),
                          QSettings::IniFormat);
        stIndex.setValue(QStringLiteral("1033"), QStringLiteral("en-English"));
        stIndex.setValue(QStringLiteral("2052"), QStringLiteral("zh-Chinese"));
        stIndex.sync();
        UIContext::instance()->setAppDir(m_strAppDir);
        UIContext::instance()->setSystemType(1);
        // English is loaded as the system's language before any step runs.
        LanguageSetting::instance()->load(1033, m_strAppDir);
        ASSERT_NO_FATAL_FAILURE(Connect());
    }
    void HoldRecord(const SystemConfig &stConfig) {
        m_stStandin.SetSettingsRecord(SettingsWire(stConfig));
        ASSERT_TRUE(SystemProfile::instance()->read());
    }
    TempDir m_stDir;
    QString m_strAppDir;
    ShownMessages m_stShown;
};

TEST_F(StartupLinkTest, TheLanguageStepByModeAndStoredLanguage) {
    struct Case {
        const char *pscWhat;
        int iPluginMode;
        int iBrowser;
        int iStored;
        int iLoaded;  // the language in force afterwards
        int iRecord;  // LanguageID in memory afterwards
        int iSaved;   // LanguageID of the one save, -1 for none
    };
    // The system's language is English (loaded before the step).
    const Case astCases[] = {
        {"no language stored: the system's is written and saved", 0, 0, 0, 1033, 1033, 1033},
        {"an installed one is loaded, nothing saved", 0, 0, 2052, 2052, 2052, -1},
        {"one that is not installed is replaced and saved", 0, 0, 1041, 1033, 1033, 1033},
        {"the browser's English, in memory only", 1, 1, 2052, 1033, 1033, -1},
        {"the browser's Chinese, in memory only", 1, 2, 0, 2052, 2052, -1},
        {"any other browser language keeps all", 1, 3, 0, 1033, 0, -1},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // English is reloaded for each case, since the case before may have loaded Chinese and the
        // table assumes English is in force.
        LanguageSetting::instance()->load(1033, m_strAppDir);
        SystemConfig stConfig{};
        stConfig.LanguageID = stCase.iStored;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        const size_t uvWrites = CfmRequests(kSettingsWrite).size();

        EXPECT_TRUE(ApplyStartupLanguage(stCase.iPluginMode, stCase.iBrowser));

        EXPECT_EQ(stCase.iLoaded, LanguageSetting::instance()->currentLanguage());
        EXPECT_EQ(stCase.iRecord, SystemProfile::instance()->languageId());
        const std::vector<Bytes> vWrites = CfmRequests(kSettingsWrite);
        // Traced: stored 1041 is not installed, so English replaces it and one write carries 1033;
        // in plug-in mode, browser 1 or 2 loads English or Chinese without any write, and browser
        // 3 changes nothing, leaving the record's 0.
        if (stCase.iSaved < 0) {
            EXPECT_EQ(uvWrites, vWrites.size());
        } else {
            ASSERT_EQ(uvWrites + 1, vWrites.size());
            // The written request holds LanguageID at byte offset 76.
            EXPECT_EQ(stCase.iSaved, BigAt(vWrites.back(), 76));
        }
    }
}

TEST_F(StartupLinkTest, ARefusedSaveOfTheSystemLanguageEndsTheStart) {
    ASSERT_NO_FATAL_FAILURE(HoldRecord(SystemConfig{}));
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsWrite,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0001)}});
    EXPECT_FALSE(ApplyStartupLanguage(0, 0));
    ASSERT_EQ(1, m_stShown.vecTexts.size());
    EXPECT_TRUE(m_stShown.vecTexts[0].startsWith(QStringLiteral("/RETURN_CFM_MSGCODE/")))
        << m_stShown.vecTexts[0].toStdString();
}

class StartWindowTest : public StartupLinkTest {
protected:
    void TearDown() override {
        // The window is destroyed before the base fixture's TearDown runs, so it never outlives
        // the fixture's link and language setup.
        m_pstWindow.reset();
        StartupLinkTest::TearDown();
    }
    // Builds a record whose only session is "office.ini", with pscLast as the last connection;
    // RemPwd and AutoLogin decide which of the three starts StartMainWindow takes.
    void Start(int iPluginMode, const char *pscLast, int iRemPwd, int iAutoLogin) {
        ASSERT_EQ(0u, DdmLogSetLevel(0));
        SystemConfig stConfig{};
        stConfig.LanguageID = 1033;
        TextFieldSet(stConfig.LastAccessSession, QString::fromUtf8(pscLast));
        TextFieldSet(stConfig.Sessions[0].ProfileName, QStringLiteral("office.ini"));
        stConfig.Sessions[0].ConnectionType = 1;
        stConfig.Sessions[0].RemPwd = iRemPwd;
        stConfig.Sessions[0].AutoLogin = iAutoLogin;
        ASSERT_NO_FATAL_FAILURE(HoldRecord(stConfig));
        // Plug-in mode is set before MainUI is built and initialized, so the window is made for
        // that mode.
        UIContext::instance()->setPluginMode(iPluginMode);
        m_pstWindow = std::make_unique<MainUI>();
        m_pstWindow->initialize();
        // The result is kept for the test to check, since a refused start still leaves the window
        // object in place.
        m_bStarted = StartMainWindow(m_pstWindow.get());
    }

    std::unique_ptr<MainUI> m_pstWindow;
    bool m_bStarted = false;
};

TEST_F(StartWindowTest, NoLastConnectionShowsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Start(0, "", 1, 1));
    EXPECT_TRUE(m_bStarted);
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_FALSE(LinkLogHolds("[main ui ][into main ui loginkey show]"));
}

TEST_F(StartWindowTest, ARememberedPasswordWithoutAutomaticLoginShowsTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Start(0, "office.ini", 1, 0));
    EXPECT_TRUE(m_bStarted);
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_TRUE(LinkLogHolds("[MainUI start][MainUI show]"));
    EXPECT_FALSE(LinkLogHolds("[main ui ][into main ui loginkey show]"));
}

// A last connection whose session remembers the password and logs in automatically keeps the
// window hidden and begins the login at once.
TEST_F(StartWindowTest, AutomaticLoginStartsHiddenAndBeginsTheLogin) {
    ASSERT_NO_FATAL_FAILURE(Start(0, "office.ini", 1, 1));
    EXPECT_TRUE(m_bStarted);
    EXPECT_TRUE(m_pstWindow->isHidden());
    EXPECT_TRUE(LinkLogHolds("[MainUI start][MainUI hide]"));
    EXPECT_TRUE(LinkLogHolds("[main ui ][into main ui loginkey show]"));
}

// "gone.ini" names no session in the record, so the start is refused and its only box is the
// session-read failure.
TEST_F(StartWindowTest, ALastConnectionWithoutItsSessionEndsTheStartWithItsBox) {
    ASSERT_NO_FATAL_FAILURE(Start(0, "gone.ini", 1, 1));
    EXPECT_FALSE(m_bStarted);
    EXPECT_FALSE(m_pstWindow->isVisible());
    EXPECT_EQ(
        QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL")},
        m_stShown.vecTexts);
}

TEST_F(StartWindowTest, AMissingLastConnectionIsForgottenSoTheNextStartOpensTheWindow) {
    ASSERT_NO_FATAL_FAILURE(Start(0, "gone.ini", 1, 1));
    EXPECT_FALSE(m_bStarted);
    EXPECT_EQ(
        QStringList{QStringLiteral("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL")},
        m_stShown.vecTexts);
    // The engine keeps the record without the last connection, its sessions untouched.
    const std::vector<Bytes> vWrites = CfmRequests(kSettingsWrite);
    ASSERT_EQ(1u, vWrites.size());
    // Offset 88 holds the last connection, and a zero first byte means it was cleared in the one
    // write.
    EXPECT_EQ(0, vWrites[0][88]);
    // The session name lies at 744 + 156; 11 bytes compare "office.ini" together with its
    // terminating zero, showing the session was kept as it was.
    EXPECT_EQ(0, std::memcmp(vWrites[0].data() + 744 + 156, "office.ini", 11));

    // The next start, as the program would make it: the record read again, a new window.
    m_pstWindow.reset();
    m_stShown.vecTexts.clear();
    ASSERT_TRUE(SystemProfile::instance()->read());
    EXPECT_EQ(QString(), SystemProfile::instance()->lastAccessSession());
    m_pstWindow = std::make_unique<MainUI>();
    m_pstWindow->initialize();
    EXPECT_TRUE(StartMainWindow(m_pstWindow.get()));
    EXPECT_TRUE(m_pstWindow->isVisible());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

// In plug-in mode the window starts hidden and begins the login with the SSL link type, even
// though this session neither remembers the password nor logs in automatically.
TEST_F(StartWindowTest, PluginModeStartsHiddenWithTheSslLogin) {
    ASSERT_NO_FATAL_FAILURE(Start(1, "office.ini", 0, 0));
    EXPECT_TRUE(m_bStarted);
    EXPECT_TRUE(m_pstWindow->isHidden());
    EXPECT_EQ(LINK_TYPE_SSL, UIContext::instance()->linkType());
    EXPECT_TRUE(LinkLogHolds("[Main ui plugin init][finish main ui plugin init]"));
    EXPECT_TRUE(LinkLogHolds("[main ui ][into main ui loginkey show]"));
}

}  // namespace
