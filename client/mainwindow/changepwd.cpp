/*
 * Runs the dialog that changes the SSL VPN account password. initInput puts the three password
 * edits and both buttons under this object's eventFilter. on_pb_ok_clicked drives each try:
 * localRefusal checks the entries, fillRequest packs them into a zeroed PwdModifyRequest and
 * ProcessSslPwdModify sends it. The status and key that come back decide between accepting the
 * dialog, filling the four requirement labels through policyLines and showPolicyLines, or a box
 * with the engine's text. The static helpers keep no state and need no dialog.
 */
#include "client/mainwindow/changepwd.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

#include <cstring>

#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/core/window_texts.h"
#include "servicelink/engine_requests.h"
#include "ui_changepwd.h"

using namespace WindowTexts;

namespace {

// The edits count characters, so this matches the byte limit only for ASCII; passwordFits catches
// the wider letters.
constexpr int kPasswordMaxLength = 127;
constexpr int kLabelDescentRoom = 2;
// A password field of the records holds this many bytes before its terminator.
constexpr int kPasswordMaxBytes = static_cast<int>(sizeof(PwdModifyRequest::oldPassword)) - 1;
// kPasswordMaxBytes is taken from one record but applied to every password field; if any of these
// fields changes size, the build stops here.
static_assert(sizeof(PwdModifyRequest::oldPassword) == sizeof(SslLoginRequest::password) &&
                  sizeof(PwdModifyRequest::oldPassword) == sizeof(IpsecLoginRequest::password) &&
                  sizeof(PwdModifyRequest::oldPassword) == sizeof(SessionEntry::Password),
              "one rule for every password field");

// The engine's refusal keys for a weak password, each compared whole by policyLines. The low key
// gives a complexity line without a number; the other two give the user-name rule and a numbered
// complexity line.
const char kKeyWeakLow[] = "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_ISLOW_ERROR";
const char kKeyWeakMiddle[] =
    "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_ISMIDDLE_ERROR";
const char kKeyWeakHigh[] =
    "/RETURN_AUTH_NORMAL_MSGCODE/AUTH_NORMAL_MSGCODE_MODIFYPWD_ISHIGH_ERROR";

}  // namespace

ChangePwd::ChangePwd(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui::ChangePwd>()) {
    m_pstUi->setupUi(this);
    // The client's font draws its descenders below the descent it reports: the labels that are
    // laid out at the height of their text keep room under their last line.
    for (QLabel *pstLabel :
         {m_pstUi->l_tip, m_pstUi->lb_pwd1, m_pstUi->lb_pwd2, m_pstUi->lb_pwd3, m_pstUi->lb_pwd4}) {
        pstLabel->setContentsMargins(0, 0, 0, kLabelDescentRoom);
    }
    // Freezes the dialog at the size it has after setupUi and the margins above, so the user
    // cannot resize it.
    setFixedSize(size());
}

ChangePwd::~ChangePwd() = default;

void ChangePwd::initInput() {
    for (QLineEdit *pstEdit : {m_pstUi->le_oldPwd, m_pstUi->le_newPwd, m_pstUi->le_confirmPwd}) {
        pstEdit->setEchoMode(QLineEdit::Password);
        pstEdit->installEventFilter(this);
        pstEdit->setMaxLength(kPasswordMaxLength);
        Util::setNoChineseValidator(pstEdit);
        // Without a context menu, Copy and Paste cannot be reached by a right click past the event
        // filter.
        pstEdit->setContextMenuPolicy(Qt::NoContextMenu);
    }
    // The buttons are filtered too, so Left and Right also work while a button has focus.
    m_pstUi->pb_cancel->installEventFilter(this);
    m_pstUi->pb_ok->installEventFilter(this);
}

void ChangePwd::retranslateTexts() {
    m_pstUi->l_oldPwd->setText(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_OLDPWD"));
    m_pstUi->l_newPwd->setText(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_NEWPWD"));
    m_pstUi->l_confirmPwd->setText(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_CONFIRMPWD"));
    m_pstUi->l_tip->setText(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_TIPS"));
    m_pstUi->gb_pwdDemand->setTitle(Text("/UI_CHANGEPWD/UI_CHANGEPWD_GROUPBOX_PWDDEMAND"));
    m_pstUi->pb_cancel->setText(Text("/UI_CHANGEPWD/UI_CHANGEPWD_PUSHBUTTON_CANCEL"));
    m_pstUi->pb_ok->setText(Text("/UI_CHANGEPWD/UI_CHANGEPWD_PUSHBUTTON_OK"));
    setWindowTitle(Text("/UI_CHANGEPWD/UI_CHANGEPWD_TITLE"));
}

void ChangePwd::initToolTips() {
    m_pstUi->le_oldPwd->setToolTip(Text("/UI_CHANGEPWD/UI_CHANGEPWD_OLDPWD_TOOLTIP"));
    m_pstUi->le_newPwd->setToolTip(Text("/UI_CHANGEPWD/UI_CHANGEPWD_NEWPWD_TOOLTIP"));
    m_pstUi->le_confirmPwd->setToolTip(Text("/UI_CHANGEPWD/UI_CHANGEPWD_CONFIRMPWD_TOOLTIP"));
}

bool ChangePwd::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    const bool bEdit = pstWatched == m_pstUi->le_oldPwd || pstWatched == m_pstUi->le_newPwd ||
                       pstWatched == m_pstUi->le_confirmPwd;
    const bool bButton = pstWatched == m_pstUi->pb_cancel || pstWatched == m_pstUi->pb_ok;
    if (!bEdit && !bButton) {
        return QDialog::eventFilter(pstWatched, pstEvent);
    }
    if (pstEvent->type() == QEvent::KeyPress) {
        const auto *pstKey = static_cast<QKeyEvent *>(pstEvent);
        if (pstKey->key() == Qt::Key_Left) {
            if (m_pstUi->pb_ok->hasFocus()) {
                m_pstUi->pb_cancel->setFocus(Qt::OtherFocusReason);
            }
            // The arrow is consumed in every case, so in an edit it never moves the text cursor.
            // Focus moves only from OK to Cancel, never further.
            return true;
        }
        if (pstKey->key() == Qt::Key_Right) {
            if (m_pstUi->pb_cancel->hasFocus()) {
                m_pstUi->pb_ok->setFocus(Qt::OtherFocusReason);
            }
            return true;
        }
        // Copy and Paste are blocked only in the edits; on a button the shortcut passes on.
        if (bEdit &&
            (pstKey->matches(QKeySequence::Copy) || pstKey->matches(QKeySequence::Paste))) {
            return true;
        }
    } else if (bEdit && pstEvent->type() == QEvent::MouseButtonRelease &&
               static_cast<QMouseEvent *>(pstEvent)->button() == Qt::MiddleButton) {
        // The middle-button release is where the selection gets pasted.
        return true;
    }
    return QDialog::eventFilter(pstWatched, pstEvent);
}

void ChangePwd::closeEvent(QCloseEvent *pstEvent) {
    Q_UNUSED(pstEvent);
    if (UIContext::instance()->isFirstLogin()) {
        reject();
    } else {
        // The close under way hides the dialog; its exec() then returns Rejected.
        close();
    }
}

bool ChangePwd::allFieldsFilled(const QString &strOld, const QString &strNew,
                                const QString &strConfirm) {
    return !strOld.isEmpty() && !strNew.isEmpty() && !strConfirm.isEmpty();
}

bool ChangePwd::newPasswordsMatch(const QString &strNew, const QString &strConfirm) {
    return strNew == strConfirm;
}

// The checks run in the order below, and the first failure wins: an empty old password with
// unequal new ones gives the empty-field key. Old "abc" with new and confirm "abd" gives null. A
// new password of 64 letters "é" (64 characters, 128 bytes) passes the edit but gives
// kPasswordTooLongKey.
const char *ChangePwd::localRefusal(const QString &strOld, const QString &strNew,
                                    const QString &strConfirm) {
    if (!allFieldsFilled(strOld, strNew, strConfirm)) {
        return "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_EMPTY";
    }
    if (!newPasswordsMatch(strNew, strConfirm)) {
        return "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_UNEQUAL";
    }
    if (strOld == strNew) {
        return "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_NEWOLDPW_SAME";
    }
    // An empty new password could even be taken by the gateway for the one asked for.
    if (!passwordFits(strOld) || !passwordFits(strNew)) {
        return kPasswordTooLongKey;
    }
    return nullptr;
}

const char ChangePwd::kPasswordTooLongKey[] = "/UI_CHANGEPWD/UI_CHANGEPWD_PWD_TOO_LONG";

bool ChangePwd::passwordFits(const QString &strPassword) {
    return Util::utf8LengthWithin(strPassword, kPasswordMaxBytes);
}

void ChangePwd::fillRequest(const QString &strOld, const QString &strNew,
                            PwdModifyRequest *pstRequest) {
    // Zeroing first leaves every byte that the two texts do not fill at zero, whatever the stack
    // held.
    std::memset(pstRequest, 0, sizeof(*pstRequest));
    TextFieldSet(pstRequest->oldPassword, strOld);
    TextFieldSet(pstRequest->newPassword, strNew);
}

// Works on a copy, so the template keeps its text. Example: "at least 0 characters" with 8 gives
// "at least 8 characters". Every '0' is replaced, so a template may hold no other zero digit.
QString ChangePwd::withNumber(const QString &strTemplate, qint64 llNumber) {
    return QString(strTemplate).replace(QLatin1Char('0'), QString::number(llNumber));
}

// Example: a middle key with minLength 8, maxLength 20, differFromUser 1 and mixedCase 2 gives the
// length lines with 8 and 20, the INVALD line, and the complexity line with 3.
QStringList ChangePwd::policyLines(const QByteArray &baKey, const PasswordPolicy &stPolicy) {
    const bool bLow = baKey == kKeyWeakLow;
    if (!bLow && baKey != kKeyWeakMiddle && baKey != kKeyWeakHigh) {
        return {};
    }
    QStringList lstLines;
    // The two length lines come first for all three keys, and each branch adds two more, so a
    // non-empty result always has four lines.
    lstLines << withNumber(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_MINLEN"), stPolicy.minLength)
             << withNumber(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_MAXLEN"), stPolicy.maxLength);
    if (bLow) {
        lstLines << Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_COMPLEXITY_LOW") << QStringLiteral(" ");
        return lstLines;
    }
    // Only a value of exactly 1 picks the INVALD text.
    lstLines << (stPolicy.differFromUser == 1
                     ? Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_USE_PSWD_SAME_INVALD")
                     : Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_USE_PSWD_SAME"));
    // In 64 bits: the gateway's word may be the largest int32.
    lstLines << withNumber(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_COMPLEXITY"),
                           static_cast<qint64>(stPolicy.mixedCase) + 1);
    return lstLines;
}

void ChangePwd::on_pb_cancel_clicked() {
    reject();
}

void ChangePwd::on_pb_ok_clicked() {
    const QString strOld = m_pstUi->le_oldPwd->text();
    const QString strNew = m_pstUi->le_newPwd->text();
    const char *pscRefusal = localRefusal(strOld, strNew, m_pstUi->le_confirmPwd->text());
    // A local refusal shows its text and keeps the dialog open with the entries as typed; nothing
    // is sent.
    if (pscRefusal != nullptr) {
        showBox(Text(pscRefusal));
        return;
    }
    PwdModifyRequest stRequest;
    fillRequest(strOld, strNew, &stRequest);
    PasswordPolicy stPolicy;
    std::memset(&stPolicy, 0, sizeof(stPolicy));
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // A nonzero return means the engine gave no answer: the time-out text is shown and the dialog
    // stays open.
    if (ProcessSslPwdModify(&stRequest, acKey, &iStatus, &stPolicy) != 0) {
        showBox(OvertimeText());
        return;
    }
    // Only status 1 is success, and accept() ends exec() with Accepted.
    if (iStatus == 1) {
        accept();
        return;
    }
    // Any other status is a refusal. A weak-password key fills the labels before the tip box,
    // which stays open until OK.
    const QStringList lstLines = policyLines(TextFieldBytes(acKey), stPolicy);
    if (!lstLines.isEmpty()) {
        showPolicyLines(lstLines);
        showBox(Text("/UI_CHANGEPWD/UI_CHANGEPWD_LABEL_TIP"));
        return;
    }
    // Any other refusal shows the engine's own text and then clears the labels, so rules from an
    // earlier weak-password refusal do not stay on screen.
    showBox(KeyText(acKey));
    showPolicyLines({});
}

void ChangePwd::showPolicyLines(const QStringList &lstLines) {
    QLabel *const apstLabels[] = {m_pstUi->lb_pwd1, m_pstUi->lb_pwd2, m_pstUi->lb_pwd3,
                                  m_pstUi->lb_pwd4};
    // Sets all four labels: lines past the fourth are dropped and a missing line clears its label.
    for (int i = 0; i < 4; ++i) {
        apstLabels[i]->setText(i < lstLines.size() ? lstLines[i] : QString());
    }
}

void ChangePwd::showBox(const QString &strText) {
    const GlobalTexts stTexts = LanguageSetting::instance()->globalTexts();
    UiMessage stBox;
    stBox.eKind = UiMessage::Kind::Information;
    stBox.strTitle = stTexts.warning;
    stBox.strText = strText;
    stBox.vecButtons = {{stTexts.ok, QMessageBox::AcceptRole}};
    stBox.pstParent = this;
    (void)UiMessageShow(stBox);
}
