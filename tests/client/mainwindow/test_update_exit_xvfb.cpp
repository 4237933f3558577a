// The end of an update that installed a new client, with the real programs on a virtual display:
// the old client, logged in against the stand-in service and engine, waits with its window hidden
// as after the hand-off; the real NorvaneUpdate, in a private installation folder, runs an
// installer that succeeds and knocks at the client's single-instance guard, on which the client
// ends as its Exit ends it (the logout, status 0). A new start then starts a client of its own
// instead of meeting the old one.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/client_log.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/text_count.h"
#include "common/wait_for.h"
#include "program_on_display.h"
#include "standin/standin.h"
#include "standin/standin_demo.h"
#include "updater/updater_log.h"
#include "xvfb/xvfb_session.h"

// The leak checker's list that the client's test programs carry (tests/client/common); the
// programs under test get it as a file.
extern "C" const char *__lsan_default_suppressions();

namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kLimit(60);

using display_test::Logouts;

TEST(UpdateEndOnADisplay, ASuccessfulInstallEndsTheOldClientAndANewStartRuns) {
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    Standin stStandin(0, 0, [](Standin &stPeer) {
        StandinLoadDemo(stPeer);
        StandinDemoAutomaticLogin(stPeer);
    });
    ASSERT_TRUE(stStandin.Listening());
    TempDir stDir("update-exit");
    ASSERT_TRUE(stDir.Made());
    const std::string strTmp = stDir.Path("tmp");
    ASSERT_EQ(0, mkdir(strTmp.c_str(), 0700));
    WriteAll(stDir.Path("lsan.supp"), __lsan_default_suppressions());
    // Both programs share the user's folders: the application data (and the runtime folder below
    // it, where the guard's socket lies) and the temporary folder.
    const std::vector<std::string> vEnv = {
        "APPDATA=" + stDir.Dir(),
        "TMPDIR=" + strTmp,
        "XDG_RUNTIME_DIR",
        "LANG=C.UTF-8",
        "LC_ALL",
        "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
        "NORVANE_TEST_REPLY_WAIT_MS=20000",
        "NORVANE_TEST_LOGOUT_WAIT_MS=20000",
        "NORVANE_TEST_MUTEX_SCOPE=nv-update-exit-" + std::to_string(getpid()) + "-",
        "LSAN_OPTIONS=suppressions=" + stDir.Path("lsan.supp")};
    const auto fnLog = [&] { return ClientLogText(stDir.Dir()); };
    const auto fnDescribe = [&](ChildProcess &stProgram, const char *pscOut) {
        return stProgram.Describe() + "\n" + ReadAll(stDir.Path(pscOut)) + "\nits log:\n" + fnLog();
    };

    ChildProcess stOld;
    ASSERT_TRUE(
        stOld.Start(stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"}, vEnv, stDir.Path("old.out"))))
        << stOld.Error();
    ASSERT_TRUE(WaitFor(
        [&] { return fnLog().find("[Main ui get login return][ret  is 1]") != std::string::npos; },
        kLimit))
        << fnDescribe(stOld, "old.out");
    const size_t uvLogouts = Logouts(stStandin);

    // The updater as it is installed, and the package the old client downloaded, which succeeds.
    const std::string strInstall = stDir.Path("install");
    fs::create_directories(strInstall + "/bin");
    fs::copy(NORVANE_PROGRAM_DIR "/language", strInstall + "/language",
             fs::copy_options::recursive);
    fs::copy_file(NORVANE_PROGRAM_DIR "/NorvaneUpdate", strInstall + "/bin/NorvaneUpdate");
    const std::string strFolder = strTmp + "/norvane-update-exit01";
    ASSERT_EQ(0, mkdir(strFolder.c_str(), 0700));
    const std::string strPackage = strFolder + "/norvane-1.61.run";
    WriteAll(strPackage, "#!/bin/sh\nexit 4\n");
    ASSERT_EQ(0, chmod(strPackage.c_str(), 0700));
    ChildSpec stSpec =
        stX.ProgramSpec({strInstall + "/bin/NorvaneUpdate"}, vEnv, stDir.Path("updater.out"));
    stSpec.strArgv0 = strPackage + ";https://gw.example.com/pkg/norvane-1.61.run;alice;";
    ChildProcess stUpdater;
    ASSERT_TRUE(stUpdater.Start(stSpec)) << stUpdater.Error();

    // The old client ends as Exit ends it, while the user reads the updater's box.
    ASSERT_TRUE(stOld.WaitExit(kLimit)) << fnDescribe(stOld, "old.out");
    EXPECT_TRUE(stOld.ExitedWith(0)) << fnDescribe(stOld, "old.out");
    EXPECT_EQ(uvLogouts + 1, Logouts(stStandin));
    EXPECT_NE(std::string::npos,
              fnLog().find("[main ui][a new client was installed: this one ends]"))
        << fnLog();
    EXPECT_NE(std::string::npos, fnLog().find("[#################UI exit!#################]"))
        << fnLog();
    const std::optional<XvfbWindow> oBox = stX.WaitForWindow("Norvane Update", kLimit);
    ASSERT_TRUE(oBox) << stX.Error() << "\n" << fnDescribe(stUpdater, "updater.out");
    ASSERT_TRUE(stX.Run({"xdotool", "windowfocus", "--sync", oBox->strId, "key", "Return"}))
        << stX.Error();
    ASSERT_TRUE(stUpdater.WaitExit(kLimit)) << fnDescribe(stUpdater, "updater.out");
    EXPECT_TRUE(stUpdater.ExitedWith(0)) << fnDescribe(stUpdater, "updater.out");
    const std::string strUpdaterLog = UpdaterLogText(strInstall + "/bin/log");
    EXPECT_TRUE(
        LogHasLine(strUpdaterLog, "UPDATE", "INFO", "[update][the client was asked to end]"))
        << strUpdaterLog;
    EXPECT_FALSE(fs::exists(strFolder));

    // A new start is a client of its own, with its main window, instead of ending with "already
    // running".
    const auto fnWindows = [&] { return Occurrences(fnLog(), "[Finsh main ui init]"); };
    const size_t uvWindows = fnWindows();
    ChildProcess stNew;
    ASSERT_TRUE(
        stNew.Start(stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"}, vEnv, stDir.Path("new.out"))))
        << stNew.Error();
    EXPECT_TRUE(WaitFor([&] { return fnWindows() > uvWindows; }, kLimit))
        << fnDescribe(stNew, "new.out");
    EXPECT_TRUE(stNew.Running()) << fnDescribe(stNew, "new.out");
}

}  // namespace
