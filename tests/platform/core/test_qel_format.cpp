/*
 * Checks the bounded printf-style engine behind QEL_vsnprintf_s, QEL_sprintf_s and QEL_snprintf_s.
 * It covers fixed examples, the rules for fitting and truncating (with GuardedBuf catching any
 * write past destMax), malformed formats, the extra size letters and %Z counted strings, and
 * clamping of huge widths and precisions. Random integer, character and string directives are
 * compared with the C library's snprintf, and random floating directives with a string model of
 * half-up rounding and three-digit exponents. The last case checks that failures reach the
 * registered secure-error hook.
 */
#include "platform/core/qel_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/guarded_buf.h"
#include "platform/core/qel_errno.h"

namespace {

// Formats into a generous buffer; "<fail>" stands for a -1 result. bCounted: the result must be
// the length of the text.
std::string FmtV(bool bCounted, const char *pscFormat, va_list args) {
    // destMax and count are both the full buffer, so count never limits the result. A failure must
    // still leave an empty string.
    char acBuf[4096];
    const int32_t iRet = QEL_vsnprintf_s(acBuf, sizeof(acBuf), sizeof(acBuf), pscFormat, args);
    if (iRet < 0) {
        EXPECT_EQ(acBuf[0], '\0') << pscFormat;
        return "<fail>";
    }
    // When asked, the result must equal the text's length. RawFmt skips this check.
    if (bCounted) {
        EXPECT_EQ(static_cast<size_t>(iRet), strlen(acBuf)) << pscFormat;
    }
    return acBuf;
}

// Lets the compiler check each Fmt call's arguments against its format.
std::string Fmt(const char *pscFormat, ...) __attribute__((format(printf, 1, 2)));
std::string Fmt(const char *pscFormat, ...) {
    va_list args;
    va_start(args, pscFormat);
    std::string strOut = FmtV(true, pscFormat, args);
    va_end(args);
    return strOut;
}

// The same without the compiler's format check, for the runtime's own dialect (%I, %Z, %w, ...)
// and for deliberately malformed formats.
std::string RawFmt(const char *pscFormat, ...) {
    va_list args;
    va_start(args, pscFormat);
    std::string strOut = FmtV(false, pscFormat, args);
    va_end(args);
    return strOut;
}

TEST(QelFormat, IntegerStringAndCharacterExamples) {
    // Precision 3 pads the digits to 007, and width 5 then adds two spaces. %#x of 0 gets no
    // prefix, and %.0d of 0 prints no digits.
    EXPECT_EQ(Fmt("%5.3d", 7), "  007");
    EXPECT_EQ(Fmt("%-5d", 7), "7    ");
    EXPECT_EQ(Fmt("%05d", -7), "-0007");
    EXPECT_EQ(Fmt("%+d", 7), "+7");
    EXPECT_EQ(Fmt("%x", 255), "ff");
    EXPECT_EQ(Fmt("%#X", 255), "0XFF");
    EXPECT_EQ(Fmt("%#x", 0), "0");
    EXPECT_EQ(Fmt("%#o", 8), "010");
    EXPECT_EQ(Fmt("[%.0d]", 0), "[]");
    // 4660 is 0x1234, printed as at least eight upper-case digits.
    EXPECT_EQ(Fmt("%p", reinterpret_cast<void *>(4660)), "00001234");
    EXPECT_EQ(RawFmt("%s", static_cast<const char *>(nullptr)), "(null)");
    EXPECT_EQ(Fmt("%.2s", "abc"), "ab");
    EXPECT_EQ(Fmt("%lld", -1234567890123LL), "-1234567890123");
    EXPECT_EQ(RawFmt("%I64d", 1234567890123LL), "1234567890123");
    // The h and hh letters narrow the value: 300 − 256 = 44 and 70000 − 65536 = 4464.
    EXPECT_EQ(RawFmt("%hhd", 300), "44");
    EXPECT_EQ(RawFmt("%hd", 70000), "4464");
    EXPECT_EQ(Fmt("%%"), "%");
    for (const char *pscBad : {"%y", "%n", "%-%", "%"}) {
        EXPECT_EQ(RawFmt(pscBad), "<fail>") << pscBad;
    }
}

TEST(QelFormat, FloatingExamples) {
    // Exponents always have at least three digits.
    EXPECT_EQ(Fmt("%e", 1234.5), "1.234500e+003");
    EXPECT_EQ(Fmt("%E", 0.0), "0.000000E+000");
    // Ties round away from zero, so 0.5 with no places becomes 1.
    EXPECT_EQ(Fmt("%.0f", 0.5), "1");
    EXPECT_EQ(Fmt("%.3f", -0.0001), "-0.000");
    EXPECT_EQ(Fmt("%g", 0.0001), "0.0001");
    EXPECT_EQ(Fmt("%g", 1000000.0), "1e+006");
}

TEST(QelFormat, SprintfEmptiesTheDestinationWhenTheTextDoesNotFit) {
    GuardedBuf buf(8);
    // Seven characters plus the terminator fit in 8 bytes. Eight characters do not, so the call
    // returns -1 and empties the destination.
    EXPECT_EQ(QEL_sprintf_s(buf.Dest(), 8, "%s", "1234567"), 7);
    EXPECT_STREQ(buf.Dest(), "1234567");
    EXPECT_EQ(QEL_sprintf_s(buf.Dest(), 8, "%s", "12345678"), -1);
    EXPECT_STREQ(buf.Dest(), "");
    EXPECT_TRUE(buf.GuardsIntact());
}

// When count is below destMax, the text is cut to count characters, and the call returns -1 if
// anything was cut. Otherwise the whole text must fit in destMax − 1 or the result is empty. For
// example, {10,4} keeps "1234" and returns -1, while {5,5} needs 6 bytes for "12345" and leaves
// "".
TEST(QelFormat, SnprintfKeepsCountCharactersOnlyWhenCountIsBelowDestMax) {
    struct Case {
        size_t destMax;
        size_t count;
        const char *text;
        int32_t ret;
        const char *result;
    };
    const Case cases[] = {
        {10, 3, "12345", -1, "123"},
        {10, 9, "12345", 5, "12345"},
        {10, 5, "12345", 5, "12345"},
        {10, 4, "12345", -1, "1234"},
        {10, 0, "12345", -1, ""},
        {10, 0, "", 0, ""},
        {6, 6, "12345", 5, "12345"},
        {5, 5, "12345", -1, ""},
        {5, 100, "1234", 4, "1234"},
        {5, 100, "12345", -1, ""},
        {1, 0, "", 0, ""},
        {1, 1, "a", -1, ""},
        {10, 9, "123456789", 9, "123456789"},
        {10, 8, "123456789", -1, "12345678"},
    };
    for (const Case &c : cases) {
        GuardedBuf buf(c.destMax);
        EXPECT_EQ(QEL_snprintf_s(buf.Dest(), c.destMax, c.count, "%s", c.text), c.ret)
            << c.destMax << "/" << c.count << "/" << c.text;
        EXPECT_STREQ(buf.Dest(), c.result) << c.destMax << "/" << c.count << "/" << c.text;
        EXPECT_TRUE(buf.GuardsIntact()) << c.destMax << "/" << c.count << "/" << c.text;
    }
    GuardedBuf buf(10);
    // %d follows the same rule: 12345 cut to a count of 3 keeps "123".
    EXPECT_EQ(QEL_snprintf_s(buf.Dest(), 10, 3, "%d", 12345), -1);
    EXPECT_STREQ(buf.Dest(), "123");
    EXPECT_EQ(QEL_snprintf_s(buf.Dest(), 10, 9, "%d", 12345), 5);
    EXPECT_STREQ(buf.Dest(), "12345");
}

// Every destination from 1 to 24 bytes is too short for these 30-plus-character results. sprintf
// must empty it. snprintf with count destMax − 1 must keep exactly that many characters, and
// "abc%25sdef" makes 31.
TEST(QelFormat, TruncationNeverWritesPastDestMaxForAnyDirective) {
    // Each text is longer than every destination tried; the last byte written must stay inside.
    for (size_t uMax = 1; uMax <= 24; ++uMax) {
        GuardedBuf a(uMax);
        EXPECT_EQ(QEL_sprintf_s(a.Dest(), uMax, "%-30s|", "x"), -1);
        EXPECT_STREQ(a.Dest(), "");
        GuardedBuf b(uMax);
        EXPECT_EQ(QEL_sprintf_s(b.Dest(), uMax, "%030d", -5), -1);
        GuardedBuf c(uMax);
        EXPECT_EQ(QEL_sprintf_s(c.Dest(), uMax, "%.20e", 1.0), -1);
        GuardedBuf d(uMax);
        EXPECT_EQ(QEL_snprintf_s(d.Dest(), uMax, uMax - 1, "abc%25sdef", "q"), -1);
        EXPECT_EQ(strlen(d.Dest()), uMax - 1);
        for (GuardedBuf *p : {&a, &b, &c, &d}) {
            EXPECT_TRUE(p->GuardsIntact()) << uMax;
        }
    }
}

TEST(QelFormat, BadArgumentsFailAndEmptyWhatTheyMay) {
    char acBuf[8];
    memset(acBuf, 'z', sizeof(acBuf));
    // A null destination or a destMax of 0 fails without touching the buffer, which still holds
    // 'z'.
    EXPECT_EQ(QEL_sprintf_s(nullptr, 8, "x"), -1);
    EXPECT_EQ(QEL_sprintf_s(acBuf, 0, "x"), -1);
    EXPECT_EQ(acBuf[0], 'z');
    EXPECT_EQ(RawFmt(nullptr), "<fail>");
    // An oversized destMax fails but still clears the first byte.
    EXPECT_EQ(QEL_sprintf_s(acBuf, 0x80000000u, "x"), -1);
    EXPECT_EQ(acBuf[0], '\0');
    memset(acBuf, 'z', sizeof(acBuf));
    // 0x7FFFFFFF as a count is refused and empties the buffer. 0x7FFFFFFE is accepted and, being
    // above destMax, does not limit the text.
    EXPECT_EQ(QEL_snprintf_s(acBuf, sizeof(acBuf), 0x7FFFFFFF, "x"), -1);
    EXPECT_EQ(acBuf[0], '\0');
    memset(acBuf, 'z', sizeof(acBuf));
    EXPECT_EQ(QEL_snprintf_s(acBuf, sizeof(acBuf), 0x7FFFFFFE, "x"), 1);
    EXPECT_STREQ(acBuf, "x");
}

TEST(QelFormat, MalformedFormatsFailWithAnEmptyDestination) {
    const char *const apscBad[] = {
        "%",     "abc%", "%5",    "%-",    "%.",    "%5.",  "%l",   "%hh",   "%n",
        "%a",    "%A",   "%y",    "%k",    "%-%",   "%5%",  "%.%",  "%5*d",  "%.5*d",
        "%.5.d", "%5-d", "%.-5d", "%.#d",  "%l5d",  "%h.d", "%l%",  "%ld%",  "%5$d",
        "%'d",   "%d%",  "%.*.d", "%-*-d", "%hl-d", "%I64", "%lln", "x%Lq ",
    };
    // Each format fails, the destination is emptied and the guards hold. The int arguments give
    // any partly parsed prefix something harmless to read.
    for (const char *pscFormat : apscBad) {
        GuardedBuf buf(64);
        memset(buf.Dest(), 'z', 64);
        char *d = buf.Dest();
        // Arguments a well-formed prefix might read; none is a pointer the engine could follow.
        EXPECT_EQ(QEL_sprintf_s(d, 64, pscFormat, 1, 2, 3), -1) << pscFormat;  // NOLINT
        EXPECT_STREQ(d, "") << pscFormat;
        EXPECT_TRUE(buf.GuardsIntact()) << pscFormat;
    }
}

TEST(QelFormat, SizeLettersFollowTheNativeWidths) {
    // l, z, j and t are all 64 bits wide here, so LONG_MIN prints 19 digits.
    EXPECT_EQ(Fmt("%ld", LONG_MIN), "-9223372036854775808");
    EXPECT_EQ(Fmt("%lu", ULONG_MAX), "18446744073709551615");
    EXPECT_EQ(Fmt("%zu", SIZE_MAX), "18446744073709551615");
    EXPECT_EQ(Fmt("%zd", static_cast<ssize_t>(-2)), "-2");
    EXPECT_EQ(Fmt("%td", static_cast<ptrdiff_t>(-3)), "-3");
    EXPECT_EQ(Fmt("%jx", static_cast<uintmax_t>(0x123456789AULL)), "123456789a");
    EXPECT_EQ(Fmt("%llx", 0xFFFFFFFFFFFFFFFFULL), "ffffffffffffffff");
    EXPECT_EQ(Fmt("%d", INT_MIN), "-2147483648");
    // hhu keeps 511 mod 256 = 255, and %hx of -1 keeps 16 bits.
    EXPECT_EQ(Fmt("%hhu", 511), "255");
    EXPECT_EQ(Fmt("%hx", -1), "ffff");
    EXPECT_EQ(RawFmt("%qd", -5LL), "-5");
    EXPECT_EQ(RawFmt("%Ld", -6LL), "-6");
    EXPECT_EQ(RawFmt("%I32d|%Id|%Ix", -7, -8, 255), "-7|-8|ff");
    EXPECT_EQ(RawFmt("%I64u", 0xFFFFFFFFFFFFFFFFULL), "18446744073709551615");
    // "I" before anything but d, i, o, u, x or X is ordinary text, and so is what follows it.
    EXPECT_EQ(RawFmt("a%Ib%d", 5), "aIb5");
    EXPECT_EQ(RawFmt("%I"), "I");
    // F, N and w are accepted before d and change nothing.
    EXPECT_EQ(RawFmt("%Fd %Nd %wd", 1, 2, 3), "1 2 3");
}

TEST(QelFormat, PointerPrintsAtLeastEightUpperCaseDigits) {
    // A pointer prints at least eight digits and more when needed: 0x123456789ABC shows all
    // twelve. Width pads with spaces, '-' pads on the right, '0' pads with zeros and '#' adds
    // "0X".
    EXPECT_EQ(Fmt("%p", static_cast<void *>(nullptr)), "00000000");
    EXPECT_EQ(Fmt("%p", reinterpret_cast<void *>(0xABCDEF12u)), "ABCDEF12");
    EXPECT_EQ(Fmt("%p", reinterpret_cast<void *>(0x123456789ABCULL)), "123456789ABC");
    EXPECT_EQ(Fmt("%12p|", reinterpret_cast<void *>(0x1234)), "    00001234|");
    EXPECT_EQ(Fmt("%-10p|", reinterpret_cast<void *>(0x1234)), "00001234  |");
    EXPECT_EQ(RawFmt("%010p", reinterpret_cast<void *>(0x1234)), "0000001234");
    EXPECT_EQ(RawFmt("%#p", reinterpret_cast<void *>(0x1234)), "0X00001234");
}

TEST(QelFormat, WideAndCountedText) {
    // %S and %C are the wide forms. On the raw line, %ws is wide, while %hS and %hC take narrow
    // text and a narrow character.
    EXPECT_EQ(
        Fmt("%ls|%S|%-4lc|%C", L"abc", L"de", static_cast<wint_t>(L'f'), static_cast<wint_t>(L'g')),
        "abc|de|f   |g");
    EXPECT_EQ(Fmt("%5.2ls|", L"wxyz"), "   wx|");
    EXPECT_EQ(RawFmt("%ws|%hS|%hC", L"w", "narrow", 'n'), "w|narrow|n");
    EXPECT_EQ(RawFmt("%ls", static_cast<const wchar_t *>(nullptr)), "(null)");
    // In the "C" locale a character beyond ASCII has no multibyte form: as a single character it
    // prints nothing, inside a string it fails the whole call.
    EXPECT_EQ(Fmt("[%lc]", static_cast<wint_t>(0xE9)), "[]");
    EXPECT_EQ(Fmt("[%ls]", L"a\u00e9"), "<fail>");
    char acText[] = {'h', 'e', 'l', 'l', 'o'};  // no terminator: the length bounds the read
    // The first field is the byte count printed: 3 of the 5 bytes give "hel". The wide string's
    // count is sizeof(awcText), which covers both of its characters. A null buffer or a null
    // pointer prints "(null)".
    QEL_COUNTED_STRING stNarrow{3, 5, acText};
    wchar_t awcText[] = {L'a', L'b'};
    QEL_COUNTED_STRING stWide{static_cast<uint16_t>(sizeof(awcText)), 4, awcText};
    QEL_COUNTED_STRING stEmpty{3, 3, nullptr};
    EXPECT_EQ(RawFmt("%Z|%5Z|%wZ|%Z|%Z", &stNarrow, &stNarrow, &stWide, &stEmpty,
                     static_cast<QEL_COUNTED_STRING *>(nullptr)),
              "hel|  hel|ab|(null)|(null)");
}

TEST(QelFormat, TextIsReadOnlyAsFarAsThePrecisionAllows) {
    // Unterminated arrays: reading past the precision would leave the array.
    const char acText[3] = {'a', 'b', 'c'};
    // The precision bounds how much is read, so none of these calls goes past three characters.
    EXPECT_EQ(Fmt("%.3s|%.2s|%.0s|", acText, acText, acText), "abc|ab||");
    const wchar_t awcText[2] = {L'x', L'y'};
    EXPECT_EQ(Fmt("%.2ls", awcText), "xy");
    EXPECT_EQ(Fmt("%.*s", 3, acText), "abc");
    // The "(null)" replacement is cut by the precision as well.
    EXPECT_EQ(RawFmt("%.3s", static_cast<const char *>(nullptr)), "(nu");
}

TEST(QelFormat, HugeWidthsAndPrecisionsAreClampedNotOverflowed) {
    // A width beyond 32 bits saturates: the field cannot fit and the call fails cleanly.
    EXPECT_EQ(RawFmt("%99999999999999999999d", 1), "<fail>");
    // A "*" width of INT_MIN fails too.
    EXPECT_EQ(RawFmt("%*d", INT_MIN, 1), "<fail>");
    // The integer precision stops at 512 digits.
    EXPECT_EQ(RawFmt("%.99999999999999999999d", 7), std::string(511, '0') + "7");
    EXPECT_EQ(Fmt("%.600x", 0xAu), std::string(511, '0') + "a");
    // A negative "*" precision means none, whatever digits follow.
    EXPECT_EQ(Fmt("%.*d|%.*s", -1, 42, -5, "abc"), "42|abc");
    // A negative "*" width left-justifies at its absolute size.
    EXPECT_EQ(Fmt("%-*d|%*d|", -4, 1, -3, 2), "1   |2  |");
    // Digits after a "*" width continue it.
    EXPECT_EQ(RawFmt("%*5d|", 1, 7), std::string(14, ' ') + "7|");
}

TEST(QelFormat, FloatingPrecisionEdges) {
    // Rounding 9.5 carries into a new digit, so the exponent goes up: 1e+001. Likewise 9.96 with
    // one place becomes 10.0.
    EXPECT_EQ(Fmt("%.0e", 9.5), "1e+001");
    EXPECT_EQ(Fmt("%.1f", 9.96), "10.0");
    // 0.125 is exact in binary, so the half-up tie gives 0.13.
    EXPECT_EQ(Fmt("%.2f", 0.125), "0.13");
    EXPECT_EQ(Fmt("%.0f", 2.5), "3");
    EXPECT_EQ(Fmt("%f", 0.0), "0.000000");
    EXPECT_EQ(Fmt("%.0f", 0.0), "0");
    EXPECT_EQ(Fmt("%e", -1e-300), "-1.000000e-300");
    EXPECT_EQ(Fmt("%e", 1.5e300).substr(0, 9), "1.500000e");
    EXPECT_EQ(Fmt("%e", 1.5e300).substr(9), "+300");
    EXPECT_EQ(Fmt("%g", 0.0), "0");
    EXPECT_EQ(Fmt("%G", 1e-5), "1E-005");
    EXPECT_EQ(Fmt("%g", 123456.0), "123456");
    EXPECT_EQ(Fmt("%g", 1234567.0), "1.23457e+006");
    // Precision 0 counts as 1 significant digit. 25 rounds to 3 with exponent 1, which is not
    // below the precision of 1, so the e form is used.
    EXPECT_EQ(Fmt("%.0g", 25.0), "3e+001");
    // '#' keeps the point, and for %g it also keeps trailing zeros, giving six significant digits
    // in 2.50000.
    EXPECT_EQ(Fmt("%#.0f|%#.0e|%#g", 3.0, 3.0, 2.5), "3.|3.e+000|2.50000");
    EXPECT_EQ(Fmt("%+010.2f|%- 8.1f|% .1e", 3.14159, 2.0, 5.0), "+000003.14| 2.0    | 5.0e+000");
    // Infinity and NaN print in lower case for f and upper case for E. The '0' flag pads NaN with
    // spaces, not zeros.
    EXPECT_EQ(Fmt("%f|%5.1f|%E|%08f", HUGE_VAL, -HUGE_VAL, HUGE_VAL, NAN),
              "inf| -inf|INF|     nan");
    EXPECT_EQ(Fmt("%Lf", 2.5L), "2.500000");
    // Precisions beyond the small work buffer go through a heap buffer and keep every place.
    const std::string sLong = Fmt("%.300f", 1.5);
    EXPECT_EQ(sLong, "1.5" + std::string(299, '0'));
    // For a double, %f places stop at 512, giving "0." plus 512 digits. %.400e and %.700Lf keep
    // every place requested.
    EXPECT_EQ(Fmt("%.600f", 0.25).size(), 2u + 512u);
    EXPECT_EQ(Fmt("%.400e", 1.0), "1." + std::string(400, '0') + "e+000");
    EXPECT_EQ(Fmt("%.700Lf", 0.5L).size(), 2u + 700u);
}

// ---- Randomized comparison with the C library ----

struct RandomDirective {
    std::string format;
    char conv;
    std::string size;
    bool starWidth, starPrec;
    int width, prec;
};

// Picks up to three flags at random from the allowed set, and repeats are possible.
std::string RandomFlags(std::mt19937 &rng, const char *pscAllowed) {
    std::string s;
    const size_t uCount = rng() % 4;
    for (size_t i = 0; i < uCount; ++i) {
        s += pscAllowed[rng() % strlen(pscAllowed)];
    }
    return s;
}

// Formats one directive (with ordinary text around it) through both engines.
template <typename T>
void CompareOne(const std::string &sFormat, bool bStarWidth, int iWidth, bool bStarPrec, int iPrec,
                T value) {
    // Star arguments go ahead of the value, width before precision, which is the order both
    // engines read them in. The return values and the texts must both match.
    char acOurs[512];
    char acRef[512];
    int32_t iOurs;
    int iRef;
    const char *f = sFormat.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
    if (bStarWidth && bStarPrec) {
        iOurs = QEL_sprintf_s(acOurs, sizeof(acOurs), f, iWidth, iPrec, value);
        iRef = snprintf(acRef, sizeof(acRef), f, iWidth, iPrec, value);
    } else if (bStarWidth) {
        iOurs = QEL_sprintf_s(acOurs, sizeof(acOurs), f, iWidth, value);
        iRef = snprintf(acRef, sizeof(acRef), f, iWidth, value);
    } else if (bStarPrec) {
        iOurs = QEL_sprintf_s(acOurs, sizeof(acOurs), f, iPrec, value);
        iRef = snprintf(acRef, sizeof(acRef), f, iPrec, value);
    } else {
        iOurs = QEL_sprintf_s(acOurs, sizeof(acOurs), f, value);
        iRef = snprintf(acRef, sizeof(acRef), f, value);
    }
#pragma GCC diagnostic pop
    ASSERT_EQ(iOurs, iRef) << sFormat;
    ASSERT_STREQ(acOurs, acRef) << sFormat;
}

TEST(QelFormat, RandomIntegerCharAndStringDirectivesMatchTheCLibrary) {
    // A fixed seed makes every failing directive reproducible.
    std::mt19937 rng(20240611);
    const char *const apscSizes[] = {"", "hh", "h", "l", "ll", "z", "j", "t"};
    const char acIntConvs[] = "diuoxX";
    const char *const apscTexts[] = {"", "a", "hello", "with space", "0123456789abcdefghij"};
    for (int iRound = 0; iRound < 20000; ++iRound) {
        const int iKind = static_cast<int>(rng() % 10);  // 0-6 integers, 7 char, 8-9 string
        const char cConv = iKind < 7 ? acIntConvs[rng() % 6] : (iKind == 7 ? 'c' : 's');
        // Flags the C library defines for the conversion ("0" and "#" only where they mean
        // something there).
        std::string sFlags =
            cConv == 'c' || cConv == 's'
                ? RandomFlags(rng, "-")
                : RandomFlags(rng,
                              (cConv == 'o' || cConv == 'x' || cConv == 'X') ? "-+ 0#" : "-+ 0");
        std::string sFormat = "<" + sFlags;
        const bool bStarWidth = rng() % 4 == 0;
        // A "*" width ranges from -25 to 24, so negative (left-justified) widths are covered. A
        // literal width ranges from 0 to 49.
        const int iWidth = static_cast<int>(rng() % 50) - (bStarWidth ? 25 : 0);
        if (bStarWidth) {
            sFormat += "*";
        } else if (rng() % 2) {
            sFormat += std::to_string(iWidth);
        }
        bool bStarPrec = false;
        // The precision ranges from -5 to 34. A literal precision is clamped to 0, while a "*"
        // precision passes negatives, which means no precision.
        const int iPrec = static_cast<int>(rng() % 40) - 5;
        if (cConv != 'c' && rng() % 2) {
            bStarPrec = rng() % 3 == 0;
            sFormat += bStarPrec ? ".*" : "." + std::to_string(iPrec < 0 ? 0 : iPrec);
        }
        const char *pscSize = (cConv == 'c' || cConv == 's') ? "" : apscSizes[rng() % 8];
        sFormat += pscSize;
        sFormat += cConv;
        sFormat += ">";
        const int iPrecArg = bStarPrec ? iPrec : 0;
        const uint64_t ulBits = (static_cast<uint64_t>(rng()) << 32) | rng();
        // Shifting 64 random bits right by 0 to 63 spreads the magnitudes from one digit to
        // twenty.
        const uint64_t ulValue = ulBits >> (rng() % 64);  // magnitudes of every size
        const bool bNeg = rng() % 2;
        SCOPED_TRACE(sFormat);
        if (cConv == 's') {
            CompareOne(sFormat, bStarWidth, iWidth, bStarPrec, iPrecArg, apscTexts[rng() % 5]);
        } else if (cConv == 'c') {
            CompareOne(sFormat, bStarWidth, iWidth, bStarPrec, iPrecArg,
                       static_cast<int>(' ' + rng() % 95));
        } else if (strcmp(pscSize, "ll") == 0 || strcmp(pscSize, "l") == 0 ||
                   strcmp(pscSize, "z") == 0 || strcmp(pscSize, "j") == 0 ||
                   strcmp(pscSize, "t") == 0) {
            // The 64-bit sizes get a long long. All other sizes get the low 32 bits as an int, and
            // h and hh narrow that further inside each engine.
            const long long llValue = static_cast<long long>(bNeg ? 0 - ulValue : ulValue);
            CompareOne(sFormat, bStarWidth, iWidth, bStarPrec, iPrecArg, llValue);
        } else {
            const int iValue =
                static_cast<int>(static_cast<uint32_t>(bNeg ? 0 - ulValue : ulValue));
            CompareOne(sFormat, bStarWidth, iWidth, bStarPrec, iPrecArg, iValue);
        }
        // An ASSERT inside CompareOne only leaves that function, so the loop stops here after the
        // first mismatch.
        if (HasFatalFailure()) {
            return;
        }
    }
}

// ---- Floating conversions against the runtime's own rules ----

// Exact decimal digits of a value with few fraction bits, from the C library (whose conversion
// is exact): integer digits and fraction digits without the point.
void ExactDigits(double dValue, std::string *psInt, std::string *psFrac) {
    // %.30f of the absolute value is exact for every value built below, which have at most 22
    // fraction bits. The digits are split at the point.
    char acBuf[128];
    snprintf(acBuf, sizeof(acBuf), "%.30f", std::fabs(dValue));
    const char *pcPoint = strchr(acBuf, '.');
    psInt->assign(acBuf, static_cast<size_t>(pcPoint - acBuf));
    psFrac->assign(pcPoint + 1);
}

// Rounds a digit string half-up to uKeep digits; returns true when the carry added a digit.
bool RoundHalfUp(std::string *psDigits, size_t uKeep) {
    // Looks at the first dropped digit, and 5 or more rounds up. Short strings are padded with
    // zeros. A carry through all nines adds a leading 1 and returns true: "995" kept to 2 becomes
    // "100".
    std::string &s = *psDigits;
    const bool bUp = s.size() > uKeep && s[uKeep] >= '5';
    s.resize(uKeep, '0');
    if (!bUp) {
        return false;
    }
    for (size_t i = uKeep; i-- > 0;) {
        if (s[i] == '9') {
            s[i] = '0';
        } else {
            ++s[i];
            return false;
        }
    }
    s.insert(s.begin(), '1');
    return true;
}

// Rounds the whole digit string at the integer length plus iPrec. A carry lengthens the integer
// part by one digit. For 9.96 with one place, "996…" kept to 2 becomes "100", which splits into
// "10" and "0", giving 10.0. Leading zeros are stripped down to one, and the sign is added even
// when the digits round to zero.
std::string ModelF(double dValue, int iPrec) {
    std::string sInt, sFrac;
    ExactDigits(dValue, &sInt, &sFrac);
    std::string sAll = sInt + sFrac;
    const size_t uIntLen = sInt.size();
    const bool bCarry = RoundHalfUp(&sAll, uIntLen + static_cast<size_t>(iPrec));
    const size_t uNewInt = uIntLen + (bCarry ? 1 : 0);
    std::string sOut = sAll.substr(0, uNewInt);
    sOut.erase(0, std::min(sOut.find_first_not_of('0'), sOut.size() - 1));
    if (iPrec > 0) {
        sOut += "." + sAll.substr(uNewInt);
    }
    return (dValue < 0 ? "-" : "") + sOut;
}

// The exponent is the integer length − 1 − the index of the first nonzero digit. 1234.5 gives 4 −
// 1 − 0 = 3, and 0.0001 gives 1 − 1 − 4 = −4. The significant digits are rounded to iPrec + 1, and
// a carry drops the extra digit and raises the exponent. Zero gives iPrec + 1 zeros with exponent
// 0.
std::string ModelE(double dValue, int iPrec, int *piExp = nullptr) {
    std::string sInt, sFrac;
    ExactDigits(dValue, &sInt, &sFrac);
    std::string sAll = sInt + sFrac;
    const size_t uFirst = sAll.find_first_not_of('0');
    int iExp = 0;
    std::string sSig;
    if (uFirst == std::string::npos) {
        sSig = std::string(static_cast<size_t>(iPrec) + 1, '0');
    } else {
        iExp = static_cast<int>(sInt.size()) - 1 - static_cast<int>(uFirst);
        sSig = sAll.substr(uFirst);
        if (RoundHalfUp(&sSig, static_cast<size_t>(iPrec) + 1)) {
            sSig.pop_back();
            ++iExp;
        }
    }
    if (piExp != nullptr) {
        *piExp = iExp;
    }
    char acExp[16];
    // Sign, then at least three exponent digits.
    snprintf(acExp, sizeof(acExp), "e%c%03d", iExp < 0 ? '-' : '+', iExp < 0 ? -iExp : iExp);
    std::string sOut = (dValue < 0 ? "-" : "") + sSig.substr(0, 1);
    if (iPrec > 0) {
        sOut += "." + sSig.substr(1);
    }
    return sOut + acExp;
}

// Removes trailing fraction zeros, and the point if nothing is left after it, while keeping any
// exponent: "2.50000" becomes "2.5" and "1.00000e+006" becomes "1e+006".
std::string Crop(std::string s) {
    const size_t uPoint = s.find('.');
    if (uPoint == std::string::npos) {
        return s;
    }
    size_t uEnd = s.find('e');
    if (uEnd == std::string::npos) {
        uEnd = s.size();
    }
    size_t uKeep = uEnd;
    while (uKeep > uPoint + 1 && s[uKeep - 1] == '0') {
        --uKeep;
    }
    if (uKeep == uPoint + 1) {
        uKeep = uPoint;
    }
    return s.substr(0, uKeep) + s.substr(uEnd);
}

// Takes the exponent after rounding to iPrec significant digits, so a carry counts: 9.96 at
// precision 2 rounds to 1.0e+001, giving exponent 1. It uses the e form when that exponent is
// below −4 or at least the precision, and otherwise %f with iPrec − 1 − exponent places. Either
// way the result is cropped.
std::string ModelG(double dValue, int iPrec) {
    if (iPrec == 0) {
        iPrec = 1;
    }
    int iExp = 0;
    ModelE(dValue, iPrec - 1, &iExp);
    if (dValue == 0) {
        iExp = -1;  // zero's point sits before its first digit
    }
    if (iExp < -4 || iExp > iPrec - 1) {
        return Crop(ModelE(dValue, iPrec - 1));
    }
    return Crop(ModelF(dValue, iPrec - 1 - iExp));
}

TEST(QelFormat, RandomFloatingDirectivesFollowHalfUpRoundingAndThreeDigitExponents) {
    std::mt19937 rng(7);
    for (int iRound = 0; iRound < 20000; ++iRound) {
        // Values with at most 16 fraction bits convert exactly in both engines, so the digits
        // agree and only rounding of ties and the exponent's form may differ.
        const double dInt = static_cast<double>(rng() % (1u << (rng() % 31)));
        const double dFrac = static_cast<double>(rng() % 65536) / 65536.0;
        double dValue = (rng() % 4 == 0) ? dFrac : dInt + dFrac;
        if (rng() % 8 == 0) {
            dValue = static_cast<double>(rng() % 4096) / 4096.0 / 1024.0;  // exponents to -7
        }
        if (rng() % 2) {
            dValue = -dValue;
        }
        const int iPrec = static_cast<int>(rng() % 12);
        char acFmt[16];
        char acOurs[256];
        const char cConv = "efg"[rng() % 3];
        // Builds a format such as "%.7g".
        snprintf(acFmt, sizeof(acFmt), "%%.%d%c", iPrec, cConv);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        // The value is below 2^31 and the precision below 12, so 256 bytes always suffice.
        ASSERT_GE(QEL_sprintf_s(acOurs, sizeof(acOurs), acFmt, dValue), 0);
#pragma GCC diagnostic pop
        const std::string sExpected = cConv == 'e'   ? ModelE(dValue, iPrec)
                                      : cConv == 'f' ? ModelF(dValue, iPrec)
                                                     : ModelG(dValue, iPrec);
        ASSERT_EQ(acOurs, sExpected) << acFmt << " of " << std::hexfloat << dValue;
    }
}

TEST(QelFormat, FailuresAreReportedToTheErrorHook) {
    // The hook must be a captureless lambda to convert to a function pointer, so its records live
    // in statics.
    static std::vector<std::string> s_msgs;
    static std::vector<uint32_t> s_codes;
    static std::vector<const void *> s_funcs;
    s_msgs.clear();
    QEL_SecureErrHookReg(
        [](const void *pvFunc, uint32_t uiCode, const char *pscMsg, uint32_t uiLen) {
            s_funcs.push_back(pvFunc);
            s_codes.push_back(uiCode);
            s_msgs.emplace_back(pscMsg, uiLen);
        });
    char acBuf[4];
    // "long" needs 5 bytes against a destMax of 4. The snprintf with count 2 truncates, which also
    // counts as a failure. The third call fits and reports nothing, so exactly two records are
    // expected.
    EXPECT_EQ(QEL_sprintf_s(acBuf, sizeof(acBuf), "%s", "long"), -1);
    EXPECT_EQ(QEL_snprintf_s(acBuf, sizeof(acBuf), 2, "%s", "long"), -1);
    EXPECT_EQ(QEL_sprintf_s(acBuf, sizeof(acBuf), "%s", "ok"), 2);
    // The hook is removed before the checks, so later failures elsewhere are not recorded.
    QEL_SecureErrHookReg(nullptr);
    ASSERT_EQ(s_msgs.size(), 2u);
    EXPECT_EQ(s_codes[0], 0xFFFFFFFFu);
    EXPECT_EQ(s_funcs[0], reinterpret_cast<const void *>(&QEL_sprintf_s));
    EXPECT_EQ(s_funcs[1], reinterpret_cast<const void *>(&QEL_snprintf_s));
    // The message carries the runtime's own %p text of the destination.
    EXPECT_EQ(s_msgs[0], "[Kelta-QEL_sprintf_s]: input invalid: strDest: " + Fmt("%p", acBuf) +
                             ", destMax: 4!\n");
    EXPECT_NE(s_msgs[1].find("[Kelta-QEL_snprintf_s]: input invalid: strDest: "),
              std::string::npos);
    EXPECT_NE(s_msgs[1].find("destMax: 4, count: 2!\n"), std::string::npos);
}

}  // namespace
