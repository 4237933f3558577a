// The dynamic code dialog: its form and limits, its texts by key, the code handed to the login
// form exactly as typed before the dialog accepts, the ways out that give no code, and a code
// field that only takes typed keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <memory>
#include <vector>

#include "client/common/event_recorder.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/language_fixture.h"
#include "client/common/qt_app.h"
#include "client/common/run_modal.h"
#include "client/core/language_setting.h"
#include "client/mainwindow/dynamictokentodedialog.h"
#include "client/mainwindow/startup.h"
#include "common/client_log.h"
#include "common/temp_dir.h"

namespace {

// Registered during static initialisation, so gtest sets these environments up before any test, in
// registration order (log, then application), and tears them down in reverse.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("dyncode"));
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

class DynamicCodeDialogTest : public ::testing::Test {
public:
    // Runs before every test, so each starts from the same font settings and a language loaded
    // from a fresh directory; the language written there makes each text read back as its own key
    // path, as TextsComeFromTheirKeys expects.
    void SetUp() override {
        // The client's font: the sizes below are the ones the program shows.
        ApplyPlatformSettings();
        // ASSERT stops the test here, because every later step would otherwise use a path in a
        // directory that was never made.
        ASSERT_TRUE(m_stDir.Create("dyncode"));
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
        ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
        // Loaded before any Make, since the dialog takes its texts when it is built or
        // initialised; ShippedTextsFitTheWindow reloads it per language before its own Make.
        LanguageSetting::instance()->load(1033, m_strAppDir);
    }

    // As the login sequence makes it: a child of the login form, initialised, its code received.
    void Make(bool bInitialize = true) {
        // Each call replaces the previous dialog; the unique_ptr deletes the old one, and its
        // connection goes with it. The login form is declared before m_pstDialog, so the dialog is
        // deleted first and removes itself from its parent rather than being deleted twice.
        m_pstDialog = std::make_unique<DynamicTokenTodeDialog>(&m_stLoginForm);
        if (bInitialize) {
            m_pstDialog->initialize();
        }
        // The lambda captures this without a context object; that holds because the fixture
        // outlives every dialog it makes.
        QObject::connect(m_pstDialog.get(), &DynamicTokenTodeDialog::signal_SendCodeStr,
                         [this](const QString &strCode) {
                             // Each emission appends, so a dialog that sent the code twice shows
                             // two entries; tests that call Make in a loop clear the list first.
                             m_vecCodes << strCode;
                             // Whether the dialog had already decided when the code came.
                             m_bOpenAtCode = m_pstDialog->isVisible() &&
                                             m_pstDialog->result() != QDialog::Accepted;
                         });
    }

    // findChild returns nullptr when no child has that name; the first test asserts all three
    // exist before anything is read from them.
    QLabel *Tip() const { return m_pstDialog->findChild<QLabel *>(QStringLiteral("l_tip")); }
    QLineEdit *Field() const {
        return m_pstDialog->findChild<QLineEdit *>(QStringLiteral("le_number"));
    }
    QPushButton *Commit() const {
        return m_pstDialog->findChild<QPushButton *>(QStringLiteral("pb_commit"));
    }

    TempDir m_stDir;
    QString m_strAppDir;
    QWidget m_stLoginForm;
    std::unique_ptr<DynamicTokenTodeDialog> m_pstDialog;
    QStringList m_vecCodes;
    // Set only inside the code handler, so it stays false when no code arrives; CommitHandsOver…
    // resets it before each case.
    bool m_bOpenAtCode = false;
};

TEST_F(DynamicCodeDialogTest, TheFormHoldsTheLabelAboveTheFieldAndTheButton) {
    Make();
    ASSERT_NE(nullptr, Tip());
    ASSERT_NE(nullptr, Field());
    ASSERT_NE(nullptr, Commit());

    EXPECT_EQ(200, Field()->minimumWidth());
    EXPECT_EQ(127, Field()->maxLength());
    EXPECT_EQ(QLineEdit::Password, Field()->echoMode());
    EXPECT_EQ(QString::fromUtf8("动态令牌码"), Field()->accessibleName());
    EXPECT_EQ(50, Commit()->maximumWidth());
    EXPECT_EQ(Qt::NoFocus, Commit()->focusPolicy());
    EXPECT_EQ(QString::fromUtf8("确定"), Commit()->accessibleName());

    const Qt::WindowFlags eFlags = m_pstDialog->windowFlags();
    // WindowType_Mask strips the hint bits, leaving only the window type to compare.
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowContextHelpButtonHint));

    // Only the height is bounded.
    m_pstDialog->show();
    // Checked after show, when the layout has settled; 61 is the size ShippedTextsFitTheWindow
    // expects too.
    EXPECT_EQ(61, m_pstDialog->maximumHeight());
    EXPECT_EQ(61, m_pstDialog->height());
    EXPECT_EQ(QWIDGETSIZE_MAX, m_pstDialog->maximumWidth());
    const QRect stTip = Tip()->geometry();
    const QRect stField = Field()->geometry();
    const QRect stCommit = Commit()->geometry();
    // QRect::bottom is top + height − 1, so bottom ≤ the field's top means the label ends above
    // the field without overlap.
    EXPECT_LE(stTip.bottom(), stField.top());
    EXPECT_LT(stField.right(), stCommit.left());
    // The field's vertical centre lying within the button's span puts the two on one row.
    EXPECT_TRUE(stField.center().y() >= stCommit.top() &&
                stField.center().y() <= stCommit.bottom());
    EXPECT_TRUE(m_pstDialog->rect().contains(stCommit));
}

TEST_F(DynamicCodeDialogTest, TextsComeFromTheirKeys) {
    Make();
    EXPECT_EQ(QStringLiteral("/UI_DYNAMICTOKENCODE/UI_DYNAMICTOKENCODE_TITLE"),
              m_pstDialog->windowTitle());
    EXPECT_EQ(QStringLiteral("/UI_DYNAMICTOKENCODE/UI_DYNAMICTOKENCODE_TIP"), Tip()->text());
    EXPECT_EQ(QStringLiteral("/UI_DYNAMICTOKENCODE/UI_DYNAMICTOKENCODE_COMMIT"), Commit()->text());
}

// The signal and the slot are found by their signatures: the login form connects to the code
// signal by its signature string.
TEST_F(DynamicCodeDialogTest, TheSignalAndTheSlotAreTheClassOwnMethodsInOrder) {
    // methodOffset skips QDialog's inherited methods, so the list holds only this class's own, in
    // declaration order.
    const QMetaObject &stMeta = DynamicTokenTodeDialog::staticMetaObject;
    QStringList vecMethods;
    for (int i = stMeta.methodOffset(); i < stMeta.methodCount(); ++i) {
        const QMetaMethod stMethod = stMeta.method(i);
        vecMethods << QString::fromLatin1(stMethod.methodSignature()) +
                          (stMethod.methodType() == QMetaMethod::Signal ? " signal" : " slot");
    }
    EXPECT_EQ(QStringList({QStringLiteral("signal_SendCodeStr(QString) signal"),
                           QStringLiteral("on_pb_commit_clicked() slot")}),
              vecMethods);
}

TEST_F(DynamicCodeDialogTest, CommitHandsOverTheCodeAsTypedBeforeItAccepts) {
    // 128 characters, one past the field's maxLength of 127, so the last case shows the field
    // dropping the 128th keystroke: 128 typed, 127 handed over.
    const QString strLong(128, QLatin1Char('7'));
    const struct {
        const char *pscName;
        QString strTyped;
        QString strCode;
    } kCases[] = {
        {"empty", QString(), QString()},
        {"blanks kept", QStringLiteral("  12 34  "), QStringLiteral("  12 34  ")},
        {"letters and digits", QStringLiteral("Ab9x"), QStringLiteral("Ab9x")},
        {"128 typed, 127 kept", strLong, strLong.left(127)},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        m_vecCodes.clear();
        m_bOpenAtCode = false;
        Make();
        // RunModal returns the dialog's result, so Accepted here means commit both sent the code
        // and closed the dialog.
        const int iResult = RunModal(m_pstDialog.get(), [&] {
            QTest::keyClicks(Field(), stCase.strTyped);
            QTest::mouseClick(Commit(), Qt::LeftButton);
        });
        EXPECT_EQ(QDialog::Accepted, iResult);
        EXPECT_EQ(QStringList{stCase.strCode}, m_vecCodes);
        // True only if the code arrived while the dialog was still visible and not yet Accepted,
        // i.e. before it accepted.
        EXPECT_TRUE(m_bOpenAtCode);
    }
}

TEST_F(DynamicCodeDialogTest, ClosingOrEscapeRejectsAndGivesNoCode) {
    const struct {
        const char *pscName;
        // A plain function pointer works because the lambdas below capture nothing; the fixture is
        // passed in instead.
        void (*pfnLeave)(DynamicCodeDialogTest &);
    } kCases[] = {
        {"close button", [](DynamicCodeDialogTest &stTest) { stTest.m_pstDialog->close(); }},
        {"Escape in the field",
         [](DynamicCodeDialogTest &stTest) { QTest::keyClick(stTest.Field(), Qt::Key_Escape); }},
        {"Escape on the dialog",
         [](DynamicCodeDialogTest &stTest) {
             QTest::keyClick(stTest.m_pstDialog.get(), Qt::Key_Escape);
         }},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        m_vecCodes.clear();
        Make();
        const int iResult = RunModal(m_pstDialog.get(), [&] {
            // A code is typed first, so a way out that still sent it would show up in m_vecCodes.
            QTest::keyClicks(Field(), QStringLiteral("123456"));
            stCase.pfnLeave(*this);
        });
        EXPECT_EQ(QDialog::Rejected, iResult);
        EXPECT_TRUE(m_vecCodes.isEmpty());
    }
}

TEST_F(DynamicCodeDialogTest, PasteAndCopyKeysAndTheMiddleButtonReleaseNeverReachTheField) {
    // The recorder goes on first, so the dialog's filter (installed by initialize) runs before it.
    Make(false);
    EventRecorder stRecorder;
    Field()->installEventFilter(&stRecorder);
    m_pstDialog->initialize();
    m_pstDialog->show();
    QApplication::clipboard()->setText(QStringLiteral("999"));
    // Asserted, so a display without a working clipboard stops the test instead of passing it with
    // nothing to paste.
    ASSERT_EQ(QStringLiteral("999"), QApplication::clipboard()->text());
    ExpectClipboardKeptFrom(Field(), stRecorder);
}

// Kept to look at in both shipped languages: the window keeps its size and its texts fit.
TEST_F(DynamicCodeDialogTest, ShippedTextsFitTheWindow) {
    const struct {
        int iLcid;
        const char *pscFile;
    } kLanguages[] = {{1033, "dynamic_code_dialog_en.png"}, {2052, "dynamic_code_dialog_zh.png"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        // Loaded from ProgramDir, not the directory SetUp filled, so the sizes are checked against
        // the texts in that directory.
        LanguageSetting::instance()->load(stLanguage.iLcid, ProgramDir());
        Make();
        m_pstDialog->show();
        EXPECT_EQ(QSize(276, 61), m_pstDialog->size());
        EXPECT_FALSE(m_pstDialog->windowTitle().isEmpty());
        ASSERT_FALSE(Tip()->text().isEmpty());
        ASSERT_FALSE(Commit()->text().isEmpty());
        // Size hints are measured in the client font applied in SetUp, so the check matches what
        // the program shows.
        EXPECT_LE(Tip()->sizeHint().width(), Tip()->width());
        EXPECT_LE(Tip()->sizeHint().height(), Tip()->height());
        EXPECT_FALSE(InkOnBottomRow(Tip()));
        EXPECT_LT(Commit()->fontMetrics().horizontalAdvance(Commit()->text()),
                  Commit()->width() - 8);
        SaveGrab(m_pstDialog.get(), QLatin1String(stLanguage.pscFile));
        // Hidden before the next language's Make replaces the dialog, so each picture and size
        // check starts from a fresh window.
        m_pstDialog->hide();
    }
}

}  // namespace
