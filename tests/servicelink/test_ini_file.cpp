/*
 * Tests the INI module through its public functions: IniLoad reads a file into one process-wide
 * image, the IniGet functions read from that image, the IniSet functions rewrite the file on disk
 * and then read the values back from the new file, and IniUnload drops the image. The fixture
 * gives each test its own folder holding sysconfig.ini and unloads after every test, so no image
 * carries over from one test to the next. Table-driven cases cover the lookup rules, the line
 * scanner, number parsing, byte-exact edits, limits on what may be loaded, and a full disk or a
 * crash during a write, both run in forked children. A setter works only while an image is loaded
 * and the file can still be written.
 */
#include "servicelink/ini_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "common/allocator_env.h"
#include "common/fifo_rescue.h"
#include "common/file_text.h"
#include "common/folder_entries.h"
#include "common/temp_dir.h"
#include "host/host_file.h"

namespace {

// The image comes from the runtime's allocator.
const ::testing::Environment *const g_pstEnv =
    ::testing::AddGlobalTestEnvironment(new AllocatorEnv);

// Each test has its own folder and file; the module's image is dropped afterwards.
class IniFile : public TempDirTest {
protected:
    // ASSERT_NO_FATAL_FAILURE stops this SetUp if the base one failed, so no path is built for a
    // folder that was never made.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strFile = Path("sysconfig.ini");
    }
    // IniUnload also runs here after tests that already unloaded or never loaded, so it must
    // accept being called when no image exists.
    void TearDown() override { IniUnload(); }
    // Writes the text as the file and loads it.
    void Load(const std::string &strText) {
        // A failed ASSERT returns only from this helper, not from the test, so a looping caller
        // goes on and checks against whatever image is then loaded.
        WriteAll(m_strFile, strText);
        ASSERT_EQ(IniLoad(m_strFile.c_str()), 0u);
    }
    // The value of a key; "<absent>" when the default was given, "" when the destination was
    // emptied (no image).
    static std::string Value(const char *pscSection, const char *pscKey) {
        // A return of 1 means the key was found and acValue holds its value. On 0 the text tells
        // the two failure forms apart: the default copied in shows as "<absent>", an emptied
        // buffer as "". Any other text is wrapped as "<0 with ...>" so a failure message shows it.
        // For example, after IniUnload the buffer is emptied, the default is not used, and this
        // returns "".
        char acValue[INI_LINE_LEN];
        if (IniGetString(pscSection, pscKey, acValue, sizeof(acValue), "<absent>") == 1) {
            return acValue;
        }
        std::string strGot = acValue;
        return (strGot == "<absent>" || strGot.empty()) ? strGot : "<0 with " + strGot + ">";
    }

    // Set once in SetUp; every Load overwrites this file before loading it.
    std::string m_strFile;
};

// A section of nullptr stands for the part of the file before the first header. strWant is what
// Value returns.
struct LookupCase {
    const char *pscWhat;
    std::string strFile;
    const char *pscSection;
    const char *pscKey;
    std::string strWant;
};

TEST_F(IniFile, LookupTable) {
    // strLong is well past the longest line kept. strEdge with "k=" gives 1023 characters, the
    // longest line still read, and one more 'e' makes the line too long.
    const std::string strLong(1100, 'v');
    const std::string strEdge(1021, 'e');  // "k=" and this make a content of 1023 characters
    // Worked example of "an empty value counts as absent": the first k is found, its empty value
    // gives the default, and the second k is never looked at. The last row expects trailing blanks
    // to be trimmed before the length of the line is judged.
    const LookupCase astCases[] = {
        {"plain", "[GLOBAL]\nClientLogLevel = 3\n", "GLOBAL", "ClientLogLevel", "3"},
        {"letter case of names", "[global]\nclientloglevel=0\n", "GLOBAL", "ClientLogLevel", "0"},
        {"only ASCII letters fold", "[\xC4]\nk=1\n", "\xE4", "k", "<absent>"},
        {"other bytes match exactly", "[\xC4]\nk=1\n", "\xC4", "K", "1"},
        {"entry ahead of any header", "ClientLogLevel = 3\n[GLOBAL]\nx=1\n", "GLOBAL",
         "ClientLogLevel", "<absent>"},
        {"leading section", "ClientLogLevel = 3\n[GLOBAL]\nx=1\n", nullptr, "ClientLogLevel", "3"},
        {"leading section ends at a header", "a=1\n[S]\nb=2\n", nullptr, "b", "<absent>"},
        {"only the first occurrence of a section", "[S]\nk=1\n[T]\n[S]\nj=3\n", "S", "j",
         "<absent>"},
        {"first entry of a key", "[S]\nk=first\nk=second\n", "S", "k", "first"},
        {"an empty value counts as absent", "[S]\nk=\nk=second\n", "S", "k", "<absent>"},
        {"LF", "[A]\nx=1\n[S]\nk=v\nj=w\n", "S", "j", "w"},
        {"CR LF", "[A]\r\nx=1\r\n[S]\r\nk=v\r\nj=w\r\n", "S", "j", "w"},
        {"CR", "[A]\rx=1\r[S]\rk=v\rj=w\r", "S", "j", "w"},
        {"LF CR and blank lines", "[A]\n\rx=1\n\n\n\r\n[S]\r\r\r\nk=v\n\nj=w", "S", "j", "w"},
        {"no final line break", "[S]\nk=v\nj=w", "S", "j", "w"},
        {"NUL ends a line", std::string("[S]\0k=v\n", 8), "S", "k", "v"},
        {"white space trimmed", "  [ S ]  \n \t k  =  v w \t \n", "S", "k", "v w"},
        {"first = splits", "[S]\nk = a=b\n", "S", "k", "a=b"},
        {"a header before an entry", "[a=b]\nk=1\n", "a=b", "k", "1"},
        {"no comments: semicolon", "[S]\n; x = 1\n", "S", "; x", "1"},
        {"no comments: hash", "[S]\n#k=1\n", "S", "#k", "1"},
        {"quotes belong to the value", "[S]\n\"k\" = \"v \"\n", "S", "\"k\"", "\"v \""},
        {"an unfinished header is another line", "[A]\n[B]x\nk=1\n", "A", "k", "1"},
        {"over-long line ignored", "[S]\nk=" + strLong + "\nj=2\n", "S", "k", "<absent>"},
        {"after an over-long line", "[S]\nk=" + strLong + "\nj=2\n", "S", "j", "2"},
        {"over-long header ignored", "[S]\n[" + strLong + "]\nk=1\n", "S", "k", "1"},
        {"longest line kept", "[S]\nk=" + strEdge + "\n", "S", "k", strEdge},
        {"one past the longest", "[S]\nk=" + strEdge + "e\n", "S", "k", "<absent>"},
        {"over-long only by trailing blanks is kept", "[S]\nk=" + strEdge + "    \n", "S", "k",
         strEdge},
    };
    // Each case loads over the previous image without unloading it first, so IniLoad must replace
    // any image already held.
    for (const LookupCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Load(stCase.strFile);
        EXPECT_EQ(Value(stCase.pscSection, stCase.pscKey), stCase.strWant);
    }
}

// A 4-byte buffer holds 3 characters and a NUL: "abcdef" is cut to "abc" and the return is still
// 1. The default "default" is cut in the same way to "def". A nullptr default with an empty value
// leaves "". A null destination of size 0 only reports whether the key is present.
TEST_F(IniFile, DestinationAndDefault) {
    Load("[S]\nk = abcdef\nempty =\n");
    char acBuf[4] = "zz";
    EXPECT_EQ(IniGetString("S", "k", acBuf, sizeof(acBuf), "dflt"), 1u);
    EXPECT_STREQ(acBuf, "abc");
    EXPECT_EQ(IniGetString("S", "missing", acBuf, sizeof(acBuf), "default"), 0u);
    EXPECT_STREQ(acBuf, "def");
    EXPECT_EQ(IniGetString("S", "empty", acBuf, sizeof(acBuf), nullptr), 0u);
    EXPECT_STREQ(acBuf, "");
    EXPECT_EQ(IniGetString("S", "k", nullptr, 0, nullptr), 1u);
    EXPECT_EQ(IniGetString("S", "missing", nullptr, 0, "x"), 0u);

    // A null key, or no image at all: emptied, and the default is not used.
    std::strcpy(acBuf, "zz");
    // With a null key, or with no image, the string getter empties the buffer and ignores the
    // default. IniGetInt and IniGetFloat instead return their defaults when there is no image.
    EXPECT_EQ(IniGetString("S", nullptr, acBuf, sizeof(acBuf), "dflt"), 0u);
    EXPECT_STREQ(acBuf, "");
    IniUnload();
    std::strcpy(acBuf, "zz");
    EXPECT_EQ(IniGetString("S", "k", acBuf, sizeof(acBuf), "dflt"), 0u);
    EXPECT_STREQ(acBuf, "");
    EXPECT_EQ(IniGetInt("S", "k", 42), 42);
    EXPECT_EQ(IniGetFloat("S", "k", 2.5), 2.5);
}

// Only one pair of quotes is removed, and only when the same quote opens and closes the value.
// "\"mixed'" stays, and a lone quote stays because it cannot form a pair. The value ""q"" loses
// only its outer pair. '' becomes an empty string and still returns 1.
TEST_F(IniFile, UnquotedRemovesOneMatchingPair) {
    Load("[S]\na = \"x y\"\nb = 'z'\nc = \"mixed'\nd = \"\ne = \"\"q\"\"\nf = ''\n");
    struct {
        const char *pscKey;
        const char *pscWant;
    } astCases[] = {{"a", "x y"}, {"b", "z"},     {"c", "\"mixed'"},
                    {"d", "\""},  {"e", "\"q\""}, {"f", ""}};
    for (const auto &stCase : astCases) {
        char acBuf[32];
        EXPECT_EQ(IniGetStringUnquoted("S", stCase.pscKey, acBuf, sizeof(acBuf), nullptr), 1u);
        EXPECT_STREQ(acBuf, stCase.pscWant) << stCase.pscKey;
    }
    char acBuf[3];
    // With 3 bytes, "\"x y\"" gives "x ": the quotes are removed before the value is cut to size.
    // Cutting first would have given "\"x".
    EXPECT_EQ(IniGetStringUnquoted("S", "a", acBuf, sizeof(acBuf), nullptr), 1u);
    EXPECT_STREQ(acBuf, "x ");
}

// The expected values follow C integer prefixes: "0x10" reads as 16 and "010" as 8. Values out of
// range clamp to INT32_MAX and INT32_MIN. A value with no leading digits, such as "abc", gives 0
// rather than the default. A partly numeric value such as "2x" gives its leading number, 2. An
// empty value counts as absent and gives the default.
TEST_F(IniFile, NumberParsing) {
    Load(
        "[N]\ndec = 3\nhex = 0x10\noct = 010\nabc = abc\npart = 2x\nneg = -7\n"
        "big = 99999999999\nsmall = -99999999999\nflt = 2.7\nnflt = -2.7\nexp = 1e3\n"
        "blank =\n");
    struct {
        const char *pscKey;
        int32_t iWant;
    } astInts[] = {{"dec", 3},    {"hex", 16},     {"oct", 8},         {"abc", 0},
                   {"part", 2},   {"neg", -7},     {"big", INT32_MAX}, {"small", INT32_MIN},
                   {"blank", -1}, {"missing", -1}, {"flt", 2}};
    for (const auto &stCase : astInts) {
        EXPECT_EQ(IniGetInt("N", stCase.pscKey, -1), stCase.iWant) << stCase.pscKey;
    }
    // The float getter is expected to drop the fraction toward zero: 2.7 gives 2.0 and -2.7 gives
    // -2.0. The exponent form "1e3" still gives 1000. A non-numeric value gives 0.0, not the
    // default.
    EXPECT_EQ(IniGetFloat("N", "flt", 0.0), 2.0);
    EXPECT_EQ(IniGetFloat("N", "nflt", 0.0), -2.0);
    EXPECT_EQ(IniGetFloat("N", "exp", 0.0), 1000.0);
    EXPECT_EQ(IniGetFloat("N", "abc", 5.0), 0.0);
    EXPECT_EQ(IniGetFloat("N", "missing", 2.5), 2.5);
}

// A null path, a path of 305 bytes and a missing file all return 1 and leave no image. Value then
// returns "", and the setter refuses with 0.
TEST_F(IniFile, LoadFailures) {
    EXPECT_EQ(IniLoad(nullptr), 1u);
    const std::string strLong(300, 'a');
    EXPECT_EQ(IniLoad(("/tmp/" + strLong).c_str()), 1u);
    EXPECT_EQ(IniLoad((m_strDir + "/missing.ini").c_str()), 1u);
    EXPECT_EQ(Value("S", "k"), "");  // no image: emptied, default unused
    EXPECT_EQ(IniSetString("S", "k", "v"), 0u);

    // A failed load drops the image loaded before it.
    Load("[S]\nk=v\n");
    // A failed load also drops the image that an earlier load left.
    EXPECT_EQ(IniLoad((m_strDir + "/missing.ini").c_str()), 1u);
    EXPECT_EQ(Value("S", "k"), "");

    // A folder is no file.
    EXPECT_EQ(IniLoad(m_strDir.c_str()), 1u);

    // An empty file loads with result 0 and gives an image that holds nothing, so lookups fall
    // back to the default.
    Load("");
    EXPECT_EQ(Value("S", "k"), "<absent>");
}

// The settings file is read at every start: whatever stands under its name, the load ends at
// once with the default values and the thing stays as it was. A file of the largest size still
// loads; a byte more (a damaged file, or one filled on purpose) is not read into memory at all.
TEST_F(IniFile, OnlyARegularFileOfBoundedSizeIsLoaded) {
    // Each case puts a different thing under the settings name and expects it to be refused (1) or
    // loaded (0). Only the file of exactly INI_FILE_MAX bytes loads, and its settings come from
    // strSmall at its head.
    const std::string strSmall = "[GLOBAL]\nClientLogLevel = 3\n";
    const struct {
        const char *pscWhat;
        int iKind;  // 0 a pipe, 1 a folder, 2 a file of ullSize bytes
        uint64_t ullSize;
        uint32_t uiWant;
    } astCases[] = {
        {"a pipe", 0, 0, 1},
        {"a folder", 1, 0, 1},
        {"a file of 1 GB", 2, 1024ull * 1024 * 1024, 1},
        {"a file a byte too large", 2, INI_FILE_MAX + 1ull, 1},
        {"a file of the largest size", 2, INI_FILE_MAX, 0},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        // This clears whichever kind of thing the previous case left, a file or pipe or a folder.
        // The call that does not match simply fails.
        std::remove(m_strFile.c_str());
        rmdir(m_strFile.c_str());
        if (stCase.iKind == 0) {
            ASSERT_TRUE(FifoRescue::Make(m_strFile));
        } else if (stCase.iKind == 1) {
            ASSERT_EQ(0, mkdir(m_strFile.c_str(), 0700));
        } else {
            // The settings at its head, the rest a hole that takes no disk.
            WriteAll(m_strFile, strSmall);
            // truncate extends the file to the full size. The bytes past strSmall read as zeros,
            // and a NUL ends a line.
            ASSERT_EQ(0, truncate(m_strFile.c_str(), static_cast<off_t>(stCase.ullSize)));
        }
        {
            // A reader that waits for the pipe's writer would otherwise wait for good.
            const FifoRescue stRescue(m_strFile);
            EXPECT_EQ(stCase.uiWant, IniLoad(m_strFile.c_str()));
            EXPECT_EQ(stCase.uiWant == 0 ? "3" : "", Value("GLOBAL", "ClientLogLevel"));
            int32_t iLevel = -1;
            // IniGetLogLevel loads the path on its own. It returns 0 even when that load fails,
            // and then falls back to level 1.
            EXPECT_EQ(0u, IniGetLogLevel(m_strFile.c_str(), &iLevel));
            EXPECT_EQ(stCase.uiWant == 0 ? 3 : 1, iLevel);
        }
        struct stat stInfo = {};
        // After the attempt the pipe is still a pipe, the folder still a folder, and the file
        // keeps its size, so the refused load changed nothing.
        ASSERT_EQ(0, stat(m_strFile.c_str(), &stInfo));
        if (stCase.iKind == 0) {
            EXPECT_TRUE(S_ISFIFO(stInfo.st_mode));
        } else if (stCase.iKind == 1) {
            EXPECT_TRUE(S_ISDIR(stInfo.st_mode));
        } else {
            EXPECT_EQ(stCase.ullSize, static_cast<uint64_t>(stInfo.st_size));
        }
    }
}

// A pscValue of nullptr asks for the key's line to be deleted. uiWant is the setter's result and
// strWant the whole file text afterwards.
struct SetCase {
    const char *pscWhat;
    std::string strFile;
    const char *pscSection;
    const char *pscKey;
    const char *pscValue;
    uint32_t uiWant;
    std::string strWant;  // the file afterwards
};

// A replaced line becomes "key = value" with the caller's spelling of the key, and it keeps its
// own line break. A new key goes after the section's last entry or blank line, and other lines or
// over-long lines do not move that point. A new section gets a blank line before it unless its
// name is a leading part of "GLOBAL" in the same letter case. Keys containing a line break or '=',
// values containing a line break, and null keys are refused with the file left as it was.
TEST_F(IniFile, SettersKeepTheRestOfTheFile) {
    const std::string strLong = "k=" + std::string(1100, 'v');
    const SetCase astCases[] = {
        {"replace keeps the break and every other byte",
         "; top\r\n[GLOBAL]\r\n  ClientLogLevel =  1  \r\nOther=x\r\n[B]\r\nk=v", "GLOBAL",
         "clientloglevel", "3", 1u,
         "; top\r\n[GLOBAL]\r\nclientloglevel = 3\r\nOther=x\r\n[B]\r\nk=v"},
        {"replace the last line without a break", "[A]\nx=1\nk=old", "A", "k", "new", 1u,
         "[A]\nx=1\nk = new"},
        {"replace the first of two", "[A]\nk=1\nk=2\n", "a", "K", "3", 1u, "[A]\nK = 3\nk=2\n"},
        {"replace an empty value", "[A]\nk=\n", "A", "k", "1", 1u, "[A]\nk = 1\n"},
        {"replace before a NUL", std::string("[A]\nk=1\0tail\n", 13), "A", "k", "2", 1u,
         std::string("[A]\nk = 2\0tail\n", 15)},
        {"insert after the blank lines", "[A]\nx=1\n\n\n[B]\ny=2\n", "A", "z", "9", 1u,
         "[A]\nx=1\n\n\nz = 9\n[B]\ny=2\n"},
        {"other lines do not move the insertion point", "[A]\nx=1\n#note\n[B]\n", "A", "z", "9", 1u,
         "[A]\nx=1\nz = 9\n#note\n[B]\n"},
        {"over-long lines do not move it either", "[A]\nx=1\n" + strLong + "\n[B]\n", "A", "k", "9",
         1u, "[A]\nx=1\nk = 9\n" + strLong + "\n[B]\n"},
        {"insert into an empty section", "[A]\n[B]\n", "A", "z", "9", 1u, "[A]\nz = 9\n[B]\n"},
        {"insert at the end without a final break", "[A]\r\nx=1", "A", "z", "9", 1u,
         "[A]\r\nx=1\nz = 9\n"},
        {"only the first occurrence of a section", "[A]\nx=1\n[B]\n[A]\nz=1\n", "A", "z", "2", 1u,
         "[A]\nx=1\nz = 2\n[B]\n[A]\nz=1\n"},
        {"new section", "[A]\nx=1\n", "B", "k", "v", 1u, "[A]\nx=1\n\n[B]\nk = v\n"},
        {"new GLOBAL section", "[A]\nx=1\n", "GLOBAL", "k", "v", 1u, "[A]\nx=1\n[GLOBAL]\nk = v\n"},
        {"leading part of GLOBAL", "[A]\nx=1\n", "GLOB", "k", "v", 1u, "[A]\nx=1\n[GLOB]\nk = v\n"},
        {"GLOBAL compared with letter case", "[A]\nx=1\n", "global", "k", "v", 1u,
         "[A]\nx=1\n\n[global]\nk = v\n"},
        {"longer than GLOBAL", "[A]\nx=1\n", "GLOBALS", "k", "v", 1u,
         "[A]\nx=1\n\n[GLOBALS]\nk = v\n"},
        {"new section after a last line without a break", "[A]\nx=1", "B", "k", "v", 1u,
         "[A]\nx=1\n\n[B]\nk = v\n"},
        {"new GLOBAL after a last line without a break", "[A]\nx=1", "GLOBAL", "k", "v", 1u,
         "[A]\nx=1\n[GLOBAL]\nk = v\n"},
        {"new section in an empty file", "", "GLOBAL", "k", "v", 1u, "[GLOBAL]\nk = v\n"},
        {"delete removes the whole line", "[A]\r\nx=1\r\ny=2\r\n", "A", "x", nullptr, 1u,
         "[A]\r\ny=2\r\n"},
        {"delete the last line", "[A]\nx=1\ny=2", "A", "y", nullptr, 1u, "[A]\nx=1\n"},
        {"delete a missing key", "[A]\nx=1\n", "A", "y", nullptr, 0u, "[A]\nx=1\n"},
        {"delete from a missing section", "[A]\nx=1\n", "B", "x", nullptr, 0u, "[A]\nx=1\n"},
        {"leading section: replace", "a=1\n[S]\n", nullptr, "a", "2", 1u, "a = 2\n[S]\n"},
        {"leading section: insert", "a=1\n\n[S]\n", nullptr, "b", "3", 1u, "a=1\n\nb = 3\n[S]\n"},
        {"leading section: begin it", "[S]\nb=2\n", nullptr, "b", "3", 1u, "b = 3\n[S]\nb=2\n"},
        {"a value with a line break", "[A]\nx=1\n", "A", "x", "1\n[B]", 0u, "[A]\nx=1\n"},
        {"a key with a line break", "[A]\nx=1\n", "A", "y\r", "1", 0u, "[A]\nx=1\n"},
        {"a key with =", "[A]\nx=1\n", "A", "y=z", "1", 0u, "[A]\nx=1\n"},
        {"a null key", "[A]\nx=1\n", "A", nullptr, "1", 0u, "[A]\nx=1\n"},
    };
    for (const SetCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        Load(stCase.strFile);
        EXPECT_EQ(IniSetString(stCase.pscSection, stCase.pscKey, stCase.pscValue), stCase.uiWant);
        EXPECT_EQ(ReadAll(m_strFile), stCase.strWant);
        // A temporary file left beside the settings file would show up here.
        EXPECT_EQ(FolderEntries(m_strDir), std::vector<std::string>{"sysconfig.ini"});
        // After a successful set the new file is loaded, so Value returns the new value, or
        // "<absent>" after a deletion.
        if (stCase.uiWant == 1u) {
            // The new file is loaded.
            EXPECT_EQ(Value(stCase.pscSection, stCase.pscKey),
                      stCase.pscValue != nullptr ? stCase.pscValue : "<absent>");
        }
    }
}

// Base 8 writes a leading 0, base 16 writes "0x", and bases 10 and 0 write plain decimal. Each
// form must read back as 255 through IniGetInt's prefix rules.
TEST_F(IniFile, SetIntBasesReadBack) {
    struct {
        int32_t iBase;
        const char *pscText;
    } astCases[] = {{10, "255"}, {8, "0377"}, {16, "0xff"}, {0, "255"}};
    for (const auto &stCase : astCases) {
        Load("[GLOBAL]\nv=1\n");
        EXPECT_EQ(IniSetInt("GLOBAL", "v", 255, stCase.iBase), 1u);
        EXPECT_EQ(ReadAll(m_strFile), std::string("[GLOBAL]\nv = ") + stCase.pscText + "\n");
        EXPECT_EQ(IniGetInt("GLOBAL", "v", -1), 255);
    }
    Load("[GLOBAL]\n");
    EXPECT_EQ(IniSetInt("GLOBAL", "neg", -5, 10), 1u);
    EXPECT_EQ(IniGetInt("GLOBAL", "neg", 0), -5);
}

TEST_F(IniFile, SetterNeedsAnImageAndALoadedFile) {
    Load("[A]\nx=1\n");
    IniUnload();
    // The file still exists, but with no image the setter does nothing and returns 0.
    EXPECT_EQ(IniSetString("A", "x", "2"), 0u);
    EXPECT_EQ(ReadAll(m_strFile), "[A]\nx=1\n");

    // The file cannot be written any more: nothing is reported as done, the image stays.
    Load("[A]\nx=1\n");
    // Deleting the file and its folder makes any new file impossible to create, so both a replace
    // and a new section must fail with 0 and leave the image holding "1".
    unlink(m_strFile.c_str());
    ASSERT_EQ(rmdir(m_strDir.c_str()), 0);
    EXPECT_EQ(IniSetString("A", "x", "2"), 0u);
    EXPECT_EQ(IniSetString("B", "x", "2"), 0u);
    EXPECT_EQ(Value("A", "x"), "1");
    // The folder is made again so that it exists for the fixture once the test ends.
    ASSERT_EQ(mkdir(m_strDir.c_str(), 0700), 0);
}

// A big sysconfig.ini, so that a write has many bytes to lose.
std::string BigIni() {
    // 2000 lines of about 37 bytes give roughly 74 KB, so a cut-short write would lose many bytes.
    std::string strText = "[GLOBAL]\nClientLogLevel = 1\n\n[ADVANCED]\n";
    for (int i = 0; i < 2000; ++i) {
        strText += "Key" + std::to_string(i) + " = some value of the key\n";
    }
    return strText;
}

// These two edits are shared by the full-disk test and the crash test.
struct EditCase {
    const char *pscWhat;
    const char *pscSection;
    const char *pscKey;
    const char *pscValue;
};
// A line replaced in the middle of the file, and a section added at its end (which the file used
// to be appended to).
const EditCase kEdits[] = {
    {"replace a line", "GLOBAL", "ClientLogLevel", "3 with a longer value"},
    {"add a section", "NEW", "Key", "a value"},
};

// The disk fills up while the new file is written: the process may write only a few bytes more
// than the old file holds. The old file stays whole, the temporary file goes, and the image still
// holds what the file holds.
TEST_F(IniFile, AWriteCutShortByAFullDiskLeavesTheOldFile) {
    const std::string strOld = BigIni();
    for (const EditCase &stCase : kEdits) {
        SCOPED_TRACE(stCase.pscWhat);
        Load(strOld);
        // The child makes the write, so the size limit and the ignored SIGXFSZ apply only to it
        // and not to the test process.
        pid_t iChild = fork();
        if (iChild == 0) {
            signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails with EFBIG
            // Old size plus 5 lets the old file's size still fit, but both edits grow the file by
            // more than 5 bytes, so the new file can never be completed.
            const rlim_t uiLimit = strOld.size() + 5;
            const struct rlimit stLimit = {uiLimit, uiLimit};
            // Exit codes: 10 means the limit could not be set, 1 means the setter reported
            // success, 2 means the image changed, and 0 means everything held.
            if (setrlimit(RLIMIT_FSIZE, &stLimit) != 0) {
                _exit(10);
            }
            if (IniSetString(stCase.pscSection, stCase.pscKey, stCase.pscValue) != 0u) {
                _exit(1);
            }
            // The image is still the old one if ClientLogLevel still reads 1 and the edited key
            // does not hold the new value.
            const bool bImageOld = IniGetInt("GLOBAL", "ClientLogLevel", -1) == 1 &&
                                   Value(stCase.pscSection, stCase.pscKey) != stCase.pscValue;
            _exit(bImageOld ? 0 : 2);
        }
        int iStatus = 0;
        ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
        // WIFEXITED fails the case if the child was ended by a signal instead of calling _exit.
        ASSERT_TRUE(WIFEXITED(iStatus));
        EXPECT_EQ(0, WEXITSTATUS(iStatus)) << "1: reported as written, 2: the image changed";
        const std::string strNow = ReadAll(m_strFile);
        EXPECT_TRUE(strNow == strOld) << "the file changed: " << strNow.size() << " bytes now, "
                                      << strOld.size() << " before";
        EXPECT_EQ(FolderEntries(m_strDir), std::vector<std::string>{"sysconfig.ini"});
    }
}

// The writer is killed as a crash would end it, once in the middle of the new file and once
// with the new file whole on disk but not yet in place: the old file is still whole and reads
// as before, and the next write succeeds.
int g_iStoppedPipe = -1;
// The step that makes the hook stop; this is set only in the child.
uint32_t g_uiStopStep = 0;
// Which call to that step stops the child, counted from 1.
uint32_t g_uiStopAt = 0;
// This counter is raised only in children. Each fork copies the parent's 0, so every case counts
// from zero.
uint32_t g_uiStepCalls = 0;
// When the stop is reached the hook sends one byte so the parent knows the child is there, then
// pauses forever until the parent kills it. Every other call returns 0.
int32_t StopAtStep(uint32_t uiStep) {
    if (uiStep == g_uiStopStep && ++g_uiStepCalls == g_uiStopAt) {
        const char cStopped = 's';
        (void)write(g_iStoppedPipe, &cStopped, 1);
        for (;;) {
            pause();
        }
    }
    return 0;
}

TEST_F(IniFile, AWriterKilledBeforeItsRenameLeavesTheOldFile) {
    const std::string strOld = BigIni();
    struct Case {
        const char *pscWhat;
        uint32_t uiStep;
        uint32_t uiAt;
    };
    // Stopping at the second HOST_REPLACE_WRITE call falls mid-file, and stopping at the first
    // HOST_REPLACE_RENAME call comes just before the rename.
    const Case astCases[] = {
        {"in the middle of the new file", HOST_REPLACE_WRITE, 2},
        {"with the new file whole but not in place", HOST_REPLACE_RENAME, 1},
    };
    for (const EditCase &stEdit : kEdits) {
        for (const Case &stCase : astCases) {
            SCOPED_TRACE(std::string(stEdit.pscWhat) + ", " + stCase.pscWhat);
            Load(strOld);
            int aiPipe[2];
            ASSERT_EQ(0, pipe(aiPipe));
            pid_t iChild = fork();
            if (iChild == 0) {
                // If the setter returns without reaching the stop, _exit closes the write end, the
                // parent's read sees end of file, and iGot is 0 instead of 1.
                close(aiPipe[0]);
                g_iStoppedPipe = aiPipe[1];
                g_uiStopStep = stCase.uiStep;
                g_uiStopAt = stCase.uiAt;
                HostFileReplaceHookSet(StopAtStep);
                (void)IniSetString(stEdit.pscSection, stEdit.pscKey, stEdit.pscValue);
                _exit(1);  // never reached the stop
            }
            // The parent closes its own write end, so its read can end with 0 when the child
            // exits; otherwise the read would block forever.
            close(aiPipe[1]);
            char cStopped = 0;
            const ssize_t iGot = read(aiPipe[0], &cStopped, 1);
            close(aiPipe[0]);
            // SIGKILL ends the child with no cleanup, as a crash would. waitpid then collects it
            // so no zombie is left.
            kill(iChild, SIGKILL);
            int iStatus = 0;
            ASSERT_EQ(iChild, waitpid(iChild, &iStatus, 0));
            ASSERT_EQ(1, iGot) << "the writer never reached the step";

            const std::string strNow = ReadAll(m_strFile);
            EXPECT_TRUE(strNow == strOld) << "the file changed: " << strNow.size() << " bytes now, "
                                          << strOld.size() << " before";
            // The old file must still load and read as before. The same edit must then succeed,
            // which shows the killed writer left nothing in its way.
            ASSERT_EQ(IniLoad(m_strFile.c_str()), 0u);
            EXPECT_EQ(IniGetInt("GLOBAL", "ClientLogLevel", -1), 1);
            EXPECT_EQ(Value("ADVANCED", "Key1999"), "some value of the key");
            ASSERT_EQ(IniSetString(stEdit.pscSection, stEdit.pscKey, stEdit.pscValue), 1u);
            EXPECT_EQ(Value(stEdit.pscSection, stEdit.pscKey), stEdit.pscValue);
            // The killed writer's hidden temporary file is all that may remain of it.
            for (const std::string &strName : FolderEntries(m_strDir)) {
                // Leftovers are removed so the next case starts with a folder that holds only the
                // settings file.
                if (strName != "sysconfig.ini") {
                    unlink(Path(strName).c_str());
                }
            }
        }
    }
}

// IniGetLogLevel reads GLOBAL/ClientLogLevel from the given path and unloads again. A missing key
// or a missing file still returns 0 with level 1, and a null argument returns 1.
TEST_F(IniFile, LogLevel) {
    int32_t iLevel = -1;
    WriteAll(m_strFile, "[ADVANCED]\nClientLanguageID=2052\n[GLOBAL]\nClientLogLevel = 3\n");
    EXPECT_EQ(IniGetLogLevel(m_strFile.c_str(), &iLevel), 0u);
    EXPECT_EQ(iLevel, 3);
    // The file is unloaded again.
    EXPECT_EQ(Value("GLOBAL", "ClientLogLevel"), "");

    WriteAll(m_strFile, "[GLOBAL]\nOther=1\n");
    EXPECT_EQ(IniGetLogLevel(m_strFile.c_str(), &iLevel), 0u);
    EXPECT_EQ(iLevel, 1);

    iLevel = -1;
    EXPECT_EQ(IniGetLogLevel((m_strDir + "/missing.ini").c_str(), &iLevel), 0u);
    EXPECT_EQ(iLevel, 1);

    EXPECT_EQ(IniGetLogLevel(nullptr, &iLevel), 1u);
    EXPECT_EQ(IniGetLogLevel(m_strFile.c_str(), nullptr), 1u);
}

// uiLineEnd is the offset where the line's bytes stop, at its break, its NUL or the end of the
// text, with trailing blanks included. uiNextStart is where the next line begins. pscContent is
// the trimmed text.
struct ScanCase {
    const char *pscWhat;
    std::string strText;
    uint32_t uiKind;
    uint32_t uiLineEnd;
    uint32_t uiNextStart;
    const char *pscContent;
};

// One break takes up to two break bytes of either kind, so "\n\n" is one break but "\n\n\n" is
// not. A NUL ends a line and takes one byte. At the end of the text both offsets equal the length.
// A bracketed line is a header even if it holds '=', and a lone "[" is another line.
TEST(IniParseLine, LineBreaksAndKinds) {
    const ScanCase astCases[] = {
        {"LF", "k=v\nx", INI_LINE_ENTRY, 3, 4, "k=v"},
        {"CR LF", "k=v\r\nx", INI_LINE_ENTRY, 3, 5, "k=v"},
        {"LF CR", "k=v\n\rx", INI_LINE_ENTRY, 3, 5, "k=v"},
        {"CR CR", "k=v\r\rx", INI_LINE_ENTRY, 3, 5, "k=v"},
        {"LF LF takes one empty line with it", "k=v\n\nx", INI_LINE_ENTRY, 3, 5, "k=v"},
        {"but not a second one", "k=v\n\n\nx", INI_LINE_ENTRY, 3, 5, "k=v"},
        {"CR LF LF", "k=v\r\n\nx", INI_LINE_ENTRY, 3, 5, "k=v"},
        {"end of text", "  [S] \t", INI_LINE_SECTION, 7, 7, "[S]"},
        {"NUL", std::string("a = b \0c", 8), INI_LINE_ENTRY, 6, 7, "a = b"},
        {"blank", " \t \r\nx", INI_LINE_BLANK, 3, 5, ""},
        {"empty line", "\nx", INI_LINE_BLANK, 0, 1, ""},
        {"other", "text\n", INI_LINE_OTHER, 4, 5, "text"},
        {"header wins over entry", "[a=b]\n", INI_LINE_SECTION, 5, 6, "[a=b]"},
        {"a lone bracket", "[\n", INI_LINE_OTHER, 1, 2, "["},
        {"quotes are ordinary bytes", "\"k\" = \" v \"  \n", INI_LINE_ENTRY, 13, 14,
         "\"k\" = \" v \""},
    };
    for (const ScanCase &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        IniLine stLine;
        EXPECT_EQ(IniParseLine(stCase.strText.data(), static_cast<uint32_t>(stCase.strText.size()),
                               &stLine),
                  stCase.uiKind);
        EXPECT_EQ(stLine.uiKind, stCase.uiKind);
        EXPECT_EQ(stLine.uiLineEnd, stCase.uiLineEnd);
        EXPECT_EQ(stLine.uiNextStart, stCase.uiNextStart);
        EXPECT_STREQ(stLine.acContent, stCase.pscContent);
    }
}

// The compare returns the difference of the lowercased bytes as unsigned values: "a" against "B"
// gives 'a' - 'b', which is -1, and "ab" against "a" gives 'b' minus NUL, which is 98. A null on
// either side gives 1.
TEST(IniHelpers, CompareTrimSplit) {
    EXPECT_EQ(IniStrCaseCmp("GLOBAL", "global"), 0);
    EXPECT_EQ(IniStrCaseCmp("a", "B"), 'a' - 'b');
    EXPECT_EQ(IniStrCaseCmp("ab", "a"), 'b');
    EXPECT_GT(IniStrCaseCmp("\xE4", "a"), 0);  // bytes compare unsigned
    EXPECT_EQ(IniStrCaseCmp(nullptr, "a"), 1);
    EXPECT_EQ(IniStrCaseCmp("a", nullptr), 1);

    char acText[] = " \t x y \v\f ";
    // Space, tab, \v and \f are trimmed from both ends and kept inside. A null pointer is
    // accepted.
    IniTrim(acText);
    EXPECT_STREQ(acText, "x y");
    IniTrim(nullptr);

    char acEntry[] = " key  = a = b ";
    char *pscKey = nullptr;
    char *pscValue = nullptr;
    // The split is made at the first '=' and both parts are trimmed. Text with no '=' gives 1.
    ASSERT_EQ(IniSplitKeyValue(acEntry, &pscKey, &pscValue), 0u);
    EXPECT_STREQ(pscKey, "key");
    EXPECT_STREQ(pscValue, "a = b");
    char acNoEqual[] = "text";
    EXPECT_EQ(IniSplitKeyValue(acNoEqual, &pscKey, &pscValue), 1u);
}

}  // namespace
