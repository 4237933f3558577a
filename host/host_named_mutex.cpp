#include "host/host_named_mutex.h"

#include <errno.h>
#include <stddef.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

// Each mutex is a Unix-domain socket bound to an address in the abstract namespace. The kernel
// refuses a second bind of the same address from any process (and from the holder itself), and
// frees the address the moment the last descriptor of the socket is closed, which also happens
// when the holder is killed. Nothing is left behind in the file system.
namespace {

constexpr char kPrefix[] = "norvane-mutex/";

uint64_t hostNameHash(const char *pscName) {
    uint64_t ullHash = 0xcbf29ce484222325ull;  // 64-bit FNV-1a
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(pscName); *p != 0; ++p) {
        ullHash ^= *p;
        ullHash *= 0x100000001b3ull;
    }
    return ullHash;
}

// The abstract address of a name: a zero byte, then "norvane-mutex/<uid>/<name>". A name too
// long for the address is replaced by its hash and length, which keeps distinct names apart.
socklen_t hostMutexAddress(const char *pscName, struct sockaddr_un *pstAddr) {
    std::memset(pstAddr, 0, sizeof(*pstAddr));
    pstAddr->sun_family = AF_UNIX;
    char *pscPath = pstAddr->sun_path + 1;  // the leading zero byte selects the abstract space
    const size_t uiRoom = sizeof(pstAddr->sun_path) - 1;
    int iHead =
        std::snprintf(pscPath, uiRoom, "%s%lu/", kPrefix, static_cast<unsigned long>(geteuid()));
    size_t uiHead = static_cast<size_t>(iHead);
    size_t uiName = std::strlen(pscName);
    size_t uiUsed = 0;
    if (uiHead + uiName <= uiRoom) {
        std::memcpy(pscPath + uiHead, pscName, uiName);
        uiUsed = uiHead + uiName;
    } else {
        // Not terminated: the address is the exact byte count given to bind.
        char acHashed[48];
        int iLen = std::snprintf(acHashed, sizeof(acHashed), "#%016llx-%zu",
                                 static_cast<unsigned long long>(hostNameHash(pscName)), uiName);
        std::memcpy(pscPath + uiHead, acHashed, static_cast<size_t>(iLen));
        uiUsed = uiHead + static_cast<size_t>(iLen);
    }
    return static_cast<socklen_t>(offsetof(struct sockaddr_un, sun_path) + 1 + uiUsed);
}

}  // namespace

int32_t HostNamedMutexCreate(const char *pscName, HostNamedMutex *phMutex) {
    if (phMutex == nullptr) {
        return HOST_NAMED_MUTEX_FAILED;
    }
    *phMutex = HOST_NAMED_MUTEX_NONE;
    if (pscName == nullptr || pscName[0] == '\0') {
        errno = EINVAL;
        return HOST_NAMED_MUTEX_FAILED;
    }
    struct sockaddr_un stAddr;
    socklen_t uiAddrLen = hostMutexAddress(pscName, &stAddr);
    int iFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (iFd < 0) {
        return HOST_NAMED_MUTEX_FAILED;
    }
    if (bind(iFd, reinterpret_cast<const struct sockaddr *>(&stAddr), uiAddrLen) != 0) {
        int iErr = errno;
        (void)close(iFd);
        errno = iErr;
        return (iErr == EADDRINUSE) ? HOST_NAMED_MUTEX_EXISTS : HOST_NAMED_MUTEX_FAILED;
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
