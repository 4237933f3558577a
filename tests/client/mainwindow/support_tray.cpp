// The main window's tests run as on a desktop with a system tray, which neither the offscreen
// platform nor a bare virtual display has; a test of a desktop without one says so itself.
#include <gtest/gtest.h>

#include "client/core/tray_presence.h"

namespace {

class TrayEnv : public ::testing::Environment {
public:
    void SetUp() override {
        TrayPresenceHookSet([] { return true; });
    }
};

const ::testing::Environment *const g_pstTray = ::testing::AddGlobalTestEnvironment(new TrayEnv);

}  // namespace
