// Every start that must not go on, each played by a process of its own as the program would be
// started: the start-up runs whole (its own application, service link and mutexes) against the
// stand-in service and engine that this process runs, shows its box (or not) and ends with
// status 0 before any event loop; and a start that follows a refused one, which reports whether
// its main window shows once the event loop runs, then leaves it.
//
// The child is this test program, linked again into a folder of its own that holds the language
// files (the start-up reads them beside the program), running only the current case: it records
// every box and the start-up's result in its report.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QSettings>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/common/case_child.h"
#include "client/common/language_fixture.h"
#include "client/common/shipped_languages.h"
#include "client/core/user_message.h"
#include "client/mainwindow/startup.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/loopback.h"
#include "common/other_user.h"
#include "common/temp_dir.h"
#include "host/host_peer_owner.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_wait.h"
#include "servicelink/local_helpers.h"
#include "servicelink/local_helpers_internal.h"
#include "servicelink/packet_head.h"
#include "servicelink/plugin_channel.h"
#include "standin/standin.h"

namespace fs = std::filesystem;

namespace {

// "<role>:<report fd>:<hold fd>" in the child.
constexpr char kRoleVar[] = "NORVANE_TEST_START_ROLE";
// The child's command line after the program path, separated by 0x1f; its program path when
// NORVANE_TEST_START_ARGV0 is set.
constexpr char kArgsVar[] = "NORVANE_TEST_START_ARGS";
constexpr char kArgv0Var[] = "NORVANE_TEST_START_ARGV0";
constexpr char kRoleStart[] = "start";
// The same, with a plug-in channel of this process started before the start-up tries its own.
constexpr char kRoleChannelTaken[] = "channel-taken";
// The same, reporting whether the main window is shown once the event loop runs, then leaving it.
constexpr char kRoleStartShown[] = "start-shown";

constexpr uint32_t kSettingsRead = 2;
constexpr uint32_t kEnginePort = 0x10006;

int g_iReport = -1;

// A plug-in mode start as the plug-in makes it: its five arguments after "-p".
std::vector<std::string> PluginArgs(const std::string &strBrowser) {
    return {"-p", strBrowser, "vpn.example.com:443", "", "", ""};
}

void Report(const std::string &strLine) {
    WriteAll(g_iReport, strLine + "\n");
}

std::vector<std::string> Split(const std::string &strText, char cSep) {
    std::vector<std::string> vOut;
    size_t uvAt = 0;
    for (;;) {
        const size_t uvEnd = strText.find(cSep, uvAt);
        vOut.push_back(strText.substr(uvAt, uvEnd - uvAt));
        if (uvEnd == std::string::npos) {
            return vOut;
        }
        uvAt = uvEnd + 1;
    }
}

// Whether the start-up showed its main window, once its event loop runs. A turn of a request's
// wait during the start-up (a slow machine's connect) turns the loop too, but that is not the
// event loop yet: the look waits for the next turn.
void ReportWindowOnceRunning() {
    if (LinkWaitInHook()) {
        QTimer::singleShot(0, ReportWindowOnceRunning);
        return;
    }
    bool bShown = false;
    for (const QWidget *pstWidget : QApplication::topLevelWidgets()) {
        bShown = bShown || (pstWidget->inherits("MainUI") && pstWidget->isVisible());
    }
    Report(bShown ? "window shown" : "window hidden");
    QCoreApplication::quit();
}

// The child's whole life: the start-up as the program runs it, then the end of the process.
[[noreturn]] void PlayStart(const std::string &strRole) {
    UiMessageHookSet([](const UiMessage &stMessage) {
        Report("box " + stMessage.strText.toStdString());
        return 0;
    });
    if (strRole == kRoleChannelTaken) {
        (void)ProcessStartupInit("NorvaneUI");
        (void)ProcessCreatePluginThread();
    }
    if (strRole == kRoleStartShown) {
        // Runs when the start-up makes its application; the timer fires only in its event loop.
        qAddPreRoutine([] { QTimer::singleShot(0, ReportWindowOnceRunning); });
    }
    std::vector<std::string> vArgs;
    const char *pscArgv0 = std::getenv(kArgv0Var);
    vArgs.push_back(pscArgv0 != nullptr ? pscArgv0 : fs::read_symlink("/proc/self/exe").string());
    const char *pscArgs = std::getenv(kArgsVar);
    if (pscArgs != nullptr && pscArgs[0] != '\0') {
        for (const std::string &strArg : Split(pscArgs, '\x1f')) {
            vArgs.push_back(strArg);
        }
    }
    std::vector<char *> vArgv;
    for (std::string &strArg : vArgs) {
        vArgv.push_back(&strArg[0]);
    }
    vArgv.push_back(nullptr);
    int iArgc = static_cast<int>(vArgs.size());
    const int iResult = NorvaneMain(iArgc, vArgv.data());
    Report("end " + std::to_string(iResult));
    close(g_iReport);
    std::exit(iResult);
}

// In the child: plays the start and never returns. In the test program ctest runs: nothing.
void PlayIfChild() {
    const char *pscRole = std::getenv(kRoleVar);
    if (pscRole == nullptr) {
        return;
    }
    CaseChildRole stRole;
    if (!CaseChildRoleParse(pscRole, &stRole)) {
        std::_Exit(2);
    }
    g_iReport = stRole.iReport;
    PlayStart(stRole.strRole);
}

struct Outcome {
    std::string strReport;  // "box <text>" lines, then "end <result>"
    bool bEndedWithZero = false;
};

class StartProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        PlayIfChild();
        ASSERT_TRUE(m_stDir.Create("start"));
        ASSERT_TRUE(m_stStandin.Listening());
        for (const char *pscSub : {"app", "appdata", "tmp"}) {
            fs::create_directories(m_stDir.Path(pscSub));
        }
        const QString strApp = QString::fromStdString(m_stDir.Path("app")) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(strApp, 1033));
        ASSERT_TRUE(WriteKeyEchoLanguage(strApp, 2052));
        // The program, with the language files beside it: a second name of this test program
        // (a copy where the folders lie on different file systems).
        m_strProgram = m_stDir.Path("app/Norvane");
        std::error_code stErr;
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), m_strProgram, stErr);
        if (stErr) {
            ASSERT_TRUE(fs::copy_file(fs::read_symlink("/proc/self/exe"), m_strProgram, stErr))
                << stErr.message();
        }
        m_strScope = "nv-start-" + std::to_string(getpid()) + "-";
    }

    std::vector<std::string> Env(uint16_t usServicePort) const {
        // Under the address checker the start-up's end frees the offscreen platform's screen
        // but for what that platform never frees: whole stacks let the checker tell it apart.
        const char *pscAsan = std::getenv("ASAN_OPTIONS");
        const std::string strAsan = std::string("ASAN_OPTIONS=") +
                                    (pscAsan != nullptr ? std::string(pscAsan) + ":" : "") +
                                    "fast_unwind_on_malloc=0";
        return {strAsan,
                "APPDATA=" + m_stDir.Path("appdata"),
                "TMPDIR=" + m_stDir.Path("tmp"),
                "XDG_RUNTIME_DIR",
                "QT_QPA_PLATFORM=offscreen",
                m_strLang,
                "LC_ALL",
                "LC_MESSAGES",
                "NORVANE_TEST_SERVICE_PORT=" + std::to_string(usServicePort),
                "NORVANE_TEST_PLUGIN_PORT=" + std::to_string(m_stPluginPorts.First()),
                "NORVANE_TEST_REPLY_WAIT_MS=3000",
                "NORVANE_TEST_WORKER_PACE_MS=10",
                "NORVANE_TEST_MUTEX_SCOPE=" + m_strScope};
    }

    Outcome Run(const std::vector<std::string> &vArgs, const char *pscRole = kRoleStart,
                const std::string &strArgv0 = std::string(), uint16_t usServicePort = 0,
                const std::string &strCwd = std::string(), uid_t uiSandboxUid = 0) {
        std::vector<std::string> vEnv =
            Env(usServicePort != 0 ? usServicePort : m_stStandin.ServicePort());
        std::string strArgs;
        for (const std::string &strArg : vArgs) {
            strArgs += (strArgs.empty() ? "" : "\x1f") + strArg;
        }
        vEnv.push_back(std::string(kArgsVar) + "=" + strArgs);
        vEnv.push_back(strArgv0.empty() ? std::string(kArgv0Var)
                                        : std::string(kArgv0Var) + "=" + strArgv0);
        if (uiSandboxUid != 0) {
            vEnv.push_back("HOME=" + m_stDir.Path("appdata"));
        }
        CaseChild stChild(kRoleVar, pscRole, false, vEnv, m_strProgram, strCwd, uiSandboxUid);
        Outcome stOutcome;
        stOutcome.strReport = stChild.Report();
        stOutcome.bEndedWithZero = stChild.Finish();
        return stOutcome;
    }

    std::string Log() const { return ClientLogText(m_stDir.Path("appdata")); }

    // A settings record as the stand-in engine sends it; the last connection at offset 88.
    static std::vector<uint8_t> Record(const std::string &strLast) {
        std::vector<uint8_t> vRecord(11560);
        std::copy(strLast.begin(), strLast.end(), vRecord.begin() + 88);
        return vRecord;
    }

    TempDir m_stDir;
    std::string m_strLang = "LANG=C";
    std::string m_strProgram;
    std::string m_strScope;
    Standin m_stStandin;
    LoopbackPortRun m_stPluginPorts{4};
};

TEST_F(StartProcessTest, AProgramPathWithChineseLettersIsRefusedFirst) {
    const Outcome stOut = Run({}, kRoleStart, m_stDir.Path("app") + "/客户端/Norvane");
    EXPECT_EQ("box /UI_MAIN/UI_MAIN_CN_DIR\nend 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
    EXPECT_TRUE(m_stStandin.Packets(StandinConn::SERVICE).empty());
}

TEST_F(StartProcessTest, ASecondStartFindsTheFirstAndEnds) {
    m_stStandin.SetSettingsRecord(Record(""));
    std::vector<std::string> vEnv = Env(m_stStandin.ServicePort());
    vEnv.push_back(std::string(kArgsVar) + "=");
    vEnv.push_back(kArgv0Var);
    CaseChild stFirst(kRoleVar, kRoleStart, false, vEnv, m_strProgram);
    ASSERT_TRUE(WaitFor([this] { return Log().find("[Finsh main ui init]") != std::string::npos; },
                        kCaseChildLimit))
        << Log();

    const Outcome stOut = Run({});
    EXPECT_EQ("box /UI_MAIN/UI_MAIN_PROCESS_EXIST\nend 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
    stFirst.Kill();
}

TEST_F(StartProcessTest, WithoutTheServiceTheStartSaysSoAndEnds) {
    LoopbackPortRun stClosed(1);  // bound, never listening
    ASSERT_NE(0, stClosed.First());
    const Outcome stOut = Run({}, kRoleStart, std::string(), stClosed.First());
    EXPECT_EQ("box /UI_MAIN/UI_MAIN_PROMOTESSEVICE_CLOSED\nend 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
}

// A program of another account on the service's port, or on the engine's port the service
// announces, is no service: it hears nothing, and the start says the service is not running.
TEST_F(StartProcessTest, AListenerOfAnotherAccountIsNoService) {
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    for (const bool bService : {true, false}) {
        SCOPED_TRACE(bService ? "on the service's port" : "on the engine's port");
        OtherUserListener stImpostor;
        ASSERT_NE(0, stImpostor.Port());
        if (!bService) {
            const uint16_t usPort = stImpostor.Port();
            m_stStandin.Script(MSG_MODULE_PREF, kEnginePort,
                               {StandinAction::REPLY,
                                {StandinPacketOf(0x10008, {0, 0, static_cast<uint8_t>(usPort >> 8),
                                                           static_cast<uint8_t>(usPort)})}});
        }
        const Outcome stOut = Run({}, kRoleStartShown, std::string(),
                                  bService ? stImpostor.Port() : m_stStandin.ServicePort());
        EXPECT_EQ("box /UI_MAIN/UI_MAIN_PROMOTESSEVICE_CLOSED\nend 0\n", stOut.strReport);
        EXPECT_TRUE(stOut.bEndedWithZero);
        EXPECT_EQ(0, stImpostor.Finish());
        EXPECT_NE(std::string::npos,
                  Log().find("[Process connect service][port " + std::to_string(stImpostor.Port()) +
                             " is held by user " + std::to_string(kOtherUid)));
    }
}

// In a sandbox that does not map root (a user namespace of the user alone), root's service shows
// as the overflow uid, which cannot be told from another account's: the start says so in a box of
// its own, and logs the cause, instead of calling the service closed; the service hears nothing.
TEST_F(StartProcessTest, InASandboxTheStartSaysThatTheServicesOwnerCannotBeTold) {
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    if (!SandboxPossible()) {
        GTEST_SKIP() << kSandboxSkip;
    }
    // The sandbox's user reaches the program and keeps its own files.
    fs::permissions(m_stDir.Path(""), fs::perms::owner_all | fs::perms::group_read |
                                          fs::perms::group_exec | fs::perms::others_read |
                                          fs::perms::others_exec);
    for (const char *pscSub : {"appdata", "tmp"}) {
        ASSERT_EQ(0, chown(m_stDir.Path(pscSub).c_str(), kSandboxUid, kSandboxUid));
    }
    const Outcome stOut = Run({}, kRoleStart, std::string(), 0, std::string(), kSandboxUid);
    EXPECT_EQ("box /UI_MAIN/UI_MAIN_SERVICE_OWNER_SANDBOXED\nend 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
    EXPECT_TRUE(m_stStandin.Packets(StandinConn::SERVICE).empty());
    EXPECT_NE(
        std::string::npos,
        Log().find("[Process connect service][port " + std::to_string(m_stStandin.ServicePort()) +
                   " shows as the overflow user " + std::to_string(HostOverflowUidGet()) +
                   ": this program runs in a user namespace that does not map root"))
        << Log();
}

// Started from a folder of someone else's (the program's path holds no installation folder), a
// start leaves it as it was: its log, and everything else, lies below the application-data folder.
TEST_F(StartProcessTest, AStartLeavesItsWorkingFolderEmpty) {
    LoopbackPortRun stClosed(1);  // bound, never listening
    ASSERT_NE(0, stClosed.First());
    m_stStandin.SetSettingsRecord(Record("gone.ini"));
    struct Case {
        const char *pscWhat;
        uint16_t usServicePort;
        const char *pscBox;
    };
    const Case astCases[] = {
        {"refused without the service", stClosed.First(), "/UI_MAIN/UI_MAIN_PROMOTESSEVICE_CLOSED"},
        {"a start that built its main window", m_stStandin.ServicePort(),
         "/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        const std::string strCwd =
            m_stDir.Path(std::string("cwd-") + std::to_string(&stCase - astCases));
        ASSERT_TRUE(fs::create_directory(strCwd));
        const Outcome stOut = Run({}, kRoleStart, std::string(), stCase.usServicePort, strCwd);
        EXPECT_EQ(std::string("box ") + stCase.pscBox + "\nend 0\n", stOut.strReport);
        EXPECT_TRUE(stOut.bEndedWithZero);
        EXPECT_TRUE(fs::is_empty(strCwd)) << fs::directory_iterator(strCwd)->path();
    }
    EXPECT_NE(std::string::npos, Log().find("[Finsh main ui init]"));
}

TEST_F(StartProcessTest, AServiceThatRefusesShowsItsKey) {
    m_stStandin.Script(MSG_MODULE_PREF, kEnginePort,
                       {StandinAction::REPLY, {StandinPacketOf(0x10007)}});
    const Outcome stOut = Run({});
    EXPECT_EQ("box /RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_UI_EXIST\nend 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
}

TEST_F(StartProcessTest, APluginChannelThatCannotStartEndsThePluginStart) {
    const Outcome stOut = Run(PluginArgs("/usr/bin/browser"), kRoleChannelTaken);
    EXPECT_EQ("box /UI_MAIN/UI_MAIN_CREATE_UI_SERVICE_FAILED\nend 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
}

TEST_F(StartProcessTest, ABrowserPathOf1024BytesEndsThePluginStartSilently) {
    const Outcome stOut = Run(PluginArgs(std::string(1024, 'b')));
    EXPECT_EQ("end 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
    EXPECT_EQ(std::string::npos, Log().find("[plugin][browser dir is"));
}

// Qt takes its own options out of the command line before the start-up reads the plug-in's: a
// "-p" that follows them is plug-in mode's only with its five arguments, and without them the
// start is refused as a bare "-p" is, before it could run hidden with nothing to serve. A "-p"
// that a Qt option takes as its value is that option's, and the start is an ordinary one.
TEST_F(StartProcessTest, AfterQtsOptionsDashPStillNeedsItsFiveArguments) {
    m_stStandin.SetSettingsRecord(Record(""));
    const std::vector<std::string> vFive = PluginArgs("/usr/bin/browser");
    auto After = [&vFive](std::vector<std::string> vQt) {
        vQt.insert(vQt.end(), vFive.begin(), vFive.end());
        return vQt;
    };
    struct Case {
        const char *pscWhat;
        std::vector<std::string> vArgs;
        const char *pscReport;
        bool bPluginMode;
    };
    const Case astCases[] = {
        {"a style, then -p alone", {"-style", "fusion", "-p"}, "end 2\n", false},
        {"-reverse, then -p alone", {"-reverse", "-p"}, "end 2\n", false},
        {"-reverse, then -p with two",
         {"-reverse", "-p", "/usr/bin/browser", "gw:443"},
         "end 2\n",
         false},
        {"a style, then -p with its five", After({"-style", "fusion"}), nullptr, true},
        {"-reverse, then -p with its five", After({"-reverse"}), nullptr, true},
        {"-p as the style's value", {"-style", "-p"}, "window shown\n", false},
        {"-reverse, then --help", {"-reverse", "--help"}, "end 0\n", false},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        const size_t uvLogBefore = Log().size();
        const Outcome stOut = Run(stCase.vArgs, kRoleStartShown);
        const std::string strLog = Log().substr(uvLogBefore);
        if (stCase.pscReport != nullptr) {
            EXPECT_EQ(stCase.pscReport, stOut.strReport) << strLog;
        }
        EXPECT_EQ(stCase.bPluginMode,
                  strLog.find("[plugin][browser dir is /usr/bin/browser,login address is "
                              "vpn.example.com:443,") != std::string::npos)
            << strLog;
    }
}

TEST_F(StartProcessTest, HeldClientMutexesRefuseTheStartWithABoxOrAPluginTip) {
    // Held by this process as the user's other client: in the runtime folder the starts have.
    EnvGuard stAppData("APPDATA", m_stDir.Path("appdata").c_str());
    EnvGuard stRuntime("XDG_RUNTIME_DIR", nullptr);
    ASSERT_EQ(0u, ProcessMutexScopeSet(m_strScope.c_str()));
    ASSERT_EQ(0u, ProcessClientEnableMutex());
    {
        const Outcome stOut = Run({});
        EXPECT_EQ("box /UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN\nend 0\n", stOut.strReport);
        EXPECT_TRUE(stOut.bEndedWithZero);
    }
    {
        // In plug-in mode the refusal is a tip for the plug-in, not a box.
        const Outcome stOut = Run(PluginArgs("/usr/bin/browser"));
        EXPECT_EQ("end 0\n", stOut.strReport);
        EXPECT_TRUE(stOut.bEndedWithZero);
        EXPECT_NE(std::string::npos, Log().find("[util show waring][UI send tip to plugin"))
            << Log();
    }
    ProcessClientDisableMutex();
}

// A runtime folder the start cannot trust (a link in its place, a folder others may write) is
// refused unchanged, with a text of its own that names it, in the start's language (the shipped
// language files beside the program); in plug-in mode that text is a tip for the plug-in.
class RefusedRuntimeFolderTest : public StartProcessTest,
                                 public ::testing::WithParamInterface<ShippedLanguage> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(StartProcessTest::SetUp());
        const int iLcid = GetParam().iLcid;
        const QString strShipped = LanguageFilePath(ProgramDir(), iLcid);
        const std::string strHere = m_stDir.Path("app/language/" + std::to_string(iLcid));
        std::error_code stErr;
        ASSERT_TRUE(fs::copy_file(strShipped.toStdString(), strHere + "/l_UILabel.ini",
                                  fs::copy_options::overwrite_existing, stErr))
            << stErr.message();
        m_strLang = iLcid == 2052 ? "LANG=zh_CN.UTF-8" : "LANG=en_US.UTF-8";
        QSettings stFile(strShipped, QSettings::IniFormat);
        stFile.setIniCodec("UTF-8");
        m_strText = stFile.value(QStringLiteral("UI_MAIN/UI_MAIN_RUNTIME_DIR_REFUSED")).toString();
        ASSERT_TRUE(m_strText.contains(QStringLiteral("%1"))) << strShipped.toStdString();
    }

    // The shipped text with the folder in it.
    std::string TextFor(const std::string &strFolder) const {
        return m_strText.arg(QString::fromStdString(strFolder)).toStdString();
    }

    QString m_strText;
};

TEST_P(RefusedRuntimeFolderTest, TheStartNamesTheFolderAndLeavesItAsItWas) {
    const std::string strRun = m_stDir.Path("appdata/Norvane/run");
    fs::create_directories(m_stDir.Path("appdata/Norvane"));
    const std::string strElsewhere = m_stDir.Path("shared");
    ASSERT_TRUE(fs::create_directory(strElsewhere));
    struct Case {
        const char *pscWhat;
        std::function<void()> fnMake;
        std::function<bool()> fnUnchanged;
    };
    const Case astCases[] = {
        {"a link in place of the folder",
         [&] { fs::create_directory_symlink(strElsewhere, strRun); },
         [&] { return fs::is_symlink(strRun) && fs::is_empty(strElsewhere); }},
        {"a folder others may write",
         [&] {
             ASSERT_EQ(0, mkdir(strRun.c_str(), 0700));
             ASSERT_EQ(0, chmod(strRun.c_str(), 0777));
         },
         [&] {
             struct stat stInfo = {};
             return lstat(strRun.c_str(), &stInfo) == 0 && (stInfo.st_mode & 07777) == 0777 &&
                    fs::is_empty(strRun);
         }},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_NO_FATAL_FAILURE(stCase.fnMake());
        // A start that went on to its event loop would say so there and leave it.
        const Outcome stOut = Run({}, kRoleStartShown);
        EXPECT_EQ("box " + TextFor(strRun) + "\nend 0\n", stOut.strReport);
        EXPECT_TRUE(stOut.bEndedWithZero);
        EXPECT_TRUE(stCase.fnUnchanged());
        if (GetParam().iLcid == 1033) {
            const size_t uvLogBefore = Log().size();
            const Outcome stPlugin = Run(PluginArgs("/usr/bin/browser"), kRoleStartShown);
            EXPECT_EQ("end 0\n", stPlugin.strReport);
            EXPECT_TRUE(stPlugin.bEndedWithZero);
            // No plug-in is there to take it: the log tells that it went its way.
            const std::string strLog = Log().substr(uvLogBefore);
            EXPECT_NE(std::string::npos, strLog.find("[util show waring][UI send tip to plugin"))
                << strLog;
            EXPECT_NE(std::string::npos,
                      strLog.find("[Process client enable mutex][runtime folder " + strRun +
                                  " refused: not a folder of this user alone]"));
            EXPECT_TRUE(stCase.fnUnchanged());
        }
        fs::remove(strRun);
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, RefusedRuntimeFolderTest,
                         ::testing::ValuesIn(kShippedLanguages), ShippedLanguageName);

TEST_F(StartProcessTest, ASettingsRecordThatCannotBeReadEndsTheStartWithALogLine) {
    m_stStandin.Script(MSG_MODULE_CFM, kSettingsRead,
                       {StandinAction::REPLY, {StandinPacketOf(0xD0003)}});
    const Outcome stOut = Run({});
    EXPECT_EQ("end 0\n", stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
    EXPECT_NE(std::string::npos, Log().find("[Norvaen start failed][reason:UIContext Init faild]"));
}

TEST_F(StartProcessTest, ALastConnectionWithoutItsSessionEndsWithItsBoxBeforeTheEventLoop) {
    m_stStandin.SetSettingsRecord(Record("gone.ini"));
    const Outcome stOut = Run({});
    EXPECT_EQ("box /RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL\nend 0\n",
              stOut.strReport);
    EXPECT_TRUE(stOut.bEndedWithZero);
    const std::string strLog = Log();
    EXPECT_NE(std::string::npos, strLog.find("[Finsh main ui init]"));
    EXPECT_NE(std::string::npos, strLog.find("[finish main ui ~main ui]"));
    // Forgotten, so that the next start opens the window.
    const std::vector<uint8_t> vKept = m_stStandin.SettingsRecord();
    ASSERT_EQ(11560u, vKept.size());
    EXPECT_EQ(0, vKept[88]);
}

TEST_F(StartProcessTest, AfterTheLastConnectionWasFoundMissingTheNextStartOpensTheWindow) {
    m_stStandin.SetSettingsRecord(Record("gone.ini"));
    const Outcome stFirst = Run({});
    EXPECT_EQ("box /RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL\nend 0\n",
              stFirst.strReport);

    const Outcome stSecond = Run({}, kRoleStartShown);
    // Leaving the event loop is the end of the session: the window's exit ends the process (with
    // status 0) before the start-up could report its own end.
    EXPECT_EQ("window shown\n", stSecond.strReport);
    EXPECT_TRUE(stSecond.bEndedWithZero);
    EXPECT_NE(std::string::npos, Log().find("[main ui][session ends: the desktop session]"));
}

}  // namespace
