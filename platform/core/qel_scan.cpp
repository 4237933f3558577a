// QEL_sscanf_s and the input engine behind it. Every character or string destination comes with
// its size, and the engine never stores past it: a field that does not fit leaves an empty
// string and ends the scan.
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/core/qel_format.h"
#include "platform/core/qel_secure.h"

namespace {

// Largest destination sizes accepted for narrow and wide strings; a larger size ends the scan
// before anything is written.
constexpr uint32_t kMaxNarrowSize = 0x7FFFFFFF;
constexpr uint32_t kMaxWideSize = 0x3FFFFFFF;
// Floating text up to this length is collected on the stack; longer text moves to the heap.
constexpr size_t kFloatTextSize = 350;

// Results of the engine beside the count of assigned fields.
constexpr int32_t kInputEnded = -1;
// Returned when a destination pointer is null or a literal directive letter fails to match the
// input.
constexpr int32_t kBadDirective = -2;

constexpr int kNoChar = -2;  // the width ended the field: nothing was read to put back

// The string stream: reads stop at the text's terminator.
struct InStream {
    // Start of the text, used by %n to count the characters consumed so far.
    const unsigned char *pucStart;
    const unsigned char *pucPos;
    // Set on reaching the terminator. The position does not advance past it, so every further read
    // returns -1 again.
    bool bEnded;
};

// Returns the next byte as 0 to 255, or -1 at the end of the text.
inline int qelInGetChar(InStream *pstIn) {
    const unsigned char uc = *pstIn->pucPos;
    if (uc == '\0') {
        pstIn->bEnded = true;
        return -1;
    }
    ++pstIn->pucPos;
    return uc;
}

// Only a real character moves the position back; -1 at the end and kNoChar put nothing back.
inline void qelInUngetChar(InStream *pstIn, int c) {
    if (c >= 0) {
        --pstIn->pucPos;
    }
}

// Guards isspace against negative values such as the end marker.
inline bool qelIsSpace(int c) {
    return c >= 0 && isspace(c) != 0;
}

// The next character that is not white space.
inline int qelInSkipSpace(InStream *pstIn) {
    int c;
    do {
        c = qelInGetChar(pstIn);
    } while (qelIsSpace(c));
    return c;
}

// Value of a digit in bases up to 16, or 16 for anything else.
inline unsigned qelInDigitValue(int c) {
    if (c >= '0' && c <= '9') {
        return static_cast<unsigned>(c - '0');
    }
    // Setting bit 0x20 folds 'A' to 'F' onto 'a' to 'f'. 16 is at least every base used, so it
    // always stops the digit loop.
    const int iLower = c | 0x20;
    if (iLower >= 'a' && iLower <= 'f') {
        return static_cast<unsigned>(iLower - 'a' + 10);
    }
    return 16;
}

// The field's remaining width: each accepted character uses one place; the next character is
// read only while places remain.
struct Width {
    bool bGiven;
    int64_t lLeft;
    // lLeft counts the character already in hand, so width 3 on "12345" reads '1' first, then '2'
    // and '3', and returns kNoChar at the fourth place, giving 123.
    int Next(InStream *pstIn) {
        if (bGiven && --lLeft <= 0) {
            return kNoChar;
        }
        return qelInGetChar(pstIn);
    }
};

// Writes a terminator at pvAt, a wide one for a wide destination.
inline void qelInTerminate(void *pvAt, bool bWide) {
    if (bWide) {
        *static_cast<wchar_t *>(pvAt) = L'\0';
    } else {
        *static_cast<char *>(pvAt) = '\0';
    }
}

// Levels come from the size letters: -1 (hh) stores 1 byte, 0 (h) stores 2, 1 (none) stores 4, and
// 2 or more (l, ll, L, q) stores 8. The 64-bit flag, set by ll, L, q, z, t, j, I64 and %p, forces
// 8.
void qelStoreInteger(void *pvDest, uint64_t ulValue, int iLevel, bool b64) {
    if (b64 || iLevel >= 2) {  // long is 64 bits here, like long long
        memcpy(pvDest, &ulValue, 8);
    } else if (iLevel == 1) {
        const uint32_t uiValue = static_cast<uint32_t>(ulValue);
        memcpy(pvDest, &uiValue, 4);
    } else if (iLevel == 0) {
        const uint16_t usValue = static_cast<uint16_t>(ulValue);
        memcpy(pvDest, &usValue, 2);
    } else {
        *static_cast<unsigned char *>(pvDest) = static_cast<unsigned char>(ulValue);
    }
}

// The set of a %[ directive, parsed from just after the "[". Returns the position of the closing
// "]", or null when there is none.
const unsigned char *qelParseSet(const unsigned char *pucFmt, bool abSet[256]) {
    // A leading '^' negates the set. A ']' right after the opening or the '^' is a member, not the
    // end.
    memset(abSet, 0, 256 * sizeof(bool));
    bool bNegate = false;
    if (*pucFmt == '^') {
        bNegate = true;
        ++pucFmt;
    }
    int iPrev = -1;
    if (*pucFmt == ']') {
        abSet[']'] = true;
        iPrev = ']';
        ++pucFmt;
    }
    while (*pucFmt != ']') {
        if (*pucFmt == '\0') {
            return nullptr;
        }
        // A '-' between a member and a following character makes a range. A '-' at the start, at
        // the end or right after a range is itself a member, so "a-c-e" holds a, b, c, '-' and e.
        if (*pucFmt == '-' && iPrev >= 0 && pucFmt[1] != ']' && pucFmt[1] != '\0') {
            int iLow = iPrev;
            int iHigh = pucFmt[1];
            // Reversed ranges are swapped, so "z-a" means the same as "a-z".
            if (iLow > iHigh) {
                const int iTmp = iLow;
                iLow = iHigh;
                iHigh = iTmp;
            }
            for (int c = iLow; c <= iHigh; ++c) {
                abSet[c] = true;
            }
            iPrev = -1;
            pucFmt += 2;
        } else {
            abSet[*pucFmt] = true;
            iPrev = *pucFmt;
            ++pucFmt;
        }
    }
    if (bNegate) {
        for (int c = 0; c < 256; ++c) {
            abSet[c] = !abSet[c];
        }
    }
    return pucFmt;
}

// Collected floating text, moved to the heap and doubled when full.
struct FloatText {
    char acLocal[kFloatTextSize];
    char *pcBuf = acLocal;
    size_t uSize = kFloatTextSize;
    size_t uLen = 0;
    ~FloatText() {
        if (pcBuf != acLocal) {
            free(pcBuf);
        }
    }
    bool Add(char c) {
        // Grows while one byte is still free for the terminator, so pcBuf always holds a
        // terminated string for strtod and the other conversions.
        if (uLen + 1 >= uSize) {
            char *pcNew = static_cast<char *>(malloc(uSize * 2));
            if (pcNew == nullptr) {
                return false;
            }
            memcpy(pcNew, pcBuf, uLen);
            if (pcBuf != acLocal) {
                free(pcBuf);
            }
            pcBuf = pcNew;
            uSize *= 2;
        }
        pcBuf[uLen++] = c;
        pcBuf[uLen] = '\0';
        return true;
    }
};

// Stores the collected text as a float, double or long double. The text always uses "." (no
// value is stored under a locale whose decimal point differs), and the conversion is the
// correctly rounded one of the C library, so every form the collector accepts keeps its value.
bool qelInFloatStore(void *pvDest, const char *pscText, int iLevel, bool bLongDouble) {
    // When the locale's decimal point is not ".", nothing is stored and the field is not counted,
    // although its text was still consumed.
    const lconv *pstConv = localeconv();
    if (pstConv != nullptr && pstConv->decimal_point != nullptr &&
        strcmp(pstConv->decimal_point, ".") != 0) {
        return false;
    }
    if (bLongDouble) {
        const long double ldValue = strtold(pscText, nullptr);
        memcpy(pvDest, &ldValue, sizeof(ldValue));
    } else if (iLevel <= 1) {
        const float fValue = strtof(pscText, nullptr);
        memcpy(pvDest, &fValue, sizeof(fValue));
    } else {
        const double dValue = strtod(pscText, nullptr);
        memcpy(pvDest, &dValue, sizeof(dValue));
    }
    return true;
}

// Stores one converted character of a wide destination; a lead byte brings its trail bytes.
wchar_t qelInWideChar(InStream *pstIn, int c) {
    mbstate_t stState{};
    char cByte = static_cast<char>(c);
    wchar_t wc = 0;
    // Feeds one byte at a time. A result of -2 means the character is incomplete, so the next
    // input byte is pulled in. These trail bytes do not count against the field width or the
    // destination room.
    for (int i = 0; i < MB_LEN_MAX; ++i) {
        const size_t uRet = mbrtowc(&wc, &cByte, 1, &stState);
        if (uRet == static_cast<size_t>(-2)) {
            const int iNext = qelInGetChar(pstIn);
            if (iNext < 0) {
                return L'?';
            }
            cByte = static_cast<char>(iNext);
            continue;
        }
        if (uRet == static_cast<size_t>(-1)) {
            return L'?';
        }
        return wc;
    }
    return L'?';
}

int32_t qelSecInput(InStream *pstIn, const char *pscFormat, va_list argList) {
    const unsigned char *f = reinterpret_cast<const unsigned char *>(pscFormat);
    // iAssigned counts stored fields for the result. iCompleted also counts suppressed fields and
    // %n, and tells an input that ended at the start apart from one that ended later.
    int32_t iAssigned = 0;
    int32_t iCompleted = 0;
    bool bBadDirective = false;

    while (*f != '\0') {
        // Once the input has ended only an immediately following %n still runs.
        if (pstIn->bEnded && !(f[0] == '%' && f[1] == 'n')) {
            break;
        }
        // White space in the format skips any amount of white space in the input, including none.
        if (isspace(*f)) {
            qelInUngetChar(pstIn, qelInSkipSpace(pstIn));
            while (isspace(*f)) {
                ++f;
            }
            continue;
        }
        if (*f != '%') {
            // Byte by byte: a multibyte character matches when all of its bytes do.
            const int c = qelInGetChar(pstIn);
            if (c != *f) {
                qelInUngetChar(pstIn, c);
                break;
            }
            ++f;
            continue;
        }

        // Directive: "*", width, size letters, conversion.
        ++f;
        bool bSuppress = false;
        if (*f == '*') {
            bSuppress = true;
            ++f;
        }
        Width stWidth{false, 0};
        while (*f >= '0' && *f <= '9') {
            stWidth.bGiven = true;
            // The width stops growing once it reaches INT32_MAX, so very long digit strings cannot
            // overflow it.
            if (stWidth.lLeft < INT32_MAX) {
                stWidth.lLeft = stWidth.lLeft * 10 + (*f - '0');
            }
            ++f;
        }
        int iLevel = 1;
        bool b64 = false;
        bool bWide = false;
        bool bWideDecided = false;
        bool bLongDouble = false;
        // Size letters may repeat and combine; for example "hh" lowers the level twice to -1, the
        // one-byte store.
        for (bool bMore = true; bMore;) {
            switch (*f) {
                case 'h':
                    --iLevel;
                    bWide = false;
                    bWideDecided = true;
                    ++f;
                    break;
                case 'l':
                    if (f[1] == 'l') {
                        iLevel += 2;
                        b64 = true;
                        f += 2;
                    } else {
                        ++iLevel;
                        bWide = true;
                        bWideDecided = true;
                        ++f;
                    }
                    break;
                case 'L':
                    bLongDouble = true;
                    [[fallthrough]];
                case 'q':
                    iLevel += 2;
                    b64 = true;
                    ++f;
                    break;
                case 'z':
                case 't':
                case 'j':
                    ++iLevel;
                    b64 = true;  // pointer-sized
                    ++f;
                    break;
                case 'w':
                    bWide = true;
                    bWideDecided = true;
                    ++f;
                    break;
                case 'F':
                case 'N':
                    ++f;
                    break;
                case 'I':
                    if (f[1] == '6' && f[2] == '4') {
                        b64 = true;
                        f += 3;
                    } else if (f[1] == '3' && f[2] == '2') {
                        f += 3;
                    } else if (f[1] != '\0' && strchr("dioxX", f[1]) != nullptr) {
                        ++f;
                    } else {
                        bMore = false;  // the "I" itself stands as the conversion letter
                    }
                    break;
                default:
                    bMore = false;
                    break;
            }
        }
        const unsigned char ucLetter = *f;
        // %S and %C are wide unless an h, l or w already chose the width.
        if (ucLetter == 'S' || ucLetter == 'C') {
            if (!bWideDecided) {
                bWide = true;
            }
        }
        // Lower-casing lets %X, %E, %G and the like share the code for their lower-case letters.
        const int iConv = ucLetter == '\0' ? 0 : tolower(ucLetter);
        if (ucLetter != '\0') {
            ++f;
        }

        // Anything else, including '%', is a literal letter that must appear in the input after
        // white space. A mismatch makes the whole call return kBadDirective.
        const bool bKnown = iConv != 0 && strchr("duoxipefgcs[n", iConv) != nullptr;
        if (!bKnown) {
            // An unknown letter must match the input ("%%").
            const int c = qelInSkipSpace(pstIn);
            if (c < 0) {
                break;
            }
            if (c != ucLetter) {
                qelInUngetChar(pstIn, c);
                bBadDirective = true;
                break;
            }
            continue;
        }

        void *pvDest = nullptr;
        uint32_t uiSize = 0;
        if (!bSuppress) {
            pvDest = va_arg(argList, void *);
            if (pvDest == nullptr) {
                bBadDirective = true;
                break;
            }
            // Each character or string destination is followed by an unsigned size in units of its
            // character type.
            if (iConv == 'c' || iConv == 's' || iConv == '[') {
                uiSize = va_arg(argList, unsigned int);
                // A zero size gets nothing written, not even a terminator.
                if (uiSize == 0 || uiSize > (bWide ? kMaxWideSize : kMaxNarrowSize)) {
                    break;
                }
            }
        }
        bool abSet[256];
        // The set is parsed even for a suppressed field, so the format resumes after the closing
        // ']'.
        if (iConv == '[') {
            const unsigned char *pucClose = qelParseSet(f, abSet);
            if (pucClose == nullptr) {
                // With no closing ']' the destination gets an empty string, and the scan ends.
                if (pvDest != nullptr) {
                    qelInTerminate(pvDest, bWide);
                }
                break;
            }
            f = pucClose + 1;
        }

        if (iConv == 'n') {
            if (!bSuppress) {
                qelStoreInteger(pvDest, static_cast<uint64_t>(pstIn->pucPos - pstIn->pucStart),
                                iLevel, b64);
            }
            ++iCompleted;
            continue;
        }

        // %c and %[ take white space as data; every other conversion skips it first.
        int c = (iConv == 'c' || iConv == '[') ? qelInGetChar(pstIn) : qelInSkipSpace(pstIn);
        if (c < 0) {
            break;
        }
        // An explicit width of 0 can hold no character, so the scan ends here.
        if (stWidth.bGiven && stWidth.lLeft == 0) {
            qelInUngetChar(pstIn, c);
            break;
        }

        bool bStop = false;
        switch (iConv) {
            case 'd':
            case 'u':
            case 'o':
            case 'x':
            case 'i':
            case 'p': {
                if (iConv == 'p') {
                    b64 = true;
                }
                bool bNegative = false;
                if (c == '-' || c == '+') {
                    bNegative = c == '-';
                    c = stWidth.Next(pstIn);
                }
                unsigned uBase = iConv == 'o' ? 8 : (iConv == 'x' || iConv == 'p') ? 16 : 10;
                // A "0x" prefix is taken only when the width leaves room for both characters;
                // "%1x" on "0x5" reads just the 0. For %i a leading 0 without x selects octal.
                if ((iConv == 'x' || iConv == 'i') && c == '0') {
                    const unsigned char ucNext = *pstIn->pucPos;
                    const bool bRoom = !stWidth.bGiven || stWidth.lLeft >= 2;
                    if (bRoom && (ucNext == 'x' || ucNext == 'X')) {
                        qelInGetChar(pstIn);
                        if (stWidth.bGiven) {
                            --stWidth.lLeft;
                        }
                        c = stWidth.Next(pstIn);
                        uBase = 16;
                    } else if (iConv == 'i') {
                        uBase = 8;
                    }
                }
                uint64_t ulValue = 0;
                bool bDigit = false;
                const bool bWide64 = b64 || iLevel >= 2;
                while (c >= 0) {
                    const unsigned uDigit = qelInDigitValue(c);
                    if (uDigit >= uBase) {
                        break;
                    }
                    // Overflow wraps, as the type would.
                    ulValue = ulValue * uBase + uDigit;
                    // Values for 32-bit and smaller destinations keep only the low 32 bits at each
                    // step.
                    if (!bWide64) {
                        ulValue &= 0xFFFFFFFFu;
                    }
                    bDigit = true;
                    c = stWidth.Next(pstIn);
                }
                qelInUngetChar(pstIn, c);
                // A sign or prefix with no digit after it is a matching failure and ends the scan.
                if (!bDigit) {
                    bStop = true;
                    break;
                }
                if (bNegative) {
                    // Negation is done in unsigned arithmetic, so "-1" stores all ones at the
                    // chosen size.
                    ulValue = 0 - ulValue;
                }
                if (!bSuppress) {
                    qelStoreInteger(pvDest, ulValue, iLevel, b64);
                    ++iAssigned;
                }
                break;
            }
            case 'e':
            case 'f':
            case 'g': {
                FloatText stText;
                const lconv *pstConv = localeconv();
                const char cPoint = (pstConv != nullptr && pstConv->decimal_point != nullptr &&
                                     pstConv->decimal_point[0] != '\0')
                                        ? pstConv->decimal_point[0]
                                        : '.';
                bool bDigit = false;
                bool bOk = true;
                auto take = [&]() {
                    bOk = bOk && stText.Add(static_cast<char>(c));
                    c = stWidth.Next(pstIn);
                };
                // The collector accepts an optional sign, digits, the locale's decimal point with
                // more digits, and an exponent only after at least one digit.
                if (c == '-' || c == '+') {
                    take();
                }
                while (bOk && c >= '0' && c <= '9') {
                    bDigit = true;
                    take();
                }
                if (bOk && c == static_cast<unsigned char>(cPoint)) {
                    take();
                    while (bOk && c >= '0' && c <= '9') {
                        bDigit = true;
                        take();
                    }
                }
                if (bOk && bDigit && (c == 'e' || c == 'E')) {
                    take();
                    if (c == '-' || c == '+') {
                        take();
                    }
                    while (bOk && c >= '0' && c <= '9') {
                        take();
                    }
                }
                qelInUngetChar(pstIn, c);
                // A failed buffer growth ends the scan just as a field without digits does.
                if (!bOk || !bDigit) {
                    bStop = true;
                    break;
                }
                if (!bSuppress && qelInFloatStore(pvDest, stText.pcBuf, iLevel, bLongDouble)) {
                    ++iAssigned;
                }
                break;
            }
            default: {  // c, s, [
                // %c without a width reads exactly one character.
                if (iConv == 'c' && !stWidth.bGiven) {
                    stWidth = Width{true, 1};
                }
                // s and [ keep one place for the terminator.
                uint32_t uiRoom = iConv == 'c' ? uiSize : uiSize - 1;
                char *pcOut = static_cast<char *>(pvDest);
                wchar_t *pwcOut = static_cast<wchar_t *>(pvDest);
                bool bAny = false;
                while (c >= 0) {
                    // %s stops at a space or at tab through carriage return; %[ stops at the first
                    // byte outside the set.
                    const bool bAccept = iConv == 'c'   ? true
                                         : iConv == 's' ? !(c == ' ' || (c >= '\t' && c <= '\r'))
                                                        : abSet[c];
                    if (!bAccept) {
                        break;
                    }
                    if (!bSuppress) {
                        // With size 4, "hel" fits and is stored, while "hello" fills the room at
                        // its fourth character and leaves "" in the destination.
                        if (uiRoom == 0) {
                            // The field does not fit: leave an empty string and stop.
                            qelInTerminate(pvDest, bWide);
                            bStop = true;
                            break;
                        }
                        if (bWide) {
                            *pwcOut++ = qelInWideChar(pstIn, c);
                        } else {
                            *pcOut++ = static_cast<char>(c);
                        }
                        --uiRoom;
                    }
                    bAny = true;
                    c = stWidth.Next(pstIn);
                }
                if (bStop) {
                    break;
                }
                qelInUngetChar(pstIn, c);
                // A field that took no character is a matching failure.
                if (!bAny) {
                    bStop = true;
                    break;
                }
                if (!bSuppress) {
                    // %c fills its characters without a terminator.
                    if (iConv != 'c') {
                        qelInTerminate(bWide ? static_cast<void *>(pwcOut) : pcOut, bWide);
                    }
                    ++iAssigned;
                }
                break;
            }
        }
        if (bStop) {
            break;
        }
        ++iCompleted;
    }

    // -1 is returned only when the input ran out before any field or %n was processed; otherwise
    // the assigned count is returned, even if it is 0.
    if (pstIn->bEnded && iAssigned == 0 && iCompleted == 0) {
        return kInputEnded;
    }
    if (bBadDirective) {
        return kBadDirective;
    }
    return iAssigned;
}

int32_t qelSscanfCore(const char *buffer, const char *format, va_list argList) {
    InStream stIn{reinterpret_cast<const unsigned char *>(buffer),
                  reinterpret_cast<const unsigned char *>(buffer), false};
    return qelSecInput(&stIn, format, argList);
}

}  // namespace

int32_t QEL_sscanf_s(const char *buffer, const char *format, ...) {
    int32_t iRet = -1;
    // A null argument or an empty buffer is treated as an input failure without parsing the
    // format.
    if (buffer != nullptr && format != nullptr && buffer[0] != '\0') {
        va_list argList;
        va_start(argList, format);
        iRet = qelSscanfCore(buffer, format, argList);
        va_end(argList);
    }
    // Both engine errors, -1 and kBadDirective, are reported and returned to the caller as -1.
    if (iRet < 0) {
        qelSecureErrReport(reinterpret_cast<const void *>(&QEL_sscanf_s), static_cast<uint32_t>(-1),
                           "[Kelta-%s]: input invalid!\n", __func__);
        return -1;
    }
    return iRet;
}
