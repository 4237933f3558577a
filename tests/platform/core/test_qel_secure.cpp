/*
 * Checks the bounded memory and string routines, the reentrant tokenizer, the version query and
 * the failure-report hook. Most tests are tables of Case entries. RunCases copies each entry's
 * 16-byte start image into a guarded buffer, runs the entry's callable, and then compares the
 * return code, all 16 bytes of the area (built by Expected) and the guard bytes. The report tests
 * use a fixture whose SetUp registers CaptureReport and whose TearDown unregisters it, so the
 * global g_reports only gathers reports while those tests run.
 */
#include "platform/core/qel_secure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "common/guarded_buf.h"

namespace {

// A byte string of exactly the literal's length, embedded terminators included.
template <size_t N>
std::string B(const char (&acText)[N]) {
    // N counts the literal's implicit terminator, so N - 1 drops only that byte. The (pointer,
    // length) constructor keeps embedded zeros: B("ab\0c") has N = 5 and yields 4 bytes.
    return std::string(acText, N - 1);
}

// The destination area under test sits between two runs of guard bytes; nothing may change them.
constexpr size_t kArea = 16;
// Sixteen letters, so kInit (built from this array at 82) is exactly kArea bytes long; the string
// constructor stops at the array's terminator.
const char kDefaultInit[] = "abcdefghijklmnop";

// The expected state of the area after a call; Expected turns each value into 16 concrete bytes.
enum class After {
    kUntouched,  // the area holds its initial bytes
    kZeroed,     // the first destMax bytes are 0, the rest untouched
    kEmptied,    // byte 0 is 0 (empty string), the rest untouched
    kFilled,     // the first destMax bytes are 'Z', the rest untouched
    kHolds,      // the area holds exactly the expected bytes
};

struct Case {
    const char *name;
    std::string init;  // kArea bytes
    // Passed to the callable unchanged. It may exceed kArea (kHuge, QEL_SECURE_MAX_DEST) to reach
    // the range checks, so Expected clamps it before using it as a byte count.
    size_t destMax;
    // Because the callable gets the area's start, a lambda can shift the destination or the source
    // inside the area to build overlapping or adjacent ranges.
    std::function<uint32_t(char *d, size_t destMax)> call;  // d: start of the area
    uint32_t code;
    After after;
    // Read only for kHolds; every other case passes "".
    std::string area;  // for kHolds
};

// The 16 digits plus the array terminator give a source that stays readable for every count used
// here (at most 9 from the start).
const char kDigits[] = "0123456789ABCDEF";

std::string Expected(const Case &c) {
    std::string s = c.init;
    // The clamp keeps kZeroed and kFilled within the 16 bytes even when destMax is far larger.
    // With destMax 8, n is 8 and only bytes 0..7 change.
    const size_t n = std::min(c.destMax, kArea);
    switch (c.after) {
        case After::kUntouched:
            break;
        case After::kZeroed:
            s.replace(0, n, n, '\0');
            break;
        case After::kEmptied:
            s[0] = '\0';
            break;
        case After::kFilled:
            s.replace(0, n, n, 'Z');
            break;
        case After::kHolds:
            // The whole expectation is replaced, so a kHolds entry must give all 16 bytes or the
            // comparison at 77 fails on length.
            s = c.area;
            break;
    }
    return s;
}

void RunCases(const std::vector<Case> &cases) {
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A malformed table entry ends RunCases here, before memcpy reads kArea bytes from init.
        ASSERT_EQ(c.init.size(), kArea);
        GuardedBuf buf(kArea);
        char *d = buf.Dest();
        memcpy(d, c.init.data(), kArea);

        // The return code is checked before the bytes. A wrong code still lets the area comparison
        // run, so both mismatches show in one run.
        EXPECT_EQ(c.call(d, c.destMax), c.code);

        // The explicit length makes the comparison cover embedded zeros and the bytes after them.
        EXPECT_EQ(std::string(d, kArea), Expected(c));
        // Checked after every entry, so a write past either end of the area stops the run at the
        // case that caused it.
        ASSERT_TRUE(buf.GuardsIntact());
    }
}

const std::string kInit = kDefaultInit;
// One past the largest destMax the routines accept; every case that uses it expects QEL_ERANGE and
// an untouched area.
constexpr size_t kHuge = QEL_SECURE_MAX_DEST + 1;

// For memcpy, a null dest or a bad destMax returns a plain code and writes nothing. Once dest and
// destMax pass, a failure returns a *_RESET code and zeroes destMax bytes. Copying a range onto
// itself succeeds untouched, and ranges that only touch are not overlaps.
TEST(QelSecure, MemcpyResultsAndDestination) {
    // Builds a callable that copies count bytes from kDigits + srcOff into the area's start.
    auto cpy = [](size_t srcOff, size_t count) {
        return [=](char *d, size_t m) { return QEL_memcpy_s(d, m, kDigits + srcOff, count); };
    };
    // In "source below, overlapping" the destination starts at d + 2, so zeroing its 8 bytes
    // clears d+2..d+9 and leaves "ab" + eight zeros + "klmnop". The "null src before size check"
    // case shows the null source is reported even though count 100 would also fail the range
    // check.
    const std::vector<Case> cases = {
        {"exact fit", kInit, 8, cpy(0, 8), 0, After::kHolds, B("01234567ijklmnop")},
        {"one byte over", kInit, 8, cpy(0, 9), QEL_SECURE_ERANGE_RESET, After::kZeroed, ""},
        {"count 0", kInit, 8, cpy(0, 0), 0, After::kUntouched, ""},
        {"null dest", kInit, 8,
         [](char *, size_t m) { return QEL_memcpy_s(nullptr, m, kDigits, 4); }, QEL_EINVAL,
         After::kUntouched, ""},
        {"destMax 0", kInit, 0, cpy(0, 0), QEL_ERANGE, After::kUntouched, ""},
        {"destMax too large", kInit, kHuge, cpy(0, 4), QEL_ERANGE, After::kUntouched, ""},
        {"largest destMax", kInit, QEL_SECURE_MAX_DEST, cpy(0, 4), 0, After::kHolds,
         B("0123efghijklmnop")},
        {"null src", kInit, 8, [](char *d, size_t m) { return QEL_memcpy_s(d, m, nullptr, 4); },
         QEL_SECURE_EINVAL_RESET, After::kZeroed, ""},
        {"null src before size check", kInit, 8,
         [](char *d, size_t m) { return QEL_memcpy_s(d, m, nullptr, 100); },
         QEL_SECURE_EINVAL_RESET, After::kZeroed, ""},
        {"onto itself", kInit, 8, [](char *d, size_t m) { return QEL_memcpy_s(d, m, d, 8); }, 0,
         After::kUntouched, ""},
        {"source above, overlapping", kInit, 8,
         [](char *d, size_t m) { return QEL_memcpy_s(d, m, d + 2, 4); }, QEL_SECURE_EOVERLAP_RESET,
         After::kZeroed, ""},
        {"source below, overlapping", kInit, 8,
         [](char *d, size_t m) { return QEL_memcpy_s(d + 2, m, d, 4); }, QEL_SECURE_EOVERLAP_RESET,
         After::kHolds, B("ab\0\0\0\0\0\0\0\0klmnop")},
        {"source right behind", kInit, 4,
         [](char *d, size_t m) { return QEL_memcpy_s(d, m, d + 4, 4); }, 0, After::kHolds,
         B("efghefghijklmnop")},
        {"source right before", kInit, 4,
         [](char *d, size_t m) { return QEL_memcpy_s(d + 4, m, d, 4); }, 0, After::kHolds,
         B("abcdabcdijklmnop")},
    };
    RunCases(cases);
}

// Unlike memcpy, memmove accepts overlap. "source above" copies "cdefgh" from d+2 into d..d+5 and
// leaves "gh" at 6 and 7. "source below" writes "abcdef" at d+2. A failed call still zeroes
// destMax bytes.
TEST(QelSecure, MemmoveResultsAndDestination) {
    const std::vector<Case> cases = {
        {"exact fit", kInit, 8, [](char *d, size_t m) { return QEL_memmove_s(d, m, kDigits, 8); },
         0, After::kHolds, B("01234567ijklmnop")},
        {"one byte over", kInit, 8,
         [](char *d, size_t m) { return QEL_memmove_s(d, m, kDigits, 9); }, QEL_SECURE_ERANGE_RESET,
         After::kZeroed, ""},
        {"null dest", kInit, 8,
         [](char *, size_t m) { return QEL_memmove_s(nullptr, m, kDigits, 4); }, QEL_EINVAL,
         After::kUntouched, ""},
        {"destMax 0", kInit, 0, [](char *d, size_t m) { return QEL_memmove_s(d, m, kDigits, 0); },
         QEL_ERANGE, After::kUntouched, ""},
        {"destMax too large", kInit, kHuge,
         [](char *d, size_t m) { return QEL_memmove_s(d, m, kDigits, 4); }, QEL_ERANGE,
         After::kUntouched, ""},
        {"null src", kInit, 8, [](char *d, size_t m) { return QEL_memmove_s(d, m, nullptr, 4); },
         QEL_SECURE_EINVAL_RESET, After::kZeroed, ""},
        {"overlap, source above", kInit, 8,
         [](char *d, size_t m) { return QEL_memmove_s(d, m, d + 2, 6); }, 0, After::kHolds,
         B("cdefghghijklmnop")},
        {"overlap, source below", kInit, 8,
         [](char *d, size_t m) { return QEL_memmove_s(d + 2, m, d, 6); }, 0, After::kHolds,
         B("ababcdefijklmnop")},
    };
    RunCases(cases);
}

// On a count above destMax, memset fills all destMax bytes with the fill byte and still returns
// the *_RESET code, where memcpy and memmove zero the area instead.
TEST(QelSecure, MemsetResultsAndDestination) {
    // c is taken by its low byte only.
    const int c = 0x100 | 'Z';
    const std::vector<Case> cases = {
        {"exact fit", kInit, 8, [=](char *d, size_t m) { return QEL_memset_s(d, m, c, 8); }, 0,
         After::kFilled, ""},
        {"one byte over fills the whole destination", kInit, 8,
         [=](char *d, size_t m) { return QEL_memset_s(d, m, c, 9); }, QEL_SECURE_ERANGE_RESET,
         After::kFilled, ""},
        {"part", kInit, 8, [=](char *d, size_t m) { return QEL_memset_s(d, m, c, 3); }, 0,
         After::kHolds, B("ZZZdefghijklmnop")},
        {"count 0", kInit, 8, [=](char *d, size_t m) { return QEL_memset_s(d, m, c, 0); }, 0,
         After::kUntouched, ""},
        {"null dest", kInit, 8, [=](char *, size_t m) { return QEL_memset_s(nullptr, m, c, 4); },
         QEL_EINVAL, After::kUntouched, ""},
        {"destMax 0", kInit, 0, [=](char *d, size_t m) { return QEL_memset_s(d, m, c, 0); },
         QEL_ERANGE, After::kUntouched, ""},
        {"destMax too large", kInit, kHuge,
         [=](char *d, size_t m) { return QEL_memset_s(d, m, c, 4); }, QEL_ERANGE, After::kUntouched,
         ""},
    };
    RunCases(cases);
}

// Once dest and destMax are valid, strcpy failures clear only byte 0 (kEmptied). The rule is
// strlen + 1 <= destMax: "1234567" fits 8, while "abc" onto itself fails with destMax 3.
TEST(QelSecure, StrcpyResultsAndDestination) {
    // Builds a callable that copies the given string into the area's start.
    auto cpy = [](const char *src) {
        return [=](char *d, size_t m) { return QEL_strcpy_s(d, m, src); };
    };
    // In "source below, running into dest", the source "abcd" at d overlaps the destination at d +
    // 2. The failure writes '\0' at d + 2, giving "ab\0d\0...". In the "source below, overlapping"
    // case that byte was already 0, so the area is unchanged. In "source right behind the copy",
    // "ef\0" fills d..d+2, which ends before the source at d + 4.
    const std::vector<Case> cases = {
        {"exact fit", kInit, 8, cpy("1234567"), 0, After::kHolds, B("1234567\0ijklmnop")},
        {"one byte over", kInit, 8, cpy("12345678"), QEL_SECURE_ERANGE_RESET, After::kEmptied, ""},
        {"empty source", kInit, 8, cpy(""), 0, After::kEmptied, ""},
        {"null dest", kInit, 8, [](char *, size_t m) { return QEL_strcpy_s(nullptr, m, "x"); },
         QEL_EINVAL, After::kUntouched, ""},
        {"destMax 0", kInit, 0, cpy("x"), QEL_ERANGE, After::kUntouched, ""},
        {"destMax too large", kInit, kHuge, cpy("x"), QEL_ERANGE, After::kUntouched, ""},
        {"null src", kInit, 8, cpy(nullptr), QEL_SECURE_EINVAL_RESET, After::kEmptied, ""},
        {"onto itself, fits", B("abc\0efghijklmnop"), 4,
         [](char *d, size_t m) { return QEL_strcpy_s(d, m, d); }, 0, After::kUntouched, ""},
        {"onto itself, too long", B("abc\0efghijklmnop"), 3,
         [](char *d, size_t m) { return QEL_strcpy_s(d, m, d); }, QEL_SECURE_ERANGE_RESET,
         After::kEmptied, ""},
        {"source above, overlapping", B("abcdef\0hijklmnop"), 8,
         [](char *d, size_t m) { return QEL_strcpy_s(d, m, d + 2); }, QEL_SECURE_EOVERLAP_RESET,
         After::kEmptied, ""},
        {"source below, overlapping", B("ab\0defghijklmnop"), 8,
         [](char *d, size_t m) { return QEL_strcpy_s(d + 2, m, d); }, QEL_SECURE_EOVERLAP_RESET,
         After::kHolds, B("ab\0defghijklmnop")},
        {"source below, running into dest", B("abcd\0fghijklmnop"), 8,
         [](char *d, size_t m) { return QEL_strcpy_s(d + 2, m, d); }, QEL_SECURE_EOVERLAP_RESET,
         After::kHolds, B("ab\0d\0fghijklmnop")},
        {"source right behind the copy", B("abcdef\0hijklmnop"), 4,
         [](char *d, size_t m) { return QEL_strcpy_s(d, m, d + 4); }, 0, After::kHolds,
         B("ef\0def\0hijklmnop")},
        {"long source, one block", kInit, 16, cpy("0123456789ABCDE"), 0, After::kHolds,
         B("0123456789ABCDE\0")},
    };
    RunCases(cases);
}

// A source that never ends within destMax is not read past destMax bytes.
TEST(QelSecure, StrcpyReadsNoFurtherThanDestMax) {
    // Eight bytes with no terminator. A read of a ninth byte would leave the vector, so this case
    // checks that the routine stops at destMax.
    std::vector<char> src(8, 'x');  // no terminator at all
    // "keep" leaves bytes 1..3 as "eep", so the test can show that only byte 0 was cleared.
    char acDest[8] = "keep";
    EXPECT_EQ(QEL_strcpy_s(acDest, sizeof(acDest), src.data()), QEL_SECURE_ERANGE_RESET);
    EXPECT_EQ(acDest[0], '\0');
    EXPECT_STREQ(acDest + 1, "eep");
}

// With strncpy the bytes copied are min(strlen(src), count), and they plus a terminator must fit
// destMax. A count of 0 still writes a terminator.
TEST(QelSecure, StrncpyResultsAndDestination) {
    // Builds a callable that copies at most count bytes of src into the area's start.
    auto cpy = [](const char *src, size_t count) {
        return [=](char *d, size_t m) { return QEL_strncpy_s(d, m, src, count); };
    };
    // A count of 100 passes when the source is short enough, but a count of kHuge fails even with
    // a one-byte source, so count is range-checked on its own. "onto itself cuts in place" writes
    // only the terminator at byte 2.
    const std::vector<Case> cases = {
        {"count 0 empties", kInit, 8, cpy("123", 0), 0, After::kEmptied, ""},
        {"count cuts the source", kInit, 8, cpy("123456", 3), 0, After::kHolds,
         B("123\0efghijklmnop")},
        {"source shorter than count", kInit, 8, cpy("12345", 10), 0, After::kHolds,
         B("12345\0ghijklmnop")},
        {"count fits exactly", kInit, 8, cpy("123456789", 7), 0, After::kHolds,
         B("1234567\0ijklmnop")},
        {"count one over", kInit, 8, cpy("123456789", 8), QEL_SECURE_ERANGE_RESET, After::kEmptied,
         ""},
        {"source fits exactly, large count", kInit, 8, cpy("1234567", 100), 0, After::kHolds,
         B("1234567\0ijklmnop")},
        {"source one over, large count", kInit, 8, cpy("12345678", 100), QEL_SECURE_ERANGE_RESET,
         After::kEmptied, ""},
        {"count too large", kInit, 8, cpy("1", kHuge), QEL_SECURE_ERANGE_RESET, After::kEmptied,
         ""},
        {"null dest", kInit, 8, [](char *, size_t m) { return QEL_strncpy_s(nullptr, m, "x", 1); },
         QEL_EINVAL, After::kUntouched, ""},
        {"destMax 0", kInit, 0, cpy("x", 1), QEL_ERANGE, After::kUntouched, ""},
        {"destMax too large", kInit, kHuge, cpy("x", 1), QEL_ERANGE, After::kUntouched, ""},
        {"null src", kInit, 8, cpy(nullptr, 3), QEL_SECURE_EINVAL_RESET, After::kEmptied, ""},
        {"onto itself cuts in place", B("abcdef\0hijklmnop"), 8,
         [](char *d, size_t m) { return QEL_strncpy_s(d, m, d, 2); }, 0, After::kHolds,
         B("ab\0def\0hijklmnop")},
        {"source above, overlapping", kInit, 8,
         [](char *d, size_t m) { return QEL_strncpy_s(d, m, d + 1, 3); }, QEL_SECURE_EOVERLAP_RESET,
         After::kEmptied, ""},
        {"source below, overlapping", kInit, 8,
         [](char *d, size_t m) { return QEL_strncpy_s(d + 1, m, d, 3); }, QEL_SECURE_EOVERLAP_RESET,
         After::kHolds, B("a\0cdefghijklmnop")},
        {"source right behind the copy", kInit, 8,
         [](char *d, size_t m) { return QEL_strncpy_s(d, m, d + 4, 3); }, 0, After::kHolds,
         B("efg\0efghijklmnop")},
    };
    RunCases(cases);
}

// strcat first needs a terminator within destMax bytes, otherwise it returns
// QEL_SECURE_EINVAL_RESET. Then strlen(dest) + strlen(src) + 1 must fit, and the source may not
// overlap the bytes the append covers.
TEST(QelSecure, StrcatResultsAndDestination) {
    // "abc" followed by a zero: a 3-character string with 12 bytes after it that the append may
    // use.
    const std::string abc = B("abc\0efghijklmnop");
    // Builds a callable that appends src to the string at the area's start.
    auto cat = [](const char *src) {
        return [=](char *d, size_t m) { return QEL_strcat_s(d, m, src); };
    };
    // "exact fit" is 3 + 4 + 1 = 8. In "source above, room ends before it", "xy\0" goes to
    // d+1..d+3, which ends before the source at d + 4, so the area becomes "axy\0xy\0...". With
    // destMax 3, the same layout fails on size first. In "source below, clear of dest", "ab\0"
    // lands at d+5..d+7.
    const std::vector<Case> cases = {
        {"exact fit", abc, 8, cat("1234"), 0, After::kHolds, B("abc1234\0ijklmnop")},
        {"one byte over", abc, 8, cat("12345"), QEL_SECURE_ERANGE_RESET, After::kEmptied, ""},
        {"empty source onto a full destination", B("abcdefg\0ijklmnop"), 8, cat(""), 0,
         After::kUntouched, ""},
        {"onto an empty destination", B("\0bcdefghijklmnop"), 8, cat("12"), 0, After::kHolds,
         B("12\0defghijklmnop")},
        {"no terminator within destMax", kInit, 8, cat("1"), QEL_SECURE_EINVAL_RESET,
         After::kEmptied, ""},
        {"terminator just past destMax", B("abcdefgh\0jklmnop"), 8, cat(""),
         QEL_SECURE_EINVAL_RESET, After::kEmptied, ""},
        {"null dest", abc, 8, [](char *, size_t m) { return QEL_strcat_s(nullptr, m, "x"); },
         QEL_EINVAL, After::kUntouched, ""},
        {"destMax 0", abc, 0, cat("x"), QEL_ERANGE, After::kUntouched, ""},
        {"destMax too large", abc, kHuge, cat("x"), QEL_ERANGE, After::kUntouched, ""},
        {"null src", abc, 8, cat(nullptr), QEL_SECURE_EINVAL_RESET, After::kEmptied, ""},
        {"onto itself", abc, 16, [](char *d, size_t m) { return QEL_strcat_s(d, m, d); },
         QEL_SECURE_EOVERLAP_RESET, After::kEmptied, ""},
        {"source inside the destination string", B("abcdef\0hijklmnop"), 16,
         [](char *d, size_t m) { return QEL_strcat_s(d, m, d + 2); }, QEL_SECURE_EOVERLAP_RESET,
         After::kEmptied, ""},
        {"append would run into the source", B("ab\0d\0fghijklmnop"), 16,
         [](char *d, size_t m) { return QEL_strcat_s(d, m, d + 3); }, QEL_SECURE_EOVERLAP_RESET,
         After::kEmptied, ""},
        {"source above, clear of the append", B("ab\0\0xy\0hijklmnop"), 3,
         [](char *d, size_t m) { return QEL_strcat_s(d, m, d + 4); }, QEL_SECURE_ERANGE_RESET,
         After::kEmptied, ""},
        {"source above, room ends before it", B("a\0\0\0xy\0hijklmnop"), 4,
         [](char *d, size_t m) { return QEL_strcat_s(d, m, d + 4); }, 0, After::kHolds,
         B("axy\0xy\0hijklmnop")},
        {"source below running into dest", B("abcdxy\0hijklmnop"), 8,
         [](char *d, size_t m) { return QEL_strcat_s(d + 4, m, d); }, QEL_SECURE_EOVERLAP_RESET,
         After::kHolds, B("abcd\0y\0hijklmnop")},
        {"source below, clear of dest", B("ab\0xy\0ghijklmnop"), 8,
         [](char *d, size_t m) { return QEL_strcat_s(d + 3, m, d); }, 0, After::kHolds,
         B("ab\0xyab\0ijklmnop")},
    };
    RunCases(cases);
}

// Leading delimiters are skipped. Only the delimiter that ends a token becomes '\0': byte 3 after
// "a" and byte 6 after "b". The comma at byte 4 stays because the next search skips it.
TEST(QelSecure, StrtokSequence) {
    char acText[] = ",,a,,b,";
    char *pscCtx = nullptr;
    const char *pscTok = QEL_strtok_s(acText, ",", &pscCtx);
    ASSERT_NE(pscTok, nullptr);
    EXPECT_STREQ(pscTok, "a");
    pscTok = QEL_strtok_s(nullptr, ",", &pscCtx);
    ASSERT_NE(pscTok, nullptr);
    EXPECT_STREQ(pscTok, "b");
    // Once the string is used up, every later call with the same context keeps returning nullptr.
    EXPECT_EQ(QEL_strtok_s(nullptr, ",", &pscCtx), nullptr);
    EXPECT_EQ(QEL_strtok_s(nullptr, ",", &pscCtx), nullptr);
    // The delimiters that ended tokens were overwritten in place.
    EXPECT_EQ(std::string(acText, sizeof(acText)), B(",,a\0,b\0\0"));
}

// Each context holds its own position, so two strings can be split in alternating calls. A run of
// delimiters such as "; " counts as one separator.
TEST(QelSecure, StrtokTwoContextsAndSeveralDelimiters) {
    char acA[] = "k1=v1; k2=v2";
    char acB[] = "x y";
    char *pscCtxA = nullptr;
    char *pscCtxB = nullptr;
    std::vector<std::string> got;
    const char *p = QEL_strtok_s(acA, "; =", &pscCtxA);
    const char *q = QEL_strtok_s(acB, " ", &pscCtxB);
    // The loop runs until both tokenizers are exhausted, so got interleaves their tokens as long
    // as both still produce them.
    while (p != nullptr || q != nullptr) {
        if (p != nullptr) {
            got.emplace_back(p);
            p = QEL_strtok_s(nullptr, "; =", &pscCtxA);
        }
        if (q != nullptr) {
            got.emplace_back(q);
            q = QEL_strtok_s(nullptr, " ", &pscCtxB);
        }
    }
    EXPECT_EQ(got, (std::vector<std::string>{"k1", "x", "v1", "y", "k2", "v2"}));
}

// A null context or a null delimiter set returns nullptr and leaves the text as it was.
TEST(QelSecure, StrtokRefusals) {
    char acText[] = "a,b";
    char acOnlyDelims[] = ",,,";
    char *pscCtx = nullptr;
    EXPECT_EQ(QEL_strtok_s(acText, ",", nullptr), nullptr);
    EXPECT_EQ(QEL_strtok_s(acText, nullptr, &pscCtx), nullptr);
    EXPECT_STREQ(acText, "a,b");
    // The context is still nullptr because both calls above were refused.
    EXPECT_EQ(QEL_strtok_s(nullptr, ",", &pscCtx), nullptr);  // nothing saved yet
    // A string made only of delimiters, and an empty string, give no token.
    EXPECT_EQ(QEL_strtok_s(acOnlyDelims, ",", &pscCtx), nullptr);
    char acEmpty[] = "";
    EXPECT_EQ(QEL_strtok_s(acEmpty, ",", &pscCtx), nullptr);
    char acNoDelim[] = "whole";
    // With no delimiter present the whole string is one token, and the next call ends the
    // sequence.
    EXPECT_STREQ(QEL_strtok_s(acNoDelim, ",", &pscCtx), "whole");
    EXPECT_EQ(QEL_strtok_s(nullptr, ",", &pscCtx), nullptr);
}

// The version query writes its text and a 16-bit version number through separate outputs, and
// either output may be left out.
TEST(QelSecure, VersionBanner) {
    char acBuf[32];
    uint16_t usVersion = 0;
    qelSecureVersionGet(acBuf, sizeof(acBuf), &usVersion);
    EXPECT_STREQ(acBuf, "Quorvel Secure C 2.1");
    EXPECT_EQ(usVersion, 0x0201);

    // Too small: cleared rather than cut.
    memset(acBuf, 'x', sizeof(acBuf));
    // A buffer of 20 is too small, so its 20 bytes are zeroed and byte 20 keeps its 'x'.
    qelSecureVersionGet(acBuf, 20, nullptr);
    EXPECT_EQ(std::string(acBuf, 21), std::string(20, '\0') + "x");

    memset(acBuf, 'x', sizeof(acBuf));
    usVersion = 0;
    // A size of 0 leaves the buffer alone, but the version number is still written.
    qelSecureVersionGet(acBuf, 0, &usVersion);
    EXPECT_EQ(acBuf[0], 'x');
    EXPECT_EQ(usVersion, 0x0201);
    // A null buffer with a null version pointer is accepted without effect.
    qelSecureVersionGet(nullptr, 32, nullptr);
}

// Reports of failed calls, read through the bounded-function error hook.
struct Report {
    const void *func;
    uint32_t code;
    std::string msg;
    uint32_t len;
};
// Global because the hook is a plain function pointer with no user data.
std::vector<Report> g_reports;

void CaptureReport(const void *pvFunc, uint32_t uiCode, const char *pscMsg, uint32_t uiLen) {
    // The string is built from the message up to its first zero byte, and len is compared with
    // that size later.
    g_reports.push_back({pvFunc, uiCode, pscMsg, uiLen});
}

// Registers the capture hook for each test and removes it afterwards, so the global registration
// does not leak into other tests.
class QelSecureReport : public ::testing::Test {
protected:
    void SetUp() override {
        g_reports.clear();
        QEL_SecureErrHookReg(CaptureReport);
    }
    void TearDown() override { QEL_SecureErrHookReg(nullptr); }
};

template <typename F>
const void *Addr(F *pfn) {
    return reinterpret_cast<const void *>(pfn);
}

// Each routine's failure must produce exactly one report whose function, code and length match.
// The message must start with a bracketed prefix naming the routine and end in a newline.
TEST_F(QelSecureReport, EachFailureReportsItsFunctionAndCode) {
    char acDest[8] = "abc";
    struct Failing {
        const char *name;
        std::function<uint32_t()> call;
        const void *func;
        uint32_t code;
    };
    const Failing cases[] = {
        {"QEL_memcpy_s", [&] { return QEL_memcpy_s(acDest, 8, "x", 9); }, Addr(QEL_memcpy_s),
         QEL_SECURE_ERANGE_RESET},
        {"QEL_memmove_s", [&] { return QEL_memmove_s(nullptr, 8, "x", 1); }, Addr(QEL_memmove_s),
         QEL_EINVAL},
        {"QEL_memset_s", [&] { return QEL_memset_s(acDest, 0, 0, 1); }, Addr(QEL_memset_s),
         QEL_ERANGE},
        {"QEL_strcpy_s", [&] { return QEL_strcpy_s(acDest, 8, nullptr); }, Addr(QEL_strcpy_s),
         QEL_SECURE_EINVAL_RESET},
        {"QEL_strncpy_s", [&] { return QEL_strncpy_s(acDest, 8, acDest + 1, 4); },
         Addr(QEL_strncpy_s), QEL_SECURE_EOVERLAP_RESET},
        {"QEL_strcat_s", [&] { return QEL_strcat_s(acDest, 8, "123456789"); }, Addr(QEL_strcat_s),
         QEL_SECURE_ERANGE_RESET},
    };
    for (const Failing &c : cases) {
        SCOPED_TRACE(c.name);
        // Restores "abc\0" before each case, since failures clear or zero the buffer.
        memcpy(acDest, "abc", 4);
        g_reports.clear();
        EXPECT_EQ(c.call(), c.code);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0].func, c.func);
        EXPECT_EQ(g_reports[0].code, c.code);
        // rfind with position 0 matches only at the start, so this is a starts-with test.
        EXPECT_EQ(g_reports[0].msg.rfind(std::string("[Kelta-") + c.name + "]: input invalid: ", 0),
                  0u)
            << g_reports[0].msg;
        EXPECT_EQ(g_reports[0].len, g_reports[0].msg.size());
        EXPECT_EQ(g_reports[0].msg.back(), '\n');
    }
}

// The message lists the arguments in decimal, so the fill byte 65 appears as a number.
TEST_F(QelSecureReport, MessageNamesTheArguments) {
    char acDest[8];
    EXPECT_EQ(QEL_memset_s(acDest, 8, 65, 9), QEL_SECURE_ERANGE_RESET);
    ASSERT_EQ(g_reports.size(), 1u);
    const std::string &msg = g_reports[0].msg;
    EXPECT_NE(msg.find("destMax: 8, c: 65, count: 9!\n"), std::string::npos) << msg;
}

// Successful calls and tokenizer refusals, even with every argument null, must not call the hook.
TEST_F(QelSecureReport, SuccessAndTokenizerReportNothing) {
    char acDest[8];
    char acText[] = ",,";
    char *pscCtx = nullptr;
    EXPECT_EQ(QEL_memcpy_s(acDest, 8, "1234567", 8), 0u);
    EXPECT_EQ(QEL_strcpy_s(acDest, 8, "1234567"), 0u);
    EXPECT_EQ(QEL_strtok_s(acText, ",", &pscCtx), nullptr);
    EXPECT_EQ(QEL_strtok_s(nullptr, nullptr, nullptr), nullptr);
    EXPECT_TRUE(g_reports.empty());
}

// qelSecureErrReport formats like printf. A 511-byte message is delivered whole, while a 600-byte
// one is dropped rather than cut.
TEST_F(QelSecureReport, MessageThatDoesNotFitIsNotReported) {
    int iMarker = 0;
    const std::string longText(600, 'x');
    qelSecureErrReport(&iMarker, 7, "%s", longText.c_str());
    qelSecureErrReport(&iMarker, 8, "%s", std::string(511, 'y').c_str());
    // Guards the back() calls below.
    ASSERT_FALSE(g_reports.empty());
    for (const Report &r : g_reports) {
        EXPECT_NE(r.code, 7u);
    }
    EXPECT_EQ(g_reports.back().func, &iMarker);
    EXPECT_EQ(g_reports.back().code, 8u);
    EXPECT_EQ(g_reports.back().len, 511u);
}

// The hook registration is global and this test has no fixture, so it removes the hook itself. A
// failure still returns its code and clears the destination.
TEST(QelSecureNoHook, FailuresAreSilent) {
    QEL_SecureErrHookReg(nullptr);
    char acDest[4];
    EXPECT_EQ(QEL_strcpy_s(acDest, sizeof(acDest), "too long"), QEL_SECURE_ERANGE_RESET);
    EXPECT_EQ(acDest[0], '\0');
}

}  // namespace
