#include "host/host_display.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_env.h"

namespace {

bool Named(const char *pscVariable) {
    const char *pscValue = HostEnvGet(pscVariable);
    return pscValue != nullptr && pscValue[0] != '\0';
}

// Whether one platform (its name, options after ":" left aside) has what it draws on.
bool PlatformHasDisplay(const std::string &strPlatform) {
    const std::string strName = strPlatform.substr(0, strPlatform.find(':'));
    if (strName.empty() || strName == "xcb") {
        return Named("DISPLAY");
    }
    if (strName.compare(0, 7, "wayland") == 0) {
        return Named("WAYLAND_DISPLAY");
    }
    return true;
}

}  // namespace

bool HostDisplayNamed(int argc, char **argv) {
    std::string strPlatforms;
    bool bArgument = false;
    for (int i = 1; i < argc && argv != nullptr && argv[i] != nullptr; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0) {
            // A "-platform" without its value leaves the toolkit on its default.
            bArgument = true;
            strPlatforms = (i + 1 < argc && argv[i + 1] != nullptr) ? argv[i + 1] : "";
            ++i;
        }
    }
    if (!bArgument) {
        const char *pscVariable = HostEnvGet("QT_QPA_PLATFORM");
        strPlatforms = pscVariable != nullptr ? pscVariable : "";
    }
    // The toolkit takes the first of a list that starts; one with its display is enough.
    size_t uvFrom = 0;
    for (;;) {
        const size_t uvEnd = strPlatforms.find(';', uvFrom);
        if (PlatformHasDisplay(strPlatforms.substr(uvFrom, uvEnd - uvFrom))) {
            return true;
        }
        if (uvEnd == std::string::npos) {
            return false;
        }
        uvFrom = uvEnd + 1;
    }
}

void HostDisplayMissingSay(const char *pscProgram) {
    std::fprintf(stderr,
                 "%s: no display: neither DISPLAY nor WAYLAND_DISPLAY is set; it is a desktop "
                 "program and needs one (on a machine without one, run it under xvfb-run)\n",
                 pscProgram != nullptr ? pscProgram : "");
}
