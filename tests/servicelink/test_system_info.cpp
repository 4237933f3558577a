/*
 * These tests check the system report and its helpers. SetSystemInfo writes four report files
 * (network cards, routes, operating system and proxy) into a folder, replacing earlier copies,
 * with mode 600 under any umask, and leaves no child process behind. Folder paths are
 * canonicalized from their text alone and capped at 260 characters. Commands are run split at
 * blanks without a shell. The operating system and browser lines come from a settings tree on
 * disk, which SystemInfoTree points the host at and unsets afterwards. LogSince reads the log from
 * the global ClientLogEnv to confirm that failures appear as UI ERROR lines.
 */
#include "servicelink/system_info.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_mode.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/temp_dir.h"
#include "common/text_count.h"
#include "host/host_settings.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"

namespace {

// Registering at static initialization gives every test the "sysinfo" client log. Google Test
// takes ownership of the environment object.
const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("sysinfo"));

// The log lines written since it was made; HasError: they hold the text as a UI ERROR line.
class LogSince : public ClientLogSince {
public:
    // Only the first occurrence of the text is checked. The line holding it must begin with the
    // 16-character prefix "[ UI     ERROR  "; if the text first appears on some other line, the
    // result is false.
    bool HasError(const std::string &strText) const {
        const std::string strLog = Text();
        const size_t uvAt = strLog.find(strText);
        if (uvAt == std::string::npos) {
            return false;
        }
        // Searching backwards from the match finds the start of its line. If npos is returned, the
        // text is on the first line and the comparison starts at 0. For "a\n[ UI     ERROR  X" and
        // the text "X", uvLine is 1 and the prefix is compared from 2.
        const size_t uvLine = strLog.rfind('\n', uvAt);
        return strLog.compare(uvLine == std::string::npos ? 0 : uvLine + 1, 16,
                              "[ UI     ERROR  ") == 0;
    }
};

// The system's product name as the os-release file gives it.
std::string PrettyName() {
    // /etc/os-release is tried first and /usr/lib/os-release second. A file that is missing or
    // empty reads as empty text and moves on to the next one.
    for (const char *pscFile : {"/etc/os-release", "/usr/lib/os-release"}) {
        const std::string strText = ReadAll(pscFile);
        const size_t uvAt = strText.find("PRETTY_NAME=");
        if (strText.empty()) {
            continue;
        }
        // A readable file without PRETTY_NAME gives "Linux" rather than trying the second file.
        if (uvAt == std::string::npos) {
            return "Linux";
        }
        // The value runs from just after the 12-character "PRETTY_NAME=" to the end of its line.
        // If no newline follows, find returns npos and substr stops at the end of the text.
        std::string strValue = strText.substr(uvAt + 12, strText.find('\n', uvAt) - uvAt - 12);
        // Only the first and last characters are dropped, on the assumption that a leading quote
        // has a matching closing quote. For example, "Some OS 1" in quotes becomes Some OS 1.
        if (strValue.size() >= 2 && (strValue[0] == '"' || strValue[0] == '\'')) {
            strValue = strValue.substr(1, strValue.size() - 2);
        }
        return strValue;
    }
    // Neither file is readable, so the expected name is empty.
    return "";
}

// No proxy variable set, the system's own settings, for the life of the object.
class NoProxyEnvironment {
public:
    NoProxyEnvironment() {
        // A null tree sends settings reads to the system's own store rather than a test tree.
        HostSettingsTreeSet(nullptr);
        // One EnvGuard with a null value is created for each proxy variable, in both lower and
        // upper case. Together they keep all of them unset.
        for (const char *pscName : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY",
                                    "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            m_vGuards.emplace_back(new EnvGuard(pscName, nullptr));
        }
    }

private:
    // The guards are owned through unique_ptr, so each is destroyed along with this object.
    std::vector<std::unique_ptr<EnvGuard>> m_vGuards;
};

// No child of this process is left, reaped or not.
bool NoChildLeft() {
    int iStatus = 0;
    // waitpid(-1, WNOHANG) fails with ECHILD only when the process has no children at all. A
    // running child returns 0 and an unreaped one returns its pid, and both make this false.
    return waitpid(-1, &iStatus, WNOHANG) == -1 && errno == ECHILD;
}

using SystemInfo = TempDirTest;

// SetSystemInfo is run twice over stale files. Both runs must leave one fresh report per file,
// which proves files are replaced rather than appended to.
TEST_F(SystemInfo, TheFourFilesHoldOneCompleteReportEach) {
    NoProxyEnvironment stEnv;
    // An earlier report's files are replaced, not added to.
    WriteAll(Path("route_info.txt"), "stale route\n");
    WriteAll(Path("netcard_info.txt"), "stale netcard\n");
    for (int iRun = 0; iRun < 2; ++iRun) {
        ASSERT_EQ(0, SetSystemInfo(m_strDir.c_str()));
        EXPECT_TRUE(NoChildLeft());
        const std::string strNetcard = ReadAll(Path("netcard_info.txt"));
        // Exactly one loopback block ": lo: <" shows the network-card output was written once.
        EXPECT_EQ(1u, Occurrences(strNetcard, ": lo: <")) << strNetcard;
        EXPECT_EQ(std::string::npos, strNetcard.find("stale"));
        const std::string strRoute = ReadAll(Path("route_info.txt"));
        EXPECT_NE(std::string::npos, strRoute.find(" dev lo ")) << strRoute;
        EXPECT_EQ(std::string::npos, strRoute.find("stale"));
        struct utsname stName;
        ASSERT_EQ(0, uname(&stName));
        // The operating system file holds the pretty name, CRLF, then the kernel release and
        // version joined by a space, with no trailing newline.
        EXPECT_EQ(PrettyName() + "\r\n" + stName.release + " " + stName.version,
                  ReadAll(Path("operate_system_info.txt")));
        // With no proxy variables and the system settings in use, the proxy file records the type
        // none.
        EXPECT_EQ("proxy type is :none\n", ReadAll(Path("proxy_info.txt")));
    }
    // The folder holds exactly these four files and nothing else.
    EXPECT_EQ((std::vector<std::string>{"netcard_info.txt", "operate_system_info.txt",
                                        "proxy_info.txt", "route_info.txt"}),
              FolderEntries(m_strDir));
}

// The files go into a report of the user's own: whatever the process's mask, and whatever an
// earlier report's files (or another program) left their modes at, each is the user's alone.
TEST_F(SystemInfo, EachFileIsTheUsersAloneWhateverTheMask) {
    NoProxyEnvironment stEnv;
    std::vector<std::string> vFiles;
    for (const char *pscFile :
         {"netcard_info.txt", "route_info.txt", "operate_system_info.txt", "proxy_info.txt"}) {
        vFiles.push_back(Path(pscFile));
    }
    // For each case, earlier files are left in place and the report is written under that case's
    // umask.
    for (const MaskCase &stCase : kMaskCases) {
        SCOPED_TRACE(stCase.Trace());
        ASSERT_TRUE(stCase.LeaveEarlier(vFiles));
        {
            // The block ends the umask guard right after the call, so FileMode and ReadAll run
            // under the normal mask.
            const UmaskGuard stMask(stCase.uiMask);
            ASSERT_EQ(0, SetSystemInfo(m_strDir.c_str()));
        }
        for (const std::string &strFile : vFiles) {
            // "600" is required even where an earlier file had other modes or the mask would clear
            // owner bits.
            EXPECT_EQ("600", FileMode(strFile)) << strFile;
            // The text "earlier" is gone, so each file was rewritten rather than kept.
            EXPECT_EQ(std::string::npos, ReadAll(strFile).find("earlier")) << strFile;
        }
    }
}

TEST_F(SystemInfo, TheFolderIsTakenInCanonicalForm) {
    NoProxyEnvironment stEnv;
    std::filesystem::create_directories(Path("sub"));
    // "//sub/.././" resolves back to m_strDir itself, so the files must land at the top level and
    // not in sub.
    const std::string strFolder = m_strDir + "//sub/.././";
    ASSERT_EQ(0, SetSystemInfo(strFolder.c_str()));
    EXPECT_EQ((std::vector<std::string>{"netcard_info.txt", "operate_system_info.txt",
                                        "proxy_info.txt", "route_info.txt", "sub"}),
              FolderEntries(m_strDir));
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(Path("sub")));
}

TEST_F(SystemInfo, APathTooLongIsRefusedTouchingNothing) {
    NoProxyEnvironment stEnv;
    // A folder of exactly 260 characters, whose files' paths are all longer than that.
    const std::string strFolder = Path(std::string(260 - m_strDir.size() - 1, 'd'));
    ASSERT_EQ(260u, strFolder.size());
    ASSERT_TRUE(std::filesystem::create_directory(strFolder));

    LogSince stLog;
    // One more character, although it names the same folder.
    EXPECT_EQ(1, SetSystemInfo((strFolder + "/").c_str()));
    EXPECT_TRUE(stLog.HasError("[Set system info failed][reason:get valid file path error]"));
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(strFolder));

    // The 260-character folder itself is accepted, so the call returns 0. Each file path inside it
    // is longer than 260, so the operating system step logs a failure and no file is created.
    EXPECT_EQ(0, SetSystemInfo(strFolder.c_str()));
    EXPECT_TRUE(stLog.HasError("[Get OS info failed][reason:get valid file path error]"));
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(strFolder));
    // A null folder returns 1.
    EXPECT_EQ(1, SetSystemInfo(nullptr));

    const std::string strFile = strFolder + "/netcard_info.txt";
    // Every helper given a path over the limit returns 1 and creates nothing. A null path to
    // SysInfoGetRouteList is reported with the same length reason.
    EXPECT_EQ(1u, SysInfoGetInterfaceList(strFile.c_str()));
    EXPECT_TRUE(stLog.HasError("[Get interface list failed][reason:invalid file path length]"));
    EXPECT_EQ(1u, SysInfoGetRouteList(nullptr));
    EXPECT_TRUE(stLog.HasError("[Get route list failed][reason:invalid file path length]"));
    EXPECT_EQ(1u, SysInfoAppendIpconfig(strFile.c_str(), 0));
    EXPECT_EQ(1u, SysInfoAppendRoutePrint(strFile.c_str(), 0));
    EXPECT_EQ(1u, SysInfoCreateEmptyFile(strFile.c_str()));
    EXPECT_EQ(1u, SysInfoGetIeVersion(strFile.c_str()));
    EXPECT_EQ(1u, ProcessGetOsInfo(strFile.c_str()));
    EXPECT_EQ(std::vector<std::string>{}, FolderEntries(strFolder));
}

// SysInfoGetInterfaceList overwrites its file. SysInfoAppendIpconfig appends when its flag is 1
// and overwrites when it is 0, as the counts of ": lo: <" going 1, 2, 1 show.
TEST_F(SystemInfo, CommandsReplaceOrAppendTheirFile) {
    const std::string strNetcard = Path("netcard.txt");
    WriteAll(strNetcard, "before\n");
    ASSERT_EQ(0u, SysInfoGetInterfaceList(strNetcard.c_str()));
    const std::string strOnce = ReadAll(strNetcard);
    EXPECT_EQ(1u, Occurrences(strOnce, ": lo: <"));
    EXPECT_EQ(std::string::npos, strOnce.find("before"));

    ASSERT_EQ(0u, SysInfoAppendIpconfig(strNetcard.c_str(), 1));
    EXPECT_EQ(2u, Occurrences(ReadAll(strNetcard), ": lo: <"));
    ASSERT_EQ(0u, SysInfoAppendIpconfig(strNetcard.c_str(), 0));
    EXPECT_EQ(1u, Occurrences(ReadAll(strNetcard), ": lo: <"));

    const std::string strRoute = Path("route.txt");
    ASSERT_EQ(0u, SysInfoGetRouteList(strRoute.c_str()));
    const std::string strTable = ReadAll(strRoute);
    ASSERT_FALSE(strTable.empty());
    ASSERT_EQ(0u, SysInfoAppendRoutePrint(strRoute.c_str(), 1));
    // Appending the route print once more exactly doubles the size, since the same table is
    // written a second time.
    EXPECT_EQ(2 * strTable.size(), ReadAll(strRoute).size());

    // The command's folder is missing: nothing ran, nothing to report but the result.
    EXPECT_EQ(1u, SysInfoGetRouteList(Path("missing/route.txt").c_str()));
    EXPECT_EQ(1u, SysInfoAppendRoutePrint(Path("missing/route.txt").c_str(), 0));
    EXPECT_TRUE(NoChildLeft());
}

TEST_F(SystemInfo, TheToolIsFoundInTheSystemFoldersOffTheSearchPath) {
    NoProxyEnvironment stEnv;
    const std::string strEmptyBin = Path("bin");
    std::filesystem::create_directories(strEmptyBin);
    // PATH points only at an empty folder for this scope, so the network and route tools must be
    // found outside the search path.
    EnvGuard stPath("PATH", strEmptyBin.c_str());
    ASSERT_EQ(0, SetSystemInfo(m_strDir.c_str()));
    EXPECT_EQ(1u, Occurrences(ReadAll(Path("netcard_info.txt")), ": lo: <"));
    EXPECT_NE(std::string::npos, ReadAll(Path("route_info.txt")).find(" dev lo "));
}

// One command line for SysInfoRunCommand and the result expected from it.
struct RunCase {
    const char *pscLine;
    uint32_t uiResult;
};

TEST_F(SystemInfo, RunCommandSplitsAtBlanksWithoutAShell) {
    const std::string strA = Path("a");
    const std::string strB = Path("b");
    // Leading and trailing blanks are ignored, and runs of spaces and tabs separate arguments. "
    // touch\t<a>  <b> " runs touch with the two paths, creating both files.
    const std::string strTouch = " touch\t" + strA + "  " + strB + " ";
    ASSERT_EQ(0u, SysInfoRunCommand(strTouch.c_str()));
    EXPECT_TRUE(std::filesystem::exists(strA));
    EXPECT_TRUE(std::filesystem::exists(strB));
    // A shell would have made a file of the redirection; here ">" is only an argument of echo.
    const std::string strEcho = "echo hi > " + Path("shell");
    const std::string strMissing = "no-such-program-" + std::to_string(getpid()) + " x";
    // "false" returns 0, so the result reflects whether the program started, not its exit status.
    // A missing program, an empty line, a line of blanks and a null pointer each return 1.
    const RunCase astCases[] = {
        {strEcho.c_str(), 0}, {"false", 0}, {strMissing.c_str(), 1}, {"", 1},
        {" \t ", 1},          {nullptr, 1},
    };
    for (const RunCase &stCase : astCases) {
        EXPECT_EQ(stCase.uiResult, SysInfoRunCommand(stCase.pscLine))
            << (stCase.pscLine != nullptr ? stCase.pscLine : "(null)");
    }
    // No "shell" file exists, so ">" reached echo as a plain argument and no redirection happened.
    EXPECT_FALSE(std::filesystem::exists(Path("shell")));
    EXPECT_TRUE(NoChildLeft());
}

// ---- Files from the settings store ----

class SystemInfoTree : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_TRUE(m_stTree.Create("sysinfo-tree"));
        // HostSettingsTreeSet points settings reads at the new tree. TearDown sets it back to null
        // so later tests read the system settings.
        HostSettingsTreeSet(m_stTree.Dir().c_str());
    }
    void TearDown() override { HostSettingsTreeSet(nullptr); }

    void Value(const std::string &strKey, const std::string &strFile, const std::string &strText) {
        const std::string strDir = m_stTree.Dir() + "/machine/" + strKey;
        std::filesystem::create_directories(strDir);
        WriteAll(strDir + "/" + strFile, strText);
    }
    // Removing the machine and users subtrees gives each table row an empty store.
    void Clear() {
        std::filesystem::remove_all(m_stTree.Dir() + "/machine");
        std::filesystem::remove_all(m_stTree.Dir() + "/users");
    }

    TempDir m_stTree;
};

// Key paths under machine/ where Value stores the operating system values (kVersionKey) and the
// browser values (kBrowserKey).
constexpr char kVersionKey[] = "SOFTWARE/Microsoft/Windows NT/CurrentVersion";
constexpr char kBrowserKey[] = "SOFTWARE/Microsoft/Internet Explorer";

struct OsCase {
    const char *pscName;
    const char *pscProduct;  // null: no such value
    const char *pscBuild;
    // bKey makes the key exist even when neither value does, by writing an unrelated "Other.str"
    // value.
    bool bKey;
    uint32_t uiResult;
    const char *pscFile;
    const char *pscLog;
};

// The operating system file keeps whatever was written before a failure. With both values present,
// it holds the product, CRLF, then the build. With no build, it keeps the product line and CRLF,
// and the result is 1. With no product or no key, it is empty.
TEST_F(SystemInfoTree, OperatingSystemFileKeepsWhatWasWrittenBeforeAFailure) {
    const OsCase astCases[] = {
        {"both values", "Fixture OS 1", "6.1.0 #1 SMP", true, 0, "Fixture OS 1\r\n6.1.0 #1 SMP",
         nullptr},
        {"no build", "Fixture OS 1", nullptr, true, 1, "Fixture OS 1\r\n",
         "[Process get OS info][get os info, current build read failed]"},
        {"no product name", nullptr, "6.1.0", true, 1, "",
         "[Process get OS info][get os info failed][reason: productName read failed]"},
        {"no key", nullptr, nullptr, false, 1, "",
         "[Process get OS info][get os info failed][reason: regedit open failed]"},
    };
    const std::string strFile = Path("operate_system_info.txt");
    for (const OsCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        Clear();
        if (stCase.bKey) {
            Value(kVersionKey, "Other.str", "x");
        }
        if (stCase.pscProduct != nullptr) {
            Value(kVersionKey, "ProductName.str", stCase.pscProduct);
        }
        if (stCase.pscBuild != nullptr) {
            Value(kVersionKey, "BuildLabEx.str", stCase.pscBuild);
        }
        // "old" is seeded before each run and never appears in the expected text, so the file is
        // truncated before any value is read.
        WriteAll(strFile, "old");
        LogSince stLog;
        EXPECT_EQ(stCase.uiResult, ProcessGetOsInfo(strFile.c_str()));
        EXPECT_EQ(stCase.pscFile, ReadAll(strFile));
        if (stCase.pscLog != nullptr) {
            EXPECT_TRUE(stLog.HasError(stCase.pscLog)) << stLog.Text();
        }
    }
    LogSince stLog;
    // The file cannot be opened in a missing folder, so the call returns 1 and logs the open
    // failure.
    EXPECT_EQ(1u, ProcessGetOsInfo(Path("missing/os.txt").c_str()));
    EXPECT_TRUE(
        stLog.HasError("[Process get OS info][get os info failed][reason: file open failed]"));
    EXPECT_EQ(1u, ProcessGetOsInfo(nullptr));
}

struct BrowserCase {
    const char *pscName;
    const char *pscVersion;  // null: no such value
    const char *pscSvcVersion;
    bool bKey;
    uint32_t uiResult;
    const char *pscFile;
};

// Version wins over svcVersion. A Version starting with "9.11" writes nothing and still returns 0.
// svcVersion is used only when Version is absent. With neither value, or no key, the call writes
// the failure text and returns 1.
TEST_F(SystemInfoTree, BrowserVersionLine) {
    const BrowserCase astCases[] = {
        {"version", "8.0.7601", "11.0.1", true, 0, "8.0.7601"},
        {"version of the 9.11 series", "9.11.19041", "11.0.1", true, 0, ""},
        {"service version only", nullptr, "11.2.3", true, 0, "11.2.3"},
        {"neither", nullptr, nullptr, true, 1, "get ie info failed \n\r"},
        {"no key", nullptr, nullptr, false, 1, "get ie info failed \n\r"},
    };
    const std::string strFile = Path("proxy_info.txt");
    for (const BrowserCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        Clear();
        if (stCase.bKey) {
            Value(kBrowserKey, "Other.str", "x");
        }
        if (stCase.pscVersion != nullptr) {
            Value(kBrowserKey, "Version.str", stCase.pscVersion);
        }
        if (stCase.pscSvcVersion != nullptr) {
            Value(kBrowserKey, "svcVersion.str", stCase.pscSvcVersion);
        }
        WriteAll(strFile, "old");
        EXPECT_EQ(stCase.uiResult, SysInfoGetIeVersion(strFile.c_str()));
        EXPECT_EQ(stCase.pscFile, ReadAll(strFile));
    }
    // The failure text is 21 bytes long and ends in "\n" followed by "\r", in that order.
    EXPECT_EQ(21u, std::strlen("get ie info failed \n\r"));
    EXPECT_EQ(1u, SysInfoGetIeVersion(nullptr));
}

TEST_F(SystemInfoTree, ProxyFileKeepsTheBrowserLineWhenTheDiscoveryFails) {
    // The user's profile exists but has no connection settings: the discovery fails.
    EnvGuard stHome("HOME", "/home/tester");
    Value("SOFTWARE/Microsoft/Windows NT/CurrentVersion/ProfileList/S-1", "ProfileImagePath.str",
          "/home/tester");
    // SysInfoCollect still returns 0, and the proxy file holds only the browser failure line,
    // since the tree has no browser values.
    ASSERT_EQ(0u, SysInfoCollect(m_strDir.c_str()));
    EXPECT_EQ("get ie info failed \n\r", ReadAll(Path("proxy_info.txt")));
    // A null folder returns 1 from both SysInfoCollect and SysInfoWriteFiles.
    EXPECT_EQ(1u, SysInfoCollect(nullptr));
    EXPECT_EQ(1u, SysInfoWriteFiles(nullptr));
}

// ---- Helpers nothing in the client calls ----

TEST_F(SystemInfo, AppendFileCopiesTheWholeSourceInBlocks) {
    const std::string strDest = Path("dest.txt");
    const std::string strSrc = Path("src.bin");
    std::string strData;
    // 10000 bytes of (i * 7 + i / 256) cut to char form a pattern that shifts every 256 bytes. A
    // block dropped, repeated or misplaced therefore changes the result.
    for (int i = 0; i < 10000; ++i) {
        strData.push_back(static_cast<char>(i * 7 + i / 256));
    }
    WriteAll(strDest, "head\n");
    WriteAll(strSrc, strData);
    // SysInfoAppendFile reports success as 1 and failure as 0, the reverse of the other helpers.
    EXPECT_EQ(1u, SysInfoAppendFile(strDest.c_str(), strSrc.c_str()));
    EXPECT_EQ("head\n" + strData, ReadAll(strDest));

    const std::string strNew = Path("new.txt");
    EXPECT_EQ(1u, SysInfoAppendFile(strNew.c_str(), strSrc.c_str()));
    EXPECT_EQ(strData, ReadAll(strNew));
    struct stat stInfo;
    ASSERT_EQ(0, stat(strNew.c_str(), &stInfo));
    // A destination that did not exist is created with mode 0600.
    EXPECT_EQ(0600u, stInfo.st_mode & 0777u);

    // A missing source returns 0 and leaves the destination as it was.
    EXPECT_EQ(0u, SysInfoAppendFile(strDest.c_str(), Path("missing.bin").c_str()));
    EXPECT_EQ("head\n" + strData, ReadAll(strDest));
    EXPECT_EQ(0u, SysInfoAppendFile(Path("missing/dest.txt").c_str(), strSrc.c_str()));
    EXPECT_EQ(0u, SysInfoAppendFile(nullptr, strSrc.c_str()));
    EXPECT_EQ(0u, SysInfoAppendFile(strDest.c_str(), nullptr));
}

TEST_F(SystemInfo, CreateEmptyFile) {
    const std::string strFile = Path("f.txt");
    WriteAll(strFile, "content");
    // An existing file is cut to zero length, and a new one is created. A missing folder or a null
    // path returns 1.
    EXPECT_EQ(0u, SysInfoCreateEmptyFile(strFile.c_str()));
    EXPECT_EQ("", ReadAll(strFile));
    EXPECT_EQ(0u, SysInfoCreateEmptyFile(Path("g.txt").c_str()));
    EXPECT_TRUE(std::filesystem::exists(Path("g.txt")));
    EXPECT_EQ(1u, SysInfoCreateEmptyFile(Path("missing/g.txt").c_str()));
    EXPECT_EQ(1u, SysInfoCreateEmptyFile(nullptr));
}

TEST(SystemInfoHelpers, UserLogFolderIsTheLogWritersFolder) {
    char acDir[260] = "old";
    ASSERT_EQ(0u, SysInfoGetUserLogDir(acDir, sizeof(acDir)));
    // The folder is the log folder under ClientLogEnv::AppData(), written into the caller's
    // buffer.
    EXPECT_EQ(ClientLogEnv::AppData() + "/Norvane/log", acDir);
    char acTiny[8] = "old";
    // An 8-byte buffer is too small, so the call returns 1 and leaves the buffer empty rather than
    // holding a partial path. A null buffer also returns 1.
    EXPECT_EQ(1u, SysInfoGetUserLogDir(acTiny, sizeof(acTiny)));
    EXPECT_STREQ("", acTiny);
    EXPECT_EQ(1u, SysInfoGetUserLogDir(nullptr, 10));
}

TEST(SystemInfoHelpers, CodePageConversionsRoundTrip) {
    const char *pscUtf8 = "\xe4\xb8\xad\xe6\x96\x87 ok";
    char *pscGbk = nullptr;
    uint32_t uiGbkLen = 0;
    // Each conversion returns a newly allocated buffer and its length, which the caller releases
    // with QEL_Free.
    ASSERT_EQ(0u, ProcessUtf8ToGbk(pscUtf8, static_cast<uint32_t>(std::strlen(pscUtf8)), &pscGbk,
                                   &uiGbkLen));
    ASSERT_NE(nullptr, pscGbk);
    // The ASCII tail " ok" passes through unchanged; only the leading bytes are converted.
    EXPECT_EQ(std::string("\xd6\xd0\xce\xc4 ok"), std::string(pscGbk, uiGbkLen));
    char *pscBack = nullptr;
    uint32_t uiBackLen = 0;
    ASSERT_EQ(0u, ProcessGbkToUtf8(pscGbk, uiGbkLen, &pscBack, &uiBackLen));
    ASSERT_NE(nullptr, pscBack);
    EXPECT_EQ(std::string(pscUtf8), std::string(pscBack, uiBackLen));
    EXPECT_EQ(0u, QEL_Free(pscGbk));
    EXPECT_EQ(0u, QEL_Free(pscBack));
}

struct CanonicalCase {
    std::string strPath;
    uint32_t uiResult;
    std::string strWant;
};

// Paths are canonicalized from their text alone. ".." above the root stays at the root, and
// leading ".." in a relative path is kept. A path that reduces to nothing becomes ".". Names made
// of dots other than exactly "." or ".." are left unchanged. Input up to 260 characters is
// accepted and 261 is refused.
TEST(SystemInfoHelpers, CanonicalFormFromTheTextAlone) {
    const CanonicalCase astCases[] = {
        {"/a/b/../c", 0, "/a/c"},
        {"/a/./b//c/", 0, "/a/b/c"},
        {"//x///y", 0, "/x/y"},
        {"/..", 0, "/"},
        {"/../a/..", 0, "/"},
        {"/", 0, "/"},
        {"a/..", 0, "."},
        {"./", 0, "."},
        {"a/../..", 0, ".."},
        {"../../a/./b/..", 0, "../../a"},
        {"a/b/../../../c", 0, "../c"},
        {"..a/.b/...", 0, "..a/.b/..."},
        {"/" + std::string(259, 'x'), 0, "/" + std::string(259, 'x')},
        {"/" + std::string(260, 'x'), 1, ""},
        {"/a/" + std::string(258, '.'), 1, ""},
        {"", 1, ""},
    };
    for (const CanonicalCase &stCase : astCases) {
        // "old" shows that the output is overwritten in every case, and set to empty when the call
        // fails.
        char acOut[SYSINFO_PATH_BUF] = "old";
        EXPECT_EQ(stCase.uiResult, SysInfoCanonicalizePath(stCase.strPath.c_str(), acOut))
            << stCase.strPath;
        EXPECT_EQ(stCase.strWant, acOut) << stCase.strPath;
    }
    char acOut[SYSINFO_PATH_BUF];
    // A null input path or a null output buffer returns 1.
    EXPECT_EQ(1u, SysInfoCanonicalizePath(nullptr, acOut));
    EXPECT_EQ(1u, SysInfoCanonicalizePath("/a", nullptr));
}

}  // namespace
