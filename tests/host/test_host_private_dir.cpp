// Folders of one user alone below a shared folder, their removal, and a path's kind as the file
// system reports it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "common/file_text.h"
#include "common/noexec_folder.h"
#include "common/other_user.h"
#include "common/temp_dir.h"
#include "host/host_private_dir.h"

namespace {

namespace fs = std::filesystem;

class HostPrivateDirTest : public TempDirTest {};

TEST_F(HostPrivateDirTest, ANewFolderIsTheUsersAloneWhateverTheUmask) {
    const mode_t uiOld = umask(0);
    char acFolder[4096];
    const int32_t iMade =
        HostPrivateDirCreate(m_strDir.c_str(), "norvane-update-", acFolder, sizeof(acFolder));
    umask(uiOld);
    ASSERT_EQ(0, iMade);
    const std::string strFolder(acFolder);
    EXPECT_EQ(m_strDir + "/norvane-update-", strFolder.substr(0, strFolder.size() - 6));
    HostPathInfo stInfo;
    ASSERT_EQ(0, HostPathInfoGet(acFolder, &stInfo));
    EXPECT_EQ(HostPathKind::DIRECTORY, stInfo.eKind);
    EXPECT_EQ(0700u, stInfo.uiMode);
    EXPECT_EQ(HostEffectiveUserGet(), stInfo.uiOwner);
    // Never the same name twice.
    char acSecond[4096];
    ASSERT_EQ(
        0, HostPrivateDirCreate(m_strDir.c_str(), "norvane-update-", acSecond, sizeof(acSecond)));
    EXPECT_NE(strFolder, std::string(acSecond));
}

TEST_F(HostPrivateDirTest, AFolderThatCannotBeMadeOrNamedLeavesTheBufferEmpty) {
    char acSmall[8] = "x";
    EXPECT_EQ(-1,
              HostPrivateDirCreate(m_strDir.c_str(), "norvane-update-", acSmall, sizeof(acSmall)));
    EXPECT_STREQ("", acSmall);
    char acFolder[4096] = "x";
    EXPECT_EQ(-1,
              HostPrivateDirCreate((m_strDir + "/none").c_str(), "p-", acFolder, sizeof(acFolder)));
    EXPECT_STREQ("", acFolder);
    EXPECT_EQ(-1, HostPrivateDirCreate(m_strDir.c_str(), "a/b-", acFolder, sizeof(acFolder)));
    EXPECT_EQ(-1, HostPrivateDirCreate(nullptr, "p-", acFolder, sizeof(acFolder)));
    EXPECT_TRUE(fs::is_empty(m_strDir));
}

TEST_F(HostPrivateDirTest, RemovalTakesOnlyTheUsersOwnFoldersAndNeverFollowsALink) {
    const auto fnFolder = [this](const std::string &strName, mode_t uiMode) {
        const std::string strPath = Path(strName);
        fs::create_directories(strPath + "/inner");
        WriteAll(strPath + "/inner/file", "x");
        EXPECT_EQ(0, chmod(strPath.c_str(), uiMode));
        return strPath;
    };
    WriteAll(Path("outside"), "stays");
    const std::string strOurs = fnFolder("p-aaaaaa", 0700);
    fs::create_symlink(Path("outside"), strOurs + "/inner/link");
    const std::string strKept = fnFolder("p-bbbbbb", 0700);
    const std::string strOpen = fnFolder("p-cccccc", 0755);
    const std::string strLong = fnFolder("p-ddddddd", 0700);
    fs::create_directory_symlink(strKept, Path("p-linked"));

    EXPECT_EQ(1, HostPrivateDirsRemove(m_strDir.c_str(), "p-", strKept.c_str()));

    EXPECT_FALSE(fs::exists(strOurs));
    EXPECT_EQ("stays", ReadAll(Path("outside")));
    for (const std::string &strStays : {strKept, strOpen, strLong}) {
        EXPECT_TRUE(fs::exists(strStays + "/inner/file")) << strStays;
    }
    EXPECT_TRUE(fs::is_symlink(Path("p-linked")));
    EXPECT_EQ(-1, HostPrivateDirsRemove(Path("none").c_str(), "p-", nullptr));
}

// One folder by its name, by the same rules; only an empty one when asked so.
TEST_F(HostPrivateDirTest, OneFolderGoesByItsNameUnderTheSameRules) {
    struct Case {
        const char *pscWhat;
        const char *pscName;
        mode_t uiMode;  // 0: a link to an own folder in its place
        bool bFull;     // holds a file
        bool bOnlyEmpty;
        bool bGone;
    };
    const Case astCases[] = {
        {"own, with a file", "p-aaaaaa", 0700, true, false, true},
        {"own, with a file, only when empty", "p-aaaaaa", 0700, true, true, false},
        {"own and empty, only when empty", "p-aaaaaa", 0700, false, true, true},
        {"others may enter", "p-aaaaaa", 0755, false, false, false},
        {"a link to an own folder", "p-aaaaaa", 0, true, false, false},
        {"a name it never makes", "p-aaaaaaa", 0700, false, false, false},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        fs::remove_all(Path("tmp"));
        const std::string strFolder = Path("tmp/") + stCase.pscName;
        const std::string strReal = stCase.uiMode == 0 ? Path("tmp/real") : strFolder;
        fs::create_directories(strReal);
        if (stCase.bFull) {
            WriteAll(strReal + "/package", "x");
        }
        ASSERT_EQ(0, chmod(strReal.c_str(), stCase.uiMode == 0 ? 0700 : stCase.uiMode));
        if (stCase.uiMode == 0) {
            fs::create_directory_symlink(strReal, strFolder);
        }

        EXPECT_EQ(stCase.bGone ? 0 : -1, HostPrivateDirRemove(Path("tmp").c_str(), stCase.pscName,
                                                              "p-", stCase.bOnlyEmpty));

        EXPECT_EQ(!stCase.bGone, fs::exists(fs::symlink_status(strFolder)));
        EXPECT_EQ(stCase.bFull && !stCase.bGone, fs::exists(strReal + "/package"));
    }
}

// Another account swaps a folder that was judged the user's for a link to the user's own files
// between that look and the removal: nothing behind the link goes.
std::string g_strSwapTo;

void SwapForALink(const char *pscFolder) {
    const std::string strFolder(pscFolder);
    fs::rename(strFolder, strFolder + ".moved");
    fs::create_directory_symlink(g_strSwapTo, strFolder);
}

TEST_F(HostPrivateDirTest, AFolderSwappedForALinkAfterItsCheckRemovesNothingBehindTheLink) {
    const std::string strMine = Path("my-documents");
    fs::create_directories(strMine + "/sub");
    for (int i = 0; i < 5; ++i) {
        WriteAll(strMine + "/file" + std::to_string(i), "mine");
        WriteAll(strMine + "/sub/file" + std::to_string(i), "mine");
    }
    fs::create_directories(Path("tmp/p-aaaaaa/inner"));
    WriteAll(Path("tmp/p-aaaaaa/inner/package"), "old");
    ASSERT_EQ(0, chmod(Path("tmp/p-aaaaaa").c_str(), 0700));
    g_strSwapTo = strMine;
    HostPrivateDirsRemoveHookSet(SwapForALink);

    const int32_t iRemoved = HostPrivateDirsRemove(Path("tmp").c_str(), "p-", nullptr);
    HostPrivateDirsRemoveHookSet(nullptr);

    EXPECT_EQ(0, iRemoved);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ("mine", ReadAll(strMine + "/file" + std::to_string(i))) << i;
        EXPECT_EQ("mine", ReadAll(strMine + "/sub/file" + std::to_string(i))) << i;
    }
    // The link stays as a link; the folder that was checked went empty through its descriptor.
    EXPECT_TRUE(fs::is_symlink(Path("tmp/p-aaaaaa")));
    EXPECT_FALSE(fs::exists(Path("tmp/p-aaaaaa.moved/inner/package")));
}

// A file is opened through its folders without following a link at either step, and what is known
// of it is what was opened; removing it takes its name and then its emptied folder.
TEST_F(HostPrivateDirTest, AHeldFileIsOpenedOnceThroughItsFoldersAndNeverThroughALink) {
    fs::create_directories(Path("tmp/dl"));
    WriteAll(Path("tmp/dl/pkg"), "#!/bin/sh\n");
    ASSERT_EQ(0, chmod(Path("tmp/dl/pkg").c_str(), 0700));
    fs::create_symlink(Path("tmp/dl/pkg"), Path("tmp/dl/link"));
    fs::create_directory_symlink(Path("tmp/dl"), Path("tmp/dl-link"));
    fs::create_directories(Path("tmp/dir"));
    const struct {
        const char *pscFolder;
        const char *pscName;
        int32_t iResult;
    } astCases[] = {
        {"dl", "pkg", HOST_HELD_OK},
        {"dl", "link", HOST_HELD_FILE_LINK},
        {"dl", "none", HOST_HELD_FILE_MISSING},
        {"dl-link", "pkg", HOST_HELD_FOLDER_NOT_REAL},
        {"none", "pkg", HOST_HELD_FOLDER_NOT_REAL},
        {"dir", "..", HOST_HELD_FILE_FAILED},
        {"..", "pkg", HOST_HELD_FILE_FAILED},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(std::string(stCase.pscFolder) + "/" + stCase.pscName);
        HostHeldFile stHeld;
        EXPECT_EQ(stCase.iResult,
                  HostHeldFileOpen(Path("tmp").c_str(), stCase.pscFolder, stCase.pscName, &stHeld));
        EXPECT_EQ(stCase.iResult == HOST_HELD_OK, stHeld.iFileFd >= 0);
        HostHeldFileClose(&stHeld);
        EXPECT_EQ(-1, stHeld.iFileFd);
    }
    EXPECT_EQ(HOST_HELD_NO_PARENT, [&] {
        HostHeldFile stHeld;
        return HostHeldFileOpen(Path("none").c_str(), "dl", "pkg", &stHeld);
    }());

    HostHeldFile stHeld;
    ASSERT_EQ(HOST_HELD_OK, HostHeldFileOpen(Path("tmp").c_str(), "dl", "pkg", &stHeld));
    EXPECT_EQ(HostPathKind::REGULAR, stHeld.stFile.eKind);
    EXPECT_EQ(0700u, stHeld.stFile.uiMode);
    EXPECT_EQ(HostPathKind::DIRECTORY, stHeld.stFolder.eKind);
    EXPECT_EQ(1u, stHeld.uiLinks);
    char acExec[64];
    ASSERT_EQ(HOST_HELD_RUN_FILE, HostHeldFileExecPath(&stHeld, acExec, sizeof(acExec), nullptr));
    EXPECT_EQ("/proc/self/fd/" + std::to_string(stHeld.iFileFd), std::string(acExec));
    // The name leads to the opened file even after the file's own name went elsewhere.
    fs::rename(Path("tmp/dl/pkg"), Path("tmp/dl/moved"));
    EXPECT_EQ("#!/bin/sh\n", ReadAll(acExec));
    fs::rename(Path("tmp/dl/moved"), Path("tmp/dl/pkg"));
    fs::remove(Path("tmp/dl/link"));
    EXPECT_EQ(0, HostHeldFileRemove(&stHeld));
    EXPECT_FALSE(fs::exists(Path("tmp/dl")));
    EXPECT_EQ(-1, stHeld.iFolderFd);
}

// A folder of another account that this user may not enter is told apart from one that is not
// there or no real folder.
TEST_F(HostPrivateDirTest, AFolderTheUserMayNotEnterIsToldApart) {
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    fs::create_directories(Path("tmp/dl"));
    WriteAll(Path("tmp/dl/pkg"), "#!/bin/sh\n");
    ASSERT_EQ(0, chmod(Path("tmp/dl").c_str(), 0700));
    ASSERT_EQ(0, chmod(m_strDir.c_str(), 0755));
    ASSERT_EQ(0, chmod(Path("tmp").c_str(), 0755));
    const std::string strParent = Path("tmp");
    OtherUserChild stOther([&strParent] {
        HostHeldFile stHeld;
        return HostHeldFileOpen(strParent.c_str(), "dl", "pkg", &stHeld);
    });
    EXPECT_EQ(HOST_HELD_FOLDER_DENIED, stOther.Result());
}

// Where the file's file system lets programs run, the file itself runs; where it does not (a
// noexec mount), a sealed copy of the opened file runs in its place; where the system refuses
// runnable copies in memory too, nothing runs and the result says so.
TEST_F(HostPrivateDirTest, AFileOnANoexecFileSystemRunsFromASealedCopy) {
    if (!NoexecPossible()) {
        GTEST_SKIP() << kNoexecSkip;
    }
    NoexecMount stMount;
    ASSERT_TRUE(stMount.Mount(Path("tmp"))) << std::strerror(errno);
    fs::create_directories(Path("tmp/dl"));
    const std::string strScript = "#!/bin/sh\necho \"ran $1\"\nexit 4\n";
    WriteAll(Path("tmp/dl/pkg"), strScript);
    ASSERT_EQ(0, chmod(Path("tmp/dl/pkg").c_str(), 0700));
    // What the mount does to the file's own name.
    EXPECT_NE(0, system((Path("tmp/dl/pkg") + " >/dev/null 2>&1").c_str()));

    HostHeldFile stHeld;
    ASSERT_EQ(HOST_HELD_OK, HostHeldFileOpen(Path("tmp").c_str(), "dl", "pkg", &stHeld));
    char acExec[64];
    int32_t iErr = 0;
    ASSERT_EQ(HOST_HELD_RUN_COPY, HostHeldFileExecPath(&stHeld, acExec, sizeof(acExec), &iErr));
    ASSERT_GE(stHeld.iCopyFd, 0);
    EXPECT_EQ("/proc/self/fd/" + std::to_string(stHeld.iCopyFd), std::string(acExec));
    EXPECT_EQ(strScript, ReadAll(acExec));
    // Nothing can change the copy any more: not its bytes, its size or its seals.
    const int iSeals = fcntl(stHeld.iCopyFd, F_GET_SEALS);
    for (const int iSeal : {F_SEAL_SEAL, F_SEAL_SHRINK, F_SEAL_GROW, F_SEAL_WRITE}) {
        EXPECT_NE(0, iSeals & iSeal) << iSeal;
    }
    EXPECT_EQ(-1, pwrite(stHeld.iCopyFd, "x", 1, 0));
    EXPECT_NE(0, ftruncate(stHeld.iCopyFd, 1));
    // It runs, a script too (its interpreter opens it by the name given), and the file's change
    // after the copy is not what runs.
    WriteAll(Path("tmp/dl/pkg"), "#!/bin/sh\nexit 9\n");
    const std::string strOut = Path("out");
    EXPECT_EQ(4, WEXITSTATUS(system((std::string(acExec) + " /S > " + strOut).c_str())));
    EXPECT_EQ("ran /S\n", ReadAll(strOut));
    HostHeldFileClose(&stHeld);
    EXPECT_EQ(-1, stHeld.iCopyFd);

    // In a PID namespace that refuses runnable memory: nothing runs, and why.
    const pid_t iChild = fork();
    if (iChild == 0) {
        if (!ContinueWithoutRunnableMemory()) {
            std::_Exit(98);
        }
        HostHeldFile stRefused;
        int32_t iWhy = 0;
        char acName[64] = "x";
        const bool bRefused =
            HostHeldFileOpen(Path("tmp").c_str(), "dl", "pkg", &stRefused) == HOST_HELD_OK &&
            HostHeldFileExecPath(&stRefused, acName, sizeof(acName), &iWhy) ==
                HOST_HELD_RUN_NOEXEC &&
            iWhy == EACCES && acName[0] == '\0' && stRefused.iCopyFd < 0;
        std::_Exit(bRefused ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    EXPECT_TRUE(WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0) << iStatus;
}

TEST_F(HostPrivateDirTest, APathIsReportedAsItIsWithoutFollowingALinkAtItsEnd) {
    WriteAll(Path("file"), "x");
    ASSERT_EQ(0, chmod(Path("file").c_str(), 0640));
    fs::create_symlink(Path("file"), Path("link"));
    ASSERT_EQ(0, mkfifo(Path("pipe").c_str(), 0600));
    const struct {
        const char *pscName;
        HostPathKind eKind;
        int32_t iResult;
    } astCases[] = {
        {"file", HostPathKind::REGULAR, 0},  {"link", HostPathKind::LINK, 0},
        {"pipe", HostPathKind::OTHER, 0},    {"", HostPathKind::DIRECTORY, 0},
        {"none", HostPathKind::MISSING, -1},
    };
    for (const auto &stCase : astCases) {
        HostPathInfo stInfo;
        EXPECT_EQ(stCase.iResult, HostPathInfoGet(Path(stCase.pscName).c_str(), &stInfo))
            << stCase.pscName;
        EXPECT_EQ(stCase.eKind, stInfo.eKind) << stCase.pscName;
    }
    HostPathInfo stFile;
    ASSERT_EQ(0, HostPathInfoGet(Path("file").c_str(), &stFile));
    EXPECT_EQ(0640u, stFile.uiMode);
    EXPECT_EQ(static_cast<uint32_t>(geteuid()), stFile.uiOwner);
}

}  // namespace
