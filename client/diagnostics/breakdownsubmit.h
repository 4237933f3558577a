// The modal feedback form that starts a fault report: while it opens, the machine's network and
// system state is written into the client's log folder; OK stores the user's note, headed by the
// client version, as "error_detail.txt" there and hands over to the archive dialog; the link
// button lists the files the report will carry. The bytes of the note file are in
// feedback_file.h.
//
// Whoever opens it creates it with a parent, calls initialize() once and runs it with exec().
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_BREAKDOWNSUBMIT_H
#define NORVANE_CLIENT_DIAGNOSTICS_BREAKDOWNSUBMIT_H

#include <memory>

#include "client/core/basewidget.h"

class Ui_BreakDownSubmit;

class BreakDownSubmit : public basewidget {
    Q_OBJECT

public:
    explicit BreakDownSubmit(QWidget *pstParent = nullptr);
    ~BreakDownSubmit() override;

    void initUi() override;
    void retranslateTexts() override;

private slots:
    void on_tb_errorMsg_clicked();
    void on_pb_ok_clicked();
    void on_pb_cancel_clicked();

private:
    std::unique_ptr<Ui_BreakDownSubmit> m_pstUi;
};

#endif
