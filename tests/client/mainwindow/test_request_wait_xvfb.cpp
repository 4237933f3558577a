// The real program on a virtual display while a request waits: the stand-in engine holds its
// answer to the connect's first request until the test has seen the window drawn again.
// Meanwhile the window is unmapped and mapped again (its picture is gone) and must paint itself
// again, and a second click on Connect must do nothing at all; after the wait the connect goes on
// as it always does, to the login form. A screenshot of the window repainted during the wait is
// kept in the build folder.
#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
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
#include "xvfb/tray_host.h"
#include "xvfb/xvfb_session.h"

namespace {

constexpr std::chrono::seconds kLimit(60);
constexpr uint32_t kSitePref = 4;
// The connect button's centre in the main window (400 by 270, its layout fixed).
constexpr int kConnectX = 200;
constexpr int kConnectY = 191;
const char kRepliedLine[] = "[Show mainUI login key][UI Site Pref return OK]";
const char kRefusedLine[] = "inside another request of the engine connection";

size_t SitePrefCount(const Standin &stStandin) {
    size_t uvCount = 0;
    for (const StandinRecvPacket &stPacket : stStandin.Packets(StandinConn::ENGINE_SYNC)) {
        if (stPacket.stHead.uiModule == MSG_MODULE_PREF && stPacket.stHead.uiMsgCode == kSitePref) {
            ++uvCount;
        }
    }
    return uvCount;
}

// The share of pixels two pictures of the same size have alike (each channel within 8).
double Alike(const QImage &stOne, const QImage &stOther) {
    if (stOne.size() != stOther.size() || stOne.isNull()) {
        return 0.0;
    }
    const QImage stA = stOne.convertToFormat(QImage::Format_RGB32);
    const QImage stB = stOther.convertToFormat(QImage::Format_RGB32);
    int64_t llAlike = 0;
    for (int y = 0; y < stA.height(); ++y) {
        for (int x = 0; x < stA.width(); ++x) {
            const QRgb a = stA.pixel(x, y);
            const QRgb b = stB.pixel(x, y);
            if (std::abs(qRed(a) - qRed(b)) <= 8 && std::abs(qGreen(a) - qGreen(b)) <= 8 &&
                std::abs(qBlue(a) - qBlue(b)) <= 8) {
                ++llAlike;
            }
        }
    }
    return static_cast<double>(llAlike) / (static_cast<double>(stA.width()) * stA.height());
}

// How many distinct colours a picture holds: a blank or grey one holds a handful.
int Colours(const QImage &stImage) {
    std::vector<QRgb> vSeen;
    const QImage stRgb = stImage.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < stRgb.height() && vSeen.size() < 64; y += 2) {
        for (int x = 0; x < stRgb.width() && vSeen.size() < 64; x += 2) {
            const QRgb c = stRgb.pixel(x, y);
            if (std::find(vSeen.begin(), vSeen.end(), c) == vSeen.end()) {
                vSeen.push_back(c);
            }
        }
    }
    return static_cast<int>(vSeen.size());
}

TEST(RequestWaitOnADisplay, TheWindowRepaintsAndIgnoresClicksWhileARequestWaits) {
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    Standin stStandin(0, 0, [](Standin &stPeer) { StandinLoadDemo(stPeer); });
    ASSERT_TRUE(stStandin.Listening());
    // The default answer, held until the test has seen what it waits for; only the first
    // connect's.
    stStandin.Script(MSG_MODULE_PREF, kSitePref, {StandinAction::HOLD, {StandinPacket{}}});
    TempDir stDir("norvane-wait");
    ASSERT_TRUE(stDir.Made());
    const std::string strOut = stDir.Path("norvane.out");
    ChildProcess stProgram;
    ASSERT_TRUE(stProgram.Start(stX.ProgramSpec(
        {NORVANE_PROGRAM_DIR "/Norvane"},
        {"APPDATA=" + stDir.Dir(), "TMPDIR=" + stDir.Dir(), "LANG=C.UTF-8", "LC_ALL",
         "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
         "NORVANE_TEST_REPLY_WAIT_MS=120000",
         "NORVANE_TEST_MUTEX_SCOPE=nv-wait-" + std::to_string(getpid()) + "-"},
        strOut)))
        << stProgram.Error();
    const auto fnLog = [&stDir] { return ClientLogText(stDir.Dir()); };

    const std::optional<XvfbWindow> oWindow = stX.WaitForWindow("Norvane", kLimit);
    ASSERT_TRUE(oWindow) << stX.Error() << "\n" << ReadAll(strOut) << "\n" << fnLog();
    const XvfbRect stRect = oWindow->Rect();
    ASSERT_TRUE(WaitFor(
        [&] { return fnLog().find("[MainUI start][MainUI show]") != std::string::npos; }, kLimit));
    // The window as it is drawn before the connect.
    const std::string strBefore = stDir.Path("before.png");
    QImage stBefore;
    ASSERT_TRUE(WaitFor(
        [&] {
            return stX.Screenshot(strBefore, stRect) &&
                   stBefore.load(QString::fromStdString(strBefore)) && Colours(stBefore) > 16;
        },
        kLimit))
        << stX.Error();

    const std::string strX = std::to_string(stRect.iX + kConnectX);
    const std::string strY = std::to_string(stRect.iY + kConnectY);
    ASSERT_TRUE(stX.Run({"xdotool", "mousemove", "--sync", strX, strY, "click", "1"}))
        << stX.Error();
    ASSERT_TRUE(WaitFor([&] { return SitePrefCount(stStandin) == 1; }, kLimit)) << fnLog();

    // The request waits. A second click on Connect, then the window's picture wiped out.
    ASSERT_TRUE(stX.Run({"xdotool", "click", "1"})) << stX.Error();
    ASSERT_TRUE(stX.Run({"xdotool", "windowunmap", "--sync", oWindow->strId})) << stX.Error();
    ASSERT_TRUE(stX.Run({"xdotool", "windowmap", "--sync", oWindow->strId})) << stX.Error();
    const std::string strDuring = XvfbScreenshotPath("request_wait_repainted");
    QImage stDuring;
    double dAlike = 0.0;
    const bool bRepainted = WaitFor(
        [&] {
            if (!stX.Screenshot(strDuring, stRect) ||
                !stDuring.load(QString::fromStdString(strDuring))) {
                return false;
            }
            dAlike = Alike(stBefore, stDuring);
            return dAlike > 0.9;
        },
        kLimit);
    // The answer is held until now: a repaint seen at all happened inside the wait.
    EXPECT_EQ(std::string::npos, fnLog().find(kRepliedLine));
    EXPECT_TRUE(bRepainted) << "alike " << dAlike;
    EXPECT_GT(Colours(stDuring), 16) << "the window is blank or grey during the wait";
    ASSERT_TRUE(stStandin.Release(MSG_MODULE_PREF, kSitePref));

    // The connect goes on as without a wait: the login form, from one request only.
    ASSERT_TRUE(stX.WaitForWindow("SSL VPN Login", kLimit)) << stX.Error() << "\n" << fnLog();
    EXPECT_FALSE(WaitFor([&] { return SitePrefCount(stStandin) > 1; }, std::chrono::seconds(2)))
        << "the click during the wait started a second connect";
    const std::string strLog = fnLog();
    EXPECT_NE(std::string::npos, strLog.find(kRepliedLine));
    EXPECT_EQ(std::string::npos, strLog.find(kRefusedLine)) << strLog;
    EXPECT_TRUE(stProgram.Running()) << stProgram.Describe() << "\n" << ReadAll(strOut);
    stProgram.Stop();
}

size_t SettingsWrites(const Standin &stStandin) {
    size_t uvCount = 0;
    for (const StandinRecvPacket &stPacket : stStandin.Packets(StandinConn::ENGINE_SYNC)) {
        if (stPacket.stHead.uiModule == MSG_MODULE_CFM && stPacket.stHead.uiMsgCode == 1) {
            ++uvCount;
        }
    }
    return uvCount;
}

// A desktop that serves the tray menu on its session bus hands the user's choices to the client
// while the connect's first request waits: Connect is dropped with the in-progress notice, About
// and Options open only once the answer came (which the engine holds until the test has seen both
// put off), in the order chosen, and the Options' OK reaches the engine; the connect itself goes
// on to its login form.
TEST(RequestWaitOnADisplay, TrayChoicesFromTheSessionBusDuringAWaitRunAfterIt) {
    if (!SessionBus::Installed()) {
        GTEST_SKIP() << SessionBus::kMissing;
    }
    TrayBusDesktop stDesktop;
    ASSERT_TRUE(stDesktop.Start()) << stDesktop.Error();
    XvfbSession &stX = stDesktop.stX;
    const SessionBus &stBus = stDesktop.stBus;
    TrayHost &stTray = stDesktop.stTray;
    Standin stStandin(0, 0, [](Standin &stPeer) { StandinLoadDemo(stPeer); });
    ASSERT_TRUE(stStandin.Listening());
    stStandin.Script(MSG_MODULE_PREF, kSitePref, {StandinAction::HOLD, {StandinPacket{}}});
    TempDir stDir("norvane-tray-wait");
    ASSERT_TRUE(stDir.Made());
    ASSERT_EQ(0, mkdir(stDir.Path("tmp").c_str(), 0700));
    const std::string strOut = stDir.Path("norvane.out");
    ChildProcess stProgram;
    ASSERT_TRUE(stProgram.Start(
        stX.ProgramSpec({NORVANE_PROGRAM_DIR "/Norvane"},
                        {"APPDATA=" + stDir.Dir(), "TMPDIR=" + stDir.Path("tmp"),
                         "XDG_CONFIG_HOME=" + stDir.Path("config"), "LANG=C.UTF-8", "LC_ALL",
                         stBus.EnvironmentEdit(),
                         "NORVANE_TEST_SERVICE_PORT=" + std::to_string(stStandin.ServicePort()),
                         "NORVANE_TEST_REPLY_WAIT_MS=120000",
                         "NORVANE_TEST_MUTEX_SCOPE=nv-tray-wait-" + std::to_string(getpid()) + "-"},
                        strOut)))
        << stProgram.Error();
    const auto fnLog = [&stDir] { return ClientLogText(stDir.Dir()); };
    const auto fnHas = [&](const std::string &strLine) {
        return fnLog().find(strLine) != std::string::npos;
    };
    const auto fnDescribe = [&] {
        return stProgram.Describe() + "\n" + ReadAll(strOut) + "\nits log:\n" + fnLog() +
               "\nthe tray host's output:\n" + stTray.Diagnostics();
    };
    ASSERT_TRUE(stTray.WaitForItem(kLimit)) << stTray.Error() << "\n" << fnDescribe();
    const std::optional<XvfbWindow> oWindow = stX.WaitForWindow("Norvane", kLimit);
    ASSERT_TRUE(oWindow) << stX.Error() << "\n" << fnDescribe();
    ASSERT_TRUE(WaitFor([&] { return fnHas("[MainUI start][MainUI show]"); }, kLimit));
    const XvfbRect stRect = oWindow->Rect();
    ASSERT_TRUE(stX.Run({"xdotool", "mousemove", "--sync", std::to_string(stRect.iX + kConnectX),
                         std::to_string(stRect.iY + kConnectY), "click", "1"}))
        << stX.Error();
    ASSERT_TRUE(WaitFor([&] { return SitePrefCount(stStandin) == 1; }, kLimit)) << fnDescribe();

    // The choices, while the answer is held.
    ASSERT_TRUE(stTray.Click("Connect")) << stTray.Error() << "\n" << fnDescribe();
    ASSERT_TRUE(stTray.Click("About")) << stTray.Error() << "\n" << fnDescribe();
    ASSERT_TRUE(stTray.Click("Options")) << stTray.Error() << "\n" << fnDescribe();
    const std::string kPutOff = "[main ui][a request is waiting, tray action runs after it: ";
    ASSERT_TRUE(WaitFor(
        [&] {
            return fnHas("[main ui][a request is waiting, tray action ignored: Connect") &&
                   fnHas(kPutOff + "About]") && fnHas(kPutOff + "Options]");
        },
        kLimit))
        << fnDescribe();
    EXPECT_FALSE(stX.FindWindow("About Norvane")) << "About opened inside the wait";
    EXPECT_FALSE(fnHas(kRepliedLine));
    ASSERT_TRUE(stStandin.Release(MSG_MODULE_PREF, kSitePref));

    // About first; closed, then Options, whose OK saves the settings at the engine.
    const std::optional<XvfbWindow> oAbout = stX.WaitForWindow("About Norvane", kLimit);
    ASSERT_TRUE(oAbout) << stX.Error() << "\n" << fnDescribe();
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath("tray_wait_about_after"), oAbout->Rect()));
    EXPECT_FALSE(stX.FindWindow("Options"));
    ASSERT_TRUE(stX.Run({"xdotool", "windowfocus", "--sync", oAbout->strId, "key", "Escape"}))
        << stX.Error();
    const std::optional<XvfbWindow> oOptions = stX.WaitForWindow("Options", kLimit);
    ASSERT_TRUE(oOptions) << stX.Error() << "\n" << fnDescribe();
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath("tray_wait_options_after"), oOptions->Rect()));
    const size_t uvWrites = SettingsWrites(stStandin);
    ASSERT_TRUE(stX.Run({"xdotool", "windowfocus", "--sync", oOptions->strId, "key", "Return"}))
        << stX.Error();
    EXPECT_TRUE(WaitFor([&] { return SettingsWrites(stStandin) == uvWrites + 1; }, kLimit))
        << fnDescribe();
    EXPECT_TRUE(stX.WaitForWindow("SSL VPN Login", kLimit)) << stX.Error() << "\n" << fnDescribe();
    EXPECT_EQ(1u, SitePrefCount(stStandin));
    const std::string strLog = fnLog();
    EXPECT_EQ(std::string::npos, strLog.find(kRefusedLine)) << strLog;
    EXPECT_EQ(std::string::npos, strLog.find("did not respond")) << strLog;
    EXPECT_TRUE(stProgram.Running()) << fnDescribe();
    stProgram.Stop();
}

}  // namespace
