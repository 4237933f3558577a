#include "host/host_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/temp_dir.h"

namespace {

using HostFileTest = TempDirTest;

bool Collect(const char *pscName, bool bIsDir, void *pvCtx) {
    static_cast<std::vector<std::pair<std::string, bool>> *>(pvCtx)->emplace_back(pscName, bIsDir);
    return true;
}

TEST_F(HostFileTest, ScanListsEntriesByNameWithoutDotEntries) {
    ASSERT_EQ(0, HostDirMake(Path("sub").c_str(), 0700));
    FILE *pstFile = HostFileOpen(Path("a.log").c_str(), "w");
    ASSERT_NE(nullptr, pstFile);
    HostFileClose(pstFile);
    ASSERT_EQ(0, symlink("sub", Path("link").c_str()));

    std::vector<std::pair<std::string, bool>> vSeen;
    ASSERT_EQ(0, HostDirScan(m_strDir.c_str(), Collect, &vSeen));
    std::sort(vSeen.begin(), vSeen.end());
    std::vector<std::pair<std::string, bool>> vWant = {
        {"a.log", false}, {"link", true}, {"sub", true}};
    EXPECT_EQ(vWant, vSeen);
    EXPECT_EQ(-1, HostDirScan(Path("missing").c_str(), Collect, &vSeen));
}

TEST_F(HostFileTest, AppendFilesAreUserOnlyAndGrow) {
    int32_t iErr = 0;
    int32_t iFd = HostFileAppendOpen(Path("x.log").c_str(), &iErr);
    ASSERT_GE(iFd, 0);
    ASSERT_EQ(0, HostFdWriteAll(iFd, "abc", 3));
    uint64_t ullSize = 0;
    ASSERT_EQ(0, HostFdSizeGet(iFd, &ullSize));
    EXPECT_EQ(3u, ullSize);
    ASSERT_EQ(0, HostFdClose(iFd));

    iFd = HostFileAppendOpen(Path("x.log").c_str(), &iErr);
    ASSERT_GE(iFd, 0);
    HostFdWriteAll(iFd, "de", 2);
    HostFdClose(iFd);
    ASSERT_EQ(0, HostFileSizeGet(Path("x.log").c_str(), &ullSize));
    EXPECT_EQ(5u, ullSize);

    struct stat stInfo;
    ASSERT_EQ(0, stat(Path("x.log").c_str(), &stInfo));
    EXPECT_EQ(0600u, stInfo.st_mode & 0777u);

    EXPECT_EQ(-1, HostFileAppendOpen(Path("gone/x.log").c_str(), &iErr));
    EXPECT_EQ(ENOENT, iErr);
}

TEST_F(HostFileTest, PathQueries) {
    EXPECT_EQ(0, HostPathExists(m_strDir.c_str()));
    EXPECT_TRUE(HostPathIsDir(m_strDir.c_str()));
    EXPECT_EQ(-1, HostPathExists(Path("none").c_str()));
    EXPECT_FALSE(HostPathIsDir(Path("none").c_str()));
    uint64_t ullSize = 7;
    EXPECT_EQ(-1, HostFileSizeGet(Path("none").c_str(), &ullSize));
}

}  // namespace
