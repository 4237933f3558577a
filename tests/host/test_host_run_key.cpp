#include "host/host_run_key.h"

#include <filesystem>
#include <string>

#include <QSettings>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "common/env_guard.h"
#include "common/file_text.h"
#include "common/temp_dir.h"
#include "host/host_errno.h"

namespace {

constexpr char kName[] = "Norvane";

// The store in a file of the test's own folder, the seam pointing at it for the test's life.
class RunKeyTest : public TempDirTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(TempDirTest::SetUp());
        m_strFile = Path("run.ini");
        HostRunKeyFileSet(m_strFile.c_str());
    }
    void TearDown() override { HostRunKeyFileSet(nullptr); }

    static std::string Get(const char *pscName, int32_t *piResult = nullptr) {
        char acBuf[512] = "untouched";
        const int32_t iResult = HostRunValueGet(pscName, acBuf, sizeof(acBuf));
        if (piResult != nullptr) {
            *piResult = iResult;
        }
        return acBuf;
    }
    // The file as any reader of Qt's INI format sees it: the values of the key's group.
    QStringList GroupKeys() const {
        QSettings stFile(QString::fromStdString(m_strFile), QSettings::IniFormat);
        stFile.setIniCodec("UTF-8");
        stFile.beginGroup(QStringLiteral(HOST_RUN_KEY_PATH));
        return stFile.childKeys();
    }
    QString GroupValue(const char *pscName) const {
        QSettings stFile(QString::fromStdString(m_strFile), QSettings::IniFormat);
        stFile.setIniCodec("UTF-8");
        stFile.beginGroup(QStringLiteral(HOST_RUN_KEY_PATH));
        return stFile.value(QString::fromUtf8(pscName)).toString();
    }

    std::string m_strFile;
};

// Whatever the command holds comes back as it was set, and sits in the key's group of the file.
TEST_F(RunKeyTest, ACommandIsKeptAsSetUnderTheKeyPath) {
    const char *const kCommands[] = {
        "\\home\\user\\norvane\\bin\\Norvane",
        "C:\\Program Files\\Norvane\\Norvane.exe",
        "\\opt\\a,b;c=d\\\"quoted\"\\Norvane",
        "\\home\\用户\\客户端\\Norvane",
        "",
    };
    for (const char *pscCommand : kCommands) {
        SCOPED_TRACE(pscCommand);
        ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, pscCommand));
        EXPECT_EQ(pscCommand, Get(kName));
        EXPECT_EQ(QStringList{QString::fromLatin1(kName)}, GroupKeys());
        EXPECT_EQ(QString::fromUtf8(pscCommand), GroupValue(kName));
    }
}

TEST_F(RunKeyTest, RemovingTakesOnlyThatValueAndKeepsTheRestOfTheFile) {
    {
        QSettings stFile(QString::fromStdString(m_strFile), QSettings::IniFormat);
        stFile.setValue(QStringLiteral("Other/setting"), QStringLiteral("kept"));
        stFile.setValue(QStringLiteral(HOST_RUN_KEY_PATH "/Neighbour"), QStringLiteral("\\bin\\n"));
    }
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "\\bin\\Norvane"));
    EXPECT_EQ((QStringList{QStringLiteral("Neighbour"), QString::fromLatin1(kName)}), GroupKeys());

    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    int32_t iResult = -1;
    EXPECT_EQ("", Get(kName, &iResult));
    EXPECT_EQ(HOST_RUN_KEY_NOT_FOUND, iResult);
    EXPECT_EQ(QStringList{QStringLiteral("Neighbour")}, GroupKeys());
    QSettings stFile(QString::fromStdString(m_strFile), QSettings::IniFormat);
    EXPECT_EQ(QStringLiteral("kept"), stFile.value(QStringLiteral("Other/setting")).toString());

    // Set again after the removal: back in place.
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "\\bin\\Norvane"));
    EXPECT_EQ("\\bin\\Norvane", Get(kName));
}

// A value that is not there is no failure, and its removal writes nothing.
TEST_F(RunKeyTest, RemovingAMissingValueSucceedsWithoutWriting) {
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    EXPECT_FALSE(std::filesystem::exists(m_strFile));

    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet("Another", "\\bin\\another"));
    const std::string strBefore = ReadAll(m_strFile);
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    EXPECT_EQ(strBefore, ReadAll(m_strFile));
    EXPECT_EQ("\\bin\\another", Get("Another"));
}

TEST_F(RunKeyTest, ABufferTooSmallIsLeftEmpty) {
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "\\bin\\x"));
    char acExact[7] = "abcdef";
    EXPECT_EQ(HOST_RUN_KEY_OK, HostRunValueGet(kName, acExact, sizeof(acExact)));
    EXPECT_STREQ("\\bin\\x", acExact);
    char acShort[6] = "abcde";
    EXPECT_EQ(HOST_RUN_KEY_MORE_DATA, HostRunValueGet(kName, acShort, sizeof(acShort)));
    EXPECT_STREQ("", acShort);
    EXPECT_EQ(static_cast<uint32_t>(HOST_RUN_KEY_MORE_DATA), HostLastErrorGet());
}

TEST_F(RunKeyTest, UnusableArgumentsAreRefusedWithoutTouchingTheFile) {
    char acBuf[16];
    const struct {
        const char *pscCase;
        int32_t (*pfnCall)(char *);
    } kCases[] = {
        {"set, null name", [](char *) { return HostRunValueSet(nullptr, "x"); }},
        {"set, empty name", [](char *) { return HostRunValueSet("", "x"); }},
        {"set, name with a group", [](char *) { return HostRunValueSet("a/b", "x"); }},
        {"set, null command", [](char *) { return HostRunValueSet(kName, nullptr); }},
        {"remove, null name", [](char *) { return HostRunValueRemove(nullptr); }},
        {"remove, name with a group", [](char *) { return HostRunValueRemove("/Norvane"); }},
        {"get, null buffer", [](char *) { return HostRunValueGet(kName, nullptr, 16); }},
        {"get, no room", [](char *pscBuf) { return HostRunValueGet(kName, pscBuf, 0); }},
        {"get, empty name", [](char *pscBuf) { return HostRunValueGet("", pscBuf, 16); }},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.pscCase);
        HostLastErrorSet(0);
        EXPECT_EQ(HOST_RUN_KEY_INVALID, stCase.pfnCall(acBuf));
        EXPECT_EQ(static_cast<uint32_t>(HOST_RUN_KEY_INVALID), HostLastErrorGet());
    }
    EXPECT_FALSE(std::filesystem::exists(m_strFile));
}

TEST_F(RunKeyTest, AFileThatCannotBeWrittenFails) {
    // Its folder is a plain file.
    WriteAll(Path("plain"), "x");
    const std::string strFile = Path("plain") + "/run.ini";
    HostRunKeyFileSet(strFile.c_str());
    EXPECT_EQ(HOST_RUN_KEY_IO, HostRunValueSet(kName, "\\bin\\Norvane"));
    EXPECT_EQ(static_cast<uint32_t>(HOST_RUN_KEY_IO), HostLastErrorGet());
    EXPECT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    EXPECT_EQ("x", ReadAll(Path("plain")));
}

// Without the seam the file lives in the client's folder below the application-data folder.
TEST_F(RunKeyTest, TheDefaultFileIsInTheClientFolderOfTheApplicationData) {
    HostRunKeyFileSet(nullptr);
    const std::string strAppData = Path("appdata");
    std::filesystem::create_directories(strAppData);
    const EnvGuard stAppData("APPDATA", strAppData.c_str());

    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueSet(kName, "\\bin\\Norvane"));
    EXPECT_EQ("\\bin\\Norvane", Get(kName));
    m_strFile = strAppData + "/Norvane/run_key.ini";
    EXPECT_EQ(QStringLiteral("\\bin\\Norvane"), GroupValue(kName));
    ASSERT_EQ(HOST_RUN_KEY_OK, HostRunValueRemove(kName));
    EXPECT_TRUE(GroupKeys().isEmpty());
    // Nothing else was written in the application-data folder.
    size_t uvEntries = 0;
    for (const auto &stEntry : std::filesystem::recursive_directory_iterator(strAppData)) {
        (void)stEntry;
        ++uvEntries;
    }
    EXPECT_EQ(2u, uvEntries);
}

}  // namespace
