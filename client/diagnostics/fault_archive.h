// The fault report archive without a window: which folders a report carries, the path proposed
// for it, and the zip file itself, one deflated entry per file of those folders.
//
// Every function runs in the calling thread; the window calls them in the GUI thread.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_FAULT_ARCHIVE_H
#define NORVANE_CLIENT_DIAGNOSTICS_FAULT_ARCHIVE_H

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

// The folders whose files a fault report carries, in order: the client's log folder (the UI
// context's) and the "log" folder beside the program.
QStringList FaultReportFolders();

// The folder the archive is proposed in: system type 0 the log folder; otherwise the user's
// documents folder (the one the desktop names, XDG) when it is a folder the user may write into,
// else the user's home folder.
QString FaultArchiveFolder(int iSystemType, const QString &strLogDir);

// folder + "NorvaneFaultReport" + the stamp "yyyyMMddhhmmssdd" of stNow + ".zip", with one
// separator between folder and name; system type 0 writes every "/" as "\". Empty for an empty
// folder.
QString FaultArchivePath(const QString &strFolder, int iSystemType, const QDateTime &stNow);

// Appends the path of every entry below the folders that is no folder and no symbolic link
// (first folder first, each folder's names in byte order, hidden ones too), except the archive
// itself; false when none of the folders exists. Paths are the bytes the file system names them
// by: a name that is not UTF-8 is kept as it is, not dropped or turned into another.
bool FaultArchiveFiles(const QStringList &stFolders, const QString &strZipPath,
                       QList<QByteArray> &stFiles);

// A path as a line of text names it: UTF-8 as it is, "\" doubled, a line break, tab or carriage
// return as "\n", "\t", "\r", and any other control byte or byte that is not UTF-8 as "\xNN" (two
// hex digits), so that every path is one line and the line leads back to its bytes.
QString FaultArchiveShownPath(const QByteArray &baPath);

// A file the archive left out (its path's bytes), and why.
struct FaultArchiveSkip {
    QByteArray baPath;
    QString strReason;
};

// The note entry that names the files left out; only an archive that left some out holds it.
extern const char kFaultArchiveSkippedEntry[];

// The entry name of a file: its name alone (its bytes), every "\" written as "_", so that no
// extractor reads a folder into it.
QByteArray FaultArchiveEntryName(const QByteArray &baPath);

// Writes the archive at the path (created, or replaced; readable and writable by the user alone,
// as the log it carries is): one entry per file, in order. A file that
// cannot be read (vanished, no regular file, refused, a read error) is left out, logged and named
// with its reason in *pvecSkipped and in the note entry at the end (one line per file, its path
// as FaultArchiveShownPath writes it); one whose read failed half way is kept as far as it was
// read and named too. True when the archive was written; an archive whose writing failed is
// removed, so a file at the path afterwards is a whole archive.
bool FaultArchiveWrite(const QList<QByteArray> &stFiles, const QString &strZipPath,
                       QVector<FaultArchiveSkip> *pvecSkipped = nullptr);

#endif
