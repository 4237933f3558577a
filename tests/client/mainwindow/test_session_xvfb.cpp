// The real program on a virtual display without a tray host, against the stand-in service and
// engine with their demo profiles: the window's own menu (its button and its context menu) offers
// what the tray menu would, so Options opens from it and Exit ends the program; and the end of the
// desktop session (SIGTERM, SIGINT, SIGHUP) is an exit: the logout reaches the engine before the
// process ends with status 0.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <optional>
#include <set>
#include <string>

#include "program_on_display.h"
#include "xvfb/session_manager.h"

namespace {

using namespace display_test;

using SessionOnADisplay = ProgramOnADisplay;

// No tray: the footer's menu button opens the tray's menu, whose Options opens the options; the
// window's context menu is the same menu, and its Exit ends the program with status 0.
TEST_F(SessionOnADisplay, WithoutATrayTheWindowsMenuOpensOptionsAndExits) {
    ASSERT_NO_FATAL_FAILURE(Start(false));
    std::optional<XvfbWindow> oWindow = WaitMainWindow();
    ASSERT_TRUE(oWindow) << m_stX.Error() << "\n" << Describe();
    ASSERT_TRUE(WaitFor([&] { return LogHolds("[MainUI start][MainUI show]"); }, kLimit));
    EXPECT_TRUE(LogHolds("[main ui][no system tray: the window offers the tray's menu]"));
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("window_menu_button"), oWindow->Rect()));

    ASSERT_NO_FATAL_FAILURE(OpenMenu(*oWindow, kMenuButtonX, kFooterY, 1));
    EXPECT_TRUE(LogHolds("[main ui][window menu opened]"));
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("window_menu_open")));
    // From the bottom of the menu: Exit, Help, About, Options.
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Up", "Up", "Return"}));
    const std::optional<XvfbWindow> oOptions = m_stX.WaitForWindow("Options", kLimit);
    ASSERT_TRUE(oOptions) << m_stX.Error() << "\n" << Describe();
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("window_menu_options"), oOptions->Rect()));
    ASSERT_NO_FATAL_FAILURE(Keys({"Escape"}));
    ASSERT_TRUE(WaitFor([&] { return !m_stX.FindWindow("Options").has_value(); }, kLimit));

    ASSERT_NO_FATAL_FAILURE(OpenMenu(*oWindow, oWindow->Rect().iWidth / 2, kBannerY, 3));
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("window_context_menu")));
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Return"}));
    ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
    EXPECT_TRUE(m_stProgram.ExitedWith(0)) << Describe();
    EXPECT_TRUE(LogHolds("[#################UI exit!#################]")) << Describe();
}

// Help where xdg-open exists but finds no program for PDF files (it ends with 3, as on a machine
// without a PDF viewer): the box that names the guide's file, not silence.
TEST_F(SessionOnADisplay, HelpWhoseOpenerFailsShowsTheGuidesFile) {
    ASSERT_TRUE(m_stDir.Made());
    const std::string strBin = m_stDir.Path("bin");
    ASSERT_EQ(0, mkdir(strBin.c_str(), 0700));
    WriteAll(strBin + "/xdg-open", "#!/bin/sh\nexit 3\n");
    ASSERT_EQ(0, chmod((strBin + "/xdg-open").c_str(), 0700));
    ASSERT_NO_FATAL_FAILURE(Start(false, {"PATH=" + strBin}));
    std::optional<XvfbWindow> oWindow = WaitMainWindow();
    ASSERT_TRUE(oWindow) << m_stX.Error() << "\n" << Describe();
    ASSERT_NO_FATAL_FAILURE(OpenMenu(*oWindow, kMenuButtonX, kFooterY, 1));
    const std::set<std::string> setBefore = Viewable();
    // From the bottom of the menu: Exit, Help.
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Return"}));
    ASSERT_TRUE(WaitFor(
        [&] {
            return LogHolds("[Into sysTrayIcon help][the viewer " + strBin +
                            "/xdg-open ended with status 3]");
        },
        kLimit))
        << Describe();
    ASSERT_NO_FATAL_FAILURE(WaitNewWindow(setBefore));
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("help_opener_failed")));
    ASSERT_NO_FATAL_FAILURE(Keys({"Return"}));
    ASSERT_EQ(0, kill(m_stProgram.Pid(), SIGTERM));
    ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
}

// An argument the program does not know is named in one line and the start goes on; Qt's own
// options are Qt's and go unremarked.
TEST_F(SessionOnADisplay, AnUnknownArgumentIsWarnedAboutAndTheStartGoesOn) {
    ASSERT_NO_FATAL_FAILURE(Start(false, {}, {"--bogus", "-style", "Fusion"}));
    ASSERT_TRUE(WaitMainWindow()) << m_stX.Error() << "\n" << Describe();
    const std::string strOut = ReadAll(m_strOut);
    const std::string strLine =
        "Norvane: unknown argument ignored: --bogus (Norvane --help lists "
        "them)\n";
    EXPECT_NE(std::string::npos, strOut.find(strLine)) << strOut;
    EXPECT_EQ(std::string::npos, strOut.find("Fusion")) << strOut;
    EXPECT_TRUE(LogHolds("[MainUI start][unknown arguments ignored: --bogus]")) << Describe();
}

struct SignalCase {
    const char *pscName;
    int iSignal;
};

void PrintTo(const SignalCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class SessionEndSignal : public SessionOnADisplay,
                         public ::testing::WithParamInterface<SignalCase> {};

// Online (the automatic login at start), the signal runs the exit sequence: the logout reaches
// the engine (its reply is what the exit waits for) before the process ends with status 0.
TEST_P(SessionEndSignal, OnlineTheSignalLogsOutAndEndsWithStatusZero) {
    ASSERT_NO_FATAL_FAILURE(StartAndWait(true));
    const size_t uvBefore = Logouts(*m_pstStandin);
    ASSERT_EQ(0, kill(m_stProgram.Pid(), GetParam().iSignal));
    ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
    EXPECT_TRUE(m_stProgram.ExitedWith(0)) << Describe();
    EXPECT_EQ(uvBefore + 1, Logouts(*m_pstStandin)) << Describe();
    EXPECT_TRUE(
        LogHolds("[main ui][session ends: signal " + std::to_string(GetParam().iSignal) + "]"))
        << Describe();
    EXPECT_TRUE(LogHolds("[#################UI exit!#################]")) << Describe();
}

INSTANTIATE_TEST_SUITE_P(Signals, SessionEndSignal,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

// Offline there is nothing to log out: the signal ends the program at once, with status 0.
TEST_F(SessionOnADisplay, OfflineSigtermEndsWithStatusZeroAndNoLogout) {
    ASSERT_NO_FATAL_FAILURE(StartAndWait(false));
    ASSERT_EQ(0, kill(m_stProgram.Pid(), SIGTERM));
    ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
    EXPECT_TRUE(m_stProgram.ExitedWith(0)) << Describe();
    EXPECT_EQ(0u, Logouts(*m_pstStandin));
    EXPECT_TRUE(LogHolds("[#################UI exit!#################]")) << Describe();
}

// Online, the end of the session waits for nobody. Whatever is open is closed as if cancelled and
// the exit's logout follows at once: one logout after the signal, status 0, and the work put off
// behind the open box dropped with a log line. The engine's reply to a logout the client makes
// meanwhile is held when bHoldLogout, and the exit's own wait is long, so that only an exit that
// gives up on what waits ends within the test's bound.
class SessionEndsWhileOpen : public SessionOnADisplay {
protected:
    // Online by the automatic login, events taken at once.
    void StartOnline() {
        ASSERT_NO_FATAL_FAILURE(StartAndWait(
            true, {"NORVANE_TEST_WORKER_PACE_MS=10", "NORVANE_TEST_LOGOUT_WAIT_MS=120000"}));
    }
    // The forced logout's box, open over whatever is open.
    void ForcedLogoutBox() {
        ASSERT_TRUE(m_pstStandin->SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000));
        ASSERT_TRUE(m_stX.WaitForWindow("Warning", kLimit)) << m_stX.Error() << Describe();
    }
    void SigtermEndsWithOneLogout(size_t uvBefore) {
        ASSERT_EQ(0, kill(m_stProgram.Pid(), SIGTERM));
        ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
        EXPECT_TRUE(m_stProgram.ExitedWith(0)) << Describe();
        EXPECT_EQ(uvBefore + 1, Logouts(*m_pstStandin)) << Describe();
        EXPECT_TRUE(LogHolds("[#################UI exit!#################]")) << Describe();
    }
};

// A forced logout's box is open (it has logged out and waits for the user), and two more events
// wait behind it: SIGTERM closes the box, drops the two and logs out once more.
TEST_F(SessionEndsWhileOpen, AnEventsBoxAndTheEventsBehindIt) {
    ASSERT_NO_FATAL_FAILURE(StartOnline());
    ASSERT_NO_FATAL_FAILURE(ForcedLogoutBox());
    for (const uint32_t uiCode : {0xB0004u, 0xB0002u}) {  // DHCP error, reconnection failure
        ASSERT_TRUE(m_pstStandin->SendEvent(StandinConn::ENGINE_ASYNC, uiCode));
    }
    ASSERT_TRUE(WaitFor(
        [&] { return LogHolds("[an event waits for the work under way: MainUI_CnemReconn"); },
        kLimit))
        << Describe();
    ASSERT_NO_FATAL_FAILURE(SigtermEndsWithOneLogout(Logouts(*m_pstStandin)));
    EXPECT_TRUE(
        LogHolds("[Request wait][the session ends: 2 pieces of put-off work dropped: "
                 "MainUI_DhcpError_Message, MainUI_CnemReconn_Fail_Message]"))
        << Describe();
    EXPECT_TRUE(LogHolds("[main ui][session ends: closing QMessageBox]")) << Describe();
}

// The about box is open from the window's menu, and a forced logout's box opens over it: each
// runs a loop of its own, one inside the other. SIGTERM closes both, their loops return, and the
// exit follows.
TEST_F(SessionEndsWhileOpen, ABoxOverADialogEachInItsOwnLoop) {
    ASSERT_NO_FATAL_FAILURE(StartOnline());
    std::optional<XvfbWindow> oWindow = WaitMainWindow();
    ASSERT_TRUE(oWindow) << Describe();
    ASSERT_NO_FATAL_FAILURE(OpenMenu(*oWindow, kMenuButtonX, kFooterY, 1));
    // From the bottom of the menu: Exit, Help, About.
    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Up", "Return"}));
    ASSERT_TRUE(m_stX.WaitForWindow("About Norvane", kLimit)) << m_stX.Error() << Describe();
    ASSERT_NO_FATAL_FAILURE(ForcedLogoutBox());
    ASSERT_NO_FATAL_FAILURE(SigtermEndsWithOneLogout(Logouts(*m_pstStandin)));
    EXPECT_TRUE(LogHolds("[main ui][session ends: closing AboutUI]")) << Describe();
}

// The user's disconnect waits for the engine, which holds its reply: the window thread is inside
// the request's wait. SIGTERM does not wait for it: the waiting logout gives up (no second request
// runs inside its wait), and the exit logs out again on a fresh connection.
TEST_F(SessionEndsWhileOpen, ARequestsWait) {
    ASSERT_NO_FATAL_FAILURE(StartOnline());
    m_pstStandin->Script(MSG_MODULE_AUTH, 8, {StandinAction::HOLD, {StandinPacket{}}});
    std::optional<XvfbWindow> oWindow = WaitMainWindow();
    ASSERT_TRUE(oWindow) << Describe();
    const size_t uvBefore = Logouts(*m_pstStandin);
    ASSERT_NO_FATAL_FAILURE(OpenMenu(*oWindow, kMenuButtonX, kFooterY, 1));
    // From the top of the menu: Show Main Window, Disconnect (Connect is greyed online).
    ASSERT_NO_FATAL_FAILURE(Keys({"Down", "Down", "Return"}));
    ASSERT_TRUE(WaitFor([&] { return Logouts(*m_pstStandin) == uvBefore + 1; }, kLimit))
        << Describe();
    ASSERT_NO_FATAL_FAILURE(SigtermEndsWithOneLogout(uvBefore + 1));
    EXPECT_FALSE(LogHolds("[refused: this thread is inside another request")) << Describe();
}

// Through an X session manager, as desktops log out: a checkpoint (a save without the session's
// end) changes nothing; the session's end is neither refused nor cancelled by the client (the
// window is only minimised online, where there is no tray, and Qt would ask it to close), and
// the manager's end of the session ends the client with its logout (online) and status 0.
class SessionManagerEnds : public SessionOnADisplay, public ::testing::WithParamInterface<bool> {};

TEST_P(SessionManagerEnds, ACheckpointChangesNothingAndTheEndIsAnExit) {
    const bool bOnline = GetParam();
    SessionManager stManager;
    ASSERT_TRUE(stManager.Start()) << stManager.Error();
    ASSERT_NO_FATAL_FAILURE(StartAndWait(bOnline, {stManager.EnvironmentEdit()}));
    ASSERT_TRUE(stManager.WaitClient()) << stManager.Error() << Describe();
    const size_t uvBefore = Logouts(*m_pstStandin);

    EXPECT_EQ("saved ok", stManager.Command("save 0")) << stManager.Error() << Describe();
    EXPECT_EQ("saved ok", stManager.Command("save 0")) << stManager.Error() << Describe();
    EXPECT_TRUE(m_stProgram.Running()) << Describe();
    EXPECT_TRUE(MainWindow().has_value()) << Describe();
    EXPECT_EQ(uvBefore, Logouts(*m_pstStandin)) << Describe();

    EXPECT_EQ("saved ok", stManager.Command("save 1")) << stManager.Error() << Describe();
    EXPECT_TRUE(m_stProgram.Running()) << Describe();
    EXPECT_EQ("died", stManager.Command("die")) << stManager.Error() << Describe();
    ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
    EXPECT_TRUE(m_stProgram.ExitedWith(0)) << Describe();
    EXPECT_EQ(uvBefore + (bOnline ? 1 : 0), Logouts(*m_pstStandin)) << Describe();
    EXPECT_TRUE(LogHolds("[main ui][session ends: the session manager]")) << Describe();
}

INSTANTIATE_TEST_SUITE_P(States, SessionManagerEnds, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &stInfo) {
                             return std::string(stInfo.param ? "Online" : "Offline");
                         });

}  // namespace
