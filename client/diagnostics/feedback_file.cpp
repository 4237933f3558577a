#include "client/diagnostics/feedback_file.h"

#include <QFile>

#include "host/host_file.h"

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
    // The note goes into a report of the user's own, as the log does: the user's alone, whatever
    // the process's mask or the mode an older note had.
    FILE *pstFile = HostFilePrivateCreate(QFile::encodeName(strPath).constData());
    if (pstFile == nullptr) {
        return false;
    }
    const size_t uvSize = static_cast<size_t>(baBytes.size());
    const bool bWritten = HostFileWrite(baBytes.constData(), uvSize, pstFile) == uvSize;
    // Closing flushes what the stream still buffers; a flush that fails is an error of the file.
    const bool bClosed = HostFileClose(pstFile) == 0;
    return bWritten && bClosed;
}
