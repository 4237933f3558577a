/*
 * Checks QEL_sscanf_s, a scanf-style reader whose character, string and set destinations each take
 * a size argument after the pointer. Fixed examples pin down the return value: the count of stored
 * conversions, 0 on an early mismatch, and -1 for bad arguments or input that ends before any
 * conversion. They also cover how integers are cut to their size, how widths count signs and
 * prefixes, %n, scan sets and wide destinations. A seeded random run compares results, stored
 * bytes and %n counts with the C library's sscanf, and the last test checks which failures reach
 * the error hook.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/guarded_buf.h"
#include "platform/core/qel_errno.h"
#include "platform/core/qel_format.h"

namespace {

// Hides a deliberately malformed format or null destination from the compiler's format check.
template <typename T>
T Opaque(T value) {
    // The volatile flag cannot be folded away, so the compiler never sees the value passed on and
    // cannot warn about it.
    static volatile bool s_bKeep = true;
    return s_bKeep ? value : T();
}

TEST(QelScan, NumberExamples) {
    unsigned uValue = 0;
    EXPECT_EQ(QEL_sscanf_s("1f", "%x", &uValue), 1);
    EXPECT_EQ(uValue, 31u);
    uValue = 0;
    EXPECT_EQ(QEL_sscanf_s("0x1F", "%x", &uValue), 1);
    EXPECT_EQ(uValue, 31u);
    EXPECT_EQ(QEL_sscanf_s("12ab", "%u", &uValue), 1);
    EXPECT_EQ(uValue, 12u);
    uValue = 77;
    // A field with no digits stores nothing and stops the scan, so 77 survives and the count is 0.
    EXPECT_EQ(QEL_sscanf_s("ab", "%u", &uValue), 0);
    EXPECT_EQ(uValue, 77u);
    unsigned long long ullValue = 0;
    EXPECT_EQ(QEL_sscanf_s("18446744073709551615", "%llu", &ullValue), 1);
    EXPECT_EQ(ullValue, 0xFFFFFFFFFFFFFFFFull);
    // Empty input and a null destination both count as failure (-1), not as zero conversions.
    EXPECT_EQ(QEL_sscanf_s("", "%u", &uValue), -1);
    EXPECT_EQ(QEL_sscanf_s("5", "%u", Opaque(static_cast<unsigned *>(nullptr))), -1);
    int iValue = 0;
    // Width 3 reads only "123". %n stores the characters consumed so far, 2, and does not add to
    // the returned count.
    EXPECT_EQ(QEL_sscanf_s("12345", "%3d", &iValue), 1);
    EXPECT_EQ(iValue, 123);
    int iCount = 0;
    EXPECT_EQ(QEL_sscanf_s("42", "%d%n", &iValue, &iCount), 1);
    EXPECT_EQ(iValue, 42);
    EXPECT_EQ(iCount, 2);
}

TEST(QelScan, ArgumentFailures) {
    unsigned uValue = 0;
    EXPECT_EQ(QEL_sscanf_s(nullptr, "%u", &uValue), -1);
    const char *pscNoFormat = nullptr;
    EXPECT_EQ(QEL_sscanf_s("1", pscNoFormat), -1);
    // Blank input, or a literal that matches right up to the end, leaves nothing for the first
    // conversion, giving -1; a literal that does not match gives 0.
    EXPECT_EQ(QEL_sscanf_s("   ", "%u", &uValue), -1);  // the input ends before anything
    EXPECT_EQ(QEL_sscanf_s("x", "x%u", &uValue), -1);
    EXPECT_EQ(QEL_sscanf_s("y", "x%u", &uValue), 0);
}

TEST(QelScan, IntegersAreStoredInTheWidthOfTheirSize) {
    struct Case {
        const char *format;
        const char *input;
        size_t bytes;
        uint64_t value;
    };
    // %o of 0778 stops at the 8 and keeps 077, which is 63. %i picks its base from the prefix, so
    // 017 is octal 15 and 09 stops at the 9 with 0. %p skips no 0x, so 0x1F yields only the 0.
    const Case cases[] = {
        {"%hhd", "-2", 1, 0xFE},
        {"%hhu", "300", 1, 44},
        {"%hd", "70000", 2, 4464},
        {"%d", "-1", 4, 0xFFFFFFFF},
        {"%d", "4294967297", 4, 1},  // wraps without notice
        {"%u", "-1", 4, 0xFFFFFFFF},
        {"%ld", "-2", 8, 0xFFFFFFFFFFFFFFFE},
        {"%lu", "9223372036854775808", 8, 0x8000000000000000},
        {"%lld", "-9223372036854775808", 8, 0x8000000000000000},
        {"%zu", "123456789012", 8, 123456789012},
        {"%jx", "fffffffff", 8, 0xFFFFFFFFF},
        {"%tx", "1", 8, 1},
        {"%I64x", "123456789a", 8, 0x123456789A},
        {"%I32x", "ff", 4, 0xFF},
        {"%Ix", "ff", 4, 0xFF},
        {"%o", "0778", 4, 077},
        {"%x", "-0x10", 4, 0xFFFFFFF0},
        {"%X", "aBc", 4, 0xABC},
        {"%i", "0x1f", 4, 31},
        {"%i", "017", 4, 15},
        {"%i", "-17", 4, 0xFFFFFFEF},
        {"%i", "09", 4, 0},
        {"%D", "12", 4, 12},  // the letter is read without regard to case
        {"%p", "1234ABCD", 8, 0x1234ABCD},
        {"%p", "0x1F", 8, 0},  // no prefix is skipped
        {"%p", "123456789abc", 8, 0x123456789ABC},
    };
    // Each value is written into a buffer of exactly the size its length letter names. Those bytes
    // are copied into a zeroed 64-bit value for comparison. For example, %hhu of 300 keeps 44, %hd
    // of 70000 keeps 70000 − 65536 = 4464, and %d of 2^32 + 1 keeps 1.
    for (const Case &c : cases) {
        GuardedBuf buf(c.bytes);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        EXPECT_EQ(QEL_sscanf_s(c.input, c.format, buf.Dest()), 1) << c.format << " " << c.input;
#pragma GCC diagnostic pop
        uint64_t ulStored = 0;
        memcpy(&ulStored, buf.Dest(), c.bytes);
        EXPECT_EQ(ulStored, c.value) << c.format << " " << c.input;
        EXPECT_TRUE(buf.GuardsIntact()) << c.format << " " << c.input;
    }
}

TEST(QelScan, PrefixesAndSignsCountAgainstTheWidth) {
    unsigned uValue = 0;
    int iValue = 0;
    // Width 3 covers "0x5", giving 5; width 1 covers only the "0", giving 0. A sign also takes a
    // place, so "-123" in width 3 reads -12.
    EXPECT_EQ(QEL_sscanf_s("0x5f", "%3x", &uValue), 1);
    EXPECT_EQ(uValue, 5u);
    EXPECT_EQ(QEL_sscanf_s("0x5f", "%1x", &uValue), 1);
    EXPECT_EQ(uValue, 0u);
    EXPECT_EQ(QEL_sscanf_s("-123", "%3d", &iValue), 1);
    EXPECT_EQ(iValue, -12);
    // "0x" without a digit, and a sign alone, are not numbers.
    uValue = 9;
    EXPECT_EQ(QEL_sscanf_s("0xg", "%x", &uValue), 0);
    EXPECT_EQ(uValue, 9u);
    EXPECT_EQ(QEL_sscanf_s("-x", "%d", &iValue), 0);
    // A width of zero ends the scan.
    EXPECT_EQ(QEL_sscanf_s("5 6", Opaque("%d %0d"), &iValue, &iValue), 1);
}

TEST(QelScan, CountsAndTheEndOfTheInput) {
    int a = 0, b = 0, n = -1;
    // Blanks are skipped before each number, so %n reports 2 blanks + "7" + 2 blanks + "8" = 6
    // characters.
    EXPECT_EQ(QEL_sscanf_s("  7  8xyz", "%d%d%n", &a, &b, &n), 2);
    EXPECT_EQ(n, 6);
    n = -1;
    // A suppressed field is read but not counted, so the result is 0 while %n still gives 2.
    EXPECT_EQ(QEL_sscanf_s("12", "%*d%n", &n), 0);
    EXPECT_EQ(n, 2);
    // Only an n that follows at once still runs after the end of the input.
    n = -1;
    // The blank in the format is reached at the end of the input and stops the scan, so %n never
    // runs and n stays -1.
    EXPECT_EQ(QEL_sscanf_s("12", "%d %n", &a, &n), 1);
    EXPECT_EQ(n, -1);
    // The suppressed field already matched, so reaching the end at the second %d gives 0 rather
    // than -1.
    EXPECT_EQ(QEL_sscanf_s("5", "%*d%d", &a), 0);
    // A format blank matches any run of blanks, including none. The literal '-' against ':' stops
    // the scan after one conversion.
    EXPECT_EQ(QEL_sscanf_s("1,2", "%d , %d", &a, &b), 2);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(QEL_sscanf_s("1:2", "%d-%d", &a, &b), 1);
    short sCount = 0;
    EXPECT_EQ(QEL_sscanf_s("abc 5", "abc %hn%d", &sCount, &a), 1);
    EXPECT_EQ(sCount, 4);
}

TEST(QelScan, UnknownDirectivesMustMatchTheInput) {
    int a = 0;
    // %% matches one literal '%', so the second %d reads 3 into the same variable.
    EXPECT_EQ(QEL_sscanf_s("50% 3", "%d%% %d", &a, &a), 2);
    EXPECT_EQ(a, 3);
    EXPECT_EQ(QEL_sscanf_s("50 x", "%d %%", &a), -1);
    EXPECT_EQ(QEL_sscanf_s("5", Opaque("%d%"), &a),
              1);  // the format ends; nothing is left to match
    EXPECT_EQ(QEL_sscanf_s("5 x", Opaque("%d %"), &a), -1);
}

TEST(QelScan, FloatingValues) {
    float f = 0;
    double d = 0;
    long double ld = 0;
    EXPECT_EQ(QEL_sscanf_s("1.5e2", "%f", &f), 1);
    EXPECT_EQ(f, 150.0f);
    EXPECT_EQ(QEL_sscanf_s("-2.25x", "%lf", &d), 1);
    EXPECT_EQ(d, -2.25);
    // A value may end or begin with the point; below, width 4 cuts 123456 to 1234, and ".e5" has
    // no digit, so d stays 7.
    EXPECT_EQ(QEL_sscanf_s("12.", "%lf", &d), 1);
    EXPECT_EQ(d, 12.0);
    EXPECT_EQ(QEL_sscanf_s(".5E-1", "%le", &d), 1);
    EXPECT_EQ(d, 0.05);
    EXPECT_EQ(QEL_sscanf_s("0.1", "%Lg", &ld), 1);
    EXPECT_EQ(ld, 0.1L);
    EXPECT_EQ(QEL_sscanf_s("123456", "%4lf", &d), 1);
    EXPECT_EQ(d, 1234.0);
    d = 7;
    EXPECT_EQ(QEL_sscanf_s(".e5", "%lf", &d), 0);
    EXPECT_EQ(d, 7.0);
    // A long text moves the collector to the heap and keeps every digit.
    const std::string sLong = std::string(1000, '0') + "1.25";
    EXPECT_EQ(QEL_sscanf_s(sLong.c_str(), "%lf", &d), 1);
    EXPECT_EQ(d, 1.25);
}

// Character and string destinations take a size argument that the compiler's scanf check does
// not know about.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

TEST(QelScan, StringExamplesAndFit) {
    char acBuf[4];
    // A size of 4 holds "abc" and its terminator. "abcd" needs 5, so the field is refused, 0 is
    // returned and the destination is left empty.
    EXPECT_EQ(QEL_sscanf_s("abc", "%s", acBuf, 4u), 1);
    EXPECT_STREQ(acBuf, "abc");
    EXPECT_EQ(QEL_sscanf_s("abcd", "%s", acBuf, 4u), 0);
    EXPECT_STREQ(acBuf, "");

    struct Case {
        const char *format;
        const char *input;
        unsigned size;
        int32_t ret;
        const char *stored;  // null: the destination is untouched
        size_t storedLen;
    };
    const Case cases[] = {
        {"%s", "  hello world", 6, 1, "hello", 6},
        {"%s", "hello", 5, 0, "", 1},
        {"%3s", "hello", 4, 1, "hel", 4},
        {"%c", "xyz", 1, 1, "x", 1},
        {"%3c", "x z", 3, 1, "x z", 3},
        {"%3c", "xyz", 2, 0, "", 1},
        {"%3c", "xy", 3, 1, "xy", 2},  // the input ends inside the field
        {"%[a-c]", "abcabd", 8, 1, "abcab", 6},
        {"%[^,],", "one,two", 8, 1, "one", 4},
        {"%[]x]", "]x]y", 8, 1, "]x]", 4},
        {"%[^]x]", "ab]", 8, 1, "ab", 3},
        {"%[z-a]", "qQ", 8, 1, "q", 2},
        {"%[a-]", "-a-b", 8, 1, "-a-", 4},
        {"%[0-9a-f]", "dead beef", 8, 1, "dead", 5},
        {"%[abc", "abc", 8, 0, "", 1},  // no closing "]": empty destination, scan ends
        {"%[a]", "bbb", 8, 0, nullptr, 0},
        {"%s", "abc", 0, 0, nullptr, 0},  // a zero-size destination receives nothing
        {"%c", "abc", 0, 0, nullptr, 0},
        {"%[a]", "abc", 0, 0, nullptr, 0},
    };
    // Each buffer has exactly the size passed in, and where nothing may be stored, every byte must
    // equal its state before the call. "hello" needs 6 bytes, so size 5 is refused. %c stores no
    // terminator, so "%3c" keeps the blank in "x z" and stores only 2 bytes when the input ends
    // after "xy". A ']' right after '[' or '[^' is a set member, a trailing '-' is literal, and
    // the reversed range z-a still matches q but stops at Q.
    for (const Case &c : cases) {
        GuardedBuf buf(c.size);
        const std::vector<unsigned char> before = buf.bytes;
        EXPECT_EQ(QEL_sscanf_s(c.input, c.format, buf.Dest(), c.size), c.ret)
            << c.format << " " << c.input;
        if (c.stored == nullptr) {
            EXPECT_EQ(buf.bytes, before) << c.format << " " << c.input;
        } else {
            EXPECT_EQ(memcmp(buf.Dest(), c.stored, c.storedLen), 0) << c.format << " " << c.input;
        }
        EXPECT_TRUE(buf.GuardsIntact()) << c.format << " " << c.input;
    }
}

TEST(QelScan, RefusedFieldStopsTheScan) {
    char acA[3];
    int iValue = -1;
    // The refused string leaves acA empty and ends the scan, so iValue is never written.
    EXPECT_EQ(QEL_sscanf_s("toolong 5", "%s %d", acA, 3u, &iValue), 0);
    EXPECT_STREQ(acA, "");
    EXPECT_EQ(iValue, -1);
    char acB[8];
    EXPECT_EQ(QEL_sscanf_s("ab 5", "%s %d", acB, 8u, &iValue), 2);
    EXPECT_EQ(iValue, 5);
    // Suppressed fields take no destination and no size.
    EXPECT_EQ(QEL_sscanf_s("skip 6 kept", "%*s %d %s", &iValue, acB, 8u), 2);
    EXPECT_STREQ(acB, "kept");
    // An oversized size is refused before anything is written.
    EXPECT_EQ(QEL_sscanf_s("x", "%s", acB, 0x80000000u), 0);
    EXPECT_STREQ(acB, "kept");
}

TEST(QelScan, WideDestinations) {
    wchar_t awc[8];
    // %ls, %S, %lc and %l[ read narrow input into wchar_t destinations, and %hS reads into char. A
    // string too long for its size leaves the destination empty.
    EXPECT_EQ(QEL_sscanf_s("wide text", "%ls", awc, 8u), 1);
    EXPECT_EQ(std::wstring(awc), L"wide");
    EXPECT_EQ(QEL_sscanf_s("up", "%S", awc, 8u), 1);
    EXPECT_EQ(std::wstring(awc), L"up");
    EXPECT_EQ(QEL_sscanf_s("toolong", "%ls", awc, 4u), 0);
    EXPECT_EQ(awc[0], L'\0');
    wchar_t wc = 0;
    EXPECT_EQ(QEL_sscanf_s("q", "%lc", &wc, 1u), 1);
    EXPECT_EQ(wc, L'q');
    EXPECT_EQ(QEL_sscanf_s("abc,", "%l[a-z]", awc, 8u), 1);
    EXPECT_EQ(std::wstring(awc), L"abc");
    char acNarrow[4];
    EXPECT_EQ(QEL_sscanf_s("hs", "%hS", acNarrow, 4u), 1);
    EXPECT_STREQ(acNarrow, "hs");
}

// ---- Randomized comparison with the C library ----

std::string RandomDigits(std::mt19937 &rng, const char *pscAlphabet, size_t uMax) {
    std::string s;
    const size_t uLen = 1 + rng() % uMax;
    for (size_t i = 0; i < uLen; ++i) {
        s += pscAlphabet[rng() % strlen(pscAlphabet)];
    }
    return s;
}

TEST(QelScan, RandomDirectivesMatchTheCLibrary) {
    // The fixed seed draws the same 20000 cases on every run, so a case named by SCOPED_TRACE can
    // be run again.
    std::mt19937 rng(99);
    const char *const apscSeps[] = {"", " ", "  ", ",", "\t"};
    const char *const apscSets[] = {"[a-z]",  "[^,!]", "[0-9a-f]", "[]abc]",
                                    "[^] !]", "[a-]",  "[^x-z!]"};
    for (int iRound = 0; iRound < 20000; ++iRound) {
        // Kinds 0 to 4 pick d, u, o, x or i; 5 picks %c; 6 and 7 pick %s; and 8 picks a scan set.
        // Strings are therefore drawn twice as often as each other kind.
        const int iKind = static_cast<int>(rng() % 9);
        std::string sInput = std::string(rng() % 3, ' ');
        std::string sToken;
        std::string sDir;
        bool bPrefixed = false;
        if (iKind < 5) {
            const char cConv = "duoxi"[iKind];
            if (rng() % 3 == 0) {
                sToken += "+-"[rng() % 2];
            }
            // Only %x and %i tokens may get a 0x prefix, and once they have one, every digit comes
            // from the hex alphabet.
            if ((cConv == 'x' || cConv == 'i') && rng() % 3 == 0) {
                sToken += "0x";
                bPrefixed = true;
            }
            const char *pscAlpha = cConv == 'o'   ? "01234567"
                                   : cConv == 'x' ? "0123456789abcdefABCDEF"
                                                  : "0123456789";
            if (bPrefixed) {
                pscAlpha = "0123456789abcdefABCDEF";
            } else if (cConv == 'i') {
                pscAlpha = "123456789";  // no leading zero: decimal
            }
            sToken += RandomDigits(rng, pscAlpha, 7);
            sDir = std::string(1, cConv);
        } else if (iKind == 5) {
            sToken = RandomDigits(rng, "abc xyz,", 6);
            sDir = "c";
        } else if (iKind < 8) {
            sToken = RandomDigits(rng, "abcxyz09]-,", 8);
            sDir = "s";
        } else {
            sToken = RandomDigits(rng, "abcdefxyz019]- ,", 8);
            sDir = apscSets[rng() % 7];
        }
        const std::string sSep = apscSeps[rng() % 5];
        // The final "!" stops every directive before the end: after the end of the input the engine
        // only runs an immediately following %n, where the C library also runs a separator.
        sInput += sToken + sSep + RandomDigits(rng, "ab1 ,", 3) + "!";
        // A width: none, or one that never splits a sign or a "0x" from its digits.
        std::string sWidth;
        if (sDir == "c") {
            sWidth = std::to_string(1 + rng() % sToken.size());
        } else if (rng() % 2) {
            // With a prefix the width covers at least the whole token, and with a sign at least 2,
            // so a field always reaches a digit. For example, "-12" may get a width from 2 to 9.
            const size_t uMin = bPrefixed                                ? sToken.size()
                                : (sToken[0] == '+' || sToken[0] == '-') ? 2
                                                                         : 1;
            sWidth = std::to_string(uMin + rng() % 8);
        }
        const std::string sFormat = "%" + sWidth + sDir + sSep + "%n";
        SCOPED_TRACE("format '" + sFormat + "' input '" + sInput + "'");

        int nOurs = -1, nRef = -1;
        int32_t iOurs;
        int iRef;
        const char *in = sInput.c_str();
        const char *fmt = sFormat.c_str();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
        if (iKind < 5) {
            // Both destinations start at 0xDEAD, so a field that stores nothing still compares
            // equal; %d and %i are compared as unsigned bits.
            unsigned uOurs = 0xDEAD, uRef = 0xDEAD;
            iOurs = QEL_sscanf_s(in, fmt, &uOurs, &nOurs);
            iRef = sscanf(in, fmt, &uRef, &nRef);
            ASSERT_EQ(uOurs, uRef);
        } else {
            char acOurs[32], acRef[32];
            // Both buffers are filled with 'Q' first, so the comparison covers the terminator and
            // every byte either reader leaves alone.
            memset(acOurs, 'Q', sizeof(acOurs));
            memset(acRef, 'Q', sizeof(acRef));
            iOurs = QEL_sscanf_s(in, fmt, acOurs, 32u, &nOurs);
            iRef = sscanf(in, fmt, acRef, &nRef);
            ASSERT_EQ(std::string(acOurs, 32), std::string(acRef, 32));
        }
#pragma GCC diagnostic pop
        ASSERT_EQ(iOurs, iRef);
        ASSERT_EQ(nOurs, nRef);
    }
}

#pragma GCC diagnostic pop

TEST(QelScan, FailuresAreReportedToTheErrorHook) {
    static std::vector<std::string> s_msgs;
    static std::vector<const void *> s_funcs;
    // The vectors are static, so the lambda records into them without capturing anything. It
    // receives the failing function's address and a message with its length.
    QEL_SecureErrHookReg([](const void *pvFunc, uint32_t, const char *pscMsg, uint32_t uiLen) {
        s_funcs.push_back(pvFunc);
        s_msgs.emplace_back(pscMsg, uiLen);
    });
    unsigned uValue = 0;
    EXPECT_EQ(QEL_sscanf_s("", "%u", &uValue), -1);
    EXPECT_EQ(QEL_sscanf_s("1", "%u", &uValue), 1);
    EXPECT_EQ(QEL_sscanf_s("1", Opaque("%y"), &uValue), -1);
    // The hook is removed before the checks, so later tests cannot add to the vectors.
    QEL_SecureErrHookReg(nullptr);
    // Only two messages arrive, from the empty input and from the unknown %y directive; the
    // successful call reports nothing.
    ASSERT_EQ(s_msgs.size(), 2u);
    EXPECT_EQ(s_msgs[0], "[Kelta-QEL_sscanf_s]: input invalid!\n");
    EXPECT_EQ(s_funcs[0], reinterpret_cast<const void *>(&QEL_sscanf_s));
}

}  // namespace
