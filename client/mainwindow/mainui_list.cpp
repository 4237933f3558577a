// The main window's connection list, its tray icon and menu, and the slots that open the other
// dialogs.
#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QFontMetrics>
#include <QLayout>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QScreen>

#include "client/core/language_setting.h"
#include "client/core/mcombobox_item.h"
#include "client/core/profile_name.h"
#include "client/core/shared_ui_constants.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/tray_presence.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "client/core/window_texts.h"
#include "client/diagnostics/aboutui.h"
#include "client/diagnostics/breakdownsubmit.h"
#include "client/mainwindow/changepwd.h"
#include "client/mainwindow/mainui.h"
#include "client/profiles/optionsetui.h"
#include "client/profiles/profileinfoui.h"
#include "client/profiles/proxysetting.h"
#include "servicelink/cfm_requests.h"
#include "ui_mainui.h"

using namespace WindowTexts;

namespace {

// The tray's connect text is cut to this width.
constexpr int kTrayTextWidth = 200;
// A seventeenth profile is refused: all session entries are used.
constexpr int kProfileLimit = 15;
// The open connection list is at most this wide (or the list's own width, or the screen's).
constexpr int kListPopupMaxWidth = 480;

// A stored profile file name without the part from its last ".".
QString ShownName(const SessionEntry &stEntry) {
    return Util::leftOfLastDot(StoredProfileName(stEntry.ProfileName, sizeof(stEntry.ProfileName)));
}

}  // namespace

void MainUI::initConnectList() {
    Log(kLogInfo, QStringLiteral("[Start connect list init]"));
    const QString strAddText = Text("/UI_MAIN/UI_MAIN_NEWCONNECT");
    m_pstAddRow = new MComboboxItem(strAddText, 2, 0);
    connect(m_pstAddRow, SIGNAL(signal_showItem(QString)), this, SLOT(MainUI_NewConnect_Show()));
    connect(m_pstAddRow, SIGNAL(signal_removeItem(QString)), this, SLOT(MainUI_NewConnect_Show()));
    auto *pstAddItem = new QListWidgetItem(m_pstListView);
    m_pstListView->setItemWidget(pstAddItem, m_pstAddRow);
    m_pstUi->cb_linkname->setItemText(0, strAddText);
    fitRowToList(pstAddItem, m_pstAddRow);
    Log(kLogDebug, QStringLiteral("[Init connect list][index is   ") + QStringLiteral("0") +
                       QStringLiteral(",text is   ") + strAddText + QStringLiteral("]"));

    SystemConfig *pstConfig = SystemProfile::instance()->config();
    // By the session, not by the name: two sessions may show the same one. A name that leads to
    // no session exactly is still compared as the rows show names, without the part from its
    // last ".".
    const int iLast = SystemProfile::instance()->lastSessionIndex();
    const QString strLast = Util::leftOfLastDot(SystemProfile::instance()->lastAccessSession());
    int iCount = 0;
    for (int i = 0; i < static_cast<int>(SESSION_MAX); ++i) {
        const SessionEntry &stEntry = pstConfig->Sessions[i];
        const QString strName = ShownName(stEntry);
        if (strName.isEmpty() || (stEntry.ConnectionType != LINK_TYPE_SSL &&
                                  stEntry.ConnectionType != LINK_TYPE_IPSEC)) {
            continue;
        }
        ++iCount;
        if (iLast >= 0 ? i == iLast : strLast == strName) {
            m_iLastConnectionRow = iCount;
        }
        const int iIndex = addConnectRow(strName, stEntry.ConnectionType == LINK_TYPE_SSL ? 0 : 1,
                                         TextFieldBytes(stEntry.ProfileName));
        Log(kLogDebug, QStringLiteral("[Init connect list][index is    ") +
                           QString::number(iIndex) + QStringLiteral(",text is ") + strName +
                           QStringLiteral("]"));
    }
    Log(kLogInfo, QStringLiteral("[Finish connect list init]"));
}

void MainUI::insertConnectItem(const QString &strName, int iKind, const QByteArray &baStored) {
    const int iIndex = addConnectRow(strName, iKind, baStored);
    if (iIndex >= 0) {
        Log(kLogDebug, QStringLiteral("[Connect list insert][index is ") + QString::number(iIndex) +
                           QStringLiteral(",text is ") + strName + QStringLiteral("]"));
    }
}

int MainUI::addConnectRow(const QString &strName, int iKind, const QByteArray &baStored) {
    if (iKind != 0 && iKind != 1) {
        Log(kLogError, QStringLiteral("[Connect List Insert failed][new item is null]"));
        return -1;
    }
    auto *pstRow = new MComboboxItem(strName, iKind, 0);
    pstRow->setStoredName(
        baStored.isEmpty() ? SystemProfile::instance()->storedName(Util::toProfileFileName(strName))
                           : baStored);
    connect(pstRow, SIGNAL(signal_showItem(QString, LINK_TYPE)), this,
            SLOT(MainUI_ConnectName_Show(QString, LINK_TYPE)));
    connect(pstRow, SIGNAL(signal_removeItem(QString)), this,
            SLOT(MainUI_Connection_Delete(QString)));
    auto *pstItem = new QListWidgetItem(m_pstListView);
    m_pstListView->setItemWidget(pstItem, pstRow);
    const int iIndex = m_pstUi->cb_linkname->count() - 1;
    m_pstUi->cb_linkname->setItemText(iIndex, strName);
    fitRowToList(pstItem, pstRow);
    return iIndex;
}

void MainUI::fitRowToList(QListWidgetItem *pstItem, const MComboboxItem *pstRow) {
    // The list makes its rows as wide as its widest item, and an item is as wide as its text
    // (the whole name): one long name would push every row's remove button out of sight. Items
    // without a width of their own make every row exactly as wide as the open list.
    const int iHeight = qMax(m_pstListView->sizeHintForRow(m_pstListView->row(pstItem)),
                             pstRow->sizeHint().height());
    pstItem->setSizeHint(QSize(0, iHeight));
}

void MainUI::fitListPopup() {
    // The combobox opens its list as wide as its longest text, up to the whole screen; it is
    // kept as wide as its rows need, from the list's own width up to a sensible bound inside
    // the screen, and the rows cut longer names.
    QWidget *pstPopup = m_pstListView->window();
    const QComboBox *pstCombo = m_pstUi->cb_linkname;
    const QRect stScreen = pstCombo->screen()->availableGeometry();
    int iRows = 0;
    for (int iRow = 0; iRow < m_pstListView->count(); ++iRow) {
        const MComboboxItem *pstRow = rowWidget(iRow);
        iRows = pstRow == nullptr ? iRows : qMax(iRows, pstRow->sizeHint().width());
    }
    const int iFrame = pstPopup->width() - m_pstListView->maximumViewportSize().width();
    const int iMax = qMin(qMax(kListPopupMaxWidth, pstCombo->width()), stScreen.width());
    QRect stGeometry = pstPopup->geometry();
    stGeometry.setWidth(qBound(qMin(pstCombo->width(), iMax), iRows + qMax(iFrame, 0), iMax));
    stGeometry.moveLeft(pstCombo->mapToGlobal(QPoint(0, 0)).x());
    if (stGeometry.right() > stScreen.right()) {
        stGeometry.moveRight(stScreen.right());
    }
    if (stGeometry.left() < stScreen.left()) {
        stGeometry.moveLeft(stScreen.left());
    }
    pstPopup->setGeometry(stGeometry);
    // The rows take the new width now, before the list is first drawn or clicked.
    if (pstPopup->layout() != nullptr) {
        pstPopup->layout()->activate();
    }
    m_pstListView->doItemsLayout();
}

int MainUI::profileRow(const QString &strName) const {
    // From row 1: row 0 is the add row, whose text a profile may share.
    for (int iRow = 1; iRow < m_pstListView->count(); ++iRow) {
        const MComboboxItem *pstRow = rowWidget(iRow);
        if (pstRow != nullptr && pstRow->text() == strName) {
            return iRow;
        }
    }
    return -1;
}

void MainUI::selectConnectionRow(const QString &strName, const QByteArray &baStored) {
    int iRow = -1;
    for (int i = 1; i < m_pstListView->count() && !baStored.isEmpty(); ++i) {
        const MComboboxItem *pstRow = rowWidget(i);
        if (pstRow != nullptr && pstRow->text() == strName && pstRow->storedName() == baStored) {
            iRow = i;
            break;
        }
    }
    iRow = iRow > 0 ? iRow : profileRow(strName);
    if (iRow > 0) {
        m_pstUi->cb_linkname->setCurrentIndex(iRow);
    } else {
        m_pstUi->cb_linkname->setCurrentText(strName);
    }
}

MComboboxItem *MainUI::senderRow() const {
    auto *pstRow = qobject_cast<MComboboxItem *>(sender());
    for (int iRow = 1; pstRow != nullptr && iRow < m_pstListView->count(); ++iRow) {
        if (rowWidget(iRow) == pstRow) {
            return pstRow;
        }
    }
    return nullptr;
}

MComboboxItem *MainUI::rowWidget(int iRow) const {
    QListWidgetItem *pstItem = m_pstListView->item(iRow);
    return pstItem == nullptr ? nullptr
                              : qobject_cast<MComboboxItem *>(m_pstListView->itemWidget(pstItem));
}

void MainUI::MainUI_Connection_ListItem_Delete(QString strName) {
    // The row whose remove button was pressed, when one was; else the first of the name.
    MComboboxItem *pstSender = senderRow();
    for (int iRow = 0; iRow < m_pstListView->count(); ++iRow) {
        MComboboxItem *pstRow = rowWidget(iRow);
        if (pstRow != nullptr &&
            (pstSender == nullptr ? pstRow->text() == strName : pstRow == pstSender)) {
            QListWidgetItem *pstItem = m_pstListView->takeItem(iRow);
            // The row may be the one whose button called us: it goes once its signal returned.
            pstRow->deleteLater();
            delete pstItem;
            return;
        }
    }
}

void MainUI::MainUI_ConnectName_Show(QString strName, LINK_TYPE eType) {
    UIContext *pstContext = UIContext::instance();
    // The session is the clicked row's, or the one the context already names under that name
    // (the list is built anew before each opening), else the first row's of the name.
    const MComboboxItem *pstSender = senderRow();
    QByteArray baStored =
        pstSender != nullptr && pstSender->text() == strName ? pstSender->storedName()
        : pstContext->connectionName() == strName            ? pstContext->connectionStoredName()
                                                             : QByteArray();
    selectConnectionRow(strName, baStored);
    const MComboboxItem *pstRow = rowWidget(m_pstUi->cb_linkname->currentIndex());
    if (pstRow != nullptr && pstRow->text() == strName) {
        baStored = pstRow->storedName();
    }
    m_pstUi->cb_linkname->hidePopup();
    pstContext->setLinkType(eType);
    pstContext->setConnection(strName, baStored);
    updateTrayState();
}

void MainUI::on_cb_linkname_currentTextChanged(QString text) {
    // By its row, not its text: a profile may be named as the add row is.
    if (!text.isEmpty() && m_pstUi->cb_linkname->currentIndex() == 0) {
        m_pstUi->cb_linkname->setCurrentIndex(-1);
    }
}

void MainUI::MainUI_ConnectList_Popup() {
    m_pstUi->cb_linkname->showPopup();
}

int MainUI::usedSessionCount() {
    int iUsed = 0;
    for (const SessionEntry &stEntry : SystemProfile::instance()->config()->Sessions) {
        iUsed += stEntry.ProfileName[0] != '\0' ? 1 : 0;
    }
    return iUsed;
}

void MainUI::MainUI_NewConnect_Show() {
    UIContext::instance()->setNewProfile(true);
    if (usedSessionCount() > kProfileLimit) {
        Util::showMessage(Text("/UI_MAIN/UI_MAIN_PROFILE_MAX"), QString(), -1);
        return;
    }
    runProfileEditor(true);
}

void MainUI::MainUI_ProfileDetail_Show() {
    if (!m_pstUi->cb_linkname->currentText().isEmpty()) {
        UIContext::instance()->setNewProfile(false);
        runProfileEditor(false);
        return;
    }
    if (usedSessionCount() > kProfileLimit) {
        Util::showMessage(Text("/UI_MAIN/UI_MAIN_PROFILE_MAX"), QStringLiteral("MainUI"), -1);
        return;
    }
    UIContext::instance()->setNewProfile(true);
    runProfileEditor(true);
}

void MainUI::runProfileEditor(bool bNewProfile) {
    if (!bNewProfile) {
        // The editor opens the connection that the context names. A click on a row sets it, but
        // the keyboard or the wheel on the closed list moves the selection without one, so the
        // row shown is taken over first.
        const MComboboxItem *pstRow = rowWidget(m_pstUi->cb_linkname->currentIndex());
        if (pstRow != nullptr && pstRow->text() == m_pstUi->cb_linkname->currentText()) {
            UIContext::instance()->setConnection(pstRow->text(), pstRow->storedName());
            UIContext::instance()->setLinkType(pstRow->linkType());
        }
    }
    // Its results reach the window through its signals while it runs; closed, it is freed.
    const QPointer<ProfileInfoUI> pstEditor = new ProfileInfoUI(this);
    pstEditor->initialize();
    if (bNewProfile) {
        connect(pstEditor, SIGNAL(signal_newconnect(QString, LINK_TYPE)), this,
                SLOT(MainUI_Connection_Create(QString, LINK_TYPE)));
    } else {
        connect(pstEditor, SIGNAL(signal_sendNewConnect(QString, QString, LINK_TYPE)), this,
                SLOT(MainUI_ConnectList_GetSaveReturn_Update(QString, QString, LINK_TYPE)));
    }
    pstEditor->exec();
    delete pstEditor.data();
}

void MainUI::MainUI_Connection_Create(QString strName, LINK_TYPE eType) {
    if (eType == LINK_TYPE_SSL) {
        insertConnectItem(strName, 0);
    } else if (eType == LINK_TYPE_IPSEC) {
        insertConnectItem(strName, 1);
    } else {
        return;
    }
    MainUI_ConnectName_Show(strName, eType);
}

void MainUI::MainUI_ConnectList_GetSaveReturn_Update(QString strFirst, QString strSecond,
                                                     LINK_TYPE eType) {
    if (!SystemProfile::instance()->read()) {
        return;
    }
    MainUI_Connection_ListItem_Delete(strSecond);
    insertConnectItem(strFirst, eType == LINK_TYPE_IPSEC ? 1 : 0);
    MainUI_ConnectName_Show(strFirst, eType);
}

void MainUI::MainUI_Connection_Delete(QString strName) {
    if (!Util::askQuestion(Text("/UI_MAIN/UI_MAIN_DELCONENCTION_WARNING") + QStringLiteral("  ") +
                           strName + QStringLiteral("  ?   "))) {
        return;
    }
    // The session of the row whose button was pressed (a row added before its session was read
    // has none yet: the first of the name then).
    const MComboboxItem *pstSender = senderRow();
    const QByteArray baStored = SystemProfile::instance()->storedNameOf(
        Util::toProfileFileName(strName),
        pstSender != nullptr ? pstSender->storedName() : QByteArray());
    MainUI_Connection_ListItem_Delete(strName);
    deleteProfile(strName, baStored);
    MComboboxItem *pstFirst = m_pstListView->count() < 2 ? nullptr : rowWidget(1);
    if (pstFirst == nullptr) {
        MainUI_ConnectName_Show(QString(), LINK_TYPE_NONE);
    } else {
        MainUI_ConnectName_Show(pstFirst->text(), pstFirst->linkType());
    }
    updateTrayState();
}

void MainUI::deleteProfile(const QString &strName, const QByteArray &baStored) {
    const QByteArray baName = Util::toProfileFileName(strName).toUtf8();
    char acKey[kKeyLen] = {};
    int32_t iResult = 0;
    const uint32_t uiSent =
        baStored.isEmpty()
            ? CfmProfileDelete(baName.constData(), acKey, &iResult)
            : CfmStoredProfileDelete(baStored.constData(), static_cast<uint32_t>(baStored.size()),
                                     acKey, &iResult);
    if (uiSent != 0) {
        Util::showMessage(OvertimeText(), QStringLiteral("MainUI"), -1);
        return;
    }
    if (iResult != 1) {
        Util::showMessage(KeyText(acKey), QStringLiteral("MainUI"), -1);
    }
    SystemProfile::instance()->read();
}

// ---- Tray ----------------------------------------------------------------------------------

void MainUI::createTrayMenu() {
    static const TrayAction kCreationOrder[] = {
        TRAY_SHOW_MAIN, TRAY_CONNECT, TRAY_DISCONNECT,        TRAY_CHANGE_PASSWORD, TRAY_OPTIONS,
        TRAY_ABOUT,     TRAY_EXIT,    TRAY_CANCEL_AUTO_LOGIN, TRAY_FAULT_REPORT,    TRAY_HELP};
    for (TrayAction eAction : kCreationOrder) {
        m_apstTrayActions[eAction] = new QAction(this);
    }

    setTrayConnectText(UIContext::instance()->connectionName());
    setTrayTexts();

    m_pstTrayMenu = new QMenu(this);
    m_pstHelpMenu = new QMenu(Text("/UI_MAIN/UI_MAIN_HELP"), m_pstTrayMenu);
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_SHOW_MAIN]);
    m_pstTrayMenu->addSeparator();
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_CONNECT]);
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_DISCONNECT]);
    m_pstTrayMenu->addSeparator();
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_CHANGE_PASSWORD]);
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_FAULT_REPORT]);
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_CANCEL_AUTO_LOGIN]);
    m_pstTrayMenu->addSeparator();
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_OPTIONS]);
    if (UIContext::instance()->systemType() == 0) {
        m_pstHelpMenu->addAction(m_apstTrayActions[TRAY_ABOUT]);
        m_pstHelpMenu->addAction(m_apstTrayActions[TRAY_HELP]);
        m_pstTrayMenu->addMenu(m_pstHelpMenu);
    } else {
        m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_ABOUT]);
        m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_HELP]);
    }
    m_pstTrayMenu->addAction(m_apstTrayActions[TRAY_EXIT]);

    for (TrayAction eAction : kCreationOrder) {
        connect(m_apstTrayActions[eAction], &QAction::triggered, this,
                [this, eAction] { trayChoice(eAction); });
    }

    m_apstTrayActions[TRAY_CHANGE_PASSWORD]->setEnabled(false);
    m_apstTrayActions[TRAY_CANCEL_AUTO_LOGIN]->setEnabled(false);

    if (PluginMode()) {
        for (TrayAction eAction : {TRAY_DISCONNECT, TRAY_CONNECT, TRAY_CHANGE_PASSWORD,
                                   TRAY_CANCEL_AUTO_LOGIN, TRAY_OPTIONS}) {
            m_apstTrayActions[eAction]->setVisible(false);
        }
    }
    updateTrayState();
}

void MainUI::setTrayTexts() {
    static const struct {
        TrayAction eAction;
        const char *pscKey;
    } kTrayTexts[] = {
        {TRAY_SHOW_MAIN, "/UI_MAIN/UI_MAIN_SHOW_MAINUI"},
        {TRAY_DISCONNECT, "/UI_MAIN/UI_MAIN_DISCONNECT"},
        {TRAY_CHANGE_PASSWORD, "/UI_MAIN/UI_MAIN_PWD_CHANGE"},
        {TRAY_OPTIONS, "/UI_MAIN/UI_MAIN_OPTION"},
        {TRAY_ABOUT, "/UI_MAIN/UI_MAIN_ABOUT"},
        {TRAY_EXIT, "/UI_MAIN/UI_MAIN_EXIT"},
        {TRAY_CANCEL_AUTO_LOGIN, "/UI_MAIN/UI_MAIN_CANCELAUTOLOG"},
        {TRAY_FAULT_REPORT, "/UI_MAIN/UI_MAIN_FAULTREPORT"},
        {TRAY_HELP, "/UI_MAIN/UI_MAIN_HELP"},
    };
    for (const auto &stText : kTrayTexts) {
        m_apstTrayActions[stText.eAction]->setText(Text(stText.pscKey));
    }
}

void MainUI::setTrayConnectText(const QString &strName) {
    QAction *pstConnect = m_apstTrayActions[TRAY_CONNECT];
    pstConnect->setText(
        QFontMetrics(pstConnect->font())
            .elidedText(Text("/UI_MAIN/UI_MAIN_CONNECT") + QStringLiteral(" ") + strName,
                        Qt::ElideRight, kTrayTextWidth));
}

void MainUI::updateTrayState() {
    QString strState;
    if (UIContext::instance()->isOnline()) {
        strState = QStringLiteral("01");
    } else if (m_pstListView->count() < 2) {
        strState = QStringLiteral("00");
    } else {
        strState = QStringLiteral("10");
    }
    MainUI_SysTrayIcon_Changed(strState);
}

void MainUI::MainUI_SysTrayIcon_Changed(QString strState) {
    QAction *pstConnect = m_apstTrayActions[TRAY_CONNECT];
    QAction *pstDisconnect = m_apstTrayActions[TRAY_DISCONNECT];
    if (pstConnect == nullptr || pstDisconnect == nullptr) {
        return;
    }
    const QString strConnect = Text("/UI_MAIN/UI_MAIN_CONNECT");
    if (strState == QLatin1String("10")) {
        pstConnect->setEnabled(true);
        setTrayConnectText(m_pstUi->cb_linkname->currentText());
        pstDisconnect->setEnabled(false);
    } else if (strState == QLatin1String("01")) {
        pstConnect->setEnabled(false);
        pstConnect->setText(strConnect);
        pstDisconnect->setEnabled(true);
    } else if (strState == QLatin1String("00")) {
        pstConnect->setEnabled(false);
        pstConnect->setText(strConnect);
        pstDisconnect->setEnabled(false);
    } else {
        return;
    }
    pstDisconnect->setText(Text("/UI_MAIN/UI_MAIN_DISCONNECT"));
}

void MainUI::MainUI_SysTrayIcon_Active(QSystemTrayIcon::ActivationReason eReason) {
    if (UIContext::instance()->pluginMode() == 0 && eReason == QSystemTrayIcon::DoubleClick) {
        activateWindow();
        showNormal();
    }
}

void MainUI::MainUI_SysTrayIcon_ShowMain() {
    const int iMode = UIContext::instance()->pluginMode();
    if (iMode == 0) {
        activateWindow();
        showNormal();
    } else if (iMode == 1) {
        MainUI_Plugin_Show_Main();
    }
}

void MainUI::makeTrayIcon() {
    if (m_pstTrayIcon != nullptr || !TrayIconMayBeMade()) {
        return;
    }
    const QString strIconFile = QString::fromLatin1(SharedUiConstants::kTrayIconFile);
    const QIcon stIcon(QFile::exists(strIconFile)
                           ? strIconFile
                           : QStringLiteral(":/Global/Resources/Icon/ICON.ico"));
    TrayIconKindFix();
    m_pstTrayIcon = new QSystemTrayIcon(this);
    m_pstTrayIcon->setIcon(stIcon);
    m_pstTrayIcon->setToolTip(SystemProfile::instance()->productName());
    connect(m_pstTrayIcon, SIGNAL(activated(QSystemTrayIcon::ActivationReason)), this,
            SLOT(MainUI_SysTrayIcon_Active(QSystemTrayIcon::ActivationReason)));
    m_pstTrayIcon->setContextMenu(m_pstTrayMenu);
    m_pstTrayIcon->show();
}

// ---- Dialog openers ------------------------------------------------------------------------

template <class Dialog>
bool MainUI::raiseOpen(bool bOpen) {
    if (!bOpen) {
        return false;
    }
    // Chosen again (from a tray menu the desktop serves while the window is open, or put off
    // behind a wait): the one that is open comes to the front instead of a second one.
    for (Dialog *pstDialog : findChildren<Dialog *>()) {
        if (pstDialog->isVisible()) {
            Log(kLogInfo, QStringLiteral("[main ui][") +
                              QLatin1String(Dialog::staticMetaObject.className()) +
                              QStringLiteral(" is open already, raised]"));
            pstDialog->raise();
            pstDialog->activateWindow();
        }
    }
    return true;
}

void MainUI::MainUI_Option_Show() {
    if (raiseOpen<OptionSetUI>(m_bOptionsOpen)) {
        return;
    }
    m_bOptionsOpen = true;
    const QPointer<OptionSetUI> pstDialog = new OptionSetUI(this);
    pstDialog->initialize();
    connect(pstDialog, SIGNAL(signal_languageChange()), this, SLOT(MainUI_Language_Changed()));
    pstDialog->exec();
    delete pstDialog.data();
    m_bOptionsOpen = false;
}

void MainUI::MainUI_SysTrayIcon_ErrorReport() {
    if (raiseOpen<BreakDownSubmit>(m_bFeedbackOpen)) {
        return;
    }
    m_bFeedbackOpen = true;
    RunModalChild<BreakDownSubmit>(this);
    m_bFeedbackOpen = false;
}

void MainUI::MainUI_SysTrayIcon_ShowAbout() {
    if (raiseOpen<AboutUI>(m_bAboutOpen)) {
        return;
    }
    m_bAboutOpen = true;
    RunModalChild<AboutUI>(this);
    m_bAboutOpen = false;
}

void MainUI::MainUI_SysTrayIcon_ShowChangePwd() {
    RunModalChild<ChangePwd>(this);
}

void MainUI::on_pb_ProxySetting_clicked() {
    // It stores its settings itself; closed (or, in plug-in mode, never shown), it is freed.
    const QPointer<ProxySetting> pstDialog = new ProxySetting(this);
    pstDialog->initialize();
    if (UIContext::instance()->pluginMode() == 1) {
        pstDialog->hide();
    } else {
        pstDialog->exec();
    }
    delete pstDialog.data();
}
