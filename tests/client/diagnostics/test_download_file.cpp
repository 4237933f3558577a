// The download's file name: whatever the address, the file stays inside the download folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <string>

#include "client/common/qt_print.h"
#include "client/diagnostics/download_file.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct NameCase {
    const char *pscAddress;
    const char *pscName;
};

TEST(DownloadFileTest, TheNameIsTheDecodedLastPartOfThePathAndNeverLeavesTheFolder) {
    TempDir stTmp("download-name");
    EnvGuard stTmpEnv("TMPDIR", stTmp.Dir().c_str());
    const NameCase astCases[] = {
        {"https://10.0.0.1:443/app/norvane-win-64.exe", "norvane-win-64.exe"},
        {"https://gw.example.com/pkg/norvane.tar.gz?x=1", "norvane.tar.gz"},
        {"https://gw.example.com/pkg/", "Norvane.zip"},
        {"https://gw.example.com", "Norvane.zip"},
        {"https://gw.example.com/a/..", "Norvane.zip"},
        {"https://gw.example.com/a/%2E%2E", "Norvane.zip"},
        {"https://gw.example.com/a/..%2F..%2Fetc%2Fpasswd", "passwd"},
        {"https://gw.example.com/a/new%20client.run", "new client.run"},
        // The update list the service builds separates its fields with ";".
        {"https://gw.example.com/a/norvane;1.61.run", "norvane_1.61.run"},
        {"https://gw.example.com/a/norvane%3B1.61%3b.run", "norvane_1.61_.run"},
        {"https://gw.example.com/a/nor%00vane.run", "nor_vane.run"},
    };
    for (const NameCase &stCase : astCases) {
        const QUrl stUrl(QString::fromLatin1(stCase.pscAddress), QUrl::TolerantMode);
        EXPECT_EQ(QString::fromLatin1(stCase.pscName), DownloadFileName(stUrl))
            << stCase.pscAddress;
        EXPECT_EQ(DownloadFolder() + QLatin1Char('/') + DownloadFileName(stUrl),
                  DownloadFilePath(stUrl));
    }
}

TEST(DownloadFileTest, OnlyHttpAndHttpsAddressesWithAHostMayBeDownloaded) {
    const struct {
        const char *pscAddress;
        bool bAllowed;
    } astCases[] = {
        {"http://gw.example.com/x.exe", true}, {"HTTPS://gw.example.com/x.exe", true},
        {"ftp://gw.example.com/x.exe", false}, {"file:///tmp/x.exe", false},
        {"javascript:alert(1)", false},        {"https:///x.exe", false},
        {"gw.example.com/x.exe", false},
    };
    for (const auto &stCase : astCases) {
        EXPECT_EQ(stCase.bAllowed, IsDownloadAddress(QUrl(QString::fromLatin1(stCase.pscAddress),
                                                          QUrl::TolerantMode)))
            << stCase.pscAddress;
    }
}

// The download folder is this user's alone, made below the temporary folder once per run (again
// when the temporary folder changes or the folder went); making it removes what earlier runs of
// this user left there, and nothing else.
TEST(DownloadFileTest, DownloadsGoIntoAPrivateFolderThatReplacesTheFoldersOfEarlierRuns) {
    TempDir stDir("download-folder");
    // "临时": a temporary folder named in Chinese.
    const std::string strTmp = stDir.Dir() + "/\xE4\xB8\xB4\xE6\x97\xB6";
    fs::create_directories(strTmp);
    const auto fnFolder = [&](const std::string &strName, mode_t uiMode) {
        const std::string strPath = strTmp + "/" + strName;
        fs::create_directories(strPath);
        WriteAll(strPath + "/norvane-1.60.run", "old");
        EXPECT_EQ(0, chmod(strPath.c_str(), uiMode));
        return strPath;
    };
    const std::string strEarlier = fnFolder("norvane-update-AbC123", 0700);
    // Not made by the client: another mode, another name, a link to a folder of the client's.
    const std::string strOpen = fnFolder("norvane-update-open01", 0755);
    const std::string strOther = fnFolder("norvane-update-x", 0700);
    const std::string strTarget = fnFolder("kept", 0700);
    fs::create_directory_symlink(strTarget, strTmp + "/norvane-update-link01");
    std::string strForeign;
    if (geteuid() == 0) {
        strForeign = fnFolder("norvane-update-user01", 0700);
        ASSERT_EQ(0, chown(strForeign.c_str(), 65534, 65534));
    }
    EnvGuard stTmpEnv("TMPDIR", strTmp.c_str());

    const QString strFolder = DownloadFolder();

    ASSERT_TRUE(strFolder.startsWith(QFile::decodeName(strTmp.c_str()) +
                                     QStringLiteral("/norvane-update-")))
        << strFolder.toStdString();
    EXPECT_EQ(QFile::decodeName(strTmp.c_str()).size() + 22, strFolder.size());
    struct stat stInfo = {};
    ASSERT_EQ(0, lstat(QFile::encodeName(strFolder).constData(), &stInfo));
    EXPECT_TRUE(S_ISDIR(stInfo.st_mode));
    EXPECT_EQ(0700u, stInfo.st_mode & 07777);
    EXPECT_EQ(geteuid(), stInfo.st_uid);
    EXPECT_FALSE(fs::exists(strEarlier));
    for (const std::string &strStays : {strOpen, strOther, strTarget + "/norvane-1.60.run"}) {
        EXPECT_TRUE(fs::exists(strStays)) << strStays;
    }
    EXPECT_TRUE(fs::is_symlink(strTmp + "/norvane-update-link01"));
    if (!strForeign.empty()) {
        EXPECT_TRUE(fs::exists(strForeign));
    }
    // The same folder for the rest of the run, a new one once it has gone.
    EXPECT_EQ(strFolder, DownloadFolder());
    fs::remove_all(QFile::encodeName(strFolder).toStdString());
    const QString strAgain = DownloadFolder();
    EXPECT_NE(strFolder, strAgain);
    EXPECT_TRUE(QFileInfo(strAgain).isDir());
    // Another temporary folder has a folder of its own.
    TempDir stOtherTmp("download-folder2");
    EnvGuard stOtherEnv("TMPDIR", stOtherTmp.Dir().c_str());
    EXPECT_TRUE(DownloadFolder().startsWith(QString::fromStdString(stOtherTmp.Dir()) +
                                            QStringLiteral("/norvane-update-")));
}

// A temporary folder that does not exist (or is no absolute path) is not made: the download goes
// below /tmp, where the updater looks for it too.
TEST(DownloadFileTest, ATemporaryFolderThatDoesNotExistMeansTmp) {
    TempDir stDir("download-no-tmp");
    for (const std::string &strTmp : {stDir.Dir() + "/none", std::string("relative/tmp")}) {
        SCOPED_TRACE(strTmp);
        EnvGuard stTmpEnv("TMPDIR", strTmp.c_str());
        EXPECT_EQ(QStringLiteral("/tmp"), DownloadTempFolder());
        const QString strFolder = DownloadFolder();
        EXPECT_TRUE(strFolder.startsWith(QStringLiteral("/tmp/norvane-update-")))
            << strFolder.toStdString();
        EXPECT_FALSE(fs::exists(strTmp));
        if (strFolder.startsWith(QStringLiteral("/tmp/norvane-update-"))) {
            fs::remove_all(QFile::encodeName(strFolder).toStdString());
        }
    }
}

TEST(DownloadFileTest, OnlyAnElfProgramOrAScriptCanBeRunHere) {
    TempDir stDir("download-program");
    const struct {
        const char *pscName;
        std::string strBytes;
        bool bProgram;
    } astCases[] = {
        {"script", "#!/bin/sh\nexit 4\n", true},
        {"elf",
         std::string("\x7F"
                     "ELF\x02\x01\x01",
                     7),
         true},
        {"gzip", std::string("\x1F\x8B\x08\x00", 4), false},
        {"windows program", "MZ\x90", false},
        {"empty", "", false},
    };
    for (const auto &stCase : astCases) {
        const std::string strPath = stDir.Dir() + "/" + stCase.pscName;
        WriteAll(strPath, stCase.strBytes);
        EXPECT_EQ(stCase.bProgram, DownloadIsProgram(QString::fromStdString(strPath)))
            << stCase.pscName;
    }
    EXPECT_FALSE(DownloadIsProgram(QString::fromStdString(stDir.Dir() + "/none")));
}

}  // namespace
