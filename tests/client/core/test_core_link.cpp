// The client core against the stand-in peers: profile names with Chinese letters stored by the
// engine (the session write hands them over in GBK and the last used connection goes in UTF-8,
// and the windows' comparison finds both again), and the start of the browser plug-in channel.
#include <gtest/gtest.h>

#include <cstring>

#include "client/core/profile_name.h"
#include "client/core/system_profile.h"
#include "client/core/text_field.h"
#include "client/core/util.h"
#include "linkup/link_fixture.h"
#include "linkup/link_up_test.h"
#include "servicelink/cfm_requests.h"
#include "standin/standin_plugin.h"

namespace {

class ProfileNameTest : public LinkUpTest {
protected:
    SystemConfig ReadSettings() {
        SystemConfig stConfig{};
        char acKey[256] = {};
        int32_t iFlag = 0;
        EXPECT_EQ(0u, CfmSystemConfigRead(acKey, &iFlag, &stConfig));
        EXPECT_EQ(1, iFlag);
        return stConfig;
    }
    // The session write of one SSL VPN connection, which is where the engine turns its name to
    // GBK.
    void WriteSession(const QString &strName) {
        SessionEntry stEntry{};
        stEntry.ConnectionType = 1;
        TextFieldSet(stEntry.ProfileName, sizeof(stEntry.ProfileName), strName);
        char acKey[256] = {};
        int32_t iFlag = 0;
        ASSERT_EQ(0u, CfmSystemConfigWriteSession(&stEntry, 1, acKey, &iFlag));
        ASSERT_EQ(1, iFlag);
    }
};

TEST_F(ProfileNameTest, ChineseSessionNameIsFoundAgainAfterTheEngineStoredItInGbk) {
    Connect();
    const QString strName = Util::toProfileFileName(QStringLiteral("北京办公室"));
    ASSERT_NO_FATAL_FAILURE(WriteSession(strName));

    const SystemConfig stConfig = ReadSettings();
    const char *pscStored = stConfig.Sessions[0].ProfileName;
    // Stored in GBK: a plain byte comparison with the shown name would miss it.
    ASSERT_NE(strName.toUtf8(),
              TextFieldBytes(pscStored, sizeof(stConfig.Sessions[0].ProfileName)));

    EXPECT_TRUE(IsStoredProfileName(pscStored, sizeof(stConfig.Sessions[0].ProfileName), strName));
    EXPECT_EQ(strName, StoredProfileName(pscStored, sizeof(stConfig.Sessions[0].ProfileName)));
    EXPECT_FALSE(IsStoredProfileName(pscStored, sizeof(stConfig.Sessions[0].ProfileName),
                                     Util::toProfileFileName(QStringLiteral("上海办公室"))));
}

TEST_F(ProfileNameTest, EverySessionNameTheEngineStoresInGbkIsShownAndFoundAsItWasWritten) {
    Connect();
    struct Case {
        const char *pscName;  // UTF-8
        const char *pscGbk;   // what the engine keeps after the session write
    };
    // The GBK bytes of the first five happen to be valid UTF-8 of other letters (学院 would read
    // "ѧԺ"); those of the others are not.
    const Case astCases[] = {
        {"学院.ini", "\xD1\xA7\xD4\xBA.ini"},
        {"医院.ini", "\xD2\xBD\xD4\xBA.ini"},
        {"学校.ini", "\xD1\xA7\xD0\xA3.ini"},
        {"中心.ini", "\xD6\xD0\xD0\xC4.ini"},
        {"分院.ini", "\xB7\xD6\xD4\xBA.ini"},
        {"总部.ini", "\xD7\xDC\xB2\xBF.ini"},
        {"北京办公室.ini", "\xB1\xB1\xBE\xA9\xB0\xEC\xB9\xAB\xCA\xD2.ini"},
        {"office.ini", "office.ini"},
    };
    for (size_t i = 0; i < sizeof(astCases) / sizeof(astCases[0]); ++i) {
        const Case &stCase = astCases[i];
        SCOPED_TRACE(stCase.pscName);
        const QString strName = QString::fromUtf8(stCase.pscName);
        ASSERT_NO_FATAL_FAILURE(WriteSession(strName));

        const SystemConfig stConfig = ReadSettings();
        const SessionEntry &stStored = stConfig.Sessions[i];
        ASSERT_EQ(QByteArray(stCase.pscGbk), TextFieldBytes(stStored.ProfileName));
        EXPECT_EQ(strName, StoredProfileName(stStored.ProfileName, sizeof(stStored.ProfileName)));
        EXPECT_TRUE(
            IsStoredProfileName(stStored.ProfileName, sizeof(stStored.ProfileName), strName));
        // The engine's own bytes read as UTF-8 name no stored profile.
        const QString strAsUtf8 = QString::fromUtf8(stCase.pscGbk);
        if (strAsUtf8 != strName) {
            EXPECT_FALSE(
                IsStoredProfileName(stStored.ProfileName, sizeof(stStored.ProfileName), strAsUtf8));
        }
        QByteArray baGbk;
        ASSERT_TRUE(ProfileNameToGbk(strName, &baGbk));
        EXPECT_EQ(QByteArray(stCase.pscGbk), baGbk);
    }
}

TEST_F(ProfileNameTest, AStoredNameThatBeginsWithAByteOrderMarkIsShownAndFoundByItsOwnBytes) {
    Connect();
    // Names the client did not write: whatever they show, that text must lead back to the same
    // bytes, or the session and the profile of the row are never found.
    const struct {
        QByteArray baStored;
        const char *pscAfterMark;  // the name as it reads after its mark
    } astCases[] = {
        {QByteArray("\xEF\xBB\xBF"
                    "office.ini"),
         "office.ini"},
        {QByteArray("\xEF\xBB\xBF"
                    "\xD7\xDC\xB2\xBF.ini"),
         "总部.ini"},
        {QByteArray("\xEF\xBB\xBF"
                    "\xD1\xA7\xD4\xBA.ini"),
         "学院.ini"},
    };
    for (const auto &stCase : astCases) {
        SCOPED_TRACE(stCase.pscAfterMark);
        SessionEntry stEntry{};
        TextFieldCopy(stEntry.ProfileName, stCase.baStored);
        const QString strShown =
            StoredProfileName(stEntry.ProfileName, sizeof(stEntry.ProfileName));
        EXPECT_EQ(QString(QChar(0xFEFF)) + QString::fromUtf8(stCase.pscAfterMark), strShown);
        EXPECT_TRUE(
            IsStoredProfileName(stEntry.ProfileName, sizeof(stEntry.ProfileName), strShown));
        EXPECT_FALSE(IsStoredProfileName(stEntry.ProfileName, sizeof(stEntry.ProfileName),
                                         QString::fromUtf8(stCase.pscAfterMark)));
        QByteArray baGbk;
        ASSERT_TRUE(ProfileNameToGbk(strShown, &baGbk));
        EXPECT_EQ(stCase.baStored, baGbk);
    }
    // Found by the settings record too, as the window's row would look for it.
    SystemConfig stConfig{};
    TextFieldCopy(stConfig.Sessions[1].ProfileName, astCases[1].baStored);
    stConfig.Sessions[1].ConnectionType = 1;
    SystemProfile::instance()->setConfig(&stConfig);
    EXPECT_EQ(1, SystemProfile::instance()->sessionIndex(StoredProfileName(
                     stConfig.Sessions[1].ProfileName, sizeof(stConfig.Sessions[1].ProfileName))));
    // The last used connection is written in UTF-8: a mark in front of it stays part of it.
    TextFieldCopy(stConfig.LastAccessSession, QByteArray("\xEF\xBB\xBF"
                                                         "office.ini"));
    const QString strLast =
        StoredLastSessionName(stConfig.LastAccessSession, sizeof(stConfig.LastAccessSession));
    EXPECT_EQ(QByteArray("\xEF\xBB\xBF"
                         "office.ini"),
              strLast.toUtf8());
}

TEST_F(ProfileNameTest, LastUsedConnectionWrittenInUtf8IsShownTheSame) {
    Connect();
    // 学院 is the case a guess by the bytes would get wrong the other way round.
    for (const char *pscName : {"总部.ini", "学院.ini"}) {
        const QString strName = QString::fromUtf8(pscName);
        SystemConfig stConfig{};
        TextFieldSet(stConfig.LastAccessSession, sizeof(stConfig.LastAccessSession), strName);
        char acKey[256] = {};
        int32_t iFlag = 0;
        ASSERT_EQ(0u, CfmSystemConfigWrite(&stConfig, acKey, &iFlag));
        ASSERT_EQ(1, iFlag);

        const SystemConfig stRead = ReadSettings();
        EXPECT_EQ(strName, StoredLastSessionName(stRead.LastAccessSession,
                                                 sizeof(stRead.LastAccessSession)));
    }
}

TEST(ProfileNameCompareTest, NamesCompareExactlyAndWithinTheirField) {
    LinkRuntimeUp();  // the GBK form comes from the runtime's code pages
    char acField[8] = {};
    memcpy(acField, "Off.ini", 7);
    EXPECT_TRUE(IsStoredProfileName(acField, sizeof(acField), QStringLiteral("Off.ini")));
    EXPECT_FALSE(IsStoredProfileName(acField, sizeof(acField), QStringLiteral("off.ini")));
    // A field filled to its end without a terminator is read no further than the field.
    memcpy(acField, "Office.i", 8);
    EXPECT_EQ(QStringLiteral("Office.i"), StoredProfileName(acField, sizeof(acField)));
    EXPECT_FALSE(IsStoredProfileName(acField, sizeof(acField), QStringLiteral("Office.ini")));
}

// Bytes that cannot be decoded show as replacement letters, never as a shorter name (a sequence
// cut at the field's end used to vanish, and a field of it alone read as no name at all); the
// readings of GBK and of whole UTF-8 stay as they were.
TEST(ProfileNameCompareTest, BytesThatCannotBeDecodedShowAsReplacementLetters) {
    LinkRuntimeUp();  // the GBK reading comes from the runtime's code pages
    const QString strBad(QChar(QChar::ReplacementCharacter));
    const struct Case {
        const char *pscWhat;
        QByteArray baStored;
        QString strShown;
    } astCases[] = {
        {"cut at the field's end", QByteArray("ab\xE4"), QStringLiteral("ab") + strBad},
        // Its first two bytes alone would be GBK (and read so); after a whole letter they are not.
        {"two bytes of three after a whole letter", QByteArray("ab\xE4\xB8\xAD\xE4\xB8"),
         QStringLiteral("ab中") + strBad},
        {"nothing but a cut sequence", QByteArray("\xE4"), strBad},
        {"a byte that is no UTF-8", QByteArray("ab\xE4.ini"),
         QStringLiteral("ab") + strBad + QStringLiteral(".ini")},
        {"whole UTF-8 that is no GBK", QByteArray("\xE4\xB8\xAD.ini"), QStringLiteral("中.ini")},
        {"GBK", QByteArray("\xD6\xD0.ini"), QStringLiteral("中.ini")},
        {"GBK that reads as UTF-8 too", QByteArray("\xD1\xA7\xD4\xBA.ini"),
         QStringLiteral("学院.ini")},
    };
    for (const Case &stCase : astCases) {
        SCOPED_TRACE(stCase.pscWhat);
        char acField[133] = {};
        std::memcpy(acField, stCase.baStored.constData(),
                    static_cast<size_t>(stCase.baStored.size()));
        EXPECT_EQ(stCase.strShown, StoredProfileName(acField, sizeof(acField)));
        EXPECT_TRUE(IsStoredProfileName(acField, sizeof(acField), stCase.strShown));
    }
    // A field filled to its very end, without a terminator.
    const char acFull[3] = {'a', 'b', '\xE4'};
    EXPECT_EQ(QStringLiteral("ab") + strBad, StoredProfileName(acFull, sizeof(acFull)));
    // The last used connection is read as UTF-8 alone, the same way.
    const char acLast[] = "ab\xE4";
    EXPECT_EQ(QStringLiteral("ab") + strBad, StoredLastSessionName(acLast, sizeof(acLast)));
}

using PluginStartTest = PluginLinkUpTest;

TEST_F(PluginStartTest, ThePluginChannelStartsOnceAndTakesAPlugin) {
    EXPECT_TRUE(Util::startPluginThread());
    EXPECT_TRUE(WaitChannelSetUp());
    EXPECT_FALSE(Util::startPluginThread());  // one channel per process

    StandinPlugin stPlugin(m_usFirst);
    EXPECT_EQ(m_usFirst, stPlugin.Port());
}

}  // namespace
