// The client core against the stand-in peers: profile names with Chinese letters stored by the
// engine (the session write hands them over in GBK and the last used connection goes in UTF-8,
// and the windows' comparison finds both again), and the start of the browser plug-in channel.
#include <gtest/gtest.h>

#include <cstring>

#include "client/core/profile_name.h"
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
};

TEST_F(ProfileNameTest, ChineseSessionNameIsFoundAgainAfterTheEngineStoredItInGbk) {
    Connect();
    const QString strName = Util::toProfileFileName(QStringLiteral("北京办公室"));
    SessionEntry stEntry{};
    stEntry.ConnectionType = 1;
    TextFieldSet(stEntry.ProfileName, sizeof(stEntry.ProfileName), strName);
    char acKey[256] = {};
    int32_t iFlag = 0;
    ASSERT_EQ(0u, CfmSystemConfigWriteSession(&stEntry, 1, acKey, &iFlag));
    ASSERT_EQ(1, iFlag);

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

TEST_F(ProfileNameTest, LastUsedConnectionWrittenInUtf8IsFoundAndShownTheSame) {
    Connect();
    const QString strName = Util::toProfileFileName(QStringLiteral("总部"));
    SystemConfig stConfig{};
    TextFieldSet(stConfig.LastAccessSession, sizeof(stConfig.LastAccessSession), strName);
    char acKey[256] = {};
    int32_t iFlag = 0;
    ASSERT_EQ(0u, CfmSystemConfigWrite(&stConfig, acKey, &iFlag));
    ASSERT_EQ(1, iFlag);

    const SystemConfig stRead = ReadSettings();
    EXPECT_TRUE(
        IsStoredProfileName(stRead.LastAccessSession, sizeof(stRead.LastAccessSession), strName));
    EXPECT_EQ(strName,
              StoredProfileName(stRead.LastAccessSession, sizeof(stRead.LastAccessSession)));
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

using PluginStartTest = PluginLinkUpTest;

TEST_F(PluginStartTest, ThePluginChannelStartsOnceAndTakesAPlugin) {
    EXPECT_TRUE(Util::startPluginThread());
    EXPECT_TRUE(WaitChannelSetUp());
    EXPECT_FALSE(Util::startPluginThread());  // one channel per process

    StandinPlugin stPlugin(m_usFirst);
    EXPECT_EQ(m_usFirst, stPlugin.Port());
}

}  // namespace
