// The Qt application of a client test program, on the offscreen platform unless the caller
// chose another (an end-to-end run under a display server). Registered by a test program as
//   const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new
//   QtAppEnv);
#pragma once

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>

class QtAppEnv : public ::testing::Environment {
public:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        // Lives until the process ends: Qt 5's offscreen platform never frees the screen it
        // made, so destroying the application would leave the leak checker a lost screen.
        static int s_iArgc = 1;
        static char s_acName[] = "norvane-test";
        static char *s_apscArgv[] = {s_acName, nullptr};
        static QApplication *const s_pstApp = new QApplication(s_iArgc, s_apscArgv);
        (void)s_pstApp;
    }
};
