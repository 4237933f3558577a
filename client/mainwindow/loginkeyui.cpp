#include "client/mainwindow/loginkeyui.h"

#include "client/mainwindow/window_texts.h"

using namespace WindowTexts;

LoginKeyUI::LoginKeyUI(QWidget *pstParent) : basewidget(pstParent) {
    setWindowModality(Qt::WindowModal);
}

LoginKeyUI::~LoginKeyUI() = default;

void LoginKeyUI::loadSession() {
    Log(kLogWarn, QStringLiteral("[LoginKey ui][session load is not built yet]"));
}

void LoginKeyUI::LoginKeyUI_Login_click() {
    Log(kLogWarn, QStringLiteral("[LoginKey ui][login is not built yet]"));
}
