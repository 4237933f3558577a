// The login form of an SSL VPN connection. The main window makes one for every connect, as its
// window-modal child: the form reads the connection's profile, offers the gateway (and the site's
// other gateways once its list is opened), one of three authentication pages by the gateway's
// authentication type, the certificates the engine knows, and what the connection's session entry
// remembers. Its login button runs the whole login: link selection, login request, the engine's
// answer with its dialogs, host check, cache clear and tunnel start. In plug-in mode the form stays
// hidden and serves the browser plug-in's logins only.
//
// The order of the signals and slots below is the order of the class's meta-object; keep it: the
// main window connects the signals by their signature strings. Everything runs in the GUI thread,
// and every request blocks it until the engine answers or the request's wait runs out.
#ifndef NORVANE_CLIENT_MAINWINDOW_LOGINKEYUI_H
#define NORVANE_CLIENT_MAINWINDOW_LOGINKEYUI_H

#include <QString>
#include <QStringList>

#include <memory>

#include "client/core/basewidget.h"
#include "client/core/link_type.h"
#include "servicelink/engine_records.h"

class QCloseEvent;
class QComboBox;
class QListWidget;

namespace Ui {
class LoginKeyUI;
}

class LoginKeyUI : public basewidget {
    Q_OBJECT

public:
    explicit LoginKeyUI(QWidget *pstParent = nullptr);
    ~LoginKeyUI() override;

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;
    void initUi() override;
    void initInput() override;
    void retranslateTexts() override;
    void applyCustomSkin() override;
    void initToolTips() override;

    // Reads the connection's profile into the form's copy: false, after a box, when the engine
    // gave none.
    bool readProfile();
    // The first gateway row: the gateway the profile (or the best gateway) names.
    void initGatewayList();
    void addGatewayItem(const QString &strText, int iDelay);
    // Restores user name, the remembered-password marker and the two boxes from the session
    // entry; the main window calls it again before an automatic login.
    void loadSession();
    // The page of the authentication type (0 user name and password, 1 certificate only, 2
    // certificate with password) with its certificate list; another type changes nothing.
    void showAuthPage(int iAuthType);
    void fillCertificates(QComboBox *pstBox);
    // Writes the session entry of a user-name-and-password login and reads the settings back.
    void rememberSession(SessionEntry *pstEntry);
    // One login attempt, from the session entry to the end of the engine's answer.
    void sslLogin();
    // False when the host check failed; the user has then been logged out.
    bool hostCheckAndCacheClear(int iHostCheck, int iCacheClear);
    void startCnem(const SslLoginReply &stReply);
    void logout();
    // The certificate box of the gateway's authentication type: its current index, else -1.
    int currentCertificateIndex() const;

    // What the tests read of the private record.
    QListWidget *gatewayListView() const;
    QString currentGateway() const;
    QStringList certificateIds() const;
    QStringList gatewayRows() const;
    QString dynamicCode() const;
    bool skipDeviceCaCheck() const;
    const SSLProfileRecord *profileRecord() const;

signals:
    void signal_setLoginSuccess(bool bOk);
    void signal_SendFirstLoginChangePSWDObject();
    void signal_setAutoFlag(bool bFlag);
    void signal_ShowMainui();
    void signal_LoginkeyUIDelete();
    void signal_MainUI_OpenHelp();

private slots:
    int LoginKeyUI_Host_Check();
    int LoginKeyUI_Cache_Clear(int iFlag);
    void LoginKeyUI_IPName_Show(QString strText, LINK_TYPE eType);
    void LoginKeyUI_Certificate_Refresh();
    void on_tb_refreshCertificate_2_clicked();
    void on_tb_refreshCertificate_clicked();
    void on_cb_autoLogin_stateChanged(int state);
    void on_cb_savePass_stateChanged(int state);
    void on_le_password_textEdited(QString text);
    void GetCodeStrSlot(QString codestr);
    void on_cb_Best_stateChanged(int state);
    void closeEvent(QCloseEvent *pstEvent) override;
    void on_le_username_textChanged(QString text);
    void LoginKeyUI_Plugin_SSLLogin();
    void LoginKeyUI_OpenHelp_slot();
    void LoginKeyUI_Change_AutoLogin_slot(bool flag);

public slots:
    void LoginKeyUI_Login_click();
    void LoginKeyUI_AutoBest_IPList(QStringList strList);
    void LoginKeyUI_Refresh_IPList();
    int LoginKeyUI_GetCurrentIpIndex(QString ipStr);
    void LoginKeyUI_Plugin_Login();

    // Whether a login attempt runs (its requests or one of its dialogs): the form must not go
    // while it does.
    bool isLoggingIn() const { return m_iLoginDepth > 0; }

private:
    struct Private;
    int m_iLoginDepth = 0;

    // Shows the main window, then the form, when both are hidden (an automatic login).
    void reveal();
    // The same, never in plug-in mode.
    void revealOutsidePlugin();
    // The main window and the form, whatever their state.
    void showBoth();
    // The refusals that clear the form and tell the main window the login failed.
    void failLogin(const QString &strText);
    // The engine's answer to a login or a dynamic code, by status.
    void handleLoginStatus(int iStatus, const char *pscKey, SslLoginReply &stReply,
                           bool bFromDynamicCode);
    void handleFirstLogin(const char *pscKey, const SslLoginReply &stReply);
    void handleDynamicCode(SslLoginReply &stReply);
    void handleCertificateWarning();
    // The dialogs the login opens: the result of their exec().
    int runDynamicCodeDialog();
    int runCertificateWarning();
    void runPasswordChange();

    std::unique_ptr<Ui::LoginKeyUI> m_pstUi;
    std::unique_ptr<Private> m_pstPrivate;
};

#endif
