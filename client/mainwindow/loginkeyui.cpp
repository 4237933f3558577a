/*
 * The SSL login form. initUi reads the current SSL profile and fills a gateway combo box whose
 * popup is a list widget of MComboboxItem rows. It then restores the session entry and picks one
 * of three authentication pages by the context's auth type. A click validates the page, and
 * sslLogin builds the request, remembers the session, asks the engine for a link, sends the login
 * and passes the status to handleLoginStatus. That handler branches to the tunnel start, first
 * login, dynamic code, certificate warning or failure; the dynamic code and an accepted warning
 * feed back into the chain. In plug-in mode the form only answers the main window's signal_DoLogin
 * with a plug-in login whose result goes to the plug-in channel.
 */
#include "client/mainwindow/loginkeyui.h"
#include "client/core/window_texts.h"

#include <QAbstractItemView>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QSysInfo>

#include <cstring>

#include "client/core/language_setting.h"
#include "client/core/mcombobox_item.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/mainwindow/certificatedialog.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/current_connection.h"
#include "client/mainwindow/dynamictokentodedialog.h"
#include "client/mainwindow/engine_certificates.h"
#include "client/mainwindow/list_styles.h"
#include "client/mainwindow/loginkey_records.h"
#include "client/mainwindow/plugin_answers.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/engine_requests.h"
#include "servicelink/plugin_channel.h"
#include "ui_loginkeyui.h"

using namespace WindowTexts;
using namespace LoginKeyRecords;

namespace {

// The source name given with the form's boxes and to the profile read.
const char kCategory[] = "LoginKeyUI";
// A limit in UTF-8 bytes. setMaxLength caps characters, so on_le_username_textChanged also reverts
// any text whose UTF-8 form goes over it.
constexpr int kUserNameMaxBytes = 255;
// Applies to both password edits, the account password and the certificate password.
constexpr int kPasswordMaxLength = 127;

// The window (and banner) size by language.
struct LanguageSize {
    int iLcid;
    int iWidth;
    int iHeight;
    int iBannerHeight;  // 0: the banner keeps its size
};
// retranslateTexts looks the current language up by iLcid; a language not in the table gets
// kOtherLanguageSize.
const LanguageSize kLanguageSizes[] = {
    {1031, 430, 320, 0},   {1034, 480, 332, 108}, {1049, 480, 332, 108},
    {1036, 500, 336, 113}, {1040, 410, 314, 0},   {2070, 550, 348, 125},
};
const LanguageSize kOtherLanguageSize = {0, 400, 314, 0};

}  // namespace

// The form's state that the tests read through the accessors below.
struct LoginKeyUI::Private {
    // A QPointer, so the destructor's delete finds null if the list has already gone.
    QPointer<QListWidget> gatewayListView;
    QString currentGateway;
    // Parallel to the rows of the certificate box filled last: row i of the box has identifier i
    // here. sslLogin relies on this when it maps the box's current index to an identifier.
    QStringList certificateIds;
    // Set only by an accepted certificate warning and reset by the next sslLogin, so it covers one
    // request.
    bool skipDeviceCaCheck = false;
    // Set from textEdited, which fires for typing but not for setText. The remembered-password
    // marker that loadSession puts in the edit therefore leaves this false.
    bool passwordEdited = false;
    // Becomes true on the first mouse press into the password edit, so only that first press
    // clears a remembered marker.
    bool passwordTouched = false;
    // Filled by the dynamic-code dialog's signal before handleDynamicCode reads it.
    QString dynamicCode;
    std::unique_ptr<SSLProfileRecord> profileRecord;
    // The texts of the gateway rows, in the order of the list's items, so a text's index here is
    // also its item's index.
    QStringList gatewayRows;
    // The last user name within the byte limit, put back when an edit goes over it.
    QString lastUserName;
};

LoginKeyUI::LoginKeyUI(QWidget *pstParent)
    : basewidget(pstParent),
      m_pstUi(std::make_unique<Ui::LoginKeyUI>()),
      m_pstPrivate(std::make_unique<Private>()) {
    m_pstUi->setupUi(this);
    // Created without a parent; the destructor deletes it.
    m_pstPrivate->gatewayListView = new QListWidget();
    m_pstPrivate->profileRecord = std::make_unique<SSLProfileRecord>();
    // The profile record starts zeroed, so its fields are defined before readProfile fills them.
    std::memset(m_pstPrivate->profileRecord.get(), 0, sizeof(SSLProfileRecord));
    setWindowModality(Qt::WindowModal);
}

LoginKeyUI::~LoginKeyUI() {
    // The rows go with the list, whether the combo box took it over or not.
    delete m_pstPrivate->gatewayListView.data();
}

QListWidget *LoginKeyUI::gatewayListView() const {
    return m_pstPrivate->gatewayListView;
}
QString LoginKeyUI::currentGateway() const {
    return m_pstPrivate->currentGateway;
}
QStringList LoginKeyUI::certificateIds() const {
    return m_pstPrivate->certificateIds;
}
QStringList LoginKeyUI::gatewayRows() const {
    return m_pstPrivate->gatewayRows;
}
QString LoginKeyUI::dynamicCode() const {
    return m_pstPrivate->dynamicCode;
}
bool LoginKeyUI::skipDeviceCaCheck() const {
    return m_pstPrivate->skipDeviceCaCheck;
}
const SSLProfileRecord *LoginKeyUI::profileRecord() const {
    return m_pstPrivate->profileRecord.get();
}

// ---- Set-up ---------------------------------------------------------------------------------

void LoginKeyUI::initUi() {
    basewidget::initUi();
    // The parent is expected to be the main window; a parent without its signals gets no
    // connection to them.
    QWidget *pstMain = parentWidget();
    // The main window's two signals; a parent without them (a test's) gets no connection.
    const auto fnHasSignal = [pstMain](const char *pscSignature) {
        return pstMain != nullptr && pstMain->metaObject()->indexOfSignal(pscSignature) >= 0;
    };
    // In plug-in mode the form connects only the plug-in login. It reads no profile, builds no
    // gateway list and restores no session.
    if (PluginMode()) {
        if (fnHasSignal("signal_DoLogin()")) {
            connect(pstMain, SIGNAL(signal_DoLogin()), this, SLOT(LoginKeyUI_Plugin_Login()));
        }
        return;
    }
    if (fnHasSignal("signal_Main_DisAutoLogin(bool)")) {
        connect(pstMain, SIGNAL(signal_Main_DisAutoLogin(bool)), this,
                SLOT(LoginKeyUI_Change_AutoLogin_slot(bool)));
    }

    QListWidget *pstList = m_pstPrivate->gatewayListView;
    pstList->setResizeMode(QListView::Adjust);
    // The combo box shows the list widget's model and view, so every row is an MComboboxItem
    // widget placed by addGatewayItem.
    m_pstUi->cb_ipAddress->setModel(pstList->model());
    m_pstUi->cb_ipAddress->setView(pstList);
    // The filter refreshes the gateway delays when the box is pressed and blocks copy and paste in
    // the password edits.
    m_pstUi->cb_ipAddress->installEventFilter(this);
    m_pstUi->cb_ipAddress->setStyleSheet(QString::fromLatin1(
        QSysInfo::windowsVersion() != 0 ? ListStyles::kWindows : ListStyles::kLoginForm));

    // When the profile read fails, the gateway list, session, auth page and button connections are
    // all skipped.
    if (!readProfile()) {
        return;
    }
    // The gateway list comes before loadSession, because loadSession may overwrite row 0's text
    // with the profile's default gateway.
    initGatewayList();
    loadSession();
    showAuthPage(UIContext::instance()->authType());

    connect(m_pstUi->pb_login_SSL, SIGNAL(clicked()), this, SLOT(LoginKeyUI_Login_click()));
    connect(m_pstUi->tb_refreshCertificate, SIGNAL(clicked()), this,
            SLOT(LoginKeyUI_Certificate_Refresh()));
}

void LoginKeyUI::initInput() {
    m_pstUi->le_password->setEchoMode(QLineEdit::Password);
    if (!PluginMode()) {
        // The user-name limit applies outside plug-in mode only, like the byte check in
        // on_le_username_textChanged.
        m_pstUi->le_username->setMaxLength(kUserNameMaxBytes);
    }
    // Both password edits get no context menu, the validator and the event filter, which blocks
    // copy and paste.
    for (QLineEdit *pstEdit : {m_pstUi->le_password, m_pstUi->le_cerPassword}) {
        pstEdit->setMaxLength(kPasswordMaxLength);
        pstEdit->setContextMenuPolicy(Qt::NoContextMenu);
        Util::setNoChineseValidator(pstEdit);
        pstEdit->installEventFilter(this);
    }
}

void LoginKeyUI::retranslateTexts() {
    const int iLcid = LanguageSetting::instance()->currentLanguage();
    LanguageSize stSize = kOtherLanguageSize;
    for (const LanguageSize &stRow : kLanguageSizes) {
        if (stRow.iLcid == iLcid) {
            stSize = stRow;
        }
    }
    setFixedSize(stSize.iWidth, stSize.iHeight);
    // The banner is resized only for rows with a nonzero iBannerHeight, as 151 states; other
    // languages keep its size.
    if (stSize.iBannerHeight != 0) {
        m_pstUi->sw_label->resize(stSize.iWidth, stSize.iBannerHeight);
    }
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_pstUi->groupBox->setTitle(Text("/UI_LOGINKEY/UI_LOGINKEY_GROUPBOX_LOGIN"));
    m_pstUi->l_serverAddress->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_LABEL_SERVERADDRESS"));
    m_pstUi->cb_Best->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_CHECKBOX_BEST"));
    m_pstUi->l_username->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_LABEL_USERNAME"));
    m_pstUi->l_password->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_LABEL_PASSWORD"));
    m_pstUi->cb_savePass->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_CHECKBOX_SAVEPASS"));
    m_pstUi->cb_autoLogin->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_CHECKBOX_AUTOLOGIN"));
    m_pstUi->l_certificate->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_LABEL_CERTIFICATE"));
    m_pstUi->l_cerPassword->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_LABEL_CERPASSWORD"));
    m_pstUi->l_certificateAnony->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_LABEL_CERTIFICATEANONY"));
    m_pstUi->pb_login_SSL->setText(Text("/UI_LOGINKEY/UI_LOGINKEY_PUSHBUTTON_LOGIN"));
    setWindowTitle(Text("/UI_LOGINKEY/UI_LOGINKEY_TITLE"));
}

void LoginKeyUI::initToolTips() {
    m_pstUi->le_username->setToolTip(Text("/UI_LOGINKEY/UI_LOGINKEY_USERNAME_TOOLTIP"));
    m_pstUi->le_password->setToolTip(Text("/UI_LOGINKEY/UI_LOGINKEY_PASSWORD_TOOLTIP"));
    m_pstUi->le_cerPassword->setToolTip(Text("/UI_LOGINKEY/UI_LOGINKEY_CERTPASSWORDTOOLTIP"));
}

void LoginKeyUI::applyCustomSkin() {
    applyCustomBanner(m_pstUi->sw_label);
}

bool LoginKeyUI::readProfile() {
    return ReadCurrentSslProfile(m_pstPrivate->profileRecord.get(), QString::fromLatin1(kCategory));
}
// ---- Gateways -------------------------------------------------------------------------------

void LoginKeyUI::initGatewayList() {
    Log(kLogInfo, QStringLiteral("[Into loginKey ui iP list init]"));
    const SSLProfileRecord &stProfile = *m_pstPrivate->profileRecord;
    // Checking cb_Best runs on_cb_Best_stateChanged, which disables the box and shows the
    // context's best gateway.
    if (stProfile.autoBest == 1) {
        m_pstUi->cb_Best->setChecked(true);
    }
    const GatewayChoice stChoice = ChooseGateway(stProfile, *UIContext::instance()->bestGateway());
    if (stChoice.bBest) {
        Log(kLogDebug, QStringLiteral("[Has no best gateway enable]"));
    } else {
        Log(kLogDebug, QStringLiteral("[Default gateway index][index is ") +
                           QString::number(stChoice.iDefaultIndex) + QStringLiteral("]"));
    }

    // Exactly one row comes from the profile. Its text becomes row 0's text, the current text and
    // the first entry of gatewayRows, so index 0 agrees in both lists.
    const QString strText = stChoice.text();
    // Through LoginKeyUI_IPName_Show this also sets currentGateway, the address that sslLogin
    // sends to the link select.
    LoginKeyUI_IPName_Show(strText, LINK_TYPE_SSL);
    addGatewayItem(strText, stChoice.iDelay);
    m_pstUi->cb_ipAddress->setItemText(0, strText);
    m_pstUi->cb_ipAddress->setCurrentText(strText);
    m_pstPrivate->gatewayRows.append(strText);

    Log(kLogDebug, QStringLiteral("[Ip is ") + stChoice.strHost + QStringLiteral("]"));
    Log(kLogDebug, QStringLiteral("[Port is ") + stChoice.strPort + QStringLiteral("]"));
    Log(kLogDebug,
        QStringLiteral("[Delay is ") + QString::number(stChoice.iDelay) + QStringLiteral("]"));
    Log(kLogInfo, QStringLiteral("[Out loginKey ui iP list init]"));
}

void LoginKeyUI::addGatewayItem(const QString &strText, int iDelay) {
    // The row widget has no parent; setItemWidget below hands it to the list.
    auto *pstRow = new MComboboxItem(strText, 3, iDelay, nullptr);
    // Picking a row in the popup calls LoginKeyUI_IPName_Show with that row's text.
    connect(pstRow, SIGNAL(signal_showItem(QString, LINK_TYPE)), this,
            SLOT(LoginKeyUI_IPName_Show(QString, LINK_TYPE)));
    // Only the item is added here; initGatewayList and LoginKeyUI_Refresh_IPList append the text
    // to gatewayRows next to it.
    QListWidget *pstList = m_pstPrivate->gatewayListView;
    auto *pstItem = new QListWidgetItem(pstList);
    pstItem->setSizeHint(pstRow->sizeHint());
    pstList->setItemWidget(pstItem, pstRow);
}

void LoginKeyUI::LoginKeyUI_IPName_Show(QString strText, LINK_TYPE eType) {
    (void)eType;
    // The combo box always shows its text in row 0, whichever row was picked, and the popup
    // closes.
    m_pstUi->cb_ipAddress->setItemText(0, strText);
    m_pstUi->cb_ipAddress->hidePopup();
    const int iTab = strText.indexOf(QLatin1Char('\t'));
    // currentGateway keeps the text before the first tab, e.g. "host:443\t20" gives "host:443";
    // text without a tab is kept whole.
    m_pstPrivate->currentGateway = iTab < 0 ? strText : strText.left(iTab);
}

int LoginKeyUI::LoginKeyUI_GetCurrentIpIndex(QString ipStr) {
    // An exact text match, -1 when the text has no row.
    return m_pstPrivate->gatewayRows.indexOf(ipStr);
}

void LoginKeyUI::LoginKeyUI_Refresh_IPList() {
    GatewayEntry astEntries[GATEWAY_MAX] = {};
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // A failed request leaves the entries zero: no row changes.
    (void)ProcessGetAllSiteInfo(acKey, &iStatus, astEntries);
    Log(kLogDebug,
        QStringLiteral("[LoginKeyUI refresh ip list result print start=========================]"));
    QListWidget *pstList = m_pstPrivate->gatewayListView;
    // Each gateway the engine lists either updates the delay of the row with the same text or
    // becomes a new row.
    for (const SiteGateway &stGateway : SiteGateways(astEntries)) {
        const int iIndex = LoginKeyUI_GetCurrentIpIndex(stGateway.strText);
        Log(kLogDebug,
            QStringLiteral("[Index is ") + QString::number(iIndex) + QStringLiteral("]"));
        // A new text gets a row and a gatewayRows entry together, which keeps the two lists'
        // indexes aligned.
        if (iIndex == -1) {
            addGatewayItem(stGateway.strText, stGateway.iDelay);
            m_pstPrivate->gatewayRows.append(stGateway.strText);
            Log(kLogDebug, QStringLiteral("[New ip is ") + stGateway.strText + QStringLiteral("]"));
            Log(kLogDebug, QStringLiteral("[New delay is ") + QString::number(stGateway.iDelay) +
                               QStringLiteral("]"));
            continue;
        }
        // The row is found by the gatewayRows index, which is valid only while both lists grow
        // together; qobject_cast gives null for any other widget.
        auto *pstRow = qobject_cast<MComboboxItem *>(pstList->itemWidget(pstList->item(iIndex)));
        if (pstRow != nullptr) {
            pstRow->setDelay(stGateway.iDelay);
        }
        Log(kLogDebug, QStringLiteral("[Old ip is ") + m_pstPrivate->gatewayRows.at(iIndex) +
                           QStringLiteral("]"));
        Log(kLogDebug, QStringLiteral("[Set delay is ") + QString::number(stGateway.iDelay) +
                           QStringLiteral("]"));
    }
    Log(kLogDebug,
        QStringLiteral("[loginKey ui refresh ip list result print end=========================]"));
}

void LoginKeyUI::LoginKeyUI_AutoBest_IPList(QStringList strList) {
    // Each entry is split at its last colon: "host:443:25" gives the text "host:443" and the delay
    // 25. Text without a colon gives a delay of 0, and a non-numeric tail gives 0 through toInt.
    for (const QString &strEntry : strList) {
        const int iColon = strEntry.lastIndexOf(QLatin1Char(':'));
        const QString strText = iColon < 0 ? strEntry : strEntry.left(iColon);
        const int iDelay = iColon < 0 ? 0 : strEntry.mid(iColon + 1).toInt();
        // These rows are added to the list only, not to gatewayRows.
        addGatewayItem(strText, iDelay);
    }
}

void LoginKeyUI::on_cb_Best_stateChanged(int state) {
    // State 0 (unchecked) lets the user pick a gateway; a checked box locks it.
    m_pstUi->cb_ipAddress->setEnabled(state == 0);
    if (state != 0) {
        const GatewayEntry *pstBest = UIContext::instance()->bestGateway();
        // The best gateway's address and port become row 0's text and currentGateway.
        LoginKeyUI_IPName_Show(
            TextFieldText(pstBest->address) + QStringLiteral(":") + QString::number(pstBest->port),
            LINK_TYPE_SSL);
    }
}

// ---- Session entry --------------------------------------------------------------------------

void LoginKeyUI::loadSession() {
    const SessionEntry *pstEntry = CurrentSession();
    // Without a session entry a box is shown, and nothing is restored or overwritten.
    if (pstEntry == nullptr) {
        Util::showMessage(Text("/RETURN_CFM_MSGCODE/CFM_MSGCODE_SYSCONFIG_READ_SESSION_FAIL"),
                          QString::fromLatin1(kCategory), -1);
        return;
    }
    // User name and password come back only for an entry that remembers the password. The edit
    // gets a marker that tells whether a password is stored, not the password itself.
    if (pstEntry->RemPwd == 1) {
        Log(kLogInfo, QStringLiteral("[Loginkey ui init user and pwd]"));
        m_pstUi->cb_savePass->setChecked(true);
        m_pstUi->le_password->setText(
            StoredSecretText(!TextFieldBytes(pstEntry->Password).isEmpty()));
        m_pstUi->le_username->setText(TextFieldText(pstEntry->UserName));
    }
    if (pstEntry->AutoLogin == 1) {
        // Checking auto-login also checks save-password through on_cb_autoLogin_stateChanged.
        m_pstUi->cb_autoLogin->setChecked(true);
    }
    // An empty default leaves row 0's text as initGatewayList set it.
    const QString strDefault = DefaultGatewayText(*m_pstPrivate->profileRecord);
    if (!strDefault.isEmpty()) {
        m_pstUi->cb_ipAddress->setItemText(0, strDefault);
    }
}

void LoginKeyUI::rememberSession(SessionEntry *pstEntry) {
    // Type and profile name come from the entry that sslLogin built; the rest comes from the form.
    // By now an untyped password edit has been cleared.
    SessionFields stFields;
    stFields.iLinkType = pstEntry->ConnectionType;
    stFields.strProfileFileName = TextFieldText(pstEntry->ProfileName);
    stFields.bSavePassword = m_pstUi->cb_savePass->isChecked();
    stFields.bAutoLogin = m_pstUi->cb_autoLogin->isChecked();
    stFields.strUserName = m_pstUi->le_username->text();
    stFields.strPassword = m_pstUi->le_password->text();
    stFields.strLastAddress = m_pstUi->cb_ipAddress->currentText();
    // FillSessionEntry decides what goes into the entry from these fields; StoreCurrentSession
    // then stores it.
    FillSessionEntry(stFields, pstEntry);
    Log(kLogDebug, QStringLiteral("[Loginkey ui remmeber the ip is") + stFields.strLastAddress +
                       QStringLiteral("]"));
    StoreCurrentSession(pstEntry);
}

// ---- Fields and pages -----------------------------------------------------------------------

void LoginKeyUI::on_cb_autoLogin_stateChanged(int state) {
    // Auto-login needs a saved password, so checking it checks save-password.
    if (state == Qt::Checked) {
        m_pstUi->cb_savePass->setChecked(true);
    }
}

void LoginKeyUI::on_cb_savePass_stateChanged(int state) {
    // The reverse rule: without a saved password there is no auto-login. setChecked to an
    // unchanged state emits nothing, so the two slots do not loop.
    if (state == Qt::Unchecked) {
        m_pstUi->cb_autoLogin->setChecked(false);
    }
}

// Called from the main window's signal_Main_DisAutoLogin; the save-password rule above still
// applies through the state slot.
void LoginKeyUI::LoginKeyUI_Change_AutoLogin_slot(bool flag) {
    m_pstUi->cb_autoLogin->setChecked(flag);
}

void LoginKeyUI::on_le_password_textEdited(QString text) {
    (void)text;
    // Marks a password typed by the user, as opposed to the marker that loadSession set.
    m_pstPrivate->passwordEdited = true;
}

// Plug-in mode skips the byte check, as it skips the limit in initInput.
void LoginKeyUI::on_le_username_textChanged(QString text) {
    if (PluginMode()) {
        return;
    }
    if (Util::utf8LengthWithin(text, kUserNameMaxBytes)) {
        m_pstPrivate->lastUserName = text;
    } else {
        // The revert runs this slot again with the old text, which fits and is recorded again.
        m_pstUi->le_username->setText(m_pstPrivate->lastUserName);
    }
}

void LoginKeyUI::GetCodeStrSlot(QString codestr) {
    // Stored for handleDynamicCode, which reads it after the dialog is accepted.
    m_pstPrivate->dynamicCode = codestr;
    Log(kLogDebug,
        QStringLiteral("[LoginKey ui get dynamic code is ") + codestr + QStringLiteral("]"));
}

// Auth type 0 shows the user/password page, 1 the certificate-only page and 2 the
// certificate-and-password page; types 1 and 2 fill that page's box. Any other value leaves the
// page and the certificate lists unchanged.
void LoginKeyUI::showAuthPage(int iAuthType) {
    switch (iAuthType) {
        case 0:
            m_pstUi->stackedWidget->setCurrentIndex(kPageUserPassword);
            break;
        case 1:
            m_pstUi->stackedWidget->setCurrentIndex(kPageCertOnly);
            fillCertificates(m_pstUi->cb_CertificateList_2);
            break;
        case 2:
            m_pstUi->stackedWidget->setCurrentIndex(kPageCertPassword);
            fillCertificates(m_pstUi->USBKeyList);
            break;
        default:
            break;
    }
}

// Appends to the box and to certificateIds without clearing either; callers that refill clear both
// first so their indexes stay parallel.
void LoginKeyUI::fillCertificates(QComboBox *pstBox) {
    int32_t iCount = 0;
    // The box rows follow the returned vector; iCount is only logged.
    const QVector<EngineCertificate> vecCertificates = ReadEngineCertificates(&iCount);
    Log(kLogDebug, QStringLiteral("[LoginKey ui get cert info the cert num is ") +
                       QString::number(iCount) + QStringLiteral("]"));
    for (const EngineCertificate &stCertificate : vecCertificates) {
        m_pstPrivate->certificateIds.append(stCertificate.strId);
        pstBox->addItem(stCertificate.strName);
    }
}

void LoginKeyUI::on_tb_refreshCertificate_clicked() {
    Log(kLogDebug, QStringLiteral("[Into refresh certificate 2]"));
    // The box and the identifiers are cleared together, then refilled and the popup opened with
    // the new list.
    m_pstUi->USBKeyList->clear();
    m_pstPrivate->certificateIds.clear();
    fillCertificates(m_pstUi->USBKeyList);
    m_pstUi->USBKeyList->showPopup();
}

void LoginKeyUI::on_tb_refreshCertificate_2_clicked() {
    Log(kLogDebug, QStringLiteral("[Into refresh certificate]"));
    m_pstUi->cb_CertificateList_2->clear();
    m_pstPrivate->certificateIds.clear();
    fillCertificates(m_pstUi->cb_CertificateList_2);
    m_pstUi->cb_CertificateList_2->showPopup();
}

void LoginKeyUI::LoginKeyUI_Certificate_Refresh() {}

// The current row of the certificate box that belongs to the auth type, -1 for any other type.
int LoginKeyUI::currentCertificateIndex() const {
    switch (UIContext::instance()->authType()) {
        case 1:
            return m_pstUi->cb_CertificateList_2->currentIndex();
        case 2:
            return m_pstUi->USBKeyList->currentIndex();
        default:
            return -1;
    }
}

bool LoginKeyUI::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    const QEvent::Type eType = pstEvent->type();
    if (pstWatched == m_pstUi->le_password || pstWatched == m_pstUi->le_cerPassword) {
        if (eType == QEvent::KeyPress) {
            auto *pstKey = static_cast<QKeyEvent *>(pstEvent);
            // Returning true swallows the event, so the password edits neither take nor give text
            // through the clipboard keys.
            if (pstKey->matches(QKeySequence::Paste) || pstKey->matches(QKeySequence::Copy)) {
                return true;
            }
        } else if (eType == QEvent::MouseButtonRelease) {
            // The middle-button release is swallowed too, so that button cannot paste into the
            // edits.
            if (static_cast<QMouseEvent *>(pstEvent)->button() == Qt::MiddleButton) {
                return true;
            }
        } else if (eType == QEvent::MouseButtonPress && pstWatched == m_pstUi->le_password) {
            // The first press into a remembered password empties it for a new one.
            if (!m_pstUi->le_password->text().isEmpty() && !m_pstPrivate->passwordTouched) {
                m_pstUi->le_password->clear();
            }
            // Set on every press, so only the first press of the form's life clears the edit.
            // clear does not emit textEdited, so passwordEdited stays false until the user types.
            m_pstPrivate->passwordTouched = true;
        }
    } else if (pstWatched == m_pstUi->cb_ipAddress && eType == QEvent::MouseButtonPress &&
               !m_pstUi->cb_Best->isChecked()) {
        LoginKeyUI_Refresh_IPList();
    }
    return QDialog::eventFilter(pstWatched, pstEvent);
}

void LoginKeyUI::closeEvent(QCloseEvent *pstEvent) {
    // The main window is told to show itself and that the form goes, before the close goes on.
    emit signal_ShowMainui();
    emit signal_LoginkeyUIDelete();
    QWidget::closeEvent(pstEvent);
}

void LoginKeyUI::LoginKeyUI_OpenHelp_slot() {
    // Passes the certificate dialog's help request on to the main window.
    emit signal_MainUI_OpenHelp();
}

// ---- The login ------------------------------------------------------------------------------

void LoginKeyUI::reveal() {
    QWidget *pstMain = parentWidget();
    // When either window is already visible nothing changes; otherwise the main window is shown
    // first, then the form.
    if (isVisible() || (pstMain != nullptr && pstMain->isVisible())) {
        return;
    }
    if (pstMain != nullptr) {
        pstMain->show();
    }
    show();
}

void LoginKeyUI::revealOutsidePlugin() {
    // In plug-in mode failures leave both windows hidden.
    if (!PluginMode()) {
        reveal();
    }
}

void LoginKeyUI::showBoth() {
    // Unlike reveal, both windows are shown whatever their state.
    if (parentWidget() != nullptr) {
        parentWidget()->show();
    }
    show();
}

void LoginKeyUI::LoginKeyUI_Login_click() {
    const char *pscEmptyKey = nullptr;
    // Each page checks its own fields; trimmed() makes text of spaces only count as empty.
    switch (m_pstUi->stackedWidget->currentIndex()) {
        case kPageUserPassword:
            if (m_pstUi->le_username->text().trimmed().isEmpty() ||
                m_pstUi->le_password->text().trimmed().isEmpty()) {
                pscEmptyKey = "/UI_LOGINKEY/UI_LOGINKEY_USERPWD_EMPTY";
            }
            break;
        case kPageCertPassword:
            if (m_pstUi->le_cerPassword->text().trimmed().isEmpty() ||
                m_pstUi->USBKeyList->currentText().trimmed().isEmpty()) {
                pscEmptyKey = "/UI_LOGINKEY/UI_LOGINKEY_PWD_CERT_EMPTY";
            }
            break;
        case kPageCertOnly:
            if (m_pstUi->cb_CertificateList_2->currentText().trimmed().isEmpty()) {
                pscEmptyKey = "/UI_LOGINKEY/UI_LOGINKEY_CERT_EMPTY";
            }
            break;
        default:
            break;
    }
    // The length check runs only when no field is empty, and only on pages with a password edit;
    // the certificate-only page has none.
    if (pscEmptyKey == nullptr) {
        const int iPage = m_pstUi->stackedWidget->currentIndex();
        const QLineEdit *pstPassword = iPage == kPageUserPassword   ? m_pstUi->le_password
                                       : iPage == kPageCertPassword ? m_pstUi->le_cerPassword
                                                                    : nullptr;
        if (pstPassword != nullptr && !ChangePwd::passwordFits(pstPassword->text())) {
            pscEmptyKey = ChangePwd::kPasswordTooLongKey;
        }
    }
    // A failed check shows the box and sends nothing to the engine.
    if (pscEmptyKey != nullptr) {
        Util::showError(Text(pscEmptyKey), QString::fromLatin1(kCategory), -1);
        revealOutsidePlugin();
        return;
    }
    sslLogin();
}

void LoginKeyUI::sslLogin() {
    // An attempt may run inside another (after an accepted certificate warning).
    ++m_iLoginDepth;
    // The guard lowers the depth on every return, including those of the nested attempt.
    struct DepthGuard {
        int &iDepth;
        ~DepthGuard() { --iDepth; }
    } stGuard{m_iLoginDepth};
    // The main window learns the auto-login choice before the attempt, whatever its outcome.
    emit signal_setAutoFlag(m_pstUi->cb_autoLogin->isChecked());

    const QString strFileName = CurrentProfileFileName();
    // Only type and profile name are set here; rememberSession fills the rest.
    SessionEntry stEntry{};
    stEntry.ConnectionType = UIContext::instance()->linkType();
    TextFieldSet(stEntry.ProfileName, strFileName);
    Log(kLogDebug, QStringLiteral("[LoginKey ui current connect name is ") + strFileName +
                       QStringLiteral("]"));

    const int iPage = m_pstUi->stackedWidget->currentIndex();
    LoginFields stFields;
    stFields.iPage = iPage;
    stFields.strProfileFileName = strFileName;
    stFields.bSavePassword = m_pstUi->cb_savePass->isChecked();
    if (iPage == kPageUserPassword) {
        stFields.strUserName = m_pstUi->le_username->text();
        stFields.strPassword = m_pstUi->le_password->text();
        stFields.bPasswordEdited = m_pstPrivate->passwordEdited;
    } else if (iPage == kPageCertPassword || iPage == kPageCertOnly) {
        QComboBox *pstBox =
            iPage == kPageCertPassword ? m_pstUi->USBKeyList : m_pstUi->cb_CertificateList_2;
        const int iIndex = pstBox->currentIndex();
        // A box index outside certificateIds leaves bCertificateChosen false, so neither an
        // identifier nor a certificate password goes into the request.
        if (iIndex >= 0 && iIndex < m_pstPrivate->certificateIds.size()) {
            stFields.bCertificateChosen = true;
            stFields.strCertificateId = m_pstPrivate->certificateIds.at(iIndex);
            stFields.strPassword = m_pstUi->le_cerPassword->text();
        }
    }
    Log(kLogDebug, QStringLiteral("[LoginKey ui current index is ") + QString::number(iPage) +
                       QStringLiteral("]"));

    SystemProfile *pstSettings = SystemProfile::instance();
    RememberCurrentConnection();
    Log(kLogDebug, QStringLiteral("[Loginkey ui send the last connect name is ") +
                       pstSettings->lastAccessSession() + QStringLiteral("]"));

    // The accepted certificate warning holds for this one request only.
    stFields.bSkipDeviceCaCheck = m_pstPrivate->skipDeviceCaCheck;
    m_pstPrivate->skipDeviceCaCheck = false;
    stFields.iServerCheck = pstSettings->serverCheck();
    stFields.iLanguageId = pstSettings->languageId();
    SslLoginRequest stRequest;
    FillLoginRequest(stFields, &stRequest);
    Log(kLogDebug, QStringLiteral("[Loginkey ui send the  device CA check is ") +
                       QString::number(stRequest.deviceCaCheck) + QStringLiteral("]"));

    // Only the user/password page is remembered in the session entry.
    if (iPage == kPageUserPassword) {
        // Untyped, the edit holds at most the remembered-password marker, which goes nowhere.
        if (!m_pstPrivate->passwordEdited) {
            m_pstUi->le_password->clear();
        }
        rememberSession(&stEntry);
        Log(kLogInfo, QStringLiteral("[Finish loginKey ui userPwd remember]"));
    }

    LinkSelectInfo stSelect;
    // With the best-gateway box checked, the link select gets the best switch; otherwise it gets
    // the gateway picked in the box.
    FillLinkSelect(m_pstUi->cb_Best->isChecked(), m_pstPrivate->currentGateway, &stSelect);
    LinkSelectInfo stAnswer{};
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    Log(kLogDebug, QStringLiteral("[Link info print start===============================]"));
    Log(kLogDebug, QStringLiteral("[Best enable is ") + QString::number(stSelect.bestSwitch) +
                       QStringLiteral("]"));
    Log(kLogDebug,
        QStringLiteral("[Curren ip is ") + TextFieldText(stSelect.address) + QStringLiteral("]"));
    Log(kLogDebug,
        QStringLiteral("[Port is ") + QString::number(stSelect.port) + QStringLiteral("]"));
    Log(kLogDebug, QStringLiteral("[Link info print end===============================]"));
    (void)ProcessSslLinkSelect(&stSelect, acKey, &iStatus, &stAnswer);
    // A status of 0 from the link select stops the attempt with a box; the form is not revealed.
    if (iStatus == 0) {
        Util::showMessage(Text("/RETURN_PREF_MSGCODE/PREF_MSGCODE_FIRSTCONN_FAIL"), QString(), -1);
        return;
    }
    // The gateway that the engine selected goes into the login request.
    SetLoginGateway(stAnswer, &stRequest);
    Log(kLogInfo, QStringLiteral("[Link best reault][ipstr is ") + LoginGatewayText(stAnswer) +
                      QStringLiteral("]"));
    Log(kLogInfo, QStringLiteral("==========================="));
    Log(kLogInfo, QStringLiteral("Login Type is ") + QString::number(stRequest.loginType));
    Log(kLogInfo, QStringLiteral("Language Type is ") + QString::number(stRequest.language));
    Log(kLogInfo, QStringLiteral("==========================="));

    // Key and status are reset so the login's outputs are not mixed with the link select's.
    std::memset(acKey, 0, sizeof(acKey));
    iStatus = 0;
    SslLoginReply stReply{};
    // A nonzero return means no answer: the overtime box, and the windows shown if both were
    // hidden.
    if (ProcessSslLogin(&stRequest, acKey, &iStatus, &stReply) != 0) {
        Util::showMessage(OvertimeText(), QString(), -1);
        reveal();
        return;
    }
    Log(kLogInfo, QStringLiteral("[Ssl login result is    ") + QString::number(iStatus) +
                      QStringLiteral("]"));
    handleLoginStatus(iStatus, acKey, stReply, false);
}

void LoginKeyUI::handleLoginStatus(int iStatus, const char *pscKey, SslLoginReply &stReply,
                                   bool bFromDynamicCode) {
    // Statuses 1, 3, 4 and 5 are handled the same for the first reply and for a dynamic-code
    // reply.
    switch (iStatus) {
        case 1:
            // Status 1 is success: the password edit is cleared, and a failed host check ends here
            // after its own logout.
            m_pstUi->le_password->clear();
            if (!hostCheckAndCacheClear(stReply.hostCheck, stReply.cacheClear)) {
                return;
            }
            UIContext::instance()->setCacheClear(stReply.cacheClear);
            startCnem(stReply);
            return;
        case 3:
            handleFirstLogin(pscKey, stReply);
            return;
        case 4:
        case 5:
            Util::showMessage(KeyText(pscKey), QString(), -1);
            logout();
            return;
        default:
            break;
    }
    // Statuses 7, 12, 6 and 11 are taken only from the first reply. After a dynamic code they fall
    // to failLogin, so a second code is never asked for.
    if (!bFromDynamicCode) {
        switch (iStatus) {
            case 7:
            case 12:
                Util::showMessage(KeyText(pscKey), QString(), -1);
                reveal();
                return;
            case 6:
                handleDynamicCode(stReply);
                return;
            case 11:
                handleCertificateWarning();
                return;
            default:
                break;
        }
    }
    // Every other status, including 0, fails the login with the text for the engine's key.
    failLogin(KeyText(pscKey));
}

void LoginKeyUI::failLogin(const QString &strText) {
    // The main window learns of the failure, both fields are cleared, and both windows are shown
    // after the box.
    emit signal_setLoginSuccess(false);
    m_pstUi->le_username->clear();
    m_pstUi->le_password->clear();
    Util::showMessage(strText, QString(), -1);
    showBoth();
}

void LoginKeyUI::handleFirstLogin(const char *pscKey, const SslLoginReply &stReply) {
    UIContext::instance()->setFirstLogin(true);
    Log(kLogDebug, QStringLiteral("[Enable modify pwd is ") +
                       QString::number(stReply.pwdChangeAllowed) + QStringLiteral("]"));
    if (stReply.pwdChangeAllowed == 0) {
        // The gateway demands a new password that it will not let the user set here: the user
        // learns why, and the half-made session does not stay behind.
        Util::showMessage(KeyText(pscKey), QString(), -1);
        logout();
        showBoth();
        return;
    }
    // A failed host check has already logged out and revealed the form.
    if (!hostCheckAndCacheClear(stReply.hostCheck, stReply.cacheClear)) {
        return;
    }
    const QString strTip = KeyText(pscKey);
    Log(kLogDebug, QStringLiteral("[Enable modify pwd tip is") + strTip + QStringLiteral("]"));
    Util::showBubble(strTip);
    // After the modal password change, the half-made session is logged out and the form accepted,
    // so the user has to log in again.
    runPasswordChange();
    if (parentWidget() != nullptr) {
        parentWidget()->show();
    }
    logout();
    accept();
}

void LoginKeyUI::handleDynamicCode(SslLoginReply &stReply) {
    // A declined dialog ends the login like failLogin, with its own text.
    if (runDynamicCodeDialog() != QDialog::Accepted) {
        emit signal_setLoginSuccess(false);
        m_pstUi->le_username->clear();
        m_pstUi->le_password->clear();
        Util::showMessage(Text("/UI_LOGINKEY/UI_LOGINKEY_DYNAMIC_CODE_EMPTY"), QString(), -1);
        showBoth();
        return;
    }
    DynamicCodeRequest stRequest;
    // The code comes from GetCodeStrSlot, which the dialog's signal called before it closed.
    FillDynamicCode(m_pstPrivate->dynamicCode, &stRequest);
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // stReply is reused, so the dynamic-code reply replaces the login's reply for the handling
    // below.
    if (ProcessSslSendDynamicCode(&stRequest, acKey, &iStatus, &stReply) != 0) {
        Util::showMessage(OvertimeText(), QString(), -1);
        reveal();
        return;
    }
    Log(kLogInfo,
        QStringLiteral("[Ssl login result is ") + QString::number(iStatus) + QStringLiteral("]"));
    handleLoginStatus(iStatus, acKey, stReply, true);
}

void LoginKeyUI::handleCertificateWarning() {
    // An accepted warning sets the one-shot flag and starts a nested sslLogin (depth 2), which
    // consumes it; a declined one only reveals the form.
    if (runCertificateWarning() == QDialog::Accepted) {
        m_pstPrivate->skipDeviceCaCheck = true;
        sslLogin();
        return;
    }
    reveal();
}

int LoginKeyUI::runDynamicCodeDialog() {
    // Parented to the form, so a dialog kept after an accept is deleted with the form.
    auto *pstDialog = new DynamicTokenTodeDialog(this);
    pstDialog->initialize();
    connect(pstDialog, SIGNAL(signal_SendCodeStr(QString)), this, SLOT(GetCodeStrSlot(QString)));
    const int iResult = pstDialog->exec();
    // A committed dialog stays the form's child and goes with it.
    if (iResult != QDialog::Accepted) {
        delete pstDialog;
    }
    return iResult;
}

int LoginKeyUI::runCertificateWarning() {
    // A stack dialog, gone when this returns; its help signal reaches the main window through
    // LoginKeyUI_OpenHelp_slot.
    certificateDialog stDialog(this);
    stDialog.retranslateTexts();
    stDialog.setConnectName(m_pstPrivate->currentGateway);
    connect(&stDialog, SIGNAL(signal_OpenHelp()), this, SLOT(LoginKeyUI_OpenHelp_slot()));
    return stDialog.exec();
}

void LoginKeyUI::runPasswordChange() {
    RunModalChild<ChangePwd>(this);
}

bool LoginKeyUI::hostCheckAndCacheClear(int iHostCheck, int iCacheClear) {
    Log(kLogInfo, QStringLiteral("[LoginKey ui to host check and cache clear]"));
    Log(kLogDebug, QStringLiteral("[Host check is ") + QString::number(iHostCheck) +
                       QStringLiteral(",cache clear is ") + QString::number(iCacheClear) +
                       QStringLiteral("]"));
    // Host check 0 passes and 1 passes only when the engine's check succeeds; any other value
    // fails.
    const bool bPassed = iHostCheck == 0 || (iHostCheck == 1 && LoginKeyUI_Host_Check() == 1);
    if (!bPassed) {
        Log(kLogInfo, QStringLiteral("[LoginKey ui  host check failed!]"));
        // On failure the session is logged out and false tells the caller to stop.
        logout();
        revealOutsidePlugin();
        return false;
    }
    if (iCacheClear == 0) {
        return true;
    }
    // A failed cache clear is only logged; the login goes on.
    if (LoginKeyUI_Cache_Clear(1) == 1) {
        Log(kLogInfo, QStringLiteral("[LoginKey ui cache clear succed!]"));
    } else {
        Log(kLogWarn, QStringLiteral("[LoginKey ui cache clear failed!]"));
    }
    return true;
}

int LoginKeyUI::LoginKeyUI_Host_Check() {
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // Gives 1 only when the engine answers with status 1. No answer or another status shows a box
    // and gives 0.
    if (ProcessSslHostCheck(acKey, &iStatus) != 0) {
        Util::showMessage(OvertimeText(), QString(), -1);
        return 0;
    }
    if (iStatus == 1) {
        Log(kLogInfo, QStringLiteral("[host check succed]"));
        return 1;
    }
    Util::showMessage(KeyText(acKey), QString(), -1);
    return 0;
}

int LoginKeyUI::LoginKeyUI_Cache_Clear(int iFlag) {
    (void)iFlag;
    Log(kLogInfo, QStringLiteral("into loginKeyUI cache clear"));
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // The parameter is ignored and the request always carries 1; success needs both an answer and
    // status 1.
    if (ProcessSslCacheClear(1, acKey, &iStatus) == 0 && iStatus == 1) {
        Log(kLogInfo, QStringLiteral("[cache clear succed]"));
        return 1;
    }
    Log(kLogInfo, QStringLiteral("[cache clear faild]"));
    return 0;
}

void LoginKeyUI::startCnem(const SslLoginReply &stReply) {
    // The tunnel mode comes from the profile record that readProfile filled.
    const int iMode = m_pstPrivate->profileRecord->tunnelMode;
    Log(kLogInfo,
        QStringLiteral("[To cnem][tunnel mode is ") + QString::number(iMode) + QStringLiteral("]"));
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // With no answer an error box shows the status, but there is no logout and the form stays as
    // it is.
    if (ProcessSslCnemStart(iMode, acKey, &iStatus) != 0) {
        Util::showError(OvertimeText(), QString::fromLatin1(kCategory), iStatus);
        return;
    }
    // A refusal reveals the form outside plug-in mode, shows the engine's text and logs out.
    if (iStatus != 1) {
        revealOutsidePlugin();
        Util::showMessage(KeyText(acKey), QString::fromLatin1(kCategory), iStatus);
        logout();
        return;
    }
    emit signal_setLoginSuccess(true);
    Log(kLogInfo, QStringLiteral("[Cnem succed!]"));
    Log(kLogDebug, QStringLiteral("[Enable modify pwd is ") +
                       QString::number(stReply.pwdChangeAllowed) + QStringLiteral("]"));
    Log(kLogDebug, QStringLiteral("[Alarm notice is ") + QString::number(stReply.expiryAlarm) +
                       QStringLiteral("]"));
    // The expiry bubble appears only when password change is allowed, the alarm is on and at least
    // one day is left.
    if (stReply.pwdChangeAllowed != 0 && stReply.expiryAlarm != 0) {
        Log(kLogDebug, QStringLiteral("[Alarm time is ") + QString::number(stReply.expiryDays) +
                           QStringLiteral("]"));
        if (stReply.expiryDays > 0) {
            QString strText = Text("/UI_LOGINKEY/UI_LOGINKEY_MATURITY");
            strText.replace(QLatin1Char('0'), QString::number(stReply.expiryDays));
            Util::showBubble(strText);
        }
    }
    // On success the main window is told the form goes, and accept closes it.
    emit signal_LoginkeyUIDelete();
    accept();
}

// The outcome is only shown in boxes; callers carry on whatever it is.
void LoginKeyUI::logout() {
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    if (ProcessSslLogout(acKey, &iStatus) != 0) {
        Util::showMessage(OvertimeText(), QString::fromLatin1(kCategory), -1);
        return;
    }
    if (iStatus != 1) {
        Util::showMessage(KeyText(acKey), QString::fromLatin1(kCategory), -1);
    }
}

// ---- Plug-in mode ---------------------------------------------------------------------------

void LoginKeyUI::LoginKeyUI_Plugin_Login() {
    Log(kLogInfo, QStringLiteral("[loginkey ui plugin][into loginkey plugin]"));
    // Without plug-in arguments the main window's login signal does nothing.
    if (UIContext::instance()->pluginArgs() != nullptr) {
        LoginKeyUI_Plugin_SSLLogin();
    }
}

void LoginKeyUI::LoginKeyUI_Plugin_SSLLogin() {
    Log(kLogInfo, QStringLiteral("[Loginkey ui plugin][into loginKey  plugin login]"));
    PluginArgs *pstArgs = UIContext::instance()->pluginArgs();
    if (pstArgs == nullptr) {
        return;
    }
    SslLoginRequest stRequest;
    // The request comes from the plug-in's arguments and the settings' language.
    PluginAnswers::FillLoginRequest(*pstArgs, SystemProfile::instance()->languageId(), &stRequest);
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    PluginLoginReply stReply;
    std::memset(&stReply, 0, sizeof(stReply));
    const bool bAnswered = ProcessPluginLogin(&stRequest, acKey, &iStatus, &stReply) == 0;
    // The failure text is the overtime text without an answer, the key's text for a status other
    // than 1, and empty on success.
    QString strFailure;
    if (!bAnswered) {
        strFailure = OvertimeText();
    } else if (iStatus != 1) {
        strFailure = KeyText(acKey);
    }
    PluginLoginAnswer stAnswer;
    // FillLoginAnswer decides the outcome; with NO_ANSWER nothing is sent to the plug-in.
    const PluginAnswers::LoginOutcome eOutcome =
        PluginAnswers::FillLoginAnswer(bAnswered, iStatus, stReply, strFailure, &stAnswer);
    if (eOutcome == PluginAnswers::LoginOutcome::NO_ANSWER) {
        Log(kLogWarn, QStringLiteral("[Loginkey ui plugin][success without both result texts "
                                     "inside their fields, no answer]"));
        return;
    }
    if (!bAnswered) {
        Log(kLogInfo, QStringLiteral("[Loginkey ui plugin][qel error]"));
    } else if (eOutcome == PluginAnswers::LoginOutcome::ANSWER_AND_STORE) {
        Log(kLogInfo, QStringLiteral("[Loginkey ui plugin][success]"));
    } else {
        Log(kLogInfo, QStringLiteral("[Loginkey ui plugin][login error ret cMsgCodeStr is ") +
                          QString::fromLatin1(TextFieldBytes(acKey, kKeyLen)) +
                          QStringLiteral("]"));
        Log(kLogInfo, QStringLiteral("[Loginkey ui plugin][login error ret str is ") + strFailure +
                          QStringLiteral("]"));
    }
    ProcessSendLoginRetToPlugin(&stAnswer, UIContext::instance()->pluginRequestConnection());
    // Kept only once the plug-in has its answer: the information request reports it.
    if (eOutcome == PluginAnswers::LoginOutcome::ANSWER_AND_STORE) {
        PluginAnswers::StoreLoginReply(stReply, pstArgs);
    }
}
