#include "client/profiles/profileinfoui.h"

#include "ui_profileinfoui.h"

ProfileInfoUI::ProfileInfoUI(QWidget *pstParent)
    : basewidget(pstParent),
      m_pstUi(std::make_unique<Ui::ProfileInfoUI>()),
      m_pstPrivate(std::make_unique<ProfileInfoUIPrivate>()) {
    m_pstUi->setupUi(this);
}

ProfileInfoUI::~ProfileInfoUI() = default;

bool ProfileInfoUI::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    return basewidget::eventFilter(pstWatched, pstEvent);
}

void ProfileInfoUI::initUi() {
    basewidget::initUi();
}

void ProfileInfoUI::initInput() {}

void ProfileInfoUI::retranslateTexts() {}

void ProfileInfoUI::initToolTips() {}

void ProfileInfoUI::ProfileInfoUI_MenuSSL_Click() {}

void ProfileInfoUI::ProfileInfoUI_MenuIPSec_Click() {}

void ProfileInfoUI::ProfileInfoUI_MenuInput_Click() {}
