// The feedback note that heads a fault report: where it lies, which bytes it holds, and the
// longest path it is written under.
//
// The note is "error_detail.txt" in the client's log folder, UTF-8 without a byte-order mark:
//
//   <version label><version> CR LF LF
//   <the note, its line breaks as LF> LF
//
// so an empty note leaves the version line followed by one LF.
#ifndef NORVANE_CLIENT_DIAGNOSTICS_FEEDBACK_FILE_H
#define NORVANE_CLIENT_DIAGNOSTICS_FEEDBACK_FILE_H

#include <QByteArray>
#include <QString>

inline constexpr char kFeedbackFileName[] = "error_detail.txt";
// The longest path of the note in the local 8-bit encoding, in bytes.
inline constexpr int kFeedbackPathMaxBytes = 260;

// The note's path in the log folder.
QString FeedbackFilePath(const QString &strLogDir);
// Whether the path, in the local 8-bit encoding, is at most kFeedbackPathMaxBytes bytes.
bool FeedbackPathFits(const QString &strPath);
// The note file's bytes. A CR LF or a lone CR in the note becomes LF.
QByteArray FeedbackFileBytes(const QString &strVersionLabel, const QString &strVersion,
                             const QString &strNote);
// Replaces the file at the path by the bytes and closes it, readable and writable by its owner
// alone: true only when every byte reached the file.
bool FeedbackFileWrite(const QString &strPath, const QByteArray &baBytes);

#endif
