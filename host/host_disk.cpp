/*
 * Picks the temporary folder from $TMPDIR or /tmp, and reports the free space an unprivileged user
 * may use through statvfs.
 */
#include "host/host_disk.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cstdlib>
#include <cstring>

int32_t HostTempDirGet(char *pscBuf, uint32_t uiSize) {
    if (pscBuf == nullptr || uiSize == 0) {
        return -1;
    }
    const char *pscDir = std::getenv("TMPDIR");
    struct stat stInfo = {};
    if (pscDir == nullptr || pscDir[0] != '/' || stat(pscDir, &stInfo) != 0) {
        pscDir = "/tmp";
    }
    size_t uvLen = std::strlen(pscDir);
    // Trailing slashes are dropped but a lone "/" is kept: "/var/tmp//" becomes "/var/tmp".
    while (uvLen > 1 && pscDir[uvLen - 1] == '/') {
        --uvLen;
    }
    if (uvLen >= uiSize) {
        pscBuf[0] = '\0';
        return -1;
    }
    std::memcpy(pscBuf, pscDir, uvLen);
    pscBuf[uvLen] = '\0';
    return 0;
}

int32_t HostDiskFreeBytesGet(const char *pscPath, uint64_t *pullBytes) {
    struct statvfs stInfo = {};
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize.
    if (pscPath == nullptr || pullBytes == nullptr || statvfs(pscPath, &stInfo) != 0) {
        return -1;
    }
    *pullBytes = static_cast<uint64_t>(stInfo.f_bavail) * static_cast<uint64_t>(stInfo.f_frsize);
    return 0;
}
