// The real NorvaneUpdate on a private virtual display, as the service starts it: a copy of the
// program in a private installation folder (named outside ASCII, with the shipped language files
// and the plug-in's folders), the update list as argv[0], a private temporary folder with a
// stand-in installer, and the client's settings naming English. The installer waits until the
// test lets it end with its exit code; the result box is confirmed with the keyboard, as a person
// would. Screenshots of the update window and of a result box are kept in the build folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/fifo_rescue.h"
#include "common/file_stand_in.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/peak_memory.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "updater_log.h"
#include "xvfb/xvfb_session.h"

// The leak checker's list that the client's test programs carry (tests/client/common); the
// program under test gets it as a file.
extern "C" const char *__lsan_default_suppressions();

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kLimit(60);
const char kTitle[] = "Norvane Update";

class UpdaterOnADisplay : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        ASSERT_TRUE(m_stX.Start()) << m_stX.Error();
        m_strInstall = Path("\xE5\xAE\x89\xE8\xA3\x85 install");  // "安装 install"
        for (const char *pscSub : {"bin", "zrtagt32", "zrtagt64"}) {
            fs::create_directories(m_strInstall + "/" + pscSub);
        }
        fs::create_directories(Path("appdata/Norvane"));
        fs::create_directories(Path("tmp"));
        fs::copy(NORVANE_PROGRAM_DIR "/language", m_strInstall + "/language",
                 fs::copy_options::recursive);
        fs::copy_file(NORVANE_PROGRAM_DIR "/NorvaneUpdate", Program());
        for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
            WriteAll(Plugin(pscFolder), "new");
            WriteAll(Plugin(pscFolder) + ".bak", "old");
        }
        WriteAll(Path("appdata/Norvane/sysconfig.ini"), "[ADVANCED]\nClientLanguageID=1033\n");
        WriteAll(Path("lsan.supp"), __lsan_default_suppressions());
    }

    std::string Program() const { return m_strInstall + "/bin/NorvaneUpdate"; }
    std::string Plugin(const char *pscFolder) const {
        return m_strInstall + "/" + pscFolder + "/npzrtagent.dll";
    }
    // A normal start, then each stand-in for the settings file or for the current log file.
    void StartEach(bool bLogFile);

    // The program keeps its log beside itself.
    std::string Log() const { return UpdaterLogText(m_strInstall + "/bin/log"); }

    // The result box, once it has taken the progress window's place under the same title.
    std::optional<XvfbWindow> WaitForBoxAfter(const XvfbWindow &stWindow) {
        std::optional<XvfbWindow> oBox;
        EXPECT_TRUE(WaitFor(
            [&] {
                oBox = m_stX.FindWindow(kTitle);
                return oBox && oBox->strId != stWindow.strId;
            },
            kLimit))
            << m_stX.Error() << "\n"
            << ReadAll(Path("program.out")) << Log();
        return oBox && oBox->strId != stWindow.strId ? oBox : std::nullopt;
    }

    // A shell script in the client's private download folder below the temporary folder.
    std::string Installer(const std::string &strName, const std::string &strBody) {
        const std::string strFolder = Path("tmp/norvane-update-xvfb01");
        fs::create_directories(strFolder);
        chmod(strFolder.c_str(), 0700);
        const std::string strPath = strFolder + "/" + strName;
        WriteAll(strPath, "#!/bin/sh\n" + strBody);
        chmod(strPath.c_str(), 0700);
        return strPath;
    }

    // Starts the program with the list as argv[0].
    void Start(ChildProcess &stProgram, const std::string &strList) {
        ChildSpec stSpec = m_stX.ProgramSpec(
            {Program()},
            {"APPDATA=" + Path("appdata"), "TMPDIR=" + Path("tmp"), "LANG=C.UTF-8", "LC_ALL",
             "LSAN_OPTIONS=suppressions=" + Path("lsan.supp")},
            Path("program.out"));
        stSpec.strArgv0 = strList;
        ASSERT_TRUE(stProgram.Start(stSpec)) << stProgram.Error();
    }

    // The program's end on its own, with status 0.
    void ExpectEndsWithZero(ChildProcess &stProgram) {
        ASSERT_TRUE(stProgram.WaitExit(kLimit)) << ReadAll(Path("program.out"));
        EXPECT_TRUE(stProgram.ExitedWith(0)) << stProgram.Describe() << "\n"
                                             << ReadAll(Path("program.out"));
    }

    XvfbSession m_stX;
    std::string m_strInstall;
};

struct ExitCase {
    const char *pscName;
    int iCode;
    const char *pscFlag;
    bool bRestored;
    const char *pscLevel;
    const char *pscLine;
    const char *pscWindowShot;  // null: none taken
    const char *pscBoxShot;
};

void PrintTo(const ExitCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

const ExitCase kExitCases[] = {
    {"success_for_the_plugin", 4, "Y", false, "INFO", "[update seccess]", "updatewindow_xvfb",
     "updatewindow_result_xvfb"},
    {"success_with_a_lower_case_flag", 4, "y", false, "INFO", "[update seccess]", nullptr, nullptr},
    {"a_32_bit_installer_on_64_bits", 8, "Y", true, "WARN",
     "[update failed][You are attempting to run the 32-bit installer on a 64-bit version of "
     "Windows.]",
     nullptr, "updatewindow_failed_xvfb"},
    {"a_64_bit_installer_on_32_bits", 9, "Y", true, "WARN",
     "[update failed][You are attempting to run the 64-bit installer on a 32-bit version of "
     "Windows.]",
     nullptr, nullptr},
    {"exit_code_0", 0, "y", true, "WARN", "[update failed][Installation file damage.]", nullptr,
     nullptr},
};

class UpdaterExitCodes : public UpdaterOnADisplay,
                         public ::testing::WithParamInterface<ExitCase> {};

TEST_P(UpdaterExitCodes, TheWindowRunsTheInstallerAndItsBoxStaysUntilConfirmed) {
    const ExitCase &stCase = GetParam();
    // The installer shows that it runs, then waits until the test lets it end. It runs by a name
    // of its open descriptor, so it names its files itself.
    const std::string strBase = Path("tmp/norvane-update-xvfb01/norvane-win-64.exe");
    const std::string strInstaller =
        Installer("norvane-win-64.exe", "echo \"$*\" > '" + strBase + ".tmp' && mv '" + strBase +
                                            ".tmp' '" + strBase + ".args'\nwhile [ ! -e '" +
                                            strBase + ".go' ]; do sleep 0.05; done\nexit " +
                                            std::to_string(stCase.iCode) + "\n");
    const std::string strList =
        strInstaller + ";https://gw.example.com/app/norvane-win-64.exe;alice;" + stCase.pscFlag;
    ChildProcess stProgram;
    ASSERT_NO_FATAL_FAILURE(Start(stProgram, strList));

    const std::optional<XvfbWindow> oWindow = m_stX.WaitForWindow(kTitle, kLimit);
    ASSERT_TRUE(oWindow) << m_stX.Error() << "\n" << ReadAll(Path("program.out")) << Log();
    EXPECT_EQ(320, oWindow->Rect().iWidth);
    EXPECT_EQ(71, oWindow->Rect().iHeight);
    ASSERT_TRUE(WaitFor([&] { return fs::exists(strInstaller + ".args"); }, kLimit)) << Log();
    EXPECT_EQ("/S\n", ReadAll(strInstaller + ".args"));
    if (stCase.pscWindowShot != nullptr) {
        // Kept once the bar has moved on from the first picture.
        const std::string strShot = XvfbScreenshotPath(stCase.pscWindowShot);
        ASSERT_TRUE(m_stX.Screenshot(Path("first.png"), oWindow->Rect())) << m_stX.Error();
        EXPECT_TRUE(WaitFor(
            [&] {
                return m_stX.Screenshot(strShot, oWindow->Rect()) &&
                       ReadAll(strShot) != ReadAll(Path("first.png"));
            },
            kLimit))
            << m_stX.Error();
    }

    WriteAll(strInstaller + ".go", "");
    // The window closes and the box takes its place, under the same title.
    const std::optional<XvfbWindow> oBox = WaitForBoxAfter(*oWindow);
    ASSERT_TRUE(oBox);
    // What the box says is already done; the log line follows the user's confirmation.
    for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
        EXPECT_EQ(stCase.bRestored ? "old" : "new", ReadAll(Plugin(pscFolder)));
    }
    if (stCase.pscBoxShot != nullptr) {
        EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath(stCase.pscBoxShot), oBox->Rect()))
            << m_stX.Error();
    }
    EXPECT_TRUE(stProgram.Running());
    EXPECT_FALSE(LogHasLine(Log(), "UPDATE", stCase.pscLevel, stCase.pscLine)) << Log();

    ASSERT_TRUE(m_stX.Run({"xdotool", "windowfocus", "--sync", oBox->strId, "key", "Return"}))
        << m_stX.Error();
    ExpectEndsWithZero(stProgram);

    const std::string strLog = Log();
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "INFO", "[Update init ok]")) << strLog;
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "INFO",
                           std::string("[Update start][flagStr is ") + stCase.pscFlag + " ]"))
        << strLog;
    EXPECT_TRUE(
        LogHasLine(strLog, "UPDATE", "INFO", "[Update start][get buff is " + strList + " ]"))
        << strLog;
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "INFO", "[update][update process is started.]"))
        << strLog;
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", stCase.pscLevel, stCase.pscLine)) << strLog;
}

INSTANTIATE_TEST_SUITE_P(ByExitCode, UpdaterExitCodes, ::testing::ValuesIn(kExitCases),
                         [](const ::testing::TestParamInfo<ExitCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

// A list the service sent is answered even when it is refused: the failure box names the reason
// and stays until confirmed. Only a start with no list at all (from the desktop) ends in silence.
TEST_F(UpdaterOnADisplay, RefusedListsEndWithTheFailureBoxAndAStartWithoutAListInSilence) {
    fs::create_directories(Path("elsewhere"));
    const std::string strRuns = Path("installer.ran");
    const std::string strBody = "touch \"" + strRuns + "\"\nexit 4\n";
    const std::string strOutside = Path("elsewhere/norvane-win-64.exe");
    WriteAll(strOutside, "#!/bin/sh\n" + strBody);
    chmod(strOutside.c_str(), 0700);
    const std::string strInside = Installer("norvane-win-64.exe", strBody);

    struct RefusedCase {
        const char *pscName;
        std::string strList;
        const char *pscReason;  // in the log; null: no list, no window, no log
        const char *pscShot;
    };
    const std::vector<RefusedCase> vCases = {
        {"an installer outside the temporary folder", strOutside + ";u;x;Y",
         "does not lie in the temporary folder", "updatewindow_refused_xvfb"},
        {"a list longer than the record holds",
         strInside + ";https://gw.example.com/" + std::string(600, 'a') + ";x;Y",
         "bytes long, more than 549", nullptr},
        {"a missing installer", Path("tmp/norvane-update-xvfb01/none.exe") + ";u;x;Y",
         "[update failed][norvane-win-XX.exe is not exists]", nullptr},
        {"no list", Program(), nullptr, nullptr},
    };
    for (const RefusedCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        fs::remove_all(m_strInstall + "/bin/log");
        ChildProcess stProgram;
        ASSERT_NO_FATAL_FAILURE(Start(stProgram, stCase.strList));
        if (stCase.pscReason != nullptr) {
            // The box follows the line that says the update failed; a missing installer is
            // found by the window, which goes before the box comes.
            ASSERT_TRUE(
                WaitFor([&] { return Log().find("[update failed]") != std::string::npos; }, kLimit))
                << Log();
            std::optional<XvfbWindow> oBox;
            ASSERT_TRUE(WaitFor(
                [&] {
                    oBox = m_stX.FindWindow(kTitle);
                    return oBox && !(oBox->Rect().iWidth == 320 && oBox->Rect().iHeight == 71);
                },
                kLimit))
                << m_stX.Error() << "\n"
                << ReadAll(Path("program.out")) << Log();
            if (stCase.pscShot != nullptr) {
                EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath(stCase.pscShot), oBox->Rect()))
                    << m_stX.Error();
            }
            EXPECT_TRUE(stProgram.Running());
            ASSERT_TRUE(
                m_stX.Run({"xdotool", "windowfocus", "--sync", oBox->strId, "key", "Return"}))
                << m_stX.Error();
        }
        ExpectEndsWithZero(stProgram);
        EXPECT_FALSE(fs::exists(strRuns));
        const std::string strLog = Log();
        if (stCase.pscReason != nullptr) {
            EXPECT_TRUE(strLog.find(stCase.pscReason) != std::string::npos) << strLog;
        } else {
            // Without a log line the runtime was never started: no log folder at all.
            EXPECT_FALSE(fs::exists(m_strInstall + "/bin/log"));
        }
    }
}

// The texts come in the language the client's settings name, else in the system's, and in
// English wherever a language's file lacks them, from the program itself where the English file is
// damaged too: never a window without a title or a box without a text or a button name.
TEST_F(UpdaterOnADisplay, TextsALanguageLacksComeInEnglish) {
    // The Chinese file without the updater's texts.
    const std::string strZh = m_strInstall + "/language/2052/l_UILabel.ini";
    std::string strText = ReadAll(strZh);
    const size_t uvAt = strText.find("[UI_UPDATE]");
    ASSERT_NE(std::string::npos, uvAt);
    const size_t uvNext = strText.find("\n[", uvAt + 1);
    strText.erase(uvAt, uvNext == std::string::npos ? std::string::npos : uvNext + 1 - uvAt);
    WriteAll(strZh, strText);
    struct LanguageCase {
        const char *pscName;
        const char *pscSettings;
        const char *pscShot;
        bool bDamageEnglish;
    };
    const LanguageCase astCases[] = {
        {"no language in the settings, the system's (C) is English", "[ADVANCED]\nLogLevel=1\n",
         "updatewindow_english_xvfb", false},
        {"Chinese without the updater's texts", "[ADVANCED]\nClientLanguageID=2052\n",
         "updatewindow_english_fallback_xvfb", false},
        // What a crash can leave of a file: its length in zeros.
        {"a damaged English file", "[ADVANCED]\nLogLevel=1\n", "updatewindow_damaged_english_xvfb",
         true},
    };
    for (const LanguageCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscName);
        WriteAll(Path("appdata/Norvane/sysconfig.ini"), stCase.pscSettings);
        if (stCase.bDamageEnglish) {
            const std::string strEn = m_strInstall + "/language/1033/l_UILabel.ini";
            WriteAll(strEn, std::string(ReadAll(strEn).size(), '\0'));
        }
        const std::string strBase = Path("tmp/norvane-update-xvfb01/norvane.run");
        const std::string strInstaller =
            Installer("norvane.run", "touch '" + strBase + ".ran'\nwhile [ ! -e '" + strBase +
                                         ".go' ]; do sleep 0.05; done\nexit 4\n");
        ChildProcess stProgram;
        ASSERT_NO_FATAL_FAILURE(Start(stProgram, strInstaller + ";u;x;Y"));
        const std::optional<XvfbWindow> oWindow = m_stX.WaitForWindow(kTitle, kLimit);
        ASSERT_TRUE(oWindow) << m_stX.Error() << "\n" << ReadAll(Path("program.out")) << Log();
        ASSERT_TRUE(WaitFor([&] { return fs::exists(strBase + ".ran"); }, kLimit)) << Log();
        EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath(stCase.pscShot), oWindow->Rect()))
            << m_stX.Error();
        WriteAll(strBase + ".go", "");
        const std::optional<XvfbWindow> oBox = WaitForBoxAfter(*oWindow);
        ASSERT_TRUE(oBox);
        EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath(std::string(stCase.pscShot) + "_box"),
                                     oBox->Rect()))
            << m_stX.Error();
        ASSERT_TRUE(m_stX.Run({"xdotool", "windowfocus", "--sync", oBox->strId, "key", "Return"}))
            << m_stX.Error();
        ExpectEndsWithZero(stProgram);
        fs::remove_all(strBase + ".ran");
        fs::remove_all(strBase + ".go");
    }
}

// The client's settings file or the current file of the program's log replaced by a pipe, a
// folder or a file of 1 GB (sparse: it takes no disk): the window comes and the update runs, the
// memory stays near what a normal start takes, the program says what it passed over, and the
// thing is left as it was.
void UpdaterOnADisplay::StartEach(bool bLogFile) {
    // Far below the file of 1 GB, far above what one start differs from the next.
    constexpr uint64_t kMoreThanNormalKb = 100 * 1024;
    const std::string strSettings = Path("appdata/Norvane/sysconfig.ini");
    const std::string strLog = m_strInstall + "/bin/log/Norvane_NorvaneUpdate_0.log";
    const struct {
        const char *pscName;
        const std::string *pstrPath;  // null: a normal start
        FileStandIn eThing;
        const char *pscLine;  // in the log after the path; null: none asked for
    } astCases[] = {
        {"a normal start", nullptr, FileStandIn::kNone, nullptr},
        {"settings as a pipe", &strSettings, FileStandIn::kPipe, " is no regular file]"},
        {"settings as a folder", &strSettings, FileStandIn::kFolder, " is no regular file]"},
        {"settings of 1 GB", &strSettings, FileStandIn::kHugeFile,
         " is larger than 1048576 bytes]"},
        {"the current log file as a pipe", &strLog, FileStandIn::kPipe, nullptr},
        {"the current log file as a folder", &strLog, FileStandIn::kFolder, nullptr},
        {"the current log file of 1 GB", &strLog, FileStandIn::kHugeFile, nullptr},
    };
    const std::string strBase = Path("tmp/norvane-update-xvfb01/norvane.run");
    uint64_t ullNormalKb = 0;
    for (const auto &stCase : astCases) {
        if (stCase.pstrPath != nullptr && (stCase.pstrPath == &strLog) != bLogFile) {
            continue;
        }
        SCOPED_TRACE(stCase.pscName);
        fs::remove_all(m_strInstall + "/bin/log");
        fs::remove_all(strSettings);
        // A successful run removes the download folder, installer and all.
        fs::remove_all(Path("tmp/norvane-update-xvfb01"));
        const std::string strInstaller =
            Installer("norvane.run", "touch '" + strBase + ".ran'\nwhile [ ! -e '" + strBase +
                                         ".go' ]; do sleep 0.05; done\nexit 4\n");
        WriteAll(strSettings, "[ADVANCED]\nClientLanguageID=1033\n");
        const std::string strPath = stCase.pstrPath != nullptr ? *stCase.pstrPath : "";
        ASSERT_TRUE(
            FileStandInPlace(strPath, stCase.eThing, "[ADVANCED]\nClientLanguageID=1033\n"));
        {
            // A reader or a writer that waits for the pipe's other end would wait for good; with
            // them, the test goes on to fail on what the program did with the pipe.
            std::unique_ptr<FifoEnds> pstPipe;
            if (stCase.eThing == FileStandIn::kPipe) {
                pstPipe = std::make_unique<FifoEnds>(strPath);
                ASSERT_TRUE(pstPipe->Open());
            }
            ChildProcess stProgram;
            ASSERT_NO_FATAL_FAILURE(Start(stProgram, strInstaller + ";u;x;Y"));
            const std::optional<XvfbWindow> oWindow = m_stX.WaitForWindow(kTitle, kLimit);
            ASSERT_TRUE(oWindow) << m_stX.Error() << "\n" << ReadAll(Path("program.out")) << Log();
            ASSERT_TRUE(WaitFor([&] { return fs::exists(strBase + ".ran"); }, kLimit)) << Log();
            const uint64_t ullPeakKb = PeakResidentKb(stProgram.Pid());
            ASSERT_GT(ullPeakKb, 0u);
            if (stCase.eThing == FileStandIn::kNone) {
                ullNormalKb = ullPeakKb;
            } else {
                EXPECT_LT(ullPeakKb, ullNormalKb + kMoreThanNormalKb)
                    << "a normal start peaks at " << ullNormalKb << " kB";
            }
            if (stCase.eThing == FileStandIn::kPipe && stCase.pstrPath == &strSettings) {
                EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("updatewindow_settings_pipe_xvfb"),
                                             oWindow->Rect()))
                    << m_stX.Error();
            }
            if (stCase.pscLine != nullptr) {
                EXPECT_TRUE(LogHasLine(Log(), "CPFM", "WARN",
                                       "[ini load failed][reason:" + strPath + stCase.pscLine))
                    << Log();
            }
            WriteAll(strBase + ".go", "");
            const std::optional<XvfbWindow> oBox = WaitForBoxAfter(*oWindow);
            ASSERT_TRUE(oBox);
            ASSERT_TRUE(
                m_stX.Run({"xdotool", "windowfocus", "--sync", oBox->strId, "key", "Return"}))
                << m_stX.Error();
            ExpectEndsWithZero(stProgram);
            EXPECT_TRUE(LogHasLine(Log(), "UPDATE", "INFO", "[update seccess]")) << Log();
            if (pstPipe != nullptr) {
                EXPECT_EQ(0u, pstPipe->BytesWritten()) << "the log's lines went into the pipe";
            }
        }
        EXPECT_TRUE(FileStandInUnchanged(strPath, stCase.eThing));
    }
}

// One test each for the settings file and the current log file, so that neither runs as long as
// both.
TEST_F(UpdaterOnADisplay, WhatStandsForTheSettingsFileNeverHoldsTheWindowBackNorFillsTheMemory) {
    StartEach(false);
}

TEST_F(UpdaterOnADisplay, WhatStandsForTheCurrentLogFileNeverHoldsTheWindowBackNorFillsTheMemory) {
    StartEach(true);
}

}  // namespace
