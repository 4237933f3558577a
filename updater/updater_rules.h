// NorvaneUpdate's rules that need no window: how the update list on the command line is read and
// judged, and where the program finds its settings, language files and the browser plug-in's
// folders.
#ifndef NORVANE_UPDATER_UPDATER_RULES_H
#define NORVANE_UPDATER_UPDATER_RULES_H

#include <QByteArray>
#include <QString>

#include <cstdint>

#include "host/host_private_dir.h"
#include "servicelink/engine_records.h"
#include "updater/updater_texts.h"

// The longest list the program takes, counted in the local 8-bit encoding: what the update record
// can hold ("<installer>;<address>;<user>;Y", each text as long as its field allows).
constexpr int UPDATER_LIST_MAX_BYTES = static_cast<int>(
    sizeof(UpdateStartRecord::installerPath) - 1 + 1 + sizeof(UpdateStartRecord::downloadUrl) - 1 +
    1 + sizeof(UpdateStartRecord::userName) - 1 + 1 + 1);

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

// The temporary folder the client downloads into (HostTempDirGet: $TMPDIR when it is an absolute
// path that exists, else /tmp).
QString UpdaterTempDir();
// Whether the installer lies in the temporary folder the client downloads into: an absolute path
// whose folder, with every link and "." or ".." resolved, is that folder (resolved the same way)
// or lies below it. A folder that does not exist is not inside.
bool UpdaterInstallerInTempDir(const QString &strInstaller);

// The name the client's private download folders start with (six random characters follow);
// the client names them so (client/diagnostics/download_file.h).
constexpr char UPDATER_DOWNLOAD_FOLDER_PREFIX[] = "norvane-update-";

// Opens the installer for its run, once: the temporary folder by its path, the download folder in
// it and the file in that by name, neither through a link (HostHeldFileOpen), and judges what was
// opened. It is run only as a regular file of this program's user, with one name, that neither
// group nor others may change, lying directly in one of the client's private download folders: a
// real folder directly in the temporary folder, of mode 0700, that belongs to this program's user
// too (root runs only root's package). No reason when it may run, *pstHeld then holding it open;
// otherwise why not, with nothing left open, and *pbMissing set when there is no such file.
UpdaterReason UpdaterInstallerOpen(const QString &strInstaller, HostHeldFile *pstHeld,
                                   bool *pbMissing);
// The same judgement without keeping the file open: empty when it may run, else why not in
// English.
QString UpdaterInstallerRefusal(const QString &strInstaller);
// Removes the client's private download folder that holds the installer, with whatever is in it,
// when the folder is one (its name, directly in the temporary folder) and by the rules the client
// removes its earlier folders by (HostPrivateDirRemove): a folder of another user, one others may
// enter or a link stays. Whether it went.
bool UpdaterDownloadFolderRemove(const QString &strInstaller);

// Tests only: called with the installer's path once it was judged fit to run and before it runs,
// so a test can swap what the path names in between. Null: none.
using UpdaterCheckedHook = void (*)(const QString &strInstaller);
void UpdaterCheckedHookSet(UpdaterCheckedHook pfnHook);
UpdaterCheckedHook UpdaterCheckedHookGet();

// Whether the whole list is too long to be taken (above UPDATER_LIST_MAX_BYTES in the file
// system's encoding, in which it arrived).
bool UpdaterListTooLong(const QString &strWhole);

// How long the installer may run before it is ended as a failure: 10 minutes; a build for tests
// takes NORVANE_TEST_INSTALLER_LIMIT_MS (1 to 600,000) instead.
int UpdaterInstallerLimitMs();

// Asks the user's running client to show its window again (the knock of a later start, "show"),
// after an update that installed nothing: the client hid its window when it handed the update
// over. Whether a client took the knock.
bool UpdaterClientShow();
// Asks the user's running client to end as its Exit ends it ("exit" at the same socket), after an
// update that installed a new client: a start of the new client would otherwise only bring the
// old one's window back. Whether a client took the knock.
bool UpdaterClientEnd();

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
// The language the texts are read in: the settings file's, else the system's (as the client
// takes it when nothing names one), else English (1033); a language counts only when its file is
// there.
int UpdaterLanguageChoose(const QString &strProgramDir, const QString &strSettingsPath);
// The language file of the id for the program's folder.
QString UpdaterLanguageFile(const QString &strProgramDir, int iLanguageId);

#endif
