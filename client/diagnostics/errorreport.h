// The modal list of the files a fault report will carry: every file of the report's folders but
// the feedback note, by name, type and size; a click on a row shows that file's path and text
// below the list (crash dumps are listed but never shown). It changes nothing on disk.
//
// A file is read into the viewer a slice per turn of the event loop, so that a large log does not
// freeze the window; another click, or hiding the window, ends the reading.
//
// Whoever opens it creates it with a parent, calls initialize() once and runs it with exec().
#ifndef NORVANE_CLIENT_DIAGNOSTICS_ERRORREPORT_H
#define NORVANE_CLIENT_DIAGNOSTICS_ERRORREPORT_H

#include <QByteArray>

#include <memory>

#include "client/core/basewidget.h"

class Ui_ErrorReport;

class ErrorReport : public basewidget {
    Q_OBJECT

public:
    explicit ErrorReport(QWidget *pstParent = nullptr);
    ~ErrorReport() override;

    void initUi() override;
    // Shows a label's whole text as its tool tip when the mouse enters it.
    bool eventFilter(QObject *pstWatched, QEvent *pstEvent) override;

    // The type column's text for a file's complete suffix (everything after the first dot of its
    // name, compared case-sensitively).
    static QString fileTypeText(const QString &strCompleteSuffix);

private slots:
    void ItemChangedSlot();

private:
    class ViewerLoad;

    void hideEvent(QHideEvent *pstEvent) override;
    // Whether some folder of the report existed; the rows of their files.
    bool listFiles();
    // Starts reading the file at the path (its bytes) into the empty viewer; nothing when it
    // cannot be opened or is no regular file.
    void showFile(const QByteArray &baPath);
    // The path label's text, shortened in the middle to the label's width.
    void paintPathElided();

    std::unique_ptr<Ui_ErrorReport> m_pstUi;
    // The reading of the file last shown (idle once it has ended); null before any.
    std::unique_ptr<ViewerLoad> m_pstLoad;
};

#endif
