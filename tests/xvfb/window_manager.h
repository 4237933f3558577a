// A window manager on a test's private display, as a desktop has one: it frames each top-level
// window (a title bar and borders, announced as _NET_FRAME_EXTENTS), keeps the work area
// (_NET_WORKAREA) clear of the panels that reserve an edge, and places windows as their programs
// ask. Needs the program openbox (Debian package openbox).
//
//   XvfbSession stX;
//   ASSERT_TRUE(stX.Start()) << stX.Error();
//   WindowManager stWm;
//   ASSERT_TRUE(stWm.Start(stX)) << stWm.Error();   // or GTEST_SKIP() when !Installed()
//   ...
//   const std::optional<XvfbRect> oFrame = stX.FrameOf(oWin->strId);
#pragma once

#include <chrono>
#include <string>

#include "common/child_process.h"
#include "common/temp_dir.h"
#include "xvfb/xvfb_session.h"

class WindowManager {
public:
    using Ms = std::chrono::milliseconds;

    WindowManager() = default;
    // Ends the manager (see Stop).
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    static bool Installed();
    static constexpr const char *kMissing =
        "openbox is not installed (Debian package openbox): no window manager to frame the "
        "windows";

    // Starts the manager on the display, with a configuration folder of its own (the user's is
    // never read), and waits until it manages the screen; false, with Error() saying why.
    bool Start(XvfbSession &stX, Ms msBound = std::chrono::seconds(30));
    // SIGTERM, a bounded wait, then SIGKILL; whether it ended without the SIGKILL.
    bool Stop();

    const std::string &Error() const { return m_strError; }

private:
    bool Fail(const std::string &strWhy);

    TempDir m_stTmp;
    ChildProcess m_stManager;
    std::string m_strError;
};
