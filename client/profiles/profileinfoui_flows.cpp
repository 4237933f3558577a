#include "client/profiles/profileinfoui.h"

#include "ui_profileinfoui.h"

void ProfileInfoUI::ProfileInfoUI_MenuOutput_Click() {}

void ProfileInfoUI::ProfileInfoUI_Connect_ReadInit(QString) {}

void ProfileInfoUI::ProfileInfoUI_Connect_Create() {}

void ProfileInfoUI::ProfileInfoUI_Connect_Save() {}

void ProfileInfoUI::ProfileInfoUI_Profile_Input() {}

bool ProfileInfoUI::readProfile(const QString &, int) {
    return false;
}

bool ProfileInfoUI::checkConnectionName(const QString &) {
    return false;
}

bool ProfileInfoUI::validateSslPage(bool) {
    return false;
}

bool ProfileInfoUI::validateIpsecPage(bool) {
    return false;
}

bool ProfileInfoUI::deleteProfile(const char *) {
    return false;
}

void ProfileInfoUI::resetSslFieldStyles() {}

void ProfileInfoUI::resetIpsecFieldStyles() {}

bool ProfileInfoUI::checkGatewayNotEmpty() {
    return false;
}

bool ProfileInfoUI::checkPortNotEmpty() {
    return false;
}

bool ProfileInfoUI::checkLnsNotEmpty() {
    return false;
}

bool ProfileInfoUI::checkTunnelFields(const QString &) {
    return false;
}

QLineEdit *ProfileInfoUI::currentNameField() const {
    return nullptr;
}
