/*
 * Builds the about box at construction: it sets up the form, fixes the window at its designed size
 * and fills the version line. retranslateTexts and applyCustomSkin are the base class's hooks for
 * the texts and the logo.
 */
#include "client/diagnostics/aboutui.h"

#include "client/core/system_profile.h"
#include "client/core/window_texts.h"
#include "ui_aboutui.h"

using namespace WindowTexts;

AboutUI::AboutUI(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_AboutUI>()) {
    m_pstUi->setupUi(this);
    setFixedSize(size());
    // Filled only here; a later change to the profile shows only if showVersion runs again.
    showVersion();
}

AboutUI::~AboutUI() = default;

void AboutUI::retranslateTexts() {
    setWindowTitle(Text("/UI_ABOUT/UI_ABOUT_TITLE"));
    m_pstUi->l_Description->setText(Text("/UI_ABOUT/UI_ABOUT_LABEL_Description"));
}

void AboutUI::applyCustomSkin() {
    // The installation's own picture takes the logo's place at the logo's size.
    applyCustomBanner(m_pstUi->sw_label);
}

void AboutUI::showVersion() {
    const SystemProfile *pstProfile = SystemProfile::instance();
    m_pstUi->l_Versions->setText(pstProfile->productName() + QLatin1Char(' ') +
                                 Util::versionWithoutBuild(pstProfile->version()));
}
