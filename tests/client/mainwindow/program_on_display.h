// The real program on a virtual display of its own, without a tray host, against the stand-in
// service and engine with their demo profiles in English: started, its log read, its windows
// found, and a person's clicks and keys, as the end-to-end tests of the main window drive it.
#pragma once

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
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

// The leak checker's list that the client's test programs carry (tests/client/common); the
// program under test, which ends through its own exit, gets it as a file.
extern "C" const char *__lsan_default_suppressions();

namespace display_test {

constexpr std::chrono::seconds kLimit(60);
constexpr size_t kLanguageIdAt = 76;
// Below the window's top edge: the middle of the footer, where the menu button sits at the left,
// and the banner, which has no context menu of its own.
constexpr int kFooterY = 252;
constexpr int kMenuButtonX = 30;
constexpr int kBannerY = 45;

// The demo record in English, its first connection ("Head office", the last one used) logging
// in by itself when bAutomatic: its password remembered and automatic login on.
inline void PrepareDemo(Standin &stStandin, bool bAutomatic) {
    StandinLoadDemo(stStandin);
    std::vector<uint8_t> vRecord = stStandin.SettingsRecord();
    for (size_t i = 0; i < 4; ++i) {
        vRecord[kLanguageIdAt + i] = static_cast<uint8_t>(1033u >> (24 - 8 * i));
    }
    if (bAutomatic) {
        const size_t uvEntry = STANDIN_SETTINGS_SESSIONS_AT;
        for (const size_t uvWord : {size_t(4), size_t(8)}) {  // RemPwd, AutoLogin
            const uint32_t uiOne = 1;
            std::memcpy(vRecord.data() + uvEntry + uvWord, &uiOne, sizeof(uiOne));
        }
        const std::string strPassword = "secret";
        std::copy(strPassword.begin(), strPassword.end(), vRecord.begin() + uvEntry + 545);
    }
    stStandin.SetSettingsRecord(vRecord);
}

// The SSL VPN logouts the engine was asked for.
inline size_t Logouts(const Standin &stStandin) {
    size_t uvCount = 0;
    for (const StandinRecvPacket &stPacket : stStandin.Packets(StandinConn::ENGINE_SYNC)) {
        uvCount += stPacket.stHead.uiModule == MSG_MODULE_AUTH && stPacket.stHead.uiMsgCode == 8;
    }
    return uvCount;
}

// One run of the program on a display of its own, without a tray host.
class ProgramOnADisplay : public ::testing::Test {
protected:
    void Start(bool bAutomatic, const std::vector<std::string> &vMoreEnv = {},
               const std::vector<std::string> &vArgs = {}) {
        // A later start in the same test (once the earlier run has ended) keeps the display and
        // gets a stand-in of its own.
        if (!m_stX.Running()) {
            ASSERT_TRUE(m_stX.Start()) << m_stX.Error();
        }
        m_pstStandin.reset();
        m_pstStandin = std::make_unique<Standin>(
            0, 0, [bAutomatic](Standin &stPeer) { PrepareDemo(stPeer, bAutomatic); });
        ASSERT_TRUE(m_pstStandin->Listening());
        ASSERT_TRUE(m_stDir.Made());
        const std::string strTmp = m_stDir.Path("tmp");
        ASSERT_TRUE(mkdir(strTmp.c_str(), 0700) == 0 || errno == EEXIST);
        m_strOut = m_stDir.Path("norvane.out");
        WriteAll(m_stDir.Path("lsan.supp"), __lsan_default_suppressions());
        std::vector<std::string> vArgv = {NORVANE_PROGRAM_DIR "/Norvane"};
        vArgv.insert(vArgv.end(), vArgs.begin(), vArgs.end());
        // No runtime folder of the session's: the program's (where the single-instance guard
        // listens) lies below the application data.
        std::vector<std::string> vEnv = {
            "APPDATA=" + m_stDir.Dir(),
            "TMPDIR=" + strTmp,
            "XDG_RUNTIME_DIR",
            "LANG=C.UTF-8",
            "LC_ALL",
            "NORVANE_TEST_SERVICE_PORT=" + std::to_string(m_pstStandin->ServicePort()),
            "NORVANE_TEST_REPLY_WAIT_MS=20000",
            "NORVANE_TEST_LOGOUT_WAIT_MS=20000",
            "NORVANE_TEST_MUTEX_SCOPE=nv-display-" + std::to_string(getpid()) + "-",
            "LSAN_OPTIONS=suppressions=" + m_stDir.Path("lsan.supp")};
        vEnv.insert(vEnv.end(), vMoreEnv.begin(), vMoreEnv.end());
        ASSERT_TRUE(m_stProgram.Start(m_stX.ProgramSpec(vArgv, vEnv, m_strOut)))
            << m_stProgram.Error();
    }

    // Starts the program online (the automatic login) or offline, and waits until its log says
    // it got there.
    void StartAndWait(bool bOnline, const std::vector<std::string> &vMoreEnv = {}) {
        ASSERT_NO_FATAL_FAILURE(Start(bOnline, vMoreEnv));
        ASSERT_TRUE(WaitFor(
            [&] {
                return LogHolds(bOnline ? "[Main ui get login return][ret  is 1]"
                                        : "[MainUI start][MainUI show]");
            },
            kLimit))
            << Describe();
    }

    bool LogHolds(const std::string &strLine) const {
        return ClientLogText(m_stDir.Dir()).find(strLine) != std::string::npos;
    }
    std::string Describe() {
        return m_stProgram.Describe() + "\n" + ReadAll(m_strOut) + "\nits log:\n" +
               ClientLogText(m_stDir.Dir());
    }

    // The main window: the one of its size titled with the product name.
    std::optional<XvfbWindow> MainWindow() {
        std::optional<XvfbWindow> oWindow = m_stX.FindWindow("Norvane");
        if (oWindow && (oWindow->Rect().iWidth != 400 || oWindow->Rect().iHeight != 270)) {
            oWindow.reset();
        }
        return oWindow;
    }
    std::optional<XvfbWindow> WaitMainWindow() {
        std::optional<XvfbWindow> oWindow;
        (void)WaitFor(
            [&] {
                oWindow = MainWindow();
                return oWindow.has_value();
            },
            kLimit);
        return oWindow;
    }

    // A mouse click at a point of the window; iButton 1 left, 3 right.
    void Click(const XvfbWindow &stWindow, int iX, int iY, int iButton) {
        std::string strOut;
        ASSERT_TRUE(
            m_stX.Run({"xdotool", "mousemove", std::to_string(stWindow.Rect().iX + iX),
                       std::to_string(stWindow.Rect().iY + iY), "click", std::to_string(iButton)},
                      &strOut))
            << strOut;
    }
    void Keys(const std::vector<std::string> &vKeys) {
        std::vector<std::string> vArgv = {"xdotool", "key", "--delay", "100"};
        vArgv.insert(vArgv.end(), vKeys.begin(), vKeys.end());
        std::string strOut;
        ASSERT_TRUE(m_stX.Run(vArgv, &strOut)) << strOut;
    }
    // The viewable windows of the display, by id.
    std::set<std::string> Viewable() {
        std::string strOut;
        (void)m_stX.Run({"xdotool", "search", "--onlyvisible", "--name", ""}, &strOut);
        std::set<std::string> setIds;
        std::istringstream stIn(strOut);
        for (std::string strId; stIn >> strId;) {
            setIds.insert(strId);
        }
        return setIds;
    }
    // Opens the window's menu with a click, and waits until the menu is on the screen (and has
    // the keyboard): a window that was not there before the click.
    void OpenMenu(const XvfbWindow &stWindow, int iX, int iY, int iButton) {
        const std::set<std::string> setBefore = Viewable();
        ASSERT_NO_FATAL_FAILURE(Click(stWindow, iX, iY, iButton));
        ASSERT_NO_FATAL_FAILURE(WaitNewWindow(setBefore));
    }
    // Waits until a window shows that is not one of setBefore.
    void WaitNewWindow(const std::set<std::string> &setBefore) {
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const std::string &strId : Viewable()) {
                    if (setBefore.count(strId) == 0) {
                        return true;
                    }
                }
                return false;
            },
            kLimit))
            << Describe();
    }

    // Knocks at the program's single-instance guard as a later start or the updater does: the
    // word, then the connection closed. Whether the program took it.
    bool Knock(const std::string &strWord) {
        const std::string strPath = m_stDir.Path("Norvane/run/Norvane");
        const int iSocket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (iSocket < 0) {
            return false;
        }
        struct sockaddr_un stAddr = {};
        stAddr.sun_family = AF_UNIX;
        bool bTaken = strPath.size() < sizeof(stAddr.sun_path);
        if (bTaken) {
            std::memcpy(stAddr.sun_path, strPath.c_str(), strPath.size() + 1);
            bTaken = connect(iSocket, reinterpret_cast<struct sockaddr *>(&stAddr),
                             sizeof(stAddr)) == 0 &&
                     send(iSocket, strWord.data(), strWord.size(), MSG_NOSIGNAL) ==
                         static_cast<ssize_t>(strWord.size());
        }
        close(iSocket);
        return bTaken;
    }

    XvfbSession m_stX;
    std::unique_ptr<Standin> m_pstStandin;
    TempDir m_stDir{"norvane-display"};
    std::string m_strOut;
    ChildProcess m_stProgram;
};

}  // namespace display_test
