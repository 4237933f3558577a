// Keyboard focus that a person can see, on a real display (a private Xvfb) with the shipped
// English texts and the client's look: in the main window (without a tray, so with its menu
// button), the fault report's feedback form and the profile editor, Tab is pressed until the
// focus has gone round, and every control it reaches is drawn once with the focus and once after
// the focus moved on; the two pictures must differ. A picture of the window with the focus at each
// control is kept in the build folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "client/core/tray_presence.h"
#include "client/diagnostics/breakdownsubmit.h"
#include "client/profiles/profileinfoui.h"
#include "shipped_window_fixture.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

// More stops than any window has: a focus that has not come round by then never will.
constexpr int kMostStops = 200;

std::string NameOf(const QWidget *pstWidget) {
    return std::string(pstWidget->metaObject()->className()) + " " +
           pstWidget->objectName().toStdString();
}

struct FocusWindow {
    const char *pscName;
    // Opens the window, shown and active, over the main window; the test deletes it.
    std::function<QWidget *(MainUI *)> fnOpen;
};

void PrintTo(const FocusWindow &stWindow, std::ostream *pstOut) {
    *pstOut << stWindow.pscName;
}

template <typename T>
QWidget *OpenDialog(MainUI *pstMain) {
    auto *pstDialog = new T(pstMain);
    pstDialog->initialize();
    pstDialog->show();
    return pstDialog;
}

// The profile editor at one of its pages (chosen by its entry at the left), with the boxes that
// open further controls checked.
QWidget *OpenEditorAt(MainUI *pstMain, const char *pscEntry,
                      const std::vector<const char *> &vChecks) {
    QWidget *pstEditor = OpenDialog<ProfileInfoUI>(pstMain);
    if (auto *pstEntry = pstEditor->findChild<QPushButton *>(QLatin1String(pscEntry))) {
        pstEntry->click();
    } else {
        ADD_FAILURE() << "no entry " << pscEntry;
    }
    for (const char *pscBox : vChecks) {
        auto *pstBox = pstEditor->findChild<QAbstractButton *>(QLatin1String(pscBox));
        if (pstBox == nullptr) {
            ADD_FAILURE() << "no box " << pscBox;
        } else if (!pstBox->isChecked()) {
            pstBox->click();
        }
    }
    return pstEditor;
}

class FocusShownTest : public MainUiTest, public ::testing::WithParamInterface<FocusWindow> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(MainUiTest::SetUp());
        // No tray: the main window shows its menu button.
        TrayPresenceHookSet([] { return false; });
        ShowShippedTexts(1033);
        // A text field shows the focus by its caret: steady, so that no picture falls between
        // two blinks.
        QApplication::setCursorFlashTime(0);
        UIContext::instance()->setNewProfile(true);
        UIContext::instance()->setLinkType(LINK_TYPE_SSL);
    }
    void TearDown() override {
        TrayPresenceHookSet([] { return true; });
        MainUiTest::TearDown();
    }
};

TEST_P(FocusShownTest, EveryControlThatTabReachesShowsTheFocus) {
    ASSERT_NO_FATAL_FAILURE(Open({{"office.ini", 1}}, "office.ini"));
    m_pstWindow->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(m_pstWindow.get()));
    QWidget *pstWindow = GetParam().fnOpen(m_pstWindow.get());
    const std::unique_ptr<QWidget> pstOwned(pstWindow == m_pstWindow.get() ? nullptr : pstWindow);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pstWindow));
    pstWindow->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(pstWindow));

    // Round once to find the stops, beginning where the window put the focus.
    const auto fnTab = [] {
        QWidget *pstFocus = QApplication::focusWidget();
        ASSERT_NE(nullptr, pstFocus);
        QTest::keyClick(pstFocus, Qt::Key_Tab);
    };
    std::vector<QWidget *> vStops;
    for (int i = 0; i < kMostStops; ++i) {
        ASSERT_NO_FATAL_FAILURE(fnTab());
        QWidget *pstFocus = QApplication::focusWidget();
        if (!vStops.empty() && pstFocus == vStops.front()) {
            break;
        }
        vStops.push_back(pstFocus);
    }
    ASSERT_FALSE(vStops.empty());
    ASSERT_NE(vStops.size(), static_cast<size_t>(kMostStops)) << "the focus never came round";

    // Round again, each stop drawn with the focus and once the focus has moved on; the window as
    // the display shows it with the focus at each stop is kept as a picture.
    QDir().mkpath(QStringLiteral(NORVANE_SCREENSHOT_DIR "/focus"));
    std::string strReached;
    std::string strUnseen;
    for (QWidget *pstStop : vStops) {
        ASSERT_EQ(pstStop, QApplication::focusWidget());
        const QImage stWith = pstStop->grab().toImage();
        QTest::qWait(50);  // drawn on the display before the picture
        SaveWindowShot(pstWindow, (std::string("focus/") + GetParam().pscName + "_" +
                                   pstStop->objectName().toStdString())
                                      .c_str());
        ASSERT_NO_FATAL_FAILURE(fnTab());
        const QImage stWithout = pstStop->grab().toImage();
        strReached += "\n  " + NameOf(pstStop);
        if (stWith == stWithout) {
            strUnseen += "\n  " + NameOf(pstStop);
        }
    }
    EXPECT_EQ("", strUnseen) << "Tab reaches:" << strReached;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FocusShownTest,
    ::testing::Values(
        FocusWindow{"main_window", [](MainUI *pstMain) -> QWidget * { return pstMain; }},
        FocusWindow{"fault_report", OpenDialog<BreakDownSubmit>},
        FocusWindow{"profile_editor", OpenDialog<ProfileInfoUI>},
        FocusWindow{"profile_editor_l2tp_ipsec",
                    [](MainUI *pstMain) {
                        return OpenEditorAt(
                            pstMain, "pb_IPSec",
                            {"cb_useTunnel", "cb_useIPSEC", "cb_LNSServer", "rb_HandConfig"});
                    }},
        FocusWindow{"profile_editor_import",
                    [](MainUI *pstMain) { return OpenEditorAt(pstMain, "pb_input", {}); }}),
    [](const ::testing::TestParamInfo<FocusWindow> &stInfo) {
        return std::string(stInfo.param.pscName);
    });

}  // namespace
