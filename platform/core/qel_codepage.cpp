/*
 * Converts text between UTF-8, UCS-2 (16-bit units stored low byte first) and GBK, and also parses
 * and formats IPv4, IPv6, hexadecimal and integer text. GBK to Unicode finds a pair in the
 * generated table by an index computed from the two bytes; Unicode to GBK reads a 64K-entry direct
 * index built on first use. The two top-level conversions run in two stages through a work buffer
 * (UTF-8 to UCS-2 to GBK, and GBK to UCS-2 to UTF-8), and qelCpSecondStage allocates the result,
 * zero-fills its tail and frees the work buffer. Once past their argument checks, the step
 * functions report the output written so far even when they fail.
 */
#include "platform/core/qel_codepage.h"

#include <cstring>

#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"
#include "platform/core/qel_gbk_table.h"
#include "platform/core/yrx_mem.h"

// The top-level conversions hand a uint16_t work buffer to the byte-measured steps, which read
// and write UCS-2 low byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "UCS-2 buffers are little-endian");

namespace {

constexpr uint32_t kOk = 0;
constexpr uint32_t kFail = 1;

constexpr uint8_t kGbkLeadFirst = 0x81;
constexpr uint8_t kGbkLeadLast = 0xFE;
constexpr uint8_t kGbkTrailFirst = 0x40;
constexpr uint8_t kGbkTrailLast = 0xFE;
constexpr uint8_t kGbkTrailGap = 0x7F;
constexpr uint32_t kGbkTrailsPerLead = 190;  // 0x40..0xFE without 0x7F
static_assert(QEL_GBK_PAIR_NUM == (kGbkLeadLast - kGbkLeadFirst + 1) * kGbkTrailsPerLead,
              "the GBK table has one pair per two-byte code");

// Largest input the top-level conversions take: their buffers are 2 x length + 1 bytes.
constexpr uint32_t kMaxTopLevelLen = 0x7FFFFFFEu / 2;

// The GBK table holds every two-byte code once, in order (its generator and the tests check
// that), so a valid code's pair sits at an index computed from its two bytes.
uint16_t qelGbkLookup(uint8_t ucLead, uint8_t ucTrail) {
    if (ucLead < kGbkLeadFirst || ucLead > kGbkLeadLast || ucTrail < kGbkTrailFirst ||
        ucTrail > kGbkTrailLast || ucTrail == kGbkTrailGap) {
        // 0 means no mapping: QEL_GbkToUnicode fails on it, so an out-of-range lead or trail byte
        // ends a conversion.
        return 0;
    }
    // Trails above 0x7F move down one place to close the gap: lead 0x81 with trail 0x7E gives
    // index 62, and with trail 0x80 gives (0x80 - 0x40) - 1 = 63.
    uint32_t uiIndex = (ucLead - kGbkLeadFirst) * kGbkTrailsPerLead + (ucTrail - kGbkTrailFirst) -
                       (ucTrail > kGbkTrailGap ? 1 : 0);
    return g_astQelGbkToUnicode[uiIndex].usValue;
}

// Unicode to GBK by direct index: built once from the sorted table (so the answers are the
// table's), it turns the conversion's per-character binary search into one load.
const uint16_t *qelUnicodeIndex() {
    // Zero-initialised as a static, so every code point the table does not list stays 0, which
    // QEL_UnicodeToGbk treats as unconvertible.
    static uint16_t s_ausIndex[0x10000];
    // The lambda runs once, on the first call, as C++ guarantees for a function-local static;
    // later calls only return the array.
    static const bool s_bBuilt = [] {
        for (uint32_t i = 0; i < QEL_GBK_PAIR_NUM; ++i) {
            s_ausIndex[g_astQelUnicodeToGbk[i].usKey] = g_astQelUnicodeToGbk[i].usValue;
        }
        return true;
    }();
    (void)s_bBuilt;
    return s_ausIndex;
}

bool qelIsContinuation(uint8_t ucByte) {
    return (ucByte & 0xC0) == 0x80;
}

void *qelCpAlloc(uint32_t uiSize) {
    return QEL_Malloc(0, uiSize);
}

// The caller's result is zero-filled beyond the text: only the bytes not written are cleared,
// the work buffers are overwritten before they are read.
void qelCpZeroTail(char *pscOut, uint32_t uiUsed, uint32_t uiSize) {
    // uiUsed must not exceed uiSize; qelCpSecondStage passes a size one past the output capacity,
    // so at least one terminating zero is written.
    std::memset(pscOut + uiUsed, 0, uiSize - uiUsed);
}

void qelCpRelease(void *pvBlock) {
    if (pvBlock != nullptr) {
        (void)QEL_Free(pvBlock);
    }
}

// The second stage of a two-stage conversion, after the first filled the work buffer with
// uiFirst's result: fnSecond(out, &outLen) converts into a new buffer of uiOutCap bytes and a
// terminator. The work buffer is freed either way; on success the new buffer is handed over.
template <typename F>
uint32_t qelCpSecondStage(void *pvWork, uint32_t uiFirst, uint32_t uiOutCap, F fnSecond,
                          char **ppscOut, uint32_t *puiOutLen) {
    uint32_t uiResult = uiFirst;
    char *pscOut = nullptr;
    uint32_t uiOutLen = 0;
    // When the first stage failed, nothing is allocated and only the work buffer is freed.
    if (uiResult == kOk) {
        // One byte more than the capacity leaves room for the terminator written by qelCpZeroTail.
        pscOut = static_cast<char *>(qelCpAlloc(uiOutCap + 1));
        uiResult = (pscOut == nullptr) ? kFail : fnSecond(pscOut, &uiOutLen);
        if (uiResult == kOk) {
            qelCpZeroTail(pscOut, uiOutLen, uiOutCap + 1);
        }
    }
    qelCpRelease(pvWork);
    // On failure the caller's *ppscOut and *puiOutLen are left unchanged.
    if (uiResult != kOk) {
        qelCpRelease(pscOut);
        return kFail;
    }
    *ppscOut = pscOut;
    *puiOutLen = uiOutLen;
    return kOk;
}

}  // namespace

// The high byte is the lead and the low byte the trail: 0x8140 gives lead 0x81 and trail 0x40,
// which is index 0. A value below 0x8100 has a lead below 0x81 and yields 0.
uint16_t QEL_GetUnicodeByGbk(uint32_t uiGbk) {
    if (uiGbk > 0xFFFFu) {
        return 0;
    }
    return qelGbkLookup(static_cast<uint8_t>(uiGbk >> 8), static_cast<uint8_t>(uiGbk & 0xFF));
}

uint16_t QEL_GetGbkByUnicode(uint32_t uiUnicode) {
    if (uiUnicode > 0xFFFFu) {
        return 0;
    }
    return qelUnicodeIndex()[uiUnicode];
}

uint32_t QEL_Utf8ToUcs2(const char *pscSrc, uint32_t uiSrcLen, uint16_t *pusDst,
                        uint32_t uiDstUnits, uint32_t *puiOutUnits) {
    // 2ull keeps the product from wrapping. This check rejects only buffers smaller than half the
    // input; the check inside the loop still fails when mostly-ASCII input needs more units.
    if (pscSrc == nullptr || pusDst == nullptr || puiOutUnits == nullptr ||
        2ull * uiDstUnits < uiSrcLen) {
        return kFail;
    }
    const uint8_t *pucSrc = reinterpret_cast<const uint8_t *>(pscSrc);
    uint32_t uiPos = 0;
    uint32_t uiUnits = 0;
    uint32_t uiResult = kOk;
    while (uiPos < uiSrcLen) {
        uint8_t ucFirst = pucSrc[uiPos];
        // A NUL byte produces no unit; it is skipped.
        if (ucFirst == 0) {
            ++uiPos;
            continue;
        }
        uint32_t uiUnit;
        uint32_t uiSeqLen;
        if (ucFirst < 0x80) {
            uiUnit = ucFirst;
            uiSeqLen = 1;
        } else if ((ucFirst & 0xE0) == 0xC0) {
            // uiPos < uiSrcLen inside the loop, so the subtraction cannot wrap.
            if (uiSrcLen - uiPos < 2 || !qelIsContinuation(pucSrc[uiPos + 1])) {
                uiResult = kFail;
                break;
            }
            // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
            uiUnit = ((ucFirst & 0x1Fu) << 6) | (pucSrc[uiPos + 1] & 0x3Fu);
            uiSeqLen = 2;
            // For example C1 BF decodes to 0x7F, which also fits in one byte, so it is rejected.
            if (uiUnit < 0x80) {  // overlong
                uiResult = kFail;
                break;
            }
        } else if ((ucFirst & 0xF0) == 0xE0) {
            if (uiSrcLen - uiPos < 3 || !qelIsContinuation(pucSrc[uiPos + 1]) ||
                !qelIsContinuation(pucSrc[uiPos + 2])) {
                uiResult = kFail;
                break;
            }
            // E4 B8 AD gives 0x4000 | (0x38 << 6) | 0x2D = 0x4E2D.
            uiUnit = ((ucFirst & 0x0Fu) << 12) | ((pucSrc[uiPos + 1] & 0x3Fu) << 6) |
                     (pucSrc[uiPos + 2] & 0x3Fu);
            uiSeqLen = 3;
            // Overlong forms and surrogate halves are not characters.
            if (uiUnit < 0x800 || (uiUnit >= 0xD800 && uiUnit <= 0xDFFF)) {
                uiResult = kFail;
                break;
            }
        } else {
            // A stray continuation byte, or the lead of a character beyond the BMP.
            uiResult = kFail;
            break;
        }
        // Checked after decoding, so a full buffer fails only when another character is still left
        // to write.
        if (uiUnits >= uiDstUnits) {
            uiResult = kFail;  // never cut the text short silently
            break;
        }
        pusDst[uiUnits++] = static_cast<uint16_t>(uiUnit);
        uiPos += uiSeqLen;
    }
    *puiOutUnits = uiUnits;
    return uiResult;
}

uint32_t QEL_Ucs2ToUtf8(const uint16_t *pusSrc, uint32_t uiSrcUnits, char *pscDst,
                        uint32_t uiDstLen, uint32_t *puiOutLen) {
    if (pusSrc == nullptr || pscDst == nullptr || puiOutLen == nullptr ||
        uiDstLen < 3ull * uiSrcUnits) {
        return kFail;
    }
    uint8_t *pucDst = reinterpret_cast<uint8_t *>(pscDst);
    uint32_t uiLen = 0;
    for (uint32_t i = 0; i < uiSrcUnits; ++i) {
        uint32_t uiUnit = pusSrc[i];
        if (uiUnit < 0x80) {
            pucDst[uiLen++] = static_cast<uint8_t>(uiUnit);
        } else if (uiUnit < 0x800) {
            // 0xE9 becomes C3 A9, the reverse of the decoding in QEL_Utf8ToUcs2.
            pucDst[uiLen++] = static_cast<uint8_t>(0xC0 | (uiUnit >> 6));
            pucDst[uiLen++] = static_cast<uint8_t>(0x80 | (uiUnit & 0x3F));
        } else {
            // Every unit from 0x800 up takes this three-byte form, with no check for surrogate
            // halves.
            pucDst[uiLen++] = static_cast<uint8_t>(0xE0 | (uiUnit >> 12));
            pucDst[uiLen++] = static_cast<uint8_t>(0x80 | ((uiUnit >> 6) & 0x3F));
            pucDst[uiLen++] = static_cast<uint8_t>(0x80 | (uiUnit & 0x3F));
        }
    }
    *puiOutLen = uiLen;
    return kOk;
}

uint32_t QEL_GbkToUnicode(const char *pscSrc, uint32_t uiSrcLen, uint8_t *pucDst, uint32_t uiDstLen,
                          uint32_t *puiOutLen) {
    if (pscSrc == nullptr || pucDst == nullptr || puiOutLen == nullptr) {
        return kFail;
    }
    const uint8_t *pucSrc = reinterpret_cast<const uint8_t *>(pscSrc);
    uint32_t uiPos = 0;
    uint32_t uiLen = 0;
    uint32_t uiResult = kOk;
    while (uiPos < uiSrcLen) {
        uint8_t ucByte = pucSrc[uiPos];
        uint32_t uiUnit;
        // Bytes below 0x80 pass through as units; any other byte starts a two-byte code, and the
        // lookup rejects 0x80 and 0xFF as leads.
        if (ucByte < 0x80) {
            uiUnit = ucByte;
            uiPos += 1;
        } else {
            if (uiSrcLen - uiPos < 2) {  // a lead byte with nothing after it
                uiResult = kFail;
                break;
            }
            uiUnit = qelGbkLookup(ucByte, pucSrc[uiPos + 1]);
            if (uiUnit == 0) {
                uiResult = kFail;
                break;
            }
            uiPos += 2;
        }
        // uiLen never exceeds uiDstLen, so the subtraction cannot wrap.
        if (uiDstLen - uiLen < 2) {
            uiResult = kFail;
            break;
        }
        // Low byte first, matching the byte order in the static_assert.
        pucDst[uiLen] = static_cast<uint8_t>(uiUnit & 0xFF);
        pucDst[uiLen + 1] = static_cast<uint8_t>(uiUnit >> 8);
        uiLen += 2;
    }
    *puiOutLen = uiLen;
    return uiResult;
}

uint32_t QEL_UnicodeToGbk(const uint8_t *pucSrc, uint32_t uiSrcLen, char *pscDst, uint32_t uiDstLen,
                          uint32_t *puiOutLen) {
    if (pucSrc == nullptr || pscDst == nullptr || puiOutLen == nullptr) {
        return kFail;
    }
    uint8_t *pucDst = reinterpret_cast<uint8_t *>(pscDst);
    const uint16_t *pusIndex = qelUnicodeIndex();
    uint32_t uiLen = 0;
    // An odd byte count fails before anything is written, and *puiOutLen is set to 0.
    uint32_t uiResult = (uiSrcLen % 2 == 0) ? kOk : kFail;
    for (uint32_t uiPos = 0; uiResult == kOk && uiPos < uiSrcLen; uiPos += 2) {
        // The byte count is even here, so uiPos + 1 is always inside the input.
        uint32_t uiUnit = pucSrc[uiPos] | (static_cast<uint32_t>(pucSrc[uiPos + 1]) << 8);
        if (uiUnit < 0x80) {
            if (uiDstLen - uiLen < 1) {
                uiResult = kFail;
                break;
            }
            pucDst[uiLen++] = static_cast<uint8_t>(uiUnit);
            continue;
        }
        // Only non-ASCII units reach the index; a 0 entry means the code point has no GBK code.
        uint32_t uiGbk = pusIndex[uiUnit];
        if (uiGbk == 0 || uiDstLen - uiLen < 2) {
            uiResult = kFail;
            break;
        }
        // The lead byte goes out first.
        pucDst[uiLen++] = static_cast<uint8_t>(uiGbk >> 8);
        pucDst[uiLen++] = static_cast<uint8_t>(uiGbk & 0xFF);
    }
    *puiOutLen = uiLen;
    return uiResult;
}

uint32_t QEL_Utf8ToGbk(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut, uint32_t *puiOutLen) {
    if (pscSrc == nullptr || ppscOut == nullptr || puiOutLen == nullptr || *ppscOut != nullptr ||
        uiSrcLen == 0 || uiSrcLen > kMaxTopLevelLen) {
        return kFail;
    }
    // 2 x len bytes hold uiSrcLen units, one per input byte, which is the most UTF-8 can yield;
    // kMaxTopLevelLen keeps 2 x len + 1 within 32 bits.
    uint16_t *pusWork = static_cast<uint16_t *>(qelCpAlloc(2 * uiSrcLen));
    if (pusWork == nullptr) {
        return kFail;
    }
    uint32_t uiUnits = 0;
    const uint32_t uiFirst = QEL_Utf8ToUcs2(pscSrc, uiSrcLen, pusWork, uiSrcLen, &uiUnits);
    // A GBK code takes at most 2 bytes per unit, so 2 x uiUnits bytes are enough.
    return qelCpSecondStage(
        pusWork, uiFirst, 2 * uiUnits,
        [pusWork, uiUnits](char *pscOut, uint32_t *puiOutLen) {
            return QEL_UnicodeToGbk(reinterpret_cast<const uint8_t *>(pusWork), 2 * uiUnits, pscOut,
                                    2 * uiUnits, puiOutLen);
        },
        ppscOut, puiOutLen);
}

uint32_t QEL_GbkToUtf8(const char *pscSrc, uint32_t uiSrcLen, char **ppscOut, uint32_t *puiOutLen) {
    if (pscSrc == nullptr || ppscOut == nullptr || puiOutLen == nullptr || *ppscOut != nullptr ||
        uiSrcLen > kMaxTopLevelLen) {
        return kFail;
    }
    // Empty input succeeds without allocating; *ppscOut stays null and *puiOutLen is not written,
    // whereas QEL_Utf8ToGbk rejects empty input.
    if (uiSrcLen == 0) {
        return kOk;
    }
    // Each input byte yields at most one 2-byte unit.
    uint8_t *pucWork = static_cast<uint8_t *>(qelCpAlloc(2 * uiSrcLen));
    if (pucWork == nullptr) {
        return kFail;
    }
    uint32_t uiBytes = 0;
    const uint32_t uiFirst = QEL_GbkToUnicode(pscSrc, uiSrcLen, pucWork, 2 * uiSrcLen, &uiBytes);
    // Each unit needs at most 3 bytes; 2 bytes of units give room for 4.
    return qelCpSecondStage(
        pucWork, uiFirst, 2 * uiBytes,
        [pucWork, uiBytes](char *pscOut, uint32_t *puiOutLen) {
            return QEL_Ucs2ToUtf8(reinterpret_cast<const uint16_t *>(pucWork), uiBytes / 2, pscOut,
                                  2 * uiBytes, puiOutLen);
        },
        ppscOut, puiOutLen);
}

char *QEL_IpToStr(uint32_t uiAddr, char *pscBuf) {
    if (pscBuf == nullptr) {
        return pscBuf;
    }
    (void)QEL_snprintf_s(pscBuf, 16, 15, "%u.%u.%u.%u", (uiAddr >> 24) & 0xFFu,
                         (uiAddr >> 16) & 0xFFu, (uiAddr >> 8) & 0xFFu, uiAddr & 0xFFu);
    return pscBuf;
}

int32_t QEL_StrToIpv4(const char *pscText, uint32_t *puiAddr) {
    if (pscText == nullptr || puiAddr == nullptr) {
        return -1;
    }
    size_t uiLen = std::strlen(pscText);
    // A digit at each end rules out leading and trailing dots, so every part is checked below.
    if (uiLen == 0 || pscText[0] < '0' || pscText[0] > '9' || pscText[uiLen - 1] < '0' ||
        pscText[uiLen - 1] > '9') {
        return -1;
    }
    uint32_t uiAddr = 0;
    uint32_t uiPart = 0;
    uint32_t uiDots = 0;
    bool bPrevDot = false;
    for (size_t i = 0; i < uiLen; ++i) {
        char c = pscText[i];
        if (c >= '0' && c <= '9') {
            uiPart = uiPart * 10 + static_cast<uint32_t>(c - '0');
            // The limit is checked digit by digit, so the value cannot overflow; leading zeros are
            // accepted, so "010" reads as 10.
            if (uiPart > 255) {
                return -1;
            }
            bPrevDot = false;
        } else if (c == '.') {
            // Two dots in a row would leave an empty part.
            if (bPrevDot || ++uiDots > 3) {
                return -1;
            }
            uiAddr = (uiAddr << 8) + uiPart;
            uiPart = 0;
            bPrevDot = true;
        } else {
            return -1;
        }
    }
    if (uiDots != 3) {
        return -1;
    }
    *puiAddr = (uiAddr << 8) + uiPart;
    return 0;
}

int32_t QEL_IsHexDigit(int32_t iChar) {
    return ((iChar >= '0' && iChar <= '9') || (iChar >= 'a' && iChar <= 'f') ||
            (iChar >= 'A' && iChar <= 'F'))
               ? 1
               : 0;
}

int32_t QEL_HexStrToUl(const char *pscText, uint32_t *puiValue) {
    if (pscText == nullptr || puiValue == nullptr) {
        return -1;
    }
    unsigned int uiValue = 0;
    if (QEL_sscanf_s(pscText, "%x", &uiValue) != 1) {
        *puiValue = 0;
        // The output is zeroed when no hexadecimal number is read.
        return -1;
    }
    *puiValue = uiValue;
    return 0;
}

char *QEL_StrTrimBlank(char *pscText) {
    if (pscText == nullptr || pscText[0] == '\0') {
        return pscText;
    }
    size_t uiLen = std::strlen(pscText);
    while (uiLen > 0 && (pscText[uiLen - 1] == ' ' || pscText[uiLen - 1] == '\t')) {
        // Trailing blanks are cut in place; leading ones are only stepped over, so the pointer
        // returned can lie past the caller's.
        pscText[--uiLen] = '\0';
    }
    while (*pscText == ' ' || *pscText == '\t') {
        ++pscText;
    }
    return pscText;
}

int32_t QEL_Inet6Pton(const char *pscText, uint16_t *pusGroups) {
    constexpr size_t kMaxText = 39;
    constexpr uint32_t kGroups = 8;
    if (pscText == nullptr || pusGroups == nullptr) {
        return -1;
    }
    size_t uiLen = std::strlen(pscText);
    // 39 is 8 groups of 4 digits plus 7 colons. The length is checked before trimming, so
    // surrounding blanks count toward it.
    if (uiLen < 2 || uiLen > kMaxText) {
        return -1;
    }
    char acBuf[kMaxText + 1];
    // The copy includes the terminator, and QEL_StrTrimBlank writes into the copy, never into the
    // caller's text.
    std::memcpy(acBuf, pscText, uiLen + 1);
    const char *pscText6 = QEL_StrTrimBlank(acBuf);

    uint16_t ausParsed[kGroups] = {};
    uint32_t uiCount = 0;      // groups with digits
    int32_t iCompressAt = -1;  // number of groups before "::"
    const char *p = pscText6;
    if (p[0] == ':') {
        if (p[1] != ':') {
            return -1;  // a single leading ':'
        }
        // A leading "::" puts the compressed run before every group; "::" alone means all zeros.
        iCompressAt = 0;
        p += 2;
        if (*p == '\0') {
            std::memset(pusGroups, 0, kGroups * sizeof(uint16_t));
            return 0;
        }
    }
    for (;;) {
        // One group of 1 to 4 hexadecimal digits.
        uint32_t uiDigits = 0;
        uint32_t uiValue = 0;
        // Digits are counted before any value is read, so a fifth digit fails here.
        while (QEL_IsHexDigit(p[uiDigits]) != 0) {
            if (++uiDigits > 4) {
                return -1;
            }
        }
        // A ninth group is rejected before it could overflow ausParsed.
        if (uiDigits == 0 || uiCount == kGroups) {
            return -1;
        }
        // The zero fill ends the copied digits with a terminator for QEL_HexStrToUl.
        char acGroup[5] = {};
        std::memcpy(acGroup, p, uiDigits);
        if (QEL_HexStrToUl(acGroup, &uiValue) != 0) {
            return -1;
        }
        ausParsed[uiCount++] = static_cast<uint16_t>(uiValue);
        p += uiDigits;
        if (*p == '\0') {
            break;
        }
        if (*p != ':') {
            return -1;
        }
        ++p;
        if (*p == ':') {
            if (iCompressAt >= 0) {
                return -1;  // "::" twice
            }
            // The "::" stands where the groups parsed so far end.
            iCompressAt = static_cast<int32_t>(uiCount);
            ++p;
            if (*p == '\0') {
                break;
            }
        } else if (*p == '\0') {
            return -1;  // a single trailing ':'
        }
    }
    // Without "::" exactly 8 groups are needed; with it at most 7, because it stands for at least
    // one zero group.
    if (iCompressAt < 0 ? uiCount != kGroups : uiCount > kGroups - 1) {
        return -1;
    }
    std::memset(pusGroups, 0, kGroups * sizeof(uint16_t));
    uint32_t uiBefore = iCompressAt < 0 ? uiCount : static_cast<uint32_t>(iCompressAt);
    for (uint32_t i = 0; i < uiBefore; ++i) {
        pusGroups[i] = ausParsed[i];
    }
    uint32_t uiAfter = uiCount - uiBefore;
    for (uint32_t i = 0; i < uiAfter; ++i) {
        // Groups after "::" align to the end: "fe80::1" parses [fe80, 1] with iCompressAt 1,
        // giving pusGroups[0] = 0xfe80 and pusGroups[7] = 1.
        pusGroups[kGroups - uiAfter + i] = ausParsed[uiBefore + i];
    }
    return 0;
}

uint32_t QEL_IntToStr(int32_t iValue, char *pscBuf) {
    constexpr size_t kBufSize = 12;
    // 12 bytes hold "-2147483648" and its terminator.
    if (pscBuf == nullptr || QEL_snprintf_s(pscBuf, kBufSize, kBufSize - 1, "%d", iValue) < 0) {
        return QEL_EINVAL;
    }
    return 0;
}

void QEL_UintToRadixStr(uint32_t uiValue, char *pscBuf, uint32_t uiBase) {
    static const char kDigits[] = "0123456789ABCDEF";
    if (pscBuf == nullptr || uiBase < 2 || uiBase > 16) {
        return;
    }
    // 33 covers the 32 binary digits of the largest value; pscBuf needs as much for base 2.
    char acRev[33];
    uint32_t uiLen = 0;
    // do-while, so 0 still writes "0".
    do {
        acRev[uiLen++] = kDigits[uiValue % uiBase];
        uiValue /= uiBase;
    } while (uiValue != 0);
    // Digits were made least significant first and are copied back reversed.
    for (uint32_t i = 0; i < uiLen; ++i) {
        pscBuf[i] = acRev[uiLen - 1 - i];
    }
    pscBuf[uiLen] = '\0';
}
