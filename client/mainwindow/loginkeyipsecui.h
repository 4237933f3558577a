// The login form of an L2TP/IPSec connection (placeholder: its form and login are built with the
// L2TP/IPSec profile; the main window already makes and wires it).
#ifndef NORVANE_CLIENT_MAINWINDOW_LOGINKEYIPSECUI_H
#define NORVANE_CLIENT_MAINWINDOW_LOGINKEYIPSECUI_H

#include "client/core/basewidget.h"

class LoginKeyIPSECUI : public basewidget {
    Q_OBJECT

public:
    explicit LoginKeyIPSECUI(QWidget *pstParent = nullptr);
    ~LoginKeyIPSECUI() override;

    // Fills the form from the connection's session entry.
    void loadSession();

signals:
    void signal_setMainShow(bool bNeedShow);
    void signal_setLoginSuccessIPSEC(bool bOk);
    void signal_AutoFlag(bool bFlag);

public slots:
    void LoginKeyIPSECUI_Login();
};

#endif
