/*
 * Tests the client's local helpers: the named mutexes that let only one client and one browser
 * agent run, the application-data, profile and log folders, the reduction of the interface
 * language, literal log lines and the bounded memory and string functions. A global environment
 * sets a mutex scope containing the process id once, before any test, and every name probed here
 * is prefixed with it. The same test program, started again with kChildVar set, acts as a second
 * process that takes mutexes under that scope. Held() probes a name from outside, and each test
 * releases what it took so the next test starts with nothing held.
 */
#include "servicelink/local_helpers.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/child_process.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "host/host_named_mutex.h"
#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers_internal.h"

namespace {

// The test program started again as a second client: takes the client's mutexes ("c") or the
// browser agent's ("b") under the given scope, reports the result and keeps what it holds until
// released or killed. Argument: "<action>:<scope>".
constexpr char kChildVar[] = "NORVANE_TEST_CLIENT_MUTEX_CHILD";

// Parses "<action>:<scope>": %c reads the action and %n stores the offset just past the colon, so
// for "c:norvane-test-42/" cAction is 'c', iScopeAt is 2 and the scope is "norvane-test-42/". %n
// is not counted in the result of sscanf, so 1 means the action was read. iScopeAt stays 0 when
// the colon is missing.
int32_t TakeMutexes(const char *pscArg) {
    char cAction = 0;
    int iScopeAt = 0;
    if (std::sscanf(pscArg, "%c:%n", &cAction, &iScopeAt) != 1 || iScopeAt == 0 ||
        ProcessMutexScopeSet(pscArg + iScopeAt) != 0) {
        // Exit code 2 keeps a malformed argument or a refused scope apart from the role's results
        // 0 and 1.
        _exit(2);
    }
    // Any action other than 'b' takes the client's mutexes.
    return static_cast<int32_t>((cAction == 'b') ? ProcessBrowserEnableMutex()
                                                 : ProcessClientEnableMutex());
}
// Pairs kChildVar with TakeMutexes, so a run started with that variable plays the second client
// described above.
const HoldingChildRole g_stChildRole(kChildVar, TakeMutexes);

// Written once in RuntimeEnv::SetUp. It is joined to every mutex name by plain concatenation and
// handed to each child, so parent and child contend for the same names.
std::string g_strScope;

// The client's log in its own application-data folder, and a mutex scope of this run.
class RuntimeEnv : public ClientLogEnv {
public:
    RuntimeEnv() : ClientLogEnv("local") {}
    void SetUp() override {
        ClientLogEnv::SetUp();
        // The pid keeps test programs running at the same time from seeing each other's mutexes.
        // The trailing slash separates the scope from the name, as in "norvane-test-42/" +
        // PROCESS_BROWSER_MUTEX.
        g_strScope = "norvane-test-" + std::to_string(getpid()) + "/";
        ASSERT_EQ(ProcessMutexScopeSet(g_strScope.c_str()), 0u);
    }
};
// Registered during static initialisation, so the scope and log folder are set before the first
// test runs.
const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new RuntimeEnv);

// A substring match anywhere in the client's log text.
bool LogHas(const std::string &strText) {
    return ClientLogText(ClientLogEnv::AppData()).find(strText) != std::string::npos;
}

// A second client process running the child role.
class ClientChild : public HoldingChild {
public:
    // Builds the same "<action>:<scope>" argument that TakeMutexes parses, for example
    // "b:norvane-test-42/".
    explicit ClientChild(char cAction)
        : HoldingChild(kChildVar, std::string(1, cAction) + ":" + g_strScope) {}
};

// Index order matches apscTexts in FailureGivesUpWhatTheCallTook, so the held name and the
// expected log line share the same index.
const char *const kClientNames[] = {PROCESS_CLIENT_MUTEX_1, PROCESS_CLIENT_MUTEX_2,
                                    PROCESS_CLIENT_MUTEX_3};

// Whether some process holds the mutex of this run's scope (checked by taking it briefly).
bool Held(const char *pscName) {
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    // Creating the name is the probe. EXISTS means another holder has it.
    int32_t iResult = HostNamedMutexCreate((g_strScope + pscName).c_str(), &hMutex);
    // On CREATED the probe itself now holds the name, so it must close it at once. Otherwise the
    // next probe, or the code under test, would find the name taken.
    if (iResult == HOST_NAMED_MUTEX_CREATED) {
        HostNamedMutexClose(hMutex);
    }
    // Any other result, including an error, counts as not held.
    return iResult == HOST_NAMED_MUTEX_EXISTS;
}

// The first enable takes all three names. The child's own enable then reports 1, refused.
// Disabling ours must leave every name free even though the child is still running, which shows
// the refused child took none of them.
TEST(ClientMutex, SecondClientGetsOneAndHoldsNone) {
    ASSERT_EQ(ProcessClientEnableMutex(), 0u);
    EXPECT_TRUE(LogHas("[ CADM   INFO   ") &&
                LogHas("[Process client enable mutex][create zrt login instance ok!]"));
    for (const char *pscName : kClientNames) {
        EXPECT_TRUE(Held(pscName)) << pscName;
    }
    ClientChild stSecond('c');
    EXPECT_EQ(stSecond.Result(), 1);
    // With the first client gone, the second (still running) holds nothing.
    ProcessClientDisableMutex();
    for (const char *pscName : kClientNames) {
        EXPECT_FALSE(Held(pscName)) << pscName;
    }
    // Enabling again must succeed, which confirms that the names really are free.
    EXPECT_EQ(ProcessClientEnableMutex(), 0u);
    ProcessClientDisableMutex();
}

// The child holds the names (0), so our enable is refused with the text for the first name. After
// the child is killed without releasing anything, the names are expected to be free again.
TEST(ClientMutex, KilledClientFreesTheNames) {
    ClientChild stFirst('c');
    ASSERT_EQ(stFirst.Result(), 0);
    EXPECT_EQ(ProcessClientEnableMutex(), 1u);
    EXPECT_TRUE(LogHas(
        "[Process client enable mutex][create instance failed - another Agent instance already "
        "exist!]"));
    stFirst.Kill();
    EXPECT_EQ(ProcessClientEnableMutex(), 0u);
    ProcessClientDisableMutex();
}

TEST(ClientMutex, FailureGivesUpWhatTheCallTook) {
    const char *const apscTexts[] = {
        "[Process client enable mutex][create instance failed - another Agent instance already "
        "exist!]",
        "[Process client enable mutex][create instance failed - another Client instance already "
        "exist!]",
        "[Process client enable mutex][create instance failed - another zrt Client instance "
        "already exist!]",
    };
    // For each name, only that name is held elsewhere. Enable must fail with the text for that
    // name, and neither of the other two names may remain held. This holds whichever of the three
    // was taken first.
    for (uint32_t uiHeld = 0; uiHeld < 3; ++uiHeld) {
        SCOPED_TRACE(kClientNames[uiHeld]);
        // Another holder of just this one name, here in the same process.
        HostNamedMutex hOther = HOST_NAMED_MUTEX_NONE;
        ASSERT_EQ(HostNamedMutexCreate((g_strScope + kClientNames[uiHeld]).c_str(), &hOther),
                  HOST_NAMED_MUTEX_CREATED);
        EXPECT_EQ(ProcessClientEnableMutex(), 1u);
        EXPECT_TRUE(LogHas(apscTexts[uiHeld]));
        for (uint32_t i = 0; i < 3; ++i) {
            if (i != uiHeld) {
                EXPECT_FALSE(Held(kClientNames[i])) << kClientNames[i];
            }
        }
        // Closing the foreign holder frees the name before the next round, which holds a different
        // name.
        EXPECT_EQ(HostNamedMutexClose(hOther), 0);
    }
}

TEST(ClientMutex, SecondCallKeepsTheFirstCallsMutexes) {
    ASSERT_EQ(ProcessClientEnableMutex(), 0u);
    // A second enable in the same process is refused like a foreign copy, and the first call's
    // three names must stay held.
    EXPECT_EQ(ProcessClientEnableMutex(), 1u);
    for (const char *pscName : kClientNames) {
        EXPECT_TRUE(Held(pscName)) << pscName;
    }
    ProcessClientDisableMutex();
    ProcessClientDisableMutex();  // nothing held: nothing happens
    for (const char *pscName : kClientNames) {
        EXPECT_FALSE(Held(pscName)) << pscName;
    }
}

// A runtime folder the client cannot trust is no copy that runs: the start must be able to say
// which folder is wrong instead of sending the user after another copy.
TEST(ClientMutex, ARefusedRuntimeFolderIsToldApartFromARunningCopy) {
    // Making the runtime folder writable by group and others must give PROCESS_RUNTIME_DIR_REFUSED
    // rather than 1. The log names the folder, and ProcessGetRuntimePath still overwrites "old"
    // with the path while returning the refusal, so the caller can show which folder is wrong.
    char acRun[PROCESS_PATH_LEN];
    ASSERT_EQ(0u, ProcessGetRuntimePath(acRun));
    ASSERT_EQ(0, chmod(acRun, 0777));
    EXPECT_EQ(PROCESS_RUNTIME_DIR_REFUSED, ProcessClientEnableMutex());
    EXPECT_TRUE(LogHas(std::string("[Process client enable mutex][runtime folder ") + acRun +
                       " refused: not a folder of this user alone]"));
    char acNamed[PROCESS_PATH_LEN] = "old";
    EXPECT_EQ(PROCESS_RUNTIME_DIR_REFUSED, ProcessGetRuntimePath(acNamed));
    EXPECT_STREQ(acRun, acNamed);
    // Restoring owner-only mode lets the enable succeed again.
    ASSERT_EQ(0, chmod(acRun, 0700));
    ASSERT_EQ(0u, ProcessClientEnableMutex());
    ProcessClientDisableMutex();
}

TEST(BrowserMutex, ProbeAndRelease) {
    ASSERT_EQ(ProcessBrowserEnableMutex(), 0u);
    EXPECT_TRUE(LogHas("[Process browser enable mutex][create ZERedav Instance OK!]"));
    EXPECT_TRUE(Held(PROCESS_BROWSER_MUTEX));
    {
        // While this process holds the name, the child's probe is refused with 1.
        ClientChild stOther('b');
        EXPECT_EQ(stOther.Result(), 1);
    }
    // A second probe while held is refused and leaves the first one held.
    EXPECT_EQ(ProcessBrowserEnableMutex(), 1u);
    EXPECT_TRUE(
        LogHas("[Process browser enable mutex][create instance failed - another browser "
               "instance already exist!]"));
    EXPECT_TRUE(Held(PROCESS_BROWSER_MUTEX));
    ProcessBrowserDisableMutex();
    EXPECT_FALSE(Held(PROCESS_BROWSER_MUTEX));
    // A second disable with nothing held must not fail.
    ProcessBrowserDisableMutex();

    // An agent holding it in another process.
    ClientChild stAgent('b');
    // The child holds the name here, so our probe is refused. Once the child releases it, our
    // probe succeeds.
    ASSERT_EQ(stAgent.Result(), 0);
    EXPECT_EQ(ProcessBrowserEnableMutex(), 1u);
    stAgent.Release();
    EXPECT_EQ(ProcessBrowserEnableMutex(), 0u);
    ProcessBrowserDisableMutex();
}

TEST(LocalPaths, ClientFoldersUnderAppData) {
    char acBuf[PROCESS_PATH_LEN];
    // The application-data folder equals the environment's folder. A null buffer returns 1.
    ASSERT_EQ(ProcessGetAppDataPath(acBuf), 0u);
    EXPECT_EQ(std::string(acBuf), ClientLogEnv::AppData());
    EXPECT_EQ(ProcessGetAppDataPath(nullptr), 1u);

    const char *pscProfile = ProcessGetProfilePath();
    ASSERT_NE(pscProfile, nullptr);
    // The profile path is the application-data folder plus "/Norvane/config". The log folder is
    // the same folder plus "/Norvane/log".
    EXPECT_EQ(std::string(pscProfile), ClientLogEnv::AppData() + "/Norvane/config");
    EXPECT_TRUE(LogHas("[Process get profile path][succeed][profile path is " +
                       ClientLogEnv::AppData() + "/Norvane/config]"));

    char acLog[1024];
    // Filling the buffer with 'x' shows that ProcessGetLogDir zeroes the whole buffer, not just up
    // to the terminator.
    std::memset(acLog, 'x', sizeof(acLog));
    ASSERT_EQ(ProcessGetLogDir(acLog, sizeof(acLog)), 0u);
    EXPECT_EQ(std::string(acLog), ClientLogEnv::AppData() + "/Norvane/log");
    for (size_t i = std::strlen(acLog); i < sizeof(acLog); ++i) {
        ASSERT_EQ(acLog[i], '\0') << i;  // cleared first
    }
    EXPECT_EQ(ProcessGetLogDir(nullptr, 16), 1u);
}

TEST(LocalPaths, FoldersThatDoNotFit) {
    // The log folder does not fit the caller's buffer: empty, and reported.
    char acSmall[8] = "xxxxxxx";
    // Eight bytes cannot hold the log folder: the call returns 1 and leaves an empty string.
    EXPECT_EQ(ProcessGetLogDir(acSmall, sizeof(acSmall)), 1u);
    EXPECT_EQ(acSmall[0], '\0');

    // The application-data folder fits, the client's folder below it does not.
    const std::string strDeep = "/" + std::string(250, 'd');
    {
        // APPDATA is 251 characters. It fits the caller's buffer, but adding "/Norvane/config"
        // makes 266 characters, and the profile path is refused with nullptr. The log folder, at
        // 251 + 12 = 263 characters, fits the 1024-byte buffer.
        EnvGuard stAppData("APPDATA", strDeep.c_str());
        char acBuf[PROCESS_PATH_LEN];
        EXPECT_EQ(ProcessGetAppDataPath(acBuf), 0u);
        EXPECT_EQ(ProcessGetProfilePath(), nullptr);
        char acLog[1024];
        EXPECT_EQ(ProcessGetLogDir(acLog, sizeof(acLog)), 0u);
        EXPECT_EQ(std::string(acLog), strDeep + "/Norvane/log");
    }
    // The application-data folder itself is too long to be had.
    const std::string strTooDeep = "/" + std::string(300, 'd');
    {
        // APPDATA is 301 characters and too long for the application-data buffer. Both the profile
        // path and the log folder then fail, each logging why, and the log buffer is emptied.
        EnvGuard stAppData("APPDATA", strTooDeep.c_str());
        char acBuf[PROCESS_PATH_LEN];
        EXPECT_EQ(ProcessGetAppDataPath(acBuf), 1u);
        EXPECT_EQ(ProcessGetProfilePath(), nullptr);
        EXPECT_TRUE(LogHas("[ UI     ERROR  ") &&
                    LogHas("[Process get profile path][ui get appdata path failed]"));
        char acLog[64] = "x";
        EXPECT_EQ(ProcessGetLogDir(acLog, sizeof(acLog)), 1u);
        EXPECT_EQ(acLog[0], '\0');
        EXPECT_TRUE(LogHas("[Process get log dir][ui get appdata path][failed]"));
    }
}

// The system ids listed as mapping to themselves pass through unchanged. 3076 becomes 1028, while
// 1028 itself, 2057, 3082, 0 and any other id fall back to 1033.
TEST(UiLanguage, ReducedToTheShippedLanguages) {
    struct {
        uint32_t uiSystem;
        uint32_t uiWant;
    } astIds[] = {{1031, 1031}, {1034, 1034},   {1036, 1036}, {1040, 1040},
                  {1041, 1041}, {1042, 1042},   {1049, 1049}, {2052, 2052},
                  {2070, 2070}, {14337, 14337}, {3076, 1028}, {1028, 1033},
                  {2057, 1033}, {1033, 1033},   {0, 1033},    {3082, 1033}};
    for (const auto &stCase : astIds) {
        EXPECT_EQ(ProcessUiLanguageReduce(stCase.uiSystem), stCase.uiWant) << stCase.uiSystem;
    }
    // Fed by the user's locale.
    struct {
        const char *pscLocale;
        uint32_t uiWant;
    } astLocales[] = {{"zh_HK.UTF-8", 1028},
                      {"en_GB.UTF-8", 1033},
                      {"zh_CN.UTF-8", 2052},
                      {"de_CH.UTF-8", 1033},
                      {"es_ES.UTF-8", 1034},
                      {"ar_AE.UTF-8", 14337},
                      {"C", 1033}};
    for (const auto &stCase : astLocales) {
        // Only LC_ALL is set for each locale. de_CH gives 1033, not 1031, so the region takes part
        // in the choice and not only the language part. Each guard lives for a single iteration.
        EnvGuard stAll("LC_ALL", stCase.pscLocale);
        EXPECT_EQ(ProcessGetUiLanguage(), stCase.uiWant) << stCase.pscLocale;
    }
}

TEST(WindowLog, TextIsWrittenLiterally) {
    // The conversions in the text are written as they stand, not expanded, and the line ends with
    // "\r\n".
    EXPECT_EQ(ProcessWriteLog(0, 3, "[Ui][100%s done %d%% %n]"), 0);
    EXPECT_TRUE(LogHas("[ UI     ERROR  "));
    EXPECT_TRUE(LogHas("] [Ui][100%s done %d%% %n]\r\n"));

    // The module and level choose the line's header and filter.
    EXPECT_EQ(ProcessWriteLog(19, 1, "[Cfm][info line]"), 0);
    EXPECT_TRUE(LogHas("[ CFM    INFO   "));
    EXPECT_EQ(ProcessWriteLog(0, 0, "[Ui][debug line]"), 0);
    EXPECT_FALSE(LogHas("[Ui][debug line]"));
    // Modules 27 and -1, level 4 and a null text still return 0, but nothing reaches the log. The
    // checks below confirm this, including that no "(null)" text appears.
    EXPECT_EQ(ProcessWriteLog(27, 3, "[Ui][bad module]"), 0);
    EXPECT_EQ(ProcessWriteLog(-1, 3, "[Ui][negative module]"), 0);
    EXPECT_EQ(ProcessWriteLog(0, 4, "[Ui][bad level]"), 0);
    EXPECT_EQ(ProcessWriteLog(0, 3, nullptr), 0);
    std::string strLog = ClientLogText(ClientLogEnv::AppData());
    EXPECT_EQ(strLog.find("bad module"), std::string::npos);
    EXPECT_EQ(strLog.find("negative module"), std::string::npos);
    EXPECT_EQ(strLog.find("bad level"), std::string::npos);
    EXPECT_EQ(strLog.find("(null)"), std::string::npos);
}

TEST(BoundedFunctions, ResultsOfTheRuntime) {
    char acBuf[8];
    // Fails when the count exceeds the size (9 > 8), when the destination is null or when the size
    // is negative.
    EXPECT_EQ(ProcessMemsetS(acBuf, sizeof(acBuf), 'a', sizeof(acBuf)), 0);
    EXPECT_EQ(std::string(acBuf, 8), "aaaaaaaa");
    EXPECT_NE(ProcessMemsetS(acBuf, sizeof(acBuf), 'b', 9), 0);
    EXPECT_NE(ProcessMemsetS(nullptr, 8, 0, 8), 0);
    EXPECT_NE(ProcessMemsetS(acBuf, -1, 0, 8), 0);

    // "1234567" plus its terminator fills the 8 bytes exactly. Nine bytes are refused, and the
    // refusal zeroes the whole destination.
    EXPECT_EQ(ProcessMemcpyS(acBuf, sizeof(acBuf), "1234567", 8), 0);
    EXPECT_STREQ(acBuf, "1234567");
    EXPECT_NE(ProcessMemcpyS(acBuf, sizeof(acBuf), "123456789", 9), 0);
    EXPECT_EQ(std::string(acBuf, 8), std::string(8, '\0'));  // refused copies clear
    EXPECT_NE(ProcessMemcpyS(acBuf, sizeof(acBuf), nullptr, 4), 0);
    EXPECT_NE(ProcessMemcpyS(acBuf, sizeof(acBuf), "1234", -1), 0);

    // Returns the number of characters written, 5 for "ab-42". "12345678" needs 9 bytes with its
    // terminator, so the call returns -1 and leaves an empty string.
    EXPECT_EQ(ProcessSprintfS(acBuf, sizeof(acBuf), "%s-%d", "ab", 42), 5);
    EXPECT_STREQ(acBuf, "ab-42");
    EXPECT_EQ(ProcessSprintfS(acBuf, sizeof(acBuf), "%s", "12345678"), -1);
    EXPECT_STREQ(acBuf, "");
}

}  // namespace
