// The fault report and the about box, as a person opens them from the main window's tray menu on
// a real display (a private Xvfb), in both shipped languages, against the stand-in engine: the
// fault report action opens the feedback form, its link the file list and its OK the archive
// dialog; the about action opens the about box, which Escape closes. A second choice of either
// action while its dialog is open opens nothing more. Screenshots of the four dialogs in English
// and Chinese are kept in the build folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <ostream>
#include <string>

#include "client/common/qt_print.h"
#include "client/common/shipped_languages.h"
#include "client/common/when_modal.h"
#include "client/diagnostics/aboutui.h"
#include "client/diagnostics/breakdownsubmit.h"
#include "client/diagnostics/errorreport.h"
#include "client/diagnostics/saveerroereportwidget.h"
#include "client/mainwindow/startup.h"
#include "shipped_window_fixture.h"
#include "xvfb/xvfb_app_env.h"

namespace {

const ::testing::Environment *const g_pstEnv = ::testing::AddGlobalTestEnvironment(new XvfbAppEnv);

// Counts the dialogs of type T that show while the object lives, and closes each at once, so
// that one opened by mistake fails the test instead of holding it.
template <typename T>
class FurtherOpenings : public QObject {
public:
    FurtherOpenings() { qApp->installEventFilter(this); }
    ~FurtherOpenings() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override {
        auto *pstDialog = qobject_cast<T *>(pstWatched);
        if (pstEvent->type() == QEvent::Show && pstDialog != nullptr) {
            ++iCount;
            QMetaObject::invokeMethod(pstDialog, "reject", Qt::QueuedConnection);
        }
        return false;
    }
    int iCount = 0;
};

class DiagnosticsOnADisplayTest : public ShippedWindowTest {
protected:
    SystemConfig Config() override {
        SystemConfig stConfig = Record({}, "");
        TextFieldSet(stConfig.Version, QStringLiteral("2.0.1.7"));
        return stConfig;
    }

    // The dialog shown and drawn, then kept as a picture.
    void Keep(QDialog *pstDialog, const char *pscName) const {
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pstDialog));
        QTest::qWait(100);  // let the display draw the filled dialog before the picture
        SaveWindowShot(pstDialog, Shot(pscName).c_str());
    }
    // The tray action chosen again while its dialog is open: no second dialog of type T.
    template <typename T>
    void ChooseAgainOpensNothing(MainUI::TrayAction eAction) const {
        FurtherOpenings<T> stFurther;
        m_pstWindow->trayAction(eAction)->trigger();
        QCoreApplication::processEvents();
        EXPECT_EQ(0, stFurther.iCount);
        EXPECT_EQ(1, m_pstWindow->findChildren<T *>().size());
    }
};

TEST_P(DiagnosticsOnADisplayTest, TheFaultReportOpensTheFormItsFileListAndOnOkTheArchive) {
    bool bListSeen = false;
    bool bArchiveSeen = false;
    const auto pbRan = WhenModalOpens<BreakDownSubmit>([&](BreakDownSubmit *pstForm) {
        EXPECT_EQ(m_pstWindow.get(), pstForm->parentWidget());
        QTest::keyClicks(pstForm->findChild<QTextEdit *>("te_write"),
                         QStringLiteral("The tunnel drops after a minute."));
        Keep(pstForm, "breakdownsubmit");
        ChooseAgainOpensNothing<BreakDownSubmit>(MainUI::TRAY_FAULT_REPORT);

        WhenModalOpens<ErrorReport>([&](ErrorReport *pstList) {
            bListSeen = true;
            EXPECT_EQ(pstForm, pstList->parentWidget());
            Keep(pstList, "errorreport");
            pstList->reject();
        });
        QTest::mouseClick(pstForm->findChild<QPushButton *>("tb_errorMsg"), Qt::LeftButton);
        EXPECT_TRUE(pstForm->isVisible());

        WhenModalOpens<SaveErroeReportWidget>([&](SaveErroeReportWidget *pstArchive) {
            bArchiveSeen = true;
            EXPECT_EQ(pstForm, pstArchive->parentWidget());
            EXPECT_FALSE(pstForm->isVisible());
            Keep(pstArchive, "saveerroereport");
            ChooseAgainOpensNothing<BreakDownSubmit>(MainUI::TRAY_FAULT_REPORT);
            pstArchive->reject();
        });
        QTest::mouseClick(pstForm->findChild<QPushButton *>("pb_ok"), Qt::LeftButton);
    });
    m_pstWindow->trayAction(MainUI::TRAY_FAULT_REPORT)->trigger();
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(bListSeen);
    EXPECT_TRUE(bArchiveSeen);
    // The form and its dialogs are gone, and the action opens the form again.
    EXPECT_TRUE(m_pstWindow->findChildren<BreakDownSubmit *>().isEmpty());
    EXPECT_TRUE(m_pstWindow->findChildren<ErrorReport *>().isEmpty());
    EXPECT_TRUE(m_pstWindow->findChildren<SaveErroeReportWidget *>().isEmpty());
    const auto pbAgain = WhenModalOpens<BreakDownSubmit>([](BreakDownSubmit *pstForm) {
        QTest::mouseClick(pstForm->findChild<QPushButton *>("pb_cancel"), Qt::LeftButton);
    });
    m_pstWindow->trayAction(MainUI::TRAY_FAULT_REPORT)->trigger();
    EXPECT_TRUE(*pbAgain);
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_P(DiagnosticsOnADisplayTest, TheAboutActionOpensTheAboutBoxWhichEscapeCloses) {
    const auto pbRan = WhenModalOpens<AboutUI>([this](AboutUI *pstBox) {
        EXPECT_EQ(m_pstWindow.get(), pstBox->parentWidget());
        EXPECT_EQ(QStringLiteral("Norvane 2.0.1"),
                  pstBox->findChild<QLabel *>("l_Versions")->text());
        Keep(pstBox, "aboutui");
        ChooseAgainOpensNothing<AboutUI>(MainUI::TRAY_ABOUT);
        QApplication::setActiveWindow(pstBox);
        EXPECT_TRUE(QTest::qWaitForWindowActive(pstBox));
        QTest::keyClick(pstBox, Qt::Key_Escape);
    });
    m_pstWindow->trayAction(MainUI::TRAY_ABOUT)->trigger();
    EXPECT_TRUE(*pbRan);
    EXPECT_TRUE(m_pstWindow->findChildren<AboutUI *>().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, DiagnosticsOnADisplayTest,
                         ::testing::ValuesIn(kShippedLanguages), ShippedLanguageName);

}  // namespace
