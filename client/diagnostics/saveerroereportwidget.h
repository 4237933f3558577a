// The modal dialog that packs the fault report's folders into one zip archive at a path the user
// may change: it proposes a folder, "NorvaneFaultReport", a time stamp and ".zip"; Browse picks
// another folder; Commit writes the archive and says whether it was written; Cancel asks first.
// The archive itself is written by fault_archive.h.
//
// Whoever opens it creates it with a parent, calls initialize() once and runs it with exec().
//
// The order of the slots below is the order of the class's meta-object; keep it.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_SAVEERROEREPORTWIDGET_H
#define NORVANE_CLIENT_DIAGNOSTICS_SAVEERROEREPORTWIDGET_H

#include <QStringList>

#include <memory>

#include "client/core/basewidget.h"

class Ui_SaveErroeReportWidget;

class SaveErroeReportWidget : public basewidget {
    Q_OBJECT

public:
    explicit SaveErroeReportWidget(QWidget *pstParent = nullptr);
    ~SaveErroeReportWidget() override;

    void retranslateTexts() override;

    // The archive path in that folder, with a new time stamp, into the path field; an empty
    // folder changes nothing.
    void setDefaultZipPath(const QString &strFolder);
    // Lists every file of the folders (without the archive itself) and writes the archive: true
    // when the archive was written, *piLeftOut (when given) getting the number of files it had to
    // leave out. When none of the folders exists, says so in a box and writes nothing.
    static bool compressDirectories(const QStringList &stFolders, const QString &strZipPath,
                                    int *piLeftOut = nullptr);

private slots:
    void on_pb_Browse_clicked();
    void on_pb_Commit_clicked();
    void on_pb_Cancle_clicked();

private:
    std::unique_ptr<Ui_SaveErroeReportWidget> m_pstUi;
};

#endif
