#include "client/mainwindow/loginkeyipsecui.h"

#include "client/mainwindow/window_texts.h"

using namespace WindowTexts;

LoginKeyIPSECUI::LoginKeyIPSECUI(QWidget *pstParent) : basewidget(pstParent) {
    setWindowModality(Qt::WindowModal);
}

LoginKeyIPSECUI::~LoginKeyIPSECUI() = default;

void LoginKeyIPSECUI::loadSession() {
    Log(kLogWarn, QStringLiteral("[LoginKey ipsec ui][session load is not built yet]"));
}

void LoginKeyIPSECUI::LoginKeyIPSECUI_Login() {
    Log(kLogWarn, QStringLiteral("[LoginKey ipsec ui][login is not built yet]"));
}
