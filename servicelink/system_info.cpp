/*
 * Builds the files of a fault report in a folder. The folder path is canonicalised first. Then ip
 * commands write the route and interface lists, the browser version and the proxy description go
 * to the proxy file, and the OS product name and build go to their own file. Each step checks its
 * own path length and its failure does not stop the others. The file also holds helpers that split
 * and run a command line, append one file to another in locked blocks, find the user's log folder
 * and convert between UTF-8 and GBK.
 */
#include "servicelink/system_info.h"

#include <cstring>

#include "host/host_command.h"
#include "host/host_file.h"
#include "host/host_folder.h"
#include "host/host_settings.h"
#include "platform/core/qel_codepage.h"
#include "platform/core/qel_file.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_secure.h"
#include "platform/core/qel_string.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"
#include "servicelink/local_helpers.h"
#include "servicelink/proxy_discovery.h"

namespace {

constexpr char kRouteFile[] = "route_info.txt";
constexpr char kNetcardFile[] = "netcard_info.txt";
constexpr char kProxyFile[] = "proxy_info.txt";
constexpr char kOsFile[] = "operate_system_info.txt";
constexpr char kCurrentVersionKey[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kBrowserKey[] = "SOFTWARE\\Microsoft\\Internet Explorer";
constexpr char kBrowserFailed[] = "get ie info failed \n\r";
constexpr size_t kCollectPathLen = 512;
constexpr size_t kWritePathLen = 1024;
constexpr size_t kOsValueLen = 1024;
constexpr size_t kVersionLen = 257;
constexpr size_t kCopyBlock = 4096;
constexpr size_t kUserNameLen = 64;
constexpr uint32_t kMid = 0;

// Null-terminated argument lists; each serves both the replacing and the appending form.
const char *const kInterfaceCommand[] = {"ip", "-d", "address", "show", nullptr};
const char *const kRouteCommand[] = {"ip", "route", "show", "table", "all", nullptr};

void sysInfoError(const char *pscText) {
    (void)DdmLogPrint(DDM_LOG_MOD_UI, DDM_LOG_ERROR, "%s", pscText);
}

// Reads at most SYSINFO_PATH_MAX + 1 characters, so an overlong path is refused without being
// scanned to its end.
bool pathFits(const char *pscPath) {
    return pscPath != nullptr && QEL_StrNLen(pscPath, SYSINFO_PATH_MAX + 1) <= SYSINFO_PATH_MAX;
}

// 0 when the command ran to its end within the bound, else 1.
uint32_t sysInfoCommand(const char *const *ppscArgv, const char *pscPath, uint32_t uiMode) {
    // Any outcome other than HOST_COMMAND_FINISHED counts as failure.
    return HostCommandRun(ppscArgv, pscPath, uiMode, SYSINFO_COMMAND_LIMIT_MS, nullptr) ==
                   HOST_COMMAND_FINISHED
               ? 0
               : 1;
}

// With uiKeep 0 the file is emptied first so the output starts fresh; a failed emptying is ignored
// and the command still appends.
uint32_t sysInfoAppendCommand(const char *const *ppscArgv, const char *pscPath, uint32_t uiKeep) {
    if (!pathFits(pscPath)) {
        return 1;
    }
    if (uiKeep == 0) {
        (void)SysInfoCreateEmptyFile(pscPath);
    }
    return sysInfoCommand(ppscArgv, pscPath, HOST_COMMAND_APPEND);
}

// Empty text succeeds without a write call.
bool sysInfoWrite(QEL_FILE *pstFile, const char *pscText, size_t uvLen) {
    return uvLen == 0 || QEL_WriteFile(pstFile, pscText, static_cast<uint32_t>(uvLen)) == 0;
}

// Reads a text value into the buffer, terminated: true, or false when it cannot be read or does
// not fit.
bool sysInfoTextRead(HostSettingsKey hKey, const char *pscName, char *pscBuf, size_t uvSize) {
    // One byte is held back for the terminator, so uvSize must be at least 1. A 1024-byte buffer
    // takes up to 1023 bytes and gets its null at the returned length.
    uint32_t uiSize = static_cast<uint32_t>(uvSize - 1);
    if (HostSettingsValueRead(hKey, pscName, nullptr, pscBuf, &uiSize) != HOST_SETTINGS_OK) {
        return false;
    }
    pscBuf[uiSize] = '\0';
    return true;
}

// A part of a path: where it starts and how long it is.
struct PathPart {
    const char *pscStart;
    size_t uvLen;
};

}  // namespace

// Drops empty and "." parts, and ".." removes the part before it. A ".." with nothing left to
// remove is kept in a relative path and dropped in an absolute one. So "a/./b/../c" gives "a/c",
// "/../x" gives "/x", "../../a" stays as it is, "/" stays "/", and "a/.." gives ".". On any
// failure with a non-null pscOut, the output is left empty.
uint32_t SysInfoCanonicalizePath(const char *pscPath, char *pscOut) {
    if (pscOut == nullptr) {
        return 1;
    }
    pscOut[0] = '\0';
    if (pscPath == nullptr) {
        return 1;
    }
    const size_t uvLen = QEL_StrNLen(pscPath, SYSINFO_PATH_MAX + 1);
    if (uvLen == 0 || uvLen > SYSINFO_PATH_MAX) {
        return 1;
    }
    // Every kept part is at least one character followed by a separator or the end.
    PathPart astParts[SYSINFO_PATH_MAX / 2 + 1];
    size_t uvParts = 0;
    const bool bAbsolute = pscPath[0] == '/';
    const char *pscPart = pscPath;
    const char *const pscEnd = pscPath + uvLen;
    while (pscPart < pscEnd) {
        const char *pscNext =
            static_cast<const char *>(std::memchr(pscPart, '/', pscEnd - pscPart));
        if (pscNext == nullptr) {
            pscNext = pscEnd;
        }
        const size_t uvPart = static_cast<size_t>(pscNext - pscPart);
        const bool bDot = uvPart == 1 && pscPart[0] == '.';
        const bool bDotDot = uvPart == 2 && pscPart[0] == '.' && pscPart[1] == '.';
        if (bDotDot) {
            // A ".." on top of the stack cannot be removed by another "..", so it stacks up.
            const bool bTopIsDotDot = uvParts > 0 && astParts[uvParts - 1].uvLen == 2 &&
                                      std::memcmp(astParts[uvParts - 1].pscStart, "..", 2) == 0;
            if (uvParts > 0 && !bTopIsDotDot) {
                --uvParts;
            } else if (!bAbsolute) {
                astParts[uvParts++] = {pscPart, uvPart};
            }
        } else if (uvPart > 0 && !bDot) {
            astParts[uvParts++] = {pscPart, uvPart};
        }
        pscPart = pscNext + 1;
    }
    // The result is never longer than the path, so it fits the buffer.
    size_t uvOut = 0;
    if (bAbsolute) {
        pscOut[uvOut++] = '/';
    }
    for (size_t i = 0; i < uvParts; ++i) {
        if (i > 0) {
            pscOut[uvOut++] = '/';
        }
        std::memcpy(pscOut + uvOut, astParts[i].pscStart, astParts[i].uvLen);
        uvOut += astParts[i].uvLen;
    }
    // A relative path that cancels out completely becomes ".", which is never empty.
    if (uvOut == 0) {
        pscOut[uvOut++] = '.';
    }
    pscOut[uvOut] = '\0';
    return 0;
}

uint32_t SysInfoCreateEmptyFile(const char *pscPath) {
    if (!pathFits(pscPath)) {
        return 1;
    }
    return HostFileCreateEmpty(pscPath) == 0 ? 0 : 1;
}

// Replace mode, so each call overwrites the file instead of adding to it.
uint32_t SysInfoGetInterfaceList(const char *pscPath) {
    if (!pathFits(pscPath)) {
        sysInfoError("[Get interface list failed][reason:invalid file path length]");
        return 1;
    }
    return sysInfoCommand(kInterfaceCommand, pscPath, HOST_COMMAND_REPLACE);
}

uint32_t SysInfoGetRouteList(const char *pscPath) {
    if (!pathFits(pscPath)) {
        sysInfoError("[Get route list failed][reason:invalid file path length]");
        return 1;
    }
    return sysInfoCommand(kRouteCommand, pscPath, HOST_COMMAND_REPLACE);
}

uint32_t SysInfoAppendIpconfig(const char *pscPath, uint32_t uiKeep) {
    return sysInfoAppendCommand(kInterfaceCommand, pscPath, uiKeep);
}

uint32_t SysInfoAppendRoutePrint(const char *pscPath, uint32_t uiKeep) {
    return sysInfoAppendCommand(kRouteCommand, pscPath, uiKeep);
}

// Returns 0 only when the product name, the line break and the build were all written and the file
// closed. A failure after creation leaves whatever was written so far.
uint32_t ProcessGetOsInfo(const char *pscPath) {
    if (pscPath == nullptr) {
        return 1;
    }
    char acPath[SYSINFO_PATH_BUF];
    if (SysInfoCanonicalizePath(pscPath, acPath) != 0) {
        sysInfoError("[Get OS info failed][reason:get valid file path error]");
        return 1;
    }
    // The report's files are the user's alone, as the log is, whatever the process's mask.
    QEL_FILE *pstFile = HostFilePrivateCreate(acPath);
    if (pstFile == nullptr) {
        sysInfoError("[Process get OS info][get os info failed][reason: file open failed]");
        return 1;
    }
    HostSettingsKey hKey = nullptr;
    if (HostSettingsOpen(HOST_SETTINGS_MACHINE, kCurrentVersionKey, &hKey) != HOST_SETTINGS_OK) {
        sysInfoError("[Process get OS info][get os info failed][reason: regedit open failed]");
        (void)QEL_CloseFile(pstFile);
        return 1;
    }
    uint32_t uiResult = 1;
    char acValue[kOsValueLen];
    if (!sysInfoTextRead(hKey, "ProductName", acValue, sizeof(acValue))) {
        sysInfoError("[Process get OS info][get os info failed][reason: productName read failed]");
    } else if (sysInfoWrite(pstFile, acValue, std::strlen(acValue)) &&
               sysInfoWrite(pstFile, "\r\n", 2)) {
        if (!sysInfoTextRead(hKey, "BuildLabEx", acValue, sizeof(acValue))) {
            sysInfoError("[Process get OS info][get os info, current build read failed]");
        } else if (sysInfoWrite(pstFile, acValue, std::strlen(acValue))) {
            uiResult = 0;
        }
    }
    HostSettingsClose(hKey);
    if (QEL_CloseFile(pstFile) != 0) {
        uiResult = 1;
    }
    return uiResult;
}

uint32_t SysInfoGetIeVersion(const char *pscPath) {
    if (!pathFits(pscPath)) {
        return 1;
    }
    QEL_FILE *pstFile = HostFilePrivateCreate(pscPath);
    if (pstFile == nullptr) {
        return 1;
    }
    uint32_t uiResult = 1;
    HostSettingsKey hKey = nullptr;
    if (HostSettingsOpen(HOST_SETTINGS_MACHINE, kBrowserKey, &hKey) == HOST_SETTINGS_OK) {
        char acVersion[kVersionLen + 1];
        if (sysInfoTextRead(hKey, "Version", acVersion, sizeof(acVersion))) {
            // A value beginning with "9.11." is not written, yet still counts as success and does
            // not lead to a "svcVersion" read.
            if (std::strncmp(acVersion, "9.11.", 5) != 0) {
                (void)sysInfoWrite(pstFile, acVersion, std::strlen(acVersion));
            }
            uiResult = 0;
        } else if (sysInfoTextRead(hKey, "svcVersion", acVersion, sizeof(acVersion))) {
            (void)sysInfoWrite(pstFile, acVersion, std::strlen(acVersion));
            uiResult = 0;
        }
        HostSettingsClose(hKey);
    }
    // Any failure, including an unopened key, puts the failure text in the file.
    if (uiResult != 0) {
        (void)sysInfoWrite(pstFile, kBrowserFailed, sizeof(kBrowserFailed) - 1);
    }
    (void)QEL_CloseFile(pstFile);
    return uiResult;
}

// Each file is written only when its composed path fits the buffer, and a failed step does not
// stop the others. The proxy file gets the browser version first and then ProxyWriteInfoFile. The
// result is 0 for any non-null folder.
uint32_t SysInfoCollect(const char *pscFolder) {
    if (pscFolder == nullptr) {
        return 1;
    }
    char acPath[kCollectPathLen];
    if (QEL_sprintf_s(acPath, sizeof(acPath), "%s/%s", pscFolder, kRouteFile) >= 0) {
        (void)SysInfoAppendRoutePrint(acPath, 0);
    }
    if (QEL_sprintf_s(acPath, sizeof(acPath), "%s/%s", pscFolder, kNetcardFile) >= 0) {
        (void)SysInfoAppendIpconfig(acPath, 0);
    }
    if (QEL_sprintf_s(acPath, sizeof(acPath), "%s/%s", pscFolder, kProxyFile) >= 0) {
        (void)SysInfoGetIeVersion(acPath);
        (void)ProxyWriteInfoFile(acPath);
    }
    return 0;
}

uint32_t SysInfoWriteFiles(const char *pscFolder) {
    if (pscFolder == nullptr) {
        return 1;
    }
    char acPath[kWritePathLen];
    if (QEL_sprintf_s(acPath, sizeof(acPath), "%s/%s", pscFolder, kOsFile) >= 0) {
        (void)ProcessGetOsInfo(acPath);
    }
    return 0;
}

// Canonicalising first means every composed path starts from a folder of at most SYSINFO_PATH_MAX
// characters without "." or ".." parts.
int32_t SetSystemInfo(const char *pscFolder) {
    if (pscFolder == nullptr) {
        return 1;
    }
    char acFolder[SYSINFO_PATH_BUF];
    if (SysInfoCanonicalizePath(pscFolder, acFolder) != 0) {
        sysInfoError("[Set system info failed][reason:get valid file path error]");
        return 1;
    }
    (void)SysInfoCollect(acFolder);
    (void)SysInfoWriteFiles(acFolder);
    return 0;
}

// Splits on spaces and tabs only, with no quoting. A blank command returns 1, and any outcome
// except HOST_COMMAND_NOT_STARTED counts as success.
uint32_t SysInfoRunCommand(const char *pscCommand) {
    if (pscCommand == nullptr) {
        return 1;
    }
    const size_t uvLen = std::strlen(pscCommand);
    char *pscLine = static_cast<char *>(QEL_Malloc(kMid, uvLen + 1));
    // At most one word in every two characters, and the closing null pointer.
    const size_t uvSlots = uvLen / 2 + 2;
    char **ppscArgv = static_cast<char **>(QEL_Malloc(kMid, uvSlots * sizeof(char *)));
    uint32_t uiResult = 1;
    if (pscLine != nullptr && ppscArgv != nullptr) {
        std::memcpy(pscLine, pscCommand, uvLen + 1);
        size_t uvWords = 0;
        char *pscContext = nullptr;
        for (char *pscWord = QEL_strtok_s(pscLine, " \t", &pscContext); pscWord != nullptr;
             pscWord = QEL_strtok_s(nullptr, " \t", &pscContext)) {
            ppscArgv[uvWords++] = pscWord;
        }
        ppscArgv[uvWords] = nullptr;
        if (uvWords > 0 &&
            HostCommandRun(ppscArgv, nullptr, HOST_COMMAND_REPLACE, SYSINFO_COMMAND_LIMIT_MS,
                           nullptr) != HOST_COMMAND_NOT_STARTED) {
            uiResult = 0;
        }
    }
    if (ppscArgv != nullptr) {
        (void)QEL_Free(ppscArgv);
    }
    if (pscLine != nullptr) {
        (void)QEL_Free(pscLine);
    }
    return uiResult;
}

// Returns 0 when either file cannot be opened and 1 once both are open, even if the copy stops
// early on a failed read or write.
uint32_t SysInfoAppendFile(const char *pscDest, const char *pscSrc) {
    if (!pathFits(pscDest) || !pathFits(pscSrc)) {
        return 0;
    }
    const int32_t iIn = HostFdReadOpen(pscSrc);
    if (iIn < 0) {
        return 0;
    }
    int32_t iErr = 0;
    const int32_t iOut = HostFileAppendOpen(pscDest, &iErr);
    if (iOut < 0) {
        (void)HostFdClose(iIn);
        return 0;
    }
    char acBlock[kCopyBlock];
    for (;;) {
        const int64_t llGot = HostFdRead(iIn, acBlock, sizeof(acBlock));
        if (llGot <= 0) {
            break;
        }
        const uint64_t ullLen = static_cast<uint64_t>(llGot);
        uint64_t ullEnd = 0;
        // The lock only keeps cooperating writers apart; without it the block is written anyway.
        const bool bLocked =
            HostFdSeekEnd(iOut, &ullEnd) == 0 && HostFdLockRange(iOut, ullEnd, ullLen) == 0;
        const bool bWritten = HostFdWriteAll(iOut, acBlock, static_cast<size_t>(ullLen)) == 0;
        if (bLocked) {
            (void)HostFdUnlockRange(iOut, ullEnd, ullLen);
        }
        if (!bWritten) {
            break;
        }
    }
    (void)HostFdClose(iOut);
    (void)HostFdClose(iIn);
    return 1;
}

// An empty or unreadable user name fails before the log folder is asked for; pscDest stays empty
// on that failure.
uint32_t SysInfoGetUserLogDir(char *pscDest, uint32_t uiSize) {
    if (pscDest == nullptr || uiSize == 0) {
        return 1;
    }
    pscDest[0] = '\0';
    char acUser[kUserNameLen];
    if (HostUserNameGet(acUser, sizeof(acUser)) != 0 || acUser[0] == '\0') {
        return 1;
    }
    return ProcessGetLogDir(pscDest, uiSize);
}

// Thin wrappers; the conversions and the allocation of *ppscOut are QEL's.
uint32_t ProcessUtf8ToGbk(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut,
                          uint32_t *puiOutLen) {
    return QEL_Utf8ToGbk(pscSrc, uiSrcLen, ppscOut, puiOutLen);
}

uint32_t ProcessGbkToUtf8(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut,
                          uint32_t *puiOutLen) {
    return QEL_GbkToUtf8(pscSrc, uiSrcLen, ppscOut, puiOutLen);
}
