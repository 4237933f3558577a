#include "host/host_folder.h"

#include <errno.h>
#include <pwd.h>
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

}  // namespace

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
