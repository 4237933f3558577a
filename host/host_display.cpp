/*
 * Decides, before the toolkit starts, whether the platform it will use can draw, and names the
 * reason when it cannot. The platform list comes from the last -platform or --platform argument,
 * else from QT_QPA_PLATFORM, and a -display argument overrides DISPLAY. Each entry of the
 * semicolon-separated list is checked in turn, X11 by a real xcb handshake and Wayland by
 * connecting to the compositor's socket. HostDisplayProblem returns an empty string as soon as one
 * entry works, else the first entry's problem; HostDisplayReady prints that problem to standard
 * error prefixed with the program name.
 */
#include "host/host_display.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/host_env.h"

namespace {

// An empty value counts as unset, so DISPLAY="" is reported as missing.
const char *Value(const char *pscVariable) {
    const char *pscValue = HostEnvGet(pscVariable);
    return pscValue != nullptr && pscValue[0] != '\0' ? pscValue : nullptr;
}

// The X server's handshake, authorisation included: what the toolkit's own connection would meet.
bool X11Reached(const char *pscDisplay) {
    // xcb_connect returns an error-state connection rather than null on failure, so the disconnect
    // is unconditional.
    xcb_connection_t *pstConnection = xcb_connect(pscDisplay, nullptr);
    const bool bReached = xcb_connection_has_error(pstConnection) == 0;
    xcb_disconnect(pstConnection);
    return bReached;
}

// The compositor's socket: the name as a path when absolute, else below XDG_RUNTIME_DIR.
bool WaylandReached(const std::string &strDisplay) {
    std::string strPath = strDisplay;
    // strDisplay is never empty here, because Value returns null for empty variables.
    if (strPath[0] != '/') {
        const char *pscRuntime = Value("XDG_RUNTIME_DIR");
        if (pscRuntime == nullptr) {
            return false;
        }
        strPath = std::string(pscRuntime) + "/" + strPath;
    }
    struct sockaddr_un stAddress = {};
    // The zeroed struct supplies the terminator, so the path must be shorter than sun_path.
    if (strPath.size() >= sizeof(stAddress.sun_path)) {
        return false;
    }
    stAddress.sun_family = AF_UNIX;
    std::memcpy(stAddress.sun_path, strPath.c_str(), strPath.size());
    const int iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iFd < 0) {
        return false;
    }
    int iResult;
    do {
        iResult =
            connect(iFd, reinterpret_cast<const struct sockaddr *>(&stAddress), sizeof(stAddress));
    } while (iResult != 0 && errno == EINTR);
    (void)close(iFd);
    // The socket is closed at once; only whether a compositor accepted the connection matters.
    return iResult == 0;
}

// What one platform (its name, options after ":" left aside) lacks; empty when it can draw.
std::string PlatformProblem(const std::string &strPlatform, const char *pscDisplayArgument) {
    const std::string strName = strPlatform.substr(0, strPlatform.find(':'));
    // An empty name, as from an empty or absent QT_QPA_PLATFORM, is the toolkit default and is
    // checked as X11.
    if (strName.empty() || strName == "xcb") {
        const char *pscDisplay =
            pscDisplayArgument != nullptr ? pscDisplayArgument : Value("DISPLAY");
        if (pscDisplay == nullptr) {
            if (Value("WAYLAND_DISPLAY") != nullptr) {
                return "no display: DISPLAY is not set, and the program draws through X11 (the "
                       "Wayland display of WAYLAND_DISPLAY is not used); it is a desktop program "
                       "and needs one";
            }
            return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set; it is a desktop "
                   "program and needs one (on a machine without one, run it under xvfb-run)";
        }
        if (!X11Reached(pscDisplay)) {
            return std::string("cannot reach the display ") + pscDisplay +
                   ": no X server answers there, or it refuses the connection";
        }
        return std::string();
    }
    // Any name beginning with "wayland" counts, whatever follows the prefix.
    if (strName.compare(0, 7, "wayland") == 0) {
        const char *pscDisplay = Value("WAYLAND_DISPLAY");
        if (pscDisplay == nullptr) {
            return "no display: WAYLAND_DISPLAY is not set, and the program was asked to draw "
                   "through Wayland";
        }
        if (!WaylandReached(pscDisplay)) {
            return std::string("cannot reach the Wayland display ") + pscDisplay +
                   ": no compositor answers there";
        }
        return std::string();
    }
    // Other platforms are not checked and are taken as able to draw.
    return std::string();
}

}  // namespace

std::string HostDisplayProblem(int argc, char **argv) {
    std::string strPlatforms;
    bool bArgument = false;
    const char *pscDisplayArgument = nullptr;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        const bool bPlatform =
            std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
        const bool bDisplay =
            std::strcmp(argv[i], "-display") == 0 || std::strcmp(argv[i], "--display") == 0;
        if (!bPlatform && !bDisplay) {
            continue;
        }
        // An option without its value leaves the toolkit on its default.
        const char *pscValue = (i + 1 < argc && argv[i + 1] != nullptr) ? argv[i + 1] : nullptr;
        if (bPlatform) {
            bArgument = true;
            // A later -platform replaces an earlier one; a trailing -platform without a value
            // gives an empty list, checked as X11.
            strPlatforms = pscValue != nullptr ? pscValue : "";
        } else if (pscValue != nullptr && pscValue[0] != '\0') {
            pscDisplayArgument = pscValue;
        }
        // Skips the value so it is not read as an option.
        ++i;
    }
    if (!bArgument) {
        const char *pscVariable = HostEnvGet("QT_QPA_PLATFORM");
        strPlatforms = pscVariable != nullptr ? pscVariable : "";
    }
    // The toolkit takes the first of a list that starts; the first one's problem is the one told.
    std::string strFirst;
    // For "wayland;xcb" with Wayland unreachable and X11 reachable, the second pass returns empty;
    // with both unreachable, Wayland's message is returned. An empty list is one empty entry.
    size_t uvFrom = 0;
    for (;;) {
        const size_t uvEnd = strPlatforms.find(';', uvFrom);
        const std::string strProblem =
            PlatformProblem(strPlatforms.substr(uvFrom, uvEnd - uvFrom), pscDisplayArgument);
        if (strProblem.empty()) {
            return strProblem;
        }
        if (strFirst.empty()) {
            strFirst = strProblem;
        }
        if (uvEnd == std::string::npos) {
            return strFirst;
        }
        uvFrom = uvEnd + 1;
    }
}

bool HostDisplayReady(int argc, char **argv, const char *pscProgram) {
    const std::string strProblem = HostDisplayProblem(argc, argv);
    if (strProblem.empty()) {
        return true;
    }
    std::fprintf(stderr, "%s: %s\n", pscProgram != nullptr ? pscProgram : "", strProblem.c_str());
    return false;
}
