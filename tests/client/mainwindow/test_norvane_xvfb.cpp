// The real program on a virtual display against the stand-in service and engine with their demo
// profiles: Norvane starts, shows its main window in English and in Chinese, and a screenshot of
// each is kept in the build folder to look at; after an automatic login it hides its window only
// where a tray host holds its icon, and keeps it minimized (mapped, in the task bar) where none
// does; a later start brings it to the front, and its Disconnect logs out.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/client_log.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "servicelink/packet_head.h"
#include "standin/standin.h"
#include "standin/standin_demo.h"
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

// The demo's first connection ("Head office", the last one used) logs in by itself at start: its
// password remembered and automatic login on (the session entries keep host order).
void StoreAutomaticLogin(Standin &stStandin) {
    std::vector<uint8_t> vRecord = stStandin.SettingsRecord();
    const size_t uvEntry = STANDIN_SETTINGS_SESSIONS_AT;
    for (const size_t uvWord : {size_t(4), size_t(8)}) {  // RemPwd, AutoLogin
        const uint32_t uiOne = 1;
        std::memcpy(vRecord.data() + uvEntry + uvWord, &uiOne, sizeof(uiOne));
    }
    const std::string strPassword = "secret";
    std::copy(strPassword.begin(), strPassword.end(), vRecord.begin() + uvEntry + 545);
    stStandin.SetSettingsRecord(vRecord);
}

size_t Logouts(const Standin &stStandin) {
    size_t uvCount = 0;
    for (const StandinRecvPacket &stPacket : stStandin.Packets(StandinConn::ENGINE_SYNC)) {
        uvCount += stPacket.stHead.uiModule == MSG_MODULE_AUTH && stPacket.stHead.uiMsgCode == 8;
    }
    return uvCount;
}

void LogsInWithOrWithoutATray(bool bTray, const std::string &strShot) {
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    ChildProcess stTray;
    if (bTray) {
        // A small tray host of the desktop's kind, owning the display's tray selection.
        ASSERT_TRUE(stTray.Start(
            stX.ProgramSpec({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                             "--width", "120", "--height", "28", "--transparent", "false"})))
            << stTray.Error() << " (package trayer)";
        ASSERT_TRUE(WaitFor([&] { return stX.FindWindow("panel").has_value(); }, kLimit))
            << stX.Error();
    }
    Standin stStandin(0, 0, [](Standin &stPeer) {
        StandinLoadDemo(stPeer);
        StoreAutomaticLogin(stPeer);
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

}  // namespace
