#include "host/host_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

int32_t HostFileAppendOpen(const char *pscPath, int32_t *piErr) {
    int iFd;
    do {
        iFd = open(pscPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    } while (iFd < 0 && errno == EINTR);
    if (iFd < 0 && piErr != nullptr) {
        *piErr = errno;
    }
    return iFd;
}

int32_t HostFdSizeGet(int32_t iFd, uint64_t *pullSize) {
    struct stat stInfo;
    if (fstat(iFd, &stInfo) != 0) {
        return -1;
    }
    *pullSize = static_cast<uint64_t>(stInfo.st_size);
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
