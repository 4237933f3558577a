#include "client/profiles/profileinfoui.h"

#include "ui_profileinfoui.h"

bool ProfileInfoUI::checkGatewayEntryInput(QWidget *, const QString &, const QString &) {
    return false;
}

void ProfileInfoUI::ProfileInfoUI_BestAdd_Click() {}

void ProfileInfoUI::ProfileInfoUI_SSLConnect_DelServer() {}

void ProfileInfoUI::ProfileInfoUI_SSLConnect_AddServer(QString, QString) {}

void ProfileInfoUI::ProfileInfoUI_SSLConnectName_Set(QString) {}

bool ProfileInfoUI::ProfileInfoUI_SSLConnect_WriteInit(QString) {
    return false;
}

void ProfileInfoUI::on_pb_SetPriorGateway_clicked() {}

void ProfileInfoUI::on_le_connectNameSSL_textChanged(QString) {}

void ProfileInfoUI::on_le_connectNameIPSEC_textChanged(QString) {}

void ProfileInfoUI::on_le_descriptionMsgSSL_textChanged(QString) {}

void ProfileInfoUI::on_le_descriptionMsgIPSEC_textChanged(QString) {}

void ProfileInfoUI::fillSslPage(const SSLProfileRecord *) {}

bool ProfileInfoUI::checkGatewayUnique(const QString &) {
    return true;
}

void ProfileInfoUI::setLinkNameState() {}

void ProfileInfoUI::showSslMenuOnly() {}

void ProfileInfoUI::showIpsecMenuOnly() {}

void ProfileInfoUI::mirrorText(int, const QString &, int, QString &, QLineEdit *, QLineEdit *) {}
