#include "client/diagnostics/download_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "client/core/util.h"
#include "host/host_disk.h"
#include "host/host_private_dir.h"

namespace {

constexpr uint32_t kPrivateMode = 0700;
constexpr int kLogWarn = 2;

// This run's folder and the temporary folder it was made in.
struct PrivateFolder {
    QString strTemp;
    QString strFolder;
};

PrivateFolder &ThisRunsFolder() {
    static PrivateFolder s_stFolder;
    return s_stFolder;
}

// Still the folder this run made: a real folder of this user that nobody else may enter.
bool StillOurs(const QString &strFolder) {
    HostPathInfo stInfo;
    return HostPathInfoGet(QFile::encodeName(strFolder).constData(), &stInfo) == 0 &&
           stInfo.eKind == HostPathKind::DIRECTORY && stInfo.uiMode == kPrivateMode &&
           stInfo.uiOwner == HostEffectiveUserGet();
}

}  // namespace

bool IsDownloadAddress(const QUrl &stUrl) {
    const QString strScheme = stUrl.scheme();
    return stUrl.isValid() && !stUrl.host().isEmpty() &&
           (strScheme == QLatin1String("http") || strScheme == QLatin1String("https"));
}

QString DownloadFileName(const QUrl &stUrl) {
    const QString strPath = stUrl.path(QUrl::FullyDecoded);
    const QString strName = strPath.mid(strPath.lastIndexOf(QLatin1Char('/')) + 1);
    if (strName.isEmpty() || strName == QLatin1String(".") || strName == QLatin1String("..")) {
        return QStringLiteral("Norvane.zip");
    }
    // The package's path travels in the update list, whose fields ";" separates, as a C string.
    QString strSafe = strName;
    strSafe.replace(QLatin1Char(';'), QLatin1Char('_'));
    strSafe.replace(QChar(0), QLatin1Char('_'));
    return strSafe;
}

QString DownloadTempFolder() {
    // The rule the updater looks by: a TMPDIR that names nothing is not made (as root it could be
    // made anywhere), and /tmp takes its place.
    char acTemp[HOST_FOLDER_BUF] = {};
    const QString strTemp = HostTempDirGet(acTemp, sizeof(acTemp)) == 0
                                ? QDir::cleanPath(QFile::decodeName(acTemp))
                                : QStringLiteral("/tmp");
    const QByteArray baEnv = qgetenv("TMPDIR");
    static QByteArray s_baLogged;
    if (!baEnv.isEmpty() && strTemp == QLatin1String("/tmp") && baEnv != s_baLogged &&
        QDir::cleanPath(QFile::decodeName(baEnv)) != strTemp) {
        s_baLogged = baEnv;
        Util::log(0, kLogWarn,
                  QStringLiteral("[Downloading][TMPDIR ") + QFile::decodeName(baEnv) +
                      QStringLiteral(" is no folder here, the temporary folder is /tmp]"));
    }
    return strTemp;
}

QString DownloadFolder() {
    PrivateFolder &stRun = ThisRunsFolder();
    const QString strTemp = DownloadTempFolder();
    if (stRun.strTemp == strTemp && !stRun.strFolder.isEmpty() && StillOurs(stRun.strFolder)) {
        return stRun.strFolder;
    }
    stRun = PrivateFolder();
    const QByteArray baTemp = QFile::encodeName(strTemp);
    char acFolder[HOST_FOLDER_BUF];
    if (HostPrivateDirCreate(baTemp.constData(), DOWNLOAD_FOLDER_PREFIX, acFolder,
                             sizeof(acFolder)) != 0) {
        return QString();
    }
    // A package of an earlier run is out of date once a new one is fetched.
    (void)HostPrivateDirsRemove(baTemp.constData(), DOWNLOAD_FOLDER_PREFIX, acFolder);
    stRun.strTemp = strTemp;
    stRun.strFolder = QFile::decodeName(acFolder);
    return stRun.strFolder;
}

void DownloadFolderRemoveIfEmpty() {
    PrivateFolder &stRun = ThisRunsFolder();
    if (stRun.strFolder.isEmpty()) {
        return;
    }
    const QByteArray baName = QFile::encodeName(QFileInfo(stRun.strFolder).fileName());
    if (HostPrivateDirRemove(QFile::encodeName(stRun.strTemp).constData(), baName.constData(),
                             DOWNLOAD_FOLDER_PREFIX, true) == 0) {
        stRun = PrivateFolder();
    }
}

QString DownloadFilePath(const QUrl &stUrl) {
    const QString strFolder = DownloadFolder();
    if (strFolder.isEmpty()) {
        return QString();
    }
    return strFolder + QLatin1Char('/') + DownloadFileName(stUrl);
}

bool DownloadIsProgram(const QString &strPath) {
    QFile stFile(strPath);
    if (!stFile.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray baHead = stFile.read(4);
    return baHead == QByteArray(
                         "\x7F"
                         "ELF",
                         4) ||
           baHead.startsWith("#!");
}
