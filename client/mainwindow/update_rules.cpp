#include "client/mainwindow/update_rules.h"

#include <QFile>
#include <QUrl>

#include "client/core/text_field.h"
#include "client/diagnostics/download_file.h"
#include "servicelink/ini_file.h"
#include "servicelink/link_startup.h"
#include "servicelink/local_helpers.h"

namespace {

// A reply address of this many characters or fewer counts as none, and the address is built.
constexpr int kReplyAddressIgnoredUpTo = 9;

// The endings an offered package may have, in the order they are tested; the case counts.
// Windows runs each of them. Any other system runs only a self-extracting installer or a script
// (".run"): an archive cannot be run, and a Windows program does not run here, so those take the
// road of a package of a wrong type (the question, and the browser).
struct PackageEnding {
    const char *pscEnding;
    UpdatePackage ePackage;
    const char *pscLog;
    bool bRunsOnOtherSystems;
};
constexpr PackageEnding kEndings[] = {
    {".tar.gz", UpdatePackage::TarGz, "[Downloading][the type is tar.gz]", false},
    {".exe", UpdatePackage::Exe, "[Downloading][the type is exe]", false},
    {".run", UpdatePackage::Run, "[Downloading][the type is run]", true},
};

// The address made from the gateway the client logs in to: its host part is the best gateway
// when the connection lets the engine choose one, else the login address.
QString BuiltAddress(const UpdateSource &stSource) {
    const QString strHostPart =
        stSource.iAutoBest == 1
            ? stSource.strBestAddress + QLatin1Char(':') + QString::number(stSource.iBestPort)
            : stSource.strLoginAddress;
    QString strSuffix;
    if (stSource.iSystemType == 0) {
        strSuffix =
            stSource.iWin64 == 1 ? QStringLiteral("-win-64.exe") : QStringLiteral("-win-32.exe");
    }
    return QStringLiteral("https://") + strHostPart + QStringLiteral("/app/norvane") + strSuffix;
}

// The text with its terminator, or an empty field when it does not fit. The bounded copy only
// ends a text that does not fit at its first byte, and the rest of it is not sent. The texts are
// paths (and the address beside them) that the updater reads back from its command line as file
// names: the file system's encoding, which is the local 8-bit one here, on both sides.
void PutText(char *pscField, int32_t iWidth, const QString &strText) {
    const QByteArray baText = QFile::encodeName(strText);
    if (ProcessSprintfS(pscField, iWidth, "%s", baText.constData()) < 0) {
        (void)ProcessMemsetS(pscField, iWidth, 0, iWidth);
    }
}

}  // namespace

UpdateGate UpdateGateDecide(int32_t iNewer, bool bPluginMode, const QByteArray &baUpdateOption,
                            int32_t iLatestVersionCheck) {
    UpdateGate stGate;
    if (iNewer != 1) {
        stGate.bLatestVersion = true;
        return stGate;
    }
    if (bPluginMode) {
        stGate.bPluginFlag = true;
        if (QString::fromLocal8Bit(baUpdateOption) == QLatin1String("-nu")) {
            stGate.bLatestVersion = true;
            return stGate;
        }
    }
    stGate.bDownload = bPluginMode || iLatestVersionCheck == 1;
    return stGate;
}

UpdateTarget UpdateTargetOf(const UpdateSource &stSource) {
    UpdateTarget stTarget;
    stTarget.strUpdaterPath =
        stSource.strAppDir + (stSource.iSystemType == 0 ? QStringLiteral("/NorvaneUpdate.exe;")
                                                        : QStringLiteral("/NorvaneUpdate"));
    const QString strBuilt = BuiltAddress(stSource);
    const QUrl stBuiltUrl(strBuilt, QUrl::TolerantMode);
    if (IsDownloadAddress(stBuiltUrl)) {
        stTarget.strGatewayHost = stBuiltUrl.host();
        stTarget.usGatewayPort = static_cast<quint16>(stBuiltUrl.port(443));
    }

    const bool bReplyAddress = stSource.strReplyAddress.size() > kReplyAddressIgnoredUpTo;
    stTarget.strAddress = bReplyAddress ? stSource.strReplyAddress : strBuilt;
    const QUrl stUrl(stTarget.strAddress, QUrl::TolerantMode);
    // Anything else would be handed to whatever the desktop opens its scheme with.
    if (!IsDownloadAddress(stUrl)) {
        stTarget.ePackage = UpdatePackage::NotDownloadable;
        stTarget.strLog = QStringLiteral("[Downloading][the address is not http or https, ") +
                          stTarget.strAddress + QLatin1Char(']');
        return stTarget;
    }
    if (bReplyAddress) {
        // The name is all the text after the last "/", so a query or fragment behind the ending
        // refuses the package.
        const QString strName =
            stTarget.strAddress.mid(stTarget.strAddress.lastIndexOf(QLatin1Char('/')) + 1);
        stTarget.ePackage = UpdatePackage::WrongType;
        stTarget.strLog =
            QStringLiteral("[Downloading][the type is mistake, ") + strName + QLatin1Char(']');
        for (const PackageEnding &stEnding : kEndings) {
            if (strName.endsWith(QLatin1String(stEnding.pscEnding), Qt::CaseSensitive)) {
                if (stSource.iSystemType == 0 || stEnding.bRunsOnOtherSystems) {
                    stTarget.ePackage = stEnding.ePackage;
                    stTarget.strLog = QLatin1String(stEnding.pscLog);
                }
                break;
            }
        }
        if (!stTarget.accepted()) {
            return stTarget;
        }
    } else {
        stTarget.ePackage = UpdatePackage::Built;
    }
    // Where the download dialog writes the package, whatever the system; empty when no private
    // download folder can be made.
    stTarget.strLocalFile = DownloadFilePath(stUrl);
    return stTarget;
}

QNetworkProxy UpdateProxyOf(const SystemConfig &stConfig) {
    QNetworkProxy::ProxyType eType = QNetworkProxy::NoProxy;
    if (stConfig.ProxyType == 1 || stConfig.ProxyType == 3) {
        eType = QNetworkProxy::HttpProxy;
    } else if (stConfig.ProxyType == 2 || stConfig.ProxyType == 4) {
        eType = QNetworkProxy::Socks5Proxy;
    }
    QNetworkProxy stProxy;
    stProxy.setType(eType);
    stProxy.setHostName(TextFieldText(stConfig.ProxyServer));
    stProxy.setPort(static_cast<quint16>(static_cast<uint32_t>(stConfig.ProxyPort) & 0xFFFFu));
    stProxy.setUser(TextFieldText(stConfig.ProxyUser));
    stProxy.setPassword(TextFieldText(stConfig.ProxyPassword));
    return stProxy;
}

void UpdateRecordFill(UpdateStartRecord *pstRecord, const QString &strUpdaterPath,
                      const QString &strInstallerPath, const QString &strDownloadUrl,
                      bool bPluginFlag) {
    (void)ProcessMemsetS(pstRecord, sizeof(*pstRecord), 0, sizeof(*pstRecord));
    PutText(pstRecord->installerPath, sizeof(pstRecord->installerPath), strInstallerPath);
    PutText(pstRecord->updaterPath, sizeof(pstRecord->updaterPath), strUpdaterPath);
    PutText(pstRecord->downloadUrl, sizeof(pstRecord->downloadUrl), strDownloadUrl);
    // Left empty when the name does not fit.
    (void)ProcessGetLoginUser(pstRecord->userName);
    pstRecord->pluginFlag = bPluginFlag ? 'Y' : '\0';
}

bool UpdateLanguageNote(int iLanguageId) {
    char acAppData[PROCESS_PATH_LEN] = {};
    char acIni[INI_PATH_LEN] = {};
    if (ProcessGetAppDataPath(acAppData) != 0 ||
        ProcessSprintfS(acIni, sizeof(acIni), "%s/Norvane/sysconfig.ini", acAppData) < 0) {
        return false;
    }
    // The writer changes a file that is there; a new one starts empty, for this user alone.
    const QString strIni = QFile::decodeName(acIni);
    if (!QFile::exists(strIni)) {
        QFile stNew(strIni);
        if (!stNew.open(QIODevice::Append) ||
            !stNew.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return false;
        }
    }
    const bool bWritten =
        IniLoad(acIni) == 0 && IniSetInt("ADVANCED", "ClientLanguageID", iLanguageId, 10) == 1;
    IniUnload();
    return bWritten;
}
