#include "updater/updater_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSettings>
#include <QStringList>

#include "host/host_disk.h"
#include "host/host_locale.h"
#include "host/host_private_dir.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers.h"
#include "servicelink/test_seams.h"

namespace {

constexpr uint32_t kPathLen = 1024;
constexpr uint32_t kPrivateMode = 0700;
constexpr uint32_t kOthersWrite = 0022;  // group or others may write
constexpr int kRandomChars = 6;
constexpr int kInstallerLimitMs = 10 * 60 * 1000;
// How long the knock at the client may take to connect and to be written.
constexpr int kKnockWaitMs = 2000;
constexpr char kKnockWord[] = "show\n";
// The client's program file, after which its single-instance socket is named.
constexpr char kClientProgram[] = "Norvane";
constexpr int kEnglish = 1033;

UpdaterCheckedHook g_pfnCheckedHook = nullptr;

QString Octal(uint32_t uiMode) {
    return QStringLiteral("0") + QString::number(uiMode, 8);
}

// The temporary folder with every link resolved; empty when it cannot be.
QString RealTempDir() {
    char acTemp[HOST_FOLDER_BUF];
    if (HostTempDirGet(acTemp, sizeof(acTemp)) != 0) {
        return QString();
    }
    return QFileInfo(QFile::decodeName(acTemp)).canonicalFilePath();
}

}  // namespace

UpdaterArguments UpdaterArgumentsRead(const QByteArray &baList) {
    UpdaterArguments stArgs;
    const int iCut = baList.lastIndexOf(';');
    const QByteArray baFields = iCut < 0 ? baList : baList.left(iCut);
    const QByteArray baFlag = iCut < 0 ? baList : baList.mid(iCut + 1);
    stArgs.strFields = QFile::decodeName(baFields);
    stArgs.strFlag = QString::fromUtf8(baFlag);
    stArgs.strWhole = QFile::decodeName(baList);
    return stArgs;
}

QString UpdaterListField(const QString &strFields, int iIndex) {
    const QStringList lstFields = strFields.split(QLatin1Char(';'));
    return iIndex < lstFields.size() ? lstFields.at(iIndex) : QString();
}

bool UpdaterInstallerInTempDir(const QString &strInstaller) {
    // A relative name would be looked up in the program search path when it is run.
    if (!strInstaller.startsWith(QLatin1Char('/'))) {
        return false;
    }
    const int iSlash = strInstaller.lastIndexOf(QLatin1Char('/'));
    const QString strFolder = iSlash == 0 ? QStringLiteral("/") : strInstaller.left(iSlash);
    const QString strRealTemp = RealTempDir();
    const QString strRealFolder = QFileInfo(strFolder).canonicalFilePath();
    if (strRealTemp.isEmpty() || strRealFolder.isEmpty()) {
        return false;
    }
    if (strRealFolder == strRealTemp) {
        return true;
    }
    const QString strPrefix =
        strRealTemp.endsWith(QLatin1Char('/')) ? strRealTemp : strRealTemp + QLatin1Char('/');
    return strRealFolder.startsWith(strPrefix);
}

QString UpdaterInstallerOpen(const QString &strInstaller, HostHeldFile *pstHeld, bool *pbMissing) {
    *pbMissing = false;
    const int iSlash = strInstaller.lastIndexOf(QLatin1Char('/'));
    const QString strFolder = iSlash <= 0 ? QStringLiteral("/") : strInstaller.left(iSlash);
    const QString strName = strInstaller.mid(iSlash + 1);
    const int iParentSlash = strFolder.lastIndexOf(QLatin1Char('/'));
    const QString strFolderName = strFolder.mid(iParentSlash + 1);
    const QString strPrefix = QLatin1String(UPDATER_DOWNLOAD_FOLDER_PREFIX);
    const QString strParent =
        iParentSlash <= 0 ? QStringLiteral("/") : strFolder.left(iParentSlash);
    const QString strRealTemp = RealTempDir();
    if (!strFolderName.startsWith(strPrefix) ||
        strFolderName.size() != strPrefix.size() + kRandomChars || strRealTemp.isEmpty() ||
        QFileInfo(strParent).canonicalFilePath() != strRealTemp) {
        return QStringLiteral(
            "its folder is no download folder of the client's in the temporary "
            "folder");
    }
    const int32_t iOpened = HostHeldFileOpen(QFile::encodeName(strParent).constData(),
                                             QFile::encodeName(strFolderName).constData(),
                                             QFile::encodeName(strName).constData(), pstHeld);
    switch (iOpened) {
        case HOST_HELD_OK:
            break;
        case HOST_HELD_NO_PARENT:
            return QStringLiteral("the temporary folder cannot be opened");
        case HOST_HELD_FOLDER_NOT_REAL: {
            HostPathInfo stFolder;
            if (HostPathInfoGet(QFile::encodeName(strFolder).constData(), &stFolder) != 0) {
                *pbMissing = true;
                return QStringLiteral("it does not exist");
            }
            return QStringLiteral("its folder is no real folder");
        }
        case HOST_HELD_FILE_LINK:
            return QStringLiteral("it is a symbolic link");
        case HOST_HELD_FILE_MISSING:
            *pbMissing = true;
            return QStringLiteral("it does not exist");
        default:
            return QStringLiteral("it cannot be opened");
    }
    const uint32_t uiUser = HostEffectiveUserGet();
    QString strRefusal;
    if (pstHeld->stFolder.uiMode != kPrivateMode) {
        strRefusal = QStringLiteral("its folder's mode is ") + Octal(pstHeld->stFolder.uiMode) +
                     QStringLiteral(", not 0700");
    } else if (pstHeld->stFolder.uiOwner != uiUser) {
        strRefusal = QStringLiteral("its folder belongs to user ") +
                     QString::number(pstHeld->stFolder.uiOwner) + QStringLiteral(", not to user ") +
                     QString::number(uiUser);
    } else if (pstHeld->stFile.eKind != HostPathKind::REGULAR) {
        strRefusal = QStringLiteral("it is no regular file");
    } else if ((pstHeld->stFile.uiMode & kOthersWrite) != 0) {
        strRefusal = QStringLiteral("group or others may write it (mode ") +
                     Octal(pstHeld->stFile.uiMode) + QLatin1Char(')');
    } else if (pstHeld->stFile.uiOwner != uiUser) {
        strRefusal = QStringLiteral("it belongs to user ") +
                     QString::number(pstHeld->stFile.uiOwner) + QStringLiteral(", not to user ") +
                     QString::number(uiUser);
    } else if (pstHeld->uiLinks != 1) {
        // Another name of the file elsewhere could be changed by whoever owns that place.
        strRefusal = QStringLiteral("it has ") + QString::number(pstHeld->uiLinks) +
                     QStringLiteral(" names (hard links), not 1");
    }
    if (!strRefusal.isEmpty()) {
        HostHeldFileClose(pstHeld);
    }
    return strRefusal;
}

QString UpdaterInstallerRefusal(const QString &strInstaller) {
    HostHeldFile stHeld;
    bool bMissing = false;
    const QString strRefusal = UpdaterInstallerOpen(strInstaller, &stHeld, &bMissing);
    HostHeldFileClose(&stHeld);
    return strRefusal;
}

void UpdaterCheckedHookSet(UpdaterCheckedHook pfnHook) {
    g_pfnCheckedHook = pfnHook;
}

UpdaterCheckedHook UpdaterCheckedHookGet() {
    return g_pfnCheckedHook;
}

bool UpdaterListTooLong(const QString &strWhole) {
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
        return 0;
    }
    QSettings stSettings(strSettingsPath, QSettings::IniFormat);
    stSettings.setIniCodec("UTF-8");
    bool bNumber = false;
    const int iId =
        stSettings.value(QStringLiteral("/ADVANCED/ClientLanguageID")).toString().toInt(&bNumber);
    return bNumber ? iId : 0;
}

int UpdaterLanguageChoose(const QString &strProgramDir, const QString &strSettingsPath) {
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
    char acRuntime[PROCESS_PATH_LEN] = {};
    if (ProcessGetRuntimePath(acRuntime) != 0) {
        return false;
    }
    QLocalSocket stSocket;
    stSocket.connectToServer(
        QFile::decodeName(acRuntime) + QLatin1Char('/') + QLatin1String(kClientProgram),
        QIODevice::WriteOnly);
    if (!stSocket.waitForConnected(kKnockWaitMs)) {
        return false;
    }
    const qint64 llLen = static_cast<qint64>(sizeof(kKnockWord) - 1);
    bool bSent = stSocket.write(kKnockWord, llLen) == llLen;
    while (bSent && stSocket.bytesToWrite() > 0) {
        bSent = stSocket.waitForBytesWritten(kKnockWaitMs);
    }
    stSocket.disconnectFromServer();
    return bSent;
}

QString UpdaterLanguageFile(const QString &strProgramDir, int iLanguageId) {
    return UpdaterDataDir(strProgramDir) + QStringLiteral("/language/") +
           QString::number(iLanguageId) + QStringLiteral("/l_UILabel.ini");
}
