#include "host/host_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/env_guard.h"

namespace {

struct DisplayCase {
    const char *pscName;
    const char *pscDisplay;   // null: unset
    const char *pscWayland;   // null: unset
    const char *pscPlatform;  // QT_QPA_PLATFORM; null: unset
    std::vector<std::string> vArgs;
    bool bNamed;
};

void PrintTo(const DisplayCase &stCase, std::ostream *pstOut) {
    *pstOut << stCase.pscName;
}

const DisplayCase kCases[] = {
    {"nothing_set", nullptr, nullptr, nullptr, {}, false},
    {"empty_display", "", "", nullptr, {}, false},
    {"x11_display", ":0", nullptr, nullptr, {}, true},
    {"wayland_alone_is_not_x11", nullptr, "wayland-0", nullptr, {}, false},
    {"wayland_platform", nullptr, "wayland-0", "wayland", {}, true},
    {"wayland_platform_without_its_display", ":0", nullptr, "wayland", {}, false},
    {"platform_list_falls_back_to_x11", ":0", nullptr, "wayland;xcb", {}, true},
    {"platform_with_options", ":1", nullptr, "xcb:nomitshm", {}, true},
    {"offscreen_needs_none", nullptr, nullptr, "offscreen", {}, true},
    {"argument_wins_over_variable", nullptr, nullptr, "xcb", {"-platform", "offscreen"}, true},
    {"argument_names_x11", nullptr, nullptr, "offscreen", {"-platform", "xcb"}, false},
    {"argument_without_value", nullptr, nullptr, nullptr, {"-platform"}, false},
};

class HostDisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(HostDisplay, TheWindowSystemsDisplayIsNamed) {
    const DisplayCase &stCase = GetParam();
    EnvGuard stDisplay("DISPLAY", stCase.pscDisplay);
    EnvGuard stWayland("WAYLAND_DISPLAY", stCase.pscWayland);
    EnvGuard stPlatform("QT_QPA_PLATFORM", stCase.pscPlatform);
    std::vector<std::string> vArgs = {"Norvane"};
    vArgs.insert(vArgs.end(), stCase.vArgs.begin(), stCase.vArgs.end());
    std::vector<char *> vArgv;
    for (std::string &strArg : vArgs) {
        vArgv.push_back(&strArg[0]);
    }
    vArgv.push_back(nullptr);
    EXPECT_EQ(stCase.bNamed, HostDisplayNamed(static_cast<int>(vArgs.size()), vArgv.data()));
}

INSTANTIATE_TEST_SUITE_P(Cases, HostDisplay, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DisplayCase> &stInfo) {
                             return std::string(stInfo.param.pscName);
                         });

}  // namespace
