// The bounded formatted-output functions and the one engine behind them. The engine writes into a
// stream that refuses every byte past the room it was given, so no directive can overrun the
// destination whatever its arguments; the callers then decide between an empty destination and
// a cut one.
#include "platform/core/qel_format.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform/core/qel_secure.h"

namespace {

// Each of l, z, t and j fetches a long from the argument list, so the build needs long to be
// pointer-sized; where long is narrower than a pointer, compilation stops here.
static_assert(sizeof(long) == sizeof(void *), "l, z, t and j are read as the native long");

// Largest destination size accepted; it still fits the int32_t room counter of OutStream, so the
// cast in qelFormatInto keeps its value.
constexpr size_t kMaxDest = 0x7FFFFFFF;
// One below kMaxDest, so count + 1 (the room used when count is below destMax) still fits in
// int32_t.
constexpr size_t kMaxCount = 0x7FFFFFFE;

// Directive flags.
constexpr uint32_t FL_PLUS = 0x1;
constexpr uint32_t FL_SPACE = 0x2;
constexpr uint32_t FL_LEFT = 0x4;
constexpr uint32_t FL_ZERO = 0x8;
constexpr uint32_t FL_LONG = 0x10;   // l: native long; wide for c and s
constexpr uint32_t FL_SHORT = 0x20;  // h
constexpr uint32_t FL_ALT = 0x80;    // #
// Set by L or q together with FL_I64, so %Ld reads a long long; a floating argument is then
// fetched as long double, and its precision cap rises to kMaxLongFloatPrec.
constexpr uint32_t FL_LONGDOUBLE = 0x400;
// Set by w; it makes c, s and Z take wide characters, as l does.
constexpr uint32_t FL_WIDE = 0x800;
constexpr uint32_t FL_I64 = 0x1000;  // ll, L, q, I64
// Set by hh; it narrows d and i to signed char and the unsigned conversions to unsigned char.
constexpr uint32_t FL_CHAR = 0x2000;
constexpr uint32_t FL_PTRSIZE = 0x10000;  // z, t, j

// Integer precision and the floating precisions are capped; the work buffer holds the longest
// integer field (512 digits and an octal "0") and a floating text of precision 163.
constexpr int32_t kMaxIntPrec = 512;
// Caps on a floating precision, for double and long double arguments; beyond kWorkFloatPrec they
// are honoured only through a heap buffer.
constexpr int32_t kMaxFloatPrec = 512;
constexpr int32_t kMaxLongFloatPrec = 5120;
// acWork is this size plus 8 bytes; integer digits are written backwards from its end, and a
// 512-digit field with an octal "0" takes 513 of them.
constexpr size_t kWorkBufSize = 512;
// Room a floating text needs beyond its precision: sign, up to 309 integer digits, the point and
// the exponent (the 349-byte digit area's size).
constexpr int32_t kFloatTextExtra = 349;
// 512 - 349 = 163, the largest floating precision formatted in the stack work buffer.
constexpr int32_t kWorkFloatPrec = static_cast<int32_t>(kWorkBufSize) - kFloatTextExtra;

// Character classes of the directive parser.
enum : uint8_t {
    // CLS_OTHER is 0, so every byte that ClassTable does not mark falls into the parser's default
    // branch, a format error; letters such as 'a' and 'n' are among them.
    CLS_OTHER,
    CLS_PERCENT,
    CLS_DOT,
    CLS_STAR,
    CLS_ZERO,
    CLS_DIGIT,
    CLS_FLAG,
    CLS_SIZE,
    CLS_CONV,
};

struct ClassTable {
    uint8_t cls[256];
    constexpr void Mark(const char *pscChars, uint8_t ucClass) {
        for (; *pscChars != '\0'; ++pscChars) {
            cls[static_cast<unsigned char>(*pscChars)] = ucClass;
        }
    }
    // Built at compile time; no character is named in two sets, so each byte has exactly one
    // class.
    constexpr ClassTable() : cls() {
        Mark("%", CLS_PERCENT);
        Mark(".", CLS_DOT);
        Mark("*", CLS_STAR);
        Mark("0", CLS_ZERO);
        Mark("123456789", CLS_DIGIT);
        Mark(" #+-", CLS_FLAG);
        Mark("FILNhjlqtwz", CLS_SIZE);
        Mark("CEGSXZcdefgiopsux", CLS_CONV);
    }
};
constexpr ClassTable kClass;

// States of one directive, in the order the parser accepts them; each class checks the current
// state and rejects a character that comes too late, e.g. a flag after the width or a digit after
// a size prefix.
enum ParseState { ST_PERCENT, ST_FLAGS, ST_WIDTH, ST_DOT, ST_PREC, ST_SIZE };

// The output stream: the bytes still allowed and the write position. The first refused byte
// exhausts it; the engine stops there.
struct OutStream {
    // qelOutClaim takes at most what remains, so this never goes below zero.
    int32_t iRoom;
    // Once set, it stays set; qelOutputRun reads it to tell a text that was too long (-2) from a
    // format error (-1).
    bool bExhausted;
    char *pcPos;
};

inline bool qelOutChar(OutStream *pstOut, char c) {
    // With no room left the byte is dropped and the stream is marked; each caller returns -1 at
    // once.
    if (pstOut->iRoom <= 0) {
        pstOut->bExhausted = true;
        return false;
    }
    --pstOut->iRoom;
    *pstOut->pcPos++ = c;
    return true;
}

// Claims room for n bytes at the write position: all of them when they fit, else what is left,
// and the stream is exhausted. Gives the start of the claimed room and its length in *puvTaken.
inline char *qelOutClaim(OutStream *pstOut, size_t n, size_t *puvTaken) {
    const size_t uvRoom = static_cast<size_t>(pstOut->iRoom);
    const size_t uvTaken = n <= uvRoom ? n : uvRoom;
    // The stream is exhausted whenever more was asked for than remains, even though the remaining
    // bytes are still filled: with room 3 and n 5, three bytes are claimed and *puvTaken is 3.
    pstOut->bExhausted = pstOut->bExhausted || n > uvRoom;
    char *pcAt = pstOut->pcPos;
    pstOut->pcPos += uvTaken;
    pstOut->iRoom -= static_cast<int32_t>(uvTaken);
    *puvTaken = uvTaken;
    return pcAt;
}

// Copies the part that fits and is true only when all n bytes went out, so a partial copy ends the
// engine with the stream exhausted.
inline bool qelOutBytes(OutStream *pstOut, const char *pcSrc, size_t n) {
    size_t uvTaken = 0;
    char *pcAt = qelOutClaim(pstOut, n, &uvTaken);
    memcpy(pcAt, pcSrc, uvTaken);
    return uvTaken == n;
}

inline bool qelOutRepeat(OutStream *pstOut, char c, int64_t n) {
    // A zero or negative count, as qelOutField computes when the text is wider than the field,
    // writes nothing and succeeds.
    if (n <= 0) {
        return true;
    }
    size_t uvTaken = 0;
    char *pcAt = qelOutClaim(pstOut, static_cast<size_t>(n), &uvTaken);
    memset(pcAt, c, uvTaken);
    return uvTaken == static_cast<size_t>(n);
}

// Width and precision digits saturate instead of overflowing.
inline int32_t qelAccumulate(int32_t iValue, char cDigit) {
    const int32_t iDigit = cDigit - '0';
    // Saturates at INT32_MAX: with 214748364 and '8', (2147483647 - 8) / 10 is 214748363, so the
    // result is INT32_MAX rather than an overflow.
    if (iValue > (INT32_MAX - iDigit) / 10) {
        return INT32_MAX;
    }
    return iValue * 10 + iDigit;
}

// The two characters of each value 0 to 99, found at index 2 * value.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Digits of a value, written backwards ending at pcEnd; a zero value gives no digits.
char *qelDecimalDigits(uint64_t ulValue, char *pcEnd) {
    char *p = pcEnd;
    // While the value needs more than 32 bits, each 64-bit division strips two digits; the rest
    // goes through the 32-bit loop below.
    while (ulValue > UINT32_MAX) {
        const uint64_t ulQuot = ulValue / 100;
        const uint32_t uiRem = static_cast<uint32_t>(ulValue - ulQuot * 100);
        p -= 2;
        memcpy(p, &kDigitPairs[2 * uiRem], 2);
        ulValue = ulQuot;
    }
    uint32_t uiValue = static_cast<uint32_t>(ulValue);
    // Two digits per step from the right: 1234 writes "34", then "12", leaving p four bytes before
    // pcEnd.
    while (uiValue >= 100) {
        const uint32_t uiQuot = uiValue / 100;
        const uint32_t uiRem = uiValue - uiQuot * 100;
        p -= 2;
        memcpy(p, &kDigitPairs[2 * uiRem], 2);
        uiValue = uiQuot;
    }
    // A last value of 10 to 99 takes a pair and 1 to 9 a single digit; 0 adds nothing, so no
    // leading zero is ever written.
    if (uiValue >= 10) {
        p -= 2;
        memcpy(p, &kDigitPairs[2 * uiValue], 2);
    } else if (uiValue > 0) {
        *--p = static_cast<char>('0' + uiValue);
    }
    return p;
}

// Digits in base 1 << uShift, written backwards ending at pcEnd: uShift 3 gives octal, 4 hex; a
// zero value gives no digits, as in qelDecimalDigits.
char *qelPow2Digits(uint64_t ulValue, unsigned uShift, bool bUpper, char *pcEnd) {
    const char *pcDigits = bUpper ? "0123456789ABCDEF" : "0123456789abcdef";
    // The low uShift bits pick each digit: 0x7 for octal, 0xF for hex.
    const uint64_t ulMask = (1u << uShift) - 1;
    char *p = pcEnd;
    while (ulValue != 0) {
        *--p = pcDigits[ulValue & ulMask];
        ulValue >>= uShift;
    }
    return p;
}

// ---- Floating conversions ----

constexpr int kCvtBufSize = 349;

// Decimal digits of a double, as the runtime has always produced them: integer digits by
// repeated division by 10, fraction digits by repeated multiplication, then half-up rounding on
// the digit after the last one kept. bExpForm asks for iDigits significant digits; otherwise
// iDigits digits after the point. *piDecpt receives the position of the decimal point relative
// to the first digit. The value must be finite.
const char *qelFloatDigits(double dValue, int iDigits, int *piDecpt, bool *pbNeg, char *pcBuf,
                           bool bExpForm) {
    char *const pcBufEnd = pcBuf + kCvtBufSize;
    if (iDigits < 0) {
        iDigits = 0;
    }
    // Clamped to 347 so the kept digits, the rounding digit and the terminator fit the 349-byte
    // buffer.
    if (iDigits > kCvtBufSize - 2) {
        iDigits = kCvtBufSize - 2;
    }
    int iDecpt = 0;
    *pbNeg = false;
    char *p = pcBuf;
    if (dValue < 0) {
        *pbNeg = true;
        dValue = -dValue;
    }
    double dInt = 0;
    double dFrac = std::modf(dValue, &dInt);
    // Integer digits come out least significant first, each from the fraction of dInt / 10; adding
    // .03 before scaling lifts a quotient such as 0.6999 so truncation gives 7, and iDecpt counts
    // the integer digits.
    if (dInt != 0) {
        char *p1 = pcBufEnd;
        // p1 > pcBuf stops after 349 integer digits, however large the value.
        while (dInt != 0 && p1 > pcBuf) {
            const double dDigit = std::modf(dInt / 10, &dInt);
            int iDigit = static_cast<int>((dDigit + .03) * 10);
            *--p1 = static_cast<char>('0' + (iDigit > 9 ? 9 : iDigit));
            ++iDecpt;
        }
        // Moves the integer digits from the end of the buffer to its start, where the fraction
        // digits will follow.
        while (p1 < pcBufEnd) {
            *p++ = *p1++;
        }
    } else if (dFrac > 0) {
        // For a value below 1 the fraction is scaled until its first digit is nonzero, each step
        // lowering iDecpt: 0.05 leaves iDecpt -1 and dFrac 0.5; a zero value skips both branches.
        double dNext;
        while ((dNext = dFrac * 10) < 1) {
            dFrac = dNext;
            --iDecpt;
        }
    }
    // p1 marks the rounding digit: after iDigits significant digits in exponent form, or iDigits
    // places after the point in fixed form.
    char *p1 = pcBuf + iDigits;
    if (!bExpForm) {
        p1 += iDecpt;
    }
    *piDecpt = iDecpt;
    // In fixed form a value too small for the places rounds to nothing: 0.0001 at 2 places gives
    // iDecpt -3, p1 one before pcBuf, and an empty text.
    if (p1 < pcBuf) {
        pcBuf[0] = '\0';
        return pcBuf;
    }
    // Fraction digits are appended up to and including the rounding digit.
    while (p <= p1 && p < pcBufEnd) {
        dFrac *= 10;
        double dDigit;
        dFrac = std::modf(dFrac, &dDigit);
        *p++ = static_cast<char>('0' + static_cast<int>(dDigit));
    }
    // When the rounding position lies past the buffer, the digits are returned unrounded, cut at
    // 348.
    if (p1 >= pcBufEnd) {
        pcBuf[kCvtBufSize - 1] = '\0';
        return pcBuf;
    }
    // p keeps the end of the text, so the rounding digit itself is replaced by the terminator.
    p = p1;
    *p1 += 5;
    // Half-up rounding with carry: 99.5 at 0 places has digits "995"; adding 5 to the last carries
    // through both nines to "1", iDecpt becomes 3, and the text is "100".
    while (*p1 > '9') {
        *p1 = '0';
        if (p1 > pcBuf) {
            ++*--p1;
        } else {
            *p1 = '1';
            ++*piDecpt;
            // A carry out of the first digit in fixed form adds an integer digit, so the text
            // grows by one: the old rounding position becomes a kept '0'.
            if (!bExpForm) {
                if (p > pcBuf) {
                    *p = '0';
                }
                ++p;
            }
        }
    }
    *p = '\0';
    return pcBuf;
}

// Bounded writer of a floating text; a text that does not fit ends up empty.
struct TextWriter {
    char *pcPos;
    char *pcEnd;  // last byte, kept for the terminator
    bool bOverflow;
    // Refuses a byte at pcEnd, which keeps the last byte for the terminator, and records the
    // overflow instead of writing.
    void Put(char c) {
        if (pcPos < pcEnd) {
            *pcPos++ = c;
        } else {
            bOverflow = true;
        }
    }
    void Repeat(char c, int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            Put(c);
        }
    }
};

// Removes the trailing zeros of the fraction (before any exponent), and the point when nothing
// is left after it.
size_t qelCropZeros(char *pcText, size_t uLen) {
    // Only a text with a point is changed: "1.2500e+001" becomes "1.25e+001" and "3.000" becomes
    // "3"; the part from the exponent on is moved left to join the kept digits.
    char *pcPoint = static_cast<char *>(memchr(pcText, '.', uLen));
    if (pcPoint == nullptr) {
        return uLen;
    }
    char *pcEndFrac = pcPoint + 1;
    char *const pcEnd = pcText + uLen;
    while (pcEndFrac < pcEnd && *pcEndFrac != 'e' && *pcEndFrac != 'E') {
        ++pcEndFrac;
    }
    char *pcKeep = pcEndFrac;
    while (pcKeep > pcPoint + 1 && pcKeep[-1] == '0') {
        --pcKeep;
    }
    // No fraction digits are left, so the point goes too.
    if (pcKeep == pcPoint + 1) {
        pcKeep = pcPoint;
    }
    const size_t uTail = static_cast<size_t>(pcEnd - pcEndFrac);
    memmove(pcKeep, pcEndFrac, uTail);
    return static_cast<size_t>(pcKeep - pcText) + uTail;
}

// The e, f or g text of a finite double without its sign (the sign goes to *pbNeg). Returns the
// text's length; 0 and an empty text when it does not fit in iSize bytes with its terminator.
size_t qelFloatFormat(double dValue, char *pcOut, size_t uSize, char cConv, int32_t iPrec,
                      bool bCapital, bool bAlt, bool *pbNeg) {
    char acDigits[kCvtBufSize];
    int iDecpt = 0;
    bool bCrop = false;
    // pcEnd is the last byte of pcOut, so uSize must be at least 1.
    TextWriter w{pcOut, pcOut + uSize - 1, false};
    // %g picks its form from the exponent of the value rounded to iPrec significant digits:
    // 1234567 at precision 6 rounds to 123457 with iDecpt 7; exponent 6 exceeds 5, so e form with
    // 5 places gives "1.23457e+006", while 123456 (exponent 5) takes fixed form with 0 places.
    if (cConv == 'g') {
        qelFloatDigits(dValue, iPrec, &iDecpt, pbNeg, acDigits, true);
        const int iMag = iDecpt - 1;
        if (iMag < -4 || iMag > iPrec - 1) {
            cConv = 'e';
            iPrec -= 1;
        } else {
            cConv = 'f';
            iPrec -= iDecpt;
        }
        // Trailing zeros are cropped for g unless '#' asks to keep them.
        bCrop = !bAlt;
    }
    if (cConv == 'e') {
        // iPrec + 1 significant digits: one before the point and iPrec after it.
        const char *pcDigits = qelFloatDigits(dValue, iPrec + 1, &iDecpt, pbNeg, acDigits, true);
        w.Put(*pcDigits != '\0' ? *pcDigits++ : '0');
        if (iPrec > 0 || bAlt) {
            w.Put('.');
        }
        // Past the digit generator's limit the places are filled with zeros.
        for (int32_t i = 0; i < iPrec; ++i) {
            w.Put(*pcDigits != '\0' ? *pcDigits++ : '0');
        }
        w.Put(bCapital ? 'E' : 'e');
        // Zero's digits come out as zeros with iDecpt 0, so its exponent is set to 0 rather than
        // -1.
        int iExp = dValue == 0 ? 0 : iDecpt - 1;
        if (iExp < 0) {
            w.Put('-');
            iExp = -iExp;
        } else {
            w.Put('+');
        }
        // The exponent always has three digits after its sign, e.g. "e+006" or "e-010".
        w.Put(static_cast<char>('0' + iExp / 100 % 10));
        w.Put(static_cast<char>('0' + iExp / 10 % 10));
        w.Put(static_cast<char>('0' + iExp % 10));
    } else {
        const char *pcDigits = qelFloatDigits(dValue, iPrec, &iDecpt, pbNeg, acDigits, false);
        const int32_t iLen = static_cast<int32_t>(strlen(pcDigits));
        // An empty digit text means the value rounded below the smallest place; it prints as zero
        // with iPrec places, e.g. "0.00".
        if (iLen == 0) {
            w.Put('0');
            if (iPrec > 0 || bAlt) {
                w.Put('.');
            }
            w.Repeat('0', iPrec);
        } else if (iDecpt <= 0) {
            w.Put('0');
            w.Put('.');
            w.Repeat('0', -iDecpt);
            for (int32_t i = 0; i < iLen; ++i) {
                w.Put(pcDigits[i]);
            }
            // Pads the fraction to iPrec places when the generator gave fewer digits.
            w.Repeat('0', iPrec - (iLen - iDecpt));
        } else {
            // At most iDecpt digits go before the point; when the generator stopped short, zeros
            // fill the rest of the integer part.
            const int32_t iIntLen = iLen < iDecpt ? iLen : iDecpt;
            for (int32_t i = 0; i < iIntLen; ++i) {
                w.Put(pcDigits[i]);
            }
            w.Repeat('0', iDecpt - iIntLen);
            const int32_t iFracLen = iLen - iIntLen;
            if (iFracLen > 0 || iPrec > 0 || bAlt) {
                w.Put('.');
            }
            for (int32_t i = iIntLen; i < iLen; ++i) {
                w.Put(pcDigits[i]);
            }
            w.Repeat('0', iPrec - iFracLen);
        }
    }
    // A text that overflowed is returned empty rather than cut.
    if (w.bOverflow) {
        pcOut[0] = '\0';
        return 0;
    }
    size_t uLen = static_cast<size_t>(w.pcPos - pcOut);
    if (bCrop) {
        uLen = qelCropZeros(pcOut, uLen);
    }
    pcOut[uLen] = '\0';
    return uLen;
}

// Writes a converted field: padding, prefix, text, padding.
bool qelOutField(OutStream *pstOut, uint32_t uiFlags, int32_t iWidth, const char *pcPrefix,
                 size_t uPrefixLen, const char *pcText, size_t uTextLen,
                 const wchar_t *pwcText = nullptr) {
    // Negative when prefix and text are wider than the field, and then no padding is written; the
    // text is counted in characters, so a wide character counts one whatever its multibyte length.
    const int64_t lFill =
        static_cast<int64_t>(iWidth) - static_cast<int64_t>(uTextLen + uPrefixLen);
    // Without '-' or '0', spaces go before the sign or prefix.
    if ((uiFlags & (FL_LEFT | FL_ZERO)) == 0 && !qelOutRepeat(pstOut, ' ', lFill)) {
        return false;
    }
    if (uPrefixLen != 0 && !qelOutBytes(pstOut, pcPrefix, uPrefixLen)) {
        return false;
    }
    // '0' without '-' puts the zeros after the prefix: %05d of -42 gives "-0042"; when both flags
    // are set, '-' wins.
    if ((uiFlags & (FL_LEFT | FL_ZERO)) == FL_ZERO && !qelOutRepeat(pstOut, '0', lFill)) {
        return false;
    }
    if (pwcText != nullptr) {
        // One conversion state serves the whole string, so a multibyte shift state carries from
        // one character to the next.
        mbstate_t stState{};
        for (size_t i = 0; i < uTextLen; ++i) {
            char acMb[MB_LEN_MAX];
            const size_t uMbLen = wcrtomb(acMb, pwcText[i], &stState);
            if (uMbLen == static_cast<size_t>(-1)) {
                return false;  // the caller turns an unexhausted stop into a failure
            }
            if (!qelOutBytes(pstOut, acMb, uMbLen)) {
                return false;
            }
        }
    } else if (!qelOutBytes(pstOut, pcText, uTextLen)) {
        return false;
    }
    // Left-justified fields get their padding after the text.
    return (uiFlags & FL_LEFT) == 0 || qelOutRepeat(pstOut, ' ', lFill);
}

// True for any size flag that selects a long-sized argument; callers test FL_I64 first, so this
// only chooses between long and int.
bool qelIs64(uint32_t uiFlags) {
    return (uiFlags & (FL_I64 | FL_PTRSIZE | FL_LONG)) != 0;
}

// The engine: runs the format onto the stream. Returns the characters written, or -1 for a
// format error or an exhausted stream (which the stream records).
int32_t qelSecOutput(OutStream *pstOut, const char *pscFormat, va_list argList) {
    // The count returned at the end is measured from here.
    char *const pcStart = pstOut->pcPos;
    const char *f = pscFormat;
    char acWork[kWorkBufSize + 8];
    char *const pcWorkEnd = acWork + sizeof(acWork);

    // Each pass copies the literal text up to the next '%', then parses and writes one directive.
    for (;;) {
        const char *pcRun = f;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f != pcRun && !qelOutBytes(pstOut, pcRun, static_cast<size_t>(f - pcRun))) {
            return -1;
        }
        if (*f == '\0') {
            break;
        }
        ++f;

        uint32_t uiFlags = 0;
        int32_t iWidth = 0;
        // -1 means no precision was given; a bare '.' sets 0, so "%.d" has precision 0.
        int32_t iPrec = -1;
        ParseState eState = ST_PERCENT;
        char cConv = 0;
        bool bTextOnly = false;  // the directive became ordinary text ("%%", a stray "I")
        while (cConv == 0 && !bTextOnly) {
            const char c = *f;
            // A format that ends inside a directive is an error, not literal text.
            if (c == '\0') {
                return -1;  // the format ends inside a directive
            }
            ++f;
            switch (kClass.cls[static_cast<unsigned char>(c)]) {
                case CLS_PERCENT:
                    // "%%" is accepted only directly after the '%', so "%5%" is an error.
                    if (eState != ST_PERCENT) {
                        return -1;
                    }
                    if (!qelOutChar(pstOut, '%')) {
                        return -1;
                    }
                    bTextOnly = true;
                    break;
                case CLS_ZERO:
                    // '0' continues a width or precision already begun; anywhere else it is the
                    // zero-pad flag.
                    if (eState == ST_WIDTH) {
                        iWidth = qelAccumulate(iWidth, c);
                        break;
                    }
                    if (eState == ST_DOT || eState == ST_PREC) {
                        iPrec = iPrec < 0 ? iPrec : qelAccumulate(iPrec, c);
                        eState = ST_PREC;
                        break;
                    }
                    [[fallthrough]];
                case CLS_FLAG:
                    if (eState != ST_PERCENT && eState != ST_FLAGS) {
                        return -1;
                    }
                    eState = ST_FLAGS;
                    switch (c) {
                        case ' ':
                            uiFlags |= FL_SPACE;
                            break;
                        case '#':
                            uiFlags |= FL_ALT;
                            break;
                        case '+':
                            uiFlags |= FL_PLUS;
                            break;
                        case '-':
                            uiFlags |= FL_LEFT;
                            break;
                        default:
                            uiFlags |= FL_ZERO;
                            break;
                    }
                    break;
                case CLS_DIGIT:
                    if (eState == ST_PERCENT || eState == ST_FLAGS || eState == ST_WIDTH) {
                        // The first width digit starts the count from 0, after any flags.
                        iWidth = qelAccumulate(eState == ST_WIDTH ? iWidth : 0, c);
                        eState = ST_WIDTH;
                    } else if (eState == ST_DOT || eState == ST_PREC) {
                        // A negative "*" precision means none; digits after it change nothing.
                        iPrec = iPrec < 0 ? iPrec : qelAccumulate(iPrec, c);
                        eState = ST_PREC;
                    } else {
                        return -1;
                    }
                    break;
                case CLS_STAR:
                    // A negative '*' width means left-justify with its magnitude; INT_MIN has no
                    // positive counterpart, so it becomes INT32_MAX.
                    if (eState == ST_PERCENT || eState == ST_FLAGS) {
                        const int iArg = va_arg(argList, int);
                        if (iArg < 0) {
                            uiFlags |= FL_LEFT;
                            iWidth = iArg == INT_MIN ? INT32_MAX : -iArg;
                        } else {
                            iWidth = iArg;
                        }
                        eState = ST_WIDTH;
                    } else if (eState == ST_DOT) {
                        const int iArg = va_arg(argList, int);
                        // A negative '*' precision counts as no precision at all.
                        iPrec = iArg < 0 ? -1 : iArg;
                        eState = ST_PREC;
                    } else {
                        return -1;
                    }
                    break;
                case CLS_DOT:
                    // A '.' may come only before any size prefix; a second '.' is an error.
                    if (eState != ST_PERCENT && eState != ST_FLAGS && eState != ST_WIDTH) {
                        return -1;
                    }
                    iPrec = 0;
                    eState = ST_DOT;
                    break;
                case CLS_SIZE:
                    // Size prefixes are accepted in any state; after one, only a conversion or
                    // more size prefixes may follow.
                    eState = ST_SIZE;
                    switch (c) {
                        case 'h':
                            // A second h swaps FL_SHORT for FL_CHAR; ll likewise swaps FL_LONG for
                            // FL_I64 below.
                            uiFlags = (uiFlags & FL_SHORT) ? ((uiFlags & ~FL_SHORT) | FL_CHAR)
                                                           : (uiFlags | FL_SHORT);
                            break;
                        case 'l':
                            uiFlags = (uiFlags & FL_LONG) ? ((uiFlags & ~FL_LONG) | FL_I64)
                                                          : (uiFlags | FL_LONG);
                            break;
                        case 'L':
                        case 'q':
                            uiFlags |= FL_I64 | FL_LONGDOUBLE;
                            break;
                        case 'w':
                            uiFlags |= FL_WIDE;
                            break;
                        case 'z':
                        case 't':
                        case 'j':
                            uiFlags |= FL_PTRSIZE;
                            break;
                        case 'I':
                            if (f[0] == '6' && f[1] == '4') {
                                uiFlags |= FL_I64;
                                f += 2;
                            } else if (f[0] == '3' && f[1] == '2') {
                                uiFlags &= ~(FL_I64 | FL_LONG | FL_PTRSIZE);
                                f += 2;
                            } else if (f[0] == '\0' || strchr("diouxX", f[0]) == nullptr) {
                                if (!qelOutChar(pstOut, 'I')) {
                                    return -1;
                                }
                                bTextOnly = true;
                            }
                            break;
                        default:  // F, N
                            break;
                    }
                    break;
                case CLS_CONV:
                    cConv = c;
                    break;
                default:
                    return -1;
            }
        }
        if (bTextOnly) {
            continue;
        }

        // The converted field.
        const char *pcText = acWork;
        size_t uTextLen = 0;
        const wchar_t *pwcText = nullptr;
        char acPrefix[2];
        size_t uPrefixLen = 0;
        bool bSigned = false;
        bool bNegative = false;
        // Owns a heap floating buffer, freed once the field is written; null when none was needed.
        char *pcHeap = nullptr;

        switch (cConv) {
            case 'd':
            case 'i':
            case 'u':
            case 'o':
            case 'x':
            case 'X':
            case 'p': {
                uint64_t ulValue;
                unsigned uShift = 0;  // 0: decimal
                bool bUpper = false;
                // A pointer prints as uppercase hex with at least 8 digits; any given precision is
                // overwritten, and '#' adds "0X" for a nonzero pointer.
                if (cConv == 'p') {
                    ulValue = reinterpret_cast<uintptr_t>(va_arg(argList, void *));
                    iPrec = 8;
                    uShift = 4;
                    bUpper = true;
                } else if (cConv == 'd' || cConv == 'i') {
                    bSigned = true;
                    int64_t lValue;
                    // FL_I64 is tested first, so ll, L, q or I64 win over any other size flag.
                    if (uiFlags & FL_I64) {
                        lValue = va_arg(argList, long long);
                    } else if (qelIs64(uiFlags)) {
                        lValue = va_arg(argList, long);
                    } else {
                        int iValue = va_arg(argList, int);
                        // hh and h cut the promoted int: %hhd of 200 prints -56.
                        if (uiFlags & FL_CHAR) {
                            iValue = static_cast<signed char>(iValue);
                        } else if (uiFlags & FL_SHORT) {
                            iValue = static_cast<short>(iValue);
                        }
                        lValue = iValue;
                    }
                    ulValue = static_cast<uint64_t>(lValue);
                    if (lValue < 0) {
                        bNegative = true;
                        // 0 - ulValue gives the magnitude in uint64_t, which also holds
                        // INT64_MIN's magnitude, 9223372036854775808.
                        ulValue = 0 - ulValue;
                    }
                } else {
                    if (uiFlags & FL_I64) {
                        ulValue = va_arg(argList, unsigned long long);
                    } else if (qelIs64(uiFlags)) {
                        ulValue = va_arg(argList, unsigned long);
                    } else {
                        unsigned uValue = va_arg(argList, unsigned);
                        if (uiFlags & FL_CHAR) {
                            uValue = static_cast<unsigned char>(uValue);
                        } else if (uiFlags & FL_SHORT) {
                            uValue = static_cast<unsigned short>(uValue);
                        }
                        ulValue = uValue;
                    }
                    uShift = cConv == 'o' ? 3 : (cConv == 'u' ? 0 : 4);
                    bUpper = cConv == 'X';
                }
                if (cConv != 'p') {
                    // The default precision 1 makes zero print as "0"; an explicit precision turns
                    // off the '0' flag, and precision 0 with a zero value prints no digits.
                    if (iPrec < 0) {
                        iPrec = 1;
                    } else {
                        uiFlags &= ~FL_ZERO;
                        if (iPrec > kMaxIntPrec) {
                            iPrec = kMaxIntPrec;
                        }
                    }
                }
                char *p = uShift == 0 ? qelDecimalDigits(ulValue, pcWorkEnd)
                                      : qelPow2Digits(ulValue, uShift, bUpper, pcWorkEnd);
                // Leading zeros up to the precision; at most 512, which the work buffer holds.
                while (pcWorkEnd - p < iPrec) {
                    *--p = '0';
                }
                if ((uiFlags & FL_ALT) != 0) {
                    if (cConv == 'o') {
                        // With '#', o adds a leading '0' only when the digits do not already start
                        // with one.
                        if (p == pcWorkEnd || *p != '0') {
                            *--p = '0';
                        }
                    } else if (uShift == 4 && ulValue != 0) {
                        acPrefix[0] = '0';
                        acPrefix[1] = bUpper ? 'X' : 'x';
                        uPrefixLen = 2;
                    }
                }
                pcText = p;
                uTextLen = static_cast<size_t>(pcWorkEnd - p);
                break;
            }
            case 'c':
            case 'C': {
                // C is wide unless h is given; c is wide only with l or w.
                const bool bWide =
                    cConv == 'C' ? (uiFlags & FL_SHORT) == 0 : (uiFlags & (FL_LONG | FL_WIDE)) != 0;
                if (bWide) {
                    const wint_t wcValue = va_arg(argList, wint_t);
                    mbstate_t stState{};
                    const size_t uLen = wcrtomb(acWork, static_cast<wchar_t>(wcValue), &stState);
                    // The continue skips the whole field, width padding included, and parsing
                    // resumes after the directive.
                    if (uLen == static_cast<size_t>(-1)) {
                        continue;  // an unconvertible character prints nothing
                    }
                    uTextLen = uLen;
                } else {
                    // A narrow character is read as the promoted int and cut to char.
                    acWork[0] = static_cast<char>(va_arg(argList, int));
                    uTextLen = 1;
                }
                break;
            }
            case 's':
            case 'S': {
                const bool bWide =
                    cConv == 'S' ? (uiFlags & FL_SHORT) == 0 : (uiFlags & (FL_LONG | FL_WIDE)) != 0;
                const void *pvArg = va_arg(argList, const void *);
                // A null string prints "(null)", cut to the precision like any string.
                if (pvArg == nullptr) {
                    pcText = "(null)";
                    uTextLen = iPrec >= 0 ? strnlen(pcText, static_cast<size_t>(iPrec)) : 6;
                } else if (bWide) {
                    pwcText = static_cast<const wchar_t *>(pvArg);
                    // For wide text the precision counts wide characters, not output bytes.
                    uTextLen =
                        iPrec >= 0 ? wcsnlen(pwcText, static_cast<size_t>(iPrec)) : wcslen(pwcText);
                } else {
                    pcText = static_cast<const char *>(pvArg);
                    uTextLen =
                        iPrec >= 0 ? strnlen(pcText, static_cast<size_t>(iPrec)) : strlen(pcText);
                }
                break;
            }
            case 'Z': {
                // The counted string's length is in bytes, divided by sizeof(wchar_t) for wide
                // text; the precision is not applied to it.
                const QEL_COUNTED_STRING *pstStr = va_arg(argList, const QEL_COUNTED_STRING *);
                if (pstStr == nullptr || pstStr->pvBuffer == nullptr) {
                    pcText = "(null)";
                    uTextLen = 6;
                } else if (uiFlags & (FL_LONG | FL_WIDE)) {
                    pwcText = static_cast<const wchar_t *>(pstStr->pvBuffer);
                    uTextLen = pstStr->usLength / sizeof(wchar_t);
                } else {
                    pcText = static_cast<const char *>(pstStr->pvBuffer);
                    uTextLen = pstStr->usLength;
                }
                break;
            }
            default: {  // e, E, f, g, G
                bSigned = true;
                // cConv | 0x20 lower-cases E and G, so qelFloatFormat sees only e, f or g.
                const bool bCapital = cConv == 'E' || cConv == 'G';
                const char cForm = static_cast<char>(cConv | 0x20);
                // A long double is narrowed to double, so its range and digits are those of a
                // double.
                const double dValue = (uiFlags & FL_LONGDOUBLE)
                                          ? static_cast<double>(va_arg(argList, long double))
                                          : va_arg(argList, double);
                if (!std::isfinite(dValue)) {
                    // Only negative infinity gets '-'; NaN prints unsigned, and neither is
                    // zero-padded.
                    bNegative = std::signbit(dValue) && !std::isnan(dValue);
                    pcText = std::isnan(dValue) ? (bCapital ? "NAN" : "nan")
                                                : (bCapital ? "INF" : "inf");
                    uTextLen = 3;
                    uiFlags &= ~FL_ZERO;
                    break;
                }
                if (iPrec < 0) {
                    iPrec = 6;
                } else if (iPrec == 0 && cForm == 'g') {
                    iPrec = 1;
                }
                const int32_t iCap = (uiFlags & FL_LONGDOUBLE) ? kMaxLongFloatPrec : kMaxFloatPrec;
                if (iPrec > iCap) {
                    iPrec = iCap;
                }
                char *pcBuf = acWork;
                size_t uBufSize = kWorkBufSize;
                // Above 163 places the text gets a heap buffer of iPrec + 349 bytes; if malloc
                // fails, the precision drops to 163 and the stack buffer is used.
                if (iPrec > kWorkFloatPrec) {
                    uBufSize = static_cast<size_t>(iPrec + kFloatTextExtra);
                    pcHeap = static_cast<char *>(malloc(uBufSize));
                    if (pcHeap != nullptr) {
                        pcBuf = pcHeap;
                    } else {
                        iPrec = kWorkFloatPrec;
                        uBufSize = kWorkBufSize;
                    }
                }
                uTextLen = qelFloatFormat(dValue, pcBuf, uBufSize, cForm, iPrec, bCapital,
                                          (uiFlags & FL_ALT) != 0, &bNegative);
                pcText = pcBuf;
                break;
            }
        }

        // Only d, i and the floating conversions get a sign prefix: '-' beats '+', and '+' beats
        // the space flag.
        if (bSigned) {
            if (bNegative) {
                acPrefix[0] = '-';
                uPrefixLen = 1;
            } else if (uiFlags & FL_PLUS) {
                acPrefix[0] = '+';
                uPrefixLen = 1;
            } else if (uiFlags & FL_SPACE) {
                acPrefix[0] = ' ';
                uPrefixLen = 1;
            }
        }
        const bool bOk =
            qelOutField(pstOut, uiFlags, iWidth, acPrefix, uPrefixLen, pcText, uTextLen, pwcText);
        // Freed only after qelOutField, because pcText may point into pcHeap; a null pcHeap has no
        // effect.
        free(pcHeap);
        if (!bOk) {
            return -1;
        }
    }
    // Bytes written for this call, terminator excluded.
    return static_cast<int32_t>(pstOut->pcPos - pcStart);
}

// Runs the engine on a stream of iRoom bytes and terminates the text. Returns the length, -2
// when the text with its terminator did not fit, -1 for a format error; on failure
// pcBuf[iRoom - 1] is 0.
int32_t qelOutputRun(char *pcBuf, int32_t iRoom, const char *pscFormat, va_list argList) {
    OutStream stOut{iRoom, false, pcBuf};
    const int32_t iRet = qelSecOutput(&stOut, pscFormat, argList);
    // The terminator needs one byte left after the text, so a text that exactly fills iRoom counts
    // as not fitting: iRoom 5 and "hello" return -2 with pcBuf holding "hell".
    if (iRet >= 0 && stOut.iRoom > 0) {
        *stOut.pcPos = '\0';
        return iRet;
    }
    pcBuf[iRoom - 1] = '\0';
    // An exhausted stream, or a text that left no byte for its terminator, is -2; any other stop
    // is a format error.
    return (stOut.bExhausted || iRet >= 0) ? -2 : -1;
}

bool qelArgsBad(char *strDest, size_t destMax, const char *format) {
    // Rejects a null format or destination, a zero size, or a size above kMaxDest; the destination
    // is still emptied whenever it has a byte to write.
    if (format == nullptr || strDest == nullptr || destMax == 0 || destMax > kMaxDest) {
        if (strDest != nullptr && destMax != 0) {
            strDest[0] = '\0';
        }
        return true;
    }
    return false;
}

// Formats into the first uRoom bytes of the destination. On failure the destination is emptied,
// unless bKeepCut asks to keep a text that was merely too long, cut and terminated.
int32_t qelFormatInto(char *strDest, size_t uRoom, bool bKeepCut, const char *format,
                      va_list argList) {
    const int32_t iRet = qelOutputRun(strDest, static_cast<int32_t>(uRoom), format, argList);
    if (iRet >= 0) {
        return iRet;
    }
    // Only a text that was too long, and only when bKeepCut is set, stays in the destination;
    // every other failure empties it.
    if (!bKeepCut || iRet != -2) {
        strDest[0] = '\0';
    }
    return -1;
}

// The sprintf forms use the whole destination and never keep a cut text.
int32_t qelVsprintfCore(char *strDest, size_t destMax, const char *format, va_list argList) {
    if (qelArgsBad(strDest, destMax, format)) {
        return -1;
    }
    return qelFormatInto(strDest, destMax, false, format, argList);
}

int32_t qelVsnprintfCore(char *strDest, size_t destMax, size_t count, const char *format,
                         va_list argList) {
    if (qelArgsBad(strDest, destMax, format)) {
        return -1;
    }
    if (count > kMaxCount) {
        strDest[0] = '\0';
        return -1;
    }
    // A count below destMax keeps the first count characters of a text that is too long.
    if (count < destMax) {
        // destMax 10, count 3 and the text "hello": room 4 keeps "hel" and returns -1.
        return qelFormatInto(strDest, count + 1, true, format, argList);
    }
    const int32_t iRet = qelFormatInto(strDest, destMax, false, format, argList);
    // The last byte is cleared even after a text that fits with room to spare.
    strDest[destMax - 1] = '\0';
    return iRet;
}

// A function's address as an untyped pointer, passed to the report.
#define QEL_FORMAT_FUNC(pfn) reinterpret_cast<const void *>(&(pfn))

// The reports of the sprintf forms and of the snprintf forms.
__attribute__((cold, noinline)) void qelSprintfFail(const void *pvFunc, const char *pscFunc,
                                                    char *strDest, size_t destMax) {
    // Reports failure code -1 with the function's name, the destination pointer and its size.
    qelSecureErrReport(pvFunc, static_cast<uint32_t>(-1),
                       "[Kelta-%s]: input invalid: strDest: %p, destMax: %lu!\n", pscFunc,
                       static_cast<void *>(strDest), static_cast<unsigned long>(destMax));
}

__attribute__((cold, noinline)) void qelSnprintfFail(const void *pvFunc, const char *pscFunc,
                                                     char *strDest, size_t destMax, size_t count) {
    qelSecureErrReport(pvFunc, static_cast<uint32_t>(-1),
                       "[Kelta-%s]: input invalid: strDest: %p, destMax: %lu, count: %lu!\n",
                       pscFunc, static_cast<void *>(strDest), static_cast<unsigned long>(destMax),
                       static_cast<unsigned long>(count));
}

}  // namespace

// Any -1 is reported, whether from bad arguments, a format error or a text too long.
int32_t QEL_vsprintf_s(char *strDest, size_t destMax, const char *format, va_list argList) {
    const int32_t iRet = qelVsprintfCore(strDest, destMax, format, argList);
    if (iRet == -1) {
        qelSprintfFail(QEL_FORMAT_FUNC(QEL_vsprintf_s), __func__, strDest, destMax);
    }
    return iRet;
}

// The argument list is ended before any report; the report uses only the values passed to it.
int32_t QEL_sprintf_s(char *strDest, size_t destMax, const char *format, ...) {
    va_list argList;
    va_start(argList, format);
    const int32_t iRet = qelVsprintfCore(strDest, destMax, format, argList);
    va_end(argList);
    if (iRet == -1) {
        qelSprintfFail(QEL_FORMAT_FUNC(QEL_sprintf_s), __func__, strDest, destMax);
    }
    return iRet;
}

// A text kept cut to count also returns -1, so it is reported too.
int32_t QEL_vsnprintf_s(char *strDest, size_t destMax, size_t count, const char *format,
                        va_list argList) {
    const int32_t iRet = qelVsnprintfCore(strDest, destMax, count, format, argList);
    if (iRet == -1) {
        qelSnprintfFail(QEL_FORMAT_FUNC(QEL_vsnprintf_s), __func__, strDest, destMax, count);
    }
    return iRet;
}

int32_t QEL_snprintf_s(char *strDest, size_t destMax, size_t count, const char *format, ...) {
    va_list argList;
    va_start(argList, format);
    const int32_t iRet = qelVsnprintfCore(strDest, destMax, count, format, argList);
    va_end(argList);
    if (iRet == -1) {
        qelSnprintfFail(QEL_FORMAT_FUNC(QEL_snprintf_s), __func__, strDest, destMax, count);
    }
    return iRet;
}
