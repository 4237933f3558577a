// NorvaneUpdate's rules that need no window: how the update list on the command line is read and
// judged, and where the program finds its settings, language files and the browser plug-in's
// folders.
#ifndef NORVANE_UPDATER_UPDATER_RULES_H
#define NORVANE_UPDATER_UPDATER_RULES_H

#include <QByteArray>
#include <QString>

#include <cstdint>

// The longest list the program takes, counted in the local 8-bit encoding.
constexpr int UPDATER_LIST_MAX_BYTES = 260;

// The update list "<installer>;<download address>;...;<plug-in flag>" as the program reads it.
// On this platform the client writes the installer's path (and the other texts of the record)
// in the file system's encoding and the service hands the bytes on unchanged, so the list is read
// in that encoding too: a folder or package named in Chinese names the same file on both sides.
// (GBK stays only where bytes go to a peer that expects it: the profile names the client sends
// to the VPN engine.) The last ";" is found in the list's bytes, where the service put it.
struct UpdaterArguments {
    QString strFields;  // the bytes before the last ";" in the file system's encoding (all of
                        // them without a ";")
    QString strFlag;    // the bytes after the last ";" read as UTF-8 (all of them without a ";")
    QString strWhole;   // every byte in the file system's encoding
};
UpdaterArguments UpdaterArgumentsRead(const QByteArray &baList);
// Field iIndex of the fields (separated by ";"); empty when the list has fewer.
QString UpdaterListField(const QString &strFields, int iIndex);

// Whether the installer lies in the temporary folder the client downloads into: an absolute path
// whose folder, with every link and "." or ".." resolved, is that folder (resolved the same way)
// or lies below it. A folder that does not exist is not inside.
bool UpdaterInstallerInTempDir(const QString &strInstaller);

// The name the client's private download folders start with (six random characters follow);
// the client names them so (client/diagnostics/download_file.h).
constexpr char UPDATER_DOWNLOAD_FOLDER_PREFIX[] = "norvane-update-";

// Why an existing installer must not be run, or empty when it may. It is run only as a regular
// file (no link) that neither group nor others may change, lying directly in one of the client's
// private download folders: a real folder (no link) directly in the temporary folder, of mode
// 0700, that belongs to the file's owner. The service may start this program under another
// account than the client's, so the folder's owner is compared with the file's, not with this
// program's user.
QString UpdaterInstallerRefusal(const QString &strInstaller);

// Whether the whole list is too long to be taken (above UPDATER_LIST_MAX_BYTES in the file
// system's encoding, in which it arrived).
bool UpdaterListTooLong(const QString &strWhole);

// The folder that holds the language files and the browser plug-in's folders, for the program's
// own folder: its parent when that holds "language", else the program's folder itself (the
// build keeps the programs and their language files together). Into a buffer of uiSize bytes:
// 0, or 1 (the buffer emptied when uiSize > 0) for a null argument or a folder that does not fit.
uint32_t UpdaterDataDirGet(const char *pscProgramDir, char *pscBuf, uint32_t uiSize);
QString UpdaterDataDir(const QString &strProgramDir);

// "<application data>/Norvane/sysconfig.ini", the client's settings file; empty when the
// application-data folder is unknown.
QString UpdaterSettingsPath();
// The client's interface language named in the settings file ("/ADVANCED/ClientLanguageID" in
// decimal); 0 when the file, the value or a number is missing.
int UpdaterLanguageId(const QString &strSettingsPath);
// The language file of the id for the program's folder.
QString UpdaterLanguageFile(const QString &strProgramDir, int iLanguageId);

#endif
