/*
 * Runs the proxy settings dialog on top of the SystemProfile record, with every decision about
 * items and field states taken from ProxyRules. initUi fills the combo for the current link type,
 * reads the record, empties the fields, applies the opening rules, loads the record, and only then
 * connects the combo's change handler. Choosing another item clears the fields and applies that
 * item's rules. Commit validates, writes the fields into the record, resolves the system kind and
 * the password marker, saves and closes. The per-dialog state (settings read, unshown kind kept,
 * password edited, system kind, last accepted account) lives in m_pstState.
 */
#include "client/profiles/proxysetting.h"

#include <QByteArray>
#include <QIntValidator>
#include <QLocale>

#include <cstdint>

#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/profiles/profileinfoui.h"
#include "client/profiles/proxy_rules.h"
#include "servicelink/engine_requests.h"
#include "ui_proxysetting.h"

using ProxyRules::Switch;

using namespace WindowTexts;

namespace {

// These are character limits for the line edits; the byte limits below are checked separately.
constexpr int kAddressMax = 127;
constexpr int kPortMax = 127;
constexpr int kAccountMax = 255;
constexpr int kPasswordMax = 127;
// Upper bound of the port validator; text above it can still be typed, which is why validateInputs
// checks the port again.
constexpr int kPortHighest = 65535;
// The settings record's fields hold their text and a terminator.
constexpr int kAccountBytes = 255;
constexpr int kPasswordBytes = 127;
// Size of each buffer handed to the engine's proxy lookup.
constexpr size_t kLookupTextLen = 256;

// Styles the field as an error and attaches the translated text of the key.
void Mark(QWidget *pstField, const char *pscKey) {
    Util::setErrorStyle(pstField, Text(pscKey));
}

// KEEP leaves every widget untouched; ON or OFF sets the enabled state of each non-null widget
// given, up to four.
void Apply(Switch eSwitch, QWidget *pstFirst, QWidget *pstSecond = nullptr,
           QWidget *pstThird = nullptr, QWidget *pstFourth = nullptr) {
    if (eSwitch == Switch::KEEP) {
        return;
    }
    for (QWidget *pstWidget : {pstFirst, pstSecond, pstThird, pstFourth}) {
        if (pstWidget != nullptr) {
            pstWidget->setEnabled(eSwitch == Switch::ON);
        }
    }
}

}  // namespace

// Commit starts enabled only while disconnected; initUi can disable it further when the record is
// not read.
ProxySetting::ProxySetting(QWidget *pstParent)
    : basewidget(pstParent),
      m_pstUi(std::make_unique<Ui_ProxySetting>()),
      m_pstState(std::make_unique<ProxySettingState>()) {
    m_pstUi->setupUi(this);
    m_pstUi->pb_Commit->setEnabled(UIContext::instance()->isDisconnected());
}

ProxySetting::~ProxySetting() = default;

// Proxy addresses use the same IPv4 and host name rules as gateway addresses.
bool ProxySetting::isIpv4Address(const QString &strText) {
    return ProfileInfoUI::isIpv4Address(strText);
}

bool ProxySetting::isHostName(const QString &strText) {
    return ProfileInfoUI::isHostName(strText);
}

// The combo must be filled before OpeningOf's position is used, and clearFields runs before
// loadFromProfile so that anything loadFromProfile does not fill stays empty.
void ProxySetting::initUi() {
    basewidget::initUi();
    setFixedSize(size());
    m_pstUi->pb_Commit->setDefault(true);

    fillProxyTypes();
    // A new opening starts with the password untouched, so a commit keeps the stored password
    // unless it is typed again.
    m_pstState->passwordEdited = false;

    m_pstState->settingsRead = SystemProfile::instance()->read();
    if (!m_pstState->settingsRead) {
        // What is held now may not be what the engine stores: saving it would overwrite the
        // engine's settings with it.
        m_pstUi->pb_Commit->setEnabled(false);
        Log(kLogWarn, QStringLiteral("[Proxy setting][settings not read, commit disabled]"));
    }

    clearFields();

    const int iStored = SystemProfile::instance()->proxyType();
    if (iStored < 0) {
        return;
    }
    const int iLinkType = UIContext::instance()->linkType();
    const ProxyRules::Opening stOpening = ProxyRules::OpeningOf(iLinkType, iStored);
    m_pstState->keepUnshown = stOpening.bUnshown;
    // Applies the opening item's effect directly, without going through the change handler, so the
    // fields are not cleared a second time.
    const ProxyRules::Selection stSelection =
        ProxyRules::SelectionOf(iLinkType, stOpening.iPosition, iStored);
    if (stOpening.bLookup) {
        readSystemProxy();
    }
    Apply(stSelection.eGroup, m_pstUi->groupBox_2);
    Apply(stSelection.eAddress, m_pstUi->l_proxyAddress, m_pstUi->le_proxyAddress,
          m_pstUi->l_proxyPort, m_pstUi->le_proxyPort);
    loadFromProfile();
    // Connected last, so loadFromProfile's setCurrentIndex during opening does not run the change
    // handler and clear the fields. UniqueConnection keeps a repeated initUi from adding a second
    // connection.
    connect(m_pstUi->cb_proxyType, SIGNAL(currentIndexChanged(int)), this,
            SLOT(ProfileInfoUI_ProxySetting_Changed(int)), Qt::UniqueConnection);
}

void ProxySetting::initInput() {
    m_pstUi->le_proxyAddress->setMaxLength(kAddressMax);
    m_pstUi->le_proxyPort->setMaxLength(kPortMax);
    auto *pstPortRule = new QIntValidator(0, kPortHighest, m_pstUi->le_proxyPort);
    // Digits only: a port written with a group separator ("8,080") would be stored as 0.
    QLocale stDigitsOnly = QLocale::c();
    stDigitsOnly.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    pstPortRule->setLocale(stDigitsOnly);
    m_pstUi->le_proxyPort->setValidator(pstPortRule);
    m_pstUi->le_proxyAccount->setMaxLength(kAccountMax);
    m_pstUi->le_proxyPassword->setMaxLength(kPasswordMax);
    // The password field keeps its own limit of characters; the byte limit is only checked at
    // commit.
    Util::setNoChineseValidator(m_pstUi->le_proxyPassword);
}

// Renames items by position from the same table fillProxyTypes used, so both must see the same
// link type.
void ProxySetting::retranslateTexts() {
    setWindowTitle(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROXYSETTING"));
    size_t uvCount = 0;
    const ProxyRules::ProxyItem *pstItems =
        ProxyRules::ItemsFor(UIContext::instance()->linkType(), &uvCount);
    for (size_t i = 0; i < uvCount; ++i) {
        m_pstUi->cb_proxyType->setItemText(static_cast<int>(i), Text(pstItems[i].pscKey));
    }
    m_pstUi->l_proxyAddress->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ADDRESS"));
    m_pstUi->l_proxyPort->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PORT"));
    m_pstUi->l_proxyAccount->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_ACCOUNT"));
    m_pstUi->l_proxyPassword->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PASSWORD"));
    m_pstUi->l_proxyType->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_PROXYTYPE"));
    m_pstUi->pb_Cancle->setText(Text("/UI_PROXYSETTING/UI_PROXYSETTING_CANCLE"));
    m_pstUi->pb_Commit->setText(Text("/UI_PROXYSETTING/UI_PROXYSETTING_OK"));
}

void ProxySetting::initToolTips() {
    m_pstUi->le_proxyAddress->setToolTip(Text("/UI_PROXYSETTING/UI_PROXYSETTING_ADDRESS_TOOLTIP"));
    m_pstUi->le_proxyPort->setToolTip(Text("/UI_PROXYSETTING/UI_PROXYSETTING_PORT_TOOLTIP"));
    m_pstUi->le_proxyAccount->setToolTip(Text("/UI_PROXYSETTING/UI_PROXYSETTING_ACCOUNT_TOOLTIP"));
    m_pstUi->le_proxyPassword->setToolTip(
        Text("/UI_PROXYSETTING/UI_PROXYSETTING_PASSWORD_TOOLTIP"));
}

// Items start with their built-in English text, and retranslateTexts replaces it. The item data
// holds the code that a commit reads back through currentData.
void ProxySetting::fillProxyTypes() {
    QComboBox *pstCombo = m_pstUi->cb_proxyType;
    pstCombo->clear();
    size_t uvCount = 0;
    const ProxyRules::ProxyItem *pstItems =
        ProxyRules::ItemsFor(UIContext::instance()->linkType(), &uvCount);
    for (size_t i = 0; i < uvCount; ++i) {
        pstCombo->addItem(QString::fromLatin1(pstItems[i].pscBuiltInText), pstItems[i].iCode);
    }
}

// When called from the change handler, the combo already sits on the position LoadOf gives, so
// setCurrentIndex changes nothing and emits no signal that could run the handler again.
void ProxySetting::loadFromProfile() {
    SystemProfile *pstProfile = SystemProfile::instance();
    const int iStored = pstProfile->proxyType();
    const ProxyRules::Load stLoad = ProxyRules::LoadOf(UIContext::instance()->linkType(), iStored);
    if (stLoad.iPosition >= 0) {
        m_pstUi->cb_proxyType->setCurrentIndex(stLoad.iPosition);
    }
    if (stLoad.bTakeKind) {
        // Keeps the stored system kind, so a commit on the system item writes it back even without
        // a new lookup.
        m_pstState->systemProxyKind = iStored;
    }
    if (stLoad.bEnable) {
        Apply(Switch::ON, m_pstUi->groupBox_2);
        Apply(Switch::ON, m_pstUi->l_proxyAddress, m_pstUi->le_proxyAddress, m_pstUi->l_proxyPort,
              m_pstUi->le_proxyPort);
    }
    // Fields the rules do not fill keep whatever clearFields or a lookup left in them.
    if (!stLoad.bFill) {
        return;
    }
    // Shown whole, even with a "/" in it: the host rule admits it, so the text was stored as
    // typed, and a commit must store it back unchanged.
    m_pstUi->le_proxyAddress->setText(pstProfile->proxyServer());
    m_pstUi->le_proxyPort->setText(ProxyRules::PortText(pstProfile->proxyPort()));
    showStoredAccount();
}

// On failure a message is shown and the fields keep what they had; the system kind then keeps its
// earlier value.
void ProxySetting::readSystemProxy() {
    const int iStored = SystemProfile::instance()->proxyType();
    if (iStored == ProxyRules::PROXY_SYSTEM_HTTPS || iStored == ProxyRules::PROXY_SYSTEM_SOCKS5) {
        showStoredAccount();
    }

    // Zeroed, and qstrnlen below limits the read to the buffer even if the engine writes no
    // terminator.
    char acText[kLookupTextLen] = {};
    char acReserved[kLookupTextLen] = {};
    uint16_t usPort = 0;
    int32_t iFound = 0;
    const uint32_t uiResult = ProcessGetProxyServerInfo(
        acText, static_cast<int32_t>(sizeof(acText)), &usPort, acReserved, &iFound);
    // A non-zero result and a "found" flag other than 1 are both treated as failure.
    if (uiResult != 0 || iFound != 1) {
        Util::showMessage(Text("UI_PROXYSETTING/UI_PROXYSETTING_GETPROXT_FAIL"), QString(), -1);
        return;
    }
    const QString strText =
        QString::fromLocal8Bit(acText, static_cast<int>(qstrnlen(acText, sizeof(acText))));
    const ProxyRules::SystemProxy stProxy = ProxyRules::SplitSystemProxy(strText);
    m_pstState->systemProxyKind =
        ProxyRules::SystemKindOf(stProxy.strType, m_pstState->systemProxyKind);
    m_pstUi->le_proxyAddress->setText(stProxy.strHost);
    // Shows the port as returned, so 0 shows as "0" rather than an empty field.
    m_pstUi->le_proxyPort->setText(QString::number(usPort));
    Log(kLogDebug, QStringLiteral("[Get system proxy succed][address is    ") + strText +
                       QStringLiteral(", port is ") + QString::number(usPort) +
                       QStringLiteral("]"));
}

void ProxySetting::resetFieldStyles() {
    Util::clearErrorStyle(m_pstUi->le_proxyAddress);
    Util::clearErrorStyle(m_pstUi->le_proxyPort);
    Util::clearErrorStyle(m_pstUi->le_proxyAccount);
    Util::clearErrorStyle(m_pstUi->le_proxyPassword);
}

// Checks every field and marks each one that fails, instead of stopping at the first, so the user
// sees every problem at once.
bool ProxySetting::validateInputs() {
    resetFieldStyles();
    bool bValid = true;

    const QString strAddress = m_pstUi->le_proxyAddress->text();
    if (strAddress.isEmpty()) {
        Mark(m_pstUi->le_proxyAddress, "/UI_PROXYSETTING/UI_PROXYSETTING_ADDRESS_EMPTY");
        bValid = false;
    } else if (!isIpv4Address(strAddress) && !isHostName(strAddress)) {
        // An unusable address is cleared, so only the error style and its text remain.
        m_pstUi->le_proxyAddress->clear();
        Mark(m_pstUi->le_proxyAddress, "/UI_PROXYSETTING/UI_PROXYSETTING_GATEWAYIP_FAIL");
        bValid = false;
    }

    const QString strPort = m_pstUi->le_proxyPort->text();
    if (strPort.isEmpty()) {
        Mark(m_pstUi->le_proxyPort, "/UI_PROXYSETTING/UI_PROXYSETTING_PORT_EMPTY");
        bValid = false;
    } else if (!ProfileInfoUI::isPortText(strPort)) {
        // Five digits pass the field's validator as typed, 70000 too.
        Mark(m_pstUi->le_proxyPort, "/UI_PROXYSETTING/UI_PROXYSETTING_PORT_FAIL");
        bValid = false;
    }

    const QString strAccount = m_pstUi->le_proxyAccount->text();
    const QString strPassword = m_pstUi->le_proxyPassword->text();
    if (!strAccount.isEmpty() && strPassword.isEmpty()) {
        Mark(m_pstUi->le_proxyPassword, "/UI_PROXYSETTING/UI_PROXYSETTING_USER_PWD_EMPTY");
        bValid = false;
    }
    // Account and password must be both filled or both empty; the field that is missing gets the
    // mark.
    if (!strPassword.isEmpty() && strAccount.isEmpty()) {
        Mark(m_pstUi->le_proxyAccount, "/UI_PROXYSETTING/UI_PROXYSETTING_USER_PWD_EMPTY");
        bValid = false;
    }
    // The field counts characters, the record bytes: a longer password would be stored as none.
    if (m_pstState->passwordEdited && !Util::utf8LengthWithin(strPassword, kPasswordBytes)) {
        Mark(m_pstUi->le_proxyPassword, "/UI_PROXYSETTING/UI_PROXYSETTING_PASSWORD_TOO_LONG");
        bValid = false;
    }
    return bValid;
}

// The password field gets the marker text for "a password is stored", never the password itself;
// commit compares against the same marker.
void ProxySetting::showStoredAccount() {
    SystemProfile *pstProfile = SystemProfile::instance();
    m_pstUi->le_proxyAccount->setText(pstProfile->proxyUser());
    setPasswordShown(StoredSecretText(!pstProfile->proxyPassword().isEmpty()));
}

// Programmatic text never counts as an edit: passwordEdited is reset here, and textEdited is
// raised only by user input.
void ProxySetting::setPasswordShown(const QString &strText) {
    m_pstUi->le_proxyPassword->setText(strText);
    m_pstState->passwordEdited = false;
}

void ProxySetting::clearFields() {
    m_pstUi->le_proxyAddress->clear();
    m_pstUi->le_proxyPort->clear();
    m_pstUi->le_proxyAccount->clear();
    setPasswordShown(QString());
}

void ProxySetting::ProfileInfoUI_ProxySetting_Changed(int iPosition) {
    // Once the user picks an item, a commit writes the fields instead of keeping the unshown
    // stored proxy.
    m_pstState->keepUnshown = false;
    resetFieldStyles();
    clearFields();
    const ProxyRules::Selection stSelection = ProxyRules::SelectionOf(
        UIContext::instance()->linkType(), iPosition, SystemProfile::instance()->proxyType());
    if (stSelection.bLookup) {
        readSystemProxy();
    }
    Apply(stSelection.eGroup, m_pstUi->groupBox_2);
    Apply(stSelection.eAddress, m_pstUi->l_proxyAddress, m_pstUi->le_proxyAddress,
          m_pstUi->l_proxyPort, m_pstUi->le_proxyPort);
    if (stSelection.bReload) {
        loadFromProfile();
    }
}

void ProxySetting::on_pb_Cancle_clicked() {
    close();
}

void ProxySetting::on_pb_Commit_clicked() {
    if (!m_pstState->settingsRead) {
        Log(kLogWarn, QStringLiteral("[Proxy setting][settings not read, nothing saved]"));
        return;
    }
    QComboBox *pstCombo = m_pstUi->cb_proxyType;
    // "No proxy" (position 0), or no current item, skips validation, since its fields are empty
    // and disabled.
    if (pstCombo->currentIndex() > 0 && !validateInputs()) {
        return;
    }

    SystemProfile *pstProfile = SystemProfile::instance();
    const QString strStoredPassword = pstProfile->proxyPassword();
    // Saves the record as read, with none of the proxy fields touched.
    if (m_pstState->keepUnshown) {
        // The fields never showed that proxy: what they hold is not the user's choice.
        Log(kLogDebug, QStringLiteral("[Proxy setting][stored proxy kept, type ") +
                           QString::number(pstProfile->proxyType()) + QStringLiteral("]"));
        if (!strStoredPassword.isEmpty()) {
            Log(kLogDebug, QStringLiteral("[Proxy pswd is not changed]"));
        }
        saveAndClose();
        return;
    }
    // The password written here is replaced below unless the user typed it.
    pstProfile->setProxyServer(m_pstUi->le_proxyAddress->text());
    pstProfile->setProxyUser(m_pstUi->le_proxyAccount->text());
    pstProfile->setProxyPassword(m_pstUi->le_proxyPassword->text());
    pstProfile->setProxyPort(ProxyRules::PortOfText(m_pstUi->le_proxyPort->text()));
    // No current item carries no data: code 0.
    const int iCode = pstCombo->currentData().toInt();
    pstProfile->setProxyType(
        ProxyRules::CommittedType(iCode, m_pstState->systemProxyKind, pstProfile->proxyType()));

    // For example, with a stored password present and the field still showing the marker, the
    // stored password is written back. If another item was chosen, clearFields emptied the field,
    // so an empty password is stored.
    if (!m_pstState->passwordEdited) {
        // The field holds what the dialog put there: the marker of the stored password, which
        // stays, or nothing, when the stored proxy's fields were emptied by another choice.
        const bool bMarker = !strStoredPassword.isEmpty() &&
                             m_pstUi->le_proxyPassword->text() == StoredSecretText(true);
        if (bMarker) {
            Log(kLogDebug, QStringLiteral("[Proxy pswd is not changed]"));
        }
        pstProfile->setProxyPassword(bMarker ? strStoredPassword : QString());
    }
    saveAndClose();
}

// When saving fails the dialog stays open with its fields as they are.
void ProxySetting::saveAndClose() {
    if (!SystemProfile::instance()->save()) {
        return;
    }
    Log(kLogDebug, QStringLiteral("[Save proxySetting succed]"));
    close();
}

void ProxySetting::on_le_proxyPassword_textEdited(const QString &strText) {
    (void)strText;
    // Only user typing sets this; setText calls made by the dialog do not.
    m_pstState->passwordEdited = true;
}

// Text over the byte limit puts back the last accepted account. That setText runs this handler
// again with the old text, which passes and is stored again.
void ProxySetting::on_le_proxyAccount_textChanged(const QString &strText) {
    if (Util::utf8LengthWithin(strText, kAccountBytes)) {
        m_pstState->lastAccount = strText;
    } else {
        m_pstUi->le_proxyAccount->setText(m_pstState->lastAccount);
    }
}
