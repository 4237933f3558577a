// NorvaneUpdate's whole run, from its entry point to the result box, on the offscreen platform:
// each case in a second name of this test program placed in a private installation folder (its
// own folder holding the language files and the plug-in folders, as in the build), started with
// the update list in argv[0] and a private temporary folder, settings file and stand-in
// installer. The child sees the result box from inside, reports its title, text and button, and
// confirms it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/common/case_child.h"
#include "client/common/language_fixture.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "updater/updater_main.h"
#include "updater_log.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRoleVar[] = "NORVANE_TEST_UPDATE_RUN_ROLE";
// What the child puts in argv[0], and whether its runtime's start-up fails.
constexpr char kListVar[] = "NORVANE_TEST_UPDATE_LIST";
constexpr char kFailStartVar[] = "NORVANE_TEST_UPDATE_FAIL_START";

int g_iReport = -1;
std::string g_strBox;

uint32_t NominalBase(void) {
    return 10000000;
}

uint32_t FailTheSocketStep(uint32_t uiStep, uint32_t uiResult) {
    return uiStep == QEL_PLATFORM_STEP_SOCKET ? 1 : uiResult;
}

// Called while the program makes its application: from then on a timer of its event loop looks
// for the result box, records it and presses its first button.
void WatchForTheBox() {
    auto *pstTimer = new QTimer(QCoreApplication::instance());
    QObject::connect(pstTimer, &QTimer::timeout, [pstTimer] {
        auto *pstBox = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (pstBox == nullptr || !pstBox->isVisible()) {
            return;
        }
        pstTimer->stop();
        g_strBox = "title " + pstBox->windowTitle().toStdString() + "\ntext " +
                   pstBox->text().toStdString() + "\n";
        for (QAbstractButton *pstButton : pstBox->buttons()) {
            g_strBox += "button " + pstButton->text().toStdString() + "\n";
        }
        pstBox->buttons().first()->click();
    });
    pstTimer->start(5);
}

// The child's whole life: the program's run, then the end of the process.
[[noreturn]] void PlayTheProgram() {
    (void)QEL_CpuTickBaseHookReg(NominalBase);
    if (std::getenv(kFailStartVar) != nullptr) {
        qelPlatformStepHookSet(FailTheSocketStep);
    }
    qAddPreRoutine(WatchForTheBox);
    std::string strList = std::getenv(kListVar) != nullptr ? std::getenv(kListVar) : "";
    char *apscArgv[] = {&strList[0], nullptr};
    int iArgc = 1;
    const int iResult = updaterMain(iArgc, apscArgv);
    WriteReport(g_iReport, g_strBox + "end " + std::to_string(iResult) + "\n");
    std::exit(iResult);
}

// In the child: plays the program and never returns. In the test program ctest runs: nothing.
void PlayIfChild() {
    const char *pscRole = std::getenv(kRoleVar);
    if (pscRole == nullptr) {
        return;
    }
    CaseChildRole stRole;
    if (!CaseChildRoleParse(pscRole, &stRole)) {
        std::_Exit(2);
    }
    g_iReport = stRole.iReport;
    PlayTheProgram();
}

struct RunCase {
    const char *pscName;
    const char *pscInstaller;  // the installer's script; null: a file that is no program
    const char *pscFlag;
    bool bStartFails;
    const char *pscText;  // the result box's text key
    bool bRestored;
    const char *pscLevel;
    const char *pscLine;
    mode_t uiMode = 0700;  // as the download left the package
};

void PrintTo(const RunCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

const char kDamaged[] = "[update failed][Installation file damage.]";

const RunCase kCases[] = {
    {"success_for_the_plugin", "exit 4", "Y", false, "/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN", false,
     "INFO", "[update seccess]"},
    {"success_with_a_lower_case_flag", "exit 4", "y", false, "/UI_UPDATE/UI_UPDATE_SECCESS", false,
     "INFO", "[update seccess]"},
    {"a_32_bit_installer_on_64_bits", "exit 8", "Y", false, "/UI_UPDATE/UI_UPDATE_ERROR_64_32",
     true, "WARN",
     "[update failed][You are attempting to run the 32-bit installer on a 64-bit version of "
     "Windows.]"},
    {"a_64_bit_installer_on_32_bits", "exit 9", "", false, "/UI_UPDATE/UI_UPDATE_ERROR_32_64", true,
     "WARN",
     "[update failed][You are attempting to run the 64-bit installer on a 32-bit version of "
     "Windows.]"},
    {"exit_code_0", "exit 0", "Y", false, "/UI_UPDATE/UI_UPDATE_ERROR_BREAK", true, "WARN",
     kDamaged},
    {"an_installer_killed_by_a_signal", "kill -9 $$", "Y", false,
     "/UI_UPDATE/UI_UPDATE_ERROR_BREAK", true, "WARN", kDamaged},
    {"an_installer_that_cannot_start", nullptr, "Y", false, "/UI_UPDATE/UI_UPDATE_ERROR_BREAK",
     false, "WARN", "[update failed][update process is not started.]", 0600},
    // Nothing made the download runnable.
    {"a_package_left_0644", "exit 4", "Y", false, "/UI_UPDATE/UI_UPDATE_ERROR_BREAK", false, "WARN",
     "[update failed][update process is not started.]", 0644},
    {"a_runtime_that_fails_to_start", "exit 4", "Y", true, "/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN",
     false, "INFO", "[update seccess]"},
};

class UpdateRunBase : public ::testing::Test {
protected:
    void SetUp() override {
        PlayIfChild();
        ASSERT_TRUE(m_stDir.Create("update-run"));
        const std::string strApp = m_stDir.Path("app");
        for (const char *pscSub :
             {"app/zrtagt32", "app/zrtagt64", "appdata/Norvane", "tmp/norvane-update-run001"}) {
            fs::create_directories(m_stDir.Path(pscSub));
        }
        // The client's private download folder.
        ASSERT_EQ(0, chmod(m_stDir.Path("tmp/norvane-update-run001").c_str(), 0700));
        ASSERT_TRUE(WriteKeyEchoLanguage(QString::fromStdString(strApp + "/"), 1033));
        WriteAll(m_stDir.Path("appdata/Norvane/sysconfig.ini"),
                 "[ADVANCED]\nClientLanguageID=1033\n");
        for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
            WriteAll(strApp + "/" + pscFolder + "/npzrtagent.dll", "new");
            WriteAll(strApp + "/" + pscFolder + "/npzrtagent.dll.bak", "old");
        }
        m_strProgram = strApp + "/NorvaneUpdate";
        std::error_code stErr;
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), m_strProgram, stErr);
        if (stErr) {
            ASSERT_TRUE(fs::copy_file(fs::read_symlink("/proc/self/exe"), m_strProgram, stErr))
                << stErr.message();
        }
    }

    // The child's environment: the private folders, the offscreen platform and the list.
    std::vector<std::string> Env(bool bStartFails, const std::string &strList) const {
        // The program frees its application at its end, but for what the offscreen platform
        // never frees: whole stacks let the leak checker tell that apart.
        const char *pscAsan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> vEnv = {
            std::string("ASAN_OPTIONS=") + (pscAsan != nullptr ? std::string(pscAsan) + ":" : "") +
                "fast_unwind_on_malloc=0",
            "APPDATA=" + m_stDir.Path("appdata"),
            "TMPDIR=" + m_stDir.Path("tmp"),
            "XDG_RUNTIME_DIR",
            "QT_QPA_PLATFORM=offscreen",
            std::string(kListVar) + "=" + strList,
            bStartFails ? std::string(kFailStartVar) + "=1" : std::string(kFailStartVar),
        };
        return vEnv;
    }

    // The package the client downloaded, in its private folder.
    std::string Installer() const {
        return m_stDir.Path("tmp/norvane-update-run001/norvane-1.61.run");
    }
    // Whether the plug-in's library in both folders is the backup's ("old") or still the new one.
    void ExpectPlugin(bool bRestored) const {
        for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
            const std::string strDir = m_stDir.Path("app/") + pscFolder;
            EXPECT_EQ(bRestored ? "old" : "new", ReadAll(strDir + "/npzrtagent.dll"));
            EXPECT_EQ(!bRestored, fs::exists(strDir + "/npzrtagent.dll.bak"));
        }
    }

    TempDir m_stDir;
    std::string m_strProgram;
};

class UpdateRun : public UpdateRunBase, public ::testing::WithParamInterface<RunCase> {};

TEST_P(UpdateRun, TheInstallersEndIsReportedInItsBoxAfterThePluginsRestoreWhereItFailed) {
    const RunCase &stCase = GetParam();
    const std::string strInstaller = Installer();
    WriteAll(strInstaller, stCase.pscInstaller != nullptr
                               ? std::string("#!/bin/sh\n") + stCase.pscInstaller
                               : std::string("no program"));
    chmod(strInstaller.c_str(), stCase.uiMode);
    const std::string strList =
        strInstaller + ";https://gw.example.com/app/norvane-win-64.exe;" + "user;" + stCase.pscFlag;

    CaseChild stChild(kRoleVar, "run", false, Env(stCase.bStartFails, strList), m_strProgram);
    const std::string strReport = stChild.Report();
    EXPECT_TRUE(stChild.Finish()) << stChild.Status();

    EXPECT_EQ(std::string("title /UI_UPDATE/UI_UPDATE_TITLE\ntext ") + stCase.pscText +
                  "\nbutton /GLOBAL/OK\nend 0\n",
              strReport);
    ExpectPlugin(stCase.bRestored);
    const std::string strLog = UpdaterLogText(m_stDir.Path("app/log"));
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", stCase.pscLevel, stCase.pscLine)) << strLog;
    if (stCase.bStartFails) {
        EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "ERROR", "QEL start failed!")) << strLog;
    }
    // Everything the program wrote lies in its own series.
    for (const std::string &strName : FolderEntries(m_stDir.Path("app/log"))) {
        EXPECT_EQ(std::string::npos, strName.find("NorvanePromoteService")) << strName;
    }
}

// An installer that someone other than the client's user could have put there or changed is
// never run: the update ends with the damaged-installation box, and the plug-in keeps its library
// (nothing was installed).
TEST_F(UpdateRunBase, AnInstallerOthersCouldHaveChangedIsNotRun) {
    const std::string strRan = m_stDir.Path("installer.ran");
    const std::string strScript = "#!/bin/sh\ntouch '" + strRan + "'\nexit 4\n";
    const std::string strFolder = m_stDir.Path("tmp/norvane-update-run001");
    struct RefusedCase {
        const char *pscName;
        std::function<void()> fnMake;  // spoils the package or its folder
        const char *pscReason;
        bool bNeedsRoot;
    };
    const std::vector<RefusedCase> vCases = {
        {"a symbolic link to a package",
         [&] {
             WriteAll(m_stDir.Path("elsewhere.run"), strScript);
             chmod(m_stDir.Path("elsewhere.run").c_str(), 0700);
             fs::create_symlink(m_stDir.Path("elsewhere.run"), Installer());
         },
         "it is a symbolic link", false},
        {"a folder others can write",
         [&] {
             WriteAll(Installer(), strScript);
             chmod(Installer().c_str(), 0700);
             chmod(strFolder.c_str(), 0777);
         },
         "its folder's mode is 0777, not 0700", false},
        {"a package of another owner than its folder's",
         [&] {
             WriteAll(Installer(), strScript);
             chmod(Installer().c_str(), 0700);
             EXPECT_EQ(0, chown(Installer().c_str(), 65534, 65534));
         },
         "its folder belongs to user 0, the file to user 65534", true},
    };
    for (const RefusedCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        if (stCase.bNeedsRoot && geteuid() != 0) {
            std::printf("[ SKIPPED  ] %s: giving a file to another user needs root\n",
                        stCase.pscName);
            continue;
        }
        fs::remove_all(strFolder);
        fs::create_directories(strFolder);
        chmod(strFolder.c_str(), 0700);
        fs::remove_all(m_stDir.Path("app/log"));
        stCase.fnMake();
        const std::string strList =
            Installer() + ";https://gw.example.com/pkg/norvane-1.61.run;user;Y";

        CaseChild stChild(kRoleVar, "run", false, Env(false, strList), m_strProgram);
        const std::string strReport = stChild.Report();
        EXPECT_TRUE(stChild.Finish()) << stChild.Status();

        EXPECT_EQ(
            "title /UI_UPDATE/UI_UPDATE_TITLE\ntext /UI_UPDATE/UI_UPDATE_ERROR_BREAK\nbutton "
            "/GLOBAL/OK\nend 0\n",
            strReport);
        EXPECT_FALSE(fs::exists(strRan));
        ExpectPlugin(false);
        const std::string strLog = UpdaterLogText(m_stDir.Path("app/log"));
        EXPECT_TRUE(LogHasLine(
            strLog, "UPDATE", "WARN",
            std::string("[update failed][the installer is not run: ") + stCase.pscReason + "]"))
            << strLog;
        EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "WARN", kDamaged)) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find("[update][update process is started.]")) << strLog;
    }
}

INSTANTIATE_TEST_SUITE_P(ByInstaller, UpdateRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

}  // namespace
