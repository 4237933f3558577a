#include "host/host_run_key.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/host_env.h"
#include "host/host_errno.h"
#include "host/host_file.h"
#include "host/host_folder.h"

namespace {

constexpr uint32_t kPathMax = 4096;
// An entry larger than this is not one this store wrote: it is read no further.
constexpr size_t kEntryMax = 64 * 1024;

int32_t runKeyFail(int32_t iCode) {
    HostLastErrorSet(static_cast<uint32_t>(iCode));
    return iCode;
}

bool validName(const char *pscName) {
    return pscName != nullptr && pscName[0] != '\0' && std::strchr(pscName, '/') == nullptr;
}

// The autostart folder; false when no absolute one can be named.
bool autostartDir(std::string *pstrDir) {
    const char *pscConfig = HostEnvGet("XDG_CONFIG_HOME");
    if (pscConfig != nullptr && pscConfig[0] == '/') {
        *pstrDir = std::string(pscConfig) + "/autostart";
        return true;
    }
    char acHome[kPathMax];
    if (HostHomeDirGet(acHome, sizeof(acHome)) != 0) {
        return false;
    }
    const std::string strHome = acHome;
    *pstrDir = (strHome == "/" ? std::string() : strHome) + "/.config/autostart";
    return true;
}

bool entryPath(const char *pscName, std::string *pstrPath) {
    std::string strDir;
    if (!autostartDir(&strDir)) {
        return false;
    }
    *pstrPath = strDir + "/" + pscName + ".desktop";
    return true;
}

// Each missing folder of the path made, user-only, as desktops expect of the XDG folders.
bool makeFolders(const std::string &strDir) {
    for (size_t uiAt = 1; uiAt <= strDir.size(); ++uiAt) {
        if (uiAt != strDir.size() && strDir[uiAt] != '/') {
            continue;
        }
        const std::string strPart = strDir.substr(0, uiAt);
        if (mkdir(strPart.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    struct stat stInfo;
    return stat(strDir.c_str(), &stInfo) == 0 && S_ISDIR(stInfo.st_mode);
}

bool validUtf8(const std::string &strText) {
    size_t uiAt = 0;
    while (uiAt < strText.size()) {
        const auto ucLead = static_cast<unsigned char>(strText[uiAt]);
        size_t uiMore;
        uint32_t uiCode;
        if (ucLead < 0x80) {
            ++uiAt;
            continue;
        }
        if (ucLead >= 0xC2 && ucLead <= 0xDF) {
            uiMore = 1;
            uiCode = ucLead & 0x1Fu;
        } else if (ucLead >= 0xE0 && ucLead <= 0xEF) {
            uiMore = 2;
            uiCode = ucLead & 0x0Fu;
        } else if (ucLead >= 0xF0 && ucLead <= 0xF4) {
            uiMore = 3;
            uiCode = ucLead & 0x07u;
        } else {
            return false;
        }
        if (uiAt + uiMore >= strText.size()) {
            return false;
        }
        for (size_t i = 1; i <= uiMore; ++i) {
            const auto ucNext = static_cast<unsigned char>(strText[uiAt + i]);
            if ((ucNext & 0xC0u) != 0x80u) {
                return false;
            }
            uiCode = (uiCode << 6) | (ucNext & 0x3Fu);
        }
        // Overlong forms, surrogates and values past the last code point.
        const uint32_t auiLeast[] = {0, 0x80, 0x800, 0x10000};
        if (uiCode < auiLeast[uiMore] || (uiCode >= 0xD800 && uiCode <= 0xDFFF) ||
            uiCode > 0x10FFFF) {
            return false;
        }
        uiAt += uiMore + 1;
    }
    return true;
}

// The Exec value that starts the program at the path, or false for a path an entry cannot hold.
// The path stands as it is unless it holds a character the Exec key reserves; then it is
// quoted, with """, "`", "$" and "\" escaped inside the quotes. "%" is doubled (it starts a field
// code), and last the file format's own string escape writes every "\" as "\\".
bool execOf(const std::string &strProgram, std::string *pstrExec) {
    static const char kReserved[] = " \t\n\"'\\><~|&;$*?#()`";
    bool bQuote = false;
    for (const char cChar : strProgram) {
        if (static_cast<unsigned char>(cChar) < 0x20 || cChar == 0x7F) {
            return false;
        }
        if (std::strchr(kReserved, cChar) != nullptr) {
            bQuote = true;
        }
    }
    std::string strArg;
    for (const char cChar : strProgram) {
        if (bQuote && (cChar == '"' || cChar == '`' || cChar == '$' || cChar == '\\')) {
            strArg += '\\';
        }
        strArg += cChar;
        if (cChar == '%') {
            strArg += '%';
        }
    }
    if (bQuote) {
        strArg = "\"" + strArg + "\"";
    }
    pstrExec->clear();
    for (const char cChar : strArg) {
        if (cChar == '\\') {
            *pstrExec += '\\';
        }
        *pstrExec += cChar;
    }
    return true;
}

// The first argument of an Exec value, as execOf writes it and as a desktop reads it
// (string escapes first, then quoting, then field codes).
std::string programOf(const std::string &strExec) {
    std::string strValue;
    for (size_t i = 0; i < strExec.size(); ++i) {
        if (strExec[i] != '\\' || i + 1 == strExec.size()) {
            strValue += strExec[i];
            continue;
        }
        const char cNext = strExec[++i];
        switch (cNext) {
            case 's':
                strValue += ' ';
                break;
            case 'n':
                strValue += '\n';
                break;
            case 't':
                strValue += '\t';
                break;
            case 'r':
                strValue += '\r';
                break;
            case '\\':
                strValue += '\\';
                break;
            default:
                strValue += '\\';
                strValue += cNext;
        }
    }
    std::string strArg;
    size_t uiAt = 0;
    if (!strValue.empty() && strValue[0] == '"') {
        for (uiAt = 1; uiAt < strValue.size() && strValue[uiAt] != '"'; ++uiAt) {
            if (strValue[uiAt] == '\\' && uiAt + 1 < strValue.size()) {
                ++uiAt;
            }
            strArg += strValue[uiAt];
        }
    } else {
        strArg = strValue.substr(0, strValue.find_first_of(" \t"));
    }
    std::string strProgram;
    for (size_t i = 0; i < strArg.size(); ++i) {
        strProgram += strArg[i];
        if (strArg[i] == '%' && i + 1 < strArg.size() && strArg[i + 1] == '%') {
            ++i;
        }
    }
    return strProgram;
}

// The entry's text; false when it cannot be read (ENOENT left in errno for a missing entry,
// EINVAL for something other than a regular file). The options window asks on its own thread:
// opening a pipe put there by anyone would wait for a writer for good, and a device would never
// end, so the entry is opened without waiting and read only when it is a regular file.
bool readEntry(const std::string &strPath, std::string *pstrText) {
    int32_t iError = 0;
    const int32_t iFd = HostRegularFileOpen(strPath.c_str(), nullptr, &iError);
    if (iFd < 0) {
        errno = iError;
        return false;
    }
    char acChunk[4096];
    pstrText->clear();
    int64_t llRead = 0;
    while (pstrText->size() < kEntryMax &&
           (llRead = HostFdRead(iFd, acChunk, sizeof(acChunk))) > 0) {
        pstrText->append(acChunk, static_cast<size_t>(llRead));
    }
    iError = errno;
    (void)HostFdClose(iFd);
    errno = iError;
    return llRead >= 0;
}

// The new entry written beside the old one, flushed to the disk and renamed over it.
bool writeEntry(const std::string &strPath, const std::string &strText) {
    const std::string strTemp = strPath + ".new-" + std::to_string(getpid());
    const int iFd = open(strTemp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (iFd < 0) {
        return false;
    }
    size_t uiDone = 0;
    bool bOk = true;
    while (bOk && uiDone < strText.size()) {
        const ssize_t iWrote = write(iFd, strText.data() + uiDone, strText.size() - uiDone);
        if (iWrote > 0) {
            uiDone += static_cast<size_t>(iWrote);
        } else if (iWrote < 0 && errno != EINTR) {
            bOk = false;
        }
    }
    bOk = bOk && fsync(iFd) == 0;
    bOk = close(iFd) == 0 && bOk;
    bOk = bOk && rename(strTemp.c_str(), strPath.c_str()) == 0;
    if (!bOk) {
        (void)unlink(strTemp.c_str());
    }
    return bOk;
}

}  // namespace

int32_t HostRunValueSet(const char *pscName, const char *pscProgram) {
    if (!validName(pscName) || pscProgram == nullptr || pscProgram[0] != '/' ||
        !validUtf8(pscName) || !validUtf8(pscProgram)) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    std::string strExec;
    if (!execOf(pscProgram, &strExec)) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    // The name becomes the entry's Name too: one line of text.
    std::string strUnused;
    if (!execOf(pscName, &strUnused)) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    std::string strPath;
    if (!entryPath(pscName, &strPath) || !makeFolders(strPath.substr(0, strPath.rfind('/')))) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    // The name is a string value too: only its backslashes need the file format's escape.
    std::string strShown;
    for (const char cChar : std::string(pscName)) {
        strShown += cChar;
        if (cChar == '\\') {
            strShown += '\\';
        }
    }
    const std::string strText = "[Desktop Entry]\nType=Application\nName=" + strShown +
                                "\nExec=" + strExec + "\nTerminal=false\n";
    return writeEntry(strPath, strText) ? HOST_RUN_KEY_OK : runKeyFail(HOST_RUN_KEY_IO);
}

int32_t HostRunValueRemove(const char *pscName) {
    if (!validName(pscName)) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    std::string strPath;
    if (!entryPath(pscName, &strPath)) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    if (unlink(strPath.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    return HOST_RUN_KEY_OK;
}

int32_t HostRunValueGet(const char *pscName, char *pscBuf, uint32_t uiSize) {
    if (!validName(pscName) || pscBuf == nullptr || uiSize == 0) {
        return runKeyFail(HOST_RUN_KEY_INVALID);
    }
    pscBuf[0] = '\0';
    std::string strPath;
    if (!entryPath(pscName, &strPath)) {
        return runKeyFail(HOST_RUN_KEY_IO);
    }
    std::string strText;
    if (!readEntry(strPath, &strText)) {
        return runKeyFail(errno == ENOENT ? HOST_RUN_KEY_NOT_FOUND : HOST_RUN_KEY_IO);
    }
    // The keys of the main group; the user's switch-off (Hidden, or the GNOME session's own key)
    // counts as no entry.
    bool bInGroup = false;
    bool bOff = false;
    bool bHasExec = false;
    std::string strExec;
    size_t uiAt = 0;
    while (uiAt < strText.size()) {
        size_t uiEnd = strText.find('\n', uiAt);
        if (uiEnd == std::string::npos) {
            uiEnd = strText.size();
        }
        std::string strLine = strText.substr(uiAt, uiEnd - uiAt);
        uiAt = uiEnd + 1;
        if (!strLine.empty() && strLine.back() == '\r') {
            strLine.pop_back();
        }
        if (!strLine.empty() && strLine[0] == '[') {
            bInGroup = strLine == "[Desktop Entry]";
            continue;
        }
        if (!bInGroup) {
            continue;
        }
        const size_t uiEq = strLine.find('=');
        if (uiEq == std::string::npos) {
            continue;
        }
        std::string strKey = strLine.substr(0, uiEq);
        while (!strKey.empty() && strKey.back() == ' ') {
            strKey.pop_back();
        }
        std::string strValue = strLine.substr(uiEq + 1);
        strValue.erase(0, strValue.find_first_not_of(' '));
        if (strKey == "Exec") {
            strExec = strValue;
            bHasExec = true;
        } else if ((strKey == "Hidden" && strValue == "true") ||
                   (strKey == "X-GNOME-Autostart-enabled" && strValue == "false")) {
            bOff = true;
        }
    }
    // A NUL is no text: this store never writes one, and the program it would cut the value to
    // is not the one the entry names.
    if (bOff || !bHasExec || strExec.find('\0') != std::string::npos) {
        return runKeyFail(HOST_RUN_KEY_NOT_FOUND);
    }
    const std::string strProgram = programOf(strExec);
    if (strProgram.empty()) {
        return runKeyFail(HOST_RUN_KEY_NOT_FOUND);
    }
    if (strProgram.size() >= uiSize) {
        return runKeyFail(HOST_RUN_KEY_MORE_DATA);
    }
    std::memcpy(pscBuf, strProgram.c_str(), strProgram.size() + 1);
    return HOST_RUN_KEY_OK;
}
