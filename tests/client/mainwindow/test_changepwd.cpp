// The password change dialog against the stand-in engine: its form and texts, the refusals made
// before anything is sent, the request's bytes, the engine's acceptance, its refusals of a weak
// password with the gateway's rules and its other refusals, no answer at all, the keys and mouse
// button the password edits never see, the ways out, and the tray and first-login openers.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMetaMethod>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QValidator>

#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "client/common/child_named.h"
#include "client/common/event_recorder.h"
#include "client/common/grab.h"
#include "client/common/label_ink.h"
#include "client/common/qt_app.h"
#include "client/common/run_modal.h"
#include "client/common/when_modal.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/loginkey_fixture.h"
#include "client/mainwindow/main_window_fixture.h"
#include "client/mainwindow/startup.h"

namespace {

// One Qt application for the whole test program, made before the first test.
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

// The message code under which the fixture's engine records change requests and answers them.
constexpr uint32_t kPwdModifyCode = 11;  // module 3
// The three replies the dialog takes as a weak password; the weak-password cases below trace how
// each one fills the rules box.
constexpr uint32_t kWeakHigh = 0x4000bu;
constexpr uint32_t kWeakMiddle = 0x4000cu;
constexpr uint32_t kWeakLow = 0x4000du;

// The one text shown for every weak-password reply, whatever the rules say.
const QString kTip = QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_TIP");
const QString kLowLine = QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_COMPLEXITY_LOW");
const QString kUserNameAllowed = QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_USE_PSWD_SAME");
const QString kUserNameRefused =
    QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_USE_PSWD_SAME_INVALD");

// The gateway's seven rule words: minimum and maximum length, digits, letters, mixed case,
// differ from the old password, differ from the user name.
using Policy = std::array<int32_t, 7>;

// The buffer has the size of PasswordPolicy, and each word is written big-endian at offset 4 × i,
// so 8 becomes 00 00 00 08; any bytes after the seventh word stay zero.
std::vector<uint8_t> PolicyPayload(const Policy &aiWords) {
    std::vector<uint8_t> vBytes(sizeof(PasswordPolicy), 0);
    for (size_t i = 0; i < aiWords.size(); ++i) {
        PutBig(vBytes.data() + 4 * i, aiWords[i]);
    }
    return vBytes;
}

// The request as the engine must receive it: both texts in UTF-8, zeros everywhere else.
std::vector<uint8_t> RequestBytes(const QString &strOld, const QString &strNew) {
    // 256 bytes: the old password at offset 0 and the new one at 128, each in a field of 128
    // bytes, so a text of 127 bytes still leaves a zero after it.
    std::vector<uint8_t> vBytes(256, 0);
    const QByteArray baOld = strOld.toUtf8();
    const QByteArray baNew = strNew.toUtf8();
    std::memcpy(vBytes.data(), baOld.constData(), static_cast<size_t>(baOld.size()));
    std::memcpy(vBytes.data() + 128, baNew.constData(), static_cast<size_t>(baNew.size()));
    return vBytes;
}

// Builds on the login-key fixture, whose engine records requests and takes scripted answers, and
// whose m_stShown collects every text and message box the dialog shows.
class ChangePwdTest : public LoginKeyTest {
public:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoginKeyTest::SetUp());
        // Every test starts outside a first login; a test that sets the flag has it cleared again
        // in TearDown, so it cannot leak into the next test.
        UIContext::instance()->setFirstLogin(false);
    }
    void TearDown() override {
        // The dialog is deleted first, before the flag is reset and the base fixture is torn down.
        m_pstDialog.reset();
        UIContext::instance()->setFirstLogin(false);
        LoginKeyTest::TearDown();
    }

    // As an opener makes it: a child of its window, initialised; shown, unless a test runs it.
    void Make(bool bShow = true) {
        // Like the certificate warning, the dialog is a child of a widget owned by the fixture;
        // that widget is declared first and so is destroyed after the dialog.
        m_pstDialog = std::make_unique<ChangePwd>(&m_stOpener);
        // initialize sets the texts and installs the dialog's event filter on the password edits;
        // without it the edits show no texts.
        m_pstDialog->initialize();
        if (bShow) {
            m_pstDialog->show();
        }
    }
    template <typename T>
    T *Widget(const char *pscName) const {
        return ChildNamed<T>(m_pstDialog.get(), pscName);
    }
    QLineEdit *Field(const char *pscName) const { return Widget<QLineEdit>(pscName); }
    QPushButton *Button(const char *pscName) const { return Widget<QPushButton>(pscName); }
    // The order, old, new and confirmation, matches the arguments of Type and the list Typed
    // returns.
    std::vector<QLineEdit *> Fields() const {
        return {Field("le_oldPwd"), Field("le_newPwd"), Field("le_confirmPwd")};
    }
    void Type(const QString &strOld, const QString &strNew, const QString &strConfirm) {
        Field("le_oldPwd")->setText(strOld);
        Field("le_newPwd")->setText(strNew);
        Field("le_confirmPwd")->setText(strConfirm);
    }
    void Ok() { Button("pb_ok")->click(); }
    QStringList Typed() const {
        QStringList lstTexts;
        for (QLineEdit *pstField : Fields()) {
            lstTexts << pstField->text();
        }
        return lstTexts;
    }
    // The four lines of the rules box, in order; all of them are empty until a weak-password reply
    // fills them.
    QStringList Rules() const {
        QStringList lstLines;
        for (const char *pscName : {"lb_pwd1", "lb_pwd2", "lb_pwd3", "lb_pwd4"}) {
            lstLines << Widget<QLabel>(pscName)->text();
        }
        return lstLines;
    }
    // The answer is scripted before OK is pressed; the words go out as the reply's payload, and
    // the default policy is all zeros.
    void AnswerChange(uint32_t uiReply, const Policy &aiWords = {}) {
        Answer(MSG_MODULE_AUTH, kPwdModifyCode, uiReply, PolicyPayload(aiWords));
    }
    std::vector<std::vector<uint8_t>> ChangeRequests() const {
        return Requests(MSG_MODULE_AUTH, kPwdModifyCode);
    }
    // Clears what has been shown so far, so each case compares only the texts it caused itself.
    void ForgetShown() {
        m_stShown.vecTexts.clear();
        m_stShown.vecMessages.clear();
    }
    // The three rule templates of the language, the rest of it as the key-echo language.
    void UseTemplates(const char *pscMin, const char *pscMax, const char *pscComplexity) {
        // Only these three templates get real text; every other key still comes back as its own
        // path, and the language is loaded again so the next dialog reads the new file.
        ASSERT_TRUE(WriteLanguageFile(
            m_strAppDir, 1033,
            {{QStringLiteral("UI_CHANGEPWD/UI_CHANGEPWD_LABEL_MINLEN"), QString::fromUtf8(pscMin)},
             {QStringLiteral("UI_CHANGEPWD/UI_CHANGEPWD_LABEL_MAXLEN"), QString::fromUtf8(pscMax)},
             {QStringLiteral("UI_CHANGEPWD/UI_CHANGEPWD_LABEL_COMPLEXITY"),
              QString::fromUtf8(pscComplexity)}}));
        LanguageSetting::instance()->load(1033, m_strAppDir);
    }

    QWidget m_stOpener;
    std::unique_ptr<ChangePwd> m_pstDialog;
};

TEST_F(ChangePwdTest, TheFormHoldsTheFieldsTheNoteTheRulesAndTheButtonsInOrder) {
    Make();
    // The size is fixed: the minimum and maximum sizes are both 411 by 395.
    EXPECT_EQ(QSize(411, 395), m_pstDialog->size());
    EXPECT_EQ(QSize(411, 395), m_pstDialog->minimumSize());
    EXPECT_EQ(QSize(411, 395), m_pstDialog->maximumSize());
    const Qt::WindowFlags eFlags = m_pstDialog->windowFlags();
    EXPECT_EQ(Qt::Dialog, eFlags & Qt::WindowType_Mask);
    EXPECT_TRUE(eFlags & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(eFlags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                           Qt::WindowContextHelpButtonHint));

    for (QLineEdit *pstField : Fields()) {
        SCOPED_TRACE(pstField->objectName().toStdString());
        EXPECT_EQ(QLineEdit::Password, pstField->echoMode());
        // The limit of 127 counts characters; the refusals test below shows the byte limit checked
        // apart from it.
        EXPECT_EQ(127, pstField->maxLength());
        EXPECT_EQ(Qt::NoContextMenu, pstField->contextMenuPolicy());
        ASSERT_NE(nullptr, pstField->validator());
        // The validator rejects Chinese characters and accepts Latin letters, a space and
        // punctuation.
        QString strChinese = QString::fromUtf8("密码");
        QString strLatin = QStringLiteral("Pass word!");
        int iPos = 0;
        EXPECT_EQ(QValidator::Invalid, pstField->validator()->validate(strChinese, iPos));
        EXPECT_EQ(QValidator::Acceptable, pstField->validator()->validate(strLatin, iPos));
    }
    const struct {
        const char *pscLabel;
        const char *pscField;
    } kPairs[] = {
        {"l_oldPwd", "le_oldPwd"}, {"l_newPwd", "le_newPwd"}, {"l_confirmPwd", "le_confirmPwd"}};
    for (const auto &stPair : kPairs) {
        QLabel *pstLabel = Widget<QLabel>(stPair.pscLabel);
        // The labels share a minimum width of 110 so that the three fields line up.
        EXPECT_EQ(110, pstLabel->minimumWidth());
        EXPECT_EQ(Field(stPair.pscField), pstLabel->buddy());
        // Label left of its field, on its row.
        const QRect stLabel = pstLabel->geometry();
        const QRect stField = Field(stPair.pscField)->geometry();
        EXPECT_LT(stLabel.right(), stField.left());
        // The field's vertical centre lies within the label's height, which is what puts the two
        // on one row.
        EXPECT_TRUE(stField.center().y() >= stLabel.top() &&
                    stField.center().y() <= stLabel.bottom());
    }
    EXPECT_TRUE(Button("pb_ok")->isDefault());
    EXPECT_TRUE(Widget<QLabel>("l_tip")->wordWrap());
    // All four rule lines start empty; only a weak-password reply fills them.
    EXPECT_EQ(QStringList({"", "", "", ""}), Rules());

    // Top to bottom: the fields, the note, the rules box, the buttons (Cancel left of OK).
    auto stAt = [this](QWidget *pstWidget) {
        return QRect(pstWidget->mapTo(m_pstDialog.get(), QPoint(0, 0)), pstWidget->size());
    };
    QWidget *pstBox = Widget<QGroupBox>("gb_pwdDemand");
    EXPECT_LT(stAt(Field("le_oldPwd")).bottom(), stAt(Field("le_newPwd")).top());
    EXPECT_LT(stAt(Field("le_newPwd")).bottom(), stAt(Field("le_confirmPwd")).top());
    EXPECT_LT(stAt(Field("le_confirmPwd")).bottom(), stAt(Widget<QLabel>("l_tip")).top());
    EXPECT_LT(stAt(Widget<QLabel>("l_tip")).bottom(), stAt(pstBox).top());
    EXPECT_LT(stAt(pstBox).bottom(), stAt(Button("pb_cancel")).top());
    EXPECT_LT(stAt(Button("pb_cancel")).right(), stAt(Button("pb_ok")).left());
    // Starting at -1 lets the first line pass; each later line must begin below the bottom of the
    // one before it.
    int iPreviousBottom = -1;
    for (const char *pscName : {"lb_pwd1", "lb_pwd2", "lb_pwd3", "lb_pwd4"}) {
        QLabel *pstLine = Widget<QLabel>(pscName);
        EXPECT_EQ(pstBox, pstLine->parentWidget());
        EXPECT_TRUE(pstLine->wordWrap());
        EXPECT_GT(pstLine->geometry().top(), iPreviousBottom) << pscName;
        iPreviousBottom = pstLine->geometry().bottom();
    }
}

TEST_F(ChangePwdTest, TextsAndToolTipsComeFromTheirKeys) {
    Make();
    const QString strSection = QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_");
    EXPECT_EQ(strSection + "TITLE", m_pstDialog->windowTitle());
    EXPECT_EQ(strSection + "LABEL_OLDPWD", Widget<QLabel>("l_oldPwd")->text());
    EXPECT_EQ(strSection + "LABEL_NEWPWD", Widget<QLabel>("l_newPwd")->text());
    EXPECT_EQ(strSection + "LABEL_CONFIRMPWD", Widget<QLabel>("l_confirmPwd")->text());
    EXPECT_EQ(strSection + "LABEL_TIPS", Widget<QLabel>("l_tip")->text());
    EXPECT_EQ(strSection + "GROUPBOX_PWDDEMAND", Widget<QGroupBox>("gb_pwdDemand")->title());
    EXPECT_EQ(strSection + "PUSHBUTTON_CANCEL", Button("pb_cancel")->text());
    EXPECT_EQ(strSection + "PUSHBUTTON_OK", Button("pb_ok")->text());
    EXPECT_EQ(strSection + "OLDPWD_TOOLTIP", Field("le_oldPwd")->toolTip());
    EXPECT_EQ(strSection + "NEWPWD_TOOLTIP", Field("le_newPwd")->toolTip());
    EXPECT_EQ(strSection + "CONFIRMPWD_TOOLTIP", Field("le_confirmPwd")->toolTip());
}

TEST_F(ChangePwdTest, TheTwoSlotsAreTheClassOwnMethodsInOrder) {
    const QMetaObject &stMeta = ChangePwd::staticMetaObject;
    QStringList vecMethods;
    for (int i = stMeta.methodOffset(); i < stMeta.methodCount(); ++i) {
        vecMethods << QString::fromLatin1(stMeta.method(i).methodSignature());
    }
    // Only the two button slots, with no signal of its own, so an opener cannot listen to the
    // dialog by a signal.
    EXPECT_EQ(QStringList({"on_pb_cancel_clicked()", "on_pb_ok_clicked()"}), vecMethods);
}

TEST_F(ChangePwdTest, EntriesRefusedBeforeAnyRequestKeepTheFieldsAndTheDialogOpen) {
    const QString strCyrillic64(64, QChar(0x0436));  // 128 bytes in UTF-8
    // The cases show the order of the checks: emptiness comes first (an empty confirmation is
    // reported as empty, not as unequal), then equality, then an unchanged password, then length.
    const struct {
        const char *pscName;
        QString strOld;
        QString strNew;
        QString strConfirm;
        const char *pscKey;
    } kCases[] = {
        {"all empty", "", "", "", "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_EMPTY"},
        {"old empty", "", "new1", "new1", "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_EMPTY"},
        {"new empty", "old1", "", "new1", "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_EMPTY"},
        {"confirmation empty, also unequal", "old1", "new1", "",
         "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_EMPTY"},
        {"unequal", "old1", "new1", "new2", "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_UNEQUAL"},
        {"a trailing space counts", "old1", "new1", "new1 ",
         "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_UNEQUAL"},
        {"unequal before unchanged", "old1", "old1", "new1",
         "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_UNEQUAL"},
        {"unchanged, all three equal", "same", "same", "same",
         "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_NEWOLDPW_SAME"},
        // 64 characters fit the edit but not the request's 127 bytes.
        {"new password of 128 bytes", "old1", strCyrillic64, strCyrillic64,
         "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_TOO_LONG"},
        {"old password of 128 bytes", strCyrillic64, "new1", "new1",
         "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_TOO_LONG"},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        Make();
        ForgetShown();
        Type(stCase.strOld, stCase.strNew, stCase.strConfirm);
        Ok();
        // Exactly one text, the case's key, and no other message before it.
        EXPECT_EQ(QStringList{QString::fromLatin1(stCase.pscKey)}, m_stShown.vecTexts);
        // A refused entry clears none of the fields, so the user can correct just the one at
        // fault.
        EXPECT_EQ(QStringList({stCase.strOld, stCase.strNew, stCase.strConfirm}), Typed());
        EXPECT_TRUE(m_pstDialog->isVisible());
        // Every box of the dialog: information over the dialog, the shared title, one OK.
        ASSERT_EQ(1, m_stShown.vecMessages.size());
        const UiMessage &stBox = m_stShown.vecMessages[0];
        EXPECT_EQ(UiMessage::Kind::Information, stBox.eKind);
        EXPECT_EQ(QStringLiteral("/GLOBAL/WARNING"), stBox.strTitle);
        EXPECT_EQ(m_pstDialog.get(), stBox.pstParent);
        ASSERT_EQ(1, stBox.vecButtons.size());
        EXPECT_EQ(QStringLiteral("/GLOBAL/OK"), stBox.vecButtons[0].strText);
        EXPECT_EQ(QMessageBox::AcceptRole, stBox.vecButtons[0].eRole);
    }
    // Checked once, after all the cases: none of the refusals sent a request.
    EXPECT_TRUE(ChangeRequests().empty());
}

TEST_F(ChangePwdTest, AnAcceptedChangeSendsBothPasswordsAsTypedAndClosesWithoutABox) {
    // 127 ASCII letters make 127 bytes.
    const QString strOld127(127, QLatin1Char('o'));
    // 63 characters of two bytes each in UTF-8, plus one ASCII letter: 126 + 1 = 127 bytes, the
    // most one field of the request holds.
    const QString strNew127 = QString(63, QChar(0xE9)) + QLatin1Char('x');  // 127 bytes
    const struct {
        const char *pscName;
        QString strOld;
        QString strNew;
    } kCases[] = {
        {"blanks kept", " old pw", "new pw "},
        {"only a trailing space changed", "secret", "secret "},
        {"127 bytes each", strOld127, strNew127},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        ForgetShown();
        // Requests build up over the loop, so each case counts from the total it starts with.
        const size_t uvBefore = ChangeRequests().size();
        Make(false);
        // The engine's unscripted answer is taken as success, so OK ends the modal loop with
        // Accepted.
        const int iResult = RunModal(m_pstDialog.get(), [&] {
            Type(stCase.strOld, stCase.strNew, stCase.strNew);
            Ok();
        });
        EXPECT_EQ(QDialog::Accepted, iResult);
        EXPECT_TRUE(m_stShown.vecTexts.isEmpty()) << m_stShown.vecTexts.join(' ').toStdString();
        const auto vRequests = ChangeRequests();
        ASSERT_EQ(uvBefore + 1, vRequests.size());
        // The bytes match exactly, so the blanks at either end are sent as typed and never
        // trimmed.
        EXPECT_EQ(RequestBytes(stCase.strOld, stCase.strNew), vRequests.back());
    }
}

TEST_F(ChangePwdTest, AWeakPasswordShowsTheGatewaysRulesAndKeepsTheDialogOpen) {
    const struct {
        const char *pscName;
        uint32_t uiReply;
        Policy aiPolicy;
        const char *pscMin;
        const char *pscMax;
        const char *pscComplexity;
        QStringList lstRules;
    } kCases[] = {
        {"low: no complexity line",
         kWeakLow,
         {6, 16, 9, 9, 1, 9, 1},
         "min 0",
         "max 0",
         "level 0",
         {"min 6", "max 16", kLowLine, " "}},
        {"middle, the user name allowed; complexity 0 shows as 1",
         kWeakMiddle,
         {8, 32, 0, 0, 0, 0, 0},
         "min 0",
         "max 0",
         "level 0",
         {"min 8", "max 32", kUserNameAllowed, "level 1"}},
        {"high, the user name refused; complexity 1 shows as 2",
         kWeakHigh,
         {8, 32, 0, 0, 1, 0, 1},
         "min 0",
         "max 0",
         "level 0",
         {"min 8", "max 32", kUserNameRefused, "level 2"}},
        {"a user-name word other than 1 allows it",
         kWeakHigh,
         {8, 32, 0, 0, 1, 0, 2},
         "min 0",
         "max 0",
         "level 0",
         {"min 8", "max 32", kUserNameAllowed, "level 2"}},
        {"two 0s, no 0, the value 10",
         kWeakMiddle,
         {10, 10, 0, 0, 9, 0, 0},
         "from 0 to 0",
         "no number",
         "level 0 (0)",
         {"from 10 to 10", "no number", kUserNameAllowed, "level 10 (10)"}},
        {"the extreme words of a hostile reply",
         kWeakHigh,
         {INT32_MIN, INT32_MAX, 0, 0, INT32_MAX, 0, 1},
         "min 0",
         "max 0",
         "level 0",
         {"min -2147483648", "max 2147483647", kUserNameRefused, "level 2147483648"}},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        // The templates are rewritten and reloaded for each case before the dialog is made, since
        // the dialog reads them when the reply arrives.
        ASSERT_NO_FATAL_FAILURE(UseTemplates(stCase.pscMin, stCase.pscMax, stCase.pscComplexity));
        Make();
        ForgetShown();
        Type("old1", "new1", "new1");
        // The reply is scripted before OK, so the request OK sends gets this reply.
        AnswerChange(stCase.uiReply, stCase.aiPolicy);
        Ok();
        // Only the tip text is shown; the rules go into the box, not into a message.
        EXPECT_EQ(QStringList{kTip}, m_stShown.vecTexts);
        EXPECT_EQ(stCase.lstRules, Rules());
        EXPECT_TRUE(m_pstDialog->isVisible());
        EXPECT_EQ(QStringList({"old1", "new1", "new1"}), Typed());
    }
}

TEST_F(ChangePwdTest, AnotherRefusalShowsItsKeyAndEmptiesTheRules) {
    const struct {
        uint32_t uiReply;
        const char *pscKey;
    } kCases[] = {
        {0x40008u, "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_OLDPW_ERROR"},
        {0x40005u, "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_NEWOLDPW_SAME"},
        {0x4000au, "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_FAIL_BECAUSE_SAVING"},
        {0x4000eu, "/RETURN_ERROR_MSGCODE/MSGCODE_ERROR_RETURN_FAIL"},  // outside the table
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscKey);
        Make();
        Type("old1", "new1", "new1");
        // A weak reply first fills the rules, so the later refusal can be seen to empty them.
        AnswerChange(kWeakMiddle, {8, 32, 0, 0, 1, 0, 1});
        Ok();
        // Stops the case if the rules were never filled, since emptying them would then prove
        // nothing.
        ASSERT_NE(QStringList({"", "", "", ""}), Rules());
        ForgetShown();
        AnswerChange(stCase.uiReply, {8, 32, 0, 0, 1, 0, 1});
        Ok();
        // 0x4000e has no entry of its own, so the general failure key is shown.
        EXPECT_EQ(QStringList{QString::fromLatin1(stCase.pscKey)}, m_stShown.vecTexts);
        EXPECT_EQ(QStringList({"", "", "", ""}), Rules());
        EXPECT_TRUE(m_pstDialog->isVisible());
    }
}

TEST_F(ChangePwdTest, NoAnswerShowsTheTimeOutTextAndTheUserMayTryAgain) {
    Make(false);
    const int iResult = RunModal(m_pstDialog.get(), [&] {
        // No reply to the next change request; the comment below shows that the engine answers the
        // second try.
        m_stStandin.Script(MSG_MODULE_AUTH, kPwdModifyCode, {StandinAction::NO_REPLY, {}});
        Type("old1", "new1", "new1");
        Ok();
        // The time-out text is shown, with the dialog still open and the fields still as typed.
        EXPECT_EQ(QStringList{QStringLiteral("/GLOBAL/OVERTIMEERROR")}, m_stShown.vecTexts);
        EXPECT_TRUE(m_pstDialog->isVisible());
        EXPECT_EQ(QStringList({"old1", "new1", "new1"}), Typed());
        // The engine answers the second try.
        Ok();
    });
    EXPECT_EQ(QDialog::Accepted, iResult);
    // The request that timed out was also sent, so there are two in all.
    EXPECT_EQ(2u, ChangeRequests().size());
    // The one text is the time-out; the acceptance that follows shows nothing.
    EXPECT_EQ(1, m_stShown.vecTexts.size());
}

TEST_F(ChangePwdTest, LeftAndRightNeverMoveTheCursorAndOnlyMoveBetweenTheButtons) {
    Make();
    // The dialog must be the active window, or the keys sent below would not reach the focused
    // widget.
    QApplication::setActiveWindow(m_pstDialog.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_pstDialog.get()));
    for (QLineEdit *pstField : Fields()) {
        SCOPED_TRACE(pstField->objectName().toStdString());
        pstField->setText(QStringLiteral("abcd"));
        pstField->setFocus();
        // With "abcd" and the cursor at 2, Left and Right, with or without Shift, leave the cursor
        // at 2, select nothing and keep the focus in the field.
        pstField->setCursorPosition(2);
        for (const Qt::Key eKey : {Qt::Key_Left, Qt::Key_Right}) {
            for (const Qt::KeyboardModifiers eMods : {Qt::NoModifier, Qt::ShiftModifier}) {
                QTest::keyClick(pstField, eKey, eMods);
                EXPECT_EQ(2, pstField->cursorPosition());
                EXPECT_FALSE(pstField->hasSelectedText());
                EXPECT_TRUE(pstField->hasFocus());
            }
        }
    }
    QPushButton *pstCancel = Button("pb_cancel");
    QPushButton *pstOk = Button("pb_ok");
    const struct {
        QPushButton *pstFrom;
        Qt::Key eKey;
        QPushButton *pstTo;
    } kSteps[] = {{pstOk, Qt::Key_Left, pstCancel},
                  {pstCancel, Qt::Key_Left, pstCancel},
                  {pstCancel, Qt::Key_Right, pstOk},
                  {pstOk, Qt::Key_Right, pstOk}};
    for (const auto &stStep : kSteps) {
        stStep.pstFrom->setFocus();
        ASSERT_TRUE(stStep.pstFrom->hasFocus());
        QTest::keyClick(stStep.pstFrom, stStep.eKey);
        EXPECT_TRUE(stStep.pstTo->hasFocus())
            << stStep.pstFrom->objectName().toStdString() << " " << stStep.eKey;
    }
    EXPECT_TRUE(m_pstDialog->isVisible());
    // Moving through the buttons with the arrow keys never presses one, so no request is sent.
    EXPECT_TRUE(ChangeRequests().empty());
}

TEST_F(ChangePwdTest, CopyPasteAndTheMiddleButtonReleaseNeverReachThePasswordEdits) {
    // The recorders go on first, so the dialog's filter (installed by initialize) runs before.
    m_pstDialog = std::make_unique<ChangePwd>(&m_stOpener);
    std::vector<std::unique_ptr<EventRecorder>> vRecorders;
    // Qt runs the filter installed last first, so the dialog's filter, installed by initialize
    // below, sees each event before these recorders do, and they record only what it lets through.
    for (QLineEdit *pstField : Fields()) {
        vRecorders.push_back(std::make_unique<EventRecorder>());
        pstField->installEventFilter(vRecorders.back().get());
    }
    m_pstDialog->initialize();
    m_pstDialog->show();
    // A known clipboard text makes any paste that gets through show in the field.
    QApplication::clipboard()->setText(QStringLiteral("999"));
    // Ends the test if this platform's clipboard does not hold text, since the checks below would
    // then prove nothing.
    ASSERT_EQ(QStringLiteral("999"), QApplication::clipboard()->text());

    for (size_t i = 0; i < vRecorders.size(); ++i) {
        QLineEdit *pstField = Fields()[i];
        SCOPED_TRACE(pstField->objectName().toStdString());
        // Each field is checked with its own recorder, in the same order the recorders were
        // installed.
        ExpectClipboardKeptFrom(pstField, *vRecorders[i]);
    }
}

TEST_F(ChangePwdTest, EveryWayOutEndsRejectedWithoutARequest) {
    const struct {
        const char *pscName;
        // A first login changes nothing here: closing still gives Rejected and sends no request.
        bool bFirstLogin;
        void (*pfnLeave)(ChangePwdTest &);
    } kCases[] = {
        {"close button", false, [](ChangePwdTest &stTest) { stTest.m_pstDialog->close(); }},
        {"close button after a first login", true,
         [](ChangePwdTest &stTest) { stTest.m_pstDialog->close(); }},
        {"Cancel", false,
         [](ChangePwdTest &stTest) {
             QTest::mouseClick(stTest.Button("pb_cancel"), Qt::LeftButton);
         }},
        {"Escape", false,
         [](ChangePwdTest &stTest) { QTest::keyClick(stTest.Field("le_newPwd"), Qt::Key_Escape); }},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscName);
        UIContext::instance()->setFirstLogin(stCase.bFirstLogin);
        Make(false);
        const int iResult = RunModal(m_pstDialog.get(), [&] {
            Type("old1", "new1", "new1");
            stCase.pfnLeave(*this);
        });
        EXPECT_EQ(QDialog::Rejected, iResult);
        EXPECT_FALSE(m_pstDialog->isVisible());
    }
    // Checked once, after all the cases: no way out sent a request or showed a text.
    EXPECT_TRUE(ChangeRequests().empty());
    EXPECT_TRUE(m_stShown.vecTexts.isEmpty());
}

TEST_F(ChangePwdTest, AFirstLoginRunsItOverTheLoginFormAndLogsOutOnlyAfterwards) {
    ASSERT_NO_FATAL_FAILURE(HoldProfile(ServerProfile()));
    ASSERT_NO_FATAL_FAILURE(HoldSession({1, 0, "alice", "stored-secret"}));
    ASSERT_NO_FATAL_FAILURE(Open());
    ReplyWords stWords;
    stWords.iPwdChangeAllowed = 1;
    // This login reply, with the password-change word set to 1, is what makes the login form open
    // the dialog, as the callback running shows.
    AnswerLogin(0x30006u, stWords);
    QPointer<ChangePwd> pstSeen;
    const auto pbRan = WhenModalOpens<ChangePwd>([&](ChangePwd *pstDialog) {
        pstSeen = pstDialog;
        // While the dialog is open, it is a child of the login form, the first-login flag is set,
        // and no logout has been sent yet.
        EXPECT_EQ(m_pstForm.data(), pstDialog->parentWidget());
        EXPECT_TRUE(UIContext::instance()->isFirstLogin());
        EXPECT_EQ(0u, Count(MSG_MODULE_AUTH, kLogoutCode));
        pstDialog->findChild<QLineEdit *>("le_oldPwd")->setText(QStringLiteral("stored-secret"));
        pstDialog->findChild<QLineEdit *>("le_newPwd")->setText(QStringLiteral("Fresh-1"));
        pstDialog->findChild<QLineEdit *>("le_confirmPwd")->setText(QStringLiteral("Fresh-1"));
        // Pressing OK with the engine's unscripted answer accepts the change and ends the dialog's
        // modal loop.
        pstDialog->findChild<QPushButton *>("pb_ok")->click();
    });
    // The click runs the whole login sequence, the modal dialog included, before it returns.
    m_pstForm->LoginKeyUI_Login_click();
    ASSERT_TRUE(*pbRan);
    const auto vRequests = ChangeRequests();
    ASSERT_EQ(1u, vRequests.size());
    EXPECT_EQ(RequestBytes(QStringLiteral("stored-secret"), QStringLiteral("Fresh-1")),
              vRequests[0]);
    // Exactly one logout, and only after the change: the callback above saw none while the dialog
    // was open.
    EXPECT_EQ(1u, Count(MSG_MODULE_AUTH, kLogoutCode));
    // The form deletes the dialog once it has closed.
    EXPECT_TRUE(pstSeen.isNull());
    EXPECT_EQ(QDialog::Accepted, m_pstForm->result());
}

class ChangePwdTrayTest : public MainUiTest {};

TEST_F(ChangePwdTrayTest, TheTrayActionRunsItOverTheMainWindowAndDeletesIt) {
    ASSERT_NO_FATAL_FAILURE(Open({}, ""));
    QPointer<ChangePwd> pstSeen;
    const auto pbRan = WhenModalOpens<ChangePwd>([&](ChangePwd *pstDialog) {
        pstSeen = pstDialog;
        EXPECT_EQ(m_pstWindow.get(), pstDialog->parentWidget());
        // Initialised by the opener: its texts are set.
        EXPECT_EQ(QStringLiteral("/UI_CHANGEPWD/UI_CHANGEPWD_TITLE"), pstDialog->windowTitle());
        pstDialog->findChild<QPushButton *>("pb_cancel")->click();
    });
    QAction *pstAction = m_pstWindow->trayAction(MainUI::TRAY_CHANGE_PASSWORD);
    // The action is enabled by hand, as it would be while connected, since a disabled action does
    // not run.
    pstAction->setEnabled(true);  // as while connected
    pstAction->trigger();
    EXPECT_TRUE(*pbRan);
    // The main window deletes the dialog once it has closed.
    EXPECT_TRUE(pstSeen.isNull());
}

// Kept to look at in both shipped languages, with the rules of a weak-password refusal shown:
// the window keeps its size and every text fits.
TEST_F(ChangePwdTest, ShippedTextsFitTheWindow) {
    // The client's font, so that the measurements below are the ones the program shows.
    ApplyPlatformSettings();
    const struct {
        int iLcid;
        const char *pscFile;
    } kLanguages[] = {{1033, "change_password_dialog_en.png"},
                      {2052, "change_password_dialog_zh.png"}};
    for (const auto &stLanguage : kLanguages) {
        SCOPED_TRACE(stLanguage.iLcid);
        LanguageSetting::instance()->load(stLanguage.iLcid, ProgramDir());
        Make();
        Type("old1", "new1", "new1");
        // A middle reply with the fifth and seventh words set to 1 fills all four rule lines (the
        // user name refused, level 2), so the longest texts are the ones measured.
        AnswerChange(kWeakMiddle, {8, 64, 0, 0, 1, 0, 1});
        Ok();
        // The rules' new texts are laid out as the box's event loop would have done it.
        m_pstDialog->layout()->activate();
        EXPECT_EQ(QSize(411, 395), m_pstDialog->size());
        EXPECT_FALSE(m_pstDialog->windowTitle().isEmpty());
        for (const char *pscName : {"l_oldPwd", "l_newPwd", "l_confirmPwd", "l_tip", "lb_pwd1",
                                    "lb_pwd2", "lb_pwd3", "lb_pwd4"}) {
            SCOPED_TRACE(pscName);
            QLabel *pstLabel = Widget<QLabel>(pscName);
            ASSERT_FALSE(pstLabel->text().trimmed().isEmpty());
            // Wrapped labels are measured by the height they need at their width; the others by
            // their size hint, whose width is checked below as well.
            const int iNeeded = pstLabel->wordWrap() ? pstLabel->heightForWidth(pstLabel->width())
                                                     : pstLabel->sizeHint().height();
            EXPECT_LE(iNeeded, pstLabel->height());
            if (!pstLabel->wordWrap()) {
                EXPECT_LE(pstLabel->sizeHint().width(), pstLabel->width());
            }
            EXPECT_FALSE(InkOnBottomRow(pstLabel));
        }
        for (const char *pscName : {"pb_cancel", "pb_ok"}) {
            QPushButton *pstButton = Button(pscName);
            // The text must leave more than 8 pixels spare, so a 75-pixel button takes text of up
            // to 66 pixels.
            EXPECT_LT(pstButton->fontMetrics().horizontalAdvance(pstButton->text()),
                      pstButton->width() - 8);
        }
        QGroupBox *pstBox = Widget<QGroupBox>("gb_pwdDemand");
        // The group box's title must be narrower than the box itself.
        EXPECT_LT(pstBox->fontMetrics().horizontalAdvance(pstBox->title()), pstBox->width());
        SaveGrab(m_pstDialog.get(), QLatin1String(stLanguage.pscFile));
        // The dialog is hidden before the next language, whose pass replaces it with a new one.
        m_pstDialog->hide();
    }
}

}  // namespace
