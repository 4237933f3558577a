/*
 * Answers a read-only hierarchical settings store from one of two back-ends. The first is a folder
 * tree named by HostSettingsTreeSet. The second is a fixed set of system keys whose values are
 * computed on every read from os-release, uname, the home folder and the proxy environment.
 * HostSettingsOpen splits the "\"-separated path and copies the tree folder under g_mtxTree. It
 * then fills a new key record with either the resolved folder or the matched system path parts, so
 * each key keeps the back-end chosen when it was opened. Subkey and value calls dispatch on the
 * record's bTree flag and re-read the store each time. Public failures go through settingsFail,
 * which also records them as the thread's last error.
 */
#include "host/host_settings.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "host/host_errno.h"
#include "host/host_folder.h"
#include "host/host_settings_internal.h"

// The record behind a HostSettingsKey, allocated by HostSettingsOpen and freed only by
// HostSettingsClose. uiRoot names its root and bTree its back-end. Only the field of that back-end
// is filled: strDir for the tree, vParts for the system's keys.
struct HostSettingsKeyRec {
    uint32_t uiRoot;
    bool bTree;
    // The tree: the key's folder. The system's keys: the path parts as the system spells them.
    std::string strDir;
    std::vector<std::string> vParts;
};

namespace {

// Key paths in the "\" form that splitPath takes; systemKeys builds every system key from these
// and kProfileList.
constexpr char kCurrentVersion[] = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr char kProfileList[] = "ProfileList";
constexpr char kConnections[] =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
// Suffixes that turn a value name into its file name in the tree. treeValue tries the text suffix
// first, so when both files exist the ".str" one is read.
constexpr char kTextSuffix[] = ".str";
constexpr char kBytesSuffix[] = ".bin";
// No value of the store comes near this; a bigger file is taken as damage, not read.
constexpr size_t kValueMax = 16u << 20;
// Cap on an os-release file (64 KiB); a bigger file is skipped exactly like an unreadable one.
constexpr size_t kOsReleaseMax = 64u << 10;

// Guards g_strTree, the tree folder set by HostSettingsTreeSet. Empty means the system's keys.
// HostSettingsOpen copies it under the lock, so a concurrent HostSettingsTreeSet cannot change it
// halfway through an open.
std::mutex g_mtxTree;
std::string g_strTree;

// Records the code as the thread's last error and hands it back, so a public call can fail in one
// statement.
int32_t settingsFail(int32_t iCode) {
    HostLastErrorSet(static_cast<uint32_t>(iCode));
    return iCode;
}

// ASCII case-blind equality. For example, "ab" and "AB" match, while "ab" and "abc" fail on the
// size test without calling strcasecmp.
bool sameName(const std::string &strA, const std::string &strB) {
    return strA.size() == strB.size() && strcasecmp(strA.c_str(), strB.c_str()) == 0;
}

// The parts of a key path; false when a part is empty (a leading, trailing or doubled "\").
bool splitPath(const char *pscPath, std::vector<std::string> *pvParts) {
    pvParts->clear();
    // An empty path yields no parts, and no parts open the root itself.
    if (pscPath[0] == '\0') {
        return true;
    }
    const char *pscPart = pscPath;
    for (;;) {
        // For "A\B" the first pass takes "A" up to the backslash and the second pass takes "B" to
        // the end. For "A\" the part after the backslash has length 0, so the path is refused.
        const char *pscEnd = std::strchr(pscPart, '\\');
        const size_t uiLen =
            pscEnd != nullptr ? static_cast<size_t>(pscEnd - pscPart) : std::strlen(pscPart);
        if (uiLen == 0) {
            return false;
        }
        pvParts->emplace_back(pscPart, uiLen);
        if (pscEnd == nullptr) {
            return true;
        }
        pscPart = pscEnd + 1;
    }
}

// The whole file, at most uiMax bytes: false when it cannot be read or is bigger.
bool readFile(const std::string &strPath, size_t uiMax, std::string *pstrData) {
    // The "e" mode opens the file close-on-exec, so the descriptor does not reach child processes.
    FILE *pstFile = fopen(strPath.c_str(), "rbe");
    if (pstFile == nullptr) {
        return false;
    }
    pstrData->clear();
    char acBlock[4096];
    bool bOk = true;
    for (;;) {
        const size_t uiGot = fread(acBlock, 1, sizeof(acBlock), pstFile);
        pstrData->append(acBlock, uiGot);
        // Checked after every block, so reading stops soon after uiMax is passed instead of
        // loading the whole file. A file of exactly uiMax bytes still succeeds.
        if (pstrData->size() > uiMax) {
            bOk = false;
            break;
        }
        // A short block means end of file or an error, and ferror tells the two apart.
        if (uiGot < sizeof(acBlock)) {
            bOk = ferror(pstFile) == 0;
            break;
        }
    }
    fclose(pstFile);
    return bOk;
}

// Hands a value out by the size protocol of HostSettingsValueRead.
int32_t valueGive(uint32_t uiType, const std::string &strData, uint32_t *puiType, void *pvData,
                  uint32_t *puiSize) {
    // The value's size has to fit the 32-bit size field of the protocol.
    if (strData.size() > UINT32_MAX) {
        return settingsFail(HOST_SETTINGS_IO);
    }
    const uint32_t uiNeed = static_cast<uint32_t>(strData.size());
    // The type is written before the size check, so the caller learns it even on
    // HOST_SETTINGS_MORE_DATA.
    if (puiType != nullptr) {
        *puiType = uiType;
    }
    // With a null pvData only the size is reported; otherwise *puiSize is the buffer's capacity.
    // For example, 10 bytes of data with *puiSize 8 give MORE_DATA, *puiSize 10 and an untouched
    // buffer.
    if (pvData != nullptr && *puiSize < uiNeed) {
        *puiSize = uiNeed;
        return settingsFail(HOST_SETTINGS_MORE_DATA);
    }
    if (pvData != nullptr) {
        std::memcpy(pvData, strData.data(), uiNeed);
    }
    *puiSize = uiNeed;
    return HOST_SETTINGS_OK;
}

// ---- The tree ----

struct FolderEntry {
    std::string strName;
    bool bIsDir;
};

// The entries of the folder in byte order of their names; false when it cannot be read.
bool listFolder(const std::string &strDir, std::vector<FolderEntry> *pvEntries) {
    pvEntries->clear();
    DIR *pstDir = opendir(strDir.c_str());
    if (pstDir == nullptr) {
        return false;
    }
    while (struct dirent *pstEntry = readdir(pstDir)) {
        const std::string strName = pstEntry->d_name;
        if (strName == "." || strName == "..") {
            continue;
        }
        struct stat stInfo;
        const std::string strPath = strDir + "/" + strName;
        // stat follows symbolic links, so a link to a folder counts as a folder. An entry that
        // cannot be stat-ed, for example one removed meanwhile, is left out.
        if (stat(strPath.c_str(), &stInfo) != 0) {
            continue;
        }
        pvEntries->push_back({strName, S_ISDIR(stInfo.st_mode)});
    }
    closedir(pstDir);
    // std::string's < compares bytes, which gives the fixed order that index-based subkey
    // enumeration relies on from call to call.
    std::sort(pvEntries->begin(), pvEntries->end(),
              [](const FolderEntry &a, const FolderEntry &b) { return a.strName < b.strName; });
    return true;
}

// The entry of the folder with the name (exactly, else without regard to case) and the kind.
bool findEntry(const std::string &strDir, const std::string &strName, bool bDir,
               std::string *pstrFound) {
    struct stat stInfo;
    const std::string strExact = strDir + "/" + strName;
    // The exact name costs one stat. The folder is listed and scanned case-blind only when that
    // misses or finds the wrong kind. Among several case variants, the first in byte order wins.
    if (stat(strExact.c_str(), &stInfo) == 0 && S_ISDIR(stInfo.st_mode) == bDir) {
        *pstrFound = strName;
        return true;
    }
    std::vector<FolderEntry> vEntries;
    if (!listFolder(strDir, &vEntries)) {
        return false;
    }
    for (const FolderEntry &stEntry : vEntries) {
        if (stEntry.bIsDir == bDir && sameName(stEntry.strName, strName)) {
            *pstrFound = stEntry.strName;
            return true;
        }
    }
    return false;
}

// Walks the parts one folder level at a time below "<tree>/machine" or "<tree>/users", appending
// each part as spelled on disk. For example, parts {"Foo","bar"} with folders "foo/Bar" give
// strDir "<tree>/machine/foo/Bar". uiRoot was already checked by HostSettingsOpen, so any value
// other than the machine root means users.
int32_t treeOpen(const std::string &strTree, uint32_t uiRoot,
                 const std::vector<std::string> &vParts, HostSettingsKeyRec *pstKey) {
    std::string strDir = strTree + (uiRoot == HOST_SETTINGS_MACHINE ? "/machine" : "/users");
    struct stat stInfo;
    // A missing root folder makes every key of that root unknown, the root included.
    if (stat(strDir.c_str(), &stInfo) != 0 || !S_ISDIR(stInfo.st_mode)) {
        return HOST_SETTINGS_NOT_FOUND;
    }
    for (const std::string &strPart : vParts) {
        // A part must stay one folder level inside the tree.
        if (strPart == "." || strPart == ".." || strPart.find('/') != std::string::npos) {
            return HOST_SETTINGS_NOT_FOUND;
        }
        std::string strFound;
        if (!findEntry(strDir, strPart, true, &strFound)) {
            return HOST_SETTINGS_NOT_FOUND;
        }
        strDir += "/" + strFound;
    }
    pstKey->strDir = strDir;
    return HOST_SETTINGS_OK;
}

// Only folders are subkeys; value files are left out. An unreadable folder is an I/O failure, not
// an empty list.
int32_t treeSubkeys(const HostSettingsKeyRec &stKey, std::vector<std::string> *pvNames) {
    std::vector<FolderEntry> vEntries;
    if (!listFolder(stKey.strDir, &vEntries)) {
        return HOST_SETTINGS_IO;
    }
    pvNames->clear();
    for (const FolderEntry &stEntry : vEntries) {
        if (stEntry.bIsDir) {
            pvNames->push_back(stEntry.strName);
        }
    }
    return HOST_SETTINGS_OK;
}

int32_t treeValue(const HostSettingsKeyRec &stKey, const std::string &strName, uint32_t *puiType,
                  std::string *pstrData) {
    // A "/" in the value name would reach into another folder level.
    if (strName.find('/') != std::string::npos) {
        return HOST_SETTINGS_NOT_FOUND;
    }
    const struct {
        const char *pscSuffix;
        uint32_t uiType;
    } astKinds[] = {{kTextSuffix, HOST_SETTINGS_TYPE_TEXT},
                    {kBytesSuffix, HOST_SETTINGS_TYPE_BYTES}};
    for (const auto &stKind : astKinds) {
        std::string strFile;
        if (!findEntry(stKey.strDir, strName + stKind.pscSuffix, false, &strFile)) {
            continue;
        }
        // The file is read by its on-disk spelling and capped at kValueMax.
        if (!readFile(stKey.strDir + "/" + strFile, kValueMax, pstrData)) {
            return HOST_SETTINGS_IO;
        }
        if (stKind.uiType == HOST_SETTINGS_TYPE_TEXT) {
            // Text files hold no terminator, so one is appended and counted in the size. For
            // example, a file holding "abc" is returned as 4 bytes.
            pstrData->push_back('\0');
        }
        *puiType = stKind.uiType;
        return HOST_SETTINGS_OK;
    }
    return HOST_SETTINGS_NOT_FOUND;
}

// ---- The system's keys ----

std::string userKeyName() {
    // The effective user id in decimal, for example "1000". It names the only profile key and the
    // first part of the users key.
    return std::to_string(static_cast<unsigned long>(geteuid()));
}

// Every key of the system that has values, as path parts in the system's spelling.
std::vector<std::vector<std::string>> systemKeys(uint32_t uiRoot) {
    std::vector<std::string> vBase;
    std::vector<std::vector<std::string>> vKeys;
    if (uiRoot == HOST_SETTINGS_MACHINE) {
        (void)splitPath(kCurrentVersion, &vBase);
        vKeys.push_back(vBase);
        vBase.push_back(kProfileList);
        vBase.push_back(userKeyName());
        vKeys.push_back(vBase);
    } else {
        vBase.push_back(userKeyName());
        std::vector<std::string> vRest;
        (void)splitPath(kConnections, &vRest);
        vBase.insert(vBase.end(), vRest.begin(), vRest.end());
        vKeys.push_back(vBase);
    }
    return vKeys;
}

// An empty vParts is a prefix of every key, which is how each root and every intermediate level
// opens.
bool isPrefixOf(const std::vector<std::string> &vParts, const std::vector<std::string> &vKey) {
    if (vParts.size() > vKey.size()) {
        return false;
    }
    for (size_t i = 0; i < vParts.size(); ++i) {
        if (!sameName(vParts[i], vKey[i])) {
            return false;
        }
    }
    return true;
}

int32_t systemOpen(uint32_t uiRoot, const std::vector<std::string> &vParts,
                   HostSettingsKeyRec *pstKey) {
    for (const std::vector<std::string> &vKey : systemKeys(uiRoot)) {
        if (isPrefixOf(vParts, vKey)) {
            // The stored parts take the system's spelling from vKey rather than the caller's, so
            // later matches and listed names use that spelling.
            pstKey->vParts.assign(vKey.begin(), vKey.begin() + vParts.size());
            return HOST_SETTINGS_OK;
        }
    }
    return HOST_SETTINGS_NOT_FOUND;
}

void systemSubkeys(const HostSettingsKeyRec &stKey, std::vector<std::string> *pvNames) {
    pvNames->clear();
    for (const std::vector<std::string> &vKey : systemKeys(stKey.uiRoot)) {
        // The part right after the key's path in each longer system key is a subkey. std::find
        // drops repeats; at the machine root, for example, both keys give the same first part,
        // which is listed once.
        if (vKey.size() > stKey.vParts.size() && isPrefixOf(stKey.vParts, vKey)) {
            const std::string &strNext = vKey[stKey.vParts.size()];
            if (std::find(pvNames->begin(), pvNames->end(), strNext) == pvNames->end()) {
                pvNames->push_back(strNext);
            }
        }
    }
    std::sort(pvNames->begin(), pvNames->end());
}

// True only when the key is exactly vKey, not a shorter prefix of it.
bool isKey(const HostSettingsKeyRec &stKey, uint32_t uiRoot, const std::vector<std::string> &vKey) {
    return stKey.uiRoot == uiRoot && stKey.vParts.size() == vKey.size() &&
           isPrefixOf(stKey.vParts, vKey);
}

// Tries the two os-release locations in order. The first readable file decides, even when it
// assigns no PRETTY_NAME.
bool osProductName(std::string *pstrName) {
    const char *const apscFiles[] = {"/etc/os-release", "/usr/lib/os-release"};
    for (const char *pscFile : apscFiles) {
        std::string strText;
        if (!readFile(pscFile, kOsReleaseMax, &strText)) {
            continue;
        }
        if (!HostSettingsPrettyName(strText, pstrName)) {
            *pstrName = "Linux";  // what os-release readers assume when the file names none
        }
        return true;
    }
    return false;
}

bool kernelBuild(std::string *pstrBuild) {
    struct utsname stName;
    if (uname(&stName) != 0) {
        return false;
    }
    *pstrBuild = std::string(stName.release) + " " + stName.version;
    return true;
}

// Answers the few named values of the three system keys. Any other name, or a key that is only a
// prefix, gives NOT_FOUND. Text results get a terminator at the end; the bytes value returns early
// without one.
int32_t systemValue(const HostSettingsKeyRec &stKey, const std::string &strName, uint32_t *puiType,
                    std::string *pstrData) {
    // Both key lists are rebuilt on every read, so a change of effective user id shows at once.
    const std::vector<std::vector<std::string>> vMachine = systemKeys(HOST_SETTINGS_MACHINE);
    const std::vector<std::vector<std::string>> vUsers = systemKeys(HOST_SETTINGS_USERS);
    bool bFound = false;
    *puiType = HOST_SETTINGS_TYPE_TEXT;
    if (isKey(stKey, HOST_SETTINGS_MACHINE, vMachine[0])) {
        if (sameName(strName, "ProductName")) {
            bFound = osProductName(pstrData);
        } else if (sameName(strName, "BuildLabEx")) {
            bFound = kernelBuild(pstrData);
        }
    } else if (isKey(stKey, HOST_SETTINGS_MACHINE, vMachine[1])) {
        if (sameName(strName, "ProfileImagePath")) {
            char acHome[4096];
            bFound = HostHomeDirGet(acHome, sizeof(acHome)) == 0;
            if (bFound) {
                *pstrData = acHome;
            }
        }
    } else if (isKey(stKey, HOST_SETTINGS_USERS, vUsers[0])) {
        if (sameName(strName, "DefaultConnectionSettings")) {
            *pstrData = HostSettingsProxyValue();
            *puiType = HOST_SETTINGS_TYPE_BYTES;
            return HOST_SETTINGS_OK;
        }
    }
    if (!bFound) {
        return HOST_SETTINGS_NOT_FOUND;
    }
    // Text values count their terminator, matching the tree's ".str" files.
    pstrData->push_back('\0');
    return HOST_SETTINGS_OK;
}

// ---- The proxy environment ----

const char *proxyVariable(const char *pscLower, const char *pscUpper) {
    // The lower-case name is tried first, then the upper-case one. An empty lower-case value falls
    // through to the upper-case one.
    const char *pscValue = std::getenv(pscLower);
    if (pscValue != nullptr && pscValue[0] != '\0') {
        return pscValue;
    }
    pscValue = std::getenv(pscUpper);
    return pscValue != nullptr && pscValue[0] != '\0' ? pscValue : nullptr;
}

// "host[:port]" of a proxy URL and its scheme (empty when it has none); false when no usable
// host is left.
bool proxyHostPort(const std::string &strUrl, std::string *pstrScheme, std::string *pstrHostPort) {
    std::string strRest = strUrl;
    pstrScheme->clear();
    const size_t uiScheme = strRest.find("://");
    if (uiScheme != std::string::npos) {
        *pstrScheme = strRest.substr(0, uiScheme);
        strRest.erase(0, uiScheme + 3);
    }
    // Everything from the first "/", "?" or "#" is dropped, which also removes a trailing "/".
    strRest = strRest.substr(0, strRest.find_first_of("/?#"));
    // The user and password go with everything before the last "@".
    const size_t uiAt = strRest.rfind('@');
    if (uiAt != std::string::npos) {
        strRest.erase(0, uiAt + 1);
    }
    // ";" and "=" would cut the server text into items of their own, and the reader splits host
    // and port at the first ":", which an address in brackets holds itself.
    if (strRest.empty() || strRest[0] == ':' || strRest[0] == '[' ||
        strRest.find_first_of(";=") != std::string::npos) {
        return false;
    }
    *pstrHostPort = strRest;
    return true;
}

// Scheme names match case-blind, so "SOCKS5" counts.
bool isSocksScheme(const std::string &strScheme) {
    const char *const apscSocks[] = {"socks", "socks4", "socks4a", "socks5", "socks5h"};
    for (const char *pscSocks : apscSocks) {
        if (sameName(strScheme, pscSocks)) {
            return true;
        }
    }
    return false;
}

// Appends four bytes, least significant first; for example, 0x0102 gives 02 01 00 00.
void putLe32(std::string *pstrOut, uint32_t uiValue) {
    for (int i = 0; i < 4; ++i) {
        pstrOut->push_back(static_cast<char>((uiValue >> (8 * i)) & 0xFFu));
    }
}

}  // namespace

// Scans line by line, and every matching line overwrites *pstrName, so the last assignment wins.
// Leading blanks and tabs are skipped, and the key itself must match in case.
bool HostSettingsPrettyName(const std::string &strText, std::string *pstrName) {
    static const char kKey[] = "PRETTY_NAME=";
    bool bFound = false;
    size_t uiLine = 0;
    while (uiLine < strText.size()) {
        size_t uiEnd = strText.find('\n', uiLine);
        // The last line may end without a newline.
        if (uiEnd == std::string::npos) {
            uiEnd = strText.size();
        }
        // A line of only blanks gives npos, which fails the uiPos < uiEnd test.
        size_t uiPos = strText.find_first_not_of(" \t", uiLine);
        if (uiPos < uiEnd && strText.compare(uiPos, sizeof(kKey) - 1, kKey) == 0) {
            uiPos += sizeof(kKey) - 1;
            std::string strValue;
            const char cQuote = uiPos < uiEnd ? strText[uiPos] : '\0';
            if (cQuote == '"' || cQuote == '\'') {
                // The value runs to the matching quote, or to the line's end when the quote is
                // never closed. For example, "A \"B\"" in double quotes gives A "B".
                for (++uiPos; uiPos < uiEnd && strText[uiPos] != cQuote; ++uiPos) {
                    // Inside double quotes a backslash takes the next character literally when
                    // that is one the shell would otherwise interpret.
                    if (cQuote == '"' && strText[uiPos] == '\\' && uiPos + 1 < uiEnd &&
                        std::strchr("\\\"$`", strText[uiPos + 1]) != nullptr) {
                        ++uiPos;
                    }
                    strValue.push_back(strText[uiPos]);
                }
            } else {
                // A bare value runs to the line's end with trailing blanks, tabs and a carriage
                // return cut. A value of only those characters gives an empty name.
                strValue = strText.substr(uiPos, uiEnd - uiPos);
                const size_t uiLast = strValue.find_last_not_of(" \t\r");
                strValue.erase(uiLast == std::string::npos ? 0 : uiLast + 1);
            }
            *pstrName = strValue;
            bFound = true;
        }
        // After the last line uiEnd + 1 passes the end of the text, which ends the loop.
        uiLine = uiEnd + 1;
    }
    return bFound;
}

std::string HostSettingsProxyValue(void) {
    const struct {
        const char *pscLower;
        const char *pscUpper;
        const char *pscItem;
        bool bSocksOnly;
    } astVariables[] = {
        {"https_proxy", "HTTPS_PROXY", "https=", false},
        {"http_proxy", "HTTP_PROXY", "http=", false},
        {"all_proxy", "ALL_PROXY", "socks=", true},
    };
    std::string strServer;
    for (const auto &stVar : astVariables) {
        const char *pscValue = proxyVariable(stVar.pscLower, stVar.pscUpper);
        std::string strScheme;
        std::string strHostPort;
        // all_proxy without a scheme, or with a non-socks one, is skipped, since it can only fill
        // the socks item.
        if (pscValue == nullptr || !proxyHostPort(pscValue, &strScheme, &strHostPort) ||
            (stVar.bSocksOnly && !isSocksScheme(strScheme))) {
            continue;
        }
        if (!strServer.empty()) {
            strServer += ';';
        }
        strServer += stVar.pscItem + strHostPort;
    }
    const char *pscBypass = proxyVariable("no_proxy", "NO_PROXY");
    const std::string strBypass = pscBypass != nullptr ? pscBypass : "";

    std::string strValue(8, '\0');
    // 1 alone when no server item was built; otherwise 3, adding the proxy-server bit.
    strValue.push_back(static_cast<char>(strServer.empty() ? 1 : 3));
    strValue.append(3, '\0');
    putLe32(&strValue, static_cast<uint32_t>(strServer.size()));
    strValue += strServer;
    putLe32(&strValue, static_cast<uint32_t>(strBypass.size()));
    strValue += strBypass;
    // The automatic-configuration address is always empty.
    putLe32(&strValue, 0);
    return strValue;
}

// A null and an empty folder both return to the system's keys, since an empty g_strTree means no
// tree.
void HostSettingsTreeSet(const char *pscFolder) {
    std::lock_guard<std::mutex> stLock(g_mtxTree);
    g_strTree = pscFolder != nullptr ? pscFolder : "";
}

// *phKey is nulled right after its own check, so every later failure leaves it null.
int32_t HostSettingsOpen(uint32_t uiRoot, const char *pscPath, HostSettingsKey *phKey) {
    if (phKey == nullptr) {
        return settingsFail(HOST_SETTINGS_INVALID);
    }
    *phKey = nullptr;
    if (pscPath == nullptr || (uiRoot != HOST_SETTINGS_MACHINE && uiRoot != HOST_SETTINGS_USERS)) {
        return settingsFail(HOST_SETTINGS_INVALID);
    }
    std::vector<std::string> vParts;
    // A path with an empty part names no key in either back-end.
    if (!splitPath(pscPath, &vParts)) {
        return settingsFail(HOST_SETTINGS_NOT_FOUND);
    }
    // Allocation failure is reported as HOST_SETTINGS_NO_MEMORY rather than thrown.
    HostSettingsKeyRec *pstKey = new (std::nothrow) HostSettingsKeyRec;
    if (pstKey == nullptr) {
        return settingsFail(HOST_SETTINGS_NO_MEMORY);
    }
    pstKey->uiRoot = uiRoot;
    std::string strTree;
    {
        std::lock_guard<std::mutex> stLock(g_mtxTree);
        strTree = g_strTree;
    }
    // The back-end is fixed here for the key's lifetime; later HostSettingsTreeSet calls do not
    // affect it.
    pstKey->bTree = !strTree.empty();
    const int32_t iResult = pstKey->bTree ? treeOpen(strTree, uiRoot, vParts, pstKey)
                                          : systemOpen(uiRoot, vParts, pstKey);
    if (iResult != HOST_SETTINGS_OK) {
        delete pstKey;
        return settingsFail(iResult);
    }
    *phKey = pstKey;
    return HOST_SETTINGS_OK;
}

void HostSettingsClose(HostSettingsKey hKey) {
    // Deleting a null key does nothing.
    delete hKey;
}

namespace {

// System subkeys are computed and cannot fail; only the tree back-end can report an I/O failure.
int32_t subkeyNames(HostSettingsKey hKey, std::vector<std::string> *pvNames) {
    if (hKey->bTree) {
        return treeSubkeys(*hKey, pvNames);
    }
    systemSubkeys(*hKey, pvNames);
    return HOST_SETTINGS_OK;
}

}  // namespace

int32_t HostSettingsSubkeyCount(HostSettingsKey hKey, uint32_t *puiCount) {
    if (hKey == nullptr || puiCount == nullptr) {
        return settingsFail(HOST_SETTINGS_INVALID);
    }
    std::vector<std::string> vNames;
    const int32_t iResult = subkeyNames(hKey, &vNames);
    if (iResult != HOST_SETTINGS_OK) {
        return settingsFail(iResult);
    }
    *puiCount = static_cast<uint32_t>(vNames.size());
    return HOST_SETTINGS_OK;
}

// The whole list is rebuilt on every call, so enumerating by index relies on the keys not changing
// between calls.
int32_t HostSettingsSubkeyName(HostSettingsKey hKey, uint32_t uiIndex, char *pscName,
                               uint32_t uiSize) {
    if (hKey == nullptr || pscName == nullptr || uiSize == 0) {
        return settingsFail(HOST_SETTINGS_INVALID);
    }
    std::vector<std::string> vNames;
    const int32_t iResult = subkeyNames(hKey, &vNames);
    if (iResult != HOST_SETTINGS_OK) {
        return settingsFail(iResult);
    }
    if (uiIndex >= vNames.size()) {
        return settingsFail(HOST_SETTINGS_NO_MORE);
    }
    const std::string &strName = vNames[uiIndex];
    // The name and its terminator must fit. For example, a 5-byte name needs uiSize of at least 6;
    // a smaller buffer is emptied and the call fails.
    if (strName.size() >= uiSize) {
        pscName[0] = '\0';
        return settingsFail(HOST_SETTINGS_MORE_DATA);
    }
    std::memcpy(pscName, strName.c_str(), strName.size() + 1);
    return HOST_SETTINGS_OK;
}

int32_t HostSettingsValueRead(HostSettingsKey hKey, const char *pscName, uint32_t *puiType,
                              void *pvData, uint32_t *puiSize) {
    if (hKey == nullptr || pscName == nullptr || puiSize == nullptr) {
        return settingsFail(HOST_SETTINGS_INVALID);
    }
    uint32_t uiType = HOST_SETTINGS_TYPE_NONE;
    std::string strData;
    const int32_t iResult = hKey->bTree ? treeValue(*hKey, pscName, &uiType, &strData)
                                        : systemValue(*hKey, pscName, &uiType, &strData);
    // On failure the type and size are reset, so a caller that ignores the result sees an empty
    // value.
    if (iResult != HOST_SETTINGS_OK) {
        if (puiType != nullptr) {
            *puiType = HOST_SETTINGS_TYPE_NONE;
        }
        *puiSize = 0;
        return settingsFail(iResult);
    }
    return valueGive(uiType, strData, puiType, pvData, puiSize);
}
