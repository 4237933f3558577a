/*
 * Checks how the memory helpers handle null pointers, zero lengths, values above 0xFF,
 * destinations smaller than the request and overlapping regions, and checks the overflow hook that
 * decides how many bytes a bounded call may write. Each table case runs a helper on a fresh
 * 16-byte destination holding "abcdefgh########", renders the result as "null", "dst+N" or a
 * number, and compares the first 8 bytes afterwards. The last 8 must stay "########", so any write
 * past the requested range is caught. The hook tests register a recording hook in SetUp, remove it
 * in TearDown, and choose per case how many bytes it grants.
 */
#include "platform/core/qel_memhelp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// The helpers' results are pointers or numbers; the tables name them as text: "null", "dst",
// "dst+2", or the number.
struct Ctx {
    // Filled by RunCases before each call, so its starting content is never read.
    char dst[16];
    // A 16-character source; a copy of n bytes writes its first n characters, e.g. 3 gives "012".
    const char *src = "0123456789ABCDEF";
    // Starts at 99 so that a written 0 is distinguishable from an untouched value.
    int32_t result = 99;
};

// Renders a pointer as its offset from c.dst, e.g. a match at the third byte gives "dst+2".
std::string Ptr(const Ctx &c, const void *p) {
    if (p == nullptr) {
        return "null";
    }
    const ptrdiff_t off = static_cast<const char *>(p) - c.dst;
    return off == 0 ? "dst" : "dst+" + std::to_string(off);
}

std::string Num(int32_t v) {
    return std::to_string(v);
}

// One table row: call returns the rendered result, which is compared with result, and name labels
// the row in failure output.
struct Case {
    const char *name;
    std::function<std::string(Ctx &)> call;
    std::string result;
    std::string dstAfter;  // the first 8 bytes of dst; they start as "abcdefgh"
};

// Each case gets a fresh Ctx, so one row's writes cannot leak into the next; the upper 8 bytes
// catch any write past the 8 the rows may touch.
void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Ctx ctx;
        memcpy(ctx.dst, "abcdefgh########", sizeof(ctx.dst));
        EXPECT_EQ(c.call(ctx), c.result);
        EXPECT_EQ(std::string(ctx.dst, 8), c.dstAfter);
        EXPECT_EQ(std::string(ctx.dst + 8, 8), "########");
    }
}

// The first 8 bytes unchanged, expected wherever a call must not write.
const std::string kKept = "abcdefgh";

TEST(QelMemHelp, NullAndZeroCases) {
    // Refusals are null for the pointer forms, -1 for the Ex forms and 0 for MemCmp. Zero length
    // differs by helper: MemCpy, MemMove with a source, MemSet and the three Safe pointer forms
    // return dst, while MemMove with a null source returns null. MemCpyEx, MemCpySafeEx,
    // MemMoveSafeEx with a destination and MemZero return 0; MemSetEx and MemSetSafeEx refuse it.
    // Each row with size 0 and n nonzero is refused. Search and fill use the low byte only, and
    // MemFindByte looks at n bytes, so 'h' at dst+7 is missed with n 7.
    const std::vector<Case> cases = {
        {"MemChr null", [](Ctx &c) { return Ptr(c, QEL_MemChr(nullptr, 'a', 4)); }, "null", kKept},
        {"MemChr n 0", [](Ctx &c) { return Ptr(c, QEL_MemChr(c.dst, 'a', 0)); }, "null", kKept},
        {"MemChr low byte", [](Ctx &c) { return Ptr(c, QEL_MemChr(c.dst, 0x100 | 'c', 8)); },
         "dst+2", kKept},
        {"MemFindByte null", [](Ctx &c) { return Ptr(c, QEL_MemFindByte(nullptr, 'a', 4)); },
         "null", kKept},
        {"MemFindByte n 0", [](Ctx &c) { return Ptr(c, QEL_MemFindByte(c.dst, 'a', 0)); }, "null",
         kKept},
        {"MemFindByte low byte",
         [](Ctx &c) { return Ptr(c, QEL_MemFindByte(c.dst, 0x100 | 'h', 8)); }, "dst+7", kKept},
        {"MemFindByte beyond n", [](Ctx &c) { return Ptr(c, QEL_MemFindByte(c.dst, 'h', 7)); },
         "null", kKept},
        {"MemCmp null a", [](Ctx &c) { return Num(QEL_MemCmp(nullptr, c.src, 4)); }, "0", kKept},
        {"MemCmp null b", [](Ctx &c) { return Num(QEL_MemCmp(c.dst, nullptr, 4)); }, "0", kKept},
        {"MemCmp n 0", [](Ctx &c) { return Num(QEL_MemCmp(c.dst, c.src, 0)); }, "0", kKept},
        {"MemCmpEx null a", [](Ctx &c) { return Num(QEL_MemCmpEx(nullptr, c.src, 4, &c.result)); },
         "-1", kKept},
        {"MemCmpEx null result", [](Ctx &c) { return Num(QEL_MemCmpEx(c.dst, c.src, 4, nullptr)); },
         "-1", kKept},
        {"MemCmpEx equal",
         [](Ctx &c) {
             // MemCmpEx returns a status and writes the comparison to its out argument. Both are
             // joined into one string so the row checks them together, e.g. "0,0" for equal bytes.
             const std::string ret = Num(QEL_MemCmpEx(c.dst, "abcd", 4, &c.result));
             return ret + "," + Num(c.result);
         },
         "0,0", kKept},
        {"MemCpy null src", [](Ctx &c) { return Ptr(c, QEL_MemCpy(c.dst, nullptr, 4)); }, "null",
         kKept},
        {"MemCpy null dst", [](Ctx &c) { return Ptr(c, QEL_MemCpy(nullptr, c.src, 4)); }, "null",
         kKept},
        {"MemCpy n 0, null src", [](Ctx &c) { return Ptr(c, QEL_MemCpy(c.dst, nullptr, 0)); },
         "dst", kKept},
        {"MemCpyEx n 0, null dst", [](Ctx &c) { return Num(QEL_MemCpyEx(nullptr, c.src, 0)); }, "0",
         kKept},
        {"MemCpyEx null src", [](Ctx &c) { return Num(QEL_MemCpyEx(c.dst, nullptr, 4)); }, "-1",
         kKept},
        {"MemCpyEx copies", [](Ctx &c) { return Num(QEL_MemCpyEx(c.dst, c.src, 3)); }, "0",
         "012defgh"},
        {"MemMove null src, n 0", [](Ctx &c) { return Ptr(c, QEL_MemMove(c.dst, nullptr, 0)); },
         "null", kKept},
        {"MemMove null dst", [](Ctx &c) { return Ptr(c, QEL_MemMove(nullptr, c.src, 4)); }, "null",
         kKept},
        {"MemMove n 0", [](Ctx &c) { return Ptr(c, QEL_MemMove(c.dst, c.src, 0)); }, "dst", kKept},
        {"MemSet null", [](Ctx &c) { return Ptr(c, QEL_MemSet(nullptr, 'x', 4)); }, "null", kKept},
        {"MemSet n 0", [](Ctx &c) { return Ptr(c, QEL_MemSet(c.dst, 'x', 0)); }, "dst", kKept},
        {"MemSet low byte", [](Ctx &c) { return Ptr(c, QEL_MemSet(c.dst, 0x100 | 'x', 2)); }, "dst",
         "xxcdefgh"},
        {"MemSetEx null", [](Ctx &) { return Num(QEL_MemSetEx(nullptr, 'x', 4)); }, "-1", kKept},
        {"MemSetEx n 0", [](Ctx &c) { return Num(QEL_MemSetEx(c.dst, 'x', 0)); }, "-1", kKept},
        {"MemSetEx sets", [](Ctx &c) { return Num(QEL_MemSetEx(c.dst, 'x', 3)); }, "0", "xxxdefgh"},
        {"MemZero null", [](Ctx &) { return Num(QEL_MemZero(nullptr, 4)); }, "-1", kKept},
        {"MemZero n 0", [](Ctx &c) { return Num(QEL_MemZero(c.dst, 0)); }, "0", kKept},
        {"MemZero clears", [](Ctx &c) { return Num(QEL_MemZero(c.dst, 2)); }, "0",
         std::string("\0\0cdefgh", 8)},
        {"MemCpySafe n 0, null src",
         [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 8, nullptr, 0)); }, "dst", kKept},
        {"MemCpySafe null src", [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 8, nullptr, 4)); },
         "null", kKept},
        {"MemCpySafe null dst", [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(nullptr, 8, c.src, 4)); },
         "null", kKept},
        {"MemCpySafe size 0", [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 0, c.src, 4)); },
         "null", kKept},
        {"MemMoveSafe n 0, null src",
         [](Ctx &c) { return Ptr(c, QEL_MemMoveSafe(c.dst, 8, nullptr, 0)); }, "dst", kKept},
        {"MemMoveSafe null src",
         [](Ctx &c) { return Ptr(c, QEL_MemMoveSafe(c.dst, 8, nullptr, 4)); }, "null", kKept},
        {"MemMoveSafe size 0", [](Ctx &c) { return Ptr(c, QEL_MemMoveSafe(c.dst, 0, c.src, 4)); },
         "null", kKept},
        {"MemSetSafe n 0", [](Ctx &c) { return Ptr(c, QEL_MemSetSafe(c.dst, 0, 'x', 0)); }, "dst",
         kKept},
        {"MemSetSafe null", [](Ctx &c) { return Ptr(c, QEL_MemSetSafe(nullptr, 8, 'x', 4)); },
         "null", kKept},
        {"MemSetSafe size 0", [](Ctx &c) { return Ptr(c, QEL_MemSetSafe(c.dst, 0, 'x', 4)); },
         "null", kKept},
        {"MemCpySafeEx n 0, nulls",
         [](Ctx &) { return Num(QEL_MemCpySafeEx(nullptr, 8, nullptr, 0)); }, "0", kKept},
        {"MemCpySafeEx null src",
         [](Ctx &c) { return Num(QEL_MemCpySafeEx(c.dst, 8, nullptr, 4)); }, "-1", kKept},
        {"MemCpySafeEx size 0", [](Ctx &c) { return Num(QEL_MemCpySafeEx(c.dst, 0, c.src, 4)); },
         "-1", kKept},
        {"MemMoveSafeEx n 0, null dst",
         [](Ctx &c) { return Num(QEL_MemMoveSafeEx(nullptr, 8, c.src, 0)); }, "-1", kKept},
        {"MemMoveSafeEx n 0", [](Ctx &c) { return Num(QEL_MemMoveSafeEx(c.dst, 8, c.src, 0)); },
         "0", kKept},
        {"MemMoveSafeEx size 0", [](Ctx &c) { return Num(QEL_MemMoveSafeEx(c.dst, 0, c.src, 4)); },
         "-1", kKept},
        {"MemSetSafeEx n 0", [](Ctx &c) { return Num(QEL_MemSetSafeEx(c.dst, 8, 'x', 0)); }, "-1",
         kKept},
        {"MemSetSafeEx null", [](Ctx &) { return Num(QEL_MemSetSafeEx(nullptr, 8, 'x', 4)); }, "-1",
         kKept},
        {"MemSetSafeEx size 0", [](Ctx &c) { return Num(QEL_MemSetSafeEx(c.dst, 0, 'x', 4)); },
         "-1", kKept},
    };
    RunCases(cases);
}

// Without an overflow hook a destination smaller than the request receives its first size bytes.
TEST(QelMemHelp, BoundedOperationsCutToTheDestination) {
    // Clears any hook left in place, so the cut-to-size path is the one measured.
    QEL_SafeOverflowHookReg(nullptr);
    // Size 4 with a request of 10 or 16 writes exactly 4 bytes, e.g. "0123" over "abcd", and the
    // calls still report success. In the overlap rows, copying 6 bytes from dst+2 down gives
    // "cdefgh" then the untouched "gh"; copying from dst up to dst+2 gives "ab" then "abcdef".
    const std::vector<Case> cases = {
        {"MemCpySafe", [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 4, c.src, 10)); }, "dst",
         "0123efgh"},
        {"MemCpySafe fits", [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 8, c.src, 3)); },
         "dst", "012defgh"},
        {"MemMoveSafe", [](Ctx &c) { return Ptr(c, QEL_MemMoveSafe(c.dst, 4, c.src, 10)); }, "dst",
         "0123efgh"},
        {"MemSetSafe", [](Ctx &c) { return Ptr(c, QEL_MemSetSafe(c.dst, 4, 'x', 16)); }, "dst",
         "xxxxefgh"},
        {"MemCpySafeEx", [](Ctx &c) { return Num(QEL_MemCpySafeEx(c.dst, 4, c.src, 10)); }, "0",
         "0123efgh"},
        {"MemMoveSafeEx", [](Ctx &c) { return Num(QEL_MemMoveSafeEx(c.dst, 4, c.src, 10)); }, "0",
         "0123efgh"},
        {"MemSetSafeEx", [](Ctx &c) { return Num(QEL_MemSetSafeEx(c.dst, 4, 'x', 16)); }, "0",
         "xxxxefgh"},
        // Overlapping regions move as a whole, in both directions.
        {"MemCpySafe overlap, source above",
         [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 8, c.dst + 2, 6)); }, "dst", "cdefghgh"},
        {"MemCpy overlap, source below",
         [](Ctx &c) { return Ptr(c, QEL_MemCpy(c.dst + 2, c.dst, 6)); }, "dst+2", "ababcdef"},
    };
    RunCases(cases);
}

// One recorded hook call: the helper that asked, its destination, the destination size and the
// byte count it needed.
struct HookCall {
    const void *func;
    void *dst;
    size_t size;
    size_t needed;
};
// Calls recorded since the last clear, which happens in SetUp and before each hook case.
std::vector<HookCall> g_calls;
// Bytes the hook grants. 0 refuses the operation; a grant above the size lets the helper write
// that many bytes, as the cases show.
size_t g_grant = 0;

// Records each call and answers with g_grant. It does not check the grant against the real buffer,
// so the cases keep grants within the 16-byte dst.
size_t OverflowHook(const void *pvFunc, void *pvDst, size_t size, size_t needed) {
    g_calls.push_back({pvFunc, pvDst, size, needed});
    return g_grant;
}

// Registers the recording hook for each test and removes it afterwards, so the hook does not
// outlive the test.
class QelMemHelpHook : public ::testing::Test {
protected:
    void SetUp() override {
        g_calls.clear();
        EXPECT_EQ(QEL_SafeOverflowHookReg(OverflowHook), 0u);
    }
    void TearDown() override { QEL_SafeOverflowHookReg(nullptr); }
};

// Turns a helper's function pointer into the const void * the hook receives first, so a case can
// check which helper asked.
template <typename F>
const void *Addr(F *pfn) {
    return reinterpret_cast<const void *>(pfn);
}

// Every case asks for 6 bytes into a size-4 destination, so the hook is called once with size 4
// and needed 6. Its grant decides the write: 6 gives "012345", 5 gives "01234", and 0 refuses with
// null or -1 and leaves dst untouched.
TEST_F(QelMemHelpHook, HookDecidesTheSize) {
    struct HookCase {
        const char *name;
        size_t grant;
        std::function<std::string(Ctx &)> call;
        const void *func;
        std::string result;
        std::string dstAfter;
    };
    const HookCase cases[] = {
        {"grants all", 6, [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 4, c.src, 6)); },
         Addr(QEL_MemCpySafe), "dst", "012345gh"},
        {"grants part", 5, [](Ctx &c) { return Ptr(c, QEL_MemMoveSafe(c.dst, 4, c.src, 6)); },
         Addr(QEL_MemMoveSafe), "dst", "01234fgh"},
        {"refuses copy", 0, [](Ctx &c) { return Ptr(c, QEL_MemCpySafe(c.dst, 4, c.src, 6)); },
         Addr(QEL_MemCpySafe), "null", kKept},
        {"refuses move", 0, [](Ctx &c) { return Num(QEL_MemMoveSafeEx(c.dst, 4, c.src, 6)); },
         Addr(QEL_MemMoveSafeEx), "-1", kKept},
        {"refuses copy ex", 0, [](Ctx &c) { return Num(QEL_MemCpySafeEx(c.dst, 4, c.src, 6)); },
         Addr(QEL_MemCpySafeEx), "-1", kKept},
        {"refuses set", 0, [](Ctx &c) { return Ptr(c, QEL_MemSetSafe(c.dst, 4, 'x', 6)); },
         Addr(QEL_MemSetSafe), "null", kKept},
        {"grants set ex", 6, [](Ctx &c) { return Num(QEL_MemSetSafeEx(c.dst, 4, 'x', 6)); },
         Addr(QEL_MemSetSafeEx), "0", "xxxxxxgh"},
    };
    // Each case resets the record and the grant first, so the single expected call belongs to that
    // case.
    for (const HookCase &hc : cases) {
        SCOPED_TRACE(hc.name);
        g_calls.clear();
        g_grant = hc.grant;
        Ctx ctx;
        memcpy(ctx.dst, "abcdefgh########", sizeof(ctx.dst));
        EXPECT_EQ(hc.call(ctx), hc.result);
        EXPECT_EQ(std::string(ctx.dst, 8), hc.dstAfter);
        ASSERT_EQ(g_calls.size(), 1u);
        EXPECT_EQ(g_calls[0].func, hc.func);
        EXPECT_EQ(g_calls[0].dst, ctx.dst);
        EXPECT_EQ(g_calls[0].size, 4u);
        EXPECT_EQ(g_calls[0].needed, 6u);
    }
}

// A size that covers the request never reaches the hook, and neither does a size-0 refusal.
TEST_F(QelMemHelpHook, NotAskedWhenTheDestinationIsLargeEnough) {
    char acDst[8];
    EXPECT_EQ(QEL_MemCpySafe(acDst, 8, "12345678", 8), acDst);
    EXPECT_EQ(QEL_MemSetSafeEx(acDst, 8, 0, 4), 0);
    EXPECT_EQ(QEL_MemCpySafe(acDst, 0, "1", 1), nullptr);  // size 0 is refused before the hook
    EXPECT_TRUE(g_calls.empty());
}

}  // namespace
