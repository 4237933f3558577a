/*
 * Runs the L2TP/IPSec login dialog. It reads the current IPSec profile and session entry to fill
 * its widgets; on login it gathers those widgets into IpsecLoginRecords and LoginKeyRecords
 * fields, sends the request and follows the engine's statuses until one ends the login. Private
 * holds the profile record, the certificate identifiers that run parallel to the combo box's rows,
 * and the password edit's typed and touched flags, which decide whether a remembered password is
 * cleared, sent or kept. If the profile read fails, profileRead stays false and the login slot
 * returns without sending. The send and the status loop run under one EngineTurnHold, and every
 * box is shown only after that hold is released.
 */
#include "client/mainwindow/loginkeyipsecui.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QMouseEvent>

#include <cstring>

#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/current_connection.h"
#include "client/mainwindow/engine_certificates.h"
#include "client/mainwindow/ipsec_login_records.h"
#include "client/mainwindow/loginkey_records.h"
#include "servicelink/engine_exchange.h"
#include "servicelink/engine_requests.h"
#include "ui_loginkeyipsecui.h"

using namespace WindowTexts;
using namespace IpsecLoginRecords;

namespace {

// A byte limit for the UTF-8 user name, checked in on_le_username_textChanged; setMaxLength takes
// it as a count of characters, which is a looser bound.
constexpr int kUserNameMaxBytes = 255;
constexpr int kPasswordMaxLength = 127;
constexpr int kServerAddressMaxLength = 127;

}  // namespace

// certificateIds[i] is the identifier for row i of cb_CertList; both are cleared and refilled
// together. passwordEdited is set by any typed change and never reset, and passwordTouched is set
// by the first mouse press into the password edit.
struct LoginKeyIPSECUI::Private {
    std::unique_ptr<IPSecProfileRecord> profileRecord;
    QStringList certificateIds;
    bool certificateMode = false;
    bool profileRead = false;
    bool passwordEdited = false;
    bool passwordTouched = false;
    QString lastUserName;
};

LoginKeyIPSECUI::LoginKeyIPSECUI(QWidget *pstParent)
    : basewidget(pstParent),
      m_pstUi(std::make_unique<Ui::LoginKeyIPSECUI>()),
      m_pstPrivate(std::make_unique<Private>()) {
    m_pstUi->setupUi(this);
    m_pstPrivate->profileRecord = std::make_unique<IPSecProfileRecord>();
    // Zeroed so that its text fields read as empty until readProfile fills them. profileRecord()
    // hands out a pointer into this record, which lives as long as the dialog.
    std::memset(m_pstPrivate->profileRecord.get(), 0, sizeof(IPSecProfileRecord));
    setWindowModality(Qt::WindowModal);
}

LoginKeyIPSECUI::~LoginKeyIPSECUI() = default;

QStringList LoginKeyIPSECUI::certificateIds() const {
    return m_pstPrivate->certificateIds;
}
bool LoginKeyIPSECUI::certificateMode() const {
    return m_pstPrivate->certificateMode;
}
bool LoginKeyIPSECUI::passwordEdited() const {
    return m_pstPrivate->passwordEdited;
}
const IPSecProfileRecord *LoginKeyIPSECUI::profileRecord() const {
    return m_pstPrivate->profileRecord.get();
}

// ---- Set-up ---------------------------------------------------------------------------------

void LoginKeyIPSECUI::initUi() {
    basewidget::initUi();
    // This fixes the dialog at the size setupUi gave it.
    setFixedSize(size());
    // The certificate widgets start hidden and are shown only for a profile in certificate mode.
    m_pstUi->l_certificate->hide();
    m_pstUi->cb_CertList->hide();
    m_pstUi->tb_refreshCertificate->hide();

    // Without a profile the form shows, but its login button does nothing.
    if (!readProfile()) {
        Log(kLogError, QStringLiteral("[Init IPSEC buf faild!]"));
        return;
    }
    m_pstPrivate->profileRead = true;
    if (CertificateMode(*m_pstPrivate->profileRecord)) {
        m_pstUi->l_certificate->show();
        m_pstUi->cb_CertList->show();
        m_pstUi->tb_refreshCertificate->show();
        m_pstPrivate->certificateMode = true;
        // In any other mode the box stays empty, so at login its index is -1 and no certificate is
        // sent.
        fillCertificates(m_pstUi->cb_CertList);
    }
    // The shown gateway always comes from the profile, never from the session's last address.
    loadSession();
    Log(kLogDebug, QStringLiteral("[Init IPSEC of ui serverAddress][serverAddress is ") +
                       TextFieldText(m_pstPrivate->profileRecord->lnsServer) + QStringLiteral("]"));
    showGateway();

    // The button is connected only after a successful profile read.
    connect(m_pstUi->pb_login, SIGNAL(clicked()), this, SLOT(LoginKeyIPSECUI_Login()));
    // The main window's cancel of automatic login; a parent without it (a test's) gets none.
    QWidget *pstMain = parentWidget();
    // Checking for the signal by name first avoids Qt's run-time warning and the failed connect
    // for a parent that lacks it.
    if (pstMain != nullptr &&
        pstMain->metaObject()->indexOfSignal("signal_Main_DisAutoLogin(bool)") >= 0) {
        connect(pstMain, SIGNAL(signal_Main_DisAutoLogin(bool)), this,
                SLOT(LoginKeyIPSECUI_Change_AutoLogin_slot(bool)));
    }
}

void LoginKeyIPSECUI::initInput() {
    m_pstUi->le_password->setEchoMode(QLineEdit::Password);
    m_pstUi->le_password->setMaxLength(kPasswordMaxLength);
    m_pstUi->le_serverAddress->setMaxLength(kServerAddressMaxLength);
    m_pstUi->le_username->setMaxLength(kUserNameMaxBytes);
    Util::setNoChineseValidator(m_pstUi->le_password);
    m_pstUi->le_password->setContextMenuPolicy(Qt::NoContextMenu);
    // The filter blocks copy and paste and empties a remembered password on the first press.
    m_pstUi->le_password->installEventFilter(this);
}

void LoginKeyIPSECUI::retranslateTexts() {
    m_pstUi->l_certificate->setText(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_LABEL_CERTIFICATE"));
    m_pstUi->l_serverAddress->setText(
        Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_LABEL_SERVERADDRESS"));
    m_pstUi->gb_login->setTitle(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_GROUPBOX_LOGIN"));
    m_pstUi->l_username->setText(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_LABEL_USERNAME"));
    m_pstUi->l_password->setText(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_LABEL_PASSWORD"));
    m_pstUi->cb_autoLogin->setText(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_LABEL_AUTOLOGIN"));
    m_pstUi->cb_savePass->setText(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_CHECKBOX_SAVEPASS"));
    m_pstUi->pb_login->setText(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_PUSHBUTTON_LOGIN"));
    setWindowTitle(Text("/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_TITLE"));
}

void LoginKeyIPSECUI::initToolTips() {
    // One text for both: it asks for the account's name and password together.
    const QString strTip = Text("/UI_LOGINKEYIPSEC/UI_LOGINKEY_USERNAME_TOOLTIP");
    m_pstUi->le_username->setToolTip(strTip);
    m_pstUi->le_password->setToolTip(strTip);
}

void LoginKeyIPSECUI::applyCustomSkin() {
    applyCustomBanner(m_pstUi->sw_label);
}

bool LoginKeyIPSECUI::readProfile() {
    Log(kLogInfo, QStringLiteral("[IPSEC init buffer ][link name is ") + CurrentProfileFileName() +
                      QStringLiteral("]"));
    return ReadCurrentIpsecProfile(m_pstPrivate->profileRecord.get(), QString());
}

void LoginKeyIPSECUI::showGateway() {
    m_pstUi->le_serverAddress->setText(GatewayAddress(*m_pstPrivate->profileRecord));
}

// ---- Certificates, session entry ------------------------------------------------------------

void LoginKeyIPSECUI::fillCertificates(QComboBox *pstBox) {
    // This appends to both lists; the refresh clears them first, and initUi fills them once while
    // they are still empty.
    for (const EngineCertificate &stCertificate : ReadEngineCertificates()) {
        m_pstPrivate->certificateIds.append(stCertificate.strId);
        pstBox->addItem(stCertificate.strName);
    }
}

void LoginKeyIPSECUI::on_tb_refreshCertificate_clicked() {
    m_pstUi->cb_CertList->clear();
    m_pstPrivate->certificateIds.clear();
    fillCertificates(m_pstUi->cb_CertList);
    // The list opens at once so the user can pick from the refreshed entries.
    m_pstUi->cb_CertList->showPopup();
}

void LoginKeyIPSECUI::loadSession() {
    const SessionEntry *pstEntry = CurrentSession();
    // Without a session entry the fields keep their defaults; initUi still shows the gateway
    // afterwards.
    if (pstEntry == nullptr) {
        ShowBox(Text("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"));
        return;
    }
    if (pstEntry->RemPwd == 1) {
        m_pstUi->cb_savePass->setChecked(true);
        // The edit gets StoredSecretText's marker, not the stored password, and the flag only says
        // whether a password was stored. setText does not emit textEdited, so passwordEdited stays
        // false and the marker is never sent.
        m_pstUi->le_password->setText(
            StoredSecretText(!TextFieldBytes(pstEntry->Password).isEmpty()));
        m_pstUi->le_username->setText(TextFieldText(pstEntry->UserName));
    }
    if (pstEntry->AutoLogin == 1) {
        m_pstUi->cb_autoLogin->setChecked(true);
    }
    showGateway();
}

void LoginKeyIPSECUI::rememberSession(SessionEntry *pstEntry) {
    LoginKeyRecords::SessionFields stFields;
    stFields.iLinkType = pstEntry->ConnectionType;
    stFields.strProfileFileName = TextFieldText(pstEntry->ProfileName);
    stFields.bSavePassword = m_pstUi->cb_savePass->isChecked();
    stFields.bAutoLogin = m_pstUi->cb_autoLogin->isChecked();
    if (stFields.bSavePassword || stFields.bAutoLogin) {
        Log(kLogInfo, QStringLiteral("[IPSEC to remember user and pswd]"));
        stFields.strUserName = m_pstUi->le_username->text();
        // During a login an untyped password edit has already been cleared, so in that case the
        // entry keeps an empty password.
        stFields.strPassword = m_pstUi->le_password->text();
    } else {
        Log(kLogInfo, QStringLiteral("[IPSEC to clear user and pswd]"));
    }
    // The field is reset from the profile before it is read, so the session keeps the profile's
    // gateway even though the request took whatever the field showed before this.
    showGateway();
    stFields.strLastAddress = m_pstUi->le_serverAddress->text();
    LoginKeyRecords::FillSessionEntry(stFields, pstEntry);
    Log(kLogInfo, QStringLiteral("[IPSEC to remember server address][") + stFields.strLastAddress +
                      QStringLiteral("]"));
    StoreCurrentSession(pstEntry);
}

// ---- Fields ---------------------------------------------------------------------------------

void LoginKeyIPSECUI::on_cb_autoLogin_stateChanged(int state) {
    // Auto-login implies saving the password. Checking cb_savePass does not uncheck cb_autoLogin,
    // so the two slots cannot loop.
    if (state == Qt::Checked) {
        m_pstUi->cb_savePass->setChecked(true);
    }
}

void LoginKeyIPSECUI::on_cb_savePass_stateChanged(int state) {
    // Unchecking save-password also drops auto-login, which keeps the two boxes consistent from
    // either side.
    if (state == Qt::Unchecked) {
        m_pstUi->cb_autoLogin->setChecked(false);
    }
}

void LoginKeyIPSECUI::on_le_password_textEdited(QString text) {
    (void)text;
    // This is set by any user edit, including deleting the marker, but not by setText; nothing
    // here resets it.
    m_pstPrivate->passwordEdited = true;
}

void LoginKeyIPSECUI::on_le_username_textChanged(QString text) {
    // For text over 255 UTF-8 bytes, the last accepted text is restored. That restore emits
    // textChanged again with text that passes, so it recurses only one level. For example, 128
    // Chinese characters take 384 bytes and are rejected.
    if (Util::utf8LengthWithin(text, kUserNameMaxBytes)) {
        m_pstPrivate->lastUserName = text;
    } else {
        m_pstUi->le_username->setText(m_pstPrivate->lastUserName);
    }
}

void LoginKeyIPSECUI::LoginKeyIPSECUI_Change_AutoLogin_slot(bool flag) {
    m_pstUi->cb_autoLogin->setChecked(flag);
}

bool LoginKeyIPSECUI::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    if (pstWatched == m_pstUi->le_password) {
        switch (pstEvent->type()) {
            case QEvent::KeyPress: {
                auto *pstKey = static_cast<QKeyEvent *>(pstEvent);
                // Returning true consumes the event, so the edit never sees the copy or paste
                // shortcuts.
                if (pstKey->matches(QKeySequence::Copy) || pstKey->matches(QKeySequence::Paste)) {
                    return true;
                }
                break;
            }
            case QEvent::MouseButtonRelease:
                // The middle button pastes the selection on X11.
                if (static_cast<QMouseEvent *>(pstEvent)->button() == Qt::MiddleButton) {
                    return true;
                }
                break;
            case QEvent::MouseButtonPress:
                // The first press into a remembered password empties it for a new one.
                if (!m_pstPrivate->passwordTouched && !m_pstUi->le_password->text().isEmpty()) {
                    m_pstUi->le_password->clear();
                }
                m_pstPrivate->passwordTouched = true;
                break;
            default:
                break;
        }
    }
    return QDialog::eventFilter(pstWatched, pstEvent);
}

// ---- The login ------------------------------------------------------------------------------

bool LoginKeyIPSECUI::bothHidden() const {
    const QWidget *pstMain = parentWidget();
    // True only when this dialog is hidden and the parent is absent or hidden, which is the state
    // the login puts both windows in.
    return (pstMain == nullptr || pstMain->isHidden()) && isHidden();
}

void LoginKeyIPSECUI::LoginKeyIPSECUI_Login() {
    // Counts the calls of this slot under way; the guard's destructor lowers the count on every
    // return path, the early ones included.
    ++m_iLoginDepth;
    struct DepthGuard {
        int &iDepth;
        ~DepthGuard() { --iDepth; }
    } stGuard{m_iLoginDepth};

    // Only an automatic login gets here without a profile (the button is not connected then):
    // its gateway and account would go out empty. The read's box has said why.
    if (!m_pstPrivate->profileRead) {
        Log(kLogError, QStringLiteral("[IPSEC login][the profile was not read, nothing sent]"));
        // An automatic login may have hidden the main window, so it is shown again rather than
        // leaving the user with no window.
        if (parentWidget() != nullptr && parentWidget()->isHidden()) {
            parentWidget()->show();
        }
        return;
    }

    // Emitted before the checks, so the auto-login state goes out even when the login is refused
    // below.
    emit signal_AutoFlag(m_pstUi->cb_autoLogin->isChecked());
    QWidget *pstMain = parentWidget();
    // Both windows are hidden only when both are showing; otherwise they are left as they are.
    if (pstMain != nullptr && !pstMain->isHidden() && !isHidden()) {
        pstMain->hide();
        hide();
    }

    const bool bCertificateMode = m_pstPrivate->certificateMode;
    const char *pscRefusal = nullptr;
    // In certificate mode the password belongs to the certificate and must be filled too. The
    // check reads the edit's text, so an untyped remembered-password marker passes here.
    if (m_pstUi->le_username->text().trimmed().isEmpty() ||
        m_pstUi->le_password->text().trimmed().isEmpty() ||
        (bCertificateMode && m_pstUi->cb_CertList->currentText().trimmed().isEmpty())) {
        pscRefusal = bCertificateMode ? "/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_CERT_PWD_EMPTY"
                                      : "/UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_USERPWD_EMPTY";
    } else if (!ChangePwd::passwordFits(m_pstUi->le_password->text())) {
        pscRefusal = ChangePwd::kPasswordTooLongKey;
    }
    if (pscRefusal != nullptr) {
        Util::showError(Text(pscRefusal), QString(), -1);
        // Both windows are shown again only when the login itself hid them.
        if (bothHidden()) {
            if (pstMain != nullptr) {
                pstMain->show();
            }
            show();
        }
        return;
    }

    const QString strFileName = CurrentProfileFileName();
    RememberCurrentConnection();
    Log(kLogDebug, QStringLiteral("[IPSEC to remeber    last connect name ][connect name is ") +
                       strFileName + QStringLiteral("]"));

    SessionEntry stEntry{};
    // The entry starts value-initialised to zero here. FillSessionEntry zeroes it again and takes
    // the type and profile name back from stFields, which rememberSession reads from these two
    // fields.
    stEntry.ConnectionType = UIContext::instance()->linkType();
    TextFieldSet(stEntry.ProfileName, strFileName);

    LoginFields stFields;
    stFields.bSavePassword = m_pstUi->cb_savePass->isChecked();
    stFields.strGateway = m_pstUi->le_serverAddress->text();
    stFields.strUserName = m_pstUi->le_username->text();
    stFields.strPassword = m_pstUi->le_password->text();
    stFields.bPasswordEdited = m_pstPrivate->passwordEdited;
    stFields.strProfileFileName = strFileName;
    const int iCertificate = m_pstUi->cb_CertList->currentIndex();
    // The bounds check means an empty box (index -1) or a row without an identifier sends no
    // certificate.
    if (iCertificate >= 0 && iCertificate < m_pstPrivate->certificateIds.size()) {
        stFields.bCertificateChosen = true;
        stFields.strCertificateId = m_pstPrivate->certificateIds.at(iCertificate);
        Log(kLogDebug, QStringLiteral("[IPSEC send the login cert name][cert name is ") +
                           stFields.strCertificateId + QStringLiteral("]"));
    }
    if (!m_pstPrivate->passwordEdited) {
        // Untyped, the edit holds at most the remembered-password marker, which goes nowhere
        // and is not remembered either.
        Log(kLogDebug, QStringLiteral("[IPSEC pswd is not changed]"));
        // The clear comes after the fields were copied, and bPasswordEdited is false, so the
        // request carries no password either way.
        m_pstUi->le_password->clear();
    }
    IpsecLoginRequest stRequest;
    FillLoginRequest(stFields, &stRequest);
    // The session entry is stored before the send, so it is written even when the send or the
    // login then fails.
    rememberSession(&stEntry);

    // The login's send and its statuses are one exchange on the engine connection: no other
    // request may come between them, and no box may open before it has ended (the box's own loop
    // could start one).
    bool bSent = false;
    StatusStep eEnd = StatusStep::TIMED_OUT;
    char acKey[kKeyLen] = {};
    {
        EngineTurnHold stHold("[IPSEC login]");
        // A hold that is not obtained counts the same as a failed send.
        bSent = stHold.Held() && ProcessIpsecLogin(&stRequest) == 0;
        if (bSent) {
            // This is emitted once the request is sent, before any status arrives, not when the
            // tunnel comes up.
            emit signal_setLoginSuccessIPSEC(true);
            eEnd = followStatuses(acKey);
        }
    }
    if (!bSent) {
        Log(kLogError, QStringLiteral("[IPSEC get login ret is failed!]"));
        // The box opens only after the hold's scope has closed, so the exchange is already over.
        ShowBox(OvertimeText());
        if (bothHidden()) {
            if (pstMain != nullptr) {
                pstMain->show();
            }
            m_pstUi->le_username->clear();
            m_pstUi->le_password->clear();
            show();
        }
        return;
    }
    switch (eEnd) {
        case StatusStep::CONNECTED:
            Util::showBubble(KeyText(acKey));
            break;
        case StatusStep::REFUSED:
            endFailed(KeyText(acKey));
            break;
        // followStatuses loops on NEXT and never returns it; it is listed here so that every
        // enumerator reaches a case.
        case StatusStep::NEXT:
        case StatusStep::TIMED_OUT:
            endFailed(Text("UI_LOGINKEYIPSEC/UI_LOGINKEYIPSEC_CONNECT_TIMEOUT"));
            break;
    }
}

StatusStep LoginKeyIPSECUI::followStatuses(char *pscLastKey) {
    // The engine answers every status within the reply wait, but nothing bounds how many it
    // sends: a login that goes on past its deadline is ended as one that timed out.
    const QDeadlineTimer stDeadline(LoginDeadlineMs());
    for (;;) {
        // Each receive gets a freshly zeroed key, so the key handed out is only that of the status
        // that ended the loop.
        char acKey[kKeyLen] = {};
        int32_t iContinue = 0;
        int32_t iDone = 0;
        const uint32_t uiReceived = ProcessIpsecLoginReceive(acKey, &iContinue, &iDone);
        if (uiReceived == 0) {
            Log(kLogDebug, QStringLiteral("[IPSEC LogInRecv receive the MsgCode][MsgCode is ") +
                               QString::fromLocal8Bit(TextFieldBytes(acKey, kKeyLen)) +
                               QStringLiteral("]"));
        }
        const StatusStep eStep =
            NextStatusStep(uiReceived, iContinue, iDone, stDeadline.hasExpired());
        if (eStep == StatusStep::NEXT) {
            continue;
        }
        // A status that came but gives TIMED_OUT can only mean the deadline passed; a failed
        // receive is not logged here.
        if (eStep == StatusStep::TIMED_OUT && uiReceived == 0) {
            Log(kLogWarn, QStringLiteral("[IPSEC login deadline passed]"));
        }
        // pscLastKey must hold kKeyLen bytes; the caller passes a buffer of exactly that size.
        std::memcpy(pscLastKey, acKey, kKeyLen);
        return eStep;
    }
}

void LoginKeyIPSECUI::endFailed(const QString &strText) {
    // The box comes first; only after it returns are the account fields cleared and the dialog
    // shown again for another try.
    ShowBox(strText);
    emit signal_setMainShow(true);
    m_pstUi->le_username->clear();
    m_pstUi->le_password->clear();
    show();
}
