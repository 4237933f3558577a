// The SSL VPN page of the profile editor: the gateway list with its default, the record built
// from the page and the page filled from a read record; and the name and description fields,
// which the two pages keep in step.
#include <QLineEdit>
#include <QRect>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>

#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/profiles/profileinfoui.h"
#include "client/profiles/ssl_record.h"
#include "ui_profileinfoui.h"

using WindowTexts::Text;

namespace {

// The add handler checks this limit before anything else, so a full list reports the limit even
// when the fields are empty.
constexpr int kUserGatewayMax = 15;
// Limits handed to Util::utf8LengthWithin by the name and description mirror handlers.
constexpr int kNameMaxBytes = 127;
constexpr int kDescriptionMaxBytes = 255;

// Columns of tw_serverAddress; only the default gateway's row has text in kColumnDefault.
enum GatewayColumn { kColumnAddress = 0, kColumnPort = 1, kColumnDefault = 2 };

// Only the visible mark; which row is the default is kept in defaultGatewayIndex, and each path
// that moves the default updates both.
QString DefaultGatewayMark() {
    return Text("/UI_PROFILEINFO/UI_PROFILEINFO_DEFAULT_GATEWAY");
}

}  // namespace

// Both empty reports the address first. The box has a single OK button and its result is ignored;
// the caller only needs the false return.
bool ProfileInfoUI::checkGatewayEntryInput(QWidget *pstParent, const QString &strAddress,
                                           const QString &strPort) {
    if (!strAddress.isEmpty() && !strPort.isEmpty()) {
        return true;
    }
    const GlobalTexts stTexts = LanguageSetting::instance()->globalTexts();
    UiMessage stBox;
    stBox.eKind = UiMessage::Kind::Critical;
    stBox.strTitle = stTexts.warning;
    stBox.strText = strAddress.isEmpty() ? Text("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_EMPTY")
                                         : Text("/UI_PROFILEINFO/UI_PROFILEINFO_PORT_EMPTY");
    stBox.vecButtons = {{stTexts.ok, QMessageBox::AcceptRole}};
    stBox.pstParent = pstParent;
    (void)UiMessageShow(stBox);
    return false;
}

// Checks run in order: row limit, empty fields, port range, address form, then duplicates. The
// first failure returns with the fields mostly as typed.
void ProfileInfoUI::ProfileInfoUI_BestAdd_Click() {
    if (m_pstUi->tw_serverAddress->topLevelItemCount() >= kUserGatewayMax) {
        Util::showMessage(Text("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_MAX"), QString(), -1);
        return;
    }
    if (!checkGatewayEntryInput(this, m_pstUi->le_gatewayAddress->text(),
                                m_pstUi->le_port->text())) {
        return;
    }
    // The field's validator lets any five digits through as typed (70000 is only "intermediate"
    // to it): the engine would be handed a port that cannot exist.
    if (!isPortText(m_pstUi->le_port->text())) {
        // The error style stays on the port until an add passes this check and clears it just
        // below.
        Util::setErrorStyle(m_pstUi->le_port);
        showEditorBox(UiMessage::Kind::Critical, LanguageSetting::instance()->globalTexts().warning,
                      Text("/UI_PROFILEINFO/UI_PROFILEINFO_PORT_FAIL"));
        return;
    }
    Util::clearErrorStyle(m_pstUi->le_port);
    QString strAddress = m_pstUi->le_gatewayAddress->text();
    if (!isAddress(strAddress)) {
        // Only the address is cleared; the port is kept for the next try.
        m_pstUi->le_gatewayAddress->clear();
        Util::showMessage(Text("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_FAIL"), QString(), -1);
        return;
    }
    // Normalized before the duplicate check, so the comparison and the stored row use the same
    // text.
    normalizeIpv4Text(strAddress);
    if (!checkGatewayUnique(strAddress)) {
        return;
    }
    // The list's widget is shown with its first row and hidden again by DelServer when the last
    // row goes; label_7 follows the opposite pattern.
    if (m_pstUi->w_best->isHidden()) {
        m_pstUi->w_best->show();
    }
    ProfileInfoUI_SSLConnect_AddServer(strAddress, m_pstUi->le_port->text());
    m_pstUi->le_gatewayAddress->clear();
    m_pstUi->label_7->hide();
}

// A linear scan with exact, case-sensitive text comparison against the address column; a match
// shows a box and clears the address field.
bool ProfileInfoUI::checkGatewayUnique(const QString &strAddress) {
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    for (int i = 0; i < pstList->topLevelItemCount(); ++i) {
        if (pstList->topLevelItem(i)->text(kColumnAddress) == strAddress) {
            showEditorBox(UiMessage::Kind::Critical,
                          LanguageSetting::instance()->globalTexts().warning,
                          Text("/UI_PROFILEINFO/UI_PROFILEINFO_GATEWAYIP_EXIST"));
            m_pstUi->le_gatewayAddress->clear();
            return false;
        }
    }
    return true;
}

void ProfileInfoUI::ProfileInfoUI_SSLConnect_AddServer(QString strAddress, QString strPort) {
    const QString strScheme = QStringLiteral("http://");
    if (strAddress.startsWith(strScheme)) {
        strAddress.remove(0, strScheme.size());
    }
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    auto *pstRow = new QTreeWidgetItem(pstList);
    pstRow->setText(kColumnAddress, strAddress);
    pstRow->setText(kColumnPort, strPort);
    Util::log(0, 0,
              QStringLiteral("[ProfileInfo ui add ssl address][count is ") +
                  QString::number(pstList->topLevelItemCount()) + QStringLiteral("]"));
    // Only a first row added with no default set becomes the default; adding to a list that
    // already has rows never picks one.
    if (m_pstPrivate->defaultGatewayIndex == -1 && pstList->topLevelItemCount() == 1) {
        m_pstPrivate->defaultGatewayIndex = 0;
        pstList->topLevelItem(0)->setText(kColumnDefault, DefaultGatewayMark());
    }
}

// An empty selection shows a warning and changes nothing.
void ProfileInfoUI::ProfileInfoUI_SSLConnect_DelServer() {
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    const QList<QTreeWidgetItem *> lstSelected = pstList->selectedItems();
    if (lstSelected.isEmpty()) {
        showEditorBox(UiMessage::Kind::Warning, LanguageSetting::instance()->globalTexts().warning,
                      Text("/UI_PROFILEINFO/UI_PROFILEINFO_SELECT_EMPTY"));
        return;
    }
    // The default stays on its gateway: the stored index is a row of the list, and a row above
    // it that goes would otherwise hand the default to the next gateway down.
    QVector<int> vecRemoved;
    // All indices are taken before any row is removed, because each removal shifts the rows below
    // it.
    for (QTreeWidgetItem *pstRow : lstSelected) {
        vecRemoved.append(pstList->indexOfTopLevelItem(pstRow));
    }
    m_pstPrivate->defaultGatewayIndex =
        SslRecord::DefaultAfterRemoval(m_pstPrivate->defaultGatewayIndex, vecRemoved);
    for (QTreeWidgetItem *pstRow : lstSelected) {
        // The index is looked up again at removal time, since earlier removals have shifted this
        // row; the taken item is freed here.
        delete pstList->takeTopLevelItem(pstList->indexOfTopLevelItem(pstRow));
    }
    if (pstList->topLevelItemCount() == 0) {
        m_pstUi->w_best->hide();
        m_pstUi->label_7->show();
    }
}

// Works on the current item, not the selection, and does nothing without one.
void ProfileInfoUI::on_pb_SetPriorGateway_clicked() {
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    QTreeWidgetItem *const pstCurrent = pstList->currentItem();
    if (pstCurrent == nullptr) {
        return;
    }
    // topLevelItem gives null for an index out of range, -1 included, so with no default nothing
    // is unmarked.
    QTreeWidgetItem *const pstOld = pstList->topLevelItem(m_pstPrivate->defaultGatewayIndex);
    if (pstOld != nullptr) {
        pstOld->setText(kColumnDefault, QString());
    }
    pstCurrent->setText(kColumnDefault, DefaultGatewayMark());
    m_pstPrivate->defaultGatewayIndex = pstList->indexOfTopLevelItem(pstCurrent);
}

// The gateway rows go in list order, so iDefaultGateway indexes the same order. The address and
// port fields are saved as well, separately from the rows, and the result is writeProfile's.
bool ProfileInfoUI::ProfileInfoUI_SSLConnect_WriteInit(QString strName) {
    SslRecord::SslPage stPage;
    stPage.strDescription = m_pstUi->le_descriptionMsgSSL->text();
    stPage.strServerAddress = m_pstUi->le_gatewayAddress->text();
    stPage.strServerPort = m_pstUi->le_port->text();
    stPage.iTunnelMode = m_pstUi->cb_tunnelMode->currentIndex();
    stPage.bAutoBest = m_pstUi->cb_autoBest->isChecked();
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    for (int i = 0; i < pstList->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *pstRow = pstList->topLevelItem(i);
        stPage.vecGateways.append({pstRow->text(kColumnAddress), pstRow->text(kColumnPort)});
    }
    stPage.iDefaultGateway = m_pstPrivate->defaultGatewayIndex;
    SSLProfileRecord stRecord;
    SslRecord::FillSslRecord(stPage, &stRecord);
    // The UTF-8 buffer is a temporary that lives only until this call returns.
    return writeProfile(strName.toUtf8().constData(), editedStoredName(strName), PROFILE_TYPE_SSL,
                        &stRecord);
}

// A null record leaves the page unchanged.
void ProfileInfoUI::fillSslPage(const SSLProfileRecord *pstRecord) {
    if (pstRecord == nullptr) {
        return;
    }
    const SslRecord::SslPage stPage = SslRecord::SslPageOf(*pstRecord);
    // The page is switched first: the description's change handler only mirrors while the SSL page
    // is current, so setting the text afterwards also fills the IPSec twin and the last accepted
    // text.
    m_pstUi->stackedWidget->setCurrentIndex(kPageSsl);
    m_pstUi->le_descriptionMsgSSL->setText(stPage.strDescription);
    m_pstUi->le_gatewayAddress->setText(stPage.strServerAddress);
    m_pstUi->le_port->setText(stPage.strServerPort);
    m_pstUi->cb_tunnelMode->setCurrentIndex(stPage.iTunnelMode);
    m_pstUi->cb_autoBest->setChecked(stPage.bAutoBest);
    QTreeWidget *const pstList = m_pstUi->tw_serverAddress;
    // Rows are appended to any already in the list, and w_best is shown only if there is at least
    // one row.
    for (const SslRecord::GatewayRow &stRow : stPage.vecGateways) {
        auto *pstItem = new QTreeWidgetItem(pstList);
        pstItem->setText(kColumnAddress, stRow.strAddress);
        pstItem->setText(kColumnPort, stRow.strPort);
        m_pstUi->w_best->show();
    }
    // A negative index means no default; a non-negative one is marked without being checked
    // against the row count.
    if (stPage.iDefaultGateway >= 0) {
        m_pstPrivate->defaultGatewayIndex = stPage.iDefaultGateway;
        pstList->topLevelItem(stPage.iDefaultGateway)
            ->setText(kColumnDefault, DefaultGatewayMark());
    }
}

// Acts only when iPage is the page shown. Setting the twin runs the twin's handler, which then
// returns at this check, so the copy does not bounce back. The two fields of a pair share one last
// accepted text.
void ProfileInfoUI::mirrorText(int iPage, const QString &strText, int iMaxBytes,
                               QString &strLastAccepted, QLineEdit *pstOwn, QLineEdit *pstTwin) {
    if (m_pstUi->stackedWidget->currentIndex() != iPage) {
        return;
    }
    // For example, with the 127-byte name limit, 128 bytes of text puts the last accepted name
    // back into both fields.
    if (Util::utf8LengthWithin(strText, iMaxBytes)) {
        strLastAccepted = strText;
        pstTwin->setText(strText);
        return;
    }
    // Copied first: the own field's change below runs this again with the same text.
    const QString strBack = strLastAccepted;
    // This runs the handler again with the old text, which passes, records itself and copies it to
    // the twin.
    pstOwn->setText(strBack);
    pstTwin->setText(strBack);
}

// The SSL and IPSec name handlers share lastAcceptedText.name; each acts only while its own page
// is shown.
void ProfileInfoUI::on_le_connectNameSSL_textChanged(QString text) {
    mirrorText(kPageSsl, text, kNameMaxBytes, m_pstPrivate->lastAcceptedText.name,
               m_pstUi->le_connectNameSSL, m_pstUi->le_connectNameIPSEC);
}

void ProfileInfoUI::on_le_connectNameIPSEC_textChanged(QString text) {
    mirrorText(kPageIpsec, text, kNameMaxBytes, m_pstPrivate->lastAcceptedText.name,
               m_pstUi->le_connectNameIPSEC, m_pstUi->le_connectNameSSL);
}

// The description pair works the same way with its own last accepted text and the larger limit.
void ProfileInfoUI::on_le_descriptionMsgSSL_textChanged(QString text) {
    mirrorText(kPageSsl, text, kDescriptionMaxBytes, m_pstPrivate->lastAcceptedText.description,
               m_pstUi->le_descriptionMsgSSL, m_pstUi->le_descriptionMsgIPSEC);
}

void ProfileInfoUI::on_le_descriptionMsgIPSEC_textChanged(QString text) {
    mirrorText(kPageIpsec, text, kDescriptionMaxBytes, m_pstPrivate->lastAcceptedText.description,
               m_pstUi->le_descriptionMsgIPSEC, m_pstUi->le_descriptionMsgSSL);
}

// The argument is ignored; the file name comes from the SSL name field, and only a new profile
// gets one.
void ProfileInfoUI::ProfileInfoUI_SSLConnectName_Set(QString strText) {
    Q_UNUSED(strText);
    if (UIContext::instance()->isNewProfile()) {
        m_pstPrivate->profileFileName = Util::toProfileFileName(m_pstUi->le_connectNameSSL->text());
    }
}

// A new profile enables the name field of the page shown. An existing profile gets its connection
// name in the field of its link type, which is then disabled so the name cannot change. Any other
// link type changes no field.
void ProfileInfoUI::setLinkNameState() {
    UIContext *const pstContext = UIContext::instance();
    if (pstContext->isNewProfile()) {
        const int iPage = m_pstUi->stackedWidget->currentIndex();
        if (iPage == kPageSsl) {
            m_pstUi->le_connectNameSSL->setEnabled(true);
        } else if (iPage == kPageIpsec) {
            m_pstUi->le_connectNameIPSEC->setEnabled(true);
        }
        return;
    }
    Util::log(0, 0,
              QStringLiteral("[ProfileInfo ui set link name state][linkName :") +
                  pstContext->connectionName() + QStringLiteral("]"));
    QLineEdit *pstName = nullptr;
    if (pstContext->linkType() == LINK_TYPE_SSL) {
        pstName = m_pstUi->le_connectNameSSL;
    } else if (pstContext->linkType() == LINK_TYPE_IPSEC) {
        pstName = m_pstUi->le_connectNameIPSEC;
    }
    if (pstName != nullptr) {
        pstName->setText(pstContext->connectionName());
        pstName->setEnabled(false);
    }
}

// The click runs pb_SSL's handler first. QRect::bottom() is top plus height minus one, so with
// pb_SSL at y 0 and 40 high the output button is placed at y 40, in the input button's column and
// size.
void ProfileInfoUI::showSslMenuOnly() {
    m_pstUi->pb_SSL->click();
    m_pstUi->pb_output->setStyleSheet(m_pstPrivate->menuStyleNormal);
    m_pstUi->pb_IPSec->hide();
    m_pstUi->w_menuIPSec->hide();
    m_pstUi->pb_input->hide();
    const QRect stInput = m_pstUi->pb_input->geometry();
    const int iTop = m_pstUi->pb_SSL->geometry().bottom() + 1;
    m_pstUi->pb_output->setGeometry(stInput.left(), iTop, stInput.width(), stInput.height());
}

// pb_IPSec moves to the top; the output button goes just below w_menuIPSec, which stays visible,
// using the same bottom-plus-one rule.
void ProfileInfoUI::showIpsecMenuOnly() {
    m_pstUi->pb_IPSec->click();
    m_pstUi->pb_output->setStyleSheet(m_pstPrivate->menuStyleNormal);
    m_pstUi->pb_SSL->hide();
    m_pstUi->pb_input->hide();
    const QRect stIpsec = m_pstUi->pb_IPSec->geometry();
    m_pstUi->pb_IPSec->setGeometry(stIpsec.left(), 0, stIpsec.width(), stIpsec.height());
    const QRect stOutput = m_pstUi->pb_output->geometry();
    const int iTop = m_pstUi->w_menuIPSec->geometry().bottom() + 1;
    m_pstUi->pb_output->setGeometry(stOutput.left(), iTop, stOutput.width(), stOutput.height());
}
