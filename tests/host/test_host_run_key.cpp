#include "host/host_run_key.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/env_guard.h"
#include "common/fifo_rescue.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "host/host_command.h"

namespace {

constexpr char kName[] = "Norvane";

// The user's configuration folder is the test's own (XDG_CONFIG_HOME) for the test's life.
class RunKeyTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strConfig = Path("config home");
        m_pstConfig = std::make_unique<EnvGuard>("XDG_CONFIG_HOME", m_strConfig.c_str());
    }

    static std::string Get(const char *pscName, int32_t *piResult = nullptr) {
        char acBuf[512] = "untouched";
        const int32_t iResult = HostRunValueGet(pscName, acBuf, sizeof(acBuf));
        if (piResult != nullptr) {
            *piResult = iResult;
        }
        return acBuf;
    }
    std::string Entry(const char *pscName = kName) const {
        return m_strConfig + "/autostart/" + pscName + ".desktop";
    }
    // What the desktop's own checker says of the entry: empty when it finds no fault.
    static std::string Validate(const std::string &strEntry, const std::string &strReport) {
        const char *const apscArgs[] = {"desktop-file-validate", strEntry.c_str(), nullptr};
        int32_t iStatus = -1;
        if (HostCommandRun(apscArgs, strReport.c_str(), HOST_COMMAND_REPLACE, 30000, &iStatus) !=
            HOST_COMMAND_FINISHED) {
            return "desktop-file-validate did not run (package desktop-file-utils)";
        }
        return iStatus == 0 ? ReadAll(strReport)
                            : "status " + std::to_string(iStatus) + ": " + ReadAll(strReport);
    }

    std::string m_strConfig;
    std::unique_ptr<EnvGuard> m_pstConfig;
};

// Whatever the path holds comes back as it was set, through an Exec line the desktop's checker
// accepts; the one path with reserved characters is quoted and escaped as the desktop-entry
// format shows.
TEST_F(RunKeyTest, AProgramComesBackAsSetThroughAValidEntry) {
    struct Case {
        const char *pscProgram;
        const char *pscExec;  // the line as the file holds it
    };
    const std::vector<Case> vCases = {
        {"/usr/local/lib/norvane/Norvane", "Exec=/usr/local/lib/norvane/Norvane"},
        {"/home/ann/my apps/Norvane", "Exec=\"/home/ann/my apps/Norvane\""},
        {"/opt/a\"b`c$d\\e/Norvane", "Exec=\"/opt/a\\\\\"b\\\\`c\\\\$d\\\\\\\\e/Norvane\""},
        {"/opt/100%/Norvane", "Exec=/opt/100%%/Norvane"},
        {"/opt/it's; (x)/Norvane", "Exec=\"/opt/it's; (x)/Norvane\""},
        {"/home/用户/Norvane", "Exec=/home/用户/Norvane"},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscProgram);
        ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, stCase.pscProgram));
        int32_t iResult = -1;
        EXPECT_EQ(stCase.pscProgram, Get(kName, &iResult));
        EXPECT_EQ(HOST_RUN_KEY_OK, iResult);
        const std::string strText = ReadAll(Entry());
        EXPECT_NE(std::string::npos, strText.find(std::string("\n") + stCase.pscExec + "\n"))
            << strText;
        EXPECT_EQ("", Validate(Entry(), Path("validate.txt"))) << strText;
    }
    // Made for the user only where the folders were missing.
    struct stat stInfo;
    ASSERT_EQ(0, stat((m_strConfig + "/autostart").c_str(), &stInfo));
    EXPECT_EQ(0700u, stInfo.st_mode & 0777u);
}

TEST_F(RunKeyTest, RemovingDeletesTheEntryAndRemovingNothingIsNoFailure) {
    int32_t iResult = -1;
    EXPECT_EQ("", Get(kName, &iResult));
    EXPECT_EQ(HOST_RUN_KEY_NOT_FOUND, iResult);
    EXPECT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    EXPECT_NE(0, access(m_strConfig.c_str(), F_OK));  // nothing written

    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/Norvane"));
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet("Another", "/bin/another"));
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    EXPECT_NE(0, access(Entry().c_str(), F_OK));
    EXPECT_EQ("", Get(kName, &iResult));
    EXPECT_EQ(HOST_RUN_KEY_NOT_FOUND, iResult);
    EXPECT_EQ("/bin/another", Get("Another"));
}

// The user may switch an entry off in the desktop's settings without deleting it; a hand-written
// entry with arguments names its program first.
TEST_F(RunKeyTest, AnEntryTheUserSwitchedOffCountsAsNone) {
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/Norvane"));
    struct Case {
        const char *pscText;
        const char *pscProgram;  // null: none
    };
    const std::vector<Case> vCases = {
        {"[Desktop Entry]\nType=Application\nName=N\nExec=/bin/Norvane\nHidden=true\n", nullptr},
        {"[Desktop Entry]\r\nExec=/bin/Norvane\r\nX-GNOME-Autostart-enabled=false\r\n", nullptr},
        {"[Desktop Entry]\nName=N\n", nullptr},
        {"[Other]\nExec=/bin/Norvane\n", nullptr},
        {"[Desktop Entry]\nExec = \"/a b/Norvane\" --quiet %U\nHidden=false\n", "/a b/Norvane"},
        {"[Desktop Entry]\nExec=/bin/Norvane -x\n[Desktop Action y]\nHidden=true\n",
         "/bin/Norvane"},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscText);
        WriteAll(Entry(), stCase.pscText);
        int32_t iResult = -1;
        const std::string strGot = Get(kName, &iResult);
        if (stCase.pscProgram == nullptr) {
            EXPECT_EQ(HOST_RUN_KEY_NOT_FOUND, iResult);
            EXPECT_EQ("", strGot);
        } else {
            EXPECT_EQ(HOST_RUN_KEY_OK, iResult);
            EXPECT_EQ(stCase.pscProgram, strGot);
        }
    }
}

TEST_F(RunKeyTest, TheFolderFollowsTheBaseDirectoryRules) {
    const std::string strHome = Path("home");
    ASSERT_EQ(0, mkdir(strHome.c_str(), 0700));
    EnvGuard stHome("HOME", strHome.c_str());
    for (const char *pscConfig : {"", "relative/config"}) {
        SCOPED_TRACE(pscConfig);
        EnvGuard stConfig("XDG_CONFIG_HOME", pscConfig);
        ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/Norvane"));
        EXPECT_EQ(0, access((strHome + "/.config/autostart/Norvane.desktop").c_str(), F_OK));
        ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    }
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/Norvane"));
    EXPECT_EQ(0, access(Entry().c_str(), F_OK));
}

// What lies at the entry's path is outside bytes. Something other than a regular file is not
// read at all (a pipe would keep the options window waiting for good) and is no entry; a NUL in
// the Exec value makes the entry none of ours, rather than a program cut at the NUL (empty, or
// too long for a buffer that holds what the NUL leaves).
TEST_F(RunKeyTest, AnEntryThatIsNoRegularFileOrHoldsANulIsNotSet) {
    using namespace std::string_literals;
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/Norvane"));  // makes the folder
    ASSERT_EQ(0, unlink(Entry().c_str()));
    struct Case {
        const char *pscWhat;
        std::function<bool()> fnMake;  // puts the case at the entry's path
        int32_t iResult;
    };
    const std::vector<Case> vCases = {
        {"a pipe", [this] { return FifoRescue::Make(Entry()); }, HOST_RUN_KEY_IO},
        {"a folder", [this] { return mkdir(Entry().c_str(), 0700) == 0; }, HOST_RUN_KEY_IO},
        {"a link to a device", [this] { return symlink("/dev/zero", Entry().c_str()) == 0; },
         HOST_RUN_KEY_IO},
        {"a NUL before the program",
         [this] {
             WriteAll(Entry(), "[Desktop Entry]\nExec=\0/bin/Norvane\n"s);
             return true;
         },
         HOST_RUN_KEY_NOT_FOUND},
        {"a NUL within the program",
         [this] {
             WriteAll(Entry(), "[Desktop Entry]\nExec=/bin/x\0"s + std::string(600, 'y') + "\n");
             return true;
         },
         HOST_RUN_KEY_NOT_FOUND},
        {"a NUL after the program",
         [this] {
             WriteAll(Entry(), "[Desktop Entry]\nExec=/bin/Norvane\0 --evil\n"s);
             return true;
         },
         HOST_RUN_KEY_NOT_FOUND},
    };
    for (const Case &stCase : vCases) {
        SCOPED_TRACE(stCase.pscWhat);
        ASSERT_TRUE(stCase.fnMake());
        int32_t iResult = -1;
        std::string strGot;
        {
            const FifoRescue stRescue(Entry());
            strGot = Get(kName, &iResult);
        }
        EXPECT_EQ(stCase.iResult, iResult);
        EXPECT_EQ("", strGot);
        ASSERT_EQ(0, remove(Entry().c_str()));
    }
    // A regular file there again is read as before.
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/Norvane"));
    EXPECT_EQ("/bin/Norvane", Get(kName));
}

TEST_F(RunKeyTest, ABufferTooSmallStaysEmpty) {
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "/bin/x"));
    char acExact[7];
    EXPECT_EQ(HOST_RUN_KEY_OK, HostRunValueGet(kName, acExact, sizeof(acExact)));
    EXPECT_STREQ("/bin/x", acExact);
    char acShort[6] = "full";
    EXPECT_EQ(HOST_RUN_KEY_MORE_DATA, HostRunValueGet(kName, acShort, sizeof(acShort)));
    EXPECT_STREQ("", acShort);
}

TEST_F(RunKeyTest, BadArgumentsAreRefusedAndWriteNothing) {
    char acBuf[16];
    const std::vector<std::pair<const char *, int32_t>> vCases = {
        {"set, null name", HostRunValueSet(nullptr, "/x")},
        {"set, empty name", HostRunValueSet("", "/x")},
        {"set, name with a folder", HostRunValueSet("a/b", "/x")},
        {"set, null program", HostRunValueSet(kName, nullptr)},
        {"set, relative program", HostRunValueSet(kName, "bin/Norvane")},
        {"set, program with a line break", HostRunValueSet(kName, "/bin/a\nExec=/bin/evil")},
        {"set, program not UTF-8", HostRunValueSet(kName, "/bin/\xff\xfe")},
        {"set, name with a line break", HostRunValueSet("a\nb", "/x")},
        {"remove, null name", HostRunValueRemove(nullptr)},
        {"remove, name with a folder", HostRunValueRemove("/Norvane")},
        {"get, null buffer", HostRunValueGet(kName, nullptr, 16)},
        {"get, no room", HostRunValueGet(kName, acBuf, 0)},
        {"get, empty name", HostRunValueGet("", acBuf, 16)},
    };
    for (const auto &stCase : vCases) {
        EXPECT_EQ(HOST_RUN_KEY_INVALID, stCase.second) << stCase.first;
    }
    EXPECT_NE(0, access(m_strConfig.c_str(), F_OK));
}

// A folder that cannot be made (a plain file in its place) is reported, not crashed on.
TEST_F(RunKeyTest, AFolderThatCannotBeMadeIsReported) {
    WriteAll(m_strConfig, "not a folder");
    EXPECT_EQ(HOST_RUN_KEY_IO, HostRunValueSet(kName, "/bin/Norvane"));
    EXPECT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    int32_t iResult = -1;
    (void)Get(kName, &iResult);
    EXPECT_NE(HOST_RUN_KEY_OK, iResult);
}

}  // namespace
