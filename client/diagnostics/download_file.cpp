#include "client/diagnostics/download_file.h"

#include <QDir>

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
    return strName;
}

QString DownloadFolder() {
    return QDir::cleanPath(QDir::tempPath());
}

QString DownloadFilePath(const QUrl &stUrl) {
    return DownloadFolder() + QLatin1Char('/') + DownloadFileName(stUrl);
}
