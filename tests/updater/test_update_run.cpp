// NorvaneUpdate's whole run, from its entry point to the result box, on the offscreen platform:
// each case in a second name of this test program placed in a private installation folder (its
// own folder holding the language files and the plug-in folders, as in the build), started with
// the update list in argv[0] and a private temporary folder, settings file and stand-in
// installer. The child sees the result box from inside, reports its title, text and button, and
// confirms it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/common/case_child.h"
#include "client/common/language_fixture.h"
#include "common/file_text.h"
#include "common/noexec_folder.h"
#include "common/temp_dir.h"
#include "platform/sched/qel_cputick.h"
#include "platform/sched/qel_platform.h"
#include "updater/updater_main.h"
#include "updater/updater_rules.h"
#include "updater_log.h"

namespace {

namespace fs = std::filesystem;

constexpr char kRoleVar[] = "NORVANE_TEST_UPDATE_RUN_ROLE";
// What the child puts in argv[0], and whether its runtime's start-up fails.
constexpr char kListVar[] = "NORVANE_TEST_UPDATE_LIST";
constexpr char kFailStartVar[] = "NORVANE_TEST_UPDATE_FAIL_START";
// A folder the installer's folder is swapped for (as a link) between the check and the run.
constexpr char kSwapVar[] = "NORVANE_TEST_UPDATE_SWAP_TO";
// Set: the program runs where the system refuses runnable copies in memory.
constexpr char kNoRunnableMemoryVar[] = "NORVANE_TEST_UPDATE_NO_RUNNABLE_MEMORY";
// Set once the program runs again inside that namespace.
constexpr char kInNamespaceVar[] = "NORVANE_TEST_UPDATE_IN_NAMESPACE";
// The uid that stands for another account.
constexpr uid_t kOtherUser = 65534;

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
        if (!pstBox->informativeText().isEmpty()) {
            g_strBox += "detail " + pstBox->informativeText().toStdString() + "\n";
        }
        for (QAbstractButton *pstButton : pstBox->buttons()) {
            g_strBox += "button " + pstButton->text().toStdString() + "\n";
        }
        pstBox->buttons().first()->click();
    });
    pstTimer->start(5);
}

// Another account's move between the check and the run: the checked folder goes aside and a link
// to the account's own folder, holding a program of the same name, takes its name.
void SwapTheFolder(const QString &strInstaller) {
    const std::string strFolder = fs::path(strInstaller.toStdString()).parent_path().string();
    fs::rename(strFolder, strFolder + ".checked");
    fs::create_directory_symlink(std::getenv(kSwapVar), strFolder);
    if (geteuid() == 0) {
        (void)lchown(strFolder.c_str(), kOtherUser, kOtherUser);
    }
}

// The child's whole life: the program's run, then the end of the process.
[[noreturn]] void PlayTheProgram() {
    if (std::getenv(kNoRunnableMemoryVar) != nullptr && std::getenv(kInNamespaceVar) == nullptr) {
        if (!ContinueWithoutRunnableMemory()) {
            std::_Exit(96);
        }
        StartAgainInThisNamespace(kInNamespaceVar);
    }
    (void)QEL_CpuTickBaseHookReg(NominalBase);
    if (std::getenv(kFailStartVar) != nullptr) {
        qelPlatformStepHookSet(FailTheSocketStep);
    }
    if (std::getenv(kSwapVar) != nullptr) {
        UpdaterCheckedHookSet(SwapTheFolder);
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
    mode_t uiMode = 0700;             // as the download left the package
    const char *pscDetail = nullptr;  // how the box's second line starts; null: none
};

// The box's second line taken out of a report: what is left, and the line (empty without one).
std::pair<std::string, std::string> SplitDetail(const std::string &strReport) {
    const size_t uvAt = strReport.find("detail ");
    if (uvAt == std::string::npos) {
        return {strReport, std::string()};
    }
    const size_t uvEnd = strReport.find('\n', uvAt);
    return {strReport.substr(0, uvAt) + strReport.substr(uvEnd + 1),
            strReport.substr(uvAt + 7, uvEnd - uvAt - 7)};
}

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
     false, "WARN", "[update failed][update process is not started.]", 0600,
     "the installer could not be started: "},
    // Nothing made the download runnable.
    {"a_package_left_0644", "exit 4", "Y", false, "/UI_UPDATE/UI_UPDATE_ERROR_BREAK", false, "WARN",
     "[update failed][update process is not started.]", 0644,
     "the installer could not be started: "},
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
        // The box's texts name their keys; the reasons under them, which this language lacks,
        // come in the program's own English, as in the log.
        {
            QSettings stLanguage(LanguageFilePath(QString::fromStdString(strApp + "/"), 1033),
                                 QSettings::IniFormat);
            for (const QString &strKey : stLanguage.allKeys()) {
                if (strKey.startsWith(QLatin1String("UI_UPDATE/UI_UPDATE_REASON_"))) {
                    stLanguage.remove(strKey);
                }
            }
        }
        WriteAll(m_stDir.Path("appdata/Norvane/sysconfig.ini"),
                 "[ADVANCED]\nClientLanguageID=1033\n");
        for (const char *pscFolder : {"zrtagt32", "zrtagt64"}) {
            WriteAll(strApp + "/" + pscFolder + "/npzrtagent.dll", "new");
            WriteAll(strApp + "/" + pscFolder + "/npzrtagent.dll.bak", "old");
        }
        ASSERT_NO_FATAL_FAILURE(ListenAsTheClient());
        m_strProgram = strApp + "/NorvaneUpdate";
        std::error_code stErr;
        fs::create_hard_link(fs::read_symlink("/proc/self/exe"), m_strProgram, stErr);
        if (stErr) {
            ASSERT_TRUE(fs::copy_file(fs::read_symlink("/proc/self/exe"), m_strProgram, stErr))
                << stErr.message();
        }
    }

    // Runs NorvaneUpdate on the list, with vExtra's edits of its environment: the box it ended
    // with, as "title/text/button/end" lines, and the box's second line.
    std::pair<std::string, std::string> RunList(const std::string &strList,
                                                const std::vector<std::string> &vExtra = {}) {
        std::vector<std::string> vEnv = Env(false, strList);
        vEnv.insert(vEnv.end(), vExtra.begin(), vExtra.end());
        CaseChild stChild(kRoleVar, "run", false, vEnv, m_strProgram);
        const std::string strReport = stChild.Report();
        EXPECT_TRUE(stChild.Finish()) << stChild.Status();
        return SplitDetail(strReport);
    }
    static std::string Box(const char *pscText) {
        return std::string("title /UI_UPDATE/UI_UPDATE_TITLE\ntext ") + pscText +
               "\nbutton /GLOBAL/OK\nend 0\n";
    }

    void TearDown() override {
        if (m_iClient >= 0) {
            close(m_iClient);
        }
    }

    // The running client's single-instance socket in the user's runtime folder (below the
    // application data, as XDG_RUNTIME_DIR is unset), where a knock asks it for its window.
    void ListenAsTheClient() {
        const std::string strRun = m_stDir.Path("appdata/Norvane/run");
        fs::create_directories(strRun);
        ASSERT_EQ(0, chmod(strRun.c_str(), 0700));
        m_iClient = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        ASSERT_GE(m_iClient, 0);
        struct sockaddr_un stAddr = {};
        stAddr.sun_family = AF_UNIX;
        const std::string strPath = strRun + "/Norvane";
        ASSERT_LT(strPath.size(), sizeof(stAddr.sun_path));
        std::memcpy(stAddr.sun_path, strPath.c_str(), strPath.size() + 1);
        ASSERT_EQ(0, bind(m_iClient, reinterpret_cast<struct sockaddr *>(&stAddr), sizeof(stAddr)));
        ASSERT_EQ(0, listen(m_iClient, 8));
    }
    // What the knocks that came so far said, one after the other (the updater has ended, so each
    // knock is whole).
    std::string Knocks() const {
        std::string strSaid;
        for (;;) {
            const int iConn = accept4(m_iClient, nullptr, nullptr, SOCK_CLOEXEC);
            if (iConn < 0) {
                return strSaid;
            }
            char acBuf[64];
            ssize_t iRead;
            while ((iRead = read(iConn, acBuf, sizeof(acBuf))) > 0) {
                strSaid.append(acBuf, static_cast<size_t>(iRead));
            }
            close(iConn);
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
            // The system's language (where the settings name none) and its texts are English.
            "LANG=C.UTF-8",
            "LC_ALL",
            "LC_MESSAGES",
            std::string(kListVar) + "=" + strList,
            bStartFails ? std::string(kFailStartVar) + "=1" : std::string(kFailStartVar),
            std::string(kSwapVar),
            std::string(kNoRunnableMemoryVar),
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
    int m_iClient = -1;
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

    const auto [strBox, strDetail] = SplitDetail(strReport);
    EXPECT_EQ(std::string("title /UI_UPDATE/UI_UPDATE_TITLE\ntext ") + stCase.pscText +
                  "\nbutton /GLOBAL/OK\nend 0\n",
              strBox);
    if (stCase.pscDetail != nullptr) {
        EXPECT_EQ(0u, strDetail.rfind(stCase.pscDetail, 0)) << strDetail;
    } else {
        EXPECT_EQ("", strDetail);
    }
    ExpectPlugin(stCase.bRestored);
    // The package goes, and its folder with it, whether it ran or not.
    EXPECT_FALSE(fs::exists(m_stDir.Path("tmp/norvane-update-run001")));
    // A new client ends the old one, which waits hidden; whatever did not install brings the
    // client's window back.
    const bool bInstalled = std::string(stCase.pscText).find("SECCESS") != std::string::npos;
    EXPECT_EQ(bInstalled ? "exit\n" : "show\n", Knocks());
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
        bool bFolderGoes;  // the folder is still the client's, so it goes with what it holds
    };
    const std::vector<RefusedCase> vCases = {
        {"a symbolic link to a package",
         [&] {
             WriteAll(m_stDir.Path("elsewhere.run"), strScript);
             chmod(m_stDir.Path("elsewhere.run").c_str(), 0700);
             fs::create_symlink(m_stDir.Path("elsewhere.run"), Installer());
         },
         "it is a symbolic link", false, true},
        {"a folder others can write",
         [&] {
             WriteAll(Installer(), strScript);
             chmod(Installer().c_str(), 0700);
             chmod(strFolder.c_str(), 0777);
         },
         "its folder's mode is 0777, not 0700", false, false},
        {"a package of another account in the user's folder",
         [&] {
             WriteAll(Installer(), strScript);
             chmod(Installer().c_str(), 0700);
             EXPECT_EQ(0, chown(Installer().c_str(), kOtherUser, kOtherUser));
         },
         "it belongs to user 65534, not to user 0", true, true},
        {"a package and its folder of another account",
         [&] {
             WriteAll(Installer(), strScript);
             chmod(Installer().c_str(), 0700);
             EXPECT_EQ(0, chown(Installer().c_str(), kOtherUser, kOtherUser));
             EXPECT_EQ(0, chown(strFolder.c_str(), kOtherUser, kOtherUser));
         },
         "its folder belongs to user 65534, not to user 0", true, false},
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
            "title /UI_UPDATE/UI_UPDATE_TITLE\ntext /UI_UPDATE/UI_UPDATE_ERROR_BREAK\ndetail the "
            "installer is not run: " +
                std::string(stCase.pscReason) + "\nbutton /GLOBAL/OK\nend 0\n",
            strReport);
        EXPECT_EQ("show\n", Knocks());
        EXPECT_FALSE(fs::exists(strRan));
        EXPECT_EQ(!stCase.bFolderGoes, fs::exists(strFolder));
        // What a link in the folder led to stays where it is.
        if (fs::exists(m_stDir.Path("elsewhere.run"))) {
            EXPECT_EQ(strScript, ReadAll(m_stDir.Path("elsewhere.run")));
        }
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

// The installer's folder swapped for a link to another account's folder after the check: the
// file that was checked is the one that runs, never what the name leads to afterwards. The
// temporary folder here is not sticky, as on a machine where anyone may rename in it.
TEST_F(UpdateRunBase, AFolderSwappedForALinkBetweenCheckAndRunStillRunsTheCheckedFile) {
    const std::string strChecked = m_stDir.Path("checked.ran");
    const std::string strOther = m_stDir.Path("other.ran");
    WriteAll(Installer(), "#!/bin/sh\ntouch '" + strChecked + "'\nexit 4\n");
    ASSERT_EQ(0, chmod(Installer().c_str(), 0700));
    const std::string strOtherFolder = m_stDir.Path("other-account");
    fs::create_directories(strOtherFolder);
    const std::string strOtherProgram =
        strOtherFolder + "/" + fs::path(Installer()).filename().string();
    WriteAll(strOtherProgram, "#!/bin/sh\ntouch '" + strOther + "'\nexit 4\n");
    ASSERT_EQ(0, chmod(strOtherProgram.c_str(), 0755));
    ASSERT_EQ(0, chmod(strOtherFolder.c_str(), 0755));
    if (geteuid() == 0) {
        ASSERT_EQ(0, chown(strOtherProgram.c_str(), kOtherUser, kOtherUser));
        ASSERT_EQ(0, chown(strOtherFolder.c_str(), kOtherUser, kOtherUser));
    } else {
        std::printf("[ NOTE     ] not root: the swap is made by this account, not by uid %u\n",
                    static_cast<unsigned>(kOtherUser));
    }
    std::vector<std::string> vEnv =
        Env(false, Installer() + ";https://gw.example.com/pkg/norvane-1.61.run;user;Y");
    vEnv.push_back(std::string(kSwapVar) + "=" + strOtherFolder);

    CaseChild stChild(kRoleVar, "run", false, vEnv, m_strProgram);
    const std::string strReport = stChild.Report();
    EXPECT_TRUE(stChild.Finish()) << stChild.Status();

    EXPECT_TRUE(fs::is_symlink(m_stDir.Path("tmp/norvane-update-run001")));
    EXPECT_FALSE(fs::exists(strOther));
    EXPECT_TRUE(fs::exists(strChecked));
    EXPECT_EQ(
        "title /UI_UPDATE/UI_UPDATE_TITLE\ntext /UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN\nbutton "
        "/GLOBAL/OK\nend 0\n",
        strReport);
}

// Every list the service may build from the record is taken; one it could not have built, or one
// whose installer is not the client's, ends with the failure box saying why, never in silence, and
// the client's window comes back.
TEST_F(UpdateRunBase, ListsAreTakenAsLongAsTheRecordAllowsAndEveryRefusalSaysWhy) {
    WriteAll(Installer(), "#!/bin/sh\nexit 4\n");
    const std::string strOutside = m_stDir.Path("elsewhere.run");
    WriteAll(strOutside, "#!/bin/sh\nexit 4\n");
    chmod(strOutside.c_str(), 0700);
    const std::string strLongUrl = "https://gw.example.com/pkg/" + std::string(169, 'a') + ".run";
    ASSERT_EQ(200u, strLongUrl.size());
    const std::string strTooLong = Installer() + ";https://gw.example.com/" +
                                   std::string(UPDATER_LIST_MAX_BYTES, 'a') + ";user;Y";
    struct ListCase {
        const char *pscName;
        std::string strList;
        const char *pscText;
        std::string strDetail;  // how the box's second line starts
    };
    const std::vector<ListCase> vCases = {
        {"a 200-byte address", Installer() + ";" + strLongUrl + ";user;Y",
         "/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN", ""},
        {"a list longer than the record holds", strTooLong, "/UI_UPDATE/UI_UPDATE_ERROR_BREAK",
         "the update list is " + std::to_string(strTooLong.size()) + " bytes long, more than 549"},
        {"an installer outside the temporary folder", strOutside + ";u;user;Y",
         "/UI_UPDATE/UI_UPDATE_ERROR_BREAK",
         "the installer " + strOutside + " does not lie in the temporary folder " +
             m_stDir.Path("tmp")},
        {"a missing installer", m_stDir.Path("tmp/norvane-update-run001/none.run") + ";u;user;Y",
         "/UI_UPDATE/UI_UPDATE_ERROR_BREAK",
         "the installer " + m_stDir.Path("tmp/norvane-update-run001/none.run") + " does not exist"},
    };
    for (const ListCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        fs::create_directories(m_stDir.Path("tmp/norvane-update-run001"));
        ASSERT_EQ(0, chmod(m_stDir.Path("tmp/norvane-update-run001").c_str(), 0700));
        if (!fs::exists(Installer())) {
            WriteAll(Installer(), "#!/bin/sh\nexit 4\n");
        }
        ASSERT_EQ(0, chmod(Installer().c_str(), 0700));
        const auto [strBox, strDetail] = RunList(stCase.strList);
        EXPECT_EQ(Box(stCase.pscText), strBox);
        EXPECT_EQ(stCase.strDetail, strDetail);
        EXPECT_EQ(stCase.strDetail.empty() ? "exit\n" : "show\n", Knocks());
    }
}

// The installer reads no input of ours (its input is at its end at once), and one that does not
// end within the limit is ended with whatever it started, as a failed installation.
TEST_F(UpdateRunBase, TheInstallerHasNoInputAndIsEndedAfterTheLimit) {
    const std::string strChild = m_stDir.Path("child.pid");
    struct LimitCase {
        const char *pscName;
        std::string strScript;
        const char *pscLimitMs;  // the short one only where reaching it is the point
        const char *pscText;
        const char *pscDetail;
    };
    const std::vector<LimitCase> vCases = {
        {"an installer that reads its input to the end", "cat >/dev/null\nexit 4\n", "600000",
         "/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN", ""},
        {"an installer that never ends",
         "sleep 600 &\necho $! > '" + strChild + ".tmp'\nmv '" + strChild + ".tmp' '" + strChild +
             "'\nwait\nexit 4\n",
         "1500", "/UI_UPDATE/UI_UPDATE_ERROR_BREAK",
         "the installer did not end within 1500 ms and was ended"},
    };
    for (const LimitCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        fs::create_directories(m_stDir.Path("tmp/norvane-update-run001"));
        ASSERT_EQ(0, chmod(m_stDir.Path("tmp/norvane-update-run001").c_str(), 0700));
        WriteAll(Installer(), "#!/bin/sh\n" + stCase.strScript);
        ASSERT_EQ(0, chmod(Installer().c_str(), 0700));
        const auto [strBox, strDetail] =
            RunList(Installer() + ";https://gw.example.com/pkg/norvane-1.61.run;user;Y",
                    {std::string("NORVANE_TEST_INSTALLER_LIMIT_MS=") + stCase.pscLimitMs});
        EXPECT_EQ(Box(stCase.pscText), strBox);
        EXPECT_EQ(stCase.pscDetail, strDetail);
        if (fs::exists(strChild)) {
            // What the installer started went with it: gone, or a zombie nobody has reaped yet.
            const std::string strStat =
                "/proc/" + ReadAll(strChild).substr(0, ReadAll(strChild).find('\n')) + "/stat";
            const std::string strState = fs::exists(strStat) ? ReadAll(strStat) : std::string();
            EXPECT_TRUE(strState.empty() || strState.find(") Z ") != std::string::npos) << strState;
        }
    }
    EXPECT_TRUE(fs::exists(strChild));
}

// A temporary folder that does not exist is no temporary folder: the program looks in /tmp, as the
// client then downloads there.
TEST_F(UpdateRunBase, AMissingTemporaryFolderMeansTmp) {
    char acFolder[] = "/tmp/norvane-update-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(acFolder));
    const std::string strInstaller = std::string(acFolder) + "/norvane-1.61.run";
    WriteAll(strInstaller, "#!/bin/sh\nexit 4\n");
    ASSERT_EQ(0, chmod(strInstaller.c_str(), 0700));
    std::vector<std::string> vEnv =
        Env(false, strInstaller + ";https://gw.example.com/pkg/norvane-1.61.run;user;Y");
    for (std::string &strEntry : vEnv) {
        if (strEntry.rfind("TMPDIR=", 0) == 0) {
            strEntry = "TMPDIR=" + m_stDir.Path("no-such-folder");
        }
    }
    CaseChild stChild(kRoleVar, "run", false, vEnv, m_strProgram);
    const std::string strReport = stChild.Report();
    EXPECT_TRUE(stChild.Finish()) << stChild.Status();
    const bool bLeft = fs::exists(acFolder);
    fs::remove_all(acFolder);
    EXPECT_EQ(
        "title /UI_UPDATE/UI_UPDATE_TITLE\ntext /UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN\nbutton "
        "/GLOBAL/OK\nend 0\n",
        strReport);
    EXPECT_FALSE(bLeft);
    EXPECT_FALSE(fs::exists(m_stDir.Path("no-such-folder")));
    const std::string strLog = UpdaterLogText(m_stDir.Path("app/log"));
    EXPECT_TRUE(LogHasLine(strLog, "UPDATE", "WARN",
                           "[Update start][TMPDIR " + m_stDir.Path("no-such-folder") +
                               " does not exist, the temporary folder is /tmp]"))
        << strLog;
}

// A temporary folder on a file system that lets no program run (a noexec mount): the checked
// package runs from a sealed copy in memory and installs; where the system refuses runnable copies
// in memory too, the box says that the folder lets no program run, not that the file is damaged.
TEST_F(UpdateRunBase, APackageInANoexecFolderRunsFromASealedCopyOrTheBoxNamesTheCause) {
    if (!NoexecPossible()) {
        GTEST_SKIP() << kNoexecSkip;
    }
    NoexecMount stMount;
    ASSERT_TRUE(stMount.Mount(m_stDir.Path("tmp"))) << std::strerror(errno);
    const std::string strRan = m_stDir.Path("installer.ran");
    struct NoexecCase {
        const char *pscName;
        bool bNoRunnableMemory;
        const char *pscText;
        std::string strDetail;
        const char *pscKnock;
        const char *pscLine;  // a line of the log, at its level below
        const char *pscLevel;
    };
    const std::vector<NoexecCase> vCases = {
        {"a sealed copy runs", false, "/UI_UPDATE/UI_UPDATE_SECCESS_PLUGIN", "", "exit\n",
         "[update][the temporary folder does not allow programs to run: the installer runs from "
         "a sealed copy in memory]",
         "INFO"},
        {"nothing may run", true, "/UI_UPDATE/UI_UPDATE_ERROR_NOEXEC",
         "the temporary folder " + m_stDir.Path("tmp") +
             " does not allow programs to run, and the system refuses to run a copy in memory "
             "too: Permission denied",
         "show\n", "[update failed][the temporary folder " /* the detail follows */, "WARN"},
    };
    for (const NoexecCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        fs::remove_all(m_stDir.Path("app/log"));
        fs::remove(strRan);
        const std::string strFolder = m_stDir.Path("tmp/norvane-update-run001");
        fs::create_directories(strFolder);
        ASSERT_EQ(0, chmod(strFolder.c_str(), 0700));
        WriteAll(Installer(), "#!/bin/sh\necho \"$*\" > '" + strRan + "'\nexit 4\n");
        ASSERT_EQ(0, chmod(Installer().c_str(), 0700));
        std::vector<std::string> vExtra;
        if (stCase.bNoRunnableMemory) {
            vExtra.push_back(std::string(kNoRunnableMemoryVar) + "=1");
        }

        const auto [strBox, strDetail] =
            RunList(Installer() + ";https://gw.example.com/pkg/norvane-1.61.run;user;Y", vExtra);

        EXPECT_EQ(Box(stCase.pscText), strBox);
        EXPECT_EQ(stCase.strDetail, strDetail);
        EXPECT_EQ(stCase.bNoRunnableMemory ? "" : "/S\n",
                  fs::exists(strRan) ? ReadAll(strRan) : std::string());
        EXPECT_EQ(stCase.pscKnock, Knocks());
        EXPECT_FALSE(fs::exists(strFolder));
        ExpectPlugin(false);
        const std::string strLog = UpdaterLogText(m_stDir.Path("app/log"));
        EXPECT_TRUE(LogHasLine(strLog, "UPDATE", stCase.pscLevel, stCase.pscLine)) << strLog;
        EXPECT_EQ(std::string::npos, strLog.find(kDamaged)) << strLog;
    }
}

// A language file that holds nothing the program can read (damaged), with no other language
// chosen: the window and its box show the program's own English texts, never empty ones. The
// reason under a Chinese box is Chinese.
TEST_F(UpdateRunBase, TextsNoFileHoldsAreBuiltInAndAChineseBoxGivesItsReasonInChinese) {
    const std::string strLanguage = m_stDir.Path("app/language");
    struct TextCase {
        const char *pscName;
        std::function<void()> fnLanguage;
        std::function<void()> fnPackage;
        std::string strBox;
        std::string strDetail;
    };
    const std::vector<TextCase> vCases = {
        {"a damaged English file",
         [&] {
             WriteAll(strLanguage + "/1033/l_UILabel.ini", std::string(4096, '\0'));
             WriteAll(m_stDir.Path("appdata/Norvane/sysconfig.ini"), "[ADVANCED]\n");
         },
         [&] { WriteAll(Installer(), "#!/bin/sh\nexit 4\n"); },
         "title Norvane Update\ntext The client has been updated. Please reload the web page and "
         "log in again.\nbutton OK\nend 0\n",
         ""},
        {"Chinese",
         [&] {
             fs::create_directories(strLanguage + "/2052");
             fs::copy_file(NORVANE_PROGRAM_DIR "/language/2052/l_UILabel.ini",
                           strLanguage + "/2052/l_UILabel.ini");
             WriteAll(m_stDir.Path("appdata/Norvane/sysconfig.ini"),
                      "[ADVANCED]\nClientLanguageID=2052\n");
         },
         [&] {
             WriteAll(m_stDir.Path("elsewhere.run"), "#!/bin/sh\nexit 4\n");
             fs::create_symlink(m_stDir.Path("elsewhere.run"), Installer());
         },
         // "Norvane 升级", "升级失败：安装被中断或安装文件已损坏，请重新下载客户端。", "确定"
         "title Norvane \xE5\x8D\x87\xE7\xBA\xA7\ntext "
         "\xE5\x8D\x87\xE7\xBA\xA7\xE5\xA4\xB1\xE8\xB4\xA5\xEF\xBC\x9A\xE5\xAE\x89\xE8\xA3\x85"
         "\xE8\xA2\xAB\xE4\xB8\xAD\xE6\x96\xAD\xE6\x88\x96\xE5\xAE\x89\xE8\xA3\x85\xE6\x96\x87"
         "\xE4\xBB\xB6\xE5\xB7\xB2\xE6\x8D\x9F\xE5\x9D\x8F\xEF\xBC\x8C\xE8\xAF\xB7\xE9\x87\x8D"
         "\xE6\x96\xB0\xE4\xB8\x8B\xE8\xBD\xBD\xE5\xAE\xA2\xE6\x88\xB7\xE7\xAB\xAF\xE3\x80\x82"
         "\nbutton \xE7\xA1\xAE\xE5\xAE\x9A\nend 0\n",
         // "安装程序未运行：它是符号链接"
         "\xE5\xAE\x89\xE8\xA3\x85\xE7\xA8\x8B\xE5\xBA\x8F\xE6\x9C\xAA\xE8\xBF\x90\xE8\xA1\x8C"
         "\xEF\xBC\x9A\xE5\xAE\x83\xE6\x98\xAF\xE7\xAC\xA6\xE5\x8F\xB7\xE9\x93\xBE\xE6\x8E\xA5"},
    };
    for (const TextCase &stCase : vCases) {
        SCOPED_TRACE(stCase.pscName);
        stCase.fnLanguage();
        stCase.fnPackage();
        (void)chmod(Installer().c_str(), 0700);

        const auto [strBox, strDetail] =
            RunList(Installer() + ";https://gw.example.com/pkg/norvane-1.61.run;user;Y");

        EXPECT_EQ(stCase.strBox, strBox);
        EXPECT_EQ(stCase.strDetail, strDetail);
        fs::create_directories(m_stDir.Path("tmp/norvane-update-run001"));
        ASSERT_EQ(0, chmod(m_stDir.Path("tmp/norvane-update-run001").c_str(), 0700));
    }
}

INSTANTIATE_TEST_SUITE_P(ByInstaller, UpdateRun, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RunCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

}  // namespace
