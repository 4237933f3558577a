/*
 * Backs the IPSec/L2TP page of the profile editor: two sub-menu buttons that scroll to and mark
 * the L2TP or IPSec part, a list of manual routes, switches that enable or disable dependent
 * widgets, and byte limits on the identity fields. fillIpsecPage loads a stored IPSec record into
 * the widgets. It often uses click() so that each widget's slot sets its dependents as a user's
 * click would. ProfileInfoUI_IPSECConnect_WriteInit reads the widgets back into an IpsecPage,
 * fills a record from it and writes the profile. State kept in m_pstPrivate links the slots: the
 * last scroll position, the edited flags of the two secret fields, the last accepted identity
 * texts and the profile file name.
 */
#include "client/profiles/profileinfoui.h"

#include <QCoreApplication>
#include <QIcon>
#include <QPointer>
#include <QScrollBar>
#include <QTreeWidgetItem>

#include <initializer_list>
#include <optional>

#include "client/core/language_setting.h"
#include "client/core/text_field.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/profiles/ipsec_record.h"
#include "client/profiles/newvpnnetwork.h"
#include "ui_profileinfoui.h"

using namespace WindowTexts;

namespace {

using IpsecRecord::CodeList;

// The sub-menu's boundary lies this far below the IPSec switch's group.
constexpr int kSubMenuBoundaryGap = 6;
// Route list columns; adding, writing and loading routes all use address in column 0 and mask in
// column 1.
constexpr int kRouteAddressColumn = 0;
constexpr int kRouteMaskColumn = 1;
// The identity fields hold at most this many UTF-8 bytes (their record fields less the NUL).
constexpr int kIdentityMaxBytes = 511;
// The IKE hash list offers its third item, SHA2-256, with the pre-shared key only.
constexpr int kIkeAuthItemsWithKey = 3;
// With a USB key the IKE hash list holds two items, so a count of 2 or 3 tells whether SHA2-256 is
// present.
constexpr int kIkeAuthItemsWithUsbKey = 2;
// SHA2-256 is inserted at and removed from this position, after the two items both lists share.
constexpr int kIkeAuthSha256Index = 2;
// The ID type position that enables the gateway name fields; position 0 disables and clears them.
constexpr int kIdTypeNameIndex = 1;

// A stored code selects its position; a code the list does not know leaves the box as it is.
void SelectCode(QComboBox *pstBox, CodeList eList, int32_t iCode) {
    // IndexOfCode maps a stored code to a list position and returns an empty optional for an
    // unknown code.
    const std::optional<int> oIndex = IpsecRecord::IndexOfCode(eList, iCode);
    if (oIndex.has_value()) {
        pstBox->setCurrentIndex(*oIndex);
    }
}

void SetEnabled(std::initializer_list<QWidget *> lstWidgets, bool bOn) {
    for (QWidget *pstWidget : lstWidgets) {
        pstWidget->setEnabled(bOn);
    }
}

// The text of an identity field that changed: taken when it fits, else the last one taken.
void KeepIdentityWithin(QLineEdit *pstField, const QString &strText, QString &strLastAccepted) {
    // Counts UTF-8 bytes, not characters: 200 characters of three bytes each are 600 bytes and are
    // refused. A refused change restores the whole previous text rather than cutting the new one
    // short.
    if (Util::utf8LengthWithin(strText, kIdentityMaxBytes)) {
        strLastAccepted = strText;
    } else {
        pstField->setText(strLastAccepted);
    }
}

}  // namespace

// ---- Sub-menu ---------------------------------------------------------------------------------

namespace {

// Where the IPSec part begins in the scrolled content.
int SubMenuBoundary(const Ui::ProfileInfoUI &stUi) {
    // geometry() is relative to the group's parent, so when that parent sits inside the content
    // widget the rectangle is moved into content coordinates.
    const QWidget *pstContent = stUi.scrollArea_ipsec->widget();
    QRect stGroup = stUi.groupBox->geometry();
    const QWidget *pstParent = stUi.groupBox->parentWidget();
    if (pstContent != nullptr && pstParent != nullptr && pstParent != pstContent) {
        // Example: a group at y=40 inside a frame at y=100 of the content gets top 140; with
        // height 60 its bottom is 199 and the boundary 205.
        stGroup.moveTopLeft(pstParent->mapTo(pstContent, stGroup.topLeft()));
    }
    return stGroup.bottom() + kSubMenuBoundaryGap;
}

}  // namespace

void ProfileInfoUI::ProfileInfoUI_IPSecL2TPSetting_Click() {
    // The L2TP part starts at the top. The IPSec button gets the disabled look while IPSec is off
    // so it does not appear selectable.
    m_pstUi->scrollArea_ipsec->verticalScrollBar()->setValue(0);
    m_pstUi->pb_ipsecL2TP->setStyleSheet(m_pstPrivate->subMenuStyleCurrent);
    m_pstUi->pb_ipsecL2TP->setIcon(QIcon(m_pstPrivate->iconRedDot));
    m_pstUi->pb_ipsecIPSec->setStyleSheet(m_pstUi->cb_useIPSEC->isChecked()
                                              ? m_pstPrivate->subMenuStyleOther
                                              : m_pstPrivate->subMenuStyleDisabled);
    m_pstUi->pb_ipsecIPSec->setIcon(QIcon(m_pstPrivate->iconGrayDot));
}

void ProfileInfoUI::ProfileInfoUI_IPSecIPSecSetting_Click() {
    // Scrolls the IPSec part's start to the top. The scroll bar clamps the value to its range when
    // the content is too short.
    m_pstUi->scrollArea_ipsec->verticalScrollBar()->setValue(SubMenuBoundary(*m_pstUi));
    m_pstUi->pb_ipsecL2TP->setStyleSheet(m_pstPrivate->subMenuStyleOther);
    m_pstUi->pb_ipsecL2TP->setIcon(QIcon(m_pstPrivate->iconGrayDot));
    m_pstUi->pb_ipsecIPSec->setStyleSheet(m_pstPrivate->subMenuStyleCurrent);
    m_pstUi->pb_ipsecIPSec->setIcon(QIcon(m_pstPrivate->iconRedDot));
}

void ProfileInfoUI::ProfileInfoUI_ScrollIPSec_Changed(int iValue) {
    // While IPSec is off the IPSec part is hidden and the marks stay as the switch set them.
    if (!m_pstUi->cb_useIPSEC->isChecked()) {
        return;
    }
    const int iBoundary = SubMenuBoundary(*m_pstUi);
    int &iLast = m_pstPrivate->lastScrollPosition;
    // The marks move only when the position crosses the boundary, not at every step of a scroll.
    if (iValue < iBoundary && iLast >= iBoundary) {
        m_pstUi->pb_ipsecL2TP->setStyleSheet(m_pstPrivate->subMenuStyleCurrent);
        m_pstUi->pb_ipsecL2TP->setIcon(QIcon(m_pstPrivate->iconRedDot));
        m_pstUi->pb_ipsecIPSec->setStyleSheet(m_pstPrivate->subMenuStyleOther);
        m_pstUi->pb_ipsecIPSec->setIcon(QIcon(m_pstPrivate->iconGrayDot));
        iLast = iValue;
    } else if (iValue >= iBoundary && iLast <= iBoundary) {
        m_pstUi->pb_ipsecL2TP->setStyleSheet(m_pstPrivate->subMenuStyleOther);
        m_pstUi->pb_ipsecL2TP->setIcon(QIcon(m_pstPrivate->iconGrayDot));
        m_pstUi->pb_ipsecIPSec->setStyleSheet(m_pstPrivate->subMenuStyleCurrent);
        m_pstUi->pb_ipsecIPSec->setIcon(QIcon(m_pstPrivate->iconRedDot));
        iLast = iValue;
    }
}

// ---- Routes -----------------------------------------------------------------------------------

void ProfileInfoUI::ProfileInfoUI_NewVPNNetwork_Show() {
    // The count is checked before the dialog opens, so a full list never shows the dialog.
    if (m_pstUi->tw_router->topLevelItemCount() >= static_cast<int>(ROUTE_MAX)) {
        showEditorBox(UiMessage::Kind::Warning, LanguageSetting::instance()->globalTexts().warning,
                      Text("/UI_PROFILEINFO/UI_PROFILEINFO_ROUTE_MAX"));
        return;
    }
    // Its route reaches the list through its signal while it runs; closed, it is freed.
    const QPointer<NewVPNNetwork> pstDialog = new NewVPNNetwork(this);
    pstDialog->initialize();
    connect(pstDialog, &NewVPNNetwork::signal_newIP, this,
            &ProfileInfoUI::ProfileInfoUI_IPSECConnect_AddIP);
    // exec runs a local event loop, so AddIP, with its duplicate warning, can run several times
    // before it returns.
    pstDialog->exec();
    delete pstDialog.data();
}

void ProfileInfoUI::ProfileInfoUI_IPSECConnect_DelIP() {
    const QList<QTreeWidgetItem *> lstSelected = m_pstUi->tw_router->selectedItems();
    if (lstSelected.isEmpty()) {
        showEditorBox(UiMessage::Kind::Warning, LanguageSetting::instance()->globalTexts().warning,
                      Text("/UI_PROFILEINFO/UI_PROFILEINFO_SELECT_EMPTY"));
        return;
    }
    // Each item is looked up by its current index, because each removal shifts the rows below it;
    // takeTopLevelItem only detaches the item, so it is deleted here.
    for (QTreeWidgetItem *pstItem : lstSelected) {
        delete m_pstUi->tw_router->takeTopLevelItem(
            m_pstUi->tw_router->indexOfTopLevelItem(pstItem));
    }
}

void ProfileInfoUI::ProfileInfoUI_IPSECConnect_AddIP(QString strAddress, QString strMask) {
    // Both texts are normalized in place before the comparison, so the duplicate test and the new
    // row use the same form.
    normalizeIpv4Text(strAddress);
    normalizeIpv4Text(strMask);
    QTreeWidget *pstList = m_pstUi->tw_router;
    // A duplicate needs both columns equal; the same address with a different mask is added as a
    // new row.
    for (int i = 0; i < pstList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *pstRow = pstList->topLevelItem(i);
        if (pstRow->text(kRouteAddressColumn) == strAddress &&
            pstRow->text(kRouteMaskColumn) == strMask) {
            showEditorBox(UiMessage::Kind::Warning,
                          LanguageSetting::instance()->globalTexts().warning,
                          Text("/UI_PROFILEINFO/UI_PROFILEINFO_REPEAT_ADDRESS"));
            return;
        }
    }
    pstList->addTopLevelItem(new QTreeWidgetItem(QStringList{strAddress, strMask}));
}

// Checks one column only; returns true on an empty list and false as soon as any row holds the
// same text.
bool ProfileInfoUI::isNewRouteValue(int iColumn, const QString &strText) const {
    const QTreeWidget *pstList = m_pstUi->tw_router;
    for (int i = 0; i < pstList->topLevelItemCount(); ++i) {
        if (pstList->topLevelItem(i)->text(iColumn) == strText) {
            return false;
        }
    }
    return true;
}

void ProfileInfoUI::setRouteListEnabled(bool bOn) {
    SetEnabled(
        {m_pstUi->l_routerTip, m_pstUi->tw_router, m_pstUi->tb_routerAdd, m_pstUi->tb_routerDel},
        bOn);
}

// ---- Switches ---------------------------------------------------------------------------------

void ProfileInfoUI::ProfileInfoUI_IPSec_Use() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    const bool bOn = stUi.cb_useIPSEC->isChecked();
    if (!bOn) {
        // The preshared key field is disabled with the rest, so any error mark on it is removed
        // first.
        Util::clearErrorStyle(stUi.le_statusConfirm);
    }
    stUi.w_ipsec->setVisible(bOn);
    SetEnabled({stUi.w_ipsecEnable, stUi.gb_ipsecSetting, stUi.gb_ikeSetting,
                stUi.gb_ipsecSettingAdvanced, stUi.gb_ikeSettingAdvanced, stUi.pb_ipsecIPSec},
               bOn);
    if (bOn) {
        stUi.pb_ipsecIPSec->setStyleSheet(m_pstPrivate->subMenuStyleOther);
        // While IPSec is on, the radio buttons choose the route mode and the check box is hidden;
        // while it is off, the reverse holds.
        stUi.w_RouteMode->show();
        // Mode Config is where an IPSec connection starts; its slot switches the list off.
        stUi.rb_ModeConfig->click();
        stUi.cb_HandConfig->hide();
    } else {
        stUi.pb_ipsecIPSec->setStyleSheet(m_pstPrivate->subMenuStyleDisabled);
        stUi.pb_ipsecIPSec->setIcon(QIcon(m_pstPrivate->iconGrayDot));
        stUi.w_RouteMode->hide();
        stUi.cb_HandConfig->show();
        // The check box takes over the radio buttons' choice, and its slot sets the list.
        if (stUi.cb_HandConfig->isChecked() != stUi.rb_HandConfig->isChecked()) {
            stUi.cb_HandConfig->click();
        }
    }
    // Handles pending events, such as the layout and repaint from the visibility changes, before
    // the slot returns.
    QCoreApplication::processEvents();
}

void ProfileInfoUI::ProfileInfoUI_Tunnel_Use() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    const bool bOn = stUi.cb_useTunnel->isChecked();
    if (!bOn) {
        // The field is about to be disabled, so its error mark is removed first.
        Util::clearErrorStyle(stUi.le_tunnelPassword);
    }
    SetEnabled({stUi.l_tunnelPassword, stUi.le_tunnelPassword, stUi.label_13}, bOn);
    QCoreApplication::processEvents();
}

void ProfileInfoUI::ProfileInfoUI_Router_Use() {
    const bool bOn = m_pstUi->cb_HandConfig->isChecked();
    setRouteListEnabled(bOn);
    if (!bOn) {
        // Clearing the selection means a later delete finds nothing selected until the user
        // selects again.
        m_pstUi->tw_router->clearSelection();
    }
}

void ProfileInfoUI::on_rb_ModeConfig_clicked() {
    // Acts only on the checked state; it does not restore the selection that was cleared.
    if (m_pstUi->rb_ModeConfig->isChecked()) {
        setRouteListEnabled(false);
        m_pstUi->tw_router->clearSelection();
    }
}

void ProfileInfoUI::on_rb_HandConfig_clicked() {
    if (m_pstUi->rb_HandConfig->isChecked()) {
        setRouteListEnabled(true);
    }
}

namespace {

void ShowPresharedKeyField(Ui::ProfileInfoUI &stUi) {
    // The same label and field serve both methods; only the label text and the enabled state
    // differ.
    stUi.l_statusConfirm->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_STATUSCONFIRM"));
    SetEnabled({stUi.l_statusConfirm, stUi.le_statusConfirm}, true);
}

void ShowUsbPinField(Ui::ProfileInfoUI &stUi) {
    stUi.l_statusConfirm->setText(Text("/UI_PROFILEINFO/UI_PROFILEINFO_LABEL_USBPIN"));
    // With a USB key the field is shown disabled under the PIN label.
    SetEnabled({stUi.l_statusConfirm, stUi.le_statusConfirm}, false);
}

}  // namespace

void ProfileInfoUI::ProfileInfoUI_PreSharedKey_Use() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    if (stUi.rb_preShareKey->isChecked()) {
        ShowPresharedKeyField(stUi);
        // The count check keeps SHA2-256 from being inserted twice; with three items the current
        // choice stays as it is.
        if (stUi.cb_authAlgo->count() == kIkeAuthItemsWithUsbKey) {
            stUi.cb_authAlgo->insertItem(kIkeAuthSha256Index, QStringLiteral("SHA2-256"));
            stUi.cb_authAlgo->setCurrentIndex(kIkeAuthSha256Index);
        }
    } else if (stUi.rb_digitalSignature->isChecked()) {
        ShowUsbPinField(stUi);
    }
}

void ProfileInfoUI::ProfileInfoUI_USBKey_Use() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    if (stUi.rb_digitalSignature->isChecked()) {
        // The field is disabled here, so a stale error mark is cleared with it.
        Util::clearErrorStyle(stUi.le_statusConfirm);
        ShowUsbPinField(stUi);
        // Removing SHA2-256 resets the choice to the first item, because the removed entry may
        // have been the selected one.
        if (stUi.cb_authAlgo->count() == kIkeAuthItemsWithKey) {
            stUi.cb_authAlgo->removeItem(kIkeAuthSha256Index);
            stUi.cb_authAlgo->setCurrentIndex(0);
        }
    } else if (stUi.rb_preShareKey->isChecked()) {
        ShowPresharedKeyField(stUi);
    }
}

void ProfileInfoUI::ProfileInfoUI_IKEPFS_Use() {
    SetEnabled({m_pstUi->l_parameter, m_pstUi->cb_parameter}, m_pstUi->cb_usePFS->isChecked());
}

namespace {

void DisableIdentityNames(Ui::ProfileInfoUI &stUi) {
    // Both name fields are cleared and disabled, so a disabled field never keeps a name.
    for (QLineEdit *pstField : {stUi.le_localGatewayName, stUi.le_remoteGatewayName}) {
        Util::clearErrorStyle(pstField);
        pstField->clear();
        pstField->setEnabled(false);
    }
}

}  // namespace

void ProfileInfoUI::ProfileInfoUI_IPSec_MainMode_Choice() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    // Main mode uses only the first ID type, so the box is reset to position 0 and locked.
    stUi.cb_IDType->setCurrentIndex(0);
    stUi.cb_IDType->setEnabled(false);
    DisableIdentityNames(stUi);
}

void ProfileInfoUI::ProfileInfoUI_IPSec_AggressiveMode_Choice() {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    stUi.cb_IDType->setEnabled(true);
    // Position 1 enables the names and 0 clears them; any other position leaves the fields as they
    // are.
    if (stUi.cb_IDType->currentIndex() == kIdTypeNameIndex) {
        SetEnabled({stUi.le_localGatewayName, stUi.le_remoteGatewayName}, true);
    } else if (stUi.cb_IDType->currentIndex() == 0) {
        DisableIdentityNames(stUi);
    }
}

void ProfileInfoUI::ProfileInfoUI_IPSec_ID_Choice(int index) {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    // Only in aggressive mode do the names follow the ID type; main mode keeps them disabled.
    if (!stUi.rb_negoBarMode->isChecked()) {
        return;
    }
    if (index == kIdTypeNameIndex) {
        SetEnabled({stUi.le_localGatewayName, stUi.le_remoteGatewayName}, true);
    } else {
        DisableIdentityNames(stUi);
    }
}

void ProfileInfoUI::on_cb_LNSServer_stateChanged(int state) {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    // Checked means the LNS server also acts as the IPSec server, so the separate server field is
    // disabled and emptied.
    const bool bLnsIsPeer = state == Qt::Checked;
    if (bLnsIsPeer) {
        Util::clearErrorStyle(stUi.le_IPSECServer);
    }
    SetEnabled({stUi.l_IPSECServer, stUi.le_IPSECServer}, !bLnsIsPeer);
    if (bLnsIsPeer) {
        stUi.le_IPSECServer->clear();
    }
    QCoreApplication::processEvents();
}

// ---- Typed fields -----------------------------------------------------------------------------

void ProfileInfoUI::on_le_tunnelPassword_textEdited(QString) {
    // textEdited fires only for user edits, not for setText, so the marker that fillIpsecPage puts
    // in the field does not set this flag.
    m_pstPrivate->tunnelPasswordEdited = true;
}

void ProfileInfoUI::on_le_statusConfirm_textEdited(QString) {
    m_pstPrivate->presharedKeyEdited = true;
}

void ProfileInfoUI::on_le_localGatewayName_textChanged(QString text) {
    KeepIdentityWithin(m_pstUi->le_localGatewayName, text, m_pstPrivate->lastAcceptedText.localId);
}

void ProfileInfoUI::on_le_remoteGatewayName_textChanged(QString text) {
    KeepIdentityWithin(m_pstUi->le_remoteGatewayName, text,
                       m_pstPrivate->lastAcceptedText.remoteId);
}

void ProfileInfoUI::ProfileInfoUI_IpsecConnectName_Set(QString) {
    // The field, not the signal's text: a change too long for the field has been undone by then.
    if (UIContext::instance()->isNewProfile()) {
        // Only a new profile takes its file name from the connection name; an existing profile
        // keeps its file.
        m_pstPrivate->profileFileName =
            Util::toProfileFileName(m_pstUi->le_connectNameIPSEC->text());
    }
}

// ---- The record -------------------------------------------------------------------------------

bool ProfileInfoUI::ProfileInfoUI_IPSECConnect_WriteInit(QString strName) {
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    IpsecRecord::IpsecPage stPage;
    stPage.strDescription = stUi.le_descriptionMsgIPSEC->text();
    stPage.strLnsServer = stUi.le_LNSServer->text();

    stPage.bIpsec = stUi.cb_useIPSEC->isChecked();
    if (stPage.bIpsec) {
        // The key and IKE settings are read only while IPSec is on; otherwise the page keeps its
        // default values for them.
        stPage.bPresharedKey = stUi.rb_preShareKey->isChecked();
        stPage.bPresharedKeyEdited = m_pstPrivate->presharedKeyEdited;
        // The text is copied before the field is cleared below, so the page still carries it
        // together with the edited flag.
        stPage.strPresharedKey = stUi.le_statusConfirm->text();
        if (stPage.bPresharedKey && !stPage.bPresharedKeyEdited) {
            // What the field shows is at most the stored key's marker, which must not be sent.
            stUi.le_statusConfirm->clear();
        }
        stPage.bLnsIsIpsecServer = stUi.cb_LNSServer->isChecked();
        Log(kLogDebug,
            stPage.bLnsIsIpsecServer
                ? QStringLiteral("[Profile ui write ipsec profile][lns server enable is checked]")
                : QStringLiteral(
                      "[Profile ui write ipsec profile][lns server enable is not checked]"));
        // Empty when the LNS box is ticked, since its slot cleared this field.
        stPage.strIpsecServer = stUi.le_IPSECServer->text();
        stPage.bTunnelEncapsulation = stUi.rb_encapTunnelMode->isChecked();
        // Combo box positions are stored, not codes; fillIpsecPage maps stored codes back to
        // positions with SelectCode.
        stPage.iEspAuth = stUi.cb_ESPAuthAlgo->currentIndex();
        stPage.iEspEncryption = stUi.cb_ESPEncryAlgo->currentIndex();
        stPage.bAggressive = stUi.rb_negoBarMode->isChecked();
        stPage.iIdType = stUi.cb_IDType->currentIndex();
        stPage.strLocalId = stUi.le_localGatewayName->text();
        stPage.strRemoteId = stUi.le_remoteGatewayName->text();
        stPage.iIkeAuth = stUi.cb_authAlgo->currentIndex();
        stPage.iIkeEncryption = stUi.cb_encryAlgo->currentIndex();
        stPage.iDhGroup = stUi.cb_DHGroup->currentIndex();
        stPage.bPfs = stUi.cb_usePFS->isChecked();
        stPage.iPfsGroup = stUi.cb_parameter->currentIndex();
        stPage.strIkeSaLifetime = stUi.le_ikeSADuration->text();
        stPage.strIpsecSaLifetime = stUi.le_ipsecSADuration->text();
    }

    stPage.strTunnelName = stUi.le_tunnelName->text();
    stPage.iTunnelAuthMode = stUi.cb_authMode->currentIndex();
    stPage.bTunnelAuth = stUi.cb_useTunnel->isChecked();
    stPage.bTunnelPasswordEdited = m_pstPrivate->tunnelPasswordEdited;
    stPage.strTunnelPassword = stUi.le_tunnelPassword->text();
    // As with the key: an unedited field holds only the marker, and the page keeps the copied text
    // together with its flag.
    if (stPage.bTunnelAuth && !stPage.bTunnelPasswordEdited) {
        stUi.le_tunnelPassword->clear();
    }

    // The radio buttons choose while IPSec is on, the check box while it is off. Hidden, not
    // merely unseen: the window may be written while another page is shown.
    if (!stUi.w_RouteMode->isHidden()) {
        // Example: with Mode Config checked the result is false whatever the manual button shows.
        stPage.bManualRoutes = !stUi.rb_ModeConfig->isChecked() && stUi.rb_HandConfig->isChecked();
    } else {
        stPage.bManualRoutes = stUi.cb_HandConfig->isChecked();
    }
    // Every row is written whether or not manual routes are chosen.
    for (int i = 0; i < stUi.tw_router->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *pstRow = stUi.tw_router->topLevelItem(i);
        stPage.vecRoutes.append(
            {pstRow->text(kRouteAddressColumn), pstRow->text(kRouteMaskColumn)});
    }
    stPage.strDnsSuffix = stUi.le_routerDNS->text();

    // FillIpsecRecord turns the page into the stored record, which writeProfile saves under the
    // UTF-8 name as an IPSec profile.
    IPSecProfileRecord stRecord;
    IpsecRecord::FillIpsecRecord(stPage, &stRecord);
    return writeProfile(strName.toUtf8().constData(), editedStoredName(strName), PROFILE_TYPE_IPSEC,
                        &stRecord);
}

namespace {

void FillKeyChoice(Ui::ProfileInfoUI &stUi, const IPSecProfileRecord &stRecord) {
    // Other method values leave the radio buttons and the field as they are.
    if (stRecord.authMethod == IpsecRecord::kAuthPresharedKey) {
        stUi.rb_preShareKey->setChecked(true);
        ShowPresharedKeyField(stUi);
        // The field shows a marker of whether a key is stored, never the key itself.
        stUi.le_statusConfirm->setText(
            StoredSecretText(!TextFieldBytes(stRecord.presharedKey).isEmpty()));
        // SHA2-256 is restored without being selected. This runs before fillIpsecPage selects the
        // stored IKE hash, so a stored SHA2-256 code can still be found.
        if (stUi.cb_authAlgo->count() == kIkeAuthItemsWithUsbKey) {
            stUi.cb_authAlgo->insertItem(kIkeAuthSha256Index, QStringLiteral("SHA2-256"));
        }
    } else if (stRecord.authMethod == IpsecRecord::kAuthUsbKey) {
        // Selecting the one deselects the other: a radio button of the pair cannot be unticked.
        stUi.rb_digitalSignature->setChecked(true);
        ShowUsbPinField(stUi);
        stUi.le_statusConfirm->clear();
        // Removed before the IKE hash code is selected, so a USB-key record picks from the
        // two-item list.
        if (stUi.cb_authAlgo->count() == kIkeAuthItemsWithKey) {
            stUi.cb_authAlgo->removeItem(kIkeAuthSha256Index);
        }
    }
}

void FillNegotiation(Ui::ProfileInfoUI &stUi, const IPSecProfileRecord &stRecord) {
    // The labels are listed too, so in aggressive mode labels and fields are enabled or disabled
    // together.
    QWidget *const apNames[] = {stUi.l_localGatewayName, stUi.le_localGatewayName,
                                stUi.l_remoteGatewayName, stUi.le_remoteGatewayName};
    if (!IpsecRecord::IsAggressiveMode(stRecord.negotiationMode)) {
        // click() runs the mode's slot, so the ID type and names are reset before they are locked
        // here.
        stUi.rb_negoMainMode->click();
        SetEnabled({stUi.cb_IDType, stUi.le_localGatewayName, stUi.le_remoteGatewayName}, false);
        return;
    }
    stUi.rb_negoBarMode->click();
    const int iIdType = IpsecRecord::IdTypeIndex(stRecord.idType);
    // The box is set before the names are enabled, because the ID type decides whether the stored
    // names are shown.
    stUi.cb_IDType->setCurrentIndex(iIdType);
    const bool bNames = iIdType == kIdTypeNameIndex;
    for (QWidget *pstWidget : apNames) {
        pstWidget->setEnabled(bNames);
    }
    if (bNames) {
        stUi.le_localGatewayName->setText(TextFieldText(stRecord.localId));
        stUi.le_remoteGatewayName->setText(TextFieldText(stRecord.remoteId));
    }
}

}  // namespace

void ProfileInfoUI::fillIpsecPage(const IPSecProfileRecord *pstRecord) {
    // A null record leaves every widget unchanged.
    if (pstRecord == nullptr) {
        return;
    }
    Ui::ProfileInfoUI &stUi = *m_pstUi;
    const IPSecProfileRecord &stRecord = *pstRecord;
    stUi.stackedWidget->setCurrentIndex(kPageIpsec);
    stUi.le_descriptionMsgIPSEC->setText(TextFieldText(stRecord.description));
    stUi.le_LNSServer->setText(TextFieldText(stRecord.lnsServer));

    if (stRecord.ipsecEnabled != 0) {
        // click() toggles, so the check avoids switching IPSec off when it is already on; its slot
        // also sets the route mode widgets.
        if (!stUi.cb_useIPSEC->isChecked()) {
            stUi.cb_useIPSEC->click();
        }
        FillKeyChoice(stUi, stRecord);
        // Only the value 1 counts as on; any other value loads the separate server address.
        if (stRecord.useLnsAsIpsecServer == 1) {
            stUi.cb_LNSServer->setChecked(true);
        } else {
            stUi.cb_LNSServer->setChecked(false);
            stUi.le_IPSECServer->setText(TextFieldText(stRecord.ipsecServer));
        }
        // An encapsulation value that matches neither constant leaves the radio buttons as they
        // are.
        if (stRecord.encapsulation == IpsecRecord::kEncapsulationTunnel) {
            stUi.rb_encapTunnelMode->click();
        } else if (stRecord.encapsulation == IpsecRecord::kEncapsulationTransport) {
            stUi.rb_encapTransferMode->click();
        }
        SelectCode(stUi.cb_ESPAuthAlgo, CodeList::ESP_AUTH, stRecord.espAuth);
        SelectCode(stUi.cb_ESPEncryAlgo, CodeList::ESP_ENCRYPTION, stRecord.espEncryption);
        FillNegotiation(stUi, stRecord);
        SelectCode(stUi.cb_authAlgo, CodeList::IKE_AUTH, stRecord.ikeAuth);
        SelectCode(stUi.cb_encryAlgo, CodeList::IKE_ENCRYPTION, stRecord.ikeEncryption);
        SelectCode(stUi.cb_DHGroup, CodeList::DH_GROUP, stRecord.dhGroup);
        if (stRecord.pfsEnabled != 0) {
            stUi.cb_usePFS->click();
            // The PFS group uses the same code list as the DH group.
            SelectCode(stUi.cb_parameter, CodeList::DH_GROUP, stRecord.pfsGroup);
        }
        // The stored lifetimes are converted by IpsecRecord before display.
        stUi.le_ikeSADuration->setText(
            QString::number(IpsecRecord::ShownIkeSaLifetime(stRecord.ikeSaLifetime)));
        stUi.le_ipsecSADuration->setText(
            QString::number(IpsecRecord::ShownIpsecSaLifetime(stRecord.ipsecSaLifetime)));
    }

    stUi.le_tunnelName->setText(TextFieldText(stRecord.tunnelName));
    stUi.cb_authMode->setCurrentIndex(IpsecRecord::TunnelAuthModeIndex(stRecord.tunnelAuthMode));
    // Ticking through click() runs the tunnel slot, which enables the password field.
    if (stRecord.tunnelAuthEnabled != 0) {
        stUi.cb_useTunnel->click();
    }
    // Shown whether or not tunnel authentication is on, so that ticking it later tells the user a
    // password is kept; it is never sent back unless retyped.
    stUi.le_tunnelPassword->setText(
        StoredSecretText(!TextFieldBytes(stRecord.tunnelPassword).isEmpty()));

    // The IPSec state is read after it may have been clicked on above. With IPSec on, any route
    // mode other than Mode Config selects manual routes; with IPSec off, only the manual value
    // ticks the box.
    if (stUi.cb_useIPSEC->isChecked()) {
        if (stRecord.routeMode != IpsecRecord::kRouteModeConfig) {
            if (!stUi.rb_HandConfig->isChecked()) {
                stUi.rb_HandConfig->click();
            }
        } else if (!stUi.rb_ModeConfig->isChecked()) {
            stUi.rb_ModeConfig->click();
        }
    } else if (stRecord.routeMode == IpsecRecord::kRouteManual) {
        stUi.cb_HandConfig->click();
    }
    // Rows are appended to whatever the list holds, with no duplicate check as in AddIP.
    for (const IpsecRecord::RouteRow &stRow : IpsecRecord::RouteRowsOf(stRecord)) {
        stUi.tw_router->addTopLevelItem(
            new QTreeWidgetItem(QStringList{stRow.strAddress, stRow.strMask}));
    }
    stUi.le_routerDNS->setText(TextFieldText(stRecord.dnsSuffix));
}
