/*
 * Checks the GBK and Unicode conversion routines and the address and number text helpers declared
 * alongside them. The two GBK tables are checked for order, byte ranges and a one-to-one mapping.
 * Whole texts then go through the top-level GBK-to-UTF-8 and UTF-8-to-GBK functions by way of
 * Convert, which frees each result, so the system partition's used bytes can be compared before
 * and after a batch. The lower conversion steps are checked against their room limits, and where
 * the C library has a GB18030 converter the table is compared with it code by code. The remaining
 * cases cover IPv4 and IPv6 parsing and the hex, trim, integer and radix helpers.
 */
#include "platform/core/qel_codepage.h"

#include <iconv.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/allocator_env.h"
#include "platform/core/qel_gbk_table.h"
#include "platform/core/qel_mempt.h"
#include "platform/core/yrx_mem.h"

namespace {

// The allocator's partition must exist before the conversions can take memory.
const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new AllocatorEnv);

// Bytes in use in the system partition.
size_t SysPtUsed() {
    // Partition 0 is queried, and the call must return 0. Only the byte total is returned, because
    // the tests compare it before and after a batch of conversions to show that every result and
    // every partial buffer went back to the partition.
    size_t uvBytes = 0;
    size_t uvCount = 0;
    EXPECT_EQ(0u, QEL_MemPtUsedBlockGet(0, &uvBytes, &uvCount));
    return uvBytes;
}

// Encodes a code point as one to three UTF-8 bytes. There is no four-byte branch, so it suits only
// values below 0x10000, which every uint16 table value is. For 0x4E2D the bytes are 0xE0|0x4,
// 0x80|0x38 and 0x80|0x2D, which is E4 B8 AD, the text used in SpecimenTexts.
std::string Utf8Of(uint32_t uiPoint) {
    std::string strOut;
    if (uiPoint < 0x80) {
        strOut += static_cast<char>(uiPoint);
    } else if (uiPoint < 0x800) {
        // For U+00B7 this gives 0xC0|(0xB7>>6)=0xC2, then 0x80|0x37=0xB7, which is C2 B7.
        strOut += static_cast<char>(0xC0 | (uiPoint >> 6));
        strOut += static_cast<char>(0x80 | (uiPoint & 0x3F));
    } else {
        strOut += static_cast<char>(0xE0 | (uiPoint >> 12));
        strOut += static_cast<char>(0x80 | ((uiPoint >> 6) & 0x3F));
        strOut += static_cast<char>(0x80 | (uiPoint & 0x3F));
    }
    return strOut;
}

// Lead byte first, then trail byte, so 0xD6D0 becomes "\xD6\xD0".
std::string GbkOf(uint32_t uiCode) {
    return std::string{static_cast<char>(uiCode >> 8), static_cast<char>(uiCode & 0xFF)};
}

// Converts with one of the top-level functions; the result text, or "<fail>".
std::string Convert(uint32_t (*pfnConv)(const char *, uint32_t, char **, uint32_t *),
                    const std::string &strIn) {
    // The out-pointer must start as null, because a conversion refuses an occupied one (see
    // ArgumentRules).
    char *pscOut = nullptr;
    uint32_t uiLen = 0;
    // On any nonzero result the function must leave no buffer behind, so the out-pointer has to
    // stay null.
    if (pfnConv(strIn.data(), static_cast<uint32_t>(strIn.size()), &pscOut, &uiLen) != 0) {
        EXPECT_EQ(nullptr, pscOut);
        return "<fail>";
    }
    // Success without a buffer is a separate outcome: empty GBK input returns 0 and allocates
    // nothing.
    if (pscOut == nullptr) {
        return "<null>";
    }
    // uiLen counts the text only, and the byte at pscOut[uiLen] must be the terminator. The buffer
    // goes back through QEL_Free so the partition totals balance.
    std::string strOut(pscOut, uiLen);
    EXPECT_EQ('\0', pscOut[uiLen]) << "the result is terminated";
    EXPECT_EQ(0u, QEL_Free(pscOut));
    return strOut;
}

// Both tables must be strictly ascending, which also rules out duplicate keys. Each key must be a
// valid two-byte code: lead byte 0x81–0xFE, trail byte 0x40–0xFE but not 0x7F. Each value must be
// non-ASCII and outside the surrogate range. Collecting the values in a set proves that no two
// codes share a value.
TEST(QelCodepage, TablesAreCompleteSortedAndOneToOne) {
    std::set<uint32_t> setUnicode;
    for (uint32_t i = 0; i < QEL_GBK_PAIR_NUM; ++i) {
        const QelCodePair &stPair = g_astQelGbkToUnicode[i];
        if (i > 0) {
            ASSERT_LT(g_astQelGbkToUnicode[i - 1].usKey, stPair.usKey) << i;
            ASSERT_LT(g_astQelUnicodeToGbk[i - 1].usKey, g_astQelUnicodeToGbk[i].usKey) << i;
        }
        uint32_t uiLead = stPair.usKey >> 8;
        uint32_t uiTrail = stPair.usKey & 0xFF;
        ASSERT_TRUE(uiLead >= 0x81 && uiLead <= 0xFE && uiTrail >= 0x40 && uiTrail <= 0xFE &&
                    uiTrail != 0x7F)
            << std::hex << stPair.usKey;
        ASSERT_GE(stPair.usValue, 0x80u);
        ASSERT_FALSE(stPair.usValue >= 0xD800 && stPair.usValue <= 0xDFFF);
        setUnicode.insert(stPair.usValue);
        // The second table is the first one swapped.
        ASSERT_EQ(stPair.usKey, QEL_GetGbkByUnicode(stPair.usValue));
    }
    // The set only reaches this size if every value is different.
    EXPECT_EQ(QEL_GBK_PAIR_NUM, setUnicode.size());
    // Lead bytes 0x81–0xFE give 126 choices. Trail bytes 0x40–0xFE give 191, less 0x7F, which is
    // 190. So the table fills the whole two-byte grid.
    EXPECT_EQ(126u * 190u, QEL_GBK_PAIR_NUM);
}

// Known pairs are checked in both directions, including 0xAAA1 to U+E000 in the Private Use Area
// and 0xA2E3 to U+20AC.
TEST(QelCodepage, LookupsOfKnownCodes) {
    struct {
        uint32_t uiGbk;
        uint16_t usUnicode;
    } const astCases[] = {
        {0x8140, 0x4E02}, {0xD6D0, 0x4E2D}, {0xB9FA, 0x56FD}, {0xAAA1, 0xE000},
        {0xFEFE, 0xE4C5}, {0xA8BC, 0x1E3F}, {0xA1A4, 0x00B7}, {0xA2E3, 0x20AC},
    };
    for (const auto &stCase : astCases) {
        EXPECT_EQ(stCase.usUnicode, QEL_GetUnicodeByGbk(stCase.uiGbk)) << std::hex << stCase.uiGbk;
        EXPECT_EQ(stCase.uiGbk, QEL_GetGbkByUnicode(stCase.usUnicode));
    }
    // Each input is rejected, and 0 is the not-found answer. 0x80 is a single byte, 0x817F and
    // 0x81FF have excluded trail bytes, 0x8130 has a trail byte below 0x40, 0xFF40 has lead byte
    // 0xFF, and 0x18140 is wider than 16 bits.
    for (uint32_t uiBad : {0x80u, 0x817Fu, 0x8130u, 0xFF40u, 0x81FFu, 0x18140u}) {
        EXPECT_EQ(0, QEL_GetUnicodeByGbk(uiBad)) << std::hex << uiBad;
    }
    // ASCII is never in the table, since every value is at least 0x80. 0x1F600 lies beyond the
    // BMP.
    EXPECT_EQ(0, QEL_GetGbkByUnicode(0x41));
    EXPECT_EQ(0, QEL_GetGbkByUnicode(0x1F600));
    EXPECT_EQ(0, QEL_GetGbkByUnicode(0xF8FF));  // private use, four-byte area only
}

// Builds one GBK text holding every pair in key order and the matching UTF-8 text. An 'a' goes in
// after pairs 0, 50, 100 and so on, so single-byte ASCII is mixed between the double-byte
// characters. Each direction must reproduce the other text exactly, with no bytes left in use.
TEST(QelCodepage, EveryPairRoundTripsBothWays) {
    std::string strGbk;
    std::string strUtf8;
    for (uint32_t i = 0; i < QEL_GBK_PAIR_NUM; ++i) {
        strGbk += GbkOf(g_astQelGbkToUnicode[i].usKey);
        strUtf8 += Utf8Of(g_astQelGbkToUnicode[i].usValue);
        if (i % 50 == 0) {  // ASCII in between
            strGbk += "a";
            strUtf8 += "a";
        }
    }
    size_t uvUsedBefore = SysPtUsed();
    EXPECT_TRUE(Convert(QEL_GbkToUtf8, strGbk) == strUtf8);
    EXPECT_TRUE(Convert(QEL_Utf8ToGbk, strUtf8) == strGbk);
    EXPECT_EQ(uvUsedBefore, SysPtUsed());
}

TEST(QelCodepage, SpecimenTexts) {
    EXPECT_EQ("\xD6\xD0\xB9\xFA", Convert(QEL_Utf8ToGbk, "\xE4\xB8\xAD\xE5\x9B\xBD"));
    EXPECT_EQ("\xE4\xB8\xAD\xE5\x9B\xBD", Convert(QEL_GbkToUtf8, "\xD6\xD0\xB9\xFA"));
    EXPECT_EQ("plain ASCII 123", Convert(QEL_Utf8ToGbk, "plain ASCII 123"));
    EXPECT_EQ("plain ASCII 123", Convert(QEL_GbkToUtf8, "plain ASCII 123"));
    // NUL bytes in UTF-8 are skipped.
    EXPECT_EQ("ab", Convert(QEL_Utf8ToGbk, std::string("a\0b", 3)));
    // Two-byte UTF-8: U+00B7 is A1A4.
    EXPECT_EQ("\xA1\xA4", Convert(QEL_Utf8ToGbk, "\xC2\xB7"));
}

// Each input must fail, and Convert checks that the out-pointer stays null. The partition total is
// compared only once, after every case, so a leak on any failure path shows up.
TEST(QelCodepage, MalformedTextFailsWithNothingLeftAllocated) {
    struct Case {
        const char *pscWhat;
        std::string strUtf8;
    };
    const Case astUtf8[] = {
        {"lead byte at the end", "ab\xE4\xB8"},
        {"two-byte lead at the end", "\xC3"},
        {"stray continuation byte", "a\x80z"},
        {"continuation after a complete character", "\xC2\xB7\xB7"},
        {"bad continuation", "\xE4\x41\x41"},
        {"four-byte sequence", "\xF0\x9F\x98\x80"},
        {"five-byte lead", "\xF8\x88\x80\x80\x80"},
        {"overlong slash", "\xC0\xAF"},
        {"overlong three-byte", "\xE0\x80\xAF"},
        {"surrogate half", "\xED\xA0\x80"},
        {"character outside the tables", "\xE2\x82\xAA"},  // U+20AA
    };
    const Case astGbk[] = {
        {"lone lead byte at the end", "ab\xD6"},
        {"trail 0x7F", "\xD6\x7F"},
        {"trail below 0x40", "\xD6\x20"},
        {"lead 0x80", "\x80\x40"},
        {"lead 0xFF", "\xFF\x40"},
        {"trail 0xFF", "\xD6\xFF"},
    };
    size_t uvUsedBefore = SysPtUsed();
    for (const Case &stCase : astUtf8) {
        EXPECT_EQ("<fail>", Convert(QEL_Utf8ToGbk, stCase.strUtf8)) << stCase.pscWhat;
    }
    for (const Case &stCase : astGbk) {
        EXPECT_EQ("<fail>", Convert(QEL_GbkToUtf8, stCase.strUtf8)) << stCase.pscWhat;
    }
    EXPECT_EQ(uvUsedBefore, SysPtUsed());
}

// Empty input is handled unevenly: UTF-8 of length 0 returns 1, while GBK of length 0 returns 0
// and still leaves pscOut null. Null input, null out-pointer and null length all return 1.
TEST(QelCodepage, ArgumentRules) {
    char *pscOut = nullptr;
    uint32_t uiLen = 7;
    EXPECT_EQ(1u, QEL_Utf8ToGbk("a", 0, &pscOut, &uiLen)) << "empty UTF-8 is refused";
    EXPECT_EQ(0u, QEL_GbkToUtf8("a", 0, &pscOut, &uiLen)) << "empty GBK is nothing to do";
    EXPECT_EQ(nullptr, pscOut);
    EXPECT_EQ(1u, QEL_Utf8ToGbk(nullptr, 1, &pscOut, &uiLen));
    EXPECT_EQ(1u, QEL_GbkToUtf8("a", 1, nullptr, &uiLen));
    EXPECT_EQ(1u, QEL_GbkToUtf8("a", 1, &pscOut, nullptr));
    char acBusy[1];
    pscOut = acBusy;
    EXPECT_EQ(1u, QEL_Utf8ToGbk("a", 1, &pscOut, &uiLen)) << "an occupied out-pointer";
    EXPECT_EQ(1u, QEL_GbkToUtf8("a", 1, &pscOut, &uiLen));
    EXPECT_EQ(acBusy, pscOut);
}

// Each lower step takes an explicit room and must refuse rather than overrun it.
TEST(QelCodepage, StepsNeverWritePastTheirRoom) {
    uint16_t ausUnits[4] = {};
    uint32_t uiOut = 0;
    // 2 x units below the input length is refused before anything happens.
    EXPECT_EQ(1u, QEL_Utf8ToUcs2("abcdefghij", 10, ausUnits, 4, &uiOut));
    // Enough bytes by the rule, but more characters than room: refused, never cut short.
    uint16_t ausTwo[2] = {};
    // Three bytes against two units passes the byte check, since 2 × 2 is at least 3. The third
    // character then has no room, so the call returns 1, and uiOut reports the two units already
    // written.
    EXPECT_EQ(1u, QEL_Utf8ToUcs2("abc", 3, ausTwo, 2, &uiOut));
    EXPECT_EQ(2u, uiOut);
    // Four bytes against two units also passes, and both characters fit: U+4E2D and 'a'.
    EXPECT_EQ(0u, QEL_Utf8ToUcs2("\xE4\xB8\xAD"
                                 "a",
                                 4, ausUnits, 2, &uiOut));
    EXPECT_EQ(2u, uiOut);
    EXPECT_EQ(0x4E2D, ausUnits[0]);

    char acUtf8[6] = {};
    const uint16_t ausSrc[2] = {0x4E2D, 0x41};
    // Only four UTF-8 bytes come out (E4 B8 AD and 'A'), yet a room of 5 is refused and a room of
    // 6 is accepted.
    EXPECT_EQ(1u, QEL_Ucs2ToUtf8(ausSrc, 2, acUtf8, 5, &uiOut));
    EXPECT_EQ(0u, QEL_Ucs2ToUtf8(ausSrc, 2, acUtf8, 6, &uiOut));
    EXPECT_EQ(4u, uiOut);

    uint8_t aucUcs2[4] = {};
    // D6 D0 followed by 'a' yields two characters, or four bytes. A room of 3 is refused after the
    // first character's two bytes, which is why uiOut is 2.
    EXPECT_EQ(1u, QEL_GbkToUnicode("\xD6\xD0"
                                   "a",
                                   3, aucUcs2, 3, &uiOut));
    EXPECT_EQ(2u, uiOut);
    EXPECT_EQ(0u, QEL_GbkToUnicode("\xD6\xD0"
                                   "a",
                                   3, aucUcs2, 4, &uiOut));
    // 0x4E2D is stored as 2D then 4E.
    EXPECT_EQ(0x2D, aucUcs2[0]);
    EXPECT_EQ(0x4E, aucUcs2[1]);  // low byte first

    char acGbk[3] = {};
    // Those four bytes turn back into D6 D0 61, three bytes with no terminator counted. A room of
    // 2 is refused and a room of 3 is enough.
    EXPECT_EQ(1u, QEL_UnicodeToGbk(aucUcs2, 4, acGbk, 2, &uiOut));
    EXPECT_EQ(0u, QEL_UnicodeToGbk(aucUcs2, 4, acGbk, 3, &uiOut));
    EXPECT_EQ(3u, uiOut);
    // Units are two bytes each, so an odd byte count is refused.
    EXPECT_EQ(1u, QEL_UnicodeToGbk(aucUcs2, 3, acGbk, 3, &uiOut)) << "odd byte count";
}

// The C library's converter follows a later edition of GB 18030, which moved some two-byte codes
// out of the Private Use Area. These are exactly the codes where the two disagree.
TEST(QelCodepage, DifferencesFromTheCLibraryAreExactlyTheLaterEditionsCodes) {
    // UTF-32LE output lets each two-byte code land as one four-byte value directly in uiPoint.
    // Without the converter the comparison is skipped.
    iconv_t pstConv = iconv_open("UTF-32LE", "GB18030");
    if (pstConv == reinterpret_cast<iconv_t>(-1)) {
        GTEST_SKIP() << "no GB18030 converter";
    }
    struct Diff {
        uint32_t uiGbk;
        uint32_t uiLater;
        bool operator==(const Diff &o) const { return uiGbk == o.uiGbk && uiLater == o.uiLater; }
    };
    std::vector<Diff> vGot;
    for (uint32_t i = 0; i < QEL_GBK_PAIR_NUM; ++i) {
        char acIn[2] = {static_cast<char>(g_astQelGbkToUnicode[i].usKey >> 8),
                        static_cast<char>(g_astQelGbkToUnicode[i].usKey & 0xFF)};
        uint32_t uiPoint = 0;
        char *pscIn = acIn;
        size_t uiInLeft = 2;
        char *pscOut = reinterpret_cast<char *>(&uiPoint);
        size_t uiOutLeft = sizeof(uiPoint);
        // Every key in the table must convert.
        ASSERT_NE(static_cast<size_t>(-1), iconv(pstConv, &pscIn, &uiInLeft, &pscOut, &uiOutLeft));
        // Only the codes where the library's value differs from the table's are kept, in ascending
        // key order.
        if (uiPoint != g_astQelGbkToUnicode[i].usValue) {
            vGot.push_back({g_astQelGbkToUnicode[i].usKey, uiPoint});
        }
    }
    iconv_close(pstConv);
    // These 24 entries are listed in key order, because the loop walks the table by ascending key.
    const std::vector<Diff> vWant = {
        {0xA6D9, 0xFE10},  {0xA6DA, 0xFE12},  {0xA6DB, 0xFE11},  {0xA6DC, 0xFE13},
        {0xA6DD, 0xFE14},  {0xA6DE, 0xFE15},  {0xA6DF, 0xFE16},  {0xA6EC, 0xFE17},
        {0xA6ED, 0xFE18},  {0xA6F3, 0xFE19},  {0xFE51, 0x20087}, {0xFE52, 0x20089},
        {0xFE53, 0x200CC}, {0xFE59, 0x9FB4},  {0xFE61, 0x9FB5},  {0xFE66, 0x9FB6},
        {0xFE67, 0x9FB7},  {0xFE6C, 0x215D7}, {0xFE6D, 0x9FB8},  {0xFE76, 0x2298F},
        {0xFE7E, 0x9FB9},  {0xFE90, 0x9FBA},  {0xFE91, 0x241FE}, {0xFEA0, 0x9FBB},
    };
    // Both the count and every pair must match, so no extra differences are allowed.
    ASSERT_EQ(vWant.size(), vGot.size());
    for (size_t i = 0; i < vWant.size(); ++i) {
        EXPECT_TRUE(vWant[i] == vGot[i]) << std::hex << vGot[i].uiGbk << " -> " << vGot[i].uiLater;
    }
    // Ours keeps all of them in the Private Use Area of the BMP.
    for (const Diff &stDiff : vWant) {
        // The table keeps every one of these codes between 0xE000 and 0xF8FF.
        uint16_t usOurs = QEL_GetUnicodeByGbk(stDiff.uiGbk);
        EXPECT_TRUE(usOurs >= 0xE000 && usOurs <= 0xF8FF) << std::hex << stDiff.uiGbk;
    }
}

TEST(QelCodepage, Ipv4Text) {
    uint32_t uiAddr = 0;
    EXPECT_EQ(0, QEL_StrToIpv4("192.168.1.1", &uiAddr));
    EXPECT_EQ(0xC0A80101u, uiAddr);
    EXPECT_EQ(0, QEL_StrToIpv4("0.0.0.0", &uiAddr));
    EXPECT_EQ(0u, uiAddr);
    EXPECT_EQ(0, QEL_StrToIpv4("255.255.255.255", &uiAddr));
    EXPECT_EQ(0xFFFFFFFFu, uiAddr);
    for (const char *pscBad : {"1.2.3", "1..2.3", "256.1.1.1", "1.2.3.4.5", ".1.2.3", "1.2.3.",
                               "1.2.3.4 ", "a.b.c.d", "", "1.2.3.99999999999"}) {
        uiAddr = 7;
        EXPECT_EQ(-1, QEL_StrToIpv4(pscBad, &uiAddr)) << pscBad;
        EXPECT_EQ(7u, uiAddr);
    }
    EXPECT_EQ(-1, QEL_StrToIpv4(nullptr, &uiAddr));
    EXPECT_EQ(-1, QEL_StrToIpv4("1.2.3.4", nullptr));

    char acBuf[16];
    // The result is the text written into the caller's buffer, and a null buffer gives null.
    EXPECT_STREQ("192.168.1.1", QEL_IpToStr(0xC0A80101u, acBuf));
    EXPECT_STREQ("255.255.255.255", QEL_IpToStr(0xFFFFFFFFu, acBuf));
    EXPECT_EQ(nullptr, QEL_IpToStr(1, nullptr));
}

// Groups are stored as numbers, so fe80 reads as 0xFE80. Blanks around the text are accepted, and
// "::" may stand for a single zero group, as in 1:2:3::5:6:7:8. Rejected forms include a second
// "::", seven or nine groups, a lone leading or trailing colon, five hex digits, ":::", a dotted
// IPv4 tail and non-hex letters.
TEST(QelCodepage, Ipv6Text) {
    struct Case {
        const char *pscText;
        int32_t iResult;
        std::vector<uint16_t> vGroups;
    };
    const Case astCases[] = {
        {"::1", 0, {0, 0, 0, 0, 0, 0, 0, 1}},
        {"::", 0, {0, 0, 0, 0, 0, 0, 0, 0}},
        {"1::", 0, {1, 0, 0, 0, 0, 0, 0, 0}},
        {"fe80::1:2", 0, {0xFE80, 0, 0, 0, 0, 0, 1, 2}},
        {"1:2:3:4:5:6:7:8", 0, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"  2001:DB8::FFFF\t", 0, {0x2001, 0xDB8, 0, 0, 0, 0, 0, 0xFFFF}},
        {"1:2:3::5:6:7:8", 0, {1, 2, 3, 0, 5, 6, 7, 8}},
        {"1::2::3", -1, {}},
        {"1:2:3:4:5:6:7", -1, {}},
        {"1:2:3:4:5:6:7:8:9", -1, {}},
        {":1::2", -1, {}},
        {"1:2:3:4:5:6:7:", -1, {}},
        {"12345::", -1, {}},
        {"1:::2", -1, {}},
        {"::ffff:1.2.3.4", -1, {}},
        {"g::1", -1, {}},
        {"1", -1, {}},
        {"1:2:3:4:5:6:7:8::", -1, {}},
        {"0000:0000:0000:0000:0000:0000:0000:00001", -1, {}},
    };
    for (const Case &stCase : astCases) {
        // Filled with 9 so that any group the parser failed to write would show.
        uint16_t ausGroups[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        EXPECT_EQ(stCase.iResult, QEL_Inet6Pton(stCase.pscText, ausGroups)) << stCase.pscText;
        if (stCase.iResult == 0) {
            EXPECT_EQ(stCase.vGroups, std::vector<uint16_t>(ausGroups, ausGroups + 8))
                << stCase.pscText;
        }
    }
    uint16_t ausGroups[8];
    EXPECT_EQ(-1, QEL_Inet6Pton(nullptr, ausGroups));
    EXPECT_EQ(-1, QEL_Inet6Pton("::1", nullptr));
}

TEST(QelCodepage, NumberText) {
    uint32_t uiValue = 5;
    EXPECT_EQ(0, QEL_HexStrToUl("1aF", &uiValue));
    EXPECT_EQ(0x1AFu, uiValue);
    EXPECT_EQ(-1, QEL_HexStrToUl("xyz", &uiValue));
    // A failed parse sets the output to 0 rather than leaving the earlier 5.
    EXPECT_EQ(0u, uiValue);
    EXPECT_EQ(-1, QEL_HexStrToUl(nullptr, &uiValue));

    EXPECT_EQ(1, QEL_IsHexDigit('f'));
    EXPECT_EQ(1, QEL_IsHexDigit('F'));
    EXPECT_EQ(1, QEL_IsHexDigit('0'));
    EXPECT_EQ(0, QEL_IsHexDigit('g'));
    EXPECT_EQ(0, QEL_IsHexDigit(0));

    char acText[] = " \t padded \t ";
    // The returned pointer starts at the first non-blank character, and trailing blanks are cut.
    // An empty string comes back as the same pointer.
    EXPECT_STREQ("padded", QEL_StrTrimBlank(acText));
    char acEmpty[] = "";
    EXPECT_EQ(acEmpty, QEL_StrTrimBlank(acEmpty));
    EXPECT_EQ(nullptr, QEL_StrTrimBlank(nullptr));

    char acInt[12];
    // INT_MIN needs 11 characters plus the terminator, which is exactly the 12 bytes given. A null
    // buffer is refused with a nonzero result.
    EXPECT_EQ(0u, QEL_IntToStr(INT_MIN, acInt));
    EXPECT_STREQ("-2147483648", acInt);
    EXPECT_EQ(22u, QEL_IntToStr(1, nullptr));

    char acRadix[33];
    // Thirty-two ones plus the terminator need all 33 bytes. Hex digits come out in upper case,
    // and 0 prints as "0".
    QEL_UintToRadixStr(0xFFFFFFFFu, acRadix, 2);
    EXPECT_EQ(std::string(32, '1'), acRadix);
    QEL_UintToRadixStr(0xBEEF, acRadix, 16);
    EXPECT_STREQ("BEEF", acRadix);
    QEL_UintToRadixStr(0, acRadix, 10);
    EXPECT_STREQ("0", acRadix);
    std::strcpy(acRadix, "kept");
    // Radix 17 and radix 1 are both refused, and the buffer still holds "kept".
    QEL_UintToRadixStr(5, acRadix, 17);
    QEL_UintToRadixStr(5, acRadix, 1);
    EXPECT_STREQ("kept", acRadix);
}

}  // namespace
