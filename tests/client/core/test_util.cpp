// The shared helpers of the windows: validators, text and number rules, the version comparison,
// the installed-language test, the recursive file listing and the log folder.
#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegExpValidator>
#include <QSet>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "client/common/qt_app.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "common/client_log.h"
#include "common/env_guard.h"
#include "common/temp_dir.h"

namespace {

// gtest takes ownership of each registered environment. These globals exist only so that
// registration runs at static initialisation. The log environment captures the client log for
// ClientLogSince, and the Qt environment provides the application that widgets and key events
// need.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("util"));
const ::testing::Environment *const g_pstApp = ::testing::AddGlobalTestEnvironment(new QtAppEnv);

namespace fs = std::filesystem;

// Builds a text of one character repeated, for the length-limit cases.
QString Repeat(const char *pscText, int iCount) {
    return QString::fromUtf8(pscText).repeated(iCount);
}

// ---- Validators ------------------------------------------------------------------------------

enum class Guard { NoChinese, ProfileName, PasswordChars };

struct ValidatorCase {
    Guard eGuard;
    QString strText;
    bool bAccepted;
};

// Maps a case's Guard to the Util setter that installs that validator on the edit.
void Install(Guard eGuard, QLineEdit *pstEdit) {
    switch (eGuard) {
        case Guard::NoChinese:
            Util::setNoChineseValidator(pstEdit);
            break;
        case Guard::ProfileName:
            Util::setProfileNameValidator(pstEdit);
            break;
        case Guard::PasswordChars:
            Util::setPasswordCharsValidator(pstEdit);
            break;
    }
}

// Each case validates the whole text with the cursor at its end; only Acceptable counts as
// accepted, and Intermediate or Invalid count as refused. The cases set the limits: 127 characters
// pass and 128 fail for every guard. ProfileName takes letters, digits, '_', '.' and Chinese, but
// not a space, '-', '/' or kana. PasswordChars takes the listed punctuation but not a space, '-'
// or a non-ASCII letter.
TEST(UtilValidatorTest, EachValidatorAcceptsAndRefusesWholeTexts) {
    const ValidatorCase kCases[] = {
        {Guard::NoChinese, QString(), true},
        {Guard::NoChinese, QStringLiteral("p@ss w0rd!-/"), true},
        {Guard::NoChinese, Repeat("a", 127), true},
        {Guard::NoChinese, Repeat("a", 128), false},
        {Guard::NoChinese, QStringLiteral("ab中"), false},
        {Guard::NoChinese, QStringLiteral("\u9fa5"), false},
        {Guard::NoChinese, QStringLiteral("かな"), true},  // kana lie outside the range
        {Guard::NoChinese, QStringLiteral("ＡＢ"), true},  // so do full-width letters
        {Guard::ProfileName, QString(), true},
        {Guard::ProfileName, QStringLiteral("Office_vpn.2"), true},
        {Guard::ProfileName, QStringLiteral("办公室"), true},
        {Guard::ProfileName, Repeat("n", 127), true},
        {Guard::ProfileName, Repeat("n", 128), false},
        {Guard::ProfileName, QStringLiteral("my vpn"), false},
        {Guard::ProfileName, QStringLiteral("my-vpn"), false},
        {Guard::ProfileName, QStringLiteral("a/b"), false},
        {Guard::ProfileName, QStringLiteral("かな"), false},
        {Guard::PasswordChars, QStringLiteral("Abc9!@#$%^&*()<>?~_:"), true},
        {Guard::PasswordChars, QStringLiteral("a b"), false},
        {Guard::PasswordChars, QStringLiteral("a-b"), false},
        {Guard::PasswordChars, QStringLiteral("é"), false},
        {Guard::PasswordChars, Repeat("x", 128), false},
    };
    for (const ValidatorCase &stCase : kCases) {
        SCOPED_TRACE(stCase.strText.toStdString());
        // A fresh edit per case keeps one case's validator from affecting the next.
        QLineEdit stEdit;
        Install(stCase.eGuard, &stEdit);
        ASSERT_NE(nullptr, stEdit.validator());
        QString strText = stCase.strText;
        int iPos = strText.size();
        const QValidator::State eState = stEdit.validator()->validate(strText, iPos);
        EXPECT_EQ(stCase.bAccepted, eState == QValidator::Acceptable) << eState;
    }
}

// The ideograph comes as a single key event between typed letters. The validator drops it while
// the letters on each side still land, giving "pass".
TEST(UtilValidatorTest, TypedIdeographsNeverReachAGuardedEdit) {
    QLineEdit stEdit;
    Util::setNoChineseValidator(&stEdit);
    QTest::keyClicks(&stEdit, QStringLiteral("pa"));
    // An input method's ideograph arrives as a key event carrying the text.
    QKeyEvent stIdeograph(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QStringLiteral("中"));
    QApplication::sendEvent(&stEdit, &stIdeograph);
    QTest::keyClicks(&stEdit, QStringLiteral("ss"));
    EXPECT_EQ(QStringLiteral("pass"), stEdit.text());
}

// The validator is parented to the edit, so deleting the edit deletes it too; the QPointer then
// turns null.
TEST(UtilValidatorTest, TheEditOwnsItsValidator) {
    auto pstEdit = std::make_unique<QLineEdit>();
    Util::setProfileNameValidator(pstEdit.get());
    const QPointer<const QValidator> pstValidator = pstEdit->validator();
    ASSERT_FALSE(pstValidator.isNull());
    pstEdit.reset();
    EXPECT_TRUE(pstValidator.isNull());
}

// ---- Text and number helpers -----------------------------------------------------------------

TEST(UtilTextTest, AddressSplitsAtTheLastColon) {
    const struct {
        QString strAddress, strHost, strPort;
    } kCases[] = {
        {QStringLiteral("10.0.0.1:443"), QStringLiteral("10.0.0.1"), QStringLiteral("443")},
        {QStringLiteral("gateway.test"), QStringLiteral("gateway.test"),
         QStringLiteral("gateway.test")},
        {QStringLiteral("[fe80::1]:8443"), QStringLiteral("[fe80::1]"), QStringLiteral("8443")},
        {QStringLiteral("Https:proxy.test"), QStringLiteral("Https"), QStringLiteral("proxy.test")},
        {QString(), QString(), QString()},
    };
    for (const auto &stCase : kCases) {
        SCOPED_TRACE(stCase.strAddress.toStdString());
        EXPECT_EQ(stCase.strHost, Util::hostOfAddress(stCase.strAddress));
        EXPECT_EQ(stCase.strPort, Util::portOfAddress(stCase.strAddress));
    }
}

// versionWithoutBuild and leftOfLastDot drop the part after the last dot and keep a text with no
// dot whole. lastDotNumber reads the last part as a number, giving 0 when it is not one.
TEST(UtilTextTest, VersionAndDotRules) {
    EXPECT_EQ(QStringLiteral("1.2.3"), Util::versionWithoutBuild(QStringLiteral("1.2.3.4")));
    EXPECT_EQ(QStringLiteral("7"), Util::versionWithoutBuild(QStringLiteral("7")));
    EXPECT_EQ(QStringLiteral("a.b"), Util::leftOfLastDot(QStringLiteral("a.b.c")));
    EXPECT_EQ(45, Util::lastDotNumber(QStringLiteral("1.2.3.45")));
    EXPECT_EQ(17, Util::lastDotNumber(QStringLiteral("17")));
    EXPECT_EQ(0, Util::lastDotNumber(QStringLiteral("1.2.x")));
    // The profile file name is the profile name with ".ini" appended.
    EXPECT_EQ(QStringLiteral("办公室.ini"), Util::toProfileFileName(QStringLiteral("办公室")));
}

// Only the first dot-separated part is touched. 230 and 224 become 223, while 0, negative and
// non-numeric parts become 1. An empty first part or an empty text stays as it is, and a lone
// number like "300" is clamped too.
TEST(UtilTextTest, FirstOctetIsHeldToOneToTwoHundredTwentyThree) {
    const struct {
        const char *pscIn, *pscOut;
    } kCases[] = {
        {"230.1.2.3", "223.1.2.3"},
        {"224.0.0.1", "223.0.0.1"},
        {"223.1.1.1", "223.1.1.1"},
        {"10.1.2.3", "10.1.2.3"},
        {"0.1.2.3", "1.1.2.3"},
        {"-5.1.1.1", "1.1.1.1"},
        {"x.1.2.3", "1.1.2.3"},
        {".1.2.3", ".1.2.3"},
        {"300", "223"},
        {"", ""},
    };
    for (const auto &stCase : kCases) {
        EXPECT_EQ(QString::fromLatin1(stCase.pscOut),
                  Util::clampFirstOctet(QString::fromLatin1(stCase.pscIn)))
            << stCase.pscIn;
    }
}

// 0 passes through unchanged. (unsigned)-1 is 4294967295, above 65535, so it becomes 443 like
// 65536.
TEST(UtilTextTest, PortsAboveTheRangeBecomeTheHttpsPort) {
    EXPECT_EQ(65535u, Util::validPort(65535));
    EXPECT_EQ(443u, Util::validPort(65536));
    EXPECT_EQ(0u, Util::validPort(0));
    EXPECT_EQ(443u, Util::validPort(static_cast<unsigned int>(-1)));
}

// Each 汉 is three UTF-8 bytes, so ten make 30. The limit is inclusive: 29 fails and 30 passes.
TEST(UtilTextTest, Utf8LengthCountsBytesNotCharacters) {
    const QString strTen = Repeat("汉", 10);  // 30 bytes
    EXPECT_FALSE(Util::utf8LengthWithin(strTen, 29));
    EXPECT_TRUE(Util::utf8LengthWithin(strTen, 30));
    EXPECT_TRUE(Util::utf8LengthWithin(QString(), 0));
}

// listContains is case-sensitive, and an empty list never contains anything. containsPair needs
// both halves at one index; in the last case "a" is at index 0 but "y" is at 1.
TEST(UtilTextTest, ListsCompareExactly) {
    const QStringList stList{QStringLiteral("a"), QStringLiteral("B")};
    EXPECT_TRUE(Util::listContains(stList, QStringLiteral("B")));
    EXPECT_FALSE(Util::listContains(stList, QStringLiteral("b")));
    EXPECT_FALSE(Util::listContains(QStringList(), QString()));

    const QStringList stAddresses{QStringLiteral("10.0.0.0"), QStringLiteral("10.0.0.0")};
    const QStringList stMasks{QStringLiteral("255.0.0.0"), QStringLiteral("255.255.0.0")};
    EXPECT_TRUE(Util::containsPair(stAddresses, stMasks, QStringLiteral("10.0.0.0"),
                                   QStringLiteral("255.255.0.0")));
    // Both halves must sit at one index.
    EXPECT_FALSE(Util::containsPair(stAddresses, stMasks, QStringLiteral("10.0.0.0"),
                                    QStringLiteral("255.255.255.0")));
    EXPECT_FALSE(Util::containsPair({QStringLiteral("a"), QStringLiteral("b")},
                                    {QStringLiteral("x"), QStringLiteral("y")}, QStringLiteral("a"),
                                    QStringLiteral("y")));
}

// setErrorStyle writes this exact stylesheet. clearErrorStyle empties the whole stylesheet, so any
// other style on the edit is lost as well.
TEST(UtilTextTest, ErrorStyleIsARedBorderAndClearedWhole) {
    QLineEdit stEdit;
    Util::setErrorStyle(&stEdit);
    EXPECT_EQ(QStringLiteral("border:1px solid #e1e0e0;border-color: rgb(255, 0, 0);"),
              stEdit.styleSheet());
    Util::clearErrorStyle(&stEdit);
    EXPECT_EQ(QString(), stEdit.styleSheet());
}

// ---- Version comparison ----------------------------------------------------------------------

TEST(UtilVersionTest, FourNumbersCompareNumericallyFromTheLeft) {
    const struct {
        const char *pscNew, *pscOld;
        bool bNewer;
    } kCases[] = {
        {"1.2.3.10", "1.2.3.9", true},  // numeric, not textual
        {"1.2.3.4", "1.10.0.0", false},  {"1.2.3.4", "1.2.3.4", false},
        {"1.2.3", "1.2.2.9", false},      // three parts
        {"1.2.3.4.5", "1.2.3.4", false},  // five
        {"1.2..3.4", "1.2.3.3", true},    // the empty part is dropped
        {"x.0.0.1", "0.0.0.0", true},     // a part that is no number counts as 0
    };
    for (const auto &stCase : kCases) {
        EXPECT_EQ(stCase.bNewer, Util::compareVersion(QString::fromLatin1(stCase.pscNew),
                                                      QString::fromLatin1(stCase.pscOld)))
            << stCase.pscNew << " vs " << stCase.pscOld;
    }
}

// The deciding part is logged at INFO under UI, old first as 9 and then new as 10. Equal versions
// have no deciding part and log no "[Downloading]" line.
TEST(UtilVersionTest, TheDecidingPartIsLoggedAndEqualVersionsLogNothing) {
    ClientLogSince stLog;
    Util::compareVersion(QStringLiteral("1.2.3.10"), QStringLiteral("1.2.3.9"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Downloading][* intold is9]"));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO", "[Downloading][* intnew is10]"));

    ClientLogSince stEqual;
    Util::compareVersion(QStringLiteral("1.2.3.4"), QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(stEqual.Has("[Downloading]"));
}

// ---- Installed languages ---------------------------------------------------------------------

class UtilLanguageTest : public ::testing::Test {
protected:
    // The app dir points at a fresh temp folder with a trailing slash, so the language checks look
    // only under its language subfolder.
    void SetUp() override {
        ASSERT_TRUE(m_stDir.Create("langavail"));
        UIContext::instance()->setAppDir(QString::fromStdString(m_stDir.Dir()) +
                                         QStringLiteral("/"));
    }
    void Folder(const char *pscName) {
        fs::create_directories(m_stDir.Path("language/") + pscName);
    }
    void Index(const char *pscText) {
        fs::create_directories(m_stDir.Path("language"));
        std::ofstream(m_stDir.Path("language/language.ini")) << pscText;
    }
    TempDir m_stDir;
};

// A language needs both a language/<id> folder and an index entry whose text after the last "-" is
// not empty. A value with no "-", such as "English", counts whole. 2052 is named in the index but
// has no folder, so it fails.
TEST_F(UtilLanguageTest, ALanguageNeedsItsFolderAndANameInTheIndex) {
    EXPECT_FALSE(Util::isLanguageAvailable(1033));  // no language folder at all

    Folder("1033");
    EXPECT_FALSE(Util::isLanguageAvailable(1033));  // no index
    Index("2052=zh-Chinese\n");
    EXPECT_FALSE(Util::isLanguageAvailable(1033));  // the index lacks the key
    Index("1033=en-\n");
    EXPECT_FALSE(Util::isLanguageAvailable(1033));  // the name after the last "-" is empty
    Index("1033=English\n");
    EXPECT_TRUE(Util::isLanguageAvailable(1033));
    Index("1033=en-US-English\n2052=zh-Chinese\n");
    EXPECT_TRUE(Util::isLanguageAvailable(1033));
    EXPECT_FALSE(Util::isLanguageAvailable(2052));  // named, but no folder
}

// ---- Recursive file listing ------------------------------------------------------------------

TEST(UtilFilesTest, FilesBelowExistingFoldersAreAppendedWithoutLinksOrHiddenEntries) {
    // The tree holds three .log files in visible folders, a .txt, a .log inside a hidden folder, a
    // hidden .log and a link to x.log. Only the first three may be listed.
    TempDir stDir("listfiles");
    const std::string strA = stDir.Path("a");
    fs::create_directories(strA + "/sub/deeper");
    fs::create_directories(strA + "/.hidden");
    fs::create_directories(stDir.Path("empty"));
    for (const char *pscName :
         {"/x.log", "/sub/y.log", "/sub/deeper/w.log", "/sub/z.txt", "/.hidden/h.log", "/.h.log"}) {
        std::ofstream(strA + pscName) << "line\n";
    }
    fs::create_symlink(strA + "/x.log", strA + "/link.log");

    // Results are appended after the existing "kept". The empty, missing and empty-folder inputs
    // add nothing, and the call returns true because an existing folder was given. The set compare
    // ignores order, and the size check rules out duplicates.
    QStringList stOut{QStringLiteral("kept")};
    const QString strFolderA = QString::fromStdString(strA);
    EXPECT_TRUE(Util::listFilesRecursive({QString(), strFolderA, QStringLiteral("/no/such/folder"),
                                          QString::fromStdString(stDir.Path("empty"))},
                                         {QStringLiteral("*.log")}, stOut));

    ASSERT_FALSE(stOut.isEmpty());
    EXPECT_EQ(QStringLiteral("kept"), stOut.takeFirst());
    const QSet<QString> setExpected{strFolderA + QStringLiteral("/x.log"),
                                    strFolderA + QStringLiteral("/sub/y.log"),
                                    strFolderA + QStringLiteral("/sub/deeper/w.log")};
    EXPECT_EQ(setExpected, QSet<QString>(stOut.begin(), stOut.end()));
    EXPECT_EQ(setExpected.size(), stOut.size());
}

// An existing empty folder returns true and appends nothing. Only empty or missing folders return
// false, and the list stays unchanged.
TEST(UtilFilesTest, AnExistingEmptyFolderCountsAndMissingOnesDoNot) {
    TempDir stDir("listempty");
    QStringList stOut;
    EXPECT_TRUE(Util::listFilesRecursive({QString::fromStdString(stDir.Dir())},
                                         {QStringLiteral("*")}, stOut));
    EXPECT_TRUE(stOut.isEmpty());
    EXPECT_FALSE(Util::listFilesRecursive({QString(), QStringLiteral("/no/such/folder")},
                                          {QStringLiteral("*")}, stOut));
    EXPECT_TRUE(stOut.isEmpty());
}

// ---- Log folder and log entry ----------------------------------------------------------------

TEST(UtilLogTest, LogFolderIsTheLogWritersFolderEvenWithNonAsciiLetters) {
    // logDir is the log writer's folder: the app-data folder plus the product's log subfolder.
    const std::string strAppData = ClientLogEnv::AppData();
    EXPECT_EQ(QString::fromStdString(strAppData + "/Norvane/log"), Util::logDir());

    // A user folder with Chinese letters must come back as it is, not re-read in another code page.
    const std::string strChinese = strAppData + "/用户资料";
    fs::create_directories(strChinese);
    // EnvGuard sets APPDATA for its scope. logDir must follow the variable and return the Chinese
    // letters exactly as the UTF-8 path holds them.
    EnvGuard stEnv("APPDATA", strChinese.c_str());
    EXPECT_EQ(QString::fromUtf8((strChinese + "/Norvane/log").c_str()), Util::logDir());
}

// The % sequences are written as they stand and not treated as format directives. Arguments 0 and
// 2 show up in the log as UI and WARN.
TEST(UtilLogTest, LogTextIsWrittenLiterally) {
    ClientLogSince stLog;
    Util::log(0, 2, QStringLiteral("[Util test][100% of %s and %d stay as written]"));
    EXPECT_TRUE(stLog.HasLine("UI", "WARN", "[Util test][100% of %s and %d stay as written]"));
}

}  // namespace
