// What the widget tests that keep pictures to look at share: the client's own font while a test
// draws (its start-up sets it; the test's application does not), and a widget as drawn on the
// offscreen platform saved under the build folder's screenshots. Only for test programs that
// define NORVANE_SCREENSHOT_DIR.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QString>
#include <QWidget>

// The client's font from construction to destruction; the application's font before it comes
// back afterwards.
class ClientFontScope {
public:
    ClientFontScope() : m_stBefore(QApplication::font()) {
        QApplication::setFont(QFont(QStringLiteral("TakaoPGothic"), 12));
    }
    ~ClientFontScope() { QApplication::setFont(m_stBefore); }
    ClientFontScope(const ClientFontScope &) = delete;
    ClientFontScope &operator=(const ClientFontScope &) = delete;

private:
    QFont m_stBefore;
};

// The widget saved as <file> (a PNG name) in the screenshots folder.
inline void SaveGrab(QWidget *pstWidget, const QString &strFile) {
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(pstWidget->grab().save(QStringLiteral(NORVANE_SCREENSHOT_DIR "/") + strFile))
        << strFile.toStdString();
}
