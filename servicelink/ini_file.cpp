#include "servicelink/ini_file.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "host/host_file.h"
#include "platform/core/qel_format.h"
#include "platform/core/yrx_mem.h"
#include "servicelink/ddm_log.h"

namespace {

char g_acIniPath[INI_PATH_LEN];
char *g_pcIniImage = nullptr;
int32_t g_iIniImageLen = 0;

bool iniIsSpace(unsigned char c) {
    return std::isspace(c) != 0;
}

bool iniIsBreak(char c) {
    return c == '\r' || c == '\n' || c == '\0';
}

bool iniHasLineBreak(const char *pscText) {
    return pscText != nullptr && std::strpbrk(pscText, "\r\n") != nullptr;
}

uint32_t iniImageLen() {
    return static_cast<uint32_t>(g_iIniImageLen);
}

// Copies at most uiSize - 1 characters and terminates (nothing for a size of 0).
void iniCopyCut(char *pscDst, uint32_t uiSize, const char *pscSrc) {
    if (pscDst == nullptr || uiSize == 0) {
        return;
    }
    size_t uiLen = std::strlen(pscSrc);
    if (uiLen > uiSize - 1) {
        uiLen = uiSize - 1;
    }
    std::memmove(pscDst, pscSrc, uiLen);
    pscDst[uiLen] = '\0';
}

// The name of a section header's content, trimmed, in place.
char *iniSectionName(char *pscContent) {
    size_t uiLen = std::strlen(pscContent);
    pscContent[uiLen - 1] = '\0';  // the closing bracket
    char *pscName = pscContent + 1;
    IniTrim(pscName);
    return pscName;
}

// Replaces the file with the image whose bytes [uiCutFrom, uiCutTo) are replaced by the texts
// (null ones are skipped): 0, or 1 when it could not be written. The new file takes the old one's
// place only once it is whole on disk, so a crash or a full disk leaves the old file as it was.
uint32_t iniRewrite(uint32_t uiCutFrom, uint32_t uiCutTo, const char *const *ppscPieces,
                    uint32_t uiPieces) {
    constexpr uint32_t kMaxPieces = 8;
    HostFilePiece astPieces[kMaxPieces + 2];
    if (uiPieces > kMaxPieces) {
        return 1;
    }
    size_t uiCount = 0;
    astPieces[uiCount++] = {g_pcIniImage, uiCutFrom};
    for (uint32_t i = 0; i < uiPieces; ++i) {
        if (ppscPieces[i] != nullptr) {
            astPieces[uiCount++] = {ppscPieces[i], std::strlen(ppscPieces[i])};
        }
    }
    astPieces[uiCount++] = {g_pcIniImage + uiCutTo, iniImageLen() - uiCutTo};
    return HostFileReplace(g_acIniPath, astPieces, uiCount) == 0 ? 0 : 1;
}

// A new line written at the offset would join the line before it when that line has no break
// (only the last line of a file can lack one).
const char *iniBreakBefore(uint32_t uiOffset) {
    return (uiOffset > 0 && !iniIsBreak(g_pcIniImage[uiOffset - 1])) ? "\n" : nullptr;
}

// The first entry of a key within a section's lines.
struct IniEntryAt {
    IniLine stLine;        // the entry's line, split into key and value
    uint32_t uiStart;      // where its line begins
    uint32_t uiEnd;        // where its line's break begins
    uint32_t uiNext;       // where the next line begins
    const char *pscValue;  // its trimmed value, inside stLine
};

// Finds the key's entry in [uiFrom, uiTo).
bool iniFindEntryLine(const char *pscKey, uint32_t uiFrom, uint32_t uiTo, IniEntryAt *pstAt) {
    IniLine *pstLine = &pstAt->stLine;
    uint32_t uiPos = uiFrom;
    while (uiPos < uiTo) {
        uint32_t uiKind = IniParseLine(g_pcIniImage + uiPos, iniImageLen() - uiPos, pstLine);
        if (uiKind == INI_LINE_ENTRY) {
            char *pscKeyPart = nullptr;
            char *pscValuePart = nullptr;
            (void)IniSplitKeyValue(pstLine->acContent, &pscKeyPart, &pscValuePart);
            if (IniStrCaseCmp(pscKeyPart, pscKey) == 0) {
                pstAt->uiStart = uiPos;
                pstAt->uiEnd = uiPos + pstLine->uiLineEnd;
                pstAt->uiNext = uiPos + pstLine->uiNextStart;
                pstAt->pscValue = pscValuePart;
                return true;
            }
        }
        uiPos += pstLine->uiNextStart;
    }
    return false;
}

// Looks the key up in the image: true with the value (at most 1023 characters) when it is found
// with a non-empty value (an empty value counts as absent). Reads and writes find an entry the
// same way. The caller has checked the image and the key.
bool iniFindValue(const char *pscSection, const char *pscKey, char *pscValue) {
    uint32_t uiBody = 0;
    uint32_t uiInsert = 0;
    IniEntryAt stAt;
    if (IniFindSection(pscSection, &uiBody, &uiInsert) != 0 ||
        !iniFindEntryLine(pscKey, uiBody, uiInsert, &stAt) || stAt.pscValue[0] == '\0') {
        return false;
    }
    std::memcpy(pscValue, stAt.pscValue, std::strlen(stAt.pscValue) + 1);
    return true;
}

// The common part of the two string lookups.
uint32_t iniGetString(const char *pscSection, const char *pscKey, char *pscDst, uint32_t uiSize,
                      const char *pscDefault, bool bUnquote) {
    if (g_pcIniImage == nullptr || pscKey == nullptr) {
        if (pscDst != nullptr && uiSize > 0) {
            pscDst[0] = '\0';
        }
        return 0;
    }
    char acValue[INI_LINE_LEN];
    if (!iniFindValue(pscSection, pscKey, acValue)) {
        iniCopyCut(pscDst, uiSize, pscDefault != nullptr ? pscDefault : "");
        return 0;
    }
    const char *pscValue = acValue;
    size_t uiLen = std::strlen(acValue);
    if (bUnquote && uiLen >= 2 && (acValue[0] == '"' || acValue[0] == '\'') &&
        acValue[uiLen - 1] == acValue[0]) {
        acValue[uiLen - 1] = '\0';
        ++pscValue;
    }
    iniCopyCut(pscDst, uiSize, pscValue);
    return 1;
}

}  // namespace

void IniTrim(char *pscText) {
    if (pscText == nullptr) {
        return;
    }
    size_t uiLen = std::strlen(pscText);
    size_t uiFirst = 0;
    while (uiFirst < uiLen && iniIsSpace(static_cast<unsigned char>(pscText[uiFirst]))) {
        ++uiFirst;
    }
    while (uiLen > uiFirst && iniIsSpace(static_cast<unsigned char>(pscText[uiLen - 1]))) {
        --uiLen;
    }
    std::memmove(pscText, pscText + uiFirst, uiLen - uiFirst);
    pscText[uiLen - uiFirst] = '\0';
}

int32_t IniStrCaseCmp(const char *pscA, const char *pscB) {
    if (pscA == nullptr || pscB == nullptr) {
        return 1;
    }
    const unsigned char *a = reinterpret_cast<const unsigned char *>(pscA);
    const unsigned char *b = reinterpret_cast<const unsigned char *>(pscB);
    for (;; ++a, ++b) {
        int32_t iA = (*a >= 'A' && *a <= 'Z') ? *a - 'A' + 'a' : *a;
        int32_t iB = (*b >= 'A' && *b <= 'Z') ? *b - 'A' + 'a' : *b;
        if (iA != iB || iA == 0) {
            return iA - iB;
        }
    }
}

uint32_t IniParseLine(const char *pscPos, uint32_t uiLeft, IniLine *pstLine) {
    uint32_t i = 0;
    uint32_t uiBreaks = 0;
    uint32_t uiTrail = 0;
    bool bHasStart = false;
    uint32_t uiStart = 0;
    bool bNulEnded = false;
    while (i < uiLeft) {
        unsigned char c = static_cast<unsigned char>(pscPos[i]);
        bool bBreakChar = (c == '\r' || c == '\n');
        // The break after a line is at most two characters.
        if (uiBreaks >= 2 || (uiBreaks >= 1 && !bBreakChar)) {
            break;
        }
        if (c == '\0') {
            bNulEnded = true;
            ++i;
            break;
        }
        if (bBreakChar) {
            ++uiBreaks;
        } else if (iniIsSpace(c)) {
            ++uiTrail;
        } else {
            uiTrail = 0;
            if (!bHasStart) {
                bHasStart = true;
                uiStart = i;
            }
        }
        ++i;
    }
    pstLine->uiNextStart = i;
    // A NUL is the line's break: it is kept with whatever follows when the line is replaced.
    pstLine->uiLineEnd = bNulEnded ? i - 1 : i - uiBreaks;
    pstLine->acContent[0] = '\0';
    if (!bHasStart) {
        pstLine->uiKind = INI_LINE_BLANK;
        return pstLine->uiKind;
    }
    uint32_t uiContentLen = pstLine->uiLineEnd - uiTrail - uiStart;
    if (uiContentLen > INI_LINE_LEN - 1) {
        pstLine->uiKind = INI_LINE_OTHER;
        return pstLine->uiKind;
    }
    std::memcpy(pstLine->acContent, pscPos + uiStart, uiContentLen);
    pstLine->acContent[uiContentLen] = '\0';
    if (pstLine->acContent[0] == '[' && pstLine->acContent[uiContentLen - 1] == ']') {
        pstLine->uiKind = INI_LINE_SECTION;
    } else if (std::strchr(pstLine->acContent, '=') != nullptr) {
        pstLine->uiKind = INI_LINE_ENTRY;
    } else {
        pstLine->uiKind = INI_LINE_OTHER;
    }
    return pstLine->uiKind;
}

uint32_t IniSplitKeyValue(char *pscContent, char **ppscKey, char **ppscValue) {
    char *pscEqual = (pscContent != nullptr) ? std::strchr(pscContent, '=') : nullptr;
    if (pscEqual == nullptr) {
        return 1;
    }
    *pscEqual = '\0';
    IniTrim(pscContent);
    IniTrim(pscEqual + 1);
    *ppscKey = pscContent;
    *ppscValue = pscEqual + 1;
    return 0;
}

uint32_t IniFindSection(const char *pscSection, uint32_t *puiBody, uint32_t *puiInsert) {
    if (g_pcIniImage == nullptr) {
        return 1;
    }
    bool bFound = false;
    uint32_t uiBody = 0;
    uint32_t uiInsert = 0;
    uint32_t uiPos = 0;
    const uint32_t uiLen = iniImageLen();
    IniLine stLine;
    while (uiPos < uiLen) {
        uint32_t uiKind = IniParseLine(g_pcIniImage + uiPos, uiLen - uiPos, &stLine);
        uint32_t uiNext = uiPos + stLine.uiNextStart;
        if (uiKind == INI_LINE_SECTION) {
            if (bFound || pscSection == nullptr) {
                break;
            }
            if (IniStrCaseCmp(iniSectionName(stLine.acContent), pscSection) == 0) {
                bFound = true;
                uiBody = uiNext;
                uiInsert = uiNext;
            }
        } else if (uiKind == INI_LINE_ENTRY) {
            if (pscSection == nullptr && !bFound) {
                bFound = true;
                uiBody = uiPos;
            }
            if (bFound) {
                uiInsert = uiNext;
            }
        } else if (uiKind == INI_LINE_BLANK && bFound) {
            uiInsert = uiNext;
        }
        uiPos = uiNext;
    }
    if (!bFound) {
        return 1;
    }
    if (puiBody != nullptr) {
        *puiBody = uiBody;
    }
    if (puiInsert != nullptr) {
        *puiInsert = uiInsert;
    }
    return 0;
}

void IniUnload(void) {
    if (g_pcIniImage != nullptr) {
        (void)QEL_Free(g_pcIniImage);
        g_pcIniImage = nullptr;
    }
    g_iIniImageLen = 0;
}

uint32_t IniLoad(const char *pscPath) {
    // The path may be the stored one itself (a reload after a change).
    char acPath[INI_PATH_LEN];
    bool bPathOk = pscPath != nullptr && std::memchr(pscPath, '\0', INI_PATH_LEN) != nullptr;
    if (bPathOk) {
        std::memcpy(acPath, pscPath, std::strlen(pscPath) + 1);
    }
    IniUnload();
    if (!bPathOk) {
        g_acIniPath[0] = '\0';
        return 1;
    }
    std::memcpy(g_acIniPath, acPath, std::strlen(acPath) + 1);

    // Only a regular file, opened without waiting: a pipe would hold the program before its first
    // window, a device never end. A missing file is the usual case and needs no line.
    int32_t iErr = 0;
    const int32_t iFd = HostRegularFileOpen(g_acIniPath, nullptr, &iErr);
    if (iFd < 0) {
        if (iErr == EINVAL) {
            (void)DdmLogPrint(DDM_LOG_MOD_CPFM, DDM_LOG_WARN,
                              "[ini load failed][reason:%s is no regular file]", g_acIniPath);
        } else if (iErr != ENOENT) {
            (void)DdmLogPrint(DDM_LOG_MOD_CPFM, DDM_LOG_WARN,
                              "[ini load failed][reason:%s cannot be opened, errno %d]",
                              g_acIniPath, static_cast<int>(iErr));
        }
        return 1;
    }
    // The size of the file that was opened, not of whatever the path names a moment later.
    uint64_t ullSize = 0;
    if (HostFdSizeGet(iFd, &ullSize) != 0 || ullSize > INI_FILE_MAX) {
        (void)HostFdClose(iFd);
        (void)DdmLogPrint(DDM_LOG_MOD_CPFM, DDM_LOG_WARN,
                          "[ini load failed][reason:%s is larger than %u bytes]", g_acIniPath,
                          static_cast<unsigned>(INI_FILE_MAX));
        return 1;
    }
    const size_t uiSize = static_cast<size_t>(ullSize);
    char *pcImage = static_cast<char *>(QEL_Malloc(0, uiSize + 1));
    if (pcImage == nullptr) {
        (void)HostFdClose(iFd);
        return 1;
    }
    std::memset(pcImage, 0, uiSize + 1);
    // A file that grows meanwhile is read up to the size it had; one that shrinks, to its end.
    size_t uiRead = 0;
    int64_t llGot = 1;
    while (uiRead < uiSize && llGot > 0) {
        llGot = HostFdRead(iFd, pcImage + uiRead, uiSize - uiRead);
        uiRead += llGot > 0 ? static_cast<size_t>(llGot) : 0;
    }
    (void)HostFdClose(iFd);
    if (llGot < 0) {
        (void)QEL_Free(pcImage);
        (void)DdmLogPrint(DDM_LOG_MOD_CPFM, DDM_LOG_WARN,
                          "[ini load failed][reason:%s cannot be read]", g_acIniPath);
        return 1;
    }
    g_pcIniImage = pcImage;
    g_iIniImageLen = static_cast<int32_t>(uiRead);
    return 0;
}

uint32_t IniGetString(const char *pscSection, const char *pscKey, char *pscDst, uint32_t uiSize,
                      const char *pscDefault) {
    return iniGetString(pscSection, pscKey, pscDst, uiSize, pscDefault, false);
}

uint32_t IniGetStringUnquoted(const char *pscSection, const char *pscKey, char *pscDst,
                              uint32_t uiSize, const char *pscDefault) {
    return iniGetString(pscSection, pscKey, pscDst, uiSize, pscDefault, true);
}

int32_t IniGetInt(const char *pscSection, const char *pscKey, int32_t iDefault) {
    char acValue[INI_NUMBER_LEN];
    if (IniGetString(pscSection, pscKey, acValue, sizeof(acValue), nullptr) == 0) {
        return iDefault;
    }
    long lValue = std::strtol(acValue, nullptr, 0);
    // A 32-bit conversion saturates at the ends of its range.
    if (lValue > INT32_MAX) {
        return INT32_MAX;
    }
    if (lValue < INT32_MIN) {
        return INT32_MIN;
    }
    return static_cast<int32_t>(lValue);
}

double IniGetFloat(const char *pscSection, const char *pscKey, double dDefault) {
    char acValue[INI_NUMBER_LEN];
    if (IniGetString(pscSection, pscKey, acValue, sizeof(acValue), nullptr) == 0) {
        return dDefault;
    }
    return std::trunc(std::strtod(acValue, nullptr));
}

uint32_t IniSetString(const char *pscSection, const char *pscKey, const char *pscValue) {
    if (g_pcIniImage == nullptr || pscKey == nullptr) {
        return 0;
    }
    // A line break would split the entry into lines of its own; an "=" in the key would make it
    // read back as another key.
    if (iniHasLineBreak(pscSection) || iniHasLineBreak(pscKey) || iniHasLineBreak(pscValue) ||
        std::strchr(pscKey, '=') != nullptr) {
        return 0;
    }
    uint32_t uiBody = 0;
    uint32_t uiInsert = 0;
    uint32_t uiFailed = 1;
    if (IniFindSection(pscSection, &uiBody, &uiInsert) != 0) {
        if (pscValue == nullptr) {
            return 0;  // nothing to delete
        }
        if (pscSection == nullptr) {
            // The leading section has no entries yet: it begins the file.
            const char *apscPieces[] = {pscKey, " = ", pscValue, "\n"};
            uiFailed = iniRewrite(0, 0, apscPieces, 4);
        } else {
            // "GLOBAL" and its leading parts (the empty name too) get no blank line before them.
            size_t uiNameLen = std::strlen(pscSection);
            bool bGlobal = std::strncmp(pscSection, "GLOBAL", uiNameLen) == 0;
            const char *apscPieces[] = {iniBreakBefore(iniImageLen()),
                                        bGlobal ? "[" : "\n[",
                                        pscSection,
                                        "]\n",
                                        pscKey,
                                        " = ",
                                        pscValue,
                                        "\n"};
            uiFailed = iniRewrite(iniImageLen(), iniImageLen(), apscPieces, 8);
        }
    } else {
        IniEntryAt stAt;
        if (iniFindEntryLine(pscKey, uiBody, uiInsert, &stAt)) {
            if (pscValue != nullptr) {
                // The old line's break and everything after it stay.
                const char *apscPieces[] = {pscKey, " = ", pscValue};
                uiFailed = iniRewrite(stAt.uiStart, stAt.uiEnd, apscPieces, 3);
            } else {
                uiFailed = iniRewrite(stAt.uiStart, stAt.uiNext, nullptr, 0);
            }
        } else {
            if (pscValue == nullptr) {
                return 0;
            }
            const char *apscPieces[] = {iniBreakBefore(uiInsert), pscKey, " = ", pscValue, "\n"};
            uiFailed = iniRewrite(uiInsert, uiInsert, apscPieces, 5);
        }
    }
    if (uiFailed != 0) {
        return 0;  // the file and the image are as they were
    }
    (void)IniLoad(g_acIniPath);
    return 1;
}

uint32_t IniSetInt(const char *pscSection, const char *pscKey, int32_t iValue, int32_t iBase) {
    char acValue[INI_NUMBER_LEN];
    uint32_t uiBits = static_cast<uint32_t>(iValue);
    if (iBase == 8) {
        (void)QEL_sprintf_s(acValue, sizeof(acValue), "0%o", uiBits);
    } else if (iBase == 16) {
        (void)QEL_sprintf_s(acValue, sizeof(acValue), "0x%x", uiBits);
    } else {
        (void)QEL_sprintf_s(acValue, sizeof(acValue), "%d", iValue);
    }
    return IniSetString(pscSection, pscKey, acValue);
}

uint32_t IniGetLogLevel(const char *pscPath, int32_t *piLevel) {
    if (pscPath == nullptr || piLevel == nullptr) {
        (void)DdmLogPrint(DDM_LOG_MOD_CPFM, DDM_LOG_ERROR, "[Input NULL Pointer][Line :%d]", 376);
        return 1;
    }
    (void)IniLoad(pscPath);  // an unreadable file gives the default level
    *piLevel = IniGetInt("GLOBAL", "ClientLogLevel", 1);
    IniUnload();
    return 0;
}
