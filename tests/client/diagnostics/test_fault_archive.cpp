// The fault report archive without a window: the proposed path and folder, the files a report
// carries, and the zip file itself as two outside readers see it (unzip's own test and Python's
// zipfile), and what a failure leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QVector>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "client/diagnostics/fault_archive.h"
#include "common/child_process.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/files_as_user.h"
#include "common/run_tool.h"
#include "common/temp_dir.h"

namespace {

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("faultarchive"));

// Local time eight hours ahead of UTC, without any time zone files: an entry's date must be the
// file's time as local time, not as UTC.
class FixedZoneEnv : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("TZ", "NVT-8", 1);
        tzset();
    }
};
const ::testing::Environment *const g_pstZone =
    ::testing::AddGlobalTestEnvironment(new FixedZoneEnv);

QString Q(const std::string &strText) {
    return QString::fromStdString(strText);
}

// A path as the archive's file list holds it: its bytes.
QByteArray B(const std::string &strPath) {
    return QByteArray::fromStdString(strPath);
}

// Bytes that deflate cannot shrink, the same for the same seed.
std::string NoiseBytes(size_t uvLen, uint64_t ulSeed) {
    std::string strOut(uvLen, '\0');
    uint64_t ulState = ulSeed | 1U;
    for (char &cByte : strOut) {
        ulState ^= ulState << 13;
        ulState ^= ulState >> 7;
        ulState ^= ulState << 17;
        cByte = static_cast<char>(ulState >> 56);
    }
    return strOut;
}

std::string LogLines(int iLines, const char *pscTag) {
    std::string strOut;
    for (int i = 0; i < iLines; ++i) {
        strOut += "[ UI     INFO   2024-03-05 14:07:" + std::to_string(10 + i % 50) + " ][" +
                  pscTag + "] [Process ssl login][step " + std::to_string(i) + "]\r\n";
    }
    return strOut;
}

// Writes the file (making its folders) and gives it the modification time.
void MakeFile(const std::string &strPath, const std::string &strBytes, time_t tModified) {
    ASSERT_TRUE(QDir().mkpath(QFileInfo(Q(strPath)).absolutePath()));
    WriteAll(strPath, strBytes);
    ASSERT_EQ(strBytes, ReadAll(strPath)) << strPath;
    const struct timespec astTimes[2] = {{tModified, 0}, {tModified, 0}};
    ASSERT_EQ(0, utimensat(AT_FDCWD, strPath.c_str(), astTimes, 0)) << strPath;
}

bool Exists(const std::string &strPath) {
    struct stat stInfo;
    return lstat(strPath.c_str(), &stInfo) == 0;
}

// Python's reading of the archive: the archive's comment, testzip()'s answer, then one line per
// entry in archive order (name|comment|method|local date|size); entry i is extracted as <out>/i.
const char kZipReader[] = R"PY(
import os, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print("comment", repr(z.comment))
    print("testzip", z.testzip())
    for i, info in enumerate(z.infolist()):
        print(info.filename, info.comment.decode("latin-1"), info.compress_type,
              "%04d-%02d-%02d %02d:%02d:%02d" % info.date_time, info.file_size, sep="|")
        with open(os.path.join(sys.argv[2], str(i)), "wb") as out:
            out.write(z.read(info))
)PY";

std::vector<std::string> Lines(const std::string &strText) {
    std::vector<std::string> vLines;
    size_t uvFrom = 0;
    while (uvFrom < strText.size()) {
        const size_t uvEnd = strText.find('\n', uvFrom);
        vLines.push_back(strText.substr(uvFrom, uvEnd - uvFrom));
        if (uvEnd == std::string::npos) {
            break;
        }
        uvFrom = uvEnd + 1;
    }
    return vLines;
}

class FaultArchiveTest : public TempDirTest {
protected:
    // Python's lines for the archive, with the entries extracted below the test's folder.
    std::vector<std::string> ReadWithPython(const std::string &strZip) {
        const std::string strOut = Path("extracted");
        EXPECT_TRUE(QDir().mkpath(Q(strOut)));
        const std::string strReport = Path("python.txt");
        EXPECT_EQ(0, RunTool({"python3", "-c", kZipReader, strZip, strOut}, strReport))
            << ReadAll(strReport);
        return Lines(ReadAll(strReport));
    }
    std::string Extracted(size_t uvIndex) const {
        return ReadAll(Path("extracted/" + std::to_string(uvIndex)));
    }
    // unzip's own test of every entry.
    void ExpectUnzipAccepts(const std::string &strZip) {
        const std::string strReport = Path("unzip.txt");
        EXPECT_EQ(0, RunTool({"unzip", "-t", "-q", strZip}, strReport)) << ReadAll(strReport);
    }
};

TEST(FaultArchivePathTest, FolderNameStampAndSeparatorsBySystemType) {
    const QDateTime stMarch(QDate(2024, 3, 5), QTime(14, 7, 9, 870));
    const QDateTime stDecember(QDate(2023, 12, 28), QTime(3, 4, 5, 6));
    const struct Case {
        const char *pscFolder;
        int iSystemType;
        QDateTime stNow;
        const char *pscPath;
    } kCases[] = {
        {"/opt/norvane/", 1, stMarch, "/opt/norvane/NorvaneFaultReport2024030514070905.zip"},
        {"/opt/norvane", 1, stMarch, "/opt/norvane/NorvaneFaultReport2024030514070905.zip"},
        {"/opt/nor\\", 1, stDecember, "/opt/nor\\NorvaneFaultReport2023122803040528.zip"},
        {"C:/Users/ann/AppData/Roaming/Norvane/log", 0, stMarch,
         "C:\\Users\\ann\\AppData\\Roaming\\Norvane\\log\\NorvaneFaultReport2024030514070905.zip"},
        {"C:\\Users\\ann\\log\\", 0, stMarch,
         "C:\\Users\\ann\\log\\NorvaneFaultReport2024030514070905.zip"},
        {"C:\\a/b/", 0, stDecember, "C:\\a\\b\\NorvaneFaultReport2023122803040528.zip"},
        {"", 0, stMarch, ""},
        {"", 1, stMarch, ""},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(std::string(stCase.pscFolder) + " type " + std::to_string(stCase.iSystemType));
        EXPECT_EQ(QString::fromLatin1(stCase.pscPath),
                  FaultArchivePath(QString::fromLatin1(stCase.pscFolder), stCase.iSystemType,
                                   stCase.stNow));
    }
}

// The report holds the user's log, routes and interfaces: it goes where the user's own files
// are (the documents folder the desktop names, XDG), not beside the program, where other
// accounts may read it.
TEST_F(FaultArchiveTest, TheFolderIsTheLogFolderOnWindowsElseTheDocumentsFolderElseHome) {
    const std::string strHome = Path("home");
    ASSERT_TRUE(QDir().mkpath(Q(strHome)));
    const EnvGuard stHome("HOME", strHome.c_str());
    const std::string strConfig = Path("config");
    ASSERT_TRUE(QDir().mkpath(Q(strConfig)));
    const EnvGuard stConfig("XDG_CONFIG_HOME", strConfig.c_str());
    const QString strApp = Q(Path("app")) + QLatin1Char('/');
    ASSERT_TRUE(QDir().mkpath(strApp));
    const QString strLog = QStringLiteral("C:\\Users\\ann\\log");
    const struct Case {
        const char *pscWhat;
        int iSystemType;
        const char *pscUserDirs;       // user-dirs.dirs; null: none
        const char *pscMakeBelowHome;  // a folder made below the home folder; null: none
        QString strFolder;
    } kCases[] = {
        {"windows, whatever the documents folder", 0, nullptr, "Documents", strLog},
        {"the folder user-dirs.dirs names", 1, "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n",
         "Dokumente", Q(strHome + "/Dokumente")},
        {"no user-dirs.dirs: Documents below home", 1, nullptr, "Documents",
         Q(strHome + "/Documents")},
        {"a documents folder that is not there: home", 1, "XDG_DOCUMENTS_DIR=\"$HOME/Gone\"\n",
         nullptr, Q(strHome)},
        {"no documents folder at all: home, never the program's folder", 1, nullptr, nullptr,
         Q(strHome)},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        QDir(Q(strHome)).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Q(strHome)));
        QFile::remove(Q(strConfig + "/user-dirs.dirs"));
        if (stCase.pscUserDirs != nullptr) {
            WriteAll(strConfig + "/user-dirs.dirs", stCase.pscUserDirs);
        }
        if (stCase.pscMakeBelowHome != nullptr) {
            ASSERT_TRUE(QDir().mkpath(Q(strHome + "/" + stCase.pscMakeBelowHome)));
        }
        EXPECT_EQ(stCase.strFolder, FaultArchiveFolder(stCase.iSystemType, strLog));
    }
}

// The archive is the user's alone, as the log it carries is: a new one, and one that replaces
// an archive other accounts could read.
TEST_F(FaultArchiveTest, TheArchiveIsReadableAndWritableByTheUserAlone) {
    const std::string strLog = Path("log");
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/client.log", LogLines(20, "x"), 1709618830));
    const std::string strOld = Path("old.zip");
    WriteAll(strOld, "an older archive");
    ASSERT_EQ(0, chmod(strOld.c_str(), 0644));
    const mode_t uiMask = umask(022);
    for (const std::string &strZip : {Path("new.zip"), strOld}) {
        SCOPED_TRACE(strZip);
        ASSERT_TRUE(FaultArchiveWrite({B(strLog + "/client.log")}, Q(strZip)));
        struct stat stInfo;
        ASSERT_EQ(0, stat(strZip.c_str(), &stInfo));
        EXPECT_EQ(0600u, stInfo.st_mode & 07777u);
        const std::string strReport = Path("unzip.out");
        EXPECT_EQ(0, RunTool({"unzip", "-t", "-q", strZip}, strReport)) << ReadAll(strReport);
    }
    umask(uiMask);
}

// Two folders as the report has them, the log folder holding a sub-folder, an empty file, the
// feedback file, an earlier report, a file of several reads and one of exactly two; both folders
// hold a client.log.
TEST_F(FaultArchiveTest, TheArchiveHoldsEveryFileOfBothFoldersAsOutsideReadersSeeIt) {
    const struct Source {
        const char *pscPath;  // below the test's folder
        std::string strBytes;
        time_t tModified;
        const char *pscLocalDate;  // the modification time in the fixed zone
    } kSources[] = {
        {"log/client.log", LogLines(400, "log"), 1709618830, "2024-03-05 14:07:10"},
        {"log/error_detail.txt", "Version: 1.60.5.20\r\n\nit broke\n", 1709654398,
         "2024-03-05 23:59:58"},
        {"log/empty.txt", "", 1709654400, "2024-03-06 00:00:00"},
        {"log/NorvaneFaultReport2024010100000001.zip", NoiseBytes(3000, 7), 1262304000,
         "2010-01-01 08:00:00"},
        {"log/sysinfo/route_info.txt", "default via 10.0.0.1\n", 1700000000, "2023-11-15 06:13:20"},
        {"log/noise.bin", NoiseBytes(100000, 11), 1718000002, "2024-06-10 14:13:22"},
        {"log/exact.bin", NoiseBytes(32768, 13), 1600000000, "2020-09-13 20:26:40"},
        {"app/log/client.log", LogLines(50, "app"), 1650000000, "2022-04-15 13:20:00"},
    };
    for (const Source &stSource : kSources) {
        ASSERT_NO_FATAL_FAILURE(
            MakeFile(Path(stSource.pscPath), stSource.strBytes, stSource.tModified));
    }
    const std::string strZip = Path("out/NorvaneFaultReport2024030514070905.zip");
    ASSERT_TRUE(QDir().mkpath(Q(Path("out"))));

    QList<QByteArray> stFiles;
    ASSERT_TRUE(FaultArchiveFiles({Q(Path("log")), Q(Path("app/log"))}, Q(strZip), stFiles));
    // Every file once, the log folder's before the other's.
    ASSERT_EQ(8, stFiles.size());
    for (int i = 0; i < stFiles.size(); ++i) {
        EXPECT_EQ(i == 7, stFiles[i].startsWith(B(Path("app/")))) << stFiles[i].toStdString();
    }
    std::vector<const Source *> vInOrder;
    for (const QByteArray &baFile : stFiles) {
        const Source *pstFound = nullptr;
        for (const Source &stSource : kSources) {
            if (baFile == B(Path(stSource.pscPath))) {
                pstFound = &stSource;
            }
        }
        ASSERT_NE(nullptr, pstFound) << baFile.toStdString();
        vInOrder.push_back(pstFound);
    }

    ASSERT_TRUE(FaultArchiveWrite(stFiles, Q(strZip)));

    ExpectUnzipAccepts(strZip);
    std::vector<std::string> vExpected = {"comment b''", "testzip None"};
    for (const Source *pstSource : vInOrder) {
        vExpected.push_back(QFileInfo(Q(pstSource->pscPath)).fileName().toStdString() +
                            "|models package.|8|" + pstSource->pscLocalDate + "|" +
                            std::to_string(pstSource->strBytes.size()));
    }
    EXPECT_EQ(vExpected, ReadWithPython(strZip));
    for (size_t i = 0; i < vInOrder.size(); ++i) {
        EXPECT_TRUE(vInOrder[i]->strBytes == Extracted(i)) << vInOrder[i]->pscPath;
    }
}

// Written over an earlier file in a listed folder (named directly, through "..", or through a
// link to the folder), the archive does not read the file it is replacing.
TEST_F(FaultArchiveTest, AnArchiveInsideAListedFolderDoesNotHoldItself) {
    const std::string strLog = Path("log");
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/client.log", LogLines(20, "x"), 1709618830));
    ASSERT_TRUE(QDir().mkpath(Q(strLog + "/sub")));
    ASSERT_EQ(0, symlink(strLog.c_str(), Path("linked").c_str()));
    const std::string kPaths[] = {strLog + "/report.zip", strLog + "/sub/../report.zip",
                                  Path("linked/report.zip")};
    for (const std::string &strZip : kPaths) {
        SCOPED_TRACE(strZip);
        // The earlier file is big enough that reading it while it is rewritten would show.
        ASSERT_NO_FATAL_FAILURE(
            MakeFile(strLog + "/report.zip", NoiseBytes(200000, 3), 1709618830));
        QList<QByteArray> stFiles;
        ASSERT_TRUE(FaultArchiveFiles({Q(strLog)}, Q(strZip), stFiles));
        EXPECT_EQ(QList<QByteArray>{B(strLog + "/client.log")}, stFiles);
        ASSERT_TRUE(FaultArchiveWrite(stFiles, Q(strZip)));
        ExpectUnzipAccepts(strZip);
        const std::vector<std::string> vLines = ReadWithPython(strZip);
        ASSERT_EQ(3U, vLines.size());
        EXPECT_EQ(0U, vLines[2].rfind("client.log|", 0)) << vLines[2];
    }
}

// A failure returns false and leaves no archive (an existing folder at the path stays), and the
// log names the step and the file.
// Files that cannot be read cost the report only themselves: the archive holds every other file,
// and a note entry at its end names each one left out and why.
TEST_F(FaultArchiveTest, AFileThatCannotBeReadIsLeftOutAndNamedInTheArchive) {
    const std::string strLog = Path("log");
    const std::string strKept = LogLines(40, "kept");
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/client.log", strKept, 1709618830));
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/gone.log", "rotated away", 1709618830));
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/last.log", "last", 1709618830));
    ASSERT_TRUE(QDir().mkpath(Q(strLog + "/sub")));
    ASSERT_EQ(0, mkfifo((strLog + "/pipe").c_str(), 0600));
    ASSERT_EQ(0, symlink((strLog + "/nowhere").c_str(), (strLog + "/dangling.log").c_str()));
    // Another account's log; the archive is written as an ordinary user, for whom the folders
    // are open.
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/locked.log", "not ours", 1709618830));
    ASSERT_EQ(0, chmod((strLog + "/locked.log").c_str(), 0));
    ASSERT_EQ(0, chmod(Path("").c_str(), 0777));
    ASSERT_EQ(0, chmod(strLog.c_str(), 0777));
    // The client's own log, written on the way, is open to that user too.
    const std::string strClientLog = ClientLogEnv::AppData() + "/Norvane/log";
    for (const std::string &strFolder :
         {ClientLogEnv::AppData(), ClientLogEnv::AppData() + "/Norvane", strClientLog}) {
        ASSERT_EQ(0, chmod(strFolder.c_str(), 0777)) << strFolder;
    }
    for (const std::string &strName : FolderEntries(strClientLog)) {
        ASSERT_EQ(0, chmod((strClientLog + "/" + strName).c_str(), 0666)) << strName;
    }
    const struct {
        std::string strPath;
        const char *pscReason;
    } kLeftOut[] = {{strLog + "/gone.log", "the file no longer exists"},
                    {strLog + "/sub", "not a regular file"},
                    {strLog + "/pipe", "not a regular file"},
                    {strLog + "/dangling.log", "the file no longer exists"},
                    {strLog + "/locked.log", "Permission denied"}};
    QList<QByteArray> stFiles = {B(strLog + "/client.log")};
    for (const auto &stLeft : kLeftOut) {
        stFiles << B(stLeft.strPath);
    }
    stFiles << B(strLog + "/last.log");
    ASSERT_EQ(0, unlink((strLog + "/gone.log").c_str()));  // after it was listed
    const std::string strZip = Path("report.zip");
    const ClientLogSince stLog;

    QVector<FaultArchiveSkip> vecSkipped;
    bool bWritten = false;
    {
        const FilesAsUser stUser;
        bWritten = FaultArchiveWrite(stFiles, Q(strZip), &vecSkipped);
    }
    ASSERT_TRUE(bWritten);

    ASSERT_EQ(5, vecSkipped.size());
    std::string strNote = "Files left out of this fault report:\n";
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(kLeftOut[i].strPath, vecSkipped[i].baPath.toStdString());
        EXPECT_EQ(kLeftOut[i].pscReason, vecSkipped[i].strReason.toStdString());
        EXPECT_TRUE(stLog.HasLine("UI", "WARN",
                                  "[To compress errorreport][file left out][" +
                                      kLeftOut[i].strPath + "][" + kLeftOut[i].pscReason + "]"))
            << stLog.Text();
        strNote += kLeftOut[i].strPath + ": " + kLeftOut[i].pscReason + "\n";
    }
    ExpectUnzipAccepts(strZip);
    const std::vector<std::string> vLines = ReadWithPython(strZip);
    ASSERT_EQ(5u, vLines.size()) << ReadAll(Path("python.txt"));
    EXPECT_EQ("testzip None", vLines[1]);
    EXPECT_EQ(0u, vLines[2].rfind("client.log|", 0)) << vLines[2];
    EXPECT_EQ(0u, vLines[3].rfind("last.log|", 0)) << vLines[3];
    EXPECT_EQ(0u, vLines[4].rfind("skipped_files.txt|", 0)) << vLines[4];
    EXPECT_EQ(strKept, Extracted(0));
    EXPECT_EQ("last", Extracted(1));
    EXPECT_EQ(strNote, Extracted(2));
}

// A file name with "\" in it (legal here) would, as an entry name, send the file elsewhere on
// extractors that take "\" for a folder separator.
TEST_F(FaultArchiveTest, EntryNamesCarryNoBackslash) {
    const struct {
        const char *pscFile;
        const char *pscEntry;
    } kCases[] = {{"x\\..\\..\\evil.bat", "x_.._.._evil.bat"},
                  {"\\root.log", "_root.log"},
                  {"plain.log", "plain.log"}};
    QList<QByteArray> stFiles;
    for (const auto &stCase : kCases) {
        const std::string strFile = Path(std::string("log/") + stCase.pscFile);
        ASSERT_NO_FATAL_FAILURE(MakeFile(strFile, stCase.pscEntry, 1709618830));
        stFiles << B(strFile);
        EXPECT_EQ(stCase.pscEntry, FaultArchiveEntryName(B(strFile)).toStdString());
    }
    const std::string strZip = Path("report.zip");
    QVector<FaultArchiveSkip> vecSkipped;
    ASSERT_TRUE(FaultArchiveWrite(stFiles, Q(strZip), &vecSkipped));
    EXPECT_TRUE(vecSkipped.isEmpty());
    ExpectUnzipAccepts(strZip);
    const std::vector<std::string> vLines = ReadWithPython(strZip);
    ASSERT_EQ(5u, vLines.size());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(0u, vLines[2 + i].rfind(std::string(kCases[i].pscEntry) + "|", 0))
            << vLines[2 + i];
        EXPECT_EQ(kCases[i].pscEntry, Extracted(i));
    }
    // unzip extracts every entry inside its folder.
    const std::string strOut = Path("unzipped");
    const std::string strReport = Path("unzip_x.txt");
    EXPECT_EQ(0, RunTool({"unzip", "-q", "-d", strOut, strZip}, strReport)) << ReadAll(strReport);
    EXPECT_EQ(3u, QDir(Q(strOut)).entryList(QDir::Files | QDir::NoDotAndDotDot).size());
    EXPECT_FALSE(Exists(Path("evil.bat")));
}

// The note names each file on a line of its own that leads back to the file's bytes, whatever
// its name holds.
TEST(FaultArchiveShownPathTest, EveryPathIsOneLineThatLeadsBackToItsBytes) {
    const struct Case {
        QByteArray baPath;
        const char *pscShown;  // UTF-8
    } kCases[] = {
        {QByteArray("/log/client.log"), "/log/client.log"},
        {QByteArray("/log/.hidden"), "/log/.hidden"},
        {QByteArray("/log/日志.log"), "/log/日志.log"},
        {QByteArray("/log/line\nbreak"), "/log/line\\nbreak"},
        {QByteArray("/log/cr\rtab\t"), "/log/cr\\rtab\\t"},
        {QByteArray("/log/back\\slash\\n"), "/log/back\\\\slash\\\\n"},
        {QByteArray("/log/ab\xE4\xFF.log"), "/log/ab\\xe4\\xff.log"},
        {QByteArray("/log/cut\xE4\xB8"), "/log/cut\\xe4\\xb8"},
        {QByteArray("/log/\x01\x7F"), "/log/\\x01\\x7f"},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscShown);
        EXPECT_EQ(QString::fromUtf8(stCase.pscShown), FaultArchiveShownPath(stCase.baPath));
    }
}

TEST_F(FaultArchiveTest, AFailureLeavesNoArchiveAndIsLogged) {
    const std::string strLog = Path("log");
    ASSERT_NO_FATAL_FAILURE(MakeFile(strLog + "/client.log", LogLines(200, "x"), 1709618830));
    ASSERT_TRUE(QDir().mkpath(Q(Path("out/folder.zip"))));
    const struct Case {
        const char *pscWhat;
        std::vector<std::string> vFiles;
        std::string strZip;
        std::string strLogged;  // the WARN line's text
    } kCases[] = {
        {"the archive's folder is missing",
         {strLog + "/client.log"},
         Path("missing/report.zip"),
         "[To compress errorreport][create archive failed][" + Path("missing/report.zip") + "]"},
        {"the path is a folder",
         {strLog + "/client.log"},
         Path("out/folder.zip"),
         "[To compress errorreport][create archive failed][" + Path("out/folder.zip") + "]"},
    };
    for (const Case &stCase : kCases) {
        SCOPED_TRACE(stCase.pscWhat);
        QList<QByteArray> stFiles;
        for (const std::string &strFile : stCase.vFiles) {
            stFiles << B(strFile);
        }
        const ClientLogSince stLog;
        EXPECT_FALSE(FaultArchiveWrite(stFiles, Q(stCase.strZip)));
        EXPECT_TRUE(stLog.HasLine("UI", "WARN", stCase.strLogged)) << stLog.Text();
        const bool bFolder = stCase.strZip == Path("out/folder.zip");
        EXPECT_EQ(bFolder, Exists(stCase.strZip));
        EXPECT_EQ(bFolder, QFileInfo(Q(stCase.strZip)).isDir());
        EXPECT_FALSE(Exists(Path("missing")));
    }
}

// The disk fills up while the archive is written: a child process limited to 64 KiB per file
// writes a few hundred KiB that deflate cannot shrink.
TEST_F(FaultArchiveTest, AFullDiskLeavesNoArchive) {
    QList<QByteArray> stFiles;
    for (int i = 0; i < 3; ++i) {
        const std::string strFile = Path("log/noise" + std::to_string(i) + ".bin");
        ASSERT_NO_FATAL_FAILURE(MakeFile(strFile, NoiseBytes(128 * 1024, 21 + i), 1709618830));
        stFiles << B(strFile);
    }
    const std::string strZip = Path("report.zip");
    const ClientLogSince stLog;
    const pid_t iPid = fork();
    ASSERT_GE(iPid, 0);
    if (iPid == 0) {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit stLimit = {64 * 1024, 64 * 1024};
        if (setrlimit(RLIMIT_FSIZE, &stLimit) != 0) {
            _exit(2);
        }
        _exit(FaultArchiveWrite(stFiles, Q(strZip)) ? 0 : 1);
    }
    int iStatus = 0;
    ASSERT_EQ(iPid, waitpid(iPid, &iStatus, 0));
    ASSERT_TRUE(WIFEXITED(iStatus)) << iStatus;
    EXPECT_EQ(1, WEXITSTATUS(iStatus));
    EXPECT_FALSE(Exists(strZip));
    // Stopped at the first file, whichever of its steps noticed the full disk.
    EXPECT_TRUE(stLog.HasLine("UI", "WARN", "failed][" + stFiles[0].toStdString() + "]"))
        << stLog.Text();
}

}  // namespace
