// Where a downloaded client package is stored, worked out once for the download dialog and the
// update check, which must name the same file: the update check fills the update record and
// moves an older package aside before the dialog writes the new one.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_DOWNLOAD_FILE_H
#define NORVANE_CLIENT_DIAGNOSTICS_DOWNLOAD_FILE_H

#include <QString>
#include <QUrl>

// Whether the address may be downloaded: http or https with a host.
bool IsDownloadAddress(const QUrl &stUrl);
// The last part of the address's path, fully decoded; "Norvane.zip" when that is empty, "." or
// "..", so the name never leaves the download folder.
QString DownloadFileName(const QUrl &stUrl);
// The toolkit's temporary folder, with "/" separators and no trailing "/".
QString DownloadFolder();
// DownloadFolder() + "/" + DownloadFileName(address).
QString DownloadFilePath(const QUrl &stUrl);

#endif
