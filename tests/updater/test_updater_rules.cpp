// NorvaneUpdate's rules without a window: the update list read from the command line and judged,
// where the settings, language files and plug-in folders are found, and the plug-in's library put
// back from its backup.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QSettings>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/other_user.h"
#include "common/temp_dir.h"
#include "updater/updater_rules.h"
#include "updater/updatewindow.h"
#include "updater_log.h"

namespace {

namespace fs = std::filesystem;

// Registered at namespace scope so the log environment is set up before any test runs; the later
// tests read only the part of UpdaterLogEnv::Text() that grew during their own call.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new UpdaterLogEnv);

// "临时" ("temporary"), as the client writes a folder of that name: in the file system's
// encoding. Read as GBK the same bytes would name "涓存椂", another folder.
const QString kWord = QString::fromUtf8("\xE4\xB8\xB4\xE6\x97\xB6");

// Replaces every occurrence of strFrom with strTo. The next search starts after the text just put
// in, so a strTo that holds strFrom is not replaced again: Replace("@T/x;@T", "@T", "/d") gives
// "/d/x;/d".
std::string Replace(std::string strText, const std::string &strFrom, const std::string &strTo) {
    for (size_t uvAt = strText.find(strFrom); uvAt != std::string::npos;
         uvAt = strText.find(strFrom, uvAt + strTo.size())) {
        strText.replace(uvAt, strFrom.size(), strTo);
    }
    return strText;
}

// A private temporary folder ("@T" in the lists, TMPDIR points there) and a folder outside it
// ("@O"), with the folders and links the cases name.
class UpdateListTest : public TempDirTest {
protected:
    // Builds the folders the cases name: a subfolder, a sibling "tmp-evil" that only shares the
    // prefix, a folder outside whose path contains AppData/Local/Temp, and the folder named by
    // kWord.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strTemp = Path("tmp");
        m_strOut = Path("out");
        for (const std::string &strDir :
             {m_strTemp + "/sub", m_strTemp + "-evil", m_strOut + "/AppData/Local/Temp",
              m_strTemp + "/" + kWord.toStdString()}) {
            fs::create_directories(strDir);
        }
        // A link inside the temporary folder that leads outside it. Its case expects false, so the
        // check must go by where the path really lies, not by its text.
        fs::create_directory_symlink(m_strOut, m_strTemp + "/link");
        // The temporary folder itself reached through a link is still the temporary folder.
        fs::create_directory_symlink(m_strTemp, Path("tmp-alias"));
        // TMPDIR names the alias while the lists name the real path, so a match is only found once
        // both sides are resolved to the same folder.
        m_pstTmpdir = std::make_unique<EnvGuard>("TMPDIR", Path("tmp-alias").c_str());
    }
    // The expected values go through the same expansion, so each side compares as full paths.
    std::string Expand(const std::string &strText) const {
        return Replace(Replace(strText, "@T", m_strTemp), "@O", m_strOut);
    }

    std::string m_strTemp;
    std::string m_strOut;
    std::unique_ptr<EnvGuard> m_pstTmpdir;
};

// One list as the service sends it, and what reading and judging it must give.
struct ListCase {
    const char *pscName;
    std::string strList;       // bytes as the service sends them; "@T" and "@O" as above
    bool bTaken;               // the installer lies in the temporary folder
    std::string strInstaller;  // UTF-8
    std::string strUrl;
    std::string strFlag;
};

// Each case shows how a list is split. The flag is what follows the last ";", with an empty flag
// after a trailing ";". With no ";" at all, the whole list is both the installer's path and the
// flag. Field 1 is the address.
TEST_F(UpdateListTest, ListsAreSplitOnTheirBytesAndTheInstallerMustLieInTheTemporaryFolder) {
    const std::string strWord = kWord.toStdString();
    const std::vector<ListCase> vCases = {
        {"four fields with the flag Y", "@T/inst.sh;https://gw/app/n.exe;x;Y", true, "@T/inst.sh",
         "https://gw/app/n.exe", "Y"},
        {"a folder below the temporary folder", "@T/sub/inst.sh;u;Y", true, "@T/sub/inst.sh", "u",
         "Y"},
        {"no \";\": the whole list is path and flag", "@T/inst.sh", true, "@T/inst.sh", "",
         "@T/inst.sh"},
        {"a trailing \";\" gives an empty flag", "@T/inst.sh;u;", true, "@T/inst.sh", "u", ""},
        {"a Chinese folder names the same folder", "@T/" + strWord + "/inst.sh;u;Y", true,
         "@T/" + strWord + "/inst.sh", "u", "Y"},
        {"a byte that is no character before the last \";\" does not take it", "@T/inst.sh;u\x81;Y",
         true, "@T/inst.sh", "u\xEF\xBF\xBD", "Y"},
        {"a folder outside", "@O/inst.sh;u;Y", false, "@O/inst.sh", "u", "Y"},
        {"outside, although the text names AppData/Local/Temp/",
         "@O/AppData/Local/Temp/inst.sh;u;Y", false, "@O/AppData/Local/Temp/inst.sh", "u", "Y"},
        {"a folder whose name only starts like the temporary one", "@T-evil/inst.sh;u;Y", false,
         "@T-evil/inst.sh", "u", "Y"},
        {"backslashes", "@T\\inst.sh;u;Y", false, "@T\\inst.sh", "u", "Y"},
        {"a link out of the temporary folder", "@T/link/inst.sh;u;Y", false, "@T/link/inst.sh", "u",
         "Y"},
        {"\"..\" out of the temporary folder", "@T/sub/../../out/inst.sh;u;Y", false,
         "@T/sub/../../out/inst.sh", "u", "Y"},
        {"a folder that does not exist", "@T/none/inst.sh;u;Y", false, "@T/none/inst.sh", "u", "Y"},
        {"a relative path", "inst.sh;u;Y", false, "inst.sh", "u", "Y"},
        {"an empty list", "", false, "", "", ""},
    };
    // SCOPED_TRACE puts the case's name on every failure inside this pass of the loop.
    for (const ListCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        const std::string strList = Expand(stCase.strList);
        // The list goes in as raw bytes. The invalid byte 0x81 comes out as U+FFFD (EF BF BD in
        // UTF-8), yet the ";" after it still splits the fields.
        const UpdaterArguments stArgs =
            UpdaterArgumentsRead(QByteArray(strList.data(), static_cast<int>(strList.size())));
        // Field 0 is the installer's path. Field 1 is empty when the list has no second field.
        const QString strInstaller = UpdaterListField(stArgs.strFields, 0);
        EXPECT_EQ(Expand(stCase.strInstaller), strInstaller.toStdString());
        EXPECT_EQ(stCase.strUrl, UpdaterListField(stArgs.strFields, 1).toStdString());
        EXPECT_EQ(Expand(stCase.strFlag), stArgs.strFlag.toStdString());
        // Judged on the decoded path, so the Chinese folder is only found when the bytes are read
        // as UTF-8.
        EXPECT_EQ(stCase.bTaken, UpdaterInstallerInTempDir(strInstaller));
    }
}

// The client's private download folders below a private temporary folder, and what the cases put
// in and around them.
class InstallerRefusalTest : public TempDirTest {
protected:
    // TMPDIR names the real temporary folder here, with no alias.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        fs::create_directories(Path("tmp"));
        m_pstTmpdir = std::make_unique<EnvGuard>("TMPDIR", Path("tmp").c_str());
    }
    // A folder of the mode (made whatever the umask) with a file "inst.run" of the mode in it.
    std::string Package(const std::string &strFolder, mode_t uiFolderMode, mode_t uiFileMode) {
        fs::create_directories(strFolder);
        const std::string strFile = strFolder + "/inst.run";
        WriteAll(strFile, "#!/bin/sh\nexit 4\n");
        // EXPECT, not ASSERT, because gtest's ASSERT cannot be used in a function that returns a
        // value. A failing chmod is recorded and the case still runs.
        EXPECT_EQ(0, chmod(strFile.c_str(), uiFileMode));
        EXPECT_EQ(0, chmod(strFolder.c_str(), uiFolderMode));
        return strFile;
    }
    // An empty string means the installer is to be run. Any other text is the reason it is not.
    static QString Refusal(const std::string &strPath) {
        return UpdaterInstallerRefusal(QString::fromStdString(strPath));
    }

    std::unique_ptr<EnvGuard> m_pstTmpdir;
};

// Refusal looks at the installer's type, whether it is a link, and its write bits, but not its
// execute bits. The 0644 package is accepted. The folder must be a real directory of mode exactly
// 0700, named like the client's download folders, directly inside TMPDIR.
TEST_F(InstallerRefusalTest, OnlyAFileNobodyElseCanChangeInTheClientsPrivateFolderIsRun) {
    struct RefusalCase {
        const char *pscName;
        std::function<std::string()> fnMake;  // the installer's path
        const char *pscReason;                // null: run
    };
    const std::vector<RefusalCase> vCases = {
        {"a package in the client's folder",
         [&] { return Package(Path("tmp/norvane-update-a1B2c3"), 0700, 0700); }, nullptr},
        {"a package left 0644 (it then fails to start)",
         [&] { return Package(Path("tmp/norvane-update-a1B2c4"), 0700, 0644); }, nullptr},
        {"a Chinese package name",
         [&] {
             // Renamed to a non-ASCII name, which must still be accepted after passing through
             // QString::fromStdString.
             const std::string strFile = Package(Path("tmp/norvane-update-zh0001"), 0700, 0700);
             const std::string strName =
                 Path("tmp/norvane-update-zh0001/\xE8\xAF\xBA\xE5\x87\xA1.run");
             fs::rename(strFile, strName);
             return strName;
         },
         nullptr},
        {"a package group may write",
         [&] { return Package(Path("tmp/norvane-update-gw0001"), 0700, 0720); },
         "group or others may write it (mode 0720)"},
        {"a package others may write",
         [&] { return Package(Path("tmp/norvane-update-ow0001"), 0700, 0702); },
         "group or others may write it (mode 0702)"},
        {"a symbolic link to a package",
         [&] {
             // The final link points at a 0700 regular file in a 0700 folder, yet is refused. So
             // the installer itself is examined without following the link.
             const std::string strTarget = Package(Path("elsewhere"), 0700, 0700);
             const std::string strFile = Package(Path("tmp/norvane-update-ln0001"), 0700, 0700);
             fs::remove(strFile);
             fs::create_symlink(strTarget, strFile);
             return strFile;
         },
         "it is a symbolic link"},
        {"a pipe",
         [&] {
             // A named pipe in place of the file shows that any non-regular file is refused.
             const std::string strFile = Package(Path("tmp/norvane-update-pp0001"), 0700, 0700);
             fs::remove(strFile);
             EXPECT_EQ(0, mkfifo(strFile.c_str(), 0700));
             return strFile;
         },
         "it is no regular file"},
        {"a folder others can write",
         [&] { return Package(Path("tmp/norvane-update-fw0001"), 0777, 0700); },
         "its folder's mode is 0777, not 0700"},
        {"a folder group can read",
         [&] { return Package(Path("tmp/norvane-update-fr0001"), 0750, 0700); },
         "its folder's mode is 0750, not 0700"},
        {"a package directly in the temporary folder",
         [&] {
             // The temporary folder itself becomes the package's folder and is set to 0700. It is
             // still refused for its name and place.
             Package(Path("tmp"), 0700, 0700);
             return Path("tmp/inst.run");
         },
         "its folder is no download folder of the client's in the temporary folder"},
        {"a folder of another name", [&] { return Package(Path("tmp/updates"), 0700, 0700); },
         "its folder is no download folder of the client's in the temporary folder"},
        {"a private folder one level too deep",
         [&] { return Package(Path("tmp/sub/norvane-update-dp0001"), 0700, 0700); },
         "its folder is no download folder of the client's in the temporary folder"},
        {"a link to a private folder",
         [&] {
             // The link's target is a 0700 folder holding a valid package. The refusal shows the
             // folder is looked at without following the link.
             Package(Path("real-folder"), 0700, 0700);
             fs::create_directory_symlink(Path("real-folder"), Path("tmp/norvane-update-lf0001"));
             return Path("tmp/norvane-update-lf0001/inst.run");
         },
         "its folder is no real folder"},
    };
    // A null reason becomes "", which is what Refusal gives for an installer that is run.
    for (const RefusalCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        const std::string strInstaller = stCase.fnMake();
        EXPECT_EQ(QString::fromLatin1(stCase.pscReason != nullptr ? stCase.pscReason : ""),
                  Refusal(strInstaller));
    }
}

// The program runs only its own user's package: started as root, it runs root's alone.
TEST_F(InstallerRefusalTest, APackageOrFolderOfAnotherAccountIsNotRun) {
    // Giving a file to another owner with chown needs root. Other users skip the test.
    if (geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root; this test runs as user "
                     << geteuid();
    }
    const std::string strFile = Package(Path("tmp/norvane-update-ou0001"), 0700, 0700);
    // First only the file belongs to user 65534, so the reason names the file's owner against the
    // effective user 0.
    ASSERT_EQ(0, chown(strFile.c_str(), 65534, 65534));
    EXPECT_EQ(QStringLiteral("it belongs to user 65534, not to user 0"), Refusal(strFile));
    const std::string strFolder = Path("tmp/norvane-update-ou0001");
    // Now both belong to 65534, and the reason names the folder. So the folder's owner is checked
    // before the file's.
    ASSERT_EQ(0, chown(strFolder.c_str(), 65534, 65534));
    EXPECT_EQ(QStringLiteral("its folder belongs to user 65534, not to user 0"), Refusal(strFile));
}

// A download folder this user may not enter is named so, not as a folder that is no real one.
TEST_F(InstallerRefusalTest, AFolderTheUserMayNotEnterIsNotAccessible) {
    // kOtherUserSkip is the skip message when no other account can be used.
    if (!OtherUserPossible()) {
        GTEST_SKIP() << kOtherUserSkip;
    }
    const std::string strFile = Package(Path("tmp/norvane-update-na0001"), 0700, 0700);
    // The fixture's root and tmp are opened to 0755 so the other user can reach the temporary
    // folder. The download folder stays 0700, so only that last step is denied.
    ASSERT_EQ(0, chmod(m_strDir.c_str(), 0755));
    ASSERT_EQ(0, chmod(Path("tmp").c_str(), 0755));
    // The check yields 1 only for the expected reason, and the test wants that 1 back from
    // Result().
    OtherUserChild stOther([&strFile] {
        return Refusal(strFile) == QLatin1String("its folder is not accessible") ? 1 : 0;
    });
    EXPECT_EQ(1, stOther.Result());
}

// Whatever came of the update, the client's download folder that held the installer goes with
// what it holds, by the rules the client removes its earlier folders by; nothing else does.
TEST_F(InstallerRefusalTest, TheDownloadFolderGoesWithWhatItHoldsAndNothingElse) {
    // The link in the first case points here. This file surviving shows that removal takes the
    // link, not what it points to.
    WriteAll(Path("elsewhere.run"), "stays");
    struct FolderCase {
        const char *pscName;
        std::function<std::string()> fnMake;  // the installer's path
        const char *pscFolder;                // what must be gone or stay
        bool bGone;
    };
    // Only the first case has a 0700 folder with the client's name directly in TMPDIR. Each other
    // case breaks one of these, and that folder stays.
    const std::vector<FolderCase> vCases = {
        {"the client's folder with a package and a link",
         [&] {
             const std::string strFile = Package(Path("tmp/norvane-update-rm0001"), 0700, 0700);
             fs::create_symlink(Path("elsewhere.run"), Path("tmp/norvane-update-rm0001/link"));
             return strFile;
         },
         "tmp/norvane-update-rm0001", true},
        {"a folder others may enter",
         [&] { return Package(Path("tmp/norvane-update-rm0002"), 0755, 0700); },
         "tmp/norvane-update-rm0002", false},
        {"a folder of another name", [&] { return Package(Path("tmp/updates"), 0700, 0700); },
         "tmp/updates", false},
        {"a client's folder outside the temporary folder",
         [&] { return Package(Path("norvane-update-rm0003"), 0700, 0700); },
         "norvane-update-rm0003", false},
    };
    for (const FolderCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        const std::string strInstaller = stCase.fnMake();
        // The return value is true exactly when the folder went.
        EXPECT_EQ(stCase.bGone, UpdaterDownloadFolderRemove(QString::fromStdString(strInstaller)));
        // Whether the folder still exists must be the opposite of bGone.
        EXPECT_EQ(!stCase.bGone, fs::exists(Path(stCase.pscFolder)));
    }
    EXPECT_EQ("stays", ReadAll(Path("elsewhere.run")));
}

// The program's own texts are the shipped English ones, and it has one for every text of its
// window and boxes: a damaged language file leaves nothing empty.
TEST(UpdaterTexts, EveryTextTheUpdaterShowsIsBuiltInAsTheEnglishFileHasIt) {
    // The shipped English label file, found through the program directory the build defines.
    QSettings stEnglish(QStringLiteral(NORVANE_PROGRAM_DIR "/language/1033/l_UILabel.ini"),
                        QSettings::IniFormat);
    // The English file is read as UTF-8, as the folder tests write theirs.
    stEnglish.setIniCodec("UTF-8");
    QStringList lstShipped;
    for (const QString &strKey : stEnglish.allKeys()) {
        if (strKey.startsWith(QLatin1String("UI_UPDATE/"))) {
            // allKeys gives keys without a leading "/". One is added to match the form of the
            // built-in keys.
            lstShipped.append(QLatin1Char('/') + strKey);
        }
    }
    // The OK text lies outside UI_UPDATE but is built in too, so it joins the expected list.
    lstShipped.append(QStringLiteral("/GLOBAL/OK"));
    QStringList lstBuiltIn = UpdaterBuiltInKeys();
    // Both lists are sorted first, so only their contents are compared, not their order.
    lstShipped.sort();
    lstBuiltIn.sort();
    EXPECT_EQ(lstShipped, lstBuiltIn);
    for (const QString &strKey : lstBuiltIn) {
        EXPECT_EQ(stEnglish.value(strKey).toString(), UpdaterBuiltInText(strKey))
            << strKey.toStdString();
    }
    // A key with or without its leading "/" gives the same built-in text.
    EXPECT_EQ(UpdaterBuiltInText(QStringLiteral("/UI_UPDATE/UI_UPDATE_TITLE")),
              UpdaterBuiltInText(QStringLiteral("UI_UPDATE/UI_UPDATE_TITLE")));
    // A key the program has no text for gives an empty text.
    EXPECT_TRUE(UpdaterBuiltInText(QStringLiteral("/UI_MAIN/UI_MAIN_CONNECT")).isEmpty());
}

// A reason's arguments go in once each, a reason of its own as the last; an argument that holds
// "%1" itself stays as it is.
TEST(UpdaterTexts, AReasonTakesItsArgumentsAndItsInnerReason) {
    // The outer reason has no arguments. The inner one, set through pstInner, has two.
    UpdaterReason stOuter("/UI_UPDATE/UI_UPDATE_REASON_NOT_RUN");
    stOuter.pstInner = std::make_shared<const UpdaterReason>(
        "/UI_UPDATE/UI_UPDATE_REASON_OWNER",
        QStringList{QStringLiteral("65534"), QStringLiteral("%1")});
    // 65534 fills the first place. The argument "%1" is put in as it is and not filled again, and
    // the inner reason's text follows the outer one's.
    EXPECT_EQ(QStringLiteral("the installer is not run: it belongs to user 65534, not to user %1"),
              stOuter.english());
    // A default reason has no key and yields an empty text.
    EXPECT_TRUE(UpdaterReason().text(UpdaterBuiltInText).isEmpty());
}

// As long as the update record's fields allow: a 259-byte path, a 255-byte address, a 31-byte user
// and the flag, with their three ";", make 549 bytes.
TEST(UpdateListLength, WhatTheRecordHoldsIsTaken) {
    // "/tmp/" (5 bytes) plus 254 gives the 259-byte path.
    const std::string strPath = "/tmp/" + std::string(254, 'p');
    const std::string strUser(31, 'u');
    struct LengthCase {
        std::string strList;
        bool bTooLong;
    };
    const std::vector<LengthCase> vCases = {
        {strPath + ";https://gw/" + std::string(244, 'a') + ";" + strUser + ";Y", false},
        {strPath + ";https://gw/" + std::string(245, 'a') + ";" + strUser + ";Y", true},
        {"/tmp/inst.run;https://gw/" + std::string(200, 'a') + ";u;Y", false},
    };
    for (const LengthCase &stCase : vCases) {
        SCOPED_TRACE(stCase.strList.size());
        const UpdaterArguments stArgs =
            UpdaterArgumentsRead(QByteArray::fromStdString(stCase.strList));
        // The length is judged on strWhole, the whole list as it came in.
        EXPECT_EQ(stCase.bTooLong, UpdaterListTooLong(stArgs.strWhole));
    }
    // 259 + 255 + 31 + 1 + 3 = 549.
    EXPECT_EQ(549, UPDATER_LIST_MAX_BYTES);
}

// An installation: the program's folder, and whatever the case puts beside it.
class UpdaterFoldersTest : public TempDirTest {
protected:
    // Turns a fixture path into the QString the updater's functions take.
    QString Q(const std::string &strPath) const { return QString::fromStdString(strPath); }
};

// A program in installed/bin, whose parent holds "language", is given the parent. A program in a
// folder that holds "language" itself, like built, is given that folder.
TEST_F(UpdaterFoldersTest, LanguageAndPluginFoldersAreThoseOfTheParentWhenItHoldsLanguage) {
    fs::create_directories(Path("installed/bin"));
    fs::create_directories(Path("installed/language"));
    fs::create_directories(Path("built/language"));
    // Both sides are made canonical, so links or ".." in the returned path do not matter.
    EXPECT_EQ(fs::canonical(Path("installed")).string(),
              fs::canonical(UpdaterDataDir(Q(Path("installed/bin"))).toStdString()).string());
    EXPECT_EQ(fs::canonical(Path("built")).string(),
              fs::canonical(UpdaterDataDir(Q(Path("built"))).toStdString()).string());
}

TEST_F(UpdaterFoldersTest, TheLanguageIsTheOneTheClientsSettingsName) {
    // The client's settings are looked for as Norvane/sysconfig.ini below APPDATA, which points
    // into the fixture here.
    EnvGuard stAppData("APPDATA", Path("appdata").c_str());
    fs::create_directories(Path("appdata/Norvane"));
    fs::create_directories(Path("installed/bin"));
    {
        // The block ends the QSettings object, which writes the file, before anything reads it.
        QSettings stLanguage(Q(Path("installed/language/1033/l_UILabel.ini")),
                             QSettings::IniFormat);
        stLanguage.setIniCodec("UTF-8");
        stLanguage.setValue("UI_UPDATE/UI_UPDATE_TITLE", QString::fromUtf8("Norvane \xE5\x8D\x87"));
    }
    struct SettingsCase {
        const char *pscName;
        const char *pscFile;  // null: no settings file
        int iId;
    };
    // A missing file, missing key or non-numeric value each give 0.
    const std::vector<SettingsCase> vCases = {
        {"the client's language", "[ADVANCED]\nClientLanguageID=1033\n", 1033},
        {"no settings file", nullptr, 0},
        {"no language value", "[ADVANCED]\nLogLevel=1\n", 0},
        {"a value that is no number", "[ADVANCED]\nClientLanguageID=en\n", 0},
    };
    for (const SettingsCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        // Removed before each case so an earlier case's file cannot decide the "no settings file"
        // case.
        fs::remove(Path("appdata/Norvane/sysconfig.ini"));
        if (stCase.pscFile != nullptr) {
            WriteAll(Path("appdata/Norvane/sysconfig.ini"), stCase.pscFile);
        }
        EXPECT_EQ(stCase.iId, UpdaterLanguageId(UpdaterSettingsPath()));
    }
    // From the program in bin and id 1033, the file found is the one written under
    // installed/language/1033, by the parent rule shown above.
    QSettings stRead(UpdaterLanguageFile(Q(Path("installed/bin")), 1033), QSettings::IniFormat);
    stRead.setIniCodec("UTF-8");
    EXPECT_EQ(QString::fromUtf8("Norvane \xE5\x8D\x87"),
              stRead.value("/UI_UPDATE/UI_UPDATE_TITLE").toString());
}

// What a plug-in folder holds before the restore.
enum class Plugin { kNoFolder, kLibraryAndBackup, kLibraryOnly, kBackupOnly };

// One installation for a restore: where the program lies, and what each of the two plug-in folders
// holds.
struct RestoreCase {
    const char *pscName;
    bool bInstalled;  // the program lies in "bin" below the folder that holds "language"
    Plugin e32;
    Plugin e64;
};

TEST_F(UpdaterFoldersTest, TheLibraryComesBackFromItsBackupAndStaysWithoutOne) {
    const std::vector<RestoreCase> vCases = {
        {"both folders with backups", true, Plugin::kLibraryAndBackup, Plugin::kLibraryAndBackup},
        {"one backup missing", true, Plugin::kLibraryOnly, Plugin::kLibraryAndBackup},
        {"only backups", true, Plugin::kBackupOnly, Plugin::kBackupOnly},
        {"one folder missing", true, Plugin::kNoFolder, Plugin::kLibraryAndBackup},
        {"no folders", true, Plugin::kNoFolder, Plugin::kNoFolder},
        {"the program beside its language files", false, Plugin::kLibraryAndBackup,
         Plugin::kLibraryOnly},
    };
    // Each case gets its own root, case0, case1 and so on, so cases share no files.
    int iRun = 0;
    for (const RestoreCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        const std::string strRoot = Path("case" + std::to_string(iRun++));
        // When bInstalled is false, the program lies in the root beside "language" and finds the
        // plug-in folders there.
        const std::string strProgram = stCase.bInstalled ? strRoot + "/bin" : strRoot;
        fs::create_directories(strProgram);
        fs::create_directories(strRoot + "/language");
        const std::pair<const char *, Plugin> aFolders[] = {{"zrtagt32", stCase.e32},
                                                            {"zrtagt64", stCase.e64}};
        for (const auto &stFolder : aFolders) {
            const std::string strDir = strRoot + "/" + stFolder.first;
            if (stFolder.second == Plugin::kNoFolder) {
                continue;
            }
            fs::create_directories(strDir);
            // Every state but kBackupOnly has the library that the update broke.
            if (stFolder.second != Plugin::kBackupOnly) {
                WriteAll(strDir + "/npzrtagent.dll", "broken by the update");
            }
            // Every state but kLibraryOnly has a backup, whose text names its folder.
            if (stFolder.second != Plugin::kLibraryOnly) {
                WriteAll(strDir + "/npzrtagent.dll.bak", std::string("kept ") + stFolder.first);
            }
        }
        // Only what this call logs is checked.
        const size_t uvLogBefore = UpdaterLogEnv::Text().size();

        restorePluginBackup(strProgram.c_str());

        const std::string strLog = UpdaterLogEnv::Text().substr(uvLogBefore);
        for (const auto &stFolder : aFolders) {
            SCOPED_TRACE(stFolder.first);
            const std::string strDir = strRoot + "/" + stFolder.first;
            // A backup replaces the library and is gone afterwards. A library without a backup
            // stays, and the missing backup is logged. A missing folder is not created, and its
            // absence is logged.
            switch (stFolder.second) {
                case Plugin::kNoFolder:
                    EXPECT_FALSE(fs::exists(strDir));
                    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "INFO",
                                           std::string("/") + stFolder.first + " is not exit]"))
                        << strLog;
                    break;
                case Plugin::kLibraryAndBackup:
                case Plugin::kBackupOnly:
                    EXPECT_EQ(std::string("kept ") + stFolder.first,
                              ReadAll(strDir + "/npzrtagent.dll"));
                    EXPECT_FALSE(fs::exists(strDir + "/npzrtagent.dll.bak"));
                    break;
                case Plugin::kLibraryOnly:
                    EXPECT_EQ("broken by the update", ReadAll(strDir + "/npzrtagent.dll"));
                    EXPECT_TRUE(
                        LogHasLine(strLog, "UPDATE", "INFO", "npzrtagent.dll.bak is not exit]"))
                        << strLog;
                    break;
            }
        }
    }
}

}  // namespace
