#include "client/diagnostics/saveerroereportwidget.h"

#include "client/diagnostics/fault_archive.h"
#include "ui_saveerroereportwidget.h"

SaveErroeReportWidget::SaveErroeReportWidget(QWidget *pstParent)
    : basewidget(pstParent), m_pstUi(std::make_unique<Ui_SaveErroeReportWidget>()) {
    m_pstUi->setupUi(this);
}

SaveErroeReportWidget::~SaveErroeReportWidget() = default;

void SaveErroeReportWidget::retranslateTexts() {}

void SaveErroeReportWidget::setDefaultZipPath(const QString &) {}

bool SaveErroeReportWidget::compressDirectories(const QStringList &stFolders,
                                                const QString &strZipPath) {
    QStringList stFiles;
    if (!FaultArchiveFiles(stFolders, strZipPath, stFiles)) {
        return false;
    }
    return FaultArchiveWrite(stFiles, strZipPath);
}

void SaveErroeReportWidget::on_pb_Browse_clicked() {}

void SaveErroeReportWidget::on_pb_Commit_clicked() {}

void SaveErroeReportWidget::on_pb_Cancle_clicked() {
    close();
}
