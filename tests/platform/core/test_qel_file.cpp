/*
 * Exercises the file wrapper inside a fresh temporary folder given by TempDirTest. It compares the
 * numeric result code of every failing and null-argument call, then runs the success paths, then
 * seeks, reads and writes on one stream, and finally checks how reads report end of file and
 * system errors.
 */
#include "platform/core/qel_file.h"

#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/file_text.h"
#include "common/temp_dir.h"

namespace {

// Names are resolved inside the test's own temporary folder.
class QelFileTest : public TempDirTest {
protected:
    void Write(const std::string &strName, const std::string &strText) const {
        WriteAll(Path(strName), strText);
    }
    std::string Read(const std::string &strName) const { return ReadAll(Path(strName)); }
};

// The call results are stored when the array is built, so every call runs in listed order before
// any check. The order matters: the rename-to-null and size calls rely on a.txt left unchanged.
struct ResultCase {
    const char *pscWhat;
    uint32_t uiGot;
    uint32_t uiWant;
};

TEST_F(QelFileTest, ResultCodes) {
    Write("a.txt", "abc");
    ASSERT_EQ(0, mkdir(Path("dir").c_str(), 0700));
    Write("dir/inner", "x");
    const std::string strA = Path("a.txt");
    const std::string strMissing = Path("missing");
    const std::string strNoDir = Path("nodir/x");
    // Starts as a non-null placeholder, so the test can show that a failed open resets it to null.
    QEL_FILE *pstFile = reinterpret_cast<QEL_FILE *>(1);
    uint32_t uiSize = 0;
    // Null arguments return 0 for close, create, copy, mkdir, rmdir, remove and rename, meaning
    // nothing was done. Open and size report them as failures instead. Each real failure has its
    // own code.
    const ResultCase astCases[] = {
        {"open missing for reading", QEL_OpenFile(strMissing.c_str(), "rb", &pstFile), 7},
        {"open null path", QEL_OpenFile(nullptr, "rb", &pstFile), 7},
        {"open null out-pointer", QEL_OpenFile(strA.c_str(), "rb", nullptr), 7},
        {"close null", QEL_CloseFile(nullptr), 0},
        {"create in missing folder", QEL_CreateFile(strNoDir.c_str()), 5},
        {"create null", QEL_CreateFile(nullptr), 0},
        {"copy from missing", QEL_CopyFile(strMissing.c_str(), Path("b").c_str()), 17},
        {"copy to missing folder", QEL_CopyFile(strA.c_str(), strNoDir.c_str()), 17},
        {"copy null", QEL_CopyFile(nullptr, strA.c_str()), 0},
        {"mkdir existing", QEL_MakeDir(Path("dir").c_str()), 4},
        {"mkdir null", QEL_MakeDir(nullptr), 0},
        {"rmdir not empty", QEL_RemoveDir(Path("dir").c_str()), 13},
        {"rmdir null", QEL_RemoveDir(nullptr), 0},
        {"remove missing", QEL_RemoveFile(strMissing.c_str()), 12},
        {"remove null", QEL_RemoveFile(nullptr), 0},
        {"rename missing", QEL_Rename(strMissing.c_str(), Path("c").c_str()), 16},
        {"rename to null", QEL_Rename(strA.c_str(), nullptr), 0},
        {"exists file", QEL_IsFileExist(strA.c_str()), 0},
        {"exists folder", QEL_IsFileExist(Path("dir").c_str()), 0},
        {"exists missing", QEL_IsFileExist(strMissing.c_str()) != 0 ? 1u : 0u, 1},
        {"exists null", QEL_IsFileExist(nullptr) != 0 ? 1u : 0u, 1},
        {"size missing", QEL_GetFileSize(strMissing.c_str(), &uiSize), 1},
        {"size null", QEL_GetFileSize(nullptr, &uiSize), 1},
        {"size", QEL_GetFileSize(strA.c_str(), &uiSize), 0},
    };
    for (const ResultCase &stCase : astCases) {
        EXPECT_EQ(stCase.uiWant, stCase.uiGot) << stCase.pscWhat;
    }
    EXPECT_EQ(nullptr, pstFile) << "a failed open leaves no stream";
    EXPECT_EQ(3u, uiSize);
    // The rename to null returned 0, yet a.txt is still there with its text.
    EXPECT_EQ("abc", Read("a.txt")) << "a rename to null renames nothing";
}

TEST_F(QelFileTest, SuccessfulOperations) {
    EXPECT_EQ(0u, QEL_CreateFile(Path("new").c_str()));
    EXPECT_EQ(0, QEL_IsFileExist(Path("new").c_str()));
    Write("src", std::string(5000, 's'));
    EXPECT_EQ(0u, QEL_CopyFile(Path("src").c_str(), Path("dst").c_str()));
    EXPECT_EQ(Read("src"), Read("dst"));
    EXPECT_EQ(0u, QEL_Rename(Path("dst").c_str(), Path("moved").c_str()));
    EXPECT_EQ(0u, QEL_RemoveFile(Path("moved").c_str()));
    EXPECT_EQ(0u, QEL_MakeDir(Path("d").c_str()));
    EXPECT_EQ(0u, QEL_RemoveDir(Path("d").c_str()));
}

// Each seek returns the old position in llOld. The ten bytes just written put it at 10, which
// shows the buffered write was counted before the move.
TEST_F(QelFileTest, SeekThenReadAndWriteAreConsistent) {
    QEL_FILE *pstFile = nullptr;
    ASSERT_EQ(0u, QEL_OpenFile(Path("s.bin").c_str(), "wb+", &pstFile));
    ASSERT_EQ(0u, QEL_WriteFile(pstFile, "0123456789", 10));
    int64_t llOld = -1;
    // Buffered output must reach the file before the move, and the stream must follow it.
    ASSERT_EQ(0u, QEL_SeekFile(pstFile, 2, QEL_SEEK_SET, &llOld));
    EXPECT_EQ(10, llOld);
    char acBuf[4] = {};
    uint32_t uiRead = 0;
    ASSERT_EQ(0u, QEL_ReadFile(pstFile, acBuf, 3, &uiRead));
    EXPECT_EQ(3u, uiRead);
    EXPECT_EQ(std::string("234"), std::string(acBuf, 3));

    // After reading 3 bytes from offset 2 the position is 5. The seek goes to 10 − 2 = 8, and "XY"
    // overwrites bytes 8 and 9.
    ASSERT_EQ(0u, QEL_SeekFile(pstFile, -2, QEL_SEEK_END, &llOld));
    EXPECT_EQ(5, llOld);
    ASSERT_EQ(0u, QEL_WriteFile(pstFile, "XY", 2));
    // From position 10, going back 4 lands at 6, so the read returns "67XY".
    ASSERT_EQ(0u, QEL_SeekFile(pstFile, -4, QEL_SEEK_CUR, &llOld));
    EXPECT_EQ(10, llOld);
    ASSERT_EQ(0u, QEL_ReadFile(pstFile, acBuf, 4, &uiRead));
    EXPECT_EQ(std::string("67XY"), std::string(acBuf, uiRead));

    // A target before the start fails with 15. An unknown origin returns 0, moves nothing and
    // leaves llOld untouched.
    EXPECT_EQ(15u, QEL_SeekFile(pstFile, -100, QEL_SEEK_SET, &llOld));
    llOld = 42;
    EXPECT_EQ(0u, QEL_SeekFile(pstFile, 0, 3, &llOld)) << "another origin does nothing";
    EXPECT_EQ(42, llOld);
    ASSERT_EQ(0u, QEL_CloseFile(pstFile));
    EXPECT_EQ("01234567XY", Read("s.bin"));
}

TEST_F(QelFileTest, ReadReportsAReadErrorAndEndOfFileIsNone) {
    QEL_FILE *pstFile = nullptr;
    Write("r.txt", "hello");
    ASSERT_EQ(0u, QEL_OpenFile(Path("r.txt").c_str(), "rb", &pstFile));
    char acBuf[16];
    uint32_t uiRead = 0;
    // The first read returns the 5 bytes present. Reading at end of file is not an error: it gives
    // 0 with a count of 0.
    EXPECT_EQ(0u, QEL_ReadFile(pstFile, acBuf, sizeof(acBuf), &uiRead));
    EXPECT_EQ(5u, uiRead);
    EXPECT_EQ(0u, QEL_ReadFile(pstFile, acBuf, sizeof(acBuf), &uiRead));
    EXPECT_EQ(0u, uiRead);
    QEL_CloseFile(pstFile);

    // Reading a folder through a stream fails in the system (EISDIR).
    ASSERT_EQ(0u, QEL_OpenFile(m_strDir.c_str(), "r", &pstFile));
    // The open itself succeeds, but the read fails with 8 and reads nothing.
    EXPECT_EQ(8u, QEL_ReadFile(pstFile, acBuf, sizeof(acBuf), &uiRead));
    EXPECT_EQ(0u, uiRead);
    QEL_CloseFile(pstFile);

    ASSERT_EQ(0u, QEL_OpenFile(Path("r.txt").c_str(), "rb", &pstFile));
    // A null buffer returns 0. Writing to a read-only stream gives 9, and a null stream gives 0.
    EXPECT_EQ(0u, QEL_ReadFile(pstFile, nullptr, 4, &uiRead));
    EXPECT_EQ(9u, QEL_WriteFile(pstFile, "no", 2)) << "a stream opened for reading";
    EXPECT_EQ(0u, QEL_WriteFile(nullptr, "no", 2));
    QEL_CloseFile(pstFile);
}

}  // namespace
