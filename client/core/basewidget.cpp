/*
 * Each dialog's generated form is built in the constructor, and initialize() runs the shared
 * set-up hooks in a fixed order. The banner helper swaps in an installation picture only when that
 * file exists.
 */
#include "client/core/basewidget.h"

#include <QFile>
#include <QLabel>

#include "client/core/shared_ui_constants.h"
#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "ui_basewidget.h"

basewidget::basewidget(QWidget *pstParent)
    : QDialog(pstParent), m_pstUi(std::make_unique<Ui::basewidget>()) {
    m_pstUi->setupUi(this);
}

basewidget::~basewidget() = default;

void basewidget::initialize() {
    initUi();
    initInput();
    retranslateTexts();
    initToolTips();
    // The text must match exactly: any other value, an empty one included, skips the skin.
    if (SystemProfile::instance()->customized() == QLatin1String("true")) {
        applyCustomSkin();
    }
}

void basewidget::initUi() {
    setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
}

void basewidget::applyCustomBanner(QLabel *pstBanner) {
    const QString strPath =
        UIContext::instance()->imagePath() + QLatin1String(SharedUiConstants::kCustomBackground);
    // Without the file, the banner keeps the look its form gave it.
    if (QFile::exists(strPath)) {
        pstBanner->setStyleSheet(QStringLiteral("border-image: url(") + strPath +
                                 QStringLiteral(");"));
    }
}
