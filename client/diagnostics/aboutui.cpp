#include "client/diagnostics/aboutui.h"

#include "ui_aboutui.h"

AboutUI::AboutUI(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_AboutUI>()) {
    m_pstUi->setupUi(this);
}

AboutUI::~AboutUI() = default;

void AboutUI::retranslateTexts() {}

void AboutUI::applyCustomSkin() {}

void AboutUI::showVersion() {}
