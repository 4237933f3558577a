// The modal dialog in which the user says how the client reaches the outside: no proxy, the
// system's proxy, or an HTTPS or SOCKS5 proxy typed in with address, port, account and password.
// An L2TP/IPSec connection is offered only "no proxy" and SOCKS5. The dialog reads the proxy
// fields of the settings record afresh from the engine at each opening and saves the whole record
// when the user commits; its rules that need no window are in proxy_rules.h.
//
// The main window's proxy link creates it as its own child, calls initialize() and runs exec().
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_PROFILES_PROXYSETTING_H
#define NORVANE_CLIENT_PROFILES_PROXYSETTING_H

#include <QString>

#include <memory>

#include "client/core/basewidget.h"

class Ui_ProxySetting;

// What the dialog keeps besides its widgets.
struct ProxySettingState {
    // The stored type a committed "system proxy" writes (1 HTTPS, 2 SOCKS5): from the last
    // lookup of the system's proxy, or from the stored type the dialog opened on; -1 unknown.
    int systemProxyKind = -1;
    // The password field holds what the user typed, not what the dialog put there (empty or the
    // marker of a stored password).
    bool passwordEdited = false;
    // The last account text that fitted in 255 UTF-8 bytes.
    QString lastAccount;
    // The settings were read from the engine at this opening: only then may a commit save them.
    bool settingsRead = false;
    // The stored proxy is of a kind the current connection does not offer, and the user has not
    // chosen a kind since the opening: a commit keeps it as stored.
    bool keepUnshown = false;
};

class ProxySetting : public basewidget {
    Q_OBJECT

public:
    explicit ProxySetting(QWidget *pstParent = nullptr);
    ~ProxySetting() override;

    void initUi() override;
    void initInput() override;
    void retranslateTexts() override;
    void initToolTips() override;

    // An address the proxy layer takes: a dotted IPv4 address or a text of digits, or a host
    // name (the profile editor's rules for a gateway address).
    static bool isIpv4Address(const QString &strText);
    static bool isHostName(const QString &strText);

private slots:
    void ProfileInfoUI_ProxySetting_Changed(int iPosition);
    void on_pb_Cancle_clicked();
    void on_pb_Commit_clicked();
    void on_le_proxyPassword_textEdited(const QString &strText);
    void on_le_proxyAccount_textChanged(const QString &strText);

private:
    void fillProxyTypes();
    void loadFromProfile();
    void readSystemProxy();
    void resetFieldStyles();
    bool validateInputs();
    // The stored account, and the marker of a stored password.
    void showStoredAccount();
    // Whatever the dialog itself puts into the password field is no typed password.
    void setPasswordShown(const QString &strText);
    void clearFields();
    // Saves the whole record; the dialog closes once the engine took it.
    void saveAndClose();

    std::unique_ptr<Ui_ProxySetting> m_pstUi;
    std::unique_ptr<ProxySettingState> m_pstState;
};

#endif
