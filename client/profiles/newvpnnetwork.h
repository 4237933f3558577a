// The small modal dialog in which the user types one route of an L2TP/IPSec profile: a
// destination address and a subnet mask, each in a four-part IPv4 editor. It keeps and writes
// nothing: it checks the pair, proposes a mask from the address's class, and hands an acceptable
// pair to the route page through signal_newIP before it closes. Its rules are in route_entry.h.
//
// The order of the signal and the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_PROFILES_NEWVPNNETWORK_H
#define NORVANE_CLIENT_PROFILES_NEWVPNNETWORK_H

#include <QString>

#include "client/core/basewidget.h"

class MyIpAddrEdit;
class Ui_NewVPNNetwork;

class NewVPNNetwork : public basewidget {
    Q_OBJECT

public:
    explicit NewVPNNetwork(QWidget *pstParent = nullptr);
    ~NewVPNNetwork() override;

    void initUi() override;
    void retranslateTexts() override;

signals:
    // The address and the mask, each the editor's four parts joined with ".".
    void signal_newIP(QString strAddress, QString strMask);

private slots:
    void on_pb_ok_clicked();
    // Closes through accept() as OK does: the opener does not read the result.
    void on_pb_cancel_clicked();
    void NewVPNNetworkUI_Mask_Init();
    void NewVPNNetworkUI_IP_Check_First();
    // Not connected: an empty first part at OK is refused there instead.
    void NewVPNNetworkUI_IP_Check_Second();

private:
    Ui_NewVPNNetwork *m_pstUi;
    // Created by initUi; null before.
    MyIpAddrEdit *m_pstIpEdit = nullptr;
    MyIpAddrEdit *m_pstMaskEdit = nullptr;
};

#endif
