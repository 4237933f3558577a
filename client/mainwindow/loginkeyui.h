// The login form of an SSL VPN connection (placeholder: the form and its login sequence are
// being built; the main window already makes and wires it).
#ifndef NORVANE_CLIENT_MAINWINDOW_LOGINKEYUI_H
#define NORVANE_CLIENT_MAINWINDOW_LOGINKEYUI_H

#include "client/core/basewidget.h"

class LoginKeyUI : public basewidget {
    Q_OBJECT

public:
    explicit LoginKeyUI(QWidget *pstParent = nullptr);
    ~LoginKeyUI() override;

    // Fills the form from the connection's session entry.
    void loadSession();

signals:
    void signal_setLoginSuccess(bool bOk);
    void signal_SendFirstLoginChangePSWDObject();
    void signal_setAutoFlag(bool bFlag);
    void signal_ShowMainui();
    void signal_LoginkeyUIDelete();
    void signal_MainUI_OpenHelp();

public slots:
    void LoginKeyUI_Login_click();
};

#endif
