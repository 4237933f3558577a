// The real program on a virtual display against the stand-in service and engine with their demo
// profiles: Norvane starts, shows its main window in English and in Chinese, and a screenshot of
// each is kept in the build folder to look at.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/client_log.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "common/wait_for.h"
#include "standin/standin.h"
#include "standin/standin_demo.h"
#include "xvfb/xvfb_session.h"

namespace {

constexpr std::chrono::seconds kLimit(60);
constexpr size_t kLanguageIdAt = 76;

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

}  // namespace
