#include "servicelink/local_helpers.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/host_named_mutex.h"
#include "platform/core/qel_handle.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers_internal.h"

namespace {

// The test program started again as a second client: with this variable set it takes the
// client's mutexes ("c") or the browser agent's ("b") under the given scope, writes the result as
// one byte to the report descriptor and then keeps what it holds until its hold descriptor
// reaches end of file (or it is killed). Format: "<report fd>:<hold fd>:<action>:<scope>".
constexpr char kChildVar[] = "NORVANE_TEST_CLIENT_MUTEX_CHILD";

struct ChildRole {
    ChildRole() {
        const char *pscSpec = std::getenv(kChildVar);
        if (pscSpec == nullptr) {
            return;
        }
        int iReport = -1;
        int iHold = -1;
        char cAction = 0;
        int iScopeAt = 0;
        if (std::sscanf(pscSpec, "%d:%d:%c:%n", &iReport, &iHold, &cAction, &iScopeAt) != 3 ||
            iScopeAt == 0 || ProcessMutexScopeSet(pscSpec + iScopeAt) != 0) {
            _exit(2);
        }
        uint32_t uiResult =
            (cAction == 'b') ? ProcessBrowserEnableMutex() : ProcessClientEnableMutex();
        char cResult = static_cast<char>('0' + uiResult);
        if (write(iReport, &cResult, 1) != 1) {
            _exit(3);
        }
        char cByte = 0;
        while (read(iHold, &cByte, 1) > 0) {
        }
        _exit(0);
    }
};
const ChildRole g_stChildRole;

std::string g_strScope;
std::string g_strAppData;

// The runtime's allocator (the log writer's lock), a private application-data folder for the
// log, and a mutex scope of this run.
class RuntimeEnv : public ::testing::Environment {
public:
    void SetUp() override {
        ASSERT_EQ(0u, qelHandleInit());
        ASSERT_EQ(0u, qelMemPtInit());
        ASSERT_EQ(0u, YRX_MemHookInit());
        const char *pscTmp = std::getenv("TMPDIR");
        std::string strTemplate =
            std::string(pscTmp != nullptr && pscTmp[0] != '\0' ? pscTmp : "/tmp") +
            "/nv-local-XXXXXX";
        ASSERT_NE(mkdtemp(&strTemplate[0]), nullptr);
        g_strAppData = strTemplate;
        setenv("APPDATA", g_strAppData.c_str(), 1);
        ASSERT_EQ(DdmLogSetProcessName("NorvaneUI"), 0u);
        ASSERT_EQ(DdmLogInit(), 0u);
        g_strScope = "norvane-test-" + std::to_string(getpid()) + "/";
        ASSERT_EQ(ProcessMutexScopeSet(g_strScope.c_str()), 0u);
    }
    void TearDown() override {
        CrashFilterRemove();
        std::string strCommand = "rm -rf '" + g_strAppData + "'";
        EXPECT_EQ(std::system(strCommand.c_str()), 0);
    }
};
const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new RuntimeEnv);

std::string ReadAll(const std::string &strPath) {
    std::ifstream stIn(strPath, std::ios::binary);
    std::stringstream stText;
    stText << stIn.rdbuf();
    return stText.str();
}

// Everything the client's log files hold so far.
std::string LogText() {
    std::string strDir = g_strAppData + "/Norvane/log";
    std::string strText;
    DIR *pstDir = opendir(strDir.c_str());
    if (pstDir == nullptr) {
        return strText;
    }
    while (struct dirent *pstEntry = readdir(pstDir)) {
        std::string strName = pstEntry->d_name;
        if (strName.rfind("Norvane_NorvaneUI_", 0) == 0) {
            strText += ReadAll(strDir + "/" + strName);
        }
    }
    closedir(pstDir);
    return strText;
}

bool LogHas(const std::string &strText) {
    return LogText().find(strText) != std::string::npos;
}

// Sets or clears an environment variable for the life of the object.
class EnvVar {
public:
    EnvVar(const char *pscName, const char *pscValue) : m_strName(pscName) {
        const char *pscOld = std::getenv(pscName);
        m_bHad = pscOld != nullptr;
        if (m_bHad) {
            m_strOld = pscOld;
        }
        if (pscValue != nullptr) {
            setenv(pscName, pscValue, 1);
        } else {
            unsetenv(pscName);
        }
    }
    ~EnvVar() {
        if (m_bHad) {
            setenv(m_strName.c_str(), m_strOld.c_str(), 1);
        } else {
            unsetenv(m_strName.c_str());
        }
    }

private:
    std::string m_strName;
    std::string m_strOld;
    bool m_bHad = false;
};

// A second client process running the child role.
class ClientChild {
public:
    explicit ClientChild(char cAction) {
        // Only this child gets the two ends it uses, so other children never keep them open.
        int aiReport[2];
        int aiHold[2];
        if (pipe2(aiReport, O_CLOEXEC) != 0 || pipe2(aiHold, O_CLOEXEC) != 0) {
            return;
        }
        // Everything the child needs is prepared before the fork.
        std::string strSpec = std::string(kChildVar) + "=" + std::to_string(aiReport[1]) + ":" +
                              std::to_string(aiHold[0]) + ":" + cAction + ":" + g_strScope;
        std::vector<char *> vEnv;
        for (char **ppscVar = environ; *ppscVar != nullptr; ++ppscVar) {
            vEnv.push_back(*ppscVar);
        }
        vEnv.push_back(&strSpec[0]);
        vEnv.push_back(nullptr);
        m_iPid = fork();
        if (m_iPid == 0) {
            fcntl(aiReport[1], F_SETFD, 0);
            fcntl(aiHold[0], F_SETFD, 0);
            char *apscArgs[] = {const_cast<char *>("/proc/self/exe"), nullptr};
            execve("/proc/self/exe", apscArgs, vEnv.data());
            _exit(4);
        }
        close(aiReport[1]);
        close(aiHold[0]);
        m_iReport = aiReport[0];
        m_iHold = aiHold[1];
    }
    ~ClientChild() {
        Release();
        if (m_iReport >= 0) {
            close(m_iReport);
        }
    }
    // The child's result, or -1 when it reported nothing.
    int32_t Result() {
        char cResult = 0;
        ssize_t iGot = -1;
        do {
            iGot = read(m_iReport, &cResult, 1);
        } while (iGot < 0 && errno == EINTR);
        return (iGot == 1) ? cResult - '0' : -1;
    }
    void Release() {
        if (m_iHold >= 0) {
            close(m_iHold);
            m_iHold = -1;
        }
        Reap();
    }
    void Kill() {
        if (m_iPid > 0) {
            kill(m_iPid, SIGKILL);
        }
        Reap();
    }

private:
    void Reap() {
        if (m_iPid > 0) {
            int iStatus = 0;
            while (waitpid(m_iPid, &iStatus, 0) < 0 && errno == EINTR) {
            }
            m_iPid = -1;
        }
    }
    pid_t m_iPid = -1;
    int m_iReport = -1;
    int m_iHold = -1;
};

const char *const kClientNames[] = {PROCESS_CLIENT_MUTEX_1, PROCESS_CLIENT_MUTEX_2,
                                    PROCESS_CLIENT_MUTEX_3};

// Whether some process holds the mutex of this run's scope (checked by taking it briefly).
bool Held(const char *pscName) {
    HostNamedMutex hMutex = HOST_NAMED_MUTEX_NONE;
    int32_t iResult = HostNamedMutexCreate((g_strScope + pscName).c_str(), &hMutex);
    if (iResult == HOST_NAMED_MUTEX_CREATED) {
        HostNamedMutexClose(hMutex);
    }
    return iResult == HOST_NAMED_MUTEX_EXISTS;
}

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
    EXPECT_EQ(ProcessClientEnableMutex(), 0u);
    ProcessClientDisableMutex();
}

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
        EXPECT_EQ(HostNamedMutexClose(hOther), 0);
    }
}

TEST(ClientMutex, SecondCallKeepsTheFirstCallsMutexes) {
    ASSERT_EQ(ProcessClientEnableMutex(), 0u);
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

TEST(BrowserMutex, ProbeAndRelease) {
    ASSERT_EQ(ProcessBrowserEnableMutex(), 0u);
    EXPECT_TRUE(LogHas("[Process browser enable mutex][create ZERedav Instance OK!]"));
    EXPECT_TRUE(Held(PROCESS_BROWSER_MUTEX));
    {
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
    ProcessBrowserDisableMutex();

    // An agent holding it in another process.
    ClientChild stAgent('b');
    ASSERT_EQ(stAgent.Result(), 0);
    EXPECT_EQ(ProcessBrowserEnableMutex(), 1u);
    stAgent.Release();
    EXPECT_EQ(ProcessBrowserEnableMutex(), 0u);
    ProcessBrowserDisableMutex();
}

TEST(LocalPaths, ClientFoldersUnderAppData) {
    char acBuf[PROCESS_PATH_LEN];
    ASSERT_EQ(ProcessGetAppDataPath(acBuf), 0u);
    EXPECT_EQ(std::string(acBuf), g_strAppData);
    EXPECT_EQ(ProcessGetAppDataPath(nullptr), 1u);

    const char *pscProfile = ProcessGetProfilePath();
    ASSERT_NE(pscProfile, nullptr);
    EXPECT_EQ(std::string(pscProfile), g_strAppData + "/Norvane/config");
    EXPECT_TRUE(LogHas("[Process get profile path][succeed][profile path is " + g_strAppData +
                       "/Norvane/config]"));

    char acLog[1024];
    std::memset(acLog, 'x', sizeof(acLog));
    ASSERT_EQ(ProcessGetLogDir(acLog, sizeof(acLog)), 0u);
    EXPECT_EQ(std::string(acLog), g_strAppData + "/Norvane/log");
    for (size_t i = std::strlen(acLog); i < sizeof(acLog); ++i) {
        ASSERT_EQ(acLog[i], '\0') << i;  // cleared first
    }
    EXPECT_EQ(ProcessGetLogDir(nullptr, 16), 1u);
}

TEST(LocalPaths, FoldersThatDoNotFit) {
    // The log folder does not fit the caller's buffer: empty, and reported.
    char acSmall[8] = "xxxxxxx";
    EXPECT_EQ(ProcessGetLogDir(acSmall, sizeof(acSmall)), 1u);
    EXPECT_EQ(acSmall[0], '\0');

    // The application-data folder fits, the client's folder below it does not.
    const std::string strDeep = "/" + std::string(250, 'd');
    {
        EnvVar stAppData("APPDATA", strDeep.c_str());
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
        EnvVar stAppData("APPDATA", strTooDeep.c_str());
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
        EnvVar stAll("LC_ALL", stCase.pscLocale);
        EXPECT_EQ(ProcessGetUiLanguage(), stCase.uiWant) << stCase.pscLocale;
    }
}

TEST(WindowLog, TextIsWrittenLiterally) {
    EXPECT_EQ(ProcessWriteLog(0, 3, "[Ui][100%s done %d%% %n]"), 0);
    EXPECT_TRUE(LogHas("[ UI     ERROR  "));
    EXPECT_TRUE(LogHas("] [Ui][100%s done %d%% %n]\r\n"));

    // The module and level choose the line's header and filter.
    EXPECT_EQ(ProcessWriteLog(19, 1, "[Cfm][info line]"), 0);
    EXPECT_TRUE(LogHas("[ CFM    INFO   "));
    EXPECT_EQ(ProcessWriteLog(0, 0, "[Ui][debug line]"), 0);
    EXPECT_FALSE(LogHas("[Ui][debug line]"));
    EXPECT_EQ(ProcessWriteLog(27, 3, "[Ui][bad module]"), 0);
    EXPECT_EQ(ProcessWriteLog(-1, 3, "[Ui][negative module]"), 0);
    EXPECT_EQ(ProcessWriteLog(0, 4, "[Ui][bad level]"), 0);
    EXPECT_EQ(ProcessWriteLog(0, 3, nullptr), 0);
    std::string strLog = LogText();
    EXPECT_EQ(strLog.find("bad module"), std::string::npos);
    EXPECT_EQ(strLog.find("negative module"), std::string::npos);
    EXPECT_EQ(strLog.find("bad level"), std::string::npos);
    EXPECT_EQ(strLog.find("(null)"), std::string::npos);
}

TEST(BoundedFunctions, ResultsOfTheRuntime) {
    char acBuf[8];
    EXPECT_EQ(ProcessMemsetS(acBuf, sizeof(acBuf), 'a', sizeof(acBuf)), 0);
    EXPECT_EQ(std::string(acBuf, 8), "aaaaaaaa");
    EXPECT_NE(ProcessMemsetS(acBuf, sizeof(acBuf), 'b', 9), 0);
    EXPECT_NE(ProcessMemsetS(nullptr, 8, 0, 8), 0);
    EXPECT_NE(ProcessMemsetS(acBuf, -1, 0, 8), 0);

    EXPECT_EQ(ProcessMemcpyS(acBuf, sizeof(acBuf), "1234567", 8), 0);
    EXPECT_STREQ(acBuf, "1234567");
    EXPECT_NE(ProcessMemcpyS(acBuf, sizeof(acBuf), "123456789", 9), 0);
    EXPECT_EQ(std::string(acBuf, 8), std::string(8, '\0'));  // refused copies clear
    EXPECT_NE(ProcessMemcpyS(acBuf, sizeof(acBuf), nullptr, 4), 0);
    EXPECT_NE(ProcessMemcpyS(acBuf, sizeof(acBuf), "1234", -1), 0);

    EXPECT_EQ(ProcessSprintfS(acBuf, sizeof(acBuf), "%s-%d", "ab", 42), 5);
    EXPECT_STREQ(acBuf, "ab-42");
    EXPECT_EQ(ProcessSprintfS(acBuf, sizeof(acBuf), "%s", "12345678"), -1);
    EXPECT_STREQ(acBuf, "");
}

}  // namespace
