/*
 * Exercises the host file layer inside a fresh temporary folder per test: folder scans,
 * append-only log files, private files, path queries and whole-file replacement. The fixture
 * supplies m_strDir and Path(), and the included helpers (ReadAll, WriteAll, FolderEntries,
 * FileMode) read back what each call left on disk. HostFileReplace is driven directly and also
 * through a hook set with HostFileReplaceHookSet, which fails one named step at its Nth call. That
 * hook is a process-wide setting, so each case sets it just before its replacement and clears it
 * right after.
 */
#include "host/host_file.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/fifo_rescue.h"
#include "common/file_mode.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/temp_dir.h"

namespace {

using HostFileTest = TempDirTest;

// Scan callback: appends each entry's name and folder flag to the vector passed through pvCtx, and
// returns true for every entry.
bool Collect(const char *pscName, bool bIsDir, void *pvCtx) {
    static_cast<std::vector<std::pair<std::string, bool>> *>(pvCtx)->emplace_back(pscName, bIsDir);
    return true;
}

// Entries arrive in no set order, so they are sorted before comparing. The link to a folder is
// reported as a folder (true), and "." and ".." never appear. A missing folder makes the scan
// return -1.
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

// Each append opening writes at the file's end, whoever wrote last. 3 bytes, then 2, then 3 from a
// second descriptor, then 1 give 9 bytes in the order written. The file is created with mode 0600.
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
    // Another writer's bytes count in the size of our open file, and our next bytes still go
    // after them.
    const int32_t iOther = HostFileAppendOpen(Path("x.log").c_str(), &iErr);
    ASSERT_GE(iOther, 0);
    ASSERT_EQ(0, HostFdWriteAll(iOther, "XYZ", 3));
    // The end is reported across both descriptors: 3 + 2 from this one and 3 from iOther give 8.
    ASSERT_EQ(0, HostFdAppendSizeGet(iFd, &ullSize));
    EXPECT_EQ(8u, ullSize);
    ASSERT_EQ(0, HostFdWriteAll(iFd, "f", 1));
    HostFdClose(iOther);
    HostFdClose(iFd);
    ASSERT_EQ(0, HostFileSizeGet(Path("x.log").c_str(), &ullSize));
    EXPECT_EQ(9u, ullSize);
    EXPECT_EQ("abcdeXYZf", ReadAll(Path("x.log")));

    struct stat stInfo;
    ASSERT_EQ(0, stat(Path("x.log").c_str(), &stInfo));
    EXPECT_EQ(0600u, stInfo.st_mode & 0777u);

    // A missing parent folder is not created; the opening fails and its cause comes back through
    // iErr.
    EXPECT_EQ(-1, HostFileAppendOpen(Path("gone/x.log").c_str(), &iErr));
    EXPECT_EQ(ENOENT, iErr);
}

// An append-only file is opened only when it is a regular file: a pipe, whether or not a reader
// has it open (one that has would take the text; without one, a writer that waits would wait for
// good), and a folder are refused as what they are, and stay as they were.
TEST_F(HostFileTest, AppendOpensOnlyARegularFile) {
    const std::string strPipe = Path("pipe.log");
    ASSERT_TRUE(FifoRescue::Make(strPipe));
    ASSERT_EQ(0, mkdir(Path("dir.log").c_str(), 0700));
    int32_t iErr = 0;
    {
        // First with a reader: an opening that waits, which would never return without one,
        // ends the test here.
        FifoDrain stReader(strPipe);
        ASSERT_TRUE(stReader.Open());
        ASSERT_EQ(-1, HostFileAppendOpen(strPipe.c_str(), &iErr));
        EXPECT_EQ(EINVAL, iErr);
        // Zero bytes at the reader shows the refused opening wrote nothing into the pipe.
        EXPECT_EQ(0u, stReader.Bytes());
    }
    // Without a reader, the refusal is the same EINVAL.
    iErr = 0;
    EXPECT_EQ(-1, HostFileAppendOpen(strPipe.c_str(), &iErr));
    EXPECT_EQ(EINVAL, iErr);
    iErr = 0;
    EXPECT_EQ(-1, HostFileAppendOpen(Path("dir.log").c_str(), &iErr));
    EXPECT_EQ(EINVAL, iErr);
    EXPECT_TRUE(HostPathIsDir(Path("dir.log").c_str()));
    // uiKind starts as HOST_PATH_FILE, so a kind call that changed nothing could not pass as
    // HOST_PATH_OTHER.
    uint32_t uiKind = HOST_PATH_FILE;
    ASSERT_EQ(0, HostPathKindGet(strPipe.c_str(), &uiKind));
    EXPECT_EQ(HOST_PATH_OTHER, uiKind);

    // A regular file's descriptor blocks again, as every writer expects.
    const int32_t iFd = HostFileAppendOpen(Path("x.log").c_str(), &iErr);
    ASSERT_GE(iFd, 0);
    EXPECT_EQ(0, fcntl(iFd, F_GETFL) & O_NONBLOCK);
    HostFdClose(iFd);
}

// A file made for the user alone is so whatever the process's mask, and one found at the path
// (left by an older version, or by another program) is emptied and made so; what is no regular
// file (a pipe, whose opening would wait for a reader) is left as it was.
TEST_F(HostFileTest, PrivateFilesAreTheUsersAloneWhateverTheMaskAndWhatWasThere) {
    // Both ways of making a private file must end at mode 600 with none of the earlier text. Each
    // returns true only when every call it makes succeeds.
    const struct {
        const char *pscWay;
        bool (*pfnMake)(const char *);
    } astWays[] = {
        {"created empty", [](const char *pscPath) { return HostFileCreateEmpty(pscPath) == 0; }},
        {"created to write",
         [](const char *pscPath) {
             FILE *pstFile = HostFilePrivateCreate(pscPath);
             return pstFile != nullptr && HostFileWrite("new", 3, pstFile) == 3 &&
                    HostFileClose(pstFile) == 0;
         }},
    };
    const struct {
        mode_t uiMask;
        unsigned uiThere;  // the mode of a file already at the path; 0: none
    } astCases[] = {{0, 0}, {022, 0}, {0, 0666}, {022, 0644}, {0, 0604}};
    for (const auto &stWay : astWays) {
        for (const auto &stCase : astCases) {
            char acTrace[96];
            std::snprintf(acTrace, sizeof(acTrace), "%s, mask %03o, file there %03o", stWay.pscWay,
                          static_cast<unsigned>(stCase.uiMask), stCase.uiThere);
            SCOPED_TRACE(acTrace);
            const std::string strPath = Path("private.txt");
            (void)unlink(strPath.c_str());
            if (stCase.uiThere != 0) {
                WriteAll(strPath, "what was there");
                ASSERT_EQ(0, chmod(strPath.c_str(), stCase.uiThere));
            }
            {
                // The mask is in force only inside this block, so the checks below run under the
                // test's usual mask.
                const UmaskGuard stMask(stCase.uiMask);
                ASSERT_TRUE(stWay.pfnMake(strPath.c_str()));
            }
            EXPECT_EQ("600", FileMode(strPath));
            // The second way writes "new", so only the absence of the old text is checked, not
            // exact contents.
            EXPECT_EQ(std::string::npos, ReadAll(strPath).find("what was there"));
        }
        // After all cases, a pipe at the path must be refused by either way and keep its 644 mode.
        // It is removed afterwards so the next way can make it again.
        const std::string strPipe = Path("pipe");
        ASSERT_EQ(0, mkfifo(strPipe.c_str(), 0644));
        EXPECT_FALSE(stWay.pfnMake(strPipe.c_str())) << stWay.pscWay;
        EXPECT_EQ("644", FileMode(strPipe)) << stWay.pscWay;
        ASSERT_EQ(0, unlink(strPipe.c_str()));
    }
}

// HostPathExists answers 0 or -1 rather than a bool. For the failed size query, only the -1 return
// is checked, not ullSize.
TEST_F(HostFileTest, PathQueries) {
    EXPECT_EQ(0, HostPathExists(m_strDir.c_str()));
    EXPECT_TRUE(HostPathIsDir(m_strDir.c_str()));
    EXPECT_EQ(-1, HostPathExists(Path("none").c_str()));
    EXPECT_FALSE(HostPathIsDir(Path("none").c_str()));
    uint64_t ullSize = 7;
    EXPECT_EQ(-1, HostFileSizeGet(Path("none").c_str(), &ullSize));
}

using Strings = std::vector<std::string>;

// Permission and special bits of whatever stat finds, following links. If stat fails, the zeroed
// struct yields 0.
uint32_t ModeOf(const std::string &strPath) {
    struct stat stInfo = {};
    stat(strPath.c_str(), &stInfo);
    return stInfo.st_mode & 07777u;
}

// Each HostFilePiece points into the caller's strings, so the pieces are valid only while vPieces
// lives. An empty list passes the empty vector's data() with a count of 0.
int32_t Replace(const std::string &strPath, const std::vector<std::string> &vPieces) {
    std::vector<HostFilePiece> vRaw;
    for (const std::string &strPiece : vPieces) {
        vRaw.push_back({strPiece.data(), strPiece.size()});
    }
    return HostFileReplace(strPath.c_str(), vRaw.data(), vRaw.size());
}

// Pieces are written back to back: "new " + "" + "bytes\n" gives "new bytes\n". No tail of the
// longer old text remains, the 0640 mode survives, and no temporary file is left beside the file.
// A null piece list with a count of 0 empties the file.
TEST_F(HostFileTest, ReplaceWritesThePiecesAndKeepsTheMode) {
    const std::string strFile = Path("a.ini");
    WriteAll(strFile, "old contents that are longer than the new ones\n");
    ASSERT_EQ(0, chmod(strFile.c_str(), 0640));
    ASSERT_EQ(0, Replace(strFile, {"new ", "", "bytes\n"}));
    EXPECT_EQ("new bytes\n", ReadAll(strFile));
    EXPECT_EQ(0640u, ModeOf(strFile));
    EXPECT_EQ(Strings{"a.ini"}, FolderEntries(m_strDir));

    ASSERT_EQ(0, HostFileReplace(strFile.c_str(), nullptr, 0));
    EXPECT_EQ("", ReadAll(strFile));
    EXPECT_EQ(Strings{"a.ini"}, FolderEntries(m_strDir));
}

// Replacing through a symbolic link writes its target, real/a.ini, and leaves a.ini a link. No
// temporary file appears in either folder.
TEST_F(HostFileTest, ReplaceFollowsALinkAndKeepsIt) {
    ASSERT_EQ(0, HostDirMake(Path("real").c_str(), 0700));
    WriteAll(Path("real/a.ini"), "old\n");
    ASSERT_EQ(0, symlink("real/a.ini", Path("a.ini").c_str()));
    ASSERT_EQ(0, Replace(Path("a.ini"), {"new\n"}));
    EXPECT_EQ("new\n", ReadAll(Path("real/a.ini")));
    struct stat stLink;
    ASSERT_EQ(0, lstat(Path("a.ini").c_str(), &stLink));
    EXPECT_TRUE(S_ISLNK(stLink.st_mode)) << "the link stays a link";
    EXPECT_EQ((Strings{"a.ini", "real"}), FolderEntries(m_strDir));
    EXPECT_EQ(Strings{"a.ini"}, FolderEntries(Path("real")));
}

// Each refusal sets errno to its own cause and adds nothing to the folder: ENOENT for a missing
// file or a link to nothing, EISDIR for a folder, EINVAL for a pipe. A null path gives EINVAL. The
// folder stays empty, so nothing was written into it either.
TEST_F(HostFileTest, ReplaceRefusesWhatIsNoRegularFile) {
    ASSERT_EQ(0, HostDirMake(Path("folder").c_str(), 0700));
    ASSERT_EQ(0, symlink("gone.ini", Path("dangling").c_str()));
    ASSERT_EQ(0, mkfifo(Path("fifo").c_str(), 0600));
    const Strings vBefore = FolderEntries(m_strDir);
    struct Case {
        const char *pscName;
        int iErr;
    };
    const Case astCases[] = {
        {"missing.ini", ENOENT}, {"dangling", ENOENT}, {"folder", EISDIR}, {"fifo", EINVAL}};
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        errno = 0;
        EXPECT_EQ(-1, Replace(Path(stCase.pscName), {"x"}));
        EXPECT_EQ(stCase.iErr, errno);
        EXPECT_EQ(vBefore, FolderEntries(m_strDir));
    }
    errno = 0;
    EXPECT_EQ(-1, HostFileReplace(nullptr, nullptr, 0));
    EXPECT_EQ(EINVAL, errno);
    EXPECT_TRUE(FolderEntries(Path("folder")).empty());
}

// The permission bits only bind a process without privileges: as root, the child gives the folder
// to "nobody" and becomes that user first.
TEST_F(HostFileTest, AReadOnlyFileIsNotReplacedThoughItsFolderIsWritable) {
    WriteAll(Path("ro.ini"), "kept\n");
    WriteAll(Path("rw.ini"), "old\n");
    ASSERT_EQ(0, chmod(Path("ro.ini").c_str(), 0444));
    pid_t iChild = fork();
    if (iChild == 0) {
        if (geteuid() == 0) {
            // The same number serves as both user and group id. The folder and both files are
            // given to it, so the dropped process owns the folder.
            const uid_t iNobody = 65534;
            for (const char *pscName : {"", "/ro.ini", "/rw.ini"}) {
                if (chown((m_strDir + pscName).c_str(), iNobody, iNobody) != 0) {
                    _exit(10);
                }
            }
            // Groups go first, then the group id, then the user id: once the user id is dropped,
            // the process may no longer change its groups or group id.
            if (setgroups(0, nullptr) != 0 || setresgid(iNobody, iNobody, iNobody) != 0 ||
                setresuid(iNobody, iNobody, iNobody) != 0) {
                _exit(11);
            }
        }
        // After dropping privileges, a parent of the temporary folder may be closed to this user;
        // exit code 77 asks the parent to skip rather than fail.
        if (access(m_strDir.c_str(), W_OK | X_OK) != 0) {
            _exit(77);  // a TMPDIR that user cannot reach
        }
        errno = 0;
        // The folder is writable, so a rename over ro.ini alone would succeed; the call must still
        // fail with EACCES because the file itself is read-only.
        if (Replace(Path("ro.ini"), {"changed\n"}) != -1 || errno != EACCES) {
            _exit(1);
        }
        // The same process may replace a writable file in that folder.
        _exit(Replace(Path("rw.ini"), {"new\n"}) == 0 ? 0 : 2);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    // Child exit codes: 0 when both checks held, 1 when the read-only file was replaced or errno
    // differed, 2 when the writable file was not replaced, 10 or 11 when setup failed, and 77 to
    // skip.
    ASSERT_TRUE(WIFEXITED(iStatus));
    if (WEXITSTATUS(iStatus) == 77) {
        GTEST_SKIP() << "the unprivileged user cannot reach " << m_strDir;
    }
    EXPECT_EQ(0, WEXITSTATUS(iStatus));
    EXPECT_EQ("kept\n", ReadAll(Path("ro.ini")));
    EXPECT_EQ(0444u, ModeOf(Path("ro.ini")));
    EXPECT_EQ("new\n", ReadAll(Path("rw.ini")));
    EXPECT_EQ((Strings{"ro.ini", "rw.ini"}), FolderEntries(m_strDir));
}

// Fails the uiFailAt-th call of one step with an errno.
uint32_t g_uiFailStep = 0;
uint32_t g_uiFailAt = 0;
int32_t g_iFailErr = 0;
uint32_t g_uiCalls = 0;
// Returns the errno to inject, or 0 to let the step run. Only calls of the chosen step are
// counted: with step WRITE and at 2, the first write passes and the second fails.
int32_t FailOneStep(uint32_t uiStep) {
    return (uiStep == g_uiFailStep && ++g_uiCalls == g_uiFailAt) ? g_iFailErr : 0;
}

TEST_F(HostFileTest, AFailedStepLeavesTheOldFileWholeAndNoTemporaryFile) {
    const std::string strFile = Path("a.ini");
    const std::string strOld = "[GLOBAL]\nClientLogLevel = 1\n";
    struct Case {
        const char *pscWhat;
        uint32_t uiStep;
        uint32_t uiAt;
        int32_t iErr;
    };
    // With three pieces, write failures are injected at the 1st, 2nd and 3rd write call.
    const Case astCases[] = {
        {"no temporary file", HOST_REPLACE_CREATE, 1, EMFILE},
        {"disk full at once", HOST_REPLACE_WRITE, 1, ENOSPC},
        {"disk full after a first piece", HOST_REPLACE_WRITE, 2, ENOSPC},
        {"quota met at the last piece", HOST_REPLACE_WRITE, 3, EDQUOT},
        {"sync fails", HOST_REPLACE_SYNC, 1, EIO},
        {"delayed write error at close", HOST_REPLACE_CLOSE, 1, EIO},
        {"rename fails", HOST_REPLACE_RENAME, 1, EBUSY},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Each case restores the old text and its 0640 mode, so no case inherits an earlier case's
        // outcome.
        WriteAll(strFile, strOld);
        ASSERT_EQ(0, chmod(strFile.c_str(), 0640));
        g_uiFailStep = stCase.uiStep;
        g_uiFailAt = stCase.uiAt;
        g_iFailErr = stCase.iErr;
        g_uiCalls = 0;
        HostFileReplaceHookSet(FailOneStep);
        errno = 0;
        const int32_t iResult = Replace(strFile, {"[GLOBAL]\n", "ClientLogLevel = 3", "\n"});
        // errno is saved at once, so nothing called afterwards can change the value checked.
        const int iErr = errno;
        // Clearing the hook right after the call keeps every later replacement, the final one
        // below included, free of injected failures.
        HostFileReplaceHookSet(nullptr);
        EXPECT_EQ(-1, iResult);
        EXPECT_EQ(stCase.iErr, iErr);
        EXPECT_EQ(strOld, ReadAll(strFile));
        EXPECT_EQ(0640u, ModeOf(strFile));
        EXPECT_EQ(Strings{"a.ini"}, FolderEntries(m_strDir));
    }
    // Without a hook, the same pieces do replace the file, so the failures above came from the
    // injected steps alone.
    ASSERT_EQ(0, Replace(strFile, {"[GLOBAL]\n", "ClientLogLevel = 3", "\n"}));
    EXPECT_EQ("[GLOBAL]\nClientLogLevel = 3\n", ReadAll(strFile));
}

}  // namespace
