/*
 * Checks the 64-bit arithmetic helpers, which take and return values as separate high and low
 * 32-bit words, against native uint64_t and unsigned __int128 results. Hi and Lo split each test
 * value into words and Join rebuilds the result. The inputs are every pair of edge values plus
 * 200000 seeded random pairs; Pairs() builds them once and all tests share them. Output words are
 * preset to kUntouched, so a refused call can be shown to leave them unchanged. The tests also
 * cover overflow and refusal codes, rounding at half the divisor, and which null pointers are
 * accepted.
 */
#include "platform/core/qel_u64.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <set>
#include <vector>

#include "platform/core/qel_errno.h"

namespace {

// The product of a 64-bit value and a 32-bit factor fits in 128 bits, so overflow shows up as any
// bit set above bit 63.
typedef unsigned __int128 u128;

// A sentinel written into output words before a call; it must still be there after a call that
// refuses.
constexpr uint32_t kUntouched = 0xDEADBEEF;

uint64_t Join(uint32_t uiHigh, uint32_t uiLow) {
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. For example, Join(1, 2) = 0x100000002.
    return (uint64_t{uiHigh} << 32) | uiLow;
}

// Edge words: 0, 1, all ones, every power of two and their neighbours.
std::vector<uint32_t> EdgeWords() {
    // The set drops duplicates, since 1 and 2 are both listed and also produced by 1u << k. That
    // leaves 37 sorted words.
    std::set<uint32_t> words = {0, 1, 2, 3, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
    for (int k = 0; k < 32; ++k) {
        words.insert(1u << k);
    }
    return {words.begin(), words.end()};
}

// Every 64-bit value built from two edge words.
std::vector<uint64_t> EdgeValues() {
    // 37 × 37 words give 1369 values, and AllPairs pairs them into 1,874,161 edge pairs.
    std::vector<uint64_t> values;
    for (uint32_t hi : EdgeWords()) {
        for (uint32_t lo : EdgeWords()) {
            values.push_back(Join(hi, lo));
        }
    }
    return values;
}

// Random pairs of values, with words drawn so that small highs, small lows and all-ones words
// all turn up often.
std::vector<std::pair<uint64_t, uint64_t>> RandomPairs(size_t n) {
    // A fixed seed makes the random pairs the same on every run, so a failing pair can be
    // reproduced.
    std::mt19937_64 rng(20240611);
    auto word = [&]() -> uint32_t {
        // Each word has a one-in-four chance of being zero, below 1000, within 2 of all ones
        // (0xFFFFFFFD to 0xFFFFFFFF), or a full random word.
        switch (rng() % 4) {
            case 0:
                return 0;
            case 1:
                return static_cast<uint32_t>(rng() % 1000);
            case 2:
                return 0xFFFFFFFFu - static_cast<uint32_t>(rng() % 3);
            default:
                return static_cast<uint32_t>(rng());
        }
    };
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    for (size_t i = 0; i < n; ++i) {
        pairs.emplace_back(Join(word(), word()), Join(word(), word()));
    }
    return pairs;
}

std::vector<std::pair<uint64_t, uint64_t>> AllPairs() {
    const std::vector<uint64_t> edges = EdgeValues();
    std::vector<std::pair<uint64_t, uint64_t>> pairs;
    // Reserving all edge pairs plus the random ones avoids regrowth while about 2.07 million
    // entries are appended.
    pairs.reserve(edges.size() * edges.size() + 200000);
    for (uint64_t a : edges) {
        for (uint64_t b : edges) {
            pairs.emplace_back(a, b);
        }
    }
    for (const auto &p : RandomPairs(200000)) {
        pairs.push_back(p);
    }
    return pairs;
}

const std::vector<std::pair<uint64_t, uint64_t>> &Pairs() {
    // A function-local static builds the pairs on first use only; every test then reuses the same
    // vector.
    static const std::vector<std::pair<uint64_t, uint64_t>> pairs = AllPairs();
    return pairs;
}

bool AllUntouched(std::initializer_list<uint32_t> words) {
    for (uint32_t w : words) {
        if (w != kUntouched) {
            return false;
        }
    }
    return true;
}

uint32_t Hi(uint64_t v) {
    return static_cast<uint32_t>(v >> 32);
}
uint32_t Lo(uint64_t v) {
    return static_cast<uint32_t>(v);
}

TEST(QelU64, AddAndSubtractMatchNativeWrapping) {
    for (const auto &[a, b] : Pairs()) {
        uint32_t uiHi = Hi(a), uiLo = Lo(a);
        // QEL_64Add adds into the (hi, lo) pair in place and wraps like native addition: all ones
        // plus 1 gives 0.
        ASSERT_EQ(QEL_64Add(Hi(b), Lo(b), &uiHi, &uiLo), 0u);
        ASSERT_EQ(Join(uiHi, uiLo), a + b) << std::hex << a << " + " << b;

        uiHi = Hi(a), uiLo = Lo(a);
        ASSERT_EQ(QEL_64Sub(Hi(b), Lo(b), &uiHi, &uiLo), 0u);
        ASSERT_EQ(Join(uiHi, uiLo), a - b) << std::hex << a << " - " << b;

        // QEL_U64Plus takes both operands by value and writes the sum to separate outputs.
        ASSERT_EQ(QEL_U64Plus(Hi(a), Lo(a), Hi(b), Lo(b), &uiHi, &uiLo), 0u);
        ASSERT_EQ(Join(uiHi, uiLo), a + b) << std::hex << a << " + " << b;

        uiHi = kUntouched, uiLo = kUntouched;
        const uint32_t uiRet = QEL_U64Minus(Hi(a), Lo(a), Hi(b), Lo(b), &uiHi, &uiLo);
        // Only the checked subtract refuses a negative result: it returns QEL_ERROR and leaves
        // both outputs unchanged.
        if (b > a) {
            ASSERT_EQ(uiRet, QEL_ERROR) << std::hex << a << " - " << b;
            ASSERT_EQ(uiHi, kUntouched);
            ASSERT_EQ(uiLo, kUntouched);
        } else {
            ASSERT_EQ(uiRet, 0u);
            ASSERT_EQ(Join(uiHi, uiLo), a - b) << std::hex << a << " - " << b;
        }
    }
}

TEST(QelU64, InPlaceHelpersTakeLowWordFirst) {
    for (const auto &[a, b] : Pairs()) {
        uint32_t uiHi = Hi(a), uiLo = Lo(a);
        // The in-place helpers take the low word's pointer first and return that same pointer.
        ASSERT_EQ(qelU64Add(&uiLo, &uiHi, Lo(b), Hi(b)), &uiLo);
        ASSERT_EQ(Join(uiHi, uiLo), a + b);
        uiHi = Hi(a), uiLo = Lo(a);
        ASSERT_EQ(qelU64Sub(&uiLo, &uiHi, Lo(b), Hi(b)), &uiLo);
        ASSERT_EQ(Join(uiHi, uiLo), a - b);
    }
}

TEST(QelU64, MultiplyMatchesNativeWithOverflow) {
    for (const auto &[a, b] : Pairs()) {
        // Multiplying by both words of b covers factors that are zero, small, and all ones.
        for (uint32_t m : {Lo(b), Hi(b)}) {
            uint32_t uiHi = kUntouched, uiLo = kUntouched;
            const uint32_t uiRet = QEL_64Multi32(Hi(a), Lo(a), m, &uiHi, &uiLo);
            const u128 product = u128{a} * m;
            // On overflow the outputs are zeroed rather than left unchanged. For example,
            // 0x2_00000000 × 0x80000000 = 2^64.
            if (product >> 64) {
                ASSERT_EQ(uiRet, QEL_EOVERFLOW) << std::hex << a << " * " << m;
                ASSERT_EQ(uiHi, 0u);
                ASSERT_EQ(uiLo, 0u);
            } else {
                ASSERT_EQ(uiRet, 0u) << std::hex << a << " * " << m;
                ASSERT_EQ(Join(uiHi, uiLo), static_cast<uint64_t>(product));
            }
        }
    }
}

TEST(QelU64, DivideMatchesNative) {
    for (const auto &[a, b] : Pairs()) {
        uint32_t uiQh = kUntouched, uiQl = kUntouched, uiRh = kUntouched, uiRl = kUntouched;
        uint32_t uiRet = QEL_64Div64(Hi(a), Lo(a), Hi(b), Lo(b), &uiQh, &uiQl, &uiRh, &uiRl);
        if (b == 0) {
            ASSERT_EQ(uiRet, QEL_EINVAL);
            ASSERT_TRUE(AllUntouched({uiQh, uiQl, uiRh, uiRl}));
        } else {
            ASSERT_EQ(uiRet, 0u);
            ASSERT_EQ(Join(uiQh, uiQl), a / b) << std::hex << a << " / " << b;
            ASSERT_EQ(Join(uiRh, uiRl), a % b) << std::hex << a << " % " << b;
        }

        // The 32-bit divisor is b's low word, so it is zero whenever that word is zero, even when
        // b itself is not.
        const uint32_t d = Lo(b);
        uint32_t uiRem = kUntouched;
        uiQh = kUntouched, uiQl = kUntouched;
        uiRet = QEL_64Div32(Hi(a), Lo(a), d, &uiQh, &uiQl, &uiRem);
        if (d == 0) {
            ASSERT_EQ(uiRet, QEL_EINVAL);
            ASSERT_TRUE(AllUntouched({uiQh, uiQl, uiRem}));
            // Skips the rounded division, because the same zero divisor would only be refused
            // again.
            continue;
        }
        ASSERT_EQ(uiRet, 0u);
        ASSERT_EQ(Join(uiQh, uiQl), a / d) << std::hex << a << " / " << d;
        ASSERT_EQ(uiRem, a % d);

        // Rounded: up when the remainder reaches half the divisor, rounded down.
        ASSERT_EQ(QEL_64Div32Round(Hi(a), Lo(a), d, &uiQh, &uiQl), 0u);
        // The d > 1 guard matters for d = 1: 1 >> 1 is 0 and the remainder is always 0, so without
        // the guard 9 / 1 would round up to 10.
        const uint64_t rounded = a / d + (d > 1 && a % d >= (d >> 1) ? 1 : 0);
        ASSERT_EQ(Join(uiQh, uiQl), rounded) << std::hex << a << " / " << d;
    }
}

TEST(QelU64, KnownResults) {
    uint32_t qh, ql, rh, rl;
    // 0xFFFFFFFFFFFFFFFF / 16 = 0x0FFFFFFFFFFFFFFF with remainder 0xF.
    ASSERT_EQ(QEL_64Div64(0xFFFFFFFF, 0xFFFFFFFF, 0, 0x10, &qh, &ql, &rh, &rl), 0u);
    EXPECT_EQ(qh, 0x0FFFFFFFu);
    EXPECT_EQ(ql, 0xFFFFFFFFu);
    EXPECT_EQ(rh, 0u);
    EXPECT_EQ(rl, 0xFu);
    ASSERT_EQ(QEL_64Div64(1, 0, 1, 0, &qh, &ql, &rh, &rl), 0u);
    EXPECT_EQ(Join(qh, ql), 1u);
    EXPECT_EQ(Join(rh, rl), 0u);

    // 2^32 × 2^31 = 2^63 still fits; the next line's 2^33 × 2^31 = 2^64 overflows.
    ASSERT_EQ(QEL_64Multi32(1, 0, 0x80000000, &qh, &ql), 0u);
    EXPECT_EQ(qh, 0x80000000u);
    EXPECT_EQ(ql, 0u);
    EXPECT_EQ(QEL_64Multi32(2, 0, 0x80000000, &qh, &ql), QEL_EOVERFLOW);

    uint32_t hi = 0, lo = 0xFFFFFFFF;
    // The carry from the low word moves into the high word: 0x00000000FFFFFFFF + 1 = 0x100000000.
    ASSERT_EQ(QEL_64Add(0, 1, &hi, &lo), 0u);
    EXPECT_EQ(hi, 1u);
    EXPECT_EQ(lo, 0u);
    hi = 0xFFFFFFFF, lo = 0xFFFFFFFF;
    ASSERT_EQ(QEL_64Add(0, 1, &hi, &lo), 0u);
    EXPECT_EQ(Join(hi, lo), 0u);

    // The borrow comes from the high word: 0x100000000 − 1 = 0xFFFFFFFF.
    ASSERT_EQ(QEL_U64Minus(1, 0, 0, 1, &hi, &lo), 0u);
    EXPECT_EQ(hi, 0u);
    EXPECT_EQ(lo, 0xFFFFFFFFu);
    // The code 1455 passes through the translation unchanged.
    EXPECT_EQ(QEL_OsErrnoTrans(1455), 1455u);
}

TEST(QelU64, RoundingAtHalfTheDivisorRoundedDown) {
    struct Case {
        uint64_t dividend;
        uint32_t divisor;
        uint64_t rounded;
    };
    // Worked cases: ~0 / 2 is 2^63 − 1 with remainder 1, and 1 ≥ 2 >> 1 rounds up to 2^63. ~0 /
    // 0xFFFFFFFF is exactly 0x100000001. 149 / 100 leaves 49 < 50 and 150 / 100 leaves 50, so they
    // give 1 and 2.
    const Case cases[] = {
        {7, 2, 4},
        {5, 2, 3},
        {5, 3, 2},
        {4, 3, 2},  // remainder 1 reaches 3 >> 1
        {2, 3, 1},
        {1, 3, 1},
        {3, 4, 1},
        {1, 4, 0},
        {9, 1, 9},
        {0, 7, 0},
        {~uint64_t{0}, 2, uint64_t{1} << 63},
        {~uint64_t{0}, 0xFFFFFFFF, 0x100000001},
        {149, 100, 1},
        {150, 100, 2},
    };
    for (const Case &c : cases) {
        uint32_t qh = 0, ql = 0;
        ASSERT_EQ(QEL_64Div32Round(Hi(c.dividend), Lo(c.dividend), c.divisor, &qh, &ql), 0u);
        EXPECT_EQ(Join(qh, ql), c.rounded) << c.dividend << " / " << c.divisor;
    }
}

// Null out-pointers and zero divisors: 22 and nothing written.
TEST(QelU64, RefusalsWriteNothing) {
    // Every refused call below passes at least one of these words as an output, so all four must
    // still hold the sentinel afterwards.
    uint32_t a = kUntouched, b = kUntouched, c = kUntouched, d = kUntouched;
    const struct {
        const char *name;
        uint32_t result;
    } cases[] = {
        {"64Add high", QEL_64Add(0, 1, nullptr, &a)},
        {"64Add low", QEL_64Add(0, 1, &a, nullptr)},
        {"64Sub", QEL_64Sub(0, 1, nullptr, &a)},
        {"U64Plus", QEL_U64Plus(0, 1, 0, 1, &a, nullptr)},
        {"U64Minus", QEL_U64Minus(0, 2, 0, 1, nullptr, &a)},
        {"64Multi32", QEL_64Multi32(0, 2, 3, nullptr, &a)},
        {"64Div64 quotient", QEL_64Div64(0, 8, 0, 2, &a, nullptr, &b, &c)},
        {"64Div64 zero", QEL_64Div64(0, 8, 0, 0, &a, &b, &c, &d)},
        {"64Div32 quotient", QEL_64Div32(0, 8, 2, nullptr, &a, &b)},
        {"64Div32 zero", QEL_64Div32(0, 8, 0, &a, &b, &c)},
        {"64Div32Round quotient", QEL_64Div32Round(0, 8, 2, &a, nullptr)},
        {"64Div32Round zero", QEL_64Div32Round(0, 8, 0, &a, &b)},
    };
    // The calls already ran while the cases array was being built; this loop only checks their
    // codes.
    for (const auto &cs : cases) {
        EXPECT_EQ(cs.result, QEL_EINVAL) << cs.name;
    }
    EXPECT_TRUE(AllUntouched({a, b, c, d}));
}

TEST(QelU64, RemainderWrittenOnlyWhereAsked) {
    uint32_t qh = 0, ql = 0, r = kUntouched;
    // Remainder pointers are optional. 17 / 5 gives quotient 3, and when only one remainder
    // pointer is given, neither word is written.
    ASSERT_EQ(QEL_64Div64(0, 17, 0, 5, &qh, &ql, nullptr, nullptr), 0u);
    EXPECT_EQ(ql, 3u);
    ASSERT_EQ(QEL_64Div64(0, 17, 0, 5, &qh, &ql, &r, nullptr), 0u);
    EXPECT_EQ(r, kUntouched);
    ASSERT_EQ(QEL_64Div64(0, 17, 0, 5, &qh, &ql, nullptr, &r), 0u);
    EXPECT_EQ(r, kUntouched);
    // The 32-bit division also accepts a null remainder pointer.
    ASSERT_EQ(QEL_64Div32(0, 17, 5, &qh, &ql, nullptr), 0u);
    EXPECT_EQ(ql, 3u);
}

}  // namespace
