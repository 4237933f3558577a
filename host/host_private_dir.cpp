#include "host/host_private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/host_file.h"

namespace {

constexpr size_t kRandomChars = 6;
constexpr mode_t kPrivateMode = 0700;
// Folders below a download folder are never made by the client; a deeper tree is not ours.
constexpr int kDepthMax = 16;

std::atomic<HostPrivateDirsRemoveHook> g_pfnRemoveHook{nullptr};

// What kernels from 6.3 on know and the system's headers here may not name yet: a copy in memory
// asked for as a program (some systems refuse that), and the seal that keeps its mode as it is.
constexpr unsigned int kMemfdExec = 0x0010U;
constexpr int kSealExec = 0x0020;
constexpr size_t kCopyStep = 64 * 1024;

int OpenRetry(int iDirFd, const char *pscName, int iFlags) {
    int iFd;
    do {
        iFd = openat(iDirFd, pscName, iFlags | O_CLOEXEC | O_NOCTTY);
    } while (iFd < 0 && errno == EINTR);
    return iFd;
}

void CloseFd(int32_t *piFd) {
    if (*piFd >= 0) {
        (void)close(*piFd);
        *piFd = -1;
    }
}

void InfoOf(const struct stat &stStat, HostPathInfo *pstInfo) {
    if (S_ISREG(stStat.st_mode)) {
        pstInfo->eKind = HostPathKind::REGULAR;
    } else if (S_ISDIR(stStat.st_mode)) {
        pstInfo->eKind = HostPathKind::DIRECTORY;
    } else if (S_ISLNK(stStat.st_mode)) {
        pstInfo->eKind = HostPathKind::LINK;
    } else {
        pstInfo->eKind = HostPathKind::OTHER;
    }
    pstInfo->uiMode = static_cast<uint32_t>(stStat.st_mode & 07777);
    pstInfo->uiOwner = static_cast<uint32_t>(stStat.st_uid);
}

// Empties the folder open at iDirFd: every entry goes by its name in that folder, a folder inside
// through a descriptor of its own opened without following a link, so nothing outside is reached
// whatever is renamed meanwhile.
void EmptyFolder(int iDirFd, int iDepth) {
    const int iListFd = OpenRetry(iDirFd, ".", O_RDONLY | O_DIRECTORY);
    if (iListFd < 0) {
        return;
    }
    DIR *pstDir = fdopendir(iListFd);
    if (pstDir == nullptr) {
        (void)close(iListFd);
        return;
    }
    std::vector<std::string> vNames;
    for (struct dirent *pstEntry = readdir(pstDir); pstEntry != nullptr;
         pstEntry = readdir(pstDir)) {
        if (std::strcmp(pstEntry->d_name, ".") != 0 && std::strcmp(pstEntry->d_name, "..") != 0) {
            vNames.emplace_back(pstEntry->d_name);
        }
    }
    (void)closedir(pstDir);
    for (const std::string &strName : vNames) {
        if (unlinkat(iDirFd, strName.c_str(), 0) == 0 || errno != EISDIR) {
            continue;
        }
        if (iDepth >= kDepthMax) {
            continue;
        }
        const int iSubFd = OpenRetry(iDirFd, strName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        if (iSubFd < 0) {
            continue;
        }
        EmptyFolder(iSubFd, iDepth + 1);
        (void)close(iSubFd);
        (void)unlinkat(iDirFd, strName.c_str(), AT_REMOVEDIR);
    }
}

// Whether the name in the folder still is the object open at iFd (not a link or another object
// put in its place).
bool StillNames(int iDirFd, const char *pscName, int iFd) {
    struct stat stByName = {};
    struct stat stOpen = {};
    return fstatat(iDirFd, pscName, &stByName, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstat(iFd, &stOpen) == 0 && stByName.st_dev == stOpen.st_dev &&
           stByName.st_ino == stOpen.st_ino;
}

// Whether the name is one HostPrivateDirCreate gives with the prefix.
bool PrivateName(const char *pscName, const char *pscPrefix) {
    const size_t uvPrefix = std::strlen(pscPrefix);
    return std::strncmp(pscName, pscPrefix, uvPrefix) == 0 &&
           std::strlen(pscName) == uvPrefix + kRandomChars &&
           std::strchr(pscName + uvPrefix, '/') == nullptr;
}

// Removes the folder of that name in the parent open at iParentFd when it is a private folder of
// this user: opened without following a link, judged on that descriptor, emptied through it
// (unless bOnlyEmpty), and removed only while its name still names it. Whether it went.
bool RemoveOwnFolder(int iParentFd, const std::string &strPath, const char *pscName,
                     bool bOnlyEmpty) {
    // A link is refused by the open itself; what is opened is what is judged and emptied.
    const int iFolderFd = OpenRetry(iParentFd, pscName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (iFolderFd < 0) {
        return false;
    }
    struct stat stInfo = {};
    if (fstat(iFolderFd, &stInfo) != 0 || stInfo.st_uid != geteuid() ||
        (stInfo.st_mode & 07777) != kPrivateMode) {
        (void)close(iFolderFd);
        return false;
    }
    if (!bOnlyEmpty) {
        if (HostPrivateDirsRemoveHook pfnHook = g_pfnRemoveHook.load()) {
            pfnHook(strPath.c_str());
        }
        EmptyFolder(iFolderFd, 0);
    }
    // The name goes only while it still names the folder that was judged (and emptied); a folder
    // that still holds something stays.
    const bool bGone = StillNames(iParentFd, pscName, iFolderFd) &&
                       unlinkat(iParentFd, pscName, AT_REMOVEDIR) == 0;
    (void)close(iFolderFd);
    return bGone;
}

// A copy of the file open at iFd in memory that may run, sealed so that nothing changes it any
// more: its descriptor (closed on exec), or -1 with errno.
int SealedCopy(int iFd) {
    int iCopy = memfd_create("norvane-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING | kMemfdExec);
    if (iCopy < 0 && errno == EINVAL) {
        // A kernel that does not know the flag lets every copy in memory run.
        iCopy = memfd_create("norvane-installer", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    }
    if (iCopy < 0) {
        return -1;
    }
    std::vector<char> vBuf(kCopyStep);
    off_t llAt = 0;
    for (;;) {
        const ssize_t iGot = pread(iFd, vBuf.data(), vBuf.size(), llAt);
        if (iGot < 0 && errno == EINTR) {
            continue;
        }
        if (iGot < 0 || (iGot > 0 && HostFdWriteAll(iCopy, vBuf.data(), iGot) != 0)) {
            const int iErr = errno;
            (void)close(iCopy);
            errno = iErr;
            return -1;
        }
        if (iGot == 0) {
            break;
        }
        llAt += iGot;
    }
    const int iSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (fchmod(iCopy, kPrivateMode) != 0 ||
        (fcntl(iCopy, F_ADD_SEALS, iSeals | kSealExec) != 0 &&
         (errno != EINVAL || fcntl(iCopy, F_ADD_SEALS, iSeals) != 0))) {
        const int iErr = errno;
        (void)close(iCopy);
        errno = iErr;
        return -1;
    }
    return iCopy;
}

bool CopyName(const char *pscName, char *pscBuf, size_t uvSize) {
    const size_t uvLen = std::strlen(pscName);
    if (uvLen == 0 || uvLen >= uvSize || std::strchr(pscName, '/') != nullptr ||
        std::strcmp(pscName, ".") == 0 || std::strcmp(pscName, "..") == 0) {
        return false;
    }
    std::memcpy(pscBuf, pscName, uvLen + 1);
    return true;
}

}  // namespace

int32_t HostPrivateDirCreate(const char *pscParent, const char *pscPrefix, char *pscBuf,
                             uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        return -1;
    }
    pscBuf[0] = '\0';
    if (pscParent == nullptr || pscPrefix == nullptr || std::strchr(pscPrefix, '/') != nullptr) {
        return -1;
    }
    std::string strTemplate(pscParent);
    if (strTemplate.empty() || strTemplate.back() != '/') {
        strTemplate += '/';
    }
    strTemplate += pscPrefix;
    strTemplate.append(kRandomChars, 'X');
    if (strTemplate.size() >= uiSize) {
        return -1;
    }
    std::vector<char> vPath(strTemplate.begin(), strTemplate.end());
    vPath.push_back('\0');
    // mkdtemp makes the folder 0700 whatever the umask.
    if (mkdtemp(vPath.data()) == nullptr) {
        return -1;
    }
    std::memcpy(pscBuf, vPath.data(), vPath.size());
    return 0;
}

int32_t HostPrivateDirsRemove(const char *pscParent, const char *pscPrefix, const char *pscKeep) {
    if (pscParent == nullptr || pscPrefix == nullptr) {
        return -1;
    }
    // Every step goes through this descriptor of the parent, never through a path again: a name
    // swapped for a link in a folder that others may write leads nowhere.
    const int iParentFd = OpenRetry(AT_FDCWD, pscParent, O_RDONLY | O_DIRECTORY);
    if (iParentFd < 0) {
        return -1;
    }
    const int iListFd = OpenRetry(iParentFd, ".", O_RDONLY | O_DIRECTORY);
    DIR *pstDir = iListFd < 0 ? nullptr : fdopendir(iListFd);
    if (pstDir == nullptr) {
        if (iListFd >= 0) {
            (void)close(iListFd);
        }
        (void)close(iParentFd);
        return -1;
    }
    std::string strBase(pscParent);
    if (strBase.empty() || strBase.back() != '/') {
        strBase += '/';
    }
    std::vector<std::string> vNames;
    for (struct dirent *pstEntry = readdir(pstDir); pstEntry != nullptr;
         pstEntry = readdir(pstDir)) {
        const char *pscName = pstEntry->d_name;
        if (PrivateName(pscName, pscPrefix) &&
            (pscKeep == nullptr || strBase + pscName != pscKeep)) {
            vNames.emplace_back(pscName);
        }
    }
    (void)closedir(pstDir);
    int32_t iRemoved = 0;
    for (const std::string &strName : vNames) {
        iRemoved += RemoveOwnFolder(iParentFd, strBase + strName, strName.c_str(), false) ? 1 : 0;
    }
    (void)close(iParentFd);
    return iRemoved;
}

int32_t HostPrivateDirRemove(const char *pscParent, const char *pscName, const char *pscPrefix,
                             bool bOnlyEmpty) {
    if (pscParent == nullptr || pscName == nullptr || pscPrefix == nullptr ||
        !PrivateName(pscName, pscPrefix)) {
        return -1;
    }
    const int iParentFd = OpenRetry(AT_FDCWD, pscParent, O_RDONLY | O_DIRECTORY);
    if (iParentFd < 0) {
        return -1;
    }
    std::string strPath(pscParent);
    if (strPath.empty() || strPath.back() != '/') {
        strPath += '/';
    }
    const bool bGone = RemoveOwnFolder(iParentFd, strPath + pscName, pscName, bOnlyEmpty);
    (void)close(iParentFd);
    return bGone ? 0 : -1;
}

void HostPrivateDirsRemoveHookSet(HostPrivateDirsRemoveHook pfnHook) {
    g_pfnRemoveHook = pfnHook;
}

int32_t HostHeldFileOpen(const char *pscParent, const char *pscFolder, const char *pscName,
                         HostHeldFile *pstHeld) {
    if (pstHeld == nullptr) {
        return HOST_HELD_FILE_FAILED;
    }
    *pstHeld = HostHeldFile();
    if (pscParent == nullptr || pscFolder == nullptr || pscName == nullptr ||
        !CopyName(pscFolder, pstHeld->acFolder, sizeof(pstHeld->acFolder)) ||
        !CopyName(pscName, pstHeld->acName, sizeof(pstHeld->acName))) {
        return HOST_HELD_FILE_FAILED;
    }
    pstHeld->iParentFd = OpenRetry(AT_FDCWD, pscParent, O_RDONLY | O_DIRECTORY);
    if (pstHeld->iParentFd < 0) {
        return HOST_HELD_NO_PARENT;
    }
    pstHeld->iFolderFd =
        OpenRetry(pstHeld->iParentFd, pscFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    const bool bDenied = pstHeld->iFolderFd < 0 && errno == EACCES;
    struct stat stStat = {};
    if (pstHeld->iFolderFd < 0 || fstat(pstHeld->iFolderFd, &stStat) != 0) {
        HostHeldFileClose(pstHeld);
        return bDenied ? HOST_HELD_FOLDER_DENIED : HOST_HELD_FOLDER_NOT_REAL;
    }
    InfoOf(stStat, &pstHeld->stFolder);
    // Non-blocking, so a pipe put there cannot hold the open; the kind is judged below.
    pstHeld->iFileFd = OpenRetry(pstHeld->iFolderFd, pscName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (pstHeld->iFileFd < 0) {
        const int iError = errno;
        struct stat stLink = {};
        const bool bLink =
            fstatat(pstHeld->iFolderFd, pscName, &stLink, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISLNK(stLink.st_mode);
        HostHeldFileClose(pstHeld);
        if (bLink || iError == ELOOP) {
            return HOST_HELD_FILE_LINK;
        }
        return iError == ENOENT ? HOST_HELD_FILE_MISSING : HOST_HELD_FILE_FAILED;
    }
    if (fstat(pstHeld->iFileFd, &stStat) != 0) {
        HostHeldFileClose(pstHeld);
        return HOST_HELD_FILE_FAILED;
    }
    InfoOf(stStat, &pstHeld->stFile);
    pstHeld->uiLinks = static_cast<uint32_t>(stStat.st_nlink);
    return HOST_HELD_OK;
}

int32_t HostHeldFileExecPath(HostHeldFile *pstHeld, char *pscBuf, uint32_t uiSize, int32_t *piErr) {
    const auto fnFail = [pscBuf, uiSize, piErr](int32_t iResult, int iErr) {
        if (pscBuf != nullptr && uiSize > 0) {
            pscBuf[0] = '\0';
        }
        if (piErr != nullptr) {
            *piErr = iErr;
        }
        return iResult;
    };
    if (pscBuf == nullptr || uiSize == 0 || pstHeld == nullptr || pstHeld->iFileFd < 0) {
        return fnFail(HOST_HELD_RUN_FAILED, EINVAL);
    }
    int32_t iWay = HOST_HELD_RUN_FILE;
    int iRunFd = pstHeld->iFileFd;
    // Every check was made on the opened file; where its file system lets no program run, its
    // bytes run from a copy that nobody can change once made.
    struct statvfs stFs = {};
    if (fstatvfs(pstHeld->iFileFd, &stFs) == 0 && (stFs.f_flag & ST_NOEXEC) != 0) {
        if (pstHeld->iCopyFd < 0) {
            pstHeld->iCopyFd = SealedCopy(pstHeld->iFileFd);
            if (pstHeld->iCopyFd < 0) {
                return fnFail(HOST_HELD_RUN_NOEXEC, errno);
            }
        }
        iWay = HOST_HELD_RUN_COPY;
        iRunFd = pstHeld->iCopyFd;
    }
    // The program, and a script's interpreter after it, open the file by this name: the
    // descriptor must outlive the exec.
    const int iFlags = fcntl(iRunFd, F_GETFD);
    if (iFlags < 0 || fcntl(iRunFd, F_SETFD, iFlags & ~FD_CLOEXEC) != 0) {
        return fnFail(HOST_HELD_RUN_FAILED, errno);
    }
    const int iLen = std::snprintf(pscBuf, uiSize, "/proc/self/fd/%d", iRunFd);
    if (iLen < 0 || static_cast<uint32_t>(iLen) >= uiSize) {
        return fnFail(HOST_HELD_RUN_FAILED, ENAMETOOLONG);
    }
    return iWay;
}

int32_t HostHeldFileRemove(HostHeldFile *pstHeld) {
    if (pstHeld == nullptr || pstHeld->iFolderFd < 0) {
        return -1;
    }
    int32_t iResult = -1;
    if (pstHeld->iFileFd >= 0 &&
        StillNames(pstHeld->iFolderFd, pstHeld->acName, pstHeld->iFileFd) &&
        unlinkat(pstHeld->iFolderFd, pstHeld->acName, 0) == 0) {
        iResult = 0;
    }
    // The folder goes only when nothing else is left in it (rmdir refuses otherwise).
    if (pstHeld->iParentFd >= 0 &&
        StillNames(pstHeld->iParentFd, pstHeld->acFolder, pstHeld->iFolderFd)) {
        (void)unlinkat(pstHeld->iParentFd, pstHeld->acFolder, AT_REMOVEDIR);
    }
    HostHeldFileClose(pstHeld);
    return iResult;
}

void HostHeldFileClose(HostHeldFile *pstHeld) {
    if (pstHeld == nullptr) {
        return;
    }
    CloseFd(&pstHeld->iCopyFd);
    CloseFd(&pstHeld->iFileFd);
    CloseFd(&pstHeld->iFolderFd);
    CloseFd(&pstHeld->iParentFd);
}

int32_t HostPathInfoGet(const char *pscPath, HostPathInfo *pstInfo) {
    if (pstInfo == nullptr) {
        return -1;
    }
    *pstInfo = HostPathInfo();
    struct stat stStat = {};
    if (pscPath == nullptr || lstat(pscPath, &stStat) != 0) {
        return -1;
    }
    InfoOf(stStat, pstInfo);
    return 0;
}

uint32_t HostEffectiveUserGet(void) {
    return static_cast<uint32_t>(geteuid());
}
