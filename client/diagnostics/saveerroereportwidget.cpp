/*
 * Builds the fault report dialog around the fault_archive functions. The constructor fills the
 * path field once. Browse refills it for a chosen folder with a fresh time stamp. Commit lists the
 * folders' files, writes the archive, reports the outcome in one box and then closes the dialog.
 */
#include "client/diagnostics/saveerroereportwidget.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>

#include "client/core/user_message.h"
#include "client/core/window_texts.h"
#include "client/diagnostics/fault_archive.h"
#include "ui_saveerroereportwidget.h"

using namespace WindowTexts;

SaveErroeReportWidget::SaveErroeReportWidget(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_SaveErroeReportWidget>()) {
    m_pstUi->setupUi(this);
    // Pins the window at the size the form gave it, so the user cannot resize it.
    setFixedSize(size());
    const UIContext *pstContext = UIContext::instance();
    // The stamp in this proposed name is the time the dialog was built. It is not the time of
    // Commit, unless Browse later replaces the path.
    setDefaultZipPath(FaultArchiveFolder(pstContext->systemType(), pstContext->logDir()));
}

SaveErroeReportWidget::~SaveErroeReportWidget() = default;

void SaveErroeReportWidget::retranslateTexts() {
    m_pstUi->l_tip->setText(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_LABEL"));
    m_pstUi->pb_Browse->setText(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_BROWSE"));
    m_pstUi->pb_Commit->setText(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_COMMIT"));
    m_pstUi->pb_Cancle->setText(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_CANCLE"));
    setWindowTitle(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_TITLE"));
}

void SaveErroeReportWidget::setDefaultZipPath(const QString &strFolder) {
    if (strFolder.isEmpty()) {
        return;
    }
    m_pstUi->le_Path->setText(FaultArchivePath(strFolder, UIContext::instance()->systemType(),
                                               QDateTime::currentDateTime()));
}

bool SaveErroeReportWidget::compressDirectories(const QStringList &stFolders,
                                                const QString &strZipPath, int *piLeftOut) {
    Log(kLogInfo, QStringLiteral("[To compress errorreport][start windows zip]"));
    QList<QByteArray> stFiles;
    // This fails only when none of the folders exists. The archive path is passed so that an
    // earlier archive in a listed folder is not packed into the new one.
    if (!FaultArchiveFiles(stFolders, strZipPath, stFiles)) {
        ShowBox(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_FILE_PATH_INVAILD"));
        return false;
    }
    QVector<FaultArchiveSkip> vecSkipped;
    const bool bWritten = FaultArchiveWrite(stFiles, strZipPath, &vecSkipped);
    // FaultArchiveWrite empties the skip list when writing fails, so the count is then 0 and means
    // something only when bWritten is true.
    if (piLeftOut != nullptr) {
        *piLeftOut = vecSkipped.size();
    }
    return bWritten;
}

void SaveErroeReportWidget::on_pb_Browse_clicked() {
    const QString strFolder =
        QFileDialog::getExistingDirectory(this, LanguageSetting::instance()->globalTexts().saveAs,
                                          QString(), QFileDialog::ShowDirsOnly);
    // A cancelled folder dialog returns an empty string, which keeps the current path.
    setDefaultZipPath(strFolder);
}

void SaveErroeReportWidget::on_pb_Commit_clicked() {
    const QString strZipPath = m_pstUi->le_Path->text();
    int iLeftOut = 0;
    // A write reported as successful still counts as failed unless a regular file now exists at
    // the path.
    const bool bWritten = compressDirectories(FaultReportFolders(), strZipPath, &iLeftOut) &&
                          QFileInfo(strZipPath).isFile();
    UiMessage stBox;
    // A report that went out without some of its files is one the user should look at.
    stBox.eKind =
        bWritten && iLeftOut == 0 ? UiMessage::Kind::Information : UiMessage::Kind::Warning;
    if (!bWritten) {
        stBox.strText = Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_FAILED");
    } else if (iLeftOut == 0) {
        stBox.strText = Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_ZIP_SUCCESS");
    } else {
        stBox.strText = Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_ZIP_PARTIAL")
                            .arg(iLeftOut)
                            .arg(QString::fromLatin1(kFaultArchiveSkippedEntry));
    }
    stBox.vecButtons = {{LanguageSetting::instance()->globalTexts().ok, QMessageBox::AcceptRole}};
    stBox.pstParent = this;
    (void)UiMessageShow(stBox);
    // The dialog closes after any outcome, including a failed write.
    close();
}

void SaveErroeReportWidget::on_pb_Cancle_clicked() {
    // The dialog closes only when the user confirms the question.
    if (Util::askQuestion(Text("/UI_SAVEERRORREPORT/UI_SAVEERRORREPORT_MEAAAGE_TEXT"))) {
        close();
    }
}
