#include "client/diagnostics/feedback_file.h"

#include <QFile>

QString FeedbackFilePath(const QString &strLogDir) {
    return strLogDir + QLatin1Char('/') + QLatin1String(kFeedbackFileName);
}

bool FeedbackPathFits(const QString &strPath) {
    return QFile::encodeName(strPath).size() <= kFeedbackPathMaxBytes;
}

QByteArray FeedbackFileBytes(const QString &strVersionLabel, const QString &strVersion,
                             const QString &strNote) {
    QString strText = strNote;
    strText.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    strText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QByteArray baBytes = strVersionLabel.toUtf8();
    baBytes += strVersion.toUtf8();
    baBytes += "\r\n\n";
    baBytes += strText.toUtf8();
    baBytes += '\n';
    return baBytes;
}

bool FeedbackFileWrite(const QString &strPath, const QByteArray &baBytes) {
    QFile stFile(strPath);
    if (!stFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    const bool bWritten = stFile.write(baBytes) == baBytes.size();
    // Closing flushes what the file still buffers; a flush that fails is an error of the file.
    stFile.close();
    return bWritten && stFile.error() == QFileDevice::NoError;
}
