// The login form of an L2TP/IPSec connection. The main window makes one for every connect of such
// a connection, as its window-modal child: the form reads the connection's profile, shows its
// gateway read-only, takes the user name, the password and, for a profile that authenticates by
// certificate, one of the certificates the engine lists, and restores what the connection's
// session entry remembers. Its login remembers the account, sends the login request and then
// follows the engine's statuses until the tunnel is up or the login has failed; the main window
// learns the outcome through the three signals.
//
// The order of the signals and slots below is the order of the class's meta-object; keep it: the
// main window connects the signals by their signature strings. Everything runs in the GUI thread,
// and the status loop blocks it while it waits for the engine.
#ifndef NORVANE_CLIENT_MAINWINDOW_LOGINKEYIPSECUI_H
#define NORVANE_CLIENT_MAINWINDOW_LOGINKEYIPSECUI_H

#include <QString>
#include <QStringList>

#include <memory>

#include "client/core/basewidget.h"
#include "client/mainwindow/ipsec_login_records.h"
#include "servicelink/engine_records.h"

class QComboBox;

namespace Ui {
class LoginKeyIPSECUI;
}

class LoginKeyIPSECUI : public basewidget {
    Q_OBJECT

public:
    explicit LoginKeyIPSECUI(QWidget *pstParent = nullptr);
    ~LoginKeyIPSECUI() override;

    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;
    void initUi() override;
    void initInput() override;
    void retranslateTexts() override;
    void applyCustomSkin() override;
    void initToolTips() override;

    // Reads the connection's profile into the form's copy: false, after a box, when the engine
    // gave none.
    bool readProfile();
    // Lists the engine's named certificates in the box, their identifiers in the same order.
    void fillCertificates(QComboBox *pstBox);
    // Restores user name, the remembered-password marker and the two boxes from the session
    // entry, and shows the gateway; the main window calls it again before an automatic login.
    void loadSession();
    // Completes the entry from the form, stores it in memory and at the engine, and reads the
    // settings back.
    void rememberSession(SessionEntry *pstEntry);

    // Whether a login runs (its status loop, or one of its boxes): the form must not go while
    // it does.
    bool isLoggingIn() const { return m_iLoginDepth > 0; }

    // What the tests read of the private record.
    QStringList certificateIds() const;
    bool certificateMode() const;
    bool passwordEdited() const;
    const IPSecProfileRecord *profileRecord() const;

signals:
    void signal_setMainShow(bool bNeedShow);
    void signal_setLoginSuccessIPSEC(bool bOk);
    void signal_AutoFlag(bool bFlag);

private slots:
    void on_tb_refreshCertificate_clicked();
    void on_cb_autoLogin_stateChanged(int state);
    void on_cb_savePass_stateChanged(int state);
    void on_le_password_textEdited(QString text);
    void on_le_username_textChanged(QString text);
    void LoginKeyIPSECUI_Change_AutoLogin_slot(bool flag);

public slots:
    void LoginKeyIPSECUI_Login();

private:
    struct Private;
    int m_iLoginDepth = 0;

    // Shows the gateway of the profile.
    void showGateway();
    // Both windows hidden (the login under way, or an automatic login).
    bool bothHidden() const;
    // Reads the statuses after the request went out, until the login ends: how it ended, with
    // the key of its last status in pscLastKey (kKeyLen bytes). Nothing is shown meanwhile.
    IpsecLoginRecords::StatusStep followStatuses(char *pscLastKey);
    // The failed or timed-out end: the box, the main window told, the fields cleared, the form
    // shown.
    void endFailed(const QString &strText);

    std::unique_ptr<Ui::LoginKeyIPSECUI> m_pstUi;
    std::unique_ptr<Private> m_pstPrivate;
};

#endif
