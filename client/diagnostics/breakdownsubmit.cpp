#include "client/diagnostics/breakdownsubmit.h"

#include "client/core/util.h"
#include "ui_breakdownsubmit.h"

BreakDownSubmit::BreakDownSubmit(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_BreakDownSubmit>()) {
    m_pstUi->setupUi(this);
}

BreakDownSubmit::~BreakDownSubmit() = default;

void BreakDownSubmit::initUi() {
    basewidget::initUi();
}

void BreakDownSubmit::retranslateTexts() {}

void BreakDownSubmit::on_tb_errorMsg_clicked() {
    Util::log(0, 1, QStringLiteral("[fault report file list is not built yet]"));
}

void BreakDownSubmit::on_pb_ok_clicked() {
    Util::log(0, 1, QStringLiteral("[feedback note is not built yet]"));
}

void BreakDownSubmit::on_pb_cancel_clicked() {
    close();
}
