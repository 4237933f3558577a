#include "client/diagnostics/errorreport.h"

#include "ui_errorreport.h"

ErrorReport::ErrorReport(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_ErrorReport>()) {
    m_pstUi->setupUi(this);
}

ErrorReport::~ErrorReport() = default;

void ErrorReport::initUi() {
    basewidget::initUi();
}

bool ErrorReport::eventFilter(QObject *pstWatched, QEvent *pstEvent) {
    return basewidget::eventFilter(pstWatched, pstEvent);
}

QString ErrorReport::fileTypeText(const QString &) {
    return QString();
}

void ErrorReport::ItemChangedSlot() {}
