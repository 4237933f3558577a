#include "updater/updater_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "host/host_disk.h"
#include "host/host_private_dir.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "servicelink/local_helpers.h"

namespace {

constexpr uint32_t kPathLen = 1024;
constexpr uint32_t kPrivateMode = 0700;
constexpr uint32_t kOthersWrite = 0022;  // group or others may write
constexpr int kRandomChars = 6;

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

QString UpdaterInstallerRefusal(const QString &strInstaller) {
    HostPathInfo stFile;
    if (HostPathInfoGet(QFile::encodeName(strInstaller).constData(), &stFile) != 0) {
        return QStringLiteral("it cannot be examined");
    }
    if (stFile.eKind == HostPathKind::LINK) {
        return QStringLiteral("it is a symbolic link");
    }
    if (stFile.eKind != HostPathKind::REGULAR) {
        return QStringLiteral("it is no regular file");
    }
    if ((stFile.uiMode & kOthersWrite) != 0) {
        return QStringLiteral("group or others may write it (mode ") + Octal(stFile.uiMode) +
               QLatin1Char(')');
    }
    const int iSlash = strInstaller.lastIndexOf(QLatin1Char('/'));
    const QString strFolder = iSlash <= 0 ? QStringLiteral("/") : strInstaller.left(iSlash);
    const int iParentSlash = strFolder.lastIndexOf(QLatin1Char('/'));
    const QString strName = strFolder.mid(iParentSlash + 1);
    const QString strPrefix = QLatin1String(UPDATER_DOWNLOAD_FOLDER_PREFIX);
    const QString strParent =
        iParentSlash <= 0 ? QStringLiteral("/") : strFolder.left(iParentSlash);
    const QString strRealTemp = RealTempDir();
    if (!strName.startsWith(strPrefix) || strName.size() != strPrefix.size() + kRandomChars ||
        strRealTemp.isEmpty() || QFileInfo(strParent).canonicalFilePath() != strRealTemp) {
        return QStringLiteral(
            "its folder is no download folder of the client's in the temporary "
            "folder");
    }
    HostPathInfo stFolder;
    if (HostPathInfoGet(QFile::encodeName(strFolder).constData(), &stFolder) != 0 ||
        stFolder.eKind != HostPathKind::DIRECTORY) {
        return QStringLiteral("its folder is no real folder");
    }
    if (stFolder.uiMode != kPrivateMode) {
        return QStringLiteral("its folder's mode is ") + Octal(stFolder.uiMode) +
               QStringLiteral(", not 0700");
    }
    if (stFolder.uiOwner != stFile.uiOwner) {
        return QStringLiteral("its folder belongs to user ") + QString::number(stFolder.uiOwner) +
               QStringLiteral(", the file to user ") + QString::number(stFile.uiOwner);
    }
    return QString();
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

QString UpdaterLanguageFile(const QString &strProgramDir, int iLanguageId) {
    return UpdaterDataDir(strProgramDir) + QStringLiteral("/language/") +
           QString::number(iLanguageId) + QStringLiteral("/l_UILabel.ini");
}
