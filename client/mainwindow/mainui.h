// The client's one main window. It lives from start-up to exit: it owns the connection list, the
// tray icon with its menu, the help viewer and the two worker threads that bring the service's
// urgent events and the browser plug-in's requests into the GUI thread, and it opens every other
// window of the client as its child.
//
// The order of the signals and slots below is the order of the class's meta-object; keep it.
// Every exit path ends in the destructor() slot, which stops the threads, shuts the service link
// down and ends the process with status 0.
#ifndef NORVANE_CLIENT_MAINWINDOW_MAINUI_H
#define NORVANE_CLIENT_MAINWINDOW_MAINUI_H

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QSystemTrayIcon>
#include <functional>
#include <memory>

#include "client/core/basewidget.h"
#include "client/core/link_type.h"
#include "client/core/worker_threads.h"
#include "servicelink/engine_records.h"

class MComboboxItem;
class QAction;
class QActionGroup;
class QCloseEvent;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProcess;

namespace Ui {
class MainUI;
}

class MainUI : public basewidget {
    Q_OBJECT

public:
    explicit MainUI(QWidget *pstParent = nullptr);
    // Only reached when the event loop returns or the start-up gives up after building the
    // window; the normal exit is the destructor() slot.
    ~MainUI() override;

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;
    void initUi() override;
    void retranslateTexts() override;
    void applyCustomSkin() override;

    // Plug-in mode, after the window was initialised and hidden: takes the plug-in's proxy into
    // the settings record.
    void pluginInit();

    // The connection list (rows built from the settings record's session entries) and the tray.
    void initConnectList();
    // The row of a stored session (its ProfileName bytes); without them, of the first session
    // shown under the name.
    void insertConnectItem(const QString &strName, int iKind,
                           const QByteArray &baStored = QByteArray());
    // Deletes the profile the engine stores under the bytes (without them: the name's).
    void deleteProfile(const QString &strName, const QByteArray &baStored);
    void createTrayMenu();
    // The tray icon, once a tray is there to hold it (see TrayIconMayBeMade): the tray menu as its
    // menu, shown. Until then it does not exist.
    void makeTrayIcon();
    void updateTrayState();

    // The connect flow's and the exit's helpers.
    bool readSslProfile();
    void copyGatewayEntries();
    void clearSslCache();
    void applyConnectState();
    // The question when the offered package cannot be installed: open its address in the
    // browser, or keep this client.
    void showUpdateFailedBox(QString url);

    // A later start of the client asked for this one: the window comes to the front, and the
    // dialog or box open over it in front of it (not in plug-in mode, where the browser's plug-in
    // decides what shows).
    void bringToFront();
    // Looks whether the desktop's tray came or went since the last look (on each of the desktop's
    // notices of its tray): a window hidden while online comes back minimized once no tray holds
    // the icon.
    void followTrayPresence();
    // Escape does what closing the window does; a dialog's own reject would only hide it.
    void reject() override;
    // The desktop session ends (a signal that asks the program to end, the session manager's end,
    // Qt's quit): it waits for nobody. Every open dialog and box closes as if cancelled, the work
    // put off is dropped, a request under way gives up, and once the dialogs' own loops have
    // returned the exit the tray's Exit runs follows at once (the logout when online, bounded by
    // the logout wait; status 0). A second call while it runs changes nothing.
    void endSession(const QString &strWhy);
    // The updater installed a new client: this one ends as the tray's Exit ends it, so that the
    // next start is the new one. Unlike the session's end it waits until the user has closed
    // every dialog, box and menu they have open, as they choose (an OK saves as it always does),
    // also those opened while it waits; nothing of theirs is thrown away. It waits its turn
    // behind a request or an event as the events do. Unlike the tray's Exit in plug-in mode it
    // does not stay for a browser agent, which would only talk to the old client.
    void endForNewClient();

    // What the tests and the start-up read of the window's private state.
    QListWidget *listView() const { return m_pstListView; }
    MComboboxItem *addRow() const { return m_pstAddRow; }
    // The row widget of a list row; null for a row that does not exist or has none.
    MComboboxItem *rowWidget(int iRow) const;
    // Null until a tray is there to hold the icon.
    QSystemTrayIcon *trayIcon() const { return m_pstTrayIcon; }
    QMenu *trayMenu() const { return m_pstTrayMenu; }
    // The window's own menu: the tray menu's actions.
    QMenu *windowMenu() const { return m_pstWindowMenu; }
    int lastConnectionRow() const { return m_iLastConnectionRow; }
    SSLProfileRecord *sslProfile() const { return m_pstSslProfile.get(); }
    UrgentThread *urgentThread() const { return m_pstUrgentThread; }
    QDialog *loginForm() const { return m_pstLoginForm; }
    bool loginFormExists() const { return m_bLoginFormExists; }
    PluginThread *pluginThread() const { return m_pstPluginThread; }
    // The plug-in logins waiting for a login form.
    int pendingPluginLogins() const { return m_lstPendingPluginRequests.size(); }

    // The ten tray actions, in the order of the private record.
    enum TrayAction {
        TRAY_SHOW_MAIN = 0,
        TRAY_CONNECT,
        TRAY_DISCONNECT,
        TRAY_CHANGE_PASSWORD,
        TRAY_OPTIONS,
        TRAY_ABOUT,
        TRAY_EXIT,
        TRAY_HELP,
        TRAY_FAULT_REPORT,
        TRAY_CANCEL_AUTO_LOGIN,
        TRAY_ACTION_COUNT
    };
    QAction *trayAction(TrayAction eAction) const { return m_apstTrayActions[eAction]; }

signals:
    void signal_DoLogin();
    void signal_Main_DisAutoLogin(bool bFlag);

public slots:
    void MainUI_LoginKey_Show();

private slots:
    void destructor();
    void MainUI_VnicError_Message();
    void MainUI_DhcpError_Message();
    void MainUI_Language_Changed();
    void on_cb_linkname_currentTextChanged(QString text);
    void MainUI_NewConnect_Show();
    void MainUI_ProfileDetail_Show();
    void MainUI_Option_Show();
    void MainUI_Connection_Create(QString strName, LINK_TYPE eType);
    void MainUI_Connection_Delete(QString strName);
    void MainUI_Connection_ListItem_Delete(QString strName);
    void MainUI_Connection_Stop();
    void MainUI_ConnectList_GetSaveReturn_Update(QString strFirst, QString strSecond,
                                                 LINK_TYPE eType);
    void MainUI_ConnectList_Popup();
    void MainUI_ConnectName_Show(QString strName, LINK_TYPE eType);
    void MainUI_SysTrayIcon_ShowMain();
    void MainUI_SysTrayIcon_ShowAbout();
    void MainUI_SysTrayIcon_ShowChangePwd();
    void MainUI_SysTrayIcon_ExitMain_Pre();
    void MainUI_SysTrayIcon_ExitMain();
    void MainUI_SysTrayIcon_Changed(QString strState);
    void MainUI_SysTrayIcon_Active(QSystemTrayIcon::ActivationReason eReason);
    void MainUI_SysTrayIcon_ErrorReport();
    void MainUI_SysTrayIcon_Help();
    void MainUI_SysTrayIcon_DisAutoLogin();
    void MainUI_SysTrayIcon_CancelAutoLogin();
    void MainUI_GlobalLogin_GetLoginReturn_Update(bool bOk);
    void MainUI_UrgentLogout_Message();
    void MainUI_CnemReconn_Fail_Message();
    void MainUI_ShowSlot(bool NeedShow);
    void MainUI_SetAutoFlagSlot(bool flag);
    void MainUI_SetDisAutoStatus();
    void MainUI_UI_Show_Style(int showType, QString str);
    void MainUI_FirstLogin_ModifyPSWD();
    void on_pb_ProxySetting_clicked();
    void on_pb_Help_clicked();
    // The client version a downloaded package's INI file names.
    QString MainUI_UI_GetNewVersion(QString newClientPath);
    // 1 when the login may go on; 0 when a new client was downloaded and handed to the service.
    int MainUI_UI_Update(UISSL_FIRST_CONN *sslFirstConn,
                         UIFIRST_CONNECT_CONF_S *firstConnectReturn);
    // Each plug-in request arrives with its type and, for a login, its credentials.
    void MainUI_Plugin_Login(PluginRequest stRequest);
    void MainUI_Plugin_Stop_CNEM(PluginRequest stRequest);
    void MainUI_Plugin_Start_CNEM(PluginRequest stRequest);
    void MainUI_Plugin_ReadEventQueue();
    void MainUI_Plugin_SetLoginkeyUIExist();
    void MainUI_Plugin_HostCheck(PluginRequest stRequest);
    void MainUI_Plugin_CacheClear(int flag, PluginRequest stRequest);
    void MainUI_Plugin_GetInfo(PluginRequest stRequest);
    void MainUI_Logout();
    void MainUI_Plugin_Logout(PluginRequest stRequest);
    void MainUI_Plugin_Urgent_Logout(PluginRequest stRequest);
    void MainUI_Plugin_Show_Main();

protected:
    void closeEvent(QCloseEvent *pstEvent) override;

private:
    // A row added as insertConnectItem adds it, for the caller to log as the list's building or
    // as an insert: its index, or -1 when nothing was added.
    int addConnectRow(const QString &strName, int iKind, const QByteArray &baStored);
    // The first-connect request of the current SSL VPN connection: false (its box shown) when
    // the profile or the session could not be had.
    bool buildFirstConnect(UISSL_FIRST_CONN *pstRequest);
    // The L2TP/IPSec connection's part of the connect flow.
    void openIpsecLoginForm();
    // An offered update is skipped for a cause the user can remedy (too little free disk, no
    // private folder in the temporary folder): the box that says why, once per cause in a run,
    // since every connect would show it again.
    void tellUpdateSkipped(uint32_t uiCause, const QString &strText);
    // The login form of an earlier connect goes (later, once its own calls have returned), and
    // the window forgets it as the form's own end would tell it.
    void dropLoginForm();
    // The profile editor, for a new connection or the current one.
    void runProfileEditor(bool bNewProfile);
    // Runs an event of the service or the plug-in now, or, while another one is being handled
    // (its box runs a nested event loop) or a request waits, after it, in the order they came.
    // strKind names the event for the repeats of a flood that the queue may drop (empty: never).
    // bOnlineOnly: an event that logs out and tells the user so; put off and finding the client
    // offline by the time it runs, it has nothing left to do and is dropped with a log line.
    void runEvent(const QString &strKind, std::function<void()> fnEvent, bool bOnlineOnly = false);
    // A tunnel event of the service (forced logout, reconnection failure, adapter or DHCP
    // error), as its slot describes it.
    struct TunnelEvent;
    void tunnelEvent(const TunnelEvent &stEvent);
    // The window back offline after a logout: the state, the widgets, the tray, and shown.
    void showOffline();
    // A plug-in request as an event: its type (and credentials) recorded first, when it runs,
    // so that the tips that answer it carry its code.
    void runPluginRequest(const PluginRequest &stRequest, std::function<void()> fnServe);
    // The plug-in's login now, as the form's request.
    void startPluginLogin(const PluginRequest &stRequest);
    // The plug-in tunnel's start, stop and host check: each request's three outcomes.
    void pluginStartTunnel();
    void pluginStopTunnel();
    void pluginHostCheck();
    void pluginCacheClear(int iFlag);
    void pluginInfo();
    // Stops and deletes the worker threads (each within a bound); the pointers of those that
    // ended are cleared.
    void stopWorkerThreads();
    // The tray's fixed texts, and the connect entry naming a connection (cut to the tray's
    // width).
    void setTrayTexts();
    void setTrayConnectText(const QString &strName);
    // Counts the session entries that hold a profile name.
    static int usedSessionCount();
    // A list row as wide as the open list and as high as its widget needs.
    void fitRowToList(QListWidgetItem *pstItem, const MComboboxItem *pstRow);
    // The open list's width and place, once the combobox has opened it.
    void fitListPopup();
    // The row of the profile of that name (never the add row), or -1.
    int profileRow(const QString &strName) const;
    // Makes the profile's row the combobox's current one: the row of that session when the
    // stored bytes are given and a row of the name has them, else the first row of the name.
    void selectConnectionRow(const QString &strName, const QByteArray &baStored = QByteArray());
    // The profile row that sent the signal being handled; null when no row did.
    MComboboxItem *senderRow() const;
    // The window out of the way while online: hidden where a tray icon calls it back, else
    // minimized, so that it stays in the task bar.
    void putAway();
    // A tray balloon with the product's name as title; the notice bubble where there is no tray.
    void showTrayMessage(const QString &strText);
    // A choice from the tray menu. Chosen while a request waits (a menu that the desktop serves
    // over its session bus delivers it inside the wait) or while an event's box is open, one
    // that opens a window or makes a request runs after it, in the order chosen; one that starts,
    // stops or changes the connection is dropped and the user told why. While a modal dialog (a
    // question of a flow under way) is open, those are ignored with a log line: they would start
    // a second road beside the one waiting for the answer.
    void trayChoice(TrayAction eAction);
    void runTrayChoice(TrayAction eAction);
    // A modal dialog other than the login form is open.
    bool questionOpen() const;
    // The tray menu about to open: its connection actions greyed while a modal dialog is open.
    void holdConnectionActions();
    // Starts the help viewer (or the desktop's opener) with the document and follows its end: an
    // opener that cannot show it (a status other than 0, a signal) is told in a box.
    void startHelpViewer(const QString &strViewer, const QString &strDocument);
    // The box naming the guide's file, with the text of the key before it.
    void showHelpFailed(const char *pscKey, const QString &strDocument);
    // The session's end once every dialog's loop has returned (see endSession): tried again
    // until then, and at its bound wherever the thread is, but never inside a request's wait.
    void finishSessionEnd();
    // The new client's end now when the user has nothing open, else once they have closed it:
    // looked at again each time the thread is about to sleep.
    void endForNewClientOnceFree();
    // What the user has open and is to answer: the shown modal windows but this one (dialogs,
    // boxes, the login form) and the open popups (menus, lists); a dialog's loop that has not yet
    // returned to its caller counts too. A notice is not answered. Empty when nothing is open.
    QStringList openToTheUser() const;
    // The exit sequence: the logout when bLogout, the mutexes, the threads, the link, status 0.
    void exitSequence(bool bLogout);
    // Closes every dialog and box but the window as if cancelled, and the open menus.
    void closeOpenDialogs();
    // The tray choice's window of that kind, when one is open: it comes to the front.
    template <class Dialog>
    bool raiseOpen(bool bOpen);
    // The window's menu button and context menu, holding the tray menu's actions.
    void initWindowMenu();
    // Shows the window's own menu (its button, its context menu) exactly while no tray shows the
    // tray menu.
    void offerWindowMenu();

    std::unique_ptr<Ui::MainUI> m_pstUi;

    // The private record.
    MComboboxItem *m_pstAddRow = nullptr;
    QListWidget *m_pstListView = nullptr;
    QSystemTrayIcon *m_pstTrayIcon = nullptr;
    QMenu *m_pstTrayMenu = nullptr;
    QMenu *m_pstHelpMenu = nullptr;
    QAction *m_apstTrayActions[TRAY_ACTION_COUNT] = {};
    UrgentThread *m_pstUrgentThread = nullptr;
    PluginThread *m_pstPluginThread = nullptr;
    QProcess *m_pstHelpProcess = nullptr;
    int m_iLastConnectionRow = -1;
    std::unique_ptr<SSLProfileRecord> m_pstSslProfile;
    // The causes of skipped updates that the user was told of (tellUpdateSkipped), as bits.
    uint32_t m_uiUpdateSkipsTold = 0;
    // Plug-in logins that came while no login form existed (at most kPendingPluginMax).
    QList<PluginRequest> m_lstPendingPluginRequests;
    bool m_bLoginFormExists = false;
    // The login form the last connect made, either kind.
    QPointer<QDialog> m_pstLoginForm;
    bool m_bFeedbackOpen = false;
    bool m_bOptionsOpen = false;
    bool m_bAboutOpen = false;
    // The tray's connect, disconnect and change password actions.
    QActionGroup *m_pstConnectionActions = nullptr;
    // The tray's presence at the last look.
    bool m_bTrayPresent = true;
    // The tray menu's actions, offered by the window itself where no tray shows them.
    QMenu *m_pstWindowMenu = nullptr;
    // The session's end runs, and the monotonic time by which it runs wherever the thread is.
    bool m_bSessionEnding = false;
    // Online when the session began to end: what the dialogs' callers do on their way back (an
    // event that marks the client offline once its box is answered, its own logout given up)
    // takes nothing from the exit's logout.
    bool m_bOnlineAtSessionEnd = false;
    qint64 m_llSessionEndBound = 0;
    // The updater asked this client to end; it waits for the user while the watch is connected.
    bool m_bEndingForNewClient = false;
    bool m_bNewClientWaited = false;
    QMetaObject::Connection m_stNewClientWatch;
};

#endif
