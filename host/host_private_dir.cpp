#include "host/host_private_dir.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kRandomChars = 6;
constexpr mode_t kPrivateMode = 0700;
constexpr int kOpenFolders = 16;

bool MadeByUs(const std::string &strPath) {
    struct stat stInfo = {};
    return lstat(strPath.c_str(), &stInfo) == 0 && S_ISDIR(stInfo.st_mode) &&
           stInfo.st_uid == geteuid() && (stInfo.st_mode & 07777) == kPrivateMode;
}

int RemoveEntry(const char *pscPath, const struct stat *, int, struct FTW *) {
    // Folders come after what they hold; a link goes as a link.
    (void)remove(pscPath);
    return 0;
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
    DIR *pstDir = opendir(pscParent);
    if (pstDir == nullptr) {
        return -1;
    }
    std::string strBase(pscParent);
    if (strBase.empty() || strBase.back() != '/') {
        strBase += '/';
    }
    const size_t uvPrefix = std::strlen(pscPrefix);
    std::vector<std::string> vOurs;
    for (struct dirent *pstEntry = readdir(pstDir); pstEntry != nullptr;
         pstEntry = readdir(pstDir)) {
        const char *pscName = pstEntry->d_name;
        if (std::strncmp(pscName, pscPrefix, uvPrefix) != 0 ||
            std::strlen(pscName) != uvPrefix + kRandomChars) {
            continue;
        }
        const std::string strPath = strBase + pscName;
        if ((pscKeep == nullptr || strPath != pscKeep) && MadeByUs(strPath)) {
            vOurs.push_back(strPath);
        }
    }
    (void)closedir(pstDir);
    int32_t iRemoved = 0;
    for (const std::string &strPath : vOurs) {
        (void)nftw(strPath.c_str(), RemoveEntry, kOpenFolders, FTW_DEPTH | FTW_PHYS);
        if (access(strPath.c_str(), F_OK) != 0 && errno == ENOENT) {
            ++iRemoved;
        }
    }
    return iRemoved;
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
    return 0;
}

uint32_t HostEffectiveUserGet(void) {
    return static_cast<uint32_t>(geteuid());
}
