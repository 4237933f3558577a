#include "host/host_folder.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/env_guard.h"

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
