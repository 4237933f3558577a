// The updater's knock to end the client, "exit" at the single-instance guard, while the user is in
// a dialog, a box or a menu of the real program on a virtual display, against the stand-in
// service and engine: the client keeps running with everything as the user left it (no logout,
// the dialog still shown) until the user has closed what is open, as they choose; an OK's changes
// are saved as usual. Then it ends as Exit ends it: the logout when online, status 0. Screenshots
// of each dialog after the knock are kept in the build folder.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "program_on_display.h"

namespace {

using namespace display_test;

const char kReceived[] = "[main ui][a new client was installed: this one ends]";
const char kWaits[] = "[main ui][the end waits for what the user has open: ";
const char kEnds[] = "[#################UI exit!#################]";
constexpr size_t kLatestVersionCheckAt = 68;
constexpr uint32_t kSettingsWrite = 1;
// Points of the main window (400 by 270, its layout fixed): the connection's properties (the
// gear beside the list), the connect button and the proxy link.
constexpr int kGearX = 375;
constexpr int kGearY = 134;
constexpr int kConnectX = 200;
constexpr int kConnectY = 191;
constexpr int kProxyX = 333;
// Points of the options (405 by 365): the update box and OK.
constexpr int kUpdateBoxX = 40;
constexpr int kUpdateBoxY = 242;
constexpr int kOptionsOkX = 182;
constexpr int kOptionsOkY = 346;

class KnockOnADisplay : public ProgramOnADisplay {
protected:
    // Started online (the automatic login) or offline, the main window shown.
    void StartIn(bool bOnline) {
        ASSERT_NO_FATAL_FAILURE(StartAndWait(bOnline, {"NORVANE_TEST_WORKER_PACE_MS=10"}));
        m_oWindow = WaitMainWindow();
        ASSERT_TRUE(m_oWindow) << m_stX.Error() << "\n" << Describe();
    }
    // The window's menu, and the entry so many rows up from its bottom (Exit, Help, About,
    // Options...).
    void MenuEntryFromBottom(int iUp) {
        ASSERT_NO_FATAL_FAILURE(OpenMenu(*m_oWindow, kMenuButtonX, kFooterY, 1));
        std::vector<std::string> vKeys(static_cast<size_t>(iUp), "Up");
        vKeys.push_back("Return");
        ASSERT_NO_FATAL_FAILURE(Keys(vKeys));
    }
    void WaitShown(const std::string &strTitle) {
        ASSERT_TRUE(m_stX.WaitForWindow(strTitle, kLimit)) << m_stX.Error() << "\n" << Describe();
    }

    // The updater's knock, and what the client does about it while strTitle is open: it took the
    // knock and keeps running with no logout, and the window is still there.
    void KnockAndSeeItWait(const std::string &strTitle, const std::string &strShot) {
        const size_t uvLogouts = Logouts(*m_pstStandin);
        ASSERT_TRUE(Knock("exit\n")) << Describe();
        // Either the client took the knock and waits, or it ended at once.
        ASSERT_TRUE(WaitFor([&] { return LogHolds(kWaits) || !m_stProgram.Running(); }, kLimit))
            << Describe();
        ASSERT_TRUE(m_stProgram.Running()) << Describe();
        EXPECT_TRUE(LogHolds(kReceived)) << Describe();
        EXPECT_EQ(uvLogouts, Logouts(*m_pstStandin)) << Describe();
        const std::optional<XvfbWindow> oShown = m_stX.FindWindow(strTitle);
        ASSERT_TRUE(oShown) << m_stX.Error() << "\n" << Describe();
        EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath(strShot)));
        EXPECT_FALSE(LogHolds(kEnds)) << Describe();
    }
    // A key to the window of that title.
    void KeyTo(const std::string &strTitle, const std::string &strKey) {
        const std::optional<XvfbWindow> oShown = m_stX.FindWindow(strTitle);
        ASSERT_TRUE(oShown) << m_stX.Error() << "\n" << Describe();
        ASSERT_TRUE(m_stX.Run({"xdotool", "windowfocus", "--sync", oShown->strId, "key", strKey}))
            << m_stX.Error();
    }
    // The end as Exit's: status 0, the engine having had uvLogoutsAfter logouts in all.
    void SeeItEnd(size_t uvLogoutsAfter) {
        ASSERT_TRUE(m_stProgram.WaitExit(kLimit)) << Describe();
        EXPECT_TRUE(m_stProgram.ExitedWith(0)) << Describe();
        EXPECT_EQ(uvLogoutsAfter, Logouts(*m_pstStandin)) << Describe();
        EXPECT_TRUE(LogHolds(kEnds)) << Describe();
    }

    // The settings record's update check as the engine holds it (the word travels in the
    // client's own order).
    uint32_t UpdateCheck() const {
        uint32_t uiCheck = 0;
        const std::vector<uint8_t> vRecord = m_pstStandin->SettingsRecord();
        std::memcpy(&uiCheck, vRecord.data() + kLatestVersionCheckAt, sizeof(uiCheck));
        return uiCheck;
    }

    std::optional<XvfbWindow> m_oWindow;
};

// Online in the options: the knock, then a second start meanwhile (the window comes to the front
// as always), then the user changes the update box and presses OK. The change reaches the engine,
// then the one logout, then the end.
TEST_F(KnockOnADisplay, InTheOptionsOnlineOkSavesTheChangeThenTheClientLogsOutAndEnds) {
    ASSERT_NO_FATAL_FAILURE(StartIn(true));
    ASSERT_EQ(0u, UpdateCheck());
    ASSERT_NO_FATAL_FAILURE(MenuEntryFromBottom(4));
    ASSERT_NO_FATAL_FAILURE(WaitShown("Options"));
    ASSERT_NO_FATAL_FAILURE(KnockAndSeeItWait("Options", "knock_waits_options"));

    ASSERT_TRUE(Knock("show\n")) << Describe();
    ASSERT_TRUE(
        WaitFor([&] { return LogHolds("[main ui][another start brings the window to the front]"); },
                kLimit))
        << Describe();
    ASSERT_TRUE(m_stProgram.Running()) << Describe();

    const std::optional<XvfbWindow> oOptions = m_stX.FindWindow("Options");
    ASSERT_TRUE(oOptions) << m_stX.Error() << "\n" << Describe();
    const size_t uvLogouts = Logouts(*m_pstStandin);
    ASSERT_NO_FATAL_FAILURE(Click(*oOptions, kUpdateBoxX, kUpdateBoxY, 1));
    EXPECT_TRUE(
        m_stX.Screenshot(XvfbScreenshotPath("knock_waits_options_changed"), oOptions->Rect()));
    ASSERT_NO_FATAL_FAILURE(Click(*oOptions, kOptionsOkX, kOptionsOkY, 1));
    ASSERT_NO_FATAL_FAILURE(SeeItEnd(uvLogouts + 1));

    EXPECT_EQ(1u, UpdateCheck());
    // The save came before the logout.
    size_t uvSaveAt = 0;
    size_t uvLogoutAt = 0;
    const std::vector<StandinRecvPacket> vPackets = m_pstStandin->Packets(StandinConn::ENGINE_SYNC);
    for (size_t i = 0; i < vPackets.size(); ++i) {
        const PacketHead &stHead = vPackets[i].stHead;
        if (stHead.uiModule == MSG_MODULE_CFM && stHead.uiMsgCode == kSettingsWrite) {
            uvSaveAt = i + 1;
        } else if (stHead.uiModule == MSG_MODULE_AUTH && stHead.uiMsgCode == 8) {
            uvLogoutAt = i + 1;
        }
    }
    EXPECT_NE(0u, uvSaveAt);
    EXPECT_LT(uvSaveAt, uvLogoutAt);
}

// Offline in the connection's properties: the user cancels, and the client ends without a
// logout.
TEST_F(KnockOnADisplay, InTheConnectionEditorOfflineCancelEndsTheClient) {
    ASSERT_NO_FATAL_FAILURE(StartIn(false));
    ASSERT_NO_FATAL_FAILURE(Click(*m_oWindow, kGearX, kGearY, 1));
    ASSERT_NO_FATAL_FAILURE(WaitShown("Connection Properties"));
    ASSERT_NO_FATAL_FAILURE(KnockAndSeeItWait("Connection Properties", "knock_waits_editor"));
    ASSERT_NO_FATAL_FAILURE(KeyTo("Connection Properties", "Escape"));
    ASSERT_NO_FATAL_FAILURE(SeeItEnd(0));
}

// Online, a forced logout's box (the event has logged out and waits for the user's answer): once
// answered, the client, offline by then, ends without another logout.
TEST_F(KnockOnADisplay, WithAnEventsBoxOpenTheAnswerEndsTheClient) {
    ASSERT_NO_FATAL_FAILURE(StartIn(true));
    const size_t uvLogouts = Logouts(*m_pstStandin);
    ASSERT_TRUE(m_pstStandin->SendEvent(StandinConn::ENGINE_ASYNC, 0xB0000));
    ASSERT_NO_FATAL_FAILURE(WaitShown("Warning"));
    ASSERT_EQ(uvLogouts + 1, Logouts(*m_pstStandin)) << Describe();
    ASSERT_NO_FATAL_FAILURE(KnockAndSeeItWait("Warning", "knock_waits_event_box"));
    ASSERT_NO_FATAL_FAILURE(KeyTo("Warning", "Return"));
    ASSERT_NO_FATAL_FAILURE(SeeItEnd(uvLogouts + 1));
}

// The end of the desktop session while the knock waits for the options: it waits for nobody, as
// ever. The options close as if cancelled, and the one logout and the end follow at once.
TEST_F(KnockOnADisplay, TheSessionsEndWhileTheKnockWaitsWaitsForNobody) {
    ASSERT_NO_FATAL_FAILURE(StartIn(true));
    ASSERT_NO_FATAL_FAILURE(MenuEntryFromBottom(4));
    ASSERT_NO_FATAL_FAILURE(WaitShown("Options"));
    ASSERT_NO_FATAL_FAILURE(KnockAndSeeItWait("Options", "knock_waits_session_end"));
    const size_t uvLogouts = Logouts(*m_pstStandin);
    ASSERT_EQ(0, kill(m_stProgram.Pid(), SIGTERM));
    ASSERT_NO_FATAL_FAILURE(SeeItEnd(uvLogouts + 1));
    EXPECT_TRUE(LogHolds("[main ui][session ends: closing OptionSetUI]")) << Describe();
    EXPECT_EQ(0u, UpdateCheck());
}

// The other windows the user can be in, each closed as the user closes it: the end waits for
// every one of them in turn.
class KnockInAnyWindow;

struct OpenCase {
    const char *pscName;
    bool bOnline;
    // Opens the window (or windows) from the main window.
    std::function<void(KnockInAnyWindow *)> fnOpen;
    // What is open, topmost first, and the key that closes each.
    std::vector<std::pair<const char *, const char *>> vClose;
};

void PrintTo(const OpenCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

class KnockInAnyWindow : public KnockOnADisplay, public ::testing::WithParamInterface<OpenCase> {
public:
    using KnockOnADisplay::Click;
    using KnockOnADisplay::Keys;
    using KnockOnADisplay::KeyTo;
    using KnockOnADisplay::MenuEntryFromBottom;
    using KnockOnADisplay::OpenMenu;
    using KnockOnADisplay::WaitShown;
    const std::optional<XvfbWindow> &Window() const { return m_oWindow; }
};

TEST_P(KnockInAnyWindow, TheEndWaitsUntilTheUserHasClosedIt) {
    const OpenCase &stCase = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartIn(stCase.bOnline));
    ASSERT_NO_FATAL_FAILURE(stCase.fnOpen(this));
    ASSERT_NO_FATAL_FAILURE(WaitShown(stCase.vClose.front().first));
    const size_t uvLogouts = Logouts(*m_pstStandin);
    ASSERT_NO_FATAL_FAILURE(KnockAndSeeItWait(stCase.vClose.front().first,
                                              std::string("knock_waits_") + stCase.pscName));
    for (size_t i = 0; i < stCase.vClose.size(); ++i) {
        const char *pscTitle = stCase.vClose[i].first;
        ASSERT_NO_FATAL_FAILURE(KeyTo(pscTitle, stCase.vClose[i].second));
        if (i + 1 < stCase.vClose.size()) {
            // One closed, the next still open: the client still waits.
            ASSERT_TRUE(WaitFor([&] { return !m_stX.FindWindow(pscTitle).has_value(); }, kLimit))
                << Describe();
            EXPECT_TRUE(m_stProgram.Running()) << Describe();
            EXPECT_TRUE(m_stX.FindWindow(stCase.vClose[i + 1].first)) << Describe();
            EXPECT_EQ(uvLogouts, Logouts(*m_pstStandin)) << Describe();
        }
    }
    ASSERT_NO_FATAL_FAILURE(SeeItEnd(uvLogouts + (stCase.bOnline ? 1 : 0)));
}

const OpenCase kOpenCases[] = {
    {"about",
     false,
     [](KnockInAnyWindow *pstTest) { pstTest->MenuEntryFromBottom(3); },
     {{"About Norvane", "Escape"}}},
    {"fault_report",
     false,
     [](KnockInAnyWindow *pstTest) { pstTest->MenuEntryFromBottom(5); },
     {{"Fault Report", "Escape"}}},
    {"proxy_settings",
     false,
     [](KnockInAnyWindow *pstTest) { pstTest->Click(*pstTest->Window(), kProxyX, kFooterY, 1); },
     {{"Proxy Settings", "Escape"}}},
    {"change_password",
     true,
     [](KnockInAnyWindow *pstTest) {
         ASSERT_NO_FATAL_FAILURE(pstTest->OpenMenu(*pstTest->Window(), kMenuButtonX, kFooterY, 1));
         // From the top: Show Main Window, Disconnect (Connect is greyed online), Change
         // Password.
         pstTest->Keys({"Down", "Down", "Down", "Return"});
     },
     {{"Change Password", "Escape"}}},
    // A message box over the login form: Connect with an empty password.
    {"box_over_login_form",
     false,
     [](KnockInAnyWindow *pstTest) {
         ASSERT_NO_FATAL_FAILURE(pstTest->Click(*pstTest->Window(), kConnectX, kConnectY, 1));
         ASSERT_NO_FATAL_FAILURE(pstTest->WaitShown("SSL VPN Login"));
         pstTest->KeyTo("SSL VPN Login", "Return");
     },
     {{"Error", "Return"}, {"SSL VPN Login", "Escape"}}},
};

INSTANTIATE_TEST_SUITE_P(Windows, KnockInAnyWindow, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

// The window's menu is open at the knock; from it the user opens the options, which the end then
// waits for too, and closes them.
TEST_F(KnockOnADisplay, AMenuOpenAtTheKnockAndADialogOpenedFromItMeanwhile) {
    ASSERT_NO_FATAL_FAILURE(StartIn(false));
    ASSERT_NO_FATAL_FAILURE(OpenMenu(*m_oWindow, kMenuButtonX, kFooterY, 1));
    const std::set<std::string> setMenu = Viewable();
    ASSERT_TRUE(Knock("exit\n")) << Describe();
    ASSERT_TRUE(WaitFor([&] { return LogHolds(kWaits) || !m_stProgram.Running(); }, kLimit))
        << Describe();
    ASSERT_TRUE(m_stProgram.Running()) << Describe();
    EXPECT_EQ(setMenu, Viewable()) << "the menu is no longer open\n" << Describe();
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("knock_waits_menu")));

    ASSERT_NO_FATAL_FAILURE(Keys({"Up", "Up", "Up", "Up", "Return"}));
    ASSERT_NO_FATAL_FAILURE(WaitShown("Options"));
    EXPECT_TRUE(m_stProgram.Running()) << Describe();
    EXPECT_FALSE(LogHolds(kEnds)) << Describe();
    EXPECT_TRUE(m_stX.Screenshot(XvfbScreenshotPath("knock_waits_menu_options")));
    ASSERT_NO_FATAL_FAILURE(KeyTo("Options", "Escape"));
    ASSERT_NO_FATAL_FAILURE(SeeItEnd(0));
}

}  // namespace
