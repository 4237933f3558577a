#include "host/host_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/env_guard.h"
#include "common/temp_dir.h"

namespace {

struct AppDataCase {
    const char *pscAppData;
    const char *pscXdg;
    const char *pscHome;
    const char *pscWant;
};

TEST(HostFolder, AppDataFolderPrecedence) {
    const AppDataCase astCases[] = {
        {"/a/roaming", "/x/config", "/home/u", "/a/roaming"},
        {"", "/x/config", "/home/u", "/x/config"},
        {nullptr, "/x/config", "/home/u", "/x/config"},
        {nullptr, "relative/config", "/home/u", "/home/u/.config"},
        {nullptr, nullptr, "/home/u", "/home/u/.config"},
        {nullptr, "", "/home/v", "/home/v/.config"},
    };
    for (const AppDataCase &stCase : astCases) {
        EnvGuard stA("APPDATA", stCase.pscAppData);
        EnvGuard stX("XDG_CONFIG_HOME", stCase.pscXdg);
        EnvGuard stH("HOME", stCase.pscHome);
        char acDir[260];
        ASSERT_EQ(0, HostAppDataDirGet(acDir, sizeof(acDir)));
        EXPECT_STREQ(stCase.pscWant, acDir);
    }
}

TEST(HostFolder, AppDataFolderTooLongForTheBufferIsRefused) {
    EnvGuard stA("APPDATA", "/a/very/long/folder/name");
    char acDir[8] = "old";
    EXPECT_EQ(-1, HostAppDataDirGet(acDir, sizeof(acDir)));
    EXPECT_STREQ("", acDir);
}

mode_t ModeOf(const std::string &strPath) {
    struct stat stInfo;
    return lstat(strPath.c_str(), &stInfo) == 0 ? (stInfo.st_mode & 07777) : 0;
}

// What XDG_RUNTIME_DIR is, and where the runtime folder must then be.
struct RuntimeCase {
    const char *pscWhat;
    const char *pscXdg;   // under the case's folder; null: unset
    mode_t uiXdgMode;     // the folder made for it, 0: none
    const char *pscWant;  // under the case's folder
};

TEST(HostFolder, RuntimeFolderIsTheUsersOwnAndNobodyElsesToEnter) {
    const RuntimeCase astCases[] = {
        {"a private runtime folder", "run", 0700, "run/Norvane"},
        {"none set", nullptr, 0, "appdata/Norvane/run"},
        {"one others may enter", "run", 0711, "appdata/Norvane/run"},
        {"one others may write", "run", 0777, "appdata/Norvane/run"},
        {"a missing one", "run", 0, "appdata/Norvane/run"},
        {"a relative one", "", 0, "appdata/Norvane/run"},
    };
    for (const RuntimeCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        TempDir stDir("runtime");
        ASSERT_TRUE(stDir.Made());
        if (stCase.uiXdgMode != 0) {
            ASSERT_EQ(0, mkdir(stDir.Path(stCase.pscXdg).c_str(), 0700));
            ASSERT_EQ(0, chmod(stDir.Path(stCase.pscXdg).c_str(), stCase.uiXdgMode));
        }
        const std::string strXdg = stCase.pscXdg == nullptr   ? std::string()
                                   : stCase.pscXdg[0] == '\0' ? std::string("run")
                                                              : stDir.Path(stCase.pscXdg);
        EnvGuard stX("XDG_RUNTIME_DIR", stCase.pscXdg != nullptr ? strXdg.c_str() : nullptr);
        // The application-data folder does not exist yet: it is made on the way.
        EnvGuard stA("APPDATA", stDir.Path("appdata").c_str());
        char acDir[PATH_MAX];
        ASSERT_EQ(0, HostRuntimeDirGet(acDir, sizeof(acDir)));
        EXPECT_EQ(stDir.Path(stCase.pscWant), acDir);
        EXPECT_EQ(0700u, ModeOf(acDir));
        // Asked again, the same folder.
        ASSERT_EQ(0, HostRuntimeDirGet(acDir, sizeof(acDir)));
        EXPECT_EQ(stDir.Path(stCase.pscWant), acDir);
    }
}

TEST(HostFolder, ARuntimeFolderOthersCouldReachIsMadePrivateOrRefused) {
    TempDir stDir("runtime");
    ASSERT_TRUE(stDir.Made());
    EnvGuard stX("XDG_RUNTIME_DIR", nullptr);
    EnvGuard stA("APPDATA", stDir.Path("appdata").c_str());
    const std::string strRun = stDir.Path("appdata/Norvane/run");
    ASSERT_EQ(0, mkdir(stDir.Path("appdata").c_str(), 0755));
    ASSERT_EQ(0, mkdir(stDir.Path("appdata/Norvane").c_str(), 0755));
    // A folder of the user that others may enter loses their rights.
    ASSERT_EQ(0, mkdir(strRun.c_str(), 0700));
    ASSERT_EQ(0, chmod(strRun.c_str(), 0777));
    char acDir[PATH_MAX];
    ASSERT_EQ(0, HostRuntimeDirGet(acDir, sizeof(acDir)));
    EXPECT_EQ(0700u, ModeOf(strRun));
    // A link in its place (to a folder others share, say) is never taken, nor a file.
    ASSERT_EQ(0, rmdir(strRun.c_str()));
    ASSERT_EQ(0, symlink(stDir.Dir().c_str(), strRun.c_str()));
    EXPECT_EQ(-1, HostRuntimeDirGet(acDir, sizeof(acDir)));
    EXPECT_STREQ("", acDir);
    ASSERT_EQ(0, unlink(strRun.c_str()));
    ASSERT_EQ(0, close(open(strRun.c_str(), O_CREAT | O_WRONLY, 0600)));
    EXPECT_EQ(-1, HostRuntimeDirGet(acDir, sizeof(acDir)));
    // Too long for the buffer.
    ASSERT_EQ(0, unlink(strRun.c_str()));
    char acShort[8] = "old";
    EXPECT_EQ(-1, HostRuntimeDirGet(acShort, sizeof(acShort)));
    EXPECT_STREQ("", acShort);
}

TEST(HostFolder, HomeFolderFromHomeElseThePasswordDatabase) {
    struct passwd *pstUser = getpwuid(geteuid());
    ASSERT_NE(nullptr, pstUser);
    std::string strDbHome = pstUser->pw_dir;
    while (strDbHome.size() > 1 && strDbHome.back() == '/') {
        strDbHome.pop_back();
    }
    const struct {
        const char *pscHome;
        std::string strWant;
    } astCases[] = {
        {"/home/u", "/home/u"},       {"/home/u//", "/home/u"}, {"/", "/"},
        {"relative/home", strDbHome}, {"", strDbHome},          {nullptr, strDbHome},
    };
    for (const auto &stCase : astCases) {
        EnvGuard stHome("HOME", stCase.pscHome);
        char acDir[260];
        ASSERT_EQ(0, HostHomeDirGet(acDir, sizeof(acDir)));
        EXPECT_EQ(stCase.strWant, acDir);
    }
    EnvGuard stHome("HOME", "/home/u");
    char acTiny[7] = "old";
    EXPECT_EQ(-1, HostHomeDirGet(acTiny, sizeof(acTiny)));
    EXPECT_STREQ("", acTiny);
}

TEST(HostFolder, UserNameComesFromThePasswordDatabase) {
    struct passwd *pstUser = getpwuid(geteuid());
    ASSERT_NE(nullptr, pstUser);
    char acName[256];
    ASSERT_EQ(0, HostUserNameGet(acName, sizeof(acName)));
    EXPECT_STREQ(pstUser->pw_name, acName);
    char acTiny[1];
    EXPECT_EQ(-1, HostUserNameGet(acTiny, sizeof(acTiny)));
}

TEST(HostFolder, ProgramPathIsTheRunningExecutable) {
    char acPath[PATH_MAX];
    ASSERT_EQ(0, HostProgramPathGet(acPath, sizeof(acPath)));
    char acReal[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", acReal));
    EXPECT_STREQ(acReal, acPath);
    EXPECT_NE(nullptr, std::strstr(acPath, "test_host_folder"));
    char acTiny[4];
    EXPECT_EQ(-1, HostProgramPathGet(acTiny, sizeof(acTiny)));
    EXPECT_EQ(static_cast<uint32_t>(getpid()), HostProcessIdGet());
}

}  // namespace
