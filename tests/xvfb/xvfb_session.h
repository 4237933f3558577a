// A virtual X display for end-to-end tests: a private Xvfb on a display number the server picks
// itself (so parallel tests never meet), programs started on it, their windows found by title,
// and screenshots saved as PNG. Nothing it starts outlives the session, nor the test process.
//
//   XvfbSession stX;
//   ASSERT_TRUE(stX.Start()) << stX.Error();
//   ChildProcess stApp;
//   ASSERT_TRUE(stApp.Start(stX.ProgramSpec({program, args...}, {"APPDATA=" + dir})));
//   const std::optional<XvfbWindow> oWin = stX.WaitForWindow("Norvane");
//   ASSERT_TRUE(oWin) << stX.Error();
//   ASSERT_TRUE(stX.Screenshot(XvfbScreenshotPath("main_window"), oWin->Rect())) << stX.Error();
//
// Needs the programs Xvfb (Debian package xvfb) and xwininfo (x11-utils); a missing one makes
// Start() or WaitForWindow() fail with a message that names the package.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "common/child_process.h"
#include "common/temp_dir.h"

// A rectangle of the screen in pixels.
struct XvfbRect {
    int iX = 0;
    int iY = 0;
    int iWidth = 0;
    int iHeight = 0;
};

// A window found on the display: its id ("0x..." as xwininfo prints it) and where it lies on the
// screen (absolute position, inner size without border).
struct XvfbWindow {
    std::string strId;
    XvfbRect stRect;
    const XvfbRect &Rect() const { return stRect; }
};

class XvfbSession {
public:
    using Ms = std::chrono::milliseconds;

    static constexpr int kScreenWidth = 1280;
    static constexpr int kScreenHeight = 800;

    XvfbSession() = default;
    // Stops the server (see Stop).
    ~XvfbSession();
    XvfbSession(const XvfbSession &) = delete;
    XvfbSession &operator=(const XvfbSession &) = delete;

    // Starts Xvfb (screen 0 of 1280x800 at 24 bits, no TCP, no access control beyond the local
    // socket) and waits until it takes clients; false, with Error() saying why, when it could not
    // be started or did not get ready within the bound.
    bool Start(Ms msBound = std::chrono::seconds(30));
    // SIGTERM, a bounded wait, then SIGKILL; the server is always reaped. Whether it ended
    // without the SIGKILL (also when it was not running).
    bool Stop();
    bool Running();
    // The server's process id while it runs, else -1.
    pid_t ServerPid() const { return m_stServer.Pid(); }

    // ":<number>" once started, else "".
    const std::string &Display() const { return m_strDisplay; }
    // Why the last call failed, with the server's own output where it helps.
    const std::string &Error() const { return m_strError; }

    // The environment edits (see EnvironmentWith) that put a program on this display: DISPLAY,
    // Qt's xcb platform instead of whatever the test itself runs on, a runtime folder of the
    // session's own (XDG_RUNTIME_DIR) and no D-Bus session bus.
    std::vector<std::string> Environment() const;
    // A child for ChildProcess::Start: the program and its arguments, on this display, with
    // vEnv's edits (APPDATA, TMPDIR, ports...) applied after the display's.
    ChildSpec ProgramSpec(std::vector<std::string> vArgv, std::vector<std::string> vEnv = {},
                          std::string strOutput = std::string()) const;
    // Runs a program on this display to its end, at most msBound, with vEnv's edits; whether it
    // ended with status 0. Its standard output and error land in *pstrOutput when given, and in
    // Error() on failure.
    bool Run(const std::vector<std::string> &vArgv, std::string *pstrOutput = nullptr,
             Ms msBound = std::chrono::seconds(30), std::vector<std::string> vEnv = {});

    // The viewable window whose title is exactly strTitle, looked for once; nullopt when there is
    // none (or xwininfo failed: see Error()).
    std::optional<XvfbWindow> FindWindow(const std::string &strTitle);
    // Looks for it again and again until it is there or the bound runs out.
    std::optional<XvfbWindow> WaitForWindow(const std::string &strTitle,
                                            Ms msBound = std::chrono::seconds(30));

    // The outer rectangle of the window strId ("0x...") as the screen shows it: the frame a
    // window manager put around it, border included (the window itself where none did); nullopt
    // when the window is not there (see Error()).
    std::optional<XvfbRect> FrameOf(const std::string &strId);

    // Saves the screen, or a rectangle of it, as a PNG file (replaced whole, never seen half
    // written); whether the file is there.
    bool Screenshot(const std::string &strPath,
                    const std::optional<XvfbRect> &oRect = std::nullopt);

private:
    bool Fail(const std::string &strWhy);

    TempDir m_stTmp;
    ChildProcess m_stServer;
    std::string m_strDisplay;
    std::string m_strRuntimeDir;
    std::string m_strError;
};

// Where a test keeps a screenshot to look at after the run: "<build>/screenshots/<name>.png".
std::string XvfbScreenshotPath(const std::string &strName);
