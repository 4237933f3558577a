// The harness of the end-to-end window tests on itself: a private Xvfb, a probe window found by its
// title where it asked to be, screenshots that show it there, and nothing left running after the
// session, whether it ends well or the test process dies.
#include "xvfb/xvfb_session.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <utility>

#include "common/child_process.h"
#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "xvfb/xvfb_probe.h"

namespace {

constexpr std::chrono::milliseconds kLimit = std::chrono::seconds(60);

// Whether there is no such process (any more).
bool ProcessGone(pid_t iPid) {
    return kill(iPid, 0) != 0 && errno == ESRCH;
}

QRgb Pixel(const QImage &stImage, int iX, int iY) {
    return stImage.pixel(iX, iY) & 0xFFFFFFu;
}

// Played by a copy of this program: starts a session with its files in the folder given (the
// test removes it, since the copy never does), reports the server's process id and holds on until
// the test kills it.
int32_t StartAndHold(const char *pscTmp) {
    setenv("TMPDIR", pscTmp, 1);
    static XvfbSession *const s_pstSession = new XvfbSession;
    return s_pstSession->Start() ? static_cast<int32_t>(s_pstSession->ServerPid()) : -1;
}
const HoldingChildRole g_stHolder("NORVANE_TEST_XVFB_HOLDER", StartAndHold);

TEST(XvfbSession, FindsAWindowByTitleAndPhotographsIt) {
    TempDir stTmp("xvfb-test");
    ASSERT_TRUE(stTmp.Made());
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    ASSERT_EQ(':', stX.Display().at(0));
    const pid_t iServer = stX.ServerPid();

    ChildProcess stProbe;
    const std::string strProbeOut = stTmp.Path("probe.out");
    ASSERT_TRUE(stProbe.Start(
        stX.ProgramSpec({NORVANE_XVFB_PROBE_PROGRAM}, {"TMPDIR=" + stTmp.Dir()}, strProbeOut)))
        << stProbe.Error();
    const std::optional<XvfbWindow> oWindow = stX.WaitForWindow(XVFB_PROBE_TITLE, kLimit);
    ASSERT_TRUE(oWindow) << stX.Error() << "\nthe probe's output:\n" << ReadAll(strProbeOut);
    const XvfbRect &stRect = oWindow->Rect();
    EXPECT_EQ(XVFB_PROBE_X, stRect.iX);
    EXPECT_EQ(XVFB_PROBE_Y, stRect.iY);
    EXPECT_EQ(XVFB_PROBE_WIDTH, stRect.iWidth);
    EXPECT_EQ(XVFB_PROBE_HEIGHT, stRect.iHeight);

    // The whole screen: the probe's colour fills the window's rectangle up to its edges and
    // stops there.
    const std::string strScreen = stTmp.Path("screen.png");
    ASSERT_TRUE(stX.Screenshot(strScreen)) << stX.Error();
    const QImage stScreen(QString::fromStdString(strScreen));
    ASSERT_EQ(XvfbSession::kScreenWidth, stScreen.width());
    ASSERT_EQ(XvfbSession::kScreenHeight, stScreen.height());
    const int iLeft = stRect.iX;
    const int iTop = stRect.iY;
    const int iRight = stRect.iX + stRect.iWidth - 1;
    const int iBottom = stRect.iY + stRect.iHeight - 1;
    for (const auto &stAt : {std::make_pair(iLeft, iTop), std::make_pair(iRight, iTop),
                             std::make_pair(iLeft, iBottom), std::make_pair(iRight, iBottom)}) {
        SCOPED_TRACE(std::to_string(stAt.first) + "," + std::to_string(stAt.second));
        EXPECT_EQ(XVFB_PROBE_RGB, Pixel(stScreen, stAt.first, stAt.second));
        EXPECT_NE(XVFB_PROBE_RGB,
                  Pixel(stScreen, stAt.first == iLeft ? iLeft - 1 : iRight + 1, stAt.second));
        EXPECT_NE(XVFB_PROBE_RGB,
                  Pixel(stScreen, stAt.first, stAt.second == iTop ? iTop - 1 : iBottom + 1));
    }

    // The window's rectangle alone: the probe's colour at the edges, its white text inside.
    const std::string strWindow = stTmp.Path("window.png");
    ASSERT_TRUE(stX.Screenshot(strWindow, stRect)) << stX.Error();
    const QImage stShot(QString::fromStdString(strWindow));
    ASSERT_EQ(XVFB_PROBE_WIDTH, stShot.width());
    ASSERT_EQ(XVFB_PROBE_HEIGHT, stShot.height());
    EXPECT_EQ(XVFB_PROBE_RGB, Pixel(stShot, 0, 0));
    EXPECT_EQ(XVFB_PROBE_RGB, Pixel(stShot, XVFB_PROBE_WIDTH - 1, XVFB_PROBE_HEIGHT - 1));
    bool bText = false;
    for (int iX = 0; iX < stShot.width() && !bText; ++iX) {
        bText = QColor(Pixel(stShot, iX, XVFB_PROBE_HEIGHT / 2)).lightness() > 200;
    }
    EXPECT_TRUE(bText) << "no text across the middle of the window";

    // One to look at after the run.
    EXPECT_TRUE(stX.Screenshot(XvfbScreenshotPath("xvfb_probe"))) << stX.Error();

    // The probe ends well on SIGTERM (under AddressSanitizer: without a leak), and its window
    // goes with it.
    EXPECT_TRUE(stProbe.Stop());
    EXPECT_TRUE(stProbe.ExitedWith(0)) << stProbe.Describe() << "\n" << ReadAll(strProbeOut);
    EXPECT_FALSE(stX.FindWindow(XVFB_PROBE_TITLE));

    EXPECT_TRUE(stX.Stop()) << "the server needed SIGKILL";
    EXPECT_TRUE(stX.Display().empty());
    EXPECT_TRUE(ProcessGone(iServer));
}

// A fresh machine has no locale: the tests then run under C, where a Chinese title cannot be
// written in the locale's encoding, and must still be found by its letters.
TEST(XvfbSession, FindsAWindowByATitleInChineseUnderTheCLocale) {
    TempDir stTmp("xvfb-test");
    ASSERT_TRUE(stTmp.Made());
    const EnvGuard stAll("LC_ALL", "C");
    const EnvGuard stLang("LANG", nullptr);
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    const std::string strTitle = "\xe8\xaf\xba\xe5\x87\xa1 \xe5\x8d\x87\xe7\xba\xa7";
    ChildProcess stProbe;
    const std::string strProbeOut = stTmp.Path("probe.out");
    ASSERT_TRUE(stProbe.Start(stX.ProgramSpec({NORVANE_XVFB_PROBE_PROGRAM, strTitle},
                                              {"TMPDIR=" + stTmp.Dir()}, strProbeOut)))
        << stProbe.Error();
    EXPECT_TRUE(stX.WaitForWindow(strTitle, kLimit)) << stX.Error() << "\nthe probe's output:\n"
                                                     << ReadAll(strProbeOut);
    stProbe.Stop(std::chrono::seconds(10));
}

TEST(XvfbSession, ParallelSessionsHaveDisplaysOfTheirOwn) {
    XvfbSession stFirst;
    XvfbSession stSecond;
    ASSERT_TRUE(stFirst.Start()) << stFirst.Error();
    ASSERT_TRUE(stSecond.Start()) << stSecond.Error();
    EXPECT_NE(stFirst.Display(), stSecond.Display());
    // Both take clients.
    for (XvfbSession *pstX : {&stFirst, &stSecond}) {
        std::string strOut;
        EXPECT_TRUE(pstX->Run({"xwininfo", "-root"}, &strOut)) << pstX->Error();
        EXPECT_NE(std::string::npos, strOut.find("Width: 1280")) << strOut;
    }
}

// A session dropped without a word, and one whose test process is killed: neither leaves its
// server running.
TEST(XvfbSession, NothingOutlivesTheSessionOrTheTest) {
    pid_t iServer = -1;
    {
        XvfbSession stX;
        ASSERT_TRUE(stX.Start()) << stX.Error();
        iServer = stX.ServerPid();
        ASSERT_GT(iServer, 0);
    }
    EXPECT_TRUE(ProcessGone(iServer));

    // The server of a killed copy comes to this process, which sees it end and reaps it.
    ASSERT_EQ(0, prctl(PR_SET_CHILD_SUBREAPER, 1));
    TempDir stHolderTmp("xvfb-holder");
    ASSERT_TRUE(stHolderTmp.Made());
    HoldingChild stHolder("NORVANE_TEST_XVFB_HOLDER", stHolderTmp.Dir());
    const int32_t iHeld = stHolder.Result();
    ASSERT_GT(iHeld, 0) << "the copy of the test could not start its session";
    EXPECT_FALSE(ProcessGone(iHeld));
    stHolder.Kill();
    const bool bEnded = WaitFor([&] { return waitpid(iHeld, nullptr, WNOHANG) == iHeld; }, kLimit);
    EXPECT_TRUE(bEnded) << "Xvfb " << iHeld << " outlived the test that started it";
    if (!bEnded) {
        kill(iHeld, SIGKILL);
        waitpid(iHeld, nullptr, 0);
    }
}

// Without the programs the harness runs, the test fails and says what to install.
TEST(XvfbSession, AMissingProgramIsNamedWithItsPackage) {
    TempDir stEmpty("xvfb-nopath");
    ASSERT_TRUE(stEmpty.Made());
    {
        const EnvGuard stPath("PATH", stEmpty.Dir().c_str());
        XvfbSession stX;
        EXPECT_FALSE(stX.Start());
        EXPECT_NE(std::string::npos, stX.Error().find("Debian package xvfb")) << stX.Error();
    }
    XvfbSession stX;
    ASSERT_TRUE(stX.Start()) << stX.Error();
    const EnvGuard stPath("PATH", stEmpty.Dir().c_str());
    EXPECT_FALSE(stX.WaitForWindow("anything", kLimit));
    EXPECT_NE(std::string::npos, stX.Error().find("Debian package x11-utils")) << stX.Error();
}

}  // namespace
