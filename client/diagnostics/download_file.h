// Where a downloaded client package is stored, worked out once for the download dialog and the
// update check, which must name the same file: the update check fills the update record and
// moves an older package aside before the dialog writes the new one.
//
// The temporary folder is shared by every user of the machine, so a package is never stored in
// it directly: it goes into a folder of this user alone below it ("norvane-update-" and six
// random characters, mode 0700), which the program that installs the package can tell apart from
// anything another user may have put there.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_DOWNLOAD_FILE_H
#define NORVANE_CLIENT_DIAGNOSTICS_DOWNLOAD_FILE_H

#include <QString>
#include <QUrl>

// The name the private download folders start with, followed by six random characters.
constexpr char DOWNLOAD_FOLDER_PREFIX[] = "norvane-update-";

// Whether the address may be downloaded: http or https with a host.
bool IsDownloadAddress(const QUrl &stUrl);
// The last part of the address's path, fully decoded; "Norvane.zip" when that is empty, "." or
// "..", so the name never leaves the download folder. A ";" or NUL, which cannot travel in the
// update list, becomes "_".
QString DownloadFileName(const QUrl &stUrl);
// The temporary folder (HostTempDirGet: $TMPDIR when it names something, else /tmp, said in the
// log), with "/" separators and no trailing "/".
QString DownloadTempFolder();
// This run's private download folder below the temporary folder, made at the first call (and
// again when the temporary folder changes or the folder has gone); making it removes the
// folders earlier runs made there for this user. Empty when it cannot be made.
QString DownloadFolder();
// Removes this run's private download folder when it holds nothing (through descriptors, as
// HostPrivateDirRemove judges it); the next download makes a new one.
void DownloadFolderRemoveIfEmpty();
// DownloadFolder() + "/" + DownloadFileName(address); empty without a download folder.
QString DownloadFilePath(const QUrl &stUrl);
// Whether the file can be run as a program here: an ELF program, or a script that names its
// interpreter ("#!").
bool DownloadIsProgram(const QString &strPath);

#endif
