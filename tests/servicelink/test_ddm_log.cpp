/*
 * Tests the log writer's public calls and internal helpers: line layout, level filters, folder
 * choice and permissions, rotation by size and number, start-number scanning, concurrent writers,
 * crash dumps and the per-process error file. Most tests use DdmLogTest, which moves into a
 * temporary folder, points APPDATA below it and resets the writer's process-wide state before and
 * after each test, so settings do not leak between tests. A test calls StartClient before
 * printing, because lines printed before DdmLogInit are dropped. Helpers read files back and mask
 * the time, so whole lines can be compared byte for byte.
 */
#include "servicelink/ddm_log.h"

#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocator_env.h"
#include "common/env_guard.h"
#include "common/fifo_rescue.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/temp_dir.h"
#include "platform/core/qel_errno.h"
#include "servicelink/ddm_log_internal.h"

namespace {

// The log writer's lock comes from the runtime's allocator.
const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new AllocatorEnv);

// Size in bytes at which the tests expect the current file to count as full. A file one byte
// smaller still takes a line. A file of this size or larger sends the next line to the next
// number.
const uint64_t kFull = 1047552;

// F_OK only checks that the name exists, so a folder or a pipe also counts.
bool Exists(const std::string &strPath) {
    return access(strPath.c_str(), F_OK) == 0;
}

// Creates or empties the file, then sets its size with truncate, which extends it with zero bytes
// without writing them, so even a 1 GB file is cheap to make. An ASSERT failure here returns from
// this helper only, not from the calling test.
void MakeFile(const std::string &strPath, uint64_t ullSize) {
    // The temporary stream opens with truncation and closes at the end of the statement, leaving
    // an empty file for truncate to extend.
    std::ofstream(strPath, std::ios::binary).flush();
    ASSERT_EQ(0, truncate(strPath.c_str(), static_cast<off_t>(ullSize)));
}

// Returns the permission bits only. The result of stat is not checked, so a missing path reads as
// 0 from the zeroed struct.
uint32_t ModeOf(const std::string &strPath) {
    struct stat stInfo = {};
    stat(strPath.c_str(), &stInfo);
    return stInfo.st_mode & 0777u;
}

// Lines of a log file, each with its CR LF.
std::vector<std::string> LinesOf(const std::string &strPath) {
    // Splits on CR LF and keeps each separator, so callers compare whole lines including their
    // ending.
    std::string strText = ReadAll(strPath);
    std::vector<std::string> vLines;
    size_t uiStart = 0;
    // Each pass searches from just after the previous CR LF. The loop ends when no CR LF remains.
    for (size_t uiEnd; (uiEnd = strText.find("\r\n", uiStart)) != std::string::npos;
         uiStart = uiEnd + 2) {
        vLines.push_back(strText.substr(uiStart, uiEnd + 2 - uiStart));
    }
    // uiStart equals the size only when the text ends with CR LF. An empty file passes with no
    // lines, and a trailing fragment fails here without being returned.
    EXPECT_EQ(uiStart, strText.size()) << "a line without its CR LF";
    return vLines;
}

// The line with its 26-character time replaced by "T", after checking that the time has the
// writer's layout ("2024-03-09 19:49:21.000417": milliseconds in six digits); "" when it has not.
std::string Masked(const std::string &strLine) {
    // A 'd' accepts any digit and every other character must match exactly. The '000' requires the
    // six-digit fraction to hold a value below 1000; for example, 417 must appear as 000417.
    const std::string strPattern = "dddd-dd-dd dd:dd:dd.000ddd";
    const size_t uiAt = 16;  // after "[ " and two fields of six characters and a blank each
    // The time must be followed by " ]". A shorter line or a misaligned header returns "", so any
    // comparison against an expected line fails visibly.
    if (strLine.size() < uiAt + strPattern.size() + 2 ||
        strLine.compare(uiAt + strPattern.size(), 2, " ]") != 0) {
        return "";
    }
    for (size_t i = 0; i < strPattern.size(); ++i) {
        char c = strLine[uiAt + i];
        bool bOk = strPattern[i] == 'd' ? (c >= '0' && c <= '9') : c == strPattern[i];
        if (!bOk) {
            return "";
        }
    }
    // For example, "[ UI     INFO   2024-03-09 19:49:21.000417 ][u] x\r\n" becomes "[ UI     INFO
    // T ][u] x\r\n".
    return strLine.substr(0, uiAt) + "T" + strLine.substr(uiAt + strPattern.size());
}

// Each test works in a temporary folder that is also the current folder and the application-data
// folder, with the writer set up as the client sets it up.
class DdmLogTest : public TempDirTest {
protected:
    // The old working folder is saved before chdir so that TearDown can return to it. APPDATA
    // names a "roaming" folder that does not exist yet, so the writer must create the folders it
    // needs below it.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        char acCwd[PATH_MAX];
        ASSERT_NE(nullptr, getcwd(acCwd, sizeof(acCwd)));
        m_strOldCwd = acCwd;
        ASSERT_EQ(0, chdir(m_strDir.c_str()));
        m_strAppData = Path("roaming");
        setenv("APPDATA", m_strAppData.c_str(), 1);
        // Clears the writer's shared settings, such as the process name, the level, the folder and
        // the file number, so nothing from an earlier test applies.
        DdmLogStateReset();
    }
    // Resets the writer and removes the crash filter so nothing set up by this test's init
    // remains. The environment and the working folder go back to what they were before SetUp.
    void TearDown() override {
        DdmLogStateReset();
        CrashFilterRemove();
        unsetenv("APPDATA");
        EXPECT_EQ(0, chdir(m_strOldCwd.c_str()));
    }
    // The client's start-up, with the process name first so that the default folder is the one
    // under the application-data folder.
    void StartClient() {
        ASSERT_EQ(0u, DdmLogSetProcessName("NorvaneUI"));
        ASSERT_EQ(0u, DdmLogInit());
        // DdmLogDirGet reports the folder with a trailing slash.
        ASSERT_EQ(LogDir() + "/", std::string(DdmLogDirGet()));
    }
    // Log folder below APPDATA that the client's start-up selects.
    std::string LogDir() const { return m_strAppData + "/Norvane/log"; }
    // Files are named by product, process name and series number. Rotation advances the number,
    // and other process names form separate series in the same folder.
    std::string LogFile(int32_t iNumber, const char *pscProcess = "NorvaneUI") const {
        return LogDir() + "/Norvane_" + pscProcess + "_" + std::to_string(iNumber) + ".log";
    }

    std::string m_strOldCwd;
    std::string m_strAppData;
};

// Before DdmLogInit a print still returns 0 but creates no file. The name checked is the one for
// the default process name, since no name has been set.
TEST_F(DdmLogTest, NothingIsWrittenBeforeInit) {
    ASSERT_EQ(0u, DdmLogSetDir(m_strDir.c_str()));
    EXPECT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "early"));
    EXPECT_FALSE(Exists(m_strDir + "/Norvane_NorvanePromoteService_0.log"));
}

// A line is "[ ", the module and level each padded to six columns, the time, " ][", the user, "]
// ", the message and CR LF. With no user set, the user is the login name of the effective user ID.
TEST_F(DdmLogTest, LineIsByteExact) {
    StartClient();
    struct passwd *pstUser = getpwuid(geteuid());
    ASSERT_NE(nullptr, pstUser);
    // The format and its arguments expand printf-style into the message.
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_CFM, DDM_LOG_WARN, "[Cfm profile write][%s %d]", "x", 7));
    std::vector<std::string> vLines = LinesOf(LogFile(0));
    ASSERT_EQ(1u, vLines.size());
    // The user name is the system's.
    EXPECT_EQ(
        "[ CFM    WARN   T ][" + std::string(pstUser->pw_name) + "] [Cfm profile write][x 7]\r\n",
        Masked(vLines[0]))
        << vLines[0];

    // An empty message still leaves the blank after "]" and the CR LF.
    ASSERT_EQ(0u, DdmLogSetUser("alice"));
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", ""));
    vLines = LinesOf(LogFile(0));
    ASSERT_EQ(2u, vLines.size());
    EXPECT_EQ("[ UI     INFO   T ][alice] \r\n", Masked(vLines[1])) << vLines[1];
}

// The last calendar field, 417, becomes the fraction 000417. The seventh field does not appear in
// the text.
TEST_F(DdmLogTest, HeaderAndTimeFormats) {
    HostCalendar stCal = {2024, 3, 9, 19, 49, 21, 6, 417};
    char acTime[DDM_LOG_TIME_LEN];
    DdmLogFormatTime(&stCal, acTime);
    EXPECT_STREQ("2024-03-09 19:49:21.000417", acTime);
    char acHead[DDM_LOG_HEAD_LEN];
    // Six-letter names such as UPDATE and ERROR fill their column and are followed by a single
    // blank.
    DdmLogFormatHead(DDM_LOG_MOD_KELTA, DDM_LOG_DEBUG, acTime, acHead);
    EXPECT_STREQ("[ KELTA  DEBUG  2024-03-09 19:49:21.000417 ]", acHead);
    DdmLogFormatHead(DDM_LOG_MOD_UPDATE, DDM_LOG_ERROR, acTime, acHead);
    EXPECT_STREQ("[ UPDATE ERROR  2024-03-09 19:49:21.000417 ]", acHead);
}

// The time and header are joined by hand for speed; they must read exactly as their printf
// formats would, for every module and level and at the edges of each field.
TEST(DdmLogFormat, TimeAndHeaderMatchTheirFormats) {
    // Edge values include the epoch, the last second of a day, a three-digit year shown with a
    // leading zero, a five-digit year that widens its field, and fractions of 999999 and 1000000,
    // the second of which needs seven digits.
    const HostCalendar astTimes[] = {
        {2024, 3, 9, 19, 49, 21, 6, 417},   {1970, 1, 1, 0, 0, 0, 4, 0},
        {2099, 12, 31, 23, 59, 59, 4, 999}, {999, 10, 10, 10, 10, 10, 0, 10},
        {12345, 1, 2, 3, 4, 5, 0, 6},       {2024, 1, 1, 0, 0, 0, 1, 999999},
        {2024, 1, 1, 0, 0, 0, 1, 1000000},
    };
    for (const HostCalendar &stCal : astTimes) {
        char acWant[64];
        // The printf format is the reference that the writer's hand-joined text must equal.
        std::snprintf(acWant, sizeof(acWant), "%04u-%02u-%02u %02u:%02u:%02u.%06ld", stCal.uiYear,
                      stCal.uiMonth, stCal.uiDay, stCal.uiHour, stCal.uiMinute, stCal.uiSecond,
                      static_cast<long>(stCal.uiMilliSec));
        char acTime[DDM_LOG_TIME_LEN];
        DdmLogFormatTime(&stCal, acTime);
        EXPECT_STREQ(acWant, acTime);
    }
    // A time that cannot fit its 32 bytes is left empty, as the bounded format leaves it.
    const HostCalendar stHuge = {4000000000u, 4000000000u, 1, 1, 1, 1, 0, 1};
    // The "x" shows that the call clears the buffer rather than leaving it untouched.
    char acTime[DDM_LOG_TIME_LEN] = "x";
    DdmLogFormatTime(&stHuge, acTime);
    EXPECT_STREQ("", acTime);

    // The names must follow the module index order the writer uses, since index m selects
    // apscModules[m].
    const char *const apscModules[] = {"UI",   "RPC",   "VUZA",  "UPDATE", "KELTA", "CAPI", "CADM",
                                       "CPFM", "CNEM",  "IPSEC", "NETF",   "CAUTH", "NETC", "CEPS",
                                       "VNIC", "ROUTE", "PROXY", "PAC",    "FRAME", "CFM",  "CERT",
                                       "IPSC", "IKE",   "L2TP",  "PPP",    "PREF",  "CAUZ"};
    const char *const apscLevels[] = {"DEBUG", "INFO", "WARN", "ERROR"};
    const char *const pscTime = "2024-03-09 19:49:21.000417";
    for (uint32_t m = 0; m < DDM_LOG_MOD_NUM; ++m) {
        for (uint32_t l = 0; l < DDM_LOG_LEVEL_NUM; ++l) {
            char acWant[DDM_LOG_HEAD_LEN];
            // "%-6s" pads each name to six columns. No name here is longer, so the time always
            // starts at the same column.
            std::snprintf(acWant, sizeof(acWant), "[ %-6s %-6s %s ]", apscModules[m], apscLevels[l],
                          pscTime);
            char acHead[DDM_LOG_HEAD_LEN];
            DdmLogFormatHead(m, l, pscTime, acHead);
            EXPECT_STREQ(acWant, acHead);
        }
    }
}

// Each case empties file 0, prints levels 0 to 3 with the level as the message, and collects the
// digits that were written. Setting level n keeps levels n and above. After init, without a set,
// level 0 is dropped. The unset case must come first, because every later case changes the level.
TEST_F(DdmLogTest, LevelFilters) {
    StartClient();
    struct Case {
        int32_t iSetLevel;  // -2: the default after init
        const char *pscWritten;
    };
    const Case astCases[] = {{-2, "123"}, {0, "0123"}, {1, "123"}, {2, "23"}, {3, "3"}};
    for (const Case &stCase : astCases) {
        // Removing file 0 lets each case read only its own lines.
        std::remove(LogFile(0).c_str());
        if (stCase.iSetLevel >= 0) {
            ASSERT_EQ(0u, DdmLogSetLevel(stCase.iSetLevel));
        }
        for (uint32_t uiLevel = 0; uiLevel < 4; ++uiLevel) {
            EXPECT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_PROXY, uiLevel, "%u", uiLevel));
        }
        std::string strSeen;
        for (const std::string &strLine : LinesOf(LogFile(0))) {
            // The character just before CR LF is the one-digit message, which is the level.
            strSeen += strLine[strLine.size() - 3];
        }
        EXPECT_EQ(stCase.pscWritten, strSeen) << "level " << stCase.iSetLevel;
    }
    // 4 and -1 are refused with 1. The filter stays as level 3 left it: WARN off, ERROR on.
    EXPECT_EQ(1u, DdmLogSetLevel(4));
    EXPECT_EQ(1u, DdmLogSetLevel(-1));
    EXPECT_EQ(0, DdmLogGetFilter(DDM_LOG_MOD_UI, DDM_LOG_WARN)) << "unchanged by a refusal";
    EXPECT_EQ(1, DdmLogGetFilter(DDM_LOG_MOD_UI, DDM_LOG_ERROR));

    // A null format, a module at DDM_LOG_MOD_NUM and a level at DDM_LOG_LEVEL_NUM are each refused
    // with 1.
    EXPECT_EQ(1u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, nullptr));
    EXPECT_EQ(1u, DdmLogPrint(DDM_LOG_MOD_NUM, DDM_LOG_ERROR, "x"));
    EXPECT_EQ(1u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_LEVEL_NUM, "x"));
}

// The log file is created 0600. The log folder and the folder between it and APPDATA, both created
// by the writer, are 0700.
TEST_F(DdmLogTest, FilesAndFoldersAreTheUsersOnly) {
    StartClient();
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "private"));
    EXPECT_EQ(0600u, ModeOf(LogFile(0)));
    EXPECT_EQ(0700u, ModeOf(LogDir()));
    EXPECT_EQ(0700u, ModeOf(m_strAppData + "/Norvane"));
}

// A missing file reads as size 0, so checks on absent files compare against 0 instead of failing
// inside the helper.
uint64_t SizeOf(const std::string &strPath) {
    struct stat stInfo = {};
    return stat(strPath.c_str(), &stInfo) == 0 ? static_cast<uint64_t>(stInfo.st_size) : 0;
}

// Files 0 to 19 exist and the current number is 19, one byte short of full. The first line still
// goes into file 19. The second line finds it full, moves to 20 and deletes 20 - 20 = 0, keeping
// files 1 to 19.
TEST_F(DdmLogTest, RotatesAtFullSizeAndDeletesTheFileTwentyBack) {
    StartClient();
    for (int32_t i = 0; i < 20; ++i) {
        MakeFile(LogFile(i), 100);
    }
    // Sets the current number directly, as if earlier rotations had reached it.
    DdmLogFileNumberSet(19);
    MakeFile(LogFile(19), kFull - 1);
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "still fits"));
    EXPECT_EQ(19, DdmLogFileNumberGet()) << "1,047,551 bytes is not full";
    // File 19 grew, so the first line was appended there.
    EXPECT_GT(SizeOf(LogFile(19)), kFull - 1);
    EXPECT_TRUE(Exists(LogFile(0)));

    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "next file"));
    EXPECT_EQ(20, DdmLogFileNumberGet());
    EXPECT_FALSE(Exists(LogFile(0))) << "the file 20 numbers back is deleted";
    EXPECT_TRUE(Exists(LogFile(1)));
    std::vector<std::string> vLines = LinesOf(LogFile(20));
    ASSERT_EQ(1u, vLines.size());
    EXPECT_NE(std::string::npos, vLines[0].find("] next file\r\n"));
}

TEST_F(DdmLogTest, TheFileMovesOnAtExactlyTheLineThatFindsItFull) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetUser("u"));
    MakeFile(LogFile(0), kFull - 700);
    for (int i = 0; i < 40; ++i) {
        ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "line %02d", i));
    }
    // Every line is "[ UI     INFO   <26> ][u] line NN\r\n": 57 bytes. File 0 takes lines while
    // it holds fewer than 1,047,552 bytes: 13 lines bring it from 700 short to 41 over.
    const size_t uiLine = 57;
    EXPECT_EQ(kFull - 700 + 13 * uiLine, SizeOf(LogFile(0)));
    std::vector<std::string> vNext = LinesOf(LogFile(1));
    ASSERT_EQ(27u, vNext.size());
    EXPECT_EQ("[ UI     INFO   T ][u] line 13\r\n", Masked(vNext[0]));
    EXPECT_EQ(1, DdmLogFileNumberGet());
}

// The writer first sees the file near full, then the file is emptied outside the writer. All three
// later lines stay in file 0, so fullness must follow the file's present size, not the size last
// seen.
TEST_F(DdmLogTest, AFileEmptiedBehindTheWritersBackIsNotTakenAsFull) {
    StartClient();
    MakeFile(LogFile(0), kFull - 100);
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "near the end"));
    ASSERT_EQ(0, truncate(LogFile(0).c_str(), 0));
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "after emptying"));
    }
    EXPECT_EQ(0, DdmLogFileNumberGet());
    EXPECT_EQ(3u, LinesOf(LogFile(0)).size());
}

// Another process of the same series (a second copy of the program) appends to our current file
// between two of our lines: the next line of ours must see the size that file has now.
TEST_F(DdmLogTest, AFileGrownByAnotherWriterMovesOnAtOurNextLine) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetUser("u"));
    const uint64_t uiLine = 57;  // "[ UI     INFO   <26> ][u] line NN\r\n"
    struct Case {
        const char *pscWhat;
        uint64_t ullGrowTo;    // the other writer's bytes bring the file to this size
        uint32_t uiLinesHere;  // how many of our next three lines still go into it
    };
    // At one byte short, one of our lines fits and leaves the file 56 bytes over. At 2 × 57 bytes
    // short, exactly two of our lines fit.
    const Case astCases[] = {
        {"grown to full", kFull, 0},
        {"grown far past full", kFull + 5000, 0},
        {"grown to one byte short of full", kFull - 1, 1},
        {"grown to two lines short of full", kFull - 2 * uiLine, 2},
    };
    int32_t iNumber = 0;
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Our line opens the file (a fresh one for every case) and learns its size.
        ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "line 00"));
        ASSERT_EQ(iNumber, DdmLogFileNumberGet());
        const std::string strOurs = LogFile(iNumber);
        ASSERT_EQ(uiLine, SizeOf(strOurs));
        {
            // A separate append stream acts as the other writer. Its scope ends before the size
            // check, so its bytes are flushed and closed.
            std::ofstream stOther(strOurs, std::ios::binary | std::ios::app);
            stOther << std::string(stCase.ullGrowTo - uiLine, 'o');
        }
        ASSERT_EQ(stCase.ullGrowTo, SizeOf(strOurs));
        for (int i = 1; i <= 3; ++i) {
            ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "line %02d", i));
        }
        // Each of our lines that still fits adds 57 bytes to this file. The rest go to the next
        // number.
        EXPECT_EQ(stCase.ullGrowTo + stCase.uiLinesHere * uiLine, SizeOf(strOurs));
        std::vector<std::string> vNext = LinesOf(LogFile(iNumber + 1));
        ASSERT_EQ(3u - stCase.uiLinesHere, vNext.size());
        EXPECT_EQ("[ UI     INFO   T ][u] line 0" + std::to_string(stCase.uiLinesHere + 1) + "\r\n",
                  Masked(vNext[0]));
        ++iNumber;
        EXPECT_EQ(iNumber, DdmLogFileNumberGet());
        // The next case starts in a file of its own.
        DdmLogFileNumberSet(++iNumber);
    }
}

// Files 3 and 4 are both full, so a single print moves past both and starts file 5.
TEST_F(DdmLogTest, AFullNextFileIsSkippedToo) {
    StartClient();
    DdmLogFileNumberSet(3);
    MakeFile(LogFile(3), kFull);
    MakeFile(LogFile(4), kFull + 10);
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "x"));
    EXPECT_EQ(5, DdmLogFileNumberGet());
    EXPECT_EQ(1u, LinesOf(LogFile(5)).size());
}

// Something other than a file under the current file's name (left there by mistake or on
// purpose) neither holds the program in open() nor takes its lines: it stays as it is and the
// lines go on in the next file, with the reason in the error file. A huge file is full, its size
// read and never its bytes.
TEST_F(DdmLogTest, WhatIsNoRegularFileUnderTheCurrentNameIsPassedOver) {
    const struct {
        const char *pscWhat;
        bool bPipe;
        bool bFolder;
    } astCases[] = {
        {"a pipe", true, false},
        {"a folder", false, true},
        {"a file of 1 GB", false, false},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // Each case resets the writer and recreates an empty log folder, so the current file is
        // number 0 again.
        DdmLogStateReset();
        std::filesystem::remove_all(LogDir());
        std::filesystem::create_directories(LogDir());
        const std::string strCurrent = LogFile(0);
        if (stCase.bPipe) {
            // Places a named pipe under the current file's name.
            ASSERT_TRUE(FifoRescue::Make(strCurrent));
        } else if (stCase.bFolder) {
            ASSERT_EQ(0, mkdir(strCurrent.c_str(), 0700));
        } else {
            // Sparse 1 GB file: far past full, yet cheap to create and to stat.
            MakeFile(strCurrent, 1024ull * 1024 * 1024);
        }
        {
            // Without it, a writer that waits for the pipe's reader would wait for good.
            FifoDrain stDrain(stCase.bPipe ? strCurrent : Path("no-pipe"));
            ASSERT_NO_FATAL_FAILURE(StartClient());
            ASSERT_EQ(0, DdmLogFileNumberGet());
            ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "goes on"));
            ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "and on"));
            // A count of 0 from the drain shows that no line went into the pipe.
            EXPECT_EQ(0u, stDrain.Bytes());
        }
        // Whatever stood under file 0, the writer moved to number 1 and wrote both lines there.
        EXPECT_EQ(1, DdmLogFileNumberGet());
        const std::vector<std::string> vLines = LinesOf(LogFile(1));
        ASSERT_EQ(2u, vLines.size());
        EXPECT_NE(std::string::npos, vLines[0].find("] goes on\r\n"));
        struct stat stInfo = {};
        // The object under the current name must still exist after the writer passed it over.
        ASSERT_EQ(0, stat(strCurrent.c_str(), &stInfo));
        const std::string strErrors =
            ReadAll(LogDir() + "/" + std::to_string(getpid()) + "_LogInfo.log");
        // A pipe or a folder produces one reason line in "<pid>_LogInfo.log". The large file is
        // simply full, so the error file stays empty and the file keeps its size.
        if (stCase.bPipe || stCase.bFolder) {
            EXPECT_TRUE(stCase.bPipe ? S_ISFIFO(stInfo.st_mode) : S_ISDIR(stInfo.st_mode));
            EXPECT_EQ("[ddm log write failed][reason:" + strCurrent + " is no regular file]\n",
                      strErrors);
        } else {
            EXPECT_EQ(1024ll * 1024 * 1024, static_cast<long long>(stInfo.st_size));
            EXPECT_EQ("", strErrors);
        }
    }
}

// A second process name starts its own series in the same folder. A full file at the highest
// number makes the next number 0. The file 20 back is counted across the wrap: 268435436 is
// deleted and 268435437 is kept.
TEST_F(DdmLogTest, NumberWrapsToZero) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetProcessName("Wrap"));  // another series, same folder
    const int32_t iMax = 268435455;
    DdmLogFileNumberSet(iMax);
    MakeFile(LogFile(iMax, "Wrap"), kFull);
    MakeFile(LogFile(268435436, "Wrap"), 10);
    MakeFile(LogFile(268435437, "Wrap"), 10);
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "wrapped"));
    EXPECT_EQ(0, DdmLogFileNumberGet());
    EXPECT_FALSE(Exists(LogFile(268435436, "Wrap")));
    EXPECT_TRUE(Exists(LogFile(268435437, "Wrap")));
    EXPECT_EQ(1u, LinesOf(LogFile(0, "Wrap")).size());
}

// Start numbers from folder listings; each listing is fed in several shuffled orders, with the
// folder's own entries, sub-folders and other files among the names.
TEST(DdmLogStartNumber, FromShuffledListings) {
    // Names of files iFrom to iTo inclusive, all in the NorvaneUI series.
    auto Range = [](int32_t iFrom, int32_t iTo) {
        std::vector<std::string> vNames;
        for (int32_t i = iFrom; i <= iTo; ++i) {
            vNames.push_back("Norvane_NorvaneUI_" + std::to_string(i) + ".log");
        }
        return vNames;
    };
    struct Case {
        const char *pscWhat;
        std::vector<std::string> vNames;
        int32_t iWant;
    };
    // The expected result is the last number of the series, normally the highest. For a wrapped
    // series, with files near the top and files from 0 up, it is the highest of the low run.
    std::vector<Case> vCases = {
        {"no files", {}, 0},
        {"files 5 to 24", Range(5, 24), 24},
        {"files 0 to 7", Range(0, 7), 7},
        {"files 0 to 19", Range(0, 19), 19},
        {"one file", Range(12345, 12345), 12345},
    };
    std::vector<std::string> vWrapped = Range(268435440, 268435455);
    for (const std::string &strName : Range(0, 3)) {
        vWrapped.push_back(strName);
    }
    vCases.push_back({"wrapped series", vWrapped, 3});
    std::vector<std::string> vOthers = Range(30, 40);
    // These names must not count: other process names, extra prefixes or suffixes, an empty or
    // overlong number, 268435456 (one above the highest number used in the wrap test) and
    // non-digits. The result stays 40.
    for (const char *pscOther :
         {"Norvane_NorvaneUpdate_99.log", "Norvane_NorvaneUIx_77.log", "812_LogInfo.log",
          "pid_812l_time_09_05_07.dmp", "Norvane_NorvaneUI_50.log.bak", "Norvane_NorvaneUI_.log",
          "Norvane_NorvaneUI_1234567890123456.log", "Norvane_NorvaneUI_268435456.log",
          "Norvane_NorvaneUI_4x.log", "x_Norvane_NorvaneUI_60.log"}) {
        vOthers.push_back(pscOther);
    }
    vCases.push_back({"other files do not count", vOthers, 40});

    for (const Case &stCase : vCases) {
        for (uint32_t uiSeed = 0; uiSeed < 5; ++uiSeed) {
            std::vector<std::pair<std::string, bool>> vEntries;
            for (const std::string &strName : stCase.vNames) {
                vEntries.emplace_back(strName, false);
            }
            // ".", ".." and a folder named like a log are flagged as folders and must be skipped.
            // Otherwise the folder's 90 would win.
            vEntries.emplace_back(".", true);
            vEntries.emplace_back("..", true);
            vEntries.emplace_back("Norvane_NorvaneUI_90.log", true);  // a folder, not a log
            // Fixed seeds make the five orders the same on every run.
            std::mt19937 stRng(uiSeed);
            std::shuffle(vEntries.begin(), vEntries.end(), stRng);
            DdmLogStartScan stScan;
            DdmLogStartScanBegin(&stScan, "NorvaneUI");
            for (const auto &stEntry : vEntries) {
                DdmLogStartScanAdd(&stScan, stEntry.first.c_str(), stEntry.second);
            }
            int32_t iFirst = 0;
            // -5 is not a valid result, so a 0 for "no files" shows that the scan wrote it. iFirst
            // is not checked.
            int32_t iLast = -5;
            DdmLogStartScanEnd(&stScan, &iFirst, &iLast);
            EXPECT_EQ(stCase.iWant, iLast) << stCase.pscWhat << ", order " << uiSeed;
        }
    }
}

// Files 268435450 to 268435455 plus 0 and 1 form a wrapped series. The client therefore starts at
// 1 and appends there, and the other series' file 500 does not count.
TEST_F(DdmLogTest, ClientContinuesAfterTheFilesInItsFolder) {
    ASSERT_EQ(0, mkdir(m_strAppData.c_str(), 0700));
    ASSERT_EQ(0, mkdir((m_strAppData + "/Norvane").c_str(), 0700));
    ASSERT_EQ(0, mkdir(LogDir().c_str(), 0700));
    for (int32_t i = 268435450; i <= 268435455; ++i) {
        MakeFile(LogFile(i), 10);
    }
    MakeFile(LogFile(0), 10);
    MakeFile(LogFile(1), 10);
    MakeFile(LogFile(500, "NorvaneUpdate"), 10);
    StartClient();
    EXPECT_EQ(1, DdmLogFileNumberGet());
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "continued"));
    EXPECT_EQ(1u, LinesOf(LogFile(1)).size());
}

// Four threads write 400 lines each while file 0 is 20000 bytes short of full, so the rotation
// happens during the run. Every line in the new part of file 0 and in file 1 must be whole, and
// each thread's indexes must appear in order, so no line is torn or interleaved.
TEST_F(DdmLogTest, FourThreadsWriteIntactLinesAcrossARotation) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetUser("u"));
    MakeFile(LogFile(0), kFull - 20000);
    const int kThreads = 4;
    const int kLines = 400;
    std::vector<std::thread> vThreads;
    for (int t = 0; t < kThreads; ++t) {
        vThreads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) {
                DdmLogPrint(DDM_LOG_MOD_RPC, DDM_LOG_INFO, "thread %d line %04d %s", t, i,
                            "payload-payload-payload");
            }
        });
    }
    for (std::thread &th : vThreads) {
        th.join();
    }
    EXPECT_EQ(1, DdmLogFileNumberGet()) << "the writers crossed into the next file";
    // Only the bytes after the zero-filled start belong to this test. They are copied to a side
    // file so that LinesOf can split them.
    std::string strFirst = ReadAll(LogFile(0)).substr(kFull - 20000);
    WriteAll(m_strDir + "/tail0", strFirst);
    std::vector<std::string> vLines = LinesOf(m_strDir + "/tail0");
    std::vector<std::string> vSecond = LinesOf(LogFile(1));
    vLines.insert(vLines.end(), vSecond.begin(), vSecond.end());
    ASSERT_EQ(static_cast<size_t>(kThreads * kLines), vLines.size());
    std::vector<int> vNext(kThreads, 0);
    for (const std::string &strLine : vLines) {
        const std::string strMasked = Masked(strLine);
        int iThread = -1;
        int iIndex = -1;
        // sscanf only picks out the thread and the index. The exact comparison that follows checks
        // every byte, because a blank in a scanf format matches any run of whitespace.
        ASSERT_EQ(2, std::sscanf(strMasked.c_str(), "[ RPC    INFO   T ][u] thread %d line %d",
                                 &iThread, &iIndex))
            << strLine;
        ASSERT_TRUE(iThread >= 0 && iThread < kThreads) << strLine;
        char acWant[128];
        std::snprintf(acWant, sizeof(acWant),
                      "[ RPC    INFO   T ][u] thread %d line %04d payload-payload-payload\r\n",
                      iThread, iIndex);
        ASSERT_EQ(acWant, strMasked);
        // vNext holds the index each thread should write next.
        EXPECT_EQ(vNext[iThread]++, iIndex) << "each thread's lines in order";
    }
}

TEST_F(DdmLogTest, ADeletedFolderIsCreatedAgain) {
    StartClient();
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "before"));
    // Removes the whole log folder, including the file in use, outside the writer.
    ASSERT_EQ(0, std::system(("rm -rf '" + LogDir() + "'").c_str()));
    // The next print recreates the folder with mode 0700 and a new file 0 that holds only this
    // line.
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "after"));
    std::vector<std::string> vLines = LinesOf(LogFile(0));
    ASSERT_EQ(1u, vLines.size());
    EXPECT_NE(std::string::npos, vLines[0].find("] after\r\n"));
    EXPECT_EQ(0700u, ModeOf(LogDir()));
}

// A folder whose parent does not exist is not created. Lines fall back to the log folder below
// APPDATA, in the series of the current process name.
TEST_F(DdmLogTest, AFolderThatCannotBeMadeSendsLinesToTheApplicationDataLogFolder) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetProcessName("Stray"));
    const std::string strBad = m_strDir + "/no/such/parent";
    ASSERT_EQ(0u, DdmLogSetDir(strBad.c_str()));
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "lost folder"));
    EXPECT_EQ(LogDir() + "/", std::string(DdmLogDirGet()));
    EXPECT_EQ(1u, LinesOf(LogFile(0, "Stray")).size());
    EXPECT_FALSE(Exists(strBad));
    // Nothing in the working folder.
    EXPECT_EQ(std::vector<std::string>{"roaming"}, FolderEntries(m_strDir));
}

// Started from a folder of someone else's, the writer leaves it as it was whatever befalls its
// folders: the rule of the service and the updater for a program outside an installation, no
// folder, an empty one, one that cannot be made. (Without an application-data folder nothing is
// written at all.)
TEST_F(DdmLogTest, NothingIsEverWrittenIntoTheWorkingFolder) {
    ASSERT_EQ(0u, DdmLogInit());  // the default process name: the rule by the program's path
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "beside the program"));
    // An empty folder is accepted with 0 and a null one is refused with 1. Each writes its reason
    // to the error file below APPDATA.
    ASSERT_EQ(0u, DdmLogSetDir(""));
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "no folder"));
    ASSERT_EQ(1u, DdmLogSetDir(nullptr));
    ASSERT_EQ(0u, DdmLogSetDir((m_strDir + "/no/such/parent").c_str()));
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "a folder that cannot be made"));
    // Only the APPDATA folder appears in the working folder.
    EXPECT_EQ(std::vector<std::string>{"roaming"}, FolderEntries(m_strDir));
    // The lines and the error texts are in the log folder below the application-data folder.
    EXPECT_EQ(2u, LinesOf(LogFile(0, "NorvanePromoteService")).size());
    const std::string strErrors =
        ReadAll(LogDir() + "/" + std::to_string(getpid()) + "_LogInfo.log");
    EXPECT_NE(std::string::npos, strErrors.find("[ddm log init failed][reason:dir is empty]\n"));
    EXPECT_NE(std::string::npos, strErrors.find("[ddm log init failed][reason:dir is NULL]\n"));

    // Second part: APPDATA points where no folder can be made. Init and print still return 0, and
    // nothing appears in the working folder.
    DdmLogStateReset();
    EnvGuard stNoAppData("APPDATA", (m_strDir + "/no/such/parent").c_str());
    ASSERT_EQ(0u, DdmLogSetProcessName("NorvaneUI"));
    ASSERT_EQ(0u, DdmLogInit());
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "nowhere to go"));
    EXPECT_EQ(std::vector<std::string>{"roaming"}, FolderEntries(m_strDir));
}

// A message of 1024 characters is written as an empty message, while one of 1023 is written in
// full.
TEST_F(DdmLogTest, OverlongMessageIsWrittenEmpty) {
    StartClient();
    std::string strLong(1024, 'm');
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", strLong.c_str()));
    ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", strLong.c_str() + 1));
    std::vector<std::string> vLines = LinesOf(LogFile(0));
    ASSERT_EQ(2u, vLines.size());
    // The line ends in "] " directly followed by CR LF, so the body is empty.
    EXPECT_EQ("] \r\n", vLines[0].substr(vLines[0].size() - 4));
    EXPECT_NE(std::string::npos, vLines[1].find("] " + strLong.substr(1) + "\r\n"));
}

// A line holds at most 1279 characters: a long user name leaves less room for the message, and
// a line that does not fit is not written at all, while a message of 1024 characters or more is
// written empty. The header is 44 characters, "[", "] " and CR LF add 5.
TEST_F(DdmLogTest, LinesAtTheEdgesOfTheirLength) {
    StartClient();
    struct Case {
        size_t uiUser;
        size_t uiMsg;
        size_t uiWant;  // length of the line written, 0 for none
    };
    // Worked limits: 44 + 5 + 207 + 1023 = 1279 just fits. One more user character makes 1280, and
    // the line is dropped. Shortening the message to 1022 brings it back to 1279. A 1024-character
    // message is emptied first, so its line is short whatever the user length.
    const Case astCases[] = {
        {8, 1023, 44 + 5 + 8 + 1023},
        {8, 1024, 44 + 5 + 8},
        {124, 1023, 44 + 5 + 124 + 1023},
        {125, 1023, 44 + 5 + 125 + 1023},
        {207, 1023, 1279},
        {208, 1023, 0},
        {208, 1022, 1279},
        {208, 1024, 44 + 5 + 208},
        {254, 0, 44 + 5 + 254},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE("user " + std::to_string(stCase.uiUser) + ", message " +
                     std::to_string(stCase.uiMsg));
        // Each case starts with no file 0, so the size read is this case's line alone.
        std::remove(LogFile(0).c_str());
        const std::string strUser(stCase.uiUser, 'u');
        const std::string strMsg(stCase.uiMsg, 'm');
        ASSERT_EQ(0u, DdmLogSetUser(strUser.c_str()));
        ASSERT_EQ(0u, DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_INFO, "%s", strMsg.c_str()));
        const std::string strText = ReadAll(LogFile(0));
        // A size of 0 means no line was written for this case.
        ASSERT_EQ(stCase.uiWant, strText.size());
        if (stCase.uiWant > 0) {
            const std::string strBody = stCase.uiMsg < 1024 ? strMsg : std::string();
            EXPECT_EQ("[ UI     INFO   T ][" + strUser + "] " + strBody + "\r\n", Masked(strText));
        }
    }
}

// Runtime diagnostics arrive as KELTA lines whose message starts with "[Kelta info]". A first
// argument of 2 gives ERROR, 0 gives INFO and 3 writes nothing, so two lines result. The other
// arguments do not appear in the line.
TEST_F(DdmLogTest, RuntimeDiagnosticsArriveAsKeltaLines) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetUser("u"));
    OSAL_PrintDefault(2, 22, 0x2102, "qel_handle.c", 10, "[KELTA-%s]:fail %d", "qelHandleInit", 5);
    OSAL_PrintDefault(0, 0, 0, "x.c", 1, "info");
    OSAL_PrintDefault(3, 0, 0, "x.c", 1, "dropped: level 4 is refused");
    std::vector<std::string> vLines = LinesOf(LogFile(0));
    ASSERT_EQ(2u, vLines.size());
    EXPECT_EQ("[ KELTA  ERROR  T ][u] [Kelta info][KELTA-qelHandleInit]:fail 5\r\n",
              Masked(vLines[0]));
    EXPECT_EQ("[ KELTA  INFO   T ][u] [Kelta info]info\r\n", Masked(vLines[1]));
}

// A refused null folder writes its reason to "<pid>_LogInfo.log" in the current log folder,
// created 0600, and keeps the folder. A folder given with or without a trailing slash is stored
// with a single slash.
TEST_F(DdmLogTest, FolderSettersAndTheErrorFile) {
    StartClient();
    const std::string strErrFile = LogDir() + "/" + std::to_string(getpid()) + "_LogInfo.log";
    EXPECT_EQ(1u, DdmLogSetDir(nullptr));
    EXPECT_EQ("[ddm log init failed][reason:dir is NULL]\n", ReadAll(strErrFile));
    EXPECT_EQ(LogDir() + "/", std::string(DdmLogDirGet()));
    EXPECT_EQ(0600u, ModeOf(strErrFile));

    ASSERT_EQ(0u, DdmLogSetDir(m_strDir.c_str()));
    EXPECT_EQ(m_strDir + "/", std::string(DdmLogDirGet()));
    ASSERT_EQ(0u, DdmLogSetDir((m_strDir + "/").c_str()));
    EXPECT_EQ(m_strDir + "/", std::string(DdmLogDirGet())) << "one slash, not two";
    // No folder: the one below the application-data folder takes its place, error file and all.
    EXPECT_EQ(0u, DdmLogSetDir(""));
    EXPECT_EQ(LogDir() + "/", std::string(DdmLogDirGet()));
    EXPECT_EQ(
        "[ddm log init failed][reason:dir is NULL]\n"
        "[ddm log init failed][reason:dir is empty]\n",
        ReadAll(strErrFile));

    // The dump folder starts as the log folder. Only an existing folder replaces it, and each
    // refusal (missing, empty or null) keeps the old value.
    const std::string strDump = std::string(DdmLogDumpDirGet());
    EXPECT_EQ(LogDir() + "/", strDump);
    EXPECT_EQ(1u, DdmLogSetDumpDir((m_strDir + "/missing").c_str()));
    EXPECT_EQ(1u, DdmLogSetDumpDir(""));
    EXPECT_EQ(1u, DdmLogSetDumpDir(nullptr));
    EXPECT_EQ(strDump, std::string(DdmLogDumpDirGet()));
    EXPECT_EQ(0u, DdmLogSetDumpDir(m_strDir.c_str()));
    EXPECT_EQ(m_strDir + "/", std::string(DdmLogDumpDirGet()));
}

// DdmLogSetUserDir refuses an empty or null user. With a valid user it makes "<base>/log" the
// folder and continues after the highest file found there, 6. It also writes its own init line,
// under the new user, into that file.
TEST_F(DdmLogTest, SetUserDirMakesItsLogFolder) {
    StartClient();
    ASSERT_EQ(0u, DdmLogSetProcessName("Other"));
    const std::string strBase = m_strDir + "/base";
    EXPECT_EQ(1u, DdmLogSetUserDir("", strBase.c_str()));
    EXPECT_EQ(1u, DdmLogSetUserDir(nullptr, strBase.c_str()));
    MakeFile(m_strDir + "/keep", 0);
    ASSERT_EQ(0, mkdir(strBase.c_str(), 0700));
    ASSERT_EQ(0, mkdir((strBase + "/log").c_str(), 0700));
    MakeFile(strBase + "/log/Norvane_Other_6.log", 10);
    ASSERT_EQ(0u, DdmLogSetUserDir("bob", strBase.c_str()));
    EXPECT_EQ(strBase + "/log/", std::string(DdmLogDirGet()));
    EXPECT_EQ(6, DdmLogFileNumberGet());
    std::vector<std::string> vLines = LinesOf(strBase + "/log/Norvane_Other_6.log");
    ASSERT_EQ(1u, vLines.size()) << "the writer's own line, as bob";
    EXPECT_NE(std::string::npos,
              vLines[0].find("][bob] [ddm log init][" + strBase +
                             "/log ,ddm log set user  succeed, start log number is 6]"));
}

// The folder is the last path folder named after the product, followed by "log". Without such a
// folder, it is the program's own folder plus "log". A bare name with no folder is refused and
// leaves the buffer unchanged.
TEST_F(DdmLogTest, InstallationLogFolderFromTheProgramPath) {
    char acDir[DDM_LOG_PATH_LEN] = "unchanged";
    EXPECT_EQ(0u, DdmLogDirFromProgramPath("/opt/Norvane/bin/NorvaneUpdate", acDir));
    EXPECT_STREQ("/opt/Norvane/log", acDir);
    EXPECT_EQ(0u, DdmLogDirFromProgramPath("/a/Norvane/b/Norvane/x", acDir));
    EXPECT_STREQ("/a/Norvane/b/Norvane/log", acDir);
    EXPECT_EQ(0u, DdmLogDirFromProgramPath("/usr/lib/norvane/NorvaneUpdate", acDir));
    EXPECT_STREQ("/usr/lib/norvane/log", acDir);
    std::strcpy(acDir, "unchanged");
    EXPECT_EQ(1u, DdmLogDirFromProgramPath("NorvaneUpdate", acDir));
    EXPECT_STREQ("unchanged", acDir);
}

// Sizes 26 and 3 are accepted. 27 or 4 in their place, or a null table, are refused. After a good
// table, lookups read its entries, and a module index out of range reads 0.
TEST(DdmLogMisc, FilterTableLookupAndNoops) {
    DdmLogStateReset();
    uint8_t aacTable[DDM_LOG_MOD_NUM][DDM_LOG_LEVEL_NUM] = {};
    aacTable[1][2] = 1;
    EXPECT_EQ(1u, DdmLogSetFilterTable(aacTable, 27, 3));
    EXPECT_EQ(1u, DdmLogSetFilterTable(aacTable, 26, 4));
    EXPECT_EQ(1u, DdmLogSetFilterTable(nullptr, 1, 1));
    EXPECT_EQ(0u, DdmLogSetFilterTable(aacTable, 26, 3));
    EXPECT_EQ(1, DdmLogGetFilter(1, 2));
    EXPECT_EQ(0, DdmLogGetFilter(1, 1));
    EXPECT_EQ(0, DdmLogGetFilter(99, 1));
    DdmLogStateReset();

    // The lookup stops at the entry whose key is -1. A key not found, or a null table, gives null.
    const DdmLogLookupEntry astTable[] = {{0, 3, "three"}, {0, 5, "five"}, {0, -1, ""}};
    EXPECT_STREQ("five", DdmLogLookup(5, astTable));
    EXPECT_EQ(nullptr, DdmLogLookup(4, astTable));
    EXPECT_EQ(nullptr, DdmLogLookup(3, nullptr));
    EXPECT_EQ(static_cast<uint32_t>(getpid()), DdmLogGetProcessId());
    EXPECT_NE(0u, DdmLogGetThreadId());
    EXPECT_EQ(0u, HookNoop());
    EXPECT_EQ(0u, HookNoop2());
    // A null process name and a null user are each refused with 1.
    EXPECT_EQ(1u, DdmLogSetProcessName(nullptr));
    EXPECT_EQ(1u, DdmLogSetUser(nullptr));
}

// A dump name is the folder, then "pid_<pid>l_time_HH_MM_SS.dmp" with two-digit time fields. The
// largest 32-bit pid fits. A folder too long for DDM_LOG_PATH_LEN is refused and leaves an empty
// name.
TEST(DdmLogCrash, DumpNamePattern) {
    char acName[DDM_LOG_PATH_LEN];
    ASSERT_EQ(0u, DdmLogDumpNameBuild("/var/log/x/", 812, 9, 5, 7, acName));
    EXPECT_STREQ("/var/log/x/pid_812l_time_09_05_07.dmp", acName);
    ASSERT_EQ(0u, DdmLogDumpNameBuild("", 4294967295u, 23, 59, 59, acName));
    EXPECT_STREQ("pid_4294967295l_time_23_59_59.dmp", acName);
    std::string strLong(250, 'd');
    EXPECT_EQ(1u, DdmLogDumpNameBuild(strLong.c_str(), 1, 1, 1, 1, acName));
    EXPECT_STREQ("", acName);
}

// From the clock the dump's name is read from: time() reads a coarser one that may still show the
// previous second for a few milliseconds after it.
uint32_t SecondsOfDay() {
    struct timespec stNow = {};
    clock_gettime(CLOCK_REALTIME, &stNow);
    const time_t llNow = stNow.tv_sec;
    struct tm stLocal;
    localtime_r(&llNow, &stLocal);
    // Seconds since local midnight, from 0 to 86399, matching the hour, minute and second in a
    // dump name.
    return stLocal.tm_hour * 3600 + stLocal.tm_min * 60 + stLocal.tm_sec;
}

// The child, forked after init, dies by SIGSEGV. Its dump name carries the child's pid and the
// local time of the crash. Every second from before the fork to after waitpid is tried, wrapping
// past midnight with % 86400. Exactly one dump must exist, and its text must mention signal 11.
TEST_F(DdmLogTest, ACrashingChildLeavesADumpWithTheRightName) {
    StartClient();
    uint32_t uiBefore = SecondsOfDay();
    pid_t iChild = fork();
    if (iChild == 0) {
        raise(SIGSEGV);
        // Reached only if raising the signal does not end the child.
        _exit(0);
    }
    int iStatus = 0;
    ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
    uint32_t uiAfter = SecondsOfDay();
    ASSERT_TRUE(WIFSIGNALED(iStatus));
    EXPECT_EQ(SIGSEGV, WTERMSIG(iStatus));

    int iFound = 0;
    for (uint32_t uiSec = uiBefore;; uiSec = (uiSec + 1) % 86400) {
        char acName[64];
        std::snprintf(acName, sizeof(acName), "pid_%dl_time_%02u_%02u_%02u.dmp", iChild,
                      uiSec / 3600, uiSec / 60 % 60, uiSec % 60);
        if (Exists(LogDir() + "/" + acName)) {
            ++iFound;
            EXPECT_NE(std::string::npos, ReadAll(LogDir() + "/" + acName).find("signal 11"));
        }
        if (uiSec == uiAfter) {
            break;
        }
    }
    EXPECT_EQ(1, iFound);
}

}  // namespace
