#include "updater/updater_rules.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include "host/host_disk.h"
#include "platform/core/qel_codepage.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "servicelink/local_helpers.h"

namespace {

constexpr uint32_t kPathLen = 1024;
constexpr unsigned char kGbkFirstLead = 0x80;

}  // namespace

QString UpdaterGbkText(const QByteArray &baGbk) {
    QString strText;
    strText.reserve(baGbk.size());
    for (int i = 0; i < baGbk.size(); ++i) {
        const auto ucByte = static_cast<unsigned char>(baGbk.at(i));
        if (ucByte < kGbkFirstLead) {
            strText.append(QChar(ucByte));
            continue;
        }
        if (i + 1 == baGbk.size()) {
            strText.append(QChar(QChar::ReplacementCharacter));
            break;
        }
        const auto ucTrail = static_cast<unsigned char>(baGbk.at(i + 1));
        const uint16_t usUnit = QEL_GetUnicodeByGbk((static_cast<uint32_t>(ucByte) << 8) | ucTrail);
        if (usUnit == 0) {
            // Only the lead byte is dropped: the next byte may start a character of its own.
            strText.append(QChar(QChar::ReplacementCharacter));
            continue;
        }
        strText.append(QChar(usUnit));
        ++i;
    }
    return strText;
}

UpdaterArguments UpdaterArgumentsRead(const QByteArray &baList) {
    UpdaterArguments stArgs;
    const int iCut = baList.lastIndexOf(';');
    const QByteArray baFields = iCut < 0 ? baList : baList.left(iCut);
    const QByteArray baFlag = iCut < 0 ? baList : baList.mid(iCut + 1);
    stArgs.strFields = UpdaterGbkText(baFields);
    stArgs.strFlag = QString::fromUtf8(baFlag);
    stArgs.strWhole = UpdaterGbkText(baList);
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
    char acTemp[HOST_FOLDER_BUF];
    if (HostTempDirGet(acTemp, sizeof(acTemp)) != 0) {
        return false;
    }
    const QString strRealTemp = QFileInfo(QFile::decodeName(acTemp)).canonicalFilePath();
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

bool UpdaterListTooLong(const QString &strWhole) {
    return strWhole.toLocal8Bit().size() > UPDATER_LIST_MAX_BYTES;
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
