/*
 * Wraps the host file layer in calls that return status codes, turning each host failure into its
 * own QEL_FILE_ERR code. With a null argument most calls return 0 and do nothing, but
 * QEL_IsFileExist and QEL_GetFileSize return 1 instead. QEL_OpenFile yields the handle that the
 * read, write, seek and close calls take. QEL_CopyFile is built on QEL_OpenFile and copies in
 * 1024-byte blocks through a stack buffer.
 */
#include "platform/core/qel_file.h"

#include "host/host_file.h"

namespace {
constexpr uint32_t kCopyBlock = 1024;
}  // namespace

uint32_t QEL_OpenFile(const char *pscPath, const char *pscMode, QEL_FILE **ppstFile) {
    if (ppstFile == nullptr) {
        return QEL_FILE_ERR_OPEN;
    }
    *ppstFile = nullptr;
    if (pscPath == nullptr || pscMode == nullptr) {
        return QEL_FILE_ERR_OPEN;
    }
    QEL_FILE *pstFile = HostFileOpen(pscPath, pscMode);
    if (pstFile == nullptr) {
        return QEL_FILE_ERR_OPEN;
    }
    // If the host fails to seek to the start, the handle is closed so nothing stays open.
    if (HostFileSeek(pstFile, 0, SEEK_SET) != 0) {
        (void)HostFileClose(pstFile);
        return QEL_FILE_ERR_OPEN;
    }
    *ppstFile = pstFile;
    return 0;
}

uint32_t QEL_CloseFile(QEL_FILE *pstFile) {
    if (pstFile == nullptr) {
        return 0;
    }
    return HostFileClose(pstFile) == 0 ? 0 : QEL_FILE_ERR_CLOSE;
}

uint32_t QEL_ReadFile(QEL_FILE *pstFile, void *pvBuf, uint32_t uiLen, uint32_t *puiRead) {
    if (pstFile == nullptr || pvBuf == nullptr || puiRead == nullptr) {
        // Null arguments give 0 without reading and leave *puiRead unchanged.
        return 0;
    }
    bool bError = false;
    *puiRead = static_cast<uint32_t>(HostFileRead(pvBuf, uiLen, pstFile, &bError));
    return bError ? QEL_FILE_ERR_READ : 0;
}

uint32_t QEL_WriteFile(QEL_FILE *pstFile, const void *pvData, uint32_t uiLen) {
    if (pstFile == nullptr || pvData == nullptr) {
        return 0;
    }
    // A short write counts as a failure.
    return HostFileWrite(pvData, uiLen, pstFile) == uiLen ? 0 : QEL_FILE_ERR_WRITE;
}

uint32_t QEL_SeekFile(QEL_FILE *pstFile, int64_t llOffset, uint32_t uiOrigin, int64_t *pllOldPos) {
    // Indexed by uiOrigin; the QEL_SEEK_END check on the next line bounds the index.
    static const int32_t kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
    if (pstFile == nullptr || pllOldPos == nullptr || uiOrigin > QEL_SEEK_END) {
        return 0;
    }
    int64_t llPos = 0;
    // The old position is taken before seeking. If the host cannot report it, *pllOldPos becomes 0
    // and no seek happens.
    if (HostFileTell(pstFile, &llPos) != 0) {
        *pllOldPos = 0;
        return QEL_FILE_ERR_TELL;
    }
    *pllOldPos = llPos;
    return HostFileSeek(pstFile, llOffset, kWhence[uiOrigin]) == 0 ? 0 : QEL_FILE_ERR_SEEK;
}

uint32_t QEL_CreateFile(const char *pscPath) {
    if (pscPath == nullptr) {
        return 0;
    }
    // The file is opened and closed at once, so only the path remains.
    QEL_FILE *pstFile = HostFileOpen(pscPath, "wb+");
    if (pstFile == nullptr) {
        return QEL_FILE_ERR_CREATE;
    }
    return HostFileClose(pstFile) == 0 ? 0 : QEL_FILE_ERR_CREATE;
}

uint32_t QEL_CopyFile(const char *pscFrom, const char *pscTo) {
    if (pscFrom == nullptr || pscTo == nullptr) {
        return 0;
    }
    QEL_FILE *pstIn = nullptr;
    if (QEL_OpenFile(pscFrom, "rb", &pstIn) != 0) {
        return QEL_FILE_ERR_COPY_OPEN;
    }
    QEL_FILE *pstOut = nullptr;
    if (QEL_OpenFile(pscTo, "wb+", &pstOut) != 0) {
        (void)HostFileClose(pstIn);
        return QEL_FILE_ERR_COPY_OPEN;
    }
    uint32_t uiResult = 0;
    char acBlock[kCopyBlock];
    // Each pass writes what it read before testing the error flag, so the bytes read before an
    // error are kept. A short block ends the copy: 2500 bytes take blocks of 1024, 1024 and 452.
    // For 2048 bytes a third read returns 0 and nothing more is written.
    for (;;) {
        bool bError = false;
        size_t uiRead = HostFileRead(acBlock, sizeof(acBlock), pstIn, &bError);
        if (uiRead > 0 && HostFileWrite(acBlock, uiRead, pstOut) != uiRead) {
            uiResult = QEL_FILE_ERR_COPY_WRITE;
            break;
        }
        if (bError) {
            uiResult = QEL_FILE_ERR_COPY_READ;
            break;
        }
        if (uiRead < sizeof(acBlock)) {
            break;
        }
    }
    // Closing the target writes what is still buffered: its failure is a failed copy too.
    bool bCloseFailed = HostFileClose(pstOut) != 0;
    // Both files are always closed. A read or write error outranks a close failure.
    bCloseFailed = (HostFileClose(pstIn) != 0) || bCloseFailed;
    if (uiResult == 0 && bCloseFailed) {
        uiResult = QEL_FILE_ERR_COPY_CLOSE;
    }
    return uiResult;
}

uint32_t QEL_MakeDir(const char *pscPath) {
    if (pscPath == nullptr) {
        return 0;
    }
    return HostDirMake(pscPath, 0777) == 0 ? 0 : QEL_FILE_ERR_MKDIR;
}

uint32_t QEL_RemoveDir(const char *pscPath) {
    if (pscPath == nullptr) {
        return 0;
    }
    return HostDirRemove(pscPath) == 0 ? 0 : QEL_FILE_ERR_RMDIR;
}

uint32_t QEL_RemoveFile(const char *pscPath) {
    if (pscPath == nullptr) {
        return 0;
    }
    return HostFileRemove(pscPath) == 0 ? 0 : QEL_FILE_ERR_REMOVE;
}

uint32_t QEL_Rename(const char *pscFrom, const char *pscTo) {
    if (pscFrom == nullptr || pscTo == nullptr) {
        return 0;
    }
    return HostFileRename(pscFrom, pscTo) == 0 ? 0 : QEL_FILE_ERR_RENAME;
}

uint32_t QEL_IsFileExist(const char *pscPath) {
    if (pscPath == nullptr) {
        return 1;
    }
    // 0 when the path exists, else 1.
    return HostPathExists(pscPath) == 0 ? 0 : 1;
}

uint32_t QEL_GetFileSize(const char *pscPath, uint32_t *puiSize) {
    if (pscPath == nullptr || puiSize == nullptr) {
        return 1;
    }
    uint64_t ullSize = 0;
    // Sizes above 0xFFFFFFFF do not fit the result and give 1, with *puiSize unchanged.
    if (HostFileSizeGet(pscPath, &ullSize) != 0 || ullSize > 0xFFFFFFFFull) {
        return 1;
    }
    *puiSize = static_cast<uint32_t>(ullSize);
    return 0;
}
