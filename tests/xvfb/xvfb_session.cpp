#include "xvfb/xvfb_session.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>
#include <utility>

#include "common/file_text.h"

namespace {

using Clock = std::chrono::steady_clock;

// Each helper program gets this long to end.
constexpr std::chrono::milliseconds kToolBound = std::chrono::seconds(30);
// The server gets this long to end on SIGTERM before it is killed.
constexpr std::chrono::milliseconds kStopGrace = std::chrono::seconds(10);
// The pause between two looks at the window tree.
constexpr std::chrono::milliseconds kPollPause(20);
// xwininfo writes titles in the encoding of its locale, and a title it cannot write there (any
// Chinese one under the C locale of a fresh machine) never matches: the C library's own UTF-8
// locale, which needs nothing installed, makes the titles UTF-8 whatever the tests run in.
const std::vector<std::string> kTitlesInUtf8 = {"LC_ALL=C.UTF-8"};

// A value of xwininfo's window report ("  Width: 400"); false when the line is missing.
bool ReportValue(const std::string &strReport, const std::string &strLabel,
                 std::string *pstrValue) {
    std::istringstream stIn(strReport);
    for (std::string strLine; std::getline(stIn, strLine);) {
        const size_t uvAt = strLine.find(strLabel + ":");
        if (uvAt == std::string::npos ||
            strLine.find_first_not_of(' ') != uvAt) {  // the label begins the line
            continue;
        }
        const size_t uvValue = strLine.find_first_not_of(' ', uvAt + strLabel.size() + 1);
        *pstrValue = uvValue == std::string::npos ? std::string() : strLine.substr(uvValue);
        return true;
    }
    return false;
}

bool ReportInt(const std::string &strReport, const std::string &strLabel, int *piValue) {
    std::string strValue;
    if (!ReportValue(strReport, strLabel, &strValue)) {
        return false;
    }
    char *pscEnd = nullptr;
    const long lValue = std::strtol(strValue.c_str(), &pscEnd, 10);
    if (pscEnd == strValue.c_str()) {
        return false;
    }
    *piValue = static_cast<int>(lValue);
    return true;
}

// The ids of the windows that "xwininfo -root -tree" lists with exactly this title:
//      0x200007 "title": ("instance" "class")  400x300+120+90  +120+90
std::vector<std::string> WindowsTitled(const std::string &strTree, const std::string &strTitle) {
    std::vector<std::string> vIds;
    const std::string strQuoted = " \"" + strTitle + "\": (";
    std::istringstream stIn(strTree);
    for (std::string strLine; std::getline(stIn, strLine);) {
        const size_t uvId = strLine.find_first_not_of(' ');
        if (uvId == std::string::npos || strLine.compare(uvId, 2, "0x") != 0) {
            continue;
        }
        const size_t uvIdEnd = strLine.find(' ', uvId);
        if (uvIdEnd != std::string::npos &&
            strLine.compare(uvIdEnd, strQuoted.size(), strQuoted) == 0) {
            vIds.push_back(strLine.substr(uvId, uvIdEnd - uvId));
        }
    }
    return vIds;
}

}  // namespace

XvfbSession::~XvfbSession() {
    Stop();
}

bool XvfbSession::Fail(const std::string &strWhy) {
    m_strError = strWhy;
    return false;
}

bool XvfbSession::Start(Ms msBound) {
    m_strError.clear();
    if (m_stServer.Running()) {
        return Fail("the session's server is already running on " + m_strDisplay);
    }
    if (ProgramPath("Xvfb").empty()) {
        return Fail(
            "Xvfb is not installed (Debian package xvfb): the end-to-end window tests need it");
    }
    if (!m_stTmp.Made() && !m_stTmp.Create("xvfb")) {
        return Fail("cannot make the session's temporary folder");
    }
    // The programs' runtime folder, private to the session as Qt wants it.
    m_strRuntimeDir = m_stTmp.Path("runtime");
    if (mkdir(m_strRuntimeDir.c_str(), 0700) != 0 && errno != EEXIST) {
        return Fail("cannot make " + m_strRuntimeDir + ": " + std::strerror(errno));
    }
    // The server writes its display number here once it takes clients.
    int aiReady[2];
    if (pipe2(aiReady, O_CLOEXEC) != 0) {
        return Fail(std::string("pipe: ") + std::strerror(errno));
    }
    ChildSpec stSpec;
    stSpec.vArgv = {"Xvfb", "-displayfd", std::to_string(aiReady[1]), "-screen", "0",
                    std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                    "-nolisten", "tcp",
                    // The screen stays as it is when its last client goes, between two programs
                    // of a test.
                    "-noreset"};
    stSpec.strOutput = m_stTmp.Path("xvfb.log");
    stSpec.viKeep = {aiReady[1]};
    const bool bStarted = m_stServer.Start(stSpec);
    close(aiReady[1]);
    if (!bStarted) {
        close(aiReady[0]);
        return Fail("cannot start Xvfb: " + m_stServer.Error());
    }

    std::string strNumber;
    bool bEnded = false;
    const Clock::time_point tEnd = Clock::now() + msBound;
    while (!bEnded && strNumber.find('\n') == std::string::npos) {
        const auto msLeft = std::chrono::duration_cast<Ms>(tEnd - Clock::now()).count();
        if (msLeft <= 0) {
            break;
        }
        pollfd stPoll = {aiReady[0], POLLIN, 0};
        const int iReady = poll(&stPoll, 1, static_cast<int>(msLeft));
        if (iReady < 0 && errno != EINTR) {
            break;
        }
        if (iReady <= 0) {
            continue;
        }
        char acBuf[32];
        const ssize_t iGot = read(aiReady[0], acBuf, sizeof(acBuf));
        if (iGot > 0) {
            strNumber.append(acBuf, static_cast<size_t>(iGot));
        } else if (iGot == 0 || errno != EINTR) {
            bEnded = true;  // the server ended (or closed the descriptor) without a number
        }
    }
    close(aiReady[0]);
    const size_t uvEnd = strNumber.find('\n');
    if (uvEnd == std::string::npos || uvEnd == 0 ||
        strNumber.find_first_not_of("0123456789") != uvEnd) {
        m_stServer.Stop(kStopGrace);
        return Fail(
            std::string("Xvfb ") +
            (bEnded ? "ended without naming its display" : "did not name its display in time") +
            " (" + m_stServer.Describe() + "); its output:\n" + ReadAll(m_stTmp.Path("xvfb.log")));
    }
    m_strDisplay = ":" + strNumber.substr(0, uvEnd);
    return true;
}

bool XvfbSession::Stop() {
    const bool bClean = m_stServer.Stop(kStopGrace);
    m_strDisplay.clear();
    return bClean;
}

bool XvfbSession::Running() {
    return m_stServer.Running();
}

std::vector<std::string> XvfbSession::Environment() const {
    return {"DISPLAY=" + m_strDisplay, "QT_QPA_PLATFORM=xcb", "WAYLAND_DISPLAY",
            "XDG_RUNTIME_DIR=" + m_strRuntimeDir,
            // A session bus address where none listens: without one, the D-Bus library would
            // launch a bus of its own through the display, which would outlive the test (or,
            // where it cannot, leak its attempt's buffer).
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + m_strRuntimeDir + "/no-bus"};
}

ChildSpec XvfbSession::ProgramSpec(std::vector<std::string> vArgv, std::vector<std::string> vEnv,
                                   std::string strOutput) const {
    ChildSpec stSpec;
    stSpec.vArgv = std::move(vArgv);
    stSpec.vEnv = Environment();
    stSpec.vEnv.insert(stSpec.vEnv.end(), vEnv.begin(), vEnv.end());
    stSpec.strOutput = std::move(strOutput);
    return stSpec;
}

bool XvfbSession::Run(const std::vector<std::string> &vArgv, std::string *pstrOutput, Ms msBound,
                      std::vector<std::string> vEnv) {
    m_strError.clear();
    if (m_strDisplay.empty()) {
        return Fail("the session's server is not running");
    }
    const std::string strOutput = m_stTmp.Path("run.out");
    ChildProcess stChild;
    if (!stChild.Start(ProgramSpec(vArgv, std::move(vEnv), strOutput))) {
        return Fail(stChild.Error());
    }
    const bool bEnded = stChild.WaitExit(msBound);
    if (!bEnded) {
        stChild.Stop(kStopGrace);
    }
    const std::string strText = ReadAll(strOutput);
    if (pstrOutput != nullptr) {
        *pstrOutput = strText;
    }
    if (!bEnded || !stChild.ExitedWith(0)) {
        return Fail(vArgv[0] + (bEnded ? " failed (" : " did not end in time (") +
                    stChild.Describe() + "); its output:\n" + strText);
    }
    return true;
}

std::optional<XvfbWindow> XvfbSession::FindWindow(const std::string &strTitle) {
    if (ProgramPath("xwininfo").empty()) {
        Fail(
            "xwininfo is not installed (Debian package x11-utils): the end-to-end window tests "
            "need it");
        return std::nullopt;
    }
    std::string strTree;
    if (!Run({"xwininfo", "-root", "-tree"}, &strTree, kToolBound, kTitlesInUtf8)) {
        return std::nullopt;
    }
    for (const std::string &strId : WindowsTitled(strTree, strTitle)) {
        std::string strReport;
        // A window may go between the two looks.
        if (!Run({"xwininfo", "-id", strId}, &strReport, kToolBound, kTitlesInUtf8)) {
            continue;
        }
        std::string strMapState;
        XvfbWindow stWindow;
        stWindow.strId = strId;
        if (ReportValue(strReport, "Map State", &strMapState) && strMapState == "IsViewable" &&
            ReportInt(strReport, "Absolute upper-left X", &stWindow.stRect.iX) &&
            ReportInt(strReport, "Absolute upper-left Y", &stWindow.stRect.iY) &&
            ReportInt(strReport, "Width", &stWindow.stRect.iWidth) &&
            ReportInt(strReport, "Height", &stWindow.stRect.iHeight)) {
            m_strError.clear();
            return stWindow;
        }
    }
    Fail("no viewable window titled \"" + strTitle + "\"; the windows:\n" + strTree);
    return std::nullopt;
}

std::optional<XvfbWindow> XvfbSession::WaitForWindow(const std::string &strTitle, Ms msBound) {
    const Clock::time_point tEnd = Clock::now() + msBound;
    for (;;) {
        std::optional<XvfbWindow> oWindow = FindWindow(strTitle);
        if (oWindow) {
            return oWindow;
        }
        // Only a missing window is worth another look; a failing xwininfo will not mend.
        if (m_strError.rfind("no viewable window", 0) != 0 || Clock::now() >= tEnd) {
            m_strError = "after " + std::to_string(msBound.count()) + " ms: " + m_strError;
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPollPause);
    }
}

std::optional<XvfbRect> XvfbSession::FrameOf(const std::string &strId) {
    // Up the tree to the child of the root window that holds it: the manager's frame.
    std::string strTop = strId;
    std::string strReport;
    for (int iDepth = 0;; ++iDepth) {
        if (!Run({"xwininfo", "-children", "-id", strTop}, &strReport, kToolBound, kTitlesInUtf8)) {
            return std::nullopt;
        }
        std::string strRoot;
        std::string strParent;
        if (!ReportValue(strReport, "Root window id", &strRoot) ||
            !ReportValue(strReport, "Parent window id", &strParent)) {
            Fail("xwininfo named no root or parent of " + strTop + ":\n" + strReport);
            return std::nullopt;
        }
        strRoot = strRoot.substr(0, strRoot.find(' '));
        strParent = strParent.substr(0, strParent.find(' '));
        if (strParent == strRoot) {
            break;
        }
        if (iDepth == 16) {
            Fail("no way up from " + strId + " to the root window");
            return std::nullopt;
        }
        strTop = strParent;
    }
    if (!Run({"xwininfo", "-id", strTop}, &strReport, kToolBound, kTitlesInUtf8)) {
        return std::nullopt;
    }
    XvfbRect stFrame;
    int iBorder = 0;
    if (!ReportInt(strReport, "Absolute upper-left X", &stFrame.iX) ||
        !ReportInt(strReport, "Absolute upper-left Y", &stFrame.iY) ||
        !ReportInt(strReport, "Width", &stFrame.iWidth) ||
        !ReportInt(strReport, "Height", &stFrame.iHeight) ||
        !ReportInt(strReport, "Border width", &iBorder)) {
        Fail("xwininfo's report of " + strTop + " lacks its place:\n" + strReport);
        return std::nullopt;
    }
    // The report's corner and size are those inside the border.
    stFrame.iX -= iBorder;
    stFrame.iY -= iBorder;
    stFrame.iWidth += 2 * iBorder;
    stFrame.iHeight += 2 * iBorder;
    m_strError.clear();
    return stFrame;
}

bool XvfbSession::Screenshot(const std::string &strPath, const std::optional<XvfbRect> &oRect) {
    // Written beside the file and renamed over it, so that nobody reads it half written.
    const std::string strPart = strPath + ".part-" + std::to_string(getpid());
    std::vector<std::string> vArgv = {NORVANE_SCREENSHOT_PROGRAM, strPart};
    if (oRect) {
        for (int iValue : {oRect->iX, oRect->iY, oRect->iWidth, oRect->iHeight}) {
            vArgv.push_back(std::to_string(iValue));
        }
    }
    if (!Run(vArgv, nullptr, kToolBound)) {
        std::remove(strPart.c_str());
        return false;
    }
    if (std::rename(strPart.c_str(), strPath.c_str()) != 0) {
        const std::string strWhy = std::strerror(errno);
        std::remove(strPart.c_str());
        return Fail("cannot put the screenshot at " + strPath + ": " + strWhy);
    }
    std::error_code stErr;
    if (std::filesystem::file_size(strPath, stErr) == 0 || stErr) {
        return Fail("the screenshot " + strPath + " is empty or missing");
    }
    return true;
}

std::string XvfbScreenshotPath(const std::string &strName) {
    std::error_code stErr;
    std::filesystem::create_directories(NORVANE_SCREENSHOT_DIR, stErr);
    return std::string(NORVANE_SCREENSHOT_DIR) + "/" + strName + ".png";
}
