/*
 * Tests the string helpers: null-tolerant wrappers around C string functions, ASCII case helpers,
 * and "Safe" copies bounded by a destination size, with an overflow hook that can report more
 * room. It also covers number parsers that saturate instead of wrapping, a double parser checked
 * against strtod, and trimming, tokenizing and URL encoding. The overflow hook is a global
 * registration set up and removed inside one test. The random tests use fixed seeds, so a failure
 * repeats with the same text.
 */
#include "platform/core/qel_string.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/guarded_buf.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_memhelp.h"

namespace {

// A null argument gets a fixed result rather than an order: StrCmp returns 1 whichever side is
// null and 0 when both are. Copies and appends with a null source return the destination
// unchanged.
TEST(QelString, NullArgumentsGetFixedResults) {
    char acBuf[8] = "keep";
    EXPECT_EQ(QEL_StrLen(nullptr), 0u);
    EXPECT_EQ(QEL_StrNLen(nullptr, 5), 0u);
    EXPECT_EQ(QEL_StrNLen("abcdef", 3), 3u);
    EXPECT_EQ(QEL_StrCmp(nullptr, nullptr), 0);
    EXPECT_EQ(QEL_StrCmp(nullptr, "a"), 1);
    EXPECT_EQ(QEL_StrCmp("a", nullptr), 1);
    EXPECT_LT(QEL_StrCmp("a", "b"), 0);
    EXPECT_EQ(QEL_StrNCmp(nullptr, nullptr, 3), 0);
    EXPECT_EQ(QEL_StrNCmp("a", nullptr, 3), 1);
    EXPECT_EQ(QEL_StrNCmp("abc", "abd", 2), 0);
    EXPECT_EQ(QEL_StrStr(nullptr, "a"), nullptr);
    EXPECT_EQ(QEL_StrStr("a", nullptr), nullptr);
    EXPECT_EQ(QEL_StrChr(nullptr, 'a'), nullptr);
    EXPECT_EQ(QEL_StrRChr(nullptr, 'a'), nullptr);
    EXPECT_EQ(QEL_StrPBrk(nullptr, "a"), nullptr);
    EXPECT_EQ(QEL_StrSpn(nullptr, "a"), 0u);
    EXPECT_EQ(QEL_StrCpy(acBuf, nullptr), acBuf);
    EXPECT_EQ(QEL_StrNCpy(acBuf, nullptr, 3), acBuf);
    EXPECT_EQ(QEL_StrCat(acBuf, nullptr), acBuf);
    EXPECT_EQ(QEL_StrNCat(acBuf, nullptr, 3), acBuf);
    EXPECT_EQ(QEL_StrCpy(nullptr, "x"), nullptr);
    EXPECT_STREQ(acBuf, "keep");
    const char *pscText = "a/b/c";
    // '/' + 256 still finds '/' because only the low byte of the character is compared.
    EXPECT_EQ(QEL_StrChr(pscText, '/' + 256), pscText + 1);  // the low byte is searched
    EXPECT_EQ(QEL_StrRChr(pscText, '/'), pscText + 3);
}

// StrICmp returns the difference of the lowered bytes: "a" against "B" gives 'a' - 'b' = -1, and
// "ab" against "A" gives 'b' - 0. A null string sorts below any other.
TEST(QelString, CaseInsensitiveCompares) {
    const char *pscSame = "Same";
    EXPECT_EQ(QEL_StrICmp(nullptr, nullptr), 0);
    EXPECT_EQ(QEL_StrICmp(pscSame, pscSame), 0);
    EXPECT_LT(QEL_StrICmp(nullptr, "a"), 0);
    EXPECT_GT(QEL_StrICmp("a", nullptr), 0);
    EXPECT_EQ(QEL_StrICmp("HeLLo", "hello"), 0);
    EXPECT_EQ(QEL_StrICmp("a", "B"), 'a' - 'b');
    EXPECT_EQ(QEL_StrICmp("ab", "A"), 'b');
    // Bytes compare as signed characters.
    EXPECT_EQ(QEL_StrICmp("\xE9", "a"), static_cast<signed char>('\xE9') - 'a');

    // Unlike StrICmp, StrNiCmp returns 0 when one side is null.
    EXPECT_EQ(QEL_StrNiCmp(nullptr, "a", 3), 0);
    EXPECT_EQ(QEL_StrNiCmp("abcX", "ABCy", 3), 0);
    EXPECT_EQ(QEL_StrNiCmp("abcX", "ABCy", 4), 'x' - 'y');
    // "a" ends first, so its terminator is compared with 'b': 0 - 'b'.
    EXPECT_EQ(QEL_StrNiCmp("a", "ab", 5), -'b');
    EXPECT_EQ(QEL_StrNiCmp("same", "SAME", 10), 0);
    EXPECT_EQ(QEL_StrNiCmp("x", "y", 0), 0);
    // Here bytes compare unsigned.
    EXPECT_EQ(QEL_StrNiCmp("\xE9", "a", 1), 0xE9 - 'a');
}

// Only ASCII letters change case. Bytes such as 0xC0 and 0xE9 and punctuation like '[' pass
// through, and a null string is ignored.
TEST(QelString, AsciiCaseHelpers) {
    EXPECT_TRUE(QEL_CharIsLower('z'));
    EXPECT_FALSE(QEL_CharIsLower('Z'));
    EXPECT_TRUE(QEL_CharIsUpper('A'));
    EXPECT_FALSE(QEL_CharIsUpper(0xC0));
    EXPECT_EQ(QEL_CharToLower('Q'), 'q');
    EXPECT_EQ(QEL_CharToUpper('q'), 'Q');
    EXPECT_EQ(QEL_CharToLower(0xC0), 0xC0);
    EXPECT_EQ(QEL_CharToUpper('['), '[');
    char acText[] = "MiXed 1\xE9";
    QEL_StrToUpper(acText);
    EXPECT_STREQ(acText, "MIXED 1\xE9");
    QEL_StrToLower(acText);
    EXPECT_STREQ(acText, "mixed 1\xE9");
    QEL_StrToLower(nullptr);
    QEL_StrToUpper(nullptr);
}

// A Safe copy cuts the text to size - 1 characters plus a terminator: 10 digits into 5 bytes leave
// "0123". A size of 0 or a null destination returns nullptr, and a null source returns the
// destination unchanged.
TEST(QelString, SafeCopiesCutToTheDestination) {
    GuardedBuf a(5, "");
    EXPECT_EQ(QEL_StrCpySafe(a.Dest(), 5, "0123456789"), a.Dest());
    EXPECT_STREQ(a.Dest(), "0123");
    EXPECT_TRUE(a.GuardsIntact());
    EXPECT_EQ(QEL_StrCpySafe(a.Dest(), 0, "x"), nullptr);
    EXPECT_EQ(QEL_StrCpySafe(a.Dest(), 5, "ab"), a.Dest());
    EXPECT_STREQ(a.Dest(), "ab");
    EXPECT_EQ(QEL_StrCpySafe(nullptr, 5, "ab"), nullptr);
    EXPECT_EQ(QEL_StrCpySafe(a.Dest(), 5, nullptr), a.Dest());

    GuardedBuf b(5, "abcde");
    b.Dest()[5] = static_cast<char>(kGuard);  // five characters, no room for more
    // The existing string has no terminator within 5 bytes, so the append is refused and nothing
    // is written.
    EXPECT_EQ(QEL_StrCatSafe(b.Dest(), 5, "x"), nullptr);
    EXPECT_EQ(memcmp(b.Dest(), "abcde", 5), 0);
    EXPECT_TRUE(b.GuardsIntact());

    GuardedBuf c(8, "ab");
    // "ab" + "cdefghij" needs 11 bytes; it is cut to 7 characters and a terminator, giving
    // "abcdefg".
    EXPECT_EQ(QEL_StrCatSafe(c.Dest(), 8, "cdefghij"), c.Dest());
    EXPECT_STREQ(c.Dest(), "abcdefg");
    EXPECT_TRUE(c.GuardsIntact());
    GuardedBuf d(8, "ab");
    EXPECT_EQ(QEL_StrNCatSafe(d.Dest(), 8, "cdefghij", 2), d.Dest());
    EXPECT_STREQ(d.Dest(), "abcd");
    // A count of 0 appends nothing and returns the destination; a size of 0 returns nullptr.
    EXPECT_EQ(QEL_StrNCatSafe(d.Dest(), 8, "zz", 0), d.Dest());
    EXPECT_EQ(QEL_StrNCatSafe(d.Dest(), 0, "zz", 1), nullptr);
    EXPECT_STREQ(d.Dest(), "abcd");

    // strncpy semantics: zero fill up to n, no terminator when the source is n long or more.
    GuardedBuf e(8, "zzzzzzz");
    EXPECT_EQ(QEL_StrNCpySafe(e.Dest(), 8, "ab", 5), e.Dest());
    // The comparison includes the literal's own terminator as byte 7.
    EXPECT_EQ(memcmp(e.Dest(), "ab\0\0\0zz", 8), 0);
    EXPECT_EQ(QEL_StrNCpySafe(e.Dest(), 8, "abcdef", 3), e.Dest());
    // Only "abc" is written and no terminator follows; bytes 3 and 4 are still zero from the
    // previous call.
    EXPECT_EQ(memcmp(e.Dest(), "abc\0\0zz", 8), 0);
    EXPECT_EQ(QEL_StrNCpySafe(e.Dest(), 4, "0123456789", 100), e.Dest());  // n cut to the size
    // The count of 100 is cut to 4, so "0123" is written with no terminator and byte 4 keeps its
    // earlier zero.
    EXPECT_EQ(memcmp(e.Dest(), "0123\0zz", 8), 0);
    EXPECT_EQ(QEL_StrNCpySafe(e.Dest(), 8, "q", 0), e.Dest());
    EXPECT_EQ(QEL_StrNCpySafe(e.Dest(), 0, "q", 1), nullptr);
    EXPECT_TRUE(e.GuardsIntact());
}

// One recorded hook call: the routine, its destination, the size it was given and the bytes the
// operation needed.
struct HookCall {
    const void *func;
    void *dst;
    size_t size;
    size_t needed;
};
std::vector<HookCall> g_hookCalls;
size_t g_hookAnswer;

// Returns g_hookAnswer as the room the hook claims the destination really has.
size_t RecordingHook(const void *pvFunc, void *pvDst, size_t size, size_t needed) {
    g_hookCalls.push_back({pvFunc, pvDst, size, needed});
    return g_hookAnswer;
}

// When a Safe routine's text does not fit, it asks the hook. An answer of 0 makes it return
// nullptr and leave the destination unchanged.
TEST(QelString, SafeCopiesConsultTheOverflowHook) {
    QEL_SafeOverflowHookReg(RecordingHook);
    g_hookCalls.clear();
    g_hookAnswer = 0;
    GuardedBuf a(4, "old");
    EXPECT_EQ(QEL_StrCpySafe(a.Dest(), 4, "longer text"), nullptr);
    EXPECT_STREQ(a.Dest(), "old");
    ASSERT_EQ(g_hookCalls.size(), 1u);
    EXPECT_EQ(g_hookCalls[0].func, reinterpret_cast<const void *>(&QEL_StrCpySafe));
    EXPECT_EQ(g_hookCalls[0].dst, a.Dest());
    EXPECT_EQ(g_hookCalls[0].size, 4u);
    // "longer text" is 11 characters, so 12 bytes are needed with the terminator.
    EXPECT_EQ(g_hookCalls[0].needed, 12u);
    EXPECT_EQ(QEL_StrCatSafe(a.Dest(), 4, "xyz"), nullptr);
    // "old" + "xyz" + terminator is 3 + 3 + 1 = 7.
    EXPECT_EQ(g_hookCalls.back().needed, 7u);
    EXPECT_EQ(QEL_StrNCpySafe(a.Dest(), 4, "xyzw", 6), nullptr);
    // For StrNCpySafe the need is the count, 6, not strlen + 1 = 5.
    EXPECT_EQ(g_hookCalls.back().needed, 6u);
    EXPECT_STREQ(a.Dest(), "old");

    // A hook that knows the real room lets the whole text through.
    g_hookAnswer = 12;
    GuardedBuf b(12, "");
    // The call claims only 4 bytes, but the hook answers 12. The buffer really has 12, so all 12
    // bytes are copied and the guards hold.
    EXPECT_EQ(QEL_StrCpySafe(b.Dest(), 4, "longer text"), b.Dest());
    EXPECT_STREQ(b.Dest(), "longer text");
    EXPECT_TRUE(b.GuardsIntact());
    // A fitting copy does not ask.
    const size_t uCalls = g_hookCalls.size();
    EXPECT_EQ(QEL_StrCpySafe(b.Dest(), 12, "fits"), b.Dest());
    EXPECT_EQ(g_hookCalls.size(), uCalls);
    // Removes the global hook so other tests run without it.
    QEL_SafeOverflowHookReg(nullptr);
}

// QEL_strtol saturates to the 32-bit limits, and its end pointer still passes every digit read. A
// null end pointer or null text makes it return 0, even for valid "12".
TEST(QelString, Strtol32BitResults) {
    char *pscEnd = nullptr;
    const char *pscBig = "2147483648";
    EXPECT_EQ(QEL_strtol(pscBig, &pscEnd, 10), INT32_MAX);
    EXPECT_EQ(pscEnd, pscBig + 10);
    EXPECT_EQ(QEL_strtol("-2147483649", &pscEnd, 10), INT32_MIN);
    EXPECT_EQ(QEL_strtol("99999999999999999999999", &pscEnd, 10), INT32_MAX);
    EXPECT_EQ(QEL_strtol("-2147483648", &pscEnd, 10), INT32_MIN);
    EXPECT_EQ(QEL_strtol(" 0x7f", &pscEnd, 0), 127);
    EXPECT_EQ(QEL_strtol("010", &pscEnd, 0), 8);
    EXPECT_EQ(QEL_strtol("12", nullptr, 10), 0);
    EXPECT_EQ(QEL_strtol(nullptr, &pscEnd, 10), 0);

    int32_t iValue = -1;
    // QEL_StrToInt accepts trailing text. On failure it returns QEL_EINVAL and sets the output to
    // 0, and on overflow it saturates and still returns 0.
    EXPECT_EQ(QEL_StrToInt("12ab", &iValue), 0u);
    EXPECT_EQ(iValue, 12);
    EXPECT_EQ(QEL_StrToInt("ab", &iValue), QEL_EINVAL);
    EXPECT_EQ(iValue, 0);
    EXPECT_EQ(QEL_StrToInt("  -42", &iValue), 0u);
    EXPECT_EQ(iValue, -42);
    EXPECT_EQ(QEL_StrToInt("4294967296", &iValue), 0u);
    EXPECT_EQ(iValue, INT32_MAX);
    EXPECT_EQ(QEL_StrToInt(nullptr, &iValue), QEL_EINVAL);
    EXPECT_EQ(QEL_StrToInt("1", nullptr), QEL_EINVAL);
}

// Each entry gives the text, base, value and characters consumed. When nothing is converted the
// end pointer stays at the text's start: "\v5", "0x" in base 16, a non-digit byte, and the
// out-of-range bases 1 and 37.
TEST(QelString, StrtoulExamplesAndEdges) {
    struct Case {
        const char *text;
        int32_t base;
        uint32_t value;
        size_t end;  // characters consumed
    };
    // Overflow saturates to 0xFFFFFFFF before any sign is applied, so "-4294967296" also gives
    // 0xFFFFFFFF. "-1" negates modulo 2^32 to the same value. "08" in base 0 is octal and stops at
    // '8'.
    const Case cases[] = {
        {"0x1A", 0, 26, 4},
        {"4294967296", 10, 0xFFFFFFFF, 10},
        {"-1", 10, 0xFFFFFFFF, 2},
        {"08", 0, 0, 1},
        {"4294967295", 10, 0xFFFFFFFF, 10},
        {"-4294967296", 10, 0xFFFFFFFF, 11},  // an overflow is not negated
        {" \t\r\n+17x", 10, 17, 7},
        {"\v5", 10, 0, 0},  // only tab, line feed, carriage return and space are skipped
        {"zZ", 36, 35 * 36 + 35, 2},
        {"0x", 16, 0, 0},
        {"0X1f", 16, 31, 4},
        {"777", 8, 0777, 3},
        {"12", 2, 1, 1},
        {"\xB1", 36, 0, 0},
        {"5", 1, 0, 0},
        {"5", 37, 0, 0},
        {"", 10, 0, 0},
    };
    for (const Case &c : cases) {
        char *pscEnd = nullptr;
        EXPECT_EQ(QEL_strtoul(c.text, &pscEnd, c.base), c.value) << c.text << "/" << c.base;
        EXPECT_EQ(pscEnd, c.text + c.end) << c.text << "/" << c.base;
    }
    // A null text returns 0, and both the 32- and 64-bit forms accept a null end pointer.
    EXPECT_EQ(QEL_strtoul(nullptr, nullptr, 10), 0u);
    EXPECT_EQ(QEL_strtoull("18446744073709551616", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(QEL_strtoull("-1", nullptr, 10), UINT64_MAX);
    EXPECT_EQ(QEL_strtoull("0xFFFFFFFFFFFFFFFF", nullptr, 0), UINT64_MAX);
    EXPECT_EQ(QEL_strtoull(nullptr, nullptr, 0), 0u);
}

// Random texts in bases 2..36, a quarter of them negative, are checked against the C library's
// strtoull for the end pointer and, within range, the value. On overflow the result must be
// UINT64_MAX.
TEST(QelString, RandomStrtoullMatchesTheCLibraryInRange) {
    std::mt19937 rng(5);
    const char acDigits[] = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int iRound = 0; iRound < 20000; ++iRound) {
        // 2 + (0..34) gives every base from 2 to 36.
        const int iBase = 2 + static_cast<int>(rng() % 35);
        std::string sText = rng() % 4 == 0 ? "-" : "";
        const size_t uLen = 1 + rng() % 20;
        for (size_t i = 0; i < uLen; ++i) {
            // Letters of either case are included, so some characters are valid digits only in the
            // larger bases and cut the number short.
            sText += acDigits[rng() % (sizeof(acDigits) - 1)];
        }
        // "0x" before a non-digit is read differently by the C library; keep base 16 plain.
        const size_t uFirst = sText[0] == '-' ? 1 : 0;
        if (iBase == 16 && sText.size() > uFirst + 1 && sText[uFirst] == '0' &&
            (sText[uFirst + 1] == 'x' || sText[uFirst + 1] == 'X')) {
            sText[uFirst + 1] = '1';
        }
        char *pscOurs = nullptr;
        char *pscRef = nullptr;
        errno = 0;
        // errno is cleared first, so ERANGE afterwards can only come from this call.
        const unsigned long long ullRef = strtoull(sText.c_str(), &pscRef, iBase);
        const bool bRefOverflow = errno == ERANGE;
        const uint64_t ulOurs = QEL_strtoull(sText.c_str(), &pscOurs, iBase);
        ASSERT_EQ(pscOurs, pscRef) << sText << "/" << iBase;
        if (!bRefOverflow) {
            ASSERT_EQ(ulOurs, ullRef) << sText << "/" << iBase;
        } else {
            ASSERT_EQ(ulOurs, UINT64_MAX) << sText << "/" << iBase;
        }
        // The 32-bit form keeps the same digits and saturates at its own limit.
        const std::string sDigits = sText[0] == '-' ? sText.substr(1) : sText;
        errno = 0;
        const unsigned long long ullMagnitude = strtoull(sDigits.c_str(), nullptr, iBase);
        const bool bFits32 = errno != ERANGE && ullMagnitude <= UINT32_MAX;
        // If the magnitude fits, a leading '-' negates it modulo 2^32 (for "-1", 0xFFFFFFFF).
        // Otherwise the result saturates with no negation.
        const uint32_t uiExpected =
            !bFits32 ? 0xFFFFFFFFu
                     : static_cast<uint32_t>(sText[0] == '-' ? 0 - ullMagnitude : ullMagnitude);
        ASSERT_EQ(QEL_strtoul(sText.c_str(), nullptr, iBase), uiExpected) << sText << "/" << iBase;
    }
}

// On failure the StrToU32 and StrToU64 wrappers return QEL_EINVAL and set the output to 0. Empty
// text and a bare "-" count as failures.
TEST(QelString, UnsignedFieldsThroughTheScanner) {
    uint32_t uiValue = 7;
    EXPECT_EQ(QEL_StrToU32("123", &uiValue), 0u);
    EXPECT_EQ(uiValue, 123u);
    EXPECT_EQ(QEL_StrToU32("abc", &uiValue), QEL_EINVAL);
    EXPECT_EQ(uiValue, 0u);
    uiValue = 7;
    EXPECT_EQ(QEL_StrToU32("", &uiValue), QEL_EINVAL);
    EXPECT_EQ(uiValue, 0u);
    EXPECT_EQ(QEL_StrToU32(nullptr, &uiValue), QEL_EINVAL);
    EXPECT_EQ(QEL_StrToU32("1", nullptr), QEL_EINVAL);
    uint64_t ulValue = 7;
    EXPECT_EQ(QEL_StrToU64(" 18446744073709551615", &ulValue), 0u);
    EXPECT_EQ(ulValue, UINT64_MAX);
    EXPECT_EQ(QEL_StrToU64("-", &ulValue), QEL_EINVAL);
    EXPECT_EQ(ulValue, 0u);
}

// The exponent needs an explicit sign ("1.5e2" is refused), a point needs digits after it ("12."
// is refused but ".5" is accepted), and 'd' or 'D' can stand for the exponent letter. Text after a
// complete number is ignored, so "7 e+1" gives 7. On failure the output keeps its old value, which
// the -99 checks.
TEST(QelString, StrToDouble) {
    struct Case {
        const char *text;
        int32_t ret;
        double value;
    };
    const Case cases[] = {
        {"1.5e+2", 0, 150},  {"1.5e2", -1, 0},   {"12.", -1, 0},      {"12", 0, 12},
        {"  -.5x", 0, -0.5}, {"+3.25", 0, 3.25}, {"2D-1", 0, 0.2},    {"4d+1", 0, 40},
        {"1.5E-", -1, 0},    {"1e+x", -1, 0},    {"abc", -1, 0},      {".", -1, 0},
        {"-", -1, 0},        {"7 e+1", 0, 7},    {"0.125", 0, 0.125}, {"1e-2", 0, 0.01},
    };
    for (const Case &c : cases) {
        double d = -99;
        EXPECT_EQ(QEL_StrToDouble(c.text, &d), c.ret) << c.text;
        EXPECT_DOUBLE_EQ(d, c.ret == 0 ? c.value : -99) << c.text;
    }
    double d = 0;
    EXPECT_EQ(QEL_StrToDouble(nullptr, &d), -1);
    EXPECT_EQ(QEL_StrToDouble("1", nullptr), -1);
    // Huge exponents end at once: every value has reached infinity or zero long before.
    EXPECT_EQ(QEL_StrToDouble("1e+2147483647", &d), 0);
    EXPECT_TRUE(std::isinf(d));
    EXPECT_EQ(QEL_StrToDouble("1e-99999999999", &d), 0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(QEL_StrToDouble("1.0e+308", &d), 0);
    EXPECT_FALSE(std::isinf(d));
    // A fraction longer than the double's range keeps its value instead of becoming NaN.
    const std::string sLong = "0." + std::string(400, '3');
    EXPECT_EQ(QEL_StrToDouble(sLong.c_str(), &d), 0);
    EXPECT_NEAR(d, 1.0 / 3.0, 1e-12);
}

// Decimal text of any length gives the double nearest to its value, as the C library's own
// conversion does: long mantissas, long fractions and exponents included. The texts use an
// explicit exponent sign, which both accept ("d" stands for "e" in ours).
TEST(QelString, StrToDoubleGivesTheNearestDouble) {
    // Concatenates pscPart uvTimes times.
    auto repeat = [](const char *pscPart, size_t uvTimes) {
        std::string str;
        for (size_t i = 0; i < uvTimes; ++i) {
            str += pscPart;
        }
        return str;
    };
    std::vector<std::string> texts = {
        "4." + repeat("0123456789", 30) + "01234567",  // "4." and 308 digits
        "4." + repeat("9", 308),
        "9." + repeat("9", 400),
        "0." + repeat("3", 400),
        "1" + repeat("0", 400) + "e-400",
        "0." + repeat("0", 300) + "123e+300",
        "123456789012345678901234567890",
        "9007199254740993",  // halfway between two doubles: to the even one
        "9007199254740993." + repeat("0", 299) + "1",
        "9007199254740993." + repeat("0", 1000) + "1",  // only a far digit breaks the tie
        "9007199254740992." + repeat("0", 1000) + "1",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "2.4703282292062328e-324",
        "2.4703282292062327e-324",
        "1.7976931348623157e+308",
        "1.7976931348623158e+308",
        "0.1",
        "3.14159265358979323846264338327950288",
        "-0",
        "-0.0e-5",
        "1.25d+3",
        "  -12.5e-3abc",
        "+.5E+1",
        "1e+400",
        "1e-400",
    };
    std::mt19937 rng(31337);
    // One text in ten gets up to 1200 digits, the rest up to 40. A point goes before digit uvPoint
    // unless that is 0, and about half get a signed exponent in -350..349.
    for (int i = 0; i < 3000; ++i) {
        std::string str = rng() % 2 ? "-" : "";
        const size_t uvDigits = 1 + (i % 10 == 0 ? rng() % 1200 : rng() % 40);
        const size_t uvPoint = rng() % (uvDigits + 1);
        for (size_t d = 0; d < uvDigits; ++d) {
            if (d == uvPoint && d != 0) {
                str += '.';
            }
            str += static_cast<char>('0' + rng() % 10);
        }
        if (rng() % 2) {
            const int iExp = static_cast<int>(rng() % 700) - 350;
            str += iExp < 0 ? "e-" : "e+";
            str += std::to_string(std::abs(iExp));
        }
        texts.push_back(str);
    }
    for (const std::string &strText : texts) {
        // strtod does not know 'd' as an exponent letter, so the reference text uses 'e' instead.
        std::string strRef = strText;
        for (char &c : strRef) {
            c = c == 'd' ? 'e' : c;
        }
        const double dRef = std::strtod(strRef.c_str(), nullptr);
        double d = 0;
        ASSERT_EQ(QEL_StrToDouble(strText.c_str(), &d), 0) << strText;
        ASSERT_EQ(d, dRef) << strText;
        // == treats -0 and +0 as equal, so the sign bit is compared separately for the "-0" texts.
        ASSERT_EQ(std::signbit(d), std::signbit(dRef)) << strText;
    }
}

// StrTrim cuts trailing spaces in place by writing a terminator after the last non-space. It
// returns a pointer past the leading spaces and leaves those bytes in the buffer. Tabs are not
// trimmed.
TEST(QelString, TrimAndTokens) {
    char acText[] = "  a b  ";
    EXPECT_STREQ(QEL_StrTrim(acText), "a b");
    EXPECT_STREQ(acText, "  a b");
    char acSpaces[] = "    ";
    EXPECT_STREQ(QEL_StrTrim(acSpaces), "");
    char acTabs[] = "\tx\t";
    EXPECT_STREQ(QEL_StrTrim(acTabs), "\tx\t");
    EXPECT_EQ(QEL_StrTrim(nullptr), nullptr);
    // These two particular pointer values also give nullptr, like a null pointer.
    EXPECT_EQ(QEL_StrTrim(reinterpret_cast<char *>(static_cast<uintptr_t>(0xCCCCCCCCu))), nullptr);
    EXPECT_EQ(QEL_StrTrim(reinterpret_cast<char *>(static_cast<uintptr_t>(0xCCCCCCCCCCCCCCCCull))),
              nullptr);

    char acList[] = ",,a,,b,";
    char *pscContext = nullptr;
    // StrTok splits the same way as QEL_strtok_s: empty fields are skipped and nullptr ends the
    // sequence.
    EXPECT_STREQ(QEL_StrTok(acList, ",", &pscContext), "a");
    EXPECT_STREQ(QEL_StrTok(nullptr, ",", &pscContext), "b");
    EXPECT_EQ(QEL_StrTok(nullptr, ",", &pscContext), nullptr);
}

// Decoding turns '+' into a space and %XX of either case into a byte. A '%' without two hex digits
// after it is copied as it is.
TEST(QelString, UrlDecodeAndEncode) {
    struct DecodeCase {
        const char *src;
        const char *dst;
    };
    const DecodeCase decodes[] = {
        {"a%20b+c", "a b c"},
        {"%4a%4A", "JJ"},
        {"%zz%", "%zz%"},
        {"%4", "%4"},
        {"100%", "100%"},
        {"%e9%41",
         "\xE9"
         "A"},
    };
    for (const DecodeCase &c : decodes) {
        // Decoding never makes the text longer, so strlen + 1 bytes are enough; the 'q' fill shows
        // that a terminator was written.
        std::vector<char> dst(strlen(c.src) + 1, 'q');
        QEL_urldecode(c.src, dst.data());
        EXPECT_STREQ(dst.data(), c.dst) << c.src;
    }
    char acOut[64];
    // A null source or a null destination is ignored.
    QEL_urldecode(nullptr, acOut);
    QEL_urldecode("x", nullptr);

    size_t uOutLen = 0;
    // The output is not terminated; uOutLen gives its length. One space needs exactly 3 bytes.
    EXPECT_EQ(QEL_urlencode(" ", 1, acOut, 3, &uOutLen), 0u);
    EXPECT_EQ(std::string(acOut, uOutLen), "%20");
    const char *pscKept = "aZ09'()*-._~";
    EXPECT_EQ(QEL_urlencode(pscKept, strlen(pscKept), acOut, sizeof(acOut), &uOutLen), 0u);
    EXPECT_EQ(std::string(acOut, uOutLen), pscKept);
    // Bytes other than the kept set become %XX with uppercase hex, and the zero at byte 3 ends the
    // input before the 5-byte length.
    EXPECT_EQ(QEL_urlencode("\xFF/a\0b", 5, acOut, 15, &uOutLen), 0u);  // a zero byte ends
    EXPECT_EQ(std::string(acOut, uOutLen), "%FF%2Fa");
    // The output size must cover 3 bytes per input byte before any encoding: "ab" needs 6, so 5 is
    // refused with 1.
    EXPECT_EQ(QEL_urlencode("ab", 2, acOut, 5, &uOutLen), 1u);  // below the worst case
    EXPECT_EQ(QEL_urlencode(nullptr, 2, acOut, 6, &uOutLen), 1u);
    EXPECT_EQ(QEL_urlencode("ab", 2, nullptr, 6, &uOutLen), 1u);
    EXPECT_EQ(QEL_urlencode("ab", 2, acOut, 6, nullptr), 1u);
    // A length whose triple does not fit in a size_t is refused, not wrapped.
    EXPECT_EQ(QEL_urlencode("ab", SIZE_MAX / 3 + 1, acOut, sizeof(acOut), &uOutLen), 1u);
}

}  // namespace
