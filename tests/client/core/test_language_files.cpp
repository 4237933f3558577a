// The language files shipped beside the programs: a text in every language for every key the
// client's code looks up (the keys written in its sources and every reply-code key), the same
// keys in each file, and the language index naming them.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

#include "client/common/language_fixture.h"
#include "client/core/language_setting.h"
#include "client/core/uicontext.h"
#include "client/core/util.h"
#include "common/client_log.h"
#include "servicelink/msg_keys.h"

namespace {

const ::testing::Environment *const g_pstLog =
    ::testing::AddGlobalTestEnvironment(new ClientLogEnv("langfiles"));

const int kShippedLanguages[] = {1033, 2052};

// Every text key ("/SECTION/ENTRY", the "/" optional) written as a literal in the sources of the
// client and the updater.
QSet<QString> KeysInSources() {
    const QRegularExpression stKey(
        QStringLiteral("\"/?((?:GLOBAL|UI_[A-Z0-9_]+|RETURN_[A-Z_]+)/[A-Za-z0-9_]+)\""));
    QSet<QString> setKeys;
    for (const char *pscFolder : {"client", "updater"}) {
        QDirIterator stIt(QStringLiteral(NORVANE_SOURCE_DIR "/") + QLatin1String(pscFolder),
                          {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                          QDirIterator::Subdirectories);
        while (stIt.hasNext()) {
            QFile stFile(stIt.next());
            if (!stFile.open(QIODevice::ReadOnly)) {
                ADD_FAILURE() << "cannot read " << stFile.fileName().toStdString();
                continue;
            }
            const QString strText = QString::fromUtf8(stFile.readAll());
            for (auto stMatch = stKey.globalMatch(strText); stMatch.hasNext();) {
                setKeys.insert(stMatch.next().captured(1));
            }
        }
    }
    return setKeys;
}

// The reply-code keys of the service link, which reach LanguageSetting::text at run time.
QSet<QString> ReplyKeys() {
    QSet<QString> setKeys{QString::fromLatin1(MSG_KEY_DEFAULT).mid(1)};
    for (const char *pscKey : MsgCodeKeyTable) {
        if (pscKey != nullptr) {
            setKeys.insert(QString::fromLatin1(pscKey).mid(1));
        }
    }
    return setKeys;
}

TEST(LanguageFilesTest, EveryKeyTheClientLooksUpHasATextInEveryLanguage) {
    QSet<QString> setKeys = KeysInSources();
    // The scan must see the code's own lookups, or it would pass by finding nothing.
    ASSERT_TRUE(setKeys.contains(QStringLiteral("GLOBAL/OVERTIMEERROR")));
    setKeys.unite(ReplyKeys());

    for (const int iLcid : kShippedLanguages) {
        SCOPED_TRACE(iLcid);
        ASSERT_TRUE(QFile::exists(LanguageFilePath(ProgramDir(), iLcid)));
        LanguageSetting::instance()->load(iLcid, ProgramDir());
        QStringList stMissing;
        for (const QString &strKey : setKeys) {
            if (LanguageSetting::instance()->text(QStringLiteral("/") + strKey).isEmpty()) {
                stMissing.append(strKey);
            }
        }
        stMissing.sort();
        EXPECT_TRUE(stMissing.isEmpty()) << "no text for: " << stMissing.join(' ').toStdString();
    }
}

TEST(LanguageFilesTest, EveryLanguageHoldsTheSameKeysEachWithAText) {
    const QStringList stEnglish = LanguageFileKeys(LanguageFilePath(ProgramDir(), 1033));
    ASSERT_FALSE(stEnglish.isEmpty());
    for (const int iLcid : kShippedLanguages) {
        SCOPED_TRACE(iLcid);
        const QStringList stKeys = LanguageFileKeys(LanguageFilePath(ProgramDir(), iLcid));
        EXPECT_EQ(QSet<QString>(stEnglish.begin(), stEnglish.end()),
                  QSet<QString>(stKeys.begin(), stKeys.end()));
        // An unquoted "," turns a text into a list, which reads as the empty text.
        LanguageSetting::instance()->load(iLcid, ProgramDir());
        for (const QString &strKey : stKeys) {
            EXPECT_FALSE(LanguageSetting::instance()->text(strKey).isEmpty())
                << strKey.toStdString();
        }
    }
}

TEST(LanguageFilesTest, SimplifiedChineseSharedTextsAreChinese) {
    LanguageSetting::instance()->load(2052, ProgramDir());
    const GlobalTexts stTexts = LanguageSetting::instance()->globalTexts();
    const QRegularExpression stIdeograph(QStringLiteral("[\u4e00-\u9fa5]"));
    for (const QString &strText : {stTexts.notice, stTexts.error, stTexts.warning, stTexts.ok,
                                   stTexts.cancel, stTexts.overtimeError}) {
        EXPECT_TRUE(strText.contains(stIdeograph)) << strText.toStdString();
    }
}

TEST(LanguageFilesTest, LanguageIndexNamesTheShippedLanguages) {
    UIContext::instance()->setAppDir(ProgramDir());
    for (const int iLcid : kShippedLanguages) {
        EXPECT_TRUE(Util::isLanguageAvailable(iLcid)) << iLcid;
    }
    EXPECT_FALSE(Util::isLanguageAvailable(1041));
}

}  // namespace
