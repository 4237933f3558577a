#include "client/diagnostics/fault_archive.h"

#include <minizip/zip.h>
#include <zlib.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTextCodec>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "host/host_file.h"

namespace {

constexpr int kSystemWindows = 0;
constexpr int kLogWarn = 2;

// One read of a source file; each file gets a buffer of its own.
constexpr size_t kReadSize = 16384;

const char kEntryComment[] = "models package.";

void LogFailure(const char *pscStep, const QString &strPath) {
    Util::log(0, kLogWarn,
              QStringLiteral("[To compress errorreport][") + QLatin1String(pscStep) +
                  QStringLiteral(" failed][") + strPath + QStringLiteral("]"));
}

// The file's modification time as the entry's date, read as local time.
bool EntryInfoOf(int64_t llModified, zip_fileinfo *pstInfo) {
    // Seconds since 1970 as an unsigned 32-bit count, as every earlier archive dated its entries.
    const time_t tTime = static_cast<time_t>(static_cast<uint32_t>(llModified));
    struct tm stLocal {};
    if (localtime_r(&tTime, &stLocal) == nullptr) {
        return false;
    }
    pstInfo->tmz_date.tm_sec = static_cast<uInt>(stLocal.tm_sec);
    pstInfo->tmz_date.tm_min = static_cast<uInt>(stLocal.tm_min);
    pstInfo->tmz_date.tm_hour = static_cast<uInt>(stLocal.tm_hour);
    pstInfo->tmz_date.tm_mday = static_cast<uInt>(stLocal.tm_mday);
    pstInfo->tmz_date.tm_mon = static_cast<uInt>(stLocal.tm_mon);
    pstInfo->tmz_date.tm_year = static_cast<uInt>(stLocal.tm_year);
    pstInfo->dosDate = 0;
    pstInfo->internal_fa = 0;
    pstInfo->external_fa = 0;
    return true;
}

// What the archive writer met with one file.
enum class Added { WHOLE, SKIPPED, FAILED };

QString ErrnoText(int iError) {
    return QString::fromLocal8Bit(std::strerror(iError));
}

// Copies the open file into the open entry. A failed write of the archive is FAILED; a read error
// is SKIPPED with its reason, the entry keeping what was read.
Added CopyIntoEntry(zipFile pZip, int32_t iFd, const QString &strPath, QString *pstrReason) {
    char *pscBuffer = static_cast<char *>(std::malloc(kReadSize));
    if (pscBuffer == nullptr) {
        LogFailure("allocate buffer", strPath);
        return Added::FAILED;
    }
    Added eResult = Added::WHOLE;
    uint64_t ulCopied = 0;
    int64_t llRead = 0;
    for (;;) {
        llRead = HostFdRead(iFd, pscBuffer, kReadSize);
        if (llRead <= 0) {
            break;
        }
        const auto uvRead = static_cast<size_t>(llRead);
        if (zipWriteInFileInZip(pZip, pscBuffer, static_cast<unsigned>(uvRead)) != ZIP_OK) {
            LogFailure("write entry", strPath);
            eResult = Added::FAILED;
            break;
        }
        ulCopied += uvRead;
    }
    if (eResult == Added::WHOLE && llRead < 0) {
        const int iError = errno;
        LogFailure("read file", strPath);
        *pstrReason = QStringLiteral("read failed after %1 bytes (%2); the entry holds those bytes")
                          .arg(ulCopied)
                          .arg(ErrnoText(iError));
        eResult = Added::SKIPPED;
    }
    std::free(pscBuffer);
    return eResult;
}

bool OpenEntry(zipFile pZip, const QByteArray &baName, const zip_fileinfo &stInfo) {
    return zipOpenNewFileInZip3_64(pZip, baName.constData(), &stInfo, nullptr, 0, nullptr, 0,
                                   kEntryComment, Z_DEFLATED, 1, 0, -MAX_WBITS, 8,
                                   Z_DEFAULT_STRATEGY, nullptr, 0, 1) == ZIP_OK;
}

// One entry named after the file alone, its whole content deflated. A file that cannot be read
// is SKIPPED with its reason and gets no entry; a failed step of the archive is FAILED.
Added AddFileToZip(zipFile pZip, const QByteArray &baPath, QString *pstrReason) {
    const QString strShown = FaultArchiveShownPath(baPath);
    // Only a regular file, opened without waiting: a pipe would wait for a writer that may never
    // come.
    int64_t llModified = 0;
    int32_t iError = 0;
    const int32_t iFd = HostRegularFileOpen(baPath.constData(), &llModified, &iError);
    if (iFd < 0) {
        *pstrReason = iError == ENOENT   ? QStringLiteral("the file no longer exists")
                      : iError == EINVAL ? QStringLiteral("not a regular file")
                                         : ErrnoText(iError);
        LogFailure(iError == ENOENT ? "find file" : "open file", strShown);
        return Added::SKIPPED;
    }
    zip_fileinfo stInfo{};
    if (!EntryInfoOf(llModified, &stInfo)) {
        (void)HostFdClose(iFd);
        *pstrReason = QStringLiteral("its modification time cannot be read");
        LogFailure("read file time", strShown);
        return Added::SKIPPED;
    }
    if (!OpenEntry(pZip, FaultArchiveEntryName(baPath), stInfo)) {
        (void)HostFdClose(iFd);
        LogFailure("open entry", strShown);
        return Added::FAILED;
    }
    const Added eCopied = CopyIntoEntry(pZip, iFd, strShown, pstrReason);
    (void)HostFdClose(iFd);
    if (eCopied == Added::FAILED) {
        return Added::FAILED;
    }
    if (zipCloseFileInZip(pZip) != ZIP_OK) {
        LogFailure("close entry", strShown);
        return Added::FAILED;
    }
    return eCopied;
}

// The note that names what was left out, dated now.
bool AddSkippedNote(zipFile pZip, const QVector<FaultArchiveSkip> &vecSkipped) {
    QByteArray baNote = "Files left out of this fault report:\n";
    for (const FaultArchiveSkip &stSkip : vecSkipped) {
        // Escaped, so that each line names one file however its name reads.
        baNote +=
            FaultArchiveShownPath(stSkip.baPath).toUtf8() + ": " + stSkip.strReason.toUtf8() + "\n";
    }
    zip_fileinfo stInfo{};
    const time_t tNow = std::time(nullptr);
    struct tm stLocal {};
    if (localtime_r(&tNow, &stLocal) != nullptr) {
        stInfo.tmz_date.tm_sec = static_cast<uInt>(stLocal.tm_sec);
        stInfo.tmz_date.tm_min = static_cast<uInt>(stLocal.tm_min);
        stInfo.tmz_date.tm_hour = static_cast<uInt>(stLocal.tm_hour);
        stInfo.tmz_date.tm_mday = static_cast<uInt>(stLocal.tm_mday);
        stInfo.tmz_date.tm_mon = static_cast<uInt>(stLocal.tm_mon);
        stInfo.tmz_date.tm_year = static_cast<uInt>(stLocal.tm_year);
    }
    if (!OpenEntry(pZip, QByteArray(kFaultArchiveSkippedEntry), stInfo) ||
        zipWriteInFileInZip(pZip, baNote.constData(), static_cast<unsigned>(baNote.size())) !=
            ZIP_OK ||
        zipCloseFileInZip(pZip) != ZIP_OK) {
        LogFailure("write note", QString::fromLatin1(kFaultArchiveSkippedEntry));
        return false;
    }
    return true;
}

}  // namespace

const char kFaultArchiveSkippedEntry[] = "skipped_files.txt";

QByteArray FaultArchiveEntryName(const QByteArray &baPath) {
    QByteArray baName = baPath.mid(baPath.lastIndexOf('/') + 1);
    baName.replace('\\', '_');
    return baName;
}

QString FaultArchiveShownPath(const QByteArray &baPath) {
    QString strShown;
    const QTextCodec *pstUtf8 = QTextCodec::codecForMib(106);
    int iAt = 0;
    while (iAt < baPath.size()) {
        // The longest piece from here that is whole UTF-8 (1 to 4 bytes of one letter).
        int iLen = 0;
        for (int iTry = 1; iTry <= 4 && iAt + iTry <= baPath.size(); ++iTry) {
            QTextCodec::ConverterState stState;
            (void)pstUtf8->toUnicode(baPath.constData() + iAt, iTry, &stState);
            if (stState.invalidChars == 0 && stState.remainingChars == 0) {
                iLen = iTry;
                break;
            }
            if (stState.invalidChars != 0) {
                break;
            }
        }
        const auto ucByte = static_cast<unsigned char>(baPath[iAt]);
        if (iLen > 1) {
            strShown += QString::fromUtf8(baPath.constData() + iAt, iLen);
            iAt += iLen;
            continue;
        }
        ++iAt;
        if (ucByte == '\\') {
            strShown += QStringLiteral("\\\\");
        } else if (ucByte == '\n') {
            strShown += QStringLiteral("\\n");
        } else if (ucByte == '\r') {
            strShown += QStringLiteral("\\r");
        } else if (ucByte == '\t') {
            strShown += QStringLiteral("\\t");
        } else if (iLen == 1 && ucByte >= 0x20 && ucByte != 0x7F) {
            strShown += QLatin1Char(static_cast<char>(ucByte));
        } else {
            strShown += QStringLiteral("\\x%1").arg(ucByte, 2, 16, QLatin1Char('0'));
        }
    }
    return strShown;
}

QStringList FaultReportFolders() {
    const UIContext *pstContext = UIContext::instance();
    return {pstContext->logDir(), pstContext->appDir() + QStringLiteral("log")};
}

QString FaultArchiveFolder(int iSystemType, const QString &strLogDir) {
    if (iSystemType == kSystemWindows) {
        return strLogDir;
    }
    // The report carries the user's log, routes and interfaces: among the user's own files, not
    // beside the program, where other accounts look.
    const QString strDocuments =
        QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QFileInfo stDocuments(strDocuments);
    if (!strDocuments.isEmpty() && stDocuments.isDir() && stDocuments.isWritable()) {
        return strDocuments;
    }
    return QDir::homePath();
}

QString FaultArchivePath(const QString &strFolder, int iSystemType, const QDateTime &stNow) {
    if (strFolder.isEmpty()) {
        return QString();
    }
    QString strPath = strFolder;
    if (!strPath.endsWith(QLatin1Char('/')) && !strPath.endsWith(QLatin1Char('\\'))) {
        strPath += QLatin1Char('/');
    }
    strPath += QStringLiteral("NorvaneFaultReport") +
               stNow.toString(QStringLiteral("yyyyMMddhhmmssdd")) + QStringLiteral(".zip");
    if (iSystemType == kSystemWindows) {
        strPath.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return strPath;
}

namespace {

// The names of one folder's entries, as bytes.
bool NameVisit(const char *pscName, bool, void *pvCtx) {
    static_cast<QList<QByteArray> *>(pvCtx)->append(QByteArray(pscName));
    return true;
}

// Every entry below the folder that is no folder and no link, its names in byte order. Links are
// not followed: one could lead the report into files that are none of its business.
void ListBelow(const QByteArray &baFolder, QList<QByteArray> *pstOut) {
    QList<QByteArray> stNames;
    if (HostDirScan(baFolder.constData(), NameVisit, &stNames) != 0) {
        LogFailure("list folder", FaultArchiveShownPath(baFolder));
        return;
    }
    std::sort(stNames.begin(), stNames.end());
    const QByteArray baPrefix = baFolder.endsWith('/') ? baFolder : baFolder + '/';
    for (const QByteArray &baName : stNames) {
        const QByteArray baPath = baPrefix + baName;
        uint32_t uiKind = HOST_PATH_OTHER;
        if (HostPathKindGet(baPath.constData(), &uiKind) != 0) {
            // Gone since the folder was read: the writer names it as such.
            pstOut->append(baPath);
        } else if (uiKind == HOST_PATH_DIR) {
            ListBelow(baPath, pstOut);
        } else if (uiKind != HOST_PATH_LINK) {
            pstOut->append(baPath);
        }
    }
}

}  // namespace

bool FaultArchiveFiles(const QStringList &stFolders, const QString &strZipPath,
                       QList<QByteArray> &stFiles) {
    QList<QByteArray> stListed;
    bool bFound = false;
    for (const QString &strFolder : stFolders) {
        if (strFolder.isEmpty() || !QDir(strFolder).exists()) {
            continue;
        }
        bFound = true;
        ListBelow(QFile::encodeName(QDir(strFolder).absolutePath()), &stListed);
    }
    if (!bFound) {
        return false;
    }
    // An archive written over an earlier one in a listed folder would otherwise read the file it
    // is truncating.
    const QFileInfo stZip(strZipPath);
    const QString strZipAbsolute =
        strZipPath.isEmpty() ? QString() : QDir::cleanPath(stZip.absoluteFilePath());
    const QString strZipCanonical = strZipPath.isEmpty() ? QString() : stZip.canonicalFilePath();
    for (const QByteArray &baFile : stListed) {
        const QString strFile = QFile::decodeName(baFile);
        // A name that is not UTF-8 has no text form to compare, and the archive's path has one.
        const bool bComparable = QFile::encodeName(strFile) == baFile;
        const bool bIsArchive =
            bComparable &&
            ((!strZipAbsolute.isEmpty() && QDir::cleanPath(strFile) == strZipAbsolute) ||
             (!strZipCanonical.isEmpty() &&
              QFileInfo(strFile).canonicalFilePath() == strZipCanonical));
        if (!bIsArchive) {
            stFiles.append(baFile);
        }
    }
    return true;
}

namespace {

// minizip's file opening for the archive: the user's alone from its first byte.
voidpf ZCALLBACK OpenPrivateArchive(voidpf, const void *pvPath, int iMode) {
    if (pvPath == nullptr || (iMode & ZLIB_FILEFUNC_MODE_CREATE) == 0) {
        return nullptr;
    }
    return HostFilePrivateCreate(static_cast<const char *>(pvPath));
}

}  // namespace

bool FaultArchiveWrite(const QList<QByteArray> &stFiles, const QString &strZipPath,
                       QVector<FaultArchiveSkip> *pvecSkipped) {
    const QByteArray baZipPath = QFile::encodeName(strZipPath);
    zlib_filefunc64_def stFiles64;
    fill_fopen64_filefunc(&stFiles64);
    stFiles64.zopen64_file = OpenPrivateArchive;
    zipFile pZip = zipOpen2_64(baZipPath.constData(), APPEND_STATUS_CREATE, nullptr, &stFiles64);
    if (pZip == nullptr) {
        // Nothing was created; whatever is at the path stays as it was.
        LogFailure("create archive", strZipPath);
        return false;
    }
    // One file that cannot be read (another account's log, a log rotated away meanwhile) must not
    // cost the user the whole report.
    QVector<FaultArchiveSkip> vecSkipped;
    bool bOk = true;
    for (const QByteArray &baFile : stFiles) {
        QString strReason;
        const Added eAdded = AddFileToZip(pZip, baFile, &strReason);
        if (eAdded == Added::FAILED) {
            bOk = false;
            break;
        }
        if (eAdded == Added::SKIPPED) {
            Util::log(0, kLogWarn,
                      QStringLiteral("[To compress errorreport][file left out][") +
                          FaultArchiveShownPath(baFile) + QStringLiteral("][") + strReason +
                          QStringLiteral("]"));
            vecSkipped.append({baFile, strReason});
        }
    }
    if (bOk && !vecSkipped.isEmpty()) {
        bOk = AddSkippedNote(pZip, vecSkipped);
    }
    if (zipClose(pZip, nullptr) != ZIP_OK && bOk) {
        LogFailure("close archive", strZipPath);
        bOk = false;
    }
    // The file is ours (created or truncated above): an incomplete report must not look like one.
    if (!bOk && !QFile::remove(strZipPath)) {
        LogFailure("remove archive", strZipPath);
    }
    if (pvecSkipped != nullptr) {
        *pvecSkipped = bOk ? vecSkipped : QVector<FaultArchiveSkip>();
    }
    return bOk;
}
