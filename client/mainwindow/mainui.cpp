#include "client/mainwindow/mainui.h"
#include "client/core/window_texts.h"
#include "client/mainwindow/list_styles.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopWidget>
#include <QListWidget>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTextCodec>

#include <cstdlib>

#include "client/core/bubbling_widget.h"
#include "client/core/language_setting.h"
#include "client/core/mcombobox_item.h"
#include "client/core/request_wait.h"
#include "client/core/system_profile.h"
#include "client/core/tray_presence.h"
#include "client/core/uicontext.h"
#include "client/core/user_message.h"
#include "client/core/util.h"
#include "client/core/worker_threads.h"
#include "servicelink/engine_requests.h"
#include "servicelink/link_startup.h"
#include "servicelink/link_wait.h"
#include "servicelink/local_helpers.h"
#include "servicelink/plugin_channel.h"
#include "ui_mainui.h"

using namespace WindowTexts;

namespace {

// The longest help document path the viewer is given, in local 8-bit bytes.
constexpr int kHelpPathMax = 260;
constexpr int kChineseLcid = 2052;

// The bound the exit waits for each worker thread to end.
constexpr int kThreadStopBoundMs = WorkerThread::kStopBoundMs;

// How long a tray balloon stays.
constexpr int kTrayMessageMs = 10000;

bool OnWindows() {
    return UIContext::instance()->systemType() == 0;
}

}  // namespace

MainUI::MainUI(QWidget *pstParent)
    : basewidget(pstParent),
      m_pstUi(std::make_unique<Ui::MainUI>()),
      m_pstSslProfile(std::make_unique<SSLProfileRecord>()) {
    m_pstUi->setupUi(this);
    // The form does not wire slots by their names: on_pb_Help_clicked names a button that the
    // form lacks, and Qt would warn of it at every start. The form's own two are wired here.
    connect(m_pstUi->cb_linkname, &QComboBox::currentTextChanged, this,
            &MainUI::on_cb_linkname_currentTextChanged);
    connect(m_pstUi->pb_ProxySetting, &QPushButton::clicked, this,
            &MainUI::on_pb_ProxySetting_clicked);
    activateWindow();
}

MainUI::~MainUI() {
    Log(kLogInfo, QStringLiteral("[finish main ui ~main ui]"));
    // The start-up destroys a window it has initialised when it gives up before the event loop:
    // a QThread still running when it is deleted would abort the program.
    stopWorkerThreads();
}

void MainUI::initUi() {
    Log(kLogInfo, QStringLiteral("[Start main ui init]"));
    basewidget::initUi();
    setFixedSize(size());

    m_pstListView = new QListWidget();
    m_pstListView->setResizeMode(QListView::Adjust);
    m_pstUi->pb_disConnect->hide();
    m_pstUi->cb_linkname->setModel(m_pstListView->model());
    m_pstUi->cb_linkname->setView(m_pstListView);
    m_pstUi->cb_linkname->installEventFilter(this);
    // The list's popup (the view's window once the combobox holds it), to fit it when it opens.
    m_pstListView->window()->installEventFilter(this);

    UIContext *pstContext = UIContext::instance();
    pstContext->setLinkType(LINK_TYPE_NONE);
    pstContext->setOnline(false);
    pstContext->setDisconnected(true);
    pstContext->setNewProfile(true);

    m_pstUrgentThread = new UrgentThread();
    m_pstHelpProcess = new QProcess(this);
    connect(m_pstUrgentThread, SIGNAL(signal_Exit()), this,
            SLOT(MainUI_SysTrayIcon_ExitMain_Pre()));
    connect(m_pstUrgentThread, SIGNAL(signal_UrgentLogout()), this,
            SLOT(MainUI_UrgentLogout_Message()));
    connect(m_pstUrgentThread, SIGNAL(signal_VnicError()), this, SLOT(MainUI_VnicError_Message()));
    connect(m_pstUrgentThread, SIGNAL(signal_DhcpError()), this, SLOT(MainUI_DhcpError_Message()));
    connect(m_pstUrgentThread, SIGNAL(signal_CnemRconn_Fail()), this,
            SLOT(MainUI_CnemReconn_Fail_Message()));
    connect(m_pstUrgentThread, SIGNAL(signal_UI_Show_Style(int, QString)), this,
            SLOT(MainUI_UI_Show_Style(int, QString)));
    m_pstUrgentThread->start(QThread::InheritPriority);

    if (PluginMode()) {
        m_pstPluginThread = new PluginThread();
        connect(m_pstPluginThread, SIGNAL(signal_Plugin_Login(PluginRequest)), this,
                SLOT(MainUI_Plugin_Login(PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_Plugin_Urgent_Logout(PluginRequest)), this,
                SLOT(MainUI_Plugin_Urgent_Logout(PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_Plugin_Logout(PluginRequest)), this,
                SLOT(MainUI_Plugin_Logout(PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_StopCNEM(PluginRequest)), this,
                SLOT(MainUI_Plugin_Stop_CNEM(PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_StartCNEM(PluginRequest)), this,
                SLOT(MainUI_Plugin_Start_CNEM(PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_Plugin_HostCheck(PluginRequest)), this,
                SLOT(MainUI_Plugin_HostCheck(PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_Plugin_CacheClear(int, PluginRequest)), this,
                SLOT(MainUI_Plugin_CacheClear(int, PluginRequest)));
        connect(m_pstPluginThread, SIGNAL(signal_Plugin_Get_Info(PluginRequest)), this,
                SLOT(MainUI_Plugin_GetInfo(PluginRequest)));
        m_pstPluginThread->start(QThread::InheritPriority);
    }

    m_pstUi->cb_linkname->setStyleSheet(
        QString::fromLatin1(OnWindows() ? ListStyles::kWindows : ListStyles::kMainWindow));

    initConnectList();
    createTrayMenu();
    makeTrayIcon();
    m_pstConnectionActions = new QActionGroup(this);
    m_pstConnectionActions->setExclusive(false);
    for (TrayAction eAction : {TRAY_CONNECT, TRAY_DISCONNECT, TRAY_CHANGE_PASSWORD}) {
        // A group hands its actions back in the state they were last given.
        m_pstConnectionActions->addAction(m_apstTrayActions[eAction]);
    }
    connect(m_pstTrayMenu, &QMenu::aboutToShow, this, [this] { holdConnectionActions(); });
    m_bTrayPresent = TrayPresent();
    if (!m_bTrayPresent) {
        Log(kLogInfo,
            QStringLiteral("[main ui][no system tray: the window stays in the task bar]"));
    }
    initWindowMenu();
    TrayPresenceWatch(this, [this] { followTrayPresence(); });

    if (m_pstListView->count() > 1) {
        const int iRow =
            SystemProfile::instance()->lastAccessSession().isEmpty() ? 1 : m_iLastConnectionRow;
        MComboboxItem *pstRow = rowWidget(iRow);
        if (pstRow != nullptr) {
            MainUI_ConnectName_Show(pstRow->text(), pstRow->linkType());
        }
    }

    connect(m_pstUi->tb_detailOption, SIGNAL(clicked()), this, SLOT(MainUI_ProfileDetail_Show()));
    connect(m_pstUi->pb_connect, SIGNAL(clicked()), this, SLOT(MainUI_LoginKey_Show()));
    connect(m_pstUi->pb_disConnect, SIGNAL(clicked()), this, SLOT(MainUI_Connection_Stop()));

    const QRect stDesktop = QApplication::desktop()->geometry();
    move((stDesktop.width() - width()) / 2, (stDesktop.height() - height()) / 2);
    Log(kLogInfo, QStringLiteral("[Finsh main ui init]"));
}

void MainUI::retranslateTexts() {
    setWindowTitle(SystemProfile::instance()->productName());
    m_pstUi->l_connectName->setText(Text("/UI_MAIN/UI_MAIN_LABEL_CONNECTNAME"));
    m_pstUi->pb_connect->setText(Text("/UI_MAIN/UI_MAIN_PUSHBUTTON_CONNECT"));
    m_pstUi->pb_disConnect->setText(Text("/UI_MAIN/UI_MAIN_PUSHBUTTON_DISCONNECT"));
    if (m_pstAddRow != nullptr) {
        m_pstAddRow->setText(Text("/UI_MAIN/UI_MAIN_NEWCONNECT"));
    }
    m_pstUi->pb_ProxySetting->setText(Text("/UI_MAIN/UI_MAIN_LABEL_PROXY"));
    m_pstUi->tb_menu->setText(Text("/UI_MAIN/UI_MAIN_MENU"));
    if (m_pstTrayMenu == nullptr) {
        return;
    }
    setTrayTexts();
    if (UIContext::instance()->isOnline()) {
        setTrayConnectText(m_pstUi->cb_linkname->currentText());
    } else {
        m_apstTrayActions[TRAY_CONNECT]->setText(Text("/UI_MAIN/UI_MAIN_CONNECT"));
    }
    m_pstHelpMenu->setTitle(Text("/UI_MAIN/UI_MAIN_HELP"));
}

void MainUI::applyCustomSkin() {
    applyCustomBanner(m_pstUi->sw_label);
}

bool MainUI::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    if (m_pstListView != nullptr && pstWatched == m_pstListView->window() && pstWatched != this &&
        pstEvent->type() == QEvent::Show) {
        fitListPopup();
    }
    UIContext *pstContext = UIContext::instance();
    if (pstWatched == m_pstUi->cb_linkname && pstEvent->type() == QEvent::MouseButtonPress &&
        !pstContext->isOnline()) {
        m_pstUi->cb_linkname->clear();
        initConnectList();
        if (pstContext->linkType() <= 4) {
            MainUI_ConnectName_Show(pstContext->connectionName(),
                                    static_cast<LINK_TYPE>(pstContext->linkType()));
        }
    }
    return QObject::eventFilter(pstWatched, pstEvent);
}

void MainUI::closeEvent(QCloseEvent *pstEvent) {
    Log(kLogInfo, QStringLiteral("[into main ui close event]"));
    UIContext *pstContext = UIContext::instance();
    if (!pstContext->isOnline()) {
        MainUI_SysTrayIcon_ExitMain();
        return;
    }
    const int iSystem = pstContext->systemType();
    if (iSystem == 0 || iSystem == 1 || (isActiveWindow() && !isHidden())) {
        pstEvent->ignore();
        putAway();
        return;
    }
    MainUI_SysTrayIcon_ExitMain();
}

void MainUI::reject() {
    Log(kLogInfo, QStringLiteral("[main ui][escape closes the window]"));
    (void)close();
}

void MainUI::putAway() {
    if (TrayPresent() || PluginMode()) {
        hide();
        return;
    }
    Log(kLogInfo, QStringLiteral("[main ui][no system tray: window minimized instead of hidden]"));
    showMinimized();
}

void MainUI::showTrayMessage(const QString &strText) {
    if (m_pstTrayIcon != nullptr && TrayPresent()) {
        // Through the notice queue, so that the balloon and a bubble never cover each other.
        BubblingWidget::showTrayMessage(m_pstTrayIcon, SystemProfile::instance()->productName(),
                                        strText, QSystemTrayIcon::Information, kTrayMessageMs);
        return;
    }
    UiMessage stNotice;
    stNotice.eKind = UiMessage::Kind::Bubble;
    stNotice.strTitle = SystemProfile::instance()->productName();
    stNotice.strText = strText;
    (void)UiMessageShow(stNotice);
}

void MainUI::followTrayPresence() {
    const bool bPresent = TrayPresent();
    if (bPresent == m_bTrayPresent) {
        return;
    }
    m_bTrayPresent = bPresent;
    Log(kLogInfo, bPresent ? QStringLiteral("[main ui][system tray came]")
                           : QStringLiteral("[main ui][system tray gone]"));
    // The first tray to come after a start without one gets the icon.
    if (bPresent && m_pstTrayIcon == nullptr) {
        Log(kLogInfo, QStringLiteral("[main ui][the icon goes to the tray that came]"));
        makeTrayIcon();
    }
    offerWindowMenu();
    // Hidden while online, the window had only the tray icon to come back by.
    if (!bPresent && !PluginMode() && isHidden() && UIContext::instance()->isOnline()) {
        showMinimized();
    }
}

void MainUI::bringToFront() {
    if (PluginMode()) {
        Log(kLogInfo, QStringLiteral("[main ui][another start asked for the window: plug-in mode "
                                     "keeps it hidden]"));
        return;
    }
    Log(kLogInfo, QStringLiteral("[main ui][another start brings the window to the front]"));
    showNormal();
    raise();
    activateWindow();
    // The dialog or box the window waits on stays in front of it: a desktop that keeps no order
    // of its own would put it behind the window, out of the user's reach, while only it takes
    // their input.
    QWidget *pstModal = QApplication::activeModalWidget();
    if (pstModal != nullptr && pstModal != this) {
        pstModal->raise();
        pstModal->activateWindow();
    }
}

bool MainUI::questionOpen() const {
    // The login form is modal to this window too, but it is the connection's own: a connect
    // from the tray replaces it while it waits for the user.
    const QWidget *pstModal = QApplication::activeModalWidget();
    return pstModal != nullptr && pstModal != m_pstLoginForm.data();
}

void MainUI::trayChoice(TrayAction eAction) {
    QAction *pstAction = m_apstTrayActions[eAction];
    const QString strName = pstAction != nullptr ? pstAction->text() : QString();
    const bool bConnection =
        eAction == TRAY_CONNECT || eAction == TRAY_DISCONNECT || eAction == TRAY_CHANGE_PASSWORD;
    if (bConnection && questionOpen()) {
        Log(kLogWarn,
            QStringLiteral("[main ui][a dialog is open, tray action ignored: ") + strName + ']');
        return;
    }
    // Showing the window starts nothing; Exit waits its turn as the service's events do.
    if (!RequestWait::deferring() || eAction == TRAY_SHOW_MAIN) {
        runTrayChoice(eAction);
        return;
    }
    if (bConnection) {
        if (RequestWait::sessionEnding()) {
            Log(kLogInfo, QStringLiteral("[main ui][the session ends, tray action ignored: ") +
                              strName + ']');
            return;
        }
        // Say what holds it up: a request waiting for the engine, or a message of an event
        // waiting for the user's answer (and the work queued behind it).
        if (LinkWaitInHook()) {
            Log(kLogWarn, QStringLiteral("[main ui][a request is waiting, tray action ignored: ") +
                              strName + ']');
            showTrayMessage(Text("/UI_MAIN/UI_MAIN_REQUEST_IN_PROGRESS"));
        } else {
            Log(kLogWarn,
                QStringLiteral("[main ui][a message waits for an answer, tray action ignored: ") +
                    strName + ']');
            showTrayMessage(Text("/UI_MAIN/UI_MAIN_MESSAGE_IN_PROGRESS"));
        }
        return;
    }
    if (eAction == TRAY_EXIT) {
        runTrayChoice(eAction);
        return;
    }
    if (RequestWait::afterWait(
            this, [this, eAction] { runTrayChoice(eAction); },
            QStringLiteral("tray choice ") + QString::number(eAction), RequestWait::Repeat::Once)) {
        Log(kLogInfo,
            QStringLiteral("[main ui][a request is waiting, tray action runs after it: ") +
                strName + ']');
    }
}

void MainUI::runTrayChoice(TrayAction eAction) {
    switch (eAction) {
        case TRAY_SHOW_MAIN:
            MainUI_SysTrayIcon_ShowMain();
            break;
        case TRAY_CONNECT:
            MainUI_LoginKey_Show();
            break;
        case TRAY_DISCONNECT:
            MainUI_Connection_Stop();
            break;
        case TRAY_CHANGE_PASSWORD:
            MainUI_SysTrayIcon_ShowChangePwd();
            break;
        case TRAY_OPTIONS:
            MainUI_Option_Show();
            break;
        case TRAY_ABOUT:
            MainUI_SysTrayIcon_ShowAbout();
            break;
        case TRAY_EXIT:
            MainUI_SysTrayIcon_ExitMain_Pre();
            break;
        case TRAY_CANCEL_AUTO_LOGIN:
            MainUI_SysTrayIcon_DisAutoLogin();
            break;
        case TRAY_FAULT_REPORT:
            MainUI_SysTrayIcon_ErrorReport();
            break;
        case TRAY_HELP:
            MainUI_SysTrayIcon_Help();
            break;
        case TRAY_ACTION_COUNT:
            break;
    }
}

void MainUI::holdConnectionActions() {
    m_pstConnectionActions->setEnabled(!questionOpen());
}

void MainUI::MainUI_Language_Changed() {
    retranslateTexts();
}

void MainUI::MainUI_SysTrayIcon_Help() {
    Log(kLogInfo, QStringLiteral("[Into sysTrayIcon help]"));
    const bool bChinese = LanguageSetting::instance()->currentLanguage() == kChineseLcid;
    const QString strAppDir = UIContext::instance()->appDir();
    if (OnWindows()) {
        Log(kLogDebug, QStringLiteral("[Into sysTrayIcon help][current system is windows]"));
        const QString strDocument = strAppDir + (bChinese ? QStringLiteral("help/norvane_zh.chm")
                                                          : QStringLiteral("help/norvane_en.chm"));
        Log(kLogDebug, QStringLiteral("[Into sysTrayIcon help][ document is") + strDocument +
                           QStringLiteral("]"));
        m_pstHelpProcess->start(QStringLiteral("hh.exe"), QStringList{strDocument},
                                QIODevice::ReadWrite);
    } else {
        const QString strDocument = strAppDir + (bChinese ? QStringLiteral("help/norvane_zh.pdf")
                                                          : QStringLiteral("help/norvane_en.pdf"));
        if (strDocument.toLocal8Bit().size() > kHelpPathMax) {
            Log(kLogWarn, QStringLiteral("[Into sysTrayIcon help][get valid file path error]"));
            return;
        }
        // The viewer gets the document as its one argument, never through a shell: a folder
        // with a blank or a quote in its name must neither break the command nor run another.
        QString strViewer = QStandardPaths::findExecutable(QStringLiteral("evince"));
        if (strViewer.isEmpty()) {
            strViewer = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
        }
        Log(kLogInfo, QStringLiteral("[Into sysTrayIcon help][ tmp is") + strViewer +
                          QStringLiteral(" ") + strDocument + QStringLiteral("]"));
        if (strViewer.isEmpty()) {
            Log(kLogWarn, QStringLiteral("[Into sysTrayIcon help][no viewer started]"));
            showHelpFailed("/UI_MAIN/UI_MAIN_HELP_NO_VIEWER", strDocument);
        } else {
            startHelpViewer(strViewer, strDocument);
        }
    }
    Log(kLogInfo, QStringLiteral("[Out sysTrayIcon help]"));
}

void MainUI::on_pb_Help_clicked() {
    MainUI_SysTrayIcon_Help();
}

void MainUI::startHelpViewer(const QString &strViewer, const QString &strDocument) {
    // Followed, not awaited: a desktop's opener may run as long as the viewer it starts, and the
    // window must go on meanwhile. Its end says whether the guide could be shown; an opener that
    // finds no program for the file ends with an error and shows nothing. It keeps running (and
    // the viewer with it) when the client ends, and nothing it writes comes back to us; it has
    // no parent, whose end would end it, and goes once it has ended.
    auto *pstViewer = new QProcess();
    pstViewer->setProgram(strViewer);
    pstViewer->setArguments(QStringList{strDocument});
    pstViewer->setStandardInputFile(QProcess::nullDevice());
    pstViewer->setStandardOutputFile(QProcess::nullDevice());
    pstViewer->setStandardErrorFile(QProcess::nullDevice());
    connect(pstViewer, &QProcess::errorOccurred, this,
            [this, pstViewer, strDocument](QProcess::ProcessError eError) {
                if (eError != QProcess::FailedToStart) {
                    return;
                }
                Log(kLogWarn, QStringLiteral("[Into sysTrayIcon help][no viewer started]"));
                pstViewer->deleteLater();
                showHelpFailed("/UI_MAIN/UI_MAIN_HELP_NO_VIEWER", strDocument);
            });
    connect(pstViewer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, pstViewer, strDocument](int iCode, QProcess::ExitStatus eStatus) {
                pstViewer->deleteLater();
                const bool bFailed = eStatus != QProcess::NormalExit || iCode != 0;
                Log(bFailed ? kLogWarn : kLogInfo,
                    QStringLiteral("[Into sysTrayIcon help][the viewer ") + pstViewer->program() +
                        (eStatus == QProcess::NormalExit
                             ? QStringLiteral(" ended with status ") + QString::number(iCode)
                             : QStringLiteral(" was ended by a signal")) +
                        QStringLiteral("]"));
                if (bFailed) {
                    showHelpFailed("/UI_MAIN/UI_MAIN_HELP_VIEWER_FAILED", strDocument);
                }
            });
    pstViewer->start(QIODevice::NotOpen);
}

void MainUI::showHelpFailed(const char *pscKey, const QString &strDocument) {
    // Doing nothing visible would leave the user clicking again: the guide is a file they can
    // open with a viewer of their own. The opener's end may come during a request's wait, or
    // while an event's box is open: the box waits its turn as the events do.
    const QString strText = Text(pscKey) + QStringLiteral("\n") + strDocument;
    runEvent(QStringLiteral("help"), [this, strText] {
        UiMessage stBox;
        stBox.eKind = UiMessage::Kind::Warning;
        stBox.strTitle = SystemProfile::instance()->productName();
        stBox.strText = strText;
        stBox.vecButtons = {
            {LanguageSetting::instance()->globalTexts().ok, QMessageBox::AcceptRole}};
        stBox.pstParent = this;
        (void)UiMessageShow(stBox);
    });
}

// ---- The exit sequence ---------------------------------------------------------------------

void MainUI::clearSslCache() {
    Log(kLogInfo, QStringLiteral("[Into ssl cache clear]"));
    UIContext *pstContext = UIContext::instance();
    if (pstContext->cacheClear() != 0 && pstContext->linkType() == LINK_TYPE_SSL) {
        char acKey[kKeyLen] = {};
        int32_t iResult = 0;
        ProcessSslCacheClear(0, acKey, &iResult);
        Log(kLogDebug, iResult == 1 ? QStringLiteral("[Ssl cache clear succed!]")
                                    : QStringLiteral("[Ssl cache clear failed!]"));
    }
    Log(kLogInfo, QStringLiteral("[Out ssl cache clear]"));
}

void MainUI::MainUI_SysTrayIcon_ExitMain_Pre() {
    // The lost service's exit comes as an event: it waits for the box of one being handled.
    runEvent(QStringLiteral("exit"), [this] {
        if (PluginMode()) {
            // A running browser agent holds its mutex: the plug-in is only told of the logout
            // and the client stays for the agent.
            if (ProcessBrowserEnableMutex() != 0) {
                Log(kLogInfo, QStringLiteral("[Plugin exit main][mutex existed]"));
                ProcessSendLoginoutToPlugin();
                return;
            }
            ProcessBrowserDisableMutex();
            Log(kLogInfo, QStringLiteral("[Plugin exit main][create mutex ok]"));
        }
        MainUI_SysTrayIcon_ExitMain();
    });
}

void MainUI::MainUI_SysTrayIcon_ExitMain() {
    exitSequence(UIContext::instance()->isOnline());
}

void MainUI::exitSequence(bool bLogout) {
    UIContext *pstContext = UIContext::instance();
    if (bLogout) {
        clearSslCache();
        char acKey[kKeyLen] = {};
        int32_t iResult = 0;
        if (pstContext->linkType() == LINK_TYPE_SSL) {
            ProcessSslLogout(acKey, &iResult);
        } else if (pstContext->linkType() == LINK_TYPE_IPSEC) {
            ProcessIpsecLogout(acKey, &iResult);
        }
    }
    ProcessClientDisableMutex();
    if (PluginMode()) {
        ProcessBrowserDisableMutex();
    }
    destructor();
}

void MainUI::stopWorkerThreads() {
    if (WorkerThreadStop(m_pstUrgentThread, kThreadStopBoundMs)) {
        m_pstUrgentThread = nullptr;
    }
    if (WorkerThreadStop(m_pstPluginThread, kThreadStopBoundMs)) {
        m_pstPluginThread = nullptr;
    }
}

void MainUI::destructor() {
    Log(kLogInfo, QStringLiteral("[Start main ui destructor]"));
    if (m_pstTrayIcon != nullptr) {
        m_pstTrayIcon->hide();
    }
    if (m_pstHelpProcess != nullptr) {
        m_pstHelpProcess->close();
        delete m_pstHelpProcess;
        m_pstHelpProcess = nullptr;
    }
    // Threads are asked to end and awaited, on every system: none is terminated.
    stopWorkerThreads();
    for (QAction *&pstAction : m_apstTrayActions) {
        delete pstAction;
        pstAction = nullptr;
    }
    delete m_pstTrayMenu;
    m_pstTrayMenu = nullptr;
    m_pstHelpMenu = nullptr;  // a child of the tray menu
    delete m_pstTrayIcon;
    m_pstTrayIcon = nullptr;
    if (m_pstListView != nullptr) {
        while (m_pstListView->count() > 0) {
            QListWidgetItem *pstItem = m_pstListView->item(0);
            delete m_pstListView->itemWidget(pstItem);
            delete pstItem;
        }
    }
    m_pstAddRow = nullptr;
    ProcessShutdown();
    Log(kLogInfo, QStringLiteral("[#################UI exit!#################]"));
    std::exit(0);
}
