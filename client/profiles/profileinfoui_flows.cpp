/*
 * The profile editor's work with the engine: it reads the edited profile into its page, checks a
 * page before it is stored, and creates, saves, imports, exports and deletes profiles. Each
 * request names the profile by its UTF-8 file name, or by the stored bytes of the profile's
 * session when editedStoredName finds one. A request that returns nonzero counts as unanswered and
 * shows the time-out box. A status other than 1 shows the engine's message for the returned key.
 * Each check clears its page's red borders first and marks the fields it refuses. Create and save
 * store only when the page passes, then tell the connection list through the two signals.
 */
#include <QByteArray>
#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <QTreeWidget>

#include <cstdint>

#include "client/core/language_setting.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/profiles/profile_files.h"
#include "client/profiles/profileinfoui.h"
#include "servicelink/cfm_requests.h"
#include "servicelink/local_helpers.h"
#include "ui_profileinfoui.h"

using namespace WindowTexts;

namespace {

// The name a profile file stands for in the connection list: its file name without the part from
// its last ".".
QString ConnectionNameOf(const QString &strFileName) {
    return Util::leftOfLastDot(strFileName);
}

// A field that is refused keeps its text and shows the red border.
bool MarkUnless(bool bGood, QWidget *pstField) {
    // Returns its input so that callers can write bOk = MarkUnless(...) && bOk, which still runs
    // later checks after one has failed. It only sets the red border; the two reset functions
    // clear it.
    if (!bGood) {
        Util::setErrorStyle(pstField);
    }
    return bGood;
}

}  // namespace

// ---- Reading the edited profile ----------------------------------------------------------------

QByteArray ProfileInfoUI::editedStoredName(const QString &strFileName) {
    const UIContext *pstContext = UIContext::instance();
    // A new profile has no session yet, so the empty result sends every request through the plain
    // file name.
    if (pstContext->isNewProfile()) {
        return QByteArray();
    }
    // An empty result here also makes callers fall back to the name-based request.
    return SystemProfile::instance()->storedNameOf(strFileName, pstContext->connectionStoredName());
}

// Learns the profile's kind from the engine before reading it, because readProfile and the menu
// both need the kind.
void ProfileInfoUI::ProfileInfoUI_Connect_ReadInit(QString strName) {
    const QByteArray baName = strName.toUtf8();
    const QByteArray baStored = editedStoredName(strName);
    int32_t iType = 0;
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // The stored bytes go with their size, unconverted, so they reach the engine exactly as the
    // session holds them.
    const uint32_t uiSent =
        baStored.isEmpty() ? CfmProfileSpecifyLink(baName.constData(), &iType, acKey, &iStatus)
                           : CfmStoredProfileSpecifyLink(baStored.constData(),
                                                         static_cast<uint32_t>(baStored.size()),
                                                         &iType, acKey, &iStatus);
    // No answer and a refusal both leave the pages untouched; in plug-in mode they do so silently.
    if (uiSent != 0) {
        if (!PluginMode()) {
            ShowBox(OvertimeText());
        }
        return;
    }
    if (iStatus != 1) {
        if (!PluginMode()) {
            ShowBox(KeyText(acKey));
        }
        return;
    }
    (void)readProfile(strName, iType);
    if (iType == PROFILE_TYPE_SSL) {
        showSslMenuOnly();
    } else if (iType == PROFILE_TYPE_IPSEC) {
        showIpsecMenuOnly();
    }
}

bool ProfileInfoUI::readProfile(const QString &strName, int iType) {
    // Each kind is read into a record of its own, so neither is looked at through the other.
    SSLProfileRecord stSsl{};
    IPSecProfileRecord stIpsec{};
    // Only PROFILE_TYPE_IPSEC reads into the IPSec record; any other kind reads into the SSL
    // record.
    void *pvRecord = iType == PROFILE_TYPE_IPSEC ? static_cast<void *>(&stIpsec) : &stSsl;
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    if (ProfileReadRequest(strName, editedStoredName(strName), iType, pvRecord, acKey, &iStatus) !=
        0) {
        // Unlike ProfileInfoUI_Connect_ReadInit, this time-out box is shown in plug-in mode too.
        ShowBox(OvertimeText());
        return false;
    }
    // A refusal does not stop the read here. The zero-initialized record still goes through the
    // check and fill below.
    if (iStatus != 1 && !PluginMode()) {
        ShowBox(KeyText(acKey));
    }
    // A kind that is neither SSL nor IPSec returns true with no page filled.
    if (iType == PROFILE_TYPE_SSL) {
        if (!checkSslProfileRecord(&stSsl)) {
            return false;
        }
        fillSslPage(&stSsl);
    } else if (iType == PROFILE_TYPE_IPSEC) {
        if (!checkIpsecProfileRecord(&stIpsec)) {
            return false;
        }
        fillIpsecPage(&stIpsec);
    }
    return true;
}

// ---- The checks --------------------------------------------------------------------------------

QLineEdit *ProfileInfoUI::currentNameField() const {
    switch (m_pstUi->stackedWidget->currentIndex()) {
        case kPageSsl:
            return m_pstUi->le_connectNameSSL;
        case kPageIpsec:
            return m_pstUi->le_connectNameIPSEC;
        default:
            return nullptr;
    }
}

bool ProfileInfoUI::checkConnectionName(const QString &strName) {
    // The plug-in names its profiles itself.
    if (PluginMode()) {
        return true;
    }
    QLineEdit *pstField = currentNameField();
    // A name made only of spaces is refused like an empty one. There is no box, only the red
    // border.
    if (strName.trimmed().isEmpty()) {
        if (pstField != nullptr) {
            Util::setErrorStyle(pstField);
        }
        return false;
    }
    // The folder is a file name of this system, decoded as the file system names it: read in
    // another code page, a folder with non-ASCII letters would not be found and every name would
    // pass, so the engine would overwrite the profile already stored under it.
    const char *pscFolder = ProcessGetProfilePath();
    const QString strFolder = pscFolder != nullptr ? QFile::decodeName(pscFolder) : QString();
    // Without a folder the name is looked up under an empty folder path, and the warning records
    // that.
    if (pscFolder == nullptr) {
        Log(kLogWarn, QStringLiteral("[Prpfile path][no profile folder, the name counts as free]"));
    }
    Log(kLogDebug, QStringLiteral("[Prpfile path][systemPath :") + strFolder + QStringLiteral("]"));
    // A taken name shows the box, then clears the field so the user has to type another.
    if (!ProfileFiles::IsNameTaken(strFolder, strName)) {
        return true;
    }
    showEditorBox(UiMessage::Kind::Critical, LanguageSetting::instance()->globalTexts().error,
                  Text("/UI_PROFILEINFO/UI_PROFILEINFO_CONNECTIONNAME_EXIST"));
    if (pstField != nullptr) {
        pstField->clear();
        Util::setErrorStyle(pstField);
    }
    return false;
}

void ProfileInfoUI::resetSslFieldStyles() {
    // These are the SSL fields that validateSslPage can mark. A field marked there but missing
    // from this list would keep a stale border on the next try.
    for (QWidget *pstField : {static_cast<QWidget *>(m_pstUi->le_connectNameSSL),
                              static_cast<QWidget *>(m_pstUi->le_descriptionMsgSSL),
                              static_cast<QWidget *>(m_pstUi->le_gatewayAddress),
                              static_cast<QWidget *>(m_pstUi->le_port)}) {
        Util::clearErrorStyle(pstField);
    }
}

void ProfileInfoUI::resetIpsecFieldStyles() {
    const Ui::ProfileInfoUI &stUi = *m_pstUi;
    // The same for the fields that validateIpsecPage and checkTunnelFields can mark.
    for (QLineEdit *pstField :
         {stUi.le_connectNameIPSEC, stUi.le_descriptionMsgIPSEC, stUi.le_LNSServer,
          stUi.le_tunnelName, stUi.le_tunnelPassword, stUi.le_statusConfirm, stUi.le_IPSECServer,
          stUi.le_localGatewayName, stUi.le_remoteGatewayName, stUi.le_routerDNS,
          stUi.le_ikeSADuration, stUi.le_ipsecSADuration}) {
        Util::clearErrorStyle(pstField);
    }
}

bool ProfileInfoUI::checkGatewayNotEmpty() {
    // An empty address field passes as long as the list already holds a gateway; the field is only
    // for adding one more.
    return MarkUnless(!m_pstUi->le_gatewayAddress->text().isEmpty() ||
                          m_pstUi->tw_serverAddress->topLevelItemCount() != 0,
                      m_pstUi->le_gatewayAddress);
}

bool ProfileInfoUI::checkPortNotEmpty() {
    // The same rule for the port: an empty field and an empty list together are refused.
    return MarkUnless(
        !m_pstUi->le_port->text().isEmpty() || m_pstUi->tw_serverAddress->topLevelItemCount() != 0,
        m_pstUi->le_port);
}

bool ProfileInfoUI::checkListedPorts() {
    // A list read from an earlier record may hold a port the add would refuse now.
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    QList<QTreeWidgetItem *> lstBad;
    // Column 1 of each row holds its port. Every row is checked, so all bad rows are shown at
    // once.
    for (int i = 0; i < pstList->topLevelItemCount(); ++i) {
        QTreeWidgetItem *pstRow = pstList->topLevelItem(i);
        if (!isPortText(pstRow->text(1))) {
            lstBad.append(pstRow);
        }
    }
    if (lstBad.isEmpty()) {
        return true;
    }
    pstList->clearSelection();
    for (QTreeWidgetItem *pstRow : lstBad) {
        pstRow->setSelected(true);
    }
    // NoUpdate moves the current row to the first bad one without dropping the selection just
    // made. The scroll then brings that row into view.
    pstList->setCurrentItem(lstBad.first(), 0, QItemSelectionModel::NoUpdate);
    pstList->scrollToItem(lstBad.first());
    showEditorBox(UiMessage::Kind::Critical, LanguageSetting::instance()->globalTexts().warning,
                  Text("/UI_PROFILEINFO/UI_PROFILEINFO_PORT_FAIL"));
    return false;
}

bool ProfileInfoUI::checkLnsNotEmpty() {
    return MarkUnless(!m_pstUi->le_LNSServer->text().isEmpty(), m_pstUi->le_LNSServer);
}

bool ProfileInfoUI::checkTunnelFields(const QString &strTunnelName) {
    const Ui::ProfileInfoUI &stUi = *m_pstUi;
    const bool bIpsec = stUi.cb_useIPSEC->isChecked();
    // The identity names are required only when IPSec is on, rb_negoBarMode is checked and the ID
    // type is at index 1.
    const bool bIdNames =
        bIpsec && stUi.rb_negoBarMode->isChecked() && stUi.cb_IDType->currentIndex() == 1;
    // The tunnel name must hold more than spaces. The other fields only need some text. A stored
    // secret shows as a marker, which counts as text.
    bool bOk = MarkUnless(!strTunnelName.trimmed().isEmpty(), stUi.le_tunnelName);
    // The tunnel password is needed only when cb_useTunnel is checked.
    bOk = MarkUnless(!(stUi.cb_useTunnel->isChecked() && stUi.le_tunnelPassword->text().isEmpty()),
                     stUi.le_tunnelPassword) &&
          bOk;
    bOk = MarkUnless(!(bIpsec && stUi.rb_preShareKey->isChecked() &&
                       stUi.le_statusConfirm->text().isEmpty()),
                     stUi.le_statusConfirm) &&
          bOk;
    bOk = MarkUnless(!(bIdNames && stUi.le_localGatewayName->text().isEmpty()),
                     stUi.le_localGatewayName) &&
          bOk;
    bOk = MarkUnless(!(bIdNames && stUi.le_remoteGatewayName->text().isEmpty()),
                     stUi.le_remoteGatewayName) &&
          bOk;
    return bOk;
}

bool ProfileInfoUI::validateSslPage(bool bSkipName) {
    const Ui::ProfileInfoUI &stUi = *m_pstUi;
    resetSslFieldStyles();
    // A save passes true, so an edited profile's name is not looked up in the profile folder. A
    // create passes false.
    bool bOk = bSkipName || checkConnectionName(stUi.le_connectNameSSL->text());
    bOk = checkGatewayNotEmpty() && bOk;
    bOk = checkPortNotEmpty() && bOk;
    // An empty port passes this rule; checkPortNotEmpty has already decided whether emptiness is
    // allowed.
    bOk = MarkUnless(stUi.le_port->text().isEmpty() || isPortText(stUi.le_port->text()),
                     stUi.le_port) &&
          bOk;
    bOk = checkListedPorts() && bOk;
    // A text too long for its field would reach the engine as an empty field.
    bOk = MarkUnless(ProfileFiles::FitsField(stUi.le_descriptionMsgSSL->text(),
                                             sizeof(SSLProfileRecord::description)),
                     stUi.le_descriptionMsgSSL) &&
          bOk;
    const QString strGateway = stUi.le_gatewayAddress->text();
    // An empty address field means no new gateway to add, so the address rules do not apply.
    if (strGateway.isEmpty()) {
        return bOk;
    }
    // An address that fails both rules is cleared and the check stops here. The width and
    // uniqueness checks are skipped, and the result is false whatever came before.
    if (!isAddress(strGateway)) {
        stUi.le_gatewayAddress->clear();
        Util::setErrorStyle(stUi.le_gatewayAddress);
        return false;
    }
    bOk = MarkUnless(ProfileFiles::FitsField(strGateway, sizeof(SSLProfileRecord::serverAddress)),
                     stUi.le_gatewayAddress) &&
          bOk;
    // The check for a gateway already in the list runs last, so it only sees an address that
    // passed the rules and fits its field.
    return checkGatewayUnique(strGateway) && bOk;
}

bool ProfileInfoUI::validateIpsecPage(bool bSkipName) {
    const Ui::ProfileInfoUI &stUi = *m_pstUi;
    resetIpsecFieldStyles();
    bool bOk = bSkipName || checkConnectionName(stUi.le_connectNameIPSEC->text());
    // checkLnsNotEmpty marks an empty field. The address rule below then passes it, because the
    // IPv4 rule takes the empty text.
    bOk = checkLnsNotEmpty() && bOk;
    // The IPv4 rule takes the empty text, so an empty field is marked once, above.
    if (!isAddress(stUi.le_LNSServer->text())) {
        stUi.le_LNSServer->clear();
        Util::setErrorStyle(stUi.le_LNSServer);
        bOk = false;
    }
    bOk = checkTunnelFields(stUi.le_tunnelName->text()) && bOk;
    // The IPSec server is checked only when cb_LNSServer is unchecked and its field is enabled. It
    // must then be non-empty and pass one address rule.
    if (!stUi.cb_LNSServer->isChecked() && stUi.le_IPSECServer->isEnabled()) {
        const QString strServer = stUi.le_IPSECServer->text();
        bOk = MarkUnless(!strServer.isEmpty() && isAddress(strServer), stUi.le_IPSECServer) && bOk;
    }

    // Every text the record will carry must fit its field: one too long would reach the engine
    // as an empty field. Texts that are not stored are not held to a width.
    using Rec = IPSecProfileRecord;
    const bool bIpsec = stUi.cb_useIPSEC->isChecked();
    const bool bIdNames =
        bIpsec && stUi.rb_negoBarMode->isChecked() && stUi.cb_IDType->currentIndex() == 1;
    const auto fits = [&bOk](QLineEdit *pstField, size_t uvWidth) {
        bOk = MarkUnless(ProfileFiles::FitsField(pstField->text(), uvWidth), pstField) && bOk;
    };
    fits(stUi.le_descriptionMsgIPSEC, sizeof(Rec::description));
    fits(stUi.le_LNSServer, sizeof(Rec::lnsServer));
    fits(stUi.le_tunnelName, sizeof(Rec::tunnelName));
    fits(stUi.le_routerDNS, sizeof(Rec::dnsSuffix));
    // An unedited password field shows the stored marker, which is not sent, so only a typed
    // password is held to the width.
    if (stUi.cb_useTunnel->isChecked() && m_pstPrivate->tunnelPasswordEdited) {
        fits(stUi.le_tunnelPassword, sizeof(Rec::tunnelPassword));
    }
    if (bIpsec && stUi.rb_preShareKey->isChecked()) {
        fits(stUi.le_statusConfirm, sizeof(Rec::presharedKey));
    }
    // The IPSec server's width is checked only when IPSec is on, which is narrower than the
    // address check above.
    if (bIpsec && !stUi.cb_LNSServer->isChecked()) {
        fits(stUi.le_IPSECServer, sizeof(Rec::ipsecServer));
    }
    if (bIdNames) {
        fits(stUi.le_localGatewayName, sizeof(Rec::localId));
        fits(stUi.le_remoteGatewayName, sizeof(Rec::remoteId));
    }
    return bOk;
}

// ---- Create, import, save ----------------------------------------------------------------------

void ProfileInfoUI::ProfileInfoUI_Connect_Create() {
    const int iPage = m_pstUi->stackedWidget->currentIndex();
    bool bStored = false;
    LINK_TYPE eType = LINK_TYPE_NONE;
    if (iPage == kPageSsl) {
        if (!validateSslPage(false)) {
            return;
        }
        eType = LINK_TYPE_SSL;
        // The file name is what ProfileInfoUI_SSLConnectName_Set and
        // ProfileInfoUI_IpsecConnectName_Set built from the name field.
        bStored = ProfileInfoUI_SSLConnect_WriteInit(m_pstPrivate->profileFileName);
    } else if (iPage == kPageIpsec) {
        if (!validateIpsecPage(false)) {
            return;
        }
        eType = LINK_TYPE_IPSEC;
        bStored = ProfileInfoUI_IPSECConnect_WriteInit(m_pstPrivate->profileFileName);
    } else if (iPage == kPageImport) {
        importProfile();
        return;
    }
    // On success the list is told first. The window stays open when the engine's session list
    // cannot be read again.
    if (bStored) {
        emit signal_newconnect(ConnectionNameOf(m_pstPrivate->profileFileName), eType);
        // The new profile's session entry is the engine's: the list reads it from there.
        if (!SystemProfile::instance()->read()) {
            return;
        }
        close();
        accept();
        return;
    }
    // A failed store closes the window before the box, so the box stands on its own, and the
    // dialog is accepted anyway.
    close();
    showEditorBox(UiMessage::Kind::Critical, LanguageSetting::instance()->globalTexts().warning,
                  Text("/UI_PROFILEINFO/UI_PROFILEINFO_CREATECONNECTION_FAIL"));
    accept();
}

void ProfileInfoUI::importProfile() {
    QLineEdit *pstPath = m_pstUi->le_inputProfile;
    const QString strPath = pstPath->text();
    // The old border is cleared first, so only the present failure is marked.
    Util::clearErrorStyle(pstPath);
    if (strPath.isEmpty()) {
        Util::setErrorStyle(pstPath);
        return;
    }
    // A file the import rules refuse gets a box and an emptied path, and the engine is not asked.
    if (!ProfileFiles::IsImportableFile(strPath)) {
        ShowBox(Text("/UI_PROFILEINFO/UI_PROFILEINFO_IMPORT_FILE_FAIL"));
        pstPath->clear();
        return;
    }
    const QByteArray baPath = strPath.toUtf8();
    int32_t iLinkType = 0;
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    if (CfmProfileInput(baPath.constData(), &iLinkType, acKey, &iStatus) != 0) {
        ShowBox(OvertimeText());
        return;
    }
    if (iStatus != 1) {
        ShowBox(KeyText(acKey));
        return;
    }
    // The engine names the imported profile after the file; the client learns only its kind.
    emit signal_newconnect(ProfileFiles::ImportedConnectionName(strPath),
                           static_cast<LINK_TYPE>(iLinkType));
    // The window closes only when the session list is read again. Unlike create, it is not
    // accepted.
    if (SystemProfile::instance()->read()) {
        close();
    }
}

void ProfileInfoUI::ProfileInfoUI_Profile_Input() {
    // Offers only .ini files. The dialog has this window as parent and is deleted by hand after
    // exec returns.
    auto *pstDialog =
        new QFileDialog(this, tr("Open Profile"), QStringLiteral("."), QStringLiteral("(*.ini)"));
    if (pstDialog->exec() == QDialog::Accepted) {
        // value(0) yields an empty string when nothing was selected, which marks the path field
        // instead of filling it.
        const QString strFile = pstDialog->selectedFiles().value(0);
        if (strFile.isEmpty()) {
            Util::setErrorStyle(m_pstUi->le_inputProfile);
        } else {
            m_pstUi->le_inputProfile->setText(strFile);
        }
    }
    delete pstDialog;
}

void ProfileInfoUI::ProfileInfoUI_Connect_Save() {
    const int iPage = m_pstUi->stackedWidget->currentIndex();
    // On the import page there is no name field. The name is then empty, and the save returns
    // below without marking anything.
    QLineEdit *pstNameField = currentNameField();
    const QString strName = pstNameField != nullptr ? pstNameField->text() : QString();
    Log(kLogDebug, QStringLiteral("[Profile ui save connect][connect name is  ") + strName +
                       QStringLiteral("]"));
    if (strName.isEmpty()) {
        if (pstNameField != nullptr) {
            Util::setErrorStyle(pstNameField);
        }
        return;
    }
    LINK_TYPE eType = LINK_TYPE_NONE;
    if (iPage == kPageSsl) {
        // The name is not looked up in the profile folder here; an existing profile keeps its file
        // name.
        if (!validateSslPage(true)) {
            return;
        }
        eType = LINK_TYPE_SSL;
        (void)ProfileInfoUI_SSLConnect_WriteInit(m_pstPrivate->profileFileName);
    } else if (iPage == kPageIpsec) {
        if (!validateIpsecPage(true)) {
            return;
        }
        eType = LINK_TYPE_IPSEC;
        (void)ProfileInfoUI_IPSECConnect_WriteInit(m_pstPrivate->profileFileName);
    }
    // The writer has told the user of a failure; the list is brought up to date either way.
    if (eType != LINK_TYPE_NONE) {
        emit signal_sendNewConnect(strName, ConnectionNameOf(m_pstPrivate->profileFileName), eType);
    }
    // The window closes after every write attempt. It stays open only when a check failed above.
    close();
}

// ---- Export and delete -------------------------------------------------------------------------

void ProfileInfoUI::ProfileInfoUI_MenuOutput_Click() {
    const ProfileInfoUIPrivate &stPrivate = *m_pstPrivate;
    // The export entry looks selected while the save dialog is open.
    m_pstUi->pb_output->setStyleSheet(stPrivate.menuStyleSelected);
    m_pstUi->pb_SSL->setStyleSheet(stPrivate.menuStyleNormal);
    m_pstUi->pb_IPSec->setStyleSheet(stPrivate.menuStyleNormal);
    // Only the edited kind's entry is visible, so marking both marks that one.
    const auto backToEditedEntry = [this, &stPrivate] {
        m_pstUi->pb_SSL->setStyleSheet(stPrivate.menuStyleSelected);
        m_pstUi->pb_IPSec->setStyleSheet(stPrivate.menuStyleSelected);
        m_pstUi->pb_output->setStyleSheet(stPrivate.menuStyleNormal);
    };
    // The profile's own file name is offered as the default name for the exported file.
    const QString strPath =
        QFileDialog::getSaveFileName(this, LanguageSetting::instance()->globalTexts().saveAs,
                                     stPrivate.profileFileName, QStringLiteral("(*.ini)"));
    // A cancelled dialog returns the marks to the edited kind's entry.
    if (strPath.isEmpty()) {
        backToEditedEntry();
        return;
    }
    const QByteArray baPath = strPath.toUtf8();
    const QByteArray baName = stPrivate.profileFileName.toUtf8();
    const QByteArray baStored = editedStoredName(stPrivate.profileFileName);
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    const uint32_t uiSent =
        baStored.isEmpty()
            ? CfmProfileOutput(baPath.constData(), baName.constData(), acKey, &iStatus)
            : CfmStoredProfileOutput(baPath.constData(), baStored.constData(),
                                     static_cast<uint32_t>(baStored.size()), acKey, &iStatus);
    // After a time-out or a refusal the export entry stays marked as selected; only a success
    // moves the marks back.
    if (uiSent != 0) {
        ShowBox(OvertimeText());
    } else if (iStatus == 1) {
        backToEditedEntry();
    } else {
        ShowBox(KeyText(acKey));
    }
}

bool ProfileInfoUI::deleteProfile(const char *pscName) {
    char acKey[kKeyLen] = {};
    int32_t iStatus = 0;
    // Unlike the other requests, this one always goes by the given name, never by a session's
    // stored bytes.
    if (CfmProfileDelete(pscName, acKey, &iStatus) != 0) {
        ShowBox(OvertimeText());
        return false;
    }
    // True only for status 1. A refusal shows the engine's message and returns false.
    if (iStatus == 1) {
        return true;
    }
    ShowBox(KeyText(acKey));
    return false;
}
