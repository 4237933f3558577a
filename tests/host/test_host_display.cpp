/*
 * Checks, case by case from a table, the one-line problem HostDisplayProblem reports for the
 * display settings DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM and the -platform and -display
 * arguments. Each case gets its own XDG_RUNTIME_DIR holding a listening Unix socket named
 * "wayland-live", so a case marked "@live" points WAYLAND_DISPLAY at a socket that accepts
 * connections, while any other name finds nothing there. EnvGuard sets the variables for the
 * length of one case, and an empty expected text means no problem may be reported.
 */
#include "host/host_display.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/env_guard.h"
#include "common/temp_dir.h"

namespace {

// A display number nobody serves: no X server listens on its socket (a gone server, a stale
// remote session).
constexpr char kGoneX11[] = ":65123";

struct DisplayCase {
    const char *pscName;
    const char *pscDisplay;   // null: unset
    const char *pscWayland;   // null: unset; "@live" names a socket that takes connections
    const char *pscPlatform;  // QT_QPA_PLATFORM; null: unset
    // The arguments after the program name.
    std::vector<std::string> vArgs;
    const char *pscSays;   // a part of the problem; "" for none
    const char *pscNever;  // a text the problem must not hold; null for none
};

// Lets the test framework print a case by its name instead of its bytes.
void PrintTo(const DisplayCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

// As the cases expect: a -platform argument wins over QT_QPA_PLATFORM and -display over DISPLAY;
// in a list separated by ';' the first entry is the one reported; options after ':' are ignored;
// offscreen needs no display.
const DisplayCase kCases[] = {
    {"nothing_set",
     nullptr,
     nullptr,
     nullptr,
     {},
     "no display: neither DISPLAY nor "
     "WAYLAND_DISPLAY is set",
     nullptr},
    {"empty_display", "", "", nullptr, {}, "neither DISPLAY nor WAYLAND_DISPLAY", nullptr},
    {"x11_display_nobody_serves",
     kGoneX11,
     nullptr,
     nullptr,
     {},
     "cannot reach the display :65123",
     nullptr},
    // Wayland named alone: X11 is what is missing, and nothing says Wayland's variable is unset.
    {"wayland_alone_is_not_x11",
     nullptr,
     "wayland-0",
     nullptr,
     {},
     "DISPLAY is not set",
     "WAYLAND_DISPLAY is not set"},
    {"wayland_alone_is_not_neither", nullptr, "wayland-0", nullptr, {}, "X11", "neither"},
    {"wayland_platform_reached", nullptr, "@live", "wayland", {}, "", nullptr},
    {"wayland_platform_nobody_serves",
     nullptr,
     "wayland-nv-none",
     "wayland",
     {},
     "cannot reach the Wayland display wayland-nv-none",
     nullptr},
    {"wayland_platform_without_its_display",
     ":0",
     nullptr,
     "wayland",
     {},
     "WAYLAND_DISPLAY is not set",
     nullptr},
    {"platform_list_falls_back_to_wayland", kGoneX11, "@live", "xcb;wayland", {}, "", nullptr},
    {"platform_list_tells_the_first",
     kGoneX11,
     nullptr,
     "xcb;wayland",
     {},
     "cannot reach the display :65123",
     nullptr},
    {"platform_with_options", kGoneX11, nullptr, "xcb:nomitshm", {}, "cannot reach", nullptr},
    {"offscreen_needs_none", nullptr, nullptr, "offscreen", {}, "", nullptr},
    {"argument_wins_over_variable",
     nullptr,
     nullptr,
     "xcb",
     {"-platform", "offscreen"},
     "",
     nullptr},
    {"argument_names_x11", nullptr, nullptr, "offscreen", {"-platform", "xcb"}, "neither", nullptr},
    {"argument_without_value", nullptr, nullptr, nullptr, {"-platform"}, "neither", nullptr},
    {"display_argument_wins_over_variable",
     ":0",
     nullptr,
     nullptr,
     {"-display", kGoneX11},
     "cannot reach the display :65123",
     nullptr},
};

class HostDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(HostDisplay, TheProblemOfTheWindowSystemsDisplayIsNamed) {
    const DisplayCase &stCase = GetParam();
    TempDir stRuntime("display");
    ASSERT_TRUE(stRuntime.Made());
    const std::string strLive = stRuntime.Path("wayland-live");
    // The folder is the case's fresh temporary one. strncpy leaves the zeroed last byte of
    // sun_path in place, so the path stays terminated even when cut.
    const int iListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(iListener, 0);
    struct sockaddr_un stAddress = {};
    stAddress.sun_family = AF_UNIX;
    std::strncpy(stAddress.sun_path, strLive.c_str(), sizeof(stAddress.sun_path) - 1);
    ASSERT_EQ(0, bind(iListener, reinterpret_cast<sockaddr *>(&stAddress), sizeof(stAddress)));
    ASSERT_EQ(0, listen(iListener, 4));

    // "@live" is replaced by the socket's real name.
    const bool bLive = stCase.pscWayland != nullptr && std::strcmp(stCase.pscWayland, "@live") == 0;
    EnvGuard stDisplay("DISPLAY", stCase.pscDisplay);
    EnvGuard stWayland("WAYLAND_DISPLAY", bLive ? "wayland-live" : stCase.pscWayland);
    EnvGuard stRuntimeDir("XDG_RUNTIME_DIR", stRuntime.Dir().c_str());
    EnvGuard stPlatform("QT_QPA_PLATFORM", stCase.pscPlatform);
    // Built like main's arguments: the program name first, then the case's own, ended by a null
    // pointer. vArgv points into vArgs's strings, so vArgs must not change after this.
    std::vector<std::string> vArgs = {"Norvane"};
    vArgs.insert(vArgs.end(), stCase.vArgs.begin(), stCase.vArgs.end());
    std::vector<char *> vArgv;
    for (std::string &strArg : vArgs) {
        vArgv.push_back(&strArg[0]);
    }
    vArgv.push_back(nullptr);
    const std::string strProblem = HostDisplayProblem(static_cast<int>(vArgs.size()), vArgv.data());
    (void)close(iListener);
    if (stCase.pscSays[0] == '\0') {
        EXPECT_EQ("", strProblem);
    } else {
        EXPECT_NE(std::string::npos, strProblem.find(stCase.pscSays)) << strProblem;
    }
    if (stCase.pscNever != nullptr) {
        EXPECT_EQ(std::string::npos, strProblem.find(stCase.pscNever)) << strProblem;
    }
    // Every problem must fit on one line.
    EXPECT_EQ(std::string::npos, strProblem.find('\n')) << strProblem;
}

// Each instance is named after its pscName, so those names must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, HostDisplay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

}  // namespace
