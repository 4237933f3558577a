/*
 * Drives the fault-report form. initUi stores the log folder in the shared UIContext and writes
 * the system information there. OK reads that folder back from UIContext, stores the user's note
 * through the feedback_file helpers and then opens the archive dialog. The link button runs the
 * error-report list as a modal child. OK therefore depends on the folder that initUi put into
 * UIContext; if that folder is empty, OK only warns.
 */
#include "client/diagnostics/breakdownsubmit.h"

#include <QFile>

#include "client/core/system_profile.h"
#include "client/core/uicontext.h"
#include "client/core/window_texts.h"
#include "client/diagnostics/errorreport.h"
#include "client/diagnostics/feedback_file.h"
#include "client/diagnostics/saveerroereportwidget.h"
#include "servicelink/system_info.h"
#include "ui_breakdownsubmit.h"

using namespace WindowTexts;

BreakDownSubmit::BreakDownSubmit(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_BreakDownSubmit>()) {
    m_pstUi->setupUi(this);
}

BreakDownSubmit::~BreakDownSubmit() = default;

void BreakDownSubmit::initUi() {
    basewidget::initUi();
    // Fixed at the size the form has after the base setup, so the report form cannot be resized.
    setFixedSize(size());
    const QString strLogDir = Util::logDir();
    UIContext::instance()->setLogDir(strLogDir);
    // An empty folder would have the system information written at the file system's root.
    if (!strLogDir.isEmpty()) {
        (void)SetSystemInfo(QFile::encodeName(strLogDir).constData());
    }
}

void BreakDownSubmit::retranslateTexts() {
    m_pstUi->l_title->setText(Text("/UI_BREAKDOWN/UI_BREAKDOWN_LABEL_TITLE"));
    m_pstUi->l_please->setText(Text("/UI_BREAKDOWN/UI_BREAKDOWN_LABEL_PLEASE"));
    // Tab moves the focus out of the note instead of typing a tab character into it.
    m_pstUi->te_write->setTabChangesFocus(true);
    m_pstUi->te_write->setPlaceholderText(Text("/UI_BREAKDOWN/UI_BREAKDOWN_TEXTEDIT_WRITE"));
    m_pstUi->tb_errorMsg->setText(Text("/UI_BREAKDOWN/UI_BREAKDOWN_TOOLBUTTON_ERRORMSG"));
    m_pstUi->pb_cancel->setText(Text("/UI_BREAKDOWN/UI_BREAKDOWN_PUSHBUTTON_CANCEL"));
    m_pstUi->pb_ok->setText(Text("/UI_BREAKDOWN/UI_BREAKDOWN_PUSHBUTTON_OK"));
    setWindowTitle(Text("/UI_BREAKDOWN/UI_BREAKDOWN_TITLE"));
}

void BreakDownSubmit::on_tb_errorMsg_clicked() {
    // The list of report files runs modally on top of this form, which stays open behind it.
    RunModalChild<ErrorReport>(this);
}

void BreakDownSubmit::on_pb_ok_clicked() {
    const QString strLogDir = UIContext::instance()->logDir();
    if (strLogDir.isEmpty()) {
        // The note would go to the file system's root, and there are no log files to report.
        Log(kLogWarn, QStringLiteral("[Break down submit write error][no log folder]"));
        Util::showMessage(Text("/UI_ERRORREPORT/UI_ERRORREPORT_ERRORREPORT_FILE_PATH_INVAILD"),
                          QString(), 1);
        return;
    }
    const QString strPath = FeedbackFilePath(strLogDir);
    // A path that FeedbackPathFits rejects ends OK with only a log line: the form stays open, and
    // no archive dialog follows.
    if (!FeedbackPathFits(strPath)) {
        Log(kLogWarn,
            QStringLiteral("[Break down submit write error][get invalid file path length]"));
        return;
    }
    const QByteArray baNote =
        FeedbackFileBytes(Text("/UI_BREAKDOWN/UI_BREAKDOWN_VERSION_INFO"),
                          SystemProfile::instance()->version(), m_pstUi->te_write->toPlainText());
    if (FeedbackFileWrite(strPath, baNote)) {
        Log(kLogDebug, QStringLiteral("[BreakDownSubmit write error detaile file success]"));
    } else {
        // The archive of the log files is still worth making without the note.
        Log(kLogWarn, QStringLiteral("[Break down submit write error][error detail file not "
                                     "written][path is ") +
                          strPath + QStringLiteral("]"));
    }
    // The form closes before the archive dialog runs, so the two are not shown together. The
    // archive step follows whether or not the note was written.
    close();
    RunModalChild<SaveErroeReportWidget>(this);
}

void BreakDownSubmit::on_pb_cancel_clicked() {
    close();
}
