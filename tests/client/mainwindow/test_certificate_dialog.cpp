// The certificate warning: complete without initialize(), its form and texts by key, the result
// of each way out, the help request and the options path that leave the warning open, and the
// shipped texts in the window.
#include <gtest/gtest.h>

#include <QDir>
#include <QFont>
#include <QLabel>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>

#include "client/common/child_named.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/run_modal.h"
#include "client/common/when_modal.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/mainwindow/certificatedialog.h"
#include "client/mainwindow/startup.h"
#include "client/profiles/optionsetui.h"
#include "common/client_log.h"
#include "common/temp_dir.h"

namespace {

// Registered at static initialisation, so the client log is set up once, before the first test of
// this program runs; gtest owns the environment object and the pointer is kept only so the call
// happens.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("certdialog"));
// One Qt application serves every test here, since no widget below can be made without it.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// Each test gets its own temporary program directory holding a key-echo language, so every
// looked-up text comes back as its own "/SECTION/KEY" path and a wrong key shows as a wrong
// string.
class CertificateDialogTest : public ::testing::Test {
public:
    void SetUp() override {
        // The client's font: the sizes below are the ones the program shows.
        ApplyPlatformSettings();
        // Creating the directory can fail; the assertion ends SetUp there, so no test runs against
        // a directory that was never made.
        ASSERT_TRUE(m_stDir.Create("certdialog"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        // Language 1033 is written as key-echo and loaded from the same directory, which is what
        // lets the key test compare widget texts with key paths.
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        LanguageSetting::instance()->load(1033, m_strAppDir);
        // The UI context is pointed at the same directory as the language, so anything read
        // through it also comes from this test's copy.
        UIContext::instance()->setAppDir(m_strAppDir);
    }

    // As the login sequence makes it: a child of the login form, only its texts set, the help
    // request counted. Without the texts it shows the form's own.
    void Make(bool bTexts = true) {
        // The count restarts with each new dialog, so a loop that remakes the dialog sees only
        // that dialog's help requests.
        m_iHelpRequests = 0;
        // Assigning a new dialog deletes the one held before, so a loop that calls Make on each
        // pass holds a single dialog at a time.
        m_pstDialog = std::make_unique<certificateDialog>(&m_stLoginForm);
        if (bTexts) {
            // Without this call the widgets keep the texts built into the form, which the layout
            // test relies on.
            m_pstDialog->retranslateTexts();
        }
        m_pstDialog->setConnectName(QStringLiteral("vpn.example.net:443"));
        // The connection has no context object and so lives until the dialog is deleted; a remade
        // dialog gets a fresh connection, and one click never counts twice.
        QObject::connect(m_pstDialog.get(), &certificateDialog::signal_OpenHelp,
                         [this] { ++m_iHelpRequests; });
    }

    template <typename T>
    T *Child(const char *pscName) const {
        return ChildNamed<T>(m_pstDialog.get(), pscName);
    }
    // A missing button is skipped instead of dereferenced, so a renamed button fails on the
    // expected result instead of crashing the test program.
    void Click(const char *pscButton) const {
        QPushButton *pstButton = Child<QPushButton>(pscButton);
        if (pstButton != nullptr) {
            QTest::mouseClick(pstButton, Qt::LeftButton);
        }
    }
    // Runs the slot (by default the "change settings" button's) and closes the options dialog it
    // opens with Cancel: whether one opened as the warning's child and was deleted afterwards.
    bool OptionsOpened(const char *pscSlot = nullptr) {
        // A QPointer turns null when the options dialog is deleted, which is how the result tells
        // a deleted dialog from one left alive after Cancel.
        QPointer<OptionSetUI> pstOptions;
        // The parent is read inside the callback, while the options dialog still exists.
        QWidget *pstParent = nullptr;
        // The callback runs while the options dialog is open as a modal, so it must close that
        // dialog itself with Cancel, or the slot below would not return.
        const std::shared_ptr<bool> pbRan =
            WhenModalOpens<OptionSetUI>([&pstOptions, &pstParent](OptionSetUI *pstDialog) {
                pstOptions = pstDialog;
                pstParent = pstDialog->parentWidget();
                QTest::mouseClick(ChildNamed<QPushButton>(pstDialog, "pb_advancedCancel"),
                                  Qt::LeftButton);
            });
        // invokeMethod reaches a slot by name even when no button is wired to it, and returns
        // false when the class has no slot of that name.
        if (pscSlot != nullptr) {
            EXPECT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), pscSlot));
        } else {
            Click("pb_ChangSetting");
        }
        // All three must hold: the callback ran, the options dialog's parent was this warning, and
        // by the time the slot returned the options dialog had been deleted.
        return *pbRan && pstParent == m_pstDialog.get() && pstOptions.isNull();
    }

    TempDir m_stDir;
    QString m_strAppDir;
    QWidget m_stLoginForm;
    std::unique_ptr<certificateDialog> m_pstDialog;
    int m_iHelpRequests = 0;
};

TEST_F(CertificateDialogTest, WithoutInitializeItIsADialogWithOnlyACloseButtonAndItsSize) {
    Make();
    const Qt::WindowFlags eFlags = m_pstDialog->windowFlags();
    // Masking with WindowType_Mask drops the hint flags, so the comparison checks the window type
    // alone.
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(m_pstDialog->windowIcon().isNull());

    // The size comes from construction alone; the width may grow from 450 up to 800 while the
    // height stays fixed at 240.
    EXPECT_EQ(QSize(450, 240), m_pstDialog->size());
    EXPECT_EQ(QSize(450, 240), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(800, 240), m_pstDialog->maximumSize());
}

TEST_F(CertificateDialogTest, TheFormPlacesTheWarningAboveTheBarWithTheTwoDecisions) {
    // The keys' own texts would be far longer than any shipped one.
    Make(false);
    m_pstDialog->show();
    QLabel *pstIcon = Child<QLabel>("label_4");
    QLabel *pstTitle = Child<QLabel>("l_title");
    QLabel *pstTip = Child<QLabel>("l_tip");
    QPushButton *pstSettings = Child<QPushButton>("pb_ChangSetting");
    QPushButton *pstHelp = Child<QPushButton>("pb_OpenHelp");
    QWidget *pstBar = Child<QWidget>("w_bottom");
    QPushButton *pstKeep = Child<QPushButton>("pb_KeepSafe");
    QPushButton *pstCancel = Child<QPushButton>("pb_CancleConnect");
    // Stops the test if anything above has already failed, before any of the pointers is used.
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(QSize(40, 40), pstIcon->size());
    EXPECT_EQ(QStringLiteral("image: url(:/Global/Resources/Icon/alarm.png);"),
              pstIcon->styleSheet());
    EXPECT_EQ(13, pstTitle->font().pointSize());
    EXPECT_TRUE(pstTitle->font().bold());
    EXPECT_TRUE(pstTitle->wordWrap());
    EXPECT_EQ(10, pstTip->font().pointSize());
    EXPECT_TRUE(pstTip->wordWrap());
    for (QPushButton *pstLink : {pstSettings, pstHelp}) {
        SCOPED_TRACE(pstLink->objectName().toStdString());
        EXPECT_TRUE(pstLink->font().underline());
        EXPECT_EQ(10, pstLink->font().pointSize());
        EXPECT_TRUE(pstLink->styleSheet().contains(QStringLiteral("color: rgb(0, 0, 255);")));
        EXPECT_TRUE(pstLink->styleSheet().contains(QStringLiteral("border:none;")));
    }
    EXPECT_EQ(QStringLiteral("background-color:rgb(186, 186, 185)"), pstBar->styleSheet());
    EXPECT_EQ(23, pstKeep->height());
    EXPECT_EQ(23, pstCancel->height());

    // Where each sits, in the dialog's coordinates.
    const auto stAt = [this](QWidget *pstWidget) {
        // Each widget's origin is mapped into the dialog's coordinates, because the widgets sit in
        // different parents (the two decisions inside the bar) and their own geometries would not
        // compare.
        return QRect(pstWidget->mapTo(m_pstDialog.get(), QPoint(0, 0)), pstWidget->size());
    };
    EXPECT_LT(stAt(pstIcon).right(), stAt(pstTitle).left());
    EXPECT_LE(stAt(pstTitle).bottom(), stAt(pstTip).top());
    EXPECT_LE(stAt(pstTip).bottom(), stAt(pstSettings).top());
    EXPECT_LT(stAt(pstSettings).right(), stAt(pstHelp).left());
    EXPECT_EQ(stAt(pstSettings).top(), stAt(pstHelp).top());
    EXPECT_LE(stAt(pstHelp).bottom(), stAt(pstBar).top());
    // The bar runs along the dialog's bottom edge and over its full width.
    EXPECT_EQ(m_pstDialog->rect().bottom(), stAt(pstBar).bottom());
    EXPECT_EQ(m_pstDialog->width(), pstBar->width());
    EXPECT_TRUE(pstBar->isAncestorOf(pstKeep));
    EXPECT_TRUE(pstBar->isAncestorOf(pstCancel));
    EXPECT_LT(stAt(pstKeep).right(), stAt(pstCancel).left());
    // The decisions stand on the right of the bar.
    EXPECT_GT(stAt(pstKeep).left(), m_pstDialog->width() / 2);
}

TEST_F(CertificateDialogTest, TextsComeFromTheirKeys) {
    Make();
    EXPECT_EQ(QStringLiteral("/UI_CERTIFICATE/UI_CERTIFICATE_TITLE"), m_pstDialog->windowTitle());
    const struct {
        const char *pscWidget;
        const char *pscKey;
    } kTexts[] = {
        {"pb_KeepSafe", "/UI_CERTIFICATE/UI_CERTIFICATE_PB_KEEP_SAFE"},
        {"pb_CancleConnect", "/UI_CERTIFICATE/UI_CERTIFICATE_PB_CANCLE_CONNECT"},
        {"l_title", "/UI_CERTIFICATE/UI_CERTIFICATE_LABEL1"},
        {"l_tip", "/UI_CERTIFICATE/UI_CERTIFICATE_LABEL2"},
        {"pb_OpenHelp", "/UI_CERTIFICATE/UI_CERTIFICATE_PB_OPENHELP"},
        {"pb_ChangSetting", "/UI_CERTIFICATE/UI_CERTIFICATE_PB_CHANGE_SETTING"},
    };
    for (const auto &stText : kTexts) {
        QWidget *pstWidget = Child<QWidget>(stText.pscWidget);
        ASSERT_NE(nullptr, pstWidget);
        // Reading the "text" property through the meta-object lets one loop check labels and
        // buttons alike.
        EXPECT_EQ(QLatin1String(stText.pscKey), pstWidget->property("text").toString())
            << stText.pscWidget;
    }
}

// The login form connects to the help request by its signature string.
TEST_F(CertificateDialogTest, TheSignalAndSlotsAreTheClassOwnMethodsInOrder) {
    // Starting at methodOffset skips everything inherited from QDialog, so only the methods this
    // class declares are listed, in their declared order.
    const QMetaObject &stMeta = certificateDialog::staticMetaObject;
    QStringList vecMethods;
    for (int i = stMeta.methodOffset(); i < stMeta.methodCount(); ++i) {
        const QMetaMethod stMethod = stMeta.method(i);
        // The suffix tells a signal from a slot, so a slot turned into a signal, or the reverse,
        // fails the comparison.
        vecMethods << QString::fromLatin1(stMethod.methodSignature()) +
                          (stMethod.methodType() == QMetaMethod::Signal ? " signal" : " slot");
    }
    // The whole list is compared at once: adding, removing, renaming or reordering any method
    // fails it.
    EXPECT_EQ(QStringList({QStringLiteral("signal_OpenHelp() signal"),
                           QStringLiteral("on_pb_ChangSetting_clicked() slot"),
                           QStringLiteral("on_pb_KeepSafe_clicked() slot"),
                           QStringLiteral("on_pb_ChangSetting_3_clicked() slot"),
                           QStringLiteral("on_pb_OpenHelp_3_clicked() slot"),
                           QStringLiteral("on_pb_CancleConnect_clicked() slot"),
                           QStringLiteral("on_pb_OpenHelp_clicked() slot")}),
              vecMethods);
}

// Help and the options path, any number of times, leave the decision open; only Continue gives 1.
TEST_F(CertificateDialogTest, OnlyContinueGoesOnAndEveryOtherWayOutCancels) {
    const struct {
        const char *pscName;
        // Captureless lambdas convert to this plain function pointer, which takes the fixture so
        // each way out can reach the dialog and the click helper.
        void (*pfnLeave)(CertificateDialogTest &);
        int iResult;
    } kCases[] = {
        {"continue", [](CertificateDialogTest &stTest) { stTest.Click("pb_KeepSafe"); },
         QDialog::Accepted},
        {"cancel", [](CertificateDialogTest &stTest) { stTest.Click("pb_CancleConnect"); },
         QDialog::Rejected},
        {"close button", [](CertificateDialogTest &stTest) { stTest.m_pstDialog->close(); },
         QDialog::Rejected},
        {"Escape",
         [](CertificateDialogTest &stTest) {
             QTest::keyClick(stTest.m_pstDialog.get(), Qt::Key_Escape);
         },
         QDialog::Rejected},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        // Remaking the dialog on each pass also zeroes the help count, so each case starts from
        // nothing.
        Make();
        // The body runs while the dialog's modal loop is running, and RunModal returns that loop's
        // result, which is the value the cases compare.
        const int iResult = RunModal(m_pstDialog.get(), [&] {
            // Help and the options path go twice each before leaving, to show that neither one
            // ends the decision, however often it is used.
            Click("pb_OpenHelp");
            EXPECT_TRUE(OptionsOpened());
            Click("pb_OpenHelp");
            EXPECT_TRUE(OptionsOpened());
            EXPECT_TRUE(m_pstDialog->isVisible());
            EXPECT_EQ(2, m_iHelpRequests);
            stCase.pfnLeave(*this);
        });
        // Only Continue gives Accepted; Cancel, the close button and Escape all give Rejected.
        EXPECT_EQ(stCase.iResult, iResult);
        // Still two after leaving: none of the ways out sends a help request of its own.
        EXPECT_EQ(2, m_iHelpRequests);
    }
}

// No button reaches the two "_3" slots; called, they act as their namesakes.
TEST_F(CertificateDialogTest, TheUnwiredSlotsActAsTheirNamesakes) {
    Make();
    const int iResult = RunModal(m_pstDialog.get(), [&] {
        // An ASSERT here only returns from the body; the close at the end is then skipped.
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pstDialog.get(), "on_pb_OpenHelp_3_clicked"));
        EXPECT_EQ(1, m_iHelpRequests);
        // The help slot opens no options dialog, so the only effect it has is the help request.
        EXPECT_TRUE(m_pstDialog->findChildren<OptionSetUI *>().isEmpty());
        EXPECT_TRUE(OptionsOpened("on_pb_ChangSetting_3_clicked"));
        // The options slot adds no help request, so the count stays at 1 from the call above.
        EXPECT_EQ(1, m_iHelpRequests);
        EXPECT_TRUE(m_pstDialog->isVisible());
        m_pstDialog->close();
    });
    // Closing the window, the last step in the body, gives Rejected, as the close button does in
    // the test above.
    EXPECT_EQ(QDialog::Rejected, iResult);
}

// Kept to look at in both shipped languages: the window keeps its size and its texts fit.
TEST_F(CertificateDialogTest, ShippedTextsFitTheWindow) {
    const struct {
        int iLcid;
        const char *pscFile;
    } kLanguages[] = {{1033, "certificate_dialog_en.png"}, {2052, "certificate_dialog_zh.png"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        // The real shipped texts replace the key-echo ones; the dialog made next reads them.
        LanguageSetting::instance()->load(stLanguage.iLcid, ProgramDir());
        Make();
        m_pstDialog->show();
        // The real texts must not change the window's size, so each must fit the 450 by 240 form.
        EXPECT_EQ(QSize(450, 240), m_pstDialog->size());
        EXPECT_FALSE(m_pstDialog->windowTitle().isEmpty());
        for (const char *pscLabel : {"l_title", "l_tip"}) {
            QLabel *pstLabel = Child<QLabel>(pscLabel);
            ASSERT_NE(nullptr, pstLabel);
            ASSERT_FALSE(pstLabel->text().isEmpty()) << pscLabel;
            // A label passes when the height it needs for its wrapped text at its current width is
            // no more than the height it has.
            EXPECT_LE(pstLabel->heightForWidth(pstLabel->width()), pstLabel->height()) << pscLabel;
            EXPECT_FALSE(InkOnBottomRow(pstLabel)) << pscLabel;
        }
        for (const char *pscButton :
             {"pb_ChangSetting", "pb_OpenHelp", "pb_KeepSafe", "pb_CancleConnect"}) {
            QPushButton *pstButton = Child<QPushButton>(pscButton);
            ASSERT_NE(nullptr, pstButton);
            ASSERT_FALSE(pstButton->text().isEmpty()) << pscButton;
            // A button passes when its text, measured in the button's own font, is no wider than
            // the button; for example, 90 pixels of text fits a 100-pixel button.
            EXPECT_LE(pstButton->fontMetrics().horizontalAdvance(pstButton->text()),
                      pstButton->width())
                << pscButton;
        }
        // The image is written under the given file name, one for each language, so the two can be
        // looked at side by side.
        SaveGrab(m_pstDialog.get(), QLatin1String(stLanguage.pscFile));
        // The dialog is hidden before the next language, whose pass replaces it with a new one.
        m_pstDialog->hide();
    }
}

}  // namespace
