/*
 * Holds the rules the updater applies before and around an install, together with its small
 * helpers. UpdaterArgumentsRead splits the service's list, UpdaterListField picks the installer
 * path from it, and UpdaterInstallerInTempDir decides whether the program starts at all.
 * UpdaterInstallerOpen narrows that check to one private download folder: it opens the folder and
 * the file through held handles, then refuses them on mode, owner, kind or link count. The
 * settings, language and data-folder helpers pick the window's language file, and KnockAtClient
 * sends a one-word message to the running client's local socket. The only shared state is the
 * checked hook, which is set and read through its two accessors.
 */
#include "updater/updater_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStringList>

#include "host/host_disk.h"
#include "host/host_locale.h"
#include "host/host_private_dir.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "servicelink/ddm_log.h"
#include "servicelink/ini_file.h"
#include "servicelink/local_helpers.h"
#include "servicelink/test_seams.h"

namespace {

constexpr uint32_t kPathLen = 1024;
constexpr uint32_t kPrivateMode = 0700;
constexpr uint32_t kOthersWrite = 0022;  // group or others may write
// A download folder's name is the prefix followed by exactly this many characters, so with a
// prefix of length p the name must be p + 6 long.
constexpr int kRandomChars = 6;
// Ten minutes, 600000 ms; this is also the highest value the test override may set.
constexpr int kInstallerLimitMs = 10 * 60 * 1000;
// How long the knock at the client may take to connect and to be written.
constexpr int kKnockWaitMs = 2000;
// Both words are sent without their terminating NUL, and the newline ends the word for the reader.
constexpr char kShowWord[] = "show\n";
constexpr char kEndWord[] = "exit\n";
// The client's program file, after which its single-instance socket is named.
constexpr char kClientProgram[] = "Norvane";
// The language used when neither the settings nor the system name one that has a language file.
constexpr int kEnglish = 1033;

// Null until UpdaterCheckedHookSet stores a hook; it is process-wide.
UpdaterCheckedHook g_pfnCheckedHook = nullptr;

// Writes the mode in octal with a leading zero, so 448 becomes "0700" and 493 becomes "0755".
QString Octal(uint32_t uiMode) {
    return QStringLiteral("0") + QString::number(uiMode, 8);
}

// The temporary folder with every link resolved; empty when it cannot be.
QString RealTempDir() {
    const QString strTemp = UpdaterTempDir();
    // canonicalFilePath is empty for a path that does not exist, so a missing temporary folder
    // also gives an empty result.
    return strTemp.isEmpty() ? QString() : QFileInfo(strTemp).canonicalFilePath();
}

// Where an installer says it lies: the folder it names, that folder's own name and its parent.
struct InstallerPlace {
    QString strFolder;
    QString strFolderName;
    QString strParent;
    QString strName;
};

InstallerPlace PlaceOf(const QString &strInstaller) {
    InstallerPlace stPlace;
    const int iSlash = strInstaller.lastIndexOf(QLatin1Char('/'));
    // For "/tmp/dlABCDEF/setup.run" this gives folder "/tmp/dlABCDEF", name "setup.run", folder
    // name "dlABCDEF" and parent "/tmp". For "/setup" the folder is "/", its name is empty and the
    // parent is "/".
    stPlace.strFolder = iSlash <= 0 ? QStringLiteral("/") : strInstaller.left(iSlash);
    stPlace.strName = strInstaller.mid(iSlash + 1);
    const int iParentSlash = stPlace.strFolder.lastIndexOf(QLatin1Char('/'));
    stPlace.strFolderName = stPlace.strFolder.mid(iParentSlash + 1);
    stPlace.strParent =
        iParentSlash <= 0 ? QStringLiteral("/") : stPlace.strFolder.left(iParentSlash);
    return stPlace;
}

// Whether the place is one of the client's private download folders by its name, directly in the
// temporary folder.
bool InDownloadFolder(const InstallerPlace &stPlace) {
    const QString strPrefix = QLatin1String(UPDATER_DOWNLOAD_FOLDER_PREFIX);
    const QString strRealTemp = RealTempDir();
    return stPlace.strFolderName.startsWith(strPrefix) &&
           stPlace.strFolderName.size() == strPrefix.size() + kRandomChars &&
           !strRealTemp.isEmpty() &&
           QFileInfo(stPlace.strParent).canonicalFilePath() == strRealTemp;
}

// A knock at the user's running client with the word: whether a client took it.
bool KnockAtClient(const char *pscWord, qint64 llLen) {
    char acRuntime[PROCESS_PATH_LEN] = {};
    if (ProcessGetRuntimePath(acRuntime) != 0) {
        return false;
    }
    QLocalSocket stSocket;
    // The socket name is the runtime path followed by "/Norvane".
    stSocket.connectToServer(
        QFile::decodeName(acRuntime) + QLatin1Char('/') + QLatin1String(kClientProgram),
        QIODevice::WriteOnly);
    if (!stSocket.waitForConnected(kKnockWaitMs)) {
        return false;
    }
    // A short write counts as failure. The loop then flushes until nothing is pending, each wait
    // lasting up to 2 s.
    bool bSent = stSocket.write(pscWord, llLen) == llLen;
    while (bSent && stSocket.bytesToWrite() > 0) {
        bSent = stSocket.waitForBytesWritten(kKnockWaitMs);
    }
    stSocket.disconnectFromServer();
    return bSent;
}

}  // namespace

UpdaterArguments UpdaterArgumentsRead(const QByteArray &baList) {
    UpdaterArguments stArgs;
    // The flag is everything after the last ';'. For "a;b;c;1" the fields are "a;b;c" and the flag
    // is "1". With no ';' both the fields and the flag are the whole list.
    const int iCut = baList.lastIndexOf(';');
    const QByteArray baFields = iCut < 0 ? baList : baList.left(iCut);
    const QByteArray baFlag = iCut < 0 ? baList : baList.mid(iCut + 1);
    // The fields hold paths, so they are decoded in the file-name encoding, while the flag is read
    // as UTF-8.
    stArgs.strFields = QFile::decodeName(baFields);
    stArgs.strFlag = QString::fromUtf8(baFlag);
    stArgs.strWhole = QFile::decodeName(baList);
    return stArgs;
}

QString UpdaterListField(const QString &strFields, int iIndex) {
    const QStringList lstFields = strFields.split(QLatin1Char(';'));
    // A field past the end of the list gives an empty string.
    return iIndex < lstFields.size() ? lstFields.at(iIndex) : QString();
}

QString UpdaterTempDir() {
    char acTemp[HOST_FOLDER_BUF] = {};
    (void)HostTempDirGet(acTemp, sizeof(acTemp));
    return QFile::decodeName(acTemp);
}

bool UpdaterInstallerInTempDir(const QString &strInstaller) {
    // A relative name would be looked up in the program search path when it is run.
    if (!strInstaller.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const int iSlash = strInstaller.lastIndexOf(QLatin1Char('/'));
    // For "/setup" the folder is "/".
    const QString strFolder = iSlash == 0 ? QStringLiteral("/") : strInstaller.left(iSlash);
    const QString strRealTemp = RealTempDir();
    const QString strRealFolder = QFileInfo(strFolder).canonicalFilePath();
    // An empty canonical path means the folder or the temporary folder does not exist, so the
    // installer is refused.
    if (strRealTemp.isEmpty() || strRealFolder.isEmpty()) {
        return false;
    }
    if (strRealFolder == strRealTemp) {
        return true;
    }
    // The trailing slash keeps "/tmpx" from counting as inside "/tmp".
    const QString strPrefix =
        strRealTemp.endsWith(QLatin1Char('/')) ? strRealTemp : strRealTemp + QLatin1Char('/');
    return strRealFolder.startsWith(strPrefix);
}

// The name test comes before any opening. On success the reason is empty and the file stays held
// in pstHeld for the caller; pstHeld and pbMissing must not be null.
UpdaterReason UpdaterInstallerOpen(const QString &strInstaller, HostHeldFile *pstHeld,
                                   bool *pbMissing) {
    *pbMissing = false;
    const InstallerPlace stPlace = PlaceOf(strInstaller);
    if (!InDownloadFolder(stPlace)) {
        return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_NOT_DOWNLOAD_FOLDER");
    }
    const int32_t iOpened =
        HostHeldFileOpen(QFile::encodeName(stPlace.strParent).constData(),
                         QFile::encodeName(stPlace.strFolderName).constData(),
                         QFile::encodeName(stPlace.strName).constData(), pstHeld);
    switch (iOpened) {
        case HOST_HELD_OK:
            break;
        case HOST_HELD_NO_PARENT:
            return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_TEMP_UNOPENED");
        case HOST_HELD_FOLDER_DENIED:
            return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_FOLDER_DENIED");
        // When the folder cannot even be looked up, it is reported as gone and as missing, rather
        // than as not real.
        case HOST_HELD_FOLDER_NOT_REAL: {
            HostPathInfo stFolder;
            if (HostPathInfoGet(QFile::encodeName(stPlace.strFolder).constData(), &stFolder) != 0) {
                *pbMissing = true;
                return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_GONE");
            }
            return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_FOLDER_NOT_REAL");
        }
        case HOST_HELD_FILE_LINK:
            return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_LINK");
        case HOST_HELD_FILE_MISSING:
            *pbMissing = true;
            return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_GONE");
        default:
            return UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_UNOPENED");
    }
    // The checks run in a fixed order and only the first failure is reported. For example, a
    // folder of mode 0755 is refused with "0755" before its owner is looked at.
    const uint32_t uiUser = HostEffectiveUserGet();
    UpdaterReason stRefusal;
    // The mode must be exactly 0700, so 0750 is refused as well.
    if (pstHeld->stFolder.uiMode != kPrivateMode) {
        stRefusal = UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_FOLDER_MODE",
                                  {Octal(pstHeld->stFolder.uiMode)});
    } else if (pstHeld->stFolder.uiOwner != uiUser) {
        stRefusal =
            UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_FOLDER_OWNER",
                          {QString::number(pstHeld->stFolder.uiOwner), QString::number(uiUser)});
    } else if (pstHeld->stFile.eKind != HostPathKind::REGULAR) {
        stRefusal = UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_NOT_REGULAR");
    } else if ((pstHeld->stFile.uiMode & kOthersWrite) != 0) {
        stRefusal =
            UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_WRITABLE", {Octal(pstHeld->stFile.uiMode)});
    } else if (pstHeld->stFile.uiOwner != uiUser) {
        stRefusal =
            UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_OWNER",
                          {QString::number(pstHeld->stFile.uiOwner), QString::number(uiUser)});
    } else if (pstHeld->uiLinks != 1) {
        // Another name of the file elsewhere could be changed by whoever owns that place.
        stRefusal =
            UpdaterReason("/UI_UPDATE/UI_UPDATE_REASON_LINKS", {QString::number(pstHeld->uiLinks)});
    }
    // A refused file is closed here, and only an accepted one is left open.
    if (!stRefusal.isEmpty()) {
        HostHeldFileClose(pstHeld);
    }
    return stRefusal;
}

// This is a check only: it gives the reason's English text and does not keep the file open.
QString UpdaterInstallerRefusal(const QString &strInstaller) {
    HostHeldFile stHeld;
    bool bMissing = false;
    const UpdaterReason stRefusal = UpdaterInstallerOpen(strInstaller, &stHeld, &bMissing);
    HostHeldFileClose(&stHeld);
    return stRefusal.english();
}

bool UpdaterDownloadFolderRemove(const QString &strInstaller) {
    const InstallerPlace stPlace = PlaceOf(strInstaller);
    // Removal is attempted only for a folder that passes the download-folder name test.
    return InDownloadFolder(stPlace) &&
           HostPrivateDirRemove(QFile::encodeName(stPlace.strParent).constData(),
                                QFile::encodeName(stPlace.strFolderName).constData(),
                                UPDATER_DOWNLOAD_FOLDER_PREFIX, false) == 0;
}

void UpdaterCheckedHookSet(UpdaterCheckedHook pfnHook) {
    g_pfnCheckedHook = pfnHook;
}

UpdaterCheckedHook UpdaterCheckedHookGet() {
    return g_pfnCheckedHook;
}

bool UpdaterListTooLong(const QString &strWhole) {
    // The length is counted in encoded bytes, not characters, so a multibyte character counts more
    // than once.
    return QFile::encodeName(strWhole).size() > UPDATER_LIST_MAX_BYTES;
}

uint32_t UpdaterDataDirGet(const char *pscProgramDir, char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        return 1;
    }
    if (pscProgramDir == nullptr) {
        pscBuf[0] = '\0';
        return 1;
    }
    char acLanguage[kPathLen];
    // When "<dir>/../language" exists, the data folder is the parent, written unresolved as
    // "<dir>/..". For "/opt/n/bin" that gives "/opt/n/bin/.." when "/opt/n/language" exists.
    const bool bParent =
        QEL_sprintf_s(acLanguage, sizeof(acLanguage), "%s/../language", pscProgramDir) >= 0 &&
        QEL_IsFileExist(acLanguage) == 0;
    // The bounded format leaves the buffer empty when the folder does not fit.
    return QEL_sprintf_s(pscBuf, static_cast<int>(uiSize), bParent ? "%s/.." : "%s",
                         pscProgramDir) < 0
               ? 1
               : 0;
}

QString UpdaterDataDir(const QString &strProgramDir) {
    char acDir[kPathLen];
    if (UpdaterDataDirGet(QFile::encodeName(strProgramDir).constData(), acDir, sizeof(acDir)) !=
        0) {
        // When the folder cannot be formatted, the program folder itself is used.
        return strProgramDir;
    }
    return QFile::decodeName(acDir);
}

QString UpdaterSettingsPath() {
    char acAppData[PROCESS_PATH_LEN];
    if (ProcessGetAppDataPath(acAppData) != 0) {
        return QString();
    }
    return QFile::decodeName(acAppData) + QStringLiteral("/Norvane/sysconfig.ini");
}

int UpdaterLanguageId(const QString &strSettingsPath) {
    if (strSettingsPath.isEmpty()) {
        // Here 0 means that no language is chosen, and the caller skips it.
        return 0;
    }
    // Read by the client's own reader, which opens only a regular file of a settings file's size:
    // a pipe or a huge file there must not hold the window back nor fill the memory.
    if (IniLoad(QFile::encodeName(strSettingsPath).constData()) != 0) {
        return 0;
    }
    char acValue[INI_NUMBER_LEN];
    const bool bFound = IniGetStringUnquoted("ADVANCED", "ClientLanguageID", acValue,
                                             sizeof(acValue), nullptr) == 1;
    IniUnload();
    bool bNumber = false;
    // A missing value, or one that is not an integer, also gives 0.
    const int iId = bFound ? QByteArray(acValue).toInt(&bNumber) : 0;
    return bNumber ? iId : 0;
}

int UpdaterLanguageChoose(const QString &strProgramDir, const QString &strSettingsPath) {
    // The settings' choice comes first, then the system language, then English. The first positive
    // id whose language file exists wins, and English is returned even when its own file is
    // missing.
    for (const int iId :
         {UpdaterLanguageId(strSettingsPath), static_cast<int>(HostUiLanguageGet()), kEnglish}) {
        if (iId > 0 && QFileInfo(UpdaterLanguageFile(strProgramDir, iId)).isFile()) {
            return iId;
        }
    }
    return kEnglish;
}

int UpdaterInstallerLimitMs() {
    const char *pscValue = TestSeamVariableGet("NORVANE_TEST_INSTALLER_LIMIT_MS");
    if (pscValue == nullptr) {
        return kInstallerLimitMs;
    }
    bool bNumber = false;
    const int iValue = QByteArray(pscValue).toInt(&bNumber);
    // A value outside 1 to 600000 ms, or one that is not a number, is ignored. A valid value is
    // logged as a warning too, so the override shows in the log.
    if (!bNumber || iValue < 1 || iValue > kInstallerLimitMs) {
        (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_WARN,
                          "[Update overrides][NORVANE_TEST_INSTALLER_LIMIT_MS is not a number from "
                          "1 to %d, ignored]",
                          kInstallerLimitMs);
        return kInstallerLimitMs;
    }
    (void)DdmLogPrint(DDM_LOG_MOD_UPDATE, DDM_LOG_WARN,
                      "[Update overrides][NORVANE_TEST_INSTALLER_LIMIT_MS is %d]", iValue);
    return iValue;
}

bool UpdaterClientShow() {
    // This sends 5 bytes: "show" and the newline.
    return KnockAtClient(kShowWord, static_cast<qint64>(sizeof(kShowWord) - 1));
}

bool UpdaterClientEnd() {
    return KnockAtClient(kEndWord, static_cast<qint64>(sizeof(kEndWord) - 1));
}

QString UpdaterLanguageFile(const QString &strProgramDir, int iLanguageId) {
    // For data folder "/opt/n" and id 1033 this gives "/opt/n/language/1033/l_UILabel.ini".
    return UpdaterDataDir(strProgramDir) + QStringLiteral("/language/") +
           QString::number(iLanguageId) + QStringLiteral("/l_UILabel.ini");
}
