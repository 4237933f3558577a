#include "host/host_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

FILE *HostFileOpen(const char *pscPath, const char *pscMode) {
    if (pscPath == nullptr || pscMode == nullptr) {
        return nullptr;
    }
    // "e": close on exec, so that programs we start do not inherit our files.
    std::string strMode(pscMode);
    strMode += 'e';
    return fopen(pscPath, strMode.c_str());
}

int32_t HostFileClose(FILE *pstFile) {
    return fclose(pstFile) == 0 ? 0 : -1;
}

size_t HostFileRead(void *pvBuf, size_t uiLen, FILE *pstFile, bool *pbError) {
    clearerr(pstFile);
    size_t uiDone = fread(pvBuf, 1, uiLen, pstFile);
    if (pbError != nullptr) {
        *pbError = ferror(pstFile) != 0;
    }
    return uiDone;
}

size_t HostFileWrite(const void *pvData, size_t uiLen, FILE *pstFile) {
    return fwrite(pvData, 1, uiLen, pstFile);
}

int32_t HostFileTell(FILE *pstFile, int64_t *pllPos) {
    off_t llPos = ftello(pstFile);
    if (llPos < 0) {
        return -1;
    }
    *pllPos = llPos;
    return 0;
}

int32_t HostFileSeek(FILE *pstFile, int64_t llOffset, int32_t iWhence) {
    return fseeko(pstFile, static_cast<off_t>(llOffset), iWhence) == 0 ? 0 : -1;
}

int32_t HostFileRemove(const char *pscPath) {
    return unlink(pscPath) == 0 ? 0 : -1;
}

int32_t HostFileRename(const char *pscFrom, const char *pscTo) {
    return rename(pscFrom, pscTo) == 0 ? 0 : -1;
}

int32_t HostDirMake(const char *pscPath, uint32_t uiMode) {
    return mkdir(pscPath, static_cast<mode_t>(uiMode)) == 0 ? 0 : -1;
}

int32_t HostDirRemove(const char *pscPath) {
    return rmdir(pscPath) == 0 ? 0 : -1;
}

int32_t HostPathExists(const char *pscPath) {
    return access(pscPath, F_OK) == 0 ? 0 : -1;
}

bool HostPathIsDir(const char *pscPath) {
    struct stat stInfo;
    return stat(pscPath, &stInfo) == 0 && S_ISDIR(stInfo.st_mode);
}

int32_t HostFileSizeGet(const char *pscPath, uint64_t *pullSize) {
    struct stat stInfo;
    if (stat(pscPath, &stInfo) != 0) {
        return -1;
    }
    *pullSize = static_cast<uint64_t>(stInfo.st_size);
    return 0;
}

namespace {

// Opens the path with the flags and O_NONBLOCK, O_NOCTTY and O_CLOEXEC added, keeping the
// descriptor only for a regular file, which then blocks again as every reader and writer expects
// (its reads and writes never wait anyway). A pipe would wait for its other end, and the end of a
// device may never come. The descriptor with its status in *pstInfo, or -1 with *piErr set
// (errno; EINVAL for anything other than a regular file).
int openRegularOnly(const char *pscPath, int iFlags, struct stat *pstInfo, int32_t *piErr) {
    int iFd;
    do {
        iFd = open(pscPath, iFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (iFd < 0 && errno == EINTR);
    int iError = iFd < 0 ? errno : 0;
    // What the path is counts before whether it may be opened: a pipe without a reader refuses a
    // writer that does not wait (ENXIO), a folder any writer (EISDIR), and a pipe is no file for
    // anyone.
    if (iFd < 0 && iError != ENOENT && stat(pscPath, pstInfo) == 0 && !S_ISREG(pstInfo->st_mode)) {
        iError = EINVAL;
    }
    if (iFd >= 0 && fstat(iFd, pstInfo) != 0) {
        iError = errno;
    } else if (iFd >= 0 && !S_ISREG(pstInfo->st_mode)) {
        iError = EINVAL;
    }
    const int iStatus = iError == 0 ? fcntl(iFd, F_GETFL) : -1;
    if (iError == 0 && (iStatus < 0 || fcntl(iFd, F_SETFL, iStatus & ~O_NONBLOCK) != 0)) {
        iError = errno;
    }
    if (iError != 0) {
        if (iFd >= 0) {
            (void)close(iFd);
        }
        if (piErr != nullptr) {
            *piErr = iError;
        }
        return -1;
    }
    return iFd;
}

}  // namespace

int32_t HostFileAppendOpen(const char *pscPath, int32_t *piErr) {
    struct stat stInfo {};
    return openRegularOnly(pscPath, O_WRONLY | O_APPEND | O_CREAT, &stInfo, piErr);
}

int32_t HostFdSizeGet(int32_t iFd, uint64_t *pullSize) {
    struct stat stInfo;
    if (fstat(iFd, &stInfo) != 0) {
        return -1;
    }
    *pullSize = static_cast<uint64_t>(stInfo.st_size);
    return 0;
}

int32_t HostFdAppendSizeGet(int32_t iFd, uint64_t *pullSize) {
    const off_t llEnd = lseek(iFd, 0, SEEK_END);
    if (llEnd < 0) {
        return -1;
    }
    *pullSize = static_cast<uint64_t>(llEnd);
    return 0;
}

int32_t HostFdWriteAll(int32_t iFd, const void *pvData, size_t uiLen) {
    const char *pscData = static_cast<const char *>(pvData);
    while (uiLen > 0) {
        ssize_t iDone = write(iFd, pscData, uiLen);
        if (iDone < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        pscData += iDone;
        uiLen -= static_cast<size_t>(iDone);
    }
    return 0;
}

int32_t HostFdClose(int32_t iFd) {
    return close(iFd) == 0 ? 0 : -1;
}

int32_t HostFileCreateEmpty(const char *pscPath) {
    FILE *pstFile = HostFilePrivateCreate(pscPath);
    if (pstFile == nullptr) {
        return -1;
    }
    return HostFileClose(pstFile);
}

FILE *HostFilePrivateCreate(const char *pscPath) {
    int iFd;
    do {
        iFd = open(pscPath, O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                   S_IRUSR | S_IWUSR);
    } while (iFd < 0 && errno == EINTR);
    if (iFd < 0) {
        return nullptr;
    }
    struct stat stInfo;
    const int iFlags = fcntl(iFd, F_GETFL);
    if (fstat(iFd, &stInfo) != 0 || !S_ISREG(stInfo.st_mode) || iFlags < 0 ||
        fcntl(iFd, F_SETFL, iFlags & ~O_NONBLOCK) != 0 || fchmod(iFd, S_IRUSR | S_IWUSR) != 0 ||
        ftruncate(iFd, 0) != 0) {
        (void)close(iFd);
        return nullptr;
    }
    FILE *pstFile = fdopen(iFd, "wb");
    if (pstFile == nullptr) {
        (void)close(iFd);
    }
    return pstFile;
}

int32_t HostFdReadOpen(const char *pscPath) {
    int iFd;
    do {
        iFd = open(pscPath, O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (iFd < 0 && errno == EINTR);
    return iFd;
}

int32_t HostRegularFileOpen(const char *pscPath, int64_t *pllModified, int32_t *piErr) {
    struct stat stInfo {};
    const int iFd = openRegularOnly(pscPath, O_RDONLY, &stInfo, piErr);
    if (iFd >= 0 && pllModified != nullptr) {
        *pllModified = static_cast<int64_t>(stInfo.st_mtime);
    }
    return iFd;
}

int32_t HostPathKindGet(const char *pscPath, uint32_t *puiKind) {
    struct stat stInfo;
    if (lstat(pscPath, &stInfo) != 0) {
        return -1;
    }
    *puiKind = S_ISREG(stInfo.st_mode)   ? HOST_PATH_FILE
               : S_ISDIR(stInfo.st_mode) ? HOST_PATH_DIR
               : S_ISLNK(stInfo.st_mode) ? HOST_PATH_LINK
                                         : HOST_PATH_OTHER;
    return 0;
}

int64_t HostFdRead(int32_t iFd, void *pvBuf, size_t uiLen) {
    for (;;) {
        const ssize_t iGot = read(iFd, pvBuf, uiLen);
        if (iGot >= 0 || errno != EINTR) {
            return iGot;
        }
    }
}

int32_t HostFdSeekEnd(int32_t iFd, uint64_t *pullEnd) {
    const off_t llEnd = lseek(iFd, 0, SEEK_END);
    if (llEnd < 0) {
        return -1;
    }
    *pullEnd = static_cast<uint64_t>(llEnd);
    return 0;
}

namespace {

int32_t fdRangeLock(int32_t iFd, short sType, uint64_t ullOffset, uint64_t ullLen) {
    struct flock stLock = {};
    stLock.l_type = sType;
    stLock.l_whence = SEEK_SET;
    stLock.l_start = static_cast<off_t>(ullOffset);
    stLock.l_len = static_cast<off_t>(ullLen);
    for (;;) {
        if (fcntl(iFd, F_SETLKW, &stLock) == 0) {
            return 0;
        }
        if (errno != EINTR) {
            return -1;
        }
    }
}

}  // namespace

int32_t HostFdLockRange(int32_t iFd, uint64_t ullOffset, uint64_t ullLen) {
    return fdRangeLock(iFd, F_WRLCK, ullOffset, ullLen);
}

int32_t HostFdUnlockRange(int32_t iFd, uint64_t ullOffset, uint64_t ullLen) {
    return fdRangeLock(iFd, F_UNLCK, ullOffset, ullLen);
}

namespace {

std::atomic<HostFileReplaceHook> g_pfnReplaceHook{nullptr};

// 0 to go on with the step, or the errno the test hook makes it fail with.
int32_t ReplaceStepRefused(uint32_t uiStep) {
    const HostFileReplaceHook pfnHook = g_pfnReplaceHook.load(std::memory_order_acquire);
    const int32_t iErr = pfnHook != nullptr ? pfnHook(uiStep) : 0;
    if (iErr != 0) {
        errno = iErr;
    }
    return iErr;
}

// The temporary file of one replacement; removed again unless it was renamed into place.
class ReplaceTemp {
public:
    ~ReplaceTemp() {
        const int iSavedErr = errno;
        if (m_iFd >= 0) {
            close(m_iFd);
        }
        if (!m_strPath.empty()) {
            unlink(m_strPath.c_str());
        }
        errno = iSavedErr;
    }
    // Beside the target, hidden, with a name no other writer uses: true, or false with errno.
    bool Create(const std::string &strTarget) {
        if (ReplaceStepRefused(HOST_REPLACE_CREATE) != 0) {
            return false;
        }
        const size_t uiSlash = strTarget.rfind('/');
        std::string strPath =
            strTarget.substr(0, uiSlash + 1) + "." + strTarget.substr(uiSlash + 1) + ".XXXXXX";
        m_iFd = mkostemp(&strPath[0], O_CLOEXEC);
        if (m_iFd < 0) {
            return false;
        }
        m_strPath = strPath;
        return true;
    }
    // Owner and group first: changing them may clear the set-id bits that the mode then sets.
    bool TakeAttributes(const struct stat &stOld) {
        if (stOld.st_uid != geteuid() || stOld.st_gid != getegid()) {
            (void)fchown(m_iFd, stOld.st_uid, stOld.st_gid);  // only as far as we may
        }
        return fchmod(m_iFd, stOld.st_mode & 07777) == 0;
    }
    bool Write(const HostFilePiece *pstPieces, size_t uiPieces) {
        for (size_t i = 0; i < uiPieces; ++i) {
            if (ReplaceStepRefused(HOST_REPLACE_WRITE) != 0 ||
                HostFdWriteAll(m_iFd, pstPieces[i].pvData, pstPieces[i].uiLen) != 0) {
                return false;
            }
        }
        return true;
    }
    // To the disk, closed and renamed over the target: true, or false with errno.
    bool Commit(const std::string &strTarget) {
        if (ReplaceStepRefused(HOST_REPLACE_SYNC) != 0 || fsync(m_iFd) != 0) {
            return false;
        }
        if (ReplaceStepRefused(HOST_REPLACE_CLOSE) != 0) {
            return false;
        }
        const int iFd = m_iFd;
        m_iFd = -1;
        // A delayed write error may show only here: then the bytes are not all there.
        if (close(iFd) != 0 && errno != EINTR) {
            return false;
        }
        if (ReplaceStepRefused(HOST_REPLACE_RENAME) != 0 ||
            rename(m_strPath.c_str(), strTarget.c_str()) != 0) {
            return false;
        }
        m_strPath.clear();
        return true;
    }

private:
    int m_iFd = -1;
    std::string m_strPath;
};

}  // namespace

void HostFileReplaceHookSet(HostFileReplaceHook pfnHook) {
    g_pfnReplaceHook.store(pfnHook, std::memory_order_release);
}

int32_t HostFileReplace(const char *pscPath, const HostFilePiece *pstPieces, size_t uiPieces) {
    if (pscPath == nullptr || (pstPieces == nullptr && uiPieces > 0)) {
        errno = EINVAL;
        return -1;
    }
    // The file a link names is the one replaced, and the temporary file must lie in its folder:
    // a rename cannot cross file systems, and one over the link would turn it into a file.
    char *pscResolved = realpath(pscPath, nullptr);
    if (pscResolved == nullptr) {
        return -1;
    }
    const std::string strTarget(pscResolved);
    free(pscResolved);
    struct stat stOld;
    if (stat(strTarget.c_str(), &stOld) != 0) {
        return -1;
    }
    if (!S_ISREG(stOld.st_mode)) {
        errno = S_ISDIR(stOld.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    // Whoever could not rewrite the file in place may not replace it either: the folder's
    // permission alone would let a read-only file be swapped for a new one.
    const int iProbe = open(strTarget.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (iProbe < 0) {
        return -1;
    }
    close(iProbe);

    ReplaceTemp stTemp;
    if (!stTemp.Create(strTarget) || !stTemp.TakeAttributes(stOld) ||
        !stTemp.Write(pstPieces, uiPieces) || !stTemp.Commit(strTarget)) {
        return -1;
    }
    // The rename itself reaches the disk with the folder. Some file systems cannot sync a
    // folder; the new contents are in place all the same.
    const size_t uiSlash = strTarget.rfind('/');
    const std::string strFolder = uiSlash == 0 ? "/" : strTarget.substr(0, uiSlash);
    const int iDir = open(strFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (iDir >= 0) {
        (void)fsync(iDir);
        close(iDir);
    }
    return 0;
}

int32_t HostDirScan(const char *pscPath, HostDirVisit pfnVisit, void *pvCtx) {
    if (pscPath == nullptr || pfnVisit == nullptr) {
        return -1;
    }
    DIR *pstDir = opendir(pscPath[0] == '\0' ? "." : pscPath);
    if (pstDir == nullptr) {
        return -1;
    }
    std::string strEntry;
    for (;;) {
        errno = 0;
        struct dirent *pstEntry = readdir(pstDir);
        if (pstEntry == nullptr) {
            break;
        }
        const char *pscName = pstEntry->d_name;
        // Recognised by name: directory order is arbitrary, "." and ".." may come anywhere.
        if (std::strcmp(pscName, ".") == 0 || std::strcmp(pscName, "..") == 0) {
            continue;
        }
        bool bIsDir;
        if (pstEntry->d_type != DT_UNKNOWN && pstEntry->d_type != DT_LNK) {
            bIsDir = pstEntry->d_type == DT_DIR;
        } else {
            strEntry.assign(pscPath);
            if (!strEntry.empty() && strEntry.back() != '/') {
                strEntry += '/';
            }
            strEntry += pscName;
            bIsDir = HostPathIsDir(strEntry.c_str());
        }
        if (!pfnVisit(pscName, bIsDir, pvCtx)) {
            break;
        }
    }
    closedir(pstDir);
    return 0;
}
