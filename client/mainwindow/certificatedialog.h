// The modal warning that the SSL VPN gateway presented a server certificate the client does not
// trust. exec() gives 1 when the user chooses to go on (the login sequence then logs in again
// without the device-CA check) and 0 otherwise. From the warning the user can open the options
// dialog, where the check can be switched off for later logins, and ask for the help manual.
//
// The dialog is complete after its constructor: the login sequence only calls retranslateTexts()
// on it, never initialize().
//
// The order of the signal and the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_MAINWINDOW_CERTIFICATEDIALOG_H
#define NORVANE_CLIENT_MAINWINDOW_CERTIFICATEDIALOG_H

#include <QString>
#include <memory>

#include "client/core/basewidget.h"

namespace Ui {
class certificateDialog;
}

class certificateDialog : public basewidget {
    Q_OBJECT

public:
    explicit certificateDialog(QWidget *pstParent = nullptr);
    ~certificateDialog() override;

    void retranslateTexts() override;
    // Takes the gateway of the login; the warning's texts do not name it.
    void setConnectName(QString strName);

signals:
    void signal_OpenHelp();

private slots:
    void on_pb_ChangSetting_clicked();
    void on_pb_KeepSafe_clicked();
    // The two "_3" slots have no button of that name; they act as their namesakes.
    void on_pb_ChangSetting_3_clicked();
    void on_pb_OpenHelp_3_clicked();
    void on_pb_CancleConnect_clicked();
    void on_pb_OpenHelp_clicked();

private:
    std::unique_ptr<Ui::certificateDialog> m_pstUi;
};

#endif
