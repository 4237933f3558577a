#include "client/profiles/profileinfoui.h"

#include "ui_profileinfoui.h"

void ProfileInfoUI::ProfileInfoUI_IPSecL2TPSetting_Click() {}

void ProfileInfoUI::ProfileInfoUI_IPSecIPSecSetting_Click() {}

void ProfileInfoUI::ProfileInfoUI_ScrollIPSec_Changed(int) {}

void ProfileInfoUI::ProfileInfoUI_NewVPNNetwork_Show() {}

void ProfileInfoUI::ProfileInfoUI_IPSECConnect_DelIP() {}

void ProfileInfoUI::ProfileInfoUI_IPSECConnect_AddIP(QString, QString) {}

void ProfileInfoUI::ProfileInfoUI_IPSec_Use() {}

void ProfileInfoUI::ProfileInfoUI_Tunnel_Use() {}

void ProfileInfoUI::ProfileInfoUI_Router_Use() {}

void ProfileInfoUI::on_rb_ModeConfig_clicked() {}

void ProfileInfoUI::on_rb_HandConfig_clicked() {}

void ProfileInfoUI::ProfileInfoUI_PreSharedKey_Use() {}

void ProfileInfoUI::ProfileInfoUI_USBKey_Use() {}

void ProfileInfoUI::ProfileInfoUI_IKEPFS_Use() {}

void ProfileInfoUI::ProfileInfoUI_IpsecConnectName_Set(QString) {}

bool ProfileInfoUI::ProfileInfoUI_IPSECConnect_WriteInit(QString) {
    return false;
}

void ProfileInfoUI::ProfileInfoUI_IPSec_MainMode_Choice() {}

void ProfileInfoUI::ProfileInfoUI_IPSec_AggressiveMode_Choice() {}

void ProfileInfoUI::ProfileInfoUI_IPSec_ID_Choice(int) {}

void ProfileInfoUI::on_le_tunnelPassword_textEdited(QString) {}

void ProfileInfoUI::on_le_statusConfirm_textEdited(QString) {}

void ProfileInfoUI::on_cb_LNSServer_stateChanged(int) {}

void ProfileInfoUI::on_le_localGatewayName_textChanged(QString) {}

void ProfileInfoUI::on_le_remoteGatewayName_textChanged(QString) {}

void ProfileInfoUI::setRouteListEnabled(bool) {}

bool ProfileInfoUI::isNewRouteValue(int, const QString &) const {
    return true;
}

void ProfileInfoUI::fillIpsecPage(const IPSecProfileRecord *) {}
