#include "host/host_folder.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

int32_t qelFail(char *pscBuf, uint32_t uiSize) {
    if (pscBuf != nullptr && uiSize > 0) {
        pscBuf[0] = '\0';
    }
    return -1;
}

int32_t qelTextPut(char *pscBuf, uint32_t uiSize, const char *pscA, const char *pscB) {
    size_t uiLenA = std::strlen(pscA);
    size_t uiLenB = (pscB != nullptr) ? std::strlen(pscB) : 0;
    if (pscBuf == nullptr || uiLenA + uiLenB >= uiSize) {
        return qelFail(pscBuf, uiSize);
    }
    std::memcpy(pscBuf, pscA, uiLenA);
    if (uiLenB > 0) {
        std::memcpy(pscBuf + uiLenA, pscB, uiLenB);
    }
    pscBuf[uiLenA + uiLenB] = '\0';
    return 0;
}

// The password database entry of the effective user, read into vBuf; null when there is none.
struct passwd *qelPasswdGet(struct passwd *pstEntry, std::vector<char> &vBuf) {
    long lHint = sysconf(_SC_GETPW_R_SIZE_MAX);
    vBuf.resize(lHint > 0 ? static_cast<size_t>(lHint) : 4096);
    for (;;) {
        struct passwd *pstResult = nullptr;
        int iRet = getpwuid_r(geteuid(), pstEntry, vBuf.data(), vBuf.size(), &pstResult);
        if (iRet == ERANGE && vBuf.size() < (1u << 20)) {
            vBuf.resize(vBuf.size() * 2);
            continue;
        }
        return (iRet == 0) ? pstResult : nullptr;
    }
}

// The home folder: $HOME when it is absolute, else the password database's, when absolute.
bool qelHomeGet(std::string &strHome) {
    const char *pscHome = std::getenv("HOME");
    if (pscHome != nullptr && pscHome[0] == '/') {
        strHome = pscHome;
        return true;
    }
    struct passwd stEntry;
    std::vector<char> vBuf;
    struct passwd *pstUser = qelPasswdGet(&stEntry, vBuf);
    if (pstUser == nullptr || pstUser->pw_dir == nullptr || pstUser->pw_dir[0] != '/') {
        return false;
    }
    strHome = pstUser->pw_dir;
    return true;
}

constexpr char kProduct[] = "Norvane";
constexpr mode_t kPrivateMode = 0700;

// Makes the folder and whatever folders above it are missing (user-only); true when it exists as a
// folder afterwards.
bool qelDirMakeAll(const std::string &strPath) {
    struct stat stInfo;
    if (stat(strPath.c_str(), &stInfo) == 0) {
        return S_ISDIR(stInfo.st_mode);
    }
    const size_t uvSlash = strPath.find_last_of('/');
    if (uvSlash != std::string::npos && uvSlash > 0 && !qelDirMakeAll(strPath.substr(0, uvSlash))) {
        return false;
    }
    // Another process may make it at the same moment: what counts is that it exists.
    return (mkdir(strPath.c_str(), kPrivateMode) == 0 || errno == EEXIST) &&
           stat(strPath.c_str(), &stInfo) == 0 && S_ISDIR(stInfo.st_mode);
}

// Whether everything in the open folder belongs to the user (links are looked at, not followed).
bool qelDirHoldsOnlyOwn(int iDirFd, uid_t uiUser) {
    const int iListFd = dup(iDirFd);
    DIR *pstDir = iListFd >= 0 ? fdopendir(iListFd) : nullptr;
    if (pstDir == nullptr) {
        if (iListFd >= 0) {
            (void)close(iListFd);
        }
        return false;
    }
    bool bOwn = true;
    while (bOwn) {
        errno = 0;
        const struct dirent *pstEntry = readdir(pstDir);
        if (pstEntry == nullptr) {
            bOwn = errno == 0;
            break;
        }
        if (std::strcmp(pstEntry->d_name, ".") == 0 || std::strcmp(pstEntry->d_name, "..") == 0) {
            continue;
        }
        struct stat stInfo;
        bOwn = fstatat(iDirFd, pstEntry->d_name, &stInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
               stInfo.st_uid == uiUser;
    }
    (void)closedir(pstDir);
    return bOwn;
}

// A folder only the effective user can enter, made when missing (user-only). One that exists is
// taken only as it is: a folder itself (not a link), owned by the user, with no rights for anyone
// else, holding nothing of another account. It is never changed: made private, it would keep
// whatever others put into it while it was open. 0, HOST_RUNTIME_DIR_REFUSED, or -1 when it can
// be neither made nor looked at.
int32_t qelPrivateDirTake(const std::string &strPath) {
    if (mkdir(strPath.c_str(), kPrivateMode) != 0 && errno != EEXIST) {
        return -1;
    }
    // Opened without following a link, so that what is checked is what was opened.
    const int iFd = open(strPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (iFd < 0) {
        struct stat stInfo;
        return lstat(strPath.c_str(), &stInfo) == 0 ? HOST_RUNTIME_DIR_REFUSED : -1;
    }
    const uid_t uiUser = geteuid();
    struct stat stInfo;
    const bool bPrivate = fstat(iFd, &stInfo) == 0 && S_ISDIR(stInfo.st_mode) &&
                          stInfo.st_uid == uiUser && (stInfo.st_mode & 077) == 0 &&
                          qelDirHoldsOnlyOwn(iFd, uiUser);
    (void)close(iFd);
    return bPrivate ? 0 : HOST_RUNTIME_DIR_REFUSED;
}

// XDG_RUNTIME_DIR when it names a folder of the user that nobody else may enter, as the desktop
// convention demands of it.
bool qelXdgRuntimeGet(std::string &strDir) {
    const char *pscXdg = std::getenv("XDG_RUNTIME_DIR");
    struct stat stInfo;
    if (pscXdg == nullptr || pscXdg[0] != '/' || stat(pscXdg, &stInfo) != 0 ||
        !S_ISDIR(stInfo.st_mode) || stInfo.st_uid != geteuid() || (stInfo.st_mode & 077) != 0) {
        return false;
    }
    strDir = pscXdg;
    return true;
}

}  // namespace

int32_t HostRuntimeDirGet(char *pscBuf, uint32_t uiSize) {
    std::string strDir;
    if (qelXdgRuntimeGet(strDir)) {
        strDir += std::string("/") + kProduct;
    } else {
        std::vector<char> vAppData(4096);
        if (HostAppDataDirGet(vAppData.data(), static_cast<uint32_t>(vAppData.size())) != 0) {
            return qelFail(pscBuf, uiSize);
        }
        const std::string strProgram = std::string(vAppData.data()) + "/" + kProduct;
        if (!qelDirMakeAll(strProgram)) {
            return qelFail(pscBuf, uiSize);
        }
        strDir = strProgram + "/run";
    }
    if (pscBuf == nullptr || strDir.size() >= uiSize) {
        return qelFail(pscBuf, uiSize);
    }
    const int32_t iTaken = qelPrivateDirTake(strDir);
    if (iTaken == HOST_RUNTIME_DIR_REFUSED) {
        // Named, so that the refusal can say which folder is wrong.
        (void)qelTextPut(pscBuf, uiSize, strDir.c_str(), nullptr);
        return HOST_RUNTIME_DIR_REFUSED;
    }
    if (iTaken != 0) {
        return qelFail(pscBuf, uiSize);
    }
    return qelTextPut(pscBuf, uiSize, strDir.c_str(), nullptr);
}

int32_t HostAppDataDirGet(char *pscBuf, uint32_t uiSize) {
    const char *pscAppData = std::getenv("APPDATA");
    if (pscAppData != nullptr && pscAppData[0] != '\0') {
        return qelTextPut(pscBuf, uiSize, pscAppData, nullptr);
    }
    // A relative XDG_CONFIG_HOME is invalid by the desktop convention, so it falls back to ~.
    const char *pscXdg = std::getenv("XDG_CONFIG_HOME");
    if (pscXdg != nullptr && pscXdg[0] == '/') {
        return qelTextPut(pscBuf, uiSize, pscXdg, nullptr);
    }
    std::string strHome;
    if (!qelHomeGet(strHome)) {
        return qelFail(pscBuf, uiSize);
    }
    return qelTextPut(pscBuf, uiSize, strHome.c_str(), "/.config");
}

int32_t HostHomeDirGet(char *pscBuf, uint32_t uiSize) {
    std::string strHome;
    if (!qelHomeGet(strHome)) {
        return qelFail(pscBuf, uiSize);
    }
    // "/home/u/" and "/home/u" are one folder; callers compare it as a path prefix.
    while (strHome.size() > 1 && strHome.back() == '/') {
        strHome.pop_back();
    }
    return qelTextPut(pscBuf, uiSize, strHome.c_str(), nullptr);
}

int32_t HostUserNameGet(char *pscBuf, uint32_t uiSize) {
    struct passwd stEntry;
    std::vector<char> vBuf;
    struct passwd *pstUser = qelPasswdGet(&stEntry, vBuf);
    if (pstUser == nullptr || pstUser->pw_name == nullptr || pstUser->pw_name[0] == '\0') {
        return qelFail(pscBuf, uiSize);
    }
    return qelTextPut(pscBuf, uiSize, pstUser->pw_name, nullptr);
}

int32_t HostProgramPathGet(char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        return -1;
    }
    ssize_t iLen = readlink("/proc/self/exe", pscBuf, uiSize);
    if (iLen <= 0 || static_cast<size_t>(iLen) >= uiSize) {
        return qelFail(pscBuf, uiSize);
    }
    pscBuf[iLen] = '\0';
    return 0;
}

uint32_t HostProcessIdGet(void) {
    return static_cast<uint32_t>(getpid());
}
