/*
 * Starts openbox on an XvfbSession's display, with fresh home, config, cache and data folders,
 * then waits until it has taken the screen by polling the root window's _NET_SUPPORTING_WM_CHECK
 * property with xprop. If openbox ends or the bound passes first, it is stopped and the failure
 * carries its log. The destructor stops it too.
 */
#include "xvfb/window_manager.h"

#include <thread>

#include "common/file_text.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(10);
// The pause between xprop polls. A 30-second bound allows at most about 1500 polls, fewer since
// each xprop run takes time too.
constexpr std::chrono::milliseconds kPollPause(20);

}  // namespace

WindowManager::~WindowManager() {
    Stop();
}

bool WindowManager::Installed() {
    return !ProgramPath("openbox").empty();
}

bool WindowManager::Fail(const std::string &strWhy) {
    m_strError = strWhy;
    return false;
}

bool WindowManager::Start(XvfbSession &stX, Ms msBound) {
    m_strError.clear();
    if (m_stManager.Running()) {
        return Fail("the window manager is already running");
    }
    if (!Installed()) {
        return Fail(kMissing);
    }
    if (!m_stTmp.Made() && !m_stTmp.Create("wm")) {
        return Fail("cannot make the window manager's temporary folder");
    }
    // Its own folders, so that neither the user's configuration nor an earlier run's session
    // changes what it does; the system's default configuration stays in force.
    const std::string strLog = m_stTmp.Path("openbox.log");
    if (!m_stManager.Start(stX.ProgramSpec(
            {"openbox", "--sm-disable"},
            {"HOME=" + m_stTmp.Dir(), "XDG_CONFIG_HOME=" + m_stTmp.Path("config"),
             "XDG_CACHE_HOME=" + m_stTmp.Path("cache"), "XDG_DATA_HOME=" + m_stTmp.Path("data")},
            strLog))) {
        return Fail("cannot start openbox: " + m_stManager.Error());
    }
    // A manager that has taken the screen names its check window on the root window.
    const Clock::time_point tEnd = Clock::now() + msBound;
    for (;;) {
        std::string strOut;
        // xprop's output holds "window id" only once the property is set. A failed run counts as
        // not yet, and the loop goes on.
        if (stX.Run({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}, &strOut) &&
            strOut.find("window id") != std::string::npos) {
            return true;
        }
        // Checking Running before the deadline makes an early exit fail at once rather than after
        // the whole bound. The reason is read before Stop, which would change it.
        if (!m_stManager.Running() || Clock::now() >= tEnd) {
            const std::string strWhy =
                m_stManager.Running() ? "did not take the screen in time" : "ended at its start";
            m_stManager.Stop(kStopGrace);
            return Fail("openbox " + strWhy + " (" + m_stManager.Describe() + "); its output:\n" +
                        ReadAll(strLog));
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

bool WindowManager::Stop() {
    return m_stManager.Stop(kStopGrace);
}
