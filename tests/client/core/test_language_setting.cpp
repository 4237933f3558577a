// The language file of the current language: which file a load opens, the fallback to Simplified
// Chinese, keys with and without the leading "/", and the nine shared texts.
#include <gtest/gtest.h>

#include <QString>

#include "client/common/language_fixture.h"
#include "client/core/language_setting.h"
#include "common/client_log.h"
#include "common/temp_dir.h"

namespace {

// Checks LanguageSetting::load against language files that WriteLanguageFile writes into a fresh
// temporary folder for each test. Load returns 1 in every case shown, and currentLanguage keeps
// the requested id even when the texts come from the 2052 file. After that, text and globalTexts
// read only what the last load found. LanguageSetting is one shared instance, so each test loads
// before it reads, and one test proves that texts from an earlier load do not survive a load that
// finds no file. Each ClientLogSince is made right before the load whose log lines it checks.
const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("langset"));

// The nine shared keys, in the same order as GlobalTextsOf lists the GlobalTexts fields.
// kGlobalKeys[i] therefore names the key whose text sits at index i, and the loop in
// SecondLoadReplacesTheFileAndTheNineSharedTexts depends on that pairing.
const char *const kGlobalKeys[] = {
    "GLOBAL/APPLICATION_NAME", "GLOBAL/NOTICE", "GLOBAL/ERROR",
    "GLOBAL/WARNING",          "GLOBAL/OK",     "GLOBAL/CANCEL",
    "GLOBAL/SAVEAS",           "GLOBAL/OPENAS", "GLOBAL/OVERTIMEERROR",
};

// Flattens GlobalTexts into a vector so that tests can compare all nine fields by index. A new
// field must go here and into kGlobalKeys at the same place.
QVector<QString> GlobalTextsOf(const GlobalTexts &stTexts) {
    return {stTexts.applicationName, stTexts.notice, stTexts.error,
            stTexts.warning,         stTexts.ok,     stTexts.cancel,
            stTexts.saveAs,          stTexts.openAs, stTexts.overtimeError};
}

// Every shared text and one window text, each tagged with the language.
QVector<QPair<QString, QString>> Entries(const QString &strTag) {
    QVector<QPair<QString, QString>> vecEntries;
    for (const char *pscKey : kGlobalKeys) {
        // Each text is the tag followed by its own key, so "en" and GLOBAL/OK give "enGLOBAL/OK".
        // A test can then tell from a text both which file and which key it came from.
        vecEntries.append({QString::fromLatin1(pscKey), strTag + QString::fromLatin1(pscKey)});
    }
    // Appended last so that removeLast in SecondLoadReplacesTheFileAndTheNineSharedTexts drops
    // exactly this window text and no shared one.
    vecEntries.append({QStringLiteral("UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN"),
                       strTag + QStringLiteral(" old client")});
    return vecEntries;
}

class LanguageSettingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own folder, so one test's language files never reach another.
        ASSERT_TRUE(m_stDir.Create("langdir"));
        // Ends with "/" because Path and the expected log lines join file names straight onto it.
        m_strAppDir = QString::fromStdString(m_stDir.Dir()) + QStringLiteral("/");
    }
    std::string Path(const char *pscRelative) const {
        return m_strAppDir.toStdString() + pscRelative;
    }

    TempDir m_stDir;
    QString m_strAppDir;
    // The singleton outlives every test, so whatever one load put there stays until the next load.
    LanguageSetting *m_pstLang = LanguageSetting::instance();
};

TEST_F(LanguageSettingTest, InstalledLanguageIsOpenedAndTheFindingLogged) {
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033, Entries(QStringLiteral("en"))));
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 2052, Entries(QStringLiteral("简体"))));
    ClientLogSince stLog;

    // With both files present, the 1033 file is opened directly, and the log line quotes its full
    // path.
    EXPECT_EQ(1, m_pstLang->load(1033, m_strAppDir));

    EXPECT_EQ(1033, m_pstLang->currentLanguage());
    EXPECT_EQ(QStringLiteral("en old client"),
              m_pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN")));
    EXPECT_TRUE(stLog.HasLine("UI", "INFO",
                              "[Initialize language setting][" +
                                  Path("language/1033/l_UILabel.ini") +
                                  "   languageSetting file is exit!]"));
}

// Only the 2052 file exists. The texts come from it, while the requested 1033 stays the current
// language.
TEST_F(LanguageSettingTest, MissingLanguageFallsBackToSimplifiedChineseAndKeepsTheRequestedId) {
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 2052, Entries(QStringLiteral("简体"))));
    ClientLogSince stLog;

    EXPECT_EQ(1, m_pstLang->load(1033, m_strAppDir));

    EXPECT_EQ(1033, m_pstLang->currentLanguage());
    EXPECT_EQ(QStringLiteral("简体 old client"),
              m_pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN")));
    EXPECT_EQ(QStringLiteral("简体GLOBAL/OK"), m_pstLang->globalTexts().ok);
    EXPECT_TRUE(stLog.HasLine("UI", "INFO",
                              "[Initialize language setting][" +
                                  Path("language/1033/l_UILabel.ini") +
                                  "   languageSetting file not exist]"));
    // The "file2 not exist" line belongs to the case where the 2052 file is missing as well, so it
    // must not appear when the fallback found its file.
    EXPECT_FALSE(stLog.Has("file2 not exist"));
}

TEST_F(LanguageSettingTest, KeyWithAndWithoutLeadingSlashNamesTheSameEntry) {
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 2052, Entries(QStringLiteral("zh"))));
    m_pstLang->load(2052, m_strAppDir);

    const QString strWith = m_pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN"));
    EXPECT_EQ(QStringLiteral("zh old client"), strWith);
    EXPECT_EQ(strWith, m_pstLang->text(QStringLiteral("UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN")));
    // An unknown key gives an empty text, not the key and not an earlier value.
    EXPECT_EQ(QString(), m_pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_NO_SUCH_ENTRY")));
}

TEST_F(LanguageSettingTest, SecondLoadReplacesTheFileAndTheNineSharedTexts) {
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 1033, Entries(QStringLiteral("en:"))));
    auto vecChinese = Entries(QStringLiteral("zh:"));
    vecChinese.removeLast();  // the window text only English has
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 2052, vecChinese));

    m_pstLang->load(1033, m_strAppDir);
    const QVector<QString> vecEnglish = GlobalTextsOf(m_pstLang->globalTexts());
    m_pstLang->load(2052, m_strAppDir);
    const QVector<QString> vecNow = GlobalTextsOf(m_pstLang->globalTexts());

    for (int i = 0; i < vecNow.size(); ++i) {
        SCOPED_TRACE(kGlobalKeys[i]);
        EXPECT_EQ(QStringLiteral("en:") + QString::fromLatin1(kGlobalKeys[i]), vecEnglish[i]);
        EXPECT_EQ(QStringLiteral("zh:") + QString::fromLatin1(kGlobalKeys[i]), vecNow[i]);
    }
    EXPECT_EQ(2052, m_pstLang->currentLanguage());
    // The English-only window text is gone after loading 2052, so the second load replaced the
    // entries instead of adding to the first ones.
    EXPECT_EQ(QString(), m_pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN")));
}

TEST_F(LanguageSettingTest, WithoutAnyLanguageFileEveryTextIsEmpty) {
    // Texts of an earlier load must not survive a load that finds nothing.
    ASSERT_TRUE(WriteLanguageFile(m_strAppDir, 2052, Entries(QStringLiteral("zh"))));
    m_pstLang->load(2052, m_strAppDir);
    TempDir stEmpty("langnone");
    const QString strEmptyDir = QString::fromStdString(stEmpty.Dir()) + QStringLiteral("/");
    ClientLogSince stLog;

    // No file for 1041 and no 2052 fallback in this folder, yet load still returns 1 and records
    // 1041.
    EXPECT_EQ(1, m_pstLang->load(1041, strEmptyDir));

    EXPECT_EQ(1041, m_pstLang->currentLanguage());
    EXPECT_EQ(QString(), m_pstLang->text(QStringLiteral("/UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN")));
    for (const QString &strText : GlobalTextsOf(m_pstLang->globalTexts())) {
        EXPECT_EQ(QString(), strText);
    }
    // The path logged here is that of the 2052 fallback file, the second file tried.
    EXPECT_TRUE(
        stLog.HasLine("UI", "INFO",
                      "[Initialize language setting][" + stEmpty.Dir() +
                          "/language/2052/l_UILabel.ini    languageSetting file2 not exist]"));
}

TEST_F(LanguageSettingTest, KeyEchoLanguageNamesTheKeyEachTextCameFrom) {
    // The written texts are their own keys with a leading "/", so a lookup without the slash still
    // returns the slashed form.
    ASSERT_TRUE(WriteKeyEchoLanguage(m_strAppDir, 1033));
    m_pstLang->load(1033, m_strAppDir);
    EXPECT_EQ(QStringLiteral("/UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN"),
              m_pstLang->text(QStringLiteral("UI_MAIN/UI_MAIN_OLD_CLIENT_OPEN")));
    EXPECT_EQ(QStringLiteral("/GLOBAL/OVERTIMEERROR"), m_pstLang->globalTexts().overtimeError);
}

}  // namespace
