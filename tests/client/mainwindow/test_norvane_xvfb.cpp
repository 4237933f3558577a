// The real program on a virtual display against the stand-in service and engine with their demo
// profiles: Norvane starts, shows its main window in English and in Chinese, and a screenshot of
// each is kept in the build folder to look at; after an automatic login it hides its window only
// where a tray host holds its icon, and keeps it minimized (mapped, in the task bar) where none
// does; a later start brings it to the front, and its Disconnect logs out. Its icon joins a tray
// served on the session bus, whose menu works as a person uses it; hidden while online, the window
// follows the tray's going and coming, on the bus and on the display, as the desktop tells it.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "common/client_log.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "servicelink/packet_head.h"
#include "standin/standin.h"
#include "standin/standin_demo.h"
#include "xvfb/tray_host.h"
#include "xvfb/xvfb_session.h"

namespace {

constexpr std::chrono::seconds kLimit(60);
constexpr size_t kLanguageIdAt = 76;
// The middle of the Disconnect button, below the window's top edge.
constexpr int kDisconnectY = 192;

// The demo settings record with another language stored (the engine keeps it big-endian).
void StoreLanguage(Standin &stStandin, uint32_t uiLcid) {
    std::vector<uint8_t> vRecord = stStandin.SettingsRecord();
    for (size_t i = 0; i < 4; ++i) {
        vRecord[kLanguageIdAt + i] = static_cast<uint8_t>(uiLcid >> (24 - 8 * i));
    }
    stStandin.SetSettingsRecord(vRecord);
}

void ShowsItsMainWindow(uint32_t uiLcid, const std::string &strShot) {
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    Standin stStandin(0, 0, [uiLcid](Standin &stPeer) {
        StandinLoadDemo(stPeer);
        StoreLanguage(stPeer, uiLcid);
    });
    ASSERT_TRUE(stStandin.Listening());
    TempDir stDir("norvane-xvfb");
    ASSERT_TRUE(stDir.Made());
    const std::string strOut = stDir.Path("norvane.out");
    ChildProcess stProgram;
    ASSERT_TRUE(stProgram.Start(stX.ProgramSpec(
        {NORVANE_PROGRAM_DIR "/Norvane"},
        // Its runtime folder (single-instance socket, mutexes) below the application data.
        {"APPDATA=" + stDir.Dir(), "TMPDIR=" + stDir.Dir(), "XDG_RUNTIME_DIR", "LANG=C.UTF-8",
         "LC_ALL", "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
         "NORVANE_TEST_REPLY_WAIT_MS=10000",
         "NORVANE_TEST_MUTEX_SCOPE=nv-xvfb-" + std::to_string(getpid()) + "-"},
        strOut)))
        << stProgram.Error();

    // The window's title is the settings record's product name.
    const std::optional<XvfbWindow> oWindow = stX.WaitForWindow("Norvane", kLimit);
    ASSERT_TRUE(oWindow) << stX.Error() << "\nthe program's output:\n"
                         << ReadAll(strOut) << "\nits log:\n"
                         << ClientLogText(stDir.Dir());
    EXPECT_EQ(400, oWindow->Rect().iWidth);
    EXPECT_EQ(270, oWindow->Rect().iHeight);
    // Centred on the screen.
    EXPECT_EQ((XvfbSession::kScreenWidth - 400) / 2, oWindow->Rect().iX);
    EXPECT_EQ((XvfbSession::kScreenHeight - 270) / 2, oWindow->Rect().iY);
    // Drawn once the event loop runs; the log says the window was shown.
    ASSERT_TRUE(WaitFor(
        [&] {
            return ClientLogText(stDir.Dir()).find("[MainUI start][MainUI show]") !=
                   std::string::npos;
        },
        kLimit));
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath(strShot), oWindow->Rect()));
    EXPECT_TRUE(stProgram.Running()) << stProgram.Describe() << "\n" << ReadAll(strOut);
    stProgram.Stop();
}

TEST(NorvaneOnADisplay, ShowsItsMainWindowInEnglish) {
    ShowsItsMainWindow(1033, "norvane_main_en");
}

TEST(NorvaneOnADisplay, ShowsItsMainWindowInChinese) {
    ShowsItsMainWindow(2052, "norvane_main_zh");
}

size_t Logouts(const Standin &stStandin) {
    size_t uvCount = 0;
    for (const StandinRecvPacket &stPacket : stStandin.Packets(StandinConn::ENGINE_SYNC)) {
        uvCount += stPacket.stHead.uiModule == MSG_MODULE_AUTH && stPacket.stHead.uiMsgCode == 8;
    }
    return uvCount;
}

// A small tray host of the desktop's kind on the display (XEmbed), owning its tray selection.
void StartTrayer(XvfbSession &stX, ChildProcess *pstTray) {
    ASSERT_TRUE(pstTray->Start(
        stX.ProgramSpec({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                         "--width", "120", "--height", "28", "--transparent", "false"})))
        << pstTray->Error() << " (package trayer)";
    ASSERT_TRUE(WaitFor([&] { return stX.FindWindow("panel").has_value(); }, kLimit))
        << stX.Error();
}

void LogsInWithOrWithoutATray(bool bTray, const std::string &strShot) {
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    ChildProcess stTray;
    if (bTray) {
        ASSERT_NO_FATAL_FAILURE(StartTrayer(stX, &stTray));
    }
    Standin stStandin(0, 0, [](Standin &stPeer) {
        StandinLoadDemo(stPeer);
        StandinDemoAutomaticLogin(stPeer);
    });
    ASSERT_TRUE(stStandin.Listening());
    TempDir stDir("norvane-xvfb");
    ASSERT_TRUE(stDir.Made());
    // The temporary folder (where the single-instance guard's socket lies) apart from the
    // application data folder, whose "Norvane" folder would take the socket's name.
    const std::string strTmp = stDir.Path("tmp");
    ASSERT_EQ(0, mkdir(strTmp.c_str(), 0700));
    const std::vector<std::string> vEnv = {
        "APPDATA=" + stDir.Dir(),
        "TMPDIR=" + strTmp,
        "LANG=C.UTF-8",
        "LC_ALL",
        "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
        "NORVANE_TEST_REPLY_WAIT_MS=10000",
        "NORVANE_TEST_MUTEX_SCOPE=nv-xvfb-" + std::to_string(getpid()) + "-"};
    const std::string strOut = stDir.Path("norvane.out");
    ChildProcess stProgram;
    ASSERT_TRUE(stProgram.Start(stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"}, vEnv, strOut)))
        << stProgram.Error();
    const auto fnLogHolds = [&](const std::string &strLine) {
        return ClientLogText(stDir.Dir()).find(strLine) != std::string::npos;
    };
    ASSERT_TRUE(
        WaitFor([&] { return fnLogHolds("[Main ui get login return][ret  is 1]"); }, kLimit))
        << stProgram.Describe() << "\n"
        << ReadAll(strOut) << "\nits log:\n"
        << ClientLogText(stDir.Dir());

    // The main window is the one of its size titled with the product name (the tray icon's
    // window, docked in the tray host, bears the name too).
    const auto fnMainWindow = [&]() -> std::optional<XvfbWindow> {
        std::optional<XvfbWindow> oWindow = stX.FindWindow("Norvane");
        if (oWindow && (oWindow->Rect().iWidth != 400 || oWindow->Rect().iHeight != 270)) {
            oWindow.reset();
        }
        return oWindow;
    };
    // A later start brings the window to the front (and ends with its own box).
    const auto fnLaterStart = [&] {
        ChildProcess stLater;
        ASSERT_TRUE(stLater.Start(
            stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"}, vEnv, stDir.Path("later.out"))));
        EXPECT_TRUE(WaitFor(
            [&] { return fnLogHolds("[main ui][another start brings the window to the front]"); },
            kLimit))
            << ReadAll(stDir.Path("later.out"));
    };
    if (bTray) {
        // Hidden: the tray icon is the way back, and so is a later start.
        EXPECT_TRUE(WaitFor([&] { return !fnMainWindow().has_value(); }, kLimit));
        EXPECT_FALSE(fnLogHolds("[main ui][no system tray"));
        EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath(strShot)));
        ASSERT_NO_FATAL_FAILURE(fnLaterStart());
        EXPECT_TRUE(WaitFor([&] { return fnMainWindow().has_value(); }, kLimit));
        stProgram.Stop();
        return;
    }
    // Still mapped: minimized, in the task bar of a desktop that has one (this display has no
    // window manager to iconify it, so it stays viewable), and its Disconnect logs out.
    std::optional<XvfbWindow> oShown;
    EXPECT_TRUE(WaitFor(
        [&] {
            oShown = fnMainWindow();
            return oShown.has_value();
        },
        kLimit))
        << stX.Error();
    ASSERT_TRUE(oShown);
    EXPECT_TRUE(fnLogHolds("[main ui][no system tray: window minimized instead of hidden]"));
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath(strShot)));
    ASSERT_NO_FATAL_FAILURE(fnLaterStart());
    const XvfbRect &stRect = oShown->Rect();
    const size_t uvBefore = Logouts(stStandin);
    std::string strClick;
    ASSERT_TRUE(stX.Run({"xdotool", "mousemove", std::to_string(stRect.iX + stRect.iWidth / 2),
                         std::to_string(stRect.iY + kDisconnectY), "click", "1"},
                        &strClick))
        << strClick;
    EXPECT_TRUE(WaitFor([&] { return Logouts(stStandin) > uvBefore; }, kLimit))
        << ClientLogText(stDir.Dir());
    EXPECT_TRUE(stProgram.Running()) << stProgram.Describe() << "\n" << ReadAll(strOut);
    stProgram.Stop();
}

TEST(NorvaneOnADisplay, WithoutATrayTheWindowStaysMappedComesToTheFrontAndDisconnects) {
    LogsInWithOrWithoutATray(false, "norvane_online_no_tray");
}

TEST(NorvaneOnADisplay, WithATrayTheWindowHidesAfterLoginAndALaterStartBringsItBack) {
    LogsInWithOrWithoutATray(true, "norvane_online_tray");
}

// ---- The tray's coming and going -----------------------------------------------------------

// The client logged in by itself at its start (online, so hidden where a tray holds its icon),
// with vExtra's edits of its environment.
class OnlineClient {
public:
    OnlineClient(XvfbSession &stX, std::vector<std::string> vExtra)
        : m_stX(stX), m_stStandin(0, 0, [](Standin &stPeer) {
              StandinLoadDemo(stPeer);
              StandinDemoAutomaticLogin(stPeer);
          }) {
        m_vEnv = {"APPDATA=" + m_stDir.Dir(),
                  "TMPDIR=" + m_stDir.Path("tmp"),
                  "LANG=C.UTF-8",
                  "LC_ALL",
                  "NORVANE_TEST_SERVICE_PORT=" + std::to_string(m_stStandin.ServicePort()),
                  "NORVANE_TEST_REPLY_WAIT_MS=10000",
                  "NORVANE_TEST_MUTEX_SCOPE=nv-xvfb-" + std::to_string(getpid()) + "-"};
        m_vEnv.insert(m_vEnv.end(), vExtra.begin(), vExtra.end());
    }

    // Starts it and waits for its login.
    void Start() {
        ASSERT_TRUE(m_stStandin.Listening());
        ASSERT_TRUE(m_stDir.Made());
        ASSERT_EQ(0, mkdir(m_stDir.Path("tmp").c_str(), 0700));
        ASSERT_TRUE(m_stProgram.Start(
            m_stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"}, m_vEnv, m_stDir.Path("out"))))
            << m_stProgram.Error();
        ASSERT_TRUE(
            WaitFor([this] { return LogHolds("[Main ui get login return][ret  is 1]"); }, kLimit))
            << Describe();
    }

    bool LogHolds(const std::string &strLine) const {
        return ClientLogText(m_stDir.Dir()).find(strLine) != std::string::npos;
    }
    // Its main window is the one of its size (the tray icon's window bears its title too).
    bool WindowShown() {
        const std::optional<XvfbWindow> oWindow = m_stX.FindWindow("Norvane");
        return oWindow && oWindow->Rect().iWidth == 400 && oWindow->Rect().iHeight == 270;
    }
    std::string Describe() {
        return m_stProgram.Describe() + "\n" + ReadAll(m_stDir.Path("out")) + "\nits log:\n" +
               ClientLogText(m_stDir.Dir());
    }
    ChildProcess &Program() { return m_stProgram; }

private:
    XvfbSession &m_stX;
    Standin m_stStandin;
    TempDir m_stDir{"norvane-xvfb"};
    std::vector<std::string> m_vEnv;
    ChildProcess m_stProgram;
};

// A desktop that serves its tray on the session bus: the client's icon registers there, and its
// menu, read and clicked as the desktop does, is the client's tray menu.
TEST(NorvaneOnADisplay, ItsIconJoinsATrayOnTheSessionBusWhoseMenuOpensTheAboutBox) {
    if (!SessionBus::Installed()) {
        GTEST_SKIP() << SessionBus::kMissing;
    }
    TrayBusDesktop stDesktop;
    ASSERT_TRUE(stDesktop.Start()) << stDesktop.Error();
    XvfbSession &stX = stDesktop.stX;
    const SessionBus &stBus = stDesktop.stBus;
    TrayHost &stTray = stDesktop.stTray;
    Standin stStandin(0, 0, StandinLoadDemo);
    ASSERT_TRUE(stStandin.Listening());
    TempDir stDir("norvane-xvfb");
    ASSERT_TRUE(stDir.Made());
    const std::string strTmp = stDir.Path("tmp");
    ASSERT_EQ(0, mkdir(strTmp.c_str(), 0700));
    const std::string strOut = stDir.Path("norvane.out");
    ChildProcess stProgram;
    ASSERT_TRUE(stProgram.Start(
        stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"},
                        {"APPDATA=" + stDir.Dir(), "TMPDIR=" + strTmp, "LANG=C.UTF-8", "LC_ALL",
                         stBus.EnvironmentEdit(),
                         "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
                         "NORVANE_TEST_MUTEX_SCOPE=nv-xvfb-" + std::to_string(getpid()) + "-"},
                        strOut)))
        << stProgram.Error();
    const auto fnDescribe = [&] {
        return stProgram.Describe() + "\n" + ReadAll(strOut) + "\nits log:\n" +
               ClientLogText(stDir.Dir()) + "\nthe tray host's output:\n" + stTray.Diagnostics();
    };
    ASSERT_TRUE(stTray.WaitForItem(kLimit)) << stTray.Error() << "\n" << fnDescribe();
    ASSERT_TRUE(stX.WaitForWindow("Norvane", kLimit)) << stX.Error();

    const std::optional<std::string> oTip = stTray.Command("tooltip");
    EXPECT_EQ("tooltip Norvane", oTip.value_or(stTray.Error()));
    // Offline: connect, disconnect and change password as the tray's state "10" has them (the
    // texts set at start leave the connection's name out of connect until the state changes).
    const std::optional<std::vector<TrayEntry>> oEntries = stTray.Open();
    ASSERT_TRUE(oEntries) << stTray.Error();
    std::string strMenu;
    for (const TrayEntry &stEntry : *oEntries) {
        strMenu += (stEntry.bEnabled ? "+" : "-") + stEntry.strLabel + "\n";
    }
    EXPECT_EQ(
        "+Show Main Window\n+Connect\n-Disconnect\n-Change Password\n+Fault "
        "Report\n-Cancel Auto Login\n+Options\n+About\n+Help\n+Exit\n",
        strMenu);
    EXPECT_FALSE(stTray.Click("Disconnect"));
    EXPECT_EQ("click Disconnect: error: entry Disconnect is disabled", stTray.Error());
    EXPECT_FALSE(stTray.Click("Shutdown"));
    EXPECT_EQ("click Shutdown: error: no entry Shutdown", stTray.Error());

    ASSERT_TRUE(stTray.Click("About")) << stTray.Error() << "\n" << fnDescribe();
    const std::optional<XvfbWindow> oAbout = stX.WaitForWindow("About Norvane", kLimit);
    ASSERT_TRUE(oAbout) << stX.Error() << "\n" << fnDescribe();
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath("tray_bus_about"), oAbout->Rect()));
    EXPECT_FALSE(ClientLogText(stDir.Dir()).find("[main ui][no system tray") != std::string::npos);
    EXPECT_TRUE(stProgram.Running()) << fnDescribe();
    stProgram.Stop();
}

// Hidden while online, the window's only way back is the tray's icon: when the tray on the bus
// goes, the window comes back; when it comes again, the client says so and its icon registers
// anew. The client learns both from the bus, and asks nothing of the tray in between.
TEST(NorvaneOnADisplay, HiddenOnlineTheWindowFollowsTheTrayOnTheSessionBus) {
    if (!SessionBus::Installed()) {
        GTEST_SKIP() << SessionBus::kMissing;
    }
    TrayBusDesktop stDesktop;
    ASSERT_TRUE(stDesktop.Start()) << stDesktop.Error();
    XvfbSession &stX = stDesktop.stX;
    const SessionBus &stBus = stDesktop.stBus;
    TrayHost &stTray = stDesktop.stTray;
    OnlineClient stClient(stX, {stBus.EnvironmentEdit()});
    ASSERT_NO_FATAL_FAILURE(stClient.Start());
    ASSERT_TRUE(stTray.WaitForItem(kLimit)) << stTray.Error() << "\n" << stClient.Describe();
    EXPECT_TRUE(WaitFor([&] { return !stClient.WindowShown(); }, kLimit)) << stClient.Describe();

    ASSERT_TRUE(stTray.Away()) << stTray.Error();
    EXPECT_TRUE(WaitFor([&] { return stClient.LogHolds("[main ui][system tray gone]"); }, kLimit))
        << stClient.Describe();
    EXPECT_TRUE(WaitFor([&] { return stClient.WindowShown(); }, kLimit)) << stClient.Describe();

    // Each of the desktop's two notices (the watcher's name owned again, then its host
    // registered) makes the client ask once whether a tray is there.
    const int iAsksAway = stTray.HostAsks();
    ASSERT_GE(iAsksAway, 1) << stTray.Error();
    ASSERT_TRUE(stTray.Back()) << stTray.Error();
    EXPECT_TRUE(WaitFor([&] { return stClient.LogHolds("[main ui][system tray came]"); }, kLimit))
        << stClient.Describe();
    EXPECT_TRUE(stTray.WaitForItem(kLimit)) << stTray.Error();
    EXPECT_TRUE(WaitFor([&] { return stTray.HostAsks() >= iAsksAway + 2; }, kLimit))
        << stTray.Diagnostics();

    // Left alone, the client does not look for the tray: a look every second would have asked
    // the host at least twice in three seconds (a slow machine only asks less).
    const int iAsks = stTray.HostAsks();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_EQ(iAsks, stTray.HostAsks()) << stTray.Diagnostics();
    EXPECT_TRUE(stClient.Program().Running()) << stClient.Describe();
}

// The same with a tray on the display that docks the icon in its window (XEmbed): the window
// follows the tray selection's owner.
TEST(NorvaneOnADisplay, HiddenOnlineTheWindowFollowsATrayOnTheDisplay) {
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    ChildProcess stTray;
    ASSERT_NO_FATAL_FAILURE(StartTrayer(stX, &stTray));
    OnlineClient stClient(stX, {});
    ASSERT_NO_FATAL_FAILURE(stClient.Start());
    EXPECT_TRUE(WaitFor([&] { return !stClient.WindowShown(); }, kLimit)) << stClient.Describe();

    stTray.Stop();
    EXPECT_TRUE(WaitFor([&] { return stClient.LogHolds("[main ui][system tray gone]"); }, kLimit))
        << stClient.Describe();
    EXPECT_TRUE(WaitFor([&] { return stClient.WindowShown(); }, kLimit)) << stClient.Describe();

    ChildProcess stTrayAgain;
    ASSERT_NO_FATAL_FAILURE(StartTrayer(stX, &stTrayAgain));
    EXPECT_TRUE(WaitFor([&] { return stClient.LogHolds("[main ui][system tray came]"); }, kLimit))
        << stClient.Describe();
    EXPECT_TRUE(stClient.Program().Running()) << stClient.Describe();
}

// Both kinds of tray: the icon is in the one on the session bus (the kind Qt takes when both are
// there, for the whole run). When that one goes, the icon cannot move to the tray on the display,
// which remains: the window comes back, minimised as without a tray, with its own menu.
TEST(NorvaneOnADisplay, WithBothTraysTheBusOneLeavingBringsTheWindowBack) {
    if (!SessionBus::Installed()) {
        GTEST_SKIP() << SessionBus::kMissing;
    }
    TrayBusDesktop stDesktop;
    ASSERT_TRUE(stDesktop.Start()) << stDesktop.Error();
    XvfbSession &stX = stDesktop.stX;
    ChildProcess stTrayer;
    ASSERT_NO_FATAL_FAILURE(StartTrayer(stX, &stTrayer));
    OnlineClient stClient(stX, {stDesktop.stBus.EnvironmentEdit()});
    ASSERT_NO_FATAL_FAILURE(stClient.Start());
    ASSERT_TRUE(stDesktop.stTray.WaitForItem(kLimit)) << stDesktop.stTray.Error() << "\n"
                                                      << stClient.Describe();
    EXPECT_TRUE(WaitFor([&] { return !stClient.WindowShown(); }, kLimit)) << stClient.Describe();

    ASSERT_TRUE(stDesktop.stTray.Away()) << stDesktop.stTray.Error();
    EXPECT_TRUE(WaitFor([&] { return stClient.LogHolds("[main ui][system tray gone]"); }, kLimit))
        << stClient.Describe();
    EXPECT_TRUE(WaitFor([&] { return stClient.WindowShown(); }, kLimit)) << stClient.Describe();
    EXPECT_TRUE(stClient.LogHolds("[main ui][no system tray: the window offers the tray's menu]"))
        << stClient.Describe();
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath("tray_bus_gone_trayer_stays")));
}

// Started before the desktop's tray (as a program started with the session may be): the window
// stays in the task bar, and the tray on the session bus that starts afterwards gets the icon,
// whose menu works.
TEST(NorvaneOnADisplay, ATrayOnTheSessionBusThatStartsLateGetsTheIcon) {
    if (!SessionBus::Installed()) {
        GTEST_SKIP() << SessionBus::kMissing;
    }
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    SessionBus stBus;
    ASSERT_TRUE(stBus.Start()) << stBus.Error();
    OnlineClient stClient(stX, {stBus.EnvironmentEdit()});
    ASSERT_NO_FATAL_FAILURE(stClient.Start());
    ASSERT_TRUE(WaitFor(
        [&] {
            return stClient.LogHolds(
                "[main ui][no system tray: window minimized instead of hidden]");
        },
        kLimit))
        << stClient.Describe();
    EXPECT_TRUE(stClient.WindowShown()) << stClient.Describe();

    TrayHost stTray;
    ASSERT_TRUE(stTray.Start(stBus)) << stTray.Error();
    ASSERT_TRUE(stTray.WaitForItem(kLimit)) << stTray.Error() << "\n" << stClient.Describe();
    EXPECT_TRUE(stClient.LogHolds("[main ui][the icon goes to the tray that came]"))
        << stClient.Describe();
    ASSERT_TRUE(stTray.Click("About")) << stTray.Error();
    const std::optional<XvfbWindow> oAbout = stX.WaitForWindow("About Norvane", kLimit);
    ASSERT_TRUE(oAbout) << stX.Error() << "\n" << stClient.Describe();
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath("tray_bus_late_about"), oAbout->Rect()));
}

}  // namespace
