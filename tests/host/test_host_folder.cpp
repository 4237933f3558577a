/*
 * Checks how the host layer finds the user's folders and identity: the application-data folder, a
 * private runtime folder, the home folder, the user name, the program's path and the process id.
 * EnvGuard sets or unsets one variable for the life of a case, so each case sees only its own
 * environment. The getters write into a caller's buffer and return -1 when the result does not
 * fit. For the application-data, runtime and home getters, the buffer is then left as an empty
 * string.
 */
#include "host/host_folder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "common/env_guard.h"
#include "common/other_user.h"
#include "common/temp_dir.h"

namespace {

// One environment per row; null and empty values are both tried, because they lead to different
// choices.
struct AppDataCase {
    const char *pscAppData;
    const char *pscXdg;
    const char *pscHome;
    const char *pscWant;
};

// A non-empty APPDATA wins. Otherwise an absolute XDG_CONFIG_HOME is used, and otherwise HOME with
// "/.config" appended. A relative or empty XDG_CONFIG_HOME is passed over, so "relative/config"
// yields "/home/u/.config".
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

// The name needs far more than 8 bytes. On refusal, the buffer's earlier "old" is cleared to an
// empty string.
TEST(HostFolder, AppDataFolderTooLongForTheBufferIsRefused) {
    EnvGuard stA("APPDATA", "/a/very/long/folder/name");
    char acDir[8] = "old";
    EXPECT_EQ(-1, HostAppDataDirGet(acDir, sizeof(acDir)));
    EXPECT_STREQ("", acDir);
}

// Permission bits of the path itself, not of a link's target; 0 when lstat fails.
mode_t ModeOf(const std::string &strPath) {
    struct stat stInfo;
    return lstat(strPath.c_str(), &stInfo) == 0 ? (stInfo.st_mode & 07777) : 0;
}

// The file type bits of the path itself (a link is a link); 0 when it is missing.
mode_t KindOf(const std::string &strPath) {
    struct stat stInfo;
    return lstat(strPath.c_str(), &stInfo) == 0 ? (stInfo.st_mode & S_IFMT) : 0;
}

// Owner of the path itself, or (uid_t)-1 when it is missing.
uid_t OwnerOf(const std::string &strPath) {
    struct stat stInfo;
    return lstat(strPath.c_str(), &stInfo) == 0 ? stInfo.st_uid : static_cast<uid_t>(-1);
}

// What XDG_RUNTIME_DIR is, and where the runtime folder must then be.
struct RuntimeCase {
    const char *pscWhat;
    const char *pscXdg;   // under the case's folder; null: unset
    mode_t uiXdgMode;     // the folder made for it, 0: none
    const char *pscWant;  // under the case's folder
};

// XDG_RUNTIME_DIR is taken only when it names an existing absolute folder of mode 0700; a fixed
// subfolder is then made in it. In every other case the folder is "run" under the application-data
// folder. Either way it ends at mode 0700, and a second call returns the same path.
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
        // An empty pscXdg sets the relative value "run" rather than a path under the case's
        // folder; a null one leaves the variable unset.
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

// A runtime folder that is not the user's alone is refused as it is, and named: making it private
// would keep whatever another account put into it while it was open (a socket that answers the
// single-instance probe, a lock file another account holds).
TEST(HostFolder, ARuntimeFolderThatIsNotTheUsersAloneIsRefusedUnchanged) {
    TempDir stDir("runtime");
    ASSERT_TRUE(stDir.Made());
    // The other account must reach its file below this folder.
    ASSERT_EQ(0, chmod(stDir.Dir().c_str(), 0755));
    EnvGuard stX("XDG_RUNTIME_DIR", nullptr);
    EnvGuard stA("APPDATA", stDir.Path("appdata").c_str());
    const std::string strRun = stDir.Path("appdata/Norvane/run");
    ASSERT_EQ(0, mkdir(stDir.Path("appdata").c_str(), 0755));
    ASSERT_EQ(0, mkdir(stDir.Path("appdata/Norvane").c_str(), 0755));
    ASSERT_EQ(0, mkdir(stDir.Path("elsewhere").c_str(), 0700));
    // Cases that need another account's file or folder run only where OtherUserPossible allows;
    // the rest run for any user.
    const bool bRoot = OtherUserPossible();
    struct Case {
        const char *pscWhat;
        bool bOnlyRoot;  // needs a file of another account
        std::function<void()> fnMake;
        std::function<bool()> fnUnchanged;
    };
    // A fresh 0700 folder at the runtime path, which most cases then spoil in one way.
    auto privateFolder = [&] { ASSERT_EQ(0, mkdir(strRun.c_str(), 0700)); };
    const Case astCases[] = {
        {"a folder others may enter", false,
         [&] {
             privateFolder();
             ASSERT_EQ(0, chmod(strRun.c_str(), 0750));
         },
         [&] { return ModeOf(strRun) == 0750; }},
        {"a folder others may write", false,
         [&] {
             privateFolder();
             ASSERT_EQ(0, chmod(strRun.c_str(), 0777));
         },
         [&] { return ModeOf(strRun) == 0777; }},
        {"a link in its place, to a private folder of the user", false,
         [&] { ASSERT_EQ(0, symlink(stDir.Path("elsewhere").c_str(), strRun.c_str())); },
         [&] {
             // The link's target must keep mode 0700 and the path must still be a link: the
             // refusal neither changed the target nor replaced the link.
             return (ModeOf(stDir.Path("elsewhere")) & 07777) == 0700 && S_ISLNK(KindOf(strRun));
         }},
        {"a file in its place", false,
         [&] { ASSERT_EQ(0, close(open(strRun.c_str(), O_CREAT | O_WRONLY, 0600))); },
         [&] { return S_ISREG(KindOf(strRun)); }},
        {"a folder of another account", true,
         [&] {
             privateFolder();
             ASSERT_EQ(0, chown(strRun.c_str(), kOtherUid, kOtherGid));
         },
         [&] { return OwnerOf(strRun) == kOtherUid; }},
        {"a private folder that holds a file of another account", true,
         [&] {
             privateFolder();
             const std::string strFile = strRun + "/mutex-x.lock";
             ASSERT_EQ(0, close(open(strFile.c_str(), O_CREAT | O_WRONLY, 0666)));
             ASSERT_EQ(0, chown(strFile.c_str(), kOtherUid, kOtherGid));
         },
         [&] { return OwnerOf(strRun + "/mutex-x.lock") == kOtherUid; }},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        if (stCase.bOnlyRoot && !bRoot) {
            std::printf("skipped \"%s\": %s\n", stCase.pscWhat, kOtherUserSkip);
            continue;
        }
        // A failed ASSERT inside the lambda stops the test here, instead of going on to query a
        // half-made case.
        ASSERT_NO_FATAL_FAILURE(stCase.fnMake());
        char acDir[PATH_MAX] = "old";
        // acDir starts as "old", so the check below shows the refused path was written out in
        // full.
        EXPECT_EQ(HOST_RUNTIME_DIR_REFUSED, HostRuntimeDirGet(acDir, sizeof(acDir)));
        // Named, so that the refusal can say which folder it is.
        EXPECT_EQ(strRun, acDir);
        EXPECT_TRUE(stCase.fnUnchanged());
        // remove_all deletes a link itself, not its target, so "elsewhere" survives for the
        // following cases.
        std::error_code stErr;
        std::filesystem::remove_all(strRun, stErr);
        ASSERT_FALSE(stErr) << stErr.message();
    }
    // The user's own private folder with the user's own files is taken as it is.
    ASSERT_EQ(0, mkdir(strRun.c_str(), 0700));
    ASSERT_EQ(0, close(open((strRun + "/mutex-x.lock").c_str(), O_CREAT | O_WRONLY, 0600)));
    char acDir[PATH_MAX];
    ASSERT_EQ(0, HostRuntimeDirGet(acDir, sizeof(acDir)));
    EXPECT_EQ(strRun, acDir);
    // Too long for the buffer.
    char acShort[8] = "old";
    EXPECT_EQ(-1, HostRuntimeDirGet(acShort, sizeof(acShort)));
    EXPECT_STREQ("", acShort);
}

// A non-empty absolute HOME is used with trailing slashes trimmed, though "/" stays "/". A
// relative, empty or unset HOME falls back to the password-database folder of the effective user.
TEST(HostFolder, HomeFolderFromHomeElseThePasswordDatabase) {
    struct passwd *pstUser = getpwuid(geteuid());
    ASSERT_NE(nullptr, pstUser);
    std::string strDbHome = pstUser->pw_dir;
    // The test trims the database entry as well, so an entry that ends in "/" still compares
    // equal.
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
    // "/home/u" is 7 characters and needs 8 bytes with its terminator, so a 7-byte buffer is one
    // short.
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
    // A single byte holds only the terminator, so any user name is refused.
    char acTiny[1];
    EXPECT_EQ(-1, HostUserNameGet(acTiny, sizeof(acTiny)));
}

TEST(HostFolder, ProgramPathIsTheRunningExecutable) {
    char acPath[PATH_MAX];
    // The path must match realpath of /proc/self/exe, with links resolved. A 4-byte buffer cannot
    // hold it.
    ASSERT_EQ(0, HostProgramPathGet(acPath, sizeof(acPath)));
    char acReal[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", acReal));
    EXPECT_STREQ(acReal, acPath);
    EXPECT_NE(nullptr, std::strstr(acPath, "test_host_folder"));
    char acTiny[4];
    EXPECT_EQ(-1, HostProgramPathGet(acTiny, sizeof(acTiny)));
    // The process id comes back as uint32_t and must equal getpid().
    EXPECT_EQ(static_cast<uint32_t>(getpid()), HostProcessIdGet());
}

}  // namespace
