#include "host/host_named_mutex.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_folder.h"

// Each mutex is an exclusive lock (flock) on a file of the user's runtime folder, which nobody
// else may enter: another account can neither take nor hold a name of this user. The lock belongs
// to the open file, so a second open of the same name is refused the lock in any process, the
// holder's own included, and the kernel lets it go the moment the file is closed, which also
// happens when the holder is killed. The files stay (empty) for the next start; removing them on
// close would let a start that opened the old file and one that made a new one both hold the name.
namespace {

// Longest encoded name kept as it is, well inside a file name's 255 bytes.
constexpr size_t kNameKeptMax = 200;

uint64_t hostNameHash(const char *pscName) {
    uint64_t ullHash = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pscName); *p != 0; ++p) {
        ullHash ^= *p;
        ullHash *= 0x100000001b3ull;
    }
    return ullHash;
}

// The file name of a mutex name: letters, digits, ".", "_" and "-" as they are, every other byte
// as "%XX" (so "Global\Name" is "Global%5CName" and no name can leave the folder). A name whose
// text is too long for a file name is replaced by its hash and length, which keeps distinct names
// apart.
std::string hostMutexFileName(const char *pscName) {
    std::string strText;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pscName); *p != 0; ++p) {
        if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
            *p == '.' || *p == '_' || *p == '-') {
            strText += static_cast<char>(*p);
        } else {
            char acHex[4];
            std::snprintf(acHex, sizeof(acHex), "%%%02X", *p);
            strText += acHex;
        }
    }
    if (strText.size() > kNameKeptMax) {
        char acHashed[48];
        std::snprintf(acHashed, sizeof(acHashed), "#%016llx-%zu",
                      static_cast<unsigned long long>(hostNameHash(pscName)), std::strlen(pscName));
        strText = acHashed;
    }
    return "mutex-" + strText + ".lock";
}

}  // namespace

int32_t HostNamedMutexPathGet(const char *pscName, char *pscBuf, uint32_t uiSize) {
    if (pscBuf != nullptr && uiSize > 0) {
        pscBuf[0] = '\0';
    }
    if (pscName == nullptr || pscName[0] == '\0' || pscBuf == nullptr) {
        return -1;
    }
    const int32_t iRuntime = HostRuntimeDirGet(pscBuf, uiSize);
    if (iRuntime != 0) {
        pscBuf[0] = '\0';
        return iRuntime == HOST_RUNTIME_DIR_REFUSED ? HOST_NAMED_MUTEX_REFUSED : -1;
    }
    const std::string strPath = std::string(pscBuf) + "/" + hostMutexFileName(pscName);
    if (strPath.size() >= uiSize) {
        pscBuf[0] = '\0';
        return -1;
    }
    std::memcpy(pscBuf, strPath.c_str(), strPath.size() + 1);
    return 0;
}

int32_t HostNamedMutexCreate(const char *pscName, HostNamedMutex *phMutex) {
    if (phMutex == nullptr) {
        return HOST_NAMED_MUTEX_FAILED;
    }
    *phMutex = HOST_NAMED_MUTEX_NONE;
    if (pscName == nullptr || pscName[0] == '\0') {
        errno = EINVAL;
        return HOST_NAMED_MUTEX_FAILED;
    }
    char acPath[4096];
    const int32_t iPath = HostNamedMutexPathGet(pscName, acPath, sizeof(acPath));
    if (iPath != 0) {
        return iPath == HOST_NAMED_MUTEX_REFUSED ? HOST_NAMED_MUTEX_REFUSED
                                                 : HOST_NAMED_MUTEX_FAILED;
    }
    const int iFd = open(acPath, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (iFd < 0) {
        // Something that is no file of the user is in its place: a link, a folder.
        const int iErr = errno;
        struct stat stInfo;
        const bool bRefused =
            lstat(acPath, &stInfo) == 0 && (!S_ISREG(stInfo.st_mode) || stInfo.st_uid != geteuid());
        errno = iErr;
        return bRefused ? HOST_NAMED_MUTEX_REFUSED : HOST_NAMED_MUTEX_FAILED;
    }
    // Another account's file (one it made while the folder was open to it) could be locked by that
    // account whenever it likes: never taken for this user's name.
    struct stat stInfo;
    if (fstat(iFd, &stInfo) != 0 || !S_ISREG(stInfo.st_mode) || stInfo.st_uid != geteuid()) {
        (void)close(iFd);
        return HOST_NAMED_MUTEX_REFUSED;
    }
    int iRet = 0;
    while ((iRet = flock(iFd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
    }
    if (iRet != 0) {
        const int iErr = errno;
        (void)close(iFd);
        errno = iErr;
        return (iErr == EWOULDBLOCK) ? HOST_NAMED_MUTEX_EXISTS : HOST_NAMED_MUTEX_FAILED;
    }
    *phMutex = static_cast<HostNamedMutex>(iFd) + 1;
    return HOST_NAMED_MUTEX_CREATED;
}

int32_t HostNamedMutexClose(HostNamedMutex hMutex) {
    if (hMutex == HOST_NAMED_MUTEX_NONE) {
        return -1;
    }
    return close(static_cast<int>(hMutex - 1)) == 0 ? 0 : -1;
}
