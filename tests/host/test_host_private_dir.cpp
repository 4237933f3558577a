// Folders of one user alone below a shared folder, their removal, and a path's kind as the file
// system reports it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/file_text.h"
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
    ASSERT_EQ(0, HostHeldFileExecPath(&stHeld, acExec, sizeof(acExec)));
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
